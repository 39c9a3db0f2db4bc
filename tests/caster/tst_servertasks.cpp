// The server's periodic tasks, weekly connections log, memory reports, slot
// registry and name checks, on a manual clock with real files and sockets.
#include "common/testkit.h"
#include "common/fetchvalue.h"
#include "support/servertestkit.h"

#include "accounts/accountmailer.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "accounts/accountreview.h"
#include "caster/server/helppageviewer.h"
#include "streams/processstreamview.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "caster/serial/serialportkey.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/timetexts.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QThread>

using namespace kit;

namespace {
// A stream whose answers come from public fields, so a test can set uptime, staleness or parsing
// between two calls. The remaining answers are fixed: it is flowing, has decoded nothing, is not
// RTCM 3 and has no station position.
class FakeStream : public ProcessStreamView
{
public:
    // Not owned. FakeSlot points it at its own record, which lets a test go from a stream that was
    // found back to the name of the slot it belongs to.
    MountPt *record = nullptr;
    qint64 upMs = 0;
    bool parsing = false;
    bool stale = false;
    MountPt *getMountPt() const override { return record; }
    bool isFlowing() const override { return true; }
    bool isStale() const override { return stale; }
    qint64 getUpTimeMs() const override { return upMs; }
    bool isParsing() const override { return parsing; }
    qint64 getMsgsDecoded() const override { return 0; }
    bool isRtcm3() const override { return false; }
    bool isStationLocated() const override { return false; }
    bool isFiltering() const override { return false; }
    void addSubscriber() override {}
    bool stationEcef(double[3]) const override { return false; }
};

// A slot of any kind with its own record, an optional target and processor.
class FakeSlot : public QObject, public StreamSlot
{
public:
    // The stream gets a pointer to this object's own record, so the two live and die together.
    // With withStream false the slot is still listed and named, but processStream() gives null, as
    // for a slot without a processor.
    FakeSlot(int kind, const QString &name, int base = 0, bool withStream = true) : m_kind(kind)
    {
        own.setType(kind);
        own.setName(name);
        own.setBaseNumber(base);
        stream.record = &own;
        hasStream = withStream;
    }
    MountPt own, target;
    // Stays a member even when hasStream is false; the flag only decides whether processStream()
    // hands it out.
    FakeStream stream;
    bool hasStream = true;
    int state = -1;
    quint16 port = 0;
    int connections = 0;
    bool forced = false, reset = false, retried = false;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return m_kind; }
    MountPt *slotMountPt() override { return &own; }
    // Only a PUSH-Out slot has a target. The other kinds answer null although the member exists,
    // so callers must check before using it.
    MountPt *targetMountPt() override { return m_kind == MountPtType::PushOut ? &target : nullptr; }
    ProcessStreamView *processStream() const override
    {
        // The interface is const but returns a pointer that can be written through, hence the
        // cast. The pointer is good for as long as the slot lives.
        return hasStream ? const_cast<FakeStream *>(&stream) : nullptr;
    }
    int connectionState() const override { return state; }
    quint16 listenPort() const override { return port; }
    int connectionCount() const override { return connections; }
    void setConnectionCount(int n) override { connections = n; }
    void resetConnectionStats() override { reset = true; }
    void retryConnectLogic() override { retried = true; }
    void forceParsing() override { forced = true; }
    bool zide = false;
    bool isZideActive() const override { return zide; }
    QList<QPair<QString, QVariant>> settingsValues() const override
    {
        // These are the values that end up as settings keys when slots are saved. The port is
        // added for raw TCP only, and whatever the test or the factory put into extra follows in
        // key order.
        QList<QPair<QString, QVariant>> v{{"name", own.name()}, {"baseNum", own.baseNumberText()}};
        if (m_kind == MountPtType::RawTcp)
            v.append({"port", own.port()});
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            v.append({it.key(), it.value()});
        return v;
    }
    // Further settings to be written with the slot. FakeFactory puts hystersis here, and without
    // it a load, save, load round would lose the value.
    QVariantMap extra;

private:
    int m_kind;
};

// The position of a name in users is the account index used by ends and disabled as well. An
// unknown label gives -1, and an index without an entry in ends gives an invalid date and time,
// that is, no end.
class FakeReview : public AccountReview
{
public:
    QStringList users;
    QHash<int, QDateTime> ends;
    // Filled in the order of the calls, so a test can compare which accounts were disabled and in
    // what sequence.
    QList<int> disabled;
    // Counts the saves, to tell one save for a whole pass from one save for each disabled account.
    int detailSaves = 0;
    bool anonymous = false;
    bool isAnonymousAllowed() const override { return anonymous; }
    int findUserIndexByLabel(const QString &label) const override { return users.indexOf(label); }
    QString userNameAt(int i) const override { return users.value(i); }
    QDateTime restrictionEndAt(int i) const override { return ends.value(i); }
    bool hasUseTimeRestriction(int) const override { return false; }
    void checkUseTime(int, QObject *) override {}
    void disableUserAt(int i) override { disabled << i; }
    void updateUserDetails() override { ++detailSaves; }
    void saveEndedBookings(qint64) override {}
};

// Makes fake slots from their settings, keeping what it was given.
class FakeFactory : public SlotFactory
{
public:
    QList<QVariantMap> given;
    // Keeps the values as they arrived before building anything, so tests can check defaults
    // filled in by the loader. The slot number goes into the record's index, and a missing port
    // becomes 0. The caller receives a bare pointer.
    StreamSlot *createSlot(int kind, int slotNumber, int baseNumber, const QVariantMap &values) override
    {
        given << values;
        auto *s = new FakeSlot(kind, values.value("name").toString(), baseNumber);
        s->own.setSlotIndex(slotNumber);
        s->own.setPort(quint16(values.value("port").toInt()));
        s->extra.insert("hystersis", values.value("hystersis"));
        return s;
    }
};

class FakeViewer : public HelpPageViewer
{
public:
    QStringList opened;
    QStringList refreshed;
    void openPage(const QString &title, const QUrl &url) override { opened << title + QLatin1Char('=') + url.toString(); }
    void refreshMapTab(const QString &title) override { refreshed << title; }
};

// The name is set before the connection is handed to the client list. The pointer returned is for
// the test to set send times, user names or the source flag on and to read the disconnect mark
// from.
CasterConnection *addNamedClient(TheServer *server, const QString &name)
{
    auto *c = new TestConnection(server);
    c->mountPt()->setName(name);
    server->clients().AddNewClient(c);
    return c;
}

QString logFolder(TheServer *server)
{
    return QDir(server->dataFilePath()).filePath(QStringLiteral("VESKlogs"));
}

// Sorted by file name. Tests that expect one file take the first, and the week boundary test takes
// the last as the newer one.
QStringList logFiles(TheServer *server)
{
    return QDir(logFolder(server)).entryList({QStringLiteral("WklyConnections*.csv")}, QDir::Files, QDir::Name);
}

// The data folder is set up once for the whole class, so logs of earlier tests would still be
// there. Tests that count files or read the first one call this before they open the log.
void clearLogs(TheServer *server)
{
    QDir(logFolder(server)).removeRecursively();
}

class Mailer : public AccountMailer
{
public:
    QStringList to, bodies;
    // Takes each mail as sent at once and keeps what the tests compare: address and subject joined
    // by a bar, and the body separately.
    bool sendMail(const QString &address, const QString &, const QString &subject, const QString &body, bool,
                  bool) override
    {
        to << address + QLatin1Char('|') + subject;
        bodies << body;
        return true;
    }
};

// A mail service whose SMTP server answers when the test says so.
class AnsweringMailer : public AccountMailer
{
public:
    QStringList subjects;
    // The callbacks of mails that were queued but not yet answered, in the order they were queued.
    QList<Outcome> pending;
    // Fails on purpose: a reminder that went through this call would count as not sent, so the
    // tests only pass through sendMailReported().
    bool sendMail(const QString &, const QString &, const QString &, const QString &, bool, bool) override
    {
        return false;
    }
    // True means only that the mail was queued. Whether the server took it becomes known when
    // answer() calls the outcome.
    bool sendMailReported(const QString &, const QString &, const QString &subject, const QString &, bool, bool,
                          Outcome outcome) override
    {
        subjects << subject;
        pending << outcome;
        return true;
    }
    void answer(bool accepted)
    {
        // The list is copied and emptied before the callbacks run. A callback that queues another
        // mail then adds it to the fresh list, where it waits for the next answer() instead of
        // being answered in this round or cleared away.
        const QList<Outcome> now = pending;
        pending.clear();
        for (const Outcome &o : now)
            o(accepted, accepted ? QString() : QStringLiteral("535 Authentication failed"));
    }
};

