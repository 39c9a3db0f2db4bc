// The table of three-letter country codes, as one set of rules reads it:
// comment lines start with "#", lines of 8 characters or fewer (line end
// included) carry nothing, every other line is a name, a comma and a code;
// a "#" right after the code marks a duplicate that code-to-name look-ups
// may pass over. The country dialog lists the lines, the labels name codes.
#pragma once

#include <QString>
#include <QVector>

#include <functional>

class CountryCodeTable
{
public:
    struct Entry
    {
        QString line;  // "Name,    (CODE)"; a line without a comma as it stands
        QString name;  // text before the last comma, trimmed; empty without a comma
        QString code;  // empty without a comma
        bool marked = false;
    };

    // The table built into the program.
    static const QString kBuiltIn;

    // Reads the table at path (a BOM at its start is not part of the first
    // line); each line read goes to onLine when given. False, with the
    // entries left as they were, when the file cannot be read.
    bool load(const QString &path, const std::function<void(const QString &)> &onLine = {});
    const QVector<Entry> &entries() const { return m_entries; }
    // The name of the first entry with the code, compared ignoring case;
    // empty when none.
    QString nameOf(const QString &code, bool skipMarked) const;

    // The built-in table, read once on first use (thread-safe, never
    // written afterwards).
    static const CountryCodeTable &builtIn();

private:
    QVector<Entry> m_entries;
};
