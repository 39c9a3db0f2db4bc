// The account summary, its restriction texts and the buttons of the web
// pages.
#include "accounts/useraccountpages.h"

#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountstore.h"
#include "foundation/clock.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"

#include <QLocale>

namespace {

// Formats with the C locale, so weekday and month names come out in English whatever the language
// of the machine is. An invalid time gives "unknown" instead of a gap in the page.
QString cDate(const QDateTime &t, const char *format)
{
    return t.isValid() ? QLocale::c().toString(t, QLatin1String(format)) : QStringLiteral("unknown");
}

// Escaping covers the double quote too, so a value holding one cannot end the attribute early. The
// name goes in as it is and has to be a plain literal, as it is at the calls here. One arg call
// fills both places, so a %1 inside the value is not taken for a placeholder.
QString hidden(const QString &name, const QString &value)
{
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(name, value.toHtmlEscaped());
}

// Only the action is escaped here. The inputs are finished markup from hidden(), and escaping them
// again would show their tags as text; button and tip go in unchanged. A single arg call fills all
// four places in one pass, so a percent sign and digit in a user name inside the inputs is not
// replaced.
QString postForm(const QString &action, const QString &button, const QString &tip, const QString &inputs)
{
    return QStringLiteral("<form method=\"post\" action=\"%1\" style=\"display:inline\">%2<input type=\"submit\" "
                          "value=\"%3\" title=\"%4\"></form>")
        .arg(action.toHtmlEscaped(), inputs, button, tip);
}

} // namespace

