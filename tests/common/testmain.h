// The tests of one folder share one program: each test file registers its
// test class here instead of defining main(), and the program runs the one
// test named on its command line. The test keeps what its own program gave
// it: the application object of the same kind, the program name it would
// have had (so names derived from it, such as settings paths, stay apart),
// and the source path for QFINDTESTDATA.
#pragma once

#include <QtTest>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#endif

namespace vesktest {

using RunFunction = int (*)(int argc, char **argv);

// Registers a test under the name CTest knows it by: "<folder>_<name>" for
// tests/<folder>/tst_<name>.cpp, taken from the file's own path.
struct Registration
{
    Registration(const char *sourceFile, RunFunction run);
};

template <typename TestObject, typename Application>
int run(const char *sourceFile, int argc, char **argv)
{
    QTest::Internal::callInitMain<TestObject>();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestObject tc;
    QTest::setMainSourcePath(sourceFile);
    const int rc = QTest::qExec(&tc, argc, argv);
    // A running program's event loop deletes what a closed object handed to
    // deleteLater() (a network manager's cached connections); the last test
    // leaves no loop to do it, so do it here rather than leave it to the
    // leak checker.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}

} // namespace vesktest

#define VESK_TEST_REGISTER_(TestObject, Application)                                                                  \
    static int veskTestRun_##TestObject(int argc, char **argv)                                                        \
    {                                                                                                                  \
        return vesktest::run<TestObject, Application>(__FILE__, argc, argv);                                          \
    }                                                                                                                  \
    static const vesktest::Registration veskTestRegistration_##TestObject(__FILE__, &veskTestRun_##TestObject);

// The test needs the widgets (or, without them, the GUI) application.
#ifdef QT_WIDGETS_LIB
#define VESK_TEST_MAIN(TestObject) VESK_TEST_REGISTER_(TestObject, QApplication)
#elif defined(QT_GUI_LIB)
#define VESK_TEST_MAIN(TestObject) VESK_TEST_REGISTER_(TestObject, QGuiApplication)
#else
#define VESK_TEST_MAIN(TestObject) VESK_TEST_REGISTER_(TestObject, QCoreApplication)
#endif

// The test runs on a core application only.
#define VESK_TEST_GUILESS_MAIN(TestObject) VESK_TEST_REGISTER_(TestObject, QCoreApplication)
