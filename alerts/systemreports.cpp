/*
 * Grades the caster and its host in numbered checks and turns the results into an HTML report that
 * can be mailed to the operator. A five-minute timer leads to tick(), which asks isRunDue() and
 * then calls runReports(); a button run enters runReports() or runCheck() directly. runCheck()
 * leaves a text in m_status and a flag in m_triggered, both indexed by the check's kind, and
 * runReports() reads them back, so the checks have to run before the report text is built. The
 * number of raised flags decides the subject's grade and whether a routine scheduled report is
 * mailed at all.
 */
#include "alerts/systemreports.h"

#include "alerts/alertengine.h"
#include "alerts/reportsources.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"

#include <QLocale>
#include <QPointer>

namespace {
// How one host check reads and words its value. hostCheck() takes everything that differs between
// kinds 1 to 7 from here, except the threshold, which it picks from the settings.
struct HostKind
{
    // Index handed to RunCountSource::runCountValue().
    int counter;
    bool atMost; // a warning when the value is at or below the threshold
    const char *valueText;
    const char *warning;
    const char *thresholdText;
    // The counter holds tenths and is shown with one decimal; such a check also waits for a second
    // sample.
    bool real;
};

// Indexed directly by kind, so the rows must stay in the order of kinds 1 to 7; row 0 only fills
// the unused place. In the texts %L1 groups digits by the default locale, and the percent sign
// after %1 is printed as it stands.
const HostKind kHost[8] = {
    {0, false, "", "", "", false},
    {85, false, "%1% In use. ", "Is over limit", " (%1%)", false},
    {89, true, "%L1 MB remains. ", "Low Disk Space", " (%L1 MB)", false},
    {88, true, "%L1 MB remains. ", "Low Disk Space.", " (%L1 MB)", false},
    {91, false, "%L1 files. ", "Too many files.", " (%L1)", false},
    {22, false, "%L1 MB. ", "Large Memory Use.", " (%L1 MB)", false},
    {81, false, "%1% Used. ", "High CPU Use.", " (%1%)", true},
    {82, false, "%1% Used. ", "High CPU Use.", " (%1%)", true},
};

// Indexed by kind, like m_status, m_triggered and the settings' chk. Kinds 1 to 7 belong to the
// host group, 8 to 10 to the clients and 11 to 13 to the base stations; moving an entry would put
// a wrong name on a result.
const char *const kKindNames[15] = {"",
                                    "Host Machine Low on Memory",
                                    "Data Store Disk Space",
                                    "Application Disk Space",
                                    "Data Disk Space File Count",
                                    "VESK Application, Private Memory use",
                                    "VESK Application, CPU use",
                                    "Host Machine, CPU use",
                                    "Client Connection issues",
                                    "Client IP Blocked Events",
                                    "NEAR Connection issues",
                                    "Base Stations Off-Line (Base Missing)",
                                    "Push-In connection issues",
                                    "Base IP Blocked Events",
                                    "Detected Attacks"};

// Builds the table for kinds 9 and 13 from lines of comma-separated fields.
QString banTable(const QStringList &lines)
{
    QString t = QStringLiteral("<table id=btbl><tr><th style=min-width:150px>Banned IP</th><th "
                               "style=min-width:150px>Related MountPt</th><th style=min-width:150px>Ban will Lapse at "
                               "Time</th></tr> ");
    // Escaping comes before the commas become cell borders; the other way round the inserted tags
    // would be escaped too. A line "a,b,c" becomes one row of three cells.
    for (const QString &line : lines)
        t += QStringLiteral("<tr><td>") + line.toHtmlEscaped().replace(QLatin1Char(','), QStringLiteral("</td><td>"))
            + QStringLiteral("</td></tr>");
    return t + QStringLiteral("</table> <br><br>");
}
} // namespace

// The start time is taken here, not in start(): both the one-hour wait in tick() and the up time
// in the report count from it. The timer stays idle until start().
SystemReports::SystemReports(AlertEngine &engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    m_startMs = engine.clock()->monotonicMs();
    m_timer.setInterval(5 * 60 * 1000);
    connect(&m_timer, &QTimer::timeout, this, &SystemReports::tick);
}

void SystemReports::start()
{
    m_timer.start();
}

