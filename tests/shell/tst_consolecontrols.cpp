// The console panel's filter menus, buttons and options, the Debug tab's
// verbose switches and solver panel, the Back-Up commands, and the data-file
// folder and rate hand-over, on a program opened offscreen with an operator
// (so the log view exists) on an injected clock.
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/network/udpsender.h"
#include "common/testkit.h"
#include "datafiles/runcounts.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/serverstores.h"
#include "caster/server/serversettings.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "services/backupservices.h"
#include "services/casterapp.h"
#include "streams/processstream.h"
#include "ui/consolefiltermenus.h"
#include "ui/consoleview.h"
#include "ui/mainwindow.h"
#include "ui/usersreport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// A stream slot with a real processor, listed in the caster table.
class ConsoleSlot : public QObject, public StreamSlot
{
public:
    // Held by value, so the slot owns it, while the caster table, the stream processor and
    // slotMountPt() all use this one address. A change to the record is therefore seen by all of
    // them, and the slot must outlive their use of it.
    MountPt record;
    // Null until addStream() makes the processor. run() calls it without a check, so a slot may
    // enter the list of streams only once this is set.
    ProcessStream *stream = nullptr;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Relay; }
    MountPt *slotMountPt() override { return &record; }
    ProcessStreamView *processStream() const override { return stream; }
};

// The program in a temporary data folder with its window and an operator;
// nothing starts by itself.
struct ConsoleProgram
{
    // Declared first and so destroyed last: the folder is removed after the window and the program
    // that work in it are gone.
    QTemporaryDir tmp;
    // Its address goes both to Clock::setInstance() and into the options, so it stands before the
    // program and the window and outlives them. Test time moves where a test calls advanceMs(),
    // not with the wall clock.
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;
    // The slots that run() feeds. The list does not own them: addStream() gives each the server as
    // its QObject parent.
    QList<ConsoleSlot *> streams;

    // The order matters: clock, settings file, program, window, and app->open() last, so that the
    // program finds its settings and its window when it opens. The result must be checked before
    // anything else in the fixture is used, as server(), view() and menus() follow pointers that
    // are null until then.
    bool open()
    {
        Clock::setInstance(&clock);
        const QString data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        {
            // The inner block ends this QSettings object before the program is made. Its
            // destructor writes pending values to disk, so the ini file is complete when CasterApp
            // gets the folder.
            QSettings s(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
            s.setValue(QStringLiteral("Misc/DEBUG"), true);
            for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
                s.setValue(QLatin1String(key), false);
        }
        ShellOptions o;
        o.dataDir = data;
        o.headless = false;
        o.clock = &clock;
        app.reset(new CasterApp(o));
        window.reset(new MainWindow(app.get()));
        return app->open();
    }
    ~ConsoleProgram()
    {
        // The window was built on the program's pointer, so it goes first. The clock is taken out
        // last, because it is a member about to be destroyed and the global pointer would
        // otherwise dangle.
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        // Searches the whole widget tree by object name and gives null when the name is absent or
        // the widget has another type. Many callers use the result at once, so a renamed widget
        // ends the test run with a crash instead of a failed check.
        return window->findChild<T *>(name);
    }
    TheServer *server() const { return app->server(); }
    // Every stream sends once a second for that many seconds.
    void run(int seconds)
    {
        // The clock moves before the data are sent, so each block arrives at the new second. After
        // addStream(), which sends one block at second 0, run(29) sends at seconds 1 to 29: 30
        // blocks, but 29 s of sending.
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1000);
            for (ConsoleSlot *s : streams)
                s->stream->processData(QByteArray("data"));
        }
    }
    ConsoleView *view() const { return window->consoleView(); }
    ConsoleFilterMenus *menus() const { return window->filterMenus(); }
    int count(const QString &fragment) const
    {
        // Counts entries that hold the fragment, not occurrences inside an entry, and over all
        // that the console still holds. Expected numbers therefore add up through a test; where
        // earlier entries may match, take the count before and compare the difference. Fragments
        // include the markup as it is stored.
        int n = 0;
        for (const ConsoleEntry &e : app->console()->snapshot())
            n += e.text.contains(fragment) ? 1 : 0;
        return n;
    }
    QMenu *menuOf(const QString &button) const { return find<QToolButton>(button)->menu(); }
    QAction *entry(QMenu *menu, const QString &text) const
    {
        // The text must match exactly, and the first match wins. The result is null when there is
        // none, and the callers trigger it unchecked.
        for (QAction *a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    // A stream that starts sending now.
    ConsoleSlot *addStream(const QString &name)
    {
        auto *slot = new ConsoleSlot;
        slot->setParent(server());
        slot->record.setType(MountPtType::Relay);
        slot->record.setName(name);
        // The name fills the mount point field and so agrees with setName() above. The B in the
        // authentication field is the mark that anonymousAccessFollowsAccounts() starts from.
        slot->record.setStrLine(
            QStringLiteral("STR;%1;X;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;g;none;B;N;0;none").arg(name), true);
        slot->stream = new ProcessStream(slot, MountPtType::Relay);
        slot->stream->init(false, app->console(), &server()->streamHost(), &slot->record);
        // The slot goes into the registry and its record into the caster table; the stream menu
        // and the lookups by name rest on these. The table's answer is not checked here, so give
        // each stream of a program its own name.
        server()->slotKeeper().slotRegistry()->append(slot);
        server()->casterTable()->AddUniqueMountPt(&slot->record);
        slot->stream->setParsing(false, false, false, false);
        // One block before the clock moves on sets the start of the sending time to the present
        // second. streamMenu() counts its 30 s from here.
        slot->stream->processData(QByteArray("data"));
        streams << slot;
        return slot;
    }
};

// The entries in menu order. A plain separator would appear as an empty string, so comparing the
// whole list also shows that no separators are there.
QStringList texts(QMenu *menu)
{
    QStringList list;
    for (QAction *a : menu->actions())
        list << a->text();
    return list;
}
} // namespace

