/*
 * Serves the web pages that show, create, change and delete push-in reservations. Every handler
 * reads its fields from the client's request and returns a complete HTML page, also when it
 * refuses. Saving runs from the input checks through the choice of owner and the rebuilt caster
 * entry to the list and its file, then to the customers' base lists and an optional mail. Deleting
 * takes two requests: the first shows the record and asks for the password, the second checks it
 * and removes the record. A position in the reservation list holds only until the list changes, so
 * each request looks it up again by name.
 */
#include "web/reservationforms.h"

#include "accounts/customerstore.h"
#include "caster/connection/aclient.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/namechecks.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/serverstores.h"
#include "caster/upkeep/stationupkeep.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/iptextpadding.h"
#include "foundation/htmlform.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/validators.h"
#include "model/mountpt.h"
#include "web/accountforms.h"
#include "web/reports.h"
#include "web/reportshtml.h"
#include "web/webinputcheck.h"

#include <QLocale>
#include "foundation/texthelpers.h"

namespace {

// A stored contact ends in a blank; its e-mail is taken only after the
// last blank, so the label is read without the trailing one, else the
// e-mail stays in the name and the next save writes it there twice.
void parseFormContact(const QString &label, QString *code, QString *name, QString *email, QString *phone)
{
    parseAccountLabel(label.trimmed(), code, name, email, phone);
}

bool exactlyYes(const QString &value)
{
    // The form's switches count as on only with this exact value. Anything else, a plain "Yes" or
    // an empty text included, is off.
    return value == QLatin1String("=Yes");
}

} // namespace

// Each pointer becomes null when the one it comes from is missing, and the handlers test for that.
// The list and the customers are read through m_server, and members are initialised in the order
// of their declaration, so m_server has to be declared before both.
ReservationForms::ReservationForms(Reports *reports, aClient *client, const WebRequester &who)
    : m_reports(reports),
      m_client(client),
      m_who(who),
      m_server(reports ? reports->server() : nullptr),
      m_list(m_server ? m_server->reservations() : nullptr),
      m_customers(m_server ? m_server->stores().customers() : nullptr)
{
}

// Returns the value as it was sent: callers trim it where blanks don't count and escape it before
// it goes into a page. Without a client the result is empty, which the handlers treat like a
// missing field.
QString ReservationForms::param(const char *key) const
{
    return m_client ? m_client->requestParams().getRequestParam(QLatin1String(key)) : QString();
}

// CA000000 stands for a record without an owner's realm, so callers can compare and pass on owners
// without a special case for empty text.
QString ReservationForms::ownerAt(int index) const
{
    const QString realm = m_list ? m_list->ownerRealmAt(index) : QString();
    return realm.isEmpty() ? QStringLiteral("CA000000") : realm;
}

// Finds a record by its name or its listed name and returns -1 both when there is none and when
// the requester may not touch it. A caller that must tell the two apart has to ask the list as
// well, as updatePushInReservation does.
int ReservationForms::visibleReservation(const QString &name, bool write) const
{
    if (!m_list || name.isEmpty())
        return -1;
    const int i = m_list->indexOfNameOrAlt(name);
    if (i < 0 || !WebCommandAccess::mayTouch(m_who, ownerAt(i), write))
        return -1;
    return i;
}

// An empty result means the name may be used; otherwise it is the finished rejection page. It is
// meant for new names only, so callers first make sure that no record has the name.
QString ReservationForms::heldNameRefusal(const QString &name) const
{
    // A reservation left out keeps its names until the operator deletes or
    // mends it: nobody reserves them anew, the operator neither.
    if (const QString holder = m_list ? m_list->nameHolder(name) : QString(); !holder.isEmpty())
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br><b>%1</b> is held by %2; the name cannot be "
                                                    "reserved.")
                                         .arg(escHtml(name), escHtml(holder)));
    // The operator may give any other name; a customer only one no other
    // owner holds.
    if (!m_server || !m_who.isCustomer())
        return QString();
    const QString reason = m_server->nameChecks().reservationRefusal(name, m_who.realm);
    if (reason.isEmpty())
        return QString();
    return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>") + reason);
}

