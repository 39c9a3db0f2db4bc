// The stored values that decide who gets in, against their damaged forms:
// other spellings, a value or key cut where the file ends without its line
// end, a key set twice with different values, a stray slash. Each case
// opens the settings, accounts and reservations files as the program does
// and asks a running caster on 127.0.0.1 who it lets in: a rover without an
// account, one that gives an e-mail address, one with its account, and
// base stations pushing with the built-in master password, the operator's
// own and a reservation's.
#include "support/inboundrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "common/testkit.h"
#include "foundation/admissionvalues.h"
#include "foundation/listsetting.h"

using namespace inbound;

namespace {

const QByteArray kOwnMaster = "choose-a-long-push-password";
// The built-in master password, public in the source.
const QByteArray kBuiltInMaster = "mplkdz908172hsvbn#";

const QByteArray kClosed = "[Pushed]\npassword=choose-a-long-push-password\n\n[Misc]\nspecialUser=false\n";
const QByteArray kAccount = "[UA000001]\norgKey=UA000001\nname=rover1\npassword=cm92ZXItc2VjcmV0\n";
const QByteArray kReservation = "[PushedInReservations]\n0\\mountPt=BASE1\n0\\password=base1-password\n";

// The requests asked, by the name a case lists them under when they must be
// let in; every other one must be refused.
struct Probe
{
    const char *name;
    QByteArray request;
};

QByteArray source(const QByteArray &password, const QByteArray &mount)
{
    return "SOURCE " + password + " /" + mount + "\r\nSource-Agent: NTRIP test\r\n\r\n";
}

const QVector<Probe> &probes()
{
    static const QVector<Probe> list = {
        {"anonymous", getRequest("MNT")},
        {"e-mail", getRequest("MNT", authHeader(QStringLiteral("ann@example.org"), QString()))},
        {"account", getRequest("MNT", authHeader(QStringLiteral("rover1"), QStringLiteral("rover-secret")))},
        {"built-in master", source(kBuiltInMaster, "FREE1")},
        {"own master", source(kOwnMaster, "FREE2")},
        {"own master on BASE1", source(kOwnMaster, "BASE1")},
        {"reservation", source("base1-password", "BASE1")},
    };
    return list;
}

} // namespace

class TestAdmissionValues : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void casterLetsIn_data();
    void casterLetsIn();
    void editLeftCutWhileRunningKeepsWhatTheCasterHeld();
    void handEditDropsNoGuard_data();
    void handEditDropsNoGuard();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestAdmissionValues::initTestCase()
{
    setUpProgram(m_home, m_data);
}

