/*
 * Turns a comma-separated country list into entries in file order, and finds a name by scanning
 * them from the front, so of two entries with the same code the earlier one wins. Loading replaces
 * the whole list. The shared table is an ordinary instance loaded once from the compiled-in
 * resource; if that load fails it stays empty and each look-up gives an empty name.
 */
#include "foundation/countrycodetable.h"

#include <QFile>

// The resource is compiled into the static library; nothing else references
// it, so its registration has to be pulled in by name.
static void registerCountryResources()
{
    Q_INIT_RESOURCE(foundation);
}

const QString CountryCodeTable::kBuiltIn = QStringLiteral(":/resources/ISO_3digit_CountryCodes.csv");

bool CountryCodeTable::load(const QString &path, const std::function<void(const QString &)> &onLine)
{
    registerCountryResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    m_entries.clear();
    const QStringList raw = text.split(QLatin1Char('\n'));
    for (int i = 0; i < raw.size(); ++i) {
        // A line counts with its line end: one of 8 characters or fewer carries nothing.
        const bool last = i == raw.size() - 1;
        // Measured before the CR is cut off, so "A,ABC" with CR LF counts 7 and is skipped below.
        const int length = raw.at(i).size() + (last ? 0 : 1);
        QString line = raw.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Text that ends in a line end leaves an empty last piece, which is no line and must not
        // reach onLine.
        if (last && line.isEmpty())
            break;
        if (onLine)
            onLine(line);
        if (length <= 8 || line.startsWith(QLatin1Char('#')))
            continue;
        Entry e;
        // The last comma splits, so a name may hold commas itself: "Korea, Republic of,KOR" keeps
        // its full name.
        const int comma = line.lastIndexOf(QLatin1Char(','));
        if (comma >= 0) {
            e.name = line.left(comma).trimmed();
            QString code = line.mid(comma + 1).trimmed();
            if (code.endsWith(QLatin1Char('#'))) {
                code.chop(1);
                e.marked = true;
            }
            e.code = code.trimmed();
            line.insert(comma + 1, QStringLiteral("    ("));
            // Trimming first makes the "#" the last character, so the chop removes exactly that:
            // "Peru,PER#" becomes "Peru,    (PER)".
            line = line.trimmed();
            if (e.marked)
                line.chop(1);
            line.append(QLatin1Char(')'));
        }
        e.line = line;
        m_entries.append(e);
    }
    return true;
}

QString CountryCodeTable::nameOf(const QString &code, bool skipMarked) const
{
    for (const Entry &e : m_entries) {
        // Without the empty check, a search for an empty code would match a line that has no
        // comma.
        if (e.code.isEmpty() || (skipMarked && e.marked))
            continue;
        if (e.code.compare(code, Qt::CaseInsensitive) == 0)
            return e.name;
    }
    return QString();
}

const CountryCodeTable &CountryCodeTable::builtIn()
{
    static const CountryCodeTable table = [] {
        CountryCodeTable t;
        t.load(kBuiltIn);
        return t;
    }();
    return table;
}
