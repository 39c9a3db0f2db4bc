// Account labels, keyed values, lists, restriction words, ASCII folding,
// text clean-ups, the built-in country table and generated passwords.
#include "foundation/labels.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Feeds fixed inputs to the label and text helpers and compares the exact results, down to
// trailing blanks and separators. A slot ending in _data supplies the rows for the slot of the
// same name, which fetches them by column name. Qt Test runs the slots in the order declared here,
// so moving one above the thread test would load the country table before the threads start.
// Several slots share their name with the helper they test, so those calls need the leading "::"
// to reach the global function.
class TestLabels : public QObject
{
    Q_OBJECT

private slots:
    // First, so that the table is loaded by several threads at once.
    void countryTableLoadsOnceFromManyThreads();
    void countryName_data();
    void countryName();

    void parseAccountLabel_data();
    void parseAccountLabel();
    void formatAccountLabel();
    void keyedValues();
    void numberLists();
    void joinList_data();
    void joinList();
    void listRewrites();
    void restrictionModes();
    void asciiFold_data();
    void asciiFold();
    void lineAndMarkupCleanUps();
    void randomPassword_data();
    void randomPassword();
};

// Six threads each look up a known and an unset code 200 times. A thread that saw a half-filled
// table would get a wrong name and raise the counter.
void TestLabels::countryTableLoadsOnceFromManyThreads()
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The threads only count, because a failing QCOMPARE in here would return from the lambda
        // and not from the test.
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                if (::countryName(QStringLiteral("DEU")) != QLatin1String("Germany")
                    || ::countryName(QStringLiteral("XXX")) != QLatin1String("Unknown"))
                    ++wrong;
            }
        });
    }
    // All threads must be joined before the counter is read, and destroying a thread that is still
    // joinable would end the program.
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(wrong.load(), 0);
}

void TestLabels::countryName_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("name");
    QTest::newRow("none set") << "XXX" << false << "Unknown";
    QTest::newRow("none set, any case") << "xXx" << false << "Unknown";
    QTest::newRow("germany") << "DEU" << false << "Germany";
    QTest::newRow("lower case") << "deu" << false << "Germany";
    QTest::newRow("duplicate line passed over") << "GBR" << false << "Great Britain N.Ireland Scotland";
    // An unknown code comes back as it was given, and even with html set its blank and hyphen are
    // not encoded.
    QTest::newRow("unknown html") << "Q-Z Y" << true << "Q-Z Y";
    QTest::newRow("non-ascii") << "CIV" << false << QStringLiteral("C\u00f4te d'Ivoire");
    QTest::newRow("comma in name") << "BES" << false << "Bonaire, Sint Eustatius and Saba";
    QTest::newRow("former name skipped") << "CZE" << false << "Czechia";
    // With html set, a hyphen becomes the no-break hyphen &#8209; and a blank becomes &nbsp;, so a
    // name can't wrap.
    QTest::newRow("html") << "GNB" << true << "Guinea&#8209;Bissau";
    QTest::newRow("html blanks") << "USA" << true << "United&nbsp;States&nbsp;of&nbsp;America";
    QTest::newRow("html none") << "XXX" << true << "Unknown";
    QTest::newRow("last entry") << "ZWE" << false << "Zimbabwe";
}

void TestLabels::countryName()
{
    QFETCH(QString, code);
    QFETCH(bool, html);
    QTEST(::countryName(code, html), "name");
}

