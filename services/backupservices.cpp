/*
 * Runs backups and restores of the caster's files and keeps their schedule and settings. init()
 * has to precede loadSettings(), which needs the cloud object to check its key. createBackup(),
 * called directly or by runIfDue(), saves the stores and fills a job; a worker builds the archive,
 * and a queued call brings the result to finishRun(), which sends it offsite, rotates older
 * archives and ends the run. restoreBackup() uses a worker in the same way. m_busy lets one of the
 * two run at a time, and the outcome of a started worker comes with the runFinished or
 * restoreFinished signal.
 */
#include "services/backupservices.h"
#include "datafiles/runcounts.h"

#include "accounts/customerstore.h"
#include "accounts/useraccountstore.h"
#include "caster/avl/avlserver.h"
#include "caster/server/filemailer.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "datafiles/datafilejobs.h"
#include "datafiles/ftpmanagement.h"
#include "foundation/appsettings.h"
#include "foundation/listsetting.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"
#include "foundation/encoding.h"
#include "foundation/recipientaddress.h"
#include "foundation/settingssync.h"
#include "foundation/timelogfile.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "services/awss3.h"
#include "services/backuparchive.h"
#include "services/backuprestore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QThread>

// What the worker hands to finishRun(). It is copied into the queued call, so the two threads
// share no data through it.
struct BackUpServices::RunResult
{
    QString archive;     // the archive kept (the protected copy when made)
    // Taken from the job and not from the build's outcome, so it is known after a failed build
    // too.
    QString tempFolder;
    qint64 size = 0;
    bool ok = false;
};

namespace {
// Goes into the archive's name and the job, and resumeUnfinishedUploads() finds archives by it.
// The restore looks for the same text with literals of its own, so a change here alone would make
// it take new backups for foreign files.
const QString kPrefix = QStringLiteral("BkUp_");

// Run times, file stamps and durations come from this one clock, in local time.
QDateTime localNow()
{
    return Clock::instance()->nowUtc().toLocalTime();
}
} // namespace

BackUpServices::BackUpServices(QObject *parent)
    : QObject(parent)
{
}

// The worker's function uses `this` for its closing queued call, so the object has to outlive the
// thread's run.
BackUpServices::~BackUpServices()
{
    // A run or restore in flight finishes its files before the service goes.
    if (m_worker)
        m_worker->wait();
}

// A later call replaces server, console and verbosity, while the cloud object is made once and
// keeps what it was first given. With a null server there is no console, and log() drops its
// texts.
void BackUpServices::init(TheServer *server, bool verbose)
{
    m_server = server;
    m_console = server ? server->console() : nullptr;
    m_verbose = verbose;
    if (!m_cloud) {
        m_cloud = new awss3(this);
        m_cloud->init(server ? server->console() : nullptr, verbose);
    }
}

void BackUpServices::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

// Verbose runs name each step; they no longer pause for the display.
void BackUpServices::trace(const QString &text)
{
    if (m_verbose && !text.isEmpty())
        log(text, 4);
}

// For display: -1 is the default rate of loadSettings(), and the listed steps get short names.
QString BackUpServices::rateTextFor(int hours)
{
    if (hours == -1)
        return QStringLiteral("Never auto run");
    if (hours < 48)
        return QStringLiteral("%1 hours").arg(hours);
    switch (hours) {
    case 48: return QStringLiteral("2 days");
    case 72: return QStringLiteral("3 days");
    case 96: return QStringLiteral("4 days");
    case 120: return QStringLiteral("5 days");
    case 144: return QStringLiteral("6 days");
    case 168: return QStringLiteral("1 week");
    case 336: return QStringLiteral("2 weeks");
    case 504: return QStringLiteral("3 weeks");
    case 672: return QStringLiteral("4 weeks");
    // Hours between the named steps end up here: 100 hours give 100 / 24 = 4 and 100 % 24 = 4, so
    // "4 days, 4 hours".
    default: return QStringLiteral("%1 days, %2 hours").arg(hours / 24).arg(hours % 24);
    }
}

// The number is stored as given, and runIfDue() takes 0 and below as no automatic run. The text is
// renewed with it so that the two agree.
void BackUpServices::setRate(int hours)
{
    m_rate = hours;
    m_rateText = rateTextFor(hours);
}

