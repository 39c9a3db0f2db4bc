// The accounts file, start-up, conversion of the older user file, queries
// and options of the user account store.
#include "accounts/useraccountstore.h"

#include "accounts/accountsserver.h"
#include "model/mountpt.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/timetexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
const char kStampFormat[] = "ddd MMMM d yyyy hh:mm:ss ap";

QString cStamp(const QDateTime &t)
{
    return QLocale::c().toString(t, QLatin1String(kStampFormat));
}

QDateTime nowUtc()
{
    return Clock::instance()->nowUtc();
}

QDateTime nowLocal()
{
    return Clock::instance()->nowUtc().toLocalTime();
}

// Counters are written in the file's long-variant form and read back as
// 64-bit numbers; a plain decimal is accepted too.
QVariant longValue(qint64 v)
{
    return QVariant::fromValue<long>(long(v));
}

qint64 readLong(QSettings *s, const QString &key, qint64 def)
{
    const QVariant v = s->value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : def;
}

QDateTime readDateTime(QSettings *s, const QString &key, const QDateTime &def)
{
    const QVariant v = s->value(key);
    if (!v.isValid())
        return def;
    const QDateTime t = v.toDateTime();
    return t.isValid() ? t : def;
}

// Creates the file owner-only when it is missing; an existing one is made
// owner-only, since it holds passwords.
void makeOwnerOnlyFile(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (QFile::exists(path))
        QFile::setPermissions(path, kOwnerOnly);
}

// Older analyses held the given and the expected password.
bool maskStoredPasswords(QString *text)
{
    static const QRegularExpression re(
        QStringLiteral("Provided\\s*\\[.*\\],\\s*Expected\\s*\\[.*\\]\\s*\\(good user, bad password\\)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString masked = QStringLiteral("Provided [<font color=red><b>****</b></font>], Expected  "
                                          "[<font color=green><b>****</b></font>] (good user, bad password)");
    QString t = *text;
    t.replace(re, masked);
    if (t == *text)
        return false;
    *text = t;
    return true;
}

} // namespace

UserAccountStore::UserAccountStore(QObject *parent)
    : QObject(parent)
{
    m_accounts.reserve(500);
}

UserAccountStore::~UserAccountStore()
{
    storeLastUAnum();
    qDeleteAll(m_accounts);
    m_accounts.clear();
    qDeleteAll(m_retired);
    m_retired.clear();
}

QDateTime UserAccountStore::baseTime()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
}

void UserAccountStore::log(int level, const QString &text) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_owner, text, false, level, 0);
}

QString UserAccountStore::supportContact() const
{
    const QString email = m_server ? m_server->operatorEmail() : QString();
    return email.isEmpty() || email == QLatin1String("none") ? QStringLiteral("the caster's operator")
                                                              : email.toHtmlEscaped();
}

void UserAccountStore::storeLastUAnum()
{
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), m_lastUAnum);
}

void UserAccountStore::retire(UserAccount *account)
{
    if (!account)
        return;
    m_retired.append(account);
    if (m_retired.size() == 1) {
        QTimer::singleShot(0, this, [this]() {
            qDeleteAll(m_retired);
            m_retired.clear();
        });
    }
}

QString UserAccountStore::userFileName() const
{
    return m_settings ? m_settings->fileName() : QString();
}

// ------------------------------------------------------------------ start-up

bool UserAccountStore::init(AccountsServer *server, Console *console, const QString &folder,
                            const QString &fileName, const QString &oldFileName)
{
    m_server = server;
    m_console = console;
    m_lastUAnum = AppSettings::instance()->getMisc(QStringLiteral("lastUAnum"), 1000).toInt();
    m_oldFileName = oldFileName;
    const QString base = folder.isEmpty() ? DataFolder::path() : folder;
    m_folder = base.endsWith(QLatin1Char('/')) ? base.chopped(1) : base;
    loadOptions();
    if (fileName.isEmpty()) {
        log(2, QStringLiteral("ERROR: No file path provided in for user accounts file - unable to function."));
        return false;
    }
    const QString path = m_folder + QLatin1Char('/') + fileName;
    const bool existed = QFile::exists(path);
    if (!openFile(path))
        return false;
    if (!existed) {
        writeMiscHeader();
        syncFile(QStringLiteral("creating the file"));
    }
    detectAndUpdate(oldFileName, fileName, !existed);
    loadUserFile();

    // A file that did not parse was copied aside; write what could be read
    // into a clean file, so the damaged part cannot confuse later saves.
    if (m_settings->status() == QSettings::FormatError) {
        delete m_settings;
        m_settings = nullptr;
        QFile::remove(path);
        openFile(path);
        saveUserFile(true);
    }
    return true;
}

