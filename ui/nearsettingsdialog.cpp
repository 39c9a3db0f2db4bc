/*
 * Builds and runs the form on which an operator edits one NEAR stream. The constructor lays out
 * the widgets, then setUp() copies the stream's values into them and connects the slots, in that
 * order, so that filling the form sets nothing off. While the form is open, the name and region
 * fields are checked as editing ends, and a refused text blocks OK. Most values reach the stream
 * only in accept(), but the region tick and the edited station list are written to it at once, so
 * the caller should pass a copy it can drop. Distances are kilometres on the form and metres in
 * the stream.
 */
#include "ui/nearsettingsdialog.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/nearest.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotsettings.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "ui/nearaddstreamdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The distance defaults of a new NEAR stream, in metres, from the one table.
double nearDefault(const char *key)
{
    // Searches the slot settings table by exact key, so the spelling used by callers, such as
    // "hystersis", has to match the table's own. The value comes back in metres and callers divide
    // by 1000 for the form.
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::Near, 0)) {
        if (qstrcmp(k.key, key) == 0)
            return k.value.toDouble();
    }
    // An unknown key gives 0, which a distance box then raises to the low end of its range; the
    // baseline box, for example, would show 10 km.
    return 0;
}

// Qt wraps rich text tool tips at a width of its own; the nobr tags keep each sentence on one line
// and br sets the breaks.
const char kNameTip[] = "<nobr>The MountPt name rovers ask for to reach this NEAR pool.</nobr><br>"
                        "<nobr>A single word of letters, digits, \"_\" and \"-\".</nobr>";
const char kRegionTip[] = "<nobr>The region or city shown in the caster table entry.</nobr>";
const char kMaxBaseLineTip[] = "<nobr>A base further from the rover than this is never used.</nobr>";
const char kHysteresisTip[] = "<nobr>A new base must be closer by at least this distance</nobr><br>"
                              "<nobr>before a connected rover is moved to it.</nobr>";
const char kSpanTip[] = "<nobr>Pool members further apart than this are not averaged into the pool centre.</nobr>";
const char kLatTip[] = "<nobr>The latitude of the regional centre point (decimal degrees).</nobr>";
const char kLonTip[] = "<nobr>The longitude of the regional centre point (decimal degrees).</nobr>";
const char kRadiusTip[] = "<nobr>Only bases within this distance of the centre point join the pool.</nobr>";

} // namespace

NearSettingsDialog::NearSettingsDialog(TheServer *server, QWidget *parent) : QDialog(parent), m_server(server)
{
    // Has to come first: contentBox() below returns pointers that buildForm() fills in.
    buildForm();
    // The four RTCM 2 and state space boxes are shown as set, never edited.
    for (int bit : {NearRtcm2Type9, NearRtcm2Type1819, NearSsr, NearPrivate}) {
        contentBox(bit)->setChecked(false);
        contentBox(bit)->setEnabled(false);
    }
    m_contentFlags = 0;
}

NearSettingsDialog::~NearSettingsDialog() = default;

// Finds the check box for one content flag. Box i stands for the value 1 << i, so 4 gives the box
// at index 2, Galileo.
QCheckBox *NearSettingsDialog::contentBox(int bit) const
{
    for (int i = 0; i < 11; ++i) {
        if ((1 << i) == bit)
            return m_content[i];
    }
    // Reached for 0, for several flags combined or for a flag beyond the eleventh. Callers use the
    // result without a test, so they must pass exactly one known flag.
    return nullptr;
}

QPushButton *NearSettingsDialog::okButton() const
{
    // The button belongs to the button box and exists because buildForm() asks for the standard Ok
    // button.
    return m_buttons->button(QDialogButtonBox::Ok);
}

