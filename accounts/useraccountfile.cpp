// The accounts file of the user account store: opening (owner-only, a
// damaged file copied aside), loading with its consistency checks, saving
// whole or changed records, and the one-time conversion of the older file.
#include "accounts/useraccountfile.h"

#include "foundation/leftoutnames.h"
#include "foundation/inidisplayvalues.h"

#include "accounts/accountsserver.h"
#include "accounts/useraccountstore.h"
#include "foundation/appsettings.h"
#include "foundation/listsetting.h"
#include "foundation/recordreader.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/settingssync.h"
#include "foundation/lastwholecopy.h"
#include "foundation/storedfiles.h"
#include "foundation/storeopening.h"
#include "foundation/timetexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>

#include <algorithm>

namespace {

const QFile::Permissions kAccountFileMode = QFile::ReadOwner | QFile::WriteOwner;
const char kStampFormat[] = "ddd MMMM d yyyy hh:mm:ss ap";

QString cStamp(const QDateTime &t)
{
    return QLocale::c().toString(t, QLatin1String(kStampFormat));
}

QDateTime fileNowUtc()
{
    return Clock::instance()->nowUtc();
}

QDateTime fileNowLocal()
{
    return Clock::instance()->nowUtc().toLocalTime();
}

// Counters are values an operator may read and edit by hand: they are
// written as plain decimal numbers. The serialized long-variant form older
// files hold reads as well.
QVariant longValue(qint64 v)
{
    return QString::number(v);
}

// The keys of an account group that the store reads and writes, outside
// its restriction groups; any other key means nothing to an account and
// goes at the next full save. Those that decide whether the account may log
// in come from the list of admission values.
const QStringList &accountKeys()
{
    static const QStringList keys = [] {
        QStringList list = {
            QStringLiteral("orgKey"), QStringLiteral("owner"), QStringLiteral("disRestrictType"),
            QStringLiteral("disReason"), QStringLiteral("connectionsLifetime"), QStringLiteral("connectedSec"),
            QStringLiteral("connectedSecRemaining"), QStringLiteral("bytesIn"), QStringLiteral("bytesOut"),
            QStringLiteral("nmeaCnt"), QStringLiteral("lastUse"), QStringLiteral("lastMountPt"),
            QStringLiteral("lastErrTime"), QStringLiteral("lastErrMsg"), QStringLiteral("emailList"),
            QStringLiteral("createRev"), QStringLiteral("createTime"), QStringLiteral("lastEditTime"),
            QStringLiteral("last50MailTime"), QStringLiteral("last20MailTime"), QStringLiteral("lastNoTimeMailTime"),
            QStringLiteral("damaged")};
        // Restriction keys ("byTime/mode") belong to their groups.
        for (const QString &key : recordAdmissionKeys(AdmissionFile::Accounts)) {
            if (!key.contains(QLatin1Char('/')))
                list << key;
        }
        return list;
    }();
    return keys;
}

// Why the current account group (`group`) cannot be loaded as it stands;
// empty when it can.
QString groupDamage(QSettings *s, const QString &group, const QVector<AdmissionDoubt> &doubts)
{
    if (const QString mark = RecordReader::damageMark(s); !mark.isEmpty())
        return mark;
    if (const QString unread = unreadKeysDamage(s); !unread.isEmpty())
        return unread;
    // A value that decides whether the account may log in and that the
    // file does not give with certainty: loaded, it could let in more than
    // the operator wrote.
    for (const AdmissionDoubt &d : doubts) {
        if (d.key.startsWith(group + QLatin1Char('/')))
            return QStringLiteral("its %1 %2").arg(d.key.mid(group.size() + 1), d.why);
    }
    const QString orgKey = s->value(QStringLiteral("orgKey")).toString();
    if (orgKey.isEmpty() || orgKey == QLatin1String("none"))
        return QStringLiteral("its orgKey is missing");
    if (!s->contains(QStringLiteral("name")))
        return QStringLiteral("its name is missing");
    if (!s->contains(QStringLiteral("password")))
        return QStringLiteral("its password is missing");
    const QByteArray stored = s->value(QStringLiteral("password")).toString().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(stored, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return QStringLiteral("its password is not valid Base64");
    return QString();
}

// The key of the time a use-time mark's mail was accepted by the mail server.
QString useMailKey(int mark)
{
    static const char *const keys[UserAccount::UseMarkCount] = {"last50MailTime", "last20MailTime", "lastNoTimeMailTime"};
    return QString::fromLatin1(keys[mark]);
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

// What only the running caster holds of an account (its live connections,
// mails on their way, time held back while edited) goes with the record.
void keepRunState(UserAccount *fresh, const UserAccount &own)
{
    fresh->activeConnections = own.activeConnections;
    fresh->beingEdited = own.beingEdited;
    fresh->remainingStampUtc = own.remainingStampUtc;
    fresh->pendingUseSec = own.pendingUseSec;
    fresh->listA = own.listA;
    fresh->listB = own.listB;
    // Not written yet: the next write takes it.
    fresh->changed = fresh->changed || own.changed;
    for (int m = 0; m < UserAccount::UseMarkCount; ++m) {
        fresh->useMail[m].onItsWay = own.useMail[m].onItsWay;
        fresh->useMail[m].retryAt = own.useMail[m].retryAt;
    }
}

template<typename T>
void takeOwn(UserAccount *fresh, const UserAccount &own, const UserAccount &before, T UserAccount::*field)
{
    if (!(own.*field == before.*field))
        fresh->*field = own.*field;
}

// The caster's own change to an account since the file last held it (`own`
// against `before`) applied to the file as read again (`fresh`): a value the
// caster changed takes its value, one it left takes the file's, and a
// counter adds what the caster counted since to the file's.
void applyOwnChange(UserAccount *fresh, const UserAccount &own, const UserAccount &before)
{
    for (qint64 UserAccount::*counter : {&UserAccount::connectionsLifetime, &UserAccount::connectedSec,
                                         &UserAccount::bytesIn, &UserAccount::bytesOut, &UserAccount::nmeaCnt})
        fresh->*counter += own.*counter - before.*counter;
    if (own.storedPassword != before.storedPassword) {
        fresh->storedPassword = own.storedPassword;
        fresh->password = own.password;
    }
    for (QString UserAccount::*text : {&UserAccount::owner, &UserAccount::name, &UserAccount::reasonText,
                                       &UserAccount::lastMountPt, &UserAccount::createRev, &UserAccount::emailList,
                                       &UserAccount::lastErrMsg})
        takeOwn(fresh, own, before, text);
    for (bool UserAccount::*flag : {&UserAccount::disabled, &UserAccount::timeDisabled})
        takeOwn(fresh, own, before, flag);
    for (QDateTime UserAccount::*time : {&UserAccount::lastUse, &UserAccount::createTime, &UserAccount::lastEditTime,
                                         &UserAccount::lastErrTime})
        takeOwn(fresh, own, before, time);
    takeOwn(fresh, own, before, &UserAccount::connectionLimit);
    takeOwn(fresh, own, before, &UserAccount::connectedSecRemaining);
    for (int m = 0; m < UserAccount::UseMarkCount; ++m) {
        if (own.useMail[m].acceptedAt != before.useMail[m].acceptedAt)
            fresh->useMail[m].acceptedAt = own.useMail[m].acceptedAt;
    }
    // The use time the caster booked adds to the file's, whatever else of
    // the group the file holds now.
    UseTimeDetails ownUse, beforeUse, freshUse;
    AccountDetails::parseUseDetails(own.byUse.details, &ownUse);
    AccountDetails::parseUseDetails(before.byUse.details, &beforeUse);
    AccountDetails::parseUseDetails(fresh->byUse.details, &freshUse);
    UserRestriction ownUseGroup = own.byUse;
    if (ownUse.usedSec != beforeUse.usedSec) {
        ownUseGroup.details = before.byUse.details;
        if (ownUseGroup == before.byUse && fresh->byUse.mode == 1) {
            QStringList items = fresh->byUse.details.split(QLatin1Char(','), Qt::SkipEmptyParts);
            while (items.size() < 2)
                items.append(QString());
            const qint64 used = qMax<qint64>(0, freshUse.usedSec + ownUse.usedSec - beforeUse.usedSec);
            items[0] = QStringLiteral("timeP=%1").arg(freshUse.purchasedSec);
            items[1] = QStringLiteral("timeU=%1").arg(used);
            fresh->byUse.details = items.join(QLatin1Char(','));
            fresh->connectedSecRemaining = qMax<qint64>(0, freshUse.purchasedSec - used);
        } else {
            fresh->byUse = own.byUse;
        }
    } else {
        takeOwn(fresh, own, before, &UserAccount::byUse);
    }
    for (UserRestriction UserAccount::*group : {&UserAccount::byAgent, &UserAccount::byBase, &UserAccount::byIP,
                                                &UserAccount::byMac, &UserAccount::byData})
        takeOwn(fresh, own, before, group);
    // What the loader works out of a group follows the group.
    if (!(own.byTime == before.byTime)) {
        fresh->byTime = own.byTime;
        fresh->endTime = own.endTime;
    }
    if (!(own.byGeo == before.byGeo)) {
        fresh->byGeo = own.byGeo;
        fresh->geoCircle = own.geoCircle;
        fresh->geoNorthWest = own.geoNorthWest;
        fresh->geoSouthEast = own.geoSouthEast;
        fresh->geoActive = own.geoActive;
        fresh->geoIsRect = own.geoIsRect;
    }
    keepRunState(fresh, own);
}

} // namespace

bool UserAccountFile::isAccountKey(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('/'));
    if (parts.size() < 2 || !parts.first().startsWith(QLatin1String("UA")))
        return true;
    if (parts.size() == 2)
        return accountKeys().contains(parts.at(1));
    return parts.size() == 3 && UserAccount::restrictionNames().contains(parts.at(1))
        && QStringList({QStringLiteral("mode"), QStringLiteral("allow"), QStringLiteral("prevent"),
                        QStringLiteral("details")})
               .contains(parts.at(2));
}

UserAccountFile::UserAccountFile(UserAccountStore &store)
    : m_store(store)
{
}

UserAccountFile::~UserAccountFile() = default;

QString UserAccountFile::fileName() const
{
    return m_settings ? m_settings->fileName() : QString();
}

bool UserAccountFile::init(const QString &folder, const QString &fileName, const QString &oldFileName)
{
    m_oldFileName = oldFileName;
    const QString base = folder.isEmpty() ? DataFolder::path() : folder;
    m_folder = base.endsWith(QLatin1Char('/')) ? base.chopped(1) : base;
    if (fileName.isEmpty()) {
        m_store.log(2, QStringLiteral("ERROR: No file path provided in for user accounts file - unable to function."));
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
    // Without its copy it stays as it is until one can be made (mayWrite).
    if (m_settings->status() == QSettings::FormatError && !m_held.isHeld())
        replaceByWhatWasRead();
    // The file as read is what the caster holds from now on.
    LastWholeCopy::keepWhole(path);
    m_opened = true;
    return true;
}

void UserAccountFile::replaceByWhatWasRead()
{
    const QString path = m_settings->fileName();
    m_settings.reset();
    QFile::remove(path);
    openFile(path);
    saveUserFile(true);
}

bool UserAccountFile::mayWrite(const QString &what)
{
    const auto log = [this](const QString &text, bool isError) {
        m_store.log(2, (isError ? QStringLiteral("<font color=red><b>ERROR:</b></font> ") : QString()) + text.toHtmlEscaped());
    };
    switch (m_held.mayWrite(m_settings->fileName(), what, &m_lastWriteError, log)) {
    case HeldFile::Write::Held:
        return false;
    case HeldFile::Write::Free:
        return true;
    case HeldFile::Write::Copied:
        break;
    }
    if (m_replaceWhenCopied) {
        m_replaceWhenCopied = false;
        replaceByWhatWasRead();
    } else if (!m_leftOut.isEmpty()) {
        // The marks of the groups left out were held back with the file.
        saveUserFile(true);
    }
    return !m_held.isHeld();
}

void UserAccountFile::tell(const QString &text)
{
    m_store.log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> ") + text.toHtmlEscaped());
    tellOnStderr(text);
}

bool UserAccountFile::openFile(const QString &path)
{
    m_held.reset();
    m_replaceWhenCopied = false;
    StoreOpening::Store store;
    store.what = QStringLiteral("user accounts file");
    store.kind = AdmissionFile::Accounts;
    store.dropsDisplayValues = true;
    store.tellLater = [this](const QString &text) {
        m_store.log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> ") + text.toHtmlEscaped());
    };
    const StoreOpening found = StoreOpening::open(path, store);
    for (const QString &note : found.notes)
        tell(note);
    if (found.held)
        m_held.hold(QStringLiteral("cut"));
    // A file whose last line has no end: its last line is used as read,
    // unless it decides whether the account may log in.
    m_cutKey = found.text.cutKey();
    m_doubts = found.doubts;
    m_text = found.text;
    if (found.displayValuesDropped)
        m_store.log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> The user accounts file <b>%1</b> held %2 "
                                      "value(s) of a display type, which were dropped. The file as it was is kept as "
                                      "<b>%3</b>.")
                           .arg(path.toHtmlEscaped())
                           .arg(found.displayValuesDropped)
                           .arg(found.displayCopy.toHtmlEscaped()));
    m_settings.reset(new QSettings(path, QSettings::IniFormat));
    m_settings->setIniCodec("UTF-8");
    m_settings->setAtomicSyncRequired(true);
    LastWholeCopy::watchWrites(m_settings.get());
    // Groups are parsed on first use; parse them all now so that a damaged
    // file is noticed before anything writes to it.
    m_settings->allKeys();
    if (m_settings->status() != QSettings::NoError) {
        const bool formatError = m_settings->status() == QSettings::FormatError;
        const QString copy = QFile::exists(path) ? keepDatedCopy(path, QStringLiteral("bad")) : QString();
        if (copy.isEmpty() && formatError) {
            m_held.hold(QStringLiteral("bad"));
            m_replaceWhenCopied = true;
        }
        tell(QStringLiteral("The user accounts file %1 could not be read completely (%2). %3")
                 .arg(path, formatError ? QStringLiteral("format error") : QStringLiteral("access error"),
                      !copy.isEmpty() ? QStringLiteral("A copy was kept as %1.").arg(copy)
                                      : formatError ? HeldFile::noCopyText() : QStringLiteral("No copy of it could be made.")));
    }
    return true;
}

