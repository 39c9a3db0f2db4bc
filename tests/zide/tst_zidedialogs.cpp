// The ZIDE dialogs on a live stream: a real ProcessStream on the stream test
// server, fed with RTKLIB-encoded RTCM 3 epochs, and the dialogs the
// ZideActions open for it. The server's registry is stood in for by a
// lookup that a test can make forget the stream (the stream was removed).
#include "support/streamfixture.h"

#include "foundation/consoleentry.h"
#include "ui/zideactions.h"
#include "ui/zideaddstreamdialog.h"
#include "streams/tooltips.h"
#include "ui/zidefilteraddmsgdialog.h"
#include "ui/zidefilterdialog.h"
#include "ui/zidemaindialog.h"
#include "ui/zidetransfamilydialog.h"
#include "ui/zidetranslastobsdialog.h"
#include "ui/zidetransmaindialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// In RTCM 3 these are GPS observations (1004), station coordinates (1005), GLONASS observations
// (1012) and receiver and antenna descriptors (1033). They are in rising order, which is also the
// row order the filter table is checked for.
const QList<int> kObs = {1004, 1005, 1012, 1033};

// Analyses the stream, then feeds a few epochs that its decoder counts.
int runStream(StreamFixture &f, const QList<int> &types)
{
    // finishAnalysis() gives the second at which feeding can go on. Three epochs start there, so
    // the result is the next unused second: from 10, the epochs are 10, 11 and 12 and 13 is
    // returned.
    const int second = finishAnalysis(f, types);
    f.feedEpochs(second, 3, types);
    return second + 3;
}

// The registry as the dialogs see it: streams by record and name while
// they are registered.
struct Bench
{
    // Not owned. The tests declare their fixtures before the bench, so the pointers stay valid for
    // as long as the lookups can run.
    QList<StreamFixture *> fixtures;
    // A stream in this set is hidden from both lookups, but the object itself lives on, so a test
    // can play its removal and still inspect it afterwards.
    QSet<ProcessStream *> removed;

    // The lookups capture this bench by pointer, so it must outlive the dialogs and the
    // ZideActions that hold them. The tests declare it first for that reason.
    ZideStreams streams()
    {
        ZideStreams s;
        // Records are matched by display name, not by address, so another record with the same
        // name finds the same stream. A null record finds nothing.
        s.byRecord = [this](const MountPt *mp) -> ProcessStream * {
            for (StreamFixture *f : fixtures)
                if (mp && f->mountPt.displayName() == mp->displayName() && !removed.contains(f->stream.get()))
                    return f->stream.get();
            return nullptr;
        };
        // Follows the same removal rule as the lookup by record, so a removed stream is gone by
        // either way.
        s.byName = [this](const QString &name) -> ProcessStream * {
            for (StreamFixture *f : fixtures)
                if (f->mountPt.displayName() == name && !removed.contains(f->stream.get()))
                    return f->stream.get();
            return nullptr;
        };
        // Lists each fixture, including one marked as removed; only the two lookups look at that
        // set.
        s.tableNames = [this]() {
            QList<QPair<QString, bool>> names;
            for (StreamFixture *f : fixtures)
                names.append({f->mountPt.displayName(), false});
            return names;
        };
        // The stamp is constant, so a dialog that compares stamps sees a table of names that has
        // not changed.
        s.tableStamp = []() { return qint64(1); };
        return s;
    }
};

// Finds the dialog that an action opened without returning it. Hidden ones are passed over,
// because a closed dialog can still exist while its deletion is pending. Gives null when no
// visible dialog of that type is found.
template <typename T>
T *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w))
            if (d->isVisible())
                return d;
    return nullptr;
}

// The check box is a widget set into column 0, not an item's check state. A row outside the table
// gives null.
QCheckBox *rowBox(QTableWidget *t, int row)
{
    return qobject_cast<QCheckBox *>(t->cellWidget(row, 0));
}

} // namespace

// The actions return while their dialog is still open, so a test opens one, finds it with
// openDialog(), works its controls and closes it itself. Nothing here blocks in exec().
class TestZideDialogs : public QObject
{
    Q_OBJECT

private slots:
    void filterTableFollowsCountsAndList();
    void filterQuickChoices();
    void filterMessageTips();
    // Qt Test pairs a function ending in _data with the test of the same name and runs that test
    // once for each row.
    void filterHandlerAppliesOnlyOnOk_data();
    void filterHandlerAppliesOnlyOnOk();
    void addDialogLeavesTheStreamUntilAnalysis();
    void addConflicts_data();
    void addConflicts();
    void translationsApplyOnlyRealChanges();
    void conversionsAreNeverBothActive();
    void familySettingStrings_data();
    void familySettingStrings();
    void lastObsSettingStrings();
    void removedStreamClosesEveryDialog();
    void overviewShowsTheStream();
    void overviewSavesNothingForNear();
};

