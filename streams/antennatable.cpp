/*
 * Builds a name-sorted antenna list from the generated rows and searches it by descriptor; it also
 * turns a system and satellite number into a short label. Both searches go through lookup() and
 * differ only in the text they collect.
 */
#include "streams/antennatable.h"

#include "streams/antennarows.h"

#include <algorithm>

namespace {
const QString kAntennaNone = QStringLiteral(" NONE");
}

AntennaTable::AntennaTable()
{
    m_entries.reserve(kAntennaRowCount);
    for (int i = 0; i < kAntennaRowCount; ++i) {
        AntennaEntry entry;
        entry.number = kAntennaRows[i].number;
        // Runs of blanks shrink to one, as they do in the search key, so padding does not prevent
        // a match.
        entry.name = QString::fromUtf8(kAntennaRows[i].name).simplified();
        entry.description = QString::fromUtf8(kAntennaRows[i].description).simplified();
        m_entries.append(entry);
    }
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const AntennaEntry &a, const AntennaEntry &b) { return a.name < b.name; });
}

QString AntennaTable::nameAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).name : QString();
}

QString AntennaTable::descriptionAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).description : QString();
}

QStringList AntennaTable::descriptionsFor(const QString &descriptor, bool fallback) const
{
    return lookup(descriptor, fallback, false);
}

QStringList AntennaTable::namesFor(const QString &descriptor, bool fallback) const
{
    return lookup(descriptor, fallback, true);
}

QStringList AntennaTable::lookup(const QString &descriptor, bool fallback, bool names) const
{
    QString key = descriptor;
    // "TRM59800.00     NONE" becomes "TRM59800.00", which then also matches that antenna with
    // other radomes. An empty key matches every entry.
    if (key.endsWith(kAntennaNone))
        key.remove(kAntennaNone);
    key = key.simplified();
    auto collect = [&](Qt::CaseSensitivity cs) {
        QStringList result;
        for (const AntennaEntry &entry : m_entries) {
            if (!entry.name.contains(key, cs))
                continue;
            QString text = names ? QString(entry.name).remove(kAntennaNone) : entry.description;
            if (!result.contains(text, cs))
                result.append(text);
        }
        return result;
    };
    QStringList result = collect(Qt::CaseSensitive);
    // When the key itself is among the results, it is the whole answer, and longer names that
    // merely contain it are dropped.
    if (result.contains(key))
        return QStringList{key};
    if (result.isEmpty() && fallback)
        result = collect(Qt::CaseInsensitive);
    return result;
}

QString AntennaTable::satelliteIdText(int system, int number)
{
    if (number < 0)
        return QStringLiteral("X00");
    const QString n = QString::number(number);
    const QString padded = number <= 9 ? QLatin1Char('0') + n : n;
    switch (system) {
    case 1:
        // Numbers above 32 are shown as S with 63 added: 5 gives G05, 57 gives S120.
        return number > 32 ? QStringLiteral("S%1").arg(number + 63) : QLatin1Char('G') + padded;
    case 2:
        // Here the number stays as it is: 27 gives R27, 28 gives S28.
        return number > 27 ? QLatin1Char('S') + n : QLatin1Char('R') + padded;
    case 3:
        return QLatin1Char('E') + padded;
    case 4:
        return QLatin1Char('B') + padded;
    case 5:
        return QLatin1Char('Q') + padded;
    case 6:
        return QStringLiteral("S%1").arg(number + 63);
    default:
        return QStringLiteral("Xxx");
    }
}
