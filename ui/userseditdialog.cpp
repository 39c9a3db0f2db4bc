/*
 * Shows the user accounts as a table and carries the operator's edits, options, reports, export
 * and import to the account store. populateTable() rebuilds all rows from the store, driven by a
 * timer and by the actions; while the table is paused it only updates the status. Edits work on a
 * copy: the table is paused, the editor runs, and the store takes the result over if it was
 * accepted. Rows lead back to accounts by the name in column 2, so that cell has to hold it
 * unchanged. The store can vanish while the window lives, which is why methods test it first.
 */
#include "ui/userseditdialog.h"
#include "ui_userseditdialog.h"

#include "accounts/accountmailer.h"
#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountimport.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/recipientaddress.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "accounts/customerstore.h"
#include "ui/editoneuseraccount.h"
#include "ui/userdatadialog.h"
#include "ui/userimportdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

namespace {

// Sizes the header labels, tips and widths. A new column needs an entry in all three, a place in
// isIntColumn() if it sorts by number, and a look at the column numbers written out in fillRow().
const int kEditColumns = 15;
// Both role numbers lie above Qt::UserRole (256), so they do not collide with the roles Qt uses
// itself.
const int kPtrRole = 1234;
const int kSortRole = 1236;
// 24 x 3600 x 1000 milliseconds; the next value is seven times this.
const qint64 kOneDayMs = 86400000LL;
const qint64 kSevenDaysMs = 604800000LL;
// 3650 days in milliseconds, ten years of 365 days. fillRow() treats a last use longer ago than
// this as no use at all.
const qint64 kNeverMs = 315360000000LL;

const QColor kSalmon(255, 160, 122);
const QColor kPaleGreen(152, 251, 152);
const QColor kLightGrey(Qt::lightGray);
const QColor kRed(Qt::red);

// Serves as paint and as mark: rowMarkedRemoved() recognises a removed row by comparing with this
// very brush, so both sides must take it from here.
QBrush removedBrush()
{
    return QBrush(QColor(255, 100, 100, 80), Qt::Dense2Pattern);
}

// Orders its rows by the 64-bit value under the sort role.
class EditIntItem : public QTableWidgetItem
{
public:
    EditIntItem()
        : QTableWidgetItem(QTableWidgetItem::UserType)
    {
    }
    // Keeps what is shown apart from what is sorted: a byte count can read as a short text with a
    // unit while the row is ordered by the full number.
    void setNumber(qint64 value, const QString &text)
    {
        setData(kSortRole, value);
        setText(text);
    }
    // A cell without the sort role reads as 0 here and sorts among the zeros.
    bool operator<(const QTableWidgetItem &other) const override
    {
        return data(kSortRole).toLongLong() < other.data(kSortRole).toLongLong();
    }
};

// Column 0: the hidden cell that once held the record's address.
class EditClientCell : public QTableWidgetItem
{
public:
    // The role always holds zero here; rows are matched to accounts by name instead, so no address
    // can outlive its record.
    EditClientCell()
        : QTableWidgetItem(QTableWidgetItem::UserType + 1)
    {
        setData(kPtrRole, QVariant::fromValue<qulonglong>(0));
    }
};

// Decides which cells populateTable() creates as EditIntItem. fillRow() casts cells without a
// check, so each column it fills through intCell() must be listed here.
bool isIntColumn(int c)
{
    return c == 4 || c == 5 || (c >= 10 && c <= 14);
}

// The C locale keeps day and month names in English whatever the system language is; an invalid
// time gives "unknown".
QString longDate(const QDateTime &t)
{
    return t.isValid() ? QLocale::c().toString(t, QStringLiteral("ddd MMMM dd yyyy 'at' hh:mm:ss ap")) : QStringLiteral("unknown");
}

QString utcLongDate(const QDateTime &t)
{
    return t.isValid() ? QLocale::c().toString(t, QStringLiteral("dddd MMMM d yyyy 'at' hh:mm:ss ap '(UTC)'"))
                       : QStringLiteral("unknown");
}

// The message boxes of a window with a display.
class BoxPrompt : public AccountsPrompt
{
public:
    // Blocks in a nested event loop until answered. Anything but Yes counts as a no, closing the
    // box included. Without defaultNo the box picks its own default button.
    bool confirm(QWidget *parent, const QString &title, const QString &text, bool defaultNo) override
    {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::RichText);
        box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::NoButton);
        return box.exec() == QMessageBox::Yes;
    }
    bool askRecipient(QWidget *parent, QString *recipient, bool *ccAdmin) override
    {
        return askReportRecipient(parent, QStringLiteral("eMail a User Account report"), recipient, ccAdmin);
    }
};

// One shared prompt without state, built on first use and never to be deleted by a caller.
BoxPrompt *boxPrompt()
{
    static BoxPrompt prompt;
    return &prompt;
}

// One header-click order for the whole run: every click flips it.
bool g_sortDescending = true;

// In column order; the first entry stays empty because the hidden column gets no tip.
const char *const kEditHeaderTips[kEditColumns] = {
    "",
    "<nobr>When <b>Checked</b>, this user account is manually disabled,</nobr><br><nobr>and may not connect to the "
    "Caster.</nobr><br><nobr>When an '<b>X</b>' is shown, the user account was disabled</nobr><br><nobr>because it "
    "reached a usage limit set for it in the <b>Restrictions</b>.</nobr>",
    "<nobr>The user account <b>name</b> used by<nobr><br><nobr>NTRIP Clients to log in with.</nobr><br><nobr>The "
    "user's entered value must match capitalization.</nobr>",
    "<nobr>The user account <b>password</b> used by<nobr><br><nobr>NTRIP Clients to log in with.</nobr><br><nobr>The "
    "user's entered value must match capitalization.</nobr>",
    "<nobr>The number of simultaneous connections</nobr><br><nobr>which this account allows.</nobr>",
    "<nobr>The number of <b>current</b> connected</nobr><br><nobr>NTRIP Clients using this account.</nobr>",
    "<nobr>The time of <b>the last</b> connection from an</nobr><br><nobr>NTRIP Client using this account.</nobr>",
    "<nobr>A summary of any active User Account Restrictions</nobr><br><nobr>Displays the last date/time the User can "
    "connect</nobr><br><nobr>Other Restrictions are shown in the tooltip.</nobr>",
    "<nobr>Press to set or edit any <b>Connection Restrictions</b></nobr><br><nobr>to be placed on NTRIP Clients using "
    "this account.</nobr><br><br><nobr>You can restrict the User Account in a wide variety of ways</nobr><br><nobr>"
    "including a time period of use (expiration date),</nobr><br><nobr>what Base Stations it can connect to, what "
    "Equipment it can use, etc. </nobr>",
    "<nobr>Press to set or edit the <b>Contact Data</b></nobr><br><nobr>associated with this account (the "
    "owner).</nobr><br><br><nobr>Enter details like a contact phone and eMail,</nobr><br><nobr>Associate one or more "
    "<i>user accounts</i> with a single Contact",
    "<nobr>A count of all connections made by</nobr><br><nobr>NTRIP Clients with this account (ever)</nobr>",
    "<nobr>A cumulative sum of all the connection time used</nobr><br><nobr>by NTRIP Clients with this account "
    "(ever)</nobr>",
    "<nobr>Count of bytes received </nobr><br><nobr>from NTRIP Clients with this account (ever)</nobr>",
    "<nobr>Count of bytes sent to NTRIP clients </nobr><br><nobr>with this account (ever)</nobr>",
    "<nobr>Count of NMEA-1883 $GGA sentences </nobr><br><nobr>from NTRIP clients with this account (ever)</nobr>",
};

} // namespace

// The icons and the help page live in resources of the static library.
static void initAccountsResources()
{
    // A linker drops resource objects of a static library that nothing refers to; these macros
    // create the reference. They may not be used inside a namespace, hence a static function
    // outside the unnamed one.
    Q_INIT_RESOURCE(accountsdialog);
    Q_INIT_RESOURCE(console);
    Q_INIT_RESOURCE(help);
}

