/*
 * Keeps the choice of streams to merge as a working list inside the dialog until the opener
 * collects it. Binding copies the stream's list and starts a timer; each tick checks the binding
 * again, redraws the table and judges the message sets afresh, so a pick or a Reset changes only
 * the list and shows in the table at the next tick. Save reads the warning left by the last check
 * and asks for confirmation when there is one. Analysis writes an empty list to the stream, and
 * reject() writes the saved one back.
 */
#include "ui/zideaddstreamdialog.h"

#include "model/mountpt.h"
#include "streams/processstream.h"

#include "ui_zideaddstreamdialog.h"

#include <QCollator>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidgetItem>
#include <QTimer>

const char ZideAddStreamDialog::kHelpTopic[] = "kb/knowledge-base/zide-add";

namespace {

// The order of the members decides which type a warning names, since the search stops at the first
// one present. With 1002 and 1004 in the mix the text names 1004, and the label stands for the
// rest of the group.
struct MsgGroup
{
    QList<int> members; // in the order searched
    const char *label;
};

// Messages that say the same thing in two forms: a stream carrying two
// members of one group confuses rovers.
const MsgGroup kGroups[] = {
    {{1004, 1003, 1002, 1001}, "other existing GPS Observations"},
    {{1012, 1011, 1010, 1009}, "other existing GLO Observations"},
    {{1006, 1005}, "other existing ECEF details"},
    {{1007, 1008}, "other existing Antenna details"},
    {{1077, 1076, 1075, 1074, 1073, 1072, 1071}, "other existing GPS MSM details"},
    {{1087, 1086, 1085, 1084, 1083, 1082, 1081}, "other existing GLO MSM details"},
    {{1097, 1096, 1095, 1094, 1093, 1092, 1091}, "other existing GAL MSM details"},
    {{1107, 1106, 1105, 1104, 1103, 1102, 1101}, "other existing SBAS MSM details"},
    {{1117, 1116, 1115, 1114, 1113, 1112, 1111}, "other existing QZSS MSM details"},
    {{1127, 1126, 1125, 1124, 1123, 1122, 1121}, "other existing BeiDou MSM details"},
};

void sortCaseless(QStringList *list)
{
    std::sort(list->begin(), list->end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

QString msgSetCellText(ProcessStream *s)
{
    QString text = s->zide().getMsgSetText();
    if (s->zide().isFiltering())
        text += QStringLiteral(" (%1 Filtered)").arg(s->zide().getZideFilterCount());
    return text.toHtmlEscaped();
}

} // namespace

ZideAddStreamDialog::ZideAddStreamDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ZideAddStreamDialog)
{
    Q_INIT_RESOURCE(console);
    // Qt's generated setupUi connects the on_object_signal slots by name, so renaming a widget in
    // the form or one of those slots breaks its button without a compile error.
    ui->setupUi(this);
    ui->lbStatus->clear();
    // The form's placeholder is no warning: Save before the first check
    // would otherwise ask to confirm a conflict that is not there.
    ui->lbWarning->clear();
    QTableWidget *t = ui->lstMsgs;
    t->setColumnCount(3);
    t->setHorizontalHeaderLabels({QStringLiteral("Stream"), QStringLiteral("Message Types"), QStringLiteral("Count")});
    t->setColumnWidth(0, 108);
    t->setColumnWidth(1, 252);
    t->setColumnWidth(2, 64);
    t->setSortingEnabled(false);
    t->setAlternatingRowColors(true);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->verticalHeader()->hide();
    // A choice is made by picking a name; typing or scrolling over the box
    // must not add one.
    connect(ui->cbBoxStreams, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { chooseStream(ui->cbBoxStreams->itemText(index)); });
}

ZideAddStreamDialog::~ZideAddStreamDialog()
{
    delete ui;
}

void ZideAddStreamDialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    if (!m_binding.bind(stream, lookup))
        return;
    setWindowTitle(QStringLiteral("Adding messages to the stream: %1").arg(m_binding.displayName()));
    // m_saved keeps the stream's own order for a later restore; only the working copy is sorted
    // for display.
    m_saved = stream->zide().getZideAddList();
    m_list = m_saved;
    sortCaseless(&m_list);
    refillChoice();
    ui->gbSelection->setChecked(stream->zide().isZideAddActive());
    ui->cbBoxStreams->setEnabled(true);
    ui->gbSelection->setEnabled(true);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideAddStreamDialog::updateTable);
    m_timer->start(950);
}

