/*
 * Runs one listening port of the caster that accepts a single raw TCP source at a time and turns
 * its data into a table entry. Settings are loaded first, since they fill the mount point, the
 * source guard and the console that the later steps use; startServer() then opens the port. A new
 * connection passes the duplicate check and the guard, is wrapped in a RawTcpData that owns the
 * stream, and is enrolled in the caster table. The end of a source goes through sourceGone(),
 * which reads the final figures, takes the entry out of the table and makes the slot ready for the
 * next one. Callers that ask about the stream are answered from the present source, or from fields
 * kept in the slot when there is none.
 */
#include "caster/sources/rawtcpserver.h"

#include "foundation/admissionvalues.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/rawtcpdata.h"
#include "caster/slots/slotsettings.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/listsetting.h"
#include "foundation/netaddress.h"
#include "foundation/storedfiles.h"
#include "foundation/texthelpers.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/ipguard.h"
#include "streams/processstream.h"

#include <QLocale>
#include <QTcpSocket>

namespace {
// The separator is part of the stored settings format: settingsValues() joins the lists with it
// and splitRawList() cuts them at it, so both must use the same text.
const QString kJoin = QStringLiteral(",<br>");

QString yn(bool on)
{
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

// Cuts only at the full separator, so a plain comma inside an entry survives: "a,b,<br>c" gives
// "a,b" and "c".
QStringList splitRawList(const QString &text)
{
    QStringList out;
    for (const QString &part : text.split(kJoin)) {
        // Empty parts come from an empty text or from a doubled or trailing separator; dropping
        // them means an empty text gives an empty list and not a list with one empty entry.
        if (!part.isEmpty())
            out.append(part);
    }
    return out;
}

// An address as compared: IPv4-mapped IPv6 reads as IPv4.
QHostAddress plainAddress(const QHostAddress &a)
{
    // The flag decides, not the number: an address with no IPv4 form leaves ok false and is
    // returned unchanged, so a null address stays null for the callers that test it.
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : a;
}

// The IP address a text names, leading zeros removed (no octet read as
// octal) and a ":port" dropped; null when the text names none.
QHostAddress addressInText(const QString &text)
{
    QString t = text.trimmed();
    const int colon = t.indexOf(QLatin1Char(':'));
    if (colon >= 0 && t.count(QLatin1Char(':')) == 1)
        t = t.left(colon);
    QHostAddress a(unpadIpText(t));
    return plainAddress(a);
}
} // namespace

// The mount point is created as a child of the slot and lives as long as it does, which is why the
// other methods use m_mountPt without a null test.
RawTcpServer::RawTcpServer(QObject *parent) : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, &RawTcpServer::onNewTcpConnected);
    m_mountPt = new MountPt(this);
    m_mountPt->setType(MountPtType::RawTcp);
}

RawTcpServer::~RawTcpServer()
{
    // The source is a child and goes with the slot; its stream must not
    // call back into a half-destroyed slot.
    if (RawTcpData *d = m_source.data()) {
        // Cleared before the delete, so that an end reported while the source is being destroyed
        // finds no present source and sourceGone() returns at once.
        m_source = nullptr;
        delete d;
    }
}

int RawTcpServer::slotKind() const
{
    return MountPtType::RawTcp;
}

// Silent until loadValues() has set the console. The tags sent along are the ones
// labelAndArrowName() filled in last, so they must be renewed when the mount point's name or port
// changes.
void RawTcpServer::log(int level, const QString &text)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

// ---------------------------------------------------------------------------
// Settings

void RawTcpServer::loadSettings(Console *console, bool verbose, TheServer *server, int n, int baseNumber,
                                const QString &accountName)
{
    AppSettings *s = AppSettings::instance();
    QVariantMap values;
    // Collects the values under keys of the form "2/port" for slot 2, but stores them in the map
    // without the number, as loadValues() expects them.
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::RawTcp, n)) {
        const QString key = QLatin1String(k.key);
        values.insert(key, s->getRawTcp(QString::number(n) + QLatin1Char('/') + key, k.value));
    }
    loadValues(console, verbose, server, n, baseNumber, accountName, values);
}

