// The data logging dialogs offscreen: the logging settings' rate, folder and
// signals; the FTP dialog's URL normalising and its test upload against a
// real FTP server; the data file table and its deletes.
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/timelogfile.h"
#include "ui/ftpsettingsdialog.h"
#include "ui/logfilesdialog.h"
#include "ui/logsettingsdialog.h"

#include "common/testkit.h"
#include "datafiles/support/ftpserver.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Runs the logging, FTP and data file dialogs without user input: a test stores settings, builds
// the dialog, works its widgets through accessors and then reads back the settings, signals or
// files. All tests share one AppSettings instance and one temporary home, so a value stored by one
// test is still there in the next, and each test first sets those it relies on. The settings must
// be stored before a dialog is built, since the dialog takes them up at that point. The FTP test
// talks to a local server or to a port where nothing listens.
class TestDataFileDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loggingRateIsStoredAsItsCode_data();
    void loggingRateIsStoredAsItsCode();
    void loggingFolderAndSignals();
    void sendBoxDrivesItsNeighbours();
    void urlNormalising_data();
    void urlNormalising();
    void ftpTestStatus_data();
    void ftpTestStatus();
    void fileTableAndDeletes();

private:
    QTemporaryDir m_home;
};

void TestDataFileDialogs::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The environment is changed before the data folder and the settings are first opened, so that
    // paths derived from the home folder lead into the temporary one.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
    QVERIFY(AppSettings::instance());
}

void TestDataFileDialogs::loggingRateIsStoredAsItsCode_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("saved");
    QTest::newRow("15 minutes") << 3 << "15 minutes" << 3;
    QTest::newRow("12 hours") << 8 << "12 hours" << 8;
    // Codes the box doesn't offer, here 0, 2 and 10, show as 24 hours, and accepting the dialog
    // stores 9 in their place.
    QTest::newRow("one minute") << 0 << "24 hours" << 9;
    QTest::newRow("ten minutes") << 2 << "24 hours" << 9;
    QTest::newRow("week") << 10 << "24 hours" << 9;
}

void TestDataFileDialogs::loggingRateIsStoredAsItsCode()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, saved);
    AppSettings::instance()->setLog("logInterval", stored);
    LogSettingsDialog dialog;
    QCOMPARE(dialog.intervalBox()->currentText(), shown);
    // Accepting without a change still writes the shown choice back, which is how an unoffered
    // code gets replaced.
    dialog.accept();
    QCOMPARE(AppSettings::instance()->getLog("logInterval").toInt(), saved);
}

void TestDataFileDialogs::loggingFolderAndSignals()
{
    AppSettings *s = AppSettings::instance();
    s->setLog("logInterval", 9);
    s->setLog("dataFilePath", "/srv/data/");
    {
        LogSettingsDialog dialog;
        QSignalSpy rate(&dialog, &LogSettingsDialog::dataFileRateChanged);
        QSignalSpy path(&dialog, &LogSettingsDialog::dataFilePathChanged);
        dialog.accept();
        // Accepting with nothing changed must send no signal. This relies on 9 being an offered
        // rate and on the stored path already ending in a slash.
        QCOMPARE(rate.size() + path.size(), 0);
    }
    LogSettingsDialog dialog;
    QSignalSpy rate(&dialog, &LogSettingsDialog::dataFileRateChanged);
    QSignalSpy path(&dialog, &LogSettingsDialog::dataFilePathChanged);
    dialog.dataPathEdit()->setText("/srv/other");
    dialog.rinexInputEdit()->setText("/srv/raw");
    dialog.accept();
    QCOMPARE(rate.size(), 0);
    QCOMPARE(path.size(), 1);
    // The signal and the setting both carry the folder with a slash added, while the RINEX input
    // path below is stored as typed.
    QCOMPARE(path.first().first().toString(), QString("/srv/other/"));
    QCOMPARE(s->getLog("dataFilePath").toString(), QString("/srv/other/"));
    QCOMPARE(s->getLog("RINEXinputPath").toString(), QString("/srv/raw"));
    dialog.intervalBox()->setCurrentIndex(0);
    dialog.accept();
    QCOMPARE(rate.size(), 1);
    // The signal carries the stored code, not the position in the box: index 0 is 15 minutes,
    // which is code 3.
    QCOMPARE(rate.first().first().toInt(), 3);

    // A folder inside the data folder is stored relative to it, so a copy
    // of the data folder writes into itself; the default is no change.
    for (const QString &inside : {DataFolder::path() + "data", DataFolder::path() + "logs/x/", DataFolder::path()}) {
        dialog.dataPathEdit()->setText(inside);
        dialog.accept();
        const QString stored = s->getLog("dataFilePath").toString();
        QVERIFY2(QDir::isRelativePath(stored), qPrintable(stored));
        // Both sides are cleaned because the typed paths differ in their trailing slash and one is
        // the data folder itself.
        QCOMPARE(QDir::cleanPath(DataFolder::path() + stored), QDir::cleanPath(inside));
    }
    // One signal came from /srv/other and three from the loop. The accept that changed only the
    // rate added none.
    QCOMPARE(path.size(), 4); // each a folder other than the one before
    // With the key removed, getLog falls back to its default, "data/".
    s->remove("Log/dataFilePath");
    LogSettingsDialog fresh;
    QSignalSpy unchanged(&fresh, &LogSettingsDialog::dataFilePathChanged);
    fresh.accept();
    QCOMPARE(s->getLog("dataFilePath").toString(), QString("data/"));
    QCOMPARE(unchanged.size(), 0);
}

