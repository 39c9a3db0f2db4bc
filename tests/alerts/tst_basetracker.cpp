// Monitored base stations: off line at the threshold, mailed at once and
// every 4 hours, PENDING on the first healthy run and dropped with a
// resumed notice on the second; a used reservation that stays away; a base
// silent behind its connection, absent since the start or whose observations
// stop, mailed once by name with its outage and its cause.
#include "alerts/alertengine.h"
#include "alerts/basetracker.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "caster/slots/streamslot.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "support/mailcapture.h"

#include <QtTest>

namespace {
struct TrackerFixture
{
    ManualClock clock;
    Console console;
    TheServer server{nullptr, false, &console};
    MailCapture mail;
    AlertEngine engine;
    std::unique_ptr<BaseTracker> tracker;
    QHash<QString, BaseTracker::BaseLook> looks;
    TrackerFixture()
    {
        engine.setClock(&clock);
        engine.setServer(&server);
        engine.setMailClient(&mail.client);
        engine.init(QStringLiteral("eRpts"), QStringLiteral("eRpts"));
        engine.settings() = AutoReportSettings();
        server.settings().setOperator(QStringLiteral("Op"), QString(), QStringLiteral("op@example.org"), QString());
        tracker = std::make_unique<BaseTracker>(engine);
        tracker->setLookup([this](const QString &name) { return looks.value(name); });
        tracker->setThresholdSecs(300);
    }
    void live(const QString &name, qint64 silentMs)
    {
        BaseTracker::BaseLook l;
        l.kind = BaseTracker::BaseLook::Live;
        l.flowing = true;
        l.msSinceLastRead = silentMs;
        l.displayName = name;
        looks[name] = l;
    }
    QStringList subjects() const
    {
        QStringList out;
        for (const CapturedMail &m : mail.mails())
            out << m.subject;
        return out;
    }
};
} // namespace

class TestBaseTracker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void quietBaseLifecycle();
    void thresholdBoundary();
    void reservationThatStaysAway();
    void goneWithoutReservationOrStream_data();
    void goneWithoutReservationOrStream();
    void silentOrAbsentBaseMailedOnceByName_data();
    void silentOrAbsentBaseMailedOnceByName();
    void observationsStopWhileOtherFramesCome();
    void outageAndCauseInTheMail_data();
    void outageAndCauseInTheMail();
    void resumedNoticeGivesTheOutage_data();
    void resumedNoticeGivesTheOutage();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestBaseTracker::initTestCase()
{
    qputenv("HOME", m_home.path().toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
}

void TestBaseTracker::quietBaseLifecycle()
{
    TrackerFixture f;
    const QString name = QStringLiteral("A&B%C");
    f.tracker->setMonitored({name});
    f.live(name, 400000);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.subjects(), QStringList{f.engine.casterLabel() + QStringLiteral(" warning, the Base: 'A&B%C' is offline")});
    QVERIFY(f.mail.mails().first().body.contains(QStringLiteral("A&amp;B%C")));
    // Still off line: no new mail until 4 hours after the last one.
    f.clock.advanceMs(3600 * 1000);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.mail.mails().size(), 1);
    f.clock.advanceMs(3 * 3600 * 1000);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.mail.mails().size(), 2);
    // Healthy once: PENDING; twice: dropped, with the resumed notice.
    f.live(name, 100);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.tracker->staleBases().size(), size_t(1));
    QVERIFY(f.tracker->staleBases().front().pending);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.tracker->staleBases().size(), size_t(0));
    const CapturedMail resumed = f.mail.mails().last();
    QCOMPARE(resumed.subject, f.engine.casterLabel() + QStringLiteral(" Notice, the Base: 'A&B%C' has resumed sending"));
    QCOMPARE(resumed.to, QStringList{"op@example.org"});
    QVERIFY2(resumed.body.contains(QStringLiteral("NAME=A%26B%25C>")), qPrintable(resumed.body));
}

