/*
 * Shows the bans of an IPlist in a four-column table and turns the operator's clicks into ban and
 * unban calls on that list. fillTable rebuilds the whole table after a filter click and after a
 * ban was added, edited or removed, so the table is only a view; Edit and Remove take their input
 * from the cells of the current row. Add and Edit both collect values in an IpEntryDialog and end
 * in banFromEntry. The list is neither created nor deleted here and may be null, which fillTable
 * treats as an empty list.
 */
#include "ui/ipbanusersdialog.h"

#include "foundation/netaddress.h"
#include "protection/iplist.h"
#include "ui/ipentrydialog.h"

#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The table takes ownership of the item in setItem, so callers never delete it. Only the editable
// flag is cleared; the item stays selectable, which the row-based Edit and Remove rely on.
QTableWidgetItem *cell(const QString &text, const QString &toolTip)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(toolTip);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// The radio button preset and the first fill come last: fillTable reads the three filter buttons,
// and updateButtons, which it calls, needs the table and both m_edit and m_remove.
ipBanUsersDialog::ipBanUsersDialog(QWidget *parent, IPlist *list) : QDialog(parent), m_list(list)
{
    setWindowTitle(QStringLiteral("Edit Current Banned IPs... "));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(580, 318);
    setMinimumWidth(500);
    auto *layout = new QVBoxLayout(this);

    auto *filter = new QGroupBox(QStringLiteral("Show Banned IPs By Type:"), this);
    auto *filterRow = new QHBoxLayout(filter);
    m_all = new QRadioButton(QStringLiteral("All Ban Types"), filter);
    m_all->setObjectName(QStringLiteral("radioButtonAll"));
    m_temp = new QRadioButton(QStringLiteral("Temporary"), filter);
    m_temp->setObjectName(QStringLiteral("radioButtonTempOnly"));
    m_perm = new QRadioButton(QStringLiteral("Permanent"), filter);
    m_perm->setObjectName(QStringLiteral("radioButtonPermOnly"));
    filterRow->addWidget(m_all);
    filterRow->addWidget(m_temp);
    filterRow->addWidget(m_perm);
    layout->addWidget(filter);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->setCornerButtonEnabled(false);
    // Single rows are lower than the style's default section.
    m_table->verticalHeader()->setMinimumSectionSize(1);
    layout->addWidget(m_table);

    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add..."), this);
    add->setObjectName(QStringLiteral("ptAdd"));
    add->setToolTip(QStringLiteral("Add a new IP to the Ban List"));
    m_edit = new QPushButton(QStringLiteral("Edit..."), this);
    m_edit->setObjectName(QStringLiteral("btEdit"));
    m_edit->setToolTip(QStringLiteral("Ban this IP forever"));
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_remove->setObjectName(QStringLiteral("btRemove"));
    m_remove->setToolTip(QStringLiteral("Remove this IP from the Ban list"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btClose"));
    close->setToolTip(QStringLiteral("Close the Dialog"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one of them. With it off, Enter starts no add or removal.
    for (QPushButton *b : {add, m_edit, m_remove, close}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    // The slots are connected by hand. Their names also match the object names set above, so an
    // added connectSlotsByName call would make each click run its slot twice.
    connect(add, &QPushButton::clicked, this, &ipBanUsersDialog::on_ptAdd_clicked);
    connect(m_edit, &QPushButton::clicked, this, &ipBanUsersDialog::on_btEdit_clicked);
    connect(m_remove, &QPushButton::clicked, this, &ipBanUsersDialog::on_btRemove_clicked);
    connect(close, &QPushButton::clicked, this, &ipBanUsersDialog::on_btClose_clicked);
    // The clicked signal comes from the operator and not from setChecked, so the preset below
    // fills nothing by itself and the constructor has to call fillTable.
    for (QRadioButton *r : {m_all, m_temp, m_perm})
        connect(r, &QRadioButton::clicked, this, &ipBanUsersDialog::fillTable);
    connect(m_table, &QTableWidget::clicked, this, &ipBanUsersDialog::updateButtons);
    connect(m_table, &QTableWidget::currentCellChanged, this, &ipBanUsersDialog::updateButtons);

    // A short list opens whole; a long one on its temporary bans.
    (m_list && m_list->getBannedListSize() < 10 ? m_all : m_temp)->setChecked(true);
    fillTable();
}

void ipBanUsersDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // It opens wide enough for every column of the bans it lists, also
    // over a narrower size kept from an earlier run.
    fitColumns();
}

// currentRow is -1 while no cell is current, for instance just after the table was emptied. The
// placeholder row counts as a row here, which is why on_btEdit_clicked tests for "None" itself.
void ipBanUsersDialog::updateButtons()
{
    const bool current = m_table->currentRow() >= 0;
    m_edit->setEnabled(current);
    m_remove->setEnabled(current);
}

// Rebuilds the table from nothing: the bans that pass the type filter, or one placeholder row,
// then order, row heights and column widths. The old cells are deleted, so texts needed from the
// current row must be read before this call.
void ipBanUsersDialog::fillTable()
{
    const QVector<BannedIpEntry> bans = m_list ? m_list->banList() : QVector<BannedIpEntry>();
    // Sorting has to be off during the fill. With it on, setting a cell in the sort column can
    // move the row at once, and the next setItem for row 0 would write into another ban's row.
    m_table->setSortingEnabled(false);
    // This drops the header texts along with the cells, so the labels are set again below.
    m_table->clear();
    m_table->setRowCount(0);
    m_table->setEnabled(true);
    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Banned Until"),
                                        QStringLiteral("MountPt"), QStringLiteral("Reason")});
    // The columns' usual widths.
    const int widths[] = {110, 150, 130, 180};
    for (int c = 0; c < 4; ++c)
        m_table->setColumnWidth(c, widths[c]);
    // Writes one row with "None" in the address column. on_btEdit_clicked recognises the
    // placeholder by that text, so the two must change together.
    const auto placeholder = [this](const QString &second, const QString &rest) {
        m_table->insertRow(0);
        m_table->setItem(0, 0, cell(QStringLiteral("None"), QString()));
        m_table->setItem(0, 1, cell(second, QString()));
        m_table->setItem(0, 2, cell(rest, QString()));
        m_table->setItem(0, 3, cell(rest, QString()));
    };
    if (bans.isEmpty()) {
        placeholder(QStringLiteral("No IPs are banned."), QStringLiteral("No IPs are banned."));
        m_table->setItem(0, 2, cell(QStringLiteral("No IPs are banned."), QString()));
        updateButtons();
        return;
    }
    for (const BannedIpEntry &b : bans) {
        // Under the permanent filter temporary bans are skipped, and the other way round. With All
        // checked neither half can hold, so each ban gets its row.
        if ((m_perm->isChecked() && !b.permanent) || (m_temp->isChecked() && b.permanent))
            continue;
        // Each ban enters at row 0 and pushes the earlier ones down, so the cells below can use a
        // fixed row number; the sort after the loop sets the order.
        m_table->insertRow(0);
        const bool range = b.lastIp != 0;
        const QString address = range ? QStringLiteral("%1 to\n%2").arg(b.ipText, ipIntToText(b.lastIp)) : b.ipText;
        m_table->setItem(0, 0, cell(address, (range ? QStringLiteral("IP range:\n") : QStringLiteral("IP is:\n")) + address));
        QTableWidgetItem *until;
        // on_btEdit_clicked finds out from the word PERMANENT in this cell whether to preset the
        // permanent flag.
        if (b.permanent) {
            until = cell(QStringLiteral("  PERMANENT"), QStringLiteral("  PERMANENT"));
            until->setBackground(Qt::cyan);
        } else {
            // The end time is kept as seconds since the epoch and shown in local time. The C
            // locale keeps day and month names English whatever the system's language.
            const QString when = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(b.untilUtc).toLocalTime(),
                                                       QStringLiteral("ddd, MMM dd, hh:mm:ss AP"));
            until = cell(when, when);
        }
        m_table->setItem(0, 1, until);
        // A permanent ban read from the settings names no mount point: its
        // stored mark "perm" is none.
        const QString mount = b.permanent && b.mountName == QLatin1String("perm") ? QString() : b.mountName;
        m_table->setItem(0, 2, cell(mount, mount.toHtmlEscaped()));
        // The note as the operator typed it; the tool tip must not render it.
        QTableWidgetItem *reason = cell(b.note, b.note.toHtmlEscaped());
        // Edit reads the note back from this role, not from the displayed text.
        reason->setData(Qt::UserRole, b.note);
        m_table->setItem(0, 3, reason);
    }
    // Bans exist, but the filter let none through. All skips nothing and cannot get here, so
    // testing m_perm alone tells the two texts apart.
    if (m_table->rowCount() == 0) {
        placeholder(m_perm->isChecked() ? QStringLiteral("No Perm IPs in list") : QStringLiteral("No Temp IPs in list"),
                    QString());
    } else {
        // Text order is numeric order here because of the zero padding: 009 sorts before 010,
        // while an unpadded 9 would come after 10.
        m_table->sortItems(0, Qt::AscendingOrder);
    }
    // Cells with "to" hold a two-line range and get 34 pixels, the others 22. This waits for the
    // sort, which decides which row holds which ban.
    for (int r = 0; r < m_table->rowCount(); ++r)
        m_table->setRowHeight(r, m_table->item(r, 0)->text().contains(QLatin1String("to")) ? 34 : 22);
    // Addresses are zero-padded and end times carry their weekday: those
    // columns widen to their texts, never below their usual width.
    for (int c = 0; c < 2; ++c) {
        m_table->resizeColumnToContents(c);
        if (m_table->columnWidth(c) < widths[c])
            m_table->setColumnWidth(c, widths[c]);
    }
    m_table->setSortingEnabled(true);
    updateButtons();
}

// Adds up frame, row header, scroll bar, columns and margins, and only ever widens. At their usual
// widths the columns alone take 110 + 150 + 130 + 180 = 570 pixels, so a wide range text soon
// needs more than the initial 580. The scroll bar counts even while it is hidden, so it covers no
// column when it appears.
void ipBanUsersDialog::fitColumns()
{
    int needs = 2 * m_table->frameWidth() + m_table->verticalHeader()->sizeHint().width()
        + m_table->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < m_table->columnCount(); ++c)
        needs += m_table->columnWidth(c);
    const QMargins margins = layout()->contentsMargins();
    needs += margins.left() + margins.right();
    if (width() < needs)
        resize(needs, height());
}

