/*
 * Expands a backup zip into the restore folder and reports on its entries to the console. When the
 * path ends in "P.zip", run() first has decodeProtectedZip() write out the archive held inside; it
 * then expands that file, or the given one, in a second pass. Both passes walk the entries in
 * order, test the names with isSafeEntryName() and leave the writing to copyEntry(). They draw on
 * one count of bytes left, so a decoded archive reduces what its own entries may take. A refused
 * or oversized entry is reported and passed over, while a failed read ends the decoding pass.
 */
#include "services/backuprestore.h"

#include "foundation/filewriting.h"

#include "foundation/console.h"
#include "foundation/timetexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace {
const QString kRestoreOwner = QStringLiteral("Bkup");
// The limits are tested once per chunk, so copyEntry() holds at most 64 KiB (65536 bytes) of an
// entry at a time, whatever size its header gives.
const qint64 kChunk = 64 * 1024;

// The job's QPointer turns null when the console is deleted; the text is then dropped and the
// restore goes on.
void reportRestore(const BackupRestore::Job &job, const QString &text, int level)
{
    if (job.console)
        job.console->addEntry(kRestoreOwner, kRestoreOwner, text, false, level, 0);
}

// `what` goes in as markup, since skippedLine() passes a coloured text, while the name is escaped.
// "restored:" shows the name in green, another text shows it in orange.
QString fileLine(const QString &what, int seen, int total, const QString &name, qint64 packed, qint64 expanded)
{
    // The numbers go in first and the name in the last arg() call, which fills its five places in
    // one pass; a "%1" inside a file name is therefore printed as it is. Negative sizes become 0
    // before the cast, as -1 would turn into 18446744073709551615.
    return QStringLiteral("&nbsp;&nbsp;&nbsp;File %1/%2 %3 <font color=%4><b>%5</b></font> &nbsp;&nbsp;&nbsp;(expanded from <b>%6</b> "
                          "to <b>%7</b>)")
        .arg(seen)
        .arg(total)
        .arg(what, what == QLatin1String("restored:") ? QStringLiteral("green") : QStringLiteral("orange"), name.toHtmlEscaped(),
             bytesText(quint64(qMax<qint64>(0, packed))), bytesText(quint64(qMax<qint64>(0, expanded))));
}

QString skippedLine(int seen, int total, const QString &name, qint64 packed, qint64 expanded)
{
    return fileLine(QStringLiteral("<font color=red><b>SKIPPED:</b></font>"), seen, total, name, packed, expanded);
}

// Follows skippedLine() wherever a limit stopped an entry, in both passes.
const QString kTooLarge = QStringLiteral("&nbsp;&nbsp;&nbsp;File is <b>too large</b> for a valid Back-Up, use a general purpose "
                                         "ZIP tool to unpack it.");

// How a copy ended. TooLarge means that a byte limit would have been passed, WriteFailed covers
// opening the target as well as writing to it, and ReadFailed includes a checksum that does not
// match. decodeProtectedZip() stops on ReadFailed, while run() reports it and goes on with the
// next entry.
enum class Copy { Done, TooLarge, ReadFailed, WriteFailed };

// Copies the open entry to `target` in chunks, within the bounds; a partial
// file is removed on any failure.
Copy copyEntry(QuaZipFile &entry, const QString &target, qint64 entryLimit, qint64 *totalLeft, qint64 *written)
{
    // The settings and account files hold passwords: every restored file is
    // owner-only from its creation on, also one found there wider.
    prepareOwnerOnlyFile(target);
    QFile out(target);
    // Truncate replaces a file of the same name left by an earlier restore. When the open fails,
    // `written` is not touched, so callers set it to 0 beforehand.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Copy::WriteFailed;
    *written = 0;
    QByteArray buffer;
    Copy result = Copy::Done;
    for (;;) {
        buffer = entry.read(kChunk);
        // An empty chunk comes at the end of the entry and also after a read error; the zip error
        // and atEnd() tell the two apart.
        if (buffer.isEmpty()) {
            if (entry.getZipError() != UNZ_OK || !entry.atEnd())
                result = Copy::ReadFailed;
            break;
        }
        // Tested before the write, so the file does not grow past a limit. With the default
        // entryLimit of 268435456 bytes an entry of exactly that size is kept, and one byte more
        // gives TooLarge. Bytes taken off totalLeft stay spent even when the entry fails later and
        // its file is removed.
        if (*written + buffer.size() > entryLimit || buffer.size() > *totalLeft) {
            result = Copy::TooLarge;
            break;
        }
        if (out.write(buffer) != buffer.size()) {
            result = Copy::WriteFailed;
            break;
        }
        *written += buffer.size();
        *totalLeft -= buffer.size();
    }
    // Closed ahead of the remove below, since some platforms refuse to delete an open file.
    out.close();
    // A wrong password or damaged data shows at the latest in the checksum.
    if (result == Copy::Done) {
        // QuaZip compares the checksum as the entry is closed, after the last byte was written; a
        // mismatch turns Done into ReadFailed and the file is removed.
        entry.close();
        if (entry.getZipError() != UNZ_OK)
            result = Copy::ReadFailed;
    }
    if (result != Copy::Done)
        QFile::remove(target);
    return result;
}

