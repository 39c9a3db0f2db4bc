// The window and its dialogs show their texts whole on a 1280x800 screen:
// every dialog the menus, buttons and context actions open sizes to its
// content (no caption, check box, radio button or group title narrower than
// it needs, no button or chosen entry text cut, on any page), can grow, and needs no more room than the screen has;
// the main window on a 1280x800 screen, less its frame, shows every tab whole.
#include "support/menudialogs.h"
#include "caster/server/serversettings.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "near/support/stationfeed.h"
#include "streams/processstream.h"
#include "streams/solutionset.h"
#include "ui/chartdialog.h"
#include "ui/listenerchart.h"
#include "ui/staffdialogs.h"
#include "ui/streamtables.h"
#include "ui/zidetransstationdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QTableWidget>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QTcpSocket>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWizard>

using windowrig::WindowRig;

namespace {

const QSize kScreen(1280, 800);
// What a window manager's border and title bar take from a window.
const QSize kWindowFrame(12, 40);

QString describe(const QWidget *w, const QString &text)
{
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text.simplified().left(40));
}

// The visible widgets of `top` whose text does not fit them.
QStringList cutTexts(const QWidget *top)
{
    QStringList cut;
    for (const QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != top)
            continue;
        int needs = 0;
        QString text;
        if (auto *label = qobject_cast<const QLabel *>(w)) {
            // A wrapping caption grows in height instead; a picture scaled
            // to its label has no text to cut.
            if (label->wordWrap() || (label->text().isEmpty() && !label->pixmap())
                || (label->text().isEmpty() && label->hasScaledContents()))
                continue;
            needs = label->sizeHint().width();
            text = label->text();
        } else if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
            needs = w->sizeHint().width();
            text = static_cast<const QAbstractButton *>(w)->text();
        } else if (auto *group = qobject_cast<const QGroupBox *>(w)) {
            // Its title, with the check box of a checkable one.
            if (group->title().isEmpty())
                continue;
            needs = group->minimumSizeHint().width();
            text = group->title();
        } else if (auto *combo = qobject_cast<const QComboBox *>(w)) {
            // The chosen entry, as the closed box shows it.
            if (combo->isEditable() || combo->currentText().isEmpty())
                continue;
            text = combo->currentText();
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // Measured as the box measures its own entries.
            const QSize textSize(w->fontMetrics().boundingRect(text).width(), w->fontMetrics().height());
            needs = w->style()->sizeFromContents(QStyle::CT_ComboBox, &option, textSize, w).width();
        } else if (auto *button = qobject_cast<const QPushButton *>(w)) {
            text = button->text();
            text.remove(QLatin1Char('&'));
            if (text.trimmed().isEmpty())
                continue;
            needs = w->fontMetrics().horizontalAdvance(text.trimmed()) + 4;
        } else {
            continue;
        }
        if (w->width() < needs)
            cut << QStringLiteral("%1 is %2 px wide, needs %3").arg(describe(w, text)).arg(w->width()).arg(needs);
    }
    return cut;
}

// The tab bars of `top` that have less room than their tabs need (tabs
// squeezed, their texts elided or behind scroll buttons); captions alone
// never showed a cut side tab ("MAC Address\nRestrictions").
QStringList cutTabBars(const QWidget *top)
{
    QStringList cut;
    for (const QTabBar *bar : top->findChildren<QTabBar *>()) {
        if (!bar->isVisible() || bar->window() != top || bar->count() == 0)
            continue;
        const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast
            || bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
        const int needs = vertical ? bar->sizeHint().height() : bar->sizeHint().width();
        const int has = vertical ? bar->height() : bar->width();
        if (needs > has)
            cut << QStringLiteral("tab bar %1: its tabs need %2 px, it has %3").arg(bar->objectName()).arg(needs).arg(has);
    }
    return cut;
}

// The widgets of `top` placed by hand (not by a parent layout) that are
// smaller than their own layout needs: their controls are squeezed over
// each other or cut (a side panel of fixed width, a form's fixed size).
QStringList squeezedPanels(const QWidget *top)
{
    QStringList cut;
    for (const QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != top || !w->layout())
            continue;
        const QSize needs = w->layout()->totalMinimumSize();
        if (w->width() < needs.width() || w->height() < needs.height())
            cut << QStringLiteral("%1 is %2x%3, its controls need %4x%5")
                       .arg(describe(w, QString()))
                       .arg(w->width()).arg(w->height()).arg(needs.width()).arg(needs.height());
    }
    return cut;
}

