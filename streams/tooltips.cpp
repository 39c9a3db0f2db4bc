/*
 * Loads a comma-separated table of message titles and texts and builds HTML tooltip strings from
 * it by standard and message number. init() fills the list of known standards, then load() parses
 * the rows and checkStandards() compares the two. After that buildTipText() joins the parts chosen
 * by its option bits, using findTip() for the row. The static lookups go through the shared g_tips
 * pointer and give an empty string or false while no object exists.
 */
#include "streams/tooltips.h"

#include "foundation/console.h"

#include <QFile>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace {
// Cleared when the object goes with its parent; a later program in the
// same process (tests) makes a new one.
QPointer<toolTips> g_tips;
} // namespace

toolTips::toolTips(QObject *parent) : QObject(parent) {}

toolTips *toolTips::instance()
{
    if (!g_tips)
        g_tips = new toolTips;
    return g_tips.data();
}

void toolTips::init(bool verbose, Console *console, QObject *parent)
{
    m_verbose = verbose;
    m_console = console;
    setParent(parent);
    if (m_verbose)
        log(QStringLiteral("In toolTips::init()"), 6);
    // The list must be filled before load(), because checkStandards() reports and adds every
    // number it does not find here.
    m_standards = {{2, QStringLiteral("RTCM Rev 3.x")}, {1, QStringLiteral("RTCM Rev 2.x")},
                   {3, QStringLiteral("SAE J2735 DSRC")}};
    load();
}

void toolTips::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

static void initTipsResource()
{
    // The table lives in the core library's resources, which a static
    // library must register itself.
    Q_INIT_RESOURCE(messagetips);
}

bool toolTips::load(const QString &path)
{
    initTipsResource();
    QFile file(path);
    if (!file.exists()) {
        log(QStringLiteral("ERROR: In toolTips::load(%1), file not found, no tips.").arg(path.toHtmlEscaped()), 4);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(QStringLiteral("ERROR: In toolTips::load(%1), file read has failed, no tips.").arg(path.toHtmlEscaped()), 4);
        return false;
    }
    QString loaded;
    while (!file.atEnd()) {
        // Invalid bytes become U+FFFD, which the cleaning turns into spaces.
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (m_verbose)
            log(QStringLiteral("Line: %1").arg(line.toHtmlEscaped()), 6);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The split ignores quotes, so a comma inside a field has to be written as ## in the
        // table; cleanField() turns it back afterwards. Fields after the fourth are dropped.
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() < 3 || fields.at(2).isEmpty())
            continue;
        Tip tip;
        // toInt() gives 0 for text that is not a number, so such a row is kept under 0.
        tip.standard = fields.at(0).trimmed().toInt();
        tip.msg = fields.at(1).trimmed().toInt();
        tip.title = cleanField(fields.at(2).trimmed(), false);
        if (fields.size() > 3)
            tip.text = cleanField(fields.at(3).trimmed(), true);
        m_tips.append(tip);
        if (m_verbose) {
            QString shown = tip.text;
            shown.replace(m_breakMarker, QStringLiteral("<font color=blue><b>^^</b></font>"));
            // Both strings go in through one arg() call, so a percent sign with a digit in a title
            // is not taken for a placeholder.
            loaded += QStringLiteral("Std:<b>%1</b> MsgID:<b>%2</b> Name:<b>%3</b> Text:%4<br>")
                          .arg(tip.standard)
                          .arg(tip.msg)
                          .arg(tip.title, shown);
        }
    }
    if (m_verbose)
        log(QStringLiteral("Have loaded these lines: <br>") + loaded, 4);
    checkStandards();
    return true;
}

void toolTips::checkStandards()
{
    QList<int> numbers;
    for (const Tip &tip : qAsConst(m_tips)) {
        if (!numbers.contains(tip.standard))
            numbers.append(tip.standard);
    }
    std::sort(numbers.begin(), numbers.end());
    for (int number : qAsConst(numbers)) {
        // The numbers are distinct and sorted by now, so rows with standards 9, 1, 9 add and
        // report 9 just once. A later load then finds it known.
        const bool known = std::any_of(m_standards.cbegin(), m_standards.cend(),
                                       [number](const Standard &s) { return s.number == number; });
        if (known)
            continue;
        const Standard added {number, QStringLiteral("Unknown Standard with a ToolTip Entry")};
        m_standards.append(added);
        log(QStringLiteral("<b>LOAD ERROR:</b> Missing Std in tool tip load, %1; %2").arg(number).arg(added.name), 2);
    }
}

