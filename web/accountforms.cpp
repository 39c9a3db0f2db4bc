/*
 * Builds the web pages that create, edit and delete user accounts, and the page that picks a name
 * for a new account or reservation. An object works for one client request and one caller: fields
 * are read from the request through param(), and results go back as HTML text for the caller to
 * send. A new name goes through selectNewNamePage, which opens the account form or the reservation
 * form in the same request once the name is accepted. Deletion takes two requests: the first shows
 * the account and asks for the password, the second tests everything again and removes the record.
 * The methods leave early with a rejection page, so the store is changed only after the checks
 * have passed.
 */
#include "web/accountforms.h"

#include "accounts/accountmailer.h"
#include "accounts/customerstore.h"
#include "accounts/useraccountform.h"
#include "accounts/useraccountpages.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"
#include "foundation/iptextpadding.h"
#include "foundation/htmlform.h"
#include "foundation/labels.h"
#include "foundation/validators.h"

#include "web/reports.h"
#include "web/reportshtml.h"
#include "web/reservationforms.h"
#include "web/webinputcheck.h"

#include <QLocale>
#include "foundation/texthelpers.h"

namespace {

// Reads a form switch: after trimming, a text that starts with Y in either case, or with =Y, is
// on. So " yes" and "=Yes" are on, while "No", "1" and an empty text are off.
bool switchOn(const QString &value)
{
    const QString v = value.trimmed().toUpper();
    return v.startsWith(QLatin1String("Y")) || v.startsWith(QLatin1String("=Y"));
}

} // namespace

// The members are initialised in the order the class declares them, not the order written here.
// m_server must stay declared before m_store and m_customers, since both are read from it. Without
// a server both stores are null, and the account methods answer that with an offline page. The
// pointers are borrowed; this class deletes none of them.
AccountForms::AccountForms(Reports *reports, aClient *client, const WebRequester &who)
    : m_reports(reports),
      m_client(client),
      m_who(who),
      m_server(reports ? reports->server() : nullptr),
      m_store(m_server ? m_server->accountStore() : nullptr),
      m_customers(m_server ? m_server->stores().customers() : nullptr)
{
}

// Without a client this gives an empty string, which the methods handle like a field left blank.
QString AccountForms::param(const char *key) const
{
    return m_client ? m_client->requestParams().getRequestParam(QLatin1String(key)) : QString();
}

// A null account gives an empty owner, while an account with no owner recorded gives CA000000, the
// id that updateUserAccount treats as belonging to no customer. The access checks and the
// comparison of old and new owner therefore work with an explicit id.
QString AccountForms::ownerOf(const UserAccount *account) const
{
    if (!account)
        return QString();
    return account->owner.isEmpty() ? QStringLiteral("CA000000") : account->owner;
}

// Folds "not found" and "not yours" into the same -1, so a caller cannot tell them apart from this
// result alone. userAccountPage needs the difference and runs findUserIndex beside it.
int AccountForms::visibleAccount(const QString &name) const
{
    if (!m_store || name.isEmpty())
        return -1;
    const int i = m_store->findUserIndex(name);
    // The index test must come first: getUserAt is reached only with an index that was found. The
    // last argument is false because the account is only looked at; the paths that change or
    // delete pass true.
    if (i < 0 || !WebCommandAccess::mayTouch(m_who, ownerOf(m_store->getUserAt(i)), false))
        return -1;
    return i;
}

