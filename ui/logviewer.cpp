/*
 * Loads weekly log files on a worker thread, lists the streams found in a tree, and charts the
 * selected stream's byte rates and connection state. A load request ends in startLoad, which hands
 * a Job to the thread; finishLoad takes the result back into m_data on the window's thread, and
 * afterLoad fills the tree. Expanding or clicking a tree entry, resizing, and zooming or scrolling
 * lead to drawChart, which rebuilds the chart from m_data. The saved, printed and mailed picture
 * comes from that same m_chart. A non-null m_job marks a running load and blocks a second one. A
 * derived window calls buildShared first, adds its own controls and layouts, and calls
 * placeAndShow last, because that call may already start a load.
 */
#include "ui/logviewer.h"

#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/pathnames.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "streams/charttime.h"
#include "ui/chartmailing.h"
#include "ui/chartmath.h"
#include "ui/charttext.h"
#include "ui/emailaddrdialog.h"
#include "ui/qchartviewer.h"
#include "ui/textbuttonfitter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSplitter>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {
const quint32 kLogBackground = 0xFFFF0000u, kLogText = 0xFFFF0002u, kLogTransparent = 0xFF000000u;

// The chart time is turned into whole unix seconds first, so fractions of a second do not reach
// the text. Qt::UTC keeps the machine's time zone out of it, which the "(UTC)" added by
// drawStateLayer relies on.
QString logUtcText(double chartTime, const QString &format)
{
    return QDateTime::fromSecsSinceEpoch(unixSecondsOfChartTime(chartTime), Qt::UTC).toString(format);
}

