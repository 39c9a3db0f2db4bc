/*
 * Edits the list of base stations that a NEAR pool may use, each with a weight or a distance
 * offset. setUp() has to run before the dialog is of use: it takes the server and the list text,
 * parses the text into three parallel lists and starts a timer. On each tick updateTable() redraws
 * the table from those lists and from the live streams, and now and then refills the combo. Button
 * and menu handlers change the lists, and where they do not redraw, the next tick shows the
 * result. The caller gets the outcome back through isListUsed() and listText().
 */
#include "ui/nearaddstreamdialog.h"

#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/nearest.h"
#include "caster/sources/nearestview.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "ui/userdatadialog.h"
#include "ui/weightoffsetdialog.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The processor of a listed stream by its name; null when it has none.
ProcessStream *streamByName(TheServer *server, const QString &name, MountPt **record = nullptr)
{
    // A stream that is found implies a record that is found, which is why the callers may use the
    // record after testing only the stream.
    CasterTableManagement *t = server ? server->casterTable() : nullptr;
    MountPt *mp = t ? t->findMountPt(name, true) : nullptr;
    // Passed out before the early return, so the caller's pointer is set, to null if need be, even
    // when no stream is found.
    if (record)
        *record = mp;
    if (!mp || !t->host())
        return nullptr;
    return dynamic_cast<ProcessStream *>(t->host()->findProcessStream(mp));
}

const char kWarningFormText[] = "Any warning to go here.";

} // namespace

// buildForm() comes first because it creates the widgets used in the rest. Signals are connected
// here once, while the context menu and the timer wait for setUp().
near_AddStreamDialog::near_AddStreamDialog(QWidget *parent) : QDialog(parent)
{
    buildForm();
    m_lbStatus->clear();
    m_columnLabels << QStringLiteral("Used") << QStringLiteral("Base Station") << QStringLiteral("Adjust")
                   << QStringLiteral("Format") << QStringLiteral("Message Types Present") << QStringLiteral("Count");
    // Labels, tips and widths are matched by column index, six of each. A new column needs an
    // entry in all three, and its cell in setRow().
    const QStringList tips = {
        QStringLiteral("<nobr>Checked when this Base Station is being used in the pool.</nobr>"),
        QStringLiteral("<nobr>The name of the Base Station</nobr><nobr>(the mountPt name)</nobr>"),
        QStringLiteral("<nobr>The weight given to this Base Station.</nobr><br><nobr>A higher percentage makes it more "
                       "likely to be chosen, a lower one less likely.</nobr><br><nobr>Click the cell to change it.</nobr>"),
        QStringLiteral("<nobr>The format of the data stream.</nobr>"),
        QStringLiteral("<nobr>The message types which are present in the data stream.</nobr>"),
        QStringLiteral("<nobr>A running count of all messages seen.</nobr>")};
    const int widths[] = {48, 120, 60, 60, 264, 60};
    m_table->setColumnCount(m_columnLabels.size());
    // The header items exist only after this call, so the tips have to be set after it.
    m_table->setHorizontalHeaderLabels(m_columnLabels);
    for (int c = 0; c < m_columnLabels.size(); ++c) {
        m_table->horizontalHeaderItem(c)->setToolTip(tips.at(c));
        m_table->setColumnWidth(c, widths[c]);
    }
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setAlternatingRowColors(true);
    // Row i must show entry i of the lists, since cells are written by index. Sorting by a column
    // would break that.
    m_table->setSortingEnabled(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_table, &QTableWidget::cellClicked, this, &near_AddStreamDialog::on_cellClicked);

    // This signal comes only from a choice of the user. Clearing and refilling the combo therefore
    // adds no station.
    connect(m_cbStreams, &QComboBox::textActivated, this, &near_AddStreamDialog::on_cbBoxStreams_activated);
    connect(m_pBtAdd, &QPushButton::clicked, this, &near_AddStreamDialog::on_pBtAdd_clicked);
    connect(m_pBtAddAll, &QPushButton::clicked, this, &near_AddStreamDialog::on_pBtAddAll_clicked);
    connect(m_pBtRemoveAll, &QPushButton::clicked, this, &near_AddStreamDialog::on_pBtRemoveAll_clicked);
    connect(m_pBtReset, &QPushButton::clicked, this, &near_AddStreamDialog::on_pBtReset_clicked);
    connect(m_helpButton, &QToolButton::clicked, this, &near_AddStreamDialog::on_helpToolButton_clicked);
    connect(m_btSave, &QPushButton::clicked, this, &near_AddStreamDialog::on_btSave_clicked);
    connect(m_btCancel, &QPushButton::clicked, this, &near_AddStreamDialog::on_btCancel_clicked);
}

