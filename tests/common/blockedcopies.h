// A stored file whose dated copy cannot be made while its folder stays
// writable (as on a disk that refuses new files but still lets the program
// replace one): the copy's name for the clock's present second is taken by a
// link into a folder that does not exist, which neither a copy nor a second
// name can be written through. Removing the links lets copies be made again.
#pragma once

#include "foundation/clock.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

class BlockedCopies
{
public:
    BlockedCopies(const QString &path, const QStringList &tags)
    {
        const QString stamp =
            QLocale::c().toString(Clock::instance()->nowUtc(), QStringLiteral("yyyyMMdd_hhmmss"));
        for (const QString &tag : tags) {
            const QString name = path + QLatin1Char('.') + tag + QLatin1Char('-') + stamp;
            if (QFile::link(QStringLiteral("/nonexistent-folder/copy"), name))
                m_links << name;
        }
    }
    ~BlockedCopies() { release(); }
    BlockedCopies(const BlockedCopies &) = delete;
    BlockedCopies &operator=(const BlockedCopies &) = delete;

    int count() const { return m_links.size(); }
    void release()
    {
        for (const QString &name : m_links)
            QFile::remove(name);
        m_links.clear();
    }

private:
    QStringList m_links;
};
