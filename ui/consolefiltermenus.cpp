/*
 * Fills the level, type and stream menus and turns their clicks into filter calls. The type
 * filters and the level live in the log view, the stream filters in the caster table; the check
 * marks are only a copy, set again from there by the update methods. Control comes from two sides:
 * a click changes a filter, and tick() runs the refreshes when the table's changed flag is set or
 * the stream menu is due. The view, the server and the menus may be absent, so the methods test
 * for them before use.
 */
#include "ui/consolefiltermenus.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "streams/processstream.h"
#include "ui/consolelines.h"
#include "ui/consoleview.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>

#include <limits>

namespace {
// The stream table's display names: NEAR streams by their own name.
constexpr int kDisplayNameMode = 2;
// "Show All", "Show None" and the "Current Streams" section.
constexpr int kFixedStreamEntries = 3;

// The position in this list is the type index used by toggleTypeFilter(), isTypeShown() and
// m_typeActions. A new order here needs the same order in both switches: entry 3, for example,
// must stay the pushed-in one.
const char *const kTypeEntries[] = {"Client Details",          "Relayed Caster Details", "Serial Caster Details",
                                    "Pushed-In Caster Details", "Pushed-Out Caster Details", "NEAR Stream Details",
                                    "Web API Cmd Details",     "App/Sys Details"};
} // namespace

ConsoleFilterMenus::ConsoleFilterMenus(QCheckBox *filterBox, QCheckBox *freezeBox, Clock *clock, QObject *parent)
    : QObject(parent), m_filterBox(filterBox), m_freezeBox(freezeBox), m_clock(clock ? clock : Clock::instance())
{
}

CasterTableManagement *ConsoleFilterMenus::table() const
{
    // Asked for anew on each call and not kept; null until a server is set.
    return m_server ? m_server->casterTable() : nullptr;
}

void ConsoleFilterMenus::setFilterBox(bool on)
{
    if (m_filterBox)
        m_filterBox->setChecked(on);
}

bool ConsoleFilterMenus::streamMenuFrozen() const
{
    return m_freezeBox && m_freezeBox->isChecked();
}

// ---- level ----------------------------------------------------------------

void ConsoleFilterMenus::buildLogLevelMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    menu->setToolTipsVisible(true);
    // Clearing the menu deletes its actions, so the pointers kept to them must go too.
    m_levelActions.clear();
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    const struct {
        const char *text;
        int level;
    } entries[] = {{"Major (Terse)", 2}, {"Moderate", 4}, {"Minor (Show All)", 6}};
    for (const auto &e : entries) {
        const int level = e.level;
        // addAction() connects triggered(), which a click emits and setChecked() does not.
        // updateThresholdMenu() can therefore move the check mark without setting the level in the
        // view.
        QAction *a = menu->addAction(QLatin1String(e.text), this, [this, level]() { setLogLevel(level); });
        a->setCheckable(true);
        group->addAction(a);
        m_levelActions << a;
    }
    updateThresholdMenu();
}

void ConsoleFilterMenus::setLogLevel(int level)
{
    if (m_view)
        m_view->setDisplayLevel(level);
}

void ConsoleFilterMenus::updateThresholdMenu()
{
    // Fewer than three actions means that the level menu has not been built yet.
    if (m_levelActions.size() != 3 || !m_view)
        return;
    const int threshold = m_view->logThreshold();
    // Thresholds other than 2 and 4 check the last entry. At 8 that is "Minor (Show All)", whose
    // own level is 6, and the view keeps its 8.
    m_levelActions.at(threshold == 2 ? 0 : threshold == 4 ? 1 : 2)->setChecked(true);
}

// ---- types ----------------------------------------------------------------

void ConsoleFilterMenus::buildLogTypeMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    menu->setToolTipsVisible(true);
    m_typeActions.clear();
    for (int i = 0; i < 8; ++i) {
        QAction *a = menu->addAction(QLatin1String(kTypeEntries[i]), this, [this, i]() { toggleTypeFilter(i); });
        a->setCheckable(true);
        m_typeActions << a;
    }
    menu->addSeparator();
    QAction *labels = menu->addAction(QStringLiteral("Label the SYS Log Entries"), this,
                                      &ConsoleFilterMenus::toggleSystemLabels);
    labels->setCheckable(true);
    labels->setChecked(false);
    menu->addAction(QStringLiteral("Toggle the Label Style used"), this, &ConsoleFilterMenus::rotateLogStyle);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Reset All Log Filters"), this, &ConsoleFilterMenus::removeAllLogFilters);
    // Must come after the loop: it ends in updateTypeCheckboxes(), which sets the check marks of
    // the actions collected in m_typeActions.
    removeAllLogFilters();
}