bool UserAccountStore::openFile(const QString &path)
{
    makeOwnerOnlyFile(path);
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    m_settings->setAtomicSyncRequired(true);
    // Groups are parsed on first use; parse them all now so that a damaged
    // file is noticed before anything writes to it.
    m_settings->allKeys();
    if (m_settings->status() != QSettings::NoError) {
        const QString copy = path + QStringLiteral(".bad-")
            + QLocale::c().toString(nowUtc(), QStringLiteral("yyyyMMdd_hhmmss"));
        const bool copied = QFile::exists(path) && QFile::copy(path, copy);
        if (copied)
            QFile::setPermissions(copy, kOwnerOnly);
        log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> The user accounts file <b>%1</b> could not be "
                              "read completely (%2). %3")
                   .arg(path.toHtmlEscaped(),
                        m_settings->status() == QSettings::FormatError ? QStringLiteral("format error")
                                                                        : QStringLiteral("access error"),
                        copied ? QStringLiteral("A copy was kept as <b>%1</b>.").arg(copy.toHtmlEscaped())
                               : QStringLiteral("No copy of it could be made.")));
    }
    return true;
}

void UserAccountStore::writeMiscHeader()
{
    m_settings->beginGroup(QStringLiteral("Misc"));
    m_settings->setValue(QStringLiteral("created"), cStamp(nowUtc()));
    m_settings->setValue(QStringLiteral("createRev"), QStringLiteral("veskNTRIP Caster %1").arg(QStringLiteral(VESK_RELEASE)));
    m_settings->setValue(QStringLiteral("meta1"), QStringLiteral("Just a test value to confirm file writes"));
    m_settings->setValue(QStringLiteral("meta2"), QStringLiteral("Tom kept a blue kite at a barn near an old red mill ok"));
    m_settings->setValue(QStringLiteral("meta3"),
                         QStringLiteral("Blue Owl Choir - 3/2/91 - Elm Park Arena, Dover, Kent, UK"));
    m_settings->endGroup();
}

bool UserAccountStore::syncFile(const QString &what)
{
    if (!m_settings)
        return false;
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError) {
        QFile::setPermissions(m_settings->fileName(), kOwnerOnly);
        m_lastWriteError.clear();
        return true;
    }
    m_lastWriteError = QStringLiteral("Unable to write the user accounts file %1 while %2.")
                           .arg(m_settings->fileName(), what);
    log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> ") + m_lastWriteError.toHtmlEscaped()
               + QStringLiteral(" The file on disk was left as it was."));
    // The settings object keeps its first error for good: the next write
    // starts afresh on the file, so it can succeed and be seen to.
    m_reopenSettings = true;
    return false;
}

void UserAccountStore::reopenIfFailed()
{
    if (!m_settings || !m_reopenSettings)
        return;
    m_reopenSettings = false;
    const QString path = m_settings->fileName();
    delete m_settings;
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    m_settings->setAtomicSyncRequired(true);
}

bool UserAccountStore::detectAndUpdate(const QString &oldName, const QString &newName, bool newFileCreated)
{
    const QString oldPath = m_folder + QLatin1Char('/') + oldName;
    const QString newPath = m_folder + QLatin1Char('/') + newName;
    const bool oldExists = !oldName.isEmpty() && QFile::exists(oldPath);
    const bool newExists = QFile::exists(newPath);
    if (oldExists && newExists && !newFileCreated) {
        log(4, QStringLiteral("<font color=blue><b>ISSUE:</b></font>, An older (outdated) user file was found: <b>%1</b>, "
                              "this has been renamed.<br>If you are trying to import another set of users, contact us "
                              "at %2 for assistance.")
                   .arg(oldPath.toHtmlEscaped(), supportContact()));
        const QString conflict = m_folder + QStringLiteral("/conflict_") + oldName;
        QFile::remove(conflict);
        if (QFile::rename(oldPath, conflict))
            QFile::setPermissions(conflict, kOwnerOnly);
        return false;
    }
    if (oldExists && newExists && newFileCreated)
        return convertOldFile(oldPath, newPath);
    if (newExists && newFileCreated) {
        log(6, QStringLiteral("Using new style User file: <b>%1</b><br>").arg(newPath.toHtmlEscaped()));
        return false;
    }
    if (!oldExists && !newExists) {
        log(4, QStringLiteral("<font color=red><b>ERROR:</b></font>, aborting; unable to find User Account file: "
                              "<b>%1</b><br>")
                   .arg(newPath.toHtmlEscaped()));
        return false;
    }
    return true;
}

