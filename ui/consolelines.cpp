/*
 * Turns a log entry into display text and decides how it looks and whether it is shown. The
 * functions keep no state: the result depends on the arguments and, for times, on the local time
 * zone. One style number selects both the time format and the layout of the prefix, so
 * timeFormat(), htmlLine() and plainLine() have to be changed together when a style is added. The
 * block format goes by the entry's type and the filter by its owner code, both independent of the
 * style.
 */
#include "ui/consolelines.h"

#include <QBrush>
#include <QLinearGradient>
#include <QLocale>
#include <QStringList>

namespace ConsoleLines {

namespace {

// Empty for the styles without a time, 0 to 2, and for unknown numbers; timeText() then returns an
// empty string.
QString timeFormat(int style)
{
    switch (style) {
    case 3:
    case 4: return QStringLiteral("ddd HH:mm:ss");
    case 5: return QStringLiteral("ddd HH:mm:ss.zzz");
    case 6:
    case 8: return QStringLiteral("MMM dd ddd HH:mm:ss");
    case 7:
    case 9: return QStringLiteral("dd MMM ddd HH:mm:ss");
    case 10: return QStringLiteral("ddd dd-MM-yyyy HH:mm:ss");
    case 11: return QStringLiteral("yyyy-MM-dd ddd HH:mm:ss");
    default: return QString();
    }
}

QString timeText(const QDateTime &time, int style)
{
    const QString format = timeFormat(style);
    // The C locale keeps day and month names in English whatever the system's language.
    return format.isEmpty() ? QString() : QLocale::c().toString(time.toLocalTime(), format);
}

QString numberText(qint64 number)
{
    // Pads to at least five digits and never cuts: 42 becomes 00042, 123456 stays as it is.
    return QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0'));
}

} // namespace

bool isSystemOwner(const QString &owner)
{
    static const QStringList owners{QStringLiteral("SYS"), QStringLiteral("SVR"), QStringLiteral("GUI"),
                                    QStringLiteral("AVL"), QStringLiteral("LOG"), QStringLiteral("DOCS")};
    return owners.contains(owner);
}

bool isSerialOwner(const QString &owner)
{
    // The first letter alone is not enough, as SYS and SVR also start with S. "S1" counts as
    // serial, "SYS" does not.
    return owner.startsWith(QLatin1Char('S')) && !owner.contains(QLatin1String("SYS"))
        && !owner.contains(QLatin1String("SVR"));
}

QString htmlLine(qint64 number, const QString &owner, const QString &tag, const QDateTime &time,
                 const QString &text, int style, bool labelled)
{
    // Unlabelled entries of these three owners are the bare text, whatever the style. The other
    // system owners, such as GUI, keep their prefix.
    if (!labelled
        && (owner == QLatin1String("SYS") || owner == QLatin1String("SVR") || owner == QLatin1String("LOG")))
        return QStringLiteral("<br>") + text;
    // Owner and tag are escaped, the text is not: it must already be HTML. Plain text goes through
    // plainLineAsHtml().
    const QString o = owner.toHtmlEscaped();
    // An empty tag is replaced by the owner, so style 2 then shows the same code twice, as in
    // [C1]:[C1].
    const QString t = (tag.isEmpty() ? owner : tag).toHtmlEscaped();
    const QString when = timeText(time, style);
    // Multi-argument arg() fills in one pass: a "%1" inside the text stays.
    switch (style) {
    case 0:
        return QStringLiteral("<br>[<font color=blue><b>%1</b></font>]:\t&nbsp;&nbsp;%2").arg(o, text);
    case 1:
        return QStringLiteral("<br>[<font color=blue><b>%1</b></font>]:\t&nbsp;&nbsp;%2").arg(t, text);
    case 2:
        return QStringLiteral("<br>[<font color=blue><b>%1</b></font>]:[<font color=DodgerBlue><b>%2</b></font>]:"
                              "\t&nbsp;&nbsp;%3")
            .arg(o, t, text);
    case 3:
        return QStringLiteral("<br>[<font color=green><b>%1</b></font>]:[<font color=blue><b>%2</b></font>]:"
                              "[<font color=DodgerBlue><b>%3</b></font>]:\t&nbsp;&nbsp;%4")
            .arg(when, o, t, text);
    case 6:
    case 7:
        // arg() assigns its arguments to the markers in rising order, not by their value: %2 gets
        // the time, %4 the tag and %5 the text. Another marker here would shift them.
        return QStringLiteral("<br>[<font color=green><b>%2</b></font>]:[<font color=DodgerBlue><b>%4</b></font>]:"
                              "\t&nbsp;&nbsp;%5")
            .arg(when, t, text);
    default:
        return QStringLiteral("<br>#%1 [<font color=green><b>%2</b></font>]:[<font color=blue><b>%3</b></font>]:"
                              "[<font color=DodgerBlue><b>%4</b></font>]:\t&nbsp;&nbsp;%5")
            .arg(numberText(number), when, o, t, text);
    }
}

QString plainLine(qint64 number, const QString &owner, const QString &tag, const QDateTime &time,
                  const QString &text, int style)
{
    // Nothing is escaped in this form. Styles 4 and 5 print number, owner and tag; from 8 up the
    // owner is left out.
    const QString t = tag.isEmpty() ? owner : tag;
    const QString when = timeText(time, style);
    switch (style) {
    case 0: return QStringLiteral("[%1]:  %2").arg(owner, text);
    case 1: return QStringLiteral("[%1]:  %2").arg(t, text);
    case 2: return QStringLiteral("[%1][%2]:  %3").arg(owner, t, text);
    case 3: return QStringLiteral("[%1][%2][%3]:  %4").arg(when, owner, t, text);
    case 4:
    case 5: return QStringLiteral("#%1 [%2][%3][%4]:  %5").arg(numberText(number), when, owner, t, text);
    case 6:
    case 7: return QStringLiteral("[%1][%2]:  %3").arg(when, t, text);
    default: return QStringLiteral("#%1 [%2][%3]:  %4").arg(numberText(number), when, t, text);
    }
}

QString plainLineAsHtml(qint64 number, const QString &owner, const QString &tag, const QDateTime &time,
                        const QString &text, int style)
{
    // The break is added after the escaping so that it stays a tag, while markup within the entry
    // is shown as typed.
    return QStringLiteral("<br>") + plainLine(number, owner, tag, time, text, style).toHtmlEscaped();
}

QTextBlockFormat blockFormatForType(int type)
{
    QTextBlockFormat f;
    // The order is top, bottom, left, right, not the clockwise order of CSS: type 3 gets 2 above
    // and below and 10 at each side.
    auto margins = [&f](qreal top, qreal bottom, qreal left, qreal right) {
        f.setTopMargin(top);
        f.setBottomMargin(bottom);
        f.setLeftMargin(left);
        f.setRightMargin(right);
    };
    switch (type) {
    case 1:
        f.setBackground(Qt::lightGray);
        f.setAlignment(Qt::AlignHCenter);
        margins(4, 4, 0, 0);
        break;
    case 2:
        f.setBackground(Qt::yellow);
        f.setAlignment(Qt::AlignHCenter);
        margins(2, 2, 0, 0);
        break;
    case 3: {
        QLinearGradient g(0, 0, 1, 1);
        // In object mode the points (0,0) and (1,1) are corners of the painted area, so the
        // gradient runs diagonally across it at any size. Read as plain coordinates they would
        // span a single pixel.
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, Qt::white);
        // The last stop is at 0.85, and its colour holds from there to the corner. Alpha 40 of 255
        // keeps it a faint tint.
        g.setColorAt(0.85, QColor(240, 100, 100, 40));
        f.setBackground(QBrush(g));
        f.setAlignment(Qt::AlignLeft);
        margins(2, 2, 10, 10);
        break;
    }
    case 4:
        f.setBackground(Qt::green);
        f.setAlignment(Qt::AlignLeft);
        margins(4, 4, 2, 2);
        break;
    case 5:
        f.setBackground(Qt::cyan);
        f.setAlignment(Qt::AlignLeft);
        margins(4, 4, 2, 2);
        break;
    case 6: {
        QLinearGradient g(0, 0, 1, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, Qt::white);
        g.setColorAt(0.85, Qt::red);
        g.setColorAt(1, Qt::darkRed);
        f.setBackground(QBrush(g));
        f.setAlignment(Qt::AlignLeft);
        margins(4, 4, 4, 4);
        break;
    }
    case 7:
        // Types 7 and 8 set no alignment and keep the default of the format.
        f.setBackground(QColor(100, 100, 100, 40));
        margins(0, 2, 0, 0);
        break;
    case 8:
        f.setBackground(QColor(50, 80, 150, 40));
        margins(0, 4, 6, 6);
        break;
    case 9:
        f.setBackground(QColor(255, 160, 122, 80));
        f.setAlignment(Qt::AlignLeft);
        margins(2, 0, 0, 0);
        break;
    case 10:
        f.setBackground(Qt::gray);
        f.setAlignment(Qt::AlignLeft);
        margins(2, 0, 0, 0);
        break;
    case 11:
        f.setBackground(QColor(255, 160, 122, 60));
        f.setAlignment(Qt::AlignLeft);
        margins(4, 0, 0, 0);
        break;
    default:
        f.setBackground(Qt::transparent);
        f.setAlignment(Qt::AlignLeft);
        margins(0, 2, 0, 0);
        break;
    }
    return f;
}

bool passesTypeFilter(const ConsoleFilters &filters, const QString &owner)
{
    if (!filters.active)
        return true;
    // An empty owner yields a null character, which matches none of the letters below, and such an
    // entry passes.
    const QChar first = owner.isEmpty() ? QChar() : owner.at(0);
    if (first == QLatin1Char('C') && !filters.clients)
        return false;
    if (first == QLatin1Char('R') && !filters.relay)
        return false;
    // A system owner starting with S must not be dropped by the serial switch. With serial off and
    // system on, "SYS" fails isSerialOwner(), reaches the last line and is shown.
    if (first == QLatin1Char('S') && !filters.serial && isSerialOwner(owner))
        return false;
    if (first == QLatin1Char('O') && !filters.pushedOut)
        return false;
    if (first == QLatin1Char('I') && !filters.pushedIn)
        return false;
    if (first == QLatin1Char('N') && !filters.nearStreams)
        return false;
    // Compared in lower case, so these owners do not meet the test for a capital C above.
    if (!filters.webApi && owner.startsWith(QLatin1String("cmd")))
        return false;
    // What is left is hidden only if it is a system owner and that switch is off; owners that no
    // rule knows are shown.
    return filters.system || !isSystemOwner(owner);
}

} // namespace ConsoleLines