// The first blank ends the code and the last one starts the address. In the "full" row the code
// loses its "#", the address loses its angle brackets, and the company is copied out of the square
// brackets while the name keeps them.
void TestLabels::parseAccountLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("company");
    QTest::newRow("full") << "#CA001234 Jane Doe [Survey Co] <jane@example.org>" << true << "CA001234"
                          << "Jane Doe [Survey Co]" << "jane@example.org" << "Survey Co";
    QTest::newRow("no company") << "#CA000007 Ops <ops@example.org>" << true << "CA000007" << "Ops"
                                << "ops@example.org" << "";
    // A trailing blank is the last blank, so the address stays in the name.
    QTest::newRow("trailing blank") << "#CA000007 Ops <ops@example.org> " << true << "CA000007"
                                    << "Ops <ops@example.org>" << "" << "";
    // Without a blank the whole text is the name and the code is empty, yet the call succeeds.
    QTest::newRow("no blank") << "Solo" << true << "" << "Solo" << "" << "";
    QTest::newRow("comma in code") << "CA00,12 Name" << true << "CA0012" << "Name" << "" << "";
    // An empty label and the bare code CA000000 both return false, and both leave CA000000 in the
    // code.
    QTest::newRow("empty") << "" << false << "CA000000" << "" << "" << "";
    QTest::newRow("no account") << "CA000000" << false << "CA000000" << "" << "" << "";
}

void TestLabels::parseAccountLabel()
{
    QFETCH(QString, label);
    // The outputs start as "x", so one that the parser leaves unwritten can't pass for an empty
    // result.
    QString code = QStringLiteral("x");
    QString name = QStringLiteral("x");
    QString email = QStringLiteral("x");
    QString company = QStringLiteral("x");
    QTEST(::parseAccountLabel(label, &code, &name, &email, &company), "ok");
    QTEST(code, "code");
    QTEST(name, "name");
    QTEST(email, "email");
    QTEST(company, "company");
    // A null output pointer makes the call fail for every row, including labels that parsed a
    // moment ago.
    QVERIFY(!::parseAccountLabel(label, &code, &name, nullptr, &company));
}

void TestLabels::formatAccountLabel()
{
    // The label ends in a blank, and without a company the square brackets are left out. An empty
    // address still gets its angle brackets, as in the CA5 case.
    QCOMPARE(::formatAccountLabel(QStringLiteral("#CA1"), QStringLiteral("Jo"), QStringLiteral("jo@x.org"), QString()),
             QStringLiteral("#CA1 Jo <jo@x.org> "));
    // "C#" at the start of a code is turned into "CA", so "#C#0042" gives "#CA0042", with a single
    // "#" in front.
    QCOMPARE(::formatAccountLabel(QStringLiteral("#C#0042"), QStringLiteral("Jo"), QStringLiteral("jo@x.org"),
                                  QStringLiteral("Co")),
             QStringLiteral("#CA0042 Jo [Co] <jo@x.org> "));
    QCOMPARE(::formatAccountLabel(QStringLiteral("CA5"), QStringLiteral("Jo"), QString(), QString()),
             QStringLiteral("#CA5 Jo <> "));
    // The parts are trimmed first. The inner "#" drops out of "#CA#9", and the name "#C#0000"
    // comes out empty, which leaves two blanks before the company.
    QCOMPARE(accountLabelText(QStringLiteral(" #CA#9 "), QStringLiteral(" #C#0000 "), QStringLiteral(" a@b.org "),
                              QStringLiteral(" Co ")),
             QStringLiteral("#CA9  [Co] <a@b.org> "));
}

void TestLabels::keyedValues()
{
    const QStringList items{QStringLiteral("Other: 1"), QStringLiteral(" Active: yes Active: again")};
    // The key occurs twice in the second item. Both occurrences are taken out and the rest is
    // trimmed, which leaves "yes again".
    QCOMPARE(valueAfterKey(items, QStringLiteral(" Active:")), QStringLiteral("yes again"));
    QCOMPARE(valueAfterKey(items, QStringLiteral("Missing")), QString());
    QCOMPARE(valueAfterKey(items, QString()), QString());
}

void TestLabels::numberLists()
{
    const QList<int> numbers{1077, 1005, 1230};
    // With both flags set the numbers are sorted and prefixed with MT; with both clear they keep
    // their order and stand bare.
    QCOMPARE(msgTypeListText(numbers, true, true), QStringLiteral("MT1005, MT1077, MT1230"));
    QCOMPARE(msgTypeListText(numbers, false, false), QStringLiteral("1077, 1005, 1230"));
    QCOMPARE(msgTypeListText({}, true, true), QString());
    // Blank and empty pieces are skipped, but text that is no number counts as 0, so "x" adds an
    // entry.
    QCOMPARE(parseIntList(QStringLiteral(" 5, ,x,,-3 ")), (QList<int>{5, 0, -3}));
    QCOMPARE(parseIntList(QString()), QList<int>());
}

