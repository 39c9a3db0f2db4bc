// The account web form: the page that shows, edits or creates one user
// account for the web interface.
#pragma once

#include <QString>

class UserAccountStore;

namespace UserAccountForm {

// The show/edit/create page of the account at `index` (-1 for a new one);
// `listener` and `secure` name the listener that took the request. Staff see
// only the accounts of their own customer.
QString accountFormHtml(const UserAccountStore &store, int index, bool editable, const QString &token, int listener,
                        bool secure, const QString &suggestedName);

} // namespace UserAccountForm