// Fills the slot from a map of values, whatever their origin. The order matters: the caster line
// comes before the name, the guard is worked out before its result is reported, and the console is
// set only after the labels are known.
void RawTcpServer::loadValues(Console *console, bool verbose, TheServer *server, int n, int baseNumber,
                              const QString &accountName, const QVariantMap &values)
{
    m_server = server;
    m_mountPt->setSlotIndex(n);
    // A base number of 1 or more is kept. Anything lower takes the next one from the server's
    // counter, or 0 when there is no server.
    m_mountPt->setBaseNumber(baseNumber >= 1 ? baseNumber : (server ? server->counters().nextBaseNumber() : 0));
    m_mountPt->setAccountName(accountName);

    const QString caster = values.value(QStringLiteral("caster")).toString();
    if (!caster.isEmpty())
        m_mountPt->setStrLine(caster, true);
    // The name inside the caster line wins; the separate "name" value is used only when that line
    // was empty or gave no display name.
    if (m_mountPt->displayName().isEmpty()) {
        const QString name = values.value(QStringLiteral("name"), QStringLiteral("RAWtcp")).toString();
        m_mountPt->setName(name);
        m_fields.mountPt = name;
    }
    m_mountPt->setPort(quint16(values.value(QStringLiteral("port"), 3000).toInt()));
    // The slot's guard: a value that does not read with certainty closes
    // the slot to every source for this run (the settings file writes the
    // closing value back).
    m_closedBecause.clear();
    const QVariant single = values.value(QStringLiteral("singleIP"));
    const QVariant host = values.value(QStringLiteral("remoteHost"));
    // A slot whose values do not set it at all has no guard (the default).
    const std::optional<bool> singleOn = single.isValid() ? switchValue(single) : std::optional<bool>(false);
    m_singleIp = singleOn.value_or(true);
    m_allowed = host.toString();
    // A refusal by the settings themselves is looked up first and the first one found is kept, so
    // the later tests cannot replace it with a less exact reason. A refused remoteHost closes the
    // slot even when singleIP is off.
    for (const char *key : {"singleIP", "remoteHost"}) {
        const QString why = AppSettings::instance()->refusedBecause(QStringLiteral("RawTcp/%1/%2").arg(n).arg(QLatin1String(key)));
        if (m_closedBecause.isEmpty() && !why.isEmpty())
            m_closedBecause = QStringLiteral("its %1 %2").arg(QLatin1String(key), why);
    }
    if (m_closedBecause.isEmpty() && !singleOn)
        m_closedBecause = QStringLiteral("its singleIP is \"%1\", which is not true or false").arg(listSettingText(single));
    // With the restriction on, the host must name exactly one address. A value that was read as a
    // list, or a text such as "myhost", closes the slot; with the restriction off the host is not
    // tested here.
    if (m_closedBecause.isEmpty() && m_singleIp && (host.type() == QVariant::StringList || addressInText(m_allowed).isNull()))
        m_closedBecause = QStringLiteral("its remoteHost \"%1\" is no single IP address").arg(listSettingText(host));
    // Each switch has its own fallback for a missing or unreadable value: parsing goes on, while
    // logging, hidden and started go off.
    m_parse = switchValue(values.value(QStringLiteral("parsing"))).value_or(true);
    m_logging = switchValue(values.value(QStringLiteral("logging"))).value_or(false);
    m_loggingPt = values.value(QStringLiteral("loggingPt"), 1).toInt();
    m_hidden = switchValue(values.value(QStringLiteral("hidden"))).value_or(false);
    m_mountPt->setHidden(m_hidden);
    // Only remembers the saved state. The port is opened by startServer(), not by loading.
    m_startedWhenSaved = switchValue(values.value(QStringLiteral("started"))).value_or(false);
    readZide(values);

    // Reads the line back from the mount point instead of using the loaded text, so the fields
    // also match a slot whose caster value was empty.
    const QString line = m_mountPt->strLine(true, false);
    if (!line.isEmpty()) {
        QStringList f = line.split(QLatin1Char(';'));
        // The highest index read below is 18, and at() must not be called beyond the end of a
        // list. A line with 12 parts therefore gets 7 empty ones added.
        while (f.size() < 19)
            f.append(QString());
        m_fields.mountPt = f.at(1).trimmed();
        m_fields.identifier = f.at(2).trimmed();
        m_fields.format = f.at(3).trimmed();
        m_fields.formatDetails = f.at(4).trimmed();
        m_fields.carrier = f.at(5).trimmed();
        m_fields.navSystem = f.at(6).trimmed();
        m_fields.country = f.at(8).trimmed();
        m_fields.latitude = f.at(9).trimmed();
        m_fields.longitude = f.at(10).trimmed();
        m_fields.nmea = f.at(11).trimmed();
        m_fields.solution = f.at(12).trimmed();
        m_fields.misc = f.at(18).trimmed();
        // Details that are empty or still "PENDING" mark the entry as one to be filled in
        // automatically.
        m_fields.autoFill = m_fields.formatDetails.isEmpty() || m_fields.formatDetails == QLatin1String("PENDING");
    }
    m_mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
    // Set after the labels, so that the error below already carries the right tags.
    m_console = console;
    m_verbose = verbose;
    if (!m_closedBecause.isEmpty())
        log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> The Raw TCP/IP slot #%1 <b>%2</b> takes no source: %3. "
                              "Set who may connect in its settings.")
                   .arg(escHtml(m_mountPt->slotLabel()), escHtml(m_mountPt->displayName()), escHtml(m_closedBecause)));
    // Told a second time outside the console, which may be null here. The text goes out unescaped
    // because it is not shown as HTML.
    if (!m_closedBecause.isEmpty())
        tellOnStderr(QStringLiteral("The Raw TCP/IP slot #%1 %2 takes no source: %3.")
                         .arg(m_mountPt->slotLabel(), m_mountPt->displayName(), m_closedBecause));
}

