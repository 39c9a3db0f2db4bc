// How a store's file is read when it differs from its last whole copy (a
// cut of any shape, or an edit by hand: the caster cannot always tell which).
// Damage only takes away, so the file is read as it stands, and:
// - what it adds, or changes to a value that reads, is the operator's edit;
// - a value that decides who gets in and that the file lacks, empties or
//   holds cut short (a proper beginning of the copy's value, or the line
//   the file's bytes stop matching the copy in) is read on its closing side:
//   in the settings file its closing value is written in its place (a
//   removed master password keeps the copy's own, a ban list keeps every
//   item of the file and of the copy); in a file of records the record is
//   marked "damaged", so its loader leaves it out, and a record the file
//   lacks is put back from the copy marked so;
// - whatever else the file lacks, or holds cut short, comes from the copy.
// The result is a whole file (every line ended) for the store to read.
#pragma once

#include "foundation/admissionvalues.h"

#include <QByteArray>
#include <QStringList>

class WholeCopyMerge
{
public:
    struct Result
    {
        // The file to read; the file itself when nothing of it changes.
        QByteArray bytes;
        // One sentence per value or record read otherwise than the file
        // holds it, for the operator (secrets never shown).
        QStringList changes;
    };
    static Result merge(const QByteArray &file, const QByteArray &whole, AdmissionFile kind);
};
