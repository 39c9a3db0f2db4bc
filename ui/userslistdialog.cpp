/*
 * Shows the caster's live connections in a table that is rebuilt from the client registry on a
 * five-second timer, and lets the operator act on one of them. populateTable drives the display:
 * it makes one row per current connection, ties each row to its client through the hidden first
 * column, fills the texts and appends offline accounts when asked. The pause flag, the busy flag
 * and window visibility decide whether a rebuild happens at all. Menu actions work on the client
 * remembered by prepareContextMenu and look it up in the registry again before using it. setUp
 * must hand over the server first, and the report and window hooks stay optional.
 */
#include "ui/userslistdialog.h"

#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/server/desktopactions.h"
#include "caster/slots/slotkeeper.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/appsettings.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "streams/processstream.h"
#include "streams/processstreamview.h"
#include "ui/docviewerpages.h"
#include "ui/postedpagefile.h"
#include "web/reportnames.h"
#include "web/websessiontable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSslSocket>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

namespace {

constexpr int kClientRole = 1234;
// Background of the NMEA count and age cells while updating is paused, the two columns
// pauseTheTable marks as standing still.
const QColor kPausedColour(255, 160, 122);

// Heading, tooltip and starting width of one table column.
struct UsersColumn
{
    // A line feed in the label makes a two-line heading.
    const char *label;
    // Rich text; an empty string means that the heading gets no tooltip.
    const char *tip;
    // Starting width in pixels; it holds until resizeColumnsToContents fits the column to its
    // texts.
    int width;
};

// Indexed by column number, so the order must follow the column constants of the dialog. An entry
// left out would shift the later headings and leave a null label at the end, which buildForm reads
// without a check.
const UsersColumn kColumns[UsersListDialog::ColumnCount] = {
    {"ptr", "", 30},
    {"User\nName",
     "<nobr>The user <b>name</b> (if any given),</nobr><br><nobr>And the Unique connection Id (C###)</nobr><br>"
     "<nobr>The NTRIP Agent used is displayed in the tooltip</nobr>",
     80},
    {"IP:Port", "<nobr>The <b>IP</b> and <b>Port</b> </nobr><nobr>which this connection came from</nobr>", 100},
    {"Base", "<nobr>The Base Station stream (mountPt) </nobr><nobr>this user is connected to</nobr>", 80},
    {"Ban", "<nobr>If marked, this IP is <b>banned</b></nobr><br><nobr>or is <b>sandboxed</b></nobr><br><nobr>and may "
            "not re-connect</nobr>",
     40},
    {"Lat-Long",
     "<nobr>The location from the last NMEA $GGA sentence, <i>or</i></nobr><br><nobr>The gross location of a large "
     "city near the IP used, <i>or</i></nobr><br><nobr>The location in the Caster Entry, for Data Sources</nobr>",
     100},
    {"City", "<nobr>The City and Country</nobr> <nobr>where the source IP comes from</nobr>", 100},
    {"Duration", "<nobr>The time connected</nobr>", 80},
    {"Data\nInput", "<nobr>Count of bytes received</nobr>", 80},
    {"Data\nOutput", "<nobr>Count of bytes sent</nobr>", 80},
    {"NMEA\nFix", "<nobr>The state from the last NMEA-1883 $GGA sentence,</nobr><br><nobr>Fixed, Float, Anonymous, "
                  "etc.</nobr>",
     60},
    {"NMEA\nCnt", "<nobr>Count of NMEA-1883 $GGA sentences</nobr>", 60},
    {"NMEA\nAge", "<nobr>Age of last NMEA-1883 $GGA sentence in seconds</nobr><br><nobr>Measured from Time of Arrival "
                  "at the Caster</nobr>",
     60},
    {"Last\nNMEA $GGA", "<nobr>Last NMEA-1883 $GGA sentence</nobr>", 160},
};

// The columns Terse hides (and leaves unfilled).
const int kTerseColumns[] = {UsersListDialog::ColBan, UsersListDialog::ColFix, UsersListDialog::ColNmeaCount,
                             UsersListDialog::ColNmeaAge, UsersListDialog::ColInput, UsersListDialog::ColOutput,
                             UsersListDialog::ColLastGga};

// The header's sort direction, flipped by every header click.
bool g_sortAscending = true;

// Exactly zero in all three values stands for "no position" in this window; fillRow then tries the
// next source. The comparison is exact on purpose of that meaning, so a latitude of 0.0001 already
// counts as a position.
bool isAllZero(const LLH &p)
{
    return p.latitude == 0.0 && p.longitude == 0.0 && p.height == 0.0;
}

} // namespace

// ---- items ----------------------------------------------------------------------------

void ClientCell::setClient(aClient *client)
{
    // The cell only refers to the client; the connection's lifetime is not tied to the table row.
    m_client = client;
}

aClient *ClientCell::client() const
{
    // Gives null when nothing is held or the held object is not an aClient, so callers have to
    // test the result.
    return qobject_cast<aClient *>(m_client.data());
}

// Sorts by the number stored beside the text. As texts, "1,200" would come before "900"; by the
// stored values 900 comes first. A cell without a stored number counts as 0.
bool IntWidgetItem::operator<(const QTableWidgetItem &other) const
{
    return data(UsersListDialog::kIntRole).toLongLong() < other.data(UsersListDialog::kIntRole).toLongLong();
}

// The same for fractional values. An NMEA age that is unknown is stored as -1.0 and so sorts below
// a fresh one of 0.0.
bool DblWidgetItem::operator<(const QTableWidgetItem &other) const
{
    return data(UsersListDialog::kDblRole).toDouble() < other.data(UsersListDialog::kDblRole).toDouble();
}

// ---- construction -------------------------------------------------------------------------

UsersListDialog::UsersListDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("usersListDialog"));
    setWindowTitle(QStringLiteral(" Connected Users"));
    // The form has to exist before the menu: buildContextMenu ends in markReportEntries, which
    // also sets the IP Report button made in buildForm.
    buildForm();
    buildContextMenu();
    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &UsersListDialog::onTimerTimeout);
    // The timer runs for the whole life of the dialog, shown or not; the visibility test in
    // onTimerTimeout and populateTable keeps a hidden window from doing the work.
    m_refreshTimer->start(5000);
}

// By the time the base class destructor hides the window, the hideEvent override of this class is
// no longer called, so the geometry has to be stored here.
UsersListDialog::~UsersListDialog()
{
    // Going with the window while shown: its place is kept all the same.
    if (isVisible())
        storeGeometry();
}

