/*
 * Lets the user put together the message list of one stream's MT1013 and store its on/off switch.
 * A timer started in setProcessStream calls updateTable, which refills m_entries from the source
 * picked by the radio buttons and rebuilds the table, so entry i and table row i belong together.
 * Edits by hand clear m_fill, which halts the refilling until Auto Fill sets it again. A small
 * second dialog asks for one message and hands it back through addFinished. OK writes the switch
 * to the RTCM 3 decoder, while the list stays in the dialog.
 */
#include "ui/zidetransmt1013dialog.h"

#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "streams/tooltips.h"
#include "streams/processstream.h"
#include "streams/rtcmindex.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// ---------------------------------------------------------------------------------------------
// The add-message dialog.

ZideTransMt1013AddMsgDialog::ZideTransMt1013AddMsgDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add Message and Set Rate"));
    resize(404, 183);
    auto *top = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Msg Type:")));
    m_type = new QSpinBox(this);
    m_type->setObjectName(QStringLiteral("spMsgType"));
    // An RTCM 3 message number is a 12-bit field, so 4095 is the highest one. The 0 that a new
    // spin box holds is moved up to 1 by the range.
    m_type->setRange(1, 4095);
    m_type->setMinimumWidth(80);
    QFont big = m_type->font();
    big.setPointSize(12);
    m_type->setFont(big);
    row->addWidget(m_type);
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("Msg Rate:")));
    m_rate = new QDoubleSpinBox(this);
    m_rate->setObjectName(QStringLiteral("spMsgRate"));
    // The C locale gives a decimal point whatever the system setting. One decimal is as fine as
    // the list can hold: addFinished turns the rate into tenths of a second, so 0.1 becomes 1 and
    // the upper limit of 120 becomes 1200.
    m_rate->setLocale(QLocale::c());
    m_rate->setDecimals(1);
    m_rate->setRange(0.1, 120);
    m_rate->setValue(1);
    m_rate->setSuffix(QStringLiteral(" sec/msg"));
    row->addWidget(m_rate);
    row->addStretch();
    m_sync = new QCheckBox(QStringLiteral("Sync"), this);
    m_sync->setObjectName(QStringLiteral("chBox_Sync"));
    m_sync->setChecked(true);
    row->addWidget(m_sync);
    top->addLayout(row);
    m_name = new QLabel(QStringLiteral("Message Name"), this);
    m_name->setObjectName(QStringLiteral("lbMsgName"));
    QFont bold = m_name->font();
    bold.setPointSize(10);
    bold.setBold(true);
    m_name->setFont(bold);
    m_name->setWordWrap(true);
    top->addWidget(m_name);
    m_summary = new QTextEdit(this);
    m_summary->setObjectName(QStringLiteral("txtMsgSummary"));
    m_summary->setReadOnly(true);
    m_summary->setUndoRedoEnabled(false);
    m_summary->setFrameShape(QFrame::Box);
    m_summary->setPlaceholderText(QStringLiteral("A summary of the message type"));
    top->addWidget(m_summary);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    QMetaObject::connectSlotsByName(this);
}

QString ZideTransMt1013AddMsgDialog::nameTextOf(int msg)
{
    return zideMsgNameText(msg);
}

QString ZideTransMt1013AddMsgDialog::summaryTextOf(int msg)
{
    return zideMsgSummaryText(msg);
}

void ZideTransMt1013AddMsgDialog::setMsgId(int msg)
{
    m_type->setValue(msg);
    // Called directly because setValue signals only when the value changes. A new spin box already
    // stands at 1, so setMsgId(1) would otherwise leave the placeholder 'Message Name' and an
    // empty summary in place.
    on_spMsgType_valueChanged(msg);
}

void ZideTransMt1013AddMsgDialog::on_spMsgType_valueChanged(int msg)
{
    m_name->setText(nameTextOf(msg));
    m_summary->setHtml(summaryTextOf(msg));
}