// Held between 1 and 90: 0 becomes 1 and 200 becomes 90.
void BackUpServices::setKeepCount(int count)
{
    // Below one the rotation would delete the archive just made.
    m_keepCount = qBound(1, count, 90);
}

// Keeps the order and drops empty and repeated paths. rotate() counts the entries, so a path
// listed twice would use up two of the places to keep.
void BackUpServices::setArchivePaths(const QStringList &paths)
{
    m_archives.clear();
    for (const QString &p : paths) {
        if (!p.isEmpty() && !m_archives.contains(p))
            m_archives << p;
    }
}

// File names are added straight after the folder, so it must end in "/". An empty folder stays
// empty: a lone "/" would be the root, and createBackup() could not tell that no folder is set.
void BackUpServices::setBackupFolder(const QString &folder)
{
    m_folder = folder;
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
}

// A key that fails the cloud object's check is forgotten with a warning. Before init() there is no
// such object, and the key is stored unchecked.
void BackUpServices::setCloudKey(const QByteArray &key)
{
    m_cloudKey = key;
    if (key.isEmpty() || !m_cloud)
        return;
    m_cloud->setKeyString(key);
    if (!m_cloud->isValid()) {
        m_cloudKey.clear();
        log(QStringLiteral("<font color=orange><b>Warning:</b></font> Secure Cloud Credentials <b>not</b> valid, no cloud "
                           "connection will be used until corrected."),
            4);
    }
}

// Gives back the key as the cloud object holds it, or nothing when it is not valid. saveSettings()
// stores this result, so saving before init() would store an empty key.
QByteArray BackUpServices::cloudKey()
{
    m_cloudKey.clear();
    if (m_cloud && m_cloud->isValid())
        m_cloudKey = m_cloud->keyString();
    return m_cloudKey;
}

// Goes through the setters so that stored values meet the same bounds as others: a stored keep
// count of 500 becomes 90.
void BackUpServices::loadSettings()
{
    AppSettings *s = AppSettings::instance();
    setArchivePaths(listSettingItems(s->getMisc(QStringLiteral("bkupPaths"), QString())));
    setKeepCount(s->getMisc(QStringLiteral("bkupMaxCnt"), 15).toInt());
    // With the default of -1 nothing runs by itself, although the auto-run switch is on by
    // default.
    setRate(s->getMisc(QStringLiteral("bkupRate"), -1).toInt());
    // Without a stored run no backup has been made: one is due at once (a
    // wait counted from each start would never end on a caster restarted
    // more often than the rate), and nothing claims a run meanwhile.
    const QDateTime lastRun = AppSettings::dateTimeOf(s->getMisc(QStringLiteral("bkupLastRun")));
    setLastRunTime(lastRun.isValid() ? lastRun.toLocalTime() : QDateTime());
    setBackupCount(s->getMisc(QStringLiteral("bkupCnt"), 0).toInt());
    setUsePassword(s->getSwitch(QStringLiteral("Misc"), QStringLiteral("bkupUsePW"), false));
    setPassword(fromBase64Text(s->getMisc(QStringLiteral("bkupPWb64"), QString()).toString()));
    setAutoRun(s->getSwitch(QStringLiteral("Misc"), QStringLiteral("bkupAutoRun"), true));
    setSendOffsite(s->getSwitch(QStringLiteral("Misc"), QStringLiteral("bkupSaveOffsite"), true));
    setSendByEMail(s->getSwitch(QStringLiteral("Misc"), QStringLiteral("backupSendByEMail"), false));
    setSendByFTP(s->getSwitch(QStringLiteral("Misc"), QStringLiteral("backupSendByFTP"), false));
    setSendByCloud(s->getSwitch(QStringLiteral("Misc"), QStringLiteral("backupSendByAWS"), false));
    setEmailTarget(listSettingText(s->getMisc(QStringLiteral("backupToEmail"), QString())));
    setFtpTarget(s->getMisc(QStringLiteral("backupToFTP"), QString()).toString());
    // Without a stored target the address of the general FTP settings is taken.
    if (m_ftpTarget.isEmpty())
        setFtpTarget(s->getFTP(QStringLiteral("url"), QString()).toString());
    setCloudKey(s->getMisc(QStringLiteral("backupToAWS"), QByteArray()).toByteArray());
}

