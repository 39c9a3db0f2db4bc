// The SMTP sender's log: an HTML document in memory that every step of the
// dialogue writes a line to (made at its first real use: until then the
// lines wait as text, so a caster that sends no mail never loads the rich
// text engine), with the mail count shown in its banner, and
// its file "eMailLog_yyMMdd_hhmm.html", written at every failure and at
// the end of the run, and a fresh document (and file) once it is full.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class Clock;
class Console;
class QTextDocument;

namespace SimpleMail {

class MailLog
{
public:
    // A log at or above this many characters is written out and restarted.
    static constexpr int kRotateAt = 2500000;

    MailLog();
    ~MailLog();

    void setClock(Clock *clock) { m_clock = clock; }
    // Where a failed rotation is reported (level 2); may be absent.
    void setConsole(Console *console, const QString &owner, const QString &tag);
    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const { return m_folder; }
    void setMailCount(int count) { m_mailCount = count; }
    int mailCount() const { return m_mailCount; }
    void countMail() { ++m_mailCount; }
    int filesWritten() const { return m_filesWritten; }

    // Empties the log and writes the banner.
    void start();
    // Appends one HTML fragment at the end (nothing before start()).
    void append(const QString &html);
    // The document, made from the waiting lines when first asked for; null
    // before start().
    QTextDocument *document() const;
    int characterCount() const;
    // The whole document as an HTML page.
    QString html() const;

    // The batch clock: started and restarted by the mail service.
    void startBatch();
    qint64 batchElapsedMs() const;
    // "This batch required ..." and a rotation when full.
    void writeBatchLine();
    // Writes the full log to its file and restarts it; nothing below the
    // limit. Returns the file written, else empty.
    QString rotateIfFull();
    // Writes the log as it stands to its file (named at the first write,
    // rewritten whole each time), so a failure or the end of the run leaves
    // a record on disk. Returns the file written, else empty.
    QString save();
    QString fileName() const { return m_fileName; }

private:
    Clock *clock() const;
    void prepare(QTextDocument *doc) const;

    bool m_started = false;
    mutable std::unique_ptr<QTextDocument> m_doc;
    // Fragments appended while there is no document yet, in order.
    mutable QStringList m_waiting;
    Clock *m_clock = nullptr;
    Console *m_console = nullptr;
    QString m_owner;
    QString m_tag;
    QString m_folder;
    QString m_fileName;
    int m_mailCount = 0;
    int m_filesWritten = 0;
    qint64 m_batchStartMs = -1;
};

} // namespace SimpleMail
