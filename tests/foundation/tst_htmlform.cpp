/*
 * Checks the builders that grow an HTML form page by putting rows in front of an item marker, and
 * the step that fills the page's other placeholders. Tests start from a small page or a bare
 * string, call the builders on it in place, and compare the resulting text, often down to single
 * spaces. Ids carry random endings, so exact comparisons first mask them. Other cases cover pages
 * without a marker, hostile stored values, passwords, fill order and a helper that joins items
 * with line breaks.
 */
#include "foundation/htmlform.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The title stays unfilled in the builder tests, since rowsOf() strips this exact head and tail. A
// change here must be repeated there, or the leftover page text fails the comparisons.
const QString kPage = QStringLiteral("<h1>$$TITLE$$</h1><form>$$ADDITEMS$$</form>");

// Ids end in three random characters; the checks compare them as "###".
QString fixIds(QString text)
{
    // The closing quote in the pattern ties the match to the end of an attribute value. In
    // "Pass_word_x7K" only "_x7K" is masked, because "_wor" is followed by "d" and not by a quote.
    // A test name that itself ends in an underscore and three such characters would be masked too.
    static const QRegularExpression tail(QStringLiteral("_[B-Zb-z1-9]{3}\""));
    return text.replace(tail, QStringLiteral("_###\""));
}