// Compares the customer's present count with its limit. With maxUsers 5, a count of 4 gives an
// empty text and a count of 5 gives the warning. Kinds 2 and 3 are both measured against
// getBaseCount and maxBases. The sentence in quotaText is written even when the limit is not
// reached, so a form can show how much is used.
QString AccountForms::quotaWarning(const WebRequester &who, CustomerStore *customers, int kind, QString *quotaText)
{
    // Kind 0, which selectNewNamePage passes when the request names no kind, also ends here
    // without a warning.
    if (who.operatorSession || kind < 1 || kind > 3)
        return QString();
    // A missing customer store is handled like an unknown realm: the index stays -1, c is null and
    // the counts are 0.
    const int index = customers ? customers->findCustomerIndex(who.realm) : -1;
    const Customer *c = index >= 0 ? customers->getCustomerAt(index) : nullptr;
    const int used = c ? (kind == 1 ? c->getUserCount() : c->getBaseCount()) : 0;
    const int allowed = c ? (kind == 1 ? c->maxUsers : c->maxBases) : 0;
    const QString label = kind == 1 ? QStringLiteral("User Account") : kind == 2 ? QStringLiteral("Base Station Account")
                                                                                   : QStringLiteral("Push-In Reservation");
    // quotaText is left as it was for the operator, an unknown kind or a missing customer, so
    // callers should pass in an empty string. The s after the third marker makes the plural: for
    // kind 1 with a limit of 10 and 3 in use the text reads "10 User Accounts, of which 3".
    if (quotaText && c)
        *quotaText = QStringLiteral("This customer account ('%1') is allowed to create <b>%2</b> %3s, of which <b>%4</b> "
                                    "has been used.<br>")
                         .arg(escHtml(c->getDisplayName()), allowed == 0 ? QStringLiteral("any number of") : QString::number(allowed), label)
                         .arg(used);
    // A customer login whose realm has no record gets a warning, not an empty result; otherwise
    // its limit of 0 would read as unlimited.
    if (!c)
        return QStringLiteral("<font color=red><b>Warning Note:</b></font> This login has no customer account.<br>");
    // A limit of 0 means no limit. Without the first test 0 >= 0 would hold, and a customer with
    // no limit could never create anything.
    if (allowed > 0 && used >= allowed)
        return QStringLiteral("<font color=red><b>Warning Note:</b></font> You must removed at least one item before more "
                              "will be accepted.<br>");
    return QString();
}

