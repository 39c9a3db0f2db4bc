// The sourcetable in the JSON forms some web clients ask for: a draft reply
// with STR objects and a NET object, and a form keyed by mount point name
// with a help block. Neither is cached: both are built from the registry on
// each request.
#pragma once

#include <QByteArray>
#include <QJsonObject>

class CasterTableContext;
class MountPtRegistry;

class SourcetableJson
{
public:
    SourcetableJson(const CasterTableContext *context, const MountPtRegistry *registry);

    QByteArray jsonTable(int index) const;
    QByteArray jsonTableWithHelp(int index) const;
    // One STR line as an object of its named fields; missing fields are empty.
    static QJsonObject strLineJson(const QString &line);

private:
    const CasterTableContext *m_context;
    const MountPtRegistry *m_registry;
};
