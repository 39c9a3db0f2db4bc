// The HTML texts about user accounts: the account summary (for the window,
// the web pages and mails), its restriction texts, and the buttons of the web
// pages. Functions over the store: they read the accounts and change nothing.
// Every name or text that came from outside is escaped; no password is ever
// shown.
#pragma once

#include <QString>

class UserAccountStore;
struct UserAccount;
struct UserRestriction;

namespace UserAccountPages {

QString userSummaryHtml(const UserAccountStore &store, UserAccount *account, const QString *preText,
                        bool connectionDetails, bool ownerSection, bool ownerFull, bool history, bool compact,
                        const QString *postText);
QString restrictionSummaryHtml(const UserRestriction *restriction, const QString &phrase);
QString geoFenceSummaryHtml(const UserAccount *account);
QString endTimeText(const UserAccount *account);
QString useTimeText(const UserAccountStore &store, UserAccount *account);
// The web page buttons; `listener` names the listener the page came from.
QString deleteAccountButton(const UserAccountStore &store, const QString &userName, const QString &token,
                            int listener);
QString editAccountButton(const UserAccountStore &store, const QString &userName, bool edit, bool newUser,
                          const QString &token, int listener);

} // namespace UserAccountPages
