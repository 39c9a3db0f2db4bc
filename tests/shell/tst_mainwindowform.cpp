// The main window's form, its set-up from the server and the settings, the
// console panel and the menu bar, offscreen on a program opened in a
// temporary data folder.
#include "caster/server/serversettings.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "mail/support/testcerts.h"
#include "model/mountpt.h"
#include "services/backuparchive.h"
#include "services/backupservices.h"
#include "services/casterapp.h"
#include "ui/mapsetupdialog.h"
#include "web/mapsettings.h"
#include "ui/customerlistdialog.h"
#include "ui/editpushinsettings.h"
#include "ui/ipmappingdialog.h"
#include "ui/logviewer.h"
#include "ui/chartdialog.h"
#include "streams/processstream.h"
#include "streams/solutionset.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// A program opened in the test's data folder with the given settings, and
// its window; nothing starts by itself unless the settings say so. The
// settings store is one per process, so later programs rewrite it in place.
QTemporaryDir *g_formTmp = nullptr;
// Set by the first open() once CasterApp::open() has run, and not cleared after. It tells later
// calls that AppSettings::instance() can be used, so they rewrite that store instead of opening a
// QSettings of their own on the ini file.
bool g_formStoreOpened = false;

// Holds the clock, the program and its window for the length of one test. The members stand in the
// order they depend on each other: the program gets the clock's address and the window gets the
// program's pointer.
struct FormProgram
{
    // ShellOptions takes the address of this clock, so it is declared first and outlives the
    // program that was handed it.
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;

    // Rewrites the settings store, builds program and window, then opens the program and returns
    // what CasterApp::open() gave, which callers check with QVERIFY. With writeSettings false the
    // store stays empty and the settings argument is ignored, which is how a test sees the
    // built-in defaults.
    bool open(const QVariantMap &settings = {}, bool writeSettings = true, bool headless = true)
    {
        // The folder is made on first use and shared by all programs of this process, so files one
        // program leaves in "data" are there for the next. Only the settings are reset between
        // them.
        if (!g_formTmp)
            g_formTmp = new QTemporaryDir;
        const QString data = g_formTmp->filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        QVariantMap values;
        if (writeSettings) {
            // The auto-start keys go in first and the caller's settings after them.
            // QVariantMap::insert replaces a value under the same key, so a test can still switch
            // a start on.
            values.insert(QStringLiteral("Misc/autoStartCaster"), false);
            for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
                values.insert(QLatin1String(key), false);
            for (auto it = settings.begin(); it != settings.end(); ++it)
                values.insert(it.key(), it.value());
        }
        std::unique_ptr<QSettings> file;
        // Two cases: on the first call a temporary QSettings is made on the ini file and owned by
        // "file"; later the process-wide store is used and "file" stays null. Whether "file" is
        // null also picks the right sync() further down.
        QSettings *store = g_formStoreOpened ? static_cast<QSettings *>(AppSettings::instance())
                                         : (file.reset(new QSettings(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)), file.get());
        // Drops the keys of the program before, so a test sees nothing but its own values,
        // whatever order the tests run in.
        store->clear();
        for (auto it = values.begin(); it != values.end(); ++it)
            store->setValue(it.key(), it.value());
        // The program's own store writes through its own sync, which keeps
        // its last whole copy; another hand's write would read as an edit.
        file ? store->sync() : AppSettings::instance()->sync();
        // Closes the temporary store before the program is made, so two objects do not hold the
        // settings at once. On later calls it is already null and this does nothing.
        file.reset();
        ShellOptions o;
        o.dataDir = data;
        o.headless = headless;
        o.clock = &clock;
        app.reset(new CasterApp(o));
        // The window has to exist before the program opens, because opening is what fits the form
        // to the settings. Unopened it has 14 tabs (see removeTabByText), opened with the default
        // settings it has the nine of tabStrip.
        window.reset(new MainWindow(app.get()));
        const bool opened = app->open();
        // Set even when open() failed, since the program's store is taken to be in place by then.
        g_formStoreOpened = true;
        return opened;
    }
    // The window goes first because it was built on the raw program pointer and the server points
    // back at it as its display. A test that has already reset the window itself may still run
    // this; resetting a null pointer does nothing.
    ~FormProgram()
    {
        window.reset();
        app.reset();
    }
    // Searches the whole widget tree by object name and gives null when the name is missing or
    // belongs to another type. Most callers use the result directly, so a widget renamed in the
    // form has to be renamed here too.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    // Separators become "-", so one list comparison covers texts, order and grouping. Submenus
    // show up by their title alone; their own entries are not listed.
    QStringList entries(QMenu *menu) const
    {
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    // Strips the access key mark before comparing, so "File" finds "&File". Gives null when no
    // title matches.
    QMenu *menu(const QString &title) const
    {
        for (QAction *a : window->menuBar()->actions()) {
            if (QString(a->text()).remove(QLatin1Char('&')) == title)
                return a->menu();
        }
        return nullptr;
    }
    // Takes the first entry whose text is exactly equal, dots and marks included, or null.
    // Separators are passed over, as they could carry a text too.
    QAction *entry(QMenu *menu, const QString &text) const
    {
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator() && a->text() == text)
                return a;
        }
        return nullptr;
    }
};

QStringList comboTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The blanks before the line breaks belong to the tab texts. The order counts as well, because
// tabStrip compares the whole list at once.
const QStringList kNineTabs{QStringLiteral("Status"), QStringLiteral("Caster\nand Clients"),
                            QStringLiteral("Serial \nStreams"), QStringLiteral("Relay \nStreams"),
                            QStringLiteral("Pushed-In\nStreams"), QStringLiteral("Pushed-Out\nStreams"),
                            QStringLiteral("Raw \nTCP/IP"), QStringLiteral("Nearest"), QStringLiteral("AVL")};

