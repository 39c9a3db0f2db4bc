/*
 * Lets the user pick which of six GNSS observation families gets the last-observation mark, or
 * none. setProcessStream binds the stream, builds the rows, copies the stream's translation list
 * and reads the stored LASTOBS string into the form. From then on the boxes are the state:
 * makeLASTOBSstr turns them back into a string and puts it in the copied list, which getTransList
 * hands to the caller. The stream's own list is left as it is. A timer refreshes the status line
 * and closes the dialog once its stream is no longer current.
 */
#include "ui/zidetranslastobsdialog.h"

#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"

#include "ui_zidetranslastobsdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QTimer>

namespace {

// One table row. The position in kFamilies is the row number, and code is the text stored after
// Last: in the setting string, so a changed code would no longer match strings already stored.
struct Family
{
    const char *code;
    const char *text;
    // The observation message numbers of the family, legacy and MSM.
    QList<QPair<int, int>> ranges;
};

const Family kFamilies[] = {
    {"GPS", "GPS Observations", {{1001, 1004}, {1071, 1077}}},
    {"GLO", "GLONASS Observations", {{1009, 1012}, {1081, 1087}}},
    {"QZSS", "QZSS Observations", {{1111, 1117}}},
    {"GAL", "Galileo Observations", {{1091, 1097}}},
    {"BEID", "BeiDou (Compass) Observations", {{1121, 1127}}},
    {"WASS", "WAAS (SBAS) Ranging Observations", {{1101, 1107}}},
};
constexpr int kFamilyCount = int(sizeof(kFamilies) / sizeof(kFamilies[0]));
const QString kTick = QString(QChar(0x2713));

// Walks each range with both ends included and stops at the first message number the decoder has
// counted; for GPS that is 1001 to 1004, then 1071 to 1077.
bool present(ProcessStream *s, const Family &f)
{
    for (const auto &r : f.ranges)
        for (int m = r.first; m <= r.second; ++m)
            if (s->rtcm3Decoder().getMsgCount(m) > 0)
                return true;
    return false;
}

// One filtered message number is enough to flag the family: 1004 in the list flags GPS even if
// 1074 still passes. A list kept while the filter is switched off flags nothing.
bool filtered(ProcessStream *s, const Family &f)
{
    if (!s->zide().isZideFilterActive())
        return false;
    for (int m : s->zide().getZideFilterList())
        for (const auto &r : f.ranges)
            if (m >= r.first && m <= r.second)
                return true;
    return false;
}

} // namespace

ZideTransLastObsDialog::ZideTransLastObsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ZideTransLastObsDialog)
{
    Q_INIT_RESOURCE(console);
    ui->setupUi(this);
    QTableWidget *t = ui->lstMsgs;
    t->setColumnCount(4);
    t->setHorizontalHeaderLabels(
        {QStringLiteral("Last"), QStringLiteral("Present"), QStringLiteral("Filtered"), QStringLiteral("GNSS Obs Type")});
    const int widths[] = {60, 60, 60, 200};
    for (int c = 0; c < 4; ++c)
        t->setColumnWidth(c, widths[c]);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->verticalHeader()->hide();
    t->setSortingEnabled(false);
}

ZideTransLastObsDialog::~ZideTransLastObsDialog()
{
    delete ui;
}

// Rows outside 0 to 5 give NONE, the same word the setting string uses for no choice.
QString ZideTransLastObsDialog::familyCode(int row)
{
    return row >= 0 && row < kFamilyCount ? QLatin1String(kFamilies[row].code) : QStringLiteral("NONE");
}

// The rows must exist before the setting is read, since useLASTOBSstr ticks a box through
// selectLast. If bind fails, nothing below happens: no rows, no list, no timer.
void ZideTransLastObsDialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    if (!m_binding.bind(stream, lookup))
        return;
    setWindowTitle(QStringLiteral("Set Last Obs Flag value for: %1").arg(m_binding.displayName()));
    fillTable();
    m_list = stream->zide().getZideTransList();
    m_setting = stream->zide().transSettingFor(QStringLiteral("LASTOBS"));
    // An untouched copy for getSavedTransList; makeLASTOBSstr edits m_list only.
    m_saved = m_list;
    ui->lbStatus->clear();
    if (useLASTOBSstr(m_setting)) {
        const QString text = QStringLiteral("Loaded last LASTOBS values for editing (adding an offset)");
        ui->lbStatus->setText(text);
        m_binding.log(text, 6);
    }
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideTransLastObsDialog::updateStreamData);
    m_timer->start(4750);
}

