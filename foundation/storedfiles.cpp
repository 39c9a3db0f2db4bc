#include "foundation/storedfiles.h"

#include "foundation/clock.h"
#include "foundation/settingssync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QSaveFile>
#include <QSettings>
#include <QTextCodec>
#include <QTextStream>
#include <QVector>

#include <algorithm>

#include <unistd.h>

namespace {

bool isUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The settings reader takes "%XX" in a key as the character XX.
QByteArray escapedKeyBytes(const QByteArray &key)
{
    QByteArray out;
    out.reserve(key.size());
    for (const char c : key) {
        const uchar u = uchar(c);
        if (u < 0x80)
            out += c;
        else
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

QByteArray latin1ToUtf8(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes).toUtf8();
}

// The INI text as the settings reader takes it apart. Its names keep "\\"
// as "/" and "%XX" or "%UXXXX" as that character; any other byte is the
// Latin-1 character of that byte.
QString iniName(const QByteArray &text)
{
    QString name;
    for (int i = 0; i < text.size();) {
        const char c = text.at(i);
        if (c == '\\') {
            name += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == text.size() - 1) {
            name += QChar(uchar(c));
            ++i;
            continue;
        }
        const bool wide = text.at(i + 1) == 'U';
        const int from = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = from + digits <= text.size();
        const ushort code = ok ? text.mid(from, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            name += QLatin1Char('%');
            ++i;
            continue;
        }
        name += QChar(code);
        i = from + digits;
    }
    return name;
}

bool isIniBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next line of the text from `pos`, as the settings reader reads one:
// blanks and empty lines before it are skipped; it ends at a line end or a
// ";" outside double quotes; a "\\" takes the character after it (a line
// end too) into the line; a line that starts with ";" is a comment up to
// its line end. `equals` is the first "=" outside quotes, -1 when none.
bool nextIniLine(const QByteArray &text, int &pos, int &start, int &length, int &equals)
{
    const int n = text.size();
    equals = -1;
    start = pos;
    while (start < n && isIniBlank(text.at(start)))
        ++start;
    bool quoted = false;
    int i = start;
    while (i < n) {
        const char c = text.at(i++);
        if (c == '=') {
            if (!quoted && equals < 0)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < n) {
                const char escaped = text.at(i++);
                if (i < n && ((escaped == '\n' && text.at(i) == '\r') || (escaped == '\r' && text.at(i) == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < n && text.at(i) != '\n' && text.at(i) != '\r')
                    ++i;
                while (i < n && isIniBlank(text.at(i)))
                    ++i;
                start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

// A line of the text as the settings reader takes it apart.
struct IniLine
{
    enum class Kind {
        Group,   // "[name]": `name` is the group, "" for [General]
        Value,   // "key=value": `name` is the key (its group's name, "/", its own)
        KeyName, // text without "=": `name` is its group's name, "/", that text
    };
    Kind kind = Kind::Value;
    QString name;
    // Group: whether its "]" is written.
    bool closed = true;
    // Value: where its value's text lies; every kind: where the line ends.
    int valueFrom = 0;
    int valueTo = 0;
};

// The start a group line gives the keys under it ("Pushed/"), from the
// group's name as written between its brackets; empty for [General].
QString iniGroupPrefix(const QByteArray &name)
{
    if (qstricmp(name.constData(), "general") == 0)
        return QString();
    return (qstricmp(name.constData(), "%general") == 0 ? QString::fromLatin1(name.mid(1)) : iniName(name))
        + QLatin1Char('/');
}

QVector<IniLine> iniLines(const QByteArray &text)
{
    QVector<IniLine> lines;
    QString group;
    // A byte-order mark is not part of the first line.
    int pos = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
    int start = 0;
    int length = 0;
    int equals = -1;
    while (nextIniLine(text, pos, start, length, equals)) {
        // A mark at the start of a later line (files joined) goes once the
        // file is written without them.
        while (length >= 3 && text.mid(start, 3) == "\xef\xbb\xbf") {
            start += 3;
            length -= 3;
        }
        if (length == 0)
            continue;
        if (text.at(start) == '[') {
            const int close = text.indexOf(']', start);
            const bool closed = close >= 0 && close < start + length;
            const QByteArray name =
                (closed ? text.mid(start + 1, close - start - 1) : text.mid(start + 1, length - 1)).trimmed();
            group = iniGroupPrefix(name);
            lines.append({IniLine::Kind::Group, group.isEmpty() ? QString() : group.chopped(1), closed, start + length,
                          start + length});
            continue;
        }
        if (equals < 0) {
            const QByteArray name = text.mid(start, length).trimmed();
            lines.append({IniLine::Kind::KeyName, group + iniName(name), true, start + length, start + length});
            continue;
        }
        int keyEnd = equals;
        while (keyEnd > start && (text.at(keyEnd - 1) == ' ' || text.at(keyEnd - 1) == '\t'))
            --keyEnd;
        lines.append({IniLine::Kind::Value, group + iniName(text.mid(start, keyEnd - start)), true, equals + 1,
                      start + length});
    }
    return lines;
}

// A value's text as the settings reader unescapes it: "\\" escapes (named,
// "\\x" hex and octal, a line end that continues the line), quotes, blanks
// around unquoted text, and the commas that make a list; runs of plain
// bytes are UTF-8.
QVariant iniUnescaped(const QByteArray &str)
{
    static const char escapes[] = "a\ab\bf\fn\nr\rt\tv\v\"\"??''\\\\";
    QStringList list;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    QString result;
    int chopLimit = 0;
    const int to = str.size();
    int i = 0;
    const auto skipSpaces = [&] {
        while (i < to && (str.at(i) == ' ' || str.at(i) == '\t'))
            ++i;
        chopLimit = result.size();
    };
    const auto chopTrailing = [&] {
        int n = result.size();
        while (n > chopLimit && result.at(n - 1).isSpace())
            --n;
        result.truncate(n);
    };
    skipSpaces();
    while (i < to) {
        const char c = str.at(i);
        if (c == '\\') {
            if (++i >= to)
                break;
            const char e = str.at(i++);
            const char *named = nullptr;
            for (int k = 0; escapes[k]; k += 2) {
                if (escapes[k] == e)
                    named = escapes + k;
            }
            if (named) {
                result += QLatin1Char(named[1]);
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                int value = hex ? 0 : e - '0';
                bool any = !hex;
                while (i < to) {
                    const char d = str.at(i);
                    if (hex && isxdigit(uchar(d)))
                        value = (value << 4) + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                    else if (!hex && d >= '0' && d <= '7')
                        value = (value << 3) + (d - '0');
                    else
                        break;
                    value &= 0x1FFFFF;
                    any = true;
                    ++i;
                }
                if (any)
                    result += QChar(char16_t(value & 0xFFFF));
            } else if ((e == '\n' || e == '\r') && i < to) {
                const char next = str.at(i);
                if ((next == '\n' || next == '\r') && next != e)
                    ++i;
            }
            chopLimit = result.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailing();
            isList = true;
            list << result;
            result.clear();
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            int j = i + 1;
            while (j < to && str.at(j) != '\\' && str.at(j) != '"' && str.at(j) != ',')
                ++j;
            result += QString::fromUtf8(str.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted)
        chopTrailing();
    // The "@" forms of stored values; one the program does not write (a
    // stored variant of a type) stays as its text.
    const auto variant = [](const QString &v) -> QVariant {
        if (v.startsWith(QLatin1String("@@")))
            return v.mid(1);
        if (!v.startsWith(QLatin1Char('@')) || !v.endsWith(QLatin1Char(')')))
            return v;
        if (v.startsWith(QLatin1String("@ByteArray(")))
            return v.mid(11, v.size() - 12).toLatin1();
        if (v.startsWith(QLatin1String("@String(")))
            return v.mid(8, v.size() - 9);
        if (v == QLatin1String("@Invalid()"))
            return QVariant();
        return v;
    };
    if (!isList)
        return variant(result);
    list << result;
    if (std::none_of(list.cbegin(), list.cend(), [](const QString &v) {
            return v.startsWith(QLatin1Char('@')) && !v.startsWith(QLatin1String("@@"));
        })) {
        for (QString &v : list) {
            if (v.startsWith(QLatin1String("@@")))
                v.remove(0, 1);
        }
        return list;
    }
    QVariantList values;
    for (const QString &v : qAsConst(list))
        values << variant(v);
    return values;
}

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QByteArray latin1IniAsUtf8(const QByteArray &iniText, bool *changed)
{
    bool any = false;
    QByteArray out;
    out.reserve(iniText.size() + iniText.size() / 8);
    bool continued = false; // the line before ended with a backslash
    int from = 0;
    while (from < iniText.size()) {
        int end = iniText.indexOf('\n', from);
        end = end < 0 ? iniText.size() : end + 1;
        const QByteArray line = iniText.mid(from, end - from);
        from = end;
        QByteArray body = line;
        while (body.endsWith('\n') || body.endsWith('\r'))
            body.chop(1);
        const bool continues = body.endsWith('\\');
        if (isUtf8(line)) {
            out += line;
            continued = continues;
            continue;
        }
        any = true;
        const QByteArray trimmed = line.trimmed();
        const int eq = line.indexOf('=');
        if (!continued && trimmed.startsWith('['))
            out += escapedKeyBytes(line);
        else if (!continued && eq > 0)
            out += escapedKeyBytes(line.left(eq)) + latin1ToUtf8(line.mid(eq));
        else
            out += latin1ToUtf8(line);
        continued = continues;
    }
    if (changed)
        *changed = any;
    return any ? out : iniText;
}

bool keepCopyAs(const QString &path, const QString &copy)
{
    if (QFile::copy(path, copy)) {
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }
    // No room for a copy (a full disk): a second name of the file as it is
    // needs none, and keeps what it holds, since the program replaces its
    // files whole and never writes into them.
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData()) == 0;
}

QString keepDatedCopy(const QString &path, const QString &tag)
{
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-')
        + QLocale::c().toString(Clock::instance()->nowUtc(), QStringLiteral("yyyyMMdd_hhmmss"));
    QString copy = base;
    for (int n = 2; QFile::exists(copy); ++n)
        copy = base + QStringLiteral("_%1").arg(n);
    return keepCopyAs(path, copy) ? copy : QString();
}

QString keepDatedCopyOnce(const QString &path, const QString &tag)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keepDatedCopy(path, tag);
    const QByteArray bytes = file.readAll();
    const QFileInfo info(path);
    const QStringList copies =
        info.dir().entryList({info.fileName() + QLatin1Char('.') + tag + QStringLiteral("-*")}, QDir::Files, QDir::Name);
    for (const QString &name : copies) {
        QFile copy(info.dir().filePath(name));
        if (copy.size() == bytes.size() && copy.open(QIODevice::ReadOnly) && copy.readAll() == bytes)
            return copy.fileName();
    }
    return keepDatedCopy(path, tag);
}

QString recodeLatin1IniFile(const QString &path, const QString &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = file.readAll();
    file.close();
    bool changed = false;
    const QByteArray utf8 = latin1IniAsUtf8(text, &changed);
    if (!changed)
        return QString();
    const QString copy = keepDatedCopy(path, QStringLiteral("latin1"));
    if (copy.isEmpty())
        return QStringLiteral("The %1 %2 is not UTF-8 text and no copy of it could be kept, so it was left as it is: "
                              "characters outside ASCII in it may read wrong.")
            .arg(what, path);
    const QFile::Permissions mode = QFileInfo(path).permissions();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(utf8) != utf8.size() || !out.commit())
        return QStringLiteral("The %1 %2 is not UTF-8 text and could not be rewritten in UTF-8; "
                              "the file as it was is kept as %3.")
            .arg(what, path, copy);
    QFile::setPermissions(path, mode);
    return QStringLiteral("The %1 %2 was not UTF-8 text: it was read as Latin-1 and is written in UTF-8 from now on; "
                          "the file as it was is kept as %3.")
        .arg(what, path, copy);
}

bool fileEndsCut(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    if (!file.seek(file.size() - 1))
        return false;
    char last = 0;
    return file.getChar(&last) && last != '\n';
}

IniFileText IniFileText::read(const QString &path)
{
    return parse(readFileBytes(path));
}

IniFileText IniFileText::parse(const QByteArray &text)
{
    IniFileText file;
    file.endsCut = !text.isEmpty() && !text.endsWith('\n');
    const QVector<IniLine> lines = iniLines(text);
    for (const IniLine &line : lines) {
        if (line.kind == IniLine::Kind::Group && line.closed)
            file.lastGroup = line.name.section(QLatin1Char('/'), 0, 0);
        if (line.kind == IniLine::Kind::Value)
            file.values.append({line.name, iniUnescaped(text.mid(line.valueFrom, line.valueTo - line.valueFrom)),
                                file.endsCut && line.valueTo == text.size()});
    }
    // A last line that is a comment, or blanks, is no line of these kinds.
    if (file.endsCut && !lines.isEmpty() && lines.last().valueTo == text.size()) {
        const IniLine &last = lines.last();
        switch (last.kind) {
        case IniLine::Kind::Group:
            file.cutLine = {IniCutLine::Kind::Group, last.name, last.closed};
            break;
        case IniLine::Kind::KeyName:
            file.cutLine = {IniCutLine::Kind::KeyName, last.name, true};
            break;
        case IniLine::Kind::Value:
            file.cutLine = {IniCutLine::Kind::Value, last.name, true};
            break;
        }
    }
    return file;
}

QString iniKeyName(const QByteArray &group, const QByteArray &key)
{
    const QString name = iniGroupPrefix(group.trimmed()) + iniName(key.trimmed());
    return name.contains(QLatin1String("//")) || name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/'))
        ? reachableSettingsKey(name)
        : name;
}

QVariantMap iniFileValues(const QString &path, const QStringList &keys)
{
    // The last line that sets each key wins, as in a read.
    QVariantMap values;
    for (const IniValueLine &line : IniFileText::read(path).values) {
        if (keys.contains(line.key))
            values.insert(line.key, line.value);
    }
    return values;
}

QString dropByteOrderMarks(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = file.readAll();
    file.close();
    static const QByteArray mark("\xef\xbb\xbf");
    QByteArray out;
    out.reserve(text.size());
    int from = 0;
    while (from < text.size()) {
        int end = text.indexOf('\n', from);
        end = end < 0 ? text.size() : end + 1;
        int at = from;
        while (text.mid(at, mark.size()) == mark)
            at += mark.size();
        out += text.mid(at, end - at);
        from = end;
    }
    if (out.size() == text.size())
        return QString();
    const QFile::Permissions mode = QFileInfo(path).permissions();
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        return QStringLiteral("The file %1 holds byte-order marks, and could not be written without them: a group "
                              "whose line starts with one may not read.")
            .arg(path);
    QFile::setPermissions(path, mode);
    return QString();
}

void tellOnStderr(const QString &text)
{
    QTextStream(stderr) << "veskNTRIP: " << text << '\n';
}

QString cutFileNote(const QString &path, const IniFileText &text, const QString &what, QString *copy,
                    const std::function<bool(const QString &)> &decidesAdmission)
{
    copy->clear();
    if (!text.endsCut)
        return QString();
    const QString key = text.cutKey();
    *copy = keepDatedCopy(path, QStringLiteral("cut"));
    QString value;
    if (!key.isEmpty() && decidesAdmission && decidesAdmission(key))
        value = QStringLiteral(" The value of %1 on that line may be cut short, and it decides who gets in: it takes "
                               "the value that lets in least; check it.")
                    .arg(key);
    else if (!key.isEmpty())
        value = QStringLiteral(" The value of %1 on that line may be cut short: it is used as read; check it.").arg(key);
    return QStringLiteral("The %1 %2 ends part-way through a line (cut while it was written, or written without a line "
                          "end after its last line)%3.%4")
        .arg(what, path,
             text.lastGroup.isEmpty() ? QString() : QStringLiteral(", inside the group [%1]").arg(text.lastGroup), value);
}

QString HeldFile::checkCut(const QString &path, const IniFileText &text,
                           const std::function<bool(const QString &)> &decidesAdmission)
{
    QString copy;
    const QString note = cutFileNote(path, text, m_what, &copy, decidesAdmission);
    if (note.isEmpty())
        return QString();
    if (copy.isEmpty())
        hold(QStringLiteral("cut"));
    return note + QLatin1Char(' ')
        + (copy.isEmpty() ? noCopyText() : QStringLiteral("The file as it was is kept as %1.").arg(copy));
}

HeldFile::Write HeldFile::mayWrite(const QString &path, const QString &doing, QString *error,
                                   const std::function<void(const QString &, bool)> &log)
{
    if (m_tag.isEmpty())
        return Write::Free;
    const QString copy = keepDatedCopy(path, m_tag);
    if (copy.isEmpty()) {
        *error = QStringLiteral("The %1 %2 was not written while %3: it is left as it is until a copy of it can be made.")
                     .arg(m_what, path, doing);
        if (!m_told) {
            m_told = true;
            log(*error, true);
            tellOnStderr(*error);
        }
        return Write::Held;
    }
    m_tag.clear();
    const QString note = QStringLiteral("The %1 %2 as it was is now kept as %3; it is written from now on.").arg(m_what, path, copy);
    log(note, false);
    tellOnStderr(note);
    return Write::Copied;
}

QString HeldFile::noCopyText()
{
    return QStringLiteral("No copy of it could be made, so it is left as it is: nothing is written to it (changes and "
                          "counters of this run are not saved) until a copy of it can be made.");
}
