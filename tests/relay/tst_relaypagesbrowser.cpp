// The two pages the relay table dialog opens of a remote caster's table, as
// the desktop gets them, loaded into a real browser engine: a table whose
// STR field holds markup shows it as text, and no element of it is made.
#include "support/dialogsupport.h"
#include "support/relayrig.h"

#include "caster/sourcetable/castertablereader.h"
#include "caster/server/desktopactions.h"
#include "common/browsertest.h"
#include "common/testkit.h"
#include "ui/relaytabledialog.h"
#include "web/maptemplates.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWebEnginePage>

using namespace relaytest;
using browsertest::runScript;

namespace {
class CapturingDesktop : public DesktopActions
{
public:
    void setBusy(bool) override {}
    bool openUrl(const QUrl &url) override
    {
        urls << url;
        return true;
    }
    QList<QUrl> urls;
};

const char kEvil[] = "<img src=x onerror=alert(1)>";
} // namespace

class TestRelayPagesBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    void tablePagesShowMarkupAsText();

private:
    QTemporaryDir m_home, m_data;
};

void TestRelayPagesBrowser::tablePagesShowMarkupAsText()
{
    RemoteCaster remote(RemoteCaster::tableReply(QByteArray("STR;EVIL;") + kEvil + ";RTCM 3;;;;;DEU;52.1;13.4;;;;;;;;\r\n"));
    Rig rig;
    QVERIFY(installMapTemplates());
    // Without a desktop nothing can be opened, and that is said at once.
    QVERIFY(!rig.server->labels().openTempMapFile(QStringLiteral("<p>x</p>")));
    CapturingDesktop desktop;
    rig.server->setDesktopActions(&desktop);
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    reader.init(0, &rig.console);
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false, &reader);
    d.findChild<QLineEdit *>(QStringLiteral("hostEdit"))->setText(QStringLiteral("127.0.0.1"));
    d.findChild<QLineEdit *>(QStringLiteral("portEdit"))->setText(QString::number(remote.port()));
    d.onGetMpButtonClicked();
    QVERIFY(waitFor([&] { return reader.tableIndexFor(QStringLiteral("127.0.0.1"), remote.port()) >= 0; }, 5000));
    // Both pages go through the same temporary file: read each as it opens.
    d.on_tableButton_clicked();
    QCOMPARE(desktop.urls.size(), 1);
    const QString tablePage = QString::fromUtf8(readAll(desktop.urls.at(0).toLocalFile()));
    d.onMapButtonClicked();
    QCOMPARE(desktop.urls.size(), 2);
    const QString mapPage = QString::fromUtf8(readAll(desktop.urls.at(1).toLocalFile()));

    // The plain table page shows the field as text.
    {
        const QString &html = tablePage;
        QWebEnginePage web;
        QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
        web.setHtml(html, QUrl(QStringLiteral("http://127.0.0.1/")));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(runScript(web, QStringLiteral("document.getElementsByTagName('img').length")).toInt(), 0);
        const QString text = runScript(web, QStringLiteral("document.body.textContent")).toString();
        QVERIFY2(text.contains(QLatin1String(kEvil)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("EVIL")));
    }
    // The map page carries the field only inside its script, as a string: it
    // never becomes an element of the page.
    {
        const QString &html = mapPage;
        QVERIFY2(!html.contains(QStringLiteral("Bad Map Load")), qPrintable(html.left(400)));
        QVERIFY(!html.contains(QLatin1String(kEvil)));
        QWebEnginePage web;
        QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
        web.setHtml(html, QUrl(QStringLiteral("http://127.0.0.1/")));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(runScript(web, QStringLiteral("document.querySelectorAll('img[src=\"x\"]').length")).toInt(), 0);
    }
    rig.server->setDesktopActions(nullptr);
}

int main(int argc, char **argv)
{
    return browsertest::run<TestRelayPagesBrowser>(argc, argv);
}

#include "tst_relaypagesbrowser.moc"