// Has to be a global: Qt takes a plain function as message handler, so the collector cannot carry
// a list of its own.
QStringList g_messages;
// Keeps the text and does not pass it on to the handler it replaced, so messages are not printed
// while it is installed.
void collectMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself; it fills the rows for the slot of the same name, which then runs once for each row.
class TestMainWindowForm : public QObject
{
    Q_OBJECT
private slots:
    void tabStrip_data();
    void tabStrip();
    void removeTabByText();
    void formContract_data();
    void formContract();
    void sortAndReportLists();
    void switchesWithoutSettingsFile();
    void setUpFromServerAndSettings();
    void publicCasterButton();
    void noSlotByNameWarning();
    void consolePanel();
    void menuBar();
    void autoBackupEntryFollowsRate_data();
    void autoBackupEntryFollowsRate();
    void refilledMenusKeepTheirSize();
    void pendingEntriesAndCommands();
    void systemLogsOpenRunCountViewer();
    void baseStationLogsOpenLogViewer();
    void navFiltersGetPositionChartsWithADisplay();
    void tabPictures();
};

void TestMainWindowForm::tabStrip_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("tabs");
    QTest::newRow("default") << QVariantMap() << kNineTabs;
    // Each switch adds its own tab behind the nine, so the expected list is the fixed one plus one
    // text, ten in all.
    QTest::newRow("DEBUG") << QVariantMap{{QStringLiteral("Misc/DEBUG"), true}}
                           << (kNineTabs + QStringList{QStringLiteral("Debug")});
    QTest::newRow("UDP_Allowed") << QVariantMap{{QStringLiteral("Misc/UDP_Allowed"), true}}
                                 << (kNineTabs + QStringList{QStringLiteral("UDP\nSender")});
}

void TestMainWindowForm::tabStrip()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, tabs);
    FormProgram p;
    QVERIFY(p.open(settings));
    QCOMPARE(p.window->tabTexts(), tabs);
}

void TestMainWindowForm::removeTabByText()
{
    // This program is never opened, so no tab has been taken out by the settings and the window
    // still shows the form as it was built.
    CasterApp app{ShellOptions()};
    MainWindow w(&app);
    const QStringList form = w.tabTexts();
    QCOMPARE(form.size(), 14);
    // Neither call may remove a tab: an empty text matches none, and the second text differs from
    // "Serial \nStreams" in its blank and line break.
    w.removeTabByText(QString());
    w.removeTabByText(QStringLiteral("Serial Streams")); // the blank before the break is part of the text
    QCOMPARE(w.tabTexts(), form);
    // Of two tabs with one text only the first goes.
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // Makes a second "Status" at index 3. Once the first one at index 0 is removed, the copy moves
    // down to index 2 and the caster tab from 1 to 0. Had the copy gone instead, index 0 would
    // still read "Status".
    tabs->setTabText(3, QStringLiteral("Status"));
    w.removeTabByText(QStringLiteral("Status"));
    QCOMPARE(w.tabTexts().size(), 13);
    QCOMPARE(w.tabTexts().at(2), QStringLiteral("Status"));
    QCOMPARE(w.tabTexts().at(0), QStringLiteral("Caster\nand Clients"));
}

void TestMainWindowForm::formContract_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("text");
    // Three values: 0 expects the box to be unticked, 1 ticked, and -1 leaves the state out of the
    // check. Some check boxes also use -1, where the row is just about class and text.
    QTest::addColumn<int>("checked"); // -1: not a check box
    // The widget's name doubles as the row's name, so a failing row says which widget it was. An
    // empty text means the text is not compared.
    auto row = [](const char *name, const char *cls, const char *text, int checked = -1) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromUtf8(text) << checked;
    };
    // Double blanks, line breaks and spellings are compared exactly as the form has them, so a
    // changed label needs its row changed too.
    row("ckbxShowPushOutConnection", "QCheckBox", "Show  Connection");
    row("tbStreamTypes", "QToolButton", "Types  ");
    row("tbStreams", "QToolButton", "Streams  ");
    row("tbtVerboseLevel", "QToolButton", "Log Threshold  ");
    row("chHightlightBase", "QCheckBox", "Hightlight", 0);
    row("chHightlightClient", "QCheckBox", "Highlight", 0);
    row("chHideCMDs", "QCheckBox", "Hide CMDs", 1);
    row("lbReservedSummay", "QLabel", "Reserved MountPts");
    row("chBxAutoStartCaster_1", "QCheckBox", "Auto start");
    row("chBxAutoStartCaster_2", "QCheckBox", "Auto Start");
    row("btListBannedIPs", "QPushButton", "  B  ");
    row("label_40", "QLabel", "Client Managment");
    row("txtClientSummary", "QPlainTextEdit", "");
    row("txtDataSourceSummary", "QPlainTextEdit", "");
    row("textLog", "QTextBrowser", "");
    row("chBxSecureAVLsvr", "QCheckBox", "Secure Socket", 0);
    row("chBxFileSaveAVL", "QCheckBox", "Log Data", 1);
    row("label_2", "QLabel", "Run P \nTasks");
    row("chkBx_ReceiveMode", "QCheckBox", "Receive Only Mode \nReport inbound UDP packets");
    row("chkBx_BcastUDP", "QCheckBox", "Broadcast UPD ");
    row("serialStreamTableWidget", "SerialStreamTable", "");
    row("relayStreamTableWidget", "RelayStreamTable", "");
    row("pushedInStreamTableWidget", "PushedInStreamTable", "");
    row("pushedOutStreamTableWidget", "PushedOutStreamTable", "");
    row("tppipTableWidget", "RawTcpTable", "");
    row("nearestTableWidget", "NearestTable", "");
    row("btKORVIDsetUp", "QPushButton", "Public Caster...");
}

