// Admission of pushing NTRIP servers against reservations and the master
// password, on a store with a real caster table and console.
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "foundation/appsettings.h"
#include "support/pushintestdoubles.h"

#include <QtTest>

namespace {
// Makes a reservation that depends on the password alone. With oneIp off, any address may use it,
// and tests switch on further conditions one at a time.
PushInReservation passwordReservation(const QString &name, const QString &password)
{
    PushInReservation r;
    r.mountPt = name;
    r.password = password;
    r.oneIp = false;
    return r;
}
} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so base numbers,
// passwords and table entries changed by one case do not reach the next.
class TestAdmission : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void matchTable_data();
    void matchTable();
    void masterPasswordTakesFreshBaseNumbers();
    void masterPasswordSetting_data();
    void masterPasswordSetting();
    void emptyMasterPasswordAdmitsNobody();
    void reservationKeepsItsFirstBaseNumber();
    void replyFlags();
    void verboseEntriesHidePasswords();

private:
    QTemporaryDir *m_dir = nullptr;
    TestServer *m_server = nullptr;
    ResSettings *m_file = nullptr;
    AppSettings *m_old = nullptr;
    PushedInReservations *m_store = nullptr;
};

void TestAdmission::init()
{
    // The settings files live in a fresh temporary directory, so no stored reservation from an
    // earlier case is read.
    m_dir = new QTemporaryDir;
    m_server = new TestServer;
    // Listener 1 is the TLS one. Rows with listener 0 therefore arrive over a plain connection.
    m_server->secureListeners = {1};
    m_file = new ResSettings(m_dir->filePath(QStringLiteral("reservations")));
    m_old = new AppSettings(m_dir->filePath(QStringLiteral("veskNTRIP.ini")), QString());
    m_store = new PushedInReservations(m_server);
    m_server->store = m_store;
    // The files are set before init, and the test with a second store keeps the same order.
    m_store->setFiles(m_file, m_old);
    m_store->init(true, m_server->consoleObject, m_server, QStringLiteral("master1"));

    // Each reservation brings in one condition or a pair of them, so a refused row points to the
    // rule that refused it. This one has a second name, a user and a base number of its own.
    PushInReservation r = passwordReservation(QStringLiteral("MP1"), QStringLiteral("pw1"));
    r.altMountPt = QStringLiteral("ALT1");
    r.userName = QStringLiteral("u1");
    r.baseNum = QStringLiteral("000004711");
    m_store->addReservation(r);
    // Has no base number, so the store has to assign one at the first match. The base number test
    // relies on that.
    r = passwordReservation(QStringLiteral("MP2"), QStringLiteral("pw2"));
    r.userName = QStringLiteral("s2");
    r.useRev2 = true;
    m_store->addReservation(r);
    r = passwordReservation(QStringLiteral("SSL1"), QStringLiteral("p"));
    r.useSSL = true;
    m_store->addReservation(r);
    r = passwordReservation(QStringLiteral("SSL2"), QStringLiteral("p"));
    r.userName = QStringLiteral("u");
    r.useSSL = true;
    r.useRev2 = true;
    m_store->addReservation(r);
    r = passwordReservation(QStringLiteral("IP1"), QStringLiteral("p"));
    r.oneIp = true;
    r.ipAddress = QStringLiteral("10.1.2.3");
    m_store->addReservation(r);
    r = passwordReservation(QStringLiteral("IP2"), QStringLiteral("p"));
    r.oneIp = true;
    r.ipAddress = QStringLiteral("010.001.2.03");
    m_store->addReservation(r);
    // A reservation without a password. It must refuse an equally empty password, although the two
    // strings are the same.
    m_store->addReservation(passwordReservation(QStringLiteral("EMPTY"), QString()));
}

void TestAdmission::cleanup()
{
    delete m_server;
    delete m_old;
    delete m_file;
    delete m_dir;
}

