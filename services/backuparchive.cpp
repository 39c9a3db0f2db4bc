/*
 * Copies a job's source files into a temp folder, packs the copies and an HTML log into a zip and,
 * when a password is given, replaces that zip with an encrypted one. build runs this whole path,
 * appending to the log text the job brings. It needs a temp folder that already exists, its path
 * ending in a slash as makeTempFolder returns it. A source that is missing or cannot be copied is
 * noted in the log and does not stop the run; failing to create the zip does.
 */
#include "services/backuparchive.h"

#include "foundation/console.h"
#include "foundation/filewriting.h"
#include "foundation/pathnames.h"
#include "foundation/timetexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <quazip/JlCompress.h>
#include <quazip/quacrc32.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace {
const QString kBackupOwner = QStringLiteral("Bkup");

// A null console drops the text, so callers pass theirs on unchecked.
void report(Console *console, const QString &text, int level)
{
    if (console)
        console->addEntry(kBackupOwner, kBackupOwner, text, false, level, 0);
}

void makeOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}
} // namespace

// The node and contact texts are escaped here since the log is HTML. The start time and the prefix
// go in as they are, so the caller must keep markup out of them.
QString BackupArchive::headerText(const QString &started, const QString &casterName, const QString &hostPort,
                                  const QString &owner, const QString &webPage, const QString &phone,
                                  const QString &email, const QString &prefix)
{
    QString t = QStringLiteral("################# VESK Back Up Log ###############<br>#<br># Back-Up process, run on %1 <br>").arg(started);
    // One arg() call with both texts fills the places in a single pass, so a caster name
    // containing "%2" stays as typed; chained calls would substitute into it.
    t += QStringLiteral("# On node %1 found at <font color=blue><b>%2</b></font>").arg(casterName.toHtmlEscaped(), hostPort.toHtmlEscaped());
    t += QStringLiteral(" # <br>### <br># Owner: %1 <br># Web Page: %2 <br># Contact Ph: %3 <br># Contact eMail: %4 <br># <br>")
             .arg(owner.toHtmlEscaped(), webPage.toHtmlEscaped(), phone.toHtmlEscaped(), email.toHtmlEscaped());
    t += QStringLiteral("# <font color=blue><b>Tip:</b></font> You can restore these settings by following the below steps:<br># "
                        "&nbsp;&nbsp;&nbsp; Unzip the file (using the password if one was used).<br># &nbsp;&nbsp;&nbsp; Ensure VESK "
                        "is NOT running.<br># &nbsp;&nbsp;&nbsp; Remove the <b>'%1'</b> from the start of each file name below.<br># "
                        "&nbsp;&nbsp;&nbsp; Copy each file back to the original location shown below; a log marked below as still "
                        "being written goes back under the other name its note gives.<br># &nbsp;&nbsp;&nbsp; Delete the "
                        "last whole copy of each settings, accounts, customers or reservations file you copied back (the same name "
                        "ending in <b>.whole</b>), so the restored file is read as it is.<br># &nbsp;&nbsp;&nbsp; Restart "
                        "VESK.<br># <br>").arg(prefix);
    t += QStringLiteral("# <font color=blue><b>Tip:</b></font> You also have VESK Unzip the files for you and place them into the <br># "
                        "&nbsp;&nbsp;&nbsp; VESKbackups/restore folder of its data folder for you.<br># &nbsp;&nbsp;&nbsp; Use the Menu "
                        "command Misc -> Back-Up -> Restore a prior Back-Up...<br># &nbsp;&nbsp;&nbsp; and select the zip file you "
                        "wish to use.<br># &nbsp;&nbsp;&nbsp; Then stop VESK, and proceed as above to edit and replace the files.<br># <br>");
    t += QStringLiteral("#### <br>");
    return t;
}

// Returns the new folder's path with a closing slash, or an empty string when mkdir fails or 100
// names in a row are taken. backupFolder must end in a slash itself, because the path is put
// together by plain joining.
QString BackupArchive::makeTempFolder(const QString &backupFolder, const QString &stamp)
{
    // The stamp names the folder; a suffix keeps two runs in one minute apart.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The first try is the bare stamp; later ones add a random number from 0 to 99999, so
        // stamp "S" may become "S_4711".
        const QString name = attempt == 0 ? stamp
                                          : QStringLiteral("%1_%2").arg(stamp).arg(QRandomGenerator::global()->bounded(100000));
        QDir dir(backupFolder);
        if (dir.exists(name))
            continue;
        if (!dir.mkdir(name))
            return QString();
        const QString path = backupFolder + name + QLatin1Char('/');
        // The owner needs the execute bit too: without it the files inside a folder cannot be
        // reached on Unix systems.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    return QString();
}

