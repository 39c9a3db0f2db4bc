/*
 * Lets the operator put another ECEF position in place of the one a stream's base station sends,
 * and keeps that choice as one comma-separated "ECEF, ..." text in the stream's translation list.
 * useECEFstr() spreads the stored text over the fields and makeECEFstr() gathers the fields into
 * the text again. X/Y/Z and latitude/longitude/height show the same position: a change to one side
 * rewrites the other, and m_updating stops that from running in circles. A timer fetches the sent
 * values, rebuilds the text and closes the dialog once its stream is no longer current.
 */
#include "ui/zidetransecefdialog.h"

#include "foundation/labels.h"
#include "foundation/positions.h"
#include "foundation/rtklibapi.h"
#include "model/llh.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A stream without an ECEF string starts from this. It is switched off: OK
// on an untouched dialog must never put a dummy equator position on air.
const QString kDefault = QStringLiteral("ECEF, Active:N, X:6378237.00000, Y:0.0, Z:0.0, AntHt:0.0, Yr:0000, sGPS:N, "
                                        "sGLO:N, sGAL:N, sPhy:N, sOsc:N, sQC:0, mt:1005");
// RTKLIB's ecef2pos() and pos2ecef() take and give angles in radians, while the fields and m_base
// hold degrees. Heights are metres on both sides and are not scaled.
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
// These three arrays run in step with each other, with ck_s and ck_n, and with flags in
// showSentValues(). Index 3 is "Phy" on screen, ck_sPhyStat and ck_nPhyStat as object names and "
// sPhy:" in the setting; moving an entry in one array alone would store one indicator under
// another's key.
const char *const kIndicatorTexts[5] = {"GPS", "GLO", "GAL", "Phy", "1 Osc"};
const char *const kIndicatorNames[5] = {"GPS", "GLO", "GAL", "PhyStat", "Osc"};
// The leading space belongs to the key: the setting is split at the commas, which leaves "ECEF", "
// Active:N", " X:..." and so on.
const char *const kIndicatorKeys[5] = {" sGPS:", " sGLO:", " sGAL:", " sPhy:", " sOsc:"};

// The C locale that also refuses "," as a group separator: typed into a
// coordinate it would otherwise pass and cut the number when read.
QLocale numberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

// Reads a field or label as a number; text that is empty, not a number or not finite counts as 0.
// updateStreamData() relies on this: the placeholder "waiting" in sX reads as 0 and so means that
// nothing has been fetched yet.
double number(const QString &text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Fixed-point text with a decimal point whatever the user's locale. A width pads with spaces on
// the left: 1.5 with 4 decimals and width 11 gives five spaces and "1.5000", so such text must be
// trimmed before it goes into an edit field.
QString ecefFixed(double v, int decimals, int width = 0)
{
    return QStringLiteral("%1").arg(v, width, 'f', decimals);
}

// The captions of the X/Y/Z and latitude/longitude/height rows.
QStringList coordinateNames()
{
    return {QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("Z:"),
            QStringLiteral("Lat:"), QStringLiteral("Lon:"), QStringLiteral("Ht:")};
}

QLabel *boldLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The validator restrains what is typed, not what setText() puts in. Stored or computed values can
// therefore lie outside the range, which is why the year is checked again before saving.
QLineEdit *numberEdit(const char *name, double low, double high, int decimals, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(32);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setPlaceholderText(QStringLiteral("none"));
    auto *v = new QDoubleValidator(low, high, decimals, e);
    v->setNotation(QDoubleValidator::StandardNotation);
    v->setLocale(numberLocale());
    e->setValidator(v);
    return e;
}

// One nudge reaches at most 5 m either way. A longer move takes several presses of Apply, each
// starting from where the last one ended.
QDoubleSpinBox *offsetSpin(const char *name, QWidget *parent)
{
    auto *s = new QDoubleSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setLocale(numberLocale());
    s->setRange(-5, 5);
    s->setDecimals(4);
    s->setSingleStep(0.001);
    s->setValue(0);
    return s;
}

} // namespace

ZideTransEcefDialog::ZideTransEcefDialog(QWidget *parent) : QDialog(parent)
{
    // The widgets must exist, with their object names, before connectSlotsByName() pairs them with
    // the on_<object>_<signal> slots. Connecting afterwards also means that the initial values set
    // while building run no slot.
    buildForm();
    QMetaObject::connectSlotsByName(this);
    lbStatus->setText(QStringLiteral("Pending..."));
    setWidgetState(false);
    btnOffsetRemove->setEnabled(false);
    btCancel->setFocus();
}

ZideTransEcefDialog::~ZideTransEcefDialog() = default;

