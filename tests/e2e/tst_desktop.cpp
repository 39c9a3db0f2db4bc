// The real program on a desktop as an operator meets it: an Xvfb display
// with openbox as its window manager, the program started through the run
// script with a data folder of its own and a stream pushed in by str2str,
// and xdotool as the operator's hands, on a 1280x800 screen (the smallest
// an operator is expected to use). The first start shows the document
// viewer beside the window. The window is drawn; a click on the
// menu bar opens a menu; a dialog from a menu ends on OK and on Cancel;
// Preferences and About open on the screen whole; the
// window manager's close asks first: "No" keeps the caster serving, "Yes"
// ends it with exit code 0 and the settings on disk (the window's last size
// among them). The web engine is loaded with the first viewer only: a later
// start that opens none runs without it, and a program copied without the
// viewer's library runs and notes why it shows no viewer.
//
// Enter in a Preferences field opens nothing else; View Stream Users writes
// the connected rover into its console entry; the AVL tab's table fills
// from the rover's $GGA without Refresh being pressed.
//
// With VESK_SCREENSHOT_DIR set, the pictures of the main window are written
// there (docs/screenshots/ holds the last ones taken).
#include "support/casterrun.h"

#include <QDataStream>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

// Where, on the window at its first size on a 1280x800 screen, the
// Pushed-In table's first stream column and the AVL table's rows are.
const QPoint kPushInCell(300, 108);
// "View Stream Users" lies this far above the bottom of the stream's menu.
const int kUsersAboveBottom = 87;
const QRect kAvlRows(30, 100, 780, 80);

const char *const kTools[] = {"Xvfb", "openbox", "xdotool", "import", "str2str"};

