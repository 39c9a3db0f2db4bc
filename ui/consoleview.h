// The log display of the main window: console entries rendered as HTML lines
// in bands by entry type, with a level threshold, eight entry-type switches,
// per-stream switches kept on the listed mount points, twelve line styles,
// pause and scroll controls, links that open the caster's reports, the
// filter controls with their console notes and the re-display, and the
// recent-entries report of the web pages.
//
// GUI thread only. Entries are read on copies taken under the console's
// mutex, never by index across an unlock, and nothing here runs a nested
// event loop: a long re-display is rendered in bounded chunks from a
// zero-interval timer.
#pragma once

#include "foundation/console.h" // QPointer<Console> needs the whole class
#include "foundation/consoledisplay.h"
#include "foundation/consoleentry.h"
#include "ui/consolelines.h"
#include "ui/consolesummaries.h"

#include <QObject>
#include <QPointer>
#include <QVector>

class ConsoleBrowser;
class ConsoleHost;
class ConsoleReports;
class ConsoleStreamFilters;
#include <QAbstractButton>
#include <QLabel>

#include <QStatusBar>
#include <QTextBrowser>
class QTextCursor;
class QTextDocument;
class QTimer;

class ConsoleView : public QObject, public ConsoleDisplay
{
    Q_OBJECT
public:
    static constexpr int kMaxBlocks = 5000;
    static constexpr int kKeptBlocks = 1666;
    static constexpr int kSummaryBlocks = 2500;

    // Attaches itself to the console as its display.
    explicit ConsoleView(Console *console, QObject *parent = nullptr);
    ~ConsoleView() override;

    // Takes the widgets (not owned) and the services (any may be null), sets
    // the threshold and starts the 5-second display timer.
    void setUp(ConsoleHost *host, ConsoleStreamFilters *streams, QTextBrowser *display, QStatusBar *statusBar,
               QAbstractButton *pauseButton, QPlainTextEdit *clientPanel, QPlainTextEdit *streamPanel,
               QLabel *statusLabel, int threshold);
    Console *console() const { return m_console; }
    ConsoleSummaries *summaries() { return &m_summaries; }
    QTextBrowser *displayWidget() const { return m_display; }

    // The display seam -----------------------------------------------------
    // Renders the entries added since the last call (skipped while busy).
    void showNewEntries() override;
    QString entriesRemoved(qint64 removed) override;
    void showNote(const QString &html) override;
    void copyText(const QString &text) override;
    int blockCount() const override;
    qint64 characterCount() const override;
    qint64 summaryCharacterCount() const override;
    QString recentEntriesReport(int count, const QString &search, bool withHeader) const override;
    void noteStreamUp(const MountPt *mp, qint64 msDown) override { m_summaries.noteStreamUp(mp, msDown); }
    void noteStreamDown(const MountPt *mp, qint64 msUp, bool wasUp) override
    {
        m_summaries.noteStreamDown(mp, msUp, wasUp);
    }
    void noteClientUp(const MountPt *client, bool labelCommands, bool sandboxed) override
    {
        m_summaries.noteClientUp(client, labelCommands, sandboxed);
    }
    void noteClientDown(const MountPt *client, qint64 msUp, bool bad, bool labelCommands, bool sandboxed) override
    {
        m_summaries.noteClientDown(client, msUp, bad, labelCommands, sandboxed);
    }
    void addClientSummaryLine(const QString &label, const QString &event, const QString &time,
                              const QString &extra) override
    {
        m_summaries.addClientSummaryLine(label, event, time, extra);
    }

    // Rendering and filters ------------------------------------------------
    // Appends the entry's line to `buffer`; false when it is not displayable.
    bool formatEntryAt(QString *buffer, const ConsoleEntry &entry) const;
    // One line in the given style, appended to `buffer`, or without a buffer
    // added at the end of the display.
    void formatHtmlLine(QString *buffer, qint64 number, const QString &owner, const QString &tag,
                        const QDateTime &time, const QString &text, int style, bool alwaysLabelled);
    void formatPlainLine(QString *buffer, qint64 number, const QString &owner, const QString &tag,
                         const QDateTime &time, const QString &text, int style);
    bool isDisplayable(const ConsoleEntry &entry) const;
    bool passesTypeFilter(const ConsoleEntry &entry) const;
    const ConsoleFilters &filters() const { return m_filters; }
    // Restores saved filter settings at once, without notes or re-display.
    void setFilters(const ConsoleFilters &filters) { m_filters = filters; }
    // Sets the threshold silently (report builders raise and restore it).
    void setLogThreshold(int level) { m_filters.threshold = level; }
    int logThreshold() const { return m_filters.threshold; }
    bool showsClients() const { return m_filters.clients; }
    bool showsRelay() const { return m_filters.relay; }
    bool showsSerial() const { return m_filters.serial; }
    bool showsPushedIn() const { return m_filters.pushedIn; }
    bool showsPushedOut() const { return m_filters.pushedOut; }
    bool showsSystem() const { return m_filters.system; }
    bool showsNear() const { return m_filters.nearStreams; }
    bool showsWebApi() const { return m_filters.webApi; }
    bool isFilteringActive() const { return m_filters.active; }
    void clearDisplay(bool note);

