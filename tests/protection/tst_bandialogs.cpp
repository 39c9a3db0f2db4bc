// The connection protection dialogs offscreen, on real IP lists with a
// settings file in a temporary folder: the IP entry checks, the banned-IP
// list, the list editor's modes and the ban settings window.

#include "caster/server/serversettings.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "ui/ipbangenericlistdialog.h"
#include "ui/ipbansettingsdialog.h"
#include "ui/ipbanusersdialog.h"
#include "ui/ipentrydialog.h"
#include "ui/userdatadialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Drives the protection dialogs without a user and checks both what they show and what they leave
// in a real IPlist. Lists supplies that list over an ini file in a temporary folder, and its
// reopen() reads the stored state back. A modal dialog holds its caller until it closes, so
// whenModal() must be armed before the call that opens one; its timer then fires inside the
// dialog's own event loop and runs the given action. The small helpers fill address boxes, press
// Ok or type a value in such actions.
struct Lists
{
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    Console console;
    // Members are destroyed in reverse order, so the list goes before the settings, console and
    // clock it was given.
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<IPlist> list;

    Lists() { reopen(); }
    void reopen()
    {
        // The list holds on to the settings object, so it is dropped before that object is
        // replaced.
        list.reset();
        settings.reset(new AppSettings(dir.path() + QStringLiteral("/veskNTRIP.ini"), QString()));
        list.reset(new IPlist(&clock, settings.get()));
        list->init(false, &console, nullptr);
    }
    // An empty `last` bans one address; a filled one bans the range from `ip` to `last`.
    void ban(const QString &ip, bool permanent = false, const QString &last = QString())
    {
        list->banIP(ip, last, QString(), QString(), QStringLiteral("n"), false, false, permanent, false, true, 600);
    }
    QString consoleText() const
    {
        QString all;
        for (const ConsoleEntry &e : console.snapshot())
            all += e.text + QLatin1Char('\n');
        return all;
    }
};

// Runs `act` on the next modal dialog of type D once it is open.
template <class D>
QTimer *whenModal(std::function<void(D *)> act, int *seen = nullptr)
{
    // The timer has no parent and deletes itself once it has fired. If no dialog of type D opens
    // it keeps polling, and the caller has to delete it through the returned pointer, which must
    // not be used after the timer has fired.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, seen]() {
        // A modal dialog of another type gives null here, and the timer goes on waiting.
        D *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the action runs, so an action that enters an event loop of its own cannot
        // be started a second time. deleteLater() keeps the timer alive until this handler has
        // returned.
        timer->stop();
        timer->deleteLater();
        if (seen)
            ++*seen;
        act(dialog);
    });
    timer->start();
    return timer;
}

// Box numbers run against the order of the address: Byte4 takes the first part and Byte1 the last.
// For {10, 0, 0, 7} that is Byte4 = 10 and Byte1 = 7. `bytes` needs at least four values.
void setBoxes(QWidget *dialog, const QString &prefix, const QList<int> &bytes)
{
    for (int i = 0; i < 4; ++i)
        dialog->findChild<QSpinBox *>(QStringLiteral("%1Byte%2").arg(prefix).arg(4 - i))->setValue(bytes.at(i));
}

// The state of the Ok button is the dialog's verdict on the current entry.
bool okEnabled(IpEntryDialog &d)
{
    return d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled();
}

// click() does nothing on a disabled button, so a refused entry leaves the dialog open instead of
// slipping through.
void acceptEntry(IpEntryDialog *d)
{
    d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

// A value typed into the one-line editor of the list editor.
void typeValue(const QString &text, bool wholeDomain = false)
{
    // Arms the answer only; the caller must follow with the editItem() call that opens the editor.
    whenModal<UserDataDialog>([text, wholeDomain](UserDataDialog *d) {
        d->lineEdit()->setText(text);
        // The check box pointer can be null, so it is tested before use.
        if (d->userCheckBox())
            d->userCheckBox()->setChecked(wholeDomain);
        d->accept();
    });
}

} // namespace

// Each test builds its own Lists, so bans and settings do not carry over from one to the next.
class TestBanDialogs : public QObject
{
    Q_OBJECT
private slots:
    void ipEntryRanges_data();
    void ipEntryRanges();
    void ipEntryRefusals();
    void ipEntryPasteAndPeriod();
    void bannedListTable();
    void bannedListShowsEveryCellWhole();
    void bannedListAddKeepsNotes();
    void listEditorModes();
    void listEditorAddresses();
    void settingsOpenRequestsAndGeometry();
    void settingsCountsAndValues();
};

