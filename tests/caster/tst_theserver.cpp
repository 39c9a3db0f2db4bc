// The caster server's start-up of secure listeners (keys and certificates
// made by openssl), its stored settings and its counters.
#include "support/servertestkit.h"

#include "caster/server/castersettings.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

using namespace kit;

namespace {
// Runs the openssl tool to its end, with dir as its working directory, so plain file names in args
// are made there. True needs a run that ends within 60 s, without a crash and with exit code 0. A
// program that cannot be started gives false as well.
bool openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // The order matters: an exit code means something only once the process has ended, and ended
    // normally.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

// QtTest runs the private slots in the order they are declared, initTestCase() first. Most tests
// build their own Rig, but AppSettings::instance() is one store for the whole program, so a key
// written by one test is seen by those that follow.
class TestTheServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void secureListenerNeedsBothFiles();
    void rsaAndEcKeysLoad();
    void wrongPassPhraseShowsHash();
    void casterSettingsRoundTrip();
    void casterSettingsFixtureReads();
    void builtInMasterPassword();
    void lifetimeTotalsPass32Bits();
    void receivedRunTotalNeverDecreases();
    void settersWithEffects();
    void countersAndTexts();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    // Holds the generated keys and certificates and also the ini file of the round trip test. The
    // directory is deleted together with the test object, so the files last for all tests.
    QTemporaryDir m_pem;
};

