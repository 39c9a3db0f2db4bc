// The console panel's three filter menus (level, entry types, streams) and
// its filter check box, kept in step with the log view's filters and with
// the per-stream console flags of the caster table. The same menus hang on
// the panel's tool buttons and in the menu bar's "Log Filters" part.
//
// The stream menu lists only settled streams (data for 30 s, not stale) and
// is rebuilt only when that list or the menu's entry count changes, so a
// menu the operator has open is not torn down by every housekeeping tick.
#pragma once

#include <QObject>
#include <QPointer>
#include <QCheckBox>
#include <QMenu>
#include <QStringList>

class Clock;
class ConsoleView;
class QAction;
class TheServer;

class ConsoleFilterMenus : public QObject
{
    Q_OBJECT
public:
    // At this many streams or more the stream menu holds no stream entries.
    static constexpr int kMaxListedStreams = 60;

    // `filterBox` is the panel's master switch, `freezeBox` the Debug tab's
    // switch that suspends the stream-menu builds (both may be null).
    ConsoleFilterMenus(QCheckBox *filterBox, QCheckBox *freezeBox, Clock *clock, QObject *parent = nullptr);

    // The view is absent without an operator; the menus then change nothing
    // in the console.
    void setView(ConsoleView *view) { m_view = view; }
    void setServer(TheServer *server) { m_server = server; }

    void buildLogLevelMenu(QMenu *menu);
    // Also resets every type and stream filter.
    void buildLogTypeMenu(QMenu *menu);
    void buildStreamFilterMenu(QMenu *menu);
    void setStreamMenu(QMenu *menu) { m_streamMenu = menu; }

    // The level menu's entries: 2, 4 and 6; 8 and 10 have none.
    void setLogLevel(int level);
    // Entry type filters, in the type menu's order (0 clients .. 7 system).
    void toggleTypeFilter(int index);
    void toggleSystemLabels();
    void rotateLogStyle();
    void removeAllLogFilters();
    void removeAllStreamFilters();
    void enableAllStreamFilters();
    void toggleStreamFilter(const QString &name);
    // The test hook's toggle: the named stream, else the first one.
    void toggleStreamFilterFake(const QString &name);
    void updateTypeCheckboxes();
    void updateStreamCheckboxes();
    void updateThresholdMenu();
    // The three refreshes the housekeeping tick runs.
    void updateLogDisplayWidgets();
    // The tick's console steps: the refreshes when the caster table changed
    // (the flag is cleared after), and the stream menu's timed rebuild:
    // every 12 s, every 2 s while the run time is below a minute.
    void tick(qint64 runMs);
    // The master switch was clicked.
    void filterBoxClicked();

    // Monotonic time of the last stream-menu rebuild (-1 before the first).
    qint64 streamMenuBuiltMs() const { return m_streamMenuBuiltMs; }
    QStringList streamMenuNames() const { return m_streamMenuNames; }
    QList<QAction *> levelActions() const { return m_levelActions; }
    QList<QAction *> typeActions() const { return m_typeActions; }

private:
    bool isTypeShown(int index) const;
    bool streamMenuFrozen() const;
    void setFilterBox(bool on);
    class CasterTableManagement *table() const;

    QPointer<QCheckBox> m_filterBox;
    QPointer<QCheckBox> m_freezeBox;
    Clock *m_clock;
    QPointer<ConsoleView> m_view;
    TheServer *m_server = nullptr;
    QPointer<QMenu> m_streamMenu;
    QList<QAction *> m_levelActions;
    QList<QAction *> m_typeActions;
    QStringList m_streamMenuNames;
    qint64 m_streamMenuBuiltMs = -1;
};
