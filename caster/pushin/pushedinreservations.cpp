#include "caster/pushin/pushedinreservations.h"
#include "foundation/leftoutnames.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushinhost.h"
#include "streams/pushinstream.h"
#include "caster/pushin/ressettings.h"
#include "caster/pushin/reservationtexts.h"
#include "foundation/recordreader.h"
#include "foundation/admissionvalues.h"
#include "foundation/settingssync.h"
#include "foundation/storedfiles.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/lastwholecopy.h"
#include "foundation/listsetting.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"

#include <QRegularExpression>
#include <QLocale>
#include <QMutexLocker>

#include <cstdio>

const QString PushedInReservations::kBuiltInMasterPassword = builtInMasterPassword();
const QString PushedInReservations::kNoOwner = QStringLiteral("CA000000");

namespace {
const QString kReservationsGroup = QStringLiteral("PushedInReservations");
const QString kListSeparator = QStringLiteral(",<br>");
const QString kMaskedPassword = QStringLiteral("****");
// Saves of changed records are at least this far apart.
constexpr qint64 kDirtySaveIntervalMs = 60000;

bool isValidBaseNum(const QString &text)
{
    return !text.isEmpty() && text.toLongLong() > 0 && text.size() > 3;
}

QStringList splitList(const QString &text)
{
    return text.split(kListSeparator, Qt::SkipEmptyParts);
}

// The second field of an STR line is its mount point; a line with fewer than
// two ";" has none and stays as it is.
QString forceStrMountPt(const QString &entry, const QString &mountPt)
{
    const int p = entry.indexOf(QLatin1Char(';')) + 1;
    if (p <= 0)
        return entry;
    const int q = entry.indexOf(QLatin1Char(';'), p);
    if (q < 0)
        return entry;
    if (entry.mid(p, q - p) == mountPt)
        return entry;
    return entry.left(p) + mountPt + entry.mid(q);
}

// Numeric group names in their order, then any others, so a hand-edited
// file loses no entry.
QStringList orderedGroups(QStringList groups)
{
    QList<QPair<qint64, QString>> numeric;
    QStringList other;
    for (const QString &g : groups) {
        bool ok = false;
        const qint64 n = g.toLongLong(&ok);
        if (ok && n >= 0)
            numeric.append(qMakePair(n, g));
        else
            other.append(g);
    }
    std::sort(numeric.begin(), numeric.end());
    QStringList out;
    for (const auto &n : numeric)
        out.append(n.second);
    return out + other;
}

// Where reservations that could not be loaded are kept in the file: apart
// from the list positions, which full and single saves write over.
const QString kDamagedPrefix = QStringLiteral("damaged-");
// The left-out group that marks a file found cut (see loadReservations).
const QString kCutMark = QStringLiteral("cut");
// The start of the "damaged" reason of a reservation left out because
// another record holds its name: such a one keeps no name from the record
// that holds it at the next start.
const QString kReservationNameHeldMark = QStringLiteral("its name is another reservation's");

// The names a left-out reservation holds: its mountPt and altMountPt, each
// name of a list or of a joined text.
QStringList reservationNamesLeftOut(const QVariantMap &keys)
{
    QStringList out;
    for (const char *nameKey : {"mountPt", "altMountPt"}) {
        const QVariant value = keys.value(QLatin1String(nameKey));
        const QStringList texts = value.type() == QVariant::StringList ? value.toStringList()
                                                                       : QStringList{listSettingText(value)};
        for (const QString &text : texts) {
            for (const QString &part : text.split(QLatin1Char(','))) {
                if (!part.trimmed().isEmpty() && !out.contains(part.trimmed()))
                    out << part.trimmed();
            }
        }
    }
    return out;
}

// The keys of a reservation that the store reads and writes; any other key
// of a reservation means nothing to it. Those that decide who may push come
// from the list of admission values.
const QStringList &reservationKeys()
{
    static const QStringList keys = QStringList{QStringLiteral("baseNum"), QStringLiteral("casterEntry"),
                                                QStringLiteral("logging"), QStringLiteral("loggingPt"),
                                                QStringLiteral("parsing"), QStringLiteral("hidden"),
                                                QStringLiteral("useCount"), QStringLiteral("lastUsed"),
                                                QStringLiteral("lastUsedIP"), QStringLiteral("wklyRpt"),
                                                QStringLiteral("contact"), QStringLiteral("note"),
                                                QStringLiteral("zide_FilterActive"), QStringLiteral("zide_Filter"),
                                                QStringLiteral("zide_AddActive"), QStringLiteral("zide_Add"),
                                                QStringLiteral("zide_TransActive"), QStringLiteral("zide_Trans"),
                                                QStringLiteral("zide_SendDuringUDecode"),
                                                QStringLiteral("zide_ForceEmptyMT1230"), QStringLiteral("damaged"),
                                                QStringLiteral("cutName")}
        + recordAdmissionKeys(AdmissionFile::Reservations);
    return keys;
}

// The switches of a reservation, read as every stored switch is: those that
// decide who may push come from the list of admission values.
const QStringList &switchKeys()
{
    static const QStringList keys =
        QStringList{QStringLiteral("logging"), QStringLiteral("parsing"), QStringLiteral("hidden"),
                    QStringLiteral("wklyRpt"), QStringLiteral("zide_FilterActive"), QStringLiteral("zide_AddActive"),
                    QStringLiteral("zide_TransActive"), QStringLiteral("zide_SendDuringUDecode"),
                    QStringLiteral("zide_ForceEmptyMT1230")}
        + recordAdmissionKeys(AdmissionFile::Reservations, true);
    return keys;
}

// Why the reservation group `group` (inside the reservations group) cannot
// be loaded as it stands; empty when it can. Loaded, it would mean something
// else: no mount point (and gone at the next save), a number or switch read
// as its default, or a value that decides who may push and that the file
// does not give with certainty (`doubts`).
QString reservationDamage(QSettings *s, const QString &group, const QVector<AdmissionDoubt> &doubts)
{
    s->beginGroup(group);
    QString why;
    const auto text = [s](const QString &key) { return listSettingText(s->value(key)).trimmed(); };
    const QString doubtPrefix = kReservationsGroup + QLatin1Char('/') + group + QLatin1Char('/');
    if (const QString mark = RecordReader::damageMark(s); !mark.isEmpty()) {
        why = mark;
    } else if (const QString unread = unreadKeysDamage(s); !unread.isEmpty()) {
        why = unread;
    } else if (const auto doubt = std::find_if(doubts.cbegin(), doubts.cend(),
                                               [&](const AdmissionDoubt &d) { return d.key.startsWith(doubtPrefix); });
               doubt != doubts.cend()) {
        why = QStringLiteral("its %1 %2").arg(doubt->key.mid(doubtPrefix.size()), doubt->why);
    } else if (text(QStringLiteral("mountPt")).isEmpty()) {
        why = QStringLiteral("its mountPt is missing");
    } else {
        // A name stored as a list (the form a value set twice is written
        // back in) or not formed as a name is no certain name: loaded, a
        // joined text would stand for names it does not admit by.
        for (const char *key : {"mountPt", "altMountPt"}) {
            const QVariant value = s->value(QLatin1String(key));
            if (value.type() == QVariant::StringList && value.toStringList().size() > 1) {
                why = QStringLiteral("its %1 holds several names").arg(QLatin1String(key));
                break;
            }
            const QString name = text(QLatin1String(key));
            if (!name.isEmpty() && !isMountPtNameFormed(name)) {
                why = QStringLiteral("its %1 (%2) is not a mount point name").arg(QLatin1String(key), name);
                break;
            }
        }
    }
    if (why.isEmpty()) {
        for (const char *key : {"loggingPt", "useCount"}) {
            bool number = false;
            if (s->contains(QLatin1String(key)) && (text(QLatin1String(key)).toInt(&number), !number)) {
                why = QStringLiteral("its %1 is not a number").arg(QLatin1String(key));
                break;
            }
        }
        for (const QString &key : switchKeys()) {
            if (why.isEmpty() && s->contains(key) && !switchValue(s->value(key)))
                why = QStringLiteral("its %1 is not true or false").arg(key);
        }
    }
    s->endGroup();
    return why;
}
} // namespace

