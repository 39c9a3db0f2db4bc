// The slot summary: every stream slot of the caster by kind (pushed-in, raw
// TCP, relay, serial, nearest, push-out) with its state, for the operator's
// STREAMS page and the console.
#include "web/reports.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/nearest.h"
#include "caster/serial/serialbasestation.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "web/reportshtml.h"

#include <QTcpServer>

namespace {

// Ready-made HTML: the rows insert both marks as they stand, without escaping.
const QString kUp = QStringLiteral("<font color=green><b>Up</b></font>");
const QString kDown = QStringLiteral("<font color=red><b>Dw</b></font>");

// One row's cells, held as HTML. A cell that a kind of slot doesn't fill stays empty, as the
// comment does for a pushed-in stream that is up.
struct SlotRow
{
    QString state, source, name, comment;
};

// The wording of one kind's part of the page. In the headings %1 takes the separator and %2 the
// number of slots. The texts are read as Latin-1, so other characters have to be written as HTML
// entities.
struct Section
{
    StreamSlotRegistry::Kind kind;
    // The heading for exactly one slot. It may be null, as for the nearest kind, and the plural
    // heading then serves for one slot too.
    const char *one;
    const char *many;
    // Added below the heading when no slot of the kind qualified for a row, so it can also appear
    // when slots exist but were passed over, such as serial slots with closed ports.
    const char *none;
    const char *fourth; // the fourth column's heading
};

// The page walks this table from top to bottom, so its order is the order of the sections.
// Push-out slots are absent because their rows need a destination and are written by a loop of
// their own. A kind added here also needs a case in the switch of slotSummaryPage, else the
// default branch passes over its slots.
const Section kSections[] = {
    {StreamSlotRegistry::PushIn,
     "%1<br>The <b>%2</b> Mount Point from a <font color=green><b>Pushed-<u>I</u>n</font> tcp/ip</b> slot is:",
     "%1<br>The <b>%2</b> Mount Points from each <font color=green><b>Pushed-<u>I</u>n</font> tcp/ip</b> slot are:",
     "<br>&nbsp;&nbsp;  No <b>Pushed-<u>I</u>n</b> caster streams are connected at this time.", "MountPt"},
    {StreamSlotRegistry::RawTcp,
     "%1<br>The <b>%2</b> Mount Point from a <font color=green><b><u>R</u>AW</font> tcp/ip</b> slot is:",
     "%1<br>The <b>%2</b> Mount Points from each <font color=green><b><u>R</u>AW</font> tcp/ip</b> slot are:",
     "<br>&nbsp;&nbsp;  No <b><u>R</u>AW</font> tcp/ip</b> caster streams are connected at this time.", "MountPt"},
    {StreamSlotRegistry::Relay,
     "%1<br>The <b>%2</b> Mount Point from a <font color=green><b><u>R</u>emote</font> tcp/ip</b> slot is:",
     "%1<br>The <b>%2</b> Mount Points from each <font color=green><b><u>R</u>emote</font> tcp/ip</b> slot are:",
     "<br>&nbsp;&nbsp;  No <b><u>R</u>elay</b> caster streams are connected at this time.", "MountPt"},
    {StreamSlotRegistry::Serial,
     "%1<br>The <b>%2</b> Mount Point from a <font color=green><b><u>S</u>erial UART</b></font> slot is:",
     "%1<br>The <b>%2</b> Mount Points from each <font color=green><b><u>S</u>erial UART</b></font> slot are:",
     "<br>&nbsp;&nbsp;  No <b><u>S</u>erial</b> UART caster streams are connected at this time.", "MountPt"},
    {StreamSlotRegistry::Near, nullptr,
     "%1<br>The <b>%2</b> Mount Points representing <font color=green><b><u>N</u>earest MountPt</b></font> slots are:",
     "<br>&nbsp;&nbsp;  No <font color=green><b><u>N</u>earest MountPt</b></font> streams are connected at this time.",
     "Content"},
};

// Opens the table and leaves it open: the caller adds the rows and, after the last one, the
// closing tag.
QString tableHead(const char *fourth)
{
    return QStringLiteral("<table id=btbl><tr><th>Slot</th><th>State</th><th>Source</th><th>%1</th><th>Comment</th></tr>")
        .arg(QLatin1String(fourth));
}

ProcessStream *processOf(const StreamSlot *slot)
{
    // Null comes back for a missing slot as well as for a slot whose stream is absent or of
    // another class, so callers need only one test.
    return slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
}

// The record a slot's rows describe: its stream's, else its own.
MountPt *recordOf(StreamSlot *slot)
{
    // The slot must not be null: processOf would accept that, but the fallback reads the slot
    // itself. The result can still be null when neither the stream nor the slot has a record, and
    // the page loops then skip the slot.
    ProcessStream *ps = processOf(slot);
    return ps && ps->getMountPt() ? ps->getMountPt() : slot->slotMountPt();
}

// A pushed-in or serial stream is up while its data flows; a stale one is
// shown down with the time since its last data.
void setFlowState(const StreamSlot *slot, SlotRow *row)
{
    // A slot without a stream is treated like a stale one, with an offline time of 0. A negative
    // time is raised to 0 too, so the duration text never starts from a value below zero.
    const ProcessStream *ps = processOf(slot);
    if (ps && !ps->isStale()) {
        row->state = kUp;
        return;
    }
    row->state = kDown;
    const qint64 ms = ps ? ps->health().getMsSinceLastData() : 0;
    row->comment = QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=red><b>Offline %1</b></font>")
                       .arg(durationText(qMax<qint64>(0, ms), false, false));
}

QString offlineFor(const StreamSlot *slot)
{
    // For relay and push-out slots, whose state depends on the connection. It has the same wording
    // and the same lower limit of 0 as setFlowState, but leaves the choice of up or down to the
    // caller.
    const ProcessStream *ps = processOf(slot);
    const qint64 ms = ps ? ps->health().getMsSinceLastData() : 0;
    return QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=red><b>Offline %1</b></font>")
        .arg(durationText(qMax<qint64>(0, ms), false, false));
}

} // namespace

