// The main window's AVL table and its counts label as the AVL server fills them.
#pragma once

#include "caster/avl/avltable.h"

class QLabel;
class QTableWidget;

class AvlTableWidget : public AvlTable
{
public:
    AvlTableWidget(QTableWidget *table, QLabel *countsLabel);

    void reset(const QStringList &labels) override;
    void setColumnShown(int column, bool shown) override;
    int rowCount() const override;
    void removeTopRows(int count) override;
    void appendRows(const QVector<QStringList> &rows) override;
    void setCountsText(const QString &text) override;

private:
    QTableWidget *m_table;
    QLabel *m_counts;
};