QString ZideAddStreamDialog::getWarningText() const
{
    return ui->lbWarning->text().trimmed();
}

bool ZideAddStreamDialog::isSelectionChecked() const
{
    return ui->gbSelection->isChecked();
}

QString ZideAddStreamDialog::statusText() const
{
    return ui->lbStatus->text();
}

QStringList ZideAddStreamDialog::offeredNames() const
{
    QStringList names;
    for (int i = 1; i < ui->cbBoxStreams->count(); ++i)
        names << ui->cbBoxStreams->itemText(i);
    return names;
}

void ZideAddStreamDialog::runAnalysis(const QStringList &list)
{
    ProcessStream *s = m_binding.stream();
    if (!s)
        return;
    // The list has to be in place before setParsing is called with false and then true, so that
    // the restart works with the new list.
    s->zide().setZideAddList(list);
    s->setParsing(false, true, true, true);
    s->setParsing(true, true, true, true);
}

void ZideAddStreamDialog::refillChoice()
{
    const ZideStreams &streams = m_binding.lookup();
    // Both refill triggers of updateTable start afresh here. Without a tableStamp function the
    // stamp is 0 and only the tick count applies.
    m_refills = 0;
    m_stamp = streams.tableStamp ? streams.tableStamp() : 0;
    QList<QPair<QString, bool>> entries = streams.tableNames ? streams.tableNames() : QList<QPair<QString, bool>>();
    const QString own = m_binding.displayName();
    QStringList names;
    QSet<QString> nearNames;
    for (const auto &e : qAsConst(entries)) {
        if (e.first == own)
            continue;
        names << e.first;
        // The flag matters only when a name finds no stream below: flagged names are then passed
        // over silently, the others get a console note.
        if (e.second)
            nearNames.insert(e.first);
    }
    names.sort(Qt::CaseSensitive);
    QComboBox *box = ui->cbBoxStreams;
    box->clear();
    box->addItem(QStringLiteral(" "));
    for (const QString &name : qAsConst(names)) {
        ProcessStream *other = streams.byName ? streams.byName(name) : nullptr;
        if (other) {
            if (other->isRtcm3())
                box->addItem(name);
        } else if (!nearNames.contains(name)) {
            m_binding.log(QStringLiteral("MountPt: [%1] did resolve to a ZIDE ptr, why passed in?").arg(name.toHtmlEscaped()),
                          2);
        }
    }
}

