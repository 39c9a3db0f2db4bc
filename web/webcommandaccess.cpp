#include "web/webcommandaccess.h"

#include <QStringList>

namespace {

bool isOneOf(const QString &command, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (command == QLatin1String(n))
            return true;
    }
    return false;
}

const std::initializer_list<const char *> kPublicTables = {"TABLE_JSON", "TABLE_JSON2", "TABLE_XML"};
const std::initializer_list<const char *> kStatusPages = {"STATUS", "STREAMS", "MOUNTPT", "UPTIME", "NEAR"};
const std::initializer_list<const char *> kOperatorPages = {"BANS",    "A-AGENT",         "N-AGENT", "S-AGENT",
                                                            "B-AGENT", "PROCESS",         "CONSOLE_ENTRIES",
                                                            "IP_USE",  "IP_BANS",         "IPREPORTSET",
                                                            "IPREPORT"};
const std::initializer_list<const char *> kReportPages = {"USERS_ALL",      "USERS_FFA",   "USERREPORT",
                                                          "USERPASTNMEA",   "USERMAP",     "BASEandUSERMAP",
                                                          "NAVSOLUTION",    "PUSH_IN_RESERVATIONS", "PLOTPNT"};
const std::initializer_list<const char *> kSearchPages = {"USERSELECT", "BASESELECT", "PUSHINSELECT"};
const std::initializer_list<const char *> kRecordViews = {"SHOW_USERACCOUNT", "EDIT_USERACCOUNT", "SHOW_PUSHINRES",
                                                          "EDIT_PUSHINRES"};
const std::initializer_list<const char *> kWriteSteps = {"SELECTNEWNAME", "REMOVE_USERACCOUNT", "REMOVE_PUSHINRES"};
const std::initializer_list<const char *> kChanges = {"UPDATE_USERACCOUNT", "UPDATE_PUSHINRES", "REMOVE_USERACCOUNT2",
                                                      "REMOVE_PUSHINRES2"};

} // namespace

bool WebCommandAccess::isChangeCommand(const QString &command)
{
    return isOneOf(command, kChanges);
}

bool WebCommandAccess::isKnownCommand(const QString &command)
{
    return isOneOf(command, kPublicTables) || isOneOf(command, kStatusPages) || isOneOf(command, kOperatorPages)
        || isOneOf(command, kReportPages) || isOneOf(command, kSearchPages) || isOneOf(command, kRecordViews)
        || isOneOf(command, kWriteSteps) || isOneOf(command, kChanges) || command == QLatin1String("CLIENTS");
}

WebCommandAccess::Verdict WebCommandAccess::authorize(const QString &command, const WebRequester &who,
                                                      const QString &verb, bool showStats)
{
    if (!isKnownCommand(command))
        return Verdict::Unknown;
    if (command == QLatin1String("CLIENTS"))
        return Verdict::Disabled;
    if (isOneOf(command, kPublicTables))
        return Verdict::Serve;
    if (isOneOf(command, kStatusPages)) {
        if (who.operatorSession)
            return Verdict::Serve;
        return showStats ? Verdict::ServePublic : Verdict::NotEnabled;
    }
    if (isOneOf(command, kOperatorPages))
        return who.operatorSession ? Verdict::Serve : Verdict::Refused;
    if (isOneOf(command, kReportPages))
        return who.operatorSession || (who.isCustomer() && who.reports) ? Verdict::Serve : Verdict::Refused;
    if (isOneOf(command, kSearchPages) || isOneOf(command, kRecordViews))
        return who.session ? Verdict::Serve : Verdict::Refused;
    if (isChangeCommand(command) && verb != QLatin1String("POST"))
        return Verdict::MethodNotAllowed;
    // The steps that lead to a change, and the changes: read-write sessions.
    return who.session && who.readWrite ? Verdict::Serve : Verdict::Refused;
}

bool WebCommandAccess::mayTouch(const WebRequester &who, const QString &owner, bool write)
{
    if (!who.session || (write && !who.readWrite))
        return false;
    if (who.operatorSession)
        return true;
    return owner.isEmpty() || owner == who.realm;
}