// Each test opens a ConsoleProgram of its own, with a new folder, clock and console, so the tests
// do not depend on their order and the entry counts of one do not reach another.
class TestConsoleControls : public QObject
{
    Q_OBJECT
private slots:
    void levelAndTypeMenus();
    void streamMenu();
    void consoleButtons();
    void verboseSwitches();
    void backupCommands();
    void solverPanel();
    void dataFolderAndRate();
    void anonymousAccessFollowsAccounts();
    void usersReport();
    void debugAndUdpTools();
    void fakeStreamFilterHook();
};

void TestConsoleControls::levelAndTypeMenus()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    QMenu *levels = p.menuOf(QStringLiteral("tbtVerboseLevel"));
    QCOMPARE(texts(levels), (QStringList{"Major (Terse)", "Moderate", "Minor (Show All)"}));
    // Threshold against the position of the checked entry: 2 checks the first, 4 the second, and
    // 6, 8 and 10 all share the last, so values above 6 still leave an entry checked.
    const struct {
        int threshold;
        int checked;
    } table[] = {{2, 0}, {4, 1}, {6, 2}, {8, 2}, {10, 2}};
    for (const auto &row : table) {
        p.view()->setLogThreshold(row.threshold);
        p.menus()->updateThresholdMenu();
        QVERIFY2(levels->actions().at(row.checked)->isChecked(), qPrintable(QString::number(row.threshold)));
    }
    // The opposite direction to the loop above: here the entry sets the view's threshold. Moderate
    // gives 4, the same value that checks it in the table.
    p.entry(levels, QStringLiteral("Moderate"))->trigger();
    QCOMPARE(p.view()->logThreshold(), 4);

    // Twelve label styles, then the first again.
    QMenu *types = p.menuOf(QStringLiteral("tbStreamTypes"));
    // Read, not assumed, so the test holds whatever style the program starts with.
    const int style = p.view()->timeStyle();
    for (int i = 0; i < 12; ++i) {
        p.entry(types, QStringLiteral("Toggle the Label Style used"))->trigger();
        // The first eleven steps must all differ from the start. Without this a shorter cycle
        // would pass too: one of six styles is back at i = 5 and again at i = 11.
        if (i < 11)
            QVERIFY(p.view()->timeStyle() != style);
    }
    QCOMPARE(p.view()->timeStyle(), style);

    // A type entry switches its console filter, and the master switch follows.
    auto *filter = p.find<QCheckBox>(QStringLiteral("chkFilter"));
    QVERIFY(!filter->isChecked());
    QAction *relay = p.entry(types, QStringLiteral("Relayed Caster Details"));
    // A checked type entry means the type is shown, whereas the checked master switch means
    // filtering is on. Hiding one type therefore clears the entry and sets the switch.
    QVERIFY(relay->isChecked());
    relay->trigger();
    QVERIFY(!p.view()->showsRelay());
    QVERIFY(!relay->isChecked());
    QVERIFY(filter->isChecked());
    p.entry(types, QStringLiteral("Reset All Log Filters"))->trigger();
    QVERIFY(p.view()->showsRelay());
    QVERIFY(relay->isChecked());
    QVERIFY(filter->isChecked()); // left as it was, handed to the console again
    QVERIFY(p.view()->isFilteringActive());
}

