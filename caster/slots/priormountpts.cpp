/*
 * Remembers names that were seen, attaches push-in details to them, and turns the ones not listed
 * now into HTML. Recording goes through recordPriorMountPt into the bounded list, and the mark,
 * end time and owner are then set on the entry found there. The registry is asked at the moment of
 * each decision whether a name is listed, which keeps it from being dropped. The report takes the
 * # separated texts of the list, parses them again and lays them out as a table or as running
 * text.
 */
#include "caster/slots/priormountpts.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablecontext.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/slots/mountptregistry.h"
#include "foundation/clock.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>

PriorMountPts::PriorMountPts(const CasterTableContext *context, const MountPtRegistry *registry)
    : m_context(context),
      m_registry(registry),
      m_prior(kPriorListCap)
{
}

qint64 PriorMountPts::textBytes() const
{
    // Counts two bytes for each UTF-16 unit and four more per text: a text of 10 characters adds
    // 24.
    qint64 bytes = 0;
    for (const QString &t : m_prior.texts())
        bytes += 2 * t.size() + 4;
    return bytes;
}

void PriorMountPts::recordPriorMountPt(const QString &name)
{
    QString n = name;
    // A query part is cut off only when more than three characters stand before it: BASE1?x=1 is
    // recorded as BASE1, while AB?x stays whole.
    const int question = n.indexOf(QLatin1Char('?'));
    if (question > 3)
        n.truncate(question);
    m_prior.record(n, nowUtcSecs(), [this](const QString &candidate) { return isKept(candidate); });
}

bool PriorMountPts::isKept(const QString &name) const
{
    if (m_registry->isListedName(name))
        return true;
    const PriorMountPtList::Entry *e = m_prior.find(name);
    return e && e->masterPushIn;
}

qint64 PriorMountPts::lastLiveSecs(const PriorMountPtList::Entry &e) const
{
    // The stored end time is in milliseconds and 0 when no session ended, so lastSeen wins then.
    // With lastSeen 1000 and an end of 5000999 the result is 5000.
    return qMax(e.lastSeen, e.pushInEndedMs / 1000);
}

void PriorMountPts::masterPushInsChanged() const
{
    if (m_masterChanged)
        m_masterChanged();
}

bool PriorMountPts::isPriorMountPt(const QString &name) const
{
    return m_prior.contains(name);
}

void PriorMountPts::recordMasterPushIn(const QString &name)
{
    // Only an unknown name is recorded, so a base enrolling again does not raise the count here.
    if (!m_prior.contains(name))
        recordPriorMountPt(name);
    // Read before the mark is set; afterwards it would be true for every marked name and the
    // callback would not run.
    const bool known = isMasterPushIn(name);
    if (m_prior.markMasterPushIn(name) && !known)
        masterPushInsChanged();
}

QStringList PriorMountPts::masterPushInRecords() const
{
    const qint64 now = nowUtcSecs();
    QStringList out;
    for (const PriorMountPtList::Entry &e : m_prior.entries()) {
        if (!e.masterPushIn)
            continue;
        // A listed name is still live, so its stored times may be old; it is stamped with the
        // present time.
        const qint64 live = m_registry->isListedName(e.name) ? now : lastLiveSecs(e);
        out.append(e.name + QLatin1Char('#') + QString::number(live));
    }
    return out;
}

