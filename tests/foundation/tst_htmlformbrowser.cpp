// A built form loaded into a real browser engine: the fields it submits are
// the stored values unchanged, a check box with Yes submits "=Yes", and no
// stored text turns into markup. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "foundation/htmlform.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QWebEnginePage>
#include <QtTest>

namespace {

using browsertest::runScript;

// The quote and bracket would close an attribute and its tag, the script would change the title,
// and the placeholder at the end would draw later items into this value if it were read as part of
// the template.
const QString kEvil = QStringLiteral("\"><script>document.title='owned'</script>$$ADDITEMS$$");


} // namespace

// Fills one template string through the form functions, loads it into a web page object and asks
// the engine's own FormData what the form would send. Nothing is posted, so no server is needed.
// The page is then searched for script elements, a changed title and the stored password.
class TestHtmlFormBrowser : public QObject
{
    Q_OBJECT

private slots:
    void submittedFieldsKeepStoredValues();
};

void TestHtmlFormBrowser::submittedFieldsKeepStoredValues()
{
    QString page = QStringLiteral("<!DOCTYPE html><html><head><title>$$TITLE$$</title></head><body>"
                                  "<form method=\"post\" action=\"$$ACTION$$\">$$ADDITEMS$$</form></body></html>");
    formFillPage(&page, "Account", "", "", "", "n1", "/update", "Save", "tip", false);
    // Blanks and hyphens are what no-break formatting rewrites, so this value shows that such
    // formatting stays out of submitted text.
    formAddText(&page, "Name", "user", "Jo Doe-Smith -x", "", "", true, false);
    formAddPassword(&page, "Password", "pw", "stored-secret", "", false);
    formAddCheckBox(&page, "Parse", "parse", "Yes", "", true);
    formAddCheckBox(&page, "Flag", "flag", QString(), "", true);
    formAddCheckBox(&page, "Off", "off", "Yes", "", false);
    formAddSelect(&page, "Kind", "kind", "b c", {"a/Alpha", "b c/Bee See"});
    // 500 lies above the limit of 100, and the field is expected to submit 100.
    formAddNumber(&page, "Count", "count", 500, 0, 100, "");
    formAddDate(&page, "Day", "day", QDate(2021, 3, 2), "");
    formAddHidden(&page, "evil", kEvil);
    formAddStatus(&page, "State", "state", "Active - ok", "", "", "", true);
    formClearItems(&page);

    QWebEnginePage web;
    // The spy has to exist before setHtml, or a quick load could finish unseen and the wait would
    // run out.
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    web.setHtml(page, QUrl(QStringLiteral("http://127.0.0.1/")));
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());

    const QString json = runScript(web, QStringLiteral(
        "JSON.stringify(Array.from(new FormData(document.forms[0]).entries()))")).toString();
    const QJsonArray pairs = QJsonDocument::fromJson(json.toUtf8()).array();
    QVERIFY2(!pairs.isEmpty(), qPrintable(json));
    // Each name keeps a list, so a field submitted twice fails the comparison instead of
    // overwriting its first value.
    QMap<QString, QStringList> fields;
    for (const QJsonValue &pair : pairs)
        fields[pair.toArray().at(0).toString()] << pair.toArray().at(1).toString();

    QCOMPARE(fields.value("user"), QStringList{"Jo Doe-Smith -x"});
    // The password field is submitted empty although a stored password was passed in; the
    // outerHTML check below covers the rest of the page.
    QCOMPARE(fields.value("pw"), QStringList{""});
    QCOMPARE(fields.value("parse"), QStringList{"=Yes"});
    // A checked box without a stored value submits "on", the HTML default, and an unchecked one is
    // left out of the form data altogether.
    QCOMPARE(fields.value("flag"), QStringList{"on"});
    QVERIFY(!fields.contains("off"));
    QCOMPARE(fields.value("kind"), QStringList{"b c"});
    QCOMPARE(fields.value("count"), QStringList{"100"});
    QCOMPARE(fields.value("day"), QStringList{"2021-03-02"});
    QCOMPARE(fields.value("evil"), QStringList{kEvil});
    QCOMPARE(fields.value("state"), QStringList{"Active - ok"});

    QCOMPARE(runScript(web, "document.getElementsByTagName('script').length").toInt(), 0);
    QCOMPARE(runScript(web, "document.title").toString(), QStringLiteral("Account"));
    QVERIFY(!runScript(web, "document.documentElement.outerHTML").toString().contains("stored-secret"));
    // Every label points at an existing input.
    QCOMPARE(runScript(web, "Array.from(document.querySelectorAll('label[for]'))"
                            ".filter(l => !document.getElementById(l.htmlFor)).length").toInt(), 0);
}

int main(int argc, char **argv)
{
    return browsertest::run<TestHtmlFormBrowser>(argc, argv);
}

#include "tst_htmlformbrowser.moc"
