// The built-in antenna table: its rows, their order and descriptions, the
// lookups by announced descriptor and the satellite identifier texts.
#include "streams/antennatable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// Pins down the antenna table by exact row counts, by lookups with and without the fallback, and
// by comparison with a calibration file on disk. The test functions share one table and only query
// it, so they may run in any order. Qt Test calls the lookup and satellite functions once for each
// row that the matching _data function adds. Satellite texts come from a static function and do
// not depend on the table. The calibration test fails where its file cannot be opened.
class TestAntennaTable : public QObject
{
    Q_OBJECT

private slots:
    void rowsSortedAndDescribed();
    void lookups_data();
    void lookups();
    void calibrationFileDescription();
    void satelliteIds_data();
    void satelliteIds();

private:
    AntennaTable m_table;
};

void TestAntennaTable::rowsSortedAndDescribed()
{
    // An exact count: a row added to or taken from the table has to be followed here, in the
    // distinct count below and in the index used for the past-the-end check.
    QCOMPARE(m_table.count(), 702);
    QSet<QString> names;
    int leiat504None = 0;
    for (int i = 0; i < m_table.count(); ++i) {
        const QString name = m_table.nameAt(i);
        names.insert(name);
        QVERIFY2(!m_table.descriptionAt(i).isEmpty(), qPrintable(name));
        // Holds only for a name without outer blanks and with single blanks inside.
        QCOMPARE(name, name.simplified());
        // Equal neighbours are allowed, because some names are listed twice. Sorting puts such
        // rows side by side.
        if (i > 0)
            QVERIFY2(m_table.nameAt(i - 1) <= name, qPrintable(name));
        if (name == QLatin1String("LEIAT504 NONE"))
            ++leiat504None;
    }
    // 702 rows with 679 different names leave 23 rows that repeat a name.
    QCOMPARE(names.size(), 679);
    QCOMPARE(leiat504None, 2);
    QVERIFY(names.contains(QStringLiteral("TRM4000ST_INT NONE"))); // listed with three blanks
    // An index outside the table gives an empty text instead of failing. Rows run from 0 to 701,
    // so 702 is the first index past the end.
    QCOMPARE(m_table.nameAt(-1), QString());
    QCOMPARE(m_table.descriptionAt(702), QString());
    // A name listed twice: the second row carries the maker alone.
    QCOMPARE(m_table.descriptionsFor(QStringLiteral("TRM14177.00 NONE"), false),
             QStringList({QStringLiteral("Trimble 14177.00"), QStringLiteral("Trimble")}));
}

void TestAntennaTable::lookups_data()
{
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<bool>("fallback");
    // The names must match as a whole list, in order, while the mustDescribe texts need only occur
    // among the descriptions.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("mustDescribe");

    QTest::newRow("radome NONE removed, exact")
        << QStringLiteral("TRM4000ST_INT   NONE") << false << QStringList{QStringLiteral("TRM4000ST_INT")}
        << QStringList{QStringLiteral("Trimble 4000ST Internal")};
    // One name may bring several descriptions, so the two lists differ in length.
    QTest::newRow("LEIAT504 and its GG variants")
        << QStringLiteral("LEIAT504") << false << QStringList{QStringLiteral("LEIAT504")}
        << QStringList{QStringLiteral("Leica AT504 w/Choke Ring"), QStringLiteral("Leica Total Station 504"),
                       QStringLiteral("L1/L2 choke ring, DM-T style")};
    QTest::newRow("lower case without fallback") << QStringLiteral("leiat504") << false << QStringList()
                                                 << QStringList();
    // The fallback ignores case and accepts longer names that begin with the descriptor. Order is
    // that of the full table names: the bare "LEIAT504" stands for "LEIAT504 NONE" and so falls
    // between LEIS and OLGA. It comes once, although the table has two such rows.
    QTest::newRow("lower case with fallback")
        << QStringLiteral("leiat504") << true
        << QStringList{QStringLiteral("LEIAT504 LEIC"), QStringLiteral("LEIAT504 LEIS"), QStringLiteral("LEIAT504"),
                       QStringLiteral("LEIAT504 OLGA"), QStringLiteral("LEIAT504 SCIS"),
                       QStringLiteral("LEIAT504 SCIT"), QStringLiteral("LEIAT504GG LEIS"),
                       QStringLiteral("LEIAT504GG"), QStringLiteral("LEIAT504GG SCIS"),
                       QStringLiteral("LEIAT504GG SCIT")}
        << QStringList{QStringLiteral("Leica AT504 w/Choke Ring")};
    QTest::newRow("unknown") << QStringLiteral("XYZ123") << true << QStringList() << QStringList();
}