void UserAccountFile::writeMiscHeader()
{
    m_settings->beginGroup(QStringLiteral("Misc"));
    m_settings->setValue(QStringLiteral("created"), cStamp(fileNowUtc()));
    m_settings->setValue(QStringLiteral("createRev"), QStringLiteral("veskNTRIP Caster %1").arg(QStringLiteral(VESK_RELEASE)));
    m_settings->setValue(QStringLiteral("meta1"), QStringLiteral("Just a test value to confirm file writes"));
    m_settings->setValue(QStringLiteral("meta2"), QStringLiteral("Tom kept a blue kite at a barn near an old red mill ok"));
    m_settings->setValue(QStringLiteral("meta3"),
                         QStringLiteral("Blue Owl Choir - 3/2/91 - Elm Park Arena, Dover, Kent, UK"));
    m_settings->endGroup();
}

bool UserAccountFile::syncFile(const QString &what)
{
    if (!m_settings)
        return false;
    if (syncSettingsChecked(m_settings.get())) {
        QFile::setPermissions(m_settings->fileName(), kAccountFileMode);
        m_lastWriteError.clear();
        return true;
    }
    m_lastWriteError = QStringLiteral("Unable to write the user accounts file %1 while %2.")
                           .arg(m_settings->fileName(), what);
    m_store.log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> ") + m_lastWriteError.toHtmlEscaped()
                       + QStringLiteral(" The file on disk was left as it was."));
    // The settings object keeps its first error for good: the next write
    // starts afresh on the file, so it can succeed and be seen to.
    m_reopenSettings = true;
    return false;
}