// Decodes the protected copy's entries into the restore folder; the plain
// archive it holds is returned through `inner`.
bool decodeProtectedZip(const BackupRestore::Job &job, QString *inner, qint64 *totalLeft)
{
    QuaZip zip(job.path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    const int total = zip.getEntriesCount();
    if (total > 0)
        QDir().mkpath(job.restoreFolder);
    reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;Decoding <b>%L1</b> files from password protected zip file at:<br>&nbsp;&nbsp;&nbsp;"
                               "Path: <b>%2</b><br>&nbsp;&nbsp;&nbsp;Into: <b>%3</b> ")
                   .arg(total)
                   .arg(job.path.toHtmlEscaped(), job.restoreFolder.toHtmlEscaped()),
           4);
    // `own` counts names with "BkUp_", `skipped` the refused and oversized entries; one entry in
    // `written` is enough for a true result.
    int seen = 0, own = 0, skipped = 0, written = 0;
    const QByteArray pw = job.password.toLatin1();
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        ++seen;
        const QString name = info.name;
        if (name.contains(QLatin1String("BkUp_")))
            ++own;
        // A folder entry takes this branch too, whereas run() makes the folder.
        if (!BackupRestore::isSafeEntryName(name, job.restoreFolder) || name.endsWith(QLatin1Char('/'))) {
            ++skipped;
            reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;Error: Refused <b>%1</b> inside zip: it would be written outside the "
                                       "restore folder.").arg(name.toHtmlEscaped()), 4);
            continue;
        }
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly, pw.constData()))
            continue;
        // Judged by the size in the zip's directory, before anything is written: with the default
        // limit 9999999 packed bytes pass and 10000000 are refused.
        if (qint64(info.compressedSize) >= job.compressedLimit) {
            ++skipped;
            reportRestore(job, skippedLine(seen, total, name, qint64(info.compressedSize), qint64(info.uncompressedSize)), 4);
            reportRestore(job, kTooLarge, 4);
            continue;
        }
        const QString target = job.restoreFolder + name;
        // The name may lead into subfolders: "logs/a.txt" needs "logs" to exist before the file
        // can be opened.
        QDir().mkpath(QFileInfo(target).absolutePath());
        qint64 bytes = 0;
        const Copy c = copyEntry(entry, target, job.entryLimit, totalLeft, &bytes);
        // A wrong password can pass the open and show only in the data. A failed read, or no bytes
        // from an entry that claims some, is therefore taken as a wrong password and ends the
        // pass.
        if (c == Copy::ReadFailed || (c == Copy::Done && bytes == 0 && info.uncompressedSize > 0)) {
            reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> The provided password did <b>not "
                                       "work</b> on this Back-Up. [%1]").arg(entry.getZipError()), 4);
            // An earlier entry may have set `inner`; cleared, it cannot be taken for a decoded
            // archive.
            inner->clear();
            return false;
        }
        // The pass goes on, since a smaller entry may still fit into what is left.
        if (c == Copy::TooLarge) {
            ++skipped;
            reportRestore(job, skippedLine(seen, total, name, qint64(info.compressedSize), qint64(info.uncompressedSize)), 4);
            reportRestore(job, kTooLarge, 4);
            continue;
        }
        if (c == Copy::WriteFailed) {
            reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> Unable to write <b>%1</b>.")
                            .arg(target.toHtmlEscaped()), 4);
            continue;
        }
        *inner = target;
        // With several entries `inner` ends up as the last one written, and that is the one run()
        // expands.
        ++written;
        // The expanded size shown is the number of bytes written, not the one the entry states.
        reportRestore(job, fileLine(QStringLiteral("restored:"), seen, total, name, qint64(info.compressedSize), bytes), 6);
    }
    zip.close();
    // A protected copy holds a single archive, so two or more names with "BkUp_" bring the
    // caution. Entries already written stay in place.
    if (own > 1) {
        QString note = QStringLiteral("<b><font color=orange>Caution:</font></b><br>&nbsp;&nbsp;&nbsp;This does <b>not</b> seem to be "
                                      "a <font color=blue><b>VESK</b></font> Back-Up file.<br>&nbsp;&nbsp;&nbsp;The contents of the ZIP "
                                      "file have been expanded.<br>");
        if (skipped > 0)
            note += QStringLiteral("&nbsp;&nbsp;&nbsp;Of the <b>%L1</b> files, <b>%L2</b> were skipped due to being too large.")
                        .arg(total)
                        .arg(skipped);
        reportRestore(job, note, 4);
    }
    return written > 0;
}
} // namespace

