// The caster table's per-stream console filters as the log view reads them.
#pragma once

#include "ui/consoleservices.h"

#include <QPointer>

class CasterTableManagement;

class ConsoleCasterTable : public ConsoleStreamFilters
{
public:
    explicit ConsoleCasterTable(CasterTableManagement *table);

    int indexOfStream(const QString &name) const override;
    bool isFilteredAt(int index) const override;
    int streamCount() const override;
    QString streamDisplayName(int index) const override;
    void setAllFiltered(bool on) override;
    qint64 tableRequestCount() const override;

private:
    QPointer<CasterTableManagement> m_table;
};
