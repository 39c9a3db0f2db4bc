// The list of finished data files, "FileList.ini" in the data folder: one
// key per file (its absolute path) in group "Files", valued with the file's
// LogFileState number. Also the checks that go with the list: free disk
// space of the data folder, expiry of old files, and the one way data files
// are deleted, which never deletes a file a log still holds open.
//
// Each object has its own QSettings on the file, so a job thread and the GUI
// thread may each use their own object at once. The settings it needs come
// as a snapshot of group Log, never from the settings store.
#pragma once

#include <QDate>
#include <QMap>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QVariantMap>

class Console;

class DataFileList
{
public:
    // `listFile` is the absolute path of FileList.ini; messages go to the
    // console (may be null: then nothing is reported) under the labels.
    DataFileList(const QString &listFile, Console *console, const QString &ownerLabel,
                 const QString &tagLabel, bool verbose);

    // FileList.ini in the data folder (which ends in "/").
    static QString listFileIn(const QString &dataFolder);

    // Records the file's state and writes the list out; false, with a
    // console entry, when the list could not be written.
    bool writeToFileList(const QString &path, int state);
    // Takes the file out of the list; the list is written only when it held
    // the file.
    void removeFromFileList(const QString &path);
    // Every listed file with its state.
    QMap<QString, int> entries();

    // Deletes the file and its key; a file a log holds open stays, with a
    // console entry, whatever its state. True when the file is gone.
    bool deleteDataFile(const QString &path);

    // True when the disk-space alert is on and the volume of the data folder
    // has less free space than the limit.
    bool diskSpaceLow(const QVariantMap &log) const;
    // The limit in bytes: diskSpaceLimit times the factor of diskSpaceUnit.
    static qint64 diskSpaceLimitBytes(const QVariantMap &log);

    // Drops keys of vanished files (state not 0), and with fileExpiration on
    // deletes empty files and files at least killTimer days old (last
    // modified, counted in calendar days to `todayUtc`). Returns the number
    // of files deleted.
    int expireFiles(const QVariantMap &log, const QDate &todayUtc);

private:
    void report(int level, const QString &text) const;
    static QString keyToPath(const QString &key);

    QString m_listFile;
    QPointer<Console> m_console;
    QString m_ownerLabel;
    QString m_tagLabel;
    bool m_verbose = false;
    QSettings m_settings;
};
