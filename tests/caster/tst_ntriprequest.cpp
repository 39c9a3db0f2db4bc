// A peer's request parsed once: verb, mount point, query, NTRIP revision,
// credentials, agents, the GGA header and the bounds of the header block.
#include "caster/connection/ntriprequest.h"
#include "foundation/credentialmask.h"

#include <QtTest>

// Lets QVariant carry the enum, which addColumn and QTEST need for the "verb" column. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(NtripRequest::Verb)

class TestNtripRequest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void credentials_data();
    void credentials();
    void sourceLineAsMasked_data();
    void sourceLineAsMasked();
    void agentsAndGga();
    void agentKeepsNoSecret_data();
    void agentKeepsNoSecret();
    void bounds_data();
    void bounds();
};

// "mount" is expected without its leading slash and "query" without its question mark. "complete"
// means that the blank line ending the header block has arrived.
void TestNtripRequest::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<NtripRequest::Verb>("verb");
    QTest::addColumn<QString>("verbText");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("complete");
    using V = NtripRequest::Verb;
    // Without an Ntrip-Version header the request counts as revision 1.
    QTest::newRow("GET rev1") << QByteArray("GET /RTCM3 HTTP/1.0\r\nUser-Agent: NTRIP x\r\n\r\n") << V::Get << "GET"
                              << "RTCM3" << "" << 1 << true;
    // The header's name and value match in any case, and extra blanks before the value are
    // skipped.
    QTest::newRow("GET rev2, header in other case")
        << QByteArray("GET /RTCM3 HTTP/1.1\r\nntrip-version:  NTRIP/2.0\r\n\r\n") << V::Get << "GET" << "RTCM3" << ""
        << 2 << true;
    // HTTP/1.1 does not make a request revision 2; the Ntrip-Version header does, and it has to
    // stand before the blank line.
    QTest::newRow("rev2 after the block does not count")
        << QByteArray("GET /A HTTP/1.1\r\n\r\nNtrip-Version: Ntrip/2.0\r\n") << V::Get << "GET" << "A" << "" << 1 << true;
    QTest::newRow("rev1 named") << QByteArray("GET /A HTTP/1.0\r\nNtrip-Version: Ntrip/1.0\r\n\r\n") << V::Get << "GET"
                                << "A" << "" << 1 << true;
    // A bare slash leaves the mount name empty but the request complete.
    QTest::newRow("table") << QByteArray("GET / HTTP/1.0\r\n\r\n") << V::Get << "GET" << "" << "" << 1 << true;
    // When the target starts with the question mark, the mount name keeps the whole text, question
    // mark included, and query() gives the same text without it. Compare the next row, where
    // BASEF?foo=1 is split into name and query.
    QTest::newRow("query") << QByteArray("GET /?VESK::CMDreq=x&a=b HTTP/1.1\r\n\r\n") << V::Get << "GET"
                           << "?VESK::CMDreq=x&a=b" << "VESK::CMDreq=x&a=b" << 1 << true;
    QTest::newRow("a query is no part of the name") << QByteArray("GET /BASEF?foo=1 HTTP/1.0\r\n\r\n") << V::Get << "GET"
                                                   << "BASEF" << "foo=1" << 1 << true;
    QTest::newRow("SOURCE names the word after its password")
        << QByteArray("SOURCE secret /MNT\r\nSource-Agent: NTRIP s\r\n\r\n") << V::Source << "SOURCE" << "MNT" << ""
        << 1 << true;
    QTest::newRow("POST") << QByteArray("POST /MNT HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\n\r\n") << V::Post << "POST"
                          << "MNT" << "" << 2 << true;
    QTest::newRow("HEAD") << QByteArray("HEAD /MNT HTTP/1.1\r\n\r\n") << V::Head << "HEAD" << "MNT" << "" << 1 << true;
    // The verb's own text is kept for an HTTP verb without a value of its own, but its target is
    // not taken as a mount point.
    QTest::newRow("other HTTP verb") << QByteArray("DELETE /MNT HTTP/1.1\r\n\r\n") << V::Other << "DELETE" << ""
                                     << "" << 1 << true;
    // A device line is recognised by its start. One line end does not complete a header block, so
    // isComplete() stays false for it.
    QTest::newRow("device line") << QByteArray("VESK#MNT^Basic^dTpw\r\n") << V::DeviceLine << "" << "" << "" << 1
                                 << false;
    QTest::newRow("not a request") << QByteArray("$GPGGA,1*00\r\n") << V::None << "" << "" << "" << 1 << false;
    // The verb is recognised from the first letters, so GETX gives Get, but the target is read
    // only if the first word is exactly the verb.
    QTest::newRow("verb as a prefix, name only for the verb word")
        << QByteArray("GETX /MNT HTTP/1.0\r\n\r\n") << V::Get << "GET" << "" << "" << 1 << true;
    // The verb is known before the line ends, the name is not. An empty mount name therefore has
    // to be read together with isComplete(), since "GET /" gives an empty name too.
    QTest::newRow("incomplete, no line end") << QByteArray("GET /MNT HTTP/1.0") << V::Get << "GET" << "" << "" << 1
                                             << false;
    QTest::newRow("missing target") << QByteArray("GET\r\n\r\n") << V::Get << "GET" << "" << "" << 1 << true;
    QTest::newRow("empty") << QByteArray() << V::None << "" << "" << "" << 1 << false;
}