// "Yr:2024 Mth:01 Day:15"
QString ymdText(double chartTime)
{
    const QDate d = QDateTime::fromSecsSinceEpoch(unixSecondsOfChartTime(chartTime), Qt::UTC).date();
    return QStringLiteral("Yr:%1 Mth:%2 Day:%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// The position in this table is the combo index that LogViewerData::weeksOfPeriod turns into a
// number of weeks. Inserting, removing or reordering an entry here without changing that mapping
// would load a different period from the one displayed.
const char *const kPeriods[] = {"This Week",      "Two Weeks",      "Three Weeks",    "Four Weeks",   "Eight Weeks",
                                "Twelve Weeks",   "Sixteen Weeks",  "Twenty Weeks",   "Thirty Weeks", "Forty Weeks ",
                                "Fifty Weeks",    "Past One Year",  "Past 1.5 Years", "Past 2.0 Years", "Past 2.5 Years",
                                "Past 3.0 Years", "Past 3.5 Years"};
} // namespace

// ---- LogViewerItem ----

LogViewerItem::LogViewerItem(const QString &label, QTreeWidget *tree, int streamIndex) : QTreeWidgetItem(tree)
{
    setText(0, label);
    // The index points into m_data.streams and is stored with the item because the tree is sorted
    // by label afterwards, so an item's row says nothing about its stream. It holds only until
    // m_data is replaced, which is why clearLogData empties the tree as well.
    setData(0, Qt::UserRole, streamIndex);
    // These labels double as keys: drawChart finds a check box by comparing its text with the same
    // literals. A label changed here alone would make its layer vanish from the chart without an
    // error.
    for (const char *name : {"State", "Bytes Sent", "Bytes Read"}) {
        auto *child = new QTreeWidgetItem(this);
        child->setText(0, QString::fromLatin1(name));
        child->setCheckState(0, Qt::Unchecked);
    }
}

LogViewerItem::~LogViewerItem()
{
    // takeChildren detaches the children before they are deleted, so the base destructor does not
    // find them again and delete them twice.
    qDeleteAll(takeChildren());
}

// ---- the loader job ----

struct LogViewerBase::Job
{
    // The paths and options are filled in before the thread starts, and the worker reads them
    // without a lock. The result is likewise a plain member and may be read only after the thread
    // has finished.
    QStringList paths;
    LogLoadOptions options;
    LogLoadResult result;
    // These counters are atomic because the worker updates them while pollProgress reads them from
    // the window's timer. fileNumber counts from 1; 0 means that no file has been started yet.
    std::atomic<int> fileNumber{0};
    std::atomic<qint64> bytesRead{0};
    // The Cancel button sets cancel alone, while the destructor sets both flags because the window
    // cannot wait for the rest of the load.
    std::atomic<bool> cancel{false}, abort{false};
    // Runs parallel to paths, so the size of file number k is at index k - 1.
    QVector<qint64> sizes;
};

// ---- LogViewerBase ----

LogViewerBase::LogViewerBase(const LogViewerContext &context, const QString &tag, QWidget *parent)
    : QDialog(parent), m_ctx(context), m_tag(tag)
{
    m_ctx.ownAddress = padIpText(m_ctx.ownAddress);
    // The worker never signals its progress; the window samples the job's counters ten times a
    // second instead, so a fast load cannot flood the event queue.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, &LogViewerBase::pollProgress);
}

LogViewerBase::~LogViewerBase()
{
    // A load is still running, so finishLoad will not get to free the job or restore the cursor,
    // and both are done here. The order matters: the flags ask the worker to stop, disconnect
    // keeps finishLoad from being called on a dying window, and wait must return before the job is
    // deleted, because the worker uses it through a raw pointer.
    if (m_thread) {
        m_job->cancel = true;
        m_job->abort = true;
        m_thread->disconnect(this);
        m_thread->wait();
        delete m_thread;
        delete m_job;
        QApplication::restoreOverrideCursor();
    }
    // m_chart owns the chart and is destroyed with this class's members, whereas the viewer is a
    // child widget that lives until the QWidget base is destroyed. Clearing its pointer first
    // keeps it from referring to a deleted chart.
    if (m_viewer)
        m_viewer->setChart(nullptr);
}

void LogViewerBase::log(const QString &text, int level) const
{
    // The console is optional; without one, messages are dropped.
    if (m_ctx.console)
        m_ctx.console->addEntry(QStringLiteral("000"), m_tag, text, false, level, 0);
}

// Creates the controls and connects the shared ones, but leaves the left panel without a layout,
// since LogViewer arranges it together with its own check boxes. The Go and file buttons and the
// period combo are left unconnected for the same reason. eventStyle changes only captions and
// button widths.
void LogViewerBase::buildShared(bool eventStyle)
{
    m_leftPanel = new QFrame(this);
    m_leftPanel->setFrameShape(QFrame::Shape(6));
    m_logGroup = new QGroupBox(eventStyle ? QStringLiteral("Load Log Files from  ") : QStringLiteral("Log Files"), m_leftPanel);
    m_weeksRadio = new QRadioButton(m_logGroup);
    m_fileRadio = new QRadioButton(m_logGroup);
    m_weeksCombo = new QComboBox(m_logGroup);
    m_weeksCombo->setToolTip(QStringLiteral("How many weeks of past data to load"));
    for (const char *p : kPeriods)
        m_weeksCombo->addItem(QString::fromLatin1(p));
    // The chosen period shows whole, however narrow the panel.
    m_weeksCombo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_goButton = new QPushButton(eventStyle ? QStringLiteral(" Go ") : QStringLiteral("Go"), m_logGroup);
    m_goButton->setToolTip(QStringLiteral("Start the file load process."));
    m_cancelButton = new QPushButton(eventStyle ? QStringLiteral("Cancel") : QStringLiteral("C"), m_logGroup);
    m_cancelButton->setToolTip(QStringLiteral("Cancels the file load process once the current file is done."));
    if (eventStyle) {
        m_goButton->setMinimumWidth(25);
        m_cancelButton->setMinimumWidth(25);
    } else {
        // Small buttons, yet wide enough for their letters in any font.
        for (QPushButton *b : {m_goButton, m_cancelButton})
            b->setMaximumWidth(qMax(25, TextButtonFitter::textWidth(b)));
    }
    m_cancelButton->setEnabled(false);
    m_pathEdit = new QLineEdit(m_logGroup);
    m_pathEdit->setToolTip(QStringLiteral("The file path to a VESK *.cvs weekly log file"));
    m_pathEdit->setPlaceholderText(QStringLiteral("file path..."));
    m_loadButton = new QPushButton(eventStyle ? QStringLiteral("File...") : QStringLiteral("Load"), m_logGroup);
    m_streamTree = new QTreeWidget(m_leftPanel);
    m_streamTree->setColumnCount(1);
    m_streamTree->setHeaderLabel(QStringLiteral("Stream Name"));
    m_streamTree->setToolTip(QStringLiteral("Select which Base Station to plot"));
    m_progressBar = new QProgressBar(m_leftPanel);
    m_progressBar->hide();
    m_saveButton = new QPushButton(QIcon(QStringLiteral(":/icon/save")), QStringLiteral("Save"), m_leftPanel);
    m_infoButton = new QPushButton(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")), QStringLiteral("Info"), m_leftPanel);
    m_printButton = new QPushButton(QIcon(QStringLiteral(":/icon/resources/icons/print.png")), QStringLiteral("Print"), m_leftPanel);
    m_printButton->setToolTip(QStringLiteral("<nobr>Send this chart to the printer.</nobr>"));
    m_emailButton = new QPushButton(QIcon(QStringLiteral(":/icon/resources/icons/email.png")), QStringLiteral("Email"), m_leftPanel);
    m_emailButton->setToolTip(QStringLiteral("<nobr>Send this chart to an eMail recipient.</nobr>"));

    // Created without a parent. In LogViewer it becomes a child of the splitter in placeAndShow,
    // which then owns it.
    m_rightPanel = new QFrame;
    auto *right = new QVBoxLayout(m_rightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    m_viewer = new QChartViewer(m_rightPanel);
    // Ignored keeps the viewer's own size hint out of the layout. The chart is sized from the
    // panel, so a hint taken from the chart could otherwise stop the panel from shrinking again.
    m_viewer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_scrollBar = new QScrollBar(Qt::Horizontal, m_rightPanel);
    m_scrollBar->setEnabled(false);
    right->addWidget(m_viewer, 1);
    right->addWidget(m_scrollBar);
    m_viewer->setZoomAxes(0);
    m_viewer->setWheelZoomFactor(1.1);
    m_viewer->setMouseMode(QChartViewer::MouseScroll);

    // Switching from one radio button to the other toggles both, so the slot runs twice. It
    // ignores its argument and reads the current states, which makes the second run repeat the
    // first.
    connect(m_weeksRadio, &QRadioButton::toggled, this, &LogViewerBase::onLoadDataRadioChanged);
    connect(m_fileRadio, &QRadioButton::toggled, this, &LogViewerBase::onLoadDataRadioChanged);
    connect(m_cancelButton, &QPushButton::pressed, this, &LogViewerBase::onCancelLoadButtonPressed);
    connect(m_saveButton, &QPushButton::pressed, this, &LogViewerBase::onSaveChartButtonPressed);
    connect(m_infoButton, &QPushButton::pressed, this, &LogViewerBase::onHelpChartButtonPressed);
    connect(m_printButton, &QPushButton::pressed, this, &LogViewerBase::onPrintButtonPressed);
    connect(m_emailButton, &QPushButton::pressed, this, &LogViewerBase::onEmailButtonPressed);
    connect(m_streamTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { onViewerItemCheckboxChecked(item); });
    connect(m_streamTree, &QTreeWidget::itemExpanded, this, &LogViewerBase::onTopItemExpanded);
    connect(m_viewer, &QChartViewer::viewPortChanged, this, &LogViewerBase::onViewPortChanged);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &LogViewerBase::onChartScrollBarChanged);
}

QList<QWidget *> LogViewerBase::loadControls() const
{
    // startLoad disables these widgets and finishLoad enables them again. Cancel is missing from
    // the list because it is switched the opposite way.
    return {m_weeksRadio, m_fileRadio, m_weeksCombo, m_pathEdit, m_loadButton, m_goButton};
}

void LogViewerBase::placeAndShow(QWidget *right, const QSize &fallback)
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_leftPanel);
    splitter->addWidget(right);
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(1, 5);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    if (!m_ctx.geometry.isEmpty())
        restoreGeometry(m_ctx.geometry);
    else
        resize(fallback);
    // The window is shown before the load begins, so that its progress can be seen. The newest
    // week is loaded unasked only on a caster with fewer than 40 slots in use: 39 starts the load,
    // 40 leaves it to the user. Without a server or slot registry the count stays 0 and the load
    // starts.
    show();
    int inUse = 0;
    if (m_ctx.server && m_ctx.server->slotKeeper().existingSlotRegistry())
        inUse = m_ctx.server->slotKeeper().existingSlotRegistry()->slotsInUse();
    if (inUse < 40)
        startWeeksLoad(1);
}

void LogViewerBase::startWeeksLoad(int weeks)
{
    // newestLogFiles also reports how many files it found. Too few is not an error: asking for 8
    // weeks with 3 on disk logs a note and goes on with the paths returned.
    int available = 0;
    const QStringList paths = LogViewerData::newestLogFiles(m_ctx.logFolder, weeks, &available);
    log(QStringLiteral("Reloading Log report data... (last %1 weeks)").arg(weeks), 4);
    if (available < weeks)
        log(QStringLiteral("<font color=green><b>Note: </b></font>You requested the prior <b>%1</b> weeks, but only "
                           "<b>%2</b> weeks seem to be available.")
                .arg(weeks)
                .arg(available),
            4);
    m_logGroup->setTitle(QStringLiteral("Loading Log Files..."));
    startLoad(paths, weeks);
}