void TestConsoleControls::streamMenu()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    QMenu *menu = p.menuOf(QStringLiteral("tbStreams"));
    auto *filter = p.find<QCheckBox>(QStringLiteral("chkFilter"));

    // No settled stream: the menu stays as it is and the switch goes off.
    ConsoleSlot *a = p.addStream(QStringLiteral("ALPHA"));
    // Shows that the processor took the block, so the empty menu below comes from too short a
    // sending time and not from a silent stream.
    QVERIFY(a->stream->getBytesIn() > 0);
    filter->setChecked(true);
    // ALPHA now stands at 29 s, one short of the limit. The run(1) further down takes it to
    // exactly 30 s, while GAMMA, added in between, has only 1 s and stays out of that list.
    p.run(29);
    p.menus()->buildStreamFilterMenu(menu);
    QVERIFY(menu->actions().isEmpty());
    QVERIFY(!filter->isChecked());

    // Listed once it has sent for 30 s; a NEAR pool name without a
    // processor stays, and the names after it are still examined.
    auto *pool = new MountPt(p.server());
    pool->setType(MountPtType::Near);
    pool->setName(QStringLiteral("BETA_NEAR"));
    pool->setStrLine(QStringLiteral("STR;BETA_NEAR;X;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;g;none;B;N;0;none"),
                     true);
    QVERIFY(p.server()->casterTable()->AddUniqueMountPt(pool));
    p.addStream(QStringLiteral("GAMMA"));
    p.run(1);
    p.menus()->buildStreamFilterMenu(menu);
    QCOMPARE(texts(menu), (QStringList{"Show All", "Show None", "Current Streams", "ALPHA", "BETA_NEAR"}));

    // Unchanged: the entries are kept, not rebuilt.
    const QList<QAction *> before = menu->actions();
    p.menus()->buildStreamFilterMenu(menu);
    // Compares the action pointers and not the texts, as a rebuild with the same names would make
    // new actions and still read the same.
    QCOMPARE(menu->actions(), before);

    // An entry switches that stream's console filter.
    QAction *alpha = p.entry(menu, QStringLiteral("ALPHA"));
    QVERIFY(alpha->isChecked());
    alpha->trigger();
    // Looked up by name because the position in the table is not fixed by this test. The index
    // stays valid for the check after "Show All", since no entry is added or removed in between.
    const int index = p.server()->casterTable()->indexOfMountPt(QStringLiteral("ALPHA"), false, false);
    QVERIFY(p.server()->casterTable()->isConsoleFilteredAt(index));
    QVERIFY(p.view()->anyStreamFiltered());
    p.entry(menu, QStringLiteral("Show All"))->trigger();
    QVERIFY(!p.server()->casterTable()->isConsoleFilteredAt(index));

    // "Disable Menu Builds" freezes the menu.
    auto *freeze = p.find<QCheckBox>(QStringLiteral("cb_DisableStreamMenuLoads"));
    freeze->setChecked(true);
    // GAMMA passes 30 s here (1 + 30 = 31), so a build would now add it. That gives the comparison
    // with the frozen list its meaning, and explains why GAMMA appears as soon as the switch is
    // clicked off.
    p.run(30);
    const QList<QAction *> frozen = menu->actions();
    p.menus()->buildStreamFilterMenu(menu);
    QCOMPARE(menu->actions(), frozen);
    freeze->click(); // unchecked: builds at once, GAMMA has now settled
    QVERIFY(texts(menu).contains(QStringLiteral("GAMMA")));

    // 60 streams or more: only the three fixed entries, and no rebuild while
    // nothing changes.
    for (int i = 0; i < 60; ++i)
        p.addStream(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')));
    p.run(30);
    p.menus()->buildStreamFilterMenu(menu);
    QCOMPARE(texts(menu), (QStringList{"Show All", "Show None", "Current Streams"}));
    const QList<QAction *> big = menu->actions();
    p.menus()->buildStreamFilterMenu(menu);
    QCOMPARE(menu->actions(), big);

    // The program's tick refreshes the menus when the table changed.
    p.server()->casterTable()->setTableChanged(true);
    p.app->manageStreams();
    QVERIFY(!p.server()->casterTable()->isTableChanged());
}

