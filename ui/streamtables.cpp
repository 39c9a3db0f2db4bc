/*
 * Drives a table in which a column stands for one stream slot of the kind given by registryKind(),
 * and runs the context menu that acts on the selected stream. A timer set up in init() calls
 * updateTable(), which matches the column count to the slot registry and hands named slots to
 * fillColumn(). The text in row keyRow() ties a column to its slot: lookups go from that text to
 * the registry, so work that finishes later, such as a dialog, keeps the key and looks the slot up
 * again. init() has to come first, with the row labels filled in, because it builds the headers
 * and menu and stores the server and console. Parsing, logging and ZIDE changes go on to
 * saveSettings().
 */
#include "ui/streamtables.h"

#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/desktopactions.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/slots/slotkeeper.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "protection/ipreports.h"
#include "streams/processstream.h"
#include "ui/consoleview.h"
#include "ui/rtcmviewer.h"
#include "ui/postedpagefile.h"
#include "ui/zideactions.h"
#include "web/reportnames.h"
#include "web/websessiontable.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Shared by the three input hatches; the pattern, not the colour, tells them apart.
const QColor kHatch(255, 160, 122);
const QColor kZide(21, 125, 21);
// Used by markHiddenCell(): this colour for a hidden mount point, the white for a visible one.
const QColor kTableHidden(255, 205, 0);
const QColor kTableWhite(255, 255, 255);

// Header tips by keyword; the first keyword the label contains wins.
struct HeaderTip
{
    // Matched as a case-sensitive substring of the row label, so "COM" does not match "Connected".
    const char *keyword;
    const char *tip;
};
// Order matters for labels with two keywords: one containing both "Source" and "Port" gets the
// "Source" tip.
const HeaderTip kHeaderTips[] = {
    {"MountPt", "<nobr>The MountPt of the stream.</nobr><br><b>Hint:</b> Hover over this for each stream for further "
                "<i>station details</i>."},
    {"Source", "<nobr>The MountPt of the stream.</nobr><br><b>Hint:</b> Hover over this for each stream for further "
               "<i>station details</i>."},
    {"Port", "<nobr>The Port where VESK is listening for this stream.</nobr>"},
    {"Connected", "The status, and percent of time active, for the stream."},
    {"Status", "The status, and percent of time active, for the stream."},
    {"UpTime", "The length of time the current connection has been active."},
    {"Input", "The running count of message bytes received."},
    {"Output", "The running count of message bytes served to clients."},
    {"Logged", "The count of message bytes save to log files."},
    {"Target", "The name for this data stream to be used by the REMOTE Caster.<br>Often the local <i>Source</i> is "
               "renamed for the next Caster."},
    {"Clients", "The number of both <i>current</i> and <i>total</i> clients connected to this stream."},
    {"Connections", "The number of times this stream has connected to the remote Caster."},
    {"COM", "The Serial/UART Com port used by this stream."},
    {"Pool", "The summary of the member streams that make up each NEAR pool."},
};

const char kMapInViewer[] = "View on Map in Viewer";
// The hint lines are indented with non-breaking spaces because plain leading spaces would collapse
// in rich text.
const char kHintHead[] = "&nbsp;&nbsp;&nbsp;&nbsp;<font color=green><b>Hint: </b></font>";
const char kHintUse[] =
    "&nbsp;&nbsp;&nbsp;&nbsp;This tool is used to confirm that the stream has the contents which you expected.";
const char kHintExample[] =
    "&nbsp;&nbsp;&nbsp;&nbsp;For example; 1004 for a GPS Observables msg, or 1019 for a GPS Ephemeris msg.";

} // namespace

// The default asker is installed here, so confirmRemoveStream() has one to call even before
// init().
StreamTable::StreamTable(QWidget *parent) : QTableWidget(parent), m_asker(defaultAsker())
{
    // With this policy Qt emits customContextMenuRequested for a right click, which is what
    // reaches showContextMenu().
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &StreamTable::showContextMenu);
}

// The timer is also a child of the table. Deleting it here stops its ticks before the base class
// is torn down, and takes it off the parent's child list, so it is not deleted twice. If init()
// never ran the pointer is null and the delete does nothing.
StreamTable::~StreamTable()
{
    delete m_refreshTimer;
    m_refreshTimer = nullptr;
}

// The returned asker does not block: the caller carries on and the answer arrives later through
// the callback. Only the Yes button gives true; No, Escape or closing the box gives false.
StreamTable::Asker StreamTable::defaultAsker()
{
    return [](QWidget *parent, const QString &title, const QString &text, const Answer &answer) {
        auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box->setDefaultButton(QMessageBox::NoButton);
        // The box must outlive this function, so it is on the heap and frees itself. That deletion
        // is deferred, so box is still valid when the finished handler reads the clicked button.
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [box, answer]() {
            answer(box->clickedButton() == box->button(QMessageBox::Yes));
        });
        box->open();
    };
}

// May be called again: the timer is created and connected once, setViewer() ignores an unchanged
// viewer, and the menu is cleared and refilled rather than added to.
void StreamTable::init(TheServer *server, Console *console, bool verbose, Rtcm3Viewer *viewer)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    // Both tags start out as SVR; log() puts them on the entries it writes.
    m_ownerTag = m_mountTag = QStringLiteral("SVR");
    // These brushes cover the two-by-two choice in markInputCell(). The backward diagonal means
    // not parsed, the forward diagonal means logged, and the crossed pattern is the two together.
    m_notParsedBrush = QBrush(kHatch, Qt::BDiagPattern);
    m_notParsedLoggedBrush = QBrush(kHatch, Qt::DiagCrossPattern);
    m_plainBrush = QBrush(Qt::NoBrush);
    m_loggedBrush = QBrush(kHatch, Qt::FDiagPattern);
    m_zideBrush = QBrush(kZide, Qt::FDiagPattern);
    horizontalHeader()->hide();
    setUpRowHeaders();
    setViewer(viewer);
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        connect(m_refreshTimer, &QTimer::timeout, this, &StreamTable::updateTable);
    }
    // The registry may not exist yet, in which case zero slots are reported when the timer is
    // started.
    if (server) {
        StreamSlotRegistry *reg = server->slotKeeper().existingSlotRegistry();
        server->restartRefreshTimer(m_refreshTimer, reg ? reg->slotsInUse() : 0);
    }
}