bool UserAccountStore::convertOldFile(const QString &oldPath, const QString &newPath)
{
    log(6, QStringLiteral("<font color=green><b>NOTE:</b></font> Performing <b>one-time system upgrade</b> for new "
                          "release...<br>&nbsp;&nbsp;Will convert older file at: %1<br>&nbsp;&nbsp;To current format as "
                          "file: %2")
               .arg(oldPath.toHtmlEscaped(), newPath.toHtmlEscaped()));
    QFile file(oldPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(4, QStringLiteral("<font color=red><b>ERROR:</b></font> Cannot read older client user file: <br>&nbsp; "
                              "%1:&nbsp; %2 <br>")
                   .arg(oldPath.toHtmlEscaped(), file.errorString().toHtmlEscaped()));
        return false;
    }
    const QDateTime t = nowLocal();
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList f = line.split(QLatin1Char(','));
        while (f.size() < 5)
            f.append(QStringLiteral("xx"));
        auto *a = new UserAccount;
        resetAccount(a, true);
        a->name = f.at(0);
        a->password = f.at(1);
        a->storedPassword = toBase64Text(a->password);
        bool ok = false;
        a->connectionLimit = f.at(2).toInt(&ok);
        if (!ok)
            a->connectionLimit = 0;
        QString note = (f.at(3) == QLatin1String("0") || f.at(3).isEmpty()) ? f.at(4) : f.at(3);
        note.remove(QStringLiteral("added"));
        note.remove(QStringLiteral("edited"));
        note.remove(QStringLiteral("by veskNTRIP"));
        note = note.trimmed();
        const int blank = note.indexOf(QLatin1Char(' '));
        if (blank < 0) {
            a->createRev.clear();
            a->createTime = baseTime();
        } else {
            a->createRev = note.mid(blank + 1).trimmed();
            a->createTime = QDateTime::fromString(note.left(blank), Qt::TextDate);
            if (!a->createTime.isValid())
                log(4, QStringLiteral("Minor error; unable to translate user creation time for <b>%1</b>")
                           .arg(a->name.toHtmlEscaped()));
        }
        a->emailList.clear();
        a->lastEditTime = t;
        m_accounts.append(a);
    }
    saveUserFile(true);
    saveOptions();
    log(6, QStringLiteral("<font color=green><b>NOTE:</b></font> The list of %L1 prior users (from file: %2) was "
                          "translated to the curent format.<br>")
               .arg(m_accounts.size())
               .arg(m_oldFileName.toHtmlEscaped()));
    file.close();
    const QString renamed = m_folder + QStringLiteral("/old_") + QFileInfo(oldPath).fileName();
    const bool ok = QFile::rename(oldPath, renamed);
    if (ok)
        QFile::setPermissions(renamed, kOwnerOnly);
    for (UserAccount *a : qAsConst(m_accounts))
        retire(a);
    m_accounts.clear();
    return ok;
}

// ------------------------------------------------------------------ records

void UserAccountStore::resetAccount(UserAccount *a, bool newId)
{
    if (!a)
        return;
    const QString keepRev = a->createRev;
    const QString id = newId ? nextUserId() : a->id;
    *a = UserAccount();
    a->id = id;
    a->createRev = keepRev;
    a->createTime = nowLocal();
    a->lastEditTime = a->createTime;
    a->lastUse = baseTime();
    a->lastErrTime = baseTime();
    a->endTime = baseTime();
}

QString UserAccountStore::nextUserId()
{
    ++m_lastUAnum;
    return QStringLiteral("UA%1").arg(m_lastUAnum, 6, 10, QLatin1Char('0'));
}

void UserAccountStore::copyUserAccount(UserAccount *to, const UserAccount *from, bool withRunState)
{
    if (!to || !from || to == from)
        return;
    to->id = from->id;
    to->owner = from->owner;
    to->name = from->name;
    to->storedPassword = from->storedPassword;
    to->password = from->password;
    to->beingEdited = from->beingEdited;
    to->disabled = from->disabled;
    to->timeDisabled = from->timeDisabled;
    to->reasonText = from->reasonText;
    to->connectionLimit = from->connectionLimit;
    to->changed = from->changed;
    to->createRev = from->createRev;
    to->emailList = from->emailList;
    to->createTime = from->createTime;
    to->lastEditTime = from->lastEditTime;
    to->geoActive = from->geoActive;
    to->geoIsRect = from->geoIsRect;
    to->geoCircle = from->geoCircle;
    to->geoNorthWest = from->geoNorthWest;
    to->geoSouthEast = from->geoSouthEast;
    for (int i = 0; i < 8; ++i)
        *to->restriction(i) = *from->restriction(i);
    to->endTime = from->endTime;
    to->last50MailTime = from->last50MailTime;
    to->last20MailTime = from->last20MailTime;
    to->listA = from->listA;
    to->listB = from->listB;
    if (withRunState) {
        to->connectionsLifetime = from->connectionsLifetime;
        to->bytesIn = from->bytesIn;
        to->bytesOut = from->bytesOut;
        to->nmeaCnt = from->nmeaCnt;
        to->connectedSec = from->connectedSec;
        to->connectedSecRemaining = from->connectedSecRemaining;
        to->remainingStampUtc = from->remainingStampUtc;
        to->activeConnections = from->activeConnections;
        to->lastUse = from->lastUse;
        to->lastMountPt = from->lastMountPt;
        to->lastErrTime = from->lastErrTime;
        to->lastErrMsg = from->lastErrMsg;
    }
}

void UserAccountStore::stampUseRemaining(UserAccount *a)
{
    if (!a)
        return;
    qint64 purchased = 0, used = 0;
    AccountDetails::parseUseTimes(&a->byUse, &purchased, &used);
    a->connectedSecRemaining = qMax<qint64>(0, purchased - used);
    a->remainingStampUtc = nowUtc().toSecsSinceEpoch();
    a->changed = true;
}

void UserAccountStore::clearAllUsers()
{
    for (UserAccount *a : qAsConst(m_accounts))
        retire(a);
    m_accounts.clear();
}

void UserAccountStore::removeUserGroup(const QString &id)
{
    if (!m_settings || id.isEmpty())
        return;
    reopenIfFailed();
    m_settings->remove(id);
    syncFile(QStringLiteral("removing account %1").arg(id));
}

