// The customer report page as a browser shows it: a firm name and a note
// that are markup arrive as text, no script of them runs, the page keeps
// its title and no dialog comes up. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/customerfixture.h"

#include "common/testkit.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace {
using browsertest::runScript;

// Counts the dialogs a page script would raise.
class WatchedPage : public QWebEnginePage
{
public:
    int dialogs = 0;

protected:
    void javaScriptAlert(const QUrl &, const QString &) override { ++dialogs; }
    bool javaScriptConfirm(const QUrl &, const QString &) override
    {
        ++dialogs;
        return false;
    }
};
} // namespace

class TestCustomerReportBrowser : public QObject
{
    Q_OBJECT
private slots:
    void markupInFieldsShowsAsText();
};

void TestCustomerReportBrowser::markupInFieldsShowsAsText()
{
    QTemporaryDir dir;
    Console console;
    TestCustomerHost host;
    host.pagesPath = dir.filePath(QStringLiteral("pages"));
    CustomerStore store;
    store.openCustomerFile(&host, &console, false, dir.path(), 3000, QString());
    const QString firm = QStringLiteral("<img src=x onerror=alert(1)>");
    const QString note = QStringLiteral("<script>document.title='x'</script>");
    Customer c(store.nextCustomerId());
    c.nickname = QStringLiteral("Evil");
    c.names[QStringLiteral("Firm's Name:")] = firm;
    c.misc[QStringLiteral("Note #1:")] = note;
    c.contacts[QStringLiteral("Primary eMail:")] = note;
    QVERIFY(store.acceptEdit(c, true));
    const QString page = store.showCustomerReport(*store.getCustomerAt(0));
    QVERIFY(!page.isEmpty());

    WatchedPage web;
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    web.load(QUrl::fromLocalFile(page));
    QVERIFY(loaded.wait(30000));
    QTest::qWait(300);
    QCOMPARE(web.dialogs, 0);
    QCOMPARE(runScript(web, QStringLiteral("document.title")).toString(), QStringLiteral("Evil"));
    QCOMPARE(runScript(web, QStringLiteral("document.images.length")).toInt(), 0);
    QCOMPARE(runScript(web, QStringLiteral("document.scripts.length")).toInt(), 0);
    const QString text = runScript(web, QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(text.contains(firm), qPrintable(text.left(300)));
    QVERIFY(text.contains(QStringLiteral("document.title='x'")));
}

int main(int argc, char **argv)
{
    return browsertest::run<TestCustomerReportBrowser>(argc, argv);
}

#include "tst_customerreportbrowser.moc"
