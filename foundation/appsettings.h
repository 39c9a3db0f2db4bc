// The one store of the application settings: a Qt INI file in the data folder
// with a get and a set operation per settings group. It holds passwords, so
// the file and its backups are owner-only.
//
// The store is used on the GUI thread only: every get and set changes the
// object's current group for its duration, so two uses must never overlap.
// Worker jobs take a snapshot of the group they need (groupSnapshot) before
// they start, or open their own QSettings on fileName().
#pragma once

#include "foundation/storedfiles.h"

struct AdmissionDoubt;

#include <QDateTime>
#include <QHash>
#include <QSettings>
#include <QVariantMap>
#include <QVector>

class AppSettings : public QSettings
{
    Q_OBJECT
public:
    // The process-wide store on DataFolder::settingsFile(), created on the
    // first call and never deleted. Seeds with the build's demonstration
    // caster host.
    static AppSettings *instance();

    // Opens a store on `fileName` the way instance() opens the process-wide
    // one: the file is made owner-only, a file that reads with an error is
    // backed up before anything is written, then the demonstration entries
    // are seeded for `demoCasterHost` (an empty host seeds nothing) and the
    // file is written out.
    explicit AppSettings(const QString &fileName, const QString &demoCasterHost,
                         QObject *parent = nullptr);
    ~AppSettings() override;

    // The build setting naming the demonstration caster; may be empty.
    static QString buildDemoCasterHost();

    // Empty when the file read cleanly at opening; else what went wrong and
    // where the unreadable file was copied to.
    QString openingError() const { return m_openingError; }

    // Why the value of `key` that decides who gets in was refused and put at
    // its closing value in this run ("is not in the file, which ends
    // part-way through a line: ..."); empty when the file gave it with
    // certainty.
    QString refusedBecause(const QString &key) const { return m_refused.value(key); }

    // A file found cut, or holding keys no read reaches, whose copy could
    // not be made is held: nothing is written to it (sync, the automatic
    // writes, syncSettingsChecked) until that copy can be made, which each
    // write tries first (a held file that does not read as a settings file
    // stays held for the run). False while it stays held.
    bool mayWrite();
    // Why the last write was not made while the file is held; empty once a
    // write may go ahead. The caster adds it to its report of a failed save.
    QString writeError() const { return m_writeError; }
    // QSettings::sync, unless the file is held.
    void sync();

    // Get and set per group: each begins its group, reads or writes the key
    // and ends the group again, nesting in any group the caller has open.
    QVariant getAutoReports(const QString &key, const QVariant &def = QVariant());
    void setAutoReports(const QString &key, const QVariant &value);
    QVariant getEmailService(const QString &key, const QVariant &def = QVariant());
    void setEmailService(const QString &key, const QVariant &value);
    QVariant getFTP(const QString &key, const QVariant &def = QVariant());
    void setFTP(const QString &key, const QVariant &value);
    QVariant getIPbanSettings(const QString &key, const QVariant &def = QVariant());
    void setIPbanSettings(const QString &key, const QVariant &value);
    QVariant getLog(const QString &key, const QVariant &def = QVariant());
    void setLog(const QString &key, const QVariant &value);
    QVariant getMapSettings(const QString &key, const QVariant &def = QVariant());
    void setMapSettings(const QString &key, const QVariant &value);
    QVariant getMisc(const QString &key, const QVariant &def = QVariant());
    void setMisc(const QString &key, const QVariant &value);
    QVariant getNearest(const QString &key, const QVariant &def = QVariant());
    void setNearest(const QString &key, const QVariant &value);
    QVariant getPushed(const QString &key, const QVariant &def = QVariant());
    void setPushed(const QString &key, const QVariant &value);
    QVariant getPushedOut(const QString &key, const QVariant &def = QVariant());
    void setPushedOut(const QString &key, const QVariant &value);
    // Reservations of an older layout, read once to take them over.
    QVariant getPushedInReservations(const QString &key, const QVariant &def = QVariant());
    QVariant getRawTcp(const QString &key, const QVariant &def = QVariant());
    void setRawTcp(const QString &key, const QVariant &value);
    QVariant getRelayCasterConfig(const QString &key, const QVariant &def = QVariant());
    void setRelayCasterConfig(const QString &key, const QVariant &value);
    QVariant getRelay(const QString &key, const QVariant &def = QVariant());
    void setRelay(const QString &key, const QVariant &value);
    QVariant getGroupValue(const QString &group, const QString &key, const QVariant &def = QVariant());
    void setGroupValue(const QString &group, const QString &key, const QVariant &value);
    // A switch of `group` ("true" or "false", "yes" or "no", "on" or "off",
    // "1" or "0", in any case): `def` while the file does not set it. A text
    // that is none of these keeps `def` and is named once on stderr and to
    // the operator; a switch that decides who gets in takes its closing
    // value instead (settingsSwitch).
    bool getSwitch(const QString &group, const QString &key, bool def);
    // The same reading for `key` in the current group of `settings`, a
    // settings file opened by other code.
    static bool switchOf(QSettings *settings, const QString &key, bool def);

