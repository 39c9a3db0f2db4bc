/*
 * Builds HTML fragments with the figures of a running caster. statsPage reads the current
 * counters, derives averages from the up time and adds the lifetime totals, while offlinePage
 * gives a shorter form with the refusal notice on top. processPage puts a runtime report in front
 * of statsPage once the access checks have passed. The methods change no state of their own;
 * kStartupMs is the shared limit for the start-up notes and for telling program and caster up time
 * apart.
 */
#include "web/casterstatspage.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/connection/connectionprotection.h"
#include "caster/server/serverstreamhost.h"
#include "caster/slots/slotkeeper.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/timetexts.h"
#include "web/reportshtml.h"

#include <QLocale>

// A divisor of zero or less gives a zero text instead of a division. The width of 2 with a '0'
// fill shows when there are no decimals: 7.2 becomes "07" and zero becomes "00", while 10 over 4
// with two decimals is "2.50".
QString CasterStatsPage::ratioText(double over, double under, int decimals)
{
    if (under <= 0.0)
        return QStringLiteral("%1").arg(0.0, 2, 'f', decimals, QLatin1Char('0'));
    return QStringLiteral("%1").arg(over / under, 2, 'f', decimals, QLatin1Char('0'));
}

// Gives the program's own up time when it differs from the listener's by more than kStartupMs, as
// after the caster was started again within a running program. Otherwise the two would say the
// same, and the note stays empty.
QString CasterStatsPage::programNote(qint64 listenerMs) const
{
    const qint64 program = m_server->serverUptimeMs();
    if (qAbs(program - listenerMs) <= kStartupMs)
        return QString();
    return QStringLiteral("[&nbsp;<font color=blue><b>VESK</b></font> up&nbsp;for:&nbsp;<b>%1</b>&nbsp;] <br> &nbsp;&nbsp;&nbsp;")
        .arg(durationText(program, false, false));
}

