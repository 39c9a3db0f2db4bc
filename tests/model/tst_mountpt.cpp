/*
 * Checks MountPt through Qt Test: its start and reset values, derived labels, name rules, STR
 * entries, copying, comparison and the parsing and printing of connection text. Table-driven tests
 * come in pairs: the slot ending in _data fills rows, and the slot without that ending runs once
 * per row and reads the columns by name. Each test builds its own records, so nothing is shared
 * and the order of the tests does not matter. Where a call on an STR entry takes a published flag,
 * true picks the published entry and false the working one.
 */
#include "model/mountpt.h"

#include "common/fetchvalue.h"

#include <QtTest>

class TestMountPt : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds tests as private slots and runs them in this order, so a new test must be
    // declared here. A _data slot is not run as a test of its own; it is tied to its partner by
    // name alone, and renaming just one of the two breaks the pair.
    void newAndReset();
    void labels_data();
    void labels();
    void displayName_data();
    void displayName();
    void nameCheck_data();
    void nameCheck();
    void copyWithKeepKeepsOwnCountry();
    void strEntriesMadeOnFirstUse();
    void matches();
    void parseConnectionText_data();
    void parseConnectionText();
    void connectionTextHidesCredentials();
    void setStrLineFillsMissingName();
    void rtcm3Version_data();
    void rtcm3Version();
    void webCommandName_data();
    void webCommandName();
};

// A new record and a reset one differ: the port starts at 65535 but becomes 2101 on reset.
// reset(false) clears the name and position yet keeps the type, label, position source and base
// number. reset(true) also takes the type and slot index back to their start values.
void TestMountPt::newAndReset()
{
    MountPt mp;
    QCOMPARE(mp.port(), quint16(65535));
    QCOMPARE(mp.slotIndex(), -1);
    QCOMPARE(mp.label(), QString());
    QCOMPARE(mp.typeName(), QStringLiteral("Unkown"));
    QCOMPARE(mp.positionSource(true), int(MountPtPosition::Initial));

    mp.setType(MountPtType::Relay);
    mp.setSlotIndex(4);
    // Type and slot alone would give the derived label R004, so the explicit text shows that
    // reset(false) keeps a label that was set by hand.
    mp.setLabel(QStringLiteral("MINE"));
    mp.setName(QStringLiteral("ABC"));
    mp.setPosition(true, 1, 2, 3, 0);
    mp.setPositionSource(MountPtPosition::DecodedStream, true);
    mp.setBaseNumber(42);
    mp.reset(false);
    QCOMPARE(mp.port(), quint16(2101));
    QCOMPARE(mp.type(), int(MountPtType::Relay));
    QCOMPARE(mp.label(), QStringLiteral("MINE"));
    QCOMPARE(mp.name(), QString());
    QVERIFY(!mp.hasPosition(true));
    QCOMPARE(mp.positionSource(true), int(MountPtPosition::DecodedStream));
    // The number is padded with zeros to nine digits, so 42 becomes 000000042.
    QCOMPARE(mp.baseNumberText(), QStringLiteral("000000042"));
    mp.reset(true);
    QCOMPARE(mp.type(), int(MountPtType::Unknown));
    QCOMPARE(mp.slotIndex(), -1);
}

// A label is a prefix chosen by type plus the slot index, zero-padded to three characters. Types
// with no prefix of their own, and numbers outside the enum such as 42, get "?". The width is a
// minimum: 1234 is printed in full, and the sign of -1 counts towards it, which gives -01.
void TestMountPt::labels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::newRow("relay") << int(MountPtType::Relay) << 7 << "R007";
    QTest::newRow("near") << int(MountPtType::Near) << 12 << "N012";
    QTest::newRow("caster") << int(MountPtType::Caster) << 3 << "TT003";
    QTest::newRow("customer") << int(MountPtType::Customer) << 1 << "?001";
    QTest::newRow("unknown") << int(MountPtType::Unknown) << 0 << "?000";
    QTest::newRow("out of range") << 42 << 5 << "?005";
    QTest::newRow("wide index") << int(MountPtType::Client) << 1234 << "C1234";
    QTest::newRow("no slot") << int(MountPtType::Client) << -1 << "C-01";
}

