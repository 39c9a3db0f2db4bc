/*
 * Carries out one data-file job: it zips a file, uploads it by FTP, or does both, and records each
 * step in the data file list and on the console. handleFile and handleBkUpFile are the entry
 * points. When uploadFile returns true, the job stays open until requestFinished has recorded the
 * outcome; on the other paths the entry point ends it at once. Both ways lead to finish(), whose
 * signal lets the owner release the job and its thread.
 */
#include "datafiles/ftpmanagement.h"

#include "foundation/admissionvalues.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"
#include "foundation/encoding.h"
#include "foundation/pathnames.h"
#include "foundation/timelogfile.h"
#include "foundation/timetexts.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <quazip/JlCompress.h>

FtpManagement::FtpManagement(const QVariantMap &log, const QVariantMap &ftp, const QString &listFile,
                             QObject *parent)
    : QObject(parent), m_log(log), m_ftp(ftp), m_listFile(listFile)
{
}

FtpManagement::~FtpManagement() = default;

// Call this before the job starts: the data file list gets these values once, when it is first
// needed, and later changes would not reach it.
void FtpManagement::setOwner(Console *console, const QString &ownerLabel, const QString &tagLabel, bool verbose)
{
    m_console = console;
    m_ownerLabel = ownerLabel;
    m_tagLabel = tagLabel;
    m_verbose = verbose;
}

void FtpManagement::report(int level, const QString &text)
{
    if (m_console)
        m_console->addEntry(m_ownerLabel, m_tagLabel, text, false, level, 0);
}

// Made on first use, in the job's own thread.
DataFileList &FtpManagement::list()
{
    if (!m_list)
        m_list.reset(new DataFileList(m_listFile, m_console, m_ownerLabel, m_tagLabel, m_verbose));
    return *m_list;
}

// The signal goes out only when the list reports that the write succeeded.
void FtpManagement::writeState(const QString &path, int state)
{
    if (list().writeToFileList(path, state))
        emit fileStatusChanged();
}

void FtpManagement::finish()
{
    // Later calls are ignored, so finished() is sent once even if a second path gets here during
    // the grace period.
    if (m_finished)
        return;
    m_finished = true;
    // Without a network manager no upload was ever started, so there is no connection to close and
    // nothing to wait for.
    if (!m_network) {
        emit finished();
        return;
    }
    // The network manager keeps the logged-in FTP connection cached; dropping
    // it sends QUIT, and the connection frees itself only when the server has
    // answered. The job's thread ends at finished(), so its event loop is kept
    // running a moment for that answer; otherwise every upload would leave
    // its control connection and sockets behind.
    m_network->clearConnectionCache();
    QTimer::singleShot(kQuitGraceMs, this, &FtpManagement::finished);
}

QString FtpManagement::zipPathFor(const QString &source)
{
    const QFileInfo info(source);
    // Only the last suffix is dropped, so "x.dat" and "x.txt" in one folder both lead to "x.zip",
    // and the second one zipped becomes "x_1.zip".
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    QString zip = base + QStringLiteral(".zip");
    for (int n = 1; QFileInfo::exists(zip); ++n)
        zip = base + QStringLiteral("_%1.zip").arg(n);
    return zip;
}