// The refill also happens after a refusal, because on_btEdit_clicked has lifted the old ban by
// then and its row has to go.
bool ipBanUsersDialog::addBanFrom(const IpEntryDialog &entry)
{
    const bool added = banFromEntry(m_list, entry);
    fillTable();
    return added;
}

bool ipBanUsersDialog::banFromEntry(IPlist *list, const IpEntryDialog &entry)
{
    if (!list)
        return false;
    const bool permanent = entry.isPermanent();
    QString note = entry.note();
    // A permanent ban without a note gets the note "perm"; a note the operator typed is kept.
    if (permanent && note.isEmpty())
        note = QStringLiteral("perm");
    const QString first = entry.isRange() ? entry.startText() : entry.singleText();
    const QString last = entry.isRange() ? entry.endText() : QString();
    // The result is judged by the list's size around the call: 7 before and 8 after is true, 7 and
    // 7 is false.
    const int before = list->getBannedListSize();
    list->banIP(first, last, entry.mountPoint(), QString(), note, false, false, permanent, false, true,
                entry.banPeriod());
    return list->getBannedListSize() > before;
}

// A null list gives false without a message, so the caller carries on.
bool ipBanUsersDialog::refusedWhileBansOff(QWidget *parent, const IPlist *list)
{
    if (!list || list->isBanLogicEnabled())
        return false;
    QMessageBox::information(parent, QStringLiteral("IP Ban Processing is Off"),
                             QStringLiteral("IP ban processing is switched off, so no IP can be blocked.\n\n"
                                            "Switch it on in SetUp > IP Ban/Block Settings > General Setup Values... "
                                            "and add the entry again."));
    return true;
}

