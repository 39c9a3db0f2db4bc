// A TLS listener on 127.0.0.1 given a new certificate in its IP mapping
// dialog and restarted: an outside TLS client (openssl s_client) sees the
// new certificate; a file that does not load leaves the listener's old
// identity in place. A listener whose UseSecure reads neither true nor false
// does not start, as one whose certificate cannot be read, and keeps the text.
#include "caster/network/listeneridentity.h"
#include "inbound/support/inboundrig.h"
#include "services/casterlistensettings.h"
#include "services/theservercontrol.h"
#include "common/testkit.h"
#include "ui/ipmappingdialog.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace inbound;

// The four folders are members so that they outlive the single tests: initTestCase() fills m_old
// and m_new once, and every later test takes its certificate and key files from there. Each test
// builds its own listener or entry, so none depends on what another one left running.
class TestListenerTls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void restartServesNewCertificate();
    void unloadableFilesKeepOldIdentity_data();
    void unloadableFilesKeepOldIdentity();
    void secureSwitchInDoubtStaysShut_data();
    void secureSwitchInDoubtStaysShut();

private:
    // Writes a self-signed pair, key.pem and cert.pem, into the folder. The file names are fixed,
    // so one folder holds one identity and a second call for the same folder would replace it.
    // keyArgs directly follows -newkey and has to begin with the key type.
    bool makeCertificate(const QString &folder, const QString &name, const QStringList &keyArgs);
    // The SHA-256 fingerprint openssl s_client reads off the port.
    QByteArray servedFingerprint(quint16 port);

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_old;
    QTemporaryDir m_new;
};

bool TestListenerTls::makeCertificate(const QString &folder, const QString &name, const QStringList &keyArgs)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // -nodes leaves the key unencrypted, so openssl does not stop to ask for a passphrase and the
    // key can be loaded later with an empty one.
    p.start(QStringLiteral("openssl"), QStringList{"req", "-x509", "-newkey"} + keyArgs
                                           + QStringList{"-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days",
                                                         "2", "-subj", "/CN=" + name});
    // waitForFinished() is also false when openssl cannot be started, so a machine without it
    // fails in initTestCase().
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Returns an empty array when no certificate could be read, which never equals a real SHA-256
// digest, so the comparisons in the tests fail instead of passing by accident.
QByteArray TestListenerTls::servedFingerprint(quint16 port)
{
    QProcess client;
    // s_client prints the server's certificate as PEM text and by default goes on after a
    // verification error, so a self-signed certificate is still shown.
    client.start(QStringLiteral("openssl"), {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port)});
    // End of input makes s_client quit after the handshake. With the channel left open it would
    // wait for something to send until the time limit below.
    client.closeWriteChannel();
    QByteArray out;
    // qWaitFor() keeps this thread's event loop running while the client connects; a blocking wait
    // would stop any listener that lives in the same thread from answering. Its result is not
    // used: after 15 seconds the output collected so far is judged.
    QTest::qWaitFor(
        [&]() {
            out += client.readAllStandardOutput();
            return client.state() == QProcess::NotRunning;
        },
        15000);
    out += client.readAllStandardOutput();
    const int begin = out.indexOf("-----BEGIN CERTIFICATE-----");
    const int end = out.indexOf("-----END CERTIFICATE-----");
    if (begin < 0 || end < 0)
        return QByteArray();
    // The 25 is the length of the END line (5 dashes, 15 characters, 5 dashes), so the cut
    // includes the whole closing marker that the PEM parser needs.
    const QList<QSslCertificate> certs = QSslCertificate::fromData(out.mid(begin, end - begin + 25), QSsl::Pem);
    return certs.isEmpty() ? QByteArray() : certs.first().digest(QCryptographicHash::Sha256);
}

void TestListenerTls::initTestCase()
{
    setUpProgram(m_home, m_data);
    // The old identity has an RSA key and the new one an elliptic curve key, so the restart has to
    // take over a different key type as well as a different certificate.
    QVERIFY(makeCertificate(m_old.path(), QStringLiteral("old.test"), {"rsa:2048"}));
    QVERIFY(makeCertificate(m_new.path(), QStringLiteral("new.test"), {"ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"}));
}