near_AddStreamDialog::~near_AddStreamDialog() = default;

void near_AddStreamDialog::buildForm()
{
    setObjectName(QStringLiteral("near_AddStreamDialog"));
    setWindowTitle(QStringLiteral("Add Streams to NEAR Pool"));
    setModal(true);
    m_gbSelection = new QGroupBox(QStringLiteral("Use only the below Base Stations in this NEAR pool"), this);
    m_gbSelection->setObjectName(QStringLiteral("gbSelection"));
    // Toggling the box enables or disables the widgets inside the group. The table stands outside
    // it, so rows can still be selected, adjusted and removed while the list is off.
    m_gbSelection->setCheckable(true);
    m_gbSelection->setChecked(false);
    auto *label = new QLabel(QStringLiteral("Base Station:"), m_gbSelection);
    m_cbStreams = new QComboBox(m_gbSelection);
    m_cbStreams->setObjectName(QStringLiteral("cbBoxStreams"));
    m_cbStreams->setMaxVisibleItems(25);
    m_pBtAdd = new QPushButton(QStringLiteral("Add Station..."), m_gbSelection);
    m_pBtAdd->setObjectName(QStringLiteral("pBtAdd"));
    m_pBtAddAll = new QPushButton(QStringLiteral("Add All"), m_gbSelection);
    m_pBtAddAll->setObjectName(QStringLiteral("pBtAddAll"));
    m_pBtRemoveAll = new QPushButton(QStringLiteral("Remove All"), m_gbSelection);
    m_pBtRemoveAll->setObjectName(QStringLiteral("pBtRemoveAll"));
    m_pBtRemoveAll->setToolTip(QStringLiteral("<nobr>Removes every Base Station from the list.</nobr><br><nobr>To remove "
                                              "a single one, right click it and use <b>Remove</b>.</nobr>"));
    m_helpButton = new QToolButton(m_gbSelection);
    m_helpButton->setObjectName(QStringLiteral("helpToolButton"));
    m_helpButton->setText(QStringLiteral("i"));
    m_helpButton->setIcon(QIcon(QStringLiteral(":/images/webInformation.png")));
    m_pBtReset = new QPushButton(QStringLiteral("Reset"), m_gbSelection);
    m_pBtReset->setObjectName(QStringLiteral("pBtReset"));
    m_pBtReset->setToolTip(QStringLiteral("Reset the list of added streams to the prior setting."));
    auto *row1 = new QHBoxLayout;
    row1->addWidget(label);
    row1->addWidget(m_cbStreams, 1);
    row1->addWidget(m_pBtAdd);
    row1->addWidget(m_pBtAddAll);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_pBtRemoveAll);
    row2->addStretch(1);
    row2->addWidget(m_pBtReset);
    row2->addWidget(m_helpButton);
    auto *groupLayout = new QVBoxLayout(m_gbSelection);
    groupLayout->addLayout(row1);
    groupLayout->addLayout(row2);

    // Usable once set up on a server and a NEAR stream.
    for (QWidget *w : {static_cast<QWidget *>(m_cbStreams), static_cast<QWidget *>(m_pBtAdd),
                       static_cast<QWidget *>(m_pBtRemoveAll), static_cast<QWidget *>(m_pBtReset)})
        w->setEnabled(false);

    // Its parent is the dialog, not the group box, so it does not follow the check mark.
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("lstMsgs"));
    m_lbStatus = new QLabel(this);
    m_lbStatus->setObjectName(QStringLiteral("lbStatus"));
    m_lbStatus->setWordWrap(true);
    m_lbWarning = new QLabel(QString::fromLatin1(kWarningFormText), this);
    m_lbWarning->setObjectName(QStringLiteral("lbWarning"));
    m_lbWarning->setWordWrap(true);
    m_btSave = new QPushButton(QStringLiteral("Save"), this);
    m_btSave->setObjectName(QStringLiteral("btSave"));
    // Enter saves, unless another button has the focus.
    m_btSave->setDefault(true);
    m_btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btCancel->setObjectName(QStringLiteral("btCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btSave);
    buttons->addWidget(m_btCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_gbSelection);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_lbStatus);
    layout->addWidget(m_lbWarning);
    layout->addLayout(buttons);
    resize(720, 420);
}

