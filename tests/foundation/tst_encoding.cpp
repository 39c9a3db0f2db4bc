// Base64 texts, Basic credentials in both encodings clients send, random
// values in their ranges, and the scrambles of stored values bit for bit.
#include "foundation/encoding.h"

#include <QtTest>

class TestEncoding : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void base64Texts();
    void authToken_data();
    void authToken();
    void decodeAuth_data();
    void decodeAuth();
    void decodeAuthNeedsBothOutputs();
    void nonAsciiCredentialsRoundTrip();
    void randomValuesStayInRange();
    void shiftBytes_data();
    void shiftBytes();
    void reverseGroups_data();
    void reverseGroups();
};

void TestEncoding::initTestCase()
{
    // QtTest runs this slot once before the others. With a fixed default locale the results don't
    // depend on the settings of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestEncoding::base64Texts()
{
    const QString text = QStringLiteral("Z\u00fcrich \u2713");
    // The text is encoded as UTF-8 first: the u with diaeresis takes two bytes and the check mark
    // three, 11 bytes in all, which make 16 characters with one padding sign.
    QCOMPARE(toBase64Text(text), QStringLiteral("WsO8cmljaCDinJM="));
    QCOMPARE(fromBase64Text(toBase64Text(text)), text);
    // Lenient: no padding, foreign characters skipped.
    QCOMPARE(fromBase64Text(QStringLiteral("SGVsbG8")), QStringLiteral("Hello"));
    // The blank and the line break inside the groups are dropped before decoding, so the remaining
    // characters still line up in fours.
    QCOMPARE(fromBase64Text(QStringLiteral("SGV s\nbG8=")), QStringLiteral("Hello"));
    QCOMPARE(fromBase64Text(QString()), QString());
    // A text that begins with byte order marks keeps them both ways.
    for (const QString &marked : {QStringLiteral("\ufeff"), QStringLiteral("\ufeff\ufeffpw")})
        QCOMPARE(fromBase64Text(toBase64Text(marked)), marked);
    // 77u/ is the three bytes EF BB BF, one byte order mark. QString::fromUtf8 drops a leading
    // mark, so a plain conversion would return one mark here instead of two.
    QCOMPARE(fromBase64Text(QStringLiteral("77u/77u/")), QStringLiteral("\ufeff\ufeff"));
}

void TestEncoding::authToken_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("token");
    // Without user and password the token is empty, not the Base64 form of a lone colon. One of
    // the two is enough to get a token, as the next row shows.
    QTest::newRow("both empty") << "" << "" << QByteArray();
    QTest::newRow("empty user") << "" << "pw" << QByteArray(":pw").toBase64();
    // The expected token is spelled out rather than computed, so the row also pins the order user,
    // colon, password.
    QTest::newRow("ascii") << "user" << "pass" << QByteArray("dXNlcjpwYXNz");
    QTest::newRow("non-ascii as utf-8") << QStringLiteral("J\u00fcrgen") << QStringLiteral("p\u00e4ssw\u00f6rd")
                                        << QByteArray("SsO8cmdlbjpww6Rzc3fDtnJk");
}

void TestEncoding::authToken()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, token);
    QCOMPARE(basicAuthToken(user, password), token);
}

