#include "caster/upkeep/statuslabels.h"
#include "foundation/texthelpers.h"

#include "caster/server/theserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/connection/clientregistry.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionprotection.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"
#include "caster/server/desktopactions.h"
#include "caster/server/serverdisplay.h"
#include "caster/server/casterchoicelist.h"
#include "caster/server/statusslots.h"
#include "caster/server/serverstreams.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSslSocket>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cmath>

void StatusLabels::updateStatusDisplays()
{
    if (m_server.isQuitting())
        return;
    // Cached sourcetables that have gone stale are rebuilt at most every 15 s.
    for (int i = 0; m_server.casterTable() && i < TheServer::kListenerCount; ++i) {
        if (m_server.listeners().casterUpTime(i) <= 30000 || m_server.casterTable()->listedEntryCount(i) < 1)
            continue;
        if (m_server.casterTable()->msecsSinceRev1Build(i) > 15000 && m_server.casterTable()->isRev1Stale(i))
            m_server.casterTable()->buildRev1Table(i);
        if (m_server.casterTable()->msecsSinceRev2Build(i) > 15000 && m_server.casterTable()->isRev2Stale(i))
            m_server.casterTable()->buildRev2Table(i);
    }
    if (m_server.display()) {
        // The caster label counts the listeners that listen; each listener
        // has its own label.
        int listening = 0;
        QStringList listenerLabels;
        QVector<ListenerActivity> activity;
        for (int i = 0; i < TheServer::kListenerCount; ++i) {
            if (m_server.isCasterListening(i))
                ++listening;
            listenerLabels << m_server.reports().updateListenerLabel(i);
            ListenerActivity a;
            a.listening = m_server.isCasterListening(i);
            a.bytesSent = m_server.clients().bytesSent(i);
            a.clients = m_server.clients().clientCount(i);
            activity << a;
        }
        const QString state = listening == 0 ? QStringLiteral("Offline")
            : listening == 1                 ? QStringLiteral("Listening")
                                             : QStringLiteral("[%1 Casters] Listening").arg(listening);
        const int clients = m_server.clients().clientCount(-1);
        m_server.display()->showStatusTexts(
            casterLabelText(listening == 0 ? QStringLiteral("red") : QStringLiteral("blue"), state, clients),
            listenerLabels, connectionsLabelText(clients));
        m_server.display()->showListenerActivity(activity);
        m_server.display()->refreshStatusLabels();
    }
    // The serial labels show the totals of the previous refresh.
    updateKindTotals(StatusSlotInfo::Serial);
    // The first seconds after start refresh quickly; after that the tick
    // runs at the interval that suits the slot load.
    const qint64 up = m_server.listeners().casterUpTime(0);
    if (m_server.isCasterListening(0) && up <= 12000) {
        m_server.scheduler().setTickInterval(200);
    } else {
        m_server.scheduler().adjustTickInterval();
    }
}

bool StatusLabels::openLocalFile(const QString &path) const
{
    bool opened = false;
    if (m_server.desktopActions())
        opened = m_server.desktopActions()->openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        m_server.log(QStringLiteral("<font color=red><b>Error Note:</b></font> Very odd. Failed to open the file at:<br>"
                           "&nbsp;&nbsp;%1 <br>Is there an application registered to open this file type?")
                .arg(escHtml(path)),
            4);
    return opened;
}

bool StatusLabels::openTempMapFile(const QString &html) const
{
    QTemporaryFile file(m_server.dataFilePath() + QStringLiteral("/TempMapFile_XXXXXXXX.html"));
    file.setAutoRemove(false);
    if (!file.open())
        return false;
    file.write(html.toUtf8());
    file.close();
    return openLocalFile(file.fileName());
}

