// Configured stream slots in the settings file: relay, push-out and serial
// groups loaded, re-read and written back, and slots removed by kind.
#include "common/testkit.h"
#include "support/servertestkit.h"

#include "caster/server/castersettings.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/registrationmailer.h"
#include "caster/sources/rinexrunner.h"
#include "caster/serial/serialportkey.h"
#include "caster/slots/streamslotregistry.h"
#include "streams/processstreamview.h"
#include "caster/slots/storedstreamslot.h"
#include "foundation/rtklibapi.h"

using namespace kit;

namespace {
// The one settings object is shared by the tests and the servers they build, so whatever a test
// stores stays visible to the next test until init() removes it.
AppSettings *settings()
{
    return AppSettings::instance();
}

// The cast is not checked at run time, so pass only slots known to be StoredStreamSlot objects,
// such as those read from the settings groups here.
StoredStreamSlot *stored(StreamSlot *slot)
{
    return static_cast<StoredStreamSlot *>(slot);
}

// Names come out in registry order, so comparing against this list also checks the order of the
// slots. For a push-out slot this is the name of its source, not of its target.
QStringList names(TheServer *server, StreamSlotRegistry::Kind kind)
{
    QStringList out;
    for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(kind))
        out << s->slotMountPt()->name();
    return out;
}

// A push-out slot carries two base numbers, one for its source and one for its target. This
// returns the target's for that kind and the slot's own mount point's for the others.
QList<int> bases(TheServer *server, StreamSlotRegistry::Kind kind)
{
    QList<int> out;
    for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(kind))
        out << (kind == StreamSlotRegistry::PushOut ? s->targetMountPt() : s->slotMountPt())->baseNumber();
    return out;
}

// Every key of every numbered child group of a settings group.
QMap<QString, QVariant> groupKeys(const QString &group)
{
    // Keys are built as group number, slash, key, for example "0/baseNum", so two snapshots differ
    // if a value changes or a slot lands in another group. Keys that sit directly under the group,
    // such as the serial port dialog's, are left out.
    QMap<QString, QVariant> out;
    for (const QString &child : SlotSettingsGroups::numberedGroups(group)) {
        // Inside the opened group childKeys() and value() work with short key names. Each
        // beginGroup() needs its endGroup(), or the next child would be looked up below this one.
        settings()->beginGroup(group + QLatin1Char('/') + child);
        for (const QString &key : settings()->childKeys())
            out.insert(child + QLatin1Char('/') + key, settings()->value(key));
        settings()->endGroup();
    }
    return out;
}

// The record has only general text fields. Judged by the keys the serial save writes back, text1
// is the port, text2 the caster entry and text3 the set-up file.
CasterSettings serialRecord(const QString &port, const QString &details)
{
    CasterSettings cs;
    cs.text1 = port;
    cs.text2 = details;
    cs.text3 = QStringLiteral("/cmd/start.txt");
    cs.text4 = QStringLiteral("/cmd/stop.txt");
    return cs;
}

// A translating stream whose translated station lies where the test says.
class TranslatingStream : public ProcessStreamView
{
public:
    // Borrowed, not owned: the test points it at a local MountPt that has to outlive the calls
    // made on this stream.
    MountPt *record = nullptr;
    // Earth-centred X, Y, Z in metres, as pos2ecef() writes them.
    double ecef[3] = {0, 0, 0};
    qint64 upMs = 0;
    bool located = true, translating = true;
    MountPt *getMountPt() const override { return record; }
    bool isFlowing() const override { return true; }
    bool isStale() const override { return false; }
    qint64 getUpTimeMs() const override { return upMs; }
    bool isParsing() const override { return true; }
    qint64 getMsgsDecoded() const override { return 0; }
    bool isRtcm3() const override { return true; }
    bool isStationLocated() const override { return located; }
    bool isFiltering() const override { return false; }
    void addSubscriber() override {}
    // Hands out the position whatever the located flag says. The flag is reported separately
    // through isStationLocated().
    bool stationEcef(double out[3]) const override
    {
        for (int i = 0; i < 3; ++i)
            out[i] = ecef[i];
        return true;
    }
    bool isTranslating() const override { return translating; }
};

// Stands in for a mail client: it keeps a copy of each mail for the test to inspect and reports
// success, so the caller goes on as if the mail had left.
class CapturingMailer : public RegistrationMailer
{
public:
    QList<RegistrationMail> sent;
    bool sendRegistrationMail(const RegistrationMail &mail) override
    {
        sent << mail;
        return true;
    }
};

