// Hex dumps, text clean-ups and list look-ups, and the validators and name
// checks built on them.
#include "foundation/textlists.h"
#include "foundation/validators.h"

#include <QComboBox>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Returns n bytes counting up from 0, so sequence(17) ends in 0x10, the lone byte that the
// two-line dumps below show after their second head.
QByteArray sequence(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(char(i));
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills a
// table, and its partner then runs once for each row, fetching the columns by name. Several slots
// share their name with the free function they check and so hide it inside the class, which is why
// those calls carry a leading "::".
class TestTextChecks : public QObject
{
    Q_OBJECT

private slots:
    void hexDump_data();
    void hexDump();
    void byteHexText();
    void shortTexts_data();
    void shortTexts();
    void insertEveryNth_data();
    void insertEveryNth();
    void forbiddenChars_data();
    void forbiddenChars();
    void listsAndLookups();

    void email_data();
    void email();
    void mailDomain_data();
    void mailDomain();
    void emailChecksFromManyThreads();
    void ipv4_data();
    void ipv4();
    void mac_data();
    void mac();
    void mountPtName_data();
    void mountPtName();
    void agents_data();
    void agents();
    void tableNote();
};

void TestTextChecks::hexDump_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("perLine");
    QTest::addColumn<bool>("marks");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("dump");

    const QString line16 = QStringLiteral("  #0000  0x 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n");
    // A null array and an empty one are told apart: QByteArray() gives the fixed words, while
    // QByteArray("") is non-null and gives one head with no bytes after it.
    QTest::newRow("null") << QByteArray() << 16 << false << false << "Empty Array";
    QTest::newRow("empty") << QByteArray("") << 16 << false << false << "  #0000  0x \r\n";
    QTest::newRow("one full line") << sequence(16) << 16 << false << false << line16;
    // The number in the head is the decimal offset of the line's first byte: the 17th byte starts
    // at offset 16, written #0016 and not #0010, while the bytes themselves are in hex.
    QTest::newRow("second head") << sequence(17) << 16 << false << false << line16 + "  #0016  0x 10 \r\n";
    // A line length of 7 is not taken as given but replaced by 16, so 17 bytes split into 16 and
    // 1.
    QTest::newRow("7 counts as 16") << sequence(17) << 7 << false << false << line16 + "  #0016  0x 10 \r\n";
    QTest::newRow("33 counts as 16") << sequence(16) << 33 << false << false << line16;
    // Eight is accepted as a line length: nine bytes give a full line and a second one whose head
    // is #0008.
    QTest::newRow("8 per line") << sequence(9) << 8 << false << false
                                << "  #0000  0x 00 01 02 03 04 05 06 07 \r\n  #0008  0x 08 \r\n";
    // With marks on, 66 and D3 become bold and underlined and 59 is italic as well, while 01 stays
    // plain. HTML output ends the line with <br> in place of the carriage return and line feed.
    QTest::newRow("marks html") << QByteArray("\x66\x59\xD3\x01", 4) << 16 << true << true
                                << "  #0000  0x <b><u>66</u></b> <b><u><i>59</i></u></b> <b><u>D3</u></b> 01 <br>";
    QTest::newRow("no marks") << QByteArray("\x66\x59\xD3\x01", 4) << 16 << false << true << "  #0000  0x 66 59 D3 01 <br>";
}

void TestTextChecks::hexDump()
{
    QFETCH(QByteArray, data);
    QFETCH(int, perLine);
    QFETCH(bool, marks);
    QFETCH(bool, html);
    // The one marks column drives both marking arguments, so the rows turn them on or off
    // together. QTEST compares the result with the row's "dump" column.
    QTEST(hexDumpHtml(data, perLine, marks, marks, html), "dump");
}

void TestTextChecks::byteHexText()
{
    QCOMPARE(::byteHexText(0x0A), QStringLiteral("0A"));
    // Just the low eight bits are shown, always as two upper-case digits: -1 has them all set and
    // gives FF, and 0x1AB loses its leading 1.
    QCOMPARE(::byteHexText(-1), QStringLiteral("FF"));
    QCOMPARE(::byteHexText(0x1AB), QStringLiteral("AB"));
}

