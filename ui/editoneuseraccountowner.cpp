// The user account editor's owner: the customer summary on the Basic tab,
// assigning the account to a customer and creating one for it.
#include "ui/editoneuseraccount.h"

#include "accounts/accountsview.h"
#include "accounts/customer.h"
#include "accounts/customerstore.h"
#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "foundation/labels.h"
#include "ui/customerlistdialog.h"
#include "ui/editoneuseraccountform.h"
#include "ui/userdatadialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

namespace {
// This id counts as "no owner", just as an empty one does.
const QString kNoOwner = QStringLiteral("CA000000");
} // namespace

// ---------------------------------------------------------------------- owner

void EditOneUser_Account::showOwner()
{
    // The display is built from the working copy, so callers must store a new owner in m_working
    // before they call this. m_working must not be null here.
    const QString owner = m_working->owner;
    m_ui->lb_CAvalue->setText(owner.toHtmlEscaped());
    QString summary;
    if (owner.isEmpty() || owner == kNoOwner) {
        summary = QStringLiteral("No Customer / Owner Account has been<br>assigned to this User Account.");
        m_ui->lb_CustomerTop->clear();
        m_ui->lb_customerName->clear();
    } else {
        // Either the store or its host may be absent. Without a customer store the name and
        // summary are fixed sample text, and the rest of the method runs as usual.
        CustomerStore *customers = m_store && m_store->dialogHost() ? m_store->dialogHost()->customerStore() : nullptr;
        QString name;
        if (customers) {
            name = customers->getOwnerName(owner);
            summary = customers->getOwnerSummaryHtml(owner);
        } else {
            name = QStringLiteral("Cust-Name");
            summary = QStringLiteral("A summary of the owner is shown go here,<br>things like eMail and phone details.");
        }
        // The name is plain text going into rich text, so it is escaped. The summary is already
        // HTML and is passed to setHtml() unchanged.
        m_ui->lb_customerName->setText(QStringLiteral("<font color=blue>%1<font>").arg(name.toHtmlEscaped()));
        m_ui->lb_CustomerTop->setText(
            QStringLiteral("Customer:<br><font color=blue><b>%1</b></font>").arg(name.toHtmlEscaped()));
    }
    // The number of line breaks serves as an estimate of the text's height. Up to three breaks
    // leave the box's size alone; 5 breaks give 18 * 5 + 18 = 108 pixels, and 12 give 10 * 12 + 18
    // = 138. From 24 breaks on the result would be 258 or more and is held at 250, with the
    // maximum set to match.
    const int n = summary.count(QStringLiteral("<br>"));
    if (n > 3) {
        int h = n <= 10 ? 18 * n + 18 : 10 * n + 18;
        if (h > 250) {
            m_ui->txUser_CustomerSummary->setMaximumHeight(250);
            h = 250;
        }
        m_ui->txUser_CustomerSummary->setMinimumHeight(h);
    }
    m_ui->txUser_CustomerSummary->setHtml(summary);
    if (n > 3) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Growing by one pixel makes the window resize, so that its layout is worked out again
        // with the new minimum height.
        resize(width(), height() + 1);
    }
}

