// The position entry dialog's readouts and the sourcetable filter dialog's
// request lines, driven through their editors as the operator would.
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "ui/casterfilteringdialog.h"
#include "ui/llhdialog.h"
#include "ui/userdatadialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <functional>

namespace {

// Runs `act` on the dialog of type T once it is open modally.
template <typename T>
void whenOpen(const std::function<void(T *)> &act)
{
    // The dialogs run modally and block the click that opens them, so the action has to be
    // scheduled beforehand. The timer keeps ticking inside the dialog's own event loop and finds
    // it there.
    auto *poll = new QTimer;
    // The lambda takes copies, because whenOpen() has long returned when it runs. With poll as
    // context object the connection ends together with the timer.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act]() {
        // The cast yields null while no modal dialog is open or one of another type is, and the
        // timer simply tries again.
        if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that an event loop started by it cannot trigger a
            // second call. The timer is deleted later since this code runs inside its own signal.
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(10);
}

// Prepares the input for the next UserDataDialog and returns at once, so it must be called before
// the click that opens the dialog. Each string in "appended" goes in through the Append button;
// "text" is what remains in the editor at the end.
void enterText(const QString &text, const QStringList &appended = {}, bool accept = true)
{
    // Captured by value: the arguments are gone by the time the dialog opens.
    whenOpen<UserDataDialog>([text, appended, accept](UserDataDialog *d) {
        for (const QString &a : appended) {
            d->lineEdit()->setText(a);
            d->on_Btn1_Append_clicked();
        }
        // Set last and not appended, so that accept() has to join the text still in the editor
        // with the appended ones.
        d->lineEdit()->setText(text);
        accept ? d->accept() : d->reject();
    });
}

} // namespace

// Each test works on a new CasterFilteringDialog with its own server, console and clock. Rows are
// addressed by number: a click on column 2 edits the value, which for most rows opens a modal
// editor, so the answer is queued with enterText() or whenOpen() first. The results are then read
// from buildRequestLine(), the row values, the status label or the console log.
class TestCasterFiltering : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void llhReadouts_data();
    void llhReadouts();
    void llhDisabledFieldStillReads();
    void noFilterIsTheBareRequest();
    void nameAndFeeRequest();
    void uneditedRowIsSkipped();
    void wildcards_data();
    void wildcards();
    void positionAndDistance();
    void listValuesKeepCommas();
    void cancelledNameEditorChangesNothing();
    void tryItSendsNothing();

private:
    QString consoleText() const
    {
        // Joins all entries logged so far in this test, so that a search does not depend on which
        // entry holds the text.
        QString all;
        for (const ConsoleEntry &e : m_console->snapshot())
            all += e.text + QLatin1Char('\n');
        return all;
    }
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<TheServer> m_server;
    std::unique_ptr<CasterFilteringDialog> m_dialog;
};

void TestCasterFiltering::init()
{
    m_clock.reset(new ManualClock);
    Clock::setInstance(m_clock.get());
    m_console.reset(new Console);
    m_server.reset(new TheServer(nullptr, false, m_console.get()));
    m_dialog.reset(new CasterFilteringDialog(nullptr, m_server.get()));
}

void TestCasterFiltering::cleanup()
{
    // Taken down in the reverse order of init(), as the dialog points to the server and the server
    // to the console.
    m_dialog.reset();
    m_server.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
    m_clock.reset();
}

void TestCasterFiltering::llhReadouts_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("positive") << 37.5 << "Lat: +37.5000000000";
    QTest::newRow("zero has no plus") << 0.0 << "Lat: 0.0000000000";
    QTest::newRow("negative") << -12.25 << "Lat: -12.2500000000";
    // Values beyond the pole are limited to 90 instead of being refused.
    QTest::newRow("clamped") << 95.0 << "Lat: +90.0000000000";
}

void TestCasterFiltering::llhReadouts()
{
    QFETCH(double, latitude);
    QFETCH(QString, firstLine);
    LLH_Dialog d;
    auto *lon = d.findChild<QLabel *>(QStringLiteral("lb_Lon"));
    // Before setValues() the label still holds its three placeholder lines; the check after it
    // shows that they were replaced.
    QCOMPARE(lon->text(), QStringLiteral("Lat DD.dd<br>Lat DDMM.mmm<br>Lat DDMMSS.sss"));
    // The order is latitude, longitude, height, distance.
    d.setValues(latitude, 8.5, 12.0, 25.0);
    const QString lat = d.findChild<QLabel *>(QStringLiteral("lb_Lat"))->text();
    // Each position label holds several forms separated by <br>. Just the first one, decimal
    // degrees, is compared here.
    QCOMPARE(lat.section(QStringLiteral("<br>"), 0, 0), firstLine);
    QVERIFY(lon->text().startsWith(QStringLiteral("Lon: +8.5000000000<br>Lon: ")));
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("lb_Ht"))->text(), QStringLiteral("Height: +12.0000 meters"));
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("lb_Dist"))->text(), QStringLiteral("Distance: +25.0000 k meters"));
}

