// "IP Mapping Setup" offscreen: certificate and key files made with openssl
// (PEM and DER certificates, RSA, EC and DSA keys, encrypted PKCS#8, PKCS#7,
// a public key) give their status lines and hints; key details; address
// modes, port hints, the nickname refusal; TLS kept on for a missing file;
// a file that does not load keeps the record's TLS values.
#include "foundation/console.h"
#include "services/casterlistensettings.h"
#include "ui/ipmappingdialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

// Each test fills a listener table, hands its address and one index to the dialog with
// setCaster(), and works the widgets by object name. Results are read from the status text or,
// after applyChanges(), from the table itself. File, passphrase and nickname questions go through
// replaceable functions, so no modal window opens.
class TestIpMapping : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void certificateFiles_data();
    void certificateFiles();
    void keyFiles_data();
    void keyFiles();
    void keyDetails_data();
    void keyDetails();
    void addressModesAndPortHints();
    void nicknameTakenIsRefused();
    void missingFileKeepsTlsOn();
    void unloadableKeyKeepsOldTls();
    void okWritesTheRecord();

private:
    bool openssl(const QStringList &args);
    QString text(IPmappingDialog &d) const;
    void click(IPmappingDialog &d, const char *name);
    CasterListenSettings::Listeners listeners() const;

    // Holds the files made by openssl and is also the folder passed to setCaster().
    QTemporaryDir m_dir;
};

bool TestIpMapping::openssl(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

void TestIpMapping::initTestCase()
{
    // cert.pem and rsa.key belong together; most of the other files are made from this pair.
    QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsa.key", "-out", "cert.pem", "-days",
                     "2", "-subj", "/CN=map.test"}));
    QVERIFY(openssl({"x509", "-in", "cert.pem", "-outform", "DER", "-out", "cert.der"}));
    QVERIFY(openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", "ec8.key"}));
    QVERIFY(openssl({"ec", "-in", "ec8.key", "-out", "ec.key"})); // "EC PRIVATE KEY"
    // DSA keys need their domain parameters first; gendsa reads them from this file.
    QVERIFY(openssl({"dsaparam", "-out", "dsap.pem", "1024"}));
    QVERIFY(openssl({"gendsa", "-out", "dsa8.key", "dsap.pem"}));
    QVERIFY(openssl({"dsa", "-in", "dsa8.key", "-out", "dsa.key"})); // "DSA PRIVATE KEY"
    QVERIFY(openssl({"rsa", "-in", "rsa.key", "-traditional", "-out", "rsa1.key"})); // "RSA PRIVATE KEY"
    // This is rsa.key again under a passphrase, so its length is still 2048 bits. "Secret1" has to
    // match what the askPassphrase functions below supply.
    QVERIFY(openssl({"pkcs8", "-topk8", "-in", "rsa.key", "-v2", "aes-256-cbc", "-passout", "pass:Secret1", "-out",
                     "enc.key"}));
    // The same certificate in a PKCS#7 container, so only the file format differs from cert.pem.
    QVERIFY(openssl({"crl2pkcs7", "-nocrl", "-certfile", "cert.pem", "-out", "cert.p7b"}));
    QVERIFY(openssl({"rsa", "-in", "rsa.key", "-pubout", "-out", "pub.pem"}));
}

QString TestIpMapping::text(IPmappingDialog &d) const
{
    return d.findChild<QTextEdit *>(QStringLiteral("txtStatus"))->toPlainText();
}

void TestIpMapping::click(IPmappingDialog &d, const char *name)
{
    QPushButton *b = d.findChild<QPushButton *>(QLatin1String(name));
    QVERIFY(b);
    // The TLS buttons work only with the TLS box checked.
    if (QString::fromLatin1(name).contains(QLatin1String("Cert")) || QString::fromLatin1(name).contains(QLatin1String("Key")))
        d.findChild<QGroupBox *>(QStringLiteral("groupBox_Certs"))->setChecked(true);
    // click() on a disabled button does nothing and reports nothing, so the state is checked
    // first.
    QVERIFY(b->isEnabled());
    b->click();
}

CasterListenSettings::Listeners TestIpMapping::listeners() const
{
    CasterListenSettings::Listeners l;
    // The listeners get the names Caster-1, Caster-2 and so on with local ports counting up from
    // 2101. Names have to differ, because nicknameTakenIsRefused() tests a clash between two of
    // them.
    for (int i = 0; i < CasterListenSettings::kCount; ++i) {
        l[size_t(i)].name = QStringLiteral("Caster-%1").arg(i + 1);
        l[size_t(i)].localIP = QStringLiteral("127.0.0.1");
        l[size_t(i)].localPort = QString::number(2101 + i);
        l[size_t(i)].publicPort = QStringLiteral("2101");
    }
    return l;
}

