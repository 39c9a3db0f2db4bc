/*
 * Carries each decoded message from Rtcm3Viewer::addMessage through the tab widget to the one tab
 * whose object name is the stream name, and that tab feeds both its text list and its tables. The
 * window decides whether a stream gets a tab or waits for one, while the tab widget decides which
 * tabs are live. Two pauses meet here: the window-wide one, held in the button text and copied to
 * m_viewerPaused, and retirement, held per tab. Messages that meet either are dropped, not queued.
 * Until init() supplies a server, showStream(), the web page and the tooltips do nothing.
 */
#include "ui/rtcmviewer.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "ui/rtcmstringlistview.h"
#include "ui/rtcmtableview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QRadioButton>
#include <QTabBar>
#include <QToolBox>
#include <QVBoxLayout>

namespace {

// Only decorates the tab text. Tabs are looked up by object name, so the prefix never disturbs a
// search.
const QString kPausedPrefix = QStringLiteral("Paused:");
const QString kStaleKey = QStringLiteral("rtcm3ViewerStaleMessage");

} // namespace

// ---- one tab ------------------------------------------------------------------

Rtcm3ToolboxView::Rtcm3ToolboxView(QWidget *parent, const QString &source, const QString &name)
    : QWidget(parent), m_source(source), m_name(name)
{
    auto *options = new QGroupBox(QStringLiteral("Options"), this);
    auto *style = new QGroupBox(QStringLiteral("Stream Display Style"), options);
    m_tableOption = new QRadioButton(QStringLiteral("Expanding Table View"), style);
    // Checked before the connects below, because the slot uses m_toolBox, which does not exist yet
    // at this point.
    m_tableOption->setChecked(true);
    m_tableOption->setToolTip(QStringLiteral("Display the message contents in a set of collapsible/expandable tables"));
    m_listOption = new QRadioButton(QStringLiteral("String list View"), style);
    m_listOption->setToolTip(QStringLiteral("Display the message contents as textual string summary"));
    auto *styleRow = new QHBoxLayout(style);
    styleRow->addWidget(m_tableOption);
    styleRow->addWidget(m_listOption);
    connect(m_tableOption, &QRadioButton::toggled, this, &Rtcm3ToolboxView::onViewOptionChanged);
    connect(m_listOption, &QRadioButton::toggled, this, &Rtcm3ToolboxView::onViewOptionChanged);

    const bool stale = AppSettings::instance()->getSwitch(QStringLiteral("Misc"), kStaleKey, true);
    m_staleBox = new QCheckBox(QStringLiteral("Remove\nStale Messages"), options);
    m_staleBox->setToolTip(QStringLiteral("Older messages that no longer arrive are purged after one minute"));
    // Set before connecting, so that restoring the stored value neither writes the setting again
    // nor reaches m_tableView before it is created.
    m_staleBox->setChecked(stale);
    connect(m_staleBox, &QCheckBox::toggled, this, &Rtcm3ToolboxView::onStaleMessageChecked);
    m_filterBox = new QCheckBox(QStringLiteral("Remove\nFiltered Messages"), options);
    m_filterBox->setToolTip(QStringLiteral("Messages filtered by ZIDE operations are not shown"));
    // This tick and the tight layout one are not pushed to the table view, so their start values
    // must match its defaults: m_hideFiltered false and m_tightLayout true.
    m_filterBox->setChecked(false);
    connect(m_filterBox, &QCheckBox::toggled, this, &Rtcm3ToolboxView::onFilterMessageChecked);
    m_tightBox = new QCheckBox(QStringLiteral("Use Tight\nLayout Style"), options);
    m_tightBox->setToolTip(QStringLiteral("When checked, layout spacing is much denser"));
    m_tightBox->setChecked(true);
    connect(m_tightBox, &QCheckBox::toggled, this, &Rtcm3ToolboxView::onTightLayoutChecked);

    auto *optionRow = new QHBoxLayout(options);
    optionRow->addWidget(style);
    optionRow->addStretch();
    optionRow->addWidget(m_staleBox);
    optionRow->addWidget(m_filterBox);
    optionRow->addWidget(m_tightBox);
    optionRow->addStretch();

    // Header labels are plain text, so a source text from a sourcetable
    // shows as it is.
    const QString header = QStringLiteral("Messages from %1").arg(source);
    m_listView = new Rtcm3StringListView(this);
    m_listView->setColumnCount(1);
    m_listView->setHeaderLabels({header});
    m_tableView = new Rtcm3TableView(this);
    m_tableView->setColumnCount(1);
    m_tableView->setHeaderLabels({header});
    // The restored tick did not run the slot, so the value is handed over here.
    m_tableView->setStaleRemoval(stale);
    m_tableView->setPaused(m_paused);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setDragDropMode(QAbstractItemView::NoDragDrop);

    m_toolBox = new QToolBox(this);
    m_toolBox->addItem(m_tableView, QIcon(), QStringLiteral("View Message Tables"));
    m_toolBox->addItem(m_listView, QIcon(), QStringLiteral("View Message Lists"));
    m_toolBox->setCurrentIndex(0);
    connect(m_toolBox, &QToolBox::currentChanged, this, &Rtcm3ToolboxView::onCurrentViewChanged);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(options);
    layout->addWidget(m_toolBox);
}

