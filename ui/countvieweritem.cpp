/*
 * Builds one report's heading with checkable counters beneath it and reads their indexes back from
 * column 1.
 */
#include "ui/countvieweritem.h"

#include "datafiles/runcounts.h"

CountViewerItem::CountViewerItem(const QString &title, QTreeWidget *tree, const QList<int> &counters,
                                 const QList<int> &unchecked, bool delta)
    : QTreeWidgetItem(tree)
{
    setText(0, title);
    // Must stay the first child, because counterIndexes skips position 0.
    auto *deltaItem = new QTreeWidgetItem(this);
    deltaItem->setText(0, QStringLiteral("Use Delta Plot Mode"));
    deltaItem->setText(1, QStringLiteral("-1"));
    deltaItem->setToolTip(0, QStringLiteral("When checked, the <b>difference</b> between each measurment is plotted."));
    deltaItem->setCheckState(0, delta ? Qt::Checked : Qt::Unchecked);
    for (int counter : counters) {
        auto *item = new QTreeWidgetItem(this);
        item->setText(0, RunCounts::counterName(counter));
        item->setText(1, QString::number(counter));
        item->setToolTip(0, RunCounts::counterName(counter));
        item->setCheckState(0, unchecked.contains(counter) ? Qt::Unchecked : Qt::Checked);
    }
}

CountViewerItem::~CountViewerItem()
{
    // takeChildren empties the child list first, so the base destructor finds nothing left to
    // delete.
    qDeleteAll(takeChildren());
}

QList<int> CountViewerItem::counterIndexes() const
{
    QList<int> out;
    // Checked or not, counters are listed: {3, 7} gives children -1, 3, 7 and returns {3, 7}.
    for (int i = 1; i < childCount(); ++i)
        out << child(i)->text(1).toInt();
    return out;
}
