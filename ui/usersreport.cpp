/*
 * Takes the accounts' connected-users report as HTML, adds to each user's line the mount points
 * that user is on, and logs it followed by two summaries from the status reports. The annotation
 * works on the finished text, finding users by fixed markup, and reads the live client registry
 * for the names.
 */
#include "ui/usersreport.h"

#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/serverstores.h"
#include "caster/upkeep/statusreports.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "model/mountpt.h"

namespace {
// These must match the report's markup exactly; if the wording there changes, the text passes
// through without notes and no error is raised.
const QString kUserMarker = QStringLiteral("<br>&nbsp;&nbsp;   User: <font color=blue><b>");
const QString kNameEnd = QStringLiteral("</b></font>");
const QString kConnections = QStringLiteral("connections.");
} // namespace

// The server must not be null, since the registry is read for every user line that can take a
// note.
QString UsersReport::annotate(const QString &report, const TheServer *server)
{
    QString out = report;
    int from = 0;
    while (true) {
        const int marker = out.indexOf(kUserMarker, from);
        if (marker < 0)
            break;
        const int nameStart = marker + kUserMarker.size();
        const int nameEnd = out.indexOf(kNameEnd, nameStart);
        if (nameEnd < 0)
            break;
        const QString name = out.mid(nameStart, nameEnd - nameStart);
        from = nameEnd + kNameEnd.size();
        // The line of this user ends where the next user's line begins.
        const int nextUser = out.indexOf(kUserMarker, from);
        // A hit beyond the next user's marker belongs to that user, so this one is skipped and
        // gets no note.
        const int at = out.indexOf(kConnections, from);
        if (at < 0 || (nextUser >= 0 && at > nextUser))
            continue;
        QString mounts;
        const ClientRegistry &clients = server->clients();
        for (int i = 0; i < clients.entryCount(); ++i) {
            const CasterConnection *c = clients.clientAt(i);
            // The name was cut out of HTML, so the account name is escaped before comparing: a&b
            // is matched as a&amp;b. Pushed-in connections are left out.
            if (!c || c->mountPt()->userName().toHtmlEscaped() != name || c->mountPt()->type() == MountPtType::PushIn)
                continue;
            mounts += QStringLiteral("<b>%1</b>, ").arg(c->mountPt()->displayName(false).toHtmlEscaped());
        }
        const int insertAt = at + kConnections.size();
        if (!mounts.isEmpty()) {
            // Drops the last comma and space, so mounts A and B give [ A, B ] in bold.
            mounts.chop(2);
            const QString note = QStringLiteral(" [ %1 ]").arg(mounts);
            out.insert(insertAt, note);
            // Resuming after the note keeps the inserted text from being searched.
            from = insertAt + note.size();
        } else {
            from = insertAt;
        }
    }
    return out;
}

// Logs nothing at all when the server, its console or the account store is absent. The threshold
// affects only the first entry.
void UsersReport::logReport(TheServer *server, int displayThreshold)
{
    Console *console = server ? server->console() : nullptr;
    UserAccountStore *accounts = server ? server->stores().userAccounts() : nullptr;
    if (!console || !accounts)
        return;
    const auto log = [console](const QString &text) {
        console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, 2, 0);
    };
    log(annotate(accounts->accounting().connectedUsersReport(displayThreshold), server));
    log(server->reports().anonymousUsersSummaryHtml());
    log(server->reports().connectionSummaryHtml(StatusReports::LinkContext(), QString()));
}
