#include "foundation/appsettings.h"

#include "foundation/inidisplayvalues.h"

#include "foundation/admissionvalues.h"
#include "foundation/clock.h"
#include "foundation/credentialmask.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/lastwholecopy.h"
#include "foundation/settingssync.h"
#include "foundation/storedfiles.h"
#include "foundation/storeopening.h"
#include "foundation/timetexts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QThread>

#include <cstdio>

#include <sys/stat.h>

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

void addNote(QString *note, const QString &text)
{
    if (!text.isEmpty())
        *note += (note->isEmpty() ? QString() : QStringLiteral(" ")) + text;
}

// The file name without its ".ini" ending.
QString baseName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".ini")) ? fileName.chopped(4) : fileName;
}

QString readErrorCopyName(const QString &fileName)
{
    const QString stamp = QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(),
                                                QStringLiteral("dd_MM_yyyy-hh_mm_ss"));
    QString copy = baseName(fileName) + QStringLiteral("_ReadError_") + stamp + QStringLiteral(".ini");
    for (int n = 2; QFile::exists(copy); ++n)
        copy = baseName(fileName) + QStringLiteral("_ReadError_%1_%2.ini").arg(stamp).arg(n);
    return copy;
}

// A settings object keeps the first error it met for good, so a store opened
// on a file that does not parse would report every later save as failed.
// Such a file is kept in a "_ReadError_" copy and replaced by what could be
// read of it before the store opens it. The reading is done on a copy under
// a name of its own: objects on one file name share what they read.
void replaceUnparsableFile(const QString &fileName, QString *note)
{
    if (!QFileInfo(fileName).isFile())
        return;
    const QString probe = fileName + QStringLiteral(".parse");
    const QString fresh = fileName + QStringLiteral(".clean");
    QFile::remove(probe);
    QFile::remove(fresh);
    if (!QFile::copy(fileName, probe))
        return;
    bool unparsable = false;
    bool written = false;
    {
        QSettings read(probe, QSettings::IniFormat);
        read.setIniCodec("UTF-8");
        const QStringList keys = read.allKeys();
        unparsable = read.status() == QSettings::FormatError;
        if (unparsable) {
            {
                QFile f(fresh);
                if (f.open(QIODevice::WriteOnly))
                    f.setPermissions(kOwnerOnly);
            }
            QSettings clean(fresh, QSettings::IniFormat);
            clean.setIniCodec("UTF-8");
            for (const QString &k : keys) {
                if (isReachableSettingsKey(k))
                    clean.setValue(k, writableSettingsValue(read.value(k)));
            }
            // Keys no read reaches go under the names a read reaches for
            // them, as the store reads them (the copy keeps them as they were).
            const QVariantMap readAs = unreachableValuesReadAs(&read);
            for (auto it = readAs.cbegin(); it != readAs.cend(); ++it)
                clean.setValue(it.key(), writableSettingsValue(it.value()));
            clean.sync();
            written = clean.status() == QSettings::NoError;
        }
    }
    QFile::remove(probe);
    if (!unparsable)
        return;
    const QString copy = readErrorCopyName(fileName);
    if (!written || !keepCopyAs(fileName, copy)) {
        // Left as it is: the store reports it when it opens the file.
        QFile::remove(fresh);
        return;
    }
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(fileName).constData()) != 0) {
        QFile::remove(fresh);
        QFile::remove(copy);
        return;
    }
    addNote(note, QStringLiteral("The settings file %1 could not be used (it is not a valid settings file); a copy of "
                                 "it was kept as %2. What could be read of it is used and saved from now on.")
                      .arg(fileName, copy));
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last whole copy of an edited file, read as the file is read.
std::optional<IniFileText> editedCopyText(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    return IniFileText::parse(withQuotedCutValues(*bytes, nullptr));
}

