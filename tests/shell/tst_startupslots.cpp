// Start-up reopens the saved stream slots through the server and checks
// their base numbers; the master shut-down writes them back. Without a maker
// of live slots the server keeps each as a stored record, which must come
// back from the run unchanged apart from a repaired base number.
#include "model/mountpt.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/streamslot.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "services/theservercontrol.h"
#include "services/casterapp.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A live slot reduced to what the server needs to check and save it. The server can change the
// base number through slotMountPt(), and settingsValues() reads from the same object when called,
// so a repaired number is what gets written back.
class SavedSlot : public QObject, public StreamSlot
{
public:
    SavedSlot(int kind, const QString &name, int base) : m_kind(kind)
    {
        own.setType(kind);
        own.setName(name);
        own.setBaseNumber(base);
    }
    MountPt own;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return m_kind; }
    MountPt *slotMountPt() override { return &own; }
    ProcessStreamView *processStream() const override { return nullptr; }
    QList<QPair<QString, QVariant>> settingsValues() const override
    {
        return {{QStringLiteral("name"), own.name()}, {QStringLiteral("baseNum"), own.baseNumberText()}};
    }

private:
    int m_kind;
};

// Turns a saved record into a SavedSlot. Only the name is taken from the saved values, as the base
// number arrives already converted to an integer. The new object has no parent and the maker keeps
// no pointer to it.
class SavedSlotMaker : public SlotFactory
{
public:
    StreamSlot *createSlot(int kind, int, int baseNumber, const QVariantMap &values) override
    {
        return new SavedSlot(kind, values.value(QStringLiteral("name")).toString(), baseNumber);
    }
};
} // namespace

// Before each test, init writes a known set of slots to the ini file. runOnce then takes the
// program through open, start and shut-down and returns the console lines, after which the test
// reads the ini file again to see what was written back. The two tests differ in whether a
// SlotFactory is handed over.
class TestStartupSlots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void storedSlotsComeBackUnchanged();
    void slotsReopenedCheckedAndSavedBack();

private:
    // Opens, starts and shuts down the program without a window; `maker` is
    // handed to the server before start-up when given.
    QStringList runOnce(SlotFactory *maker);

    QTemporaryDir m_tmp;
    QString m_dir;
    // Both flags are filled by runOnce, which reads the tool-tip setting once before start() and
    // once after it.
    bool m_tipsOffDuringStart = false;
    bool m_tipsOnAfterStart = false;
};

void TestStartupSlots::initTestCase()
{
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    // The data folder is set for the whole process, so this happens once, before the first run
    // opens a settings store.
    QVERIFY(DataFolder::establish(m_dir));
}

void TestStartupSlots::init()
{
    // One settings store per process: the same folder for every run, its
    // keys replaced before each.
    QVERIFY(QDir().mkpath(m_dir));
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    // Without this, the numbers repaired and saved by the previous test would remain and the
    // conflict would be gone.
    s.clear();
    s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
    s.setValue(QStringLiteral("Caster-Client/Port"), QStringLiteral("1"));
    s.setValue(QStringLiteral("Nearest/0/name"), QStringLiteral("NEAR_A"));
    s.setValue(QStringLiteral("Nearest/0/baseNum"), QStringLiteral("000000007"));
    s.setValue(QStringLiteral("Nearest/1/name"), QStringLiteral("NEAR_B"));
    // The same number as the slot above, on purpose: this is the one conflict the start-up check
    // has to find. The numbers 9 and 11 below are used once each.
    s.setValue(QStringLiteral("Nearest/1/baseNum"), QStringLiteral("000000007"));
    s.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("RAW_A"));
    s.setValue(QStringLiteral("RawTcp/0/baseNum"), QStringLiteral("000000009"));
    s.setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral("u:[cHc=]@caster.example:2101/MP1"));
    s.setValue(QStringLiteral("Relay/0/description"), QStringLiteral("one"));
    s.setValue(QStringLiteral("Relay/0/baseNum"), QStringLiteral("000000011"));
    // Written to disk at once, so that the process-wide store, synced next, picks up the new keys.
    s.sync();
    // The process-wide store may already be open on this file.
    AppSettings::instance()->sync();
}

