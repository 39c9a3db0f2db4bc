#include "foundation/lastwholecopy.h"

#include "foundation/storedfiles.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSettings>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

struct Entry
{
    QString what;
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

QString keyOf(const QString &file)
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

void keepAsCopy(const QString &file, const QByteArray &bytes)
{
    // A copy that could not be written whole is no copy: none is better
    // than one that no longer matches the file.
    if (!writeOwnerOnly(LastWholeCopy::copyPath(file), bytes))
        QFile::remove(LastWholeCopy::copyPath(file));
}

enum class Cut {
    None,
    Prefix,        // the beginning of the whole copy (empty too)
    MidLine,       // ends part-way through a line
    LineEndAdded,  // the beginning of the whole copy, stopped inside a line, and a line end after it
};

Cut cutOf(const QByteArray &file, const QByteArray &whole)
{
    if (file == whole)
        return Cut::None;
    if (file.size() < whole.size() && whole.startsWith(file))
        return Cut::Prefix;
    if (!isWhole(file))
        return Cut::MidLine;
    // An editor that ends the last line, or `echo >>`, turns a cut into a
    // file that ends with its line end: without that end it is still the
    // beginning of what the caster wrote, stopped inside one of its lines
    // (`password=own-mas` of `password=own-master-pw`).
    QByteArray body = file;
    body.chop(1);
    if (body.endsWith('\r'))
        body.chop(1);
    if (body.size() < whole.size() && whole.startsWith(body) && whole.at(body.size()) != '\n'
        && whole.at(body.size()) != '\r')
        return Cut::LineEndAdded;
    return Cut::None;
}

QString cutText(Cut cut, const QByteArray &file, const QByteArray &whole)
{
    if (cut == Cut::MidLine)
        return QStringLiteral("it ends part-way through a line");
    if (cut == Cut::LineEndAdded)
        return QStringLiteral("it holds the beginning of what the caster last wrote, stopped part-way through a line, "
                              "with a line end after the cut");
    if (file.isEmpty())
        return QStringLiteral("it is empty, while the caster last wrote it with %1 bytes").arg(whole.size());
    return QStringLiteral("it holds only the beginning of what the caster last wrote (%1 of its %2 bytes)")
        .arg(file.size())
        .arg(whole.size());
}

struct PutBack
{
    QString note;
    bool done = false;
};

// When the file is a cut of its whole copy: keeps the cut aside, puts the
// copy back as the file.
PutBack putBackOverCut(const QString &file, const QString &what, bool atOpening)
{
    PutBack result;
    QByteArray bytes;
    QByteArray whole;
    if (!readBytes(file, &bytes) || !readBytes(LastWholeCopy::copyPath(file), &whole))
        return result;
    const Cut cut = cutOf(bytes, whole);
    if (cut == Cut::None)
        return result;
    const QString copy = keepDatedCopyOnce(file, QStringLiteral("cut"));
    // A cut that holds more than the beginning of the copy (an edit left
    // cut) is not written over before it is kept: the store's own rules for
    // a cut file take it then.
    if (copy.isEmpty() && cut != Cut::Prefix)
        return result;
    const QString wholePath = LastWholeCopy::copyPath(file);
    const QString head = atOpening
        ? QStringLiteral("The %1 %2 is cut: %3.").arg(what, file, cutText(cut, bytes, whole))
        : QStringLiteral("The %1 %2 was changed while the caster runs and is cut: %3.")
              .arg(what, file, cutText(cut, bytes, whole));
    const QString kept = copy.isEmpty()
        ? QStringLiteral("no copy of the cut file could be made (it held nothing the whole copy lacks).")
        : QStringLiteral("the cut file is kept as %1.").arg(copy);
    const bool put = writeOwnerOnly(file, whole);
    if (!put) {
        result.note = head
            + QStringLiteral(" Its last whole copy %1 could not be put back in its place, so what the file holds is "
                             "read by the rules for a cut file; %2")
                  .arg(wholePath, kept);
        return result;
    }
    result.done = true;
    result.note = head
        + (atOpening ? QStringLiteral(" Nothing is read from it: the caster reads its last whole copy %1 instead and "
                                      "has put it back as the file; %2")
                     : QStringLiteral(" Nothing is taken from it: the caster's last whole copy %1 was put back as "
                                      "the file before the save, so the save writes every value the caster holds; %2"))
              .arg(wholePath, kept);
    if (atOpening)
        readNotes() << QStringLiteral("the %1 was read from its last whole copy %2 (%3)")
                           .arg(what, wholePath,
                                copy.isEmpty() ? QStringLiteral("the cut file held only its beginning")
                                               : QStringLiteral("the cut file is kept as %1").arg(copy));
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

LastWholeCopy::Opening LastWholeCopy::openStore(const QString &file, const QString &what,
                                                const std::function<void(const QString &)> &tell)
{
    Entry &entry = copyRegistry()[keyOf(file)];
    entry.what = what;
    entry.tell = tell;
    // Left by a write that did not end: it may be older than the file.
    QFile::remove(asidePath(file));
    // A missing file is a fresh start: a copy left of a file that is gone
    // must not take the place of the file the store now makes.
    if (!QFileInfo::exists(file))
        QFile::remove(copyPath(file));
    const PutBack put = putBackOverCut(file, what, true);
    return {put.note, put.done, put.done ? std::nullopt : editedFrom(file)};
}

std::optional<QByteArray> LastWholeCopy::editedFrom(const QString &file)
{
    QByteArray bytes;
    QByteArray whole;
    if (!readBytes(file, &bytes) || !readBytes(copyPath(file), &whole) || bytes == whole || bytes.isEmpty()
        || !bytes.endsWith('\n'))
        return std::nullopt;
    return whole;
}

QString LastWholeCopy::putBackCut(const QString &file)
{
    const auto it = copyRegistry().constFind(keyOf(file));
    return it == copyRegistry().constEnd() ? QString() : putBackOverCut(file, it->what, false).note;
}

void LastWholeCopy::keepWhole(const QString &file)
{
    QByteArray bytes;
    if (!copyRegistry().contains(keyOf(file)) || !readBytes(file, &bytes) || !isWhole(bytes))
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
    const auto it = copyRegistry().find(keyOf(file));
    if (it == copyRegistry().end() || it->depth++ > 0)
        return;
    m_file = file;
    const QString note = putBackOverCut(file, it->what, false).note;
    if (!note.isEmpty()) {
        tellOnStderr(note);
        if (it->tell)
            it->tell(note);
    }
    const QByteArray copy = QFile::encodeName(copyPath(file));
    const QByteArray aside = QFile::encodeName(asidePath(file));
    ::unlink(aside.constData());
    ::rename(copy.constData(), aside.constData());
}

LastWholeCopy::Write::~Write()
{
    if (m_file.isEmpty())
        return;
    copyRegistry()[keyOf(m_file)].depth = 0;
    const QString aside = asidePath(m_file);
    QByteArray bytes;
    if (!readBytes(m_file, &bytes) || !isWhole(bytes)) {
        QFile::remove(aside);
        return;
    }
    QByteArray before;
    if (readBytes(aside, &before) && before == bytes
        && std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(copyPath(m_file)).constData()) == 0)
        return;
    keepAsCopy(m_file, bytes);
    QFile::remove(aside);
}
