/*
 * Shows the caster's run time counts as charts, with a tree of reports and options on the left and
 * the zoomable chart above a full span strip on the right. A click in the tree runs onItemClicked,
 * which loads the records through loadReport and calls drawChart(true); zooming, panning and
 * resizing redraw the loaded data with drawChart(false). m_counters, m_series, m_seriesNames and
 * m_plotFlags are matched by position and must change together. m_chart and m_overview own the
 * drawn charts, while the two viewers are handed plain pointers to them.
 */
#include "ui/cntsviewer.h"

#include "caster/server/theserver.h"
#include "datafiles/runcounts.h"
#include "foundation/console.h"
#include "foundation/textlists.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "streams/charttime.h"
#include "ui/chartformat.h"
#include "ui/chartmailing.h"
#include "ui/chartmath.h"
#include "ui/charttext.h"
#include "ui/countvieweritem.h"
#include "ui/emailaddrdialog.h"
#include "ui/qchartviewer.h"
#include "ui/qviewportcontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {
const quint32 kCntsBackground = 0xFFFF0000u, kCntsText = 0xFFFF0002u;
const double NV = ChartMath::NoValue;

// One entry of the report tree. The counters are indexes into the counts of a RunCountRecord, and
// their order sets the order of the loaded series. Each number in off also appears in counters.
struct Report
{
    const char *title;
    QList<int> counters, off;
};

// Both ends are included, so range(60, 78) gives 19 numbers.
QList<int> range(int a, int b)
{
    QList<int> r;
    for (int i = a; i <= b; ++i)
        r << i;
    return r;
}

const QList<Report> &reports()
{
    static const QList<Report> r = {
        {"Basic Caster Use", {26, 20, 21, 1, 2, 12, 13, 14, 15, 17, 58, 16, 83}, {16, 1, 2, 12, 13, 14, 15, 83}},
        {"Client Connections", {26, 92, 93, 1, 59, 12, 13, 14, 15, 17}, {92, 93, 1, 59, 12, 13, 14, 15}},
        {"Client Data Use", {26, 92, 93, 3, 4, 5, 6, 7, 8}, {92, 93, 3, 4}},
        {"Base Station Counts ", {27, 32, 37, 42, 48, 53}, {}},
        {"Connection Types Summary", {29, 30, 31, 34, 35, 36, 39, 40, 41, 45, 46, 47, 50, 51, 52}, {31, 36, 41, 47, 52}},
        {"Remote-Relay Use", {27, 28, 29, 30, 31, 63, 64, 65}, {31, 63, 64, 65}},
        {"PUSH_In Use", {32, 33, 34, 35, 36, 66, 67, 68}, {36, 66, 67, 68}},
        {"PUSH_Out Use", {37, 38, 39, 40, 41, 69, 70, 71}, {41, 69, 70, 71}},
        {"Raw TCP/IP Use", {42, 44, 45, 46, 47, 72, 73, 74}, {47, 72, 73, 74}},
        {"Serial Port Use", {48, 49, 50, 51, 52, 75, 76, 77}, {52, 75, 76, 77}},
        {"IP Use", {17, 7, 5, 6}, {}},
        {"Process Counts", {22, 23, 24, 81, 82}, {}},
        {"Memory Usage", {85, 81, 82, 86, 87, 22, 23, 24}, {86, 87, 22, 23, 24}},
        {"Disk Space Remaining", {88, 89, 90, 91}, {}},
        {"Offline Base Stations", range(60, 78), range(63, 78)},
    };
    return r;
}

// The position of an entry is the index handed to RunCounts for the data set, its capacity and its
// period names, so this order must match the order of the data sets there.
const char *const kSpans[] = {" 4 Hours /  1 minute", "24 Hours /  5 minutes", "72 Hours / 15 minutes",
                              " 7 Days  /  1 Hour",   "14 Days  /  4 Hours",   "31 Days  / 12 Hours",
                              " 1 Year  /  1 Day",    " 3 Years /  1 Week"};

// The format is one of QDateTime, where MM is the month and mm the minute. The patterns of
// ChartFormat differ, with mm for the month and nn for the minute, so the two kinds cannot be
// swapped.
QString cntsUtcText(double chartTime, const QString &format)
{
    return QDateTime::fromSecsSinceEpoch(unixSecondsOfChartTime(chartTime), Qt::UTC).toString(format);
}
} // namespace

