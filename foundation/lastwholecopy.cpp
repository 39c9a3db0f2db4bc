#include "foundation/lastwholecopy.h"

#include "foundation/storedfiles.h"
#include "foundation/wholecopymerge.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

struct Entry
{
    QString what;
    AdmissionFile kind = AdmissionFile::Settings;
    std::function<void(const QString &)> tell;
    // Writes of the file under way (a write may call another).
    int depth = 0;
};

QHash<QString, Entry> &copyRegistry()
{
    static QHash<QString, Entry> files;
    return files;
}

QStringList &readNotes()
{
    static QStringList notes;
    return notes;
}

QString registryKey(const QString &file)
{
    return QFileInfo(file).absoluteFilePath();
}

// The copy set aside while a write is under way.
QString asidePath(const QString &file)
{
    return LastWholeCopy::copyPath(file) + QStringLiteral("-old");
}

bool readBytes(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

bool isWhole(const QByteArray &bytes)
{
    return bytes.isEmpty() || bytes.endsWith('\n');
}

// Writes `bytes` as the file at `path` in one step, owner-only from its
// first byte on (a new file is made owner-only before the atomic write,
// which keeps the mode of the file it replaces).
bool writeOwnerOnly(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(path, kOwnerOnly);
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// The copy is replaced in one step (written under a temporary name and
// renamed over it), never removed first: a store always keeps a copy. One
// that could not be written leaves the older copy, against which the file
// reads as an edit (on its closing side), never by the rules of a store
// without a copy.
void keepAsCopy(const QString &file, const QByteArray &bytes)
{
    writeOwnerOnly(LastWholeCopy::copyPath(file), bytes);
}

// What a write that did not end (the caster killed during it) left beside
// the file, used or named: the marker "<file>.whole-old" and the settings
// writer's "<file>.lock". Empty when it left nothing.
QString leftByUnendedWrite(const QString &file)
{
    QStringList said;
    const QString copy = LastWholeCopy::copyPath(file);
    const QString aside = asidePath(file);
    if (QFileInfo::exists(aside)) {
        if (!QFileInfo::exists(copy) && QFileInfo(aside).size() > 0
            && std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(copy).constData()) == 0) {
            // An older build set the copy aside during a write.
            said << QStringLiteral("%1, left by a write that did not end, is the file's last whole copy again as %2")
                        .arg(aside, copy);
        } else {
            QFile::remove(aside);
            said << QStringLiteral("%1 marks a write that did not end (the caster was stopped during it): the file is "
                                   "read against its last whole copy %2 as any file that differs from it, so each of "
                                   "its values reads as before the write or as after it")
                        .arg(aside, copy);
        }
    }
    const QString lockPath = file + QStringLiteral(".lock");
    if (QFileInfo::exists(lockPath)) {
        QLockFile lock(lockPath);
        qint64 pid = 0;
        QString host, app;
        if (lock.getLockInfo(&pid, &host, &app) && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0
            && errno == ESRCH && lock.removeStaleLockFile())
            said << QStringLiteral("%1, left by a write of process %2 that ended during it, is removed").arg(lockPath).arg(pid);
    }
    return said.isEmpty() ? QString() : QStringLiteral("The store file %1: %2.").arg(file, said.join(QStringLiteral("; ")));
}

struct Merged
{
    QString note;
    // What is in force was written as the file.
    bool done = false;
    // The file differed from its copy: the copy's bytes as they were.
    std::optional<QByteArray> editedFrom;
};

// When the file differs from its whole copy (a cut of any shape or an edit
// by hand): reads it by WholeCopyMerge, keeps the file as found and the copy
// aside, and writes what is in force as the file. A missing file reads as
// an emptied one.
Merged mergeOverEdit(const QString &file, const Entry &entry, bool atOpening)
{
    Merged result;
    QByteArray bytes;
    QByteArray whole;
    const QString wholePath = LastWholeCopy::copyPath(file);
    if (!readBytes(wholePath, &whole))
        return result;
    const bool missing = !QFileInfo::exists(file);
    if (!missing && !readBytes(file, &bytes))
        return result;
    if (bytes == whole)
        return result;
    const WholeCopyMerge::Result merged = WholeCopyMerge::merge(bytes, whole, entry.kind);
    if (merged.bytes == bytes) {
        // An edit that only adds, changes or closes is read as written; the
        // copy's values it replaced are kept aside all the same.
        const QString copyFound = keepDatedCopyOnce(wholePath, QStringLiteral("found"));
        keepAsCopy(file, bytes);
        const QString aside = copyFound.isEmpty() ? QStringLiteral("no copy of it could be made")
                                                  : QStringLiteral("the copy as it was is kept as %1").arg(copyFound);
        result.note = QStringLiteral("The %1 %2 %3differs from the caster's last whole copy %4: it is read as written, "
                                     "since what it adds, changes or closes is in force as it stands; %5.")
                          .arg(entry.what, file,
                               atOpening ? QString() : QStringLiteral("was changed while the caster runs and "),
                               wholePath, aside);
        if (atOpening)
            readNotes() << QStringLiteral("the %1 is read as written (%2)").arg(entry.what, aside);
        result.editedFrom = whole;
        return result;
    }
    const QString found = missing ? QString() : keepDatedCopyOnce(file, QStringLiteral("found"));
    const QString copyFound = keepDatedCopyOnce(wholePath, QStringLiteral("found"));
    const QString head = missing
        ? QStringLiteral("The %1 %2 is missing while its last whole copy %3 is there: it is read as an emptied file.")
              .arg(entry.what, file, wholePath)
        : QStringLiteral("The %1 %2 %3differs from the caster's last whole copy %4 (a cut, or an edit by hand): it is "
                         "read as it stands, but what decides who gets in and the file lacks, empties or holds cut "
                         "short is read on its closing side, and what else it lacks comes from that copy.")
              .arg(entry.what, file, atOpening ? QString() : QStringLiteral("was changed while the caster runs and "),
                   wholePath);
    const QString kept = QStringLiteral("Nothing is lost: %1the copy as it was is kept as %2.")
                             .arg(found.isEmpty() ? QString() : QStringLiteral("the file as found is kept as %1, ").arg(found),
                                  copyFound.isEmpty() ? QStringLiteral("(no copy could be made)") : copyFound);
    const QString changes = merged.changes.isEmpty()
        ? QString()
        : QStringLiteral(" Read so: %1.").arg(merged.changes.join(QStringLiteral("; ")));
    if (!writeOwnerOnly(file, merged.bytes)) {
        result.note = head + changes
            + QStringLiteral(" What is in force could not be written as the file, so the store reads the file as it "
                             "stands. ")
            + kept;
        return result;
    }
    result.done = true;
    result.editedFrom = whole;
    // What is in force is what the caster last wrote whole: a write before
    // the store has read the file compares with it, not with the old copy.
    keepAsCopy(file, merged.bytes);
    result.note = head + changes + QLatin1Char(' ') + kept;
    if (atOpening) {
        QStringList aside;
        if (!found.isEmpty())
            aside << QStringLiteral("the file as found as %1").arg(found);
        if (!copyFound.isEmpty())
            aside << QStringLiteral("the copy as it was as %1").arg(copyFound);
        readNotes() << QStringLiteral("the %1 %2: %3 (kept aside: %4)")
                           .arg(entry.what,
                                missing ? QStringLiteral("is missing beside its last whole copy and is read as an emptied "
                                                         "file")
                                        : QStringLiteral("is read as it stands, what it lacks of the values that decide "
                                                         "who gets in on its closing side"),
                                merged.changes.isEmpty() ? QStringLiteral("it closed nothing")
                                                         : merged.changes.join(QStringLiteral("; ")),
                                aside.isEmpty() ? QStringLiteral("nothing could be kept") : aside.join(QStringLiteral(", ")));
    }
    return result;
}

// Sends a settings object's own writes through LastWholeCopy::Write.
class WriteWatcher : public QObject
{
public:
    explicit WriteWatcher(QSettings *settings) : QObject(settings), m_settings(settings) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_settings || event->type() != QEvent::UpdateRequest)
            return false;
        LastWholeCopy::Write write(m_settings->fileName());
        m_settings->sync();
        return true;
    }

