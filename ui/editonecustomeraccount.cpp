/*
 * Runs the dialog that edits one customer record. setUp copies the record into m_record, buildTree
 * shows that copy in the tree and collectTree writes the typed text back into it. buildTree clears
 * the tree and fills it from m_record alone, so typed text must be collected before a rebuild or
 * it is lost. The password, assignment and staff dialogs are opened without blocking and change
 * m_record in their finished handlers. Save checks the nickname and accepts; no code here puts the
 * record into the store, so Cancel simply leaves the copy unused.
 */
#include "ui/editonecustomeraccount.h"

#include "accounts/customerhost.h"
#include "accounts/customerstore.h"
#include "foundation/clock.h"
#include "foundation/timetexts.h"
#include "ui/assignusersandbases.h"
#include "ui/staffdialogs.h"
#include "ui/userdatadialog.h"
#include "ui/userseditdialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QColor kLabelBackground(255, 215, 175);
// The order is shared with the titles in buildTree and with the top-level rows of the tree, where
// the value serves as the row index. Groups up to Misc are label and value fields; the ones after
// it are lists. A new group has to be placed on the right side of that border.
enum Group { Names, Address, Contacts, Billing, Misc, Users, Bases, Staff };

// The labels of a field group, in the order of its rows. The default branch serves Misc; the list
// groups have no labels, and the callers stop at Misc before asking.
const QStringList &groupLabels(int group)
{
    switch (group) {
    case Names:
        return Customer::nameLabels();
    case Address:
        return Customer::addressLabels();
    case Contacts:
        return Customer::contactLabels();
    case Billing:
        return Customer::billingLabels();
    default:
        return Customer::miscLabels();
    }
}

// Returns a pointer into the given record, so what collectTree inserts through it changes m_record
// directly. It has to name the same field group as groupLabels for each value.
FieldMap *groupMap(Customer *c, int group)
{
    switch (group) {
    case Names:
        return &c->names;
    case Address:
        return &c->address;
    case Contacts:
        return &c->contacts;
    case Billing:
        return &c->billing;
    default:
        return &c->misc;
    }
}

QString webState(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}
} // namespace