void TestIpMapping::certificateFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("accepted");
    // An empty hint skips the check of the wording, but the status must then hold none of the
    // known hints.
    QTest::addColumn<QString>("hint");
    QTest::newRow("PEM") << "cert.pem" << true << "Selected CERT seems valid, will be installed.";
    // The same certificate as in cert.pem, yet it is refused: the dialog takes only the PEM form.
    QTest::newRow("DER") << "cert.der" << false << "";
    QTest::newRow("RSA key") << "rsa1.key" << false << "Seems to be a RSA PRIVATE KEY file.";
    QTest::newRow("EC key") << "ec.key" << false << "Seems to be a EC PARAMETERS file, used for a key.";
    QTest::newRow("DSA key") << "dsa.key" << false << "Seems to be a DSA PRIVATE KEY file.";
    QTest::newRow("PKCS#8 encrypted") << "enc.key" << false
                                      << "Seems to be a PRIVATE KEY file, with an encrypted password.";
    QTest::newRow("PKCS#8") << "rsa.key" << false << "Seems to be a PRIVATE KEY file.";
    QTest::newRow("public key") << "pub.pem" << false << "Seems to be a PUBLIC KEY file.";
    QTest::newRow("PKCS#7") << "cert.p7b" << false << "Seems to be a PKCS7 file, this format is not supported.";
}

void TestIpMapping::certificateFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, accepted);
    QFETCH(QString, hint);
    IPmappingDialog d;
    auto l = listeners();
    d.setCaster(&l, nullptr, nullptr, 0, m_dir.path());
    // Takes the place of the file dialog and returns the row's file whatever it is asked.
    d.chooseFile = [&](const QString &, const QString &) { return m_dir.filePath(file); };
    click(d, "pb_Cert_load");
    const QString status = text(d);
    // The listener starts without a certificate path, so the field stays empty unless the file was
    // accepted.
    QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("edt_Cert_Path"))->text(), accepted ? m_dir.filePath(file) : QString());
    QCOMPARE(status.contains(QStringLiteral("seems INVALID")), !accepted);
    if (!hint.isEmpty())
        QVERIFY2(status.contains(hint), qPrintable(status));
    // Each hint contains exactly one of these beginnings. "Seems to be a RSA PRIVATE KEY file." is
    // not counted for the last one as well, because "RSA" stands between the words.
    const QStringList hints{"Seems to be a RSA", "Seems to be a DSA", "Seems to be a EC", "Seems to be a PUBLIC",
                            "Seems to be a PKCS7", "Seems to be a PRIVATE KEY file"};
    int given = 0;
    for (const QString &h : hints)
        given += status.count(h);
    // A refused file gets one hint and not several. The PEM row's text starts with "Selected" and
    // the DER row's is empty, so both expect 0.
    QCOMPARE(given, hint.startsWith(QLatin1String("Seems")) ? 1 : 0);
}

void TestIpMapping::keyFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("passphrase"); // 0 none asked, 1 given, 2 cancelled
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("line");
    QTest::newRow("PKCS#8") << "rsa.key" << 0 << true << "Selected KEY seems valid, will be installed.";
    QTest::newRow("RSA") << "rsa1.key" << 0 << true << "Selected KEY seems valid, will be installed.";
    QTest::newRow("encrypted, passphrase") << "enc.key" << 1 << true << "Selected KEY seems valid, will be installed.";
    QTest::newRow("encrypted, cancelled") << "enc.key" << 2 << false << "Without a password, this KEY can not be used.";
    QTest::newRow("certificate") << "cert.pem" << 0 << false << "is NOT, a KEY file, it is a CERTIFICATE file.";
    QTest::newRow("EC") << "ec.key" << 0 << false << "does not start with expected comment lines.";
}