void StatusLabels::updateKindTotals(int kind)
{
    if (kind < 0 || kind > 5)
        return;
    KindTotals t;
    const QList<StatusSlotInfo> all = m_server.statusSlots() ? m_server.statusSlots()->statusSlots() : QList<StatusSlotInfo>();
    for (const StatusSlotInfo &s : all) {
        if (s.kind != kind)
            continue;
        auto addBytes = [&]() {
            t.bytesIn += s.bytesIn;
            t.bytesOut += s.bytesOut;
            t.bytesLogged += s.bytesLogged;
            if (s.logging)
                t.logging = true;
        };
        switch (kind) {
        case StatusSlotInfo::Relay:
            if (!s.mountPt || s.mountPt->ipAddress().isEmpty())
                break;
            addBytes();
            if (s.state != 3)
                ++t.countA;
            ++t.countB;
            break;
        case StatusSlotInfo::Serial:
            if (s.portOpen) {
                addBytes();
                ++t.countA;
            } else {
                ++t.countB;
            }
            break;
        case StatusSlotInfo::PushIn:
            addBytes();
            ++(s.stale ? t.countB : t.countA);
            break;
        case StatusSlotInfo::PushOut:
            addBytes();
            if (s.state == 3)
                ++t.countA;
            break;
        case StatusSlotInfo::RawTcp:
            if (!s.mountPt || s.mountPt->ipAddress().isEmpty())
                break;
            addBytes();
            if (s.serverListening)
                ++(s.currentClients > 0 ? t.countA : t.countB);
            break;
        default:
            break;
        }
    }
    m_kindTotals[kind] = t;
}

qint64 StatusLabels::servedStreamCount() const
{
    return m_server.casterTable() ? m_server.casterTable()->listedEntryCount(0) : 0;
}

QString StatusLabels::casterLabelText(const QString &colour, const QString &state, int clients) const
{
    const qint64 entries = servedStreamCount();
    const int pushOuts = m_kindTotals[StatusSlotInfo::PushOut].countA;
    const QString streams = pushOuts > 0 ? QStringLiteral("%1+%2").arg(entries).arg(pushOuts)
                                         : QStringLiteral("%1").arg(entries);
    return QStringLiteral("<font color=%1><b>%2 [%3 streams]</b></font>, Sent <b>%4</b>, Clients: <b>%L5 / %L6</b> %7")
        .arg(colour, state, streams, bytesText(m_server.clients().bytesSent(-1)))
        .arg(clients)
        .arg(m_server.counters().connectionCount())
        .arg(tempBanCount() > 0 ? QStringLiteral("[<font color=red><b>%L1</b></font> Temp Bans]").arg(tempBanCount())
                                : QString());
}

QString StatusLabels::connectionsLabelText(int clients) const
{
    const bool anonymous = m_server.accountStore() ? m_server.accountStore()->isAnonymousAllowed() : true;
    QString out;
    if (anonymous) {
        out = clients > 0 ? QStringLiteral("<font color=blue size=5><b>%L1 %2</b></font>,<br>")
                                .arg(clients)
                                .arg(QStringLiteral("Active Connection") + (clients > 1 ? QStringLiteral("s") : QString()))
                          : QStringLiteral("<font color=green size=5><b><u>No</u> Users Currently Connected</b></font>,"
                                           "<br> ");
    } else if (clients > 0) {
        const int users = m_server.accountStore() ? m_server.accountStore()->connectedUserCount() : 0;
        out = users == 1 ? QStringLiteral("<font color=blue size=5><b>%L1 Connections all to One User</b></font>,<br>")
                               .arg(clients)
                         : QStringLiteral("<font color=blue size=5><b>%L1 Connections over %L2 Users</b></font>,<br>")
                               .arg(clients)
                               .arg(users);
    } else {
        out = QStringLiteral("<font color=green size=5><b><u>No</u> Registered Users<br>Currently Connected</b></font>,<br>");
    }
    const int bans = tempBanCount();
    out += QStringLiteral("<b>%L1</b> Connections from StartUp %2<br>")
               .arg(m_server.counters().connectionCount())
               .arg(bans > 0 ? QStringLiteral("[<font color=red>%L1 Bans</font>]").arg(bans) : QString());
    const int p = m_server.serverStreams() ? m_server.serverStreams()->pushInSlotCount() : 0;
    if (p == 1)
        out += clients == 1 ? QStringLiteral("And that connection is a PUSH-In Stream<br>")
                            : QStringLiteral("And <b>One</b> is a PUSH-In Stream<br>");
    else
        out += QStringLiteral("And <b>%L1</b> are PUSH-In Streams<br>").arg(p);
    const int users = m_server.accountStore() ? m_server.accountStore()->getUserCount() : 0;
    out += users == 0 ? QStringLiteral("There are NO registered users<br>")
                      : QStringLiteral("There are %1 registered users<br>").arg(users);
    if (!anonymous)
        out += QStringLiteral("<b><font color=blue size=4>Only Registered Users are allowed.</font></b><br>");
    else if (m_server.accountStore() && m_server.accountStore()->isEmailRequiredForAnonymous())
        out += QStringLiteral("<b><font color=green size=4>Anonymous use is allowed, w/eMail.</font></b><br>");
    else
        out += QStringLiteral("<b><font color=green size=4>Anonymous use is allowed.</font></b><br>");
    return out + QStringLiteral(" ");
}

