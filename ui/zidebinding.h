// What every ZIDE dialog keeps of the stream it edits: a guarded pointer to
// the stream, a copy of its record (to ask the server later whether the
// record still names this very stream), its console and tags, and the
// status line the dialogs share. A dialog applies nothing once isCurrent()
// is false: the stream was removed or replaced while the dialog was open.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>

#include <functional>
#include <memory>

class Console;
class MountPt;
class ProcessStream;

// How the ZIDE dialogs find streams: the server's registry in the program
// (ZideActions fills it), streams of a test bench in tests.
struct ZideStreams
{
    // The stream the server now runs under the record; null when none.
    std::function<ProcessStream *(const MountPt *)> byRecord;
    // The stream of that display name; null when none.
    std::function<ProcessStream *(const QString &)> byName;
    // The caster table's names, sorted, each with whether it is a NEAR
    // mount point; and a word that changes whenever that table does.
    std::function<QList<QPair<QString, bool>>()> tableNames;
    std::function<qint64()> tableStamp;
};

// The tips table's texts of an RTCM 3 message number, as the add-message
// dialogs show them: its title ("NOT FOUND" for an undefined one) and its
// whole text (a fixed note for an undefined one).
QString zideMsgNameText(int msg);
QString zideMsgSummaryText(int msg);

class ZideBinding
{
public:
    using Lookup = ZideStreams;

    ZideBinding();
    ~ZideBinding();

    // Takes the stream's console, tags, verbose flag and a copy of its
    // record; false (and nothing kept) for a null stream.
    bool bind(ProcessStream *stream, const Lookup &lookup);
    bool isBound() const { return m_bound; }
    // The stream, null once it has been destroyed.
    ProcessStream *stream() const;
    // The stream still lives and the server still maps the record to it.
    bool isCurrent() const;
    const MountPt *mountPt() const { return m_mountPt.get(); }
    // The record's display name, as dialog titles show it.
    QString displayName() const;
    bool isVerbose() const { return m_verbose; }
    Console *console() const { return m_console; }
    QString ownerTag() const { return m_ownerTag; }
    QString mountTag() const { return m_mountTag; }
    const Lookup &lookup() const { return m_lookup; }

    void log(const QString &text, int level, int type = 0) const;
    void trace(const QString &text, int level) const;

    // The status line of the ZIDE dialogs: the stream's state, then what
    // the dialog puts in the middle, then "%L1 msgs,  <time>".
    QString statusLine(const QString &middle) const;

private:
    QPointer<ProcessStream> m_stream;
    std::unique_ptr<MountPt> m_mountPt;
    Lookup m_lookup;
    Console *m_console = nullptr;
    QString m_ownerTag;
    QString m_mountTag;
    bool m_verbose = false;
    bool m_bound = false;
};
