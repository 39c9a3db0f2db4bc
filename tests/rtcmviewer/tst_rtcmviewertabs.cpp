// The viewer window's tabs: the four live tabs, the tab limit, Pause,
// closing and reopening, and the server handing the viewer to new streams.
#include "support/viewerrig.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/serverpushinhost.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "streams/processstreampushin.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kFrame = rtcm3NumberedFrame(4001, 4);

void send(Rtcm3Viewer &viewer, const QString &name)
{
    viewer.addMessage(QStringLiteral("src of %1").arg(name), name, 4001, false, false,
                      QStringLiteral("RTCM 4001 (   6):"), kFrame, nullptr, RtcmEphRef());
}

int linesIn(Rtcm3Viewer &viewer, const QString &name)
{
    Rtcm3ToolboxView *p = viewer.tabs()->page(name);
    return p ? p->listView()->topLevelItemCount() : -1;
}

// A server with a caster table, as the program assembles them.
struct ServerRig
{
    ManualClock clock;
    Console console;
    std::unique_ptr<TheServer> server;
    std::unique_ptr<CasterTableManagement> table;

    ServerRig()
    {
        Clock::setInstance(&clock);
        server.reset(new TheServer(nullptr, false, &console));
        table.reset(new CasterTableManagement);
        table->init(false, &console, &server->tableHost());
        server->setCasterTable(table.get());
        server->setStreams(server->slotKeeper().slotRegistry());
    }
    ~ServerRig()
    {
        table.reset();
        server.reset();
        Clock::setInstance(nullptr);
    }
};

} // namespace

class TestRtcmViewerTabs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oldTabsArePaused();
    void tabLimitCountsOpenTabs();
    void pauseDropsMessages();
    void closingAndReopening();
    void serverHandsViewerToNewStreams();

private:
    QTemporaryDir m_home, m_data;
    ManualClock m_clock;
};

void TestRtcmViewerTabs::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(AppSettings::instance());
}

void TestRtcmViewerTabs::oldTabsArePaused()
{
    Rtcm3Viewer viewer;
    QSignalSpy paused(&viewer, &Rtcm3Viewer::tabPaused);
    for (int i = 1; i <= 6; ++i)
        send(viewer, QStringLiteral("S%1").arg(i));
    Rtcm3TabWidget *tabs = viewer.tabs();
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Paused:S1"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Paused:S2"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("S3"));
    QCOMPARE(paused.count(), 2);
    QCOMPARE(paused.at(0).at(0).toString(), QStringLiteral("S1"));
    QCOMPARE(paused.at(1).at(0).toString(), QStringLiteral("S2"));
    // A paused tab gets no further messages and is paused only once.
    send(viewer, QStringLiteral("S1"));
    QCOMPARE(linesIn(viewer, QStringLiteral("S1")), 1);
    send(viewer, QStringLiteral("S7"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Paused:S1"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Paused:S3"));
    QCOMPARE(paused.count(), 3);
    QCOMPARE(tabs->count(), 7); // one tab per stream, found by its name
}

void TestRtcmViewerTabs::tabLimitCountsOpenTabs()
{
    Clock::setInstance(&m_clock);
    Rtcm3Viewer viewer;
    for (int i = 0; i < Rtcm3Viewer::kTabLimit; ++i)
        send(viewer, QStringLiteral("T%1").arg(i));
    QCOMPARE(viewer.tabs()->count(), 99);
    send(viewer, QStringLiteral("LATE"));
    QCOMPARE(viewer.tabs()->count(), 99);
    QCOMPARE(viewer.waitingSources(), QStringList {QStringLiteral("LATE")});
    m_clock.advanceMs(Rtcm3Viewer::kWaitingPurgeMs);
    viewer.checkForStaleMntPnts();
    QCOMPARE(viewer.waitingSources().size(), 1);
    m_clock.advanceMs(1);
    viewer.checkForStaleMntPnts();
    QVERIFY(viewer.waitingSources().isEmpty());

    // Closed tabs free their places.
    while (viewer.tabs()->count() > 0)
        viewer.closeTab(0);
    send(viewer, QStringLiteral("NEW"));
    QCOMPARE(viewer.tabs()->count(), 1);
    QCOMPARE(linesIn(viewer, QStringLiteral("NEW")), 1);
    Clock::setInstance(nullptr);
}

