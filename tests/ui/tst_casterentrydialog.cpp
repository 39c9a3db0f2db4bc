// The caster entry editor: the STR line it builds, the name rule with the
// caster table's duplicates, the live checks of the access details and the
// summary that leaves the entry alone.
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "ui/casterentrydialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Every test starts from a fresh fixture: init() builds clock, console, server, table and dialog,
// and cleanup() takes them down again. The _data methods feed rows to the test of the same name.
// The tests drive the dialog through its calls and through child widgets looked up by object name,
// so renaming a widget in the form makes findChild() return null and breaks the test at run time,
// not at compile time.
class TestCasterEntryDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newEntryIsPending();
    void strLines_data();
    void strLines();
    void names_data();
    void names();
    void accessSemicolons_data();
    void accessSemicolons();
    void summaryLeavesEntryAlone();
    void countryIsUpperCasedAndNamed();

private:
    CasterEntryFields baseFields() const;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<TheServer> m_server;
    std::unique_ptr<CasterTableManagement> m_table;
    std::unique_ptr<CasterEntryDialog> m_dialog;
    // Handed to each MountPt that init() creates. It belongs to the test object, so it outlives
    // the table and server of any single test.
    QObject m_owner;
};

void TestCasterEntryDialog::init()
{
    m_clock.reset(new ManualClock);
    // Installed before anything else is built, so that console, server and dialog find the manual
    // clock. The pointer is raw; m_clock keeps the ownership.
    Clock::setInstance(m_clock.get());
    m_console.reset(new Console);
    m_server.reset(new TheServer(nullptr, false, m_console.get()));
    m_table.reset(new CasterTableManagement);
    // The table is given the server's host interface here and the server gets the table in the
    // next step. Both hold plain pointers to each other, which is why cleanup() has to part them.
    m_table->init(false, m_console.get(), &m_server->tableHost());
    m_server->setCasterTable(m_table.get());
    auto *taken = new MountPt(&m_owner);
    taken->setName(QStringLiteral("TAKEN"));
    // TAKEN is the one name this fixture registers. The two duplicate rows of names_data() depend
    // on it, and the other names used here must differ from it.
    m_table->registry().append(taken);
    m_dialog.reset(new CasterEntryDialog);
    m_dialog->init(m_console.get(), nullptr, false, true, m_server.get(), false);
}

void TestCasterEntryDialog::cleanup()
{
    // The dialog goes first, because it was initialised with raw pointers to the console and the
    // server.
    m_dialog.reset();
    // The server lets go of the table before the table is deleted; otherwise it would be left with
    // a dangling pointer until its own reset.
    m_server->setCasterTable(nullptr);
    m_table.reset();
    m_server.reset();
    m_console.reset();
    // The global clock pointer is cleared before the object behind it is destroyed.
    Clock::setInstance(nullptr);
    m_clock.reset();
}

CasterEntryFields TestCasterEntryDialog::baseFields() const
{
    // A complete entry that the tests vary. Some values are written differently from how the line
    // shows them: "50" and "8.5" come out as 50.00 and 8.50, and the generator "other" is replaced
    // by veskNTRIP.
    CasterEntryFields f;
    f.mountPt = QStringLiteral("BASE1");
    f.identifier = QStringLiteral("Town");
    f.format = QStringLiteral("RTCM 3.2");
    f.formatDetails = QStringLiteral("1005(10),1077(1)");
    f.carrier = QStringLiteral("2");
    f.navSystem = QStringLiteral("GPS+GLO");
    f.network = QStringLiteral("NET");
    f.country = QStringLiteral("DEU");
    f.latitude = QStringLiteral("50");
    f.longitude = QStringLiteral("8.5");
    f.nmea = QStringLiteral("0");
    f.solution = QStringLiteral("0");
    f.generator = QStringLiteral("other");
    f.compression = QStringLiteral("none");
    f.authentication = QStringLiteral("B");
    f.fee = QStringLiteral("N");
    f.bitrate = QStringLiteral("9600");
    f.misc = QStringLiteral("note");
    return f;
}