void TestIpMapping::keyFiles()
{
    QFETCH(QString, file);
    QFETCH(int, passphrase);
    QFETCH(bool, accepted);
    QFETCH(QString, line);
    IPmappingDialog d;
    auto l = listeners();
    d.setCaster(&l, nullptr, nullptr, 0, m_dir.path());
    d.chooseFile = [&](const QString &, const QString &) { return m_dir.filePath(file); };
    int asked = 0;
    // The passphrase is filled in even when the row stands for Cancel, so the dialog has to go by
    // the return value and not by the text.
    d.askPassphrase = [&](QString *p) {
        ++asked;
        *p = QStringLiteral("Secret1");
        return passphrase == 1;
    };
    click(d, "pb_Key_load");
    // An encrypted key is asked about once, and a file that needs no passphrase must not lead to a
    // question.
    QCOMPARE(asked, passphrase ? 1 : 0);
    QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("edt_Key_Path"))->text(), accepted ? m_dir.filePath(file) : QString());
    QVERIFY2(text(d).contains(line), qPrintable(text(d)));
    // After a cancel the status holds this line and nothing else, so no further message about the
    // key may follow.
    if (passphrase == 2)
        QCOMPARE(text(d).trimmed(), line);
}

void TestIpMapping::keyDetails_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::newRow("none") << "" << "No file. Enter a path to a KEY file.";
    QTest::newRow("RSA") << "rsa.key" << "Key Length: 2048 bits";
    QTest::newRow("EC") << "ec8.key" << "Key Length: 256 bits";
    // The length can only be read once the passphrase has opened the key; it equals that of
    // rsa.key.
    QTest::newRow("encrypted") << "enc.key" << "Key Length: 2048 bits";
    QTest::newRow("DSA") << "dsa8.key" << "ERROR: Unable to load KEY file";
}

void TestIpMapping::keyDetails()
{
    QFETCH(QString, file);
    QFETCH(QString, line);
    IPmappingDialog d;
    auto l = listeners();
    d.setCaster(&l, nullptr, nullptr, 0, m_dir.path());
    d.askPassphrase = [](QString *p) {
        *p = QStringLiteral("Secret1");
        return true;
    };
    // The path is typed in directly, so the checks made by the load button do not come into play.
    // An empty name is kept empty because filePath() would turn it into the path of the folder.
    d.findChild<QLineEdit *>(QStringLiteral("edt_Key_Path"))->setText(file.isEmpty() ? QString() : m_dir.filePath(file));
    click(d, "pb_Key_Cert_validate");
    QVERIFY2(text(d).contains(line), qPrintable(text(d)));
    if (line.startsWith(QLatin1String("Key Length")))
        QVERIFY(text(d).contains(QStringLiteral("The KEY file ") + file + QStringLiteral(" contains:")));
}

void TestIpMapping::addressModesAndPortHints()
{
    IPmappingDialog d;
    auto l = listeners();
    // Mode 2 is the DNS name choice, so the dialog has to open with that button checked and its
    // field enabled. okWritesTheRecord() shows mode 1 for the public address.
    l[1].ipMapMode = 2;
    d.setCaster(&l, nullptr, nullptr, 1, m_dir.path());
    QVERIFY(d.findChild<QRadioButton *>(QStringLiteral("rb_DNS"))->isChecked());
    QVERIFY(d.findChild<QLineEdit *>(QStringLiteral("edt_publicDNS"))->isEnabled());
    QVERIFY(!d.findChild<QLineEdit *>(QStringLiteral("edt_machineIP"))->isEnabled());
    QVERIFY(text(d).startsWith(QStringLiteral("Public DNS Name Usage:")));
    // click() acts like the user and sends the button's signals, which must switch both the
    // enabled fields and the help text.
    d.findChild<QRadioButton *>(QStringLiteral("rb_PrivateIP"))->click();
    QVERIFY(text(d).startsWith(QStringLiteral("Machine IP Address Usage:")));
    QVERIFY(d.findChild<QLineEdit *>(QStringLiteral("edt_machineIP"))->isEnabled());
    QVERIFY(!d.findChild<QSpinBox *>(QStringLiteral("sp_publicPort"))->isEnabled());
    // The spin box is disabled in this mode, but setValue() still changes it and reports the
    // change, so the hint and the copied port number follow.
    d.findChild<QSpinBox *>(QStringLiteral("sp_publicPort"))->setValue(443);
    QVERIFY(text(d).contains(QStringLiteral("Typical use of port 443 is: ")));
    QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("edt_publicPortCopy"))->text(), QStringLiteral("443"));
    // Port 2102 has no typical use to show, so changing to it must not add a hint.
    d.findChild<QSpinBox *>(QStringLiteral("sp_machinePort"))->setValue(2102);
    QVERIFY(!text(d).contains(QStringLiteral("port 2102")));
    // The test page is not set in this build: nothing opens, and it says so.
    click(d, "pb_PrivateIP_test");
    QVERIFY(text(d).contains(QStringLiteral("nothing was opened")));
}