// Puts the values into AppSettings; createBackup() and keepRunTime() follow it with
// syncSettingsChecked().
void BackUpServices::saveSettings()
{
    AppSettings *s = AppSettings::instance();
    const QByteArray key = cloudKey();
    s->setMisc(QStringLiteral("bkupPaths"), listSettingValue(m_archives, s->getMisc(QStringLiteral("bkupPaths"))));
    s->setMisc(QStringLiteral("bkupMaxCnt"), m_keepCount);
    s->setMisc(QStringLiteral("bkupRate"), m_rate);
    // An invalid time stands for no run and is not written; loadSettings() reads a missing time
    // the same way.
    if (m_lastRunTime.isValid())
        s->setMisc(QStringLiteral("bkupLastRun"), AppSettings::dateTimeText(m_lastRunTime));
    s->setMisc(QStringLiteral("bkupCnt"), m_count);
    s->setMisc(QStringLiteral("bkupUsePW"), m_usePassword);
    s->setMisc(QStringLiteral("bkupPWb64"), toBase64Text(m_password));
    s->setMisc(QStringLiteral("bkupAutoRun"), m_autoRun);
    s->setMisc(QStringLiteral("bkupSaveOffsite"), m_sendOffsite);
    s->setMisc(QStringLiteral("backupSendByEMail"), m_byEmail);
    s->setMisc(QStringLiteral("backupSendByFTP"), m_byFtp);
    s->setMisc(QStringLiteral("backupSendByAWS"), m_byCloud);
    s->setMisc(QStringLiteral("backupToEmail"), m_emailTarget);
    s->setMisc(QStringLiteral("backupToFTP"), m_ftpTarget);
    s->setMisc(QStringLiteral("backupToAWS"), key);
}

void BackUpServices::runIfDue(const QDateTime &nowUtc)
{
    if (!m_autoRun || m_rate <= 0)
        return;
    // Whole hours count: at a rate of 24, 86399 seconds give 23 and wait, 86400 give 24 and start.
    // A last run in the future, as after the clock was set back, gives zero or less and waits.
    // createBackup() moves m_lastRunTime to its own start, so calls during a run do not find it
    // due again before another full rate.
    if (!m_lastRunTime.isValid() || m_lastRunTime.secsTo(nowUtc) / 3600 >= m_rate)
        createBackup();
}

// The files a run copies, each once (by canonical path); "none", "None"
// and empty names stand for no file and are left out.
void BackUpServices::setAvlServer(AvlServer *avl)
{
    // Null is allowed; sourceFiles() and liveLogFiles() then leave the AVL logs out.
    m_avl = avl;
}

// Asks the same getters as sourceFiles(), so that both lists spell a log's path alike.
QStringList BackUpServices::liveLogFiles() const
{
    QStringList names;
    if (m_server)
        names << m_server->connectionsLog()->currentFileName();
    if (m_console)
        names << m_console->logFileNameForNow();
    if (m_avl)
        names << m_avl->currentLogFileName();
    names.removeAll(QString());
    return names;
}

// Gathers names; the copying is left to the worker. A store that is absent adds an empty name,
// which createBackup() drops along with duplicates.
QStringList BackUpServices::sourceFiles()
{
    QStringList names;
    auto add = [&](const QString &name, const QString &traceText) {
        names << name;
        trace(traceText);
    };
    add(AppSettings::instance()->fileName(), QStringLiteral("Settings File copied"));
    // The run counts are saved whole first, so the copy holds this run's records.
    QString runCountsFile;
    // Counts that are not initialised are neither written nor listed.
    if (RunCounts *counts = m_server ? m_server->runCounts() : nullptr; counts && counts->isInitialised()) {
        counts->writeFile();
        runCountsFile = counts->filePath();
    }
    add(runCountsFile, QStringLiteral("Run Counts File copied"));
    add(m_server && m_server->reservations() ? m_server->reservations()->fileName() : QString(),
        QStringLiteral("Push-In Reservations File copied"));
    UserAccountStore *users = m_server ? m_server->stores().userAccounts() : nullptr;
    add(users ? users->userFileName() : QString(), QStringLiteral("User Accounts File copied"));
    CustomerStore *customers = m_server ? m_server->stores().customers() : nullptr;
    add(customers ? customers->fileName() : QString(), QStringLiteral("Cust Accounts File copied"));
    if (m_server) {
        const QString logFolder = m_server->dataFilePath() + QStringLiteral("VESKlogs/");
        TimeLogFile *weekly = m_server->connectionsLog();
        names << weekly->currentFileName();
        // The last log's name is joined to the log folder. When there is none the empty text is
        // kept, as the folder alone would otherwise be listed as a source.
        names << (weekly->lastFileName().isEmpty() ? QString() : logFolder + weekly->lastFileName());
    }
    // If both console names lead to the same file, createBackup() keeps one.
    if (m_console) {
        add(m_console->logFileNameForNow(), QStringLiteral("Current Console Log File copied"));
        add(m_console->logFileName(), QStringLiteral("Last Console Log File copied"));
    }
    trace(QStringLiteral("AVL pointer obtained..."));
    if (m_avl) {
        add(m_avl->currentLogFileName(), QStringLiteral("Current AVL File copied"));
        const QString last = m_avl->lastLogFileName();
        add(last.isEmpty() || !m_server ? QString() : m_server->dataFilePath() + QStringLiteral("VESKlogs/") + last,
            QStringLiteral("Last AVL File copied"));
    } else {
        trace(QStringLiteral("AVL not active, Files skipped"));
    }
    trace(QStringLiteral("All Files copied"));
    return names;
}