void TestMountPt::labels()
{
    QFETCH(int, type);
    QFETCH(int, index);
    QCOMPARE(MountPt::labelFor(type, index), FETCH(QString, label));
    MountPt mp;
    mp.setType(type);
    mp.setSlotIndex(index);
    // A record given the same type and index must agree with the static function, so the two ways
    // to a label cannot drift apart.
    QCOMPARE(mp.label(), MountPt::labelFor(type, index));
}

// The alias wins over the V name, which wins over the name. The instance counts from 0 but is
// shown from 1, so instance 2 gives [3], and a secure instance 1 gives [2s]. An insecure instance
// 0 gets no suffix even when one is asked for.
void TestMountPt::displayName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("vName");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<int>("instance");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("withInstance");
    QTest::newRow("name only") << "N" << "" << "" << 0 << false << "N" << "N";
    QTest::newRow("V name wins over name") << "N" << "V" << "" << 2 << false << "V" << "V [3]";
    QTest::newRow("alias wins, TLS") << "N" << "V" << "A" << 1 << true << "A" << "A [2s]";
}

void TestMountPt::displayName()
{
    MountPt mp;
    mp.setName(FETCH(QString, name));
    mp.setVName(FETCH(QString, vName));
    mp.setAlias(FETCH(QString, alias));
    mp.setInstance(FETCH(int, instance));
    mp.setSecure(FETCH(bool, secure));
    QCOMPARE(mp.displayName(false), FETCH(QString, plain));
    QCOMPARE(mp.displayName(true), FETCH(QString, withInstance));
    // The fan-out's check without a copy answers as the name it stands for.
    QVERIFY(mp.isDisplayedAs(FETCH(QString, plain)));
    // The plain name must be refused once something else is shown in its place: in the second row
    // "N" is hidden by "V", so the answer is false, while in the first row it is true.
    QCOMPARE(mp.isDisplayedAs(FETCH(QString, name)), FETCH(QString, plain) == FETCH(QString, name));
}

// Both name and alias must pass, so a good name with a bad alias still fails. The length limit
// lies between 100 and 101 characters, and the reserved word is refused whatever its case.
void TestMountPt::nameCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("valid");
    QTest::newRow("good") << "ABC_01" << "" << true;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("101 characters") << QString(101, 'a') << "" << false;
    QTest::newRow("100 characters") << QString(100, 'a') << "" << true;
    QTest::newRow("reserved word") << "vEsK" << "" << false;
    QTest::newRow("dot") << "a.b" << "" << false;
    QTest::newRow("non-ASCII") << QStringLiteral("Zürich") << "" << false;
    QTest::newRow("bad alias") << "GOOD" << "a/b" << false;
    // Each string is both the row's title and the tested name. The last two hold a control
    // character, the others a character with a meaning in HTML.
    for (const char *markup : {"a<b", "a>b", "a\"b", "a'b", "a\x01b", "a\x7f"})
        QTest::newRow(markup) << markup << "" << false;
}

void TestMountPt::nameCheck()
{
    MountPt mp;
    mp.setName(FETCH(QString, name));
    mp.setAlias(FETCH(QString, alias));
    QCOMPARE(mp.isValidName(), FETCH(bool, valid));
    // A blank splits a name: only its first word is taken.
    mp.setName(QStringLiteral("AB CD"));
    QCOMPARE(mp.name(), QStringLiteral("AB"));
    // The static check judges the whole text and refuses the blank, whereas setName() has already
    // cut the text down to "AB" before storing it.
    QVERIFY(!MountPt::isValidNameText(QStringLiteral("AB CD")));
}

