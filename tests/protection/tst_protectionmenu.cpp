// The program as it is assembled, with its main window: the Protection menu
// adds a ban through the IP entry dialog (stored at once), lists it in the
// banned-IP list, writes the IP use report to the console and runs the ban
// settings window, whose Ok stores the changed thresholds.
#include "foundation/clock.h"
#include "foundation/console.h"
#include "protection/iplist.h"
#include "services/casterapp.h"
#include "ui/ipbansettingsdialog.h"
#include "ui/ipbanusersdialog.h"
#include "ui/ipentrydialog.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// Handles a dialog that opens modally. The call goes before the action is triggered, because
// trigger() does not return until the dialog has closed. A timer then looks every 20 ms for an
// active modal widget of type D and hands it to the callback, which works the dialog and must
// close it so that the test can go on.
template <class D>
void whenMenuDialogModal(std::function<void(D *)> act)
{
    // The timer has no parent, so it arranges its own deletion once the dialog has been found.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act]() {
        if (auto *d = qobject_cast<D *>(QApplication::activeModalWidget())) {
            // The timer stops before the callback runs. If the callback let events run with the
            // dialog still open, another tick would call it a second time.
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(20);
}

} // namespace

class TestProtectionMenu : public QObject
{
    Q_OBJECT
private slots:
    void menuRunsTheDialogsAndReports();
};

void TestProtectionMenu::menuRunsTheDialogsAndReports()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    {
        // The inner scope destroys the settings object, which writes the file, before the
        // application is built on the same directory. With the four start-up keys false, no
        // caster, UART, remote or pushed-out stream is set to start by itself.
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        for (const char *key : {"Misc/autoStartCaster", "Misc/autoStartUARTs", "Misc/autoStartRemotes",
                                "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
    }
    ManualClock clock;
    ShellOptions o;
    o.dataDir = dir;
    o.headless = false;
    o.clock = &clock;
    CasterApp app(o);
    // The window works on the application by pointer, so it is declared later and is therefore
    // destroyed first.
    MainWindow w(&app);
    QVERIFY(app.open());
    QVERIFY(app.ipList());
    // The ban entries are made each time the SetUp menu opens.
    emit w.setupMenu()->aboutToShow();
    // Finds an action by its object name and gives null when there is none, which is why the first
    // use is checked before it is triggered.
    const auto action = [&w](const char *name) {
        auto *a = w.findChild<QAction *>(QLatin1String(name));
        return a;
    };

    whenMenuDialogModal<IpEntryDialog>([](IpEntryDialog *e) {
        e->setSingleAddress(QStringLiteral("10.9.8.7"));
        e->setPermanent(true);
        // This help click opens no further dialog here. It leaves the first of the three console
        // notes that are compared near the end.
        e->findChild<QToolButton *>(QStringLiteral("tbWebInfo"))->click();
        e->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY(action("actionAddIpToBlock"));
    action("actionAddIpToBlock")->trigger();
    // trigger() has returned, so the dialog is closed and the ban must already be in the list.
    QVERIFY(app.ipList()->isBanned(QStringLiteral("10.9.8.7")));
    // A second settings object reads the file, so this proves that the ban reached the disk and
    // not just memory.
    QVERIFY(QSettings(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)
                .allKeys()
                .join(QLatin1Char(' '))
                .contains(QLatin1String("IPbanSettings")));

    // Starting from -1 keeps a callback that never ran apart from an empty table, which would give
    // 0.
    int rows = -1;
    whenMenuDialogModal<ipBanUsersDialog>([&rows](ipBanUsersDialog *d) {
        rows = d->table()->rowCount();
        d->findChild<QPushButton *>(QStringLiteral("btClose"))->click();
    });
    action("actionBannedIpList")->trigger();
    QCOMPARE(rows, 1);

    action("actionIpUseReport")->trigger();
    QString all;
    for (const ConsoleEntry &e : app.console()->snapshot())
        all += e.text;
    QVERIFY(all.contains(QLatin1String("All IPs Used Summary")));
    QVERIFY(all.contains(QLatin1String("PERMANENT</b> entries")));

    whenMenuDialogModal<IPbanSettingsDialog>([](IPbanSettingsDialog *d) {
        d->findChild<QSpinBox *>(QStringLiteral("sBoxTimePeriod"))->setValue(900);
        // The help button is clicked before Ok, while the dialog is still open, and adds the
        // second console note.
        d->findChild<QToolButton *>(QStringLiteral("toolButton"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
    });
    action("actionIpBanSettings")->trigger();
    // With no help site set (the default) each help button, and Help >
    // Online Help, says so on the console.
    for (QAction *a : w.findChildren<QAction *>()) {
        if (a->text() == QLatin1String("Online Help"))
            a->trigger();
    }
    // Takes the text between the first <b> and the next </b> of each note, so a note with
    // <b>kb/</b> in it yields kb/. The comparison also fixes the order: entry dialog, ban
    // settings, then Online Help.
    QStringList notes;
    for (const ConsoleEntry &e : app.console()->snapshot()) {
        if (e.text.startsWith(QLatin1String("No help site is set")))
            notes << e.text.section(QStringLiteral("<b>"), 1).section(QStringLiteral("</b>"), 0, 0);
    }
    QCOMPARE(notes, (QStringList{QStringLiteral("kb/knowledge-base/entering-ip-values/"),
                                 QStringLiteral("kb/knowledge-base/ip-ban-settings/"), QStringLiteral("kb/")}));
    // The new value is checked twice, first in the running list and then in the file, since either
    // could be updated without the other.
    QCOMPARE(app.ipList()->config().banPeriod, 900);
    QCOMPARE(QSettings(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)
                 .value(QStringLiteral("IPbanSettings/banPeriod"))
                 .toInt(),
             900);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestProtectionMenu)
#include "tst_protectionmenu.moc"
