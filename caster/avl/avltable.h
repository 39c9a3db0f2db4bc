// The AVL table of the main window as the AVL position server fills it: the
// server keeps the rows and decides when and how many; the window only shows.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class AvlTable
{
public:
    virtual ~AvlTable() = default;
    // Empties the table and sets its five columns with these labels.
    virtual void reset(const QStringList &labels) = 0;
    virtual void setColumnShown(int column, bool shown) = 0;
    virtual int rowCount() const = 0;
    virtual void removeTopRows(int count) = 0;
    // Appends the rows (five texts each) with sorting off, then shows the last.
    virtual void appendRows(const QVector<QStringList> &rows) = 0;
    virtual void setCountsText(const QString &text) = 0;
};