void ZideTransEcefDialog::buildForm()
{
    // Registers the compiled-in resources, which Qt needs when they are linked from a static
    // library; the help button's icon path would find nothing otherwise.
    Q_INIT_RESOURCE(console);
    setObjectName(QStringLiteral("zide_Trans_ECEF_Dialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    resize(630, 518);
    auto *top = new QVBoxLayout(this);

    // Each group appends itself to the same vertical layout, so the order of these calls is the
    // order on screen.
    buildSentGroup(top);
    buildNewGroup(top);
    buildOffsetGroups(top);
    buildSendingRow(top);
}

// The values as sent by the base station.
void ZideTransEcefDialog::buildSentGroup(QVBoxLayout *top)
{
    gbAsSent = new QGroupBox(QStringLiteral("Device Values, as sent by Base Station"), this);
    gbAsSent->setObjectName(QStringLiteral("gbAsSent"));
    gbAsSent->setToolTip(QStringLiteral("<html><body><p>The values the base station is sending now.</p></body></html>"));
    auto *sentBox = new QVBoxLayout(gbAsSent);
    auto *sentBoxes = new QHBoxLayout;
    auto *sent = new QGridLayout;
    sentBox->addLayout(sentBoxes);
    sentBox->addLayout(sent);
    sYear = boldLabel(QStringLiteral("none"), "sYear", gbAsSent);
    sentBoxes->addWidget(new QLabel(QStringLiteral("Year:")));
    sentBoxes->addWidget(sYear);
    for (int i = 0; i < 5; ++i) {
        ck_s[i] = new QCheckBox(QLatin1String(kIndicatorTexts[i]), gbAsSent);
        ck_s[i]->setObjectName(QStringLiteral("ck_s%1").arg(QLatin1String(kIndicatorNames[i])));
        // Shows what the device sends, so the operator cannot tick it; only showSentValues() and
        // clearSentValues() change it.
        ck_s[i]->setEnabled(false);
        sentBoxes->addWidget(ck_s[i]);
    }
    lb_sQCycle = new QLabel(QStringLiteral("QC: xxxx"), gbAsSent);
    lb_sQCycle->setObjectName(QStringLiteral("lb_sQCycle"));
    sentBoxes->addWidget(lb_sQCycle);
    sentBoxes->addStretch();
    sAntHt = boldLabel(QStringLiteral("none"), "sAntHt", gbAsSent);
    sentBoxes->addWidget(new QLabel(QStringLiteral("Ant Ht:")));
    sentBoxes->addWidget(sAntHt);
    sentBoxes->addWidget(new QLabel(QStringLiteral("m")));
    // The three labels of a row read together as "waiting for data". The text also works as a
    // flag, since updateStreamData() fetches the sent values while sX does not read as a number
    // other than 0.
    sX = boldLabel(QStringLiteral("waiting"), "sX", gbAsSent);
    sY = boldLabel(QStringLiteral("for"), "sY", gbAsSent);
    sZ = boldLabel(QStringLiteral("data"), "sZ", gbAsSent);
    sLat = boldLabel(QStringLiteral("waiting"), "sLat", gbAsSent);
    sLon = boldLabel(QStringLiteral("for"), "sLon", gbAsSent);
    sHt = boldLabel(QStringLiteral("data"), "sHt", gbAsSent);
    const QStringList sentNames = coordinateNames();
    QLabel *sentValues[6] = {sX, sY, sZ, sLat, sLon, sHt};
    // Three caption and value pairs to a row. For i = 4, the longitude, the row is 4 / 3 = 1, the
    // caption goes in column 2 and the value in column 3; the value columns take up the spare
    // width.
    for (int i = 0; i < 6; ++i) {
        sent->addWidget(new QLabel(sentNames[i]), i / 3, (i % 3) * 2);
        sent->addWidget(sentValues[i], i / 3, (i % 3) * 2 + 1);
        sent->setColumnStretch((i % 3) * 2 + 1, 1);
    }
    sent->addWidget(new QLabel(QStringLiteral("(m)")), 0, 6);
    sent->addWidget(new QLabel(QStringLiteral("(deg/m)")), 1, 6);
    top->addWidget(gbAsSent);
}

// The new values, with the year warning under them.
void ZideTransEcefDialog::buildNewGroup(QVBoxLayout *top)
{
    const QStringList sentNames = coordinateNames();
    gbNewData = new QGroupBox(QStringLiteral("New Values (check to enable the translation)"), this);
    gbNewData->setObjectName(QStringLiteral("gbNewData"));
    gbNewData->setCheckable(true);
    gbNewData->setToolTip(QStringLiteral("<html><body><p>Unchecking this disables the translation; the values are "
                                         "kept.</p></body></html>"));
    auto *freshBox = new QVBoxLayout(gbNewData);
    auto *newBoxes = new QHBoxLayout;
    auto *fresh = new QGridLayout;
    freshBox->addLayout(newBoxes);
    freshBox->addLayout(fresh);
    nYear = new QLineEdit(gbNewData);
    nYear->setObjectName(QStringLiteral("nYear"));
    nYear->setMaxLength(4);
    nYear->setPlaceholderText(QStringLiteral("none"));
    // 0 to 63 (leading zeros allowed, as stored strings carry "0008"); a
    // typed 64 is refused outright.
    nYear->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("0{0,3}([0-9]|[1-5][0-9]|6[0-3])")), nYear));
    nYear->setToolTip(QStringLiteral("<html><body><p>ITRF realization year, 0 to 63.</p></body></html>"));
    nYear->setMaximumWidth(70);
    newBoxes->addWidget(new QLabel(QStringLiteral("Year:")));
    newBoxes->addWidget(nYear);
    for (int i = 0; i < 5; ++i) {
        ck_n[i] = new QCheckBox(QLatin1String(kIndicatorTexts[i]), gbNewData);
        ck_n[i]->setObjectName(QStringLiteral("ck_n%1").arg(QLatin1String(kIndicatorNames[i])));
        newBoxes->addWidget(ck_n[i]);
    }
    lb_nQCycle = new QLabel(QStringLiteral("QC: xxxx"), gbNewData);
    lb_nQCycle->setObjectName(QStringLiteral("lb_nQCycle"));
    newBoxes->addWidget(lb_nQCycle);
    auto *details = new QToolButton(gbNewData);
    details->setObjectName(QStringLiteral("tBtnOscAndQCdetails"));
    details->setText(QStringLiteral("..."));
    newBoxes->addWidget(details);
    newBoxes->addStretch();
    sBox_nAntHt = new QDoubleSpinBox(gbNewData);
    sBox_nAntHt->setObjectName(QStringLiteral("sBox_nAntHt"));
    sBox_nAntHt->setLocale(numberLocale());
    // The upper limit is 65535 steps of 0.0001 m. The spin box pulls a larger stored height down
    // to this limit when it is loaded.
    sBox_nAntHt->setRange(0, 6.5535);
    sBox_nAntHt->setDecimals(4);
    sBox_nAntHt->setSingleStep(0.0001);
    sBox_nAntHt->setToolTip(QStringLiteral("<html><body><p>Height of the antenna reference point above the position; "
                                           "zero when the position already includes it.</p></body></html>"));
    newBoxes->addWidget(new QLabel(QStringLiteral("Ant Ht:")));
    newBoxes->addWidget(sBox_nAntHt);
    newBoxes->addWidget(new QLabel(QStringLiteral("m")));
    nX = numberEdit("nX", -6999999.9999, 6999999.9999, 5, gbNewData);
    nY = numberEdit("nY", -6999999.9999, 6999999.9999, 5, gbNewData);
    nZ = numberEdit("nZ", -6999999.9999, 6999999.9999, 5, gbNewData);
    nLat = numberEdit("nLat", -89.99, 89.99, 11, gbNewData);
    nLon = numberEdit("nLon", -179.99, 179.99, 11, gbNewData);
    nHt = numberEdit("nHt", -499.99, 4999.99, 4, gbNewData);
    QLineEdit *newValues[6] = {nX, nY, nZ, nLat, nLon, nHt};
    for (int i = 0; i < 6; ++i) {
        fresh->addWidget(new QLabel(sentNames[i]), i / 3, (i % 3) * 2);
        fresh->addWidget(newValues[i], i / 3, (i % 3) * 2 + 1);
        fresh->setColumnStretch((i % 3) * 2 + 1, 1);
    }
    fresh->addWidget(new QLabel(QStringLiteral("m")), 0, 6);
    fresh->addWidget(new QLabel(QStringLiteral("m")), 1, 6);
    top->addWidget(gbNewData);
    lbYearWarning = new QLabel(this);
    lbYearWarning->setObjectName(QStringLiteral("lbYearWarning"));
    lbYearWarning->setWordWrap(true);
    lbYearWarning->hide();
    top->addWidget(lbYearWarning);

    auto *line2 = new QFrame(this);
    line2->setObjectName(QStringLiteral("line_2"));
    line2->setFrameShape(QFrame::HLine);
    line2->setFrameShadow(QFrame::Raised);
    top->addWidget(line2);
}