// A display of its own with a window manager, and the programs that act on it.
class Desktop
{
public:
    ~Desktop()
    {
        for (QProcess *p : {&m_wm, &m_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Xvfb picks a free display number and says it on its output.
    static QSize size() { return QSize(1280, 800); }

    bool start(const QString &screen = QStringLiteral("1280x800x24"))
    {
        m_xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
        if (!m_xvfb.waitForStarted(10000))
            return false;
        waitFor([this] { return m_xvfb.canReadLine() || (m_xvfb.waitForReadyRead(200) && m_xvfb.canReadLine()); }, 30000);
        const QByteArray number = m_xvfb.readLine().trimmed();
        if (number.isEmpty())
            return false;
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
        m_wm.setProcessEnvironment(environment());
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.setStandardErrorFile(QProcess::nullDevice());
        m_wm.start(QStringLiteral("openbox"), QStringList());
        return m_wm.waitForStarted(10000);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    QByteArray run(const QString &program, const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForFinished(30000))
            p.kill();
        return p.readAllStandardOutput();
    }

    QByteArray xdotool(const QStringList &args) const { return run(QStringLiteral("xdotool"), args); }

    QStringList visible(const QString &option, const QString &pattern) const
    {
        return QString::fromLatin1(xdotool({"search", "--onlyvisible", option, pattern})).split('\n', Qt::SkipEmptyParts);
    }

    QRect geometry(const QString &window) const
    {
        QRect r;
        for (const QByteArray &line : xdotool({"getwindowgeometry", "--shell", window}).split('\n')) {
            const int at = line.indexOf('=');
            const QByteArray key = line.left(at);
            const int value = line.mid(at + 1).toInt();
            if (key == "X")
                r.moveLeft(value);
            else if (key == "Y")
                r.moveTop(value);
            else if (key == "WIDTH")
                r.setWidth(value);
            else if (key == "HEIGHT")
                r.setHeight(value);
        }
        return r;
    }

    QImage screenshot() const
    {
        return QImage::fromData(run(QStringLiteral("import"), {"-window", "root", "png:-"}), "PNG");
    }

private:
    QProcess m_xvfb;
    QProcess m_wm;
    QString m_display;
};

// A drawn window has many colours and no colour covers most of it; a
// window that was never painted is one colour (black under Xvfb).
bool looksDrawn(const QImage &shot, const QRect &area, QString *why)
{
    const QRect r = area.intersected(shot.rect());
    if (r.width() < 100 || r.height() < 60) {
        *why = QStringLiteral("window area %1x%2").arg(r.width()).arg(r.height());
        return false;
    }
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2)
            ++counts[shot.pixel(x, y)];
    }
    int most = 0;
    int all = 0;
    for (int n : counts) {
        most = qMax(most, n);
        all += n;
    }
    *why = QStringLiteral("%1 colours, the commonest on %2 %").arg(counts.size()).arg(100 * most / qMax(1, all));
    return counts.size() >= 32 && most < all * 85 / 100;
}

// The size of the window in a geometry that QWidget::saveGeometry() wrote.
QSize savedSize(const QByteArray &geometry)
{
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal, current;
    qint32 screen = 0, screenWidth = 0;
    quint8 maximized = 0, fullScreen = 0;
    in >> magic >> major >> minor >> frame >> normal >> screen >> maximized >> fullScreen >> screenWidth >> current;
    if (magic != 0x1D9D0CB || major < 3 || in.status() != QDataStream::Ok)
        return QSize();
    return current.size();
}

// Starts the program through the run script on `display` (from `buildDir`
// in place of the build, when given) and waits for it to end by itself:
// true when it ended with exit code 1; `err` gets its standard error.
bool endsWithExitOne(const QString &display, const QString &buildDir, QByteArray *err)
{
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return false;
    QProcessEnvironment env = programEnvironment(tmp);
    env.insert(QStringLiteral("DISPLAY"), display);
    if (!buildDir.isEmpty())
        env.insert(QStringLiteral("VESK_BUILD_DIR"), buildDir);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral("bash"), {runScript(), tmp.filePath(QStringLiteral("data"))});
    if (!program.waitForStarted(10000) || !program.waitForFinished(120000)) {
        *err = "the program did not end by itself";
        program.kill();
        program.waitForFinished(10000);
        return false;
    }
    *err = program.readAllStandardError();
    return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 1;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowIsDrawn();
    void casterClientsTabShown();
    void menuBarClickOpensMenu();
    void dialogFromMenuEnds_data();
    void dialogFromMenuEnds();
    void dialogFitsTheScreen_data();
    void dialogFitsTheScreen();
    void enterInPreferencesFieldOpensNothingElse();
    void viewStreamUsersNamesTheRover();
    void avlTableFillsWithoutRefresh();
    void windowManagerCloseAsksFirst();
    void windowWithoutViewerLeavesWebEngineOut();
    void viewerWithoutItsLibraryLeavesANote();
    void windowWithoutItsLibraryEndsWithNote();
    void shallowDisplayEndsWithNote();
    void cleanupTestCase();

private:
    // The program's own windows on screen now (menus and dialogs among them).
    QStringList programWindows() const { return m_desk.visible(QStringLiteral("--classname"), QStringLiteral("veskNTRIP")); }
    bool shown(const QString &title) const { return !m_desk.visible(QStringLiteral("--name"), title).isEmpty(); }
    void key(const QStringList &keys) const { m_desk.xdotool(QStringList{"key", "--delay", "150"} + keys); }
    void focusMainWindow() const { m_desk.xdotool({"windowactivate", "--sync", m_window}); }
    bool serving() const { return rev1Table(m_run.port()).startsWith("SOURCETABLE 200 OK\r\n"); }
    // The main window: titled with the release, larger than the splash.
    QString mainWindowOnScreen() const
    {
        for (const QString &w : m_desk.visible(QStringLiteral("--name"), QStringLiteral("^veskNTRIP  \\("))) {
            if (m_desk.geometry(w).width() > 400)
                return w;
        }
        return QString();
    }
    QByteArray programMaps() { return readAll(QStringLiteral("/proc/%1/maps").arg(m_run.process().processId())); }
    void keepPushing()
    {
        m_pusher->write(m_warm);
        if (m_rover.state() == QAbstractSocket::ConnectedState)
            m_rover.write(m_gga);
    }
    // A click on the main window's tab `index` (0 "Status", 4 "Pushed-In
    // Streams", 8 "AVL"), under the menu bar as on a 1280x800 screen.
    void showTab(int index)
    {
        static const int kTabX[] = {53, 148, 241, 331, 421, 517, 612, 702, 792};
        focusMainWindow();
        m_desk.xdotool({"mousemove", "--window", m_window, QString::number(kTabX[index]), "48", "click", "1"});
        QTest::qWait(1500);
    }
    void saveShot(const char *name, const QString &window) const;

    Desktop m_desk;
    CasterRun m_run;
    std::unique_ptr<Peer> m_pusher;
    QByteArray m_warm;
    // A rover of the fixture's account on MP1, sending its position.
    QTcpSocket m_rover;
    QByteArray m_gga;
    QString m_window;
};