void LogViewerBase::startLoad(const QStringList &paths, int)
{
    if (m_job)
        return;
    // clearLogData writes its own texts into the group title, so the caller's title is kept here
    // and put back afterwards.
    const QString title = m_logGroup->title();
    clearLogData();
    m_logGroup->setTitle(title);
    m_job = new Job;
    m_job->paths = paths;
    m_job->options = loadOptions();
    // The sizes are read once, before the worker starts, and serve only the progress bar. A file
    // that does not exist counts as 0 bytes.
    for (const QString &p : paths)
        m_job->sizes << QFileInfo(p).size();
    for (QWidget *w : loadControls())
        w->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_progressBar->setValue(0);
    m_progressBar->show();
    // Qt stacks override cursors, so this call needs exactly one restore. finishLoad does it, or
    // the destructor if the window closes during the load.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString &p : paths)
        log(QStringLiteral("Loading weekly log file for charting: <br>&nbsp;&nbsp;&nbsp;<i>%1</i> ").arg(p.toHtmlEscaped()), 6);
    // The worker captures the job pointer itself rather than this, so it touches neither the
    // window nor m_job, which belong to the window's thread.
    Job *job = m_job;
    m_thread = QThread::create([job]() {
        LogViewerData::loadFiles(job->paths, job->options, job->result, &job->fileNumber, &job->bytesRead, &job->cancel,
                                 &job->abort);
    });
    // The thread object lives in the window's thread while finished is emitted from the worker, so
    // Qt queues the call and finishLoad may use widgets. Connecting before start makes sure that
    // even a very short load is noticed.
    connect(m_thread, &QThread::finished, this, &LogViewerBase::finishLoad);
    m_progressTimer.start();
    m_thread->start();
}

void LogViewerBase::pollProgress()
{
    if (!m_job)
        return;
    const int k = m_job->fileNumber.load();
    const int count = m_job->paths.size();
    // The file number counts from 1 and the list from 0, so file 2 takes its size from index 1. A
    // number outside the list gives size 0.
    showProgress(k, count, m_job->bytesRead.load(), k > 0 && k <= count ? m_job->sizes.value(k - 1) : 0);
}

void LogViewerBase::showProgress(int fileNumber, int fileCount, qint64 read, qint64 size)
{
    if (fileNumber < 1)
        return;
    // Kilobytes keep large files within the bar's int range: 3 GiB is 3221225472 bytes, too many
    // for an int, but 3145728 here. A file below 1024 bytes gives a maximum of 0, which Qt shows
    // as a busy indicator.
    m_progressBar->setMaximum(int(size / 1024));
    m_progressBar->setValue(int(qMin(size, read) / 1024));
    setWindowTitle(QStringLiteral("Loading requested file (.../%1)").arg(pathLeafName(m_job->paths.value(fileNumber - 1))));
    // After a cancel the title set by onCancelLoadButtonPressed has to stay, so the count no
    // longer overwrites it.
    if (!m_job->cancel)
        m_logGroup->setTitle(QStringLiteral("Loading %L1 of %L2 weeks...").arg(fileNumber).arg(fileCount));
}

void LogViewerBase::finishLoad()
{
    m_progressTimer.stop();
    // m_job is cleared before anything else uses the window, because onLoadDataRadioChanged,
    // called further down, returns at once while a job is set. The local pointer keeps the job
    // alive until its result has been moved out.
    Job *job = m_job;
    m_job = nullptr;
    // This slot answers the thread's own finished signal, so the object is deleted later by the
    // event loop rather than under the signal being handled.
    m_thread->deleteLater();
    m_thread = nullptr;
    m_data = std::move(job->result);
    delete job;
    for (const QString &t : m_data.traces)
        log(t, 4);
    for (const LogFileSummary &f : m_data.files) {
        if (!f.opened) {
            qDebug("Couldn't open selected weekly log file.");
            continue;
        }
        // The tag tells the windows apart: the event view also reports user connections and logs
        // at level 2, the others report streams alone at level 6.
        if (m_tag == QLatin1String("EventView"))
            log(QStringLiteral("Processed weekly log file <i>%1</i> (%2) containing %L3 entries, took %4 <br>&nbsp;&nbsp;"
                               "Current results: <b>%L5 streams</b> were loaded, <b>%L6 user connections</b> were loaded.")
                    .arg(pathLeafName(f.path).toHtmlEscaped(), bytesText(quint64(f.size)))
                    .arg(f.entries)
                    .arg(durationText(f.elapsedMs, false, true))
                    .arg(f.streamsAfter)
                    .arg(f.usersAfter),
                2);
        else
            log(QStringLiteral("Processed weekly log file <i>%1</i> (%2) containing %L3 entries, took %4 (%L5 streams loaded).")
                    .arg(pathLeafName(f.path).toHtmlEscaped(), bytesText(quint64(f.size)))
                    .arg(f.entries)
                    .arg(durationText(f.elapsedMs, false, true))
                    .arg(f.streamsAfter),
                6);
    }
    m_progressBar->hide();
    m_cancelButton->setEnabled(false);
    // This enables the whole list, including the entry of the radio button that is not chosen. The
    // onLoadDataRadioChanged call that follows switches that one off again, so the two must stay
    // in this order.
    for (QWidget *w : loadControls())
        w->setEnabled(true);
    onLoadDataRadioChanged(true);
    QApplication::restoreOverrideCursor();
    m_logGroup->setTitle(QStringLiteral("Log Files (%L1 Base Stations)").arg(m_data.streams.size()));
    // The derived window does its part here, in LogViewer the smoothing, the tree and the chart.
    // loadFinished follows last, so its receivers find the tree already filled.
    afterLoad();
    emit loadFinished();
}

void LogViewerBase::clearLogData()
{
    m_logGroup->setTitle(QStringLiteral("Clearing old memory..."));
    // The items hold indexes into m_data.streams, so they go before the data does. With no current
    // item left, resizing or scrolling during the load draws nothing, and the previous chart stays
    // in the viewer.
    m_streamTree->clear();
    m_data.clear();
    m_logGroup->setTitle(QStringLiteral("Cleared."));
}

void LogViewerBase::onLoadDataRadioChanged(bool)
{
    if (m_job)
        return;
    m_weeksCombo->setEnabled(m_weeksRadio->isChecked());
    m_pathEdit->setEnabled(m_fileRadio->isChecked());
    m_loadButton->setEnabled(m_fileRadio->isChecked());
    m_goButton->setEnabled(true);
}

void LogViewerBase::onCancelLoadButtonPressed()
{
    // Setting the flag is only a request. The thread still ends through finishLoad, which displays
    // whatever the result holds by then.
    if (m_job)
        m_job->cancel = true;
    m_logGroup->setTitle(QStringLiteral("Completing last file..."));
}