// The column headings of the tables and lists of `top` that are wider than
// their columns ("lessage Type").
QStringList cutHeadings(const QWidget *top)
{
    QStringList cut;
    for (const QHeaderView *header : top->findChildren<QHeaderView *>()) {
        if (!header->isVisible() || header->window() != top || header->orientation() != Qt::Horizontal)
            continue;
        const QAbstractItemModel *model = header->model();
        QFont font = header->font();
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c) || header->sectionSize(c) == 0)
                continue;
            const QString text = model->headerData(c, Qt::Horizontal).toString();
            const QVariant itemFont = model->headerData(c, Qt::Horizontal, Qt::FontRole);
            const QFontMetrics fm(itemFont.isValid() ? itemFont.value<QFont>() : font);
            // The style's padding either side of a heading.
            const int needs = fm.horizontalAdvance(text.trimmed()) + 8;
            if (!text.trimmed().isEmpty() && header->sectionSize(c) < needs)
                cut << QStringLiteral("heading \"%1\" of %2 is %3 px wide, needs %4")
                           .arg(text.simplified(), header->parentWidget()->objectName())
                           .arg(header->sectionSize(c)).arg(needs);
        }
    }
    return cut;
}

// A page just shown is laid out now, as the next pass of the event loop
// would do, so its widgets are measured at the sizes they get.
void layOutNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The room a window needs at least, and whether it can grow.
QStringList sizeProblems(const QWidget *window, const QSize &room = kScreen)
{
    QStringList problems;
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    if (least.width() > room.width() || least.height() > room.height())
        problems << QStringLiteral("needs at least %1x%2").arg(least.width()).arg(least.height());
    if (window->maximumWidth() < kScreen.width() || window->maximumHeight() < kScreen.height())
        problems << QStringLiteral("cannot grow past %1x%2").arg(window->maximumWidth()).arg(window->maximumHeight());
    return problems;
}

// The same on every page of the window's tab widgets, each page named, and
// on every page of a wizard, each page entered as the wizard enters it.
QStringList cutTextsOnEveryPage(QWidget *top)
{
    QStringList cut = cutTexts(top);
    if (auto *wizard = qobject_cast<QWizard *>(top)) {
        const int first = wizard->startId();
        for (int id : wizard->pageIds()) {
            if (id == wizard->currentId())
                continue;
            wizard->setStartId(id);
            wizard->restart();
            layOutNow();
            for (const QString &c : cutTexts(top))
                cut << QStringLiteral("[page %1 \"%2\"] %3").arg(id).arg(wizard->currentPage()->title().simplified(), c);
            cut << sizeProblems(top);
        }
        wizard->setStartId(first);
        wizard->restart();
    }
    for (QTabWidget *tabs : top->findChildren<QTabWidget *>()) {
        if (!tabs->isVisible())
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown)
                continue;
            tabs->setCurrentIndex(i);
            layOutNow();
            for (const QString &c : cutTexts(top))
                cut << QStringLiteral("[%1] %2").arg(tabs->tabText(i).simplified(), c);
        }
        tabs->setCurrentIndex(shown);
    }
    cut.removeDuplicates();
    return cut;
}

} // namespace

class TestDialogLayouts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogFitsItsTexts_data();
    void dialogFitsItsTexts();
    void mainWindowTabsFitAt1280x800();
    void windowsOpenedFromOthersFitTheirTexts();
    void cleanupTestCase();

private:
    WindowRig m_rig;
    // A base pushing RTCM 3 in, for the dialogs of a parsed stream (P.F.A.T.).
    QTcpSocket m_pusher;
};

void TestDialogLayouts::initTestCase()
{
    QVERIFY(m_rig.open({}, false));
    m_rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));

    // A stream pushed in with the master password, parsed, as the P.F.A.T.
    // dialogs need it (they were never opened here before, so their cut
    // texts went unseen).
    TheServer *server = m_rig.server();
    const quint16 port = windowrig::freePort();
    m_rig.app->listeners()[0].localIP = QStringLiteral("127.0.0.1");
    m_rig.app->listeners()[0].localPort = QString::number(port);
    m_rig.window->startStopCaster(0, false);
    QVERIFY(server->isCasterListening(0));
    if (!m_rig.find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"))->isChecked())
        m_rig.find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"))->click();
    server->settings().setPushInPassword(QStringLiteral("Master-pw1"), true);
    server->reservations()->setMasterPassword(QStringLiteral("Master-pw1"));
    m_pusher.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(m_pusher.waitForConnected(5000));
    m_pusher.write("SOURCE Master-pw1 /PUSHED1\r\nSource-Agent: NTRIP test\r\n\r\n");
    QVERIFY(QTest::qWaitFor([server]() {
        return server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn) == 1;
    }, 10000));
    StationFeed feed(1234, 47.0, 8.0);
    StreamSlot *pushed = server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::PushIn, 0);
    int second = 0;
    QVERIFY(QTest::qWaitFor([&]() {
        const auto *stream = dynamic_cast<ProcessStream *>(pushed->processStream());
        if (stream && !stream->isInAnalysis() && stream->isRtcm3() && stream->isParsing())
            return true;
        m_pusher.write(feed.second(second++));
        return false;
    }, 15000));
    auto *table = m_rig.find<StreamTable>(QStringLiteral("pushedInStreamTableWidget"));
    QVERIFY(table);
    QVERIFY(QTest::qWaitFor([table]() {
        table->updateTable();
        return table->columnCount() == 1 && table->item(0, 0) && !table->item(0, 0)->text().isEmpty();
    }, 5000));
}