void TestBaseTracker::thresholdBoundary()
{
    TrackerFixture f;
    f.tracker->setMonitored({QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3"), QStringLiteral("B4"),
                             QStringLiteral("B5"), QStringLiteral("B6")});
    f.live(QStringLiteral("B1"), 300000);     // exactly the threshold: off line
    f.live(QStringLiteral("B2"), 299999);     // a millisecond younger: fine
    BaseTracker::BaseLook idle;               // not flowing yet, its data recent: not judged
    idle.kind = BaseTracker::BaseLook::Live;
    idle.msSinceLastRead = 7999;
    f.looks[QStringLiteral("B3")] = idle;
    // Data flows, but the observations it carried stopped 8 s ago: off
    // line; a millisecond less, or a stream that never carried any: fine.
    const struct { const char *name; bool carried; qint64 obsMs; } obs[] = {
        {"B4", true, 8000}, {"B5", true, 7999}, {"B6", false, 999999}};
    for (const auto &o : obs) {
        f.live(QLatin1String(o.name), 100);
        f.looks[QLatin1String(o.name)].carriedObservations = o.carried;
        f.looks[QLatin1String(o.name)].msSinceLastObs = o.obsMs;
    }
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.tracker->offlineCount(), 2);
    QCOMPARE(f.tracker->staleBases().front().mountPt, QStringLiteral("B1"));
    QCOMPARE(f.tracker->staleBases().back().mountPt, QStringLiteral("B4"));
    // B4 is listed, not mailed: its observations stopped far short of the threshold.
    QCOMPARE(f.subjects(), QStringList{f.engine.casterLabel() + QStringLiteral(" warning, the Base: 'B1' is offline")});
    const QString report = f.tracker->offlineReport();
    QVERIFY(report.contains(QStringLiteral("Tracking <b>6</b> Base Stations")));
    QVERIFY(report.contains(QStringLiteral("<td><b>B1</b></td>")));
    QVERIFY(report.contains(QStringLiteral("</td></tr>")));
}

void TestBaseTracker::reservationThatStaysAway()
{
    TrackerFixture f;
    f.server.stores().openReservations();
    PushInReservation r;
    r.mountPt = QStringLiteral("RES1");
    r.contact = QStringLiteral("#CA000001 Joe <joe@example.com>");
    f.server.reservations()->addReservation(r);
    BaseTracker::BaseLook away;
    away.kind = BaseTracker::BaseLook::NoSlot;
    away.usedReservation = true;
    away.displayName = QStringLiteral("RES1");
    f.looks[QStringLiteral("RES1")] = away;
    f.tracker->setMonitored({QStringLiteral("RES1")});
    // Listed at once, mailed once it has been away the whole threshold.
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.tracker->offlineCount(), 1);
    QCOMPARE(f.mail.mails().size(), 0);
    QVERIFY(f.tracker->offlineReport().contains(QStringLiteral("Never")));
    f.clock.advanceMs(300 * 1000);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.mail.mails().size(), 1);
    // The first alert goes to the reservation's owner with the copy ...
    QCOMPARE(f.mail.mails().first().to, QStringList{"joe@example.com"});
    QCOMPARE(f.mail.mails().first().cc, QStringList{"admin@example.org"});
    // ... the next, 4 hours later, to the operator.
    f.clock.advanceMs(4 * 3600 * 1000);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.mail.mails().size(), 2);
    QCOMPARE(f.mail.mails().last().to, QStringList{"op@example.org"});
}

void TestBaseTracker::goneWithoutReservationOrStream_data()
{
    QTest::addColumn<bool>("serial");
    QTest::newRow("serial slot whose port went away") << true;
    QTest::newRow("push-in let in by the master password") << false;
}

// Neither has anything left to find it by once it is gone: the serial slot
// no stream, the master-password push-in no reservation.
void TestBaseTracker::goneWithoutReservationOrStream()
{
    QFETCH(bool, serial);
    TrackerFixture f;
    const QString name = QStringLiteral("GONE");
    f.tracker->setMonitored({name});
    if (!serial) {
        f.live(name, 0);
        f.looks[name].type = MountPtType::PushIn;
        f.tracker->detectOffLineEvents();
        QCOMPARE(f.tracker->offlineCount(), 0);
    }
    BaseTracker::BaseLook away;
    away.kind = serial ? BaseTracker::BaseLook::Serial : BaseTracker::BaseLook::NoSlot;
    away.displayName = name;
    f.looks[name] = away;
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.tracker->offlineCount(), 1);
    QCOMPARE(f.mail.mails().size(), 0);
    f.clock.advanceMs(300 * 1000);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.mail.mails().size(), 1);
    QVERIFY(f.mail.mails().first().subject.contains(QStringLiteral("'GONE' is offline")));
    QCOMPARE(f.tracker->staleBases().front().type, serial ? int(MountPtType::Serial) : int(MountPtType::PushIn));
    f.clock.advanceMs(60 * 1000);
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.mail.mails().size(), 1); // once per outage
}

