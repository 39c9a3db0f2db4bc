/*
 * Serves the plain-text sourcetable as Rev1 and Rev2 replies from cached bodies. A request first
 * passes servedTableNeedsBuild(), which decides whether buildTableBody() has to run; a new header
 * with date and byte count is then put before the cached bytes. A build is not read-only: it has
 * waiting entries resolved and writes NMEA, authentication, fee and name values into the
 * registry's entries before it collects their lines. invalidateTables() only marks the bodies
 * stale, so the cost of a rebuild falls on a later request.
 */
#include "caster/sourcetable/sourcetabletexts.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/casterentryresolver.h"
#include "caster/sourcetable/castertablecontext.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/slots/mountptregistry.h"
#include "foundation/clock.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"

#include <QLocale>

#include <algorithm>

namespace {

// Monotonic, so a change of the wall clock neither ages nor refreshes a cached table.
qint64 nowMs()
{
    return Clock::instance()->monotonicMs();
}

} // namespace

// Exactly the 19 fields of an STR record: a trailing ";" would give clients
// that count the fields a twentieth, empty one.
const QString &SourcetableTexts::noContentStrOpen()
{
    // Counted from 0, field 15 is N here and B in the closed form, the same letters netLine() uses
    // for open and authenticated access.
    static const QString line = QStringLiteral(
        "STR;NONE;NONE;No Content Present;NONE;0;GPS;VESK;XXX;0.00;0.00;0;0;veskNTRIP;none;N;N;0;none\r\n");
    return line;
}

const QString &SourcetableTexts::noContentStrClosed()
{
    static const QString line = QStringLiteral(
        "STR;NONE;NONE;No Content Present;NONE;0;GPS;VESK;XXX;0.00;0.00;0;0;veskNTRIP;none;B;N;0;none\r\n");
    return line;
}

SourcetableTexts::SourcetableTexts(const CasterTableContext *context, const MountPtRegistry *registry,
                                   CasterEntryResolver *resolver)
    : m_context(context),
      m_registry(registry),
      m_resolver(resolver)
{
    // Gives the build ages a starting point before the first build. The tables still count as not
    // built, because servedTableNeedsBuild() looks at the built flag before the time.
    const qint64 now = nowMs();
    for (CasterTableSet &set : m_tableSets) {
        set.rev1BuiltMs = now;
        set.rev2BuiltMs = now;
    }
}

// An index outside 0 to kTableSetCount - 1 falls back to set 0, so -1 gives the first set instead
// of reading outside the array.
CasterTableSet &SourcetableTexts::tableSet(int index)
{
    return m_tableSets[(index < 0 || index >= kTableSetCount) ? 0 : index];
}

const CasterTableSet *SourcetableTexts::tableSetAt(int index) const
{
    return &m_tableSets[(index < 0 || index >= kTableSetCount) ? 0 : index];
}

qint64 SourcetableTexts::cachedBytes() const
{
    qint64 bytes = 0;
    for (const QByteArray *b : {&m_tableSets[0].rev1Body, &m_tableSets[0].rev2Body}) {
        if (b->capacity() > 0)
            bytes += 16 * (b->capacity() - 1);
    }
    return bytes;
}

