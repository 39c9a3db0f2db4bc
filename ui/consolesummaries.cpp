/*
 * Turns stream and client events into short coloured lines for two panels. The note methods drop
 * events that should not be listed and build the markup. The two line writers then either append a
 * line or rewrite the panel's last one with a repeat count. Each writer remembers the name, event
 * and first time of its last line, and a repeat is found by comparing with these. That memory must
 * match the last line in the panel, because replaceLastLine removes whatever stands there.
 * setPanels has to come before the events, as a writer without a panel drops the line.
 */
#include "ui/consolesummaries.h"

#include "model/mountpt.h"
#include "foundation/clock.h"
#include "foundation/timetexts.h"
#include "ui/docviewerpages.h"

#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>

namespace {

const QString kUp = QStringLiteral("<font color=green><b>UP%1</b></font>");
const QString kDown = QStringLiteral("<font color=red><b>DW%1</b></font>");
const QString kBad = QStringLiteral("<font color=red><b>BD%1</b></font>");
const QString kSandbox = QStringLiteral(" (<font color=blue><b>SandBx</b></font>)");

// The result goes into the marker as markup, so the arrows are HTML entities. Other types give an
// empty string and the marker stays a bare UP, DW or BD.
QString arrow(const MountPt *mp)
{
    if (mp->type() == MountPtType::PushOut)
        return QStringLiteral("-&gt;");
    if (mp->type() == MountPtType::RawTcp)
        return QStringLiteral("&lt;=");
    return QString();
}

// The value after `key` up to the first "&"; empty when nothing follows.
QString queryValue(const QString &text, const QString &key)
{
    // With the text "?NAME=ABC&x=1" and the key "?NAME=", the key is found at 0, the rest is
    // "ABC&x=1" and the cut at "&" leaves "ABC".
    const int at = text.indexOf(key);
    if (at < 0 || at + key.size() >= text.size())
        return QString();
    return text.mid(at + key.size()).section(QLatin1Char('&'), 0, 0);
}

// The document viewer's own report requests carry this run's viewer token;
// they are the program talking to itself, not a client's visit.
bool isViewerRequest(const QString &name)
{
    // Both parts are needed: a request with the prefix but without the current token still counts
    // as a client's visit.
    return name.startsWith(QLatin1String("VESK::"))
        && name.contains(QLatin1String("ADIN=") + DocViewer::viewerToken());
}

} // namespace

void ConsoleSummaries::setPanels(QPlainTextEdit *clientPanel, QPlainTextEdit *streamPanel)
{
    m_clientPanel = clientPanel;
    m_streamPanel = streamPanel;
}

QString ConsoleSummaries::nowText()
{
    // The C locale keeps the weekday names English whatever the system's language.
    return QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("ddd HH:mm:ss"));
}

void ConsoleSummaries::noteStreamUp(const MountPt *mp, qint64 msDown)
{
    if (!mp || !m_show || mp->isClient())
        return;
    // Down times up to 30 seconds are not worth a remark: 30000 gives no text, 45000 passes 45
    // seconds on.
    const QString extra = msDown > 30000
        ? QStringLiteral("(off line ~%1)").arg(shortDurationText(int(msDown / 1000)))
        : QString();
    addStreamSummaryLine(mp->displayName(), kUp.arg(arrow(mp)), nowText(), extra, msDown);
}

void ConsoleSummaries::noteStreamDown(const MountPt *mp, qint64 msUp, bool wasUp)
{
    if (!mp || !m_show)
        return;
    // Left empty for 5 seconds or less, and addStreamSummaryLine relies on that to recognise a
    // stream that dropped right after coming up.
    QString extra;
    if (msUp > 5000)
        extra = (wasUp ? QStringLiteral("(online ~%1)") : QStringLiteral("(time ~%1)"))
                    .arg(shortDurationText(int(msUp / 1000)));
    addStreamSummaryLine(mp->displayName(), (wasUp ? kDown : kBad).arg(arrow(mp)), nowText(), extra, msUp);
}