int ZideTransMt1013AddMsgDialog::getMsgId() const
{
    return m_type->value();
}

double ZideTransMt1013AddMsgDialog::getMsgRate() const
{
    return m_rate->value();
}

bool ZideTransMt1013AddMsgDialog::isSync() const
{
    return m_sync->isChecked();
}

QString ZideTransMt1013AddMsgDialog::nameText() const
{
    return m_name->text();
}

// ---------------------------------------------------------------------------------------------
// The list dialog.

ZideTransMt1013Dialog::ZideTransMt1013Dialog(QWidget *parent) : QDialog(parent)
{
    // The form comes first: connectSlotsByName looks up children by object name, and m_status
    // exists only after buildForm.
    buildForm();
    QMetaObject::connectSlotsByName(this);
    m_status->clear();
    m_fill = true;
    resetEntries();
}

ZideTransMt1013Dialog::~ZideTransMt1013Dialog() = default;

void ZideTransMt1013Dialog::buildForm()
{
    Q_INIT_RESOURCE(console);
    resize(440, 490);
    setMinimumSize(250, 275);
    setModal(true);
    auto *top = new QVBoxLayout(this);
    m_enable = new QCheckBox(QStringLiteral("Add Sys Parms message (MT1013)"), this);
    m_enable->setObjectName(QStringLiteral("chkBx_EnableMT1013translate"));
    m_enable->setToolTip(QStringLiteral("<html><body><p>When checked, the message below is meant to follow every "
                                        "MT1005/1006 and to replace an MT1013 the base station sends; when not "
                                        "checked no message is inserted.</p></body></html>"));
    top->addWidget(m_enable);

    auto *selection = new QGroupBox(this);
    selection->setObjectName(QStringLiteral("gbSelection"));
    auto *row = new QHBoxLayout(selection);
    // The object name given here is what ties a button to its clicked slot, so it must match the
    // slot's spelling, capitals included, as in AutoFillButton. Renaming only one of the two would
    // drop the link without a compile error.
    auto tool = [selection, row](const char *name, const QString &text, const QString &tip) {
        auto *b = new QToolButton(selection);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        row->addWidget(b);
        return b;
    };
    tool("addToolButton", QStringLiteral("Add\n Entry"),
         QStringLiteral("<html><body><p>Add a message type that is not present at the moment</p></body></html>"));
    tool("clearButton", QStringLiteral("Clear\nAll"),
         QStringLiteral("<html><head/><body><p>Clear all content from the message list</p></body></html>"));
    tool("AutoFillButton", QStringLiteral("Auto\nFill"),
         QStringLiteral("<html><head/><body><p>Add contents based on other message found in this data stream</p></body></html>"));
    // Radio buttons that share a parent exclude each other. updateTable relies on this: it tests
    // m_fromBase and m_fromCaster and takes the data stream as the remaining case.
    auto radio = [selection, row](const char *name, const QString &text, const QString &tip) {
        auto *r = new QRadioButton(text, selection);
        r->setObjectName(QLatin1String(name));
        r->setToolTip(tip);
        row->addWidget(r);
        return r;
    };
    m_fromCaster = radio("rbt_FrmCasterEntry", QStringLiteral("Fill from\nCaster\nEntry"),
                         QStringLiteral("The list is made from the current caster table entry"));
    m_fromCaster->setChecked(true);
    m_fromBase = radio("rbt_FrmBaseStationMsg", QStringLiteral("Fill from\nBase Station\nMT1013 Msg"),
                       QStringLiteral("The list is made from what the base station sends; use another method when "
                                      "nothing is filled in after about 10 seconds"));
    m_fromData = radio("rbt_FrmDataStream", QStringLiteral("Fill from\nRaw Data\nStream"),
                       QStringLiteral("The list is made from the messages decoded in the stream"));
    row->addStretch();
    auto *help = tool("helpToolButton", QStringLiteral("i"),
                      QStringLiteral("<html><head/><body><p>Open help page in browser</p></body></html>"));
    help->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    top->addWidget(selection);

    auto *mjd = new QLabel(QStringLiteral("MJD time details to go here, will auto update these"), this);
    mjd->setObjectName(QStringLiteral("label"));
    auto *leap = new QLabel(QStringLiteral("Current leap seconds offset between GPS and UTC time is: "), this);
    leap->setObjectName(QStringLiteral("label_2"));
    top->addWidget(mjd);
    top->addWidget(leap);
    auto *tenths = new QCheckBox(QStringLiteral("Show Message Rates in raw Tenth of Second Values"), this);
    tenths->setObjectName(QStringLiteral("chkShowSecondsInTenths"));
    tenths->setToolTip(QStringLiteral("Show the rates in tenths of a second, or in seconds per message"));
    top->addWidget(tenths);

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("lstMsgs"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Sorting must stay off: the row number doubles as the index into m_entries, both in addRowFor
    // and in the check box handler, and in a sorted table a click would change the wrong entry.
    m_table->setSortingEnabled(false);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Message\nId"), QStringLiteral("Message\nName"),
                                        QStringLiteral("Transmission\nInterval"), QStringLiteral("Sync\nFlag")});
    const int widths[4] = {80, 200, 80, 40};
    for (int c = 0; c < 4; ++c)
        m_table->setColumnWidth(c, widths[c]);
    top->addWidget(m_table);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->setWordWrap(true);
    m_status->setToolTip(QStringLiteral("<html><head/><body><p>Current Status</p></body></html>"));
    top->addWidget(m_status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(buttons);
}