void TestRtcmViewerTabs::pauseDropsMessages()
{
    Rtcm3Viewer viewer;
    send(viewer, QStringLiteral("P1"));
    viewer.pause();
    QCOMPARE(viewer.pauseButton()->text(), QStringLiteral("Continue"));
    send(viewer, QStringLiteral("P1"));
    send(viewer, QStringLiteral("P2"));
    QCOMPARE(linesIn(viewer, QStringLiteral("P1")), 1);
    QCOMPARE(viewer.tabs()->count(), 1);
    viewer.pause();
    send(viewer, QStringLiteral("P1"));
    QCOMPARE(linesIn(viewer, QStringLiteral("P1")), 2);
}

void TestRtcmViewerTabs::closingAndReopening()
{
    ServerRig rig;
    MountPt mp;
    mp.setIdentity(MountPtType::RawTcp, 1, 100, 0, QStringLiteral("127.0.0.1"), 2101, QString(),
                   QStringLiteral("RAW1"), QString(), QString(), QString(), QString(), QString(), false);
    rig.table->registry().append(&mp);

    Rtcm3Viewer viewer;
    viewer.init(rig.server.get(), &rig.console, false);
    viewer.show();
    send(viewer, QStringLiteral("RAW1"));
    QSignalSpy closed(&viewer, &Rtcm3Viewer::tabClosed);
    QSignalSpy viewerClosed(&viewer, &Rtcm3Viewer::viewerClosed);
    viewer.closeTab(0);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toString(), QStringLiteral("RAW1"));
    QCOMPARE(viewerClosed.count(), 1);
    QCOMPARE(viewerClosed.at(0).at(0).toInt(), 1);
    QVERIFY(!viewer.isVisible());

    // Later messages make no tab; the operator's reopening does.
    send(viewer, QStringLiteral("RAW1"));
    QCOMPARE(viewer.tabs()->count(), 0);
    viewer.showStream(QStringLiteral("NOT-LISTED"));
    QCOMPARE(viewer.tabs()->count(), 0);
    viewer.showStream(QStringLiteral("RAW1"));
    QCOMPARE(viewer.tabs()->count(), 1);
    send(viewer, QStringLiteral("RAW1"));
    QCOMPARE(linesIn(viewer, QStringLiteral("RAW1")), 1);

    // Reopening a paused tab resumes it.
    for (int i = 2; i <= 5; ++i)
        send(viewer, QStringLiteral("X%1").arg(i));
    QCOMPARE(viewer.tabs()->tabText(0), QStringLiteral("Paused:RAW1"));
    viewer.showStream(QStringLiteral("RAW1"));
    QCOMPARE(viewer.tabs()->tabText(0), QStringLiteral("RAW1"));
    QCOMPARE(viewer.tabs()->tabText(1), QStringLiteral("Paused:X2"));
    send(viewer, QStringLiteral("RAW1"));
    QCOMPARE(linesIn(viewer, QStringLiteral("RAW1")), 2);
    rig.table->registry().remove(&mp);
}

void TestRtcmViewerTabs::serverHandsViewerToNewStreams()
{
    ServerRig rig;
    Rtcm3Viewer viewer;
    viewer.init(rig.server.get(), &rig.console, false);
    rig.server->setRtcmViewer(&viewer);
    QObject owner;
    PushInStream *in = rig.server->pushInHost().createPushInStream(&owner);
    QVERIFY(in);
    MountPt mp;
    mp.setIdentity(MountPtType::PushIn, 1, 100, 0, QStringLiteral("127.0.0.1"), 2101, QString(),
                   QStringLiteral("PUSHED"), QString(), QString(), QString(), QString(), QString(), false);
    in->init(false, &rig.console, &mp);
    in->setShowInRtcmViewer(true);
    QVERIFY(viewer.isVisible());
    auto *ps = static_cast<ProcessStreamPushIn *>(in)->processStream();
    Rtcm3TestEncoder encoder;
    ViewerRig::finishAnalysis(ps, encoder, rig.clock);
    const int before = linesIn(viewer, QStringLiteral("PUSHED"));
    encoder.setEpoch(400);
    in->processData(encoder.frame(1005, 0) + encoder.frame(1004, 0), false);
    QCOMPARE(viewer.tabs()->count(), 1);
    QCOMPARE(viewer.tabs()->tabText(0), QStringLiteral("PUSHED"));
    QCOMPARE(linesIn(viewer, QStringLiteral("PUSHED")), std::max(before, 0) + 2);
    rig.server->setRtcmViewer(nullptr);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestRtcmViewerTabs)
#include "tst_rtcmviewertabs.moc"