void TestLabels::joinList_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("joined");
    // The separator follows each item and the break stands between groups. The last item keeps its
    // separator only when it completes a group: "d" does in four by two, "c" does not in three by
    // two.
    QTest::newRow("four by two") << QStringList{"a", "b", "c", "d"} << 2 << "a,b,<br>c,d,";
    QTest::newRow("three by two") << QStringList{"a", "b", "c"} << 2 << "a,b,<br>c";
    QTest::newRow("one") << QStringList{"a"} << 5 << "a";
    QTest::newRow("group 0 counts as 1") << QStringList{"a", "b"} << 0 << "a,<br>b,";
    QTest::newRow("empty") << QStringList() << 2 << "";
}

void TestLabels::joinList()
{
    QFETCH(QStringList, items);
    QFETCH(int, group);
    QTEST(::joinList(&items, QStringLiteral(","), group, QStringLiteral("<br>")), "joined");
    QCOMPARE(::joinList(nullptr, QStringLiteral(","), group, QStringLiteral("<br>")), QString());
}

// The list is changed in place, hence the two copies. An item is cut at its first "=>" and
// trimmed: true keeps the left part with the prefix, false keeps the right part, so "x => y => z"
// gives "* x" or "y => z". An item without the separator stays as it is and gets no prefix.
void TestLabels::listRewrites()
{
    QStringList list{QStringLiteral(" Base1 => Rover "), QStringLiteral("plain"), QStringLiteral("x => y => z")};
    QStringList before = list;
    rewriteListItems(before, QStringLiteral("=>"), QStringLiteral("* "), true);
    QCOMPARE(before, (QStringList{QStringLiteral("* Base1"), QStringLiteral("plain"), QStringLiteral("* x")}));
    rewriteListItems(list, QStringLiteral("=>"), QString(), false);
    QCOMPARE(list, (QStringList{QStringLiteral("Rover"), QStringLiteral("plain"), QStringLiteral("y => z")}));

    QCOMPARE(namesBeforeParen({QStringLiteral(" MNT1 (3 users)"), QStringLiteral(" bare ")}),
             (QStringList{QStringLiteral("MNT1"), QStringLiteral("bare")}));
    QCOMPARE(firstWord(QStringLiteral("RTCM 3.2")), QStringLiteral("RTCM"));
    // A leading blank ends the word before it begins, so the result is empty, whereas tabs around
    // a word are stripped.
    QCOMPARE(firstWord(QStringLiteral(" leading")), QString());
    QCOMPARE(firstWord(QStringLiteral("\tword\t")), QStringLiteral("word"));
}

// The mode is a sum of bits: 1 is Active, 2 is Allow and 4 is Prevent, so 5 reads
// "Active+Prevent". The order of the words must follow these sums, because the loop uses the index
// as the mode.
void TestLabels::restrictionModes()
{
    const QStringList words{"Off", "Active", "Allow", "Active+Allow", "Prevent", "Active+Prevent",
                            "Allow+Prevent", "Active+Allow+Prevent"};
    for (int i = 0; i < words.size(); ++i) {
        QCOMPARE(restrictionModeText(i), words.at(i));
        QCOMPARE(restrictionModeFromText(words.at(i)), i);
    }
    QCOMPARE(restrictionModeText(8), QStringLiteral("??"));
    QCOMPARE(restrictionModeText(-1), QStringLiteral("??"));
    // Matching is case-sensitive. Unknown text gives 255, which is outside the modes 0 to 7, while
    // empty text counts as Off.
    QCOMPARE(restrictionModeFromText(QStringLiteral("active")), 255);
    QCOMPARE(restrictionModeFromText(QString()), 0);
}