// The space after SER1 is deliberate input: the slot must be named "SER1", while the entry must be
// written back with the space still in it. The latitude and longitude the save stores also come
// from this text.
const char *const kSerialEntry = "SER1 ;Boulder;USA;True;RTCM 3.2;GPS+GLO;1004(1);40.10;-105.20;none;2;1;0";
} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test
// function and each data row. The class is declared in a .cpp file, so the generated moc file has
// to be included at the end.
class TestSlotSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs before the first settings access, so that the program's files go to the two
        // temporary folders.
        setUpProgram(m_home, m_data);
        // The record type must be known to the meta-type system before a record is stored in or
        // read from the settings as a QVariant.
        CasterSettings::registerType();
        // Stored port records compare by their fields.
        QMetaType::registerEqualsComparator<CasterSettings>();
    }
    // Clears only the slot groups. Other settings survive from test to test, which is why the
    // RINEX test switches its own log setting off when it ends.
    void init()
    {
        for (const char *g : {"Relay", "Pushed-Out", "UART", "Nearest", "RawTcp"})
            settings()->remove(QLatin1String(g));
    }

    void relayReloadReadsOwnGroups();
    void pushOutGroupNumbersAndPassword();
    void serialGroups();
    void nearAndRawTcpWithoutSlotClasses();
    void removalByKind();
    void customerBases();
    void pushInSourcesAreRegistrySlots();
    void rinexFromFiveMinuteTask();
    void registrationMailHidesPassword();
    void translatedPosition_data();
    void translatedPosition();

private:
    // QTemporaryDir deletes its folder when destroyed. As members the two folders last for the
    // whole run, not for one test.
    QTemporaryDir m_home, m_data;
};

void TestSlotSettings::relayReloadReadsOwnGroups()
{
    // Group 0 has no connection details: no slot, and no number taken.
    settings()->setValue("Relay/0/description", "zero");
    // These two flags are bait: group 1 stores hidden as false and has no useSSL key, so a reload
    // that read group 0 for the first slot, or let its values carry over, would show up in MP1.
    settings()->setValue("Relay/0/hidden", true);
    settings()->setValue("Relay/0/useSSL", true);
    settings()->setValue("Relay/1/mountPtDetail", "u:[cHc=]@caster.example:2101/MP1");
    settings()->setValue("Relay/1/description", "one");
    settings()->setValue("Relay/1/hidden", false);
    settings()->setValue("Relay/2/mountPtDetail", "u:[cHc=]@caster.example:2101/MP2");
    settings()->setValue("Relay/2/description", "two");
    settings()->setValue("Relay/2/hidden", true);
    settings()->setValue("Relay/2/useSSL", true);
    // A negative number is not accepted as a base number, so MP2 must be given a fresh one, just
    // like MP1, which has none stored.
    settings()->setValue("Relay/2/baseNum", "-5");
    settings()->setValue("Relay/2/loggingPt", -4);
    // The jump from 2 to 7 makes the group number differ from the slot's place in the list, which
    // is 2. The later save closes the gap.
    settings()->setValue("Relay/7/mountPtDetail", "u:[cHc=]@caster.example:2101/MP7");
    settings()->setValue("Relay/7/baseNum", "000000077");
    settings()->setValue("Relay/7/useManCasterEntry", true);
    settings()->setValue("Relay/7/manCasterEntry", "");
    // Commas separate list items in an INI file, so this checks that the text returns as one
    // string with its markup untouched.
    settings()->setValue("Relay/7/zide_Add", "A,<br>B");
    settings()->sync();

    QVariantMap before;
    {
        // The first server lives only in this block. It is gone before the second one reads the
        // settings, so nothing can pass between them except through the stored groups.
        Rig rig;
        TheServer *server = rig.server.data();
        // New numbers are counted up from here, which makes the expected values below predictable.
        server->counters().setLastBaseNumber(300);
        server->slotLoader().loadRelaySettings();
        QCOMPARE(names(server, StreamSlotRegistry::Relay), (QStringList{"MP1", "MP2", "MP7"}));
        // MP1 has no number and takes 301, MP2 has "-5" and takes 302, and MP7 keeps its stored
        // 77. Only the two assigned numbers move the counter, hence 302 as the last one.
        QCOMPARE(bases(server, StreamSlotRegistry::Relay), (QList<int>{301, 302, 77}));
        QCOMPARE(server->counters().lastBaseNumber(), 302);

        // A relay added since the last save has no group to re-read.
        QVariantMap added{{"mountPtDetail", "u:[cHc=]@caster.example:2101/NEW"}, {"description", "mine"}};
        auto *fresh = new StoredStreamSlot(MountPtType::Relay, added);
        server->slotKeeper().addRelayStation(fresh);
        // The slot is the fourth in the list, but no save has written it yet, so the group lookup
        // must answer with an empty string and not with its list position.
        QVERIFY(server->slotLoader().slotSettingsGroup(fresh).isEmpty());

        QVERIFY(server->slotLoader().reloadRelaySettings(false));
        const QVector<StreamSlot *> list = server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay);
        QCOMPARE(list.size(), 4);
        // The reload must find the group each slot came from. MP1 is at list index 0 but belongs
        // to group 1; taking the index as the group would give "zero" here and "one" for MP2.
        QCOMPARE(stored(list.at(0))->storedValue("description").toString(), QStringLiteral("one"));
        QCOMPARE(stored(list.at(1))->storedValue("description").toString(), QStringLiteral("two"));
        QCOMPARE(stored(list.at(3))->storedValue("description").toString(), QStringLiteral("mine"));
        QCOMPARE(list.at(0)->slotMountPt()->isHidden(), false);
        QCOMPARE(list.at(0)->slotMountPt()->isSecure(), false);
        QCOMPARE(list.at(1)->slotMountPt()->isHidden(), true);
        QCOMPARE(list.at(1)->slotMountPt()->isSecure(), true);
        // One number each, never the stored negative one.
        QCOMPARE(bases(server, StreamSlotRegistry::Relay).mid(0, 3), (QList<int>{301, 302, 77}));
        // The stored -4 is out of range and is replaced by 1.
        QCOMPARE(stored(list.at(1))->storedValue("loggingPt").toInt(), 1);

        server->slotGroups().saveRelaySettings();
        // The save numbers groups by list position: old groups 1, 2 and 7 become 0, 1 and 2, the
        // new relay becomes 3, and nothing is left behind under 7.
        QCOMPARE(SlotSettingsGroups::numberedGroups("Relay"), (QStringList{"0", "1", "2", "3"}));
        QCOMPARE(settings()->value("Relay/0/mountPtDetail").toString(), QStringLiteral("u:[cHc=]@caster.example:2101/MP1"));
        QCOMPARE(settings()->value("Relay/0/description").toString(), QStringLiteral("one"));
        // Base numbers are stored as nine digits with leading zeros, so 302 becomes "000000302".
        QCOMPARE(settings()->value("Relay/1/baseNum").toString(), QStringLiteral("000000302"));
        QCOMPARE(settings()->value("Relay/2/zide_Add").toString(), QStringLiteral("A,<br>B"));
        // A manual entry switched on without its text is stored off.
        QCOMPARE(settings()->value("Relay/2/useManCasterEntry").toBool(), false);
        // Once saved, the added relay has a group of its own and can be re-read like the others.
        QCOMPARE(server->slotLoader().slotSettingsGroup(fresh), QStringLiteral("3"));
        before = groupKeys("Relay");
    }

    // Load, save, load again: the same keys and values.
    Rig again;
    // The counter is not set for this server. The numbers must come from the file, or the
    // comparison of the snapshots would fail.
    again.server->slotLoader().loadRelaySettings();
    again.server->slotLoader().reloadRelaySettings(false);
    QCOMPARE(names(again.server.data(), StreamSlotRegistry::Relay), (QStringList{"MP1", "MP2", "MP7", "NEW"}));
    again.server->slotGroups().saveRelaySettings();
    QCOMPARE(groupKeys("Relay"), before);
}

