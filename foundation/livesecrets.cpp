#include "foundation/livesecrets.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

struct SecretRegistry
{
    QMutex mutex;
    QHash<const void *, QStringList> byHolder;
    std::atomic<bool> any{false};
};

SecretRegistry &secretRegistry()
{
    static SecretRegistry r;
    return r;
}

} // namespace

void LiveSecrets::publish(const void *holder, const QStringList &secrets)
{
    QStringList kept;
    for (const QString &s : secrets) {
        if (s.size() >= kMinimumLength)
            kept.append(s);
    }
    SecretRegistry &r = secretRegistry();
    QMutexLocker lock(&r.mutex);
    if (kept.isEmpty())
        r.byHolder.remove(holder);
    else
        r.byHolder.insert(holder, kept);
    r.any = !r.byHolder.isEmpty();
}

void LiveSecrets::withdraw(const void *holder)
{
    publish(holder, QStringList());
}

bool LiveSecrets::any()
{
    return secretRegistry().any.load();
}

QVector<QPair<int, int>> LiveSecrets::find(const QString &text)
{
    QVector<QPair<int, int>> places;
    SecretRegistry &r = secretRegistry();
    if (!r.any.load() || text.size() < kMinimumLength)
        return places;
    QMutexLocker lock(&r.mutex);
    for (const QStringList &secrets : qAsConst(r.byHolder)) {
        for (const QString &s : secrets) {
            for (int at = text.indexOf(s); at >= 0; at = text.indexOf(s, at + 1))
                places.append({at, at + int(s.size())});
        }
    }
    return places;
}
