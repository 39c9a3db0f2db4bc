// Every switch that decides who gets in, in its own file, written in each
// spelling of "off" (and one of "on"), and in a text that is no switch:
// read back through the loader the caster uses for that file. An "off"
// never opens (as Qt's own reading of "no" and "off" would), and a text
// that is no switch takes the closing value in the settings file (written
// back so and named) or leaves its record out.
#include "caster/sources/rawtcpserver.h"
#include "support/inboundrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "caster/server/websettings.h"
#include "common/testkit.h"
#include "customers/support/customerfixture.h"
#include "foundation/admissionvalues.h"
#include "protection/iplist.h"

#include <functional>

using namespace inbound;

namespace {

// What a loader gives for the switch: off, on, or its record left out.
enum InForce { Off = 0, On = 1, LeftOut = -1 };

struct Loaded
{
    InForce value = LeftOut;
    // The settings file as written after the opening, and its note.
    QString written;
    QString note;
};

QByteArray iniLine(const QString &key, const QString &text)
{
    return key.toUtf8() + '=' + text.toUtf8() + '\n';
}

InForce of(bool on)
{
    return on ? On : Off;
}

// The settings file holding `text` for `key` (group/key), opened as the
// program opens it, read by the stores that use the switch.
Loaded loadSettings(const QString &key, const QString &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    // A slot's key ("RawTcp/*/singleIP") is read as that of slot 0.
    const QString concrete = QString(key).replace(QLatin1Char('*'), QLatin1Char('0'));
    const QString group = concrete.section(QLatin1Char('/'), 0, 0);
    const QString name = concrete.section(QLatin1Char('/'), 1);
    QByteArray ini = "[" + group.toUtf8() + "]\n";
    // The e-mail switch counts only on a caster open to rovers.
    if (name == QLatin1String("anonymousUserNeedsEmail"))
        ini += "anonymousUser=true\n";
    ini += iniLine(name, text);
    writeFile(path, ini);

    Loaded out;
    AppSettings settings(path, QString());
    out.note = settings.openingError();
    Console console;
    UserAccountStore accounts;
    accounts.init(nullptr, &console, dir.path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    accounts.loadOptions(&settings);
    TheServer server(nullptr, false, &console);
    server.settings().readSettings(&settings);
    WebSettings web;
    web.readSettings(&settings);
    ManualClock clock;
    IPlist bans(&clock, &settings);
    bans.init(false, &console, nullptr);
    const QHash<QString, std::function<bool()>> readers = {
        {QStringLiteral("Misc/anonymousUser"), [&] { return accounts.options().anonymousUser; }},
        {QStringLiteral("Misc/anonymousUserNeedsEmail"), [&] { return accounts.options().anonymousUserNeedsEmail; }},
        {QStringLiteral("Misc/specialUser"), [&] { return accounts.options().specialUser; }},
        {QStringLiteral("Pushed/allowPUSHinConnections"), [&] { return server.settings().allowPUSHinConnections(); }},
        {QStringLiteral("Misc/webApiState"), [&] { return web.webApiState(); }},
        {QStringLiteral("Misc/requireSecure"), [&] { return web.requireSecure(); }},
        {QStringLiteral("Misc/allowCustUse"), [&] { return web.allowCustUse(); }},
        {QStringLiteral("Misc/allowAdminStaffUse"), [&] { return web.allowAdminStaffUse(); }},
        {QStringLiteral("RawTcp/*/singleIP"), [&] {
             RawTcpServer slot;
             slot.loadValues(&console, false, &server, 0, 1, QString(),
                             {{QStringLiteral("singleIP"), settings.value(concrete)}});
             return slot.isSingleIP();
         }},
        {QStringLiteral("IPbanSettings/enableBanLogic"), [&] { return bans.config().enableBanLogic; }},
        {QStringLiteral("IPbanSettings/enableBanByName"), [&] { return bans.config().enableBanByName; }},
        {QStringLiteral("IPbanSettings/enableBanByEmail"), [&] { return bans.config().enableBanByEmail; }},
        {QStringLiteral("IPbanSettings/enableBanByUserAgent"), [&] { return bans.config().enableBanByUserAgent; }},
    };
    if (!readers.contains(key)) {
        out.note = QStringLiteral("no reader for ") + key;
        return out;
    }
    out.value = of(readers.value(key)());
    settings.sync();
    QSettings reread(path, QSettings::IniFormat);
    out.written = reread.value(concrete).toString();
    return out;
}

Loaded loadAccount(const QString &name, const QString &text)
{
    QTemporaryDir dir;
    QByteArray ini = "[UA000001]\norgKey=UA000001\nname=rover1\npassword=cm92ZXItc2VjcmV0\nconnectionLimit=2\n";
    if (name != QLatin1String("disabled"))
        ini += "disabled=false\n";
    ini += iniLine(name, text);
    writeFile(dir.filePath(QStringLiteral("NtripUserAccounts.ini")), ini);
    Console console;
    UserAccountStore store;
    store.init(nullptr, &console, dir.path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    Loaded out;
    const int at = store.findUserIndex(QStringLiteral("rover1"));
    if (at >= 0) {
        const UserAccount *a = store.getUserAt(at);
        out.value = of(name == QLatin1String("disabled") ? a->disabled : a->timeDisabled);
    }
    return out;
}

Loaded loadReservation(const QString &name, const QString &text)
{
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(settingsPath, "[Misc]\nanonymousUser=false\n");
    QByteArray ini = "[PushedInReservations]\n0\\mountPt=BASE1\n0\\password=base1-password\n";
    if (name != QLatin1String("oneIp"))
        ini += "0\\oneIp=false\n";
    ini += iniLine(QStringLiteral("0\\") + name, text);
    writeFile(dir.filePath(QStringLiteral("reservations")), ini);
    AppSettings settings(settingsPath, QString());
    ResSettings file(dir.filePath(QStringLiteral("reservations")));
    Rig rig;
    auto *store = new PushedInReservations(rig.server.data());
    store->setFiles(&file, &settings);
    store->init(false, &rig.console, &rig.server->pushInHost(), QString());
    rig.server->setReservations(store);
    Loaded out;
    if (store->getCount() == 1) {
        const PushInReservation r = store->reservationAt(0);
        out.value = of(name == QLatin1String("oneIp") ? r.oneIp : name == QLatin1String("useSSL") ? r.useSSL : r.useRev2);
    }
    return out;
}

Loaded loadCustomer(const QString &name, const QString &text)
{
    QTemporaryDir dir;
    const QByteArray third = name == QLatin1String("allowGeneralCmdsAPI") ? " " : "cGFzcw==";
    writeFile(dir.filePath(CustomerStore::kFileName),
              "[CA003001]\norgKey=CA003001\nnickname=Acme\n" + name.toUtf8() + "=\"" + text.toUtf8() + ",5," + third
                  + "\"\n");
    Console console;
    TestCustomerHost host;
    CustomerStore store;
    store.openCustomerFile(&host, &console, false, dir.path(), 3000, QString());
    Loaded out;
    if (store.customerCount() == 1) {
        const Customer *c = store.getCustomerAt(0);
        out.value = of(name == QLatin1String("allowReportAPI")     ? c->readOnlyApiEnabled
                       : name == QLatin1String("allowUserEditAPI") ? c->readWriteApiEnabled
                                                                   : c->generalCmdsApiEnabled);
    }
    return out;
}

} // namespace

class TestStoredSwitches : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everySwitchReadsOff_data();
    void everySwitchReadsOff();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestStoredSwitches::initTestCase()
{
    setUpProgram(m_home, m_data);
}

void TestStoredSwitches::everySwitchReadsOff_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("inForce");

    for (const AdmissionValue &v : admissionValues()) {
        // A customer's Web API value holds its switch as the first of its
        // parts (its last is a password, so the list keeps it as one).
        const bool switchFirst = v.file == AdmissionFile::Customers && v.key.endsWith(QLatin1String("API"));
        if (v.kind != AdmissionValue::Kind::Switch && !switchFirst)
            continue;
        const auto row = [&](const char *text, InForce inForce) {
            QTest::addRow("%s=%s", qPrintable(v.key), text) << int(v.file) << v.key << QString::fromLatin1(text)
                                                            << int(inForce);
        };
        for (const char *off : {"no", "off", "OFF", "0", "False"})
            row(off, Off);
        row("On", On);
        // No switch: the settings file's closing value, a record left out.
        const InForce closing = v.file == AdmissionFile::Settings ? of(v.closing.toBool()) : LeftOut;
        row("fals", closing);
        row("nein", closing);
    }
}

void TestStoredSwitches::everySwitchReadsOff()
{
    QFETCH(int, file);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, inForce);