void TestBanDialogs::ipEntryRanges_data()
{
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<QList<int>>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // The expected number is the last address minus the first: 255 - 1 = 254.
    QTest::newRow("254 values") << QList<int>{10, 0, 0, 1} << QList<int>{10, 0, 0, 255}
                                << "This covers <font color=green><b>254</b></font> IP values." << true;
    QTest::newRow("equal") << QList<int>{10, 0, 0, 5} << QList<int>{10, 0, 0, 5} << "INVALID" << false;
    QTest::newRow("unsigned order") << QList<int>{200, 0, 0, 0} << QList<int>{10, 0, 0, 0} << "INVALID" << false;
    QTest::newRow("starts at 0") << QList<int>{0, 0, 0, 0} << QList<int>{10, 0, 0, 0} << "<b>both</b>" << false;
}

void TestBanDialogs::ipEntryRanges()
{
    QFETCH(QList<int>, start);
    QFETCH(QList<int>, end);
    Lists l;
    IpEntryDialog d(nullptr, l.list.get(), QStringLiteral("t"));
    d.setUp(QStringLiteral("top"), QStringLiteral("Adding"), true, true, true, true, false);
    // The boxes change one at a time and the status passes through half-entered ranges, so it is
    // read after both ends are set.
    setBoxes(&d, QStringLiteral("e_"), end);
    setBoxes(&d, QStringLiteral("s_"), start);
    QFETCH(QString, text);
    QVERIFY2(d.statusText().contains(text), qPrintable(d.statusText()));
    // QTEST compares the button state with the "ok" column of the current data row.
    QTEST(okEnabled(d), "ok");
}

void TestBanDialogs::ipEntryRefusals()
{
    Lists l;
    {
        // Untouched: nothing to accept.
        IpEntryDialog d(nullptr, l.list.get(), QStringLiteral("t"));
        QVERIFY(!okEnabled(d));
    }
    // One exempt address and two banned ones give the blocks below a conflict of either kind.
    l.list->setExemptIPs({QStringLiteral("10.0.0.7")});
    l.ban(QStringLiteral("10.0.0.9"));
    l.ban(QStringLiteral("10.0.0.10"));
    {
        IpEntryDialog d(nullptr, l.list.get(), QStringLiteral("t"));
        setBoxes(&d, QStringLiteral("the_"), {10, 0, 0, 7});
        // Banning an exempt address is an error and blocks Ok.
        QVERIFY(d.statusText().contains(QLatin1String("ERROR")));
        QVERIFY(!okEnabled(d));
    }
    {
        // The exempt editor only notes it.
        IpEntryDialog d(nullptr, l.list.get(), QStringLiteral("t"), IpEntryDialog::Purpose::Exempt);
        setBoxes(&d, QStringLiteral("the_"), {10, 0, 0, 7});
        QVERIFY(!d.statusText().contains(QLatin1String("ERROR")));
        QVERIFY(okEnabled(d));
        // In the exempt editor a banned address raises no caution either.
        setBoxes(&d, QStringLiteral("the_"), {10, 0, 0, 9});
        QVERIFY(!d.statusText().contains(QLatin1String("CAUTION")));
        QVERIFY(okEnabled(d));
    }
    {
        // Editing a ban: its own address is no conflict, another banned one is.
        IpEntryDialog d(nullptr, l.list.get(), QStringLiteral("t"));
        d.setSingleAddress(QStringLiteral("010.000.000.009"));
        QVERIFY2(!d.statusText().contains(QLatin1String("CAUTION")), qPrintable(d.statusText()));
        QVERIFY(okEnabled(d));
        setBoxes(&d, QStringLiteral("the_"), {10, 0, 0, 10});
        QVERIFY(d.statusText().contains(QLatin1String("CAUTION")));
        QVERIFY(!okEnabled(d));
    }
    // With the ban logic off, the exempt address that was refused above is accepted.
    l.list->config().enableBanLogic = false;
    {
        IpEntryDialog d(nullptr, l.list.get(), QStringLiteral("t"));
        setBoxes(&d, QStringLiteral("the_"), {10, 0, 0, 7});
        QVERIFY(!d.statusText().contains(QLatin1String("ERROR")));
        QVERIFY(okEnabled(d));
    }
}