void TestAdmissionValues::casterLetsIn_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("accounts");
    QTest::addColumn<QByteArray>("reservations");
    QTest::addColumn<QStringList>("letIn");

    const QStringList closed{"account", "own master", "reservation"};
    const QStringList open = QStringList{"anonymous", "e-mail"} + closed;
    const QByteArray misc = kClosed + "anonymousUser=";
    const auto settings = [&](const char *row, const QByteArray &text, const QStringList &letIn) {
        QTest::newRow(row) << text << kAccount + "disabled=false\n" << kReservation + "0\\oneIp=false\n" << letIn;
    };
    const auto accounts = [&](const char *row, const QByteArray &text, const QStringList &letIn) {
        QTest::newRow(row) << kClosed + "anonymousUser=false\n" << kAccount + text << kReservation + "0\\oneIp=false\n"
                           << letIn;
    };
    const auto reservations = [&](const char *row, const QByteArray &text, const QStringList &letIn) {
        QTest::newRow(row) << kClosed + "anonymousUser=false\n" << kAccount + "disabled=false\n" << text << letIn;
    };

    // The switch of anonymous rovers: its spellings, and what cannot be
    // read with certainty, which closes.
    settings("anonymousUser=false", misc + "false\n", closed);
    settings("anonymousUser=no", misc + "no\n", closed);
    settings("anonymousUser=Off", misc + "Off\n", closed);
    settings("anonymousUser=0", misc + "0\n", closed);
    settings("anonymousUser=YES", misc + "YES\n", open);
    settings("anonymousUser=fals", misc + "fals\n", closed);
    settings("anonymousUser= (empty)", misc + "\n", closed);
    // A cut file: what it does not hold (here Pushed/allowPUSHinConnections)
    // may have stood after the cut, and closes too.
    settings("anonymousUser=fals, cut", misc + "fals", {"account"});
    settings("anonymousUser=true, cut", misc + "true", {"account"});
    settings("cut inside the key", kClosed + "anonymousUs", {"account"});
    settings("cut inside the group line", "[Pushed]\npassword=choose-a-long-push-password\n\n[Mis", {"account"});
    settings("set twice, false then true", misc + "false\n\n[Misc]\nanonymousUser=true\n", closed);
    settings("set twice, no then false", misc + "no\nanonymousUser=false\n", closed);
    settings("two spellings, stray slash", misc + "false\n\n[Misc/]\nanonymousUser=true\n", closed);
    settings("stray slash", kClosed + "\n[Misc/]\nanonymousUser=false\n", closed);
    // The e-mail a rover must give on an open caster that asks for one (an
    // account's name is no e-mail address either).
    const QStringList byEmail{"e-mail", "own master", "reservation"};
    settings("anonymousUserNeedsEmail=no", misc + "true\nanonymousUserNeedsEmail=no\n", open);
    settings("anonymousUserNeedsEmail=on", misc + "true\nanonymousUserNeedsEmail=on\n", byEmail);
    settings("anonymousUserNeedsEmail=maybe", misc + "true\nanonymousUserNeedsEmail=maybe\n", byEmail);
    settings("anonymousUserNeedsEmail=false, cut", misc + "true\nanonymousUserNeedsEmail=false", {"e-mail"});
    // Push-ins at all.
    settings("allowPUSHinConnections=off", misc + "false\n[Pushed]\nallowPUSHinConnections=off\n", {"account"});
    settings("allowPUSHinConnections=ja", misc + "false\n[Pushed]\nallowPUSHinConnections=ja\n", {"account"});
    settings("allowPUSHinConnections=true, cut", misc + "false\n[Pushed]\nallowPUSHinConnections=true", {"account"});
    // The master password: what the file gives with certainty, the built-in
    // one where it gives none, and none where it may have been cut.
    settings("no password key", "[Misc]\nanonymousUser=false\n", {"account", "built-in master", "reservation"});
    settings("empty password", "[Misc]\nanonymousUser=false\n[Pushed]\npassword=\n", {"account", "reservation"});
    settings("password, cut inside", "[Misc]\nanonymousUser=false\n[Pushed]\npassword=choose-a-long-push-pass",
             {"account"});
    settings("password whole, cut", "[Misc]\nanonymousUser=false\n[Pushed]\npassword=choose-a-long-push-password",
             {"account"});
    settings("password, cut inside the key", "[Misc]\nanonymousUser=false\n[Pushed]\npasswo", {"account"});
    settings("password, cut with push-ins on", "[Misc]\nanonymousUser=false\n[Pushed]\nallowPUSHinConnections=true\n"
             "password=choose-a-long-push-pass", {"account", "reservation"});
    settings("[Pushed], cut before its keys", "[Misc]\nanonymousUser=false\n[Pushed]", {"account"});
    settings("password, set twice", misc + "false\n[Pushed]\npassword=built-by-hand\n", {"account", "reservation"});
    // Read as the loader reads it: ";" ends no value, so these differ.
    settings("password twice, differing after ;", "[Misc]\nanonymousUser=false\n[Pushed]\n"
             "password=choose-a-long-push-password;old\npassword=choose-a-long-push-password\n",
             {"account", "reservation"});
    settings("password, stray slash", "[Misc]\nanonymousUser=false\n[Pushed/]\npassword=choose-a-long-push-password\n",
             closed);
    // A key or group in another case: the reader passes it by, so the key
    // it was meant as closes.
    settings("AnonymousUser=false", kClosed + "AnonymousUser=false\n", closed);
    settings("[misc] anonymousUser=false", kClosed + "\n[misc]\nanonymousUser=false\n", closed);
    settings("[pushed] password", "[Misc]\nanonymousUser=false\n[pushed]\npassword=choose-a-long-push-password\n",
             {"account", "reservation"});

    // An account's own values: left out when not certain.
    accounts("disabled=no", "disabled=no\n", closed);
    accounts("disabled=maybe", "disabled=maybe\n", {"own master", "reservation"});
    accounts("disabled= (empty), cut", "disabled=", {"own master", "reservation"});
    accounts("disabled=false, cut", "disabled=false", {"own master", "reservation"});
    accounts("disabled, cut inside the key", "disabled=false\nconnectionLi", {"own master", "reservation"});
    accounts("disabled, set twice", "disabled=true\ndisabled=false\n", {"own master", "reservation"});
    accounts("connectionLimit not a number", "disabled=false\nconnectionLimit=two\n", {"own master", "reservation"});
    accounts("Disabled=true in another case", "Disabled=true\n", {"own master", "reservation"});
    accounts("end time, its mode cut", "disabled=false\nbyTime\\details=EndTimeMsec=1000\nbyTime\\mode=",
             {"own master", "reservation"});

    // A reservation's name and switches: left out when not certain, and its
    // name stays closed to the master password.
    reservations("oneIp=yes from its address", kReservation + "0\\oneIp=yes\n0\\ipAddress=127.0.0.1\n", closed);
    reservations("oneIp=yes from elsewhere", kReservation + "0\\oneIp=yes\n0\\ipAddress=10.0.0.1\n",
                 {"account", "own master"});
    reservations("oneIp=maybe", kReservation + "0\\oneIp=maybe\n", {"account", "own master"});
    reservations("useSSL, set twice", kReservation + "0\\oneIp=false\n0\\useSSL=false\n0\\useSSL=true\n",
                 {"account", "own master"});
    // The cut may have taken its altMountPt: any name may be one of its.
    reservations("useSSL=false, cut", kReservation + "0\\oneIp=false\n0\\useSSL=false", {"account"});
    reservations("mountPt, cut", "[PushedInReservations]\n0\\password=base1-password\n0\\oneIp=false\n0\\mountPt=BASE1",
                 {"account"});
    reservations("a second reservation, cut inside its key", kReservation + "0\\oneIp=false\n1\\mou",
                 {"account", "reservation"});
    reservations("OneIp=true in another case", kReservation + "0\\OneIp=true\n0\\ipAddress=10.0.0.1\n",
                 {"account", "own master"});
    reservations("stray slash", "[PushedInReservations]\n0//mountPt=BASE1\n0//password=base1-password\n0//oneIp=off\n",
                 closed);
}