void UserAccountStore::removeAccountAt(int index)
{
    if (index < 0 || index >= m_accounts.size())
        return;
    UserAccount *a = m_accounts.takeAt(index);
    if (!a->id.isEmpty())
        removeUserGroup(a->id);
    retire(a);
}

void UserAccountStore::removeAccountByName(const QString &name)
{
    const int i = findUserIndex(name);
    if (i >= 0)
        removeAccountAt(i);
}

// ---------------------------------------------------------------- the file

void UserAccountStore::readRestrictionGroup(const QString &group, UserRestriction *r)
{
    if (!r)
        return;
    m_settings->beginGroup(group);
    r->mode = m_settings->value(QStringLiteral("mode"), 0).toInt();
    r->allow = m_settings->value(QStringLiteral("allow")).toString();
    r->prevent = m_settings->value(QStringLiteral("prevent")).toString();
    r->details = m_settings->value(QStringLiteral("details")).toString();
    m_settings->endGroup();
}

void UserAccountStore::writeRestrictionGroup(const QString &group, UserRestriction *r)
{
    if (!r)
        return;
    m_settings->beginGroup(group);
    m_settings->setValue(QStringLiteral("mode"), r->mode);
    m_settings->setValue(QStringLiteral("allow"), r->allow);
    m_settings->setValue(QStringLiteral("prevent"), r->prevent);
    m_settings->setValue(QStringLiteral("details"), r->details);
    m_settings->endGroup();
}

void UserAccountStore::readAccountGroup(UserAccount *a)
{
    QSettings *s = m_settings;
    a->owner = s->value(QStringLiteral("owner"), QStringLiteral("CA000000")).toString();
    a->name = s->value(QStringLiteral("name"), QStringLiteral("none")).toString();
    a->storedPassword = s->value(QStringLiteral("password")).toString();
    a->password = fromBase64Text(a->storedPassword);
    a->disabled = s->value(QStringLiteral("disabled"), true).toBool();
    a->timeDisabled = s->value(QStringLiteral("disTRestrict"), false).toBool();
    a->reasonText = s->value(QStringLiteral("disRestrictType"), s->value(QStringLiteral("disReason"))).toString();
    a->connectionLimit = s->value(QStringLiteral("connectionLimit"), 1).toInt();
    a->connectionsLifetime = readLong(s, QStringLiteral("connectionsLifetime"), 0);
    a->connectedSec = readLong(s, QStringLiteral("connectedSec"), 0);
    a->connectedSecRemaining = readLong(s, QStringLiteral("connectedSecRemaining"), -1);
    a->bytesIn = readLong(s, QStringLiteral("bytesIn"), 0);
    a->bytesOut = readLong(s, QStringLiteral("bytesOut"), 0);
    a->nmeaCnt = readLong(s, QStringLiteral("nmeaCnt"), 0);
    a->lastUse = readDateTime(s, QStringLiteral("lastUse"), baseTime());
    a->lastMountPt = s->value(QStringLiteral("lastMountPt")).toString();
    a->lastErrTime = readDateTime(s, QStringLiteral("lastErrTime"), baseTime());
    a->lastErrMsg = s->value(QStringLiteral("lastErrMsg")).toString();
    a->emailList = s->value(QStringLiteral("emailList")).toString();
    if (a->emailList.isEmpty())
        a->emailList = defaultEmailFlags();
    a->createRev = s->value(QStringLiteral("createRev")).toString();
    a->createTime = readDateTime(s, QStringLiteral("createTime"), baseTime());
    a->lastEditTime = readDateTime(s, QStringLiteral("lastEditTime"), baseTime());
}