void TestTextChecks::shortTexts_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("output");
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz1234");
    // Three characters from each end and the five of " ... " make exactly 11. The next row shows
    // that with n 10 the text is returned whole instead of being cut further.
    QTest::newRow("elide 11") << "elide" << thirty << 11 << "abc ... 234";
    QTest::newRow("elide 10") << "elide" << thirty << 10 << thirty;
    // The text has 30 characters, so at n 30 it already fits and stays unchanged.
    QTest::newRow("elide long n") << "elide" << thirty << 30 << thirty;
    // (20 - 5) / 2 rounds down to 7, so the result has 7 + 5 + 7 = 19 characters, one below n.
    QTest::newRow("elide 20") << "elide" << thirty << 20 << "abcdefg ... xyz1234"; // k = 7
    // Outer blanks are trimmed first and so leave no underscores. The dash, the umlaut and the
    // inner blank then turn into one underscore each.
    QTest::newRow("identifier") << "identifier" << QStringLiteral("  my-st\u00e4tion 2 ") << 0 << "my_st_tion_2";
    // An opening parenthesis becomes "Frm-" and each other sign here a single dash, with no
    // merging: "):" gives two dashes, as does "]{". Blanks are kept.
    QTest::newRow("file safe") << "fileSafe" << "Report (Users): a,b;c!d@e[f]{g}" << 0 << "Report Frm-Users-- a-b-c-d-e-f--g-";
}

void TestTextChecks::shortTexts()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(int, n);
    QString out;
    // The row's first column picks the function under test. Text other than the two names compared
    // here ends up at fileSafeName, and n matters to elideMiddle alone.
    if (function == QLatin1String("elide"))
        out = elideMiddle(input, n);
    else if (function == QLatin1String("identifier"))
        out = identifierText(input);
    else
        out = fileSafeName(input);
    QTEST(out, "output");
}

void TestTextChecks::insertEveryNth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("result");
    // The break goes in after the separator, which itself stays: with n 2 it follows the second
    // and the fourth comma.
    QTest::newRow("every second") << "a,b,c,d,e" << 2 << "a,b,<br>c,d,<br>e";
    // Four commas with n 4 leave the text as it was, whereas in the row above the fourth comma
    // does get its break.
    QTest::newRow("four commas, n 4") << "a,b,c,d,e" << 4 << "a,b,c,d,e";
    QTest::newRow("every one") << "a,b,c" << 1 << "a,<br>b,<br>c";
    // A separator at the very start is skipped in the count. The commas after a and b are numbers
    // one and two, so the break follows b.
    QTest::newRow("leading comma not counted") << ",a,b,c" << 2 << ",a,b,<br>c";
    // Zero means no insertion at all, so a caller may pass it to switch the breaks off.
    QTest::newRow("n 0") << "a,b,c" << 0 << "a,b,c";
}

void TestTextChecks::insertEveryNth()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QTEST(::insertEveryNth(text, QStringLiteral(","), QStringLiteral("<br>"), n), "result");
}

void TestTextChecks::forbiddenChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags"); // comma semicolon colon parens dot underscore dash plus
    QTest::addColumn<bool>("found");
    // Read in the column order given above, this turns on comma, semicolon, colon, parens, dot and
    // plus, and leaves underscore and dash allowed.
    const QString nameCheck = QStringLiteral("11111001");
    QTest::newRow("underscore") << "MOUNT_1" << nameCheck << false;
    QTest::newRow("dash") << "MOUNT-1" << nameCheck << false;
    QTest::newRow("plus") << "MOUNT+1" << nameCheck << true;
    QTest::newRow("dot") << "MOUNT.1" << nameCheck << true;
    // Blanks and letters outside ASCII are not forbidden characters here. The mountPtName rows
    // expect a blank to be refused with a reason of its own.
    QTest::newRow("blank") << "MOUNT 1" << nameCheck << false;
    QTest::newRow("umlaut") << QStringLiteral("M\u00d6UNT") << nameCheck << false;
    // A single quote and a backslash are found even with all eight flags off.
    QTest::newRow("always") << "a'b" << "00000000" << true;
    QTest::newRow("backslash") << "a\\b" << "00000000" << true;
    QTest::newRow("comma off") << "a,b" << "00000000" << false;
    QTest::newRow("comma on") << "a,b" << "10000000" << true;
    // These four rows pin how the dot, dash and plus flags combine. With dot and dash on, a minus
    // is found but a plus passes; adding the plus flag finds the plus. The plus flag without the
    // dot flag has no effect, so "00000001" lets a+b through.
    QTest::newRow("dot dash: minus") << "a-b" << "00001010" << true;
    QTest::newRow("dot dash: plus passes") << "a+b" << "00001010" << false;
    QTest::newRow("dot dash plus") << "a+b" << "00001011" << true;
    QTest::newRow("plus alone") << "a+b" << "00000001" << false;
    QTest::newRow("underscore on") << "a_b" << "00000100" << true;
    QTest::newRow("parens") << "a)b" << "00010000" << true;
}