// The window with the window manager's frame around it.
void TestDesktop::saveShot(const char *name, const QString &window) const
{
    const QString dir = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // A window just mapped may not be painted yet.
    QImage shot;
    QString why;
    QVERIFY2(waitFor([&] {
                 shot = QImage::fromData(m_desk.run(QStringLiteral("import"), {"-frame", "-window", window, "png:-"}), "PNG");
                 return !shot.isNull() && looksDrawn(shot, shot.rect(), &why);
             }, 30000),
             qPrintable(why));
    QVERIFY(shot.save(QDir(dir).filePath(QLatin1String(name))));
}

void TestDesktop::initTestCase()
{
    for (const char *tool : kTools)
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing (scripts/packages.txt)").arg(QLatin1String(tool))));
    QVERIFY2(m_desk.start(), "Xvfb or openbox did not start");

    m_run.prepare();
    for (const char *fixture : {"veskNTRIP.ini", "NtripUserAccounts.ini", "reservations"})
        m_run.writeFixture(fixture);
    {
        // The console goes to its file too, where the entries are read; the
        // AVL table takes the rovers' positions.
        QSettings s(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
        s.setValue(QStringLiteral("AVLsettings/AvlMasterOnOff"), true);
    }
    QProcessEnvironment display;
    display.insert(QStringLiteral("DISPLAY"), m_desk.environment().value(QStringLiteral("DISPLAY")));
    m_run.start(display);
    QVERIFY(!QTest::currentTestFailed());

    // The main window: titled with the release, larger than the splash.
    QVERIFY2(waitFor([this] {
                 m_window = mainWindowOnScreen();
                 return !m_window.isEmpty();
             }, 120000),
             "no main window on the display");

    // A new installation's start shows the document viewer; it goes out of
    // the way (minimised) so the operator's hands reach the main window.
    QString viewer;
    QVERIFY2(waitFor([&] {
                 // Its title follows the page it shows: any other window of the program.
                 for (const QString &w : m_desk.visible(QStringLiteral("--class"), QStringLiteral("^veskNTRIP$"))) {
                     if (w != m_window && m_desk.geometry(w).width() > 200)
                         viewer = w;
                 }
                 return !viewer.isEmpty();
             }, 120000),
             "the document viewer was not shown at the start of a new installation");
    // The viewer's library, and the web engine with it, came with the viewer,
    // and its page is drawn.
    const QByteArray mapped = programMaps();
    QVERIFY2(mapped.contains("/libvesk_docviewer.so") && mapped.contains("libQt5WebEngineCore"),
             "the viewer is shown without its library or the web engine mapped");
    QString why;
    QVERIFY2(waitFor([&] {
                 const QImage shot = m_desk.screenshot();
                 return !shot.isNull() && looksDrawn(shot, m_desk.geometry(viewer), &why);
             }, 60000),
             qPrintable(QStringLiteral("the viewer is not drawn: %1").arg(why)));
    m_desk.xdotool({"windowminimize", "--sync", viewer});

    // A base pushes its stream in, so the window has something to show.
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    m_warm = stationFrame(rtcm, 1005, 7, 0.0);
    free_rtcm(rtcm);
    std::free(rtcm);
    QVERIFY(!m_warm.isEmpty());
    m_pusher.reset(new Peer(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(m_run.port())}));
    QVERIFY(m_pusher->started());
    QVERIFY2(waitFor([this] {
                 keepPushing();
                 return rev1Table(m_run.port()).contains("STR;MP1;");
             }, 60000),
             m_pusher->err().constData());

    // A rover takes MP1 and sends its position with every push.
    const QByteArray body = "GPGGA,120000.00,4700.0000,N,00800.0000,E,1,08,1.0,500.0,M,48.0,M,,";
    char sum = 0;
    for (char c : body)
        sum ^= c;
    m_gga = "$" + body + "*" + QByteArray::number(quint8(sum), 16).toUpper().rightJustified(2, '0') + "\r\n";
    m_rover.connectToHost(QHostAddress::LocalHost, m_run.port());
    QVERIFY(m_rover.waitForConnected(10000));
    m_rover.write("GET /MP1 HTTP/1.0\r\nUser-Agent: NTRIP e2e-rover/1.0\r\nAuthorization: Basic "
                  + kRover.toLatin1().toBase64() + "\r\n\r\n");
    QVERIFY2(waitFor([this] {
                 keepPushing();
                 return m_rover.bytesAvailable() > 0 || m_rover.waitForReadyRead(200);
             }, 60000),
             "the rover got nothing from MP1");
    QVERIFY(m_rover.readAll().startsWith("ICY 200 OK"));
}

