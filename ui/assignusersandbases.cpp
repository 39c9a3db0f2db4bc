/*
 * Shows a customer's candidate items as a two-column table, a check box beside a name, and hands
 * back the ticked names. loadItems has to come first: it rebuilds the rows, ticks what the
 * customer owns, marks what others own and starts the timer. From then on the table itself holds
 * the state: populate hides rows by their ticks and marks, updateTable counts the marks for the
 * status line, and getCheckedItems reads the ticks. Owned names without a row are kept in
 * m_missing and reported through the store's log.
 */
#include "ui/assignusersandbases.h"

#include "foundation/labels.h"

#include <QCheckBox>
#include <QIcon>
#include <QTimer>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Marks a row whose item another customer owns; it moves with the row when
// the table is sorted.
const int kOtherOwnerRole = Qt::UserRole + 1;

// Both spellings of "nobody" have to be caught before an owner id is compared with the customer's;
// otherwise a free item would be marked as belonging to someone else.
bool noOwner(const QString &id)
{
    return id.isEmpty() || id == QLatin1String("CA000000");
}
} // namespace

// Builds an empty dialog. The table has no rows and the timer is not running until loadItems is
// called.
assignUsersAndBases::assignUsersAndBases(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("assignUsersAndBases"));
    resize(320, 360);
    setMinimumSize(280, 275);
    auto *layout = new QVBoxLayout(this);
    m_owner = new QLabel(QStringLiteral("XXX owns these..."), this);
    m_owner->setObjectName(QStringLiteral("lbOwner"));
    m_owner->setTextFormat(Qt::RichText);
    m_owner->setWordWrap(true);
    layout->addWidget(m_owner);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("lstMsgs"));
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_table);
    auto *row1 = new QHBoxLayout;
    m_count = new QLabel(QStringLiteral("0000"), this);
    m_count->setObjectName(QStringLiteral("lb_Cnt"));
    row1->addWidget(m_count);
    auto *show = new QLabel(QStringLiteral("Show: "), this);
    show->setAlignment(Qt::AlignCenter);
    row1->addWidget(show);
    // The three radio buttons share this dialog as parent, which makes them exclusive without a
    // button group. "All" is ticked before the signals are connected, so populate does not run
    // during construction.
    m_all = new QRadioButton(QStringLiteral("All"), this);
    m_all->setObjectName(QStringLiteral("rb_All"));
    m_mine = new QRadioButton(QStringLiteral("Owned"), this);
    m_mine->setObjectName(QStringLiteral("rb_Mine"));
    m_notMine = new QRadioButton(QStringLiteral("Not Owned"), this);
    m_notMine->setObjectName(QStringLiteral("rb_NotMine"));
    m_all->setChecked(true);
    row1->addWidget(m_all);
    row1->addWidget(m_mine);
    row1->addWidget(m_notMine);
    layout->addLayout(row1);
    m_hideAssigned = new QCheckBox(QStringLiteral("Hide Items Assigned to Another Customer"), this);
    m_hideAssigned->setObjectName(QStringLiteral("chk_HideAssigned"));
    m_hideAssigned->setToolTip(QStringLiteral("<html><head/><body><p>When checked, base stations or user accounts already "
                                              "owned by another customer account are not shown.</p></body></html>"));
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_hideAssigned);
    row2->addStretch();
    auto *help = new QToolButton(this);
    help->setObjectName(QStringLiteral("helpToolButton"));
    help->setText(QStringLiteral("i"));
    help->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    help->setToolTip(QStringLiteral("<html><head/><body><p>Open help page in browser</p></body></html>"));
    row2->addWidget(help);
    layout->addLayout(row2);
    // Without a store the help button does nothing.
    connect(help, &QToolButton::clicked, this, [this]() {
        if (m_store)
            m_store->openHelpPage(QStringLiteral("/kb/knowledge-base/zide-filter-settings-and-uses/"));
    });
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->setWordWrap(true);
    m_status->setToolTip(QStringLiteral("<html><head/><body><p>Current Status</p></body></html>"));
    layout->addWidget(m_status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A change of filter toggles two buttons, the one going off and the one coming on. Acting only
    // on the latter runs populate once per change.
    for (QRadioButton *b : {m_all, m_mine, m_notMine})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                populate();
        });
    connect(m_hideAssigned, &QCheckBox::toggled, this, &assignUsersAndBases::populate);
    // The status line is recounted now and then, so a warning about missing
    // items stays readable for a while.
    m_timer = new QTimer(this);
    m_timer->setInterval(5950);
    connect(m_timer, &QTimer::timeout, this, &assignUsersAndBases::updateTable);
}