void TestBaseTracker::silentOrAbsentBaseMailedOnceByName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mailedAtRun");
    // The check runs once a minute; the threshold is 60 s and each run comes
    // 52 s into its minute, as in the program. The first check runs 5 ms
    // late and the timer keeps its schedule, so the second comes 59,995 ms
    // after it.
    QTest::newRow("push-in connected and silent, then swept") << "silent" << 1;
    QTest::newRow("connected, never delivering") << "mute" << 1;
    QTest::newRow("push-in swept, back without delivering") << "reconnecting" << 2;
    QTest::newRow("relay whose remote is down since the start") << "relay" << 1;
    QTest::newRow("raw TCP slot without a source since the start") << "raw" << 2;
    QTest::newRow("push-in that has not come since the start") << "absent" << 1;
}

// Whichever way it stopped: exactly one mail, never before the threshold,
// its subject and its body naming the base.
void TestBaseTracker::silentOrAbsentBaseMailedOnceByName()
{
    QFETCH(QString, kind);
    QFETCH(int, mailedAtRun);
    TrackerFixture f;
    f.tracker->setThresholdSecs(60);
    const QString name = QStringLiteral("BASE1");
    f.tracker->setMonitored({name});
    qint64 ms = 0; // since the start, the base silent all along
    for (int run = 0; run < 5; ++run) {
        const qint64 step = run == 0 ? 52005 : run == 1 ? 59995 : 60000;
        ms += step;
        f.clock.advanceMs(step);
        BaseTracker::BaseLook l;
        l.displayName = name;
        if (kind == QLatin1String("silent") || kind == QLatin1String("mute")) {
            l.kind = BaseTracker::BaseLook::Live;
            l.type = MountPtType::PushIn;
            l.flowing = kind == QLatin1String("silent");
            l.carriedObservations = l.flowing;
            l.msSinceLastRead = l.msSinceLastObs = ms;
            if (run >= 2) // the caster sweeps the idle push-in
                l.kind = BaseTracker::BaseLook::NoSlot;
        } else if (kind == QLatin1String("reconnecting")) {
            // Swept, then back each time without a byte, 20 s before a check.
            l.kind = run == 1 ? BaseTracker::BaseLook::NoSlot : BaseTracker::BaseLook::Live;
            l.type = MountPtType::PushIn;
            l.flowing = run == 0;
            l.carriedObservations = true;
            l.msSinceLastRead = l.msSinceLastObs = run == 0 ? ms : 20000;
        } else if (kind == QLatin1String("relay")) {
            l.kind = BaseTracker::BaseLook::Relay;
            l.relayState = run % 2 ? StreamSlot::Connecting : StreamSlot::Reconnecting;
            l.connectionsText = QStringLiteral("%1").arg(run + 1);
        } else if (kind == QLatin1String("raw")) {
            l.kind = BaseTracker::BaseLook::RawTcp;
            l.listening = true;
            l.listenerUpMs = ms;
        } else {
            l.kind = BaseTracker::BaseLook::NoSlot;
        }
        f.looks[name] = l;
        f.tracker->detectOffLineEvents();
        QCOMPARE(f.mail.mails().size(), run < mailedAtRun ? 0 : 1);
    }
    QCOMPARE(f.tracker->offlineCount(), 1);
    const CapturedMail m = f.mail.mails().first();
    QCOMPARE(m.subject, f.engine.casterLabel() + QStringLiteral(" warning, the Base: 'BASE1' is offline"));
    QVERIFY2(m.body.contains(QStringLiteral("<b>BASE1</b> has been offline for the past")), qPrintable(m.body));
}

