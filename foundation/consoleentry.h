// One entry of the program-wide event log.
#pragma once

#include <QDateTime>
#include <QString>

struct ConsoleEntry
{
    QDateTime time;   // UTC, stamped by Console::addEntry
    qint64 number = 0; // running number, 0 for the first entry since start
    int level = 0;    // lower is more important: 2 major, 4 moderate, 6 minor
    int type = 0;     // display band 0-11, 0 the ordinary band
    bool plain = false; // text is plain text rather than an HTML fragment
    QString owner;    // who reports: "SYS", "SVR", ... or a connection label
    QString tag;      // mostly the mount point or user concerned
    QString text;
};
