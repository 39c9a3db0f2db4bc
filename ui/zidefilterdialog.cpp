/*
 * Edits a private list of message numbers and shows it against the stream's live counts.
 * setProcessStream fills the list and starts a timer; each tick runs updateTable, which rewrites
 * the status line and, for an RTCM 3 stream, builds the rows anew from the counters and m_list. A
 * check box click changes m_list at once, so a rebuild can throw the widgets away without losing a
 * choice. The radio buttons follow from the list size and the row count.
 */
#include "ui/zidefilterdialog.h"

#include "ui/zidefilteraddmsgdialog.h"
#include "foundation/timetexts.h"
#include "streams/tooltips.h"
#include "streams/processstream.h"
#include "streams/rtcmindex.h"

#include "ui_zidefilterdialog.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidgetItem>
#include <QTimer>

const char ZideFilterDialog::kHelpTopic[] = "kb/knowledge-base/zide-filter";

namespace {
// The broadcast orbit (ephemeris) messages of GPS, GLONASS, QZSS, Galileo
// (F/NAV and I/NAV) and BeiDou.
const int kOrbitTypes[] = {1019, 1020, 1042, 1044, 1045, 1046};
}

ZideFilterDialog::ZideFilterDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ZideFilterDialog)
{
    Q_INIT_RESOURCE(console);
    ui->setupUi(this);
    ui->lbStatus->clear();
    QTableWidget *t = ui->lstMsgs;
    t->setColumnCount(4);
    t->setHorizontalHeaderLabels({QStringLiteral("Filter"), QStringLiteral("Message"), QStringLiteral("Count"),
                                  QStringLiteral("Adj")});
    const int widths[] = {36, 72, 72, 36};
    for (int c = 0; c < 4; ++c)
        t->setColumnWidth(c, widths[c]);
    // Sorting must stay off: rows are filled cell by cell by index, and a sorted table could move
    // a row between two setItem calls.
    t->setSortingEnabled(false);
    t->setAlternatingRowColors(true);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setGridStyle(Qt::DashLine);
}

ZideFilterDialog::~ZideFilterDialog()
{
    delete ui;
}

void ZideFilterDialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    if (!m_binding.bind(stream, lookup))
        return;
    setWindowTitle(QStringLiteral("Filter Msgs: %1").arg(m_binding.displayName()));
    // Each number once: a number listed twice would need two clicks to go.
    m_list.clear();
    for (int msg : stream->zide().getZideFilterList())
        addToList(msg);
    ui->gbSelection->setChecked(stream->zide().isZideFilterActive());
    // The table stays empty until the first tick unless updateTable is called earlier. Bind a
    // dialog once: each bound call makes another timer.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideFilterDialog::updateTable);
    m_timer->start(550);
}

int ZideFilterDialog::getRowCount() const
{
    return ui->lstMsgs->rowCount();
}

bool ZideFilterDialog::isSelectionChecked() const
{
    return ui->gbSelection->isChecked();
}

int ZideFilterDialog::rowOf(int msg) const
{
    // Must match the text setRow writes, leading space included.
    const QString text = QStringLiteral(" #%1").arg(msg);
    for (int r = 0; r < ui->lstMsgs->rowCount(); ++r) {
        const QTableWidgetItem *item = ui->lstMsgs->item(r, 1);
        if (item && item->text() == text)
            return r;
    }
    return -1;
}

QString ZideFilterDialog::statusText() const
{
    return ui->lbStatus->text();
}

void ZideFilterDialog::addToList(int msg)
{
    if (!m_list.contains(msg))
        m_list << msg;
}

void ZideFilterDialog::updateTable()
{
    if (!m_binding.isBound())
        return;
    if (!m_binding.isCurrent()) {
        // The stream went away or was replaced: nothing of this dialog applies.
        if (m_timer)
            m_timer->stop();
        reject();
        return;
    }
    ProcessStream *s = m_binding.stream();
    if (!m_binding.console())
        return;

    QString middle;
    if (ui->gbSelection->isChecked())
        applyRadioRule();
    else
        middle = QStringLiteral(" <font color=red><b>Filter is OFF</b></font> &nbsp;&nbsp;");
    // Set on each update because showNote leaves the label left-aligned. The status line replaces
    // any note, so handlers that call updateTable show their note after it.
    ui->lbStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->lbStatus->setText(m_binding.statusLine(middle));

    if (!s->isRtcm3())
        return;
    QTableWidget *t = ui->lstMsgs;
    // Dropping all rows resets the scroll position, so it is kept here and put back once the rows
    // exist.
    const int scroll = t->verticalScrollBar()->value();
    t->setUpdatesEnabled(false);
    t->setRowCount(0);
    int row = 0;
    // Index 0 stands for a number without a counter, so the loop starts at 1. With count 0, number
    // 1019 gets a row if it is listed and is skipped otherwise.
    for (int i = 1; i < kRtcm3CounterCount; ++i) {
        const int msg = rtcmIndexToMsg(i);
        if (msg <= 0)
            continue;
        const int count = s->rtcm3Decoder().getMsgCount(msg);
        if (count <= 0 && !m_list.contains(msg))
            continue;
        setRow(row, m_list.contains(msg), msg, count);
        m_binding.trace(QStringLiteral("Msg: %1, cnt: %2 into row: %3 ").arg(msg).arg(count).arg(row), 4);
        ++row;
    }
    // Listed numbers the counters do not index still need a row to be
    // taken off the list again.
    for (int msg : m_list) {
        if (rtcmMsgToIndex(msg) != 0)
            continue;
        setRow(row, true, msg, 0);
        ++row;
    }
    t->verticalScrollBar()->setValue(scroll);
    t->setUpdatesEnabled(true);
    t->viewport()->update();
    if (ui->gbSelection->isChecked())
        applyRadioRule();
}