void ZideAddStreamDialog::updateTable()
{
    if (!m_binding.isBound())
        return;
    if (!m_binding.isCurrent()) {
        // The stream went away or was replaced: there is nothing to restore.
        m_gone = true;
        if (m_timer)
            m_timer->stop();
        reject();
        return;
    }
    const ZideStreams &streams = m_binding.lookup();
    // The value before the increment counts 0, 1, 2 and so on since the last refill, so the
    // eleventh tick sees 10 and refills, about 10.5 seconds at 950 ms a tick. A changed table
    // stamp brings the refill forward to the next tick.
    const int before = m_refills++;
    if (before >= 10 || (streams.tableStamp && streams.tableStamp() != m_stamp))
        refillChoice();
    // With no console the table, status and warning stay as they are; the binding check and the
    // name refill above still run.
    if (!m_binding.console())
        return;
    ProcessStream *s = m_binding.stream();

    QString middle;
    if (ui->gbSelection->isChecked()) {
        middle = QStringLiteral(" <font color=green><b>Adding msgs to Stream is ON</b></font> &nbsp;&nbsp;");
        if (m_list.isEmpty())
            middle += QStringLiteral("None added at this time.&nbsp;&nbsp;");
    } else {
        middle = QStringLiteral(" <font color=red><b>Adding msgs to Stream is OFF</b></font> &nbsp;&nbsp;");
    }
    if (!m_analysisRun && s->zide().isAddingStreams())
        middle += QStringLiteral("Types shown include the current additions (press Analysis to judge the stream "
                                 "alone).&nbsp;&nbsp;");
    ui->lbStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->lbStatus->setText(m_binding.statusLine(middle));

    QTableWidget *t = ui->lstMsgs;
    // Holds back painting while the cells are replaced. clearContents deletes the old items but
    // keeps the rows, so after a Reset the former rows remain as blank lines.
    t->setUpdatesEnabled(false);
    t->clearContents();
    const QString report = s->report().getStationReport(nullptr, true, false, false);
    setRow(0, m_binding.displayName().toHtmlEscaped(), report, true, msgSetCellText(s), s->getMsgsDecoded());
    int row = 1;
    for (const QString &name : qAsConst(m_list)) {
        // The name is looked up afresh at each tick, so a stream that goes offline turns into the
        // placeholder row and recovers by itself when it returns; its name stays in the list
        // throughout.
        ProcessStream *other = streams.byName ? streams.byName(name) : nullptr;
        if (other)
            setRow(row, name, other->report().getStationReport(nullptr, true, false, false), false,
                   msgSetCellText(other), other->getMsgsDecoded());
        else
            setRow(row, name, QStringLiteral("This stream is not active at the moment"), false,
                   QStringLiteral("Stream is Offline, no messages."), 0);
        ++row;
    }
    checkConflicts();
    t->setUpdatesEnabled(true);
}

void ZideAddStreamDialog::setRow(int row, const QString &name, const QString &tooltip, bool highlight,
                                 const QString &text, qint64 count)
{
    QTableWidget *t = ui->lstMsgs;
    if (t->rowCount() < row + 1)
        t->setRowCount(row + 1);
    t->setRowHeight(row, 18);
    auto *nameItem = new QTableWidgetItem(name);
    auto *textItem = new QTableWidgetItem(text);
    auto *countItem = new QTableWidgetItem(QStringLiteral("%L1").arg(count));
    if (highlight) {
        const QBrush brush(QColor(255, 160, 122));
        nameItem->setBackground(brush);
        textItem->setBackground(brush);
        countItem->setBackground(brush);
    }
    nameItem->setToolTip(tooltip);
    t->setItem(row, 0, nameItem);
    t->setItem(row, 1, textItem);
    t->setItem(row, 2, countItem);
}

// Works in two passes and returns the first finding. Own 1004 plus an added stream with 1004 is an
// identical type, so that stream is named. Own 1004 plus an added 1002 passes the first test, then
// gives the GPS observation group a sum of 2, and the text names 1004.
QString ZideAddStreamDialog::conflictText(const QList<int> &own, const QList<QPair<QString, QList<int>>> &added)
{
    QList<int> combined = own;
    for (const auto &entry : added) {
        for (int msg : entry.second) {
            if (combined.contains(msg))
                return QStringLiteral("<font color=red>The Stream <b>%1</b> is a conflict.</font> <br>The Msg type "
                                      "<b>%2</b> is already present")
                    .arg(entry.first.toHtmlEscaped())
                    .arg(msg);
        }
        // Joined only after its scan, so a stream is compared with the own set and the streams
        // before it, not with itself. Of two clashing additions the later one is named.
        combined += entry.second;
    }
    for (const MsgGroup &group : kGroups) {
        int sum = 0;
        for (int m : group.members)
            sum += combined.count(m);
        if (sum <= 1)
            continue;
        for (int m : group.members) {
            if (combined.contains(m))
                return QStringLiteral("<font color=red>Selected messages create conflicts.</font> <br>Msg type "
                                      "<b>%1</b> may conflict with <b>%2</b>")
                    .arg(m)
                    .arg(QLatin1String(group.label));
        }
    }
    return QString();
}