// Tries "…-1200.zip", then "…-1200-2.zip", "…-1200-3.zip" and so on, until neither the name nor
// its "P.zip" form is a file or stands in m_archives. The protected form counts because it
// replaces the plain archive, whose name would then look free. Listed names count even when their
// file is gone, which keeps the entries of the list distinct.
QString BackUpServices::uniqueArchiveName(const QString &stamp) const
{
    const QString base = m_folder + QStringLiteral("VESK_") + kPrefix + stamp;
    QString name = base + QStringLiteral(".zip");
    for (int n = 2; QFileInfo(name).isFile() || m_archives.contains(name)
                    || QFileInfo(QString(name).replace(QLatin1String(".zip"), QLatin1String("P.zip"))).isFile()
                    || m_archives.contains(QString(name).replace(QLatin1String(".zip"), QLatin1String("P.zip")));
         ++n)
        name = base + QStringLiteral("-%1.zip").arg(n);
    return name;
}

// True means that the worker was started. A run that is refused or aborted returns false and sends
// no signal.
bool BackUpServices::createBackup()
{
    if (m_busy) {
        log(QStringLiteral("Backup is already active, 2nd trigger ignored."), 4);
        return false;
    }
    m_busy = true;
    // This one start time serves for the stamp, the last run time, the mail's subject and the
    // measured duration.
    m_runStart = localNow();
    // The C locale keeps day and month names in English whatever the system's language.
    const QLocale c = QLocale::c();
    const QString starting = QStringLiteral("&nbsp;&nbsp;<font color=green><b>Back-Up process Starting...</b></font><br>");
    log(starting, 2);
    if (m_console)
        m_console->setStatus(QStringLiteral("Back-Up process now Starting...  (this may take a few moments)"), 3000);

    // Filled here and copied to the worker, so that the server and its stores are read on the
    // calling thread.
    BackupArchive::Job job;
    job.console = m_console;
    job.verbose = m_verbose;
    job.prefix = kPrefix;
    job.logText = BackupArchive::headerText(
        c.toString(m_runStart, QStringLiteral("dddd MMMM dd, yyyy 'at' hh:mm:ss.zzz AP t")),
        m_server ? m_server->listeners().listenerEntry(0).name : QString(),
        m_server ? QStringLiteral("%1:%2").arg(m_server->advertisedHost(0)).arg(m_server->advertisedPort(0)) : QString(),
        m_server ? m_server->settings().operatorName() : QString(),
        m_server ? m_server->settings().operatorWebPage() : QString(),
        m_server ? m_server->settings().operatorPhone() : QString(),
        m_server ? m_server->settings().operatorEmail() : QString(), kPrefix);
    job.logText += starting;
    // m_count still holds the number of the previous backup: at 3 the note speaks of the 3rd, and
    // this run becomes the 4th. A count without a valid time gets no note.
    if (m_count <= 0) {
        const QString note = QStringLiteral("&nbsp;&nbsp;Note: This is the first backup ever made on this machine.<br>");
        log(note, 2);
        job.logText += note;
    } else if (m_lastRunTime.isValid()) {
        const QString note = QStringLiteral("&nbsp;&nbsp;Last backup (the %1) was: %2<br>")
                                 .arg(ordinalText(m_count),
                                      c.toString(m_lastRunTime.toLocalTime(), QStringLiteral("dddd MMMM dd, yyyy 'at' hh:mm AP t")));
        log(note, 2);
        job.logText += note;
    }
    // Raised ahead of saveSettings() so that the archived settings carry it too. It is not taken
    // back when the run fails.
    ++m_count;
    // The settings file in the archive says when this run was made: a
    // caster restored from it waits the whole rate before it backs up,
    // mails and uploads again.
    m_lastRunTime = m_runStart;

    // The stores' files up to date before they are copied: the program's
    // settings as it runs now (slots, their base numbers), then the stores.
    saveSettings();
    if (m_saveSettings)
        m_saveSettings();
    if (m_server) {
        m_server->stores().saveChangedCustomers();
        if (m_server->reservations())
            m_server->reservations()->saveReservations();
        if (UserAccountStore *users = m_server->stores().userAccounts())
            users->saveUserFile(true);
    }
    // The settings have to be in their file before the worker copies it.
    syncSettingsChecked(AppSettings::instance());

    // For failures before the worker starts. The run's time is kept even so, which makes
    // runIfDue() wait a whole rate before the next try. Without clearing m_busy, later backups and
    // restores would be refused.
    auto abort = [&](const QString &text, int level) {
        log(text, level);
        keepRunTime();
        m_busy = false;
        return false;
    };
    // Asked before mkpath(), which also succeeds on a folder that is already there.
    const bool existed = !m_folder.isEmpty() && QDir(m_folder).exists();
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return abort(QStringLiteral("<br><font color=red><b>ERROR:</b></font> Backup Process Aborted, <br>Unable to create primary "
                                    "directory: %1").arg(m_folder), 6);
    // The archives hold the settings and accounts: the folder is the owner's.
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!existed)
        log(QStringLiteral("Created folder: %1 to hold VESK Key File Backups.").arg(m_folder), 4);

    // Minutes are the smallest unit: runs at 12:00:05 and 12:00:50 both get "…-1200", and
    // uniqueArchiveName() gives the second another number. With the year first, rotate() can sort
    // by name to sort by time.
    const QString stamp = c.toString(m_runStart, QStringLiteral("yyyy-MM-dd-hhmm"));
    job.tempFolder = BackupArchive::makeTempFolder(m_folder, stamp);
    if (job.tempFolder.isEmpty())
        return abort(QStringLiteral("<br><font color=red><b>ERROR:</b></font> Backup Process Aborted, <br>Unable to create new BkUp "
                                    "directory: %1").arg(m_folder + stamp + QLatin1Char('/')), 2);
    log(QStringLiteral("&nbsp;&nbsp;Created temp folder: %1 to hold VESK Key File Back-Ups.").arg(job.tempFolder), 6);

    // Each source once, by its canonical path.
    QSet<QString> seen;
    for (const QString &name : sourceFiles()) {
        if (name.isEmpty() || name == QLatin1String("none") || name == QLatin1String("None")) {
            if (!name.isEmpty())
                continue;
            continue;
        }
        // canonicalFilePath() follows links, so two paths to one file give the same key. It is
        // empty for a file that does not exist; the absolute path is then used, or missing files
        // would fall together under one empty key.
        const QString canonical = QFileInfo(name).canonicalFilePath();
        const QString key = canonical.isEmpty() ? QFileInfo(name).absoluteFilePath() : canonical;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        job.sources << name;
    }
    job.liveLogs = liveLogFiles();
    job.archive = uniqueArchiveName(stamp);
    job.password = m_usePassword ? m_password : QString();

    // The lambda holds its own copy of the job. On the worker it uses `this` just to post the call
    // to finishRun(), which runs on the service's thread, so the members are not changed from two
    // threads.
    auto *thread = QThread::create([job, this]() {
        const BackupArchive::Outcome out = BackupArchive::build(job);
        RunResult r;
        r.archive = out.archive;
        r.tempFolder = job.tempFolder;
        r.size = out.size;
        r.ok = out.ok;
        QMetaObject::invokeMethod(this, [this, r]() { finishRun(r); }, Qt::QueuedConnection);
    });
    // The thread object is deleted after it has finished; m_worker is there for the destructor to
    // wait on.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_worker = thread;
    thread->start();
    return true;
}