void TestDesktop::windowIsDrawn()
{
    const QRect area = m_desk.geometry(m_window);
    QString why;
    QVERIFY2(waitFor([&] {
                 keepPushing();
                 const QImage shot = m_desk.screenshot();
                 return !shot.isNull() && looksDrawn(shot, area, &why);
             }, 60000),
             qPrintable(why));
    saveShot("mainwindow.png", m_window);
}

// A click on the second tab, "Caster and Clients", shows its page: the
// window's upper part changes. At its first start on a 1280x800 screen the
// window is as wide as that page needs.
void TestDesktop::casterClientsTabShown()
{
    focusMainWindow();
    const QRect area = m_desk.geometry(m_window);
    // The form's first size (818 + 250 pixels wide) would cut that page's
    // captions; a first start widens the window for it.
    QVERIFY2(area.width() > 818 + 250, qPrintable(QStringLiteral("%1 px wide").arg(area.width())));
    // The page's left part: blank on the Status tab, the client column here.
    const QRect page(area.x(), area.y() + 80, 300, 200);
    const QImage before = m_desk.screenshot().copy(page);
    QVERIFY(!before.isNull());
    // The tab bar is right under the menu bar; the second tab follows "Status".
    m_desk.xdotool({"mousemove", "--window", m_window, "148", "48", "click", "1"});
    QVERIFY2(waitFor([&] { return m_desk.screenshot().copy(page) != before; }, 60000),
             "the Caster and Clients tab did not come up");
    saveShot("casterclients.png", m_window);
    // Back to the first tab, as the window started.
    m_desk.xdotool({"mousemove", "--window", m_window, "50", "48", "click", "1"});
    QVERIFY2(waitFor([&] { return m_desk.screenshot().copy(page) == before; }, 60000), "the Status tab did not come back");
}

void TestDesktop::menuBarClickOpensMenu()
{
    focusMainWindow();
    const QStringList before = programWindows();
    // "File", the first entry of the menu bar at the window's top left.
    m_desk.xdotool({"mousemove", "--window", m_window, "20", "10", "click", "1"});
    QStringList popups;
    QVERIFY2(waitFor([&] {
                 popups.clear();
                 for (const QString &w : programWindows()) {
                     if (!before.contains(w))
                         popups << w;
                 }
                 return !popups.isEmpty();
             }, 60000),
             "no menu opened");
    const QRect menu = m_desk.geometry(popups.first());
    QVERIFY2(menu.width() > 20 && menu.height() > 10, qPrintable(QStringLiteral("%1x%2").arg(menu.width()).arg(menu.height())));
    key({"Escape", "Escape"});
    QVERIFY2(waitFor([&] { return !programWindows().contains(popups.first()); }, 60000), "the menu stayed open");
}

void TestDesktop::dialogFromMenuEnds_data()
{
    QTest::addColumn<QString>("keyName");
    QTest::newRow("OK") << QStringLiteral("Return");
    QTest::newRow("Cancel") << QStringLiteral("Escape");
}

// Misc > Data File Settings... by keyboard: Alt puts the menu bar in
// keyboard mode on "File", four steps right is "Misc", Down opens it on its
// first entry.
void TestDesktop::dialogFromMenuEnds()
{
    QFETCH(QString, keyName);
    const QString title = QStringLiteral("^Data Logging Settings$");
    focusMainWindow();
    key({"alt"});
    key({"Right", "Right", "Right", "Right", "Down"});
    QVERIFY2(waitFor([&] { return programWindows().size() > 1; }, 60000), "the Misc menu did not open");
    key({"Return"});
    QVERIFY2(waitFor([&] { return shown(title); }, 60000), "Misc > Data File Settings... opened no dialog");
    key({keyName});
    QVERIFY2(waitFor([&] { return !shown(title); }, 60000), "the dialog stayed open");
    QVERIFY(serving());
}

