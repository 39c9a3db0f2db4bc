/*
 * Checks posted form fields by key and gathers what is wrong as HTML text. validateInputs walks
 * the parameter map and hands each pair to validateInputParam, which picks the tests by the key
 * and passes station and account names on to nameChecks. A failed test adds to one shared string
 * and clears a flag instead of stopping the walk. Tests that need two fields, such as the password
 * against the user name, run after it. isPlainLine stands apart and only answers yes or no.
 */
#include "web/webinputcheck.h"

#include "foundation/validators.h"

#include <QDate>

namespace {

// The tests do not exclude each other, so one value can collect several messages. An empty name is
// reported as missing and as too short; "1 b" with firstDigit off is reported for the space, the
// leading digit and the character set.
void nameChecks(const QString &v, const char *what, bool firstDigit, QString *err, bool *ok)
{
    const QString w = QLatin1String(what);
    const auto fail = [&](const QString &m) {
        *err += m;
        *ok = false;
    };
    if (v.isEmpty())
        fail(QStringLiteral("Invalid %1 Name, no name provided.<br>").arg(w));
    if (v.size() < 3)
        fail(QStringLiteral("Invalid %1 Name, name is too short, use 3 chars or more.<br>")
                 .arg(w == QLatin1String("mountPt") ? QStringLiteral("mountPt (Base)") : w));
    if (v.contains(QLatin1Char(' ')))
        fail(QStringLiteral("Invalid %1 Name, must not have any spaces.<br>").arg(w));
    if (!v.isEmpty() && v.at(0).isDigit() && !firstDigit)
        fail(QStringLiteral("Invalid %1 Name, must start with a <b>letter</b>, not a digit.<br>").arg(w));
    // The flag keeps the character set message to one per name: "a b c" breaks the rule twice but
    // gets it once.
    bool others = false;
    for (QChar c : v) {
        if (c.unicode() >= 128)
            fail(QStringLiteral("Invalid %1 Name, only ASCII content is allowed.<br>").arg(w));
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
              || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')))
            others = true;
    }
    if (others)
        fail(QStringLiteral("Invalid %1 Name, must use A~Z, a~z, 0~9 and '-' or '_' only.<br>").arg(w));
}

void asciiOnly(const QString &v, const QString &message, QString *err, bool *ok)
{
    for (QChar c : v) {
        if (c.unicode() >= 128) {
            *err += message;
            *ok = false;
        }
    }
}

} // namespace

bool WebInputCheck::isPlainLine(const QString &text, bool noSemicolon)
{
    // The Unicode line and paragraph separators lie far above the control range but also break a
    // line, so they are tested by category. An empty text passes.
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            return false;
        if (noSemicolon && c == QLatin1Char(';'))
            return false;
    }
    return true;
}

