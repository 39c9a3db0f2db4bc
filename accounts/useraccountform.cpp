// The account web form. Every stored or requested text lands escaped and
// inside double quotes; an existing account's password never reaches the
// page.
#include "accounts/useraccountform.h"

#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountpages.h"
#include "accounts/useraccountstore.h"
#include "accounts/websessions.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"
#include "foundation/htmlform.h"
#include "foundation/labels.h"
#include "foundation/textlists.h"

#include <QLocale>

namespace {

// Marker a template has to carry to be usable here. accountFormHtml checks for it and takes the
// built-in page when it is absent, because the form's fields would have no place to go.
const QString kFormItems = QStringLiteral("$$ADDITEMS$$");

// The page used when the web service offers no template of its own.
const char kFormPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>$$TITLE$$</title></head><body>"
    "<h2>$$TITLE$$</h2>$$PRETEXT$$<form method=\"post\" action=\"$$ACTION$$\">"
    "<input type=\"hidden\" name=\"tk\" value=\"$$NONCE$$\">$$ADDITEMS$$$$POSTTEXTinFORM$$"
    "<input type=\"submit\" value=\"$$SUBMITTEXT$$\" title=\"$$SUBMITTIP$$\"></form>$$POSTTEXT$$$$BACKBUTTON$$"
    "</body></html>";

// A read-only value in green, also submitted under its name.
void addStatus(QString *page, const QString &label, const QString &name, const QString &value, const QString &second)
{
    // The value is escaped here, but `second` goes through as given because a caller passes markup
    // in it, such as the nobr tag around the last edit time. Text from an account or a request
    // must be escaped before it is handed over as `second`.
    formAddStatus(page, label, name, htmlFormText(value), second, QString(), QStringLiteral("green"), false);
    formAddHidden(page, name, value);
}

} // namespace