void TestCasterFiltering::llhDisabledFieldStillReads()
{
    LLH_Dialog d;
    d.setValues(1, 2, 3, 42);
    // The flags follow the order of setValues(), so the last one locks the distance.
    d.disableFields(false, false, false, true);
    QVERIFY(!d.findChild<QGroupBox *>(QStringLiteral("gb_dist"))->isEnabled());
    QVERIFY(d.findChild<QGroupBox *>(QStringLiteral("gb_lat"))->isEnabled());
    double lat = 0, lon = 0, h = 0, dist = 0;
    d.readValues(&lat, &lon, &h, nullptr); // a missing place: nothing written
    // One null pointer stops the whole read: latitude keeps its 0 although the dialog holds 1 and
    // its own pointer was valid.
    QCOMPARE(lat, 0.0);
    d.readValues(&lat, &lon, &h, &dist);
    // A locked field can still be read. The filter dialog relies on this when it shows a position
    // that may not be edited.
    QCOMPARE(dist, 42.0);
    QCOMPARE(lat, 1.0);
}

void TestCasterFiltering::noFilterIsTheBareRequest()
{
    QCOMPARE(m_dialog->buildRequestLine(), QStringLiteral("GET / HTTP/1.1\r\n"));
    m_dialog->on_tableWidget_cellClicked(0, 1); // not the value column: summary only
    QVERIFY(consoleText().contains(QStringLiteral("&nbsp;&nbsp;No Filters are set as active.")));
    // The click also puts the current request into the line edit, even with no filter set.
    QCOMPARE(m_dialog->findChild<QLineEdit *>(QStringLiteral("lnEdit_GetLine"))->text(),
             QStringLiteral("GET / HTTP/1.1\r\n"));
}

void TestCasterFiltering::nameAndFeeRequest()
{
    enterText(QStringLiteral("ABC*"));
    m_dialog->on_tableWidget_cellClicked(0, 2);
    // Accepting a value ticks the row's box, so the filter takes part in the request without a
    // further click.
    QVERIFY(m_dialog->rowCheckBox(0)->isChecked());
    m_dialog->rowCheckBox(4)->click(); // checked: True
    QVERIFY(m_dialog->buildRequestLine().contains(QStringLiteral("Fee=true")));
    // The fee row has no editor: a click on its value just flips it, so nothing is queued
    // beforehand.
    m_dialog->on_tableWidget_cellClicked(4, 2); // flips to False
    // The asterisk is percent-encoded as %2A, and the parameters follow the order of the rows.
    QCOMPARE(m_dialog->buildRequestLine(), QStringLiteral("GET /?NameStr=ABC%2A&Fee=false HTTP/1.1\r\n"));
    m_dialog->rowCheckBox(4)->click(); // unchecked: False, and out of the query
    QCOMPARE(m_dialog->rowValue(4), QStringLiteral("False"));
    QCOMPARE(m_dialog->buildRequestLine(), QStringLiteral("GET /?NameStr=ABC%2A HTTP/1.1\r\n"));
    // Appended names join the entered one, sorted and without duplicates.
    enterText(QStringLiteral("ABC*"), {QStringLiteral("ZED"), QStringLiteral("ABC*")});
    m_dialog->on_tableWidget_cellClicked(0, 2);
    // ABC* was both appended and left in the editor, yet it appears once; ZED was appended first
    // but sorts behind it.
    QCOMPARE(m_dialog->rowValue(0), QStringLiteral("ABC*,ZED"));
}

void TestCasterFiltering::uneditedRowIsSkipped()
{
    // Ticked by hand without a value. The row must then stay out of the request, and the summary
    // in the console says why.
    m_dialog->rowCheckBox(3)->click();
    QCOMPARE(m_dialog->buildRequestLine(), QStringLiteral("GET / HTTP/1.1\r\n"));
    QVERIFY(consoleText().contains(QStringLiteral("Network Name   [<font color=orange>Skipped; no value was entered</font>]")));
    QVERIFY(!consoleText().contains(QStringLiteral("Match on a Network Name")));
}

void TestCasterFiltering::wildcards_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("status");
    QTest::newRow("a*b*c") << "a*b*c" << true << "";
    // Three wildcards are accepted when one stands at each end and one between. The refused rows
    // have either two side by side or four in all.
    QTest::newRow("*a*b*") << "*a*b*" << true << "";
    QTest::newRow("**a") << "**a" << false << "Only one wildcard allowed in mid-string";
    QTest::newRow("a*b**") << "a*b**" << false << "Only one wildcard allowed in mid-string";
    QTest::newRow("*a*b*c*") << "*a*b*c*" << false << "Too many wildcards were used";
}