void TestNtripRequest::parse()
{
    QFETCH(QByteArray, text);
    const NtripRequest r = NtripRequest::parse(text);
    QTEST(r.verb(), "verb");
    QTEST(r.verbText(), "verbText");
    QTEST(r.mountName(), "mount");
    QTEST(r.query(), "query");
    // The class offers a yes or no, not a number, so the revision column is turned into one.
    QFETCH(int, revision);
    QCOMPARE(r.isNtrip2(), revision == 2);
    QTEST(r.isComplete(), "complete");
    // The request keeps the bytes it was parsed from unchanged.
    QCOMPARE(r.text(), text);
}

// Covers the two ways to send credentials: a Basic token in an Authorization header, and the
// password in a SOURCE line. Each row expects the way it does not use to come back empty.
void TestNtripRequest::credentials_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("hasToken");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("sourcePassword");
    // The token is expected exactly as sent, still encoded.
    QTest::newRow("Basic") << QByteArray("GET /A HTTP/1.0\r\nAuthorization: Basic dTpw\r\n\r\n") << true
                           << QByteArray("dTpw") << "";
    // The blank after the colon may be missing, and several blanks may stand between scheme and
    // token.
    QTest::newRow("scheme and name in any case")
        << QByteArray("GET /A HTTP/1.0\r\nAUTHORIZATION:bAsIc   dTpw\r\n\r\n") << true << QByteArray("dTpw") << "";
    // The search goes on past an Authorization header with another scheme instead of stopping at
    // the first one.
    QTest::newRow("first Basic wins over another scheme")
        << QByteArray("GET /A HTTP/1.0\r\nAuthorization: Digest x=1\r\nAuthorization: Basic dTpw\r\n\r\n") << true
        << QByteArray("dTpw") << "";
    QTest::newRow("other scheme only") << QByteArray("GET /A HTTP/1.0\r\nAuthorization: Bearer abc\r\n\r\n") << false
                                       << QByteArray() << "";
    // hasBasicToken() needs a token as well as the scheme's name.
    QTest::newRow("scheme without token") << QByteArray("GET /A HTTP/1.0\r\nAuthorization: Basic\r\n\r\n") << false
                                          << QByteArray() << "";
    QTest::newRow("after the block") << QByteArray("GET /A HTTP/1.0\r\n\r\nAuthorization: Basic dTpw\r\n") << false
                                     << QByteArray() << "";
    QTest::newRow("SOURCE password") << QByteArray("SOURCE pw /M\r\n\r\n") << false << QByteArray() << "pw";
    // Two blanks enclose a password of no characters. The text "(empty)" tells this apart from the
    // next row, where no password field exists and the result is an empty string.
    QTest::newRow("SOURCE empty password") << QByteArray("SOURCE  /M\r\n\r\n") << false << QByteArray() << "(empty)";
    QTest::newRow("SOURCE ill-formed") << QByteArray("SOURCE /M\r\n\r\n") << false << QByteArray() << "";
}

void TestNtripRequest::credentials()
{
    QFETCH(QByteArray, text);
    const NtripRequest r = NtripRequest::parse(text);
    QTEST(r.hasBasicToken(), "hasToken");
    QTEST(r.basicToken(), "token");
    QTEST(r.sourcePassword(), "sourcePassword");
}

