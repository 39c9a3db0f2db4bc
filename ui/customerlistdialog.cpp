/*
 * Shows the stored customers as rows of a tree and lets the operator add, edit, remove, report on
 * and eMail them. A row carries the customer's id, which the button slots turn back into a store
 * record through selected(). Add and Edit meet in editCustomer, which opens a window-modal editor
 * and hands the accepted record to the store when it finishes. CustomerWindows makes the list
 * window on demand; both register with the store as its editor, so CustomerWindows has to register
 * again after constructing the window.
 */
#include "ui/customerlistdialog.h"

#include "accounts/useraccountstore.h"
#include "caster/server/namechecks.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"
#include "caster/server/theserver.h"
#include "foundation/labels.h"
#include "ui/userdatadialog.h"
#include "ui/userseditdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Item data role for the customer id kept in hidden column 7. It lies above Qt::UserRole (256), so
// it cannot collide with the roles Qt uses itself.
const int kRecordRole = 1234;

class CustomerBoxPrompt : public AccountsPrompt
{
public:
    bool confirm(QWidget *parent, const QString &title, const QString &text, bool defaultNo) override
    {
        // Anything but Yes counts as a refusal, including Close. defaultNo puts the Enter key on
        // No, which the delete questions ask for.
        return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Close,
                                    defaultNo ? QMessageBox::No : QMessageBox::Yes)
            == QMessageBox::Yes;
    }
    bool askRecipient(QWidget *parent, QString *recipient, bool *ccAdmin) override
    {
        return askReportRecipient(parent, QStringLiteral("eMail a Customer Account report"), recipient, ccAdmin);
    }
};