void TestConsoleControls::consoleButtons()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    Console *console = p.app->console();
    // Entries written while the program opened count as well, so the loop adds just what is
    // missing. It ends only if the console can hold 5001 entries; a lower limit there would make
    // it run forever.
    while (console->snapshot().size() < 5001)
        console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("line"), false, 2, 0);
    // Compared with "at least", because the clear writes an entry of its own, which the next check
    // counts.
    const int held = console->snapshot().size();
    p.find<QToolButton>(QStringLiteral("tbtClear"))->click();
    QVERIFY(console->snapshot().size() >= held); // the clear drops none
    QCOMPARE(p.count(QStringLiteral("Log display cleared...")), 1);

    // Plain copy of a selection with blank lines gives single line breaks.
    QTextBrowser *display = p.find<QTextBrowser>(QStringLiteral("textLog"));
    display->setPlainText(QStringLiteral("one\n\ntwo"));
    display->selectAll();
    p.view()->copySelection(1);
    QVERIFY(!QGuiApplication::clipboard()->text().contains(QStringLiteral("\n\n")));

    // The side summary: hidden before 50 s without an entry, with one after.
    auto *sums = p.find<QCheckBox>(QStringLiteral("chShowSums"));
    auto *splitter = p.find<QSplitter>(QStringLiteral("splitterLogAndSideView"));
    p.window->show();
    sums->setChecked(true);
    // setChecked() changes the box without a clicked signal, and click() then flips it and sends
    // one. Setting the opposite state first thus gives a click with a known end: here on, then
    // off. The same pair is used for the tooltip switch below.
    sums->click();
    QVERIFY(splitter->widget(1)->isHidden());
    QCOMPARE(p.count(QStringLiteral("will no longer be shown")), 0);
    // 51 s without an entry is just past the limit of 50 s, so the click that switches the summary
    // on again now writes its note, where the click before wrote none.
    p.clock.advanceMs(51000);
    sums->click();
    QCOMPARE(p.count(QStringLiteral("A summary of connection events will be shown at right.")), 1);

    // The stop-tooltips switch rebuilds the tables' menus only on a change:
    // a rebuilt menu offers "Update Tooltip" as the switch now stands.
    auto *serial = p.find<QTableWidget>(QStringLiteral("serialStreamTableWidget"));
    QVERIFY(serial);
    const auto updateTip = [serial]() -> QAction * {
        // Searched anew at each call, since a rebuild may replace the menu and its actions, and a
        // kept pointer could then be stale. A missing menu gives an empty list and so null, like a
        // missing entry.
        auto *menu = serial->findChild<QMenu *>(QStringLiteral("streamMenu"), Qt::FindDirectChildrenOnly);
        for (QAction *a : menu ? menu->actions() : QList<QAction *>())
            if (a->text() == QLatin1String("Update Tooltip"))
                return a;
        return nullptr;
    };
    auto *stop = p.find<QCheckBox>(QStringLiteral("chkBx_StopToolTips"));
    // Brings the program to one known start, tooltips not skipped, whichever way the setting
    // stood. In that state "Update Tooltip" is disabled; with tooltips skipped it is enabled.
    if (p.server()->settings().skipTableToolTips()) {
        stop->setChecked(true);
        stop->click(); // off: a change, so the menus are rebuilt
    }
    QVERIFY(!p.server()->settings().skipTableToolTips());
    QVERIFY(updateTip());
    QVERIFY(!updateTip()->isEnabled());
    stop->setChecked(false);
    stop->click();
    QVERIFY(p.server()->settings().skipTableToolTips());
    QVERIFY(updateTip()->isEnabled());
    // Disabled by hand as a marker. A rebuild with the setting on would offer the entry enabled
    // again, so finding it still disabled after the next click proves that none took place.
    updateTip()->setEnabled(false);
    stop->setChecked(false);
    stop->click(); // on again: no change, no rebuild
    QVERIFY(!updateTip()->isEnabled());

    // Options confirm themselves once each.
    p.find<QCheckBox>(QStringLiteral("chShowIPuses"))->click();
    QCOMPARE(p.count(QStringLiteral("The IPs used by connecting Push-In Bases and Clients <b>WILL</b> be shown.")), 1);
    QVERIFY(p.server()->settings().showIPuses());
    p.find<QCheckBox>(QStringLiteral("chkHideBadConnections"))->click();
    QVERIFY(p.server()->settings().hideBadConnections());
}

void TestConsoleControls::verboseSwitches()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    auto *caster = p.find<QCheckBox>(QStringLiteral("cbVB_Caster"));
    caster->click();
    QVERIFY(p.server()->isVerbose());
    caster->click();
    QVERIFY(!p.server()->isVerbose());
    QCOMPARE(p.count(QStringLiteral("Verbose logging mode for the Caster class set to: <b>TRUE</b>")), 1);
    QCOMPARE(p.count(QStringLiteral("Verbose logging mode for the Caster class set to: <b>FALSE</b>")), 1);

    // Relay streams present now take the flag, processors included.
    ConsoleSlot *relay = p.addStream(QStringLiteral("RELAY1"));
    Q_UNUSED(relay);
    // The stream must exist before this click, as the switch is tested on streams already present.
    // The flag is then read from the processor the server finds by name.
    p.find<QCheckBox>(QStringLiteral("cbVB_RemoteStreams"))->click();
    QVERIFY(p.server()->findProcessStreamByName(QStringLiteral("RELAY1"))->isVerbose());

    p.find<QCheckBox>(QStringLiteral("cbVB_Clients"))->click();
    QVERIFY(p.server()->settings().clientVerbose());

    // The run counts must exist before the switch is used; the checks after the clicks call them
    // directly.
    QVERIFY(p.server()->runCounts());
    p.find<QCheckBox>(QStringLiteral("cbVB_ReportCounts"))->click();
    QVERIFY(p.server()->runCounts()->isVerbose());
    p.find<QCheckBox>(QStringLiteral("cbVB_ReportCounts"))->click();
    QVERIFY(!p.server()->runCounts()->isVerbose());

    // A task button runs its task at once.
    p.find<QToolButton>(QStringLiteral("toolButton_4hr"))->click();
    QCOMPARE(p.count(QStringLiteral("Run 4 Hour routine clean up tasks...")), 1);
    // The first entry announces the task and this one comes from the task itself, so both together
    // show that it was really run.
    QCOMPARE(p.count(QStringLiteral("in do4HourTasks()")), 1);
    p.find<QToolButton>(QStringLiteral("toolButton_1hr"))->click();
    QCOMPARE(p.count(QStringLiteral("There are no such tasks at present.")), 1);

    // No AVL server: only the note.
    p.find<QCheckBox>(QStringLiteral("cbVB_AVL"))->click();
    QCOMPARE(p.count(QStringLiteral("The AVL Server Management clas is not in use on this machine")), 1);
    QCOMPARE(p.count(QStringLiteral("Verbose logging mode for AVL Server Management")), 0);
}

