// The STATION, ECEF and MT1013 set-ups of the translations dialog on a live
// stream: a real ProcessStream on the stream test server, fed with
// RTKLIB-encoded RTCM 3 epochs. Setting strings are read, written and then
// applied by the stream's own reader; what the stream sends is decoded by a
// fresh RTKLIB state.
#include "support/streamfixture.h"

#include "foundation/encoding.h"
#include "foundation/rtklibapi.h"
#include "streams/rtcm3framer.h"
#include "ui/userdatadialog.h"
#include "ui/zideactions.h"
#include "ui/zidetransecefdialog.h"
#include "ui/zidetransmaindialog.h"
#include "ui/zidetransmt1013dialog.h"
#include "ui/zidetransstationdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// Tests the STATION, ECEF and MT1013 set-up dialogs against ProcessStream objects that
// StreamFixture feeds with encoded epochs. Setting strings travel in a circle: one is put in the
// stream's translation list, a dialog loads it and writes it again, and the written form is
// applied to the stream so that the decoder state can be compared with its meaning. EcefBench
// supplies the stream lookups the dialogs receive as callbacks, and a test can hide a stream
// there. Later tests open the set-ups through ZideActions while epochs keep flowing. A stream has
// to finish its analysis before the epochs whose values the dialogs show.
const QList<int> kTypes = {1004, 1005, 1033};

// Analysed, then a few epochs the stream's own decoder takes.
int runEcefStream(StreamFixture &f)
{
    const int second = finishAnalysis(f, kTypes);
    f.feedEpochs(second, 2, kTypes);
    return second + 2;
}

// The registry as the dialogs see it; a test makes it forget a stream.
struct EcefBench
{
    // Not owned. The tests declare the fixture before the bench, so it outlives these pointers.
    QList<StreamFixture *> fixtures;
    // Streams hidden from both lookups. The stream object itself stays alive, so a test can still
    // inspect it after the dialogs have lost it.
    QSet<ProcessStream *> removed;

    // The lookups capture this and read the members at each call. A change to removed therefore
    // reaches dialogs that are already open, and the bench must outlive every copy of the returned
    // struct.
    ZideStreams streams()
    {
        ZideStreams s;
        // Matches by display name and not by address, so another record with the same name finds
        // the same stream. A null record gives null.
        s.byRecord = [this](const MountPt *mp) -> ProcessStream * {
            for (StreamFixture *f : fixtures)
                if (mp && f->mountPt.displayName() == mp->displayName() && !removed.contains(f->stream.get()))
                    return f->stream.get();
            return nullptr;
        };
        s.byName = [this](const QString &name) -> ProcessStream * {
            for (StreamFixture *f : fixtures)
                if (f->mountPt.displayName() == name && !removed.contains(f->stream.get()))
                    return f->stream.get();
            return nullptr;
        };
        s.tableNames = []() { return QList<QPair<QString, bool>>(); };
        // The constant stamp goes with the constant empty name list: neither reports a change
        // during a test.
        s.tableStamp = []() { return qint64(1); };
        return s;
    }
};

// Dialogs are windows even when they have a parent, so they appear among the top-level widgets.
// Closed dialogs waiting for deletion are skipped by the visibility test; the result is null when
// none is open.
template <typename T>
T *visibleDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w))
            if (d->isVisible())
                return d;
    return nullptr;
}

QString b64(const QString &text)
{
    return toBase64Text(text);
}

// What the decoder's switches make of MT1007, MT1008 and MT1033.
QString stationActions(Rtcm3Decoder &d)
{
    // Create wins over filter and filter over translate when several switches are set; P means
    // that none is. The letters are joined in the order 1007, 1008, 1033, so a filter on MT1008
    // alone reads PFP.
    auto code = [](bool filter, bool trans, bool create) {
        return create ? QLatin1Char('C') : filter ? QLatin1Char('F') : trans ? QLatin1Char('T') : QLatin1Char('P');
    };
    return QString() + code(d.getFilter1007(), d.getTrans1007(), d.getCreate1007())
           + code(d.getFilter1008(), d.getTrans1008(), d.getCreate1008())
           + code(d.getFilter1033(), d.getTrans1033(), d.getCreate1033());
}

double num(const QLineEdit *e)
{
    return e->text().toDouble();
}

// The object name is the contract with the dialog: an unknown name gives null, so renaming a
// widget there means changing its name here.
QLineEdit *edit(QWidget *d, const char *name)
{
    return d->findChild<QLineEdit *>(QLatin1String(name));
}

QPushButton *button(QWidget *d, const char *name)
{
    return d->findChild<QPushButton *>(QLatin1String(name));
}