void ZideTransLastObsDialog::fillTable()
{
    ProcessStream *s = m_binding.stream();
    for (int row = 0; row < kFamilyCount; ++row) {
        const Family &f = kFamilies[row];
        const QString text = QLatin1String(f.text);
        addRow(row, false, present(s, f), filtered(s, f), text,
               QStringLiteral("%1 will be the last type sent if checked").arg(text));
        // Only GPS and GLO, rows 0 and 1, can be clicked. A stored code such as GAL still ticks
        // its disabled box, because setChecked works on disabled widgets too.
        if (row >= 2)
            ui->lstMsgs->cellWidget(row, 0)->setEnabled(false);
    }
}

bool ZideTransLastObsDialog::addRow(int row, bool last, bool isPresent, bool isFiltered, const QString &text,
                                    const QString &toolTip)
{
    QTableWidget *t = ui->lstMsgs;
    if (auto *box = row < t->rowCount() ? qobject_cast<QCheckBox *>(t->cellWidget(row, 0)) : nullptr) {
        box->setChecked(last);
        if (isPresent)
            t->item(row, 1)->setText(kTick);
        if (isFiltered)
            t->item(row, 2)->setText(kTick);
        return false;
    }
    if (t->rowCount() < row + 1)
        t->setRowCount(row + 1);
    auto *box = new QCheckBox(QStringLiteral("Last"));
    box->setObjectName(QStringLiteral("last_%1").arg(row));
    box->setStyleSheet(QStringLiteral("margin-left:5%;"));
    box->setChecked(last);
    // clicked is sent for user clicks but not for setChecked, so selectLast can set the boxes
    // without calling itself again through this connection.
    connect(box, &QCheckBox::clicked, this, [this, row]() { lastObs_BtnClicked(row); });
    t->setCellWidget(row, 0, box);
    auto *p = new QTableWidgetItem(isPresent ? kTick : QString());
    p->setTextAlignment(Qt::AlignCenter);
    auto *fl = new QTableWidgetItem(isFiltered ? kTick : QString());
    fl->setTextAlignment(Qt::AlignCenter);
    auto *name = new QTableWidgetItem(text);
    name->setToolTip(toolTip);
    t->setItem(row, 1, p);
    t->setItem(row, 2, fl);
    t->setItem(row, 3, name);
    return true;
}

// Makes the boxes exclusive by setting each one from r == row, so clicking the ticked box leaves
// it ticked, and -1 clears them all. The ticks in the Present and Filtered cells decide the
// caution: a family without a Present tick gets the no-messages text whether it is filtered or
// not.
void ZideTransLastObsDialog::selectLast(int row)
{
    QTableWidget *t = ui->lstMsgs;
    QString caution;
    if (row >= 0 && row < t->rowCount()) {
        const bool isPresent = t->item(row, 1)->text() == kTick;
        const bool isFiltered = t->item(row, 2)->text() == kTick;
        if (isPresent && isFiltered)
            caution = QStringLiteral("<font color=red><b>CAUTION: This Observation type is filtered, this may have no "
                                     "effect.</b></font><br>");
        else if (!isPresent)
            caution = QStringLiteral("<font color=red><b>CAUTION: There are No Observation Msgs for this "
                                     "type.</b></font><br>");
    }
    ui->lbStatus->clear();
    for (int r = 0; r < t->rowCount(); ++r) {
        auto *box = qobject_cast<QCheckBox *>(t->cellWidget(r, 0));
        if (!box)
            continue;
        box->setChecked(r == row);
        if (r == row) {
            ui->lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            ui->lbStatus->setText(QStringLiteral("%1 Observation Msgs from <b>%2</b> will be marked as last")
                                      .arg(caution, familyCode(r)));
        }
    }
    // Restarts the interval so the message stays for a full 4750 ms before updateStreamData writes
    // over it.
    if (m_timer)
        m_timer->start();
}