bool ConsoleFilterMenus::isTypeShown(int index) const
{
    // Without a view nothing is filtered, so each type counts as shown and its entry is checked.
    if (!m_view)
        return true;
    switch (index) {
    case 0: return m_view->showsClients();
    case 1: return m_view->showsRelay();
    case 2: return m_view->showsSerial();
    case 3: return m_view->showsPushedIn();
    case 4: return m_view->showsPushedOut();
    case 5: return m_view->showsNear();
    case 6: return m_view->showsWebApi();
    default: return m_view->showsSystem();
    }
}

void ConsoleFilterMenus::toggleTypeFilter(int index)
{
    if (!m_view || index < 0 || index > 7)
        return;
    switch (index) {
    case 0: m_view->toggleClientFilter(); break;
    case 1: m_view->toggleRelayFilter(); break;
    case 2: m_view->toggleSerialFilter(); break;
    case 3: m_view->togglePushedInFilter(); break;
    case 4: m_view->togglePushedOutFilter(); break;
    case 5: m_view->toggleNearFilter(); break;
    case 6: m_view->toggleWebApiFilter(); break;
    default: m_view->toggleSystemFilter(); break;
    }
    // The view decides whether filtering is active after the toggle, so the master box can go on
    // or off here.
    setFilterBox(m_view->isFilteringActive());
}

void ConsoleFilterMenus::toggleSystemLabels()
{
    if (m_view)
        m_view->toggleSystemLabels();
}

void ConsoleFilterMenus::rotateLogStyle()
{
    if (!m_view)
        return;
    // Steps to the next style and wraps: from kStyleCount - 1 the sum reaches kStyleCount and
    // becomes 0.
    int style = m_view->timeStyle() + 1;
    if (style >= ConsoleLines::kStyleCount)
        style = 0;
    m_view->setTimeStyle(style);
    m_view->refresh(false);
}

void ConsoleFilterMenus::removeAllLogFilters()
{
    if (m_view) {
        m_view->resetTypeFilters();
        m_view->clearStreamFilters();
        // The reset leaves the master switch as the operator has it in the box; without a box
        // filtering ends up off.
        m_view->setFiltering(m_filterBox && m_filterBox->isChecked());
    }
    updateTypeCheckboxes();
}

void ConsoleFilterMenus::updateTypeCheckboxes()
{
    for (int i = 0; i < m_typeActions.size(); ++i)
        m_typeActions.at(i)->setChecked(isTypeShown(i));
    // Only ever clears the box. Ticking it is left to toggleTypeFilter() and to the stream steps,
    // which know that a filter was set.
    if (m_view && !m_view->isFilteringActive())
        setFilterBox(false);
}

void ConsoleFilterMenus::filterBoxClicked()
{
    if (m_view && m_filterBox)
        m_view->setFiltering(m_filterBox->isChecked());
}

// ---- streams --------------------------------------------------------------

void ConsoleFilterMenus::updateStreamCheckboxes()
{
    CasterTableManagement *t = table();
    // The freeze switch needs no test here because the build returns by itself while frozen; the
    // master box is still brought up to date below.
    if (t && t->isTableChanged())
        buildStreamFilterMenu(m_streamMenu);
    if (m_view && m_view->anyStreamFiltered())
        setFilterBox(true);
}

void ConsoleFilterMenus::updateLogDisplayWidgets()
{
    // Goes before the stream step on purpose of order: it may clear the master box, and a filtered
    // stream then ticks it again. While the stream menu is frozen that second step is left out.
    updateTypeCheckboxes();
    if (!streamMenuFrozen()) {
        CasterTableManagement *t = table();
        if (t && t->isTableChanged())
            buildStreamFilterMenu(m_streamMenu);
        if (m_view && m_view->anyStreamFiltered())
            setFilterBox(true);
    }
    updateThresholdMenu();
}