void TestDesktop::dialogFitsTheScreen_data()
{
    QTest::addColumn<QStringList>("menuKeys"); // from "File" to the open menu
    QTest::addColumn<QStringList>("entryKeys"); // to the entry, and Return
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shot");
    // "Edit" is one step right of "File"; its menu opens on its first entry,
    // and Up wraps to its last, "Preferences...".
    QTest::newRow("Edit > Preferences...") << QStringList{"Right", "Down"} << QStringList{"Up", "Return"}
                                           << QStringLiteral("^Preferences $") << QStringLiteral("preferences.png");
    // "Help" is the last menu, one step left of "File" (the bar wraps); its
    // first entry is "About...".
    QTest::newRow("Help > About...") << QStringList{"Left", "Down"} << QStringList{"Return"}
                                     << QStringLiteral("^About VESK$") << QStringLiteral("about.png");
}

// A dialog opened by keyboard, sized by its content, lies within the screen.
void TestDesktop::dialogFitsTheScreen()
{
    QFETCH(QStringList, menuKeys);
    QFETCH(QStringList, entryKeys);
    QFETCH(QString, title);
    QFETCH(QString, shot);
    const QString path = QString::fromLatin1(QTest::currentDataTag());
    focusMainWindow();
    key({"alt"});
    key(menuKeys);
    QVERIFY2(waitFor([&] { return programWindows().size() > 1; }, 60000), qPrintable(path + QStringLiteral(": no menu opened")));
    key(entryKeys);
    QString dialog;
    QVERIFY2(waitFor([&] {
                 dialog = m_desk.visible(QStringLiteral("--name"), title).value(0);
                 return !dialog.isEmpty();
             }, 60000),
             qPrintable(path + QStringLiteral(" opened no dialog")));
    const QRect screen(QPoint(0, 0), Desktop::size());
    QRect area;
    QVERIFY(waitFor([&] {
        area = m_desk.geometry(dialog);
        return area.width() > 0;
    }, 10000));
    QVERIFY2(screen.contains(area),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 on a %6x%7 screen")
                            .arg(path).arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
                            .arg(screen.width()).arg(screen.height())));
    saveShot(qPrintable(shot), dialog);
    key({"Escape"});
    QVERIFY2(waitFor([&] { return !shown(title); }, 60000), qPrintable(path + QStringLiteral(" stayed open")));
    QVERIFY(serving());
}

// Edit > Preferences... opens with the focus in its first field; Enter
// there presses no button: no IP Mapping Setup (its first button) or other
// window comes up, and the dialog stays for the operator's Save or Cancel.
void TestDesktop::enterInPreferencesFieldOpensNothingElse()
{
    const QString title = QStringLiteral("^Preferences $");
    focusMainWindow();
    key({"alt"});
    key({"Right", "Down"});
    QVERIFY2(waitFor([&] { return programWindows().size() > 1; }, 60000), "the Edit menu did not open");
    key({"Up", "Return"});
    QVERIFY2(waitFor([&] { return shown(title); }, 60000), "Edit > Preferences... opened no dialog");
    const QStringList before = programWindows();
    key({"Return"});
    // Whatever Enter would open comes up within moments.
    QTest::qWait(3000);
    QStringList opened;
    for (const QString &w : programWindows()) {
        if (!before.contains(w))
            opened << QString::fromLatin1(m_desk.run(QStringLiteral("xdotool"), {"getwindowname", w}).trimmed());
    }
    QVERIFY2(opened.isEmpty(), qPrintable(QStringLiteral("Enter opened: ") + opened.join(QStringLiteral(", "))));
    QVERIFY2(shown(title), "Enter in a field closed Preferences");
    key({"Escape"});
    QVERIFY2(waitFor([&] { return !shown(title); }, 60000), "Preferences stayed open");
    QVERIFY(serving());
}

