/*
 * Fetches the caster tables of other NTRIP casters and keeps them in memory for a short time, and
 * also keeps a saved list of the casters that answered. A look-up is served from a loaded table or
 * puts a copy of the request in a queue and returns REQUEST_PENDING, so callers ask again later.
 * The event loop works the queue one request at a time: connect, send, collect the reply, check
 * it, store it. Successful and failed requests alike finish in endRequest(), which frees the
 * socket and posts the next run. A serial number ties socket signals to the request they belong
 * to.
 */
#include "caster/sourcetable/castertablereader.h"

#include "caster/server/certificates.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/iptextpadding.h"
#include "foundation/settingssync.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTextCodec>

namespace {

const QString kPendingText = QStringLiteral("PENDING_TABLE_REPLY");
const QString kSerialText = QStringLiteral("NULL, is a serial type port.");
const QString kKnownCastersGroup = QStringLiteral("KnownCasters");

// Pads to two digits with zeros: 7 becomes "07", while 123 stays "123".
QString tableTwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Outside text shown in the console: escaped, then kept on one line.
QString safeHtml(const QString &text)
{
    return htmlNoBreak(text.toHtmlEscaped(), false);
}

// Expects the first line without its line end. The NTRIP 1 form must match exactly; for HTTP,
// "HTTP/1.1 200 OK" and a bare "HTTP/1.0 200" pass, while "HTTP/1.1 2000" does not, because a
// space or the end must follow the 200.
bool isAcceptedStatus(const QByteArray &line)
{
    if (line == "SOURCETABLE 200 OK")
        return true;
    static const QRegularExpression http(QStringLiteral("^HTTP/1\\.[01] 200(\\s|$)"));
    return http.match(QString::fromLatin1(line)).hasMatch();
}

} // namespace

// The timer only looks every 250 ms whether the running request is over its limit, so a request
// can last up to about that much longer than kTimeLimitMs.
CasterTableReader::CasterTableReader(AppSettings *settings, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock ? clock : Clock::instance())
{
    m_limitTimer.setInterval(250);
    connect(&m_limitTimer, &QTimer::timeout, this, &CasterTableReader::checkTimeLimit);
}

// The socket is disconnected from this object before abort(), as abort() can emit signals that
// would otherwise run slots of a reader being destroyed. Queued requests have no parent and are
// deleted here; the known casters are children of this object and go with it.
CasterTableReader::~CasterTableReader()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket.data();
    }
    qDeleteAll(m_queue);
}

void CasterTableReader::init(int verboseLevel, Console *console)
{
    m_verbose = verboseLevel != 0;
    m_console = console;
    m_hostFound = false;
}

void CasterTableReader::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_logTag, text, false, level, 0);
}

void CasterTableReader::trace(const QString &text)
{
    if (m_verbose)
        log(text, 4);
}

// Ages come from the monotonic clock, so setting the system time neither expires a table early nor
// keeps it longer.
qint64 CasterTableReader::ageMs(qint64 thenMs) const
{
    return m_clock->monotonicMs() - thenMs;
}

QString CasterTableReader::requestStatusText(int status)
{
    switch (status) {
    case REQUEST_PENDING:
        return QStringLiteral("REQUEST_PENDING");
    case REQUEST_SUCCESS:
        return QStringLiteral("REQUEST_SUCCESS");
    case REQUEST_FAILED:
        return QStringLiteral("REQUEST_FAILED.");
    default:
        return QStringLiteral("unknown");
    }
}

// Tables and failures -----------------------------------------------------------

void CasterTableReader::PurgeAnyStale()
{
    trace(QStringLiteral("In call CasterTableReader::PurgeAnyStale()"));
    for (int i = m_tables.size() - 1; i >= 0; --i) {
        const RemoteCasterTable &t = m_tables.at(i);
        if (t.fetching)
            continue;
        const int age = int(ageMs(t.endedMs) / 1000);
        if (age <= kKeepSeconds)
            continue;
        if (t.loaded) {
            trace(QStringLiteral("&nbsp;&nbsp;Table [<b>%1</b>] was retrieved %2 ago and will be <b>purged</b>.")
                      .arg(safeHtml(unpadIpText(t.host)), shortDurationText(age)));
        }
        m_tables.removeAt(i);
    }
}

