// The stored text forms of ban and exempt items: "%1#%2#%3" (address, note,
// mount point), "%1~%2#%3#%4" (range), "%1-%2#%3#%4" (temporary, end in
// epoch seconds) and "%1~%2-%3#%4#%5", plus the older wildcard forms.
// Notes and mount points are escaped so that no "," or "#" of theirs can
// split or extend an item; the escape reads older files unchanged.
#pragma once

#include <QString>
#include <QtGlobal>

class IpBanItems
{
public:
    struct Item
    {
        QString first;     // trimmed address text
        QString last;      // range end; empty for a single address
        qint64 untilUtc = 0;
        bool hasUntil = false;
        QString note;
        QString mountName;
    };

    static QString escapeField(const QString &text);
    static QString unescapeField(const QString &text);

    // An exempt or permanent item in the current form.
    static Item parseAddressItem(const QString &item);
    // A temporary item; false for an item without an end time.
    static bool parseTempItem(const QString &item, Item *out);
    // "a.b.*.*" and "a.b.c.*" as their ranges, anything else as one address.
    static Item parseWildcard(const QString &item);

    static QString formatItem(const QString &first, const QString &last, bool hasUntil, qint64 untilUtc,
                              const QString &note, const QString &mountName);
};