// Null detaches the table from the viewer. The old viewer is disconnected first, so a tab closed
// there later can no longer clear a stream's viewer flag here.
void StreamTable::setViewer(Rtcm3Viewer *viewer)
{
    if (m_viewer == viewer)
        return;
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = viewer;
    if (viewer) {
        connect(viewer, &Rtcm3Viewer::tabClosed, this, &StreamTable::onRtcmViewerTabClosed);
        // Pausing a tab counts as closing it: both signals clear the stream's show-in-viewer flag.
        connect(viewer, &Rtcm3Viewer::tabPaused, this, &StreamTable::onRtcmViewerTabClosed);
    }
}

// Reads m_rowLabels, so that list must be complete before the call. It ends by rebuilding the
// context menu.
void StreamTable::setUpRowHeaders()
{
    setRowCount(m_rowLabels.size());
    setVerticalHeaderLabels(m_rowLabels);
    for (int r = 0; r < m_rowLabels.size(); ++r) {
        QTableWidgetItem *head = verticalHeaderItem(r);
        if (!head)
            continue;
        const QString &label = m_rowLabels.at(r);
        // Such a row is hidden, not left out: its cells still exist and can be read by row number.
        if (label.contains(QLatin1String("BaseNum"))) {
            setRowHidden(r, true);
            continue;
        }
        for (const HeaderTip &t : kHeaderTips) {
            if (label.contains(QLatin1String(t.keyword))) {
                head->setToolTip(QLatin1String(t.tip));
                break;
            }
        }
    }
    // Stretch shares the table's height among the visible rows. Whole columns are selected because
    // a column is one stream.
    verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setSelectionBehavior(QAbstractItemView::SelectColumns);
    // Keeps users from editing cells, including the key row, whose text slotInColumn() relies on
    // to find the slot.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    constructContextMenu();
}

// Creates the item on first use and afterwards changes only its text, so the background and
// tooltip set by the mark methods survive a refresh.
void StreamTable::setCellText(int row, int column, const QString &text)
{
    if (QTableWidgetItem *cell = item(row, column)) {
        if (cell->text() != text)
            cell->setText(text);
        return;
    }
    // A new column takes the selection if nothing is current or if it directly follows the current
    // one: with column 2 current, a new cell in column 3 qualifies and one in column 5 does not.
    // Only row 0 acts on this.
    const bool select = currentColumn() < 0 || currentColumn() + 1 == column;
    auto *cell = new QTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    setItem(row, column, cell);
    if (row == 0) {
        QFont f = cell->font();
        f.setWeight(QFont::Bold);
        cell->setFont(f);
        if (select) {
            selectColumn(column);
            // Tells updateTable() to leave the selection here instead of moving it back to the
            // stream selected before the refresh.
            m_newColumnSelected = true;
        }
    }
}

// Adds deselection to left clicks. Other buttons go straight to the base class, so a right click
// on a selected column does not count as the second click that deselects it.
void StreamTable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    const QModelIndex at = indexAt(event->pos());
    // Has to be read before the base class handles the press, because that selects the clicked
    // column and would make even a first click look like a second one.
    const bool wasSelected = at.isValid() && selectionModel() && selectionModel()->isSelected(at);
    QTableWidget::mousePressEvent(event);
    // A second click on a selected column, or a click on empty space, deselects.
    if (!at.isValid() || wasSelected) {
        clearSelection();
        // Clearing the selection alone is not enough: showContextMenu() and updateTable() also
        // look at currentColumn(), and a negative value lets setCellText() select the next new
        // column.
        setCurrentCell(-1, -1);
    }
}

// Does nothing without a console. The text is shown as rich text, so stream names have to be
// escaped before they are put into it.
void StreamTable::log(const QString &text, int level, int type) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, type);
}

// ---- finding slots -----------------------------------------------------------

QString StreamTable::slotKey(StreamSlot *slot) const
{
    // An empty key means there is no slot or it has no mount point. slotIndexByKey() refuses empty
    // keys, so two such slots are never taken for each other.
    MountPt *mp = slot ? slot->slotMountPt() : nullptr;
    return mp ? mp->baseNumberText() : QString();
}

// Searches the registry list of this table's kind and gives -1 without a registry, for an empty
// key or when nothing matches. The index holds only until the list changes, so use it at once and
// store the key instead.
int StreamTable::slotIndexByKey(const QString &key) const
{
    StreamSlotRegistry *reg = m_server ? m_server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!reg || key.isEmpty())
        return -1;
    const QVector<StreamSlot *> &list = reg->list(StreamSlotRegistry::Kind(registryKind()));
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i) && slotKey(list.at(i)) == key)
            return i;
    return -1;
}

// Goes by the key text rather than the column number, because the registry can change between
// refreshes and the slot at index 2 need not be the one drawn in column 2. A column whose key cell
// has not been created gives null.
StreamSlot *StreamTable::slotInColumn(int column) const
{
    QTableWidgetItem *key = column >= 0 ? item(keyRow(), column) : nullptr;
    StreamSlotRegistry *reg = m_server ? m_server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!key || !reg)
        return nullptr;
    return reg->at(StreamSlotRegistry::Kind(registryKind()), slotIndexByKey(key->text()));
}

// Null when there is no slot, when the slot has no stream, or when its stream object is of another
// type, so one test at the caller covers all three.
ProcessStream *StreamTable::streamOf(StreamSlot *slot)
{
    return slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
}

ProcessStream *StreamTable::getPFATfromCol(int column) const
{
    return streamOf(slotInColumn(column));
}