// Creates the widgets once, with starting values that setUp() replaces when it is given a stream.
// Widgets are parented to the dialog or to their group box, so Qt deletes them along with it.
void NearSettingsDialog::buildForm()
{
    setObjectName(QStringLiteral("NearSettingsDialog"));
    setWindowTitle(QStringLiteral("NEARest MountPt Settings"));
    setWindowModality(Qt::ApplicationModal);
    resize(375, 615);
    setMaximumWidth(500);
    auto *layout = new QVBoxLayout(this);

    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(QStringLiteral("<b>MountPt: </b>"), this);
    nameLabel->setToolTip(QString::fromLatin1(kNameTip));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("lineEdit_MountPtStr"));
    m_name->setMinimumWidth(150);
    m_poolType = new QComboBox(this);
    m_poolType->setObjectName(QStringLiteral("cbGNSStype"));
    // A placeholder entry; setUp() clears the combo and adds the full list of pool types.
    m_poolType->addItem(QStringLiteral("RTCM 3.x"));
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_poolType);
    layout->addLayout(nameRow);
    m_warnings = new QLabel(this);
    m_warnings->setObjectName(QStringLiteral("lbMountPtWarnings"));
    m_multiCasterList = new QLabel(this);
    m_multiCasterList->setObjectName(QStringLiteral("lbMultiCasterList"));
    layout->addWidget(m_warnings);
    layout->addWidget(m_multiCasterList);

    auto *regionRow = new QHBoxLayout;
    auto *regionLabel = new QLabel(QStringLiteral("Region Name:"), this);
    regionLabel->setToolTip(QString::fromLatin1(kRegionTip));
    m_region = new QLineEdit(this);
    m_region->setObjectName(QStringLiteral("lineEdit_CityStr"));
    m_casters = new QPushButton(QStringLiteral("Casters..."), this);
    m_casters->setObjectName(QStringLiteral("btnMulitCaster"));
    m_casters->setEnabled(false);
    m_help = new QToolButton(this);
    m_help->setObjectName(QStringLiteral("toolButton"));
    m_help->setText(QStringLiteral("i"));
    m_help->setIcon(QIcon(QStringLiteral(":/images/webInformation.png")));
    regionRow->addWidget(regionLabel);
    regionRow->addWidget(m_region, 1);
    regionRow->addWidget(m_casters);
    regionRow->addWidget(m_help);
    layout->addLayout(regionRow);

    auto *distance = new QGroupBox(QStringLiteral("Distance Settings"), this);
    distance->setObjectName(QStringLiteral("groupDistance"));
    auto *dist = new QGridLayout(distance);
    // Range is set before value because a spin box cuts a value to its current range: with Qt's
    // default upper limit of 99.99, a baseline of 150 km would end up as 99.99.
    auto kmBox = [distance](const char *name, int decimals, double lo, double hi, double step, double value) {
        auto *b = new QDoubleSpinBox(distance);
        b->setObjectName(QLatin1String(name));
        b->setDecimals(decimals);
        b->setRange(lo, hi);
        b->setSingleStep(step);
        b->setValue(value);
        return b;
    };
    // The NEAR core caps the baseline at 250 km.
    m_maxBaseLine = kmBox("dsbMaxAllowedBaseLine", 1, 10, Nearest::kMaxBaseLineCap / 1000.0, 10,
                          nearDefault("maxBaseLine") / 1000.0);
    m_hysteresis = kmBox("dsbHystersis", 1, 0.1, 100, 2, nearDefault("hystersis") / 1000.0);
    m_maxSpan = new QSpinBox(distance);
    m_maxSpan->setObjectName(QStringLiteral("sbMaxSpan"));
    m_maxSpan->setRange(25, 1000);
    m_maxSpan->setSingleStep(10);
    // This box takes whole kilometres, so int() drops any fraction of the default.
    m_maxSpan->setValue(int(nearDefault("maxSpan") / 1000.0));
    const struct
    {
        const char *label;
        const char *tip;
        QWidget *box;
    } distRows[] = {{"Maximum Baseline Distance", kMaxBaseLineTip, m_maxBaseLine},
                    {"Hysteresis Distance", kHysteresisTip, m_hysteresis},
                    {"Max Span to Average Over", kSpanTip, m_maxSpan}};
    int r = 0;
    for (const auto &row : distRows) {
        auto *label = new QLabel(QLatin1String(row.label), distance);
        label->setToolTip(QString::fromLatin1(row.tip));
        // The box shares its label's tip, so hovering over either one explains the setting.
        row.box->setToolTip(label->toolTip());
        dist->addWidget(label, r, 0);
        dist->addWidget(row.box, r, 1);
        dist->addWidget(new QLabel(QStringLiteral("Km"), distance), r, 2);
        ++r;
    }
    m_resetDistances = new QPushButton(QStringLiteral("Reset"), distance);
    m_resetDistances->setObjectName(QStringLiteral("btnResetDistances"));
    // After the loop r is 3, which puts the Reset button in the row below the three distances.
    dist->addWidget(m_resetDistances, r, 0);
    dist->addWidget(new QLabel(QStringLiteral("<i>Control rover connection distances</i>"), distance), r, 1, 1, 2);
    layout->addWidget(distance);

    m_regionGroup = new QGroupBox(QStringLiteral("Use a Regional Center Point"), this);
    m_regionGroup->setObjectName(QStringLiteral("groupRegionalCetnerPt"));
    // Unticking a checkable group makes Qt disable the widgets inside it, so the centre point can
    // only be edited while the region is in use.
    m_regionGroup->setCheckable(true);
    auto *reg = new QGridLayout(m_regionGroup);
    m_lat = new QDoubleSpinBox(m_regionGroup);
    m_lat->setObjectName(QStringLiteral("dsbRegionPtLat"));
    // Eight decimals of a degree are about a millimetre on the ground, so rounding in the box does
    // not visibly move the centre point.
    m_lat->setDecimals(8);
    m_lat->setRange(-90, 90);
    m_lon = new QDoubleSpinBox(m_regionGroup);
    m_lon->setObjectName(QStringLiteral("dsbRegionPtLon"));
    m_lon->setDecimals(8);
    m_lon->setRange(-180, 180);
    m_radius = new QDoubleSpinBox(m_regionGroup);
    m_radius->setObjectName(QStringLiteral("dsbRegionPtRadius"));
    m_radius->setDecimals(3);
    m_radius->setRange(5, 5000);
    m_radius->setValue(50);
    const struct
    {
        const char *label;
        const char *unit;
        const char *tip;
        QWidget *box;
    } regRows[] = {{"Latitude", "DD.ddd", kLatTip, m_lat},
                   {"Longitude", "DD.ddd", kLonTip, m_lon},
                   {"Radius Limit", "Km", kRadiusTip, m_radius}};
    r = 0;
    for (const auto &row : regRows) {
        auto *label = new QLabel(QLatin1String(row.label), m_regionGroup);
        label->setToolTip(QString::fromLatin1(row.tip));
        row.box->setToolTip(label->toolTip());
        reg->addWidget(label, r, 0);
        reg->addWidget(row.box, r, 1);
        reg->addWidget(new QLabel(QLatin1String(row.unit), m_regionGroup), r, 2);
        ++r;
    }
    layout->addWidget(m_regionGroup);

    m_listGroup = new QGroupBox(QStringLiteral("Use Only Listed Base Stations in Pool"), this);
    m_listGroup->setObjectName(QStringLiteral("groupListedStations"));
    m_listGroup->setCheckable(true);
    // Qt leaves a group ticked when it becomes checkable, so the station list has to be switched
    // off explicitly.
    m_listGroup->setChecked(false);
    auto *list = new QHBoxLayout(m_listGroup);
    m_listLabel = new QLabel(QStringLiteral("~"), m_listGroup);
    m_listLabel->setObjectName(QStringLiteral("lb_listedStations"));
    m_listLabel->setWordWrap(true);
    // Station names come from peers: shown as they are, never as markup.
    m_listLabel->setTextFormat(Qt::PlainText);
    m_editList = new QPushButton(QStringLiteral("Edit List..."), m_listGroup);
    m_editList->setObjectName(QStringLiteral("btnEditListedStations"));
    m_editList->setFixedSize(75, 23);
    list->addWidget(m_listLabel, 1);
    list->addWidget(m_editList);
    layout->addWidget(m_listGroup);

    m_contentGroup = new QGroupBox(QStringLiteral("Parse and Require Specific Stream Content"), this);
    m_contentGroup->setObjectName(QStringLiteral("groupRequiredContents"));
    m_contentGroup->setCheckable(true);
    auto *grid = new QGridLayout(m_contentGroup);
    // The order of these rows fixes the meaning of each flag: the row at index i is read and
    // written as 1 << i, so "L2 Data" at index 6 is 64. Moving or inserting a row would change
    // what stored masks mean. The grid positions are independent of that order and leave row 1
    // free for the minimum satellite counts.
    const struct
    {
        const char *text;
        const char *name;
        int row, column;
    } boxes[11] = {{"GPS", "chkBk_NeedGPS", 0, 0},
                   {"GLONASS", "chkBk_NeedGLONASS", 0, 1},
                   {"Galileo", "chkBk_NeedGalileo", 0, 2},
                   {"Compass", "chkBk_NeedCompass", 0, 3},
                   {"Observables", "chkBk_NeedObserables", 2, 0},
                   {"Ephemeris ", "chkBk_NeedEphemeris", 2, 1},
                   {"L2 Data", "chkBk_NeedL2Data", 2, 2},
                   {"StateSpace", "chkBk_NeedStateSpace", 2, 3},
                   {"Types 1,9", "chkBk_NeedTypes1_9", 3, 0},
                   {"Types 18,19", "chkBk_NeedTypes18_19", 3, 1},
                   {"Private", "chkBk_NeedTypePrivate", 3, 2}};
    for (int i = 0; i < 11; ++i) {
        m_content[i] = new QCheckBox(QLatin1String(boxes[i].text), m_contentGroup);
        m_content[i]->setObjectName(QLatin1String(boxes[i].name));
        grid->addWidget(m_content[i], boxes[i].row, boxes[i].column);
    }
    // The lowest count is 1, so a stream that holds 0 is shown as 1 and stored as 1 on OK.
    auto svBox = [this](const char *name, int hi, int value) {
        auto *b = new QSpinBox(m_contentGroup);
        b->setObjectName(QLatin1String(name));
        b->setRange(1, hi);
        b->setValue(value);
        b->setPrefix(QStringLiteral("Min "));
        b->setSuffix(QStringLiteral(" SVs"));
        return b;
    };
    m_minGps = svBox("sBox_MinGPS", 32, 5);
    m_minGlo = svBox("sBox_MinGLO", 24, 2);
    m_minGal = svBox("sBox_MinGAL", 30, 2);
    m_minCompass = svBox("sBox_MinCompass", 35, 2);
    // Each minimum sits in the same column as its constellation's check box, directly beneath it.
    grid->addWidget(m_minGps, 1, 0);
    grid->addWidget(m_minGlo, 1, 1);
    grid->addWidget(m_minGal, 1, 2);
    grid->addWidget(m_minCompass, 1, 3);
    m_resetContents = new QPushButton(QStringLiteral("Reset"), m_contentGroup);
    m_resetContents->setObjectName(QStringLiteral("btnResetStreamContents"));
    grid->addWidget(m_resetContents, 3, 3);
    layout->addWidget(m_contentGroup);

    m_sendEcef = new QCheckBox(QStringLiteral("Send ECEF message at connection start"), this);
    m_sendEcef->setObjectName(QStringLiteral("chkBk_SendECEFonConnect"));
    m_hide = new QCheckBox(QStringLiteral("Hide Caster Entry"), this);
    m_hide->setObjectName(QStringLiteral("chkBx_HideInCasterTable"));
    layout->addWidget(m_sendEcef);
    layout->addWidget(m_hide);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    // Goes to this class's accept(), which saves the form before closing; Cancel goes straight to
    // QDialog and saves nothing.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &NearSettingsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    // The slot's name has the form that Qt's connectSlotsByName() looks for, but nothing here
    // calls that function, so this line makes the connection. Calling it as well would open the
    // help page twice per click.
    connect(m_help, &QToolButton::clicked, this, &NearSettingsDialog::on_toolButton_clicked);
}