void TestTextChecks::forbiddenChars()
{
    QFETCH(QString, text);
    QFETCH(QString, flags);
    // Turns the flag character at position i into a bool. Positions 0 to 7 are all read below, so
    // each row's text needs eight characters.
    const auto f = [&flags](int i) { return flags.at(i) == QLatin1Char('1'); };
    QTEST(forbiddenCharFound(text, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)), "found");
}

void TestTextChecks::listsAndLookups()
{
    QStringList items{QStringLiteral("a-b c"), QStringLiteral("d")};
    // The list is changed in place. Each item is wrapped in nobr, its dashes become the
    // non-breaking hyphen entity and its blanks become &nbsp;.
    noBreakHtmlList(items);
    QCOMPARE(items, (QStringList{QStringLiteral("<nobr>a&#8209;b&nbsp;c</nobr>"), QStringLiteral("<nobr>d</nobr>")}));

    // Both outputs start with a marker text, so that one left untouched can be told from one that
    // was set to empty.
    QString name = QStringLiteral("(kept)");
    QString inner = QStringLiteral("(kept)");
    // Name and inner text are both trimmed, and whatever follows the closing parenthesis is
    // dropped.
    splitNameAndParen(QStringLiteral(" Base A ( 1005, 1077 ) rest"), &name, &inner);
    QCOMPARE(name, QStringLiteral("Base A"));
    QCOMPARE(inner, QStringLiteral("1005, 1077"));
    inner = QStringLiteral("(kept)");
    // Without a closing parenthesis the name is still cut at the opening one, but the inner text
    // is not written and keeps its old value.
    splitNameAndParen(QStringLiteral("Open ( no close"), &name, &inner);
    QCOMPARE(name, QStringLiteral("Open"));
    QCOMPARE(inner, QStringLiteral("(kept)"));
    // A null pointer is accepted for the inner text when the caller wants the name alone.
    splitNameAndParen(QStringLiteral("  Plain  "), &name, nullptr);
    QCOMPARE(name, QStringLiteral("Plain"));

}

void TestTextChecks::email_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // The shortest accepted form: two characters between the at sign and the dot, and two after
    // the dot. The next two rows each take one of them away and fail.
    QTest::newRow("two and two") << "ab@cd.ef" << true;
    QTest::newRow("one between") << "ab@c.de" << false;
    QTest::newRow("one after dot") << "ab@cd.e" << false;
    QTest::newRow("usual") << "first.last+tag@mail.example.com" << true;
    QTest::newRow("upper case") << "OPS@EXAMPLE.ORG" << true;
    QTest::newRow("two at") << "a@b@cd.ef" << false;
    // The text is not trimmed before the check, so a caller must strip blanks from typed input
    // first.
    QTest::newRow("trailing blank") << "ab@cd.ef " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no dot") << "ab@cdef" << false;
}

void TestTextChecks::email()
{
    QFETCH(QString, text);
    QTEST(isValidEmail(text), "valid");
}

void TestTextChecks::mailDomain_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // The domain may stand alone or follow "@" or "*@". A star with no at sign, or with two, is
    // refused.
    QTest::newRow("bare") << "example.org" << true;
    QTest::newRow("at") << "@example.org" << true;
    QTest::newRow("star at") << "*@Example.ORG" << true;
    QTest::newRow("star two at") << "*@@example.org" << false;
    QTest::newRow("star only") << "*example.org" << false;
    QTest::newRow("no dot") << "example" << false;
    QTest::newRow("short tld") << "example.o" << false;
}

void TestTextChecks::mailDomain()
{
    QFETCH(QString, text);
    QTEST(isValidMailDomain(text), "valid");
}