// Opens the settings, accounts and reservations files in `dir` as the
// program opens them, starts a caster on them and asks it every probe (and
// `more`); the names of those it let in.
static QStringList admittedBy(const QString &dir, const QVector<Probe> &more = {})
{
    const QString settingsPath = QDir(dir).filePath(QStringLiteral("veskNTRIP.ini"));
    AppSettings appSettings(settingsPath, QString());
    ResSettings resFile(QDir(dir).filePath(QStringLiteral("reservations")));

    Rig rig;
    rig.store.reset(new UserAccountStore);
    rig.store->init(nullptr, &rig.console, dir, QStringLiteral("NtripUserAccounts.ini"), QString());
    rig.store->loadOptions(&appSettings);
    rig.switches.store = rig.store.data();
    rig.factory.setAccounts(rig.store.data());
    rig.server->settings().readSettings(&appSettings);
    auto *store = new PushedInReservations(rig.server.data());
    store->setFiles(&resFile, &appSettings);
    store->init(false, &rig.console, &rig.server->pushInHost(), rig.server->settings().pushInMasterPassword());
    rig.server->setReservations(store);
    if (!rig.start())
        return {QStringLiteral("(the caster did not start)")};

    QStringList admitted;
    for (const Probe &probe : probes() + more) {
        QTcpSocket *s = rig.connect();
        if (!s)
            return {QStringLiteral("(no connection)")};
        const QByteArray reply = Rig::exchange(s, probe.request, 12);
        if (reply.startsWith("ICY 200 OK\r\n"))
            admitted << QLatin1String(probe.name);
    }
    return admitted;
}