// For callbacks that run after a dialog, when the stream may have been removed in the meantime. A
// null result has already been logged, with what naming the dialog in the message, so the caller
// just has to stop.
StreamSlot *StreamTable::slotAgain(const QString &key, const QString &what) const
{
    StreamSlotRegistry *reg = m_server ? m_server->slotKeeper().existingSlotRegistry() : nullptr;
    StreamSlot *slot = reg ? reg->at(StreamSlotRegistry::Kind(registryKind()), slotIndexByKey(key)) : nullptr;
    if (!slot)
        log(QStringLiteral("The stream of %1 is gone; nothing was changed.").arg(what.toHtmlEscaped()), 4);
    return slot;
}

// Changes only the table, not the registry. It returns right after the removal, since the columns
// to the right have then moved one place left.
void StreamTable::removeColumnOfKey(const QString &key)
{
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem *k = item(keyRow(), c);
        if (k && k->text() == key) {
            removeColumn(c);
            return;
        }
    }
}

// Created on first use and kept. It stays null while there is no server, which is why callers test
// the result.
ZideActions *StreamTable::zide()
{
    if (!m_zide && m_server)
        m_zide = new ZideActions(m_server, this);
    return m_zide;
}

// ---- refresh -------------------------------------------------------------------

void StreamTable::updateTable()
{
    if (!m_console || !m_server || !m_server->console())
        return;
    StreamSlotRegistry *reg = m_server->slotKeeper().existingSlotRegistry();
    // Columns and slots share their index. setColumnCount() adds or cuts at the right end, and the
    // loop below refills the rest: if A, B, C are shown and the list is now A, C, column 2 is cut
    // and column 1 is rewritten with C.
    const int n = reg ? reg->count(StreamSlotRegistry::Kind(registryKind())) : 0;
    if (columnCount() != n)
        setColumnCount(n);
    // Also covers a missing registry, for which n is 0, so reg can be used without a test from
    // here on.
    if (n == 0)
        return;
    horizontalHeader()->resizeSections(QHeaderView::Interactive);
    // Read once per refresh, so markHiddenCell() works with the same value for all columns.
    m_skipToolTips = m_server->settings().skipTableToolTips();

    m_newColumnSelected = false;
    // The selected stream's key is noted before fillColumn() rewrites the key row; afterwards the
    // same column may belong to another stream.
    QString keptKey;
    if (currentColumn() >= 0 && item(keyRow(), currentColumn()))
        keptKey = item(keyRow(), currentColumn())->text();

    for (int i = 0; i < n; ++i) {
        StreamSlot *slot = reg->at(StreamSlotRegistry::Kind(registryKind()), i);
        // A missing or unnamed slot is skipped; the others are still shown.
        if (!slot || !slot->slotMountPt() || slot->slotMountPt()->displayName().isEmpty())
            continue;
        fillColumn(i, slot);
    }
    m_server->restartRefreshTimer(m_refreshTimer, reg->slotsInUse());
    // A new stream right after the selected one takes the selection;
    // otherwise the selection stays with its stream.
    if (!keptKey.isEmpty() && !m_newColumnSelected) {
        // Follows the stream to its new place. With A and B shown, A current and X now in front of
        // them, column 0 becomes X, so the search finds A in column 1 and moves the current cell
        // there.
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem *k = item(keyRow(), c);
            if (k && k->text() == keptKey) {
                if (c != currentColumn())
                    setCurrentCell(0, c);
                break;
            }
        }
    }
}

// Compares the colour only, not the brush pattern, so it suits cells that are filled solid. A cell
// without a background reports black, so its first white is still written.
void StreamTable::setBackgroundIfDiffers(int row, int column, const QColor &colour)
{
    QTableWidgetItem *cell = item(row, column);
    if (cell && cell->background().color() != colour)
        cell->setBackground(colour);
}

// Shows by hatch and tooltip whether the stream is parsed and whether its raw data is logged.
// Unlike the tip in markHiddenCell(), these tips are set even when table tooltips are skipped.
void StreamTable::markInputCell(int row, int column, ProcessStream *stream)
{
    QTableWidgetItem *cell = item(row, column);
    if (!cell || !stream)
        return;
    const bool parsing = stream->isParsing();
    const bool logging = stream->dataLog().isLogging();
    // The brush here and the tip below make the same four-way choice and must stay in step: logged
    // but not parsed gives the crossed brush and a tip with both statements.
    const QBrush &brush = parsing ? (logging ? m_loggedBrush : m_plainBrush)
                                  : (logging ? m_notParsedLoggedBrush : m_notParsedBrush);
    const QString tip = parsing ? (logging ? QStringLiteral("Raw data is being logged") : QString())
                                : (logging ? QStringLiteral("Not Parsed<br>Raw data is being logged")
                                           : QStringLiteral("Not Parsed"));
    if (cell->background() != brush)
        cell->setBackground(brush);
    if (cell->toolTip() != tip)
        cell->setToolTip(tip);
}

// The hatch follows ZIDE being active and nothing else, while the tip also looks at parsing: with
// ZIDE active on an unparsed stream the hatch stays and the tip says that parsing is needed.
void StreamTable::markOutputCell(int row, int column, ProcessStream *stream)
{
    QTableWidgetItem *cell = item(row, column);
    if (!cell || !stream)
        return;
    const bool active = stream->zide().isZideActive();
    // The default brush takes the hatch away again once ZIDE is no longer active.
    const QBrush brush = active ? m_zideBrush : QBrush();
    const QString tip = !active ? QString()
        : stream->isParsing()   ? QStringLiteral("ZIDE Changes are Active")
                                : QStringLiteral("<b>NOTE</b>: ZIDE Disabled, needs parsing");
    if (cell->background() != brush)
        cell->setBackground(brush);
    if (cell->toolTip() != tip)
        cell->setToolTip(tip);
}

// The colour is kept current in any case, the tip only when tooltips are not skipped. The empty
// tip removes the earlier one when a stream becomes visible again.
void StreamTable::markHiddenCell(int row, int column, const MountPt *mp)
{
    QTableWidgetItem *cell = item(row, column);
    if (!cell || !mp)
        return;
    const bool hidden = mp->isHidden();
    setBackgroundIfDiffers(row, column, hidden ? kTableHidden : kTableWhite);
    if (!m_skipToolTips) {
        const QString tip = hidden ? QStringLiteral("Hidden Data Stream") : QString();
        if (cell->toolTip() != tip)
            cell->setToolTip(tip);
    }
}