// A base whose observations stop while its 1005 and ephemerides still
// come: listed at 8 s, mailed by name once they have been missing for the
// threshold, once for the outage.
void TestBaseTracker::observationsStopWhileOtherFramesCome()
{
    TrackerFixture f;
    f.tracker->setThresholdSecs(60);
    const QString name = QStringLiteral("OBS1");
    f.tracker->setMonitored({name});
    f.live(name, 500);
    f.looks[name].carriedObservations = true;
    const struct { qint64 obsMs; int mails; } runs[] = {{15000, 0}, {45000, 0}, {59999, 0}, {60000, 1}, {120000, 1}};
    for (const auto &run : runs) {
        f.looks[name].msSinceLastObs = run.obsMs;
        f.tracker->detectOffLineEvents();
        QCOMPARE(f.tracker->offlineCount(), 1);
        QCOMPARE(f.mail.mails().size(), run.mails);
    }
    const CapturedMail m = f.mail.mails().first();
    QCOMPARE(m.subject, f.engine.casterLabel() + QStringLiteral(" warning, the Base: 'OBS1' is offline"));
    QVERIFY2(m.body.contains(QStringLiteral("<b>OBS1</b> has been offline for the past <b>01:00 MIN:SEC</b>: it sends "
                                            "no observations")),
             qPrintable(m.body));
    // Observations again: PENDING, then dropped with the resumed notice.
    f.looks[name].msSinceLastObs = 1000;
    f.tracker->detectOffLineEvents();
    f.tracker->detectOffLineEvents();
    QCOMPARE(f.tracker->offlineCount(), 0);
    QCOMPARE(f.subjects().last(),
             f.engine.casterLabel() + QStringLiteral(" Notice, the Base: 'OBS1' has resumed sending"));
}

void TestBaseTracker::outageAndCauseInTheMail_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    // Threshold 60 s; the first check finds the base away, the next one a
    // minute later mails it.
    QTest::newRow("relay reconnecting after its counts were reset, an hour into the run")
        << "relay" << "The remote-relay mountPt <b>X</b> has been offline for the past <b>01:30 MIN:SEC</b>, have tried "
                      "to reconnect 3/4 times.";
    QTest::newRow("push-in connected and silent 50 s, swept, back without delivering")
        << "swept" << "The Base Station <b>X</b> has been offline for the past <b>01:50 MIN:SEC</b>.";
    QTest::newRow("raw TCP slot whose source left 30 s before the first check")
        << "raw" << "The RAW_TCP_IP mountPt <b>X</b> has been offline for the past <b>01:30 MIN:SEC</b>, still "
                    "waiting for a connection";
    QTest::newRow("reservation not used since the start")
        << "reservation" << "The PUSH_In mountPt <b>X</b> has been offline for the past <b>01:52 MIN:SEC</b>, still "
                            "waiting for it to connect";
    QTest::newRow("a name nothing carries")
        << "nothing" << "The Base Station <b>X</b> has been offline for the past <b>01:52 MIN:SEC</b>: no stream, slot "
                        "or reservation of this name exists on the Caster.";
}

// The mail tells how long the base has been away as far as the caster
// knows, not since its first detection or since the start, and what it is
// waiting for.
void TestBaseTracker::outageAndCauseInTheMail()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    TrackerFixture f;
    f.tracker->setThresholdSecs(60);
    f.tracker->setMonitored({QStringLiteral("X")});
    if (kind == QLatin1String("relay"))
        f.clock.advanceMs(3600 * 1000);
    f.clock.advanceMs(52000);
    for (int run = 0; run < 2; ++run) {
        BaseTracker::BaseLook l;
        l.displayName = QStringLiteral("X");
        if (kind == QLatin1String("relay")) {
            l.kind = BaseTracker::BaseLook::Relay;
            l.relayState = StreamSlot::Reconnecting;
            l.lossMs = run == 0 ? 30000 : 90000;
            l.connectionsText = QStringLiteral("3/4");
        } else if (kind == QLatin1String("swept")) {
            l.kind = BaseTracker::BaseLook::Live;
            l.type = MountPtType::PushIn;
            l.msSinceLastRead = run == 0 ? 50000 : 20000;
        } else if (kind == QLatin1String("raw")) {
            l.kind = BaseTracker::BaseLook::RawTcp;
            l.listening = true;
            l.listenerUpMs = 600000;
            l.endedConnections = 1;
            l.lastDisconnectUtc = f.engine.now().addSecs(run == 0 ? -30 : -90);
        } else {
            l.kind = BaseTracker::BaseLook::NoSlot;
            l.reservation = kind == QLatin1String("reservation");
        }
        f.looks[QStringLiteral("X")] = l;
        f.tracker->detectOffLineEvents();
        QCOMPARE(f.mail.mails().size(), run);
        if (run == 0)
            f.clock.advanceMs(60000);
    }
    const CapturedMail m = f.mail.mails().first();
    QCOMPARE(m.subject, f.engine.casterLabel() + QStringLiteral(" warning, the Base: 'X' is offline"));
    QVERIFY2(m.body.contains(line), qPrintable(m.body));
}

