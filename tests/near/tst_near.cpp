// NEAR mount points on a real server and caster table, manual clock: the
// settings kept in the "Nearest" group, the station list, pool admission by
// format and region, the base a rover gets, the active time and pool centre,
// and the report texts.
#include "foundation/consoledisplay.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/connection/connectionaccounts.h"
#include "caster/sources/nearest.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/positions.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/processstreamview.h"
#include "support/nearrig.h"
#include "support/stationfeed.h"

#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the pool asks of a base's processor.
class BaseStream : public ProcessStreamView
{
public:
    MountPt *mp = nullptr;
    // The defaults describe a base that is up and not stale, so a test changes only the flag it is
    // about. Parsing stays off because no frames pass through this stub, so most tests that use it
    // also switch the content test off with setUseParse(false).
    bool flowing = true, stale = false, parsing = false;
    int subscribers = 0;
    MountPt *getMountPt() const override { return mp; }
    bool isFlowing() const override { return flowing; }
    bool isStale() const override { return stale; }
    // A fixed 100 seconds that does not follow the manual clock, so advancing the clock never
    // changes a stub's up time.
    qint64 getUpTimeMs() const override { return 100000; }
    bool isParsing() const override { return parsing; }
    qint64 getMsgsDecoded() const override { return 1000; }
    bool isRtcm3() const override { return false; }
    bool isStationLocated() const override { return true; }
    bool isFiltering() const override { return false; }
    void addSubscriber() override { ++subscribers; }
    // Returns false and leaves the array unwritten, so a caller gets no coordinates from here even
    // though isStationLocated() says true.
    bool stationEcef(double[3]) const override { return false; }
};

// A base as the server lists it: a relay slot with its record and processor.
class BaseSlot : public QObject, public StreamSlot
{
public:
    // The stream keeps a pointer to this record. Both live inside the slot and the record is
    // declared first, so it is destroyed last and the pointer holds for the stream's whole life.
    MountPt record;
    BaseStream stream;
    BaseSlot() { stream.mp = &record; }
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Relay; }
    MountPt *slotMountPt() override { return &record; }
    // The stream is a plain member and therefore const in this method, while the interface hands
    // out a mutable pointer; the cast bridges the two.
    ProcessStreamView *processStream() const override { return const_cast<BaseStream *>(&stream); }
};

// Never busy, and ignores requests to drop a connection. It is used only by the test that starts a
// listener and runs the scheduler.
class AccountsStub : public ConnectionAccounts
{
public:
    bool isBusy() const override { return false; }
    void removeConnection(CasterConnection *) override {}
};

// Reference point of the distance tests: the rover stands here and bases are placed at a measured
// distance north or south of it.
const double kLat = 47.0, kLon = 8.0;

// The point d metres north of (kLat, kLon).
double northOf(double metres)
{
    // 111195 m is one degree of latitude on a sphere of radius 6371 km, so northOf(20000) is 47 +
    // 0.17986 degrees, and a negative distance goes south. The ellipsoid gives slightly different
    // lengths, so tests that need metre accuracy measure the result again with vincentyDistance().
    return kLat + metres / 111195.0;
}

// One complete caster per test. The clock and the console are declared before the server because
// the server uses both and must go first. Only one may exist at a time, since the constructor
// installs its clock as the global one and the destructor clears it.
struct Caster
{
    ManualClock clock;
    Console console;
    QScopedPointer<TheServer> server;
    CasterTableManagement *table = nullptr;

    Caster()
    {
        // Installed before the server is built, so that anything reading the time during
        // construction already sees the manual clock.
        Clock::setInstance(&clock);
        server.reset(new TheServer(nullptr, false, &console));
        // Needs the data folder that initTestCase() establishes; the path is handed over with a
        // trailing slash.
        server->setDataFilePath(DataFolder::path() + QLatin1Char('/'));
        table = new CasterTableManagement(server.data());
        table->init(false, &console, &server->tableHost());
        server->setCasterTable(table);
        // As the program does: the slot registry lists the streams.
        server->setStreams(server->slotKeeper().slotRegistry());
    }
    ~Caster()
    {
        // Reset by hand because members are destroyed only after this body has run. Left to
        // itself, the server would be torn down with no clock installed.
        server.reset();
        // The global pointer refers to a member of this struct and would dangle once the struct is
        // gone.
        Clock::setInstance(nullptr);
    }

    StreamSlotRegistry *registry() { return server->slotKeeper().slotRegistry(); }

