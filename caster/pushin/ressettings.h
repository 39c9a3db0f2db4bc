// The reservations file "reservations": a Qt INI file of its own in the data
// folder, apart from the application settings, holding every push-in
// reservation (passwords plain, so the file is owner-only).
#pragma once

#include "foundation/admissionvalues.h"
#include "foundation/storedfiles.h"

#include <QSettings>
#include <QVector>

#include <optional>

class ResSettings : public QSettings
{
    Q_OBJECT
public:
    // The process-wide file "reservations" in the data folder (the working
    // folder when none is established), opened on the first call.
    static ResSettings *instance();

    explicit ResSettings(const QString &fileName, QObject *parent = nullptr);

    // Opens the file again by the very steps of the constructor (another hand
    // changed it while the caster runs): what those steps found replaces
    // what the last opening found, and the settings read the file anew.
    void reopen();

    // Reads or writes a key inside group "PushedInReservations".
    QVariant getPushedInReservations(const QString &key, const QVariant &def = QVariant());
    void setPushedInReservations(const QString &key, const QVariant &value);

    // Writes pending changes to disk (atomically) and makes the file
    // owner-only. False, with the reason, when the file could not be written.
    bool commit(QString *error = nullptr);

    // What was found wrong with the file when it was opened (another
    // encoding, cut, not readable whole) and where it was kept; empty when
    // nothing was.
    QString openingNote() const { return m_openingNote; }
    // The values that decide who may push by a reservation which the file
    // as opened does not give with certainty.
    const QVector<AdmissionDoubt> &admissionDoubts() const { return m_admissionDoubts; }
    // The file ended part-way through a line when it was opened (until the
    // store writes it).
    bool openedCut() const { return m_openedCut; }
    // The file's lines as the loader reads them, as opened (until the
    // store writes it): the keys a reservation sets more than once.
    const IniFileText &openedText() const { return m_openedText; }
    // The caster's last whole copy of the file when the file as opened was
    // an edit of it by hand (until the store writes it).
    const std::optional<IniFileText> &editedFrom() const { return m_editedFrom; }

private:
    // Takes what the opening of the file found, then reads it.
    void takeOpening();
    bool rewriteWhole();
    QString m_openingNote;
    QVector<AdmissionDoubt> m_admissionDoubts;
    bool m_openedCut = false;
    IniFileText m_openedText;
    std::optional<IniFileText> m_editedFrom;
};