// ---- the stock menu ---------------------------------------------------------------

void StreamTable::constructContextMenu()
{
    // The menu object is kept and only its contents are replaced, so a rebuild does not leave a
    // second menu behind.
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(this);
        m_contextMenu->setObjectName(QStringLiteral("streamMenu"));
        m_contextMenu->setToolTipsVisible(true);
    } else {
        m_contextMenu->clear();
    }
    // The list can still point at actions that clear() has just deleted, so it is emptied before
    // new ones are added.
    m_stock.clear();
    addOwnEntries();
    appendStockContextMenu();
    addTrailingEntries();
}

// Every stock entry is also put into m_stock, where it is later found by its text. The texts here
// and in updateStockMenuState() must therefore match exactly, dots included; an entry whose text
// differs is passed over there without a message.
void StreamTable::appendStockContextMenu()
{
    QMenu *m = m_contextMenu;
    auto add = [this](QMenu *into, const QString &text, bool checkable) {
        QAction *a = into->addAction(text);
        a->setCheckable(checkable);
        m_stock << a;
        return a;
    };
    m->addSeparator();
    m_pfatMenu = m->addMenu(QStringLiteral("P. F. A. T."));
    m_pfatMenu->setToolTipsVisible(true);
    // toggled fires whenever the check mark changes, even from code, whereas triggered needs the
    // action to be activated. Parse and "Log raw data" use toggled, so code that sets their marks
    // has to block signals.
    connect(add(m_pfatMenu, QStringLiteral("Parse"), true), &QAction::toggled, this,
            &StreamTable::onParseActionTriggered);
    // Checkable so that the mark can show whether the stage is in use, although a click opens a
    // dialog. The click flips the mark too, and the next updateStockMenuState() sets it from the
    // stream.
    connect(add(m_pfatMenu, QStringLiteral("Filter..."), true), &QAction::triggered, this,
            &StreamTable::onFilterActionTriggered);
    connect(add(m_pfatMenu, QStringLiteral("Add..."), true), &QAction::triggered, this,
            &StreamTable::onAddActionTriggered);
    connect(add(m_pfatMenu, QStringLiteral("Translate..."), true), &QAction::triggered, this,
            &StreamTable::onTranslateActionTriggered);
    m_pfatMenu->addSeparator();
    connect(add(m_pfatMenu, QStringLiteral("View Settings"), false), &QAction::triggered, this,
            &StreamTable::onPFATviewActionTriggered);
    m->addSeparator();
    connect(add(m, QStringLiteral("Log raw data"), true), &QAction::toggled, this,
            &StreamTable::onLoggingActionTriggered);
    connect(add(m, QStringLiteral("Display Caster Entry"), false), &QAction::triggered, this,
            &StreamTable::onShowCasterEntryActionTriggered);
    m->addSeparator();
    connect(add(m, QStringLiteral("Show Message Types"), true), &QAction::triggered, this,
            &StreamTable::onShowMsgTypeTriggered);
    QMenu *raw = m->addMenu(QStringLiteral("Show Raw Data"));
    connect(add(raw, QStringLiteral("in HEX"), true), &QAction::triggered, this,
            &StreamTable::onShowRawHEXdataActionTriggered);
    connect(add(raw, QStringLiteral("in ASCII"), true), &QAction::triggered, this,
            &StreamTable::onShowRawASCIIdataActionTriggered);
    connect(add(m, QStringLiteral("Show in RTCM3 viewer"), false), &QAction::triggered, this,
            &StreamTable::onShowRtcmViewerActionTriggered);
    m->addSeparator();
    connect(add(m, QStringLiteral("View on Map"), false), &QAction::triggered, this,
            &StreamTable::onMapActionTriggered2);
    QAction *mapInViewer = add(m, QString::fromLatin1(kMapInViewer), false);
    // markReportEntry() searches for this object name, so the two strings must be changed
    // together.
    mapInViewer->setObjectName(QStringLiteral("mapInViewerAction"));
    connect(mapInViewer, &QAction::triggered, this, &StreamTable::onMapActionTriggered);
    connect(add(m, QStringLiteral("View Stream Users"), false), &QAction::triggered, this,
            &StreamTable::onUsersActionTriggered);
    connect(add(m, QStringLiteral("Graphical Views..."), true), &QAction::triggered, this,
            &StreamTable::onMonitorActionTriggered);
    connect(add(m, QStringLiteral("Station Report..."), false), &QAction::triggered, this,
            &StreamTable::onShowReportActionTriggered);
    // The handler takes a column and a row, which triggered does not supply; the lambda lets their
    // default values apply.
    connect(add(m, QStringLiteral("Update Tooltip"), false), &QAction::triggered, this,
            [this]() { onUpdateToolTipTriggered(); });
    // The result is used without a null test because the entry was added just above under the same
    // text.
    stockAction(QStringLiteral("Update Tooltip"))->setEnabled(m_server && m_server->settings().skipTableToolTips());
    markReportEntry();
}

// Searches m_stock instead of the menu itself, so entries inside the submenus are found as well.
QAction *StreamTable::stockAction(const QString &text) const
{
    for (QAction *a : m_stock)
        if (a->text() == text)
            return a;
    return nullptr;
}