    // Adds a stub base to the slot registry and to the caster table. The server is its parent and
    // deletes it. If the table refuses the record the result is null, though the slot stays in the
    // registry.
    BaseSlot *base(const QString &name, double lat, double lon, const QString &format = QStringLiteral("RTCM 3.2"))
    {
        auto *b = new BaseSlot;
        b->setParent(server.data());
        b->record.setType(MountPtType::Relay);
        b->record.setName(name);
        // The line carries the coordinates with six decimals, about 0.1 m of latitude, while
        // setPosition() below gets them in full. A test that compares against the published
        // position must therefore read it back from the record.
        b->record.setStrLine(QStringLiteral("STR;%1;X;%2;1005(1);2;GPS;VESK;CHE;%3;%4;0;0;g;none;B;N;0;none")
                                 .arg(name, format)
                                 .arg(lat, 0, 'f', 6)
                                 .arg(lon, 0, 'f', 6),
                             true);
        b->record.setPosition(true, lat, lon, 400, 0);
        registry()->append(b);
        if (!table->AddUniqueMountPt(&b->record))
            return nullptr;
        return b;
    }

    // A base that has sent `seconds` of its station's frames.
    nearrig::StreamedBase *streamedBase(const QString &name, int gpsSatellites, int seconds)
    {
        // Unlike base(), this one gets a real ProcessStream, so what the content test sees comes
        // from frames that were actually decoded.
        auto *b = new nearrig::StreamedBase;
        b->setParent(server.data());
        b->record.setType(MountPtType::Relay);
        b->record.setName(name);
        b->record.setStrLine(QStringLiteral("STR;%1;X;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;g;none;B;N;0;none").arg(name),
                             true);
        b->record.setPosition(true, kLat, kLon, 400, 0);
        b->stream = new ProcessStream(b, MountPtType::Relay);
        b->stream->init(false, &console, &server->streamHost(), &b->record);
        // Switched on before the first frame is fed; frames processed earlier would not have been
        // parsed.
        b->stream->setParsing(true, true, true, false);
        registry()->append(b);
        table->AddUniqueMountPt(&b->record);
        StationFeed feed(7, kLat, kLon, gpsSatellites);
        for (int i = 0; i < seconds; ++i) {
            // The clock moves before each second of frames is fed, so 40 rounds look like 40
            // seconds of live data without any waiting.
            clock.advanceMs(1000);
            b->stream->processData(feed.second(i));
        }
        return b;
    }

    Nearest *near(const QString &name = QStringLiteral("NEARMP"))
    {
        auto *n = new Nearest(server.data());
        // The registry is counted before the new stream is appended, so the first NEAR stream of a
        // caster gets number 0, the next one 1.
        n->setUp(false, &console, registry()->count(StreamSlotRegistry::Near), 0, server.data(), NearRtcm3, name, 2000);
        n->setActive(true);
        registry()->append(n);
        return n;
    }

    // Fills in a client whose name is the default mount point of near(), which ties it to that
    // stream's pool. Its virtual name holds the base it is currently on; an empty one means it has
    // none yet.
    void rover(MountPt &r, double lat, double lon, const QString &current = QString())
    {
        r.setType(MountPtType::Client);
        r.setName(QStringLiteral("NEARMP"));
        r.setPosition(true, lat, lon, 400, 0);
        r.setVName(current);
    }
};

// Reads every key directly under the first stored NEAR stream, with its value, so that two saves
// can be compared as a whole, whatever keys they contain.
QList<QPair<QString, QVariant>> storedNearValues()
{
    QList<QPair<QString, QVariant>> out;
    AppSettings *s = AppSettings::instance();
    s->beginGroup(QStringLiteral("Nearest/0"));
    for (const QString &k : s->childKeys())
        out.append({k, s->value(k)});
    // Must pair with beginGroup(), because the settings object is shared and later keys would
    // otherwise be resolved inside this group.
    s->endGroup();
    return out;
}

} // namespace

// Qt Test runs initTestCase() first, then each test slot, once per row where a matching _data slot
// exists. Tests that need a server build their own Caster, so pools and clock start afresh each
// time; the settings store is shared, so the settings tests clear their group first.
class TestNear : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsLoadWithDefaults();
    void settingsSaveAndLoadAgain();
    void stationList_data();
    void stationList();
    void formatPerPoolType_data();
    void formatPerPoolType();
    void content_data();
    void content();
    void regionBoundary_data();
    void regionBoundary();
    void choice_data();
    void choice();
    void tieGoesToEarlierMemberAfterReports();
    void baselineLimitOnTrueDistance();
    void staleCurrentBaseIsLeft();
    void activeTimeIsLongAndNeverNegative();
    void poolCentre_data();
    void poolCentre();
    void statesAndPublication();
    void reportsEscapePeerNames();

private:
    // Members rather than locals, because the settings and data paths point into these directories
    // for the whole run; they are removed with the test object.
    QTemporaryDir m_home, m_data;
};

