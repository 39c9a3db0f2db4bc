// The program-wide event log. Any thread may add entries; the entries are
// only ever read under the mutex or on a copy taken under it, and no index
// into them is kept across an unlock. Files, trimming and any attached display
// are handled on the GUI thread.
#pragma once

#include "foundation/consoleentry.h"
#include "foundation/consolestore.h"

#include <QMutex>
#include <QObject>
#include <QUrl>
#include <QVector>

#include <atomic>

class ConsoleDisplay;
class MountPt;
class ConsoleServer;
class TimeLogFile;

class Console : public QObject
{
    Q_OBJECT
public:
    explicit Console(QObject *parent = nullptr);
    ~Console() override;

    // Binds the server, fixes the capacity (25,000 entries with the setting
    // Misc/smMemory, else 50,000) and names the rolling console log. GUI
    // thread.
    void setUp(ConsoleServer *server);
    ConsoleServer *server() const { return m_server; }
    void setServer(ConsoleServer *server) { m_server = server; }
    // Attaches a view (not owned), or detaches it with nullptr.
    void setDisplay(ConsoleDisplay *display) { m_display = display; }
    ConsoleDisplay *display() const { return m_display; }

    // The logging call; any thread. The entry is stamped with the present
    // UTC time and the next running number.
    void addEntry(const QString &owner, const QString &tag, const QString &text,
                  bool plain, int level, int type);
    // Drops every further entry while true.
    void suspendLogging(bool suspend);

    // Entries held before a trim sets in.
    int capacity() const { return m_capacity; }
    // Past the capacity, removes the oldest entries so that 70 % of it
    // remains, saving first what auto-save has not yet written of them.
    // True when it trimmed. GUI thread.
    bool trimEntries();
    // Writes the entries not yet saved: to the rolling console log when
    // auto-save is on, else to the quick console file. Returns the result
    // text; after a failed write the error text, and the entries stay
    // unsaved for the next call. GUI thread.
    QString saveToFile(bool report);
    // CSV header and lines of the last 25 entries to the clipboard. GUI thread.
    void copyRecentToClipboard();

    // Distance from the end of the newest earlier entry (the last entry is
    // never considered) whose owner matches (a one-letter owner matches the
    // first letter, ignoring case; else owner and tag exactly) and whose text
    // contains `fragment` ignoring case; -1 when none.
    int findRecent(const QString &owner, const QString &tag, const QString &fragment) const;
    bool loggedRecently(const QString &owner, const QString &tag, const QString &fragment,
                        int maxAge) const;

    int entryCount() const;
    // Sum of the lengths of owner, tag and text plus 17 per entry.
    qint64 entryTextSize() const;
    // The number the next entry will get.
    qint64 nextEntryNumber() const;
    QString memoryReport() const;

    // A copy of the entries held, oldest first, taken under the mutex.
    QVector<ConsoleEntry> snapshot() const;
    // A copy of the entries numbered `number` or later.
    QVector<ConsoleEntry> entriesFrom(qint64 number) const;
    // For a listing of recent entries: a copy of the last `count` (every one
    // when negative), with the number held and the number ever made taken
    // at the same moment. Only the entries returned are decoded.
    QVector<ConsoleEntry> recentEntries(int count, int *held, qint64 *ever) const;

    // One CSV line of an entry, fields "number,local time,owner,tag,level,
    // text|html,text" with every "," turned into ";" and line breaks into
    // blanks; C locale.
    static QString entryCsvLine(const ConsoleEntry &entry);
    // The four header lines of a console file for entries first to last.
    QString csvHeader(qint64 first, qint64 last) const;

    bool autoSave() const { return m_autoSave; }
    void setAutoSave(bool on) { m_autoSave = on; }

    // The rolling console log: the open file's name, the name for the present
    // time, the text of its rotation rate, and its name prefix.
    QString logFileName() const;
    QString logFileNameForNow() const;
    QString logFileRateName() const;
    void setLogFilePrefix(const QString &prefix);

    // The recent entries (the last `count`, 50 when negative; with a search
    // every matching one) as HTML, opening with the shown-of-total line when
    // withHeader. The attached view lists them in its own look; without one
    // (a run without a display) they are listed as plain lines.
    QString recentEntriesReport(int count, const QString &search, bool withHeader) const;
    // That opening line: how many entries are shown of how many are held and
    // were ever made, and the time of the listing.
    static QString recentEntriesHeading(int shown, int held, qint64 ever, const QString &search, const QDateTime &asOf);

    // Passed on to the attached view, on the GUI thread; without a view they
    // do nothing.
    void handleLink(const QUrl &url);
    // Stops or resumes the attached display's following of new entries.
    void setPaused(bool paused);
    void noteStreamUp(const MountPt *mp, qint64 msDown);
    void noteStreamDown(const MountPt *mp, qint64 msUp, bool wasUp);
    void noteClientUp(const MountPt *client, bool labelCommands, bool sandboxed);
    void noteClientDown(const MountPt *client, qint64 msUp, bool bad, bool labelCommands, bool sandboxed);
    void addClientSummaryLine(const QString &label, const QString &event, const QString &time,
                              const QString &extra);

public slots:
    // Entries from the data-file workers, queued to the GUI thread.
    void appendHtml(const QString &text);
    // Brings an attached display up to date, then trims. Queued by addEntry,
    // at most one call pending at a time.
    void updateDisplay();
    // A status-bar message for `ms` milliseconds (nothing for a negative ms).
    void setStatus(const QString &text, int ms = 3000, bool repaint = false);

private:
    QString logFolder() const;
    // findRecent, looking no further back than `maxAge` entries.
    int findRecentWithin(const QString &owner, const QString &tag, const QString &fragment, int maxAge) const;

    mutable QMutex m_mutex;
    ConsoleStore m_entries;
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_updatePending{false};

    int m_capacity = 50000;
    qint64 m_autoSaveMark = 0;
    qint64 m_quickSaveMark = 0;
    bool m_autoSave = false;
    ConsoleServer *m_server = nullptr;
    ConsoleDisplay *m_display = nullptr;
    TimeLogFile *m_logFile = nullptr;
    const QString m_logOwner = QStringLiteral("LOG");
    const QString m_logTag = QStringLiteral("LOG");
};