void TestBanDialogs::ipEntryPasteAndPeriod()
{
    Lists l;
    IpEntryDialog d(nullptr, l.list.get(), QStringLiteral("t"));
    auto *paste = d.findChild<QToolButton *>(QStringLiteral("tbTheIPValue"));
    // The button picks the address out of the surrounding words, and singleText() returns it with
    // three digits to a part.
    QApplication::clipboard()->setText(QStringLiteral("host 192.168.1.20 seen"));
    paste->click();
    QCOMPARE(d.singleText(), QStringLiteral("192.168.001.020"));
    // Neither text holds four parts, the second stopping at three, so the address pasted before
    // must stay.
    for (const QString &junk : {QStringLiteral("no digits here"), QStringLiteral("at 1.2.3 only")}) {
        QApplication::clipboard()->setText(junk);
        paste->click();
        QCOMPARE(d.singleText(), QStringLiteral("192.168.001.020"));
    }

    auto *period = d.findChild<QComboBox *>(QStringLiteral("cbBxBanPeriod"));
    QCOMPARE(period->itemText(0), QStringLiteral("Default (300 sec)"));
    // The period is given in seconds and follows the number shown in the default item.
    QCOMPARE(d.banPeriod(), qint64(300));
    d.setPermanent(true);
    QVERIFY(d.isPermanent());
    // Choosing a period takes back the permanent choice: 2 Hours gives 2 * 3600 = 7200 seconds.
    period->setCurrentIndex(period->findText(QStringLiteral("2 Hours")));
    QVERIFY(!d.isPermanent());
    QCOMPARE(d.banPeriod(), qint64(7200));
}

void TestBanDialogs::bannedListTable()
{
    Lists l;
    for (int i = 1; i <= 9; ++i)
        l.ban(QStringLiteral("10.0.0.%1").arg(i));
    {
        ipBanUsersDialog d(nullptr, l.list.get());
        // With these nine bans the dialog opens on the All filter; with the tenth ban added below,
        // a new dialog opens on the temporary ones.
        QVERIFY(d.findChild<QRadioButton *>(QStringLiteral("radioButtonAll"))->isChecked());
        d.findChild<QRadioButton *>(QStringLiteral("radioButtonPermOnly"))->click();
        // An empty result still fills one row, which carries the message, so a row count of 1 does
        // not mean one ban.
        QCOMPARE(d.table()->rowCount(), 1);
        QCOMPARE(d.table()->item(0, 0)->text(), QStringLiteral("None"));
        QCOMPARE(d.table()->item(0, 1)->text(), QStringLiteral("No Perm IPs in list"));
    }
    l.ban(QStringLiteral("10.0.1.1"), false, QStringLiteral("10.0.1.9"));
    ipBanUsersDialog d(nullptr, l.list.get());
    QVERIFY(d.findChild<QRadioButton *>(QStringLiteral("radioButtonTempOnly"))->isChecked());
    // Nine single addresses and one range make ten rows; a range takes one row however many
    // addresses it covers.
    QCOMPARE(d.table()->rowCount(), 10);
    int ranges = 0;
    for (int r = 0; r < d.table()->rowCount(); ++r) {
        // A range cell breaks after " to", so its row needs the height of two lines.
        const bool range = d.table()->item(r, 0)->text().contains(QLatin1String(" to\n"));
        ranges += range;
        QCOMPARE(d.table()->rowHeight(r), range ? 34 : 22);
    }
    QCOMPARE(ranges, 1);
    // Removing the range row lifts that ban.
    for (int r = 0; r < d.table()->rowCount(); ++r) {
        // The row is found by its text, so the test does not depend on how the table is sorted.
        if (d.table()->item(r, 0)->text().contains(QLatin1String(" to\n")))
            d.table()->setCurrentCell(r, 0);
    }
    // Remove acts on the current cell's row: ten bans less the range leave nine.
    d.findChild<QPushButton *>(QStringLiteral("btRemove"))->click();
    QCOMPARE(l.list->getBannedListSize(), 9);
}

