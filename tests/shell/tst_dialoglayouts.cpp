// The window and its dialogs show their texts whole on a 1280x800 screen:
// every dialog the menus, buttons and context actions open sizes to its
// content (no caption, check box, radio button or group title narrower than
// it needs, no button or chosen entry text cut, on any page), can grow, and needs no more room than the screen has;
// the main window at 1280x800 shows every tab whole. Rows marked not
// fitted (and the main window) are layouts still known to cut texts; they
// are expected to fail until they are fitted.
#include "support/menudialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTimer>

using windowrig::WindowRig;

namespace {

const QSize kScreen(1280, 800);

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
            // A wrapping caption grows in height instead.
            if (label->wordWrap() || (label->text().isEmpty() && !label->pixmap()))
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
            const QSize textSize(w->fontMetrics().horizontalAdvance(text), w->fontMetrics().height());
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

// The same on every page of the window's tab widgets, each page named.
QStringList cutTextsOnEveryPage(QWidget *top)
{
    QStringList cut = cutTexts(top);
    for (QTabWidget *tabs : top->findChildren<QTabWidget *>()) {
        if (!tabs->isVisible())
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown)
                continue;
            tabs->setCurrentIndex(i);
            for (const QString &c : cutTexts(top))
                cut << QStringLiteral("[%1] %2").arg(tabs->tabText(i).simplified(), c);
        }
        tabs->setCurrentIndex(shown);
    }
    cut.removeDuplicates();
    return cut;
}

// The room a window needs at least, and whether it can grow.
QStringList sizeProblems(const QWidget *window)
{
    QStringList problems;
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    if (least.width() > kScreen.width() || least.height() > kScreen.height())
        problems << QStringLiteral("needs at least %1x%2").arg(least.width()).arg(least.height());
    if (window->maximumWidth() < QWIDGETSIZE_MAX || window->maximumHeight() < QWIDGETSIZE_MAX)
        problems << QStringLiteral("cannot grow past %1x%2").arg(window->maximumWidth()).arg(window->maximumHeight());
    return problems;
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
    void cleanupTestCase();

private:
    WindowRig m_rig;
};

void TestDialogLayouts::initTestCase()
{
    QVERIFY(m_rig.open({}, false));
    m_rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));
}

void TestDialogLayouts::cleanupTestCase()
{
    m_rig.window->hide();
}

void TestDialogLayouts::dialogFitsItsTexts_data()
{
    QTest::addColumn<QString>("path"); // see menudialogs::open
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<bool>("fitted"); // false: its layout is still known to cut texts
    const struct {
        const char *path;
        const char *dialogClass;
        bool fitted;
    } dialogs[] = {
        {"Edit > Preferences...", "PreferenceDialog", true},
        {"SetUp > Add a Serial Stream", "SerialConfigWizard", false},
        {"SetUp > Add a Relayed Stream", "RelayedConfigWizard", false},
        {"SetUp > Display Current Users...", "UsersListDialog", false},
        {"SetUp > Add a User...", "EditOneUser_Account", true},
        {"SetUp > Manage User Accounts...", "UsersEditDialog", true},
        {"SetUp > Add a Customer...", "EditOneCustomer_Account", true},
        {"SetUp > Manage Customer Accounts...", "CustomerListDialog", true},
        {"SetUp > IP Ban/Block Settings > General Setup Values...", "IPbanSettingsDialog", true},
        {"SetUp > IP Ban/Block Settings > Show Blocked IP entries...", "ipBanUsersDialog", true},
        {"SetUp > IP Ban/Block Settings > Block an IP...", "IpEntryDialog", true},
        {"SetUp > Map Display Settings...", "MapSetupDialog", true},
        {"Reports > System Logs...", "CntsViewer", false},
        {"Reports > Base Station Logs...", "LogViewer", false},
        {"Reports > Base Station Events...", "EventViewer", false},
        {"Misc > Data File Settings...", "LogSettingsDialog", false},
        {"Misc > Data File Management...", "LogFilesDialog", true},
        {"Misc > Auto Report Settings...", "emailSysReportsDialog", true},
        {"Misc > eMail Settings...", "emailSetUpDialog", true},
        {"Misc > Back-Up > Back-Up Settings...", "BackupSettings", true},
        {"Misc > DSRC Encodings...", "OutputConnectionDialog", true},
        {"Misc > View CERT Exceptions...", "certExceptionsDialog", true},
        {"Misc > Caster Table Filtering...", "CasterFilteringDialog", false},
        {"Help > About...", "AboutDialog", false},
        {"button:btCasterIPmaps1", "IPmappingDialog", true},
        {"button:btPushedCastersSettings", "EditPUSHinSettings", true},
        {"action:actionAddReservation", "ReservationSettingsDialog", true},
    };
    for (const auto &d : dialogs)
        QTest::newRow(d.path) << QString::fromLatin1(d.path) << QString::fromLatin1(d.dialogClass) << d.fitted;
}

void TestDialogLayouts::dialogFitsItsTexts()
{
    QFETCH(QString, path);
    QFETCH(QString, dialogClass);
    QFETCH(bool, fitted);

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
        problems = sizeProblems(dialog) + cutTextsOnEveryPage(dialog);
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
    if (!fitted)
        QEXPECT_FAIL("", "its layout still cuts texts at 1280x800", Continue);
    QVERIFY2(problems.isEmpty(), qPrintable(dialogClass + QStringLiteral(":\n  ") + problems.join(QStringLiteral("\n  "))));
}

// Every tab of the main window, as an operator on a 1280x800 screen sees it.
void TestDialogLayouts::mainWindowTabsFitAt1280x800()
{
    MainWindow *window = m_rig.window.get();
    // Its stream and caster tabs are still wider than the screen.
    QEXPECT_FAIL("", "the main window still needs more than 1280 px", Abort);
    const QStringList size = sizeProblems(window);
    QVERIFY2(size.isEmpty(), qPrintable(QStringLiteral("MainWindow ") + size.join(QStringLiteral(", "))));
    window->resize(kScreen);
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), kScreen, 5000);
    auto *tabs = m_rig.find<QTabWidget>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QStringList problems;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QStringList cut;
        QTest::qWaitFor([&] {
            cut = cutTexts(window);
            return cut.isEmpty();
        }, 2000);
        for (const QString &c : cut)
            problems << tabs->tabText(i).simplified() + QStringLiteral(": ") + c;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("MainWindow at 1280x800:\n  ") + problems.join(QStringLiteral("\n  "))));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestDialogLayouts)
#include "tst_dialoglayouts.moc"