void TestConsoleControls::backupCommands()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    QString asked;
    QString answer;
    // Stands in for the file dialog, so the command runs without one. It holds `asked` and
    // `answer` by reference, which end before the window does: nothing may call the chooser once
    // the test body is over.
    p.window->setRestoreFileChooser([&](QWidget *, const QString &caption, const QString &folder, const QString &filter) {
        asked = caption + QLatin1Char('|') + folder + QLatin1Char('|') + filter;
        return answer;
    });
    // `answer` is still empty here, which is how a cancelled file dialog reports itself.
    p.window->restoreBackupCommand();
    QCOMPARE(asked, QStringLiteral("Select the Back-Up file to restore|%1|ZIP Files (*.zip)")
                        .arg(p.app->backups()->backupFolder()));
    QCOMPARE(p.count(QStringLiteral("Back-Up file not selected, dialog cancelled. ")), 1);
    // A path in the temporary folder that is never created: a file is chosen, but not there. The
    // last check shows that neither attempt got as far as starting a restore.
    answer = p.tmp.filePath(QStringLiteral("missing.zip"));
    p.window->restoreBackupCommand();
    QCOMPARE(p.count(QStringLiteral("Selected Back-Up file not found. ")), 1);
    QCOMPARE(p.count(QStringLiteral("Restore Back-Up Process Started")), 0);
}

void TestConsoleControls::solverPanel()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    auto *solve = p.find<QPushButton>(QStringLiteral("pshBttnSolve"));
    const QStringList labels{"lblSol",          "lblSolVal",     "lblPosLon",       "lblPosLonVal", "lblPosLonDir",
                             "lblPosLat",       "lblPosLatVal",  "lblPosLatDir",    "lblPosHeight", "lblPosHeightVal",
                             "lblPosHeightDir", "lblStdVal",     "lblNSatVal"};
    QCOMPARE(solve->text(), QStringLiteral("Start Solver"));
    solve->click();
    QCOMPARE(solve->text(), QStringLiteral("Stop Solver"));
    for (const QString &name : labels)
        QVERIFY2(!p.find<QLabel>(name)->isHidden(), qPrintable(name));
    // The rover choice is locked while the solver runs and free again after the stop.
    QVERIFY(!p.find(QStringLiteral("cmbBxRover"))->isEnabled());
    solve->click();
    QCOMPARE(solve->text(), QStringLiteral("Start Solver"));
    for (const QString &name : labels)
        QVERIFY2(p.find<QLabel>(name)->isHidden(), qPrintable(name));
    QVERIFY(p.find(QStringLiteral("cmbBxRover"))->isEnabled());

    // The plot hooks flip only the plot button's text.
    auto *plot = p.find<QPushButton>(QStringLiteral("pshBttnPlot"));
    QCOMPARE(plot->text(), QStringLiteral("Start Plot"));
    // Called by name through the meta-object, which returns false when the window has no such
    // invokable method. Without a started plot the call leaves the text as it was; after
    // startOrStopPlot() the same call sets it back.
    QVERIFY(QMetaObject::invokeMethod(p.window.get(), "unclickPlot"));
    QCOMPARE(plot->text(), QStringLiteral("Start Plot"));
    QVERIFY(QMetaObject::invokeMethod(p.window.get(), "startOrStopPlot"));
    QCOMPARE(plot->text(), QStringLiteral("Stop Plot"));
    QVERIFY(QMetaObject::invokeMethod(p.window.get(), "unclickPlot"));
    QCOMPARE(plot->text(), QStringLiteral("Start Plot"));

    // With no DSRC stream the button writes no refusal and opens the DSRC
    // variant of the output connection dialog.
    QString opened;
    QTimer closer;
    closer.setInterval(20);
    // The click below does not return while the modal dialog runs, so the dialog has to be ended
    // from inside its own event loop. The timer must therefore be started first; at each 20 ms
    // tick it notes the class of a visible dialog and rejects it.
    QObject::connect(&closer, &QTimer::timeout, [&opened]() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) {
                opened = QString::fromLatin1(d->metaObject()->className());
                d->reject();
            }
    });
    closer.start();
    p.find<QPushButton>(QStringLiteral("btOutboundConnectDSRC"))->click();
    closer.stop();
    QCOMPARE(p.count(QStringLiteral("No further DSRC streams can be created")), 0);
    // An empty string here would mean that no dialog came up at all.
    QCOMPARE(opened, QStringLiteral("OutputConnectionDialog"));
}

