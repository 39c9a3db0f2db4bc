/*
 * Renders console entries into a text browser and handles the filters, pausing, links and reports
 * around it. New entries come through showNewEntries, which continues at m_displayedNumber. A
 * changed filter goes through redisplayFrom, which clears the display and renders a snapshot in
 * steps with runJob and finishJob. Both paths test entries with isDisplayable, collect lines in a
 * buffer and let flush write it as a block in the colour band's format. m_busy keeps new entries
 * out while a re-display runs, and finishJob then fetches them. setUp must supply the widgets
 * before anything can be shown.
 */
#include "ui/consoleview.h"
#include "foundation/appsettings.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/timetexts.h"
#include "ui/consoleservices.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>

namespace {

const QString kOwner = QStringLiteral("LOG");
const QString kFilterChange = QStringLiteral("<br><font color=green><b>Filter change</b></font>, ");
const QString kStyleSheet = QStringLiteral(
    "border-color:  blue;border-width:  1px; border-style:  solid; border-radius: 0px; ");
const QString kPauseIcon = QStringLiteral(":/icon/resources/front_icons_Blue/VESKfront_Pause.ico");
const QString kPauseActiveIcon = QStringLiteral(":/icon/resources/front_icons_Blue/VESKfront_PauseActive.ico");

// Entries rendered per step of a re-display before the event loop runs again.
constexpr int kChunkEntries = 1000;
// A buffer longer than this is written out even when the band has not changed.
constexpr int kFlushChars = 10000;
// The two limits on one pass of showNewEntries; what remains is taken up by a timer after the
// event loop has run.
constexpr int kUpdateChars = 300000;
constexpr int kUpdateEntries = 8000;

QString num(qint64 n)
{
    return QLocale().toString(n);
}

QString localTime(const QDateTime &utc, const QString &format)
{
    // Day and month names stay English here, while num groups digits in the way of the user's
    // default locale.
    return QLocale::c().toString(utc.toLocalTime(), format);
}

// Decides whether a link may go to the viewer or the desktop. Other schemes, such as file, and
// invalid addresses give false.
bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The path of the IP information service that look-up links contain: the
// ban settings' "geoLookupUrl" (the build's service by default); empty when
// none is set.
QString ipServicePath()
{
    const QUrl service(AppSettings::instance()
                           ->getIPbanSettings(QStringLiteral("geoLookupUrl"), QStringLiteral(VESK_IP_SERVICE_URL))
                           .toString()
                           .trimmed());
    if (!service.isValid() || service.isEmpty())
        return QString();
    // Without scheme and query, the result can be looked for inside a link whether that uses http
    // or https.
    return service.host() + service.path();
}

} // namespace

// The state of one re-display, kept between its steps. It works on a snapshot, so index stays
// valid while the console gains or drops entries. m_job owns it, and either cancelJob or finishJob
// deletes it.
struct ConsoleView::Job
{
    QVector<ConsoleEntry> entries;
    int start = 0;
    int index = 0;
    // Counts the entries that passed the filters; zero makes finishJob print its hints.
    int shown = 0;
    // The type of the lines now in the buffer, which must be flushed before a line of another type
    // is added.
    int band = 0;
    bool withHeader = false;
    QString buffer;
};

ConsoleView::ConsoleView(Console *console, QObject *parent) : QObject(parent), m_console(console)
{
    // Resources linked in from a static library are not registered by themselves, and the icons
    // would then not be found.
    Q_INIT_RESOURCE(console);
    if (m_console)
        m_console->setDisplay(this);
}

ConsoleView::~ConsoleView()
{
    // Frees an unfinished job and gives back the wait cursor, which would otherwise stay on for
    // the whole application.
    cancelJob();
    // Another view may have registered since; only this view's own registration is withdrawn.
    if (m_console && m_console->display() == this)
        m_console->setDisplay(nullptr);
}

// Can be called again with the same widgets: the connections are unique and the timer is created
// once. The host and the stream filters are kept as plain pointers, so they must outlive their use
// here.
void ConsoleView::setUp(ConsoleHost *host, ConsoleStreamFilters *streams, QTextBrowser *display,
                        QStatusBar *statusBar, QAbstractButton *pauseButton, QPlainTextEdit *clientPanel,
                        QPlainTextEdit *streamPanel, QLabel *statusLabel, int threshold)
{
    m_host = host;
    m_streams = streams;
    m_display = display;
    m_statusBar = statusBar;
    m_pauseButton = pauseButton;
    m_statusLabel = statusLabel;
    m_summaries.setPanels(clientPanel, streamPanel);

    if (m_display) {
        m_display->setPlaceholderText(QStringLiteral("The VESK Master Console Log...   (contents cleared)."));
        m_display->setCursorWidth(2);
        // Undo would record every inserted line and let memory grow with the log.
        m_display->setUndoRedoEnabled(false);
        // At this limit the document drops its oldest block for each one added.
        m_display->document()->setMaximumBlockCount(kMaxBlocks);
        m_display->setReadOnly(true);
        m_display->setAcceptDrops(false);
        // Links are handled here; the browser itself never follows one.
        m_display->setOpenExternalLinks(false);
        m_display->setOpenLinks(false);
        m_display->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                           | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        m_display->setTabStopDistance(100);
        m_display->setStyleSheet(kStyleSheet);
        connect(m_display, &QTextBrowser::anchorClicked, this, &ConsoleView::handleLink, Qt::UniqueConnection);
        connect(m_display, QOverload<const QUrl &>::of(&QTextBrowser::highlighted), this, &ConsoleView::showLink,
                Qt::UniqueConnection);
        connect(m_display, &QTextBrowser::sourceChanged, this, &ConsoleView::restoreSource, Qt::UniqueConnection);
    }
    for (QPlainTextEdit *panel : {clientPanel, streamPanel}) {
        if (!panel)
            continue;
        panel->setMaximumBlockCount(kSummaryBlocks);
        panel->setUndoRedoEnabled(false);
        panel->setReadOnly(true);
        panel->setAcceptDrops(false);
        panel->setStyleSheet(kStyleSheet);
    }
    // Set directly, without the log entry and the re-display that setDisplayLevel would cause.
    m_filters.threshold = threshold;
    if (m_pauseButton)
        m_pauseButton->setIcon(QIcon(kPauseIcon));
    // A unique connection is not possible with a lambda, so the timer itself is the guard against
    // connecting twice.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(5000);
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (m_console)
                m_console->updateDisplay();
        });
    }
    m_timer->start();
}