// A record that never uses its STR entries holds none; copies between such
// records make none; a copy of an unused entry onto a used one clears it as
// a copy of a fresh entry did.
void TestMountPt::strEntriesMadeOnFirstUse()
{
    MountPt rover, stream;
    QCOMPARE(rover.memoryUsed(), qint64(0));
    rover.copyFrom(&stream);
    rover.syncStrEntries(true);
    QCOMPARE(rover.memoryUsed(), qint64(0));
    // Reading an entry makes it, as it was before: "STR" and no more.
    QCOMPARE(rover.workingStrLine(), QString());
    QCOMPARE(rover.strCountry(true), QString());
    // The two reads above touched one entry each, first the working and then the published one, so
    // memory for two records must now be counted.
    QVERIFY(rover.memoryUsed() >= qint64(2 * sizeof(StrRecord)));

    MountPt used;
    used.setStrLine(QStringLiteral("STR;U;Here;RTCM 3;1005;2;GPS;VESK;DEU;1.00;2.00;0;0;g;none;B;N;0;x"), true);
    used.syncStrEntries(false);
    used.copyFrom(&stream);
    // The source never made an entry, so there is nothing to copy field by field, yet both entries
    // of the target must lose their old country and identifier.
    for (bool published : {true, false}) {
        QCOMPARE(used.strCountry(published), QString());
        QCOMPARE(used.strIdentifier(published), QString());
    }
    QCOMPARE(used.workingStrLine(), MountPt().workingStrLine());
}

// With the last argument true, the copy takes name and slot from the source but keeps its own
// country, identifier and misc where the source has them empty. Only the published entry of the
// target was filled beforehand, and the kept values must still turn up in both entries.
void TestMountPt::copyWithKeepKeepsOwnCountry()
{
    MountPt own;
    own.setType(MountPtType::Near);
    own.setStrLine(QStringLiteral("STR;OWN;Basel;RTCM 3;1005;2;GPS;VESK;DEU;1.00;2.00;0;0;g;none;B;N;0;mine"), true);
    MountPt source;
    source.setType(MountPtType::Near);
    source.setSlotIndex(9);
    source.setName(QStringLiteral("SRC"));
    source.setStrLine(QStringLiteral("STR;SRC;;RTCM 3;1005;2;GPS;VESK;;1.00;2.00;0;0;g;none;B;N;0;"), true);
    source.setStrLine(QStringLiteral("STR;SRC;;RTCM 3;1005;2;GPS;VESK;;1.00;2.00;0;0;g;none;B;N;0;"), false);
    own.copyFrom(&source, nullptr, true);
    QCOMPARE(own.name(), QStringLiteral("SRC"));
    QCOMPARE(own.label(), QStringLiteral("N009"));
    for (bool published : {true, false}) {
        QCOMPARE(own.strCountry(published), QStringLiteral("DEU"));
        QCOMPARE(own.strIdentifier(published), QStringLiteral("Basel"));
        QCOMPARE(own.strMisc(published), QStringLiteral("mine"));
        // Both lines hold 0 in the NMEA item, so the 1 comes from the Near type and not from the
        // copied text.
        QCOMPARE(own.strNmea(published), QStringLiteral("1")); // NEAR asks rovers for NMEA
    }

    MountPt plain;
    // Seven semicolons after the name put DEU into the ninth item, the country. Without the keep
    // flag the source's empty country must overwrite it.
    plain.setStrLine(QStringLiteral("STR;P;;;;;;;DEU"), true);
    plain.copyFrom(&source, nullptr, false);
    QCOMPARE(plain.strCountry(true), QString());
}

// Separates what counts for matches() from what does not. Base number, position and the published
// line may differ; the alias and the working line may not. A null argument gives false.
void TestMountPt::matches()
{
    MountPt a;
    a.setIdentity(MountPtType::PushOut, 3, 7, 0, QStringLiteral("10.0.0.1"), 2101, QStringLiteral("aa"),
                  QStringLiteral("ABC"), QString(), QStringLiteral("ABC"), QStringLiteral("u"), QStringLiteral("p"),
                  QString(), false);
    a.setStrLine(QStringLiteral("STR;ABC;;RTCM 3"), false);
    MountPt b;
    b.copyFrom(&a);
    QVERIFY(a.matches(&b));
    b.setBaseNumber(99);
    b.setPosition(true, 5, 6, 7, 0);
    b.setStrLine(QStringLiteral("STR;OTHER"), true);
    QVERIFY(a.matches(&b));
    b.setAlias(QStringLiteral("XYZ"));
    QVERIFY(!a.matches(&b));
    // The alias goes back to its first value so that the working line is the difference the next
    // check sees.
    b.setAlias(QStringLiteral("ABC"));
    b.setStrLine(QStringLiteral("STR;ABC;;RTCM 3.2"), false);
    QVERIFY(!a.matches(&b));
    QVERIFY(!a.matches(nullptr));
}