// Builds the form, connects it, registers with the store and fills the table. The resources come
// first, so that icons can be found when the form and the buttons load them.
UsersEditDialog::UsersEditDialog(UserAccountStore *store, Console *console, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::UsersEditDialog)
    , m_store(store)
    , m_console(console)
{
    initAccountsResources();
    m_ui->setupUi(this);
    setModal(false);
    m_ui->tbHelp->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    m_ui->tbImport->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/Import_DownArrow.png")));
    m_ui->tbExport->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/Export_UpArrow.png")));
    m_ui->pbEmail->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/email.png")));
    m_ui->pbPrint->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/print.png")));
    // The two layout flags start from the form's own box states and must be set before the first
    // fill, which reads both.
    m_terse = m_ui->chkBxTerse->isChecked();
    m_tight = m_ui->chkBxTightLayout->isChecked();
    setUpTable();
    loadOptionBoxes();

    // The boxes are connected by clicked, which only the operator's action sends. setChecked()
    // from code therefore runs none of these handlers, and several methods here rely on that.
    connect(m_ui->chkBxAllowAnon, &QCheckBox::clicked, this, [this]() { onAllowAnonUsersClicked(); });
    connect(m_ui->chkBxRequireEmail, &QCheckBox::clicked, this, [this]() { onRequireEmailForAnonUsersClicked(); });
    // Takes effect in the store at once but is not written out here; the Close button saves the
    // options.
    connect(m_ui->chkBxSpecialUser, &QCheckBox::clicked, this, [this]() { applyBoxesToOptions(); });
    connect(m_ui->chkBxTerse, &QCheckBox::clicked, this, &UsersEditDialog::onTerseClicked);
    connect(m_ui->chkBxShowNonActive, &QCheckBox::clicked, this, &UsersEditDialog::onShowNonActiveClicked);
    connect(m_ui->chkBxTightLayout, &QCheckBox::clicked, this, &UsersEditDialog::onTightHeightClicked);
    connect(m_ui->chkBxShowPasswords, &QCheckBox::clicked, this, &UsersEditDialog::populateTable);
    connect(m_ui->tbHelp, &QToolButton::clicked, this, &UsersEditDialog::onWebHelpClicked);
    connect(m_ui->tbImport, &QToolButton::clicked, this, &UsersEditDialog::onImportClicked);
    connect(m_ui->tbExport, &QToolButton::clicked, this, &UsersEditDialog::onExportClicked);
    // The push buttons act on pressed, so already when the mouse button goes down.
    connect(m_ui->pbAddUser, &QPushButton::pressed, this, &UsersEditDialog::onAddUserButtonClicked);
    connect(m_ui->pbEditUser, &QPushButton::pressed, this, &UsersEditDialog::onEditUserButtonClicked);
    connect(m_ui->pbRemoveUser, &QPushButton::pressed, this, &UsersEditDialog::onRemoveUserButtonClicked);
    connect(m_ui->pbPause, &QPushButton::pressed, this, &UsersEditDialog::onPauseButtonClicked);
    connect(m_ui->pbReload, &QPushButton::pressed, this, &UsersEditDialog::onReloadButtonClicked);
    connect(m_ui->pbEmail, &QPushButton::pressed, this, &UsersEditDialog::onEmailButtonClicked);
    connect(m_ui->pbPrint, &QPushButton::pressed, this, &UsersEditDialog::onPrintButtonClicked);
    connect(m_ui->pbClose, &QPushButton::pressed, this, &UsersEditDialog::onCloseButtonClicked);
    buildTableMenu();

    m_timer.setInterval(5000);
    connect(&m_timer, &QTimer::timeout, this, &UsersEditDialog::onTimerTimeout);
    m_timer.start();

    // The store now knows this window as its view; the destructor takes the registration back.
    if (m_store)
        m_store->setView(this);
    // editUserEntry() reaches the editor only through this function object, so another one can be
    // put in its place. It must return true only when the operator accepted.
    m_editor = [this](QWidget *parent, UserAccount *working, UserAccount *editing, AccountEditorResults *results) {
        return runAccountEditor(parent, working, editing, results);
    };

    // Start-up of the window: many accounts take tight rows; the window
    // fits the visible columns.
    if (m_store && m_store->getUserCount() > 10) {
        // Checking the box by code sends no clicked signal, so the flag is set by hand as well.
        m_ui->chkBxTightLayout->setChecked(true);
        m_tight = true;
    }
    m_ui->pbEmail->setEnabled(true);
    m_ui->pbEmail->setToolTip(QStringLiteral("<nobr>eMail a report for the selected User Account.</nobr>"));
    m_ui->chkBxAllowAnon->setToolTip(m_ui->chkBxAllowAnon->toolTip()
                                     + QStringLiteral("<br><br><nobr><font color=red><b>CAUTION! </b></font> When this is "
                                                      "checked, NO User Restrictions are used.</nobr>"));
    resize(650, 400);
    if (m_ui->tableWidget->rowCount() > 0)
        m_ui->tableWidget->resizeColumnsToContents();
    // Hides the five cumulative columns when the terse layout is on, before the window width is
    // worked out from the visible ones.
    for (int c = 10; c <= 14; ++c)
        m_ui->tableWidget->setColumnHidden(c, m_terse);
    populateTable();
    // Widths can only follow the contents once rows exist, so the fill comes first; the window is
    // then sized to the visible columns plus 100 pixels.
    m_ui->tableWidget->resizeColumnsToContents();
    resize(visibleColumnsWidth() + 100, height());
    populateTable();
    // The window comes back where the operator left it last time.
    AccountsDialogHost *host = m_store ? m_store->dialogHost() : nullptr;
    const QByteArray saved = host ? host->usersDialogGeometry() : QByteArray();
    // Done last, so a remembered place and size win over the computed width.
    if (!saved.isEmpty())
        restoreGeometry(saved);
}

UsersEditDialog::~UsersEditDialog()
{
    // The base class hides the window only after this part is destroyed, when hideEvent() of this
    // class is no longer called; a window still open therefore keeps its geometry here.
    if (isVisible())
        keepGeometry();
    // A menu still open closes with its parent, after this part is gone.
    if (m_openMenu)
        m_openMenu->disconnect(this);
    // Tested first, so that another view registered since then is not removed.
    if (m_store && m_store->view() == this)
        m_store->setView(nullptr);
    // Frees only the struct with the pointers; the widgets are children of the dialog and go with
    // it.
    delete m_ui;
}

QTableWidget *UsersEditDialog::table() const
{
    return m_ui->tableWidget;
}

QLabel *UsersEditDialog::statusLabel() const
{
    return m_ui->lbStatus;
}

void UsersEditDialog::log(int level, const QString &text) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_owner, text, false, level, 0);
}

bool UsersEditDialog::confirm(const QString &title, const QString &text, bool defaultNo)
{
    // A prompt set from outside answers in place of the message boxes; without one the shared box
    // prompt is used.
    AccountsPrompt *p = m_prompt ? m_prompt : boxPrompt();
    return p->confirm(this, title, text, defaultNo);
}

// Sets what stays the same for the life of the table. Rows and cells are left to populateTable(),
// which creates them anew at each fill.
void UsersEditDialog::setUpTable()
{
    QTableWidget *t = m_ui->tableWidget;
    t->setColumnCount(kEditColumns);
    const QStringList labels{QStringLiteral("ptr"),
                             QStringLiteral("Dis\nable"),
                             QStringLiteral("User Name"),
                             QStringLiteral("Password"),
                             QStringLiteral("Allowed\nConnections"),
                             QStringLiteral("Current\nConnections"),
                             QStringLiteral("Last\nConnection"),
                             QStringLiteral("Expiry &\nRestrictions"),
                             QStringLiteral("Edit\nUser"),
                             QStringLiteral("Edit\nOwner"),
                             QStringLiteral("Cumulative\nConnections"),
                             QStringLiteral("Cumulative\nTime"),
                             QStringLiteral("Data\nInput"),
                             QStringLiteral("Data\nOutput"),
                             QStringLiteral("NMEA\nCnt")};
    const int widths[kEditColumns] = {30, 40, 80, 80, 80, 80, 90, 90, 80, 70, 90, 80, 80, 80, 70};
    for (int c = 0; c < kEditColumns; ++c) {
        // The table takes ownership of each header item.
        auto *h = new QTableWidgetItem(labels.at(c));
        if (c > 0)
            h->setToolTip(QString::fromUtf8(kEditHeaderTips[c]));
        t->setHorizontalHeaderItem(c, h);
        t->setColumnWidth(c, widths[c]);
    }
    t->setColumnHidden(0, true);
    // Tight rows are lower than the style's default minimum.
    t->verticalHeader()->setMinimumSectionSize(20);
    t->setAlternatingRowColors(true);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setShowGrid(false);
    // Cells cannot be typed into; changes go through the editor, which works on a copy of the
    // record.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSortingEnabled(true);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(t, &QWidget::customContextMenuRequested, this, &UsersEditDialog::showContextMenu);
    connect(t->horizontalHeader(), &QHeaderView::sectionClicked, this, &UsersEditDialog::onHeaderClicked);
}