void LogViewerBase::populateTreeWidget()
{
    // Sorting is off while items are added and done once at the end, instead of at each insertion.
    // The label carries the sample count, as in "ABCD (1,234)", which is why the mail code cuts
    // the station name at the bracket.
    m_streamTree->setSortingEnabled(false);
    m_streamTree->clear();
    for (int i = 0; i < m_data.streams.size(); ++i)
        new LogViewerItem(QStringLiteral("%1 (%L2)").arg(m_data.streams[i].key).arg(m_data.streams[i].samples.size()),
                          m_streamTree, i);
    m_streamTree->sortItems(0, Qt::AscendingOrder);
}

void LogViewerBase::onTopItemExpanded(QTreeWidgetItem *item)
{
    // Keeps a single station open at a time by collapsing the others. The expanded station then
    // gets its boxes ticked, including those the user had cleared earlier.
    for (int i = 0; i < m_streamTree->topLevelItemCount(); ++i)
        if (m_streamTree->topLevelItem(i) != item)
            m_streamTree->topLevelItem(i)->setExpanded(false);
    for (int c = 0; c < item->childCount(); ++c) {
        item->child(c)->setCheckState(0, Qt::Checked);
        m_streamTree->setCurrentItem(item->child(c));
    }
    // Ticking a box from code does not emit itemClicked, so the signal is sent by hand. Sending it
    // once, after the loop, draws the chart a single time with the boxes already ticked.
    if (item->childCount() > 0)
        emit m_streamTree->itemClicked(item->child(item->childCount() - 1), 0);
}

void LogViewerBase::onViewerItemCheckboxChecked(QTreeWidgetItem *item)
{
    drawChart(item);
}

namespace {
// Where the weekly log chart puts its plot: margins in pixels, the title's
// size and the legend's and stamp's places.
struct LogChartMargins
{
    int left = 90, top = 90, right = 30, bottom = 80;
    int legendY = 60;
    double titlePoints = 15;
    // Right of the plot: the room of the state axis, then the stamp's centre.
    int stateAxis = 0;
    double stampX = 0;
};

// The chart's margins from the texts drawn in them at the chart's fonts:
// the title (shrunk until it fits the width) with the legend below it, and
// right of the plot the state axis (labels, then its title) and the time
// stamp written upwards. Fixed margins let both run into the stamp and cut
// the title on a 1280x800 desktop.
LogChartMargins logChartMargins(const QString &title, int width)
{
    // left and bottom keep their defaults; the other places grow with the measured texts. With
    // state labels 16 wide, an axis title 14 high and a stamp 12 high, stateAxis is 4 + 16 + 8 +
    // 14 = 42 and right is 42 + 6 + 12 + 6 = 66. On a chart 694 wide the stamp is then centred at
    // 694 - 6 - 6 = 682.
    LogChartMargins m;
    const QString titleFile = QStringLiteral("timesbi.ttf");
    // Tries one point less at a time, from 15 down to 8, leaving 16 pixels of the width free. A
    // title still too wide at 8 points is kept at that size.
    while (m.titlePoints > 8 && ChartText::size(title, ChartText::font(titleFile, m.titlePoints)).width() > width - 16)
        m.titlePoints -= 1;
    const int titleHeight = int(std::ceil(ChartText::size(title, ChartText::font(titleFile, m.titlePoints)).height())) + 8;
    const QFont labels = ChartText::font(QStringLiteral("arial.ttf"), 8);
    const QFont axisTitle = ChartText::font(QStringLiteral("arialbd.ttf"), 9);
    const QFont legend = ChartText::font(QStringLiteral("arialbd.ttf"), 9);
    // The 60 and 90 are the least values, used while the title is low. With titleHeight 70 the
    // legend moves to 74, and a legend text 14 high puts the plot's top at 74 + 14 + 14 = 102.
    m.legendY = qMax(60, titleHeight + 4);
    m.top = qMax(90, m.legendY + int(std::ceil(ChartText::size(QStringLiteral("Ag"), legend).height())) + 14);
    const double axisLabels = qMax(ChartText::size(QStringLiteral("Off"), labels).width(),
                                   ChartText::size(QStringLiteral("On"), labels).width());
    // The axis title is written along the axis, so it is its text height that takes up width here.
    // The label part uses the wider of "Off" and "On".
    m.stateAxis = int(std::ceil(4 + axisLabels + 8 + ChartText::size(QStringLiteral("State"), axisTitle).height()));
    const int stamp = int(std::ceil(ChartText::size(QStringLiteral("0"), labels).height()));
    m.right = m.stateAxis + 6 + stamp + 6;
    m.stampX = width - 6 - stamp / 2.0;
    return m;
}
} // namespace