void TestCasterEntryDialog::newEntryIsPending()
{
    // A dialog of its own without init() and without a server, so this covers the bare defaults.
    // The name NEW1 is accepted even so.
    CasterEntryDialog d;
    const CasterEntryFields f = d.entryFields();
    QCOMPARE(f.format, QStringLiteral("AUTO"));
    QVERIFY(f.autoFill);
    QString line;
    d.setMountPtName(QStringLiteral("NEW1"));
    QVERIFY(d.buildStrLine(&line));
    // City, network and country columns differ in their defaults: city and country stay empty,
    // while the network reads VESK. The position is 0.00;0.00 and the empty remark becomes "none".
    QCOMPARE(line, QStringLiteral("STR;NEW1;;AUTO;PENDING;0;;VESK;;0.00;0.00;0;0;veskNTRIP;none;B;N;0;none;\r\n"));
}

void TestCasterEntryDialog::strLines_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // The bitrate the dialog holds after the line was built. A value out of range is corrected in
    // the entry itself, not just in the text of the line.
    QTest::addColumn<QString>("bitrateAfter");
    const QString head = QStringLiteral("STR;BASE1;");
    // An empty field name matches no branch in strLines(), so the base entry goes through
    // unchanged.
    QTest::newRow("as given") << "" << "" << head + "Town;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;50.00;8.50;0;0;veskNTRIP;none;B;N;9600;note;\r\n" << "9600";
    // The position is rounded to two decimals, not cut: 37.456 gives 37.46.
    QTest::newRow("two decimals") << "latitude" << "37.456" << head + "Town;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;37.46;8.50;0;0;veskNTRIP;none;B;N;9600;note;\r\n" << "9600";
    QTest::newRow("latitude not a number") << "latitude" << "north" << head + "Town;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;0.00;8.50;0;0;veskNTRIP;none;B;N;9600;note;\r\n" << "9600";
    QTest::newRow("bitrate 300000") << "bitrate" << "300000" << head + "Town;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;50.00;8.50;0;0;veskNTRIP;none;B;N;300000;note;\r\n" << "300000";
    // 300000 is the highest bitrate kept. One more is not clamped to the limit but falls back to
    // 0, both in the line and in the entry.
    QTest::newRow("bitrate 300001") << "bitrate" << "300001" << head + "Town;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;50.00;8.50;0;0;veskNTRIP;none;B;N;0;note;\r\n" << "0";
    // A semicolon separates the columns and CR LF ends the line, so neither may survive inside a
    // value. The semicolon turns into a comma and the line break is dropped: "a;b", CR LF, "c"
    // becomes "a,bc".
    QTest::newRow("misc with ; and CR LF") << "misc" << "a;b\r\nc" << head + "Town;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;50.00;8.50;0;0;veskNTRIP;none;B;N;9600;a,bc;\r\n" << "9600";
    QTest::newRow("city with ; and CR LF") << "identifier" << "X;Y\r\nZ" << head + "X,YZ;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;50.00;8.50;0;0;veskNTRIP;none;B;N;9600;note;\r\n" << "9600";
    // Text that looks like a placeholder must come out as typed. If values were filled in one
    // after another over the whole line, the city would turn into "note" here.
    QTest::newRow("placeholder text in the city") << "identifier" << "$$MISC$$" << head + "$$MISC$$;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;50.00;8.50;0;0;veskNTRIP;none;B;N;9600;note;\r\n" << "9600";
    QTest::newRow("empty misc") << "misc" << "" << head + "Town;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;NET;DEU;50.00;8.50;0;0;veskNTRIP;none;B;N;9600;none;\r\n" << "9600";
}