// Only the tables need the flag. The list gets no messages during a pause, since
// Rtcm3Viewer::addMessage and dispatchMessage stop them earlier.
void Rtcm3ToolboxView::setPaused(bool on)
{
    m_paused = on;
    m_tableView->setPaused(on);
}

void Rtcm3ToolboxView::addMessage(int type, bool filtered, bool translated, const QString &text,
                                  const QByteArray &frame, const RtcmState *state, RtcmEphRef eph)
{
    // Both views are fed whichever one is open, so switching between them shows current content.
    m_listView->addMessage(type, filtered, translated, text, frame, state, eph);
    bool newRow = false;
    m_tableView->addMessage(type, filtered, translated, frame, state, eph, &newRow);
    if (newRow) {
        // A one-pixel change back and forth makes the toolbox lay out the new row.
        setUpdatesEnabled(true);
        resize(width(), height() + m_resizeStep);
        // The sign flips each time, so a height of 600 goes to 601 for one new type and back to
        // 600 for the next, and the tab does not creep larger.
        m_resizeStep = -m_resizeStep;
    }
}

// One click toggles both radio buttons and so runs this twice, with the same index each time. The
// argument is ignored because it belongs to whichever button sent it.
void Rtcm3ToolboxView::onViewOptionChanged(bool)
{
    m_toolBox->setCurrentIndex(m_tableOption->isChecked() ? 0 : 1);
}

// Keeps the radio buttons in step when a page is opened from the toolbox itself. The mutual calls
// end by themselves, since setting an unchanged index or check state emits nothing.
void Rtcm3ToolboxView::onCurrentViewChanged(int index)
{
    if (index == 0)
        m_tableOption->setChecked(true);
    else
        m_listOption->setChecked(true);
}

void Rtcm3ToolboxView::onStaleMessageChecked(bool on)
{
    // The setting is shared, but only this tab's table changes now. Other open tabs keep their own
    // state, and tabs opened later start with the new value.
    AppSettings::instance()->setMisc(kStaleKey, on);
    m_tableView->setStaleRemoval(on);
}

void Rtcm3ToolboxView::onFilterMessageChecked(bool on)
{
    m_tableView->setHideFiltered(on);
}

void Rtcm3ToolboxView::onTightLayoutChecked(bool on)
{
    m_tableView->setTightLayout(on);
}

// ---- the tabs ---------------------------------------------------------------------

Rtcm3TabWidget::Rtcm3TabWidget(QWidget *parent) : QTabWidget(parent) {}

// Gives null for an index out of range or a page of another type, so callers test the result.
Rtcm3ToolboxView *Rtcm3TabWidget::pageAt(int index) const
{
    return qobject_cast<Rtcm3ToolboxView *>(widget(index));
}

Rtcm3ToolboxView *Rtcm3TabWidget::page(const QString &name) const
{
    for (int i = 0; i < count(); ++i) {
        Rtcm3ToolboxView *p = pageAt(i);
        if (p && p->objectName() == name)
            return p;
    }
    return nullptr;
}

void Rtcm3TabWidget::findOrAddTab(const QString &source, const QString &name)
{
    if (Rtcm3ToolboxView *p = page(name)) {
        // A tab that is already live is just selected. Its sequence number stays, so its age
        // counts from when it went live, not from when it was last looked at.
        if (p->isRetired()) {
            p->setRetired(false);
            p->setPaused(m_viewerPaused);
            // The new number must be set before retireOldTabs() runs. With its old number this tab
            // could be the oldest live one and be retired again at once.
            p->setLiveSince(++m_sequence);
            // Writing the bare name takes the pause prefix off again.
            setTabText(indexOf(p), name);
            retireOldTabs();
        }
        setCurrentWidget(p);
        return;
    }
    auto *p = new Rtcm3ToolboxView(this, source, name);
    p->setObjectName(name);
    p->setPaused(m_viewerPaused);
    p->setLiveSince(++m_sequence);
    addTab(p, name);
    retireOldTabs();
}