namespace UserAccountForm {

// Builds the page for the account at `index`, or for a new account when `index` is negative.
// Access is settled before anything about an account is written, for the read-only summary as well
// as the form. Without a server or its sessions the caller is neither admin nor a known owner and
// is refused, so both exist past that check. Refusals come back as short HTML texts, not as an
// empty string.
QString accountFormHtml(const UserAccountStore &store, int index, bool editable, const QString &token, int listener,
                        bool secure, const QString &suggestedName)
{
    AccountsServer *server = store.server();
    WebSessions *sessions = server ? server->sessions() : nullptr;
    const bool admin = sessions && sessions->isAdminNonce(token);
    QString sessionOwner = sessions ? sessions->ownerOfNonce(token) : QString();
    // The root login is mapped to CA000000, the owner id this form uses for accounts without a
    // customer, so that the owner comparison and the default owner below work on one id.
    if (sessionOwner == QLatin1String("CAroot"))
        sessionOwner = QStringLiteral("CA000000");

    // A negative index leaves the account null, which from here on means a new account. An index
    // of 0 or more that finds nothing ends with a message, so it can't turn into a create form.
    UserAccount *account = index > -1 ? store.getUserAt(index) : nullptr;
    if (index > -1 && !account)
        return QStringLiteral("<br>No such User Account.");
    // Staff see and change only the accounts of their own customer.
    if (!admin) {
        // An empty owner or "none" counts as no login. Without this test an account with an empty
        // owner would match a session with an empty owner. A new account has no owner to compare,
        // so a known login is enough for it.
        const bool known = !sessionOwner.isEmpty() && sessionOwner != QLatin1String("none");
        if (!known || (account && account->owner != sessionOwner))
            return QStringLiteral("<br>This User Account is not available to your login.");
    }

    // With no account, the read-only page is the heading alone.
    if (!editable) {
        QString text = QStringLiteral("<br>Summary details for this User Account (in read only mode).<br>");
        if (account)
            text += UserAccountPages::userSummaryHtml(store, account, nullptr, true, true, true, true, false, nullptr);
        return text;
    }

    const QString action = QStringLiteral("%1://%2/VESK::UPDATE_USERACCOUNT")
                               .arg(secure ? QStringLiteral("https") : QStringLiteral("http"),
                                    server ? server->casterHostPort(listener) : QString());
    // The suggested name counts only for a new account; an existing one keeps its stored name.
    const QString name = account ? account->name : suggestedName;
    QString page = server ? server->formTemplate() : QString();
    if (page.isEmpty() || !page.contains(kFormItems))
        page = QString::fromLatin1(kFormPage);
    // The name, token and action are escaped here because they land in markup or in quoted
    // attributes. Both title texts go into one arg call, so a name that itself contains "%1" is
    // not substituted again.
    formFillPage(&page,
                 QStringLiteral("%1 setting for User Account: <i>'%2'</i> ")
                     .arg(QStringLiteral("Editing"), name.isEmpty() ? QStringLiteral("Enter name") : htmlFormText(name)),
                 QString(), QString(), QString(), htmlFormText(token), htmlFormText(action),
                 htmlNoBreak(account ? QStringLiteral("Update") : QStringLiteral("Create"), false),
                 htmlNoBreak(account ? QStringLiteral("Update the User Account entry.")
                                     : QStringLiteral("Create a new User Account entry."),
                             false),
                 false);

    formAddRaw(&page, QStringLiteral("<h3>User Account Details</h3><hr>Set the NTRIP Client details that this user will use.<p>"
                                 "The user can connect using NTRIP Rev1 or Rev2 with these values."));
    addStatus(&page, QStringLiteral("User Name"), QStringLiteral("userName"), name,
              name.isEmpty() ? QStringLiteral("Enter a valid string for the User, using only chars a~z, A~Z, 0~9 or '-' or '_' ")
                             : QString());
    // An existing account's password never reaches the page: a blank field
    // keeps it.
    if (account)
        formAddText(&page, QStringLiteral("Password *"), QStringLiteral("pw"), QString(), QString(),
                    QStringLiteral("Leave blank to keep the present password."), false, false);
    else
        formAddText(&page, QStringLiteral("Password *"), QStringLiteral("pw"), randomPassword(8), QString(),
                    QStringLiteral("Password for the account, if blank VESK will assign one."), false, false);
    // A new account starts with 5 connections; the field's range is 1 to 1000.
    formAddNumber(&page, QStringLiteral("Simultaneous connections allowed"), QStringLiteral("maxConnect"),
              account ? account->connectionLimit : 5, 1, 1000,
              QStringLiteral("&nbsp;&nbsp;&nbsp;Sets how many connections are allowed at the same time for this user."));
    // Only mode 1 counts as a time limit. In any other mode the box starts unticked and the stored
    // end time is ignored in favour of the default date.
    const bool timed = account && account->byTime.mode == 1;
    formAddCheckBox(&page, QStringLiteral("Restrict User Account"), QStringLiteral("timeLimit"), QStringLiteral("Yes"),
                QStringLiteral("&nbsp;&nbsp;Check this box and select a date <b>ONLY</b> if the account needs to be "
                               "restricted in time."),
                timed);
    // Taken in local time, so the default is one year from the caster's own calendar day. From 29
    // February, addYears gives 28 February.
    const QDate today = Clock::instance()->nowUtc().toLocalTime().date();
    formAddDate(&page, QStringLiteral("Date of last Allowed use"), QStringLiteral("lastDate"),
            timed ? account->endTime.date() : today.addYears(1),
            QStringLiteral("&nbsp;&nbsp;The account will not be able to connect past this date."));
    // A new account submits UA000000 as its id. The C locale keeps day and month names in English
    // whatever the machine's language.
    addStatus(&page, QStringLiteral("Assigned User ID"), QStringLiteral("ua"), account ? account->id : QStringLiteral("UA000000"),
              account ? QStringLiteral("The unique ID assigned by the Caster to this User Account. <nobr>[Last edit: %1]</nobr>")
                            .arg(account->lastEditTime.isValid()
                                     ? QLocale::c().toString(account->lastEditTime, QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss"))
                                     : QStringLiteral("unknown"))
                      : QStringLiteral("The unique ID will be assigned by the Caster when done"));
    formAddRaw(&page, admin ? QStringLiteral("<h3>Customer Account (Owner) Details</h3><hr><b>Use</b>: New users created by the Admin "
                                         "acccount default to having no assigned Customer Account set as the owner.<p>As the "
                                         "Admin, you can assign one from the drop down below.  When new user accounts are "
                                         "created by one of your Customer Accounts, they are assigned to that Customer.<p>")
                        : QStringLiteral("<h3>Customer Account (Owner) Details</h3><hr><b>Use</b>: All new users you create "
                                         "default to having your Customer Account set as the owner.<p>"));
    // An existing account keeps its owner. A new one gets the session's owner, and the CA000000
    // fallback serves only an admin, since others without a known owner were refused above.
    const QString owner = account ? account->owner
                                  : (sessionOwner.isEmpty() || sessionOwner == QLatin1String("none") ? QStringLiteral("CA000000")
                                                                                                      : sessionOwner);
    addStatus(&page, QStringLiteral("Owning Customer Account"), QStringLiteral("ca"), owner,
              QStringLiteral("This value is assigned by the Caster."));
    CustomerDirectory *customers = server ? server->customers() : nullptr;
    // Calls formAddStatus directly, not addStatus, because the summary is already HTML and must
    // not be escaped, and this field is not submitted as a hidden value.
    if (owner != QLatin1String("CA000000") && customers && customers->findCustomer(owner, nullptr))
        formAddStatus(&page, QStringLiteral("Customer Details"), QStringLiteral("caScrap"), customers->ownerSummaryHtml(owner),
                      QString(), QString(), QStringLiteral("green"), false);
    // Only an admin gets this choice. It has its own name, caNew, so the present owner is still
    // submitted as ca beside it.
    if (admin && customers)
        formAddSelect(&page, QStringLiteral("Assign to a new Customer Account<br>(if desired)"), QStringLiteral("caNew"), owner,
                  customers->customerChoices());
    formAddCheckBox(&page, QStringLiteral("eMail with changes"), QStringLiteral("emailOnChanges"), QStringLiteral("Yes"),
                QStringLiteral("&nbsp;&nbsp;Confirmation eMails will be sent with these details once accepted."), true);
    // Has to stay after the last formAdd call, since those need the marker still in the page.
    formClearItems(&page);
    return page;
}

} // namespace UserAccountForm
