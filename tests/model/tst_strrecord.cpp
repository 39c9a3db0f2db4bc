/*
 * Checks StrRecord, which holds one STR entry of an NTRIP source table both as a line of text and
 * as separate fields. The tests go from a line to its fields, JSON, HTML and header forms, and
 * from changed fields back to a line. What a record returns depends on whether the line or a field
 * was written last, so the order of calls inside a test matters. MountPt serves only to reach a
 * record through its owner and to get the line with misc cut off.
 */
#include "model/mountpt.h"
#include "model/strrecord.h"

#include <QJsonDocument>
#include "common/fetchvalue.h"

#include <QtTest>

// Four of the tests run once per row of their _data slot; the other three hold their cases in the
// body and run once.
class TestStrRecord : public QObject
{
    Q_OBJECT

private slots:
    void lineForms_data();
    void lineForms();
    void json_data();
    void json();
    void outsideTextStaysInItsField_data();
    void outsideTextStaysInItsField();
    void lineAndFieldsFollowTheLastWrite();
    void foldedIdentifier_data();
    void foldedIdentifier();
    void copyFoldsIdentifierAndNetwork();
    void htmlEscapesFields();
};

// QJsonObject keeps its keys sorted, so the text does not depend on the order in which toJson()
// adds them. Expected strings must list their keys in that order, with upper case first, as in
// "NMEA".
static QString compactJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// One STR line through parse, rebuild, cut and the two header forms.
void TestStrRecord::lineForms_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("mountpoint");
    QTest::addColumn<QString>("misc");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("ntrip");
    QTest::addColumn<QString>("colon");

    const QString full = QStringLiteral("STR;ABC;Zurich;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;VESK;CHE;47.37;8.54;1;0;"
                                        "kNTRIP;none;B;N;9600;note");
    // The cut form empties misc but keeps the semicolon before it and ends in CR LF. Both header
    // forms leave out the name; the Ntrip form keeps an empty item where it stood, the colon form
    // does not.
    QTest::newRow("full line, CR LF dropped by the parse")
        << full + "\r\n" << "ABC" << "note" << full
        << QStringLiteral("STR;ABC;Zurich;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;VESK;CHE;47.37;8.54;1;0;kNTRIP;none;B;N;9600;\r\n")
        << QStringLiteral("Ntrip-STR: ;Zurich;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;VESK;CHE;47.37;8.54;1;0;kNTRIP;none;B;N;9600;note")
        << QStringLiteral("STR: Zurich;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;VESK;CHE;47.37;8.54;1;0;kNTRIP;none;B;N;9600;note");
    // With fewer than 19 items there is no misc to cut, so the cut form equals the stored line and
    // gets no CR LF.
    QTest::newRow("three items")
        << "STR;A;B\r\n" << "A" << "" << "STR;A;B" << "STR;A;B" << "Ntrip-STR: ;B" << "STR: B";
    // Misc begins at the 19th item and takes in all that follows: "m;;x;  y  " is read as "m;x;y",
    // with blanks trimmed and empty items dropped. The stored line keeps the original spelling,
    // and the cut removes the whole tail.
    const QString longLine = QStringLiteral("STR;LNG;x;f;d;1;GPS;N;DEU;1.00;2.00;0;0;g;none;N;N;0;m;;x;  y  ");
    QTest::newRow("items past the 19th join misc, empty ones dropped")
        << longLine << "LNG" << "m;x;y" << longLine
        << QStringLiteral("STR;LNG;x;f;d;1;GPS;N;DEU;1.00;2.00;0;0;g;none;N;N;0;\r\n")
        << QStringLiteral("Ntrip-STR: ;x;f;d;1;GPS;N;DEU;1.00;2.00;0;0;g;none;N;N;0;m;;x;  y  ")
        << QStringLiteral("STR: x;f;d;1;GPS;N;DEU;1.00;2.00;0;0;g;none;N;N;0;m;;x;  y  ");
    const QString emptyMisc = QStringLiteral("STR;E;x;f;d;1;GPS;N;DEU;1.00;2.00;0;0;g;none;N;N;0;\r\n");
    QTest::newRow("empty misc is already cut")
        << emptyMisc << "E" << "" << emptyMisc.left(emptyMisc.size() - 2) << emptyMisc
        << "Ntrip-STR: ;x;f;d;1;GPS;N;DEU;1.00;2.00;0;0;g;none;N;N;0;"
        << "STR: x;f;d;1;GPS;N;DEU;1.00;2.00;0;0;g;none;N;N;0;";
    // Line breaks are removed, not turned into separators, so "AB" and "C" join to "ABC", and the
    // second "STR" becomes part of the identifier instead of starting a new entry.
    QTest::newRow("line breaks inside an outside line")
        << "STR;AB\r\nC;id\nSTR;X\r;y\r\n" << "ABC" << "" << "STR;ABC;idSTR;X;y" << "STR;ABC;idSTR;X;y"
        << "Ntrip-STR: ;idSTR;X;y" << "STR: idSTR;X;y";
}