CntsViewer::CntsViewer(Console *console, bool verbose, const QString &dataFolder, const QByteArray &geometry,
                       TheServer *server, RunCounts *runCounts, MailClient *mail, QWidget *parent)
    : QDialog(parent), m_server(server), m_runCounts(runCounts), m_mail(mail), m_console(console), m_verbose(verbose),
      m_dataFolder(dataFolder)
{
    setWindowTitle(QStringLiteral("Caster wide Run Time Counts / Summaries / Charts"));
    setMinimumSize(653, 350);
    setModal(false);
    setSizeGripEnabled(true);

    m_leftPanel = new QFrame(this);
    m_leftPanel->setFrameShape(QFrame::StyledPanel);
    m_leftPanel->setMinimumSize(250, 300);
    auto *left = new QVBoxLayout(m_leftPanel);
    auto *group = new QGroupBox(QStringLiteral("Select the Time Span and Bins"), m_leftPanel);
    auto *grid = new QVBoxLayout(group);
    // Puts two widgets on one line of the group, with the stretch between them pushing the second
    // to the right edge.
    auto row = [grid](QWidget *a, QWidget *b) {
        auto *h = new QHBoxLayout;
        h->addWidget(a);
        h->addStretch();
        h->addWidget(b);
        grid->addLayout(h);
    };
    m_spanCombo = new QComboBox(group);
    m_spanCombo->setMinimumWidth(100);
    // Its chosen span shows whole, however narrow the panel.
    m_spanCombo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_spanCombo->setToolTip(QStringLiteral("The span of data to load"));
    for (const char *s : kSpans)
        m_spanCombo->addItem(QString::fromLatin1(s));
    auto box = [group](const char *text, const char *tip, bool checked) {
        auto *b = new QCheckBox(QString::fromLatin1(text), group);
        b->setToolTip(QString::fromLatin1(tip));
        b->setChecked(checked);
        return b;
    };
    m_showTips = box("Show Tips",
                     "<nobr>Show data details as tool tips when mouse is hovered over charts</nobr><br>Causes slightly "
                     "longer rendering times.",
                     true);
    m_showOnOff = box("Show On/Off",
                      "<nobr>Overlay&nbsp;VESK&nbsp;Caster</nobr><br><nobr><i>On-Line</i>,&nbsp;and&nbsp;<i>Off-Line</i>"
                      "</nobr><br><nobr>time events in the chart.</nobr>",
                      true);
    m_removeJumps = box("Remove Data Jumps",
                        "<nobr>Large discontinuities in each data set are removed.</nobr><br><nobr>These can occur due "
                        "to rapid changes when the Caster is started or stopped.</nobr>",
                        true);
    m_startFullScale = box("Start Full Scale",
                           "<nobr>When checked, the full 100% span of the data is displayed initially.</nobr><br><nobr>"
                           "When not checked, the most current 25% of the span is displayed initially.</nobr>",
                           false);
    m_printLandscape = box("Print as Landscape",
                           "<nobr>Print layout will default to Landscape orientation.</nobr><br><nobr>You can change "
                           "this in the print dialog as well.</nobr>",
                           false);
    row(m_spanCombo, m_showTips);
    row(m_showOnOff, m_removeJumps);
    row(m_startFullScale, m_printLandscape);
    left->addWidget(group);
    m_tree = new QTreeWidget(m_leftPanel);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setColumnCount(2);
    m_tree->setColumnHidden(1, true);
    m_tree->setHeaderLabel(QStringLiteral("Select a Report Type"));
    m_tree->setToolTip(QStringLiteral("Select which report to plot<br>Checkboxes control which are plotted"));
    left->addWidget(m_tree);
    auto *buttons = new QHBoxLayout;
    m_save = new QPushButton(QIcon(QStringLiteral(":/icon/save")), QStringLiteral("Save"), m_leftPanel);
    m_info = new QPushButton(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")), QStringLiteral("Info"), m_leftPanel);
    m_print = new QPushButton(QIcon(QStringLiteral(":/icon/resources/icons/print.png")), QStringLiteral("Print"), m_leftPanel);
    m_print->setToolTip(QStringLiteral("<nobr>Send this chart to the printer.</nobr>"));
    m_email = new QPushButton(QIcon(QStringLiteral(":/icon/resources/icons/email.png")), QStringLiteral("Email"), m_leftPanel);
    m_email->setToolTip(QStringLiteral("<nobr>Send this chart to an eMail recipient.</nobr>"));
    for (QPushButton *b : {m_save, m_info, m_print, m_email})
        buttons->addWidget(b);
    left->addLayout(buttons);

    m_rightPanel = new QFrame(this);
    auto *right = new QVBoxLayout(m_rightPanel);
    m_viewer = new QChartViewer(m_rightPanel);
    m_viewPortControl = new QViewPortControl(m_rightPanel);
    m_viewPortControl->setToolTip(
        QStringLiteral("Use Hints:<br><nobr>Click and drag the mouse to <b>pan view</b><br></nobr><nobr>Grab the "
                       "highlighed edge to <b>change span</b><br></nobr><nobr>Roll the wheel in or out to <b>change "
                       "zoom</b>.</nobr>"));
    // The charts are drawn to the panel's size; their own sizes never push
    // the window, so it can shrink as well as grow.
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(4);
    m_viewer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_viewPortControl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_viewPortControl->setFixedHeight(90);
    right->addWidget(m_viewer, 1);
    right->addWidget(m_viewPortControl);
    m_viewer->setZoomAxes(0);
    m_viewer->setWheelZoomFactor(1.1);
    m_viewer->setMouseMode(QChartViewer::MouseScroll);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_leftPanel);
    splitter->addWidget(m_rightPanel);
    splitter->setChildrenCollapsible(false);
    // The right panel takes the extra width when the window grows.
    splitter->setStretchFactor(1, 5);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    for (QWidget *w : {static_cast<QWidget *>(m_rightPanel), static_cast<QWidget *>(this)})
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Connected after the entries were added: filling an empty combo box selects its first entry
    // and emits this signal, which would have run the slot before m_tree existed.
    connect(m_spanCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CntsViewer::onSpanPeriodComboChanged);
    // These two boxes change only how the loaded data are drawn, so a redraw that keeps the
    // present view is enough.
    connect(m_showTips, &QCheckBox::clicked, this, [this]() { onDisplayOptionsChanged(false); });
    connect(m_showOnOff, &QCheckBox::clicked, this, [this]() { onDisplayOptionsChanged(false); });
    // These boxes go through redoChart, which loads the records again and resets the view. Jump
    // removal needs that, because it overwrites values in m_series and cannot be undone there.
    for (QCheckBox *b : {m_removeJumps, m_startFullScale, m_printLandscape})
        connect(b, &QCheckBox::clicked, this, &CntsViewer::redoChart);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { onItemClicked(item); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { onItemDblClicked(item); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CntsViewer::onTopItemExpanded);
    connect(m_save, &QPushButton::pressed, this, &CntsViewer::onSaveChartButtonPressed);
    connect(m_info, &QPushButton::pressed, this, &CntsViewer::onHelpChartButtonPressed);
    connect(m_print, &QPushButton::pressed, this, &CntsViewer::onPrintButtonPressed);
    connect(m_email, &QPushButton::pressed, this, &CntsViewer::onEmailButtonPressed);
    connect(m_viewer, &QChartViewer::viewPortChanged, this, &CntsViewer::onViewPortChanged);
    connect(m_viewer, &QChartViewer::mouseMovePlotArea, this, &CntsViewer::onMouseMovePlotArea);

    populateTreeWidget();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    else
        resize(990, 700);
    selectSpan(0);
    show();
    // The left panel stays narrow as the window grows, but is never
    // narrower than its captions need in the font it shows (a larger font
    // needs more than 350 pixels).
    m_leftPanel->setMaximumWidth(qMax(350, m_leftPanel->sizeHint().width()));
    // A real change of size makes Qt deliver another resizeEvent, so the placeholder is drawn
    // again after the width limit of the left panel has been set.
    resize(width() + 1, height() + 1);
}

CntsViewer::~CntsViewer()
{
    log(QStringLiteral("Runtime count charting dialog dismissed."), 6);
    // The charts belong to members that are destroyed right after this body, while the viewers are
    // child widgets that live until the QWidget base is destroyed. Detaching first keeps them from
    // holding pointers to charts that are gone.
    m_viewer->setChart(nullptr);
    m_viewPortControl->setChart(nullptr);
}

void CntsViewer::log(const QString &text, int level) const
{
    // Without a console the notes are dropped, so callers need no check of their own.
    if (m_console)
        m_console->addEntry(QStringLiteral("000"), QStringLiteral("CntsV"), text, false, level, 0);
}

quint32 CntsViewer::seriesColor(int k)
{
    static const quint32 colors[] = {0xFF1111, 0x11FF00, 0x008000, 0x800000, 0xC0C0C0, 0x0080A0,
                                     0x5050FF, 0x809000, 0x000080, 0xEEEEEE, 0x808000, 0xF0F6FF,
                                     0x33FF33, 0xDDDDDD, 0x00FF00, 0xA0C0FF, 0xFF3355, 0x3383CC};
    return k >= 0 && k < int(sizeof colors / sizeof colors[0]) ? colors[k] : 0xFFFFFFFFu;
}

// Works in two passes over the series and replaces outliers by gaps in place. In 10, 12, 11, 500
// the first pass finds the level 43 / 4 = 10.75, and the second turns 500 into a gap because it is
// not below ten times that level, 107.5. Zeros and existing gaps are passed over in both passes
// and stay as they are.
void CntsViewer::removeJumps(QVector<double> &values)
{
    // The running level of the series, then every value far above it goes.
    double sum = 0;
    int count = 1;
    for (double v : values) {
        if (v == 0 || ChartMath::isNoValue(v) || v >= 2147483647.0)
            continue;
        // The first usable value seeds the sum while count already stands at 1, and it is then
        // added again below. It therefore weighs double, but sum / count remains a true mean:
        // after a first value of 10 the sum is 20 and the count 2.
        if (sum == 0)
            sum = v;
        // A value joins the level only while it is below ten times the mean so far, so a spike
        // cannot raise the level it is measured against.
        if (sum * 10 / count > v) {
            sum += v;
            ++count;
        }
    }
    // Too few values for a level: a lone event is real, not a jump.
    if (count - 1 < 3 || sum <= 0)
        return;
    const double average = sum / count;
    const double base = 4 * average;
    double limit = base;
    int accepted = 0;
    for (double &v : values) {
        if (v == 0 || ChartMath::isNoValue(v))
            continue;
        // Either test lets a value pass. The base test accepts anything below ten times the
        // average; the limit test follows the recent values, so a series that climbs step by step
        // can rise beyond that bound without being cut.
        if (limit * 2.5 > v || base * 2.5 > v) {
            limit = limit * 0.25 + v;
            ++accepted;
            // The limit starts to follow the data with the fourth accepted value; until then it is
            // held at four times the average. At a steady level v it settles near 1.33 v, which
            // lets through values up to about 3.3 v.
            if (accepted < 4)
                limit = average * 4;
        } else {
            v = NV;
        }
    }
}

// Picks the size and angle of the value labels from the room each point has. At 21 pixels per
// point the labels are 8 points high and level, at 18 they are still 8 but stand upright, and at
// 16 or fewer the size is 0, which means no labels.
void CntsViewer::dataLabelStyle(double pixelsPerPoint, double *points, double *angle)
{
    *points = pixelsPerPoint > 45 ? 12 : pixelsPerPoint > 25 ? 10 : pixelsPerPoint > 16 ? 8 : 0;
    *angle = pixelsPerPoint < 20 ? 90 : 0;
}

// Replaces each value by its change from the one before. A difference needs both neighbours, so a
// gap also blanks the point after it: 5, 8, gap, 9, 7 becomes 0, 3, gap, gap, -2.
void CntsViewer::makeDeltas(QVector<double> &values)
{
    // The differences are taken from a copy, because the loop overwrites values that the next step
    // still needs.
    const QVector<double> v = values;
    for (int c = 0; c < v.size(); ++c) {
        if (ChartMath::isNoValue(v[c]) || (c > 0 && ChartMath::isNoValue(v[c - 1])))
            values[c] = NV;
        else
            values[c] = c == 0 ? 0 : v[c] - v[c - 1];
    }
}

void CntsViewer::populateTreeWidget()
{
    m_tree->clear();
    // Clearing the tree deletes its items, so the pointer to the current report must be dropped
    // with them.
    m_currentReport = nullptr;
    for (const Report &r : reports())
        new CountViewerItem(QString::fromLatin1(r.title), m_tree, r.counters, r.off, false);
}

void CntsViewer::selectSpan(int index)
{
    // A combo box without a selection reports -1; the first span is used then, and the box is set
    // to match.
    if (index < 0) {
        m_spanCombo->setCurrentIndex(0);
        index = 0;
    }
    m_spanIndex = index;
    m_periodName = RunCounts::periodName(index);
    m_periodLongName = RunCounts::periodLongName(index);
}

QString CntsViewer::currentReportName() const
{
    return m_currentReport ? m_currentReport->text(0) : QStringLiteral("Empty");
}

int CntsViewer::checkedSeriesCount() const
{
    return int(std::count(m_plotFlags.begin(), m_plotFlags.end(), true));
}

void CntsViewer::onItemClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // A click may land on a report or on one of its entries; both lead to the report. An item with
    // neither children nor a parent leaves no report, and the method stops.
    m_currentReport = item->childCount() > 0 ? item : item->parent();
    if (!m_currentReport)
        return;
    m_currentReport->setExpanded(true);
    // The first child is the delta switch, not a counter. It is read before loadReport, which
    // already needs m_deltaMode to decide whether the series become differences.
    m_deltaMode = m_currentReport->child(0)->checkState(0) != Qt::Unchecked;
    log(QStringLiteral("The system report <b>%1</b> has been plotted.")
            .arg((item->parent() ? item->parent() : m_currentReport)->text(0).toHtmlEscaped()),
        4);
    selectSpan(m_spanCombo->currentIndex());
    loadReport();
    m_plotFlags.clear();
    // Counting starts at 1 to step over the delta switch, so flag i belongs to child i + 1 and to
    // m_series[i].
    for (int i = 1; i < m_currentReport->childCount(); ++i)
        m_plotFlags << (m_currentReport->child(i)->checkState(0) == Qt::Checked);
    // The names come from m_counters, which loadReport has just filled, so this cannot move above
    // that call.
    m_seriesNames = RunCounts::counterNames(m_counters);
    drawChart(true);
}