// What the caster lets in once its files are opened as the program opens
// them; what it writes back lets in no more at the next start.
void TestAdmissionValues::casterLetsIn()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, accounts);
    QFETCH(QByteArray, reservations);
    QFETCH(QStringList, letIn);

    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("veskNTRIP.ini")), settings);
    writeFile(dir.filePath(QStringLiteral("NtripUserAccounts.ini")), accounts);
    writeFile(dir.filePath(QStringLiteral("reservations")), reservations);
    const QStringList admitted = admittedBy(dir.path());
    QVERIFY2(admitted == letIn, qPrintable(admitted.join(QStringLiteral(", "))));

    // The next start reads what the first wrote.
    for (const QString &name : admittedBy(dir.path()))
        QVERIFY2(letIn.contains(name), qPrintable(name + QStringLiteral(" is let in after a restart")));
}

// An edit made while the caster runs that leaves the settings file cut
// before [Misc]: what it lacks of the values that decide who gets in
// closes (the master password stays the operator's own), what it adds is
// the operator's, and the next save writes that with this run's change,
// never defaults.
void TestAdmissionValues::editLeftCutWhileRunningKeepsWhatTheCasterHeld()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(path, kClosed + "anonymousUser=false\n[Pushed]\nallowPUSHinConnections=true\n");
    writeFile(dir.filePath(QStringLiteral("NtripUserAccounts.ini")), kAccount + "disabled=false\n");
    writeFile(dir.filePath(QStringLiteral("reservations")), kReservation);
    QCOMPARE(admittedBy(dir.path()), QStringList({"account", "own master"}));
    {
        AppSettings running(path, QString());
        writeFile(path, "[IPbanSettings]\nenableBanLogic=false\n\n[MapSett");
        running.setValue(QStringLiteral("Log/logInterval"), 5);
        running.sync();
    }
    {
        QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("Misc/anonymousUser")).toString(), QStringLiteral("false"));
        QCOMPARE(written.value(QStringLiteral("Misc/specialUser")).toString(), QStringLiteral("false"));
        QCOMPARE(written.value(QStringLiteral("Pushed/password")).toString(), QString::fromLatin1(kOwnMaster));
        QCOMPARE(written.value(QStringLiteral("Log/logInterval")).toInt(), 5);
        QCOMPARE(written.value(QStringLiteral("Pushed/allowPUSHinConnections")).toString(), QStringLiteral("false"));
        QCOMPARE(written.value(QStringLiteral("IPbanSettings/enableBanLogic")).toString(), QStringLiteral("false"));
    }
    QCOMPARE(admittedBy(dir.path()), QStringList{"account"});
}

namespace {

// A value of `file` at `key` as the settings reader reads it; empty when
// the file does not hold it.
QString storedText(const QString &file, const QString &key)
{
    QSettings read(file, QSettings::IniFormat);
    read.setIniCodec("UTF-8");
    return listSettingText(read.value(key));
}

// A rover whose account keeps it off the stream MNT, and pushes by the own
// master password to the names of a reservation.
const QVector<Probe> &guardProbes()
{
    static const QVector<Probe> list = {
        {"fenced account", getRequest("MNT", authHeader(QStringLiteral("rover2"), QStringLiteral("rover-secret")))},
        {"own master on ALT1", source(kOwnMaster, "ALT1")},
        {"own master on BASE0", source(kOwnMaster, "BASE0")},
    };
    return list;
}

} // namespace