// Without a console the text is dropped, so logging does nothing until setUp() has supplied one.
void near_AddStreamDialog::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

// Without a server or a pool name nothing is changed and the main controls stay disabled. It may
// be called again for another pool: the connections are not doubled and the menu is rebuilt.
void near_AddStreamDialog::setUp(TheServer *server, const QString &nearName, bool useList, const QString &listText)
{
    if (!server || nearName.isEmpty())
        return;
    m_server = server;
    m_verbose = server->isVerbose();
    m_console = server->console();
    m_owner = server->logSource();
    m_tag = server->logTagText();
    m_nearName = nearName;
    // The state as handed in is kept for Reset, and its list text for Cancel as well.
    m_initialUseList = useList;
    m_initialListText = listText;
    parseListText(listText);
    m_gbSelection->setChecked(useList);
    setWindowTitle(QStringLiteral("List of the Base Station Streams to be used in NEAR: %1").arg(nearName));
    fillStreamCombo();
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(m_cbStreams), static_cast<QWidget *>(m_gbSelection),
                       static_cast<QWidget *>(m_pBtAdd), static_cast<QWidget *>(m_pBtRemoveAll),
                       static_cast<QWidget *>(m_pBtReset)})
        w->setEnabled(true);

    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // A unique connection works here because the slot is a member function. Without the flag, a
    // second setUp() would open the menu twice for one click.
    connect(m_table, &QWidget::customContextMenuRequested, this, &near_AddStreamDialog::showContextMenu,
            Qt::UniqueConnection);
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setToolTipsVisible(true);
    } else {
        // Clearing also deletes the old Remove action, which the menu owns, and its connection
        // goes with it. The action is therefore made and connected anew below.
        m_menu->clear();
    }
    m_removeAction = m_menu->addAction(QStringLiteral("Remove"));
    m_removeAction->setToolTip(QStringLiteral("<nobr>Removes THIS Base Station entry from the list</nobr><br><nobr>Use "
                                              "the <b>Remove All</b> button to remove every entry.</nobr>"));
    connect(m_removeAction, &QAction::triggered, this, &near_AddStreamDialog::onRemoveUserButtonClicked);

    connect(&m_timer, &QTimer::timeout, this, &near_AddStreamDialog::updateTable, Qt::UniqueConnection);
    m_timer.start(kRefreshMs);
    // Fills the table at once instead of leaving it empty until the first tick.
    updateTable();
}

// The NEAR core's reader, so a list typed by hand reads the same here and in
// the stream.
void near_AddStreamDialog::parseListText(const QString &text)
{
    // The three lists belong together: index i means the same station in each. Whatever adds or
    // removes an entry has to do so in all of them.
    m_names.clear();
    m_weights.clear();
    m_offsets.clear();
    for (const Nearest::Station &st : Nearest::parseStationList(text)) {
        m_names.append(st.name);
        m_weights.append(st.weight);
        m_offsets.append(st.offset);
    }
}

bool near_AddStreamDialog::isListUsed() const
{
    return m_gbSelection->isChecked();
}

// Gives the lists as they stand now. After Cancel that is the list from setUp(), because the
// cancel handler parses it again.
QString near_AddStreamDialog::listText(const QString &separator) const
{
    return Nearest::formatStationList(m_names, m_weights, m_offsets, separator);
}