// Gives the position of the record for a caster, or -1. The stored host is already padded, so only
// the asked one is padded here; host names compare without regard to case.
int CasterTableReader::recordIndexFor(const QString &hostText, int port) const
{
    // One caster, however its address is written: relay slots keep a dotted
    // address as it was typed, other records zero-padded.
    const QString host = padIpText(hostText);
    for (int i = 0; i < m_tables.size(); ++i) {
        if (m_tables.at(i).port == port && m_tables.at(i).host.compare(host, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Sorts a caster into one of four states: Loaded, Fetching, Resting (the last fetch failed within
// kKeepSeconds) or Askable. The index is set only for Loaded and is -1 otherwise. A loaded table
// counts as Loaded whatever its age; it is PurgeAnyStale() that retires it.
CasterTableReader::TableState CasterTableReader::tableState(const QString &host, int port, int *index) const
{
    if (index)
        *index = -1;
    const int at = recordIndexFor(host, port);
    if (at < 0)
        return TableState::Askable;
    const RemoteCasterTable &t = m_tables.at(at);
    if (t.loaded) {
        if (index)
            *index = at;
        return TableState::Loaded;
    }
    if (t.fetching)
        return TableState::Fetching;
    // Uses the same whole seconds and the same limit as PurgeAnyStale(). If kKeepSeconds were 30,
    // a failure 30.9 s old would count as 30 and still rest, and at 31 s the caster could be asked
    // again.
    return ageMs(t.endedMs) / 1000 <= kKeepSeconds ? TableState::Resting : TableState::Askable;
}

int CasterTableReader::tableIndexFor(const QString &host, int port) const
{
    int at = -1;
    tableState(host, port, &at);
    return at;
}

// Counts the STR lines of a loaded table and starts no fetch. A result of 0 has two meanings that
// the index tells apart: -1 means no table is loaded, any other value means the table has no STR
// line.
int CasterTableReader::strEntryCount(const QString &host, int port, int *index) const
{
    if (index)
        *index = -1;
    if (host.isEmpty() || port < 1)
        return 0;
    const int at = tableIndexFor(host, port);
    if (at < 0)
        return 0;
    if (index)
        *index = at;
    int count = 0;
    const QStringList lines = m_tables.at(at).table.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &l : lines) {
        if (l.startsWith(QLatin1String("STR;")))
            ++count;
    }
    return count;
}

// A bad index yields an error sentence in place of a table, so callers that parse the result need
// an index they know to be loaded. Indexes shift when PurgeAnyStale() removes a record, so they
// should not be kept across look-ups that purge.
QString CasterTableReader::GetCasterTableByIndex(int index) const
{
    if (index < 0 || index >= m_tables.size() || !m_tables.at(index).loaded)
        return QStringLiteral("Error; Given bad Index in GetCasterTableByIndex()");
    return m_tables.at(index).table;
}

// Age in whole seconds, or -1 when the index is out of range or its record holds no table.
int CasterTableReader::tableAge(int index) const
{
    if (index < 0 || index >= m_tables.size() || !m_tables.at(index).loaded)
        return -1;
    return int(ageMs(m_tables.at(index).endedMs) / 1000);
}

// Look-ups ------------------------------------------------------------------------

int CasterTableReader::GetTable(QString *out, const MountPt *request)
{
    if (!out || !request)
        return REQUEST_FAILED;
    // A serial port has no caster to ask, so a fixed sentence is returned at once as a success.
    if (!request->serialPortName().isEmpty()) {
        *out = kSerialText;
        return REQUEST_SUCCESS;
    }
    const QString host = request->ipAddress();
    const int port = request->port();
    trace(QStringLiteral("In call CasterTableReader::GetTable( %1:%2 )").arg(safeHtml(host)).arg(port));
    if (host.isEmpty() || port == 0) {
        log(QStringLiteral("Error in call to CasterTableReader::GetTable(), Invalid URL:port pair: [%1 : %2]")
                .arg(safeHtml(host))
                .arg(port));
        return REQUEST_FAILED;
    }
    out->clear();
    // Old records go first, so that an expired table is fetched anew and not served once more.
    PurgeAnyStale();
    int at = -1;
    switch (tableState(host, port, &at)) {
    case TableState::Loaded:
        out->append(m_tables.at(at).table);
        return REQUEST_SUCCESS;
    case TableState::Resting:
        trace(QStringLiteral("    Table of [%1 : %2] failed less than %3 s ago; not asked again yet.")
                  .arg(safeHtml(host))
                  .arg(port)
                  .arg(kKeepSeconds));
        // Refusing here keeps a caster that has just failed from being contacted again at each
        // call of a polling caller.
        return REQUEST_FAILED;
    case TableState::Fetching:
        trace(QStringLiteral("    Table not added to work set, as is already pending among %1 in the queue.")
                  .arg(m_queue.size()));
        *out = kPendingText;
        return REQUEST_PENDING;
    case TableState::Askable:
        break;
    }
    // The queue keeps its own copy; the caller's record is never changed.
    auto *copy = new MountPt;
    copy->copyFrom(request);
    // A request without a slot is given slot 0 and the label "T", which the console messages about
    // this fetch then show.
    if (copy->slotIndex() == -1) {
        copy->setSlotIndex(0);
        copy->setLabel(QStringLiteral("T"));
    }
    m_queue.append(copy);
    const int record = recordIndexFor(host, port);
    RemoteCasterTable asked;
    asked.host = padIpText(host);
    asked.port = port;
    // Marking the record at once is what makes a second call for the same caster find Fetching and
    // not queue a duplicate. The mark also keeps PurgeAnyStale() from removing the record while
    // the request waits or runs.
    asked.fetching = true;
    // An existing record is overwritten, not joined by a second one, because recordIndexFor()
    // stops at the first match and a second record would never be found.
    if (record >= 0)
        m_tables[record] = asked;
    else
        m_tables.append(asked);
    // The connection is started from the event loop, so the caller has its pending answer before
    // any socket signal can arrive.
    postProcessRequests();
    *out = kPendingText;
    return REQUEST_PENDING;
}

// Looks up the STR line of one mount point by its name. While the table is not there, it starts or
// awaits the fetch through GetTable() and returns REQUEST_PENDING with the pending text in line; a
// loaded table without the entry gives REQUEST_FAILED.
int CasterTableReader::GetMountPtEntry(QString *line, MountPt *mp)
{
    if (!line || !mp)
        return REQUEST_FAILED;
    trace(QStringLiteral("In call CasterTableReader::GetMountPtEntry( %1 )").arg(safeHtml(mp->ipAddress())));
    line->clear();
    if (!mp->serialPortName().isEmpty())
        return REQUEST_FAILED;
    PurgeAnyStale();
    const int at = tableIndexFor(mp->ipAddress(), mp->port());
    if (at < 0) {
        trace(QStringLiteral("Must Load needed table first..."));
        QString got;
        const int result = GetTable(&got, mp);
        if (result == REQUEST_PENDING) {
            *line = got;
            return REQUEST_PENDING;
        }
        // A table that arrived in between is looked at on the next call.
        return result == REQUEST_SUCCESS ? REQUEST_PENDING : REQUEST_FAILED;
    }
    const QString &table = m_tables.at(at).table;
    const QString name = mp->name();
    QString found;
    if (!name.isEmpty()) {
        // The semicolon after the name makes the match cover the whole field: "STR;AB;" does not
        // match an entry called "ABC".
        const QString key = QStringLiteral("STR;") + name + QLatin1Char(';');
        int from = 0;
        while (found.isEmpty()) {
            const int pos = table.indexOf(key, from);
            if (pos < 0)
                break;
            from = pos + 1;
            // A hit counts only at the start of a line. Text of the same form in the middle of
            // another entry is skipped, and the search goes on one character further.
            if (pos > 0 && table.at(pos - 1) != QLatin1Char('\n'))
                continue;
            // The entry is taken with its line end: for a line from 100 with its "\r\n" at 150,
            // mid(100, 52) is copied. A last line with no "\r\n" gives no entry.
            const int end = table.indexOf(QStringLiteral("\r\n"), pos);
            if (pos > 0 && end > pos)
                found = asciiFold(table.mid(pos, end + 2 - pos));
            break;
        }
    }
    if (found.isEmpty()) {
        trace(QStringLiteral("    Returned: Nothing (no entry match in the loaded table)"));
        return REQUEST_FAILED;
    }
    line->append(found);
    trace(QStringLiteral("    Returned: %1").arg(safeHtml(found)));
    return REQUEST_SUCCESS;
}

// Lists the mount point names of a caster, fetching the table with the given credentials if it is
// not loaded. With REQUEST_PENDING the list is left empty and the caller has to ask again; a
// loaded table is used whatever credentials are passed.
int CasterTableReader::getMountPtNames(QStringList *out, const QString &host, int port, const QString &user,
                                       const QString &password, bool secure)
{
    // The upper bound matters because the port is cast to 16 bits below, where 65536 would turn
    // into 0.
    if (!out || host.isEmpty() || port < 1 || port > 65535)
        return REQUEST_FAILED;
    out->clear();
    PurgeAnyStale();
    const int at = tableIndexFor(host, port);
    if (at < 0) {
        MountPt mp;
        mp.setType(MountPtType::Relay);
        mp.setIpAddress(host);
        mp.setPort(quint16(port));
        mp.setUserName(user);
        mp.setPassword(password);
        if (secure) {
            mp.setSecure(true);
            mp.setRev2(true);
        }
        QString got;
        return GetTable(&got, &mp);
    }
    const QStringList lines = m_tables.at(at).table.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &l : lines) {
        if (!l.startsWith(QLatin1String("STR;")))
            continue;
        const int end = l.indexOf(QLatin1Char(';'), 4);
        // Takes the field after "STR;". In "STR;ABC;Town" the next semicolon is at 7, so 3
        // characters are taken from position 4; with no further semicolon the rest of the line is
        // the name.
        out->append(l.mid(4, end < 0 ? -1 : end - 4).trimmed());
    }
    return REQUEST_SUCCESS;
}

// Builds one HTML text per STR line, in table order, for display beside the names from
// getMountPtNames(). When the table is missing, the request made here sets no user name or
// password.
int CasterTableReader::getMountPtDetails(QStringList *out, const QString &host, int port, bool secure)
{
    if (!out || host.isEmpty() || port < 1 || port > 65535)
        return REQUEST_FAILED;
    out->clear();
    const int at = tableIndexFor(host, port);
    if (at < 0) {
        MountPt mp;
        mp.setType(MountPtType::Relay);
        mp.setIpAddress(host);
        mp.setPort(quint16(port));
        mp.setSecure(secure);
        QString got;
        return GetTable(&got, &mp);
    }
    const QStringList lines = m_tables.at(at).table.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &l : lines) {
        if (!l.startsWith(QLatin1String("STR;")))
            continue;
        const QStringList f = l.split(QLatin1Char(';'));
        // Lines with too few fields still add an empty text. Without it, later texts would move up
        // and no longer stand at the same position as their names.
        if (f.size() < 10) {
            out->append(QString());
            continue;
        }
        QString ident = f.at(2);
        // When the second field only repeats the mount point name, it is dropped and the text
        // reads "in" followed by the country.
        if (ident == f.at(1))
            ident.clear();
        const QString identPart = ident.isEmpty() ? QStringLiteral("in&nbsp;")
                                                  : QStringLiteral("<b>") + safeHtml(ident) + QStringLiteral("</b>,");
        const QString format = f.at(3).isEmpty() ? QStringLiteral("Not Stated") : safeHtml(f.at(3));
        QString messages;
        if (!f.at(4).isEmpty()) {
            // The number of messages is the number of commas plus one, so "1004(1),1006(10)"
            // counts as 2. An empty field is ruled out above, as it would count as 1.
            messages = QStringLiteral("<br>Providing&nbsp;<b>%1</b>&nbsp;Messages: ").arg(f.at(4).count(QLatin1Char(',')) + 1)
                + safeHtml(f.at(4)).replace(QLatin1Char(','), QStringLiteral(", "));
        }
        const QString country = safeHtml(countryName(f.at(8), false));
        // All five values go to one arg() call, which fills the places in a single pass, so a "%3"
        // in a caster's text stays text.
        out->append(QStringLiteral("<nobr>MountPt:&nbsp;<b>%1</b>&nbsp;<i>details</i></nobr><br><nobr>Located:&nbsp;%2"
                                   "&nbsp;<b>%3</b></nobr><br><nobr>Msg&nbsp;Types:&nbsp;<b>%4</b></nobr>%5")
                        .arg(safeHtml(f.at(1)), identPart, country, format, messages));
    }
    return REQUEST_SUCCESS;
}

// The request on the wire -------------------------------------------------------

void CasterTableReader::postProcessRequests()
{
    if (m_processPosted)
        return;
    m_processPosted = true;
    // The flag is cleared before the run, so that a request that ends during it can post the next
    // one. Having this object as context, the timer does not fire once the reader is gone.
    QTimer::singleShot(0, this, [this] {
        m_processPosted = false;
        ProcessRequests();
    });
}

// Starts the request at the head of the queue unless one is running. Returns -1 for an empty
// queue, otherwise its length, which includes the running request because endRequest() removes
// that one only when it is over.
int CasterTableReader::ProcessRequests()
{
    trace(QStringLiteral("In call CasterTableReader::ProcessRequests(), %1 pending").arg(m_queue.size()));
    if (m_queue.isEmpty())
        return -1;
    // One fetch runs at a time, as the reply buffers and parse state exist once. The waiting
    // requests are picked up when endRequest() posts another run.
    if (m_requestSerial != 0)
        return m_queue.size();

    static quint64 serials = 0;
    // Serials start at 1, leaving 0 free to mean that no request is running. Each handler below
    // compares its captured serial, so a late signal from an earlier socket cannot touch the state
    // of a newer request.
    const quint64 serial = ++serials;
    m_requestSerial = serial;
    m_current.reset(new MountPt);
    // The request works on its own copy, while the queue entry stays in place until the end.
    m_current->copyFrom(m_queue.first());
    m_reply.clear();
    m_body.clear();
    m_chunks.reset();
    m_readCount = 0;
    m_headerEnd = -1;
    m_bodyFed = 0;
    m_chunked = false;
    m_endFound = false;
    m_requestSent = false;

    const bool secure = m_current->isSecure();
    QTcpSocket *socket = nullptr;
    if (secure) {
        auto *tls = new QSslSocket(this);
        QSslConfiguration config = tls->sslConfiguration();
        config.setProtocol(QSsl::TlsV1_2OrLater);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls->setSslConfiguration(config);
        // With TLS the request waits for the encrypted signal, not for connected, so the
        // credentials never travel before the handshake is done.
        connect(tls, &QSslSocket::encrypted, this, [this, serial] {
            if (serial == m_requestSerial)
                onEncrypted();
        });
        connect(tls, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this, serial](const QList<QSslError> &errors) {
                    if (serial == m_requestSerial)
                        onSslErrors(errors);
                });
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, [this, serial] {
            if (serial == m_requestSerial)
                onConnected();
        });
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 0);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(socket, &QTcpSocket::hostFound, this, [this, serial] {
        if (serial != m_requestSerial)
            return;
        trace(QStringLiteral("In CasterTableReader::hostFound() called by instance #%1, to host URL: %2  %3")
                  .arg(m_current->slotLabel(), safeHtml(m_current->ipPortText(false)),
                       m_current->isSecure() ? QStringLiteral("<b>[<font color=blue>Secure</font>]</b>") : QString()));
        m_hostFound = true;
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, serial] {
        if (serial == m_requestSerial)
            onReadyRead();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, serial] {
        if (serial == m_requestSerial)
            onDisconnected();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, serial](QAbstractSocket::SocketError e) {
        if (serial == m_requestSerial)
            onSocketError(e);
    });
    m_socket = socket;

    const QString host = unpadIpText(m_current->ipAddress());
    // The time starts before the connect, so name look-up, connection and handshake count towards
    // the limit along with the reply.
    m_connectStartMs = m_clock->monotonicMs();
    m_limitTimer.start();
    if (secure)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, m_current->port());
    else
        socket->connectToHost(host, m_current->port());
    return m_queue.size();
}