// Zero-padded addresses, an address range and end times with their weekday
// stand whole in their columns, and the dialog opens wide enough for every
// column, also over the narrower size an earlier run kept.
void TestBanDialogs::bannedListShowsEveryCellWhole()
{
    Lists l;
    l.ban(QStringLiteral("127.0.0.1"));
    l.ban(QStringLiteral("192.168.100.100"), false, QStringLiteral("192.168.100.200"));
    l.ban(QStringLiteral("10.0.0.9"), true);
    ipBanUsersDialog d(nullptr, l.list.get());
    d.resize(580, 318);
    d.show();
    // Widths and scroll bars settle only once the window is laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTableWidget *t = d.table();
    QCOMPARE(t->rowCount(), 3);
    // A cell draws its text inside a margin on either side and the grid line.
    const int margins = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1) + 1;
    for (int r = 0; r < t->rowCount(); ++r) {
        // Columns 0 and 1 are measured here; the scroll bar check at the end covers the full width
        // of the table.
        for (int c = 0; c < 2; ++c) {
            const QTableWidgetItem *cell = t->item(r, c);
            // A range cell has two lines, and the wider one decides how much room the cell needs.
            int needs = 0;
            for (const QString &line : cell->text().split(QLatin1Char('\n')))
                needs = qMax(needs, t->fontMetrics().horizontalAdvance(line));
            // With a focus margin of 2 pixels the allowance is 2 * (2 + 1) + 1 = 7 pixels on top
            // of the text.
            QVERIFY2(t->columnWidth(c) >= needs + margins, qPrintable(QStringLiteral("%1: %2 for %3").arg(cell->text()).arg(t->columnWidth(c)).arg(needs)));
        }
    }
    QVERIFY(!t->findItems(QStringLiteral("127.000.000.001"), Qt::MatchExactly).isEmpty());
    // A maximum of 0 means there is nothing to scroll, so all columns fit. The check is retried
    // because the layout may settle a little later.
    QTRY_COMPARE(t->horizontalScrollBar()->maximum(), 0);
}

void TestBanDialogs::bannedListAddKeepsNotes()
{
    Lists l;
    {
        ipBanUsersDialog d(nullptr, l.list.get());
        // With no bans at all the table still has a row 0, which holds this message.
        QCOMPARE(d.table()->item(0, 1)->text(), QStringLiteral("No IPs are banned."));
        // Armed before the click, because the click does not return until the entry dialog is
        // closed.
        whenModal<IpEntryDialog>([](IpEntryDialog *e) {
            setBoxes(e, QStringLiteral("the_"), {10, 0, 0, 1});
            // No note is typed for this ban; its reason column is expected to read "perm" after
            // the reload.
            e->findChild<QCheckBox *>(QStringLiteral("ckBxPerm"))->setChecked(true);
            acceptEntry(e);
        });
        d.findChild<QPushButton *>(QStringLiteral("ptAdd"))->click();
        whenModal<IpEntryDialog>([](IpEntryDialog *e) {
            setBoxes(e, QStringLiteral("the_"), {10, 0, 0, 2});
            e->findChild<QLineEdit *>(QStringLiteral("textNote"))->setText(QStringLiteral("scan, then #flood"));
            acceptEntry(e);
        });
        d.findChild<QPushButton *>(QStringLiteral("ptAdd"))->click();
        QCOMPARE(l.list->getBannedListSize(), 2);
        d.findChild<QPushButton *>(QStringLiteral("btClose"))->click();
    }
    // Building the list anew from the ini file makes the checks below read stored values, not what
    // was still in memory.
    l.reopen();
    ipBanUsersDialog d(nullptr, l.list.get());
    QCOMPARE(d.table()->rowCount(), 2);
    QStringList reasons;
    for (int r = 0; r < 2; ++r)
        reasons << d.table()->item(r, 3)->text();
    // Sorted so that the comparison does not depend on the order of the rows.
    reasons.sort();
    // Both read back from the store as typed: the note's "," and "#" survive.
    QCOMPARE(reasons, (QStringList{QStringLiteral("perm"), QStringLiteral("scan, then #flood")}));
}