void BackUpServices::finishRun(const RunResult &r)
{
    // Removed after success and failure alike, as the folder holds unprotected copies of the
    // settings and accounts.
    QDir(r.tempFolder).removeRecursively();
    // After a failed build nothing is sent and rotate() is not reached, so the older archives
    // stay.
    if (!r.ok) {
        log(QStringLiteral("&nbsp;&nbsp;<font color=red><b>Back-Up process FAILED.</b></font> No Back-Up was made: "
                           "<b>%1</b>").arg(r.archive),
            2);
        endRun(false);
        return;
    }
    log(QStringLiteral("&nbsp;&nbsp;Temp folder & files removed."), 6);
    if (m_sendOffsite)
        sendOffsite(r.archive, r.size);
    // Has to come before endRun(): it adds the new archive to m_archives, and keepRunTime() then
    // stores that list.
    rotate(r.archive);
    const qint64 ms = m_runStart.msecsTo(localNow());
    // A clock set back during the run would give a negative duration, which becomes 0.
    m_lastDurationMs = qMax<qint64>(0, ms);
    log(QStringLiteral("<br>&nbsp;&nbsp;Back-Up created: %1<br>&nbsp;&nbsp;<font color=green><b>Back-Up process Completed. [%2] "
                       "%3</b></font><br>")
            .arg(r.archive, durationText(m_lastDurationMs, false, false),
                 QLocale::c().toString(m_runStart, QStringLiteral("dddd 'at' hh:mm AP"))),
        2);
    endRun(true);
}