void TestMainWindowForm::formContract()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, text);
    QFETCH(int, checked);
    // The program is not opened, so texts and ticks are those the form itself sets, before any
    // setting has touched them.
    CasterApp app{ShellOptions()};
    MainWindow w(&app);
    QWidget *widget = w.findChild<QWidget *>(name);
    QVERIFY(widget);
    // className() names the object's own class, not a base. A plain table widget in place of
    // SerialStreamTable would fail here, although findChild would accept it.
    QCOMPARE(QLatin1String(widget->metaObject()->className()), cls);
    // Labels, buttons and check boxes share no base class with a text() method, so the text is
    // read through the Qt property of that name.
    if (!text.isEmpty())
        QCOMPARE(widget->property("text").toString(), text);
    if (checked >= 0)
        QCOMPARE(qobject_cast<QAbstractButton *>(widget)->isChecked(), checked == 1);
}

// The quirks that are no texts: ranges, widths, menus, icons.
void TestMainWindowForm::sortAndReportLists()
{
    FormProgram p;
    QVERIFY(p.open());
    const QStringList sorts{QStringLiteral(" Sort by..."), QStringLiteral("Sort by Name"),
                            QStringLiteral("Sort by Connection State"), QStringLiteral("Sort by Connection Percent"),
                            QStringLiteral("Sort by Connection UpTime"), QStringLiteral("Sort by Connection Cnt"),
                            QStringLiteral("Sort by Input Data"), QStringLiteral("Sort by Output Data"),
                            QStringLiteral("Sort by Current Client Cnt"), QStringLiteral("Sort by Total Client Cnt"),
                            QStringLiteral("Sort by Logged Streams"), QStringLiteral("Sort by Active ZIDE uses"),
                            QStringLiteral("Sort by Port Used")};
    // mid(0, 12) keeps indexes 0 to 11 of the 13 entries and so drops "Sort by Port Used", which
    // the raw TCP list alone has.
    QStringList serial = sorts.mid(0, 12);
    // The serial list replaces the entries for connection state and percent but keeps their
    // places. "Sort by Connection UpTime" is therefore at index 4 in all five boxes, and an index
    // means the same sorting in each where it is used.
    serial[2] = serial[3] = QStringLiteral("  (not used)");
    const struct {
        const char *name;
        QStringList entries;
    } boxes[] = {{"cbSortRawTCPSlots", sorts},         {"cbSortRelaySlots", sorts.mid(0, 12)},
                 {"cbSortPushInSlots", sorts.mid(0, 12)}, {"cbSortPushOutSlots", sorts.mid(0, 12)},
                 {"cbSortSerialSlots", serial}};
    for (const auto &b : boxes) {
        auto *box = p.find<QComboBox>(QLatin1String(b.name));
        QCOMPARE(comboTexts(box), b.entries);
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->toolTip(), QStringLiteral("Sort the current slots by name, upTime, and other displayed labels"));
    }
    // The "---" lines are ordinary items with a text and take an index: "Status Report to Console"
    // is item 2, not 1. Code that acts on the index has to count them.
    auto *reports = p.find<QComboBox>(QStringLiteral("cbPushInReports"));
    QCOMPARE(comboTexts(reports),
             (QStringList{" Select a Report...", "---", "Status Report to Console", "Show Logs", "List MountPts",
                          "---", "Plot Active Push-Ins", "Plot Active and Recent", "Plot All Push-Ins"}));
    QCOMPARE(reports->currentIndex(), 0);

    auto *avlPort = p.find<QSpinBox>(QStringLiteral("avlPort"));
    QCOMPARE(avlPort->minimum(), 80);
    QCOMPARE(avlPort->maximum(), 65000);
    QCOMPARE(avlPort->prefix(), QStringLiteral("Port: "));
    auto *udpPort = p.find<QSpinBox>(QStringLiteral("udpPortNum"));
    QCOMPARE(udpPort->minimum(), 400);
    QCOMPARE(udpPort->maximum(), 60000);
    QCOMPARE(udpPort->value(), 5000);
    auto *access = p.find<QComboBox>(QStringLiteral("cBox_AVLaccessStyle"));
    // Its width follows its entries, so none of them is cut.
    QVERIFY(access->maximumWidth() >= access->sizeHint().width());
    QCOMPARE(p.find<QToolButton>(QStringLiteral("tbtVerboseLevel"))->contextMenuPolicy(), Qt::PreventContextMenu);
    // The name is passed on as the failure message, as the loop would otherwise not tell which
    // button lacks its icon.
    for (const char *icon : {"tbtRefresh", "tbtRefreshAll", "tbtSave", "tbtCopy", "tbtScrollUp", "tbtClear",
                             "tbtScrollDown", "tbtPause", "tbAVL_Web"})
        QVERIFY2(!p.find<QToolButton>(QLatin1String(icon))->icon().isNull(), icon);
}

void TestMainWindowForm::switchesWithoutSettingsFile()
{
    FormProgram p;
    // The second argument leaves the store empty, without even the auto-start keys that open()
    // normally writes. What the boxes show is then the program's own default for each missing key.
    QVERIFY(p.open({}, false));
    for (const char *on : {"ckbxAutoStartTcpIp", "cbNearestAutoStart", "ckbxShowPushOutConnection"})
        QVERIFY2(p.find<QCheckBox>(QLatin1String(on))->isChecked(), on);
    for (const char *off : {"chkBx_ShowClientConnections", "chkBx_ShowClientData", "chkBx_LooseNMEAchecking",
                            "chkBx_ShowClientCommands", "cbNearestVerbose", "ckbxStartPushedInAsLog"})
        QVERIFY2(!p.find<QCheckBox>(QLatin1String(off))->isChecked(), off);
    QVERIFY(!p.window->tabTexts().contains(QStringLiteral("Debug")));
}