void ZideTransMt1013Dialog::resetEntries()
{
    for (Entry &e : m_entries)
        e = Entry();
}

void ZideTransMt1013Dialog::show_(const QString &text)
{
    m_status->setText(text);
}

int ZideTransMt1013Dialog::rowCount() const
{
    return m_table->rowCount();
}

QString ZideTransMt1013Dialog::statusText() const
{
    return m_status->text();
}

bool ZideTransMt1013Dialog::isMasterOn() const
{
    return m_enable->isChecked();
}

// The table's row count decides how many slots are in use. Slots past it may still hold values
// from an earlier, longer fill and are not returned.
QList<ZideTransMt1013Dialog::Entry> ZideTransMt1013Dialog::entries() const
{
    QList<Entry> list;
    for (int i = 0; i < rowCount() && i < kMaxEntries; ++i)
        list << m_entries[i];
    return list;
}

void ZideTransMt1013Dialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    // Without a successful bind nothing else is set up: no timer runs, and the widgets keep their
    // initial state.
    if (!m_binding.bind(stream, lookup))
        return;
    setWindowTitle(QStringLiteral("System Parameters: %1").arg(m_binding.displayName()));
    m_excluded = stream->zide().getZideFilterList();
    m_enable->setChecked(stream->rtcm3Decoder().getMT1013Active());
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideTransMt1013Dialog::updateTable);
    m_timer->start(970);
    m_fill = true;
    updateTable();
}

// Here *n is both the number of entries stored so far and the next free slot. Entries go to slots
// 0 to 30; with *n at 31 the call stores nothing and returns false, which makes the caller stop
// and mark the list as capped.
bool ZideTransMt1013Dialog::putEntry(int *n, const Entry &entry)
{
    if (*n >= kMaxEntries)
        return false;
    m_entries[(*n)++] = entry;
    return true;
}