// Builds the widgets and connections only. The tree has no rows and there is no record to show
// until setUp has run, which is why the handlers test m_store and valueItem may return null.
EditOneCustomer_Account::EditOneCustomer_Account(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditOneCustomer_Account"));
    setWindowTitle(QStringLiteral("Edit a Contact"));
    resize(560, 530);
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    m_nickname = new QLabel(this);
    m_nickname->setObjectName(QStringLiteral("lb_nickname"));
    m_id = new QLabel(this);
    m_id->setObjectName(QStringLiteral("lb_CAvalue"));
    top->addWidget(m_nickname);
    top->addStretch();
    top->addWidget(m_id);
    left->addLayout(top);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setColumnCount(2);
    left->addWidget(m_tree);
    m_status = new QLabel(QStringLiteral("Status"), this);
    m_status->setObjectName(QStringLiteral("lb_Status"));
    left->addWidget(m_status);
    outer->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    auto *info = new QToolButton(this);
    info->setObjectName(QStringLiteral("infoToolButton"));
    info->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    info->setText(QStringLiteral("..."));
    right->addWidget(info);
    // Makes a button of the dialog and appends it to the right column at once, so the order of the
    // calls is the order on screen.
    const auto button = [this, right](const QString &name, const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        right->addWidget(b);
        return b;
    };
    m_liveState = new QLabel(QStringLiteral("Reports"), this);
    m_liveState->setObjectName(QStringLiteral("lb_liveState"));
    m_liveState->setAlignment(Qt::AlignCenter);
    right->addWidget(m_liveState);
    QPushButton *print = button(QStringLiteral("pshBt_Print"), QStringLiteral("Print"),
                                QStringLiteral("<html><head/><body><p>Send a report to the document viewer, where it can be "
                                               "printed.</p></body></html>"));
    QPushButton *email = button(QStringLiteral("pshBt_Email"), QStringLiteral("eMail"),
                                QStringLiteral("<html><head/><body><p>Send a report by eMail.</p></body></html>"));
    right->addWidget(new QLabel(QStringLiteral("Edit Owned Resources"), this));
    m_users = button(QStringLiteral("pshBt_UserAccounts"), QStringLiteral("User Accounts"),
                     QStringLiteral("<html><head/><body><p>Add or Remove User Accounts which are associated with this "
                                    "Client / Customer.</p></body></html>"));
    m_bases = button(QStringLiteral("pshBt_BaseStations"), QStringLiteral("Base Stations"),
                     QStringLiteral("<html><head/><body><p>Add or Remove Base Station reservations which are associated "
                                    "with this Client / Customer.</p></body></html>"));
    QPushButton *staff = button(QStringLiteral("pshBt_StaffAccounts"), QStringLiteral("Staff Accounts"),
                                QStringLiteral("<html><head/><body><p>Add or remove the Staff Accounts of this customer: they "
                                               "let the Web API read, or read and write, the customer's resources and "
                                               "reports.</p></body></html>"));
    // The three permission buttons and the status label are children of this box. updateWebButtons
    // reaches it through the parent of m_readOnly and switches the whole group with one call, so
    // that button must stay a direct child.
    auto *web = new QGroupBox(QStringLiteral("Web API Permissions"), this);
    web->setObjectName(QStringLiteral("gbWebAPI"));
    auto *webLayout = new QVBoxLayout(web);
    m_readOnly = new QPushButton(QStringLiteral("Read-Only Use"), web);
    m_readOnly->setObjectName(QStringLiteral("pshBt_ReadOnly"));
    m_readOnly->setToolTip(QStringLiteral("The customer may request detailed usage reports about its users and base "
                                          "stations over a secure link with its password. This also limits what its "
                                          "staff accounts can do."));
    m_readWrite = new QPushButton(QStringLiteral("Read-Write Use"), web);
    m_readWrite->setObjectName(QStringLiteral("pshBt_ReadWrite"));
    m_readWrite->setToolTip(QStringLiteral("The customer may create and edit its own user accounts over the web. This "
                                           "also limits what its staff accounts can do."));
    m_reports = new QPushButton(QStringLiteral(" Reports Use "), web);
    m_reports->setObjectName(QStringLiteral("pshBt_Reports"));
    m_reports->setToolTip(QStringLiteral("The customer (and its staff accounts) may request status reports showing "
                                         "private details of the caster. This also limits what its staff accounts can "
                                         "do."));
    m_webStatus = new QLabel(QStringLiteral("Web API Disabled"), web);
    m_webStatus->setObjectName(QStringLiteral("lbWebAPIstatus"));
    m_webStatus->setWordWrap(true);
    m_webStatus->setToolTip(QStringLiteral("<html><head/><body><p>You can enable/disable the global status of the Web API "
                                           "using the Preferences Dialog.</p></body></html>"));
    // The casts give the list one element type; a braced list of mixed QPushButton and QLabel
    // pointers would not compile in a range loop.
    for (QWidget *w : {static_cast<QWidget *>(m_readOnly), static_cast<QWidget *>(m_readWrite),
                       static_cast<QWidget *>(m_reports), static_cast<QWidget *>(m_webStatus)})
        webLayout->addWidget(w);
    right->addWidget(web);
    right->addStretch();
    QPushButton *cancel = button(QStringLiteral("pshBt_Cancel"), QStringLiteral("Cancel"),
                                 QStringLiteral("<html><head/><body><p>Cancel this dialog, no changes are made.</p></body></html>"));
    QPushButton *save = button(QStringLiteral("pshBt_Save"), QStringLiteral("Save"),
                               QStringLiteral("<html><head/><body><p>Save this dialog, saving the current data and any "
                                              "changes.</p></body></html>"));
    // Enter presses Save as long as no other button has the focus.
    save->setDefault(true);
    outer->addLayout(right);

    // The connections are made by hand. The handler names also fit Qt's connect-by-name pattern,
    // so adding a connectSlotsByName call could connect them twice, and the Reports toggle would
    // then undo itself on each click.
    connect(print, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_Print_clicked);
    connect(email, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_Email_clicked);
    connect(m_users, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_UserAccounts_clicked);
    connect(m_bases, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_BaseStations_clicked);
    connect(staff, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_StaffAccounts_clicked);
    connect(m_readOnly, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_ReadOnly_clicked);
    connect(m_readWrite, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_ReadWrite_clicked);
    connect(m_reports, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_Reports_clicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &EditOneCustomer_Account::on_pshBt_Save_clicked);
    connect(info, &QToolButton::clicked, this, [this]() {
        if (m_store)
            m_store->openHelpPage(QStringLiteral("/kb/knowledge-base/adding-customer-accounts/"));
    });
    connect(m_tree, &QTreeWidget::itemChanged, this, &EditOneCustomer_Account::onTreeItemChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *item, int column) {
        // Only the value column is edited; a double click on the label
        // takes the row's editing away until the value is double-clicked.
        if (!item || !(item->flags() & Qt::ItemIsEnabled))
            return;
        // Only enabled rows get here. The assigned users, bases and staff are shown without the
        // enabled flag; if a double click could make a single such row editable, collectTree would
        // take its text for a newly typed entry. Qt emits this signal before it tries to open the
        // cell editor, so the new flag already counts for the same double click.
        if (column == 1)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        else
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    });
    // The clock in the status line and the name labels follow the tree.
    m_timer = new QTimer(this);
    // Each tick rewrites the status line, so a message another method puts there stays for three
    // seconds at most.
    m_timer->setInterval(3000);
    connect(m_timer, &QTimer::timeout, this, &EditOneCustomer_Account::onTimerTimeout);
    m_timer->start();
}