void TestEncoding::decodeAuth_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("passwordWhenNoColon");
    QTest::addColumn<bool>("trimUser");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // Only the first colon separates, so a password may contain colons but a user name can't.
    QTest::newRow("colons stay in the password") << QByteArray("user:pa:ss").toBase64() << false << false << "user"
                                                 << "pa:ss";
    // The blanks around the password stay even when the user is trimmed, because they may belong
    // to it.
    QTest::newRow("trim the user only") << QByteArray("  user  : pw ").toBase64() << false << true << "user"
                                        << " pw ";
    QTest::newRow("untrimmed") << QByteArray("  user  : pw ").toBase64() << false << false << "  user  " << " pw ";
    // With passwordWhenNoColon the whole text becomes the password and the user is empty. Without
    // the flag, two rows down, both come back empty.
    QTest::newRow("no colon, password wanted") << QByteArray("nocolon").toBase64() << true << false << ""
                                               << "nocolon";
    QTest::newRow("no colon") << QByteArray("nocolon").toBase64() << false << false << "" << "";
    QTest::newRow("empty user") << QByteArray(":pw").toBase64() << false << false << "" << "pw";
    // These three characters would decode to "us", and with the flag set that would become the
    // password. The empty result shows that the length is checked on the token before decoding.
    QTest::newRow("under four bytes") << QByteArray("dXM") << true << false << "" << "";
    QTest::newRow("utf-8") << QByteArray("SsO8cmdlbjpww6Rzc3fDtnJk") << false << false << QStringLiteral("J\u00fcrgen")
                           << QStringLiteral("p\u00e4ssw\u00f6rd");
    // The token holds the byte FC, which can't occur in UTF-8, so the text is read as Latin-1,
    // where FC is the u with diaeresis.
    QTest::newRow("latin-1 from an older client") << QByteArray("SvxyZ2VuOnDkc3M=") << false << false
                                                  << QStringLiteral("J\u00fcrgen") << QStringLiteral("p\u00e4ss");
    QTest::newRow("latin-1 without colon") << QByteArray("p\xe4ss\xe9").toBase64() << true << false << ""
                                           << QStringLiteral("p\u00e4ss\u00e9");
    // C3 opens a two-byte sequence that never ends, so the bytes are not valid UTF-8. The fallback
    // turns C3 into a character of its own instead of dropping or replacing it.
    QTest::newRow("cut utf-8 sequence reads as latin-1") << QByteArray("u:p\xc3").toBase64() << false << false << "u"
                                                         << QStringLiteral("p\u00c3");
}

void TestEncoding::decodeAuth()
{
    QFETCH(QByteArray, token);
    QFETCH(bool, passwordWhenNoColon);
    QFETCH(bool, trimUser);
    QFETCH(QString, user);
    QFETCH(QString, password);
    // The old values prove that both outputs are overwritten, also in the rows that expect empty
    // strings.
    QString gotUser = QStringLiteral("old"), gotPassword = QStringLiteral("old");
    decodeBasicAuth(token, &gotUser, &gotPassword, passwordWhenNoColon, trimUser);
    QCOMPARE(gotUser, user);
    QCOMPARE(gotPassword, password);
}

void TestEncoding::decodeAuthNeedsBothOutputs()
{
    QString user = QStringLiteral("old");
    // The token is valid and would give "user", yet with one output missing the other must stay
    // untouched.
    decodeBasicAuth(QByteArray("dXNlcjpwYXNz"), &user, nullptr, true, true);
    QCOMPARE(user, QStringLiteral("old"));
}

void TestEncoding::nonAsciiCredentialsRoundTrip()
{
    const QString user = QStringLiteral("\u00c5sa \u5c71\u7530");
    // The characters take two, three and four bytes in UTF-8, and the last is a surrogate pair in
    // the QString. The colon near the front checks that the split happens at the one after the
    // user.
    const QString password = QStringLiteral("p:\u00df\u20ac\U0001F600");
    QString gotUser, gotPassword;
    decodeBasicAuth(basicAuthToken(user, password), &gotUser, &gotPassword, false, false);
    QCOMPARE(gotUser, user);
    QCOMPARE(gotPassword, password);
}

void TestEncoding::randomValuesStayInRange()
{
    const QString s = randomString(500);
    QCOMPARE(s.size(), 500);
    // The alphabet leaves out A, a and 0. With 500 characters drawn evenly, the chance that one of
    // the three classes below is missing is negligible.
    QVERIFY2(QRegularExpression(QStringLiteral("^[B-Zb-z1-9]+$")).match(s).hasMatch(), qPrintable(s));
    QVERIFY(s.contains(QRegularExpression(QStringLiteral("[B-Z]"))));
    QVERIFY(s.contains(QRegularExpression(QStringLiteral("[b-z]"))));
    QVERIFY(s.contains(QRegularExpression(QStringLiteral("[1-9]"))));
    QVERIFY(randomString(0).isEmpty());
    QVERIFY(randomString(-3).isEmpty());

    QSet<int> dice;
    // The argument is the highest value and the lowest is 1, so 1 leaves a single outcome. An
    // argument of 0 asks for the full range up to 32767, and randomByte() leaves out 0 as well.
    for (int i = 0; i < 2000; ++i) {
        QCOMPARE(randomNumber(1), 1);
        const int die = randomNumber(6);
        QVERIFY(die >= 1 && die <= 6);
        dice.insert(die);
        const int any = randomNumber(0);
        QVERIFY(any >= 1 && any <= 32767);
        const int byte = randomByte();
        QVERIFY(byte >= 1 && byte <= 255);
    }
    // With 2000 even throws a missing face is practically impossible, so a smaller set means that
    // part of the range is never reached.
    QCOMPARE(dice.size(), 6);
}