void ZideTransMt1013Dialog::updateTable()
{
    if (!m_binding.isBound())
        return;
    // The bound stream is no longer the current one, so the dialog has to close. The timer stops
    // first, then the add dialog is rejected, since it is a child of this one, and this dialog
    // goes last. The test stands before the one on m_fill, so a frozen list does not keep the
    // dialog open.
    if (!m_binding.isCurrent()) {
        if (m_timer)
            m_timer->stop();
        if (m_add)
            m_add->reject();
        reject();
        return;
    }
    if (!m_binding.console())
        return;
    ProcessStream *s = m_binding.stream();
    const QString middle = m_enable->isChecked()
                               ? QStringLiteral(" <font color=green><b>Msg will be added</b></font> &nbsp;&nbsp;")
                               : QStringLiteral(" <font color=red><b>Msg is NOT added</b></font> &nbsp;&nbsp;");
    // Frozen by a hand edit: list and status text stay as the user's last action left them until
    // Auto Fill is pressed.
    if (!m_fill)
        return;
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // For an RTCM 3 stream the source branches below replace this line in the same pass, so it
    // stays visible only for other formats. Those keep n at 0 and get an empty table.
    show_(m_binding.statusLine(middle));
    int n = 0;
    bool capped = false;
    if (s->isRtcm3()) {
        if (m_fromBase->isChecked()) {
            // The decoder keeps no received MT1013, so this source only waits.
            show_(QStringLiteral("Waiting for Base Station to send the MT1013 msg... (%L1 sec)").arg(m_wait));
            // The text above shows the count before it is raised, and it takes 61 passes to get
            // past 60, about 59 seconds at 970 ms each. The caster entry is then read by the next
            // pass. setChecked does not emit clicked, so on_rbt_FrmCasterEntry_clicked is not run.
            if (++m_wait > 60) {
                show_(QStringLiteral("Base Station not sending MT1013, switch to use Caster Entry. "));
                m_fromCaster->setChecked(true);
                m_wait = 0;
            }
        } else if (m_fromCaster->isChecked()) {
            m_wait = 0;
            const MountPt *mp = s->getMountPt();
            if (!mp || mp->publishedStrLine().isEmpty()) {
                show_(QStringLiteral("Caster Table Entry is still empty, Waiting for analysis to complete. (up for %L1 s)")
                          .arg(s->getUpTimeMs() / 1000));
            } else {
                // An item is a message number with its interval in seconds in parentheses. With
                // 1005(10), name is 1005 and value 10, and the entry holds 100 tenths of a second.
                // Without a readable value the interval becomes 0, the mark for unknown.
                const QStringList items = mp->strFormatDetails(true).split(QLatin1Char(','), Qt::SkipEmptyParts);
                if (items.isEmpty()) {
                    show_(QStringLiteral("Caster Table not suitable for use..."));
                } else {
                    show_(QStringLiteral("Updating list from current caster entry..."));
                    resetEntries();
                    for (const QString &item : items) {
                        QString name, value;
                        splitNameAndParen(item, &name, &value);
                        const int msg = name.toInt();
                        if (msg == 1013)
                            continue;
                        if (!putEntry(&n, Entry{msg, value.toInt() * 10, true})) {
                            capped = true;
                            break;
                        }
                        m_binding.trace(QStringLiteral("Caster Entry Msg: %1, rate: %2 into row: %3 ").arg(name, value).arg(n - 1),
                                        4);
                    }
                    show_(QStringLiteral("Updating list from current caster entry... Done."));
                }
            }
        } else {
            show_(QStringLiteral("Updating list from current data..."));
            m_wait = 0;
            // Walks the decoder's counters by index and translates each to a message number.
            // Listed are numbers counted at least once, apart from 1013 and the ones the stream
            // filters out. The counters tell no interval, so it is entered as 0, and sync starts
            // off, while the caster branch starts it on.
            for (int index = 1; index < kRtcm3CounterCount; ++index) {
                const int msg = rtcmIndexToMsg(index);
                const int count = s->rtcm3Decoder().getMsgCount(msg);
                if (count <= 0 || m_excluded.contains(msg) || msg == 1013)
                    continue;
                if (!putEntry(&n, Entry{msg, 0, false})) {
                    capped = true;
                    break;
                }
                m_binding.trace(QStringLiteral("Raw Msg: %1, cnt: %2 into row: %3 ").arg(msg).arg(count).arg(n - 1), 4);
            }
            show_(QStringLiteral("Updated list from current data... <font color=green><b>Now, Edit the transmission rates "
                                 "to suit.</b></font>"));
        }
    }
    // Added last, because each branch has just replaced the whole status text. A source with 32 or
    // more usable messages fills rows 0 to 30 and ends up here.
    if (capped)
        show_(m_status->text() + QStringLiteral(" <font color=red>Only the first %1 entries are listed.</font>").arg(kMaxEntries));
    // Reached by the waiting cases too, with n still 0, so the table is emptied while a source has
    // nothing to give.
    rebuildRows(n);
}