// Straight-line distance in metres between two X/Y/Z positions, which judges a move without caring
// how it is spread over the axes.
double distance(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

// Slots that need a stream build their own fixture and bench, so no slot depends on what another
// left in a stream. The _data functions supply the rows for the slot of the same name.
class TestZideStationEcef : public QObject
{
    Q_OBJECT

private slots:
    void stationStrings_data();
    void stationStrings();
    void stationEditing();
    void ecefStrings_data();
    void ecefStrings();
    void ecefNudgesAndConversions();
    void ecefWarnings_data();
    void ecefWarnings();
    void ecefLocaleAndYear();
    void liveTranslationsRunWhileOpen();
    void mt1013List();
    void removedStreamRejectsEverySetUp();
};

// Each row pairs a stored string with the form the dialog writes. The own column says whether the
// stream had a STATION string to load, and the remaining columns give the decoder state expected
// once the written form is applied. The interval is in seconds in the string and in milliseconds
// in the decoder, so 10 becomes 10000.
void TestZideStationEcef::stationStrings_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QByteArray>("antdes");
    QTest::addColumn<QByteArray>("rectype");
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("createMs");

    // The empty descriptor fields in the order the writer puts them, shared by the rows that
    // replace no text.
    const QString tail = QStringLiteral("RefStaId:, AntDec:, AntSetUp:, AntSerN:, RecDec:, RecFirm:, RecSerN:");
    QTest::newRow("no string: the default")
        << QString() << "STATION, Active:N, MT1007:P, MT1008:P, MT1033:P, " + tail + ", MinCreateSend:10 " << false
        << false << QByteArray() << QByteArray() << 0 << "PPP" << 10000;
    // The stored form lacks MinCreateSend; the writer adds the default of 10.
    QTest::newRow("stored default form")
        << "STATION, Active:N, MT1007:P, MT1008:P, MT1033:P, " + tail
        << "STATION, Active:N, MT1007:P, MT1008:P, MT1033:P, " + tail + ", MinCreateSend:10 " << true << false
        << QByteArray() << QByteArray() << 0 << "PPP" << 10000;
    const QString ant = b64(QStringLiteral("NEW ANT"));
    // A missing Active counts as N, and the writer fills in the absent fields in its fixed order.
    // The set-up is inactive, yet its antenna text and its F, T and C codes still reach the
    // decoder, hence FTC and 30000 ms.
    QTest::newRow("missing Active")
        << "STATION, MT1007:F, MT1008:T, MT1033:C, AntDec:" + ant + ", MinCreateSend:30 "
        << "STATION, Active:N, MT1007:F, MT1008:T, MT1033:C, RefStaId:, AntDec:" + ant
               + ", AntSetUp:, AntSerN:, RecDec:, RecFirm:, RecSerN:, MinCreateSend:30 "
        << true << false << QByteArray("NEW ANT") << QByteArray() << 0 << "FTC" << 30000;
    QTest::newRow("empty Active")
        << "STATION, Active:, MT1007:P, MT1008:P, MT1033:T, MinCreateSend:5 "
        << "STATION, Active:N, MT1007:P, MT1008:P, MT1033:T, " + tail + ", MinCreateSend:5 " << true << false
        << QByteArray() << QByteArray() << 0 << "PPT" << 5000;
    // Codes outside the known set are written back as unknown instead of being turned into P. The
    // decoder sets no switch for them, so all three messages read as P there.
    QTest::newRow("unknown codes")
        << "STATION, Active:Y, MT1007:MSM4, MT1008:1004, MT1033:unknown, MinCreateSend:15 "
        << "STATION, Active:Y, MT1007:unknown, MT1008:unknown, MT1033:unknown, " + tail + ", MinCreateSend:15 " << true
        << true << QByteArray() << QByteArray() << 0 << "PPP" << 15000;
    // Commas and colons separate the fields of a setting string, so free text is stored as Base64
    // to survive the split. In the decoder the text is one byte per character: the accented letter
    // arrives as E9, while the euro sign in the next string has no such byte and becomes a
    // question mark.
    const QString odd = b64(QStringLiteral("ANT,1:2 \u00E9"));
    const QString rx = b64(QStringLiteral("RX\u20AC"));
    // The set-up id is stored as the Base64 of its digits, not as a plain number; the decoder ends
    // up with the integer 7.
    const QString setup = b64(QStringLiteral("7"));
    QTest::newRow("Base64 with commas, colons and non-ASCII")
        << "STATION, Active:Y, MT1007:T, MT1008:P, MT1033:T, RefStaId:, AntDec:" + odd + ", AntSetUp:" + setup
               + ", AntSerN:, RecDec:" + rx + ", RecFirm:, RecSerN:, MinCreateSend:20 "
        << "STATION, Active:Y, MT1007:T, MT1008:P, MT1033:T, RefStaId:, AntDec:" + odd + ", AntSetUp:" + setup
               + ", AntSerN:, RecDec:" + rx + ", RecFirm:, RecSerN:, MinCreateSend:20 "
        << true << true << QByteArray("ANT,1:2 \xE9") << QByteArray("RX?") << 7 << "TPT" << 20000;
    // The blank marker is stored as it stands, without Base64. In the decoder it gives the same
    // empty antenna text as an empty field, but the writer has to keep the two apart.
    QTest::newRow("Set-Blank")
        << "STATION, Active:Y, MT1007:C, MT1008:C, MT1033:C, AntDec:SETasBLANK_LINE$#@!, RecDec:" + b64("RX")
               + ", MinCreateSend:60 "
        << "STATION, Active:Y, MT1007:C, MT1008:C, MT1033:C, RefStaId:, AntDec:SETasBLANK_LINE$#@!, AntSetUp:, "
           "AntSerN:, RecDec:"
               + b64("RX") + ", RecFirm:, RecSerN:, MinCreateSend:60 "
        << true << true << QByteArray() << QByteArray("RX") << 0 << "CCC" << 60000;
    // The dialog offers a fixed choice of intervals and 7 is not among them, so it falls back to
    // 10 and the decoder gets 10000 ms.
    QTest::newRow("interval that is no item")
        << "STATION, Active:Y, MT1007:P, MT1008:F, MT1033:P, MinCreateSend:7 "
        << "STATION, Active:Y, MT1007:P, MT1008:F, MT1033:P, " + tail + ", MinCreateSend:10 " << true << true
        << QByteArray() << QByteArray() << 0 << "PFP" << 10000;
}