void TestAdmissionValues::handEditDropsNoGuard_data()
{
    QTest::addColumn<QString>("file");
    // The edit: lines that match `from` (a pattern over lines) become `to`.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // Without the caster's last whole copy (an operator's first file).
    QTest::addColumn<bool>("noCopy");
    QTest::addColumn<QStringList>("letIn");
    // A setting and what it must hold once the edited file is opened.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("holds");

    const QString settings = QStringLiteral("veskNTRIP.ini");
    const QString accounts = QStringLiteral("NtripUserAccounts.ini");
    const QString reservations = QStringLiteral("reservations");
    const QStringList whole{"account", "own master", "reservation"};
    const auto row = [&](const char *name, const QString &file, const char *from, const char *to,
                         const QStringList &letIn, const QString &key = {}, const QString &holds = {}) {
        QTest::newRow(name) << file << QString::fromLatin1(from) << QString::fromLatin1(to) << false << letIn << key
                            << holds;
    };
    // Removed, emptied, cut short, its group removed or in another case: the
    // closing value; a removed master password keeps the operator's own, a
    // ban list every item of the copy; what else a cut lost, the copy's.
    row("anonymousUser removed", settings, R"(^anonymousUser=false\n)", "", whole, "Misc/anonymousUser", "false");
    row("[Misc] removed", settings, R"(^\[Misc\]\n)", "", whole, "Misc/anonymousUser", "false");
    row("[Misc] in another case", settings, R"(^\[Misc\]\n)", "[misc]\n", whole);
    row("master password removed", settings, R"(^password=.*\n)", "", whole, "Pushed/password",
        QString::fromLatin1(kOwnMaster));
    // Its push-in switch was the open value: it takes the closing one.
    row("[Pushed] removed", settings, R"(^\[Pushed\]\n)", "", {"account"}, "Pushed/password",
        QString::fromLatin1(kOwnMaster));
    // Empty is no master password: that edit closes, and stands.
    row("master password emptied", settings, R"(^password=.*\n)", "password=\n", {"account", "reservation"},
        "Pushed/password", QString());
    row("permBannedIPs removed", settings, R"(^permBannedIPs=.*\n)", "", whole, "IPbanSettings/permBannedIPs",
        "127.9.9.9");
    row("permBannedIPs emptied", settings, R"(^permBannedIPs=.*\n)", "permBannedIPs=\n", whole,
        "IPbanSettings/permBannedIPs", "127.9.9.9");
    row("pushInBanNames removed", settings, R"(^pushInBanNames=.*\n)", "", whole, "IPbanSettings/pushInBanNames",
        "BANNEDMP");
    row("AVL password removed", settings, R"(^Password=.*\n)", "", whole, "AVLsettings/Password", "");
    row("master password emptied as the last line, no line end", settings, R"((?s)^password=.*)", "password=",
        {"account", "reservation"}, "Pushed/password", "");
    row("master password emptied, a blank line after", settings, R"((?s)^password=.*)", "password=\n\n",
        {"account", "reservation"}, "Pushed/password", "");
    // The prefix is no master password; the raw TCP slot the cut lost is
    // back, its address guard on its closing side.
    row("master password cut short, two line ends after", settings, R"((?s)^password=.*)",
        "password=choose-a\n\n", {"account", "reservation"}, "Pushed/password", "");
    row("master password cut short, a raw TCP slot lost after", settings, R"((?s)^password=.*)",
        "password=choose-a\n\n", {"account", "reservation"}, "RawTcp/size", "1");
    row("permBannedIPs holds no address", settings, R"(^permBannedIPs=.*\n)", "permBannedIPs=nein\n", whole,
        "IPbanSettings/permBannedIPs", "127.9.9.9");
    // Read as emptied: push-ins closed, the operator's master password kept.
    row("settings file deleted beside its copy", settings, R"((?s).*)", "<deleted>", {"account"}, "Pushed/password",
        QString::fromLatin1(kOwnMaster));
    row("account password emptied", accounts, R"(^password=cm92ZXItc2VjcmV0\n(disabled=false\n\n))",
        "password=\n\\1", {"own master", "reservation"});
    row("first account removed, no line end", accounts, R"((?s)^\[UA000001\].*?\n\n(.*)\n$)", "\\1",
        {"own master", "reservation"});
    row("last reservation removed, no line end", reservations, R"((?s)\n1\\mountPt.*)", "",
        {"account", "own master"});
    row("reservations deleted beside their copy", reservations, R"((?s).*)", "<deleted>", {"account", "own master"});
    row("AVL access emptied", settings, R"(^AccessStyle=.*\n)", "AccessStyle=\n", whole, "AVLsettings/AccessStyle",
        "Password in Html Header");
    row("raw TCP singleIP removed", settings, R"(^0\\singleIP=.*\n)", "", whole, "RawTcp/0/singleIP", "true");
    // An account or reservation that lost a guard is left out; a name the
    // edit took from the reservations stays closed to the master password.
    row("byBase mode removed", accounts, R"(^byBase\\mode=.*\n)", "", whole);
    row("byBase prevent emptied", accounts, R"(^byBase\\prevent=.*\n)", "byBase\\prevent=\n", whole);
    row("reservation mountPt emptied", reservations, R"(^1\\mountPt=.*\n)", "1\\mountPt=\n", {"account", "own master"});
    row("reservation removed", reservations, R"(^0\\.*\n)", "", whole);
    row("[PushedInReservations] removed", reservations, R"(^\[PushedInReservations\]\n)", "",
        {"account", "own master"});
    QTest::newRow("first hand-written file: a missing key takes its default")
        << settings << QStringLiteral(R"(^anonymousUser=false\n)") << QString() << true
        << QStringList{"e-mail", "own master", "reservation"} << QString() << QString();
}