void TestAntennaTable::lookups()
{
    QFETCH(QString, descriptor);
    QFETCH(bool, fallback);
    QFETCH(QStringList, names);
    QFETCH(QStringList, mustDescribe);
    QCOMPARE(m_table.namesFor(descriptor, fallback), names);
    QStringList descriptions = m_table.descriptionsFor(descriptor, fallback);
    for (const QString &d : mustDescribe)
        QVERIFY2(descriptions.contains(d), qPrintable(d));
    // removeDuplicates() returns how many entries it took out, so 0 means that no description was
    // given twice. It changes the list, which is why the list is a non-const local.
    QCOMPARE(descriptions.removeDuplicates(), 0);
    if (descriptor == QLatin1String("TRM4000ST_INT   NONE"))
        QCOMPARE(descriptions, mustDescribe);
    if (mustDescribe.isEmpty())
        QVERIFY(descriptions.isEmpty());
}

// Rows the calibration file describes carry its text.
void TestAntennaTable::calibrationFileDescription()
{
    QFile file(QStringLiteral("/usr/share/rtklib/ngs_abs.pcv"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Fixed columns: 16 characters of antenna name, 4 of radome, a blank, then the description. A
    // word, a number in brackets and a date must end the line, which keeps the numeric lines of a
    // record from matching.
    const QRegularExpression record(QStringLiteral("^(\\S.{15})(.{4}) (.*\\S)\\s+\\S+\\s*\\(\\s*\\d+\\)\\s+\\d\\d/\\d\\d/\\d\\d\\s*$"));
    int checked = 0;
    QSet<QString> seen; // the first record of a name counts
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        const auto m = record.match(line);
        if (!m.hasMatch())
            continue;
        // The file leaves the radome columns blank where the table writes NONE.
        const QString radome = m.captured(2).trimmed().isEmpty() ? QStringLiteral("NONE") : m.captured(2).trimmed();
        const QString name = m.captured(1).simplified() + QLatin1Char(' ') + radome;
        const QString text = m.captured(3).simplified();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        // A bare frequency text does not describe an antenna. The name is already in the seen set,
        // so a later record of it is passed over as well.
        if (text == QLatin1String("L1/L2") || text == QLatin1String("L1"))
            continue;
        // Six names are left out of the comparison. For the others the first row of that name is
        // compared, and the loop stops there.
        for (int i = 0; i < m_table.count(); ++i) {
            if (m_table.nameAt(i) == name && name != QLatin1String("LEIAT504 NONE")
                && name != QLatin1String("ASH700228B NONE") && name != QLatin1String("TRM16741.00 NONE")
                && name != QLatin1String("TRM14156.00-GP NONE") && name != QLatin1String("NAVSF3040 NONE")
                && name != QLatin1String("TRM4000ST_INT NONE")) {
                QCOMPARE(m_table.descriptionAt(i), text);
                ++checked;
                break;
            }
        }
        if (checked >= 20)
            break;
    }
    // Without this the test would pass even if no line of the file had matched.
    QVERIFY(checked >= 20);
    QCOMPARE(m_table.descriptionsFor(QStringLiteral("AERAT2775_159 SPKE"), false),
             QStringList{QStringLiteral("AeroAnt AT2775-159W +radome")});
}

void TestAntennaTable::satelliteIds_data()
{
    QTest::addColumn<int>("system");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("GPS 5") << 1 << 5 << "G05";
    QTest::newRow("GPS 32") << 1 << 32 << "G32";
    // SBAS texts add 63 to the number: 33 gives S96, and below 57 gives S120 and 1 gives S64. GPS
    // numbers above 32 go the same way.
    QTest::newRow("GPS 33 is SBAS") << 1 << 33 << "S96";
    QTest::newRow("GLONASS 12") << 2 << 12 << "R12";
    // This one also turns into an S text, but keeps its number without the 63.
    QTest::newRow("GLONASS 28") << 2 << 28 << "S28";
    QTest::newRow("Galileo 3") << 3 << 3 << "E03";
    QTest::newRow("BeiDou 11") << 4 << 11 << "B11";
    QTest::newRow("QZSS 2") << 5 << 2 << "Q02";
    QTest::newRow("SBAS 57") << 6 << 57 << "S120";
    QTest::newRow("SBAS 1") << 6 << 1 << "S64";
    QTest::newRow("other system") << 9 << 4 << "Xxx";
    QTest::newRow("negative") << 3 << -1 << "X00";
    // A negative number gives X00 whatever the system is, so it wins over the Xxx of an unknown
    // system.
    QTest::newRow("negative other system") << 9 << -1 << "X00";
}

void TestAntennaTable::satelliteIds()
{
    QFETCH(int, system);
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(AntennaTable::satelliteIdText(system, number), text);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAntennaTable)
#include "tst_antenna_table.moc"