// Wraps the finished zip as the one encrypted entry of a second zip, so the reader unpacks twice.
// "b.zip" gives "bP.zip" beside it. *outName is set before anything is written, so it names a
// usable file only when the result is true.
bool BackupArchive::makePasswordCopy(const QString &archive, const QString &password, QString *outName, Console *console)
{
    if (!archive.endsWith(QLatin1String(".zip")) || !QFileInfo::exists(archive))
        return false;
    if (archive.endsWith(QLatin1String("P.zip")))
        report(console, QStringLiteral("&nbsp;&nbsp;&nbsp;Note: This zip file is already password protected."), 6);
    // Only the final ".zip" turns into "P.zip": a folder named "x.zip" stays.
    const QString copy = archive.left(archive.size() - 4) + QStringLiteral("P.zip");
    *outName = copy;
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The archive is read whole because the checksum of all its data has to be handed to
    // entry.open before the first byte is written. Memory use grows with the size of the archive.
    const QByteArray data = in.readAll();
    in.close();
    QuaZip zip(copy);
    // With a data descriptor, common unzip tools check the password against
    // the entry's time instead of its checksum, and refuse the right one.
    zip.setDataDescriptorWritingEnabled(false);
    bool ok = zip.open(QuaZip::mdCreate);
    QString error;
    if (ok) {
        QuaZipFile entry(&zip);
        // Kept in a named variable so that the bytes behind constData() outlive the open call.
        const QByteArray pw = password.toLatin1();
        QuaCrc32 crc;
        ok = entry.open(QIODevice::WriteOnly, QuaZipNewInfo(pathLeafName(archive), archive), pw.constData(),
                        quint32(crc.calculate(data)), Z_DEFLATED, Z_DEFAULT_COMPRESSION);
        if (ok)
            ok = entry.write(data) == data.size();
        entry.close();
        // Closing the entry finishes its compressed data, so the error code is read after close(),
        // and the entry closes before the zip that holds it.
        ok = ok && entry.getZipError() == ZIP_OK;
        error = QString::number(entry.getZipError());
        zip.close();
        // The zip's directory is written by zip.close(), so a failure there also makes the copy
        // unusable.
        ok = ok && zip.getZipError() == ZIP_OK;
    } else {
        error = QString::number(zip.getZipError());
    }
    if (!ok) {
        // Removes a half-written copy, so that a failed run leaves only the original archive.
        QFile::remove(copy);
        report(console, QStringLiteral("&nbsp;&nbsp;&nbsp;<b>ERROR:</b> Unable to create the password protected zip file.<br>"
                                       "&nbsp;&nbsp;&nbsp;Err String: %1").arg(error), 6);
        return false;
    }
    makeOwnerOnly(copy);
    report(console, QStringLiteral("&nbsp;&nbsp;The zip file has been password protected."), 6);
    return true;
}

BackupArchive::Outcome BackupArchive::build(const Job &job)
{
    Outcome out;
    out.archive = job.archive;
    QString logText = job.logText;
    QStringList files;
    for (const QString &source : job.sources) {
        if (!QFileInfo::exists(source)) {
            logText += QStringLiteral("<br>The file [<b>%1</b>] &nbsp;&nbsp;&nbsp;does not exist, and was skipped.").arg(source.toHtmlEscaped());
            continue;
        }
        // The copies lie flat in one folder: with prefix "p_", "/a/x.ini" becomes "p_x.ini".
        // QFile::copy does not overwrite, so a second source with the same leaf name fails to copy
        // and gets the problem note below.
        const QString copy = job.tempFolder + job.prefix + pathLeafName(source).trimmed();
        const bool copied = QFile::copy(source, copy);
        logText += QStringLiteral("<br>The file [<b>%1</b>] was copied to<br>&nbsp;&nbsp;&nbsp;The temp file [<b>%2</b>] for backup.")
                       .arg(source.toHtmlEscaped(), copy.toHtmlEscaped());
        // Both sides are compared as absolute paths, so a relative spelling of a live log still
        // matches its source.
        const QString absolute = QFileInfo(source).absoluteFilePath();
        for (const QString &live : job.liveLogs) {
            if (QFileInfo(live).absoluteFilePath() != absolute)
                continue;
            // Put back under its own name, this copy would replace all the
            // caster wrote to the log after the backup.
            logText += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Note: VESK was still writing this log. Copied back under its own "
                                      "name it replaces what VESK wrote to it since this backup: copy it back under another "
                                      "name, such as <b>restored_%1</b>.")
                           .arg(pathLeafName(source).trimmed().toHtmlEscaped());
            break;
        }
        if (copied) {
            // QFile::copy carries the source's permissions over, so they are narrowed here for
            // each copy.
            makeOwnerOnly(copy);
            files << copy;
        } else {
            logText += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Note: There was a problem making a copy.");
        }
    }
    if (job.verbose)
        report(job.console, QStringLiteral("All Files copied"), 4);
    logText += QStringLiteral("<br>#<br># Starting the ZIP proces on each file listed above.<br><br>#<br># Saving backup as file: "
                              "%1<br># <br>").arg(job.archive.toHtmlEscaped());
    const QString logPath = job.tempFolder + QStringLiteral("log.html");
    // The log is packed with the files, so it has to be complete before the zip is made; what
    // happens from here on is reported to the console alone. If it cannot be written, the backup
    // goes on without it.
    if (writeTextFile(logPath, logText) >= 0)
        files << logPath;
    if (job.verbose)
        report(job.console, QStringLiteral("Backup log file written."), 4);

    if (!JlCompress::compressFiles(job.archive, files) || !QFileInfo(job.archive).isFile()) {
        // A name taken by a folder is not ours to remove.
        if (QFileInfo(job.archive).isFile())
            QFile::remove(job.archive);
        report(job.console, QStringLiteral("Issues with creating Back-Up zip at: %1").arg(job.archive), 4);
        return out;
    }
    makeOwnerOnly(job.archive);
    // Measured on the plain zip, before any password copy replaces it.
    out.size = QFileInfo(job.archive).size();
    report(job.console, QStringLiteral("&nbsp;&nbsp;Back-Up zip file size is: <b>%1</b> ").arg(bytesHtml(quint64(out.size))), 4);
    if (!job.password.isEmpty()) {
        QString protectedName;
        // The plain zip is removed only after the protected copy is complete. If that copy fails,
        // the plain zip stays, out.archive still names it and the outcome is still ok.
        if (makePasswordCopy(job.archive, job.password, &protectedName, job.console)) {
            QFile::remove(job.archive);
            out.archive = protectedName;
        }
    }
    out.ok = true;
    return out;
}