void TestTextChecks::emailChecksFromManyThreads()
{
    // The backup workers check addresses while the GUI thread does: every
    // thread must get the same answers as a lone caller.
    std::atomic<int> wrong{0};
    // The workers only count mismatches, in an atomic because all four may add to it at once. The
    // comparison is left to the main thread.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; wrong
        // is shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 3000; ++i) {
                const bool good = (i + t) % 2 == 0;
                const QString address = good ? QStringLiteral("user%1@example%2.org").arg(i).arg(t)
                                             : QStringLiteral("user%1@x.o").arg(i);
                if (isValidEmail(address) != good || isValidMailDomain(QStringLiteral("*@d%1.org").arg(i)) != true)
                    ++wrong;
            }
        });
    }
    // Joining comes before the count is read, so that it is final, and before the vector goes
    // away: destroying a thread that is still joinable ends the program.
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(wrong.load(), 0);
}

void TestTextChecks::ipv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::newRow("address") << "192.168.1.20" << true;
    // Leading zeros are accepted, the form with three digits in each part.
    QTest::newRow("padded") << "010.000.000.001" << true;
    QTest::newRow("over 255") << "256.1.1.1" << false;
    QTest::newRow("negative") << "1.-2.3.4" << false;
    QTest::newRow("prefix") << "192.168.1" << false;
    // Empty parts are not counted: this text and the one with a double dot still hold four numbers
    // and pass, while five numbers or three do not.
    QTest::newRow("trailing dot") << "1.2.3.4." << true;
    QTest::newRow("double dot") << "1..2.3.4" << true;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("letters") << "a.b.c.d" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTextChecks::ipv4()
{
    QFETCH(QString, text);
    QTEST(isValidIpv4(text), "address");
}

void TestTextChecks::mac_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Six hex pairs in either case are accepted with dashes or colons between them. Three dotted
    // groups of four digits are refused, as is a part above FF.
    QTest::newRow("dashes") << "00-1A-2B-3C-4D-5E" << true;
    QTest::newRow("colons lower") << "00:1a:2b:3c:4d:5e" << true;
    QTest::newRow("dotted groups") << "001A.2B3C.4D5E" << false;
    QTest::newRow("five") << "00:1A:2B:3C:4D" << false;
    QTest::newRow("not hex") << "00:1A:2B:3C:4D:GG" << false;
    QTest::newRow("over ff") << "100:1A:2B:3C:4D:5E" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTextChecks::mac()
{
    QFETCH(QString, text);
    QTEST(isValidMac(text), "valid");
}

void TestTextChecks::mountPtName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowDigit");
    QTest::addColumn<QString>("reason");
    // Shared by the rows whose name holds a character outside the permitted set. An empty reason
    // in this table stands for a valid name.
    const QString chars = QStringLiteral("MountPt must contain only: A~Z,a~z,0~9,_-+");
    QTest::newRow("trimmed") << "  MOUNT_1 " << false << "";
    QTest::newRow("dash") << "MOUNT-1" << false << "";
    QTest::newRow("plus") << "MOUNT+1" << false << chars;
    QTest::newRow("dot") << "MOUNT.1" << false << chars;
    QTest::newRow("slash") << "MNT/../x" << false << chars;
    // The escape ends before the X, which is no hex digit, so the name holds the control character
    // 1 followed by a letter.
    QTest::newRow("control") << QStringLiteral("MNT\x01X") << false << chars;
    QTest::newRow("tab inside") << "MNT\tX" << false << chars;
    // An inner blank gets its own message, while the tab in the row above is reported as a wrong
    // character.
    QTest::newRow("two words") << "MOUNT 1" << false << "MountPts must be a single word (no white space)";
    QTest::newRow("digit first") << "1MOUNT" << false << "MountPt must start with a char";
    QTest::newRow("digit allowed") << "1MOUNT" << true << "";
    QTest::newRow("blank") << "   " << false << "The MountPt string requires non-blank text";
    QTest::newRow("one char") << "M" << false << "<b>Short</b>, MountPts are generally  4~12 chars in length";
    // The limits are wider than the 4~12 that the message mentions: 24 characters pass and 25 do
    // not, and at the short end two characters pass and one does not.
    QTest::newRow("25 chars") << QString(25, QLatin1Char('A')) << false
                              << "<b>Long</b>, MountPts are generally only 4~12 chars in length";
    QTest::newRow("24 chars") << QString(24, QLatin1Char('A')) << false << "";
    QTest::newRow("non-ascii letter") << QStringLiteral("M\u00e4") << false << "";
}

void TestTextChecks::mountPtName()
{
    QFETCH(QString, name);
    QFETCH(bool, allowDigit);
    QFETCH(QString, reason);
    // The old text must be replaced in every row, including the valid ones, where the reason has
    // to come back empty.
    QString why = QStringLiteral("stale");
    QCOMPARE(checkMountPtName(name, &why, allowDigit), reason.isEmpty());
    QCOMPARE(why, reason);
    // Without a place for the reason the answer is false, even for a name that is otherwise valid.
    QVERIFY(!checkMountPtName(name, nullptr, allowDigit));
}

