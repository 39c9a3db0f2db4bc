/*
 * Edits the STATION translation of one stream: replacement texts for the antenna and receiver
 * details, and what happens to messages 1007, 1008 and 1033. setProcessStream copies the stream's
 * translation list, and useStationStr loads its STATION entry into the widgets, which then hold
 * the state of the edit. A timer runs updateStreamData to show what the base station sends.
 * makeStationStr turns the widgets back into a setting string and puts it into the copy, which
 * getTransList returns. The stream's own settings are not written here, so the order is bind,
 * edit, fetch the list.
 */
#include "ui/zidetransstationdialog.h"

#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "streams/antennatable.h"
#include "streams/tooltips.h"
#include "streams/processstream.h"
#include "streams/stationreporthost.h"
#include "streams/streamserver.h"
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Three states of a 'Replace With' cell have to survive in the setting string. kNone on screen
// means no replacement and is written as an empty value; an empty cell means a blank text and is
// written as kBlankMark; other text is written encoded. The mark contains characters that Base64
// does not use, so it cannot be mistaken for an encoded text.
const QString ZideTransStationDialog::kBlankMark = QStringLiteral("SETasBLANK_LINE$#@!");
const QString ZideTransStationDialog::kNone = QStringLiteral("- -");

namespace {

// Used when the stream has no STATION entry: inactive, the three messages passed, no replacements.
// It has no MinCreateSend, so loading it leaves the send interval as it is.
const QString kStationDefault = QStringLiteral("STATION, Active:N, MT1007:P, MT1008:P, MT1033:P, RefStaId:, AntDec:, "
                                        "AntSetUp:, AntSerN:, RecDec:, RecFirm:, RecSerN:");

// title heads the table row, key names the value in the setting string, prompt and help go to the
// edit dialog. Row 0 leaves the last two empty because it is not editable.
struct StationRow
{
    const char *title;
    const char *key;
    const char *prompt;
    const char *help;
};

// The position in this array is the table row, and other code relies on it as a plain number: the
// values in updateStreamData and the cells in makeStationStr follow the same order, row 1 gets the
// antenna list and row 2 the number field. Inserting or moving a row means changing all of these.
const StationRow kStationRows[7] = {
    {"Ref Station Id", "RefStaId", "", ""},
    {"Antenna Description", "AntDec", "Antenna Description",
     "<i>The Antenna model, in ASCII Text, up to 31 characters. <br>IGS stations are limited to 20 chars.</i>"},
    {"Antenna Setup ID", "AntSetUp", "Antenna Setup ID Value",
     "<i>An ID used to indicate the setup revision for the antenna and station.<br>From 0 to 255.</i>"},
    {"Antenna Serial Num", "AntSerN", "Antenna Serial Number",
     "<i>The (unique) Serial Number, in ASCII Text, up to 31 characters.</i>"},
    {"Receiver Type", "RecDec", "Receiver Type Description",
     "<i>The GNSS model or type, in ASCII Text, up to 31 characters. <br>IGS stations are limited to 20 chars.</i>"},
    {"Receiver Firmware", "RecFirm", "Receiver Firmware  Description",
     "<i>The Firmware release of the GNSS model or type, in ASCII Text, up to 31 characters.</i>"},
    {"Receiver Serial Num", "RecSerN", "Receiver Serial Number",
     "<i>The (unique) device serial number, in ASCII Text, up to 31 characters.</i>"},
};

const int kMsgTypes[3] = {1007, 1008, 1033};
// Indexed by table column minus 2, as are kLongTexts and kBoxTips: column 2 is F, 3 is P, 4 is T
// and 5 is C. The letters are what the setting string stores.
const char *const kCodes[4] = {"F", "P", "T", "C"};
const char *const kLongTexts[4] = {"Filtered (removed)", "Passed (no changes)", "Translated (using new text)",
                                   "Created (using new text, inserted after MT1005/6)"};
const char *const kBoxTips[4] = {
    "Click to filter this message from the data stream (never sent)",
    "Click to pass this message in the data stream (no changes are made)",
    "Click to transform this message in the data stream (the above text is used)",
    "Click to create this message when not present in the data stream",
};

QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

QTableWidgetItem *centred(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

ZideTransStationDialog::ZideTransStationDialog(QWidget *parent) : QDialog(parent)
{
    // Slots are tied by object name, so the form has to exist first. The order also means that
    // filling the send rate box in buildForm does not yet call
    // on_cboBx_SendRate_currentIndexChanged.
    buildForm();
    QMetaObject::connectSlotsByName(this);
    m_status->setText(QStringLiteral("Pending..."));
}

ZideTransStationDialog::~ZideTransStationDialog() = default;

void ZideTransStationDialog::buildForm()
{
    // Registers the compiled-in resources by hand, which Qt needs when they are linked from a
    // static library; without it the icon path used below might not resolve.
    Q_INIT_RESOURCE(console);
    setWindowTitle(QStringLiteral("Dialog"));
    resize(580, 450);
    auto *top = new QVBoxLayout(this);

    QFont bold = font();
    bold.setBold(true);
    auto *row0 = new QHBoxLayout;
    m_master = new QCheckBox(QStringLiteral("Enable Station Translations"), this);
    m_master->setObjectName(QStringLiteral("chkbx_masterOnOff"));
    m_master->setFont(bold);
    m_master->setToolTip(QStringLiteral("<html><head/><body><p>While unchecked the settings below have no effect on "
                                        "the data stream.</p></body></html>"));
    m_force1230 = new QCheckBox(QStringLiteral("Force Empty MT1230 into stream  -  FOR EARLY TEST  USE"), this);
    m_force1230->setObjectName(QStringLiteral("chkBxForceEmptyMT1230"));
    m_force1230->setFont(bold);
    m_force1230->setLayoutDirection(Qt::RightToLeft);
    m_force1230->setToolTip(QStringLiteral("Cause  MT1230 (GLO bias data) to be added after MT1005/6"));
    // Neither box gives up room its bold text needs: the dialog widens instead
    // (the right-to-left box otherwise ran its text into its indicator).
    for (QCheckBox *box : {m_master, m_force1230})
        box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    row0->addWidget(m_master);
    row0->addStretch();
    row0->addWidget(m_force1230);
    top->addLayout(row0);

    m_stationTable = new QTableWidget(7, 3, this);
    m_stationTable->setObjectName(QStringLiteral("tableStationData"));
    m_stationTable->setMinimumHeight(7 * 20 + 30); // every row without scrolling
    m_stationTable->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_stationTable->setHorizontalHeaderLabels({QStringLiteral("From Base Station"), QStringLiteral("Replace With"),
                                               QStringLiteral(" ")});
    m_stationTable->setColumnWidth(0, 170);
    m_stationTable->setColumnWidth(1, 170);
    m_stationTable->setColumnWidth(2, 90);
    m_stationTable->setAlternatingRowColors(true);
    m_stationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stationTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_stationTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    for (int row = 0; row < 7; ++row) {
        m_stationTable->setVerticalHeaderItem(row, new QTableWidgetItem(latin1(kStationRows[row].title)));
        m_stationTable->setRowHeight(row, 20);
        // Both text columns get their items now because later code uses item(row, 0) without a
        // null test.
        m_stationTable->setItem(row, 0, centred(kNone));
        m_stationTable->setItem(row, 1, centred(kNone));
        auto *edit = new QPushButton(QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("edit_%1").arg(row));
        edit->setToolTip(QStringLiteral("Press to edit this entry"));
        edit->setEnabled(row != 0);
        connect(edit, &QPushButton::clicked, this, [this, row]() { textEdit_BtnClicked(row); });
        m_stationTable->setCellWidget(row, 2, edit);
    }
    top->addWidget(m_stationTable);

    auto *line2 = new QFrame(this);
    line2->setObjectName(QStringLiteral("line_2"));
    line2->setFrameShape(QFrame::HLine);
    top->addWidget(line2);

    auto *row2 = new QHBoxLayout;
    m_msgTable = new QTableWidget(3, 6, this);
    m_msgTable->setObjectName(QStringLiteral("tableMessages"));
    m_msgTable->setMinimumHeight(90);
    m_msgTable->setMaximumHeight(100);
    m_msgTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_msgTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_msgTable->setShowGrid(true);
    m_msgTable->setCornerButtonEnabled(false);
    m_msgTable->verticalHeader()->hide();
    m_msgTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const char *const titles[6] = {"Message Type", "Count", "Filter", "Send", "Translate", "Create"};
    const int widths[6] = {90, 90, 60, 60, 60, 60};
    for (int c = 0; c < 6; ++c) {
        auto *h = new QTableWidgetItem(latin1(titles[c]));
        if (c >= 2)
            h->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_msgTable->setHorizontalHeaderItem(c, h);
        m_msgTable->setColumnWidth(c, widths[c]);
    }
    // Without a horizontal scroll bar the columns are as wide as their
    // headings need (a bold "Message Type" is wider than 90 px at some
    // fonts), and the table as wide as its columns.
    QFont headingFont = m_msgTable->horizontalHeader()->font();
    headingFont.setBold(true);
    const QFontMetrics headingMetrics(headingFont);
    for (int c = 0; c < 6; ++c) {
        const int heading = headingMetrics.horizontalAdvance(QLatin1String(titles[c])) + 16;
        m_msgTable->setColumnWidth(c, qMax(widths[c], heading));
    }
    m_msgTable->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    for (int row = 0; row < 3; ++row) {
        m_msgTable->setRowHeight(row, 22);
        auto *type = centred(QStringLiteral(" MT %1").arg(kMsgTypes[row]));
        type->setBackground(Qt::yellow);
        type->setToolTip(QStringLiteral("MT") + toolTips::getTipText(2, kMsgTypes[row], 76));
        m_msgTable->setItem(row, 0, type);
        m_msgTable->setItem(row, 1, centred(QStringLiteral("0000")));
        for (int c = 2; c < 6; ++c) {
            auto *box = new QCheckBox;
            box->setObjectName(QStringLiteral("action_%1").arg(row * 10 + c));
            box->setToolTip(latin1(kBoxTips[c - 2]));
            // Column 3 is Send, so a new dialog starts with the three messages passed unchanged.
            box->setChecked(c == 3);
            // Row and column in one number, taken apart again in checkBoxClicked: row 2, column 5
            // (Create for MT1033) is 25. This works as long as there are no more than 10 columns.
            const int id = row * 10 + c;
            connect(box, &QCheckBox::clicked, this, [this, id]() { checkBoxClicked(id); });
            m_msgTable->setCellWidget(row, c, box);
        }
    }
    row2->addWidget(m_msgTable);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    auto *frameLayout = new QVBoxLayout(frame);
    auto *presets = new QLabel(QStringLiteral("Presets"), frame);
    presets->setObjectName(QStringLiteral("label"));
    auto *nullAnt = new QPushButton(QStringLiteral("Use Null Ant"), frame);
    nullAnt->setObjectName(QStringLiteral("bt_NullAnt"));
    nullAnt->setToolTip(QStringLiteral("Replace the antenna details with the ADVNULLANTENNA string, to show that "
                                       "the phase calibrations are included in the ECEF data"));
    auto *removeAll = new QPushButton(QStringLiteral("Remove All"), frame);
    removeAll->setObjectName(QStringLiteral("bt_RemoveAll"));
    removeAll->setToolTip(QStringLiteral("Remove all three messages from the data stream"));
    frameLayout->addWidget(presets);
    frameLayout->addWidget(nullAnt);
    frameLayout->addWidget(removeAll);
    row2->addWidget(frame);
    top->addLayout(row2);

    auto *row3 = new QHBoxLayout;
    row3->addStretch();
    auto *label2 = new QLabel(QStringLiteral("Created message will be sent every:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    m_sendRate = new QComboBox(this);
    m_sendRate->setObjectName(QStringLiteral("cboBx_SendRate"));
    m_sendRate->setEditable(false);
    m_sendRate->setToolTip(QStringLiteral("<html><head/><body><p>The created message will be sent this often, after "
                                          "each MT1005/6 arrives. </p></body></html>"));
    // The texts are the stored values: makeStationStr writes the current text and useStationStr
    // looks it up with findText, so an interval missing from this list cannot be loaded. Index 1
    // makes 10 seconds the default.
    m_sendRate->addItems({QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20"),
                          QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("60")});
    m_sendRate->setCurrentIndex(1);
    auto *label53 = new QLabel(QStringLiteral(" seconds, after MT1005/6"), this);
    label53->setObjectName(QStringLiteral("label_53"));
    row3->addWidget(label2);
    row3->addWidget(m_sendRate);
    row3->addWidget(label53);
    top->addLayout(row3);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    top->addWidget(line);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setFont(bold);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    top->addWidget(m_status);

    auto *bottom = new QHBoxLayout;
    auto *reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("btResetAll"));
    reset->setToolTip(QStringLiteral("Remove all changes and any user data entered before"));
    auto *mapIt = new QPushButton(QStringLiteral("Map It"), this);
    mapIt->setObjectName(QStringLiteral("btMapIt"));
    mapIt->setEnabled(false);
    auto *help = new QToolButton(this);
    help->setObjectName(QStringLiteral("helpToolButton"));
    help->setText(QStringLiteral("..."));
    help->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    help->setToolTip(QStringLiteral("<html><head/><body><p>Open help page in browser</p></body></html>"));
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("btSave"));
    // Save is kept from acting as an auto-default button, and the focus starts on Cancel below, so
    // Enter pressed right after opening does not save.
    save->setAutoDefault(false);
    save->setToolTip(QStringLiteral("<html><head/><body><p>Save the current settings</p></body></html>"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    m_cancel->setToolTip(QStringLiteral("<html><head/><body><p>Discard the current settings</p></body></html>"));
    bottom->addWidget(reset);
    bottom->addWidget(mapIt);
    bottom->addWidget(help);
    bottom->addStretch();
    bottom->addWidget(save);
    bottom->addWidget(m_cancel);
    top->addLayout(bottom);
    m_cancel->setFocus();
}

QCheckBox *ZideTransStationDialog::actionBox(int row, int column) const
{
    return qobject_cast<QCheckBox *>(m_msgTable->cellWidget(row, column));
}

void ZideTransStationDialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    if (!m_binding.bind(stream, lookup))
        return;
    setWindowTitle(QStringLiteral("Translating the Base Station Details for: %1").arg(m_binding.displayName()));
    m_list = stream->zide().getZideTransList();
    m_setting = stream->zide().transSettingFor(QStringLiteral("STATION"));
    m_saved = m_list;
    // The live translation is left running: the dialog only edits a copy.
    m_savedStationActive = stream->rtcm3Decoder().state().station_active != 0;
    // True only when the stream had a STATION entry of its own. The form is filled in either case,
    // from kStationDefault when there was none.
    if (useStationStr(m_setting)) {
        const QString text = QStringLiteral("Loaded last Station values for editing (adding an offset)");
        m_status->setText(text);
        m_binding.log(text, 6);
    }
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideTransStationDialog::updateStreamData);
    m_timer->start(3000);
    updateStreamData();
    // Read from the stream because the setting string does not carry this box; isForceEmptyMT1230
    // gives its state out separately.
    m_force1230->setChecked(stream->zide().getForceEmptyMT1230());
}

bool ZideTransStationDialog::isMasterOn() const
{
    return m_master->isChecked();
}

bool ZideTransStationDialog::isForceEmptyMT1230() const
{
    return m_force1230->isChecked();
}

UserDataDialog *ZideTransStationDialog::editDialog() const
{
    return m_edit.data();
}

QString ZideTransStationDialog::statusText() const
{
    return m_status->text();
}

QString ZideTransStationDialog::rowCode(int row) const
{
    for (int c = 2; c < 6; ++c)
        if (QCheckBox *box = actionBox(row, c); box && box->isChecked())
            return latin1(kCodes[c - 2]);
    return QStringLiteral("unknown");
}

void ZideTransStationDialog::setRowCode(int row, const QString &code)
{
    // Checks the box whose letter matches and clears the others; a code that is not in kCodes
    // clears the whole row, and rowCode then returns 'unknown'. setChecked does not emit clicked,
    // so checkBoxClicked is not run.
    for (int c = 2; c < 6; ++c)
        if (QCheckBox *box = actionBox(row, c))
            box->setChecked(code == latin1(kCodes[c - 2]));
}

QString ZideTransStationDialog::replaceText(int row) const
{
    const QTableWidgetItem *item = m_stationTable->item(row, 1);
    return item ? item->text() : QString();
}

void ZideTransStationDialog::setReplaceText(int row, const QString &text)
{
    if (QTableWidgetItem *item = m_stationTable->item(row, 1))
        item->setText(text);
}

void ZideTransStationDialog::showNote(const QString &text)
{
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_status->setText(text);
    // start on a running timer begins the interval anew, so the note can be read for a full 3
    // seconds before updateStreamData puts the status line over it.
    if (m_timer)
        m_timer->start();
}

void ZideTransStationDialog::updateStreamData()
{
    if (!m_binding.isBound())
        return;
    // The bound stream is no longer the current one. The timer stops first so that no further pass
    // runs, then the open edit dialog is rejected, which editFinished takes as no change, and then
    // this dialog closes.
    if (!m_binding.isCurrent()) {
        if (m_timer)
            m_timer->stop();
        if (m_edit)
            m_edit->reject();
        reject();
        return;
    }
    // The focus is noted here and given back at the end, so a refresh leaves it on the widget the
    // user was on.
    QWidget *focus = focusWidget();
    if (!m_binding.console())
        return;
    ProcessStream *s = m_binding.stream();
    if (const sta_t *sta = s->rtcm3Decoder().state().sta()) {
        const QString values[7] = {QString::number(s->content().getStationId()),
                                   QString::fromLatin1(sta->antdes),
                                   QString::number(sta->antsetup),
                                   QString::fromLatin1(sta->antsno),
                                   QString::fromLatin1(sta->rectype),
                                   QString::fromLatin1(sta->recver),
                                   QString::fromLatin1(sta->recsno)};
        // The cell text gets a leading space, so code that compares or reuses column 0 has to trim
        // it first, as textEdit_BtnClicked and on_bt_NullAnt_clicked do.
        for (int row = 0; row < 7; ++row)
            m_stationTable->item(row, 0)->setText(QStringLiteral(" %1").arg(values[row]));
        for (int row = 0; row < 3; ++row) {
            m_shownCounts[row] = s->rtcm3Decoder().getMsgCount(kMsgTypes[row]);
            m_msgTable->item(row, 1)->setText(QStringLiteral(" %L1").arg(m_shownCounts[row]));
        }
    }
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->setText(m_binding.statusLine(QString()));
    if (m_timer)
        m_timer->start();
    if (focus)
        focus->setFocus();
}

void ZideTransStationDialog::checkBoxClicked(int id)
{
    // Undoes the numbering from buildForm: 13 gives row 1, column 3, the Send box of MT1008.
    const int row = id / 10;
    const int column = id % 10;
    QCheckBox *clicked = actionBox(row, column);
    if (!clicked)
        return;
    // The four boxes of a row act as a single choice. The new state is read first, because the
    // loop below clears the clicked box too.
    const bool checked = clicked->isChecked();
    m_binding.trace(QStringLiteral("checkBoxClicked(id %1 selected, row=%2, col=%3 value=%4)")
                        .arg(id)
                        .arg(row)
                        .arg(column)
                        .arg(checked ? QStringLiteral("True") : QStringLiteral("False")),
                    2);
    for (int c = 2; c < 6; ++c)
        actionBox(row, c)->setChecked(false);
    if (checked) {
        clicked->setChecked(true);
        const QString name = row >= 0 && row < 3 ? QStringLiteral("MT %1").arg(kMsgTypes[row]) : QStringLiteral("unknown");
        showNote(QStringLiteral("Message %1 will now be %2").arg(name, latin1(kLongTexts[column - 2])));
    } else {
        // Clicking the checked box again would leave the row without an action, so it falls back
        // to Send (P).
        actionBox(row, 3)->setChecked(true);
        showNote(QStringLiteral("Default is to send the original messages with no changes made."));
    }
}

void ZideTransStationDialog::remarkMessageRows()
{
    // A message that has not been counted has nothing to translate and must be created; one that
    // has arrived is translated. With counts 0, 12 and 0 the rows become C, T and C. Whatever was
    // chosen in the three rows before is overwritten.
    for (int row = 0; row < 3; ++row)
        setRowCode(row, m_shownCounts[row] == 0 ? QStringLiteral("C") : QStringLiteral("T"));
}

void ZideTransStationDialog::textEdit_BtnClicked(int row)
{
    m_binding.trace(QStringLiteral("In zide_Trans_Station_Dialog::textEdit_BtnClicked (in row index %1)").arg(ordinalText(row)),
                    6);
    if (row < 1 || row > 6 || m_edit)
        return;
    const QString sent = m_stationTable->item(row, 0)->text().trimmed();
    QString current = replaceText(row).trimmed();
    if (current == kNone)
        current.clear();
    // Offers the user's own replacement if there is one, else what the base station sends. A cell
    // set to blank counts as having none, so the original is offered again.
    const QString proposed = current.isEmpty() ? sent : current;

    QStringList items;
    QStringList tips;
    UserDataSetup setup;
    setup.title = QStringLiteral("Edit Base Station Details...");
    setup.prompt = latin1(kStationRows[row].prompt);
    setup.subText = latin1(kStationRows[row].help);
    setup.initialText = proposed;
    setup.startHidden = true;
    // The setup ID is a number from 0 to 255 and gets a spin box. toInt gives 0 for text that is
    // not a number, such as kNone before station data has arrived.
    if (row == 2) {
        setup.textMode = false;
        setup.spinMinimum = 0;
        setup.spinMaximum = 255;
        setup.spinValue = proposed.toInt();
    } else {
        setup.textMode = true;
        setup.maxLength = 31;
        setup.showSetBlank = true;
        if (row == 1) {
            // The empty preset at the end also matters for the test on current further down: with
            // no replacement set, current is empty, counts as already listed and gets no 'Current
            // Value' line.
            items << QStringLiteral("ADVNULLANTENNA") << QStringLiteral("ADVNULLANTENNA NONE")
                  << QStringLiteral("GPPNULLANTENNA") << QStringLiteral("GPPNULLANTENNA NONE") << QStringLiteral("NONE")
                  << QStringLiteral("NULLANTENNA") << QString();
            tips << QStringLiteral("Generic No Ant Term") << QStringLiteral("Generic No Ant Term, no radome")
                 << QStringLiteral("Alt Generic No Ant Term") << QStringLiteral("Alt Generic No Ant Term, no radome")
                 << QString() << QString() << QStringLiteral("(To create a blank entry, check the 'Set Blank' box)");
            // A value that is already among the presets is not listed twice; otherwise it follows
            // a '===' line. Each item needs its entry in tips at the same position, so both lists
            // must grow together.
            if (!items.contains(sent)) {
                items << QStringLiteral("===") << sent;
                tips << QString() << QStringLiteral("The Original Value");
            }
            if (!items.contains(current)) {
                items << QStringLiteral("===") << current;
                tips << QString() << QStringLiteral("The Current Value");
            }
            items << QStringLiteral("===");
            tips << QString();
            // Each link of this chain is tested for null, and if one is missing the list simply
            // ends after the fixed part. The descriptions are escaped because a tool tip can be
            // read as markup.
            StreamServer *server = m_binding.stream() ? m_binding.stream()->getServer() : nullptr;
            const StationReportHost *host = server ? server->reportHost() : nullptr;
            if (const AntennaTable *table = host ? host->antennaTable() : nullptr) {
                for (int i = 0; i < table->count(); ++i) {
                    items << table->nameAt(i).simplified();
                    tips << QStringLiteral("Used for: ") + table->descriptionAt(i).toHtmlEscaped();
                }
            }
            // setup holds only the addresses of these local lists, so setUp has to be called
            // before this method returns.
            setup.comboItems = &items;
            setup.comboToolTips = &tips;
        }
    }
    auto *edit = new UserDataDialog(this);
    edit->setUp(setup);
    m_edit = edit;
    // sent and proposed are captured by value: the timer keeps refreshing column 0 while the edit
    // dialog is open, and editFinished needs the values from the moment it was opened. deleteLater
    // leaves the dialog readable until control is back in the event loop.
    connect(edit, &QDialog::finished, this, [this, edit, row, sent, proposed](int result) {
        edit->deleteLater();
        editFinished(row, sent, proposed, result);
    });
    edit->open();
}

void ZideTransStationDialog::editFinished(int row, const QString &sent, const QString &proposed, int result)
{
    UserDataDialog *edit = m_edit.data();
    m_edit.clear();
    if (result != QDialog::Accepted || !edit)
        return;
    QString value = row == 2 ? edit->spinBoxText() : edit->text();
    // An empty answer to an empty proposal means nothing was entered, so the cell goes back to
    // kNone. The dialog's blank marker becomes an empty cell, which makeStationStr stores as
    // kBlankMark. An empty answer to a proposed text stays empty too and so also means a blank.
    if (value.isEmpty() && proposed.isEmpty())
        value = kNone;
    else if (value == UserDataDialog::kBlankMarker)
        value.clear();
    setReplaceText(row, value);
    remarkMessageRows();
    if (row >= 2 && value != sent)
        m_master->setChecked(true);
}

void ZideTransStationDialog::on_bt_NullAnt_clicked()
{
    const QString null = QStringLiteral("ADVNULLANTENNA");
    if (m_stationTable->item(1, 0)->text().trimmed() == null) {
        showNote(QStringLiteral("The original messages already send 'ADVNULLANTENNA', no changes."));
        return;
    }
    setReplaceText(1, null);
    m_master->setChecked(true);
    remarkMessageRows();
    const QString text = QStringLiteral("Ant descrp [<b>%1</b>] now set to [<b>%2</b>]")
                             .arg(m_stationTable->item(1, 0)->text().toHtmlEscaped(), replaceText(1).toHtmlEscaped());
    m_binding.log(text, 2);
    showNote(text);
}

void ZideTransStationDialog::on_bt_RemoveAll_clicked()
{
    for (int row = 0; row < 3; ++row)
        setRowCode(row, QStringLiteral("F"));
    // The row actions have an effect only with the master box checked, so it is switched on along
    // with them.
    m_master->setChecked(true);
    const QString text = QStringLiteral("All three messages (1007/1008/1033) will be filtered out.");
    m_binding.log(text, 2);
    showNote(text);
}

void ZideTransStationDialog::on_btResetAll_clicked()
{
    // Changes the form alone; the list copy follows when makeStationStr runs. The cells get kNone
    // and not an empty text, since empty would mean a blank replacement.
    for (int row = 0; row < 3; ++row)
        setRowCode(row, QStringLiteral("P"));
    m_master->setChecked(false);
    for (int row = 0; row < 7; ++row)
        setReplaceText(row, kNone);
    const QString text = QStringLiteral("All Translations of Station details have been reset, (no changes will be made).");
    m_binding.log(text, 2);
    showNote(text);
}

void ZideTransStationDialog::on_cboBx_SendRate_currentIndexChanged(int index)
{
    // Only reports the choice; makeStationStr reads the box itself. Loading a stored interval that
    // differs from the shown one also comes through here, as setCurrentIndex emits the signal.
    if (!m_binding.console())
        return;
    m_binding.trace(QStringLiteral("In zide_Trans_Station_Dialog::on_cboBx_SendRate_currentIndexChanged(%1)").arg(index), 4);
    m_binding.log(QStringLiteral("Message type 1007/1008 and 1033 will be sent every <b>%1 seconds</b>, just after the "
                                 "MT1005/1006 arrives.")
                      .arg(m_sendRate->currentText()),
                  4);
}

void ZideTransStationDialog::on_helpToolButton_clicked()
{
    emit helpRequested(QStringLiteral("kb/knowledge-base/zide-translate"));
}

QString ZideTransStationDialog::makeStationStr()
{
    QStringList cells;
    for (int row = 0; row < 7; ++row) {
        const QString text = replaceText(row);
        // Encoding keeps a comma typed by the user from splitting the setting string when
        // useStationStr reads it back. A cell with the text NONE is encoded, one with '- -' gives
        // an empty value, and an empty one gives the mark.
        cells << (text.isEmpty() ? kBlankMark : text == kNone ? QString() : toBase64Text(text));
    }
    // The first arg call takes nine strings for %1 to %9, and the second fills %10 to %12. Each
    // field must keep its name and the space after the comma, because the keys that useStationStr
    // looks for begin with that space.
    const QString setting =
        QStringLiteral("STATION, Active:%1, MT1007:%2, MT1008:%3, MT1033:%4, RefStaId:%5, AntDec:%6, AntSetUp:%7, "
                       "AntSerN:%8, RecDec:%9, RecFirm:%10, RecSerN:%11, MinCreateSend:%12 ")
            .arg(m_master->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"), rowCode(0), rowCode(1), rowCode(2),
                 cells[0], cells[1], cells[2], cells[3], cells[4])
            .arg(cells[5], cells[6], m_sendRate->currentText());
    m_binding.log(QStringLiteral("The STATION setting string is: <br>") + setting.toHtmlEscaped(), 2);
    // Takes out the first STATION entry before the new one is appended, so repeated calls do not
    // pile up entries. The loop ends right after removeAt, because the indexes behind it have
    // shifted.
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).startsWith(QLatin1String("STATION"))) {
            m_list.removeAt(i);
            break;
        }
    }
    m_list << setting;
    return setting;
}

