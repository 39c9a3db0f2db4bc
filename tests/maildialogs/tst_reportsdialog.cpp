// The settings window of the automatic reports, offscreen: all settings
// round trip, the threshold questions and their ranges.
#include "alerts/alertengine.h"
#include "alerts/basetracker.h"
#include "alerts/systemreports.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "ui/emailsysreportsdialog.h"
#include "ui/mountptstracker.h"
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {
// Drives the automatic report settings window through its widgets and checks what reaches the
// engine, the settings store and the base tracker. Each case builds its own fixture, in which the
// engine gets the store and the dialog gets the engine and the reports as plain pointers. Members
// are destroyed in reverse order, so the dialog goes first and the temporary folder last; keep the
// declarations in that order. Cases set engine values, open a question with setUpKind(), fetch it
// with thresholdDialog() or trackerDialog(), then accept or reject it.
struct ReportsFixture
{
    QTemporaryDir dir;
    std::unique_ptr<AppSettings> store;
    AlertEngine engine;
    std::unique_ptr<SystemReports> reports;
    std::unique_ptr<emailSysReportsDialog> dialog;
    ReportsFixture()
    {
        store = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("r.ini")), QString());
        engine.setSettingsStore(store.get());
        engine.init(QStringLiteral("eRpts"), QStringLiteral("eRpts"));
        reports = std::make_unique<SystemReports>(engine);
        dialog = std::make_unique<emailSysReportsDialog>(&engine, reports.get());
    }
    int keyCount()
    {
        // childKeys() lists only the keys directly in the current group, so the group is entered
        // first and left again; otherwise later store calls would still work inside AutoReports.
        store->beginGroup(QStringLiteral("AutoReports"));
        const int n = store->childKeys().size();
        store->endGroup();
        return n;
    }
};
} // namespace

class TestReportsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsRoundTrip();
    void connectionThresholdRangeAndPeriod();
    void banCopyStartsWithStoredChoice();
    void attackRowIsHidden();
    void monitoredBasesCancelRestoresBoth();

private:
    // Held as members so that both folders outlast the single cases and are removed with the test
    // object.
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestReportsDialog::initTestCase()
{
    qputenv("HOME", m_home.path().toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
}

void TestReportsDialog::settingsRoundTrip()
{
    ReportsFixture f;
    // A reference into the engine, so these assignments change the live settings that the dialog
    // loads below.
    AutoReportSettings &s = f.engine.settings();
    s.freeMemTrigger = 70;
    s.veskCpuUse = 42.5;
    s.piSecondsThreshold = 900;
    s.nearCCadmin = false;
    s.groupClients = false;
    s.runRate = 12;
    s.sendOn[0] = false;
    s.startTime = QTime(6, 30);
    s.chk[5] = false;
    s.lastRun = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC);
    // Brings the changed engine values into the widgets. Close saves what the window shows, so
    // without this step it would save what the widgets held before.
    f.dialog->loadSettings();
    // Close saves everything the window shows.
    f.dialog->findChild<QPushButton *>(QStringLiteral("pbClose"))->click();
    // The number of keys directly in the group after a save. Storing one more or one fewer setting
    // there changes it, and this number has to follow.
    QCOMPARE(f.keyCount(), 49);
    // A second engine on the same store proves that the values come from the stored keys and not
    // from the first engine's memory.
    AlertEngine again;
    again.setSettingsStore(f.store.get());
    again.loadSettings();
    const AutoReportSettings &t = again.settings();
    QCOMPARE(t.freeMemTrigger, 70);
    QCOMPARE(t.veskCpuUse, 42.5);
    QCOMPARE(t.piSecondsThreshold, 900);
    QCOMPARE(t.nearCCadmin, false);
    QCOMPARE(t.groupClients, false);
    QCOMPARE(t.runRate, 12);
    QCOMPARE(t.sendOn[0], false);
    QCOMPARE(t.startTime, QTime(6, 30));
    QCOMPARE(t.chk[5], false);
    QCOMPARE(t.lastRun, s.lastRun);
    // Defaults of a store without the group.
    QTemporaryDir empty;
    AppSettings blank(empty.filePath(QStringLiteral("b.ini")), QString());
    AlertEngine fresh;
    fresh.setSettingsStore(&blank);
    fresh.loadSettings();
    QCOMPARE(fresh.settings().freeMemTrigger, 85);
    QCOMPARE(fresh.settings().veskMemSize, 850);
    QCOMPARE(fresh.settings().runRate, 6);
}