// Keeps the customers' base lists in step with a reservation's owner. If base A moves from an
// owner with A, B to one with C, the lists become B and A, C. An unchanged owner ends the call at
// once.
void ReservationForms::moveBase(const QString &name, const QString &from, const QString &to)
{
    if (!m_customers || from == to)
        return;
    bool changed = false;
    for (const QString &id : {from, to}) {
        const int i = m_customers->findCustomerIndex(id);
        Customer *c = i >= 0 ? m_customers->getCustomerAt(i) : nullptr;
        // An owner that is no customer is skipped while the other one is still handled. CA000000
        // keeps no base list, so moving a base there only takes it from the old owner.
        if (!c || id == QLatin1String("CA000000"))
            continue;
        QStringList bases = c->getBaseList();
        // Removed from the new owner's list as well, so a name already there moves to the front
        // and doesn't appear twice.
        bases.removeAll(name);
        if (id == to)
            bases.prepend(name);
        c->setBases(bases);
        c->modified = true;
        changed = true;
    }
    // One write after both customers are done, and none if nothing was touched.
    if (changed)
        m_customers->saveCustomers(false);
}

QString ReservationForms::pushInReservationPage(bool showOnly)
{
    const QString name = param("baseName").trimmed();
    // Only a request to show needs a name; an edit may come without one, to start a new
    // reservation.
    if (name.isEmpty() && showOnly)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No PUSH_In Reservation was provided."));
    if (!m_list)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Reservation system offline."));
    // Asking for an edit is not enough: a session without write access gets the same form for
    // reading only.
    const bool editable = !showOnly && m_who.readWrite;
    // An edit of a name no record has offers a new reservation; a name that
    // has one (also after "Use Name Anyway") opens that record's form.
    const bool isNew = editable && m_list->indexOfNameOrAlt(name) < 0;
    // Names that are held or belong to others are refused before the form appears, so nobody fills
    // it in for nothing. Saving repeats the check, because the name may have been taken in the
    // meantime.
    if (isNew) {
        const QString refusal = heldNameRefusal(name);
        if (!refusal.isEmpty())
            return refusal;
    }
    // For a new reservation the record name is left empty, and the typed name travels as a
    // separate argument.
    const QString form = m_list->reservationFormPage(isNew ? QString() : name, editable, m_who.token,
                                                     m_reports->isRequestSecure(m_client), name,
                                                     m_client ? m_client->listenerIndex() : 0);
    // The list reports its own refusal as the form text, so the text is tested before a normal
    // page head is put in front of it.
    if (PushedInReservations::isRejection(form))
        return m_reports->rejectPage(form);
    return m_reports->reportsHtml()->pageHead(QStringLiteral("Push-In Reservations Management"), true, true) + form;
}

