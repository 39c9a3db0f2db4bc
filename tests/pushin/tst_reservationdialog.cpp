// The reservation dialog against a real server, reservation store and
// listener: the name rules in their order, the password clean-up, an edit
// whose reservation went meanwhile, an offline edit that keeps the record's
// filter, and a reservation made for (and removed from) a live stream whose
// connection stays up.
#include "inbound/support/inboundrig.h"

#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/serversettings.h"
#include "caster/server/serverstores.h"
#include "ui/reservationsettingsdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace inbound;

namespace {
// The mount point field is X, a name that no reservation or stream in these tests uses, so a test
// that passes cannot owe it to the name in this line.
const char kLine[] = "STR;X;City;RTCM 3.2;1004(1);2;GPS;VESK;CHE;47.00;8.00;0;0;kNTRIP;none;B;N;0;none";

// Records made here share one base number and one entry line. The tests therefore tell them apart
// by mount point and password only.
PushInReservation stored(const QString &name, const QString &password)
{
    PushInReservation r;
    r.mountPt = name;
    r.password = password;
    r.casterEntry = QLatin1String(kLine);
    r.baseNum = QStringLiteral("000001234");
    r.oneIp = false;
    return r;
}

// Opens the dialog on the reservation (or a new one) with error boxes
// collected instead of shown.
struct Dialog
{
    // The error box callback holds the address of this struct, so a Dialog has to stay where it
    // was constructed and must not be copied or moved.
    ReservationSettingsDialog d;
    QStringList errors;
    Dialog(TheServer *server, int index, bool live = false)
    {
        // Set before initDialog(), so that an error raised while the dialog fills itself is
        // collected too and no modal box can stop the run.
        d.setErrorBox([this](QWidget *, const QString &, const QString &text) { errors << text; });
        // An index of -1 opens the dialog for a new reservation; any other value is a position in
        // the store at this moment, which later removals can shift.
        d.initDialog(server, nullptr, false, index, live, true, false);
    }
};
} // namespace

class TestReservationDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    // Qt Test calls init() before each test function and again before each data row, so no row
    // starts with what an earlier one left under this key.
    void init() { AppSettings::instance()->remove(QStringLiteral("Pushed")); }

    void nameRules_data();
    void nameRules();
    void passwordCleanUp();
    void editOfRemovedReservationStoresNothing();
    void offlineEditKeepsTheRecordsFilter();
    void liveStreamGetsAndLosesItsReservation();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

// An empty message column means that the name must be accepted. Otherwise it holds the exact text
// expected, so rewording a message in the dialog means changing it here as well.
void TestReservationDialog::nameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("firstDigit");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    // A null user leaves the Rev2 box untouched. A row that gives a string, even one without
    // characters, has the box ticked and that string entered.
    const QString none;
    QTest::newRow("empty") << "" << false << false << true << none << "Mount point name cannot be empty.";
    QTest::newRow("one char") << "A" << false << false << true << none
                              << "Please enter a mount point name that is longer than 2 characters.";
    // Together with the rows around it this fixes the length limits: 2 and 50 characters pass, 1
    // and 51 are refused.
    QTest::newRow("two chars") << "AB" << false << false << true << none << "";
    QTest::newRow("fifty") << QString(50, QLatin1Char('N')) << false << false << true << none << "";
    QTest::newRow("fifty-one") << QString(51, QLatin1Char('N')) << false << false << true << none
                               << "Please enter a mount point name that is less than 50 characters.";
    QTest::newRow("digit refused") << "1AB" << false << false << true << none
                                   << "Mount point name must start with a char, not a digit.";
    // The same name as in the row before; only the allowFirstDigit setting differs, so that
    // setting alone decides.
    QTest::newRow("digit allowed") << "1AB" << true << false << true << none << "";
    QTest::newRow("reserved name") << "TAKEN" << false << false << true << none
                                   << "This mount point name is already on the <b>reservation list</b>. Please input a new name.";
    // TAKENALT is only the alternative name of the reservation TAKEN, and it must be as
    // unavailable as the main one.
    QTest::newRow("reserved alt name") << "TAKENALT" << false << false << true << none
                                       << "This mount point name is already on the <b>reservation list</b>. Please input a new name.";
    // A reservation left out keeps its name from the window too.
    QTest::newRow("left-out name") << "HELDOUT" << false << false << true << none
                                   << "This mount point name is held by the reservation [damaged-7] of the reservations "
                                      "file, which is left out until it is deleted or mended. Please input a new name.";
    QTest::newRow("live stream name") << "LIVE" << false << false << true << none
                                      << "This mount point name is already <b>in use and active</b>. Please input a new name.";
    // LIVE is in use by the connected source, as in the row before. With the live flag that is
    // expected, because the reservation is being made for that very stream.
    QTest::newRow("live skips in-use rules") << "LIVE" << false << true << true << none << "";
    // FRESH passes the rules on the name itself, so the missing entry line is the only thing left
    // to refuse.
    QTest::newRow("not configured") << "FRESH" << false << false << false << none
                                    << "Please use the 'Configure' button to configure the mount point details.";
    QTest::newRow("rev2 without user") << "FRESH" << false << false << true << ""
                                       << "When requiring the use of the NTRIP Rev2 format, a username is also required.";
    QTest::newRow("rev2 with user") << "FRESH" << false << false << true << "rover" << "";
}

