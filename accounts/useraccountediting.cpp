// The editor flow of the user accounts.
#include "accounts/useraccountediting.h"

#include "accounts/accountmailer.h"
#include "accounts/accountsession.h"
#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountpages.h"
#include "accounts/useraccountstore.h"
#include "foundation/validators.h"
#include "model/mountpt.h"

void UserAccountEditing::copyUserAccount(UserAccount *to, const UserAccount *from, bool withRunState)
{
    if (!to || !from || to == from)
        return;
    to->id = from->id;
    to->owner = from->owner;
    to->name = from->name;
    to->storedPassword = from->storedPassword;
    to->password = from->password;
    to->beingEdited = from->beingEdited;
    to->disabled = from->disabled;
    to->timeDisabled = from->timeDisabled;
    to->reasonText = from->reasonText;
    to->connectionLimit = from->connectionLimit;
    to->changed = from->changed;
    to->createRev = from->createRev;
    to->emailList = from->emailList;
    to->createTime = from->createTime;
    to->lastEditTime = from->lastEditTime;
    to->geoActive = from->geoActive;
    to->geoIsRect = from->geoIsRect;
    to->geoCircle = from->geoCircle;
    to->geoNorthWest = from->geoNorthWest;
    to->geoSouthEast = from->geoSouthEast;
    for (int i = 0; i < 8; ++i)
        *to->restriction(i) = *from->restriction(i);
    to->endTime = from->endTime;
    to->listA = from->listA;
    to->listB = from->listB;
    if (withRunState) {
        // The mails the account got go on with it; an edit never puts back
        // what held when it began.
        for (int m = 0; m < UserAccount::UseMarkCount; ++m)
            to->useMail[m] = from->useMail[m];
        to->connectionsLifetime = from->connectionsLifetime;
        to->bytesIn = from->bytesIn;
        to->bytesOut = from->bytesOut;
        to->nmeaCnt = from->nmeaCnt;
        to->connectedSec = from->connectedSec;
        to->connectedSecRemaining = from->connectedSecRemaining;
        to->remainingStampUtc = from->remainingStampUtc;
        to->activeConnections = from->activeConnections;
        to->lastUse = from->lastUse;
        to->lastMountPt = from->lastMountPt;
        to->lastErrTime = from->lastErrTime;
        to->lastErrMsg = from->lastErrMsg;
    }
}

bool UserAccountEditing::beginEdit(int index, UserAccount *working)
{
    UserAccount *a = m_store.getUserAt(index);
    if (!a || !working)
        return false;
    m_store.resetAccount(working, false);
    a->beingEdited = true;
    copyUserAccount(working, a, true);
    return true;
}

void UserAccountEditing::beginCreate(UserAccount *working)
{
    if (working)
        m_store.resetAccount(working, true);
}