// Copies the store's options into the boxes. With anonymous users off, the e-mail box is shown
// unchecked and locked whatever the stored option says, so the next applyBoxesToOptions() writes
// that option as off.
void UsersEditDialog::loadOptionBoxes()
{
    if (!m_store)
        return;
    const UserAccountOptions &o = m_store->options();
    m_ui->chkBxAllowAnon->setChecked(o.anonymousUser);
    m_ui->chkBxRequireEmail->setChecked(o.anonymousUserNeedsEmail);
    m_ui->chkBxSpecialUser->setChecked(o.specialUser);
    if (!o.anonymousUser) {
        m_ui->chkBxRequireEmail->setChecked(false);
        m_ui->chkBxRequireEmail->setEnabled(false);
    }
}

void UsersEditDialog::applyBoxesToOptions()
{
    if (!m_store)
        return;
    // Starts from a full copy, so the options that have no box in this window keep their values.
    UserAccountOptions o = m_store->options();
    o.anonymousUser = m_ui->chkBxAllowAnon->isChecked();
    o.anonymousUserNeedsEmail = m_ui->chkBxRequireEmail->isChecked();
    o.specialUser = m_ui->chkBxSpecialUser->isChecked();
    m_store->setOptions(o);
}

int UsersEditDialog::visibleColumnsWidth() const
{
    int w = 0;
    // Starts at 1 because column 0 is always hidden.
    for (int c = 1; c < kEditColumns; ++c) {
        if (!m_ui->tableWidget->isColumnHidden(c))
            w += m_ui->tableWidget->columnWidth(c);
    }
    return w;
}

// ------------------------------------------------------------------ showing

void UsersEditDialog::show()
{
    // QWidget::show() is not virtual: a call through a base pointer does not come here and skips
    // raising and refilling, while showEvent() still runs.
    QDialog::show();
    raise();
    m_ui->lbStatus->setText(QStringLiteral("Updating table... (%L1 entries)").arg(m_store ? m_store->getUserCount() : 0));
    populateTable();
}

void UsersEditDialog::showEvent(QShowEvent *event)
{
    // Passwords are revealed for one look only.
    if (m_ui->chkBxShowPasswords->isChecked()) {
        m_ui->chkBxShowPasswords->setChecked(false);
        // Unchecking by code sends no clicked signal, so the refill tied to the box has to be
        // called by hand.
        populateTable();
    }
    QDialog::showEvent(event);
}

void UsersEditDialog::hideEvent(QHideEvent *event)
{
    keepGeometry();
    QDialog::hideEvent(event);
}

void UsersEditDialog::keepGeometry()
{
    if (AccountsDialogHost *host = m_store ? m_store->dialogHost() : nullptr)
        host->setUsersDialogGeometry(saveGeometry());
}

// The window is shown before the editor opens, so the editor has a visible parent.
void UsersEditDialog::showNew()
{
    show();
    editUserEntry(true);
}

void UsersEditDialog::setTablePaused(bool paused)
{
    // Sets the flag only. pauseTheTable() is the one that also changes the button and colours or
    // refills the rows.
    m_tablePaused = paused;
}

void UsersEditDialog::setTightLayout(bool on)
{
    m_ui->chkBxTightLayout->setChecked(on);
    // Rows take the new height at the next fill.
    m_tight = on;
}

// -------------------------------------------------------------------- table

void UsersEditDialog::populateTable()
{
    // m_filling stops a second fill from starting inside a running one, which would replace the
    // cells the outer one is still writing.
    if (m_filling || !m_store)
        return;
    if (m_tablePaused) {
        m_ui->pbPause->setText(QStringLiteral("Paused (%1)").arg(m_pausedSeconds));
        // The seconds come from the timer: twelve ticks of 5 s give 60, passed on as 60000 ms.
        // Apart from this text and the button nothing changes while paused.
        m_ui->lbStatus->setText(QStringLiteral("<font color=blue><b>Display is Paused (for %1)</b></font> <font "
                                               "color=red><b>Press Reload to update.</b></font> ")
                                    .arg(durationText(qint64(m_pausedSeconds) * 1000, false, true)));
        return;
    }
    m_filling = true;
    // The earlier busy state is remembered and put back at the end rather than cleared, because an
    // import may hold the store busy while the table refills.
    const bool storeWasBusy = m_store->isBusy();
    m_store->setBusy(true);
    QTableWidget *t = m_ui->tableWidget;
    m_ui->pbPause->setText(QStringLiteral("Pause"));
    m_ui->lbStatus->clear();
    t->setEnabled(false);
    const QDateTime now = Clock::instance()->nowUtc().toLocalTime();
    // Taken before clearContents() deletes the items; the selection is found again by name, since
    // the row may differ after the fill.
    QString current;
    if (t->currentRow() >= 0 && t->item(t->currentRow(), 2))
        current = t->item(t->currentRow(), 2)->text();
    t->clearContents();
    // With sorting on, the table would move a row as soon as a cell in the sort column changed,
    // and the rest of its values would land in another row. It also keeps row number and store
    // index equal during the fill.
    t->setSortingEnabled(false);

    const int n = m_store->getUserCount();
    int connected = 0;
    for (int i = 0; i < n; ++i) {
        if (m_store->getUserAt(i)->activeCount() > 0)
            ++connected;
    }
    t->setRowCount(n);
    for (int row = 0; row < n; ++row) {
        t->setRowHeight(row, m_tight ? 22 : 30);
        // Every cell is created before any is filled, as fillRow() takes all of them for granted.
        t->setItem(row, 0, new EditClientCell);
        for (int c = 1; c < kEditColumns; ++c)
            t->setItem(row, c, isIntColumn(c) ? new EditIntItem : new QTableWidgetItem);
    }
    for (int row = 0; row < n; ++row) {
        UserAccount *a = m_store->getUserAt(row);
        fillRow(row, a, now);
        // Idle accounts are hidden, not left out, so each account has a row whatever the box says.
        t->setRowHidden(row, !(a->activeCount() > 0 || m_ui->chkBxShowNonActive->isChecked()));
    }
    if (n == 0)
        m_ui->lbStatus->setText(QStringLiteral("<font color=blue>No User Accounts are created at present.</font>"));
    else if (connected == 0)
        m_ui->lbStatus->setText(QStringLiteral("<font color=blue>Of the <b>%L1</b> User Accounts, <b>None</b> are active "
                                               "at present.</font>")
                                    .arg(n));

    // Sorting comes back only after more than five fills; until then the rows are left in store
    // order after a fill. Turning it on sorts at once by the header's indicator.
    if (m_fillCount > 5)
        t->setSortingEnabled(true);
    // Fitting the columns looks at the contents of the whole table, so it is done on every fifth
    // fill only.
    if (m_fillCount % 5 == 0 && t->rowCount() > 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_ui->lbStatus->setText(QStringLiteral("Resizing entries..."));
        m_ui->lbStatus->repaint();
        t->resizeColumnsToContents();
        m_ui->lbStatus->setText(QStringLiteral("Done."));
        QApplication::restoreOverrideCursor();
    }
    if (!current.isEmpty())
        selectRowByName(current);
    t->setEnabled(true);
    ++m_fillCount;
    m_store->setBusy(storeWasBusy);
    m_filling = false;
}