void CasterTableReader::onConnected()
{
    sendRequest();
}

void CasterTableReader::onEncrypted()
{
    const QString peer = m_socket ? m_socket->peerAddress().toString() : QString();
    log(QStringLiteral("Caster Table Reader, Connection #%1 now <font color=blue><b>encrypted</b></font> to host URL: "
                       "%2, <b>%3</b> [At: %4 : %5 ]")
            .arg(m_current->slotLabel(), safeHtml(unpadIpText(m_current->ipAddress())), safeHtml(m_current->displayName()), peer)
            .arg(m_current->port()),
        6);
    sendRequest();
}

// Sends the table request once per connection. The version line goes out only when there are
// credentials and the request is marked as rev2; the Authorization line needs both a user name and
// a password.
void CasterTableReader::sendRequest()
{
    if (m_requestSent || !m_socket)
        return;
    m_requestSent = true;
    trace(QStringLiteral("In CasterTableReader::connected() called by instance #%1, To %2 port: %3")
              .arg(m_current->slotLabel(), safeHtml(unpadIpText(m_current->ipAddress())))
              .arg(m_current->port()));
    const bool credentials = !m_current->userName().isEmpty() && !m_current->password().isEmpty();
    QString request = QStringLiteral("GET / HTTP/1.1\r\nHost: %1:%2\r\n").arg(unpadIpText(m_current->ipAddress())).arg(m_current->port());
    if (credentials && m_current->isRev2())
        request += QStringLiteral("Ntrip-Version: Ntrip/2.0\r\n");
    request += QStringLiteral("User-Agent: NTRIP veskNTRIP/%1%2\r\n").arg(QStringLiteral(VESK_RELEASE), m_versionSuffix);
    request += QStringLiteral("VESK-Agent: %1\r\n").arg(m_agentText);
    // "Connection: close" asks the caster to hang up after its reply, and that gives takeReply() a
    // definite end even for a reply without an end line.
    request += QStringLiteral("Accept: */*\r\nConnection: close\r\n");
    if (credentials) {
        request += QStringLiteral("Authorization: Basic %1\r\n")
                       .arg(QString::fromLatin1(basicAuthToken(m_current->userName(), m_current->password())));
    }
    request += QStringLiteral("\r\n");
    if (m_verbose) {
        trace(QStringLiteral("Connection string for <b>[%1, %2]</b> (%3) %4 is: ")
                  .arg(m_current->slotLabel(), safeHtml(m_current->connectionText(true, true, false, false)),
                       durationText(kTimeLimitMs, false, false),
                       m_current->isSecure() ? QStringLiteral("(Secure)") : QString()));
        // Credentials are masked before the text is escaped and logged, so that the Authorization
        // line does not show in the console as it was sent.
        trace(QStringLiteral("<pre>") + maskCredentials(request).toHtmlEscaped() + QStringLiteral("</pre>"));
    }
    const QByteArray bytes = request.toUtf8();
    const qint64 written = m_socket->write(bytes);
    // A short write is only logged. The request then ends like others, through a disconnect, a
    // socket error or the time limit.
    if (written != bytes.size()) {
        log(QStringLiteral("Unable to write Connection string (was %L1 bytes, but wrote %L2) ")
                .arg(bytes.size())
                .arg(written));
    }
}