bool PushedInReservations::isReservationFileKey(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('/'));
    if (parts.first() != kReservationsGroup)
        return true;
    return parts.size() == 3 && reservationKeys().contains(parts.at(2));
}

PushedInReservations::PushedInReservations(QObject *parent) : QObject(parent) {}

PushedInReservations::~PushedInReservations() = default;

QString PushedInReservations::masterPasswordSetting(AppSettings *settings)
{
    if (!settings)
        return kBuiltInMasterPassword;
    return settings->getPushed(QStringLiteral("password"), kBuiltInMasterPassword).toString();
}

void PushedInReservations::setFiles(ResSettings *file, AppSettings *oldSettings)
{
    m_file = file;
    m_oldSettings = oldSettings;
}

ResSettings *PushedInReservations::file()
{
    if (!m_file)
        m_file = ResSettings::instance();
    return m_file;
}

AppSettings *PushedInReservations::oldSettings()
{
    if (!m_oldSettings)
        m_oldSettings = AppSettings::instance();
    return m_oldSettings;
}

QString PushedInReservations::fileName() const
{
    return m_file ? m_file->fileName() : ResSettings::instance()->fileName();
}

void PushedInReservations::init(bool verbose, Console *console, PushInHost *host, const QString &masterPassword)
{
    m_verbose = verbose;
    m_console = console;
    m_host = host;
    m_hostObject = host ? host->hostObject() : nullptr;
    if (host) {
        m_ownerTag = host->consoleOwnerTag();
        m_mountTag = host->consoleMountTag();
    }
    m_masterPassword = masterPassword;
    // Set before the load, so a missing last use reads as "never used" and is
    // written back as such.
    m_sentinel = Clock::instance()->nowUtc().addYears(-200);
    loadReservations();
    m_opened = true;
    if (m_verbose)
        note(QStringLiteral("PUSH_In reservations held: <b>%L1</b>").arg(m_list.size()));
}

void PushedInReservations::note(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

QString PushedInReservations::customerDisplayName(const QString &realm) const
{
    return m_host && m_hostObject ? m_host->customerDisplayName(realm) : realm;
}

QString PushedInReservations::nextBaseNumberText()
{
    if (m_host && m_hostObject)
        return m_host->nextBaseNumberText();
    return QString();
}

// ------------------------------------------------------------------ by index

PushInReservation PushedInReservations::reservationAt(int i) const
{
    return i >= 0 && i < m_list.size() ? m_list.at(i) : PushInReservation();
}

QString PushedInReservations::passwordAt(int i) const
{
    return i >= 0 && i < m_list.size() ? m_list.at(i).password : QString();
}

QString PushedInReservations::userNameAt(int i) const
{
    return i >= 0 && i < m_list.size() ? m_list.at(i).userName : QString();
}

bool PushedInReservations::isRev2At(int i) const
{
    return i >= 0 && i < m_list.size() && m_list.at(i).useRev2;
}

QString PushedInReservations::altMountPtAt(int i) const
{
    return reservationAt(i).altMountPt;
}

// ------------------------------------------------------------------- by name

QString PushedInReservations::cleanListText(const QString &text)
{
    QString t = text;
    t.remove(QChar(0x2713));
    t.remove(QStringLiteral("[H]"));
    t.remove(QStringLiteral("[S]"));
    const int paren = t.indexOf(QLatin1Char('('));
    if (paren >= 0)
        t = t.left(paren).trimmed();
    return t.trimmed();
}

int PushedInReservations::indexOfNameOrAlt(const QString &name) const
{
    for (int i = 0; i < m_list.size(); ++i) {
        const PushInReservation &r = m_list.at(i);
        if (r.mountPt == name || (!r.altMountPt.isEmpty() && r.altMountPt == name))
            return i;
    }
    return -1;
}

int PushedInReservations::indexOfMountPt(const QString &text) const
{
    const QString name = cleanListText(text);
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).mountPt == name)
            return i;
    }
    return -1;
}

bool PushedInReservations::containsListText(const QString &text) const
{
    for (const PushInReservation &r : m_list) {
        if (cleanListText(r.mountPt) == text)
            return true;
    }
    return false;
}

bool PushedInReservations::isNameFree(const QString &name, int exceptIndex) const
{
    return nameHolder(cleanListText(name), exceptIndex).isEmpty();
}

QString PushedInReservations::nameHolder(const QString &name, int exceptIndex) const
{
    bool itsOwn = false;
    for (int i = 0; i < m_list.size(); ++i) {
        const PushInReservation &r = m_list.at(i);
        if (r.mountPt != name && (r.altMountPt.isEmpty() || r.altMountPt != name))
            continue;
        if (i != exceptIndex)
            return QStringLiteral("the reservation %1").arg(r.mountPt);
        itsOwn = true;
    }
    // Its own name already: a later reservation of that name was left out.
    const QString group = itsOwn ? QString() : leftOutHolder(name, true);
    if (!group.isEmpty())
        return QStringLiteral("the reservation [%1] of the reservations file, which is left out until it is deleted or "
                              "mended")
            .arg(group);
    return QString();
}

namespace {
// A reservation left out is named by its group in the file.
QString leftOutGroupLabel(const QString &group)
{
    return group.startsWith(kDamagedPrefix) ? group : kDamagedPrefix + group;
}
} // namespace

QString PushedInReservations::leftOutHolder(const QString &name, bool heldNamesToo) const
{
    return leftOutHolderOf(m_leftOut, name, heldNamesToo, kReservationNameHeldMark, reservationNamesLeftOut,
                           leftOutGroupLabel);
}

QStringList PushedInReservations::heldNamesLeftOut() const
{
    return leftOutForHeldNames(m_leftOut, kReservationNameHeldMark, reservationNamesLeftOut, leftOutGroupLabel);
}

QString PushedInReservations::getCasterEntry(const QString &name) const
{
    return reservationAt(indexOfNameOrAlt(name)).casterEntry;
}

bool PushedInReservations::isHidden(const QString &name) const
{
    return reservationAt(indexOfNameOrAlt(name)).hidden;
}

bool PushedInReservations::isRev2For(const QString &name) const
{
    return reservationAt(indexOfNameOrAlt(name)).useRev2;
}

