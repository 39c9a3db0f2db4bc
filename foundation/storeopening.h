// The opening of a store's file (the settings, user accounts, customer
// accounts and reservations files): the same steps in the same order for
// each, before the store reads the file. A new store adds one call.
//
// The steps, in this order: the file is read against its last whole copy
// (LastWholeCopy), made owner-only (it holds passwords), and read once line
// by line as the settings reader will read it (Latin-1 lines as their
// characters, ";" values quoted where the store quotes them): that one
// reading serves the cut check, the doubts and the store. A cut last line
// is kept in a dated "cut" copy (or the file is held when none can be
// made), byte-order marks are dropped, the values that decide who gets in
// and are in doubt are found; a file not held gets its ";" values quoted
// and its display values dropped where the store asks for it. The Latin-1
// recoding comes last, so that every copy kept before it ("cut", "damaged",
// "bad") holds the file's own bytes, and the text read before it already
// holds the characters the recoded file gives.

#pragma once

#include "foundation/admissionvalues.h"
#include "foundation/lastwholecopy.h"
#include "foundation/storedfiles.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class StoreOpening
{
public:
    // How one store opens its file.
    struct Store
    {
        // The file for the operator: "user accounts file".
        QString what;
        AdmissionFile kind = AdmissionFile::Settings;
        // A missing file is made (empty, owner-only) before it is read;
        // otherwise it stays missing.
        bool makesMissingFile = true;
        // A cut file whose copy cannot be made is held (left as it is, the
        // store writing nothing) rather than read and written.
        bool holdsCutWithoutCopy = true;
        // Hand-written values with ";" are quoted, and the text is read as
        // quoted (unquoted, "pa;old" and "pa;new" would read alike here and
        // differ for the settings reader).
        bool quotesSemicolons = false;
        // Values only a process with a display can read are dropped.
        bool dropsDisplayValues = false;
        // Doubted values are kept in a dated "damaged" copy of the file
        // (not when it is cut: its "cut" copy holds it).
        bool keepsDoubtedCopy = false;
        // A sentence added to the note on a cut file.
        QString cutAdvice;
        // Where notes go that the whole copy finds while the caster runs.
        std::function<void(const QString &text)> tellLater;
    };

    // Runs the steps on the file at `path`.
    static StoreOpening open(const QString &path, const Store &store);

    // The file against its whole copy.
    LastWholeCopy::Opening whole;
    // For the operator, in the order found: the whole copy's note, the
    // recoding, the cut, the byte-order marks.
    QStringList notes;
    // The file as the store reads it.
    IniFileText text;
    // The file ended part-way through a line.
    bool cut = false;
    // Its "cut" copy could not be made: the store writes nothing to it.
    bool held = false;
    // Values that decide who gets in which the file does not give with
    // certainty.
    QVector<AdmissionDoubt> doubts;
    // The "damaged" copy of a doubted file; empty when none was made.
    QString doubtedCopy;
    // Display values dropped: how many, their keys, and the file as it was.
    int displayValuesDropped = 0;
    QStringList displayKeys;
    QString displayCopy;
};