void TestDataFileDialogs::sendBoxDrivesItsNeighbours()
{
    AppSettings::instance()->setLog("compressFile", false);
    AppSettings::instance()->setLog("sendFile", false);
    LogSettingsDialog dialog;
    QVERIFY(!dialog.deleteOnCompressBox()->isEnabled());
    QVERIFY(!dialog.ftpButton()->isEnabled());
    dialog.sendBox()->setChecked(true);
    QVERIFY(dialog.ftpButton()->isEnabled());
    // Turning on sending also ticks deletion after sending, without a separate click.
    QVERIFY(dialog.deleteOnSendBox()->isChecked());
    QCOMPARE(dialog.sendBox()->text(), QString("Send data file to FTP"));
    dialog.compressBox()->setChecked(true);
    QCOMPARE(dialog.sendBox()->text(), QString("Send compressed data file to FTP"));
    dialog.deleteOnCompressBox()->setChecked(true);
    // Deleting the original makes sense only when a compressed copy is made, so clearing
    // compression must also clear and disable that box.
    dialog.compressBox()->setChecked(false);
    QVERIFY(!dialog.deleteOnCompressBox()->isChecked());
    QVERIFY(!dialog.deleteOnCompressBox()->isEnabled());
}

void TestDataFileDialogs::urlNormalising_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("bare host") << "ftp.example.org" << "ftp://ftp.example.org/";
    QTest::newRow("host and folder") << "ftp.example.org/up" << "ftp://ftp.example.org/up/";
    // User, password and port are cut from the address; they have settings of their own, as
    // ftpTestStatus shows.
    QTest::newRow("user and port dropped") << "ftp://me:pw@ftp.example.org:2121/in/" << "ftp://ftp.example.org/in/";
    QTest::newRow("empty") << "" << "ftp:///";
}

void TestDataFileDialogs::urlNormalising()
{
    QFETCH(QString, typed);
    QFETCH(QString, normalised);
    QCOMPARE(FtpSettingsDialog::normalizedUrl(typed), normalised);
}

void TestDataFileDialogs::ftpTestStatus_data()
{
    QTest::addColumn<QString>("server");   // "rw", "ro" or "none"
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("status");
    QTest::newRow("ok") << "rw" << "127.0.0.1" << "pw1" << "FTP connection is successful";
    QTest::newRow("closed port") << "none" << "127.0.0.1" << "pw1" << "Unable to connect";
    // The login works but the upload is refused, so this status must differ from that of a wrong
    // password.
    QTest::newRow("read-only user") << "ro" << "127.0.0.1" << "pw1" << "FTP user ok but Access Denied";
    QTest::newRow("wrong password") << "rw" << "127.0.0.1" << "bad" << "User Authentication error";
    // The top-level name "invalid" is reserved and never resolves, so this row gives the same
    // result on every network.
    QTest::newRow("unknown host") << "none" << "no-such-host.invalid" << "pw1" << "Invalid Host";
}

