// The check that the program may write in its start folder: a small file of
// its own text ("bump.txt") is written early in the opening and read back at
// its end; a file that is missing or reads otherwise means the settings
// cannot be saved there, which the operator is told at once.
#pragma once

#include <QByteArray>
#include <QString>

class WriteProbe
{
public:
    // The probe's file: "bump.txt" in `folder`.
    static QString filePath(const QString &folder);

    // Writes a fresh text (with a random number and the local time) in
    // place of any file left there.
    void write(const QString &folder);
    // True when the file reads back as the text written.
    bool readsBack() const;
    // The console text that names the folder the program cannot write to.
    QString failureText() const;

private:
    QString m_folder;
    QByteArray m_content;
};