// Reads the records of the current report and span into m_time and one series per counter, then
// applies jump removal and deltas. The caller must have set m_currentReport, m_spanIndex and
// m_deltaMode. Each series gets exactly one value for every entry of m_time, so one index
// addresses both.
void CntsViewer::loadReport()
{
    m_time.clear();
    m_series.clear();
    m_onOffTimes.clear();
    // The cast relies on the top level items being created as CountViewerItem in
    // populateTreeWidget.
    m_counters = static_cast<CountViewerItem *>(m_currentReport)->counterIndexes();
    // The series exist from here on even when they hold no values. resizeEvent takes a filled
    // m_series as the sign that a report is chosen, so a report without data still shows its own
    // note.
    m_series.resize(m_counters.size());
    if (!m_runCounts)
        return;
    const QVector<RunCountRecord> *set = m_runCounts->dataSet(m_spanIndex);
    const int capacity = m_runCounts->capacity(m_spanIndex);
    const int oldest = RunCounts::oldestIndex(set);
    const int newest = RunCounts::newestIndex(set, oldest);
    if (oldest == 0 && newest == 0)
        log(QStringLiteral("The chart <b>%1</b> cannot be displayed at this time.  There is no data available yet. Once "
                           "VESK has run for a longer period of time, try again.")
                .arg(m_currentReport->text(0).toHtmlEscaped()),
            4);
    const int n = qMin(capacity, set->size());
    const RunCountRecord *previous = nullptr;
    for (int k = 0; k < n; ++k) {
        // The set is a ring read from its oldest record: with 48 records and oldest at 10 the walk
        // covers 10 to 47 and then 0 to 9. When n is 0 the loop does not run, so the remainder is
        // never taken by zero.
        const RunCountRecord &r = set->at((oldest + k) % n);
        // A time of 0 marks a slot without a record.
        if (r.time == 0)
            continue;
        // One late sample is tolerated. With a period of 60 seconds, records 120 seconds apart
        // stay joined, while 180 seconds is a break and puts a gap point 60 seconds after the
        // earlier record.
        if (previous && quint32(r.time - previous->time) > 2 * r.periodSecs) {
            // A break in the samples: every line stops at the end of the
            // sample before it.
            m_time << chartTimeOf(previous->time + previous->periodSecs);
            for (QVector<double> &s : m_series)
                s << NV;
        }
        m_time << chartTimeOf(r.time);
        // The counter index is clamped to 0 to 99, so a number outside the array reads an end
        // entry instead of memory beyond it.
        for (int i = 0; i < m_counters.size(); ++i)
            m_series[i] << double(r.counts[size_t(qBound(0, m_counters[i], 99))]);
        previous = &r;
    }
    if (m_verbose) {
        // Every loaded point with its time in each form the chart uses.
        QString dump = QStringLiteral("The following %L1 time pts were loaded for data array index:%2<br>")
                           .arg(m_time.size())
                           .arg(m_spanIndex);
        for (int i = 0; i < m_time.size(); ++i) {
            const double t = m_time[i];
            dump += QStringLiteral(" TimeIndex:%1, TimeValue:%2, CdTime:%3, UtcValue:%4, QtTime:%5<br>")
                        .arg(i)
                        .arg(t, 0, 'f', 0)
                        .arg(cntsUtcText(t, QStringLiteral("MM/dd/yyyy hh:mm:ss")))
                        .arg(unixSecondsOfChartTime(t))
                        .arg(QLocale::c().toString(QDateTime::fromSecsSinceEpoch(unixSecondsOfChartTime(t), Qt::UTC),
                                                   QStringLiteral("ddd MMMM d yyyy  hh:mm:ss.zz ap"))
                             + QStringLiteral(" UTC"));
        }
        log(dump, 2);
    }
    const QVector<RunCountRecord> *runs = m_runCounts->dataSet(RunCounts::OnOff);
    for (int i = 0; i < qMin(m_runCounts->onOffCount(), runs->size()); ++i) {
        const RunCountRecord &r = runs->at(i);
        // Equal times are kept once, so one event does not get several marks on top of each other.
        if (r.time > 0 && !m_onOffTimes.contains(chartTimeOf(r.time)))
            m_onOffTimes << chartTimeOf(r.time);
    }
    // Jumps go before deltas are taken. A removed spike then leaves gaps, whereas 10, 500, 12
    // taken as differences first would yield two large steps, 490 and -488, in place of one spike.
    if (m_removeJumps->isChecked() && !m_time.isEmpty())
        for (QVector<double> &s : m_series)
            removeJumps(s);
    if (m_deltaMode && m_time.size() > 3)
        for (QVector<double> &s : m_series)
            makeDeltas(s);
}