// Reader then writer, and the written string applied by the stream's own
// reader gives the decoder state the string means.
void TestZideStationEcef::stationStrings()
{
    QFETCH(QString, stored);
    QFETCH(QString, written);
    QFETCH(bool, own);
    QFETCH(bool, active);
    QFETCH(QByteArray, antdes);
    QFETCH(QByteArray, rectype);
    QFETCH(int, setup);
    QFETCH(QString, actions);
    QFETCH(int, createMs);

    StreamFixture f;
    EcefBench bench{{&f}, {}};
    // An unrelated entry that has to come through unchanged and stay in front of the STATION
    // string. When nothing is stored, the list holds this entry alone and the STATION string is
    // appended.
    const QString lastObs = QStringLiteral("LASTOBS, Active:N, Last:NONE");
    f.stream->zide().setZideTransList(stored.isEmpty() ? QStringList{lastObs} : QStringList{lastObs, stored});
    ZideTransStationDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    QCOMPARE(f.logCount(QStringLiteral("Loaded last Station values")), own ? 1 : 0);
    QCOMPARE(d.makeStationStr(), written);
    QCOMPARE(d.getTransList(), QStringList({lastObs, written}));
    // Building the new list must not touch the stream: what the dialog saved when it opened still
    // equals the stream's own list.
    QCOMPARE(d.getSavedTransList(), f.stream->zide().getZideTransList());

    // Only the written string is applied, and no epoch is fed in this test, so the state checked
    // below comes from that string.
    f.stream->zide().setZideTransList({written});
    f.stream->zide().setZideTransActive(true);
    Rtcm3Decoder &dec = f.stream->rtcm3Decoder();
    const RtcmState &st = dec.state();
    QCOMPARE(bool(st.station_active), active);
    QCOMPARE(QByteArray(st.tsta.antdes), antdes);
    QCOMPARE(QByteArray(st.tsta.rectype), rectype);
    QCOMPARE(st.tsta.antsetup, setup);
    QCOMPARE(stationActions(dec), actions);
    QCOMPARE(dec.getCreateSendInterval(), createMs);
}

void TestZideStationEcef::stationEditing()
{
    StreamFixture f;
    EcefBench bench{{&f}, {}};
    int s = finishAnalysis(f, kTypes); // MT1033 arrives, MT1007 and MT1008 never do
    f.feedEpochs(s, 2, kTypes);
    s += 2;
    // Two STATION strings: the writer replaces the first only.
    const QString first = QStringLiteral("STATION, Active:N, MT1007:P, MT1008:P, MT1033:P, MinCreateSend:5 ");
    const QString second = QStringLiteral("STATION, Active:Y, MT1007:F, MT1008:F, MT1033:F");
    f.stream->zide().setZideTransList({first, QStringLiteral("LASTOBS, Active:N, Last:NONE"), second});
    ZideTransStationDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    auto *stationTable = d.findChild<QTableWidget *>(QStringLiteral("tableStationData"));
    // Table rows are 0 reference station id, 1 antenna, 2 set-up id, 3 antenna serial number and 4
    // receiver type. Column 0 shows what the base sends, with a leading space.
    QCOMPARE(stationTable->item(1, 0)->text(), QStringLiteral(" TRM59800.00     NONE"));
    QCOMPARE(stationTable->item(4, 0)->text(), QStringLiteral(" TRIMBLE NETR9"));
    auto *master = d.findChild<QCheckBox *>(QStringLiteral("chkbx_masterOnOff"));
    // The first STATION string says N and the second Y; an unchecked box shows that the reader
    // took the first.
    QVERIFY(!master->isChecked());

    // Use Null Ant: types that never arrived are created, MT1033 translated.
    button(&d, "bt_NullAnt")->click();
    QCOMPARE(d.replaceText(1), QStringLiteral("ADVNULLANTENNA"));
    QVERIFY(master->isChecked());
    QCOMPARE(d.rowCode(0) + d.rowCode(1) + d.rowCode(2), QStringLiteral("CCT"));
    const QStringList list = d.getTransList();
    // The count stays at three because the first STATION string is taken out and the new one is
    // appended at the end, which moves the other two entries forward.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.mid(0, 2), QStringList({QStringLiteral("LASTOBS, Active:N, Last:NONE"), second}));
    QVERIFY(list.at(2).contains(QStringLiteral(", AntDec:%1, ").arg(b64(QStringLiteral("ADVNULLANTENNA")))));

    // Unchecking the only box of a row moves it back to Send.
    d.findChild<QCheckBox *>(QStringLiteral("action_24"))->click();
    QCOMPARE(d.rowCode(2), QStringLiteral("P"));
    QVERIFY(d.statusText().contains(QLatin1String("Default is to send the original messages")));
    button(&d, "bt_RemoveAll")->click();
    QCOMPARE(d.rowCode(0) + d.rowCode(1) + d.rowCode(2), QStringLiteral("FFF"));
    button(&d, "btResetAll")->click();
    // Reset clears everything the two buttons above have changed: the codes, the master box and
    // the replacement text.
    QCOMPARE(d.rowCode(0) + d.rowCode(1) + d.rowCode(2), QStringLiteral("PPP"));
    QVERIFY(!master->isChecked());
    QCOMPARE(d.replaceText(1), ZideTransStationDialog::kNone);

    // Edits through the edit dialog: the antenna leaves the master box, a
    // receiver type that differs from the sent one checks it; Set Blank
    // makes the field empty.
    struct Edit
    {
        int row;
        QString text;
        bool blank;
        QString cell;
        bool master;
    };
    // The edits build on one another in this order, so the master box stays checked after the
    // receiver edit. The codes read CCT after each one, even after the first, which leaves the
    // master box off.
    const Edit edits[] = {
        {1, QStringLiteral("LEIAR25.R4      LEIT"), false, QStringLiteral("LEIAR25.R4      LEIT"), false},
        {4, QStringLiteral("NEW RX"), false, QStringLiteral("NEW RX"), true},
        {3, QString(), true, QString(), true},
    };
    for (const Edit &e : edits) {
        d.textEdit_BtnClicked(e.row);
        UserDataDialog *ed = d.editDialog();
        QVERIFY(ed && ed->isVisible());
        ed->lineEdit()->setText(e.text);
        if (e.blank)
            ed->setBlankCheckBox()->setChecked(true);
        ed->accept();
        QCOMPARE(d.replaceText(e.row), e.cell);
        QCOMPARE(master->isChecked(), e.master);
        QCOMPARE(d.rowCode(0) + d.rowCode(1) + d.rowCode(2), QStringLiteral("CCT"));
    }
    // The setup id is a number.
    d.textEdit_BtnClicked(2);
    // Row 2 is edited in the spin box instead of the line edit, but the value is still written as
    // the Base64 of its digits, as checked below.
    d.editDialog()->spinBox()->setValue(12);
    d.editDialog()->accept();
    QCOMPARE(d.replaceText(2), QStringLiteral("12"));
    const QString written = d.makeStationStr();
    QVERIFY(written.contains(QStringLiteral(", AntSerN:SETasBLANK_LINE$#@!, ")));
    QVERIFY(written.contains(QStringLiteral(", RecDec:%1, ").arg(b64(QStringLiteral("NEW RX")))));
    QVERIFY(written.contains(QStringLiteral(", AntSetUp:%1, ").arg(b64(QStringLiteral("12")))));
    // The reference station id cannot be edited.
    QVERIFY(!stationTable->cellWidget(0, 2)->isEnabled());

    // A base station that already sends the null antenna: nothing changes.
    f.encoder.setDescriptors("ADVNULLANTENNA", "1", "RX", "1", "S", 1);
    f.feedEpochs(s, 1, kTypes);
    d.updateStreamData();
    const QString before = d.replaceText(1);
    button(&d, "bt_NullAnt")->click();
    QCOMPARE(d.replaceText(1), before);
    QVERIFY(d.statusText().contains(QLatin1String("already send 'ADVNULLANTENNA', no changes.")));

    // A descriptor made of markup is logged as text.
    f.encoder.setDescriptors("<b>x", "1", "RX", "1", "S", 1);
    // Second s was used by the previous feed without advancing s, so this epoch takes s + 1.
    f.feedEpochs(s + 1, 1, kTypes);
    d.updateStreamData();
    button(&d, "bt_NullAnt")->click();
    QVERIFY(f.logCount(QStringLiteral("Ant descrp [<b> &lt;b&gt;x</b>] now set to [<b>ADVNULLANTENNA</b>]")) == 1);
}