void TestNear::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    // Both variables are set before AppSettings is first asked for in this test, so the settings
    // land in the temporary directory and not in the user's own configuration.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(QDir().mkpath(m_data.path() + QStringLiteral("/VESKlogs")));
    QVERIFY(AppSettings::instance());
    // Fixes the digit grouping, so that a text such as "300,000 m" reads the same on every
    // machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestNear::settingsLoadWithDefaults()
{
    Caster c;
    StreamSlotFactory factory(*c.server);
    c.server->setSlotFactory(&factory);
    AppSettings *s = AppSettings::instance();
    // Clears the whole group, so that apart from the three keys written next, every value checked
    // below is a default.
    s->remove(QStringLiteral("Nearest"));
    s->setValue(QStringLiteral("Nearest/0/name"), QStringLiteral("NEARX"));
    s->setValue(QStringLiteral("Nearest/0/maxBaseLine"), 300000.0);
    s->setValue(QStringLiteral("Nearest/0/stationList"), QStringLiteral("B(50%),A(120m),"));
    c.server->slotGroups().loadNearSettings();
    const QList<NearestView *> nears = c.registry()->nearStreams();
    QCOMPARE(nears.size(), 1);
    auto *n = dynamic_cast<Nearest *>(nears.first());
    QVERIFY(n);
    QCOMPARE(n->nearMountPt()->name(), QStringLiteral("NEARX"));
    QCOMPARE(n->getPoolType(), 0);
    QCOMPARE(n->getUseParse(), true);
    // 81 is the sum of the bits 1, 16 and 64. The content test adds further bits to this same
    // default.
    QCOMPARE(n->getContentTypes(), 81);
    QCOMPARE(QList<int>({n->getMinGPS(), n->getMinGLO(), n->getMinGAL(), n->getMinCompass()}), QList<int>({6, 3, 3, 3}));
    QCOMPARE(n->getHysteresis(), 2000.0);
    QCOMPARE(n->getRegionRadius(), 100000.0);
    QCOMPARE(n->getUseRegion(), false);
    QCOMPARE(n->getMaxSpan(), 999000.0);
    QCOMPARE(n->getSendECEFmsg(), true);
    QCOMPARE(n->getVerboseReports(), false);
    // No base number was stored, so the test asks only that a positive one was assigned.
    QVERIFY(n->nearMountPt()->baseNumber() >= 1);
    // The stored 300 km is above what may be set: the cap, with a note.
    QCOMPARE(n->getMaxBaseLine(), 250000.0);
    bool noted = false;
    for (const ConsoleEntry &e : c.console.snapshot())
        noted = noted || (e.level == 4 && e.text.contains(QLatin1String("max baseline of 300,000 m is above the limit")));
    QVERIFY(noted);
    // The text was stored as B, then A, and comes back in name order. The trailing comma adds no
    // empty third name.
    QCOMPARE(n->getStationNames(), QStringList({"A", "B"}));
    // autoStart (unset: on) switched it on; the caster has not run 126 s yet.
    QVERIFY(n->isActive());
    QCOMPARE(n->getState(), int(NearestView::Active));
    // A new stream takes the same defaults as a loaded one.
    Nearest fresh;
    QCOMPARE(fresh.getPoolType(), 0);
    QCOMPARE(fresh.getHysteresis(), 2000.0);
    QCOMPARE(fresh.getContentTypes(), 81);
}

// Loads a hand-written entry and saves it, then loads and saves that result with a new caster. The
// second save must match the first exactly, which shows that loading loses or alters nothing that
// saving writes.
void TestNear::settingsSaveAndLoadAgain()
{
    QList<QPair<QString, QVariant>> first;
    {
        // The inner block ends this caster before the next one is built. Were it still alive, its
        // destructor would later clear the global clock the second caster depends on.
        Caster c;
        StreamSlotFactory factory(*c.server);
        c.server->setSlotFactory(&factory);
        AppSettings *s = AppSettings::instance();
        s->remove(QStringLiteral("Nearest"));
        s->setValue(QStringLiteral("Nearest/0/name"), QStringLiteral("NEARY"));
        s->setValue(QStringLiteral("Nearest/0/active"), true);
        s->setValue(QStringLiteral("Nearest/0/stationList"), QStringLiteral("A(150%),D(12m)"));
        s->setValue(QStringLiteral("Nearest/0/useStationList"), true);
        c.server->slotGroups().loadNearSettings();
        c.server->slotGroups().saveNearSettings();
        first = storedNearValues();
        // The "active" key written above is accepted as input but does not survive a save.
        QVERIFY(!s->contains(QStringLiteral("Nearest/0/active")));
        // Compared as text, because what counts is the stored width of nine characters.
        QCOMPARE(s->value(QStringLiteral("Nearest/0/baseNum")).toString().size(), 9);
        QCOMPARE(s->value(QStringLiteral("Nearest/0/stationList")).toString(), QStringLiteral("A(150%),D(12m),"));
    }
    {
        Caster c;
        StreamSlotFactory factory(*c.server);
        c.server->setSlotFactory(&factory);
        c.server->slotGroups().loadNearSettings();
        QCOMPARE(c.registry()->nearStreams().size(), 1);
        QVERIFY(dynamic_cast<Nearest *>(c.registry()->nearStreams().first()));
        c.server->slotGroups().saveNearSettings();
        // This comparison includes baseNum, so the number must be read back from the settings and
        // not assigned anew at each start.
        QCOMPARE(storedNearValues(), first);
    }
}