    // Filter controls: each confirmed by a console note -----------------------
    void setDisplayLevel(int level);
    static QString levelName(int level);
    void toggleClientFilter();
    void toggleRelayFilter();
    void toggleSerialFilter();
    void togglePushedInFilter();
    void togglePushedOutFilter();
    void toggleSystemFilter();
    void toggleNearFilter();
    void toggleWebApiFilter();
    void toggleSystemLabels();
    void resetTypeFilters();
    void clearStreamFilters();
    void setFiltering(bool on);
    bool updateFilteringFlag();
    bool anyStreamFiltered() const;

    // Re-display -------------------------------------------------------------
    // From the hundredth displayable entry before the end.
    void refresh(bool withHeader);
    void refreshAll(bool withHeader);
    // Clears the display and renders the entries from index `start` with the
    // current filters; a newer re-display or clear cancels it.
    void redisplayFrom(int start, bool withHeader);
    bool isRedisplaying() const { return m_job != nullptr; }
    QString filterSettingsText(int start);
    QString typeFilterText();
    void showEntryCounts();

    // View controls ------------------------------------------------------------
    void setTimeStyle(int style);
    int timeStyle() const { return m_style; }
    void setPaused(bool paused) override;
    void togglePause();
    bool isPaused() const { return m_paused; }
    void scrollToNewest();
    void pauseAtTop();
    void scrollBy(int steps);
    void scrollDisplayToEnd();
    void scrollSummariesToEnd() { m_summaries.scrollToEnd(); }
    void setWordWrap(bool on);
    void repaintDisplay();
    void copySelection(int mode);
    void setHideCommands(bool on) { m_summaries.setHideCommands(on); }
    bool hideCommands() const { return m_summaries.hideCommands(); }
    void setHighlightClient(bool on) { m_highlightClient = on; }
    bool highlightClient() const { return m_highlightClient; }
    void setHighlightBase(bool on) { m_highlightBase = on; }
    bool highlightBase() const { return m_highlightBase; }
    void setShowSummaries(bool on) { m_summaries.setShowSummaries(on); }
    int displayWidth() const;
    int displayCharacterCount() const { return int(characterCount()); }
    int itemsPerLine(int width) const;

public slots:
    void handleLink(const QUrl &url) override;
    void showLink(const QUrl &url);
    void restoreSource(const QUrl &url);
    void setStatus(const QString &text, int ms = 3000, bool repaint = false) override;

signals:
    // A re-display has rendered its last entry.
    void redisplayFinished();

private:
    struct Job;

    void log(const QString &text);
    // Appends `buffer` to `doc` as one block in the band's format.
    static void flush(QTextDocument *doc, int band, QString *buffer);
    QString logLine(const QString &text) const;
    void runJob();
    void finishJob();
    void cancelJob();
    void cutDisplay(int keep);
    void toggle(bool *flag, bool touchesFiltering, const QString &off, const QString &on);
    QString filterSettingsText(const QVector<ConsoleEntry> &entries, int start);
    void updateStatusLabel();
    bool openInViewer(ConsoleBrowser *browser, const QString &tab, const QString &target);

    QPointer<Console> m_console;
    ConsoleHost *m_host = nullptr;
    ConsoleStreamFilters *m_streams = nullptr;
    QPointer<QTextBrowser> m_display;
    QPointer<QStatusBar> m_statusBar;
    QPointer<QAbstractButton> m_pauseButton;
    QPointer<QLabel> m_statusLabel;
    QTimer *m_timer = nullptr;
    ConsoleSummaries m_summaries;

    ConsoleFilters m_filters;
    int m_style = 1;
    bool m_highlightClient = false;
    bool m_highlightBase = false;
    bool m_paused = false;
    bool m_busy = false;
    bool m_waitCursor = false;
    qint64 m_displayedNumber = 0;
    Job *m_job = nullptr;
    quint64 m_generation = 0;
};