QStringList PriorMountPts::restoreMasterPushIns(const QStringList &records, qint64 keepSecs)
{
    const qint64 now = nowUtcSecs();
    QStringList unreadable;
    for (const QString &record : records) {
        // The last # separates the time. A name with another # inside, as in A#B#5, gives A#B,
        // which isRecordable refuses, and the record is returned as unreadable; blank records are
        // passed over silently.
        const int hash = record.lastIndexOf(QLatin1Char('#'));
        const QString name = (hash < 0 ? record : record.left(hash)).trimmed();
        if (!PriorMountPtList::isRecordable(name)) {
            if (!record.trimmed().isEmpty())
                unreadable.append(record);
            continue;
        }
        bool ok = false;
        const qint64 stamped = hash < 0 ? 0 : record.mid(hash + 1).trimmed().toLongLong(&ok);
        // A time that does not read, or lies ahead, cannot show that the
        // name was given up: it is kept a whole period from now.
        const qint64 live = ok && stamped > 0 && stamped <= now ? stamped : now;
        // Dropped without being reported as unreadable. With keepSecs 86400, a name last live
        // 90000 seconds ago goes, and one exactly 86400 seconds old stays.
        if (now - live > keepSecs)
            continue;
        // A new entry gets the restored time as both first and last seen. For a name already
        // known, a later restored time is stored as a push-in end, which lifts lastLiveSecs
        // without touching its count or lastSeen.
        const PriorMountPtList::Entry *e = m_prior.find(name);
        if (!e)
            m_prior.record(name, live, [this](const QString &candidate) { return isKept(candidate); });
        else if (lastLiveSecs(*e) < live)
            m_prior.markPushInEnd(name, live * 1000);
        m_prior.markMasterPushIn(name);
    }
    return unreadable;
}

bool PriorMountPts::isMasterPushIn(const QString &name) const
{
    const PriorMountPtList::Entry *e = m_prior.find(name);
    return e && e->masterPushIn;
}

void PriorMountPts::recordPushInEnd(const QString &name, const QDateTime &endedUtc)
{
    if (!endedUtc.isValid())
        return;
    if (!m_prior.contains(name))
        recordPriorMountPt(name);
    m_prior.markPushInEnd(name, endedUtc.toMSecsSinceEpoch());
    if (isMasterPushIn(name))
        masterPushInsChanged();
}

QDateTime PriorMountPts::pushInEnd(const QString &name) const
{
    const PriorMountPtList::Entry *e = m_prior.find(name);
    return e && e->pushInEndedMs > 0 ? QDateTime::fromMSecsSinceEpoch(e->pushInEndedMs, Qt::UTC) : QDateTime();
}

void PriorMountPts::recordPushInOwner(const QString &name, const QString &owner)
{
    if (!m_prior.contains(name))
        recordPriorMountPt(name);
    m_prior.markPushInOwner(name, owner);
}

QString PriorMountPts::pushInOwner(const QString &name) const
{
    const PriorMountPtList::Entry *e = m_prior.find(name);
    return e ? e->pushInOwner : QString();
}

// Looks up the trimmed name; either pointer may be null. The result is false for an unknown name,
// with both times set to the epoch, and for one whose lastSeen lies ahead of the clock, where last
// still gets that stored time but first gets the epoch.
bool PriorMountPts::priorMountPtTimes(const QString &name, QDateTime *first, QDateTime *last) const
{
    const PriorMountPtList::Entry *e = m_prior.find(name.trimmed());
    const qint64 now = nowUtcSecs();
    if (e && e->lastSeen <= now) {
        if (last)
            *last = QDateTime::fromSecsSinceEpoch(e->lastSeen, Qt::UTC);
        if (first)
            *first = QDateTime::fromSecsSinceEpoch(e->firstSeen, Qt::UTC);
        return true;
    }
    if (first)
        *first = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (last)
        *last = QDateTime::fromSecsSinceEpoch(e ? e->lastSeen : 0, Qt::UTC);
    return false;
}