void TestDataFileDialogs::ftpTestStatus()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, password);
    QFETCH(QString, status);
    QScopedPointer<LocalFtpServer> ftp;
    // Used as it is when no server is started, which gives a port with no listener. Otherwise the
    // server's own port replaces it.
    quint16 port = freePort();
    if (server != "none") {
        ftp.reset(new LocalFtpServer("tester", "pw1", server == "rw"));
        QVERIFY(ftp->isReady());
        port = ftp->port();
    }
    AppSettings *s = AppSettings::instance();
    s->setFTP("url", host);
    s->setFTP("port", QString::number(port));
    s->setFTP("user", "tester");
    // The dialog expects the stored password as Base64 text, so a plain one here would make the
    // login fail.
    s->setFTP("password", toBase64Text(password));
    FtpSettingsDialog dialog;
    QSignalSpy finished(&dialog, &FtpSettingsDialog::testFinished);
    dialog.onTestButtonPressed();
    // The test upload runs in the background: pressing the button returns at once with this text,
    // and the result comes with testFinished.
    QCOMPARE(dialog.statusText(), QString("Connecting..."));
    QVERIFY(finished.wait(20000));
    QCOMPARE(dialog.statusText(), status);
    // Only the successful case leaves a file, so the upload is checked in the server's root
    // folder.
    if (status == "FTP connection is successful")
        QVERIFY(readAll(ftp->root() + "/VESKtest.txt").startsWith("This is a test file"));
    // The test's login does not linger on the server while the dialog stays.
    if (ftp)
        QVERIFY(ftp->waitForSessionsClosed(10000));
}

void TestDataFileDialogs::fileTableAndDeletes()
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/";
    Console console;
    DataFileList list(DataFileList::listFileIn(data), nullptr, QString(), QString(), false);
    writeFile(data + "a_250307.dat", QByteArray(2048, 'a'));
    writeFile(data + "b_250307.zip", "zip");
    QVERIFY(list.writeToFileList(data + "a_250307.dat", TimeLogFile::eUploaded));
    QVERIFY(list.writeToFileList(data + "b_250307.zip", TimeLogFile::eCompressed));
    // Keeps c_250308.dat open through the console while the list already calls it completed, so it
    // is the open state and not the status that must protect it from deletion.
    TimeLogFile open;
    open.setOwner(&console, "LOG", "T", false);
    QCOMPARE(open.openFile(data + "c_250308.dat"), 0);
    QVERIFY(list.writeToFileList(data + "c_250308.dat", TimeLogFile::eCompleted));

    // Built after the entries are written, because the rows are read from the list file in this
    // folder.
    LogFilesDialog dialog(&console, false, data, nullptr);
    QTableWidget *t = dialog.table();
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->item(0, 2)->text(), QString("Completed"));
    // The first row is checked on its own; the others are looked up in a joined list, so their
    // order doesn't matter. 2048 bytes read as 2.00 KB and 3 bytes as 3 B.
    QStringList names;
    for (int r = 0; r < 3; ++r)
        names << t->item(r, 1)->text() + "=" + t->item(r, 2)->text() + "=" + t->item(r, 4)->text();
    QVERIFY(names.contains("a_250307.dat=Uploaded=2.00 KB"));
    QVERIFY(names.contains("b_250307.zip=Compressed=3 B"));
    // One and a half times 1024 to the power of three, so sizes are divided by 1024 and not by
    // 1000.
    QCOMPARE(LogFilesDialog::sizeText(1073741824LL * 3 / 2), QString("1.50 GB"));
    // A negative size, which no real file has, gives a fixed text and not a negative number.
    QCOMPARE(LogFilesDialog::sizeText(-1), QString("999 GB"));

    t->selectAll();
    dialog.onDeleteButtonClicked();
    // The open file stays, with its row and key; the others are gone.
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 1)->text(), QString("c_250308.dat"));
    QVERIFY(QFile::exists(data + "c_250308.dat"));
    QVERIFY(!QFile::exists(data + "a_250307.dat"));
    QCOMPARE(list.entries().keys(), QStringList{QFileInfo(data + "c_250308.dat").absoluteFilePath()});
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestDataFileDialogs)
#include "tst_datafiledialogs.moc"
