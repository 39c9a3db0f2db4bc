// The texts a connection gives of itself, from its own fields: the report
// block's mount label, the GGA tables and the fix-quality cell. Peer text
// stays escaped in HTML.
#include "caster/connection/aclient.h"

#include "model/llh.h"
#include "foundation/clock.h"
#include "foundation/nmeatime.h"

#include <QtTest>

class TestClientDataTexts : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each data row, so every row starts with the manual
    // clock installed. Resetting to null afterwards keeps the global from pointing at a member of
    // a destroyed test object.
    void init() { Clock::setInstance(&m_clock); }
    void cleanup() { Clock::setInstance(nullptr); }

    void reportMountLabel_data();
    void reportMountLabel();
    void ggaTables();
    void tooltipWithIpLocation_data();
    void tooltipWithIpLocation();
    void fixQualityCell_data();
    void fixQualityCell();

private:
    // Starts at a fixed UTC moment, so no text under test can depend on the machine's time.
    ManualClock m_clock {QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC)};
};

void TestClientDataTexts::reportMountLabel_data()
{
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("label");
    QTest::newRow("plain table") << "GET / HTTP/1.0" << "MountPt: <b>[Table]</b>";
    QTest::newRow("web command") << "GET /VESK::report HTTP/1.0" << "MountPt: <b>[VESKcmd]</b>";
}

void TestClientDataTexts::reportMountLabel()
{
    QFETCH(QString, firstLine);
    QFETCH(QString, label);
    aClient c(nullptr);
    c.setup(false, 3, -1, 0);
    // With name and alias both empty, the label has to come from the request line: "GET /" gives
    // [Table], a "VESK::" path gives [VESKcmd].
    c.mountPt().setName(QString());
    c.mountPt().setAlias(QString());
    c.setFirstLine(firstLine);
    c.setAgent(QStringLiteral("<script>x</script>"));
    const QString html = c.statusTexts().connectionText(true, QString(), false, true);
    QVERIFY2(html.contains(label), qPrintable(html));
    // Both checks are needed: the escaped form proves the agent is shown at all, the missing raw
    // tag proves it is not also shown unescaped.
    QVERIFY(html.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;")));
    QVERIFY(!html.contains(QStringLiteral("<script>")));
}

void TestClientDataTexts::ggaTables()
{
    aClient c(nullptr);
    c.setup(false, 1, -1, 0);
    QCOMPARE(c.statusTexts().ggaTableHtml(true, true), QStringLiteral("There are no NMEA $GGA sentences to report.<br>"));
    // Sixty sentences exceed the 50 entries a report lists, and the added line ends let the check
    // below prove they are stripped. Each latitude differs by 0.0001 degrees, so no two positions
    // repeat.
    for (int i = 0; i < 60; ++i)
        c.tracking().handleGga(ggaSentence(47.0 + i * 0.0001, 8.0, 400) + QStringLiteral("\r\n"));
    const QString list = c.statusTexts().ggaTableHtml(false, false);
    // One break closes each entry, so counting breaks counts entries; #50 present and #51 absent
    // confirm the cut.
    QCOMPARE(list.count(QStringLiteral("<br>")), 50);
    QVERIFY(list.startsWith(QStringLiteral("#01,&nbsp;&nbsp;$GPGGA,")));
    QVERIFY(list.contains(QStringLiteral("#50,&nbsp;&nbsp;")));
    QVERIFY(!list.contains(QStringLiteral("#51,")));
    QVERIFY(!list.contains(QStringLiteral("\r\n")));
    const QString table = c.statusTexts().ggaTableHtml(true, true);
    // The pattern includes the "#" of the entry number, so a heading row would not be counted.
    QCOMPARE(table.count(QStringLiteral("<tr><td>#")), 50);
    QVERIFY(table.endsWith(QStringLiteral("</table><br>")));
    // These three ask for more than the 60 sentences handed in; each must answer with its own
    // placeholder or an empty result.
    QCOMPARE(c.statusTexts().movedText(1440), QStringLiteral("NA"));
    QCOMPARE(c.statusTexts().repeatCountText(5000), QStringLiteral(" "));
    QVERIFY(c.statusTexts().ggaHistoryAt(60).isEmpty());
}

void TestClientDataTexts::tooltipWithIpLocation_data()
{
    QTest::addColumn<double>("gross");
    QTest::addColumn<bool>("grossLine");
    QTest::newRow("5 km") << 5000.0 << true;
    // Exactly 100 km already drops the line, so the limit itself is excluded.
    QTest::newRow("100 km or more") << 100000.0 << false;
    QTest::newRow("none") << 0.0 << false;
}

void TestClientDataTexts::tooltipWithIpLocation()
{
    QFETCH(double, gross);
    QFETCH(bool, grossLine);
    aClient c(nullptr);
    c.setup(false, 2, -1, 0);
    c.setAgent(QStringLiteral("NTRIP <b>x</b>"));
    c.mountPt().setIpAddress(QStringLiteral("192.168.001.002"));
    c.mountPt().setPort(2101);
    LLH where;
    where.latitude = 47.0;
    where.longitude = 8.0;
    const QString tip = c.statusTexts().getTooltip(&where, gross, true);
    // The gross baseline and the agent each stand in their own place.
    QCOMPARE(tip.contains(QStringLiteral("<nobr>Gross&nbsp;Baseline:&nbsp;<b>")), grossLine);
    // The agent and the no-GGA notice are matched as one string, so nothing may slip in between
    // them.
    QVERIFY2(tip.contains(QStringLiteral("<nobr>Using&nbsp;Client:&nbsp;<b>NTRIP &lt;b&gt;x&lt;/b&gt;</b></nobr><br><nobr>Has "
                                         "sent no NMEA GGA data in to plot.</nobr>")),
             qPrintable(tip));
    QVERIFY(tip.endsWith(QStringLiteral("<br><nobr>From&nbsp;IP:&nbsp;<b>192.168.001.002</b>:2101</nobr>")));
}

void TestClientDataTexts::fixQualityCell_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background");
    QTest::newRow("bad") << 0 << "Bad" << QColor(50, 10, 10, 80);
    QTest::newRow("PPP, default background") << 3 << "PPP" << QColor();
    QTest::newRow("fixed") << 4 << "Fixed" << QColor(0, 128, 20, 80);
    // A quality without a name shows its number.
    QTest::newRow("unknown quality") << 9 << "9" << QColor();
}

void TestClientDataTexts::fixQualityCell()
{
    QFETCH(int, quality);
    QFETCH(QString, text);
    QFETCH(QColor, background);
    aClient c(nullptr);
    c.setup(false, 1, -1, 0);
    QColor colour;
    QCOMPARE(c.statusTexts().fixQualityCellText(&colour), QString());
    // Before any GGA the colour is transparent, a valid QColor that differs from the invalid
    // QColor() expected for default backgrounds.
    QCOMPARE(colour, QColor(Qt::transparent));
    QString gga = ggaSentence(47.0, 8.0, 400);
    QStringList f = gga.split(QLatin1Char(','));
    // Splitting at commas leaves "$GPGGA" at index 0, which puts the fix quality at index 6.
    f[6] = QString::number(quality);
    c.tracking().handleGga(f.join(QLatin1Char(',')));
    c.addNmea(1);
    QCOMPARE(c.statusTexts().fixQualityCellText(&colour), text);
    // The variable still held transparent from the first call, so rows expecting QColor() also
    // prove that the call overwrites it.
    QCOMPARE(colour, background);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestClientDataTexts)
#include "tst_clientdatatexts.moc"