void TestSlotSettings::pushOutGroupNumbersAndPassword()
{
    settings()->setValue("Pushed-Out/0/sourceMountPt", "SRC");
    // An empty number and a missing one differ for the source: the empty one here is replaced by a
    // new number, the missing one in group 2 is not. The target number is missing from this group
    // and still gets one.
    settings()->setValue("Pushed-Out/0/sourceBaseNum", "");
    settings()->setValue("Pushed-Out/0/targetMountPt", "REMOTE");
    settings()->setValue("Pushed-Out/0/host", "far.example");
    settings()->setValue("Pushed-Out/0/port", 2101);
    settings()->setValue("Pushed-Out/0/password", "replayed");
    settings()->setValue("Pushed-Out/0/udpList", "10.0.0.1:5000");
    // No source: no slot, but both numbers are taken all the same.
    settings()->setValue("Pushed-Out/1/sourceBaseNum", "");
    settings()->setValue("Pushed-Out/1/targetBaseNum", "0");
    // A missing source number reads as "0" and takes none.
    settings()->setValue("Pushed-Out/2/sourceMountPt", "SRC2");
    settings()->setValue("Pushed-Out/2/targetBaseNum", "000000042");
    settings()->sync();

    QMap<QString, QVariant> before;
    {
        Rig rig;
        TheServer *server = rig.server.data();
        server->counters().setLastBaseNumber(500);
        server->slotLoader().loadPushOutSettings();
        QCOMPARE(names(server, StreamSlotRegistry::PushOut), (QStringList{"SRC", "SRC2"}));
        // Counting from 500, group 0 takes 501 for its source and 502 for its target. Group 1 uses
        // up 503 and 504 without giving a slot, and group 2 keeps its stored target number 42. So
        // the targets are 502 and 42, and the counter ends at 504.
        QCOMPARE(bases(server, StreamSlotRegistry::PushOut), (QList<int>{502, 42}));
        QCOMPARE(server->counters().lastBaseNumber(), 504);
        StreamSlot *first = server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::PushOut, 0);
        QCOMPARE(stored(first)->storedValue("sourceBaseNum").toString(), QStringLiteral("000000501"));
        QCOMPARE(first->targetMountPt()->name(), QStringLiteral("REMOTE"));
        // The slot at index 1 has source number "0", so this match can only come from its target
        // number.
        QCOMPARE(server->slotKeeper().slotRegistry()->indexOfBaseNumber(StreamSlotRegistry::PushOut, "000000042", true), 1);
        // Two push-outs share no number, so the repair changes nothing.
        QVERIFY(!server->tasks().checkBaseNumbers());

        server->slotGroups().savePushOutSettings();
        // Three groups were read but only two gave slots, so the second slot moves from group 2 to
        // group 1 and the unusable group disappears.
        QCOMPARE(SlotSettingsGroups::numberedGroups("Pushed-Out"), (QStringList{"0", "1"}));
        QCOMPARE(settings()->value("Pushed-Out/0/password").toString(), QStringLiteral("replayed"));
        QCOMPARE(settings()->value("Pushed-Out/0/targetBaseNum").toString(), QStringLiteral("000000502"));
        // The "0" that stands for no source number is written back as it is, neither padded to
        // nine digits nor replaced by a new number.
        QCOMPARE(settings()->value("Pushed-Out/1/sourceBaseNum").toString(), QStringLiteral("0"));
        QCOMPARE(settings()->value("Pushed-Out/0/udpList").toString(), QStringLiteral("10.0.0.1:5000"));
        before = groupKeys("Pushed-Out");
    }
    Rig again;
    again.server->slotLoader().loadPushOutSettings();
    again.server->slotGroups().savePushOutSettings();
    QCOMPARE(groupKeys("Pushed-Out"), before);
}