void UserAccountFile::reopenIfFailed()
{
    if (!m_settings || !m_reopenSettings)
        return;
    m_reopenSettings = false;
    const QString path = m_settings->fileName();
    m_settings.reset(new QSettings(path, QSettings::IniFormat));
    m_settings->setIniCodec("UTF-8");
    m_settings->setAtomicSyncRequired(true);
    LastWholeCopy::watchWrites(m_settings.get());
}

bool UserAccountFile::detectAndUpdate(const QString &oldName, const QString &newName, bool newFileCreated)
{
    const QString oldPath = m_folder + QLatin1Char('/') + oldName;
    const QString newPath = m_folder + QLatin1Char('/') + newName;
    const bool oldExists = !oldName.isEmpty() && QFile::exists(oldPath);
    const bool newExists = QFile::exists(newPath);
    if (oldExists && newExists && !newFileCreated) {
        m_store.log(4, QStringLiteral("<font color=blue><b>ISSUE:</b></font>, An older (outdated) user file was found: <b>%1</b>, "
                                      "this has been renamed.<br>If you are trying to import another set of users, contact us "
                                      "at %2 for assistance.")
                           .arg(oldPath.toHtmlEscaped(), supportContact()));
        const QString conflict = m_folder + QStringLiteral("/conflict_") + oldName;
        QFile::remove(conflict);
        if (QFile::rename(oldPath, conflict))
            QFile::setPermissions(conflict, kAccountFileMode);
        return false;
    }
    if (oldExists && newExists && newFileCreated)
        return convertOldFile(oldPath, newPath);
    if (newExists && newFileCreated) {
        m_store.log(6, QStringLiteral("Using new style User file: <b>%1</b><br>").arg(newPath.toHtmlEscaped()));
        return false;
    }
    if (!oldExists && !newExists) {
        m_store.log(4, QStringLiteral("<font color=red><b>ERROR:</b></font>, aborting; unable to find User Account file: "
                                      "<b>%1</b><br>")
                           .arg(newPath.toHtmlEscaped()));
        return false;
    }
    return true;
}