void TestZideDialogs::filterTableFollowsCountsAndList()
{
    StreamFixture f;
    // The first braces register the fixture and the second leave the removed set empty.
    Bench bench{{&f}, {}};
    int s = finishAnalysis(f, kObs);
    f.feedEpochs(s, 3, kObs);
    // The list holds a number that the stream never sends (2000) and one number twice, to show how
    // the dialog treats both.
    f.stream->zide().setZideFilterList({1033, 2000, 1033});
    f.stream->zide().setZideFilterActive(true);

    ZideFilterDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    // Each number once, although the stream listed one twice.
    QCOMPARE(d.getFilterList(), QList<int>({1033, 2000}));
    d.updateTable();
    auto *t = d.findChild<QTableWidget *>(QStringLiteral("lstMsgs"));
    // Each row becomes one string of number, count and an x for a checked box, so a single
    // comparison covers order, counts and boxes. The last expected row, #2000=0x, reads as type
    // 2000, count 0, checked.
    QStringList shown;
    for (int r = 0; r < t->rowCount(); ++r)
        shown << t->item(r, 1)->text().trimmed() + QLatin1Char('=') + t->item(r, 2)->text().trimmed()
                     + (rowBox(t, r)->isChecked() ? QStringLiteral("x") : QString());
    // Index order; a listed number the counters do not index comes last.
    const int n = f.stream->rtcm3Decoder().getMsgCount(1004);
    QVERIFY(n > 0);
    QCOMPARE(shown, QStringList({QStringLiteral("#1004=%1").arg(n), QStringLiteral("#1005=%1").arg(n),
                                 QStringLiteral("#1012=%1").arg(n), QStringLiteral("#1033=%1x").arg(n),
                                 QStringLiteral("#2000=0x")}));

    // Unchecking the unindexed number takes it off the list; its row goes.
    rowBox(t, d.rowOf(2000))->click();
    QCOMPARE(d.getFilterList(), QList<int>({1033}));
    QVERIFY(d.statusText().contains(QLatin1String("<b>2000</b> will not be filtered.")));
    d.updateTable();
    // rowOf() gives -1 for a type that has no row.
    QCOMPARE(d.rowOf(2000), -1);
    QCOMPARE(t->rowCount(), 4);
    // The dialog changed nothing in the stream.
    QCOMPARE(f.stream->zide().getZideFilterList(), QList<int>({1033, 2000, 1033}));
}

void TestZideDialogs::filterQuickChoices()
{
    StreamFixture f;
    Bench bench{{&f}, {}};
    const QList<int> types = {1004, 1005, 1012};
    int s = finishAnalysis(f, types);
    f.feedEpochs(s, 2, types);
    // Puts a counted row into the table that the All choice has to leave alone.
    for (int i = 0; i < 2; ++i)
        f.stream->processData(rtcm3NumberedFrame(4001, 4)); // a proprietary message

    ZideFilterDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    d.updateTable();
    // While a checkable group box is unchecked its children are disabled, and click() on a
    // disabled button does nothing. The group has to be switched on before the radio buttons are
    // used.
    d.findChild<QGroupBox *>(QStringLiteral("gbSelection"))->setChecked(true);
    d.findChild<QRadioButton *>(QStringLiteral("rbt_all"))->click();
    // All takes the counted 1001-1298 numbers, never the proprietary ones.
    QCOMPARE(d.getFilterList(), QList<int>({1004, 1005, 1012}));
    // Four rows for three filtered types: the fourth is 4001, which is shown but not chosen.
    QCOMPARE(d.getRowCount(), 4);
    QVERIFY(d.statusText().contains(QLatin1String("<u>All</u> messages filtered out.")));

    // Clicked twice to show that the button adds and does not toggle. The three types already
    // listed plus six orbit types make nine, with no duplicates, while the log gets a line for
    // each click.
    auto *orbits = d.findChild<QToolButton *>(QStringLiteral("addBcastOrbits"));
    orbits->click();
    orbits->click();
    QCOMPARE(d.getFilterList(), QList<int>({1004, 1005, 1012, 1019, 1020, 1042, 1044, 1045, 1046}));
    QCOMPARE(f.logCount(QStringLiteral("All Broadcast Orbital message types will be filtered")), 2);

    // None also drops the orbit types, which this stream never sent.
    d.findChild<QRadioButton *>(QStringLiteral("rbt_None"))->click();
    QVERIFY(d.getFilterList().isEmpty());
    QCOMPARE(d.statusText(), QStringLiteral("All filters removed."));
}

// With the program's tips table: the Message cells and the add-message
// dialog name each number, and the log says what was added.
void TestZideDialogs::filterMessageTips()
{
    // The tips table is one shared instance. It is filled before the filter table is built, so
    // that the cells have a text to show.
    toolTips::instance()->init(false, nullptr, this);
    StreamFixture f;
    Bench bench{{&f}, {}};
    int s = finishAnalysis(f, kObs);
    f.feedEpochs(s, 2, kObs);
    ZideFilterDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    d.updateTable();
    auto *t = d.findChild<QTableWidget *>(QStringLiteral("lstMsgs"));
    const QString tip = t->item(d.rowOf(1004), 1)->toolTip();
    QVERIFY2(tip.contains(QLatin1String("GPS RTK Observables")), qPrintable(tip));
    // Cell and expectation go through the same lookup, so the test does not depend on the full
    // wording of the tip.
    QCOMPARE(tip, toolTips::getTipText(2, 1004, 16));

    d.show();
    // The add-message dialog opens without blocking, as a child of the filter dialog, which is how
    // the next line finds it.
    d.findChild<QToolButton *>(QStringLiteral("addToolButton"))->click();
    auto *add = d.findChild<ZideFilterAddMsgDialog *>();
    QVERIFY(add && add->isVisible());
    // The spin box has not been touched yet, so this is the name of the number it opens with,
    // 1001.
    QCOMPARE(add->findChild<QLabel *>(QStringLiteral("lbMsgName"))->text(), toolTips::getTipText(2, 1001, 16));
    auto *spin = add->findChild<QSpinBox *>(QStringLiteral("spinBox"));
    spin->setValue(4000); // no such message
    QVERIFY(add->findChild<QTextEdit *>(QStringLiteral("txtMsgSummary"))->toPlainText().contains(
        QLatin1String("not defined by RTCM at this time")));
    spin->setValue(1077);
    add->accept();
    QCOMPARE(f.logCount(QStringLiteral("Message type <b>1077</b> (%1) will be filtered")
                            .arg(toolTips::getTipText(2, 1077, 16))),
             1);
    // Guards the log check above: with an empty name, a line with nothing between the brackets
    // would have passed it.
    QVERIFY(!toolTips::getTipText(2, 1077, 16).isEmpty());
}

