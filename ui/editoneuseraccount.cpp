// The user account editor.
#include "ui/editoneuseraccount.h"

#include "accounts/accountsview.h"
#include "accounts/customer.h"
#include "accounts/customerstore.h"
#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "foundation/clock.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "ui/customerlistdialog.h"
#include "ui/editoneuseraccountform.h"
#include "ui/userdatadialog.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// This pattern lists the characters a prevent entry may not hold, where the allow patterns in
// addEntry list those it may. The comma has to stay on the list, because handBack joins the ticked
// entries with commas.
const QString kPreventNameRule = QStringLiteral("[^ \"\\\\@;:/~!#$%&*()+|^<.>?,]+");
const QString kIpv4Rule = QStringLiteral("^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|"
                                         "2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$");
// Takes six pairs of hex digits with ":" or "-" after each of the first five. The two separators
// may even be mixed, as in aa-bb:cc-dd:ee-ff, which is why macForm has to run before entries are
// compared.
const QString kMacRule = QStringLiteral("^([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})$");

// The end-time checks, the use summary and the edit stamp take the present moment from here, so
// they agree on one clock and one time zone.
QDateTime nowLocal()
{
    return Clock::instance()->nowUtc().toLocalTime();
}

// Takes milliseconds, while the tables and use counters of this editor hold seconds. Callers with
// seconds multiply first: the 3600 of the "1 Hour" row is passed as 3600000.
QString dur(qint64 ms, bool units)
{
    return durationText(ms, false, units);
}

// MAC entries are kept as the login compares them: upper case, ":" between.
QString macForm(const QString &text)
{
    // For example aa-bb-cc-dd-ee-ff becomes AA:BB:CC:DD:EE:FF. The list code compares plain
    // strings, so an entry that skipped this step would not match its own row.
    return text.toUpper().replace(QLatin1Char('-'), QLatin1Char(':'));
}

// The texts that differ between the four restriction tabs. The members point at string literals,
// so nothing here is owned or freed.
struct ListTexts
{
    const char *title, *allowPrompt, *preventPrompt, *hint;
    const char *allowText, *preventText, *helpPath;
};

// Indexed by the ListGroup value. The rows must stay in the order of the tabs array in the
// constructor (bases, agents, addresses, MACs), or a tab would show the prompts and help page of
// another.
const ListTexts kTexts[4] = {
    {"Base Station name...", "Enter allowed mountPt name to be added to the list.",
     "Enter restricted mountPt name to be added to the list.", "Keep in mind this is case-sensative",
     "Enter the list of Base Stations which <br>the user is <b>Allowed</b> to connect to.",
     "Enter the list of Base Stations which <br>the user is <b>Prohibited</b> from connecting to.",
     "kb/knowledge-base/restricting-users-by-base/"},
    {"NTRIP Agent Name name...", "Enter allowed Agent name to be added to the list.",
     "Enter restricted Agent name to be added to the list.",
     "This is case-sensative and will match on any valid sub-string",
     "Enter the list of NTRIP Agents which <br>the user is <b>Allowed</b> to connect using.",
     "Enter the list of NTRIP Agents which <br>the user is <b>Prohibited</b> from connecting with.",
     "kb/knowledge-base/restricting-users-by-agent/"},
    {"IP Address...", "Enter allowed IP Address to be added", "Enter restricted IP Address be added",
     "Use the format: xxx.xxx.xxx.xxx",
     "Enter the list of IP Addresses which <br>the user is <b>Allowed</b> to connect from.",
     "Enter the list of IP Addresses which <br>the user is <b>Prohibited</b> from connecting from.",
     "kb/knowledge-base/restricting-users-by-ip/"},
    {"MAC Address...", "Enter allowed MAC Address to be added", "Enter restricted MAC Address be added",
     "Use the format: xx:xx:xx:xx:xx:xx",
     "Enter the list of MAC Addresses which <br>the user is <b>Allowed</b> to connect from.",
     "Enter the list of MAC Addresses which <br>the user is <b>Prohibited</b> from connecting from.",
     "kb/knowledge-base/restricting-users-by-mac/"},
};

} // namespace

// Q_INIT_RESOURCE declares a function by name and so cannot be used inside a namespace. That is
// why this helper stands outside the unnamed namespace above. It has to run before the first
// ":/icon" path is loaded.
static void initEditorResources()
{
    Q_INIT_RESOURCE(accounteditor);
    Q_INIT_RESOURCE(console);
}

// The state behind one restriction tab. The ticks the operator sets by hand live only in the list
// widgets until snapshot copies them into allow and prevent, so code that refills a list from
// these members must think of the ticks first. The stored pair holds what loadGroup read, for the
// Restore buttons.
struct EditOneUser_Account::Group
{
    ListGroup kind;
    // Points into the form held by m_ui. The group does not own it.
    Ui::RestrictionTab *tab;
    // Two parallel lists: details[i] is the tool tip of known[i]. Details may also be empty, as it
    // is for agents, and fillRestrictionLists uses it only when both have the same length.
    QStringList known, details;
    QStringList allow, prevent;       // working selections
    QStringList storedAllow, storedPrevent;
};

// Label and length in seconds. The long rows are fixed spans and not calendar months: 3 Months is
// 91.5 days (7905600 s), 6 Months is 183 days and 12 Months is 365.24 days (31556736 s). The
// constructor selects row 4, "Add 7 Days", by position, so a new row placed before it changes that
// default.
const QVector<QPair<QString, qint64>> &EditOneUser_Account::addTimeRows()
{
    static const QVector<QPair<QString, qint64>> rows = {
        {QStringLiteral("Add 1 Hour"), 3600},          {QStringLiteral("Add 12 Hours"), 43200},
        {QStringLiteral("Add 24 Hours"), 86400},       {QStringLiteral("Add 48 Hours"), 172800},
        {QStringLiteral("Add 7 Days"), 604800},        {QStringLiteral("Add 14 Days"), 1209600},
        {QStringLiteral("Add 30 Days"), 2592000},      {QStringLiteral("Add 3 Months"), 7905600},
        {QStringLiteral("Add 6 Months"), 15811200},    {QStringLiteral("Add 12 Months"), 31556736},
        {QStringLiteral("Add 18 Months"), 47335104},   {QStringLiteral("Add 24 Months"), 63113472},
    };
    return rows;
}

// Label and length in seconds. The rows must keep rising in length, because setAccount takes the
// first label that ends with the wanted text. Rows 3 (1 Hour) and 5 (10 Hours) are also picked by
// number as defaults.
const QVector<QPair<QString, qint64>> &EditOneUser_Account::timeSpanRows()
{
    static const QVector<QPair<QString, qint64>> rows = {
        {QStringLiteral("    5 Minutes"), 300},        {QStringLiteral("   15 Minutes"), 900},
        {QStringLiteral("   30 Minutes"), 1800},       {QStringLiteral("    1 Hour"), 3600},
        {QStringLiteral("    5 Hours"), 18000},        {QStringLiteral("   10 Hours"), 36000},
        {QStringLiteral("   20 Hours"), 72000},        {QStringLiteral("   40 Hours"), 144000},
        {QStringLiteral("   80 Hours"), 288000},       {QStringLiteral("  100 Hours"), 360000},
        {QStringLiteral("  250 Hours"), 900000},       {QStringLiteral("  500 Hours"), 1800000},
        {QStringLiteral(" 1000 Hours"), 3600000},      {QStringLiteral(" 1500 Hours"), 5400000},
        {QStringLiteral(" 3000 Hours"), 10800000},     {QStringLiteral(" 5000 Hours"), 18000000},
        {QStringLiteral("10000 Hours"), 36000000},     {QStringLiteral("20000 Hours"), 72000000},
        {QStringLiteral("30000 Hours"), 108000000},    {QStringLiteral("40000 Hours"), 144000000},
    };
    return rows;
}

