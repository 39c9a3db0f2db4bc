// The settings groups that keep the configured stream slots across restarts:
// the group of each kind, the keys a slot has there with their defaults on
// loading (in reading order), and the small text helpers the loaders share.
// The file layout is an outside interface: key names and defaults stay as
// they are, spelling included ("hystersis").
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

struct CasterSettings;

namespace SlotSettings {

struct Key
{
    const char *key;
    QVariant value;
};

// "Nearest", "RawTcp", "Relay", "Pushed-Out" or "UART" for a MountPtType
// value; empty for a kind that is not stored (PUSH-In).
QString groupOf(int kind);

// The keys of a slot of the kind stored as child group `index` (the NEAR
// pool's default name carries the index).
QVector<Key> keys(int kind, int index);

// The mount point a relay's connection details text names: the text after
// the last "/" behind the "@" ("user:[pw]@host:port/MOUNT"); empty when the
// text has no such part.
QString relayMountName(const QString &detail);

// The 13 ";"-separated items of a serial slot's caster-entry text, trimmed;
// missing items are empty.
QStringList serialEntryItems(const QString &details);

// A serial slot's port record as the text keys an operator can read and
// edit: "port", "casterEntry", "setUpFile" and "tearDownFile". Older files
// hold the same record as one "serialSettings" value of the program's own
// type; the loader reads both.
QList<QPair<QString, QVariant>> serialRecordValues(const CasterSettings &record);

// A base number as the nine-digit zero-filled text the files hold.
QString baseNumberText(int number);

} // namespace SlotSettings