    // Every key of `group` (sub-keys as "a/b") with its value, for a worker
    // job to read on its own thread while the GUI thread goes on using the
    // store.
    QVariantMap groupSnapshot(const QString &group);

    // Writes the demonstration entries where their groups are empty; never
    // changes an existing entry or slot.
    void seedDefaults(const QString &demoCasterHost);

    // Copies the file to "<name>_BkUp_dd_MM_yyyy-hh_mm.ini" beside it
    // (local time, owner-only); false when the copy fails, also when that
    // backup already exists.
    bool backupIniFile();

    // A date-time as the files keep it: text an operator can read and
    // write ("2024-06-01T12:00:00Z", UTC, with ".250" before the "Z" when
    // the time has milliseconds); empty for an invalid one.
    static QString dateTimeText(const QDateTime &time);
    // A stored date-time back: that text, one written without a zone (local
    // time), or the binary form older builds wrote. Invalid when absent.
    static QDateTime dateTimeOf(const QVariant &value);

signals:
    // A note for the operator on what the store found while it runs (the
    // notes of the opening are in openingError); also on stderr.
    void noteForOperator(const QString &text);

protected:
    bool event(QEvent *event) override;

private:
    // What the checks of the file before it is opened found (defined in the
    // source): the store takes it over when it is made.
    struct Opening;
    static Opening openFile(const QString &fileName);
    AppSettings(const Opening &opening, const QString &demoCasterHost, QObject *parent);

    void assertGuiThread() const;
    void backUpUnreadableFile();
    // The values that decide who gets in, read one way: the spellings of a
    // switch written as the program writes them, and the values the file
    // does not give with certainty put at their closing values.
    void settleAdmissionValues(const Opening &opening);
    // Puts each doubted value at its closing value; the note naming them.
    QString putClosingValues(const QVector<AdmissionDoubt> &doubts);
    // Before a write: what another hand changed in the file meanwhile.
    void settleEditsOnDisk();
    // The file's identity, size and time of change; empty when missing.
    QByteArray diskStamp() const;
    // Before each write: a key another hand changed on disk and this run
    // has not changed since its last write keeps the file's value, however
    // often the run sets the value it held before.
    void keepHandEdits();

    QString m_openingError;
    QString m_writeError;
    // Key -> why, of the values put at their closing values (refusedBecause).
    QHash<QString, QString> m_refused;
    // The file as this store last read or wrote it (diskStamp).
    QByteArray m_diskStamp;
    // Key -> the value the run held at this store's last write.
    QHash<QString, QVariant> m_runValues;
    // Key -> the value an edit on disk gave it, while the run has not
    // changed it since.
    QHash<QString, QVariant> m_handValues;
    bool m_toldHeldForRun = false;
    // The one held state of the file (cut or damaged, its copy not made).
    HeldFile m_held{QStringLiteral("settings file")};
};