void TestReservationDialog::nameRules()
{
    QFETCH(QString, name);
    QFETCH(bool, firstDigit);
    QFETCH(bool, live);
    QFETCH(bool, configured);
    QFETCH(QString, user);
    QFETCH(QString, message);

    // Stored before the server reads its settings two lines on, so that the row's value is there
    // to be read.
    AppSettings::instance()->setMisc(QStringLiteral("allowFirstDigit-Bases"), firstDigit);
    Rig rig;
    rig.server->settings().readSettings();
    // Writes a left-out record straight into the file: a group named damaged-7 with a mark saying
    // why. It must be there before openReservations(), since the store learns of such held names
    // when it loads.
    ResSettings::instance()->setPushedInReservations(QStringLiteral("damaged-7/mountPt"), QStringLiteral("HELDOUT"));
    ResSettings::instance()->setPushedInReservations(QStringLiteral("damaged-7/damaged"), QStringLiteral("revoked"));
    rig.server->stores().openReservations();
    // The password the source sends below; without a reservation for LIVE, the source gets in by
    // this one.
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), false);
    PushInReservation taken = stored(QStringLiteral("TAKEN"), QStringLiteral("pw1"));
    taken.altMountPt = QStringLiteral("TAKENALT");
    rig.server->reservations()->addReservation(taken);
    QVERIFY(rig.start());
    QTcpSocket *source = rig.connect();
    QVERIFY(source);
    // The reply is 12 bytes long, line end included, which is the count given to exchange(). The
    // socket then stays open, so LIVE remains in use while the dialog checks names.
    QCOMPARE(Rig::exchange(source, "SOURCE PW /LIVE\r\nSource-Agent: NTRIP s\r\n\r\n", 12), QByteArray("ICY 200 OK\r\n"));

    Dialog dlg(rig.server.data(), -1, live);
    dlg.d.mountPtEdit()->setText(name);
    if (configured)
        dlg.d.setEntryLine(QLatin1String(kLine));
    // Tests for null and not for empty, because the row without a user still has to tick the Rev2
    // box.
    if (!user.isNull()) {
        dlg.d.rev2Box()->setChecked(true);
        dlg.d.userEdit()->setText(user);
    }
    QString got;
    // The result and the text must agree: true with no message, or false with exactly the row's
    // message.
    QCOMPARE(dlg.d.checkMountPtName(-1, &got), message.isEmpty());
    QCOMPARE(got, message);

    // Typing shows the same message, except the one about Configure.
    dlg.d.validateMountPtName(name);
    QCOMPARE(dlg.d.noteLabel()->text(), message.contains(QLatin1String("Configure")) ? QString() : message);
}