// Ends in one of three ways. Without a name it shows the blank form; with an accepted name and
// room in the quota it returns the next page directly; otherwise it shows the form again with the
// typed name and the findings. The form posts back to this same command, so a corrected name takes
// the same path.
QString AccountForms::selectNewNamePage()
{
    // 1 is a user account, 2 a base station and 3 a push-in reservation, the same numbers
    // quotaWarning takes. It stays 0, with an empty label, when none of the three fields starts
    // with Y.
    int kind = 0;
    QString label, placeholder;
    if (param("isUser").trimmed().startsWith(QLatin1String("Y"), Qt::CaseInsensitive)) {
        kind = 1;
        label = QStringLiteral("User Account");
        placeholder = QStringLiteral("Enter the User Name here");
    } else if (param("isPushR").trimmed().startsWith(QLatin1String("Y"), Qt::CaseInsensitive)) {
        // A reservation is a base station account too: the button posts both.
        kind = 3;
        label = QStringLiteral("Push-In Reservation");
        placeholder = QStringLiteral("Enter the Push-In Name here");
    } else if (param("isBase").trimmed().startsWith(QLatin1String("Y"), Qt::CaseInsensitive)) {
        // Reached only when isPushR is not set, so a post that carries both fields stays kind 3.
        kind = 2;
        label = QStringLiteral("Base Station Account");
        placeholder = QStringLiteral("Enter the Base Station Name here");
    }
    QString quotaText;
    const QString warning = quotaWarning(m_who, m_customers, kind, &quotaText);
    const QString newName = param("newName").trimmed();
    QString summary, conflicts;
    bool accepted = false;
    if (!newName.isEmpty() && m_server) {
        // Kind 1 passes true, false, false for the three switches and the other kinds pass the
        // opposite. The summary comes back with a prefix, ERROR: or NOTE:, which decides below on
        // the colour and on whether the name may be used anyway.
        accepted = m_server->nameChecks().validateNewName(newName, kind, kind == 1, kind != 1, kind != 1, &summary,
                                                          &conflicts);
        // A customer at its quota gets the form with the warning, not the
        // next step.
        if (accepted && warning.isEmpty()) {
            // The next page reads its input from the same request, so the fields are written there
            // first, as if the browser had posted them. p is a reference; working on a copy would
            // leave the next page without the name.
            RequestParams &p = m_client->requestParams();
            p.setRequestParam(QStringLiteral("isNewEntry"), QStringLiteral("Yes"));
            if (kind == 1) {
                p.setRequestParam(QStringLiteral("VESK"), QStringLiteral("EDIT_USERACCOUNT"));
                p.setRequestParam(QStringLiteral("userName"), newName);
                return userAccountPage(false);
            }
            p.setRequestParam(QStringLiteral("VESK"), QStringLiteral("EDIT_PUSHINRES"));
            p.setRequestParam(QStringLiteral("baseName"), newName);
            // Each kind but 1 continues here, so base stations and push-in reservations share the
            // reservation form.
            return ReservationForms(m_reports, m_client, m_who).pushInReservationPage(false);
        }
    }
    QString page = m_reports->reportsHtml()->getFormTemplate();
    formFillPage(&page, QStringLiteral("Creating a new <i>'%1'</i> entry").arg(escHtml(label)), QString(), QString(), QString(),
                 htmlFormText(m_who.token),
                 htmlFormText(m_reports->requestBaseUrl(m_client) + QStringLiteral("/VESK::SELECTNEWNAME")),
                 htmlNoBreak(QStringLiteral("Submit"), false),
                 htmlNoBreak(QStringLiteral("When pressed, Caster will check the name for any name conflicts"), false), true);
    // The quota texts already hold markup, and the customer name in them was escaped in
    // quotaWarning, so they are added raw.
    if (!m_who.operatorSession && !(quotaText + warning).isEmpty())
        formAddRaw(&page, quotaText + warning);
    formAddRaw(&page, QStringLiteral("<h3>Usage:</h3><hr>Enter the name of the %1 you wish to create.<br>This name will "
                                     "then be checked for any conflicts with other existing names used on the Caster.<br>"
                                     "If the name is acceptable, you will be taken to the next step.<br>If the name has "
                                     "issues or conflicts, recommendations will be shown.<br>If the listed issues are only "
                                     "recommendations, you can accept the current name.")
                          .arg(escHtml(label)));
    // This setting changes only the help line on the form; whether a name is accepted is decided
    // by validateNewName.
    const bool digit = m_server && m_server->settings().allowFirstDigitBases();
    formAddText(&page, QStringLiteral("New Name *"), QStringLiteral("newName"), newName, placeholder,
                QStringLiteral("Use only the chars: A~Z, a~z, 0~9, '-', and '_'. &nbsp;Shorter names are best but up to 40 "
                               "chars can be used.")
                    + (digit ? QStringLiteral("<br>The first char can be a digit or an alpha char")
                             : QStringLiteral("<br>The first char must be an alpha char")),
                true, false);
    // Nothing is remembered between requests, so the kind travels in a hidden field. For kind 0 an
    // empty isPushR is posted; it does not start with Y, so the next request is kind 0 again.
    formAddHidden(&page, kind == 1 ? QStringLiteral("isUser") : kind == 2 ? QStringLiteral("isBase") : QStringLiteral("isPushR"),
                  kind == 0 ? QString() : QStringLiteral("Yes"));
    if (!newName.isEmpty()) {
        if (!summary.isEmpty()) {
            const QString colour = summary.startsWith(QLatin1String("ERROR:")) ? QStringLiteral("red")
                : summary.startsWith(QLatin1String("NOTE:"))                    ? QStringLiteral("blue")
                                                                                 : QStringLiteral("green");
            formAddStatus(&page, QStringLiteral("Summary"), QStringLiteral("summary"), summary, QString(), QString(), colour,
                          false);
        }
        if (!conflicts.isEmpty())
            formAddStatus(&page, QStringLiteral("Conflicting Names"), QStringLiteral("conflicts"), conflicts, QString(),
                          QString(), QStringLiteral("black"), false);
        // With no quota warning, an accepted name has already left this method. A NOTE at this
        // point therefore belongs to a name the check did not accept outright but that can still
        // be used. An ERROR gets no such button.
        if (summary.startsWith(QLatin1String("NOTE:")) && warning.isEmpty()) {
            // The name works but resembles others: the next step for this
            // kind, on request.
            const QString action = m_reports->requestBaseUrl(m_client)
                + (kind == 1 ? QStringLiteral("/VESK::EDIT_USERACCOUNT") : QStringLiteral("/VESK::EDIT_PUSHINRES"));
            // The button is a form of its own. It carries the name, the new-entry mark and the
            // session token, so pressing it opens the edit page without another pass through this
            // method.
            const QString hidden = ReportLinks::hiddenInput(kind == 1 ? QStringLiteral("userName") : QStringLiteral("baseName"), newName)
                + ReportLinks::hiddenInput(QStringLiteral("isNewEntry"), QStringLiteral("Yes"))
                + ReportLinks::hiddenInput(QStringLiteral("tk"), m_who.token);
            const QString button = ReportLinks::createPostForm(
                action, kind == 1 ? QStringLiteral("Add a New User Account (NTRIP Client)") : QStringLiteral("Add it as a New %1").arg(label),
                kind == 1 ? QStringLiteral("Create a new User Account") : QStringLiteral("Create a new %1").arg(label), hidden,
                false, true, 4);
            formAddStatus(&page, QStringLiteral("Use Name Anyway"), QStringLiteral("ignore"),
                          QStringLiteral("NOTE:&nbsp;&nbsp;If you wish to ignore the recommendations, press 'Use Anyway' below"),
                          QStringLiteral("&nbsp;&nbsp;") + button, QString(), QStringLiteral("green"), false);
            formAddHidden(&page, QStringLiteral("useIfValid"), QStringLiteral("Yes"));
        }
    }
    formClearItems(&page);
    return m_reports->reportsHtml()->pageHead(QStringLiteral("New Name"), true, true) + page;
}