// The differences from the sent values, and the nudges.
void ZideTransEcefDialog::buildOffsetGroups(QVBoxLayout *top)
{
    const QString delta = QString(QChar(0x0394));
    gbDeltaShifts = new QGroupBox(QStringLiteral("Delta Offset from Source (in meters and degrees)"), this);
    gbDeltaShifts->setObjectName(QStringLiteral("gbDeltaShifts"));
    auto *deltas = new QGridLayout(gbDeltaShifts);
    // Created without a parent; adding them to the group's layout below gives them one, so they
    // are greyed out together with the group.
    deltaX = new QLabel(QStringLiteral("zero"));
    deltaY = new QLabel(QStringLiteral("zero"));
    deltaZ = new QLabel(QStringLiteral("zero"));
    deltaLat = new QLabel(QStringLiteral("none"));
    deltaLon = new QLabel(QStringLiteral("none"));
    deltaHt = new QLabel(QStringLiteral("none"));
    deltaDist = boldLabel(QStringLiteral("zero"), "deltaDist", gbDeltaShifts);
    QLabel *deltaValues[6] = {deltaX, deltaY, deltaZ, deltaLat, deltaLon, deltaHt};
    const char *const deltaNames[6] = {"deltaX", "deltaY", "deltaZ", "deltaLat", "deltaLon", "deltaHt"};
    const QStringList deltaTexts = {QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("Z:"),
                                    QStringLiteral("Lat:"), QStringLiteral("Lon:"), QStringLiteral("Ht:")};
    for (int i = 0; i < 6; ++i) {
        deltaValues[i]->setObjectName(QLatin1String(deltaNames[i]));
        auto *label = new QLabel(QStringLiteral("%1 %2").arg(delta, deltaTexts[i]));
        label->setObjectName(QStringLiteral("lb_%1").arg(QLatin1String(deltaNames[i])));
        deltas->addWidget(label, i / 3, (i % 3) * 2);
        deltas->addWidget(deltaValues[i], i / 3, (i % 3) * 2 + 1);
    }
    deltas->addWidget(new QLabel(QStringLiteral("(m)")), 0, 6);
    deltas->addWidget(new QLabel(QStringLiteral("Dist:")), 0, 7);
    deltas->addWidget(deltaDist, 0, 8);
    deltas->addWidget(new QLabel(QStringLiteral("(deg/m)")), 1, 6);
    top->addWidget(gbDeltaShifts);

    // Nudges.
    auto *gbNudge = new QGroupBox(QStringLiteral("LLH Nudge Offset By   (units in localized meters)"), this);
    gbNudge->setObjectName(QStringLiteral("gbNudge"));
    auto *nudge = new QHBoxLayout(gbNudge);
    spinBox_OffsetLat = offsetSpin("spinBox_OffsetLat", gbNudge);
    spinBox_OffsetLong = offsetSpin("spinBox_OffsetLong", gbNudge);
    spinBox_OffsetHt = offsetSpin("spinBox_OffsetHt", gbNudge);
    const QStringList nudgeTexts = {QStringLiteral("N/S:"), QStringLiteral("E/W:"), QStringLiteral("U/D:")};
    QDoubleSpinBox *spins[3] = {spinBox_OffsetLat, spinBox_OffsetLong, spinBox_OffsetHt};
    for (int i = 0; i < 3; ++i) {
        nudge->addWidget(new QLabel(QStringLiteral("%1 %2").arg(delta, nudgeTexts[i])));
        nudge->addWidget(spins[i]);
    }
    nudge->addWidget(new QLabel(QStringLiteral("m")));
    auto *apply = new QPushButton(QStringLiteral("Apply"), gbNudge);
    apply->setObjectName(QStringLiteral("btnOffsetApply"));
    // Auto-default is switched off on every push button here but Cancel, so that Enter pressed in
    // a number field does not apply an offset or save.
    apply->setAutoDefault(false);
    apply->setToolTip(QStringLiteral("Move the new position by the offsets in metres"));
    btnOffsetRemove = new QPushButton(QStringLiteral("Remove"), gbNudge);
    btnOffsetRemove->setObjectName(QStringLiteral("btnOffsetRemove"));
    btnOffsetRemove->setAutoDefault(false);
    btnOffsetRemove->setToolTip(QStringLiteral("Undo the last Apply"));
    auto *reset = new QPushButton(QStringLiteral(" Reset Offset"), gbNudge);
    reset->setObjectName(QStringLiteral("btReset"));
    reset->setAutoDefault(false);
    reset->setToolTip(QStringLiteral("Start the new values from the values the base station sends"));
    nudge->addWidget(apply);
    nudge->addWidget(btnOffsetRemove);
    nudge->addWidget(reset);
    top->addWidget(gbNudge);
}

