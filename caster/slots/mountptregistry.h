// The registry of the streams the caster lists now, in enrolment order, each
// under a unique alias. It holds guarded pointers: each MountPt belongs to its
// stream object, and one destroyed without being removed simply drops out
// (the owner is told through the change callback, as for any other change).
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class CasterTableContext;
class MountPt;

class MountPtRegistry : public QObject
{
    Q_OBJECT
public:
    explicit MountPtRegistry(const CasterTableContext *context, QObject *parent = nullptr);

    // Called after a listed record was destroyed and dropped.
    void setOnDestroyed(std::function<void()> callback) { m_onDestroyed = std::move(callback); }

    // The live records, in enrolment order.
    QList<MountPt *> entries() const;
    bool isListed(const MountPt *mp) const;
    void append(MountPt *mp);
    // Drops the record from the list; false when it is not listed.
    bool remove(MountPt *mp);
    QMutex *mutex() { return &m_mutex; }

    // A counter raised by every enrolment and removal.
    qint64 changeToken() const { return m_changeToken; }
    void raiseChangeToken() { ++m_changeToken; }

    int indexOfMountPt(const QString &name, bool byAlias, bool byVName) const;
    MountPt *findMountPt(const QString &name, bool byAlias) const;
    bool containsMountPt(const QString &name, bool byAlias) const;
    bool hasNameIgnoringCase(const QString &name) const;
    bool hasSameTypeAndName(const MountPt *mp) const;
    MountPt *mountPtAt(int index) const;
    int mountPtCount() const;
    int hiddenMountPtCount() const;
    // Mode 0 names, 1 vNames, other the names requests reach them by.
    QStringList mountPtNames(int mode, bool sorted) const;
    // Listed under that alias or display name.
    bool isListedName(const QString &name) const;
    // Taken as alias, display name or vName.
    bool isNameTaken(const QString &name) const;
    // A numbered form of the candidate that no listed record uses yet; logs the renaming.
    QString uniqueCandidate(MountPt *mp, const QString &candidate, int clashIndex) const;

    bool isConsoleFilteredAt(int index) const;
    void toggleConsoleFilter(int index);
    int setConsoleFilterAll(bool on);

private:
    void purgeDestroyed();

    const CasterTableContext *m_context;
    std::function<void()> m_onDestroyed;
    QMutex m_mutex;
    QList<QPointer<MountPt>> m_mountPts;
    qint64 m_changeToken = 0;
};