// Collects the whole page in one text and delivers it at the end. With omitHidden, hidden streams
// of the five listed kinds are counted but get no row; framed adds the heading and the separators.
// Without a server the result is empty, while a missing registry still gives a page, with counts
// of 0.
QString Reports::slotSummaryPage(int listener, QString *out, bool omitHidden, bool framed) const
{
    Q_UNUSED(listener) // only the links of a page frame would differ
    if (!m_server)
        return QString();
    const bool tables = m_server->settings().useHtmlTableReports();
    // Empty for the unframed form, so the same text patterns serve both forms.
    const QString sep = framed ? QStringLiteral("<br>&nbsp;&nbsp;") : QString();
    StreamSlotRegistry *registry = m_server->slotKeeper().slotRegistry();
    const StatusReports &texts = m_server->reports();

    QString text;
    if (framed)
        text += ReportsHtml::heading2(QStringLiteral("Slot Summary"));
    text += QStringLiteral("All <b>%1</b> current mount points, listed by the connection type:%2")
                .arg(registry ? registry->slotsInUse() : 0)
                .arg(sep);

    // Source and mount point columns from the record's source text.
    const auto split = [&](const MountPt *mp, SlotRow *row) {
        // Only the first " / " divides the columns, as the later parts are joined again: "A / B /
        // C" gives the source "A" and the name "B / C". A text without the divider goes into the
        // source and leaves the name empty.
        const QStringList parts = texts.mountPtSourceText(mp, true, !omitHidden, true, false).split(QStringLiteral(" / "));
        row->source = parts.value(0);
        row->name = parts.mid(1).join(QStringLiteral(" / "));
    };

    // Totals over the five kinds: qualified includes the hidden streams, and hidden counts just
    // those that omitHidden kept off the page.
    int qualified = 0, hidden = 0;
    for (const Section &section : kSections) {
        // A missing registry acts like an empty one, so each section still gets its text.
        const QVector<StreamSlot *> kindSlots = registry ? registry->list(section.kind) : QVector<StreamSlot *>();
        if (section.kind == StreamSlotRegistry::Near && kindSlots.isEmpty())
            text += QStringLiteral("%1<br>No <b><u>N</u>earest</b> caster streams are active at this time.").arg(sep);
        else
            text += QString::fromLatin1(kindSlots.size() == 1 && section.one ? section.one : section.many)
                        .arg(sep)
                        .arg(kindSlots.size());
        int sectionQualified = 0, written = 0;
        for (StreamSlot *slot : kindSlots) {
            // A slot without a record has nothing to name the row by. It is left out of the row
            // counts below, though the heading has already counted it.
            MountPt *mp = slot ? recordOf(slot) : nullptr;
            if (!mp)
                continue;
            SlotRow row;
            QString line; // the line form of the nearest rows
            switch (section.kind) {
            case StreamSlotRegistry::PushIn:
                setFlowState(slot, &row);
                split(mp, &row);
                break;
            case StreamSlotRegistry::RawTcp: {
                auto *server = dynamic_cast<QTcpServer *>(slot->slotObject());
                // State and comment answer different questions here: the state tells whether the
                // port listens, the comment whether a stream is attached. A listening slot without
                // a stream is therefore up and "Awaiting Connection".
                const bool listening = server && server->isListening();
                row.state = listening ? kUp : kDown;
                row.comment = processOf(slot) ? QStringLiteral("is <font color=green><b>Connected</b></font>")
                    : !listening            ? QStringLiteral("is <font color=orange><b>Offline</b></font>")
                                            : QStringLiteral("is <font color=orange><b>Awaiting Connection</b></font>");
                split(mp, &row);
                break;
            }
            case StreamSlotRegistry::Relay:
                // A relay without a remote address has no connection to show.
                if (slot->slotMountPt() && slot->slotMountPt()->ipAddress().isEmpty())
                    continue;
                // The relay's connection state decides, not the age of its data. Idle gets a mark
                // of its own because an unused connection is no failure; any other state counts as
                // down.
                if (slot->connectionState() == StreamSlot::ConnectedWithData) {
                    row.state = kUp;
                } else if (slot->connectionState() == StreamSlot::Idle) {
                    row.state = QStringLiteral("<font color=green><b>---</b></font>");
                    row.comment = QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=green><b>Idle, Connection not used.</b></font>");
                } else {
                    row.state = kDown;
                    row.comment = offlineFor(slot);
                }
                split(mp, &row);
                break;
            case StreamSlotRegistry::Serial: {
                auto *serial = dynamic_cast<serialBaseStation *>(slot->slotObject());
                // The continue leaves the switch and goes on to the next slot, so a closed port
                // counts neither as qualified nor as hidden.
                if (!serial || !serial->isPortOpen())
                    continue;
                setFlowState(slot, &row);
                split(mp, &row);
                break;
            }
            case StreamSlotRegistry::Near: {
                auto *nearest = dynamic_cast<Nearest *>(slot->slotObject());
                if (!nearest)
                    continue;
                // Nearest rows don't use split: their name column holds the pool type, to match
                // the heading "Content" in kSections. The row's state and comment serve the table
                // form, while the line form prints the text from slotSummaryLine instead.
                row.state = nearest->statusMark(&row.comment);
                row.source = mp->displayName().toHtmlEscaped();
                row.name = Nearest::strFormatName(nearest->getPoolType()).toHtmlEscaped();
                line = nearest->slotSummaryLine();
                break;
            }
            default:
                continue;
            }
            // Counted before the test for hidden streams, so that the end of the section can tell
            // "none connected" from "all hidden". With three slots, all hidden and omitHidden set,
            // sectionQualified is 3 and written is 0.
            ++sectionQualified;
            if (omitHidden && mp->isHidden()) {
                ++hidden;
                continue;
            }
            const QString label = mp->slotLabel().toHtmlEscaped();
            if (tables) {
                // The table is opened by its first visible row, so a section without rows gets no
                // empty table. The closing tag below depends on the same counter.
                if (written == 0)
                    text += tableHead(section.fourth);
                // The texts go into one arg call, which fills all places at once. With chained
                // calls, a "%1" inside a name or comment would be taken for a place still to be
                // filled.
                if (section.kind == StreamSlotRegistry::PushIn)
                    text += QStringLiteral("<tr><td>#%1</td><td>%2</td><td><b>%3</b></td><td><b>%4</b></td><td>%5 </td></tr>")
                                .arg(label, row.state, row.source, row.name, row.comment);
                else if (section.kind == StreamSlotRegistry::Near)
                    text += QStringLiteral("<tr><td>#%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                                .arg(label, row.state, row.source, row.name, row.comment);
                else
                    text += QStringLiteral("<tr><td>#%1</td><td>%2</td><td><b>%3</b></td><td>%4</td><td>%5</td></tr>")
                                .arg(label, row.state, row.source, row.name, row.comment);
            } else if (section.kind == StreamSlotRegistry::Near) {
                text += QStringLiteral("<br>") + line;
            } else if (section.kind == StreamSlotRegistry::PushIn) {
                // Source and name are joined again with the divider that split took out, as this
                // form has no columns. The comment follows the name without a blank here because
                // setFlowState starts its text with spaces of its own.
                text += QStringLiteral("<br>&nbsp;&nbsp;  Slot #%1: &nbsp; %2 &nbsp;&nbsp; <b>%3</b>%4")
                            .arg(label, row.state, row.source + QStringLiteral(" / ") + row.name, row.comment);
            } else {
                text += QStringLiteral("<br>&nbsp;&nbsp;  Slot #%1: &nbsp; %2 &nbsp;&nbsp; <b>%3</b> %4")
                            .arg(label, row.state, row.source + QStringLiteral(" / ") + row.name, row.comment);
            }
            ++written;
        }
        if (tables && written > 0)
            text += QStringLiteral("</table>");
        if (sectionQualified == 0)
            text += QLatin1String(section.none);
        else if (written == 0)
            text += QStringLiteral("<br>&nbsp;&nbsp;  All these streams are hidden.");
        qualified += sectionQualified;
    }
    // Hidden streams are part of this total. It appears from 11 streams on; with 10 the line is
    // left out.
    if (qualified > 10)
        text += QStringLiteral("%1<br>There are <b>%2 streams</b> connected at this time.").arg(sep).arg(qualified);

    if (CasterTableManagement *table = m_server->casterTable()) {
        QString prior;
        // The former streams are added only when the call reports more than 0 of them, so no
        // separator is left standing alone.
        if (table->priorMountPts().priorStreamsHtml(&prior, false) > 0)
            text += QStringLiteral("%1<br><br>%2").arg(sep, prior);
    }

    // Push-outs are listed apart from the sections above and don't add to qualified or hidden.
    const QVector<StreamSlot *> pushOuts = registry ? registry->list(StreamSlotRegistry::PushOut) : QVector<StreamSlot *>();
    if (pushOuts.isEmpty())
        text += QStringLiteral("%1<br>No stream is being forwarded to another remote caster (<font color=green><b>Push-"
                               "<u>O</u>ut</b></font>) at this time. ")
                    .arg(sep);
    else if (pushOuts.size() == 1)
        text += QStringLiteral("%1<br>There is <b>%2</b> stream being forwarded (<font color=green><b>Push-<u>O</u>ut"
                               "</b></font>) to a remote caster as follows:")
                    .arg(sep)
                    .arg(1);
    else
        text += QStringLiteral("<br>The <b>%1</b> streams being forwarded (<font color=green><b>Push-<u>O</u>ut</b>"
                               "</font>) to remote Casters are:")
                    .arg(pushOuts.size());
    // A fresh counter for this table; the one in the section loop ended with its section.
    int written = 0;
    for (StreamSlot *slot : pushOuts) {
        MountPt *mp = slot ? recordOf(slot) : nullptr;
        if (!mp)
            continue;
        SlotRow row;
        const ProcessStream *ps = processOf(slot);
        // Up needs two things: a connection that carries data and a source stream that isn't
        // stale. If the slot has no stream, the connection state alone decides.
        if (slot->connectionState() == StreamSlot::ConnectedWithData && !(ps && ps->isStale())) {
            row.state = kUp;
        } else {
            row.state = kDown;
            row.comment = offlineFor(slot);
        }
        split(mp, &row);
        // The push-out is named by its own slot, and its destination by the
        // remote caster with the mount point it pushes to there: the record
        // of its source stream carries neither.
        const MountPt *target = slot->targetMountPt();
        // Without a target the destination stays empty and the label falls back to that of the
        // slot's record, so the row is still written.
        const QString destination = target ? target->hostPortNameText().toHtmlEscaped() : QString();
        const QString label = (target ? target->slotLabel() : mp->slotLabel()).toHtmlEscaped();
        if (tables) {
            if (written == 0)
                text += tableHead("Destination");
            text += QStringLiteral("<tr><td>#%1</td><td>%2</td><td><b>%3</b></td><td>%4</td><td>%5</td></tr>")
                        .arg(label, row.state, row.source + QStringLiteral(" / ") + row.name, destination, row.comment);
        } else {
            text += QStringLiteral("<br>&nbsp;&nbsp;  Slot #%1: &nbsp; %2 &nbsp;&nbsp; Sending <b>%3</b> to <b>%4</b> %5")
                        .arg(label, row.state, row.source + QStringLiteral(" / ") + row.name, destination, row.comment);
        }
        ++written;
    }
    if (tables && written > 0)
        text += QStringLiteral("</table>");

    // The hidden streams are reported only as a number, so a reader of the page learns that rows
    // are missing but not which.
    if (hidden == 1)
        text += QStringLiteral("%1<br>There is at least <b>1</b> hidden stream not listed.").arg(sep);
    else if (hidden > 1)
        text += QStringLiteral("%1<br>There are <b>%2</b> hidden streams which are not listed.").arg(sep).arg(hidden);
    if (framed)
        text += sep;

    // The text goes to one place only: appended to the caller's string if there is one, else to
    // the console. It is returned in both cases, so a caller that passes out must not add the
    // result again.
    if (out)
        out->append(text);
    else if (m_server->console())
        m_server->console()->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), text, false, 2, 7);
    return text;
}