void ConsoleFilterMenus::buildStreamFilterMenu(QMenu *menu)
{
    CasterTableManagement *t = table();
    if (!menu || streamMenuFrozen() || !t)
        return;
    // A read of the registry: asking the manager would mark the table
    // changed and have every tick rebuild the menu.
    QStringList names = t->registry().mountPtNames(kDisplayNameMode, true);
    // Only settled streams are listed. A name without a processor of its
    // own (a NEAR pool) stays, and the names after it are still examined.
    for (int i = 0; i < names.size();) {
        // The server is not null here, since table() has returned a table. After a removal the
        // next name moves to position i, so i advances only when a name is kept.
        ProcessStream *stream = m_server->findProcessStreamByName(names.at(i));
        if (stream && !stream->isSettled())
            names.removeAt(i);
        else
            ++i;
    }
    // With no settled stream the menu keeps its present entries. Names and build time stay as they
    // were too, so a later tick tries again.
    if (names.isEmpty()) {
        setFilterBox(false);
        return;
    }
    // The count covers the section title, which is an action as well: 59 names give 59 + 3 = 62
    // entries, 60 names only the 3 fixed ones. It is compared along with the names because a menu
    // that was emptied elsewhere, or a name skipped below, leaves the names equal but the count
    // too small.
    const int wanted = names.size() < kMaxListedStreams ? names.size() + kFixedStreamEntries : kFixedStreamEntries;
    if (names == m_streamMenuNames && menu->actions().size() == wanted)
        return;

    // The entries are the menu's own: clearing deletes them and their
    // connections.
    menu->clear();
    menu->setToolTipsVisible(true);
    menu->addAction(QStringLiteral("Show All"), this, &ConsoleFilterMenus::removeAllStreamFilters);
    menu->addAction(QStringLiteral("Show None"), this, &ConsoleFilterMenus::enableAllStreamFilters);
    menu->addSection(QStringLiteral("Current Streams"));
    if (names.size() < kMaxListedStreams) {
        for (const QString &name : names) {
            const int index = t->indexOfMountPt(name, false, false);
            if (index < 0)
                continue;
            QAction *a = menu->addAction(name);
            a->setCheckable(true);
            // Checked means shown, the reverse of the table's filter flag.
            a->setChecked(!t->isConsoleFilteredAt(index));
            // The entry remembers the name and not the index. toggleStreamFilter() looks the index
            // up at the click, so a position that has moved since the build does no harm.
            connect(a, &QAction::triggered, this, [this, name]() { toggleStreamFilter(name); });
        }
    }
    if (m_view && m_view->anyStreamFiltered())
        setFilterBox(true);
    m_streamMenuNames = names;
    // Only a real rebuild is stamped; the early returns above leave the old time.
    m_streamMenuBuiltMs = m_clock->monotonicMs();
}

void ConsoleFilterMenus::toggleStreamFilter(const QString &name)
{
    CasterTableManagement *t = table();
    const int index = t ? t->indexOfMountPt(name, false, false) : -1;
    if (index < 0)
        return;
    t->toggleConsoleFilter(index);
    // Refreshes at once, so that the master box is ticked as soon as a stream is filtered.
    updateLogDisplayWidgets();
}

void ConsoleFilterMenus::toggleStreamFilterFake(const QString &name)
{
    CasterTableManagement *t = table();
    if (!t || t->mountPtCount() == 0)
        return;
    // An unknown name gives -1, which qMax() turns into 0, the first stream. The count test above
    // makes sure that there is one.
    t->toggleConsoleFilter(qMax(0, t->indexOfMountPt(name, false, false)));
    updateLogDisplayWidgets();
}

void ConsoleFilterMenus::removeAllStreamFilters()
{
    if (CasterTableManagement *t = table()) {
        t->setConsoleFilterAll(false);
        // Marks the table as changed so that the next tick() runs the refreshes; nothing is
        // redrawn here.
        t->setTableChanged(true);
    }
}

void ConsoleFilterMenus::enableAllStreamFilters()
{
    if (CasterTableManagement *t = table()) {
        t->setConsoleFilterAll(true);
        t->setTableChanged(true);
    }
}

void ConsoleFilterMenus::tick(qint64 runMs)
{
    CasterTableManagement *t = table();
    if (t && t->isTableChanged()) {
        updateLogDisplayWidgets();
        // Cleared only after the refreshes, because updateLogDisplayWidgets() reads the same flag
        // to decide on the stream menu.
        t->setTableChanged(false);
    }
    // The build itself keeps a menu whose streams are unchanged.
    const qint64 since = m_streamMenuBuiltMs < 0 ? std::numeric_limits<qint64>::max()
                                                 : m_clock->monotonicMs() - m_streamMenuBuiltMs;
    // Before the first build the age is the largest qint64, so the menu is due at once. With an
    // age of 2500 ms it is due at a run time of 30000 ms but not at 90000 ms, where it must exceed
    // 12000.
    if (since > 12000 || (runMs < 60000 && since > 2000))
        buildStreamFilterMenu(m_streamMenu);
}
