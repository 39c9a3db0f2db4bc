/*
 * Runs the modal dialog for the ban settings: editBanSettings builds it, setIpList loads the
 * IPlist configuration into the controls and, on Ok, getValues writes it back before it is saved.
 * The lists behind the edit buttons work differently: their slots run ipBanGenericListDialog
 * through runEditor, then store and save an accepted list at once, so a later Cancel here does not
 * undo it. A timer drives updateLabel, which refreshes the ban counts, clears the status line and,
 * once the dialog is visible, opens an editor requested beforehand. Messages go through
 * showStatus, which restarts a running timer so that they stay for a full interval.
 */
#include "ui/ipbansettingsdialog.h"

#include "caster/server/serversettings.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "protection/iplist.h"
#include "protection/iplisthost.h"
#include "protection/ipreports.h"
#include "ui/ipbangenericlistdialog.h"
#include "ui/ipbanusersdialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QSizeGrip>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A blank text of three lines, so clearing the status label does not collapse it to nothing and
// shift the rows around it.
const QString kClear = QStringLiteral("   <br>  <br>   ");

// runEditor turns the mode into four flags, exactly one of them true. Exempt agents are edited in
// PlainMode, not AgentMode, so they may be fragments that would not pass as a complete agent
// string.
enum EditorMode { PlainMode, EmailMode, IpMode, AgentMode };

// The range must be set before any value: a new QSpinBox goes from 0 to 99 and would cut 2500 down
// to 99. The range also binds loaded settings: with a minimum of 10, a configured 5 is shown as
// 10, and Ok then writes 10 back to the configuration.
QSpinBox *banSpin(QWidget *parent, const char *name, int minimum, int maximum, int step, const QString &suffix = QString())
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    return box;
}