void TestNear::stationList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVector<double>>("weights");
    QTest::addColumn<QVector<double>>("offsets");
    // A percentage becomes a weight held between 0.5 and 2: 150% gives 1.5, 300% is cut to 2 and
    // 20% is raised to 0.5. A value in metres leaves the weight at 1 and sets the offset instead,
    // here 12.
    QTest::newRow("weights and an offset") << "A(150%),B(300%),C(20%),D(12m)" << QStringList{"A", "B", "C", "D"}
                                           << QVector<double>{1.5, 2, 0.5, 1} << QVector<double>{0, 0, 0, 12};
    // Offsets are kept in whole metres, so 1.5 is rounded to 2.
    QTest::newRow("decimal point in metres") << "E(1.5m)" << QStringList{"E"} << QVector<double>{1} << QVector<double>{2};
    // Without the closing bracket the value is ignored altogether: the weight is the neutral 1,
    // not the 0.5 that 10% would be raised to.
    QTest::newRow("unclosed value keeps its name") << "F(10%" << QStringList{"F"} << QVector<double>{1}
                                                   << QVector<double>{0};
    // A repeated name gives a single entry. The expected weight of 2 is the value of A(200%).
    QTest::newRow("first of a name wins") << "A(50%),A(200%)" << QStringList{"A"} << QVector<double>{2}
                                          << QVector<double>{0};
    // An unreadable percentage ends at the lower bound of 0.5, whereas H, which has no value at
    // all, gets the neutral 1. The empty entry between the two commas is dropped.
    QTest::newRow("no number weighs least") << "G(x%),,H" << QStringList{"G", "H"} << QVector<double>{0.5, 1}
                                            << QVector<double>{0, 0};
}

void TestNear::stationList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QVector<double>, weights);
    QFETCH(QVector<double>, offsets);
    // Parsing the list needs no server or setUp(), so a bare object is enough.
    Nearest n;
    n.setStationList(text);
    QCOMPARE(n.getStationNames(), names);
    QCOMPARE(n.getStationWeights(), weights);
    QCOMPARE(n.getStationOffsets(), offsets);
    // Printed and read again: the same lists.
    Nearest again;
    // The text is printed from the limited values, so reading it again must not shift them:
    // B(300%) is held as 2 and has to come back as 2.
    again.setStationList(n.stationListText(QStringLiteral(",")));
    QCOMPARE(again.getStationNames(), names);
    QCOMPARE(again.getStationWeights(), weights);
    QCOMPARE(again.getStationOffsets(), offsets);
}

void TestNear::formatPerPoolType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("reason"); // empty: admitted
    const QString rtcm3 = QStringLiteral("Is not the correct message format (RTCM 3)");
    QTest::newRow("3.2 is RTCM 3") << 0 << "RTCM 3.2" << "";
    QTest::newRow("RTCM_3") << 0 << "RTCM_3" << "";
    QTest::newRow("rtcm-3.1") << 0 << "rtcm-3.1" << "";
    QTest::newRow("2.3 is not RTCM 3") << 0 << "RTCM 2.3" << rtcm3;
    QTest::newRow("2.3 is RTCM 2") << 1 << "RTCM 2.3" << "";
    // The relation is one-sided: type 2 accepts CMR+ as well, while type 3 in the next row refuses
    // plain CMR.
    QTest::newRow("CMR takes CMR+") << 2 << "CMR+" << "";
    QTest::newRow("CMR+ refuses CMR") << 3 << "CMR" << "Is not the correct message format (CMRp)";
    QTest::newRow("R17 for Trimble") << 12 << "R17" << "";
    QTest::newRow("R27 for Trimble") << 12 << "R27" << "";
    // R27 is accepted but RT27 is not, so a loose comparison of the digits alone would fail this
    // row.
    QTest::newRow("RT27 is not Trimble") << 12 << "RT27" << "Is not the correct message format (TRIM, R17,R27)";
    QTest::newRow("ANY unparsed takes all") << 17 << "XYZ" << "";
}

void TestNear::formatPerPoolType()
{
    QFETCH(int, type);
    QFETCH(QString, format);
    QFETCH(QString, reason);
    Caster c;
    c.base(QStringLiteral("B1"), kLat, kLon, format);
    Nearest *n = c.near();
    n->setPoolType(type);
    // The stub decodes nothing, so the content test is switched off and the outcome depends on the
    // format name alone.
    n->setUseParse(false);
    // A marker text instead of an empty string: it must still be there after an admission, which
    // proves that the reason is written only on refusal.
    QString why = QStringLiteral("none");
    QCOMPARE(n->isSuitableBase(QStringLiteral("B1"), &why), reason.isEmpty());
    QCOMPARE(why, reason.isEmpty() ? QStringLiteral("none") : reason);
}