// Every owner is the same customer.
class Customers : public CustomerDirectory
{
public:
    // Public so that a test can swap in an invalid address between two attempts.
    QString email = QStringLiteral("owner@example.com");
    bool findCustomer(const QString &, CustomerContact *out) const override
    {
        // The caller may pass null when it only wants to know whether the customer exists. The
        // angle brackets in the name let a test see that it is escaped where it is shown as HTML.
        if (out) {
            out->fullName = QStringLiteral("Owner <One>");
            out->primaryEmail = email;
        }
        return true;
    }
    QString ownerSummaryHtml(const QString &) const override { return QString(); }
    QString ownerDetailsHtml(const QString &) const override { return QString(); }
    QStringList customerChoices() const override { return {}; }
};

// A user account store without a file, its accounts owned by one customer.
struct Accounts
{
    explicit Accounts(Console *console) { store.init(nullptr, console, dir.path(), QString(), QString()); }
    // Accounts get their index in the order they are added, so the first one is index 0 in the
    // tests. The account is not deleted here; it is handed to the store.
    void add(const QString &name, const QString &password, const QDateTime &end)
    {
        auto *a = new UserAccount;
        // Must come before the assignments below, since a reset after them would undo them.
        store.resetAccount(a, true);
        a->name = name;
        a->password = password;
        a->owner = QStringLiteral("CA000001");
        a->emailList = UserAccountStore::defaultEmailFlags();
        a->byTime.mode = 1;
        a->endTime = end;
        store.addUserAccount(a);
    }
    // Declared before the store, so it is created first and removed last: the folder still exists
    // while the store is being destroyed.
    QTemporaryDir dir;
    UserAccountStore store;
};

} // namespace

// Qt Test calls each private slot as a test, and a slot whose name ends in _data supplies the rows
// for its partner. The server tests build a fresh Rig, but the temporary folders and the
// AppSettings instance are shared by the whole run. A test must therefore clear the logs or
// settings groups it depends on, and put back settings it changed.
class TestServerTasks : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the folders are in place before any Rig is
    // built.
    void initTestCase() { setUpProgram(m_home, m_data); }

    void baseNumberLookups();
    void processorLookupByType_data();
    void processorLookupByType();
    void registryFollowsSlotLife();
    void portCheck();
    void nameChecks_data();
    void nameChecks();
    void pushInNamesAreEscaped();
    void bulkPushOutToOwnHostHalves();
    void pushInRemoval();

    void minuteLineReachesLog();
    void idleClientsAfter200Seconds();
    void lateEveningReservationChangeSaved();
    void expiredEndTimeDisconnectsAndDisables();
    void forcedReparseWaitsThreeMinutes();
    void duplicateBaseNumbersRepaired();
    void helpPagesNeedHttpsSite();
    void expiryReminderMail();
    void expiryReminderMarkedOnlyOnceSent();
    void expiryReminderWaitsForTheServer();
    void timeReviewsRunAtStartAndEveryFourHours();

    void connectionsLogGolden();
    void connectionsLogWeekBoundary();

    void numberedGroupsLoadAndSave();
    void sorting_data();
    void sorting();
    void pushInAutoSortEveryMinute_data();
    void pushInAutoSortEveryMinute();

    void serialPortKeys_data();
    void serialPortKeys();

    void procParsers();
    void liveSampleAndConnectionRate();
    void memoryChangeNotes();
    void folderScanOffGuiThread();

private:
    // Members of the test object, so they last for all tests and are removed when it is destroyed.
    QTemporaryDir m_home, m_data;
};

void TestServerTasks::baseNumberLookups()
{
    // The Rig comes first in these tests for a reason: locals are destroyed in reverse order, so
    // the slots go while the server and its registry still exist and can be told about it.
    Rig rig;
    StreamSlotRegistry *reg = rig.server->slotKeeper().slotRegistry();
    FakeSlot relay(MountPtType::Relay, "R", 42);
    FakeSlot noProc(MountPtType::Relay, "N", 43, false);
    FakeSlot out(MountPtType::PushOut, "O", 50);
    // The PUSH-Out slot now has two numbers, 50 on its own record and 51 on its target, so the
    // lookups below can tell which one was compared.
    out.target.setBaseNumber(51);
    QVERIFY(reg->append(&noProc));
    QVERIFY(reg->append(&relay));
    QVERIFY(reg->append(&out));
    // noProc was appended first and holds index 0, so the relay is at 1. The number is compared as
    // its full nine-digit text: 42 without zeros and the eight-digit form both miss.
    QCOMPARE(reg->indexOfBaseNumber(StreamSlotRegistry::Relay, "000000042"), 1);
    QCOMPARE(reg->indexOfBaseNumber(StreamSlotRegistry::Relay, "42"), -1);
    QCOMPARE(reg->indexOfBaseNumber(StreamSlotRegistry::Relay, "00000042"), -1);
    QCOMPARE(reg->indexOfBaseNumber(StreamSlotRegistry::Relay, "000000043"), -1); // no processor
    // The last argument chooses the record for PUSH-Out slots. With true the target's 51 matches;
    // with false only the slot's own 50 does.
    QCOMPARE(reg->indexOfBaseNumber(StreamSlotRegistry::PushOut, "000000051", true), 0);
    QCOMPARE(reg->indexOfBaseNumber(StreamSlotRegistry::PushOut, "000000051", false), -1);
    QCOMPARE(reg->indexOfBaseNumber(StreamSlotRegistry::PushOut, "000000050", false), 0);

    FakeSlot a(MountPtType::Serial, "A"), b(MountPtType::Serial, "B");
    a.own.setAlias("X");
    b.own.setAlias("X");
    reg->append(&a);
    reg->append(&b);
    // Both slots carry the alias X. The lookup is expected to give the one appended last, so a
    // change to its search direction shows up here.
    QCOMPARE(reg->byName(StreamSlotRegistry::Serial, "X"), static_cast<StreamSlot *>(&b));
}

// Each row asks with a type and a name. A typed query searches its own list, a client query
// searches across the lists, and a PUSH-Out query finds nothing even for a name that exists.
void TestServerTasks::processorLookupByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // name of the slot whose processor is found, or empty
    QTest::newRow("relay") << int(MountPtType::Relay) << "REL" << "REL";
    QTest::newRow("relay-type-misses-serial") << int(MountPtType::Relay) << "SER" << "";
    QTest::newRow("serial") << int(MountPtType::Serial) << "SER" << "SER";
    QTest::newRow("push-out-never") << int(MountPtType::PushOut) << "REL" << "";
    // Two slots are named DUP: a PUSH-In without a processor and a serial one with a processor.
    // The result is empty, so the PUSH-In match ends the search instead of letting it go on to the
    // serial slot.
    QTest::newRow("client-push-in-gone") << int(MountPtType::Client) << "DUP" << "";
    QTest::newRow("client-any-list") << int(MountPtType::Client) << "SER" << "SER";
    QTest::newRow("near-by-name") << int(MountPtType::Near) << "NEARN" << "NEARN";
    // For this kind only the name counts; the alias of the same slot is no match.
    QTest::newRow("near-not-alias") << int(MountPtType::Near) << "NALIAS" << "";
    QTest::newRow("empty") << int(MountPtType::Client) << "" << "";
}

void TestServerTasks::processorLookupByType()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    Rig rig;
    StreamSlotRegistry *reg = rig.server->slotKeeper().slotRegistry();
    FakeSlot relay(MountPtType::Relay, "REL"), serial(MountPtType::Serial, "SER");
    FakeSlot gone(MountPtType::PushIn, "DUP", 0, false), serialDup(MountPtType::Serial, "DUP");
    FakeSlot near(MountPtType::Near, "NEARN");
    near.own.setAlias("NALIAS");
    for (FakeSlot *s : {&relay, &serial, &gone, &serialDup, &near})
        reg->append(s);
    // A bare record with type and name is all the lookup needs; it belongs to no slot and is not
    // in the registry.
    MountPt query;
    query.setType(type);
    query.setName(name);
    ProcessStreamView *p = reg->findProcessStream(&query);
    // The stream leads back to its slot's record, so the name tells which slot was found. Null is
    // turned into an empty string to fit the rows that expect no match.
    QCOMPARE(p ? p->getMountPt()->name() : QString(), expected);
}

// A slot can leave the registry in two ways: through removeSlot(), which also destroys the object
// later, or by being destroyed directly. Both must leave no entry behind.
void TestServerTasks::registryFollowsSlotLife()
{
    Rig rig;
    auto *slot = new FakeSlot(MountPtType::Relay, "R");
    rig.server->slotKeeper().addRelayStation(slot);
    // The entry holds a pointer into the slot's own record. It has to be gone before the slot is
    // destroyed, or it would point at freed memory.
    rig.server->clients().zideAddList().append({QStringLiteral("S"), QStringLiteral("R"), &slot->own});
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->slotsInUse(), 1);
    // Becomes null by itself when the object is destroyed, so the test can watch for the deletion
    // without touching the slot.
    QPointer<QObject> guard(slot);
    QVERIFY(rig.server->slotKeeper().removeSlot(slot));
    // The ZIDE entry goes at once, the object with the event loop.
    QVERIFY(rig.server->clients().zideAddList().isEmpty());
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->slotsInUse(), 0);
    // Runs the event loop while it waits. A plain check here would fail, because the deletion has
    // not been carried out yet.
    QTRY_VERIFY(guard.isNull());

    auto *other = new FakeSlot(MountPtType::Serial, "S");
    rig.server->slotKeeper().addSerialStation(other);
    delete other; // destruction alone unlists it
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::Serial), 0);
}