// The click handler captures the number and not the row, since the number may sit in another row
// after the next rebuild. The table takes over the box and the items and drops them with
// setRowCount(0).
void ZideFilterDialog::setRow(int row, bool filtered, int msg, int count)
{
    QTableWidget *t = ui->lstMsgs;
    if (t->rowCount() < row + 1)
        t->setRowCount(row + 1);
    auto *box = new QCheckBox(this);
    box->setChecked(filtered);
    box->setObjectName(QStringLiteral("filter_%1").arg(msg));
    connect(box, &QCheckBox::clicked, this, [this, msg]() { filterStateClicked(msg); });
    t->setCellWidget(row, 0, box);
    auto *name = new QTableWidgetItem(QStringLiteral(" #%1").arg(msg));
    name->setToolTip(toolTips::getTipText(2, msg, 16));
    t->setItem(row, 1, name);
    t->setItem(row, 2, new QTableWidgetItem(QStringLiteral(" %L1").arg(count)));
    auto *adj = new QTableWidgetItem(QStringLiteral("-"));
    adj->setTextAlignment(Qt::AlignCenter);
    t->setItem(row, 3, adj);
}

// Comparing sizes is enough because the list holds no number twice and a rebuild gives listed
// numbers a row: 3 listed of 5 rows gives Selected, 5 of 5 gives all. The empty list is tested
// first, or 0 of 0 rows would count as all. setChecked does not emit clicked, so the radio button
// slots stay quiet.
void ZideFilterDialog::applyRadioRule()
{
    if (m_list.isEmpty())
        ui->rbt_None->setChecked(true);
    else if (m_list.size() == ui->lstMsgs->rowCount())
        ui->rbt_all->setChecked(true);
    else
        ui->rbt_Selected->setChecked(true);
}

void ZideFilterDialog::showNote(const QString &text)
{
    ui->lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->lbStatus->setText(text);
}

// Toggles by the state in m_list, not by the check box. The table is left alone; the next tick
// redraws it.
void ZideFilterDialog::filterStateClicked(int msg)
{
    m_binding.trace(QStringLiteral("In filterStateClicked(msg %1 was selected)").arg(msg), 6);
    if (m_list.contains(msg)) {
        m_list.removeAll(msg);
        showNote(QStringLiteral("<b>%1</b> will not be filtered.").arg(msg));
    } else {
        m_list << msg;
        showNote(QStringLiteral("<b>%1</b> will be filtered.").arg(msg));
    }
    applyRadioRule();
}

void ZideFilterDialog::on_helpToolButton_clicked()
{
    emit helpRequested(QString::fromLatin1(kHelpTopic));
}

void ZideFilterDialog::on_rbt_None_clicked()
{
    m_list.clear();
    updateTable();
    showNote(QStringLiteral("All filters removed."));
}

// Starts from an empty list because filterStateClicked toggles: each number from 1001 to 1298 is
// visited once, so a counted one is added and not removed.
void ZideFilterDialog::on_rbt_all_clicked()
{
    m_list.clear();
    ProcessStream *s = m_binding.stream();
    if (s && s->isRtcm3()) {
        for (int msg = 1001; msg < 1299; ++msg)
            if (s->rtcm3Decoder().getMsgCount(msg) != 0)
                filterStateClicked(msg);
    }
    updateTable();
    showNote(QStringLiteral("<b>CAUTION</b>: <u>All</u> messages filtered out."));
}

// Changes no number; while the group box is checked, the next update sets the radio buttons from
// the list again.
void ZideFilterDialog::on_rbt_Selected_clicked()
{
    showNote(QStringLiteral("The selected messages will be filtered."));
}

void ZideFilterDialog::on_addBcastOrbits_clicked()
{
    for (int msg : kOrbitTypes)
        addToList(msg);
    updateTable();
    m_binding.log(QStringLiteral("All Broadcast Orbital message types will be filtered"), 6);
}

// m_addDialog becomes null by itself when the closed dialog is deleted, which lets a later click
// open a new one. open() returns at once, so the result is handled in the finished handler.
void ZideFilterDialog::on_addToolButton_clicked()
{
    showNote(QStringLiteral("Add a new message."));
    if (m_addDialog)
        return; // one at a time
    auto *dialog = new ZideFilterAddMsgDialog(this);
    m_addDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMsgStandard(2);
    dialog->setMsgId(1001);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result != QDialog::Accepted)
            return;
        const int msg = dialog->getMsgId();
        if (m_list.contains(msg)) {
            showNote(QStringLiteral("<b>%1</b> is already filtered.").arg(msg));
            return;
        }
        m_list << msg;
        updateTable();
        m_binding.log(QStringLiteral("Message type <b>%1</b> (%2) will be filtered")
                          .arg(msg)
                          .arg(toolTips::getTipText(2, msg, 16)),
                      6);
    });
    dialog->open();
}