// The message type and rate, the warning and status lines, and the buttons.
void ZideTransEcefDialog::buildSendingRow(QVBoxLayout *top)
{
    auto *row6 = new QHBoxLayout;
    // Radio buttons exclude each other within one parent. The two group boxes keep the message
    // type and the sending rate as separate choices; with a common parent, picking a rate would
    // clear the type.
    auto *gbType = new QGroupBox(QStringLiteral("Message Type to Send"), this);
    gbType->setObjectName(QStringLiteral("gbMsgTypeToSend"));
    gbType->setToolTip(QStringLiteral("<html><body><p>MT1006 suits a non-zero antenna height, MT1005 a zero "
                                      "one.</p></body></html>"));
    auto *typeLayout = new QHBoxLayout(gbType);
    rBt_MT1005 = new QRadioButton(QStringLiteral("MT 1005"), gbType);
    rBt_MT1005->setObjectName(QStringLiteral("rBt_MT1005"));
    rBt_MT1006 = new QRadioButton(QStringLiteral("MT 1006"), gbType);
    rBt_MT1006->setObjectName(QStringLiteral("rBt_MT1006"));
    rBt_MTauto = new QRadioButton(QStringLiteral("Auto"), gbType);
    rBt_MTauto->setObjectName(QStringLiteral("rBt_MTauto"));
    rBt_MTauto->setChecked(true);
    typeLayout->addWidget(rBt_MT1005);
    typeLayout->addWidget(rBt_MT1006);
    typeLayout->addWidget(rBt_MTauto);
    auto *gbRate = new QGroupBox(QStringLiteral("Maximum Message Sending Rate "), this);
    gbRate->setObjectName(QStringLiteral("gbMsgSendingRate"));
    gbRate->setToolTip(QStringLiteral("<html><body><p>On Arrival replaces every arriving message; \"No more than\" "
                                      "sends the translated message at most once per interval (once every 5 seconds "
                                      "is typical).</p></body></html>"));
    auto *rateLayout = new QHBoxLayout(gbRate);
    rBt_SendOnArrive = new QRadioButton(QStringLiteral("On Arrival"), gbRate);
    rBt_SendOnArrive->setObjectName(QStringLiteral("rBt_SendOnArrive"));
    rBt_SendOnArrive->setChecked(true);
    rBt_SendEvery = new QRadioButton(QStringLiteral("No more than Once every:"), gbRate);
    rBt_SendEvery->setObjectName(QStringLiteral("rBt_SendEvery"));
    cboBx_MaxSendRate = new QComboBox(gbRate);
    cboBx_MaxSendRate->setObjectName(QStringLiteral("cboBx_MaxSendRate"));
    rateLayout->addWidget(rBt_SendOnArrive);
    rateLayout->addWidget(rBt_SendEvery);
    rateLayout->addWidget(cboBx_MaxSendRate);
    rateLayout->addWidget(new QLabel(QStringLiteral("sec")));
    row6->addWidget(gbType);
    row6->addWidget(gbRate);
    top->addLayout(row6);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    top->addWidget(line);
    lbWarnOnLargeOffset = boldLabel(QString(), "lbWarnOnLargeOffset", this);
    lbWarnOnLargeOffset->setWordWrap(true);
    top->addWidget(lbWarnOnLargeOffset);
    lbStatus = boldLabel(QStringLiteral("status line here"), "lbStatus", this);
    lbStatus->setWordWrap(true);
    lbStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(lbStatus);

    auto *buttons = new QHBoxLayout;
    auto *recapture = new QPushButton(QStringLiteral("Recapture"), this);
    recapture->setObjectName(QStringLiteral("btRecapture"));
    recapture->setAutoDefault(false);
    recapture->setToolTip(QStringLiteral("Forget the values shown as sent and read them again from the stream"));
    btMapIt = new QPushButton(QStringLiteral("Map It"), this);
    btMapIt->setObjectName(QStringLiteral("btMapIt"));
    btMapIt->setAutoDefault(false);
    btMapIt->setToolTip(QStringLiteral("Show both positions on a map"));
    auto *help = new QToolButton(this);
    help->setObjectName(QStringLiteral("helpToolButton"));
    help->setText(QStringLiteral("..."));
    help->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    help->setToolTip(QStringLiteral("<html><head/><body><p>Open help page in browser</p></body></html>"));
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("btSave"));
    save->setAutoDefault(false);
    save->setToolTip(QStringLiteral("Keep these values; they take effect when the translations dialog closes"));
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setToolTip(QStringLiteral("Discard the changes made here"));
    buttons->addWidget(recapture);
    buttons->addWidget(btMapIt);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(btCancel);
    top->addLayout(buttons);

    cboBx_MaxSendRate->addItems({QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                                 QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("30"), QStringLiteral("35"),
                                 QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("60")});
    cboBx_MaxSendRate->setCurrentText(QStringLiteral("10"));
    cboBx_MaxSendRate->setEditable(false);
}

// Binds the dialog to a stream and loads its stored setting. If the binding is refused, or the
// stream has no decoded RTCM, it returns before the fields are loaded and the timer starts.
void ZideTransEcefDialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    if (!m_binding.bind(stream, lookup))
        return;
    setWindowTitle(QStringLiteral("Translating the ECEF value for: %1").arg(m_binding.displayName()));
    m_list = stream->zide().getZideTransList();
    m_found = stream->zide().transSettingFor(QStringLiteral("ECEF"));
    m_saved = m_list;
    if (!stream->rtcm3Decoder().state().hasRtcm())
        return; // nothing decoded: no station to translate
    m_usable = true;
    // True only when the stream had an ECEF setting of its own; with the default text in the
    // fields no "loaded" message is shown.
    if (useECEFstr(m_found)) {
        const QString text = QStringLiteral("Loaded last ECEF values for editing (adding an offset)");
        lbStatus->setText(text);
        m_binding.log(text, 6);
    }
    // X, Y and Z stay as loaded (not recomputed from the rounded latitude,
    // longitude and height), so an untouched dialog writes back the very
    // string it read and closing it changes nothing in the stream.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideTransEcefDialog::updateStreamData);
    m_timer->start(950);
}

bool ZideTransEcefDialog::isNewDataActive() const
{
    return gbNewData->isChecked();
}

QString ZideTransEcefDialog::offsetDistanceText() const
{
    return deltaDist->text();
}

QString ZideTransEcefDialog::warningText() const
{
    return lbWarnOnLargeOffset->text();
}

QString ZideTransEcefDialog::statusText() const
{
    return lbStatus->text();
}

// Null unless the question about a large offset is open.
QMessageBox *ZideTransEcefDialog::confirmBox() const
{
    return m_confirm.data();
}

QString ZideTransEcefDialog::maxSendRateText() const
{
    return cboBx_MaxSendRate->currentText();
}

// Rebuilds the setting first, so the list also holds edits made since the last timer tick.
QStringList ZideTransEcefDialog::getTransList()
{
    makeECEFstr();
    return m_list;
}

// The words do double duty: they are shown in the QC labels, and makeECEFstr() finds the number
// again by searching the label for them. Changing a word here means changing it there too. A
// number outside 0 to 3 gives an empty text, which is stored as 0.
QString ZideTransEcefDialog::qcText(int indicator)
{
    switch (indicator) {
    case 0:
        return QStringLiteral(" NA");
    case 1:
        return QStringLiteral(" Cort");
    case 2:
        return QStringLiteral(" NotC");
    case 3:
        return QStringLiteral(" Resv");
    default:
        return QString();
    }
}

// setChecked() does not emit clicked(), so on_gbNewData_clicked() does not run and the delta group
// and the map button have to be switched here as well.
void ZideTransEcefDialog::setWidgetState(bool on)
{
    gbNewData->setChecked(on);
    gbDeltaShifts->setEnabled(on);
    btMapIt->setEnabled(on);
}

void ZideTransEcefDialog::on_gbNewData_clicked(bool checked)
{
    gbDeltaShifts->setEnabled(checked);
    btMapIt->setEnabled(checked);
}