// Creates or changes a reservation, depending on whether the name has a record. Everything that
// can refuse the request comes first, so a rejected one leaves the list, the files and the
// customers unchanged.
QString ReservationForms::updatePushInReservation()
{
    const QString name = param("baseName").trimmed();
    if (name.isEmpty())
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No PUSH_In Reservation name was provided."));
    if (!m_list)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Reservation system offline."));
    // The two lookups give three cases. If both find the record, it is changed; if neither does, a
    // new one is made; if only the first does, it belongs to another owner and the request is
    // refused. Without the first lookup that last case would look like a free name.
    const int exists = m_list->indexOfNameOrAlt(name);
    const int index = visibleReservation(name, true);
    if (exists >= 0 && index < 0)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Unable to find matching PUSH_In Reservation entry: "
                                                    "<b>%1</b> is reserved by another owner; the name cannot be reserved.")
                                         .arg(escHtml(name)));

    // A copy, used only for the input rules: what is taken out here can still be read through
    // param. The client can't be null at this point, since param would then have given an empty
    // name and the request would have ended above.
    QMap<QString, QString> posted = m_client->requestParams().getRequestParams();
    posted.remove(QStringLiteral("VESK"));
    posted.remove(QStringLiteral("agent"));
    if (index >= 0) {
        // The stored name stays; a blank password keeps the present one.
        posted.remove(QStringLiteral("baseName"));
        if (posted.value(QStringLiteral("pw")).trimmed().isEmpty())
            posted.remove(QStringLiteral("pw"));
    }
    // A blank field for the new owner means no change, so it is not checked as an account.
    if (posted.value(QStringLiteral("caNew")).trimmed().isEmpty())
        posted.remove(QStringLiteral("caNew"));
    // A customer's e-mail is read from its account further down. The posted one is neither checked
    // nor stored.
    if (m_who.isCustomer())
        posted.remove(QStringLiteral("email"));
    QString errors;
    // Errors are collected instead of stopping at the first one, so a single answer can list all
    // the fields to mend.
    bool ok = WebInputCheck::validateInputs(posted, m_reports->inputRules(m_who.operatorSession), &errors);
    const auto lineCheck = [&](const char *key, bool noSemicolon) {
        if (!WebInputCheck::isPlainLine(param(key), noSemicolon)) {
            errors += QStringLiteral("Invalid %1 string, control characters%2 are not allowed.<br>")
                          .arg(QLatin1String(key), noSemicolon ? QStringLiteral(" and ';'") : QString());
            ok = false;
        }
    };
    // The caster entry may contain ';' because its fields are separated by it. In the city or
    // county the same character would add a field to the entry and shift those after it.
    lineCheck("caster", false);
    for (const char *key : {"rev2user", "county", "phone", "ownerName", "city", "pw"})
        lineCheck(key, true);
    // A new record has no earlier password to fall back on, so here a blank one is an error.
    if (index < 0 && param("pw").trimmed().isEmpty()) {
        errors += QStringLiteral("Invalid password string, no value provided.<br>");
        ok = false;
    }
    if (!ok)
        return m_reports->reportsHtml()->pageHead(QStringLiteral("Error in Push-In Edit Request"), true, true)
            + QStringLiteral("Request was rejected, please fix below the item(s) and resubmit.<br>") + errors;
    // Only a new record takes a name. A change keeps the stored one, so its name is not tested
    // again.
    if (index < 0) {
        const QString refusal = heldNameRefusal(name);
        if (!refusal.isEmpty())
            return refusal;
    }
    // The quota applies to customers adding a record. The operator and changes to present records
    // are exempt, so a customer at its limit can still edit what it has.
    if (index < 0 && m_who.isCustomer()) {
        const QString warning = AccountForms::quotaWarning(m_who, m_customers, 3, nullptr);
        if (!warning.isEmpty())
            return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>") + warning);
    }

    // The owner: a customer's records are its own; the operator keeps the
    // present owner unless it names an existing customer.
    const QString oldOwner = index >= 0 ? ownerAt(index) : QString();
    QString owner = index >= 0 ? oldOwner : QStringLiteral("CA000000");
    QString email = param("email").trimmed();
    if (m_who.isCustomer()) {
        // A customer can't give a record away: the owner comes from its session, whatever the
        // field for the new owner says.
        owner = m_who.realm;
        email = m_customers ? m_customers->getOwnerEmail(owner) : QString();
    } else {
        const QString caNew = param("caNew").trimmed();
        // An unknown account is passed over without an error and the owner stays as it was.
        // CA000000 is allowed by name, because it need not be among the customers.
        if (m_who.readWrite && !caNew.isEmpty() && m_customers
            && (caNew == QLatin1String("CA000000") || m_customers->findCustomerIndex(caNew) >= 0))
            owner = caNew;
    }
    // The owner enters the reservation through this contact text; no other field set below carries
    // the realm.
    const QString contact = accountLabelText(owner, param("ownerName").trimmed(), email, param("phone").trimmed());
    const QString ip = param("ip").trimmed();

    // A change starts from a copy of the stored record, so what the form doesn't offer, such as
    // the base number, the use counts and the time of last use, keeps its value.
    PushInReservation r = index >= 0 ? m_list->reservationAt(index) : PushInReservation();
    // The caster entry passes through a mount point, so its name field is
    // the reservation's.
    MountPt scratch;
    // The request may have found the record by its listed name, so a change takes the stored name
    // and not the typed one.
    const QString stationName = index >= 0 ? r.mountPt : name;
    scratch.setName(stationName);
    // The settings file shows an entry's line end as the text "\r\n"; an
    // entry copied from there ends the line, it is no text of its last field.
    QString entry = param("caster").trimmed();
    // The ending is four visible characters, a backslash, r, a backslash and n, and not a real
    // line break, so trimming alone would leave it. The loop also removes several in a row, with
    // or without blanks between them.
    while (entry.endsWith(QLatin1String("\\r\\n")))
        entry = entry.left(entry.size() - 4).trimmed();
    // The order matters: the whole entry is read first and the separate fields then replace parts
    // of it. A blank city or county keeps what the entry says.
    scratch.setStrLine(entry, true);
    if (!param("city").trimmed().isEmpty())
        scratch.setStrIdentifier(param("city"), true);
    if (!param("county").trimmed().isEmpty())
        scratch.setStrCountry(param("county"), true);
    // Set after the entry has been read, so an entry pasted from another station can't bring its
    // own mount point name along.
    scratch.setStrMountpoint(stationName, true);
    r.casterEntry = scratch.strLine(true, false);
    r.userName = param("rev2user");
    // A blank password leaves r.password alone, which on a change is the stored one.
    const QString pw = param("pw").trimmed();
    if (!pw.isEmpty())
        r.password = pw;
    r.ipAddress = ip;
    // The address text is stored in any case, but oneIp is set only for a valid IPv4 address. A
    // blank field therefore turns it off.
    r.oneIp = isValidIpv4(ip);
    r.parsing = exactlyYes(param("parse"));
    r.logging = exactlyYes(param("logData"));
    r.hidden = exactlyYes(param("hidden"));
    r.useRev2 = param("Rev2") == QLatin1String("Rev2");
    r.contact = contact;
    // More lenient than exactlyYes: "y", "Yes" and "=Yes" all ask for the mail, as the text is put
    // into capitals and only its start counts.
    const QString emailSwitch = param("emailOnChanges").trimmed().toUpper();
    const bool mail = emailSwitch.startsWith(QLatin1String("Y")) || emailSwitch.startsWith(QLatin1String("=Y"));

    QString page;
    // Position of the record for the mail and the cross-check: the known index on a change, looked
    // up after adding for a new record.
    int at = index;
    bool saved = true;
    if (index < 0) {
        r.mountPt = name;
        r.altMountPt.clear();
        // Taken only when a record is created; a change keeps its number.
        r.baseNum = m_server->counters().nextBaseNumberText();
        r.loggingPt = 1;
        r.useCount = r.sessionCount = 0;
        // Never used yet: until its first use, the time of last use is the
        // time it was made.
        r.lastUsed = Clock::instance()->nowUtc();
        r.lastUsedIP.clear();
        m_list->addReservation(r);
        // Looked up by name, as the place of the added record isn't known beforehand. Should it
        // not be found, at is -1 and the steps that need a position are skipped.
        at = m_list->indexOfNameOrAlt(name);
        page = m_reports->reportsHtml()->pageHead(QStringLiteral("Create New Push_In Reservation"), true, true)
            + QStringLiteral("<br>Created the new PUSH_In Reservation entry <font color=blue>'<b>%1</b>'</font> - now ready "
                             "for use.<br><br>")
                  .arg(escHtml(name));
        m_reports->log(QStringLiteral("Web API command, Added PUSH-In reservation for: <font color=blue><b>%1</b></font>")
                           .arg(escHtml(name)),
                       2);
        // A new record has the whole list written, while a change below saves just its own entry.
        saved = m_list->saveReservations();
    } else {
        m_list->updateReservation(index, 0, r);
        page = m_reports->reportsHtml()->pageHead(QStringLiteral("Push-In Reservations Creation/Update"), true, true)
            + QStringLiteral("<br>The PUSH_In Reservation entry <font color=blue>'<b>%1'</b>'</font> has been updated.<br><br>")
                  .arg(escHtml(r.mountPt));
        m_reports->log(QStringLiteral("Web API command, Edited PUSH-In reservation for: <font color=blue><b>%1</b></font>")
                           .arg(escHtml(r.mountPt)),
                       2);
        saved = m_list->saveOneReservation(index);
    }
    // A failed write is reported on the page, but the record in memory keeps the new values and
    // the steps below still run.
    if (!saved)
        page += QStringLiteral("<br><font color=red><b>The reservations file could not be written.</b></font><br>");
    // For a new record the old owner is empty and the base is only added to the new owner's list.
    // If the owner stayed the same, nothing happens.
    moveBase(r.mountPt, oldOwner, owner);
    QString mailName, mailAddress, code;
    // Called after the list has been updated, since the mail is made from the record at this
    // position and not from the posted fields. The page mentions the mail only if the call
    // succeeds.
    if (mail && at >= 0 && m_server->stations().sendReservationRegistrationMail(at, &mailAddress, &mailName, &code)) {
        page += QStringLiteral("<br>&nbsp&nbsp;An email with these changes has been queued for: <font color=green><b>%1  "
                               "&lt;%2&gt;</b></font><br>")
                    .arg(escHtml(mailName), escHtml(mailAddress));
    }
    // The cross-check of a new reservation is the operator's: it names
    // other owners' records.
    if (index < 0 && at >= 0 && m_who.operatorSession && mailName.isEmpty() && mailAddress.isEmpty()) {
        QString c, n, e, p;
        parseFormContact(contact, &c, &n, &e, &p);
        // The cross-check gets the bare e-mail address, so the angle brackets around it in the
        // contact text are taken off.
        e.remove(QLatin1Char('<'));
        e.remove(QLatin1Char('>'));
        page += m_server->nameChecks().crossCheckReport(at, c, name, n, e, p, r.password, true);
    }
    // Sent as the last step, when the list, its file and the base lists have been dealt with, so
    // receivers don't meet a half-finished change.
    emit m_list->listChanged(QString());
    return page;
}

