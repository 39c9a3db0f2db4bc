// A caster panel's chart turns the listener's running totals into a sent
// rate per reading: a restarted listener (totals back at zero) starts a new
// base instead of a negative or huge rate, and readings older than the
// chart's span fall out. Its two headings never overlap, however narrow the
// panel makes it.
#include "ui/listenerchart.h"

#include <QtTest>

class TestListenerChart : public QObject
{
    Q_OBJECT
private slots:
    void ratesFromTotals_data();
    void ratesFromTotals();
    void oldReadingsFallOut();
    void headingsNeverOverlap_data();
    void headingsNeverOverlap();
};

using Readings = QList<QPair<qint64, quint64>>; // (ms, bytes sent so far)

void TestListenerChart::ratesFromTotals_data()
{
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<QList<double>>("rates");
    QTest::newRow("steady") << Readings{{0, 0}, {1000, 2000}, {3000, 6000}} << QList<double>{2000, 2000};
    QTest::newRow("first reading is only a base") << Readings{{5000, 900000}} << QList<double>{};
    QTest::newRow("restart: totals back to zero") << Readings{{0, 0}, {1000, 5000}, {2000, 100}, {3000, 1100}}
                                                  << QList<double>{5000, 1000};
    QTest::newRow("same instant twice") << Readings{{0, 0}, {0, 500}, {1000, 1500}} << QList<double>{1500};
}

void TestListenerChart::ratesFromTotals()
{
    QFETCH(Readings, readings);
    QFETCH(QList<double>, rates);
    ListenerChart chart;
    for (const auto &r : readings)
        chart.addReading(r.first, true, r.second, 1);
    QList<double> got;
    for (const ListenerChart::Sample &s : chart.samples())
        got << s.sentPerSec;
    QCOMPARE(got, rates);
}

void TestListenerChart::oldReadingsFallOut()
{
    ListenerChart chart;
    const qint64 step = 10000;
    for (qint64 t = 0; t <= 2 * ListenerChart::kSpanMs; t += step)
        chart.addReading(t, true, quint64(t), 2);
    QVERIFY(!chart.samples().isEmpty());
    QCOMPARE(chart.samples().last().atMs, 2 * ListenerChart::kSpanMs);
    QCOMPARE(chart.samples().first().atMs, ListenerChart::kSpanMs);
    QCOMPARE(chart.samples().last().clients, 2);
}

void TestListenerChart::headingsNeverOverlap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("narrowest panel") << 110 << false;
    QTest::newRow("1280 px screen") << 150 << false;
    QTest::newRow("wide panel") << 350 << true;
}

void TestListenerChart::headingsNeverOverlap()
{
    QFETCH(int, width);
    QFETCH(bool, oneLine);
    ListenerChart chart;
    chart.resize(width, 120);
    // A busy listener: long numbers in both headings.
    chart.addReading(0, true, 0, 1234);
    chart.addReading(1000, true, 950000, 1234);
    const QRect sent = chart.sentTextRect();
    const QRect clients = chart.clientsTextRect();
    QVERIFY2(!sent.intersects(clients), qPrintable(QStringLiteral("%1,%2 %3x%4 and %5,%6 %7x%8")
                                                       .arg(sent.x()).arg(sent.y()).arg(sent.width()).arg(sent.height())
                                                       .arg(clients.x()).arg(clients.y()).arg(clients.width())
                                                       .arg(clients.height())));
    QVERIFY(chart.rect().contains(sent));
    QVERIFY(chart.rect().contains(clients));
    QCOMPARE(sent.top() == clients.top(), oneLine);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestListenerChart)
#include "tst_listenerchart.moc"