// Returns an empty text without a server. `pageCount` comes from the caller and is just printed.
// The settings part is optional, and all figures after it come from the values read at the top.
QString CasterStatsPage::statsPage(int listener, bool withSettings, qint64 pageCount) const
{
    if (!m_server)
        return QString();
    const QLocale loc;
    // Up time is read for one listener, so a negative number falls back to the first. The byte and
    // client counts get `listener` unchanged, negative values included.
    const int i = listener < 0 ? 0 : listener;
    const qint64 t = m_server->listeners().casterUpTime(i);
    // Held as double because it is mainly divided below. It is turned back to an integer where it
    // is printed as a count, which is exact up to 2^53. The call takes no listener, so the number
    // does not depend on the one chosen.
    const double c = m_server->counters().connectionCount();
    const double r = double(m_server->counters().bytesReceived(listener));
    const double s = double(m_server->clients().bytesSent(listener));
    QString out;
    // Describes the current settings in words. Some lines appear just when their setting is on,
    // while the account rule and the VESK-2-VESK state are written either way.
    if (withSettings) {
        const bool anonymous = m_server->streamHost().isAnonymousAllowed();
        out += anonymous ? QStringLiteral("This&nbsp;Caster&nbsp;is&nbsp;currently&nbsp;set&nbsp;to&nbsp;allow&nbsp;<font "
                                          "color=green><b>Autonomous&nbsp;use</b></font>&nbsp;(no&nbsp;account&nbsp;"
                                          "needed&nbsp;to&nbsp;connect&nbsp;NTRIP&nbsp;Clients).<br>")
                         : QStringLiteral("This&nbsp;Caster&nbsp;<b>requires</b>&nbsp;a&nbsp;user&nbsp;account&nbsp;for&nbsp;access.&nbsp;<br>");
        if (m_server->webSettings().useBrowserFriendlyTables())
            out += QStringLiteral("Tables&nbsp;to&nbsp;non-NTRIP&nbsp;devices&nbsp;are&nbsp;sent&nbsp;as <font "
                                  "color=green><b>HTML</b></font>&nbsp;for&nbsp;readability.<br>");
        if (m_server->settings().sendHTMLonBans())
            out += QStringLiteral("Rejection&nbsp;notices&nbsp;are&nbsp;sent&nbsp;as&nbsp;<font color=green><b>HTML&nbsp;"
                                  "Pages</b></font>&nbsp;to&nbsp;offending&nbsp;clients.<br>");
        if (m_server->settings().acceptAllNMEA())
            out += QStringLiteral("All&nbsp;Caster&nbsp;table&nbsp;entries&nbsp;have&nbsp;been&nbsp;set&nbsp;to&nbsp;request&nbsp;"
                                  "that&nbsp;all&nbsp;clients&nbsp;send&nbsp;back&nbsp;<font color=green><b>NMEA&#8209;183&nbsp;"
                                  "$GGA</b></font>&nbsp;strings.<br>");
        if (m_server->webSettings().webShowStreamStats())
            out += QStringLiteral("Individual&nbsp;stream&nbsp;details&nbsp;are&nbsp;<font color=green><b>Available</b>"
                                  "</font>&nbsp;by&nbsp;links&nbsp;to&nbsp;entries.<br>");
        out += m_server->settings().vesk2vesk()
            ? QStringLiteral("Additional&nbsp;helpful&nbsp;message&nbsp;content&nbsp;is&nbsp;returned&nbsp;to&nbsp;<font "
                             "color=blue><b>VESK</b></font>&nbsp;clients&nbsp;when&nbsp;connections&nbsp;fail.&nbsp;<br><i>"
                             "VESK-2-VESK</i>&nbsp;support&nbsp;is&nbsp;<font color=green><b>Enabled</b></font>&nbsp;at&nbsp;"
                             "this&nbsp;time.<br>")
            : QStringLiteral("Additional&nbsp;helpful&nbsp;message&nbsp;content&nbsp;will&nbsp;NOT&nbsp;be&nbsp;returned&nbsp;"
                             "to&nbsp;clients&nbsp;when&nbsp;connections&nbsp;fail.&nbsp<br><i>VESK-2-VESK</i>&nbsp;support"
                             "&nbsp;is&nbsp;<b>not</b>&nbsp;enabled&nbsp;at&nbsp;this&nbsp;time.<br>");
        out += QStringLiteral("<br><br>");
    }
    // The registry may be absent, in which case the number of base stations is shown as 0.
    const int slotCount = m_server->slotKeeper().slotRegistry() ? m_server->slotKeeper().slotRegistry()->slotsInUse() : 0;
    out += QStringLiteral("This&nbsp;Caster&nbsp;has&nbsp;been&nbsp;active&nbsp;for&nbsp;<b>%1</b>&nbsp;%2<br><span "
                          "style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;<nobr>Current&nbsp;User&nbsp;Connections:"
                          "&nbsp;<b>%3</b></nobr>&nbsp;&nbsp;&nbsp;<nobr>Current&nbsp;Base&nbsp;Stations:&nbsp;<b>%4</b>"
                          "</nobr>&nbsp;<br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;Servicing&nbsp;<b>%5"
                          "</b>&nbsp;user&nbsp;requests,&nbsp;Receiving&nbsp;<b>%6</b>&nbsp;and&nbsp;Sending&nbsp;<b>%7"
                          "</b>&nbsp;out.&nbsp;(ratio:&nbsp;%8)</span>")
               .arg(durationText(t, false, false), programNote(t), loc.toString(m_server->clients().clientCount(listener)),
                    loc.toString(slotCount), loc.toString(qint64(c)), bytesHtml(quint64(r)), bytesHtml(quint64(s)),
                    ratioText(s, r));
    // One row of averages: `above` is the up time in milliseconds that must be exceeded before the
    // row appears, `unit` the length of the period in milliseconds. The texts are the long and
    // short period names and what follows the row.
    struct Rate
    {
        qint64 above;
        double unit;
        const char *name;
        const char *per;
        const char *tail;
    };
    // A row appears once the up time covers enough of its period: minutes after one hour, hours
    // after one day, days after two days, weeks after one week.
    static const Rate rates[] = {{3600000, 60000.0, "minute", "min", ""},
                                 {86400000, 3600000.0, "hour", "hr", ""},
                                 {172800000, 86400000.0, "day", "day", " "},
                                 {604800000, 604800000.0, "week", "week", " "}};
    // Shared by the table rows and the month row. The amounts arrive as doubles and lose their
    // fraction in the cast; `per` is used twice, for the data received and the data sent.
    auto rateRow = [&](const QString &count, double in, double outBytes, const QString &name, const QString &per,
                       const QString &tail) {
        return QStringLiteral("<br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;Servicing&nbsp;<b>%1</b>&nbsp;"
                              "new&nbsp;user&nbsp;requests&nbsp;per&nbsp;<b>%2</b>&nbsp;receiving&nbsp;<b>%3</b>/%4&nbsp;"
                              "and&nbsp;sending&nbsp;<b>%5</b>/%4&nbsp;out.&nbsp;</span>%6")
            .arg(count, name, bytesHtml(quint64(in)), per, bytesHtml(quint64(outBytes)), tail);
    };
    for (const Rate &rate : rates) {
        if (t <= rate.above)
            continue;
        // p is the number of periods so far. After 25 hours (90000000 ms) it is 1500 for minutes
        // and 25 for hours, so 3000 requests show as 2 per minute and 120 per hour; the day row is
        // still left out.
        const double p = double(t) / rate.unit;
        out += rateRow(ratioText(c, p), r / p, s / p, QLatin1String(rate.name), QLatin1String(rate.per),
                       QLatin1String(rate.tail));
    }
    // The limit is 28 days. The average per week is scaled by 4.3482 weeks to a month: 1000
    // requests in 35 days are 5 weeks, so 1000 * 4.3482 / 5 = 869.64, printed as 870 without
    // decimals.
    if (t > 2419200000LL) {
        const double weeks = double(t) / 604800000.0;
        out += rateRow(ratioText(c * 4.3482, weeks, 0), r / weeks * 4.3482, s / weeks * 4.3482, QStringLiteral("month"),
                       QStringLiteral("month"), QStringLiteral(" "));
    }
    // Protection may be absent, and then both numbers are 0. The banned attempts are taken off the
    // connection count in this line, so it can be lower than the number of requests given at the
    // top.
    ConnectionProtection *protection = m_server->protection();
    const qint64 banned = protection ? protection->bannedAttemptCount() : 0;
    const int unique = protection ? protection->uniqueIpCount() : 0;
    out += QStringLiteral("<br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;Connections:&nbsp;<b>%1</b>&nbsp;"
                          "&nbsp;NTRIP&nbsp;Rev1:&nbsp;Clients:&nbsp;<b>%2</b>&nbsp;Servers:&nbsp;<b>%3</b>&nbsp;&nbsp;Rev2:"
                          "&nbsp;Clients:&nbsp;<b>%4</b>&nbsp;Servers:&nbsp;<b>%5</b>&nbsp;TLS/SSL:&nbsp;<b>%6</b>&nbsp;&nbsp;"
                          "Unique&nbsp;IPs:&nbsp;<b>%7</b>&nbsp;</span> ")
               .arg(loc.toString(qint64(c) - banned), loc.toString(m_server->counters().rev1ClientRequests()),
                    loc.toString(m_server->counters().rev1ServerConnections()),
                    loc.toString(m_server->counters().rev2ClientRequests()),
                    loc.toString(m_server->counters().rev2ServerConnections()),
                    loc.toString(m_server->counters().tlsConnectionCount()), loc.toString(unique));
    // Without a table object the count is 0. That case prints a plain "0" for users per table;
    // otherwise it is the connection count over the tables sent, so 500 connections and 200 tables
    // give 2.5.
    const qint64 tables = m_server->casterTable() ? m_server->casterTable()->tableRequestCount() : 0;
    out += QStringLiteral("<br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;Tables:&nbsp;Have&nbsp;sent&nbsp;<b>"
                          "%1</b>&nbsp;Caster&nbsp;Tables&nbsp;&nbsp;(%2&nbsp;users/table),&nbsp;&nbsp;and&nbsp;<b>%3</b>"
                          "&nbsp;Web&nbsp;Pages&nbsp;</span> ")
               .arg(loc.toString(tables), tables == 0 ? QStringLiteral("0") : ratioText(c, double(tables)),
                    loc.toString(pageCount));
    // The stored totals do not hold the present run, so its counts are added: 10000 stored and 250
    // now give 10250. With nothing stored the line would repeat the figures above, and it is left
    // out.
    const qint64 lifetime = m_server->counters().lifetimeConnections();
    if (lifetime != 0) {
        const double in = double(m_server->counters().lifetimeBytesIn()) + r;
        const double outBytes = double(m_server->counters().lifetimeBytesOut()) + s;
        out += QStringLiteral("<br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;Lifetime:&nbsp;Have&nbsp;"
                              "serviced:&nbsp;<b>%1</b>&nbsp;requests,&nbsp;&nbsp;Data&nbsp;in:&nbsp;<b>%2</b>&nbsp;and&nbsp;"
                              "Data&nbsp;out:&nbsp;<b>%3</b>&nbsp;&nbsp;(ratio:&nbsp;%4)</span> ")
                   .arg(loc.toString(lifetime + qint64(c)), bytesHtml(quint64(in)), bytesHtml(quint64(outBytes)),
                        ratioText(outBytes, in));
    }
    if (t < kStartupMs)
        out += QStringLiteral("<br><font color=orange>&nbsp;&nbsp;&nbsp;&nbsp;Note:&nbsp;The&nbsp;Caster&nbsp;is&nbsp;still&nbsp;"
                              "in&nbsp;start-up&nbsp;phase,&nbsp;all&nbsp;streams&nbsp;not&nbsp;yet&nbsp;stable.&nbsp;</font>");
    return out;
}

