// The one folder that holds everything the caster writes: settings, accounts,
// reservations, logs, backups, reports. Chosen by --data-dir, else Qt's
// application data location; created owner-only and made the working folder
// so relative paths land inside it.
#pragma once

#include <QString>
#include <QStringList>

class DataFolder
{
public:
    // Picks the folder from the arguments (--data-dir DIR or --data-dir=DIR);
    // empty when none was given.
    static QString fromArguments(const QStringList &args);
    // The folder to use when no argument names one.
    static QString defaultPath();
    // Creates the folder (mode 0700), makes it the working folder and
    // remembers it. False with a reason when it cannot be used.
    static bool establish(const QString &path, QString *error = nullptr);
    // The established folder, absolute, ending in "/"; empty before establish.
    static QString path();
    // A path inside the folder.
    static QString filePath(const QString &relative);
    // The settings file inside the folder.
    static QString settingsFile();
};