void CntsViewer::addChartFooter(XYChart *c, int dx, int dy) const
{
    // The line is turned by 90 degrees and runs along the height of the chart, so lower charts get
    // a shorter lead.
    const QString lead = c->height() < 350 ? QStringLiteral("VESK, ")
        : c->height() < 500                ? QStringLiteral("VESK NTRIP Caster, ")
                                           : QStringLiteral("Image from VESK NTRIP Caster,  ");
    c->addText(c->width() - 12, c->height() / 2.0,
               lead + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm")) + QStringLiteral(" UTC"),
               QStringLiteral("arial.ttf"), 8, kCntsText, 5, 90);
    // The offsets dx and dy move only the icon; drawChart uses them to shift it down as the legend
    // grows.
    c->addText(dx + c->width() - 32, dy + 44, QStringLiteral("<*img=:/icon/resources/rev2_icons/VESK_48x30clear.png*>"),
               QStringLiteral("arial.ttf"), 8, kCntsText, 5);
}

// Draws the chart shown while no report is chosen, with the given text or, if that is empty, the
// usage text. Its text box is centred on the chart.
void CntsViewer::drawPlaceholderChart(const QString &given)
{
    if (m_placeholderLogPending) {
        log(QStringLiteral("Runtime count charting dialog started, please select a report type."), 6);
        m_placeholderLogPending = false;
    }
    const int reloaded = m_runCounts ? m_runCounts->reloadedCount() : 0;
    QString text = given;
    if (text.isEmpty()) {
        text = QStringLiteral(
            "USAGE:\nSelect one of the reports at the left side and click on it to see \na chart which you can then "
            "customize further.\n\nHelpful Hints:\n * Uncheck or Check any item to add/remove it.\n * Uncheck or Check "
            "the DELTA button to show single measurement changes.\n * Use the Time-Span combo button to select the span "
            "of time to be charted.\n * Drag the mouse or scroll to change the zoom.\n * The bottom view shows the full "
            "set of data\n");
        if (reloaded < 400)
            text += QStringLiteral("NOTE:\nBecause VESK has run only a few times the amount of data which \ncan be shown "
                                   "is still limited. This tool can be used to display\nthe prior 3+ years of run-time "
                                   "records.");
    }
    // The usage text reaches the console once a dialog, not on every
    // redraw (a resize draws the placeholder again).
    if (reloaded < 700 && (!given.isEmpty() || !m_usageLogged))
        log(QString(text).replace(QLatin1Char('\n'), QStringLiteral("<br>&nbsp;&nbsp;")), 4);
    if (given.isEmpty())
        m_usageLogged = true;
    int w = m_rightPanel->width() - 10, h = m_rightPanel->height() - 32;
    // Before the layout has given the panel a size, the computed values can be tiny or negative;
    // the viewer's size, at least 50 by 50, is used then.
    if (w < 50 || h < 50) {
        w = qMax(50, m_viewer->width());
        h = qMax(50, m_viewer->height());
    }
    auto c = std::make_unique<XYChart>(w, h, kCntsBackground, ChartColor::Transparent);
    c->setPlotArea(90, 60, w - 140, h - 125, 0x33FF55, ChartColor::NoColor, ChartColor::NoColor,
                   ChartColor::dashColor(0xAAAAAA, Qt::DashLine), ChartColor::NoColor);
    c->setTitle(QStringLiteral("Please Select Which Report type to use"), QStringLiteral("timesbi.ttf"), 15, kCntsText, 0xCCCCFF);
    c->yAxis().setTitle(QStringLiteral("Counts (per unit of time)"));
    c->xAxis().setTitle(QStringLiteral("Span of time (minutes, hours, days)"));
    addChartFooter(c.get(), 0, 0);
    const double points = w > 500 && h > 400 ? 12 : h > 300 ? 10 : 8;
    QString boxed = QStringLiteral("<*block,bgColor=FFFFFF,edgeColor=000000,margin=8*>") + text;
    // The chart markup knows its own line break tag, so the newlines of the plain text have to be
    // turned into it.
    boxed.replace(QLatin1Char('\n'), QStringLiteral("<*br*>"));
    c->addText(w / 2.0, h / 2.0, boxed, QStringLiteral("arial.ttf"), points, kCntsText, 5);
    // The viewer gets the new chart before the move assignment destroys the old one, so it is not
    // left with a pointer to a deleted chart. drawChart and drawFullChart keep the same order.
    m_viewer->setChart(c.get());
    m_chart = std::move(c);
}