void TestSlotSettings::serialGroups()
{
    const QString pty = QStringLiteral("/dev/pts/77");
    // The space after the port name must be trimmed on loading. The checks on serialPortName() and
    // on the saved port expect the name without it.
    CasterSettings good = serialRecord(pty + QLatin1Char(' '), QLatin1String(kSerialEntry));
    // Stores the whole record as one serialised value, the old form that loading must still
    // accept.
    settings()->setValue("UART/0/serialSettings", QVariant::fromValue(good));
    settings()->setValue("UART/0/loggingPt", 3);
    settings()->setValue("UART/0/logging", true);
    settings()->setValue("UART/0/vanityName", "Vee");
    settings()->setValue("UART/1/baseNum", "000000900"); // no port record: no slot
    // A port record is present here, but its port is empty, so this group gives no slot either.
    settings()->setValue("UART/2/serialSettings", QVariant::fromValue(serialRecord("", "X;;;")));
    settings()->setValue("UART/3/serialSettings", QVariant::fromValue(serialRecord("COM3", "SER2")));
    settings()->setValue("UART/3/serialSettings", QVariant::fromValue(serialRecord("COM3", "SER2")));
    // The serial port dialog's key of the pseudo-terminal sits beside the slots.
    settings()->setValue("UART/" + serialPortKey(pty), "115200;8;0;1;0;False;0");
    settings()->sync();
    // Groups without a usable port still count as numbered groups, while the dialog's key does
    // not, although it lies under the same parent.
    QCOMPARE(SlotSettingsGroups::numberedGroups("UART"), (QStringList{"0", "1", "2", "3"}));

    QMap<QString, QVariant> before;
    {
        Rig rig;
        TheServer *server = rig.server.data();
        server->counters().setLastBaseNumber(100);
        server->slotLoader().establishSerialSlots(true);
        // Only groups 0 and 3 name a port, so two slots come out of four groups.
        QCOMPARE(names(server, StreamSlotRegistry::Serial), (QStringList{"SER1", "SER2"}));
        QList<int> numbers;
        for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Serial))
            numbers << s->slotMountPt()->slotIndex();
        // Slot indexes follow the slots created, not the groups read: SER2 comes from group 3 but
        // gets index 1.
        QCOMPARE(numbers, (QList<int>{0, 1}));
        QCOMPARE(server->counters().serialSlotCounter(), 2);
        QCOMPARE(server->slotKeeper().slotRegistry()->byName(StreamSlotRegistry::Serial, "SER1")->slotMountPt()->serialPortName(), pty);

        server->slotGroups().saveSerialCasterSettings();
        QCOMPARE(SlotSettingsGroups::numberedGroups("UART"), (QStringList{"0", "1"}));
        // The save rewrites the numbered groups and drops 2 and 3, but it must leave this
        // neighbour alone. Clearing the whole UART group first would lose the operator's port
        // parameters.
        QCOMPARE(settings()->value("UART/" + serialPortKey(pty)).toString(), QStringLiteral("115200;8;0;1;0;False;0"));
        // The port record read from the old binary value is written back
        // as text an operator can edit.
        QVERIFY(!settings()->contains("UART/0/serialSettings"));
        QCOMPARE(settings()->value("UART/0/port").toString(), pty);
        QCOMPARE(settings()->value("UART/0/casterEntry").toString(), QLatin1String(kSerialEntry));
        QCOMPARE(settings()->value("UART/0/setUpFile").toString(), QStringLiteral("/cmd/start.txt"));
        QCOMPARE(settings()->value("UART/0/logging").toBool(), true);
        QCOMPARE(settings()->value("UART/0/loggingPt").toInt(), 3);
        // The coordinates keep the exact text of the caster entry, "40.10" and not "40.1", so they
        // cannot have passed through a number on the way.
        QCOMPARE(settings()->value("UART/0/latitude").toString(), QStringLiteral("40.10"));
        QCOMPARE(settings()->value("UART/0/longitude").toString(), QStringLiteral("-105.20"));
        // No height was stored, so the save writes this default.
        QCOMPARE(settings()->value("UART/0/height").toString(), QStringLiteral("0.0"));
        QCOMPARE(settings()->value("UART/0/sendNMEA").toString(), QStringLiteral("1"));
        QCOMPARE(settings()->value("UART/0/vanityName").toString(), QStringLiteral("Vee"));
        before = groupKeys("UART");
    }
    Rig again;
    // This server finds only the text keys, since the binary record is no longer there. Equal
    // snapshots show that both forms lead to the same slots.
    again.server->slotLoader().establishSerialSlots(false);
    QCOMPARE(names(again.server.data(), StreamSlotRegistry::Serial), (QStringList{"SER1", "SER2"}));
    again.server->slotGroups().saveSerialCasterSettings();
    QCOMPARE(groupKeys("UART"), before);
    settings()->sync();
    // Looks at the file itself, because value() would hide how the data is stored. An INI file
    // writes the nested key as 0\port, and QSettings marks serialised values with @Variant. The
    // file's text is printed if the check fails.
    QFile file(settings()->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("0\\port=/dev/pts/77\n") && !text.contains("@Variant"), text.constData());
}

