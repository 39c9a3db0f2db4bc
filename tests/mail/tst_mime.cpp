// The DATA text of a mail, byte for byte: encoded words, quoted-printable
// wrapping, base64 attachments, dot transparency and the header lines.
#include "mail/mimefile.h"
#include "mail/mimehtml.h"
#include "mail/mimemessage.h"
#include "mail/mimemultipart.h"
#include "mail/mimetext.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace SimpleMail;

namespace {
// The boundary and the Date line vary from run to run: both are replaced.
QByteArray normalised(const MimeMessage &m)
{
    // Writes the mail to memory and returns it with its varying parts fixed. The two failure texts
    // can equal no expected mail, so a comparison with them fails and shows the cause.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!m.write(&out))
        return "WRITE FAILED";
    QByteArray bytes = out.data();
    // Every mail has a Message-ID of its own; the rest is compared.
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("\r\nMessage-ID: <[0-9a-f]+\\.[0-9a-f]+@[^>\r]+>\r\n")).match(QString::fromLatin1(bytes));
    if (!id.hasMatch())
        return "NO MESSAGE-ID";
    // The match takes in the line break on both sides of the header, so one is put back; otherwise
    // the lines before and after it would run together.
    bytes.replace(id.captured(0).toLatin1(), "\r\n");
    // Replaces the boundary wherever it occurs: in the Content-Type header, before each part and
    // at the end.
    bytes.replace(m.content()->boundary(), "BOUNDARY");
    bytes.replace(QRegularExpression(QStringLiteral("Date: [^\r]*\r\n")).match(QString::fromLatin1(bytes))
                      .captured(0).toLatin1(),
                  "Date: D\r\n");
    return bytes;
}

// Builds the expected mail with a single text part. The head must end in a line break, and the
// body must already be encoded, as both are pasted in unchanged. The last line, a lone dot, ends
// the SMTP DATA text.
QByteArray textMail(const QByteArray &head, const QByteArray &type, const QByteArray &body)
{
    return head + "Date: D\r\nSubject: S\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/related; boundary=BOUNDARY\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                  "--BOUNDARY\r\nContent-Type: " + type + "; charset=UTF-8\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + body + "\r\n--BOUNDARY--\r\n\r\n.\r\n";
}
} // namespace

// QtTest runs headerText and textParts once for each row of their _data tables; the other two
// slots build their own input.
class TestMime : public QObject
{
    Q_OBJECT
private slots:
    void headerText_data();
    void headerText();
    void textParts_data();
    void textParts();
    void attachment();
    void nameAndAddressParsing();
};

void TestMime::headerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("ascii simplified") << "Hello   world " << QByteArray("Hello world");
    // The line break becomes a single blank, so the Bcc text stays inside the value instead of
    // starting a header line.
    QTest::newRow("line breaks cannot add headers") << "a\r\nBcc: x@y.z" << QByteArray("a Bcc: x@y.z");
    // In a Q word a blank is written as an underscore, and each UTF-8 byte of a non-ASCII letter
    // as its own escape.
    QTest::newRow("Q word at 0.8 or more")
        << QString::fromUtf8("Base station \xC3\x84x offline")
        << QByteArray(" =?utf-8?Q?Base_station_=C3=84x_offline?=");
    // Three of the four letters are ASCII, 0.75, so the word goes out as base64.
    QTest::newRow("B word below 0.8") << QString::fromUtf8("B\xC3\xBCro") << QByteArray(" =?utf-8?B?QsO8cm8=?=");
    QTest::newRow("empty") << QString() << QByteArray();
    // Longer than one word: words of at most 75 characters on lines of their own,
    // never splitting a character.
    const QString longQ = QString::fromUtf8("Station \xC3\x84lvsbyn offline since 12:00, last seen at the north ridge site");
    // The first word is exactly 75 characters long, counting its =?utf-8?Q? and ?=, so the next
    // letter has to open a second one. The blank that starts the second line marks it as a
    // continuation of the header.
    QTest::newRow("long Q folded")
        << longQ
        << QByteArray(" =?utf-8?Q?Station_=C3=84lvsbyn_offline_since_12=3A00=2C_last_seen_at_the_?=\r\n"
                      " =?utf-8?Q?north_ridge_site?=");
    // Ten letters, a blank for the line break and twelve more letters make 45 bytes, or 60 base64
    // characters and 72 with the 12 around them. A further two-byte letter would need 64 and 76 in
    // all, over the limit, so the thirteenth moves to the next word.
    QTest::newRow("long B folded, line breaks dropped")
        << QString::fromUtf8("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
                             "\r\n\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
                             "\xC3\xBC\xC3\xBC\xC3\xBC")
        << QByteArray(" =?utf-8?B?w7zDvMO8w7zDvMO8w7zDvMO8w7wgw7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8?=\r\n"
                      " =?utf-8?B?w7w=?=");
}

void TestMime::headerText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(MimeMessage::encodeHeaderText(text), encoded);
    // Trimming drops the CR and the folding blank, so the limit applies to the word itself.
    for (const QByteArray &line : encoded.split('\n'))
        QVERIFY2(line.trimmed().size() <= 75, line.constData());
}