// The window's place and size, stored with the server's other dialog
// geometries and written when the server closes.
void UsersListDialog::storeGeometry()
{
    // Without a server there is nowhere to keep the geometry and the call does nothing. The key
    // must stay the same as the one in restoreStoredGeometry.
    if (m_serverObject && m_server)
        m_server->settings().setGeometry(QStringLiteral("activeUsersGeometry"), saveGeometry());
}

// Belongs after setUp, whose resize to 800 by 400 would otherwise overwrite the restored size.
// With nothing stored yet, the current size stays.
void UsersListDialog::restoreStoredGeometry()
{
    if (!m_server)
        return;
    const QByteArray stored = m_server->settings().geometry(QStringLiteral("activeUsersGeometry"));
    if (!stored.isEmpty())
        restoreGeometry(stored);
}

void UsersListDialog::hideEvent(QHideEvent *event)
{
    // Stored at each hiding, since a closed window may be shown again or not before the server
    // ends.
    storeGeometry();
    QDialog::hideEvent(event);
}

// Binds the window to its server and resets selection and pause. A null server is accepted: the
// caster list then shows default names and the table stays empty. The console and the address list
// may be null as well; logging and the look-ups are then left out.
void UsersListDialog::setUp(TheServer *server, Console *console, IPlist *ipList)
{
    m_server = server;
    m_serverObject = server;
    m_console = console;
    m_ipList = ipList;
    m_owner = m_tag = QStringLiteral("USRS");
    m_selected = nullptr;
    setModal(false);
    m_paused = false;
    m_pausedSinceMs = nowMs();
    // Needs m_server, set above, to read the listener names.
    updateCasternames();
    // Counted over all casters. From 21 connections on, the low rows are switched on at the start;
    // with 20 the normal height stays.
    if (server && server->clients().clientCount(-1) > 20) {
        // The box is connected through its clicked signal, which setChecked does not send, so the
        // flag is set by hand as well.
        m_tightBox->setChecked(true);
        m_tightRows = true;
    }
    // Returns at once while the window is still hidden; the table is then filled by a timer tick
    // after it is shown, at the latest.
    populateTable();
    resize(800, 400);
    if (m_table->rowCount() > 0)
        m_table->resizeColumnsToContents();
}

// Lays out three rows: the settings line, the table and the buttons. Runs once from the
// constructor, before a server is known, so nothing here may ask for server data.
void UsersListDialog::buildForm()
{
    auto *grid = new QGridLayout(this);
    auto *settings = new QGroupBox(QStringLiteral("Settings"), this);
    auto *row = new QHBoxLayout(settings);
    // Makes a check box and puts it at the end of the settings line, so the order of the calls is
    // the order on screen.
    auto box = [settings, row](const char *text, const char *tip) {
        auto *b = new QCheckBox(QLatin1String(text), settings);
        b->setToolTip(QLatin1String(tip));
        row->addWidget(b);
        return b;
    };
    m_terseBox = box("Terse", "When checked, fewer details are displayed about each entry");
    row->addSpacing(5);
    m_nonActiveBox = box("Show Non-Active",
                         "When checked, both active and non-active connections are shown for registered users");
    m_skipBox = box("Skip PUSH-Ins", "When checked, PUSH-In connections (remote NTRIP Servers) are not shown");
    m_tightBox = box("Tight Layout", "When checked, the height of each row is smaller.");
    // The clicked signal answers the operator, not setChecked. Code that ticks a box itself must
    // also set the matching flag and refill the table.
    connect(m_terseBox, &QCheckBox::clicked, this, &UsersListDialog::onTerseClicked);
    connect(m_nonActiveBox, &QCheckBox::clicked, this, &UsersListDialog::onShowNonActiveClicked);
    connect(m_skipBox, &QCheckBox::clicked, this, &UsersListDialog::onHidePUSHinClicked);
    connect(m_tightBox, &QCheckBox::clicked, this, &UsersListDialog::onTightHeightClicked);
    m_status = new QLabel(QStringLiteral("Loading..."), settings);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The stretch of 1 gives the status text all spare width and pushes the caster choice to the
    // right edge.
    row->addWidget(m_status, 1);
    const QString casterTip = QStringLiteral("<nobr>When mutiple Casters are in used,<br></nobr><nobr>Use this to select "
                                             "which users are<br></nobr><nobr>shown connected to that Caster.</nobr> ");
    auto *casterLabel = new QLabel(QStringLiteral("Caster:"), settings);
    casterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    casterLabel->setToolTip(casterTip);
    row->addWidget(casterLabel);
    m_casters = new QComboBox(settings);
    m_casters->setObjectName(QStringLiteral("casterSelector"));
    m_casters->setToolTip(casterTip);
    // Placeholder until updateCasternames fills the list. It sits at index 0, which selectedCaster
    // turns into -1, so all casters are shown.
    m_casters->addItem(QStringLiteral("Select Caster"));
    // As wide as its longest caster name, also when the row is full.
    m_casters->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_casters->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_casters);
    auto *help = new QToolButton(settings);
    help->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    connect(help, &QToolButton::clicked, this, &UsersListDialog::onWebHelpClicked);
    row->addWidget(help);
    grid->addWidget(settings, 0, 0);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("usersTable"));
    for (int c = 0; c < ColumnCount; ++c) {
        auto *head = new QTableWidgetItem(QLatin1String(kColumns[c].label));
        if (*kColumns[c].tip)
            head->setToolTip(QLatin1String(kColumns[c].tip));
        m_table->setHorizontalHeaderItem(c, head);
        m_table->setColumnWidth(c, kColumns[c].width);
    }
    m_table->setAlternatingRowColors(true);
    // The hidden column carries the ClientCell of a row. It moves with the row when the table is
    // sorted, so a row finds its client whatever its position.
    m_table->setColumnHidden(ColPtr, true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because the menu and its actions deal with a single remembered client.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->setStyleSheet(QStringLiteral("QTableView { selection-background-color: rgb(255, 160, 122); }"));
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, &UsersListDialog::onHeaderClicked);
    // With sorting on, the table reorders itself when items change; populateTable turns it off
    // while it fills.
    m_table->setSortingEnabled(true);
    // Makes a right click send customContextMenuRequested in place of a built-in menu.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &UsersListDialog::showContextMenu);
    grid->addWidget(m_table, 1, 0);

    auto *buttons = new QDialogButtonBox(this);
    // Adds a button that acts on pressing, not on release. The buttons have the action role, for
    // which the box sends neither accepted nor rejected, so each needs its own slot; that is why
    // Close is tied to accept directly.
    auto button = [this, buttons](const char *text, const char *tip, void (UsersListDialog::*slot)()) {
        QPushButton *b = buttons->addButton(QLatin1String(text), QDialogButtonBox::ActionRole);
        b->setToolTip(QLatin1String(tip));
        connect(b, &QPushButton::pressed, this, slot);
        return b;
    };
    button("Edit Users", "Edit the User Accounts, changing or adding users", &UsersListDialog::onEditUsersButtonClicked);
    // Kept so that markReportEntries can switch the button when the report hooks arrive.
    m_ipReportButton =
        button("IP Report", "Display a report of all IPs seen", &UsersListDialog::onIPreportButtonClicked);
    button("Map Users", "Display all active users on a map", &UsersListDialog::onMapButtonClickedA);
    button("Map Bases + Users", "Display all active users on a map, along with bases",
           &UsersListDialog::onMapButtonClickedB);
    // Kept because populateTable writes the paused seconds into its text.
    m_pause = button("Pause", "Pause the reload / update process", &UsersListDialog::pauseTheTable);
    button("Reload", "Reload the list with any new users", &UsersListDialog::onReloadButtonClicked);
    button("Close", "Close the Dialog", &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 2, 0);
}