void TestConsoleControls::dataFolderAndRate()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    const QString current = p.app->dataFolder();
    const int before = p.app->console()->snapshot().size();
    // This relative name must change nothing: the folder stays and no entry is written.
    p.window->onDataFilePathChanged(QStringLiteral("data/"));
    QCOMPARE(p.app->dataFolder(), current);
    QCOMPARE(p.app->console()->snapshot().size(), before);

    // A new folder: made with its sub-folders; the streams write there.
    ConsoleSlot *relay = p.addStream(QStringLiteral("FOLDERS"));
    // The markup tests the escaping: the console entry below must hold &lt;b&gt; and not a live
    // tag. The slash in "</b>" also makes the path two levels deep, "elsewhere <b>x<" with "b>"
    // inside, so the parent folder has to be made too.
    const QString target = p.tmp.filePath(QStringLiteral("elsewhere <b>x</b>"));
    p.window->onDataFilePathChanged(target);
    QVERIFY(QDir(target + QStringLiteral("/VESKlogs")).exists());
    // The backups folder is owner-only in both, before any backup ran.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // The sub-folder name is appended directly, so both paths need their trailing slash: `current`
    // already has one, the target gets it here.
    for (const QString &folder : {current, target + QLatin1Char('/')}) {
        QVERIFY(QDir(folder + QStringLiteral("VESKbackups")).exists());
        // Masks out the owner's bits and requires the six group and other bits to be clear.
        QCOMPARE(QFile::permissions(folder + QStringLiteral("VESKbackups")) & others, QFile::Permissions());
    }
    QCOMPARE(p.server()->dataFilePath(), p.app->dataFolder());
    QVERIFY(p.app->dataFolder().startsWith(target));
    QCOMPARE(p.count(QStringLiteral("Path for all stored data files has been changed.")), 1);
    QCOMPARE(p.count(QStringLiteral("To be: <b>%1</b>").arg((target + QLatin1Char('/')).toHtmlEscaped())), 1);
    Q_UNUSED(relay);

    // The rate: a name is given for codes 0-9, none for others.
    p.server()->setDataFileRate(12, false);
    // Counted after the rate was set to 12, so whatever that call writes does not matter. Code -1
    // has no name and must add no entry, while 5 is stored and reported as every 1 hour.
    const int quiet = p.app->console()->snapshot().size();
    p.window->onDataFileRateChanged(-1);
    QCOMPARE(p.app->console()->snapshot().size(), quiet);
    p.window->onDataFileRateChanged(5);
    QCOMPARE(p.server()->settings().logInterval(), 5);
    QCOMPARE(p.count(QStringLiteral("File change rate for data log files is set to <b>every 1 hour</b>.")), 1);
}

void TestConsoleControls::anonymousAccessFollowsAccounts()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    UserAccountStore *accounts = p.server()->stores().userAccounts();
    QVERIFY(accounts);
    // A copy with one field changed is handed back, so the other account options keep their
    // values. It is done before the stream is added, so that the first step below finds nothing to
    // change.
    UserAccountOptions closed = accounts->options();
    closed.anonymousUser = false;
    accounts->setOptions(closed);
    ConsoleSlot *slot = p.addStream(QStringLiteral("OPENCLOSED"));
    const QString openNote = QStringLiteral("Caster table entries updated to reflect open/closed state.");
    const QString emailNote =
        QStringLiteral("Caster table entries updated to reflect requirement to send email as User Account.");
    // The note counts are totals since the program opened, not per step. In the last step the mark
    // is B before and after, yet the open/closed note goes from 1 to 2, because the caster itself
    // has closed; the e-mail note stays at 1.
    const struct {
        bool anonymous;
        bool email;
        const char *mark;
        int openNotes;
        int emailNotes;
    } steps[] = {
        {false, false, "B", 0, 0}, // closed from the start: the entry keeps its mark, no note
        {true, false, "N", 1, 0},  // opened
        {true, false, "N", 1, 0},  // unchanged: nothing
        {true, true, "B", 1, 1},   // open, but an address is required
        {false, true, "B", 2, 1},  // closed (the e-mail rule needs an open caster)
    };
    for (const auto &step : steps) {
        UserAccountOptions options = accounts->options();
        options.anonymousUser = step.anonymous;
        options.anonymousUserNeedsEmail = step.email;
        accounts->setOptions(options);
        p.clock.advanceMs(5000);
        p.app->manageStreams();
        // Read from the slot's own record, whose address the caster table holds, so it shows what
        // the tick did to the table entry.
        QCOMPARE(slot->record.strAuthentication(true), QLatin1String(step.mark));
        QCOMPARE(p.count(openNote), step.openNotes);
        QCOMPARE(p.count(emailNote), step.emailNotes);
    }
}