// Null when the cell holds no check box, for example for a row outside the table.
QCheckBox *assignUsersAndBases::boxAt(int row) const
{
    return qobject_cast<QCheckBox *>(m_table->cellWidget(row, 0));
}

bool assignUsersAndBases::otherOwnerAt(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, 1);
    return item && item->data(kOtherOwnerRole).toBool();
}

// Fills the table in three passes: one row per candidate, then a tick for each name in the owned
// list, then sorting and filtering. It can be called again; rows, missing names and timer start
// afresh.
void assignUsersAndBases::loadItems(const QVector<AssignCandidate> &candidates, const QStringList &owned,
                                    const QString &customerId, const QString &customerName, int limit,
                                    bool basesMode)
{
    m_basesMode = basesMode;
    const QString name = customerName.trimmed().isEmpty() ? QStringLiteral("This Customer") : customerName.trimmed();
    const QString kind = basesMode ? QStringLiteral("Base Stations") : QStringLiteral("User Accounts");
    setWindowTitle(basesMode ? QStringLiteral("Owned Base Stations") : QStringLiteral("Owned User Accounts"));
    QString limitText;
    // The limit is only displayed, nothing here stops further ticks. With a limit of 5, owning 5
    // or more items adds the "AT LIMIT" note, and a limit of 0 leaves the whole text out.
    if (limit > 0)
        limitText = QStringLiteral("<br><nobr>&nbsp;[%1 %2 can be assigned by <b>Web API</b> %3]</nobr>")
                        .arg(QStringLiteral("Up to %L1").arg(limit), basesMode ? QStringLiteral("Bases") : QStringLiteral("Users"),
                             owned.size() >= limit ? QStringLiteral("<font color=red><b> - is AT LIMIT</b></font>") : QString());
    m_owner->setText(QStringLiteral("<b>%1</b> owns these <b>%2</b> %3 %4").arg(name.toHtmlEscaped()).arg(owned.size()).arg(kind, limitText));
    // Sorting has to be off while rows are filled: with it on, setting an item could move its row
    // at once, and the following calls for the same row number would hit another row.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(candidates.size());
    m_table->setHorizontalHeaderLabels({QStringLiteral("Owned"), basesMode ? QStringLiteral("Base Station")
                                                                           : QStringLiteral("User Account")});
    // Longer lists get tighter rows: 20 candidates are shown 26 pixels high, 21 candidates 20
    // pixels high.
    const int height = candidates.size() > 20 ? 20 : 26;
    for (int row = 0; row < candidates.size(); ++row) {
        const AssignCandidate &c = candidates.at(row);
        auto *box = new QCheckBox(m_table);
        box->setStyleSheet(QStringLiteral("margin-left:20%; margin-right:20%;"));
        auto *item = new QTableWidgetItem(c.name);
        if (!c.ownerText.isEmpty())
            item->setToolTip(c.ownerText);
        // Ownership is decided by id: a customer whose name is a prefix of
        // another's owns nothing of the other's. An item of another customer
        // is shown apart and unticked; ticking it takes it over when the
        // customer is saved.
        if (!noOwner(c.ownerId)) {
            if (c.ownerId == customerId) {
                box->setChecked(true);
            } else {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // The mark records the owner at load time. Ticking the row later does not remove
                // it, so the row still counts as another customer's for the hide filter and the
                // status line.
                item->setData(kOtherOwnerRole, true);
            }
        }
        m_table->setCellWidget(row, 0, box);
        m_table->setItem(row, 1, item);
        m_table->setRowHeight(row, height);
    }
    m_missing.clear();
    // The owned list ticks rows as well, whatever the owner id said in the first pass. Matching by
    // whole first word means "BASE1 north" finds a candidate "BASE1 south" but not "BASE10". The
    // first matching candidate is the one ticked.
    for (const QString &o : owned) {
        const QString word = firstWord(o.trimmed());
        bool found = false;
        for (int row = 0; row < candidates.size() && !found; ++row) {
            // Table row and candidate index are still the same number here because the table has
            // not been sorted yet. This pass must therefore stay ahead of setSortingEnabled(true).
            if (firstWord(candidates.at(row).name.trimmed()) == word) {
                boxAt(row)->setChecked(true);
                boxAt(row)->setEnabled(true);
                found = true;
            }
        }
        if (!found)
            m_missing << o;
    }
    m_table->setColumnWidth(0, 50);
    m_table->setColumnWidth(1, 180);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Sortable again once filled; by name to begin with.
    m_table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the indicator set above. The check boxes are attached to
    // their cells and move along with their rows.
    m_table->setSortingEnabled(true);
    populate();
    // This writes the normal status first, so that the warning below can replace it until the next
    // timer tick.
    updateTable();
    if (!m_missing.isEmpty()) {
        const QString warning = QStringLiteral("<font color=red><b>Warning:</b> %1 owned items <b>were not found!</b></font>"
                                               "<br>CANCEL this edit and look at the Log for more details.")
                                    .arg(m_missing.size());
        m_status->setText(warning);
        // The status line loses the warning at the next recount, while the owner label keeps it
        // until the next load.
        m_owner->setText(m_owner->text() + QStringLiteral("<br>") + warning);
        QStringList missing;
        // The names go into an HTML log entry, so characters such as "<" have to be escaped.
        for (const QString &m : qAsConst(m_missing))
            missing << m.toHtmlEscaped();
        if (m_store)
            m_store->log(QStringLiteral("<font color=red><b>Customer Account: %1 --WARNING-- <br>Warning:</b> %2 owned %3 "
                                        "items were not found!</font><br>The following entries were not found:<br>"
                                        "&nbsp;&nbsp;&nbsp;%4<br>It is likely that the reservations or setting were "
                                        "<b>deleted</b>.<br>These entries will be <b>removed</b> when/if you save the "
                                        "dialog and any new entries will be saved.<br>In order to use these entries, you "
                                        "must recreate the %5 they belong to.")
                             .arg(customerName.toHtmlEscaped())
                             .arg(m_missing.size())
                             .arg(kind,
                                  joinList(&missing, QStringLiteral(",&nbsp;&nbsp;&nbsp;"), 5,
                                           QStringLiteral("<br>&nbsp;&nbsp;&nbsp;")),
                                  basesMode ? QStringLiteral("Base Station Slots/Reservations")
                                            : QStringLiteral("User Accounts")),
                         2);
    }
    // Started last, so a warning just written stays for a full interval; starting a running timer
    // restarts its interval.
    m_timer->start();
}