// Gives an empty string outside 1 to kKinds. kKinds may be at most 14, the last index of
// kKindNames.
QString SystemReports::kindName(int kind) const
{
    return kind >= 1 && kind <= kKinds ? QString::fromLatin1(kKindNames[kind]) : QString();
}

// The kind is used as an index without a range test, so callers must pass a valid one;
// runReports() passes 1 to 13.
bool SystemReports::enabled(int kind) const
{
    // An unchecked kind neither appears in the report nor grades it.
    return m_engine.settings().chk[kind];
}

// Without a console the entry is dropped, so checks and reports also run where none is attached.
void SystemReports::log(int level, const QString &html)
{
    if (m_engine.console())
        m_engine.console()->addEntry(QStringLiteral("eRpts"), QStringLiteral("eRpts"), html, false, level, 0);
}

// Reads what the check has just stored, so it must come after m_triggered and m_status are set for
// this kind.
void SystemReports::logCheckResult(int kind)
{
    if (m_triggered[kind])
        log(2, QStringLiteral("<font color=red><b>WARNING: %1</b></font><br>&nbsp;&nbsp;%2").arg(kindName(kind), m_status[kind]));
    else
        log(2, QStringLiteral("The test: <i><b>%1</b></i>&nbsp; is within <font color=green><b>Normal Range</b></font>"
                              "<br>&nbsp;&nbsp;%2")
                   .arg(kindName(kind), m_status[kind]));
}

// Compares one sampled counter with its threshold and words the result. Only kinds 1 to 7 may come
// here, as kHost has no further rows.
void SystemReports::hostCheck(int kind, bool byButton)
{
    const HostKind &h = kHost[kind];
    const int samples = m_runCounts ? m_runCounts->runCountSamples() : 0;
    QString status;
    // A missing source counts as zero samples and ends up here too, which is what protects the use
    // of m_runCounts below. The flag is left as it was, since there is no value to judge yet.
    if (samples < (h.real ? 2 : 1)) {
        status = QStringLiteral("Still Starting...");
    } else {
        const AutoReportSettings &s = m_engine.settings();
        double value = m_runCounts->runCountValue(h.counter);
        double threshold = 0;
        switch (kind) {
        // Despite the setting's name this is compared as a percentage in use: row 1 of kHost has
        // atMost false, so the check triggers at or above it.
        case 1: threshold = s.freeMemTrigger; break;
        case 2: threshold = s.freeDDiskTrigger; break;
        case 3: threshold = s.freeADiskTrigger; break;
        case 4: threshold = s.logFileCntTrigger; break;
        case 5: threshold = s.veskMemSize; break;
        case 6: threshold = s.veskCpuUse; break;
        default: threshold = s.hostCpuUse; break;
        }
        // Has to come before the comparison, because the threshold is in whole units: a counter of
        // 853 stands for 85.3.
        if (h.real)
            value /= 10.0;
        // Formats value and threshold alike. The cast cuts off the fraction for the text only, so
        // 84.9 is shown as 84 while the comparison still uses 84.9.
        auto fmt = [&](const char *text, double v) {
            return h.real ? QString::fromLatin1(text).arg(v, 0, 'f', 1) : QString::fromLatin1(text).arg(qint64(v));
        };
        status = fmt(h.valueText, value);
        // Reaching the threshold exactly already triggers, in both directions. For kind 2 with 900
        // MB left and a threshold of 1000, 900 <= 1000 raises the flag and the text gets the
        // warning followed by the threshold in brackets.
        m_triggered[kind] = h.atMost ? value <= threshold : value >= threshold;
        if (m_triggered[kind])
            status += QStringLiteral("<font color=red><b>Warning!</b></font> ") + QLatin1String(h.warning)
                + fmt(h.thresholdText, threshold);
    }
    m_status[kind] = status;
    if (byButton)
        logCheckResult(kind);
}

