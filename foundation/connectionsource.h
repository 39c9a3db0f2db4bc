// What a stream's connection records read of the stream and of its mount
// point. The stream processor implements it.
#pragma once

#include <QString>
#include <QtGlobal>

class ConnectionSource
{
public:
    virtual ~ConnectionSource() = default;

    // Clients receiving the stream now.
    virtual quint32 getCurrentClients() const = 0;
    // Client connections served since the last statistics reset.
    virtual quint64 getTotalSubscribers() const = 0;
    // Bytes delivered to clients (each chunk counted once per client that
    // took it) and bytes received from the source, since the last reset.
    virtual quint64 getBytesOut() const = 0;
    virtual quint64 getBytesIn() const = 0;
    // The stream's display name.
    virtual QString getMountPtName() const = 0;
    // The stream's status text for tables and reports.
    virtual QString getStatusText() const = 0;

    // Of the stream's mount point: its slot label (such as "R002"), its
    // alias, its "host:port/name" text, and the label with the display name
    // followed by the arrow of its kind.
    virtual QString mountPtSlotLabel() const = 0;
    virtual QString mountPtAlias() const = 0;
    virtual QString mountPtHostPortNameText() const = 0;
    virtual void mountPtLabelAndArrowName(QString *label, QString *name) const = 0;
};
