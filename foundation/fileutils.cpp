#include "foundation/fileutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QTimeZone>
#include <QVariant>

#include <fcntl.h>
#include <unistd.h>

QString fileNameOfPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    return p.mid(slash);
}

QString pathLeafName(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString dirOfPath(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    return path.left(slash);
}

qint64 writeTextFile(const QString &path, const QString *text)
{
    if (!text)
        return -1;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray bytes = text->toUtf8();
    // The last buffered bytes reach the kernel only when the file is
    // flushed; commit() would replace the old file even when that fails.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return -1;
    }
    if (!file.commit())
        return -1;
    return bytes.size();
}

qint64 writeTextFile(const QString &path, const QString &text)
{
    return writeTextFile(path, &text);
}

int countDirEntries(const QString &folder)
{
    // Without QDir::Hidden and QDir::System, dot-files and special files are
    // left out, which is what hidden and system entries mean here.
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

qint64 folderSize(const QString &folder, int *fileCount, bool recursive)
{
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    qint64 total = 0;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : files)
        total += info.size();
    if (fileCount)
        *fileCount += files.size();
    if (recursive) {
        // A symlinked folder could lead back up the tree and never end.
        const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString &sub : subs)
            total += folderSize(dir.filePath(sub), fileCount, true);
    }
    return total;
}

void waitMilliseconds(int ms, int sliceMs)
{
    if (ms <= 0)
        return;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    if (!QCoreApplication::instance()) {
        // No event loop to keep alive: a plain sleep waits as long.
        QThread::msleep(ulong(ms));
        return;
    }
    while (!deadline.hasExpired()) {
        qint64 step = deadline.remainingTime();
        if (sliceMs > 0)
            step = qMin<qint64>(step, sliceMs);
        QEventLoop loop;
        QTimer::singleShot(int(qMax<qint64>(step, 1)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void waitSeconds(int seconds)
{
    if (seconds <= 0)
        return;
    waitMilliseconds(int(qMin<qint64>(qint64(seconds) * 1000, INT_MAX)), 250);
}

QString padIpText(const QString &text, bool force)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !t.at(0).isDigit() || t.length() == 15)
        return t;
    const int d1 = t.indexOf(QLatin1Char('.'));
    const int d2 = d1 < 0 ? -1 : t.indexOf(QLatin1Char('.'), d1 + 1);
    const int d3 = d2 < 0 ? -1 : t.indexOf(QLatin1Char('.'), d2 + 1);
    // Even when forced, a text without three dots has no octets to pad.
    if (d3 < 0)
        return t;
    if (!force && !(d1 >= 0 && d2 > 2 && d3 > 4))
        return t;

    const auto padOctet = [](const QString &octet) {
        return octet.length() < 3 ? octet.rightJustified(3, QLatin1Char('0')) : octet;
    };
    QString out;
    out.reserve(15);
    out += padOctet(t.left(d1)) + QLatin1Char('.');
    out += padOctet(t.mid(d1 + 1, d2 - d1 - 1)) + QLatin1Char('.');
    out += padOctet(t.mid(d2 + 1, d3 - d2 - 1)) + QLatin1Char('.');
    const QString last = t.mid(d3 + 1);
    if (last.length() == 2)
        out += QLatin1Char('0') + last;
    else if (last.length() == 1 && last != QLatin1String("*"))
        out += QLatin1String("00") + last;
    else
        out += last;
    return out;
}

QString padIpPortText(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 6)
        return text;
    return QStringLiteral("%1:%2").arg(padIpText(text.left(colon)), text.mid(colon + 1));
}

QString socketErrorText(int code, bool secureWanted)
{
    const char *why = nullptr;
    switch (code) {
    case 0: why = "The connection was refused by the peer (or timed out)."; break;
    case 1:
        why = secureWanted
            ? "The remote host closed the connection. Wanted a secure connection but was denied."
            : "The remote host closed the connection. Note that the client socket (i.e., this socket) will be closed after the remote close notification has been sent.";
        break;
    case 2: why = "The host address was not found."; break;
    case 3: why = "The socket operation failed because the application lacked the required privileges."; break;
    case 4: why = "The local system ran out of resources (e.g., too many sockets)."; break;
    case 5: why = "The socket operation timed out."; break;
    case 6: why = "The datagram was larger than the operating system's limit."; break;
    case 7: why = "An error occurred with the network (e.g., perhaps the network cable was accidentally un-plugged)."; break;
    case 8: why = "The address specified to in bind() is already in use and was set to be exclusive."; break;
    case 9: why = "The address specified to bind() does not belong to the host."; break;
    case 10: why = "The requested socket operation is not supported by the local operating system (e.g., lack of IPv6 support)."; break;
    case 11: why = "Used by Abstract Engine only, The last operation attempted has not finished yet (still in progress in the background)."; break;
    case 12: why = "The socket is using a proxy, and the proxy requires authentication."; break;
    case 13: why = "The TLS/SSL handshake failed, so the connection was closed."; break;
    case 14: why = "Could not contact the proxy server because the connection to that server was denied."; break;
    case 15: why = "The connection to the proxy server was closed unexpectedly (before the connection to the final peer was established)."; break;
    case 16: why = "The connection to the proxy server timed out or the proxy server stopped responding in the authentication phase."; break;
    case 17: why = "The proxy address set with setProxy() (or the application proxy) was not found."; break;
    case 18: why = "The connection negotiation with the proxy server failed, because the response from the proxy server could not be understood."; break;
    case 19: why = "An operation was attempted while the socket was in a state that did not permit it."; break;
    case 20: why = "The SSL library being used reported an internal error. This is probably the result of a bad installation or misconfiguration of the library."; break;
    case 21: why = "Invalid data (certificate, key, cypher, etc.) was provided and its use resulted in an error in the SSL library."; break;
    case 22: why = "A temporary error occurred (e.g., operation would block and socket is non-blocking)."; break;
    case -1: why = "An unidentified error occurred."; break;
    default: why = "The Error type is unknown"; break;
    }
    return QStringLiteral("%1, %2").arg(code).arg(QLatin1String(why));
}

bool splitNameAndAddress(const QString &text, QString *address, QString *name)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !address || !name)
        return false;
    QStringList words = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString last = words.takeLast();
    last.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    *address = last;
    if (!words.isEmpty())
        *name = words.join(QLatin1Char(' '));
    return true;
}

