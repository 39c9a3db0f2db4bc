// The main window's launchers on a program opened offscreen: the folder the
// chart viewers read, a chart viewer reopening where it was left (also after
// a saved new start), the one users list, the recent IP reports and the
// "Caster SetUp" command with its help page.
#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/datafolder.h"
#include "services/shellsettings.h"
#include "ui/cntsviewer.h"
#include "ui/userslistdialog.h"
#include "ui/eventviewer.h"

#include "support/windowrig.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using windowrig::UrlRecorder;
using windowrig::WindowRig;

class TestLaunchers : public QObject
{
    Q_OBJECT
private slots:
    void chartDataFolder_data();
    void chartDataFolder();
    void chartViewerReopensWhereItWasLeft();
    void showUsersTwiceShowsOneWindow();
    void recentIpsWithoutConnections();
    void casterSetUp();
    void baseStationEventsOpenTheEventViewer();
    void viewerAtStart_data();
    void viewerAtStart();
};

void TestLaunchers::chartDataFolder_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("folder");
    // Relative and empty values lie under the data folder, which ends in "/".
    QTest::newRow("empty") << QString() << QStringLiteral("data/VESKlogs/");
    QTest::newRow("ends in VESKlogs/") << QStringLiteral("/srv/gnss/VESKlogs/") << QStringLiteral("/srv/gnss/VESKlogs/");
    QTest::newRow("ends in /data/") << QStringLiteral("/srv/gnss/data/") << QStringLiteral("/srv/gnss/data/VESKlogs/");
    QTest::newRow("no slash") << QStringLiteral("/srv/gnss/data") << QStringLiteral("/srv/gnss/data/VESKlogs/");
    QTest::newRow("other case") << QStringLiteral("/srv/gnss/vesklogs") << QStringLiteral("/srv/gnss/vesklogs/VESKlogs/");
}

void TestLaunchers::chartDataFolder()
{
    QFETCH(QString, setting);
    QFETCH(QString, folder);
    WindowRig p;
    QVERIFY(p.open());
    // Read anew each time: a change of the setting counts at once.
    AppSettings::instance()->setLog(QStringLiteral("dataFilePath"), setting);
    const QString expected = folder.startsWith(QLatin1Char('/')) ? folder : DataFolder::path() + folder;
    QCOMPARE(p.window->chartDataFolder(), expected);
}

void TestLaunchers::chartViewerReopensWhereItWasLeft()
{
    QRect place;
    QRect shownAt;
    // The offscreen platform gives the size back a pixel larger on each
    // round trip through saveGeometry; the place itself is exact.
    const auto samePlace = [&shownAt, &place]() {
        return shownAt.topLeft() == place.topLeft() && qAbs(shownAt.width() - place.width()) <= 2
            && qAbs(shownAt.height() - place.height()) <= 2;
    };
    // Moves the open run-count viewer (when `move`) and makes it a little
    // larger, notes where it showed, and closes it.
    const auto openViewer = [&shownAt, &place](MainWindow *w, bool move) {
        shownAt = QRect();
        QTimer::singleShot(0, [&shownAt, &place, move]() {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *viewer = qobject_cast<CntsViewer *>(top);
                if (!viewer || !viewer->isVisible())
                    continue;
                shownAt = viewer->geometry();
                if (move) {
                    place = QRect(QPoint(37, 29), viewer->size() + QSize(6, 4));
                    viewer->setGeometry(place);
                }
                viewer->reject();
            }
        });
        w->openCntsViewerDialog();
    };
    {
        WindowRig p;
        QVERIFY(p.open());
        openViewer(p.window.get(), true);
        QVERIFY(shownAt.isValid());
        QVERIFY(!samePlace());
        openViewer(p.window.get(), false);
        QVERIFY2(samePlace(), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shownAt.x()).arg(shownAt.y()).arg(shownAt.width()).arg(shownAt.height())));
        p.app->saveSettings();
    }
    // A new start of the same installation.
    WindowRig again;
    QVERIFY(again.open({}, true, true));
    openViewer(again.window.get(), false);
    QVERIFY2(samePlace(), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shownAt.x()).arg(shownAt.y()).arg(shownAt.width()).arg(shownAt.height())));
}

