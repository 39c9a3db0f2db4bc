#include "foundation/inidisplayvalues.h"

#include "foundation/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

namespace {

// The names of the program's own value types that the settings store.
QSet<QByteArray> &keptTypeNames()
{
    static QSet<QByteArray> names;
    return names;
}

// A stored user type: the older numbering's "user" mark, then its name as a
// length (counting the closing zero) and the bytes.
bool isKeptUserType(const QByteArray &payload)
{
    if (payload.size() < 8)
        return false;
    const quint32 length = (quint32(uchar(payload.at(4))) << 24) | (quint32(uchar(payload.at(5))) << 16)
        | (quint32(uchar(payload.at(6))) << 8) | quint32(uchar(payload.at(7)));
    if (length < 2 || length > 256 || payload.size() < int(8 + length) || payload.at(int(8 + length - 1)) != '\0')
        return false;
    return keptTypeNames().contains(payload.mid(8, int(length - 1)));
}

// The strings of an INI value as the settings reader unescapes them: the
// "\" escapes (named, "\x" hex and octal), quotes, and the commas that make
// a list. Runs of plain bytes are read as UTF-8 or, with latin1, byte by
// byte; callers try both, so that a reader of either kind is covered.
QStringList unescapedItems(const QByteArray &raw, bool latin1)
{
    QStringList items;
    QString current;
    enum State { Normal, SkipSpaces, Escape, HexFirst, Hex, Oct } state = SkipSpaces;
    int value = 0;
    bool inQuotes = false;
    int i = 0;
    while (i < raw.size()) {
        const char ch = raw.at(i);
        switch (state) {
        case SkipSpaces:
            if (ch == ' ' || ch == '\t')
                ++i;
            else
                state = Normal;
            break;
        case Normal:
            if (ch == '\\') {
                state = Escape;
                ++i;
            } else if (ch == '"') {
                inQuotes = !inQuotes;
                if (!inQuotes)
                    state = SkipSpaces;
                ++i;
            } else if (ch == ',' && !inQuotes) {
                items << current;
                current.clear();
                state = SkipSpaces;
                ++i;
            } else {
                int j = i + 1;
                while (j < raw.size() && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                    ++j;
                const QByteArray run = raw.mid(i, j - i);
                current += latin1 ? QString::fromLatin1(run) : QString::fromUtf8(run);
                i = j;
            }
            break;
        case Escape: {
            static const char named[] = "a\ab\bf\fn\nr\rt\tv\v\"\"??''\\\\";
            const char *at = nullptr;
            for (int k = 0; named[k]; k += 2)
                if (named[k] == ch)
                    at = named + k;
            if (at) {
                current += QLatin1Char(at[1]);
                state = Normal;
            } else if (ch == 'x') {
                value = 0;
                state = HexFirst;
            } else if (ch >= '0' && ch <= '7') {
                value = ch - '0';
                state = Oct;
            } else {
                state = Normal;
            }
            ++i;
            break;
        }
        case HexFirst:
            state = isxdigit(uchar(ch)) ? Hex : Normal;
            break;
        case Hex:
            if (isxdigit(uchar(ch))) {
                value = (value << 4) + (ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10);
                value &= 0x1FFFFF;
                ++i;
            } else {
                current += QChar(char16_t(value & 0xFFFF));
                state = Normal;
            }
            break;
        case Oct:
            if (ch >= '0' && ch <= '7') {
                value = ((value << 3) + (ch - '0')) & 0x1FFFFF;
                ++i;
            } else {
                current += QChar(char16_t(value & 0xFFFF));
                state = Normal;
            }
            break;
        }
    }
    if (state == Hex || state == Oct)
        current += QChar(char16_t(value & 0xFFFF));
    items << current;
    return items;
}

// The reader takes a stored variant with the numbering of the older stream
// format. Only the plain data types are taken: numbers, characters, texts,
// byte arrays, dates and times, points, sizes, lines and rectangles (texts
// and byte arrays are read in steps, so a damaged length cannot ask for a
// huge block), and the program's own value types (kept by name). Every other
// type may build a display object, hold further variants, or allocate its
// element count at once (lists of byte arrays).
bool isPlainVariant(const QString &item)
{
    // "@DateTime(" is read through the same variant stream as "@Variant(".
    int skip = 0;
    if (item.startsWith(QLatin1String("@Variant(")))
        skip = 9;
    else if (item.startsWith(QLatin1String("@DateTime(")))
        skip = 10;
    else
        return true;
    const QByteArray payload = item.mid(skip).toLatin1();
    if (payload.size() < 4)
        return true;
    const quint32 type = (quint32(uchar(payload.at(0))) << 24) | (quint32(uchar(payload.at(1))) << 16)
        | (quint32(uchar(payload.at(2))) << 8) | quint32(uchar(payload.at(3)));
    static const quint32 plain[] = {1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 26,
                                    129, 130, 131, 132, 133, 134, 135};
    for (quint32 t : plain)
        if (type == t)
            return true;
    return type == 127 && skip == 9 && isKeptUserType(payload);
}

// The key of an entry, as the file writes it.
QString entryKey(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const int eq = trimmed.indexOf('=');
    return QString::fromUtf8(eq < 0 ? trimmed : trimmed.left(eq).trimmed());
}

bool holdsDisplayValue(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('[') || trimmed.startsWith(';') || trimmed.startsWith('#'))
        return false;
    const int eq = trimmed.indexOf('=');
    if (eq < 0)
        return false;
    const QByteArray value = trimmed.mid(eq + 1);
    for (bool latin1 : {false, true})
        for (const QString &item : unescapedItems(value, latin1))
            if (!isPlainVariant(item))
                return true;
    return false;
}

} // namespace