// Prepares everything that does not depend on an account. The signal connections made here are
// already live when setAccount fills the widgets, so filling a line or a combo box there runs the
// matching handler.
EditOneUser_Account::EditOneUser_Account(QWidget *parent, UserAccountStore *store)
    : QDialog(parent), m_ui(new Ui::EditOneUser_Account), m_tabStyle(new rotatedTabStyle), m_store(store)
{
    initEditorResources();
    m_ui->setupUi(this);
    m_ui->chkBx_Spare->hide();
    m_ui->chkBx_Spare2->hide();
    m_ui->lnEdtUserName->setToolTip(m_ui->lblUserName->toolTip());
    m_ui->lnEdtPassword->setToolTip(m_ui->lblPassword->toolTip());
    m_ui->lnEdtConnections->setToolTip(m_ui->lblConnections->toolTip());
    m_chk = QIcon(QStringLiteral(":/icon/resources/icons/stateChk32x32.png"));
    m_x = QIcon(QStringLiteral(":/icon/resources/icons/stateX32x32.png"));
    m_q = QIcon(QStringLiteral(":/icon/resources/icons/stateQ32x32.png"));
    m_none = QIcon(QStringLiteral(":/icon/resources/icons/stateNone32x32.png"));

    // The order has to match the ListGroup values, since the loop casts the index straight to that
    // type.
    Ui::RestrictionTab *tabs[4] = {&m_ui->bases, &m_ui->agents, &m_ui->ips, &m_ui->macs};
    for (int i = 0; i < 4; ++i) {
        auto *g = new Group;
        g->kind = ListGroup(i);
        g->tab = tabs[i];
        // The group must be in m_groups before connectGroup runs, because connectGroup looks it up
        // there by index.
        m_groups.append(g);
        connectGroup(ListGroup(i));
    }
    // Base and agent lists can be long. With uniform row heights and a batched layout the view
    // lays out 250 rows at a time and lets events through in between.
    for (Ui::RestrictionTab *t : {&m_ui->bases, &m_ui->agents}) {
        for (QListWidget *l : {t->allowList, t->preventList}) {
            l->setUniformItemSizes(true);
            l->setLayoutMode(QListView::Batched);
            l->setBatchSize(250);
        }
        // There is nothing to go back to yet. An accepted entry dialog or selectAll turns the
        // button on.
        t->allowRestore->setEnabled(false);
        t->preventRestore->setEnabled(false);
    }

    m_ui->DTE_lastAllowedConnectTime->setDisplayFormat(QStringLiteral("MMM dd yyyy hh:mm:ss a"));
    for (const auto &row : addTimeRows())
        m_ui->cboBox_AddTime->addItem(row.first, row.second);
    m_ui->cboBox_AddTime->setCurrentIndex(4);
    for (QComboBox *box : {m_ui->cboBox_TimeToAdd, m_ui->cboBox_DefaultTimeToAdd}) {
        const QSignalBlocker block(box);
        for (const auto &row : timeSpanRows()) {
            box->addItem(row.first, row.second);
            // The item data is in seconds and dur wants milliseconds, hence the factor of 1000.
            box->setItemData(box->count() - 1, dur(row.second * 1000, true), Qt::ToolTipRole);
        }
        box->setCurrentIndex(3);
    }

    // Up to 40 letters, digits, dots, underscores, "@" or "-", with no two of "_" and "." in a row
    // and neither of them at the start or end. The first and last character are matched
    // separately, so the shortest good name has two characters: "ab" passes, "a", "a._b" and ".ab"
    // do not.
    m_ui->lnEdtUserName->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^(?=[a-zA-Z0-9._@-]{0,40}$)(?!.*[_.]{2})[^_.].*[^_.]$")), this));
    // At least one character, and none of the characters in the brackets, among them the comma,
    // the colon and the space.
    m_ui->lnEdtPassword->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^#,\\\\/;@: <>'()]+")), this));
    // A count from 1 to 9999 without a leading zero. Zero itself cannot be entered, which fits the
    // "1 or more" of the error text.
    m_ui->lnEdtConnections->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[1-9]\\d{0,3}")), this));
    // The password shows as typed only while it is being edited.
    m_ui->lnEdtPassword->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    m_ui->tabWidget->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { font:bold }"));
    m_ui->tabWidget->tabBar()->setStyle(m_tabStyle);

    connect(m_ui->lnEdtUserName, &QLineEdit::textChanged, this, &EditOneUser_Account::onNameChanged);
    connect(m_ui->lnEdtPassword, &QLineEdit::textChanged, this, &EditOneUser_Account::onPasswordChanged);
    connect(m_ui->lnEdtConnections, &QLineEdit::textChanged, this, &EditOneUser_Account::onConnectionsChanged);

    m_ui->txUser_CustomerSummary->setReadOnly(true);
    m_ui->txUser_CustomerSummary->setAcceptDrops(false);

    // Time tab
    connect(m_ui->chkBx_RestrictByTime, &QCheckBox::clicked, this, [this]() {
        // The icon has to be cleared here when the box goes off, because refreshEndTime leaves it
        // alone in that case. When the box goes on, the refresh below sets the icon again from a
        // newly computed time.
        if (m_ui->chkBx_RestrictByTime->isChecked())
            setTabIcon(1, m_msToEnd <= 0 ? m_x : m_chk);
        else
            setTabIcon(1, m_none);
        onTimerTimeout();
    });
    connect(m_ui->DTE_lastAllowedConnectTime, &QDateTimeEdit::dateChanged, this, [this](const QDate &d) {
        // setSelectedDate does not emit clicked, so the date field and the calendar can update
        // each other without a loop.
        m_ui->DTE_calendarWidget->setSelectedDate(d);
        onTimerTimeout();
    });
    connect(m_ui->DTE_calendarWidget, &QCalendarWidget::clicked, this, [this](const QDate &d) {
        m_ui->DTE_lastAllowedConnectTime->setDate(d);
        onTimerTimeout();
    });
    connect(m_ui->btn_ResetTime, &QPushButton::clicked, this, [this]() {
        // One second more than an hour. The remaining time is worked out a moment later, and the
        // spare second keeps it from starting just below the full hour.
        m_ui->DTE_lastAllowedConnectTime->setDateTime(nowLocal().addSecs(3601));
        onTimerTimeout();
    });
    // The activated signal also comes when the same row is picked again, so choosing "Add 7 Days"
    // twice moves the end by 14 days. currentIndexChanged would miss the second pick.
    connect(m_ui->cboBox_AddTime, QOverload<int>::of(&QComboBox::activated), this,
            [this](int row) { addToEndTime(m_ui->cboBox_AddTime->itemData(row).toLongLong()); });
    connect(m_ui->btn_AddDefaultTime, &QPushButton::clicked, this, [this]() { addToEndTime(m_defaultLease); });

    // Timed-use tab
    connect(m_ui->gb_TimedUseOnOff, &QGroupBox::clicked, this, [this]() { showConnectionState(); });
    // Converts the row's seconds to the hours of the spin box: 900 s gives 0.25. Row -1, no
    // selection, has no value to show.
    connect(m_ui->cboBox_TimeToAdd, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int row) {
        if (row >= 0)
            m_ui->spin_AccountTimeToAdd->setValue(m_ui->cboBox_TimeToAdd->itemData(row).toLongLong() / 3600.0);
    });
    connect(m_ui->cboBox_DefaultTimeToAdd, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int row) {
        if (row < 0)
            return;
        const QString kept = m_ui->usage_StatusLabel->text();
        m_ui->cboBox_TimeToAdd->setCurrentIndex(row);
        // Needed although the combo box above also sets the spin box: if that box already stands
        // on this row it emits nothing, and a value typed into the spin box by hand would stay.
        m_ui->spin_AccountTimeToAdd->setValue(m_ui->cboBox_DefaultTimeToAdd->itemData(row).toLongLong() / 3600.0);
        m_ui->usage_StatusLabel->setText(kept);
    });
    // The tool tip spells out the hours as a duration, so 1.5 hours is passed on as 5400000 ms.
    connect(m_ui->spin_AccountTimeToAdd, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double hours) { m_ui->spin_AccountTimeToAdd->setToolTip(dur(qint64(hours * 3600000.0), true)); });

    // Geo tab
    connect(m_ui->gb_GeoLimits, &QGroupBox::clicked, this, [this](bool on) {
        setTabIcon(tabIndexOf(m_ui->tabGeo), on ? m_chk : m_none);
        m_ui->btn_ShowGeoMap->setEnabled(on);
    });
    // The shape can be chosen by radio button or by page, and the two handlers keep each other in
    // step. setChecked does not emit clicked, so the page handler below cannot start this one
    // again. The display is refreshed here as well, because setCurrentIndex emits nothing when the
    // page is already the right one.
    connect(m_ui->rb_GeoRestrct_UseCircle, &QRadioButton::clicked, this, [this](bool on) {
        if (on) {
            m_ui->tabWidget_GeoRestType->setCurrentIndex(0);
            updateGeoDisplay();
        }
    });
    connect(m_ui->rb_GeoRestrct_UseRect, &QRadioButton::clicked, this, [this](bool on) {
        if (on) {
            m_ui->tabWidget_GeoRestType->setCurrentIndex(1);
            updateGeoDisplay();
        }
    });
    connect(m_ui->tabWidget_GeoRestType, &QTabWidget::currentChanged, this, [this](int page) {
        m_ui->rb_GeoRestrct_UseCircle->setChecked(page == 0);
        m_ui->rb_GeoRestrct_UseRect->setChecked(page != 0);
        updateGeoDisplay();
    });
    for (QDoubleSpinBox *s : {m_ui->dSpin_GeoNorth, m_ui->dSpin_GeoSouth, m_ui->dSpin_GeoWest, m_ui->dSpin_GeoEast,
                              m_ui->dSpin_GeoRadius, m_ui->dSpin_GeoLat, m_ui->dSpin_GeoLong})
        connect(s, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this]() { updateGeoDisplay(); });

    // Help buttons
    const QPair<QToolButton *, const char *> help[] = {
        {m_ui->tbMoreInfoTime, "kb/knowledge-base/restricting-users-by-time/"},
        {m_ui->tbMoreInfoTimeUsage, "kb/knowledge-base/restricting-users-by-hourly-use/"},
        {m_ui->tbMoreInfoGeo, "kb/knowledge-base/restricting-users-with-a-geo-fence/"},
        {m_ui->tbMoreInfoUser, "kb/knowledge-base/adding-user-accounts/"},
        {m_ui->tbMoreInfoCust, "kb/knowledge-base/adding-user-accounts/"},
        {m_ui->tbMoreInfoData, "kb/knowledge-base/user-accounts-adding-restrictions/"},
        {m_ui->tbMoreInfoSpare2, "kb/knowledge-base/user-accounts-adding-restrictions/"},
    };
    // The help table is gone when the constructor returns, so each handler captures its own copy
    // of the path. Store and host are looked up at the click, and without either of them the
    // button does nothing.
    for (const auto &h : help) {
        const QString path = QLatin1String(h.second);
        connect(h.first, &QToolButton::clicked, this, [this, path]() {
            if (m_store && m_store->dialogHost())
                m_store->dialogHost()->openKnowledgeBasePage(path);
        });
    }

    // The timer runs from here on, even before setAccount has been called. onTimerTimeout returns
    // at once as long as there is no working account.
    m_timer = new QTimer(this);
    m_timer->setInterval(3000);
    connect(m_timer, &QTimer::timeout, this, &EditOneUser_Account::onTimerTimeout);
    m_timer->start();
}

EditOneUser_Account::~EditOneUser_Account()
{
    // A widget does not own the style given to it, and the tab bar is destroyed only after this
    // body, with the other child widgets. It must let go of m_tabStyle before the style is
    // deleted.
    m_ui->tabWidget->tabBar()->setStyle(nullptr);
    delete m_tabStyle;
    qDeleteAll(m_groups);
    delete m_ui;
}

// ------------------------------------------------------------------- helpers

UserAccount *EditOneUser_Account::liveAccount() const
{
    // Looks the stored account up by id on each call and keeps no pointer, since the account can
    // be removed from the store while the editor is open. The result is null without a store or
    // id, and callers must expect that.
    if (!m_store || m_id.isEmpty())
        return nullptr;
    return m_store->findUserById(m_id);
}

// Tabs are found by page and not by number, since setAccount removes two of them. A page that is
// not in the widget gives -1, which setTabIcon ignores.
int EditOneUser_Account::tabIndexOf(QWidget *page) const
{
    return m_ui->tabWidget->indexOf(page);
}

