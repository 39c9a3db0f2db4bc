/*
 * Assembles the four pages and turns their answers into a running relay slot. The pages share data
 * through the wizard's named fields: each page registers its own, and collectDetails() reads them
 * all into one record. Finish runs onFinishClicked() through the accepted signal, which comes only
 * after the last page has validated. Every way out, be it Finish, Cancel or destruction, first
 * stops the caster page's fetch, since that may hold a timer and the application's wait cursor.
 */
#include "ui/wizardrelayed.h"

#include "caster/sources/relaybasestation.h"
#include "caster/sources/relaycastermanagement.h"
#include "caster/server/theserver.h"
#include "ui/relaydialogslot.h"
#include "ui/wizardrelayedpages.h"

namespace {
// Milliseconds, indexed by the row of the GGA interval list. The order must match that list and
// kPageIntervals in the pages' file, which maps a saved value back to a row.
const int kWizardIntervals[] = {0, 5000, 10000, 30000, 60000, 120000};
}

RelayedConfigWizard::RelayedConfigWizard(QWidget *parent) : QWizard(parent)
{
    setWizardStyle(QWizard::ModernStyle);
    setWindowTitle(QStringLiteral("Relayed Stream Configuration"));
    connect(this, &QDialog::accepted, this, &RelayedConfigWizard::onFinishClicked);
}

RelayedConfigWizard::~RelayedConfigWizard()
{
    if (m_casterPage)
        m_casterPage->stopFetch();
}

void RelayedConfigWizard::setUpPages(TheServer *server, Console *console, bool verbose, CasterTableReader *reader)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_logOwner = m_logTag = QStringLiteral("GUI");
    auto *intro = new RelayedIntroPage;
    intro->setContext(server, console, verbose, reader);
    m_casterPage = new RelayedCasterPage;
    // Setting the context also fills the page, so it is done before the wizard takes the page
    // over.
    m_casterPage->setContext(server, console, verbose, reader);
    auto *additional = new RelayedAdditionalPage;
    additional->setContext(server, console, verbose, reader);
    auto *complete = new RelayedCompletePage;
    complete->setContext(server, console, verbose, reader);
    // setPage() makes the wizard the page's owner and takes in the fields the page registered
    // while it was built.
    setPage(RelayedIntroId, intro);
    setPage(RelayedCasterId, m_casterPage);
    setPage(RelayedAdditionalId, additional);
    setPage(RelayedCompleteId, complete);
    // Opens at its usual size; the pages' own layouts set the least it
    // needs, so no caption is cut in a larger font, and it may grow.
    resize(750, 480);
    setStartId(RelayedIntroId);
}

void RelayedConfigWizard::reject()
{
    if (m_casterPage)
        m_casterPage->stopFetch();
    QWizard::reject();
}

void RelayedConfigWizard::collectDetails(CasterConnectionDetails *r) const
{
    auto text = [this](const char *name) { return field(QLatin1String(name)).toString(); };
    auto flag = [this](const char *name) { return field(QLatin1String(name)).toBool(); };
    auto number = [&text](const char *name) {
        bool ok = false;
        const double v = text(name).toDouble(&ok);
        return ok ? v : 0.0;
    };
    r->configurationName = text("caster.configurationName");
    r->host = text("caster.host");
    r->mountPt = text("caster.mountPoint");
    r->port = quint16(text("caster.port").toUInt());
    r->user = text("caster.user");
    r->password = text("caster.password");
    r->description = text("caster.description");
    r->logging = flag("caster.logging");
    r->loggingPt = 1;
    r->parsing = flag("caster.parseRTCM");
    r->sendNMEA = flag("caster.sendGGA");
    r->vanityName = text("caster.vanityName");
    r->useSSL = flag("caster.useSecure");
    r->useManCasterEntry = false;
    r->manCasterEntry.clear();
    r->zide_FilterActive = r->zide_AddActive = r->zide_TransActive = false;
    r->zide_Filter.clear();
    r->zide_Add.clear();
    r->zide_Trans.clear();
    r->latitude = number("caster.latitude");
    r->longitude = number("caster.longitude");
    r->height = number("caster.height");
    // The field holds the row, not the time: row 2 gives 10000. A row outside 0 to 5, such as -1
    // for no selection, gives 0, the same as "Once".
    const int item = field(QStringLiteral("caster.NMEArate")).toInt();
    r->NMEArate = item >= 0 && item < 6 ? kWizardIntervals[item] : 0;
    // No input for these: the relay slot defaults.
    r->extraTime = 0;
    r->hidden = false;
    r->useRev2 = false;
}

void RelayedConfigWizard::onFinishClicked()
{
    if (m_casterPage)
        m_casterPage->stopFetch();
    if (!m_server)
        return;
    CasterConnectionDetails r;
    collectDetails(&r);
    // The record's secure flag is the slot's from its first connection on.
    relayBaseStation *relay = RelayDialogSlot::makeSlot(m_server, r, 0);
    // Without a slot nothing is started, but the named configuration below is still saved on
    // request.
    if (relay) {
        m_server->slotKeeper().addRelayStation(relay);
        relay->invokeRetryConnectLogic();
        m_server->slotGroups().saveRelaySettings();
    }
    if (field(QStringLiteral("caster.saveConfiguration")).toBool() && !r.configurationName.isEmpty()) {
        RelayCasterManagement manager;
        bool replaced = false;
        // The name is matched exactly, case included. A match is overwritten in place; without one
        // the record is appended.
        for (int i = 0; i < manager.configurations.size(); ++i) {
            if (manager.configurations.at(i).configurationName == r.configurationName) {
                manager.replaceConfiguration(i, r);
                replaced = true;
            }
        }
        if (!replaced)
            manager.addConfiguration(r);
        manager.saveConfigurations();
    }
}