void TestBanDialogs::listEditorModes()
{
    Lists l;
    {
        ipBanGenericListDialog d(nullptr, l.list.get());
        // The last four flags choose the kind of entry: mount point names, emails, IP addresses or
        // agent strings, in that order. This block edits agent strings.
        d.setUp(QStringLiteral("t"), QString(), QString(), QString(), QString(), QStringLiteral("e"), QString(),
                QString(), false, false, false, true);
        // A row of -1 adds an entry. Adding the same agent twice leaves one, as duplicates are
        // dropped in this mode.
        for (int i = 0; i < 2; ++i) {
            typeValue(QStringLiteral("NTRIP Rover/1"));
            d.editItem(-1);
        }
        QCOMPARE(d.list(), QStringList{QStringLiteral("NTRIP Rover/1")});
        d.listWidget()->setCurrentRow(0);
        // This string lacks the leading NTRIP of the accepted one; the edit is cancelled and the
        // old entry stays in place.
        typeValue(QStringLiteral("Rover/2"));
        d.editItem(0);
        QCOMPARE(d.list(), QStringList{QStringLiteral("NTRIP Rover/1")});
        QCOMPARE(d.statusText(), QStringLiteral("Invalid NTRIP Agent String [<b>Rover/2</b>], Cancelled."));
        // No basic list was set, so the reset goes back to 0 items and empties the list.
        d.findChild<QPushButton *>(QStringLiteral("btReset"))->click();
        QVERIFY(d.list().isEmpty());
        QCOMPARE(d.statusText(), QStringLiteral("List reset to the 0 basic items. "));
    }
    {
        ipBanGenericListDialog d(nullptr, l.list.get());
        d.setUp(QStringLiteral("t"), QString(), QString(), QString(), QString(), QStringLiteral("e"), QString(),
                QString(), false, true, false, false);
        // With the whole-domain box ticked, "spam.example" is stored as "*@spam.example".
        typeValue(QStringLiteral("spam.example"), true);
        d.editItem(-1);
        // Without the tick the text has to be an email address by itself, so this one is refused
        // and the list keeps its single entry.
        typeValue(QStringLiteral("not-an-address"), false);
        d.editItem(-1);
        QCOMPARE(d.list(), QStringList{QStringLiteral("*@spam.example")});
        QVERIFY(d.statusText().startsWith(QLatin1String("Invalid Email [")));
    }
    {
        ipBanGenericListDialog d(nullptr, l.list.get());
        d.setUp(QStringLiteral("t"), QString(), QString(), QString(), QString(), QStringLiteral("e"), QString(),
                QString(), true, false, false, false);
        // Basic items are the fixed part of the list: FIXED has to be in both lists to be shown
        // and be locked.
        d.setBasicList({QStringLiteral("FIXED")});
        d.setList({QStringLiteral("FIXED")});
        for (int i = 0; i < 2; ++i) {
            typeValue(QStringLiteral("MP9"));
            d.editItem(-1);
        }
        // Unlike agent strings, a mount point name may be entered twice.
        QCOMPARE(d.list().count(QStringLiteral("MP9")), 2);
        const int fixedRow = d.list().indexOf(QStringLiteral("FIXED"));
        d.listWidget()->setCurrentRow(fixedRow);
        // setCurrentRow() does not emit clicked(), so the signal is sent by hand to make the
        // dialog look at the selected row.
        emit d.listWidget()->clicked(d.listWidget()->currentIndex());
        QVERIFY(d.statusText().contains(QLatin1String("cannot be edited or removed")));
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("btEdit"))->isEnabled());
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("btRemove"))->isEnabled());
    }
}