void NearSettingsDialog::log(const QString &text, int level) const
{
    // Without a console the entry is silently dropped, so callers need no test of their own.
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

// Ties the form to a stream and a console. Call it once with a stream, before the dialog is shown:
// a second such call would connect the slots again, and each would then run twice per signal.
void NearSettingsDialog::setUp(Nearest *stream, Console *console, bool verbose)
{
    m_stream = stream;
    m_console = console;
    m_verbose = verbose;
    m_owner = m_tag = QStringLiteral("GUI");
    m_poolType->clear();
    // fillFromStream() and accept() use the combo index itself as the pool type, and index 0 is
    // treated as RTCM 3. That holds only while the enum starts at 0 and runs without gaps.
    for (int type = NearRtcm3; type <= NearAnyCmr; ++type)
        m_poolType->addItem(nearPoolTypeName(type), type);
    // With no stream the form keeps its built-in values, the slots stay unconnected and OK just
    // closes the dialog.
    if (!stream)
        return;
    // Must come before the connections. Otherwise setting the region tick here would call
    // setUseRegion() on the stream and empty its pools merely because the form was opened.
    fillFromStream();
    connect(m_resetDistances, &QPushButton::pressed, this, &NearSettingsDialog::onSettingsResetClicked);
    connect(m_resetContents, &QPushButton::pressed, this, &NearSettingsDialog::onContentsResetClicked);
    // This signal comes when editing ends, by Return or loss of focus, so a half-typed name is not
    // refused at each key.
    connect(m_name, &QLineEdit::editingFinished, this, &NearSettingsDialog::onMountPtNameChanged);
    connect(m_region, &QLineEdit::editingFinished, this, &NearSettingsDialog::onRegionNameChanged);
    connect(m_poolType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NearSettingsDialog::onPoolTypeComboIndexChanged);
    connect(m_regionGroup, &QGroupBox::toggled, this, &NearSettingsDialog::onUseRegionChecked);
    for (QCheckBox *box : m_content)
        connect(box, &QCheckBox::toggled, this, &NearSettingsDialog::onContentCheckboxChecked);
    connect(m_listGroup, &QGroupBox::toggled, this, &NearSettingsDialog::onUseStationListCheckboxChecked);
    connect(m_editList, &QPushButton::pressed, this, &NearSettingsDialog::onEditListedStationsClicked);
}

void NearSettingsDialog::fillFromStream()
{
    Nearest *s = m_stream;
    m_poolType->setCurrentIndex(s->getPoolType());
    m_name->setText(s->mountPt().name());
    m_region->setText(s->getRegionStr());
    // Out of range values show, and are later stored, at the range's end.
    m_maxBaseLine->setValue(s->getMaxBaseLine() / 1000.0);
    m_hysteresis->setValue(s->getHysteresis() / 1000.0);
    // The fraction is cut, not rounded: a span of 60500 m shows as 60 and is stored as 60000 m on
    // OK, even if the operator never touched it.
    m_maxSpan->setValue(int(s->getMaxSpan() / 1000.0));
    m_regionGroup->setChecked(s->getUseRegion());
    m_lat->setValue(s->regionCentre().position.latitude);
    m_lon->setValue(s->regionCentre().position.longitude);
    m_radius->setValue(s->getRegionRadius() / 1000.0);
    m_contentGroup->setChecked(s->getUseParse());
    // The whole mask is kept beside the boxes, since accept() stores the mask and not the ticks. A
    // mask of 81 (64 + 16 + 1) ticks GPS, Observables and L2 Data.
    m_contentFlags = s->getContentTypes();
    for (int i = 0; i < 11; ++i)
        m_content[i]->setChecked(m_contentFlags & (1 << i));
    m_sendEcef->setChecked(s->getSendECEFmsg());
    m_minGps->setValue(s->getMinGPS());
    m_minGlo->setValue(s->getMinGLO());
    m_minGal->setValue(s->getMinGAL());
    m_minCompass->setValue(s->getMinCompass());
    m_listGroup->setChecked(s->getUseStationList());
    m_listLabel->setText(s->stationListText(QStringLiteral(", ")));
    m_hide->setChecked(s->mountPt().isHidden());
}

void NearSettingsDialog::clearContentBoxes()
{
    // Once setUp() has connected the boxes, each one that goes from ticked to clear also drops its
    // bit from m_contentFlags through onContentCheckboxChecked(). The minimum satellite counts are
    // left as they are.
    for (QCheckBox *box : m_content)
        box->setChecked(false);
    m_sendEcef->setChecked(false);
}

// Only RTCM 3 pools are parsed for content. Back on RTCM 3 the stream's own
// content settings return, not the ones edited in between.
void NearSettingsDialog::onPoolTypeComboIndexChanged(int index)
{
    if (!m_stream)
        return;
    if (index == 0) {
        m_contentGroup->setEnabled(true);
        // The group was unticked when another type was chosen; it is ticked again only if the
        // stream itself parses its content.
        if (m_stream->getUseParse())
            m_contentGroup->setChecked(true);
        m_contentFlags = m_stream->getContentTypes();
        // The loop reads a local copy because each box that changes calls
        // onContentCheckboxChecked(), which writes m_contentFlags while the loop is running.
        const int flags = m_contentFlags;
        for (int i = 0; i < 11; ++i) {
            m_content[i]->setEnabled(true);
            m_content[i]->setChecked(flags & (1 << i));
        }
        m_contentFlags = flags;
        return;
    }
    // Empties the form's boxes, and through their signals the mask, but leaves the stream's own
    // content settings alone, which is what lets a return to RTCM 3 bring them back.
    clearContentBoxes();
    m_contentGroup->setChecked(false);
    m_contentGroup->setEnabled(false);
    for (QCheckBox *box : m_content)
        box->setEnabled(false);
}

void NearSettingsDialog::onContentCheckboxChecked(bool checked)
{
    // The box is recognised through sender(), so this works only when called by a signal. In a
    // direct call no box matches, bit stays 0 and the mask is unchanged. Ticking Galileo (index 2)
    // turns a mask of 81 into 85; unticking it gives 81 again.
    int bit = 0;
    for (int i = 0; i < 11; ++i) {
        if (sender() == m_content[i])
            bit = 1 << i;
    }
    if (checked)
        m_contentFlags |= bit;
    else
        m_contentFlags &= ~bit;
}

// Changes only the boxes; the stream gets the default distances when OK is pressed.
void NearSettingsDialog::onSettingsResetClicked()
{
    m_maxBaseLine->setValue(nearDefault("maxBaseLine") / 1000.0);
    m_hysteresis->setValue(nearDefault("hystersis") / 1000.0);
    m_maxSpan->setValue(int(nearDefault("maxSpan") / 1000.0));
}

void NearSettingsDialog::onContentsResetClicked()
{
    // Clearing first drops choices outside the default set; the three ticks below then put their
    // bits back into the mask through the toggled signal.
    clearContentBoxes();
    contentBox(NearGps)->setChecked(true);
    contentBox(NearObservables)->setChecked(true);
    contentBox(NearL2)->setChecked(true);
    m_sendEcef->setChecked(true);
    m_minGps->setValue(6);
    m_minGlo->setValue(3);
    m_minGal->setValue(3);
    m_minCompass->setValue(3);
}

void NearSettingsDialog::onUseRegionChecked(bool on)
{
    // Empties the given stream's pools at once; the table's working copy is
    // dropped on Cancel, so the live stream changes only on OK.
    if (m_stream)
        m_stream->setUseRegion(on);
}

// Only logs. The tick itself is read from the group box when accept() runs.
void NearSettingsDialog::onUseStationListCheckboxChecked(bool)
{
    if (m_verbose)
        log(QStringLiteral("in button call NearSettingsDialog::onUseStationListCheckboxChecked()"), 4);
}

// Each switch adds characters to the refused set: a the comma, b the semicolon, c the parentheses,
// d the dot and plus, e the underscore and f the hyphen. The characters in the fixed string are
// refused whatever the switches say. "Base,1" therefore fails as a MountPt name, where a is true,
// but passes as a region name, where a is false.
bool NearSettingsDialog::hasForbiddenChars(const QString &text, bool a, bool b, bool c, bool d, bool e, bool f)
{
    QString group;
    if (a)
        group += QLatin1Char(',');
    if (b)
        group += QLatin1Char(';');
    if (c)
        group += QStringLiteral("()");
    if (d)
        group += f ? QStringLiteral(".+-") : QStringLiteral(".+");
    if (e)
        group += QLatin1Char('_');
    if (f)
        group += QLatin1Char('-');
    static const QString always = QStringLiteral(":@%^#$&<>*!?\\/[]{}='");
    for (const QChar ch : text) {
        if (group.contains(ch) || always.contains(ch))
            return true;
    }
    return false;
}

// Returns the reason for refusing a name, or an empty string when it is accepted. The first
// failing test decides the message, and the empty test has to stay ahead of the look at the first
// character.
QString NearSettingsDialog::validateMountPtName(const QString &input) const
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return QStringLiteral("The MountPt string requires non-blank text");
    if (hasForbiddenChars(text, true, true, true, true, false, false))
        return QStringLiteral("MountPt must contain only: A~Z,a~z,0~9,_-");
    // Without a server the setting cannot be read, and a leading digit is refused.
    const bool firstDigit = m_server && m_server->settings().allowFirstDigitBases();
    if (text.at(0).isDigit() && !firstDigit)
        return QStringLiteral("MountPt must start with a char");
    // Outer blanks are already gone, so more than one part means a blank inside: "BASE 01" splits
    // into two and is refused.
    if (text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size() > 1)
        return QStringLiteral("MountPts must be a single word");
    // 24 characters pass and 25 do not. Despite the mild wording, this and the next message block
    // the name like the others.
    if (text.size() > 24)
        return QStringLiteral("<b>Long</b>, MountPts are generally only 4~12 chars in length");
    if (text.size() == 1)
        return QStringLiteral("<b>Short</b>, MountPts are generally  4~12 chars in length");
    // With no server or no caster table the two tests for names already in use are skipped.
    CasterTableManagement *t = m_server ? m_server->casterTable() : nullptr;
    // The exact match is tested first; otherwise a true duplicate would be reported as differing
    // only in case.
    if (t && t->registry().containsMountPt(text, true))
        return QStringLiteral("<b>Dupe</b> That MountPt name is already in use. ");
    if (t && t->registry().hasNameIgnoringCase(text))
        return QStringLiteral("Is VERY similar to another, differing only in case");
    return QString();
}