void TestMime::textParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QByteArray>("body");
    const QString a75(75, QLatin1Char('A'));
    QTest::newRow("75 letters, one line") << a75 << false << a75.toLatin1();
    // The soft break's equals sign takes column 76, so a line holds at most 75 characters of
    // content.
    QTest::newRow("76th letter wraps") << a75 + QLatin1Char('B') << false << a75.toLatin1() + "=\r\nB";
    // After 73 letters the first escape would end in column 76, one too far, so the break comes
    // before it and both bytes of the letter move down.
    QTest::newRow("escape at 74 moves down")
        << QString(73, QLatin1Char('A')) + QString::fromUtf8("\xC3\xA9") << false
        << QByteArray(73, 'A') + "=\r\n=C3=A9";
    // Here the escape fills columns 73 to 75 and just fits.
    QTest::newRow("escape at 73 stays")
        << QString(72, QLatin1Char('A')) + QStringLiteral("=") << false << QByteArray(72, 'A') + "=3D";
    QTest::newRow("line breaks travel as escapes") << "a\r\nb" << false << QByteArray("a=0D=0Ab");
    // SMTP reads a lone dot as the end of the mail, so a dot that starts a line is doubled and the
    // receiver takes one away.
    QTest::newRow("leading dot doubled") << ".hidden" << false << QByteArray("..hidden");
    QTest::newRow("html part") << "<b>x</b>" << true << QByteArray("<b>x</b>");
}

void TestMime::textParts()
{
    QFETCH(QString, text);
    QFETCH(bool, html);
    QFETCH(QByteArray, body);
    MimeMessage m;
    m.setSender(EmailAddress(QStringLiteral("op@example.org"), QStringLiteral("Op")));
    m.addTo(EmailAddress(QStringLiteral("a@example.org"), QString()));
    m.addTo(EmailAddress(QStringLiteral("b@example.org"), QString::fromUtf8("B\xC3\xBCro")));
    m.addCc(EmailAddress(QStringLiteral("c@example.org"), QStringLiteral("C")));
    // Given to the message like the other recipients, yet expected nowhere in the text; written
    // there, it would show the hidden address to everyone who gets the mail.
    m.addBcc(EmailAddress(QStringLiteral("hidden@example.org"), QStringLiteral("H")));
    m.setSubject(QStringLiteral("S"));
    if (html)
        m.addPart(new MimeHtml(text));
    else
        m.addPart(new MimeText(text));
    const QByteArray head = "From: Op <op@example.org>\r\nTo: <a@example.org>, =?utf-8?B?QsO8cm8=?= "
                            "<b@example.org>\r\nCc: C <c@example.org>\r\n";
    // The encoded name brings its own leading blank.
    QCOMPARE(normalised(m), textMail(head, html ? "text/html" : "text/plain", body));
    QVERIFY(!normalised(m).contains("hidden@example.org"));
}

void TestMime::attachment()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray content(6000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    f.write(content);
    // Closed first, so that all bytes are on disk before the attachment reads the file through its
    // own QFile.
    f.close();

    MimeMessage m;
    m.setSender(EmailAddress(QStringLiteral("op@example.org"), QString()));
    m.addBcc(EmailAddress(QStringLiteral("box@example.org"), QString()));
    m.setSubject(QStringLiteral("S"));
    m.addPart(new MimeFile(new QFile(path)));
    const QByteArray out = normalised(m);
    // Only a Bcc: neither a To nor a Cc line, and the Bcc is not written.
    QVERIFY(out.startsWith("From: <op@example.org>\r\nDate: D\r\nSubject: S\r\n"));
    QVERIFY(!out.contains("box@example.org"));
    const QByteArray partHead = "--BOUNDARY\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n";
    const int start = out.indexOf(partHead);
    QVERIFY(start > 0);
    const QByteArray body = out.mid(start + partHead.size());
    const QList<QByteArray> lines = body.split('\n');
    // 6000 bytes make 8000 base64 characters: 105 full lines of 76, which is 7980, and a last line
    // of 20 and its CR.
    for (int i = 0; i < 105; ++i)
        QCOMPARE(lines.at(i).size(), 77); // 76 characters and the CR
    QCOMPARE(lines.at(105).size(), 21);
    QCOMPARE(lines.at(106), QByteArray("\r")); // the blank line before the boundary
    QCOMPARE(lines.at(107), QByteArray("--BOUNDARY--\r"));
    QByteArray joined;
    // Joins the 106 data lines without their CRs; decoding them must give back the file exactly.
    for (int i = 0; i < 106; ++i)
        joined += lines.at(i).trimmed();
    QCOMPARE(QByteArray::fromBase64(joined), content);
}

void TestMime::nameAndAddressParsing()
{
    // The closing bracket is left out on purpose: the address is still found. The name keeps its
    // outer blanks here and loses the extra ones only when the header line is written.
    const EmailAddress open(QStringLiteral(" Ann <ann@example.org"));
    QCOMPARE(open.address(), QStringLiteral("ann@example.org"));
    QCOMPARE(open.name(), QStringLiteral(" Ann "));
    QCOMPARE(MimeMessage::encodeAddressList("To: ", {open}), QByteArray("To: Ann <ann@example.org>\r\n"));
    // Without an opening bracket the whole text is the address.
    QCOMPARE(EmailAddress(QStringLiteral("bare@example.org")).address(), QStringLiteral("bare@example.org"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMime)
#include "tst_mime.moc"