// A key the file sets more than once with different values. The settings
// reader keeps its last line, so a line added by hand above the caster's own
// would lose in silence. The one value the last whole copy does not hold is
// the operator's edit and is put in force; without a copy, or when the copy
// does not tell, the last line's stays. Either way the note names the key,
// its values (a secret's not shown) and the one in force, and the key is
// written once from then on. Values that decide who gets in keep their own
// rule: set twice, they close.
QString settleDoubledKeys(QSettings *settings, const IniFileText &text, const std::optional<IniFileText> &copy)
{
    const auto textOf = [](const QVariant &v) {
        return v.type() == QVariant::StringList ? v.toStringList().join(QStringLiteral(", ")) : v.toString();
    };
    QStringList order;
    QHash<QString, QVector<QVariant>> linesOf;
    for (const IniValueLine &line : text.values) {
        const QString key = reachableSettingsKey(line.key);
        // A key in another form (a stray slash) has its own rule, and so
        // does a value that decides who gets in.
        if (key != line.key || decidesAdmission(AdmissionFile::Settings, key))
            continue;
        if (!linesOf.contains(key))
            order << key;
        linesOf[key].append(line.value);
    }
    QHash<QString, QString> copyTextOf;
    if (copy) {
        for (const IniValueLine &line : copy->values)
            copyTextOf.insert(reachableSettingsKey(line.key), textOf(line.value));
    }
    QStringList notes;
    for (const QString &key : qAsConst(order)) {
        const QVector<QVariant> &values = linesOf[key];
        QVector<QVariant> distinct;
        QStringList texts;
        for (const QVariant &v : values) {
            if (!texts.contains(textOf(v))) {
                distinct << v;
                texts << textOf(v);
            }
        }
        if (distinct.size() < 2)
            continue;
        QVariant chosen = values.last();
        bool edit = false;
        if (copyTextOf.contains(key)) {
            QVector<QVariant> fresh;
            for (const QVariant &v : qAsConst(distinct)) {
                if (textOf(v) != copyTextOf.value(key))
                    fresh << v;
            }
            // A stored form of a typed value ("@DateTime(...)") is left to
            // the reader.
            if (fresh.size() == 1 && !textOf(fresh.first()).startsWith(QLatin1Char('@'))) {
                chosen = fresh.first();
                edit = true;
            }
        }
        // The reader holds the last line's value already, as it read it;
        // the operator's is put in its place. Either is written once at the
        // next write.
        settings->setValue(key, edit ? chosen : settings->value(key));
        const bool secret = isSecretParameterName(key.section(QLatin1Char('/'), -1));
        QStringList quoted;
        for (const QString &t : qAsConst(texts))
            quoted << QStringLiteral("\"%1\"").arg(t);
        const QString shown = secret ? QStringLiteral("not shown") : quoted.join(QStringLiteral(", "));
        const QString inForce = secret ? QStringLiteral("the value") : QStringLiteral("\"%1\"").arg(textOf(chosen));
        notes << (edit ? QStringLiteral("%1 is set %2 times with different values (%3): %4 is in force, the one the "
                                        "caster's last whole copy does not hold (your edit)")
                       : QStringLiteral("%1 is set %2 times with different values (%3): %4 of its last line is in "
                                        "force, as the settings reader keeps it (no whole copy tells which is your "
                                        "edit: set the one you want while the caster is stopped)"))
                         .arg(key)
                         .arg(values.size())
                         .arg(shown, inForce);
    }
    if (notes.isEmpty())
        return QString();
    return QStringLiteral("The settings file %1 sets a key more than once: %2. Each such key is written once from now "
                          "on.")
        .arg(settings->fileName(), notes.join(QStringLiteral("; ")));
}

} // namespace

// What the checks of a settings file before the store opens it found.
struct AppSettings::Opening
{
    QString path;
    // For the operator: what was found, copied and dropped.
    QString note;
    // Cut, and no copy of it could be made: the file is left as it is.
    bool held = false;
    // The key the last line without its end sets: used as read, and
    // written again so the file gets its line end.
    QString cutKey;
    // Values that decide who gets in which the file does not give with
    // certainty: they take their closing values.
    QVector<AdmissionDoubt> doubts;
    // The file was cut: its copy (or why none) is in the note already.
    bool cut = false;
    // Else the file as it was before those values are written over; empty
    // when no copy could be made.
    QString doubtsCopy;
    // The file as read, and its last whole copy when it differed from it.
    IniFileText text;
    std::optional<QByteArray> copyBytes;
};