// A port is taken if it is 0, if a listener of the server uses it, if a slot reports it as its
// listening port, or if it is set as the Avl port. The last check is the counterpart: a
// neighbouring number that nobody uses is free.
void TestServerTasks::portCheck()
{
    Rig rig;
    QVERIFY(rig.start(0));
    // Listener 3 is created before it is started, while listener 0 can be started straight away.
    // Its real port is asked for afterwards with listeningPort().
    rig.server->listeners().createExtraListener(3);
    QVERIFY(rig.start(3));
    FakeSlot raw(MountPtType::RawTcp, "RAW");
    raw.port = 45999;
    rig.server->slotKeeper().slotRegistry()->append(&raw);
    QVERIFY(!rig.server->slotKeeper().isPortFree(0));
    QVERIFY(!rig.server->slotKeeper().isPortFree(rig.server->listeners().listeningPort(0)));
    QVERIFY(!rig.server->slotKeeper().isPortFree(rig.server->listeners().listeningPort(3)));
    QVERIFY(!rig.server->slotKeeper().isPortFree(45999));
    rig.server->slotKeeper().setAvlPort(45998);
    QVERIFY(!rig.server->slotKeeper().isPortFree(45998));
    QVERIFY(rig.server->slotKeeper().isPortFree(45997));
}

// The rows run against a relay with the alias abc, a PUSH-Out slot with the target TGT, and a
// relay and a serial slot that are both called SAME. The kind column is the text reported for the
// slot that holds the name.
void TestServerTasks::nameChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("skipPushOut");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("free");
    QTest::addColumn<QString>("kind");
    // The spaces around the name are ignored and the case does not matter, so this collides with
    // the alias abc.
    QTest::newRow("alias-any-case") << " ABC " << false << false << false << "Remote-Relay Stream";
    // Same alias, but compared with exact case: ABC and abc are two names, so it is free.
    QTest::newRow("alias-exact-case") << "ABC" << false << true << true << "";
    // It is the target's name that is found here, not the slot's own name O1. The next row shows
    // that skipping PUSH-Out slots frees the name again.
    QTest::newRow("push-out-target") << "TGT" << false << false << false << "PUSH_Out Stream (out)";
    QTest::newRow("push-out-skipped") << "TGT" << true << false << true << "";
    // The relay called SAME is appended before the serial slot, yet the serial one is reported.
    // The order in which the kinds are searched decides, not the order of adding.
    QTest::newRow("serial-first") << "SAME" << false << false << false << "Serial Stream";
    // A name of spaces only is refused without any slot holding it, so no kind is reported.
    QTest::newRow("blank") << "  " << false << false << false << "";
}

void TestServerTasks::nameChecks()
{
    QFETCH(QString, name);
    QFETCH(bool, skipPushOut);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, free);
    QFETCH(QString, kind);
    Rig rig;
    StreamSlotRegistry *reg = rig.server->slotKeeper().slotRegistry();
    FakeSlot relay(MountPtType::Relay, "R1"), out(MountPtType::PushOut, "O1");
    FakeSlot serial(MountPtType::Serial, "SAME"), relay2(MountPtType::Relay, "SAME");
    relay.own.setAlias("abc");
    out.target.setName("TGT");
    for (FakeSlot *s : {&relay, &out, &relay2, &serial})
        reg->append(s);
    QString found;
    // Both results are checked: a free name must also leave the kind empty, so a stale or partial
    // text would fail the row.
    QCOMPARE(rig.server->nameChecks().isMountPtNameFree(name, skipPushOut, &found, caseSensitive), free);
    QCOMPARE(found, kind);
}

// Mount point names come from outside and end up in HTML. The name used here contains a bold tag,
// which must appear as text and must not become part of the markup.
void TestServerTasks::pushInNamesAreEscaped()
{
    Rig rig;
    FakeSlot push(MountPtType::PushIn, "<b>x");
    rig.server->slotKeeper().addPushInStream(&push);
    QString out;
    QVERIFY(!rig.server->nameChecks().nameUsageText("x", &out, false, false));
    QVERIFY(out.contains("PUSH_In Stream: <font color=blue><b>&lt;b&gt;x</b>"));
    // This is what the output would contain if the name followed the text's own bold tag without
    // being escaped.
    QVERIFY(!out.contains("<b><b>x"));
    // For a name that is free the function returns true and leaves the text empty.
    QString none;
    QVERIFY(rig.server->nameChecks().nameUsageText("zzz", &none, false, false));
    QVERIFY(none.isEmpty());
}

// Pushing to the server's own address makes only half the number of streams asked for: 5 requested
// gives 2, by whole-number division. Six relays are there, so the supply of sources is not what
// limits it.
void TestServerTasks::bulkPushOutToOwnHostHalves()
{
    Rig rig;
    for (int i = 0; i < 6; ++i)
        rig.server->slotKeeper().addRelayStation(new FakeSlot(MountPtType::Relay, QStringLiteral("R%1").arg(i)));
    QStringList targets;
    // Stands in for the code that builds a slot. The recorded targets show how often it was
    // called, which is how the test counts the streams.
    auto make = [&](StreamSlot *, const QString &target) -> StreamSlot * {
        targets << target;
        auto *s = new FakeSlot(MountPtType::PushOut, target);
        s->target.setName(target);
        return s;
    };
    const QString own = rig.server->listeners().advertisedAddress(0);
    QVERIFY(rig.server->slotKeeper().addBulkPushOutStreams(5, own, 2101, "u", "pw", make));
    QCOMPARE(targets.size(), 2);
    // Refused as a whole: the call returns false and the maker is not asked again, so the count
    // stays at 2.
    QVERIFY(!rig.server->slotKeeper().addBulkPushOutStreams(5, "other.example", 2101, "u", "", make));
    QCOMPARE(targets.size(), 2);
}

// Removal works only for a stream that was added. It takes the slot off the registry and reports a
// named stream on the console and in the log.
void TestServerTasks::pushInRemoval()
{
    Rig rig;
    clearLogs(rig.server.data());
    rig.server->weeklyLog().openConnectionsLog(QString());
    FakeSlot push(MountPtType::PushIn, "<b>x"), stranger(MountPtType::PushIn, "Y"), nameless(MountPtType::PushIn, "");
    rig.server->slotKeeper().addPushInStream(&push);
    rig.server->slotKeeper().addPushInStream(&nameless);
    // This slot was never added, so the call must return false and leave the other two alone.
    QVERIFY(!rig.server->slotKeeper().removePushInStream(&stranger));
    QVERIFY(rig.server->slotKeeper().removePushInStream(&push));
    QVERIFY(rig.server->slotKeeper().removePushInStream(&nameless));
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn), 0);
    QVERIFY(consoleHas(rig.console, "Removed PUSH-In stream <b>&lt;b&gt;x</b>"));
    // Taking the first file is enough, since the folder was cleared and a single log opened above.
    const QByteArray log = readAll(QDir(logFolder(rig.server.data())).filePath(logFiles(rig.server.data()).first()));
    QCOMPARE(log.count("Removed PUSH-In stream"), 1); // none for the nameless one
    QVERIFY(log.contains(" NoPostOkData\r\n"));

    rig.server->counters().setLastStreamUserCount("S", 4);
    QCOMPARE(rig.server->counters().getLastStreamUserCount("S"), 4);
    // Once the server is quitting, the count reads 0 although 4 was stored just before. This comes
    // last because the flag changes the server for whatever follows.
    rig.server->setQuitting(true);
    QCOMPARE(rig.server->counters().getLastStreamUserCount("S"), 0);
}

// The task is called directly instead of through the scheduler, and the run is still counted. The
// log must be open beforehand, because the summary line is written into it.
void TestServerTasks::minuteLineReachesLog()
{
    Rig rig;
    clearLogs(rig.server.data());
    rig.server->weeklyLog().openConnectionsLog(QString());
    rig.server->slotKeeper().addRelayStation(new FakeSlot(MountPtType::Relay, "R"));
    FakeSlot push(MountPtType::PushIn, "P");
    rig.server->slotKeeper().addPushInStream(&push);
    rig.server->tasks().do1MinuteTasks(rig.clock.nowUtc());
    const QStringList files = logFiles(rig.server.data());
    QCOMPARE(files.size(), 1);
    const QByteArray text = readAll(QDir(logFolder(rig.server.data())).filePath(files.first()));
    QVERIFY2(text.contains("### One-Minute Tasks have been run, Up: "), text.constData());
    // It names users and addresses: nobody else may read it.
    QCOMPARE(modeOf(QDir(logFolder(rig.server.data())).filePath(files.first())), QFile::ReadOwner | QFile::WriteOwner);
    // The two streams are the relay and the PUSH-In slot, so the total covers more than one kind.
    QVERIFY(text.contains(", Clients: 0 / 0, Streams: 2 \r\n"));
    QCOMPARE(rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute), 1);
}