// ------------------------------------------------------------------ rendering

void ConsoleView::flush(QTextDocument *doc, int band, QString *buffer)
{
    // A band whose entries were all filtered out therefore leaves no empty block behind.
    if (buffer->isEmpty())
        return;
    // A cursor of its own writes at the end without disturbing what the user has selected in the
    // display.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(ConsoleLines::blockFormatForType(band));
    cursor.insertHtml(*buffer);
    buffer->clear();
}

// Returns whether a line was added, which the callers use to count the entries shown.
bool ConsoleView::formatEntryAt(QString *buffer, const ConsoleEntry &e) const
{
    if (!isDisplayable(e))
        return false;
    // Plain text is escaped on its way into the HTML buffer; the text of other entries already is
    // HTML and goes in as it stands.
    if (e.plain)
        *buffer += ConsoleLines::plainLineAsHtml(e.number, e.owner, e.tag, e.time, e.text, m_style);
    else
        *buffer += ConsoleLines::htmlLine(e.number, e.owner, e.tag, e.time, e.text, m_style, m_filters.systemLabels);
    return true;
}

void ConsoleView::formatHtmlLine(QString *buffer, qint64 number, const QString &owner, const QString &tag,
                                 const QDateTime &time, const QString &text, int style, bool alwaysLabelled)
{
    // With a buffer the line is only collected for a later flush. Without one it goes straight to
    // the end of the display, inside the last block and in its format.
    const QString line =
        ConsoleLines::htmlLine(number, owner, tag, time, text, style, alwaysLabelled || m_filters.systemLabels);
    if (buffer) {
        *buffer += line;
    } else if (m_display) {
        QTextCursor cursor(m_display->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(line);
    }
}

void ConsoleView::formatPlainLine(QString *buffer, qint64 number, const QString &owner, const QString &tag,
                                  const QDateTime &time, const QString &text, int style)
{
    if (buffer) {
        *buffer += ConsoleLines::plainLineAsHtml(number, owner, tag, time, text, style);
    } else if (m_display) {
        QTextCursor cursor(m_display->document());
        cursor.movePosition(QTextCursor::End);
        // insertText takes the characters literally, so the unescaped form is right here, while
        // the buffer needs the escaped one.
        cursor.insertText(QStringLiteral("\n") + ConsoleLines::plainLine(number, owner, tag, time, text, style));
    }
}

bool ConsoleView::isDisplayable(const ConsoleEntry &e) const
{
    // The threshold applies even when filtering is switched off. With a threshold of 4, an entry
    // of level 4 is shown and one of level 6 is hidden.
    if (e.level > m_filters.threshold)
        return false;
    if (!passesTypeFilter(e))
        return false;
    // The tag is looked up as a stream name. An entry whose tag is no listed stream gets -1 and
    // stays visible.
    if (m_filters.active && m_streams) {
        const int index = m_streams->indexOfStream(e.tag);
        if (index >= 0 && m_streams->isFilteredAt(index))
            return false;
    }
    return true;
}

bool ConsoleView::passesTypeFilter(const ConsoleEntry &e) const
{
    return ConsoleLines::passesTypeFilter(m_filters, e.owner);
}

void ConsoleView::showNewEntries()
{
    // During a re-display nothing is lost by returning: m_displayedNumber stays where it is and
    // finishJob calls this method again.
    if (!m_display || m_busy || !m_console)
        return;
    const QVector<ConsoleEntry> entries = m_console->entriesFrom(m_displayedNumber);
    if (entries.isEmpty())
        return;
    m_busy = true;
    QTextDocument *doc = m_display->document();
    // Starting with the first entry's type avoids a flush before anything has been collected.
    int band = entries.constFirst().type;
    QString buffer;
    int position = 0;
    int shown = 0;
    // A band change empties the buffer, so the character limit applies to an unbroken run of one
    // type, while the entry limit applies to the whole pass.
    while (position < entries.size() && buffer.size() < kUpdateChars && position < kUpdateEntries) {
        const ConsoleEntry &e = entries.at(position);
        if (e.type != band) {
            flush(doc, band, &buffer);
            band = e.type;
        }
        if (formatEntryAt(&buffer, e))
            ++shown;
        // Hidden entries move the number on as well, so they are not examined again. They appear
        // after a filter change only because that renders the log anew.
        m_displayedNumber = e.number + 1;
        ++position;
    }
    // The loop ends once the buffer reaches 300000, so only a last entry that overshoots by more
    // than 4000 gets here. For example, 299000 characters plus an entry of 6000 make 305000, of
    // which the last 100000 are kept.
    if (buffer.size() > kUpdateChars + 4000) {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(QStringLiteral("<br>Warning: Console <b>BIG</b> trim event.<br>"));
        buffer = buffer.right(100000);
    }
    flush(doc, band, &buffer);
    if (shown > 0) {
        // With the document full, each new block pushes out the oldest, so a paused view could not
        // hold its text still. The pause is therefore ended.
        if (doc->blockCount() >= kMaxBlocks)
            setPaused(false);
        // A pause holds back only the scrolling; the entries themselves have already been
        // inserted.
        if (!m_paused) {
            m_display->moveCursor(QTextCursor::End);
            scrollDisplayToEnd();
        }
    }
    updateStatusLabel();
    m_busy = false;
    // m_busy is cleared above, so the next pass can run. If a re-display starts before it, that
    // pass returns at once and finishJob catches up.
    if (position < entries.size())
        QTimer::singleShot(0, this, [this] { showNewEntries(); });
}

void ConsoleView::updateStatusLabel()
{
    if (!m_statusLabel)
        return;
    m_statusLabel->setText(QStringLiteral("Tables: %1, Banned Connections: %2/%3")
                               .arg(num(m_streams ? m_streams->tableRequestCount() : 0),
                                    num(m_host ? m_host->banCount() : 0),
                                    num(m_host ? m_host->bannedAttemptCount() : 0)));
}

QString ConsoleView::entriesRemoved(qint64 removed)
{
    if (!m_display)
        return QString();
    QTextDocument *doc = m_display->document();
    // Counted before the cut and before the note adds its own block, so the difference is exactly
    // what the cut removed.
    const int before = doc->blockCount();
    int cut = 0;
    if (before > kKeptBlocks) {
        cutDisplay(kKeptBlocks);
        cut = before - doc->blockCount();
    }
    const QPlainTextEdit *client = m_summaries.clientPanel();
    const QPlainTextEdit *stream = m_summaries.streamPanel();
    QString note = QStringLiteral("<p>Removed the %1 oldest log entries at %2 (E:%3 / B:%4 / CB:%5 / SB:%6)")
                       .arg(num(removed),
                            localTime(Clock::instance()->nowUtc(), QStringLiteral("HH:mm:ss")),
                            num(m_console ? m_console->nextEntryNumber() : 0), num(before),
                            num(client ? client->blockCount() : 0), num(stream ? stream->blockCount() : 0));
    note += cut > 0 ? QStringLiteral(" and %1 blocks...</p>").arg(num(cut)) : QStringLiteral("...</p>");
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(ConsoleLines::blockFormatForType(0));
    cursor.insertHtml(note);
    m_display->moveCursor(QTextCursor::End);
    scrollDisplayToEnd();
    return note;
}

void ConsoleView::cutDisplay(int keep)
{
    QTextDocument *doc = m_display->document();
    // Lowering the limit makes the document drop its oldest blocks at once. The normal limit is
    // then restored, or the display would stay that short.
    doc->setMaximumBlockCount(keep);
    doc->setMaximumBlockCount(kMaxBlocks);
}

void ConsoleView::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void ConsoleView::showNote(const QString &html)
{
    if (!m_display)
        return;
    // Written to the display only. Such a note is no console entry and disappears with the next
    // re-display.
    QTextCursor cursor(m_display->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(QStringLiteral("<br>") + html);
}

int ConsoleView::blockCount() const
{
    return m_display ? m_display->document()->blockCount() : 0;
}

qint64 ConsoleView::characterCount() const
{
    return m_display ? m_display->document()->characterCount() : 0;
}

qint64 ConsoleView::summaryCharacterCount() const
{
    return m_summaries.characterCount();
}

void ConsoleView::clearDisplay(bool note)
{
    // A job still running would go on writing its remaining steps into the emptied display.
    cancelJob();
    // Only the display is emptied. The console keeps its entries, and as m_displayedNumber is
    // unchanged, only those not yet taken up appear afterwards.
    if (m_display)
        m_display->clear();
    if (note)
        log(QStringLiteral("Log display cleared..."));
}

// ----------------------------------------------------------- filter controls

void ConsoleView::log(const QString &text)
{
    // These messages become console entries, so they pass the same filters as others and can come
    // back in a re-display.
    if (m_console)
        m_console->addEntry(kOwner, kOwner, text, false, 6, 0);
}

// The names contain markup and are meant for HTML lines. A level between the steps, such as 5,
// still works as a threshold but is named "Unknown Level".
QString ConsoleView::levelName(int level)
{
    switch (level) {
    case 2: return QStringLiteral("Show Only Major Events");
    case 4: return QStringLiteral("Show Major <i>and</i> Moderate Events, but no minor details ");
    case 6: return QStringLiteral("Show Major <i>and</i> Moderate <i>and</i> Minor Events (Show All)");
    case 8: return QStringLiteral("Show very Detailed Event information");
    case 10: return QStringLiteral("Show all Events, use No filtering");
    default: return QStringLiteral("Unknown Level");
    }
}

void ConsoleView::setDisplayLevel(int level)
{
    // Choosing the current level again neither adds an entry nor redraws the log.
    if (level == m_filters.threshold)
        return;
    m_filters.threshold = level;
    log(QStringLiteral("The console display level has been set to: <b>%1</b>").arg(levelName(level)));
    // Lines already drawn do not react to the threshold, so the log has to be rendered again.
    refresh(false);
}

void ConsoleView::toggle(bool *flag, bool touchesFiltering, const QString &off, const QString &on)
{
    *flag = !*flag;
    // Hiding a type has no effect while filtering is inactive, so it is switched on here. Showing
    // a type again leaves filtering as it was, since other filters may still apply.
    if (!*flag && touchesFiltering)
        m_filters.active = true;
    log(kFilterChange + (*flag ? on : off));
}

void ConsoleView::toggleClientFilter()
{
    // The type toggles share this pattern: flip the flag, log the text for its new state, then
    // render again. The text for "off" is passed first.
    toggle(&m_filters.clients, true,
           QStringLiteral("Will <b>NOT</b> show any <u>caster client</u> events in the log."),
           QStringLiteral("Will show <u>caster client</u> events in the log."));
    refresh(false);
}

void ConsoleView::toggleRelayFilter()
{
    toggle(&m_filters.relay, true,
           QStringLiteral("Will <b>NOT</b> show any <u>Remote connections</u> to relayed caster events in the log."),
           QStringLiteral("Will show <u>Remote connections</u> to relayed caster events in the log."));
    refresh(false);
}

void ConsoleView::toggleSerialFilter()
{
    toggle(&m_filters.serial, true,
           QStringLiteral("Will <b>NOT</b> show any serial <u>UART connections</u> events in the log."),
           QStringLiteral("Will show serial <u>UART connections</u> events in the log."));
    refresh(false);
}

void ConsoleView::togglePushedInFilter()
{
    toggle(&m_filters.pushedIn, true,
           QStringLiteral("Will <b>NOT</b> show any <u>NTRIP Server</u> PUSH <b><u>in</u></b> connections events "
                          "in the log."),
           QStringLiteral("Will show <u>NTRIP Server</u> PUSH <b><u>in</u></b> connections events in the log."));
    refresh(false);
}

void ConsoleView::togglePushedOutFilter()
{
    toggle(&m_filters.pushedOut, true,
           QStringLiteral("Will <b>NOT</b> show any <u>NTRIP Server</u> PUSH <b><u>out</u></b> connections events "
                          "in the log."),
           QStringLiteral("Will show <u>NTRIP Server</u> PUSH <b><u>out</u></b> connections events in the log."));
    refresh(false);
}

void ConsoleView::toggleNearFilter()
{
    toggle(&m_filters.nearStreams, true,
           QStringLiteral("Will <b>NOT</b> show any <u>NEAR Stream</u></b> connections events in the log."),
           QStringLiteral("Will show <u>NEAR Stream</u></b> connections events in the log."));
    refresh(false);
}

void ConsoleView::toggleWebApiFilter()
{
    toggle(&m_filters.webApi, true,
           QStringLiteral("Will <b>NOT</b> show any <u>Web API Command</u> connections events in the log."),
           QStringLiteral("Will show <u>Web API Command</u> connections events in the log."));
    refresh(false);
}

void ConsoleView::toggleSystemFilter()
{
    const QString off = QStringLiteral("Will <b>NOT</b> show any <u>Basic System or Application</u> events in the log.");
    toggle(&m_filters.system, true, off,
           QStringLiteral("Will show <u>Basic System and Application</u> events in the log."));
    // The text looked up must equal what toggle has logged, prefix included, which is why the
    // "off" text is kept in a variable.
    if (!m_filters.system && m_console && !m_console->loggedRecently(kOwner, kOwner, kFilterChange + off, 30)) {
        const QString indent = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
        log(indent + QStringLiteral("<font color=green><b>Hint:</b></font> "));
        log(indent + QStringLiteral("This can be of value when you wish to see a very terse log, typically to deal "
                                    "with a problem."));
        log(indent + QStringLiteral("But is can easily <b>hide</b> the very information you may need to see.  "
                                    "<b>Use this with caution!</b>"));
    }
    refresh(false);
}

void ConsoleView::toggleSystemLabels()
{
    // Labels change only how system lines look, not which are shown, so filtering is not switched
    // on.
    toggle(&m_filters.systemLabels, false,
           QStringLiteral("Will <b>NOT</b> use <b>[SYS]</b> style text to label the system entries in the log."),
           QStringLiteral("Will use <b>[SYS]</b> style text to label in all system entries in the log."));
    refresh(false);
}

bool ConsoleView::anyStreamFiltered() const
{
    if (!m_streams)
        return false;
    for (int i = 0; i < m_streams->streamCount(); ++i) {
        if (m_streams->isFilteredAt(i))
            return true;
    }
    return false;
}

void ConsoleView::resetTypeFilters()
{
    m_filters.clients = m_filters.relay = m_filters.serial = m_filters.pushedIn = m_filters.pushedOut = true;
    m_filters.system = m_filters.nearStreams = m_filters.webApi = true;
    // Only the types are reset. If one stream is still filtered, filtering stays active even
    // though each type is shown. Nothing is redrawn here, and the threshold and the label setting
    // are kept.
    m_filters.active = anyStreamFiltered();
    log(kFilterChange + QStringLiteral("All console filters for entry types reset to default state."));
}

void ConsoleView::clearStreamFilters()
{
    // Leaves m_filters.active as it is; updateFilteringFlag works it out anew from the types and
    // streams.
    if (m_streams)
        m_streams->setAllFiltered(false);
}

bool ConsoleView::updateFilteringFlag()
{
    // Active as soon as one type is hidden or one stream is filtered, inactive when neither is the
    // case.
    m_filters.active = !(m_filters.allTypesShown() && !anyStreamFiltered());
    return m_filters.active;
}

void ConsoleView::setFiltering(bool on)
{
    // Set before the checks below, so the switch takes effect even when no note may be written.
    // The log is not redrawn here.
    m_filters.active = on;
    if (!m_host || m_host->newUserPromptStage() < 2 || !m_console)
        return;
    if (on) {
        const QString note =
            QStringLiteral("Console log entries have been <b>filtered</b> as per your settings in the combo boxes above.");
        log(note);
        if (m_console->loggedRecently(kOwner, kOwner, note, 30))
            return;
        const QString in4 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
        const QString in6 = in4 + QStringLiteral("&nbsp;&nbsp;");
        log(in4 + QStringLiteral("<font color=green><b>Hint: </b></font>"));
        log(in4 + QStringLiteral("You can filter what the console displays based on three criteria:"));
        log(in4 + QStringLiteral("<b>1</b>&nbsp;The type of entry, such as the <i>caster</i>, <i>users</i>, or data "
                                 "<i>streams</i>."));
        log(in4 + QStringLiteral("<b>2</b>&nbsp;The name of the entry, such as entries about a given mountPt"));
        log(in4 + QStringLiteral("<b>3</b>&nbsp;The importance of the entry, to see <i>more</i> or <i>less</i> detail."));
        log(in6 + QStringLiteral("The console log keeps <u>EVERY</u> entry; so you can always change the setting"));
        log(in6 + QStringLiteral("and view any additional details you may need."));
        log(in6 + QStringLiteral("<b>PLUS:</b> you can change the <u>Level</u> setting to add or remove detail."));
        log(in6 + QStringLiteral("<b>ALSO:</b> Check 'Show Protocol Details' (<i>Caster and Clients</i> tab) to see "
                                 "connection details."));
        return;
    }
    const QString note =
        QStringLiteral("Console log entries are <b><u>not</u></b> filtered, all entries types will be shown.");
    // The long explanation is added only when the short note has not been logged recently.
    if (m_console->loggedRecently(kOwner, kOwner, note, 30))
        log(note);
    else
        log(note + QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;This can become very cluttered, the use of filters "
                                  "and the Log Threshold control can be used to reduce this.<br>"));
}

// ---------------------------------------------------------------- re-display

void ConsoleView::refresh(bool withHeader)
{
    if (!m_console)
        return;
    const QVector<ConsoleEntry> entries = m_console->snapshot();
    int start = 0;
    int found = 0;
    // Walks back from the newest entry until 100 have passed the filters. With 5000 entries that
    // all pass, the hundredth is at index 4900 and becomes the start. If fewer than 100 pass,
    // start stays 0 and the whole log is rendered.
    for (int i = entries.size() - 1; i >= 1; --i) {
        if (isDisplayable(entries.at(i)) && ++found == 100) {
            start = i;
            break;
        }
    }
    redisplayFrom(start, withHeader);
}

void ConsoleView::refreshAll(bool withHeader)
{
    redisplayFrom(0, withHeader);
}

QString ConsoleView::logLine(const QString &text) const
{
    // Builds a line in the log's style for headers and footers without storing an entry, hence the
    // number 0.
    return ConsoleLines::htmlLine(0, kOwner, kOwner, Clock::instance()->nowUtc(), text, m_style,
                                  m_filters.systemLabels);
}

void ConsoleView::cancelJob()
{
    // Steps already queued compare their number with this one, so raising it makes them do
    // nothing.
    ++m_generation;
    // m_busy is cleared only together with a job, so a pass of showNewEntries keeps its own hold
    // on it.
    if (m_job) {
        delete m_job;
        m_job = nullptr;
        m_busy = false;
    }
    // Override cursors are stacked, and each one set needs exactly one restore. The flag records
    // whether one is owed.
    if (m_waitCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
}

void ConsoleView::redisplayFrom(int start, bool withHeader)
{
    if (!m_display || !m_console)
        return;
    cancelJob();
    // Without a GUI application object there is no cursor to set.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    m_display->clear();
    // Stays set between the steps, so that new entries cannot land in the middle of the older
    // ones.
    m_busy = true;
    m_job = new Job;
    // A newer snapshot than the one refresh searched, so the start index is limited again below:
    // 120 with 100 entries held becomes 100, and a negative start becomes 0.
    m_job->entries = m_console->snapshot();
    const int held = m_job->entries.size();
    m_job->start = std::max(0, std::min(start, held));
    m_job->index = m_job->start;
    m_job->withHeader = withHeader;

    // Refers into the job, which runJob may delete when all fits in one step; it must not be used
    // after that call.
    QString &buffer = m_job->buffer;
    if (withHeader) {
        buffer += logLine(QString()) + logLine(QString());
        if (m_job->start == 0)
            buffer += logLine(QStringLiteral("Re-Display of last <b>%1</b> prior console entries using the "
                                             "<u>current</u> filter levels...")
                                  .arg(num(held)));
        else
            buffer += logLine(QStringLiteral("PARTIAL-Display of <b>%1</b> of the <b>%2</b> prior console entries "
                                             "using the <u>current</u> filter levels...")
                                  .arg(num(held - m_job->start), num(held)));
        // A full log may already have lost older entries, so the time of the oldest one held is
        // given. The test for more than zero protects constFirst.
        if (held >= m_console->capacity() && held > 0)
            buffer += logLine(QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=green><b>Note:</b></font> &nbsp;&nbsp; "
                                             "The full log dates back to %1")
                                  .arg(localTime(m_job->entries.constFirst().time, QStringLiteral("ddd hh:mm:ss AP"))));
        buffer += logLine(QStringLiteral("&nbsp;&nbsp;&nbsp;<font color=green><b>Hint:</b></font> &nbsp;&nbsp; If you "
                                         "wish to see additional prior entries, Refresh the <u>entire</u> console "
                                         "(the refresh control on the right)"));
        // This call also sets m_filters.active through typeFilterText, before any entry is tested.
        buffer += logLine(filterSettingsText(m_job->entries, m_job->start));
        buffer += logLine(QStringLiteral("<font color=green>========================================================</font>"));
    } else if (m_job->start > 0) {
        buffer += logLine(QStringLiteral("PARTIAL-Display of <b>%1</b> of the <b>%2</b> possible console entries. "
                                         "Refresh to see more.")
                              .arg(num(held - m_job->start), num(held)));
    }
    // The header lines belong to band 0; the first entry of another type makes runJob write them
    // out first.
    m_job->band = 0;
    runJob();
}

void ConsoleView::runJob()
{
    Job *job = m_job;
    if (!job || !m_display)
        return;
    QTextDocument *doc = m_display->document();
    // With 2500 entries from index 0, the steps end at 1000, 2000 and 2500, and the event loop
    // runs in between.
    const int end = std::min(job->entries.size(), job->index + kChunkEntries);
    for (; job->index < end; ++job->index) {
        const ConsoleEntry &e = job->entries.at(job->index);
        if (e.type != job->band) {
            flush(doc, job->band, &job->buffer);
            job->band = e.type;
        }
        if (formatEntryAt(&job->buffer, e))
            ++job->shown;
        if (job->buffer.size() > kFlushChars)
            flush(doc, job->band, &job->buffer);
    }
    if (job->index < job->entries.size()) {
        // After a cancel, m_job may already be a newer job with its own timer. Without the
        // comparison, the old timer would drive that one too.
        const quint64 generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                runJob();
        });
        return;
    }
    finishJob();
}