void ConsoleSummaries::addStreamSummaryLine(const QString &name, const QString &marker, const QString &time,
                                            const QString &extra, qint64 ms)
{
    if (!m_streamPanel)
        return;
    // The four values are filled in by one arg call, so a "%1" inside a stream name is not taken
    // for a placeholder.
    const QString line = QStringLiteral("%1&nbsp;&nbsp;%2&nbsp;&nbsp;&nbsp; at %3 %4");
    // The counter starts at 1 for the first line, so the first repeat is shown as number 2,
    // together with the time of the first line.
    if (name == m_lastName && marker == m_lastMarker) {
        ++m_streamRepeats;
        const QString repeated = time
            + QStringLiteral(" (<b>%1</b> repeat since %2)").arg(ordinalText(m_streamRepeats), m_streamFirstTime);
        replaceLastLine(m_streamPanel, line.arg(marker, name.toHtmlEscaped(), repeated, extra));
        return;
    }
    // The last line must be this stream's UP. The markers are compared by their beginning because
    // an arrow may follow the two letters. With ms at 2300 the note reads "~2.3 Sec.".
    const bool quickDown = name == m_lastName && extra.isEmpty() && ms > 0
        && m_lastMarker.startsWith(QLatin1String("<font color=green><b>UP"))
        && (marker.startsWith(QLatin1String("<font color=red><b>DW"))
            || marker.startsWith(QLatin1String("<font color=red><b>BD")));
    if (quickDown) {
        // Down again within seconds: noted under the UP line, not as a line.
        m_streamRepeats = 1;
        // The panel now ends with the note, not the UP line. An empty marker makes the next event
        // start a new line; otherwise another UP would overwrite the note as a repeat.
        m_lastMarker.clear();
        m_streamPanel->appendHtml(QStringLiteral(" - then <font color=red><b>DW</b></font> in ~%1 Sec.")
                                      .arg(double(ms) / 1000.0, 0, 'f', 1));
        return;
    }
    m_lastName = name;
    m_lastMarker = marker;
    m_streamFirstTime = time;
    m_streamExtra = extra;
    m_streamRepeats = 1;
    m_streamPanel->appendHtml(line.arg(marker, name.toHtmlEscaped(), time, extra));
}

void ConsoleSummaries::noteClientUp(const MountPt *client, bool labelCommands, bool sandboxed)
{
    if (!client)
        return;
    QString name = client->name();
    if (name == QLatin1String("AutoBanned"))
        return;
    // The alias replaces the name before the tests below, so they and the label work on the alias.
    if (name == QLatin1String("DUMMY_SANDBOX"))
        name = client->alias();
    if (!m_show || !client->isClient())
        return;
    if (m_hideCommands && isViewerRequest(name))
        return;
    // From here on the name is markup. commandLabel escapes its own result, so escaping it again
    // would show entities as text.
    name = labelCommands ? commandLabel(name, client) : name.toHtmlEscaped();
    // Only a name that is exactly "CMD" matches; the labelled form "CMD [address]" is still
    // listed.
    if (m_hideCommands && name == QLatin1String("CMD"))
        return;
    QString event = QStringLiteral("On&nbsp; <font color=green><b>%1</b></font>").arg(name);
    if (sandboxed)
        event += kSandbox;
    addClientSummaryLine(client->userOrLabel(), event, nowText(), QString());
}

void ConsoleSummaries::noteClientDown(const MountPt *client, qint64 msUp, bool bad, bool labelCommands,
                                      bool sandboxed)
{
    if (!client)
        return;
    QString name = client->name();
    if (name == QLatin1String("AutoBanned"))
        return;
    if (name == QLatin1String("DUMMY_SANDBOX"))
        name = client->alias();
    if (!m_show || !client->isClient())
        return;
    if (m_hideCommands && isViewerRequest(name))
        return;
    name = labelCommands ? commandLabel(name, client) : name.toHtmlEscaped();
    QString extra;
    if (name == QLatin1String("??"))
        extra = QStringLiteral("(up %1 sec)").arg(double(msUp) / 1000.0, 0, 'f', 3);
    else if (msUp > 10000)
        extra = QStringLiteral("(up %1)").arg(shortDurationText(int(msUp / 1000)));
    QString event = QStringLiteral("%1 <font color=red><b>%2</b></font>")
                        .arg(bad ? QStringLiteral("Bad") : QStringLiteral("Off"), name);
    if (sandboxed)
        event += kSandbox;
    addClientSummaryLine(client->userOrLabel(), event, nowText(), extra);
}