// Brings the marks and enabled states in line with the stream, before the menu opens and after
// parsing is switched. Entries that the chosen branch does not name keep the state of the previous
// call.
void StreamTable::updateStockMenuState(ProcessStream *stream)
{
    auto a = [this](const char *text) { return stockAction(QLatin1String(text)); };
    // For checked, -1 leaves the mark alone, 0 clears it and a positive value sets it.
    auto set = [](QAction *act, bool enabled, int checked = -1) {
        if (!act)
            return;
        act->setEnabled(enabled);
        if (checked >= 0) {
            // Without the blocker, opening the menu on a parsed stream could emit toggled and run
            // onParseActionTriggered(), which would save the stream's settings as if the user had
            // clicked.
            const QSignalBlocker quiet(act);
            act->setChecked(checked != 0);
        }
    };
    auto check = [](QAction *act, bool on) {
        if (act) {
            const QSignalBlocker quiet(act);
            act->setChecked(on);
        }
    };
    if (!stream) {
        check(a("Parse"), false);
        set(a("Filter..."), false, 0);
        set(a("Add..."), false, 0);
        set(a("Translate..."), false, 0);
        set(a("View Settings"), false);
        check(a("Log raw data"), false);
        set(a("Graphical Views..."), false);
        return;
    }
    check(a("Parse"), stream->isParsing());
    // During analysis the ZIDE entries and the graphs are disabled whether or not the stream is
    // parsed; their marks are left as they are.
    if (stream->isInAnalysis()) {
        for (const char *t : {"Filter...", "Add...", "Translate...", "View Settings", "Graphical Views..."})
            set(a(t), false);
    } else {
        check(a("Log raw data"), stream->dataLog().isLogging());
        check(a("Show Message Types"), stream->dataLog().isShowingMsgTypes());
        check(a("in HEX"), stream->dataLog().isShowingHex());
        check(a("in ASCII"), stream->dataLog().isShowingAscii());
        check(a("Graphical Views..."), stream->navFilter().isNavFilterOn());
        const StreamZide &z = stream->zide();
        if (stream->isParsing()) {
            // A parsed stream that is not RTCM 3 has no ZIDE stages to set.
            const bool rtcm3 = stream->isRtcm3();
            set(a("Show in RTCM3 viewer"), rtcm3);
            set(a("Graphical Views..."), rtcm3);
            set(a("Filter..."), rtcm3, rtcm3 && z.isZideFilterActive() && z.getZideFilterCount() > 0);
            set(a("Add..."), rtcm3, rtcm3 && z.isZideAddActive() && z.getZideAddCount() > 0);
            set(a("Translate..."), rtcm3, rtcm3 && z.isZideTransActive() && z.getZideTransCount() > 0);
            set(a("View Settings"), true);
        } else {
            // Without parsing these entries are only disabled; the marks set above are not cleared
            // here.
            for (const char *t : {"Graphical Views...", "Show in RTCM3 viewer", "Filter...", "Add...", "Translate...",
                                  "View Settings"})
                set(a(t), false);
        }
        set(a("View Stream Users"), true);
    }
    // Updating a tooltip by hand is offered only while the table tooltips are skipped.
    const bool skip = m_server && m_server->settings().skipTableToolTips();
    set(a("Update Tooltip"), skip, skip ? -1 : 0);
    markReportEntry();
}

// The report and the station map show in the document viewer; without one
// (no display) their entries stay off and say why.
void StreamTable::markReportEntry()
{
    // Runs when the menu is built and again on state updates, so a report opener that is present
    // by then turns the entry on and clears the explaining tip.
    if (QAction *report = stockAction(QStringLiteral("Station Report..."))) {
        report->setEnabled(bool(m_reportOpener));
        report->setToolTip(m_reportOpener ? QString()
                                          : QStringLiteral("Station reports show in the document viewer, which this "
                                                           "run does not have."));
    }
    // Found by name: the NEAR table places the entry in a menu of its own.
    markMapInViewerEntry(m_contextMenu ? m_contextMenu->findChild<QAction *>(QStringLiteral("mapInViewerAction")) : nullptr);
}

// Null is accepted because findChild() gives null when the menu has no such action.
void StreamTable::markMapInViewerEntry(QAction *entry) const
{
    if (!entry)
        return;
    entry->setEnabled(bool(m_stationMapShower));
    entry->setToolTip(m_stationMapShower
                          ? QStringLiteral("<nobr>Show the caster map in the document viewer,</nobr> <nobr>centred on "
                                           "this station</nobr>")
                          : QStringLiteral("The caster map shows in the document viewer, which this run does not "
                                           "have."));
}

// The clicked point plays no part: the menu depends on the current column and the selection. With
// no columns, no current column or an empty selection, showEmptyMenu() takes over.
void StreamTable::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos);
    if (columnCount() == 0 || currentColumn() < 0 || selectedItems().isEmpty()) {
        showEmptyMenu();
        return;
    }
    ProcessStream *stream = getZIDE();
    // A column can stay selected after its slot has left the registry, until the next refresh. No
    // menu opens when there is no current slot.
    if (!currentSlot())
        return;
    updateStockMenuState(stream);
    // popup() returns at once and the table goes on refreshing behind the open menu, so the
    // handlers fetch the stream again instead of relying on the one found here.
    m_contextMenu->popup(QCursor::pos());
}

// Only asks the question; any removal is up to answer. With the default asker it runs after this
// method has returned, so it must not refer to the caller's local variables.
void StreamTable::confirmRemoveStream(const QString &name, const Answer &answer)
{
    m_asker(this, QStringLiteral("Remove the Data Stream?"),
            QStringLiteral("Are you sure you wish to delete <br>the stream: <b>%1</b> ?").arg(name.toHtmlEscaped()),
            answer);
}

// A null stream or one without a mount point is ignored silently. A type outside the list below is
// logged as an error and not saved.
void StreamTable::saveSettings(ProcessStream *stream)
{
    if (!stream || !stream->getMountPt())
        return;
    const int type = stream->getMountPt()->type();
    if (type != MountPtType::Relay && type != MountPtType::PushIn && type != MountPtType::PushOut
        && type != MountPtType::RawTcp && type != MountPtType::Serial) {
        log(QStringLiteral("ERR: Unsupported type in StreamTable::saveSettings()"), 2);
        return;
    }
    if (ZideActions *z = zide())
        z->saveStreamSettings(stream->getMountPt(), stream);
}

// ---- stock actions ------------------------------------------------------------------

void StreamTable::onParseActionTriggered(bool on)
{
    ProcessStream *s = getZIDE();
    if (!s)
        return;
    s->setParsing(on, true, false, true);
    saveSettings(s);
    // Parsing decides which other entries can be used, so their states are worked out again.
    // Signals are blocked there, so this handler is not entered a second time.
    updateStockMenuState(s);
}