void TestReportsDialog::connectionThresholdRangeAndPeriod()
{
    ReportsFixture f;
    f.engine.settings().piEntriesThreshold = 100;
    f.engine.settings().piSecondsThreshold = 5000; // not a period of the list
    // The count of 10 caps the question at 9, one below it. The stored 100 is above that, so the
    // box opens at 9, and accepting writes 9 back.
    f.dialog->setFirstTripCount(10);
    f.dialog->setUpKind(12);
    UserDataDialog *ask = f.dialog->thresholdDialog();
    QVERIFY(ask);
    QVERIFY(ask->isVisible());
    QCOMPARE(ask->spinBox()->minimum(), 2);
    QCOMPARE(ask->spinBox()->maximum(), 9);
    QCOMPARE(ask->spinBox()->singleStep(), 1);
    QCOMPARE(ask->spinBox()->value(), 9);
    // The stored 5000 seconds are shown as Two Hours, and accepting replaces them with 2 x 3600 =
    // 7200 in both the engine and the store.
    QCOMPARE(ask->comboBox()->currentText(), QStringLiteral("Two Hours"));
    ask->accept();
    QCOMPARE(f.engine.settings().piSecondsThreshold, 7200);
    QCOMPARE(f.engine.settings().piEntriesThreshold, 9);
    QCOMPARE(f.store->getAutoReports(QStringLiteral("piSecondsThreshold")).toInt(), 7200);

    f.dialog->setFirstTripCount(200);
    // Kind 8 uses the same question for another setting: the period goes to usersSecondsThreshold.
    // With a count of 200 the box moves in steps of 5 instead of 1.
    f.dialog->setUpKind(8);
    ask = f.dialog->thresholdDialog();
    QCOMPARE(ask->spinBox()->singleStep(), 5);
    ask->comboBox()->setCurrentText(QStringLiteral("36 Hours"));
    ask->accept();
    // 36 x 3600 = 129600.
    QCOMPARE(f.engine.settings().usersSecondsThreshold, 129600);
}

void TestReportsDialog::banCopyStartsWithStoredChoice()
{
    ReportsFixture f;
    f.engine.settings().userBanCCadmin = false;
    f.dialog->setUpKind(9);
    UserDataDialog *ask = f.dialog->thresholdDialog();
    QVERIFY(ask);
    // Accepting an untouched question must keep the stored false, so the box has to open unticked.
    QVERIFY(!ask->userCheckBox()->isChecked());
    ask->accept();
    QCOMPARE(f.engine.settings().userBanCCadmin, false);
    f.dialog->setUpKind(9);
    f.dialog->thresholdDialog()->userCheckBox()->setChecked(true);
    f.dialog->thresholdDialog()->accept();
    QCOMPARE(f.engine.settings().userBanCCadmin, true);
}

void TestReportsDialog::attackRowIsHidden()
{
    ReportsFixture f;
    // isHidden() reports a widget's own hidden state. isVisible() would not do here, since it is
    // also false for a child whose window is not shown.
    for (const char *name : {"chkBx14", "lb_status14", "tb_setUp14", "tb_run14"})
        QVERIFY(f.dialog->findChild<QWidget *>(QLatin1String(name))->isHidden());
    // Unticking a kind takes it out of the report at once.
    auto *box = f.dialog->findChild<QCheckBox *>(QStringLiteral("chkBx1"));
    // click() toggles the box, so the false expected below also shows that it started ticked.
    box->click();
    QCOMPARE(f.engine.settings().chk[1], false);
}

void TestReportsDialog::monitoredBasesCancelRestoresBoth()
{
    ReportsFixture f;
    BaseTracker tracker(f.engine);
    tracker.setMonitored({QStringLiteral("A")});
    tracker.setThresholdSecs(300);
    tracker.setLookup([](const QString &name) {
        BaseTracker::BaseLook l;
        l.kind = BaseTracker::BaseLook::Live;
        l.flowing = true;
        // 999999 ms is about 1000 s, well over the threshold of 300 s, so the base counts as
        // off-line although it is live and flowing.
        l.msSinceLastRead = 999999;
        l.displayName = name;
        return l;
    });
    tracker.detectOffLineEvents();
    QCOMPARE(tracker.offlineCount(), 1);
    f.dialog->setBaseTracker(&tracker);

    f.dialog->setUpKind(11);
    MountPtsTracker *list = f.dialog->trackerDialog();
    QVERIFY(list);
    // Opened without a nested loop.
    QVERIFY(list->isVisible());
    list->button(1)->click();
    // The removal reaches the tracker while the window is still open, so cancelling has to put the
    // old list back and not merely drop the edits.
    QVERIFY(tracker.monitored().isEmpty());
    list->spinBox()->setValue(600);
    list->reject();
    QCOMPARE(tracker.monitored(), QStringList{QStringLiteral("A")});
    QCOMPARE(tracker.thresholdSecs(), 300);
    QCOMPARE(list->spinBox()->value(), 300);
    QCOMPARE(tracker.offlineCount(), 1);

    f.dialog->setUpKind(11);
    // The same window is used again, which is why its spin box had to return to 300 on cancel.
    QCOMPARE(f.dialog->trackerDialog(), list);
    list->button(1)->click();
    list->addMountPtToTrackedList(QStringLiteral("C"));
    list->addMountPtToTrackedList(QStringLiteral("B"));
    list->spinBox()->setValue(600);
    list->accept();
    // The names were added as C, then B, but are kept in name order and stored below as one
    // comma-separated text.
    QCOMPARE(tracker.monitored(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    QCOMPARE(tracker.thresholdSecs(), 600);
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s->getAutoReports(QStringLiteral("monitoredBases"), QString()).toString(), QStringLiteral("B,C"));
    QCOMPARE(s->getAutoReports(QStringLiteral("basesTimeOffLine"), 0).toInt(), 600);
    // A base no longer listed leaves the off-line list.
    QCOMPARE(tracker.offlineCount(), 0);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestReportsDialog)
#include "tst_reportsdialog.moc"
