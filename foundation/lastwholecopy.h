// The last whole copy of a store file (the settings, accounts, customers
// and reservations files): each time the caster has written the file whole,
// or read it whole at opening, it keeps those bytes beside it as
// "<file>.whole" (owner-only). A file found later to be the beginning of
// that copy (a copy or restore that stopped, at a line end too, or a file
// emptied) or to end part-way through a line is a cut, whatever it holds:
// the cut is kept aside in a dated "<file>.cut-yyyyMMdd_hhmmss" copy and the
// whole copy is put back as the file, so the store reads, and its next save
// merges, what the caster last wrote, never a piece of it. A file that is no
// beginning of the copy and ends with its line end is whole (an operator's
// own edit) and is read as it is. Where no whole copy exists the store's own
// rules for a cut file apply.
//
// A store registers its file as it opens it (openStore, then keepWhole once
// it has read it); every write of a registered file goes through Write,
// which puts the copy back over a cut first and keeps the new copy after.
// The settings sync functions, AppSettings and watchWrites (the writes a
// settings object makes on its own) use Write; a file not registered is
// left alone. GUI thread only.
#pragma once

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
        // For the operator: the cut, its copy and the whole copy read
        // instead; empty when the file is read as it is.
        QString note;
        // The whole copy is in place of the cut: nothing of the cut is read.
        bool putBack = false;
        // The file reads whole but is not its whole copy (an edit by hand):
        // the copy's bytes, against which the store checks that the edit
        // dropped no guard (admissionDoubts).
        std::optional<QByteArray> editedFrom;
    };
    // Before the store reads `file` (named `what` for the operator, "settings
    // file"): registers it, and when it is a cut and its whole copy exists,
    // keeps the cut aside and puts the copy back. Notes while the caster runs
    // (a cut found before a write) go to `tell` and to stderr.
    static Opening openStore(const QString &file, const QString &what,
                             const std::function<void(const QString &text)> &tell = {});
    // While the caster runs, before a write of a registered `file`: when
    // another hand left it a cut of its whole copy, keeps the cut aside and
    // puts the copy back. The note for the operator; empty when the file is
    // no cut (or has no whole copy). Write does this itself.
    static QString putBackCut(const QString &file);
    // The whole copy's bytes when `file` ends with its line end and differs
    // from its copy (another hand edited it); nothing without a copy.
    static std::optional<QByteArray> editedFrom(const QString &file);
    // Once the store has read its file (and mended what it mends at
    // opening): the file, when whole, is its last whole copy from now on.
    static void keepWhole(const QString &file);

    // The settings object writes its changes on its own once control is
    // back in the event loop: those writes go through Write too.
    static void watchWrites(QSettings *settings);

    // One sentence per store file read from its whole copy at this start,
    // for the line that says who gets in.
    static QStringList readThisRun();

    // A write of a registered file: made before the write puts the whole
    // copy back over a cut another hand left on disk (so the write merges
    // nothing from it) and sets the copy aside; ended after it keeps the
    // file as written as the copy (the one set aside when nothing changed).
    // Nested writes of one file count once. A crash between the two leaves
    // no copy, never one older than the file.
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