// Builds the main chart from the loaded series and then the overview. With reset the view port
// goes back to its starting span; without it the view the user has chosen is kept. Only the points
// in view, plus one at each side, enter the chart.
void CntsViewer::drawChart(bool reset)
{
    if (!m_currentReport) {
        drawPlaceholderChart(QString());
        return;
    }
    const int w = qMax(200, m_rightPanel->width()), h = qMax(250, m_rightPanel->height());
    m_viewer->setWheelZoomFactor(1.3);
    auto c = std::make_unique<XYChart>(w - 10, h - 100, kCntsBackground, ChartColor::Transparent);
    const int k = checkedSeriesCount();
    const int legendSpace = k * 10 / 3;
    // The plot gives way to the legend by 10 / 3 pixels per checked series. A panel 600 high with
    // 6 series has a legend space of 20, so the plot starts at 80 and is 600 - 100 - 20 - 125 =
    // 355 high.
    const int plotWidth = w - 150, plotTop = legendSpace + 60, plotHeight = qMax(20, h - 100 - legendSpace - 125);
    const int n = m_time.size();
    c->setPlotArea(90, plotTop, plotWidth, plotHeight, 0xEDEDFF, ChartColor::NoColor, ChartColor::NoColor,
                   ChartColor::dashColor(0xAAAAAA, Qt::DashLine), ChartColor::NoColor);
    c->setPlotGradient(0xEDEDFF, 0xF9FCFF);
    // On a reset the overview control is detached while the range and view port change; the end of
    // this method attaches it again.
    if (reset)
        m_viewPortControl->setChartViewer(nullptr);
    ChartLayer &layer = c->addLayer(ChartLayer::Line);
    layer.setLineWidth(2);
    c->setTitle(QStringLiteral("%1 %2, %L3 samples, each of %4")
                    .arg(m_deltaMode ? QStringLiteral("Delta") : QString(), currentReportName())
                    .arg(n)
                    .arg(m_periodLongName),
                QStringLiteral("timesbi.ttf"), 15, kCntsText, 0xCCCCFF);
    bool visibleData = false;
    int visibleCount = 0;
    if (n > 0) {
        // The full range has to be set before valueAtViewPort is called, because that turns a
        // share of this range into a chart time.
        m_viewer->setFullRange(QStringLiteral("x"), m_time.first(), m_time.last());
        c->setClipping(true);
        if (reset) {
            // Dense data may be zoomed in to about fifteen points.
            double limit = 0.1;
            if (n >= 2) {
                // The limit is the share of the span that the newest 15 intervals cover. With 240
                // evenly spaced points it is 15 / 239, about 0.063. With 50 points it would be
                // 0.31, above the bound of 0.2, so 0.1 is used instead.
                const int j = qMin(15, n - 1);
                const double span = m_time.last() - m_time.first();
                double r = span > 0 ? (m_time.last() - m_time[n - 1 - j]) / span : 1;
                if (span <= 0 || r < 1 / span || r > 0.2)
                    r = n < 100 ? 0.1 : 0.05;
                limit = r;
            }
            m_viewer->setZoomInWidthLimit(limit);
            const bool full = m_startFullScale->isChecked();
            // Either the whole span or its newest quarter, from 0.75 to 1.
            m_viewer->setViewPortWidth(full ? 1.0 : 0.25);
            m_viewer->setViewPortLeft(full ? 0.0 : 0.75);
            m_viewer->validateViewPort();
        }
        if (m_startFullScale->isChecked() && reset) {
            m_viewStart = m_time.first();
            m_viewEnd = m_time.last();
        } else {
            m_viewStart = m_viewer->valueAtViewPort(QStringLiteral("x"), m_viewer->viewPortLeft());
            m_viewEnd = m_viewer->valueAtViewPort(QStringLiteral("x"), m_viewer->viewPortLeft() + m_viewer->viewPortWidth());
        }
        // Rounding outwards takes in the points just beyond both edges, so the lines run to the
        // border, where clipping cuts them. A view from index 10.4 to 20.2 takes points 10 to 21,
        // which is 12 of them.
        m_firstVisible = int(std::floor(ChartMath::bSearch(m_time, m_viewStart)));
        m_lastVisible = int(std::ceil(ChartMath::bSearch(m_time, m_viewEnd)));
        visibleCount = m_lastVisible - m_firstVisible + 1;
        if (m_showOnOff->isChecked())
            for (double t : m_onOffTimes)
                if (t >= m_viewStart && t <= m_viewEnd)
                    c->xAxis().addMark(t, 0x995500,
                                       QStringLiteral("VESK Offline at ") + cntsUtcText(t, QStringLiteral("hh:mm:ss ap")) +
                                           QStringLiteral(" UTC"),
                                       90, 2);
        int added = 0;
        for (int i = 0; i < m_series.size() && i < m_plotFlags.size(); ++i) {
            if (!m_plotFlags[i])
                continue;
            QString name = m_seriesNames.value(i);
            // The unit is added after a slash. drawTrackLine cuts the name at the first slash to
            // get a short caption, so that sign has to stay.
            if (RunCounts::hasIntervalUnit(m_counters[i]))
                name += QStringLiteral(" /%1").arg(m_periodLongName);
            // The values are cut with the same start and length as the x data below, which keeps
            // both aligned.
            const QVector<double> slice = m_series[i].mid(m_firstVisible, visibleCount);
            // The colour counter moves on only for plotted series, so the checked ones take the
            // colours in sequence without holes.
            layer.addDataSet(slice, seriesColor(added++), name);
            for (int p = 1; p < slice.size() && !visibleData; ++p)
                visibleData = slice[p] != 0 && !ChartMath::isNoValue(slice[p]);
        }
        layer.setXData(m_time.mid(m_firstVisible, visibleCount));
        m_viewer->syncDateAxisWithViewPort(QStringLiteral("x"), c->xAxis());
        if (visibleCount > 0) {
            layer.setLineWidth(plotWidth / visibleCount > 40 ? 4 : plotWidth / visibleCount > 20 ? 3 : 2);
            // Each point's value once the points are far enough apart.
            double points = 0, angle = 0;
            dataLabelStyle(double(plotWidth) / visibleCount, &points, &angle);
            layer.setValueLabels(QStringLiteral("{value}"));
            layer.setValueLabelStyle(points, angle);
        }
    }
    c->yAxis().setTitle(QStringLiteral("%1Sum over each %2 interval").arg(m_deltaMode ? QStringLiteral("Delta ") : QString(), m_periodName));
    addChartFooter(c.get(), 0, legendSpace / 2);
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("ddd MMMM  h:m:s ap"));
    if (n < 1) {
        c->addText(plotWidth / 2.0 + 90, plotHeight / 2.0 + plotTop,
                   QStringLiteral("<*block,bgColor=FFFFFF,edgeColor=000000,margin=8*>NOTE:<*br*>There is no data "
                                  "gathered to plot.<*br*>Please try again after VESK has run longer.<*br*>The chart you "
                                  "have selected gets one new<*br*>data sample once per [%1] interval.<*br*>Allow a few "
                                  "[%2]  to accumulate further.<*br*>[UTC Time: %3]<*br*><*br*> Once VESK has run, data "
                                  "will be present")
                       .arg(m_periodName, m_periodLongName, now),
                   QStringLiteral("arial.ttf"), 12, kCntsText, 5, 15);
    } else if (!visibleData) {
        const QString note = k == 0 ? QStringLiteral("Note: The %L1 displayed samples<*br*>contain no data to display.<*br*>"
                                                     "Select the values to be displayed by checking them.")
                                    : QStringLiteral("Note: The %L1 displayed samples<*br*>contain no data to display.<*br*>"
                                                     "Select more values to display (by checking them), or<*br*>Use the "
                                                     "mouse to change the zoom and Pan to see data");
        // Alignment 2 sets the note centred above the middle of the plot.
        c->addText(plotWidth / 2.0 + 90, plotHeight / 2.0 + plotTop, note.arg(visibleCount), QStringLiteral("arial.ttf"),
                   12, kCntsText, 2);
    }
    m_viewer->setChart(c.get());
    m_chart = std::move(c);
    // drawTrackLine reads m_chart, so it must follow the assignment above. During a mouse move the
    // line is left to onMouseMovePlotArea, which draws it and refreshes the display itself.
    if (!m_viewer->inMouseMoveHandling()) {
        drawTrackLine(m_viewer->plotAreaMouseX());
        m_viewer->refreshDisplay();
    }
    if (m_showTips->isChecked())
        m_viewer->setHotSpots(m_chart->hotSpots(QStringLiteral("%1{dataSetName}: {value} \nat {x|hh:nn - w dd MMM yyyy} UTC")
                                                    .arg(m_deltaMode ? QStringLiteral("Delta ") : QString())));
    drawFullChart();
    m_viewPortControl->setChartViewer(m_viewer);
}