void StatusLabels::serialLabelTexts(QString *label, QString *logs) const
{
    const KindTotals &t = m_kindTotals[StatusSlotInfo::Serial];
    const bool active = t.countA > 0;
    const QString count = QStringLiteral("%1 %2%3")
                              .arg(t.countA)
                              .arg(QStringLiteral("Connection") + (t.countA == 1 ? QString() : QStringLiteral("s")))
                              .arg(t.countB > 0 ? QStringLiteral("<font color=red><b> [%1 Stopped]</b></font>").arg(t.countB)
                                                : QString());
    if (label)
        *label = QStringLiteral("<font color=%1><b>%2</b>, %3, In/Out <b>[%4 / %5]</b> </font>")
                     .arg(active ? QStringLiteral("blue") : QStringLiteral("green"),
                          active ? QStringLiteral("Active") : QStringLiteral("Offline"), count, bytesText(t.bytesIn),
                          bytesText(t.bytesOut));
    if (logs)
        *logs = t.logging ? bytesText(t.bytesLogged) : QStringLiteral("No Logs");
}

QString StatusLabels::relayLogBytesText() const
{
    const quint64 logged = m_kindTotals[StatusSlotInfo::Relay].bytesLogged;
    return logged == 0 ? QStringLiteral("No Logs") : bytesText(logged);
}

QString StatusLabels::reservationsLabelText(const QString &filter) const
{
    int active = 0;
    const int all = m_server.reservations() ? m_server.reservations()->getCount() : 0;
    for (int i = 0; i < all; ++i) {
        if (m_server.reservations()->reservationAt(i).connected)
            ++active;
    }
    QString out = QStringLiteral("Reserved MountPts (%L1/%L2)").arg(active).arg(all);
    if (!filter.isEmpty())
        out += QStringLiteral("<br><font color=blue><b>Filtered</b></font>, only matches for <b>'%1'</b> are shown")
                   .arg(escHtml(filter));
    return out;
}

int StatusLabels::listeningCasterCount() const
{
    int n = 0;
    for (int i = 0; i < TheServer::kListenerCount; ++i) {
        if (m_server.isCasterListening(i))
            ++n;
    }
    return n;
}

int StatusLabels::connectedRawTcpCount() const
{
    return slotsOfKind(m_server.statusSlots(), StatusSlotInfo::RawTcp).size();
}

QString StatusLabels::updateStatusBarMessage()
{
    const qint64 now = m_server.nowMs();
    if (m_lastStatusBarMs >= 0 && now - m_lastStatusBarMs < 300)
        return QString();
    m_lastStatusBarMs = now;
    if (m_server.isQuitting())
        return QStringLiteral("Shutdown sequence started... Closing connections.");
    const int listening = listeningCasterCount();
    const QString state = listening == 0 ? QStringLiteral("Offline")
        : listening == 1                 ? QStringLiteral("Listening")
                                         : QStringLiteral("[%1 Casters] Listening").arg(listening);
    const QString time = m_server.clock()->nowUtc().toLocalTime().toString(QStringLiteral("hh:mm:ss AP"));
    const int clients = m_server.clients().clientCount(-1);
    if (!m_server.isCasterListening(0))
        return QStringLiteral("Server is Offline, No Inbound Client Connections can occur,     Local Time: %1,  App "
                              "UpTime: %2")
            .arg(time, durationText(m_server.serverUptimeMs(), false, false));
    // Clients may be connected to streams that are down: the bar says
    // whether any stream data reaches them now (the slowest streams send
    // every few seconds).
    if (clients > 0)
        return QStringLiteral("%1, with %2 Client Connections, %3,     Local Time: %4,  App UpTime: %5")
            .arg(state)
            .arg(clients)
            .arg(m_server.clients().deliveredWithin(kDeliveryRecentMs) ? QStringLiteral("sending Base Station data")
                                                                     : QStringLiteral("have no Base Station data to send"),
                 time, durationText(m_server.serverUptimeMs(), false, false));
    return QStringLiteral("%1, No Client Connections present,     Local Time: %2,  UpTime: %3")
        .arg(state, time, durationText(m_server.listeners().casterUpTime(0), false, false));
}