// QSettings replaces the file through QSaveFile, which keeps the mode of the
// file it replaces: a file that exists owner-only before the first write
// stays owner-only for good.
AppSettings::Opening AppSettings::openFile(const QString &fileName)
{
    Opening opening;
    opening.path = fileName;
    StoreOpening::Store store;
    store.what = QStringLiteral("settings file");
    store.kind = AdmissionFile::Settings;
    store.quotesSemicolons = true;
    store.dropsDisplayValues = true;
    store.keepsDoubtedCopy = true;
    // A cut last line's value is used as read: a default in its place could
    // open what the file closes.
    store.cutAdvice = QStringLiteral("What could be read is used; settings it no longer holds take their defaults, "
                                     "except those that decide who gets in, which take the values that let in least; "
                                     "check them.");
    const StoreOpening found = StoreOpening::open(fileName, store);
    opening.note = found.notes.join(QLatin1Char(' '));
    opening.cutKey = found.text.cutKey();
    opening.cut = found.cut;
    // Without its copy a cut file is left as it is, like the accounts files:
    // the store opened on it writes nothing until the copy can be made.
    opening.held = found.held;
    opening.doubts = found.doubts;
    opening.doubtsCopy = found.doubtedCopy;
    opening.text = found.text;
    opening.copyBytes = found.whole.editedFrom;
    if (opening.held)
        return opening;
    if (found.displayValuesDropped)
        addNote(&opening.note, QStringLiteral("The settings file %1 held value(s) that cannot be read (%2), which were "
                                              "dropped; the file as it was is kept as %3.")
                                   .arg(fileName, found.displayKeys.join(QStringLiteral(", ")), found.displayCopy));
    replaceUnparsableFile(fileName, &opening.note);
    return opening;
}

namespace {

const char kDemoText[] = "This is a demonstration mountPt to a remote caster. "
                         "You would replace these with connections of your own choosing. ";

} // namespace

AppSettings *AppSettings::instance()
{
    static AppSettings *store = new AppSettings(DataFolder::settingsFile(), buildDemoCasterHost());
    return store;
}

AppSettings::AppSettings(const QString &fileName, const QString &demoCasterHost, QObject *parent)
    : AppSettings(openFile(fileName), demoCasterHost, parent)
{
}

AppSettings::AppSettings(const Opening &opening, const QString &demoCasterHost, QObject *parent)
    : QSettings(opening.path, QSettings::IniFormat, parent)
{
    // Every INI file of the program is UTF-8 (an ASCII file reads and
    // writes as before).
    setIniCodec("UTF-8");
    // The file as this store opens it: a later change is another hand's.
    m_diskStamp = diskStamp();
    if (opening.held)
        m_held.hold(QStringLiteral("cut"));
    // Sections are parsed on first use; parse them all now so that a damaged
    // file shows before the first write drops what could not be parsed.
    allKeys();
    // A held file is not copied under another name either: it stays as it
    // is, and the note on its cut says so.
    if (status() != QSettings::NoError && !m_held.isHeld())
        backUpUnreadableFile();
    if (!opening.note.isEmpty())
        addNote(&m_openingError, opening.note);
    // Keys no read reaches are read under the names a read reaches. The
    // store writes nothing until the file is kept in a copy, so they are
    // read so even when no copy can be made yet.
    const QString note = strayKeysAtOpening(this, &m_held, WithoutCopy::RenameAnyway);
    if (!note.isEmpty())
        addNote(&m_openingError, note);
    // The last line without its end goes back with its end at the first
    // write (a key no read reaches was read under its other name above).
    writeCutLineBack(this, opening.cutKey);
    settleAdmissionValues(opening);
    if (!m_held.isHeld())
        addNote(&m_openingError, settleDoubledKeys(this, opening.text, editedCopyText(opening.copyBytes)));
    seedDefaults(demoCasterHost);
    sync();
}