void TestZideDialogs::filterHandlerAppliesOnlyOnOk_data()
{
    // The columns say whether OK is pressed, whether the selection group is on, which types are
    // clicked and in what order, what the log must contain, and whether the caution about
    // filtering everything is due.
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("boxChecked");
    QTest::addColumn<QList<int>>("toggle");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("caution");

    // Clicked as 1033, 1005 but logged as 1005, 1033: the log line is sorted, while the stream
    // keeps the order of the clicks.
    QTest::newRow("two types") << true << true << QList<int>({1033, 1005})
                               << "the following 2 messages types: [<font color=blue><b>1005, 1033</b></font>]" << false;
    // The stream carries just these four types, so filtering them leaves nothing for clients and
    // the caution is expected.
    QTest::newRow("every row") << true << true << QList<int>({1004, 1005, 1012, 1033})
                               << "the following 4 messages types:" << true;
    // Switched off does not mean empty: the chosen type is still stored, and only the active flag
    // is false.
    QTest::newRow("switched off") << true << false << QList<int>({1005})
                                  << "No messages types will be filtered out of stream <b>BASE1</b>. Filter state is set OFF."
                                  << false;
    // The log text is left empty because the test returns before it reads that column.
    QTest::newRow("cancelled") << false << true << QList<int>({1005}) << QString() << false;
}

void TestZideDialogs::filterHandlerAppliesOnlyOnOk()
{
    QFETCH(bool, accept);
    QFETCH(bool, boxChecked);
    QFETCH(QList<int>, toggle);
    QFETCH(QString, logged);
    QFETCH(bool, caution);

    StreamFixture f;
    Bench bench{{&f}, {}};
    int s = finishAnalysis(f, kObs);
    f.feedEpochs(s, 2, kObs);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    // Counts the calls, so a callback that runs twice fails as surely as one that never runs.
    int done = 0;
    bool applied = false;
    // The callback runs when the dialog closes, not inside this call. It captures the locals by
    // reference, so the dialog has to be closed before this function returns.
    QVERIFY(actions.handleFilterDialog(f.stream.get(), [&](bool a) {
        ++done;
        applied = a;
    }));
    auto *d = openDialog<ZideFilterDialog>();
    QVERIFY(d);
    d->updateTable();
    d->findChild<QGroupBox *>(QStringLiteral("gbSelection"))->setChecked(boxChecked);
    // No type is listed at the start, so each call puts one on the list.
    for (int msg : toggle)
        d->filterStateClicked(msg);
    if (accept)
        d->accept();
    else
        d->reject();
    QCOMPARE(done, 1);
    QCOMPARE(applied, accept);
    // Cancel must leave both the list and the active flag as they were; the remaining checks hold
    // only for OK.
    if (!accept) {
        QVERIFY(f.stream->zide().getZideFilterList().isEmpty());
        QVERIFY(!f.stream->zide().isZideFilterActive());
        return;
    }
    QCOMPARE(f.stream->zide().isZideFilterActive(), boxChecked);
    // Compared with the clicks in their own order, so 1033, 1005 stays 1033, 1005.
    QCOMPARE(f.stream->zide().getZideFilterList(), toggle);
    QVERIFY2(f.logCount(logged) == 1, qPrintable(logged));
    QCOMPARE(f.logCount(QStringLiteral("NOTHING will be passed on to clients")), caution ? 1 : 0);
    // Filtered types no longer reach clients.
    if (boxChecked) {
        // Forgets what the server was sent so far, leaving only the next epoch to look at.
        f.server->calls.clear();
        // Two epochs were fed from second s, so s + 10 lies well past them and its frames cannot
        // be mistaken for earlier ones.
        f.feedEpochs(s + 10, 1, kObs);
        // Each row that gets here filters 1005. The frame is encoded again for the same second and
        // must not be among the bytes sent.
        QVERIFY(!f.server->bytesOf(QStringLiteral("BASE1")).contains(f.epoch(s + 10, {1005})));
    }
}