void TestLaunchers::showUsersTwiceShowsOneWindow()
{
    WindowRig p;
    QVERIFY(p.open());
    auto *button = p.find<QPushButton>(QStringLiteral("btViewConnectedClients"));
    button->click();
    UsersListDialog *first = p.window->usersListDialog();
    QVERIFY(first && first->isVisible());
    first->hide();
    button->click();
    QCOMPARE(p.window->findChildren<UsersListDialog *>().size(), 1);
    QCOMPARE(p.window->usersListDialog(), first);
    QVERIFY(first->isVisible());
}

void TestLaunchers::recentIpsWithoutConnections()
{
    WindowRig p;
    QVERIFY(p.open());
    const qint64 before = p.console()->nextEntryNumber();
    p.find<QPushButton>(QStringLiteral("btListRecentIPs"))->click();
    // The use report at level 4, then the agents report at level 2.
    QList<int> levels;
    for (const ConsoleEntry &e : p.console()->entriesFrom(before))
        levels << e.level;
    QCOMPARE(levels, (QList<int>{4, 2}));
}

// "Caster SetUp": the tab, the note; the set-up help only for a young
// installation and only from an https help site.
void TestLaunchers::casterSetUp()
{
    const struct {
        int starts;
        const char *site;
        const char *opened;
    } cases[] = {
        {1, "https://help.example.test", "https://help.example.test/newusers/caster_setup.html"},
        {24, "https://help.example.test/", "https://help.example.test/newusers/caster_setup.html"},
        {25, "https://help.example.test", nullptr},
        {1, "http://help.example.test", nullptr},
        {1, "", nullptr},
    };
    for (const auto &c : cases) {
        WindowRig p;
        QVERIFY(p.open({{QStringLiteral("Misc/helpSiteUrl"), QLatin1String(c.site)}}));
        p.server()->settings().setStartCount(c.starts);
        UrlRecorder recorder;
        auto *tabs = p.find<QTabWidget>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(0);
        emit p.window->setupMenu()->aboutToShow();
        WindowRig::entry(p.window->setupMenu(), QStringLiteral("Caster SetUp"))->trigger();
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Caster\nand Clients"));
        const QList<ConsoleEntry> notes = p.entries(QStringLiteral("Set the Caster IP and Port values on this tab"));
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().level, 4);
        const QStringList opened = [&recorder] {
            QStringList urls;
            for (const QUrl &u : recorder.opened)
                urls << u.toString();
            return urls;
        }();
        QCOMPARE(opened, c.opened ? QStringList{QLatin1String(c.opened)} : QStringList());
    }
}

void TestLaunchers::baseStationEventsOpenTheEventViewer()
{
    WindowRig p;
    QVERIFY(p.open());
    emit p.window->reportsMenu()->aboutToShow();
    QAction *entry = WindowRig::entry(p.window->reportsMenu(), QStringLiteral("Base Station Events..."));
    QVERIFY(entry && entry->isEnabled());
    bool shown = false;
    QTimer::singleShot(0, [&shown]() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<EventViewer *>(w); d && d->isVisible()) {
                QTRY_VERIFY(!d->isLoading());
                shown = true;
                d->reject();
            }
    });
    entry->trigger();
    QVERIFY(shown);
    const QList<ConsoleEntry> loading = p.entries(QStringLiteral("Loading weekly log files from: "));
    QCOMPARE(loading.size(), 1);
    QVERIFY(loading.first().text.contains(p.window->chartDataFolder()));
}

// The document viewer opens at start for a new installation (fewer than 25
// starts) and on every third start after that; the count is the stored one
// plus this start.
void TestLaunchers::viewerAtStart_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shown");
    QTest::newRow("first start") << QString() << true;
    QTest::newRow("24th start") << QStringLiteral("23") << true;
    QTest::newRow("25th start") << QStringLiteral("24") << false;
    QTest::newRow("26th start") << QStringLiteral("25") << false;
    QTest::newRow("27th start") << QStringLiteral("26") << true;
    QTest::newRow("28th start") << QStringLiteral("27") << false;
    QTest::newRow("30th start") << QStringLiteral("29") << true;
}

void TestLaunchers::viewerAtStart()
{
    QFETCH(QString, stored);
    QFETCH(bool, shown);
    WindowRig rig;
    QVariantMap settings;
    if (!stored.isEmpty())
        settings.insert(QStringLiteral("Misc/veskStartCount"), stored);
    QVERIFY(rig.open(settings));
    QCOMPARE(rig.app->showsViewerAtStart(), shown);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestLaunchers)
#include "tst_launchers.moc"