// The first step of deleting: it describes the record and asks for the password, but changes
// nothing.
QString ReservationForms::removePushInReservationPage()
{
    const QString name = param("baseName").trimmed();
    if (name.isEmpty())
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No PUSH_In Reservation name was provided."));
    if (!m_list)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Reservation system offline."));
    const int index = visibleReservation(name, true);
    // A name without a record and a record of another owner get the same answer, so the page
    // doesn't tell which of the two it was.
    if (index < 0)
        return m_reports->rejectPage(QStringLiteral("<br><b>Delete Rejected</b>:<br>Unable to find a matching Push_In reservation "
                                                  "by that name (%1).<br><br>")
                                       .arg(escHtml(name)));
    const PushInReservation r = m_list->reservationAt(index);
    QString code, ownerName, email, phone;
    parseFormContact(r.contact, &code, &ownerName, &email, &phone);
    QString owner = QStringLiteral("<b>%1</b>").arg(escHtml(ownerName));
    if (!email.isEmpty())
        owner += QStringLiteral(", &lt;%1&gt;, ").arg(escHtml(email));
    if (!phone.isEmpty())
        owner += QStringLiteral(", Ph:%1, ").arg(escHtml(phone));
    // The contact text writes the account code with "C#" where the realm has "CA": "C#000123" is
    // shown as "CA000123".
    owner += QStringLiteral("(%1)").arg(escHtml(QString(code).replace(QLatin1String("C#"), QLatin1String("CA"))));
    // The C locale gives English day and month names whatever the language of the system. The time
    // is converted to UTC to match the "(UTC)" in the texts below.
    const QString when = QLocale::c().toString(r.lastUsed.toUTC(), QStringLiteral("ddd MMMM d yyyy 'at' h:m:s ap"));
    QString use;
    // With no use so far, lastUsed still holds the time the record was made, as set in
    // updatePushInReservation. That is why the same date is shown here as the creation and in the
    // other branch as the last use.
    if (r.useCount == 0) {
        use = QStringLiteral("The PUSH_In reservation for <b>%1</b><br>Has never been used.  <br>It was created on: %2 "
                             "(UTC)<br>Owner Contact Details: %3<br>")
                  .arg(escHtml(r.mountPt), when, owner);
    } else {
        // %L3 and %L4 write the counts with the group separators of the default locale, so 12345
        // may appear as 12,345. The first count covers the time since the restart, the second the
        // whole life of the record.
        use = QStringLiteral("The PUSH_In reservation for <b>%1</b><br>Was last used on: %2 (UTC)<br>And has been used %L3 "
                             "times since the last Caster restart<br>It has been used %L4 times since it was first "
                             "created. <br>")
                  .arg(escHtml(r.mountPt), when)
                  .arg(r.sessionCount)
                  .arg(r.useCount);
        if (!r.contact.isEmpty())
            use += QStringLiteral("Owner Contact Details: %1<br>").arg(owner);
    }
    if (r.connected)
        use += QStringLiteral("Note: The Base Station is currently <b>connected and active</b>. <br>If you delete the Push-In "
                              "reservation the connection will remain active. <br>And any current or new connected users "
                              "(NTRIP Clients) will not be affected. <br>But the Base will not be able to re-connect with "
                              "this reservation. <br>");
    QString page = m_reports->reportsHtml()->getFormTemplate();
    // The form posts to the command of the second step, so only the answer to this page can remove
    // the record.
    formFillPage(&page, QStringLiteral("Delete the reservation for <i>'%1'</i> ").arg(escHtml(r.mountPt)), use,
                 QStringLiteral("Press the Delete button to remove the entry."), QString(), htmlFormText(m_who.token),
                 htmlFormText(m_reports->requestBaseUrl(m_client) + QStringLiteral("/VESK::REMOVE_PUSHINRES2")),
                 htmlNoBreak(QStringLiteral("Delete this Entry"), false),
                 htmlNoBreak(QStringLiteral("The entry will be removed, there is no undo"), false), true);
    // The name is sent along unseen, so the second request can find the same record without
    // relying on a position that may have changed by then.
    formAddHidden(&page, QStringLiteral("baseName"), name);
    formAddPassword(&page, QStringLiteral("Password *"), QStringLiteral("pw"), QString(),
                    QStringLiteral("&nbsp;&nbsp;Reenter your admin password to confirm"), true);
    formClearItems(&page);
    return m_reports->reportsHtml()->pageHead(QStringLiteral("Push-In Reservations Delete"), true, true) + page;
}