// Decides each row's visibility from scratch. The hide box goes first and wins over the radio
// buttons, so another customer's row disappears even when it is ticked. Ticking a box does not
// call this, so under "Owned" an unticked row stays in view until a filter changes.
void assignUsersAndBases::populate()
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QCheckBox *box = boxAt(row);
        bool hidden = false;
        if (m_hideAssigned->isChecked() && otherOwnerAt(row))
            hidden = true;
        else if (m_mine->isChecked())
            hidden = !box->isChecked();
        else if (m_notMine->isChecked())
            hidden = box->isChecked();
        m_table->setRowHidden(row, hidden);
    }
    // This is the number of rows in the table, hidden ones included, so it does not change with
    // the filter.
    m_count->setText(QStringLiteral("%L1 Users ").arg(m_table->rowCount()));
}

// Counts the rows without the other-owner mark: of 10 rows with 3 marked, the text says 7. Since
// ticks leave the marks alone, the number stays the same until the next load. It overwrites
// whatever the status line showed.
void assignUsersAndBases::updateTable()
{
    int free = 0;
    for (int row = 0; row < m_table->rowCount(); ++row)
        free += otherOwnerAt(row) ? 0 : 1;
    if (free > 0)
        m_status->setText((m_basesMode ? QStringLiteral("Select which of the %1 unassigned Bases to own.")
                                       : QStringLiteral("Select which of the %1 unassigned Users to own."))
                              .arg(free));
    else
        m_status->setText(m_basesMode ? QStringLiteral("No unassigned Bases to own.<br>Release a Push-In Reservation to "
                                                       "assign it here.")
                                      : QStringLiteral("No unassigned User Accounts to own.<br>Release or Create a User "
                                                       "to assign it here."));
}

// Hidden rows are read too, so a filter never drops a tick from the result. The order is that of
// the current sorting. Names in m_missing have no row and are therefore absent, which is how
// saving removes them from the customer.
QStringList assignUsersAndBases::getCheckedItems(bool enabledOnly) const
{
    QStringList out;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QCheckBox *box = boxAt(row);
        if (box && box->isChecked() && (!enabledOnly || box->isEnabled()))
            out << firstWord(m_table->item(row, 1)->text().trimmed());
    }
    return out;
}