// Goes through three cases: brackets taken off at saving, passwords refused outright, and a stored
// password that an untouched edit must not alter.
void TestReservationDialog::passwordCleanUp()
{
    Rig rig;
    rig.server->stores().openReservations();
    PushedInReservations *store = rig.server->reservations();
    {
        Dialog dlg(rig.server.data(), -1);
        // A new reservation opens with an 8-character password already proposed.
        QCOMPARE(dlg.d.passwordEdit()->text().size(), 8);
        dlg.d.mountPtEdit()->setText(QStringLiteral("BRACKET"));
        dlg.d.setEntryLine(QLatin1String(kLine));
        dlg.d.passwordEdit()->setText(QStringLiteral("[s3cret]"));
        dlg.d.accept();
        QVERIFY2(dlg.errors.isEmpty(), qPrintable(dlg.errors.join(QLatin1Char('\n'))));
        QCOMPARE(dlg.d.result(), int(QDialog::Accepted));
        QCOMPARE(store->passwordFor(QStringLiteral("BRACKET")), QStringLiteral("s3cret"));
        // After a successful accept() the dialog reports where the new record landed, so a caller
        // can go on with that index.
        QCOMPARE(dlg.d.getReservationIndex(), store->indexOfMountPt(QStringLiteral("BRACKET")));
    }
    // Counted after BRACKET was stored, so any record that a refused password let through would
    // show up as a difference at the end of the loop.
    const int count = store->getCount();
    // A blank inside is refused, and so is a pair of brackets with nothing between them, since
    // taking the brackets off leaves no password.
    for (const char *bad : {"two words", "", "[]"}) {
        Dialog dlg(rig.server.data(), -1);
        dlg.d.mountPtEdit()->setText(QStringLiteral("OTHER"));
        dlg.d.setEntryLine(QLatin1String(kLine));
        dlg.d.passwordEdit()->setText(QLatin1String(bad));
        dlg.d.accept();
        QCOMPARE(dlg.errors.size(), 1);
        QVERIFY(dlg.d.result() != int(QDialog::Accepted));
    }
    QCOMPARE(store->getCount(), count);

    // A stored password with a blank at an end shows trimmed; saved as
    // shown, it stays exactly as stored, so its base still gets in.
    store->addReservation(stored(QStringLiteral("BLANKEND"), QStringLiteral("pw5 ")));
    Dialog kept(rig.server.data(), store->indexOfMountPt(QStringLiteral("BLANKEND")));
    QCOMPARE(kept.d.passwordEdit()->text(), QStringLiteral("pw5"));
    kept.d.accept();
    QVERIFY2(kept.errors.isEmpty(), qPrintable(kept.errors.join(QLatin1Char('\n'))));
    QCOMPARE(store->passwordFor(QStringLiteral("BLANKEND")), QStringLiteral("pw5 "));
}

// Store positions shift when a record is removed, so an open dialog must find its record again at
// accept() and not trust the index it was opened with.
void TestReservationDialog::editOfRemovedReservationStoresNothing()
{
    Rig rig;
    rig.server->stores().openReservations();
    PushedInReservations *store = rig.server->reservations();
    // Counts are compared with this value, so the test does not depend on the store being empty at
    // the start.
    const int before = store->getCount();
    store->addReservation(stored(QStringLiteral("FIRST"), QStringLiteral("pw1")));
    store->addReservation(stored(QStringLiteral("GOING"), QStringLiteral("pw2")));
    store->addReservation(stored(QStringLiteral("THIRD"), QStringLiteral("pw3")));

    Dialog dlg(rig.server.data(), store->indexOfMountPt(QStringLiteral("GOING")));
    QCOMPARE(dlg.d.mountPtEdit()->text(), QStringLiteral("GOING"));
    dlg.d.passwordEdit()->setText(QStringLiteral("changed"));
    // Meanwhile the web interface removes it: the index the dialog opened
    // with now names THIRD.
    QVERIFY(store->removeReservation(QStringLiteral("GOING")));
    dlg.d.accept();
    QCOMPARE(dlg.errors.size(), 1);
    QVERIFY(dlg.errors.first().contains(QLatin1String("GOING")));
    // Three records were added and one was removed, and the refused edit must not have put GOING
    // back.
    QCOMPARE(store->getCount(), before + 2);
    // Had the edit been written by its old index, THIRD would now have the password "changed".
    QCOMPARE(store->passwordFor(QStringLiteral("THIRD")), QStringLiteral("pw3"));
    QCOMPARE(store->indexOfMountPt(QStringLiteral("GOING")), -1);

    // A record that moved is still the one edited.
    store->addReservation(stored(QStringLiteral("LAST"), QStringLiteral("pw4")));
    Dialog moved(rig.server.data(), store->indexOfMountPt(QStringLiteral("LAST")));
    // Moves LAST while its dialog is open. With an empty store at the start, it opened at index 2
    // and is at index 1 after this removal.
    store->removeReservation(QStringLiteral("FIRST"));
    moved.d.passwordEdit()->setText(QStringLiteral("newpw4"));
    moved.d.accept();
    QVERIFY(moved.errors.isEmpty());
    QCOMPARE(store->passwordFor(QStringLiteral("LAST")), QStringLiteral("newpw4"));
    QCOMPARE(store->passwordFor(QStringLiteral("THIRD")), QStringLiteral("pw3"));
}