// Beyond four live tabs the one live longest is paused.
void Rtcm3TabWidget::retireOldTabs()
{
    // Each pass retires one tab and counts again, until no more than kLiveTabs are left. With live
    // numbers 1, 2, 3, 4 and a new 5, number 1 is retired and the second pass returns.
    for (;;) {
        QList<Rtcm3ToolboxView *> live;
        for (int i = 0; i < count(); ++i) {
            Rtcm3ToolboxView *p = pageAt(i);
            if (p && !p->isRetired())
                live << p;
        }
        if (live.size() <= kLiveTabs)
            return;
        Rtcm3ToolboxView *oldest = live.first();
        for (Rtcm3ToolboxView *p : qAsConst(live)) {
            if (p->liveSince() < oldest->liveSince())
                oldest = p;
        }
        oldest->setRetired(true);
        oldest->setPaused(true);
        const int index = indexOf(oldest);
        if (!tabText(index).startsWith(kPausedPrefix))
            setTabText(index, kPausedPrefix + tabText(index));
        // Sent once the tab is already marked retired, so a receiver that looks it up sees its
        // final state.
        emit tabPaused(oldest->objectName());
    }
}

void Rtcm3TabWidget::setAllPaused(bool on)
{
    // Remembered for tabs added or resumed during the pause, which then start paused too. Retired
    // tabs are skipped below, so Continue does not wake them.
    m_viewerPaused = on;
    for (int i = 0; i < count(); ++i) {
        Rtcm3ToolboxView *p = pageAt(i);
        if (p && !p->isRetired())
            p->setPaused(on);
    }
}

void Rtcm3TabWidget::dispatchMessage(const QString &name, int type, bool filtered, bool translated,
                                     const QString &text, const QByteArray &frame, const RtcmState *state,
                                     RtcmEphRef eph)
{
    Rtcm3ToolboxView *p = page(name);
    if (p && !p->isRetired())
        p->addMessage(type, filtered, translated, text, frame, state, eph);
}

// ---- the window ----------------------------------------------------------------------

Rtcm3Viewer::Rtcm3Viewer(QWidget *parent) : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    m_tabs = new Rtcm3TabWidget(this);
    m_tabs->setTabsClosable(true);
    // QTabWidget only reports the click on a close box; closeTab() has to remove the page.
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &Rtcm3Viewer::closeTab);
    connect(m_tabs, &Rtcm3TabWidget::tabPaused, this, &Rtcm3Viewer::tabPaused);

    m_pauseButton = new QPushButton(QStringLiteral("Pause"), this);
    m_pauseButton->setFixedWidth(100);
    m_pauseButton->setToolTip(QStringLiteral("Press to pause display updating"));
    connect(m_pauseButton, &QPushButton::clicked, this, &Rtcm3Viewer::pause);

    m_pausedNote = new QLabel(QStringLiteral("<b>NOTE</b>: DISPLAY IS CURRENTLY PAUSED"), this);
    m_pausedNote->setFrameShape(QFrame::Box);
    m_pausedNote->setBackgroundRole(QPalette::BrightText);
    m_pausedNote->hide();

    m_hintsButton = new QPushButton(QStringLiteral("Message Hints"), this);
    m_hintsButton->setFixedWidth(100);
    m_hintsButton->setToolTip(QStringLiteral("Display a Web Page with RTCM message descriptions"));
    connect(m_hintsButton, &QPushButton::clicked, this, &Rtcm3Viewer::showWebPage);

    m_staleTimer.setInterval(90000);
    connect(&m_staleTimer, &QTimer::timeout, this, &Rtcm3Viewer::checkForStaleMntPnts);
    m_staleTimer.start();
    m_tipTimer.setInterval(30000);
    connect(&m_tipTimer, &QTimer::timeout, this, &Rtcm3Viewer::updateToolTips);
    m_tipTimer.start();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pauseButton);
    buttons->addWidget(m_hintsButton);
    buttons->addStretch();
    buttons->addWidget(m_pausedNote);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    setWindowTitle(QStringLiteral("RTCM 3 Message Content Viewer"));
    // 800 high where the screen has room: on a 1280x800 screen the window
    // with its frame stays on the screen, Pause and Message Hints with it.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A free height of 800 leaves 740, which becomes the window height; 1080 leaves 1020 and is
    // capped at 800. Below 460 the floor of 400 applies.
    const int room = screen ? screen->availableGeometry().height() - 60 : 800;
    resize(800, qBound(400, room, 800));
}