void LogViewerBase::drawChart(QTreeWidgetItem *item)
{
    if (m_data.streams.isEmpty() || !item)
        return;
    // A station itself has no chart. Expanding it runs onTopItemExpanded, which comes back here
    // with one of its children, so nothing is drawn in this call; a station already expanded is
    // left as it is.
    if (!item->parent()) {
        if (!item->isExpanded())
            item->setExpanded(true);
        return;
    }
    // The cast relies on top-level entries being LogViewerItem objects, as populateTreeWidget
    // creates them. Adding plain tree items at the top level would break it.
    auto *station = static_cast<LogViewerItem *>(item->parent());
    const int index = station->streamIndex();
    if (index < 0 || index >= m_data.streams.size())
        return;
    const LogStream &stream = m_data.streams[index];
    const int n = stream.samples.size();
    if (n == 0)
        return;
    // The chart is sized from the panel, less a small border and the scroll bar. A panel of 700 x
    // 400 with a bar 16 high gives 694 x 378; the lower limits keep the plot area positive in a
    // tiny window.
    const int W = qMax(200, m_rightPanel->width() - 6);
    const int H = qMax(250, m_rightPanel->height() - 6 - m_scrollBar->height());
    auto c = std::make_unique<XYChart>(W, H, kLogBackground, kLogTransparent);
    // The date range of the stream that is charted.
    const QString range = QStringLiteral("<*br*>From: %1 ~ To: %2")
                              .arg(ymdText(stream.samples.first().time), ymdText(stream.samples.last().time));
    QString title = station->text(0) + range;
    title.replace(QLatin1Char('/'), QStringLiteral(" / "));
    const LogChartMargins m = logChartMargins(title, W);
    c->setPlotArea(m.left, m.top, W - m.left - m.right, H - m.top - m.bottom, 0xFFFFFF, ChartColor::NoColor,
                   ChartColor::NoColor, ChartColor::dashColor(0xAAAAAA, Qt::DashLine), ChartColor::NoColor);
    c->addLegend(50, m.legendY, false, QStringLiteral("arialbd.ttf"), 9);
    c->setTitle(title, QStringLiteral("timesbi.ttf"), m.titlePoints, kLogText, 0xCCCCFF);
    QVector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = stream.samples[i].time;
    // The full range has to be known before drawStateLayer converts view port positions into times
    // and before the axis is synchronised below. Taking the first and last sample as its ends
    // relies on samples being in time order.
    m_viewer->setFullRange(QStringLiteral("x"), x.first(), x.last());
    c->setClipping(true);
    // A stream of one instant has no span to limit the zoom by.
    const double span = x.last() - x.first();
    // The limit is the smallest visible share of the range and stops zooming at 100 seconds. For
    // one week, 604800 seconds, it is about 0.000165; for a span of 100 seconds or less it is 1,
    // so there is no zooming in.
    if (span > 0)
        m_viewer->setZoomInWidthLimit(qMin(1.0, 100 / span));
    if (m_ctx.verbose)
        log(QStringLiteral("%1, Data span %2pts:[%3] from start #%4:%5 to end #%6:%7, %8 sec")
                .arg(station->text(0))
                .arg(n)
                .arg(durationText(qint64(span * 1000), false, true))
                .arg(0)
                .arg(x.first(), 2, 'f', 1, QLatin1Char('0'))
                .arg(n - 1)
                .arg(x.last(), 2, 'f', 1, QLatin1Char('0'))
                .arg(span, 2, 'f', 1, QLatin1Char('0')),
            4);
    // Looks up the state by label among the station's children; a label that is not found counts
    // as unticked.
    auto checked = [station](const char *name) {
        for (int i = 0; i < station->childCount(); ++i)
            if (station->child(i)->text(0) == QLatin1String(name))
                return station->child(i)->checkState(0) == Qt::Checked;
        return false;
    };
    if (checked("Bytes Sent"))
        drawRateLayer(index, c.get(), false);
    if (checked("Bytes Read"))
        drawRateLayer(index, c.get(), true);
    if (checked("State"))
        drawStateLayer(index, c.get());
    m_viewer->syncDateAxisWithViewPort(QStringLiteral("x"), c->xAxis());
    c->xAxis().setTickDensity(50);
    // The stamp is written upwards, so the chart's height decides how much text fits. At a height
    // of 400 the middle wording is used.
    const QString lead = H >= 500 ? QStringLiteral("Image from VESK NTRIP Caster,  ")
        : H >= 350               ? QStringLiteral("VESK NTRIP Caster, ")
                                 : QStringLiteral("VESK, ");
    c->addText(m.stampX, H / 2.0,
               lead + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm")) + QStringLiteral(" UTC"),
               QStringLiteral("arial.ttf"), 8, kLogText, 5, 90);
    c->addText(W - 32, m.top - 19, QStringLiteral("<*img=:/icon/resources/rev2_icons/VESK_48x30clear.png*>"),
               QStringLiteral("arial.ttf"), 8, kLogText, 5);
    // The viewer gets the new chart before m_chart gives up the old one, so it never holds a
    // pointer to a deleted chart. After the move c is empty, which is why the hot spots are taken
    // from m_chart.
    m_viewer->setChart(c.get());
    m_chart = std::move(c);
    m_viewer->setHotSpots(m_chart->hotSpots(
        QStringLiteral("{dataSetName} {xLabel}was: {value|1,.} BPS \nat {x|hh:nn:ss a - w dd MMM yyyy} UTC")));
}

void LogViewerBase::drawRateLayer(int streamIndex, XYChart *c, bool read)
{
    const LogStream &stream = m_data.streams[streamIndex];
    const int n = stream.samples.size();
    QVector<double> rate = LogViewerData::rates(stream, read);
    LogViewerData::dropRateOutliers(rate.data(), rate.size(), read ? 3 : 15);
    // A single sample encloses no interval and so has no rate. The check must come before
    // rate.last(), which requires a filled list.
    if (n < 2)
        return;
    // The last step runs up to the last sample's time.
    rate << rate.last();
    QVector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = stream.samples[i].time;
    ChartLayer &layer = c->addLayer(ChartLayer::StepLine);
    layer.addDataSet(rate, read ? 0x0000AA : 0xE63232,
                     read ? QStringLiteral("Ave. Bytes Read") : QStringLiteral("Ave. Bytes Sent"));
    layer.setLineWidth(read ? (n < 3001 ? 2 : 1) : 1);
    layer.setXData(x);
    // Both rates share this axis, so the layer drawn last names it. With both boxes ticked that is
    // the read layer, because drawChart adds it second.
    c->yAxis().setTitle(read ? QStringLiteral("Bytes per Second") : QStringLiteral("Ave Bytes per Second"));
}

void LogViewerBase::drawStateLayer(int streamIndex, XYChart *c)
{
    const LogStream &stream = m_data.streams[streamIndex];
    const int n = stream.samples.size();
    QVector<double> x(n), up(n), down(n);
    for (int j = 0; j < n; ++j) {
        x[j] = stream.samples[j].time;
        // The two lines mirror each other: a connected sample has up 1 and down 0, a disconnected
        // one 0 and 1. They are transparent and serve only as the edges of the band.
        up[j] = stream.samples[j].connected ? 1.0 : 0.0;
        down[j] = 1 - up[j];
    }
    ChartLayer &layer = c->addLayer(ChartLayer::StepLine);
    layer.addDataSet(up, kLogTransparent);
    layer.addDataSet(down, kLogTransparent);
    layer.setXData(x);
    layer.setLegendVisible(false);
    // The band is filled where the stream was connected.
    ChartLayer &band = c->addLayer(ChartLayer::InterLine);
    // Sets 0 and 1 are up and down in the order they were added above. The first colour fills
    // where up lies over down, and the transparent one applies where they are swapped, so
    // exchanging the sets would mark the outages instead.
    band.setBand(&layer, 0, &layer, 1, 0x8030C0D0, kLogTransparent);
    ChartAxis &axis = c->addAxis();
    axis.setTitle(QStringLiteral("State"));
    axis.setLabels({QStringLiteral("Off"), QStringLiteral("On")});
    // Index 1 is the axis added just above. On the main axis, values of 0 and 1 would be flattened
    // by the byte rates.
    layer.setYAxis(1);
    band.setYAxis(1);
    const double start = m_viewer->valueAtViewPort(QStringLiteral("x"), m_viewer->viewPortLeft());
    const double end = m_viewer->valueAtViewPort(QStringLiteral("x"), m_viewer->viewPortLeft() + m_viewer->viewPortWidth());
    // The search gives a fractional position, and rounding outwards takes in the samples around
    // the visible part: 12.4 becomes 12 and 57.2 becomes 58. The caption therefore gives the times
    // of real samples, which can lie slightly outside the view.
    const int i0 = int(std::floor(ChartMath::bSearch(x, start)));
    const int i1 = int(std::ceil(ChartMath::bSearch(x, end)));
    // A negative position leaves the band and axis in place and skips only the caption.
    if (i0 < 0 || i1 < 0)
        return;
    const double first = x[i0], last = x[i1];
    QString caption = QStringLiteral("Plotted <*font=timesbd.ttf*>%1<*/font*>, starting from %2")
                          .arg(durationText(qint64((last - first) * 1000), false, true),
                               logUtcText(first, QStringLiteral("ddd MMMM dd yyyy HH:mm:ss")) + QStringLiteral(" (UTC)"));
    // At the window's first size one line ran past the chart's right edge:
    // the start time then goes on a second line, below the first.
    const QFont captionFont = ChartText::font(QStringLiteral("arial.ttf"), 8);
    if (ChartText::size(caption, captionFont).width() > c->width() - 16)
        caption.replace(QStringLiteral(", starting from "), QStringLiteral(",<*br*>starting from "));
    c->addText(8, c->height() - 39 - ChartText::size(QStringLiteral("0"), captionFont).height(), caption,
               QStringLiteral("arial.ttf"), 8, kLogText, 7);
}