// Works on the text of the name; neither the folder nor the target has to exist yet.
bool BackupRestore::isSafeEntryName(const QString &name, const QString &restoreFolder)
{
    // Drive names such as "C:x" and backslashes are refused on other platforms too, although they
    // have a meaning for paths on Windows only.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QRegularExpression(QStringLiteral("^[A-Za-z]:"))))
        return false;
    // A part has to be exactly ".." to be refused: "a/../b" fails, "a..b.txt" passes this test.
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        return false;
    // cleanPath() drops a closing "/" and doubled ones, so the folder may come with or without its
    // own "/".
    const QString root = QDir::cleanPath(restoreFolder);
    const QString target = QDir::cleanPath(restoreFolder + QLatin1Char('/') + name);
    // The "/" after the root is needed: with the root "/data/restore", the target
    // "/data/restore2/x" starts with the same text but lies outside. A name that leads to the root
    // itself, such as ".", is refused as well.
    return target.startsWith(root + QLatin1Char('/'));
}

bool BackupRestore::run(const Job &job)
{
    QString path = job.path;
    // One budget for both passes: with the default of 1024 MiB, a decoded archive of 100 MiB
    // leaves 924 MiB for its entries.
    qint64 totalLeft = job.totalLimit;
    // The ending alone decides, and its case counts; for another name the password is not used.
    if (path.endsWith(QLatin1String("P.zip"))) {
        QString inner;
        if (!decodeProtectedZip(job, &inner, &totalLeft) || inner.isEmpty()) {
            // Stars stand in for the password so that it does not reach the console.
            reportRestore(job, QStringLiteral("<font color=red><b>ERROR:</b></font> Restore Back-Up Failed. The password you provided "
                                       "[<b>%1</b>] did not work with that zip file. ").arg(QStringLiteral("****")), 4);
            return false;
        }
        reportRestore(job, QStringLiteral("The zip file was decoded using the provided password."), 4);
        // From here on the decoded archive is expanded like a plain one. It stays in the restore
        // folder afterwards.
        path = inner;
    }
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) {
        reportRestore(job, QStringLiteral("<font color=red><b>ERROR:</b></font> Restore Back-Up Failed. The file <b>%1</b> is not a "
                                   "readable zip file [%2].").arg(path.toHtmlEscaped()).arg(zip.getZipError()), 4);
        return false;
    }
    const int total = zip.getEntriesCount();
    if (total > 0)
        QDir().mkpath(job.restoreFolder);
    reportRestore(job, QStringLiteral("Running <font color=blue><b>VESK</b></font> <font color=blue><b>Back-Up restore process</b></font><br>"
                               "&nbsp;&nbsp;&nbsp;Restoring <b>%L1</b> files from zip file at:<br>&nbsp;&nbsp;&nbsp;Path: <b>%2</b><br>"
                               "&nbsp;&nbsp;&nbsp;Into: <b>%3</b><br>")
                   .arg(total)
                   .arg(path.toHtmlEscaped(), job.restoreFolder.toHtmlEscaped()),
           4);
    int seen = 0, own = 0, ownWritten = 0, skipped = 0;
    // Turned false by failures of the backup's own entries: a foreign "notes.txt" that cannot be
    // written is reported but does not change the result.
    bool allWritten = true;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        ++seen;
        const QString name = info.name;
        const bool isOwn = name.contains(QLatin1String("BkUp_")) || name == QLatin1String("log.html");
        if (isOwn)
            ++own;
        // The "/" is taken off for the test, so a name of just "/" becomes empty and is refused.
        if (name.endsWith(QLatin1Char('/'))) {
            // A folder entry: a plain relative one is made inside the folder.
            if (isSafeEntryName(name.chopped(1), job.restoreFolder))
                QDir().mkpath(job.restoreFolder + name);
            else
                reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;Error: Refused <b>%1</b> inside zip: it would be written outside the "
                                           "restore folder.").arg(name.toHtmlEscaped()), 4);
            ++skipped;
            continue;
        }
        if (!isSafeEntryName(name, job.restoreFolder)) {
            ++skipped;
            reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;Error: Refused <b>%1</b> inside zip: it would be written outside the "
                                       "restore folder.").arg(name.toHtmlEscaped()), 4);
            if (isOwn)
                allWritten = false;
            continue;
        }
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            ++skipped;
            reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;Error: Cannot open <b>%1</b> inside zip [%2].")
                            .arg(name.toHtmlEscaped()).arg(zip.getZipError()), 4);
            if (isOwn)
                allWritten = false;
            continue;
        }
        const qint64 packed = qint64(info.compressedSize);
        if (packed >= job.compressedLimit) {
            ++skipped;
            reportRestore(job, skippedLine(seen, total, name, packed, qint64(info.uncompressedSize)), 4);
            reportRestore(job, kTooLarge, 4);
            if (isOwn)
                allWritten = false;
            continue;
        }
        const QString target = job.restoreFolder + name;
        QDir().mkpath(QFileInfo(target).absolutePath());
        qint64 bytes = 0;
        // totalLeft runs down from entry to entry, so many small files are bounded together as
        // well.
        const Copy c = copyEntry(entry, target, job.entryLimit, &totalLeft, &bytes);
        if (c == Copy::TooLarge) {
            ++skipped;
            reportRestore(job, skippedLine(seen, total, name, packed, qint64(info.uncompressedSize)), 4);
            reportRestore(job, kTooLarge, 4);
            if (isOwn)
                allWritten = false;
            continue;
        }
        if (c != Copy::Done) {
            reportRestore(job, QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> Unable to restore <b>%1</b>: the "
                                       "file could not be %2.").arg(name.toHtmlEscaped(),
                                       c == Copy::WriteFailed ? QStringLiteral("written") : QStringLiteral("read")), 4);
            if (isOwn)
                allWritten = false;
            continue;
        }
        if (isOwn)
            ++ownWritten;
        reportRestore(job, fileLine(QStringLiteral("restored:"), seen, total, name, packed, bytes), 6);
    }
    zip.close();
    // With 12 entries, 12 own names give no note, 11 give the one about additional content and 0
    // give the caution.
    if (own < total) {
        QString note = own > 0
            ? QStringLiteral("<br><b>Note:</b><br>&nbsp;&nbsp;&nbsp;This <font color=blue><b>VESK</b></font> Back-Up file seems to have "
                             "additional content.<br>&nbsp;&nbsp;&nbsp;The contents of the ZIP file have been expanded.<br>")
            : QStringLiteral("<br><b><font color=orange>Caution:</font></b><br>&nbsp;&nbsp;&nbsp;This does <b>not</b> seem to be a "
                             "<font color=blue><b>VESK</b></font> Back-Up file.<br>&nbsp;&nbsp;&nbsp;The contents of the ZIP file "
                             "have been expanded.<br>");
        if (skipped > 0)
            note += QStringLiteral("&nbsp;&nbsp;&nbsp;Of the <b>%L1</b> files, <b>%L2</b> were skipped due to being too large.")
                        .arg(total)
                        .arg(skipped);
        reportRestore(job, note, 4);
    }
    reportRestore(job, QStringLiteral("<br><b>Usage:</b><br>&nbsp;Close <font color=blue><b>VESK</b></font> and use the <b>%L1</b> files to "
                               "restore all or some of the settings.<br>&nbsp;&nbsp;&nbsp;Review the file <b>log.html</b> for <i>step "
                               "by step</i> instructions regarding where each file goes.<br>&nbsp;&nbsp;&nbsp;You may want to make a "
                               "Back-Up of the current settings before making any changes.<br>&nbsp;&nbsp;&nbsp;The last Back-Up was "
                               "made at: %2<br>")
                   .arg(total)
                   .arg(job.lastRun),
           4);
    // BackUpServices::restoreBackup() passes this on with its restoreFinished signal.
    return allWritten;
}