// m_busy is cleared before the signal, so a connected slot can start the next backup or restore.
void BackUpServices::endRun(bool ok)
{
    keepRunTime();
    m_busy = false;
    emit runFinished(ok);
}

void BackUpServices::keepRunTime()
{
    // The run's time (with the archive list and the count) goes to the file
    // at once: kept only by a clean stop, a crash or a power cut would bring
    // the next start to back up, mail and upload again before its time, and
    // the rotation would push older archives out sooner.
    m_lastRunTime = m_runStart;
    saveSettings();
    syncSettingsChecked(AppSettings::instance());
}

// The ways of sending do not depend on one another: a failure is logged, the next one is still
// tried, and the backup counts as made. Mail and FTP may go on after this returns.
void BackUpServices::sendOffsite(const QString &archive, qint64 size)
{
    const QLocale c = QLocale::c();
    if (m_byEmail) {
        FileMailer *mailer = m_server ? m_server->fileMailer() : nullptr;
        if (!mailer) {
            log(QStringLiteral("&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> Back-Up zip was not sent by eMail: there is no "
                               "mail service."),
                4);
        } else {
            QString address, name;
            QString target = m_emailTarget;
            // When the target holds no usable address, the name is replaced together with the
            // address, so that both are the operator's.
            if (!splitNameAndAddress(target, &address, &name) || !isValidEmail(address)) {
                name = m_server->settings().operatorName();
                address = m_server->settings().operatorEmail();
            }
            name = name.trimmed();
            address = address.trimmed();
            const QString subject = QStringLiteral("VESK bkup of %1").arg(c.toString(m_runStart, QStringLiteral("MMM dd 'at' hh:mm")));
            // arg() fills the lowest-numbered places first, and the first part is filled before
            // the two are joined. In the second part %4 to %7 therefore take its four values in
            // order.
            const QString body =
                QStringLiteral("<br>Attached is a backup of your <font color=blue><b>VESK</b></font> NTRIP setting for <br>the host "
                               "machine <i>%1</i> found at <font color=blue><b>%2</b></font>")
                    .arg(m_server->listeners().listenerEntry(0).name.toHtmlEscaped(),
                         QStringLiteral("%1:%2").arg(m_server->advertisedHost(0)).arg(m_server->advertisedPort(0)))
                + QStringLiteral(".<br><br>This backup was created: <b>%4</b> (local time)<br>The compressed file size is "
                                 "<b>%5</b><br>Please keep a copy for your records.<br><br><small>This is an automated eMail sent "
                                 "to you by the Caster [Ref#-%6]</small><br><small>Send any reply emails to: &lt;%7&gt; "
                                 "</small><br>")
                      .arg(c.toString(m_runStart, QStringLiteral("dddd MMMM dd, yyyy 'at' hh:mm AP")), bytesHtml(quint64(size)),
                           QString::number(mailer->mailCount()), m_server->settings().operatorEmail().toHtmlEscaped());
            // "sent" only once the mail server took it.
            const QString to = QStringLiteral(" <font color=blue><b>%1</b></font> at <font color=green><b>&lt;%2&gt;</b></font>")
                                   .arg(name.toHtmlEscaped(), address.toHtmlEscaped());
            // The mail server's answer can come after the service is gone; the guarded pointer is
            // then null and the callback does nothing.
            QPointer<BackUpServices> self(this);
            const bool queued = mailer->sendFileMailReported(
                address, name, subject, false, body, archive, [self, to](bool accepted, const QString &why) {
                    if (!self)
                        return;
                    if (accepted)
                        self->log(QStringLiteral("&nbsp;&nbsp;Back-Up zip was sent by eMail to") + to, 4);
                    else
                        self->log(QStringLiteral("&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> Back-Up zip could not be "
                                                 "sent by eMail (%1) to")
                                          .arg(why.toHtmlEscaped())
                                      + to,
                                  4);
                });
            // Says just that the mail was queued; the final line comes from the callback above.
            if (queued)
                log(QStringLiteral("&nbsp;&nbsp;Back-Up zip was queued for eMail to") + to, 4);
            else
                log(QStringLiteral("&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> Back-Up zip could not be sent by eMail to")
                        + to,
                    4);
        }
    }
    if (m_byFtp)
        sendByFtp(archive);
    if (m_byCloud)
        log(QStringLiteral("&nbsp;&nbsp;Back-Up zip was not sent to secure cloud storage: no transfer to <font "
                           "color=blue><b>%1</b></font> exists.").arg(QStringLiteral("Named Cloud site")),
            4);
}