// The form is user:password@host:port/name. The user ends at the first colon, so "u:p:q" gives the
// user "u" and the password "p:q". Without a colon before the at sign that part is taken as a
// Base64 token. Ports run from 1 to 65535; 65536 must be refused before it is stored, because in
// 16 bits it would wrap to 0. "21x" is refused as a whole and not read as 21.
void TestMountPt::parseConnectionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "user:pass@10.1.2.3:2101/MP" << true << "user" << "pass" << "10.1.2.3" << 2101 << "MP";
    QTest::newRow("colon in password") << "u:p:q@h:2102/M" << true << "u" << "p:q" << "h" << 2102 << "M";
    QTest::newRow("Base64 token") << "dXNlcjpwYXNz@h:1/M" << true << "user" << "pass" << "h" << 1 << "M";
    QTest::newRow("no slash") << "u:p@h:2101" << false << "" << "" << "" << 0 << "";
    QTest::newRow("no at sign") << "h:2101/M" << false << "" << "" << "" << 0 << "";
    QTest::newRow("empty host") << "u:p@:2101/M" << false << "" << "" << "" << 0 << "";
    QTest::newRow("empty name") << "u:p@h:2101/" << false << "" << "" << "" << 0 << "";
    QTest::newRow("port 0") << "u:p@h:0/M" << false << "" << "" << "" << 0 << "";
    QTest::newRow("port above 65535") << "u:p@h:65536/M" << false << "" << "" << "" << 0 << "";
    QTest::newRow("port not a number") << "u:p@h:21x/M" << false << "" << "" << "" << 0 << "";
}

// The record starts with values that appear in no row, so a failed parse that wrote even one of
// the checked fields would show. Parsing is all or nothing.
void TestMountPt::parseConnectionText()
{
    QFETCH(bool, ok);
    MountPt mp;
    mp.setType(MountPtType::Relay);
    mp.setSlotIndex(2);
    mp.setName(QStringLiteral("OLD"));
    mp.setUserName(QStringLiteral("olduser"));
    mp.setPort(999);
    QCOMPARE(mp.parseConnectionText(FETCH(QString, text), true), ok);
    if (!ok) {
        QCOMPARE(mp.name(), QStringLiteral("OLD"));
        QCOMPARE(mp.userName(), QStringLiteral("olduser"));
        QCOMPARE(mp.port(), quint16(999));
        QCOMPARE(mp.type(), int(MountPtType::Relay));
        return;
    }
    QCOMPARE(mp.userName(), FETCH(QString, user));
    QCOMPARE(mp.password(), FETCH(QString, password));
    QCOMPARE(mp.ipAddress(), FETCH(QString, ip));
    QCOMPARE(int(mp.port()), FETCH(int, port));
    QCOMPARE(mp.name(), FETCH(QString, name));
    QCOMPARE(mp.type(), int(MountPtType::Unknown));
    // A successful parse sets the type back to Unknown but keeps slot 2, and the label follows
    // both: "?" and "002".
    QCOMPARE(mp.label(), QStringLiteral("?002"));
}