// Loads the filter, add and translate settings for both the full load and the later re-read. A
// switch stays on only if there is something for it to work with: an empty filter list, add text
// or translate text turns its own switch off.
void RawTcpServer::readZide(const QVariantMap &values)
{
    m_sendDuringDecode = switchValue(values.value(QStringLiteral("zide_SendDuringUDecode"))).value_or(true);
    m_filterActive = switchValue(values.value(QStringLiteral("zide_FilterActive"))).value_or(false);
    // The text is kept next to the parsed list because settingsValues() writes the text back,
    // while getZideFilterText() shows the list.
    m_filterText = listSettingText(values.value(QStringLiteral("zide_Filter")));
    m_filter = parseIntList(m_filterText);
    if (m_filter.isEmpty())
        m_filterActive = false;
    m_forceEmpty1230 = switchValue(values.value(QStringLiteral("zide_ForceEmptyMT1230"))).value_or(false);
    m_addActive = switchValue(values.value(QStringLiteral("zide_AddActive"))).value_or(false);
    const QString add = listSettingText(values.value(QStringLiteral("zide_Add")));
    m_add = splitRawList(add);
    if (add.isEmpty())
        m_addActive = false;
    m_transActive = switchValue(values.value(QStringLiteral("zide_TransActive"))).value_or(false);
    const QString trans = listSettingText(values.value(QStringLiteral("zide_Trans")));
    m_trans = splitRawList(trans);
    if (trans.isEmpty())
        m_transActive = false;
}

// Reads again only the keys that start with "zide_", so the port, the guard and the caster line
// keep their present values. The results go into the slot's fields; nothing here hands them to a
// running stream.
void RawTcpServer::reReadPFATsettings(int n)
{
    if (m_verbose)
        log(6, QStringLiteral("In RawTcpServer::reReadPFATsettings(), reading from INI"));
    AppSettings *s = AppSettings::instance();
    QVariantMap values;
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::RawTcp, n)) {
        const QString key = QLatin1String(k.key);
        if (key.startsWith(QLatin1String("zide_")))
            values.insert(key, s->getRawTcp(QString::number(n) + QLatin1Char('/') + key, k.value));
    }
    readZide(values);
    if (m_verbose)
        log(6, QStringLiteral("ZIDE values now are: <br>&nbsp; Filter-%1: %2 <br>&nbsp; Add-%3: %4 <br>&nbsp; Trans-%5: %6")
                   .arg(yn(m_filterActive), getZideFilterText(), yn(m_addActive), escHtml(m_add.join(QLatin1Char(','))),
                        yn(m_transActive), escHtml(m_trans.join(QLatin1Char(',')))));
}

// Writes just the caster line and the hidden flag. The full set of values comes from
// settingsValues().
void RawTcpServer::saveCasterSettings(int n)
{
    if (m_verbose)
        log(6, QStringLiteral("In RawTcpServer::saveCasterSettings(), writing to INI"));
    AppSettings *s = AppSettings::instance();
    s->setRawTcp(QString::number(n) + QStringLiteral("/caster"), m_mountPt->strLine(true, false));
    s->setRawTcp(QString::number(n) + QStringLiteral("/hidden"), m_mountPt->isHidden());
}

// Copies the stream's current switches and lists into the slot, so that changes made on the
// running stream are what settingsValues() returns and outlive the stream. Call it while the
// stream still exists.
void RawTcpServer::keepSettingsOf(const ProcessStream &stream)
{
    const StreamZide &z = stream.zide();
    m_parse = stream.getParseSetting();
    m_logging = stream.dataLog().isLogging();
    m_loggingPt = const_cast<ProcessStream &>(stream).dataLog().getLoggingPt();
    m_sendDuringDecode = stream.getSendDuringUDecode();
    m_filterActive = z.isZideFilterActive();
    m_filter = z.getZideFilterList();
    m_filterText = z.getZideFilterText();
    m_forceEmpty1230 = z.getForceEmptyMT1230();
    m_addActive = z.isZideAddActive();
    m_add = z.getZideAddList();
    m_transActive = z.isZideTransActive();
    m_trans = z.getZideTransList();
}

QList<QPair<QString, QVariant>> RawTcpServer::settingsValues() const
{
    // The keys and their order as every raw TCP slot has always written them.
    QList<QPair<QString, QVariant>> out;
    // A list of pairs is used, not a map, because a map would sort the keys and lose their order.
    auto put = [&](const char *key, const QVariant &v) { out.append({QLatin1String(key), v}); };
    put("name", m_mountPt->name());
    put("port", m_mountPt->port());
    put("singleIP", m_singleIp);
    put("remoteHost", m_allowed);
    put("parsing", m_parse);
    put("logging", m_logging);
    put("loggingPt", m_loggingPt);
    put("zide_SendDuringUDecode", m_sendDuringDecode);
    put("hidden", m_mountPt->isHidden());
    // The state at the moment of the call: taken after stopServer() it would read false, so
    // collect the values before closing the port if the slot is to be remembered as started.
    put("started", isListening());
    put("baseNum", m_mountPt->baseNumberText());
    put("CAnum", m_mountPt->accountName());
    put("zide_FilterActive", m_filterActive);
    put("zide_Filter", m_filterText);
    put("zide_ForceEmptyMT1230", m_forceEmpty1230);
    put("zide_AddActive", m_addActive);
    put("zide_Add", m_add.join(kJoin));
    put("zide_TransActive", m_transActive);
    put("zide_Trans", m_trans.join(kJoin));
    put("caster", m_mountPt->strLine(true, false));
    return out;
}