void TestMainWindowForm::setUpFromServerAndSettings()
{
    // The certificate files must exist before the program opens with their paths in its settings.
    // Declared ahead of the program, they also outlast it.
    TestCerts certs;
    QVERIFY2(certs.make(), qPrintable(certs.error()));
    FormProgram p;
    // The first caster's keys carry no number, the others count from 1: "Caster-Client/1/" is the
    // second caster and "Caster-Client/3/" the fourth. The third gets no keys at all, to show what
    // an unnamed caster looks like.
    QVERIFY(p.open({{QStringLiteral("Caster-Client/Nickname"), QStringLiteral("Alpha")},
                    {QStringLiteral("Caster-Client/1/Nickname"), QStringLiteral("Bravo")},
                    {QStringLiteral("Caster-Client/1/AutoStart"), true},
                    {QStringLiteral("Caster-Client/1/UseSecure"), true},
                    {QStringLiteral("Caster-Client/1/CertPath"), certs.path(QStringLiteral("leaf.crt"))},
                    {QStringLiteral("Caster-Client/1/KeyPath"), certs.path(QStringLiteral("leaf.key"))},
                    {QStringLiteral("Caster-Client/3/Nickname"), QStringLiteral("Delta")},
                    {QStringLiteral("Misc/autoReParsingList"), QStringLiteral(",A,,B,")},
                    {QStringLiteral("Misc/showClientApiDetails"), true},
                    {QStringLiteral("Misc/homeCityState"), QStringLiteral("Springfield")},
                    {QStringLiteral("Misc/operatorName"), QStringLiteral("Op Erator")},
                    {QStringLiteral("Misc/slowRetryConnectRate"), 1800000},
                    {QStringLiteral("Pushed/startAsLogging"), true},
                    {QStringLiteral("RawTcp/autoStart"), false},
                    {QStringLiteral("Nearest/autoStart"), false}}));
    TheServer *server = p.app->server();
    // In panel order. "Caster-3" is the name a caster gets when the settings give none, numbered
    // by its place counted from 1.
    const struct {
        const char *title;
        bool autoStart;
        bool secure;
    } panels[] = {{"Alpha", false, false}, {"Bravo", true, true}, {"Caster-3", false, false}, {"Delta", false, false}};
    for (int i = 0; i < 4; ++i) {
        // Widget names count from 1 while the settings count from 0. For i = 1 the keys under
        // "Caster-Client/1/" show in gbCaster2, with the title "Bravo".
        const QString n = QString::number(i + 1);
        QCOMPARE(p.find<QGroupBox>(QStringLiteral("gbCaster") + n)->title(), QLatin1String(panels[i].title));
        QCOMPARE(p.find<QCheckBox>(QStringLiteral("chBxAutoStartCaster_") + n)->isChecked(), panels[i].autoStart);
        // isHidden() asks for the label's own state. isVisible() would also need its tab and the
        // window to be on show, and could not tell the panels apart here.
        QCOMPARE(!p.find<QLabel>(QStringLiteral("lbSecureCaster_") + n)->isHidden(), panels[i].secure);
    }
    // The setting ",A,,B," has empty pieces at both ends and in the middle; they are dropped and
    // "A" and "B" stay in order.
    QCOMPARE(server->settings().autoReParsingList(), (QStringList{"A", "B"}));
    // The one key Misc/showClientApiDetails must reach two places, the window's check box here and
    // the server's setting on the next line.
    QVERIFY(p.find<QCheckBox>(QStringLiteral("chkBx_ShowClientCommands"))->isChecked());
    QVERIFY(server->settings().showClientApiDetails());
    QVERIFY(p.find<QCheckBox>(QStringLiteral("ckbxStartPushedInAsLog"))->isChecked());
    QVERIFY(!p.find<QCheckBox>(QStringLiteral("ckbxAutoStartTcpIp"))->isChecked());
    QVERIFY(!p.find<QCheckBox>(QStringLiteral("cbNearestAutoStart"))->isChecked());
    QCOMPARE(server->settings().homeCityState(), QStringLiteral("Springfield"));
    QCOMPARE(server->settings().operatorName(), QStringLiteral("Op Erator"));
    QCOMPARE(server->settings().slowRetryConnectRate(), 1800012); // the server marks its own rates with 12
    // The cast turns the window's pointer into that of its ServerDisplay base, which need not be
    // the same address, so both sides are compared as the same type.
    QCOMPARE(server->display(), static_cast<ServerDisplay *>(p.window.get()));
    // The caster table selector lists the four casters by name.
    QCOMPARE(comboTexts(p.find<QComboBox>(QStringLiteral("cbShowCasterTables"))),
             (QStringList{" Alpha", " Bravo", " Caster-3", " Delta"}));
    QCOMPARE(p.window->windowTitle(), QStringLiteral("veskNTRIP  (3.19)"));
    // The reservation list's context actions.
    QStringList actions;
    for (QAction *a : p.find<QListWidget>(QStringLiteral("lstWidget_Reservations"))->actions())
        actions << a->text();
    QCOMPARE(actions, (QStringList{"Add...", "Edit...", "Remove", "Report"}));
    // The bad-connection count shows on the switch that hides them.
    p.window->showBadConnectionCount(0);
    QCOMPARE(p.find<QCheckBox>(QStringLiteral("chkHideBadConnections"))->text(), QStringLiteral("Hide Bad\nConnections"));
    // A count above zero adds a third line with the number grouped by thousands, 1234 as "1,234".
    // Zero, checked before, leaves that line out.
    p.window->showBadConnectionCount(1234);
    QCOMPARE(p.find<QCheckBox>(QStringLiteral("chkHideBadConnections"))->text(),
             QStringLiteral("Hide Bad\nConnections\nTo date: 1,234"));
    // The window goes before the server: the server no longer points at it.
    p.window.reset();
    QVERIFY(!server->display());
}

void TestMainWindowForm::publicCasterButton()
{
    for (const QString &host : {QString(), QStringLiteral("caster.example.org")}) {
        // Declared inside the loop, so the first program and window are gone before the second
        // open() rewrites the shared store.
        FormProgram p;
        QVERIFY(p.open({{QStringLiteral("Misc/publicCasterHost"), host}}));
        auto *button = p.find<QPushButton>(QStringLiteral("btKORVIDsetUp"));
        QCOMPARE(button->isHidden(), host.isEmpty());
        // The configured host must not appear in the tool tip, neither when it is empty nor when
        // it is set.
        QVERIFY(!button->toolTip().contains(QStringLiteral("example")));
    }
}