// Returns true once the ZIP exists, even if the source could not be deleted afterwards; in that
// case only the removal message is left out.
bool FtpManagement::compressFile(const QString &source, const QString &zipPath, bool deleteSource)
{
    QFile in(source);
    // Opened just to find out whether it can be read, so that an unreadable source gets its own
    // message and no ZIP is begun.
    if (!in.open(QIODevice::ReadOnly)) {
        report(2, QStringLiteral("&nbsp;&nbsp;Log file: <font color=red><b>ERROR:</b></font> Unable to read file: "
                                 "<b>%1</b> to compress it.").arg(pathLeafName(source)));
        return false;
    }
    in.close();
    if (!JlCompress::compressFile(zipPath, source) || !QFileInfo::exists(zipPath)) {
        // This deletes whatever stands at zipPath, so the caller must pass an unused name, as
        // zipPathFor supplies.
        QFile::remove(zipPath);
        report(2, QStringLiteral("&nbsp;&nbsp;Log file: <font color=red><b>ERROR:</b></font> Unable to compress file: "
                                 "<b>%1</b> into: <b>%2</b>").arg(pathLeafName(source), pathLeafName(zipPath)));
        return false;
    }
    // Owner-only, as the data file it holds.
    QFile::setPermissions(zipPath, QFile::ReadOwner | QFile::WriteOwner);
    // Both sizes are read before the source may be deleted below.
    const qint64 sourceSize = QFileInfo(source).size();
    const qint64 zipSize = QFileInfo(zipPath).size();
    writeState(source, TimeLogFile::eCompressed);
    writeState(zipPath, TimeLogFile::eCompressed);
    // 1000 bytes zipped to 250 give 75.00% saved. An empty source gives 0 instead of a division by
    // zero, and a ZIP larger than its source gives a negative figure.
    const double saved = sourceSize <= 0 ? 0.0 : (1.0 - double(zipSize) / double(sourceSize)) * 100.0;
    report(6, QStringLiteral("&nbsp;&nbsp;Log file:  File is compressed as: %1 [%2 to %3, <font color=green><b>%4%</b></font> saved]")
                  .arg(pathLeafName(zipPath), bytesText(quint64(sourceSize)), bytesText(quint64(zipSize)))
                  .arg(saved, 0, 'f', 2));
    if (deleteSource && list().deleteDataFile(source))
        report(6, QStringLiteral("&nbsp;&nbsp;Log file:  File %1 is removed after compression.").arg(pathLeafName(source)));
    return true;
}

// When both switches are on, the ZIP is sent and not the source. If zipping fails, nothing is sent
// and the job ends. Switches that are missing or unreadable count as off.
void FtpManagement::handleFile()
{
    const bool compress = switchValue(m_log.value(QStringLiteral("compressFile"))).value_or(false);
    const bool send = switchValue(m_log.value(QStringLiteral("sendFile"))).value_or(false);
    const QString source = QFileInfo(m_fileName).absoluteFilePath();
    if (compress) {
        const QString zip = zipPathFor(source);
        const bool zipped = compressFile(source, zip,
                                         switchValue(m_log.value(QStringLiteral("deleteOnCompress"))).value_or(false));
        // An upload is now under way, and requestFinished will end the job. Calling finish() here
        // would let the thread stop in the middle of the transfer.
        if (zipped && send && uploadFile(zip))
            return;
    } else if (send && uploadFile(source)) {
        return;
    }
    finish();
}

void FtpManagement::handleBkUpFile()
{
    const QString url = m_ftp.value(QStringLiteral("url")).toString();
    if (url.isEmpty()) {
        report(4, QStringLiteral("Error: FTP is not setup, cannot send file: <b>%1</b>").arg(pathLeafName(m_fileName)));
        finish();
        return;
    }
    if (!uploadFile(QFileInfo(m_fileName).absoluteFilePath()))
        finish();
}