void TestNear::content_data()
{
    QTest::addColumn<int>("poolType");
    QTest::addColumn<int>("contentTypes");
    QTest::addColumn<int>("gps");
    QTest::addColumn<QString>("reason"); // empty: admitted
    QTest::newRow("GPS, observables, L2") << 0 << 81 << 6 << "";
    QTest::newRow("any format, content tested") << int(NearAny) << 81 << 6 << "";
    // The format name is not tested for this pool type, yet the satellite count still is: six pass
    // in the row above and five do not.
    QTest::newRow("any format, 5 GPS satellites")
        << int(NearAny) << 81 << 5 << "Missing required RTCM3.x content, content, not enough GPS satellites tracked";
    QTest::newRow("5 GPS satellites") << 0 << 81 << 5
                                      << "Missing required RTCM3.x content, content, not enough GPS satellites tracked";
    // 83 is 81 plus bit 2, which asks for GLONASS; the feed supplies it, so the base still passes.
    QTest::newRow("GLONASS too") << 0 << 83 << 6 << "";
    // Bit 8 asks for BeiDou, which the feed does not contain. The expected reason names this
    // missing content and not the format.
    QTest::newRow("no BeiDou") << 0 << 81 + 8 << 6 << "Missing required RTCM3.x content, no BDS/Compass messages";
    QTest::newRow("type 9 never confirmed") << 0 << 81 + 256 << 6 << "Missing required RTCM2.x content, no Type 9 messages";
}

void TestNear::content()
{
    QFETCH(int, poolType);
    QFETCH(int, contentTypes);
    QFETCH(int, gps);
    QFETCH(QString, reason);
    Caster c;
    // Forty simulated seconds of frames are decoded before the pool is asked, since admission here
    // rests on what the processor has counted.
    c.streamedBase(QStringLiteral("B1"), gps, 40);
    Nearest *n = c.near();
    n->setPoolType(poolType);
    n->setContentTypes(contentTypes);
    QString why = QStringLiteral("none");
    QCOMPARE(n->isSuitableBase(QStringLiteral("B1"), &why), reason.isEmpty());
    QCOMPARE(why, reason.isEmpty() ? QStringLiteral("none") : reason);
}

void TestNear::regionBoundary_data()
{
    QTest::addColumn<double>("beyond"); // metres past the radius
    QTest::addColumn<bool>("zeroCentre");
    QTest::addColumn<bool>("admitted");
    // The limit is inclusive: a base exactly on the radius belongs to the region.
    QTest::newRow("at the radius") << 0.0 << false << true;
    QTest::newRow("half a metre beyond") << 0.5 << false << false;
    QTest::newRow("centre 0,0 skips the test") << 50000.0 << true << true;
}

void TestNear::regionBoundary()
{
    QFETCH(double, beyond);
    QFETCH(bool, zeroCentre);
    QFETCH(bool, admitted);
    Caster c;
    BaseSlot *b = c.base(QStringLiteral("B1"), northOf(20000), kLon);
    Nearest *n = c.near();
    n->setUseParse(false);
    // The radius is the true distance to the base's published position, plus the excess.
    const LLH at = b->record.strPosition(true);
    const double d = vincentyDistance(kLat, kLon, at.latitude, at.longitude);
    // The radius is the measured distance minus "beyond", so 0.5 puts the base half a metre
    // outside. In the last row it becomes about 20,000 - 50,000 = -30,000 m, which no base could
    // satisfy, so admission there proves that a centre of 0,0 bypasses the test.
    n->applySettings(true, true, zeroCentre ? 0 : kLat, zeroCentre ? 0 : kLon, d - beyond, 60000, 2000);
    QString why;
    QCOMPARE(n->isSuitableBase(QStringLiteral("B1"), &why), admitted);
}

void TestNear::choice_data()
{
    QTest::addColumn<double>("distA");
    QTest::addColumn<double>("distB");
    QTest::addColumn<double>("weightA");
    QTest::addColumn<double>("offsetA");
    QTest::addColumn<bool>("onA");
    QTest::addColumn<double>("hysteresisPastGap"); // hysteresis = dA - dB + this; NaN: 2000
    QTest::addColumn<QString>("expected");
    const double nan = qQNaN();
    // With the hysteresis equal to the gain of about 2 km the rover moves, and with one metre
    // more, in the next row, it stays. A gain that just reaches the hysteresis is therefore
    // enough.
    QTest::newRow("12/10 km, hysteresis the gap: moves") << 12000.0 << 10000.0 << 1.0 << 0.0 << true << 0.0 << "B";
    QTest::newRow("12/10 km, hysteresis 1 m more: stays") << 12000.0 << 10000.0 << 1.0 << 0.0 << true << 1.0 << "A";
    // The weight divides the distance: 30 km / 2 = 15 km, which beats the 20 km of B.
    QTest::newRow("weight 2 at 30 km beats 20 km") << 30000.0 << 20000.0 << 2.0 << 0.0 << false << nan << "A";
    // The offset is subtracted from the distance: 8 km - 5 km = 3 km, which beats the 4 km of B.
    QTest::newRow("offset 5 km at 8 km beats 4 km") << 8000.0 << 4000.0 << 1.0 << 5000.0 << false << nan << "A";
}