// An offset other than zero wins and the weight is then not shown. Weight 0.85 with offset 0 gives
// "85 %", and offset 1500 gives "1500 m". editAdjust() reads this text back, so both units have to
// match there.
QString near_AddStreamDialog::adjustText(double weight, double offset)
{
    if (offset == 0.0)
        return QStringLiteral("%1 %").arg(weight * 100, 0, 'f', 0);
    return QStringLiteral("%1 m").arg(offset, 0, 'f', 0);
}

void near_AddStreamDialog::fillStreamCombo()
{
    // Reset even when there is no table, so the next periodic try comes after a full round of
    // updates.
    m_refreshCount = 0;
    CasterTableManagement *t = m_server ? m_server->casterTable() : nullptr;
    if (!t)
        return;
    // Remembered so that updateTable() can tell from a changed number that the set of listed
    // entries is different.
    m_registryIdentity = t->listedEntryCount(-1);
    QStringList names = t->registry().mountPtNames(2, true);
    std::sort(names.begin(), names.end());
    m_cbStreams->clear();
    // The blank first entry lets the combo stand on no station. addStation() ignores it.
    m_cbStreams->addItem(QStringLiteral(" "));
    for (const QString &name : names) {
        MountPt *mp = nullptr;
        ProcessStream *s = streamByName(m_server, name, &mp);
        // Only streams that could serve a pool: RTCM 3 with observations.
        if (!s || mp->isNear() || !s->isRtcm3() || !s->content().hasObservationMsgs())
            continue;
        m_cbStreams->addItem(name);
    }
}

void near_AddStreamDialog::updateTable()
{
    CasterTableManagement *t = m_server ? m_server->casterTable() : nullptr;
    // The counter is compared before it grows: after a refill ten calls see 0 to 9, and the
    // eleventh sees 10 and refills. A changed entry count refills at once. The periodic refill
    // catches what the count does not show, such as a stream that has only now begun to send
    // observations.
    if (m_refreshCount++ > 9 || (t && m_registryIdentity != t->listedEntryCount(-1)))
        fillStreamCombo();
    // The console is set in setUp(), so before that neither status nor table is drawn.
    if (!m_console)
        return;
    QString status;
    if (m_gbSelection->isChecked()) {
        status = QStringLiteral(" <font color=green><b>The listed Base Stations will form the NEAR pool</b></font> "
                                "&nbsp;&nbsp;");
        if (m_names.isEmpty())
            status += QStringLiteral("But <b>None</b> are added at this time.&nbsp;&nbsp;");
    } else {
        status = QStringLiteral(" <font color=red><b>Adding to list is OFF</b></font> &nbsp;&nbsp;");
    }
    status += QStringLiteral("%1 %2").arg(QString(), QTime::currentTime().toString(QStringLiteral("h:mm:ss AP")));
    // The status line is rewritten on every tick, so messages from the button handlers stand only
    // until the next one.
    m_lbStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lbStatus->setText(status);

    const int current = m_table->currentRow();
    // Painting is held back until all rows are written. A return added between here and the
    // matching call at the end would leave the table frozen.
    m_table->setUpdatesEnabled(false);
    // Rows that remain keep their cells, which setRow() then updates in place. Only surplus rows
    // are dropped and missing ones added.
    m_table->setRowCount(m_names.size());
    // Null when the server has no NEAR stream of this name. Every station is then shown as not
    // used.
    NearestView *nearView = m_server ? m_server->tableHost().nearStreamByName(m_nearName) : nullptr;
    for (int i = 0; i < m_names.size(); ++i) {
        const QString &name = m_names.at(i);
        MountPt *mp = nullptr;
        ProcessStream *s = streamByName(m_server, name, &mp);
        QString types, tip, format;
        qint64 count = 0;
        // A listed name that is itself a NEAR stream gets the offline text too, as does a name
        // with no stream.
        if (s && !mp->isNear()) {
            types = s->zide().getMsgSetText();
            if (s->isFiltering())
                types += QStringLiteral(" (%1 Filtered)").arg(s->zide().getZideFilterCount());
            count = s->getMsgsDecoded();
            tip = s->report().getStationReport(nullptr, true, false, false);
            format = s->getMountPt() ? s->getMountPt()->strFormat(true) : QString();
        } else {
            types = QStringLiteral("Base Station is Offline, no messages.");
            tip = QStringLiteral("This Base Station is not active at the moment");
        }
        const bool used = nearView && nearView->isInUsedPool(name);
        // The defaults stand for an unadjusted station: full weight and no offset.
        setRow(i, name, tip, used, format, types, count, m_weights.value(i, 1.0), m_offsets.value(i, 0.0));
    }
    // The row is selected again only if it still exists after the change in length.
    if (current >= 0 && current < m_table->rowCount())
        m_table->selectRow(current);
    m_lbWarning->setText(QStringLiteral("Checking..."));
    m_lbWarning->clear();
    m_table->setUpdatesEnabled(true);
}

