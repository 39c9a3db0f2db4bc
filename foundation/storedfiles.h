// Stored INI files that are not what the program wrote: text in another
// encoding (Latin-1, as older builds and other tools wrote it) and files cut
// short. The stores check their file with these before they open it, keep
// the file as it was in a dated copy before anything is written over it,
// and say what they found.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <functional>

// The INI text with every line that is not valid UTF-8 read as Latin-1 and
// written in UTF-8: a value's characters as they are, a key's (or a group
// name's) as the %XX escapes the settings reader turns into the same
// characters. Lines that are valid UTF-8 stay byte for byte. `changed` tells
// whether any line was not.
QByteArray latin1IniAsUtf8(const QByteArray &iniText, bool *changed);

// On the file at `path`: when it is not valid UTF-8, keeps it as it was in a
// dated copy (keepDatedCopy, tag "latin1") and writes it in UTF-8 in one
// step, keeping its mode. Returns the message for the operator (naming the
// file as `what` and the copy); empty when the file is UTF-8 (or missing).
QString recodeLatin1IniFile(const QString &path, const QString &what);

// Keeps the file as it is under the name `copy`: a copy, owner-only, or
// where there is no room for one, a second name of the file (the program
// replaces its files whole, so that name keeps the file as it was). False
// when neither could be made: the caller then leaves the file as it is.
bool keepCopyAs(const QString &path, const QString &copy);

// keepCopyAs "<path>.<tag>-yyyyMMdd_hhmmss" (UTC; "_2", "_3", ... added when
// that name is taken). Returns the copy's path; empty when none was made.
QString keepDatedCopy(const QString &path, const QString &tag);
// keepDatedCopy, unless a dated copy with `tag` already holds the file byte
// for byte: that copy's path then.
QString keepDatedCopyOnce(const QString &path, const QString &tag);

// True when the file holds text whose last line has no line end: whatever
// wrote it stopped part-way (the program always ends its files with one).
bool fileEndsCut(const QString &path);

// The last line of a file that ends without its line end, as the settings
// reader takes it apart.
struct IniCutLine
{
    enum class Kind {
        None,    // the file ends with its line end (or in a comment)
        Value,   // "key=value": `name` is the key
        KeyName, // text without "=", a key cut before its "=": `name` is
                 // its group's name, "/", that text ("Pushed/passwo")
        Group,   // a group line: `name` is the group name as far as it is
                 // written ("Pus" of "[Pus", "Pushed" of "[Pushed]")
    };
    Kind kind = Kind::None;
    QString name;
    // Group: whether its "]" is written.
    bool closed = true;
};

// One "key=value" line of an INI file: the key as the settings reader names
// it (also one no read reaches, such as "a//k"), the value as that reader
// reads it (UTF-8 text), and whether it is the last line of a file that
// ends without its line end.
struct IniValueLine
{
    QString key;
    QVariant value;
    bool cut = false;
};

// A stored INI file read once, line by line, as the settings reader takes
// it apart: whether it ends cut and in what, the group it ends in, and every
// value line, also each line of a key set more than once (the reader keeps
// only the last). A byte-order mark at the start of a line is read as the
// program writes the file once it has dropped them (dropByteOrderMarks).
struct IniFileText
{
    // A missing or unreadable file reads as an empty one.
    static IniFileText read(const QString &path);
    static IniFileText parse(const QByteArray &bytes);

    // The file holds text whose last line has no line end.
    bool endsCut = false;
    // That line, when it is a group, a key name or a value (not a comment).
    IniCutLine cutLine;
    // The top-level group the last whole "[...]" line opens (a "/" path cut
    // to its first part); empty when there is none.
    QString lastGroup;
    // Every "key=value" line, in file order.
    QVector<IniValueLine> values;

    // The key, named as the settings reader names it, that the last line
    // sets when the file ends cut in it; empty when it sets none.
    QString cutKey() const { return cutLine.kind == IniCutLine::Kind::Value ? cutLine.name : QString(); }
};

// The key a read reaches for the key text `key` of a line under the group
// line whose name (between its brackets) is `group`: "\\" as "/", "%XX"
// decoded, stray slashes dropped ("PushedInReservations/0/mountPt").
QString iniKeyName(const QByteArray &group, const QByteArray &key);

// The values the INI file at `path` holds for `keys`, named as the settings
// reader names them: also keys that no read of a settings object reaches,
// such as "a//k" for a group line "[a/]" then "k=...". The values read as
// the settings reader reads them (UTF-8 text); a key the file does not set
// is missing from the result, and of a key set twice the later line wins.
QVariantMap iniFileValues(const QString &path, const QStringList &keys);

// A byte-order mark says only that the text is UTF-8, which every file of
// the program is; the settings reader takes one at the start of a file as a
// format error, and one at the start of a later line (files joined) as part
// of that line, so a group line behind it is no group. Writes the file
// without them in one step; the message for the operator when that failed.
QString dropByteOrderMarks(const QString &path);

// The first half of the check of a cut file (HeldFile::checkCut): when the
// file at `path` (named `what` for the operator) ends part-way through a
// line, keeps it in a dated "cut" copy (`copy`, empty when none could be
// made) and returns the sentence naming the file, the group and the key
// that line sets (`text`, the file as read); empty when the file is not cut.
QString cutFileNote(const QString &path, const IniFileText &text, const QString &what, QString *copy,
                    const std::function<bool(const QString &key)> &decidesAdmission = {});

// A line for an operator without a console window: "veskNTRIP: <text>" on
// stderr.
void tellOnStderr(const QString &text);

// A stored file found damaged whose dated copy could not be made: it is left
// as it is, and its store writes nothing to it, until that copy is made.
class HeldFile
{
public:
    // `what` names the file for the operator ("user accounts file").
    explicit HeldFile(const QString &what) : m_what(what) {}
    // Holds the file until its copy with `tag` ("cut", "bad") is made.
    void hold(const QString &tag) { m_tag = tag; }
    void reset() { m_tag.clear(); }
    bool isHeld() const { return !m_tag.isEmpty(); }
    QString tag() const { return m_tag; }

    // The check of a store's file before it opens it: a file whose last
    // line has no end may have been cut while it was written (the program
    // ends every line it writes), or written by hand without that end; the
    // two cannot be told apart. It is kept in a dated "cut" copy, or held
    // when none can be made. A last line that reads whole is used as read
    // (a default in its place could open more than its value), and named,
    // since its value may have lost its end. Returns the sentence for the
    // operator (empty when not cut); `text` is the file as read, whose
    // cutKey() is the key that line sets. A key `decidesAdmission` takes is
    // not used as read: it takes the value that lets in least (the note
    // says so).
    QString checkCut(const QString &path, const IniFileText &text,
                     const std::function<bool(const QString &key)> &decidesAdmission = {});

    // What became of a store's wish to write its held file.
    enum class Write {
        Free,   // not held: write
        Copied, // its copy was made now: write, and put back what was held back
        Held    // still held: write nothing
    };
    // Whether the file at `path` may be written while the store is `doing`
    // something; makes the copy of a held file first. The operator is told
    // through `log` (the text, and whether it is an error) and on stderr:
    // that the file stays held (the first time only), or where its copy is.
    // While it stays held, `error` says why nothing was written.
    Write mayWrite(const QString &path, const QString &doing, QString *error,
                   const std::function<void(const QString &text, bool isError)> &log);

    // The sentence that ends the note on a damaged file held this way.
    static QString noCopyText();

private:
    QString m_what;
    QString m_tag;
    bool m_told = false;
};