bool UserAccountFile::convertOldFile(const QString &oldPath, const QString &newPath)
{
    m_store.log(6, QStringLiteral("<font color=green><b>NOTE:</b></font> Performing <b>one-time system upgrade</b> for new "
                                  "release...<br>&nbsp;&nbsp;Will convert older file at: %1<br>&nbsp;&nbsp;To current format as "
                                  "file: %2")
                       .arg(oldPath.toHtmlEscaped(), newPath.toHtmlEscaped()));
    QFile file(oldPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_store.log(4, QStringLiteral("<font color=red><b>ERROR:</b></font> Cannot read older client user file: <br>&nbsp; "
                                      "%1:&nbsp; %2 <br>")
                           .arg(oldPath.toHtmlEscaped(), file.errorString().toHtmlEscaped()));
        return false;
    }
    const QDateTime t = fileNowLocal();
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList f = line.split(QLatin1Char(','));
        while (f.size() < 5)
            f.append(QStringLiteral("xx"));
        auto *a = new UserAccount;
        m_store.resetAccount(a, true);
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
            a->createTime = UserAccountStore::baseTime();
        } else {
            a->createRev = note.mid(blank + 1).trimmed();
            a->createTime = QDateTime::fromString(note.left(blank), Qt::TextDate);
            if (!a->createTime.isValid())
                m_store.log(4, QStringLiteral("Minor error; unable to translate user creation time for <b>%1</b>")
                                   .arg(a->name.toHtmlEscaped()));
        }
        a->emailList.clear();
        a->lastEditTime = t;
        m_store.appendAccount(a);
    }
    saveUserFile(true);
    m_store.saveOptions();
    m_store.log(6, QStringLiteral("<font color=green><b>NOTE:</b></font> The list of %L1 prior users (from file: %2) was "
                                  "translated to the curent format.<br>")
                       .arg(m_store.accounts().size())
                       .arg(m_oldFileName.toHtmlEscaped()));
    file.close();
    const QString renamed = m_folder + QStringLiteral("/old_") + QFileInfo(oldPath).fileName();
    const bool ok = QFile::rename(oldPath, renamed);
    if (ok)
        QFile::setPermissions(renamed, kAccountFileMode);
    m_store.clearAllUsers();
    return ok;
}

void UserAccountFile::removeUserGroup(const QString &id)
{
    if (!m_settings || id.isEmpty() || !mayWrite(QStringLiteral("removing account %1").arg(id)))
        return;
    reopenIfFailed();
    reloadIfChanged();
    m_settings->remove(id);
    if (syncFile(QStringLiteral("removing account %1").arg(id)))
        m_asWritten.remove(id);
}

void UserAccountFile::readRestrictionGroup(RecordReader &read, const QString &group, UserRestriction *r)
{
    if (!r)
        return;
    const QString at = group + QLatin1Char('/');
    // The editor writes a mode of three bits: on, the allow list, the
    // prevent list. Any other number ("-4") turns no fence on with certainty.
    r->mode = int(read.number(at + QStringLiteral("mode"), 0, 0, 7));
    // Hand-written lists may stand without quotes.
    r->allow = read.freeText(at + QStringLiteral("allow"));
    r->prevent = read.freeText(at + QStringLiteral("prevent"));
    r->details = read.freeText(at + QStringLiteral("details"));
}

void UserAccountFile::writeRestrictionGroup(const QString &group, UserRestriction *r)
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