// Idle time is measured from the last send, and a client is marked only when it exceeds 200
// seconds. Three clients show the limit: one exactly on it, one just over it, and a PUSH-In source
// that is exempt.
void TestServerTasks::idleClientsAfter200Seconds()
{
    Rig rig;
    CasterConnection *at200 = addNamedClient(rig.server.data(), "S");
    CasterConnection *at201 = addNamedClient(rig.server.data(), "S");
    CasterConnection *source = addNamedClient(rig.server.data(), "P");
    at201->touchLastSend();
    rig.clock.advanceMs(1000);
    at200->touchLastSend();
    source->touchLastSend();
    source->setPushInSource(true);
    // Now at201 has been idle for 200 seconds and at200 for 199. Neither is over the limit, so the
    // first run below must mark nobody.
    rig.clock.advanceMs(199000);
    // The wall clock jumps ahead an hour (the operator or NTP sets it): idle
    // time is monotonic, so nobody is idle for it.
    rig.clock.setWallClock(rig.clock.nowUtc().addSecs(3600));
    FakeViewer viewer;
    rig.server->setHelpViewer(&viewer);
    rig.server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QVERIFY(!at200->isMarkedForDisconnect());
    QVERIFY(!at201->isMarkedForDisconnect());
    // The document viewer's map tab is refreshed (the viewer decides
    // whether it is shown); nothing else of it is asked.
    QCOMPARE(viewer.refreshed, QStringList{QStringLiteral("Caster Map")});
    QVERIFY(viewer.opened.isEmpty());
    // Detached here, so the later runs in this test go without a viewer.
    rig.server->setHelpViewer(nullptr);

    rig.clock.advanceMs(1000); // at201: 201 s, at200: 200 s
    rig.server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QVERIFY(!at200->isMarkedForDisconnect());
    QVERIFY(at201->isMarkedForDisconnect());
    QCOMPARE(at201->disconnectReason(), QStringLiteral("removed at 5min tasks"));

    // By now at200 and the source have been silent for the same 5200 seconds. Only their role
    // differs, so only at200 may be marked.
    rig.clock.advanceMs(5000000);
    rig.server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QVERIFY(at200->isMarkedForDisconnect());
    QVERIFY(!source->isMarkedForDisconnect()); // a pushing source is never idle
}

// A change made within a minute of the last save has to wait, and must still be saved by a later
// run after midnight. Working with the time of day alone would fail: 00:00:31 is 31 seconds into
// the day and 23:59:00 is 86340, which gives a negative gap.
void TestServerTasks::lateEveningReservationChangeSaved()
{
    Rig rig;
    QTemporaryDir dir;
    ResSettings file(dir.filePath("reservations"));
    PushedInReservations store;
    store.setFiles(&file, AppSettings::instance());
    rig.clock.setWallClock(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 0), Qt::UTC));
    store.init(false, &rig.console, nullptr, QStringLiteral("m"));
    PushInReservation r;
    r.mountPt = QStringLiteral("LATE");
    r.baseNum = QStringLiteral("000000321");
    store.addReservation(r);
    // This save, at 23:59:00, starts the 60 seconds that the minute task counts from.
    QVERIFY(store.saveReservations());
    rig.server->setReservations(&store);
    auto savedText = [&]() {
        // Brings the settings object and its file in line before the file is read; otherwise a
        // value still held in memory could be missed.
        file.sync();
        return readAll(dir.filePath("reservations"));
    };

    rig.clock.advanceMs(30000); // 23:59:30
    rig.clock.setWallClock(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 30), Qt::UTC));
    // noteAt() gives a reference, so the text is written past the store's own bookkeeping. The
    // setDirty() call on the next line is what tells the store that there is something to save.
    store.noteAt(0) = QStringLiteral("changed-late");
    store.setDirty(QStringLiteral("LATE"), true);
    // 30 and 29 seconds make 59 since the save, one short of the minute.
    rig.clock.advanceMs(29000);
    rig.server->tasks().do1MinuteTasks(rig.clock.nowUtc());
    QVERIFY(!savedText().contains("changed-late")); // under 60 s since the last save

    // 59 and 32 seconds make 91 since the save, which is the same distance as from 23:59:00 to
    // 00:00:31 on the wall clock.
    rig.clock.advanceMs(32000); // past midnight
    rig.clock.setWallClock(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 31), Qt::UTC));
    rig.server->tasks().do1MinuteTasks(rig.clock.nowUtc());
    QVERIFY(savedText().contains("changed-late"));
    // The store is destroyed before the rig, so the server lets go of it first.
    rig.server->setReservations(nullptr);
}

// Of three accounts, two have an end in the past, by one second and by one minute, and one ends in
// an hour. The pass must disconnect and disable exactly the expired two.
void TestServerTasks::expiredEndTimeDisconnectsAndDisables()
{
    Rig rig;
    FakeReview review;
    review.users << "alice" << "bob" << "carol";
    const QDateTime now = rig.clock.nowUtc();
    review.ends.insert(0, now.addSecs(-1));
    review.ends.insert(1, now.addSecs(3600));
    review.ends.insert(2, now.addSecs(-60));
    rig.server->setAccountReview(&review);
    QVector<CasterConnection *> clients;
    for (const QString &user : review.users) {
        CasterConnection *c = addNamedClient(rig.server.data(), "S");
        // The user name on the connection's record is the link to the account: the review finds
        // the index by this label.
        c->mountPt()->setUserName(user);
        clients << c;
    }
    rig.server->tasks().do5MinuteTasks(now);
    QVERIFY(clients[0]->isMarkedForDisconnect());
    QVERIFY(!clients[1]->isMarkedForDisconnect());
    QVERIFY(clients[2]->isMarkedForDisconnect());
    QCOMPARE(review.disabled, (QList<int>{0, 2}));
    // Two accounts were disabled, but the details are saved once for the whole pass.
    QCOMPARE(review.detailSaves, 1);
    QVERIFY(consoleHas(rig.console, "Multiple Connect Time Disconnects Just Occurred"));

    // With anonymous access no account is reviewed.
    Rig rig2;
    FakeReview open;
    open.anonymous = true;
    open.users << "dave";
    open.ends.insert(0, now.addSecs(-1));
    rig2.server->setAccountReview(&open);
    // Same situation as for the expired accounts above; only the anonymous flag differs, so it
    // alone keeps this client connected.
    CasterConnection *d = addNamedClient(rig2.server.data(), "S");
    d->mountPt()->setUserName("dave");
    rig2.server->tasks().do5MinuteTasks(now);
    QVERIFY(!d->isMarkedForDisconnect());
    QVERIFY(open.disabled.isEmpty());
}

// A relay and a PUSH-In slot share one name. Forcing takes the first that has been up for more
// than three minutes, with the relay tried before the PUSH-In.
void TestServerTasks::forcedReparseWaitsThreeMinutes()
{
    Rig rig;
    auto *relay = new FakeSlot(MountPtType::Relay, "RTCM");
    auto *push = new FakeSlot(MountPtType::PushIn, "RTCM");
    rig.server->slotKeeper().addRelayStation(relay);
    rig.server->slotKeeper().addPushInStream(push);
    relay->connections = 4;
    // Exactly three minutes, 180000 ms, is not enough; one millisecond more is.
    relay->stream.upMs = 180000;
    push->stream.upMs = 180000;
    QVERIFY(!rig.server->tasks().forceParseOverride("RTCM"));
    QVERIFY(!relay->forced && !push->forced);

    push->stream.upMs = 180001; // the relay is too young, so the push-in goes
    QVERIFY(rig.server->tasks().forceParseOverride("RTCM"));
    QVERIFY(push->forced && !relay->forced);

    // Now both are old enough and the relay wins. Its statistics are reset and its connection
    // count goes up by one, from 4 to 5. The PUSH-In flag is still set from the previous call, so
    // it says nothing here.
    relay->stream.upMs = 180001;
    QVERIFY(rig.server->tasks().forceParseOverride("RTCM"));
    QVERIFY(relay->forced && relay->reset);
    QCOMPARE(relay->connections, 5);
    delete push;
}