void TestMainWindowForm::noSlotByNameWarning()
{
    g_messages.clear();
    // Qt reports a slot named like on_x_y without a matching object through the message handler
    // while the form is set up, so the collector must be in place before the window is built.
    QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    {
        CasterApp app{ShellOptions()};
        MainWindow w(&app);
    }
    // Put back before the checks below: a failing QVERIFY2 returns at once and would otherwise
    // leave the collector installed for the tests that follow.
    qInstallMessageHandler(previous);
    for (const QString &m : g_messages)
        QVERIFY2(!m.contains(QStringLiteral("connectSlotsByName")), qPrintable(m));
}

void TestMainWindowForm::consolePanel()
{
    FormProgram p;
    // The third argument asks for a program that is not headless, unlike the default of open().
    QVERIFY(p.open({}, true, false));
    Console *console = p.app->console();
    console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("Panel test entry 4711"), false, 2, 0);
    auto *log = p.find<QTextBrowser>(QStringLiteral("textLog"));
    // QTRY_VERIFY keeps the event loop running and looks again until the text is there or its time
    // is up, so the panel may fill after addEntry() has returned.
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("Panel test entry 4711")));
    MountPt stream;
    stream.setType(MountPtType::Relay);
    // The name is set before the stream is reported, because it is what the summary is searched
    // for.
    stream.setName(QStringLiteral("SIDE1"));
    console->noteStreamUp(&stream, 0);
    QTRY_VERIFY(p.find<QPlainTextEdit>(QStringLiteral("txtDataSourceSummary"))->toPlainText().contains(QStringLiteral("SIDE1")));
    p.window->closeWithoutAsking();
}

void TestMainWindowForm::autoBackupEntryFollowsRate_data()
{
    QTest::addColumn<QVariant>("rate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ticked");
    // An invalid QVariant stands for "no such key": the test then leaves Misc/bkupRate out, and
    // the default rate is what gets checked.
    QTest::newRow("never (the default)") << QVariant() << QStringLiteral("Auto Back-Up, every Never auto run") << false;
    QTest::newRow("daily") << QVariant(24) << QStringLiteral("Auto Back-Up, every 24 hours") << true;
    // The rate is in hours. 168 is 7 times 24 and reads as "1 week", while 24 stays "24 hours".
    QTest::newRow("weekly") << QVariant(168) << QStringLiteral("Auto Back-Up, every 1 week") << true;
}

void TestMainWindowForm::autoBackupEntryFollowsRate()
{
    QFETCH(QVariant, rate);
    QFETCH(QString, text);
    QFETCH(bool, ticked);
    FormProgram p;
    QVariantMap settings;
    if (rate.isValid())
        settings.insert(QStringLiteral("Misc/bkupRate"), rate);
    QVERIFY(p.open(settings));
    QMenu *backup = p.entry(p.menu(QStringLiteral("Misc")), QStringLiteral("Back-Up"))->menu();
    QAction *autoRun = p.entry(backup, text);
    // The entry is found by its full text, rate included, so a wrong rate gives null. The message
    // then lists the entries the menu really has, parted by "|".
    QVERIFY2(autoRun, qPrintable(p.entries(backup).join(QLatin1Char('|'))));
    QCOMPARE(autoRun->isChecked(), ticked);
}

void TestMainWindowForm::menuBar()
{
    FormProgram p;
    QVERIFY(p.open());
    QStringList titles;
    for (QAction *a : p.window->menuBar()->actions())
        titles << a->text();
    // The ZIDE dialogs are in each stream tab's menu, not in the menu bar.
    // Each with its access key (Alt+F, Alt+E, ...).
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&SetUp", "&Reports", "&Misc", "&Help"}));
    QCOMPARE(p.entries(p.menu(QStringLiteral("File"))), QStringList{"Exit"});
    QMenu *misc = p.menu(QStringLiteral("Misc"));
    // The two "-" in a row are two separator actions. entries() reports both, even where the menu
    // draws them as one line.
    QCOMPARE(p.entries(misc),
             (QStringList{"Data File Settings...", "Data File Management...", "-", "Auto Report Settings...",
                          "eMail Settings...", "-", "-", "Back-Up", "-", "DSRC Encodings...", "View CERT Exceptions...",
                          "Caster Table Filtering...", "-", "Display Filtering", "Verbosity"}));
    QCOMPARE(p.entry(misc, QStringLiteral("eMail Settings..."))->toolTip(),
             QStringLiteral("Edit key settings for eMail sending."));
    QMenu *backup = p.entry(misc, QStringLiteral("Back-Up"))->menu();
    // Built from the service's own wording, so this test does not depend on the default rate;
    // autoBackupEntryFollowsRate checks the wording itself.
    const QString autoText = QStringLiteral("Auto Back-Up, every %1").arg(p.app->backups()->rateText());
    QCOMPARE(p.entries(backup), (QStringList{"Back-Up Now", "-", autoText, "Send Back-Ups off site",
                                             "Recover a prior Back-Up...", "Restore a prior Back-Up...", "-",
                                             "Back-Up Settings..."}));
    // The restore tip that every backup's log.html carries names this path.
    QVERIFY(BackupArchive::headerText(QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                                      QStringLiteral("BkUp_"))
                .contains(QStringLiteral("Misc -> Back-Up -> Restore a prior Back-Up...")));
    for (const QString &checkable : {autoText, QStringLiteral("Send Back-Ups off site")})
        QVERIFY(p.entry(backup, checkable)->isCheckable());
    // No setting was given for it, so this is the switch's default state.
    QVERIFY(p.entry(backup, QStringLiteral("Send Back-Ups off site"))->isChecked());
    QMenu *help = p.menu(QStringLiteral("Help"));
    QCOMPARE(p.entries(help), (QStringList{"About...", "Check for update...", "Online Help", "-"}));
    QAction *update = p.entry(help, QStringLiteral("Check for update..."));
    QVERIFY(update->isEnabled());
    QVERIFY(!update->toolTip().contains(QStringLiteral("install")));

    // The console panel's pop-up buttons show the very menus of the menu bar.
    QMenu *filtering = p.entry(misc, QStringLiteral("Display Filtering"))->menu();
    QCOMPARE(p.entries(filtering), (QStringList{"Disable All Filters", "-", "By Types", "By Stream"}));
    // These compare pointers, not texts: button and menu bar must share one QMenu object. With two
    // menus of equal entries, a tick set in one would not show in the other.
    QCOMPARE(p.find<QToolButton>(QStringLiteral("tbtVerboseLevel"))->menu(), p.entry(misc, QStringLiteral("Verbosity"))->menu());
    QCOMPARE(p.find<QToolButton>(QStringLiteral("tbStreamTypes"))->menu(), p.entry(filtering, QStringLiteral("By Types"))->menu());
    QMenu *byStream = p.entry(filtering, QStringLiteral("By Stream"))->menu();
    QCOMPARE(p.find<QToolButton>(QStringLiteral("tbStreams"))->menu(), byStream);
    QVERIFY(!byStream->toolTipsVisible());
    QVERIFY(misc->toolTipsVisible());
}