void TestConsoleControls::usersReport()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    // Owns the connections; the server is given plain pointers to them. They must live through
    // annotate() and the button click, and are released at the end while the server still exists.
    std::vector<std::unique_ptr<CasterConnection>> held;
    const auto connect = [&](const QString &user, const QString &mount, int type) {
        held.emplace_back(new CasterConnection);
        // The mount point is filled in before the connection is registered, so the server gets it
        // with its user, name and type set.
        MountPt *mp = held.back()->mountPt();
        mp->setType(type);
        mp->setName(mount);
        mp->setUserName(user);
        p.server()->clients().AddNewClient(held.back().get());
    };
    connect(QStringLiteral("alice"), QStringLiteral("MP1"), MountPtType::Client);
    connect(QStringLiteral("alice"), QStringLiteral("MP1"), MountPtType::Client);
    connect(QStringLiteral("base"), QStringLiteral("PUSHED"), MountPtType::PushIn);
    // The connection holds the raw name, while the report carries it escaped as &lt;b&gt;x. The
    // last row checks that the two are still matched.
    connect(QStringLiteral("<b>x"), QStringLiteral("MP2"), MountPtType::Client);
    const QString user = QStringLiteral("<br>&nbsp;&nbsp;   User: <font color=blue><b>%1</b></font> has %2 connections.");
    const QString noCount = QStringLiteral("<br>&nbsp;&nbsp;   User: <font color=blue><b>carol</b></font> is idle");
    const struct {
        QString report;
        QString annotated;
    } rows[] = {
        {user.arg(QStringLiteral("alice"), QStringLiteral("2")),
         user.arg(QStringLiteral("alice"), QStringLiteral("2")) + QStringLiteral(" [ <b>MP1</b>, <b>MP1</b> ]")},
        // A push-in source's account is not listed.
        {user.arg(QStringLiteral("base"), QStringLiteral("1")), user.arg(QStringLiteral("base"), QStringLiteral("1"))},
        // A line without "connections." gets nothing; the next user still does.
        {noCount + user.arg(QStringLiteral("alice"), QStringLiteral("2")),
         noCount + user.arg(QStringLiteral("alice"), QStringLiteral("2")) + QStringLiteral(" [ <b>MP1</b>, <b>MP1</b> ]")},
        {user.arg(QStringLiteral("&lt;b&gt;x"), QStringLiteral("1")),
         user.arg(QStringLiteral("&lt;b&gt;x"), QStringLiteral("1")) + QStringLiteral(" [ <b>MP2</b> ]")},
    };
    for (const auto &row : rows)
        QCOMPARE(UsersReport::annotate(row.report, p.server()), row.annotated);
    // Runs the report from its button over the same connections. No text is checked; the click has
    // to get through.
    p.find<QPushButton>(QStringLiteral("btListActiveClients"))->click();
    held.clear();
}