void TestZideDialogs::addDialogLeavesTheStreamUntilAnalysis()
{
    // Both streams sit on one server, so that one can be added to the other. It is declared first
    // and so outlives them.
    StreamTestServer server;
    StreamFixture a(MountPtType::RawTcp, QStringLiteral("BASE1"), &server);
    StreamFixture b(MountPtType::RawTcp, QStringLiteral("EPH1"), &server);
    Bench bench{{&a, &b}, {}};
    int s = runStream(a, {1004, 1005});
    runStream(b, {1004, 1033});
    // An addition has two sides: the name in the stream's own list, and the server's entry that
    // links EPH1 to the stream receiving it.
    a.stream->zide().setZideAddList({QStringLiteral("EPH1")});
    a.stream->zide().setZideAddActive(true);
    server.addZide(QStringLiteral("EPH1"), a.stream.get());

    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    QVERIFY(actions.handleAddDialog(a.stream.get()));
    auto *d = openDialog<ZideAddStreamDialog>();
    QVERIFY(d);
    d->updateTable();
    // Opening took nothing away: the stream still adds EPH1 and keeps its analysis.
    QCOMPARE(a.stream->zide().getZideAddList(), QStringList({QStringLiteral("EPH1")}));
    QVERIFY(!a.stream->isInAnalysis());
    // The lookup table names both streams; the dialog leaves out the one it was opened for.
    QCOMPARE(d->offeredNames(), QStringList({QStringLiteral("EPH1")}));
    QVERIFY(d->statusText().contains(QLatin1String("include the current additions")));
    // Both carry 1004: the warning names the added stream.
    QVERIFY(d->getWarningText().contains(QLatin1String("The Stream <b>EPH1</b> is a conflict.")));
    QVERIFY(d->getWarningText().contains(QLatin1String("<b>1004</b>")));

    // Starting the analysis is what empties the add list, so from here on the dialog has something
    // to put back.
    d->findChild<QPushButton *>(QStringLiteral("pBtAnal"))->click();
    QVERIFY(a.stream->zide().getZideAddList().isEmpty());
    QVERIFY(d->isAnalysisRun());
    // Escape rejects a QDialog, so this is the cancel path after an analysis has run. Both the
    // list and the active flag have to return.
    QTest::keyClick(d, Qt::Key_Escape);
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(a.stream->zide().getZideAddList(), QStringList({QStringLiteral("EPH1")}));
    QVERIFY(a.stream->zide().isZideAddActive());
    Q_UNUSED(s)
}

void TestZideDialogs::addConflicts_data()
{
    using Added = QList<QPair<QString, QList<int>>>;
    QTest::addColumn<QList<int>>("own");
    QTest::addColumn<Added>("added");
    QTest::addColumn<QString>("warning");

    // An empty warning stands for no conflict and makes the test ask for an empty text.
    QTest::newRow("nothing shared") << QList<int>({1004, 1005}) << Added({{"EPH", {1019, 1020}}}) << QString();
    // A shares nothing, B shares 1005 and C shares 1004. B is the first added stream with a shared
    // type, and it is the one named.
    QTest::newRow("same type") << QList<int>({1004, 1005})
                               << Added({{"A", {1019}}, {"B", {1020, 1005}}, {"C", {1004}}})
                               << "<font color=red>The Stream <b>B</b> is a conflict.</font> <br>The Msg type <b>1005</b> is already present";
    // 1002 and 1004 are different numbers but both carry GPS observations, so they conflict as a
    // group. The warning names 1004, the stream's own type.
    QTest::newRow("GPS observation group") << QList<int>({1004}) << Added({{"L1", {1002}}})
                                           << "<font color=red>Selected messages create conflicts.</font> <br>Msg type <b>1004</b> may conflict with <b>other existing GPS Observations</b>";
    // The same rule for the GPS MSM types 1074 and 1077; here the added type is the one named.
    QTest::newRow("GPS MSM group") << QList<int>({1074}) << Added({{"M", {1077}}})
                                   << "Msg type <b>1077</b> may conflict with <b>other existing GPS MSM details</b>";
    // The warning is rich text, so angle brackets in a stream name must be escaped or they would
    // act as formatting.
    QTest::newRow("escaped name") << QList<int>({1005}) << Added({{"<i>x", {1005}}}) << "<b>&lt;i&gt;x</b>";
}

void TestZideDialogs::addConflicts()
{
    using Added = QList<QPair<QString, QList<int>>>;
    QFETCH(QList<int>, own);
    // QFETCH is a macro, and the comma inside the pair type would split its arguments. The alias
    // keeps the type in one piece.
    QFETCH(Added, added);
    QFETCH(QString, warning);
    // A static function on plain lists, so no stream or dialog is needed.
    const QString text = ZideAddStreamDialog::conflictText(own, added);
    // Every string contains the empty string, so the row without a conflict needs its own check.
    if (warning.isEmpty())
        QVERIFY(text.isEmpty());
    else
        QVERIFY2(text.contains(warning), qPrintable(text));
}

