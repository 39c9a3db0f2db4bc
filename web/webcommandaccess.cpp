/*
 * Decides whether a web command is served to a requester, from the command's access class, its
 * permitted methods and the requester's session flags. authorize judges the command as a whole,
 * while mayTouch judges one owned item.
 */
#include "web/webcommandaccess.h"

WebCommandAccess::Verdict WebCommandAccess::authorize(Access access, int methods, const WebRequester &who,
                                                      const QString &verb, bool showStats)
{
    if (access == Access::Disabled)
        return Verdict::Disabled;
    // Any verb other than POST is judged as Get.
    const int method = verb == QLatin1String("POST") ? Post : Get;
    if (!(methods & method))
        return Verdict::MethodNotAllowed;
    switch (access) {
    case Access::Disabled:
        return Verdict::Disabled;
    case Access::Table:
        return Verdict::Serve;
    case Access::Status:
        if (who.operatorSession)
            return Verdict::Serve;
        // Customers without an operator session also get the public form here.
        return showStats ? Verdict::ServePublic : Verdict::NotEnabled;
    case Access::Operator:
        return who.operatorSession ? Verdict::Serve : Verdict::Refused;
    case Access::Reports:
        return who.operatorSession || (who.isCustomer() && who.reports) ? Verdict::Serve : Verdict::Refused;
    case Access::Session:
        return who.session ? Verdict::Serve : Verdict::Refused;
    case Access::WriteStep:
    case Access::Change:
        break;
    }
    // WriteStep and Change arrive here and need a session with write rights.
    return who.session && who.readWrite ? Verdict::Serve : Verdict::Refused;
}

bool WebCommandAccess::isForm(Access access)
{
    return access == Access::Session || access == Access::WriteStep || access == Access::Change;
}

bool WebCommandAccess::mayTouch(const WebRequester &who, const QString &owner, bool write)
{
    // Write rights are checked before the operator shortcut, so a read-only operator cannot write
    // either.
    if (!who.session || (write && !who.readWrite))
        return false;
    if (who.operatorSession)
        return true;
    return owner.isEmpty() || owner == who.realm;
}