// Rows work as for STATION: stored form, written form, and the decoder state after applying the
// written form. MaxRate is in seconds in the string and in milliseconds in the decoder, where 0
// stands for no limit.
void TestZideStationEcef::ecefStrings_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("maxRateMs");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("antHt");

    // The default position is the point on the equator at longitude zero, with X equal to the
    // WGS84 equatorial radius. It is written as inactive, although the stream is sending a real
    // position.
    QTest::newRow("no string: the default, switched off")
        << QString()
        << "ECEF, Active:N, X:6378237.00000, Y:0.0, Z:0.0, AntHt:0.0000, Yr:0000, sGPS:N, sGLO:N, sGAL:N, sPhy:N, "
           "sOsc:N, sQC:0, mt:1005"
        << false << false << 0 << 6378237.0 << 0.0;
    const QString own = QStringLiteral("ECEF, Active:Y, X:4331297.34800, Y:567555.63900, Z:4633133.72800, AntHt:1.5000, "
                                       "Yr:0008, sGPS:Y, sGLO:Y, sGAL:N, sPhy:Y, sOsc:N, sQC:1, mt:1006");
    QTest::newRow("own form, limited rate") << own + ", MaxRate:5" << own + ", MaxRate:5" << true << true << 5000
                                            << 4331297.348 << 1.5;
    // A rate that is not offered is replaced, here 7 by 10, which gives 10000 ms in the decoder.
    QTest::newRow("MaxRate 7 becomes 10") << own + ", MaxRate:7" << own + ", MaxRate:10" << true << true << 10000
                                          << 4331297.348 << 1.5;
    // MT1006 carries the antenna height as 16 bits in steps of 0.1 mm, so 10 m is cut to 65535 x
    // 0.0001 = 6.5535 m. The sQC value 7 is out of range and becomes 0, and a MaxRate of 0 is left
    // out of the written string.
    QTest::newRow("AntHt 10, MaxRate 0, sQC 7")
        << "ECEF, Active:Y, X:1.0, Y:2.0, Z:3.0, AntHt:10, Yr:5, sGPS:N, sGLO:N, sGAL:Y, sPhy:N, sOsc:Y, sQC:7, mt:1006, "
           "MaxRate:0"
        << "ECEF, Active:Y, X:1.0, Y:2.0, Z:3.0, AntHt:6.5535, Yr:5, sGPS:N, sGLO:N, sGAL:Y, sPhy:N, sOsc:Y, sQC:0, "
           "mt:1006"
        << true << true << 0 << 1.0 << 6.5535;
    // Absent fields do not all fall back to the default string's values: Yr stays empty and mt
    // becomes 1006, whereas the default has 0000 and 1005.
    QTest::newRow("missing Active and mt")
        << "ECEF, X:-2.5, Y:2.0, Z:3.0"
        << "ECEF, Active:N, X:-2.5, Y:2.0, Z:3.0, AntHt:0.0000, Yr:, sGPS:N, sGLO:N, sGAL:N, sPhy:N, sOsc:N, sQC:0, "
           "mt:1006"
        << true << false << 0 << -2.5 << 0.0;
}