// Loads a setting into the fields and returns whether it was the stream's own. A text that is
// empty or does not begin with "ECEF" is replaced by kDefault, and the result is then false. A key
// with no value leaves its field as it was.
bool ZideTransEcefDialog::useECEFstr(const QString &setting)
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::useECEFstr()"), 4);
    QString text = setting;
    bool own = true;
    if (text.isEmpty() || !text.startsWith(QLatin1String("ECEF"))) {
        text = kDefault;
        own = false;
    }
    const QStringList parts = text.split(QLatin1Char(','));
    auto value = [&parts](const char *key) { return valueAfterKey(parts, QLatin1String(key)); };
    QString v = value(" Active:");
    if (!v.isEmpty())
        gbNewData->setChecked(v == QLatin1String("Y"));
    // The text goes in exactly as stored, without passing through number(), so its decimals
    // survive. Each change runs the field's slot and refreshes the latitude row from a half-loaded
    // position; the xyzToLlh() call at the end settles it.
    QLineEdit *xyz[3] = {nX, nY, nZ};
    const char *const xyzKeys[3] = {" X:", " Y:", " Z:"};
    for (int i = 0; i < 3; ++i)
        if (!(v = value(xyzKeys[i])).isEmpty())
            xyz[i]->setText(v);
    if (!(v = value(" AntHt:")).isEmpty())
        sBox_nAntHt->setValue(number(v));
    if (!(v = value(" Yr:")).isEmpty())
        nYear->setText(v);
    for (int i = 0; i < 5; ++i)
        if (!(v = value(kIndicatorKeys[i])).isEmpty())
            ck_n[i]->setChecked(v == QLatin1String("Y"));
    if (!(v = value(" sQC:")).isEmpty())
        lb_nQCycle->setText(QStringLiteral("QC:%1").arg(qcText(v.toInt())));
    // Must come after the antenna height: setting that spin box runs its slot, which picks MT1006
    // or MT1005 by itself. Read in this order the stored type wins, so a height of 1.5 stored with
    // mt:1005 comes back as MT1005.
    if (!(v = value(" mt:")).isEmpty()) {
        if (v.contains(QLatin1String("1005")))
            rBt_MT1005->setChecked(true);
        else if (v.contains(QLatin1String("1006")))
            rBt_MT1006->setChecked(true);
        else
            rBt_MTauto->setChecked(true);
    }
    bool ok = false;
    const QString rate = value(" MaxRate:");
    // A missing key gives an empty text, which converts to 0 and means On Arrival. The box is then
    // set to 5 as a starting point should the operator choose a fixed interval.
    if (rate.toInt(&ok) > 0 && ok) {
        rBt_SendEvery->setChecked(true);
        const int index = cboBx_MaxSendRate->findText(rate);
        // findText() returns -1 for a rate that is not in the list. Selecting that index would
        // blank the box, and the stored rate with it, so the current choice stays instead.
        if (index >= 0)
            cboBx_MaxSendRate->setCurrentIndex(index);
    } else {
        rBt_SendOnArrive->setChecked(true);
        cboBx_MaxSendRate->setCurrentText(QStringLiteral("5"));
    }
    xyzToLlh();
    // Called directly because setText() emits no textChanged when the text stays the same. A
    // stored year such as 0064 gets past the validator and has to raise the warning here.
    on_nYear_textChanged(nYear->text());
    return own;
}

// Builds the setting from the fields and stores it in m_list. The timer, getTransList() and the
// save path all call it, so it has to give the same text for the same fields, however often it
// runs.
QString ZideTransEcefDialog::makeECEFstr()
{
    // The QC value has no field of its own and is read back from the label. Searching for the word
    // copes with both forms, "QC: Cort" from a stored setting and "QC:  Cort" with two spaces from
    // the station; the untouched "QC: xxxx" matches nothing and stays 0.
    const QString qc = lb_nQCycle->text();
    int sqc = 0;
    if (qc.contains(QLatin1String("NA")))
        sqc = 0;
    else if (qc.contains(QLatin1String("Cort")))
        sqc = 1;
    else if (qc.contains(QLatin1String("NotC")))
        sqc = 2;
    else if (qc.contains(QLatin1String("Resv")))
        sqc = 3;
    auto yn = [](const QCheckBox *b) { return b->checkState() == Qt::Unchecked ? QStringLiteral("N") : QStringLiteral("Y"); };
    // Position and year are copied as text and not converted, so loading and storing does not
    // round them. The nine strings go into one arg() call, which keeps text from one field from
    // being searched for the next placeholder.
    QString setting = QStringLiteral("ECEF, Active:%1, X:%2, Y:%3, Z:%4, AntHt:%5, Yr:%6, sGPS:%7, sGLO:%8, sGAL:%9")
                          .arg(gbNewData->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"), nX->text(), nY->text(),
                               nZ->text(), ecefFixed(sBox_nAntHt->value(), 4), nYear->text(), yn(ck_n[0]), yn(ck_n[1]),
                               yn(ck_n[2]));
    setting += QStringLiteral(", sPhy:%1, sOsc:%2, sQC:%3, mt:%4")
                   .arg(yn(ck_n[3]), yn(ck_n[4]), QString::number(sqc),
                        rBt_MT1005->isChecked() ? QStringLiteral("1005") : QStringLiteral("1006"));
    // On Arrival is stored by leaving the key out, which is how useECEFstr() recognises it.
    if (rBt_SendEvery->isChecked())
        setting += QStringLiteral(", MaxRate:%1").arg(cboBx_MaxSendRate->currentText());
    // The timer comes through here about once a second, so the text is logged only when it differs
    // from the last one.
    if (setting != m_lastLogged) {
        m_lastLogged = setting;
        m_binding.trace(QStringLiteral("The ECEF setting string is: ") + setting.toHtmlEscaped(), 2);
    }
    // Takes out the first ECEF entry and appends the new one, so repeated calls do not pile up
    // entries. The ECEF entry ends up last in the list, and the other translations keep their
    // order among themselves.
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).startsWith(QLatin1String("ECEF"))) {
            m_list.removeAt(i);
            break;
        }
    }
    m_list << setting;
    return setting;
}

// The timer tick: closes the dialog if its stream has gone, fetches the sent values if they are
// still wanted, then refreshes the status line and the setting.
void ZideTransEcefDialog::updateStreamData()
{
    if (!m_binding.isBound())
        return;
    if (!m_binding.isCurrent()) {
        // The timer stops first so that no further tick reaches a closed dialog. An open question
        // is rejected next; its handler sees a result other than OK and does not save.
        if (m_timer)
            m_timer->stop();
        if (m_confirm)
            m_confirm->reject();
        reject();
        return;
    }
    // Remembered before the labels change and given back afterwards, so that a tick does not take
    // the cursor from a field being typed in.
    QWidget *focus = focusWidget();
    if (!m_binding.console())
        return;
    const sta_t *sta = m_binding.stream()->rtcm3Decoder().state().sta();
    // Runs while sX reads as 0, and only once the station has a non-zero X. After that the sent
    // values stand still, giving the operator a fixed reference, until Recapture puts the
    // placeholder back.
    if (number(sX->text()) == 0 && sta && sta->pos[0] != 0)
        showSentValues();
    lbStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbStatus->setText(m_binding.statusLine(QString()));
    if (focus)
        focus->setFocus();
    makeECEFstr();
}