void TestZideDialogs::translationsApplyOnlyRealChanges()
{
    StreamFixture f;
    Bench bench{{&f}, {}};
    int s = finishAnalysis(f, kObs);
    // The stored form ends in a comma and a space. The lists are compared exactly, so these belong
    // to the value.
    const QString legToMsm = QStringLiteral("LEGACYtoMSM, Active:Y, MSMtype:4, ");
    f.stream->zide().setZideTransList({legToMsm});
    f.stream->zide().setZideTransActive(true);
    f.feedEpochs(s, 3, kObs);
    s += 3;
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);

    // Opening, a set-up closed unchanged, and OK: no decoder restarts, so
    // the counts keep rising.
    const int before = f.stream->rtcm3Decoder().getMsgCount(1005);
    // The later comparison means something only from a count above zero. After three counted
    // epochs, a restart followed by two more would leave 2, which is not above 3.
    QVERIFY(before > 0);
    QVERIFY(actions.handleTranslateDialog(f.stream.get()));
    auto *d = openDialog<ZideTransMainDialog>();
    QVERIFY(d);
    QVERIFY(d->isMasterOn());
    // In this table, row 3 is the removal of L2, row 4 turns legacy messages into MSM and row 5
    // turns MSM into legacy.
    QCOMPARE(d->activeCell(4), QStringLiteral("YES"));
    QCOMPARE(d->activeCell(5), QStringLiteral("no"));
    d->setUpDialog_BtnClicked(4);
    auto *family = qobject_cast<ZideTransFamilyDialog *>(d->setUpDialog());
    QVERIFY(family && family->isActiveChecked());
    // Save without a change must write back the very same string.
    family->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
    f.feedEpochs(s, 2, kObs);
    s += 2;
    d->accept();
    QCOMPARE(f.stream->zide().getZideTransList(), QStringList({legToMsm}));
    QVERIFY(f.stream->rtcm3Decoder().getMsgCount(1005) > before);
    QCOMPARE(f.logCount(QStringLiteral("is <font color=blue><b>ACTIVE</b></font>, 1 translations present")), 1);
    // The closed dialog is only marked for deletion, and no event loop runs here. Delivering the
    // event now destroys it before another one is opened, after which d and family must be fetched
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A cancelled set-up keeps the list and the switches.
    actions.handleTranslateDialog(f.stream.get());
    d = openDialog<ZideTransMainDialog>();
    d->setUpDialog_BtnClicked(3);
    family = qobject_cast<ZideTransFamilyDialog *>(d->setUpDialog());
    QVERIFY(family);
    family->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
    QCOMPARE(f.stream->zide().getZideTransList(), QStringList({legToMsm}));
    QVERIFY(!f.stream->rtcm3Decoder().getRemoveL2());

    // The master box off: the stage switch follows when the dialog closes.
    d->findChild<QCheckBox *>(QStringLiteral("chk_MasterOnOff"))->click();
    // The box alone changes the text, not the stream: the stage is still active on the next line
    // and goes off only when the dialog closes, even though it closes by reject().
    QCOMPARE(d->statusText(), QStringLiteral("All translations are disabled."));
    QVERIFY(f.stream->zide().isZideTransActive());
    d->reject();
    QVERIFY(!f.stream->zide().isZideTransActive());
    // The line still counts one translation: switching the stage off keeps the list.
    QCOMPARE(f.logCount(QStringLiteral("is <b>Not Active</b>, 1 translations")), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A real change (MSM type 7) is applied at once.
    actions.handleTranslateDialog(f.stream.get());
    d = openDialog<ZideTransMainDialog>();
    // The master box was left off above, so this click turns it on again.
    d->findChild<QCheckBox *>(QStringLiteral("chk_MasterOnOff"))->click();
    d->setUpDialog_BtnClicked(4);
    family = qobject_cast<ZideTransFamilyDialog *>(d->setUpDialog());
    QVERIFY(family);
    family->setActiveChecked(true);
    family->findChild<QRadioButton *>(QStringLiteral("rb_UseMSM7"))->click();
    family->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
    QCOMPARE(f.stream->zide().getZideTransList(), QStringList({QStringLiteral("LEGACYtoMSM, Active:Y, MSMtype:7, ")}));
    // Save in the set-up dialog has already reached the stream and its decoder, before the main
    // dialog is accepted.
    QVERIFY(f.stream->zide().isZideTransActive());
    QCOMPARE(f.stream->rtcm3Decoder().getMsmKind(), QStringLiteral("7"));
    d->accept();
}

void TestZideDialogs::conversionsAreNeverBothActive()
{
    StreamFixture f;
    Bench bench{{&f}, {}};
    finishAnalysis(f, kObs);
    const QStringList list = {QStringLiteral("LEGACYtoMSM, Active:Y, MSMtype:4, ")};
    f.stream->zide().setZideTransList(list);
    f.stream->zide().setZideTransActive(true);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    actions.handleTranslateDialog(f.stream.get());
    auto *d = openDialog<ZideTransMainDialog>();
    // Row 5 is the opposite conversion to the one already active in row 4.
    d->setUpDialog_BtnClicked(5);
    auto *family = qobject_cast<ZideTransFamilyDialog *>(d->setUpDialog());
    QVERIFY(family);
    family->setActiveChecked(true);
    family->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
    // The save is refused as a whole: the reason is shown, the stored list and the decoder stay as
    // they were, and the row still reads no.
    QVERIFY(d->statusText().contains(QLatin1String("cannot both be active")));
    QCOMPARE(f.stream->zide().getZideTransList(), list);
    QVERIFY(!f.stream->rtcm3Decoder().getMsmToLegacy());
    QCOMPARE(d->activeCell(5), QStringLiteral("no"));
    d->accept();
}

