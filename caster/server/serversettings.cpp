/*
 * Loads the caster's settings from the settings store and passes changes made at run time to the
 * parts that keep their own copy. The setters store the field first and then tell the open
 * connections, the caster table or the reservations store, or log the change. readSettings has to
 * run before browserAgent and saveGeometries, which use the install id and the geometries it fills
 * in. Only those two kinds of value are written to the store by this code; the rest stay in
 * memory.
 */
#include "caster/server/serversettings.h"

#include "caster/connection/casterconnection.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/timetexts.h"

#include <QRandomGenerator>
#include <QSysInfo>

namespace {
// The dialog geometries kept under "Mainwindow".
const char *const kGeometryKeys[] = {"custAccountsGeometry", "custEditGeometry", "staffAccountListGeometry",
                                     "staffEditGeometry", "userAccountsGeometry", "usedEditGeometry",
                                     "activeUsersGeometry", "ipBanGeometry", "ipEditsGeometry", "pushResrvGeometry"};
} // namespace

void ServerSettings::readSettings(AppSettings *settings)
{
    // A store passed in serves both the reads and the write of a new install id. saveGeometries
    // uses the process-wide store in either case.
    AppSettings *s = settings ? settings : AppSettings::instance();
    m_allowLooseNMEA = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("allowLooseNMEA_GGA"), false);
    m_showPushIn = s->getSwitch(QStringLiteral("Pushed"), QStringLiteral("showPUSHinConnections"), true);
    m_allowPushIn = settingsSwitch(QStringLiteral("Pushed/allowPUSHinConnections"),
                                   s->value(QStringLiteral("Pushed/allowPUSHinConnections")), true);
    m_parsePushIn = s->getSwitch(QStringLiteral("Pushed"), QStringLiteral("parsePUSHinConnections"), true);
    m_deleteExcessiveNMEA = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("deleteExcessiveNMEA"), true);
    // The 50 does not cover a stored text that is not a number: toInt() turns that into 0. The
    // same holds for the other numbers read here.
    m_excessiveNMEAlimit = s->getMisc(QStringLiteral("excessiveNMEAlimit"), 50).toInt();
    m_fanOutWriters = s->getMisc(QStringLiteral("fanOutWriters"), 0).toInt();
    m_logInterval = s->getLog(QStringLiteral("logInterval"), 9).toInt();
    // One master password for the server and the reservations store: the
    // setting, its built-in value when absent; present but empty means none.
    m_pushInMasterPassword = PushedInReservations::masterPasswordSetting(s);
    m_autosortPushIn = s->getSwitch(QStringLiteral("Pushed"), QStringLiteral("autosortPUSHinConnections"), false);
    m_autosortPushInOrder = s->getPushed(QStringLiteral("autosortPUSHinOrder"), 1).toInt();
    m_reportDecodeErrs = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("reportDecodeErrs"), false);
    m_allowFirstDigitUsers = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("allowFirstDigit-Users"), false);
    m_allowFirstDigitBases = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("allowFirstDigit-Bases"), false);
    for (const char *key : kGeometryKeys)
        m_geometries.insert(QLatin1String(key),
                            s->getGroupValue(QStringLiteral("Mainwindow"), QLatin1String(key), QByteArray()).toByteArray());
    m_installId = s->getMisc(QStringLiteral("installId"), QString()).toString();
    // An id stored as empty text counts as missing. The new one is 64 random bits in upper-case
    // hex, without leading zeros, and is stored at once so that the next start finds it.
    if (m_installId.isEmpty()) {
        m_installId = QString::number(QRandomGenerator::system()->generate64(), 16).toUpper();
        s->setMisc(QStringLiteral("installId"), m_installId);
    }
}

void ServerSettings::setStartCount(int count)
{
    m_startCount = count;
    // A count of exactly 25 does not arm the timer, and a higher count leaves one already running
    // alone.
    if (count < 25)
        m_server.promptTimer()->start(10000);
}