void ZideTransMt1013Dialog::rebuildRows(int n)
{
    m_table->clearContents();
    m_table->setRowCount(n);
    for (int row = 0; row < n; ++row)
        addRowFor(row);
}

void ZideTransMt1013Dialog::addRowFor(int row)
{
    const Entry &e = m_entries[row];
    auto *id = new QTableWidgetItem(QStringLiteral("MT %1").arg(e.msg));
    id->setToolTip(toolTips::getTipText(2, e.msg, 40));
    auto *name = new QTableWidgetItem(toolTips::getTipText(2, e.msg, 16));
    name->setToolTip(toolTips::getTipText(2, e.msg, 40));
    m_table->setItem(row, 0, id);
    m_table->setItem(row, 1, name);
    m_table->setItem(row, 2, new QTableWidgetItem(QStringLiteral(" %L1").arg(e.interval)));
    auto *box = new QCheckBox;
    box->setObjectName(QStringLiteral("sync_%1").arg(row));
    box->setChecked(e.sync);
    // Unlike toggled, clicked is not sent for setChecked, so a value set by code does not count as
    // an edit. The row is captured by number, which stays right because rows are only appended or
    // rebuilt as a whole.
    connect(box, &QCheckBox::clicked, this, [this, row](bool checked) { syncStateClicked(row, checked); });
    m_table->setCellWidget(row, 3, box);
}

void ZideTransMt1013Dialog::syncStateClicked(int row, bool checked)
{
    if (row < 0 || row >= rowCount() || row >= kMaxEntries)
        return;
    m_binding.trace(QStringLiteral("In syncStateClicked(row %1, msg %2)").arg(row).arg(m_entries[row].msg), 6);
    m_entries[row].sync = checked;
    m_fill = false; // a refill would throw the edit away
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    show_(QStringLiteral("<b>%1</b> will be sent with the sync flag %2.")
              .arg(m_entries[row].msg)
              .arg(checked ? QStringLiteral("on") : QStringLiteral("off")));
}

void ZideTransMt1013Dialog::on_helpToolButton_clicked()
{
    emit helpRequested(QStringLiteral("kb/knowledge-base/zide-translate"));
}

void ZideTransMt1013Dialog::on_addToolButton_clicked()
{
    // Freezes the list before the dialog opens; otherwise the timer would rebuild the table and
    // drop the entry that addFinished appends.
    m_fill = false;
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (rowCount() >= kMaxEntries) {
        show_(QStringLiteral("<font color=red>The list is full</font>: MT1013 announces at most %1 messages.").arg(kMaxEntries));
        return;
    }
    if (m_add)
        return;
    show_(QStringLiteral("Add an entry to MT1013."));
    auto *add = new ZideTransMt1013AddMsgDialog(this);
    add->setMsgId(1001);
    m_add = add;
    connect(add, &QDialog::finished, this, [this, add](int result) {
        add->deleteLater();
        addFinished(result);
    });
    // open returns at once, so the answer arrives through finished. deleteLater is called there
    // before addFinished but destroys the dialog only once control is back in the event loop, so
    // its fields can still be read.
    add->open();
}