bool UserAccountStore::loadUserFile()
{
    if (!m_settings) {
        log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to find the user entries in file: %1")
                   .arg(QString()));
        return false;
    }
    // An unwritable file is still read: its accounts must keep working.
    if (!QFileInfo(m_settings->fileName()).isWritable())
        log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to <b>WRITE</b> to user entries in file: %1")
                   .arg(m_settings->fileName().toHtmlEscaped()));

    clearAllUsers();
    QStringList groups = m_settings->childGroups();
    std::sort(groups.begin(), groups.end());
    const QStringList rNames = UserAccount::restrictionNames();
    for (const QString &g : qAsConst(groups)) {
        if (!g.startsWith(QLatin1String("UA")))
            continue;
        m_settings->beginGroup(g);
        const QString orgKey = m_settings->value(QStringLiteral("orgKey"), QStringLiteral("none")).toString();
        if (orgKey == QLatin1String("none") || orgKey.isEmpty()) {
            m_settings->endGroup();
            continue;
        }
        auto *a = new UserAccount;
        resetAccount(a, false);
        a->id = orgKey;
        readAccountGroup(a);

        bool ownerNumber = false;
        const int ownerValue = a->owner.toInt(&ownerNumber);
        if (!a->owner.startsWith(QLatin1String("CA")) && ownerNumber && ownerValue >= 1) {
            a->owner.prepend(QStringLiteral("CA"));
            a->changed = true;
            log(4, QStringLiteral("&nbsp;&nbsp;Corrected the customer account entry for <b>%1</b> [%2], Customer Id set to: %3")
                       .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped(), a->owner.toHtmlEscaped()));
        }
        if (a->storedPassword.isEmpty() || a->password.isEmpty())
            log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> Just read an EMPTY password for user: <b>%1</b> "
                                  "(UA# %2)  - Please fix this!")
                       .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped()));
        if (maskStoredPasswords(&a->lastErrMsg))
            a->changed = true;
        a->beingEdited = false;
        for (int i = 0; i < 8; ++i)
            readRestrictionGroup(rNames.at(i), a->restriction(i));

        const qint64 endMs = AccountDetails::detailInt64(&a->byTime, QStringLiteral("EndTimeMsec"), 0);
        if (endMs > 0) {
            a->endTime = QDateTime::fromMSecsSinceEpoch(endMs).toLocalTime();
        } else if (a->byTime.mode > 0) {
            // A restriction without an end time must not become a rolling
            // one-day grant: it counts as expired until an end is set.
            a->endTime = baseTime();
            log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> The user account <b>%1</b> (UA# %2) has an end time "
                                  "restriction but no end time is set; it may not connect until one is set.")
                       .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped()));
        } else {
            a->endTime = nowLocal().addDays(1);
        }
        if (a->byUse.mode == 1)
            stampUseRemaining(a);
        if (a->byGeo.mode == 1) {
            GeoDetails g2;
            AccountDetails::parseGeoDetails(a->byGeo.details, &g2);
            a->geoCircle = {g2.latitude, g2.longitude, g2.radiusKm * 1000.0};
            a->geoNorthWest = {g2.north, g2.west, 0.0};
            a->geoSouthEast = {g2.south, g2.east, 0.0};
            a->geoActive = true;
            a->geoIsRect = g2.shape != QLatin1String("circle");
        }
        m_settings->endGroup();
        m_accounts.append(a);
    }

    if (m_accounts.isEmpty()) {
        log(2, QStringLiteral("<font color=green><b>New Deployment Suggestion:</b></font> <br>You have not yet created any "
                              "User Accounts (NTRIP Clients)<br>Use the <b>Edit Users</b> button in the <i>Caster and "
                              "Clients</i> tab to create new Users<br>"));
        if (isAnonymousAllowed())
            log(2, QStringLiteral("<b>Note:</b> At present anyone can connect because the Caster is set to be <b>Open</b><br>"));
    } else {
        log(6, QStringLiteral("Loaded <b>%L1</b> User Account entries (NTRIP Client Accounts).").arg(m_accounts.size()));
        consistencyChecks();
    }
    if (isAnonymousAllowed())
        log(6, QStringLiteral("<font color=Orange><b>Caution:</b></font> Caster is set to allow anonymous user connections to occur."));
    return true;
}

void UserAccountStore::consistencyChecks()
{
    QString report = QStringLiteral("&nbsp;&nbsp;Checking the User Account entries for consistency... ");
    int findings = 0;
    bool dupes = false;
    const int n = m_accounts.size();
    for (int i = 0; i < n && findings <= 100; ++i) {
        for (int j = 0; j < n; ++j) {
            if (j == i || m_accounts.at(j)->name != m_accounts.at(i)->name)
                continue;
            ++findings;
            dupes = true;
            const QString renamed = m_accounts.at(i)->name + QStringLiteral("-Dupe") + randomString(4);
            report += QStringLiteral("<br>&nbsp;&nbsp;Dupe <font color=red>User name <b>%1</b></font> found with items "
                                     "<b>%2</b> and <b>%3</b>, 2nd has been renamed to: <font color=blue><b>%4</b></font> ")
                          .arg(m_accounts.at(i)->name.toHtmlEscaped(), m_accounts.at(i)->id.toHtmlEscaped(),
                               m_accounts.at(j)->id.toHtmlEscaped(), renamed.toHtmlEscaped());
            m_accounts.at(j)->name = renamed;
            if (findings > 100)
                break;
        }
    }
    for (int a = 0; a < n; ++a) {
        for (int j = 0; j < n; ++j) {
            if (j != a && m_accounts.at(a)->id != QLatin1String("UA000000")
                && m_accounts.at(a)->id == m_accounts.at(j)->id) {
                ++findings;
                dupes = true;
                report += QStringLiteral("<br>&nbsp;&nbsp;Dupe <font color=red>User IDs (<b>%1</b>)</font> for items "
                                         "<b>%2</b> (%3) and <b>%4</b> (%5). ")
                              .arg(m_accounts.at(a)->id.toHtmlEscaped(), m_accounts.at(a)->name.toHtmlEscaped())
                              .arg(a)
                              .arg(m_accounts.at(j)->name.toHtmlEscaped())
                              .arg(j);
            }
            if (findings >= 100)
                break;
        }
    }
    int highest = 0;
    for (const UserAccount *acc : qAsConst(m_accounts)) {
        QString digits = acc->id;
        digits.remove(QStringLiteral("UA"));
        bool ok = false;
        const int v = digits.toInt(&ok);
        if (ok)
            highest = qMax(highest, v);
    }
    bool rangeFixed = false;
    if (m_lastUAnum < highest) {
        report += QStringLiteral("<br>&nbsp;&nbsp;The <font color=red>User IDs range seems disjoint</font> (found %L1 but "
                                 "%L2 is last assigned, was fixed).")
                      .arg(highest)
                      .arg(m_lastUAnum);
        m_lastUAnum = highest;
        storeLastUAnum();
        rangeFixed = true;
    }
    if (!dupes && !rangeFixed) {
        report += QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=green><b>Passed</b></font>.");
        log(6, report);
        return;
    }
    log(2, QStringLiteral("WARNING WARNING WARNING <br>There were odd consistency issues found when loading the User "
                          "Accounts file.<br>Please contact us at: %1 so we can assit you<br>to edit the file and resolve "
                          "this. A summary of the detected issues is shown below.")
               .arg(supportContact()));
    if (findings >= 100)
        log(2, QStringLiteral("WARNING  <br>Checking was stopped after the first <b>100 errors</b> were detected.<br>"
                              "Correct these, and then run again to detect any addtional issues."));
    report += QStringLiteral("<br>");
    log(2, report);
}

