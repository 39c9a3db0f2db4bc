// The reservation store's web elements: the selection page's buttons and the
// page of one reservation. Links, forms and sessions come from the web
// interface through ReservationWebHost, so the store names no web class.

#include "caster/pushin/pushedinreservations.h"

#include "accounts/customer.h"
#include "accounts/customerstore.h"
#include "caster/pushin/reservationwebhost.h"
#include "foundation/htmlform.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/texthelpers.h"

namespace {

// Shared answer for an unknown name, an unknown session and another owner's record, so the reply
// does not tell which case applied. Its start, "<br><b>Rejected", is what isRejection() tests for;
// a changed beginning would make callers take the text for a page.
const QString kNotFound = QStringLiteral("<br><b>Rejected</b>:<br>Unable to find matching PUSH_In Reservation entry.");

// A stored contact ends in a blank, and its e-mail is taken only after the
// last blank: read untrimmed, the e-mail would stay in the name and the
// next save would write it there twice.
void parseContact(const QString &label, QString *code, QString *name, QString *email, QString *phone)
{
    parseAccountLabel(label.trimmed(), code, name, email, phone);
}

} // namespace

// Builds one POST form whose hidden fields carry the reservation name and the session token.
// Nothing is looked up or checked here, neither the record nor the session.
QString PushedInReservations::getDeleteReservationBtn(const QString &baseName, const QString &tk, bool secure,
                                                      int listener, int addressKind) const
{
    if (baseName.isEmpty() || !m_webHost)
        return QString();
    const QString hidden = m_webHost->hiddenInput(QStringLiteral("baseName"), baseName)
        + m_webHost->hiddenInput(QStringLiteral("tk"), tk);
    return m_webHost->createPostForm(m_webHost->casterBaseUrl(secure, listener, addressKind)
                                         + QStringLiteral("/VESK::REMOVE_PUSHINRES"),
                                     QStringLiteral("Delete"), QStringLiteral("Delete this PUSH-In reservation"), hidden,
                                     true, true, 4);
}

// One method for two buttons: edit chooses "Edit", posting to EDIT_PUSHINRES, otherwise "Details",
// posting to SHOW_PUSHINRES. Both send the same three hidden fields.
QString PushedInReservations::getEditReservationBtn(const QString &baseName, bool edit, const QString &tk, bool secure,
                                                    int listener, int addressKind) const
{
    // An empty name passes only with edit, matching reservationFormPage(), where an empty baseName
    // together with edit means a new reservation.
    if (!m_webHost || (baseName.isEmpty() && !edit))
        return QString();
    // showOnly is the reverse of edit: "No" goes with the Edit button, "Yes" with Details.
    const QString hidden = m_webHost->hiddenInput(QStringLiteral("baseName"), baseName)
        + m_webHost->hiddenInput(QStringLiteral("showOnly"), edit ? QStringLiteral("No") : QStringLiteral("Yes"))
        + m_webHost->hiddenInput(QStringLiteral("tk"), tk);
    const QString base = m_webHost->casterBaseUrl(secure, listener, addressKind);
    if (edit)
        return m_webHost->createPostForm(base + QStringLiteral("/VESK::EDIT_PUSHINRES"), QStringLiteral("Edit"),
                                         QStringLiteral("Edit this PUSH-In reservation"), hidden, true, true, 4);
    return m_webHost->createPostForm(base + QStringLiteral("/VESK::SHOW_PUSHINRES"), QStringLiteral("Details"),
                                     QStringLiteral("Show this PUSH-In reservation"), hidden, true, false, 4);
}

