/*
 * Drives a table view as a running list: reset lays out the columns, appendRows adds at the
 * bottom, and removeTopRows trims from the top. The table and label pointers are only borrowed,
 * and each method does nothing, or returns 0, when its widget is null.
 */
#include "ui/avltablewidget.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

AvlTableWidget::AvlTableWidget(QTableWidget *table, QLabel *countsLabel) : m_table(table), m_counts(countsLabel) {}

void AvlTableWidget::reset(const QStringList &labels)
{
    if (!m_table)
        return;
    m_table->clear();
    m_table->setRowCount(0);
    m_table->setColumnCount(0);
    m_table->setSortingEnabled(true);
    m_table->setAlternatingRowColors(true);
    m_table->setColumnCount(labels.size());
    m_table->setHorizontalHeaderLabels(labels);
    // Widths and tooltips cover the first five columns. Three labels use 35, 90 and 110; a sixth
    // column would keep the default width.
    const int widths[] = {35, 90, 110, 100, 500};
    for (int i = 0; i < labels.size() && i < 5; ++i)
        m_table->setColumnWidth(i, widths[i]);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const char *tips[] = {"The entry number", "NTRIP Client (rover) user accounts",
                          "NTRIP Client (rover) remote IPs and Ports", "MountPt to which this user is connected",
                          "NTRIP Client NMEA $GGA Sentences"};
    for (int i = 0; i < labels.size() && i < 5; ++i) {
        if (QTableWidgetItem *item = m_table->horizontalHeaderItem(i)) {
            item->setToolTip(QString::fromLatin1(tips[i]));
            if (i == 0)
                item->setTextAlignment(Qt::AlignCenter);
            else if (i == 4)
                item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void AvlTableWidget::setColumnShown(int column, bool shown)
{
    if (m_table)
        m_table->setColumnHidden(column, !shown);
}

int AvlTableWidget::rowCount() const
{
    return m_table ? m_table->rowCount() : 0;
}

// Stops when the table is empty, so asking for 10 out of 4 rows removes 4.
void AvlTableWidget::removeTopRows(int count)
{
    if (!m_table)
        return;
    for (int i = 0; i < count && m_table->rowCount() > 0; ++i)
        m_table->removeRow(0);
}

void AvlTableWidget::appendRows(const QVector<QStringList> &rows)
{
    if (!m_table)
        return;
    // With sorting on, a row could move while its cells are being set. It is not turned on again
    // here, so rows stay in the order they were added and the top ones are the oldest.
    m_table->setSortingEnabled(false);
    for (const QStringList &row : rows) {
        const int r = m_table->rowCount();
        m_table->insertRow(r);
        // Cells beyond the last column are dropped; a short row leaves its remaining cells empty.
        for (int c = 0; c < row.size() && c < m_table->columnCount(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(row.at(c)));
    }
    // The short columns start at their set widths and grow to what they
    // hold (an address with its port is wider than "Remote IP"); the
    // sentence column keeps its width.
    const QAbstractItemView *view = m_table;
    // Columns grow but do not shrink: at width 110 a hint of 140 widens to 140, a hint of 80
    // changes nothing. The base-class pointer is needed because QTableView makes sizeHintForColumn
    // protected.
    for (int c = 0; c < m_table->columnCount() - 1; ++c)
        m_table->setColumnWidth(c, qMax(m_table->columnWidth(c), view->sizeHintForColumn(c)));
    m_table->scrollToBottom();
}

void AvlTableWidget::setCountsText(const QString &text)
{
    if (m_counts)
        m_counts->setText(text);
}
