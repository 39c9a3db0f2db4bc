/*
 * Edits one of three related translation settings, picked by m_kind, through a single shared form.
 * setProcessStream() binds the stream, takes its translation list into m_list, fills the widgets
 * through useSetting() and then warns when the decoder has not counted the message types the
 * translation needs. makeSetting() goes the other way: it turns the widgets into setting text and
 * puts that in place of the old entry in m_list. The caller collects the result with
 * getTransList(), so setProcessStream() has to come first, or the list would hold nothing but this
 * one entry.
 */
#include "ui/zidetransfamilydialog.h"

#include "foundation/labels.h"
#include "streams/processstream.h"

#include "ui_zidetransfamilydialog.h"

namespace {

// Both ends of the range are included, so from == to tests a single type, as in anyCounted(stream,
// 1004, 1004). The loop stops at the first type with a count above zero.
bool anyCounted(ProcessStream *s, int from, int to)
{
    for (int m = from; m <= to; ++m)
        if (s->rtcm3Decoder().getMsgCount(m) > 0)
            return true;
    return false;
}

const char kCaution[] = "<font color=red><b>CAUTION</b></font>: ";

} // namespace

ZideTransFamilyDialog::ZideTransFamilyDialog(Kind kind, QWidget *parent)
    : QDialog(parent), ui(new Ui::ZideTransFamilyDialog), m_kind(kind)
{
    // Has to run first: it creates the widgets and the layout used below, and it connects the
    // on_<object>_clicked slots by name, so renaming a button or its slot breaks the link without
    // a compile error.
    ui->setupUi(this);
    const bool msm = kind == LegacyToMsm;
    const bool legacy = kind == MsmToLegacy;
    // RemoveL2 has no message type to choose, so the whole picker is hidden; the other two kinds
    // each show only their own radio buttons.
    ui->gb_MSMmsgPicker->setVisible(msm || legacy);
    for (QWidget *w : {ui->rb_UseMSM4, ui->rb_UseMSM5, ui->rb_UseMSM6, ui->rb_UseMSM7})
        w->setVisible(msm);
    for (QWidget *w : {ui->rb_UseMT1002, ui->rb_UseMT1003, ui->rb_UseMT1004})
        w->setVisible(legacy);
    switch (kind) {
    case RemoveL2:
        resize(374, 267);
        layout()->setContentsMargins(19, layout()->contentsMargins().top(), 19, 19);
        ui->label->setText(QStringLiteral(
            "All L2 observation content is removed from MT1004 (GPS L1 and L2, it becomes MT1002) and MT1012 "
            "(GLONASS L1 and L2, it becomes MT1010). The last observation flag is not changed.<br>Of value when "
            "rovers cannot use L2 and a smaller payload is wanted.<br>GPS or GLONASS content as a whole is removed "
            "with the Filter settings and the Last Observation translation."));
        break;
    case LegacyToMsm:
        ui->label->setText(QStringLiteral(
            "MT1002/1004 (GPS) become MSM4 MT1074 and MT1010/1012 (GLONASS) become MSM4 MT1084 (or the MSM type "
            "chosen below). The last observation flag is not changed.<br>Of value with older base stations and "
            "with rovers that cannot use legacy types.<br><b>Do not</b> use it together with MSM to Legacy.<br>GPS "
            "or GLONASS content as a whole is removed with the Filter settings and the Last Observation "
            "translation."));
        break;
    case MsmToLegacy:
        resize(374, 350);
        ui->gb_MSMmsgPicker->setTitle(QStringLiteral("Select Alternative Legacy message type"));
        ui->label->setText(QStringLiteral(
            "GPS MSM4 to MSM7 (MT1074 to 1077) become MT1004 and GLONASS MSM4 to MSM7 (MT1084 to 1087) become "
            "MT1012 (or the legacy type chosen below). The last observation flag is not changed.<br>Of value with "
            "older rovers that cannot use MSM types.<br><b>Do not</b> use it together with Legacy to MSM.<br>GPS "
            "or GLONASS content as a whole is removed with the Filter settings and the Last Observation "
            "translation."));
        break;
    }
}

ZideTransFamilyDialog::~ZideTransFamilyDialog()
{
    delete ui;
}

// The keyword serves both to look up the stream's setting and to recognise the entry in the list.
// If its spelling or case changed, saved entries would no longer match: defaults would load and
// the old entry would stay beside the new one.
QString ZideTransFamilyDialog::keywordOf(Kind kind)
{
    switch (kind) {
    case RemoveL2:
        return QStringLiteral("REMOVELEGL2");
    case LegacyToMsm:
        return QStringLiteral("LEGACYtoMSM");
    case MsmToLegacy:
        return QStringLiteral("MSMtoLEGACY");
    }
    return QString();
}