// Refreshes the status clock and the two labels above the tree. The time comes from the shared
// Clock in UTC and is shown in local time; the C locale keeps day and month names in English
// whatever the system language is.
void EditOneCustomer_Account::onTimerTimeout()
{
    m_status->setText(QStringLiteral("Time: %1")
                          .arg(QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(),
                                                     QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss ap"))));
    // The nickname stored in the record wins. The first row of the names group is read only while
    // the stored one is empty, and a tree without rows gives an empty label.
    QString nick = m_record.names.value(QStringLiteral("Nickname:"));
    if (nick.isEmpty()) {
        const QTreeWidgetItem *row = valueItem(Names, 0);
        nick = row ? row->text(1) : QString();
    }
    m_nickname->setText(nick);
    m_id->setText(m_record.id);
}

void EditOneCustomer_Account::onTreeItemChanged(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column)
    // A trace of the operator's typing: only when the editor was opened with
    // tracing on (a verbose server), as its other trace lines.
    if (!item || !m_trace)
        return;
    QStringList parts;
    // The line starts with the title of the group the row belongs to; a group row itself has no
    // parent, so a fixed text stands in.
    parts << (item->parent() ? item->parent()->text(0) : QStringLiteral("Top level- has no parent"))
          << QStringLiteral("Tree view Row contains:");
    // The cell texts are escaped because log lines carry HTML markup, and typed text must not be
    // read as part of it.
    for (int c = 0; c < item->columnCount(); ++c)
        parts << item->text(c).toHtmlEscaped();
    if (m_store)
        m_store->log(parts.join(QStringLiteral(" , ")), 4);
}

// Writes at level 4 and drops the text when no store is set. The text is passed on as markup, so
// callers escape the names they put into it.
void EditOneCustomer_Account::log(const QString &text)
{
    if (m_store)
        m_store->log(text, 4);
}

// Has to run before the dialog is shown. The members are set before buildTree because that method
// reads m_record and ends in updateWebButtons, which asks the store for its host.
void EditOneCustomer_Account::setUp(const Customer &record, CustomerStore *store, const CustomerCandidates &candidates,
                                    bool trace)
{
    m_record = record;
    m_store = store;
    m_candidates = candidates;
    m_trace = trace;
    buildTree();
    onTimerTimeout();
    // Stands last because buildTree and onTimerTimeout both write the status line and would
    // replace this text. An empty nickname is what marks the account as new.
    if (m_record.nickname.isEmpty()) {
        m_status->setText(QStringLiteral("<b>New client account</b>, please add details..."));
        m_liveState->setText(QStringLiteral("New client"));
    }
}

// Covers users and bases only; the staff button stays usable because staff accounts belong to the
// record itself and are not picked from the candidates.
void EditOneCustomer_Account::setAssignButtonsDisabled(bool disabled)
{
    m_users->setEnabled(!disabled);
    m_bases->setEnabled(!disabled);
}

// Rebuilds all rows from m_record. The row order is a contract with collectTree, which finds a
// field by its group and position and not by its label text.
void EditOneCustomer_Account::buildTree()
{
    static const QStringList tops{QStringLiteral("Customer Name"), QStringLiteral("Address"), QStringLiteral("Contacts"),
                                  QStringLiteral("Billing"), QStringLiteral("Miscellaneous"), QStringLiteral("User Accounts"),
                                  QStringLiteral("Base Stations"), QStringLiteral("Staff Accounts")};
    setWindowTitle(QStringLiteral("Edit a Customer Entry"));
    // Building the tree is no edit: no change entries for it.
    const QSignalBlocker quiet(m_tree);
    // This deletes every row, so no item pointer may be kept across a rebuild; valueItem looks
    // rows up by index each time.
    m_tree->clear();
    m_tree->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value                       ")});
    // Adds one row below a group. The flags are built from nothing instead of changing Qt's
    // defaults, so a row has only the abilities granted here: a separator none, a read-only row
    // selection, a field row selection and editing.
    const auto addRow = [](QTreeWidgetItem *parent, const QString &label, const QString &value, bool readOnly) {
        auto *row = new QTreeWidgetItem(parent);
        // The label "---" stands for a dividing line. It still takes a row, so the positions of
        // the labels after it stay the same as in the label list.
        const bool separator = label == QLatin1String("---");
        row->setText(0, separator ? QStringLiteral("______________________") : label);
        row->setBackground(0, kLabelBackground);
        row->setText(1, value);
        Qt::ItemFlags flags = Qt::ItemNeverHasChildren;
        if (!separator)
            flags |= Qt::ItemIsSelectable;
        if (!readOnly && !separator)
            flags |= Qt::ItemIsEditable | Qt::ItemIsEnabled;
        row->setFlags(flags);
        return row;
    };
    for (int g = 0; g < tops.size(); ++g) {
        auto *top = new QTreeWidgetItem(m_tree, {tops.at(g)});
        top->setFirstColumnSpanned(true);
        if (g <= Misc) {
            // Each label gets a row even when the record holds no value for it; leaving empty
            // fields out would shift the rows and make collectTree store values under the wrong
            // labels.
            const FieldMap *map = groupMap(&m_record, g);
            for (const QString &label : groupLabels(g))
                addRow(top, label, map->value(label), false);
            continue;
        }
        top->setFlags(Qt::NoItemFlags);
        QStringList values;
        if (g == Users)
            values = m_record.getUserList();
        else if (g == Bases)
            values = m_record.getBaseList();
        else
            values = m_record.getStaffNames();
        // Sorts a local copy without regard to case, so the order inside the record is untouched.
        // The ordinals below number the sorted rows: they tell the place on screen and do not
        // identify an entry.
        std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        const QString label = g == Users ? QStringLiteral("User Account:") : g == Bases ? QStringLiteral("Base Station:")
                                                                                        : QStringLiteral("Staffer:");
        for (int i = 0; i < values.size(); ++i)
            addRow(top, QStringLiteral("%1 %2").arg(ordinalText(i + 1), label), values.at(i), true);
        // The L in the place marker groups digits by the default locale, so 1200 reads "1,200
        // Entries" under US settings. An empty staff list gets no blank row, as collectTree takes
        // typed entries for users and bases only.
        if (!values.isEmpty())
            top->setText(1, QStringLiteral("%L1 Entries").arg(values.size()));
        else if (g != Staff)
            addRow(top, label, QString(), false); // typed in, it becomes an entry

    }
    m_tree->topLevelItem(Names)->setExpanded(true);
    m_tree->resizeColumnToContents(0);
    m_nickname->setText(m_record.nickname);
    m_id->setText(m_record.id);
    // The nickname is escaped because a QLabel switches to rich text by itself when its text looks
    // like HTML.
    m_status->setText(QStringLiteral("User loaded. %1").arg(m_record.nickname.toHtmlEscaped()));
    updateWebButtons();
}

// Null when the tree is not built yet or the row does not exist; Qt returns null for an index out
// of range in both look-ups.
QTreeWidgetItem *EditOneCustomer_Account::valueItem(int group, int row) const
{
    QTreeWidgetItem *top = m_tree->topLevelItem(group);
    return top ? top->child(row) : nullptr;
}

// Writes the tree into m_record and derives the nickname. It must run before anything that reads
// the record on behalf of the operator: saving, a report, or a change followed by buildTree.
void EditOneCustomer_Account::collectTree()
{
    for (int g = Names; g <= Misc; ++g) {
        FieldMap *map = groupMap(&m_record, g);
        const QStringList &labels = groupLabels(g);
        for (int i = 0; i < labels.size(); ++i) {
            // The counter runs over separators too, because they take up rows; only storing is
            // skipped for them. A missing row stores an empty value.
            QTreeWidgetItem *row = valueItem(g, i);
            if (labels.at(i) != QLatin1String("---"))
                map->insert(labels.at(i), row ? row->text(1) : QString());
        }
    }
    // A user account or base station typed into the empty list's row.
    for (int g : {Users, Bases}) {
        QTreeWidgetItem *top = m_tree->topLevelItem(g);
        // The blank row of an empty list is the one row buildTree adds here as editable. Lists
        // with real entries have read-only rows and are skipped, so their contents are not
        // replaced by a displayed text.
        if (!top || top->childCount() != 1 || !(top->child(0)->flags() & Qt::ItemIsEditable))
            continue;
        const QString typed = top->child(0)->text(1).trimmed();
        if (typed.isEmpty())
            continue;
        if (g == Users)
            m_record.setUsers({typed});
        else
            m_record.setBases({typed});
    }
    // Without a nickname the first and last name are joined: "Ann" and "Lee" give "Ann-Lee". With
    // both names empty the result is "-", which isBlank counts as no nickname. Only
    // m_record.nickname gets the derived text; the nickname field itself stays empty.
    QString nick = m_record.names.value(QStringLiteral("Nickname:")).trimmed();
    if (nick.isEmpty())
        nick = QStringLiteral("%1-%2").arg(m_record.names.value(QStringLiteral("First Name:")),
                                          m_record.names.value(QStringLiteral("Last Name:"))).trimmed();
    m_record.nickname = nick;
}

// Tells whether the operator entered anything that identifies the customer. It relies on
// collectTree having run. Billing and miscellaneous fields are not looked at, so values there
// alone still count as blank.
bool EditOneCustomer_Account::isBlank() const
{
    if (!m_record.nickname.trimmed().isEmpty() && m_record.nickname.trimmed() != QLatin1String("-"))
        return false;
    for (const FieldMap *m : {&m_record.names, &m_record.address, &m_record.contacts}) {
        for (const QString &v : *m) {
            if (!v.isEmpty())
                return false;
        }
    }
    return true;
}

// Collects the tree, refuses a nickname that is reserved or in use, and otherwise accepts. After a
// refusal the dialog stays open with the typed text in place.
void EditOneCustomer_Account::on_pshBt_Save_clicked()
{
    collectTree();
    m_record.modified = true;
    const QString nick = m_record.nickname;
    bool taken = false;
    // The whole nickname is compared without regard to case: "Admin" is refused, "admin2" is not.
    for (const char *reserved : {"admin", "administrator", "caster admin"})
        taken = taken || nick.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0;
    // Without a store only the reserved names are checked. The record's own id is left out, or
    // saving an existing customer under its unchanged nickname would clash with itself.
    for (int i = 0; m_store && i < m_store->customerCount(); ++i) {
        const Customer *other = m_store->getCustomerAt(i);
        if (other->id != m_record.id && other->getDisplayName().compare(nick, Qt::CaseInsensitive) == 0)
            taken = true;
    }
    // A blank record passes even on a clash. Its nickname is always "-" after collectTree, so a
    // stored customer displayed as "-" would otherwise block it with an error about a name nobody
    // typed.
    if (taken && !isBlank()) {
        const QString text = QStringLiteral("<font color=red><b>ERROR:</b></font> The nickname [<font color=blue><b>%1</b>"
                                            "</font>]<br>is already in use. Please create another.")
                                 .arg(nick.toHtmlEscaped());
        m_status->setText(text);
        // A prompt object, when set, takes the place of the message box; both show the same text
        // as the status line.
        if (m_prompt)
            m_prompt->confirm(this, QStringLiteral("Error In NickName chosen"), text, false);
        else
            QMessageBox::warning(this, QStringLiteral("Error In NickName chosen"), text);
        return;
    }
    accept();
}

// Shows the three permissions and first corrects the record where needed. It runs at the end of
// each buildTree, so loading a record already applies the password rule below.
void EditOneCustomer_Account::updateWebButtons()
{
    CustomerHost *host = m_store ? m_store->host() : nullptr;
    const bool api = host && host->webApiEnabled();
    const bool custUse = host && host->customerUseAllowed();
    // Read-only and read-write use may not be on with an empty password, so the flag is cleared in
    // m_record and not just shown as off. Reports use has no password of its own and is not
    // checked.
    if (m_record.readOnlyApiEnabled && m_record.readOnlyPassword.isEmpty())
        m_record.readOnlyApiEnabled = false;
    if (m_record.readWriteApiEnabled && m_record.readWritePassword.isEmpty())
        m_record.readWriteApiEnabled = false;
    // Both host settings must be on for the box to be usable; without a store or a host both count
    // as off.
    m_readOnly->parentWidget()->setEnabled(api && custUse);
    m_readOnly->setText(QStringLiteral("Read-Only Use: %1").arg(webState(m_record.readOnlyApiEnabled)));
    m_readWrite->setText(QStringLiteral("Read-Write Use: %1").arg(webState(m_record.readWriteApiEnabled)));
    m_reports->setText(QStringLiteral(" Reports Use: %1 ").arg(webState(m_record.generalCmdsApiEnabled)));
    // The general switch is reported first: with the Web API off the text is "Web API is Disabled"
    // whatever the customer setting is, and the customer text appears only when the API itself is
    // on.
    m_webStatus->setText(api && custUse ? QStringLiteral("Web API is Enabled")
                         : !api         ? QStringLiteral("Web API is Disabled")
                                        : QStringLiteral("Customer use of<br>Web API is Disabled"));
}

// One dialog for both permissions; readWrite selects the texts, the flag, the password and whether
// limits are asked. It returns as soon as the dialog is open, and the answer is handled in the
// finished handler.
void EditOneCustomer_Account::askPassword(bool readWrite)
{
    auto *d = new UserDataDialog(this, false);
    m_passwordDialog = d;
    // Qt deletes the dialog through deleteLater, so the finished handler can still read its
    // fields.
    d->setAttribute(Qt::WA_DeleteOnClose);
    UserDataSetup setup;
    setup.title = QStringLiteral("Set the password");
    setup.prompt = readWrite ? QStringLiteral("Set the Customer Web API password.") : QStringLiteral("Set the Web Access password.");
    setup.subText = readWrite ? QStringLiteral("This is the password the Customer Account must <br>enter before editing or "
                                               "creating any <br><b>User Accounts</b> or <b>Push_In Reservations</b> <br>which "
                                               "it manages.")
                              : QStringLiteral("This is the password the Customer Account must <br>enter before requesting "
                                               "any (Read-Only) reports about <br><b>User Accounts</b> or <b>Base "
                                               "Stations</b> <br>which it manages.");
    setup.maxLength = 32;
    setup.placeholder = QStringLiteral("Enter a strong password");
    d->setUp(setup);
    // Never pre-filled: an empty entry keeps the stored password.
    d->setPasswordMode(true, 10, 4);
    d->setCheckBox(true, readWrite ? QStringLiteral("Enable Read-Write Use") : QStringLiteral("Enable Read-Only Use"),
                   QString(), readWrite ? m_record.readWriteApiEnabled : m_record.readOnlyApiEnabled, true);
    // The limits belong to read-write use only. Users range from 0 to 1000 and bases from 0 to
    // 100; "none" fills the two unused boxes. The handler reads box A as users and box B as bases,
    // so the argument order matters.
    if (readWrite) {
        UserDataSpinBox users, bases, none;
        users.visible = true;
        users.label = QStringLiteral("Max Allowed Users:");
        users.minimum = 0;
        users.maximum = 1000;
        users.value = m_record.maxUsers;
        bases.visible = true;
        bases.label = QStringLiteral("Max Allowed Bases:");
        bases.minimum = 0;
        bases.maximum = 100;
        bases.value = m_record.maxBases;
        d->setSpinBoxes(users, bases, none, none);
    }
    connect(d, &QDialog::finished, this, [this, d, readWrite](int result) {
        QString message;
        if (result == QDialog::Accepted) {
            const QString entered = d->text();
            const bool on = d->userCheckBox() && d->userCheckBox()->isChecked();
            // A reference into m_record, so the assignment below changes the record itself. An
            // empty entry skips it, which lets the operator change the tick box or the limits
            // without typing the password again.
            QString &password = readWrite ? m_record.readWritePassword : m_record.readOnlyPassword;
            if (!entered.isEmpty())
                password = entered.trimmed();
            (readWrite ? m_record.readWriteApiEnabled : m_record.readOnlyApiEnabled) = on;
            if (readWrite) {
                m_record.maxUsers = d->spinBoxAValue();
                m_record.maxBases = d->spinBoxBValue();
            }
            message = QStringLiteral("The Customer Account Web API <b>%1</b> password for <font color=green><b>%2</b></font> "
                                     "was set, %3")
                          .arg(readWrite ? QStringLiteral("Read-Write") : QStringLiteral("Read-Only Reports"),
                               m_record.nickname.toHtmlEscaped(),
                               on ? QStringLiteral("and enabled.") : QStringLiteral("and its use is disabled."));
        }
        // Runs after a cancel as well. It catches a ticked box when nothing was entered and no
        // password is stored: use goes off again and the log line says so.
        bool &on = readWrite ? m_record.readWriteApiEnabled : m_record.readOnlyApiEnabled;
        if (on && (readWrite ? m_record.readWritePassword : m_record.readOnlyPassword).isEmpty()) {
            on = false;
            message += QStringLiteral("<br>An empty password is not allowed, use disabled..");
        }
        updateWebButtons();
        if (!message.isEmpty())
            log(message);
    });
    d->open();
}

void EditOneCustomer_Account::on_pshBt_ReadOnly_clicked()
{
    askPassword(false);
}

void EditOneCustomer_Account::on_pshBt_ReadWrite_clicked()
{
    askPassword(true);
}

// Flips the flag at once, with no dialog, because this permission needs no password. The change
// stays in m_record until the editor is accepted.
void EditOneCustomer_Account::on_pshBt_Reports_clicked()
{
    m_record.generalCmdsApiEnabled = !m_record.generalCmdsApiEnabled;
    updateWebButtons();
}

// Offers all candidate users with their owners for ticking, then replaces the record's user list
// with the ticked names. Nothing changes on a cancel.
void EditOneCustomer_Account::on_pshBt_UserAccounts_clicked()
{
    QVector<AssignCandidate> list;
    for (const CustomerCandidates::Item &u : qAsConst(m_candidates.users)) {
        const QString tip = m_store ? m_store->getCustomerTooltip(u.ownerId, QStringLiteral("Owner Details<br>"), true, true,
                                                                 true, false, true, false, false)
                                    : QString();
        list.append({u.name, u.ownerId, tip});
    }
    auto *d = new assignUsersAndBases(this);
    d->setStore(m_store);
    m_assign = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Noted before the dialog opens to tell two empty results apart: no ticks with no earlier
    // users means nothing was chosen, while no ticks with earlier users means all of them are to
    // be removed.
    const bool hadUsers = !m_record.getUserList().isEmpty();
    d->loadItems(list, m_record.getUserList(), m_record.id, m_record.getDisplayName(), m_record.maxUsers, false);
    connect(d, &QDialog::finished, this, [this, d, hadUsers](int result) {
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Add / Remove of User Accounts was cancelled, no changes made."));
            return;
        }
        const QStringList ticked = d->getCheckedItems(true);
        if (ticked.isEmpty() && !hadUsers) {
            log(QStringLiteral("Add / Remove of User Accounts was cancelled, no User Accounts Selected."));
            return;
        }
        // Must come before setUsers. It keeps the other edits through the rebuild, and if it ran
        // later, a name typed into the blank user row would replace the ticked list.
        collectTree();
        // Only the editor's record changes here; taking the users from other
        // customers happens when the edit is saved.
        QStringList entries;
        // Each entry is stored as name and id, such as "rover1 (UA000000)". The id comes from the
        // candidate with exactly that name; the all-zero one remains when no candidate matches.
        for (const QString &name : ticked) {
            QString id = QStringLiteral("UA000000");
            for (const CustomerCandidates::Item &u : qAsConst(m_candidates.users)) {
                if (u.name == name)
                    id = u.id;
            }
            entries << QStringLiteral("%1 (%2)").arg(name, id);
        }
        m_record.setUsers(entries);
        m_record.modified = true;
        buildTree();
        // The rebuild opens only the names group, so the list just changed is opened again for the
        // operator to see the result.
        m_tree->topLevelItem(Users)->setExpanded(true);
    });
    d->open();
}