void TestServerTasks::duplicateBaseNumbersRepaired()
{
    Rig rig;
    // Without any slots the highest number is taken as 100. The stored last number, 50, is below
    // that, so the check raises it to 101. The result is false because no slot had to change.
    QCOMPARE(rig.server->tasks().highestBaseNumber(), 100);
    rig.server->counters().setLastBaseNumber(50);
    QVERIFY(!rig.server->tasks().checkBaseNumbers());
    QCOMPARE(rig.server->counters().lastBaseNumber(), 101);

    StreamSlotRegistry *reg = rig.server->slotKeeper().slotRegistry();
    FakeSlot a(MountPtType::Serial, "A", 150), b(MountPtType::Relay, "B", 150), c(MountPtType::Near, "C", 160);
    for (FakeSlot *s : {&a, &b, &c})
        reg->append(s);
    // The highest number in use is 160, so the counter first moves to 161. The conflict over 150
    // then takes the next one, 162. The serial slot is the one renumbered and the relay keeps 150.
    QVERIFY(rig.server->tasks().checkBaseNumbers());
    QCOMPARE(rig.server->counters().lastBaseNumber(), 162); // 161 from the highest, then one for the conflict
    QCOMPARE(a.own.baseNumber(), 162);
    QCOMPARE(b.own.baseNumber(), 150);
    QCOMPARE(c.own.baseNumber(), 160);
    QVERIFY(consoleHas(rig.console, "The Serial stream <b>A</b> had an indexing conflict. Changed from 150 to now be 162"));
    // A second pass finds nothing left to repair, so the check can run repeatedly without using up
    // numbers.
    QVERIFY(!rig.server->tasks().checkBaseNumbers());
}

// The prompts work in pairs of calls: the first opens the pages and sets the state to 1, the
// second only clears it. That is why each case below is followed by one more call, without which
// the next case would do nothing but tidy up.
void TestServerTasks::helpPagesNeedHttpsSite()
{
    Rig rig;
    FakeViewer viewer;
    rig.server->setHelpViewer(&viewer);
    AppSettings::instance()->setMisc("helpSiteUrl", QString());
    rig.server->settings().setStartCount(1);
    rig.server->tasks().doNewUserPrompts();
    QVERIFY(viewer.opened.isEmpty());
    QCOMPARE(rig.server->tasks().promptState(), 1);
    rig.server->tasks().doNewUserPrompts(); // tidies up only
    QCOMPARE(rig.server->tasks().promptState(), 0);

    // An address without TLS is treated like a missing one: no page is opened.
    AppSettings::instance()->setMisc("helpSiteUrl", "http://help.example");
    rig.server->tasks().doNewUserPrompts();
    QVERIFY(viewer.opened.isEmpty());
    rig.server->tasks().doNewUserPrompts();

    AppSettings::instance()->setMisc("helpSiteUrl", "https://help.example");
    rig.server->tasks().doNewUserPrompts();
    QCOMPARE(viewer.opened, QStringList{"Welcome=https://help.example/newusers/welcome.html"});
    rig.server->tasks().doNewUserPrompts();

    viewer.opened.clear();
    // At the tenth start more topics are opened. The welcome page comes first and is opened once
    // more at the end, so the first and last entries are equal.
    rig.server->settings().setStartCount(10);
    rig.server->tasks().doNewUserPrompts();
    QCOMPARE(viewer.opened.first(), QStringLiteral("Welcome=https://help.example/newusers/welcome.html"));
    QVERIFY(viewer.opened.contains("Other Topics=https://help.example/newusers/other_topics.html"));
    QVERIFY(viewer.opened.contains("User Setup=https://help.example/newusers/user_setup.html"));
    QCOMPARE(viewer.opened.last(), viewer.opened.first());
    // The settings instance is shared by all tests, so the address is taken out again.
    AppSettings::instance()->setMisc("helpSiteUrl", QString());
    // With true the link ends in exactly one slash, added only if it is not there yet. With false
    // the address is returned as it is.
    QCOMPARE(rig.server->tasks().siteLink("https://a.example", true), QStringLiteral("https://a.example/"));
    QCOMPARE(rig.server->tasks().siteLink("https://a.example/", true), QStringLiteral("https://a.example/"));
    QCOMPARE(rig.server->tasks().siteLink("https://a.example", false), QStringLiteral("https://a.example"));
}

// Without a mail service, or with an owner address that is not valid, the notice fails, says so on
// the console and sends nothing. The good case in between checks the text of the mail.
void TestServerTasks::expiryReminderMail()
{
    Rig rig;
    Accounts accounts(&rig.console);
    accounts.add("alice", "s3cret!", rig.clock.nowUtc().addSecs(30 * 3600));
    Mailer mailer;
    Customers customers;
    rig.server->setAccountStore(&accounts.store);
    rig.server->setCustomerDirectory(&customers);
    QVERIFY(!rig.server->tasks().sendAccountExpiryNotice(0, 30, rig.clock.nowUtc()));
    QVERIFY(consoleHas(rig.console, "Unable to create eMail handler."));
    rig.server->setMailer(&mailer);
    QVERIFY(rig.server->tasks().sendAccountExpiryNotice(0, 30, rig.clock.nowUtc()));
    QCOMPARE(mailer.to, QStringList{"owner@example.com|NTRIP User Account: alice Expiring"});
    // The 30 hours passed in are split into 24 and 6, hence one day and six hours.
    QVERIFY(mailer.bodies.first().contains("<b>1</b> days <b>6</b> hours"));
    QVERIFY(mailer.bodies.first().contains("Summary of User Account: <font color=blue><b>alice</b>"));
    // The account's password must not travel with the reminder.
    QVERIFY(!mailer.bodies.first().contains("s3cret!"));
    QVERIFY(consoleHas(rig.console, "Owner &lt;One&gt;"));
    customers.email = QStringLiteral("not-an-address");
    QVERIFY(!rig.server->tasks().sendAccountExpiryNotice(0, 30, rig.clock.nowUtc()));
    // Still the one mail from before: the invalid address was rejected before the mail service was
    // called.
    QCOMPARE(mailer.to.size(), 1);
    QVERIFY(consoleHas(rig.console, "<b>invalid email</b> [not-an-address]"));
}

// The one-day mark stands for a mail that went out. If it were set on a failed attempt, the owner
// would not be reminded at all.
void TestServerTasks::expiryReminderMarkedOnlyOnceSent()
{
    Rig rig;
    Accounts accounts(&rig.console);
    // 29 hours ahead already counts as the last day for the reminder.
    accounts.add("soon", "pw", rig.clock.nowUtc().addSecs(29 * 3600));
    Customers customers;
    rig.server->setAccountStore(&accounts.store);
    rig.server->setCustomerDirectory(&customers);
    Mailer mailer;
    QString report;
    // No mail service, then an owner address that is no address: nothing
    // went, so nothing is marked and the next run tries again.
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QVERIFY(!accounts.store.remindsOneDay(0));
    rig.server->setMailer(&mailer);
    customers.email = QStringLiteral("not-an-address");
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QVERIFY(!accounts.store.remindsOneDay(0));
    QVERIFY(mailer.to.isEmpty());
    customers.email = QStringLiteral("owner@example.com");
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QVERIFY(accounts.store.remindsOneDay(0));
    QCOMPARE(mailer.to, QStringList{"owner@example.com|NTRIP User Account: soon Expiring"});
    // The account is marked now, so another review sends nothing more.
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QCOMPARE(mailer.to.size(), 1);
}

// With a mail service that answers later there are three states: not sent, queued, and accepted.
// Only the last one sets the mark, while the queued state alone is enough to hold back a second
// mail.
void TestServerTasks::expiryReminderWaitsForTheServer()
{
    Rig rig;
    Accounts accounts(&rig.console);
    accounts.add("soon", "pw", rig.clock.nowUtc().addSecs(29 * 3600));
    Customers customers;
    AnsweringMailer mailer;
    rig.server->setAccountStore(&accounts.store);
    rig.server->setCustomerDirectory(&customers);
    rig.server->setMailer(&mailer);
    QString report;
    // Queued: said so, not marked, and not queued twice while in flight.
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QCOMPARE(mailer.subjects.size(), 1);
    QVERIFY(!accounts.store.remindsOneDay(0));
    QVERIFY(consoleHas(rig.console, "A reminder email has been queued for the owner"));
    QVERIFY(!consoleHas(rig.console, "has been sent to the owner"));
    // The first mail has no answer yet, so this review must not queue another.
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QCOMPARE(mailer.subjects.size(), 1);
    // Refused (AUTH): still not marked, and the next review tries again.
    mailer.answer(false);
    QVERIFY(!accounts.store.remindsOneDay(0));
    QVERIFY(consoleHas(rig.console, "535 Authentication failed"));
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QCOMPARE(mailer.subjects.size(), 2);
    // Accepted: marked and said so; no third mail.
    mailer.answer(true);
    QVERIFY(accounts.store.remindsOneDay(0));
    QVERIFY(consoleHas(rig.console, "A reminder email has been sent to the owner"));
    rig.server->reports().reviewTimeRestrictedUsers(&report, true);
    QCOMPARE(mailer.subjects.size(), 2);
}

