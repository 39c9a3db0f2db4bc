// The backups of the caster's key files. A run copies the settings, the
// account and reservation files and the current and previous files of the
// weekly connections log and the console log into a temporary folder of its
// own, writes log.html beside them, zips everything into one archive in the
// backup folder (optionally replaced by a password-protected copy), sends it
// off site (e-mail, FTP) and keeps at most a set number of archives.
//
// The store saves, the file list and the end of a run (off-site, rotation,
// settings) run on the GUI thread; copying, zipping and the protected copy
// on a worker thread, so the streams never wait for a backup. runFinished()
// marks the end of every run that started. Runs come from the menu, the
// close dialog's "Back-Up First" and the five-minute task (runIfDue).
//
// Restores expand an archive into "restore/" in the backup folder, on the
// same worker, and never write anywhere else (BackupRestore).
#pragma once

#include "caster/server/backupstatus.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class AvlServer;
class awss3;
class Console;
class QThread;
class TheServer;

class BackUpServices : public QObject, public BackupStatus
{
    Q_OBJECT
public:
    explicit BackUpServices(QObject *parent = nullptr);
    ~BackUpServices() override;

    void init(TheServer *server, bool verbose);
    // Reads the settings of group Misc (and FTP/url for an empty FTP target).
    void loadSettings();
    void saveSettings();

    // Starts a run; false when it was refused (one is running) or aborted
    // before the copying (a folder could not be made). A run that started
    // ends with runFinished(ok).
    bool createBackup();
    bool isBusy() const { return m_busy; }
    // The five-minute task: starts a run when automatic runs are on and the
    // rate's hours have passed since the last run (since the settings were
    // loaded, while no run has been made).
    void runIfDue(const QDateTime &nowUtc) override;
    // Expands `path` into the restore folder on the worker; a protected
    // copy ("P.zip") needs its password (empty: the stored one). Ends with
    // restoreFinished(ok); false at once when a run or restore is busy.
    bool restoreBackup(const QString &path, const QString &password);
    // At start: an archive whose FTP upload a stop cut short is sent again
    // when sending by FTP is on, else the console says so.
    void resumeUnfinishedUploads();

    // BackupStatus
    QDateTime lastRunTime() const override { return m_lastRunTime; }
    int rateHours() const override { return m_autoRun && m_rate > 0 ? m_rate : 0; }
    bool isEncrypted() const override { return m_usePassword && !m_password.isEmpty(); }
    int setNumber() const override { return m_count; }
    int setCount() const override { return m_archives.size(); }

    void setArchivePaths(const QStringList &paths);
    void setKeepCount(int count);
    void setRate(int hours);
    void setLastRunTime(const QDateTime &time) { m_lastRunTime = time; }
    void setBackupCount(int count) { m_count = count; }
    void setUsePassword(bool on) { m_usePassword = on; }
    void setPassword(const QString &password) { m_password = password.trimmed(); }
    void setAutoRun(bool on) { m_autoRun = on; }
    void setSendOffsite(bool on) { m_sendOffsite = on; }
    void setSendByEMail(bool on) { m_byEmail = on; }
    void setSendByFTP(bool on) { m_byFtp = on; }
    void setSendByCloud(bool on) { m_byCloud = on; }
    void setEmailTarget(const QString &target) { m_emailTarget = target; }
    void setFtpTarget(const QString &target) { m_ftpTarget = target; }
    void setCloudKey(const QByteArray &key);
    void setBackupFolder(const QString &folder);
    // The AVL server whose current and previous log files a run copies
    // (null: none runs, its files are skipped).
    void setAvlServer(AvlServer *avl);
    // Writes the program's settings as they stand; a run calls it before
    // it copies the settings file.
    void setSettingsSaver(std::function<void()> save) { m_saveSettings = std::move(save); }

    int rate() const { return m_rate; }
    QString rateText() const { return m_rateText; }
    int keepCount() const { return m_keepCount; }
    int backupCount() const { return m_count; }
    bool usePassword() const { return m_usePassword; }
    QString password() const { return m_password; }
    qint64 lastRunDuration() const { return m_lastDurationMs; }
    QString backupFolder() const { return m_folder; }
    QString restoreFolder() const { return m_folder + QStringLiteral("restore/"); }
    int archiveCount() const { return m_archives.size(); }
    QString archivePathAt(int i) const { return m_archives.value(i); }
    QStringList archivePaths() const { return m_archives; }
    bool autoRun() const { return m_autoRun; }
    bool sendOffsite() const { return m_sendOffsite; }
    bool sendByEMail() const { return m_byEmail; }
    bool sendByFTP() const { return m_byFtp; }
    bool sendByCloud() const { return m_byCloud; }
    QString emailTarget() const { return m_emailTarget; }
    QString ftpTarget() const { return m_ftpTarget; }
    QByteArray cloudKey();
    awss3 *cloudStorage() const { return m_cloud; }
    bool isVerbose() const { return m_verbose; }
    TheServer *server() const { return m_server; }

    // The rate's text: "Never auto run", "%1 hours", "2 days" .. "4 weeks".
    static QString rateTextFor(int hours);

signals:
    void runFinished(bool ok);
    void restoreFinished(bool ok);

private:
    struct RunResult;
    void log(const QString &text, int level);
    void trace(const QString &text);
    QStringList sourceFiles();
    // The logs of the current week, half day and AVL period: still being
    // written while a run copies them.
    QStringList liveLogFiles() const;
    QString uniqueArchiveName(const QString &stamp) const;
    void finishRun(const RunResult &result);
    void sendOffsite(const QString &archive, qint64 size);
    void sendByFtp(const QString &archive);
    void rotate(const QString &newest);
    void endRun(bool ok);
    // The run's start becomes the last run time, saved to the file now.
    void keepRunTime();

    TheServer *m_server = nullptr;
    QPointer<Console> m_console;
    QPointer<AvlServer> m_avl;
    std::function<void()> m_saveSettings;
    awss3 *m_cloud = nullptr;
    QString m_owner = QStringLiteral("Bkup");
    QString m_tag = QStringLiteral("Bkup");
    bool m_verbose = false;
    QString m_folder;
    QStringList m_archives;
    int m_keepCount = 10;
    int m_rate = 24;
    QString m_rateText = QStringLiteral("24 hours");
    bool m_usePassword = false;
    QString m_password;
    // The last run; invalid while none has been made.
    QDateTime m_lastRunTime;
    // The start the first run is due from while none has been made.
    qint64 m_lastDurationMs = 0;
    bool m_busy = false;
    int m_count = 0;
    bool m_autoRun = true;
    bool m_sendOffsite = true;
    bool m_byEmail = false;
    bool m_byFtp = false;
    bool m_byCloud = false;
    QString m_emailTarget;
    QString m_ftpTarget;
    QByteArray m_cloudKey;
    QDateTime m_runStart;
    QPointer<QThread> m_worker;
};