// Each row is one request with its expected result. The post column stands for NTRIP 2, and
// reserved tells whether the name belongs to a reservation, which may be true even when the
// request is refused.
void TestAdmission::matchTable_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("post");
    QTest::addColumn<int>("listener");
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<bool>("reserved");

    // Peer addresses are given in the padded form with three digits in each part.
    const QString ip = QStringLiteral("127.000.000.001");
    QTest::newRow("alt name") << "" << "pw1" << "ALT1" << ip << false << 0 << true << true;
    // A wrong user name is refused only for a POST. The NTRIP 1 row below sends no user at all and
    // is admitted with the same password.
    QTest::newRow("NTRIP 2 wrong user") << "x" << "pw1" << "MP1" << ip << true << 0 << false << true;
    QTest::newRow("NTRIP 2 right user") << "u1" << "pw1" << "MP1" << ip << true << 0 << true << true;
    QTest::newRow("NTRIP 1 needs no user") << "" << "pw1" << "MP1" << ip << false << 0 << true << true;
    // The beginning of the right password, so a comparison that stops early would show up here.
    QTest::newRow("wrong password") << "" << "pw" << "MP1" << ip << false << 0 << false << true;
    QTest::newRow("password case") << "" << "PW1" << "MP1" << ip << false << 0 << false << true;
    // The password is right. The request fails only because the reservation demands NTRIP 2.
    QTest::newRow("useRev2 over NTRIP 1") << "" << "pw2" << "MP2" << ip << false << 0 << false << true;
    QTest::newRow("useRev2 over NTRIP 2") << "s2" << "pw2" << "MP2" << ip << true << 0 << true << true;
    QTest::newRow("useSSL on plain") << "" << "p" << "SSL1" << ip << false << 0 << false << true;
    QTest::newRow("useSSL on TLS") << "" << "p" << "SSL1" << ip << false << 1 << true << true;
    // Differs from the next row only in the listener, so user, password and protocol cannot be the
    // cause of the refusal.
    QTest::newRow("useSSL useRev2 on plain") << "u" << "p" << "SSL2" << ip << true << 0 << false << true;
    QTest::newRow("useSSL useRev2 on TLS") << "u" << "p" << "SSL2" << ip << true << 1 << true << true;
    QTest::newRow("oneIp allowed") << "" << "p" << "IP1" << "010.001.002.003" << false << 0 << true << true;
    QTest::newRow("oneIp other") << "" << "p" << "IP1" << "010.001.002.004" << false << 0 << false << true;
    QTest::newRow("oneIp stored half padded") << "" << "p" << "IP2" << "010.001.002.003" << false << 0 << true << true;
    QTest::newRow("master password") << "" << "master1" << "FREE" << ip << false << 0 << true << false;
    QTest::newRow("master password NTRIP 2") << "any" << "master1" << "FREE" << ip << true << 0 << true << false;
    QTest::newRow("wrong master password") << "" << "master" << "FREE" << ip << false << 0 << false << false;
    // The master password opens unreserved names only. A reserved name needs the password of its
    // reservation.
    QTest::newRow("master password on reserved name") << "" << "master1" << "MP1" << ip << false << 0 << false << true;
    QTest::newRow("empty reservation password") << "" << "" << "EMPTY" << ip << false << 0 << false << true;
    // Names are case-sensitive: mp1 is not MP1, so it counts as unreserved, and pw1 then fails as
    // it is not the master password.
    QTest::newRow("name case differs") << "" << "pw1" << "mp1" << ip << false << 0 << false << false;
}

