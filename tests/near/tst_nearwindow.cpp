// The NEAR tab as the program builds it: a caster opened from a data folder
// with one stored NEAR stream shows it in the main window's Nearest tab, and
// the column's Edit entry opens the settings dialog on it.
#include "common/testkit.h"
#include "foundation/clock.h"
#include "services/casterapp.h"
#include "ui/mainwindow.h"
#include "ui/nearesttable.h"
#include "ui/nearsettingsdialog.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestNearWindow : public QObject
{
    Q_OBJECT
private slots:
    void nearestTabShowsTheStoredStream();
};

void TestNearWindow::nearestTabShowsTheStoredStream()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        for (const char *key : {"Misc/autoStartCaster", "Misc/autoStartUARTs", "Misc/autoStartRemotes",
                                "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Nearest/0/name"), QStringLiteral("NEARMP"));
        s.sync();
    }
    ManualClock clock;
    ShellOptions o;
    o.dataDir = dir;
    o.headless = false;
    o.clock = &clock;
    auto *app = new CasterApp(o);
    auto *w = new MainWindow(app);
    QVERIFY(app->open());
    w->show();
    app->start();
    auto *table = w->findChild<NearestTable *>(QStringLiteral("nearestTableWidget"));
    QVERIFY(table);
    table->updateTable();
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->item(NearestTable::RowMountPt, 0)->text(), QStringLiteral("NEARMP"));

    table->setCurrentCell(NearestTable::RowMountPt, 0);
    table->showContextMenu(QPoint());
    QMenu *menu = table->contextMenu();
    QVERIFY(menu);
    menu->hide();
    for (QAction *a : menu->actions())
        if (a->text() == QLatin1String("Edit"))
            a->trigger();
    NearSettingsDialog *dlg = table->openSettingsDialog();
    QVERIFY(dlg);
    QCOMPARE(dlg->mountPtEdit()->text(), QStringLiteral("NEARMP"));
    dlg->reject();
    QTRY_VERIFY(!table->openSettingsDialog());

    // Closing with a display asks; Yes is clicked once the box is open.
    QPointer<QTimer> poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            box->button(QMessageBox::Yes)->click();
        }
    });
    poll->start(20);
    QVERIFY(w->close());
    delete poll.data();
    delete w;
    delete app;
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestNearWindow)
#include "tst_nearwindow.moc"