void TestStrRecord::lineForms()
{
    QFETCH(QString, line);
    MountPt mp;
    mp.setStrLine(line, true);
    const StrRecord &r = mp.strRecord(true);
    QCOMPARE(r.mountpoint(), FETCH(QString, mountpoint));
    QCOMPARE(r.misc(), FETCH(QString, misc));
    QCOMPARE(r.toStrLine(), FETCH(QString, stored));
    QCOMPARE(mp.strLine(true, true), FETCH(QString, cut));
    QCOMPARE(r.ntripStrForm(), FETCH(QString, ntrip));
    QCOMPARE(r.strColonForm(), FETCH(QString, colon));
    // The fields were read first here, and the line comes back without its CR LF.
    // copyFoldsIdentifierAndNetwork() asks for the line before any field of the copy and expects
    // the CR LF, so moving these calls can change the result.
    QVERIFY(!r.toStrLine().contains('\n'));
}

void TestStrRecord::json_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("json");

    // Format details are split at commas and trimmed, and system names become letters, GPS to "G"
    // and GLO to "R". The fee item N gives no "fee" key at all.
    QTest::newRow("full entry, key order")
        << QStringLiteral("STR;ABC;Zürich;RTCM 3.2;1005(10), 1077(1);2;GPS+GLO;VESK;CHE;47.37;8.54;1;0;kNTRIP;none;B;N;9600;note")
        << QStringLiteral("{\"NMEA\":true,\"authentication\":true,\"bitrate\":9600,\"carrier\":2,\"country\":\"CHE\","
                          "\"format\":\"RTCM 3.2\",\"format-details\":[\"1005(10)\",\"1077(1)\"],\"generator\":\"kNTRIP\","
                          "\"identifer\":\"Zürich\",\"location\":{\"point\":{\"lat\":47.37,\"lon\":8.54}},\"misc\":\"note\","
                          "\"mountpoint\":\"ABC\",\"nav-system\":[\"G\",\"R\"],\"network\":\"VESK\",\"solution\":0}");
    // "PENDING", "XXX" and "NONE" count as no value, so their keys are missing. The position 0/0
    // is never given as a point: carrier 2 leaves the location out, carrier 0 marks it not
    // applicable, and an empty carrier marks it not known, as the next two rows show.
    QTest::newRow("placeholders left out, no location at 0/0 with a carrier")
        << QStringLiteral("STR;P;;PENDING;RTCM(1);2;;;XXX;0.00;0.00;0;;;none;N;y;0;NONE")
        << QStringLiteral("{\"NMEA\":false,\"authentication\":false,\"carrier\":2,\"mountpoint\":\"P\"}");
    QTest::newRow("carrier 0 is not applicable, fee Y")
        << QStringLiteral("STR;Q;;RTCM 3;1019;0;GPS;;DEU;0.00;0.00;0;;;none;;Y;abc;")
        << QStringLiteral("{\"NMEA\":false,\"bitrate\":0,\"carrier\":0,\"country\":\"DEU\",\"fee\":true,"
                          "\"format\":\"RTCM 3\",\"format-details\":[\"1019\"],\"location\":{\"notApplicable\":true},"
                          "\"mountpoint\":\"Q\",\"nav-system\":[\"G\"]}");
    // A system name that is not recognised becomes "#" and keeps its place in the list, as BDS
    // does here after BeiDou and NavIC.
    QTest::newRow("no carrier means location not known")
        << QStringLiteral("STR;R;;;;;BeiDou,NavIC,BDS;;;0;0")
        << QStringLiteral("{\"NMEA\":false,\"location\":{\"notKnown\":true},\"mountpoint\":\"R\",\"nav-system\":[\"C\",\"I\",\"#\"]}");
}