void TestMountPt::connectionTextHidesCredentials()
{
    MountPt mp;
    mp.parseConnectionText(QStringLiteral("user:s3cret@host:2101/MP"), true);
    // With the first argument false neither user nor password appears, and the last argument
    // chooses between "xx" and empty text in their place. With the first argument true the user
    // name is printed, and the password stands in brackets in encoded form.
    QCOMPARE(mp.connectionText(false, true, false, false), QStringLiteral("xx:xx@host:2101/MP"));
    QCOMPARE(mp.connectionText(false, true, false, true), QStringLiteral(":@host:2101/MP"));
    QCOMPARE(mp.connectionText(true, false, false, true), QStringLiteral("user : [czNjcmV0] @ host: 2101 / MP"));
}

void TestMountPt::setStrLineFillsMissingName()
{
    MountPt mp;
    mp.setName(QStringLiteral("MP"));
    // The record's name goes into the empty second item, which is why setName() comes first. An
    // empty line is replaced by a full default entry that carries the same name.
    mp.setStrLine(QStringLiteral("STR;;x"), true);
    QCOMPARE(mp.publishedStrLine(), QStringLiteral("STR;MP;x"));
    mp.setStrLine(QString(), false);
    QCOMPARE(mp.workingStrLine(), QStringLiteral("STR;MP;;;;;;VESK;XXX;0.00;0.00;0;0;veskNTRIP;none;N;N;0;none;\r\n"));
}

// The message numbers refine the format only if it is "RTCM 3" or empty; "CMR+" stays as it is
// even with 1077 in the list. Where 1005 is listed the other numbers decide: 1077 leads to 3.2,
// 1042 to 3.3. A list holding just 0 leaves "RTCM 3" unrefined, and with neither format nor
// messages the answer is 3.3.
void TestMountPt::rtcm3Version_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<QString>("version");
    QTest::newRow("MSM") << "RTCM 3" << QList<int>{1005, 1077} << "RTCM 3.2";
    QTest::newRow("legacy") << "RTCM 3" << QList<int>{1004, 1005, 1012} << "RTCM 3.0";
    QTest::newRow("1033") << "RTCM 3" << QList<int>{1005, 1033} << "RTCM 3.0";
    QTest::newRow("proprietary") << "RTCM 3" << QList<int>{1005, 4094} << "RTCM 3.1";
    QTest::newRow("SSR") << "" << QList<int>{1005, 1060} << "RTCM 3.1";
    QTest::newRow("3.3 messages") << "" << QList<int>{1005, 1042} << "RTCM 3.3";
    QTest::newRow("single zero") << "RTCM 3" << QList<int>{0} << "RTCM 3";
    QTest::newRow("other format") << "CMR+" << QList<int>{1077} << "CMR+";
    QTest::newRow("nothing known") << "" << QList<int>{} << "RTCM 3.3";
}

void TestMountPt::rtcm3Version()
{
    QCOMPARE(MountPt::rtcm3VersionText(FETCH(QString, format), FETCH(QList<int>, messages)),
             FETCH(QString, version));
}

// The command is the text after "VESK::" up to a question mark, a blank or the end. The marker
// need not come first, and a question mark before it does not end the command. Without the marker
// the result is empty.
void TestMountPt::webCommandName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::newRow("query") << "VESK::STATUS?x=1" << "STATUS";
    QTest::newRow("blank") << "VESK::TABLE_JSON HTTP" << "TABLE_JSON";
    QTest::newRow("to the end") << "?VESK::USERS" << "USERS";
    QTest::newRow("not a command") << "ABC" << "";
}

void TestMountPt::webCommandName()
{
    MountPt mp;
    // setIdentity() is used because setName() keeps only the first word: it would cut off " HTTP"
    // itself, and the blank row would no longer test where webCommandName() stops.
    mp.setIdentity(MountPtType::Client, 0, 0, 0, QString(), 0, QString(), FETCH(QString, name), QString(), QString(),
                   QString(), QString(), QString(), false);
    QCOMPARE(mp.webCommandName(), FETCH(QString, command));
}

#include "common/testmain.h"
// The class has Q_OBJECT but is declared in a .cpp file, so the moc output must be included below,
// after the class definition, or the test does not link.
VESK_TEST_GUILESS_MAIN(TestMountPt)
#include "tst_mountpt.moc"