QStringList ZideTransStationDialog::getTransList()
{
    makeStationStr();
    return m_list;
}

bool ZideTransStationDialog::useStationStr(const QString &setting)
{
    m_binding.trace(QStringLiteral("In zide_Trans_Station_Dialog::useStationStr()"), 4);
    QString text = setting;
    bool own = true;
    if (text.isEmpty() || !text.startsWith(QLatin1String("STATION"))) {
        text = kStationDefault;
        own = false;
    }
    const QStringList parts = text.split(QLatin1Char(','));
    const QString active = valueAfterKey(parts, QStringLiteral(" Active:"));
    if (!active.isEmpty())
        m_master->setChecked(active == QLatin1String("Y"));
    const char *const msgKeys[3] = {" MT1007:", " MT1008:", " MT1033:"};
    for (int row = 0; row < 3; ++row)
        setRowCode(row, valueAfterKey(parts, latin1(msgKeys[row])));
    for (int row = 0; row < 7; ++row) {
        const QString value = valueAfterKey(parts, QStringLiteral(" %1:").arg(latin1(kStationRows[row].key)));
        if (value.isEmpty())
            setReplaceText(row, kNone);
        else if (row > 0 && value == kBlankMark)
            setReplaceText(row, QString());
        else
            setReplaceText(row, fromBase64Text(value));
    }
    // findText gives -1 when the interval is not in the box, and the current choice then stays. A
    // new dialog loaded from kStationDefault therefore keeps 10 seconds.
    const int rate = m_sendRate->findText(valueAfterKey(parts, QStringLiteral(" MinCreateSend:")));
    if (rate >= 0)
        m_sendRate->setCurrentIndex(rate);
    return own;
}

void ZideTransStationDialog::on_btSave_clicked()
{
    if (!m_binding.isBound())
        return;
    m_binding.trace(QStringLiteral("In zide_Trans_Station_Dialog::on_btSave_clicked()"), 4);
    // accept emits finished, so m_list must be up to date before it for code that fetches the list
    // from there.
    makeStationStr();
    accept();
}

void ZideTransStationDialog::on_btCancel_clicked()
{
    if (!m_binding.isBound())
        return;
    m_binding.trace(QStringLiteral("In zide_Trans_Station_Dialog::on_btCancel_clicked()"), 4);
    // The string is built and logged here as well; the Rejected result is what tells a cancel from
    // a save.
    makeStationStr();
    reject();
}