void TestDialogLayouts::cleanupTestCase()
{
    m_rig.window->hide();
}

void TestDialogLayouts::dialogFitsItsTexts_data()
{
    QTest::addColumn<QString>("path"); // see menudialogs::open
    QTest::addColumn<QString>("dialogClass");
    const struct {
        const char *path;
        const char *dialogClass;
    } dialogs[] = {
        {"Edit > Preferences...", "PreferenceDialog"},
        {"SetUp > Add a Serial Stream", "SerialConfigWizard"},
        {"SetUp > Add a Relayed Stream", "RelayedConfigWizard"},
        {"SetUp > Display Current Users...", "UsersListDialog"},
        {"SetUp > Add a User...", "EditOneUser_Account"},
        {"SetUp > Manage User Accounts...", "UsersEditDialog"},
        {"SetUp > Add a Customer...", "EditOneCustomer_Account"},
        {"SetUp > Manage Customer Accounts...", "CustomerListDialog"},
        {"SetUp > IP Ban/Block Settings > General Setup Values...", "IPbanSettingsDialog"},
        {"SetUp > IP Ban/Block Settings > Show Blocked IP entries...", "ipBanUsersDialog"},
        {"SetUp > IP Ban/Block Settings > Block an IP...", "IpEntryDialog"},
        {"SetUp > Map Display Settings...", "MapSetupDialog"},
        {"Reports > System Logs...", "CntsViewer"},
        {"Reports > Base Station Logs...", "LogViewer"},
        {"Reports > Base Station Events...", "EventViewer"},
        {"Misc > Data File Settings...", "LogSettingsDialog"},
        {"Misc > Data File Management...", "LogFilesDialog"},
        {"Misc > Auto Report Settings...", "emailSysReportsDialog"},
        {"Misc > eMail Settings...", "emailSetUpDialog"},
        {"Misc > Back-Up > Back-Up Settings...", "BackupSettings"},
        {"Misc > DSRC Encodings...", "OutputConnectionDialog"},
        {"Misc > View CERT Exceptions...", "certExceptionsDialog"},
        {"Misc > Caster Table Filtering...", "CasterFilteringDialog"},
        {"Help > About...", "AboutDialog"},
        {"button:btCasterIPmaps1", "IPmappingDialog"},
        {"button:btPushedCastersSettings", "EditPUSHinSettings"},
        {"action:actionAddReservation", "ReservationSettingsDialog"},
        {"context:pushedInStreamTableWidget:0 > P. F. A. T. > View Settings", "ZideMainDialog"},
        {"context:pushedInStreamTableWidget:0 > P. F. A. T. > Filter...", "ZideFilterDialog"},
        {"context:pushedInStreamTableWidget:0 > P. F. A. T. > Translate...", "ZideTransMainDialog"},
    };
    for (const auto &d : dialogs)
        QTest::newRow(d.path) << QString::fromLatin1(d.path) << QString::fromLatin1(d.dialogClass);
}

void TestDialogLayouts::dialogFitsItsTexts()
{
    QFETCH(QString, path);
    QFETCH(QString, dialogClass);

    // The dialog is looked at while it runs, then dismissed; texts that
    // are still being laid out get a moment before they count as cut.
    QString seenClass;
    QStringList problems;
    bool done = false;
    QObject scope;
    QElapsedTimer since;
    auto *poll = new QTimer(&scope);
    connect(poll, &QTimer::timeout, &scope, [&]() {
        if (done) {
            // A question or a dialog that follows the dismissal is declined.
            if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                modal->reject();
            return;
        }
        QDialog *dialog = menudialogs::shownDialog();
        if (!dialog)
            return;
        if (!since.isValid())
            since.start();
        seenClass = QLatin1String(dialog->metaObject()->className());
        problems = sizeProblems(dialog) + cutTextsOnEveryPage(dialog) + cutTabBars(dialog);
        if (!problems.isEmpty() && since.elapsed() < 3000)
            return;
        done = true;
        dialog->reject();
    });
    poll->start(20);
    QVERIFY2(menudialogs::open(m_rig, path), qPrintable(path));
    QVERIFY2(QTest::qWaitFor([&] { return done; }, 15000), qPrintable(path + QStringLiteral(": no dialog came up")));
    QVERIFY(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000));
    QCOMPARE(seenClass, dialogClass);
    QVERIFY2(problems.isEmpty(), qPrintable(dialogClass + QStringLiteral(":\n  ") + problems.join(QStringLiteral("\n  "))));
}