QString ZideTransFamilyDialog::className() const
{
    switch (m_kind) {
    case RemoveL2:
        return QStringLiteral("zide_Trans_Remove_L2_Dialog");
    case LegacyToMsm:
        return QStringLiteral("zide_Trans_Legacy2MSM_Dialog");
    case MsmToLegacy:
        return QStringLiteral("zide_Trans_MSM2Legacy_Dialog");
    }
    return QString();
}

void ZideTransFamilyDialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    if (!m_binding.bind(stream, lookup))
        return;
    const QString name = m_binding.displayName();
    // Indexed by m_kind, so the order must follow the values of Kind; the readers array in
    // useSetting() depends on the same order.
    static const char *const titles[] = {"Remove L2 Observations from Legacy Messages in: %1",
                                         "Legacy Observations to MSM for: %1", "MSM to Legacy Obs for: %1"};
    setWindowTitle(QString::fromLatin1(titles[m_kind]).arg(name));
    m_list = stream->zide().getZideTransList();
    m_setting = stream->zide().transSettingFor(keywordOf(m_kind));
    // Must come before the checks below, because RemoveL2 may clear the Active box again and a
    // later load would undo that. The return value is not needed, as defaults are loaded when no
    // setting exists.
    useSetting(m_setting);
    QString warning;
    switch (m_kind) {
    case RemoveL2: {
        // Any sign of L2 counts here, while legacyL2 looks only for the two types this translation
        // converts. With only MT1003 counted, l2 is true and legacyL2 false, which gives the
        // second warning.
        const bool l2 = stream->rtcm3Decoder().hasL2Phase() || anyCounted(stream, 1003, 1004)
                        || anyCounted(stream, 1011, 1012);
        const bool legacyL2 = anyCounted(stream, 1004, 1004) || anyCounted(stream, 1012, 1012);
        if (!l2)
            warning = QLatin1String(kCaution) + QStringLiteral("No L2 content yet found in this stream.");
        else if (!legacyL2)
            warning = QLatin1String(kCaution) + QStringLiteral("L2 content found, but not MT1004 or MT1012.");
        if (!warning.isEmpty()) {
            // Overrides a stored Active:Y, so saving in this state writes Active:N. The other two
            // kinds only warn and leave the box usable.
            ui->chkBox_Active->setChecked(false);
            ui->chkBox_Active->setEnabled(false);
        }
        break;
    }
    case LegacyToMsm:
        // The gap from 1005 to 1008 is deliberate: those types carry station and antenna data, not
        // observations.
        if (!anyCounted(stream, 1001, 1004) && !anyCounted(stream, 1009, 1012))
            warning = QLatin1String(kCaution) + QStringLiteral("No Legacy messages yet found in this stream.");
        break;
    case MsmToLegacy:
        if (!anyCounted(stream, 1071, 1077) && !anyCounted(stream, 1081, 1087))
            warning = QLatin1String(kCaution) + QStringLiteral("No MSM messages yet found in this stream.");
        break;
    }
    // Set even when empty, which clears the warning of an earlier call.
    ui->lbWarning->setText(warning);
}

// Loads the widgets from a setting string and returns true if it began with this kind's keyword.
// Otherwise it returns false and passes a default string, inactive and with type 4 or 1004 where
// one applies, through the same parsing.
bool ZideTransFamilyDialog::useSetting(const QString &setting)
{
    static const char *const readers[] = {"useREMOVELEGL2str", "useLegacy2MSMstr", "useMSM2LegacyStr"};
    m_binding.trace(QStringLiteral("In %1::%2()").arg(className(), QLatin1String(readers[m_kind])), 4);
    const QString keyword = keywordOf(m_kind);
    QString text = setting;
    bool own = true;
    if (text.isEmpty() || !text.startsWith(keyword)) {
        own = false;
        switch (m_kind) {
        case RemoveL2:
            text = QStringLiteral("REMOVELEGL2, Active:N ");
            break;
        case LegacyToMsm:
            text = QStringLiteral("%1, Active:N, MSMtype:4, ").arg(keyword);
            break;
        case MsmToLegacy:
            text = QStringLiteral("%1, Active:N, MSGtype:1004, ").arg(keyword);
            break;
        }
    }
    // "LEGACYtoMSM, Active:N, MSMtype:4, " splits into "LEGACYtoMSM", " Active:N", " MSMtype:4"
    // and " ". The parts keep their leading space, which is why the keys below start with one.
    const QStringList parts = text.split(QLatin1Char(','));
    const QString active = valueAfterKey(parts, QStringLiteral(" Active:"));
    // Without an Active value the box stays as it was; a value other than "Y" clears it.
    if (!active.isEmpty())
        ui->chkBox_Active->setChecked(active == QLatin1String("Y"));
    if (m_kind == LegacyToMsm) {
        // A missing or unknown type falls back to MSM4, and to MT1004 in the branch below.
        const QString t = valueAfterKey(parts, QStringLiteral(" MSMtype:"));
        (t == QLatin1String("5")   ? ui->rb_UseMSM5
         : t == QLatin1String("6") ? ui->rb_UseMSM6
         : t == QLatin1String("7") ? ui->rb_UseMSM7
                                   : ui->rb_UseMSM4)
            ->setChecked(true);
    } else if (m_kind == MsmToLegacy) {
        const QString t = valueAfterKey(parts, QStringLiteral(" MSGtype:"));
        (t == QLatin1String("1002")   ? ui->rb_UseMT1002
         : t == QLatin1String("1003") ? ui->rb_UseMT1003
                                      : ui->rb_UseMT1004)
            ->setChecked(true);
    }
    return own;
}