// A SOURCE line's password is every word between the verb and the mount
// point, and the masker hides exactly what the caster takes as it: a
// password of several words, a tab inside it, a slash inside it, words
// after the mount point.
void TestNtripRequest::sourceLineAsMasked_data()
{
    // "line" goes to the parser and to the masker; "password" and "mount" are the parser's
    // results, "masked" the masker's.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("masked");
    QTest::newRow("one word") << "SOURCE pw /M" << "pw" << "M" << "SOURCE **** /M";
    QTest::newRow("several words") << "SOURCE Push Blank SEC4 /X" << "Push Blank SEC4" << "X" << "SOURCE **** /X";
    // The first blank ends the verb and the second is dropped from the password, while those
    // between its words belong to it. The masked line keeps both leading blanks.
    QTest::newRow("blanks kept") << "SOURCE  a  b /X" << "a  b" << "X" << "SOURCE  **** /X";
    QTest::newRow("a tab inside") << "SOURCE Push\tSec /X" << "Push\tSec" << "X" << "SOURCE **** /X";
    // A tab separates the password from the mount point as a blank does, and it survives the
    // masking.
    QTest::newRow("tab before the mount point") << "SOURCE pw\t/X" << "pw" << "X" << "SOURCE ****\t/X";
    // The last word that starts with a slash is the mount point, so /b still belongs to the
    // password "a /b".
    QTest::newRow("a slash inside") << "SOURCE a /b /X" << "a /b" << "X" << "SOURCE **** /X";
    QTest::newRow("no slash: the second of two words") << "SOURCE pw MNT" << "pw" << "MNT" << "SOURCE **** MNT";
    // Of more words any may be the password's: none is the mount point.
    QTest::newRow("no slash, several words") << "SOURCE p1 p2 p3" << "" << "" << "SOURCE ****";
    // A word without a slash after the mount point does not move it: /M is still the last word
    // with one, and "junk" stays readable.
    QTest::newRow("words after the mount point") << "SOURCE pw /M junk" << "pw" << "M" << "SOURCE **** /M junk";
    // There is nothing to hide, so the line stays as it is, though the parser reports "(empty)".
    QTest::newRow("empty password") << "SOURCE  /M" << "(empty)" << "M" << "SOURCE  /M";
    QTest::newRow("mount point alone") << "SOURCE /M" << "" << "" << "SOURCE /M";
    // The parser takes neither password nor mount point from a single word, but the masker hides
    // it all the same, as it may be a password.
    QTest::newRow("password alone") << "SOURCE OneWord" << "" << "" << "SOURCE ****";
    // Unlike GETX above, which still counts as Get, a longer word than SOURCE yields no password
    // and leaves the line unmasked.
    QTest::newRow("verb as a prefix") << "SOURCEX pw /M" << "" << "" << "SOURCEX pw /M";
}

void TestNtripRequest::sourceLineAsMasked()
{
    QFETCH(QString, line);
    // The parser needs a complete header block, so one is added here; the masker below gets the
    // bare line.
    const NtripRequest r = NtripRequest::parse(line.toLatin1() + "\r\nSource-Agent: NTRIP s\r\n\r\n");
    QTEST(r.sourcePassword(), "password");
    QTEST(r.mountName(), "mount");
    QTEST(maskCredentials(line), "masked");
}

void TestNtripRequest::agentsAndGga()
{
    const QByteArray text = "GET /A HTTP/1.1\r\nHost: h\r\nUser-Agent: NTRIP rover/1\r\nSource-Agent: later\r\n"
                            "VESK-Agent: v2\r\nNtrip-GGA: $GPGGA,1,2*4F\r\n\r\n";
    const NtripRequest r = NtripRequest::parse(text);
    // The first agent header wins, so "later" is ignored. This value keeps its NTRIP prefix, which
    // agentOf() strips below.
    QCOMPARE(r.agentHeaderValue(), QStringLiteral("NTRIP rover/1"));
    QCOMPARE(r.veskAgent(), QStringLiteral("v2"));
    QCOMPARE(r.ggaHeaderSentence(), QStringLiteral("$GPGGA,1,2*4F"));
    // Header names are looked up in any case.
    QCOMPARE(r.header(QStringLiteral("host")), QStringLiteral("h"));
    // Host, User-Agent, Source-Agent, VESK-Agent and Ntrip-GGA; the request line is not counted.
    QCOMPARE(r.headers().size(), 5);

    bool ntrip = false, userAgent = false;
    QCOMPARE(NtripRequest::agentOf(text, &ntrip, true, &userAgent), QStringLiteral("rover/1"));
    QVERIFY(ntrip && userAgent);
    // No agent header: the request line never names the agent.
    QCOMPARE(NtripRequest::agentOf("GET /A HTTP/1.0\r\nAuthorization: Basic dTpw\r\n\r\n", &ntrip, false, nullptr),
             QStringLiteral("NONE"));
    // The flag was true after the earlier call, so agentOf() has to write false and not just leave
    // it alone.
    QVERIFY(!ntrip);
    // A GGA header without its checksum is not taken.
    QVERIFY(NtripRequest::parse("GET /A HTTP/1.1\r\nNtrip-GGA: $GPGGA,1,2\r\n\r\n").ggaHeaderSentence().isEmpty());
}