QString PushedInReservations::userNameFor(const QString &name) const
{
    return reservationAt(indexOfNameOrAlt(name)).userName;
}

QString PushedInReservations::passwordFor(const QString &name) const
{
    return reservationAt(indexOfNameOrAlt(name)).password;
}

QString PushedInReservations::singleIpFor(const QString &name) const
{
    const PushInReservation r = reservationAt(indexOfNameOrAlt(name));
    return r.oneIp ? r.ipAddress : QString();
}

bool PushedInReservations::checkPassword(const QString &name, const QString &password) const
{
    const int i = indexOfNameOrAlt(name);
    // An empty stored password admits nobody.
    return i >= 0 && !m_list.at(i).password.isEmpty() && m_list.at(i).password == password;
}

int PushedInReservations::getUseCount(const QString &text) const
{
    return reservationAt(indexOfMountPt(text)).sessionCount;
}

int PushedInReservations::connectedCount() const
{
    int n = 0;
    for (const PushInReservation &r : m_list)
        n += r.connected ? 1 : 0;
    return n;
}

// ------------------------------------------------------------------- changes

bool PushedInReservations::addReservation(const PushInReservation &record)
{
    PushInReservation r = record;
    r.ipAddress = padIpText(r.ipAddress);
    if (!r.lastUsed.isValid())
        r.lastUsed = m_sentinel;
    r.dirty = false;
    const int i = indexOfNameOrAlt(r.mountPt);
    if (i >= 0) {
        m_list[i].sessionCount += r.sessionCount;
        m_list[i].useCount += r.useCount;
        return true;
    }
    m_list.append(r);
    return false;
}

void PushedInReservations::updateReservation(int index, int tag, const PushInReservation &f)
{
    // The record goes by its index alone: one that has no list row yet is
    // stored all the same.
    Q_UNUSED(tag)
    if (index < 0 || index >= m_list.size())
        return;
    PushInReservation &r = m_list[index];
    r.mountPt = f.mountPt;
    r.altMountPt = f.altMountPt;
    r.userName = f.userName;
    r.password = f.password;
    r.casterEntry = f.casterEntry;
    r.ipAddress = padIpText(f.ipAddress);
    r.parsing = f.parsing;
    r.logging = f.logging;
    r.wklyRpt = f.wklyRpt;
    r.contact = f.contact;
    r.note = f.note;
    r.loggingPt = f.loggingPt;
    r.hidden = f.hidden;
    r.useRev2 = f.useRev2;
    r.useSSL = f.useSSL;
    r.oneIp = f.oneIp;
    r.zideFilterActive = f.zideFilterActive;
    r.zideFilter = f.zideFilter;
    r.zideAddActive = f.zideAddActive;
    r.zideAdd = f.zideAdd;
    r.zideTransActive = f.zideTransActive;
    r.zideTrans = f.zideTrans;
    r.zideForceEmptyMT1230 = f.zideForceEmptyMT1230;
    emit listChanged(r.mountPt);
}

void PushedInReservations::recordUse(const QString &name, bool counted, bool hidden, const QString &ipPortText)
{
    // A stream of a reservation is named by its mount point or alternative
    // name, and listed under a numbered name ("MP1_02") when the name was taken.
    const QString clean = cleanListText(name);
    int i = indexOfNameOrAlt(clean);
    static const QRegularExpression numbered(QStringLiteral("^(.+)_\\d{2,}$"));
    const QRegularExpressionMatch m = numbered.match(clean);
    if (i < 0 && m.hasMatch())
        i = indexOfNameOrAlt(m.captured(1));
    if (i < 0)
        return;
    PushInReservation &r = m_list[i];
    r.hidden = hidden;
    r.connected = counted;
    r.lastUsedIP = ipPortText;
    if (counted) {
        ++r.sessionCount;
        ++r.useCount;
        r.lastUsed = Clock::instance()->nowUtc();
    }
    emit listChanged(r.mountPt);
}

void PushedInReservations::setOwner(int index, const QString &contact)
{
    if (index >= 0 && index < m_list.size())
        m_list[index].contact = contact;
}

QString PushedInReservations::baseNumberTextAt(int index)
{
    if (index < 0 || index >= m_list.size())
        return QString();
    PushInReservation &r = m_list[index];
    if (isValidBaseNum(r.baseNum))
        return r.baseNum;
    r.baseNum = nextBaseNumberText();
    note(QStringLiteral("Updated Push-In Reservation at[%1].baseNum for %2, is now: %3")
             .arg(QString::number(index), escHtml(r.mountPt), r.baseNum),
         2);
    return r.baseNum;
}

qint64 PushedInReservations::ensureBaseNumberAt(int index)
{
    return baseNumberTextAt(index).toLongLong();
}

QString PushedInReservations::ownerRealmAt(int index) const
{
    if (index < 0 || index >= m_list.size())
        return QString();
    QString code, name, email, company;
    if (!parseAccountLabel(m_list.at(index).contact, &code, &name, &email, &company))
        return QString();
    code.replace(QStringLiteral("C#"), QStringLiteral("CA"));
    // The realm is the bare code, without the label's "#" mark.
    if (code.startsWith(QLatin1Char('#')))
        code.remove(0, 1);
    return code;
}

// ----------------------------------------------------------------- admission

QString PushedInReservations::leftOutHolds(const QString &name) const
{
    if (!m_masterClosedBecause.isEmpty())
        return escHtml(m_masterClosedBecause);
    const bool closedPrefix = std::any_of(m_closedPrefixes.cbegin(), m_closedPrefixes.cend(),
                                          [&name](const QString &p) { return name.startsWith(p); });
    return m_closedNames.contains(name) || closedPrefix ? QStringLiteral("a reservation that is left out holds the name")
                                                        : QString();
}

bool PushedInReservations::matchPushIn(const QString &userName, const QString &password, const QString &mountPt,
                                       const QString &ipText, bool userRequired, int listenerIndex,
                                       PushInMatch *result)
{
    PushInMatch dummy;
    PushInMatch &m = result ? *result : dummy;
    m = PushInMatch();
    m.answerRev2 = userRequired;

    const int i = indexOfNameOrAlt(mountPt);
    if (i < 0) {
        if (m_verbose) {
            note(QStringLiteral("Non-reservation entry: <b>%1</b> and <b>%2</b>").arg(escHtml(mountPt), kMaskedPassword), 6);
        }
        // An empty master password admits nobody.
        if (m_masterPassword.isEmpty() || password != m_masterPassword)
            return false;
        // Nor does it admit anybody to a name a reservation left out holds,
        // or any name while a reservation's name cannot be read.
        if (const QString held = leftOutHolds(mountPt); !held.isEmpty()) {
            note(QStringLiteral("The master password does not let a push to <b>%1</b> in: %2.").arg(escHtml(mountPt), held), 4);
            return false;
        }
        m.owner = kNoOwner;
        m.baseNum = nextBaseNumberText();
        return true;
    }

    const PushInReservation &r = m_list.at(i);
    m.reserved = true;
    m.hidden = r.hidden;
    m.useRev2 = r.useRev2;
    m.useSSL = r.useSSL;
    m.owner = ownerRealmAt(i);
    m.baseNum = baseNumberTextAt(i);
    m.altName = r.altMountPt;
    if (m_verbose)
        note(QStringLiteral("Matched the Reservation entry: <b>%1</b> and <b>%2</b>").arg(escHtml(mountPt), kMaskedPassword), 6);
    if (r.password.isEmpty() || password != r.password)
        return false;

    bool admitted = true;
    if (userRequired && userName != r.userName)
        admitted = false;
    if (r.useRev2 && userName != r.userName)
        admitted = false;
    // TLS is required whenever the reservation asks for it.
    if (r.useSSL && !(m_host && m_hostObject && m_host->isCasterSecure(listenerIndex)))
        admitted = false;
    if (r.oneIp && padIpText(r.ipAddress) != ipText)
        admitted = false;

    CasterTableManagement *table = m_host && m_hostObject ? m_host->casterTable() : nullptr;
    if (table) {
        m.inCasterTable = table->indexOfMountPt(mountPt, true, false) >= 0
            || table->indexOfMountPt(mountPt, false, true) >= 0
            || table->indexOfMountPt(mountPt, false, false) >= 0;
    }
    m.replaceExisting = m.reserved && m.inCasterTable;
    return admitted;
}