// Builds the body for either revision; rev2 changes only what is logged, not the body. The order
// of the steps matters: values are resolved and written into the entries first, because the lines
// are generated from them afterwards.
SourcetableTexts::BuiltTable SourcetableTexts::buildTableBody(int index, bool rev2)
{
    const QString rev = rev2 ? QStringLiteral("Rev2") : QStringLiteral("Rev1");
    const bool truncate = m_context->host()->truncateCasterTables();
    if (m_context->verbose()) {
        m_context->log(4, QStringLiteral("\nCreating the web page used for Caster Table use... <b>%1</b> type, Index:%2, '<b>%3</b>'")
                   .arg(rev, QString::number(index), m_context->listenerName(index)));
    }
    // Resolving comes before the lines are read, so values that can be decoded by now get into
    // this build. Entries still pending afterwards make servedTableNeedsBuild() ask for another
    // one later.
    if (m_resolver->hasPendingEntries())
        m_resolver->ResolvePendingCasterEntries();
    m_resolver->fillLocationFromIp();

    const QList<MountPt *> list = m_registry->entries();
    const bool acceptAll = m_context->host()->acceptAllNMEA();
    for (MountPt *e : list) {
        // The host-wide setting wins over the streams. Without it an entry takes the flag of the
        // mount point its stream holds, and an entry with no stream or no such mount point keeps
        // the value it had.
        if (acceptAll) {
            e->setStrNmea(true, true);
        } else if (const ProcessStreamView *stream = m_context->streamOf(e)) {
            if (const MountPt *own = stream->getMountPt())
                e->setStrNmea(own->strNmea(false) == QLatin1String("1"), true);
        }
    }
    const bool open = m_context->anonymousAllowed();
    const bool required = m_context->authenticationRequired();
    for (MountPt *e : list) {
        e->setStrAuthentication(required, true);
        // With anonymous access open, an entry marked Y has its fee turned off before its line is
        // generated. With closed access the fee stays as it stands.
        if (open && e->strFee(true) == QLatin1String("Y"))
            e->setStrFee(false, true);
        const QString line = e->strLine(true, truncate);
        // "STR;;" means that field 1, the mount point name, is empty. The display name is written
        // into the entry, not into this line, which is why the next loop generates the lines
        // again.
        if (line.startsWith(QLatin1String("STR;;"))) {
            if (m_context->verbose()) {
                m_context->log(4, QStringLiteral("### The %1 mountPt%1 has %2 [is missing mountPt Name]")
                           .arg(escHtml(e->displayName()), escHtml(line)));
            }
            e->setStrMountpoint(e->displayName(false), true);
        }
    }
    if (m_context->verbose())
        m_context->log(4, QStringLiteral("There are %1 mountPts").arg(list.size()));

    QStringList lines;
    for (int i = 0; i < list.size(); ++i) {
        const MountPt *e = list.at(i);
        if (e->isHidden() || !isListedInTableSet(e, index))
            continue;
        QString line = e->strLine(true, truncate);
        // The lines are joined without a separator below, so each must bring its own line end or
        // two records would run together.
        if (!line.endsWith(QLatin1String("\r\n")))
            line += QLatin1String("\r\n");
        lines.append(line);
        if (m_context->verbose()) {
            m_context->log(4, QStringLiteral("%1 Public Caster Line: %2 is:       [%3]")
                       .arg(ordinalText(i + 1), e->displayName(), line), true);
        }
    }
    if (m_context->verbose()) {
        m_context->log(4, QStringLiteral("There are %1 hidden mountPts").arg(list.size() - lines.size()));
        m_context->log(4, QStringLiteral("%1 Global Values are; OpenAccess:<b>%2</b> SetWantNMEA:<b>%3</b>")
                   .arg(rev, open ? QStringLiteral("YES") : QStringLiteral("NO"),
                        acceptAll ? QStringLiteral("YES") : QStringLiteral("NO")));
    }
    // Whole lines are compared. Those that compare equal keep their registry order, so repeated
    // builds of the same entries give the same sequence.
    std::stable_sort(lines.begin(), lines.end(), lessIgnoringCase);

    // The placeholder record fills in only in the body: netLine() and the listed count still see
    // the empty list, which gives a fee of N and a count of 0.
    QString body = lines.isEmpty() ? (open ? noContentStrOpen() : noContentStrClosed()) : lines.join(QString());
    body += netLine(lines, index);
    body += QLatin1String("ENDSOURCETABLE\r\n");
    // Done on the joined text, so that one pass covers the STR lines and the NET line alike.
    body.replace(QLatin1String("$$CASTER_TYPE$$"), QLatin1String("veskNTRIP"));

    BuiltTable built;
    built.body = body.toUtf8();
    built.listed = lines.size();
    // The reply assembled here is for the log alone; the one that is sent gets its own header and
    // date. Tables of 30 lines or more are not logged whole.
    if (m_context->verbose() && lines.size() < 30) {
        const QByteArray reply = rev2 ? assembleRev2(built.body) : assembleRev1(built.body);
        m_context->log(6, QStringLiteral("Generated %1 Caster Table:\r\n[\r\n<pre>%2</pre>]").arg(rev, escHtml(QString::fromUtf8(reply))));
    }
    return built;
}

// The body is built before the set is touched, and the stale flag is cleared after that, so an
// invalidation raised during the build is cleared too. The time is taken at the end, so a table's
// age does not include its build.
void SourcetableTexts::buildRev1Table(int index)
{
    const BuiltTable built = buildTableBody(index, false);
    CasterTableSet &set = tableSet(index);
    set.rev1Body = built.body;
    set.rev1Stale = false;
    set.rev1Built = true;
    set.rev1BuiltMs = nowMs();
    set.listedCount = built.listed;
}

// Leaves listedCount alone, so listedEntryCount() keeps reporting the last Rev1 build even when a
// Rev2 build is newer.
void SourcetableTexts::buildRev2Table(int index)
{
    const BuiltTable built = buildTableBody(index, true);
    CasterTableSet &set = tableSet(index);
    set.rev2Body = built.body;
    set.rev2Stale = false;
    set.rev2Built = true;
    set.rev2BuiltMs = nowMs();
}

