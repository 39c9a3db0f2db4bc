// The program-wide event log. Any thread may add entries; the display and
// files are handled on the GUI thread.
#pragma once

#include "foundation/consoleentry.h"

#include <QMutex>
#include <QObject>
#include <QVector>

#include <atomic>

class Console : public QObject
{
    Q_OBJECT
public:
    explicit Console(QObject *parent = nullptr);
    ~Console() override;

    // The logging call; any thread.
    void addEntry(const QString &owner, const QString &tag, const QString &text,
                  bool plain, int level, int type);
    // Drops every further entry while true.
    void suspendLogging(bool suspend);

    int entryCount() const;
    // A copy of the entries held, oldest first, taken under the mutex.
    QVector<ConsoleEntry> snapshot() const;

protected:
    mutable QMutex m_mutex;
    QVector<ConsoleEntry> m_entries;
    qint64 m_nextNumber = 0;
    std::atomic<bool> m_suspended{false};
};
