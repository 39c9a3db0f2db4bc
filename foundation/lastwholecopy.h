// The last whole copy of a store file (the settings, accounts, customers
// and reservations files): each time the caster has written the file whole,
// or read it at opening, it keeps those bytes beside it as "<file>.whole"
// (owner-only). A file found later to differ from that copy (a cut of any
// shape, or an edit by hand: the caster cannot always tell which) is read as
// it stands, but what decides who gets in and the file lacks, empties or
// holds cut short is read on its closing side, and what else it lacks comes
// from the copy (WholeCopyMerge). The file as found and the copy are kept
// aside in dated "<file>.found-..." and "<file>.whole.found-..." copies, and
// what is in force is written as the file before the store reads it. A
// missing file beside its copy reads as an emptied one; without a copy the
// store's own rules apply.
//
// A store registers its file as it opens it (openStore, then keepWhole once
// it has read it); every write of a registered file goes through Write,
// which merges an edit made while the caster runs first and keeps the new
// copy after. The settings sync functions, AppSettings and watchWrites (the
// writes a settings object makes on its own) use Write; a file not
// registered is left alone. GUI thread only.
#pragma once

#include "foundation/admissionvalues.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSettings;

class LastWholeCopy
{
public:
    // "<file>.whole".
    static QString copyPath(const QString &file);

    // What the opening of a store's file found.
    struct Opening
    {
        // For the operator: how the file was read against its copy and
        // where both are kept; empty when the file is read as it is.
        QString note;
        // What is in force was written as the file.
        bool merged = false;
        // The file differed from its copy: the copy's bytes as they were.
        std::optional<QByteArray> editedFrom;
    };
    // Before the store reads `file` (named `what` for the operator, "settings
    // file", of `kind`): registers it, names what a write that did not end
    // left (its mark, a stale "<file>.lock"), and when the file differs from
    // its whole copy (or is missing beside it), writes what is in force as
    // the file.
    // Notes while the caster runs (an edit found before a write) go to
    // `tell` and to stderr.
    static Opening openStore(const QString &file, const QString &what, AdmissionFile kind,
                             const std::function<void(const QString &text)> &tell = {});
    // While the caster runs, before a write of a registered `file`: when
    // another hand changed it, merges that edit as at opening. The note for
    // the operator; empty when nothing was merged. Write does this itself.
    static QString mergeEdit(const QString &file);
    // Whether the registered `file` holds what the caster last wrote (or
    // read) whole: false when another hand changed, removed or cut it since.
    // A file not registered, without a copy, or under a write counts as
    // written: there is nothing to read again.
    static bool isAsWritten(const QString &file);
    // Once the store has read its file (and mended what it mends at
    // opening): the file, when whole, is its last whole copy from now on.
    static void keepWhole(const QString &file);

    // The settings object writes its changes on its own once control is
    // back in the event loop: those writes go through Write too.
    static void watchWrites(QSettings *settings);

    // One sentence per store file read from its whole copy at this start,
    // for the line that says who gets in.
    static QStringList readThisRun();

    // A write of a registered file: made before the write merges an edit
    // another hand left on disk (mergeEdit) and marks the write under way
    // ("<file>.whole-old"); ended after it replaces the copy by the file as
    // written, in one step, and drops the mark. Nested writes of one file
    // count once. A kill at any instant leaves the file with a copy: the
    // next opening names the mark and reads the file against that copy.
    class Write
    {
    public:
        explicit Write(const QString &file);
        ~Write();
        Write(const Write &) = delete;
        Write &operator=(const Write &) = delete;

    private:
        QString m_file;
    };
};