// Without a server it still returns the offline notice, unlike statsPage, which returns nothing.
// The figures are those of statsPage without rates, settings and protocol counts, and the byte
// amounts go through bytesText rather than bytesHtml.
QString CasterStatsPage::offlinePage() const
{
    QString out = QStringLiteral("The Caster is currently <font color=red><b>OFFLINE</b></font> (and no web pages can be "
                                 "served)<br><br>");
    if (!m_server)
        return out;
    const QLocale loc;
    const qint64 t = m_server->listeners().casterUpTime(0);
    // Follows the rule of programNote with the same limit, but builds its own text, with ordinary
    // spaces that let the line wrap.
    const qint64 program = m_server->serverUptimeMs();
    const QString note = qAbs(program - t) <= kStartupMs
        ? QString()
        : QStringLiteral("[ <font color=blue><b>VESK</b></font> up for: <b>%1</b> ] <br> &nbsp;&nbsp;&nbsp;")
              .arg(durationText(program, false, false));
    // -1 is passed in place of a listener number for the byte counts, while the up time above is
    // that of listener 0.
    const double r = double(m_server->counters().bytesReceived(-1));
    const double s = double(m_server->clients().bytesSent(-1));
    const qint64 c = m_server->counters().connectionCount();
    out += QStringLiteral("<br><br>This Caster has been active for <b>%1</b> %2<br><span style=white-space: nowrap>&nbsp;"
                          "&nbsp;&nbsp;&nbsp;Servicing&nbsp;<b>%3</b>&nbsp;user&nbsp;requests,&nbsp;Receiving&nbsp;<b>%4"
                          "</b>&nbsp;and&nbsp;Sending&nbsp;<b>%5</b>&nbsp;out. (ratio: %6)</span>")
               .arg(durationText(t, false, false), note, loc.toString(c), bytesText(quint64(r)), bytesText(quint64(s)),
                    ratioText(s, r));
    // As in statsPage, the present run is added to the stored totals, and the line is dropped when
    // no earlier connections are stored.
    const qint64 lifetime = m_server->counters().lifetimeConnections();
    if (lifetime != 0)
        out += QStringLiteral("<br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;Lifetime:&nbsp;Have&nbsp;"
                              "serviced:&nbsp;<b>%1</b>&nbsp;requests,&nbsp; Data&nbsp;in:&nbsp;<b>%2</b>&nbsp;and&nbsp;"
                              "Data&nbsp;out:&nbsp;<b>%3</b>&nbsp; </span> ")
                   .arg(loc.toString(lifetime + c),
                        bytesText(quint64(double(m_server->counters().lifetimeBytesIn()) + r)),
                        bytesText(quint64(double(m_server->counters().lifetimeBytesOut()) + s)));
    if (t < kStartupMs)
        out += QStringLiteral("<br><nobr><font color=orange>&nbsp;&nbsp;&nbsp;&nbsp;Note: The Caster is still in the "
                              "start&#8209;up phase, all streams not yet stable. </font></nobr>");
    return out;
}

