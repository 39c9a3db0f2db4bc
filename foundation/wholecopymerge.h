// How a store's file is read when it differs from its last whole copy (a
// cut, or an edit by hand). A zero byte ends the file's text: what follows
// it is lost, as after a cut. A cut is only where that text ends: the last
// line holding more than line ends and blanks, when it is a proper
// beginning of the copy's line (of the same key); a value whose quote never
// closes reads as cut short wherever it stands. Every other line that
// differs from the copy is judged by itself as an edit, and:
// - what the file adds, or changes (a value shortened too), is in force;
// - a value that decides who gets in and that the file lacks, empties or
//   holds cut short is read on its closing side: in the settings file its
//   closing value is written in its place (a removed master password keeps
//   the copy's own, a ban list keeps every item of the file and of the
//   copy); in a file of records the record is marked "damaged", so its
//   loader leaves it out, and a record the file lacks is put back from the
//   copy marked so;
// - a record the copy marks "damaged" that the file holds without its mark
//   (or holds under another group, by the same name) is taken back, unless
//   the file ends before the copy's mark, where a cut may have taken it;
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