void EditOneUser_Account::setTabIcon(int tabIndex, const QIcon &icon)
{
    if (tabIndex >= 0 && tabIndex < m_ui->tabWidget->count())
        m_ui->tabWidget->setTabIcon(tabIndex, icon);
}

// With OK disabled, a plain Enter leads to the basic page and runs the name check again, so the
// operator sees why the account cannot be stored yet. With OK enabled the key goes on to QDialog
// as usual.
void EditOneUser_Account::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QPushButton *ok = m_ui->buttonBox->button(QDialogButtonBox::Ok);
    // The Enter key of the number pad carries KeypadModifier, so that bit is masked out before
    // testing that no modifier is held.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && ok && !ok->isEnabled()) {
        m_ui->tabWidget->setCurrentWidget(m_ui->tabBasic);
        onNameChanged();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Once onTimerTimeout has set m_vanished, no check that passes later can switch OK on again.
void EditOneUser_Account::setOkEnabled(bool on)
{
    if (QPushButton *ok = m_ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(on && !m_vanished);
}

// -------------------------------------------------------------------- set-up

void EditOneUser_Account::setAccount(UserAccount *working, bool editingStored, const QString &defaultTimeText)
{
    if (!working)
        return;
    // The record belongs to the caller and has to stay alive while the editor is open, because
    // on_buttonBox_accepted writes the result into it. Call this once for each dialog: further
    // down two tabs are removed by position, and a second call would try to remove two more.
    m_working = working;
    m_id = working->id;
    m_editingStored = editingStored;
    // The names and the original name must be in place before the lines are filled, because each
    // setText below can start a check that reads them.
    m_names = m_store ? m_store->getUserNames() : QStringList();
    m_setupName = working->name;

    m_ui->chkBxDisable->setChecked(working->disabled);
    m_ui->lb_UAvalue->setText(working->id.toHtmlEscaped());
    // setText takes text the validator would refuse from the keyboard. A stored name or password
    // outside today's rules is therefore shown as it is, and hasAcceptableInput reports it.
    m_ui->lnEdtUserName->setText(working->name);
    m_ui->lnEdtPassword->setText(working->password);
    m_ui->lnEdtConnections->setText(QString::number(working->connectionLimit));
    // The three checks ran in that order; the last one decides OK.
    onConnectionsChanged();
    // Must come after the checks, which write to the same label. Their text gives way to the note
    // about a disabled account, or to nothing.
    m_ui->basic_StatusLabel->setText(working->disabled
                                         ? QStringLiteral("<font color=blue><b>NOTE:</b></font> <br>This user account is "
                                                          "<font color=red><b>Disabled</b></font>, <b>no</b> connections "
                                                          "are allowed.")
                                         : QString());
    // A new account is a name first: what the operator types goes there.
    if (working->name.isEmpty())
        m_ui->lnEdtUserName->setFocus(Qt::OtherFocusReason);

    // Row 5, 10 Hours, is used when the given text is empty or matches no row.
    int pick = 5;
    const QString wanted = defaultTimeText.trimmed();
    for (int i = 0; i < m_ui->cboBox_DefaultTimeToAdd->count(); ++i) {
        // The labels are padded on the left, so the end of the label is compared. "5 Hours" finds
        // row 4, and "500 Hours" stops at row 11 before it could reach "1500 Hours" in row 13. The
        // text is the one defaultTimeText returns.
        if (!wanted.isEmpty() && m_ui->cboBox_DefaultTimeToAdd->itemText(i).endsWith(wanted, Qt::CaseInsensitive)) {
            pick = i;
            break;
        }
    }
    m_ui->cboBox_DefaultTimeToAdd->setCurrentIndex(pick);
    // Set directly as well, because the default box emits no change when pick is the row it
    // already shows. The constructor leaves it at row 3, so for "1 Hour" its handler would not run
    // at all.
    m_ui->cboBox_TimeToAdd->setCurrentIndex(pick);
    m_ui->spin_AccountTimeToAdd->setValue(m_ui->cboBox_DefaultTimeToAdd->itemData(pick).toLongLong() / 3600.0);

    // Load
    m_ui->tabWidget->widget(9)->setEnabled(false);
    // The higher tab goes first. Removing tab 8 before it would move this one down to 8, and index
    // 9 would then mean another page or none.
    m_ui->tabWidget->removeTab(9);
    m_ui->tabWidget->widget(8)->setEnabled(false);
    m_ui->tabWidget->removeTab(8);
    loadTime();
    m_ui->bases.status->clear();
    loadGroup(Bases, working->byBase);
    // The base lists hold for NEAR mount points unless the account says
    // otherwise ("NoNearPassThrough=0").
    m_ui->chkBx_Bases_noNEARpassThrough->setChecked(
        AccountDetails::detailFlag(&working->byBase, QStringLiteral("NoNearPassThrough"), true));
    // The group is loaded before its own option box. The default of true applies when the details
    // of the account do not hold the flag.
    loadGroup(Agents, working->byAgent);
    m_ui->chkBx_Agents_CaseSensativeMatches->setChecked(
        AccountDetails::detailFlag(&working->byAgent, QStringLiteral("UseCaseSens"), true));
    m_ui->geo_StatusLabel->clear();
    m_ui->ips.status->clear();
    loadGroup(Ips, working->byIP);
    m_ui->macs.status->clear();
    loadGroup(Macs, working->byMac);
    loadTimedUse();
    loadGeo();
    // Setting a check box or radio button from code does not emit clicked, so the handler that
    // enables the boxes and sets the icon has to be called for each group. It also looks at the
    // visible rows, and so needs the lists filled first.
    for (ListGroup g : {Bases, Agents, Ips, Macs})
        onGroupOnOff(g);

    showOwner();
    // Fills title, remaining time and connection state now instead of three seconds later at the
    // first tick.
    onTimerTimeout();
}

// on_buttonBox_accepted does not write these boxes into the account. Whoever sets them here reads
// the operator's choice back through the getters below.
void EditOneUser_Account::setMailOptions(bool invoiceReminder, bool mailOwner, bool emailOnEndTime, bool at1month,
                                         bool at1week, bool at1day, bool ccAdmin)
{
    m_ui->chkBx_SendInvoiceReminder->setChecked(invoiceReminder);
    m_ui->chkMailOwner->setChecked(mailOwner);
    m_ui->groupEmailOnEndTime->setChecked(emailOnEndTime);
    m_ui->chkBx_emailAt1month->setChecked(at1month);
    m_ui->chkBx_emailAt1week->setChecked(at1week);
    m_ui->chkBx_emailAt1day->setChecked(at1day);
    m_ui->chkBx_emailCCadmin->setChecked(ccAdmin);
}

// A count of -1 leaves its label as it is. The three times are only displayed and do not touch
// what will be stored, while the number of connections is kept, because showUseTimeStatus uses it
// to tell a user who never connected from one whose time is used up.
void EditOneUser_Account::setUseCounts(qint64 purchased, qint64 used, qint64 remaining, qint64 connections)
{
    if (connections >= 0)
        m_connections = connections;
    showUseTimes(purchased, used, remaining, connections);
}

bool EditOneUser_Account::isDisconnectActiveUsers() const { return m_ui->chkBx_DisconnectActiveUsers->isChecked(); }
bool EditOneUser_Account::isSendInvoiceReminder() const { return m_ui->chkBx_SendInvoiceReminder->isChecked(); }
bool EditOneUser_Account::isMailOwner() const { return m_ui->chkMailOwner->isChecked(); }
bool EditOneUser_Account::isEmailOnEndTime() const { return m_ui->groupEmailOnEndTime->isChecked(); }
bool EditOneUser_Account::isEmailAt1month() const { return m_ui->chkBx_emailAt1month->isChecked(); }
bool EditOneUser_Account::isEmailAt1week() const { return m_ui->chkBx_emailAt1week->isChecked(); }
bool EditOneUser_Account::isEmailAt1day() const { return m_ui->chkBx_emailAt1day->isChecked(); }
bool EditOneUser_Account::isEmailCcAdmin() const { return m_ui->chkBx_emailCCadmin->isChecked(); }
// Unlike the mail options above, this box is also saved with the account, as emailOnAdd in the
// timed-use details.
bool EditOneUser_Account::isEmailOnTimeAdded() const { return m_ui->chkBx_TimeUse_EmailOnTimeAdded->isChecked(); }

// The leading blanks of the label are dropped. setAccount can be given this text again and finds
// the same row by its ending.
QString EditOneUser_Account::defaultTimeText() const
{
    return m_ui->cboBox_DefaultTimeToAdd->currentText().trimmed();
}

qint64 EditOneUser_Account::defaultTimeSeconds() const
{
    return m_ui->cboBox_DefaultTimeToAdd->currentData().toLongLong();
}

// ------------------------------------------------------------------- refresh

void EditOneUser_Account::onTimerTimeout()
{
    // Runs on each timer tick and after changes on the time tab. Until setAccount has supplied a
    // record there is nothing to refresh.
    if (!m_working)
        return;
    const QString typed = m_ui->lnEdtUserName->text();
    // The old name is shown only for an account that had one and only while the typed name differs
    // from it.
    if (!m_setupName.isEmpty() && m_setupName != typed)
        m_ui->lb_UserNameTop->setText(QStringLiteral("User Name:<br><font color=blue><b>%1</b></font> (was: %2)")
                                          .arg(typed.toHtmlEscaped(), m_setupName.toHtmlEscaped()));
    else
        m_ui->lb_UserNameTop->setText(
            QStringLiteral("User Name:<br><font color=blue><b>%1</b></font>").arg(typed.toHtmlEscaped()));

    UserAccount *live = liveAccount();
    setWindowTitle(m_editingStored ? QStringLiteral("Editing user account: %1").arg(typed)
                                   : QStringLiteral("Creating New user account %1").arg(typed));
    // A new account has no stored counterpart either, so a missing one means removal only when a
    // stored account is being edited.
    if (m_editingStored && !live) {
        // The account was removed while it was open here: there is nothing
        // left to store the edit into.
        m_vanished = true;
        m_ui->basic_StatusLabel->setText(QStringLiteral("<font color=red><b>Note:</b></font> This user account was "
                                                        "removed while it was being edited;<br>it can no longer be "
                                                        "saved."));
        setTabIcon(0, m_x);
        setOkEnabled(false);
    }
    // For a new account null is passed on purpose, and the summary then works from the record
    // being edited.
    showUseSummary(m_editingStored ? live : nullptr);

    // All three lines empty calls for instructions and not for an error, so this replaces the text
    // an earlier check left there.
    if (typed.isEmpty() && m_ui->lnEdtPassword->text().isEmpty() && m_ui->lnEdtConnections->text().isEmpty()) {
        m_ui->basic_StatusLabel->setText(
            QStringLiteral("Use: Enter a user name, a password, <br>and a max connection count below."));
        setTabIcon(0, m_q);
    }

    bool tabDisabledByTime = false;
    refreshEndTime(&tabDisabledByTime);
    // The stored account's flag follows what the caster enforces: the stored
    // end time and mode. The tab's values take effect only with OK.
    if (m_editingStored && live && m_store) {
        // The limit has passed only if the restriction is on, the end time is valid and it lies
        // before now. The store gets this flag anew at each refresh, so an end time that passes
        // while the editor is open is noticed within about three seconds.
        const bool storedPast = live->byTime.mode > 0 && live->endTime.isValid() && live->endTime < nowLocal();
        m_store->setTimeDisabledAt(m_store->indexOfAccount(live), storedPast);
    }
    showConnectionState();
}

// Chooses between a table for the running connection, a table for the last one and a "never
// connected" line. The choice follows the open connections first and the lifetime count second.
void EditOneUser_Account::showUseSummary(UserAccount *live)
{
    const QString never = QStringLiteral("&nbsp;&nbsp;The user account: <b>%1</b><br>&nbsp;&nbsp;Has never connected.")
                              .arg(m_setupName.toHtmlEscaped());
    if (!live) {
        m_ui->lbUser_UseSummary->setText(m_working->connectionsLifetime == 0 ? never : QString());
        return;
    }
    const QDateTime now = nowLocal();
    const int open = live->activeCount();
    QLocale locale;
    if (open > 0) {
        // There is only one lastUse time for the whole account, so a connected time is shown only
        // when exactly one connection is open. With two or more it could not be said whose time it
        // is.
        const QString connected = open == 1 ? QStringLiteral(" &nbsp;&nbsp;Connected:") +
                                                  dur(live->lastUse.msecsTo(now), true)
                                            : QString();
        // The values go into one arg call. It does not look for markers inside inserted text, so a
        // mount point name that contains "%3" is shown unchanged. With chained calls a later value
        // would land in it. Dates use the C locale and so have English month names, while counts
        // follow the user's locale.
        m_ui->lbUser_UseSummary->setText(
            QStringLiteral("<table><tr><td><b>Current</b> Connection Started: </td><td>%1</td></tr><tr><td>To Base "
                           "Station: </td><td>%2</td></tr><tr><td>Current Connections: </td><td>%3 %4</td></tr><tr><td>"
                           "Lifetime Connections: </td><td>%5</td></tr><tr><td>Lifetime Connected Time: </td><td>%6"
                           "</td></tr><tr><td>Lifetime Data From Client: </td><td>%7</td></tr><tr><td>Lifetime Data To "
                           "Client: </td><td>%8</td></tr><tr><td>Lifetime NMEA GGA count: </td><td>%9</td></tr></table>")
                .arg(QLocale::c().toString(live->lastUse, QStringLiteral("MMMM dd 'at' hh:mm:ss ap")),
                     live->lastMountPt.toHtmlEscaped(), locale.toString(open), connected,
                     locale.toString(live->connectionsLifetime), dur(live->connectedSec * 1000, true),
                     bytesText(quint64(qMax<qint64>(0, live->bytesIn))), bytesText(quint64(qMax<qint64>(0, live->bytesOut))),
                     locale.toString(live->nmeaCnt)));
        return;
    }
    if (live->connectionsLifetime == 0) {
        m_ui->lbUser_UseSummary->setText(never);
        return;
    }
    // lastUse is read here as the end of the last connection, and its distance to now gives the
    // "ago" value. The byte counts are held at zero or above, because a negative one would turn
    // into a huge number when cast to unsigned.
    m_ui->lbUser_UseSummary->setText(
        QStringLiteral("<table><tr><td><b>Prior</b> Connection Ended: </td><td>%1</td></tr><tr><td>To Base Station: "
                       "</td><td>%2</td></tr><tr><td>Last Use Was: </td><td>%3 ago</td></tr><tr><td>Lifetime "
                       "Connections: </td><td>%4</td></tr><tr><td>Lifetime Connected Time: </td><td>%5</td></tr><tr><td>"
                       "Lifetime Data From Client: </td><td>%6</td></tr><tr><td>Lifetime Data To Client: </td><td>%7"
                       "</td></tr><tr><td>Lifetime NMEA GGA count: </td><td>%8</td></tr></table>")
            .arg(QLocale::c().toString(live->lastUse, QStringLiteral("MMMM dd yyyy 'at' hh:mm:ss ap")),
                 live->lastMountPt.toHtmlEscaped(), dur(live->lastUse.msecsTo(now), true),
                 locale.toString(live->connectionsLifetime), dur(live->connectedSec * 1000, true),
                 bytesText(quint64(qMax<qint64>(0, live->bytesIn))), bytesText(quint64(qMax<qint64>(0, live->bytesOut))),
                 locale.toString(live->nmeaCnt)));
}

// ---------------------------------------------------------------- line checks

bool EditOneUser_Account::isNameFree(const QString &name)
{
    // m_names also holds the account's own name, so the unchanged name has to pass before the list
    // is searched. The test is exact: "bob" changed to "Bob" goes through the search like any
    // other new name.
    if (!m_setupName.isEmpty() && m_setupName == name)
        return true;
    // An exact match is refused. A match that differs only in upper and lower case, tested next,
    // gives a caution but still counts as free. Both write the status line, so callers that have
    // their own message must set it afterwards.
    if (m_names.contains(name, Qt::CaseSensitive)) {
        m_ui->basic_StatusLabel->setText(
            QStringLiteral("<b>Error</b>: <br> This user name is already taken by another user."));
        setTabIcon(0, m_x);
        return false;
    }
    if (m_names.contains(name, Qt::CaseInsensitive)) {
        m_ui->basic_StatusLabel->setText(QStringLiteral("<b>Caution</b>: This name is close to another, <br>Differing "
                                                        "only in capitalization!"));
        setTabIcon(0, m_q);
    } else {
        m_ui->basic_StatusLabel->clear();
    }
    return true;
}

// Runs as the name is typed. The checks form one chain in which the first that applies supplies
// the message, so a clash of names is reported before a bad password or connection count. The list
// was read in setAccount, and on_buttonBox_accepted asks the store once more.
void EditOneUser_Account::onNameChanged()
{
    const QString name = m_ui->lnEdtUserName->text();
    if (name.isEmpty()) {
        m_ui->basic_StatusLabel->setText(QStringLiteral("Enter a User Name and Password"));
        setTabIcon(0, m_x);
        setOkEnabled(false);
        return;
    }
    const bool free = isNameFree(name);
    QStringList twins, similar;
    // Names of one or two characters are not searched for, since they are part of too many others.
    if (name.size() >= 3) {
        for (const QString &n : qAsConst(m_names)) {
            if (n.contains(name, Qt::CaseInsensitive)) {
                similar.append(n);
                // n contains the name without regard to case, so with equal length the two differ
                // in capitalization at most. For "Bob1", "bob1" goes into both lists and "bob12"
                // only into similar.
                if (n.size() == name.size())
                    twins.append(n);
            }
        }
    }
    // The status line shows rich text, so names are escaped before they become part of it.
    auto escList = [](const QStringList &l) {
        QStringList out;
        for (const QString &s : l)
            out.append(s.toHtmlEscaped());
        return out.join(QStringLiteral(", &nbsp;"));
    };
    QString message;
    bool ok = false;
    if (!free) {
        message = QStringLiteral("<b>Error</b>: <br><font color=red><b>Duplicate</b></font> <b>User Name</b>, please "
                                 "create another.");
        setTabIcon(0, m_x);
    } else if (!twins.isEmpty()) {
        message = QStringLiteral("<font color=red><b>Warning</b></font>: This Name is valid, but it is very similar "
                                 "to:<br><font color=green><b><i>%1</i></b></font> &nbsp;&nbsp;- differing only in the "
                                 "<b>Capitalization</b> used")
                      .arg(escList(similar));
    } else if (!similar.isEmpty()) {
        message = QStringLiteral("<b>Caution</b>: This Name is valid, but it is very similar to:<br><font "
                                 "color=green><b><i>%1</i></b></font>")
                      .arg(escList(similar));
    } else if (name.at(0).isDigit()) {
        message = QStringLiteral("<b>Caution</b>: This is valid, but you are advised<br>not to start a User Name with a "
                                 "digit (use a char).");
    } else if (!m_ui->lnEdtUserName->hasAcceptableInput()) {
        message = QStringLiteral("<b>Error</b>: <br>Invalid <b>User Name</b>");
        // The name pattern needs a first and a last character, so a single letter fails it and
        // gets this more precise message.
        if (name.size() < 2)
            message += QStringLiteral(", too short.");
    } else if (!m_ui->lnEdtPassword->hasAcceptableInput()) {
        message = m_ui->lnEdtPassword->text().isEmpty() ? QStringLiteral("Please provide a <b>Password</b>")
                                                        : QStringLiteral("<b>Error</b>: <br>Invalid <b>Password</b>");
    } else if (!m_ui->lnEdtConnections->hasAcceptableInput()) {
        message = QStringLiteral("<b>Error</b>: <br>Invalid allowed user connection count value");
    } else {
        ok = true;
        setTabIcon(0, m_chk);
    }
    m_ui->basic_StatusLabel->setText(message);
    setOkEnabled(ok);
}

// Two questions, whether the name is free and whether the password fits its pattern, give four
// cases with a message of their own. isNameFree writes to the label too, so the text is set after
// it has run.
void EditOneUser_Account::onPasswordChanged()
{
    const QString name = m_ui->lnEdtUserName->text();
    if (name.isEmpty()) {
        m_ui->basic_StatusLabel->setText(
            QStringLiteral("<font color = red><b>Error</b></font>  Need a valid User Name (is empty)"));
        return;
    }
    const bool free = isNameFree(name);
    const bool pwOk = m_ui->lnEdtPassword->hasAcceptableInput();
    if (free && pwOk) {
        setOkEnabled(true);
        // A password equal to the name only brings a note, and OK stays enabled.
        m_ui->basic_StatusLabel->setText(name == m_ui->lnEdtPassword->text()
                                             ? QStringLiteral("<b>Note</b>: You are advised <b>NOT</b> to make the User "
                                                              "Name and Password the same string.")
                                             : QString());
        setTabIcon(0, m_chk);
    } else if (free) {
        setOkEnabled(false);
        m_ui->basic_StatusLabel->setText(QStringLiteral("<b>Error</b>: <br>Invalid Password input"));
    } else if (pwOk) {
        setOkEnabled(false);
        m_ui->basic_StatusLabel->setText(
            QStringLiteral("<font color = red><b>Error</b></font>  Invalid User Name (duplicate)"));
    } else {
        setOkEnabled(false);
        m_ui->basic_StatusLabel->setText(QStringLiteral("<font color = red><b>Error</b></font> Invalid User Name "
                                                        "(duplicate)<br>&nbsp;&nbsp;&nbsp;and, Invalid Password input"));
    }
}

// Judges the three lines by their validators alone. Whether the name is taken is looked at in
// onNameChanged and again in on_buttonBox_accepted.
void EditOneUser_Account::onConnectionsChanged()
{
    const bool ok = m_ui->lnEdtUserName->hasAcceptableInput() && m_ui->lnEdtPassword->hasAcceptableInput() &&
                    m_ui->lnEdtConnections->hasAcceptableInput();
    setOkEnabled(ok);
    if (ok) {
        m_ui->basic_StatusLabel->clear();
        setTabIcon(0, m_chk);
    } else {
        m_ui->basic_StatusLabel->setText(
            QStringLiteral("<b>Error</b>: <br>Invalid Connections Cnt input, enter a value of 1 or more."));
        setTabIcon(0, m_x);
    }
}

void EditOneUser_Account::on_btGenerate_clicked()
{
    // Changing the line emits textChanged, so the generated password goes through the same check
    // as a typed one.
    m_ui->lnEdtPassword->setText(randomPassword(8));
}

// ------------------------------------------------------------------ acceptance

void EditOneUser_Account::on_buttonBox_rejected()
{
    reject();
}

// Moves the whole form into the working record. The refusals come before the first write, so a
// refused edit leaves the record as it was, and accept comes last, so whoever waits for the dialog
// finds the record complete.
void EditOneUser_Account::on_buttonBox_accepted()
{
    if (!m_working || m_vanished)
        return;
    const QString name = m_ui->lnEdtUserName->text().trimmed();
    // A name taken while the editor was open is refused here, at the moment
    // the edit would be stored.
    if (m_store) {
        // An account left out keeps its name too.
        if (!m_store->nameHolder(name, m_id).isEmpty()) {
            m_ui->basic_StatusLabel->setText(QStringLiteral("<b>Error</b>: <br><font color=red><b>Duplicate</b></font> "
                                                            "<b>User Name</b>, please create another."));
            // The message stands on the first page, so that page is brought to the front in case
            // OK was pressed from another tab.
            setTabIcon(0, m_x);
            m_ui->tabWidget->setCurrentIndex(0);
            return;
        }
    }
    UserAccount *a = m_working;
    a->changed = true;
    a->disabled = m_ui->chkBxDisable->isChecked();
    a->name = name;
    a->password = m_ui->lnEdtPassword->text().trimmed();
    // The encoded form is derived from the password and has to change together with it.
    a->storedPassword = toBase64Text(a->password);
    bool ok = false;
    const int limit = m_ui->lnEdtConnections->text().toInt(&ok, 10);
    a->connectionLimit = ok ? limit : 0;
    a->lastEditTime = nowLocal();
    a->emailList = UserAccountStore::defaultEmailFlags();

    // Time
    const QDateTime end = m_ui->DTE_lastAllowedConnectTime->dateTime();
    // The end time is stored even with the restriction off. It is kept twice, as a date and as
    // milliseconds since 1970 in the details: midnight UTC on 1 January 2025 gives
    // EndTimeMsec=1735689600000. Both have to come from the same value.
    a->byTime.mode = m_ui->chkBx_RestrictByTime->isChecked() ? 1 : 0;
    a->byTime.details = QStringLiteral("EndTimeMsec=%1").arg(end.toMSecsSinceEpoch());
    a->endTime = end;
    // The same test that onTimerTimeout applies to the stored account, done here so that the
    // record is right at once.
    a->timeDisabled = a->byTime.mode > 0 && end.isValid() && end < nowLocal();

    handBack(Bases, &a->byBase);
    // handBack fills mode and lists and leaves details alone, so the option of this tab is written
    // here by itself.
    a->byBase.details = QStringLiteral("NoNearPassThrough=%1").arg(m_ui->chkBx_Bases_noNEARpassThrough->isChecked() ? 1 : 0);
    handBack(Agents, &a->byAgent);
    a->byAgent.details =
        QStringLiteral("UseCaseSens=%1").arg(m_ui->chkBx_Agents_CaseSensativeMatches->isChecked() ? 1 : 0);
    handBack(Ips, &a->byIP);
    handBack(Macs, &a->byMac);

    // Timed use: with the time changed, the stored values are what the tab
    // shows (the remaining is purchased minus used).
    a->byUse.mode = m_ui->gb_TimedUseOnOff->isChecked() ? 1 : 0;
    const qint64 used = qMax<qint64>(0, m_used);
    // After a change only remaining and used are relied on. If 10 hours of which 1 is used are
    // reset to 20, m_remaining is 68400 and used is 3600, and 72000 is stored. Without a change
    // the loaded value goes back as it was.
    const qint64 purchased = m_timeChanged ? qMax<qint64>(0, m_remaining) + used : m_purchased;
    a->byUse.details = buildTimeUseDetails(
        purchased, used, m_ui->chkBx_TimeUse_AutoRenewAndEmail->isChecked(),
        m_ui->chkBx_TimeUse_EmailOnTimeAdded->isChecked(), m_ui->chkBx_TimeUse_EmailOnTimeExceeded->isChecked(),
        m_ui->chkBx_TimeUse_EmailWhen20percentLeft->isChecked(), m_ui->chkBx_TimeUse_EmailWhen50percentLeft->isChecked(),
        m_ui->chkBx_TimeUse_PersitUntilDropped->isChecked());
    // The timed-use limit is described by its details alone, so its name lists are emptied.
    a->byUse.allow.clear();
    a->byUse.prevent.clear();

    // Geo
    const bool rect = !m_ui->rb_GeoRestrct_UseCircle->isChecked();
    a->byGeo.mode = m_ui->gb_GeoLimits->isChecked() ? 1 : 0;
    // The active flag, the shape and the corner points repeat what the details text says. They
    // have to be set together with it, or the record would hold two different areas.
    a->geoActive = a->byGeo.mode == 1;
    a->geoIsRect = rect;
    a->byGeo.details = buildGeoDetails(rect ? QStringLiteral("rect") : QStringLiteral("circle"),
                                       m_ui->dSpin_GeoLat->value(), m_ui->dSpin_GeoLong->value(),
                                       m_ui->dSpin_GeoRadius->value(), m_ui->dSpin_GeoNorth->value(),
                                       m_ui->dSpin_GeoSouth->value(), m_ui->dSpin_GeoEast->value(),
                                       m_ui->dSpin_GeoWest->value());
    // The spin box and the details text hold the radius in kilometres, while the third value of
    // this point holds it in metres: 12.5 becomes 12500.
    a->geoCircle = LLH{m_ui->dSpin_GeoLat->value(), m_ui->dSpin_GeoLong->value(), m_ui->dSpin_GeoRadius->value() * 1000.0};
    // The rectangle is kept as two opposite corners, so the north value pairs with the west one
    // and the south value with the east one.
    a->geoNorthWest = LLH{m_ui->dSpin_GeoNorth->value(), m_ui->dSpin_GeoWest->value(), 0.0};
    a->geoSouthEast = LLH{m_ui->dSpin_GeoSouth->value(), m_ui->dSpin_GeoEast->value(), 0.0};
    a->byGeo.allow.clear();
    a->byGeo.prevent.clear();
    accept();
}

// Writes the timed-use settings as key=value pairs with commas, which loadTimedUse reads back.
// Both times are in seconds: 10 hours bought and 1 used begin with timeP=36000,timeU=3600. Flags
// are 1 or 0, and a negative used time is written as 0.
QString EditOneUser_Account::buildTimeUseDetails(qint64 purchased, qint64 used, bool autoRandE, bool emailOnAdd,
                                                 bool emailOnPast, bool emailAt20, bool emailAt50, bool persistUntilD)
{
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringLiteral("timeP=%1,timeU=%2,autoRandE=%3,emailOnAdd=%4,emailOnPast=%5,emailAt20=%6,emailAt50=%7,"
                          "persistUntilD=%8")
        .arg(QString::number(purchased), QString::number(qMax<qint64>(0, used)), b(autoRandE), b(emailOnAdd),
             b(emailOnPast), b(emailAt20), b(emailAt50), b(persistUntilD));
}

QString EditOneUser_Account::buildGeoDetails(const QString &shape, double lat, double lon, double radiusKm,
                                             double north, double south, double east, double west)
{
    // QString::number writes a decimal point in any locale. A decimal comma would be taken for the
    // separator between two pairs. Four places of a degree are about 11 m in latitude, and three
    // places of a kilometre are 1 m.
    auto f = [](double v, int d) { return QString::number(v, 'f', d); };
    return QStringLiteral("regionType=%1,cirPtLat=%2,cirPtLon=%3,radius=%4,rectN=%5,rectS=%6,rectE=%7,rectW=%8")
        .arg(shape.toLower(), f(lat, 4), f(lon, 4), f(radiusKm, 3), f(north, 4), f(south, 4), f(east, 4), f(west, 4));
}

// ------------------------------------------------------------------- the lists

EditOneUser_Account::Group &EditOneUser_Account::group(ListGroup g)
{
    // There is no range check. The call is valid once the constructor has appended the group.
    return *m_groups[int(g)];
}

// Connects the controls of one tab. The clicked signal comes only from the operator, so loadGroup
// can set the boxes from code without starting these handlers. The handlers capture the group's
// number and look the group up when they run.
void EditOneUser_Account::connectGroup(ListGroup g)
{
    Ui::RestrictionTab *t = group(g).tab;
    connect(t->onOff, &QGroupBox::clicked, this, [this, g]() { onGroupOnOff(g); });
    connect(t->allowMode, &QRadioButton::clicked, this, [this, g](bool on) { onModeClicked(g, true, on); });
    connect(t->preventMode, &QRadioButton::clicked, this, [this, g](bool on) { onModeClicked(g, false, on); });
    connect(t->allowAll, &QPushButton::clicked, this, [this, g]() { selectAll(g, true, true); });
    connect(t->allowNone, &QPushButton::clicked, this, [this, g]() { selectAll(g, true, false); });
    connect(t->preventAll, &QPushButton::clicked, this, [this, g]() { selectAll(g, false, true); });
    connect(t->preventNone, &QPushButton::clicked, this, [this, g]() { selectAll(g, false, false); });
    connect(t->allowAdd, &QPushButton::clicked, this, [this, g]() { addEntry(g, true); });
    connect(t->preventAdd, &QPushButton::clicked, this, [this, g]() { addEntry(g, false); });
    connect(t->allowRestore, &QPushButton::clicked, this, [this, g]() { restore(g, true); });
    connect(t->preventRestore, &QPushButton::clicked, this, [this, g]() { restore(g, false); });
    connect(t->hide, &QCheckBox::clicked, this, [this, g](bool on) { onHideClicked(g, on); });
    const QString path = QLatin1String(kTexts[int(g)].helpPath);
    connect(t->moreInfo, &QToolButton::clicked, this, [this, path]() {
        if (m_store && m_store->dialogHost())
            m_store->dialogHost()->openKnowledgeBasePage(path);
    });
    if (g == Bases) {
        connect(m_ui->chkBx_Bases_ShowPushInRes, &QCheckBox::clicked, this, [this]() {
            Group &b = group(Bases);
            collectKnown(Bases, true);
            fillRestrictionLists(b, true, true, m_ui->bases.hide->isChecked());
        });
        connect(m_ui->chkBx_Bases_noNEARpassThrough, &QCheckBox::clicked, this, [this](bool on) {
            m_ui->bases.status->setText(on ? QStringLiteral("<font color=red><b>Caution: </b></font>NEAR stream will not "
                                                            "be able to share data until you add each data stream this "
                                                            "user is allow to use. You should add these mountPts now.")
                                           : QStringLiteral("NEAR stream connections will pass data freely."));
        });
    }
}

// Reads the names known at this moment from the dialog host again. Without a store or host both
// lists end up empty, and the tab then shows only the entries saved with the account. For the
// bases, forAdd decides whether the push-in check box is taken into account.
void EditOneUser_Account::collectKnown(ListGroup g, bool forAdd)
{
    Group &gr = group(g);
    gr.known.clear();
    gr.details.clear();
    AccountsDialogHost *host = m_store ? m_store->dialogHost() : nullptr;
    if (!host)
        return;
    switch (g) {
    case Bases:
        if (forAdd)
            host->collectBaseNames(&gr.known, &gr.details, true, m_ui->chkBx_Bases_ShowPushInRes->isChecked(), true);
        else
            host->collectBaseNames(&gr.known, &gr.details, false, false, true);
        break;
    case Agents:
        gr.known = host->knownAgentNames();
        break;
    case Ips:
        host->knownIpAddresses(&gr.known, &gr.details);
        break;
    case Macs:
        host->knownMacAddresses(&gr.known, &gr.details);
        // Brought to the stored form, so that a known address and a selected one compare as equal
        // strings.
        for (QString &m : gr.known)
            m = macForm(m);
        break;
    }
}

// Fills one tab from the stored restriction. The boxes are only ever switched on here and not off,
// so it relies on the state the form starts with.
void EditOneUser_Account::loadGroup(ListGroup g, const UserRestriction &r)
{
    Group &gr = group(g);
    collectKnown(g, false);
    gr.storedAllow = r.allowList();
    gr.storedPrevent = r.preventList();
    if (g == Macs) {
        for (QStringList *l : {&gr.storedAllow, &gr.storedPrevent})
            for (QString &m : *l)
                if (isValidMac(m))
                    m = macForm(m);
    }
    gr.allow = gr.storedAllow;
    gr.prevent = gr.storedPrevent;
    // The mode is a sum of bits: 1 for on, 2 for the allow list, 4 for the prevent list. An active
    // allow list is 3. handBack builds the same value.
    if (r.mode & 1)
        gr.tab->onOff->setChecked(true);
    if (r.mode & 2)
        gr.tab->allowMode->setChecked(true);
    if (r.mode & 4)
        gr.tab->preventMode->setChecked(true);
    // With the hide box on, only the ticked entries show at first and not every name the host
    // knows.
    gr.tab->hide->setChecked(true);
    fillRestrictionLists(gr, true, true, true);
}

// Rebuilds one or both lists from the known names and the selection in the group. Ticks that are
// not yet in the selection are lost, so onHideClicked calls snapshot first.
void EditOneUser_Account::fillRestrictionLists(Group &g, bool fillAllow, bool fillPrevent, bool hide)
{
    auto fill = [&](QListWidget *list, const QStringList &selection) {
        QStringList names = g.known;
        QStringList details = g.details;
        // Tool tips are used only if there is one for each name. With lists of different length
        // they would end up on the wrong rows.
        const bool hasDetails = !details.isEmpty() && details.size() == names.size();
        if (!hasDetails)
            details = QStringList();
        QVector<QPair<QString, QString>> rows;
        for (int i = 0; i < names.size(); ++i)
            rows.append({names.at(i), hasDetails ? details.at(i) : QString()});
        // Entries of the account that are not among the known names still get a row, with "--" as
        // the tool tip. Without it, handBack, which reads the rows, would drop them at OK.
        for (const QString &s : selection) {
            if (!names.contains(s))
                rows.append({s, QStringLiteral("--")});
        }
        // Sorting by code units puts capitals before small letters, so "Zed" comes before "abe".
        // Name and tool tip are sorted as a pair and stay together.
        std::stable_sort(rows.begin(), rows.end(), [](const QPair<QString, QString> &a, const QPair<QString, QString> &b) {
            return a.first < b.first; // code-unit order
        });
        list->clear();
        QStringList texts;
        for (const auto &row : rows)
            texts.append(row.first);
        list->addItems(texts);
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            // Row i of the widget must be rows[i], which holds only as long as the list widget
            // does not sort by itself.
            if (!rows.at(i).second.isEmpty())
                item->setToolTip(rows.at(i).second);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const bool on = selection.contains(item->text());
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            // A ticked entry stays visible whatever the hide box says.
            item->setHidden(!on && hide);
        }
    };
    if (fillAllow)
        fill(g.tab->allowList, g.allow);
    if (fillPrevent)
        fill(g.tab->preventList, g.prevent);
}