void PriorMountPts::purgeStalePriorMountPts(qint64 maxAgeMs, bool verbose)
{
    const qint64 now = nowUtcSecs();
    // Entry times are compared in seconds: 86400000 ms become 86400. An age equal to the threshold
    // is not yet stale.
    const qint64 threshold = maxAgeMs / 1000;
    int examined = 0;
    const auto listed = [this](const QString &name) { return m_registry->isListedName(name); };
    const auto kept = [this](const QString &name) { return isKept(name); };
    // The loop runs over a copy of the entries, so they can be removed from the list on the way.
    for (const PriorMountPtList::Entry &e : m_prior.entries()) {
        if (examined >= kPriorPurgeExamineLimit)
            break;
        ++examined;
        const qint64 age = now - lastLiveSecs(e);
        const bool stale = age > threshold;
        if (verbose) {
            m_context->log(4, QStringLiteral("Stream:%1 last used: %2, value:%3 threshold:%4 trigger:%5 diff:%6 %7")
                       .arg(escHtml(e.text()), priorTimeText(e.lastSeen, true), localNumber(e.lastSeen), localNumber(now),
                            localNumber(threshold), localNumber(age),
                            stale ? QStringLiteral("<b>STALE</b>") : QStringLiteral(".")));
        }
        if (!stale || listed(e.name))
            continue;
        m_prior.remove(e.name);
        if (m_context->verbose() || verbose)
            m_context->log(4, QStringLiteral("Stream: %1 removed from list of prior mountPts. ").arg(escHtml(e.name)));
    }
    if (m_prior.size() > m_prior.cap()) {
        // The trim gets what the first pass left of the examination limit: after 2300 entries,
        // 7700. It spares master push-in names even when unlisted, whereas the stale pass above
        // spares only listed ones.
        const QStringList removed = m_prior.trimToCap(kept, kPriorPurgeExamineLimit - examined);
        if (m_context->verbose() || verbose) {
            for (const QString &name : removed)
                m_context->log(4, QStringLiteral("Stream: %1 removed from list of prior mountPts to reduce size. ").arg(escHtml(name)));
        }
    }
    // Also when nothing was dropped: the names live now get today's time.
    masterPushInsChanged();
}

QStringList PriorMountPts::priorNotListed(bool withoutCommands) const
{
    if (m_prior.isEmpty())
        return QStringList();
    QList<PriorMountPtList::Entry> list = m_prior.entries();
    // Names are unique in the prior list, so one match per listed record is enough. The comparison
    // with the display name is case sensitive.
    for (const MountPt *e : m_registry->entries()) {
        const QString name = e->displayName();
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).name == name) {
                list.removeAt(i);
                break;
            }
        }
    }
    QStringList out;
    for (const PriorMountPtList::Entry &e : list) {
        if (withoutCommands && e.name.startsWith(QLatin1String("VESK:")))
            continue;
        out.append(e.text());
    }
    std::stable_sort(out.begin(), out.end(), lessIgnoringCase);
    return out;
}

QString PriorMountPts::priorTimeText(qint64 secs, bool shortForm) const
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime();
    // The long form leaves out the date while the server has run less than 604800000 ms, seven
    // days, as weekday names repeat after that.
    QString format;
    if (shortForm)
        format = QStringLiteral("ddd HH:mm:ss");
    else if (m_context->host()->serverRunningMs() < 604800000LL)
        format = QStringLiteral("ddd HH:mm:ss AP");
    else
        format = QStringLiteral("MMM dd, ddd HH:mm:ss");
    return QLocale::c().toString(local, format);
}

QString PriorMountPts::entryText(const QString &priorEntry, bool *ok, QString *name, QString *count,
                                         qint64 *last) const
{
    // BASE1#3#100#250 gives name BASE1, count 3 and last 250. Three parts are enough, with last
    // then 0; with fewer, only ok is written.
    const QStringList parts = priorEntry.split(QLatin1Char('#'));
    *ok = parts.size() >= 3;
    if (!*ok)
        return QString();
    *name = parts.at(0);
    *count = parts.at(1);
    *last = parts.size() >= 4 ? parts.at(3).toLongLong() : 0;
    return *name;
}

QString PriorMountPts::priorTableRows(const QStringList *list) const
{
    if (!list || list->isEmpty())
        return QString();
    QString rows;
    int position = 0;
    for (const QString &entry : *list) {
        bool ok = false;
        QString name, count;
        qint64 last = 0;
        entryText(entry, &ok, &name, &count, &last);
        if (!ok)
            continue;
        // Two entries share one table row: an even position opens it, an odd one closes it.
        // Entries that do not parse take no position, so the pairing holds.
        const QString tmpl = (position % 2 == 0)
            ? QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></td>&nbsp;<td>")
            : QStringLiteral("<td>%1</td><td>%2</td><td>%3</td></tr>");
        rows += tmpl.arg(escHtml(name), localNumber(count.toLongLong()), priorTimeText(last, false));
        ++position;
    }
    if (!rows.endsWith(QLatin1String("</tr>")))
        rows += QStringLiteral("</tr>");
    return rows;
}