// The clock is moved by ticks, so the scheduler decides what runs. The first review comes after
// ten minutes of running, and the following ones with the four-hour task.
void TestServerTasks::timeReviewsRunAtStartAndEveryFourHours()
{
    Rig rig;
    Accounts accounts(&rig.console);
    const QDateTime start = rig.clock.nowUtc();
    accounts.add("soon", "pw", start.addSecs(29 * 3600));  // the last day from the start
    // At the first review this account still has almost 32 hours and 50 minutes and gets no mail.
    // Four hours later it is below 29 hours and is due.
    accounts.add("later", "pw", start.addSecs(33 * 3600)); // the last day four hours on
    Mailer mailer;
    Customers customers;
    rig.server->setAccountStore(&accounts.store);
    rig.server->setCustomerDirectory(&customers);
    rig.server->setMailer(&mailer);
    const QString initial = QStringLiteral("Running initial checks for any Date/Time Restricted  User Accounts...");

    // 599 seconds is just under the ten minutes, so nothing may have run.
    rig.tick(599000);
    QVERIFY(mailer.to.isEmpty());
    rig.tick(2000); // past ten minutes of running
    QCOMPARE(mailer.to, QStringList{"owner@example.com|NTRIP User Account: soon Expiring"});
    // One more tick after the first review, to show that the initial check is not repeated; the
    // count below must be 1.
    rig.tick(2000);
    int initialRuns = 0;
    for (const ConsoleEntry &e : rig.console.snapshot())
        initialRuns += e.text == initial ? 1 : 0;
    QCOMPARE(initialRuns, 1);

    rig.tick(4 * 3600 * 1000); // a late tick only catches up
    rig.tick(2000);            // the four-hour task
    QVERIFY(consoleHas(rig.console, "Reviewing  <font color=blue><b>2</b></font> User Accounts"));
    // The first account appears only once, because its mark from the initial review still holds.
    QCOMPARE(mailer.to, (QStringList{"owner@example.com|NTRIP User Account: soon Expiring",
                                     "owner@example.com|NTRIP User Account: later Expiring"}));
}

// Compares the whole log, byte for byte, with an expected text. The clock stands still from
// opening to closing, so all stamps are equal and all durations are zero.
void TestServerTasks::connectionsLogGolden()
{
    Rig rig;
    clearLogs(rig.server.data());
    rig.clock.setWallClock(QDateTime(QDate(2024, 3, 6), QTime(10, 20, 30, 400), Qt::UTC));
    // These come out in the header in reverse order, as 9/8/7, followed by a 0.
    rig.server->counters().setLifetimeTotals(7, 8, 9);
    rig.server->weeklyLog().openConnectionsLog(QStringLiteral("extra start\r\n"));
    rig.server->weeklyLog().writeCountsBlock(rig.server->connectionsLog());
    rig.server->weeklyLog().closeConnectionsLog();
    const QStringList files = logFiles(rig.server.data());
    QCOMPARE(files.size(), 1);
    const QByteArray got = readAll(QDir(logFolder(rig.server.data())).filePath(files.first()));

    const QString stamp = QStringLiteral("2024-03-06,10:20:30.400");
    // Values that depend on the machine or the installation, such as the host name and the install
    // id, are asked for at run time, so the text matches on any machine.
    QString expected = QStringLiteral("###\r\n### VESK, Vesk NTRIP Connections Log \r\n### %1/%2/3.19.00   9/8/7/0 \r\n"
                                      "### The Caster IPs values are:\r\n")
                           .arg(rig.server->settings().installId(), QSysInfo::machineHostName());
    // The listener lines come from the server's own description function, so this test checks
    // their place in the header and not their wording.
    expected += rig.server->listeners().listenersDescription("### ", "\r\n");
    expected += QStringLiteral(
        "###\r\n"
        "# A Weekly log listing all VESK status and caster stream connections\r\n"
        "# In a comma separated format for each records type\r\n"
        "# Some start with '#' and some do not.  \r\n"
        "# The Format for caster streams:\r\n"
        "# user:pw@casterURL:PORT/MountPt, slotID, state, Date, Time, Bytes Read, Bytes Sent,  Retries,  "
        "CurrentUsers/AllUsers, Comment\r\n"
        "# The Format for client connection records: \r\n"
        "# # C: iStr, user, state, Date, Time, mountPt, ip:port, out/in, connect time, NMEAcnt, whereLat, whereLon \r\n"
        "# Some start with '<' which are html comments, generally can ignore\r\n"
        "\r\n");
    expected += QStringLiteral("\r\n\r\n##\r\n## VESK: Started, [Ver 3.19.00 of %1],at,%2 \r\nextra start\r\n")
                    .arg(buildDateText(), stamp);
    expected += QStringLiteral("#\r\n# C:Counts,0,0,%1,%2\r\n").arg(stamp, durationText(0, true, true));
    expected += QStringLiteral("# VESK: Shutting Down, [Ver 3.19.00],at,%1 \r\n").arg(stamp);
    expected += QStringLiteral("# Caster: 0:%1 Active overall for:, %2, which is, 0.00%, percent of entire App time\r\n")
                    .arg(rig.server->listeners().casterName(0), durationText(0, false, true));
    expected += QStringLiteral("# VESK: Ran for:, %1, stopping:, %2 \r\n").arg(durationText(0, false, true), stamp);
    expected += QStringLiteral("# VESK: Ended, [Ver 3.19.00 of %1],at,%2 \r\n").arg(buildDateText(), stamp);
    expected += QStringLiteral("### File closed.\r\n#\r\n#\r\n#\r\n\r\n\r\n\r\n");
    QCOMPARE(QString::fromLatin1(got), expected);
    QCOMPARE(got, expected.toLatin1());
}

// The log is opened on a Saturday evening and closed eleven days later, with no writing in
// between. Closing must start a file for the new week before it writes its last lines.
void TestServerTasks::connectionsLogWeekBoundary()
{
    Rig rig;
    clearLogs(rig.server.data());
    rig.clock.setWallClock(QDateTime(QDate(2024, 3, 9), QTime(23, 0), Qt::UTC));
    rig.server->weeklyLog().openConnectionsLog(QString());
    rig.clock.setWallClock(QDateTime(QDate(2024, 3, 20), QTime(1, 0), Qt::UTC));
    rig.server->weeklyLog().closeConnectionsLog();
    const QStringList files = logFiles(rig.server.data());
    QCOMPARE(files.size(), 2);
    const QByteArray second = readAll(QDir(logFolder(rig.server.data())).filePath(files.last()));
    QVERIFY(second.startsWith("###\r\n### VESK, Vesk NTRIP Connections Log \r\n"));
    const int header = second.indexOf("# Some start with '<'");
    const int closing = second.indexOf("# VESK: Shutting Down");
    // The order matters: the new file needs its complete header before the closing lines, or it
    // would begin in the middle of a report.
    QVERIFY(header > 0 && closing > header);
    QVERIFY(second.endsWith("### File closed.\r\n#\r\n#\r\n#\r\n\r\n\r\n\r\n"));
}

// Feeds fixed texts in the format of the Linux proc files to the parsers, so the results do not
// depend on the machine.
void TestServerTasks::procParsers()
{
    const QByteArray status = "Name:\tvesk\nVmHWM:\t   2048 kB\nVmRSS:\t   1024 kB\nRssAnon:\t    512 kB\n"
                              "RssFile:\t 400 kB\nVmSwap:\t       0 kB\n";
    // The process name in parentheses itself contains a space and parentheses. Splitting the line
    // at blanks from the start would shift the fields, so counting has to begin after the last
    // closing parenthesis.
    const QByteArray stat = "1234 (vesk (x) y) S 1 1234 1234 0 -1 4194560 150 0 7 0 5 3 0 0 20 0 4 0";
    ProcessMemoryRecord r;
    r.fill(status, stat);
    QCOMPARE(r.workingSet, quint64(1024 * 1024));
    QCOMPARE(r.peakWorkingSet, quint64(2048 * 1024));
    QCOMPARE(r.privateBytes, quint64(512 * 1024));
    // The sum of 150 minor and 7 major page faults.
    QCOMPARE(r.pageFaultCount, quint64(157));

    const QByteArray meminfo = "MemTotal:       8000000 kB\nMemFree:        1000000 kB\nMemAvailable:   2000000 kB\n"
                               "CommitLimit:    6000000 kB\nCommitted_AS:   1500000 kB\n";
    SystemMemoryRecord m;
    m.fill(meminfo);
    // 8000000 kB in total with 2000000 available leaves 6000000 in use, which is 75 percent. The
    // virtual figure is the commit limit minus what is committed: 6000000 - 1500000 = 4500000 kB.
    QCOMPARE(m.loadPercent, 75);
    QCOMPARE(m.availPhysical, quint64(2000000) * 1024);
    QCOMPARE(m.availVirtual, quint64(4500000) * 1024);
    SystemMemoryRecord over;
    // More is committed than the limit allows. The values are unsigned, so 10 - 20 would wrap to a
    // huge number; the result has to stop at 0.
    over.fill("MemTotal: 100 kB\nMemAvailable: 100 kB\nCommitLimit: 10 kB\nCommitted_AS: 20 kB\n");
    QCOMPARE(over.availVirtual, quint64(0));
    QCOMPARE(over.loadPercent, 0);
}