// Fills the menu in a fixed order and can be run again: an existing menu is emptied and used anew,
// so pointers to its former actions must not be kept.
void UsersListDialog::buildContextMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("usersMenu"));
    } else {
        m_menu->clear();
    }
    // Menus hide the tooltips of their entries by default; without this the reason for a disabled
    // report would not be seen.
    m_menu->setToolTipsVisible(true);
    // The list would otherwise still hold the actions that clear has just deleted.
    m_actions.clear();
    // Collects the entries by position, separators not counted: 0 Disconnect, 1 Edit, 2 Ban, 3 to
    // 6 the copies, 7 User, 8 Base and 9 IP Report, 10 the plot. prepareContextMenu and
    // markReportEntries use these numbers, so a new entry in between means changing both.
    auto add = [this](const char *text, void (UsersListDialog::*slot)()) {
        QAction *a = m_menu->addAction(QLatin1String(text), this, slot);
        m_actions << a;
        return a;
    };
    add("Disconnect", &UsersListDialog::onDisconnectActionTriggered);
    m_menu->addSeparator();
    add("Edit", &UsersListDialog::onEditThisUserActionTriggered);
    add("Ban User IP", &UsersListDialog::onBanUserActionTriggered);
    m_menu->addSeparator();
    add("Copy User Name to Clipboard", &UsersListDialog::onCopyUser2ClipBdTriggered);
    add("Copy IP:Port to Clipboard", &UsersListDialog::onCopyIP2ClipBdTriggered);
    add("Copy MountPt to Clipboard", &UsersListDialog::onCopyMpt2ClipBdTriggered);
    add("Copy NMEA $GGA to Clipboard", &UsersListDialog::onCopyNMEA2ClipBdTriggered);
    m_menu->addSeparator();
    add("User Report", &UsersListDialog::onShowUserTriggered);
    add("Base Report", &UsersListDialog::onShowBaseTriggered);
    add("IP Report", &UsersListDialog::onShowIPtriggered);
    add("NEMA Plot", &UsersListDialog::onShowNMEAtriggered);
    markReportEntries();
}

// Reports show in the document viewer; without one (no display) they are
// off and say why.
void UsersListDialog::markReportEntries()
{
    // An empty tip clears an explanation set earlier, once the viewer hook is there.
    const QString tip = m_reports.openReport ? QString()
                                             : QStringLiteral("Reports show in the document viewer, which this run "
                                                              "does not have.");
    if (m_ipReportButton) {
        m_ipReportButton->setEnabled(bool(m_reports.openReport));
        m_ipReportButton->setToolTip(m_reports.openReport ? QStringLiteral("Display a report of all IPs seen") : tip);
    }
    // Positions 7 to 9 are the three reports. The plot at 10 is left out because it opens in the
    // browser and needs no viewer. The size test covers a menu that is not filled yet.
    for (int i = 7; i <= 9 && i < m_actions.size(); ++i) {
        m_actions.at(i)->setToolTip(tip);
        // This only switches entries off. Switching them on is left to prepareContextMenu, which
        // knows whether the row has a connection.
        if (!m_reports.openReport)
            m_actions.at(i)->setEnabled(false);
    }
}

void UsersListDialog::setReportHooks(const ReportHooks &hooks)
{
    // The hooks may come long after construction, so the button and the menu entries are brought
    // up to date here.
    m_reports = hooks;
    markReportEntries();
}

// ---- helpers --------------------------------------------------------------------------------