// Copies the station's position, antenna height, year and indicators from the decoder to the
// labels, and works out latitude, longitude and height from the position.
void ZideTransEcefDialog::showSentValues()
{
    ProcessStream *s = m_binding.stream();
    const sta_t *sta = s ? s->rtcm3Decoder().state().sta() : nullptr;
    if (!sta)
        return;
    const RtcmStationIndicators &ind = s->rtcm3Decoder().state().sta_ind;
    sX->setText(ecefFixed(sta->pos[0], 4, 11));
    sY->setText(ecefFixed(sta->pos[1], 4, 11));
    sZ->setText(ecefFixed(sta->pos[2], 4, 11));
    sAntHt->setText(ecefFixed(sta->hgt, 4));
    // Padded to four digits, so year 8 becomes "0008", which the validator of the new year also
    // accepts.
    sYear->setText(QStringLiteral("%1").arg(sta->itrf, 4, 10, QLatin1Char('0')));
    // Has to follow the order of the kIndicator arrays, because the index picks the check box.
    const quint8 flags[5] = {ind.ind_gps, ind.ind_glo, ind.ind_gal, ind.ind_ref, ind.ind_osc};
    for (int i = 0; i < 5; ++i)
        ck_s[i]->setChecked(flags[i] != 0);
    lb_sQCycle->setText(QStringLiteral("QC: %1").arg(qcText(ind.quarter_cycle)));
    double pos[3];
    ecef2pos(sta->pos, pos);
    sLat->setText(ecefFixed(pos[0] * kRadToDeg, 11));
    sLon->setText(ecefFixed(pos[1] * kRadToDeg, 11));
    sHt->setText(ecefFixed(pos[2], 4));
}

// Putting "waiting" back in sX is what makes the next tick fetch the values again; clearing the
// other labels only keeps old figures from being read as fresh ones.
void ZideTransEcefDialog::clearSentValues()
{
    sX->setText(QStringLiteral("waiting"));
    sY->setText(QStringLiteral("for"));
    sZ->setText(QStringLiteral("data"));
    for (QLabel *l : {sLat, sLon, sHt, sAntHt, sYear, lb_sQCycle})
        l->clear();
    for (QCheckBox *b : ck_s)
        b->setChecked(false);
}

void ZideTransEcefDialog::on_btRecapture_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_btRecapture_clicked()"), 4);
    clearSentValues();
    if (ProcessStream *s = m_binding.stream())
        s->setStationLocated(false);
    // Visible only until the next tick, which writes the regular status line over it.
    lbStatus->setText(QStringLiteral("Current stream ECEF values purged, reloading from stream..."));
}

// Copies the sent values to the new ones and switches the translation on. If the station has no
// position yet, the seven text fields are emptied instead, and empty coordinates count as 0.
void ZideTransEcefDialog::on_btReset_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_btReset_clicked()"), 4);
    ProcessStream *s = m_binding.stream();
    if (!s || !s->rtcm3Decoder().state().hasRtcm())
        return;
    const sta_t *sta = s->rtcm3Decoder().state().sta();
    // All seven fields change as one step. Without the flag, setting X would recompute the
    // latitude from a mixture of old and new coordinates, and setting the latitude would then
    // overwrite X.
    m_updating = true;
    QLineEdit *to[7] = {nX, nY, nZ, nYear, nLat, nLon, nHt};
    QLabel *from[7] = {sX, sY, sZ, sYear, sLat, sLon, sHt};
    const bool located = sta && sta->pos[0] != 0 && !sX->text().isEmpty();
    // trim removes the padding that showSentValues() gives X, Y and Z for alignment.
    for (int i = 0; i < 7; ++i)
        to[i]->setText(located ? from[i]->text().trimmed() : QString());
    for (int i = 0; i < 5; ++i)
        ck_n[i]->setChecked(ck_s[i]->isChecked());
    lb_nQCycle->setText(lb_sQCycle->text());
    m_updating = false;
    on_nYear_textChanged(nYear->text());
    // The position just copied becomes the undo point, so Remove leads back to it after later
    // edits by hand.
    saveOffsetBase();
    updateOffsetDisplay();
    setWidgetState(true);
}

// Records the state that Remove restores and the position that a nudge starts from. m_undo holds
// the antenna height first and X, Y, Z after it, which lets &m_undo[1] serve as the three-element
// vector for ecef2pos(). m_base is the same position in degrees and metres.
void ZideTransEcefDialog::saveOffsetBase()
{
    m_undo[0] = sBox_nAntHt->value();
    m_undo[1] = number(nX->text());
    m_undo[2] = number(nY->text());
    m_undo[3] = number(nZ->text());
    double pos[3];
    ecef2pos(&m_undo[1], pos);
    m_base[0] = pos[0] * kRadToDeg;
    m_base[1] = pos[1] * kRadToDeg;
    m_base[2] = pos[2];
    btnOffsetRemove->setEnabled(true);
}