void UserAccountFile::readAccountGroup(RecordReader &read, UserAccount *a)
{
    a->owner = read.text(QStringLiteral("owner"), QStringLiteral("CA000000"));
    a->name = read.text(QStringLiteral("name"), QStringLiteral("none"));
    a->storedPassword = read.secret(QStringLiteral("password"));
    a->password = fromBase64Text(a->storedPassword);
    a->disabled = read.switchOn(QStringLiteral("disabled"), true);
    a->timeDisabled = read.switchOn(QStringLiteral("disTRestrict"), false);
    a->reasonText = read.freeText(QStringLiteral("disRestrictType"), read.freeText(QStringLiteral("disReason")));
    a->connectionLimit = int(read.number(QStringLiteral("connectionLimit"), 1));
    a->connectionsLifetime = read.number(QStringLiteral("connectionsLifetime"), 0);
    a->connectedSec = read.number(QStringLiteral("connectedSec"), 0);
    a->connectedSecRemaining = read.number(QStringLiteral("connectedSecRemaining"), -1);
    a->bytesIn = read.number(QStringLiteral("bytesIn"), 0);
    a->bytesOut = read.number(QStringLiteral("bytesOut"), 0);
    a->nmeaCnt = read.number(QStringLiteral("nmeaCnt"), 0);
    // The account keeps its times in local time.
    a->lastUse = read.dateTime(QStringLiteral("lastUse"), UserAccountStore::baseTime()).toLocalTime();
    a->lastMountPt = read.text(QStringLiteral("lastMountPt"));
    a->lastErrTime = read.dateTime(QStringLiteral("lastErrTime"), UserAccountStore::baseTime()).toLocalTime();
    a->lastErrMsg = read.freeText(QStringLiteral("lastErrMsg"));
    a->emailList = read.freeText(QStringLiteral("emailList"));
    if (a->emailList.isEmpty())
        a->emailList = UserAccountStore::defaultEmailFlags();
    a->createRev = read.freeText(QStringLiteral("createRev"));
    // An account written by hand may lack them: they stay unknown (invalid)
    // rather than taking a made-up date that a save would then keep as real.
    a->createTime = read.dateTime(QStringLiteral("createTime")).toLocalTime();
    a->lastEditTime = read.dateTime(QStringLiteral("lastEditTime")).toLocalTime();
    for (int m = 0; m < UserAccount::UseMarkCount; ++m)
        a->useMail[m].acceptedAt = read.dateTime(useMailKey(m)).toUTC();
    const QStringList rNames = UserAccount::restrictionNames();
    for (int i = 0; i < rNames.size(); ++i)
        readRestrictionGroup(read, rNames.at(i), a->restriction(i));
}

