// A log file that names itself from a prefix, an extension, a rotation rate
// and the present UTC time, opens on the first write and, when a write asks
// for it, rolls over to a new file as soon as the name for the present time
// differs from the open one. The console keeps its transcript in one, the
// caster server its weekly connections log, each logged stream its data.
// A closed file is listed in the data file list (FileList.ini in the data
// folder) as completed (a file opened again leaves the list until it is
// closed again), the free disk space is checked, and a raw "dat"
// file is copied to the RINEX input folder when RINEX runs are on. An open
// file is registered (OpenFileRegistry) so that no delete removes it. Every file it opens is
// owner-only (0600), also one that existed with a wider mode. Events are
// reported on the console under the owner's labels; without a console the
// object neither opens nor writes.
//
// Used on the GUI thread only.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QPointer>

class Console;

class TimeLogFile : public QFile
{
    Q_OBJECT
public:
    // The state of a data file, as the data file list stores it.
    enum LogFileState { eLogging = 0, eCompleted, eCompressed, eUploadInProgress, eUploaded, eExpired, eError };

    explicit TimeLogFile(QObject *parent = nullptr);
    ~TimeLogFile() override;

    // The console that receives this file's messages, the owner and tag
    // texts of those messages, and whether closing a file is reported.
    void setOwner(Console *console, const QString &ownerLabel, const QString &tagLabel,
                  bool reportClosed);
    // Folder and base name, extension without the dot, whether opening is
    // reported, and the rate code (-1 counts as 9). Takes effect at the next
    // open or roll-over; an open file keeps its name.
    void setNaming(const QString &prefix, const QString &extension, bool reportEvents, int rate);
    void setPrefix(const QString &prefix);
    void setReportEvents(bool on) { m_reportEvents = on; }
    bool reportsEvents() const { return m_reportEvents; }
    void setRate(int rate) { m_rate = rate == -1 ? 9 : rate; }
    QString prefix() const { return m_prefix; }
    // Bytes written at the top of every file this object creates.
    void setHeader(const QByteArray &header) { m_header = header; }
    QByteArray header() const { return m_header; }
    int rate() const { return m_rate; }
    // A comma-separated text log: session tokens and passwords in logged
    // addresses are written as "****" (maskQuerySecrets), each field on its
    // own. Off for data logs.
    void setMasksSecrets(bool on) { m_masksSecrets = on; }

    // The name that the prefix, extension and rate give for the present UTC
    // time; the second form with another prefix.
    QString fileNameForNow() const;
    QString fileNameForPrefix(const QString &prefix) const;
    // The name for `at` (taken as it is), or for the present time in UTC
    // (`utc`) or local time when `at` is invalid.
    static QString fileNameFor(const QString &prefix, const QString &extension, int rate, bool utc,
                               const QDateTime &at = QDateTime());

    // Opens (creates) `name`, or the name for now when empty, for appending.
    // 0 when a file is open afterwards, -1 without a console or when the
    // open failed (reported).
    int openFile(const QString &name);
    // Closes the open file; nothing when none is open. The flag is kept for
    // the hand-over of closed files to the data file list.
    void closeFile(bool skipCopy);
    // Writes `data`, opening the file when it is closed; with
    // `rollOverCheck`, first moves to the file for the present time when
    // that name differs, and tells through `rolledOver` whether it did.
    // Returns the bytes written, or -1 on any failure (reported).
    qint64 writeToLog(const QByteArray &data, bool rollOverCheck, bool *rolledOver = nullptr);

    // The open file's name as it was set, or "None" when closed.
    QString currentFileName() const;
    // The leaf name of the file most recently closed; empty before.
    QString lastFileName() const { return m_lastFileName; }
    // eLogging while open, eCompleted after a close, eError before any open.
    LogFileState state() const { return m_state; }
    // The text of this file's rotation rate, such as "12 Hours".
    QString rateName() const;
    // "eLogging" .. "eError", "unknown" for other values.
    static QString stateName(int state);

    // Whether writes carry a time stamp line before their data. Every open
    // reads the setting addDebugTimeStamps; the logging dialog sets it for
    // the files already open when the operator changes it.
    static void setDebugTimeStamps(bool on);

private:
    void report(int level, const QString &text);
    QString dataFolder() const;
    void copyForRinex(const QString &path);

    QPointer<Console> m_console;
    QString m_ownerLabel;
    QString m_tagLabel;
    bool m_reportClosed = false;
    bool m_reportEvents = true;
    QString m_prefix;
    QString m_extension;
    int m_rate = 9;
    bool m_masksSecrets = false;
    QByteArray m_header;
    QString m_lastFileName;
    QString m_registeredPath;
    LogFileState m_state = eError;
};