// While entries are pending the stale flag is not consulted and age alone decides. A table built
// at 10000 ms is served from the cache until 10000 + kPendingRebuildMs, even if it was invalidated
// in between; once nothing is pending, the flag decides again.
bool SourcetableTexts::servedTableNeedsBuild(bool stale, bool built, qint64 builtMs) const
{
    if (!built)
        return true;
    // Pending entries wait for decoded values; rebuilding for every request
    // while they wait costs a whole table build each time.
    if (m_resolver->hasPendingEntries())
        return nowMs() - builtMs >= kPendingRebuildMs;
    return stale;
}

QByteArray SourcetableTexts::serverLine()
{
    return (QStringLiteral("Server: ") + CasterTableContext::serverText() + QStringLiteral("/of:") + buildDateText()
            + QStringLiteral("\r\n")).toUtf8();
}

QByteArray SourcetableTexts::assembleRev1(const QByteArray &body) const
{
    QByteArray reply;
    // The 200 is an allowance for the header that spares reallocations; a longer header only makes
    // the buffer grow.
    reply.reserve(body.size() + 200);
    reply += "SOURCETABLE 200 OK\r\n";
    reply += serverLine();
    reply += "Date: " + httpDateText().toUtf8() + "\r\n";
    reply += "Content-Type: text/plain\r\n";
    // body holds UTF-8 bytes, so names with non-ASCII letters are counted in full. A count of
    // QString characters would come out too short.
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    reply += body;
    return reply;
}

QByteArray SourcetableTexts::assembleRev2(const QByteArray &body) const
{
    QByteArray reply;
    reply.reserve(body.size() + 260);
    reply += "HTTP/1.1 200 OK\r\n";
    reply += "Ntrip-Version: Ntrip/2.0\r\n";
    reply += "Ntrip-Flags: \r\n";
    reply += serverLine();
    reply += "Date: " + httpDateText().toUtf8() + "\r\n";
    reply += "Connection: close\r\n";
    reply += "Content-Type: gnss/sourcetable\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    reply += body;
    return reply;
}

QByteArray SourcetableTexts::rev1TableText(int index)
{
    ++m_tableRequests;
    CasterTableSet &set = tableSet(index);
    // set refers to the same record buildRev1Table() fills, so the body used below is the new one
    // after a rebuild.
    if (servedTableNeedsBuild(set.rev1Stale, set.rev1Built, set.rev1BuiltMs))
        buildRev1Table(index);
    return assembleRev1(set.rev1Body);
}

QByteArray SourcetableTexts::rev2TableText(int index)
{
    ++m_tableRequests;
    CasterTableSet &set = tableSet(index);
    if (servedTableNeedsBuild(set.rev2Stale, set.rev2Built, set.rev2BuiltMs))
        buildRev2Table(index);
    return assembleRev2(set.rev2Body);
}

// Gives the body without a header and does not count as a table request. Unlike the served
// replies, it rebuilds on each call while entries are pending, without waiting for
// kPendingRebuildMs.
QByteArray SourcetableTexts::rev1TableRawText(int index)
{
    CasterTableSet &set = tableSet(index);
    if (!set.rev1Built || set.rev1Stale || m_resolver->hasPendingEntries())
        buildRev1Table(index);
    return set.rev1Body;
}

// Counting is kept apart from the text, so headReplyHeader() can be used without raising
// m_headRequests.
QByteArray SourcetableTexts::headReplyText(int index)
{
    ++m_headRequests;
    return headReplyHeader(index);
}

QByteArray SourcetableTexts::headReplyHeader(int index)
{
    if (m_context->verbose()) {
        m_context->log(4, QStringLiteral("\nCreating the HEADER used for Caster Table use... <b>Rev2</b> type, Index:%1, '<b>%2</b>'")
                   .arg(QString::number(index), m_context->listenerName(index)));
    }
    QByteArray reply;
    reply += "HTTP/1.1 200 OK\r\n";
    reply += "Ntrip-Version: Ntrip/2.0\r\n";
    reply += "Ntrip-Flags: \r\n";
    reply += serverLine();
    reply += "Date: " + httpDateText().toUtf8() + "\r\n";
    reply += "Connection: close\r\n";
    reply += "Content-Type: gnss/sourcetable\r\n";
    // No table is built or looked up for this reply; the length is fixed at 0 and no body follows.
    reply += "Content-Length: 0\r\n\r\n";
    if (m_context->verbose())
        m_context->log(6, QStringLiteral("Generated Caster Table Header:\r\n[\r\n<pre>%1</pre>]").arg(escHtml(QString::fromUtf8(reply))));
    return reply;
}