bool UserAccountFile::loadUserFile()
{
    if (!m_settings) {
        m_store.log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to find the user entries in file: %1")
                           .arg(QString()));
        return false;
    }
    // An unwritable file is still read: its accounts must keep working.
    if (!QFileInfo(m_settings->fileName()).isWritable())
        m_store.log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to <b>WRITE</b> to user entries in file: %1")
                           .arg(m_settings->fileName().toHtmlEscaped()));

    m_store.clearAllUsers();
    m_leftOut.clear();
    m_asWritten.clear();
    // Keys no read reaches (a hand-written "[UA000002/]" then "name=..." is
    // the key "UA000002//name") are read under the names a read reaches once
    // the file is kept in a copy; a file still waiting for a copy is neither
    // changed nor marked, and the groups of such keys are left out.
    const QString strayNote = strayKeysAtOpening(m_settings.get(), &m_held, WithoutCopy::LeaveAsIs, nullptr, isAccountKey);
    if (!strayNote.isEmpty())
        tell(strayNote);
    const bool writable = !m_held.isHeld();
    QStringList groups = m_settings->childGroups();
    std::sort(groups.begin(), groups.end());
    for (const QString &g : qAsConst(groups)) {
        if (!g.startsWith(QLatin1String("UA")))
            continue;
        m_settings->beginGroup(g);
        const QString orgKey = m_settings->value(QStringLiteral("orgKey")).toString();
        QString damage = groupDamage(m_settings.get(), g, m_doubts);
        // The whole record is read through one typed reader: any value it
        // cannot read with certainty, whatever its key, leaves it out.
        RecordReader read(m_settings.get(), g, m_text);
        auto *a = new UserAccount;
        m_store.resetAccount(a, false);
        a->id = orgKey;
        readAccountGroup(read, a);
        if (damage.isEmpty())
            damage = read.doubt();
        if (!damage.isEmpty()) {
            delete a;
            // Loaded, it would mean something else (a missing key's
            // default): it is left out, and kept in the file as read,
            // marked, until the operator mends it.
            // A key it sets more than once goes back with every value.
            QVariantMap held = read.repeatedValues();
            keepHeldValues(&held, g + QLatin1Char('/'), m_doubts);
            held.insert(QStringLiteral("damaged"), damage);
            QVariantMap keys = groupValuesAsRead(m_settings.get());
            keys.insert(held);
            m_leftOut.insert(g, keys);
            if (writable) {
                for (auto kv = held.cbegin(); kv != held.cend(); ++kv)
                    m_settings->setValue(kv.key(), kv.value());
            }
            m_settings->endGroup();
            tell(QStringLiteral("The account group [%1] (%2) of the user accounts file %3 cannot be used: %4. It is left "
                                "out (its user cannot log in) and kept in the file as it was, marked with the key "
                                "\"damaged\"; mend the group and remove that key while the caster is stopped.")
                     .arg(g, listSettingText(keys.value(QStringLiteral("name"), QStringLiteral("no name"))),
                          m_settings->fileName(), damage));
            continue;
        }

        bool ownerNumber = false;
        const int ownerValue = a->owner.toInt(&ownerNumber);
        if (!a->owner.startsWith(QLatin1String("CA")) && ownerNumber && ownerValue >= 1) {
            a->owner.prepend(QStringLiteral("CA"));
            a->changed = true;
            m_store.log(4, QStringLiteral("&nbsp;&nbsp;Corrected the customer account entry for <b>%1</b> [%2], Customer Id set to: %3")
                               .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped(), a->owner.toHtmlEscaped()));
        }
        // An empty password is no credential: the account logs in nowhere
        // until one is set (UserAccountLogin refuses it).
        if (a->storedPassword.isEmpty() || a->password.isEmpty())
            tell(QStringLiteral("The account group [%1] (%2) of the user accounts file %3 has an empty password: its "
                                "user cannot log in until a password is set.")
                     .arg(g, a->name, m_settings->fileName()));
        if (maskStoredPasswords(&a->lastErrMsg))
            a->changed = true;
        a->beingEdited = false;

        const qint64 endMs = AccountDetails::detailInt64(&a->byTime, QStringLiteral("EndTimeMsec"), 0);
        if (endMs > 0) {
            a->endTime = QDateTime::fromMSecsSinceEpoch(endMs).toLocalTime();
        } else if (a->byTime.mode > 0) {
            // A restriction without an end time must not become a rolling
            // one-day grant: it counts as expired until an end is set.
            a->endTime = UserAccountStore::baseTime();
            m_store.log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> The user account <b>%1</b> (UA# %2) has an end time "
                                          "restriction but no end time is set; it may not connect until one is set.")
                               .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped()));
        } else {
            a->endTime = fileNowLocal().addDays(1);
        }
        if (a->byUse.mode == 1)
            m_store.stampUseRemaining(a);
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
        m_asWritten.insert(a->id, *a);
        m_store.appendAccount(a);
    }

    leaveOutHeldNames(writable);
    // A new account never takes the id of one left out.
    for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it) {
        bool ok = false;
        const int n = it.key().mid(2).toInt(&ok);
        if (ok && n > m_store.lastUserNumber())
            m_store.setLastUserNumber(n);
    }
    // A last line without its end gets it, and what was read under other
    // names or marked reaches the file.
    if (writable) {
        writeCutLineBack(m_settings.get(), m_cutKey);
        if (!m_leftOut.isEmpty() || !m_cutKey.isEmpty() || !strayNote.isEmpty())
            syncFile(QStringLiteral("marking the account groups that cannot be used"));
    }

    if (m_store.accounts().isEmpty()) {
        m_store.log(2, QStringLiteral("<font color=green><b>New Deployment Suggestion:</b></font> <br>You have not yet created any "
                                      "User Accounts (NTRIP Clients)<br>Use the <b>Edit Users</b> button in the <i>Caster and "
                                      "Clients</i> tab to create new Users<br>"));
        if (m_store.isAnonymousAllowed())
            m_store.log(2, QStringLiteral("<b>Note:</b> At present anyone can connect because the Caster is set to be <b>Open</b><br>"));
    } else {
        m_store.log(6, QStringLiteral("Loaded <b>%L1</b> User Account entries (NTRIP Client Accounts).").arg(m_store.accounts().size()));
        consistencyChecks();
    }
    if (m_store.isAnonymousAllowed())
        m_store.log(6, QStringLiteral("<font color=Orange><b>Caution:</b></font> Caster is set to allow anonymous user connections to occur."));
    return true;
}

void UserAccountFile::consistencyChecks()
{
    QString report = QStringLiteral("&nbsp;&nbsp;Checking the User Account entries for consistency... ");
    int findings = 0;
    bool dupes = false;
    // Two accounts of one name cannot be here: the later is left out by the
    // load (leaveOutHeldNames), named, never renamed.
    const int n = m_store.accounts().size();
    for (int a = 0; a < n; ++a) {
        for (int j = 0; j < n; ++j) {
            if (j != a && m_store.accounts().at(a)->id != QLatin1String("UA000000")
                && m_store.accounts().at(a)->id == m_store.accounts().at(j)->id) {
                ++findings;
                dupes = true;
                report += QStringLiteral("<br>&nbsp;&nbsp;Dupe <font color=red>User IDs (<b>%1</b>)</font> for items "
                                         "<b>%2</b> (%3) and <b>%4</b> (%5). ")
                              .arg(m_store.accounts().at(a)->id.toHtmlEscaped(), m_store.accounts().at(a)->name.toHtmlEscaped())
                              .arg(a)
                              .arg(m_store.accounts().at(j)->name.toHtmlEscaped())
                              .arg(j);
            }
            if (findings >= 100)
                break;
        }
    }
    int highest = 0;
    for (const UserAccount *acc : qAsConst(m_store.accounts())) {
        QString digits = acc->id;
        digits.remove(QStringLiteral("UA"));
        bool ok = false;
        const int v = digits.toInt(&ok);
        if (ok)
            highest = qMax(highest, v);
    }
    bool rangeFixed = false;
    const int lastNumber = m_store.lastUserNumber();
    if (lastNumber < highest) {
        report += QStringLiteral("<br>&nbsp;&nbsp;The <font color=red>User IDs range seems disjoint</font> (found %L1 but "
                                 "%L2 is last assigned, was fixed).")
                      .arg(highest)
                      .arg(lastNumber);
        m_store.setLastUserNumber(highest);
        rangeFixed = true;
    }
    if (!dupes && !rangeFixed) {
        report += QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=green><b>Passed</b></font>.");
        m_store.log(6, report);
        return;
    }
    m_store.log(2, QStringLiteral("WARNING WARNING WARNING <br>There were odd consistency issues found when loading the User "
                                  "Accounts file.<br>Please contact us at: %1 so we can assit you<br>to edit the file and resolve "
                                  "this. A summary of the detected issues is shown below.")
                       .arg(supportContact()));
    if (findings >= 100)
        m_store.log(2, QStringLiteral("WARNING  <br>Checking was stopped after the first <b>100 errors</b> were detected.<br>"
                                      "Correct these, and then run again to detect any addtional issues."));
    report += QStringLiteral("<br>");
    m_store.log(2, report);
}