bool StatusLabels::publicCasterPushOutHint(const QString &host) const
{
    const QString publicHost = AppSettings::instance()->getMisc(QStringLiteral("publicCasterHost"), QString()).toString();
    if (publicHost.isEmpty() || !host.contains(publicHost, Qt::CaseInsensitive))
        return false;
    const bool noEmail = m_server.settings().operatorEmail().isEmpty() || m_server.settings().operatorEmail() == QLatin1String("none");
    if (!noEmail && !m_server.settings().operatorPhone().isEmpty())
        return false;
    m_server.log(QStringLiteral("<b>Note:</b> The push-out target <b>%1</b> is also a caster of this product. No operator "
                       "contact eMail and/or phone number is set; these are needed to receive automated reports "
                       "about the stream and are not used otherwise. Set them in the Preferences dialog, section "
                       "\"Public Caster Details\". They also tell users of the caster table how to reach you.")
            .arg(escHtml(host)),
        4);
    return true;
}

QString StatusLabels::openKnowledgeBasePage(const QString &topic) const
{
    // Every help button and help menu entry comes here: the operator always
    // learns on the console what became of the page.
    const QString site = AppSettings::instance()->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString().trimmed();
    QString page = topic;
    while (page.startsWith(QLatin1Char('/')))
        page.remove(0, 1);
    // Only a secure site is handed to the browser.
    if (site.isEmpty() || QUrl(site).scheme() != QLatin1String("https")) {
        const QString note =
            (site.isEmpty() ? QStringLiteral("No help site is set (setting Misc/helpSiteUrl), the help page <b>%1</b> "
                                             "was not opened; nothing was opened.")
                            : QStringLiteral("The help site (setting Misc/helpSiteUrl) is not an https address, the help "
                                             "page <b>%1</b> was not opened; nothing was opened."))
                .arg(escHtml(page));
        m_server.log(note, 4);
        return note;
    }
    QUrl url(site);
    // Topics come with or without a leading "/"; the site's path gets one.
    if (!page.isEmpty())
        url.setPath(url.path() + (url.path().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + page);
    const bool opened = m_server.desktopActions() && m_server.desktopActions()->openUrl(url);
    const QString note = opened ? QStringLiteral("Opening specific VESK knowledge base page in browser window... (%1)")
                                      .arg(escHtml(url.toString()))
                                : QStringLiteral("The help page %1 could not be opened: there is no desktop browser.")
                                      .arg(escHtml(url.toString()));
    m_server.log(note, opened ? 6 : 4);
    return note;
}

void StatusLabels::updateCasterCombos()
{
    if (!m_server.casterChoices())
        return;
    const int selected = m_server.casterChoices()->currentChoice();
    const int count = qBound(0, m_server.casterChoices()->managedCasterCount(), int(TheServer::kListenerCount));
    QStringList entries;
    int longest = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = m_server.listeners().listenerEntry(i).name;
        entries << QStringLiteral(" %1").arg(name);
        longest = qMax(longest, name.size());
    }
    m_server.casterChoices()->setChoices(entries, QStringLiteral("QComboBox QAbstractItemView {min-width: %1px;}")
                                             .arg(qMax(40, 8 * longest)));
    m_server.casterChoices()->setCurrentChoice(selected);
    m_server.casterChoices()->refreshConnectedUsersCasterNames();
}

void StatusLabels::testSlot()
{
    m_server.log(QStringLiteral("The method TheServer::testSlot() was called."), 6);
}

int StatusLabels::tempBanCount() const
{
    return m_server.protection() ? m_server.protection()->getTempBanCount() : 0;
}