// Writes one account into cells that already exist. It depends on populateTable() having sorting
// switched off and on row being the account's index in the store. The texts for expiry and use are
// worked out once and shared by several tooltips.
void UsersEditDialog::fillRow(int row, UserAccount *a, const QDateTime &now)
{
    QTableWidget *t = m_ui->tableWidget;
    auto cell = [t, row](int c) { return t->item(row, c); };
    // The cast is unchecked: valid only for the columns isIntColumn() names.
    auto intCell = [t, row](int c) { return static_cast<EditIntItem *>(t->item(row, c)); };
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    for (int c : {1, 4, 5, 6, 7, 10, 11, 12, 13, 14})
        cell(c)->setTextAlignment(int(centred));

    const int active = a->activeCount();

    // 1: state.
    if (a->disabled && a->timeDisabled) {
        // With both causes set the cell shows T and the tip names both; the operator's X appears
        // only when it is the sole cause.
        cell(1)->setText(QStringLiteral(" T"));
        cell(1)->setToolTip(QStringLiteral("Disabled due to time restrictions, and by operator"));
    } else if (a->disabled) {
        cell(1)->setText(QStringLiteral(" X"));
        cell(1)->setToolTip(QStringLiteral("Disabled by operator"));
    } else if (a->timeDisabled) {
        cell(1)->setText(QStringLiteral(" T"));
        // Tooltips render rich text, so free text is escaped before it goes in.
        cell(1)->setToolTip(QStringLiteral("Disabled due to TIME restriction, %1").arg(a->reasonText.toHtmlEscaped()));
    }
    cell(1)->setBackground(a->disabled || a->timeDisabled ? kRed : kLightGrey);

    // 2, 3: name and password; plain cells show their text as written.
    cell(2)->setText(a->name);
    // The mask has four stars whatever the length, so it does not give the length away.
    cell(3)->setText(m_ui->chkBxShowPasswords->isChecked() ? a->password : QStringLiteral("****"));

    // 4: limit.
    intCell(4)->setNumber(a->connectionLimit, QString::number(a->connectionLimit));
    // A limit of 1 is left uncoloured even when used up: 3 of 3 connections turn the cell salmon,
    // 1 of 1 does not.
    if (a->connectionLimit > 1 && active >= a->connectionLimit)
        cell(4)->setBackground(kSalmon);

    // Empty means no end time. Columns 5, 6 and 7 all use this text, and column 7 decides between
    // Forever and a date by it.
    const QString endText = a->byTime.mode > 0
        ? QStringLiteral("<nobr>Can Connect until:</nobr><br><nobr>&nbsp;&nbsp;<b>%1</b></nobr>")
              .arg(QLocale::c().toString(a->endTime, QStringLiteral("ddd MMMM d yyyy 'at' hh:mm ap")))
        : QString();
    const QString useText = m_store->useTimeCellText(a);

    // 6: last connection.
    const qint64 elapsed = a->lastUse.isValid() ? a->lastUse.msecsTo(now) : kNeverMs + 1;
    // Filled only for a connected account with the fewer-tips box unchecked; column 5 reuses it
    // further down.
    QString basesText;
    QString tip;
    if (active == 0) {
        cell(6)->setBackground(kLightGrey);
        // An account without a valid last use got kNeverMs + 1 as elapsed time, so it passes this
        // test without a case of its own.
        if (elapsed > kNeverMs || a->connectionsLifetime == 0) {
            cell(6)->setText(QStringLiteral("None"));
            tip = QStringLiteral("<nobr>This account has <b>never</b> connected.</nobr><br><nobr>The account was created: "
                                 "%1</nobr><br><nobr>It was last edited:: %2</nobr>")
                      .arg(longDate(a->createTime), longDate(a->lastEditTime));
        } else {
            cell(6)->setText(QStringLiteral("- ") + durationText(elapsed, false, false));
            tip = QStringLiteral("<nobr>Last Connected: %1</nobr><br><nobr>was: <b>- %2</b> ago </nobr><br><nobr>To base: "
                                 "<b>%3</b></nobr>")
                      .arg(longDate(a->lastUse), durationText(elapsed, false, true),
                           a->lastMountPt.isEmpty() ? QStringLiteral("None") : a->lastMountPt.toHtmlEscaped());
        }
    } else {
        // The list of bases is built only if tips are wanted. A single connection can use the last
        // mount point directly; several need the store to list the active ones.
        if (!m_ui->chkBxFewerTips->isChecked()) {
            if (active == 1)
                basesText = QStringLiteral("<nobr>To the base: <b>%1</b></nobr>").arg(a->lastMountPt.toHtmlEscaped());
            else
                basesText = QStringLiteral("<nobr>To bases: </nobr><br><b>&nbsp;&nbsp;&nbsp;%1 </b>")
                                .arg(m_store->activeMountPointsText(a, QStringLiteral("<br>&nbsp;&nbsp;&nbsp;"), 10));
        }
        // The longer ago the connection began, the coarser the form: after 3 hours the time of
        // day, after 2 days the weekday and time, after 10 days the date.
        const QString form = elapsed < kOneDayMs ? QStringLiteral("hh:mm:ss ap")
                             : elapsed < kSevenDaysMs ? QStringLiteral("ddd hh:mm")
                                                      : QStringLiteral("MMM dd ddd");
        cell(6)->setText(QLocale::c().toString(a->lastUse, form));
        tip = QStringLiteral("<nobr>Connected at: %1</nobr><br><nobr>%2 been connected for: <b>%3</b></nobr><br>%4")
                  .arg(longDate(a->lastUse), active == 1 ? QStringLiteral("Has") : QStringLiteral("Last Connection has"),
                       durationText(elapsed, false, true), basesText);
    }
    if (!endText.isEmpty())
        tip += QStringLiteral("<br><br>") + endText;
    if (!useText.isEmpty())
        tip += QStringLiteral("<br>") + useText;
    cell(6)->setToolTip(tip);

    // 7: expiry.
    if (endText.isEmpty()) {
        cell(7)->setText(QStringLiteral("Forever"));
        cell(7)->setToolTip(QStringLiteral("The account does not expire"));
    } else {
        cell(7)->setText(QLocale::c().toString(a->endTime, QStringLiteral("MMM dd yyyy")));
        const QString when = QLocale::c().toString(a->endTime, QStringLiteral("ddd MMMM d yyyy 'at' hh:mm ap"));
        // Both sides are turned to UTC, so the comparison does not hinge on the zone either was
        // given in.
        if (a->endTime.toUTC() < now.toUTC()) {
            cell(7)->setBackground(kSalmon);
            cell(7)->setToolTip(QStringLiteral("<nobr>The account expired at</nobr><br><nobr><b>%1</b></nobr><br><nobr>and "
                                               "may no longer log-in</nobr>")
                                    .arg(when));
        } else {
            cell(7)->setToolTip(QStringLiteral("<nobr>The account can connect until </nobr><br><nobr><b>%1</b></nobr>").arg(when));
        }
    }

    // 5: current connections.
    const bool anon = m_ui->chkBxAllowAnon->isChecked();
    // The suffix (a) is only in the text; the row still sorts by the plain count. It appears while
    // anonymous users are allowed and the account has connections.
    intCell(5)->setNumber(active, anon && active > 0 ? QStringLiteral("%L1(a)").arg(active) : QString::number(active));
    if (active > 0)
        cell(5)->setBackground(kPaleGreen);
    if (!basesText.isEmpty())
        cell(5)->setToolTip(endText.isEmpty() ? basesText : basesText + QStringLiteral("<br><br>") + endText);
    else
        cell(5)->setToolTip(endText);

    // 8, 9: the edit buttons, by list index.
    auto *edit = new QPushButton(QStringLiteral("Edit"));
    edit->setMaximumSize(40, m_tight ? 20 : 25);
    edit->setToolTip(QStringLiteral("<nobr>Edit the Usage <b>Restrictions</b> on this User account</nobr><br><br><nobr>"
                                    "Created On: %1</nobr><br><nobr>Last Edited: %2</nobr>")
                         .arg(utcLongDate(a->createTime), utcLongDate(a->lastEditTime)));
    // The lambda keeps the row number of this fill, which is the account's store index as long as
    // the list does not change. The next fill makes new buttons with fresh numbers.
    connect(edit, &QPushButton::clicked, this, [this, row]() { onTableEditBtClicked(row); });
    // The table owns the widget from here on and deletes it when it is replaced.
    t->setCellWidget(row, 8, edit);

    CustomerDirectory *customers = m_store->server() ? m_store->server()->customers() : nullptr;
    auto *owner = new QPushButton;
    owner->setMaximumSize(50, m_tight ? 20 : 25);
    // This id marks an account that belongs to the caster itself. Without a customer directory no
    // owner can be looked up, so the button offers Assign then too.
    if (a->owner == QLatin1String("CA000000") || !customers) {
        owner->setText(QStringLiteral("Assign"));
        owner->setToolTip(QStringLiteral("<nobr>Edit the <b>Owner details</b> for this User account</nobr><br><nobr>At "
                                         "present no owner is assigned (account is owned by the Caster)</nobr>"));
    } else {
        CustomerContact c;
        customers->findCustomer(a->owner, &c);
        owner->setText(QStringLiteral("Edit"));
        owner->setToolTip(QStringLiteral("<nobr>This User account is owned by</nobr><br><nobr>Customer: <b>%1</b></nobr>"
                                         "<br><nobr>Press to edit this Customer Account</nobr>")
                              .arg(c.displayName.toHtmlEscaped()));
    }
    connect(owner, &QPushButton::clicked, this, [this, row]() { onTableOwnerBtClicked(row); });
    t->setCellWidget(row, 9, owner);

    // 10 to 14: the cumulative counters.
    if (!m_terse) {
        // The lifetime count already holds the live connections: each is
        // counted when it is accepted.
        const qint64 connections = a->connectionsLifetime;
        intCell(10)->setNumber(connections, QString::number(connections));
        // Stored seconds plus those of the live connections, in milliseconds: 90 s stored and 30 s
        // running give 120000. A total under 2000 shows as a plain 0 but keeps its sort value.
        const qint64 totalMs = (a->connectedSec + m_store->accounting().activeConnectedSeconds(a)) * 1000;
        intCell(11)->setNumber(totalMs, totalMs < 2000 ? QStringLiteral("0") : durationText(totalMs, false, false));
        const qint64 in = m_store->accounting().liveBytesIn(a);
        const qint64 out = m_store->accounting().liveBytesOut(a);
        const qint64 nmea = m_store->accounting().liveNmeaCount(a);
        // Clamped for the text only: a negative number cast to unsigned would read as an enormous
        // amount of data. The same holds for the output column.
        intCell(12)->setNumber(in, bytesText(quint64(qMax<qint64>(0, in))));
        intCell(13)->setNumber(out, bytesText(quint64(qMax<qint64>(0, out))));
        intCell(14)->setNumber(nmea, QString::number(nmea));
    }
}