// The Pushed-In tab, its table's menu (a right click on the stream's
// column), "View Stream Users": the console entry names the rover.
void TestDesktop::viewStreamUsersNamesTheRover()
{
    // The base pushes without pause from here on: a source silent for long
    // is dropped, and its column with it.
    QVERIFY2(waitFor([this] {
                 keepPushing();
                 return rev1Table(m_run.port()).contains("STR;MP1;");
             }, 60000),
             "MP1 is not served");
    showTab(4);
    // A right click on the stream's column opens its menu there (clicked
    // again while the page is still coming up).
    const QStringList before = programWindows();
    QString menu;
    QRect at;
    QElapsedTimer sinceClick;
    QVERIFY2(waitFor([&] {
                 keepPushing();
                 if (!sinceClick.isValid() || sinceClick.elapsed() > 5000) {
                     m_desk.xdotool({"mousemove", "--window", m_window, QString::number(kPushInCell.x()),
                                     QString::number(kPushInCell.y()), "click", "3"});
                     sinceClick.start();
                 }
                 for (const QString &w : programWindows()) {
                     // Not a tool tip: a menu of a dozen entries.
                     if (!before.contains(w) && m_desk.geometry(w).height() > 150) {
                         menu = w;
                         at = m_desk.geometry(w);
                     }
                 }
                 return !menu.isEmpty();
             }, 60000),
             "the stream's menu did not open");
    // The menu opens with its corner at the pointer; its last four entries
    // are View Stream Users, Graphical Views..., Station Report... and
    // Update Tooltip, whatever the entries above.
    m_desk.xdotool({"mousemove_relative", "--", "90", QString::number(at.height() - kUsersAboveBottom), "click", "1"});
    QVERIFY2(waitFor([&] {
                 keepPushing();
                 const QByteArray text = consoleFileText(m_run.dataDir());
                 return text.contains("users connected to the stream: <b>MP1</b>") && text.contains("<b>rover</b> from 127.0.0.1");
             }, 60000),
             consoleFileText(m_run.dataDir()).right(3000).constData());
    showTab(0);
}

// The AVL tab fills its table from the rover's positions by itself.
void TestDesktop::avlTableFillsWithoutRefresh()
{
    // No menu left open takes the keys.
    key({"Escape"});
    showTab(8);
    const QRect area = m_desk.geometry(m_window);
    // The table's upper rows, below its header.
    const QRect rows(area.x() + kAvlRows.x(), area.y() + kAvlRows.y(), kAvlRows.width(), kAvlRows.height());
    QImage shot;
    QString why;
    QVERIFY2(waitFor([&] {
                 keepPushing();
                 shot = m_desk.screenshot().copy(rows);
                 // The table is white (the pages around it are not); empty it
                 // is one colour, rows of text bring many.
                 QHash<QRgb, int> colours;
                 for (int y = 0; y < shot.height(); y += 2)
                     for (int x = 0; x < shot.width(); x += 2)
                         ++colours[shot.pixel(x, y)];
                 QRgb commonest = 0;
                 for (auto it = colours.cbegin(); it != colours.cend(); ++it)
                     commonest = it.value() > colours.value(commonest) ? it.key() : commonest;
                 why = QStringLiteral("%1 colours, the commonest #%2").arg(colours.size()).arg(commonest & 0xFFFFFF, 6, 16);
                 return (commonest & 0xFFFFFF) == 0xFFFFFF && colours.size() > 8;
             }, 60000),
             qPrintable(QStringLiteral("the AVL table stayed empty: ") + why));
    saveShot("avltable.png", m_window);
    showTab(0);
}