void TestBaseTracker::resumedNoticeGivesTheOutage_data()
{
    QTest::addColumn<int>("stopsAt"); // seconds after a check
    QTest::addColumn<int>("outage");  // seconds without data
    QTest::addColumn<bool>("obsOnly");
    QTest::addColumn<bool>("leaves"); // a push-in whose connection ends
    QTest::addColumn<QString>("lasted");
    // Threshold 60 s, a check every minute; a stream counts as back once its
    // data has come for 30 s, and leaves the list at the second check that
    // finds it back.
    QTest::newRow("3:00, stopping 10 s after a check") << 10 << 180 << false << false << "03:00 MIN:SEC";
    QTest::newRow("3:15, stopping 50 s after a check") << 50 << 195 << false << false << "03:15 MIN:SEC";
    QTest::newRow("3:00, stopping just before a check") << 59 << 180 << false << false << "03:00 MIN:SEC";
    QTest::newRow("3:00, stopping at a check") << 0 << 180 << false << false << "03:00 MIN:SEC";
    QTest::newRow("back 20 s before a check, counted back at the next") << 40 << 100 << false << false << "01:40 MIN:SEC";
    QTest::newRow("10:00") << 30 << 600 << false << false << "10:00 MIN:SEC";
    // Observations alone stop: the stream's data session goes on, so the
    // return is dated by the last check that found them missing.
    QTest::newRow("observations missing 3:00") << 10 << 180 << true << false << "02:50 MIN:SEC";
    // A push-in whose base leaves is away from the end of its connection,
    // the time the weekly log records, whenever a check finds it gone.
    QTest::newRow("push-in gone 3:00, leaving 10 s after a check") << 10 << 180 << false << true << "03:00 MIN:SEC";
    QTest::newRow("push-in gone 3:15, leaving 50 s after a check") << 50 << 195 << false << true << "03:15 MIN:SEC";
    QTest::newRow("push-in gone 3:00, leaving at a check") << 0 << 180 << false << true << "03:00 MIN:SEC";
}

// The "resumed" notice gives the outage from the silence's start to the
// return of the data, whenever the checks ran; the clock walks a second at
// a time with a check every minute.
void TestBaseTracker::resumedNoticeGivesTheOutage()
{
    QFETCH(int, stopsAt);
    QFETCH(int, outage);
    QFETCH(bool, obsOnly);
    QFETCH(bool, leaves);
    QFETCH(QString, lasted);
    TrackerFixture f;
    f.tracker->setThresholdSecs(60);
    const QString name = QStringLiteral("BASE");
    f.tracker->setMonitored({name});
    const int start = 300; // the data has come that long at the first check
    const int stop = 120 + stopsAt;
    const int back = stop + outage;
    const QDateTime started = f.engine.now();
    for (int t = 0; t <= back + 200; ++t) {
        BaseTracker::BaseLook l;
        l.kind = BaseTracker::BaseLook::Live;
        l.displayName = name;
        l.carriedObservations = true;
        const bool away = t >= stop && t < back;
        const bool sessionGoesOn = obsOnly || t < back;
        const qint64 session = sessionGoesOn ? qint64(start + t) * 1000 : qint64(t - back) * 1000;
        l.msSinceDataBack = session;
        l.flowing = session >= 30000;
        if (obsOnly) {
            l.msSinceLastRead = 200;
            l.msSinceLastObs = away ? qint64(t - stop) * 1000 : 200;
        } else {
            l.msSinceLastRead = away ? qint64(t - stop) * 1000 : 200;
        }
        if (leaves && away) {
            l = BaseTracker::BaseLook();
            l.kind = BaseTracker::BaseLook::NoSlot;
            l.displayName = name;
            l.pushInEndedUtc = started.addSecs(stop);
        }
        f.looks[name] = l;
        if (t % 60 == 0)
            f.tracker->detectOffLineEvents();
        f.clock.advanceMs(1000);
    }
    QCOMPARE(f.tracker->offlineCount(), 0);
    QCOMPARE(f.subjects(),
             (QStringList{f.engine.casterLabel() + QStringLiteral(" warning, the Base: 'BASE' is offline"),
                          f.engine.casterLabel() + QStringLiteral(" Notice, the Base: 'BASE' has resumed sending")}));
    const QString body = f.mail.mails().last().body;
    QVERIFY2(body.contains(QStringLiteral("The outage lasted for about: <b>%1</b>").arg(lasted)), qPrintable(body));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestBaseTracker)
#include "tst_basetracker.moc"
