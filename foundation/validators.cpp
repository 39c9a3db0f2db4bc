/*
 * Judges texts by their form alone; nothing here looks up whether an address, domain or mount
 * point exists. The IPv4 and MAC checks split the text and share one range test, while the mail
 * checks match a pattern compiled once per thread. Both mount point name checks trim the name and
 * apply the same character test, and only the one that gives a reason adds limits on length and
 * first character. Nothing but the compiled patterns is kept between calls, so they can come in
 * any order.
 */
#include "foundation/validators.h"

#include "foundation/labels.h"
#include "foundation/textlists.h"

#include <QByteArray>
#include <QRegExp>

namespace {

// QRegExp keeps match state inside the object, so one shared pattern would
// race between the GUI thread and the backup workers: each thread compiles
// its own.
QRegExp &emailPattern()
{
    thread_local QRegExp pattern(QStringLiteral("\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,64}\\b"),
                                 Qt::CaseInsensitive, QRegExp::RegExp);
    return pattern;
}

QRegExp &mailDomainPattern()
{
    thread_local QRegExp pattern(QStringLiteral("^[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"),
                                 Qt::CaseInsensitive, QRegExp::RegExp);
    return pattern;
}

// Base 16 reads "1A" as 26 and refuses "100", which is 256. An empty list passes, so callers check
// the number of parts first.
bool octetsInRange(const QStringList &parts, int base)
{
    for (const QString &part : parts) {
        bool ok = false;
        const int v = part.toInt(&ok, base);
        if (!ok || v < 0 || v > 255)
            return false;
    }
    return true;
}

} // namespace

bool isValidEmail(const QString &text)
{
    if (!emailPattern().exactMatch(text))
        return false;
    const int at = text.indexOf(QLatin1Char('@'));
    // The pattern has already ensured a single "@" with a dot somewhere after it, so neither index
    // is -1. This is the first dot of the domain, not the last.
    const int dot = text.indexOf(QLatin1Char('.'), at);
    return dot - at >= 3 && text.length() - dot >= 3;
}

bool isValidMailDomain(const QString &text)
{
    QString domain = text;
    if (domain.startsWith(QLatin1String("*@")))
        domain.remove(0, 2);
    else if (domain.startsWith(QLatin1Char('@')))
        domain.remove(0, 1);
    // A bare "@" or "*@" leaves an empty domain, which fails here because the pattern needs a dot
    // and two letters.
    return mailDomainPattern().exactMatch(domain);
}

bool isValidIpv4(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QStringList parts = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.size() == 4 && octetsInRange(parts, 10);
}

bool isValidMac(const QString &text)
{
    QString t = text;
    // With one separator left, a single split serves all three notations, mixed ones included.
    // Three groups of four digits give three parts and are refused.
    t.replace(QLatin1Char('-'), QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char(':'));
    if (t.isEmpty())
        return false;
    const QStringList parts = t.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return parts.size() == 6 && octetsInRange(parts, 16);
}

namespace {
bool mountPtCharsForbidden(const QString &t)
{
    // A tab or line break inside the name counts as a control character, so it is refused here,
    // before any test for white space.
    for (const QChar c : t) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return forbiddenCharFound(t, true, true, true, true, true, false, false, true);
}
} // namespace

bool isMountPtNameFormed(const QString &name)
{
    const QString t = name.trimmed();
    return !t.isEmpty() && !mountPtCharsForbidden(t) && !t.contains(QRegExp(QStringLiteral("\\s")));
}

bool checkMountPtName(const QString &name, QString *reason, bool allowLeadingDigit)
{
    if (!reason)
        return false;
    // The verdict is read back from this string at the end, so text left from an earlier call
    // would turn a good name into a refusal.
    reason->clear();
    const QString t = name.trimmed();
    const QStringList words = t.split(QRegExp(QStringLiteral("\\s+")));

    // The first matching branch wins. The empty case must come first, since a later one reads the
    // first character. Lengths 2 to 24 pass.
    if (t.isEmpty())
        *reason = QStringLiteral("The MountPt string requires non-blank text");
    else if (mountPtCharsForbidden(t))
        *reason = QStringLiteral("MountPt must contain only: A~Z,a~z,0~9,_-+");
    else if (!allowLeadingDigit && t.at(0).isDigit())
        *reason = QStringLiteral("MountPt must start with a char");
    else if (words.size() == 1 && t.length() > 24)
        *reason = QStringLiteral("<b>Long</b>, MountPts are generally only 4~12 chars in length");
    else if (words.size() == 1 && t.length() == 1)
        *reason = QStringLiteral("<b>Short</b>, MountPts are generally  4~12 chars in length");
    else if (words.size() >= 2)
        *reason = QStringLiteral("MountPts must be a single word (no white space)");
    return reason->isEmpty();
}

bool ntripAgentTextValid(const QString &text)
{
    if (!text.startsWith(QLatin1String("NTRIP "), Qt::CaseInsensitive))
        return false;
    // The prefix test guarantees a space at index 5. Trimming keeps extra blanks from counting:
    // "NTRIP  x" leaves one character and fails.
    return text.mid(text.indexOf(QLatin1Char(' '))).trimmed().length() >= 2;
}

bool isCrawlerAgent(const QString &agent)
{
    // The first names the host domain that one search engine's crawler
    // quotes in its agent text.
    static const char *const crawlers[] = {"google.com", "bingbot", "AhrefsBot", "SemrushBot",
                                           "YandexBot", "Amazonbot", "CCBot"};
    for (const char *crawler : crawlers) {
        if (agent.contains(QLatin1String(crawler), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool mountPtTableNote(const QString &name, const QString *table, QString *note, bool plainNote)
{
    if (name.isEmpty() || !table || table->isEmpty() || !note)
        return false;
    // The line break before and the semicolon after make the whole name field match, so "ABC" is
    // not found in a row for "ABCD".
    const QString line = QStringLiteral("\r\nSTR;") + name + QLatin1Char(';');
    QString form;
    bool found = false;
    if (table->contains(line, Qt::CaseSensitive)) {
        found = true;
    } else if (table->contains(line, Qt::CaseInsensitive)) {
        form = QStringLiteral("<br><font color=red><b>Note:</b></font> No Match. An entry with different "
                              "capitalization does match this mountPt name [<font color=blue><b>%1</b></font>].<br>");
    } else {
        form = QStringLiteral("<br><font color=red><b>Note:</b></font> The requested mountPt [<font color=blue><b>%1</b>"
                              "</font>] <b>DOES NOT APPEAR</b> in the Caster table.<br>");
    }
    // The name came from a peer: escaped in the HTML note, and put into the
    // plain note only after the markup is gone so it is neither stripped as
    // a tag nor left as entities.
    if (plainNote)
        *note = found ? QString() : htmlToPlainText(form).arg(name);
    else
        *note = found ? QString() : form.arg(name.toHtmlEscaped());
    return found;
}