// Collects what has arrived and lets takeReply() judge it. That call may end the request and clear
// the buffers, so nothing here may use them afterwards.
void CasterTableReader::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray chunk = m_socket->readAll();
    if (chunk.isEmpty())
        return;
    ++m_readCount;
    // The size is tested before appending, so a caster that keeps sending cannot fill the memory.
    // The sum is made in 64 bits, where it cannot overflow.
    if (qint64(m_reply.size()) + chunk.size() > kMaxSourcetableBytes) {
        endRequest(false, QStringLiteral("the reply is larger than %1").arg(bytesText(kMaxSourcetableBytes)));
        return;
    }
    m_reply.append(chunk);
    if (m_verbose) {
        trace(QStringLiteral("The <b>%1</b> ReadyReadCaster, <b>%2</b> bytes added, <b>%3</b> bytes in table "
                             "(Stream #%4)<pre>%5</pre>")
                  .arg(ordinalText(m_readCount), bytesText(chunk.size()), bytesText(m_reply.size()),
                       tableTwoDigits(m_current->slotIndex()), safeHtml(QString::fromUtf8(chunk))));
    }
    takeReply(false);
}

// Runs after each read and once more when the caster closes. It finds the header, unpacks new body
// bytes and looks for the end line; with peerClosed set it always ends the request, as a table or
// as a failure. The unpacked body grows in m_body, while m_reply keeps the raw bytes.
void CasterTableReader::takeReply(bool peerClosed)
{
    if (m_requestSerial == 0)
        return;
    if (m_headerEnd < 0) {
        const int lineEnd = m_reply.indexOf("\r\n");
        // The status line is checked as soon as it is complete, so a wrong answer is dropped
        // without waiting for the rest. At most 200 bytes of it go into the message.
        if (lineEnd >= 0 && !isAcceptedStatus(m_reply.left(lineEnd))) {
            endRequest(false, QStringLiteral("the reply is not a sourcetable: %1")
                                  .arg(safeHtml(QString::fromLatin1(m_reply.left(qMin(lineEnd, 200))))));
            return;
        }
        const int blank = m_reply.indexOf("\r\n\r\n");
        if (blank >= 0) {
            // The header includes its blank line: with the blank line found at 50, the body begins
            // at 54.
            m_headerEnd = blank + 4;
        } else if (lineEnd >= 0 && m_reply.startsWith("SOURCETABLE") && m_reply.contains("\r\nSTR;")) {
            // A caster that sends the table right after its status line.
            m_headerEnd = lineEnd + 2;
        } else {
            if (peerClosed)
                endRequest(false, QStringLiteral("the reply ended before its header was complete"));
            return;
        }
        const QList<QByteArray> headers = m_reply.left(m_headerEnd).split('\n');
        for (const QByteArray &h : headers) {
            // A carriage return left over from the split is removed by trimmed(), and both name
            // and value are compared in lower case, as HTTP header names may be written in either
            // case.
            const int colon = h.indexOf(':');
            if (colon > 0 && h.left(colon).trimmed().toLower() == "transfer-encoding"
                && h.mid(colon + 1).trimmed().toLower().contains("chunked"))
                m_chunked = true;
        }
        m_bodyFed = m_headerEnd;
    }
    // m_bodyFed marks how far the raw reply has been passed on. The chunk decoder keeps its state
    // between reads, so each byte must reach it exactly once.
    const QByteArray fresh = m_reply.mid(m_bodyFed);
    m_bodyFed = m_reply.size();
    // The search starts 16 bytes before the new part, because the 14 letters of the end mark may
    // be split between two reads. With 1000 bytes already there it starts at 984, and older text
    // is not searched again.
    const int searchFrom = qMax(0, m_body.size() - 16);
    if (m_chunked) {
        m_body.append(m_chunks.feed(fresh));
        if (m_chunks.hasError()) {
            endRequest(false, QStringLiteral("bad chunked framing: %1").arg(safeHtml(m_chunks.errorText())));
            return;
        }
    } else {
        m_body.append(fresh);
    }
    if (!m_endFound) {
        int pos = searchFrom;
        while ((pos = m_body.indexOf("ENDSOURCETABLE", pos)) >= 0) {
            // The mark counts only at the start of a line, so a mount point description that
            // contains the word does not end the table early.
            if (pos == 0 || m_body.at(pos - 1) == '\n') {
                m_endFound = true;
                break;
            }
            ++pos;
        }
    }
    // Three things end the reading: the end line, the caster closing, or the last chunk. Only the
    // first makes a table; after the other two a missing end line means that the table was cut
    // short, and it is refused.
    const bool complete = m_endFound || peerClosed || (m_chunked && m_chunks.isFinished());
    if (!complete)
        return;
    if (!m_endFound) {
        endRequest(false, QStringLiteral("the reply has no ENDSOURCETABLE line"));
        return;
    }
    trace(QStringLiteral("Read complete caster table from <b>%1</b>, size is %2")
              .arg(safeHtml(unpadIpText(m_current->ipAddress())), bytesText(m_reply.size())));
    // Storing must come before endRequest(), which resets m_current and empties the buffers the
    // table is made from.
    storeTable();
    endRequest(true, QString());
}