// The agent is kept and shown: a secret pair in it is masked wherever it
// stands, its other items stay as sent.
void TestNtripRequest::agentKeepsNoSecret_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("agent");
    // The hidden value ends at the comma. The NTRIP prefix is dropped from the agent in this row
    // as in the others that have one.
    QTest::newRow("after a comma") << QByteArray("User-Agent: NTRIP a,pw=S1,b") << "a,pw=****,b";
    QTest::newRow("after a blank") << QByteArray("User-Agent: NTRIP x pw=S2") << "x pw=****";
    QTest::newRow("a token") << QByteArray("Source-Agent: NTRIP x token=S3") << "x token=****";
    // %3D is the encoded equals sign; the mask starts behind it, and the encoding itself stays.
    QTest::newRow("at the start, encoded") << QByteArray("User-Agent: Tk%3DS4 rover") << "Tk%3D**** rover";
    // A semicolon ends the value too, so the item after it stays readable.
    QTest::newRow("in brackets") << QByteArray("User-Agent: NTRIP x (apiKey=S5; os=linux)") << "x (apiKey=****; os=linux)";
    QTest::newRow("ordinary pairs") << QByteArray("User-Agent: NTRIP x mode=rtk,v=2") << "x mode=rtk,v=2";
    // A whole name, then blanks or quotes around '=' or ':'.
    QTest::newRow("name and ':'") << QByteArray("User-Agent: NTRIP x tk:S6") << "x tk:****";
    // The blanks around the sign stay, and the value ends at the next blank: S7 is hidden, y is
    // not.
    QTest::newRow("blanks around '='") << QByteArray("User-Agent: NTRIP x pw = S7 y") << "x pw = **** y";
    // The quotes stay and just the text between them is replaced, so the list still reads as
    // before.
    QTest::newRow("quoted pair") << QByteArray("User-Agent: NTRIP x {\"pw\":\"S8\",\"v\":2}") << "x {\"pw\":\"****\",\"v\":2}";
    QTest::newRow("quoted name, '='") << QByteArray("User-Agent: NTRIP x 'apiKey' = 'S9'") << "x 'apiKey' = '****'";
    QTest::newRow("version words stay") << QByteArray("User-Agent: NTRIP RTKLIB/2.4.3 b34") << "RTKLIB/2.4.3 b34";
    // The name must stand as a whole word: the tk in atk and the pw in xpw do not count.
    QTest::newRow("a name only inside a word") << QByteArray("User-Agent: NTRIP str2str/2.4.3 atk:1 xpw=2") << "str2str/2.4.3 atk:1 xpw=2";
}

void TestNtripRequest::agentKeepsNoSecret()
{
    QFETCH(QByteArray, header);
    QTEST(NtripRequest::agentOf("GET /A HTTP/1.1\r\n" + header + "\r\n\r\n", nullptr, true, nullptr), "agent");
}

void TestNtripRequest::bounds_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("oversize");
    const QByteArray head = "GET /A HTTP/1.0\r\nX: ";
    // Builds a complete block of exactly the given size. The head has 20 bytes and the closing
    // line ends 4, so the filling is size - 24 bytes.
    const auto block = [&head](int size) {
        return head + QByteArray(size - head.size() - 4, 'a') + "\r\n\r\n";
    };
    const int max = NtripRequest::kMaxHeaderBytes;
    QTest::newRow("at the bound") << block(max) << max << false;
    QTest::newRow("beyond the bound") << block(max + 1) << max + 1 << true;
    // The buffer is 100 bytes longer than the bound, but size and limit are judged by the header
    // block alone.
    QTest::newRow("body after the block does not count") << block(max) + QByteArray(100, 'b') << max << false;
    // -1 means that the end of the block has not arrived. At the bound itself that is not yet too
    // much.
    QTest::newRow("incomplete at the bound") << head + QByteArray(max - head.size(), 'a') << -1 << false;
    // This buffer has max + 20 bytes and no end of block. It has to count as oversize already, or
    // a header that does not end could grow without limit.
    QTest::newRow("incomplete beyond the bound") << head + QByteArray(max, 'a') << -1 << true;
}

void TestNtripRequest::bounds()
{
    QFETCH(QByteArray, buffer);
    QTEST(NtripRequest::headerBlockSize(buffer), "blockSize");
    QTEST(NtripRequest::isOversize(buffer), "oversize");
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNtripRequest)
#include "tst_ntriprequest.moc"