void UserAccountStore::writeUserAccount(UserAccount *a)
{
    if (!a || !m_settings)
        return;
    if (a->id == QLatin1String("UA000000") || a->id.isEmpty())
        a->id = nextUserId();
    QSettings *s = m_settings;
    s->beginGroup(a->id);
    s->setValue(QStringLiteral("orgKey"), a->id);
    s->setValue(QStringLiteral("owner"), a->owner);
    s->setValue(QStringLiteral("name"), a->name);
    s->setValue(QStringLiteral("password"), a->storedPassword);
    s->setValue(QStringLiteral("disabled"), a->disabled);
    s->setValue(QStringLiteral("disTRestrict"), a->timeDisabled);
    s->setValue(QStringLiteral("disRestrictType"), a->reasonText);
    s->setValue(QStringLiteral("connectionLimit"), a->connectionLimit);
    if (a->storedPassword.isEmpty())
        log(2, QStringLiteral("<font color=red><b>WARNING:</b></font> Just wrote/saved an EMPTY password for user %1 "
                              "(UA# %2) - Please fix this!")
                   .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped()));
    s->setValue(QStringLiteral("connectionsLifetime"), longValue(a->connectionsLifetime));
    s->setValue(QStringLiteral("connectedSec"), longValue(a->connectedSec));
    s->setValue(QStringLiteral("connectedSecRemaining"), longValue(a->connectedSecRemaining));
    s->setValue(QStringLiteral("bytesIn"), longValue(a->bytesIn));
    s->setValue(QStringLiteral("bytesOut"), longValue(a->bytesOut));
    s->setValue(QStringLiteral("nmeaCnt"), longValue(a->nmeaCnt));
    s->setValue(QStringLiteral("lastUse"), a->lastUse);
    s->setValue(QStringLiteral("lastMountPt"), a->lastMountPt);
    s->setValue(QStringLiteral("lastErrTime"), a->lastErrTime);
    s->setValue(QStringLiteral("lastErrMsg"), a->lastErrMsg);
    if (a->emailList.isEmpty())
        a->emailList = defaultEmailFlags();
    s->setValue(QStringLiteral("emailList"), a->emailList);
    s->setValue(QStringLiteral("createRev"), a->createRev);
    s->setValue(QStringLiteral("createTime"), a->createTime);
    s->setValue(QStringLiteral("lastEditTime"), a->lastEditTime);
    const QStringList rNames = UserAccount::restrictionNames();
    for (int i = 0; i < 8; ++i)
        writeRestrictionGroup(rNames.at(i), a->restriction(i));
    a->changed = false;
    s->endGroup();
}

bool UserAccountStore::saveUserFile(bool full)
{
    if (!m_settings) {
        log(2, QStringLiteral("Error: User account file not correctly setup, save aborted."));
        return false;
    }
    reopenIfFailed();
    QList<UserAccount *> written;
    if (full) {
        m_settings->clear();
        writeMiscHeader();
    }
    for (UserAccount *a : qAsConst(m_accounts)) {
        if (full || a->changed) {
            writeUserAccount(a);
            written.append(a);
        }
    }
    if (syncFile(full ? QStringLiteral("saving all accounts") : QStringLiteral("saving changed accounts")))
        return true;
    // Nothing reached the disk: the records still differ from the file.
    for (UserAccount *a : qAsConst(written))
        a->changed = true;
    return false;
}

bool UserAccountStore::saveAtShutdown()
{
    // A connection the closing caster ends is not booked by its own end, so
    // what it used is booked here, before the file is written.
    for (UserAccount *a : qAsConst(m_accounts)) {
        const QVector<AccountSessionRef> clients = a->activeConnections;
        for (const AccountSessionRef &client : clients) {
            if (client)
                removeConnection(client.data());
        }
    }
    const bool saved = saveUserFile(true);
    saveOptions();
    return saved;
}

// ------------------------------------------------------------------ options