void CasterTableReader::onDisconnected()
{
    trace(QStringLiteral("In CasterTableReader::disconnected() for instance #%1").arg(m_current->slotIndex()));
    takeReply(true);
}

// A close by the caster is reported as an error by Qt but is a normal end here, so the remaining
// bytes are read and judged like a finished reply. Other errors are logged with the system's text
// and end the request as failed.
void CasterTableReader::onSocketError(QAbstractSocket::SocketError error)
{
    trace(QStringLiteral("In CasterTableReader::errorHandler() for instance #%1").arg(m_current->slotIndex()));
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (m_socket)
            m_reply.append(m_socket->readAll());
        takeReply(true);
        return;
    }
    const QString suggestion = m_hostFound
        ? QString()
        : QStringLiteral("<br>&nbsp;&nbsp;<font color=green>SUGGESTION:</font> &nbsp;&nbsp; Check your web address, is "
                         "the URL: [<font color=blue><b> %1 </b></font>] really valid?")
              .arg(safeHtml(unpadIpText(m_current->ipAddress())));
    const QString errorText = m_socket ? m_socket->errorString() : QString();
    log(QStringLiteral("<font color=blue><b>NOTE:</b></font> (Err# %1) %2, Host: [<b>%3</b>] at %4 (Local time) active %5 %6")
            .arg(int(error))
            .arg(safeHtml(errorText), safeHtml(unpadIpText(m_current->ipAddress())),
                 QLocale::c().toString(m_clock->nowUtc().toLocalTime(), QStringLiteral("ddd hh:mm:ss AP")),
                 durationText(ageMs(m_connectStartMs), false, false), suggestion));
    endRequest(false, QStringLiteral("socket error %1").arg(int(error)));
}

