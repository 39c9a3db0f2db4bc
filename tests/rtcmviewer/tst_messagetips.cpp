// The message tips table: the shipped table's entry set, the cleaning of
// its fields and the tooltips built from it.
#include "streams/tooltips.h"

#include <QFile>
#include <QSet>
#include <QTextCodec>
#include <QtTest>

class TestMessageTips : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shippedTable();
    void fixtureCleaning();
    void tipOptions_data();
    void tipOptions();
    void padAndBold();
};

void TestMessageTips::initTestCase()
{
    toolTips::instance()->init(false, nullptr, this);
}

void TestMessageTips::shippedTable()
{
    QFile file(QStringLiteral("://resources/MessageTips.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    QCOMPARE(state.invalidChars, 0);

    const QList<toolTips::Tip> &tips = toolTips::instance()->tips();
    QSet<QPair<int, int>> expected;
    for (int t = 1; t <= 63; ++t)
        expected.insert({1, t});
    for (int n = 1; n <= 100; ++n)
        expected.insert({2, n});
    for (int n = 1001; n <= 1230; ++n)
        expected.insert({2, n});
    for (int n = 4050; n <= 4095; ++n)
        expected.insert({2, n});
    QSet<QPair<int, int>> found;
    for (const toolTips::Tip &tip : tips) {
        QVERIFY2(!found.contains({tip.standard, tip.msg}), qPrintable(QString::number(tip.msg)));
        found.insert({tip.standard, tip.msg});
        if (tip.standard == 2 && tip.msg >= 4050)
            QVERIFY2(tip.title.startsWith(QStringLiteral("Assigned to: ")), qPrintable(tip.title));
    }
    QCOMPARE(tips.size(), 439);
    QCOMPARE(found, expected);
    QCOMPARE(toolTips::instance()->findTip(2, 4079)->title, QStringLiteral("Assigned to: TRVA"));
    // No standard beyond the three known ones was added.
    QCOMPARE(toolTips::instance()->standards().size(), 3);
}

void TestMessageTips::fixtureCleaning()
{
    toolTips *tips = toolTips::instance();
    QVERIFY(!tips->load(QStringLiteral("/nonexistent/tips.csv")));
    const int before = tips->tips().size();
    QVERIFY(tips->load(QStringLiteral(VESK_TEST_DATA "/tips-fixture.csv")));
    const QList<toolTips::Tip> added = tips->tips().mid(before);
    QCOMPARE(added.size(), 7); // comment, comma-only and empty lines add nothing
    QCOMPARE(added.at(0).title, QStringLiteral("Quoted Title"));
    QCOMPARE(added.at(0).text, QStringLiteral("\"Say\" it,loud^^ more."));
    QCOMPARE(added.at(1).title, QStringLiteral("Acc'ent's"));
    QCOMPARE(toolTips::firstSentence(added.at(1).text), QStringLiteral("First part."));
    QCOMPARE(added.at(2).title, QStringLiteral("Bad Byte"));
    QCOMPARE(added.at(2).text, QStringLiteral("no marker."));
    // An unescaped comma splits the title; its rest becomes the text.
    QCOMPARE(added.at(3).title, QStringLiteral("Title"));
    QCOMPARE(added.at(3).text, QStringLiteral("with comma."));
    QCOMPARE(added.at(4).text, QString());
    QCOMPARE(added.at(5).text, QStringLiteral("."));
    // The unknown standard is added once, and its entry stays usable.
    QCOMPARE(tips->standards().last().number, 9);
    QCOMPARE(tips->buildTipText(9, 7, toolTips::ShortTitle), QStringLiteral("Odd Standard."));
}

void TestMessageTips::tipOptions_data()
{
    QTest::addColumn<int>("standard");
    QTest::addColumn<int>("msg");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("tip");
    const QString text1077 = toolTips::instance()->findTip(2, 1077)->text;
    const QString title1077 = toolTips::instance()->findTip(2, 1077)->title;
    QTest::newRow("16 title only") << 2 << 1077 << 16 << toolTips::firstSentence(title1077);
    QTest::newRow("40 bold title, short text")
        << 2 << 1077 << 40
        << QStringLiteral("<nobr><b>%1</b><br></nobr>%2").arg(title1077, toolTips::firstSentence(text1077));
    QTest::newRow("64 whole text") << 2 << 1077 << 64 << QString(text1077).remove(QStringLiteral("^^"));
    QTest::newRow("76 number, title, text")
        << 2 << 1077 << 76
        << QStringLiteral("1077: <nobr><b>%1</b><br></nobr>%2").arg(title1077, QString(text1077).remove(QStringLiteral("^^")));
    QTest::newRow("16 missing") << 2 << 3000 << 16 << QStringLiteral("NOT FOUND.");
    QTest::newRow("40 missing") << 2 << 3000 << 40 << QStringLiteral("<nobr><b>NOT FOUND</b><br></nobr>NOT FOUND.");
    QTest::newRow("standard 3 has no name") << 3 << 1 << 2 << QStringLiteral("<b>None</b><br>");
    QTest::newRow("standard number") << 1 << 5 << 1 << QStringLiteral("1: ");
}

void TestMessageTips::tipOptions()
{
    QFETCH(int, standard);
    QFETCH(int, msg);
    QFETCH(int, options);
    QFETCH(QString, tip);
    QCOMPARE(toolTips::getTipText(standard, msg, options), tip);
    QVERIFY(tip.contains(QStringLiteral("NOT FOUND")) ? !toolTips::hasTip(standard, msg) : true);
}

void TestMessageTips::padAndBold()
{
    QCOMPARE(padToWidth(QStringLiteral("ab"), -5), QStringLiteral("   ab"));
    QCOMPARE(padToWidth(QStringLiteral("ab"), 5), QStringLiteral("ab   "));
    QCOMPARE(padToWidth(QStringLiteral("abcdef"), 4), QStringLiteral("abcdef"));
    QCOMPARE(padToWidth(QString(), 40).size(), 22);
    QCOMPARE(boldNameText(QStringLiteral("ABCDEFGH_IJKLMNO"), 10, true), QStringLiteral("<b>ABCDEFGH_IJKLMNO</b>"));
    QCOMPARE(boldNameText(QStringLiteral("ABCDEFGHIJKLMN"), 10, true), QStringLiteral("ABCDEFGHIJKLMN"));
    QCOMPARE(boldNameText(QStringLiteral("ABCDE"), 10, true), QStringLiteral("<b>ABCDE</b>"));
    QCOMPARE(boldNameText(QStringLiteral("ABCDEFGH_IJKLMNO"), 10, false), QStringLiteral("ABCDEFGH_IJKLMNO"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMessageTips)
#include "tst_messagetips.moc"