// The same course as for user accounts, with two differences: the tool tip is the candidate's
// owner text, escaped because tool tips can show HTML, and the ticked names are stored as they
// are, without an id.
void EditOneCustomer_Account::on_pshBt_BaseStations_clicked()
{
    QVector<AssignCandidate> list;
    for (const CustomerCandidates::Item &b : qAsConst(m_candidates.bases))
        list.append({b.name, b.ownerId, b.ownerText.toHtmlEscaped()});
    auto *d = new assignUsersAndBases(this);
    d->setStore(m_store);
    m_assign = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    const bool hadBases = !m_record.getBaseList().isEmpty();
    d->loadItems(list, m_record.getBaseList(), m_record.id, m_record.getDisplayName(), m_record.maxBases, true);
    connect(d, &QDialog::finished, this, [this, d, hadBases](int result) {
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Add / Remove of Push-In Base Station Reservations was cancelled, no changes made."));
            return;
        }
        const QStringList ticked = d->getCheckedItems(true);
        // As with the users, an empty choice is ignored only if there were no bases before;
        // otherwise it clears the list.
        if (ticked.isEmpty() && !hadBases) {
            log(QStringLiteral("Add / Remove of Push-In Base Station Reservations was cancelled, no Bases Selected."));
            return;
        }
        // Collected before setBases for the same reason as with the users: a base typed into the
        // blank row would otherwise overwrite the ticked ones.
        collectTree();
        m_record.setBases(ticked);
        m_record.modified = true;
        buildTree();
        m_tree->topLevelItem(Bases)->setExpanded(true);
    });
    d->open();
}