void StreamTable::onLoggingActionTriggered(bool on)
{
    ProcessStream *s = getZIDE();
    if (!s)
        return;
    s->dataLog().setLogging(on);
    saveSettings(s);
}

// Serves both as the start of the log line and as the text that loggedRecently() is asked about,
// so the line has to contain it unchanged.
QString StreamTable::msgTypePhrase() const
{
    return QStringLiteral("A summary of the RTCM message types seen in PUSHED-In stream");
}

// Turns the message type summaries on or off and, when turning on, makes sure the log view lets
// them through. Turning off does not undo the threshold or filter changes made for the view.
void StreamTable::onShowMsgTypeTriggered(bool on)
{
    StreamSlot *slot = currentSlot();
    ProcessStream *s = streamOf(slot);
    if (!s)
        return;
    s->dataLog().setShowMsgTypes(on);
    const QString name = s->getMountPtName().toHtmlEscaped();
    const QString phrase = msgTypePhrase();
    const QString kind = msgTypeStreamWord();
    const int list = registryKind();
    if (!on) {
        log(QStringLiteral("%1 <b>%2</b>%3 will <b>no longer</b> be displayed.").arg(phrase, name, kind), 4);
        // The configured kinds close with what the stream carried.
        if (!kind.isEmpty()) {
            const QString summary = s->content().getMsgTypesAndRatesText();
            if (!summary.isEmpty())
                log(summary, 4);
        }
    } else {
        // The summaries are level-4 entries of the stream's kind: the log
        // view is opened up far enough to show them.
        auto *view = m_console ? dynamic_cast<ConsoleView *>(m_console->display()) : nullptr;
        // Remembered so that the serial case can put it back at the end.
        const int threshold = view ? view->logThreshold() : 0;
        if (view) {
            // Thresholds below 4 are raised to 4, and higher ones stay, except for raw TCP, which
            // is set to 4 either way: 6 remains 6 for a relay stream but becomes 4 for a raw TCP
            // one.
            if (list == StreamSlotRegistry::RawTcp || threshold < 4)
                view->setLogThreshold(4);
            // These calls flip a filter rather than set it, so each is made only while its kind is
            // hidden; otherwise it would hide the very entries wanted. Relay and raw TCP streams
            // share one filter.
            if (list == StreamSlotRegistry::PushIn && !view->showsPushedIn())
                view->togglePushedInFilter();
            else if (list == StreamSlotRegistry::PushOut && !view->showsPushedOut())
                view->togglePushedOutFilter();
            else if (list == StreamSlotRegistry::Serial && !view->showsSerial())
                view->toggleSerialFilter();
            else if ((list == StreamSlotRegistry::Relay || list == StreamSlotRegistry::RawTcp) && !view->showsRelay())
                view->toggleRelayFilter();
        }
        log(QStringLiteral("%1 <b>%2</b>%3 will <b>now</b> be displayed.").arg(phrase, name, kind), 4);
        // The hint once while its first showing is still among the recent
        // entries (the note just written does not count).
        if (!m_console || !m_console->loggedRecently(m_ownerTag, m_mountTag, phrase, 30)) {
            if (list == StreamSlotRegistry::PushIn) {
                log(QStringLiteral("%1<br>%2<br>%3")
                        .arg(QLatin1String(kHintHead), QLatin1String(kHintUse), QLatin1String(kHintExample)),
                    4);
            } else {
                // Push-out hints use the same level as the summaries; the kinds that remain here
                // write theirs at level 6.
                const int level = list == StreamSlotRegistry::PushOut ? 4 : 6;
                log(QLatin1String(kHintHead), level);
                log(QLatin1String(kHintUse), level);
                log(QLatin1String(kHintExample), level);
            }
        }
        // The serial table leaves the display threshold as it found it.
        if (view && list == StreamSlotRegistry::Serial)
            view->setLogThreshold(threshold);
    }
    // A push-out sending DSRC shows how its datagrams are made; one such
    // display at a time.
    auto *out = list == StreamSlotRegistry::PushOut && slot ? dynamic_cast<PushedOutBoundData *>(slot->slotObject())
                                                             : nullptr;
    // Applies when turning off as well, so the flag is cleared with the summaries. For kinds other
    // than push-out, out is null.
    if (out && out->isUdpActive()) {
        if (on) {
            // Clears the flag on all push-out slots, this one included, before it is set below.
            // That order leaves exactly this one on.
            if (StreamSlotRegistry *reg = m_server ? m_server->slotKeeper().existingSlotRegistry() : nullptr)
                for (StreamSlot *other : reg->list(StreamSlotRegistry::PushOut))
                    if (auto *o = other ? dynamic_cast<PushedOutBoundData *>(other->slotObject()) : nullptr)
                        o->setShowMsgTypes(false);
        }
        out->setShowMsgTypes(on);
        log(QStringLiteral("DSRC message creation flow will %1 be displayed for <b>%2</b>.")
                .arg(on ? QStringLiteral("now") : QStringLiteral("<b>NOT</b>"), name),
            4);
    }
}

void StreamTable::onShowRtcmViewerActionTriggered()
{
    ProcessStream *s = getZIDE();
    if (!s || !m_viewer)
        return;
    // The flag stays set until onRtcmViewerTabClosed() clears it, when the tab is closed or
    // paused.
    s->dataLog().setShowInRtcmViewer(true);
    m_viewer->showStream(s->getMountPtName());
    m_viewer->show();
    // show() alone does not bring an already visible window to the front.
    m_viewer->raise();
}

// The signal carries only a name, so the streams of this table's kind are searched for it. The
// loop does not stop at the first match: all streams of that name have their flag cleared.
void StreamTable::onRtcmViewerTabClosed(const QString &name)
{
    StreamSlotRegistry *reg = m_server ? m_server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!reg)
        return;
    for (StreamSlot *slot : reg->list(StreamSlotRegistry::Kind(registryKind()))) {
        ProcessStream *s = streamOf(slot);
        if (s && s->getMountPtName() == name)
            s->dataLog().setShowInRtcmViewer(false);
    }
}

