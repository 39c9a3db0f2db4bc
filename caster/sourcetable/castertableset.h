// The cached sourcetable replies of one listener. Only the bodies are cached;
// the header with its date and byte count is put in front on every request.
#pragma once

#include <QByteArray>
#include <QtGlobal>

struct CasterTableSet
{
    bool rev1Stale = true;
    bool rev1Built = false;
    qint64 rev1BuiltMs = 0; // monotonic time of the last Rev1 build
    QByteArray rev1Body;    // STR lines, NET line and "ENDSOURCETABLE\r\n", UTF-8

    bool rev2Stale = true;
    bool rev2Built = false;
    qint64 rev2BuiltMs = 0;
    QByteArray rev2Body;

    qint64 connectionCount = 0; // connections accepted on this listener since start
    int listedCount = 0;        // STR lines listed by the last Rev1 build
};
