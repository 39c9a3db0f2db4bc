// A built form loaded into a real browser engine: the fields it submits are
// the stored values unchanged, a check box with Yes submits "=Yes", and no
// stored text turns into markup. Runs on its own Xvfb display.
#include "foundation/htmlform.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QWebEnginePage>
#include <QtTest>

namespace {

const QString kEvil = QStringLiteral("\"><script>document.title='owned'</script>$$ADDITEMS$$");

QVariant runScript(QWebEnginePage &page, const QString &script)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(20);
    return done ? result : QVariant(QStringLiteral("<no answer>"));
}

} // namespace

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
    formAddText(&page, "Name", "user", "Jo Doe-Smith -x", "", "", true, false);
    formAddPassword(&page, "Password", "pw", "stored-secret", "", false);
    formAddCheckBox(&page, "Parse", "parse", "Yes", "", true);
    formAddCheckBox(&page, "Flag", "flag", QString(), "", true);
    formAddCheckBox(&page, "Off", "off", "Yes", "", false);
    formAddSelect(&page, "Kind", "kind", "b c", {"a/Alpha", "b c/Bee See"});
    formAddRadio(&page, "Mode", "mode", "2", {"1/One", "2/Two"}, "", false);
    formAddNumber(&page, "Count", "count", 500, 0, 100, "");
    formAddDate(&page, "Day", "day", QDate(2021, 3, 2), "");
    formAddHidden(&page, "evil", kEvil);
    formAddStatus(&page, "State", "state", "Active - ok", "", "", "", true);
    formClearItems(&page);

    QWebEnginePage web;
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    web.setHtml(page, QUrl(QStringLiteral("http://127.0.0.1/")));
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());

    const QString json = runScript(web, QStringLiteral(
        "JSON.stringify(Array.from(new FormData(document.forms[0]).entries()))")).toString();
    const QJsonArray pairs = QJsonDocument::fromJson(json.toUtf8()).array();
    QVERIFY2(!pairs.isEmpty(), qPrintable(json));
    QMap<QString, QStringList> fields;
    for (const QJsonValue &pair : pairs)
        fields[pair.toArray().at(0).toString()] << pair.toArray().at(1).toString();

    QCOMPARE(fields.value("user"), QStringList{"Jo Doe-Smith -x"});
    QCOMPARE(fields.value("pw"), QStringList{""});
    QCOMPARE(fields.value("parse"), QStringList{"=Yes"});
    QCOMPARE(fields.value("flag"), QStringList{"on"});
    QVERIFY(!fields.contains("off"));
    QCOMPARE(fields.value("kind"), QStringList{"b c"});
    QCOMPARE(fields.value("2"), QStringList{"2"});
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
    // The engine keeps a profile under the home folder: a temporary one.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    QDir().mkpath(home.path() + "/XDG_RUNTIME_DIR");
    QFile::setPermissions(home.path() + "/XDG_RUNTIME_DIR", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner);
    // A display of our own, so the engine renders the same way everywhere.
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    xvfb.start();
    if (xvfb.waitForStarted(10000) && xvfb.waitForReadyRead(10000)) {
        const QByteArray display = xvfb.readLine().trimmed();
        qputenv("DISPLAY", ":" + display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // Tests run as root in a container, where the engine's sandbox cannot start.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestHtmlFormBrowser test;
        rc = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}

#include "tst_htmlformbrowser.moc"