void TestNear::choice()
{
    QFETCH(double, distA);
    QFETCH(double, distB);
    QFETCH(double, weightA);
    QFETCH(double, offsetA);
    QFETCH(bool, onA);
    QFETCH(double, hysteresisPastGap);
    QFETCH(QString, expected);
    Caster c;
    BaseSlot *a = c.base(QStringLiteral("A"), northOf(distA), kLon);
    BaseSlot *b = c.base(QStringLiteral("B"), northOf(distB), kLon);
    Nearest *n = c.near();
    n->setUseParse(false);
    n->setStationList(QStringLiteral("A(%1%)").arg(weightA * 100));
    if (offsetA != 0) {
        // The three lists are parallel and matched by index, so they are replaced together and
        // with the same length.
        n->setStationNames({QStringLiteral("A")});
        n->setStationWeights({1.0});
        n->setStationOffsets({offsetA});
    }
    // Measured from the record with the ellipsoid formula, because the boundary rows differ by a
    // single metre and the nominal distances from northOf() are not that exact.
    const double dA = vincentyDistance(kLat, kLon, a->record.latitude(true), kLon);
    const double dB = vincentyDistance(kLat, kLon, b->record.latitude(true), kLon);
    // NaN marks the rows without a boundary, which keep the hysteresis the stream already has.
    if (!qIsNaN(hysteresisPastGap))
        n->setHysteresis(dA - dB + hysteresisPastGap);
    // Bases are chosen from the used pool, so it has to be filled before chooseNearBase() is
    // called; registering the bases does not do that.
    c.table->nearPool().refreshNearPool(n);
    QCOMPARE(n->getUsedPoolNames(), QStringList({"A", "B"}));
    MountPt rover;
    c.rover(rover, kLat, kLon, onA ? QStringLiteral("A") : QString());
    double current = 0, best = 0, weight = 0, offset = 0;
    QCOMPARE(c.table->chooseNearBase(&rover, &current, &best, &weight, &offset), expected != rover.vName());
    QCOMPARE(rover.vName(), expected);
}

// Two bases at the same distance are told apart by their place in the pool. They join as ZED, ALF,
// the reverse of alphabetical order, so a choice by name would give a different result.
void TestNear::tieGoesToEarlierMemberAfterReports()
{
    Caster c;
    c.base(QStringLiteral("ZED"), northOf(5000), kLon);
    c.base(QStringLiteral("ALF"), northOf(5000), kLon);
    Nearest *n = c.near();
    n->setUseParse(false);
    c.table->nearPool().refreshNearPool(n);
    QCOMPARE(n->getUsedPoolNames(), QStringList({"ZED", "ALF"}));
    // The report lists the names sorted. It is asked for before the choice on purpose: if it
    // sorted the pool itself and not a copy, ALF would come first and win the tie.
    QVERIFY(n->poolContentsText(true).startsWith(QStringLiteral("<b>USED</b> Pool:  ALF, ZED,")));
    MountPt rover;
    c.rover(rover, kLat, kLon);
    double current = 0, best = 0, weight = 0, offset = 0;
    QVERIFY(c.table->chooseNearBase(&rover, &current, &best, &weight, &offset));
    QCOMPARE(rover.vName(), QStringLiteral("ZED"));
}

void TestNear::baselineLimitOnTrueDistance()
{
    {
        // A weight-2 base at 110 km weighs 55 km but lies beyond 60 km.
        Caster c;
        c.base(QStringLiteral("FAR"), northOf(110000), kLon);
        Nearest *n = c.near();
        n->setUseParse(false);
        n->setStationList(QStringLiteral("FAR(200%)"));
        c.table->nearPool().refreshNearPool(n);
        MountPt rover;
    c.rover(rover, kLat, kLon);
        double current = 0, best = 0, weight = 0, offset = 0;
        // The 60 km limit is checked against the real 110 km, not the weighted 55 km. With nothing
        // else in the pool the call returns false and the rover's base name becomes the
        // placeholder checked below.
        QVERIFY(!c.table->chooseNearBase(&rover, &current, &best, &weight, &offset));
        QCOMPARE(rover.vName(), QStringLiteral("UNKNOWN_MT_PNT"));
    }
    for (bool withB : {true, false}) {
        // A rover on A moves from 59 to 61 km; B then lies 59.5 km away,
        // less than the 2 km hysteresis nearer.
        Caster c;
        c.base(QStringLiteral("A"), northOf(59000), kLon);
        if (withB)
            c.base(QStringLiteral("B"), northOf(-2000 - 59500), kLon);
        // B lies 61.5 km south of the starting point, so it is out of reach at first and A is the
        // only possible choice.
        Nearest *n = c.near();
        n->setUseParse(false);
        c.table->nearPool().refreshNearPool(n);
        MountPt rover;
    c.rover(rover, kLat, kLon);
        double current = 0, best = 0, weight = 0, offset = 0;
        QVERIFY(c.table->chooseNearBase(&rover, &current, &best, &weight, &offset));
        QCOMPARE(rover.vName(), QStringLiteral("A"));
        // The rover moves 2 km south, giving A 61 km and B 59.5 km. The gain of 1.5 km is below
        // the hysteresis, so B can win only because the limit has ruled A out. Without B the rover
        // is left with no base. The pool is not refreshed, as it does not depend on the rover.
        rover.setPosition(true, northOf(-2000), kLon, 400, 0);
        QCOMPARE(c.table->chooseNearBase(&rover, &current, &best, &weight, &offset), withB);
        QCOMPARE(rover.vName(), withB ? QStringLiteral("B") : QStringLiteral("UNKNOWN_MT_PNT"));
    }
}