QString SourcetableTexts::netLine(const QStringList &lines, int index)
{
    const CasterTableHost *host = m_context->host();
    // The empty text leaves the body without a NET record, as buildTableBody() appends the result
    // as it is.
    if (host->supressNET())
        return QString();
    // The fee field is N or Y, never empty: a table that lists nothing (or
    // only entries without a fee field) charges nothing.
    QString fee = feeSummary(lines);
    if (fee.isEmpty())
        fee = QStringLiteral("N");
    return fillNetLine(host->networkId(), host->operatorName(),
                       m_context->anonymousAllowed() ? QStringLiteral("N") : QStringLiteral("B"), fee,
                       host->operatorWebPage(), host->casterHostPort(index), host->operatorEmail(), QString());
}

QString SourcetableTexts::fillNetLine(const QString &networkId, const QString &operatorName,
                                           const QString &authentication, const QString &fee, const QString &webUrl,
                                           const QString &casterUrl, const QString &contact, const QString &misc)
{
    // Only the two addresses and the contact get "None" when empty; the other fields keep an empty
    // value as it is.
    auto orNone = [](const QString &v) { return v.isEmpty() ? QStringLiteral("None") : v; };
    QString line = QStringLiteral("NET;$$NETWORK_ID$$;$$OPERATOR$$;$$AUTHENTICATION$$;$$FEE$$;$$WEB_URL$$;"
                                  "$$CASTER_URL$$;$$CONTACT$$;$$MISC$$;\r\n");
    line.replace(QLatin1String("$$NETWORK_ID$$"), networkId);
    line.replace(QLatin1String("$$OPERATOR$$"), operatorName);
    line.replace(QLatin1String("$$AUTHENTICATION$$"), authentication);
    line.replace(QLatin1String("$$FEE$$"), fee);
    line.replace(QLatin1String("$$WEB_URL$$"), orNone(webUrl));
    line.replace(QLatin1String("$$CASTER_URL$$"), orNone(casterUrl));
    line.replace(QLatin1String("$$CONTACT$$"), orNone(contact));
    line.replace(QLatin1String("$$MISC$$"), misc);
    if (m_context->verbose())
        m_context->log(6, QStringLiteral("New NET Entry: %1").arg(escHtml(line)));
    return line;
}

// Gathers the distinct fee values of the lines, sorted and joined by commas: lines with Y, 0 and N
// give "N,Y". Without usable lines the result is empty, which netLine() turns into N.
QString SourcetableTexts::feeSummary(const QStringList &lines)
{
    QStringList values;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(';'));
        // The fee is field 16 counted from 0. A record with fewer than 18 fields is passed over
        // and adds nothing to the summary.
        if (parts.size() <= 17)
            continue;
        QString fee = parts.at(16).toUpper().trimmed();
        // 0 and NO end as N, 1 and YES as Y, so different spellings do not add a value twice. The
        // text is already in upper case, so "yes" matches too.
        fee.replace(QLatin1Char('0'), QLatin1Char('N'));
        fee.replace(QLatin1Char('1'), QLatin1Char('Y'));
        fee.replace(QLatin1String("NO"), QLatin1String("N"));
        fee.replace(QLatin1String("YES"), QLatin1String("Y"));
        if (!fee.isEmpty() && !values.contains(fee))
            values.append(fee);
    }
    values.sort(Qt::CaseSensitive);
    return values.join(QLatin1Char(','));
}

// Hidden entries pass this test as well; the table builders check isHidden() themselves.
bool SourcetableTexts::isListedInTableSet(const MountPt *mp, int index)
{
    Q_UNUSED(index)
    // Every listener lists every entry that is not hidden.
    return mp != nullptr;
}

// The bodies stay in place, so they can still be served while pending entries hold back a rebuild.
void SourcetableTexts::invalidateTables()
{
    for (CasterTableSet &set : m_tableSets) {
        set.rev1Stale = true;
        set.rev2Stale = true;
    }
}

bool SourcetableTexts::isRev1Stale(int index) const
{
    return tableSetAt(index)->rev1Stale;
}

bool SourcetableTexts::isRev2Stale(int index) const
{
    return tableSetAt(index)->rev2Stale;
}

// Before the first build this counts from the construction of the object.
qint64 SourcetableTexts::msecsSinceRev1Build(int index) const
{
    return nowMs() - tableSetAt(index)->rev1BuiltMs;
}

qint64 SourcetableTexts::msecsSinceRev2Build(int index) const
{
    return nowMs() - tableSetAt(index)->rev2BuiltMs;
}

// An index out of range is counted on set 0.
void SourcetableTexts::countListenerConnection(int index)
{
    ++tableSet(index).connectionCount;
}

QString SourcetableTexts::listenerConnectionsText(int index) const
{
    return localNumber(tableSetAt(index)->connectionCount);
}

qint64 SourcetableTexts::listedEntryCount(int index) const
{
    // Tested before the look-up, because tableSetAt() would turn -1 into set 0. The value returned
    // here is the registry's change token, not a number of entries.
    if (index == -1)
        return m_registry->changeToken();
    return tableSetAt(index)->listedCount;
}

