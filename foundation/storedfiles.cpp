#include "foundation/storedfiles.h"

#include "foundation/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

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

bool lastIniLineWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    QByteArray line = text.mid(text.lastIndexOf('\n') + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
        return true;
    if (line.startsWith('['))
        return line.endsWith(']');
    const int eq = line.indexOf('=');
    if (eq <= 0 || line.endsWith('\\'))
        return false;
    // A quoted value is whole once its quote is closed.
    bool quoted = false;
    for (int i = eq + 1; i < line.size(); ++i) {
        if (line.at(i) == '\\' && quoted)
            ++i;
        else if (line.at(i) == '"')
            quoted = !quoted;
    }
    return !quoted;
}

QString lastIniGroup(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = file.readAll();
    int open = text.lastIndexOf("\n[");
    open = open >= 0 ? open + 2 : (text.startsWith('[') ? 1 : -1);
    const int close = open < 0 ? -1 : text.indexOf(']', open);
    if (close <= open)
        return QString();
    const QString group = QString::fromUtf8(text.mid(open, close - open).trimmed());
    return group.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('\\'), 0, 0);
}

void tellOnStderr(const QString &text)
{
    QTextStream(stderr) << "veskNTRIP: " << text << '\n';
}

QString HeldFile::checkCut(const QString &path, bool wholeLineIsCut, QString *group)
{
    if (group)
        group->clear();
    if (!fileEndsCut(path) || (!wholeLineIsCut && lastIniLineWhole(path)))
        return QString();
    const QString cutGroup = lastIniGroup(path);
    if (group)
        *group = cutGroup;
    const QString copy = keepDatedCopy(path, QStringLiteral("cut"));
    if (copy.isEmpty())
        hold(QStringLiteral("cut"));
    return QStringLiteral("The %1 %2 ends part-way through a line (cut while it was written)%3. %4")
        .arg(m_what, path, cutGroup.isEmpty() ? QString() : QStringLiteral(", inside the group [%1]").arg(cutGroup),
             copy.isEmpty() ? noCopyText() : QStringLiteral("The file as it was is kept as %1.").arg(copy));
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