// Shows an account for review or editing, or an empty form for a new one. An account the caller
// may see is shown in both modes, while an unknown name is accepted only in an editable form,
// where it starts a new account. With showOnly false an empty name is allowed too and gives a
// blank creation form.
QString AccountForms::userAccountPage(bool showOnly)
{
    const QString name = param("userName").trimmed();
    if (name.isEmpty() && showOnly)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No User Account was provided."));
    if (!m_store)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Internal system offline."));
    // The mark affects only the page title here. Whether the form is for a new record depends on
    // the index.
    const bool newEntry = switchOn(param("isNewEntry"));
    // This lookup ignores ownership, the next one respects it. If exists is 7 and index is -1, the
    // name belongs to an account this caller may not see; if both are -1, the name is unknown.
    const int exists = m_store->findUserIndex(name);
    int index = visibleAccount(name);
    if (showOnly && index < 0)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Unable to find matching User Account entry."));
    // Another owner's account is unknown, and its name is not free.
    if (!showOnly && exists >= 0 && index < 0)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Unable to find matching User Account entry."));
    // A read-only session gets the review form.
    const bool editable = !showOnly && m_who.readWrite;
    // A session without write access cannot start a new account, so an unknown name leaves nothing
    // to show.
    if (index < 0 && !editable)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Unable to find matching User Account entry."));
    const QString title = name.isEmpty() || newEntry ? QStringLiteral("User New Account Creation")
                                                     : QStringLiteral("User Account Management");
    const int listener = m_client ? m_client->listenerIndex() : 0;
    // The index can be -1 here only in an editable form, for a new account. The name is passed
    // separately because there is then no record to take it from.
    return m_reports->reportsHtml()->pageHead(title, true, true)
        + UserAccountForm::accountFormHtml(*m_store, index, editable, m_who.token, listener,
                                           m_reports->isRequestSecure(m_client), name);
}