// Runs one check and stores its result; byButton also logs it to the console. It doesn't look at
// enabled() or the group switches, which is left to the caller.
void SystemReports::runCheck(int kind, bool byButton)
{
    const AutoReportSettings &s = m_engine.settings();
    if (kind >= 1 && kind <= 7) {
        hostCheck(kind, byButton);
        return;
    }
    QString status;
    switch (kind) {
    case 8:
        // Purged before the count is read, so that the text reflects whatever the purge changes.
        m_engine.purgeClientEvents();
        status = m_engine.connectionMailCount() == 0
            ? QStringLiteral("No bad client connection eMail events.")
            : QStringLiteral("<b>%L1</b> bad client connection eMails sent.").arg(m_engine.connectionMailCount());
        break;
    case 10:
        status = m_engine.nearMailCount() == 0
            ? QStringLiteral("No bad NEAR connection eMail events.")
            : QStringLiteral("<b>%L1</b> bad NEAR connection eMails sent.").arg(m_engine.nearMailCount());
        break;
    case 9:
    case 13: {
        // Kinds 9 and 13 differ only in their list and wording. Without a ban source the list is
        // empty, which reads as no current bans.
        const QStringList lines = m_bans ? (kind == 9 ? m_bans->userBanLines() : m_bans->pushInBanLines()) : QStringList();
        m_triggered[kind] = !lines.isEmpty();
        if (lines.isEmpty()) {
            status = kind == 9 ? QStringLiteral("No current User (NTRIP Clients) Ban events.")
                               : QStringLiteral("No current Base Station Ban events.");
        } else {
            status = (kind == 9 ? QStringLiteral("<br>&nbsp;&nbsp;There are <b>%L1</b> active IP Ban events involving "
                                                 "<b>Client</b> User Account connections.<br>")
                                : QStringLiteral("<br>&nbsp;&nbsp;There are <b>%L1</b> active IP Ban events involving "
                                                 "<b>Push-In</b> Base Station connections.<br>"))
                         .arg(lines.size())
                + banTable(lines);
        }
        break;
    }
    case 11: {
        // With no tracker attached the text is emptied and nothing is logged, not even for a
        // button run.
        if (!m_bases) {
            m_status[kind].clear();
            return;
        }
        const int n = m_bases->monitoredCount();
        const int m = m_bases->offlineCount();
        QString text;
        // An empty watch list is kept apart from one where all is well, so the reader can tell
        // that nothing is being watched. With 5 listed and 2 away the text ends in "2 are
        // Offline".
        if (n == 0) {
            m_triggered[kind] = false;
            text = QStringLiteral("There are no Base Stations Monitored");
        } else if (m == 0) {
            m_triggered[kind] = false;
            text = QStringLiteral("<b>%1</b> Base Stations Monitored, <b>none</b> triggered.").arg(n);
        } else {
            m_triggered[kind] = true;
            text = QStringLiteral("<b>%1</b> Base Stations Monitored, <font color=red><b>%2</b></font> %3 Offline.")
                       .arg(n)
                       .arg(m)
                       .arg(m <= 1 ? QStringLiteral("is") : QStringLiteral("are"));
        }
        // The text for an empty list already begins with "There are", so only the other two get it
        // from here.
        status = (n == 0 ? QStringLiteral("<br>&nbsp;&nbsp;") : QStringLiteral("<br>&nbsp;&nbsp;There are ")) + text;
        break;
    }
    case 12: {
        // Any push-in event the engine still holds raises the flag, including one that hasn't
        // reached the mail trigger level.
        const auto &events = m_engine.pushInEvents();
        const int n = int(events.size());
        m_triggered[kind] = n > 0;
        if (n == 0) {
            status = QStringLiteral("No recent events.");
            break;
        }
        status = n == 1 ? QStringLiteral("<br>&nbsp;&nbsp;There has been <b>1</b> recent <font color=red><b>Failed</b>"
                                         "</font> Push-In connection event as follows:<br>")
                        : QStringLiteral("<br>&nbsp;&nbsp;There have been <b>%1</b> recent <font color=red><b>Failed</b>"
                                         "</font> Push-In connection event%2 as follows:<br>")
                              .arg(n)
                              .arg(QStringLiteral("s"));
        status += QStringLiteral("<table id=btbl><tr><th style=min-width:150px>Push-In Summary Records</th></tr> ");
        // The C locale keeps day and month names in English whatever the machine's language.
        const QLocale c = QLocale::c();
        for (int i = 0; i < n; ++i) {
            const AlertEvent &e = *events.at(size_t(i));
            if (i > 0)
                status += QStringLiteral("<tr><td> - </td></tr> <tr><td> - </td></tr>");
            // A count of zero at the last mail means that none has gone out for this event yet;
            // the text then names the number of entries needed.
            const QString mailState = e.countAtLastMail == 0
                ? QStringLiteral("Not reached trigger level to send eMail (%L1 needed). ").arg(s.piEntriesThreshold)
                : QStringLiteral("The last email was sent to <b>%1</b> at <b>%2</b>")
                      .arg(e.recipientAddress.isEmpty() ? QStringLiteral("CC Admin Only")
                                                        : QStringLiteral("&lt;%1&gt;").arg(e.recipientAddress.toHtmlEscaped()),
                           c.toString(e.lastMailTime.toLocalTime(), QStringLiteral("ddd MMMM d 'at'h:m:s ap")));
            // All values go into a single arg() call, which fills the places in one pass. Chained
            // calls would take a "%1" inside a mount point's text or a transcript for a place
            // still to be filled.
            status += QStringLiteral("<tr><td><font color=red><b>Entry #%1</b></font>&nbsp;&nbsp;MountPt Details Used: "
                                     "[<b>%2</b>]</td></tr><tr><td><font color=blue><b>%3</b></font> Events reported, "
                                     "last one at: <b>%4</b></td></tr><tr><td>%5</td></tr><tr><td>%6</td></tr>")
                          .arg(QString::number(i + 1),
                               e.mountPt->connectionText(false, true, false, false).toHtmlEscaped(),
                               QLocale().toString(e.count),
                               c.toString(e.lastTime.toLocalTime(), QStringLiteral("ddd MMMM d 'at' h:m:s ap")), mailState,
                               e.transcript);
        }
        status += QStringLiteral("</table> ");
        break;
    }
    // An unhandled kind leaves the stored text and flag alone and logs nothing.
    default:
        return;
    }
    m_status[kind] = status;
    // For the base stations the stored text holds only the numbers, so a button run adds the lines
    // of the stations that are away.
    if (byButton) {
        logCheckResult(kind);
        if (kind == 11 && m_bases)
            log(2, m_bases->offlineReport());
    }
}