QStringList TestStartupSlots::runOnce(SlotFactory *maker)
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = true;
    auto *w = new CasterApp(o);
    // A failed open gives an empty list, which then fails the callers' checks for exactly one
    // matching line.
    if (!w->open())
        return {};
    // The maker has to be set between open() and start(): the server is reachable only after the
    // first, and the second reopens the saved slots.
    if (maker)
        static_cast<TheServerControl *>(w->casterControl())->server()->setSlotFactory(maker);
    TheServer *server = static_cast<TheServerControl *>(w->casterControl())->server();
    m_tipsOffDuringStart = server->settings().skipTableToolTips();
    w->start();
    m_tipsOnAfterStart = !server->settings().skipTableToolTips();
    QStringList lines;
    // The texts are copied out before shut-down and delete, because the console is reached through
    // the application object.
    for (const ConsoleEntry &e : w->console()->snapshot())
        lines << e.text;
    // Shut-down writes the slots back, so the callers can read the ini file once this function
    // returns.
    w->shutDown();
    delete w;
    return lines;
}

void TestStartupSlots::storedSlotsComeBackUnchanged()
{
    const QStringList lines = runOnce(nullptr);
    QVERIFY(m_tipsOffDuringStart);
    QVERIFY(m_tipsOnAfterStart);
    // filter() keeps the lines that contain the text, so a size of 1 means that the message
    // appeared exactly once.
    QCOMPARE(lines.filter(QStringLiteral("Relay-Remote ...Done. (Each will now come on-line at its own rate) "
                                         "&nbsp;&nbsp;[using <b>1</b> slot]"))
                 .size(),
             1);
    QCOMPARE(lines.filter(QStringLiteral("NEARest ...Done. Awaiting streams to be stable. &nbsp;&nbsp;[using <b>2</b> slots]"))
                 .size(),
             1);
    QCOMPARE(lines.filter(QStringLiteral("index conflicts in ~4 <b>Base Station</b> assignments (16 tests)")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("had an indexing conflict")).size(), 1);

    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("Nearest/0/name")).toString(), QStringLiteral("NEAR_A"));
    QCOMPARE(s.value(QStringLiteral("Nearest/1/name")).toString(), QStringLiteral("NEAR_B"));
    // Only the difference is checked, so the test does not fix which of the two slots gets a new
    // number or what that number is.
    QVERIFY(s.value(QStringLiteral("Nearest/0/baseNum")) != s.value(QStringLiteral("Nearest/1/baseNum")));
    QCOMPARE(s.value(QStringLiteral("RawTcp/0/name")).toString(), QStringLiteral("RAW_A"));
    QCOMPARE(s.value(QStringLiteral("Relay/0/mountPtDetail")).toString(),
             QStringLiteral("u:[cHc=]@caster.example:2101/MP1"));
    QCOMPARE(s.value(QStringLiteral("Relay/0/description")).toString(), QStringLiteral("one"));
    // This number had no conflict, so it must return as the same text, leading zeros included.
    QCOMPARE(s.value(QStringLiteral("Relay/0/baseNum")).toString(), QStringLiteral("000000011"));
}

void TestStartupSlots::slotsReopenedCheckedAndSavedBack()
{
    // The maker lives on this stack frame and so outlives the program, which runOnce deletes
    // before returning.
    SavedSlotMaker maker;
    const QStringList lines = runOnce(&maker);
    QCOMPARE(lines.filter(QStringLiteral("NEARest ...Done. Awaiting streams to be stable. &nbsp;&nbsp;[using <b>2</b> slots]"))
                 .size(),
             1);
    QCOMPARE(lines.filter(QStringLiteral("RAW TCP/IP ...Done. Awaiting connections to occur. &nbsp;&nbsp;[using <b>1</b> slot]"))
                 .size(),
             1);
    // Three assignments, and the two NEAR pools shared one number.
    QCOMPARE(lines.filter(QStringLiteral("index conflicts in ~4 <b>Base Station</b> assignments (16 tests)")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("had an indexing conflict")).size(), 1);
    QVERIFY(lines.filter(QStringLiteral("No conflicts were found.")).isEmpty());

    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("Nearest/0/name")).toString(), QStringLiteral("NEAR_A"));
    QCOMPARE(s.value(QStringLiteral("Nearest/1/name")).toString(), QStringLiteral("NEAR_B"));
    const QString a = s.value(QStringLiteral("Nearest/0/baseNum")).toString();
    const QString b = s.value(QStringLiteral("Nearest/1/baseNum")).toString();
    // The repaired number must keep the nine-character form with leading zeros, so both are
    // compared as text.
    QCOMPARE(a.size(), 9);
    QCOMPARE(b.size(), 9);
    QVERIFY(a != b);
    // The slot was created with the integer 9, so the zeros seen here were put back by
    // baseNumberText() when the slot was saved.
    QCOMPARE(s.value(QStringLiteral("RawTcp/0/baseNum")).toString(), QStringLiteral("000000009"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestStartupSlots)
#include "tst_startupslots.moc"