void TestZideDialogs::familySettingStrings_data()
{
    // The columns are the dialog kind, the string found in the stream, whether the dialog takes
    // that string as its own, and the exact string it then writes. The kind travels as an int and
    // is cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("written");

    // With nothing stored the dialog starts from its default, which is switched off.
    QTest::newRow("L2 default") << int(ZideTransFamilyDialog::RemoveL2) << QString() << false
                                << "REMOVELEGL2, Active:N,";
    QTest::newRow("L2 on") << int(ZideTransFamilyDialog::RemoveL2) << "REMOVELEGL2, Active:Y," << true
                           << "REMOVELEGL2, Active:Y,";
    // A missing MSM type becomes 4, and the active flag is kept.
    QTest::newRow("MSM type missing") << int(ZideTransFamilyDialog::LegacyToMsm) << "LEGACYtoMSM, Active:Y, " << true
                                      << "LEGACYtoMSM, Active:Y, MSMtype:4, ";
    // MSM types run from 1 to 7, so 9 is replaced by 4. The string still counts as the dialog's
    // own.
    QTest::newRow("MSM type 9") << int(ZideTransFamilyDialog::LegacyToMsm) << "LEGACYtoMSM, Active:N, MSMtype:9, "
                                << true << "LEGACYtoMSM, Active:N, MSMtype:4, ";
    QTest::newRow("MSM6") << int(ZideTransFamilyDialog::LegacyToMsm) << "LEGACYtoMSM, Active:Y, MSMtype:6, " << true
                          << "LEGACYtoMSM, Active:Y, MSMtype:6, ";
    // 1001 is written back as 1004, while 1002 in the next row is kept.
    QTest::newRow("legacy 1001") << int(ZideTransFamilyDialog::MsmToLegacy) << "MSMtoLEGACY, Active:Y, MSGtype:1001, "
                                 << true << "MSMtoLEGACY, Active:Y, MSGtype:1004, ";
    QTest::newRow("legacy 1002") << int(ZideTransFamilyDialog::MsmToLegacy) << "MSMtoLEGACY, Active:Y, MSGtype:1002, "
                                 << true << "MSMtoLEGACY, Active:Y, MSGtype:1002, ";
    // A string of another kind is not taken over, not even its Active:Y; the default is written
    // instead.
    QTest::newRow("foreign string") << int(ZideTransFamilyDialog::MsmToLegacy) << "ECEF, Active:Y," << false
                                    << "MSMtoLEGACY, Active:N, MSGtype:1004, ";
}

void TestZideDialogs::familySettingStrings()
{
    QFETCH(int, kind);
    QFETCH(QString, stored);
    QFETCH(bool, own);
    QFETCH(QString, written);

    // Each written string, applied by the stream, gives the decoder state it says.
    StreamFixture f;
    Bench bench{{&f}, {}};
    finishAnalysis(f, kObs);
    // An entry that belongs to another dialog. It has to come through unchanged and in its place.
    const QStringList other = {QStringLiteral("LASTOBS, Active:N, NONE,")};
    // A string of the dialog's own kind is put into the stream's list, where it must be replaced
    // and not doubled: LASTOBS plus the stored string becomes LASTOBS plus the written one. An
    // empty or foreign string is left out, so there the written one is simply appended.
    f.stream->zide().setZideTransList(stored.startsWith(QLatin1String("ECEF")) || stored.isEmpty()
                                          ? other
                                          : other + QStringList({stored}));
    // The braces matter: with round brackets this line could be read as the declaration of a
    // function taking a parameter named kind.
    ZideTransFamilyDialog d{ZideTransFamilyDialog::Kind(kind)};
    d.setProcessStream(f.stream.get(), bench.streams());
    QCOMPARE(d.useSetting(stored), own);
    const QStringList list = d.getTransList();
    QCOMPARE(list, other + QStringList({written}));
    f.stream->zide().setZideTransList(list);
    f.stream->zide().setZideTransActive(true);
    const Rtcm3Decoder &dec = f.stream->rtcm3Decoder();
    // The expected state is read from the written string itself, so text and decoder are held
    // against each other.
    const bool on = written.contains(QLatin1String("Active:Y"));
    switch (ZideTransFamilyDialog::Kind(kind)) {
    case ZideTransFamilyDialog::RemoveL2:
        QCOMPARE(dec.getRemoveL2(), on);
        break;
    case ZideTransFamilyDialog::LegacyToMsm:
        QCOMPARE(dec.getLegacyToMsm(), on);
        // Checked for inactive settings too: the type reaches the decoder even when the conversion
        // is off.
        QCOMPARE(dec.getMsmKind(), d.getMsmType());
        break;
    case ZideTransFamilyDialog::MsmToLegacy:
        QCOMPARE(dec.getMsmToLegacy(), on);
        QCOMPARE(dec.getLegacyType(), d.getLegacyType());
        break;
    }
}