// The first part only checks that real readings succeed and are above zero. The second checks the
// connection figures, where 92 is the number since the previous sample and 93 the rate per minute
// of running.
void TestServerTasks::liveSampleAndConnectionRate()
{
    Rig rig;
    ProcessMemoryRecord live;
    QVERIFY(live.sample());
    QVERIFY(live.workingSet > 0);
    SystemMemoryRecord system;
    QVERIFY(system.sample());
    QVERIFY(system.totalPhysical > 0);

    QVERIFY(rig.start(0));
    rig.connectClient();
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 0);
    QCOMPARE(rig.server->memory().systemSample(93), 0); // the first minute
    QCOMPARE(rig.server->memory().systemSample(92), 0); // the first sample
    QCOMPARE(rig.server->memory().systemSample(1), 1);
    QCOMPARE(rig.server->memory().systemSample(25), 9999);
    QVERIFY(rig.server->memory().systemSample(23) >= 0);
    rig.clock.advanceMs(120000);
    rig.connectClient();
    rig.connectClient();
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 0);
    QCOMPARE(rig.server->memory().systemSample(92), 2);
    // One connection before the first sample and two after it make 3 in 2 minutes, and
    // whole-number division gives 1.
    QCOMPARE(rig.server->memory().systemSample(93), 1); // 3 connections in 2 minutes
}

// Every sample is compared with the one before it, not with the first. Notes are held back for the
// first 20 minutes, but the values from that time are still remembered.
void TestServerTasks::memoryChangeNotes()
{
    Rig rig;
    clearLogs(rig.server.data());
    rig.server->weeklyLog().openConnectionsLog(QString());
    quint64 privateMb = 100;
    // The source reads privateMb by reference, so changing the variable sets the next sample.
    // Shifting by 20 turns megabytes into bytes. Working memory stays at 50 MB and must therefore
    // cause no note.
    rig.server->memory().setMemorySource([&](ProcessMemoryRecord *p, SystemMemoryRecord *) {
        p->privateBytes = privateMb << 20;
        p->workingSet = quint64(50) << 20;
    });
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 0);
    privateMb = 110; // within the first 20 minutes: no note, yet remembered
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 0);
    // One millisecond past 20 minutes, so from here on notes are allowed.
    rig.clock.advanceMs(1200001);
    // Compared with the remembered 110 this is a rise of 3 MB, too small for a note. Had 110 been
    // forgotten, the rise from 100 would be 13 MB and a note would appear.
    privateMb = 113;
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 0);
    QVERIFY(!consoleHas(rig.console, "Private memory use has"));
    // 4 MB above 113, which is enough for a note.
    privateMb = 117;
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 0);
    QVERIFY(consoleHas(rig.console, "#<font color=blue><b>Note:</b></font> Private memory use has <b>INCREASED</b> by "
                                    "<b>4.00 MB</b>"));
    privateMb = 112;
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 0);
    QVERIFY(consoleHas(rig.console, "<b>DECREASED</b> by <b>-5.00 MB</b>"));
    QVERIFY(!consoleHas(rig.console, "Working memory use has"));
    const QByteArray log = readAll(QDir(logFolder(rig.server.data())).filePath(logFiles(rig.server.data()).first()));
    QVERIFY(log.contains("## Note: Private memory use has <b>INCREASED</b> by <b>4.00 MB</b> in the last minute of use, "
                         "now <b>117 MB</b>"));
}