// Lets the user pick an existing customer as owner. The dialog is opened without waiting, so the
// method returns before a choice is made and the result is dealt with in the handler connected to
// finished. Only the working copy and m_pendingOwner are changed.
void EditOneUser_Account::on_pbCustAssign_clicked()
{
    // The working copy's name comes first, then the one typed in the form. It is only tested for
    // being present and is not used further.
    QString name = m_working ? m_working->name : QString();
    if (name.isEmpty())
        name = m_ui->lnEdtUserName->text();
    if (name.isEmpty()) {
        m_ui->basic_StatusLabel->setText(QStringLiteral("<b>Note:</b> Before selecting a Customer Account,<br>Please "
                                                        "enter the User Name for this account."));
        return;
    }
    CustomerStore *customers = m_store && m_store->dialogHost() ? m_store->dialogHost()->customerStore() : nullptr;
    if (!customers)
        return;
    // One choice per customer: its display name (with the "[Max FULL] " mark
    // of a customer that owns as many accounts as it may) and its id as the
    // choice's data, so that the pick names exactly one customer even when
    // one display name begins another's or two customers share one.
    struct Choice
    {
        QString item;
        QString tip;
        QString id;
    };
    QVector<Choice> rows;
    // Each tooltip is the customer's details after its "#", headed "Customer".
    QStringList tips = customers->getOwnerContactHtml(true, true, true, true, true, true);
    rewriteListItems(tips, QStringLiteral("#"), QStringLiteral("Customer"), false);
    // Customer and tooltip are matched by index, so they must be joined in one row before the
    // sort. If there are fewer tips than customers, the remaining rows get an empty tip.
    for (int i = 0; i < customers->customerCount(); ++i) {
        const Customer *c = customers->getCustomerAt(i);
        QString item;
        // A limit of zero or less means no limit. With maxUsers 5, a customer with 5 accounts is
        // marked and one with 4 is not.
        if (c->maxUsers > 0 && c->getUserCount() >= c->maxUsers)
            item = QStringLiteral("[Max FULL] ");
        item += c->getDisplayName();
        rows.append({item, i < tips.size() ? tips.at(i) : QString(), c->id});
    }
    // The mark is part of the compared text, so full customers are listed together and not among
    // the others by name. Equal entries keep the store's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Choice &a, const Choice &b) {
        return a.item.compare(b.item, Qt::CaseInsensitive) < 0;
    });
    // The sorted rows are split into three lists with matching indexes. They are on the heap
    // because the dialog outlives this method, and the finished handler deletes them.
    auto *items = new QStringList;
    auto *tooltips = new QStringList;
    auto *ids = new QStringList;
    for (const Choice &r : qAsConst(rows)) {
        items->append(r.item);
        tooltips->append(r.tip);
        ids->append(r.id);
    }
    // If there is no owner, or its id is not found, the default customer is proposed instead. This
    // is only a preselection; nothing is assigned until the user accepts.
    Customer *current = m_working->owner.isEmpty() ? nullptr : customers->findCustomer(m_working->owner);
    if (!current) {
        customers->refreshCasterAddress();
        current = customers->defaultCustomer();
    }
    const QString currentName = current ? current->getDisplayName() : QString();

    auto *dialog = new UserDataDialog(this);
    // The dialog deletes itself once closed, so nothing here may keep a pointer to it beyond the
    // finished handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    UserDataSetup s;
    s.title = QStringLiteral("Select the Customer Account");
    s.prompt = QStringLiteral("Pick the <i>Customer</i> Account to own this <i>User</i> Account");
    s.subText = QStringLiteral("The Combo shows the existing Customer Accounts, tooltips show details");
    s.statusText = currentName.toHtmlEscaped();
    s.initialText = currentName;
    s.textMode = true;
    s.maxLength = 40;
    s.comboItems = items;
    s.comboToolTips = tooltips;
    s.comboData = ids;
    s.placeholder = QStringLiteral("pick an item");
    s.selectOnly = true;
    dialog->setUp(s);
    // The current owner's own entry, not the first of its name.
    if (current) {
        // The search is by id. If the id is not in the list, findData() returns -1 and the
        // selection left by setUp() stays.
        const int at = dialog->comboBox()->findData(current->id, Qt::UserRole);
        if (at >= 0)
            dialog->comboBox()->setCurrentIndex(at);
    }
    // The lists are released first because every path, cancelling included, passes through here.
    // Qt defers the dialog's own deletion, so its combo can still be read below. With this as the
    // context object the handler is dropped if the editor goes away first.
    connect(dialog, &QDialog::finished, this, [this, dialog, items, tooltips, ids](int result) {
        delete items;
        delete tooltips;
        delete ids;
        if (result != QDialog::Accepted) {
            m_ui->basic_StatusLabel->setText(QStringLiteral("<b>Note:</b> No Customer Account was selected.<br>"));
            showOwner();
            return;
        }
        // The choice is the combo's entry: its text and its customer id.
        const QString choice = dialog->comboBox()->currentText().trimmed();
        const QString full = QStringLiteral("[Max FULL] ");
        // The text must match the mark put on the rows above character for character, trailing
        // space included. A marked customer is refused and the owner stays as it was; the mark is
        // cut off for the message.
        if (choice.startsWith(full)) {
            m_ui->basic_StatusLabel->setText(
                QStringLiteral("<font color=red><b>Note:</b> Not able to assign the value.</font><br>The Customer "
                               "Account: <b>%1</b> allready<br>has as many User Accounts as they are allowed.<br>[You can "
                               "change this value by editing the Customer Account]")
                    .arg(choice.mid(full.size()).toHtmlEscaped()));
        } else if (choice.isEmpty()) {
            m_ui->basic_StatusLabel->setText(QStringLiteral("<b>Note:</b> You must select a Customer Account.<br>"));
        } else {
            const QString id = dialog->currentData().toString();
            // An entry without an id changes neither the owner nor the status text.
            if (!id.isEmpty()) {
                m_working->owner = id;
                m_pendingOwner = id;
                m_ui->basic_StatusLabel->setText(
                    QStringLiteral("<b>Note:</b> Assigned to a Customer Account:<br>&nbsp;&nbsp;<b>%1</b>")
                        .arg(choice.toHtmlEscaped()));
            }
        }
        // Also runs after a refused or empty choice, so the summary always shows the owner
        // actually held in m_working.
        showOwner();
    });
    dialog->open();
}

// Creates a new customer and makes it the owner of this account. Unlike on_pbCustAssign_clicked(),
// it gets the id directly from showNew() and needs no finished handler.
void EditOneUser_Account::on_pb_EditCust_clicked()
{
    QString name = m_working ? m_working->name : QString();
    if (name.isEmpty())
        name = m_ui->lnEdtUserName->text();
    if (name.isEmpty()) {
        m_ui->basic_StatusLabel->setText(QStringLiteral("<b>Note:</b> Before creating a new Customer Account,<br>Please "
                                                        "enter the User Name for this account."));
        return;
    }
    CustomerStore *customers = m_store && m_store->dialogHost() ? m_store->dialogHost()->customerStore() : nullptr;
    if (!customers)
        return;
    // Made on first use and kept for later clicks; the editor is its parent and deletes it.
    if (!m_customerList) {
        // A list window of its own, never shown: its customer editor then
        // opens over this editor. The store keeps its registered editor.
        CustomerEditing *registered = customers->editing();
        m_customerList = new CustomerListDialog(customers, nullptr, this);
        // The registration is read before the list window is built and put back afterwards, so any
        // change made during construction is undone.
        customers->setEditing(registered);
    }
    const QString id = m_customerList->showNew(true);
    // An empty id means there is no new customer to assign, and the existing owner is kept.
    if (!id.isEmpty() && m_working) {
        m_working->owner = id;
        m_pendingOwner = id;
    }
    showOwner();
}