void ServerSettings::setSlowRetryConnectRate(int ms)
{
    // Integer division drops the part below 100 ms, then 12 is added: 3600000 gives 3600012, the
    // field's starting value, and 2550 gives 2512.
    m_slowRetryConnectRate = (ms / 100) * 100 + 12;
    // During the first 50 s of uptime the rate is stored without a log entry.
    if (m_server.serverUptimeMs() > 50000)
        m_server.log(QStringLiteral("The slow retry rate for remote caster connections has been set to %1")
                         .arg(durationText(m_slowRetryConnectRate, false, true)),
                     6);
}

void ServerSettings::setUseHtmlTableReports(bool on)
{
    m_useHtmlTableReports = on;
    if (m_server.console() && m_server.serverUptimeMs() > 50000)
        m_server.log(QStringLiteral("Reports <b>%1</b> use an HTML table style layout.")
                         .arg(on ? QStringLiteral("will") : QStringLiteral("will not")),
                     4);
}

void ServerSettings::setTruncateCasterTables(bool on)
{
    m_truncateCasterTables = on;
    if (m_server.console() && m_server.serverUptimeMs() > 50000)
        m_server.log(QStringLiteral("Caster Tables <b>%1</b> be truncated to only the first 18 required items.")
                         .arg(on ? QStringLiteral("will") : QStringLiteral("will not")),
                     4);
}

void ServerSettings::setAcceptAllNMEA(bool on)
{
    m_acceptAllNMEA = on;
    // The field is already set here, so tables built after this call use the new value.
    if (CasterTableManagement *table = m_server.casterTable())
        table->invalidateTables();
}

// The next three reach the connections already open as well as later ones.
void ServerSettings::setAllowLooseNMEA_GGA(bool on)
{
    m_allowLooseNMEA = on;
    // The list holds guarded pointers, which turn null when a connection is deleted, so each one
    // is tested first.
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (c)
            c->setLooseNmeaChecking(on);
    }
}

void ServerSettings::setShowClientData(bool on)
{
    m_showClientData = on;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (c)
            c->setShowClientData(on);
    }
}

void ServerSettings::setShowCasterTableRequests(bool on)
{
    m_showTableRequests = on;
    for (const QPointer<CasterConnection> &c : m_server.clients().list()) {
        if (c)
            c->setShowTableRequests(on);
    }
}

void ServerSettings::setPushInPassword(const QString &password, bool warnOnFailure)
{
    m_pushInMasterPassword = password;
    m_warnOnFailedPushIn = warnOnFailure;
    // With no reservations store yet, the field alone carries the password:
    // ServerStores::openReservations hands it to the store when that is made.
    if (PushedInReservations *reservations = m_server.reservations())
        reservations->setMasterPassword(password);
}

void ServerSettings::setHomeLocation(const QString &cityState, const QString &country, const QString &lat,
                                     const QString &lon)
{
    m_homeCityState = cityState;
    m_homeCountry = country.toUpper();
    m_homeLat = lat;
    m_homeLon = lon;
}

void ServerSettings::setOperator(const QString &name, const QString &webPage, const QString &email,
                                 const QString &phone)
{
    m_operatorName = name;
    m_operatorWebPage = webPage;
    m_operatorEmail = email;
    m_operatorPhone = phone;
}

void ServerSettings::saveGeometries()
{
    AppSettings *s = AppSettings::instance();
    // Writes just the keys of kGeometryKeys; a geometry set under another key is not saved. A key
    // missing from the map is written as an empty array.
    for (const char *key : kGeometryKeys)
        s->setGroupValue(QStringLiteral("Mainwindow"), QLatin1String(key), m_geometries.value(QLatin1String(key)));
}

QString ServerSettings::browserAgent()
{
    // Built on the first call and then kept, so a call before readSettings would fix the text with
    // an empty install id.
    if (m_browserAgent.isEmpty())
        m_browserAgent = QStringLiteral("VESKbrwsr_%1_%2_%3")
                             .arg(QStringLiteral(VESK_RELEASE), m_installId, QSysInfo::productType());
    return m_browserAgent;
}