void AppSettings::settleAdmissionValues(const Opening &opening)
{
    // A switch in another spelling is written as the program writes it.
    // Every key the file holds, so that a slot's switch ("RawTcp/0/singleIP")
    // is one too.
    const QStringList keys = allKeys();
    for (const QString &key : keys) {
        const AdmissionValue *v = admissionValueOf(AdmissionFile::Settings, key);
        if (!v || v->kind != AdmissionValue::Kind::Switch)
            continue;
        const QVariant stored = value(key);
        const std::optional<bool> on = switchValue(stored);
        if (on && stored.toString() != (*on ? QLatin1String("true") : QLatin1String("false")))
            setValue(key, *on);
    }
    if (opening.doubts.isEmpty())
        return;
    QString copyText;
    if (opening.cut) {
        // The note on the cut names its copy.
    } else if (!opening.doubtsCopy.isEmpty()) {
        copyText = QStringLiteral(" The file as it was is kept as %1.").arg(opening.doubtsCopy);
    } else {
        if (!m_held.isHeld())
            m_held.hold(QStringLiteral("damaged"));
        copyText = QLatin1Char(' ') + HeldFile::noCopyText();
    }
    addNote(&m_openingError, putClosingValues(opening.doubts) + copyText);
}

QString AppSettings::putClosingValues(const QVector<AdmissionDoubt> &doubts)
{
    QStringList texts;
    for (const AdmissionDoubt &d : doubts) {
        // A key whose group a cut took ("RawTcp/*/singleIP") names no
        // value to write.
        if (!d.key.contains(QLatin1Char('*')))
            setValue(d.key, closingValueOf(d, value(d.key)));
        texts << closingValueText(d);
        m_refused.insert(d.key, d.why);
    }
    return QStringLiteral("The settings file %1 holds values that decide who gets in which cannot be read with "
                          "certainty, or that an edit removed or emptied: each takes the value that lets in least "
                          "(or its last whole copy's, where that lets in no more), and is written so. %2.")
        .arg(fileName(), texts.join(QStringLiteral("; ")));
}

AppSettings::~AppSettings() = default;

