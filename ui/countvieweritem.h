// One report of the run-count viewer's tree: the heading holds the report
// title; its first child switches the delta mode, the others are the report's
// counters (column 1, hidden, holds the counter index; -1 for the delta item).
#pragma once

#include <QList>
#include <QTreeWidgetItem>

class QTreeWidget;

class CountViewerItem : public QTreeWidgetItem
{
public:
    CountViewerItem(const QString &title, QTreeWidget *tree, const QList<int> &counters, const QList<int> &unchecked,
                    bool delta);
    ~CountViewerItem() override;
    // The counter indexes of the report, in tree order.
    QList<int> counterIndexes() const;
};