void UsersListDialog::log(const QString &text, int level) const
{
    // Without a console the text is dropped. The texts carry HTML markup, so callers escape names
    // and addresses before putting them in.
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

qint64 UsersListDialog::nowMs() const
{
    // Monotonic time, so that a change of the system clock cannot make a pause look longer or
    // negative.
    return Clock::instance()->monotonicMs();
}

int UsersListDialog::pausedSeconds() const
{
    // Whole seconds, cut off and not rounded: 12,900 ms gives 12. Outside a pause it is 0.
    return m_paused ? int((nowMs() - m_pausedSinceMs) / 1000) : 0;
}

int UsersListDialog::selectedCaster() const
{
    // Entry 0 of the list means all casters and gives -1; entry 1 gives listener 0, and so on. It
    // is -1 too when there is no list.
    return m_casters ? m_casters->currentIndex() - 1 : -1;
}

aClient *UsersListDialog::selectedClient() const
{
    // The client remembered when the menu was opened, not that of the row now current. It may be
    // null or have left the registry, so callers pass it through isClientListed.
    return qobject_cast<aClient *>(m_selected.data());
}

aClient *UsersListDialog::clientOfItem(const QTableWidgetItem *item) const
{
    // Rows of offline accounts hold a plain item here and give null, as does a missing item.
    auto *cell = dynamic_cast<const ClientCell *>(item);
    return cell ? cell->client() : nullptr;
}

// Tells whether the connection is still in the registry. It compares addresses and does not touch
// the client itself, so it may be asked about one that has gone. False for null or without a
// server; true therefore also means that m_server is set.
bool UsersListDialog::isClientListed(const aClient *client) const
{
    if (!client || !m_server)
        return false;
    const ClientRegistry &list = m_server->clients();
    for (int i = 0; i < list.entryCount(); ++i)
        if (list.clientAt(i) == client)
            return true;
    return false;
}

void UsersListDialog::setStatus(const QString &text)
{
    m_status->setText(text);
    // populateTable keeps the event loop busy, so an ordinary update would be painted only after
    // the work; repaint shows the text at once.
    m_status->repaint();
}

// ---- population -------------------------------------------------------------------------------

void UsersListDialog::populateTable()
{
    // A hidden window, a rebuild already under way or a missing server ends the call without a
    // trace.
    if (!isVisible() || m_busy || !m_server)
        return;
    // Bars a second rebuild from within this one. Every way out below has to clear it, or the
    // table would not be refilled again.
    m_busy = true;
    setStatus(QStringLiteral("Loading..."));
    // While paused, a call only brings the seconds on the button up to date and leaves the rows
    // alone.
    if (m_paused) {
        m_pause->setText(QStringLiteral("Paused (%1s)").arg(pausedSeconds()));
        m_busy = false;
        setStatus(QStringLiteral("Paused..."));
        return;
    }
    m_pause->setText(QStringLiteral("Pause"));
    int keptRow = -1;
    QPointer<QObject> keptClient;
    if (m_table->rowCount() > 0 && m_table->currentRow() >= 0) {
        // Read before clearContents deletes the cells that know the client.
        keptRow = m_table->currentRow();
        keptClient = clientOfItem(m_table->item(keptRow, ColPtr));
    }
    m_table->clearContents();
    // With sorting on, setting an item in the sort column could move its row, and the next items
    // for the same row number would land in another connection's row.
    m_table->setSortingEnabled(false);
    const int caster = selectedCaster();
    const ClientRegistry &list = m_server->clients();
    const int total = list.entryCount();
    // The number of rows is fixed before they are made, so the count and the loop below must use
    // the same rules for what is a connection and which caster it belongs to.
    const int n = list.clientCount(caster);
    m_table->setRowCount(n);
    const int height = m_tightRows ? 18 : 30;

    // First pass: makes the cells and ties each row to its client, without texts. The bound on row
    // keeps it within the counted rows even if more entries match.
    int row = 0;
    for (int i = 0; i < total && row < n; ++i) {
        auto *c = qobject_cast<aClient *>(list.clientAt(i));
        // The rows are the connections the count counts.
        if (!c || !ClientRegistry::isCurrentConnection(c))
            continue;
        // With -1 for all casters this test lets every connection through.
        if (caster >= 0 && c->mountPt().instance() != caster)
            continue;
        m_table->setRowHeight(row, height);
        // The table owns the cell from setItem on and deletes it at the next clearContents.
        auto *cell = new ClientCell;
        cell->setClient(c);
        m_table->setItem(row, ColPtr, cell);
        for (int col = ColUser; col < ColumnCount; ++col) {
            QTableWidgetItem *item = nullptr;
            // Columns with numbers or times get items that sort by value; the rest sort by their
            // text.
            if (col == ColDuration || col == ColInput || col == ColOutput || col == ColNmeaCount)
                item = new IntWidgetItem;
            else if (col == ColNmeaAge)
                item = new DblWidgetItem;
            else
                item = new QTableWidgetItem;
            m_table->setItem(row, col, item);
        }
        ++row;
    }

    // The station reports and IP look-ups once per stream and per address.
    QHash<QString, QString> reports;
    // With 50 users on one base, the station report is built once and put on 50 cells. Empty
    // results are kept as well, so a base without a stream is not searched for again.
    QHash<QString, QString> cities;
    m_reportBuilds = 0;
    for (int r = 0; r < n; ++r) {
        // A row for which the first pass found no client has no items; it is skipped here.
        aClient *c = clientOfItem(m_table->item(r, ColPtr));
        if (!c)
            continue;
        // Set for each connection, also to false: the hidden state belongs to the row number and
        // would stay from an earlier fill when another client now has that row.
        m_table->setRowHidden(r, c->isPushInSource() && m_skipPushIns);
        fillRow(r, c);
        const MountPt &mp = c->mountPt();
        const QString ip = mp.ipAddress();
        if (!cities.contains(ip))
            cities.insert(ip, m_ipList ? m_ipList->getIPCityCountry(ip) : QString());
        m_table->item(r, ColCity)->setText(cities.value(ip));
        const QString base = mp.displayName();
        if (!reports.contains(base)) {
            auto *stream = dynamic_cast<ProcessStream *>(
                m_server->slotKeeper().slotRegistry()->findProcessStream(&mp));
            // A mount point without a process stream gets an empty tooltip and does not count as a
            // build.
            reports.insert(base, stream ? stream->report().getStationReport(nullptr, false, false, false) : QString());
            m_reportBuilds += stream ? 1 : 0;
        }
        m_table->item(r, ColBase)->setToolTip(reports.value(base));
    }
    // After the second pass, because the offline rows are appended below the counted ones and the
    // names already shown are read from the filled cells.
    if (m_showNonActive)
        appendNonActiveRows();
    // Sorts the table at once by the header's current column. Row numbers used above no longer
    // point to the same connections after this.
    m_table->setSortingEnabled(true);
    // Fitting the widths measures the cells, so it is done on the first fill and then on every
    // fifth: counts 0, 5, 10. Refreshes during a pause return earlier and do not count.
    if (m_populationCount % 5 == 0 && m_table->rowCount() > 0) {
        setStatus(QStringLiteral("Resizing..."));
        m_table->resizeColumnsToContents();
    }
    if (keptRow >= 0 && keptRow < m_table->rowCount()) {
        auto *kept = qobject_cast<aClient *>(keptClient.data());
        if (!kept || !kept->isBadConnection()) {
            m_table->selectRow(keptRow);
        } else {
            for (int r = 0; r < m_table->rowCount(); ++r)
                if (clientOfItem(m_table->item(r, ColPtr)) == kept) {
                    m_table->selectRow(r);
                    break;
                }
        }
    }
    // The registry may not exist yet; there are then no push-ins to count.
    StreamSlotRegistry *reg = m_server->slotKeeper().existingSlotRegistry();
    const int pushIns = reg ? reg->count(StreamSlotRegistry::PushIn) : 0;
    // The first number counts the table's rows, offline accounts and hidden push-ins included. The
    // other two come from the whole registry: 12 entries with 3 push-ins read as 9 users and 3
    // bases.
    m_status->setText(QStringLiteral("(%L1 entries, Users:%L2, PI Bases:%L3)")
                          .arg(m_table->rowCount())
                          .arg(total - pushIns)
                          .arg(pushIns));
    ++m_populationCount;
    m_busy = false;
}

// Writes the texts, sort values and tooltips of one connection. The items of the row must already
// exist in every column, as the first pass of populateTable makes them. The city and the base's
// tooltip are left to the caller, which keeps them per address and per base.
void UsersListDialog::fillRow(int r, aClient *c)
{
    const MountPt &mp = c->mountPt();
    auto item = [this, r](int col) { return m_table->item(r, col); };
    item(ColUser)->setText(mp.userOrLabel());
    item(ColIpPort)->setText(mp.ipPortText(false));
    item(ColBase)->setText(mp.displayName(true));
    if (c->isPushInSource())
        item(ColBase)->setBackground(Qt::lightGray);

    // Where the position came from: the $GGA, the caster entry or the IP.
    MountPtPosition p = mp.positionRecord(true);
    // The source code is used only for the tooltip; the position itself is chosen below.
    int origin = c->isPushInSource() ? 101 : p.sourceCode;
    // The sources are tried in turn. If the record is all zero, strPosition is taken; if that is
    // all zero too, the address list is asked and the origin becomes 103 when it finds a place.
    // With no position from any of them the cell says "none".
    if (isAllZero(p.position)) {
        p.position = mp.strPosition(true);
        origin = 101;
        if (isAllZero(p.position) && m_ipList && m_ipList->getIPPosition(mp.ipAddress(), &p.position))
            origin = 103;
    } else if (origin == MountPtPosition::Initial && c->nmeaCount() > 0) {
        origin = 106;
    }
    item(ColLatLong)->setText(isAllZero(p.position) ? QStringLiteral("none") : MountPt::latLongText(p.position));
    item(ColLatLong)->setToolTip(QStringLiteral("<nobr>Taken from: %1</nobr>").arg(ggaQualityText(origin, false)));
    item(ColDuration)->setText(c->connectedTimeText());
    // The text is for reading; the milliseconds let the column sort by length of time.
    item(ColDuration)->setData(kIntRole, c->getConnectedMsecs());

    // These columns are hidden in the terse view, so the look-ups and texts for them are saved.
    if (!m_terse) {
        const bool banned = m_ipList && m_ipList->isBanned(mp.ipAddress());
        const bool sandboxed = m_ipList && m_ipList->isSandboxed(mp.ipAddress());
        // The order of the tests matters: an address both banned and sandboxed shows SB, a banned
        // one B. S stands for a sandboxed address or a connection that is sandboxed itself, so a
        // banned address whose connection alone is sandboxed shows B.
        const QString mark = banned && sandboxed ? QStringLiteral(" SB")
            : banned                             ? QStringLiteral(" B")
            : sandboxed || c->isSandboxed()      ? QStringLiteral(" S")
                                                 : QString();
        item(ColBan)->setText(mark);
        if (!mark.isEmpty())
            item(ColBan)->setBackground(Qt::red);
        item(ColInput)->setText(bytesText(quint64(c->getBytesIn())));
        // Sorted by the plain byte count, since the text is shortened for reading.
        item(ColInput)->setData(kIntRole, c->getBytesIn());
        item(ColOutput)->setText(bytesText(quint64(c->getBytesOut())));
        item(ColOutput)->setData(kIntRole, c->getBytesOut());
        item(ColFix)->setText(c->ggaFixQualityText());
        item(ColFix)->setTextAlignment(Qt::AlignCenter);
        item(ColNmeaCount)->setText(QStringLiteral("%L1").arg(c->nmeaCount()));
        item(ColNmeaCount)->setData(kIntRole, c->nmeaCount());
        const QDateTime last = c->tracking().track().lastGgaTime();
        // Without a sentence or a valid time there is no age; the dash is stored as -1.0 so that
        // it sorts before all real ages from 0 up.
        if (c->nmeaCount() <= 0 || !last.isValid()) {
            item(ColNmeaAge)->setText(QStringLiteral("-"));
            item(ColNmeaAge)->setData(kDblRole, -1.0);
        } else {
            // Wall-clock time here, as the arrival time is a date and time: 2,500 ms since the
            // last sentence show as 2.5.
            const double age = last.msecsTo(Clock::instance()->nowUtc()) / 1000.0;
            item(ColNmeaAge)->setText(QStringLiteral("%L1").arg(age, 1, 'f', 1, QLatin1Char('0')));
            item(ColNmeaAge)->setData(kDblRole, age);
        }
        item(ColLastGga)->setText(c->tracking().getLastGGA());
    }

    // The agent text comes from the remote device and goes into an HTML tooltip, so its special
    // characters are escaped.
    const QString agent = c->getAgent(200).toHtmlEscaped();
    QString tip = QStringLiteral("<nobr>Connection&nbsp;from:&nbsp;%1&nbsp;:&nbsp;%2</nobr>&nbsp;<br>")
                      .arg(mp.ipAddress().toHtmlEscaped())
                      .arg(mp.port());
    tip += !c->isNtripAgent()
        ? QStringLiteral("<nobr>The&nbsp;Agent&nbsp;string&nbsp;(not&nbsp;an&nbsp;NTRIP&nbsp;device):</nobr> "
                         "<nobr><pre>%1</pre></nobr> ")
              .arg(agent)
        : QStringLiteral("<nobr>The&nbsp;<i>NTRIP</i>&nbsp;Agent&nbsp;string&nbsp;is:</nobr> <nobr><pre>%1</pre></nobr> ")
              .arg(agent);
    if (c->hasVeskAgent())
        tip += QStringLiteral("<nobr><i>VESK</i>&nbsp;Agent&nbsp;string&nbsp;is:</nobr> <nobr><pre>%1</pre></nobr>")
                   .arg(c->getVeskAgentHeader().toHtmlEscaped());
    item(ColUser)->setToolTip(tip);
    item(ColIpPort)->setToolTip(tip);
}

// Adds a row for each inactive account whose name is not in the table yet. Expects sorting to be
// off, as in populateTable, because it addresses the new row by number while filling it.
void UsersListDialog::appendNonActiveRows()
{
    UserAccountStore *store = m_server ? m_server->accountStore() : nullptr;
    if (!store)
        return;
    // Taken from the rows as filled, hidden push-ins included, so an account with a connection
    // listed here does not appear a second time as offline.
    QSet<QString> shown;
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (QTableWidgetItem *it = m_table->item(r, ColUser))
            shown.insert(it->text());
    const int height = m_tightRows ? 18 : 30;
    for (int index : store->accounting().inactiveAccountIndexes()) {
        const QString name = store->getUserNameAt(index);
        if (shown.contains(name))
            continue;
        const int r = m_table->rowCount();
        m_table->insertRow(r);
        m_table->setRowHeight(r, height);
        // The first column gets a plain item as well, not a ClientCell; that is how the menu sees
        // that the row has no connection.
        for (int col = 0; col < ColumnCount; ++col)
            m_table->setItem(r, col, new QTableWidgetItem);
        m_table->item(r, ColUser)->setText(name);
        m_table->item(r, ColBase)->setText(QStringLiteral("none"));
        m_table->item(r, ColDuration)->setText(QStringLiteral("Offline"));
    }
}

// ---- switches, pause, timer -----------------------------------------------------------------------

void UsersListDialog::pauseTheTable()
{
    m_paused = !m_paused;
    if (!m_paused) {
        populateTable();
    } else {
        // Start of the pause, from which pausedSeconds counts.
        m_pausedSinceMs = nowMs();
        m_pause->setText(QStringLiteral("Paused"));
        log(QStringLiteral("Updating of the current user connections table is paused."), 4);
    }
    m_table->clearSelection();
    // Rows without these items are passed over. On resuming, the colour is taken back even if the
    // rebuild did not run, for instance in a hidden window.
    for (int r = 0; r < m_table->rowCount(); ++r)
        for (int col : {ColNmeaCount, ColNmeaAge})
            if (QTableWidgetItem *it = m_table->item(r, col))
                it->setBackground(m_paused ? QBrush(kPausedColour) : QBrush(Qt::transparent));
}

void UsersListDialog::onTimerTimeout()
{
    if (isVisible())
        populateTable();
}

void UsersListDialog::onReloadButtonClicked()
{
    // Reload also ends a pause, otherwise populateTable would leave the rows as they are. The
    // rebuild puts the button's text back and makes new cells without the pause colour.
    m_paused = false;
    populateTable();
}

// Changes which columns are seen. Cells left unfilled in the terse view get their values from the
// next populateTable.
void UsersListDialog::onTerseClicked(bool on)
{
    m_terse = on;
    if (on) {
        for (int col : kTerseColumns)
            m_table->setColumnHidden(col, true);
    } else {
        // Starts at the user column so that the client column stays hidden.
        for (int col = ColUser; col < ColumnCount; ++col)
            m_table->setColumnHidden(col, false);
    }
    if (m_table->rowCount() > 0)
        m_table->resizeColumnsToContents();
}

void UsersListDialog::onShowNonActiveClicked(bool on)
{
    // Taken before the refill to see whether the offline accounts are what made the list long.
    const int before = m_table->rowCount();
    m_showNonActive = on;
    populateTable();
    // Going from 15 to 30 rows turns the low rows on; going from 25 to 40 does not, so the
    // operator's own choice for a long list stands. The second fill applies the new height.
    if (before < 20 && m_table->rowCount() > 20) {
        m_tightRows = true;
        m_tightBox->setChecked(true);
        populateTable();
    }
}

void UsersListDialog::onHidePUSHinClicked(bool on)
{
    // Takes effect through the refill, so during a pause the change is seen only after resuming.
    m_skipPushIns = on;
    populateTable();
}

void UsersListDialog::onTightHeightClicked(bool on)
{
    m_tightRows = on;
    populateTable();
}

void UsersListDialog::updateCasternames()
{
    // Kept across the clear, which drops the selection with the entries.
    const int kept = m_casters->currentIndex();
    m_casters->clear();
    m_casters->addItem(QStringLiteral(" Show All"));
    // Every listener the server has; entry k stands for listener k - 1.
    for (int i = 0; i < TheServer::kListenerCount; ++i) {
        // A listener without a name, or a missing server, gives "Caster-1" for the first,
        // "Caster-2" for the second and so on, so the entries keep their positions.
        const QString name = m_server ? m_server->listeners().listenerEntry(i).name : QString();
        m_casters->addItem(QStringLiteral(" %1").arg(name.isEmpty() ? QStringLiteral("Caster-%1").arg(i + 1) : name));
    }
    // Restores by position, not by name. A list without a choice gives -1, which becomes entry 0,
    // all casters.
    m_casters->setCurrentIndex(qMax(0, kept));
}

void UsersListDialog::onHeaderClicked(int column)
{
    // Flipped before use, so the first click asks for descending order. The direction is shared by
    // all columns and outlives the dialog: a click on another column flips it too.
    g_sortAscending = !g_sortAscending;
    m_table->sortItems(column, g_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---- the menu ---------------------------------------------------------------------------------------

void UsersListDialog::prepareContextMenu()
{
    m_selected = nullptr;
    m_selectedText.clear();
    if (m_table->currentRow() >= 0)
        m_selected = clientOfItem(m_table->item(m_table->currentRow(), ColPtr));
    aClient *c = selectedClient();
    QAction *disconnectAction = m_actions.at(0), *edit = m_actions.at(1), *ban = m_actions.at(2);
    QAction *baseReport = m_actions.at(8), *ipReport = m_actions.at(9), *plot = m_actions.at(10);
    // Only a client still in the registry is read. The other branch serves offline accounts and
    // connections that have gone.
    if (isClientListed(c)) {
        const MountPt &mp = c->mountPt();
        // Without its password: this text goes to the console.
        m_selectedText = mp.connectionText(true, true, false, true);
        // A connection can still be listed after its socket has closed; there is then nothing to
        // disconnect, though its reports stay available.
        const bool connected = c->peerState() == QAbstractSocket::ConnectedState;
        disconnectAction->setText(!connected ? QStringLiteral("Not Connected")
                                  : c->isPushInSource() || mp.type() == MountPtType::PushIn
                                      ? QStringLiteral("Disconnect Base: %1 [%2]").arg(mp.displayName(), mp.slotLabel())
                                      : QStringLiteral("Disconnect User: %1 [%2]").arg(mp.userOrLabel(), mp.slotLabel()));
        disconnectAction->setEnabled(connected);
        edit->setEnabled(c->isRegisteredUser());
        edit->setText(c->isPushInSource() ? QStringLiteral("Edit Push-In [%1]").arg(mp.displayName())
                                          : QStringLiteral("Edit"));
        ban->setText(QStringLiteral("Ban User IP"));
        // The same two conditions as in onBanUserActionTriggered, so the entry is not offered when
        // it would do nothing.
        ban->setEnabled(m_ipList && m_openBanSettings);
        baseReport->setText(QStringLiteral("Base Report for %1").arg(mp.displayName()));
        ipReport->setText(QStringLiteral("IP Report for %1").arg(mp.ipAddress()));
        baseReport->setEnabled(true);
        ipReport->setEnabled(true);
        const bool hasGga = c->nmeaCount() > 0;
        plot->setEnabled(hasGga);
        plot->setText(hasGga ? QStringLiteral("NMEA Plot (show last %L1 points)").arg(c->tracking().ggaHistory().size())
                             : QStringLiteral("NMEA Plot (none available)"));
    } else {
        disconnectAction->setText(QStringLiteral("Not Connected"));
        disconnectAction->setEnabled(false);
        edit->setText(QStringLiteral("Edit"));
        // Stays on without a connection, because the action opens the accounts window and needs no
        // client.
        edit->setEnabled(true);
        ban->setText(QStringLiteral("Ban IP"));
        ban->setEnabled(false);
        baseReport->setText(QStringLiteral("Base Report"));
        ipReport->setText(QStringLiteral("IP Report"));
        baseReport->setEnabled(false);
        ipReport->setEnabled(false);
        plot->setEnabled(false);
    }
    // On in both cases, since onShowUserTriggered can also report on an offline account.
    m_actions.at(7)->setEnabled(true);
    // Has to come last: it switches the report entries off again when there is no viewer, after
    // the lines above have enabled them.
    markReportEntries();
}

void UsersListDialog::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos);
    // No rebuild while the menu is open.
    const bool wasPaused = m_paused;
    // The hold is timed from now, so that the button counts the seconds since the menu opened; a
    // pause already running keeps its own start.
    if (!wasPaused)
        m_pausedSinceMs = nowMs();
    // The menu runs its own event loop in which the refresh timer still fires. The flag keeps
    // those ticks from rebuilding the rows under the open menu.
    m_paused = true;
    // Without a selected row there is no client to act on, so a short general menu is shown.
    if (m_table->rowCount() > 0 && !m_table->selectedItems().isEmpty()) {
        prepareContextMenu();
        m_menu->exec(QCursor::pos());
    } else {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Edit Users..."), this, &UsersListDialog::onEditUsersButtonClicked);
        menu.addAction(QStringLiteral("Show me on the VESK support pages"), this,
                       &UsersListDialog::onHelpPageActionTriggered);
        menu.exec(QCursor::pos());
    }
    // Puts back the state from before the menu, so a pause made by the operator goes on.
    m_paused = wasPaused;
    if (!wasPaused)
        m_pausedSinceMs = nowMs();
}

void UsersListDialog::onDisconnectActionTriggered()
{
    // An offline row leaves both empty, and there is nothing to disconnect or report.
    if (m_selectedText.isEmpty() && !m_selected)
        return;
    aClient *c = selectedClient();
    // The client may have left while the menu was open. Its text was saved then, so the message
    // below can still name it.
    if (isClientListed(c)) {
        log(QStringLiteral("The client <b>[%1]</b> has been manually disconnected.").arg(m_selectedText.toHtmlEscaped()),
            2);
        // The client must not be used after this, so the remembered pointer is cleared right away.
        m_server->clients().RemoveClient(c, true);
        m_selected = nullptr;
        return;
    }
    log(QStringLiteral("Err?; The client <b>[%1]</b> was not found to disconnect it.").arg(m_selectedText.toHtmlEscaped()),
        2);
}

void UsersListDialog::onEditThisUserActionTriggered()
{
    // The hook takes no account: the accounts window opens as a whole, not on the chosen user.
    if (!m_openAccounts)
        return;
    log(QStringLiteral("Edit User Accounts..."), 6);
    m_openAccounts();
}

void UsersListDialog::onEditUsersButtonClicked()
{
    if (m_openAccounts)
        m_openAccounts();
}

void UsersListDialog::onBanUserActionTriggered()
{
    if (!m_ipList || !m_openBanSettings)
        return;
    log(QStringLiteral("Edit Banned User List and thresholds..."), 6);
    m_openBanSettings();
}

void UsersListDialog::copyToClipboard(const QString &text)
{
    log(QStringLiteral("Placed on clipboard: [%1]").arg(text.toHtmlEscaped()), 6);
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void UsersListDialog::onCopyUser2ClipBdTriggered()
{
    // Asks the registry again, since the connection may have ended while the menu was open;
    // nothing is copied then. The other copy actions work the same way.
    if (aClient *c = selectedClient(); isClientListed(c))
        copyToClipboard(c->mountPt().userOrLabel());
}

void UsersListDialog::onCopyIP2ClipBdTriggered()
{
    if (aClient *c = selectedClient(); isClientListed(c))
        copyToClipboard(c->mountPt().ipPortText(false));
}

void UsersListDialog::onCopyMpt2ClipBdTriggered()
{
    if (aClient *c = selectedClient(); isClientListed(c))
        copyToClipboard(c->mountPt().displayName());
}

void UsersListDialog::onCopyNMEA2ClipBdTriggered()
{
    if (aClient *c = selectedClient(); isClientListed(c))
        copyToClipboard(c->tracking().getLastGGA());
}

// ---- maps and help ----------------------------------------------------------------------------------

QUrl UsersListDialog::mapUrl(int listener, const QString &command, const QList<QPair<QString, QString>> &query) const
{
    auto *sessions = m_server ? dynamic_cast<WebSessionTable *>(m_server->webSessions()) : nullptr;
    QString token;
    if (!sessions || !sessions->getAdminNonce(listener, &token, true, false))
        return QUrl();
    // This machine's own address of the listener: never a public one.
    const int l = qBound(0, listener, TheServer::kListenerCount - 1);
    const CasterListenEntry &entry = m_server->listeners().listenerEntry(l);
    QString host = entry.localIP.trimmed();
    // An empty or wildcard address means listening on all interfaces and cannot be opened in a
    // browser; the loopback address reaches the same listener.
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("*"))
        host = QStringLiteral("127.0.0.1");
    QUrl url;
    url.setScheme(entry.secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    // The port is the one the listener reports, matched with the scheme of the same entry.
    url.setPort(m_server->listeners().listeningPort(l));
    url.setPath(QStringLiteral("/VESK::") + command);
    QUrlQuery q;
    for (const auto &kv : query)
        q.addQueryItem(kv.first, kv.second);
    // Added after the caller's own items, so the callers need not know about the token.
    q.addQueryItem(QStringLiteral("tk"), token);
    url.setQuery(q);
    return url;
}

// Serves both map buttons, which differ only in whether the bases are drawn. A valid URL implies a
// server, so m_server needs no test of its own here.
void UsersListDialog::openMap(bool bases)
{
    const QUrl url = mapUrl(-1, QStringLiteral("BASEandUSERMAP"),
                            {{QStringLiteral("baseName"), QStringLiteral("ShOwAlL")},
                             {QStringLiteral("showUsers"), QStringLiteral("Yes")},
                             {QStringLiteral("showWorldBases"), bases ? QStringLiteral("Yes") : QStringLiteral("No")}});
    if (url.isValid())
        PostedPageFile::open(m_server->desktopActions(), url);
}

void UsersListDialog::onMapButtonClickedA()
{
    openMap(false);
}

void UsersListDialog::onMapButtonClickedB()
{
    openMap(true);
}

void UsersListDialog::onShowNMEAtriggered()
{
    aClient *c = selectedClient();
    if (!isClientListed(c))
        return;
    const MountPt &mp = c->mountPt();
    log(QStringLiteral("A Google Map with <b>%L1</b> past points for user <b>%2</b> is openingin your browser.")
            .arg(c->tracking().ggaHistory().size())
            .arg(mp.userOrLabel().toHtmlEscaped()),
        6);
    // The token and the link both go to the connection's own listener.
    const int listener = qMax(0, mp.instance());
    const QUrl url = mapUrl(listener, QStringLiteral("USERMAP"),
                            {{QStringLiteral("userName"), mp.userOrLabel()},
                             {QStringLiteral("baseName"), mp.displayName()},
                             {QStringLiteral("ip"), mp.ipAddress()},
                             {QStringLiteral("port"), QString::number(mp.port())},
                             {QStringLiteral("showGeo"), QStringLiteral("Yes")}});
    if (url.isValid())
        PostedPageFile::open(m_server->desktopActions(), url);
}

void UsersListDialog::onShowBaseTriggered()
{
    aClient *c = selectedClient();
    if (!isClientListed(c) || !m_reports.openReport)
        return;
    const MountPt &mp = c->mountPt();
    log(QStringLiteral("A report for the Base <b>[%1]</b>, used by client <b>[%2]</b> was generated.")
            .arg(mp.displayName().toHtmlEscaped(), mp.userOrLabel().toHtmlEscaped()),
        6);
    m_reports.openReport(QLatin1String(ReportName::BaseEntry), mp.displayName());
}

void UsersListDialog::onShowIPtriggered()
{
    aClient *c = selectedClient();
    if (!isClientListed(c) || !m_reports.openReport)
        return;
    const MountPt &mp = c->mountPt();
    // Changed once and used for both the log and the report, so that they name the same address.
    const QString address = unpadIpText(mp.ipAddress());
    log(QStringLiteral("A report for the IP <b>[%1]</b>, used by client <b>[%2]</b> was generated.")
            .arg(address.toHtmlEscaped(), mp.userOrLabel().toHtmlEscaped()),
        6);
    m_reports.openReport(QLatin1String(ReportName::IpEntry), address);
}

void UsersListDialog::onIPreportButtonClicked()
{
    if (m_reports.openReport)
        m_reports.openReport(QLatin1String(ReportName::IpList), QString());
}

// The account's own report, for a connection of an account or an account
// row that is not connected.
void UsersListDialog::onShowUserTriggered()
{
    // The viewer must be able to show a file, whichever of the two ways below makes it.
    if (!m_reports.showFile || !m_server)
        return;
    aClient *c = selectedClient();
    if (isClientListed(c)) {
        const MountPt &mp = c->mountPt();
        log(QStringLiteral("A report for the User Account <b>[%1]</b>, (connected to Base <b>[%2]</b>) was generated.")
                .arg(mp.userOrLabel().toHtmlEscaped(), mp.displayName().toHtmlEscaped()),
            6);
        // The connection's own user report, as the web shows it to the
        // operator; a page that could not be saved was already reported.
        const QString path = m_reports.saveUserReport ? m_reports.saveUserReport(c) : QString();
        if (!path.isEmpty())
            m_reports.showFile(mp.userOrLabel(), path);
        return;
    }
    // Past this point there is no live client, so the row can only be an account's. Without the
    // offline rows switched on there is none to report on.
    if (!m_showNonActive || m_table->currentRow() < 0)
        return;
    QTableWidgetItem *name = m_table->item(m_table->currentRow(), ColUser);
    if (!name)
        return;
    UserAccountStore *store = m_server->accountStore();
    // The row may be that of a connection that has just ended, whose name need not belong to an
    // account.
    if (!store || store->findUserIndexByLabel(name->text()) < 0)
        return;
    log(QStringLiteral("A report for the User Account <b>[%1]</b>, (currently offline) was generated.")
            .arg(name->text().toHtmlEscaped()),
        6);
    writeAccountReport(name->text());
}

// Writes an account's summary as a page and opens it; true when the page was written. An unknown
// name or a missing page wrapper gives false without a message, a failed write is logged. The
// showFile hook must be set before the call, as onShowUserTriggered makes sure.
bool UsersListDialog::writeAccountReport(const QString &userName)
{
    UserAccountStore *store = m_server ? m_server->accountStore() : nullptr;
    if (!store || !m_reports.wrapPage)
        return false;
    // The text shown in the table is tried first, then the name by the store's other look-up, so
    // either form is accepted.
    int index = store->findUserIndexByLabel(userName);
    if (index < 0)
        index = store->findUserIndex(userName);
    if (index < 0)
        return false;
    const QString body = store->getUserSummaryHtml(index, nullptr, false, true, true, true, false, nullptr);
    // An account name may hold characters that a file name cannot, so it is converted before it
    // goes into the path.
    const QString fileName = QStringLiteral("User_%1_Report.html").arg(DocViewer::safeFileNamePart(userName));
    const QString path = DocViewer::pathInFolder(m_server->accountsHost().reportPagesPath(), fileName);
    QString error;
    // An empty path stops the test before anything is written; the message then has no further
    // error text.
    if (path.isEmpty() || !DocViewer::writeReportFile(path, m_reports.wrapPage(userName, body), &error)) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The report for the User Account <b>[%1]</b> could not "
                           "be written: %2")
                .arg(userName.toHtmlEscaped(), error.toHtmlEscaped()),
            2);
        return false;
    }
    m_reports.showFile(userName, path);
    return true;
}

void UsersListDialog::onWebHelpClicked()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("/kb/knowledge-base/viewing-current-users/"));
}

void UsersListDialog::onHelpPageActionTriggered()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("/kb/knowledge-base/"));
}