// Creates or changes an account from the posted form. The order matters: find the record, test the
// access, test that the name is free, validate the fields, test the quota and settle the owner,
// and only then write. An existing record is changed in place, so a rejection placed after the
// first assignment would leave it half edited. Saving, the customer lists, the table and the mail
// follow.
QString AccountForms::updateUserAccount()
{
    const QString name = param("userName").trimmed();
    if (name.isEmpty())
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No User Account name was provided."));
    if (!m_store)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Internal system offline."));
    // The record: by its id when the form names one, else by name.
    const QString ua = param("ua").trimmed();
    int index = -1;
    // When an account is being renamed only its id leads to it, because the posted name is the new
    // one. UA000000 counts as no id.
    if (!ua.isEmpty() && ua != QLatin1String("UA000000"))
        index = m_store->findUserIndexById(ua);
    if (index < 0)
        index = m_store->findUserIndex(name);
    UserAccount *stored = index >= 0 ? m_store->getUserAt(index) : nullptr;
    // Uses the same words as the failed lookup below, so the caller does not learn that the
    // account exists under another owner.
    if (stored && !WebCommandAccess::mayTouch(m_who, ownerOf(stored), true))
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Unable to find User Account to edit it."));
    // The form named a record, but neither its id nor its name matches one. Going on would create
    // a new account from a form meant to edit, for instance after the account was deleted in the
    // meantime.
    if (!stored && !ua.isEmpty() && ua != QLatin1String("UA000000"))
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Unable to find User Account to edit it."));
    // Stays false for a new record. Creating and renaming both need a free name, but only a rename
    // goes through validateNewName below.
    const bool renamed = stored && stored->name != name;
    // A new or renamed name must be free: an account left out keeps its name.
    if (!stored || renamed) {
        if (m_store->findUserIndex(name) >= 0)
            return m_reports->rejectPage(
                QStringLiteral("<br><b>Rejected</b>:<br>The User Account name <b>%1</b> is already in use.").arg(escHtml(name)));
        if (const QString holder = m_store->nameHolder(name); !holder.isEmpty())
            return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>The User Account name <b>%1</b> is held by %2.")
                                             .arg(escHtml(name), escHtml(holder)));
    }

    // The posted values: a blank password keeps the present one; the name
    // rules apply to new names only.
    QMap<QString, QString> posted = m_client->requestParams().getRequestParams();
    // posted is a copy, so entries can be taken out of the validation while param() still returns
    // the original fields further down.
    posted.remove(QStringLiteral("VESK"));
    posted.remove(QStringLiteral("agent"));
    if (stored && posted.value(QStringLiteral("pw")).trimmed().isEmpty())
        posted.remove(QStringLiteral("pw"));
    if (stored && !renamed)
        posted.remove(QStringLiteral("userName"));
    if (posted.value(QStringLiteral("caNew")).trimmed().isEmpty())
        posted.remove(QStringLiteral("caNew"));
    // An end date is checked whenever the time limit is on: one left out
    // is checked as empty and refused, never stored as an invalid date.
    if (!switchOn(posted.value(QStringLiteral("timeLimit"))))
        posted.remove(QStringLiteral("lastDate"));
    else if (!posted.contains(QStringLiteral("lastDate")))
        posted.insert(QStringLiteral("lastDate"), QString());
    // This method does not use the email field, so it is kept out of the validation.
    posted.remove(QStringLiteral("email"));
    QString errors;
    bool ok = WebInputCheck::validateInputs(posted, m_reports->inputRules(false), &errors);
    const QString pw = param("pw").trimmed();
    // The validation above sees only the fields that were posted, so a new account without a
    // password needs this test of its own. Its message is added to the others, and one page lists
    // them together.
    if (!stored && pw.isEmpty()) {
        errors += QStringLiteral("There were <b>1</b> errors found in the input; <br>&nbsp;&nbsp;Invalid password string, no "
                                 "value provided.<br>&nbsp;&nbsp;<br>");
        ok = false;
    }
    if (!WebInputCheck::isPlainLine(pw, false)) {
        errors += QStringLiteral("Invalid password string, control characters are not allowed.<br>");
        ok = false;
    }
    if (!ok)
        return m_reports->reportsHtml()->pageHead(QStringLiteral("Error in User Account Edit Request"), true, true)
            + QStringLiteral("Request was rejected, please fix below the item(s) <br>(Back up to return to the last page) "
                             "<br>And then resubmit. <br>")
            + errors;
    // The name page tests the quota too, but the count may have grown since then, and this is
    // where the record is made. Edits are exempt because they add nothing to the count.
    if (!stored && m_who.isCustomer()) {
        const QString warning = quotaWarning(m_who, m_customers, 1, nullptr);
        if (!warning.isEmpty())
            return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>") + warning);
    }
    if (renamed && m_server) {
        QString title, details;
        // The check runs with the same switches as for a new user name, but only a result marked
        // ERROR: stops the rename. A NOTE is a recommendation and lets it pass.
        if (!m_server->nameChecks().validateNewName(name, 1, true, false, false, &title, &details)
            && title.startsWith(QLatin1String("ERROR:")))
            return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>%1<br>%2").arg(escHtml(title), details));
    }

    // The owner: a customer's records are its own; the operator keeps the
    // present owner unless it names an existing customer.
    QString owner = stored ? ownerOf(stored) : QStringLiteral("CA000000");
    // A customer's caNew field is ignored, so a customer session cannot give a record to someone
    // else.
    if (m_who.isCustomer()) {
        owner = m_who.realm;
    } else {
        const QString caNew = param("caNew").trimmed();
        // An id that matches no customer is passed over without a message and the owner stays as
        // it was. CA000000 is accepted without a lookup and takes the account away from its
        // customer.
        if (!caNew.isEmpty() && m_customers && (caNew == QLatin1String("CA000000") || m_customers->findCustomerIndex(caNew) >= 0))
            owner = caNew;
    }

    UserAccount *account = stored;
    QString page;
    if (!account) {
        account = new UserAccount;
        // The reset comes before the posted values are written, so it cannot wipe them.
        m_store->resetAccount(account, true);
        page = m_reports->reportsHtml()->pageHead(QStringLiteral("Create New User Account"), true, true);
    } else {
        page = m_reports->reportsHtml()->pageHead(QStringLiteral("Edit / Update User Account"), true, true);
    }
    // Both old values must be taken before the assignments below, because account and stored are
    // the same object in an edit. The customer lists need the old name to find their entry.
    const QString oldName = account->name;
    const QString oldOwner = stored ? ownerOf(stored) : QString();
    account->name = name;
    // A blank password leaves the present one alone. The plain and the encoded form are set
    // together so that they keep describing the same password.
    if (!pw.isEmpty()) {
        account->password = pw;
        account->storedPassword = toBase64Text(pw);
    }
    account->owner = owner;
    // toInt gives 0 for a missing or non-numeric field.
    account->connectionLimit = param("maxConnect").trimmed().toInt();
    if (switchOn(param("timeLimit"))) {
        // The end is midnight at the start of the given day in the machine's time zone, stored
        // both as a date and as text. On a machine set to UTC, 1970-01-02 gives
        // EndTimeMsec=86400000.
        const QDate day = QDate::fromString(param("lastDate").trimmed(), QStringLiteral("yyyy-MM-dd"));
        const QDateTime start(day, QTime(0, 0), Qt::LocalTime);
        account->byTime.mode = 1;
        account->byTime.details = QStringLiteral("EndTimeMsec=%1").arg(start.toMSecsSinceEpoch());
        account->endTime = start;
    }
    account->lastEditTime = Clock::instance()->nowUtc();
    bool saved = true;
    if (!stored) {
        saved = m_store->addUserAccount(account);
    } else {
        // One replace and one save: the record keeps its id, counters,
        // restrictions and position.
        account->changed = true;
        saved = m_store->saveEdit(false);
    }
    // A write that failed is no success: the change holds only until the
    // next start unless a later save succeeds.
    if (saved)
        page += QStringLiteral("<br>The User Account <b>%1</b> has been %2.<br>")
                    .arg(escHtml(name), stored ? QStringLiteral("updated") : QStringLiteral("created"));
    else
        page += QStringLiteral("<br><font color=red><b>Failed:</b></font> The User Account <b>%1</b> was %2 for now, "
                               "but the user accounts file could not be written: the change is lost at the next start "
                               "unless a later save succeeds.<br>")
                    .arg(escHtml(name), stored ? QStringLiteral("updated") : QStringLiteral("created"));
    // The customer lists need changing only for a new record, a new name or a new owner; a changed
    // password leaves them alone. Entries are named by account name and id, as in "rover7
    // (UA000012)", so the removal has to use the name from before the edit.
    if (m_customers && (!stored || renamed || oldOwner != owner)) {
        if (owner == QLatin1String("CA000000"))
            m_customers->removeUserFromCustomers(QStringLiteral("%1 (%2)").arg(oldName, account->id));
        else
            m_customers->assignUserToCustomer(owner, name, account->id, false);
    }
    m_reports->log(QStringLiteral("Web API command, %1 User Account for: <font color=blue><b>%2</b></font>")
                       .arg(stored ? QStringLiteral("Edited") : QStringLiteral("Added"), escHtml(name)),
                   2);
    if (!m_store->isTablePaused())
        m_store->populateTable();
    if (switchOn(param("emailOnChanges")) && m_server) {
        const QString to = m_server->settings().operatorEmail();
        AccountMailer *mailer = m_server->mailer();
        // The mail goes to the operator's address, not to the account holder. It comes after the
        // save, so mail that is not accepted changes nothing about the account; the page merely
        // omits the confirmation.
        if (mailer && isValidEmail(to)) {
            const QString summary = UserAccountPages::userSummaryHtml(*m_store, account, nullptr, true, true, true, false,
                                                                      false, nullptr);
            const bool customerOwner = m_customers && m_customers->findCustomerIndex(owner) >= 0;
            if (mailer->sendMail(to, m_server->settings().operatorName(), QStringLiteral("NTRIP User Account: %1").arg(name),
                                 summary, true, customerOwner))
                page += QStringLiteral("<br>A confirmation email with the below details has been queued for <font "
                                       "color=green><b>%1</b></font><br><hr><br>%2<br>")
                            .arg(escHtml(to), summary);
        }
    }
    return page;
}