void CasterTableReader::onSslErrors(const QList<QSslError> &errors)
{
    // Certificates are verified against the system's trusted authorities;
    // a caster whose certificate does not verify gets no request and so
    // never sees the credentials, unless the operator accepted that very
    // certificate for this caster.
    const QString host = unpadIpText(m_current->ipAddress());
    const quint16 port = quint16(m_current->port());
    auto *tls = qobject_cast<QSslSocket *>(m_socket.data());
    // With an accepted certificate the handshake goes on, and the request is sent later from
    // onEncrypted().
    if (m_certificates && m_certificates->ignoreIfAccepted(tls, host, port, errors))
        return;
    QStringList texts;
    for (const QSslError &e : errors)
        texts.append(e.errorString());
    log(QStringLiteral("TLS certificate of caster [<b>%1:%2</b>] refused, no request sent: %3")
            .arg(safeHtml(unpadIpText(m_current->ipAddress())))
            .arg(m_current->port())
            .arg(safeHtml(texts.join(QStringLiteral("; ")))));
    // The chain is read now, and host and port were copied above, because endRequest() aborts the
    // socket and resets m_current before requestDecision() needs them.
    const QList<QSslCertificate> chain = tls ? tls->peerCertificateChain() : QList<QSslCertificate>();
    endRequest(false, QStringLiteral("certificate errors"));
    // Asked later; an accepted certificate lets the next fetch pass.
    if (m_certificates)
        m_certificates->requestDecision(host, port, chain, errors);
}

// The limit covers the whole request and is not renewed by arriving data, so a caster that sends a
// few bytes now and then cannot hold up the queue.
void CasterTableReader::checkTimeLimit()
{
    if (m_requestSerial == 0) {
        m_limitTimer.stop();
        return;
    }
    if (ageMs(m_connectStartMs) > kTimeLimitMs) {
        trace(QStringLiteral("In call CasterTableReader::RemoveCurrentRequest( %1 )").arg(safeHtml(unpadIpText(m_current->ipAddress()))));
        endRequest(false, QStringLiteral("no complete reply within %1 s").arg(kTimeLimitMs / 1000));
    }
}

// The common end of a request. On success storeTable() must already have filled the record; on
// failure any table in it is dropped. Calling it when no request is running does nothing.
void CasterTableReader::endRequest(bool ok, const QString &why)
{
    if (m_requestSerial == 0)
        return;
    // The serial is cleared first, so that handlers set off by closing the socket no longer match
    // and cannot end the request a second time.
    m_requestSerial = 0;
    m_limitTimer.stop();
    if (m_socket) {
        QTcpSocket *socket = m_socket.data();
        m_socket.clear();
        socket->disconnect(this);
        socket->abort();
        // This often runs inside a signal of the same socket, where deleting it directly would
        // destroy the object that is still emitting. deleteLater() waits for the event loop.
        socket->deleteLater();
    }
    if (!ok) {
        log(QStringLiteral("Caster table request to [<b>%1:%2</b>] failed: %3; not asked again for %4 s.")
                .arg(safeHtml(unpadIpText(m_current->ipAddress())))
                .arg(m_current->port())
                .arg(why)
                .arg(kKeepSeconds));
    }
    // Success or not, the fetch has ended: the caster rests 30 s from now.
    const int record = recordIndexFor(m_current->ipAddress(), m_current->port());
    if (record >= 0) {
        RemoteCasterTable &t = m_tables[record];
        t.fetching = false;
        t.endedMs = m_clock->monotonicMs();
        if (!ok) {
            t.loaded = false;
            t.table.clear();
        }
    }
    // The head of the queue is the request that has just ended, as new ones are appended behind
    // it.
    if (!m_queue.isEmpty())
        delete m_queue.takeFirst();
    m_current.reset();
    m_reply.clear();
    m_body.clear();
    postProcessRequests();
}

// Tries strict UTF-8 for the whole text and falls back to Latin-1 if a sequence is invalid or cut
// off at the end. A lone byte 0xE9 is invalid UTF-8 and so makes the text Latin-1, where it reads
// as "é".
QString CasterTableReader::decodeText(const QByteArray &bytes) const
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(bytes);
}