void TestListenerTls::restartServesNewCertificate()
{
    Rig rig;
    QVERIFY(rig.useTls(m_old.path()));
    QVERIFY(rig.start());
    const QSslCertificate oldCert = QSslCertificate::fromPath(m_old.filePath("cert.pem")).first();
    const QSslCertificate newCert = QSslCertificate::fromPath(m_new.filePath("cert.pem")).first();
    QCOMPARE(servedFingerprint(rig.port()), oldCert.digest(QCryptographicHash::Sha256));

    // The operator picks the new files in the dialog of the listening
    // listener and confirms the restart.
    const CasterListenEntry &e = rig.server->listeners().listenerEntry(0);
    // The record is filled from the running entry, so the dialog starts from the listener's
    // present files and the two paths typed below are what changes.
    CasterListenSettings::Listeners records;
    ListenerSettings &r = records[0];
    r.name = e.name;
    r.localIP = e.localIP;
    r.localPort = QString::number(rig.port());
    r.secure = true;
    r.certPath = e.certPath;
    r.keyPath = e.keyPath;
    ListenerIdentity identity(rig.server.data());
    // The spy has to exist before applyChanges(), or a signal sent early would be missed.
    QSignalSpy restarted(&identity, &ListenerIdentity::restarted);
    IPmappingDialog dialog;
    dialog.setCaster(&records, rig.server.data(), &identity, 0, m_new.path());
    QString question;
    // Answers the restart question in place of the operator and keeps its text for the check
    // below.
    dialog.confirmRestart = [&](const QString &text) {
        question = text;
        return true;
    };
    dialog.findChild<QLineEdit *>(QStringLiteral("edt_Cert_Path"))->setText(m_new.filePath("cert.pem"));
    dialog.findChild<QLineEdit *>(QStringLiteral("edt_Key_Path"))->setText(m_new.filePath("key.pem"));
    QVERIFY(dialog.applyChanges());
    QVERIFY(question.contains(QStringLiteral("New <b>CERT</b> will be used")));
    QCOMPARE(r.certPath, m_new.filePath("cert.pem"));
    // applyChanges() returns while the listener is still down; the restart completes later in the
    // event loop, which wait() runs.
    QVERIFY(!rig.server->isCasterListening(0));
    QVERIFY(restarted.wait(10000));
    // wait() only proves that the signal came; its second argument must be true as well.
    QCOMPARE(restarted.first().at(1).toBool(), true);
    QCOMPARE(servedFingerprint(rig.port()), newCert.digest(QCryptographicHash::Sha256));
}

// The last two rows name files that exist and hold valid PEM of the wrong kind, so a mere check
// that the file is there would not catch them. The column "named" is the part of the error that
// tells which file was at fault.
void TestListenerTls::unloadableFilesKeepOldIdentity_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("named");
    QTest::newRow("missing cert") << "nothing.pem" << "key.pem" << "CERT file";
    QTest::newRow("key as cert") << "key.pem" << "key.pem" << "CERT file";
    QTest::newRow("cert as key") << "cert.pem" << "cert.pem" << "KEY file";
}

void TestListenerTls::unloadableFilesKeepOldIdentity()
{
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, named);
    CasterListenEntry entry;
    QString error;
    QVERIFY(ListenerIdentity::loadTls(&entry, m_old.filePath("cert.pem"), m_old.filePath("key.pem"), QByteArray(),
                                      &error));
    const QByteArray digest = entry.certificate->digest();
    // The entry already holds the old identity, so a failed load has something to damage. In the
    // row "cert as key" the new certificate itself is readable and only the key fails; the entry
    // must still show the old digest and both old paths, not a mix.
    QVERIFY(!ListenerIdentity::loadTls(&entry, m_new.filePath(cert), m_new.filePath(key), QByteArray(), &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(entry.certificate->digest(), digest);
    QCOMPARE(entry.certPath, m_old.filePath("cert.pem"));
    QCOMPARE(entry.keyPath, m_old.filePath("key.pem"));
}

void TestListenerTls::secureSwitchInDoubtStaysShut_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("shutBecause"); // empty: the listener starts
    QTest::newRow("slip") << QByteArray("ture") << "cert.pem"
                          << "its Caster-Client/1/UseSecure reads \"ture\", neither true nor false";
    QTest::newRow("nothing after =") << QByteArray() << "cert.pem"
                                     << "its Caster-Client/1/UseSecure reads \"\", neither true nor false";
    // Only the beginning of the reason is given, as the check below uses startsWith().
    QTest::newRow("unreadable certificate") << QByteArray("true") << "nothing.pem" << "its certificate ";
    QTest::newRow("yes") << QByteArray("yes") << "cert.pem" << QString();
    QTest::newRow("off") << QByteArray("off") << "cert.pem" << QString();
}