void TestNear::staleCurrentBaseIsLeft()
{
    Caster c;
    BaseSlot *a = c.base(QStringLiteral("A"), northOf(1000), kLon);
    c.base(QStringLiteral("B"), northOf(20000), kLon);
    Nearest *n = c.near();
    n->setUseParse(false);
    c.table->nearPool().refreshNearPool(n);
    MountPt rover;
    c.rover(rover, kLat, kLon, QStringLiteral("A"));
    // Set after the refresh, so A is still in the used pool when the choice begins. The choice
    // itself must notice the stale base, pass over it although it is 19 km nearer, and take it out
    // of the pool, as the last check confirms.
    a->stream.stale = true;
    double current = 0, best = 0, weight = 0, offset = 0;
    QVERIFY(c.table->chooseNearBase(&rover, &current, &best, &weight, &offset));
    QCOMPARE(rover.vName(), QStringLiteral("B"));
    QVERIFY(!n->isInUsedPool(QStringLiteral("A")));
}

void TestNear::activeTimeIsLongAndNeverNegative()
{
    Caster c;
    c.base(QStringLiteral("A"), northOf(1000), kLon);
    Nearest *n = c.near();
    n->setUseParse(false);
    c.table->nearPool().refreshNearPool(n);
    // 2,147,488,648 ms, nearly 25 days: just past what a signed 32-bit counter can hold, where it
    // would turn negative.
    const qint64 long32 = (qint64(1) << 31) + 5000;
    c.clock.advanceMs(long32);
    QCOMPARE(n->poolUseTimeMs(), long32);
    // Emptying the pool stops the count but keeps the total. The extra second below passes with no
    // base and must add nothing.
    n->clearPools();
    QCOMPARE(n->poolUseTimeMs(), long32);
    c.clock.advanceMs(1000);
    QCOMPARE(n->poolUseTimeMs(), long32);
    QVERIFY(!n->upTimePercentText(false).contains(QLatin1Char('-')));
}

void TestNear::poolCentre_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon"); // |lon| for the date line
    // A plain average of 179.5 and -179.5 would be 0, on the far side of the earth; the centre has
    // to be averaged across the date line.
    QTest::newRow("across 180 degrees") << 10.0 << 179.5 << 10.0 << -179.5 << 10.0 << 180.0;
    QTest::newRow("side by side") << 47.0 << 8.0 << 47.0 << 8.2 << 47.0 << 8.1;
    // Nine degrees of latitude are about 1,000 km, just over the default maximum span of 999,000 m
    // seen in the settings test. The centre then reads 0,0, meaning none.
    QTest::newRow("1000 km apart: dropped") << 40.0 << 8.0 << 49.0 << 8.0 << 0.0 << 0.0;
}

void TestNear::poolCentre()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, lat);
    QFETCH(double, lon);
    Caster c;
    c.base(QStringLiteral("P1"), lat1, lon1);
    c.base(QStringLiteral("P2"), lat2, lon2);
    Nearest *n = c.near();
    n->setUseParse(false);
    c.table->nearPool().refreshNearPool(n);
    // Both bases stay in use even in the row where the centre is dropped: a wide spread costs the
    // pool its centre, not its members.
    QCOMPARE(n->getUsedPoolCount(), 2);
    const LLH centre = n->poolCentre().position;
    QVERIFY2(qAbs(centre.latitude - lat) < 0.01, qPrintable(QString::number(centre.latitude)));
    // The sign is ignored because 180 and -180 are the same meridian. The tolerance of 0.01
    // degrees is about 1.1 km of latitude.
    QVERIFY2(qAbs(qAbs(centre.longitude) - lon) < 0.01, qPrintable(QString::number(centre.longitude)));
}