// Unlike parsing and logging, this switch is not followed by saveSettings().
void StreamTable::onShowRawHEXdataActionTriggered(bool on)
{
    if (ProcessStream *s = getZIDE())
        s->dataLog().setShowHex(on);
}

void StreamTable::onShowRawASCIIdataActionTriggered(bool on)
{
    if (ProcessStream *s = getZIDE())
        s->dataLog().setShowAscii(on);
}

// Finds the column by key because columns may have moved while the dialog was open. The tooltip on
// row 0 is rebuilt to reflect the change, and the settings are saved even if no column carries the
// key any more.
void StreamTable::afterZideChange(ProcessStream *stream, const QString &key)
{
    if (!stream)
        return;
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem *k = item(keyRow(), c);
        if (k && k->text() == key && item(0, c))
            item(0, c)->setToolTip(stream->report().getStationReport(nullptr, true, false, false));
    }
    saveSettings(stream);
}

void StreamTable::onFilterActionTriggered()
{
    ProcessStream *s = getZIDE();
    if (!s || !zide())
        return;
    // Taken before the dialog opens, since by the time it reports back the user may have selected
    // another column.
    const QString key = slotKey(currentSlot());
    // The stream can be deleted while the dialog is open; a QPointer then becomes null, where a
    // raw pointer would dangle.
    QPointer<ProcessStream> guard(s);
    zide()->handleFilterDialog(s, [this, guard, key](bool applied) {
        // The order of the tests matters: slotAgain() logs a missing stream, so it is reached only
        // when the user applied a change and the stream object still exists.
        if (applied && guard && slotAgain(key, QStringLiteral("the Filter dialog")))
            afterZideChange(guard, key);
    });
}

void StreamTable::onAddActionTriggered()
{
    ProcessStream *s = getZIDE();
    if (!s || !zide())
        return;
    const QString key = slotKey(currentSlot());
    QPointer<ProcessStream> guard(s);
    zide()->handleAddDialog(s, [this, guard, key](bool applied) {
        // A live stream object is not enough: its slot must also still be registered, or the
        // change is not saved.
        if (applied && guard && slotAgain(key, QStringLiteral("the Add dialog")))
            afterZideChange(guard, key);
    });
}

void StreamTable::onTranslateActionTriggered()
{
    ProcessStream *s = getZIDE();
    if (!s || !zide())
        return;
    const QString key = slotKey(currentSlot());
    QPointer<ProcessStream> guard(s);
    zide()->handleTranslateDialog(s, [this, guard, key](bool applied) {
        if (applied && guard && slotAgain(key, QStringLiteral("the Translate dialog")))
            afterZideChange(guard, key);
    });
}

void StreamTable::onPFATviewActionTriggered()
{
    StreamSlot *slot = currentSlot();
    ProcessStream *s = streamOf(slot);
    // slot needs no test of its own, as streamOf() gives null for a null slot.
    if (s && zide())
        zide()->handleZideMainDialog(s, false, slot->targetMountPt());
}

// Prefers the mount point of the running stream and falls back to the slot's own when there is no
// stream or it has none. A null slot gives null.
MountPt *StreamTable::casterEntryMountPt(StreamSlot *slot) const
{
    ProcessStream *s = streamOf(slot);
    return s && s->getMountPt() ? s->getMountPt() : (slot ? slot->slotMountPt() : nullptr);
}

void StreamTable::onShowCasterEntryActionTriggered()
{
    MountPt *mp = casterEntryMountPt(currentSlot());
    if (!mp || !m_console)
        return;
    // Line ends are removed so that the two entries can be compared character by character and
    // each shown on one line.
    const auto clean = [](QString s) { return s.remove(QStringLiteral("\r\n")); };
    const QString working = clean(mp->strLine(false, false));
    QString published = clean(mp->strLine(true, false));
    // The placeholder differs from a real working entry, so for kinds other than push-out the
    // longer form below is used and shows it beneath the working one.
    if (published.isEmpty())
        published = QStringLiteral("No Entry in the Caster tables yet,");
    const QString hidden = mp->isHidden()
        ? QStringLiteral("[this entry is <font color=red><b>HIDDEN</b></font> from end users]")
        : QString();
    const QString label = mp->slotLabel().toHtmlEscaped();
    const QString name = mp->displayName().toHtmlEscaped();
    QString text;
    if (mp->type() == MountPtType::PushOut) {
        text = QStringLiteral("The Caster Entry sent to the <i>Remote</i> machine for [%1] <b>%2</b> is or was: "
                              "%3<pre>&nbsp;&nbsp;%4</pre>")
                   .arg(label, name, hidden, published.toHtmlEscaped());
    } else if (working == published) {
        text = QStringLiteral("The current Caster Entry for [%1] %2 is: %3<pre>&nbsp;&nbsp;%4</pre>")
                   .arg(label, name, hidden, working.toHtmlEscaped());
    } else {
        QString marks;
        // Builds the marks line: a blank where the characters agree, an X where they differ or one
        // line has ended. "STR;AB" against "STR;ACD" gives five blanks and two Xs. The raw texts
        // are compared, as an escaped character still displays as one and the marks stay aligned.
        for (int i = 0; i < qMax(working.size(), published.size()); ++i)
            marks += i < working.size() && i < published.size() && working.at(i) == published.at(i)
                ? QStringLiteral(" ")
                : QStringLiteral("<b>X</b>");
        text = QStringLiteral("The current Caster Entry for [%1] %2 is: %3 <br>The <i>Modified</i> public entry with "
                              "various changes (due to current settings and analysis) is also shown below"
                              "<pre>&nbsp;&nbsp;%4\r\n&nbsp;&nbsp;%5\r\n&nbsp;&nbsp;%6</pre>")
                   .arg(label, name, hidden, working.toHtmlEscaped(), published.toHtmlEscaped(), marks);
    }
    // Bypasses log() so that the entry carries the mount point's own label and name instead of the
    // table's tags.
    m_console->addEntry(mp->slotLabel(), mp->displayName(), text, false, 2, 0);
}