// Moves the finished reply into the caster's record and adds the caster to the known ones, as it
// has proved to answer. The fetching mark stays set until endRequest() clears it.
void CasterTableReader::storeTable()
{
    const int record = recordIndexFor(m_current->ipAddress(), m_current->port());
    if (record < 0) {
        RemoteCasterTable t;
        t.host = padIpText(m_current->ipAddress());
        t.port = m_current->port();
        t.fetching = true;
        m_tables.append(t);
    }
    // The reference is taken after the append above, which may move the list's contents and would
    // leave an earlier reference dangling.
    RemoteCasterTable &t = m_tables[record < 0 ? m_tables.size() - 1 : record];
    // The raw header is kept in front of the unpacked body, so the stored text begins with the
    // status line. Code that reads entries therefore goes by the "STR;" at the start of a line.
    t.table = decodeText(m_reply.left(m_headerEnd) + m_body);
    t.loaded = true;
    t.endedMs = m_clock->monotonicMs();
    addKnownCaster(m_current.get());
    if (m_verbose)
        dumpLoadedTables();
}

// Reports ---------------------------------------------------------------------------

QList<int> CasterTableReader::loadedIndexes() const
{
    QList<int> loaded;
    for (int i = 0; i < m_tables.size(); ++i) {
        if (m_tables.at(i).loaded)
            loaded.append(i);
    }
    return loaded;
}

// Lists host, size and age of each loaded table without its contents; dumpLoadedTables() prints
// the text as well.
void CasterTableReader::logLoadedTables()
{
    const QList<int> loaded = loadedIndexes();
    if (loaded.isEmpty()) {
        log(QStringLiteral("There are <b>NO</b> caster tables from other NTRIP Casters currently loaded."));
        return;
    }
    log(QStringLiteral("<br>URLs of the <b>%1</b> Caster tables loaded at this time follow...").arg(loaded.size()));
    for (int n = 0; n < loaded.size(); ++n) {
        const RemoteCasterTable &t = m_tables.at(loaded.at(n));
        log(QStringLiteral("&nbsp;&nbsp;The <b>%1</b> Table of [<b>%2</b>] &nbsp;&nbsp;(%3) and is now %L4 seconds old.")
                .arg(ordinalText(n + 1), safeHtml(unpadIpText(t.host)), bytesText(t.table.size()))
                .arg(tableAge(loaded.at(n))));
    }
}

void CasterTableReader::dumpLoadedTables()
{
    const QList<int> loaded = loadedIndexes();
    if (loaded.isEmpty()) {
        log(QStringLiteral("\n   There are no caster tables loaded at this time."));
        return;
    }
    log(QStringLiteral("<br>Contents of the <b>%1</b> Caster tables loaded at this time follow...").arg(loaded.size()));
    for (int n = 0; n < loaded.size(); ++n) {
        const RemoteCasterTable &t = m_tables.at(loaded.at(n));
        log(QStringLiteral("\nThe <b>%1</b> Table of [<b>%2</b>] is now %L3 seconds old, it contains (%L4 bytes):")
                .arg(ordinalText(n + 1), safeHtml(unpadIpText(t.host)))
                .arg(tableAge(loaded.at(n)))
                .arg(t.table.size()));
        log(safeHtml(t.table));
    }
    log(QStringLiteral("--- All Tables Completed ---"));
}

// Known casters ------------------------------------------------------------------------