// ---------------------------------------------------------------------------
// Listening

bool RawTcpServer::startServer(const QString &address, quint16 port)
{
    const QHostAddress parsed = addressInText(address);
    // A text that names no address, an empty one included, binds to every IPv4 interface.
    const QHostAddress bindTo = parsed.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : parsed;
    if (!listen(bindTo, port)) {
        close();
        log(4, QStringLiteral("<font color=red><b>ERROR:</b></font> Raw TCP/IP Server socket %1:%2 failed to start.")
                   .arg(escHtml(address))
                   .arg(port));
        return false;
    }
    // An unparsed text leaves the address empty: each connection then
    // names the caster's own.
    m_mountPt->setIpAddress(parsed.isNull() ? QString() : parsed.toString());
    // Taken from the socket and not from the argument: with port 0 the system picks a free one,
    // and only serverPort() knows which.
    m_mountPt->setPort(serverPort());
    if (m_mountPt->hasAlias())
        m_mountPt->setStrMountpointFromAlias();
    // Renewed because the address, port and name set above may have changed what the labels show;
    // the next log line already uses them.
    m_mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
    log(4, QStringLiteral("Raw TCP/IP Port %1 [%2] listening, awaiting connection to be called: <b>%3</b>")
                   .arg(serverPort())
                   .arg(escHtml(m_mountPt->slotLabel()), escHtml(m_mountPt->displayName()))
               + (m_singleIp ? QStringLiteral(", only the IP [<b>%1</b>] may connect to it.").arg(escHtml(m_allowed))
                             : QStringLiteral(", from <u>any</u> remote IP.")));
    if (m_verbose)
        reportSettings(QStringLiteral("In startServer()"));
    return true;
}

// Drops the source, then stops listening. Dropping gives back a message through its argument, and
// this method logs it, since sourceGone() keeps quiet about a dropped source.
void RawTcpServer::stopServer()
{
    if (RawTcpData *d = m_source.data()) {
        QString message;
        d->dropConnection(&message);
        if (!message.isEmpty())
            log(4, message);
    }
    // Reset after the drop, because sourceGone() stores the ending stream's subscriber total in
    // this field. Done earlier, the old total could be passed on to the next source.
    m_lastUserCount = 0;
    close();
}

// Stops the slot for good. When stopServer() has released the source there is nothing left to do;
// the rest writes the closing records and takes the entry out of the table for a source that is
// still there.
void RawTcpServer::shutDown()
{
    stopServer();
    RawTcpData *d = m_source.data();
    if (!d)
        return;
    // A source the drop could not release.
    const QString name = m_mountPt->displayName();
    ProcessStream *s = d->stream();
    if (s && s->getConnectionsList()) {
        // The records are added before writeLogEntries() is called, so that they are part of what
        // is written. An unnamed slot gets no such records.
        if (!name.isEmpty())
            s->getConnectionsList()->AddRecord(false, 0, QStringLiteral("Disabled"));
        if (s->getBytesIn() == 0 && !name.isEmpty())
            s->getConnectionsList()->AddRecord(false, 0, QStringLiteral("Forced Disconnect - no data obtained."));
        if (m_server)
            s->getConnectionsList()->writeLogEntries(m_server->connectionsLog());
    }
    m_connectedAtMs = -1;
    if (m_server && m_server->casterTable())
        m_server->casterTable()->removeMountPt2(m_mountPt);
    if (!name.isEmpty())
        log(6, QStringLiteral("Raw TCP/IP stream [#%1], %2 <b>disabled</b>.")
                   .arg(escHtml(m_mountPt->slotLabel()), escHtml(m_mountPt->connectionText(false, true, false, false))));
    if (m_server)
        m_server->clients().reassignNearClients(name);
}

// Ends the present source but leaves the port listening, so that a new one can connect;
// stopServer() closes the port as well.
void RawTcpServer::dropSource()
{
    QString message;
    if (RawTcpData *d = m_source.data())
        d->dropConnection(&message);
    else
        message = QStringLiteral("Raw TCP/IP passed NULL ptr, no such stream");
    if (!message.isEmpty())
        log(4, message);
}

// ---------------------------------------------------------------------------
// Connections

bool RawTcpServer::isAllowedPeer(const QHostAddress &peer) const
{
    if (!m_closedBecause.isEmpty())
        return false;
    if (!m_singleIp)
        return true;
    const QHostAddress allowed = addressInText(m_allowed);
    // The null test keeps an unreadable allowed text from matching a peer whose address is null
    // too.
    return !allowed.isNull() && allowed == plainAddress(peer);
}