// Leaves just the added rows by cutting away the page around them. It works only while the title
// placeholder and the marker are both still there, so call it before formFillPage() or
// formClearItems().
QString rowsOf(const QString &page)
{
    QString rows = page;
    rows.remove(QStringLiteral("<h1>$$TITLE$$</h1><form>"));
    rows.remove(QStringLiteral("$$ADDITEMS$$</form>"));
    return fixIds(rows);
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot ending in _data first to
// supply the rows for the slot of the same name.
class TestHtmlForm : public QObject
{
    Q_OBJECT

private slots:
    void builders_data();
    void builders();
    void rowsStayInOrderBeforeTheMarker();
    void pagesWithoutMarkerAreLeftAlone();
    void storedValuesStayText_data();
    void storedValuesStayText();
    void passwordNeverReachesThePage();
    void idsAreValidTokensAndUnique();
    void pageFillOrder();
    void joinWithBreaks_data();
    void joinWithBreaks();
};

// The number in each row selects the case in builders(), so a new row needs a matching case there;
// 5 is used in neither.
void TestHtmlForm::builders_data()
{
    QTest::addColumn<int>("builder");
    QTest::addColumn<QString>("expected");
    // The two openings differ only in their spaces. The comparison is exact, so a row has to use
    // the one its builder writes.
    const QString r25 = QStringLiteral("<div class=\"row\"> <div class=\"col-25\">     ");
    const QString r25b = QStringLiteral("<div class=\"row\">  <div class=\"col-25\">    ");
    QTest::newRow("text") << 0
        << r25 + "<label for=\"user_###\">User</label> </div> <div class=\"col-75\">     "
                 "<input type=\"text\" id=\"user_###\" name=\"user\" placeholder=\"your name\" size=\"50\" "
                 "value=\"Jo Doe-Smith\"  required> (t)</div></div>";
    // With no stored value the value attribute is left out altogether, while the placeholder
    // attribute stays and is empty.
    QTest::newRow("text read-only, empty") << 1
        << r25 + "<label for=\"user_###\">User</label> </div> <div class=\"col-75\">     "
                 "<input type=\"text\" id=\"user_###\" name=\"user\" placeholder=\"\" size=\"50\"  "
                 "readonly background-color=\"#77b300\"  > </div></div>";
    QTest::newRow("check box Yes, checked") << 2
        << r25b + "<label for=\"parse_###\">Parse</label>  </div>  <div class=\"col-75\">    "
                  "<input type=\"checkbox\" id=\"parse_###\" name=\"parse\"  value=\"=Yes\" checked=\"checked\" >"
                  "!  </div></div>";
    QTest::newRow("check box without value") << 3
        << r25b + "<label for=\"parse_###\">Parse</label>  </div>  <div class=\"col-75\">    "
                  "<input type=\"checkbox\" id=\"parse_###\" name=\"parse\"   >  </div></div>";
    // The chosen value is matched with case: "B" selects Beta and leaves the option "b"
    // unselected.
    QTest::newRow("select") << 4
        << r25b + "<label for=\"kind_###\">Kind</label>  </div>  <div class=\"col-75\">    "
                  "<select id=\"kind_###\" name=\"kind\">       <option value=\"a\">Alpha</option> "
                  "<option selected=\"selected\" value=\"B\">Beta</option> <option value=\"b\">beta</option> "
                  "<option value=\"plain\">plain</option>    </select>  </div></div>";
    QTest::newRow("number clamped above") << 6
        << r25b + "<label for=\"n_###\">N</label>  </div>  <div class=\"col-75\">    "
                  "<input type=\"number\" id=\"n_###\" name=\"n\"           value=\"100\" min=\"0\" max=\"100\">"
                  "   </div></div>";
    QTest::newRow("number clamped below") << 7
        << r25b + "<label for=\"n_###\">N</label>  </div>  <div class=\"col-75\">    "
                  "<input type=\"number\" id=\"n_###\" name=\"n\"           value=\"0\" min=\"0\" max=\"100\">"
                  "   </div></div>";
    QTest::newRow("date") << 8
        << r25b + "<label for=\"d_###\">D</label>  </div>  <div class=\"col-75\">    "
                  "<input type=\"date\" id=\"d_###\" name=\"d\" value=\"2021-03-02\">x   </div></div>";
    // The hidden input repeats the state under the field's name, because displayed text is not
    // sent with a form. The empty last line adds no break of its own.
    QTest::newRow("status with hidden copy") << 9
        << r25 + "<label>State</label> </div> <div class=\"col-75\">     <font color=\"green\"><b>Ok</b></font>"
                 "<br>two<br>three</div></div>"
                 "<div class=\"row\">     <input type=\"hidden\" id=\"st_###\" name=\"st\" value=\"Ok\"></div>";
    QTest::newRow("raw") << 10 << QStringLiteral("<hr>");
}

void TestHtmlForm::builders()
{
    QFETCH(int, builder);
    QFETCH(QString, expected);
    QString page = kPage;
    // An option is split at its slashes into value and label. "B/Beta/ignored" gives value B and
    // label Beta and drops the third part; "plain" has no slash and serves as both.
    const QStringList options{"a/Alpha", "B/Beta/ignored", "b/beta", "plain"};
    switch (builder) {
    case 0: formAddText(&page, "User", "user", "Jo Doe-Smith", "your name", "(t)", true, false); break;
    case 1: formAddText(&page, "User", "user", QString(), QString(), QString(), false, true); break;
    case 2: formAddCheckBox(&page, "Parse", "parse", "Yes", "!", true); break;
    case 3: formAddCheckBox(&page, "Parse", "parse", QString(), QString(), false); break;
    case 4: formAddSelect(&page, "Kind", "kind", "B", options); break;
    // 500 lies above the range 0 to 100 and is written as 100; the next case turns -5 into 0.
    case 6: formAddNumber(&page, "N", "n", 500, 0, 100, QString()); break;
    case 7: formAddNumber(&page, "N", "n", -5, 0, 100, QString()); break;
    case 8: formAddDate(&page, "D", "d", QDate(2021, 3, 2), "x"); break;
    case 9: formAddStatus(&page, "State", "st", "Ok", "two", "three", QString(), true); break;
    case 10: formAddRaw(&page, "<hr>"); break;
    }
    QCOMPARE(rowsOf(page), expected);
}

// A row goes in directly before the marker and the marker stays behind it, which is why the second
// row lands after the first. Clearing removes the marker, so the last row then touches the closing
// form tag.
void TestHtmlForm::rowsStayInOrderBeforeTheMarker()
{
    QString page = kPage;
    formAddHidden(&page, "first", "1");
    formAddHidden(&page, "second", "2");
    QVERIFY(page.indexOf("first") < page.indexOf("second"));
    QVERIFY(page.indexOf("second") < page.indexOf("$$ADDITEMS$$"));
    formClearItems(&page);
    QVERIFY(!page.contains("$$ADDITEMS$$"));
    QVERIFY(page.endsWith("</div></form>"));
}

void TestHtmlForm::pagesWithoutMarkerAreLeftAlone()
{
    QString empty;
    formAddText(&empty, "a", "b", "c", "d", "e", false, false);
    QVERIFY(empty.isEmpty());
    QString noMarker = QStringLiteral("<form></form>");
    formAddHidden(&noMarker, "x", "y");
    formAddRaw(&noMarker, "<hr>");
    QCOMPARE(noMarker, QStringLiteral("<form></form>"));
    // A null page must simply be accepted. There is nothing to compare afterwards; reaching the
    // end of the test is the check.
    formAddRaw(nullptr, "<hr>");
    formFillPage(nullptr, "t", "", "", "", "", "", "", "", true);
}

void TestHtmlForm::storedValuesStayText_data()
{
    QTest::addColumn<int>("builder");
    QTest::addColumn<QString>("escaped");
    // The dollar signs are escaped as well as the quotes and angle brackets. Otherwise the marker
    // text inside a value would be found as a second place to insert rows.
    const QString whole = QStringLiteral("&quot;&gt;&lt;script&gt;x&lt;/script&gt;&#36;&#36;ADDITEMS&#36;&#36;");
    QTest::newRow("text") << 0 << whole;
    QTest::newRow("hidden") << 1 << whole;
    QTest::newRow("select") << 2 << whole;
    QTest::newRow("check box") << 3 << whole;
}

// A stored value that tries to close the attribute, open a script and plant
// the item marker: it stays one attribute value, and later rows still land
// where the marker really is.
void TestHtmlForm::storedValuesStayText()
{
    QFETCH(int, builder);
    QFETCH(QString, escaped);
    const QString evil = QStringLiteral("\"><script>x</script>$$ADDITEMS$$");
    QString page = kPage;
    switch (builder) {
    case 0: formAddText(&page, "L", evil, evil, evil, QString(), false, false); break;
    case 1: formAddHidden(&page, evil, evil); break;
    // The slash inside the closing script tag also splits this option, so the option holds only
    // pieces of the text. The whole escaped text is found in the name attribute instead.
    case 2: formAddSelect(&page, "L", evil, evil, {evil + "/" + evil}); break;
    case 3: formAddCheckBox(&page, "L", evil, evil, QString(), false); break;
    }
    formAddRaw(&page, "<i>later</i>");
    QVERIFY(!page.contains("<script>"));
    // An unescaped marker from the value would make this count two.
    QCOMPARE(page.count("$$ADDITEMS$$"), 1);
    QVERIFY(page.contains(escaped));
    QVERIFY(page.endsWith("<i>later</i>$$ADDITEMS$$</form>"));
    // Nothing outside the quoted values: every quote sign of the row pairs up.
    QCOMPARE(page.count('"') % 2, 0);
    formFillPage(&page, "T", "", "", "", "", "", "", "", false);
    QVERIFY(!page.contains("$$TITLE$$"));
}

// The stored password is handed to the builder, yet neither its text nor a value attribute may
// appear in the page. The id comes from the label, with the space turned into an underscore, while
// the name stays "pw".
void TestHtmlForm::passwordNeverReachesThePage()
{
    QString page = kPage;
    formAddPassword(&page, "Pass word", "pw", "s3cret-pass", "t", true);
    QVERIFY(!page.contains("s3cret"));
    QVERIFY(!page.contains("value="));
    QVERIFY(fixIds(page).contains("<label for=\"Pass_word_###\">Pass word</label>"));
    QVERIFY(fixIds(page).contains("<input type=\"password\" id=\"Pass_word_###\" name=\"pw\" size=\"30\"  required> t"));
}

void TestHtmlForm::idsAreValidTokensAndUnique()
{
    // Two identical calls show that the ending alone tells the ids apart. The name holds a space,
    // which an HTML id may not contain, so "log data" has to become "log_data".
    QString page = kPage;
    formAddCheckBox(&page, "A", "log data", "Yes", QString(), false);
    formAddCheckBox(&page, "A", "log data", "Yes", QString(), false);
    static const QRegularExpression id(QStringLiteral("id=\"([^\"]*)\""));
    QStringList ids;
    for (auto it = id.globalMatch(page); it.hasNext();)
        ids << it.next().captured(1);
    QCOMPARE(ids.size(), 2);
    QVERIFY(ids[0] != ids[1]);
    for (const QString &s : ids)
        QVERIFY(QRegularExpression(QStringLiteral("^log_data_[B-Zb-z1-9]{3}$")).match(s).hasMatch());
}

// Placeholders are replaced one after another over the whole page, so text put in early is
// searched again by later steps. The title "T $$NONCE$$" therefore ends as "T N1". The last
// argument decides whether the back button's placeholder becomes a button or nothing.
void TestHtmlForm::pageFillOrder()
{
    QString page = QStringLiteral("$$TITLE$$|$$PRETEXT$$|$$NONCE$$|$$ACTION$$|$$BACKBUTTON$$|$$SUBMITTIP$$");
    // The title carries a later placeholder: it is filled by the later step.
    formFillPage(&page, "T $$NONCE$$", "P", "", "", "N1", "/act", "Go", "tip", false);
    QCOMPARE(page, QStringLiteral("T N1|P|N1|/act||tip"));
    QString back = QStringLiteral("$$BACKBUTTON$$");
    formFillPage(&back, "", "", "", "", "", "", "", "", true);
    QCOMPARE(back, QStringLiteral("<br>&nbsp;<button onclick=\"history.back()\">Go Back</button><br>"));
}

void TestHtmlForm::joinWithBreaks_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    // The separator follows each item, the last one included, and the prefix opens each line. With
    // two per line, the break comes after b, and c starts a new line.
    QTest::newRow("three by two") << QStringList{"a", "b", "c"} << 2 << "> a, b, <br>> c, ";
    // A count of zero is treated as one, so a break and a fresh prefix follow each item, even the
    // last. In the row above, three items do not fill the second line, so no break ends it.
    QTest::newRow("n zero counts one") << QStringList{"a", "b"} << 0 << "> a, <br>> b, <br>> ";
    QTest::newRow("empty") << QStringList{} << 3 << "> ";
}

void TestHtmlForm::joinWithBreaks()
{
    QFETCH(QStringList, items);
    QFETCH(int, n);
    QFETCH(QString, expected);
    // The leading colons reach the free function; without them the name would mean this test slot,
    // which takes no arguments.
    QCOMPARE(::joinWithBreaks(items, n, ", ", "> "), expected);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestHtmlForm)
#include "tst_htmlform.moc"