void Rtcm3Viewer::init(TheServer *server, Console *console, bool verbose)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_tabLimit = kTabLimit;
}

bool Rtcm3Viewer::isPaused() const
{
    // The button text is the pause state itself, so this word must stay the same as the one
    // pause() writes.
    return m_pauseButton->text() == QLatin1String("Continue");
}

void Rtcm3Viewer::showViewer()
{
    if (isHidden())
        show();
}

void Rtcm3Viewer::addMessage(const QString &source, const QString &mountPtName, int type, bool filtered,
                             bool translated, const QString &text, const QByteArray &frame, const RtcmState *state,
                             RtcmEphRef eph)
{
    if (isPaused() || mountPtName.isEmpty())
        return;
    if (!m_tabbed.contains(mountPtName)) {
        // The limit counts open tabs, so a closed tab frees its place.
        if (m_tabs->count() >= m_tabLimit) {
            // Each further message renews the time. The name is not put in m_tabbed, so the first
            // message after a place comes free opens the tab.
            m_waiting.insert(mountPtName, Clock::instance()->monotonicMs());
            return;
        }
        m_waiting.remove(mountPtName);
        m_tabbed.append(mountPtName);
        m_tabs->findOrAddTab(source, mountPtName);
        updateToolTips();
    }
    // A name stays in m_tabbed after its tab is closed. Its messages then find no page and are
    // dropped, so the tab stays shut until showStream() opens it.
    m_tabs->dispatchMessage(mountPtName, type, filtered, translated, text, frame, state, eph);
}

void Rtcm3Viewer::showStream(const QString &name)
{
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    if (!table)
        return;
    // Streams are keyed by their display name, as everywhere in the viewer.
    const int index = table->indexOfMountPt(name, false, false);
    // A name not in the table gives a negative index and ends here, before any tab is made.
    const MountPt *mp = index >= 0 ? table->mountPtAt(index) : nullptr;
    if (!mp)
        return;
    if (!m_tabbed.contains(name))
        m_tabbed.append(name);
    m_waiting.remove(name);
    m_tabs->findOrAddTab(mp->hostPortNameText(), name);
    updateToolTips();
}

void Rtcm3Viewer::pause()
{
    // Read before the text changes, because isPaused() looks at that text.
    const bool pausing = !isPaused();
    m_pauseButton->setText(pausing ? QStringLiteral("Continue") : QStringLiteral("Pause"));
    m_pausedNote->setVisible(pausing);
    m_tabs->setAllPaused(pausing);
}

void Rtcm3Viewer::showWebPage()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("rtcm3-message-list"));
}

void Rtcm3Viewer::checkForStaleMntPnts()
{
    // Nothing renews the waiting times during a pause, so purging now would drop streams that are
    // still sending.
    if (isPaused())
        return;
    const qint64 now = Clock::instance()->monotonicMs();
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // The timer ticks every 90 s, so an entry can outlive the 180 s limit. One last renewed 1
        // s after a tick is 89, 179 and then 269 s old at the next ticks, and goes at the third.
        if (now - it.value() > kWaitingPurgeMs)
            it = m_waiting.erase(it);
        else
            ++it;
    }
}

void Rtcm3Viewer::updateToolTips()
{
    if (!m_server)
        return;
    for (int i = 0; i < m_tabs->count(); ++i) {
        Rtcm3ToolboxView *p = m_tabs->pageAt(i);
        // Retired tabs keep the last tooltip they were given, as do tabs whose stream is not
        // found.
        if (!p || p->isRetired())
            continue;
        if (ProcessStream *stream = m_server->findProcessStreamByName(p->objectName()))
            m_tabs->setTabToolTip(i, stream->report().getStationReport(nullptr, false, false, false));
    }
}

void Rtcm3Viewer::closeTab(int index)
{
    Rtcm3ToolboxView *p = m_tabs->pageAt(index);
    if (!p)
        return;
    const QString name = p->objectName();
    // Sent while the page is still in place; the name was copied beforehand.
    emit tabClosed(name);
    m_tabs->removeTab(index);
    // removeTab() takes the page out without deleting it. Deletion waits for the event loop, so
    // code still running on the page can finish.
    p->deleteLater();
    if (m_tabs->count() == 0)
        close();
}

void Rtcm3Viewer::closeEvent(QCloseEvent *event)
{
    emit viewerClosed(1);
    event->accept();
}