void TestMainWindowForm::refilledMenusKeepTheirSize()
{
    FormProgram p;
    QVERIFY(p.open());
    // These three menus are filled by what is connected to aboutToShow, so the signal is emitted
    // by hand in place of opening the menu. The first round gives the state that all later ones
    // are measured against.
    for (QMenu *m : {p.window->editMenu(), p.window->setupMenu(), p.window->reportsMenu()}) {
        emit m->aboutToShow();
        const QStringList first = p.entries(m);
        QVERIFY(!first.isEmpty());
        // findChildren() goes through all levels and also counts objects that are no longer shown
        // in the menu. An old submenu taken out but not deleted would leave entries() unchanged
        // and show up only in these counts.
        const int children = m->findChildren<QMenu *>().size();
        const int actions = m->findChildren<QAction *>().size();
        // The loop does not return to the event loop, so objects merely marked with deleteLater()
        // would still be counted. One submenu left behind at each refill would end as 100 too
        // many.
        for (int i = 0; i < 100; ++i)
            emit m->aboutToShow();
        QCOMPARE(p.entries(m), first);
        QCOMPARE(m->findChildren<QMenu *>().size(), children);
        QCOMPARE(m->findChildren<QAction *>().size(), actions);
    }
    QCOMPARE(p.entries(p.window->editMenu()),
             (QStringList{"Cut", "Copy", "Copy, as Plain Text", "Copy, as HTML", "Paste", "-", "Preferences...", "-"}));
    QVERIFY(!p.entry(p.window->editMenu(), QStringLiteral("Cut"))->isEnabled());
    QVERIFY(!p.entry(p.window->editMenu(), QStringLiteral("Paste"))->isEnabled());
    QCOMPARE(p.entries(p.window->reportsMenu()),
             (QStringList{"Active Users", "All Streams", "-", "Accounts", "-", "Network Traffic", "Monitoring...",
                          "System Logs...", "Base Station Logs...", "Base Station Events...", "-", "Map View of Bases",
                          "Map View, Bases+Users", "Map View, Users"}));
    QCOMPARE(p.entry(p.window->reportsMenu(), QStringLiteral("Base Station Events..."))->toolTip(),
             QStringLiteral("Review prior user and base station connection events"));
    for (const char *title : {"Map View of Bases", "Map View, Bases+Users", "Map View, Users"}) {
        QMenu *maps = p.entry(p.window->reportsMenu(), QLatin1String(title))->menu();
        QCOMPARE(p.entries(maps), (QStringList{"Static Map", "Auto Refresh Map"}));
        for (QAction *a : maps->actions())
            QVERIFY(a->isEnabled());
    }
    // The entry is listed but switched off, which the comparison of texts above cannot show.
    QVERIFY(!p.entry(p.window->reportsMenu(), QStringLiteral("Monitoring..."))->isEnabled());
    QMenu *ipBan = p.entry(p.window->setupMenu(), QStringLiteral("IP Ban/Block Settings"))->menu();
    QCOMPARE(p.entries(ipBan), (QStringList{"General Setup Values...", "Show Blocked IP entries...", "Block an IP...",
                                            "-", "Block a MountPt...", "Block a User Email...", "-",
                                            "Blocked IPs Report", "IP Use Report", "User Agents Report"}));
}