// Returns true once the request has been handed to the network manager, which says nothing yet
// about its success. On false no request exists, so the caller has to end the job itself.
bool FtpManagement::uploadFile(const QString &path)
{
    const QString iniUrl = m_ftp.value(QStringLiteral("url")).toString();
    const QString user = m_ftp.value(QStringLiteral("user")).toString();
    const QString password = fromBase64Text(m_ftp.value(QStringLiteral("password")).toString());
    const int port = m_ftp.value(QStringLiteral("port"), 21).toInt();
    // The file name is appended as it is, so the configured URL has to end with a slash for the
    // file to land inside that folder.
    QUrl url(iniUrl + pathLeafName(path), QUrl::TolerantMode);
    // Decoded mode takes the user and password literally, so a percent sign in them is not read as
    // the start of an escape.
    url.setUserName(user, QUrl::DecodedMode);
    url.setPassword(password, QUrl::DecodedMode);
    // A port that is zero, negative or not a number becomes 21.
    url.setPort(port > 0 ? port : 21);
    if (iniUrl.isEmpty() || iniUrl == QLatin1String("ftp:///") || !url.isValid() || url.host().isEmpty()) {
        report(2, QStringLiteral("&nbsp;&nbsp;Log file: <font color=red><b>ERROR:</b></font> FTP service for data file "
                                 "upload is not configured properly.  Upload operation is aborted."));
        // The URL without its user part; neither the user nor the password shows.
        const QUrl shown = url.adjusted(QUrl::RemoveUserInfo);
        report(2, QStringLiteral("Helpful DEBUG Details:  <br>&nbsp;Ini-Url:  %1,<br>&nbsp;Scheme:  %2,<br>&nbsp;Host:  %3, "
                                 "Port: %4<br>&nbsp;FullPath: %5,<br>&nbsp;Is Valid: %6,  User:%7, Pw:%8")
                      .arg(QUrl(iniUrl, QUrl::TolerantMode).adjusted(QUrl::RemoveUserInfo).toString(), shown.scheme(),
                           shown.host())
                      .arg(shown.port())
                      .arg(shown.path(), url.isValid() ? QStringLiteral("Yes") : QStringLiteral("No"),
                           user.isEmpty() ? QString() : QStringLiteral("****"), QStringLiteral("****")));
        return false;
    }
    // The file must stay open while the reply reads from it, so it belongs to the job and is
    // closed in requestFinished.
    auto *file = new QFile(path, this);
    if (!file->open(QIODevice::ReadOnly)) {
        report(2, QStringLiteral("&nbsp;&nbsp;FTP file: <font color=red><b>ERROR:</b></font> Unable to read file: "
                                 "<b>%1</b> for upload.").arg(pathLeafName(path)));
        delete file;
        return false;
    }
    m_uploadTarget = file;
    m_uploadPath = QFileInfo(path).absoluteFilePath();
    if (!m_network) {
        // Made here and not in the constructor, so that it belongs to the job's own thread. It is
        // kept for later uploads, and its signal is connected just once.
        m_network = new QNetworkAccessManager(this);
        connect(m_network, &QNetworkAccessManager::finished, this, &FtpManagement::requestFinished);
    }
    QNetworkReply *reply = m_network->put(QNetworkRequest(url), file);
    connect(reply, &QNetworkReply::uploadProgress, this, &FtpManagement::uploadProgress);
    writeState(m_uploadPath, TimeLogFile::eUploadInProgress);
    return true;
}

void FtpManagement::uploadProgress(qint64 sent, qint64 total)
{
    if (m_verbose)
        qDebug() << "Uploaded" << sent << "(bytes) of" << total << "(bytes)";
}

void FtpManagement::requestFinished(QNetworkReply *reply)
{
    // Deleted later because the reply is still needed below and its manager is still sending the
    // signal.
    reply->deleteLater();
    if (m_uploadTarget)
        m_uploadTarget->close();
    const QString shown = pathLeafName(m_uploadPath);
    if (m_verbose)
        qDebug() << "FTP Finished: " << reply->error();
    if (reply->error() != QNetworkReply::NoError) {
        writeState(m_uploadPath, TimeLogFile::eError);
        report(2, QStringLiteral("&nbsp;&nbsp;FTP file: <font color=red><b>ERROR:</b></font> Uploading file: <b>%1</b> to FTP "
                                 "server.  Please check your FTP settings.").arg(shown));
        // The reply's text names the URL: drop any user part from it.
        QString why = reply->errorString();
        const QUrl u = reply->url();
        if (!u.userInfo().isEmpty())
            why.replace(u.toString(), u.adjusted(QUrl::RemoveUserInfo).toString());
        const QString password = fromBase64Text(m_ftp.value(QStringLiteral("password")).toString());
        // Replacing an empty string would put the stars between all the characters of the message.
        if (!password.isEmpty())
            why.replace(password, QStringLiteral("****"));
        // The server's text is shown as text, never as markup.
        report(2, QStringLiteral("&nbsp;&nbsp;FTP file: <font color=red><b>ERROR:</b></font> Reported: [%1], %2")
                      .arg(int(reply->error()))
                      .arg(why.toHtmlEscaped()));
    } else {
        writeState(m_uploadPath, TimeLogFile::eUploaded);
        report(4, QStringLiteral("&nbsp;&nbsp;FTP file: <b>%1</b> was uploaded to server.").arg(shown));
    }
    // Success and failure both end the job here; a failed upload is not tried again.
    finish();
}
