// The watchdog's weekly log: one file per week in the data folder, each entry
// a text and CR LF in UTF-8, every entry echoed on the console as
// "Log: <text>" in Latin-1. A log that cannot be opened leaves the console
// as the only record.
#pragma once

#include <QDate>
#include <QFile>
#include <QString>

class QIODevice;

class WatchdogLog
{
public:
    enum class Opened { Existing, Created, Failed };

    // `console` (not owned) receives the echo; nullptr prints nothing.
    explicit WatchdogLog(QIODevice *console);

    // Whole weeks since 2019-01-01 (a Tuesday), so every Tuesday of the UTC
    // calendar begins a new number.
    static qint64 weekNumber(const QDate &utcDate);
    // "DIR/VESKmon_log_N.txt".
    static QString fileName(const QString &dir, qint64 week);

    // Opens `path` for appending, creating it when missing.
    Opened open(const QString &path);
    bool isOpen() const;

    // Echoes the entry, then appends it; false when the file took no line.
    bool writeLine(const QString &text);
    // Prints the text as it stands on the console only.
    void writeConsole(const QString &text);
    void close();

private:
    QIODevice *m_console = nullptr;
    QFile m_file;
};