// Moves the new position by the three nudges, given in metres. North and east are turned into
// degrees at the present position, the height is simply added, and X, Y and Z are computed from
// the result.
void ZideTransEcefDialog::on_btnOffsetApply_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_btnOffsetApply_clicked()"), 4);
    // Leaves before m_updating is set; returning with the flag on would stop the coordinate fields
    // from following each other.
    if (!gbNewData->isChecked()) {
        lbWarnOnLargeOffset->setText(QStringLiteral("Enable the check box: <b>New Values</b> before use."));
        return;
    }
    m_updating = true;
    // Taken anew on each press, so nudges add up: two presses at 1 m north move the position 2 m,
    // and Remove takes back the last metre only.
    saveOffsetBase();
    const double ns = spinBox_OffsetLat->value();
    const double ew = spinBox_OffsetLong->value();
    const double ud = spinBox_OffsetHt->value();
    double north = 0, east = 0;
    // north and east are used as the metres covered by a step of 1e-8 degrees. With north =
    // 0.0011, a nudge of 1.1 m gives 1.1 * 1e-8 / 0.0011 = 0.00001 degrees. A rate of 0 or less
    // leaves that direction unmoved, which avoids dividing by zero.
    metresPerDegree(m_base[0], m_base[1], 1e-8, &north, &east);
    const double dLat = north > 0 ? ns * 1e-8 / north : 0.0;
    const double dLon = east > 0 ? ew * 1e-8 / east : 0.0;
    if (m_binding.isVerbose()) {
        LLH base;
        base.latitude = m_base[0];
        base.longitude = m_base[1];
        base.height = m_base[2];
        m_binding.log(QStringLiteral("LL Rates: Lat rate:<b>%1</b> Lon rate:<b>%2</b> (One 1/10th microDeg to cm at %3)")
                          .arg(QString::number(north, 'g', 6), QString::number(east, 'g', 6),
                               MountPt::llhHtml(base, true)),
                      4);
        m_binding.log(QStringLiteral("Localized Offsets: Y/Lat <b>%1</b>m becomes <b>%2</b>deg, X/Lon <b>%3</b>m becomes "
                                     "<b>%4</b>deg &nbsp;&nbsp; Ht is <b>%5</b>m")
                          .arg(ecefFixed(ns, 5), ecefFixed(dLat, 9), ecefFixed(ew, 5), ecefFixed(dLon, 9), ecefFixed(ud, 5)),
                      4);
    }
    const double lat = m_base[0] + dLat;
    const double lon = m_base[1] + dLon;
    const double height = m_base[2] + ud;
    // Written while m_updating is still on, so a moved longitude is not converted together with
    // the old latitude.
    nLon->setText(ecefFixed(lon, 12));
    nLat->setText(ecefFixed(lat, 12));
    nHt->setText(ecefFixed(height, 5));
    m_updating = false;
    // Passes the numbers themselves and not the text just shown, so X, Y and Z do not pick up the
    // rounding of the fields.
    llhToXyz(lat, lon, height);
    btnOffsetRemove->setEnabled(true);
}

// Restores the position and antenna height from the last saveOffsetBase(). There is one level of
// undo, so the button goes grey until Apply or Reset saves a new one. The coordinates come back
// with five decimals, even if they were typed with fewer.
void ZideTransEcefDialog::on_btnOffsetRemove_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_btnOffsetRemove_clicked()"), 4);
    nX->setText(ecefFixed(m_undo[1], 5));
    nY->setText(ecefFixed(m_undo[2], 5));
    nZ->setText(ecefFixed(m_undo[3], 5));
    sBox_nAntHt->setValue(m_undo[0]);
    xyzToLlh();
    btnOffsetRemove->setEnabled(false);
}

// Derives latitude, longitude and height from X, Y and Z, which it leaves alone. For the default X
// of 6378237 with Y and Z at 0 it shows 0 degrees, 0 degrees and a height of 100 m, the distance
// above the WGS84 ellipsoid.
void ZideTransEcefDialog::xyzToLlh()
{
    // Keeps the three setText() calls below from calling llhToXyz(), which would replace the typed
    // X, Y and Z with rounded ones. The flag is cleared at the end, not put back, so a caller in
    // the middle of its own guarded step must finish that step first.
    m_updating = true;
    const double r[3] = {number(nX->text()), number(nY->text()), number(nZ->text())};
    double pos[3];
    ecef2pos(r, pos);
    nLat->setText(ecefFixed(pos[0] * kRadToDeg, 12));
    nLon->setText(ecefFixed(pos[1] * kRadToDeg, 12));
    nHt->setText(ecefFixed(pos[2], 5));
    m_updating = false;
    updateOffsetDisplay();
}

// For typed input; an empty or half-typed field counts as 0 until it is complete.
void ZideTransEcefDialog::llhToXyz()
{
    llhToXyz(number(nLat->text()), number(nLon->text()), number(nHt->text()));
}

// The counterpart of xyzToLlh(): takes degrees and metres, writes X, Y and Z, and leaves the
// latitude row alone so that the cursor stays put while typing. It clears m_updating at the end in
// the same way.
void ZideTransEcefDialog::llhToXyz(double lat, double lon, double height)
{
    m_updating = true;
    const double pos[3] = {lat * kDegToRad, lon * kDegToRad, height};
    double r[3];
    pos2ecef(pos, r);
    nX->setText(ecefFixed(r[0], 5));
    nY->setText(ecefFixed(r[1], 5));
    nZ->setText(ecefFixed(r[2], 5));
    m_updating = false;
    updateOffsetDisplay();
}

// Grades a move of d metres. The upper limits are exclusive: 2.9 m gives no text unless the height
// rose by more than 2 m, 3 m is already moderate, and 200 m is huge. An empty result matters
// beyond the display, because on_btSave_clicked() then saves without asking.
QString ZideTransEcefDialog::offsetWarning(double d, double dHt)
{
    if (d < 3)
        return dHt > 2 ? QStringLiteral("Delta Height Change is large") : QString();
    if (d < 5)
        return QStringLiteral("Moderate Offset");
    if (d < 10)
        return QStringLiteral("<font color=red><b>Large Offset</b></font>, are you sure?");
    if (d < 200)
        return QStringLiteral("<font color=red><b>WARNING: Very Large Offset</b></font>, are you sure?");
    if (d > 10618000 && d < 10619000)
        return QStringLiteral("<font color=green><b>HINT:</b></font> Press the button <b><i>Reset Offset</i></b> to get "
                              "a realistic starting point.");
    return QStringLiteral("<font color=red><b>WARNING: Huge Offset</b></font>, this is probably nonsense. <br>Press "
                          "<b><i>Reset Offset</i></b> to start with better values.");
}

// Compares the new position with the one the decoder holds now, not with the text of the sent
// labels, and writes the differences, the distance and the warning.
void ZideTransEcefDialog::updateOffsetDisplay()
{
    // Puts the flag back as it was, so this can run inside a guarded step as well as outside one.
    const bool wasUpdating = m_updating;
    m_updating = true;
    ProcessStream *s = m_binding.stream();
    const sta_t *sta = s ? s->rtcm3Decoder().state().sta() : nullptr;
    // Without a station the sent position is the origin, and the distance is then the length of
    // the new vector. The default values give 6378237 m, which falls under the huge offset
    // warning.
    const double sent[3] = {sta ? sta->pos[0] : 0.0, sta ? sta->pos[1] : 0.0, sta ? sta->pos[2] : 0.0};
    const double fresh[3] = {number(nX->text()), number(nY->text()), number(nZ->text())};
    double sentPos[3], freshPos[3];
    ecef2pos(sent, sentPos);
    ecef2pos(fresh, freshPos);
    const double dx = sent[0] - fresh[0], dy = sent[1] - fresh[1], dz = sent[2] - fresh[2];
    const double dLat = (freshPos[0] - sentPos[0]) * kRadToDeg;
    const double dLon = (freshPos[1] - sentPos[1]) * kRadToDeg;
    const double dHt = freshPos[2] - sentPos[2];
    deltaX->setText(ecefFixed(dx, 5, 11));
    deltaY->setText(ecefFixed(dy, 5, 11));
    deltaZ->setText(ecefFixed(dz, 5, 11));
    deltaLat->setText(ecefFixed(dLat, 12));
    deltaLon->setText(ecefFixed(dLon, 12));
    deltaHt->setText(ecefFixed(dHt, 5));
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    deltaDist->setText(distanceText(d, 4, false, true));
    lbWarnOnLargeOffset->setText(offsetWarning(d, dHt));
    m_updating = wasUpdating;
}