void ConsoleSummaries::addClientSummaryLine(const QString &label, const QString &event, const QString &time,
                                            const QString &extra)
{
    if (!m_clientPanel)
        return;
    // Numbered anonymous clients (C12, C13, ...) count as one.
    QString key = label;
    bool isNumber = false;
    // "C12" gives 12 and so the common key. "Carl" fails the conversion and "C0" gives zero, so
    // both keep their own label as key.
    if (label.startsWith(QLatin1Char('C')) && label.midRef(1).toInt(&isNumber) != 0 && isNumber)
        key = QStringLiteral("C#####");
    const QString line = QStringLiteral("<b>%1</b> %2&nbsp;&nbsp;&nbsp; at %3 %4");
    if (key == m_lastKey && event == m_lastEvent) {
        ++m_clientRepeats;
        const QString repeated = time
            + QStringLiteral(" (<b>%1</b> repeat since %2)").arg(ordinalText(m_clientRepeats), m_clientFirstTime);
        // The line shows the newest label: after C12, the same event from C13 rewrites the line
        // with C13.
        replaceLastLine(m_clientPanel, line.arg(label.toHtmlEscaped(), event, repeated, extra));
        return;
    }
    m_lastKey = key;
    m_lastEvent = event;
    m_clientFirstTime = time;
    m_clientExtra = extra;
    m_clientRepeats = 1;
    m_clientPanel->appendHtml(line.arg(label.toHtmlEscaped(), event, time, extra));
}

// The special requests are tested before the general "VESK::", which would match them too. Text
// taken from the request is escaped before it is returned.
QString ConsoleSummaries::commandLabel(const QString &name, const MountPt *client)
{
    const QString ip = client ? client->ipAddress().toHtmlEscaped() : QString();
    if (name.contains(QLatin1String("VESK::STATUS")))
        return QStringLiteral("STATUS [frm %1]").arg(ip);
    if (name.contains(QLatin1String("VESK::MOUNTPT"))) {
        QString result;
        const QString base = queryValue(name, QStringLiteral("?baseName="));
        if (!base.isEmpty())
            result = QStringLiteral("MountPtRpt&nbsp;[%1]").arg(base.toHtmlEscaped());
        // A "?NAME=" value replaces one found under "?baseName=". The keys include the question
        // mark, so a parameter after an "&" is not found.
        const QString named = queryValue(name, QStringLiteral("?NAME="));
        if (!named.isEmpty())
            result = QStringLiteral("MountPtRpt&nbsp;[%1]").arg(named.toHtmlEscaped());
        return result.isEmpty() ? QStringLiteral("MountPtRpt") : result;
    }
    if (name.contains(QLatin1String("VESK::USERREPORT")))
        return QStringLiteral("UserRpt [%1]").arg(ip);
    if (name.contains(QLatin1String("VESK::IPREPORT")))
        return QStringLiteral("IP_Rpt [%1]").arg(ip);
    if (name.contains(QLatin1String("VESK::UPTIME")))
        return QStringLiteral("UpTime [%1]").arg(ip);
    if (name.contains(QLatin1String("VESK::")))
        return QStringLiteral("CMD [%1]").arg(ip);
    // Cut first and escaped afterwards, so no entity is split. A name of 50 characters becomes 12
    // + 3 + 12 = 27.
    if (name.size() > 40)
        return (name.left(12) + QStringLiteral("...") + name.right(12)).toHtmlEscaped();
    if (name.isEmpty())
        return client ? QStringLiteral("?? ") + ip : QStringLiteral("??");
    return name.toHtmlEscaped();
}

void ConsoleSummaries::replaceLastLine(QPlainTextEdit *panel, const QString &html)
{
    QTextCursor cursor(panel->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    if (cursor.block().blockNumber() == 0) {
        // The only line: rewritten in place, no empty line left above it.
        cursor.removeSelectedText();
        cursor.insertHtml(html);
        return;
    }
    // The selection is extended over the break before the last line, because appendHtml starts a
    // new line itself and an empty one would be left between.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    panel->appendHtml(html);
}

void ConsoleSummaries::scrollToEnd()
{
    for (QPlainTextEdit *panel : {m_clientPanel.data(), m_streamPanel.data()}) {
        if (panel)
            panel->moveCursor(QTextCursor::End);
    }
}

qint64 ConsoleSummaries::characterCount() const
{
    // A document counts its final paragraph mark as well, so an empty panel adds 1.
    qint64 n = 0;
    for (const QPlainTextEdit *panel : {m_clientPanel.data(), m_streamPanel.data()}) {
        if (panel)
            n += panel->document()->characterCount();
    }
    return n;
}
