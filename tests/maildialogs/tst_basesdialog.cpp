// The monitored base stations list, offscreen: the form, the stored list
// as loaded, the list edits and their label, Print, and the two boxes.
#include "alerts/alertengine.h"
#include "alerts/basetracker.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "ui/mountptstracker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {
struct BasesFixture
{
    Console console;
    TheServer server{nullptr, false, &console};
    AlertEngine engine;
    std::unique_ptr<BaseTracker> tracker;
    std::unique_ptr<MountPtsTracker> dialog;
    explicit BasesFixture(const QString &stored = QString(), int threshold = 300)
    {
        AppSettings *s = AppSettings::instance();
        s->setAutoReports(QStringLiteral("monitoredBases"), stored);
        s->setAutoReports(QStringLiteral("basesTimeOffLine"), threshold);
        engine.setServer(&server);
        engine.init(QStringLiteral("eRpts"), QStringLiteral("eRpts"));
        server.stores().openReservations();
        for (const char *name : {"RES2", "RES1"}) {
            PushInReservation r;
            r.mountPt = QLatin1String(name);
            server.reservations()->addReservation(r);
        }
        tracker = std::make_unique<BaseTracker>(engine);
        tracker->loadSettings();
        dialog = std::make_unique<MountPtsTracker>(*tracker);
        dialog->setUpDialog();
    }
    QStringList consoleTexts() const
    {
        QStringList out;
        for (const ConsoleEntry &e : console.snapshot())
            if (e.owner == QLatin1String("ARpts"))
                out << e.text;
        return out;
    }
};

QStringList names(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("B%1").arg(i, 3, 10, QLatin1Char('0'));
    return out;
}
} // namespace

class TestBasesDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void formAndStoredList();
    void listLabel_data();
    void listLabel();
    void listEdits_data();
    void listEdits();
    void printToConsole();
    void resumeBoxDrivesNotice();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestBasesDialog::initTestCase()
{
    qputenv("HOME", m_home.path().toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
}

void TestBasesDialog::formAndStoredList()
{
    // An empty part and a note after a blank load as first words only.
    BasesFixture f(QStringLiteral("ZED,,A1 note, C3"), 900);
    MountPtsTracker &d = *f.dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("Monitored Base Stations List"));
    QVERIFY(d.isHidden());
    QCOMPARE(f.tracker->monitored(), (QStringList{QStringLiteral("A1"), QStringLiteral("C3"), QStringLiteral("ZED")}));
    QCOMPARE(d.spinBox()->value(), 900);
    QCOMPARE(f.tracker->thresholdSecs(), 900);
    QCOMPARE(d.spinBox()->minimum(), 15);
    QCOMPARE(d.spinBox()->maximum(), 7200);
    QCOMPARE(d.spinBox()->singleStep(), 120);
    QCOMPARE(d.spinBox()->suffix(), QStringLiteral(" sec"));
    QVERIFY(!d.spinBox()->isHidden() && d.spinBox()->isEnabled());
    QVERIFY(d.lineEdit()->isHidden());
    QVERIFY(!d.comboBox()->isHidden());
    QCOMPARE(d.valueName2()->text(), QStringLiteral("Time Offline Before Triggering a Warning: "));
    QCOMPARE(d.button(1)->text(), QStringLiteral("Clear All"));
    QCOMPARE(d.button(2)->text(), QStringLiteral("Add All"));
    QCOMPARE(d.button(3)->text(), QStringLiteral("Print"));
    for (int b = 1; b <= 3; ++b)
        QVERIFY(!d.button(b)->isHidden());
    QVERIFY(d.button(4)->isHidden());
    QVERIFY(!d.infoButton()->isHidden());
    QCOMPARE(d.setBlankCheckBox()->text(), QStringLiteral("eMail\non data\nResume"));
    QVERIFY(d.setBlankCheckBox()->isChecked() && !d.setBlankCheckBox()->isHidden());
    QCOMPARE(d.userCheckBox()->text(), QStringLiteral("Load All\nPush-In\nReservations"));
    QVERIFY(!d.userCheckBox()->isChecked() && !d.userCheckBox()->isHidden());

    // Without the box the reservations are not offered; with it they are.
    d.updateMountPts();
    QVERIFY(d.candidateNames().isEmpty());
    d.userCheckBox()->click();
    QCOMPARE(d.candidateNames().size(), 2);
    QVERIFY(d.candidateNames().at(0).startsWith(QStringLiteral("RES1")));
    // An empty choice first, so no name looks picked before one is.
    QCOMPARE(d.comboBox()->count(), 3);
    QCOMPARE(d.comboBox()->itemText(0), QString());
}