void TestSlotSettings::nearAndRawTcpWithoutSlotClasses()
{
    // Without the slot classes the groups still come back unchanged at the
    // shut-down save, except that a pool's list switch needs a list.
    settings()->setValue("Nearest/0/name", "NEAR1");
    settings()->setValue("Nearest/0/hystersis", 1500.0);
    // Switched on without any station list, so it is the one value expected to come back changed,
    // as false.
    settings()->setValue("Nearest/0/useStationList", true);
    settings()->setValue("RawTcp/0/name", "RAW1");
    settings()->setValue("RawTcp/0/port", 4100);
    // The flag must survive the round trip although the stored slot never opens port 4100.
    settings()->setValue("RawTcp/0/started", true);
    settings()->setValue("RawTcp/0/caster", "STR;RAW1;x");
    settings()->sync();
    Rig rig;
    rig.server->slotGroups().loadNearSettings();
    rig.server->slotGroups().loadRawTcpSettings();
    QCOMPARE(names(rig.server.data(), StreamSlotRegistry::Near), QStringList{"NEAR1"});
    QCOMPARE(names(rig.server.data(), StreamSlotRegistry::RawTcp), QStringList{"RAW1"});
    // A stored raw TCP slot does not listen, so its port is not taken.
    QVERIFY(rig.server->slotKeeper().isPortFree(4100));
    rig.server->slotGroups().saveNearSettings();
    rig.server->slotGroups().saveRawTcpSettings();
    QCOMPARE(settings()->value("Nearest/0/hystersis").toDouble(), 1500.0);
    QCOMPARE(settings()->value("Nearest/0/useStationList").toBool(), false);
    QCOMPARE(settings()->value("RawTcp/0/port").toInt(), 4100);
    QCOMPARE(settings()->value("RawTcp/0/started").toBool(), true);
    QCOMPARE(settings()->value("RawTcp/0/caster").toString(), QStringLiteral("STR;RAW1;x"));
}

void TestSlotSettings::removalByKind()
{
    // Three slots of each kind, so that removing the first or the middle one leaves others to move
    // up.
    for (int i = 0; i < 3; ++i) {
        settings()->setValue(QStringLiteral("RawTcp/%1/name").arg(i), QStringLiteral("RAW%1").arg(i));
        settings()->setValue(QStringLiteral("Nearest/%1/name").arg(i), QStringLiteral("NEAR%1").arg(i));
        settings()->setValue(QStringLiteral("Pushed-Out/%1/sourceMountPt").arg(i), QStringLiteral("P%1").arg(i));
    }
    settings()->sync();
    Rig rig;
    TheServer *server = rig.server.data();
    server->slotGroups().loadRawTcpSettings();
    server->slotGroups().loadNearSettings();
    server->slotLoader().loadPushOutSettings();

    // Valid indexes are 0 to 2, so 3 is the first bad one. It must be refused with a console
    // message and remove nothing.
    QVERIFY(!server->slotLoader().removeRawTcpServer(3));
    QVERIFY(rig.console.snapshot().last().text.contains("Bad index in TheServer::removeRawTcpServer()"));
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<QObject> raw(server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, 0)->slotObject());
    QVERIFY(server->slotLoader().removeRawTcpServer(0));
    // The deletion may wait for the event loop, so the check is repeated while events are
    // processed.
    QTRY_VERIFY(raw.isNull()); // released, not only closed
    // The removal itself updates the settings, with no save call here: RAW1 moves from group 1 to
    // group 0, and the old last group must vanish or it would return as a slot on the next load.
    QCOMPARE(settings()->value("RawTcp/0/name").toString(), QStringLiteral("RAW1"));
    QVERIFY(!settings()->contains("RawTcp/2/name"));
    // The remaining slots are renumbered too, so that an index held by a slot still fits its place
    // in the list.
    QCOMPARE(server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, 0)->slotMountPt()->slotIndex(), 0);

    // The rovers of a removed pool are closed with it.
    auto *rover = new TestConnection(server);
    rover->mountPt()->setName("NEAR1");
    server->clients().AddNewClient(rover);
    auto *other = new TestConnection(server);
    other->mountPt()->setName("NEAR2");
    server->clients().AddNewClient(other);
    QVERIFY(server->slotLoader().removeNearStream(1));
    QCOMPARE(names(server, StreamSlotRegistry::Near), (QStringList{"NEAR0", "NEAR2"}));
    // (The doubles have no peer: they are list entries, not live connections.)
    const auto entries = [&](const QString &name) {
        int n = 0;
        // The client list holds guarded pointers, so an entry may be null. The test on c comes
        // first and such an entry counts as 0.
        for (const QPointer<CasterConnection> &c : server->clients().list())
            n += c && c->mountPt()->name() == name ? 1 : 0;
        return n;
    };
    QCOMPARE(entries("NEAR1"), 0);
    QCOMPARE(entries("NEAR2"), 1);
    QCOMPARE(settings()->value("Nearest/1/name").toString(), QStringLiteral("NEAR2"));
    // Two pools are left, so index 5 is out of range and must be refused.
    QVERIFY(!server->slotLoader().removeNearStream(5));

    // Clears the stored groups along with the slots, otherwise the push-outs would return at the
    // next start.
    server->slotLoader().removeAllPushOutSlots();
    QCOMPARE(server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushOut), 0);
    QVERIFY(SlotSettingsGroups::numberedGroups("Pushed-Out").isEmpty());
}

