// The NEAR texts loaded into a real browser engine: a base named with markup
// and a markup service area show as text, and make no element of their own.
// Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/nearest.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "streams/processstreamview.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace {

// Builds a caster server in memory around one base whose name is an HTML image tag, lets a NEAR
// stream take that base into its pool, and loads the stream's three HTML texts into a web engine
// page. BaseStream and BaseSlot stand in for a live mount point with fixed answers; the slot holds
// both record and stream, and the stream points back at the record. The slot goes into the
// registry and its record into the caster table before the NEAR pool is refreshed. Scripts run in
// the loaded page then count elements and read the text back.
class BaseStream : public ProcessStreamView
{
public:
    MountPt *mp = nullptr;
    MountPt *getMountPt() const override { return mp; }
    bool isFlowing() const override { return true; }
    bool isStale() const override { return false; }
    qint64 getUpTimeMs() const override { return 100000; }
    bool isParsing() const override { return false; }
    qint64 getMsgsDecoded() const override { return 1000; }
    bool isRtcm3() const override { return false; }
    bool isStationLocated() const override { return true; }
    bool isFiltering() const override { return false; }
    void addSubscriber() override {}
    bool stationEcef(double[3]) const override { return false; }
};

class BaseSlot : public QObject, public StreamSlot
{
public:
    MountPt record;
    BaseStream stream;
    // The stream points at a member of the same slot, so the pointer stays valid as long as the
    // stream itself.
    BaseSlot() { stream.mp = &record; }
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Relay; }
    MountPt *slotMountPt() override { return &record; }
    ProcessStreamView *processStream() const override { return const_cast<BaseStream *>(&stream); }
};

using browsertest::runScript;

} // namespace

class TestNearReportBrowser : public QObject
{
    Q_OBJECT
private slots:
    void peerNamesStayText();
};

void TestNearReportBrowser::peerNamesStayText()
{
    QTemporaryDir data;
    QVERIFY(DataFolder::establish(data.path()));
    QVERIFY(AppSettings::instance());
    ManualClock clock;
    // The clock is a local installed for the whole process, so it has to be uninstalled before
    // this function returns.
    Clock::setInstance(&clock);
    Console console;
    QScopedPointer<TheServer> server(new TheServer(nullptr, false, &console));
    auto *table = new CasterTableManagement(server.data());
    table->init(false, &console, &server->tableHost());
    server->setCasterTable(table);
    server->setStreams(server->slotKeeper().slotRegistry());

    // Slashes separate the attributes, so the name has no spaces and yet parses as a tag. If it
    // became an element, the failed load of x would change the page title.
    const QString evil = QStringLiteral("<img/src=x/onerror=document.title='owned'>");
    auto *base = new BaseSlot;
    // As a child of the server, the slot is deleted with it.
    base->setParent(server.data());
    base->record.setType(MountPtType::Relay);
    base->record.setName(evil);
    base->record.setStrLine(QStringLiteral("STR;B;X;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;g;none;B;N;0;none"), true);
    base->record.setPosition(true, 47.0, 8.0, 400, 0);
    server->slotKeeper().slotRegistry()->append(base);
    QVERIFY(table->AddUniqueMountPt(&base->record));

    auto *near = new Nearest(server.data());
    near->setUp(false, &console, 0, 0, server.data(), NearRtcm3, QStringLiteral("NEARMP"), 2000);
    near->setRegionStr(QStringLiteral("<b>area</b><script>document.title='owned'</script>"));
    near->setUseParse(false);
    near->setActive(true);
    server->slotKeeper().slotRegistry()->append(near);
    table->nearPool().refreshNearPool(near);
    // Without the base in the pool the texts could lack its name, and the element counts below
    // would prove nothing.
    QVERIFY(near->isInUsedPool(evil));

    // The three-argument arg() fills the places in one pass, so a percent sign with a digit inside
    // one text is not replaced by the next.
    const QString page = QStringLiteral("<!DOCTYPE html><html><head><title>NEAR</title></head><body>"
                                        "<div id=details>%1</div><div id=table>%2</div><div id=lines>%3</div></body></html>")
                             .arg(near->stationDetailsHtml(), near->reportHtml(true, true), near->reportHtml(true, false));
    QWebEnginePage web;
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    // setHtml() returns before the page is loaded, so the spy is set up first and waited on.
    web.setHtml(page, QUrl(QStringLiteral("http://127.0.0.1/")));
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());
    // An image's error handler can run after the load has finished; the pause lets a changed title
    // show.
    QTest::qWait(200);

    QCOMPARE(runScript(web, QStringLiteral("document.getElementsByTagName('img').length")).toInt(), 0);
    QCOMPARE(runScript(web, QStringLiteral("document.getElementsByTagName('script').length")).toInt(), 0);
    QCOMPARE(runScript(web, QStringLiteral("document.title")).toString(), QStringLiteral("NEAR"));
    // Each of the three texts shows the names as they are.
    for (const char *id : {"details", "table", "lines"}) {
        // textContent gives escaped characters back decoded, so finding the full name shows that
        // it was escaped and not cut out.
        const QString text = runScript(web, QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id))).toString();
        QVERIFY2(text.contains(evil), qPrintable(text));
    }
    const QString details = runScript(web, QStringLiteral("document.getElementById('details').textContent")).toString();
    QVERIFY2(details.contains(QStringLiteral("<b>area</b><script>")), qPrintable(details));

    // The server goes first, while the clock and console it was built with still exist.
    server.reset();
    Clock::setInstance(nullptr);
}

int main(int argc, char **argv)
{
    return browsertest::run<TestNearReportBrowser>(argc, argv);
}

#include "tst_reportbrowser.moc"