void TestZideStationEcef::ecefStrings()
{
    QFETCH(QString, stored);
    QFETCH(QString, written);
    QFETCH(bool, own);
    QFETCH(bool, active);
    QFETCH(int, maxRateMs);
    QFETCH(double, x);
    QFETCH(double, antHt);

    StreamFixture f;
    EcefBench bench{{&f}, {}};
    // The stream is analysed and fed before the dialog is bound, so it already has a sent position
    // when the dialog reads it.
    runEcefStream(f);
    if (!stored.isEmpty())
        f.stream->zide().setZideTransList({stored});
    ZideTransEcefDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    QVERIFY(d.isUsable());
    QCOMPARE(f.logCount(QStringLiteral("Loaded last ECEF values")), own ? 1 : 0);
    QCOMPARE(d.makeECEFstr(), written);
    QCOMPARE(d.getTransList(), QStringList({written}));

    f.stream->zide().setZideTransList({written});
    f.stream->zide().setZideTransActive(true);
    const RtcmState &st = f.stream->rtcm3Decoder().state();
    QCOMPARE(bool(st.ecef_active), active);
    QCOMPARE(st.ecef_maxrate, maxRateMs);
    // QCOMPARE compares doubles with a small relative tolerance, so the trip through text need not
    // be exact to the last bit.
    QCOMPARE(st.tsta.pos[0], x);
    QCOMPARE(st.tsta.hgt, antHt);
}

void TestZideStationEcef::ecefNudgesAndConversions()
{
    StreamFixture f;
    EcefBench bench{{&f}, {}};
    runEcefStream(f);
    ZideTransEcefDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    // The sent values appear only after this refresh; Reset Offset below copies them.
    d.updateStreamData();
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("sX"))->text(), QStringLiteral("4331297.3480"));

    // Reset Offset starts from the sent values.
    button(&d, "btReset")->click();
    QLineEdit *nX = edit(&d, "nX"), *nY = edit(&d, "nY"), *nZ = edit(&d, "nZ");
    const double start[3] = {num(nX), num(nY), num(nZ)};
    QCOMPARE(start[0], 4331297.348);
    QVERIFY(d.isNewDataActive());
    QCOMPARE(d.warningText(), QString());

    // xyz -> llh -> xyz: retyping the latitude recomputes X/Y/Z.
    QLineEdit *nLat = edit(&d, "nLat");
    // The extra zero leaves the latitude's value as it was but counts as an edit, which forces the
    // conversion back to X/Y/Z. The position may shift by less than 0.1 mm.
    nLat->setText(nLat->text() + QLatin1Char('0'));
    const double again[3] = {num(nX), num(nY), num(nZ)};
    QVERIFY2(distance(start, again) < 1e-4, qPrintable(QString::number(distance(start, again))));

    // Two nudges of 1 m north move 2 m; Remove undoes only the last one.
    d.findChild<QDoubleSpinBox *>(QStringLiteral("spinBox_OffsetLat"))->setValue(1.0);
    auto *removeButton = button(&d, "btnOffsetRemove");
    button(&d, "btnOffsetApply")->click();
    button(&d, "btnOffsetApply")->click();
    const double moved[3] = {num(nX), num(nY), num(nZ)};
    // One metre north is spread over X, Y and Z, so the length of the move is checked and not a
    // single field. The tolerance of 1 mm leaves room for rounding in the fields.
    QVERIFY2(std::abs(distance(start, moved) - 2.0) < 1e-3, qPrintable(QString::number(distance(start, moved))));
    QVERIFY(removeButton->isEnabled());
    removeButton->click();
    const double back[3] = {num(nX), num(nY), num(nZ)};
    QVERIFY2(std::abs(distance(start, back) - 1.0) < 1e-3, qPrintable(QString::number(distance(start, back))));
    QVERIFY(!removeButton->isEnabled());

    // A 4 m offset warns and Save asks first; Cancel there keeps the dialog.
    nX->setText(QString::number(start[0] + 4.0, 'f', 5));
    QCOMPARE(d.warningText(), QStringLiteral("Moderate Offset"));
    // The dialog has to be shown first, or the visibility check after the cancelled confirmation
    // would prove nothing.
    d.show();
    button(&d, "btSave")->click();
    QVERIFY(d.confirmBox() && d.confirmBox()->isVisible());
    d.confirmBox()->reject();
    QVERIFY(d.isVisible());
    QVERIFY(!d.confirmBox());

    // Recapture forgets the sent values until the next refresh reads them.
    button(&d, "btRecapture")->click();
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("sX"))->text(), QStringLiteral("waiting"));
    QVERIFY(!f.stream->isStationLocated());
    QCOMPARE(d.statusText(), QStringLiteral("Current stream ECEF values purged, reloading from stream..."));
    // No epoch is fed after the purge, so the refresh has to get the position from what the stream
    // already holds.
    d.updateStreamData();
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("sX"))->text(), QStringLiteral("4331297.3480"));

    // Antenna height change texts.
    auto *antHt = d.findChild<QDoubleSpinBox *>(QStringLiteral("sBox_nAntHt"));
    // The base sends MT1005, which has no antenna height, so the change counts from zero: 0.1234 m
    // is +123.4 mm. A height needs MT1006, and going back to zero selects MT1005 again.
    antHt->setValue(0.1234);
    QCOMPARE(d.antennaHeightChangeText(), QStringLiteral("+123.4mm"));
    QVERIFY(d.findChild<QRadioButton *>(QStringLiteral("rBt_MT1006"))->isChecked());
    antHt->setValue(0);
    QVERIFY(d.findChild<QRadioButton *>(QStringLiteral("rBt_MT1005"))->isChecked());
    d.reject();
}

// The rows probe both sides of the limits at 3, 5, 10 and 200 m. The sign of the height change
// matters: at the same distance, 2.5 m up warns and 2.5 m down does not.
void TestZideStationEcef::ecefWarnings_data()
{
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("dHt");
    QTest::addColumn<QString>("fragment");

    QTest::newRow("2.99 m") << 2.99 << 0.0 << QString();
    QTest::newRow("height up 2.5 m") << 2.5 << 2.5 << "Delta Height Change is large";
    QTest::newRow("height down 2.5 m") << 2.5 << -2.5 << QString();
    QTest::newRow("3 m") << 3.0 << 0.0 << "Moderate Offset";
    QTest::newRow("5 m") << 5.0 << 0.0 << "<b>Large Offset</b>";
    QTest::newRow("10 m") << 10.0 << 0.0 << "Very Large Offset";
    QTest::newRow("199.9 m") << 199.9 << 0.0 << "Very Large Offset";
    QTest::newRow("200 m") << 200.0 << 0.0 << "Huge Offset";
    QTest::newRow("from the default") << 10618500.0 << 0.0 << "<b>HINT:</b>";
}