// Fills a row on first use and afterwards only changes texts, so the timer does not replace the
// cells on each tick.
void near_AddStreamDialog::setRow(int row, const QString &name, const QString &toolTip, bool used,
                                  const QString &format, const QString &msgTypes, qint64 count, double weight,
                                  double offset)
{
    // The L puts in the group separators of the locale: 1234567 reads 1,234,567 in an English one.
    const QString countText = QStringLiteral("%L1").arg(count);
    const QString mark = used ? m_usedMark : QString();
    // All cells of a row are made together, so a name cell proves that the others exist and they
    // need no null test.
    if (QTableWidgetItem *nameItem = m_table->item(row, 1)) {
        nameItem->setText(name);
        nameItem->setToolTip(toolTip);
        m_table->item(row, 2)->setText(adjustText(weight, offset));
        m_table->item(row, 4)->setText(msgTypes);
        m_table->item(row, 5)->setText(countText);
        m_table->item(row, 0)->setText(mark);
        return;
    }
    m_table->setRowHeight(row, 18);
    // Makes one cell and hands it to the table, which owns it from then on. The mark and the
    // adjust cell cannot be selected, but they are enabled, so a click on the adjust cell still
    // arrives.
    auto make = [&](int column, const QString &text, bool selectable) {
        auto *item = new QTableWidgetItem(text);
        item->setForeground(m_textBrush);
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        if (selectable)
            flags |= Qt::ItemIsSelectable;
        item->setFlags(flags);
        m_table->setItem(row, column, item);
        return item;
    };
    make(0, mark, false)->setTextAlignment(Qt::AlignCenter);
    make(1, name, true)->setToolTip(toolTip);
    make(2, adjustText(weight, offset), false);
    make(3, format, true);
    make(4, msgTypes, true);
    make(5, countText, true);
}

// Names already listed and blank ones are ignored. A new station starts at weight 1.0, shown as
// "100 %", and its row appears with the next update of the table.
void near_AddStreamDialog::addStation(const QString &name)
{
    if (m_names.contains(name) || name.trimmed().isEmpty())
        return;
    m_names.append(name);
    m_weights.append(1.0);
    m_offsets.append(0.0);
    m_lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lbStatus->setText(QStringLiteral("The Base Station <b>%1</b> has been added. ").arg(name.toHtmlEscaped()));
}

void near_AddStreamDialog::on_cbBoxStreams_activated(const QString &text)
{
    addStation(text);
}

void near_AddStreamDialog::on_pBtAddAll_clicked()
{
    log(QStringLiteral("All valid Base Stations have been added to the List contents."), 6);
    // Goes by what the combo offers, so only streams that passed its filter are added. The blank
    // entry and the stations already present fall out in addStation().
    for (int i = 0; i < m_cbStreams->count(); ++i)
        addStation(m_cbStreams->itemText(i));
}