void TestSlotSettings::customerBases()
{
    settings()->setValue("Relay/0/mountPtDetail", "u:[cHc=]@caster.example:2101/BASE1");
    settings()->setValue("Relay/0/CAnum", "CA000007");
    settings()->setValue("Relay/1/mountPtDetail", "u:[cHc=]@caster.example:2101/BASE2");
    settings()->setValue("Relay/1/CAnum", "CA000042");
    settings()->sync();
    Rig rig;
    TheServer *server = rig.server.data();
    server->slotLoader().loadRelaySettings();

    // This customer number is refused even though BASE1 exists.
    QVERIFY(!server->stations().assignCustomerBases("CA000000", "nobody", {"BASE1"}));
    // Remembers where the console stood, so that only entries written by the next call are
    // examined.
    const int before = rig.console.snapshot().size();
    // BASE2 already belongs to CA000042, BASE1 changes over from CA000007, and NOWHERE matches no
    // slot. The unknown name does not make the call fail.
    QVERIFY(server->stations().assignCustomerBases("CA000042", "Acme", {"BASE2", "BASE1", "NOWHERE"}));
    const QVector<ConsoleEntry> entries = rig.console.snapshot();
    // Only the base that changed hands is noted, with its former owner.
    int notes = 0;
    for (int i = before; i < entries.size(); ++i) {
        if (entries.at(i).text.contains("Ownership of the Base Station")) {
            ++notes;
            QVERIFY(entries.at(i).text.contains("<b>BASE1</b>"));
            QVERIFY(entries.at(i).text.contains("Was <b>previously</b> owned by CA000007"));
        }
    }
    QCOMPARE(notes, 1);
    // The new owner is in the settings without a separate save.
    QCOMPARE(settings()->value("Relay/0/CAnum").toString(), QStringLiteral("CA000042"));
}

void TestSlotSettings::pushInSourcesAreRegistrySlots()
{
    Rig rig;
    TheServer *server = rig.server.data();
    // Both streams are created and deleted by the test. The host lists them but does not take them
    // over.
    auto *first = new PushedInBoundData(nullptr, &server->pushInHost());
    auto *second = new PushedInBoundData(nullptr, &server->pushInHost());
    first->mountPt()->setName("PUSH1");
    second->mountPt()->setName("PUSH2");
    server->pushInHost().addPushInStream(first);
    server->pushInHost().addPushInStream(first); // listed once
    server->pushInHost().addPushInStream(second);
    QCOMPARE(server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn), 2);
    QCOMPARE(server->pushInHost().pushInSources(), (QList<PushedInBoundData *>{first, second}));
    QCOMPARE(names(server, StreamSlotRegistry::PushIn), (QStringList{"PUSH1", "PUSH2"}));
    // A name used by a pushed-in source counts as taken, because the name check sees these sources
    // too.
    QVERIFY(!server->nameChecks().isMountPtNameFree("PUSH2", false, nullptr, true));
    // Sorting the slots is sorting the one list.
    server->slotGroups().sortPushInSlots(1);
    // Takes the complete new order. Swapping the two entries gives PUSH2 first, and
    // pushInSources() must follow at once because it keeps no order of its own.
    server->slotKeeper().slotRegistry()->reorder(StreamSlotRegistry::PushIn,
                                    {server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::PushIn, 1),
                                     server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::PushIn, 0)});
    QCOMPARE(server->pushInHost().pushInSources(), (QList<PushedInBoundData *>{second, first}));
    // A source that ends leaves the list at once.
    delete first;
    QCOMPARE(server->pushInHost().pushInSources(), QList<PushedInBoundData *>{second});
    QVERIFY(consoleHas(rig.console, "PUSH-In Server stream <b>PUSH1</b>"));
    // Removing a stream takes it off the list but does not delete it, so the delete below is still
    // needed and is not a second one.
    server->pushInHost().removePushInStream(second);
    QVERIFY(server->pushInHost().pushInSources().isEmpty());
    QCOMPARE(server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn), 0);
    delete second;
}

