// The relayed-stream wizard against the real program as a TLS-only remote
// caster: the program runs through the run script with a TLS listener (a
// certificate made by openssl and trusted by this test), and its mount point
// MP is fed RTCM 3 frames by str2str pushing in. The wizard runs on a caster
// core in this process; it fetches the remote list over TLS, and Finish with
// "Secure Connect" makes a relay whose very first connection is a TLS
// handshake (a tap in front of the listener records the first bytes of every
// connection). A str2str client of the new local stream gets the frames byte
// for byte, and the relay slots and the saved configuration hold useSSL.
#include "support/casterrun.h"

#include "inbound/support/inboundrig.h"

#include "caster/sourcetable/castertablereader.h"
#include "caster/sources/relaybasestation.h"
#include "caster/sources/relaycastermanagement.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "ui/wizardrelayed.h"
#include "ui/wizardrelayedpages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>

#include <cstdlib>
#include <memory>

namespace {

const QString kPushPassword = QStringLiteral("pwmp");

// Passes every connection through to the target port unchanged and keeps
// the first bytes each connection sent.
class Tap : public QTcpServer
{
public:
    explicit Tap(quint16 target) : m_target(target) {}
    QList<QByteArray> firstBytes;

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *in = new QTcpSocket(this);
        in->setSocketDescriptor(fd);
        auto *out = new QTcpSocket(this);
        const int index = firstBytes.size();
        firstBytes << QByteArray();
        connect(in, &QTcpSocket::readyRead, this, [this, in, out, index] {
            const QByteArray bytes = in->readAll();
            if (firstBytes[index].isEmpty())
                firstBytes[index] = bytes.left(16);
            out->write(bytes);
        });
        connect(out, &QTcpSocket::readyRead, this, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        out->connectToHost(QHostAddress::LocalHost, m_target);
    }

private:
    quint16 m_target;
};

template <typename T> T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

} // namespace

class TestWizardTls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void secureRelayFromTheWizardCarriesTheStream();
    void cleanupTestCase();

private:
    void makeInput();
    void makeCertificate();

    QTemporaryDir m_home, m_data, m_certs;
    CasterRun m_run;
    QString m_dir;
    quint16 m_port = 0, m_tlsPort = 0;
    QByteArray m_file, m_warm;
    std::unique_ptr<Peer> m_source;
};

void TestWizardTls::makeInput()
{
    stationStream(&m_warm, &m_file);
}