void TestStrRecord::json()
{
    StrRecord r;
    r.setLine(FETCH(QString, line));
    QCOMPARE(compactJson(r.toJson()), FETCH(QString, json));
}

// An outside value with ";" or line breaks cannot shift the fields after it
// or add a line to a table.
void TestStrRecord::outsideTextStaysInItsField_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    // A semicolon in a value becomes a comma, while CR and LF are dropped without a replacement.
    QTest::newRow("semicolon") << "Lake; Town" << "Lake, Town";
    QTest::newRow("CR LF and a new STR line") << "Town\r\nSTR;EVIL;x" << "TownSTR,EVIL,x";
    QTest::newRow("lone LF and CR") << "a\nb\rc" << "abc";
}

void TestStrRecord::outsideTextStaysInItsField()
{
    QFETCH(QString, value);
    StrRecord r;
    r.setLine(QStringLiteral("STR;M;id;RTCM 3.2;1005;2;GPS;VESK;DEU;50.00;8.00;0;0;kNTRIP;none;B;N;0;none;\r\n"));
    r.setIdentifier(value);
    r.setFormat(value);
    r.setFormatDetails(value);
    r.setNavSystem(value);
    r.setCountry(value);
    r.setGenerator(value);
    const QString line = r.toStrLine();
    // Nineteen items need 18 separators. The line set above has a 19th semicolon at its end, which
    // is gone once the line is rebuilt from the fields. One unreplaced semicolon in any of the six
    // values would raise the count.
    QCOMPARE(line.count(';'), 18);
    QVERIFY(line.endsWith("\r\n"));
    QCOMPARE(line.count('\r') + line.count('\n'), 2);
    QCOMPARE(r.identifier(), FETCH(QString, stored));
    // Latitude follows the country directly and misc comes last, so a shift caused by an earlier
    // value would show in one of them.
    QCOMPARE(r.latitude(), QStringLiteral("50.00"));
    QCOMPARE(r.misc(), QStringLiteral("none"));
}

void TestStrRecord::lineAndFieldsFollowTheLastWrite()
{
    const QString set = QStringLiteral("STR;M;id;RTCM 3;1005;2;GPS;VESK;DEU;1.00;2.00;0;0;g;none;B;N;0;none");
    StrRecord r;
    r.setLine(set);
    r.setLatLon(47.4, -122);
    // Coordinates are written with two decimals, so 47.4 gives 47.40 and -122 gives -122.00. The
    // line was set without a line end, but one rebuilt after a field change ends in CR LF.
    QCOMPARE(r.toStrLine(), QStringLiteral("STR;M;id;RTCM 3;1005;2;GPS;VESK;DEU;47.40;-122.00;0;0;g;none;B;N;0;none\r\n"));

    // Field changes not yet built into a line are dropped by a later line.
    StrRecord s;
    s.setFormat(QStringLiteral("CMR"));
    s.setLine(set);
    QCOMPARE(s.toStrLine(), set);
    QCOMPARE(s.format(), QStringLiteral("RTCM 3"));

    // An empty line parses to empty fields and stays empty.
    StrRecord empty;
    empty.setLine(QString());
    QCOMPARE(empty.mountpoint(), QString());
    QCOMPARE(empty.toStrLine(), QString());

    StrRecord fee;
    // The setter trims and upper-cases, so "y " is stored as "Y", the value that toJson() reports
    // as a fee.
    fee.setFee(QStringLiteral("y "));
    QCOMPARE(fee.fee(), QStringLiteral("Y"));
    QVERIFY(fee.toJson().value("fee").toBool());
}

