// How one console entry looks in the log: the twelve line forms in HTML and
// plain text, the block format of each display band, and the type filter
// that decides by the owner's kind. Pure functions, usable on any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTextBlockFormat>

struct ConsoleFilters
{
    int threshold = 10;      // entries above this level are hidden
    bool clients = true;
    bool relay = true;
    bool serial = true;
    bool pushedIn = true;
    bool pushedOut = true;
    bool system = true;
    bool nearStreams = true;
    bool webApi = true;      // web command entries: owners starting "cmd"
    bool systemLabels = false; // system entries carry their labels too
    bool active = false;     // false: type and per-stream filters are skipped

    bool allTypesShown() const
    {
        return clients && relay && serial && pushedIn && pushedOut && system && nearStreams && webApi;
    }
};

namespace ConsoleLines {

constexpr int kStyleCount = 12;

// "SYS", "SVR", "GUI", "AVL", "LOG" or "DOCS".
bool isSystemOwner(const QString &owner);
// A serial owner is one starting "S" that names neither "SYS" nor "SVR".
bool isSerialOwner(const QString &owner);

// One HTML line starting "<br>". Owner and tag are escaped; the text is the
// entry's HTML. System owners without labels give the bare text.
QString htmlLine(qint64 number, const QString &owner, const QString &tag, const QDateTime &time,
                 const QString &text, int style, bool labelled);
// One plain line, unescaped, without a line break.
QString plainLine(qint64 number, const QString &owner, const QString &tag, const QDateTime &time,
                  const QString &text, int style);
// A plain line as it goes into an HTML buffer: escaped, starting "<br>".
QString plainLineAsHtml(qint64 number, const QString &owner, const QString &tag, const QDateTime &time,
                        const QString &text, int style);

QTextBlockFormat blockFormatForType(int type);

// The type filter by the first character of the owner.
bool passesTypeFilter(const ConsoleFilters &filters, const QString &owner);

} // namespace ConsoleLines
