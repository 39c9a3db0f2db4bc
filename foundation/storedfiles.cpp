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

bool HeldFile::release(const QString &path, const QString &doing, QString *note, QString *error)
{
    note->clear();
    if (m_tag.isEmpty())
        return true;
    const QString copy = keepDatedCopy(path, m_tag);
    if (copy.isEmpty()) {
        *error = QStringLiteral("The %1 %2 was not written while %3: it is left as it is until a copy of it can be made.")
                     .arg(m_what, path, doing);
        if (!m_told)
            *note = *error;
        m_told = true;
        return false;
    }
    m_tag.clear();
    *note = QStringLiteral("The %1 %2 as it was is now kept as %3; it is written from now on.").arg(m_what, path, copy);
    return true;
}

QString HeldFile::noCopyText()
{
    return QStringLiteral("No copy of it could be made, so it is left as it is: nothing is written to it (changes and "
                          "counters of this run are not saved) until a copy of it can be made.");
}