void UserAccountStore::loadOptions()
{
    AppSettings *s = AppSettings::instance();
    UserAccountOptions d;
    m_options.anonymousUser = s->getMisc(QStringLiteral("anonymousUser"), d.anonymousUser).toBool();
    m_options.anonymousUserNeedsEmail =
        m_options.anonymousUser && s->getMisc(QStringLiteral("anonymousUserNeedsEmail"), d.anonymousUserNeedsEmail).toBool();
    m_options.specialUser = s->getMisc(QStringLiteral("specialUser"), d.specialUser).toBool();
    m_options.specialUserPassword = s->getMisc(QStringLiteral("specialUserPassword"), d.specialUserPassword).toString();
    m_options.emOnUsrChanges = s->getMisc(QStringLiteral("emOnUsrChanges"), d.emOnUsrChanges).toBool();
    m_options.emInvoiceReminder = s->getMisc(QStringLiteral("emInvoiceReminder"), d.emInvoiceReminder).toBool();
    m_options.emReminders = s->getMisc(QStringLiteral("emReminders"), d.emReminders).toBool();
    m_options.em1month = s->getMisc(QStringLiteral("em1month"), d.em1month).toBool();
    m_options.em1week = s->getMisc(QStringLiteral("em1week"), d.em1week).toBool();
    m_options.em1day = s->getMisc(QStringLiteral("em1day"), d.em1day).toBool();
    m_options.emCCadmin = s->getMisc(QStringLiteral("emCCadmin"), d.emCCadmin).toBool();
    m_options.defaultUseTime = s->getMisc(QStringLiteral("defaultUseTime"), d.defaultUseTime).toString();
    m_options.defaultUseTimeSec = s->getMisc(QStringLiteral("defaultUseTimeSec"), d.defaultUseTimeSec).toLongLong();
    m_options.userRptPre = s->getMisc(QStringLiteral("userRptPre")).toString();
    if (m_options.userRptPre.isEmpty())
        m_options.userRptPre = QStringLiteral("The below report summarizes various details about your User Account on our NTRIP Caster.<br>");
    m_options.userRptPost = s->getMisc(QStringLiteral("userRptPost")).toString();
    if (m_options.userRptPost.isEmpty())
        m_options.userRptPost = QStringLiteral("<br>For any issues with setup or use, please contact us at the above eMail or by phone.<br>");
}

void UserAccountStore::saveOptions()
{
    AppSettings *s = AppSettings::instance();
    s->setMisc(QStringLiteral("anonymousUser"), m_options.anonymousUser);
    s->setMisc(QStringLiteral("anonymousUserNeedsEmail"), m_options.anonymousUserNeedsEmail);
    s->setMisc(QStringLiteral("specialUser"), m_options.specialUser);
    s->setMisc(QStringLiteral("emOnUsrChanges"), m_options.emOnUsrChanges);
    s->setMisc(QStringLiteral("emInvoiceReminder"), m_options.emInvoiceReminder);
    s->setMisc(QStringLiteral("emReminders"), m_options.emReminders);
    s->setMisc(QStringLiteral("em1month"), m_options.em1month);
    s->setMisc(QStringLiteral("em1week"), m_options.em1week);
    s->setMisc(QStringLiteral("em1day"), m_options.em1day);
    s->setMisc(QStringLiteral("emCCadmin"), m_options.emCCadmin);
    s->setMisc(QStringLiteral("userRptPre"), m_options.userRptPre);
    s->setMisc(QStringLiteral("userRptPost"), m_options.userRptPost);
    s->setMisc(QStringLiteral("defaultUseTime"), m_options.defaultUseTime);
    s->setMisc(QStringLiteral("defaultUseTimeSec"), m_options.defaultUseTimeSec);
    // The built-in password is a setting of its own; it is written once so
    // the operator finds it, and never changed here.
    if (!s->getMisc(QStringLiteral("specialUserPassword")).isValid())
        s->setMisc(QStringLiteral("specialUserPassword"), m_options.specialUserPassword);
}

static bool markSent(UserAccount *a, const QString &from, const QString &to)
{
    if (!a || !a->emailList.contains(from))
        return false;
    a->emailList.replace(from, to);
    a->changed = true;
    return true;
}

bool UserAccountStore::markOneDaySent(int index)
{
    return markSent(getUserAt(index), QStringLiteral("1D=N"), QStringLiteral("1D=Y"));
}

bool UserAccountStore::markOneWeekSent(int index)
{
    return markSent(getUserAt(index), QStringLiteral("1W=N"), QStringLiteral("1W=Y"));
}

bool UserAccountStore::markOneMonthSent(int index)
{
    return markSent(getUserAt(index), QStringLiteral("1M=N"), QStringLiteral("1M=Y"));
}

// ------------------------------------------------------------------ queries

int UserAccountStore::findUserIndex(const QString &name) const
{
    for (int i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts.at(i)->name == name)
            return i;
    }
    return -1;
}

int UserAccountStore::findUserIndexByLabel(const QString &label) const
{
    QString name = label;
    name.replace(QChar(0x2011), QLatin1Char('-'));
    return findUserIndex(name);
}

int UserAccountStore::findUserIndexById(const QString &id) const
{
    if (id.isEmpty() || id == QLatin1String("UA000000"))
        return -1;
    for (int i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts.at(i)->id == id)
            return i;
    }
    return -1;
}

UserAccount *UserAccountStore::findUserById(const QString &id) const
{
    return getUserAt(findUserIndexById(id));
}