void ZideTransLastObsDialog::lastObs_BtnClicked(int row)
{
    m_binding.trace(QStringLiteral("In zide_Trans_LastObs_Dialog::lastObs_BtnClicked (in row index %1)").arg(ordinalText(row)),
                    6);
    selectLast(row);
}

void ZideTransLastObsDialog::on_buttonBox_clicked(QAbstractButton *button)
{
    if (ui->buttonBox->buttonRole(button) == QDialogButtonBox::ResetRole) {
        ui->chkBox_OnOff->setChecked(false);
        selectLast(-1);
    }
}

void ZideTransLastObsDialog::on_helpToolButton_clicked()
{
    emit helpRequested(QStringLiteral("kb/knowledge-base/zide-translate"));
}

bool ZideTransLastObsDialog::isTransOn() const
{
    return ui->chkBox_OnOff->isChecked();
}

QString ZideTransLastObsDialog::statusText() const
{
    return ui->lbStatus->text();
}

// Rebuilds the string from the form, for example LASTOBS, Active:Y, Last:GPS, and swaps it for the
// first LASTOBS entry in m_list. The new entry goes to the end, so the order may change; a
// repeated call replaces its own entry and does not add a second.
QString ZideTransLastObsDialog::makeLASTOBSstr()
{
    m_code = QStringLiteral("NONE");
    QTableWidget *t = ui->lstMsgs;
    for (int r = 0; r < t->rowCount(); ++r) {
        auto *box = qobject_cast<QCheckBox *>(t->cellWidget(r, 0));
        if (box && box->isChecked()) {
            m_code = familyCode(r);
            break;
        }
    }
    const QString text = QStringLiteral("LASTOBS, Active:%1, Last:%2")
                             .arg(ui->chkBox_OnOff->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"), m_code);
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).startsWith(QLatin1String("LASTOBS"))) {
            m_list.removeAt(i);
            break;
        }
    }
    m_list << text;
    return text;
}

QString ZideTransLastObsDialog::getLast()
{
    makeLASTOBSstr();
    return m_code;
}

QStringList ZideTransLastObsDialog::getTransList()
{
    makeLASTOBSstr();
    return m_list;
}

bool ZideTransLastObsDialog::useLASTOBSstr(const QString &setting)
{
    m_binding.trace(QStringLiteral("In zide_Trans_LastObs_Dialog::useLASTOBSstr()"), 4);
    QString text = setting;
    bool own = true;
    // Anything that isn't a LASTOBS string is read as switched off with no family, and the false
    // result keeps setProcessStream from reporting loaded values.
    if (text.isEmpty() || !text.startsWith(QLatin1String("LASTOBS"))) {
        text = QStringLiteral("LASTOBS, Active:N, Last:NONE");
        own = false;
    }
    const QStringList parts = text.split(QLatin1Char(','));
    // Splitting at the commas leaves a space in front of each key, so the keys are written with
    // that space.
    ui->chkBox_OnOff->setChecked(valueAfterKey(parts, QStringLiteral(" Active:")) == QLatin1String("Y"));
    const QString code = valueAfterKey(parts, QStringLiteral(" Last:"));
    // An unknown code leaves row at -1, which selectLast takes as no choice.
    int row = -1;
    for (int r = 0; r < kFamilyCount; ++r)
        if (code == QLatin1String(kFamilies[r].code))
            row = r;
    selectLast(row);
    return own;
}

void ZideTransLastObsDialog::updateStreamData()
{
    if (!m_binding.isBound())
        return;
    // The timer is stopped before reject because the dialog object may outlive its closing, and a
    // further tick would reject it again.
    if (!m_binding.isCurrent()) {
        if (m_timer)
            m_timer->stop();
        reject();
        return;
    }
    if (!m_binding.console())
        return;
    ui->lbStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->lbStatus->setText(m_binding.statusLine(QString()));
}