// No stream is connected here, so the filter can only come from the record. An edit of something
// else must write it back unchanged.
void TestReservationDialog::offlineEditKeepsTheRecordsFilter()
{
    Rig rig;
    rig.server->stores().openReservations();
    PushedInReservations *store = rig.server->reservations();
    PushInReservation r = stored(QStringLiteral("FILTERED"), QStringLiteral("pw1"));
    r.zideFilterActive = true;
    r.zideFilter = {1004};
    r.zideTrans = QStringList{QStringLiteral("1004>1074")};
    store->addReservation(r);
    store->saveReservations();

    Dialog dlg(rig.server.data(), store->indexOfMountPt(QStringLiteral("FILTERED")));
    // The only change made. Finding it after the reload proves that the edit reached the file;
    // otherwise the filter could look kept merely because nothing was written.
    dlg.d.weeklyBox()->setChecked(true);
    dlg.d.accept();
    QVERIFY(dlg.errors.isEmpty());

    // What the file holds after the save, read back by a fresh load.
    store->loadReservations();
    const PushInReservation back = store->reservationAt(store->indexOfMountPt(QStringLiteral("FILTERED")));
    QVERIFY(back.wklyRpt);
    QVERIFY(back.zideFilterActive);
    QCOMPARE(back.zideFilter, QList<int>{1004});
    QCOMPARE(back.zideTrans, QStringList{QStringLiteral("1004>1074")});
}

void TestReservationDialog::liveStreamGetsAndLosesItsReservation()
{
    Rig rig;
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), false);
    PushedInReservations *store = rig.server->reservations();
    QVERIFY(rig.start());
    QTcpSocket *source = rig.connect();
    QVERIFY(source);
    QCOMPARE(Rig::exchange(source, "SOURCE PW /LIVE\r\nSource-Agent: NTRIP s\r\n\r\n", 12), QByteArray("ICY 200 OK\r\n"));
    PushedInBoundData *live = nullptr;
    // The stream may be listed a little after the reply is sent, hence the wait. The assignment
    // inside the condition keeps the pointer for the checks that follow.
    QVERIFY(QTest::qWaitFor([&]() { return (live = rig.server->pushInHost().pushInSourceByName(QStringLiteral("LIVE"))); }, 3000));
    QVERIFY(!live->isReserved());

    Dialog dlg(rig.server.data(), -1, true);
    // The blanks around both texts must be trimmed: the record is looked up as LIVE below. The
    // name is locked because it belongs to the running stream.
    dlg.d.setNameAndPassword(QStringLiteral(" LIVE "), QStringLiteral(" PW "));
    QVERIFY(!dlg.d.mountPtEdit()->isEnabled());
    dlg.d.setEntryLine(QLatin1String(kLine));
    dlg.d.accept();
    QVERIFY2(dlg.errors.isEmpty(), qPrintable(dlg.errors.join(QLatin1Char('\n'))));
    const int index = store->indexOfMountPt(QStringLiteral("LIVE"));
    QVERIFY(index >= 0);
    const PushInReservation made = store->reservationAt(index);
    QVERIFY(made.connected);
    // The connection already running counts as the first session and the first use, although it
    // began before the reservation existed.
    QCOMPARE(made.sessionCount, 1);
    QCOMPARE(made.useCount, 1);
    QVERIFY(live->isReserved());

    // Removing the reservation keeps the stream up, no longer reserved.
    store->setConfirmer([](const QString &, const QString &) { return true; });
    // The confirmer set above answers yes in place of a question to the user, which would block
    // the test.
    QVERIFY(store->confirmAndRemove(QStringLiteral("LIVE")));
    QCOMPARE(store->indexOfMountPt(QStringLiteral("LIVE")), -1);
    // The same pointer as before the reservation was made, so the stream was kept and not dropped
    // and connected anew.
    QCOMPARE(rig.server->pushInHost().pushInSourceByName(QStringLiteral("LIVE")), live);
    QVERIFY(!live->isReserved());
    QCOMPARE(source->state(), QAbstractSocket::ConnectedState);
}

// The dialog is made of widgets, which need the QApplication this macro creates when Qt Widgets is
// in use.
QTEST_MAIN(TestReservationDialog)
#include "tst_reservationdialog.moc"