void TestListenerTls::secureSwitchInDoubtStaysShut()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, cert);
    QFETCH(QString, shutBecause);
    Rig rig;
    const quint16 port = freePort();
    QVERIFY(port);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    // The file is written as raw text so that the switch reaches the loader exactly as spelled.
    // QSettings reads the backslash in a key as a group separator, so 1\UseSecure becomes
    // Caster-Client/1/UseSecure.
    const QByteArray group = "[Caster-Client]\n1\\PrivateIP=127.0.0.1\n1\\PrivatePort=" + QByteArray::number(port)
        + "\n1\\AutoStart=true\n1\\UseSecure=" + written + "\n1\\CertPath=" + m_old.filePath(cert).toUtf8()
        + "\n1\\KeyPath=" + m_old.filePath(QStringLiteral("key.pem")).toUtf8() + "\n";
    writeFile(ini, group);
    QSettings settings(ini, QSettings::IniFormat);
    CasterListenSettings::Listeners l;
    QStringList errors;
    CasterListenSettings::load(&settings, l, dir.path() + QLatin1Char('/'), &errors);
    const QStringList shut = CasterListenSettings::shutListeners(l, CasterListenSettings::kStartable);
    TheServerControl control(rig.server.data());
    QString error;
    // The start is tried in every row, also for a listener already reported as shut, so the
    // refusal must come from startListener() itself and not only from the cleared auto-start.
    const bool started = control.startListener(1, l[1], &error);
    if (shutBecause.isEmpty()) {
        QVERIFY(errors.isEmpty());
        QVERIFY(shut.isEmpty());
        QVERIFY(l[1].autoStart);
        QVERIFY2(started, qPrintable(error));
        // "yes" has to start as a TLS listener and "off" as a plain one; a listener that merely
        // starts is not enough.
        QCOMPARE(rig.server->listeners().listenerEntry(1).secure, written == "yes");
        control.stopListener(1);
        return;
    }
    // Not started, the auto-start cleared, and named for the console, stderr
    // and the start line alike.
    QVERIFY(!l[1].autoStart);
    QVERIFY(!errors.isEmpty());
    // Listener index 1 is shown as Caster-2: the displayed number is one higher than the index in
    // the settings.
    QVERIFY2(errors.first().contains(QStringLiteral("ERROR, Starting Caster <b>Caster-2</b> aborted")), qPrintable(errors.first()));
    QCOMPARE(shut.size(), 1);
    QVERIFY2(shut.first().startsWith(QStringLiteral("Caster-2 on 127.0.0.1:%1 does not start: %2").arg(port).arg(shutBecause)),
             qPrintable(shut.first()));
    QVERIFY(!started);
    QVERIFY(!rig.server->isCasterListening(1));
    QVERIFY(!canConnect(port));
    // The switch is written back as the operator wrote it.
    CasterListenSettings::save(&settings, l);
    // sync() writes the pending values to disk before the file is read back. The line breaks in
    // the patterns make the whole line match, so "ture" cannot pass as part of a longer value.
    settings.sync();
    QVERIFY(readAll(ini).contains("\n1\\UseSecure=" + written + "\n"));
    QVERIFY(readAll(ini).contains("\n1\\AutoStart=false\n"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestListenerTls)
#include "tst_listenertls.moc"