void TestTextChecks::agents_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<bool>("ntrip");
    QTest::addColumn<bool>("crawler");
    // An NTRIP agent needs the prefix in either case, a blank, and then at least two characters
    // once outer blanks are gone: "ntrip x1" passes, but "NTRIP    x " leaves a single x and
    // fails.
    QTest::newRow("rtklib") << "NTRIP RTKLIB/2.4.3" << true << false;
    QTest::newRow("lower prefix") << "ntrip x1" << true << false;
    QTest::newRow("one char") << "NTRIP    x " << false << false;
    QTest::newRow("no blank") << "NTRIPx" << false << false;
    QTest::newRow("bing") << "Mozilla/5.0 (compatible; bingbot/2.0)" << false << true;
    QTest::newRow("cc lower") << "ccbot/2.0 (https://commoncrawl.org/faq/)" << false << true;
    QTest::newRow("search engine") << "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"
                                   << false << true;
    QTest::newRow("browser") << "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0" << false << false;
}

void TestTextChecks::agents()
{
    QFETCH(QString, agent);
    QTEST(ntripAgentTextValid(agent), "ntrip");
    // Both checks run on each row, so a crawler must also fail the NTRIP check and the other way
    // round.
    QTEST(isCrawlerAgent(agent), "crawler");
}

void TestTextChecks::tableNote()
{
    const QString table = QStringLiteral("SOURCETABLE 200 OK\r\nSTR;MNT1;Town;RTCM 3.2\r\nSTR;<b>x</b>;y\r\nENDSOURCETABLE\r\n");
    QString note = QStringLiteral("stale");
    // On a match the note is emptied rather than left alone, so the earlier text cannot be taken
    // for a message about this name.
    QVERIFY(mountPtTableNote(QStringLiteral("MNT1"), &table, &note));
    QVERIFY(note.isEmpty());

    // Names are matched by exact case. A difference in capitals alone still returns false, but the
    // note then tells the user about the near match.
    QVERIFY(!mountPtTableNote(QStringLiteral("mnt1"), &table, &note));
    QCOMPARE(note, QStringLiteral("<br><font color=red><b>Note:</b></font> No Match. An entry with different capitalization "
                                  "does match this mountPt name [<font color=blue><b>mnt1</b></font>].<br>"));

    // The last argument selects plain text: no tags, and line breaks in place of <br>.
    QVERIFY(!mountPtTableNote(QStringLiteral("NOPE"), &table, &note, true));
    QCOMPARE(note, QStringLiteral("\r\nNote: The requested mountPt [NOPE] DOES NOT APPEAR in the Caster table.\r\n"));

    // A name from a peer is escaped in the HTML note and shown as sent in the plain one.
    QVERIFY(!mountPtTableNote(QStringLiteral("<script>"), &table, &note));
    QVERIFY(note.contains(QStringLiteral("[<font color=blue><b>&lt;script&gt;</b></font>]")));
    QVERIFY(!note.contains(QStringLiteral("<script>")));
    QVERIFY(!mountPtTableNote(QStringLiteral("<i>"), &table, &note, true));
    QVERIFY(note.contains(QStringLiteral("[<i>]")));

    // Only a line that follows a line break counts.
    const QString first = QStringLiteral("STR;MNT1;Town\r\n");
    QVERIFY(!mountPtTableNote(QStringLiteral("MNT1"), &first, &note));
    QVERIFY(note.contains(QStringLiteral("DOES NOT APPEAR")));

    // With no table, a null name or nowhere to put the note, the call returns false and writes
    // nothing, so the marker must survive all three calls.
    note = QStringLiteral("kept");
    QVERIFY(!mountPtTableNote(QStringLiteral("MNT1"), nullptr, &note));
    QVERIFY(!mountPtTableNote(QString(), &table, &note));
    QVERIFY(!mountPtTableNote(QStringLiteral("MNT1"), &table, nullptr));
    QCOMPARE(note, QStringLiteral("kept"));
}

#include "common/testmain.h"
// Q_OBJECT is used in a .cpp file here, so the moc output has to be included in this same file,
// after the class is complete.
VESK_TEST_MAIN(TestTextChecks)
#include "tst_textchecks.moc"