// ------------------------------------------------------------------ the file

void PushedInReservations::reportWriteFailure(const QString &what, const QString &reason)
{
    const QString text = QStringLiteral("<font color=red><b>ERROR:</b></font> %1 of PUSH_In reservations to %2 failed: %3")
                             .arg(what, escHtml(fileName()), reason);
    const bool quitting = !m_host || !m_hostObject || m_host->isQuitting();
    if (m_console && !quitting) {
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, 2, 0);
    } else {
        // The console takes no entries during shut-down.
        const QByteArray line = QStringLiteral("%1 of PUSH_In reservations to %2 failed: %3\n")
                                    .arg(what, fileName(), reason)
                                    .toLocal8Bit();
        std::fputs(line.constData(), stderr);
    }
}

bool PushedInReservations::commitFile(const QString &what)
{
    QString reason;
    if (file()->commit(&reason))
        return true;
    reportWriteFailure(what, reason);
    return false;
}

bool PushedInReservations::reloadIfChanged()
{
    ResSettings *f = file();
    if (!m_opened || m_reloading || LastWholeCopy::isAsWritten(f->fileName()))
        return false;
    const QList<PushInReservation> held = m_list;
    const QHash<QString, PushInReservation> asWritten = m_asWritten;
    m_reloading = true;
    f->reopen();
    m_openingNoteTold = false;
    {
        QMutexLocker locker(&m_mutex);
        m_list.clear();
    }
    loadReservations();
    m_reloading = false;
    LastWholeCopy::keepWhole(f->fileName());

    QHash<QString, int> heldAt;
    for (int i = 0; i < held.size(); ++i)
        heldAt.insert(held.at(i).identity(), i);
    QList<PushInReservation> result;
    QSet<QString> kept;
    bool regrouped = false;
    for (PushInReservation fresh : qAsConst(m_list)) {
        const QString id = fresh.identity();
        const auto own = heldAt.constFind(id);
        const auto before = asWritten.constFind(id);
        if (own == heldAt.constEnd()) {
            // Removed by the caster since the file last held it, else added
            // by hand.
            if (before == asWritten.constEnd())
                result.append(fresh);
            else
                regrouped = true;
            continue;
        }
        if (before != asWritten.constEnd())
            fresh.takeOwnChange(held.at(*own), *before);
        else
            fresh.takeOwnChange(held.at(*own), fresh);
        kept.insert(id);
        result.append(fresh);
    }
    for (const PushInReservation &r : held) {
        const QString id = r.identity();
        if (kept.contains(id))
            continue;
        if (asWritten.contains(id)) {
            const QString text = QStringLiteral("The reservation %1 is out of use from now on: the reservations file "
                                                "%2 was changed while the caster runs and no longer holds it in use.")
                                     .arg(r.mountPt, f->fileName());
            note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
            tellOnStderr(text);
            continue;
        }
        // Added by the caster and not written yet.
        result.append(r);
        regrouped = true;
    }
    {
        QMutexLocker locker(&m_mutex);
        m_list = result;
    }
    emit listChanged(QString());
    return regrouped;
}

void PushedInReservations::stampSave()
{
    m_lastSaveMs = Clock::instance()->monotonicMs();
}

PushInReservation PushedInReservations::readRecord(const QString &prefix, bool fromOldSettings, QString *doubt,
                                                   QVariantMap *repeated)
{
    QSettings *s = fromOldSettings ? static_cast<QSettings *>(oldSettings()) : file();
    const QString group = kReservationsGroup + QLatin1Char('/') + prefix;
    s->beginGroup(group);
    // Every value through one typed reader: one that does not read with
    // certainty, whatever its key, leaves the reservation out.
    RecordReader read(s, group, fromOldSettings ? IniFileText() : file()->openedText());
    auto text = [&](const char *key) { return read.text(QLatin1String(key).mid(1)).trimmed(); };
    auto free = [&](const char *key) {
        return read.freeText(QLatin1String(key).mid(1), QString(), QStringLiteral(", ")).trimmed();
    };
    auto flag = [&](const char *key, bool def) { return read.switchOn(QLatin1String(key).mid(1), def); };
    auto number = [&](const char *key, int def) { return int(read.number(QLatin1String(key).mid(1), def)); };

    PushInReservation r;
    r.mountPt = text("/mountPt");
    r.altMountPt = text("/altMountPt");
    r.baseNum = text("/baseNum");
    r.userName = text(fromOldSettings ? "/username" : "/userName");
    // The password is compared exactly, so it is kept as stored: a blank at
    // an end is part of it.
    r.password = read.secret(QStringLiteral("password"));
    r.ipAddress = text("/ipAddress");
    r.casterEntry = asciiFold(free("/casterEntry"));
    r.logging = flag("/logging", false);
    r.loggingPt = number("/loggingPt", 1);
    r.parsing = flag("/parsing", true);
    r.hidden = flag("/hidden", false);
    r.useRev2 = flag("/useRev2", false);
    r.useSSL = flag("/useSSL", false);
    r.oneIp = flag("/oneIp", true);
    r.useCount = number("/useCount", 0);
    r.lastUsed = read.dateTime(QStringLiteral("lastUsed")).toUTC();
    if (!r.lastUsed.isValid())
        r.lastUsed = m_sentinel;
    r.lastUsedIP = text("/lastUsedIP");
    r.wklyRpt = flag("/wklyRpt", false);
    r.contact = free("/contact");
    r.note = free("/note");
    r.zideFilterActive = flag("/zide_FilterActive", false);
    r.zideFilter = parseIntList(read.freeText(QStringLiteral("zide_Filter")));
    r.zideAddActive = flag("/zide_AddActive", false);
    r.zideAdd = splitList(read.freeText(QStringLiteral("zide_Add")));
    r.zideTransActive = flag("/zide_TransActive", false);
    r.zideTrans = splitList(read.freeText(QStringLiteral("zide_Trans")));
    r.zideSendDuringUDecode = flag("/zide_SendDuringUDecode", true);
    r.zideForceEmptyMT1230 = flag("/zide_ForceEmptyMT1230", false);
    s->endGroup();
    if (doubt)
        *doubt = read.doubt();
    if (repeated)
        *repeated = read.repeatedValues();
    return r;
}