void TestZideStationEcef::ecefWarnings()
{
    QFETCH(double, d);
    QFETCH(double, dHt);
    QFETCH(QString, fragment);
    // A static function of two numbers, so this test needs neither a dialog nor a stream.
    const QString warning = ZideTransEcefDialog::offsetWarning(d, dHt);
    // An empty fragment stands for no warning and has to be compared exactly, because every string
    // contains the empty string.
    if (fragment.isEmpty())
        QCOMPARE(warning, QString());
    else
        QVERIFY2(warning.contains(fragment), qPrintable(warning));
}

void TestZideStationEcef::ecefLocaleAndYear()
{
    // A default-constructed QLocale is a copy of the current default, kept so that the last line
    // can restore it for the tests that follow.
    const QLocale saved;
    // German uses a comma as the decimal separator, while setting strings need dots. The locale is
    // changed before the dialog is built so that its widgets start out under it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    StreamFixture f;
    EcefBench bench{{&f}, {}};
    runEcefStream(f);
    f.stream->zide().setZideTransList({QStringLiteral(
        "ECEF, Active:Y, X:1.5, Y:2.0, Z:3.0, AntHt:0.0000, Yr:64, sGPS:N, sGLO:N, sGAL:N, sPhy:N, sOsc:N, sQC:0, mt:1005")});
    ZideTransEcefDialog d;
    d.setProcessStream(f.stream.get(), bench.streams());
    d.show();

    // A typed comma is refused; numbers are written with dots.
    QLineEdit *nX = edit(&d, "nX");
    nX->clear();
    // Only the comma is dropped and the digit after it is still taken, so the field reads 12345.
    // The dot typed next is accepted and gives 12345.25.
    QTest::keyClicks(nX, QStringLiteral("1234,5"));
    QCOMPARE(nX->text(), QStringLiteral("12345"));
    QTest::keyClicks(nX, QStringLiteral(".25"));
    d.findChild<QDoubleSpinBox *>(QStringLiteral("sBox_nAntHt"))->setValue(1.25);
    QString written = d.makeECEFstr();
    QVERIFY2(written.contains(QLatin1String("X:12345.25, ")), qPrintable(written));
    QVERIFY2(written.contains(QLatin1String("AntHt:1.2500, ")), qPrintable(written));

    // The loaded year 64 cannot be sent in 6 bits: shown with a warning,
    // Save refused until it is changed; typing 64 gives 6.
    auto *yearWarning = d.findChild<QLabel *>(QStringLiteral("lbYearWarning"));
    // Six bits hold 0 to 63, so 64 is the first year that does not fit. A loaded value is kept and
    // flagged, whereas typing is stopped at the key that would exceed the range.
    QVERIFY(yearWarning->isVisible());
    QVERIFY(yearWarning->text().contains(QLatin1String("Year 64")));
    button(&d, "btSave")->click();
    QVERIFY(d.isVisible());
    QVERIFY(d.statusText().contains(QLatin1String("the year must be 0 to 63")));
    QLineEdit *nYear = edit(&d, "nYear");
    nYear->clear();
    QTest::keyClicks(nYear, QStringLiteral("64"));
    QCOMPARE(nYear->text(), QStringLiteral("6"));
    QVERIFY(!yearWarning->isVisible());
    // The X value is far from the sent position and would call for confirmation; with the group
    // switched off, Save closes the dialog at once. The typed values are still stored, with
    // Active:N.
    d.findChild<QGroupBox *>(QStringLiteral("gbNewData"))->setChecked(false); // no confirmation asked
    button(&d, "btSave")->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    written = d.getTransList().value(0);
    QVERIFY2(written.startsWith(QLatin1String("ECEF, Active:N, X:12345.25, ")), qPrintable(written));
    QVERIFY(written.contains(QLatin1String(", Yr:6, ")));
    QLocale::setDefault(saved);
}