private:
    QSettings *m_settings;
};

} // namespace

QString LastWholeCopy::copyPath(const QString &file)
{
    return file + QStringLiteral(".whole");
}

LastWholeCopy::Opening LastWholeCopy::openStore(const QString &file, const QString &what, AdmissionFile kind,
                                                const std::function<void(const QString &)> &tell)
{
    Entry &entry = copyRegistry()[registryKey(file)];
    entry.what = what;
    entry.kind = kind;
    entry.tell = tell;
    const QString unended = leftByUnendedWrite(file);
    if (!unended.isEmpty())
        readNotes() << QStringLiteral("the %1: a write that did not end left %2").arg(what, asidePath(file));
    const Merged merged = mergeOverEdit(file, entry, true);
    QString note = merged.note;
    if (!unended.isEmpty())
        note = note.isEmpty() ? unended : unended + QLatin1Char(' ') + note;
    return {note, merged.done, merged.editedFrom};
}

QString LastWholeCopy::mergeEdit(const QString &file)
{
    const auto it = copyRegistry().constFind(registryKey(file));
    return it == copyRegistry().constEnd() ? QString() : mergeOverEdit(file, *it, false).note;
}

bool LastWholeCopy::isAsWritten(const QString &file)
{
    const auto it = copyRegistry().constFind(registryKey(file));
    if (it == copyRegistry().constEnd() || it->depth > 0)
        return true;
    QByteArray whole;
    if (!readBytes(copyPath(file), &whole))
        return true;
    QByteArray bytes;
    return QFileInfo::exists(file) && readBytes(file, &bytes) && bytes == whole;
}