void StreamTable::onMapActionTriggered2()
{
    ProcessStream *s = getZIDE();
    if (!s || !s->getMountPt() || !m_server)
        return;
    auto *sessions = dynamic_cast<WebSessionTable *>(m_server->webSessions());
    CasterTableManagement *t = m_server->casterTable();
    DesktopActions *desktop = m_server->desktopActions();
    QString token;
    // getAdminNonce() is the last test, so no token is requested unless everything else the map
    // page needs is present.
    if (!sessions || !t || !t->host() || !desktop || !sessions->getAdminNonce(0, &token, true, false))
        return;
    // A read-only session on this machine's own listener address.
    const CasterListenEntry &l0 = m_server->listeners().listenerEntry(0);
    QString host = l0.localIP.trimmed();
    // An empty entry, the all-zero address and the star mean listening on all interfaces and are
    // no destination to connect to, so the loopback address takes their place.
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("*"))
        host = QStringLiteral("127.0.0.1");
    QUrl url;
    url.setScheme(l0.secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(m_server->listeners().listeningPort(0));
    url.setPath(QStringLiteral("/VESK::BASEandUSERMAP"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("baseName"), s->getMountPt()->displayName());
    query.addQueryItem(QStringLiteral("showUsers"), QStringLiteral("Yes"));
    query.addQueryItem(QStringLiteral("showWorldBases"), QStringLiteral("No"));
    query.addQueryItem(QStringLiteral("tk"), token);
    url.setQuery(query);
    PostedPageFile::open(desktop, url);
}

void StreamTable::onMapActionTriggered()
{
    showStationMap(getZIDE());
}

void StreamTable::showStationMap(ProcessStream *stream)
{
    MountPt *mp = stream ? stream->getMountPt() : nullptr;
    if (!mp || !m_stationMapShower)
        return;
    // Zeros stand for no known position: if the report supplies nothing, they lead to the fallback
    // further down.
    double latitude = 0, longitude = 0, height = 0;
    stream->report().getStationLLH(&latitude, &longitude, &height);
    // The log text says so when the position is affected by an active ECEF translation.
    const QString prefix = stream->zide().isTransActive(QStringLiteral("ECEF"))
        ? QStringLiteral("<b>[Translated]</b> ")
        : QString();
    LLH station;
    station.latitude = latitude;
    station.longitude = longitude;
    station.height = height;
    const QString name = mp->displayName();
    if (m_console)
        m_console->addEntry(mp->slotLabel(), name,
                            QStringLiteral("Showing Caster map centered at the %1Base Station <b>%2</b> in the document "
                                           "viewer (%3)")
                                .arg(prefix, name.toHtmlEscaped(), MountPt::llhHtml(station, false)),
                            false, 6, 0);
    // A station that has not reported its position yet is placed where
    // its caster entry says.
    if (latitude == 0 && longitude == 0) {
        // Used only when both values are 0, so a station at latitude 0 and longitude 30 keeps its
        // own position. This affects the map centre alone; the log entry above has already been
        // written with the reported position.
        const LLH published = mp->strPosition(true);
        latitude = published.latitude;
        longitude = published.longitude;
    }
    m_stationMapShower(name, latitude, longitude, 13);
}

void StreamTable::onUsersActionTriggered()
{
    ProcessStream *s = getZIDE();
    if (!s || !zide())
        return;
    // Who used the stream and is gone, from the IP records, in the same entry.
    const QString past = m_ipReports && s->getMountPt()
        ? m_ipReports->mountPointUsersText(s->getMountPt()->displayName(), QStringLiteral("<br>&nbsp;&nbsp; "))
        : QString();
    // past is empty when there are no IP records to ask or the stream has no mount point.
    zide()->handleOnShowUsersActionTriggered(s, past);
}

void StreamTable::onShowReportActionTriggered()
{
    ProcessStream *s = getZIDE();
    // The opener is tested before anything is logged, so no entry claims a report that could not
    // be shown.
    if (!s || !s->getMountPt() || !m_reportOpener)
        return;
    const QString name = s->getMountPt()->displayName();
    if (m_console)
        m_console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                            QStringLiteral("A report for the Base <b>[%1]</b>, was generated.").arg(name.toHtmlEscaped()),
                            false, 6, 0);
    m_reportOpener(QLatin1String(ReportName::BaseEntry), name);
}

void StreamTable::onMonitorActionTriggered(bool on)
{
    ProcessStream *s = getZIDE();
    if (!s)
        return;
    const QString name = s->getMountPtName();
    // Ephemeris streams are recognised by name alone and turned away before the filter is touched.
    // The click has already flipped the check mark; a later updateStockMenuState() sets it from
    // the filter's real state.
    if (name.contains(QLatin1String("RTCM3EPH"))) {
        log(QStringLiteral("<font color=blue><b>NOTE: </b></font>An Ephemeris stream [<b>%1</b>] cannot be used to "
                           "run a navigation filter (%2).")
                .arg(name.toHtmlEscaped(), kindWord()),
            4);
        return;
    }
    s->navFilter().setNavFilterOn(on);
    log(QStringLiteral("<font color=blue><b>NOTE: </b></font>Starting a navigation filter on stream [<b>%1</b>] "
                       "(%2)... awaiting observation data.")
            .arg(name.toHtmlEscaped(), kindWord()),
        6);
}

// The report goes on the row 0 cell whichever row is passed in. A column of -1 means the current
// one; if none is current the value stays -1 and nothing is changed.
void StreamTable::onUpdateToolTipTriggered(int column, int row)
{
    Q_UNUSED(row);
    if (column == -1)
        column = currentColumn();
    ProcessStream *s = column >= 0 ? getPFATfromCol(column) : nullptr;
    QTableWidgetItem *cell = s ? item(0, column) : nullptr;
    if (!cell)
        return;
    cell->setToolTip(QString());
    cell->setToolTip(s->report().getStationReport(nullptr, true, false, false));
}