// Letters such as the sharp s, the o with stroke and the Polish L have no Unicode decomposition,
// so stripping accents alone would not give their ASCII form. Characters without an ASCII form are
// dropped, not replaced by a mark.
void TestLabels::asciiFold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("sharp s") << QStringLiteral("Stra\u00dfe") << "Strasse";
    QTest::newRow("acute") << QStringLiteral("Caf\u00e9") << "Cafe";
    QTest::newRow("o stroke") << QStringLiteral("\u00d8resund") << "Oresund";
    QTest::newRow("oe ligature") << QStringLiteral("\u0152uvre") << "OEuvre";
    QTest::newRow("micro sign") << QStringLiteral("5\u00b5s") << "5s";
    QTest::newRow("one half") << QStringLiteral("\u00bd") << "12";
    QTest::newRow("tabs and breaks") << "a\tb\r\nc" << "a\tb\r\nc";
    QTest::newRow("polish") << QStringLiteral("\u0141\u00f3d\u017a") << "Lodz";
    QTest::newRow("cjk dropped") << QStringLiteral("Tokyo \u6771\u4eac") << "Tokyo ";
    // The length is passed explicitly because the zero character would otherwise end the text
    // after "a".
    QTest::newRow("zero dropped") << QString::fromLatin1("a\0b", 3) << "ab";
    // The folding pattern is one QRegExp refuses (a stray "]"), so even the
    // sequence its character set seems to describe passes untouched.
    QTest::newRow("pattern quirk") << "x a:<> -]y" << "x a:<> -]y";
    QTest::newRow("pattern quirk no gt") << "a:< -]" << "a:< -]";
    QTest::newRow("ordinary brackets") << "[a]: <b> -x" << "[a]: <b> -x";
    QTest::newRow("empty") << "" << "";
}

void TestLabels::asciiFold()
{
    QFETCH(QString, text);
    QTEST(::asciiFold(text), "folded");
}

void TestLabels::lineAndMarkupCleanUps()
{
    QCOMPARE(foldLatinLetter(QChar(0x00DE)), QStringLiteral("TH"));
    // An empty answer doesn't mean that the letter is lost: asciiFold still turns this one into a
    // plain "e".
    QCOMPARE(foldLatinLetter(QChar(0x00E9)), QString());

    // A CR LF at the very end survives while the breaks inside go; a lone LF at the end is removed
    // as well.
    QCOMPARE(stripLineBreaks(QStringLiteral("a\r\nb\nc\r\n")), QStringLiteral("abc\r\n"));
    QCOMPARE(stripLineBreaks(QStringLiteral("a\r\nb\n")), QStringLiteral("ab"));

    // A break tag becomes CR LF in either case of letters, but the one at the end leaves nothing
    // behind.
    QCOMPARE(htmlToPlainText(QStringLiteral("<b>A</b>&nbsp;B<br><font color=red>C</font><BR>")),
             QStringLiteral("A B\r\nC"));
    // With false the tags pass through and only blanks and hyphens change; the bare "&" stays,
    // which puts it right before "&nbsp;". With true the angle brackets are escaped too.
    QCOMPARE(htmlNoBreak(QStringLiteral("a - <b> & c"), false), QStringLiteral("a&nbsp;&#8209;&nbsp;<b>&nbsp;&&nbsp;c"));
    QCOMPARE(htmlNoBreak(QStringLiteral("a<b>"), true), QStringLiteral("a&lt;b&gt;"));
}

// Lengths from 4 to 32 are used as given, and anything outside falls back to 8, so asking for 33
// gives a shorter password than asking for 32.
void TestLabels::randomPassword_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0 << 8;
    QTest::newRow("3") << 3 << 8;
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("32") << 32 << 32;
    QTest::newRow("33") << 33 << 8;
}

void TestLabels::randomPassword()
{
    QFETCH(int, length);
    QFETCH(int, expected);
    // The set leaves out characters that are easily confused: capital I, L and O, small l, and the
    // digits 0 and 1. The result is random, so only its length and its characters can be checked.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    const QString password = ::randomPassword(length);
    QCOMPARE(password.length(), expected);
    for (const QChar c : password)
        QVERIFY(alphabet.contains(c));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestLabels)
#include "tst_labels.moc"