// Works in three stages: settle the session, the record and its owner, with a rejection text on
// failure; return the read-only table when edit is off; else fill the form template and add the
// fields one by one. The page string is passed through every formAdd call.
QString PushedInReservations::reservationFormPage(const QString &baseName, bool edit, const QString &tk, bool secure,
                                                  const QString &newName, int listener) const
{
    if (!m_webHost)
        return QStringLiteral("<br><b>Rejected</b>:<br>Reservation system offline.");
    const ReservationWebSession session = m_webHost->sessionOf(tk);
    // From here on index tells the cases apart: -1 is a new reservation, 0 or more an existing
    // one. An empty baseName without edit is not new; it goes through the lookup like any other
    // name.
    const bool isNew = baseName.isEmpty() && edit;
    const int index = isNew ? -1 : indexOfNameOrAlt(baseName);
    QString ownerCode;
    if (isNew) {
        // A new reservation belongs to the session that creates it.
        if (!session.known || session.realm.isEmpty())
            return kNotFound;
        // An operator creates the record without an owner, as "CA000000"; a customer's session
        // puts its own realm on it.
        ownerCode = session.operatorSession ? kNoOwner : session.realm;
    } else {
        if (index < 0)
            return kNotFound;
        // The realm is normalised before it is compared: a record with an empty realm or "CAroot"
        // counts as "CA000000". A customer session of realm "CA000123" therefore gets neither that
        // record nor one of "CA000124", while an operator session gets both.
        ownerCode = ownerRealmAt(index);
        if (ownerCode.isEmpty() || ownerCode == QLatin1String("CAroot"))
            ownerCode = kNoOwner;
        // Another owner's record reads as unknown.
        if (!session.known || (!session.operatorSession && session.realm != ownerCode))
            return kNotFound;
    }
    // A copy of the record, or a default one for a new reservation, so the code below can read r
    // without testing index. Where a new reservation needs another starting value than the default
    // record's, index is tested.
    const PushInReservation r = index >= 0 ? m_list.at(index) : PushInReservation();
    // An existing record goes by its mount point even when baseName was its alternative name, so
    // the form posts the mount point back.
    const QString name = isNew ? newName.trimmed() : r.mountPt;
    QString code, ownerName, email, phone;
    parseContact(r.contact, &code, &ownerName, &email, &phone);

    // The review ends here, before the form template is fetched. It has no row for the password.
    if (!edit) {
        QString text = QStringLiteral("<br>Summary details for this Push-In Reservation (in read only mode).<br><table>");
        // Values are escaped, labels are not, so a label must stay fixed text. The two-argument
        // arg() fills both places in one pass: a value containing "%1" is shown as written.
        const auto row = [&](const QString &label, const QString &value) {
            text += QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>").arg(label, escHtml(value));
        };
        row(QStringLiteral("Reservation Name"), name);
        if (!r.altMountPt.isEmpty())
            row(QStringLiteral("Listed As"), r.altMountPt);
        row(QStringLiteral("Owner"), r.contact);
        row(QStringLiteral("Caster Table Entry"), r.casterEntry);
        // oneIp decides, not the address: a record that still holds an address while oneIp is off
        // shows "any".
        row(QStringLiteral("Only from IP"), r.oneIp ? r.ipAddress : QStringLiteral("any"));
        row(QStringLiteral("NTRIP Rev2 user"), r.useRev2 ? r.userName : QStringLiteral("-"));
        row(QStringLiteral("Uses"), QString::number(r.useCount));
        return text + QStringLiteral("</table>");
    }

    const QString word = name.isEmpty() ? QStringLiteral("Create") : QStringLiteral("Update");
    QString page = m_webHost->formTemplate();
    // Names, the token and the post address pass through htmlFormText() because they are set into
    // the page's markup. The base address is asked for with address kind -1, as this method is
    // given none.
    formFillPage(&page,
                 QStringLiteral("Editing the reservation for <i>'%1'</i> ")
                     .arg(name.isEmpty() ? QStringLiteral("Enter name") : htmlFormText(name)),
                 QStringLiteral("You are editing %1 <i>Push-In</i> reservation for the Base <b>%2</b>. Edit the below values "
                                "and press <b>Update...</b> when done. A confirmation page will be returned with success or "
                                "failure.")
                     .arg(index >= 0 ? QStringLiteral("an existing") : QStringLiteral("a new"),
                          name.isEmpty() ? QStringLiteral("(enter it's name)") : htmlFormText(name)),
                 QString(), QString(), htmlFormText(tk),
                 htmlFormText(m_webHost->casterBaseUrl(secure, listener, -1) + QStringLiteral("/VESK::UPDATE_PUSHINRES")),
                 htmlNoBreak(QStringLiteral("%1 the Reservation").arg(word), false),
                 htmlNoBreak(QStringLiteral("Submit these changes to %1 the PUSH_In reservation.").arg(word), false), true);
    formAddRaw(&page, QStringLiteral("<h3>Base Station Details</h3><hr>"));
    formAddStatus(&page, QStringLiteral("MountPt Name"), QStringLiteral("baseName"), htmlFormText(name),
                  name.isEmpty() ? QStringLiteral("Enter a valid MountPt string for the Base, using only chars a~z, A~Z, "
                                                  "0~9 or '-' or '_' ")
                                 : QString(),
                  QString(), QStringLiteral("green"), false);
    // Takes the name unescaped, unlike the status line above it. This is the baseName sent to
    // UPDATE_PUSHINRES.
    formAddHidden(&page, QStringLiteral("baseName"), name);
    // A stored password never reaches a page: a blank field keeps it. Only
    // a new reservation's proposal, not stored yet, is shown.
    if (index >= 0)
        formAddPassword(&page, QStringLiteral("Password"), QStringLiteral("pw"), QString(),
                        QStringLiteral("Leave blank to keep the present password."), false);
    else
        formAddText(&page, QStringLiteral("Password *"), QStringLiteral("pw"), randomPassword(8),
                    QStringLiteral("Password for the base station"), QString(), true, false);
    // The value argument stays empty because the replacement below writes it. That replacement
    // searches the page for the exact text name="Rev2", so it has to come after this call and
    // depends on the markup formAddCheckBox() produces.
    formAddCheckBox(&page, QStringLiteral("NTRIP Revision to Use"), QStringLiteral("Rev2"), QString(),
                    QStringLiteral("&nbsp;&nbsp;Rev2, Use with modern Pro grade devices (Hemisphere, Leica, Trimble, "
                                   "Topcon, etc.)."),
                    r.useRev2);
    // The update reads the revision as "Rev2" = "Rev2".
    page.replace(QStringLiteral("name=\"Rev2\""), QStringLiteral("name=\"Rev2\" value=\"Rev2\""));
    // Offered whatever the revision, so the operator can tick Rev2 and enter the account in one
    // step; the review shows the user name only for a Rev2 record.
    formAddText(&page, QStringLiteral("Account Name (for Rev2)"), QStringLiteral("rev2user"), r.userName,
                QStringLiteral("User Acccount name (only used only with Rev2 connections)"), QString(), false, false);
    // Asked only while no record exists; an existing reservation's form leaves both fields out.
    if (index < 0) {
        formAddText(&page, QStringLiteral("City"), QStringLiteral("city"), QString(),
                    QStringLiteral("Enter the Nearest City the Base is located by"), QString(), false, false);
        formAddText(&page, QStringLiteral("Country"), QStringLiteral("county"), QString(), QString(), QString(), false,
                    false);
    }
    // Ticked for a new reservation whatever the default record says; an existing one shows its own
    // setting. A browser sends a checkbox only when it is ticked, so an unticked one reaches the
    // update as a missing field.
    formAddCheckBox(&page, QStringLiteral("Parse Message Stream"), QStringLiteral("parse"), QStringLiteral("Yes"),
                    QStringLiteral("&nbsp;&nbsp;Leave checked to Auto-Parse the Data Stream."), index < 0 || r.parsing);
    formAddCheckBox(&page, QStringLiteral("Hide in Caster Table"), QStringLiteral("hidden"), QStringLiteral("Yes"),
                    QStringLiteral("&nbsp;&nbsp;The mountPt will not be seen by others in the Caster Table."), r.hidden);
    // The field is filled only while the restriction is on, with the stored padded address turned
    // back by unpadIpText(). An address kept with oneIp off is not shown, since it restricts
    // nothing.
    formAddText(&page, QStringLiteral("Restrict to this IP"), QStringLiteral("ip"),
                index >= 0 && r.oneIp ? unpadIpText(r.ipAddress) : QString(), QStringLiteral("Typically is left blank"),
                QStringLiteral("Enter a valid source IP only if you wish to restrict the connection source"), false, false);
    // The entry without its line end: the field is one line.
    const QString entryLine = QString(r.casterEntry).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).trimmed();
    // Line ends are removed wherever they stand, not only at the end: "A\r\nB" becomes "AB". The
    // work is done on a copy, as remove() changes the string it is called on.
    formAddText(&page, QStringLiteral("Caster Table Entry"), QStringLiteral("caster"), entryLine,
                QStringLiteral("Typically is left blank, VESK will complete these details for you."),
                QStringLiteral("Enter a valid Caster Table Entry, or leave blank (VESK will create entry). "), false, false);
    formAddCheckBox(&page, QStringLiteral("Log Raw Data"), QStringLiteral("logData"), QStringLiteral("Yes"),
                    QStringLiteral("&nbsp;&nbsp;Log Raw data stream."), r.logging);

    formAddRaw(&page, QStringLiteral("<h3>Owner Details</h3><hr>"));
    // May be null; both uses below test it first.
    CustomerStore *customers = m_webHost->customers();
    // Only an operator session with write access may pick another account. The list opens with
    // "/", ahead of the customers' choices.
    if (session.operatorSession && session.readWrite && customers)
        formAddSelect(&page, QStringLiteral("Assign to a new Customer Account<br>(if desired)"), QStringLiteral("caNew"),
                      QString(), QStringList {QStringLiteral("/")} + customers->customerChoices());
    formAddStatus(&page, QStringLiteral("Customer Account"), QStringLiteral("ca"), htmlFormText(ownerCode),
                  QStringLiteral("This value is assigned by the Caster."), QString(), QStringLiteral("green"), false);
    // Sends the normalised owner from above, so a record with an empty realm posts "CA000000" and
    // not an empty value.
    formAddHidden(&page, QStringLiteral("ca"), ownerCode);
    // A customer's contact is its own record's; the operator edits the label.
    formAddText(&page, QStringLiteral("Owner Name"), QStringLiteral("ownerName"), ownerName, QString(), QString(), false,
                false);
    // A customer session gets no e-mail field, so its form posts none; name and phone are offered
    // to both kinds of session.
    if (session.operatorSession)
        formAddText(&page, QStringLiteral("Owner eMail"), QStringLiteral("email"), email, QString(), QString(), false,
                    false);
    formAddText(&page, QStringLiteral("Owner Phone"), QStringLiteral("phone"), phone, QString(), QString(), false, false);
    formAddCheckBox(&page, QStringLiteral("eMail with changes"), QStringLiteral("emailOnChanges"), QStringLiteral("Yes"),
                    QStringLiteral("&nbsp;&nbsp;A confirmation eMail will be sent with these details once accepted."),
                    false);
    // Needs a real owner that the customer store knows: "CA000000" and a realm without an account
    // get no details line. The summary is already HTML and goes in unescaped.
    if (ownerCode != kNoOwner && customers && customers->findCustomerIndex(ownerCode) >= 0)
        formAddStatus(&page, QStringLiteral("Customer Details"), QStringLiteral("caScrap"),
                      customers->getOwnerSummaryHtml(ownerCode), QString(), QString(), QStringLiteral("green"), false);
    // Ends the run of formAdd calls on this page; new fields belong above it.
    formClearItems(&page);
    return page;
}
