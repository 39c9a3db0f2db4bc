/*
 * Collects HTML fragments in order, first as plain strings and, once the document, its size or its
 * text is needed, in a rich text document that append() then writes to directly. start() must come
 * first, since append(), document() and save() have no effect before it. Saving rewrites one file
 * until a rotation at the size limit drops its name, so the restarted log gets a file of its own.
 */
#include "mail/maillog.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"

#include <QFile>
#include <QFont>
#include <QLocale>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>

namespace SimpleMail {

// Defined here because the header only declares QTextDocument, and the unique_ptr needs the
// complete type to delete it.
MailLog::MailLog() = default;
MailLog::~MailLog() = default;

Clock *MailLog::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

void MailLog::setConsole(Console *console, const QString &owner, const QString &tag)
{
    m_console = console;
    m_owner = owner;
    m_tag = tag;
}

void MailLog::prepare(QTextDocument *doc) const
{
    doc->clear();
    // Otherwise the undo history would grow with each inserted fragment.
    doc->setUndoRedoEnabled(false);
    // Headings scale from the default font: it needs a real size even
    // without a display.
    QFont font = doc->defaultFont();
    font.setPointSize(10);
    doc->setDefaultFont(font);
    doc->setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("eMail log"));
}

QTextDocument *MailLog::document() const
{
    if (!m_started)
        return nullptr;
    // Runs once: the waiting fragments are replayed in order and dropped, after which append() no
    // longer queues. Both members are mutable so that const readers such as html() can trigger
    // this.
    if (!m_doc) {
        m_doc = std::make_unique<QTextDocument>();
        prepare(m_doc.get());
        QTextCursor cursor(m_doc.get());
        for (const QString &html : qAsConst(m_waiting)) {
            cursor.movePosition(QTextCursor::End);
            cursor.insertHtml(html);
        }
        m_waiting.clear();
    }
    return m_doc.get();
}

void MailLog::start()
{
    // A document already made stays the same object: a view may show it.
    m_started = true;
    // The started flag has to be set by now, or the append() calls below would drop the banner.
    m_waiting.clear();
    if (m_doc)
        prepare(m_doc.get());
    const QDateTime now = clock()->nowUtc().toLocalTime();
    const QString build = QStringLiteral("<b>%1</b> &nbsp;&nbsp;").arg(QStringLiteral(VESK_RELEASE));
    const QString released = QStringLiteral("%1 at %2").arg(buildDateText(), QStringLiteral(__TIME__));
    append(QStringLiteral("### <br>### VESK <b>eMail</b> server log started at %1 (local)<br>### "
                          "Build:&nbsp;&nbsp;%2&nbsp;Released&nbsp;%3&nbsp;<br>### <br>")
               .arg(QLocale::c().toString(now, QStringLiteral("hh:mm:ss ap ddd MMMM d yyyy")), build, released));
    append(QStringLiteral("### eMail start count is %L1 (number of eMails sent prior to this start)<br>")
               .arg(m_mailCount));
    append(QStringLiteral("### eMail logs saved to: %1 <br>").arg(m_folder.toHtmlEscaped()));
    append(QStringLiteral("### prior eMail logs written since last app start: %1 <br>").arg(m_filesWritten));
    append(QStringLiteral("####<br>"));
}

void MailLog::append(const QString &html)
{
    if (!m_started)
        return;
    if (!m_doc) {
        m_waiting.append(html);
        return;
    }
    QTextCursor cursor(m_doc.get());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(html);
}

int MailLog::characterCount() const
{
    QTextDocument *doc = document();
    return doc ? doc->characterCount() : 0;
}

QString MailLog::html() const
{
    QTextDocument *doc = document();
    return doc ? doc->toHtml() : QString();
}

void MailLog::startBatch()
{
    m_batchStartMs = clock()->monotonicMs();
}

qint64 MailLog::batchElapsedMs() const
{
    // A start value of -1 means no batch has begun, which counts as 0 ms.
    return m_batchStartMs < 0 ? 0 : clock()->monotonicMs() - m_batchStartMs;
}

void MailLog::writeBatchLine()
{
    // The size is taken before append() runs, so it leaves out this line. Asking for it also
    // creates the document, so the rotation check below sees a real size.
    append(QStringLiteral("This batch required:: <b>%1</b> of clock time, now moving to sleep mode (mail log %2 "
                          "chars).<br>")
               .arg(durationText(batchElapsedMs(), true, true), bytesHtml(quint64(characterCount()))));
    rotateIfFull();
}

QString MailLog::rotateIfFull()
{
    // Lines still waiting are far below the limit.
    if (!m_doc || characterCount() < kRotateAt)
        return QString();
    ++m_filesWritten;
    // Must precede start(), which empties the document.
    const QString name = save();
    m_fileName.clear();
    start();
    return name;
}

QString MailLog::save()
{
    if (!m_started)
        return QString();
    if (m_fileName.isEmpty()) {
        // The folder is joined as it stands, so it has to end with a separator. The name uses UTC,
        // the banner local time.
        const QString stem = m_folder + QStringLiteral("eMailLog_")
            + clock()->nowUtc().toString(QStringLiteral("yyMMdd_hhmm"));
        // A second log in the same minute must not replace the first.
        QString name = stem + QStringLiteral(".html");
        // If eMailLog_250304_0915.html exists, the loop tries eMailLog_250304_0915_2.html, then
        // _3, until a name is free.
        for (int n = 2; QFile::exists(name); ++n)
            name = stem + QStringLiteral("_%1.html").arg(n);
        m_fileName = name;
    }
    // QSaveFile replaces the target only on commit(), so a failed write leaves the previous save
    // in place.
    QSaveFile file(m_fileName);
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(html().toUtf8()) >= 0 && file.commit();
    if (!ok && m_console) {
        m_console->addEntry(m_owner, m_tag,
                            QStringLiteral("The eMail log could not be written to %1: %2")
                                .arg(m_fileName, file.errorString()),
                            true, 2, 0);
    }
    return ok ? m_fileName : QString();
}

} // namespace SimpleMail