void TestZideDialogs::lastObsSettingStrings()
{
    StreamFixture f;
    Bench bench{{&f}, {}};
    runStream(f, kObs); // GPS and GLONASS legacy observations, no MSM
    const struct
    {
        // The stored string, the expected switch, the one box expected to be checked (-1 for none)
        // and the start of the status text. A setting without an Active part is off but keeps its
        // family, and a keyword in lower case is not recognised at all.
        const char *stored;
        bool on;
        int row;
        const char *label;
    } cases[] = {
        {"", false, -1, ""},
        {"LASTOBS, Active:Y, Last:GLO", true, 1, "Loaded last LASTOBS values for editing (adding an offset)"},
        {"LASTOBS, Active:Y, Last:WASS", true, 5, "Loaded last LASTOBS values"},
        {"LASTOBS, Last:GPS", false, 0, "Loaded last LASTOBS values"},
        {"lastobs, Active:Y, Last:GPS", false, -1, ""},
    };
    for (const auto &c : cases) {
        const QString stored = QLatin1String(c.stored);
        // An empty string stands for no setting, so it becomes an empty list and not a list with
        // one empty entry.
        f.stream->zide().setZideTransList(stored.isEmpty() ? QStringList() : QStringList({stored}));
        ZideTransLastObsDialog d;
        d.setProcessStream(f.stream.get(), bench.streams());
        QCOMPARE(d.isTransOn(), c.on);
        // Looks at all six boxes, so a second checked one fails as well. With -1 none may be
        // checked.
        for (int row = 0; row < 6; ++row)
            QCOMPARE(d.findChild<QCheckBox *>(QStringLiteral("last_%1").arg(row))->isChecked(), row == c.row);
        // Any text starts with the empty string, so an empty label asks for an empty status
        // instead.
        QVERIFY2(QString(c.label).isEmpty() ? d.statusText().isEmpty() : d.statusText().startsWith(QLatin1String(c.label)),
                 qPrintable(d.statusText()));
    }
    // Choosing a family: cautions for missing and filtered ones; Reset gives the default.
    f.stream->zide().setZideTransList({});
    // 1012 carries the GLONASS observations. The stream sends them but clients do not get them,
    // which is a different caution from a family that is missing altogether.
    f.stream->zide().setZideFilterList({1012});
    f.stream->zide().setZideFilterActive(true);
    ZideTransLastObsDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    // The stream sends no observations for row 3. Row 1 is GLONASS, sent but filtered, and row 0
    // is GPS, sent as 1004 and not filtered, so only that one gives the plain text.
    d.lastObs_BtnClicked(3);
    QVERIFY(d.statusText().startsWith(QLatin1String("<font color=red><b>CAUTION: There are No Observation Msgs")));
    d.lastObs_BtnClicked(1);
    QVERIFY(d.statusText().startsWith(QLatin1String("<font color=red><b>CAUTION: This Observation type is filtered")));
    d.lastObs_BtnClicked(0);
    QCOMPARE(d.statusText(), QStringLiteral(" Observation Msgs from <b>GPS</b> will be marked as last"));
    d.findChild<QCheckBox *>(QStringLiteral("chkBox_OnOff"))->setChecked(true);
    QCOMPARE(d.getTransList(), QStringList({QStringLiteral("LASTOBS, Active:Y, Last:GPS")}));
    // Reset clears the family as well as the switch.
    d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(d.getTransList(), QStringList({QStringLiteral("LASTOBS, Active:N, Last:NONE")}));
}

void TestZideDialogs::removedStreamClosesEveryDialog()
{
    StreamFixture f;
    Bench bench{{&f}, {}};
    finishAnalysis(f, kObs);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);

    // Filter and Add: the stream is replaced while the dialog is open.
    for (int kind = 0; kind < 2; ++kind) {
        bench.removed.clear();
        // Starts as true, so a false afterwards proves that the callback ran and reported that
        // nothing was applied.
        bool applied = true;
        auto done = [&](bool a) { applied = a; };
        QDialog *d = nullptr;
        if (kind == 0) {
            actions.handleFilterDialog(f.stream.get(), done);
            d = openDialog<ZideFilterDialog>();
        } else {
            actions.handleAddDialog(f.stream.get(), done);
            d = openDialog<ZideAddStreamDialog>();
        }
        QVERIFY(d);
        bench.removed.insert(f.stream.get());
        // Called by name because d is only known as a QDialog here. In the same thread the call
        // runs at once, so the results can be checked straight away.
        QMetaObject::invokeMethod(d, "updateTable");
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QVERIFY(!d->isVisible());
        QVERIFY(!applied);
        // Destroys the closed dialog before the next round opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // OK pressed after the removal applies nothing and says so once.
    bench.removed.clear();
    bool applied = true;
    actions.handleFilterDialog(f.stream.get(), [&](bool a) { applied = a; });
    auto *d = openDialog<ZideFilterDialog>();
    d->filterStateClicked(1005);
    // Removed after the last click and with no table update in between, so accept() itself has to
    // notice that the stream is gone.
    bench.removed.insert(f.stream.get());
    d->accept();
    QVERIFY(!applied);
    QVERIFY(f.stream->zide().getZideFilterList().isEmpty());
    QCOMPARE(f.logCount(QStringLiteral("nothing was changed")), 1);

    // The overview hides at its next tick; the stream's destruction deletes it.
    bench.removed.clear();
    actions.handleZideMainDialog(f.stream.get());
    // QPointer turns null when the dialog is deleted, so it can still be tested after the stream
    // has gone.
    QPointer<ZideMainDialog> overview = qobject_cast<ZideMainDialog *>(f.stream->zide().getZideMainDialog());
    QVERIFY(overview && overview->isVisible());
    bench.removed.insert(f.stream.get());
    // Called directly, so the test need not wait for the display's own tick.
    overview->updateDisplay();
    QVERIFY(!overview->isVisible());
    f.stream.reset();
    // Keeps the event loop turning while it waits, so a deletion that was only posted can take
    // place.
    QTRY_VERIFY(!overview);
}