// Builds the text in the form useSetting() reads, for example "MSMtoLEGACY, Active:Y,
// MSGtype:1004, ", and updates m_list as well as returning it.
QString ZideTransFamilyDialog::makeSetting()
{
    const QString keyword = keywordOf(m_kind);
    const QString active = ui->chkBox_Active->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    QString text;
    QString prefix;
    switch (m_kind) {
    case RemoveL2:
        text = QStringLiteral("REMOVELEGL2, Active:%1,").arg(active);
        prefix = QStringLiteral("The REMOVELEGL2 setting string is: ");
        break;
    case LegacyToMsm:
        text = QStringLiteral("%1, Active:%2, MSMtype:%3, ").arg(keyword, active, getMsmType());
        prefix = QStringLiteral("The LEGACYtoMSM setting string is: ");
        break;
    case MsmToLegacy:
        // The type is an int here, so it needs its own arg() call, which fills the remaining %3.
        text = QStringLiteral("%1, Active:%2, MSGtype:%3, ").arg(keyword, active).arg(getLegacyType());
        prefix = QStringLiteral("The MSMtoLegacy setting string is: ");
        break;
    }
    m_binding.trace(prefix + text.toHtmlEscaped(), 2);
    // Removing the old entry before appending keeps repeated calls from growing the list. The
    // entry moves to the end, and the break leaves the loop once the first match is gone.
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).startsWith(keyword)) {
            m_list.removeAt(i);
            break;
        }
    }
    m_list << text;
    return text;
}

// Not a plain getter: it rebuilds the entry from the current widgets on each call, even after
// Cancel, so the caller must check the dialog's result before applying the list.
QStringList ZideTransFamilyDialog::getTransList()
{
    makeSetting();
    return m_list;
}

bool ZideTransFamilyDialog::isActiveChecked() const
{
    return ui->chkBox_Active->isChecked();
}

void ZideTransFamilyDialog::setActiveChecked(bool on)
{
    ui->chkBox_Active->setChecked(on);
}

bool ZideTransFamilyDialog::isActiveEnabled() const
{
    return ui->chkBox_Active->isEnabled();
}

// Type 4 is also the answer when no button is checked; getLegacyType() treats 1004 the same way.
QString ZideTransFamilyDialog::getMsmType() const
{
    if (ui->rb_UseMSM5->isChecked())
        return QStringLiteral("5");
    if (ui->rb_UseMSM6->isChecked())
        return QStringLiteral("6");
    if (ui->rb_UseMSM7->isChecked())
        return QStringLiteral("7");
    return QStringLiteral("4");
}

int ZideTransFamilyDialog::getLegacyType() const
{
    if (ui->rb_UseMT1002->isChecked())
        return 1002;
    if (ui->rb_UseMT1003->isChecked())
        return 1003;
    return 1004;
}

QString ZideTransFamilyDialog::warningText() const
{
    return ui->lbWarning->text();
}

// The list is updated before accept(), so code reacting to the accepted dialog finds the new entry
// in place.
void ZideTransFamilyDialog::on_btSave_clicked()
{
    m_binding.trace(QStringLiteral("In %1::on_btSave_clicked()").arg(className()), 4);
    makeSetting();
    accept();
}

void ZideTransFamilyDialog::on_btCancel_clicked()
{
    m_binding.trace(QStringLiteral("In %1::on_btCancel_clicked()").arg(className()), 4);
    reject();
}