QByteArray AppSettings::diskStamp() const
{
    struct stat st;
    if (::stat(QFile::encodeName(fileName()).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':'
        + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

void AppSettings::settleEditsOnDisk()
{
    // A write takes in what another hand changed in the file since (the
    // settings object merges it): an edit made while the caster runs. A
    // value that decides who gets in and that edit leaves uncertain (cut
    // where the editor stopped, set twice, misspelt) must not reach the
    // file as the next start would read it.
    const QByteArray stamp = diskStamp();
    if (m_held.isHeld() || stamp.isEmpty() || stamp == m_diskStamp)
        return;
    // The copy as the caster last wrote it tells the operator's lines from
    // its own (the merge may take the edit in as the new copy).
    const QString copyPath = LastWholeCopy::copyPath(fileName());
    const bool hasCopy = QFileInfo::exists(copyPath);
    const QByteArray copy = hasCopy ? readWholeFile(copyPath) : QByteArray();
    // An edit takes nothing its file lacks of the values that decide who
    // gets in: what is in force is written first, and the write merges that.
    QString note = LastWholeCopy::mergeEdit(fileName());
    m_diskStamp = diskStamp();
    // What the file holds now, read apart from this store (settings objects
    // on one file share what they read): each key the run has not changed
    // since its last write takes it.
    QTemporaryFile reading;
    QFile onDisk(fileName());
    if (reading.open() && onDisk.open(QIODevice::ReadOnly)) {
        reading.write(onDisk.readAll());
        reading.close();
        QSettings disk(reading.fileName(), QSettings::IniFormat);
        disk.setIniCodec("UTF-8");
        QSet<QString> keys;
        for (const QStringList &list : {allKeys(), disk.allKeys()}) {
            for (const QString &key : list)
                keys.insert(key);
        }
        for (const QString &key : qAsConst(keys)) {
            const auto run = m_runValues.constFind(key);
            const auto hand = m_handValues.constFind(key);
            const QVariant held = value(key);
            // A key the run changed since its last write is its own.
            if (run == m_runValues.constEnd()
                || (!(*run == held) && (hand == m_handValues.constEnd() || !(*hand == held))))
                continue;
            // A key the file lacks is the run's to write: what a removal
            // by hand closes, the reading against the copy has closed.
            const QVariant now = disk.value(key);
            if (now.isValid() && !(now == *run))
                m_handValues.insert(key, now);
            else
                m_handValues.remove(key);
        }
    }
    const IniFileText text = IniFileText::read(fileName());
    addNote(&note, settleDoubledKeys(this, text, editedCopyText(hasCopy ? std::optional<QByteArray>(copy) : std::nullopt)));
    if (text.endsCut) {
        const QString copy = keepDatedCopyOnce(fileName(), QStringLiteral("cut"));
        addNote(&note, QStringLiteral("The settings file %1 was changed while the caster runs and ends part-way through a "
                              "line; what it holds is merged with the changes of this run and written whole, %2 "
                              "Values that decide who gets in which it does not hold take the values that let in "
                              "least.")
                   .arg(fileName(), copy.isEmpty() ? QStringLiteral("and no copy of it as it was could be made.")
                                                   : QStringLiteral("and as it was it is kept as %1.").arg(copy)));
    }
    // A doubt already named in this run (a key in another case stays in the
    // file) is put in force again without a new note at every write.
    QVector<AdmissionDoubt> fresh;
    for (const AdmissionDoubt &d : admissionDoubts(text, AdmissionFile::Settings)) {
        if (m_refused.value(d.key) == d.why)
            setValue(d.key, closingValueOf(d, value(d.key)));
        else
            fresh.append(d);
    }
    if (!fresh.isEmpty())
        addNote(&note, putClosingValues(fresh));
    if (note.isEmpty())
        return;
    tellOnStderr(note);
    emit noteForOperator(note);
}

bool AppSettings::mayWrite()
{
    // A held file that did not read whole stays held for the run: a
    // settings object keeps its read error, so the file could not be
    // written whole again before the next start.
    if (m_held.isHeld() && status() != QSettings::NoError) {
        m_writeError = QStringLiteral("The settings file %1 was not written: it was cut and does not read as a settings "
                                      "file, and no copy of it could be made, so it is left as it is for this run.")
                           .arg(fileName());
        if (!m_toldHeldForRun)
            tellOnStderr(m_writeError);
        m_toldHeldForRun = true;
        return false;
    }
    // The store has no console: the notes go to stderr (HeldFile), and the
    // first one stands in the opening error too.
    const auto note = [this](const QString &text, bool) { addNote(&m_openingError, text); };
    if (m_held.mayWrite(fileName(), QStringLiteral("saving the settings"), &m_writeError, note) == HeldFile::Write::Held)
        return false;
    m_writeError.clear();
    settleEditsOnDisk();
    keepHandEdits();
    return true;
}

void AppSettings::keepHandEdits()
{
    const QStringList keys = allKeys();
    for (const QString &key : keys) {
        const QVariant now = value(key);
        const auto hand = m_handValues.find(key);
        if (hand != m_handValues.end()) {
            // The run set a value of its own: its change is in force.
            if (!(now == m_runValues.value(key)) && !(now == *hand))
                m_handValues.erase(hand);
            else
                continue;
        }
        m_runValues.insert(key, now);
    }
    const QSet<QString> held(keys.cbegin(), keys.cend());
    for (auto it = m_handValues.begin(); it != m_handValues.end();) {
        if (!held.contains(it.key())) {
            // The run removed the key (a slot it deleted): that is its own.
            it = m_handValues.erase(it);
            continue;
        } else if (!(value(it.key()) == it.value())) {
            setValue(it.key(), it.value());
        }
        ++it;
    }
}

void AppSettings::sync()
{
    if (mayWrite() && mendUnwritableSettings(this)) {
        const LastWholeCopy::Write write(fileName());
        QSettings::sync();
        m_diskStamp = diskStamp();
    }
}

bool AppSettings::event(QEvent *event)
{
    // The settings object writes its changes on its own once control is
    // back in the event loop: not to a file that is held.
    if (event->type() != QEvent::UpdateRequest)
        return QSettings::event(event);
    if (!mayWrite() || !mendUnwritableSettings(this))
        return true;
    const LastWholeCopy::Write write(fileName());
    const bool done = QSettings::event(event);
    m_diskStamp = diskStamp();
    return done;
}

QString AppSettings::dateTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    // Milliseconds only where the time has them: what is saved reads back
    // as it was, and whole seconds stay as short as people write them.
    const QDateTime utc = time.toUTC();
    return utc.toString(utc.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
}

QDateTime AppSettings::dateTimeOf(const QVariant &value)
{
    if (value.userType() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QDateTime();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) // "2024-06-01 12:00:00", as people write it
        time = QDateTime::fromString(QString(text).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
    return time;
}

QString AppSettings::buildDemoCasterHost()
{
    return QStringLiteral(VESK_DEMO_CASTER_HOST).trimmed();
}

void AppSettings::assertGuiThread() const
{
    Q_ASSERT_X(!QCoreApplication::instance()
                   || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "AppSettings", "the settings store is used on the GUI thread only");
}

void AppSettings::backUpUnreadableFile()
{
    const QString reason = status() == QSettings::FormatError
        ? QStringLiteral("it is not a valid settings file")
        : QStringLiteral("it cannot be read");
    const QString copy = readErrorCopyName(fileName());
    if (keepCopyAs(fileName(), copy)) {
        m_openingError = QStringLiteral("The settings file %1 could not be used (%2); "
                                        "a copy of it was kept as %3.")
                             .arg(fileName(), reason, copy);
    } else {
        m_openingError = QStringLiteral("The settings file %1 could not be used (%2), "
                                        "and no copy of it could be made.")
                             .arg(fileName(), reason);
    }
}

QVariant AppSettings::getGroupValue(const QString &group, const QString &key, const QVariant &def)
{
    assertGuiThread();
    beginGroup(group);
    const QVariant v = value(key, def);
    endGroup();
    return v;
}

void AppSettings::setGroupValue(const QString &group, const QString &key, const QVariant &value)
{
    assertGuiThread();
    beginGroup(group);
    setValue(key, value);
    endGroup();
}

QVariantMap AppSettings::groupSnapshot(const QString &group)
{
    assertGuiThread();
    QVariantMap map;
    beginGroup(group);
    const QStringList keys = allKeys();
    for (const QString &k : keys)
        map.insert(k, value(k));
    endGroup();
    return map;
}

bool AppSettings::getSwitch(const QString &groupName, const QString &key, bool def)
{
    assertGuiThread();
    beginGroup(groupName);
    const bool on = switchOf(this, key, def);
    endGroup();
    return on;
}

bool AppSettings::switchOf(QSettings *s, const QString &key, bool def)
{
    const QVariant stored = s->value(key);
    if (!stored.isValid())
        return def;
    if (const std::optional<bool> on = switchValue(stored))
        return *on;
    const QString name = reachableSettingsKey(s->group().isEmpty() ? key : s->group() + QLatin1Char('/') + key);
    if (decidesAdmission(AdmissionFile::Settings, name))
        return settingsSwitch(name, stored, def);
    // Named once per file, key and text: the reads of a switch repeat.
    static QSet<QString> told;
    const QString text =
        stored.type() == QVariant::StringList ? stored.toStringList().join(QStringLiteral(", ")) : stored.toString();
    const QString once = s->fileName() + QLatin1Char('\n') + name + QLatin1Char('=') + text;
    if (told.contains(once))
        return def;
    told.insert(once);
    const QString note = QStringLiteral("The settings file %1 holds %2=\"%3\", which is not true or false: %2 keeps "
                                        "its default, %4.")
                             .arg(s->fileName(), name, text, def ? QStringLiteral("true") : QStringLiteral("false"));
    tellOnStderr(note);
    if (auto *app = qobject_cast<AppSettings *>(s))
        emit app->noteForOperator(note);
    return def;
}

#define VESK_SETTINGS_GROUP(Name, Group)                                                  \
    QVariant AppSettings::get##Name(const QString &key, const QVariant &def)             \
    {                                                                                     \
        return getGroupValue(QStringLiteral(Group), key, def);                            \
    }                                                                                     \
    void AppSettings::set##Name(const QString &key, const QVariant &value)               \
    {                                                                                     \
        setGroupValue(QStringLiteral(Group), key, value);                                 \
    }

VESK_SETTINGS_GROUP(AutoReports, "AutoReports")
VESK_SETTINGS_GROUP(EmailService, "Email_Service")
VESK_SETTINGS_GROUP(FTP, "FTP")
VESK_SETTINGS_GROUP(IPbanSettings, "IPbanSettings")
VESK_SETTINGS_GROUP(Log, "Log")
VESK_SETTINGS_GROUP(MapSettings, "MapSettings")
VESK_SETTINGS_GROUP(Misc, "Misc")
VESK_SETTINGS_GROUP(Nearest, "Nearest")
VESK_SETTINGS_GROUP(Pushed, "Pushed")
VESK_SETTINGS_GROUP(PushedOut, "Pushed-Out")
VESK_SETTINGS_GROUP(RawTcp, "RawTcp")
VESK_SETTINGS_GROUP(RelayCasterConfig, "RelayCasterConfig")
VESK_SETTINGS_GROUP(Relay, "Relay")

#undef VESK_SETTINGS_GROUP

QVariant AppSettings::getPushedInReservations(const QString &key, const QVariant &def)
{
    return getGroupValue(QStringLiteral("PushedInReservations"), key, def);
}

void AppSettings::seedDefaults(const QString &demoCasterHost)
{
    assertGuiThread();
    // Without a demonstration caster there is nothing worth seeding, and
    // nothing may reach for a host nobody chose.
    if (demoCasterHost.isEmpty())
        return;

    // A fresh account per seeding: "Eval<days>-<nnn>" and a random password,
    // stored as user:[Base64 of the password's Latin-1 bytes].
    const QString user = QStringLiteral("Eval%1-%2")
                             .arg(daysSinceReferenceDate(), 4, 10, QLatin1Char('0'))
                             .arg(randomNumber(999), 3, 10, QLatin1Char('0'));
    const QString password = randomPassword(10);
    const QString account = QStringLiteral("%1:[%2]").arg(
        user, QString::fromLatin1(password.toLatin1().toBase64()));
    const QString caster = account + QLatin1Char('@') + demoCasterHost + QStringLiteral(":2101/");

    beginGroup(QStringLiteral("RelayCasterConfig"));
    if (childGroups().isEmpty()) {
        const QString p = QStringLiteral("Orbital_Ephemeris/");
        setValue(p + QLatin1String("mountPtDetail"), caster + QLatin1String("RTCM3EPH"));
        setValue(p + QLatin1String("parsing"), true);
        setValue(p + QLatin1String("zide_SendDuringUDecode"), true);
        setValue(p + QLatin1String("logging"), false);
        setValue(p + QLatin1String("hidden"), false);
        setValue(p + QLatin1String("wklyRpt"), false);
        setValue(p + QLatin1String("sendNMEA"), false);
        setValue(p + QLatin1String("description"),
                 QStringLiteral("This stream contains the ephemeris data, it is useful for "
                                "running navigation filters."));
        setValue(p + QLatin1String("contact"), QStringLiteral("CA000000"));
        setValue(p + QLatin1String("note"), QString());
    }
    endGroup();

    // Relay slots are the operator's streams: seed them only into an empty
    // "Relay" group of an installation that has not yet met any caster, and
    // never write over a slot that exists.
    beginGroup(QStringLiteral("KnownCasters"));
    const bool knowsCasters = !allKeys().isEmpty();
    endGroup();
    beginGroup(QStringLiteral("Relay"));
    const bool hasRelaySlots = !childGroups().isEmpty();
    endGroup();
    if (knowsCasters || hasRelaySlots)
        return;

    struct DemoSlot { const char *mountPt; const char *description; };
    static const DemoSlot demoSlots[] = {
        {"Demo1", kDemoText},
        {"TRVA", kDemoText},
        {"RTCM3EPH", "This mountPt provides orbital data about GNSS satellites. It is useful to keep. "
                     "This data is needed by VESK to provide navigation solutions for the other mountPts"},
        {"Demo2", kDemoText},
        {"Demo3", kDemoText},
    };
    for (int n = 0; n < 5; ++n) {
        const QString p = QString::number(n) + QLatin1Char('/');
        setRelay(p + QLatin1String("mountPtDetail"), caster + QLatin1String(demoSlots[n].mountPt));
        setRelay(p + QLatin1String("parsing"), true);
        setRelay(p + QLatin1String("logging"), false);
        setRelay(p + QLatin1String("sendNMEA"), false);
        setRelay(p + QLatin1String("description"), QString::fromLatin1(demoSlots[n].description));
    }
}

bool AppSettings::backupIniFile()
{
    const QString base = baseName(fileName());
    const QString stamp = QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(),
                                                QStringLiteral("dd_MM_yyyy-hh_mm"));
    const QString backup = base + QStringLiteral("_BkUp_") + stamp + QStringLiteral(".ini");
    if (!QFile::copy(base + QStringLiteral(".ini"), backup))
        return false;
    QFile::setPermissions(backup, kOwnerOnly);
    return true;
}