void TestAdmission::matchTable()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, name);
    QFETCH(QString, ip);
    QFETCH(bool, post);
    QFETCH(int, listener);
    QFETCH(bool, admitted);
    QFETCH(bool, reserved);

    PushInMatch m;
    // A leftover value goes in first, so the test notices if the match fails to clear or replace
    // it.
    m.altName = QStringLiteral("stale");
    QCOMPARE(m_store->matchPushIn(user, password, name, ip, post, listener, &m), admitted);
    QCOMPARE(m.reserved, reserved);
    if (reserved) {
        // The name may be the main or the second one. For ALT1 this finds the reservation of MP1,
        // whose second name the result must carry.
        const int i = m_store->indexOfNameOrAlt(name);
        QCOMPARE(m.altName, m_store->altMountPtAt(i));
        QCOMPARE(m.useSSL, m_store->reservationAt(i).useSSL);
        // A reserved name has a base number in the result, even when the request was refused or
        // the reservation was stored without one.
        QVERIFY(m.baseNum.size() >= 4);
    } else {
        QVERIFY(m.altName.isEmpty());
        // An unreserved name gets the general owner code when admitted. When refused, the owner
        // stays empty.
        QCOMPARE(m.owner, admitted ? QStringLiteral("CA000000") : QString());
    }
}

// The same unreserved name is admitted twice and gets a new number each time, 501 and then 502,
// because no reservation exists in which the first could be kept.
void TestAdmission::masterPasswordTakesFreshBaseNumbers()
{
    m_server->lastBaseNumber = 500;
    PushInMatch a, b;
    QVERIFY(m_store->matchPushIn(QString(), QStringLiteral("master1"), QStringLiteral("F1"),
                                 QStringLiteral("127.000.000.001"), false, 0, &a));
    QVERIFY(m_store->matchPushIn(QString(), QStringLiteral("master1"), QStringLiteral("F1"),
                                 QStringLiteral("127.000.000.001"), false, 0, &b));
    QCOMPARE(a.baseNum, QStringLiteral("000000501"));
    QCOMPARE(b.baseNum, QStringLiteral("000000502"));
    QCOMPARE(a.owner, QStringLiteral("CA000000"));
}

// Separates a missing key from an empty one. A missing key gives the built-in password, while an
// empty value stays empty and must not fall back to it.
void TestAdmission::masterPasswordSetting_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QByteArray("[Pushed]\nwarnOnFailed=true\n") << PushedInReservations::kBuiltInMasterPassword;
    QTest::newRow("empty") << QByteArray("[Pushed]\npassword=\n") << QString();
    QTest::newRow("set") << QByteArray("[Pushed]\npassword=s3cret\n") << QStringLiteral("s3cret");
}

