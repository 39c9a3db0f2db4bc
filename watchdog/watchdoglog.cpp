/*
 * Echoes each entry to the console and then appends it to the log file, if one is open. open()
 * comes first; before it, after a failure and after close(), only the console is written.
 */
#include "watchdog/watchdoglog.h"

#include <QIODevice>

WatchdogLog::WatchdogLog(QIODevice *console)
    : m_console(console)
{
}

qint64 WatchdogLog::weekNumber(const QDate &utcDate)
{
    return QDate(2019, 1, 1).daysTo(utcDate) / 7;
}

QString WatchdogLog::fileName(const QString &dir, qint64 week)
{
    return QStringLiteral("%1/VESKmon_log_%2.txt").arg(dir).arg(week);
}

WatchdogLog::Opened WatchdogLog::open(const QString &path)
{
    m_file.setFileName(path);
    // Asked before opening, because opening creates the file and would make each log look like an
    // old one.
    const bool existed = m_file.exists();
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Opened::Failed;
    m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return existed ? Opened::Existing : Opened::Created;
}

bool WatchdogLog::isOpen() const
{
    return m_file.isOpen();
}

bool WatchdogLog::writeLine(const QString &text)
{
    writeConsole(QStringLiteral("Log: ") + text + QStringLiteral("\r\n"));
    if (!m_file.isOpen())
        return false;
    // The file is not opened in text mode, so the CR LF is written exactly as given.
    const QByteArray bytes = text.toUtf8() + "\r\n";
    const bool ok = m_file.write(bytes) == bytes.size();
    // Flushed per entry, so a watchdog that ends abruptly leaves its last lines in the file.
    if (ok)
        m_file.flush();
    return ok;
}

void WatchdogLog::writeConsole(const QString &text)
{
    if (!m_console)
        return;
    m_console->write(text.toLatin1());
    // A service's journal should see each line as it happens.
    if (auto *file = qobject_cast<QFileDevice *>(m_console))
        file->flush();
}

void WatchdogLog::close()
{
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}