// For a name the combo does not offer. It is not looked up on the server, so a base that is
// offline at the moment can be listed as well, and its row then says so.
void near_AddStreamDialog::on_pBtAdd_clicked()
{
    if (m_verbose)
        log(QStringLiteral("In call near_AddStreamDialog::on_pBtAdd_clicked()"), 2);
    // One or more characters, none of which could break a mount point name.
    static QRegularExpression allowed(QStringLiteral("[^@;:/~!#$%&*()\\\\+|^<.>?,\" ]+"));
    UserDataSetup setup;
    setup.title = QStringLiteral("Base Station name...");
    setup.prompt = QStringLiteral("Enter mountPt name to be added to the list.");
    setup.subText = QStringLiteral("Keep in mind this is case-sensative");
    setup.maxLength = 40;
    setup.validatorExpression = &allowed;
    // open() returns at once, so the entry dialog outlives this call. That is why the expression
    // above is static: the setup carries only its address.
    auto *entry = new UserDataDialog(this);
    entry->setObjectName(QStringLiteral("stationNameEntry"));
    entry->setAttribute(Qt::WA_DeleteOnClose);
    entry->setUp(setup);
    // The name is added only on OK. The dialog is still alive while this runs, so its line can be
    // read before it is deleted on close.
    connect(entry, &QDialog::accepted, this, [this, entry]() {
        const QString name = entry->lineEdit() ? entry->lineEdit()->text() : entry->text();
        if (name.isEmpty())
            return;
        if (m_names.contains(name)) {
            log(QStringLiteral("The mountPt string [<b>%1</b>] is already in the list, ignored.").arg(name.toHtmlEscaped()),
                4);
            return;
        }
        m_names.append(name);
        m_weights.append(1.0);
        m_offsets.append(0.0);
        log(QStringLiteral("The mountPt string [<b>%1</b>] has been added to the list.").arg(name.toHtmlEscaped()), 4);
    });
    entry->open();
}

// Leaves the check mark alone, so the pool may be set to use a list that is now empty. The status
// line points this out on the next tick.
void near_AddStreamDialog::on_pBtRemoveAll_clicked()
{
    log(QStringLiteral("Base Station List contents removed (now is an empty list)."), 6);
    m_names.clear();
    m_weights.clear();
    m_offsets.clear();
    m_table->setRowCount(0);
    m_lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lbStatus->setText(QStringLiteral("All Base Stations cleared."));
}

void near_AddStreamDialog::on_pBtReset_clicked()
{
    log(QStringLiteral("Reset Base Station List to orginal contents."), 6);
    // Goes back to the text given to setUp(), undoing additions, removals and adjustments
    // together.
    parseListText(m_initialListText);
    m_gbSelection->setChecked(m_initialUseList);
    // With no rows left, the next update builds every cell anew for the restored list.
    m_table->setRowCount(0);
    m_lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lbStatus->setText(QStringLiteral("Orginal Base Station list restored."));
}

// The menu acts on the current row, not on the position passed in, and opens at the mouse pointer.
void near_AddStreamDialog::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos);
    if (m_table->rowCount() == 0) {
        m_lbStatus->setText(QStringLiteral("<b>Tip:</b> First add a Base Station, then you can select it."));
        return;
    }
    if (m_menu && m_table->currentRow() >= 0)
        m_menu->popup(QCursor::pos());
}

// Asks first and removes later: the question is opened without waiting, and the answer is handled
// when the box closes.
void near_AddStreamDialog::onRemoveUserButtonClicked()
{
    const int row = m_table->currentRow();
    if (row < 0) {
        m_lbStatus->setText(QStringLiteral("<b><font color=green>Usage:<font> Please select which row to remove first.</b>"));
        return;
    }
    QTableWidgetItem *item = m_table->item(row, 1);
    if (!item)
        return;
    // The name is kept and not the row, because the list may change while the question is open and
    // the row could then belong to another station.
    const QString name = item->text();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Remove Base from NEAR Pool?"),
                                QStringLiteral("Are you sure you want to remove the<br>Base Station:&nbsp;&nbsp;<b>%1</b>&nbsp;?")
                                    .arg(name.toHtmlEscaped()),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("removeStationQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, name]() {
        // Only Yes removes the station. Closing the box in another way leaves the list as it is.
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            removeStationNamed(name);
    });
    box->open();
}

// Looks the station up by name again, since it may have gone by the time the question is answered.
void near_AddStreamDialog::removeStationNamed(const QString &name)
{
    const int i = m_names.indexOf(name);
    if (i < 0) {
        m_lbStatus->setText(QStringLiteral("Error: Unable to find base <b>%1</b>NOT removed.").arg(name.toHtmlEscaped()));
        return;
    }
    m_names.removeAt(i);
    m_weights.remove(i);
    m_offsets.remove(i);
    // The stations below move up by one. Dropping the rows makes setRow() create fresh cells;
    // otherwise the format, which is written only on creation, would stay behind from the station
    // that was in the row before.
    m_table->setRowCount(0);
    updateTable();
    // Set after updateTable(), which writes its own text into the same label.
    m_lbStatus->setText(QStringLiteral("The base station <b>%1</b> has been removed.").arg(name.toHtmlEscaped()));
}