// Undoes the table's escapes in a fixed order. Doubled quotes shrink before the outer pair is
// stripped: "a ""b"" c" becomes "a "b" c" and then a "b" c. Commas can return here because the
// line has already been split. With endWithPeriod an empty field comes out as a lone period.
QString toolTips::cleanField(const QString &field, bool endWithPeriod)
{
    QString f = field;
    f.replace(QLatin1String("##"), QLatin1String(","));
    f.replace(QChar(0x60), QLatin1Char('\''));
    f.replace(QChar(0xB4), QLatin1Char('\''));
    f.replace(QChar(0xFFFD), QLatin1Char(' '));
    f.replace(QLatin1String("\"\""), QLatin1String("\""));
    if (f.startsWith(QLatin1Char('"')))
        f.remove(0, 1);
    if (f.endsWith(QLatin1Char('"')))
        f.chop(1);
    if (endWithPeriod && !f.endsWith(QLatin1Char('.')))
        f += QLatin1Char('.');
    return f;
}

// The cut is made at the first ^^ marker, not at a period. One closing mark is removed before the
// period is added, so "Station data:^^More" gives "Station data." and a text that ends in a period
// does not get two.
QString toolTips::firstSentence(const QString &text)
{
    QString s = text;
    const int cut = s.indexOf(QLatin1String("^^"));
    if (cut >= 0)
        s = s.left(cut);
    s = s.trimmed();
    if (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(';')) || s.endsWith(QLatin1Char(':')))
        s.chop(1);
    return s + QLatin1Char('.');
}

const toolTips::Tip *toolTips::findTip(int standard, int msg) const
{
    // The first matching row wins when the table repeats a pair. The result points into m_tips, so
    // it should not be kept across another load().
    for (const Tip &tip : m_tips) {
        if (tip.standard == standard && tip.msg == msg)
            return &tip;
    }
    return nullptr;
}

QString toolTips::standardName(int standard) const
{
    if (standard == 1)
        return QStringLiteral("RTCM Rev 2.x");
    if (standard == 2)
        return QStringLiteral("RTCM Rev 3.x");
    return QStringLiteral("None");
}

// A missing row still gives a tooltip. With options 4 + 16 = 20, message 1005 titled "Reference
// station" gives "1005: Reference station." and without a row "1005: NOT FOUND."
QString toolTips::buildTipText(int standard, int msg, int options) const
{
    QString out;
    if (options & StdNumber)
        out += QStringLiteral("%1: ").arg(standard);
    if (options & StdName)
        out += QStringLiteral("<b>%1</b><br>").arg(standardName(standard));
    if (options & MsgNumber)
        out += QStringLiteral("%1: ").arg(msg);
    const Tip *tip = findTip(standard, msg);
    const QString title = tip ? tip->title : QStringLiteral("NOT FOUND");
    const QString text = tip ? tip->text : QStringLiteral("NOT FOUND");
    if (options & BoldTitle)
        out += QStringLiteral("<nobr><b>%1</b><br></nobr>").arg(title);
    else if (options & ShortTitle)
        out += firstSentence(title);
    if (options & ShortText)
        out += firstSentence(text);
    else if (options & WholeText)
        out += QString(text).remove(m_breakMarker);
    return out;
}

QString toolTips::getTipText(int standard, int msg, int options)
{
    // Reads g_tips directly, since instance() would create an object with an empty table.
    return g_tips ? g_tips->buildTipText(standard, msg, options) : QString();
}

bool toolTips::hasTip(int standard, int msg)
{
    return g_tips && g_tips->findTip(standard, msg);
}

QString padToWidth(const QString &text, int width)
{
    static const QString spaces(22, QLatin1Char(' '));
    const int target = qAbs(width);
    if (text.size() >= target)
        return text;
    // left() returns no more than the 22 spaces there are. "1005" gets 6 spaces behind it for
    // width 10 and 6 in front for -10; for width 40 it ends up 26 characters long.
    const QString pad = spaces.left(target - text.size());
    return width < 0 ? pad + text : text + pad;
}

QString boldNameText(const QString &text, int minLength, bool checkBreaks)
{
    bool bold = text.size() < minLength;
    if (!bold && checkBreaks) {
        for (QChar c : {QChar(' '), QChar('-'), QChar('_'), QChar('\t')}) {
            if (text.contains(c)) {
                bold = true;
                break;
            }
        }
    }
    return bold ? QStringLiteral("<b>%1</b>").arg(text) : text;
}