void TestBanDialogs::listEditorAddresses()
{
    Lists l;
    ipBanGenericListDialog d(nullptr, l.list.get());
    d.setUp(QStringLiteral("t"), QString(), QString(), QString(), QString(), QStringLiteral("e"), QString(), QString(),
            false, false, true, false);
    // The first entry is a single address, given while the range boxes still hold a value.
    whenModal<IpEntryDialog>([](IpEntryDialog *e) {
        // Stale end boxes do not make a single address a range.
        e->findChild<QGroupBox *>(QStringLiteral("gbRange"))->setChecked(false);
        setBoxes(e, QStringLiteral("e_"), {10, 0, 0, 99});
        setBoxes(e, QStringLiteral("the_"), {10, 0, 0, 7});
        acceptEntry(e);
    });
    d.editItem(-1);
    // The second entry switches to range mode by ticking one group and unticking the other.
    whenModal<IpEntryDialog>([](IpEntryDialog *e) {
        e->findChild<QGroupBox *>(QStringLiteral("gbRange"))->setChecked(true);
        e->findChild<QGroupBox *>(QStringLiteral("gbSingle"))->setChecked(false);
        setBoxes(e, QStringLiteral("s_"), {10, 0, 0, 1});
        setBoxes(e, QStringLiteral("e_"), {10, 0, 0, 255});
        acceptEntry(e);
    });
    d.editItem(-1);
    // The range was added last but is listed first, and its text carries the count 255 - 1 = 254.
    QCOMPARE(d.list(), (QStringList{QStringLiteral("010.000.000.001 ~ 010.000.000.255   [254 entries]"),
                                    QStringLiteral("010.000.000.007")}));
    // Editing the range opens it filled, in range mode.
    QString seen;
    // `seen` may be captured by reference because editItem() returns only after the dialog has
    // closed. The final letter records the mode, R for a range and S for a single address.
    whenModal<IpEntryDialog>([&seen](IpEntryDialog *e) {
        seen = e->startText() + QLatin1Char('-') + e->endText() + (e->isRange() ? "R" : "S");
        acceptEntry(e);
    });
    d.editItem(0);
    QCOMPARE(seen, QStringLiteral("010.000.000.001-010.000.000.255R"));
    // Accepting the range unchanged replaces row 0 and does not add a third entry.
    QCOMPARE(d.list().size(), 2);
    // The list takes the texts back as exemptions.
    l.list->setExemptIPs(d.list());
    QVERIFY(l.list->isExemptIP(QStringLiteral("10.0.0.200")));
    QVERIFY(l.list->isExemptIP(QStringLiteral("10.0.0.7")));
    QVERIFY(!l.list->isExemptIP(QStringLiteral("10.0.1.7")));
}

void TestBanDialogs::settingsOpenRequestsAndGeometry()
{
    Lists l;
    {
        IPbanSettingsDialog d;
        d.setIpList(l.list.get());
        d.setOpenRequests(true, true);
        QStringList opened;
        int editors = 0;
        const std::function<void(ipBanGenericListDialog *)> close = [&opened](ipBanGenericListDialog *e) {
            opened << e->windowTitle();
            e->reject();
        };
        // This one poller stays armed through the hidden phase and catches the first editor after
        // the window is shown.
        whenModal<ipBanGenericListDialog>(close, &editors);
        // Hidden: the ticks open nothing.
        d.updateLabel();
        // 50 ms leaves room for several polls at 10 ms, so an editor opened while hidden would be
        // counted.
        QTest::qWait(50);
        QCOMPARE(editors, 0);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.updateLabel();
        QTRY_COMPARE(editors, 1);
        QCOMPARE(opened, QStringList{QStringLiteral("Edit the List of Prohibited mountPt names")});
        // The label refreshes every 10 seconds by itself; the test calls updateLabel() directly
        // instead of waiting.
        QCOMPARE(d.labelTimer()->interval(), 10000);
        // The Report button hands the ban report to the viewer's runner.
        int reports = 0;
        d.setReportShower([&reports]() { ++reports; });
        auto *report = d.findChild<QPushButton *>(QStringLiteral("btPrintList"));
        QVERIFY(report);
        report->click();
        QCOMPARE(reports, 1);
        // The requests are used up by the first opening, so this poller is expected to find
        // nothing. Its pointer is kept because a timer that has not fired must be deleted by hand,
        // or it would act on a later editor.
        QTimer *stale = whenModal<ipBanGenericListDialog>(close, &editors);
        d.updateLabel();
        QTest::qWait(100);
        delete stale;
        QCOMPARE(editors, 1);
        d.hide();
    }
    // A size is kept or replaced as a whole: 500 is too narrow, so the height of 700 is given up
    // as well.
    QCOMPARE(IPbanSettingsDialog::fittedSize(QSize(500, 700)), QSize(530, 630));
    // Both sides exceed the fallback of 530 x 630 and the size is still replaced, so the height
    // needed to keep a size lies above 630.
    QCOMPARE(IPbanSettingsDialog::fittedSize(QSize(560, 640)), QSize(530, 630));
    QCOMPARE(IPbanSettingsDialog::fittedSize(QSize(560, 700)), QSize(560, 700));
    // A saved window comes back at its size, or at the least size above.
    QDialog saved;
    // 540 x 500 is too low, so the restored window takes the fallback size on both sides.
    saved.resize(540, 500);
    IPbanSettingsDialog d;
    IPbanSettingsDialog::fitGeometry(&d, saved.saveGeometry());
    QCOMPARE(d.size(), QSize(530, 630));
}