int UserAccountStore::indexOfAccount(const UserAccount *account) const
{
    if (!account)
        return -1;
    for (int i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts.at(i) == account)
            return i;
    }
    return -1;
}

UserAccount *UserAccountStore::getUserAt(int index) const
{
    return index >= 0 && index < m_accounts.size() ? m_accounts.at(index) : nullptr;
}

QString UserAccountStore::getUserNameAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->name : QString();
}

QString UserAccountStore::getUserIdAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->id : QString();
}

QString UserAccountStore::getOwnerAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->owner : QString();
}

QString UserAccountStore::getOwnerOfUser(const QString &name) const
{
    return getOwnerAt(findUserIndex(name));
}

QStringList UserAccountStore::ownersOfUsers(const QStringList &names) const
{
    QStringList owners;
    for (const QString &n : names)
        owners.append(getOwnerOfUser(n));
    return owners;
}

QStringList UserAccountStore::getUserNames() const
{
    QStringList names;
    for (const UserAccount *a : m_accounts)
        names.append(a->name);
    return names;
}

bool UserAccountStore::namesEqualIgnoringCase(const QString &text, QStringList *out) const
{
    bool none = true;
    for (const UserAccount *a : m_accounts) {
        if (a->name.compare(text, Qt::CaseInsensitive) == 0) {
            if (out)
                out->append(a->name);
            none = false;
        }
    }
    return none;
}

bool UserAccountStore::namesContaining(const QString &text, QStringList *out) const
{
    bool none = true;
    for (const UserAccount *a : m_accounts) {
        if (a->name.contains(text, Qt::CaseInsensitive)) {
            if (out)
                out->append(a->name);
            none = false;
        }
    }
    return none;
}

QDateTime UserAccountStore::endTimeAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->endTime : QDateTime();
}

bool UserAccountStore::hasEndTimeRestriction(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && a->byTime.mode > 0;
}

bool UserAccountStore::hasUseTimeRestriction(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && a->byUse.mode == 1;
}

bool UserAccountStore::remindsOneDay(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && !a->emailList.contains(QLatin1String("1D=N"));
}

bool UserAccountStore::remindsOneWeek(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && !a->emailList.contains(QLatin1String("1W=N"));
}

bool UserAccountStore::remindsOneMonth(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && !a->emailList.contains(QLatin1String("1M=N"));
}

bool UserAccountStore::remindsAny(int index) const
{
    const UserAccount *a = getUserAt(index);
    if (!a)
        return false;
    if (!a->emailList.contains(QLatin1String("1D=N")))
        return true;
    return !(a->emailList.contains(QLatin1String("1W=N")) && a->emailList.contains(QLatin1String("1M=N")));
}

bool UserAccountStore::isZeroLLH(const LLH &llh)
{
    return llh.latitude == 0.0 && llh.longitude == 0.0 && llh.height == 0.0;
}

void UserAccountStore::releaseOwner(const QString &customerId)
{
    for (UserAccount *a : qAsConst(m_accounts)) {
        if (a->owner == customerId)
            a->owner = QStringLiteral("CA000000");
    }
}

QString UserAccountStore::activeMountPointsText(UserAccount *account, const QString &separator, int maxShown) const
{
    if (!account)
        return QString();
    const int count = account->activeCount();
    if (count == 0)
        return QString();
    if (count > maxShown)
        return QStringLiteral("%L1 Bases").arg(count);
    QStringList items;
    for (int i = 0; i < account->activeConnections.size(); ++i) {
        const AccountSession *c = account->activeConnections.at(i);
        if (!c || c->isDisconnectRequested())
            continue;
        items.append(QStringLiteral("<nobr>%1&nbsp;[i=%2&nbsp;#%3&nbsp;frm:&nbsp;%4]</nobr>")
                         .arg(c->mountPt().displayName().toHtmlEscaped())
                         .arg(i)
                         .arg(c->mountPt().slotLabel(), c->mountPt().ipPortText(false).toHtmlEscaped()));
    }
    items.sort(Qt::CaseSensitive);
    return items.join(separator);
}

QString UserAccountStore::useTimeCellText(const UserAccount *account) const
{
    if (!account || account->byUse.mode != 1)
        return QString();
    qint64 purchased = 0, used = 0;
    AccountDetails::parseUseTimes(&account->byUse, &purchased, &used);
    const QString none = QStringLiteral("<font color=red><b>NONE</b></font>");
    return QStringLiteral("<nobr>Allowed connection times:</nobr><br><nobr>&nbsp;&nbsp;Purchased: <b>%1</b></nobr> %2<br>"
                          "<nobr>&nbsp;&nbsp;Time Used: <b>%3</b></nobr> %4<br><nobr>&nbsp;&nbsp;Time Left: <b>%5</b> %6</nobr>")
        .arg(durationText(purchased * 1000, false, true), purchased <= 0 ? none : QString(),
             durationText(used * 1000, false, true), used <= 0 ? QStringLiteral("<b>NONE</b>") : QString(),
             durationText(account->connectedSecRemaining * 1000, false, true),
             account->connectedSecRemaining <= 0 ? none : QString());
}
