// The backup settings dialog offscreen: rate items and hours, the time span
// the kept archives cover, an empty password turns protection off, the
// summary warns of off-site without a method and never shows the password.
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "services/backupservices.h"
#include "ui/backuprestoreprompt.h"
#include "ui/backupsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

class TestBackupSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rateAndTimespan_data();
    void rateAndTimespan();
    void passwordAndSummary();
    void runForWritesBackOnOk();
    void restorePasswordIsHidden();

private:
    QTemporaryDir m_home;
};

void TestBackupSettings::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
    QVERIFY(AppSettings::instance());
}

void TestBackupSettings::rateAndTimespan_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("span");
    QTest::newRow("30 hours") << 30 << 10 << "Every Day" << 24 << "spanning 10 days";
    QTest::newRow("week") << 168 << 10 << "Every Week" << 168 << "spanning 70 days";
    QTest::newRow("between") << 200 << 3 << "Every Week" << 168 << "spanning 21 days";
    QTest::newRow("four weeks and more") << 1000 << 2 << "Every 4 Weeks" << 672 << "spanning 56 days";
    QTest::newRow("never") << -1 << 10 << "Never" << -1 << "no automatic runs";
    QTest::newRow("below never") << -5 << 1 << "Every Day" << 24 << "spanning 1 days";
}

void TestBackupSettings::rateAndTimespan()
{
    QFETCH(int, hours);
    QFETCH(int, keep);
    QFETCH(QString, item);
    QFETCH(int, stored);
    QFETCH(QString, span);
    BackupSettings dialog;
    BackupSettingsValues v;
    v.rate = hours;
    v.keepCount = keep;
    dialog.setValues(nullptr, v);
    QCOMPARE(dialog.rateBox()->currentText(), item);
    QCOMPARE(dialog.timespanText(), span);
    QCOMPARE(dialog.values().rate, stored);
}

void TestBackupSettings::passwordAndSummary()
{
    BackupSettings dialog;
    BackupSettingsValues v;
    v.usePassword = true;
    v.password = "Hidden42";
    v.sendOffsite = true;
    dialog.setValues(nullptr, v);
    const QString summary = dialog.summaryText(true);
    QVERIFY(!summary.contains("Hidden42"));
    QVERIFY(summary.contains("password protected (not shown)"));
    QVERIFY(summary.contains("there are no methods setup to be used"));
    dialog.on_gbOffSiteSettings_clicked(true);
    QCOMPARE(dialog.statusText(), QString("The ZIP files will be sent off-site, once a method has been selected and setup."));
    dialog.keepBox()->setValue(5);
    QCOMPARE(dialog.statusText(), QString("5 Prior ZIPs will be kept, older files will be removed."));

    dialog.passwordEdit()->clear();
    dialog.on_buttonBox_accepted();
    QVERIFY(!dialog.values().usePassword);
    dialog.on_tb_GeneratePassword_clicked();
    QCOMPARE(dialog.passwordEdit()->text().size(), 10);
}

void TestBackupSettings::runForWritesBackOnOk()
{
    BackUpServices service;
    service.setRate(48);
    service.setKeepCount(7);
    QTimer::singleShot(0, []() {
        auto *d = qobject_cast<BackupSettings *>(QApplication::activeModalWidget());
        QVERIFY(d);
        d->rateBox()->setCurrentIndex(6);
        d->keepBox()->setValue(12);
        d->accept();
    });
    QCOMPARE(BackupSettings::runFor(&service, nullptr), int(QDialog::Accepted));
    QCOMPARE(service.rate(), 168);
    QCOMPARE(service.keepCount(), 12);
    QCOMPARE(AppSettings::instance()->getMisc("bkupRate").toInt(), 168);
}

// The restore's password prompt starts empty and hides what is typed.
void TestBackupSettings::restorePasswordIsHidden()
{
    QTimer::singleShot(0, []() {
        QWidget *d = QApplication::activeModalWidget();
        QVERIFY(d);
        auto *entry = d->findChild<QLineEdit *>("textEntry");
        QVERIFY(entry);
        QVERIFY(entry->text().isEmpty());
        QCOMPARE(entry->echoMode(), QLineEdit::Password);
        entry->setText("Typed99");
        qobject_cast<QDialog *>(d)->accept();
    });
    QCOMPARE(BackupRestorePrompt::askPassword(nullptr, "/x/VESK_BkUp_2025-03-07-1200P.zip"), QString("Typed99"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestBackupSettings)
#include "tst_backupsettings.moc"
