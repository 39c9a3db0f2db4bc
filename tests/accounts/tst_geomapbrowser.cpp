// The geo fence page of the account editor as a browser shows it: the
// fence values drawn from the tab reach the page's script, which runs
// without an error. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/accountsfixture.h"

#include "accounts/accountsview.h"
#include "ui/editoneuseraccount.h"
#include "ui/editoneuseraccountform.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace {
using browsertest::runScript;

// Sends the pages that the editor writes into a folder chosen by the test, which is removed with
// its temporary directory.
class PagesHost : public AccountsDialogHost
{
public:
    QString pages;
    QString reportPagesPath() const override { return pages; }
};

// Counts the script errors of the page.
class WatchedPage : public QWebEnginePage
{
public:
    QStringList errors;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                  const QString &) override
    {
        // Warnings and plain messages are dropped; an uncaught exception in the page's script
        // arrives at the error level and is kept.
        if (level == ErrorMessageLevel)
            errors << message;
    }
};
} // namespace

class TestGeoMapBrowser : public QObject
{
    Q_OBJECT
private slots:
    void fencePageRunsItsScript();
};

void TestGeoMapBrowser::fencePageRunsItsScript()
{
    QTemporaryDir dir;
    Console console;
    TestServer server;
    UserAccountStore store;
    store.init(&server, &console, dir.path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    PagesHost host;
    host.pages = dir.filePath(QStringLiteral("pages"));
    store.setDialogHost(&host);

    UserAccount working;
    store.editing().beginCreate(&working);
    // The quote would end a string and the closing tag would end the script element if the name
    // were put into the page as it is.
    working.name = QStringLiteral("rover\"</script>");
    EditOneUser_Account editor(nullptr, &store);
    editor.setAccount(&working, false, QString());
    Ui::EditOneUser_Account *f = editor.form();
    f->gb_GeoLimits->setChecked(true);
    // setChecked() emits toggled but not clicked, so the signal of a user's click is sent by hand
    // for slots that wait for it.
    emit f->gb_GeoLimits->clicked(true);
    f->dSpin_GeoLat->setValue(45.5);
    f->dSpin_GeoLong->setValue(-73.25);
    f->dSpin_GeoRadius->setValue(12.5);
    f->btn_ShowGeoMap->click();
    QVERIFY(!editor.mapPagePath().isEmpty());

    WatchedPage web;
    // Set up before load(), so that the signal can't be missed.
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    web.load(QUrl::fromLocalFile(editor.mapPagePath()));
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());
    // Console messages can come in after the page has loaded, so they get a moment before the list
    // is checked.
    QTest::qWait(300);
    QVERIFY2(web.errors.isEmpty(), qPrintable(web.errors.join(QLatin1Char('\n'))));
    QCOMPARE(runScript(web, QStringLiteral("document.getElementById('fenceText').textContent")).toString(),
             QStringLiteral("Circle: centre 45.5, -73.25, radius 12.5 km"));
    // Parsing the page's data gives the name back unchanged, which shows that the quote and the
    // tag were escaped and not removed.
    QCOMPARE(runScript(web, QStringLiteral("JSON.parse(document.getElementById('fence').textContent).user")).toString(),
             working.name);
}

int main(int argc, char **argv)
{
    // Widgets need a QApplication, which the GUI-less main of the other tests does not serve, so
    // this one starts through the browser helper.
    return browsertest::run<TestGeoMapBrowser>(argc, argv);
}

#include "tst_geomapbrowser.moc"