QString errorBlockText(const QByteArray &chunk, bool *inBlock)
{
    if (!inBlock)
        return QString();
    static const QString startMark = QStringLiteral("VESK::ERROR");
    static const QString endMark = QStringLiteral("VESK::END");
    const int zero = chunk.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? chunk : chunk.left(zero));

    int start = 0;
    if (!*inBlock) {
        const int at = text.indexOf(startMark);
        if (at < 0)
            return QString();
        start = at + startMark.length();
        *inBlock = true;
    }
    // The end marker counts only behind the start: an end marker left over
    // from an earlier block must not close the one that opens here.
    int end = text.indexOf(endMark, start);
    if (end < 0)
        end = text.length();
    else
        *inBlock = false;
    return text.mid(start, end - start);
}

void prepareOwnerOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (QFileInfo(path).isFile())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

bool settingsFileComplete(const QString &path, int keyCount)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keyCount == 0;
    const QByteArray bytes = file.readAll();
    // Every key is one line ending in a newline (values are escaped onto
    // it), sections are "[...]" lines, and blank lines part the sections.
    int lines = 0;
    int start = 0;
    for (int end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        if (end > start && bytes.at(start) != '[')
            ++lines;
    }
    return lines == keyCount;
}

namespace {
bool mendUnwritableTime(QVariant &value);

// Mends each value a list or map holds; the container goes back in its place.
template <typename Container>
bool mendEachTime(QVariant &value, Container values)
{
    bool mended = false;
    for (QVariant &v : values)
        mended |= mendUnwritableTime(v);
    if (mended)
        value = values;
    return mended;
}

// A date and time read from a damaged file can name a time zone that does
// not exist; Qt cannot write such a value back and crashes on it. Such a
// value keeps its date and time, in UTC. Lists and maps are looked into.
bool mendUnwritableTime(QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        if (t.timeSpec() != Qt::TimeZone || t.timeZone().isValid())
            return false;
        value = QDateTime(t.date(), t.time(), Qt::UTC);
        return true;
    }
    case QMetaType::QVariantList:
        return mendEachTime(value, value.toList());
    case QMetaType::QVariantMap:
        return mendEachTime(value, value.toMap());
    case QMetaType::QVariantHash:
        return mendEachTime(value, value.toHash());
    default:
        return false;
    }
}
} // namespace

bool syncSettingsChecked(QSettings *settings)
{
    // What was read from the file is written back with the changes.
    const QStringList keys = settings->allKeys();
    for (const QString &key : keys) {
        QVariant value = settings->value(key);
        if (mendUnwritableTime(value))
            settings->setValue(key, value);
    }
    const QString path = settings->fileName();
    const QByteArray native = QFile::encodeName(path);
    const QByteArray kept = native + ".prev";
    // The old file stays reachable under a second name until the new one is
    // known to be whole; a link needs no room on a full disk.
    ::unlink(kept.constData());
    const bool hadOld = ::link(native.constData(), kept.constData()) == 0;
    settings->sync();
    if (settings->status() == QSettings::NoError && settingsFileComplete(path, settings->allKeys().size())) {
        if (hadOld)
            ::unlink(kept.constData());
        return true;
    }
    // Qt's atomic replace does not notice when its last write fails (a full
    // disk) and puts the cut file in place: the old one goes back, and a cut
    // file that replaced nothing is not left for the next start to read.
    if (hadOld) {
        // When nothing replaced the file, both names are one file, and
        // rename() then leaves the second name in place.
        ::rename(kept.constData(), native.constData());
        ::unlink(kept.constData());
    } else if (settings->status() == QSettings::NoError)
        ::unlink(native.constData());
    return false;
}