void TestNear::statesAndPublication()
{
    Caster c;
    AccountsStub accounts;
    c.server->setAccounts(&accounts);
    // Bound to the loopback address, with port 0 so that the system picks a free one and parallel
    // test runs do not collide. This has to be set before the listener starts.
    for (int i = 0; i < TheServer::kListenerCount; ++i) {
        c.server->listeners().listenerEntry(i).localIP = QStringLiteral("127.0.0.1");
        c.server->listeners().listenerEntry(i).localPort = QStringLiteral("0");
    }
    QVERIFY(c.server->listeners().ServerStartUp(0));
    // The stream-down markers of the console's summary panel, by name.
    struct DownMarkers : ConsoleDisplay
    {
        QStringList names;
        void showNewEntries() override {}
        QString entriesRemoved(qint64) override { return QString(); }
        void showNote(const QString &) override {}
        int blockCount() const override { return 0; }
        qint64 characterCount() const override { return 0; }
        qint64 summaryCharacterCount() const override { return 0; }
        void noteStreamDown(const MountPt *mp, qint64, bool) override { names << mp->displayName(); }
    } markers;
    // Attached before the NEAR stream is created, so that a marker raised during its set-up would
    // be recorded as well.
    c.console.setDisplay(&markers);
    BaseSlot *a = c.base(QStringLiteral("A"), northOf(1000), kLon);
    Nearest *n = c.near();
    // Set up under its own name: nothing went down.
    QCOMPARE(markers.names, QStringList());
    // One round of housekeeping. Advancing the clock changes no state by itself; the pending
    // period and the table entry are handled when the scheduler runs.
    auto tick = [&](qint64 ms) {
        c.clock.advanceMs(ms);
        c.server->scheduler().manageDeadClients();
    };
    tick(20000);
    QCOMPARE(n->getState(), int(NearestView::Pending));
    QVERIFY(n->stateText().startsWith(QStringLiteral("Pending... ")));
    QVERIFY(n->stateText().endsWith(QStringLiteral(" sec")));
    QCOMPARE(c.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false), -1);
    // 125 s more, 145 s in all, which takes the caster past its 126 s pending period.
    for (int i = 0; i < 25; ++i)
        tick(5000);
    QCOMPARE(n->getState(), int(NearestView::Active));
    QCOMPARE(n->stateText(), QStringLiteral("Active"));
    // Renaming the running stream takes the old name down.
    n->setName(QStringLiteral("NEARmntPt0"));
    QCOMPARE(markers.names, QStringList{QStringLiteral("NEARMP")});
    n->setName(QStringLiteral("NEARMP"));
    for (int i = 0; i < 2; ++i)
        tick(5000);
    // The stream tables read the NEAR processor's status: its up time.
    QVERIFY(n->getProcessStream()->getStatusText().startsWith(QStringLiteral("Up: ")));
    QVERIFY(c.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false) >= 0);
    // The base leaves: out of the pool, and the mount point out of the table.
    a->stream.stale = true;
    // Drops the stale base from the pool and moves its clients. The table entry is checked only
    // after the following tick, which gives the scheduler its turn to withdraw the mount point.
    c.server->clients().reassignNearClients(QStringLiteral("A"));
    tick(5000);
    QCOMPARE(n->stateText(), QStringLiteral("Active, but no Bases"));
    QCOMPARE(c.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false), -1);
    // A pending state whose deadline has passed shows no count.
    n->setState(NearestView::Pending);
    QCOMPARE(n->stateText(), QStringLiteral("Pending... "));
    // The markers object is a local that is destroyed before the caster, so the console must let
    // go of it first.
    c.console.setDisplay(nullptr);
}

void TestNear::reportsEscapePeerNames()
{
    Caster c;
    // The name contains no semicolon, so it stays within one field of the STR line and reaches the
    // pool unchanged.
    const QString evil = QStringLiteral("<img/src=x/onerror=alert(1)>");
    c.base(evil, northOf(1000), kLon);
    Nearest *n = c.near();
    n->setUseParse(false);
    n->setRegionStr(QStringLiteral("<b>area"));
    c.table->nearPool().refreshNearPool(n);
    // The pool holds the name in its raw form, as the lookup shows; escaping belongs to the
    // reports, and the name used for matching stays unaltered.
    QVERIFY(n->isInUsedPool(evil));
    for (const QString &html : {n->stationDetailsHtml(), n->reportHtml(true, true), n->reportHtml(true, false)}) {
        QVERIFY2(!html.contains(QLatin1String("<img")), qPrintable(html));
        QVERIFY2(!html.contains(QLatin1String("<b>area")), qPrintable(html));
        // The name must appear in its escaped form, so a report that merely left it out would not
        // pass.
        QVERIFY(html.contains(QLatin1String("&lt;img/src=x/onerror=alert(1)&gt;")));
    }
    // Past 50 members only the count is shown.
    n->removeFromUsedPool(evil);
    for (int i = 0; i < 51; ++i)
        n->addToUsedPool(QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0')));
    QVERIFY(n->stationDetailsHtml().contains(QLatin1String("<b>USED</b> Pool: Has 51 members")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNear)
#include "tst_near.moc"