// Hands the archive to the data file jobs and returns without waiting for the upload. Used for a
// new backup and for one whose upload was cut short.
void BackUpServices::sendByFtp(const QString &archive)
{
    AppSettings *s = AppSettings::instance();
    const QString url = s->getFTP(QStringLiteral("url"), QString()).toString();
    if (url.isEmpty()) {
        log(QStringLiteral("&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> Unable to send Back-Up zip by FTP, there are no "
                           "setup details."),
            4);
    } else if (m_server) {
        auto *job = new FtpManagement(s->groupSnapshot(QStringLiteral("Log")), s->groupSnapshot(QStringLiteral("FTP")),
                                      DataFileList::listFileIn(m_server->dataFilePath()));
        job->setOwner(m_console, m_owner, m_tag, m_verbose);
        job->setFileName(archive);
        m_server->dataFileJobs()->start(job, &FtpManagement::handleBkUpFile);
        // An FTP address can carry a user name and password, which are taken out before it is
        // logged.
        log(QStringLiteral("&nbsp;&nbsp;Back-Up zip was enqueued for FTP to: <font color=blue><b>%1</b></font> ...")
                .arg(QUrl(url, QUrl::TolerantMode).adjusted(QUrl::RemoveUserInfo).toString().toHtmlEscaped()),
            4);
    }
}