// The size is worked out in the background. A request returns the cached value at once, and the
// true one is available when the scan has ended. Counted are the files at the top of the data
// folder and those in the pages and logs folders.
void TestServerTasks::folderScanOffGuiThread()
{
    Rig rig;
    const QDir data(rig.server->dataFilePath());
    data.mkpath("VESKpages");
    data.mkpath("VESKlogs");
    data.mkpath("deeper/inside");
    auto write = [&](const QString &path, int size) {
        QFile f(data.filePath(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    write("VESKpages/a.html", 1000);
    write("VESKpages/b.html", 2000);
    write("deeper/inside/not-counted.bin", 5000); // not recursive
    // The stores' own pending writes happen now, not while the scan reads
    // the folder: each write sets the store's whole copy aside for a moment.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The folder is shared with earlier tests, so the files already there are measured instead of
    // assumed. This has to happen before the scan starts, and nothing may write in between.
    const QStringList before = data.entryList(QDir::Files);
    qint64 topBytes = 0;
    for (const QString &f : before)
        topBytes += QFileInfo(data.filePath(f)).size();
    qint64 logBytes = 0;
    const QDir logs(data.filePath("VESKlogs"));
    for (const QString &f : logs.entryList(QDir::Files))
        logBytes += QFileInfo(logs.filePath(f)).size();

    QCOMPARE(rig.server->memory().dataFolderSize(true), quint64(0)); // the cache until the scan ends
    QVERIFY(rig.server->memory().isDataFolderScanRunning());
    // Waits with the event loop running, so that the end of the scan can be delivered to this
    // thread.
    QTRY_VERIFY(!rig.server->memory().isDataFolderScanRunning());
    // The 3000 are the two pages of 1000 and 2000 bytes. The 5000 bytes in the deeper folder are
    // missing from the sum on purpose.
    QCOMPARE(rig.server->memory().dataFolderSize(false), quint64(topBytes + logBytes + 3000));
    QVERIFY(consoleHas(rig.console, "Computing current size of the data folder"));
    QVERIFY(consoleHas(rig.console, "Current size of data storage folder:"));
    QVERIFY(rig.server->memory().dataFolderFileCount(false) >= 3);
}

// Slot groups are numbered, but the numbers may have gaps. Loading takes them in order, and saving
// writes them back as 0, 1, 2 without touching keys that are not numbered slots.
void TestServerTasks::numberedGroupsLoadAndSave()
{
    AppSettings *settings = AppSettings::instance();
    settings->remove("Nearest");
    settings->setValue("Nearest/autoStart", false);
    settings->setValue("Nearest/0/name", "A");
    settings->setValue("Nearest/1/name", "B");
    // The jump from 1 to 5 is the gap. This slot must load as number 2 and be saved as group 2.
    settings->setValue("Nearest/5/name", "C");
    settings->setValue("Nearest/5/baseNum", "000000042");
    settings->setValue("Nearest/5/hystersis", 1500.0);
    settings->setValue("Nearest/1/baseNum", "-5");
    // A group whose name is not a number. It must not become a slot, and it must survive the save.
    settings->setValue("Nearest/notes/name", "X");
    settings->sync();

    Rig rig;
    FakeFactory factory;
    rig.server->setSlotFactory(&factory);
    // New base numbers continue from here, so the two slots without a usable number get 201 and
    // 202.
    rig.server->counters().setLastBaseNumber(200);
    rig.server->slotGroups().loadNearSettings();
    StreamSlotRegistry *reg = rig.server->slotKeeper().slotRegistry();
    QCOMPARE(reg->count(StreamSlotRegistry::Near), 3);
    QStringList names;
    QList<int> bases, slotNumbers;
    for (StreamSlot *s : reg->list(StreamSlotRegistry::Near)) {
        names << s->slotMountPt()->name();
        bases << s->slotMountPt()->baseNumber();
        slotNumbers << s->slotMountPt()->slotIndex();
    }
    QCOMPARE(names, (QStringList{"A", "B", "C"}));
    QCOMPARE(bases, (QList<int>{201, 202, 42})); // none and -5 take new numbers
    QCOMPARE(slotNumbers, (QList<int>{0, 1, 2}));
    // Group 0 has no hystersis of its own and gets the default of 2000. Group 5 has 1500 stored
    // and keeps it.
    QCOMPARE(factory.given.at(0).value("hystersis").toDouble(), 2000.0);
    QCOMPARE(factory.given.at(2).value("hystersis").toDouble(), 1500.0);
    QCOMPARE(factory.given.at(0).value("name").toString(), QStringLiteral("A"));

    rig.server->slotGroups().saveNearSettings();
    QCOMPARE(SlotSettingsGroups::numberedGroups("Nearest"), (QStringList{"0", "1", "2"}));
    QCOMPARE(settings->value("Nearest/2/name").toString(), QStringLiteral("C"));
    QCOMPARE(settings->value("Nearest/2/baseNum").toString(), QStringLiteral("000000042"));
    QCOMPARE(settings->value("Nearest/autoStart").toBool(), false);
    QCOMPARE(settings->value("Nearest/notes/name").toString(), QStringLiteral("X"));
    // The old group has to go after renumbering, or the same slot would load twice.
    QVERIFY(!settings->contains("Nearest/5/name"));

    // Load, save, load keeps the keys.
    Rig again;
    FakeFactory second;
    again.server->setSlotFactory(&second);
    again.server->slotGroups().loadNearSettings();
    QCOMPARE(second.given.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(second.given.at(i).value("name"), factory.given.at(i).value("name"));
        QCOMPARE(second.given.at(i).value("hystersis").toDouble(), factory.given.at(i).value("hystersis").toDouble());
    }
    QCOMPARE(second.given.at(2).value("baseNum").toString(), QStringLiteral("000000042"));
    settings->remove("Nearest");
}

// All rows start from the order b, A, c, B. The saved column tells whether that sort also writes
// the list to the settings, which depends on the kind and the order number.
void TestServerTasks::sorting_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("expected"); // names after the sort, "|" between equal keys' choices
    QTest::addColumn<bool>("saved");
    // Names are compared without regard to case, so b and B are equal and may come in either
    // order.
    QTest::newRow("relay-name") << int(MountPtType::Relay) << 1 << "A,b|B,B|b,c" << true;
    // For relays the slots with ZIDE off come first. The PUSH-Out row below expects the opposite
    // with the same order number.
    QTest::newRow("relay-zide-off-first") << int(MountPtType::Relay) << 11 << "b|c,c|b,A|B,B|A" << false;
    QTest::newRow("pushout-zide-on-first") << int(MountPtType::PushOut) << 11 << "A|B,B|A,b|c,c|b" << false;
    // Longest uptime first: 40, 30, 20 and 10 belong to c, B, A and b.
    QTest::newRow("relay-uptime") << int(MountPtType::Relay) << 4 << "c,B,A,b" << false;
    QTest::newRow("order-0") << int(MountPtType::Relay) << 0 << "b,A,c,B" << false;
    // Raw TCP slots are saved even when the order number has no sort key and the list stays as it
    // was.
    QTest::newRow("raw-no-key-saves") << int(MountPtType::RawTcp) << 3 << "b,A,c,B" << true;
    // Lowest port first: 4001 to 4004 belong to B, c, A and b.
    QTest::newRow("raw-port") << int(MountPtType::RawTcp) << 12 << "B,c,A,b" << true;
    QTest::newRow("raw-order-13") << int(MountPtType::RawTcp) << 13 << "b,A,c,B" << true;
    QTest::newRow("serial-state-none") << int(MountPtType::Serial) << 2 << "b,A,c,B" << false;
}

void TestServerTasks::sorting()
{
    QFETCH(int, kind);
    QFETCH(int, order);
    QFETCH(QString, expected);
    QFETCH(bool, saved);
    const QString group = kind == MountPtType::RawTcp ? "RawTcp"
        : kind == MountPtType::Relay                  ? "Relay"
        : kind == MountPtType::PushOut                ? "Pushed-Out"
                                                      : "UART";
    // Cleared first, so that numbered groups found after the sort can only come from this run.
    AppSettings::instance()->remove(group);
    Rig rig;
    StreamSlotRegistry *reg = rig.server->slotKeeper().slotRegistry();
    const QStringList names{"b", "A", "c", "B"};
    const QList<int> ups{10, 20, 40, 30};
    const QList<int> ports{4004, 4003, 4002, 4001};
    const QList<bool> zide{false, true, false, true};
    // The registry gets plain pointers only. This list owns the slots and, being declared after
    // the rig, is destroyed before it.
    std::vector<std::unique_ptr<FakeSlot>> owned;
    for (int i = 0; i < names.size(); ++i) {
        owned.emplace_back(new FakeSlot(kind, names.at(i), 300 + i));
        owned.back()->stream.upMs = ups.at(i);
        owned.back()->own.setPort(quint16(ports.at(i)));
        // Starting at 10 makes a renumbering visible: after a save the raw TCP slots must read 0
        // to 3.
        owned.back()->own.setSlotIndex(10 + i);
        owned.back()->zide = zide.at(i);
        reg->append(owned.back().get());
    }
    switch (kind) {
    case MountPtType::Relay:
        rig.server->slotGroups().sortRelaySlots(order);
        break;
    case MountPtType::PushOut:
        rig.server->slotGroups().sortPushOutSlots(order);
        break;
    case MountPtType::RawTcp:
        rig.server->slotGroups().sortRawTCPSlots(order);
        break;
    default:
        rig.server->slotGroups().sortSerialSlots(order);
        break;
    }
    const QStringList want = expected.split(',');
    const QVector<StreamSlot *> list = reg->list(StreamSlotRegistry::Kind(StreamSlotRegistry::kindOfType(kind)));
    QCOMPARE(list.size(), want.size());
    for (int i = 0; i < list.size(); ++i)
        QVERIFY2(want.at(i).split('|').contains(list.at(i)->slotMountPt()->name()),
                 qPrintable(QString("position %1: %2").arg(i).arg(list.at(i)->slotMountPt()->name())));
    // Any numbered group in the settings means that the sort saved the list.
    QCOMPARE(!SlotSettingsGroups::numberedGroups(group).isEmpty(), saved);
    if (saved) {
        QCOMPARE(AppSettings::instance()->value(group + "/0/name").toString(), list.at(0)->slotMountPt()->name());
        if (kind == MountPtType::RawTcp) {
            // Saving renumbers the raw TCP labels in list order.
            for (int i = 0; i < list.size(); ++i)
                QCOMPARE(list.at(i)->slotMountPt()->slotIndex(), i);
        }
    }
    AppSettings::instance()->remove(group);
}

void TestServerTasks::pushInAutoSortEveryMinute_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("first");  // after the first minute
    QTest::addColumn<QString>("second"); // after a newcomer and another minute
    QTest::newRow("switched on") << true << "b,a" << "b,c,a";
    QTest::newRow("switched off") << false << "a,b" << "a,b,c";
}

// The saved switch re-sorts the PUSH-In slots by the saved order (4: uptime,
// longest first) on the server's own minute, with no window involved.
void TestServerTasks::pushInAutoSortEveryMinute()
{
    QFETCH(bool, on);
    AppSettings *settings = AppSettings::instance();
    settings->setPushed("autosortPUSHinConnections", on);
    settings->setPushed("autosortPUSHinOrder", 4);
    // The server is built between setting the switch and putting it back. The expected sorting
    // shows that it works with the values it read when it was built, while the shared settings are
    // already restored for other tests.
    Rig rig;
    settings->setPushed("autosortPUSHinConnections", false);
    settings->setPushed("autosortPUSHinOrder", 1);
    std::vector<std::unique_ptr<FakeSlot>> owned;
    auto add = [&](const QString &name, qint64 upMs) {
        owned.emplace_back(new FakeSlot(MountPtType::PushIn, name));
        owned.back()->stream.upMs = upMs;
        rig.server->slotKeeper().slotRegistry()->append(owned.back().get());
    };
    auto names = [&]() {
        QStringList n;
        for (StreamSlot *slot : rig.server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushIn))
            n << slot->slotMountPt()->name();
        return n.join(',');
    };
    // Ticks in steps of 1.5 seconds until the minute task has run once more. The limit of 100
    // ticks, or 150 seconds, keeps a broken scheduler from hanging the test; the result is then
    // false.
    auto nextMinute = [&]() {
        const int runs = rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute);
        for (int i = 0; i < 100 && rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute) == runs; ++i)
            rig.tick(1500);
        return rig.server->scheduler().taskRunCount(TaskScheduler::Task1Minute) > runs;
    };
    add("a", 10);
    add("b", 30);
    QVERIFY(nextMinute());
    QCOMPARE(names(), FETCH(QString, first));
    // The uptime of 20 lies between the other two, so with sorting on the newcomer moves to the
    // middle. With sorting off it stays at the end.
    add("c", 20);
    QVERIFY(nextMinute());
    QCOMPARE(names(), FETCH(QString, second));
}

// A slash separates groups in QSettings, so a device path cannot be used as a key as it stands.
// The percent sign is escaped too; otherwise a port name that contains %2F would come back with a
// slash in its place.
void TestServerTasks::serialPortKeys_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("key");
    QTest::newRow("windows-name") << "COM3" << "COM3";
    QTest::newRow("device-path") << "/dev/ttyUSB0" << "%2Fdev%2FttyUSB0";
    QTest::newRow("percent") << "/dev/a%2Fb" << "%2Fdev%2Fa%252Fb";
}

void TestServerTasks::serialPortKeys()
{
    QFETCH(QString, port);
    QFETCH(QString, key);
    QCOMPARE(serialPortKey(port), key);
    // The way back must give the original name exactly, since the port is recovered from the key
    // alone.
    QCOMPARE(serialPortFromKey(key), port);
    // As a key it makes no nested group, so no phantom slot.
    AppSettings *settings = AppSettings::instance();
    settings->remove("UART");
    settings->setValue("UART/0/" + serialPortKey(port), "9600,8,N,1");
    // The settings object is shared, so the group opened here must be closed again before any
    // other key is used.
    settings->beginGroup("UART/0");
    // With an unescaped path there would be a child group called dev here and no plain key.
    QCOMPARE(settings->childGroups(), QStringList());
    QCOMPARE(settings->childKeys().size(), 1);
    QCOMPARE(serialPortFromKey(settings->childKeys().first()), port);
    settings->endGroup();
    QCOMPARE(SlotSettingsGroups::numberedGroups("UART"), QStringList{"0"});
    settings->remove("UART");
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestServerTasks)
#include "tst_servertasks.moc"