void LogViewerBase::onViewPortChanged()
{
    // The chart is rebuilt only if the viewer asks for it, but the scroll bar follows each view
    // port change.
    if (m_streamTree->currentItem() && m_viewer->wantsChartUpdate())
        drawChart(m_streamTree->currentItem());
    updateScrollbar();
}

void LogViewerBase::updateScrollbar()
{
    const double width = m_viewer->viewPortWidth();
    // Setting the value would otherwise emit valueChanged and send the change back to the view
    // port through onChartScrollBarChanged. The previous blocking state is restored at the end
    // rather than simply switched off.
    const bool blocked = m_scrollBar->blockSignals(true);
    m_scrollBar->setEnabled(width < 1);
    // The full range is mapped to 1000000000 steps, fine enough for deep zooms and still within an
    // int. With width 0.25 and left edge 0.5 the page is 250000000, the range ends at 750000000
    // and the value is 500000000. A single step is at most 10000000, one hundredth of the full
    // range.
    const int page = int(std::ceil(width * 1000000000.0));
    m_scrollBar->setPageStep(page);
    m_scrollBar->setSingleStep(qMin(page, 10000000));
    m_scrollBar->setRange(0, 1000000000 - page);
    m_scrollBar->setValue(int(m_viewer->viewPortLeft() * 1000000000.0 + 0.5));
    m_scrollBar->blockSignals(blocked);
}

void LogViewerBase::onChartScrollBarChanged(int value)
{
    // A change that arises while the viewer is already handling a view port change is ignored, so
    // the two cannot keep triggering each other.
    if (m_viewer->inViewPortChangedHandling())
        return;
    // Page step plus maximum is again the 1000000000 of updateScrollbar, so this reverses its
    // scaling: 500000000 / (250000000 + 750000000) gives 0.5.
    m_viewer->setViewPortLeft(double(value) / (m_scrollBar->pageStep() + m_scrollBar->maximum()));
    m_viewer->requestViewPortUpdate(true, false);
}

void LogViewerBase::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A resize can arrive before buildShared has created the tree, hence the null check. The chart
    // is a picture of fixed size, so it is drawn anew for the changed panel.
    if (m_streamTree && m_streamTree->currentItem())
        drawChart(m_streamTree->currentItem());
}

QString LogViewerBase::stationName() const
{
    QTreeWidgetItem *item = m_streamTree->currentItem();
    if (!item)
        return QString();
    // Works for a station as well as for one of its check boxes. The text returned still contains
    // the sample count in brackets.
    return item->parent() ? item->parent()->text(0) : item->text(0);
}

void LogViewerBase::onHelpChartButtonPressed()
{
    if (m_ctx.server)
        m_ctx.server->labels().openKnowledgeBasePage(QStringLiteral("advanced-topics"));
}

bool LogViewerBase::saveChartTo(const QString &path)
{
    QString error;
    // With no chart drawn yet, the failure is logged with an empty reason, since saveAs is not
    // reached.
    if (!m_chart || !m_chart->saveAs(path, &error)) {
        log(QStringLiteral("The chart could not be saved to: %1 (%2)").arg(path.toHtmlEscaped(), error.toHtmlEscaped()), 2);
        return false;
    }
    log(QStringLiteral("Chart of %1 saved to %2").arg(stationName().toHtmlEscaped(), path.toHtmlEscaped()), 6);
    return true;
}