// Follows the same convention as the name check, with an empty result meaning accepted, but a
// region may be left blank and may hold commas and several words.
QString NearSettingsDialog::validateRegionName(const QString &text)
{
    if (text.isEmpty())
        return QString();
    if (hasForbiddenChars(text, false, true, true, true, false, false))
        return QStringLiteral("City names must contain only: A~Z,a~z,0~9,_-,");
    if (text.at(0).isDigit())
        return QStringLiteral("City name must start with a char");
    if (text.size() > 24)
        return QStringLiteral("<b>Long</b>, City names are generally < 24 chars in length");
    if (text.size() == 1)
        return QStringLiteral("<b>Short</b>, City names are generally at least 2 chars in length");
    return QString();
}

// Puts the old text back, disables OK and shows the reason. OK stays disabled until a later run of
// onMountPtNameChanged() or onRegionNameChanged() accepts its field. Setting the text from code
// does not emit editingFinished, so the restore does not start another check.
void NearSettingsDialog::refuse(QLineEdit *field, const QString &restore, const QString &title, const QString &reason)
{
    field->setText(restore);
    okButton()->setEnabled(false);
    auto *box = new QMessageBox(QMessageBox::Warning, title, reason, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("nameRefusal"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Using the field as context makes Qt drop the connection if the field is destroyed first, so
    // the lambda never runs on a dead pointer.
    connect(box, &QMessageBox::finished, field, [field]() { field->setFocus(); });
    // open() returns at once instead of waiting, so the message box lives on the heap and deletes
    // itself when closed.
    box->open();
}

void NearSettingsDialog::onMountPtNameChanged()
{
    if (!m_stream)
        return;
    const QString current = m_stream->mountPt().name();
    // An unchanged name skips the rules. The stream's own name may already be registered and would
    // otherwise be refused as a duplicate of itself.
    if (m_name->text() == current) {
        okButton()->setEnabled(true);
        return;
    }
    const QString reason = validateMountPtName(m_name->text());
    if (reason.isEmpty())
        okButton()->setEnabled(true);
    else
        refuse(m_name, current, QStringLiteral("Bad Mount Point Name"), reason);
}

void NearSettingsDialog::onRegionNameChanged()
{
    if (!m_stream)
        return;
    // As with the name, a region the stream already holds is accepted untested, even if it would
    // fail today's rules.
    if (m_region->text() == m_stream->getRegionStr()) {
        okButton()->setEnabled(true);
        return;
    }
    const QString reason = validateRegionName(m_region->text());
    if (reason.isEmpty())
        okButton()->setEnabled(true);
    else
        refuse(m_region, m_stream->getRegionStr(), QStringLiteral("Bad Regional Name"), reason);
}

// Writes the form back to the stream, turning kilometres into metres: 10 on the form becomes
// 10000.
void NearSettingsDialog::accept()
{
    if (Nearest *s = m_stream) {
        s->mountPt().setName(m_name->text());
        s->setPoolType(m_poolType->currentIndex());
        s->setRegionStr(m_region->text());
        s->setMaxBaseLine(m_maxBaseLine->value() * 1000.0);
        s->setHysteresis(m_hysteresis->value() * 1000.0);
        s->setMaxSpan(m_maxSpan->value() * 1000.0);
        s->setUseRegion(m_regionGroup->isChecked());
        s->setRegionCentre(m_lat->value(), m_lon->value());
        s->setRegionRadius(m_radius->value() * 1000.0);
        s->setUseParse(m_contentGroup->isChecked());
        s->setContentTypes(m_contentFlags);
        s->setSendECEFmsg(m_sendEcef->isChecked());
        s->setMinGPS(m_minGps->value());
        s->setMinGLO(m_minGlo->value());
        s->setMinGAL(m_minGal->value());
        s->setMinCompass(m_minCompass->value());
        s->setUseStationList(m_listGroup->isChecked());
        s->setStationList(m_listLabel->text());
        // Has to follow setStationList(), so that the count is that of the new list. A ticked
        // group with no stations is stored as not in use.
        if (s->stationCount() == 0)
            s->setUseStationList(false);
        s->mountPt().setHidden(m_hide->isChecked());
    }
    // Comes last because it emits accepted(); a listener then finds the stream already updated.
    QDialog::accept();
}

void NearSettingsDialog::onEditListedStationsClicked()
{
    if (m_verbose)
        log(QStringLiteral("in button call NearSettingsDialog::onEditListedStationsClicked()"), 4);
    if (!m_stream)
        return;
    auto *dlg = new near_AddStreamDialog(this);
    dlg->setObjectName(QStringLiteral("stationListDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The tick comes from the form, so a change not yet saved carries over, while the names come
    // from the stream, which the handler below keeps in step with the label.
    dlg->setUp(m_server, m_stream->mountPt().name(), m_listGroup->isChecked(),
               m_stream->stationListText(QStringLiteral(",")));
    // The list dialog opens without blocking, so its result is collected here. Reading dlg is
    // still valid at this point, because delete-on-close only schedules the deletion for later.
    connect(dlg, &QDialog::accepted, this, [this, dlg]() {
        if (!m_stream)
            return;
        m_listGroup->setChecked(dlg->isListUsed());
        m_listLabel->setText(dlg->listText(QStringLiteral(", ")));
        // Names, weights and offsets go into the stream as soon as the list dialog is accepted,
        // not when this form is. Cancelling the form afterwards does not undo them here; that
        // depends on the caller dropping its working copy.
        m_stream->setStationNames(dlg->names());
        m_stream->setStationWeights(dlg->weights());
        m_stream->setStationOffsets(dlg->offsets());
        // An empty list switches the feature off in both the stream and the form, so the two
        // agree. The note is logged whether or not verbose logging is on.
        if (dlg->stationCount() == 0) {
            m_stream->setUseStationList(false);
            m_listGroup->setChecked(false);
            log(QStringLiteral("<font color=blue><b>NOTE:</b></font> The NEAR Station List was set to be active, but no "
                               "stations were added to the list, so control was reset."),
                4);
        }
    });
    dlg->open();
}

void NearSettingsDialog::on_toolButton_clicked()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("near-settings"));
}