// Selects the first row whose name matches exactly, capitals included. Without a match, or with an
// empty name, nothing stays selected.
void UsersEditDialog::selectRowByName(const QString &name)
{
    QTableWidget *t = m_ui->tableWidget;
    if (!name.isEmpty()) {
        for (int r = 0; r < t->rowCount(); ++r) {
            if (t->item(r, 2) && t->item(r, 2)->text() == name) {
                t->selectRow(r);
                return;
            }
        }
    }
    t->clearSelection();
}

void UsersEditDialog::markRowsPaused(bool pausing)
{
    QTableWidget *t = m_ui->tableWidget;
    t->clearSelection();
    // Nothing to undo when the pause ends: pauseTheTable() has just refilled the table, and the
    // new cells carry no salmon.
    if (!pausing)
        return;
    for (int r = 0; r < t->rowCount(); ++r) {
        // The columns with running figures, which stand still during a pause and are coloured to
        // show it.
        for (int c : {5, 10, 11, 12, 13, 14}) {
            if (QTableWidgetItem *it = t->item(r, c))
                it->setBackground(kSalmon);
        }
    }
}

// The mark exists only in the cells of a paused table; the next fill replaces them and drops the
// row along with it.
bool UsersEditDialog::rowMarkedRemoved(int row) const
{
    const QTableWidgetItem *it = m_ui->tableWidget->item(row, 2);
    return it && it->background() == removedBrush();
}

// Goes from the current row by its name to the store's record. The pointer stays the store's, and
// null comes back, with a console entry, when no row is current or the name is unknown; callers
// have to test for it.
UserAccount *UsersEditDialog::getSelectedUser()
{
    QTableWidget *t = m_ui->tableWidget;
    const int row = t->currentRow();
    if (row < 0 || !t->item(row, 2)) {
        log(4, QStringLiteral("Unable to match to a row in user table, abort."));
        return nullptr;
    }
    UserAccount *a = m_store ? m_store->getUserAt(m_store->findUserIndexByLabel(t->item(row, 2)->text())) : nullptr;
    if (!a)
        log(4, QStringLiteral("Unable to match to a user entry from row in table, abort."));
    return a;
}

void UsersEditDialog::buildTableMenu()
{
    if (!m_tableMenu)
        m_tableMenu = new QMenu(this);
    // Clearing first lets the menu be built again without doubled entries. Its actions run the
    // same handlers as the buttons.
    m_tableMenu->clear();
    m_tableMenu->setToolTipsVisible(true);
    m_tableMenu->addAction(QStringLiteral("Edit"), this, &UsersEditDialog::onEditUserButtonClicked);
    m_tableMenu->addAction(QStringLiteral("Remove"), this, &UsersEditDialog::onRemoveUserButtonClicked);
    m_tableMenu->addSeparator();
    m_tableMenu->addAction(QStringLiteral("Report"), this, &UsersEditDialog::onPrintButtonClicked);
    m_tableMenu->addSeparator();
    m_tableMenu->addAction(QStringLiteral("Add"), this, &UsersEditDialog::onAddUserButtonClicked);
}

// The menu pops up without a loop of its own: the table stays paused while
// it is open, and its closing (which comes before the chosen action runs)
// gives the table its pause state back.
void UsersEditDialog::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos)
    if (m_openMenu)
        return;
    // contextMenuClosed() puts this state back, so a pause the operator had set before survives
    // the menu.
    m_pausedBeforeMenu = m_tablePaused;
    // The count restarts only for the pause the menu itself causes; one already running keeps its
    // time.
    if (!m_pausedBeforeMenu)
        m_pausedSeconds = 0;
    m_tablePaused = true;
    QTableWidget *t = m_ui->tableWidget;
    QMenu *menu = m_tableMenu;
    // Without a row to act on, edit, remove and report make no sense, so a one-entry menu is made
    // for the occasion.
    if (t->rowCount() == 0 || t->selectedItems().isEmpty()) {
        menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("addFirstUserMenu"));
        menu->addAction(QStringLiteral("Add First User..."), this, &UsersEditDialog::onAddUserButtonClicked);
    }
    m_openMenu = menu;
    // The table menu is used again at each opening; the unique connection keeps the closing
    // handler from running once per earlier opening.
    connect(menu, &QMenu::aboutToHide, this, &UsersEditDialog::contextMenuClosed, Qt::UniqueConnection);
    // Returns at once; the rest happens in contextMenuClosed() and the action handlers.
    menu->popup(QCursor::pos());
}

void UsersEditDialog::contextMenuClosed()
{
    QMenu *menu = m_openMenu;
    // Cleared so that the next request may open a menu again.
    m_openMenu = nullptr;
    m_tablePaused = m_pausedBeforeMenu;
    if (!m_tablePaused)
        m_pausedSeconds = 0;
    // The one-entry menu goes once its action, if chosen, has run.
    if (menu && menu != m_tableMenu)
        menu->deleteLater();
}