void UserAccountFile::writeUserAccount(UserAccount *a)
{
    if (!a || !m_settings)
        return;
    if (a->id == QLatin1String("UA000000") || a->id.isEmpty())
        a->id = m_store.nextUserId();
    QSettings *s = m_settings.get();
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
        m_store.log(2, QStringLiteral("<font color=red><b>WARNING:</b></font> Just wrote/saved an EMPTY password for user %1 "
                                      "(UA# %2) - Please fix this!")
                           .arg(a->name.toHtmlEscaped(), a->id.toHtmlEscaped()));
    s->setValue(QStringLiteral("connectionsLifetime"), longValue(a->connectionsLifetime));
    s->setValue(QStringLiteral("connectedSec"), longValue(a->connectedSec));
    s->setValue(QStringLiteral("connectedSecRemaining"), longValue(a->connectedSecRemaining));
    s->setValue(QStringLiteral("bytesIn"), longValue(a->bytesIn));
    s->setValue(QStringLiteral("bytesOut"), longValue(a->bytesOut));
    s->setValue(QStringLiteral("nmeaCnt"), longValue(a->nmeaCnt));
    // An account never used keeps that unknown: no made-up date is written
    // (its absence reads back as never used).
    if (a->lastUse.isValid() && a->lastUse != UserAccountStore::baseTime())
        s->setValue(QStringLiteral("lastUse"), AppSettings::dateTimeText(a->lastUse));
    else
        s->remove(QStringLiteral("lastUse"));
    s->setValue(QStringLiteral("lastMountPt"), a->lastMountPt);
    if (a->lastErrTime.isValid() && a->lastErrTime != UserAccountStore::baseTime())
        s->setValue(QStringLiteral("lastErrTime"), AppSettings::dateTimeText(a->lastErrTime));
    else
        s->remove(QStringLiteral("lastErrTime"));
    s->setValue(QStringLiteral("lastErrMsg"), a->lastErrMsg);
    if (a->emailList.isEmpty())
        a->emailList = UserAccountStore::defaultEmailFlags();
    s->setValue(QStringLiteral("emailList"),
                listSettingValue(listSettingItems(a->emailList), s->value(QStringLiteral("emailList"))));
    s->setValue(QStringLiteral("createRev"), a->createRev);
    for (const auto &kv : {qMakePair(QStringLiteral("createTime"), a->createTime),
                           qMakePair(QStringLiteral("lastEditTime"), a->lastEditTime)}) {
        if (kv.second.isValid())
            s->setValue(kv.first, AppSettings::dateTimeText(kv.second));
        else
            s->remove(kv.first);
    }
    // A mark never mailed has no key; the others are text an operator can
    // read and write ("2024-06-01T12:00:00Z").
    for (int m = 0; m < UserAccount::UseMarkCount; ++m) {
        if (a->useMail[m].acceptedAt.isValid())
            s->setValue(useMailKey(m), AppSettings::dateTimeText(a->useMail[m].acceptedAt));
        else
            s->remove(useMailKey(m));
    }
    const QStringList rNames = UserAccount::restrictionNames();
    for (int i = 0; i < 8; ++i)
        writeRestrictionGroup(rNames.at(i), a->restriction(i));
    a->changed = false;
    s->endGroup();
    m_asWritten.insert(a->id, *a);
}

void UserAccountFile::reloadIfChanged()
{
    if (!m_settings || !m_opened || m_reloading)
        return;
    const QString path = m_settings->fileName();
    if (LastWholeCopy::isAsWritten(path))
        return;
    // The file is read as at a start; the records held now stay out of the
    // store while it is, so the loader retires none of them.
    const QList<UserAccount *> held = m_store.accounts();
    const QHash<QString, UserAccount> asWritten = m_asWritten;
    m_store.replaceAccounts({});
    m_reloading = true;
    openFile(path);
    loadUserFile();
    LastWholeCopy::keepWhole(path);
    m_reloading = false;

    QHash<QString, UserAccount *> byId;
    for (UserAccount *a : held) {
        if (!a->id.isEmpty() && a->id != QLatin1String("UA000000"))
            byId.insert(a->id, a);
    }
    QList<UserAccount *> result;
    for (UserAccount *fresh : m_store.accounts()) {
        UserAccount *own = byId.take(fresh->id);
        if (!own && asWritten.contains(fresh->id)) {
            // Removed by the caster since the file last held it.
            m_store.retire(fresh);
            continue;
        }
        if (!own) {
            result.append(fresh);
            continue;
        }
        const auto before = asWritten.constFind(fresh->id);
        if (before != asWritten.constEnd())
            applyOwnChange(fresh, *own, *before);
        else
            keepRunState(fresh, *own);
        // Whoever holds the record for this step keeps a valid one.
        *own = *fresh;
        m_store.retire(fresh);
        result.append(own);
    }
    for (UserAccount *a : held) {
        if (result.contains(a))
            continue;
        if (byId.contains(a->id) && asWritten.contains(a->id)) {
            tell(QStringLiteral("The account %1 [%2] is out of use from now on: the user accounts file %3 was changed "
                                "while the caster runs and %4.")
                     .arg(a->name, a->id, path,
                          m_leftOut.contains(a->id) ? QStringLiteral("its group there is left out")
                                                    : QStringLiteral("no longer holds it")));
            m_store.retire(a);
            continue;
        }
        // Added by the caster and not written yet: its own change.
        result.append(a);
    }
    m_store.replaceAccounts(result);
}