namespace {

// The names (mountPt, altMountPt) each reservation of `text` gives, by its
// group; a list or a joined text gives each of its names.
QMap<QString, QStringList> reservationNames(const IniFileText &text)
{
    QMap<QString, QStringList> names;
    for (const IniValueLine &line : text.values) {
        const QStringList parts = reachableSettingsKey(line.key).split(QLatin1Char('/'));
        if (parts.size() != 3 || parts.at(0) != kReservationsGroup
            || (parts.at(2) != QLatin1String("mountPt") && parts.at(2) != QLatin1String("altMountPt")))
            continue;
        for (const QString &name : listSettingItems(line.value)) {
            if (!name.trimmed().isEmpty() && !names[parts.at(1)].contains(name.trimmed()))
                names[parts.at(1)] << name.trimmed();
        }
    }
    return names;
}

} // namespace

bool PushedInReservations::closeNamesEditedAway(const IniFileText &wholeCopy, const IniFileText &text)
{
    bool closed = false;
    QSet<QString> held;
    const QMap<QString, QStringList> now = reservationNames(text);
    for (const QStringList &names : now)
        held.unite(QSet<QString>(names.cbegin(), names.cend()));
    const QMap<QString, QStringList> before = reservationNames(wholeCopy);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QStringList gone;
        for (const QString &name : it.value()) {
            if (!held.contains(name))
                gone << name;
        }
        if (gone.isEmpty())
            continue;
        const QString from = it.key().startsWith(kDamagedPrefix) ? it.key().mid(kDamagedPrefix.size()) : it.key();
        QString group = QStringLiteral("removed-") + from;
        for (int n = 2; m_leftOut.contains(group) || m_leftOut.contains(kDamagedPrefix + group); ++n)
            group = QStringLiteral("removed-%1-%2").arg(from).arg(n);
        const QString why = QStringLiteral("an edit of the file removed the name(s) %1 that the caster's last whole "
                                           "copy %2 gives the reservation [%3]")
                                .arg(gone.join(QStringLiteral(", ")), LastWholeCopy::copyPath(file()->fileName()),
                                     it.key());
        m_leftOut.insert(group, {{QStringLiteral("damaged"), why}, {QStringLiteral("mountPt"), gone.join(QStringLiteral(", "))}});
        for (const QString &name : qAsConst(gone))
            m_closedNames.insert(name);
        closed = true;
        const QString text =
            QStringLiteral("The reservations file %1: %2. Those names stay closed to the master password, also after a "
                           "restart; the group [%3%4] marks them in the file. A reservation is deleted on the web pages "
                           "or in the window; to give the names back by hand, remove that group and the last whole "
                           "copy %5 while the caster is stopped.")
                .arg(file()->fileName(), why, kDamagedPrefix, group, LastWholeCopy::copyPath(file()->fileName()));
        note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
        tellOnStderr(text);
    }
    return closed;
}

void PushedInReservations::loadReservations()
{
    ResSettings *f = file();
    tellOpeningNote(f);
    bool rewriteWhole = renameStrayKeys(f);
    const QVector<AdmissionDoubt> doubts = f->admissionDoubts();
    closeMasterOnUncertainNames(f, doubts);
    QStringList noReservation;
    const QStringList groups = reservationGroups(f, &noReservation);
    // The file is written whole by this load: list positions that differ
    // from the file's group names (single saves must hit the right group),
    // keys read under other names, reservations to mark as left out, groups
    // that are no reservation.
    rewriteWhole = !noReservation.isEmpty() || rewriteWhole;
    rewriteWhole = leaveOutDamaged(f, groups, doubts) || rewriteWhole;
    if (f->editedFrom() && closeNamesEditedAway(*f->editedFrom(), f->openedText()))
        rewriteWhole = true;
    rewriteWhole = markCutFile(f) || rewriteWhole;
    m_asWritten.clear();
    bool rewrite = groups.isEmpty() && takeOlderReservations();
    addBaseNumbers(f, groups);
    loadGroups(groups, &rewriteWhole);
    emit listChanged(QString());
    if (rewrite)
        stampRewrite(f);
    if (rewrite || rewriteWhole)
        saveReservations();
    if (m_verbose)
        note(QStringLiteral("Loaded <b>%L1</b> PUSH_In reservations").arg(m_list.size()));
}

void PushedInReservations::tellOpeningNote(ResSettings *f)
{
    if (!f->openingNote().isEmpty() && !m_openingNoteTold) {
        m_openingNoteTold = true;
        note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + f->openingNote().toHtmlEscaped(), 2);
        tellOnStderr(f->openingNote());
    }
}

bool PushedInReservations::renameStrayKeys(ResSettings *f)
{
    // Keys no read reaches (a hand-written "3//mountPt=..." or "[PushedInReservations/]")
    // are read under the names a read reaches once the file is kept in a
    // copy, and the file is written so; without that copy the file is
    // left as it is and the reservations of such keys are left out. A key
    // that is no reservation's ("a//b=x") means nothing and is left out.
    bool renamed = false;
    const QString strayNote =
        strayKeysAtOpening(f, nullptr, WithoutCopy::LeaveAsIs, &renamed, isReservationFileKey);
    if (!strayNote.isEmpty()) {
        note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(strayNote), 2);
        tellOnStderr(strayNote);
    }
    return renamed;
}

void PushedInReservations::closeMasterOnUncertainNames(ResSettings *f, const QVector<AdmissionDoubt> &doubts)
{
    // A name that the file does not give with certainty (cut, or set twice
    // with different values) may be the name of any push: the master
    // password then lets nothing in for this run.
    for (const AdmissionDoubt &d : doubts) {
        const QStringList parts = d.key.split(QLatin1Char('/'));
        const bool nameKey = parts.last() == QLatin1String("mountPt") || parts.last() == QLatin1String("altMountPt");
        if (m_masterClosedBecause.isEmpty() && (nameKey || parts.value(1).contains(QLatin1Char('*')))) {
            m_masterClosedBecause = QStringLiteral("the reservations file %1 does not give the name of a reservation "
                                                   "with certainty: %2 %3")
                                        .arg(f->fileName(), d.key, d.why);
            const QString text = QStringLiteral("The master password lets nothing in for this run: %1. Pushes to names "
                                                "without a reservation are refused; mend the file while the caster is "
                                                "stopped.")
                                     .arg(m_masterClosedBecause);
            note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
            tellOnStderr(text);
        }
    }
}

QStringList PushedInReservations::reservationGroups(ResSettings *f, QStringList *noReservation)
{
    // A group that holds no key of a reservation ("a//b=x") is none: it
    // means nothing, is named once and goes with the full save of this load.
    QStringList groups;
    f->beginGroup(kReservationsGroup);
    for (const QString &g : orderedGroups(f->childGroups())) {
        f->beginGroup(g);
        const QStringList keys = f->allKeys();
        f->endGroup();
        const bool reservation = std::any_of(keys.cbegin(), keys.cend(), [](const QString &key) {
            const QString name = reachableSettingsKey(key);
            return name != QLatin1String("damaged") && reservationKeys().contains(name);
        });
        if (reservation)
            groups << g;
        else
            noReservation->append(g);
    }
    f->endGroup();
    for (const QString &g : qAsConst(*noReservation)) {
        const QString text = QStringLiteral("The group [%1] of the reservations file %2 holds no key of a reservation; "
                                            "it means nothing and is left out.")
                                 .arg(g, f->fileName());
        note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
        tellOnStderr(text);
    }
    return groups;
}