void TestTheServer::initTestCase()
{
    setUpProgram(m_home, m_data);
    QVERIFY(m_pem.isValid());
    // QSKIP within initTestCase() skips the whole class, so without openssl the settings and
    // counter tests do not run either.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("openssl is not installed");
    const QString subj = QStringLiteral("/CN=caster.test");
    // A self-signed pair. With -nodes the key is written without encryption, so it loads with an
    // empty pass phrase.
    QVERIFY(openssl(m_pem.path(), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsa.key", "-out",
                                   "rsa.crt", "-days", "2", "-subj", subj}));
    // The same kind of pair with an elliptic curve key, which lets rsaAndEcKeysLoad() build its
    // file names from "rsa" and "ec".
    QVERIFY(openssl(m_pem.path(), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", "ec.key", "-out", "ec.crt", "-days", "2", "-subj", subj}));
    // Only this key is encrypted. Its pass phrase holds a space, which needs no quoting because
    // QProcess hands over each list item as one argument without a shell.
    QVERIFY(openssl(m_pem.path(), {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-aes256",
                                   "-pass", "pass:right one", "-out", "enc.key"}));
}

void TestTheServer::secureListenerNeedsBothFiles()
{
    Rig rig;
    // A reference into the server's own table, so what is set here is what start(2) uses, and the
    // second half of the test can correct the same entry.
    CasterListenEntry &l = rig.server->listeners().listenerEntry(2);
    l.secure = true;
    l.certPath = m_pem.filePath(QStringLiteral("missing.crt"));
    l.keyPath = m_pem.filePath(QStringLiteral("missing.key"));
    // One start attempt has to name both missing files: the checks below look for both messages,
    // so a missing certificate must not end the checking before the key is looked at.
    QVERIFY(!rig.start(2));
    QVERIFY(!rig.server->isCasterListening(2));
    QVERIFY(consoleHas(rig.console, QStringLiteral("The <b>CERT</b> file not found at path: <br> &nbsp;&nbsp;")
                                        + l.certPath));
    QVERIFY(consoleHas(rig.console, QStringLiteral("The <b>KEY</b> file not found at path: <br> &nbsp;&nbsp;")
                                        + l.keyPath));
    QVERIFY(consoleHas(rig.console, QStringLiteral("Unable to start Caster Service")));

    // The same entry is tried again on the same server, so a failed start must leave nothing
    // behind that blocks a later one.
    l.certPath = m_pem.filePath(QStringLiteral("rsa.crt"));
    l.keyPath = m_pem.filePath(QStringLiteral("rsa.key"));
    QVERIFY(rig.start(2));
    QVERIFY(rig.server->isCasterListening(2));
    QVERIFY(consoleHas(rig.console, QStringLiteral("[<font color=blue><b>Secure Connection</b></font>]")));
}

void TestTheServer::rsaAndEcKeysLoad()
{
    for (const QString &kind : {QStringLiteral("rsa"), QStringLiteral("ec")}) {
        CasterListenEntry l;
        QString error;
        QVERIFY2(l.installCertificate(&error, m_pem.filePath(kind + ".crt"), QSsl::Pem), qPrintable(error));
        QVERIFY(l.certificate && !l.certificate->isNull());
        // QSsl::Rsa is passed for the EC key too. The load must still succeed and the key must
        // report its real algorithm, so the argument does not decide the type.
        QVERIFY2(l.installKey(&error, m_pem.filePath(kind + ".key"), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey,
                              QByteArray()),
                 qPrintable(error));
        QCOMPARE(l.key->algorithm(), kind == "rsa" ? QSsl::Rsa : QSsl::Ec);
        QCOMPARE(l.key->toPem().isEmpty(), false);
    }
    CasterListenEntry l;
    QString error;
    QVERIFY(!l.installKey(&error, m_pem.filePath("nothing.key"), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, {}));
    QCOMPARE(error, QStringLiteral("ERROR: Failed to open KEY file at: ") + m_pem.filePath("nothing.key"));
    // This file exists and is PEM, but it holds a private key and no certificate, so the failure
    // comes from the content and not from opening it. The error text left by the call before must
    // be replaced, as the next check looks at its start.
    QVERIFY(!l.installCertificate(&error, m_pem.filePath("rsa.key"), QSsl::Pem));
    QVERIFY(error.startsWith(QStringLiteral("ERROR: Failed to install CERT file at: ")));
}

void TestTheServer::wrongPassPhraseShowsHash()
{
    CasterListenEntry l;
    QString error;
    const QString path = m_pem.filePath(QStringLiteral("enc.key"));
    // The right pass phrase comes first, so the entry already holds a good key when the wrong one
    // is tried.
    QVERIFY(l.installKey(&error, path, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, "right one"));
    QVERIFY(!l.installKey(&error, path, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, "wrong one"));
    // After the failure the key object exists but is null: the good key loaded just before must
    // not stay in use.
    QVERIFY(l.key && l.key->isNull());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The hash covers the file's bytes as stored, that is the encrypted PEM text, so it can be
    // worked out without the pass phrase.
    const QByteArray hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    // The first four hash bytes as the message shows them: two upper-case hex digits and a space
    // each, so 0x0a becomes "0A ". The cast to quint8 keeps bytes from 0x80 up from turning
    // negative where char is signed.
    QString firstBytes;
    for (int i = 0; i < 4; ++i)
        firstBytes += QStringLiteral("%1 ").arg(quint8(hash.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    QVERIFY2(error.contains(QStringLiteral("The Sha256 hash of this key is: <br>")), qPrintable(error));
    QVERIFY2(error.contains(firstBytes), qPrintable(error));
    // The pass phrase that was tried must not show up in a message meant for display.
    QVERIFY(!error.contains(QStringLiteral("wrong one")));
}

void TestTheServer::casterSettingsRoundTrip()
{
    // QSettings saves a custom type through its QVariant streaming, so the type is registered
    // before the first value is written or read.
    CasterSettings::registerType();
    const CasterSettings defaults;
    QCOMPARE(defaults.text1, QStringLiteral("a"));
    QCOMPARE(defaults.text4, QStringLiteral("d"));
    QVERIFY(defaults.flag1 && !defaults.flag2 && !defaults.flag3);
    QCOMPARE(defaults.number, 1);

    // The changed fields differ from the defaults checked above, with a negative number and a
    // non-ASCII letter among them, so a read that fell back to defaults could not compare equal.
    CasterSettings s;
    s.text1 = QStringLiteral("/dev/ttyS3");
    s.number = -7;
    s.flag3 = true;
    s.text4 = QStringLiteral("é");
    const QString path = m_pem.filePath(QStringLiteral("roundtrip.ini"));
    {
        // The writer lives in its own block. Its destructor writes pending changes to disk before
        // the second object opens the same path.
        QSettings out(path, QSettings::IniFormat);
        out.setValue(QStringLiteral("x/serialSettings"), QVariant::fromValue(s));
    }
    QSettings in(path, QSettings::IniFormat);
    const QVariant v = in.value(QStringLiteral("x/serialSettings"));
    // The type name is stored along with the value, so it belongs to the file format: under
    // another name, settings already saved would no longer be recognised.
    QCOMPARE(QString::fromLatin1(v.typeName()), QStringLiteral("CasterSettings"));
    QVERIFY(v.value<CasterSettings>() == s);
}

void TestTheServer::casterSettingsFixtureReads()
{
    // A line as the settings file holds it: the value's type name and its
    // eight fields in their fixed order.
    CasterSettings::registerType();
    // The macro has to be a string literal, as the compiler joins it with the file name.
    QSettings in(QStringLiteral(VESK_TEST_DATA "/serialsettings.ini"), QSettings::IniFormat);
    // value() returns a default-made CasterSettings when the stored value cannot be converted. The
    // fixture differs from those defaults, for instance in text1 ("a") and number (1), so such a
    // failure shows below.
    const CasterSettings s = in.value(QStringLiteral("Serial/0/serialSettings")).value<CasterSettings>();
    QCOMPARE(s.text1, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(s.text2, QStringLiteral("115200"));
    QCOMPARE(s.flag1, false);
    QCOMPARE(s.flag2, true);
    QCOMPARE(s.number, 8);
    QCOMPARE(s.flag3, true);
    QCOMPARE(s.text3, QStringLiteral("None"));
    QCOMPARE(s.text4, QStringLiteral("RTS"));
}

// Goes through the three states of the stored password: absent, set and present but empty. Each
// state is written before its Rig is built, so the server starts with it.
void TestTheServer::builtInMasterPassword()
{
    AppSettings::instance()->remove(QStringLiteral("Pushed/password"));
    {
        // The key is absent: the reservations store's built-in value, never logged.
        Rig rig;
        QCOMPARE(rig.server->settings().pushInMasterPassword(), PushedInReservations::kBuiltInMasterPassword);
        QVERIFY(!rig.server->settings().pushInMasterPassword().isEmpty());
        // Opening the reservations store must hand it the same password that the settings report.
        rig.server->stores().openReservations();
        QCOMPARE(rig.server->reservations()->masterPassword(), rig.server->settings().pushInMasterPassword());
        QVERIFY(!consoleHas(rig.console, PushedInReservations::kBuiltInMasterPassword));
    }
    AppSettings::instance()->setPushed(QStringLiteral("password"), QStringLiteral("s3t by operator"));
    {
        Rig rig;
        rig.server->stores().openReservations();
        QCOMPARE(rig.server->settings().pushInMasterPassword(), QStringLiteral("s3t by operator"));
        QCOMPARE(rig.server->reservations()->masterPassword(), QStringLiteral("s3t by operator"));
        QVERIFY(!consoleHas(rig.console, QStringLiteral("s3t by operator")));
    }
    // Present but empty: no master password at all.
    AppSettings::instance()->setPushed(QStringLiteral("password"), QString());
    {
        Rig rig;
        // An empty stored value counts as the operator's choice and is not replaced by the
        // built-in one.
        QVERIFY(rig.server->settings().pushInMasterPassword().isEmpty());
        PushedInReservations reservations;
        rig.server->setReservations(&reservations);
        // One call has to reach three places: the settings, the store attached just above, and the
        // warning flag, which takes the second argument.
        rig.server->settings().setPushInPassword(QStringLiteral("other"), false);
        QCOMPARE(rig.server->settings().pushInMasterPassword(), QStringLiteral("other"));
        QCOMPARE(reservations.masterPassword(), QStringLiteral("other"));
        QVERIFY(!rig.server->settings().warnOnFailedPushIn());

        // The local store is declared after the Rig and so destroyed before it. Detaching it keeps
        // the server from holding a pointer to a dead object while it closes.
        rig.server->setReservations(nullptr);
    }
    // Leaves the key absent again for the tests that follow.
    AppSettings::instance()->remove(QStringLiteral("Pushed/password"));
}

void TestTheServer::lifetimeTotalsPass32Bits()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connectClient(QStringLiteral("S"));
    QVERIFY(s);
    // 5 << 30 is 5368709120, above the 4294967296 that 32 bits can hold. The cast comes before the
    // shift, as the shift would overflow an int.
    const qint64 earlier = qint64(5) << 30; // 5 GiB from earlier runs
    // Sets the totals of earlier runs while one client is already connected. This run's counts are
    // added on top, so 12 becomes 13 connections further down.
    rig.server->counters().setLifetimeTotals(12, earlier, earlier);
    MountPt source;
    source.setName(QStringLiteral("S"));
    // The name of the source picks the receivers. The result is the number of clients served, here
    // the one that asked for S.
    QCOMPARE(rig.server->clients().fanOutData(QByteArray(1000, 'x'), &source), 1);
    QCOMPARE(rig.server->counters().lifetimeBytesOutTotal(), earlier + 1000);
    QVERIFY(rig.server->counters().lifetimeBytesOutTotal() > qint64(1) << 32);
    QCOMPARE(rig.server->counters().lifetimeConnectionsTotal(), qint64(13));
    // The five-minute task stores the total, and it reads back whole.
    rig.server->tasks().do5MinuteTasks(rig.clock.nowUtc());
    QCOMPARE(AppSettings::instance()->getMisc(QStringLiteral("ltimeOut")).toLongLong(), earlier + 1000);
}

// Each fake source holds an id, a listener index and its byte count so far. The run total adds up
// the growth of each id, whereas bytesReceived() sums the present counts.
void TestTheServer::receivedRunTotalNeverDecreases()
{
    Rig rig;
    rig.streams.sources = {{1, 0, 60000}, {2, 3, 1000}};
    // Index -1 means all listeners: 60000 + 1000.
    QCOMPARE(rig.server->counters().bytesReceived(-1), quint64(61000));
    QCOMPARE(rig.server->counters().bytesReceived(3), quint64(1000));
    // Asking for one listener also leaves its sum in that listener's entry.
    QCOMPARE(rig.server->listeners().listenerEntry(3).bytesReceived, quint64(1000));
    QCOMPARE(rig.server->counters().bytesReceivedRunTotal(), quint64(61000));
    // Source 1 reconnected and counts from 0 again.
    rig.streams.sources = {{1, 0, 500}, {2, 3, 1500}};
    // Source 1 fell from 60000 to 500, so its 500 count as new, and source 2 grew by 500: 61000 +
    // 500 + 500 = 62000.
    QCOMPARE(rig.server->counters().bytesReceivedRunTotal(), quint64(62000));
    rig.streams.sources = {{1, 0, 700}};
    // Source 2 is gone, but what it brought stays in the total. Source 1 grew by 200.
    QCOMPARE(rig.server->counters().bytesReceivedRunTotal(), quint64(62200));
    // The cached total is kept for two seconds once it is above 50000.
    rig.streams.sources = {{1, 0, 90000}, {4, 0, 1}};
    QCOMPARE(rig.server->counters().bytesReceived(-1), quint64(90001));
    rig.streams.sources = {{1, 0, 95000}};
    // The source has moved on to 95000, but the clock has not, so the kept sum is returned.
    QCOMPARE(rig.server->counters().bytesReceived(-1), quint64(90001));
    rig.clock.advanceMs(2000);
    QCOMPARE(rig.server->counters().bytesReceived(-1), quint64(95000));
    // After 62200 come 90000 - 700 = 89300 from source 1, 1 from the new source 4 and 95000 -
    // 90000 = 5000, together 156501.
    QCOMPARE(rig.server->counters().lifetimeBytesInTotal(), qint64(62200 + 89300 + 1 + 5000));
}

void TestTheServer::settersWithEffects()
{
    Rig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.connectClient());
    CasterConnection *c = rig.server->clients().clientAt(0);
    QVERIFY(!c->looseNmeaChecking());
    // The three setters must reach a client that is already connected, not only those that come
    // later.
    rig.server->settings().setAllowLooseNMEA_GGA(true);
    rig.server->settings().setShowClientData(true);
    rig.server->settings().setShowCasterTableRequests(true);
    QVERIFY(c->looseNmeaChecking() && c->showClientData() && c->showTableRequests());
    QVERIFY(rig.connectClient());
    QVERIFY(rig.server->clients().clientAt(1)->looseNmeaChecking()); // new clients take the setting

    rig.server->settings().setSlowRetryConnectRate(300000);
    // The rate read back is not the one given: 300000 comes back as 300012 and 250 as 212. Code
    // that compares it with the value it set will not find them equal.
    QCOMPARE(rig.server->settings().slowRetryConnectRate(), 300012);
    rig.server->settings().setSlowRetryConnectRate(250);
    QCOMPARE(rig.server->settings().slowRetryConnectRate(), 212);
    QVERIFY(!consoleHas(rig.console, QStringLiteral("The slow retry rate")));
    // The two changes above logged nothing. Once the clock has moved on by 50001 ms the next
    // change is reported.
    rig.clock.advanceMs(50001);
    rig.server->settings().setSlowRetryConnectRate(1000);
    QVERIFY(consoleHas(rig.console, QStringLiteral("The slow retry rate")));

    // The count decides whether the prompt timer runs: at 25 it stands still, at 24 it is started
    // with 10 s.
    rig.server->settings().setStartCount(25);
    QVERIFY(!rig.server->promptTimer()->isActive());
    rig.server->settings().setStartCount(24);
    QVERIFY(rig.server->promptTimer()->isActive());
    QCOMPARE(rig.server->promptTimer()->interval(), 10000);

    // The names are all different, so the 5001st entry makes the table start over. S1 was stored
    // with 1 and reads 0 afterwards; S0 would prove nothing, as its stored value was 0 already.
    for (int i = 0; i < 5001; ++i)
        rig.server->counters().setLastStreamUserCount(QStringLiteral("S%1").arg(i), i);
    QCOMPARE(rig.server->counters().getLastStreamUserCount(QStringLiteral("S1")), 0);
    int notes = 0;
    for (const ConsoleEntry &e : rig.console.snapshot())
        notes += e.text.contains(QStringLiteral("prior PUSH-In connection counts has been restarted")) ? 1 : 0;
    QCOMPARE(notes, 1);

    rig.server->setQuitting(true);
    QVERIFY(!rig.server->scheduler().tickTimer()->isActive());
    // Taken back so that the Rig closes a server in its ordinary state.
    rig.server->setQuitting(false);
}

void TestTheServer::countersAndTexts()
{
    Rig fresh;
    // Without a stored number the first one is 101, padded with zeros to nine digits.
    QCOMPARE(fresh.server->counters().nextBaseNumberText(), QStringLiteral("000000101"));
    // The largest nine-digit number. The next one needs ten digits and must come out whole, as the
    // padding is a least width and not a limit.
    AppSettings::instance()->setMisc(QStringLiteral("lastBaseNum"), 999999999);
    Rig rig;
    QCOMPARE(rig.server->counters().nextBaseNumberText(), QStringLiteral("1000000000"));
    QCOMPARE(fresh.server->counters().nextPushInSlotNumber(), 0);
    QCOMPARE(fresh.server->counters().nextPushInSlotNumber(), 1);
    QCOMPARE(fresh.server->settings().logInterval(), 9);
    QVERIFY(fresh.server->settings().allowPUSHinConnections() && fresh.server->settings().parsePUSHinConnections());
    QCOMPARE(fresh.server->settings().excessiveNMEAlimit(), 50);

    // The installation id is made once and kept.
    QVERIFY(!fresh.server->settings().installId().isEmpty());
    // Two servers in one program share the stored settings, so they must report the same id.
    QCOMPARE(rig.server->settings().installId(), fresh.server->settings().installId());
    QVERIFY(fresh.server->settings().browserAgent().startsWith(
        QStringLiteral("VESKbrwsr_3.19.00_%1_").arg(fresh.server->settings().installId())));

    QVERIFY(!fresh.server->isPeerCasterAgent(QStringLiteral("NTRIP veskNTRIP/3.19")));
    fresh.server->settings().setVesk2vesk(true);
    // The same agent text is refused before the setting is switched on and accepted after it. The
    // setting alone is not enough, as the next line shows.
    QVERIFY(fresh.server->isPeerCasterAgent(QStringLiteral("NTRIP veskNTRIP/3.19")));
    QVERIFY(!fresh.server->isPeerCasterAgent(QStringLiteral("NTRIP vesKntrip")));

    CasterListenEntry &l = fresh.server->listeners().listenerEntry(1);
    l.localIP = QStringLiteral("10.1.1.1");
    l.localPort = QStringLiteral("2102");
    l.useIPmapping = true;
    l.ipMapMode = 2;
    l.publicPort = QStringLiteral("443");
    // In this mapping mode the shown and advertised addresses are only a colon and the public
    // port, while casterHostPort() keeps the local address.
    QCOMPARE(fresh.server->listeners().listenerAddressText(1), QStringLiteral(":443"));
    QCOMPARE(fresh.server->listeners().casterHostPort(1), QStringLiteral("10.1.1.1:2102"));
    QCOMPARE(fresh.server->listeners().advertisedAddress(1), QStringLiteral(":443"));
    QCOMPARE(fresh.server->casterPort(1, 1), quint16(443));
    // Assigning through the reference resets the server's own entry in place, which brings back
    // the text for an unset address.
    l = CasterListenEntry();
    QCOMPARE(fresh.server->listeners().listenerAddressText(1), QStringLiteral("<i>is Not Set</i>"));
    fresh.server->listeners().listenerEntry(2).name = QStringLiteral("Rovers");
    // Names are compared without regard to case, and a listener does not clash with itself: index
    // 2 may keep the name, index 3 may not take it.
    QVERIFY(!fresh.server->listeners().isListenerNameTaken(QStringLiteral("rovers"), 2));
    QVERIFY(fresh.server->listeners().isListenerNameTaken(QStringLiteral("ROVERS"), 3));
}

#include "common/testmain.h"
// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it; without that include the meta-object code is missing at link time.
VESK_TEST_GUILESS_MAIN(TestTheServer)
#include "tst_theserver.moc"