void ZideTransMt1013Dialog::addFinished(int result)
{
    ZideTransMt1013AddMsgDialog *add = m_add.data();
    m_add.clear();
    if (result != QDialog::Accepted || !add)
        return;
    const int n = rowCount();
    if (n >= kMaxEntries) {
        show_(QStringLiteral("<font color=red>The list is full</font>: MT1013 announces at most %1 messages.").arg(kMaxEntries));
        return;
    }
    // Seconds become tenths: 2.5 sec/msg gives 25. lround keeps a product that falls just short of
    // a whole number, such as 22.9999, from being cut to the next lower tenth.
    const Entry e{add->getMsgId(), int(std::lround(add->getMsgRate() * 10)), add->isSync()};
    m_entries[n] = e;
    m_table->setRowCount(n + 1);
    addRowFor(n);
    m_binding.log(QStringLiteral("And entry for Message type <b>%1</b> (%2) will be added to MT1013, rate %3, Sync %4 ")
                      .arg(e.msg)
                      .arg(ZideTransMt1013AddMsgDialog::nameTextOf(e.msg))
                      .arg(int(add->getMsgRate()))
                      .arg(e.sync ? QStringLiteral("Y") : QStringLiteral("N")),
                  6);
}

void ZideTransMt1013Dialog::on_rbt_FrmCasterEntry_clicked()
{
    // Gives only a preview of the caster entry in the status line. The list itself changes with
    // the next updateTable pass, provided m_fill is still set. The details are escaped because the
    // label could read them as markup.
    ProcessStream *s = m_binding.stream();
    if (!s || !s->getMountPt())
        return;
    const QString details = s->getMountPt()->strFormatDetails(true);
    show_(details.contains(QLatin1String("PENDING")) ? QStringLiteral("Waiting to caster table to be completed...")
                                                      : QStringLiteral("Using: ") + details.toHtmlEscaped());
}

void ZideTransMt1013Dialog::on_buttonBox_accepted()
{
    // Only a bound dialog whose stream is still the one registered stores
    // the switch; anything else is a cancel.
    ProcessStream *s = m_binding.stream();
    if (!s || !m_binding.isCurrent()) {
        reject();
        return;
    }
    // OK with an unchecked box also writes the switch, although the dialog then closes with
    // Rejected. The result code tells whether the message is switched on, not whether something
    // was stored.
    s->rtcm3Decoder().setMT1013Active(m_enable->isChecked());
    if (m_enable->isChecked())
        accept();
    else
        reject();
}

void ZideTransMt1013Dialog::on_buttonBox_rejected()
{
    // Makes isMasterOn return false after a cancel. The decoder's switch is not written here and
    // keeps its value.
    m_enable->setChecked(false);
    reject();
}

void ZideTransMt1013Dialog::on_chkBx_EnableMT1013translate_clicked(bool checked)
{
    show_(checked ? QStringLiteral("The edited MT1013 will be sent out.")
                  : QStringLiteral("The edited MT1013 will <b>NOT</b> be sent."));
}

void ZideTransMt1013Dialog::on_clearButton_clicked()
{
    m_table->clearContents();
    m_table->setRowCount(0);
    resetEntries();
    // Without this the next timer pass would fill the table again within a second.
    m_fill = false;
    show_(QStringLiteral("Cleared. Press <b>Auto-Fill</b> to reload by the method you have selected."));
}

void ZideTransMt1013Dialog::on_lstMsgs_cellClicked(int row, int column)
{
    // Rows and columns count from 0, the text from 1, so the top left cell is passed on as 1 and
    // 1.
    show_(QStringLiteral("Click in cell Row=%1, Col=%2").arg(ordinalText(row + 1), ordinalText(column + 1)));
    m_fill = false;
}

void ZideTransMt1013Dialog::on_AutoFillButton_clicked()
{
    // Ends the freeze and refills at once from the selected source, which throws away entries
    // added or changed by hand.
    m_fill = true;
    updateTable();
}