void TestBanDialogs::settingsCountsAndValues()
{
    Lists l;
    for (int i = 1; i <= 2; ++i)
        l.ban(QStringLiteral("10.0.0.%1").arg(i));
    l.ban(QStringLiteral("10.0.0.3"), true);
    // Set before setIpList(), so that the dialog loads 120 and the reset further down can be seen
    // to leave it alone.
    l.list->config().ConnectionPerMinuteRate = 120;
    IPbanSettingsDialog d;
    d.setIpList(l.list.get());
    // The label gives all bans first and the permanent ones after the P: 2 temporary and 1
    // permanent read as 3 and P1.
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("lbCurrentCnt"))->text(),
             QStringLiteral("3 / <font color=blue>P1</font>"));
    const auto *counts = d.findChild<QTableWidget *>(QStringLiteral("tableWidgetCnts"));
    // The cell holds a label widget, so its text is read from there and not from a table item; the
    // count is padded to two digits.
    QCOMPARE(qobject_cast<QLabel *>(counts->cellWidget(0, 1))->text(), QStringLiteral("&nbsp;<b>02</b> entries&nbsp;"));

    // The Recent list is empty: one "None." line.
    d.listBans(4);
    QCOMPARE(l.consoleText().count(QLatin1String("None.")), 1);

    // A 1st trip below the 2nd is only a caution; both values are kept.
    auto *first = d.findChild<QSpinBox *>(QStringLiteral("sBoxFirstTripPt"));
    // 100 lies below the second trip value of 1000, the reverse of the usual order.
    first->setValue(100);
    QVERIFY(d.statusText().contains(QLatin1String("CAUTION")));
    // Defaults touch the thresholds only.
    d.findChild<QSpinBox *>(QStringLiteral("sBoxForgivePt"))->setValue(20);
    // The forgive value goes from 20 back to 3, while the connection rate stays at 120 and the
    // three bans remain.
    d.on_btResetValues_clicked();
    QCOMPARE(d.findChild<QSpinBox *>(QStringLiteral("sBoxForgivePt"))->value(), 3);
    QCOMPARE(d.findChild<QSpinBox *>(QStringLiteral("sBoxConnectionsPerMin"))->value(), 120);
    QCOMPARE(l.list->getBannedListSize(), 3);
    // Entered again because the reset has put the thresholds back to their defaults.
    first->setValue(100);
    // getValues() carries the box values into the list's configuration, here 100 and 1000 in spite
    // of the caution.
    d.getValues();
    QCOMPARE(l.list->config().firstTripCnt, 100);
    QCOMPARE(l.list->config().secondTripCnt, 1000);

    // A saved list edit stays even when the window is cancelled.
    l.list->config().firstTripCnt = 2500;
    IPbanSettingsDialog cancelled;
    cancelled.setIpList(l.list.get());
    // This value is typed but not saved, so cancelling has to leave the configured 2500 alone.
    cancelled.findChild<QSpinBox *>(QStringLiteral("sBoxFirstTripPt"))->setValue(700);
    whenModal<ipBanGenericListDialog>([](ipBanGenericListDialog *e) {
        e->setList({QStringLiteral("NTRIP Bad/1")});
        e->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
    });
    // Returns once the armed action has pressed Save in the agent editor, so the edit is finished
    // before the window is cancelled.
    cancelled.on_toolB_editBlockedUserAgents_clicked();
    cancelled.reject();
    QCOMPARE(l.list->config().firstTripCnt, 2500);
    QCOMPARE(l.list->getBlockedAgents(), QStringList{QStringLiteral("NTRIP Bad/1")});
    // Reading the agents again from the ini file shows that Save in the editor wrote them to the
    // store, not just to the open list.
    l.reopen();
    QCOMPARE(l.list->getBlockedAgents(), QStringList{QStringLiteral("NTRIP Bad/1")});
}

#include "common/testmain.h"
// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after the
// class definition.
VESK_TEST_MAIN(TestBanDialogs)
#include "tst_bandialogs.moc"