// Copies the ticks on the screen into the working selections, so that they survive the next
// refill.
void EditOneUser_Account::snapshot(Group &g)
{
    auto take = [&](QListWidget *list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) {
            // For a base only the first word of the row counts as its name. handBack applies the
            // same rule.
            if (list->item(i)->checkState() == Qt::Checked)
                out.append(g.kind == Bases ? firstWord(list->item(i)->text()) : list->item(i)->text());
        }
        return out;
    };
    g.allow = take(g.tab->allowList);
    g.prevent = take(g.tab->preventList);
}

// Asks for one new entry. open() returns at once, so the result is handled in the finished handler
// below, when this function has long ended.
void EditOneUser_Account::addEntry(ListGroup g, bool allowSide)
{
    Group &gr = group(g);
    collectKnown(g, true);
    const ListTexts &t = kTexts[int(g)];
    auto *dialog = new UserDataDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog is handed pointers, so the lists must live on the heap and last as long as it is
    // open. The finished handler frees them, whether the dialog was accepted or not.
    QStringList *items = new QStringList(gr.known);
    QStringList *tips = new QStringList(gr.details.size() == gr.known.size() ? gr.details : QStringList());
    UserDataSetup s;
    s.title = QLatin1String(t.title);
    s.prompt = QLatin1String(allowSide ? t.allowPrompt : t.preventPrompt);
    s.subText = QLatin1String(t.hint);
    if (g == Agents && !allowSide)
        s.subText = QStringLiteral("his is case-sensative and will match on any valid sub-string");
    UserAccount *live = liveAccount();
    // A user who is connected right now most likely needs the current base, so its name is offered
    // as the first text.
    if (g == Bases && allowSide && m_editingStored && live && live->activeCount() > 0)
        s.initialText = live->lastMountPt;
    s.textMode = true;
    s.maxLength = 40;
    s.comboItems = items;
    s.comboToolTips = tips->isEmpty() ? nullptr : tips;
    s.spinMinimum = 0;
    s.spinMaximum = 2047;
    s.spinValue = 1;
    dialog->setUp(s);
    QString rule;
    switch (g) {
    case Agents:
        // An allow entry has to be built from the listed characters, while a prevent entry may
        // hold whatever kPreventNameRule does not exclude.
        rule = allowSide ? QStringLiteral("[A-Za-z0-9_$^#@.&*(){}\\[\\]-]+") : kPreventNameRule;
        break;
    case Bases:
        rule = allowSide ? QStringLiteral("[A-Za-z0-9_-]+") : kPreventNameRule;
        break;
    case Ips:
        rule = kIpv4Rule;
        break;
    case Macs:
        rule = kMacRule;
        break;
    }
    dialog->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression(rule), dialog->lineEdit()));
    QListWidget *list = allowSide ? gr.tab->allowList : gr.tab->preventList;
    QPushButton *restoreButton = allowSide ? gr.tab->allowRestore : gr.tab->preventRestore;
    // Deleting on close happens after this signal, so the handler can still read the text from the
    // dialog.
    connect(dialog, &QDialog::finished, this, [this, dialog, g, allowSide, list, restoreButton, items, tips](int result) {
        delete items;
        delete tips;
        if (result != QDialog::Accepted)
            return;
        restoreButton->setEnabled(true);
        Group &gr = group(g);
        QStringList &selection = allowSide ? gr.allow : gr.prevent;
        QString entry = dialog->text(true);
        if (entry == UserDataDialog::kBlankMarker)
            entry.clear();
        // The entry is brought to its stored form before the rows are searched. Otherwise the same
        // address in another spelling would be added as a second row.
        if (isValidIpv4(entry))
            entry = padIpText(entry);
        else if (isValidMac(entry))
            entry = g == Macs ? macForm(entry) : entry.toUpper();
        if (entry.isEmpty())
            return;
        bool matched = false;
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            if (item->text() != entry)
                continue;
            matched = true;
            // The name already has a row, so it is ticked and made visible instead of being added
            // again. If it was ticked before, the selection is left alone and gets no double
            // entry.
            if (item->checkState() != Qt::Checked) {
                item->setCheckState(Qt::Checked);
                item->setHidden(false);
                selection.append(entry);
            }
        }
        if (matched)
            return;
        // The name goes into the selection too, so a later refill keeps it. The new row stands at
        // the end and takes its sorted place at that refill.
        selection.append(entry);
        auto *item = new QListWidgetItem(entry, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setToolTip(QStringLiteral("User added"));
    });
    dialog->open();
}

