// The certificate windows offscreen: a three-certificate chain made with
// openssl, the clipboard report, and removing an accepted exception.
#include "ui/certexceptionsdialog.h"
#include "ui/certificateinfo.h"
#include "ui/sslerrorsdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs initTestCase() first and skips the other slots if it fails, so the tests index
// m_chain without checking its size. Widgets are looked up with findChild() by object name, so a
// widget renamed in its form comes back as null here.
class TestCertDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void chainViewer();
    void clipboardReport();
    void errorsDialogClosedRejects();
    void removingExceptions();
    void emptyListCannotBeEdited();

private:
    bool openssl(const QStringList &args);
    // Leaf first, then intermediate, then root. The tests rely on index 0 being the leaf and index
    // 2 the root.
    QList<QSslCertificate> m_chain;
    // Working directory of each openssl run, so the arguments can use bare file names. The keys
    // and certificates in it are removed with the test object.
    QTemporaryDir m_dir;
};

bool TestCertDialogs::openssl(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished() is also false when openssl cannot be started, so a missing program fails
    // the first QVERIFY. The exit code is read only once the process has ended.
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

void TestCertDialogs::initTestCase()
{
    // Root, intermediate and leaf, each signed by the one above.
    QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.pem", "-days",
                     "2", "-subj", "/O=Root Org/CN=Root CA"}));
    QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "mid.key", "-out", "mid.csr", "-subj",
                     "/O=Mid Org/CN=Mid CA"}));
    QFile ext(m_dir.filePath("ca.ext"));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    // x509 -req takes the extensions from this file, and this one marks the intermediate as a CA.
    ext.write("basicConstraints=CA:TRUE\n");
    // Closing writes the buffered text to disk before openssl reads the file in the next step.
    ext.close();
    QVERIFY(openssl({"x509", "-req", "-in", "mid.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial",
                     "-out", "mid.pem", "-days", "2", "-extfile", "ca.ext"}));
    // No alternative name is asked for, which is why chainViewer() expects an empty "Alt Names: "
    // row.
    QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                     "/O=Leaf Org/CN=caster.test"}));
    QVERIFY(openssl({"x509", "-req", "-in", "leaf.csr", "-CA", "mid.pem", "-CAkey", "mid.key", "-CAcreateserial",
                     "-out", "leaf.pem", "-days", "2"}));
    for (const char *name : {"leaf.pem", "mid.pem", "root.pem"})
        m_chain += QSslCertificate::fromPath(m_dir.filePath(QLatin1String(name)));
    // fromPath() gives an empty list for a file it cannot read, so a missing certificate shows up
    // here as a smaller count.
    QCOMPARE(m_chain.size(), 3);
}

void TestCertDialogs::chainViewer()
{
    auto *info = new CertificateInfo;
    // The widget must outlive any close, because the test deletes it itself at the end.
    info->setAttribute(Qt::WA_DeleteOnClose, false);
    info->setCertificateChain(m_chain);
    auto *path = info->findChild<QComboBox *>(QStringLiteral("certificationPathView"));
    auto *lines = info->findChild<QListWidget *>(QStringLiteral("certificateInfoView"));
    auto *digest = info->findChild<QLabel *>(QStringLiteral("label_DigestValue"));
    QCOMPARE(path->count(), 3);
    QCOMPARE(path->itemText(0), QStringLiteral("Leaf Org (caster.test)"));
    QCOMPARE(path->itemText(1), QStringLiteral("Issued by: Mid Org (Mid CA)"));
    QCOMPARE(path->itemText(2), QStringLiteral("Issued by: Root Org (Root CA)"));
    // Rows are checked by fixed position, so a line added to the viewer above one of them shifts
    // the indexes used here.
    QCOMPARE(lines->item(0)->text(), QStringLiteral("Organization: Leaf Org"));
    QCOMPARE(lines->item(7)->text(), QStringLiteral("Alt Names: "));
    QCOMPARE(lines->item(17)->text(), QStringLiteral("Issuer Common Name: Mid CA"));
    QVERIFY(lines->item(19)->text().startsWith(QStringLiteral("Supported Cipher suites below, ")));
    // The label shows the MD5 digest as "0x" and 32 uppercase digits with no separators, unlike
    // the colon form in the clipboard report.
    QCOMPARE(digest->text(),
             QStringLiteral("0x") + QString::fromLatin1(m_chain.at(0).digest(QCryptographicHash::Md5).toHex().toUpper()));
    // Changing the selection alone has to refill both the rows and the digest; nothing else is
    // called before the checks.
    path->setCurrentIndex(2);
    QCOMPARE(lines->item(0)->text(), QStringLiteral("Organization: Root Org"));
    QCOMPARE(digest->text(),
             QStringLiteral("0x") + QString::fromLatin1(m_chain.at(2).digest(QCryptographicHash::Md5).toHex().toUpper()));
    delete info;
}