bool WebInputCheck::validateInputParam(const QString &key, const QString &value, const Rules &rules, QString *error)
{
    // A caller may pass no error string. The messages then go to the dummy, and the tests below
    // can append without a null check.
    QString dummy;
    QString *err = error ? error : &dummy;
    bool ok = true;
    const auto fail = [&](const char *m) {
        *err += QLatin1String(m);
        ok = false;
    };
    const QString &v = value;
    if (key == QLatin1String("baseName")) {
        nameChecks(v, "mountPt", rules.firstDigitBases, err, &ok);
    } else if (key == QLatin1String("userName")) {
        nameChecks(v, "User Account", rules.firstDigitUsers, err, &ok);
    } else if (key == QLatin1String("pw")) {
        if (v.isEmpty())
            fail("Invalid password string, no value provided.<br>");
        if (v.size() < 2)
            fail("Invalid password string, value is too short.<br>");
        if (v.contains(QLatin1Char(' ')))
            fail("Invalid password string, spaces are not allowed.<br>");
        if (v == QLatin1String("none"))
            fail("Invalid password string, do not use stupid values.<br>");
        asciiOnly(v, QStringLiteral("Invalid password, only ASCII content is allowed.<br>"), err, &ok);
    } else if (key == QLatin1String("ca")) {
        // "C#0000" is accepted as it stands. It has six characters and no "CA" prefix, so it would
        // fail both tests below.
        if (v.isEmpty())
            fail("Invalid Customer Account string, value missing.<br>");
        else if (v != QLatin1String("C#0000")) {
            if (!v.startsWith(QLatin1String("CA")))
                fail("Invalid Customer Account string, is ill-formed.<br>");
            if (v.size() != 8)
                fail("Invalid Customer Account string, is ill-formed.<br>");
        }
    } else if (key == QLatin1String("caNew") || key == QLatin1String("ua")) {
        const bool ca = key == QLatin1String("caNew");
        const char *missing = ca ? "Invalid New Customer Account string, value missing.<br>"
                                 : "Invalid User Account string, value missing.<br>";
        const char *bad = ca ? "Invalid New Customer Account string, is ill-formed.<br>"
                             : "Invalid User Account string, is ill-formed.<br>";
        if (v.isEmpty())
            fail(missing);
        if (!v.startsWith(ca ? QLatin1String("CA") : QLatin1String("UA")))
            fail(bad);
        if (v.size() != 8)
            fail(bad);
    } else if (key == QLatin1String("city") || key == QLatin1String("country")) {
        const bool city = key == QLatin1String("city");
        if (v.contains(QLatin1Char(';')))
            fail(city ? "Invalid City Name string, may not contain ';'.<br>"
                      : "Invalid ISO Country code string, may not contain ';'.<br>");
        bool ascii = true;
        for (QChar c : v)
            ascii = ascii && c.unicode() < 128;
        if (!ascii)
            fail(city ? "Invalid City Name string, only ASCII content is allowed.<br>"
                      : "Invalid ISO Country code string, only ASCII content is allowed.<br>");
    } else if (key == QLatin1String("email")) {
        if (!isValidEmail(v))
            fail("Invalid email found, not well formed.<br>");
    } else if (key == QLatin1String("ip")) {
        // An empty "ip" counts as not given and passes; "sourceIP" below has no such exception.
        if (!v.isEmpty() && !isValidIpv4(v))
            fail("Invalid IP string, not well formed.<br>");
    } else if (key == QLatin1String("sourceIP")) {
        if (!isValidIpv4(v))
            fail("Invalid source IP string, not well formed.<br>");
    } else if (key == QLatin1String("ownerName")) {
        asciiOnly(v, QStringLiteral("Invalid Owner Name string, only ASCII content is allowed.<br>"), err, &ok);
    } else if (key == QLatin1String("lastDate")) {
        // Also a real calendar date: 2025-02-30 names no day.
        if (v.count(QLatin1Char('-')) != 2 || !QDate::fromString(v, QStringLiteral("yyyy-MM-dd")).isValid())
            fail("Invalid last date, is ill-formed.<br>");
    } else if (key == QLatin1String("maxConnect")) {
        // toInt returns 0 for text it cannot convert, so the flag is needed to tell "abc" (not a
        // number) from a typed "0" (out of range). A number too large for an int also clears the
        // flag. 1 and 500 themselves pass.
        bool number = false;
        const int n = v.toInt(&number);
        if (!number)
            fail("Invalid max connection count, is not a number.<br>");
        else if (n < 1 || n > 500)
            fail("Invalid max connection count, outside valid range (1~500).<br>");
    } else if (key == QLatin1String("tk")) {
        if (v.isEmpty())
            fail("Invalid session token, not present.<br>");
        // The length equals WebSessionTable::kTokenLength, so the two must change together.
        // Whether such a session exists is not asked here.
        if (v.size() != 20)
            fail("Invalid session token, not well formed.<br>");
    } else if (key == QLatin1String("verb")) {
        if (v != QLatin1String("POST") && v != QLatin1String("GET") && v != QLatin1String("HEAD"))
            fail("Invalid html verb found, is not a supported verb type.<br>");
    }
    // A key without a branch above arrives here with ok still true, so a new form field is checked
    // only once it has its own branch.
    return ok;
}

bool WebInputCheck::validateInputs(const QMap<QString, QString> &params, const Rules &rules, QString *error)
{
    if (!error)
        return false;
    if (params.isEmpty()) {
        *error = QStringLiteral("No input parmeters were provided, abort.");
        return false;
    }
    int count = 0;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        // The fallback address replaces an empty email for the check only; the map keeps the empty
        // value, and the caller has to apply the fallback itself when it uses the field.
        QString value = it.value();
        if (it.key() == QLatin1String("email") && value.isEmpty() && !rules.emailFallback.isEmpty())
            value = rules.emailFallback;
        if (!validateInputParam(it.key(), value, rules, error))
            ++count;
    }
    // Both sides are trimmed, so a space at either end does not hide a match; letter case still
    // counts. A missing field reads as empty, and an empty password skips both comparisons.
    const QString pw = params.value(QStringLiteral("pw")).trimmed();
    if (!pw.isEmpty() && pw == params.value(QStringLiteral("userName")).trimmed()) {
        *error += QStringLiteral("Invalid password string, password may not match the user name.<br>");
        ++count;
    } else if (!pw.isEmpty() && pw == params.value(QStringLiteral("baseName")).trimmed()) {
        *error += QStringLiteral("Invalid password string, password may not match the base station name.<br>");
        ++count;
    }
    // Text already in the string on entry would be taken for errors, so callers pass an empty one.
    // The count is of failing parameters plus a password match, not of messages: an empty userName
    // adds two messages but counts once.
    if (!error->isEmpty()) {
        // The indent goes in before the count line is prepended, because that line brings its own
        // break and indent and would otherwise be indented twice.
        error->replace(QLatin1String("<br>"), QLatin1String("<br>&nbsp;&nbsp;"));
        error->prepend(QStringLiteral("There were <b>%1</b> errors found in the input; <br>&nbsp;&nbsp;").arg(count));
        *error += QStringLiteral("<br>");
    }
    return count == 0;
}