void keepStoredValueType(const char *name)
{
    keptTypeNames().insert(QByteArray(name));
}

QByteArray withoutDisplayValues(const QByteArray &iniText, int *removed, QStringList *keys)
{
    int count = 0;
    QByteArray section;
    QByteArray out;
    out.reserve(iniText.size());
    int start = 0;
    while (start < iniText.size()) {
        // A line ending in "\" goes on in the next one for the reader: the
        // two are one entry.
        int end = start;
        for (;;) {
            const int nl = iniText.indexOf('\n', end);
            end = nl < 0 ? iniText.size() : nl + 1;
            QByteArray body = iniText.mid(start, end - start);
            while (body.endsWith('\n') || body.endsWith('\r'))
                body.chop(1);
            if (nl < 0 || !body.endsWith('\\'))
                break;
        }
        const QByteArray entry = iniText.mid(start, end - start);
        if (entry.trimmed().startsWith('['))
            section = entry.trimmed().mid(1).split(']').value(0);
        if (holdsDisplayValue(entry)) {
            ++count;
            if (keys) {
                const QString key = entryKey(entry);
                *keys << (section.isEmpty() || section == "General" ? key : QString::fromUtf8(section) + QLatin1Char('/') + key);
            }
        } else
            out += entry;
        start = end;
    }
    if (removed)
        *removed = count;
    return out;
}

QByteArray withQuotedCutValues(const QByteArray &iniText, int *quoted, QStringList *keys)
{
    int count = 0;
    QByteArray section;
    QByteArray out;
    out.reserve(iniText.size());
    int start = 0;
    while (start < iniText.size()) {
        const int nl = iniText.indexOf('\n', start);
        const int end = nl < 0 ? iniText.size() : nl + 1;
        const QByteArray line = iniText.mid(start, end - start);
        start = end;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            section = trimmed.mid(1).split(']').value(0);
        const int eq = line.indexOf('=');
        if (trimmed.isEmpty() || trimmed.startsWith('[') || trimmed.startsWith(';') || trimmed.startsWith('#')
            || eq < 0) {
            out += line;
            continue;
        }
        QByteArray ending;
        QByteArray body = line;
        while (body.endsWith('\n') || body.endsWith('\r')) {
            ending.prepend(body.right(1));
            body.chop(1);
        }
        int at = eq + 1;
        while (at < body.size() && (body.at(at) == ' ' || body.at(at) == '\t'))
            ++at;
        const QByteArray value = body.mid(at).trimmed();
        if (!value.contains(';') || value.contains('"') || value.startsWith('@') || value.endsWith('\\')) {
            out += line;
            continue;
        }
        out += body.left(at) + '"' + value + '"' + ending;
        ++count;
        if (keys) {
            const QString key = entryKey(line);
            *keys << (section.isEmpty() || section == "General" ? key : QString::fromUtf8(section) + QLatin1Char('/') + key);
        }
    }
    if (quoted)
        *quoted = count;
    return out;
}

int quoteCutValues(const QString &path, QStringList *keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    file.close();
    int quoted = 0;
    const QByteArray whole = withQuotedCutValues(text, &quoted, keys);
    if (quoted == 0)
        return 0;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(whole) != whole.size() || !out.commit())
        return 0;
    return quoted;
}

int dropDisplayValues(const QString &path, QString *keptCopy, QStringList *keys)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->inherits("QGuiApplication"))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    file.close();
    int removed = 0;
    const QByteArray kept = withoutDisplayValues(text, &removed, keys);
    if (removed == 0)
        return 0;
    const QString stamp = path + QStringLiteral(".bad-")
        + QLocale::c().toString(Clock::instance()->nowUtc(), QStringLiteral("yyyyMMdd_hhmmss"));
    QString copy = stamp;
    for (int n = 2; QFile::exists(copy); ++n)
        copy = stamp + QStringLiteral("_%1").arg(n);
    if (!QFile::copy(path, copy))
        return 0; // without a copy the file stays as it is
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    if (keptCopy)
        *keptCopy = copy;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit())
        return 0;
    return removed;
}