void TestZideDialogs::overviewShowsTheStream()
{
    StreamFixture f(MountPtType::Relay, QStringLiteral("REL1"));
    // A relay record with a user name and a password, so that there is a secret to look for in the
    // texts below.
    f.mountPt.setIdentity(MountPtType::Relay, 1, 100, 0, QStringLiteral("192.0.2.9"), 2101, QString(),
                          QStringLiteral("REL1"), QString(), QString(), QStringLiteral("bob"),
                          QStringLiteral("S3cretPW"), QString(), false);
    f.stream->setVerbose(true);
    Bench bench{{&f}, {}};
    int s = finishAnalysis(f, kObs);
    f.feedEpochs(s, 2, kObs);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    actions.handleZideMainDialog(f.stream.get());
    auto *d = qobject_cast<ZideMainDialog *>(f.stream->zide().getZideMainDialog());
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("P.F.A.T. Settings for: REL1 stream"));
    QCOMPARE(d->labelText(QStringLiteral("lbParse_topLow")), QStringLiteral("<b>RTCM 3.x</b>"));
    QCOMPARE(d->labelText(QStringLiteral("lbFilter_topHigh")), QStringLiteral("No<br>Filters"));
    // A filter change has the rates counted again; the overview says so.
    QVERIFY(!d->labelText(QStringLiteral("lbParse_botHigh")).contains(QLatin1String("Recounting")));
    f.stream->zide().setZideFilterList({1004});
    // The texts are built anew only in updateDisplay(), so a change made behind the dialog's back
    // needs this call to show.
    d->updateDisplay();
    QVERIFY(d->labelText(QStringLiteral("lbParse_botHigh")).endsWith(QLatin1String(" msgs,<br>Recounting Rates")));

    // Users: none yet, one, several.
    struct
    {
        // Users connected now and users since the start; the second number is the one shown in
        // brackets.
        int current;
        int total;
        const char *text;
    } users[] = {{0, 0, "No Users"}, {1, 4, "1 User<br>(4)"}, {3, 10, "3 Users<br>(10)"}};
    for (const auto &u : users) {
        f.stream->counters().setCurrentClients(u.current);
        // The total can only be counted up, so the cases must stand in rising order. From 4 to 10
        // this adds six.
        while (f.stream->getTotalSubscribers() < quint64(u.total))
            f.stream->addSubscriber();
        d->updateDisplay();
        QCOMPARE(d->labelText(QStringLiteral("lbOUT_topLow")), QString::fromLatin1(u.text));
    }

    // The password shows in no tool tip and no console entry.
    const QString tip = d->sourceToolTipText();
    QVERIFY(tip.contains(QLatin1String("REL1")));
    QVERIFY(!tip.contains(QLatin1String("S3cretPW")));
    // This dialog and the filter dialog are opened so that their console lines are among those
    // searched for the password.
    d->findChild<QToolButton *>(QStringLiteral("btn_Input"))->click();
    actions.handleFilterDialog(f.stream.get());
    openDialog<ZideFilterDialog>()->reject();
    for (const ConsoleEntry &e : f.console.snapshot())
        QVERIFY2(!e.text.contains(QLatin1String("S3cretPW")), qPrintable(e.text));
    // Shows that opening the dialog did write to the console, so the search above had something to
    // look through.
    QVERIFY(f.logCount(QStringLiteral("In handleFilterDialog() for")) == 1);

    // Logging: checking starts at Raw Input; the mid stages move to Final Output.
    auto *log = d->findChild<QCheckBox *>(QStringLiteral("chkLog"));
    auto *where = d->findChild<QComboBox *>(QStringLiteral("cboWhereLog"));
    log->click();
    QCOMPARE(where->currentText(), QStringLiteral("Raw Input"));
    // Stages 2 to 5 cannot be kept as a choice: setting one makes the combo box move itself on, so
    // the text is read back after each.
    for (int stage = 2; stage <= 5; ++stage) {
        where->setCurrentIndex(stage);
        QCOMPARE(where->currentText(), QStringLiteral("Final Output"));
    }
    // Unchecking also resets and locks the choice of stage, and the stream stops logging.
    log->click();
    QCOMPARE(where->currentText(), QStringLiteral("None"));
    QVERIFY(!where->isEnabled());
    QVERIFY(!f.stream->dataLog().isLogging());

    // Parsing off: the un-parsed texts, the stage buttons disabled; on again re-enables.
    auto *parse = d->findChild<QToolButton *>(QStringLiteral("btn_Parse"));
    // The texts and buttons follow the click itself; no updateDisplay() is called before they are
    // checked.
    parse->click();
    QVERIFY(!f.stream->isParsing());
    QCOMPARE(d->labelText(QStringLiteral("lbParse_topLow")),
             QStringLiteral("<font color=orange><b>Stream is<br>Un-Parsed</b></font>"));
    QCOMPARE(d->labelText(QStringLiteral("lbTrans_topLow")), QStringLiteral("<font color=green>In Bent-Pipe mode</font>"));
    QVERIFY(!d->findChild<QToolButton *>(QStringLiteral("btn_Filter"))->isEnabled());
    parse->click();
    QVERIFY(d->findChild<QToolButton *>(QStringLiteral("btn_Filter"))->isEnabled());
}

void TestZideDialogs::overviewSavesNothingForNear()
{
    StreamFixture f(MountPtType::Near, QStringLiteral("NEAR1"));
    Bench bench{{&f}, {}};
    finishAnalysis(f, kObs);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    actions.handleZideMainDialog(f.stream.get());
    auto *d = qobject_cast<ZideMainDialog *>(f.stream->zide().getZideMainDialog());
    QVERIFY(d);
    // The setting still takes effect in the running stream. Only saving it is refused, because
    // this type of mount point is not one that saveSettings() handles.
    d->findChild<QCheckBox *>(QStringLiteral("chkNoSendDuringStartUp"))->click();
    QVERIFY(!f.stream->getSendDuringUDecode());
    QCOMPARE(f.logCount(QStringLiteral("ERR: Unsupported type in zide_MainDialog::saveSettings()")), 1);
    // The error line about the mount point shows xx:xx before the @ sign in place of real values.
    QCOMPARE(f.logCount(QStringLiteral("ERR: Was mountPt: [xx:xx@")), 1);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestZideDialogs)
#include "tst_zidedialogs.moc"