// The change from the sent to the new antenna height in millimetres, with the sign always shown
// for a change. From 1.5000 m to 1.6250 m it is (1.625 - 1.5) * 1000, shown as "+125.0mm" with the
// user's decimal sign. A sent height still reading "none" counts as 0.
QString ZideTransEcefDialog::antennaHeightChangeText() const
{
    const double sent = number(sAntHt->text());
    const double fresh = sBox_nAntHt->value();
    const double change = (fresh - sent) * 1000;
    return QStringLiteral("%1%L2mm%3")
        .arg(change > 0 ? QStringLiteral("+") : QString())
        .arg(change, 0, 'f', 1)
        .arg(sent != 0 && fresh == 0 ? QStringLiteral(" (Set to zero)") : QString());
}

// MT1006 has a field for the antenna height and MT1005 has none, so a non-zero height selects
// MT1006. This also replaces a choice of Auto, and the operator can still pick another type
// afterwards.
void ZideTransEcefDialog::on_sBox_nAntHt_valueChanged(double value)
{
    (value != 0 ? rBt_MT1006 : rBt_MT1005)->setChecked(true);
}

// An empty year is accepted. The check repeats what the validator does for typing, because years
// loaded from a setting or copied from the station are not validated.
bool ZideTransEcefDialog::yearAcceptable() const
{
    const QString text = nYear->text().trimmed();
    if (text.isEmpty())
        return true;
    bool ok = false;
    const int year = text.toInt(&ok);
    return ok && year >= 0 && year <= kMaxYear;
}

// Reads the field and not the argument, so that other methods can call it to bring the warning up
// to date.
void ZideTransEcefDialog::on_nYear_textChanged(const QString &)
{
    if (yearAcceptable()) {
        lbYearWarning->clear();
        lbYearWarning->hide();
    } else {
        // The year is escaped because the label shows rich text and a stored setting can hold any
        // characters.
        lbYearWarning->setText(QStringLiteral("<font color=red><b>Year %1 cannot be sent</b></font>: the ITRF year "
                                              "field holds 0 to %2. Change it before saving.")
                                   .arg(nYear->text().toHtmlEscaped())
                                   .arg(kMaxYear));
        lbYearWarning->show();
    }
}

// Runs for typing and for setText() alike; m_updating tells the two apart, so that the code's own
// writes start no second conversion. The slots for Y and Z work the same way.
void ZideTransEcefDialog::on_nX_textChanged(const QString &)
{
    if (!m_updating)
        xyzToLlh();
}

void ZideTransEcefDialog::on_nY_textChanged(const QString &)
{
    if (!m_updating)
        xyzToLlh();
}

void ZideTransEcefDialog::on_nZ_textChanged(const QString &)
{
    if (!m_updating)
        xyzToLlh();
}

// The opposite direction: a typed latitude, longitude or height recomputes X, Y and Z from all
// three fields.
void ZideTransEcefDialog::on_nLat_textChanged(const QString &)
{
    if (!m_updating)
        llhToXyz();
}

void ZideTransEcefDialog::on_nLon_textChanged(const QString &)
{
    if (!m_updating)
        llhToXyz();
}

void ZideTransEcefDialog::on_nHt_textChanged(const QString &)
{
    if (!m_updating)
        llhToXyz();
}

void ZideTransEcefDialog::on_tBtnOscAndQCdetails_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_tBtnOscAndQCdetails_clicked()"), 4);
}

void ZideTransEcefDialog::on_btMapIt_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_btMapIt_clicked()"), 4);
}

// Only logs. The chosen rate takes effect when makeECEFstr() next reads the box.
void ZideTransEcefDialog::on_cboBx_MaxSendRate_currentIndexChanged(int index)
{
    if (m_binding.console())
        m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_cboBx_SendRate_currentIndexChanged(%1)").arg(index), 4);
}

void ZideTransEcefDialog::on_helpToolButton_clicked()
{
    emit helpRequested(QStringLiteral("kb/knowledge-base/zide-translate"));
}

// The setting is rebuilt before closing because the last tick may be older than the last edit.
void ZideTransEcefDialog::finishSave()
{
    makeECEFstr();
    accept();
}

// Refuses a year out of range, saves at once when there is no warning or the translation is
// switched off, and otherwise asks first. In that last case the saving happens later, in the
// handler of the question.
void ZideTransEcefDialog::on_btSave_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_btSave_clicked()"), 4);
    if (!yearAcceptable()) {
        lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        lbStatus->setText(QStringLiteral("<font color=red><b>Not saved</b></font>: the year must be 0 to %1.").arg(kMaxYear));
        // Restarts the interval so that the refusal stays readable for a full 950 ms before the
        // next tick writes its status line.
        if (m_timer)
            m_timer->start();
        return;
    }
    const QString warning = lbWarnOnLargeOffset->text();
    if (warning.isEmpty() || !gbNewData->isChecked()) {
        finishSave();
        return;
    }
    // open() does not block, so this method can be entered again; a question that is already open
    // is not asked twice.
    if (m_confirm)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Confirm you want to add this offset..."),
                                QStringLiteral("These values move the ECEF position by a considerable amount,<br>an "
                                               "offset of <b>%1</b> meters.<br><br>Are you <b>sure</b> you wish to do "
                                               "this? <br>It may make the resulting data stream useless for others.")
                                    .arg(deltaDist->text().toHtmlEscaped()),
                                QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setInformativeText(warning);
    m_confirm = box;
    // The box is still emitting this signal, so it is removed with deleteLater() and not deleted
    // on the spot. m_confirm is cleared at once, which lets the next Save ask again.
    connect(box, &QMessageBox::finished, this, [this, box](int result) {
        box->deleteLater();
        m_confirm.clear();
        // The stream may have gone while the question was open, so OK alone is not enough to save.
        if (result == QMessageBox::Ok && m_binding.isCurrent())
            finishSave();
    });
    box->open();
}

void ZideTransEcefDialog::on_btCancel_clicked()
{
    m_binding.trace(QStringLiteral("In zide_TransECEF_Dialog::on_btCancel_clicked()"), 4);
    makeECEFstr();
    reject();
}