void PriorMountPts::priorEntryTexts(QStringList *list) const
{
    if (!list)
        return;
    // Rewrites each text in place; one that does not parse stays as it was. A caller that still
    // needs the # separated form has to pass a copy.
    for (QString &entry : *list) {
        bool ok = false;
        QString name, count;
        qint64 last = 0;
        entryText(entry, &ok, &name, &count, &last);
        if (!ok)
            continue;
        entry = QStringLiteral("<b>%1</b>&nbsp;&nbsp;connected&nbsp;<b>%2</b>&nbsp;times,&nbsp;&nbsp;last&nbsp;seen"
                               "&nbsp;<i>%3</i>")
                    .arg(escHtml(name), count, htmlNoBreak(priorTimeText(last, true), false));
    }
}

int PriorMountPts::priorStreamsHtml(QString *out, bool withoutCommands)
{
    if (!out)
        return 0;
    const QStringList prior = priorNotListed(withoutCommands);
    if (prior.isEmpty())
        return 0;
    QString content;
    if (m_context->host()->useTableFormats()) {
        const QString rows = priorTableRows(&prior);
        if (rows.isEmpty())
            return 0;
        content = QStringLiteral("<table id=btbl><tr><th style=width:150px>&nbsp;MountPt&nbsp;</th>    <th "
                                 "style=width:50px>&nbsp;Connection<br>Cnt&nbsp;</th>    <th style=width:150px>&nbsp;"
                                 "Last&nbsp;Seen&nbsp;</th>    <th style=width:10px>&nbsp;&nbsp;</th>    <th "
                                 "style=width:150px>&nbsp;MountPt&nbsp;</th>    <th style=width:50px>&nbsp;Connection"
                                 "<br>Cnt&nbsp;</th>    <th style=width:250px>&nbsp;Last&nbsp;Seen&nbsp;</th></tr>")
            + rows + QStringLiteral("</table>");
    } else {
        QStringList texts = prior;
        priorEntryTexts(&texts);
        const QString indent = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
        content = indent;
        int lastIndent = 0;
        bool wrapped = false;
        for (const QString &t : texts) {
            content += QStringLiteral("<nobr>") + t + QStringLiteral("</nobr>");
            // Measures the HTML source, tags and entities included, not the visible text. The
            // indent counts too: its five entities take 30 of the 240 characters on each line.
            if (content.size() - lastIndent > 240) {
                content += QStringLiteral("<br>");
                lastIndent = content.size();
                content += indent;
                wrapped = true;
            } else {
                content += QStringLiteral(",&nbsp;&nbsp;&nbsp;");
            }
        }
        if (wrapped) {
            content += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;But were active at least once since startup.");
        } else {
            content += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp; But were active at least once since startup, "
                                      "&nbsp; %1 ago.").arg(durationText(m_context->host()->casterUpTimeMs(0), false, true));
        }
    }
    // The name of a zone can depend on the date, as with daylight saving time, so the present time
    // is passed in.
    const QDateTime now = Clock::instance()->nowUtc();
    QString block = QStringLiteral("<br><nobr>These streams are no longer connected: [<b>%1</b> items,</nobr> <nobr>"
                                   "Below times in local time zone: <b>%2</b>]</nobr><br>")
                        .arg(localNumber(prior.size()),
                             escHtml(QTimeZone::systemTimeZone().displayName(now, QTimeZone::LongName)));
    block += QStringLiteral("Besides Base Station data streams, <nobr>other web requests are also shown here.</nobr><br>");
    block += QStringLiteral("A high connection count below <nobr>indicates an unreliable data stream.</nobr><br>");
    if (!withoutCommands)
        block += QStringLiteral("Various requested <font color=blue><b>VESK</b></font> commands are also shown.<br>");
    block += content;
    // The block is added only here, so the early returns with 0 leave the caller's text as it was.
    out->append(block);
    return prior.size();
}