// First step of a deletion. It changes nothing and only describes the account, its use and its
// owner, then asks for the password in a form that posts to REMOVE_USERACCOUNT2.
QString AccountForms::removeUserAccountPage()
{
    const QString name = param("userName").trimmed();
    if (name.isEmpty())
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No User Account name was provided."));
    if (!m_store)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>User Accounting system offline."));
    int index = m_store->findUserIndexByLabel(name);
    UserAccount *a = index >= 0 ? m_store->getUserAt(index) : nullptr;
    if (!a || !WebCommandAccess::mayTouch(m_who, ownerOf(a), true))
        return m_reports->rejectPage(QStringLiteral("<br><b>Delete Rejected</b>:<br>Unable to find a matching User Account by that "
                                                  "name (%1).<br><br>")
                                       .arg(escHtml(name)));
    const QString owner = ownerOf(a);
    const QString summary = m_customers ? m_customers->getOwnerSummaryHtml(owner) : QString();
    const QString fmt = QStringLiteral("ddd MMMM d yyyy 'at' h:m:s ap");
    QString use;
    // An account with no connections has no last use to report, so the time of its last edit is
    // shown instead. In the other text the two counts are formatted with the locale's digit
    // grouping, so 12345 may appear as 12,345.
    if (a->connectionsLifetime == 0)
        use = QStringLiteral("The User Account for <b>%1</b><br>Has <b>never</b> been used.  <br>It was created/edited on: %2 "
                             "(UTC)<br>Owner Contact Details: %3  %4<br>")
                  .arg(escHtml(a->name), QLocale::c().toString(a->lastEditTime.toUTC(), fmt), escHtml(owner), summary);
    else
        use = QStringLiteral("The User Account for <b>%1</b><br>Was last used on: %2 (UTC) connecting to <b>%3</b><br>And has "
                             "been used <b>%L4</b> times since creattion<br>Total connection time is about %L5 seconds "
                             "since created. <br>Owner Contact Details: %6  %7<br>")
                  .arg(escHtml(a->name), QLocale::c().toString(a->lastUse.toUTC(), fmt), escHtml(a->lastMountPt))
                  .arg(a->connectionsLifetime)
                  .arg(a->connectedSec)
                  .arg(escHtml(owner), summary);
    use += a->activeConnections.isEmpty()
        ? QStringLiteral("<br>Note: This User is currently <b>not</b> connected to any Bases. <br>")
        : QStringLiteral("<br>Note: This User is currently <b>connected and active</b>. <br>If you delete the User Account "
                         "any connections will remain active. <br>But any new connections will not be able to connect. <br>");
    QString page = m_reports->reportsHtml()->getFormTemplate();
    formFillPage(&page, QStringLiteral("Delete the User Account entry for <i>'%1'</i> ").arg(escHtml(a->name)), use,
                 QStringLiteral("Press the Delete button to remove the entry."), QString(), htmlFormText(m_who.token),
                 htmlFormText(m_reports->requestBaseUrl(m_client) + QStringLiteral("/VESK::REMOVE_USERACCOUNT2")),
                 htmlNoBreak(QStringLiteral("Delete this Entry"), false),
                 htmlNoBreak(QStringLiteral("The entry will be removed, there is no undo"), false), true);
    // Posts the name held in the record, not the text the caller typed, so the second step looks
    // up this same account.
    formAddHidden(&page, QStringLiteral("userName"), a->name);
    formAddPassword(&page, QStringLiteral("Password *"), QStringLiteral("pw"), QString(),
                    QStringLiteral("&nbsp;&nbsp;Reenter your admin password to confirm"), true);
    formClearItems(&page);
    return m_reports->reportsHtml()->pageHead(QStringLiteral("User Account Entry Delete"), true, true) + page;
}