bool UserAccountFile::saveUserFile(bool full)
{
    if (!m_settings) {
        m_store.log(2, QStringLiteral("Error: User account file not correctly setup, save aborted."));
        return false;
    }
    if (!mayWrite(full ? QStringLiteral("saving all accounts") : QStringLiteral("saving changed accounts")))
        return false;
    reopenIfFailed();
    reloadIfChanged();
    QList<UserAccount *> written;
    if (full) {
        m_settings->clear();
        m_asWritten.clear();
        writeMiscHeader();
        // Groups left out at loading stay in the file as they were read.
        for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it) {
            m_settings->beginGroup(it.key());
            for (auto kv = it.value().cbegin(); kv != it.value().cend(); ++kv)
                m_settings->setValue(kv.key(), kv.value());
            m_settings->endGroup();
        }
    }
    for (UserAccount *a : qAsConst(m_store.accounts())) {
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

QString UserAccountFile::supportContact() const
{
    const QString email = m_store.server() ? m_store.server()->operatorEmail() : QString();
    return email.isEmpty() || email == QLatin1String("none") ? QStringLiteral("the caster's operator")
                                                              : email.toHtmlEscaped();
}

void UserAccountFile::updateUserDetails()
{
    if (m_store.isBusy() || !m_settings || !mayWrite(QStringLiteral("saving changed accounts")))
        return;
    reopenIfFailed();
    reloadIfChanged();
    m_settings->setValue(QStringLiteral("Misc/lastSyncUtc"), AppSettings::dateTimeText(Clock::instance()->nowUtc()));
    for (UserAccount *a : qAsConst(m_store.accounts())) {
        if (a->id == QLatin1String("UA000000")) {
            a->id = m_store.nextUserId();
            a->changed = true;
        }
    }
    saveUserFile(false);
}


void UserAccountFile::addUserGroup(UserAccount *account)
{
    if (!account || !m_settings || !mayWrite(QStringLiteral("adding account %1").arg(account->id)))
        return;
    reopenIfFailed();
    reloadIfChanged();
    writeUserAccount(account);
    syncFile(QStringLiteral("adding account %1").arg(account->id));
}

namespace {
// The start of the "damaged" reason of an account left out because another
// one holds its name: such a one keeps no name from the account that holds
// it at the next start.
const QString kAccountNameHeldMark = QStringLiteral("its name is another account's");

QStringList accountNamesLeftOut(const QVariantMap &keys)
{
    QStringList out;
    const QVariant value = keys.value(QStringLiteral("name"));
    const QStringList texts = value.type() == QVariant::StringList ? value.toStringList()
                                                                   : QStringList{listSettingText(value)};
    for (const QString &text : texts) {
        if (!text.trimmed().isEmpty())
            out << text.trimmed();
    }
    return out;
}
} // namespace

QString UserAccountFile::leftOutHolder(const QString &name, bool heldNamesToo) const
{
    return leftOutHolderOf(m_leftOut, name, heldNamesToo, kAccountNameHeldMark, accountNamesLeftOut,
                           [](const QString &group) { return group; });
}

QStringList UserAccountFile::heldNamesLeftOut() const
{
    return leftOutForHeldNames(m_leftOut, kAccountNameHeldMark, accountNamesLeftOut,
                               [](const QString &group) { return group; });
}

void UserAccountFile::leaveOutHeldNames(bool writable)
{
    // Of two accounts of one name the earlier keeps it, and an account left
    // out keeps its name from any other: the other is left out as a damaged
    // one is, marked in the file and named; nothing is renamed or dropped.
    for (int i = 0; i < m_store.accounts().size();) {
        const UserAccount *a = m_store.accounts().at(i);
        const int first = m_store.findUserIndex(a->name);
        const QString leftOut = leftOutHolder(a->name, false);
        QString held;
        if (first >= 0 && first < i)
            held = QStringLiteral("%1 is held by the account [%2] before it in the file")
                       .arg(a->name, m_store.accounts().at(first)->id);
        else if (!leftOut.isEmpty())
            held = QStringLiteral("%1 is held by the account [%2], left out").arg(a->name, leftOut);
        if (held.isEmpty()) {
            ++i;
            continue;
        }
        const QString why = QStringLiteral("%1 (%2)").arg(kAccountNameHeldMark, held);
        m_settings->beginGroup(a->id);
        QVariantMap keys = groupValuesAsRead(m_settings.get());
        keys.insert(QStringLiteral("damaged"), why);
        if (writable)
            m_settings->setValue(QStringLiteral("damaged"), why);
        m_settings->endGroup();
        m_leftOut.insert(a->id, keys);
        tell(QStringLiteral("The account group [%1] (%2) of the user accounts file %3 is left out: %4. Both are kept: "
                            "its user cannot log in, and it stays in the file marked with the key \"damaged\"; delete "
                            "one of the two (or give one another name) and remove that key while the caster is stopped.")
                 .arg(a->id, a->name, m_settings->fileName(), why));
        m_store.leaveOutAccountAt(i);
    }
}