// Snaps to the sample nearest to the mouse and hands the viewer an overlay with a vertical line, a
// dot on each series and a legend of the values. The chart itself is not redrawn, which keeps
// mouse moves cheap.
void CntsViewer::drawTrackLine(int mouseX)
{
    XYChart *c = m_chart.get();
    if (!c || c->layerCount() == 0)
        return;
    const double xValue = c->nearestXValue(mouseX);
    if (ChartMath::isNoValue(xValue))
        return;
    const double xCoor = c->xCoor(xValue);
    QStringList entries;
    struct Dot
    {
        QPointF at;
        QColor color;
    };
    QVector<Dot> dots;
    const QRect plot = c->plotArea();
    for (int l = 0; l < c->layerCount(); ++l) {
        const ChartLayer &layer = c->layer(l);
        // nearestXValue gives the time of a sample, and the rounded search turns it back into an
        // index. A layer without x data gives -1, which the check below skips.
        const int i = qRound(ChartMath::bSearch(layer.xData(), xValue));
        for (const ChartLayer::DataSet &d : layer.dataSets()) {
            const QString name = d.name.section(QLatin1Char('/'), 0, 0).trimmed();
            if (name.isEmpty() || !ChartColor::isVisible(d.color) || i < 0 || i >= d.values.size())
                continue;
            const double v = d.values[i];
            entries << QStringLiteral("%1:%2").arg(name, ChartMath::isNoValue(v) ? QStringLiteral(" N/A")
                                                                                  : ChartFormat::formatNumber(v, QStringLiteral("P4")));
            if (!ChartMath::isNoValue(v)) {
                const double y = c->yCoor(v);
                // A value outside the plot still appears in the legend but gets no dot.
                if (y >= plot.top() && y <= plot.bottom())
                    dots.append({QPointF(xCoor, y), ChartColor::toColor(d.color)});
            }
        }
    }
    QString legend = QStringLiteral("<*font=bold*>[%1 UTC]<*/*>").arg(cntsUtcText(xValue, QStringLiteral("MM/dd/yyyy hh:mm")));
    if (entries.isEmpty())
        legend += QStringLiteral(" Note: No values were selected to chart");
    // The entries are listed from the last series to the first.
    for (int e = entries.size() - 1; e >= 0; --e)
        legend += QStringLiteral("   ") + entries[e];
    if (m_verbose)
        log(QStringLiteral("WindowSizing: lx:%1 rx:%2 ty:%3 by:%4, ht:%5, wd:%6 <br>TimePoints: %7 pts loaded, "
                           "FirstTime:<b>%8</b> LastTime:<b>%9</b> DeltaMode:<b>%10</b> using dataset Index:<b>%11</b>"
                           "<br><pre>%12</pre>")
                .arg(plot.left())
                .arg(plot.right())
                .arg(plot.top())
                .arg(plot.bottom())
                .arg(plot.height())
                .arg(plot.width())
                .arg(m_time.size())
                .arg(cntsUtcText(c->xAxis().scale().minimum(), QStringLiteral("MM/dd/yyyy hh:mm")) + QStringLiteral(" UTC"),
                     cntsUtcText(c->xAxis().scale().maximum(), QStringLiteral("MM/dd/yyyy hh:mm")) + QStringLiteral(" UTC"),
                     m_deltaMode ? QStringLiteral("ACTIVE") : QStringLiteral("Off"))
                .arg(m_spanIndex)
                .arg(legend.toHtmlEscaped()),
            4);
    // Everything is captured by value, so the overlay can be painted after this method has
    // returned and does not depend on m_chart.
    m_viewer->setOverlay([plot, xCoor, dots, legend](QPainter &p) {
        p.setPen(QPen(QColor(0xAA, 0xAA, 0xAA), 1));
        p.drawLine(QPointF(xCoor, plot.top()), QPointF(xCoor, plot.bottom()));
        for (const Dot &d : dots) {
            p.setPen(d.color);
            p.setBrush(d.color);
            p.drawEllipse(d.at, 5, 5);
        }
        // Alignment 1 anchors the lower left corner, so the legend stands just above the plot.
        ChartText::draw(p, QPointF(plot.left() + 5, plot.top() - 5), 1, legend,
                        ChartText::font(QStringLiteral("arialbd.ttf"), 10), QColor(0x33, 0x33, 0x33));
    });
}