// Reports an ended or rejected connection to the guard, if one is set. The agent text is the one
// stored when a source was last accepted.
void RawTcpServer::recordDisconnect(const MountPt *peer, qint64 connectedMs)
{
    if (!m_guard || !peer)
        return;
    int entry = -1;
    m_guard->addDisconnect(peer, m_agent, QStringLiteral("Raw TCP/IP"), false, false, 0, connectedMs, &entry);
}

// Takes one waiting socket and settles it: turned away as a duplicate, refused by the guard, or
// made the present source. Both refusals must get rid of the socket themselves, as no RawTcpData
// has taken it over.
void RawTcpServer::onNewTcpConnected()
{
    QTcpSocket *socket = nextPendingConnection();
    if (!socket)
        return;
    const QHostAddress peer = plainAddress(socket->peerAddress());
    const QString peerText = peer.toString();
    const quint16 peerPort = socket->peerPort();
    const QString label = escHtml(m_mountPt->slotLabel());
    const QString name = escHtml(m_mountPt->displayName());

    if (RawTcpData *current = m_source.data()) {
        // Only the addresses are compared, since a device that reconnects normally comes from a
        // new port. With a different address the present source is left alone and just the
        // newcomer is rejected.
        const bool same = plainAddress(current->peerAddress()) == peer;
        if (same) {
            // Both go: the device that is reconnecting gets in at its next try.
            QString dropped;
            current->dropConnection(&dropped);
            m_pending = true;
            log(2, QStringLiteral("RAW TCP/IP <b>Dupe connection</b> attempt to #%1 <b>%2</b> from "
                                  "<font color=red><b>Same</b></font> IP source (%3), aborting both. (isPending flag: %4)")
                       .arg(label, name, escHtml(peerText))
                       .arg(m_pending ? 1 : 0));
        } else {
            log(2, QStringLiteral("RAW TCP/IP <b>Dupe connection</b> attempt to #%1 <b>%2</b> from "
                                  "<font color=red><b>Another</b></font> IP source (%3), [vs %4 / %5] abort. "
                                  "(isPending flag: %6)")
                       .arg(label, name, escHtml(m_mountPt->ipAddress()), escHtml(current->peerAddressText()),
                            escHtml(peerText))
                       .arg(m_pending ? 1 : 0));
        }
        // A temporary copy carries the peer's address and port, so the slot's own mount point
        // keeps the address and port it listens on.
        MountPt record;
        record.copyFrom(m_mountPt);
        record.setIpAddress(peerText);
        record.setPort(peerPort);
        recordDisconnect(&record, getConnectedMs());
        // abort() closes at once without waiting for unsent data. The socket is a child of the
        // server, so without deleteLater() each rejected one would stay in memory until the slot
        // is destroyed.
        socket->abort();
        socket->deleteLater();
        return;
    }

    if (!isAllowedPeer(peer)) {
        // Needed only to make the address link for the message; it is not reported to the guard.
        MountPt record;
        record.setIpAddress(peerText);
        log(6, QStringLiteral("New <b>Raw TCP/IP</b> connection attempt to #%1 <b>%2</b> from <b>%3:%4</b>, "
                              "[will only allow: %5], was dropped.")
                   .arg(label, name, record.ipReportLink())
                   .arg(peerPort)
                   .arg(m_closedBecause.isEmpty() ? escHtml(m_allowed)
                                                  : QStringLiteral("none, ") + escHtml(m_closedBecause)));
        socket->abort();
        socket->deleteLater();
        return;
    }

    MountPt record;
    record.copyFrom(m_mountPt);
    record.setIpAddress(peerText);
    record.setPort(peerPort);
    if (!m_singleIp)
        log(6, QStringLiteral("New <b>Raw TCP/IP</b> connection from: %1:%2").arg(record.ipReportLink()).arg(peerPort));
    // Kept as a field because recordDisconnect() needs the same text when this source ends.
    m_agent = QStringLiteral("Raw Connection (remote, inbound, %1), No agent used").arg(m_mountPt->port());
    if (m_guard)
        m_guard->addConnect(&record, m_agent, false, true);

    m_pending = false;
    auto *data = new RawTcpData(socket, this);
    // Set before start(), so that accessors called while the stream starts already find the
    // source.
    m_source = data;
    // Passes on the previous source's subscriber total, if there was one. The counter takes an
    // int, so a total of 3,000,000,000 is capped at 2,147,483,647 instead of overflowing.
    if (m_server && m_lastUserCount > 0)
        m_server->counters().setLastStreamUserCount(m_mountPt->displayName(), int(qMin<qint64>(m_lastUserCount, INT_MAX)));
    data->start(m_verbose, m_console, m_server, m_mountPt, m_parse, m_logging, m_hidden);
    connect(data, &RawTcpData::socketDisconnected, this, &RawTcpServer::onTcpDisconnected);

    // Stays false without a server or table, or when the table does not take the entry. The log
    // then says FAILED, but the source remains connected.
    bool enrolled = false;
    if (m_server && m_server->casterTable())
        enrolled = m_server->casterTable()->AddUniqueMountPt(m_mountPt);
    const QString result = !enrolled ? QStringLiteral(", <font color=red><b>FAILED</b></font>")
                                     : (m_parse ? QStringLiteral("(will parse and update as data arrives)")
                                                : QStringLiteral("(not parsed)"));
    log(6, QStringLiteral("Have just added Raw TCP/IP caster table entry: &nbsp;&nbsp; %1 <br>&nbsp;&nbsp;&nbsp;From:%2:%3 %4 ")
               .arg(escHtml(m_mountPt->strLine(true, false)), escHtml(data->peerAddressText()))
               .arg(data->peerPort())
               .arg(result));
    // Monotonic time, so that setting the system clock does not distort the connected time. Until
    // this line has run, getConnectedMs() gives 0.
    m_connectedAtMs = Clock::instance()->monotonicMs();
}

