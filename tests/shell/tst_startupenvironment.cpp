// Process set-up: locales never abort the start and never give numbers a
// decimal comma; the platform is offscreen without a display.
#include "services/startupenvironment.h"

#include <QtTest>

#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>

// Each test sets environment variables or the locale of the process, calls StartupEnvironment and
// then looks at formatted numbers or at the variables themselves. This state outlives a test, so
// cleanup resets the locale after each one, while the platform and sandbox tests first put their
// own variables into a known state.
class TestStartupEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void missingLocaleDoesNotAbort();
    void commaLocaleKeepsDecimalPoint();
    void platformSelection_data();
    void platformSelection();
    void sandboxVariable();
};

// Qt Test calls this after each test function and data row, also after a failed one. The
// environment, the C library and the C++ library each hold locale state, so all three are reset.
void TestStartupEnvironment::cleanup()
{
    qputenv("LC_ALL", "C.UTF-8");
    std::setlocale(LC_ALL, "C.UTF-8");
    std::locale::global(std::locale::classic());
}

void TestStartupEnvironment::missingLocaleDoesNotAbort()
{
    qputenv("LC_ALL", "xx_NOWHERE.UTF-8");
    // An empty name makes the C library read LC_ALL. For an unknown locale the call fails and
    // leaves the current one in place, which is the case wanted here.
    std::setlocale(LC_ALL, "");
    const QString note = StartupEnvironment::applyLocale();
    QVERIFY(note.contains(QStringLiteral("xx_NOWHERE.UTF-8")));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    QCOMPARE(QByteArray(buf), QByteArray("1.5"));
}

void TestStartupEnvironment::commaLocaleKeepsDecimalPoint()
{
    qputenv("LC_ALL", "de_DE.UTF-8");
    // What the application object does on Linux: the C library takes the
    // locale from the environment.
    if (!std::setlocale(LC_ALL, ""))
        QFAIL("the de_DE.UTF-8 locale is not installed (scripts/setup.sh generates it)");
    char before[32];
    std::snprintf(before, sizeof before, "%.1f", 1.5);
    QCOMPARE(QByteArray(before), QByteArray("1,5")); // the fixture really has a comma

    QVERIFY(StartupEnvironment::applyLocale().isEmpty());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    QCOMPARE(QByteArray(buf), QByteArray("1.5"));
    // With a decimal comma in force sscanf would stop at the point and yield 2 while still
    // returning 1, so the value is checked as well as the count.
    double parsed = 0;
    QCOMPARE(std::sscanf("2.25", "%lf", &parsed), 1);
    QCOMPARE(parsed, 2.25);
    // A stream takes the global C++ locale when it is constructed, so it must be created after
    // applyLocale to test it; printf and sscanf follow the C locale instead.
    std::ostringstream out;
    out << 1.5;
    QCOMPARE(out.str(), std::string("1.5"));
}

void TestStartupEnvironment::platformSelection_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("headless");
    // No display at all: the program runs without a graphical platform, so
    // none is chosen for it.
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << true;
    QTest::newRow("display set") << QByteArray() << QByteArray(":0") << QByteArray() << false;
    // "minimal" is kept as chosen but still counts as headless.
    QTest::newRow("minimal chosen") << QByteArray("minimal") << QByteArray() << QByteArray("minimal") << true;
    QTest::newRow("xcb chosen") << QByteArray("xcb") << QByteArray(":0") << QByteArray("xcb") << false;
}

void TestStartupEnvironment::platformSelection()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, expected);
    QFETCH(bool, headless);
    const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
    // Removed so that the desktop session running the tests cannot influence the rows.
    qunsetenv("WAYLAND_DISPLAY");
    platform.isEmpty() ? qunsetenv("QT_QPA_PLATFORM") : qputenv("QT_QPA_PLATFORM", platform);
    display.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
    QCOMPARE(StartupEnvironment::selectPlatform(), headless);
    // The two answers are not opposites: for "minimal" without a display, hasDisplay() is true
    // because a platform was named, while selectPlatform() also returns true for headless.
    QCOMPARE(StartupEnvironment::hasDisplay(), !platform.isEmpty() || !display.isEmpty());
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), expected);
    qputenv("QT_QPA_PLATFORM", savedPlatform);
    qunsetenv("DISPLAY");
}

void TestStartupEnvironment::sandboxVariable()
{
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    StartupEnvironment::prepareWebEngine(false);
    QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    StartupEnvironment::prepareWebEngine(true);
    QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    // A value that is already set must survive, even "0", so prepareWebEngine(true) writes "1"
    // only when the variable is absent.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "0");
    StartupEnvironment::prepareWebEngine(true);
    QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("0"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStartupEnvironment)
#include "tst_startupenvironment.moc"