void TestStrRecord::foldedIdentifier_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("folded");
    QTest::newRow("plain") << "Zurich" << "Zurich";
    QTest::newRow("accented") << QStringLiteral("Zürich") << "Zurich";
    // C3 BC are the two UTF-8 bytes of "ü". Read as Latin-1 they become two characters, which
    // folding must recognise as one letter to arrive at a single "u".
    QTest::newRow("UTF-8 read as Latin-1") << QString::fromLatin1("Z\xC3\xBCrich") << "Zurich";
    // "Ł" has no Unicode decomposition into "L" and an accent, so stripping accents alone would
    // not fold it, unlike "ó" and "ź".
    QTest::newRow("beyond Latin-1") << QStringLiteral("Łódź") << "Lodz";
    QTest::newRow("one letter beyond Latin-1") << QStringLiteral("Łodz") << "Lodz";
}

void TestStrRecord::foldedIdentifier()
{
    StrRecord r;
    r.setIdentifier(FETCH(QString, identifier));
    QCOMPARE(r.foldedIdentifier(), FETCH(QString, folded));
}

// A copy folds identifier and network to plain letters in its fields, while the line it returns
// still has the accents of the source. Text and fields of a copy may therefore differ.
void TestStrRecord::copyFoldsIdentifierAndNetwork()
{
    const QString line = QStringLiteral("STR;M;Zürich;RTCM 3;1005;2;GPS;Réseau;CHE;1.00;2.00;0;0;g;none;B;N;0;none\r\n");
    StrRecord source;
    source.setLine(line);
    StrRecord target;
    source.copyTo(&target);
    QCOMPARE(target.toStrLine(), line);
    QCOMPARE(target.identifier(), QStringLiteral("Zurich"));
    QCOMPARE(target.network(), QStringLiteral("Reseau"));
}

void TestStrRecord::htmlEscapesFields()
{
    StrRecord r;
    r.setLine(QStringLiteral("STR;<script>x</script>;<b>Town</b>;RTCM 3;<i>1005</i>,1077;2;GPS;VESK;<DEU>;1;2;0;0;g;none;B;N;0;none"));
    const QString html = r.toHtml();
    // The page uses <b> itself, so looking for that tag proves nothing about escaping. These
    // checks use tags that can come only from the field values.
    QVERIFY(!html.contains("<script>"));
    QVERIFY(!html.contains("<i>1005"));
    QVERIFY(!html.contains("<DEU>"));
    QVERIFY(html.contains("&lt;script&gt;x&lt;/script&gt;"));
    QVERIFY(html.contains("<b>&lt;b&gt;Town&lt;/b&gt;</b>,"));
    // The count comes from splitting the details at the comma, before the escaped text is joined
    // again with a comma and a blank.
    QVERIFY(html.contains("Providing&nbsp;<b>2</b>&nbsp;Messages: &lt;i&gt;1005&lt;/i&gt;, 1077"));

    StrRecord same;
    // The identifier merely repeats the mount point name, so no place is shown before "in", and
    // the empty details item reads "Not Stated".
    same.setLine(QStringLiteral("STR;M;M;;;;;;DEU"));
    QVERIFY(same.toHtml().contains("Located:&nbsp;in&nbsp;&nbsp;<b>"));
    QVERIFY(same.toHtml().contains("Msg&nbsp;Types:&nbsp;<b>Not Stated</b>"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStrRecord)
#include "tst_strrecord.moc"