void TestCertDialogs::clipboardReport()
{
    CertificateInfo info;
    info.setAttribute(Qt::WA_DeleteOnClose, false);
    // With the leaf alone the report's chain has a single entry, which the count at the end
    // depends on.
    info.setCertificateChain({m_chain.at(0)});
    QTest::mouseClick(info.findChild<QPushButton *>(QStringLiteral("btn_CopyToClipboard")), Qt::LeftButton);
    const QString text = QApplication::clipboard()->text();
    QVERIFY(text.startsWith(QStringLiteral("The CERT: Leaf Org (caster.test) \r\nContents:\r\nOrganization: Leaf Org\r\n")));
    // The clipboard gets plain text with CRLF line ends, so no HTML line break may be left in it.
    QVERIFY(!text.contains(QStringLiteral("<br>")));
    QVERIFY(text.contains(QStringLiteral("The SHA-256 Digest for the CERT is: \r\n   0x")
                          + QString::fromLatin1(m_chain.at(0).digest(QCryptographicHash::Sha256).toHex(':').toUpper())));
    QVERIFY(text.contains(QStringLiteral("With a Chain of:\r\nCommon Name: caster.test [Distinguished Name: ] Issued by: ")));
    QCOMPARE(text.count(QStringLiteral("Common Name: caster.test [")), 1);
}

void TestCertDialogs::errorsDialogClosedRejects()
{
    sslErrorsDialog dialog;
    // The errors are built by hand, so no connection is needed; two errors must give two rows.
    dialog.setUp(QStringLiteral("caster.test"), 2102, m_chain,
                 {QSslError(QSslError::SelfSignedCertificate, m_chain.at(0)),
                  QSslError(QSslError::HostNameMismatch, m_chain.at(0))});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Unable to Validate: caster.test:2102"));
    QCOMPARE(dialog.findChild<QListWidget *>(QStringLiteral("sslErrorList"))->count(), 2);
    // open() returns at once, where exec() would block before close() could be reached.
    dialog.open();
    dialog.close();
    // 0 is QDialog::Rejected: closing the window without pressing a button counts as a refusal.
    QCOMPARE(dialog.result(), 0);
}

void TestCertDialogs::removingExceptions()
{
    const QStringList texts{QStringLiteral("Caster: a.test:2101,   CERT Digest: 0xAA"),
                            QStringLiteral("Caster: b.test:443,   CERT Digest: 0xBB")};
    certExceptionsDialog dialog;
    dialog.setList(texts);
    QStringList asked;
    bool yes = false;
    // Stands in for the confirmation question. It captures yes by reference, so changing the
    // variable later changes the next answer.
    dialog.confirmRemoval = [&](const QString &name) {
        asked << name;
        return yes;
    };
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("certsList"));
    QVERIFY(list->isEnabled());
    list->setCurrentRow(1);
    // The slot is called by name through the meta-object, so renaming it still compiles but stops
    // the call. Row 1 is the b.test entry.
    QMetaObject::invokeMethod(&dialog, "on_certsList_doubleClicked", Q_ARG(QModelIndex, list->currentIndex()));
    QCOMPARE(dialog.list(), texts); // No keeps it
    yes = true;
    QMetaObject::invokeMethod(&dialog, "on_certsList_doubleClicked", Q_ARG(QModelIndex, list->currentIndex()));
    // The question names only host and port, cut from "Caster: b.test:443,   CERT Digest: 0xBB".
    // It was asked twice, once for No and once for Yes.
    QCOMPARE(asked, (QStringList{"b.test:443", "b.test:443"}));
    QCOMPARE(dialog.list(), QStringList{texts.first()});
}

void TestCertDialogs::emptyListCannotBeEdited()
{
    certExceptionsDialog dialog;
    // These are the first lines the store gives in place of an empty list. They are a note and not
    // entries, so the list has to be disabled.
    dialog.setList({QStringLiteral("Note:"), QStringLiteral("There are no CERTs present which have")});
    QVERIFY(!dialog.findChild<QListWidget *>(QStringLiteral("certsList"))->isEnabled());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Current CERTs with exemptions"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestCertDialogs)
#include "tst_certdialogs.moc"