void TestMainWindowForm::pendingEntriesAndCommands()
{
    FormProgram p;
    // A rate has to be set so that the automatic backup is on at the start. The trigger further
    // down is then a switch from on to off.
    QVERIFY(p.open({{QStringLiteral("Misc/bkupRate"), 24}}));
    Console *console = p.app->console();
    p.window->dummyAction();
    bool logged = false;
    // The snapshot holds other entries too, so the flag gathers over all of them and one entry
    // matching in both text and level is enough.
    for (const ConsoleEntry &e : console->snapshot())
        logged |= e.text == QStringLiteral("Pending new feature to be implmented in VESK release 2.x") && e.level == 4;
    QVERIFY(logged);

    // Entries whose commands the other parts of the window bring are there,
    // switched off; the ones on existing windows work.
    emit p.window->setupMenu()->aboutToShow();
    QMenu *misc = p.menu(QStringLiteral("Misc"));
    QMenu *help = p.menu(QStringLiteral("Help"));
    // The set-up menu's entries can be looked up because the signal above has just filled it;
    // before that, entry() could return null for them.
    const struct {
        QMenu *menu;
        const char *text;
        bool enabled;
    } entries[] = {{misc, "Data File Settings...", true},       {misc, "DSRC Encodings...", true},
                   {misc, "Data File Management...", true},      {misc, "eMail Settings...", true},
                   {misc, "Auto Report Settings...", true},
                   {misc, "View CERT Exceptions...", true},      {help, "About...", true},
                   {help, "Online Help", true},                 {p.window->setupMenu(), "Add a Serial Stream", true},
                   {p.window->setupMenu(), "Add a Raw TCP/IP Stream", true},
                   {p.window->setupMenu(), "Add a NEARest Stream", true},
                   {p.window->setupMenu(), "Manage User Accounts...", true},
                   {p.window->setupMenu(), "Manage Customer Accounts...", true},
                   {p.window->setupMenu(), "Map Display Settings...", true}};
    for (const auto &e : entries)
        QCOMPARE(p.entry(e.menu, QLatin1String(e.text))->isEnabled(), e.enabled);

    // The backup switches act on the backup service and say so.
    QMenu *backup = p.entry(misc, QStringLiteral("Back-Up"))->menu();
    // Taken by position, as its text changes with the rate: "Back-Up Now" is 0, the separator 1
    // and the automatic backup 2.
    QAction *autoRun = backup->actions().at(2);
    QVERIFY(p.app->backups()->autoRun());
    // trigger() acts like a click: it flips the tick and runs the connected command, so the tick
    // and the service must both be off afterwards.
    autoRun->trigger();
    QVERIFY(!autoRun->isChecked());
    QVERIFY(!p.app->backups()->autoRun());
    bool cautioned = false;
    // Only the start of the text is compared, as more may follow the markup. The level must be
    // that of a caution, 6 here.
    for (const ConsoleEntry &e : console->snapshot())
        cautioned |= e.text.startsWith(QStringLiteral("Auto Back-Up process <font color=red><b>Disabled")) && e.level == 6;
    QVERIFY(cautioned);

    // "Caster SetUp" brings the caster tab forward.
    p.entry(p.window->setupMenu(), QStringLiteral("Caster SetUp"))->trigger();
    QCOMPARE(p.find<QTabWidget>(QStringLiteral("tabWidget"))->tabText(p.find<QTabWidget>(QStringLiteral("tabWidget"))->currentIndex()),
             QStringLiteral("Caster\nand Clients"));
    // "Map Display Settings..." shows the one map settings dialog over the program's settings.
    p.entry(p.window->setupMenu(), QStringLiteral("Map Display Settings..."))->trigger();
    // Found by type among the window's children, so the dialog must have the window as parent.
    // That the dialog is still visible after trigger() also shows that the command does not wait
    // for it to close.
    auto *maps = p.window->findChild<MapSetupDialog *>();
    QVERIFY(maps && maps->isVisible());
    QCOMPARE(p.app->server()->mapSetupDialog(), p.app->mapSettings());
    // "Manage User Accounts..." opens the accounts window.
    p.entry(p.window->setupMenu(), QStringLiteral("Manage User Accounts..."))->trigger();
    QVERIFY(p.window->accountsWindow());

    // "Manage Customer Accounts..." shows the customer list.
    p.entry(p.window->setupMenu(), QStringLiteral("Manage Customer Accounts..."))->trigger();
    auto *customers = p.window->findChild<CustomerListDialog *>();
    QVERIFY(customers);
    QVERIFY(customers->isVisible());
    customers->hide();
    // A caster panel's IP map button opens that listener's identity dialog.
    QString opened;
    // The click below does not return while the dialog is open, so what closes it must be running
    // beforehand. The timer ticks inside the dialog's own event loop, every 20 ms, until the
    // active modal window is of the wanted type.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &opened]() {
        if (auto *d = qobject_cast<IPmappingDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            // The timer cannot be deleted outright inside its own timeout, so its deletion is put
            // off. It is also the connection's context, so the lambda goes with it.
            poll->deleteLater();
            // The title is read before reject(), which ends the dialog and lets click() return. An
            // empty title after the click means that the dialog was never met.
            opened = d->windowTitle();
            d->reject();
        }
    });
    poll->start(20);
    p.find<QPushButton>(QStringLiteral("btCasterIPmaps2"))->click();
    QVERIFY(!opened.isEmpty());
    // The push-in page's "Set Up..." opens the push-in settings.
    bool pushInSettings = false;
    // The same pattern as above with a timer of its own. The push-in dialog needs no title check,
    // so a flag is enough.
    auto *poll2 = new QTimer;
    QObject::connect(poll2, &QTimer::timeout, poll2, [poll2, &pushInSettings]() {
        if (auto *d = qobject_cast<EditPUSHinSettings *>(QApplication::activeModalWidget())) {
            poll2->stop();
            poll2->deleteLater();
            pushInSettings = true;
            d->reject();
        }
    });
    poll2->start(20);
    p.find<QPushButton>(QStringLiteral("btPushedCastersSettings"))->click();
    QVERIFY(pushInSettings);

    // Exit closes through the saving shut-down.
    p.entry(p.menu(QStringLiteral("File")), QStringLiteral("Exit"))->trigger();
    // Checked straight after the trigger, so the shut-down must have run before the command
    // returns, not later from the event loop.
    QVERIFY(p.app->masterShutDownRan());
}