// Draws the strip below the main chart with all loaded points, whatever part the main chart shows.
// It is kept in m_overview, which printTo also uses.
void CntsViewer::drawFullChart()
{
    const int w = qMax(200, m_viewer->width());
    auto c = std::make_unique<XYChart>(w, 90, kCntsBackground, ChartColor::Transparent);
    c->setPlotArea(90, 0, w - 140, 80, 0xC0D8FF, ChartColor::NoColor, 0x888888, ChartColor::Transparent, 0xFFFFFF);
    c->yAxis().setVisible(false);
    c->addText(45, 40, QStringLiteral("Full Span<*br*>View"), QStringLiteral("arialbd.ttf"), 12, 0x555555, 5);
    ChartLayer &layer = c->addLayer(ChartLayer::Line);
    layer.setXData(m_time);
    // Up to nine checked series are drawn in black; from ten on they are coloured.
    const bool coloured = checkedSeriesCount() >= 10;
    for (int i = 0; i < m_series.size() && i < m_plotFlags.size() && !m_time.isEmpty(); ++i)
        if (m_plotFlags[i])
            layer.addDataSet(m_series[i], coloured ? seriesColor(i) : 0x000000);
    // The shares 0 and 1 stand for the ends of the full range, so the strip does not move with the
    // zoom.
    c->xAxis().setDateScale(m_viewer->valueAtViewPort(QStringLiteral("x"), 0), m_viewer->valueAtViewPort(QStringLiteral("x"), 1));
    c->xAxis().setTickDensity(75);
    m_viewPortControl->setChart(c.get());
    m_overview = std::move(c);
}

void CntsViewer::onTopItemExpanded(QTreeWidgetItem *item)
{
    // Keeps one report open at a time. Closing the others does not emit the expanded signal, so
    // this slot does not call itself.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        if (m_tree->topLevelItem(i) != item)
            m_tree->topLevelItem(i)->setExpanded(false);
}

void CntsViewer::onViewPortChanged()
{
    // Without a report there is nothing to redraw, and the placeholder stays.
    if (m_currentReport && m_viewer->wantsChartUpdate())
        drawChart(false);
}

void CntsViewer::onMouseMovePlotArea(QMouseEvent *)
{
    drawTrackLine(m_viewer->plotAreaMouseX());
    m_viewer->refreshDisplay();
}

void CntsViewer::onSpanPeriodComboChanged(int index)
{
    log(QStringLiteral("The time span of charted data has changed, is now: <b>%1</b>.").arg(m_spanCombo->itemText(index)), 6);
    // With nothing selected only the note is logged. The new span is not lost, since onItemClicked
    // reads it from the combo box at the next click.
    if (m_tree->currentItem()) {
        selectSpan(index);
        onItemClicked(m_tree->currentItem());
    }
}

// Runs the full path of a click, so the data are read afresh and the view is reset.
void CntsViewer::redoChart()
{
    if (m_tree->currentItem())
        onItemClicked(m_tree->currentItem());
}

void CntsViewer::onItemDblClicked(QTreeWidgetItem *item)
{
    // Only entries without children are toggled. The toggle comes first, because onItemClicked
    // reads the check states; it also deals with a null item.
    if (item && item->childCount() == 0)
        item->setCheckState(0, item->checkState(0) == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    onItemClicked(item);
}

void CntsViewer::onDisplayOptionsChanged(bool reset)
{
    if (m_currentReport)
        drawChart(reset);
}

void CntsViewer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (!m_series.isEmpty())
        drawChart(false);
    else
        drawPlaceholderChart(QString());
}

void CntsViewer::onHelpChartButtonPressed()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("system-logs-and-syslogs"));
}

// Saves the chart as last drawn, so the file shows the present zoom and series. False means that
// there is no chart or that writing failed, and both are logged.
bool CntsViewer::saveChartTo(const QString &path)
{
    QString error;
    const QString name = m_tree->currentItem() && m_tree->currentItem()->parent() ? m_tree->currentItem()->parent()->text(0)
                                                                                   : currentReportName();
    if (!m_chart || !m_chart->saveAs(path, &error)) {
        log(QStringLiteral("The chart could not be saved to: %1 (%2)").arg(path.toHtmlEscaped(), error.toHtmlEscaped()), 2);
        return false;
    }
    log(QStringLiteral("Chart of performance counters: '%1' saved to: %2").arg(name.toHtmlEscaped(), path.toHtmlEscaped()), 6);
    return true;
}