void TestCasterEntryDialog::strLines()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(QString, bitrateAfter);
    CasterEntryFields f = baseFields();
    // Just these four field names are understood. A new row naming another field would run with
    // the unchanged base entry until a branch is added here.
    if (field == QLatin1String("latitude"))
        f.latitude = value;
    else if (field == QLatin1String("bitrate"))
        f.bitrate = value;
    else if (field == QLatin1String("misc"))
        f.misc = value;
    else if (field == QLatin1String("identifier"))
        f.identifier = value;
    m_dialog->copyEntryFields(f);
    // The name is set by its own call so that the name check runs on it; buildStrLine() refuses an
    // entry whose name was not accepted, as names() shows.
    m_dialog->setMountPtName(f.mountPt);
    QString line;
    QVERIFY(m_dialog->buildStrLine(&line));
    QCOMPARE(line, expected);
    // Read back after buildStrLine(), since the correction of the bitrate is expected to be in
    // place by then.
    QCOMPARE(m_dialog->entryFields().bitrate, bitrateAfter);
}

void TestCasterEntryDialog::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    // Looked for in lb_MountPt when the name is accepted and in lbStatus when it is refused;
    // names() picks the label.
    QTest::addColumn<QString>("hint");
    QTest::newRow("1 character") << "A" << false << "<b>Short</b>";
    // 24 characters is the longest name accepted. This row and the next one pin both sides of that
    // limit.
    QTest::newRow("24 characters") << QString(24, QLatin1Char('B')) << true << "Is Unique";
    QTest::newRow("25 characters") << QString(25, QLatin1Char('B')) << false << "<b>Long</b>";
    QTest::newRow("digit first") << "1ABC" << false << "MountPt must start with a char";
    QTest::newRow("two words") << "AB CD" << false << "MountPts must be a single word";
    QTest::newRow("plus") << "AB+CD" << false << "MountPt must contain only: A~Z,a~z,0~9,_-";
    QTest::newRow("bar") << "AB|CD" << false << "MountPt must contain only: A~Z,a~z,0~9,_-";
    QTest::newRow("dash and underscore") << "AB-C_D" << true << "Is Unique";
    // The accented letter lies outside the permitted set, yet the name is accepted, because it is
    // folded to a plain letter before the characters are judged.
    QTest::newRow("folded accent") << QStringLiteral("Z\u00fcrich") << true << "Is Unique";
    QTest::newRow("duplicate") << "TAKEN" << false << "<b>Dupe</b>";
    // Names are compared without regard to case, but this kind of clash has a hint of its own
    // instead of the Dupe text.
    QTest::newRow("duplicate in another case") << "taken" << false << "differing only in case";
}

void TestCasterEntryDialog::names()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(QString, hint);
    m_dialog->setMountPtName(name);
    auto *ok = m_dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    QCOMPARE(ok->isEnabled(), accepted);
    const QString shown = accepted ? m_dialog->findChild<QLabel *>(QStringLiteral("lb_MountPt"))->text()
                                   : m_dialog->findChild<QLabel *>(QStringLiteral("lbStatus"))->text();
    // The second argument prints the label's text on failure, which shows which other rule caught
    // the name.
    QVERIFY2(shown.contains(hint), qPrintable(shown));
    QString line;
    // The OK button, the line builder and the nameAccepted flag have to agree on every name; a
    // difference would let a refused name through by one of these ways.
    QCOMPARE(m_dialog->buildStrLine(&line), accepted);
    QCOMPARE(m_dialog->entryFields().nameAccepted, accepted);
}

void TestCasterEntryDialog::accessSemicolons_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::newRow("three") << "zip;B;N;0" << "Too few";
    // The live check wants four parts, each closed by a semicolon. An empty hint stands for text
    // that raises no complaint.
    QTest::newRow("four") << "zip;B;N;0;" << "";
    QTest::newRow("five") << "zip;B;N;0;;" << "Too many";
    // The number of semicolons is right here, so the dash alone is what gets this text refused.
    QTest::newRow("dash") << "zip;B;N;-1;" << "Invalid chars";
}