void ipBanUsersDialog::on_ptAdd_clicked()
{
    if (refusedWhileBansOff(this, m_list))
        return;
    IpEntryDialog entry(this, m_list, QStringLiteral("Add an IP to Block"));
    entry.setUp(QStringLiteral("Enter the new IP value (or range of values) <br>to be blocked, and the period of time."),
                QStringLiteral("Adding"), true, true, true, true, true);
    if (entry.exec() == QDialog::Accepted)
        addBanFrom(entry);
}

// An edit is an unban of the old address followed by a new ban. Cancel returns before the unban,
// so the old ban stays. The old end time is not carried over; the form opens on its default
// period.
void ipBanUsersDialog::on_btEdit_clicked()
{
    const int row = m_table->currentRow();
    // With a null list the table holds just the placeholder, so this return also keeps the m_list
    // calls below from a null pointer.
    if (row < 0 || !m_table->item(row, 0) || m_table->item(row, 0)->text() == QLatin1String("None"))
        return;
    const QString address = m_table->item(row, 0)->text();
    const QString until = m_table->item(row, 1) ? m_table->item(row, 1)->text() : QString();
    const bool range = address.contains(QLatin1String("to"));
    const bool permanent = until.contains(QLatin1String("PERMANENT")) || until.contains(QLatin1String("perm"));
    IpEntryDialog entry(this, m_list, QStringLiteral("Edit an existing blocked IP"));
    entry.setNote(m_table->item(row, 3) ? m_table->item(row, 3)->data(Qt::UserRole).toString() : QString());
    entry.setMountPoint(m_table->item(row, 2) ? m_table->item(row, 2)->text() : QString());
    entry.setPermanent(permanent);
    QString top;
    if (range) {
        // The separator is four characters long: blank, t, o and line break. With a 15-character
        // start address it is found at 15, and the end address begins at 19.
        const int at = address.indexOf(QLatin1String(" to\n"));
        const QString start = address.left(at).trimmed();
        const QString end = address.mid(at + 4).trimmed();
        entry.setStartAddress(start);
        entry.setEndAddress(end);
        top = QStringLiteral("Edit the IP range [<b>%1 ~ %2</b>]<br>to be blocked, and RESET the period of time.")
                  .arg(start, end);
    } else {
        entry.setSingleAddress(address);
        top = QStringLiteral("Edit the single IP value [<b>%1</b>]<br>to be blocked, and RESET the period of time.")
                  .arg(address);
    }
    entry.setUp(top, QStringLiteral("Editing"), true, true, true, true, !range);
    if (entry.exec() != QDialog::Accepted)
        return;
    // The old ban goes first, so an edit that keeps the address does not meet its own old entry.
    // banFromEntry then counts from the shortened list, for example 8, 7 and 8 again.
    m_list->unbanIP(address);
    addBanFrom(entry);
}

void ipBanUsersDialog::on_btRemove_clicked()
{
    const int row = m_table->currentRow();
    if (row < 0 || !m_table->item(row, 0))
        return;
    // The cell text is the key for the unban, for a range the whole two-line text. The refill then
    // drops the row.
    m_list->unbanIP(m_table->item(row, 0)->text());
    fillTable();
}

void ipBanUsersDialog::on_btClose_clicked()
{
    if (m_list)
        m_list->saveBannedIPdetails();
    accept();
}