void CntsViewer::onSaveChartButtonPressed()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item) {
        QMessageBox::warning(this, QStringLiteral("Save Chart"), QStringLiteral("Please select a target stream."));
        return;
    }
    const QString name = item->parent() ? item->parent()->text(0) : item->text(0);
    // Report titles can contain a slash, as in "Raw TCP/IP Use", which would otherwise be taken
    // for a folder. The UTC time down to the second keeps later files apart.
    const QString path = QStringLiteral("%1/%2_Chart_%3")
                             .arg(m_dataFolder, fileSafeName(name),
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyMMdd_hhmmss")));
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save... "), path, XYChart::saveFilter());
    if (!chosen.isEmpty())
        saveChartTo(chosen);
}

// Prints the main chart, the overview below it and then lines of text about the data and the
// caster.
void CntsViewer::printTo(QPrinter *printer)
{
    if (!m_chart)
        return;
    const QImage chart = QImage::fromData(m_chart->pngBytes(), "PNG");
    const QImage overview = m_overview ? QImage::fromData(m_overview->pngBytes(), "PNG") : QImage();
    QPainter p(printer);
    p.drawImage(20, 10, chart);
    if (!overview.isNull())
        p.drawImage(20, chart.height() + 20, overview);
    // The text starts below both pictures: heights of 500 and 90 put the first line at 625. A
    // missing overview counts with height 0.
    int y = chart.height() + overview.height() + 35;
    auto line = [&](const QString &text) {
        p.drawText(20, y, text);
        y += 15;
    };
    line(QStringLiteral("Chart Type: %1  (one sample every %2)").arg(currentReportName(), m_periodLongName));
    line(QStringLiteral("   Data Spans from: %1 to %2] UTC")
             .arg(cntsUtcText(m_viewStart, QStringLiteral("ddd MMM dd yyyy ' at ' hh:mm:ss")),
                  cntsUtcText(m_viewEnd, QStringLiteral("ddd MMM dd yyyy ' at 'hh:mm:ss"))));
    if (m_server) {
        line(QStringLiteral("   Caster at: %1:%2 [VESK:%3]")
                 .arg(m_server->advertisedHost(0))
                 .arg(m_server->advertisedPort(0))
                 .arg(QStringLiteral(VESK_RELEASE)));
        const ServerSettings &s = m_server->settings();
        if (!s.operatorName().isEmpty() || !s.operatorWebPage().isEmpty()) {
            // An empty setting drops its caption too, so a caster without a phone number prints no
            // "Ph".
            auto part = [](const QString &format, const QString &value) {
                return value.isEmpty() ? QString() : format.arg(value);
            };
            line(QStringLiteral("   %1 %2 %3 %4")
                     .arg(part(QStringLiteral("Owner: %1"), s.operatorName()), part(QStringLiteral("Web: %1"), s.operatorWebPage()),
                          part(QStringLiteral("<%1>"), s.operatorEmail()), part(QStringLiteral("Ph%1"), s.operatorPhone())));
        }
    }
    line(QStringLiteral("   Printed at: %1 ").arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss ap 'UTC on' dddd MMMM dd yyyy"))));
}

void CntsViewer::onPrintButtonPressed()
{
    if (!m_tree->currentItem()) {
        QMessageBox::warning(this, QStringLiteral("Print the Chart"),
                             QStringLiteral("Please select a chart to print.<br><br>Click on one of the report types "
                                            "listed at right,<br>Select/UnSelect specific items to be charted.<br><br>"
                                            "Resize the window to control the printed image size."));
        return;
    }
    // Pictures are drawn with one image pixel per device pixel, so at a high printer resolution
    // they would come out very small.
    QPrinter printer(QPrinter::ScreenResolution);
    // Set before the dialog opens, so it is a preset that the user can still change there.
    if (m_printLandscape->isChecked())
        printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printTo(&printer);
}

bool CntsViewer::mailChartTo(const QString &recipientText, bool copyAdmin)
{
    ChartMailing target;
    if (!ChartMailing::prepare(m_server, m_mail, m_chart.get(), recipientText, copyAdmin,
                               [this](const QString &text, int level) { log(text, level); }, &target))
        return false;
    const QString &address = target.address, &name = target.name, &path = target.path;
    // prepare clears this when the recipient was left empty and the operator is used, so from here
    // on its answer counts rather than the argument.
    copyAdmin = target.copyAdmin;
    QTreeWidgetItem *item = m_tree->currentItem() ? m_tree->currentItem() : m_currentReport;
    QString report = item ? (item->parent() ? item->parent()->text(0) : item->text(0)) : currentReportName();
    report.replace(QStringLiteral(" / "), QStringLiteral("/"));
    report = report.section(QLatin1Char('('), 0, 0);
    if (!m_mail->sendDocument(address, name, QStringLiteral("Caster system Report: %1").arg(report), path, copyAdmin))
        return false;
    log(QStringLiteral("An eMail with the Caster system report: <font color=blue><b>%1</b></font>, was queued for: <font "
                       "color=green><b>%2  &lt;%3&gt;</b></font> %4")
            .arg(report.trimmed().toHtmlEscaped(), name.toHtmlEscaped(), address.toHtmlEscaped(),
                 copyAdmin ? QStringLiteral("[CC to Caster admin]") : QString()),
        4);
    return true;
}

void CntsViewer::onEmailButtonPressed()
{
    if (!m_tree->currentItem()) {
        QMessageBox::warning(this, QStringLiteral("eMail a System Performance Chart"),
                             QStringLiteral("Please select which chart to send.<br><br>Click on one of the reports at "
                                            "right,<br><br>Resize the window and pan / zoom to control the final image "
                                            "size."));
        return;
    }
    // The dialog is opened without waiting, so it must outlive this method: it lives on the heap
    // and deletes itself when closed. The mail is sent from the finished handler, with the chart
    // as it is at that moment.
    auto *ask = new getEmailAddrDialog(this, m_console, QString(), QString(), QString());
    ask->setAttribute(Qt::WA_DeleteOnClose);
    connect(ask, &QDialog::finished, this, [this, ask](int result) {
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Sending eMail cancelled"), 6);
            return;
        }
        mailChartTo(ask->text(), ask->isChecked());
    });
    ask->open();
}