// Puts back the selection that loadGroup read from the account, on one side only. The other list
// keeps its ticks because it is not refilled.
void EditOneUser_Account::restore(ListGroup g, bool allowSide)
{
    Group &gr = group(g);
    if (allowSide)
        gr.allow = gr.storedAllow;
    else
        gr.prevent = gr.storedPrevent;
    fillRestrictionLists(gr, allowSide, !allowSide, gr.tab->hide->isChecked());
}

void EditOneUser_Account::selectAll(ListGroup g, bool allowSide, bool all)
{
    Group &gr = group(g);
    gr.tab->hide->setChecked(false);
    // Refills without hiding, so the names that were hidden are there to be ticked or left
    // unticked. The selection is then built anew from the rows and matches what is shown.
    fillRestrictionLists(gr, allowSide, !allowSide, false);
    QListWidget *list = allowSide ? gr.tab->allowList : gr.tab->preventList;
    QStringList &selection = allowSide ? gr.allow : gr.prevent;
    selection.clear();
    for (int i = 0; i < list->count(); ++i) {
        list->item(i)->setCheckState(all ? Qt::Checked : Qt::Unchecked);
        if (all)
            selection.append(list->item(i)->text());
    }
    (allowSide ? gr.tab->allowRestore : gr.tab->preventRestore)->setEnabled(true);
}