// Each tab as the operator sees it; with VESK_TAB_PICTURES set the pictures
// are kept there. The form makes no web engine process.
void TestMainWindowForm::tabPictures()
{
    FormProgram p;
    // With DEBUG on, the optional Debug tab is pictured too, as the tenth.
    QVERIFY(p.open({{QStringLiteral("Misc/DEBUG"), true}}));
    p.window->resize(1100, 760);
    p.window->show();
    auto *tabs = p.find<QTabWidget>(QStringLiteral("tabWidget"));
    // Empty when the variable is not set; the pictures are then still taken and checked, but not
    // saved.
    const QString keep = qEnvironmentVariable("VESK_TAB_PICTURES");
    for (int i = 0; i < tabs->count(); ++i) {
        // A tab widget shows just its current page, so each one is brought forward before the
        // window is drawn into the pixmap.
        tabs->setCurrentIndex(i);
        const QPixmap picture = p.window->grab();
        QVERIFY(!picture.isNull());
        // The number is filled with zeros to two digits, so tab 3 becomes tab03.png and the files
        // sort in tab order.
        if (!keep.isEmpty())
            picture.save(QStringLiteral("%1/tab%2.png").arg(keep).arg(i, 2, 10, QLatin1Char('0')));
    }
    const QString self = QString::number(QCoreApplication::applicationPid());
    // Looks through the running processes as Linux lists them. Folders that are no process, and
    // processes that ended meanwhile, have no readable stat file and are skipped. Without /proc
    // the list is empty and nothing is checked.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // The line reads "pid (name) state parent ...", and the name may itself hold blanks or
        // brackets, so the split starts after the last ")". From "812 (my app) S 640 1" the fields
        // are "S", "640" and "1", which puts the parent at index 1.
        const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        // Only direct children of this process count; another program's web engine on the same
        // machine does not matter. value() gives an empty text instead of failing when a line is
        // too short. The kernel cuts names to 15 characters, which still leaves "QtWebEngine"
        // whole.
        if (fields.value(1) == self)
            QVERIFY2(!line.contains(QStringLiteral("QtWebEngine")), qPrintable(line));
    }
    p.window->closeWithoutAsking();
}

// Reports > System Logs... opens the run-count viewer; the diagnostic button
// shows the run-count lines not yet written.
void TestMainWindowForm::systemLogsOpenRunCountViewer()
{
    FormProgram p;
    QVERIFY(p.open());
    emit p.window->reportsMenu()->aboutToShow();
    QAction *entry = p.entry(p.window->reportsMenu(), QStringLiteral("System Logs..."));
    QVERIFY(entry && entry->isEnabled());
    QString title;
    // Queued before the trigger, because the viewer runs its own event loop and trigger() returns
    // once it is closed. The shot fires inside that loop, notes the title and rejects the dialog.
    // If no such dialog is open at that moment, the title stays empty and the comparison below
    // fails.
    QTimer::singleShot(0, [&title]() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->windowTitle().startsWith("Caster wide")) {
                title = w->windowTitle();
                d->reject();
            }
    });
    entry->trigger();
    QCOMPARE(title, QStringLiteral("Caster wide Run Time Counts / Summaries / Charts"));
    // The diagnostic button shows the run-count lines waiting for the file.
    p.find<QPushButton>(QStringLiteral("pshBtnVLDreset"))->click();
    bool shown = false;
    // The button's answer goes to the console, so it is looked for there by its opening words and
    // its level.
    for (const ConsoleEntry &e : p.app->console()->snapshot())
        shown |= e.text.startsWith(QStringLiteral("Runcount new entries: <pre>")) && e.level == 2;
    QVERIFY(shown);
}

void TestMainWindowForm::baseStationLogsOpenLogViewer()
{
    FormProgram p;
    QVERIFY(p.open());
    emit p.window->reportsMenu()->aboutToShow();
    QAction *entry = p.entry(p.window->reportsMenu(), QStringLiteral("Base Station Logs..."));
    QVERIFY(entry && entry->isEnabled());
    QString title;
    QTimer::singleShot(0, [&title]() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<LogViewer *>(w); d && d->isVisible()) {
                // The viewer may still be reading files when the shot fires, so closing waits for
                // the loading to end. If that takes too long the macro just leaves the lambda, the
                // title stays empty and the comparison after the trigger reports the failure.
                QTRY_VERIFY(!d->isLoading());
                title = QString::fromLatin1(d->metaObject()->className());
                d->reject();
            }
    });
    entry->trigger();
    QCOMPARE(title, QStringLiteral("LogViewer"));
    bool shown = false;
    // The start and end of the line are compared but not the folder between them, as the temporary
    // path differs from run to run.
    for (const ConsoleEntry &e : p.app->console()->snapshot())
        shown |= e.text.startsWith(QStringLiteral("Loading weekly log files from: ")) && e.text.endsWith("VESKlogs/");
    QVERIFY(shown);
}

void TestMainWindowForm::navFiltersGetPositionChartsWithADisplay()
{
    // The round with a display comes first, so the headless one also shows that the chart maker of
    // the window before is no longer in use.
    for (bool headless : {false, true}) {
        FormProgram p;
        QVERIFY(p.open({}, true, headless));
        MountPt mp;
        mp.setIdentity(MountPtType::RawTcp, 0, 1, 0, QStringLiteral("127.0.0.1"), 2101, QString(),
                       QStringLiteral("BASE1"), QString(), QString(), QString(), QString(), QString(), false);
        ProcessStream stream(nullptr, 0);
        stream.setMountPt(&mp);
        SolutionSet store;
        // The server makes none itself; the window's maker does, with a display.
        QVERIFY(!p.app->server()->streamHost().createNavChart(&stream, &store));
        // One factory for the whole process, held by reference and possibly empty, which is why it
        // is tested before the call.
        NavChart::Factory &make = NavChart::displayFactory();
        // The caller owns the chart that the factory returns. Declared after the stream and the
        // solution set, it is destroyed before the two objects it was given.
        std::unique_ptr<NavChart> chart(make ? make(&stream, &store) : nullptr);
        QCOMPARE(chart != nullptr, !headless);
        if (!chart)
            continue;
        // The cast is unchecked and holds as long as the window's factory makes NavChartWindow
        // objects; a factory for another chart class would need this changed.
        auto *window = static_cast<NavChartWindow *>(chart.get());
        QVERIFY(window->dialog());
        QVERIFY(window->dialog()->windowTitle().contains(QStringLiteral("BASE1")));
        // The spy has to be connected before the chart closes, as it records only signals sent
        // from then on.
        QSignalSpy closed(chart.get(), &NavChart::chartClosed);
        window->showChart();
        window->closeChart();
        // Exactly one signal is expected: none for showing the chart and no second one for closing
        // its dialog.
        QCOMPARE(closed.count(), 1);
    }
}

#include "common/testmain.h"
// The test class with Q_OBJECT is declared in this source file and not in a header, so the code
// that moc generates for it is included right below.
VESK_TEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