void TestWizardTls::makeCertificate()
{
    makeTestCertificate(m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    // This process trusts the remote's certificate, as an operator's
    // system would trust a caster's real one.
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(m_certs.filePath(QStringLiteral("cert.pem")));
    QCOMPARE(certs.size(), 1);
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(c);
}

void TestWizardTls::initTestCase()
{
    // Missing peers fail the test: it must not pass by doing nothing.
    for (const char *program : {"str2str", "openssl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    inbound::setUpProgram(m_home, m_data);
    QVERIFY(m_certs.isValid());
    makeCertificate();
    QVERIFY(!QTest::currentTestFailed());
    makeInput();
    QVERIFY(!QTest::currentTestFailed());

    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_dir = m_run.dataDir();
    m_port = m_run.port();
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    m_tlsPort = freePort();
    QVERIFY(m_tlsPort);
    // Caster 2 serves TLS only; caster 1 stays plain for the pushed-in source.
    addTlsListener(m_dir + QStringLiteral("/veskNTRIP.ini"), m_tlsPort, m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
    // The fixture's first reservation becomes MP.
    QSettings reservations(m_dir + QStringLiteral("/reservations"), QSettings::IniFormat);
    reservations.setIniCodec("UTF-8");
    const QString g = QStringLiteral("PushedInReservations/0/");
    QCOMPARE(reservations.value(g + "mountPt").toString(), QStringLiteral("MP1"));
    reservations.setValue(g + "mountPt", QStringLiteral("MP"));
    reservations.setValue(g + "password", kPushPassword);
    reservations.setValue(g + "casterEntry",
                          reservations.value(g + "casterEntry").toString().replace(QStringLiteral("STR;MP1;"),
                                                                                  QStringLiteral("STR;MP;")));
    reservations.sync();
    QCOMPARE(reservations.status(), QSettings::NoError);
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(waitFor([this] { return canConnect(m_tlsPort); }, 20000), "the TLS listener does not listen");

    // MP is pushed in and listed.
    m_source.reset(new Peer(QStringLiteral("str2str"),
                            {"-out", QStringLiteral("ntrips://:%1@127.0.0.1:%2/MP").arg(kPushPassword).arg(m_port)}));
    QVERIFY(m_source->started());
    QElapsedTimer t;
    t.start();
    while (!listed(rev1Table(m_port), "MP") && t.elapsed() < 30000) {
        m_source->write(m_warm);
        QTest::qWait(200);
    }
    QVERIFY2(listed(rev1Table(m_port), "MP"), m_source->err().constData());
}

void TestWizardTls::secureRelayFromTheWizardCarriesTheStream()
{
    inbound::Rig rig;
    StreamSlotFactory factory(*rig.server);
    rig.server->setSlotFactory(&factory);
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
    QVERIFY(rig.start());
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    reader.init(0, &rig.console);
    Tap tap(m_tlsPort);
    QVERIFY(tap.listen(QHostAddress::LocalHost, 0));

    RelayedConfigWizard wizard;
    wizard.setUpPages(rig.server.data(), &rig.console, false, &reader);
    wizard.show();
    wizard.next();
    QCOMPARE(wizard.currentId(), int(RelayedCasterId));
    child<QLineEdit>(&wizard, "casterHost")->setText(QStringLiteral("127.0.0.1"));
    child<QLineEdit>(&wizard, "casterPort")->setText(QString::number(m_tlsPort));
    child<QLineEdit>(&wizard, "casterUser")->setText(kRover.section(QLatin1Char(':'), 0, 0));
    child<QLineEdit>(&wizard, "casterPassword")->setText(kRover.section(QLatin1Char(':'), 1));
    child<QCheckBox>(&wizard, "casterSecure")->setChecked(true);

    // The remote list comes over TLS.
    wizard.casterPage()->setRetryInterval(1000);
    auto *mountPts = child<QComboBox>(&wizard, "casterMountPoint");
    auto *status = child<QLabel>(&wizard, "casterStatus");
    wizard.casterPage()->onMountPtButtonClicked();
    QVERIFY2(waitFor([&] {
                 if (status->text().contains(QStringLiteral("Failed")))
                     wizard.casterPage()->onMountPtButtonClicked();
                 return mountPts->findText(QStringLiteral("MP")) >= 0;
             }, 30000),
             qPrintable(status->text() + QLatin1Char('\n') + rig.transcript().right(3000)));
    mountPts->setCurrentIndex(mountPts->findText(QStringLiteral("MP")));

    // The relay itself goes through the tap to the same TLS listener.
    child<QLineEdit>(&wizard, "casterPort")->setText(QString::number(tap.serverPort()));
    wizard.next();
    wizard.next();
    QCOMPARE(wizard.currentId(), int(RelayedCompleteId));
    child<QCheckBox>(&wizard, "saveConfiguration")->setChecked(true);
    child<QLineEdit>(&wizard, "configurationName")->setText(QStringLiteral("TLSCONF"));
    wizard.button(QWizard::FinishButton)->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));

    StreamSlot *slot = rig.server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::Relay, 0);
    QVERIFY(slot);
    auto *relay = qobject_cast<relayBaseStation *>(slot->slotObject());
    QVERIFY(relay);
    QVERIFY(relay->slotMountPt()->isSecure());
    const QString local = relay->slotMountPt()->displayName();
    QVERIFY(!local.isEmpty());

    QVERIFY2(waitFor([&] {
                 m_source->write(m_warm);
                 return relay->connectionState() == 3;
             }, 30000),
             qPrintable(rig.transcript().right(3000)));
    // One connection, and it opened with a TLS handshake record: no request
    // (and no password) ever went out in clear.
    QCOMPARE(tap.firstBytes.size(), 1);
    QVERIFY(!tap.firstBytes.first().isEmpty());
    QCOMPARE(int(quint8(tap.firstBytes.first().at(0))), 0x16);
    QVERIFY(!tap.firstBytes.first().startsWith("GET "));

    QTemporaryDir outDir;
    const QString file = outDir.filePath(QStringLiteral("out.bin"));
    Peer client(QStringLiteral("str2str"),
                {"-in", QStringLiteral("ntrip://user:pw@127.0.0.1:%1/%2").arg(rig.port()).arg(local), "-out",
                 QStringLiteral("file://") + file});
    QVERIFY(client.started());
    QVERIFY2(waitFor([&] {
                 m_source->write(m_warm);
                 return readAll(file).size() >= m_warm.size();
             }, 30000),
             (client.err() + rig.transcript().right(3000).toUtf8()).constData());
    m_source->write(m_file);
    QVERIFY(waitFor([&] { return readAll(file).endsWith(m_file); }, 30000));
    const QByteArray got = readAll(file);
    QVERIFY2(isWarmUpThenFile(got, m_warm, m_file),
             qPrintable(QStringLiteral("%1 bytes of %2").arg(got.size()).arg(m_file.size())));
    client.stop();
    QCOMPARE(tap.firstBytes.size(), 1);

    // The slot and the named configuration are stored as secure.
    QVERIFY(AppSettings::instance()->value(QStringLiteral("Relay/0/useSSL")).toBool());
    QVERIFY(AppSettings::instance()->value(QStringLiteral("RelayCasterConfig/TLSCONF/useSSL")).toBool());
    relay->stopConnection();
}

void TestWizardTls::cleanupTestCase()
{
    if (m_source)
        m_source->stop();
    if (m_run.process().state() != QProcess::NotRunning)
        m_run.terminate();
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestWizardTls)
#include "tst_wizardtls.moc"