    // The key's last part: a record's "*" group is the fixture's own.
    const QString name = key.section(QLatin1Char('/'), -1);
    Loaded loaded;
    switch (AdmissionFile(file)) {
    case AdmissionFile::Settings:
        loaded = loadSettings(key, text);
        break;
    case AdmissionFile::Accounts:
        loaded = loadAccount(name, text);
        break;
    case AdmissionFile::Reservations:
        loaded = loadReservation(name, text);
        break;
    case AdmissionFile::Customers:
        loaded = loadCustomer(name, text);
        break;
    }
    QVERIFY2(loaded.value == inForce, qPrintable(QStringLiteral("in force %1, expected %2; %3")
                                                     .arg(loaded.value)
                                                     .arg(inForce)
                                                     .arg(loaded.note)));
    if (AdmissionFile(file) != AdmissionFile::Settings)
        return;
    // The settings file holds the value in force, and a text that is no
    // switch is named with it.
    QCOMPARE(loaded.written, inForce == On ? QStringLiteral("true") : QStringLiteral("false"));
    if (!switchValue(text))
        QVERIFY2(loaded.note.contains(QString(key).replace(QLatin1Char('*'), QLatin1Char('0')) + QStringLiteral(" is \"")
                                      + text + QLatin1Char('"')),
                 qPrintable(loaded.note));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStoredSwitches)
#include "tst_storedswitches.moc"