void EditOneUser_Account::onHideClicked(ListGroup g, bool hide)
{
    Group &gr = group(g);
    // Has to come before the refill, which draws the ticks from the selection and would drop those
    // set by hand since the last one.
    snapshot(gr);
    fillRestrictionLists(gr, true, true, hide);
}

void EditOneUser_Account::onGroupOnOff(ListGroup g)
{
    Group &gr = group(g);
    Ui::RestrictionTab *t = gr.tab;
    const int tab = tabIndexOf(t->page);
    // Switching the restriction off only disables the two boxes. Rows and ticks stay, so they are
    // back when it is switched on again, and handBack saves them with mode 0.
    if (!t->onOff->isChecked()) {
        t->allowBox->setEnabled(false);
        t->preventBox->setEnabled(false);
        setTabIcon(tab, m_none);
        t->status->setText(QStringLiteral("Use the Checkbox below <br>to enable this restriction method."));
        return;
    }
    t->allowBox->setEnabled(true);
    t->preventBox->setEnabled(true);
    auto shows = [](QListWidget *l) {
        for (int i = 0; i < l->count(); ++i)
            if (!l->item(i)->isHidden())
                return true;
        return false;
    };
    // Only the list of the chosen mode can be edited. If it has no selection and no visible row,
    // the known names are shown unticked so that there is something to choose from.
    if (t->allowMode->isChecked()) {
        t->preventBox->setEnabled(false);
        t->status->setText(QLatin1String(kTexts[int(g)].allowText));
        if (gr.allow.isEmpty() && !shows(t->allowList))
            selectAll(g, true, false);
    }
    if (t->preventMode->isChecked()) {
        t->allowBox->setEnabled(false);
        t->status->setText(QLatin1String(kTexts[int(g)].preventText));
        if (gr.prevent.isEmpty() && !shows(t->preventList))
            selectAll(g, false, false);
    }
    t->hide->setChecked(false);
    if (g == Bases)
        m_ui->chkBx_Bases_ShowPushInRes->setChecked(true);
    setTabIcon(tab, m_chk);
}