void TestDesktop::windowManagerCloseAsksFirst()
{
    const QString ask = QStringLiteral("^Exit VESK Caster\\?$");
    focusMainWindow();
    key({"alt+F4"});
    QVERIFY2(waitFor([&] { return shown(ask); }, 60000), "closing the window asked nothing");
    saveShot("exitquestion.png", m_desk.visible(QStringLiteral("--name"), ask).value(0));
    // "No" is the default answer.
    key({"alt+n"});
    QVERIFY2(waitFor([&] { return !shown(ask); }, 60000), "the question stayed open after No");
    QVERIFY(m_run.process().state() == QProcess::Running);
    QVERIFY(serving());
    QVERIFY(!m_desk.visible(QStringLiteral("--name"), QStringLiteral("^veskNTRIP  \\(")).isEmpty());

    // A size of the operator's own, which the program keeps when it ends.
    m_desk.xdotool({"windowsize", "--sync", m_window, "1111", "666"});
    QSize size;
    QVERIFY(waitFor([&] {
        size = m_desk.geometry(m_window).size();
        return size.width() != 0;
    }, 10000));

    focusMainWindow();
    key({"alt+F4"});
    QVERIFY2(waitFor([&] { return shown(ask); }, 60000), "closing the window asked nothing");
    key({"alt+y"});
    QVERIFY2(m_run.process().waitForFinished(90000), "the program did not end after Yes");
    QCOMPARE(m_run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_run.process().exitCode(), 0);

    QSettings saved(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    saved.setIniCodec("UTF-8");
    QCOMPARE(saved.status(), QSettings::NoError);
    QCOMPARE(saved.value(QStringLiteral("Caster-Client/Port")).toInt(), int(m_run.port()));
    QCOMPARE(savedSize(saved.value(QStringLiteral("Mainwindow/geometry")).toByteArray()), size);
}

// Past its first starts the program opens no document viewer by itself (only
// on every third start): its window then runs without the web engine, which
// is loaded only when a viewer is first opened.
void TestDesktop::windowWithoutViewerLeavesWebEngineOut()
{
    QVERIFY(m_run.process().state() == QProcess::NotRunning);
    {
        QSettings settings(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.setValue(QStringLiteral("Misc/veskStartCount"), QStringLiteral("100"));
    }
    QProcessEnvironment display;
    display.insert(QStringLiteral("DISPLAY"), m_desk.environment().value(QStringLiteral("DISPLAY")));
    m_run.start(display);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(waitFor([this] { return !mainWindowOnScreen().isEmpty(); }, 120000),
             "no main window on the display");
    QVERIFY2(serving(), "the program does not serve");
    const QByteArray mapped = programMaps();
    QVERIFY2(mapped.contains("libQt5Widgets"), "not the window's program");
    QVERIFY2(!mapped.contains("libQt5WebEngine") && !mapped.contains("libQt5Quick") && !mapped.contains("libvesk_docviewer"),
             "the web engine is loaded though no viewer was opened");
    m_run.terminate();
}

// A program copied without the viewer's library beside it runs its window
// and serves all the same; the viewer it would show at a new installation's
// start is not made, and the console says why.
void TestDesktop::viewerWithoutItsLibraryLeavesANote()
{
    QTemporaryDir build;
    QVERIFY(build.isValid());
    QVERIFY(QDir().mkpath(build.filePath(QStringLiteral("app"))));
    for (const char *file : {"veskNTRIP", "libvesk_window.so"})
        QVERIFY(QFile::copy(QStringLiteral(VESK_BINARY_DIR "/app/") + QLatin1String(file),
                            build.filePath(QStringLiteral("app/") + QLatin1String(file))));
    CasterRun run;
    run.prepare();
    for (const char *fixture : {"veskNTRIP.ini", "NtripUserAccounts.ini", "reservations"})
        run.writeFixture(fixture);
    {
        // The console goes to its file, where the note is looked for.
        QSettings s(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), m_desk.environment().value(QStringLiteral("DISPLAY")));
    env.insert(QStringLiteral("VESK_BUILD_DIR"), build.path());
    run.start(env);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(waitFor([&] { return consoleFileText(run.dataDir()).contains("The document viewer could not be loaded"); }, 60000),
             consoleFileText(run.dataDir()).right(2000).constData());
    QVERIFY2(waitFor([this] { return !mainWindowOnScreen().isEmpty(); }, 60000), "no main window on the display");
    QCOMPARE(run.process().state(), QProcess::Running);
    QVERIFY(rev1Table(run.port()).startsWith("SOURCETABLE 200 OK\r\n"));
    run.terminate();
}

// A program copied without the window's library beside it cannot show its
// window: with a display it says which file it misses and ends, rather than
// run unseen.
void TestDesktop::windowWithoutItsLibraryEndsWithNote()
{
    QTemporaryDir build;
    QVERIFY(build.isValid());
    QVERIFY(QDir().mkpath(build.filePath(QStringLiteral("app"))));
    QVERIFY(QFile::copy(QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP"), build.filePath(QStringLiteral("app/veskNTRIP"))));
    QByteArray err;
    QVERIFY2(endsWithExitOne(m_desk.environment().value(QStringLiteral("DISPLAY")), build.path(), &err), err.constData());
    QVERIFY2(err.contains("libvesk_window.so cannot be loaded"), err.constData());
}

// Qt paints nothing on an 8-bit screen (xvfb-run's default): the program
// must say so and end, not crash on its first frame.
void TestDesktop::shallowDisplayEndsWithNote()
{
    Desktop shallow;
    QVERIFY2(shallow.start(QStringLiteral("640x480x8")), "Xvfb or openbox did not start");
    QByteArray err;
    QVERIFY2(endsWithExitOne(shallow.environment().value(QStringLiteral("DISPLAY")), QString(), &err), err.constData());
    QVERIFY2(err.contains("colour depth is 8 bits") && err.contains("-screen 0 1280x1024x24"), err.constData());
}

void TestDesktop::cleanupTestCase()
{
    m_rover.abort();
    m_pusher.reset();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