void ZideAddStreamDialog::checkConflicts()
{
    // This text is replaced before control returns to the event loop, so Save cannot mistake it
    // for a warning.
    ui->lbWarning->setText(QStringLiteral("Checking..."));
    QString warning;
    if (!m_list.isEmpty()) {
        const ZideStreams &streams = m_binding.lookup();
        QList<QPair<QString, QList<int>>> added;
        for (const QString &name : qAsConst(m_list)) {
            // Streams that are offline contribute no types, so a conflict with them shows only
            // once they are back.
            if (ProcessStream *other = streams.byName ? streams.byName(name) : nullptr)
                added.append({name, other->zide().computeMsgSet()});
        }
        // Relies on updateTable having confirmed the binding earlier in the same call.
        warning = conflictText(m_binding.stream()->zide().computeMsgSet(), added);
    }
    ui->lbWarning->setText(warning);
}

void ZideAddStreamDialog::chooseStream(const QString &name)
{
    // The duplicate test is case-sensitive, and the blank test covers the first entry of the box.
    if (m_list.contains(name) || name.trimmed().isEmpty())
        return;
    m_list << name;
    sortCaseless(&m_list);
    ui->lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->lbStatus->setText(QStringLiteral("Msgs from <b>%1</b> will be added. ").arg(name.toHtmlEscaped()));
}

void ZideAddStreamDialog::on_pBtReset_clicked()
{
    m_binding.log(QStringLiteral("ZIDE Add, Reset clicked, clear all streams"), 6);
    // Only the working list is emptied; m_saved still holds the list that leaving without Save
    // would restore after an Analysis.
    m_list.clear();
    ui->lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->lbStatus->setText(QStringLiteral("All streams cleared."));
}

void ZideAddStreamDialog::on_pBtAnal_clicked()
{
    if (!m_binding.isCurrent())
        return;
    m_binding.trace(QStringLiteral("In call zide_AddStreamDialog::on_tbAnal_clicked()"), 2);
    // Runs the stream with no additions while m_list keeps the choice. The flag set next makes
    // reject() put m_saved back.
    runAnalysis(QStringList());
    m_analysisRun = true;
}

void ZideAddStreamDialog::on_btSave_clicked()
{
    const QString warning = getWarningText();
    if (warning.isEmpty()) {
        accept();
        return;
    }
    // m_confirm is a guarded pointer: while a confirmation box exists a second click opens no
    // other, and it turns null when the box deletes itself on close, which lets Save ask again.
    if (m_confirm)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Confirm you want to add these streams..."),
                                QStringLiteral("The collection of messages in the stream(s) you have selected <br>to "
                                               "<b>Add</b> cause a conflict between resulting messages.<br><br>Are you "
                                               "<b>sure</b> you wish to do this? <br>It may make the resulting data "
                                               "stream useless for others.<br>The first issue found (there may be "
                                               "several) was:"),
                                QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setInformativeText(warning);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = box;
    // The box is shown with open(), which returns at once, so the answer arrives here. Only OK
    // accepts; Cancel or Escape leaves this dialog open with its list unchanged.
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        if (box->standardButton(box->clickedButton()) == QMessageBox::Ok)
            accept();
    });
    box->open();
    box->raise();
}

void ZideAddStreamDialog::on_btCancel_clicked()
{
    reject();
}

// Cancel, the Escape key and closing the window all end here, as QDialog sends the last two
// through reject(). The former list is written back only if Analysis took it away and the lookup
// still yields this stream.
void ZideAddStreamDialog::reject()
{
    if (m_binding.isBound() && !m_gone && m_analysisRun && m_binding.isCurrent()) {
        m_binding.trace(QStringLiteral("In call zide_AddStreamDialog::on_btCancel_clicked()"), 2);
        m_binding.trace(QStringLiteral("In call zide_AddStreamDialog::restore()"), 2);
        runAnalysis(m_saved);
    }
    if (m_timer)
        m_timer->stop();
    QDialog::reject();
}

void ZideAddStreamDialog::on_helpToolButton_clicked()
{
    emit helpRequested(QString::fromLatin1(kHelpTopic));
}