// Meant for the program's start, after init() and loadSettings() have set the server, the folder
// and the switches. Later on, an upload still running carries the same mark and would be sent a
// second time.
void BackUpServices::resumeUnfinishedUploads()
{
    if (!m_server || m_folder.isEmpty())
        return;
    // An upload marks its archive in the data file list as it starts and
    // again as it ends; a mark still "in progress" at a start is an upload
    // that a kill or a power cut cut short, which left a part of the archive
    // on the server.
    DataFileList list(DataFileList::listFileIn(m_server->dataFilePath()), m_console, m_owner, m_tag, m_verbose);
    // absolutePath() drops the "/" that m_folder ends in, so the result can be compared with an
    // archive's own folder.
    const QString folder = QDir(m_folder).absolutePath();
    // The loop runs over its own map, so writeToFileList() can change the list meanwhile.
    const QMap<QString, int> entries = list.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QFileInfo archive(it.key());
        // Taken are marked files that lie directly in the backup folder, bear an archive's name
        // and still exist; an archive that rotate() deleted is passed over.
        if (it.value() != TimeLogFile::eUploadInProgress || archive.absolutePath() != folder
            || !archive.fileName().startsWith(QStringLiteral("VESK_") + kPrefix) || !archive.isFile())
            continue;
        const QString name = archive.fileName().toHtmlEscaped();
        // Both switches are needed, as for a new backup.
        if (m_sendOffsite && m_byFtp) {
            log(QStringLiteral("&nbsp;&nbsp;The FTP upload of Back-Up zip <b>%1</b> did not finish before the last stop: "
                               "it is sent again.").arg(name),
                2);
            sendByFtp(archive.absoluteFilePath());
        } else {
            // Said once: the list then shows it as failed.
            list.writeToFileList(archive.absoluteFilePath(), TimeLogFile::eError);
            log(QStringLiteral("&nbsp;&nbsp;<font color=red><b>ERROR:</b></font> The FTP upload of Back-Up zip <b>%1</b> did "
                               "not finish before the last stop, and sending by FTP is now off: the copy on the FTP "
                               "server is incomplete.").arg(name),
                2);
        }
    }
}

// Adds the new archive to the list and deletes the oldest ones beyond m_keepCount.
void BackUpServices::rotate(const QString &newest)
{
    if (!m_archives.contains(newest))
        m_archives << newest;
    if (m_archives.size() <= m_keepCount)
        return;
    // By name without the ending, so that "…-1200.zip" comes before the
    // "…-1200-2.zip" made later in the same minute.
    auto stem = [](const QString &p) {
        // "P.zip" is tested first because it ends in ".zip" too; plain and protected names then
        // compare alike. With the endings left on, "…-1200-2.zip" would come before "…-1200.zip",
        // as "-" sorts before ".".
        return p.endsWith(QLatin1String("P.zip")) ? p.chopped(5) : p.endsWith(QLatin1String(".zip")) ? p.chopped(4) : p;
    };
    // Whole paths are compared, so archives in different folders are ordered by folder first.
    std::sort(m_archives.begin(), m_archives.end(),
              [&](const QString &a, const QString &b) { return stem(a) < stem(b); });
    // Each turn takes one entry off the list, and `guard` ends the loop after m_keepCount + 51
    // turns. When the count to keep was lowered from 90 to 1, a list of 91 loses 52 entries in
    // this run and the rest in later ones.
    for (int guard = 0; m_archives.size() > m_keepCount && guard <= m_keepCount + 50; ++guard) {
        // The first entry is the oldest by name. The new archive can sort first, for example after
        // the clock was set back; the second is then taken so that this run's archive stays.
        int victim = 0;
        if (m_archives.at(victim) == newest)
            victim = 1;
        if (victim >= m_archives.size())
            break;
        // The entry leaves the list even when its file cannot be deleted, so it is not tried
        // again.
        QFile::remove(m_archives.takeAt(victim));
    }
}

// True means that the worker was started. The files go into the restore folder, and the settings
// in use are not changed by it.
bool BackUpServices::restoreBackup(const QString &path, const QString &password)
{
    if (m_busy)
        return false;
    if (!QFileInfo::exists(path)) {
        log(QStringLiteral("The zip file below could not be found, Back-Up restore aborting.<br>&nbsp;&nbsp;Path: <b>%1</b>").arg(path), 4);
        return false;
    }
    m_busy = true;
    BackupRestore::Job job;
    job.console = m_console;
    job.path = path;
    // An empty password stands for the stored one, also while protected copies are switched off,
    // since the archive may date from a time when they were on.
    job.password = password.isEmpty() ? m_password : password;
    job.restoreFolder = restoreFolder();
    job.lastRun = m_lastRunTime.isValid()
        ? QLocale::c().toString(m_lastRunTime.toLocalTime(), QStringLiteral("dddd MMMM dd, yyyy 'at' hh:mm AP t"))
        : QStringLiteral("never");
    auto *thread = QThread::create([job, this]() {
        const bool ok = BackupRestore::run(job);
        // Posted to the service's thread, where m_busy is cleared before the signal, so a
        // connected slot can start the next run.
        QMetaObject::invokeMethod(this, [this, ok]() {
            m_busy = false;
            emit restoreFinished(ok);
        }, Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_worker = thread;
    thread->start();
    return true;
}