void TestEncoding::shiftBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("expected");
    // Bytes 0, 2 and 4 get the key added modulo 256: F0 + 20 wraps to 10 and FF + 20 to 1F. The
    // explicit length is needed because the data begins with a zero byte, which would end a plain
    // literal.
    QTest::newRow("every second byte, wrapping") << QByteArray("\x00\x10\xf0\x20\xff", 5) << 2 << 0x20
                                                 << QByteArray("\x20\x10\x10\x20\x1f", 5);
    // Adding FF modulo 256 is the same as subtracting 1, so 01 02 03 becomes 00 01 02.
    QTest::newRow("step below 1 is every byte") << QByteArray("\x01\x02\x03", 3) << 0 << 0xff
                                                << QByteArray("\x00\x01\x02", 3);
    QTest::newRow("key 0 changes nothing") << QByteArray("abc") << 1 << 0 << QByteArray("abc");
    // The first byte is shifted whatever the step, so only the a turns into b.
    QTest::newRow("step past the end") << QByteArray("abc") << 10 << 1 << QByteArray("bbc");
    QTest::newRow("empty") << QByteArray() << 1 << 7 << QByteArray();
}

void TestEncoding::shiftBytes()
{
    QFETCH(QByteArray, data);
    QFETCH(int, step);
    QFETCH(int, key);
    QFETCH(QByteArray, expected);
    QByteArray scrambled = data;
    scrambleShiftBytes(scrambled, step, quint8(key), false);
    QCOMPARE(scrambled, expected);
    // The last argument selects the way back, which subtracts what the first call added. Step and
    // key must be the same in both calls.
    scrambleShiftBytes(scrambled, step, quint8(key), true);
    QCOMPARE(scrambled, data);
}

void TestEncoding::reverseGroups_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("6 bytes stay") << QByteArray("012345") << 3 << QByteArray("012345");
    // The first four bytes are turned round and the remaining three stay, while the 6 bytes of the
    // row above are left alone.
    QTest::newRow("7 bytes") << QByteArray("0123456") << 3 << QByteArray("3210456");
    QTest::newRow("20 bytes") << QByteArray("ABCDEFGHIJKLMNOPQRST") << 3 << QByteArray("DCBAHGFELKJIPONMQRST");
    // Four groups of four are turned round, Q and R stay, and the last four bytes are turned round
    // as a tail. With 20 bytes, in the row above, QRST stays as it is.
    QTest::newRow("22 bytes") << QByteArray("ABCDEFGHIJKLMNOPQRSTUV") << 3
                              << QByteArray("DCBAHGFELKJIPONMQRVUTS");
    QTest::newRow("offset below 3 counts 3") << QByteArray("0123456") << 0 << QByteArray("3210456");
    QTest::newRow("offset 5: only the tail") << QByteArray("0123456789ab") << 5 << QByteArray("01234567ba98");
    // Bytes 3 to 6 are turned round, so the group ends at the offset. 789 stays, and the last four
    // bytes are reversed as the tail.
    QTest::newRow("offset 6") << QByteArray("0123456789abcd") << 6 << QByteArray("0126543789dcba");
}

void TestEncoding::reverseGroups()
{
    QFETCH(QByteArray, data);
    QFETCH(int, offset);
    QFETCH(QByteArray, expected);
    QByteArray scrambled = data;
    scrambleReverseGroups(scrambled, offset);
    QCOMPARE(scrambled, expected);
    // Reversing a group twice restores it, so the same call undoes the scramble and needs no
    // direction flag as scrambleShiftBytes() does. This holds only with the same offset and an
    // unchanged length.
    scrambleReverseGroups(scrambled, offset);
    QCOMPARE(scrambled, data);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