void LogViewerBase::onSaveChartButtonPressed()
{
    if (!m_streamTree->currentItem()) {
        QMessageBox::warning(this, QStringLiteral("Save Chart"), QStringLiteral("Please select a target stream to plot."));
        return;
    }
    // The station name goes through fileSafeName because it becomes part of a path. The UTC time,
    // down to the second, keeps suggestions for the same station apart.
    const QString path = QStringLiteral("%1/%2_Chart_%3")
                             .arg(QDir::cleanPath(m_ctx.logFolder), fileSafeName(stationName()),
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyMMdd_hhmmss")));
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save... "), path, XYChart::saveFilter());
    // A selected entry does not guarantee a chart, because drawChart returns early for a stream
    // without samples, so m_chart is checked as well.
    if (!chosen.isEmpty() && m_chart)
        saveChartTo(chosen);
}

void LogViewerBase::printTo(QPrinter *printer)
{
    if (!m_chart)
        return;
    const QImage image = QImage::fromData(m_chart->pngBytes(), "PNG");
    QPainter p(printer);
    // The picture is drawn at its own pixel size without scaling, so the window's size decides the
    // printed size. The caption's baseline is 10 units below the picture: a height of 378 ends at
    // 388 and the text sits at 398.
    p.drawImage(20, 10, image);
    QString station = stationName();
    station.replace(QLatin1Char('/'), QStringLiteral(" / "));
    const QString host = m_ctx.server ? m_ctx.server->advertisedHost(0) : QString();
    p.drawText(20, image.height() + 20,
               QStringLiteral("Base Station: %1 [From VESK:%2 %3 %4]").arg(station, QStringLiteral(VESK_RELEASE), host, QString()));
}

void LogViewerBase::onPrintButtonPressed()
{
    if (!m_streamTree->currentItem()) {
        QMessageBox::warning(this, QStringLiteral("Print a Base Station Chart"),
                             QStringLiteral("Please select a Base Station to print.<br><br>Double Click on one of the Base "
                                            "Stations at right,<br><br>Resize the window to control the printed image "
                                            "size."));
        return;
    }
    // Screen resolution makes one chart pixel one printer unit. At a high printer resolution the
    // unscaled picture would come out very small.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printTo(&printer);
}

bool LogViewerBase::mailChartTo(const QString &recipientText, bool copyAdmin)
{
    ChartMailing target;
    // prepare either fills target with the recipient and the path of the document to send or
    // returns false, which ends the mailing before anything is queued. It gets a callback for its
    // messages so that they appear under this window's log tag.
    if (!ChartMailing::prepare(m_ctx.server, m_ctx.mail, m_chart.get(), recipientText, copyAdmin,
                               [this](const QString &text, int level) { log(text, level); }, &target))
        return false;
    const QString &address = target.address, &name = target.name, &path = target.path;
    // From here on the copy flag is the one prepare settled on, so both the mail and the log line
    // follow it rather than the caller's wish.
    copyAdmin = target.copyAdmin;
    QString report = stationName();
    report.replace(QLatin1Char('/'), QStringLiteral(" / "));
    // Drops the sample count: "ABCD (1,234)" becomes "ABCD ". The space left at the end is trimmed
    // only for the log line.
    report = report.section(QLatin1Char('('), 0, 0);
    if (!m_ctx.mail->sendDocument(address, name, QStringLiteral("Base Station Report: %1").arg(report), path, copyAdmin))
        return false;
    log(QStringLiteral("An eMail with the Base Station chart: <font color=blue><b>%1</b></font>, was queued for: <font "
                       "color=green><b>%2  &lt;%3&gt;</b></font> %4")
            .arg(report.trimmed().toHtmlEscaped(), name.toHtmlEscaped(), address.toHtmlEscaped(),
                 copyAdmin ? QStringLiteral("[CC to Caster admin]") : QString()),
        4);
    return true;
}

void LogViewerBase::onEmailButtonPressed()
{
    if (!m_streamTree->currentItem()) {
        QMessageBox::warning(this, QStringLiteral("eMail a Base Station Chart"),
                             QStringLiteral("Please select a Base Station to send.<br><br>Double Click on one of the Base "
                                            "Stations at right,<br><br>Resize the window to control the final image size."));
        return;
    }
    QString report = stationName();
    report.replace(QLatin1Char('/'), QStringLiteral(" / "));
    report = report.section(QLatin1Char('('), 0, 0);
    auto *ask = new getEmailAddrDialog(this, m_ctx.console, report, QString(), QString());
    ask->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once, so the mailing happens in this handler, while the dialog still exists
    // and its fields can be read. The chart and station name are taken at that moment. Passing
    // this as context drops the handler if the window is destroyed first.
    connect(ask, &QDialog::finished, this, [this, ask](int result) {
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Sending eMail cancelled"), 6);
            return;
        }
        mailChartTo(ask->text(), ask->isChecked());
    });
    ask->open();
}

// ---- LogViewer ----

LogViewer::LogViewer(const LogViewerContext &context, QWidget *parent)
    : LogViewerBase(context, QStringLiteral("LogView"), parent)
{
    setWindowTitle(baseTitle());
    // The least size is what the panels need (more than 480 x 210: the
    // chart panel alone takes 350 x 250), so no control is squeezed.
    buildShared(false);
    m_smoothBox = new QCheckBox(QStringLiteral("Smooth"), m_logGroup);
    m_smoothBox->setToolTip(QStringLiteral("When checked, the data set is smoothed to remove outliers"));
    m_smoothBox->setChecked(true);
    m_mergeIpsBox = new QCheckBox(QStringLiteral("Merge IPs"), m_logGroup);
    m_mergeIpsBox->setToolTip(QStringLiteral("When checked, different IPs used by inbound Data Streams are merged"));
    m_mergeIpsBox->setChecked(true);
    m_filterBox = new QCheckBox(QStringLiteral("Filter Base Station List"), m_logGroup);
    m_filterBox->setToolTip(QStringLiteral("<nobr>When checked, only matching entries are loaded.<nobr><br><nobr>Use this "
                                           "to conserve memory when loading very large log files.<nobr>"));
    m_filterEdit = new QLineEdit(m_logGroup);
    m_filterEdit->setToolTip(QStringLiteral("<nobr>The text to filter on,</nobr><br><nobr>Only entries containing this "
                                            "string will be loaded.</nobr><br><nobr>The string is limited to valid mountPt "
                                            "content.</nobr><br><nobr>The match is not case sensitive.</nobr>"));
    m_filterEdit->setPlaceholderText(QStringLiteral("filter entries to match text..."));
    // The pattern lists forbidden characters, among them space, dot, colon and slash, so an
    // address or a path cannot be typed as a filter, while "ABC_1" can.
    m_filterEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^!#$%&*(){}|<>?@=+,;.:/ \\\\[\\]\\^]+")), m_filterEdit));

    auto *group = new QVBoxLayout(m_logGroup);
    auto *row1 = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(m_weeksRadio), static_cast<QWidget *>(m_weeksCombo)})
        row1->addWidget(w);
    row1->addStretch();
    for (QWidget *w : {static_cast<QWidget *>(m_goButton), static_cast<QWidget *>(m_cancelButton),
                       static_cast<QWidget *>(m_smoothBox), static_cast<QWidget *>(m_mergeIpsBox)})
        row1->addWidget(w);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_fileRadio);
    row2->addWidget(m_pathEdit);
    row2->addWidget(m_loadButton);
    auto *row3 = new QHBoxLayout;
    row3->addWidget(m_filterBox);
    row3->addWidget(m_filterEdit);
    group->addLayout(row1);
    group->addLayout(row2);
    group->addLayout(row3);
    auto *left = new QVBoxLayout(m_leftPanel);
    left->addWidget(m_logGroup);
    left->addWidget(m_streamTree);
    left->addWidget(m_progressBar);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_saveButton, m_infoButton, m_printButton, m_emailButton})
        buttons->addWidget(b);
    left->addLayout(buttons);
    m_rightPanel->setMinimumSize(350, 250);

    // Connected after buildShared has filled the combo. Adding the first entry changes the index
    // from -1 to 0, which would otherwise already replace the window title.
    connect(m_weeksCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &LogViewer::onFilePeriodComboChanged);
    connect(m_goButton, &QPushButton::pressed, this, &LogViewer::onGoButtonPressed);
    connect(m_loadButton, &QPushButton::pressed, this, &LogViewer::onBrowseFileButtonPressed);
    connect(m_smoothBox, &QCheckBox::clicked, this, &LogViewer::onChkBxSmoothClicked);
    connect(m_mergeIpsBox, &QCheckBox::clicked, this, &LogViewer::onChkBxMergeIPsClicked);
    connect(m_filterBox, &QCheckBox::clicked, this, &LogViewer::onChkBoxFilterClicked);
    connect(m_filterEdit, &QLineEdit::editingFinished, this, &LogViewer::onCheckForFilterText);
    // The radio buttons are connected by now, so this also runs onLoadDataRadioChanged, which
    // enables the period combo and disables the file path and its button.
    m_weeksRadio->setChecked(true);
    // Has to stay last: it may start a load, which at once reads the filter box through
    // loadOptions and disables the check boxes through loadControls.
    placeAndShow(m_rightPanel, QSize(800, 350));
}