void TestBasesDialog::listLabel_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("label");
    QTest::newRow("none") << QStringList()
                          << QStringLiteral("A list of the monitored Base Stations will be shown here.<br>Select the "
                                            "Bases from the combo control above.");
    QTest::newRow("one") << QStringList{QStringLiteral("A")}
                         << QStringLiteral("Monitored: <font color=blue>A</font> (1&nbsp;Base)<br>");
    QTest::newRow("sorted, case first, escaped")
        << QStringList{QStringLiteral("b"), QStringLiteral("C<i>"), QStringLiteral("A")}
        << QStringLiteral("Monitored: <font color=blue>A, C&lt;i&gt;, b</font> (3&nbsp;Bases)<br>");
    QTest::newRow("100 listed") << names(100)
                                << QStringLiteral("Monitored: <font color=blue>%1</font> (100&nbsp;Bases)<br>")
                                       .arg(names(100).join(QStringLiteral(", ")));
    QTest::newRow("101 counted") << names(101)
                                 << QStringLiteral("There are <b>101</b> Base Stations being monitored.<br>(Press "
                                                   "'Print' to see a list displayed on the console.)");
}

void TestBasesDialog::listLabel()
{
    QFETCH(QStringList, list);
    QFETCH(QString, label);
    BasesFixture f;
    f.tracker->setMonitored(list);
    f.dialog->updateMountPts();
    QCOMPARE(f.dialog->infoText(), label);
    QStringList sorted = list;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(f.tracker->monitored(), sorted);
}

void TestBasesDialog::listEdits_data()
{
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    QTest::newRow("add") << QStringList{QStringLiteral("B")} << "add" << "A" << ab;
    QTest::newRow("add a listed name") << ab << "add" << "B" << ab;
    QTest::newRow("add differs in case") << ab << "add" << "a" << QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                                                            QStringLiteral("a")};
    QTest::newRow("add nothing") << ab << "add" << "" << ab;
    QTest::newRow("add a listed name with a note") << ab << "add" << QStringLiteral("A \u2190") << ab;
    QTest::newRow("pick from the combo") << ab << "pick" << "" << QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                                                              QStringLiteral("RES1")};
    QTest::newRow("add all replaces") << ab << "addAll" << ""
                                      << QStringList{QStringLiteral("RES1"), QStringLiteral("RES2")};
    QTest::newRow("clear all") << ab << "clearAll" << "" << QStringList();
}

void TestBasesDialog::listEdits()
{
    QFETCH(QStringList, start);
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    BasesFixture f;
    MountPtsTracker &d = *f.dialog;
    f.tracker->setMonitored(start);
    d.userCheckBox()->click();
    if (action == QLatin1String("add"))
        d.addMountPtToTrackedList(name);
    else if (action == QLatin1String("pick"))
        QTest::keyClick(d.comboBox(), Qt::Key_Down);
    else if (action == QLatin1String("addAll"))
        d.button(2)->click();
    else
        d.button(1)->click();
    QCOMPARE(f.tracker->monitored(), expected);
    if (!expected.isEmpty())
        QVERIFY(d.infoText().contains(QStringLiteral("(%1&nbsp;Base").arg(expected.size())));
    // Refilling the combo picks nothing by itself.
    d.updateMountPts();
    QCOMPARE(f.tracker->monitored(), expected);
}

void TestBasesDialog::printToConsole()
{
    BasesFixture f;
    f.dialog->button(3)->click();
    f.tracker->setMonitored(names(7) << QStringLiteral("<b>"));
    f.dialog->spinBox()->setValue(450);
    f.dialog->button(3)->click();
    const QStringList texts = f.consoleTexts();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(0), QStringLiteral("There are <b>No</b> Base Stations are being monitored."));
    const QString sep = QStringLiteral(",&nbsp;&nbsp;  ");
    const QString line = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;");
    const QStringList n = names(7);
    QCOMPARE(texts.at(1),
             QStringLiteral("The following <b>8</b> Base Stations are being monitored:<br><br>") + line
                 + n.mid(0, 6).join(sep) + sep + QStringLiteral("<br>") + line + n.at(6) + sep + QStringLiteral("&lt;b&gt;") + sep
                 + QStringLiteral("<br><br>If any are off-line for more than <b>450</b> seconds, it will be reported "
                                  "by eMail."));
}

void TestBasesDialog::resumeBoxDrivesNotice()
{
    BasesFixture f;
    QVERIFY(f.tracker->resumeNotice());
    f.dialog->setBlankCheckBox()->click();
    QVERIFY(!f.tracker->resumeNotice());
    // The box keeps the list label (it is no Set-Blank box here).
    QVERIFY(f.dialog->infoText().startsWith(QStringLiteral("A list of the monitored")));
    f.dialog->setBlankCheckBox()->click();
    QVERIFY(f.tracker->resumeNotice());
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestBasesDialog)
#include "tst_basesdialog.moc"