bool PushedInReservations::leaveOutDamaged(ResSettings *f, const QStringList &groups,
                                           const QVector<AdmissionDoubt> &doubts)
{
    bool rewriteWhole = false;
    // Records that cannot be loaded as they stand are named, left out and
    // kept in the file as read, marked "damaged" (moved by the full save of
    // this load out of the list positions); the file as it was is copied
    // aside before anything is written over it. Their names stay closed to
    // the master password.
    m_leftOut.clear();
    m_closedNames.clear();
    m_closedPrefixes.clear();
    QString damagedCopy;
    bool copyTried = false;
    f->beginGroup(kReservationsGroup);
    for (const QString &g : groups) {
        QString why = reservationDamage(f, g, doubts);
        QVariantMap repeated;
        f->endGroup();
        {
            QString doubt;
            readRecord(g, false, &doubt, &repeated);
            if (why.isEmpty())
                why = doubt;
        }
        f->beginGroup(kReservationsGroup);
        if (why.isEmpty())
            continue;
        f->beginGroup(g);
        const bool marked = f->contains(QStringLiteral("damaged"));
        QVariantMap keys = groupValuesAsRead(f);
        f->endGroup();
        // A key it sets more than once goes back with every value, so each
        // of its names stays closed at every later start too.
        keys.insert(repeated);
        keepHeldValues(&keys, kReservationsGroup + QLatin1Char('/') + g + QLatin1Char('/'), doubts);
        keys.insert(QStringLiteral("damaged"), why);
        if (keys.contains(QStringLiteral("cutName"))) {
            const QString start = listSettingText(keys.value(QStringLiteral("cutName"))).trimmed();
            m_closedPrefixes.insert(start);
            if (start.isEmpty() && m_masterClosedBecause.isEmpty())
                m_masterClosedBecause = QStringLiteral("the reservation [%1] of the reservations file %2 lost a name "
                                                       "to a cut, which may be any name")
                                            .arg(g, f->fileName());
        }
        m_leftOut.insert(g, keys);
        for (const char *nameKey : {"mountPt", "altMountPt"}) {
            const QVariant value = keys.value(QLatin1String(nameKey));
            const QStringList names = value.type() == QVariant::StringList
                ? value.toStringList() << value.toStringList().join(QStringLiteral(", "))
                : QStringList{listSettingText(value)};
            // A joined list in one text closes each of its names too.
            for (const QString &name : names) {
                for (const QString &part : name.split(QLatin1Char(','))) {
                    if (!part.trimmed().isEmpty())
                        m_closedNames.insert(part.trimmed());
                }
                if (!name.trimmed().isEmpty())
                    m_closedNames.insert(name.trimmed());
            }
        }
        if (!marked || !g.startsWith(kDamagedPrefix))
            rewriteWhole = true;
        if (!marked && !copyTried) {
            copyTried = true;
            damagedCopy = keepDatedCopyOnce(f->fileName(), QStringLiteral("damaged"));
        }
        const QString text =
            QStringLiteral("The reservation [%1] (%2) of the reservations file %3 cannot be used: %4. It is left out "
                           "(nothing pushes to its name, neither by it nor by the master password) and kept in the "
                           "file as it was, marked with the key \"damaged\"%5; mend it and remove that key while the "
                           "caster is stopped.%6")
                .arg(g, listSettingText(keys.value(QStringLiteral("mountPt"), QStringLiteral("no mountPt"))).trimmed(),
                     f->fileName(), why,
                     g.startsWith(kDamagedPrefix) ? QString()
                                                  : QStringLiteral(" under the name [%1%2]").arg(kDamagedPrefix, g),
                     damagedCopy.isEmpty() || marked
                         ? QString()
                         : QStringLiteral(" The file as it was is kept as %1.").arg(damagedCopy));
        note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
        tellOnStderr(text);
    }
    f->endGroup();
    return rewriteWhole;
}

bool PushedInReservations::markCutFile(ResSettings *f)
{
    // A file that ends cut may have lost reservations after the cut, whose
    // names may be any: a mark kept in the file as a left-out reservation
    // with the name start "" closes every name to the master password, at
    // this start and every later one, until the operator removes it.
    if (!f->openedCut() || m_leftOut.contains(kCutMark) || m_leftOut.contains(kDamagedPrefix + kCutMark))
        return false;
    const QString why = QStringLiteral("the reservations file ended part-way through a line, so reservations "
                                       "after that point may be lost and their names may be any name");
    m_leftOut.insert(kCutMark, {{QStringLiteral("damaged"), why}, {QStringLiteral("cutName"), QString()}});
    m_closedPrefixes.insert(QString());
    const QString text =
        QStringLiteral("The reservations file %1 ended part-way through a line: %2. The master password lets no "
                       "push in from now on, also after a restart; the group [%3%4] marks it in the file: once "
                       "the reservations are checked, remove that group while the caster is stopped.")
            .arg(f->fileName(), why, kDamagedPrefix, kCutMark);
    if (m_masterClosedBecause.isEmpty())
        m_masterClosedBecause = why;
    note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
    tellOnStderr(text);
    return true;
}

bool PushedInReservations::takeOlderReservations()
{
    bool taken = false;
    AppSettings *old = oldSettings();
    old->beginGroup(kReservationsGroup);
    const QStringList oldGroups = orderedGroups(old->childGroups());
    old->endGroup();
    for (const QString &g : oldGroups) {
        taken = true;
        PushInReservation r = readRecord(g, true);
        if (r.mountPt.isEmpty())
            continue;
        addReservation(r);
    }
    return taken;
}

void PushedInReservations::addBaseNumbers(ResSettings *f, const QStringList &groups)
{
    // Older files had no base numbers.
    const qint64 startMs = Clock::instance()->monotonicMs();
    int added = 0;
    for (const QString &g : groups) {
        if (m_leftOut.contains(g)
            || !f->getPushedInReservations(g + QStringLiteral("/baseNum"), QString()).toString().isEmpty())
            continue;
        f->setPushedInReservations(g + QStringLiteral("/baseNum"), nextBaseNumberText());
        if (added++ == 0)
            note(QStringLiteral("<b>Note:</b> Format of PUSH_In reservations db has been updated to add ref numbers..."));
    }
    if (added > 0) {
        commitFile(QStringLiteral("Adding base numbers"));
        note(QStringLiteral("<b>Note:</b> Added %L1 ref numbers to %L2 reservations...(took %3)<br>")
                 .arg(added)
                 .arg(groups.size())
                 .arg(durationText(Clock::instance()->monotonicMs() - startMs, true, false)));
    }
}