// Returns the first customer id found anywhere in the text: CA followed by at least six digits.
// "CA000123 North" gives "CA000123", while "CA123" has too few digits and gives an empty string.
QString ownerIdIn(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("CA\\d{6,}"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

// Fills one cell and its tooltip from a list, in three forms: empty shows a placeholder, a single
// entry shows itself, and more show a count, so three bases read "3 Bases" with the names left to
// the tooltip. Cell text is plain, but the tooltip is rich text, so the entries are escaped only
// there.
void listCell(QTreeWidgetItem *item, int column, const QStringList &list, const QString &emptyTip, const QString &kind,
              const QString &oneLabel, const QString &manyLabel)
{
    if (list.isEmpty()) {
        item->setText(column, column == 4 ? QStringLiteral("0 Users") : QStringLiteral(" "));
        item->setToolTip(column, emptyTip);
    } else if (list.size() == 1) {
        item->setText(column, list.first());
        item->setToolTip(column, QStringLiteral("%1<br><font color=blue><b><nobr>%2</nobr></b></font>")
                                     .arg(oneLabel, list.first().toHtmlEscaped()));
    } else {
        QStringList escaped;
        for (const QString &s : list)
            escaped << s.toHtmlEscaped();
        item->setText(column, QStringLiteral("%1 %2").arg(list.size()).arg(kind));
        // The count fills %1 first; the label and the joined names then go in together in one
        // pass, so a percent sign in a name is not taken for a placeholder.
        item->setToolTip(column, QStringLiteral("<b>%1</b> %2<br><font color=blue><b>&nbsp;&nbsp;<nobr>%3</b></font>")
                                     .arg(list.size())
                                     .arg(manyLabel, escaped.join(QStringLiteral(",</nobr><br>&nbsp;&nbsp;"))));
    }
}
} // namespace

CustomerListDialog::CustomerListDialog(CustomerStore *store, TheServer *server, QWidget *parent)
    : QDialog(parent), m_store(store), m_server(server)
{
    setObjectName(QStringLiteral("CustomerListDialog"));
    setWindowTitle(QStringLiteral("Customer Account Details"));
    resize(800, 300);
    setMinimumSize(400, 300);
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    const auto button = [this, row](const QString &name, const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        row->addWidget(b);
        return b;
    };
    QPushButton *add = button(QStringLiteral("bt_Add"), QStringLiteral("Add..."),
                              QStringLiteral("<html><head/><body><p>Add a new contact.</p></body></html>"));
    QPushButton *edit = button(QStringLiteral("bt_Edit"), QStringLiteral("Edit..."),
                               QStringLiteral("<html><head/><body><p>Edit the selected contact.</p></body></html>"));
    QPushButton *remove = button(QStringLiteral("bt_Remove"), QStringLiteral("Remove"),
                                 QStringLiteral("<html><head/><body><p>Remove the selected contact.<br/></p><p>If you remove a "
                                                "contact, you will then be asked if you wish to remove any User Accounts "
                                                "associated with it.<br/></p></body></html>"));
    row->addStretch();
    m_hidePws = new QCheckBox(QStringLiteral("Hide Passwords"), this);
    m_hidePws->setObjectName(QStringLiteral("chkBx_HidePWs"));
    m_hidePws->setChecked(true);
    m_hidePws->setToolTip(QStringLiteral("<html><head/><body><p>Passwords are never shown in reports and eMails.</p></body></html>"));
    row->addWidget(m_hidePws);
    QPushButton *report = button(QStringLiteral("bt_Report"), QStringLiteral("Report"),
                                 QStringLiteral("<html><head/><body><p>Send a report to the document viewer for "
                                                "Printing.</p></body></html>"));
    QPushButton *email = button(QStringLiteral("bt_Email"), QStringLiteral("eMail"),
                                QStringLiteral("<html><head/><body><p>Send a report by eMail.</p></body></html>"));
    auto *info = new QToolButton(this);
    info->setObjectName(QStringLiteral("tbInfo"));
    info->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    info->setToolTip(QStringLiteral("<html><head/><body><p>Bring up a web page with details regarding how to use this "
                                    "dialog.</p></body></html>"));
    row->addWidget(info);
    layout->addLayout(row);
    m_treeLabel = new QLabel(QStringLiteral("Tree summary label"), this);
    m_treeLabel->setObjectName(QStringLiteral("treeViewLabel"));
    layout->addWidget(m_treeLabel);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setAlternatingRowColors(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setItemsExpandable(false);
    m_tree->setSortingEnabled(true);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_tree);
    m_status = new QLabel(QStringLiteral("Status summary label"), this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setTextFormat(Qt::RichText);
    layout->addWidget(m_status);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The slots are connected by hand. Their names also fit Qt's on_object_signal pattern, so
    // calling connectSlotsByName on this dialog as well would run them twice per click.
    connect(add, &QPushButton::clicked, this, &CustomerListDialog::on_bt_Add_clicked);
    connect(edit, &QPushButton::clicked, this, &CustomerListDialog::on_bt_Edit_clicked);
    connect(remove, &QPushButton::clicked, this, &CustomerListDialog::on_bt_Remove_clicked);
    connect(report, &QPushButton::clicked, this, &CustomerListDialog::on_bt_Report_clicked);
    connect(email, &QPushButton::clicked, this, &CustomerListDialog::on_bt_Email_clicked);
    connect(info, &QToolButton::clicked, this, [this]() {
        // m_store is a QPointer and reads null once the store is destroyed, so it is tested at the
        // click and not just at construction.
        if (m_store)
            m_store->openHelpPage(QStringLiteral("/kb/knowledge-base/viewing-the-customers-list/"));
    });
    // The signal's item and column are dropped; the Edit slot works on the tree's current row,
    // which the first click has already set.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &CustomerListDialog::on_bt_Edit_clicked);
    if (m_store) {
        m_store->setEditing(this);
        connect(m_store, &CustomerStore::customersChanged, this, &CustomerListDialog::populateTree);
    }
    // The window comes back where it was; the server writes the geometry to
    // the settings when the program ends.
    if (m_server && !m_server->settings().geometry(QStringLiteral("custAccountsGeometry")).isEmpty())
        restoreGeometry(m_server->settings().geometry(QStringLiteral("custAccountsGeometry")));
    connect(this, &QDialog::finished, this, [this]() {
        if (m_server)
            m_server->settings().setGeometry(QStringLiteral("custAccountsGeometry"), saveGeometry());
    });
    populateTree();
}

// Gives up the registration only if it is still this window's own. When CustomerWindows has taken
// it over, clearing it here would leave the store without an editor.
CustomerListDialog::~CustomerListDialog()
{
    if (m_store && m_store->editing() == this)
        m_store->setEditing(nullptr);
}

CustomerWindows::CustomerWindows(CustomerStore *store, TheServer *server, QWidget *parent)
    : m_store(store), m_server(server), m_parent(parent)
{
    if (m_store)
        m_store->setEditing(this);
}

CustomerWindows::~CustomerWindows()
{
    delete m_window.data();
    if (m_store && m_store->editing() == this)
        m_store->setEditing(nullptr);
}

CustomerListDialog *CustomerWindows::window()
{
    // Made on first use and made again if the earlier window has been destroyed in the meantime,
    // since the QPointer then reads null. Closing the window just hides it, so it is reused.
    if (!m_window && m_store) {
        m_window = new CustomerListDialog(m_store, m_server, m_parent);
        // The window edits through the store; this object stays the entry.
        m_store->setEditing(this);
    }
    return m_window.data();
}

void CustomerWindows::show()
{
    if (CustomerListDialog *w = window()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void CustomerWindows::editStoredCustomer(const QString &id)
{
    if (CustomerListDialog *w = window())
        w->editStoredCustomer(id);
}

// Returns the injected prompt or the shared message boxes, never null. Callers must not delete the
// result.
AccountsPrompt *CustomerListDialog::prompt() const
{
    static CustomerBoxPrompt boxes;
    return m_prompt ? m_prompt : &boxes;
}

// Throws away the existing rows and builds one per store record. Item pointers taken earlier, and
// the current row, do not survive it.
void CustomerListDialog::populateTree()
{
    m_tree->clear();
    m_tree->setColumnCount(8);
    m_tree->setHeaderLabels({QStringLiteral("Short Name\n(The Realm)"), QStringLiteral("Full Name\n  (or Firm Name)"),
                             QStringLiteral("Phone#"), QStringLiteral("Master\reMail"), QStringLiteral("User Accounts"),
                             QStringLiteral("Base Stations"), QStringLiteral("Staff Accounts"), QStringLiteral("Ptr")});
    const int count = m_store ? m_store->customerCount() : 0;
    m_status->setText(QStringLiteral("Loading <b>%L1</b> client entries...").arg(count));
    // Rows are filled while detached and added in one call, so the sorted tree is not rearranged
    // for every cell that is set.
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < count; ++i) {
        const Customer *c = m_store->getCustomerAt(i);
        auto *item = new QTreeWidgetItem;
        item->setText(0, c->getDisplayName());
        item->setToolTip(0, c->getSummaryHtml());
        item->setText(1, c->getFullName().isEmpty() ? QStringLiteral("    (%1)").arg(c->getFirmName()) : c->getFullName());
        item->setToolTip(1, c->getSummaryHtml());
        item->setText(2, c->getPrimaryPhone());
        item->setToolTip(2, c->getContactsHtml());
        item->setText(3, c->getPrimaryEmail());
        item->setToolTip(3, c->getContactsHtml());
        listCell(item, 4, c->getUserList(),
                 QStringLiteral("<nobr>There are no <font color=blue><b>User Accounts</b></font> assigned to this Customer "
                                "yet.<nobr><br><br><nobr>To add some... Select the entry, press <b>Edit</b>,  then use the "
                                "<br><nobr><nobr><b>User Accounts</b> button on the right to add/remove Users.<nobr>"),
                 QStringLiteral("Users"), QStringLiteral("User Account:"), QStringLiteral("User Accounts:"));
        // Adds to the tooltip that listCell has just set, so it has to follow that call. With 3
        // accounts and maxUsers 5 it reads "Has used 3 of 5"; a maxUsers of zero or less adds no
        // line.
        if (c->maxUsers > 0)
            item->setToolTip(4, item->toolTip(4)
                                    + QStringLiteral("<br><nobr>Has used <b>%1</b> of <b>%2</b> allowed User Accounts.</nobr>")
                                          .arg(c->getUserCount())
                                          .arg(c->maxUsers));
        listCell(item, 5, c->getBaseList(),
                 QStringLiteral("<nobr>There are no <font color=blue><b>Base Station Reservations</b></font> assigned to this "
                                "Customer yet.<nobr><br><br><nobr>To add some... Select the entry, press <b>Edit</b>,  then "
                                "use the <br><nobr><nobr><b>Base Stations</b> button on the right to add/remove Bases.<nobr>"),
                 QStringLiteral("Bases"), QStringLiteral("Base Station:"), QStringLiteral("Base Stations:"));
        listCell(item, 6, c->getStaffNames(),
                 QStringLiteral("<nobr>There are no <font color=blue><b>Staff Accounts</b></font> assigned to this Customer "
                                "yet.<nobr><br><br><nobr>To add some... Select the entry, press <b>Edit</b>,  then use the "
                                "<br><nobr><nobr><b>Staff Accounts</b> button on the right to add/remove Staff.<nobr>"),
                 QStringLiteral("Staff"), QStringLiteral("Staff Accounts:"), QStringLiteral("Staff Accounts:"));
        // The row carries the id, not a pointer: a record removed meanwhile
        // is then simply not found.
        item->setData(7, kRecordRole, c->id);
        rows << item;
    }
    m_tree->addTopLevelItems(rows);
    m_tree->hideColumn(7);
    for (int col = 0; col < 7; ++col)
        m_tree->resizeColumnToContents(col);
    m_treeLabel->setText(QStringLiteral("Loaded %1 entries").arg(rows.size()));
    m_status->setText(QStringLiteral("Select an entry to operate on it. <b>Hover</b> the mouse over any entry to see more "
                                     "details."));
}

// Turns the current row into its store record by id. Null means that there is no row, no store or
// no such customer any more; a non-null result therefore implies a live m_store, which is why the
// button slots use m_store untested after checking it.
Customer *CustomerListDialog::selected() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || !m_store)
        return nullptr;
    return m_store->getCustomerAt(m_store->findCustomerIndex(item->data(7, kRecordRole).toString()));
}

void CustomerListDialog::selectMessage(const QString &text)
{
    if (m_store)
        m_store->log(text, 4);
    m_status->setText(text);
}

// Collects the user accounts and base stations that the customer editor can offer, with their
// present owners. Without a server both lists are empty.
CustomerCandidates CustomerListDialog::candidates() const
{
    CustomerCandidates out;
    if (!m_server)
        return out;
    if (UserAccountStore *users = m_server->stores().userAccounts()) {
        for (int i = 0; i < users->getUserCount(); ++i)
            out.users.append({users->getUserNameAt(i), users->getUserIdAt(i), users->getOwnerAt(i), QString()});
    }
    // Every base station the caster knows, kind by kind, with its owner
    // text: the PUSH-In reservations, then the relay, serial, RAW TCP/IP and
    // NEAR slots, idle ones included, so that a station can be given to a
    // customer before its source first connects.
    QStringList labels, owners;
    // labels and owners run in parallel: entry i of one belongs to entry i of the other. Each
    // source must add to both, in the same order and for the same slots, or the stations after it
    // would be paired with the wrong owners.
    if (PushedInReservations *reservations = m_server->reservations()) {
        labels += reservations->nameList(true, true, true);
        owners += reservations->ownerList();
    }
    const NameChecks &names = m_server->nameChecks();
    labels += names.relayStreamNames(true, true);
    owners += names.relayAccountNames(true);
    labels += names.serialStreamNames(true, true);
    owners += names.serialAccountNames(true);
    labels += names.rawTcpStreamNames(true, true);
    owners += names.rawTcpAccountNames(true);
    labels += names.nearStreamNames(true, true);
    owners += names.nearAccountNames(true);
    // A slot keeps only its owner's id; the owner's name completes it, so
    // that the label names the owner.
    for (QString &owner : owners) {
        owner = owner.trimmed();
        // Only a text that is nothing but an id is completed. "CA000123" gains a space and the
        // owner's name, "CA000123 North" has its name already, and the no-owner marker is left as
        // it is.
        if (m_store && !owner.contains(QLatin1Char(' ')) && ownerIdIn(owner) == owner
            && owner != PushedInReservations::kNoOwner)
            owner += QLatin1Char(' ') + m_store->getOwnerName(owner);
    }
    // Works on the completed texts, so it has to come after the loop above; its result is read
    // with the same index as labels.
    const QStringList ownerTexts = NameChecks::ownerLabels(owners);
    for (int i = 0; i < labels.size() && i < owners.size(); ++i) {
        // A label that is empty or begins with a space names no station and is left out.
        if (labels.at(i).section(QLatin1Char(' '), 0, 0).isEmpty())
            continue;
        out.bases.append({labels.at(i), QString(), ownerIdIn(owners.at(i)), ownerTexts.at(i)});
    }
    return out;
}

// Opens the editor and returns at once; the outcome arrives later in the finished handler. The
// caller's record need only live until the return, and this method passes the edited record to the
// store only through acceptEdit.
void CustomerListDialog::editCustomer(const Customer &record, bool isNew, bool disableAssignments)
{
    if (!m_store)
        return;
    auto *editor = new EditOneCustomer_Account(this);
    m_editor = editor;
    // The editor deletes itself after closing, and m_editor, a QPointer, then turns null, so
    // editor() does not return a stale pointer.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    editor->setPrompt(m_prompt);
    if (m_server && !m_server->settings().geometry(QStringLiteral("custEditGeometry")).isEmpty())
        editor->restoreGeometry(m_server->settings().geometry(QStringLiteral("custEditGeometry")));
    editor->setUp(record, m_store, candidates(), m_store->isVerbose());
    editor->setAssignButtonsDisabled(disableAssignments);
    // Copied because the handler below runs after this method has returned, when a reference to
    // the caller's record may no longer be valid.
    const QString nickname = record.nickname;
    const QString email = record.getPrimaryEmail();
    connect(editor, &QDialog::finished, this, [this, editor, isNew, nickname, email](int result) {
        // Saved on cancel too. The editor still exists here, because deletion on close is deferred
        // to the event loop.
        if (m_server)
            m_server->settings().setGeometry(QStringLiteral("custEditGeometry"), editor->saveGeometry());
        if (result == QDialog::Accepted) {
            // An accepted but blank record is dropped. For an existing customer that means the
            // stored record stays as it was, not that it is removed.
            if (editor->isBlank())
                m_store->log(QStringLiteral("<b>Note:</b> This customer account record has no content, <b>was ignored</b>."), 4);
            else
                m_store->acceptEdit(editor->record(), isNew);
        } else if (isNew) {
            m_store->log(QStringLiteral("Creation of the new customer account was cancelled."), 4);
        } else {
            m_store->log(QStringLiteral("Edit of the customer account <font color=green><b><i>%1</i> %2</b></font> was "
                                        "cancelled.")
                             .arg(nickname.toHtmlEscaped(),
                                  email.isEmpty() ? QString() : QStringLiteral("&lt;%1&gt;").arg(email.toHtmlEscaped())),
                         4);
        }
    });
    editor->open();
}

void CustomerListDialog::editStoredCustomer(const QString &id)
{
    const Customer *c = m_store ? m_store->getCustomerAt(m_store->findCustomerIndex(id)) : nullptr;
    if (!c)
        return;
    if (!isVisible())
        show();
    editCustomer(*c, false, false);
}

// Wraps the asynchronous editCustomer into a blocking call. quiet leaves the list window as it is
// and also turns the editor's assignment buttons off.
QString CustomerListDialog::showNew(bool quiet)
{
    if (!m_store)
        return QString();
    if (!quiet)
        show();
    const Customer fresh(m_store->nextCustomerId());
    editCustomer(fresh, true, quiet);
    // The caller learns the id only of a customer that was made: wait for
    // the editor (it is window-modal, as the caller's own editor is).
    if (QPointer<EditOneCustomer_Account> editor = m_editor) {
        QEventLoop loop;
        // Both ends are covered: finished is the normal one, destroyed stops the wait if the
        // editor is deleted without finishing. editCustomer connected its own handler first, so
        // the store has been offered the record before the loop ends.
        connect(editor, &QDialog::finished, &loop, &QEventLoop::quit);
        connect(editor, &QObject::destroyed, &loop, &QEventLoop::quit);
        // If the editor has already closed, its finished signal is past and the loop would wait
        // for nothing.
        if (editor->isVisible())
            loop.exec();
    }
    // Success is judged by looking the id up in the store, not by the dialog's result. A cancelled
    // editor and an accepted blank record therefore both give an empty string.
    return m_store && m_store->findCustomerIndex(fresh.id) >= 0 ? fresh.id : QString();
}

void CustomerListDialog::on_bt_Add_clicked()
{
    if (m_store)
        editCustomer(Customer(m_store->nextCustomerId()), true, false);
}

void CustomerListDialog::on_bt_Edit_clicked()
{
    Customer *c = selected();
    if (!c) {
        selectMessage(QStringLiteral("Please first <b>Select a row</b> to edit that Customer."));
        return;
    }
    m_store->log(QStringLiteral("Editing Customer <font color=green><b>%1</b></font>...").arg(c->nickname.toHtmlEscaped()), 4);
    editCustomer(*c, false, false);
}

// Asks first about the customer, then once per associated user account. Refusing the first
// question changes nothing; refusing a later one keeps that account and goes on to the next.
void CustomerListDialog::on_bt_Remove_clicked()
{
    Customer *c = selected();
    if (!c) {
        selectMessage(QStringLiteral("Please first <b>Select a row</b> to remove that Customer."));
        return;
    }
    // The first of: full name, display name, contacts block (already HTML),
    // firm name.
    QString description;
    for (const QString &t : {c->getFullName().trimmed().toHtmlEscaped(), c->getDisplayName().trimmed().toHtmlEscaped(),
                             c->getContactsHtml().trimmed(), c->getFirmName().trimmed().toHtmlEscaped()}) {
        if (description.isEmpty())
            description = t;
    }
    if (description.isEmpty())
        description = QStringLiteral("Odd; This account <b>does not have any details</b> to display...");
    // The user list's entries are "name (id)"; the names are what the
    // operator knows and what the accounts are removed by.
    const QStringList names = namesBeforeParen(c->getUserList());
    QStringList users;
    for (const QString &u : names)
        users << u.toHtmlEscaped();
    QStringList bases, staff;
    for (const QString &b : c->getBaseList())
        bases << b.toHtmlEscaped();
    for (const QString &s : c->getStaffNames())
        staff << s.toHtmlEscaped();
    const int longest = std::max({users.size(), bases.size(), staff.size()});
    // The longest of the three lists sets the entries per line for them all, so a large customer
    // gives a wider question, not just a taller one. 30 entries give 4 per line, 31 give 6, 101
    // give 10, 151 give 12 and 401 give 20.
    const int perLine = longest > 400 ? 20 : longest > 150 ? 12 : longest > 100 ? 10 : longest > 30 ? 6 : 4;
    // Closes and reopens nobr around the break, because the lists are placed inside nobr tags in
    // the text below.
    const QString lineBreak = QStringLiteral("</nobr><br><nobr>");
    const QString text =
        QStringLiteral("<nobr>Are you sure you want to <font color=red><b>Delete</b></font> this Customer Account?</nobr><br>"
                       "&nbsp;&nbsp;&nbsp;<font color=blue><b>%1</b></font><br><br><nobr>If you delete the account you will "
                       "then be asked if you wish to also delete</nobr><br>&nbsp;&nbsp;&nbsp;<b>%2</b> User Accounts [ "
                       "<font color=green><b><nobr>%3</nobr></b></font> ]<br>&nbsp;&nbsp;&nbsp;<b>%4</b> Base Station "
                       "Reservations [ <font color=blue><b><nobr>%5</nobr></b></font> ] <br>&nbsp;&nbsp;&nbsp;<b>%6</b> "
                       "Staff Accounts [ <font color=orange><b><nobr>%7</nobr></b></font> ] <br><br>That are also associated "
                       "with this Customer Account.")
            .arg(c->getDisplayName().toHtmlEscaped() + QStringLiteral("<br>") + description)
            .arg(users.size())
            .arg(joinList(&users, QStringLiteral(", "), perLine, lineBreak))
            .arg(bases.size())
            .arg(joinList(&bases, QStringLiteral(", "), perLine, lineBreak))
            .arg(staff.size())
            .arg(joinList(&staff, QStringLiteral(", "), perLine, lineBreak));
    if (!prompt()->confirm(this, QStringLiteral("Confirm Customer Delete"), text, true)) {
        m_store->log(QStringLiteral("Delete this Customer Account cancelled."), 4);
        return;
    }
    m_store->removeCustomer(m_store->findCustomerIndex(c->id));
    UserAccountStore *accounts = m_server ? m_server->stores().userAccounts() : nullptr;
    bool removedAny = false;
    for (const QString &name : names) {
        // A listed name without an account in the store, or a run without a server, is passed over
        // without a question.
        if (!accounts || accounts->findUserIndex(name) < 0)
            continue;
        if (!prompt()->confirm(this, QStringLiteral("Remove User Account?"),
                               QStringLiteral("Are you sure you want to <font color=red><b>Delete</b></font> <br>the User "
                                              "Account: <b>%1</b> ?")
                                   .arg(name.toHtmlEscaped()),
                               true))
            continue;
        accounts->removeAccountByName(name);
        removedAny = true;
        m_store->log(QStringLiteral("The User Account <b>%1</b> has been removed.").arg(name.toHtmlEscaped()), 4);
    }
    // Saving and redrawing are done once after the loop, however many accounts went. removedAny
    // can be true only if accounts was non-null.
    if (removedAny) {
        accounts->saveUserFile(true);
        accounts->populateTable();
    }
}

void CustomerListDialog::on_bt_Report_clicked()
{
    Customer *c = selected();
    if (!c) {
        selectMessage(QStringLiteral("Please first <b>Select a row</b> with the Customer you want a report for."));
        return;
    }
    m_store->showCustomerReport(*c);
}

void CustomerListDialog::on_bt_Email_clicked()
{
    Customer *c = selected();
    if (!c) {
        selectMessage(QStringLiteral("Please first <b>Select a row</b> with the Customer you want."));
        return;
    }
    // Only the id is kept while the recipient is asked for, because the customer may be changed or
    // removed meanwhile. The record is looked up again afterwards, and if it is gone no report is
    // sent.
    const QString id = c->id;
    QString recipient;
    bool cc = false;
    if (!prompt()->askRecipient(this, &recipient, &cc)) {
        m_store->log(QStringLiteral("Sending eMail cancelled"), 6);
        return;
    }
    if (const Customer *still = m_store->getCustomerAt(m_store->findCustomerIndex(id)))
        m_store->emailCustomerReport(*still, recipient, cc);
}