// Every tab of the main window, as an operator on a 1280x800 screen sees it
// in a window manager's frame.
void TestDialogLayouts::mainWindowTabsFitAt1280x800()
{
    MainWindow *window = m_rig.window.get();
    const QSize room = kScreen - kWindowFrame;
    QStringList problems = sizeProblems(window, room);
    window->resize(room);
    if (!QTest::qWaitFor([&] { return window->size() == room; }, 5000))
        problems << QStringLiteral("is %1x%2").arg(window->width()).arg(window->height());
    auto *tabs = m_rig.find<QTabWidget>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QStringList cut;
        // The texts still cut after a moment are named below.
        const bool whole = QTest::qWaitFor([&] {
            cut = cutTexts(window);
            return cut.isEmpty();
        }, 2000);
        Q_UNUSED(whole)
        for (const QString &c : cut)
            problems << tabs->tabText(i).simplified() + QStringLiteral(": ") + c;
        // The caster panels' charts have room for their lines, not only
        // for their headings.
        for (const ListenerChart *chart : window->findChildren<ListenerChart *>()) {
            if (chart->isVisible() && !chart->hasRoomForLines())
                problems << QStringLiteral("%1: %2 is %3x%4, too small for its lines")
                                .arg(tabs->tabText(i).simplified(), chart->objectName())
                                .arg(chart->width()).arg(chart->height());
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("MainWindow in %1x%2:\n  ").arg(room.width()).arg(room.height())
                                            + problems.join(QStringLiteral("\n  "))));
}

// Windows that the dialogs above open in turn, or that a stream opens: the
// station translation set-up, the staff list with a long owner hint and one
// entry, and the live solution chart in each of its chart types.
void TestDialogLayouts::windowsOpenedFromOthersFitTheirTexts()
{
    QStringList problems;
    auto look = [&](QWidget *window, const QString &name) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        layOutNow();
        for (const QString &p : sizeProblems(window) + cutTexts(window) + cutHeadings(window) + squeezedPanels(window))
            problems << name + QStringLiteral(": ") + p;
    };

    ZideTransStationDialog station(m_rig.window.get());
    look(&station, QStringLiteral("ZideTransStationDialog"));
    station.hide();

    StaffDialog staff(m_rig.window.get());
    StaffAccount one;
    one.name = QStringLiteral("Sam Staff");
    one.email = QStringLiteral("sam.staff@example.com");
    staff.setUp(nullptr, QStringLiteral("Betaco Surveying and Mapping Services"), QStringLiteral("CA000001"),
                QStringLiteral("owner.with.a.long.address@example.com"), StaffList({one}), true, true, true);
    look(&staff, QStringLiteral("StaffDialog"));
    // The list shows its heading and its entry whole.
    auto *tree = staff.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    QVERIFY(tree && tree->topLevelItemCount() == 1);
    const QRect row = tree->visualItemRect(tree->topLevelItem(0));
    if (row.isEmpty() || row.bottom() > tree->viewport()->height())
        problems << QStringLiteral("StaffDialog: its one entry is not shown whole (list %1 px high)").arg(tree->height());
    staff.hide();

    StreamSlot *pushed = m_rig.server()->slotKeeper().slotRegistry()->at(StreamSlotRegistry::PushIn, 0);
    auto *stream = pushed ? dynamic_cast<ProcessStream *>(pushed->processStream()) : nullptr;
    QVERIFY(stream && stream->getMountPt());
    SolutionSet store;
    QVERIFY(store.setup(m_rig.app->console(), stream->getMountPt(), false, 0));
    ChartDialog chart(m_rig.window.get(), nullptr, m_rig.app->console(), false, stream->getMountPt(),
                      windowrig::store().dir.filePath(QStringLiteral("data")),
                      &store);
    for (int i = 0; i < chart.chartCombo()->count(); ++i) {
        if (chart.chartCombo()->itemText(i).isEmpty())
            continue; // a separator
        chart.chartCombo()->setCurrentIndex(i);
        look(&chart, QStringLiteral("ChartDialog [%1]").arg(chart.chartCombo()->itemText(i)));
    }
    chart.hide();
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n  "))));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestDialogLayouts)
#include "tst_dialoglayouts.moc"