void TestConsoleControls::debugAndUdpTools()
{
    ConsoleProgram p;
    QVERIFY(p.open());

    // Purge NMEA: every live client with sentences drops its GGA history;
    // one entry with the purged and the seen counts (a client without
    // sentences adds nothing).
    const QString gga = QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    std::vector<std::unique_ptr<aClient>> clients;
    // The sentences add up to 2 + 1 + 0 = 3, the number expected both for purged and for seen.
    for (int sentences : {2, 1, 0}) {
        clients.emplace_back(new aClient(p.server()));
        for (int i = 0; i < sentences; ++i) {
            clients.back()->tracking().handleGga(gga);
            clients.back()->addNmea();
        }
        p.server()->clients().AddNewClient(clients.back().get());
    }
    QCOMPARE(clients[0]->tracking().ggaHistory().size(), 2);
    auto *purge = p.find<QPushButton>(QStringLiteral("pshBt_PurgeNMEA"));
    purge->click();
    const QString purged = QStringLiteral("Connected Client histories with <b>%1</b> NMEA $GGA entries have been purged, "
                                          "have seen <b>%2</b> entries among current clients since start.");
    QCOMPARE(p.count(purged.arg(3).arg(3)), 1);
    for (const auto &c : clients)
        QVERIFY(c->tracking().ggaHistory().isEmpty());
    purge->click();
    // The histories are empty now, so the second purge removes 0, but the number seen since the
    // start stays at 3: a purge does not reset it.
    QCOMPARE(p.count(purged.arg(0).arg(3)), 1);

    // The UDP tab's output options: one entry per click, the sender's flags
    // follow (the checked RTCM button clicked again reports again).
    auto *sender = p.window->findChild<UdpSender *>();
    QVERIFY(sender);
    // The rows build on each other and their order counts. The format stays RTCM after the third
    // click, so the two comment clicks must leave the DSRC flag off while the strip flag goes on
    // and off again.
    const struct {
        const char *button;
        const char *entry;
        bool dsrc, strip;
    } clicks[] = {
        {"radBtn_UseDSRC", "UDP Socket data will be sent in the <b>SAE J2735 DSRC</b> format", true, false},
        {"radBtn_UseRTCM", "UDP Socket data will be sent in the <b>RTCM SC-104</b> format", false, false},
        {"radBtn_UseRTCM", "UDP Socket data will be sent in the <b>RTCM SC-104</b> format", false, false},
        {"chkBx_StripComments", "Comments will be <b>stripped</b> from UDP Socket payloads", false, true},
        {"chkBx_StripComments", "Comments will <b>not be stripped</b> from UDP Socket payloads", false, false},
    };
    for (const auto &c : clicks) {
        // Taken anew for each click, because the RTCM entry is expected twice and a fixed number
        // would not fit both rows.
        const int before = p.count(QLatin1String(c.entry));
        // Looked up by the common base class, as the table mixes radio buttons and check boxes.
        p.find<QAbstractButton>(QLatin1String(c.button))->click();
        QCOMPARE(p.count(QLatin1String(c.entry)), before + 1);
        QCOMPARE(sender->isDsrcFormat(), c.dsrc);
        QCOMPARE(sender->stripsComments(), c.strip);
    }

    // The support conversion of cloud credentials: "#a:b:c:d#" becomes the
    // pasted key form in the line edit; the keys never reach the console.
    auto *edit = p.find<QLineEdit>(QStringLiteral("editMountPt"));
    auto *convert = p.find<QPushButton>(QStringLiteral("pshBtnVLDtoStdOut"));
    edit->setText(QStringLiteral("  #ak:sk:obj:dom#  "));
    convert->click();
    // The outer blanks are dropped, but the two # marks belong to the text that is turned into
    // hex, and a new pair is put around it. "#ak:" becomes 23 61 6b 3a, so the result begins with
    // "#23616b3a".
    QCOMPARE(edit->text(), QStringLiteral("#") + QString::fromLatin1(QByteArray("#ak:sk:obj:dom#").toHex())
                               + QStringLiteral("#"));
    QCOMPARE(p.count(QStringLiteral("VLD leak reporting is disabled in this build.")), 1);
    QCOMPARE(p.count(QStringLiteral("ak:sk")), 0);
    QCOMPARE(p.count(QString::fromLatin1(QByteArray("#ak:sk:obj:dom#").toHex())), 0);
    // No # marks, three parts instead of four, and a lone # that is first and last character at
    // once. Each is refused with one entry, and the text is left in the edit for the operator to
    // correct.
    for (const char *bad : {"ak:sk:obj:dom", "#ak:sk:obj#", "#"}) {
        const int before = p.count(QStringLiteral("Incorrect input format"));
        edit->setText(QLatin1String(bad));
        convert->click();
        QCOMPARE(edit->text(), QLatin1String(bad));
        QCOMPARE(p.count(QStringLiteral("Incorrect input format")), before + 1);
    }

    // Misc "DSRC Encodings..." shows the Pushed-Out tab and runs "Add DSRC...".
    auto *dsrc = p.window->findChild<QAction *>(QStringLiteral("actionDsrcEncodings"));
    QVERIFY(dsrc && dsrc->isEnabled());
    QString opened;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&opened]() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) {
                opened = QString::fromLatin1(d->metaObject()->className());
                d->reject();
            }
    });
    // The same arrangement as in solverPanel(): trigger() returns once the timer has rejected the
    // dialog, so the timer has to run beforehand.
    closer.start();
    dsrc->trigger();
    closer.stop();
    QCOMPARE(opened, QStringLiteral("OutputConnectionDialog"));
    auto *tabs = p.find<QTabWidget>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // Checked after the dialog was rejected: the Pushed-Out tab stays in front even when no stream
    // was added. The title holds a line break.
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Pushed-Out\nStreams"));
}

void TestConsoleControls::fakeStreamFilterHook()
{
    ConsoleProgram p;
    QVERIFY(p.open());
    CasterTableManagement *table = p.server()->casterTable();
    const QString entry = QStringLiteral("In call to fake stream filter test... toggling TRVA entry");
    // An empty table: the entry, nothing toggled.
    QVERIFY(QMetaObject::invokeMethod(p.window.get(), "ToggleAStreamFilterFake"));
    QCOMPARE(p.count(entry), 1);

    // Without "TRVA" the first stream is toggled, with it "TRVA".
    p.addStream(QStringLiteral("ALPHA"));
    p.addStream(QStringLiteral("ZULU"));
    QVERIFY(QMetaObject::invokeMethod(p.window.get(), "ToggleAStreamFilterFake"));
    // ALPHA was added first and stands at index 0, so it is the one toggled while no TRVA is
    // listed.
    QVERIFY(table->isConsoleFilteredAt(0));
    p.addStream(QStringLiteral("TRVA"));
    const int trva = table->indexOfMountPt(QStringLiteral("TRVA"), false, false);
    // Fails both when TRVA is not found and when it is the first entry; at index 0 the two checks
    // below would look at the same stream.
    QVERIFY(trva > 0);
    QVERIFY(QMetaObject::invokeMethod(p.window.get(), "ToggleAStreamFilterFake"));
    QVERIFY(table->isConsoleFilteredAt(trva));
    // ALPHA is still filtered from the call before. Had the third call toggled the first stream as
    // well, its filter would be off again.
    QVERIFY(table->isConsoleFilteredAt(0));
    QCOMPARE(p.count(entry), 3);
    QVERIFY(p.view()->anyStreamFiltered());
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestConsoleControls)
#include "tst_consolecontrols.moc"