void RawTcpServer::onTcpDisconnected()
{
    sourceGone(qobject_cast<RawTcpData *>(sender()));
}

// Closes the books on a source. The figures are read from the stream before endStream(), and the
// connected time before m_source and m_connectedAtMs are reset, since getConnectedMs() gives 0
// after that.
void RawTcpServer::sourceGone(RawTcpData *data)
{
    // Only the present source, and only once: the socket's signal and a drop
    // may both report the same end.
    if (!data || data != m_source.data())
        return;
    const qint64 connectedMs = getConnectedMs();
    const QString name = m_mountPt->displayName();
    if (ProcessStream *s = data->stream()) {
        if (s->getConnectionsList())
            s->getConnectionsList()->AddRecord(false, 1, QStringLiteral("%1; after %2")
                                                             .arg(QStringLiteral("Disconnected"), bytesText(s->getBytesIn())));
        m_lastUserCount = qint64(s->getTotalSubscribers());
        if (m_server)
            m_server->counters().setLastStreamUserCount(name, int(qMin<qint64>(m_lastUserCount, INT_MAX)));
        // A source that never sent a byte is noted with an up time of 0 and as not flowing,
        // whatever the stream itself says.
        const bool any = s->getBytesIn() > 0;
        if (m_console)
            m_console->noteStreamDown(m_mountPt, any ? s->getUpTimeMs() : 0, any && s->isFlowing());
        if (m_server)
            m_server->clients().reassignNearClients(name);
        // A source that closed by itself is told here; a drop's caller
        // tells its own message.
        if (!data->isDropped())
            log(4, QStringLiteral("<font color=blue><b>RAW-TCP/IP </b></font> source of stream "
                                  "[<font color=blue><b>%1</b></font>] from %2:%3 closed its connection after %4 in, "
                                  "connected: <b>%5</b>; removed from caster table.")
                       .arg(escHtml(name), escHtml(data->peerAddressText()))
                       .arg(data->peerPort())
                       .arg(bytesText(s->getBytesIn()), durationText(connectedMs, false, true)));
    }
    data->endStream();
    if (m_server && m_server->casterTable())
        m_server->casterTable()->removeMountPt2(m_mountPt);
    MountPt record;
    record.copyFrom(m_mountPt);
    record.setIpAddress(data->peerAddressText());
    record.setPort(data->peerPort());
    recordDisconnect(&record, connectedMs);
    if (m_verbose)
        log(4, QStringLiteral("In call to RawTcpServer::onTcpDisconnected( %1 )").arg(escHtml(name)));
    // From here on a second report of the same end stops at the test at the top.
    m_source = nullptr;
    // Deleted later and not at once, because this may be running inside a signal sent by that very
    // object.
    data->deleteLater();
    ++m_disconnectCount;
    m_pending = true;
    m_lastDisconnect = Clock::instance()->nowUtc();
    // Frozen here for getUpText(), which shows it until another source connects. The end is in
    // local time, for example "End: 03/07 14:05".
    m_upEndText = QStringLiteral("Up: %1\nEnd: %2")
                      .arg(durationText(connectedMs, false, false),
                           QLocale::c().toString(m_lastDisconnect.toLocalTime(), QStringLiteral("MM/dd hh:mm")));
    m_connectedAtMs = -1;
}

// ---------------------------------------------------------------------------
// Switches and texts

void RawTcpServer::setParsing(bool on)
{
    m_parse = on;
    if (ProcessStream *s = getProcessStream())
        s->setParsing(on, true, true, true);
}

void RawTcpServer::setLogging(bool on)
{
    m_logging = on;
    if (ProcessStream *s = getProcessStream())
        s->dataLog().setLogging(on);
}

void RawTcpServer::setHidden(bool on)
{
    m_hidden = on;
    m_mountPt->setHidden(on);
    // The source has a mount point of its own to update, besides the one of the slot.
    if (RawTcpData *d = m_source.data())
        d->mountPt()->setHidden(on);
}

// Takes effect at the next connection; a source already present is not tested again. The address
// is not checked here, but with the restriction on, isAllowedPeer() refuses everyone if it cannot
// be read.
void RawTcpServer::setSingleIP(bool on, const QString &allowedAddress)
{
    m_singleIp = on;
    m_allowed = allowedAddress;
    // The operator has now said who may connect.
    m_closedBecause.clear();
}