void TestSlotSettings::rinexFromFiveMinuteTask()
{
    QTemporaryDir folders;
    const QString in = folders.filePath("raw"), out = folders.filePath("rinex");
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QDir().mkpath(out));
    const QString script = folders.filePath("convert.sh");
    {
        // The file object lives in its own block so that the script is flushed and closed before
        // it is run. Linux refuses to execute a file that is still open for writing.
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Arguments arrive as they are: no shell sees the folder names.
        f.write("#!/bin/sh\necho \"$1|$2\" >> \"$2/runs.txt\"\necho converted\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    AppSettings *s = settings();
    s->setLog("runRINEX", true);
    // The rate is in seconds: 3600 is the hour that the clock steps below add up to.
    s->setLog("RINEXrunRate", 3600);
    s->setLog("RINEXinputPath", in);
    s->setLog("RINEXoutputPath", out);
    // The key is spelled this way in the settings, and the value is only found under exactly this
    // name.
    s->setLog("RINEXsctriptPath", script);

    Rig rig;
    TheServer *server = rig.server.data();
    // Nothing has run yet, so the first call starts the script at once. It only starts it; the end
    // is noticed through the event loop, hence the repeated check.
    server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QVERIFY(server->rinexRunner()->isRunning());
    QTRY_VERIFY(!server->rinexRunner()->isRunning());
    QVERIFY(consoleHas(rig.console, "RINEX batch process has finshed</b></font>, ExitCode: <b>0</b>"));
    QVERIFY(consoleHas(rig.console, "converted"));
    auto runs = [&]() {
        QFile f(out + "/runs.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    // One line per run, holding the two folders exactly as passed, so the number of lines is the
    // number of runs.
    QCOMPARE(runs(), QStringList{in + "|" + out});

    // Not again before the rate has passed, then again.
    rig.clock.advanceMs(3599 * 1000);
    // At 3599 seconds the hour is not full and nothing may start. One second more makes it exactly
    // 3600, which is enough.
    server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QVERIFY(!server->rinexRunner()->isRunning());
    rig.clock.advanceMs(1000);
    server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QTRY_COMPARE(runs().size(), 2);
    // The run notes its start time when the process has started: let it
    // end before the clock moves on, or that time lands after the move.
    QTRY_VERIFY(!server->rinexRunner()->isRunning());

    // A missing folder starts nothing.
    rig.clock.advanceMs(3600 * 1000);
    // The full rate has passed again, so the missing input folder is the only reason left for not
    // starting.
    s->setLog("RINEXinputPath", folders.filePath("missing"));
    server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QVERIFY(!server->rinexRunner()->isRunning());
    QVERIFY(consoleHas(rig.console, "...Aborting RINEX; no valid input folder was found."));
    // init() does not clear log settings, so left on, this would still be set for the tests that
    // follow.
    s->setLog("runRINEX", false);
}

void TestSlotSettings::registrationMailHidesPassword()
{
    Rig rig;
    TheServer *server = rig.server.data();
    // The reservation store has to be opened before reservations() can return it.
    server->stores().openReservations();
    PushedInReservations *store = server->reservations();
    QVERIFY(store);
    PushInReservation owned;
    owned.mountPt = "REG1";
    owned.userName = "pusher";
    owned.password = "s3cret-pw";
    owned.contact = "#CA000001 Joe Bloggs <joe@example.com>";
    owned.casterEntry = "STR;REG1;Boulder;RTCM 3.2;1004(1);2;GPS;NET;USA;40.00;-105.00;0;0;sNTRIP;none;B;N;9600;";
    owned.note = "hello";
    store->addReservation(owned);
    // Copies the first reservation and changes only the name and the contact, so the missing
    // address is what makes the second mail differ.
    PushInReservation nobody = owned;
    nobody.mountPt = "REG2";
    nobody.contact = "#CA000002 No Mail";
    store->addReservation(nobody);

    QString email, name, code;
    QVERIFY(!server->stations().sendReservationRegistrationMail(0, &email, &name, &code)); // no mail client
    CapturingMailer mailer;
    server->stations().setRegistrationMailer(&mailer);
    QVERIFY(!server->stations().sendReservationRegistrationMail(-1, &email, &name, &code));
    // All three output pointers are required: a null one makes the call fail, as an index of -1
    // does. Neither may send a mail, which the count of 1 below confirms.
    QVERIFY(!server->stations().sendReservationRegistrationMail(0, &email, nullptr, &code));
    QVERIFY(server->stations().sendReservationRegistrationMail(0, &email, &name, &code));
    QCOMPARE(email, QStringLiteral("joe@example.com"));
    QCOMPARE(name, QStringLiteral("Joe Bloggs"));
    QCOMPARE(code, QStringLiteral("CA000001"));
    QCOMPARE(mailer.sent.size(), 1);
    const RegistrationMail &m = mailer.sent.first();
    // The real password must not leave with the mail, so only this mask is passed to the mailer.
    QCOMPARE(m.password, QStringLiteral("****"));
    QCOMPARE(m.address, QStringLiteral("joe@example.com"));
    QVERIFY(m.toOwner);
    QCOMPARE(m.mountPt, QStringLiteral("REG1"));
    QCOMPARE(m.city, QStringLiteral("Boulder"));
    QCOMPARE(m.countryCode, QStringLiteral("USA"));
    // The caster entry holds just the country code. The name has to be looked up from it, and the
    // test asks only that one was found.
    QVERIFY(!m.countryName.isEmpty());

    // Without a valid owner address the operator gets it.
    QVERIFY(server->stations().sendReservationRegistrationMail(1, &email, &name, &code));
    // REG2 has no address in its contact, so the mail still goes out, but to the operator and
    // marked as not for the owner.
    QCOMPARE(mailer.sent.last().address, server->settings().operatorEmail());
    QVERIFY(!mailer.sent.last().toOwner);
    QCOMPARE(mailer.sent.last().password, QStringLiteral("****"));
}

void TestSlotSettings::translatedPosition_data()
{
    QTest::addColumn<double>("offset");   // metres between stored and translated
    QTest::addColumn<bool>("emptyStation");
    QTest::addColumn<qint64>("upMs");
    QTest::addColumn<bool>("translating");
    QTest::addColumn<bool>("changed");
    // The first two rows close in on the 5 metre limit from both sides. Their up time is well
    // beyond 100 seconds, so distance alone decides.
    QTest::newRow("4.9m-kept") << 4.9 << false << qint64(200000) << true << false;
    QTest::newRow("5.1m-replaced") << 5.1 << false << qint64(200000) << true << true;
    QTest::newRow("far-but-not-translating") << 50.0 << false << qint64(200000) << false << false;
    // An empty station is filled only after more than 100 seconds: at exactly 100000 ms nothing
    // happens, one millisecond later it does. The offset is 0, so distance plays no part.
    QTest::newRow("empty-at-100s") << 0.0 << true << qint64(100000) << true << false;
    QTest::newRow("empty-after-100s") << 0.0 << true << qint64(100001) << true << true;
}

void TestSlotSettings::translatedPosition()
{
    QFETCH(double, offset);
    QFETCH(bool, emptyStation);
    QFETCH(qint64, upMs);
    QFETCH(bool, translating);
    QFETCH(bool, changed);
    Rig rig;
    // The station is the position compared with the stream, the record is the mount point that
    // receives the new one. Both start at the same place unless the station is left empty.
    MountPt record, station;
    record.setName("BASE");
    record.setPosition(true, 40.0, -105.0, 1600.0, 0.0);
    if (!emptyStation)
        station.setPosition(true, 40.0, -105.0, 1600.0, 0.0);
    TranslatingStream stream;
    stream.record = &record;
    stream.upMs = upMs;
    stream.translating = translating;
    // The RTKLIB functions take latitude and longitude in radians and the height in metres, hence
    // the factors.
    const double pos[3] = {40.0 * D2R, -105.0 * D2R, 1600.0};
    pos2ecef(pos, stream.ecef);
    // Moving along one Earth-centred axis makes the straight distance equal to the offset, so 4.9
    // and 5.1 fall exactly where the rows intend.
    stream.ecef[0] += offset;
    double expected[3];
    // Converts the shifted point back, because the record stores latitude and longitude and not X,
    // Y, Z.
    ecef2pos(stream.ecef, expected);

    QCOMPARE(rig.server->stations().checkTranslatedPosition(&station, &stream), changed);
    if (changed) {
        // The conversions round, so exact equality is not asked for. 1e-9 degrees of latitude is
        // about a tenth of a millimetre.
        QVERIFY(qAbs(record.latitude(true) - expected[0] * R2D) < 1e-9);
        QVERIFY(qAbs(record.longitude(true) - expected[1] * R2D) < 1e-9);
        QVERIFY(rig.console.snapshot().last().text.contains(emptyStation ? "The empty LLH in <b>BASE</b>"
                                                                         : "The original LLH in <b>BASE</b>"));
        // Filling an empty position must also reach the station, not only the record, or it would
        // still count as empty.
        if (emptyStation)
            QVERIFY(!MountPt::isZeroPosition(station.llh(true)));
    } else {
        // When nothing changes, the record keeps its exact value, and an empty station stays
        // empty.
        QCOMPARE(record.latitude(true), 40.0);
        QCOMPARE(MountPt::isZeroPosition(station.llh(true)), emptyStation);
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSlotSettings)
#include "tst_slotsettings.moc"