QStringList CasterTableReader::buildKnownCasterHosts()
{
    return QStringLiteral(VESK_KNOWN_CASTER_HOSTS)
        .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

// Makes the text that parseKnownCasterText() reads back. User "joe" without a password gives
// "joe:@host:2101/"; the colon stays, so the parser still finds where the user ends.
QString CasterTableReader::knownCasterText(const MountPt *mp)
{
    // The password is stored as a relay's is, "[Base64]", so the file shows
    // no password in clear; none is written as none.
    const QString password = mp->password().isEmpty()
        ? QString()
        : QStringLiteral("[%1]").arg(toBase64Text(mp->password()));
    return QStringLiteral("%1:%2@%3:%4/").arg(mp->userName(), password, unpadIpText(mp->ipAddress())).arg(mp->port());
}

// Tells whether a stored text holds a password that is not in the bracket form. In
// "joe:pw@host:2101/" the colon is at 3 and the "@" at 6, so "pw" is found and the result is true;
// "joe:@host:2101/" has nothing between them and gives false.
bool CasterTableReader::isClearKnownCasterPassword(const QString &text)
{
    const int at = text.lastIndexOf(QLatin1Char('@'));
    const int sep = text.indexOf(QLatin1Char(':'));
    if (at < 0 || sep < 0 || sep >= at - 1)
        return false;
    const QString password = text.mid(sep + 1, at - sep - 1);
    return !(password.startsWith(QLatin1Char('[')) && password.endsWith(QLatin1Char(']')));
}

// Returns false before anything is set, so mp is unchanged when the text has no "@", no host or no
// port from 1 to 65535.
bool CasterTableReader::parseKnownCasterText(const QString &text, MountPt *mp)
{
    // "user:password@host:port/": the host part follows the last "@", so a
    // password may hold "@"; the user ends at the first ":".
    const int at = text.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    const QString credentials = text.left(at);
    QString hostPart = text.mid(at + 1);
    // The slash is looked for only behind the last "@", so a "/" within a Base64 password does no
    // harm.
    const int slash = hostPart.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        hostPart.truncate(slash);
    const int colon = hostPart.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint port = hostPart.mid(colon + 1).toUInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return false;
    const int sep = credentials.indexOf(QLatin1Char(':'));
    mp->setIpAddress(hostPart.left(colon));
    mp->setPort(quint16(port));
    mp->setUserName(sep < 0 ? credentials : credentials.left(sep));
    QString password = sep < 0 ? QString() : credentials.mid(sep + 1);
    // "[Base64]" as the caster writes it; older files hold it in clear.
    if (password.size() >= 2 && password.startsWith(QLatin1Char('[')) && password.endsWith(QLatin1Char(']')))
        password = fromBase64Text(password.mid(1, password.size() - 2));
    mp->setPassword(password);
    return true;
}

// Address, port and user name identify an entry. The password and the connection options are left
// out, so a change in them updates an entry and does not add another.
bool CasterTableReader::sameKnownCaster(const MountPt *a, const MountPt *b) const
{
    return a->ipAddress() == b->ipAddress() && a->port() == b->port() && a->userName() == b->userName();
}

// Replaces the list in memory with the saved one. The old objects are deleted, so pointers
// obtained from knownCasterFromLine() must not be used after this.
bool CasterTableReader::readKnownCasters()
{
    qDeleteAll(m_knownCasters);
    m_knownCasters.clear();
    if (!m_settings)
        return true;
    m_settings->beginGroup(kKnownCastersGroup);
    const QStringList keys = m_settings->allKeys();
    QStringList values;
    for (const QString &k : keys)
        values.append(m_settings->value(k, QString()).toString());
    m_settings->endGroup();
    // With nothing saved yet, the built-in hosts are entered with port 2101 and no user, in the
    // stored text form so that the same parser handles them, and are then saved.
    if (keys.isEmpty()) {
        const QStringList seeds = buildKnownCasterHosts();
        for (const QString &host : seeds) {
            auto *mp = new MountPt(this);
            parseKnownCasterText(QStringLiteral("@") + host + QStringLiteral(":2101/"), mp);
            m_knownCasters.append(mp);
        }
        if (!seeds.isEmpty())
            saveKnownCasters();
        return true;
    }
    bool clearPassword = false;
    for (const QString &v : values) {
        if (v.isEmpty())
            continue;
        auto *mp = new MountPt(this);
        if (parseKnownCasterText(v, mp) && isClearKnownCasterPassword(v))
            clearPassword = true;
        m_knownCasters.append(mp);
    }
    // A password an older file kept in clear is written back coded at once.
    if (clearPassword)
        saveKnownCasters();
    return true;
}

// Writes each entry under its unpadded address. Without settings there is nothing to write, and
// that counts as success.
bool CasterTableReader::saveKnownCasters()
{
    if (!m_settings)
        return true;
    for (const MountPt *mp : qAsConst(m_knownCasters)) {
        if (!mp->ipAddress().isEmpty())
            m_settings->setGroupValue(kKnownCastersGroup, unpadIpText(mp->ipAddress()), knownCasterText(mp));
    }
    if (!syncSettingsChecked(m_settings))
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> the known casters could not be saved."));
    return true;
}

// Adds a caster or updates the entry with the same identity. Returns true only if the list
// changed, so a fetch that brings nothing new causes no write to the settings.
bool CasterTableReader::addKnownCaster(const MountPt *mp)
{
    // The saved list is read before comparing, as otherwise a caster already on file would be
    // taken for a new one.
    if (m_knownCasters.isEmpty())
        readKnownCasters();
    if (!mp || mp->ipAddress().isEmpty() || mp->port() == 0)
        return false;
    for (MountPt *known : qAsConst(m_knownCasters)) {
        if (!sameKnownCaster(known, mp))
            continue;
        if (known->password() == mp->password() && known->isSecure() == mp->isSecure()
            && known->isRev2() == mp->isRev2())
            return false;
        known->setPassword(mp->password());
        known->setSecure(mp->isSecure());
        known->setRev2(mp->isRev2());
        saveKnownCasters();
        return true;
    }
    // The list keeps its own object with this reader as parent, since mp may be the current
    // request, which is deleted when that request ends.
    auto *copy = new MountPt(this);
    copy->setIpAddress(mp->ipAddress());
    copy->setPort(mp->port());
    copy->setUserName(mp->userName());
    copy->setPassword(mp->password());
    copy->setSecure(mp->isSecure());
    copy->setRev2(mp->isRev2());
    copy->setSlotIndex(-1);
    m_knownCasters.append(copy);
    saveKnownCasters();
    return true;
}

// Makes the lines a user picks from: address, port label and port, then the separator and user
// name if there is one. The password is never part of a line. Returns false when there is nothing
// to show.
bool CasterTableReader::knownCasterLines(QStringList *out)
{
    if (!out)
        return false;
    if (m_knownCasters.isEmpty())
        readKnownCasters();
    out->clear();
    for (const MountPt *mp : qAsConst(m_knownCasters)) {
        QString line = unpadIpText(mp->ipAddress()) + m_portLabel + QString::number(mp->port());
        if (!mp->userName().isEmpty())
            line += m_credentialSeparator + mp->userName();
        out->append(line);
    }
    return !out->isEmpty();
}

// Takes apart a line made by knownCasterLines() and finds its entry, or returns null. Both methods
// must use the same label and separator, so changing either text makes older lines unreadable. The
// entry still belongs to the reader and must not be deleted by the caller.
MountPt *CasterTableReader::knownCasterFromLine(const QString &line) const
{
    const int portAt = line.indexOf(m_portLabel);
    if (portAt < 0)
        return nullptr;
    const int portFrom = portAt + m_portLabel.size();
    // The search begins behind the port label, so the same characters in the address are not taken
    // for the separator. With no user in the line, the port runs to the end.
    int sep = line.indexOf(m_credentialSeparator, portFrom);
    if (sep < 0)
        sep = line.size();
    const QString portText = line.mid(portFrom, sep - portFrom).trimmed();
    if (portText.isEmpty())
        return nullptr;
    MountPt probe;
    probe.setIpAddress(line.left(portAt).trimmed());
    probe.setPort(quint16(portText.toUInt()));
    const QString rest = line.mid(sep + m_credentialSeparator.size()).trimmed();
    if (sep < line.size() && !rest.isEmpty()) {
        const int colon = rest.indexOf(QLatin1Char(':'));
        // Anything after a colon is cut off, so "joe:pw" is looked up as "joe".
        probe.setUserName((colon < 0 ? rest : rest.left(colon)).trimmed());
    }
    for (MountPt *known : m_knownCasters) {
        if (sameKnownCaster(known, &probe))
            return known;
    }
    return nullptr;
}