void LastWholeCopy::keepWhole(const QString &file)
{
    QByteArray bytes;
    if (!copyRegistry().contains(registryKey(file)) || !readBytes(file, &bytes) || !isWhole(bytes))
        return;
    QByteArray whole;
    if (readBytes(copyPath(file), &whole) && whole == bytes)
        return;
    keepAsCopy(file, bytes);
}

void LastWholeCopy::watchWrites(QSettings *settings)
{
    settings->installEventFilter(new WriteWatcher(settings));
}

QStringList LastWholeCopy::readThisRun()
{
    return readNotes();
}

LastWholeCopy::Write::Write(const QString &file)
{
    const auto it = copyRegistry().find(registryKey(file));
    if (it == copyRegistry().end() || it->depth++ > 0)
        return;
    m_file = file;
    const QString note = mergeOverEdit(file, *it, false).note;
    if (!note.isEmpty()) {
        tellOnStderr(note);
        if (it->tell)
            it->tell(note);
    }
    // The copy stays in place while the file is written; the marker names a
    // write under way, so that the next start says so if it never ends.
    const QByteArray copy = QFile::encodeName(copyPath(file));
    const QByteArray aside = QFile::encodeName(asidePath(file));
    // A file without a copy is read by the store's own rules anyway.
    ::unlink(aside.constData());
    if (QFileInfo::exists(copyPath(file)) && ::link(copy.constData(), aside.constData()) != 0) {
        const int fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
}

LastWholeCopy::Write::~Write()
{
    if (m_file.isEmpty())
        return;
    copyRegistry()[registryKey(m_file)].depth = 0;
    // The new copy replaces the old in one step, then the marker goes: a
    // kill at any instant leaves the file with a copy, the marker naming a
    // write that did not end.
    QByteArray bytes;
    QByteArray whole;
    if (readBytes(m_file, &bytes) && isWhole(bytes) && !(readBytes(copyPath(m_file), &whole) && whole == bytes))
        keepAsCopy(m_file, bytes);
    QFile::remove(asidePath(m_file));
}