// The heading is written in both cases, so a refused caller gets a complete fragment with the
// reason and not an empty page.
QString CasterStatsPage::processPage(bool allowed, qint64 pageCount) const
{
    QString out = ReportsHtml::heading2(QStringLiteral("Global module memory use report"));
    // The server is tested first because the settings are read through it. Both the setting and
    // the caller's `allowed` are needed; either one missing gives the refusal, before a report is
    // made.
    if (!m_server || !m_server->webSettings().webShowProcessStats() || !allowed) {
        out += QStringLiteral("%1 %2 %3").arg(QStringLiteral("<h3>You may not request this information.</h3>"),
                                              QStringLiteral("The current VESK Caster settings to not allow this.<br>"),
                                              QStringLiteral("Repeated requests may cause your IP to be blocked.<br><br>"));
        return out;
    }
    QString details;
    m_server->reports().runtimeDetailsReport(&details, false);
    out += details;
    if (m_server->listeners().casterUpTime(0) < kStartupMs)
        out += QStringLiteral("<br><nobr><font color=orange>&nbsp;&nbsp;&nbsp;&nbsp;Note: The Caster is still in the "
                              "start&#8209;up phase, all streams not yet stable. </font></nobr>");
    out += ReportsHtml::heading2(QStringLiteral("Up-Time Stats"));
    // Takes the figures of listener 0 and includes the settings part.
    out += statsPage(0, true, pageCount);
    return out;
}