void EditOneCustomer_Account::on_pshBt_StaffAccounts_clicked()
{
    // The staff dialog gets nickname, e-mail and permissions from the record, so typed changes
    // must be in it first. It also makes the rebuild after either outcome harmless, since the open
    // dialog blocks this editor until it ends.
    collectTree();
    log(QStringLiteral("Editing a Customers Staff Web API accounts (%1)").arg(m_record.nickname.toHtmlEscaped()));
    auto *d = new StaffDialog(this);
    m_staffDialog = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setPrompt(m_prompt);
    d->setUp(m_store, m_record.nickname, m_record.id, m_record.getPrimaryEmail(), m_record.staff, true,
             m_record.readWriteApiEnabled, m_record.readOnlyApiEnabled);
    connect(d, &QDialog::finished, this, [this, d](int result) {
        if (result == QDialog::Accepted) {
            m_record.staff = d->getStaffList();
            // Each returned account is stamped with this customer's id, so accounts added in the
            // dialog belong to the same owner as the old ones.
            for (StaffAccount &s : m_record.staff)
                s.ownerId = m_record.id;
            m_record.modified = true;
        } else {
            log(QStringLiteral("Editing the Customer Admin Staff Web API accounts, canceled."));
        }
        buildTree();
    });
    d->open();
}