void EditOneUser_Account::onModeClicked(ListGroup g, bool allowSide, bool checked)
{
    if (!checked)
        return;
    onGroupOnOff(g);
    Group &gr = group(g);
    QListWidget *list = allowSide ? gr.tab->allowList : gr.tab->preventList;
    bool shows = false;
    for (int i = 0; i < list->count() && !shows; ++i)
        shows = !list->item(i)->isHidden();
    // Visible rows mean the list is already usable, so changing the mode does not touch its ticks.
    if (shows)
        return;
    if (g == Ips && allowSide) {
        gr.tab->hide->setChecked(false);
        fillRestrictionLists(gr, true, false, false);
        selectAll(g, true, true);
        gr.tab->allowRestore->setEnabled(true);
    } else {
        selectAll(g, allowSide, false);
    }
}

// Reads the result from the rows themselves, so ticks set by hand count without a snapshot.
void EditOneUser_Account::handBack(ListGroup g, UserRestriction *r) const
{
    const Group &gr = *m_groups[int(g)];
    const Ui::RestrictionTab *t = gr.tab;
    // Off gives 0, allow gives 1 + 2 = 3 and prevent gives 1 + 4 = 5, the bits that loadGroup
    // takes apart. The mode bits are left out when the restriction is off.
    r->mode = t->onOff->isChecked() ? 1 + (t->allowMode->isChecked() ? 2 : 0) + (t->preventMode->isChecked() ? 4 : 0) : 0;
    auto checked = [g](QListWidget *list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->checkState() != Qt::Checked)
                continue;
            const QString text = list->item(i)->text();
            out.append(g == Bases ? firstWord(text) : g == Macs && isValidMac(text) ? macForm(text) : text);
        }
        // The comma is the separator, so an entry must not contain one. The patterns in addEntry
        // keep it out.
        return out.join(QLatin1Char(','));
    };
    r->allow = checked(t->allowList);
    r->prevent = checked(t->preventList);
}

// ------------------------------------------------------------------ end time

void EditOneUser_Account::loadTime()
{
    m_ui->time_StatusLabel->clear();
    const bool on = m_working->byTime.mode > 0;
    m_ui->chkBx_RestrictByTime->setChecked(on);
    setTabIcon(1, on ? m_chk : m_none);
    const QDateTime now = nowLocal();
    const QDateTime end = m_working->endTime;
    // Without the block, setting the date would run the dateChanged handler and with it a full
    // refresh while the tabs are still being filled.
    const QSignalBlocker block(m_ui->DTE_lastAllowedConnectTime);
    // A stored end is taken over if it lies in the future or less than 157783680 s in the past,
    // five times the "Add 12 Months" span. For a future end secsTo(now) is negative and passes.
    // Otherwise today plus the default lease is offered as the date.
    if (end.isValid() && end.secsTo(now) < 157783680 && end != now) {
        m_ui->DTE_lastAllowedConnectTime->setDateTime(end.toLocalTime());
        m_ui->DTE_calendarWidget->setSelectedDate(end.toLocalTime().date());
    } else {
        const QDate d = now.addSecs(m_defaultLease).date();
        m_ui->DTE_lastAllowedConnectTime->setDate(d);
        m_ui->DTE_calendarWidget->setSelectedDate(d);
        if (!end.isValid())
            setTabIcon(1, m_x);
    }
}

// Works from the time shown on the tab and not from the stored one, so the operator sees the
// effect of a change before OK.
void EditOneUser_Account::refreshEndTime(bool *disabledByTime)
{
    const QDateTime end = m_ui->DTE_lastAllowedConnectTime->dateTime();
    if (!m_ui->chkBx_RestrictByTime->isChecked() || !end.isValid()) {
        m_ui->lbTimeRemaining->setText(QStringLiteral("Not active"));
        m_ui->time_StatusLabel->clear();
        *disabledByTime = false;
        return;
    }
    // Positive while the end is still ahead. The value is kept for the check box of this tab, and
    // it is not renewed while the restriction is off.
    m_msToEnd = nowLocal().msecsTo(end);
    if (m_msToEnd < 0) {
        m_ui->lbTimeRemaining->setText(
            QStringLiteral("- %1 <font color=red><b>ago</b></font>").arg(dur(-m_msToEnd, false)));
        m_ui->time_StatusLabel->setText(
            QStringLiteral("<font color=red><b>CAUTION:</b></font> User's final connection time is now <b>past</b>.<br><b>No "
                           "new connections will be allowed</b>.<br>This point was: %2 ago.")
                .replace(QStringLiteral("%2"), dur(-m_msToEnd, true)));
        setTabIcon(1, m_x);
        *disabledByTime = true;
    } else {
        m_ui->lbTimeRemaining->setText(QStringLiteral("%1 <font color=green><b>to go</b></font>").arg(dur(m_msToEnd, false)));
        m_ui->time_StatusLabel->clear();
        setTabIcon(1, m_chk);
        *disabledByTime = false;
    }
}