void TestIpMapping::nicknameTakenIsRefused()
{
    Console console;
    IPmappingDialog d;
    auto l = listeners();
    d.setCaster(&l, nullptr, nullptr, 0, m_dir.path());
    // Differs from the second listener's "Caster-2" only in letter case, so names are compared
    // without regard to case.
    QString next = QStringLiteral("caster-2");
    // next is captured by reference, so the second click below gets the new name from the same
    // function.
    d.askNickname = [&](QString *name) {
        *name = next;
        return true;
    };
    click(d, "pb_EditCasterName");
    // The refused name leaves nothing to write: applyChanges() returns false and the record keeps
    // its name.
    QVERIFY(d.applyChanges() == false);
    QCOMPARE(l[0].name, QStringLiteral("Caster-1"));
    next = QStringLiteral(" Home Base ");
    click(d, "pb_EditCasterName");
    d.applyChanges();
    // The outer spaces of " Home Base " are removed and the inner one is kept.
    QCOMPARE(l[0].name, QStringLiteral("Home Base"));
}

void TestIpMapping::missingFileKeepsTlsOn()
{
    IPmappingDialog d;
    auto l = listeners();
    l[0].secure = true;
    l[0].certPath = m_dir.filePath(QStringLiteral("cert.pem"));
    // The certificate exists and only the key is absent, so the message has to name the key file.
    l[0].keyPath = m_dir.filePath(QStringLiteral("gone.key"));
    d.setCaster(&l, nullptr, nullptr, 0, m_dir.path());
    QVERIFY(d.findChild<QGroupBox *>(QStringLiteral("groupBox_Certs"))->isChecked());
    QVERIFY(text(d).contains(QStringLiteral("gone.key is missing")));
    d.applyChanges();
    // A file that is missing for a while must not switch TLS off in the record or clear its path.
    QVERIFY(l[0].secure);
    QCOMPARE(l[0].keyPath, m_dir.filePath(QStringLiteral("gone.key")));
}

void TestIpMapping::unloadableKeyKeepsOldTls()
{
    IPmappingDialog d;
    auto l = listeners();
    l[0].secure = true;
    l[0].certPath = m_dir.filePath(QStringLiteral("cert.pem"));
    l[0].keyPath = m_dir.filePath(QStringLiteral("rsa.key"));
    d.setCaster(&l, nullptr, nullptr, 0, m_dir.path());
    // Unlike in the test before, this file exists but holds a key that does not load.
    d.findChild<QLineEdit *>(QStringLiteral("edt_Key_Path"))->setText(m_dir.filePath(QStringLiteral("dsa.key")));
    d.applyChanges();
    // The record still names the working key, and the status tells the operator why the new path
    // was not taken over.
    QCOMPARE(l[0].keyPath, m_dir.filePath(QStringLiteral("rsa.key")));
    QVERIFY(text(d).contains(QStringLiteral("did not load")));
}

void TestIpMapping::okWritesTheRecord()
{
    IPmappingDialog d;
    auto l = listeners();
    // Not a number, so the spin box falls back to 80, and applyChanges() then writes "80" in place
    // of the junk.
    l[2].localPort = QStringLiteral("junk");
    // The test never touches the passphrase in the dialog, so it has to come through
    // applyChanges() unchanged.
    l[2].keyPassphrase = "kept";
    d.setCaster(&l, nullptr, nullptr, 2, m_dir.path());
    QCOMPARE(d.findChild<QSpinBox *>(QStringLiteral("sp_machinePort"))->value(), 80);
    // Leading zeros are dropped on writing. Left in place, some address parsers would read 010 as
    // octal, which is 8 and not 10.
    d.findChild<QLineEdit *>(QStringLiteral("edt_machineIP"))->setText(QStringLiteral("010.000.000.009"));
    d.findChild<QRadioButton *>(QStringLiteral("rb_PubicIP"))->click();
    d.applyChanges();
    QCOMPARE(l[2].localIP, QStringLiteral("10.0.0.9"));
    QCOMPARE(l[2].localPort, QStringLiteral("80"));
    QCOMPARE(l[2].ipMapMode, 1);
    // Choosing an address mode other than the starting one also has to turn the mapping on in the
    // record.
    QVERIFY(l[2].useIPmapping);
    QCOMPARE(l[2].keyPassphrase, QByteArray("kept"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestIpMapping)
#include "tst_ipmapping.moc"