// The report is made from m_record after collecting, so it shows the edits on screen even though
// they are not saved yet.
void EditOneCustomer_Account::on_pshBt_Print_clicked()
{
    if (!m_store)
        return;
    collectTree();
    log(QStringLiteral("Sending report on customer <font color=blue><b>%1</b></font> to document viewer.")
            .arg(m_record.getDisplayName().toHtmlEscaped()));
    m_store->showCustomerReport(m_record);
}

// Sends the record as edited, saved or not. With a prompt object the recipient is asked at once
// and the method ends there; without one a dialog opens and the mail goes out from its finished
// handler.
void EditOneCustomer_Account::on_pshBt_Email_clicked()
{
    if (!m_store)
        return;
    collectTree();
    log(QStringLiteral("Sending eMail report on customer <font color=blue><b>%1</b></font> to admin.")
            .arg(m_record.getDisplayName().toHtmlEscaped()));
    if (m_prompt) {
        QString recipient;
        bool cc = false;
        if (m_prompt->askRecipient(this, &recipient, &cc))
            m_store->emailCustomerReport(m_record, recipient, cc);
        else
            m_store->log(QStringLiteral("Sending eMail cancelled"), 6);
        return;
    }
    auto *d = new UserDataDialog(this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    UserDataSetup setup;
    setup.title = QStringLiteral("eMail a Customer Account report");
    setup.prompt = QStringLiteral("Send the report to:");
    setup.subText = QStringLiteral("Name <address>, or leave blank for the operator's address");
    setup.maxLength = 120;
    d->setUp(setup);
    d->setCheckBox(true, QStringLiteral("Copy to the caster administrator"), QString(), false, true);
    // The store is tested again because this runs after the method has returned. The recipient is
    // handed on as typed, also when it is blank, and a missing tick box counts as no copy.
    connect(d, &QDialog::finished, this, [this, d](int result) {
        if (!m_store)
            return;
        if (result != QDialog::Accepted) {
            m_store->log(QStringLiteral("Sending eMail cancelled"), 6);
            return;
        }
        m_store->emailCustomerReport(m_record, d->text(), d->userCheckBox() && d->userCheckBox()->isChecked());
    });
    d->open();
}