// While the set-ups are open the stream goes on sending the translated
// position and descriptors; closing them unchanged restarts no decoder.
void TestZideStationEcef::liveTranslationsRunWhileOpen()
{
    StreamFixture f;
    EcefBench bench{{&f}, {}};
    const QString ecef = QStringLiteral("ECEF, Active:Y, X:4331300.00000, Y:567555.00000, Z:4633130.00000, AntHt:0.0000, "
                                        "Yr:0008, sGPS:Y, sGLO:N, sGAL:N, sPhy:N, sOsc:N, sQC:0, mt:1005");
    const QString station = QStringLiteral("STATION, Active:Y, MT1007:P, MT1008:P, MT1033:T, RefStaId:, AntDec:%1, "
                                           "AntSetUp:, AntSerN:, RecDec:, RecFirm:, RecSerN:, MinCreateSend:10 ")
                                .arg(b64(QStringLiteral("NEW ANT")));
    f.stream->zide().setZideTransList({ecef, station});
    f.stream->zide().setZideTransActive(true);
    int s = runEcefStream(f);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    QVERIFY(actions.handleTranslateDialog(f.stream.get()));
    auto *d = visibleDialog<ZideTransMainDialog>();
    QVERIFY(d);
    // Row 0 of the translations dialog is ECEF and row 1 is STATION; the loop below uses the same
    // numbers.
    QCOMPARE(d->activeCell(0), QStringLiteral("YES"));
    QCOMPARE(d->activeCell(1), QStringLiteral("YES"));

    for (int row = 0; row < 2; ++row) {
        d->setUpDialog_BtnClicked(row);
        QDialog *setUp = d->setUpDialog();
        QVERIFY(setUp && setUp->isVisible());
        // Forgets the bytes sent so far, so the decoding below sees only what went out while this
        // set-up was open.
        f.server->calls.clear();
        const int before = f.stream->rtcm3Decoder().getMsgCount(1005);
        f.feedEpochs(s, 2, kTypes);
        s += 2;
        // What the rovers got while the dialog was open.
        Rtcm3Framer framer;
        QVector<QByteArray> frames;
        framer.feed(f.server->bytesOf(QStringLiteral("BASE1")), &frames);
        // A new decoder state for each round, so the position and antenna can come only from the
        // frames just collected.
        LibraryRtcm3 lib;
        for (const QByteArray &frame : frames)
            lib.input(frame);
        // Two epochs of three messages make at least six frames.
        QVERIFY(frames.size() >= 6);
        QCOMPARE(lib.rtcm()->sta.pos[0], 4331300.0);
        QCOMPARE(lib.rtcm()->sta.pos[2], 4633130.0);
        QCOMPARE(QByteArray(lib.rtcm()->sta.antdes), QByteArray("NEW ANT"));

        // Saved untouched: the list is the same, so nothing is re-applied.
        button(setUp, "btSave")->click();
        if (row == 0) {
            auto *ecefDialog = qobject_cast<ZideTransEcefDialog *>(setUp);
            QVERIFY(ecefDialog->confirmBox()); // the 3.8 m offset asks first
            ecefDialog->confirmBox()->button(QMessageBox::Ok)->click();
        }
        QCOMPARE(setUp->result(), int(QDialog::Accepted));
        // The saved list must equal the applied one character for character; this is what lets the
        // stream leave its decoder alone.
        QCOMPARE(f.stream->zide().getZideTransList(), QStringList({ecef, station}));
        f.feedEpochs(s, 1, kTypes);
        s += 1;
        // One more epoch after the save has to carry the count past the value read while the
        // dialog was open.
        QVERIFY(f.stream->rtcm3Decoder().getMsgCount(1005) > before);
        // The test runs no event loop of its own here, so deletions requested with deleteLater are
        // carried out explicitly before the next set-up opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The single line comes from the first activation; applying the unchanged list again would
    // have logged it a second time.
    QCOMPARE(f.logCount(QStringLiteral("Translating the ECEF position has been set <b>Active</b>")), 1);
    QCOMPARE(f.logCount(QStringLiteral("Translating of Base Station setup details has been set <b>Active</b>")), 1);

    // A real change is applied: the STATION set-up switched off.
    d->setUpDialog_BtnClicked(1);
    auto *stationDialog = qobject_cast<ZideTransStationDialog *>(d->setUpDialog());
    QVERIFY(stationDialog);
    stationDialog->findChild<QCheckBox *>(QStringLiteral("chkbx_masterOnOff"))->click();
    stationDialog->findChild<QCheckBox *>(QStringLiteral("chkBxForceEmptyMT1230"))->click();
    button(stationDialog, "btSave")->click();
    // The new STATION string is appended after the old one is removed. With ECEF in front it lands
    // at index 1 again.
    QVERIFY(f.stream->zide().getZideTransList().at(1).startsWith(QLatin1String("STATION, Active:N, ")));
    QCOMPARE(f.stream->rtcm3Decoder().state().station_active, quint8(0));
    QVERIFY(f.stream->zide().getForceEmptyMT1230());
    QCOMPARE(d->activeCell(1), QStringLiteral("no"));
    d->accept();
}

void TestZideStationEcef::mt1013List()
{
    StreamFixture f;
    EcefBench bench{{&f}, {}};
    int s = finishAnalysis(f, kTypes);
    f.feedEpochs(s, 2, kTypes);
    QVERIFY(f.stream->isRtcm3());
    // The caster entry lists each type with its interval in seconds. MT1013 counts in tenths of a
    // second, so 1004(1) becomes 10 and 1005(10) becomes 100. The entry's own 1013 is not taken
    // into the list.
    f.mountPt.setStrFormatDetails(QStringLiteral("1004(1),1005(10),1013(10),1033(10)"), true);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    actions.handleTranslateDialog(f.stream.get());
    auto *d = visibleDialog<ZideTransMainDialog>();
    QVERIFY(d);
    // Its Setup button stays disabled; the opener's case is reached directly.
    QVERIFY(!d->findChild<QPushButton *>(QStringLiteral("setup_6"))->isEnabled());
    d->setUpDialog_BtnClicked(6);
    auto *m = qobject_cast<ZideTransMt1013Dialog *>(d->setUpDialog());
    QVERIFY(m);
    // Writes each entry as message/interval, followed by s when its sync flag is set, so a whole
    // list can be compared as one string.
    auto entriesText = [m]() {
        QStringList parts;
        for (const auto &e : m->entries())
            parts << QStringLiteral("%1/%2%3").arg(e.msg).arg(e.interval).arg(e.sync ? QStringLiteral("s") : QString());
        return parts.join(QLatin1Char(' '));
    };
    QCOMPARE(entriesText(), QStringLiteral("1004/10s 1005/100s 1033/100s"));

    // A row's sync box sets that entry's flag and stops the refill.
    auto *table = m->findChild<QTableWidget *>(QStringLiteral("lstMsgs"));
    // Column 3 holds the sync box and row 1 is 1005. The updateTable call that follows would bring
    // the flag back if the list were still refilled from the caster entry.
    qobject_cast<QCheckBox *>(table->cellWidget(1, 3))->click();
    m->updateTable();
    QCOMPARE(entriesText(), QStringLiteral("1004/10s 1005/100 1033/100s"));

    // The base station's own MT1013 is never kept: after a minute of
    // waiting the caster entry is used again.
    m->findChild<QRadioButton *>(QStringLiteral("rbt_FrmBaseStationMsg"))->click();
    m->findChild<QToolButton *>(QStringLiteral("AutoFillButton"))->click();
    QVERIFY(m->statusText().contains(QLatin1String("Waiting for Base Station to send the MT1013 msg... (0 sec)")));
    QVERIFY(m->entries().isEmpty());
    // Each refresh counts as one second of waiting, so sixty calls make up the minute without real
    // time passing.
    for (int i = 0; i < 60; ++i)
        m->updateTable();
    QCOMPARE(m->statusText(), QStringLiteral("Base Station not sending MT1013, switch to use Caster Entry. "));
    QVERIFY(m->findChild<QRadioButton *>(QStringLiteral("rbt_FrmCasterEntry"))->isChecked());
    // The switch to the caster entry only changes the source; it takes one more refresh to fill
    // the list.
    m->updateTable();
    QCOMPARE(m->entries().size(), 3);

    // From the data stream: every counted type, filtered ones left out.
    f.stream->zide().setZideFilterList({1004});
    m->findChild<QRadioButton *>(QStringLiteral("rbt_FrmDataStream"))->click();
    m->findChild<QToolButton *>(QStringLiteral("AutoFillButton"))->click();
    QCOMPARE(entriesText(), QStringLiteral("1004/0 1005/0 1033/0")); // the list was taken when the dialog opened

    // By hand, up to 31 entries.
    m->findChild<QToolButton *>(QStringLiteral("clearButton"))->click();
    QCOMPARE(m->entries().size(), 0);
    auto *add = m->findChild<QToolButton *>(QStringLiteral("addToolButton"));
    add->click();
    ZideTransMt1013AddMsgDialog *a = m->addDialog();
    QVERIFY(a);
    a->findChild<QSpinBox *>(QStringLiteral("spMsgType"))->setValue(1077);
    // Entered in seconds and stored in tenths, so 0.5 becomes 5.
    a->findChild<QDoubleSpinBox *>(QStringLiteral("spMsgRate"))->setValue(0.5);
    a->findChild<QCheckBox *>(QStringLiteral("chBox_Sync"))->setChecked(false);
    a->accept();
    QCOMPARE(entriesText(), QStringLiteral("1077/5"));
    QCOMPARE(f.logCount(QStringLiteral("rate 0, Sync N")), 1);
    // Starts at 1 because one entry is already there; thirty more fill the list. MT1013 holds its
    // message count in 5 bits, which limits it to 31.
    for (int i = 1; i < ZideTransMt1013Dialog::kMaxEntries; ++i) {
        add->click();
        m->addDialog()->accept();
    }
    QCOMPARE(m->entries().size(), 31);
    add->click();
    // Null shows that the full list opened no new dialog and that the pointer to the last accepted
    // one has been cleared.
    QVERIFY(!m->addDialog());
    QVERIFY(m->statusText().contains(QLatin1String("The list is full")));
    QCOMPARE(m->entries().size(), 31);

    // OK with the switch on stores it in the decoder.
    m->findChild<QCheckBox *>(QStringLiteral("chkBx_EnableMT1013translate"))->setChecked(true);
    m->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(f.stream->rtcm3Decoder().getMT1013Active());
    QCOMPARE(d->activeCell(6), QStringLiteral("YES"));
    QCOMPARE(f.logCount(QStringLiteral("Creating MT1013 (System parms and msg rates) has been set <b>Active</b>")), 1);
    d->accept();

    // An unbound dialog stores nothing and counts as cancelled.
    ZideTransMt1013Dialog unbound;
    unbound.findChild<QCheckBox *>(QStringLiteral("chkBx_EnableMT1013translate"))->setChecked(true);
    unbound.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(unbound.result(), int(QDialog::Rejected));
}

void TestZideStationEcef::removedStreamRejectsEverySetUp()
{
    StreamFixture f;
    EcefBench bench{{&f}, {}};
    runEcefStream(f);
    const QStringList list = {QStringLiteral("ECEF, Active:Y, X:1.0, Y:2.0, Z:3.0")};
    f.stream->zide().setZideTransList(list);
    QWidget parent;
    ZideActions actions(bench.streams(), &parent);
    // The row selects the set-up; the refresh method is kept by name because the three dialog
    // classes are called through a plain QDialog pointer.
    struct Case
    {
        int row;
        const char *refresh;
    };
    for (const Case &c : {Case{0, "updateStreamData"}, Case{1, "updateStreamData"}, Case{6, "updateTable"}}) {
        // Makes the stream known again, since the previous round left it hidden and the next
        // set-up has to open on it.
        bench.removed.clear();
        actions.handleTranslateDialog(f.stream.get());
        auto *d = visibleDialog<ZideTransMainDialog>();
        QVERIFY(d);
        d->setUpDialog_BtnClicked(c.row);
        // A QPointer turns null when the dialog is deleted, which the last check of each round
        // relies on.
        QPointer<QDialog> setUp = d->setUpDialog();
        QVERIFY(setUp && setUp->isVisible());
        // Something is changed, then the stream goes.
        if (c.row == 1)
            button(setUp, "bt_RemoveAll")->click();
        else if (c.row == 0)
            edit(setUp, "nX")->setText(QStringLiteral("7.0"));
        // Hidden only after the edit, so there is a pending change that must be thrown away. The
        // STATION and ECEF cases make one; the MT1013 case has none.
        bench.removed.insert(f.stream.get());
        // Runs at once, as the dialog lives in this thread. The refresh looks the stream up, no
        // longer finds it and rejects the dialog.
        QMetaObject::invokeMethod(setUp, c.refresh);
        QCOMPARE(setUp->result(), int(QDialog::Rejected));
        QVERIFY(!setUp->isVisible());
        // The stream object still exists, so its list can be read to prove that the pending edit
        // was not written.
        QCOMPARE(f.stream->zide().getZideTransList(), list);
        QVERIFY(!f.stream->rtcm3Decoder().getMT1013Active());
        d->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!setUp);
    }
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestZideStationEcef)
#include "tst_zidestationecef.moc"