void TestCasterFiltering::wildcards()
{
    QFETCH(QString, text);
    QFETCH(bool, checked);
    QFETCH(QString, status);
    enterText(text);
    m_dialog->on_tableWidget_cellClicked(0, 2);
    // A refused pattern leaves the box clear, so it cannot get into a request.
    QCOMPARE(m_dialog->rowCheckBox(0)->isChecked(), checked);
    const QString shown = m_dialog->findChild<QLabel *>(QStringLiteral("label"))->text();
    // For an accepted pattern the label has to be empty, not merely free of this message.
    QVERIFY2(status.isEmpty() ? shown.isEmpty() : shown.contains(status), qPrintable(shown));
}

void TestCasterFiltering::positionAndDistance()
{
    // The first editor belongs to the position row, where the distance is locked.
    whenOpen<LLH_Dialog>([](LLH_Dialog *d) {
        QVERIFY(!d->findChild<QGroupBox *>(QStringLiteral("gb_dist"))->isEnabled());
        d->setValues(47.5, -8.25, 0, 0);
        d->accept();
    });
    m_dialog->on_tableWidget_cellClicked(1, 2);
    // Ten decimals each, joined by a comma. The height entered in the dialog does not become part
    // of the value.
    QCOMPARE(m_dialog->rowValue(1), QStringLiteral("47.5000000000,-8.2500000000"));
    // The distance row opens the same kind of dialog the other way round: the position is filled
    // in from row 1 and locked, and the distance is open.
    whenOpen<LLH_Dialog>([](LLH_Dialog *d) {
        double lat = 0, lon = 0, h = 0, dist = 0;
        d->readValues(&lat, &lon, &h, &dist);
        QCOMPARE(lat, 47.5); // taken from the position row
        QVERIFY(!d->findChild<QGroupBox *>(QStringLiteral("gb_lat"))->isEnabled());
        // setValues() takes all four numbers, so the ones just read are handed back unchanged
        // along with the new distance.
        d->setValues(lat, lon, h, 25);
        d->accept();
    });
    m_dialog->on_tableWidget_cellClicked(2, 2);
    // The comma between the coordinates is left unencoded, and the distance is written with four
    // decimals.
    QCOMPARE(m_dialog->buildRequestLine(),
             QStringLiteral("GET /?LLH=47.5000000000,-8.2500000000&MaxDist=25.0000 HTTP/1.1\r\n"));
}

void TestCasterFiltering::listValuesKeepCommas()
{
    enterText(QStringLiteral("RTCM 3.3"), {QStringLiteral("RTCM 3.2")});
    m_dialog->on_tableWidget_cellClicked(6, 2);
    // The blank becomes %20, but the comma stays, since it separates the list's values. RTCM 3.2
    // comes first through sorting, though it was not the text left in the editor.
    QCOMPARE(m_dialog->buildRequestLine(), QStringLiteral("GET /?MsgFormat=RTCM%203.2,RTCM%203.3 HTTP/1.1\r\n"));
    // The console shows the value as the operator entered it, without the encoding used in the
    // request.
    QVERIFY(consoleText().contains(QStringLiteral("[<font color=green>Value: RTCM 3.2,RTCM 3.3</font>]")));
}

void TestCasterFiltering::cancelledNameEditorChangesNothing()
{
    enterText(QStringLiteral("ABC"));
    m_dialog->on_tableWidget_cellClicked(0, 2);
    // The request with ABC serves as the reference; XYZ is then typed and rejected, so any trace
    // of it would change the line.
    const QString before = m_dialog->buildRequestLine();
    enterText(QStringLiteral("XYZ"), {}, false);
    m_dialog->on_tableWidget_cellClicked(0, 2);
    QCOMPARE(m_dialog->buildRequestLine(), before);
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("label"))->text(),
             QStringLiteral("Filering on a MountPt string was cancelled."));
}

void TestCasterFiltering::tryItSendsNothing()
{
    auto *remote = m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBox_UserRemoteCaster"));
    auto *status = m_dialog->findChild<QLabel *>(QStringLiteral("label"));
    // With the remote box clear the request is meant for the local caster.
    m_dialog->on_pshBt_TryIt_clicked();
    QCOMPARE(status->text(), QStringLiteral("Sending the GET command to the local Caster for a reply..."));
    // The remote location has not been entered yet, which has to end in an error message.
    remote->setChecked(true);
    m_dialog->on_pshBt_TryIt_clicked();
    QVERIFY(status->text().startsWith(QStringLiteral("<b>Error:</b>")));
    // The location is text from outside shown in a label that understands markup, so it must turn
    // up escaped.
    m_dialog->findChild<QLineEdit *>(QStringLiteral("remoteCasterLocation"))->setText(QStringLiteral("<b>x</b>:2101"));
    m_dialog->on_pshBt_TryIt_clicked();
    QCOMPARE(status->text(), QStringLiteral("Sending the GET command to the Caster at: &lt;b&gt;x&lt;/b&gt;:2101"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestCasterFiltering)
#include "tst_casterfiltering.moc"