QCheckBox *banCheck(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Ignores case, so "alpha" comes before "Beta"; a case-sensitive sort would put the capital first.
// Entries that differ only in case may end up in either order, as std::sort is not stable.
void sortInsensitive(QStringList *list)
{
    std::sort(list->begin(), list->end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

// Texts for one row of the count table: title is the caption in the first column, tip goes into
// the tool tip of the List button, header starts a console listing with entries and none replaces
// it when there are none.
struct CountRow
{
    const char *title;
    const char *tip;
    const char *header;
    const char *none;
};

// The order is a contract: temporary, permanent, quick, sandbox, recent. The constructor, the
// counts array in updateLabel and the row tests in listBans all rely on the same five positions,
// so a new or moved row has to be changed in all of them.
const CountRow kBanRows[] = {
    {"Temporary Blocked IPs  ", "Temporary Blocked IPs", "List of all current Temporary Blocked IPs",
     "List of all current Temporary Blocked IP entries"},
    {"Permanent Blocked IPs  ", "Permanent Blocked IPs", "List of all current Permanent Blocked IPs",
     "List of all current Permanent Blocked IP entries"},
    {"Quick BannedIPs  ", "Quick Blocked IPs", "List of all current Quick-Banned Blocked IPs",
     "List of all current Quick-Banned Blocked IP entries"},
    {"SandBoxed IPs  ", "Sand Boxed IPs", "List of all current SandBox Blocked IPs",
     "List of all current SandBox Blocked IP entries"},
    {"Recent IPs seen (over the last 15 min)  ", "Recent IPs", "List of all Recently seen Blocked IPs",
     "List of all Recently seen IP entries"},
};

} // namespace

// Builds and wires the controls and fills in default values; the configured values arrive later
// through setIpList. The order matters near the end: the scroll area is measured after the group
// is filled, and the timer is created before the first value change that can produce a status
// message.
IPbanSettingsDialog::IPbanSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("IP Ban Settings Dialog"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    resize(530, 770);
    auto *layout = new QVBoxLayout(this);

    m_group = new QGroupBox(QStringLiteral("Enable IP Ban Processing "), this);
    m_group->setObjectName(QStringLiteral("groupBox"));
    m_group->setCheckable(true);
    m_group->setChecked(true);
    m_group->setToolTip(QStringLiteral("<html><head/><body><p>Enable to allow IP Banning.</p></body></html>"));
    auto *grid = new QGridLayout(m_group);
    int row = 0;
    // Adds one settings line at the current grid row and moves on to the next: label, control and
    // unit in columns 0 to 2, an optional second control and its unit in 3 and 4. The row counter
    // is captured by reference and shared with the widgets placed by hand, which must advance it
    // themselves; otherwise two lines land in the same cells.
    const auto line = [&](const QString &label, QWidget *a, const QString &unit, const QString &tip,
                          QWidget *b = nullptr, const QString &unitB = QString()) {
        auto *l = new QLabel(label, m_group);
        auto *u = new QLabel(unit, m_group);
        for (QWidget *w : {static_cast<QWidget *>(l), a, static_cast<QWidget *>(u)})
            w->setToolTip(tip);
        grid->addWidget(l, row, 0);
        grid->addWidget(a, row, 1);
        grid->addWidget(u, row, 2);
        if (b) {
            b->setToolTip(tip);
            grid->addWidget(b, row, 3);
            grid->addWidget(new QLabel(unitB, m_group), row, 4);
        }
        ++row;
    };
    m_firstTrip = banSpin(m_group, "sBoxFirstTripPt", 10, 50000, 10);
    m_period = banSpin(m_group, "sBoxTimePeriod", 60, 15000, 30);
    m_secondTrip = banSpin(m_group, "sBoxSecondTripPt", 10, 50000, 10);
    m_forgive = banSpin(m_group, "sBoxForgivePt", 1, 150, 1);
    line(QStringLiteral("Failed Connections, 1st Time:"), m_firstTrip, QStringLiteral("tries"),
         QStringLiteral("Failed connection attempts in a row before an IP is <b>banned</b>."));
    line(QStringLiteral("Ban length time:"), m_period, QStringLiteral("seconds"),
         QStringLiteral("How long a ban lasts. No new connection of the IP is considered meanwhile; active "
                        "connections stay."));
    line(QStringLiteral("Failed Connections, 2nd Time:"), m_secondTrip, QStringLiteral("tries"),
         QStringLiteral("Failed connection attempts in a row before an IP that was banned before is banned again."));
    line(QStringLiteral("Reset Period:"), m_forgive, QStringLiteral("hours"),
         QStringLiteral("Hours without attempts after which the bad-connection count returns to zero; a "
                        "successful connection resets it too."));
    for (QSpinBox *b : {m_firstTrip, m_period, m_secondTrip, m_forgive})
        b->setFixedWidth(90);

    m_quick = banCheck(m_group, "chBox_TestForQuickConnect", QStringLiteral("Quick Connections"));
    m_minKb = banSpin(m_group, "sBoxMinKBinput", 1, 100, 1, QStringLiteral(" Kbytes"));
    m_minSec = banSpin(m_group, "sBoxMinSecConnect", 10, 300, 1);
    grid->addWidget(m_quick, row++, 0, 1, 3);
    line(QStringLiteral("Less then:"), m_minKb, QStringLiteral(" or"),
         QStringLiteral("PUSH-In connections below both minimums are bad connections (for NTRIP clients only the "
                        "time counts)."),
         m_minSec, QStringLiteral("seconds"));
    m_repeat = banCheck(m_group, "chBox_RepeatOffenders", QStringLiteral("Repeat Offenders"));
    m_repeatCnt = banSpin(m_group, "sBoxRepeatThreshold", 30, 80000, 500, QStringLiteral(" Fails"));
    m_repeatMult = banSpin(m_group, "sBoxRepeatMutiplier", 1, 50, 1);
    grid->addWidget(m_repeat, row++, 0, 1, 3);
    line(QStringLiteral("After:"), m_repeatCnt, QStringLiteral("Ban for"),
         QStringLiteral("Repeat offenders are banned for the multiplied period each time."), m_repeatMult,
         QStringLiteral("times"));
    m_serverMult = banSpin(m_group, "sBoxServerMult", 1, 50, 1);
    line(QStringLiteral("NTRIP Server (PUSH_In) mutiplier:"), m_serverMult, QStringLiteral("times"),
         QStringLiteral("A bad PUSH-In connection counts that many times a client's; 1 switches it off."));
    m_perMin = banCheck(m_group, "chkBoxMaxConnectsPerMin",
                     QStringLiteral("Max Connections /per User Allowed /per Minute    "));
    m_perMinRate = banSpin(m_group, "sBoxConnectionsPerMin", 70, 300, 5);
    grid->addWidget(m_perMin, row++, 0, 1, 3);
    line(QStringLiteral("No more than"), m_perMinRate, QStringLiteral("/ minute"),
         QStringLiteral("Sources reconnecting more often than this are banned."));
    m_perIp = banCheck(m_group, "chkBoxMaxConnectionsPerIP", QStringLiteral("Max User Connections /per a single IP Address"));
    m_perIpCount = banSpin(m_group, "sBoxConnectionsPerIP", 5, 300, 1);
    grid->addWidget(m_perIp, row++, 0, 1, 3);
    line(QStringLiteral("No more than"), m_perIpCount, QStringLiteral("users"),
         QStringLiteral("More users at once from one address are disconnected."));
    m_baseRate = banCheck(m_group, "chkBoxMaxBaseBPSrate", QStringLiteral("Max Input Data Rate Allowed /per Base Station"));
    m_baseRateBps = banSpin(m_group, "sBoxMaxBaseStationRate", 5000, 90000, 1000);
    grid->addWidget(m_baseRate, row++, 0, 1, 3);
    line(QStringLiteral("No more than"), m_baseRateBps, QStringLiteral("bps"),
         QStringLiteral("Bases sending more than this (a one-minute average) are removed."));
    m_countTables = banCheck(m_group, "chkBoxCountTableRequests", QStringLiteral("Count Repeated Caster Table Requests"));
    m_countTables->setToolTip(QStringLiteral("Repeated well-formed table requests count as failed connections."));
    m_quickBan = banCheck(m_group, "chkBoxUseQuickBanSandBox", QStringLiteral("Quick Ban Abusers"));
    m_quickBan->setToolTip(QStringLiteral("Connections that are plainly not NTRIP are banned at once (by default "
                                          "for 10 minutes)."));
    m_sandbox = banCheck(m_group, "chkBoxUseSandBox", QStringLiteral("Sandbox abusive connections"));
    m_sandbox->setToolTip(QStringLiteral("Rapid reconnections are slowed down."));
    grid->addWidget(m_countTables, row++, 0, 1, 3);
    grid->addWidget(m_quickBan, row++, 0, 1, 3);
    grid->addWidget(m_sandbox, row++, 0, 1, 3);

    auto *block = new QGroupBox(QStringLiteral("Block Connection by...   "), m_group);
    block->setObjectName(QStringLiteral("groupBox_2"));
    auto *blockGrid = new QGridLayout(block);
    const auto toolButton = [](QWidget *parent, const char *name, const QString &text) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        return b;
    };
    m_byMount = banCheck(block, "chkBoxBanByMountPt", QStringLiteral("Block by MountPt Names"));
    m_byEmail = banCheck(block, "chkBoxBlockEmails", QStringLiteral("Block by User Account Emails"));
    m_byAgent = banCheck(block, "chkBoxBlockUserAgent", QStringLiteral("Block by NTRIP User Agent Used"));
    QToolButton *editMounts = toolButton(block, "toolB_editBanMountPts", QStringLiteral("Edit..."));
    QToolButton *editEmails = toolButton(block, "toolB_editBlockedEmails", QStringLiteral("Edit..."));
    QToolButton *editExemptIps = toolButton(block, "toolB_editExemptIPs", QStringLiteral(" Exempt IPs... "));
    QToolButton *editAgents = toolButton(block, "toolB_editBlockedUserAgents", QStringLiteral("Edit..."));
    QToolButton *editExemptAgents = toolButton(block, "toolB_editExemptAgents", QStringLiteral("  Exempt Agents...  "));
    blockGrid->addWidget(m_byMount, 0, 0);
    blockGrid->addWidget(editMounts, 0, 1);
    blockGrid->addWidget(m_byEmail, 1, 0);
    blockGrid->addWidget(editEmails, 1, 1);
    blockGrid->addWidget(editExemptIps, 1, 2);
    blockGrid->addWidget(m_byAgent, 2, 0);
    blockGrid->addWidget(editAgents, 2, 1);
    blockGrid->addWidget(editExemptAgents, 2, 2);
    block->setToolTip(QStringLiteral("Blocked names, e-mails and agents never expire; exempt IPs and agents are "
                                     "never blocked or banned."));
    grid->addWidget(block, row++, 0, 1, 5);

    QToolButton *resetBans = toolButton(m_group, "toolBresetBanList", QStringLiteral("Reset"));
    QFont bold = resetBans->font();
    bold.setBold(true);
    resetBans->setFont(bold);
    resetBans->setToolTip(QStringLiteral("Remove all current Banned IPs (reset banned items)"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(resetBans);
    auto *isBanned = new QLabel(QStringLiteral("Number of Banned IPs:"), m_group);
    isBanned->setObjectName(QStringLiteral("lb_IsBannedTxt"));
    m_currentCnt = new QLabel(m_group);
    m_currentCnt->setObjectName(QStringLiteral("lbCurrentCnt"));
    m_currentCnt->setFont(bold);
    auto *total = new QLabel(QStringLiteral("total"), m_group);
    total->setObjectName(QStringLiteral("lb_IsBannedCnt"));
    countRow->addWidget(isBanned);
    countRow->addWidget(m_currentCnt);
    countRow->addWidget(total);
    grid->addLayout(countRow, row++, 0, 1, 5);

    m_counts = new QTableWidget(5, 3, m_group);
    m_counts->setObjectName(QStringLiteral("tableWidgetCnts"));
    m_counts->setHorizontalHeaderLabels({QStringLiteral("Ban Type"), QStringLiteral("Count"),
                                         QStringLiteral("List Entries")});
    m_counts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_counts->setSelectionMode(QAbstractItemView::NoSelection);
    m_counts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_counts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cells hold widgets instead of items, because the counts are HTML text and the last
    // column needs buttons. Labels and buttons are appended in row order, so index r in
    // m_countLabels belongs to table row r, which updateLabel uses.
    for (int r = 0; r < 5; ++r) {
        m_counts->setCellWidget(r, 0, new QLabel(QString::fromLatin1(kBanRows[r].title), m_counts));
        auto *count = new QLabel(m_counts);
        count->setMinimumWidth(80);
        count->setAlignment(Qt::AlignCenter);
        // Pads to two digits with zeros: 0 is shown as "00" and 7 as "07", while 123 keeps its
        // three digits. updateLabel uses the same format, so the width measured below also fits
        // later values of up to two digits.
        count->setText(QStringLiteral("&nbsp;<b>%1</b> entries&nbsp;").arg(0, 2, 10, QLatin1Char('0')));
        m_countLabels << count;
        m_counts->setCellWidget(r, 1, count);
        auto *list = new QToolButton(m_counts);
        list->setText(QStringLiteral("List"));
        list->setMaximumSize(40, 16);
        list->setToolTip(QStringLiteral("List all <b>%1</b> to console, in hyperlink form")
                             .arg(QString::fromLatin1(kBanRows[r].tip)));
        m_listButtons << list;
        m_counts->setCellWidget(r, 2, list);
        m_counts->setRowHeight(r, 18);
        // The row is captured by value, since r is gone by the time a button is clicked.
        connect(list, &QToolButton::clicked, this, [this, r]() { listBans(r); });
    }
    m_counts->resizeColumnsToContents();
    // These widths have to follow resizeColumnsToContents, which would overwrite them. Column 1
    // takes the measured width of a count label plus 2, but at least 86.
    m_counts->setColumnWidth(1, qMax(86, m_countLabels.first()->sizeHint().width() + 2));
    m_counts->setColumnWidth(2, 80);
    grid->addWidget(m_counts, row++, 0, 1, 5);

    m_status = new QLabel(kClear, m_group);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setWordWrap(true);
    m_status->setOpenExternalLinks(true);
    grid->addWidget(m_status, row++, 0, 1, 5);
    // The settings are taller than a small screen: they scroll, as wide as
    // they need so that no caption is cut.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollSettings"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_group);
    // The width is taken from the finished contents, so rows have to be added to the group before
    // this point. The scroll bar's width is added because the bar takes its room from the
    // viewport, and with horizontal scrolling off anything wider would be out of reach.
    scroll->setMinimumWidth(m_group->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    layout->addWidget(scroll, 1);

    m_showBan = banCheck(this, "chkBoxShowBanEvents", QStringLiteral("Show Ban Events"));
    m_showUnban = banCheck(this, "chkBoxShowUnBanEvents", QStringLiteral("Show Un-Ban Events"));
    m_showBanned = banCheck(this, "chkBoxShowBannedInConsoleLog", QStringLiteral("Show Banned IPs Connections"));
    auto *shows = new QHBoxLayout;
    for (QCheckBox *c : {m_showBan, m_showUnban, m_showBanned}) {
        c->setToolTip(QStringLiteral("Note bans, un-bans and further attempts of banned IPs in the console."));
        shows->addWidget(c);
    }
    layout->addLayout(shows);

    auto *buttons = new QHBoxLayout;
    const auto push = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Keeps a focused button from taking over the Enter key; Ok alone is made the default
        // further down.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton *defaults = push("btResetValues", QStringLiteral("Defaults"));
    QPushButton *report = push("btPrintList", QStringLiteral("Report"));
    QPushButton *edit = push("btEdit", QStringLiteral("Edit..."));
    edit->setToolTip(QStringLiteral("Edit the List of Banned IPs"));
    auto *help = new QToolButton(this);
    help->setObjectName(QStringLiteral("toolButton"));
    help->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    help->setToolTip(QStringLiteral("<html><head/><body><p>Open help page in browser</p></body></html>"));
    buttons->addWidget(help);
    connect(help, &QToolButton::clicked, this, [this]() {
        // The host is looked up at click time, because the list is assigned only after
        // construction. Without a list or a host the button does nothing.
        if (m_list && m_list->host())
            m_list->host()->openHelpPage(QStringLiteral("/kb/knowledge-base/ip-ban-settings/"));
    });
    QPushButton *cancel = push("btCancel", QStringLiteral("Cancel"));
    QPushButton *ok = push("btOk", QStringLiteral("Ok"));
    ok->setDefault(true);
    layout->addLayout(buttons);

    connect(defaults, &QPushButton::clicked, this, &IPbanSettingsDialog::on_btResetValues_clicked);
    connect(report, &QPushButton::clicked, this, &IPbanSettingsDialog::on_btPrintList_clicked);
    connect(edit, &QPushButton::clicked, this, &IPbanSettingsDialog::on_btEdit_clicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(resetBans, &QToolButton::clicked, this, &IPbanSettingsDialog::on_toolBresetBanList_clicked);
    connect(editMounts, &QToolButton::clicked, this, &IPbanSettingsDialog::on_toolB_editBanMountPts_clicked);
    connect(editEmails, &QToolButton::clicked, this, &IPbanSettingsDialog::on_toolB_editBlockedEmails_clicked);
    connect(editAgents, &QToolButton::clicked, this, &IPbanSettingsDialog::on_toolB_editBlockedUserAgents_clicked);
    connect(editExemptAgents, &QToolButton::clicked, this, &IPbanSettingsDialog::on_toolB_editExemptAgents_clicked);
    connect(editExemptIps, &QToolButton::clicked, this, &IPbanSettingsDialog::on_toolB_editExemptIPs_clicked);

    // Each banCheck box explains itself when clicked, each banSpin box when it changes.
    connect(m_group, &QGroupBox::clicked, this, [this]() { explain(m_group); });
    // The clicked signal comes only from the user, so setChecked calls while loading settings or
    // defaults produce no messages from these boxes.
    for (QCheckBox *c : {m_quick, m_repeat, m_byMount, m_byAgent, m_perMin, m_perIp, m_baseRate})
        connect(c, &QCheckBox::clicked, this, [this, c]() { explain(c); });
    // Unlike clicked, valueChanged also fires when code sets a different value. Loading or
    // resetting the settings therefore runs explain for the boxes that change, and the methods
    // doing so write or clear the status afterwards.
    for (QSpinBox *b : {m_firstTrip, m_secondTrip, m_period, m_forgive, m_serverMult, m_repeatCnt, m_repeatMult,
                        m_minKb, m_minSec, m_perMinRate, m_perIpCount, m_baseRateBps})
        connect(b, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, b]() { explain(b); });

    // Has to exist before the defaults are filled in, because each changed spin box reaches
    // showStatus, which asks this timer whether it is active. It is only started in setIpList.
    m_labelTimer = new QTimer(this);
    connect(m_labelTimer, &QTimer::timeout, this, &IPbanSettingsDialog::updateLabel);
    on_btResetValues_clicked();
    // Removes the message about restored defaults that the call above leaves behind; nobody
    // pressed the button yet.
    m_status->setText(kClear);
}

// Deletes the List buttons while their table still exists. A deleted child removes itself from its
// parent, so the table does not delete them a second time when the base class destroys the
// remaining children.
IPbanSettingsDialog::~IPbanSettingsDialog()
{
    qDeleteAll(m_listButtons);
}

// If either side is too small, both are replaced: 800 x 600 becomes 530 x 630, while 530 x 770
// stays. The result of 630 lies below the limit of 650, so a window saved at that size is fitted
// again next time, to the same size.
QSize IPbanSettingsDialog::fittedSize(const QSize &restored)
{
    return restored.width() < 530 || restored.height() < 650 ? QSize(530, 630) : restored;
}

// With no stored geometry the size set in the constructor, 530 x 770, is kept. The resize has to
// come after restoreGeometry, which would otherwise bring back a size that is too small.
void IPbanSettingsDialog::fitGeometry(QWidget *window, const QByteArray &geometry)
{
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
    window->resize(fittedSize(window->size()));
}

// The dialog lives on the stack for one run, and nothing happens without a list. Settings may be
// null: the dialog then opens at its built-in size and its geometry is not stored. The list is
// loaded before exec() because setIpList starts the timer that later opens a requested editor.
void IPbanSettingsDialog::editBanSettings(QWidget *parent, IPlist *list, IpReports *reports,
                                          ServerSettings *settings, bool openMountNames, bool openEmails,
                                          const std::function<void()> &showReport)
{
    if (!list)
        return;
    IPbanSettingsDialog dialog(parent);
    dialog.setIpList(list);
    dialog.setReports(reports);
    dialog.setReportShower(showReport);
    dialog.setServerSettings(settings);
    fitGeometry(&dialog, settings ? settings->geometry(QStringLiteral("ipBanGeometry")) : QByteArray());
    dialog.setOpenRequests(openMountNames, openEmails);
    // Only Ok copies the controls into the configuration, and the save has to follow that copy to
    // include it. The geometry below is stored after Cancel as well.
    if (dialog.exec() == QDialog::Accepted) {
        dialog.getValues();
        list->saveBannedIPdetails();
    }
    if (settings)
        settings->setGeometry(QStringLiteral("ipBanGeometry"), dialog.saveGeometry());
}

// Fills the controls from the list's configuration, takes working copies of the name, agent and
// address lists and starts the label timer. With a null list the pointer is stored, but the
// controls keep their values and the timer is not started. Blocked e-mails are not copied here;
// their slot fetches them when it is clicked.
void IPbanSettingsDialog::setIpList(IPlist *list)
{
    m_list = list;
    if (!list)
        return;
    const IPlist::IpBanConfig &c = list->config();
    m_group->setChecked(c.enableBanLogic);
    m_firstTrip->setValue(c.firstTripCnt);
    m_secondTrip->setValue(c.secondTripCnt);
    m_period->setValue(c.banPeriod);
    m_forgive->setValue(c.forgivePeriod);
    m_serverMult->setValue(c.pushInMult);
    m_quick->setChecked(c.doShortChecks);
    m_minKb->setValue(c.minKBin);
    m_minSec->setValue(c.minSecCon);
    m_repeat->setChecked(c.enableRepeatChecks);
    m_repeatCnt->setValue(c.repeatCnt);
    m_repeatMult->setValue(c.repeatMult);
    m_perMin->setChecked(c.enableConnectionPerMinute);
    m_perMinRate->setValue(c.ConnectionPerMinuteRate);
    m_perIp->setChecked(c.enableConnectionPerIP);
    m_perIpCount->setValue(c.ConnectionPerIP);
    m_baseRate->setChecked(c.enableBaseBandwidthLimit);
    m_baseRateBps->setValue(c.BaseBandwidthLimitRate);
    m_countTables->setChecked(c.countCasterRequests);
    m_quickBan->setChecked(c.enableQuickSandBoxLogic);
    m_sandbox->setChecked(c.enableSandBoxLogic);
    m_byMount->setChecked(c.enableBanByName);
    m_byEmail->setChecked(c.enableBanByEmail);
    m_byAgent->setChecked(c.enableBanByUserAgent);
    m_showBan->setChecked(c.showBANevents);
    m_showUnban->setChecked(c.showUNBANevents);
    m_showBanned->setChecked(c.showCasterRequests);

    m_mountPtNames = list->getBlockedMountNames();
    // Names and patterns are kept apart in the list but edited together, so a pattern "abc" is
    // given a star and appears as "abc*". The combined texts go back through addBlockedMountNames.
    for (const QString &p : list->getBlockedMountPatterns())
        m_mountPtNames << p + QLatin1Char('*');
    sortInsensitive(&m_mountPtNames);
    m_exemptAgents = list->getExemptAgents();
    sortInsensitive(&m_exemptAgents);
    m_exemptIpTexts = list->exemptIPTexts();
    sortInsensitive(&m_exemptIpTexts);
    m_blockedAgents = list->getBlockedAgents();
    m_blockedAgents.sort(Qt::CaseSensitive);
    m_verbose = list->isVerbose();

    updateLabel();
    // The short interval is for the time until the dialog is on screen: updateLabel runs every 200
    // ms, and its first run with a visible dialog switches to 10 seconds and opens a requested
    // editor.
    m_labelTimer->setInterval(200);
    m_labelTimer->start();
    updateLabel();
}

// Records which editor updateLabel is to open once the dialog is visible. At most one is opened:
// if both are requested, the mount names win and the e-mail request is dropped. A call with
// neither leaves the flags as they are.
void IPbanSettingsDialog::setOpenRequests(bool mountNames, bool emails)
{
    if (!mountNames && !emails)
        return;
    m_openMountNames = mountNames;
    m_openEmails = !mountNames && emails;
}

// The reverse of setIpList: it writes through a reference straight into the list's configuration,
// so the new values are in place when it returns, and saving is left to the caller. A setting
// added to one of the two methods needs its counterpart in the other, or it is shown and lost, or
// overwritten with a default.
void IPbanSettingsDialog::getValues()
{
    if (!m_list)
        return;
    IPlist::IpBanConfig &c = m_list->config();
    c.enableBanLogic = m_group->isChecked();
    c.firstTripCnt = m_firstTrip->value();
    c.secondTripCnt = m_secondTrip->value();
    c.banPeriod = m_period->value();
    c.forgivePeriod = m_forgive->value();
    c.pushInMult = m_serverMult->value();
    c.doShortChecks = m_quick->isChecked();
    c.minKBin = m_minKb->value();
    c.minSecCon = m_minSec->value();
    c.enableRepeatChecks = m_repeat->isChecked();
    c.repeatCnt = m_repeatCnt->value();
    c.repeatMult = m_repeatMult->value();
    c.enableConnectionPerMinute = m_perMin->isChecked();
    c.ConnectionPerMinuteRate = m_perMinRate->value();
    c.enableConnectionPerIP = m_perIp->isChecked();
    c.ConnectionPerIP = m_perIpCount->value();
    c.enableBaseBandwidthLimit = m_baseRate->isChecked();
    c.BaseBandwidthLimitRate = m_baseRateBps->value();
    c.countCasterRequests = m_countTables->isChecked();
    c.enableQuickSandBoxLogic = m_quickBan->isChecked();
    c.enableSandBoxLogic = m_sandbox->isChecked();
    c.enableBanByName = m_byMount->isChecked();
    c.enableBanByEmail = m_byEmail->isChecked();
    c.enableBanByUserAgent = m_byAgent->isChecked();
    c.showBANevents = m_showBan->isChecked();
    c.showUNBANevents = m_showUnban->isChecked();
    c.showCasterRequests = m_showBanned->isChecked();
    // Hands back the agents and mount names held by this dialog. E-mails and exempt addresses are
    // not written here; their slots pass them to the list as soon as an edit is accepted.
    m_list->setBlockedAgents(m_blockedAgents);
    m_list->setExemptAgents(m_exemptAgents);
    m_list->addBlockedMountNames(m_mountPtNames);
}

QString IPbanSettingsDialog::statusText() const
{
    return m_status->text();
}

// Restarting a running timer gives the message a whole interval before updateLabel clears it.
// Without that, a text set nine seconds into a ten-second interval would vanish after one. A
// stopped timer is left stopped, which is its state during construction.
void IPbanSettingsDialog::showStatus(const QString &text)
{
    m_status->setText(text);
    if (m_labelTimer->isActive())
        m_labelTimer->start();
}

// Runs on each timer tick and is also called directly after changes. It rewrites the counts and
// blanks the status line, so a method that wants its message to be seen must call showStatus after
// this one. Without a list it returns at once and leaves the status alone.
void IPbanSettingsDialog::updateLabel()
{
    if (!m_list)
        return;
    const int size = m_list->getBannedListSize();
    const int permanent = m_list->getPermBanCount();
    // Permanent bans are added in blue behind the list size: 12 entries with 3 permanent ones give
    // "12 / P3"; without permanent ones only "12" is shown.
    m_currentCnt->setText(permanent > 0
                              ? QStringLiteral("%1 / <font color=blue>P%2</font>").arg(size).arg(permanent)
                              : QString::number(size));
    m_status->setText(kClear);
    const int counts[] = {m_list->getTempBanCount(), permanent, m_list->getQuickBanCount(), m_list->getSandboxCount(),
                          m_list->getRecentIPCount()};
    for (int r = 0; r < 5; ++r)
        m_countLabels.at(r)->setText(QStringLiteral("&nbsp;<b>%1</b> entries&nbsp;").arg(counts[r], 2, 10, QLatin1Char('0')));
    // An editor must not open before its parent is on screen, so until then the method ends here,
    // with the interval unchanged and the requests kept for a later tick.
    if (!isVisible())
        return;
    // Set before the messages below, so that the restart in showStatus already uses the ten
    // seconds.
    m_labelTimer->setInterval(10000);
    if (m_openMountNames) {
        // The flag is cleared before the editor opens. The editor runs its own event loop, in
        // which this timer keeps ticking; with the flag still set, the next tick would open a
        // second editor on top of the first.
        m_openMountNames = false;
        showStatus(QStringLiteral("Edit list of <br><font color=blue><b>Blocked MountPt Names</b></font><br>Requests "
                                  "for these mountPts will be rejected and blocked."));
        on_toolB_editBanMountPts_clicked();
    } else if (m_openEmails) {
        m_openEmails = false;
        showStatus(QStringLiteral("Edit list of <br><font color=blue><b>Blocked User Account Emails</b></font><br>User "
                                  "Accounts with these Emails will be rejected and blocked."));
        on_toolB_editBlockedEmails_clicked();
    }
}

// The factor 1000 turns seconds into milliseconds. The defaults, multiplier 4 and period 300, give
// 1,200,000 ms or 20 minutes; the largest allowed values, 50 and 15000, give 750,000,000 ms.
QString IPbanSettingsDialog::repeatDuration() const
{
    return durationText(qint64(m_repeatMult->value()) * m_period->value() * 1000, false, true);
}

// Finds the text for the control that was clicked or changed by comparing pointers, using the
// current values on screen, which need not be in the configuration yet. A limit that belongs to a
// check box is explained only while that box is checked; otherwise the text stays empty and the
// status line is not touched.
void IPbanSettingsDialog::explain(QObject *sender)
{
    QString t;
    if (sender == m_group) {
        t = m_group->isChecked()
            ? QStringLiteral("IP Ban logic <b>ACTIVE</b>, this is confirmed when you press OK.")
            : QStringLiteral("IP Ban logic <b>Disabled</b>, this is confirmed when you press OK.");
    } else if (sender == m_quick) {
        t = m_quick->isChecked()
            ? QStringLiteral("Any 'short' PUSH_In connections sending in less than <b>%1KB</b><br>or connected less "
                             "than <b>%2 seconds</b> will be considered a bad connection.")
                  .arg(m_minKb->value())
                  .arg(m_minSec->value())
            : QStringLiteral("Any 'short' PUSH_In connections will <b>not</b> be a cause for banning that IP.");
    } else if (sender == m_repeat) {
        t = m_repeat->isChecked()
            ? QStringLiteral("Any connection with more than than than <b>%L1</b> failed connections<br>will be banned "
                             "for a period of <b>%2</b>, (<b>x%3</b> normal)")
                  .arg(m_repeatCnt->value())
                  .arg(repeatDuration())
                  .arg(m_repeatMult->value())
            : QStringLiteral("Additional ban time for 'repeat offenders' is <b>disabled</b>.");
    } else if (sender == m_byMount) {
        // Both values go into one arg() call, which fills the placeholders in a single pass. With
        // chained calls a "%2" inside a name would be taken for a placeholder. The names are
        // escaped because the label renders HTML.
        t = m_byMount->isChecked()
            ? QStringLiteral("PUSH_In MountPts with various predefined (non allowed) names,<br>as well as any operator "
                             "added matching strings,<br>will be <b>prevented from connecting</b> to the Caster.<br>The "
                             "following %1 strings are defined ( '*' at the end indicates a sub-string match will be "
                             "used)<br><br>['%2']")
                  .arg(QString::number(m_mountPtNames.size()), m_mountPtNames.join(QStringLiteral("', '")).toHtmlEscaped())
            : QStringLiteral("Blocking PUSH_In MountPts with various predefined (non allowed) names, <br>as well as any "
                             "operator added matching strings, <b>has been <font color=red>disabled</font></b>. "
                             "<br><i>Note</i>: It is best to leave this checked to reject bad connections.");
    } else if (sender == m_byAgent) {
        // Blocked agents are matched whole.
        t = m_byAgent->isChecked()
            ? QStringLiteral("NTRIP Clients various predefined (non allowed) User Agent Names,<br>will be <b>prevented "
                             "from connecting</b> to the Caster.<br>The following %1 strings are defined (each must "
                             "match the whole agent exactly)<br><br>['%2']")
                  .arg(QString::number(m_blockedAgents.size()),
                       m_blockedAgents.join(QStringLiteral("', '")).toHtmlEscaped())
            : QStringLiteral("Blocking NTRIP Clients with various predefined (non allowed) User Agent Names, <br><b>has "
                             "been <font color=red>disabled</font></b>. <br>");
    } else if (sender == m_baseRate || (sender == m_baseRateBps && m_baseRate->isChecked())) {
        // This branch serves both the check box and its spin box. The spin box gets here only
        // while the box is checked, so the text about unlimited rates can come only from the check
        // box.
        t = m_baseRate->isChecked()
            ? QStringLiteral("Any Base Station sending in data at a rate greater than <b>%L1 bps</b><br>&nbsp;&nbsp;will "
                             "be considered a bad connection.")
                  .arg(m_baseRateBps->value())
            : QStringLiteral("Base Stations will not be removed for sending excessive rates of data into the Caster.");
    } else if (sender == m_perIp) {
        t = m_perIp->isChecked()
            ? QStringLiteral("Any IP address with more than <b>%L1 connected users</b><br>&nbsp;&nbsp;will be "
                             "considered a bad connection.")
                  .arg(m_perIpCount->value())
            : QStringLiteral("A single IP value can be used by an unlimitted number of users at the same time.");
    } else if (sender == m_perMin) {
        t = m_perMin->isChecked()
            ? QStringLiteral("Any new connections re-occuring more often than <b>%1 times a minute</b><br>&nbsp;&nbsp;"
                             "will be considered a bad connection.")
                  .arg(m_perMinRate->value())
            : QStringLiteral("Rapid re-occuring new connections will <b>not</b> be a cause for banning that IP.");
    } else if (sender == m_firstTrip) {
        // Warns if the first threshold is below the second: 900 against 1000 gives the caution,
        // while equal values or the defaults of 2500 and 1000 do not. The value is kept either
        // way. The branch for the second threshold makes the same comparison from the other side.
        t = m_firstTrip->value() < m_secondTrip->value()
            ? QStringLiteral("<font color=red><b>CAUTION:</b></font> It is best to set the 1st trip threshold to be "
                             "<b>LARGER</b> then the 2nd trip threshold.")
            : QStringLiteral("New Value, %1 bad connections in a row before an IP is banned").arg(m_firstTrip->value());
    } else if (sender == m_secondTrip) {
        t = m_secondTrip->value() > m_firstTrip->value()
            ? QStringLiteral("<font color=red><b>CAUTION:</b></font> It is best to set the 2nd trip threshold to be "
                             "<b>SMALLER</b> then the 1st trip threshold.")
            : QStringLiteral("New Value, <b>%1</b> bad connections in a row before an IP is banned again")
                  .arg(m_secondTrip->value());
    } else if (sender == m_period) {
        // The period is in seconds and the reset time in hours, hence the 3600. The default of 300
        // is well below 3 * 3600 = 10800. A period of 3600 with a reset time of 1 hour gives the
        // caution, as equality does not pass, and the branch for the reset time draws the line at
        // the same point.
        t = m_period->value() < m_forgive->value() * 3600
            ? QStringLiteral("New Value, Each ban period will last for <b>%1 seconds</b>.").arg(m_period->value())
            : QStringLiteral("<font color=red><b>CAUTION:</b></font> It is best to set the ban period to be "
                             "<b>SHORTER</b> then the reset - forgiveness period.");
    } else if (sender == m_forgive) {
        t = m_forgive->value() * 3600 > m_period->value()
            ? QStringLiteral("New Value, <b>%1 hours</b> before ban stats are reset for an IP.").arg(m_forgive->value())
            : QStringLiteral("<font color=red><b>CAUTION:</b></font> It is best to set the forgiveness period to be "
                             "<b>LONGER</b> then each ban period.");
    } else if (sender == m_serverMult) {
        // At 1 there is no multiple to report, so a separate sentence is used; 4 gives "4X".
        t = m_serverMult->value() == 1
            ? QStringLiteral("Bad PUSH_In connections will be 'charged' at the same rate as a bad Client connection.")
            : QStringLiteral("Bad PUSH_In connections will be 'charged' at <b>%1X</b> times <b>more</b> than a bad "
                             "Client connection.")
                  .arg(m_serverMult->value());
    } else if (sender == m_repeatCnt) {
        t = QStringLiteral("Any connection with more then <b>%L1</b> failures will be considered a <b>repeat</b> bad "
                           "connection.")
                .arg(m_repeatCnt->value());
    } else if (sender == m_repeatMult) {
        t = QStringLiteral("Any <b>repeat</b> bad connections with be banned for <b>%1 times</b><br>longer then the "
                           "normal amount (for a period of <b>%2</b>).")
                .arg(m_repeatMult->value())
                .arg(repeatDuration());
    } else if (sender == m_minKb && m_quick->isChecked()) {
        t = QStringLiteral("Any PUSH_In connection with less than <b>%1KB</b> of input data will be considered a bad "
                           "connection.")
                .arg(m_minKb->value());
    } else if (sender == m_minSec && m_quick->isChecked()) {
        t = QStringLiteral("Any PUSH_In connection lasting less than <b>%1</b> seconds will be considered a bad "
                           "connection.")
                .arg(m_minSec->value());
    } else if (sender == m_perMinRate && m_perMin->isChecked()) {
        t = QStringLiteral("Any re-occuring new connection that occur at more often than <b>%L1 times a "
                           "minute</b><br>&nbsp;&nbsp;will be considered a bad connection.")
                .arg(m_perMinRate->value());
    } else if (sender == m_perIpCount && m_perIp->isChecked()) {
        t = QStringLiteral("Any IP address with more than <b>%L1</b> connected users will be considered a bad "
                           "connection.")
                .arg(m_perIpCount->value());
    }
    if (!t.isEmpty())
        showStatus(t);
}

// Restores the counts, times and a few of the check boxes on screen only; the configuration
// changes when Ok is pressed. Controls not named here, such as the per-minute, per-address and
// data rate limits, keep their state.
void IPbanSettingsDialog::on_btResetValues_clicked()
{
    m_firstTrip->setValue(2500);
    m_secondTrip->setValue(1000);
    m_period->setValue(300);
    m_forgive->setValue(3);
    m_countTables->setChecked(false);
    m_quick->setChecked(false);
    m_minKb->setValue(5);
    m_minSec->setValue(30);
    m_serverMult->setValue(4);
    m_repeat->setChecked(false);
    m_repeatCnt->setValue(5000);
    m_repeatMult->setValue(4);
    m_byMount->setChecked(true);
    // The spin boxes that changed have each posted an explanation by now. Clearing first and
    // showing the summary last leaves the summary as the visible text.
    updateLabel();
    showStatus(QStringLiteral("Time and Count Values reset to defaults.<br>Any <i>Temporary</i> or <i>Permanent</i> IP "
                              "Bans/Blocks remain."));
}

void IPbanSettingsDialog::on_toolBresetBanList_clicked()
{
    if (!m_list)
        return;
    m_list->resetBanList();
    // Refreshes the counts after the reset, and comes before showStatus because it blanks the
    // status line. The permanent count is read after the reset too, so the message names what is
    // really left.
    updateLabel();
    QString t = QStringLiteral("All <b>Temporary</b> Banned IPs have been removed.");
    const int permanent = m_list->getPermBanCount();
    if (permanent > 0)
        t += QStringLiteral("<br>While <b>%1</b> <font color=blue><b>Permanent</b></font> IPs remain, denoted by: (<font "
                            "color=blue><b>P</b></font>)")
                 .arg(permanent);
    showStatus(t);
}

// Writes the addresses of one table row to the console as links, sorted, or a "None" text if there
// are none. Rows outside 0 to 4 are ignored. If the list has no console, the text is built and
// dropped.
void IPbanSettingsDialog::listBans(int row)
{
    if (!m_list || row < 0 || row >= 5)
        return;
    const QStringList texts = row == 0 ? m_list->temporaryBanIPs()
                            : row == 1 ? m_list->permanentBanIPs()
                            : row == 2 ? m_list->quickBanIPs()
                            : row == 3 ? m_list->sandboxIPs()
                                       : m_list->recentIPs();
    // The sandbox row takes its number from the same call that fills its table cell; the other
    // rows count the texts they have just fetched.
    const int count = row == 3 ? m_list->getSandboxCount() : texts.size();
    QString text;
    if (count == 0) {
        text = QString::fromLatin1(kBanRows[row].none) + QStringLiteral(":<br>&nbsp;&nbsp;&nbsp;None.<br>");
    } else {
        // Sorts the plain addresses before they become links, so that the order does not depend on
        // link markup. The comparison is by text: "10" comes before "9".
        QStringList sorted = texts;
        sorted.sort(Qt::CaseSensitive);
        QStringList links;
        for (const QString &ip : sorted)
            links << IpReports::ipEntryLink(ip);
        text = QString::fromLatin1(kBanRows[row].header)
            + QStringLiteral(" (<b>%L1</b> entries):<br>&nbsp;&nbsp;&nbsp;").arg(count)
            + joinList(&links, QStringLiteral(",&nbsp;&nbsp;&nbsp;"), 6, QStringLiteral("<br>&nbsp;&nbsp;&nbsp;"))
            + QStringLiteral("<br>");
    }
    if (m_list->console())
        m_list->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, 2, 0);
}

// Runs the shared list editor for one list and returns true only if it was saved. The texts must
// hold at least six strings, in this order: window title, two lines of explanation, list caption,
// title and prompt of the value editor. On Cancel neither the working list nor the check box
// changes. Storing the result in the IPlist is the caller's task.
bool IPbanSettingsDialog::runEditor(const QStringList &texts, int mode, QCheckBox *useBox, QStringList *working,
                                    const QStringList &basic)
{
    ipBanGenericListDialog editor(this, m_list);
    editor.setUp(texts.at(0), texts.at(1), texts.at(2), texts.at(3), QStringLiteral("<i>...List Loaded.</i>"),
                 texts.at(4), texts.at(5), QString(), mode == PlainMode, mode == EmailMode, mode == IpMode,
                 mode == AgentMode);
    // Lists that can be switched on and off mirror their check box in the editor; a null useBox
    // hides it there. The state copied back later only sets this dialog's box, so it reaches the
    // configuration through getValues on Ok, unlike the list itself.
    if (useBox)
        editor.setUseChecked(useBox->isChecked());
    else
        editor.hideUseBox(true);
    editor.setList(*working);
    if (!basic.isEmpty())
        editor.setBasicList(basic);
    if (editor.exec() != QDialog::Accepted)
        return false;
    if (useBox)
        useBox->setChecked(editor.isUseChecked());
    *working = editor.list();
    return true;
}

// Edits the working copy loaded by setIpList, with the reserved names as fixed entries. Only the
// step after the editor needs the list, so without one the edited names just stay in this dialog.
void IPbanSettingsDialog::on_toolB_editBanMountPts_clicked()
{
    if (m_verbose)
        showStatus(QStringLiteral("In method on_toolB_editBanMountPts_clicked()<br>There are %1 Entries:<br> %2")
                       .arg(QString::number(m_mountPtNames.size()), m_mountPtNames.join(QStringLiteral(" , ")).toHtmlEscaped()));
    if (!runEditor({QStringLiteral("Edit the List of Prohibited mountPt names"),
                    QStringLiteral("Any MountPt using the strings below will be rejected. "),
                    QStringLiteral("Enter the precise name (and capitalization) for each MountPt to be rejected. The "
                                   "entries ending with <b>*</b> are matched to any sub-string that is found. Some names "
                                   "are predefined and cannot be removed."),
                    QStringLiteral("The Blocked MountPt Strings are:"), QStringLiteral("Add/Edit MountPt Name"),
                    QStringLiteral("<nobr>Edit the string to match on (is case sensitive).<nobr><br><br><nobr>Check "
                                   "'Sub String' to allow matching on any part of name.<nobr><br>Or use a '*' in the "
                                   "string as a wildcard.")},
                   PlainMode, m_byMount, &m_mountPtNames, IPlist::reservedMountNames()))
        return;
    if (!m_list)
        return;
    // The stored names are cleared before the edited ones are added, so that names removed in the
    // editor do not stay behind. Saving comes last, once the new set is complete.
    m_list->clearBlockedMountNames();
    m_list->addBlockedMountNames(m_mountPtNames);
    m_list->saveBannedIPdetails();
}

// Unlike the other list slots, this one keeps no copy in the dialog: it reads the e-mails from the
// list at each click, so it needs the list from the start.
void IPbanSettingsDialog::on_toolB_editBlockedEmails_clicked()
{
    if (!m_list)
        return;
    // Full addresses and patterns are edited as one list. Sorting and removing duplicates leaves
    // one line for a text that is present in both.
    QStringList emails = m_list->getBlockedEmails() + m_list->getBlockedEmailPatterns();
    emails.sort(Qt::CaseSensitive);
    emails.removeDuplicates();
    if (m_verbose)
        showStatus(QStringLiteral("In method on_toolB_editBlockedEmails_clicked()<br>There are %1 Entries:<br> %2 %3")
                       .arg(QString::number(emails.size()),
                            m_list->getBlockedEmails().join(QStringLiteral(" , ")).toHtmlEscaped(),
                            m_list->getBlockedEmailPatterns().join(QStringLiteral(" , ")).toHtmlEscaped()));
    if (!runEditor({QStringLiteral("Edit the List of Prohibited User eMails"),
                    QStringLiteral("Any User Account using the strings below will be rejected. "),
                    QStringLiteral("Enter the precise name for each eMail to be rejected. The entries must be valid "
                                   "eMails. Some eMails are predefined and cannot be removed."),
                    QStringLiteral("The Blocked eMail Strings are:"), QStringLiteral("Add/Edit an eMail"),
                    QStringLiteral("Enter the eMail address which is to be blocked.<br>Must be a valid email.<br>"
                                   "Matching is NOT case sensitive.")},
                   EmailMode, m_byEmail, &emails, IPlist::defaultBlockedEmails()))
        return;
    // Reset first, then add, so an address deleted in the editor does not come back from the old
    // contents. getValues does not touch e-mails, which makes this the place where the edit is
    // stored.
    m_list->resetBlockedEmails();
    m_list->addBlockedEmails(emails);
    m_list->saveBannedIPdetails();
}

// Runs the editor in AgentMode, where each entry must pass the agent check and duplicates are
// dropped. No basic list is passed, so no entry is fixed and Reset in the editor empties the list.
void IPbanSettingsDialog::on_toolB_editBlockedUserAgents_clicked()
{
    showStatus(QStringLiteral("In method on_toolB_editBlockedUserAgents_clicked()<br>There are %1 Entries:<br> %2")
                   .arg(QString::number(m_blockedAgents.size()),
                        m_blockedAgents.join(QStringLiteral(" , ")).toHtmlEscaped()));
    if (!runEditor({QStringLiteral("Edit the List of Prohibited NTRIP Agent names"),
                    QStringLiteral("Any connection using an NTRIP Agent string<br>that exactly matches any of the below "
                                   "will be rejected. "),
                    QStringLiteral("Enter the precise name (and capitalization) for each.. <br>Use the format:  NTRIP "
                                   "DeviceNameAndModel "),
                    QStringLiteral("The Blocked NTRIP Agent Strings are:"), QStringLiteral("Add/Edit NTRIP Agent"),
                    QStringLiteral("<nobr>Edit the string to match on (is case sensitive).<nobr><br><br>")},
                   AgentMode, m_byAgent, &m_blockedAgents, QStringList()))
        return;
    if (!m_list)
        return;
    m_list->setBlockedAgents(m_blockedAgents);
    m_list->saveBannedIPdetails();
    if (m_list->console())
        m_list->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                                    QStringLiteral("In IPbanSettingsDialog::on_toolB_editBlockedUserAgents_clicked()- "
                                                   "called parent's saveBannedIPdetails() "),
                                    false, 4, 0);
}

// Passes no check box, because exempt agents have no switch in this dialog, and no basic list, so
// every entry can be edited or removed.
void IPbanSettingsDialog::on_toolB_editExemptAgents_clicked()
{
    if (m_verbose)
        showStatus(QStringLiteral("In method on_toolB_editExemptAgents_clicked()<br>There are %1 Entries:<br> %2")
                       .arg(QString::number(m_exemptAgents.size()),
                            m_exemptAgents.join(QStringLiteral(" , ")).toHtmlEscaped()));
    // The caster's own monitors are trusted by the lists themselves; this
    // list holds the operator's agents only.
    if (!runEditor({QStringLiteral("Edit the List of Exempt User Agents"),
                    QStringLiteral("Any NTRIP User Agent matching the list below will never be blocked from "
                                   "connecting."),
                    QStringLiteral("Enter the name with correct capitalization. These entries will be matched as "
                                   "sub-strings, therefore a longer string is to be preferred to avoid a false match."),
                    QStringLiteral("The Exempt User Agents Strings are:"),
                    QStringLiteral("Add/Edit an Exempt User Agent"),
                    QStringLiteral("Enter any Exempt User Agents which are never be blocked.<br>Value is case "
                                   "sensitive.")},
                   PlainMode, nullptr, &m_exemptAgents, QStringList()))
        return;
    if (!m_list)
        return;
    m_list->setExemptAgents(m_exemptAgents);
    m_list->saveBannedIPdetails();
}

// In IpMode the values go through the address dialog, so an entry is either one address or a range
// written as "start ~ end   [x entries]". setExemptIPs receives these display texts as they are,
// not numbers.
void IPbanSettingsDialog::on_toolB_editExemptIPs_clicked()
{
    if (m_verbose)
        showStatus(QStringLiteral("In method on_toolB_editExemptIPs_clicked()<br>There are %1 Entries:<br> %2")
                       .arg(QString::number(m_exemptIpTexts.size()),
                            m_exemptIpTexts.join(QStringLiteral(" , ")).toHtmlEscaped()));
    if (!runEditor({QStringLiteral("Edit the List of Exempt IPs"),
                    QStringLiteral("Any IP listed below will <b>NEVER</b> be blocked from connecting."),
                    QStringLiteral("Enter the IP in the form: xxx.xxx.xxx.xxx <br>Some values are predefined and cannot "
                                   "be removed."),
                    QStringLiteral("The Exempt IPs are:"), QStringLiteral("Add/Edit IP Value"),
                    QStringLiteral("Enter a well formed IP that will NEVER be blocked.")},
                   IpMode, nullptr, &m_exemptIpTexts, QStringList()))
        return;
    if (!m_list)
        return;
    m_list->setExemptIPs(m_exemptIpTexts);
    m_list->saveBannedIPdetails();
}

// Opens the editor for the banned addresses, which works on the IPlist itself; only an accepted
// result is saved. Its geometry is kept under a key of its own and stored after Cancel too, if
// there are settings. The counts are refreshed at the end, because the editor may have changed
// them.
void IPbanSettingsDialog::on_btEdit_clicked()
{
    if (!m_list)
        return;
    ipBanUsersDialog dialog(this, m_list);
    const QByteArray geometry = m_settings ? m_settings->geometry(QStringLiteral("ipEditsGeometry")) : QByteArray();
    if (!geometry.isEmpty())
        dialog.restoreGeometry(geometry);
    if (dialog.exec() == QDialog::Accepted)
        m_list->saveBannedIPdetails();
    if (m_settings)
        m_settings->setGeometry(QStringLiteral("ipEditsGeometry"), dialog.saveGeometry());
    updateLabel();
}

// A report function set by the caller takes precedence and ends the slot. The console version
// needs the reports object, the list and its console; if one of them is absent, nothing happens.
void IPbanSettingsDialog::on_btPrintList_clicked()
{
    if (m_showReport) {
        m_showReport();
        return;
    }
    // No viewer: the full ban report, with its links, in the operator's console.
    if (m_reports && m_list && m_list->console())
        m_list->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                                    m_reports->bannedListReport(true, true, true, true, false, false, QString()), false,
                                    2, 0);
}
