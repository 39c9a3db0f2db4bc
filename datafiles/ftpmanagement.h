// One data-file job: zips a closed data file and/or uploads it (or a backup
// archive) to the FTP server, reporting on the console. A job is made on the
// GUI thread with a snapshot of the settings groups Log and FTP, moved to a
// thread of its own by DataFileJobs and started there; it never reads the
// settings store. It ends with exactly one finished(), whatever happened.
//
// A ZIP never replaces another: "a.b_1.dat" is zipped to "a.b_1.zip", or
// "a.b_1_1.zip", "a.b_1_2.zip" ... when that exists. A failed ZIP is removed
// and leaves its source as it was; a failed upload marks the file eError.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class Console;
class DataFileList;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class FtpManagement : public QObject
{
    Q_OBJECT
public:
    // `log` and `ftp` are snapshots of the settings groups; `listFile` is the
    // data file list FileList.ini.
    FtpManagement(const QVariantMap &log, const QVariantMap &ftp, const QString &listFile,
                  QObject *parent = nullptr);
    ~FtpManagement() override;

    void setOwner(Console *console, const QString &ownerLabel, const QString &tagLabel, bool verbose);
    void setFileName(const QString &path) { m_fileName = path; }
    QString fileName() const { return m_fileName; }

    // The ZIP a file is zipped into: its complete base name + ".zip" beside
    // it, with "_1", "_2" ... added while that name exists.
    static QString zipPathFor(const QString &source);
    // Zips `source` into `zipPath`; on failure the partial ZIP is removed.
    bool compressFile(const QString &source, const QString &zipPath, bool deleteSource);
    // Starts the upload of `path`; false (and nothing to wait for) when it
    // could not start.
    bool uploadFile(const QString &path);

signals:
    void fileStatusChanged();
    void finished();
    void logEntry(const QString &text);

public slots:
    // A data file: zip and/or send, as compressFile and sendFile say.
    void handleFile();
    // A backup archive: send it to the FTP server.
    void handleBkUpFile();

private slots:
    void requestFinished(QNetworkReply *reply);
    void uploadProgress(qint64 sent, qint64 total);

private:
    void report(int level, const QString &text);
    void writeState(const QString &path, int state);
    DataFileList &list();
    void finish();

    QVariantMap m_log;
    QVariantMap m_ftp;
    QString m_listFile;
    bool m_verbose = false;
    QPointer<Console> m_console;
    QString m_ownerLabel;
    QString m_tagLabel;
    QString m_fileName;
    QString m_uploadPath;
    QPointer<QFile> m_uploadTarget;
    QNetworkAccessManager *m_network = nullptr;
    // How long a finished job waits for the server's answer to QUIT.
    static constexpr int kQuitGraceMs = 2000;
    std::unique_ptr<DataFileList> m_list;
    bool m_finished = false;
};
