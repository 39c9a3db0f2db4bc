// The seam between the console's entry store and a view of it. A display
// attaches with Console::setDisplay and is driven on the GUI thread only:
// the console asks it to show what arrived, tells it when the oldest entries
// left, and reads its size for the memory report.
#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

class MountPt;

class ConsoleDisplay
{
public:
    virtual ~ConsoleDisplay() = default;

    // Shows the entries added since the last call; reads them through
    // Console::snapshot or Console::entriesFrom, never by index across calls.
    virtual void showNewEntries() = 0;
    // The `removed` oldest entries have left the console. Returns a note for
    // the weekly connections log, or an empty text for none.
    virtual QString entriesRemoved(qint64 removed) = 0;
    // Adds a line of HTML at the end of the display.
    virtual void showNote(const QString &html) = 0;
    // Sizes for the memory report: text blocks and characters of the log
    // display, and characters of its summary panels.
    virtual int blockCount() const = 0;
    virtual qint64 characterCount() const = 0;
    virtual qint64 summaryCharacterCount() const = 0;

    // Optional parts a view may offer; without them the calls do nothing.
    // The recent-entries report that the web report pages embed.
    virtual QString recentEntriesReport(int count, const QString &search, bool withHeader) const
    {
        return QString();
    }
    // Puts the text on the desktop's clipboard.
    virtual void copyText(const QString &text) {}
    // A message in the status bar for `ms` milliseconds.
    virtual void setStatus(const QString &text, int ms, bool repaint) {}
    // Stops (true) or resumes (false) following the newest entry.
    virtual void setPaused(bool paused) {}
    // A link handled as if clicked in the log.
    virtual void handleLink(const QUrl &url) {}
    // The summary panels of streams and clients going up and down.
    virtual void noteStreamUp(const MountPt *mp, qint64 msDown) {}
    virtual void noteStreamDown(const MountPt *mp, qint64 msUp, bool wasUp) {}
    virtual void noteClientUp(const MountPt *client, bool labelCommands, bool sandboxed) {}
    virtual void noteClientDown(const MountPt *client, qint64 msUp, bool bad, bool labelCommands,
                                bool sandboxed) {}
    virtual void addClientSummaryLine(const QString &label, const QString &event, const QString &time,
                                      const QString &extra) {}
};