QString LogViewer::baseTitle() const
{
    return QStringLiteral("Weekly Base Station Log Data");
}

QList<QWidget *> LogViewer::loadControls() const
{
    return LogViewerBase::loadControls() << m_smoothBox << m_mergeIpsBox << m_filterBox << m_filterEdit;
}

LogLoadOptions LogViewer::loadOptions() const
{
    LogLoadOptions o;
    o.mode = LogLoadOptions::Streams;
    // The merge choice comes from the member, not from the check box, so a change takes effect
    // only once onChkBxMergeIPsClicked has copied it. The options are a snapshot, and later clicks
    // do not affect a running load.
    o.mergeIps = m_mergeIps;
    o.ownAddress = m_ctx.ownAddress;
    o.ownPort = m_ctx.ownPort;
    o.verbose = m_ctx.verbose;
    if (m_filterBox->isChecked())
        o.filter = m_filterEdit->text().trimmed();
    return o;
}

void LogViewer::afterLoad()
{
    // Smoothing changes the samples in m_data themselves, so the raw values are gone afterwards
    // and switching it off needs a new load. It comes before the tree is filled, so the labels
    // count the samples that will be drawn.
    if (m_smoothBox->isChecked())
        for (LogStream &s : m_data.streams)
            LogViewerData::smoothStream(s);
    populateTreeWidget();
    if (m_streamTree->currentItem())
        drawChart(m_streamTree->currentItem());
    m_goButton->setText(QStringLiteral("Go"));
    // Only a load started by Go gets the base title back. Other loads, such as the one at
    // start-up, keep the last title written by showProgress, which names the file.
    if (m_resetTitleAfterLoad)
        setWindowTitle(baseTitle());
    m_resetTitleAfterLoad = false;
}

void LogViewer::onFilePeriodComboChanged(int index)
{
    // Choosing a period only announces what Go would load; nothing is read until the button is
    // pressed.
    setWindowTitle(QStringLiteral("%1, Will load %2 weeks, Press 'Go' to start")
                       .arg(baseTitle())
                       .arg(LogViewerData::weeksOfPeriod(index)));
}

void LogViewer::onGoButtonPressed()
{
    // Checked before the titles and button text change, because startLoad would ignore the second
    // request and leave those texts describing a load that never began.
    if (isLoading())
        return;
    setWindowTitle(QStringLiteral("Loading... "));
    m_logGroup->setTitle(QStringLiteral("Start file loads..."));
    m_goButton->setText(QStringLiteral("..."));
    m_resetTitleAfterLoad = true;
    if (m_weeksRadio->isChecked()) {
        startWeeksLoad(LogViewerData::weeksOfPeriod(m_weeksCombo->currentIndex()));
    } else if (m_fileRadio->isChecked()) {
        const QString path = m_pathEdit->text();
        if (QFileInfo::exists(path)) {
            setWindowTitle(QStringLiteral("Loading requested file (.../%1)").arg(pathLeafName(path)));
            m_logGroup->setTitle(QStringLiteral("Loading file..."));
            startLoad({path}, 1);
        } else {
            // No load starts in this case, so afterLoad will not run, and the button text and
            // window title are put back here.
            m_logGroup->setTitle(QStringLiteral("No file to load, exit."));
            m_goButton->setText(QStringLiteral("Go"));
            setWindowTitle(baseTitle());
        }
    }
}

void LogViewer::loadChosenFile(const QString &path)
{
    m_pathEdit->setText(path);
    m_logGroup->setTitle(QStringLiteral("Loading file..."));
    startLoad({path}, 1);
}

void LogViewer::onBrowseFileButtonPressed()
{
    QString start;
    if (!m_pathEdit->text().isEmpty()) {
        start = dirOfPath(m_pathEdit->text());
    } else {
        // With an empty path field the dialog starts in the VESKlogs folder below the configured
        // data folder, or below the program's folder if none is set: "/data" becomes
        // "/data/VESKlogs".
        start = AppSettings::instance()->getLog(QStringLiteral("dataFilePath"), QCoreApplication::applicationDirPath()).toString();
        if (!start.endsWith(QLatin1Char('/')))
            start += QLatin1Char('/');
        start += QStringLiteral("VESKlogs");
    }
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Select a Weekly Connections Log file (*.cvs)... "),
                                                        start,
                                                        QStringLiteral("VESK weekly Logs (WklyCo*.csv);;CSV (*.csv);;TXT "
                                                                       "(*.txt);;All (*.*)"));
    // A running load is ruled out here because loadChosenFile replaces the path and title before
    // startLoad gets the chance to refuse.
    if (!chosen.isEmpty() && QFileInfo::exists(chosen) && !isLoading())
        loadChosenFile(chosen);
}

void LogViewer::onChkBxSmoothClicked()
{
    log(QStringLiteral("Base Station log chart data smoothing logic has been <b>%1</b>.")
            .arg(m_smoothBox->isChecked() ? QStringLiteral("enabled") : QStringLiteral("disabled")),
        6);
    // The raw samples are not kept next to the smoothed ones, so either direction of the switch
    // means reading the files again.
    onGoButtonPressed();
}

void LogViewer::onChkBxMergeIPsClicked()
{
    // Must be set before onGoButtonPressed, because loadOptions reads this member when the reload
    // starts.
    m_mergeIps = m_mergeIpsBox->isChecked();
    log(m_mergeIps ? QStringLiteral("Different IPs used for PUSH-In Data Streams will be <b>merged into one chart</b>, "
                                    "reloading data set...")
                   : QStringLiteral("Different IPs used for PUSH-In Data Streams will be <b>shown in seperate charts</b>, "
                                    "reloading data set..."),
        4);
    onGoButtonPressed();
}

void LogViewer::onChkBoxFilterClicked(bool checked)
{
    if (m_ctx.verbose)
        log(QStringLiteral("In LogViewer::onFilterChkBoxClicked(%1), with filter string: <b>%2</b>")
                .arg(checked ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), m_filterEdit->text().toHtmlEscaped()),
            4);
    // The filter is applied while the files are read, so entries left out are not in memory.
    // Clearing the box therefore needs a reload just as setting it does.
    onGoButtonPressed();
}

void LogViewer::onCheckForFilterText()
{
    if (m_filterEdit->text().isEmpty())
        m_filterBox->setChecked(false);
}