// The second step of deleting. It trusts nothing from the first page but the name: password,
// address and access are all tested here, and the record is looked up again.
QString ReservationForms::removePushInReservationConfirmed()
{
    WebSessionTable &sessions = m_reports->sessions();
    const QString pw = param("pw").trimmed();
    // Three tests must pass before the list is even read: the session isn't the built-in one, the
    // password is that of its login, and the address sent matches the session's. The address is
    // padded first, so that both sides are compared in the same form.
    if (m_who.builtIn || !sessions.passwordMatches(m_who.token, pw)
        || padIpText(param("sourceIP").trimmed()) != sessions.sessionAddressOf(m_who.token)) {
        m_reports->log(QStringLiteral("Web API request from %1 %2 is invalid pw use, rejected.")
                           .arg(escHtml(m_client->mountPt().userOrLabel()), escHtml(m_client->mountPt().ipPortText(false))),
                       4);
        // Nothing is removed; the page says why.
        return m_reports->rejectPage(QStringLiteral("<br><b>Delete Rejected</b>:<br>The password does not match the one "
                                                    "of this session's login. The PUSH_In Reservation was not removed.<br><br>"));
    }
    const QString name = param("baseName");
    if (name.isEmpty())
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>No PUSH_In Reservation name was provided."));
    if (!m_list)
        return m_reports->rejectPage(QStringLiteral("<br><b>Rejected</b>:<br>Reservation system offline."));
    // Access is tested again because this is a separate request, and the record may have been
    // removed or given to another owner since the form was shown.
    const int index = visibleReservation(name, true);
    if (index < 0)
        return m_reports->rejectPage(QStringLiteral("<br><b>Delete Rejected</b>:<br>Unable to find a matching Push_In reservation "
                                                  "by that name (%1).<br><br>")
                                       .arg(escHtml(name)));
    // Owner and name are read before the removal; afterwards the index no longer points to this
    // record.
    const QString owner = ownerAt(index);
    const QString mountPt = m_list->reservationAt(index).mountPt;
    // The record found, whether by its name or its listed name.
    m_list->releaseLiveStream(index);
    // Comes after releaseLiveStream, which needs the index while it still belongs to this record.
    m_list->removeAt(index);
    const bool saved = m_list->saveReservations();
    // CA000000 has no base list, so this only takes the name out of the former owner's list. A
    // record that had no owner needs no change, as both sides are then equal.
    moveBase(mountPt, owner, QStringLiteral("CA000000"));
    m_reports->log(QStringLiteral("Web API command, Removed PUSH-In reservation for: <font color=blue><b>%1</b></font>")
                       .arg(escHtml(mountPt)),
                   6);
    emit m_list->listChanged(QString());
    if (!saved)
        return m_reports->reportsHtml()->pageHead(QStringLiteral("PUSH_In Reservation: %1 was not deleted.").arg(escHtml(mountPt)), true, true)
            + QStringLiteral("<br><br><font color=red><b>The reservations file could not be written.</b></font><br>");
    return m_reports->reportsHtml()->pageHead(QStringLiteral("PUSH_In Reservation: %1 has been deleted.").arg(escHtml(mountPt)), true, true)
        + QStringLiteral("<br><br>Delete completed.<br><br><br>");
}