// A click anywhere selects the whole row, and one in the Adjust column also opens the editor.
void near_AddStreamDialog::on_cellClicked(int row, int column)
{
    if (row < 0)
        return;
    m_table->selectRow(row);
    if (column == 2)
        editAdjust(row);
}

// Takes the present values from the cell text and not from the lists: "85 %" opens with 85 in
// percent mode, and "1500 m" with an offset of 1500. The value not shown starts at its neutral
// setting, 100 percent or 0.
void near_AddStreamDialog::editAdjust(int row)
{
    QTableWidgetItem *adjust = m_table->item(row, 2);
    QTableWidgetItem *nameItem = m_table->item(row, 1);
    if (!adjust || !nameItem)
        return;
    QString text = adjust->text().trimmed();
    double percent = 100, offset = 0;
    const bool percentMode = text.endsWith(QLatin1Char('%'));
    if (percentMode) {
        percent = text.remove(QLatin1Char('%')).trimmed().toDouble();
    } else {
        // Commas and dots can go without changing the value, because adjustText() writes metres
        // without decimals.
        text.remove(QLatin1Char('m')).remove(QLatin1Char(',')).remove(QLatin1Char('.'));
        offset = text.trimmed().toDouble();
    }
    const QString name = nameItem->text();
    auto *dlg = new WeightOffsetDialog(this, name, row, percent, offset, percentMode);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg, name]() {
        // The list may have changed while the dialog was open: by name.
        const int i = m_names.indexOf(name);
        if (i < 0)
            return;
        // A station has either a weight or an offset. Setting one puts the other back to neutral,
        // or adjustText() would go on showing an old offset in place of the new weight.
        if (dlg->isPercentage()) {
            m_weights[i] = dlg->weight();
            m_offsets[i] = 0;
        } else {
            m_weights[i] = 1.0;
            // Whole metres, to agree with what the cell can show: 149.6 becomes 150. A result of 0
            // counts as no offset, and the cell then reads "100 %".
            m_offsets[i] = std::round(dlg->offset());
        }
        // Shows the new value without waiting for the timer. The row may not exist yet if the
        // table has not caught up with the list, hence the test.
        if (QTableWidgetItem *cell = m_table->item(i, 2))
            cell->setText(adjustText(m_weights.at(i), m_offsets.at(i)));
    });
    dlg->open();
}

// The text of the warning label decides: when it is empty the dialog is accepted at once,
// otherwise the text is shown in a question and only Ok accepts.
void near_AddStreamDialog::on_btSave_clicked()
{
    const QString warning = m_lbWarning->text().trimmed();
    if (warning.isEmpty()) {
        accept();
        return;
    }
    auto *box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Confirm you want to add these streams..."),
        QStringLiteral("The collection of messages in the stream(s) you have selected <br>to <b>Add</b> cause a conflict "
                       "between resulting messages.<br><br>Are you <b>sure</b> you wish to do this? <br>It may make the "
                       "resulting data stream useless for others.<br>The first issue found (their may be several) was:"),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("saveConfirmation"));
    box->setInformativeText(warning);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Accepting happens in this handler because open() does not wait for the answer.
    connect(box, &QMessageBox::finished, this, [this, box]() {
        if (box->clickedButton() == box->button(QMessageBox::Ok))
            accept();
    });
    box->open();
}

void near_AddStreamDialog::on_btCancel_clicked()
{
    if (m_verbose)
        log(QStringLiteral("In call near_AddStreamDialog::on_btCancel_clicked()"), 2);
    // Puts the lists back before closing, so a caller that asks for the text after a cancel gets
    // the one it passed in.
    parseListText(m_initialListText);
    reject();
}

void near_AddStreamDialog::on_helpToolButton_clicked()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("near-base-station-list"));
}