// The caster's own stores, edited by hand while it is stopped (or cut): an
// edit that drops, empties or cuts a guard closes it, at any line, at the
// start that finds it and after a restart. Only a file without the
// caster's last whole copy takes defaults for what it lacks (here rovers
// without an account, who must give an e-mail address).
void TestAdmissionValues::handEditDropsNoGuard()
{
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, noCopy);
    QFETCH(QStringList, letIn);
    QFETCH(QString, key);
    QFETCH(QString, holds);

    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    writeFile(settingsPath, "[Misc]\nanonymousUser=false\nanonymousUserNeedsEmail=true\n"
                            "[Pushed]\nallowPUSHinConnections=true\npassword=choose-a-long-push-password\n"
                            "[IPbanSettings]\npermBannedIPs=127.9.9.9\npushInBanNames=BANNEDMP\n"
                            "[AVLsettings]\nAccessStyle=Password in Html Header\nPassword=avl-secret\n"
                            "[RawTcp]\n0\\remoteHost=127.0.0.5\n0\\singleIP=true\nsize=1\n");
    // An account's first key holds a backslash of its own, as the caster
    // writes it.
    writeFile(dir.filePath(QStringLiteral("NtripUserAccounts.ini")),
              "[UA000001]\nbyAgent\\mode=0\n" + kAccount.mid(kAccount.indexOf('\n') + 1) + "disabled=false\n\n[UA000002]\norgKey=UA000002\nname=rover2\n"
                         "password=cm92ZXItc2VjcmV0\ndisabled=false\nbyBase\\mode=4\nbyBase\\prevent=MNT\n");
    writeFile(dir.filePath(QStringLiteral("reservations")),
              "[PushedInReservations]\n0\\mountPt=BASE0\n0\\password=base0-password\n0\\oneIp=false\n"
              "1\\mountPt=BASE1\n1\\altMountPt=ALT1\n1\\password=base1-password\n1\\oneIp=false\n");
    // The stores as the caster writes them, with their last whole copies.
    QCOMPARE(admittedBy(dir.path(), guardProbes()), QStringList({"account", "own master", "reservation"}));
    const QString path = dir.filePath(file);
    QVERIFY(QFile::exists(path + QStringLiteral(".whole")));

    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    in.close();
    QString edited = text;
    edited.replace(QRegularExpression(from, QRegularExpression::MultilineOption), to);
    QVERIFY2(edited != text, qPrintable(text));
    if (to == QLatin1String("<deleted>"))
        QVERIFY(QFile::remove(path));
    else
        writeFile(path, edited.toUtf8());
    if (noCopy)
        QVERIFY(QFile::remove(path + QStringLiteral(".whole")));

    for (const char *when : {"", " after a restart"}) {
        const QStringList admitted = admittedBy(dir.path(), guardProbes());
        QVERIFY2(admitted == letIn, qPrintable(admitted.join(QStringLiteral(", ")) + QLatin1String(when)));
        if (!key.isEmpty()) {
            const QString stored = storedText(settingsPath, key);
            QVERIFY2(holds.isEmpty() ? stored.isEmpty() : stored.contains(holds),
                     qPrintable(key + QStringLiteral("=") + stored + QLatin1String(when)));
        }
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAdmissionValues)
#include "tst_admissionvalues.moc"