namespace UserAccountPages {

// The mode picks the text: 0 says disabled, 3 lists the allow field, 5 lists the prevent field,
// and any other mode gets a general line without a list. The phrase is put in unescaped, so
// callers pass fixed wording. A null restriction gives an empty string.
QString restrictionSummaryHtml(const UserRestriction *r, const QString &phrase)
{
    if (!r)
        return QString();
    // Closes the bold run of one entry and opens that of the next, so the outer bold tags of the
    // template still pair up. The list "A,B,C" becomes three bold entries with dashes between
    // them.
    const QString sep = QStringLiteral("</b>&nbsp;&nbsp;-&nbsp;&nbsp;<b>");
    switch (r->mode) {
    case 0:
        return QStringLiteral("&nbsp;&nbsp;Restrictions of this type are <b>disabled</b> (there are no restrictions).");
    case 3:
        // The list is escaped first and its commas are replaced after that; the other way round,
        // the tags in the separator would be escaped too and appear as text.
        return QStringLiteral("&nbsp;&nbsp;The User is <font color=green><b>ALLOWED</b></font> to connnect <b>%1</b>:<br>"
                              "&nbsp;&nbsp;&nbsp;&nbsp;<b>%2</b>")
            .arg(phrase, r->allow.toHtmlEscaped().replace(QLatin1Char(','), sep));
    case 5:
        return QStringLiteral("&nbsp;&nbsp;The User is <font color=red><b>NOT ALLOWED</b></font> to connnect <b>%1</b>:<br>"
                              "&nbsp;&nbsp;&nbsp;&nbsp;<b>%2</b>")
            .arg(phrase, r->prevent.toHtmlEscaped().replace(QLatin1Char(','), sep));
    default:
        return QStringLiteral("&nbsp;&nbsp;Restrictions mode, mixed mode settings in use.");
    }
}

// Only mode 1 describes a fence, as a rectangle or a circle with its bounds and area. Mode 0 and
// any other value return a short text before the geo fields are read.
QString geoFenceSummaryHtml(const UserAccount *a)
{
    if (!a)
        return QString();
    if (a->byGeo.mode == 0)
        return QStringLiteral("Geo Fence Restrictions are <b>disabled</b>.");
    if (a->byGeo.mode != 1)
        return QStringLiteral("Geo Fence Restrictions mode, mixed mode settings are not supported.");
    QString text = QStringLiteral("Geo Fence Restrictions are <b>enabled</b>.");
    auto deg = [](double v) { return QString::number(v, 'f', 5); };
    // boxArea and circleArea return square kilometres and fill these three through the pointers,
    // so a single call yields all four units of the table.
    double ha = 0, sqmi = 0, acres = 0;
    // A rectangle is kept as two corners: north and west come from the north-west one, south and
    // east from the south-east one. boxArea takes them as north, south, west, east, all plain
    // doubles, so the compiler would not notice a swap.
    if (a->geoIsRect) {
        const double north = a->geoNorthWest.latitude, west = a->geoNorthWest.longitude;
        const double south = a->geoSouthEast.latitude, east = a->geoSouthEast.longitude;
        const double km2 = boxArea(north, south, west, east, &ha, &sqmi, &acres);
        text += QStringLiteral("<br>A <font color=blue><b>rectangular</b></font> Geo fence is in use with these bounds:<br><table>"
                               "<tr><td>&nbsp;&nbsp;Northern most edge: </td><td>%1 deg</td><td>or %2</td></tr>"
                               "<tr><td>&nbsp;&nbsp;Southern most edge: </td><td>%3 deg</td><td>or %4</td></tr>"
                               "<tr><td>&nbsp;&nbsp;Western most edge: </td><td>%5 deg</td><td>or %6</td></tr>"
                               "<tr><td>&nbsp;&nbsp;Eastern most edge: </td><td>%7 deg</td><td>or %8</td></tr>")
                    .arg(deg(north), dmsText(north, 4), deg(south), dmsText(south, 4), deg(west), dmsText(west, 4),
                         deg(east), dmsText(east, 4));
        text += QStringLiteral("<tr><td>&nbsp;&nbsp;Covers an Area of: </td><td>%1 hectares </td><td>or %2 acres</td></tr>"
                               "<tr><td>&nbsp;&nbsp;Covers an Area of: </td><td>%3 sq km</td><td>or %4 sq miles</td></tr>"
                               "</table>The user's $GGA sentences must be within these bounds.")
                    .arg(QLocale().toString(ha, 'f', 2), QLocale().toString(acres, 'f', 2),
                         QLocale().toString(km2, 'f', 2), QLocale().toString(sqmi, 'f', 2));
    } else {
        // For a circle the height field of geoCircle holds the radius: it goes to circleArea here
        // and is printed as the radius below.
        const double km2 = circleArea(a->geoCircle.height, &ha, &sqmi, &acres);
        text += QStringLiteral("<br>A <font color=blue><b>circular </b></font> Geo fence is in use with these bounds:<br><table>"
                               "<tr><td>&nbsp;&nbsp;Centered at Lat: </td><td>%1 deg</td><td>or %2</td></tr>"
                               "<tr><td>&nbsp;&nbsp;Centered at Long: </td><td>%3 deg</td><td>or %4</td></tr>"
                               "<tr><td>&nbsp;&nbsp;With a Radius of: </td><td>%5</td><td>  </td></tr>")
                    .arg(deg(a->geoCircle.latitude), dmsText(a->geoCircle.latitude, 4), deg(a->geoCircle.longitude),
                         dmsText(a->geoCircle.longitude, 4), distanceText(a->geoCircle.height, 2, false, false));
        text += QStringLiteral("<tr><td>&nbsp;&nbsp;Covers an Area of: </td><td>%1 hectares </td><td>or %2 acres</td></tr>"
                               "<tr><td>&nbsp;&nbsp;Covers an Area of: </td><td>%3 sq km</td><td>or %4 sq miles</td></tr>"
                               "</table>The user's $GGA sentences must be within these this circle.")
                    .arg(QLocale().toString(ha, 'f', 2), QLocale().toString(acres, 'f', 2),
                         QLocale().toString(km2, 'f', 2), QLocale().toString(sqmi, 'f', 2));
    }
    return text;
}

QString endTimeText(const UserAccount *a)
{
    if (!a)
        return QString();
    if (a->byTime.mode == 0)
        return QStringLiteral("&nbsp;&nbsp;End Time Restrictions are <b>disabled</b>.");
    if (a->byTime.mode != 1)
        return QStringLiteral("&nbsp;&nbsp;End Time Restrictions mode, mixed mode settings in use.");
    // The stored detail decides whether an end time was set, not a->endTime: a reset account holds
    // the store's base time of 1 January 2000 there, which is a valid date and would be reported
    // as long past. A missing detail reads as 0 and ends here.
    if (AccountDetails::detailInt64(&a->byTime, QStringLiteral("EndTimeMsec"), 0) <= 0)
        return QStringLiteral("&nbsp;&nbsp;An end time restriction is active, but <font color=red><b>no end time is "
                              "set</b></font>.<br>&nbsp;&nbsp;The User Account may <b>not</b> connect until one is set.");
    const QDateTime now = Clock::instance()->nowUtc().toLocalTime();
    // Positive while the end lies ahead; exactly 0 already counts as past. With an end 90 seconds
    // ago ms is -90000, and the sign is turned below so that durationText gets 90000.
    const qint64 ms = now.msecsTo(a->endTime);
    const QString remaining = ms > 0
        ? QStringLiteral("The connection time remaining is: <font color=blue><b>%1</b></font>").arg(durationText(ms, false, true))
        : QStringLiteral("The Allowed connection time has now PAST, <font color=red><b>%1 ago </b></font>")
              .arg(durationText(-ms, false, true));
    return QStringLiteral("&nbsp;&nbsp;May connect until: <font color=blue><b>%1</b></font><br>&nbsp;&nbsp;%2<br>&nbsp;&nbsp;"
                          "After the date and time has passed, the User Account may <b>no longer</b> connect.")
        .arg(cDate(a->endTime, "dddd MMMM d yyyy 'at' hh:mm:ss t"), remaining);
}

// Counts in seconds and multiplies by 1000 for durationText, which takes milliseconds. Purchased
// and used times are parsed from the restriction at each call, and the time left is their
// difference, not the remaining time kept in the account.
QString useTimeText(const UserAccountStore &store, UserAccount *a)
{
    if (!a)
        return QString();
    if (a->byUse.mode == 0)
        return QStringLiteral("Time of Usage Restrictions are <b>disabled</b>.");
    if (a->byUse.mode != 1)
        return QStringLiteral("&nbsp;&nbsp;Time of Usage Restrictions mode, mixed mode settings in use (not yet supported).");
    qint64 purchased = 0, used = 0;
    AccountDetails::parseUseTimes(&a->byUse, &purchased, &used);
    const int active = a->activeCount();
    const QString by = active > 0 ? QStringLiteral(" (by %L1 user%2)").arg(active).arg(active >= 2 ? QStringLiteral("s") : QString())
                                  : QStringLiteral(" ");
    QString text = QStringLiteral("Time of Usage Restrictions are <b>enabled</b>.");
    text += QStringLiteral("<table><tr><td>&nbsp;&nbsp;Time Purchased: </td><td>%1</td></tr><tr><td>&nbsp;&nbsp;Time Used: "
                           "</td><td>%2</td></tr><tr><td>&nbsp;&nbsp;Time Left: </td><td>%3</td></tr><tr><td>&nbsp;&nbsp;"
                           "Current Connected Time: </td><td>%4%5</td></tr><tr><td>&nbsp;&nbsp;Lifetime Connected Time: "
                           "</td><td>%6</td></tr><tr><td>&nbsp;&nbsp;Lifetime Connection Count: </td><td>%7 times</td></tr>"
                           "</table>")
                .arg(durationText(purchased * 1000, false, true), durationText(used * 1000, false, true),
                     durationText((purchased - used) * 1000, false, true),
                     durationText(store.accounting().activeConnectedSeconds(a) * 1000, false, true), by,
                     durationText(a->connectedSec * 1000, false, false), QString::number(a->connectionsLifetime));
    // Used time can exceed purchased time, so the test is for zero or less: 3600 bought and 4000
    // used leaves -400 and shows the warning.
    if (purchased - used <= 0)
        text += QStringLiteral("<br><font color=red><b>WARNING:</b> No allowed usage time remains on this account,</font><br>"
                               "The user <b>may not connect again</b> until more time is added<br>(or the use time "
                               "restriction is disabled).<br>");
    return text;
}

// Gathers the page from top to bottom in one string, with the flags choosing the parts. preText
// and postText are optional and go in as markup, so the caller has to escape what they contain.
// Without an account the result is empty and neither of the two appears. The compact form has
// smaller headings and leaves out the dates, the ids and the whole restriction part.
QString userSummaryHtml(const UserAccountStore &store, UserAccount *a, const QString *preText,
                        bool connectionDetails, bool ownerSection, bool ownerFull, bool history, bool compact,
                        const QString *postText)
{
    AccountsServer *server = store.server();
    if (!a)
        return QString();
    QString t;
    if (preText)
        t += *preText;
    const QString name = a->name.toHtmlEscaped();
    // The password place is filled with fixed asterisks, so not even its length shows. The
    // connection limit has an arg call of its own, because %L4 needs a number to group its digits
    // by the locale.
    t += QStringLiteral("<h1>Summary of User Account: <font color=blue><b>%1</b></font> </h1><nobr>Key Details</nobr><br>"
                        "<nobr>&nbsp;&nbsp;User&nbsp;name:&nbsp;<font color=blue><b>%2</b></font>&nbsp;&nbsp;&nbsp;(is&nbsp;"
                        "case&nbsp;sensitive)</nobr><br><nobr>&nbsp;&nbsp;User&nbsp;password:&nbsp;<b>%3</b>&nbsp;&nbsp;"
                        "&nbsp;(is&nbsp;case&nbsp;sensitive)</nobr><br><nobr>&nbsp;&nbsp;Simultaneous&nbsp;Connections:"
                        "&nbsp;Allowed&nbsp;<b>%L4</b>&nbsp;connections&nbsp;at&nbsp;the&nbsp;same&nbsp;time.</nobr><br><br>")
             .arg(name, name, QStringLiteral("****"))
             .arg(a->connectionLimit);
    if (compact) {
        // Matches the end of both the opening and the closing tag, so one call turns the pair into
        // h3. It runs over all the text gathered so far, pre text included. The account name
        // cannot match, since escaping has turned its angle brackets into entities.
        t.replace(QStringLiteral("h1>"), QStringLiteral("h3>"));
        t.remove(QStringLiteral("<nobr>Key Details</nobr><br>"));
    } else {
        t += QStringLiteral("<nobr>Created On: %1 </nobr><br><nobr>Lasted Edited On: %2 </nobr><br><nobr>[%3 / %4] </nobr><br>")
                 .arg(cDate(a->createTime, "dddd MMMM d yyyy 'at' hh:mm:ss t"),
                      cDate(a->lastEditTime, "dddd MMMM d yyyy 'at' hh:mm:ss t"), a->id.toHtmlEscaped(),
                      a->owner.toHtmlEscaped());
    }
    if (connectionDetails) {
        t += QStringLiteral("<h2>NTRIP Caster Connection Details</h2>");
        t += QStringLiteral("<nobr>Please point the NTRIP Client device to:</nobr><br>");
        t += QStringLiteral("<nobr>&nbsp;&nbsp;URL/IP and Port: <font color=blue><b>%1</b></font></nobr><br>")
                 .arg(server ? server->casterHostPort(0).toHtmlEscaped() : QString());
        t += QStringLiteral("<nobr>&nbsp;&nbsp;The device can connect with either NTRIP Rev1 or Rev2 format as you prefer.</nobr><br>");
        t += QStringLiteral("<nobr>&nbsp;&nbsp;For support issues, please contact us at Ph: %1  or eMail: %2</nobr><br>")
                 .arg(server ? server->operatorPhone().toHtmlEscaped() : QString(),
                      server ? server->operatorEmail().toHtmlEscaped() : QString());
    }
    if (a->disabled)
        t += QStringLiteral("<br><font color=red><b>WARNING:</b></font>&nbsp;&nbsp; This user account is currently set  as "
                            "<font color=red><b>DISABLED</b></font> (is not allowed to connect).<br>");
    // CA000000 is the owner id the store writes when it releases an account from a customer. It
    // stands for no owner, so the section is left out just as for an empty owner.
    if (ownerSection && !a->owner.isEmpty() && a->owner != QLatin1String("CA000000")) {
        t += QStringLiteral("<h2>This User Account is Owned by</h2>");
        CustomerDirectory *customers = server ? server->customers() : nullptr;
        if (customers)
            t += ownerFull ? customers->ownerDetailsHtml(a->owner) : customers->ownerSummaryHtml(a->owner);
    }
    if (history) {
        t += compact ? QStringLiteral("<br>&nbsp;&nbspRecent Connection History<br>")
                     : QStringLiteral("<h2>Recent Connection History</h2> ");
        const int active = a->activeCount();
        const QDateTime now = Clock::instance()->nowUtc().toLocalTime();
        // The lifetime count is tested first: an account that never connected has no last use
        // worth showing, only the base time from its reset.
        if (a->connectionsLifetime == 0) {
            t += QStringLiteral("&nbsp;&nbsp;This User Account has <b>never</b> connected.<br>");
        } else if (active == 0) {
            // Without a running connection the totals are read straight from the account, and
            // lastUse is shown as the end of the prior connection. The arg calls must stay in this
            // order, since each fills the lowest numbers still open: three texts for 1 to 3, the
            // count for 4, three texts for 5 to 7 and the GGA count for 8. Negative byte counts
            // are raised to 0 before the cast to quint64, where -1 would become
            // 18446744073709551615.
            t += QStringLiteral("<table><tr><td>&nbsp;&nbsp;</td><td><b>Prior</b> Connection Ended: </td><td>%1</td></tr><tr>"
                                "<td>&nbsp;&nbsp;</td><td>To Base Station: </td><td>%2</td></tr><tr><td>&nbsp;&nbsp;</td><td>"
                                "Last Use Was: </td><td>%3 ago</td></tr><tr><td>&nbsp;&nbsp;</td><td>Lifetime Connections: "
                                "</td><td>%L4</td></tr><tr><td>&nbsp;&nbsp;</td><td>Lifetime Connection Time: </td><td>%5</td>"
                                "</tr><tr><td>&nbsp;&nbsp;</td><td>Lifetime Data From Client: </td><td>%6</td></tr><tr><td>"
                                "&nbsp;&nbsp;</td><td>Lifetime Data To Client: </td><td>%7</td></tr><tr><td>&nbsp;&nbsp;</td>"
                                "<td>Lifetime NMEA GGA count: </td><td>%L8</td></tr></table>")
                     .arg(cDate(a->lastUse, "MMMM dd yyyy 'at' hh:mm::ss ap"), a->lastMountPt.toHtmlEscaped(),
                          durationText(a->lastUse.msecsTo(now), false, true))
                     .arg(a->connectionsLifetime)
                     .arg(durationText(a->connectedSec * 1000, false, true), bytesText(quint64(qMax<qint64>(0, a->bytesIn))),
                          bytesText(quint64(qMax<qint64>(0, a->bytesOut))))
                     .arg(a->nmeaCnt);
        } else {
            // With connections running, time, bytes and GGA count come from the live functions of
            // the accounting part, and lastUse is shown as the start of the current connection.
            // The connected time is added for a single connection only, as one lastUse cannot
            // describe several. Otherwise an empty text takes its place, which is still needed so
            // that the later arg calls meet their own numbers.
            t += QStringLiteral("The User has <font color=green><b>Active connections</b></font> at this itme. <br><table><tr><td>"
                                "&nbsp;&nbsp;</td><td><b>Current</b> Connection Started: </td><td>%1</td></tr><tr><td>&nbsp;"
                                "&nbsp;</td><td>To Base Station: </td><td><b>%2</b></td></tr><tr><td>&nbsp;&nbsp;</td><td>"
                                "Current Connections: </td><td><b>%L3</b> %4</td></tr><tr><td>&nbsp;&nbsp;</td><td>Lifetime "
                                "Connections: </td><td>%L5</td></tr><tr><td>&nbsp;&nbsp;</td><td>Lifetime Connection Time: "
                                "</td><td>%6</td></tr><tr><td>&nbsp;&nbsp;</td><td>Lifetime Data From Client: </td><td>%7</td>"
                                "</tr><tr><td>&nbsp;&nbsp;</td><td>Lifetime Data To Client: </td><td>%8</td></tr><tr><td>&nbsp;"
                                "&nbsp;</td><td>Lifetime NMEA GGA count: </td><td>%L9</td></tr></table>")
                     .arg(cDate(a->lastUse, "MMMM dd 'at' hh:mm::ss ap"),
                          server ? server->baseReportLink(a->lastMountPt) : a->lastMountPt.toHtmlEscaped())
                     .arg(active)
                     .arg(active == 1 ? QStringLiteral(" &nbsp;&nbsp;Connected: ")
                                            + durationText(a->lastUse.msecsTo(now), false, true)
                                      : QString())
                     .arg(a->connectionsLifetime)
                     .arg(durationText(store.accounting().liveConnectedSeconds(a) * 1000, false, true),
                          bytesText(quint64(qMax<qint64>(0, store.accounting().liveBytesIn(a)))),
                          bytesText(quint64(qMax<qint64>(0, store.accounting().liveBytesOut(a)))))
                     .arg(store.accounting().liveNmeaCount(a));
        }
    }
    if (!compact) {
        t += QStringLiteral("<h2>Active Usage Restrictions</h2> ");
        bool any = false;
        // One restriction with a mode above 0 is enough to print all the sections below, and those
        // still off say so themselves: with byBase alone at mode 3, the IP section reads disabled.
        for (int i = 0; i < 8; ++i)
            any = any || a->restriction(i)->mode > 0;
        if (!any) {
            t += QStringLiteral("&nbsp;&nbsp;No restrictions are present. <font color=blue><b>None.</b></font><br>");
            t += QStringLiteral("&nbsp;&nbsp;This user can connect at any time, to any Base Station,<br>");
            t += QStringLiteral("&nbsp;&nbsp;from anywhere, with any type of NTRIP Client software,<br>");
            t += QStringLiteral("&nbsp;&nbsp;for as long as they wish.<br>");
        } else {
            t += QStringLiteral("<h3>Time Restrictions</h3>") + endTimeText(a);
            t += QStringLiteral("<h3>Base Station Restrictions</h3>")
                + restrictionSummaryHtml(&a->byBase, QStringLiteral("to these Base Stations"));
            t += QStringLiteral("<h3>NTRIP Client Agent Restrictions</h3>")
                + restrictionSummaryHtml(&a->byAgent, QStringLiteral("with these NTRIP Agents"));
            t += QStringLiteral("<h3>IP Address Restrictions</h3>") + restrictionSummaryHtml(&a->byIP, QStringLiteral("from these IPs"));
            t += QStringLiteral("<h3>MAC Address Restrictions</h3>")
                + restrictionSummaryHtml(&a->byMac, QStringLiteral("from these MACs"));
            t += QStringLiteral("<h3>Usage Time Restrictions</h3>") + useTimeText(store, a);
            t += QStringLiteral("<h3>Geo Fence Restrictions</h3>") + geoFenceSummaryHtml(a);
            t += QStringLiteral("<br>");
        }
    }
    if (postText)
        t += *postText;
    return t;
}

QString deleteAccountButton(const UserAccountStore &store, const QString &userName, const QString &token,
                            int listener)
{
    AccountsServer *server = store.server();
    if (userName.isEmpty() || !server)
        return QString();
    // Scheme and host both come from the listener the page was served by, so the form posts back
    // to that same listener. A secure one gives https, any other http.
    const QString base = QStringLiteral("%1://%2").arg(server->isCasterSecure(listener) ? QStringLiteral("https")
                                                                                          : QStringLiteral("http"),
                                                       server->casterHostPort(listener));
    return postForm(base + QStringLiteral("/VESK::REMOVE_USERACCOUNT"), QStringLiteral("Delete"),
                    QStringLiteral("Delete this User Account"),
                    hidden(QStringLiteral("userName"), userName) + hidden(QStringLiteral("tk"), token));
}

// Serves two buttons. With edit set it is Edit, which also works with an empty user name;
// otherwise it is Details, which needs a name. newUser adds a field of its own, whatever edit
// says.
QString editAccountButton(const UserAccountStore &store, const QString &userName, bool edit, bool newUser,
                          const QString &token, int listener)
{
    AccountsServer *server = store.server();
    if ((userName.isEmpty() && !edit) || !server)
        return QString();
    const QString base = QStringLiteral("%1://%2").arg(server->isCasterSecure(listener) ? QStringLiteral("https")
                                                                                          : QStringLiteral("http"),
                                                       server->casterHostPort(listener));
    // showOnly is the reverse of edit: false sends Yes and goes to the SHOW address below. Field,
    // address and button text hang on the same flag and have to agree.
    QString inputs = hidden(QStringLiteral("userName"), userName)
        + hidden(QStringLiteral("showOnly"), edit ? QStringLiteral("No") : QStringLiteral("Yes"));
    if (newUser)
        inputs += hidden(QStringLiteral("isNewUser"), QStringLiteral("Yes"));
    inputs += hidden(QStringLiteral("tk"), token);
    return postForm(base + (edit ? QStringLiteral("/VESK::EDIT_USERACCOUNT") : QStringLiteral("/VESK::SHOW_USERACCOUNT")),
                    edit ? QStringLiteral("Edit") : QStringLiteral("Details"),
                    edit ? QStringLiteral("Edit this User Account") : QStringLiteral("Show this User Account"), inputs);
}

} // namespace UserAccountPages