void TestCasterEntryDialog::accessSemicolons()
{
    QFETCH(QString, text);
    QFETCH(QString, hint);
    // A good name comes first. With a refused name the OK button would be disabled whatever the
    // access text says.
    m_dialog->setMountPtName(QStringLiteral("GOOD1"));
    auto *access = m_dialog->findChild<QLineEdit *>(QStringLiteral("iEd_Access"));
    // setText() emits textChanged, so the live check has already run when the button and the
    // status are read below.
    access->setText(text);
    auto *ok = m_dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    const QString status = m_dialog->findChild<QLabel *>(QStringLiteral("lbStatus"))->text();
    QCOMPARE(ok->isEnabled(), hint.isEmpty());
    if (!hint.isEmpty())
        QVERIFY2(status.contains(hint), qPrintable(status));
    // Four parts are taken even without the last ";".
    QMetaObject::invokeMethod(m_dialog.get(), "on_iEd_Access_editingFinished");
    // This holds for the row with three semicolons too: it is refused while typing, but still
    // taken apart when editing ends. "zip" can come from nowhere but the first part of the text.
    if (text.count(QLatin1Char(';')) >= 3)
        QCOMPARE(m_dialog->entryFields().compression, QStringLiteral("zip"));
}

void TestCasterEntryDialog::summaryLeavesEntryAlone()
{
    CasterEntryFields f = baseFields();
    // Network, generator and country are emptied so that the summary has to fall back on the
    // defaults set below.
    f.network.clear();
    f.generator.clear();
    f.country.clear();
    f.hidden = true;
    f.autoFill = false;
    // Markup in the city shows whether the summary escapes what the operator typed.
    f.identifier = QStringLiteral("<b>Town</b>");
    // These defaults are what the summary is expected to show in the empty places: CHE as country,
    // VESK as network and kNTRIP as caster.
    m_dialog->setDefaultValues(QString(), QStringLiteral("CHE"), QStringLiteral("0.00"), QStringLiteral("0.00"),
                               QStringLiteral("VESK"), QStringLiteral("kNTRIP"), true);
    m_dialog->copyEntryFields(f);
    const QString summary = m_dialog->summaryText();
    QVERIFY(summary.contains(QStringLiteral("City: &lt;b&gt;Town&lt;/b&gt;, &nbsp;&nbsp; CHE")));
    QVERIFY(summary.contains(QStringLiteral("Network: VESK <br>Caster: kNTRIP")));
    // Read after summaryText(). The defaults were borrowed for the text alone, so network and
    // country must still be empty and the flags as they were copied in.
    const CasterEntryFields after = m_dialog->entryFields();
    QVERIFY(after.hidden);
    QVERIFY(!after.autoFill);
    QVERIFY(!after.defaultsFilled);
    QVERIFY(after.network.isEmpty());
    QVERIFY(after.country.isEmpty());
}

void TestCasterEntryDialog::countryIsUpperCasedAndNamed()
{
    auto *country = m_dialog->findChild<QLineEdit *>(QStringLiteral("iEd_Country"));
    auto *label = m_dialog->findChild<QLabel *>(QStringLiteral("lb_Country"));
    // Changing the text is enough to trigger the conversion and the lookup of the country's name;
    // no focus change is needed.
    country->setText(QStringLiteral("deu"));
    QCOMPARE(country->text(), QStringLiteral("DEU"));
    QCOMPARE(label->text(), QStringLiteral("Germany"));
    // The digit breaks the letters-only rule, and the complaint goes to the general status label,
    // not to lb_Country.
    country->setText(QStringLiteral("D1"));
    QVERIFY(m_dialog->findChild<QLabel *>(QStringLiteral("lbStatus"))->text().contains(QStringLiteral("Only Alpha chars")));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestCasterEntryDialog)
#include "tst_casterentrydialog.moc"