// Counts from the end time on the tab, not from now. Adding 7 days to an end 10 days ago still
// leaves it 3 days in the past, and pressing twice adds the span twice.
void EditOneUser_Account::addToEndTime(qint64 seconds)
{
    QDateTime start = m_ui->DTE_lastAllowedConnectTime->dateTime();
    if (!start.isValid())
        start = nowLocal();
    m_ui->DTE_lastAllowedConnectTime->setDateTime(start.addSecs(seconds));
    // Called directly because the dateChanged handler runs only when the day changes, which adding
    // one hour often does not do.
    onTimerTimeout();
}

// Chooses the span behind the "add default time" button. items and data run in parallel, label
// against seconds, and are freed when the dialog finishes, since it holds only pointers to them.
void EditOneUser_Account::on_btn_SetDefaultTime_clicked()
{
    auto *dialog = new UserDataDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto *items = new QStringList;
    auto *data = new QStringList;
    for (const auto &row : addTimeRows()) {
        items->append(row.first);
        data->append(QString::number(row.second));
    }
    UserDataSetup s;
    s.title = QStringLiteral("Set default user account lease time...");
    s.prompt = QStringLiteral("Select the default time span to be used");
    s.initialText = QStringLiteral("Add 1 Hour");
    s.textMode = true;
    s.maxLength = 31;
    s.comboItems = items;
    s.comboData = data;
    dialog->setUp(s);
    connect(dialog, &QDialog::finished, this, [this, dialog, items, data](int result) {
        delete items;
        delete data;
        if (result != QDialog::Accepted)
            return;
        const QString chosen = dialog->text();
        // The chosen text is matched against the labels of the table. A text that fits no row
        // leaves the lease as it was.
        for (const auto &row : addTimeRows()) {
            if (row.first == chosen)
                m_defaultLease = row.second;
        }
    });
    dialog->open();
}

// ------------------------------------------------------------------ timed use

void EditOneUser_Account::loadTimedUse()
{
    const bool on = m_working->byUse.mode == 1;
    m_ui->gb_TimedUseOnOff->setChecked(on);
    setTabIcon(tabIndexOf(m_ui->tabUse), on ? m_chk : m_none);
    m_purchased = m_used = m_newPurchase = 0;
    m_timeChanged = false;
    // This value counts only for an account without timed-use details. With details it is replaced
    // below by purchased minus used.
    m_remaining = qMax<qint64>(0, m_working->connectedSecRemaining);
    UseTimeDetails d;
    // The mail flags start as on, so an account without stored details shows them ticked. Stored
    // details then overwrite them.
    d.emailOnAdd = d.emailOnPast = d.emailAt20 = d.emailAt50 = true;
    if (!m_working->byUse.details.isEmpty()) {
        AccountDetails::parseUseDetails(m_working->byUse.details, &d);
        AccountDetails::parseUseTimes(&m_working->byUse, &d.purchasedSec, &d.usedSec);
        m_purchased = d.purchasedSec;
        m_used = d.usedSec;
        // Held at zero: 3600 s bought and 4000 s used leave 0 and not -400.
        m_remaining = qMax<qint64>(0, m_purchased - m_used);
    }
    m_ui->chkBx_TimeUse_AutoRenewAndEmail->setChecked(d.autoRandE);
    m_ui->chkBx_TimeUse_EmailOnTimeAdded->setChecked(d.emailOnAdd);
    m_ui->chkBx_TimeUse_EmailOnTimeExceeded->setChecked(d.emailOnPast);
    m_ui->chkBx_TimeUse_EmailWhen20percentLeft->setChecked(d.emailAt20);
    m_ui->chkBx_TimeUse_EmailWhen50percentLeft->setChecked(d.emailAt50);
    m_ui->chkBx_TimeUse_PersitUntilDropped->setChecked(d.persistUntilD);
    m_connections = m_working->connectionsLifetime;
    showUseTimes(m_purchased, m_used, m_remaining, m_connections);
}

// Times are in seconds, and -1 leaves the label unchanged. The buttons of this tab pass -1 for the
// connections, which they do not alter.
void EditOneUser_Account::showUseTimes(qint64 purchased, qint64 used, qint64 remaining, qint64 connections)
{
    auto text = [](qint64 s) { return s == 0 ? QStringLiteral("None") : dur(s * 1000, false); };
    if (purchased != -1)
        m_ui->lb_UseTime_Purchased->setText(text(purchased));
    if (used != -1)
        m_ui->lb_UseTime_Used->setText(text(used));
    // Zero remaining reads "Unused" when nothing has been used either, and "None" when time was
    // used.
    if (remaining != -1)
        m_ui->lb_UseTime_Remaining->setText(remaining == 0 ? (used == 0 ? QStringLiteral("Unused") : QStringLiteral("None"))
                                                           : dur(remaining * 1000, false));
    if (connections != -1)
        m_ui->lb_UseTime_Connections->setText(QLocale().toString(connections));
}

void EditOneUser_Account::on_pBt_Add_clicked()
{
    if (m_used >= m_purchased)
        m_used = 0;
    // The spin box holds hours and the account seconds, so 2.5 becomes 9000.
    const qint64 amount = qint64(m_ui->spin_AccountTimeToAdd->value() * 3600.0);
    m_purchased = amount;
    // Sums up what was added while the editor is open. The label and the message show this sum.
    m_newPurchase += amount;
    m_remaining = qMax<qint64>(0, m_remaining + amount);
    showUseTimes(m_newPurchase, m_used, m_remaining, -1);
    m_ui->usage_StatusLabel->setText(QStringLiteral("Additional time (<b>%1</b>) was added.<br>Purchased Time set to be "
                                                    "<b>%2</b> seconds (<b>%3</b>)")
                                         .arg(dur(amount * 1000, true), QLocale().toString(m_newPurchase),
                                              dur(m_newPurchase * 1000, true)));
    // Tells on_buttonBox_accepted to work the purchased time out from remaining and used instead
    // of storing the loaded value.
    m_timeChanged = true;
}

void EditOneUser_Account::on_pBt_ResetAccountTime_clicked()
{
    const qint64 amount = qint64(m_ui->spin_AccountTimeToAdd->value() * 3600.0);
    m_purchased = amount;
    m_ui->usage_StatusLabel->setText(QStringLiteral("Purchased Time set to be <b>%1</b> seconds (<b>%2</b>)")
                                         .arg(QLocale().toString(amount), dur(amount * 1000, true)));
    m_newPurchase = amount;
    // Earlier use carries over only if the new amount covers it. With 7200 s used and 3600 s set,
    // use starts again at 0. With 1800 s used, 1800 s remain.
    if (m_used >= amount)
        m_used = 0;
    m_remaining = amount - m_used;
    showUseTimes(amount, m_used, m_remaining, -1);
    m_timeChanged = true;
}

void EditOneUser_Account::on_pBt_ZeroAccountTime_clicked()
{
    m_ui->usage_StatusLabel->setText(QStringLiteral("Time set to be <b>ZERO</b> seconds,<br><font "
                                                    "color=red><b>Caution:</b></font> This user will not be able to "
                                                    "connect<br>unless you add more time to the account."));
    // With the changed flag set below, these zeros are stored at OK as timeP=0 and timeU=0.
    m_newPurchase = m_purchased = m_used = m_remaining = 0;
    showUseTimes(0, 0, 0, -1);
    m_timeChanged = true;
}

// Runs with each refresh through showConnectionState, so a message set by the buttons of this tab
// stands only until the next tick.
void EditOneUser_Account::showUseTimeStatus()
{
    if (!m_ui->gb_TimedUseOnOff->isChecked()) {
        m_ui->usage_StatusLabel->clear();
        setTabIcon(tabIndexOf(m_ui->tabUse), m_none);
        return;
    }
    const int tab = tabIndexOf(m_ui->tabUse);
    setTabIcon(tab, m_chk);
    QString text;
    // Time was bought and none is left. The connection count separates an account that never
    // connected from one that used its time up, and only the second gets the warning icon.
    if (m_purchased > 0 && m_remaining <= 0) {
        if (m_connections == 0) {
            text = QStringLiteral("This user has never connected,<br>Therefore has never used any of the allocated time.");
        } else {
            text = QStringLiteral("<font color=red><b>Warning:</b></font> No time remains.");
            setTabIcon(tab, m_x);
        }
    } else if (m_remaining <= 0) {
        // The limit for "very little" is 900 s, a quarter of an hour. The cases are ordered so
        // that a remainder of zero has been dealt with before this.
        text = QStringLiteral("<b>Caution:</b> No time remains, add time before use.");
    } else if (m_remaining <= 900) {
        text = QStringLiteral("<b>Caution:</b> Very little time remains,<br><b>Note:</b> Use Time is not updated when "
                              "editing the user.<br>under %1")
                   .arg(dur(m_remaining * 1000, true));
    } else if (m_purchased <= 0) {
        text = QStringLiteral("Set time period to use...");
    } else {
        text = QStringLiteral("Initial Time remaining is about: <b>%1</b><br><b>Note:</b> Use Time is not updated when "
                              "editing the user.<br>%2")
                   .arg(dur(m_remaining * 1000, true),
                        m_timeChanged ? QStringLiteral("<br>[Save to add your changes]") : QString());
    }
    m_ui->usage_StatusLabel->setText(text);
}

void EditOneUser_Account::showConnectionState()
{
    UserAccount *live = liveAccount();
    // The stored account is gone, so the last state stays on display. onTimerTimeout has already
    // put the reason on the basic page.
    if (!live && m_editingStored)
        return;
    showUseTimeStatus();
    if (!live) {
        m_ui->lb_ConnectonState->setText(QStringLiteral("New Connection"));
        return;
    }
    const int n = live->activeCount();
    // Adds up the time of the open connections, so two that have each lasted 10 minutes show 20
    // minutes. Empty references in the list are skipped.
    qint64 ms = 0;
    for (const AccountSessionRef &c : qAsConst(live->activeConnections)) {
        if (c)
            ms += c->getConnectedMsecs();
    }
    if (n == 0)
        m_ui->lb_ConnectonState->setText(QStringLiteral("Not Connected"));
    else if (n == 1)
        m_ui->lb_ConnectonState->setText(QStringLiteral("Connected %1").arg(dur(ms, false)));
    else
        m_ui->lb_ConnectonState->setText(QStringLiteral("%1 Connections %2").arg(n).arg(dur(ms, false)));
}