void PushedInReservations::loadGroups(const QStringList &groups, bool *rewriteWhole)
{
    {
        QMutexLocker locker(&m_mutex);
        for (const QString &g : groups) {
            if (m_leftOut.contains(g))
                continue;
            PushInReservation r = readRecord(g, false);
            if (r.contact.isEmpty())
                r.contact = kNoOwner;
            bool numbered = false;
            if (r.baseNum.isEmpty()) {
                r.baseNum = nextBaseNumberText();
                numbered = true;
            }
            if (!r.casterEntry.isEmpty())
                r.casterEntry = forceStrMountPt(r.casterEntry, r.mountPt);
            if (r.mountPt.isEmpty()) {
                *rewriteWhole = true;
                continue;
            }
            if (leaveOutHeldName(g, r)) {
                *rewriteWhole = true;
                continue;
            }
            addReservation(r);
            const int position = m_list.size() - 1;
            m_asWritten.insert(m_list.at(position).identity(), m_list.at(position));
            if (g != QString::number(position))
                *rewriteWhole = true;
            else if (numbered)
                saveOneReservation(position);
        }
    }
}

bool PushedInReservations::leaveOutHeldName(const QString &group, const PushInReservation &r)
{
    // Of two reservations of one name the earlier keeps it, and a reservation
    // left out keeps its names from any other: the other is left out as a
    // damaged one is, so nothing goes in silence and its names stay closed.
    QString held;
    for (const QString &name : {r.mountPt, r.altMountPt}) {
        if (name.isEmpty() || !held.isEmpty())
            continue;
        const int i = indexOfNameOrAlt(name);
        const QString leftOut = leftOutHolder(name, false);
        if (i >= 0)
            held = QStringLiteral("%1 is held by the reservation %2 before it in the file").arg(name, m_list.at(i).mountPt);
        else if (!leftOut.isEmpty())
            held = QStringLiteral("%1 is held by the reservation [%2], left out").arg(name, leftOut);
    }
    if (held.isEmpty())
        return false;
    ResSettings *f = file();
    f->beginGroup(kReservationsGroup + QLatin1Char('/') + group);
    QVariantMap keys = groupValuesAsRead(f);
    f->endGroup();
    const QString why = QStringLiteral("%1 (%2)").arg(kReservationNameHeldMark, held);
    keys.insert(QStringLiteral("damaged"), why);
    QString kept = group;
    for (int n = 2; m_leftOut.contains(kept) || m_leftOut.contains(kDamagedPrefix + kept); ++n)
        kept = QStringLiteral("%1-%2").arg(group).arg(n);
    m_leftOut.insert(kept, keys);
    for (const QString &name : reservationNamesLeftOut(keys))
        m_closedNames.insert(name);
    const QString copy = keepDatedCopyOnce(f->fileName(), QStringLiteral("damaged"));
    const QString text =
        QStringLiteral("The reservation [%1] (%2) of the reservations file %3 is left out: %4. Both are kept: it stays "
                       "in the file under the name [%5%6], marked with the key \"damaged\"; delete one of the two "
                       "(or give one another name) and remove that key while the caster is stopped.%7")
            .arg(group, r.mountPt, f->fileName(), why, kDamagedPrefix, kept,
                 copy.isEmpty() ? QString() : QStringLiteral(" The file as it was is kept as %1.").arg(copy));
    note(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
    tellOnStderr(text);
    return true;
}

void PushedInReservations::stampRewrite(ResSettings *f)
{
    note(QStringLiteral("<b>Note:</b> Format of PUSH_In reservations db has been updated to current style."));
    f->beginGroup(QStringLiteral("Misc"));
    f->setValue(QStringLiteral("use"),
                QStringLiteral("This file holds PUSH_IN reservation details for VESK - Do not edit it"));
    f->setValue(QStringLiteral("createTime"),
                Clock::instance()->nowUtc().toString(QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz")));
    f->setValue(QStringLiteral("createBuild"),
                QStringLiteral("Rev: %1 Built on: %2").arg(QStringLiteral(VESK_RELEASE), buildDateText()));
    f->endGroup();
}

void PushedInReservations::writeRecord(int position, PushInReservation *r)
{
    ResSettings *f = file();
    const QString p = QString::number(position);
    auto set = [&](const char *key, const QVariant &value) { f->setPushedInReservations(p + QLatin1String(key), value); };

    set("/mountPt", r->mountPt);
    set("/altMountPt", r->altMountPt);
    set("/baseNum", r->baseNum);
    set("/userName", r->userName);
    set("/password", r->password);
    set("/ipAddress", r->ipAddress);
    if (!r->casterEntry.startsWith(QLatin1String("Is near:"))) {
        if (!r->casterEntry.endsWith(QLatin1String("\r\n")))
            r->casterEntry += QStringLiteral("\r\n");
        set("/casterEntry", r->casterEntry);
    }
    set("/logging", r->logging);
    set("/loggingPt", r->loggingPt);
    set("/parsing", r->parsing);
    set("/hidden", r->hidden);
    set("/useRev2", r->useRev2);
    set("/useSSL", r->useSSL);
    set("/oneIp", r->oneIp);
    set("/useCount", r->useCount);
    // "Never used" is stored as an invalid time, so it survives restarts.
    const bool neverUsed = !r->lastUsed.isValid() || r->lastUsed == m_sentinel;
    set("/lastUsed", AppSettings::dateTimeText(neverUsed ? QDateTime() : r->lastUsed));
    set("/lastUsedIP", r->lastUsedIP);
    set("/wklyRpt", r->wklyRpt);
    set("/contact", r->contact);
    set("/note", r->note);

    PushInStream *live = nullptr;
    if (m_host && m_hostObject) {
        live = m_host->findProcessStreamByName(r->mountPt);
        if (!live && !r->altMountPt.isEmpty())
            live = m_host->findProcessStreamByName(r->altMountPt);
    }
    if (live) {
        r->zideFilterActive = live->isZideFilterActive();
        r->zideFilter = live->getZideFilterList();
        r->zideAddActive = live->isZideAddActive();
        r->zideAdd = live->getZideAddList();
        r->zideTransActive = live->isZideTransActive();
        r->zideTrans = live->getZideTransList();
        r->zideSendDuringUDecode = live->getSendDuringUDecode();
    }
    set("/zide_FilterActive", r->zideFilterActive);
    set("/zide_Filter", msgTypeListText(r->zideFilter, true, false));
    set("/zide_AddActive", r->zideAddActive);
    set("/zide_Add", r->zideAdd.join(kListSeparator));
    set("/zide_TransActive", r->zideTransActive);
    set("/zide_Trans", r->zideTrans.join(kListSeparator));
    set("/zide_SendDuringUDecode", r->zideSendDuringUDecode);
    set("/zide_ForceEmptyMT1230", r->zideForceEmptyMT1230);
}

bool PushedInReservations::saveReservations()
{
    if (m_verbose) {
        note(QStringLiteral("Note: In PushedInReservations::saveReservations(all %1 items)").arg(m_list.size()));
    }
    reloadIfChanged();
    ResSettings *f = file();
    // Clearing the group drops keys no read reaches: the file is kept in a
    // copy first, and without one it is left as it is.
    if (!mendUnwritableSettings(f)) {
        reportWriteFailure(QStringLiteral("Saving all"),
                           QStringLiteral("it holds keys written with a stray slash or without a name, and no copy of it "
                                          "could be made"));
        return false;
    }
    f->beginGroup(kReservationsGroup);
    f->remove(QString());
    f->endGroup();
    {
        QMutexLocker locker(&m_mutex);
        m_asWritten.clear();
        for (int i = 0; i < m_list.size(); ++i) {
            PushInReservation copy = m_list.at(i);
            m_asWritten.insert(copy.identity(), copy);
            writeRecord(i, &copy);
        }
    }
    // Reservations left out at loading stay in the file as they were read.
    for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it) {
        const QString name = it.key().startsWith(kDamagedPrefix) ? it.key() : kDamagedPrefix + it.key();
        for (auto kv = it.value().cbegin(); kv != it.value().cend(); ++kv)
            f->setPushedInReservations(name + QLatin1Char('/') + kv.key(), kv.value());
    }
    stampSave();
    return commitFile(QStringLiteral("Saving all"));
}

bool PushedInReservations::saveOneReservation(int index)
{
    if (index < 0 || index >= m_list.size())
        return false;
    // The file read again may hold the record elsewhere, or no longer.
    const QString id = m_list.at(index).identity();
    if (reloadIfChanged())
        return saveReservations();
    index = -1;
    for (int i = 0; i < m_list.size() && index < 0; ++i) {
        if (m_list.at(i).identity() == id)
            index = i;
    }
    if (index < 0)
        return false;
    PushInReservation copy = m_list.at(index);
    m_asWritten.insert(id, copy);
    writeRecord(index, &copy);
    if (!commitFile(QStringLiteral("Saving one")))
        return false;
    if (m_verbose)
        note(QStringLiteral("Note: Completed file write in saveOneReservations()"));
    copy.dirty = false;
    m_list[index] = copy;
    return true;
}

bool PushedInReservations::saveDirtyReservations()
{
    if (reloadIfChanged())
        return saveReservations();
    int saved = 0;
    QList<int> written;
    {
        QMutexLocker locker(&m_mutex);
        for (int i = 0; i < m_list.size(); ++i) {
            if (!m_list.at(i).dirty && !m_list.at(i).connected)
                continue;
            PushInReservation copy = m_list.at(i);
            m_asWritten.insert(copy.identity(), copy);
            writeRecord(i, &copy);
            copy.dirty = false;
            m_list[i] = copy;
            written.append(i);
            ++saved;
        }
    }
    stampSave();
    const bool ok = saved == 0 || commitFile(QStringLiteral("Saving changed"));
    if (!ok) {
        // Not on disk: they stay marked for the next attempt.
        for (int i : qAsConst(written))
            m_list[i].dirty = true;
    }
    if (m_verbose) {
        note(QStringLiteral("Note: In PushedInReservations::saveDirtyReservations(saved %1 of %2 items)")
                 .arg(ok ? saved : 0)
                 .arg(m_list.size()));
    }
    return ok;
}

bool PushedInReservations::saveDirtyReservationsIfDue()
{
    if (m_lastSaveMs >= 0 && Clock::instance()->monotonicMs() - m_lastSaveMs < kDirtySaveIntervalMs)
        return true;
    return saveDirtyReservations();
}

bool PushedInReservations::setBaseNumAt(int index, qint64 number)
{
    if (index < 0 || index >= m_list.size())
        return false;
    m_list[index].baseNum = QStringLiteral("%1").arg(number, 9, 10, QLatin1Char('0'));
    return saveOneReservation(index);
}

void PushedInReservations::setCasterEntry(const QString &name, const QString &entry)
{
    const int i = indexOfNameOrAlt(name);
    if (i >= 0)
        m_list[i].casterEntry = entry;
}

void PushedInReservations::setDirty(const QString &name, bool dirty)
{
    for (PushInReservation &r : m_list) {
        if (cleanListText(r.mountPt) == name)
            r.dirty = dirty;
    }
}

// ----------------------------------------------------------------- views

void PushedInReservations::logReservationSummary(const QString &listText)
{
    const QString name = cleanListText(listText);
    if (indexOfMountPt(name) < 0)
        return;
    QString tip = ReservationTexts(*this).toolTip(name);
    tip.replace(QStringLiteral("<nobr>"), QStringLiteral("<nobr>&nbsp;&nbsp;&nbsp;"));
    note(QStringLiteral("A summary of use for the Push-In Reservation: <font color=blue><b>%1</b></font> follows<br>%2")
             .arg(escHtml(name), tip),
         2);
}

qint64 PushedInReservations::reportMemoryUse(QString *report, bool toConsole)
{
    auto cap = [](const QString &t) { return qint64(t.capacity()); };
    qint64 sum = 0;
    for (const PushInReservation &r : qAsConst(m_list)) {
        const qint64 a = cap(r.mountPt) != 0 ? 2 * cap(r.mountPt) + 54 : 56;
        const qint64 b = cap(r.altMountPt) != 0 ? 2 * cap(r.altMountPt) - 2 : 0;
        qint64 c = 0;
        for (const QString *t : {&r.userName, &r.password, &r.contact, &r.note, &r.casterEntry, &r.ipAddress}) {
            if (cap(*t) != 0)
                c += cap(*t) - 1;
        }
        sum += 2 * (a + b + c);
    }
    const qint64 own = qint64(sizeof(*this));
    const qint64 total = sum + own;
    const int n = m_list.size();
    const QString text = QStringLiteral("Memory use for %1 instance").arg(QStringLiteral("Reservations()"))
                       + QStringLiteral("&nbsp; This %L1, Entries: %L2 (widget: %L3 entries), Size of: %L4 bytes, Total "
                                        "size: <b>%L5</b> bytes [%6 per entry]")
                             .arg(own)
                             .arg(n)
                             .arg(n)
                             .arg(sum)
                             .arg(total)
                             .arg(bytesText(n > 0 ? quint64(total / n) : 0));
    if (toConsole)
        note(text, 4);
    if (report)
        *report += QStringLiteral("<br>") + text;
    return total;
}

bool PushedInReservations::removeReservation(const QString &name)
{
    const int i = indexOfMountPt(name);
    if (i < 0)
        return false;
    removeAt(i);
    return true;
}

void PushedInReservations::removeAt(int index)
{
    if (index < 0 || index >= m_list.size())
        return;
    m_list.removeAt(index);
}

void PushedInReservations::releaseLiveStream(int index)
{
    if (!m_host || index < 0 || index >= m_list.size())
        return;
    for (const QString &name : {m_list.at(index).mountPt, m_list.at(index).altMountPt}) {
        if (!name.isEmpty())
            m_host->setReservationMark(name, false, -1);
    }
}

bool PushedInReservations::confirmAndRemove(const QString &listText)
{
    const QString name = cleanListText(listText);
    if (indexOfMountPt(name) < 0 || !m_confirmer)
        return false;
    if (!m_confirmer(QStringLiteral("Remove this Push-In Reservation?"),
                     QStringLiteral("Are you sure you wish to delete <br>the  Push-In Reservation for: <b>%1</b> ?")
                         .arg(escHtml(name))))
        return false;
    // The question ran an event loop: look the name up afresh.
    const int idx = indexOfMountPt(name);
    if (idx < 0)
        return false;
    releaseLiveStream(idx);
    removeAt(idx);
    removeAt(indexOfMountPt(name));
    note(QStringLiteral("Removed PUSH-In reservation for: <font color=blue><b>%1</b></font>").arg(escHtml(name)), 6);
    saveReservations();
    emit listChanged(QString());
    return true;
}

