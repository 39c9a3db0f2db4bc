// A window keeps to the screen it opens on: a geometry saved on a larger
// screen comes back no larger than the free area less the frame, moved so
// its frame lies inside; a window that fits stays where it is.
#include "ui/screenfit.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QtTest>

class TestScreenFit : public QObject
{
    Q_OBJECT
private slots:
    void fitted_data();
    void fitted();
    void restoredWindowFitsTheScreen();
};

void TestScreenFit::fitted_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("expected");
    // A 1280x800 screen with a 30 px panel at its top; frames of 4, 24, 4, 4.
    QTest::newRow("fits, stays") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
    QTest::newRow("saved at 1580x940") << QRect(12, 60, 1580, 940) << QRect(4, 54, 1272, 742);
    QTest::newRow("right edge past, moved") << QRect(700, 100, 800, 600) << QRect(476, 100, 800, 600);
    QTest::newRow("lower edge past by 15") << QRect(100, 215, 800, 600) << QRect(100, 196, 800, 600);
    QTest::newRow("above the panel") << QRect(100, 10, 800, 600) << QRect(100, 54, 800, 600);
    QTest::newRow("left of the screen") << QRect(-300, 100, 800, 600) << QRect(4, 100, 800, 600);
    QTest::newRow("taller only") << QRect(100, 100, 800, 900) << QRect(100, 54, 800, 742);
}

void TestScreenFit::fitted()
{
    QFETCH(QRect, window);
    QFETCH(QRect, expected);
    const QRect available(0, 30, 1280, 770);
    const QMargins frame(4, 24, 4, 4);
    const QRect r = ScreenFit::fitted(window, frame, available);
    QCOMPARE(r, expected);
    QVERIFY(available.contains(r.marginsAdded(frame)));
}

void TestScreenFit::restoredWindowFitsTheScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A window saved on a screen twice as large as this one.
    QByteArray saved;
    {
        QMainWindow large;
        large.setGeometry(QRect(available.topLeft() + QPoint(40, 60), available.size() * 2));
        saved = large.saveGeometry();
    }
    QMainWindow window;
    QVERIFY(window.restoreGeometry(saved));
    QVERIFY(window.width() > available.width());
    ScreenFit::fit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(available.contains(window.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                       .arg(window.frameGeometry().x())
                                                                       .arg(window.frameGeometry().y())
                                                                       .arg(window.frameGeometry().width())
                                                                       .arg(window.frameGeometry().height())));
    // Shown, it is fitted with its real frame and stays inside.
    ScreenFit::fit(&window);
    QVERIFY(available.contains(window.frameGeometry()));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