// Second step of a deletion. The request stands alone, so the lookup and the access check from the
// first step are repeated: the account may have gone or changed owner since, and the name is again
// just a posted field.
QString AccountForms::removeUserAccountConfirmed()
{
    // The login password again, from the address of the session; the
    // caster's own windows cannot delete.
    WebSessionTable &sessions = m_reports->sessions();
    const QString pw = param("pw").trimmed();
    // Any one of the three conditions refuses the deletion. The posted address is padded before
    // the comparison, so that two ways of writing the same address still match.
    if (m_who.builtIn || !sessions.passwordMatches(m_who.token, pw)
        || padIpText(param("sourceIP").trimmed()) != sessions.sessionAddressOf(m_who.token)) {
        m_reports->log(QStringLiteral("Web API request from %1 %2 is invalid pw use, rejected.")
                           .arg(escHtml(m_client->mountPt().userOrLabel()), escHtml(m_client->mountPt().ipPortText(false))),
                       4);
        // Nothing is removed; the page says why.
        return m_reports->rejectPage(QStringLiteral("<br><b>Delete Rejected</b>:<br>The password does not match the one "
                                                    "of this session's login. The User Account was not removed.<br><br>"));
    }
    const QString name = param("userName").trimmed();
    if (name.isEmpty())
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No User Account name was provided."));
    if (!m_store)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>User Accouting system offline."));
    const int index = m_store->findUserIndexByLabel(name);
    UserAccount *a = index >= 0 ? m_store->getUserAt(index) : nullptr;
    if (!a || !WebCommandAccess::mayTouch(m_who, ownerOf(a), true))
        return m_reports->rejectPage(QStringLiteral("<br><b>Delete Rejected</b>:<br>Unable to find a matching User Account entry "
                                                  "by that name (%1).<br><br>")
                                       .arg(escHtml(name)));
    // Both texts are copied before the removal, because the record must not be read after it.
    const QString entry = QStringLiteral("%1 (%2)").arg(a->name, a->id);
    const QString shown = a->name;
    m_store->removeAccountAt(index);
    // The account is already out of the list when the file is written. A failed write does not
    // bring it back; it only adds a red line to the page.
    const bool saved = m_store->saveUserFile(true);
    if (m_customers)
        m_customers->removeUserFromCustomers(entry);
    m_reports->log(QStringLiteral("Web API command, Removed User Account entry for: <font color=blue><b>%1</b></font>")
                       .arg(escHtml(shown)),
                   6);
    if (!m_store->isTablePaused())
        m_store->populateTable();
    return m_reports->reportsHtml()->pageHead(QStringLiteral("User Account: %1 has been deleted.").arg(escHtml(shown)), true, true)
        + (saved ? QString() : QStringLiteral("<br><font color=red><b>The user accounts file could not be written.</b></font>"))
        + QStringLiteral("<br><br>Delete completed.<br><br><br>");
}
