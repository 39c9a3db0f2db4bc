// The names of mount points enrolled, removed or asked for since start, with a
// use count and the first and last times they were seen. Held in memory only
// and bounded: a full list makes room by dropping the entry seen longest ago
// that the caller does not protect (a stream that is listed now).
#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class PriorMountPtList
{
public:
    struct Entry
    {
        QString name;
        qint64 count = 0;
        qint64 firstSeen = 0; // seconds since the Unix epoch, UTC
        qint64 lastSeen = 0;
        // A base pushed in by the master password carried the name: its
        // rovers' retries wait for a mount point set up here.
        bool masterPushIn = false;
        // When the last push-in session that carried the name ended, as its
        // stream's closing event recorded it (ms since the Unix epoch, UTC;
        // 0: none ended in this run).
        qint64 pushInEndedMs = 0;
        // The owner of the last push-in stream that carried the name (a
        // customer id, "CA000000" for the operator); empty: none in this run.
        QString pushInOwner;
        // "name#count#first#last"
        QString text() const;
    };

    using Protected = std::function<bool(const QString &name)>;

    explicit PriorMountPtList(int cap = 2000);

    int cap() const { return m_cap; }
    int size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // True when the name is acceptable (no "#", no control character, 1 to 100
    // characters).
    static bool isRecordable(const QString &name);
    // Adds the name or raises its count; false when the name is refused.
    bool record(const QString &name, qint64 nowSecs, const Protected &isProtected);
    bool contains(const QString &name) const { return m_bySeq.contains(name); }
    // Marks the entry of the name (recorded before) as carried by a base
    // pushed in by the master password; false when the name is not listed.
    bool markMasterPushIn(const QString &name);
    // Sets the end of the name's last push-in session (recorded before);
    // false when the name is not listed.
    bool markPushInEnd(const QString &name, qint64 endedMs);
    bool markPushInOwner(const QString &name, const QString &owner);
    // Null when the name is not in the list.
    const Entry *find(const QString &name) const;
    bool remove(const QString &name);
    // In insertion order.
    QList<Entry> entries() const;
    QStringList texts() const;
    // The names of the list, the one seen longest ago first.
    QStringList namesBySeenOrder() const;
    // Removes the entries seen longest ago that are not protected until the list
    // holds no more than the cap; at most `examineLimit` entries are looked at.
    // Returns the removed names.
    QStringList trimToCap(const Protected &isProtected, int examineLimit);

private:
    void removeAt(quint64 seq);

    int m_cap;
    quint64 m_nextSeq = 1;
    QMap<quint64, Entry> m_entries;     // by insertion sequence
    QHash<QString, quint64> m_bySeq;    // name -> insertion sequence
    QMap<quint64, quint64> m_seenOrder; // touch sequence -> insertion sequence
    QHash<quint64, quint64> m_touchOf;  // insertion sequence -> touch sequence
};