void RawTcpServer::clearStats()
{
    if (ProcessStream *s = getProcessStream())
        s->resetStats(false);
}

// Switches on the running stream only. Unlike setParsing(), it leaves m_parse alone, so the next
// source starts with the slot's own setting.
void RawTcpServer::forceParsing()
{
    if (ProcessStream *s = getProcessStream())
        s->setParsing(true, true, true, true);
}

void RawTcpServer::runMinuteChecks()
{
    if (ProcessStream *s = getProcessStream())
        s->health().checkBandwidth();
}

// Refreshes the stored fields from the mount point, so the result shows its current state and not
// what was loaded. The generator is kept if it has been set and gets a default only when empty.
CasterEntryFields RawTcpServer::getCasterEntryFields()
{
    const MountPt &m = *m_mountPt;
    m_fields.mountPt = m.displayName();
    m_fields.identifier = m.strIdentifier(true);
    m_fields.format = m.strFormat(true);
    m_fields.formatDetails = m.strFormatDetails(true);
    m_fields.carrier = m.strCarrier(true);
    m_fields.navSystem = m.strNavSystem(true);
    m_fields.country = m.strCountry(true);
    m_fields.latitude = m.strLatOrLon(true, true);
    m_fields.longitude = m.strLatOrLon(false, true);
    m_fields.nmea = m.strNmea(true);
    m_fields.solution = m.strSolution(true);
    m_fields.compression = m.strCompression(true);
    m_fields.authentication = m.strAuthentication(true);
    m_fields.fee = m.strFee(true);
    m_fields.bitrate = m.strBitrate(true);
    m_fields.misc = m.strMisc(true);
    m_fields.url = m.ipAddress();
    if (m_fields.generator.isEmpty())
        m_fields.generator = QStringLiteral("veskNTRIP");
    m_fields.hidden = m.isHidden();
    m_parse = true;
    return m_fields;
}

// Replaces the stored fields as a whole without touching the mount point. A later
// getCasterEntryFields() overwrites the ones it copies from there.
void RawTcpServer::setCasterEntryFields(const CasterEntryFields &fields)
{
    m_fields = fields;
    if (m_fields.generator.isEmpty())
        m_fields.generator = QStringLiteral("veskNTRIP");
    m_hidden = fields.hidden;
}

// Does more than report: with a stream running, its parse, logging and hidden states are first
// copied into the slot's fields, so the lines below show what is really in force.
void RawTcpServer::reportSettings(const QString &calledAt)
{
    if (ProcessStream *s = getProcessStream()) {
        m_parse = s->getParseSetting();
        m_logging = s->dataLog().isLogging();
        m_loggingPt = s->dataLog().getLoggingPt();
        m_hidden = s->isHidden();
    }
    log(6, QStringLiteral("### Setting and Status, Called at: ") + escHtml(calledAt));
    log(6, QStringLiteral("# From mountPt:%1 Raw TCP/IP [%2] started on port %3 with Caster Entry: [%4]")
               .arg(escHtml(m_mountPt->slotLabel()), escHtml(m_mountPt->hostNameText(true)))
               .arg(m_mountPt->port())
               .arg(escHtml(m_mountPt->strLine(true, false))));
    log(6, QStringLiteral("# From socket in Raw TCP/IP server class: %1:%2 isListening(%3)")
               .arg(serverAddress().toString())
               .arg(serverPort())
               .arg(yn(isListening())));
    log(6, QStringLiteral("# Parse: %1, Logging: %2 (%3), Hidden: %4")
               .arg(yn(m_parse), yn(m_logging))
               .arg(m_loggingPt)
               .arg(yn(m_hidden)));
    log(6, QStringLiteral("# ZIDE values: <br>&nbsp; Filter-%1: %2 <br>&nbsp; Add-%3: %4 <br>&nbsp; Trans-%5: %6")
               .arg(yn(m_filterActive), getZideFilterText(), yn(m_addActive), escHtml(m_add.join(QLatin1Char(','))),
                    yn(m_transActive), escHtml(m_trans.join(QLatin1Char(',')))));
}

// A connected source comes first, even if the port has been closed meanwhile; then the waiting
// port, then "Offline".
QString RawTcpServer::getStatusText() const
{
    if (RawTcpData *d = m_source.data())
        return (m_singleIp ? QStringLiteral("Source:\n") : QStringLiteral("Open Source:\n")) + d->peerAddressText();
    if (isListening())
        return m_singleIp ? QStringLiteral("Awaiting\n%1").arg(m_allowed) : QStringLiteral("Awaiting\na data source...");
    return QStringLiteral("Offline");
}

QString RawTcpServer::getUpText() const
{
    if (m_source)
        return QStringLiteral("Up: %1").arg(durationText(getConnectedMs(), false, false));
    return m_upEndText;
}

QString RawTcpServer::getClientsText()
{
    if (ProcessStream *s = getProcessStream()) {
        // Only a total above zero is remembered, so a new stream without subscribers does not wipe
        // the earlier one. After a stream with 12 has ended, the text reads "0/12".
        if (s->getTotalSubscribers() > 0)
            m_lastUserCount = qint64(s->getTotalSubscribers());
        return s->report().getClientsText();
    }
    return QStringLiteral("0/%1").arg(m_lastUserCount);
}

