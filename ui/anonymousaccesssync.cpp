/*
 * Compares the accounts' anonymous-access switches with the pair remembered from the previous step
 * and, when they differ, sets the caster table's authentication to match, invalidates the tables
 * and writes a console line.
 */
#include "ui/anonymousaccesssync.h"

#include "accounts/useraccountstore.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"

void AnonymousAccessSync::run(TheServer *server, Console *console)
{
    CasterTableManagement *table = server ? server->casterTable() : nullptr;
    UserAccountStore *accounts = server ? server->stores().userAccounts() : nullptr;
    if (!table || !accounts)
        return;
    const bool open = accounts->isAnonymousAllowed();
    // The email switch counts only while anonymous access is open, so flipping it on a closed
    // caster is no transition.
    const bool email = open && accounts->isEmailRequiredForAnonymous();
    if (email == m_lastEmailRequired && open == m_lastAnonymousAllowed)
        return;
    QString text;
    if (email) {
        // Anonymous users must give an address: they log in, so "B".
        m_lastAnonymousAllowed = m_lastEmailRequired = true;
        table->setAuthenticationAll(true);
        text = QStringLiteral("Caster table entries updated to reflect requirement to send email as User Account.");
    } else {
        m_lastAnonymousAllowed = open;
        m_lastEmailRequired = false;
        // A closed caster passes true here; one open without the email rule passes false.
        table->setAuthenticationAll(!open);
        text = QStringLiteral("Caster table entries updated to reflect open/closed state.");
    }
    table->invalidateTables();
    if (console)
        console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, 6, 0);
}
