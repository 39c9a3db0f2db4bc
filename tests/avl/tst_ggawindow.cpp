// The GGA window of a serial receiver, offscreen: the start, the five rows
// for a sentence, the fix texts and a sentence too short to hold a position.
#include "ui/displaycurrentnemagga.h"

#include <QLabel>
#include <QtTest>

// Drives a GGA window through its public calls and reads the result back from its labels by object
// name. One test feeds sentences from a table to a window that was never started; the other
// follows start, close and a late sentence.
class TestGgaWindow : public QObject
{
    Q_OBJECT
private slots:
    void showsSentences_data();
    void showsSentences();
    void startAndClose();
};

void TestGgaWindow::showsSentences_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QStringList>("rows");
    // Degrees and minutes become signed decimal degrees: 3352.1200 S is 33 + 52.12 / 60 =
    // 33.868666667, negative for south, and west is negative likewise.
    QTest::newRow("fix 4, south west")
        << QStringLiteral("$GPGGA,010203.50,3352.1200,S,15112.6000,W,4,12,0.8,20.0,M,-10.5,M,,*5B")
        << QStringList{"-33.868666667", "-151.210000000", "01:02:03.50", "12", "(4)&nbsp;Fixed"};
    QTest::newRow("fix 8") << QStringLiteral("$GNGGA,123519,4807.038,N,01131.000,E,8,05,0.9,545.4,M,46.9,M,,*47")
                           << QStringList{"48.117300000", "11.516666667", "12:35:19", "5", "(8)&nbsp;MixedUse"};
    // Too few fields for a position still fill the rows: zero coordinates, an empty time, and 88
    // for both satellites and fix.
    QTest::newRow("short") << QStringLiteral("$GPGGA,1,2,3")
                           << QStringList{"0.000000000", "0.000000000", "", "88", "(88)&nbsp;MixedUse"};
}

void TestGgaWindow::showsSentences()
{
    QFETCH(QString, sentence);
    QFETCH(QStringList, rows);
    DisplayCurrentNEMA_GGA window;
    window.showSentence(sentence);
    // Same order as the expected rows of the table, since both lists are read with one index.
    const char *names[] = {"lbLat", "lbLon", "lbTime", "lbSVs", "lbMode"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(window.findChild<QLabel *>(QLatin1String(names[i]))->text(), rows.at(i));
}

void TestGgaWindow::startAndClose()
{
    DisplayCurrentNEMA_GGA window;
    window.start(QStringLiteral("SERIAL1"));
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Last $GPGGA for: SERIAL1"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lbLat"))->text(), QStringLiteral("Starting..."));
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("lbMode"))->text().isEmpty());
    // The mode's non-breaking blank shows as a blank.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lbMode"))->textFormat(), Qt::RichText);
    // A sentence after closing still updates the labels but must not bring the window back.
    window.close();
    window.showSentence(QStringLiteral("$GPGGA,1,4807.038,N,01131.000,E,1,05,0.9,5,M,0,M,,"));
    QVERIFY(!window.isVisible());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lbMode"))->text(), QStringLiteral("(1)&nbsp;GPS "));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestGgaWindow)
#include "tst_ggawindow.moc"