// Compares wall-clock times, with runRate in hours: at 24, a run is due once 86400 seconds have
// passed since the last. If no run is recorded, the engine's neverTime() stands in for it. The
// cast keeps the product in 64 bits.
bool SystemReports::isRunDue() const
{
    const AutoReportSettings &s = m_engine.settings();
    const QDateTime last = s.lastRun.isValid() ? s.lastRun : m_engine.neverTime();
    return last.secsTo(m_engine.now()) >= qint64(s.runRate) * 3600;
}

// Scheduled runs are held back for the first hour after construction, measured on the monotonic
// clock so that setting the system time can't shorten it. The timer's step means a run may start
// up to about five minutes after it falls due.
void SystemReports::tick()
{
    if (m_engine.clock()->monotonicMs() - m_startMs > 3600000 && isRunDue())
        runReports(false);
}

// Runs the enabled checks, builds the report and, if the settings allow, queues it for the
// operator. Returns the HTML whether or not a mail goes out.
QString SystemReports::runReports(bool byButton)
{
    AutoReportSettings &s = m_engine.settings();
    TheServer *server = m_engine.server();
    // Button runs set this too and so push back the next scheduled one. It's also the creation
    // time printed in the report.
    s.lastRun = m_engine.now();
    // Counts scheduled and button runs together; the report shows it as an ordinal.
    ++m_reportCount;
    const QLocale c = QLocale::c();
    const QString label = m_engine.casterLabel();
    QString report = QStringLiteral("<html><head><title>%1</title></head><body>").arg(label.toHtmlEscaped());

    // All checks of the enabled groups run before any result is printed. Kinds that are switched
    // off keep their earlier flag and text, which is why the sections below test enabled() again.
    if (s.groupVESK)
        for (int k = 1; k <= 7; ++k)
            if (enabled(k))
                runCheck(k, false);
    if (s.groupClients)
        for (int k : {8, 9, 10})
            if (enabled(k))
                runCheck(k, false);
    if (s.groupServers)
        for (int k : {11, 12, 13})
            if (enabled(k))
                runCheck(k, false);

    report += QStringLiteral("<h1>VESK NTRIP Caster self checks</h1>");
    report += QStringLiteral("Report (%1 run) created on: %2 <br>")
                  .arg(ordinalText(m_reportCount), c.toString(s.lastRun.toLocalTime(), QStringLiteral("ddd MMMM 'at' hh:mm:ss ap")));
    report += QStringLiteral("For '%1' machine at: %2 : %3  <br>")
                  .arg(label.toHtmlEscaped(), server ? server->listeners().advertisedHost(0).toHtmlEscaped() : QString(),
                       server ? server->listeners().advertisedPortText(0).toHtmlEscaped() : QString());
    // Raised flags over all enabled groups; it decides the subject's grade and whether a routine
    // report may be held back.
    int red = 0;
    if (s.groupVESK) {
        report += QStringLiteral("<h3>VESK NTRIP Caster Application and Host machine checks</h3><p>");
        QStringList rows;
        int groupRed = 0;
        for (int k = 1; k <= 7; ++k) {
            if (!enabled(k))
                continue;
            if (m_triggered[k]) {
                rows << QStringLiteral("<tr><td><font color=red><b>%1</b></font>&nbsp;&nbsp;</td><td>%2</td></tr>")
                            .arg(kindName(k), m_status[k]);
                ++groupRed;
            } else {
                rows << QStringLiteral("<tr><td><font color=green><b>%1</b></font>&nbsp;&nbsp;</td><td>%2, Within <font "
                                       "color=green><b>normal</b></font> bounds</td></tr>")
                            .arg(kindName(k), m_status[k]);
            }
        }
        report += QStringLiteral("<table id=btbl><tr><th style=min-width:150px>&nbsp;Test For&nbsp;</th>    <th "
                                 "style=min-width:150px>&nbsp;Result&nbsp;</th></tr> %1 </table>")
                      .arg(rows.join(QLatin1Char(' ')));
        if (!groupRed)
            report += QStringLiteral("&nbsp;&nbsp;All active checks are within normal bounds.<p>");
        red += groupRed;
    }
    // Prints the client and base station groups and adds their raised flags to red. Unlike the
    // host table it leaves out the stored text of a check that is within bounds. redForm takes the
    // kind's name as %1 and its text as %2.
    auto section = [&](const QString &head, std::initializer_list<int> kinds, const QString &redForm) {
        report += head;
        int groupRed = 0;
        for (int k : kinds) {
            if (!enabled(k))
                continue;
            if (m_triggered[k]) {
                report += redForm.arg(kindName(k), m_status[k]);
                ++groupRed;
            } else {
                report += QStringLiteral("&nbsp;&nbsp;Test for <font color=green><b>%1</b></font>, is within <font "
                                         "color=green><b>normal</b></font> bounds.<br>")
                              .arg(kindName(k));
            }
        }
        if (!groupRed)
            report += QStringLiteral("&nbsp;&nbsp;All active checks are within normal bounds.<p>");
        red += groupRed;
    };
    if (s.groupClients)
        section(QStringLiteral("<h3>NTRIP Client connection checks (Users)</h3><p>"), {8, 9, 10},
                QStringLiteral("&nbsp;&nbsp;Test for <font color=red><b>%1</b></font>, %2<br>"));
    if (s.groupServers)
        section(QStringLiteral("<h3>NTRIP Server connection checks (Base Stations)</h3><p>"), {11, 12, 13},
                QStringLiteral("<br>&nbsp;&nbsp;Test for <font color=red><b>%1</b></font>, %2"));
    // A switched-off group adds nothing to red, so the report says so; otherwise a Routine grade
    // could be taken to cover it.
    if (!s.groupVESK)
        report += QStringLiteral("<br><font color=orange><b>Caution:</b></font> This test group is disabled: <b>VESK NTRIP "
                                 "Caster Application and Host machine checks.</b><br>");
    if (!s.groupClients)
        report += QStringLiteral("<br><font color=orange><b>Caution:</b></font> This test group is disabled: <b>NTRIP "
                                 "Client connection checks (Users).</b><br>");
    if (!s.groupServers)
        report += QStringLiteral("<br><font color=orange><b>Caution:</b></font> This test group is disabled: <b>NTRIP "
                                 "Server connection checks (Base Stations).</b><br>");
    // The console copy is taken before the up time and the closing line are added, so it ends with
    // the group results.
    if (s.showDocs)
        log(4, report);

    // Stays empty unless the run gets as far as handing a mail over, so no subject from an earlier
    // run is left behind.
    m_lastSubject.clear();
    // Holds back only scheduled runs; a button run goes on even when nothing is red.
    if (!byButton && s.noSendIfRoutine && red == 0) {
    } else {
        const QDateTime local = m_engine.now().toLocalTime();
        // Qt numbers the days from Monday as 1 to Sunday as 7. The remainder turns Sunday into 0,
        // so sendOn runs from Sunday at 0 to Saturday at 6.
        const bool dayOn = s.sendOn[local.date().dayOfWeek() % 7];
        const QTime t = local.time();
        // Both ends of the window belong to it, and button runs are bound by it as well. startTime
        // must not be later than endTime: with 22:00 to 06:00 every time of day fails one of the
        // two tests.
        if (!dayOn || t < s.startTime || t > s.endTime) {
            log(4, QStringLiteral("An eMail with the status report, was <font color=red><b>NOT SENT</b></font>, because "
                                  "it is <font color=red><b>OUTSIDE</b></font> the defined sending window. <br>&nbsp;&nbsp;"
                                  "&nbsp;(At %1, which is outside either the <i>time of day</i> or the <i>day of "
                                  "week</i>).")
                       .arg(c.toString(local, QStringLiteral("ddd MMMM d yyyy 'at' hh:mm"))));
        } else {
            report += QStringLiteral("<br><h3>Current Caster Stats</h3>");
            report += QStringLiteral("Up time: %1<br>")
                          .arg(durationText(m_engine.clock()->monotonicMs() - m_startMs, false, true));
            report += QStringLiteral("<br>--- End of Report ---<br>");
            MailClient *mail = m_engine.mailClient();
            const QString opName = server ? server->settings().operatorName() : QString();
            const QString opEmail = server ? server->settings().operatorEmail() : QString();
            if (!mail) {
                // No mail service: nothing to send it with.
            } else if (!isValidEmail(opEmail)) {
                // "none" or nothing: no one to send it to.
                log(4, QStringLiteral("The status report was not mailed: the operator eMail (<b>%1</b>) is not a valid "
                                      "address. Set it in the preferences.")
                           .arg(opEmail.toHtmlEscaped()));
            } else {
                // One red check gives a warning, two or more make it urgent, whichever groups they
                // come from.
                const QString grade = red == 0 ? QStringLiteral("Routine")
                                               : (red == 1 ? QStringLiteral("Warning:") : QStringLiteral("URGENT:"));
                // Set before the mail is queued, so it also holds the subject of one that couldn't
                // be queued.
                m_lastSubject = grade + QStringLiteral(" status report for '%1' at %2")
                                            .arg(label, server ? server->listeners().casterHostPort(0) : QString());
                const QString who = QStringLiteral("<font color=green><b>%1  &lt;%2&gt;</b></font> %3")
                                        .arg(opName.toHtmlEscaped(), opEmail.toHtmlEscaped(),
                                             QStringLiteral("[CC to Caster admin]"));
                // "sent" only once the mail server took it.
                QPointer<SystemReports> self(this);
                // The result reports only that the mail was queued; whether the server took it
                // comes later through the callback, so a mail that goes well leaves two console
                // entries.
                const bool queued = mail->sendMailReported(
                    opEmail, opName, m_lastSubject, report + QStringLiteral("</body></html>"), true, true,
                    [self, who](bool accepted, const QString &why) {
                        // The answer may arrive after this object has been destroyed; the QPointer
                        // is null by then and the result is dropped.
                        if (!self)
                            return;
                        self->log(4, accepted ? QStringLiteral("An eMail with the status report, was sent to: ") + who
                                              : QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The "
                                                               "status report could not be sent (%1) to: ")
                                                        .arg(why.toHtmlEscaped())
                                                    + who);
                    });
                log(4, queued ? QStringLiteral("An eMail with the status report, was queued for: ") + who
                              : QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The status report "
                                               "could not be sent to: ")
                                    + who);
            }
        }
    }
    // Set again so that the next interval counts from the end of this run. This happens whether or
    // not a mail went out, so a report that was held back or failed waits for the next due run.
    s.lastRun = m_engine.now();
    // The closing body and html tags are added only to the mailed copy, and the up time is present
    // only if the sending window was open.
    return report;
}