UserAccount *UserAccountEditing::finishEdit(UserAccount *editing, const UserAccount &working,
                                          const AccountEditorResults &r, bool *saved)
{
    if (editing && m_store.indexOfAccount(editing) < 0)
        editing = nullptr;
    UserAccount *stored = nullptr;
    if (editing) {
        copyUserAccount(editing, &working, false);
        editing->beingEdited = true; // until the end of the flow
        editing->changed = true;
        stored = editing;
    }
    if (r.disconnectActiveUsers && m_store.server())
        m_store.server()->abortClientsOfUser(working.name);

    UserAccountOptions options = m_store.options();
    options.emOnUsrChanges = r.mailOwner;
    options.emInvoiceReminder = r.sendInvoiceReminder;
    options.emReminders = r.emailOnEndTime;
    options.em1month = r.emailAt1month;
    options.em1week = r.emailAt1week;
    options.em1day = r.emailAt1day;
    options.emCCadmin = r.emailCCadmin;
    if (!r.defaultUseTimeText.isEmpty())
        options.defaultUseTime = r.defaultUseTimeText;
    if (r.defaultUseTimeSec > 0)
        options.defaultUseTimeSec = r.defaultUseTimeSec;
    m_store.setOptions(options);

    if (editing) {
        if (editing->disabled || r.disconnectActiveUsers) {
            for (const AccountSessionRef &c : qAsConst(editing->activeConnections)) {
                if (c)
                    c->closeSocket();
            }
        }
        if (editing->byUse.mode == 1)
            m_store.stampUseRemaining(editing);
    } else {
        auto *a = new UserAccount;
        copyUserAccount(a, &working, true);
        for (int tries = 0; tries < 3 && m_store.findUserIndexById(a->id) >= 0; ++tries)
            a->id = m_store.nextUserId();
        if (m_store.findUserIndexById(a->id) >= 0) {
            m_store.log(4, QStringLiteral("<font color=red><b>WARNING:</b></font> Unable to create new user account <b>%1</b> [%2], "
                                          "please contact VESK support.")
                               .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped()));
            delete a;
            return nullptr;
        }
        a->changed = true;
        a->beingEdited = false;
        if (a->emailList.isEmpty())
            a->emailList = UserAccountStore::defaultEmailFlags();
        m_store.appendAccount(a);
        stored = a;
    }
    const bool written = m_store.saveEdit(false);
    if (saved)
        *saved = written;
    m_store.saveOptions();
    if (!written)
        m_store.log(2, m_store.unsavedAccountText(stored->name));
    else if (editing)
        m_store.log(4, QStringLiteral("The user account <b>%1</b> has been edited and saved.").arg(stored->name.toHtmlEscaped()));
    else
        m_store.log(4, QStringLiteral("The new user account <b>%1</b> has been created.").arg(stored->name.toHtmlEscaped()));

    if (m_store.options().emOnUsrChanges && stored->owner != QLatin1String("CA000000"))
        mailSummaryToOwner(stored, false);
    if (r.emailOnTimeAdded && r.useTimeAdded && stored->owner != QLatin1String("CA000000"))
        mailSummaryToOwner(stored, true);

    stored->beingEdited = false;
    m_store.accounting().bookPendingUseTime(stored);
    return stored;
}

void UserAccountEditing::cancelEdit(UserAccount *editing)
{
    if (!editing || m_store.indexOfAccount(editing) < 0)
        return;
    editing->beingEdited = false;
    m_store.accounting().bookPendingUseTime(editing);
}

void UserAccountEditing::mailSummaryToOwner(UserAccount *a, bool timeAdded)
{
    AccountsServer *server = m_store.server();
    CustomerDirectory *customers = server ? server->customers() : nullptr;
    CustomerContact owner;
    if (!customers || !customers->findCustomer(a->owner, &owner))
        return;
    const QString email = owner.primaryEmail;
    if (email.isEmpty() || !isValidEmail(email)) {
        if (!timeAdded)
            m_store.log(6, QStringLiteral("<font color=red><b>Note:</b></font> Unable to send user account details for <b>%1</b><br>"
                                          "&nbsp;&nbsp;The email for <b>%1</b> in the customer records [%2] is not valid.")
                               .arg(a->name.toHtmlEscaped(), owner.fullName.toHtmlEscaped()));
        return;
    }
    if (!server->mailer())
        return;
    const QString body = UserAccountPages::userSummaryHtml(m_store, a, &m_store.options().userRptPre, true, true, true, true, false,
                                                          &m_store.options().userRptPost);
    const QString what = QStringLiteral("User %1Account details for <b>%2</b>")
                             .arg(timeAdded ? QStringLiteral("TIME ") : QString(), a->name.toHtmlEscaped());
    const QString to = QStringLiteral("the owner <font color=blue><b>%1</b></font> at <font color=green><b>&lt;%2&gt;</b></font>")
                           .arg(owner.fullName.toHtmlEscaped(), email.toHtmlEscaped());
    UserAccountStore::MailReport report;
    report.queued = QStringLiteral("%1: eMail queued for %2.").arg(what, to);
    report.notQueued = QStringLiteral("<font color=red><b>Error!</b></font> %1: eMail could not be queued for %2.").arg(what, to);
    report.sent = QStringLiteral("%1: eMail sent to %2.").arg(what, to);
    report.refused = [what, to](const QString &why) {
        return QStringLiteral("<font color=red><b>Error!</b></font> %1: eMail could not be sent (%2) to %3.").arg(what, why, to);
    };
    m_store.mailReported(email, owner.fullName, QStringLiteral("NTRIP User Account: %1").arg(a->name), body, 6, report);
}