// An estimate from fixed sizes plus the allowed text, where a QString uses two bytes for each
// character: a capacity of 20 counts as 40, an empty one as 2.
qint64 RawTcpServer::memoryUsed() const
{
    const qint64 own = m_source ? 898 : 290;
    const qint64 host = m_allowed.capacity() > 0 ? 2 * qint64(m_allowed.capacity()) : 2;
    return own + host + m_mountPt->memoryUsed();
}

// Adds to the caller's total, so several slots can be summed in one variable; a null pointer skips
// the sum. The result tells whether logging is on now, and bytes logged earlier are added even
// when it is off.
bool RawTcpServer::addBytesLogged(quint64 *total) const
{
    ProcessStream *s = getProcessStream();
    if (!s)
        return false;
    if (total)
        *total += s->counters().getBytesLogged();
    return s->dataLog().isLogging();
}

// ---------------------------------------------------------------------------
// Accessors

ProcessStream *RawTcpServer::getProcessStream() const
{
    RawTcpData *d = m_source.data();
    return d ? d->stream() : nullptr;
}

ProcessStreamView *RawTcpServer::processStream() const
{
    return getProcessStream();
}

// The port really open now, or 0; getPort() gives the mount point's port even while nothing is
// listening.
quint16 RawTcpServer::listenPort() const
{
    return isListening() ? serverPort() : 0;
}

// Returns the slot's own adapter, pointed at the present stream on each call. The caller must not
// delete it and should ask again after a source change. parsedStream() follows the same rule.
StreamSink *RawTcpServer::streamSink()
{
    ProcessStream *s = getProcessStream();
    if (!s)
        return nullptr;
    m_sink.setStream(s);
    return &m_sink;
}

ParsedStream *RawTcpServer::parsedStream()
{
    ProcessStream *s = getProcessStream();
    if (!s)
        return nullptr;
    m_parsed.setStream(s);
    return &m_parsed;
}

bool RawTcpServer::isZideActive() const
{
    ProcessStream *s = getProcessStream();
    return s && s->zide().isZideActive();
}

quint64 RawTcpServer::bytesIn() const
{
    ProcessStream *s = getProcessStream();
    return s ? s->getBytesIn() : 0;
}

quint64 RawTcpServer::bytesOut() const
{
    ProcessStream *s = getProcessStream();
    return s ? s->getBytesOut() : 0;
}

quint64 RawTcpServer::getBytesLogged() const
{
    ProcessStream *s = getProcessStream();
    return s ? s->counters().getBytesLogged() : 0;
}

int RawTcpServer::getCurrentClients() const
{
    ProcessStream *s = getProcessStream();
    return s ? int(s->getCurrentClients()) : 0;
}

qint64 RawTcpServer::getTotalSubscribers() const
{
    ProcessStream *s = getProcessStream();
    return s ? qint64(s->getTotalSubscribers()) : 0;
}

qint64 RawTcpServer::getUpTimeMs() const
{
    ProcessStream *s = getProcessStream();
    return s ? s->getUpTimeMs() : 0;
}

// Time since the source was accepted, in milliseconds: accepted at 5000 and asked at 12000 gives
// 7000. A start of -1 means that no connection is being timed.
qint64 RawTcpServer::getConnectedMs() const
{
    if (!m_source || m_connectedAtMs < 0)
        return 0;
    return Clock::instance()->monotonicMs() - m_connectedAtMs;
}

// Without a stream this answers true, whereas isParsing() falls back to the slot's own m_parse;
// the two can differ while no source is connected.
bool RawTcpServer::getParseSetting() const
{
    ProcessStream *s = getProcessStream();
    return s ? s->getParseSetting() : true;
}

bool RawTcpServer::isParsing() const
{
    ProcessStream *s = getProcessStream();
    return s ? s->isParsing() : m_parse;
}

bool RawTcpServer::isLoggingOn() const
{
    ProcessStream *s = getProcessStream();
    return s ? s->dataLog().isLogging() : m_logging;
}

bool RawTcpServer::isHidden() const
{
    return m_mountPt->isHidden();
}

QHostAddress RawTcpServer::getPeerAddress() const
{
    RawTcpData *d = m_source.data();
    return d ? d->peerAddress() : QHostAddress();
}

QString RawTcpServer::getPeerAddressText() const
{
    RawTcpData *d = m_source.data();
    return d ? d->peerAddressText() : QString();
}

quint16 RawTcpServer::getPeerPort() const
{
    RawTcpData *d = m_source.data();
    return d ? d->peerPort() : 0;
}

quint16 RawTcpServer::getPort() const
{
    return m_mountPt->port();
}

QString RawTcpServer::getDisplayName() const
{
    return m_mountPt->displayName();
}

// Built from the parsed list, so it shows the message types as understood, not the text as typed.
QString RawTcpServer::getZideFilterText() const
{
    return msgTypeListText(m_filter, false, false);
}