void ConsoleView::finishJob()
{
    Job *job = m_job;
    QTextDocument *doc = m_display->document();
    // The loop flushes only on a band change or a long buffer, so the last lines are still waiting
    // here.
    flush(doc, job->band, &job->buffer);
    const int held = job->entries.size();
    QString footer;
    if (job->withHeader)
        footer += logLine(QStringLiteral("<font color=green>===== ===== ===== Displayed </font><b>%1</b> of the "
                                         "<b>%2</b> <font color=green> console entries ===== =====  =====</font> %3")
                              .arg(num(job->shown), num(held),
                                   m_paused ? QStringLiteral("<b>Display PAUSED</b> ") : QString()));
    if (job->shown == 0) {
        footer += logLine(QStringLiteral("<font color=green><b>Some Hints on controlling the log display.</b></font> "));
        footer += logLine(QStringLiteral("<font color=green><b>Hint:</b></font> You have set your console filters "
                                         "such that <b>nothing</b> is being displayed, consider changing the "
                                         "settings. "));
        footer += logLine(QStringLiteral("<font color=green><b>Hint:</b></font> You can turn off console all filters "
                                         "with the menu item <b>Reset All Log Filters</b> under the Types menu."));
        footer += logLine(QStringLiteral("<font color=green><b>Hint:</b></font> Once items appear, you can control "
                                         "the general level of detail with the <b>Log Threshold</b> menu setting."));
    }
    // flush empties the footer, which is then used again for the cautions below.
    flush(doc, 0, &footer);
    if (job->shown == 0) {
        // The counts are written directly to the document, so they stand between the hints and the
        // cautions. Logs of 250 entries or fewer go without them.
        if (held > 250)
            showEntryCounts();
        if (held > 0) {
            const QString caution = QStringLiteral("<font color=blue><b>Caution:</b></font> &nbsp;&nbsp;");
            footer += logLine(QStringLiteral("<br><br><br>"));
            footer += logLine(QStringLiteral("%1 The current filters setting are such that <b><u>NONE</u></b> of the "
                                             "<font color=blue><b>%2</b></font> entries is being displayed now.")
                                  .arg(caution, num(held)));
            footer += logLine(QStringLiteral("%1 You might want to readjust, or reset the <i><b>Types</i></b> filter "
                                             "settings to see pEntries->")
                                  .arg(caution));
            footer += logLine(QStringLiteral("%1 Or you can uncheck <i><b>Filter Log</i></b> to toggle the view "
                                             "between filtered and not")
                                  .arg(caution));
            flush(doc, 0, &footer);
        }
    }
    // The whole snapshot counts as displayed, including what lies before the start or was filtered
    // out. The maximum keeps the number from moving back, which would show entries twice.
    if (!job->entries.isEmpty())
        m_displayedNumber = std::max(m_displayedNumber, job->entries.constLast().number + 1);
    // The job, m_busy and the cursor are settled before the signal, since a slot may start another
    // re-display and showNewEntries returns while m_busy is set.
    delete m_job;
    m_job = nullptr;
    m_busy = false;
    if (m_waitCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    // A re-display ends at the newest line even while scrolling is paused.
    m_display->moveCursor(QTextCursor::End);
    scrollDisplayToEnd();
    emit redisplayFinished();
    // Entries that arrived while it ran.
    showNewEntries();
}

QString ConsoleView::filterSettingsText(int start)
{
    return filterSettingsText(m_console ? m_console->snapshot() : QVector<ConsoleEntry>(), start);
}

QString ConsoleView::filterSettingsText(const QVector<ConsoleEntry> &entries, int start)
{
    QString since;
    // The dates are given only when the log is more than 80 percent full: with a capacity of
    // 10000, from 8001 entries on. The test of start keeps the index below within the list.
    if (m_console && entries.size() > m_console->capacity() * 8 / 10 && start < entries.size()) {
        since = QStringLiteral("<br> &nbsp;&nbsp; Displayed log entries dating from <font color=darkgreen><b>%1</b>"
                               "</font> (local time), <font color=blue><b>VESK</b></font> up for "
                               "<font color=darkgreen><b>%2</b></font>, Started: %3")
                    .arg(localTime(entries.at(std::max(0, start)).time, QStringLiteral("ddd MMMM dd yyyy, hh:mm:ss AP")),
                         durationText(m_host ? m_host->runningMs() : 0, false, true),
                         m_host ? localTime(m_host->startTimeUtc(), QStringLiteral("ddd hh:mm:ss AP")) : QString());
    }
    QStringList filtered, others;
    if (m_streams) {
        // Each name goes into one of the two lists and is escaped there, because the joined text
        // is inserted as markup.
        for (int i = 0; i < m_streams->streamCount(); ++i)
            (m_streams->isFilteredAt(i) ? filtered : others) << m_streams->streamDisplayName(i).toHtmlEscaped();
    }
    filtered.sort();
    others.sort();
    QString streams;
    if (!filtered.isEmpty())
        streams += QStringLiteral("<br> &nbsp;&nbsp; These streams <u>are</u> filtered: &nbsp;&nbsp; "
                                  "<font color=darkgreen><b>")
            + filtered.join(QStringLiteral(", ")) + QStringLiteral("</b></font>, ");
    if (!others.isEmpty())
        streams += QStringLiteral("<br> &nbsp;&nbsp; These streams <u>are <b>NOT</b></u> filtered:  &nbsp;&nbsp; "
                                  "<font color=darkgreen><b>")
            + others.join(QStringLiteral(", ")) + QStringLiteral("</b></font>, ");
    return QStringLiteral("Current Filter Settings will display entries with: %1<br> &nbsp;&nbsp; Showing the Types: "
                          "&nbsp;&nbsp; <font color=darkgreen><b>%2</b></font>, %3<br> &nbsp;&nbsp; With a threshold "
                          "level of: &nbsp;&nbsp; <font color=darkgreen><b>%4</b></font>")
        .arg(since, typeFilterText(), streams, levelName(m_filters.threshold));
}

QString ConsoleView::typeFilterText()
{
    // Besides giving the text, this sets m_filters.active to agree with it. Asking for the
    // description can therefore change what isDisplayable lets through.
    if (m_filters.allTypesShown() && !anyStreamFiltered()) {
        m_filters.active = false;
        return QStringLiteral("No Type filtering Used");
    }
    m_filters.active = true;
    QStringList shown;
    const std::pair<bool, const char *> kinds[] = {
        {m_filters.system, "System-Server"},         {m_filters.clients, "Client Connections"},
        {m_filters.relay, "Relay Connections"},      {m_filters.serial, "Serial Connections"},
        {m_filters.pushedIn, "Pushed Connections"},  {m_filters.pushedOut, "Pushed-out Connections"},
        {m_filters.nearStreams, "NEAR Stream Connections"}, {m_filters.webApi, "Web API Connections"}};
    for (const auto &kind : kinds) {
        if (kind.first)
            shown << QLatin1String(kind.second);
    }
    if (shown.isEmpty())
        return QStringLiteral("Nothing, Everything will be filtered");
    // A single remaining kind reads, for example, "Client Connections - ONLY".
    return shown.join(QStringLiteral(", ")) + (shown.size() == 1 ? QStringLiteral(" - ONLY") : QString());
}

void ConsoleView::showEntryCounts()
{
    if (!m_console || !m_display)
        return;
    // Counts everything the console holds, whatever the filters say, so the user can see what is
    // being hidden.
    const QVector<ConsoleEntry> entries = m_console->snapshot();
    qint64 clients = 0, relay = 0, serial = 0, pushed = 0, pushedOut = 0, nearStreams = 0, web = 0, system = 0;
    for (const ConsoleEntry &e : entries) {
        // The first match decides. The comparisons are case-sensitive, so "cmd" is not taken for a
        // client by its first letter. An owner that matches none of the tests appears only in the
        // total.
        const QString &o = e.owner;
        if (o.startsWith(QLatin1Char('C')))
            ++clients;
        else if (o.startsWith(QLatin1Char('R')))
            ++relay;
        else if (o.startsWith(QLatin1Char('I')))
            ++pushed;
        else if (o.startsWith(QLatin1Char('O')))
            ++pushedOut;
        else if (o.startsWith(QLatin1Char('N')))
            ++nearStreams;
        else if (ConsoleLines::isSerialOwner(o))
            ++serial;
        else if (o.startsWith(QLatin1String("cmd")))
            ++web;
        else if (o == QLatin1String("SYS") || o == QLatin1String("SVR") || o == QLatin1String("GUI")
                 || o == QLatin1String("LOG"))
            ++system;
    }
    QString line = logLine(
        QStringLiteral("<font color=green><b>Hint:</b></font> There are <b>%1</b> Log Entries as follows: "
                       "<font color=green>Clients</font> <b>%2</b> <font color=green>Relay</font>   <b>%3</b> "
                       "<font color=green>Serial</font>  <b>%4</b> <font color=green>PUSHed</font>  <b>%5</b> "
                       "<font color=green>PushedOut</font>  <b>%6</b> <font color=green>NEAR Streams</font>  "
                       "<b>%7</b> <font color=green>WebAPI Cmds</font>  <b>%8</b> <font color=green>Sys/Svr</font> "
                       "<b>%9</b> ")
            .arg(QString::number(entries.size()), QString::number(clients), QString::number(relay),
                 QString::number(serial), QString::number(pushed), QString::number(pushedOut),
                 QString::number(nearStreams), QString::number(web), QString::number(system)));
    flush(m_display->document(), 0, &line);
}

// --------------------------------------------------------------- view controls

void ConsoleView::setTimeStyle(int style)
{
    // Styles 0 to 11 are accepted and others fall back to 0. Lines already drawn keep their form
    // until the next re-display.
    m_style = (style >= 0 && style < ConsoleLines::kStyleCount) ? style : 0;
}

void ConsoleView::setPaused(bool paused)
{
    m_paused = paused;
    // Old blocks are dropped as the pause begins, because showNewEntries ends a pause once the
    // document reaches its limit.
    if (paused && m_display && m_display->document()->blockCount() > 2500)
        cutDisplay(kKeptBlocks);
    if (m_pauseButton)
        m_pauseButton->setIcon(QIcon(paused ? kPauseActiveIcon : kPauseIcon));
}

void ConsoleView::togglePause()
{
    setPaused(!m_paused);
    if (!m_display)
        return;
    // The note is written to the display directly, so it does not become an entry and is gone
    // after a re-display.
    QTextCursor cursor(m_display->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(QStringLiteral("<br>--- --- <font color=green><b>Note</b>:</font> Console log auto-scrolling "
                                     "has been ")
                      + (m_paused ? QStringLiteral("<font color=red><b>Paused</b></font>.")
                                  : QStringLiteral("<font color=green><b>Restarted</b></font>."))
                      + QStringLiteral(" --- --- <br> Press Pause again, or the Down Arrow, to toggle auto-scrolling.")
                      + QStringLiteral("  - Blocks:%1, Size:%2")
                            .arg(num(m_display->document()->blockCount()), num(m_display->textCursor().position())));
    if (!m_paused)
        scrollToNewest();
}

void ConsoleView::scrollToNewest()
{
    setPaused(false);
    if (!m_display)
        return;
    m_display->moveCursor(QTextCursor::End);
    scrollDisplayToEnd();
}

void ConsoleView::pauseAtTop()
{
    // Paused first, so that entries arriving later do not pull the view down again.
    setPaused(true);
    if (m_display)
        m_display->moveCursor(QTextCursor::Start);
}

void ConsoleView::scrollBy(int steps)
{
    if (!m_display)
        return;
    QScrollBar *bar = m_display->verticalScrollBar();
    // The sign gives the direction and the size the number of single steps: -3 moves three steps
    // up, 0 moves nothing.
    for (int i = 0; i < std::abs(steps); ++i)
        bar->triggerAction(steps >= 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    m_display->horizontalScrollBar()->setValue(m_display->horizontalScrollBar()->minimum());
}

void ConsoleView::scrollDisplayToEnd()
{
    if (!m_display)
        return;
    m_display->verticalScrollBar()->setValue(m_display->verticalScrollBar()->maximum());
    // Moving the cursor to the end of a long unwrapped line can shift the view to the right; this
    // brings back the line starts.
    m_display->horizontalScrollBar()->setValue(m_display->horizontalScrollBar()->minimum());
    m_display->viewport()->update();
}

void ConsoleView::setWordWrap(bool on)
{
    if (!m_display)
        return;
    m_display->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    // The first setting decides whether lines wrap at all, this one where. A long word without
    // spaces may be broken anywhere rather than run out of view.
    m_display->setWordWrapMode(on ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
}

void ConsoleView::repaintDisplay()
{
    if (m_display)
        m_display->repaint();
}

void ConsoleView::copySelection(int mode)
{
    if (!m_display)
        return;
    const QTextDocumentFragment selection = m_display->textCursor().selection();
    if (mode == 1) {
        // Doubled line breaks are reduced in a single pass: two become one, and four become two.
        QGuiApplication::clipboard()->setText(selection.toPlainText().replace(QStringLiteral("\n\n"),
                                                                              QStringLiteral("\n")));
    } else if (mode == 2) {
        auto *mime = new QMimeData;
        // A line break is added after each HTML break, which splits the source into lines without
        // changing how it looks. Only HTML is put on the clipboard in this mode.
        mime->setHtml(selection.toHtml().replace(QStringLiteral("<br />"), QStringLiteral("<br />\n")));
        // The clipboard takes ownership of the object, so it must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
    } else {
        m_display->copy();
    }
}

int ConsoleView::displayWidth() const
{
    return m_display ? m_display->width() : 0;
}

int ConsoleView::itemsPerLine(int width) const
{
    if (!m_display)
        return 0;
    // A width of 0 counts as 20. With a text width of 1010 that gives (1010 - 10) / (5 * 20) = 10
    // items.
    return (int(m_display->document()->textWidth()) - 10) / (5 * (width == 0 ? 20 : width));
}

// ------------------------------------------------------------- links, status

bool ConsoleView::openInViewer(ConsoleBrowser *browser, const QString &tab, const QString &target)
{
    const QUrl url(target);
    // Tested before a tab is touched, so a refused address leaves no empty tab behind.
    if (!isHttp(url))
        return false;
    // loadUrl works on the current tab, so the right one has to be brought forward or opened
    // first.
    browser->findPageTab(tab, false, true);
    browser->loadUrl(target);
    return true;
}

void ConsoleView::handleLink(const QUrl &url)
{
    if (m_host && m_host->isQuitting())
        return;
    QString text = url.toString();
    bool decoded = false;
    // The part before the marker is kept and only what follows its 7 characters is decoded. A
    // leading "s-" therefore survives and still selects the viewer below.
    const int base64 = text.indexOf(QLatin1String("BaSe64/"));
    if (base64 >= 0) {
        text = text.left(base64) + fromBase64Text(text.mid(base64 + 7));
        decoded = true;
    }
    bool opened = false;
    // The prefix "s-" sends a link to the program's own viewer; a link without it goes to the
    // desktop's browser.
    if (text.startsWith(QLatin1String("s-"))) {
        ConsoleBrowser *browser = m_host ? m_host->browserWindow() : nullptr;
        if (browser) {
            text = text.mid(2);
            const QString service = ipServicePath();
            if (text.startsWith(QLatin1String("report://"))) {
                // For "Name/ITEM/?a=1" the slashes are at 4 and 9, so the name is "Name", the item
                // "ITEM" and the query "a=1". The item needs its closing slash: "Name/ITEM" gives
                // an empty one.
                const QString rest = text.mid(9);
                const QString name = rest.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('?'), 0, 0);
                const int slash = rest.indexOf(QLatin1Char('/'));
                const int next = slash < 0 ? -1 : rest.indexOf(QLatin1Char('/'), slash + 1);
                const QString item = next < 0 ? QString() : rest.mid(slash + 1, next - slash - 1);
                const int question = text.indexOf(QLatin1Char('?'));
                const QString query = question < 0 ? QString() : text.mid(question + 1);
                ConsoleReports *reports = m_host->reports();
                if (reports) {
                    // Item and query are handed over before buildReport is called, as the call
                    // itself carries only the name.
                    reports->setReportItem(item);
                    reports->setReportQuery(query);
                    const QString address = reports->buildReport(name, 0);
                    browser->findPageTab(item, false, true);
                    browser->loadUrl(address);
                    opened = true;
                }
            } else if (!service.isEmpty() && text.contains(service)) {
                opened = openInViewer(browser, QStringLiteral("IP_Data_Reply"), text);
            } else if (text.contains(QLatin1String("?query="))) {
                // The tab is titled with up to 24 characters after the last "?query=", whose own
                // length is the 7.
                const int at = text.lastIndexOf(QLatin1String("?query="));
                opened = openInViewer(browser, QStringLiteral("Rpt:") + text.mid(at + 7, 24), text);
            } else {
                opened = openInViewer(browser, text, text);
            }
            // A refused address is reported and ends the handling here, so the note about opening
            // it does not follow.
            if (!opened && !text.startsWith(QLatin1String("report://"))) {
                showNote(QStringLiteral("Not opening the link: [%1] (only http and https addresses are opened)")
                             .arg(text.toHtmlEscaped()));
                return;
            }
        }
    } else {
        // Decoded text has to be parsed as an address anew; otherwise the original link is used
        // unchanged.
        const QUrl target = decoded ? QUrl(text) : url;
        if (!isHttp(target)) {
            showNote(QStringLiteral("Not opening the link: [%1] (only http and https addresses are opened)")
                         .arg(text.toHtmlEscaped()));
            return;
        }
        QDesktopServices::openUrl(target);
    }
    if (m_display)
        m_display->moveCursor(QTextCursor::End);
    showNote(QStringLiteral("Opening the link: [%1]").arg(text.toHtmlEscaped()));
}

void ConsoleView::showLink(const QUrl &url)
{
    if ((m_host && m_host->isQuitting()) || !m_statusBar)
        return;
    // The query is left out to keep the message short. When the mouse leaves a link the address is
    // empty, which clears the message.
    QString text = url.toString(QUrl::RemoveQuery);
    if (text.startsWith(QLatin1String("s-"), Qt::CaseInsensitive))
        text = text.mid(2);
    m_statusBar->showMessage(text.section(QLatin1Char('?'), 0, 0));
}

void ConsoleView::restoreSource(const QUrl &url)
{
    // Following a link would replace the log; go back to it.
    if (m_display && !url.isEmpty())
        m_display->backward();
}

void ConsoleView::setStatus(const QString &text, int ms, bool repaint)
{
    // A negative time means no message at all, while 0 keeps it until another replaces it.
    if (!m_statusBar || ms < 0)
        return;
    m_statusBar->showMessage(text, ms);
    // Paints at once, so the message is seen even if the caller keeps the event loop waiting.
    if (repaint)
        m_statusBar->repaint();
}

// ---------------------------------------------------------- recent entries

QString ConsoleView::recentEntriesReport(int count, const QString &search, bool withHeader) const
{
    // A negative count asks for the default of 50; 0 is kept as it is.
    if (count < 0)
        count = 50;
    // A search looks at every entry, a listing only at the last `count`.
    int held = 0;
    qint64 ever = 0;
    const QVector<ConsoleEntry> entries =
        m_console ? m_console->recentEntries(search.isEmpty() ? count : -1, &held, &ever) : QVector<ConsoleEntry>();
    // Keeps the heading from naming more entries than the console holds.
    count = std::min(count, held);
    const QString header =
        withHeader ? Console::recentEntriesHeading(count, held, ever, search, Clock::instance()->nowUtc()) : QString();
    // A document of its own lets flush do the same layout work without touching the display. The
    // log's filters are not applied, so entries hidden there can appear in the report.
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QString buffer;
    int band = entries.isEmpty() ? 0 : entries.constFirst().type;
    int formatted = 0;
    for (const ConsoleEntry &e : entries) {
        // The search covers owner, tag and stored text, without regard to case. For HTML entries
        // the stored text includes its markup, so an entry can match without a visible hit.
        if (!search.isEmpty() && !e.owner.contains(search, Qt::CaseInsensitive)
            && !e.tag.contains(search, Qt::CaseInsensitive) && !e.text.contains(search, Qt::CaseInsensitive))
            continue;
        if (e.type != band) {
            flush(&doc, band, &buffer);
            band = e.type;
        }
        // System entries get their labels here whatever the display setting is.
        buffer += e.plain ? ConsoleLines::plainLineAsHtml(e.number, e.owner, e.tag, e.time, e.text, m_style)
                          : ConsoleLines::htmlLine(e.number, e.owner, e.tag, e.time, e.text, m_style, true);
        ++formatted;
        if (buffer.size() > kFlushChars)
            flush(&doc, band, &buffer);
    }
    flush(&doc, band, &buffer);
    if (!search.isEmpty() && formatted > 0) {
        QTextCharFormat mark;
        mark.setBackground(Qt::yellow);
        mark.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        // Each search continues after the previous hit and ends with a null cursor. find ignores
        // case by default, in agreement with the selection above.
        for (QTextCursor hit = doc.find(search); !hit.isNull(); hit = doc.find(search, hit))
            hit.mergeCharFormat(mark);
    }
    // The number is that of the entries written, which in a search can be far below the number
    // examined.
    return header + doc.toHtml() + QStringLiteral("<br>There were <b>") + num(formatted)
        + QStringLiteral("</b> Console Entries displayed<br>");
}