void TestAdmission::masterPasswordSetting()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    const QString path = m_dir->filePath(QStringLiteral("pushed.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    // Closing writes the buffered text to disk before the settings object reads the file.
    f.close();
    AppSettings settings(path, QString());
    QCOMPARE(PushedInReservations::masterPasswordSetting(&settings), expected);

    // The store admits with exactly that value, and never with an empty one.
    m_store->setMasterPassword(PushedInReservations::masterPasswordSetting(&settings));
    // The expected value is itself offered as the password. In the empty case both sides are
    // equal, yet the answer must be a refusal. The null result pointer shows that a caller may ask
    // for the decision alone.
    QCOMPARE(m_store->matchPushIn(QString(), expected, QStringLiteral("FREE"), QStringLiteral("127.000.000.001"),
                                  false, 0, nullptr),
             !expected.isEmpty());
}

// Tries both ways by which the password can become empty, through init on a new store and through
// the setter on one that had master1. The request also offers an empty password, so a plain
// comparison would let it in.
void TestAdmission::emptyMasterPasswordAdmitsNobody()
{
    PushedInReservations fresh;
    fresh.setFiles(m_file, m_old);
    fresh.init(false, m_server->consoleObject, m_server, QString());
    QVERIFY(!fresh.matchPushIn(QString(), QString(), QStringLiteral("FREE"), QStringLiteral("127.000.000.001"),
                               false, 0, nullptr));
    m_store->setMasterPassword(QString());
    QVERIFY(!m_store->matchPushIn(QString(), QString(), QStringLiteral("FREE"), QStringLiteral("127.000.000.001"),
                                  true, 0, nullptr));
}

void TestAdmission::reservationKeepsItsFirstBaseNumber()
{
    // MP2 has no stored number, so the first match takes 901. The second match must return the
    // same number and not go on to 902.
    m_server->lastBaseNumber = 900;
    PushInMatch first, second;
    m_store->matchPushIn(QStringLiteral("s2"), QStringLiteral("pw2"), QStringLiteral("MP2"),
                         QStringLiteral("127.000.000.001"), true, 0, &first);
    m_store->matchPushIn(QStringLiteral("s2"), QStringLiteral("pw2"), QStringLiteral("MP2"),
                         QStringLiteral("127.000.000.001"), true, 0, &second);
    QCOMPARE(first.baseNum, QStringLiteral("000000901"));
    QCOMPARE(second.baseNum, first.baseNum);
    // A valid four-digit number stays as it is.
    PushInMatch kept;
    m_store->matchPushIn(QString(), QStringLiteral("pw1"), QStringLiteral("MP1"), QStringLiteral("127.000.000.001"),
                         false, 0, &kept);
    QCOMPARE(kept.baseNum, QStringLiteral("000004711"));
}

// Follows one result object through several requests. It is reused on purpose, so a flag left over
// from an earlier match would make a later check fail.
void TestAdmission::replyFlags()
{
    const QString ip = QStringLiteral("127.000.000.001");
    PushInMatch m;
    QVERIFY(m_store->matchPushIn(QStringLiteral("u1"), QStringLiteral("pw1"), QStringLiteral("MP1"), ip, true, 0, &m));
    QVERIFY(m.answerRev2);
    QVERIFY(!m.inCasterTable);
    QVERIFY(!m.replaceExisting);

    // Puts MP1 into the caster table as if a stream were already running under that name.
    MountPt listed;
    listed.setType(MountPtType::PushIn);
    listed.setName(QStringLiteral("MP1"));
    QVERIFY(m_server->table->AddUniqueMountPt(&listed));
    QVERIFY(m_store->matchPushIn(QString(), QStringLiteral("pw1"), QStringLiteral("MP1"), ip, false, 0, &m));
    // The same reservation now arrives over NTRIP 1, so the answer flag must go back from true to
    // false, while the two table flags become true.
    QVERIFY(!m.answerRev2);
    QVERIFY(m.inCasterTable);
    QVERIFY(m.replaceExisting);

    // An unreserved name never replaces by the flag, and a POST still gets NTRIP 2.
    QVERIFY(m_store->matchPushIn(QString(), QStringLiteral("master1"), QStringLiteral("MP1x"), ip, true, 0, &m));
    QVERIFY(m.answerRev2);
    QVERIFY(!m.replaceExisting);
    // The table was given the address of a local record, so the entry is taken out before that
    // record goes out of scope.
    m_server->table->removeMountPt2(&listed);
}

// Runs the three outcomes that handle a password: admission by master password, admission by
// reservation and a refusal. The texts of the console are then searched as a whole.
void TestAdmission::verboseEntriesHidePasswords()
{
    const QString ip = QStringLiteral("127.000.000.001");
    m_store->matchPushIn(QString(), QStringLiteral("master1"), QStringLiteral("<i>x"), ip, false, 0, nullptr);
    m_store->matchPushIn(QString(), QStringLiteral("pw1"), QStringLiteral("MP1"), ip, false, 0, nullptr);
    m_store->matchPushIn(QString(), QStringLiteral("guess"), QStringLiteral("MP1"), ip, false, 0, nullptr);
    const QString all = m_server->consoleTexts().join(QLatin1Char('\n'));
    // The markup in the mount point name must be escaped, while the bold tags around it come from
    // the message itself.
    QVERIFY(all.contains(QStringLiteral("Non-reservation entry: <b>&lt;i&gt;x</b> and <b>****</b>")));
    QVERIFY(all.contains(QStringLiteral("Matched the Reservation entry: <b>MP1</b> and <b>****</b>")));
    // The wrong guess is searched for as well, since a mistyped password can be close to the real
    // one.
    for (const char *secret : {"master1", "pw1", "guess"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAdmission)
#include "tst_admission.moc"