void UsersEditDialog::onHeaderClicked(int column)
{
    m_sortColumn = column;
    // One flag serves all columns and starts as true, so the first click of a run sorts upwards
    // and a click on a different column flips it as well.
    g_sortDescending = !g_sortDescending;
    // This also moves the header's sort indicator, which the table goes by when populateTable()
    // switches sorting back on.
    m_ui->tableWidget->sortItems(column, g_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void UsersEditDialog::onIpLocationReply(QNetworkReply *reply)
{
    // Deleted through the event loop, because a network reply must not be deleted directly in a
    // slot reacting to its own signal.
    if (reply)
        reply->deleteLater();
}

void UsersEditDialog::onTimerTimeout()
{
    // Adds the length of the interval just passed, so the count stays right when the interval
    // changes between 5 and 10 seconds.
    if (m_tablePaused)
        m_pausedSeconds += m_timer.interval() / 1000;
    // A hidden window is not refilled; show() catches up.
    if (isVisible())
        populateTable();
    AccountsDialogHost *host = m_store ? m_store->dialogHost() : nullptr;
    // Above 300 connected clients the refill comes half as often; the choice is made anew at every
    // tick.
    m_timer.setInterval(host && host->clientCount() > 300 ? 10000 : 5000);
}

// ------------------------------------------------------------------ options

void UsersEditDialog::onAllowAnonUsersClicked()
{
    if (m_ui->chkBxAllowAnon->isChecked()) {
        if (m_ui->chkBxRequireEmail->isChecked())
            log(4, QStringLiteral("The Caster will now <b>accept</b> connections from anonymous users.<br>In other words; "
                                  "Anyone can connect to the Caster without having a user account.<br>AND the connecting "
                                  "user <b>MUST</b> present a valid eMail as the user account name.<br><b>Note:</b> The "
                                  "existing User Accounts are <b>NOT</b> used in this mode."));
        else
            log(4, QStringLiteral("The Caster will now <b>accept</b> connections from anonymous users.<br>In other words; "
                                  "Anyone can connect to the Caster without having a user account.<br><b>Note:</b> The "
                                  "existing User Accounts are <b>NOT</b> used in this mode."));
        m_ui->chkBxRequireEmail->setEnabled(true);
    } else {
        log(4, QStringLiteral("The Caster will now <b>reject</b> connections from anonymous users.<br>In other words; Every "
                              "connection to the Caster must have a valid User Account."));
        m_ui->chkBxRequireEmail->setEnabled(false);
    }
    // The boxes have to reach the store's options before those are saved.
    applyBoxesToOptions();
    if (m_store)
        m_store->saveOptions();
}

void UsersEditDialog::onRequireEmailForAnonUsersClicked()
{
    if (m_ui->chkBxRequireEmail->isChecked()) {
        const QString text = QStringLiteral("By enabling the use of eMails for User Account you are also<br>disabling the "
                                            "<b>%1</b> existing User Accounts from being used.<br>Now <b>ALL</b> NTRIP "
                                            "Clients must provide a valid email to connect.<br><br>Press Yes if you wish "
                                            "to proceed, and No to cancel.")
                                 .arg(m_store ? m_store->getUserCount() : 0);
        // No is the default button here, so pressing Enter without reading leaves the accounts in
        // use. Unchecking the box by code does not call this handler again.
        if (!confirm(QStringLiteral("Warning: Disabling use of existing User Accounts"), text, true))
            m_ui->chkBxRequireEmail->setChecked(false);
    }
    // Said once the operator has answered: a No leaves the box unchecked.
    // In the operator's words: the box as the accounts window labels it.
    log(4, m_ui->chkBxRequireEmail->isChecked()
               ? QStringLiteral("Accounts window: \"Require Anonymous Users to provide an eMail to connect\" is now "
                                "checked: anonymous users must give an e-mail address to connect.")
               : QStringLiteral("Accounts window: \"Require Anonymous Users to provide an eMail to connect\" is now "
                                "unchecked: anonymous users need no e-mail address to connect."));
    // Applies the answer after a possible No has reset the box; writing the options out is left to
    // the Close button.
    applyBoxesToOptions();
}

void UsersEditDialog::onTerseClicked(bool checked)
{
    m_terse = checked;
    for (int c = 1; c < kEditColumns; ++c)
        m_ui->tableWidget->setColumnHidden(c, checked && c >= 10);
    // A terse fill leaves columns 10 to 14 empty, so they have to be filled before their widths
    // are fitted and the window is resized.
    populateTable();
    if (m_ui->tableWidget->rowCount() > 0)
        m_ui->tableWidget->resizeColumnsToContents();
    resize(visibleColumnsWidth() + (checked ? 100 : 80), height());
}

void UsersEditDialog::onShowNonActiveClicked(bool checked)
{
    Q_UNUSED(checked)
    auto shown = [this]() {
        int n = 0;
        for (int r = 0; r < m_ui->tableWidget->rowCount(); ++r)
            n += m_ui->tableWidget->isRowHidden(r) ? 0 : 1;
        return n;
    };
    // Counted before the fill changes which rows are hidden. Going from 4 shown rows to 25
    // switches to tight rows and fills again; going from 12 to 25 leaves the height alone.
    const int before = shown();
    populateTable();
    if (before < 10 && shown() > 10) {
        m_tight = true;
        populateTable();
    }
}

void UsersEditDialog::onTightHeightClicked(bool checked)
{
    m_tight = checked;
    populateTable();
}

// ------------------------------------------------------------ pause, reload

void UsersEditDialog::pauseTheTable()
{
    // Flipped first, since populateTable() would return early if the flag still said paused.
    // Colouring comes last, on the cells that are then in the table.
    m_tablePaused = !m_tablePaused;
    if (!m_tablePaused) {
        populateTable();
    } else {
        m_pausedSeconds = 0;
        m_ui->pbPause->setText(QStringLiteral("Paused"));
    }
    markRowsPaused(m_tablePaused);
}

void UsersEditDialog::onPauseButtonClicked()
{
    pauseTheTable();
}

void UsersEditDialog::onReloadButtonClicked()
{
    // Ends a pause instead of toggling it, so pressing Reload on a running table simply refreshes
    // it. Rows marked as removed disappear with the fill.
    m_tablePaused = false;
    populateTable();
}

// ----------------------------------------------------------------- accounts

void UsersEditDialog::onAddUserButtonClicked()
{
    // The table takes no input while the editor is open; the account being edited stays the one
    // that was current.
    m_ui->tableWidget->setEnabled(false);
    editUserEntry(true);
    m_ui->tableWidget->setEnabled(true);
}

void UsersEditDialog::onEditUserButtonClicked()
{
    m_ui->tableWidget->setEnabled(false);
    editUserEntry(false);
    m_ui->tableWidget->setEnabled(true);
}

void UsersEditDialog::onTableEditBtClicked(int index)
{
    if (!m_store)
        return;
    // The index is a place in the store's list, and sorting may have put that account in any row,
    // so it is turned into a name and the row is searched for.
    selectRowByName(m_store->getUserNameAt(index));
    onEditUserButtonClicked();
}

void UsersEditDialog::onTableOwnerBtClicked(int index)
{
    if (!m_store || !m_store->getUserAt(index))
        return;
    m_ui->tableWidget->selectRow(index);
    const QString owner = m_store->getOwnerAt(index);
    // The customer is edited by the host of the window; without a host the click only selects the
    // row.
    if (!owner.isEmpty() && m_store->dialogHost())
        m_store->dialogHost()->editCustomerById(owner);
}

// Runs the modal editor on the working copy. The original only tells an edit from a new account
// and is not written to. On cancel it returns false and leaves results untouched.
bool UsersEditDialog::runAccountEditor(QWidget *parent, UserAccount *working, UserAccount *editing,
                                       AccountEditorResults *results)
{
    if (!m_store || !working || !results)
        return false;
    const UserAccountOptions &o = m_store->options();
    EditOneUser_Account editor(parent, m_store);
    // The place and size of the previous editor are used again while this window exists; they are
    // kept on cancel too.
    if (!m_editorGeometry.isEmpty())
        editor.restoreGeometry(m_editorGeometry);
    editor.setWindowModality(Qt::WindowModal);
    editor.setAccount(working, editing != nullptr, o.defaultUseTime);
    editor.setMailOptions(o.emInvoiceReminder, o.emOnUsrChanges, o.emReminders, o.em1month, o.em1week, o.em1day,
                          o.emCCadmin);
    if (editing) {
        qint64 purchased = 0;
        qint64 used = 0;
        AccountDetails::parseUseTimes(&working->byUse, &purchased, &used);
        // What is left is never shown below zero: 10 purchased and 12 used gives 0, not -2.
        editor.setUseCounts(purchased, used, qMax<qint64>(0, purchased - used), working->connectionsLifetime);
    }
    // This nested event loop lets the store go on changing, so the caller must look up the store
    // and the record afresh afterwards.
    const bool accepted = editor.exec() == QDialog::Accepted;
    m_editorGeometry = editor.saveGeometry();
    if (!accepted)
        return false;
    // Everything is copied out now, because the editor is destroyed when this method returns.
    results->disconnectActiveUsers = editor.isDisconnectActiveUsers();
    results->sendInvoiceReminder = editor.isSendInvoiceReminder();
    results->mailOwner = editor.isMailOwner();
    results->emailOnEndTime = editor.isEmailOnEndTime();
    results->emailAt1month = editor.isEmailAt1month();
    results->emailAt1week = editor.isEmailAt1week();
    results->emailAt1day = editor.isEmailAt1day();
    results->emailCCadmin = editor.isEmailCcAdmin();
    results->emailOnTimeAdded = editor.isEmailOnTimeAdded();
    results->useTimeAdded = editor.isTimeAdded();
    results->defaultUseTimeText = editor.defaultTimeText();
    results->defaultUseTimeSec = editor.defaultTimeSeconds();
    results->ownerToAssign = editor.pendingOwner();
    return true;
}

// Creates or edits one account: choose the record, let the store prepare a working copy, pause the
// table, run the editor, find the record again, then finish or cancel with the store. Each way out
// after the pause has to lift it if this method set it.
void UsersEditDialog::editUserEntry(bool createNew)
{
    if (!m_store)
        return;
    QTableWidget *t = m_ui->tableWidget;
    UserAccount working;
    UserAccount *editing = nullptr;
    if (!createNew) {
        const int row = t->currentRow();
        if (row < 0) {
            m_ui->lbStatus->setText(QStringLiteral("<b><font color=green>Usage:<font> Please select which row to edit first.</b>"));
            return;
        }
        // A removed row is still visible while the table is paused, but there is no record behind
        // it any more.
        if (rowMarkedRemoved(row)) {
            m_ui->lbStatus->setText(QStringLiteral("<b><font color=red>Soory: This item has already been removed, select "
                                                   "another.</font></b>"));
            return;
        }
        editing = getSelectedUser();
        if (!editing || !m_store->editing().beginEdit(m_store->indexOfAccount(editing), &working))
            return;
    } else {
        m_store->editing().beginCreate(&working);
    }
    // Remembered because pauseTheTable() toggles: calling it on a table already paused would start
    // it again. The pause keeps the timer from replacing rows behind the editor.
    const bool wasPaused = m_tablePaused;
    if (!wasPaused)
        pauseTheTable();

    AccountEditorResults results;
    const bool accepted = m_editor && m_editor(this, &working, editing, &results);
    if (!m_editor)
        m_ui->lbStatus->setText(QStringLiteral("The account editor is not available."));
    // The store may have been destroyed while the editor's event loop ran.
    if (!m_store)
        return;
    // The store may have dropped or moved the record while the editor ran:
    // it is found again by its id, and an account removed meanwhile is
    // neither stored again nor booked.
    if (editing) {
        // The working copy must still carry the id it got from the store, as the old pointer may
        // no longer be valid.
        editing = m_store->findUserById(working.id);
        if (!editing) {
            if (!wasPaused && m_tablePaused)
                pauseTheTable();
            // Set after the pause is lifted, because the fill clears the status line.
            m_ui->lbStatus->setText(QStringLiteral("<font color=red><b>Note:</b></font> The user account <b>%1</b> was "
                                                   "removed while it was being edited; nothing was saved.")
                                        .arg(working.name.toHtmlEscaped()));
            return;
        }
    }
    QString failure;
    if (accepted) {
        bool saved = true;
        UserAccount *stored = m_store->editing().finishEdit(editing, working, results, &saved);
        CustomerStore *customers = m_store->dialogHost() ? m_store->dialogHost()->customerStore() : nullptr;
        // The owner chosen in the editor is assigned only now, since a new account has no stored
        // name and id before the store has taken it over.
        if (stored && customers && !results.ownerToAssign.isEmpty())
            customers->assignUserToCustomer(results.ownerToAssign, stored->name, stored->id, false);
        // An accepted edit always ends with a running table, even if the operator had paused it,
        // so that the new values show. Toggling does this when paused; otherwise a plain fill is
        // enough.
        if (m_tablePaused)
            pauseTheTable();
        else
            populateTable();
        // A new account is not selected; after an edit the row is looked for under the stored
        // name, which may have changed.
        if (stored && editing)
            selectRowByName(stored->name);
        if (stored && !saved)
            failure = QStringLiteral("<font color=red><b>Failed:</b></font> The user account <b>%1</b> is in use for now, "
                                     "but the user accounts file could not be written: the change is lost at the next "
                                     "start unless a later save succeeds.")
                          .arg(stored->name.toHtmlEscaped());
    } else {
        // Called with null when a new account was being made.
        m_store->editing().cancelEdit(editing);
    }
    // Needed after a cancel; after an accepted edit the table is running already.
    if (!wasPaused && m_tablePaused)
        pauseTheTable();
    // Said last, so the table's own status does not cover it.
    if (!failure.isEmpty())
        m_ui->lbStatus->setText(failure);
}

void UsersEditDialog::onRemoveUserButtonClicked()
{
    if (!m_store)
        return;
    QTableWidget *t = m_ui->tableWidget;
    const int row = t->currentRow();
    if (row < 0 || !t->item(row, 2)) {
        m_ui->lbStatus->setText(QStringLiteral("<b><font color=green>Usage:<font> Please select which row to remove first.</b>"));
        return;
    }
    // Keeps a row that is still on show in a paused table from being removed twice.
    if (rowMarkedRemoved(row)) {
        m_ui->lbStatus->setText(QStringLiteral("<b><font color=red>Soory: This item has already been removed, select "
                                               "another.</font></b>"));
        return;
    }
    const QString cellName = t->item(row, 2)->text();
    const int index = m_store->findUserIndexByLabel(cellName);
    UserAccount *a = m_store->getUserAt(index);
    if (!a) {
        m_ui->lbStatus->setText(QStringLiteral("<b><font color=red>Error:<font> No matching user entry found.</b>"));
        return;
    }
    // The password cell is masked: the account found by name is the one.
    QString label = cellName;
    // A name may be shown with non-breaking hyphens (U+2011); they are turned into plain ones
    // before the comparison with the stored name.
    label.replace(QChar(0x2011), QLatin1Char('-'));
    // A last check that the record found is the one the operator sees, since the next steps delete
    // it.
    if (a->name != label) {
        m_ui->lbStatus->setText(QStringLiteral("<b><font color=red>Error:<font> Mismatch in selected entry indexes (%L1/%L2) "
                                               "and users (%3) !</b>")
                                    .arg(row)
                                    .arg(index)
                                    .arg(a->id.toHtmlEscaped()));
        return;
    }
    const int active = a->activeCount();
    // Live connections outlast the account, so the question says how many there are.
    const QString note = active > 0
        ? QStringLiteral("<br><br>This user account has <b>%1</b> active connections right now.<br>These will not be "
                         "disconnected, but cannot log-on again.<br>You can disconnect them from the <i>Connected "
                         "Users</i> dialog if desired.")
              .arg(active)
        : QString();
    const QString text = QStringLiteral("Are you sure you want to remove <br>the user:&nbsp;&nbsp;<b>%1</b>&nbsp;? "
                                        "%2<br><small>(%3 / %4)</small>")
                             .arg(cellName.toHtmlEscaped(), note, a->id.toHtmlEscaped(), a->owner.toHtmlEscaped());
    if (!confirm(QStringLiteral("Remove This User?"), text, false))
        return;
    m_store->removeAccountAt(index);
    t->setCurrentCell(0, 0);
    // A paused table is not refilled, so the row stays and is labelled in place. Columns 4 and 5
    // read ENTRY REMOVED side by side, and so do 10 and 11.
    if (m_tablePaused) {
        for (int c : {4, 10})
            if (t->item(row, c))
                t->item(row, c)->setText(QStringLiteral("ENTRY"));
        for (int c : {5, 11})
            if (t->item(row, c))
                t->item(row, c)->setText(QStringLiteral("REMOVED"));
        // Column 2 matters most here: rowMarkedRemoved() reads the mark from that cell.
        for (int c = 0; c < kEditColumns; ++c) {
            if (t->item(row, c))
                t->item(row, c)->setBackground(removedBrush());
        }
        t->selectRow(row);
    } else {
        populateTable();
    }
    // Uses the text kept from the cell, as the record itself has just been removed.
    log(4, QStringLiteral("The user account <b>%1</b> has been deleted.").arg(cellName.toHtmlEscaped()));
}

// ------------------------------------------------------------------ reports

void UsersEditDialog::onEmailButtonClicked()
{
    UserAccount *a = getSelectedUser();
    if (!a) {
        log(4, QStringLiteral("Please select which user to create a report for and try again."));
        return;
    }
    // The report is put together before the question for a recipient, so it shows the account as
    // it was when the button was pressed.
    const QString report = m_store->userSummaryHtml(a, nullptr, true, true, true, true, false, nullptr);
    AccountsPrompt *p = m_prompt ? m_prompt : boxPrompt();
    QString entered;
    bool ccAdmin = false;
    if (!p->askRecipient(this, &entered, &ccAdmin)) {
        log(6, QStringLiteral("Sending eMail cancelled"));
        return;
    }
    AccountsServer *server = m_store->server();
    // A blank entry means the operator's own address, and the copy to the administrator is dropped
    // then.
    if (entered.trimmed().isEmpty()) {
        entered = server ? server->operatorEmail() : QString();
        ccAdmin = false;
    }
    // Brackets become blanks, so "Name <address>" turns into a name and an address with only
    // spaces between, which the split then takes apart.
    entered.replace(QLatin1Char('<'), QLatin1Char(' '));
    entered.replace(QLatin1Char('>'), QLatin1Char(' '));
    QString address, name;
    splitNameAndAddress(entered.trimmed(), &address, &name);
    // Checks whichever address is in use by now, typed or the operator's own.
    if (!isValidEmail(address)) {
        log(6, QStringLiteral("<b>%1</b> is not a valid address,<br>sending eMail cancelled").arg(address.toHtmlEscaped()));
        return;
    }
    AccountMailer *mailer = server ? server->mailer() : nullptr;
    if (!mailer)
        return;
    mailer->sendMail(address, name, QStringLiteral("User Account: %1").arg(a->name), report, true, ccAdmin);
    log(6, QStringLiteral("Report on user <b>%1</b> was queued for <font color=green><b>%2 &lt;%3&gt;</b></font>")
               .arg(a->name.toHtmlEscaped(), name.toHtmlEscaped(), address.toHtmlEscaped()));
}

// Keeps ASCII letters and digits and the signs - _ @ and dot; anything else, path separators
// included, becomes an underscore. The account "a/b 1" gives User_a_b_1_Report.html_Report.html.
QString UsersEditDialog::reportFileName(const QString &accountName)
{
    QString safe;
    for (const QChar c : accountName) {
        const bool keep = (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_')
                          || c == QLatin1Char('@') || c == QLatin1Char('.');
        safe += keep ? c : QLatin1Char('_');
    }
    return QStringLiteral("User_%1_Report.html_Report.html").arg(safe);
}

// Writes the report as a page and returns its path; an empty result means nothing was written.
QString UsersEditDialog::writeReportPage(UserAccount *a)
{
    if (!a || !m_store)
        return QString();
    const QString report = m_store->userSummaryHtml(a, nullptr, false, true, true, true, false, nullptr);
    AccountsDialogHost *host = m_store->dialogHost();
    QString folder = host ? host->reportPagesPath() : QString();
    // Without a host, or with one that names no folder, the pages go under the data folder.
    if (folder.isEmpty())
        folder = DataFolder::path() + QStringLiteral("/pages");
    QDir().mkpath(folder);
    QString page = host ? host->wrapPage(a->name, report) : QString();
    // The host may dress the report in its own page; if it returns nothing, a minimal page is used
    // so the file is still complete HTML.
    if (page.isEmpty())
        page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>%2</body></html>")
                   .arg(a->name.toHtmlEscaped(), report);
    const QString path = folder + QLatin1Char('/') + reportFileName(a->name);
    // Data goes to a temporary file that replaces the page only on commit, so a failed write
    // leaves an earlier report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0 || !file.commit()) {
        log(4, QStringLiteral("Error: Unable to write the report page %1: %2").arg(path.toHtmlEscaped(),
                                                                               file.errorString().toHtmlEscaped()));
        return QString();
    }
    return path;
}

void UsersEditDialog::onPrintButtonClicked()
{
    UserAccount *a = getSelectedUser();
    if (!a) {
        log(4, QStringLiteral("Please select which user to create a report for and try again."));
        return;
    }
    const QString path = writeReportPage(a);
    // Showing the page is the host's part; without a host the file is written and nothing opens.
    if (!path.isEmpty() && m_store->dialogHost())
        m_store->dialogHost()->showPage(a->name, path);
}

// ------------------------------------------------------------ help, closing

void UsersEditDialog::onWebHelpClicked()
{
    // These platforms have no desktop on which a page could be opened.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || QGuiApplication::platformName() == QLatin1String("minimal"))
        return;
    const QString folder = DataFolder::path() + QStringLiteral("/help");
    const QString path = folder + QStringLiteral("/useraccounts.html");
    // A browser cannot read the program's built-in resources, so the page is copied to disk first.
    // It is written anew each time and so matches the running program.
    QFile source(QStringLiteral(":/help/useraccounts.html"));
    if (source.open(QIODevice::ReadOnly)) {
        QDir().mkpath(folder);
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(source.readAll());
            out.commit();
        }
    }
    // If the copy could not be written, one from an earlier time is still opened.
    if (QFile::exists(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void UsersEditDialog::onCloseButtonClicked()
{
    // The boxes are taken over before saving, which also covers those whose own handlers do not
    // save.
    applyBoxesToOptions();
    if (m_store)
        m_store->saveOptions();
    accept();
}

// ----------------------------------------------------------- export, import

void UsersEditDialog::onExportClicked()
{
    if (!m_store)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString path = m_store->importer().exportAccounts();
    QApplication::restoreOverrideCursor();
    if (!path.isEmpty())
        m_ui->lbStatus->setText(QStringLiteral("Exported to %1").arg(path.toHtmlEscaped()));
}

void UsersEditDialog::onImportClicked()
{
    if (!m_store)
        return;
    log(4, QStringLiteral("Importing a tab-separated list of User Accounts... Select the file to use."));
    // The store is busy while the file dialog runs its own event loop, and released again whether
    // or not a file is chosen.
    m_store->setBusy(true);
    m_ui->lbStatus->setText(QStringLiteral("Selecting a file to import Users Account from..."));
    const QString fileName = QFileDialog::getOpenFileName(this, QStringLiteral("Select User Account File to Import"),
                                                          QStringLiteral("File_of_Users_to_Import.txt"),
                                                          QStringLiteral("Text (*.txt)"));
    m_store->setBusy(false);
    if (fileName.isEmpty()) {
        log(4, QStringLiteral("&nbsp;&nbsp;No file selected (User Account Import canceled)."));
        return;
    }
    // open() returns at once; the outcome arrives in finishImport().
    if (UserImportDialog *dlg = prepareImport(fileName))
        dlg->open();
}

void UsersEditDialog::onImportClickedOLD()
{
}

// Reads the file and returns an import dialog that is ready but not yet open, or null when there
// is no store or the file cannot be read. On success the store stays busy until finishImport()
// releases it.
UserImportDialog *UsersEditDialog::prepareImport(const QString &fileName)
{
    if (!m_store)
        return nullptr;
    m_ui->lbStatus->setText(QStringLiteral("Reading selected User Accounts file..."));
    // The operator follows the import's entries as they come.
    if (m_console)
        m_console->setPaused(false);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        log(4, QStringLiteral("Unable to read file %1 ... Aborting.").arg(fileName.toHtmlEscaped()));
        return nullptr;
    }
    // Held in a member because the dialog keeps a pointer to the list; it must not be changed
    // while that dialog is open.
    m_importLines.clear();
    // readLine() leaves the line end on each entry.
    while (!file.atEnd())
        m_importLines.append(QString::fromUtf8(file.readLine()));
    const qint64 size = file.size();
    file.close();
    log(4, QStringLiteral("Read %L1 bytes (%L2 lines) from %3, processing...")
               .arg(size)
               .arg(m_importLines.size())
               .arg(fileName.toHtmlEscaped()));
    m_ui->lbStatus->setText(QStringLiteral("Read %L1 bytes (%2 lines)").arg(size).arg(m_importLines.size()));
    if (m_console) {
        m_console->updateDisplay();
        m_console->setStatus(QStringLiteral("Importing User Accounts..."), 3000);
    }

    // Set only after the last early return, so a file that cannot be read leaves no busy state
    // behind.
    m_store->setBusy(true);
    m_store->importer().setImportSource(fileName, size);
    auto *dlg = new UserImportDialog(this);
    // The dialog deletes itself when closed, so nobody may keep its pointer beyond that.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setUp(m_console, m_store, size, &m_importLines);
    // finished is sent for accept and reject alike, so the busy state is released either way.
    connect(dlg, &QDialog::finished, this, &UsersEditDialog::finishImport);
    return dlg;
}

void UsersEditDialog::finishImport(int result)
{
    if (!m_store)
        return;
    // Counterpart of the call in prepareImport(); the final fill below therefore finds the store
    // free and leaves it so.
    m_store->setBusy(false);
    // The dialog accepts whenever an import step has added accounts, even if closed by Escape, so
    // added accounts always reach the file.
    if (result == QDialog::Accepted) {
        m_store->saveUserFile(true);
        applyBoxesToOptions();
        m_store->saveOptions();
        log(4, QStringLiteral("User Import Process now completed, new files saved."));
    } else {
        log(4, QStringLiteral("Process of importing new User Accounts was canceled."));
    }
    // Also done after a cancel, which brings the table up to date and replaces the reading message
    // in the status line.
    populateTable();
}
