#include "services/runtimerecords.h"

#include "foundation/settingssync.h"

#include <QSettings>

namespace {
const QString kMiscGroup = QStringLiteral("Misc");
}

QString RunTimeRecords::countChar(int count)
{
    if (count >= 10)
        return QStringLiteral("+");
    return QString::number(qMax(0, count));
}

QString RunTimeRecords::reportUsage(const UsageCounters &c)
{
    QString r = QStringLiteral("2#");
    r += QString::number(c.runClockMs / 10000);
    r += QLatin1Char('^') + QString::number(c.startCount);
    r += QLatin1Char('^') + QString::number(c.clients);
    r += QLatin1Char('/') + QString::number(c.connections);
    r += QLatin1Char('^') + QString::number(c.bannedListSize);
    r += QLatin1Char('/') + QString::number(c.banCount);
    r += QLatin1Char('^') + QString::number(c.slotsInUse);
    r += QLatin1Char('^') + QString::number(c.bytesReceived / 1024);
    r += QLatin1Char('^') + QString::number(c.bytesSent / 1024);
    r += QLatin1Char('^') + QStringLiteral("N");
    r += c.listener0Up ? QStringLiteral("U") : QStringLiteral("D");
    r += countChar(c.serialSlots) + countChar(c.relaySlots) + countChar(c.pushInSlots)
        + countChar(c.pushOutSlots) + countChar(c.nearSlots) + countChar(c.rawTcpSlots);
    return r;
}

void RunTimeRecords::load(QSettings *s)
{
    s->beginGroup(kMiscGroup);
    startCount = s->value(QStringLiteral("veskStartCount"), 0).toUInt();
    runTimeRecord = s->value(QStringLiteral("lastRunTimeData")).toString();
    runTimeHistory = s->value(QStringLiteral("lastRunTimeSets")).toString();
    lifetimeConnections = s->value(QStringLiteral("ltimeClnt"), 0).toULongLong();
    lifetimeBytesIn = s->value(QStringLiteral("ltimeIn"), 0).toULongLong();
    lifetimeBytesOut = s->value(QStringLiteral("ltimeOut"), 0).toULongLong();
    s->endGroup();

    ++startCount;
    // A record left behind means the previous run was refreshed after its
    // last save and then ended without saving.
    previousRunUnclean = !runTimeRecord.isEmpty();
    previousRunRecord = runTimeRecord;
    if (!runTimeRecord.isEmpty()) {
        if (!runTimeHistory.isEmpty())
            runTimeHistory += QLatin1Char(',');
        runTimeHistory += QLatin1Char('c') + runTimeRecord;
    }
}

void RunTimeRecords::fileRecord(const QString &record)
{
    runTimeRecord = record;
    if (!runTimeHistory.isEmpty())
        runTimeHistory += QLatin1Char(',');
    runTimeHistory += runTimeRecord;
    runTimeRecord.clear();

    if (runTimeHistory.size() > 600) {
        const int keep = (2 * runTimeHistory.size()) / 3;
        runTimeHistory = runTimeHistory.right(keep);
    }
    while (runTimeHistory.count(QLatin1Char(',')) > kMaxHistoryRecords - 1)
        runTimeHistory.remove(0, runTimeHistory.indexOf(QLatin1Char(',')) + 1);
}

void RunTimeRecords::save(QSettings *s, quint64 connections, quint64 bytesIn, quint64 bytesOut) const
{
    s->beginGroup(kMiscGroup);
    s->setValue(QStringLiteral("veskStartCount"), QString::number(startCount));
    s->setValue(QStringLiteral("lastRunTimeData"), runTimeRecord);
    s->setValue(QStringLiteral("lastRunTimeSets"), runTimeHistory);
    s->setValue(QStringLiteral("ltimeClnt"), lifetimeConnections + connections);
    s->setValue(QStringLiteral("ltimeIn"), lifetimeBytesIn + bytesIn);
    s->setValue(QStringLiteral("ltimeOut"), lifetimeBytesOut + bytesOut);
    s->endGroup();
}

bool RunTimeRecords::refresh(QSettings *s, const QString &record)
{
    runTimeRecord = record;
    s->beginGroup(kMiscGroup);
    s->setValue(QStringLiteral("veskStartCount"), QString::number(startCount));
    s->setValue(QStringLiteral("lastRunTimeData"), runTimeRecord);
    s->endGroup();
    // The watchdog judges the caster by this file's age: write it now.
    return syncSettings(s);
}

bool RunTimeSchedule::takeDue(qint64 runMs)
{
    if (runMs <= m_nextMs)
        return false;
    m_nextMs = runMs + (runMs >= 300000 ? 300000 : 100000);
    return true;
}
