/*
 * Draws a live chart of a receiver's position fixes in a dialog, as a scatter plot, a time chart
 * or a 3D view, and saves, prints, mails or maps it. A new fix updates the labels and then the
 * full range of the current view; the viewer answers with viewPortChanged, which redraws through
 * the draw method for the chart type. The combo index is the chart type and also the row of the
 * type table. The dialog owns the chart objects while the viewer holds bare pointers to them. An
 * adapter at the end forwards the dialog's signals and calls to the rest of the program.
 */
#include "ui/chartdialog.h"

#include "caster/network/casterlisteners.h"
#include "caster/server/desktopactions.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/textlists.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "model/mountpt.h"
#include "streams/charttime.h"
#include "streams/solutionset.h"
#include "ui/chart3d.h"
#include "ui/chartformat.h"
#include "ui/chartmailing.h"
#include "ui/chartmath.h"
#include "ui/charttext.h"
#include "ui/consoleview.h"
#include "ui/emailaddrdialog.h"
#include "ui/qchartviewer.h"
#include "ui/qviewportcontrol.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cmath>

namespace {
const quint32 kBackground = 0xFFFF0000u, kText = 0xFFFF0002u, kTransparent = 0xFF000000u, kFirstData = 0xFFFF0008u;
const QChar kDelta(0x0394);
const QChar kDegree(0x00B0);

// A null title marks a separator row, which keeps the table in step with the combo box, where
// separators take up an index too.
struct ChartTypeRow
{
    // Long name for print headings and mail subjects; the combo box shows the shorter texts of
    // comboTexts() instead.
    const char *title;
    // Pattern for one value in the time cursor's labels: the digit after the bar sets the
    // decimals, and the unit text follows.
    const char *format;
    // Picks the draw method, the window layout and the kind of range update; NoKind makes all
    // three do nothing.
    ChartDialog::Kind kind;
};

// The row number is the chart type code that the draw methods compare with, such as 1 for the
// delta scatter, 4 for the delta 3D view and 15 for the averaged time chart. Inserting or moving a
// row therefore means changing those numbers and comboTexts() as well.
const ChartTypeRow kTypes[] = {
    {"Latitude-Longitude Points (LL)", "{value|8} deg", ChartDialog::Scatter},
    {"Delta Latitude-Longitude Points (m)", "{value|2} cm", ChartDialog::Scatter},
    {nullptr, nullptr, ChartDialog::NoKind},
    {"3D Latitude-Longitude-Height Points (LLH)", "{value|8} deg", ChartDialog::ThreeD},
    {"Delta 3D Latitude-Longitude-Height Points (mmH)", "{value|2} cm", ChartDialog::ThreeD},
    {nullptr, nullptr, ChartDialog::NoKind},
    {"Abs Latitude Points over Time (L)", "{value|8} deg", ChartDialog::Time},
    {"Abs Longitude Points over Time (L)", "{value|8} deg", ChartDialog::Time},
    {"Abs Height above Ref Ellipsoid over Time (H)", "{value|2} m", ChartDialog::Time},
    {nullptr, nullptr, ChartDialog::NoKind},
    {"Delta Latitude Points over Time (L)", "{value|2} cm", ChartDialog::Time},
    {"Delta Longitude Points over Time (L)", "{value|2} cm", ChartDialog::Time},
    {"Delta Height above Ref Ellipsoid over Time (H)", "{value|2} cm", ChartDialog::Time},
    {nullptr, nullptr, ChartDialog::NoKind},
    {"Delta Lat-Long-Height over Time (LLH)", "{value|2} cm", ChartDialog::Time},
    {"Delta Lat-Long-Height (with average) over Time (LLH)", "{value|2} cm", ChartDialog::Time},
    {nullptr, nullptr, ChartDialog::NoKind},
    {"Number of Satellites Tracked (n)", "{value|2} SVs", ChartDialog::Time},
    {"Std Deviation of Nav Solution Time (nS)", "{value|2} nSec", ChartDialog::Time},
    {"Std Deviation in N-S, E-W, U-D (m)", "{value|4} m", ChartDialog::Time},
};
const int kTypeCount = int(sizeof kTypes / sizeof kTypes[0]);

// The library's symbol codes as the layer's shapes.
ChartLayer::Symbol symbolOf(int code)
{
    // Codes outside the listed ones become circles, so the 16 passed for chart type 18 is drawn as
    // a circle, while 3, used by the single-value charts, is a diamond.
    switch (code) {
    case 0:
        return ChartLayer::Square;
    case 1:
    case 3:
        return ChartLayer::Diamond;
    case 4:
    case 5:
    case 6:
        return ChartLayer::Cross;
    default:
        return ChartLayer::Circle;
    }
}

// Room left of the plot for the y axis: its widest tick label as the chart
// laid it out, and the upright axis title when it has one. A fixed margin
// cut the minus sign of "-10.000002" and put "Lat" off the chart.
int yAxisRoom(XYChart &c)
{
    // The tick labels exist only once the axis scale is worked out, so the layout has to run
    // before they are measured.
    c.layout();
    const QFont labels = ChartText::font(QStringLiteral("arial.ttf"), 8);
    double widest = 0;
    for (const ChartScale::Tick &t : c.yAxis().scale().ticks())
        widest = qMax(widest, ChartText::size(t.label, labels).width());
    // The 8 pixels keep the labels clear of the plot. An upright title takes its text height as
    // width plus 4 more: labels of 47.3 and a title height of 14 give 47.3 + 8 + 14 + 4 = 73.3,
    // rounded up to 74.
    double room = widest + 8;
    if (!c.yAxis().title().isEmpty())
        room += ChartText::size(c.yAxis().title(), ChartText::font(QStringLiteral("arialbd.ttf"), 9)).height() + 4;
    return int(std::ceil(room));
}

// The width of a one-row legend of the chart's named data sets.
double legendWidth(XYChart &c, double points)
{
    const QFont f = ChartText::font(QStringLiteral("arialbd.ttf"), points);
    // Each name adds 24 pixels on top of its text, and the start of -12 takes back half of one
    // such share. Names of 80, 90 and 70 pixels give -12 + 240 + 72 = 300. With no named set the
    // result stays at -12, which fits into any plot.
    double w = -12;
    for (int i = 0; i < c.layerCount(); ++i) {
        // Layers without a legend entry must not count, or the font would be shrunk for names that
        // are not shown.
        if (!c.layer(i).legendVisible() || c.layer(i).type() == ChartLayer::InterLine)
            continue;
        for (const ChartLayer::DataSet &d : c.layer(i).dataSets()) {
            if (!d.name.isEmpty())
                w += ChartText::size(d.name, f).width() + 24;
        }
    }
    return w;
}

// Chart times count from a different start than Unix time, so they are converted before Qt formats
// them, and the result is in UTC whatever the computer's time zone.
QString utcText(double chartTime, const QString &format)
{
    return QDateTime::fromSecsSinceEpoch(unixSecondsOfChartTime(chartTime), Qt::UTC).toString(format);
}
} // namespace

// ---- construction ----

ChartDialog::ChartDialog(QWidget *parent, TheServer *server, Console *console, bool verbose, MountPt *mountPt,
                         QString dataFolder, SolutionSet *solutions, ConsoleView *consoleView)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // On bad input the constructor returns before a single child widget is created, so methods
    // that can run on such a dialog must test their widgets first.
    if (!parent || !console || !mountPt) {
        QMessageBox::warning(parent, QStringLiteral("Fatal Error"), QStringLiteral("ChartDialog passed bad inputs in constructor"));
        return;
    }
    m_verbose = verbose;
    m_console = console;
    m_consoleView = consoleView;
    m_mountPt = mountPt;
    m_solutions = solutions;
    m_server = server;
    m_dataFolder = dataFolder;
    // Fills both tags that log() puts on each console entry, so it comes before anything that may
    // log.
    mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
    // Makes updateScatterRange() drop its first call. That call can already come from the
    // elevation combo further down, before the viewer exists.
    m_skipNextScatterRange = true;
    m_layoutPending = false;
    // The 12 extra pixels are three gaps of 4: left of the panel, between panel and viewer, and
    // right of the viewer. The 8 in height are 4 above and 4 below. chartSize() uses the same
    // figures, so they have to change together.
    setMinimumSize(m_panelWidth + m_scatterW + 12, m_scatterH + 8);
    resize(m_panelWidth + m_scatterW + 12, m_scatterH + 8);
    setWindowTitle(tr("VESK :: Live Solution Chart for stream:  %1").arg(stationName()));

    m_panel = new QFrame(this);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setGeometry(4, 4, m_panelWidth, m_scatterH);
    auto *v = new QVBoxLayout(m_panel);
    m_utcLabel = new QLabel(QStringLiteral("TOW: "), m_panel);
    m_gpsTimeLabel = new QLabel(QStringLiteral("GPS Time: "), m_panel);
    v->addWidget(m_utcLabel);
    v->addWidget(m_gpsTimeLabel);
    v->addStretch();
    // Adds a caption with a coloured value label below it and returns the value label, so that
    // showNewSolution() can rewrite its text with each fix.
    auto value = [this, v](const char *caption, const char *style) {
        v->addWidget(new QLabel(QString::fromLatin1(caption), m_panel));
        auto *l = new QLabel(QStringLiteral("0.0"), m_panel);
        l->setStyleSheet(QString::fromLatin1(style));
        v->addWidget(l);
        return l;
    };
    m_latitudeValue = value("Latitude", "font-family: arial;font: bold 14px;color: red;");
    m_longitudeValue = value("Longitude", "font-family: arial;font: bold 14px;color: green;");
    m_heightValue = value("Height", "font-family: arial;font: bold 14px;color: blue;");
    v->addStretch();
    m_keepAllInView = new QCheckBox(QStringLiteral("Keep All in View"), m_panel);
    m_keepAllInView->setToolTip(QStringLiteral("When checked the ENTIRE set of points is displayed\r\nBut no mouse roller "
                                               "zooming is then allowed"));
    m_logPosition = new QCheckBox(QStringLiteral("Log Position"), m_panel);
    m_logPosition->setToolTip(QStringLiteral("Display the positional estimates in the console log"));
    connect(m_logPosition, &QCheckBox::toggled, this, &ChartDialog::onLogPositionChanged);
    m_pppMode = new QCheckBox(QStringLiteral("PPP mode"), m_panel);
    m_pppMode->setToolTip(QStringLiteral("Implement a simple PPP filter (using broadcast orbits and clocks),\r\nOtherwise a "
                                         "simple least squares filter is used."));
    connect(m_pppMode, &QCheckBox::toggled, this, &ChartDialog::onFilterModeChanged);
    for (QCheckBox *b : {m_keepAllInView, m_logPosition, m_pppMode})
        v->addWidget(b);
    v->addStretch();
    auto *elevationRow = new QHBoxLayout;
    elevationRow->addWidget(new QLabel(QStringLiteral("Elevation"), m_panel));
    m_elevationCombo = new QComboBox(m_panel);
    m_elevationCombo->setToolTip(QStringLiteral("The elevation Mask used for the GNSS filter"));
    // The angle is stored as item data beside the text, so code can read it without parsing "15
    // Deg".
    for (int deg : {35, 30, 25, 20, 15, 10, 5, 0})
        m_elevationCombo->addItem(QStringLiteral("%1 Deg").arg(deg, 2, 10, QLatin1Char('0')), deg);
    m_elevationCombo->setEnabled(false);
    connect(m_elevationCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ChartDialog::onElevationChanged);
    // Index 4 is the fifth entry, 15 degrees. The signal is already connected, so
    // onElevationChanged() runs here, before the viewer and the chart combo are created; that
    // handler must not count on either.
    m_elevationCombo->setCurrentIndex(4);
    elevationRow->addWidget(m_elevationCombo);
    v->addLayout(elevationRow);
    v->addStretch();
    v->addWidget(new QLabel(QStringLiteral("Chart Type"), m_panel));
    m_chartCombo = new QComboBox(m_panel);
    m_chartCombo->setToolTip(QStringLiteral("The type of Navigation filter to be used"));
    const QStringList texts = comboTexts();
    // Separators are inserted at the same index as their table row, so a combo index can be used
    // directly as the chart type. comboTexts() must not be longer than the type table, which is
    // read here with the same index.
    for (int i = 0; i < texts.size(); ++i) {
        if (kTypes[i].kind == NoKind)
            m_chartCombo->insertSeparator(i);
        else
            m_chartCombo->addItem(texts[i]);
    }
    m_chartCombo->setMaxVisibleItems(m_chartCombo->count());
    // Connected after the list is filled, because adding the first item to an empty combo box
    // selects it and would start a redraw without a viewer.
    connect(m_chartCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ChartDialog::onChartsChanged);
    v->addWidget(m_chartCombo);
    v->addStretch();
    m_viewPortControl = new QViewPortControl(m_panel);
    m_viewPortControl->setFixedSize(m_overviewSide, m_overviewSide);
    v->addWidget(m_viewPortControl);
    m_rotationBar = new QToolBar(this);
    m_rotationBar->setIconSize(QSize(16, 16));
    const struct
    {
        const char *icon, *tip;
        void (ChartDialog::*slot)();
    } tools[] = {{":/icon/resources/icons/rotateLeft.png", "Rotate display to the <b>Left</b>", &ChartDialog::rotateLeft},
                 {":/icon/resources/icons/rotateRight.png", "Rotate display to the <b>Right</b>", &ChartDialog::rotateRight},
                 {":/icon/resources/icons/rotateReset.png", "Reset all display rotations", &ChartDialog::resetRotation},
                 {":/icon/resources/icons/rotateUp.png", "Tilt display <b>Upwards</b>", &ChartDialog::tiltUp},
                 {":/icon/resources/icons/rotateDown.png", "Tilt display <b>Downwards</b>", &ChartDialog::tiltDown}};
    // The buttons turn or tilt the 3D view in steps; the whole bar is hidden for the other kinds
    // of chart by onManageVisibility().
    for (const auto &t : tools) {
        auto *b = new QToolButton(m_rotationBar);
        b->setIcon(QIcon(QString::fromLatin1(t.icon)));
        b->setIconSize(QSize(16, 16));
        b->setToolTip(QString::fromLatin1(t.tip));
        connect(b, &QToolButton::clicked, this, t.slot);
        m_rotationBar->addWidget(b);
    }
    v->addWidget(m_rotationBar);
    // The icon may be null, as for the map button, which then shows text alone.
    auto button = [this](const char *text, const char *icon, const char *tip) {
        auto *b = new QPushButton(QString::fromLatin1(text), m_panel);
        if (icon)
            b->setIcon(QIcon(QString::fromLatin1(icon)));
        b->setToolTip(QString::fromLatin1(tip));
        b->setStyleSheet(QStringLiteral("text-align:left; padding:5px"));
        return b;
    };
    QPushButton *mail = button("eMail", ":/icon/resources/icons/email.png", "<nobr>Send this chart to an eMail recipient.</nobr>");
    QPushButton *print = button("Print", ":/icon/resources/icons/print.png", "Print the chart");
    QPushButton *save = button("Save", ":/icon/save", "Save the chart as a file (PNG, GIF, PDF, etc.)");
    QPushButton *map = button("  Map", nullptr, "Display the positional estimate on a map");
    connect(mail, &QPushButton::clicked, this, &ChartDialog::onEmail);
    connect(print, &QPushButton::clicked, this, &ChartDialog::onPrint);
    connect(save, &QPushButton::clicked, this, &ChartDialog::onSave);
    connect(map, &QPushButton::clicked, this, &ChartDialog::onMap);
    auto *r1 = new QHBoxLayout;
    r1->addWidget(mail);
    r1->addWidget(print);
    auto *r2 = new QHBoxLayout;
    r2->addWidget(save);
    r2->addWidget(map);
    v->addLayout(r1);
    v->addLayout(r2);

    // The panel is placed by hand, so its layout cannot widen the window:
    // it is given the room its controls need at this font ("Keep All in
    // View", the elevation row and the eMail/Print row were cut at 140 px,
    // and the time chart's panel squeezed its controls over each other).
    const QSize least = v->totalMinimumSize();
    m_panelWidth = qMax(m_panelWidth, least.width());
    // For time charts the panel is 22 pixels taller than the chart, since it also runs beside the
    // scroll bar. If the controls need 600 pixels, a chart height of 578 is enough.
    m_timeH = qMax(m_timeH, least.height() - 22);
    m_scatterH = qMax(m_scatterH, least.height());
    m_threeDH = qMax(m_threeDH, least.height());
    // Repeated because the panel width and the scatter height may just have grown; the viewer
    // below is placed with the new values too.
    setMinimumSize(m_panelWidth + m_scatterW + 12, m_scatterH + 8);
    resize(m_panelWidth + m_scatterW + 12, m_scatterH + 8);
    m_panel->setGeometry(4, 4, m_panelWidth, m_scatterH);

    m_hScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_hScrollBar->hide();
    connect(m_hScrollBar, &QScrollBar::valueChanged, this, &ChartDialog::onHScrollBarChanged);
    m_viewer = new QChartViewer(this);
    m_viewer->setGeometry(m_panelWidth + 8, 4, m_scatterW, m_scatterH);
    // This connection is what turns a view port request into a drawn chart, so it has to stand
    // before the first requestViewPortUpdate() below.
    connect(m_viewer, &QChartViewer::viewPortChanged, this, &ChartDialog::onViewPortChanged);
    connect(m_viewer, &QChartViewer::mouseMovePlotArea, this, &ChartDialog::onMouseMovePlotArea);

    m_chartCombo->setCurrentIndex(0);
    // Set directly because selecting index 0 emits no signal when the first item is already
    // current.
    m_chartType = 0;
    m_viewer->setScrollAxes(2);
    m_viewer->setZoomAxes(2);
    m_viewer->setWheelZoomFactor(1.1);
    m_viewer->setMouseMode(QChartViewer::MouseScroll);
    m_viewer->requestViewPortUpdate(true, true);
    // The small chart comes before the viewer is handed to the view port control, so the control
    // has a picture to show from the start.
    drawOverviewChart();
    m_viewPortControl->setChartViewer(m_viewer);
    onManageVisibility();

    // One hour in milliseconds. Choosing another chart type starts it over, but new fixes, zooming
    // and rotation do not, so a chart left alone closes even while data keeps arriving.
    m_autoCloseTimer.setInterval(3600000);
    connect(&m_autoCloseTimer, &QTimer::timeout, this, &ChartDialog::onChartTimeout);
    m_autoCloseTimer.start();
}

ChartDialog::~ChartDialog()
{
    // The charts are members and are destroyed right after this body, while the child widgets live
    // until the base class destructor. Taking the pointers away first keeps the viewer and the
    // view port control from painting a deleted chart in between.
    if (m_verbose)
        log(tr("Removing ChartDialog(%1)").arg(stationName()), 4);
    if (m_viewer)
        m_viewer->setChart(nullptr);
    if (m_viewPortControl)
        m_viewPortControl->setChart(nullptr);
}

void ChartDialog::setMailClient(MailClient *mail)
{
    // The client is looked up again when a mail is sent, so it may be set at any time after
    // construction.
    m_mail = mail;
}

QString ChartDialog::stationName() const
{
    return m_mountPt ? m_mountPt->displayName(false) : QString();
}

void ChartDialog::log(const QString &text, int level) const
{
    // Without a console the text is dropped, so callers need no test of their own.
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

QStringList ChartDialog::comboTexts()
{
    // Each position must match the row of the type table with the same number, and the empty
    // strings stand where that table has its separators. The delta sign is added at run time
    // because it is not a Latin-1 character.
    const QString d(kDelta);
    return {QStringLiteral("Lat-Lon"),        QStringLiteral("%1 Lat-Lon").arg(d),    QString(),
            QStringLiteral("3D Lat-Lon-Ht"),  QStringLiteral("3D %1 Lat-Lon-Ht").arg(d), QString(),
            QStringLiteral("Lat-Time"),       QStringLiteral("Lon-Time"),             QStringLiteral("Height-Time"),
            QString(),                        d + QStringLiteral(" Lat-Time"),        d + QStringLiteral(" Lon-Time"),
            d + QStringLiteral(" Height-Time"), QString(),                            d + QStringLiteral(" LLH-Time"),
            d + QStringLiteral(" LLH-Time w/Ave"), QString(),                         QStringLiteral("Number of SVs"),
            QStringLiteral("Fraction of Sec"), QStringLiteral("Std Dev N-E-U")};
}

QString ChartDialog::chartTitle(int code)
{
    // A separator row has no title, so its code gets the same answer as one out of range, for
    // example 2 or 20.
    if (code < 0 || code >= kTypeCount || !kTypes[code].title)
        return QStringLiteral("Unknown Chart Type");
    return QString::fromLatin1(kTypes[code].title);
}

ChartDialog::Kind ChartDialog::kindOf(int code)
{
    // An index of -1, which a combo box reports when nothing is selected, is out of range and
    // gives NoKind, so nothing is drawn for it.
    return code >= 0 && code < kTypeCount ? kTypes[code].kind : NoKind;
}

QString ChartDialog::getDataFormat(const QString &) const
{
    // The argument is ignored; the pattern depends on the chart type alone. Codes without a
    // pattern fall back to eight decimals and no unit.
    if (m_chartType < 0 || m_chartType >= kTypeCount || !kTypes[m_chartType].format)
        return QStringLiteral("{value|8}");
    return QString::fromLatin1(kTypes[m_chartType].format);
}

bool ChartDialog::isLogPosition() const
{
    return m_logPosition && m_logPosition->isChecked();
}

bool ChartDialog::isPppMode() const
{
    return m_pppMode && m_pppMode->isChecked();
}

// ---- new fixes and view ranges ----

void ChartDialog::showNewSolution(SolutionSet *s)
{
    // The labels are created before the viewer, so a viewer that exists means the labels used
    // below exist too.
    if (!s || !m_viewer)
        return;
    double t = 0, lat = 0, lon = 0, h = 0, dn = 0, de = 0, du = 0;
    s->getLastSolution(&t, &lat, &lon, &h);
    s->getLastOffsets(&dn, &de, &du);
    // The time stored with the fix, not the time of its arrival. The first label below shows the
    // computer's clock and the second this time, so a delay between them can be seen.
    const QDateTime fix = QDateTime::fromSecsSinceEpoch(s->getLastTime(), Qt::UTC);
    if (m_logPosition->isChecked()) {
        // Horizontal distance only, from the north and east offsets: 3 and 4 cm give 5 cm. The
        // height difference is logged separately.
        const double d = std::sqrt(dn * dn + de * de);
        // The arguments fill the place markers in rising order, so their order here must follow
        // the numbers in the text. Level 6 is the threshold that onLogPositionChanged() makes
        // visible.
        log(tr("<code>%1, %2%3, %4%5, %6m (|%7dist|: %8cm, %9height: %10cm) [%11]</code>")
                .arg(fix.toString(QStringLiteral("mm:ss")))
                .arg(lat, 11, 'f', 8)
                .arg(kDegree)
                .arg(lon, 13, 'f', 8)
                .arg(kDegree)
                .arg(h, 7, 'f', 3)
                .arg(kDelta)
                .arg(d, 5, 'f', 3)
                .arg(kDelta)
                .arg(du, 7, 'f', 3)
                .arg(stationName()),
            6);
    }
    m_utcLabel->setText(QStringLiteral("UTC Time: ") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm:ss")));
    m_gpsTimeLabel->setText(QStringLiteral("GPS Time: ") + fix.toString(QStringLiteral("HH:mm:ss")));
    m_latitudeValue->setText(tr("%1 %2").arg(lat, 0, 'f', 8).arg(kDegree));
    m_longitudeValue->setText(tr("%1 %2").arg(lon, 0, 'f', 8).arg(kDegree));
    m_heightValue->setText(tr("%1 m").arg(h, 0, 'f', 2));
    // The labels came from the set passed in, but the ranges are taken from the dialog's own set,
    // so callers should pass that same one.
    refreshViewRanges();
}

void ChartDialog::refreshViewRanges()
{
    if (m_verbose)
        log(tr("Timer: %1").arg(m_autoCloseTimer.remainingTime()), 4);
    // A dialog without a solution set still draws its empty charts; it just has no range to
    // follow.
    if (!m_solutions)
        return;
    switch (kindOf(m_chartType)) {
    case Scatter:
        updateScatterRange();
        break;
    // The 3D chart shares the time range because it too picks its points by the visible stretch of
    // time, through visibleRange().
    case Time:
    case ThreeD:
        updateTimeRange();
        break;
    default:
        break;
    }
}

void ChartDialog::updateTimeRange()
{
    // The viewer stores its view as fractions of the full range, so a growing range would shift
    // and stretch what is seen. The old view is turned into times with the old limits, then back
    // into fractions with the new ones.
    const int n = m_solutions->count();
    if (n == 0 || !m_viewer)
        return;
    const double start = m_solutions->chartTimeAt(0);
    double end = m_solutions->chartTimeAt(n - 1);
    const double span = end - start;
    // The axis covers at least one minute. This also keeps every division by end minus start below
    // away from zero, even with a single fix.
    if (span < 60)
        end = start + 60;
    // A view that shows the newest end keeps following it; any other view
    // keeps its place in time while the range grows.
    const bool following = m_viewer->viewPortLeft() + m_viewer->viewPortWidth() >= 0.999;
    const double oldLo = m_xLineLo, oldHi = m_xLineHi;
    const bool changed = oldLo != start || oldHi != end;
    // On the first call there may be no earlier range to convert from, and the view then stays as
    // it is.
    if (changed && oldHi > oldLo && end > start) {
        // Old range 0 to 100 s with a view from 50 to 70 s: when the range grows to 200 s, the
        // width becomes 20 / 200 = 0.1 and the left edge 50 / 200 = 0.25. A view from 80 to 100 s
        // was following, so its left edge becomes 1 - 0.1 = 0.9, which shows 180 to 200 s.
        const double viewLo = oldLo + m_viewer->viewPortLeft() * (oldHi - oldLo);
        const double viewHi = oldLo + (m_viewer->viewPortLeft() + m_viewer->viewPortWidth()) * (oldHi - oldLo);
        double width = (viewHi - viewLo) / (end - start);
        // The width is kept in seconds, so a view of the whole range does not widen as fixes
        // arrive. If the range has shrunk, the fraction could pass 1 and is cut.
        width = qBound(0.0, width, 1.0);
        m_viewer->setViewPortWidth(width);
        m_viewer->setViewPortLeft(following ? 1 - width : qBound(0.0, (viewLo - start) / (end - start), 1 - width));
    }
    // Stored only after the conversion above, which still needs the old limits.
    m_xLineLo = start;
    m_xLineHi = end;
    m_viewer->setFullRange(QStringLiteral("xLine"), start, end);
    // The narrowest view is 10 seconds: for a range of an hour that is 10 / 3600, about 0.0028 of
    // the width.
    m_viewer->setZoomInWidthLimit(qMin(1.0, 10 / (end - start)));
    // During the first minute the end stands still at start + 60, so a new fix changes no limit;
    // without the second test it would not be drawn.
    if (changed || span < 60)
        m_viewer->requestViewPortUpdate(true, false);
}

void ChartDialog::updateScatterRange()
{
    // Set in the constructor and cleared by the first call, which leaves range and view untouched.
    if (m_skipNextScatterRange) {
        m_skipNextScatterRange = false;
        return;
    }
    if (!m_viewer)
        return;
    double minY = 0, maxY = 0, minX = 0, maxX = 0, minH = 0, maxH = 0;
    // Absolute positions in degrees differ only far behind the decimal point, so the margin is
    // tiny: a longitude of 10 is widened by 0.0000001 degrees.
    if (m_chartType == 0) {
        m_solutions->getPositionExtents(&minY, &maxY, &minX, &maxX, &minH, &maxH);
        // The sign decides the factor, because a negative lower limit has to grow in size to move
        // outwards: -10 is multiplied by 1.00000001, and 10 by 0.99999999.
        auto lower = [](double v) { return v < 0 ? v * 1.00000001 : v * 0.99999999; };
        auto upper = [](double v) { return v < 0 ? v * 0.99999999 : v * 1.00000001; };
        minX = lower(minX);
        minY = lower(minY);
        maxX = upper(maxX);
        maxY = upper(maxY);
    } else {
        m_solutions->getOffsetExtents(&minY, &maxY, &minX, &maxX, &minH, &maxH);
        // Offsets get a margin of ten percent of the value: a lower limit of -2 becomes -2.2, and
        // one of 2 becomes 1.8.
        auto lower = [](double v) { return v < 0 ? v * 1.1 : v * 0.9; };
        auto upper = [](double v) { return v < 0 ? v * 0.9 : v * 1.1; };
        minX = lower(minX);
        minY = lower(minY);
        maxX = upper(maxX);
        maxY = upper(maxY);
        // Equal spans, so a centimetre is as long both ways.
        const double sx = maxX - minX, sy = maxY - minY;
        // The shorter axis is widened evenly on both sides: spans of 4 and 10 add 3 to each end of
        // the x range. Together with the square plot in drawScatterChart() this keeps both scales
        // equal.
        if (sx < sy) {
            minX -= (sy - sx) / 2;
            maxX += (sy - sx) / 2;
        } else {
            minY -= (sx - sy) / 2;
            maxY += (sx - sy) / 2;
        }
    }
    // A single point at zero has no extent even after the margin, and an axis needs an upper limit
    // above its lower one.
    if (maxX <= minX)
        maxX = minX + 1e-9;
    if (maxY <= minY)
        maxY = minY + 1e-9;
    m_viewer->setFullRange(QStringLiteral("xScatter"), minX, maxX);
    m_viewer->setFullRange(QStringLiteral("yScatter"), minY, maxY);
    // At the closest zoom a tenth of the full range is visible in each direction.
    m_viewer->setZoomInWidthLimit(0.1);
    m_viewer->setZoomInHeightLimit(0.1);
    m_viewer->requestViewPortUpdate(true, false);
    // The small chart takes its scales from the full ranges, so it is redrawn after these are set.
    drawOverviewChart();
}

// ---- controls ----

void ChartDialog::onChartsChanged(int code)
{
    // While this is set, chartSize() applies the full layout of the new kind of chart and
    // resizeEvent() does not redraw. It stays set through refreshViewRanges(), so a redraw started
    // there is laid out the same way, and drawScatterChart() shows every fix again.
    m_layoutPending = true;
    // Must come before the redraw and the range update, since both look up the kind of chart from
    // it.
    m_chartType = code;
    if (m_solutions)
        m_solutions->calculateLLHaverage(true);
    if (m_viewer) {
        // The last chart's cursor goes with it: a time cursor's value label
        // stayed on the track and 3D charts.
        m_viewer->setOverlay(nullptr);
        redrawChart(false, 0, 0);
    }
    refreshViewRanges();
    m_layoutPending = false;
    m_autoCloseTimer.start();
}

void ChartDialog::onElevationChanged(int)
{
    m_layoutPending = true;
    if (m_viewer)
        redrawChart(false, 0, 0);
    refreshViewRanges();
    m_layoutPending = false;
}

void ChartDialog::redrawChart(bool resized, int extraWidth, int extraHeight)
{
    if (!m_viewer)
        return;
    // The two extra sizes matter only when resized is true; the other callers pass zeros.
    switch (kindOf(m_chartType)) {
    case Scatter:
        drawScatterChart(resized, extraWidth, extraHeight);
        break;
    case ThreeD:
        drawThreeDChart(resized, extraWidth, extraHeight);
        break;
    case Time:
        drawTimeChart(resized, extraWidth, extraHeight);
        break;
    default:
        break;
    }
}

void ChartDialog::onViewPortChanged()
{
    if (!m_viewer)
        return;
    // A view port change that does not ask for a new picture skips the redraw, but the scroll bar
    // is still brought in line below.
    if (m_viewer->wantsChartUpdate())
        redrawChart(false, 0, 0);
    // The two scatter charts move in both directions and use the small overview instead of the
    // scroll bar.
    if (m_chartType != 0 && m_chartType != 1) {
        const double width = m_viewer->viewPortWidth();
        // Setting the range or the value would otherwise call onHScrollBarChanged(), which would
        // move the view again from inside its own change.
        const bool blocked = m_hScrollBar->blockSignals(true);
        m_hScrollBar->setEnabled(width < 1);
        // The whole range is mapped to 1000000000 steps, fine enough for long runs and still
        // within an int. A width of 0.25 gives a page of 250000000 and a maximum of 750000000; a
        // left edge of 0.5 then becomes the value 500000000.
        const int page = int(std::ceil(width * 1000000000.0));
        m_hScrollBar->setPageStep(page);
        // An arrow click moves by one percent of the full range, or by one page if the view is
        // narrower than that.
        m_hScrollBar->setSingleStep(qMin(page, 10000000));
        m_hScrollBar->setRange(0, 1000000000 - page);
        m_hScrollBar->setValue(int(m_viewer->viewPortLeft() * 1000000000.0 + 0.5));
        m_hScrollBar->blockSignals(blocked);
    } else if (m_viewer->wantsHotSpotUpdate()) {
        refreshImageMap();
    }
}

void ChartDialog::refreshImageMap()
{
    // The hot spots belong to the current chart, so they have to be fetched again after a chart is
    // replaced.
    if (m_chart)
        m_viewer->setHotSpots(m_chart->hotSpots(QStringLiteral("{x}, {value}")));
}

void ChartDialog::onHScrollBarChanged(int value)
{
    // A value that changes while the viewer is still handling a view port change comes from that
    // change and must not start another one.
    if (!m_viewer || m_viewer->inViewPortChangedHandling())
        return;
    // Page step plus maximum is the full scale set in onViewPortChanged(), so 500000000 /
    // (250000000 + 750000000) gives back 0.5.
    m_viewer->setViewPortLeft(double(value) / (m_hScrollBar->pageStep() + m_hScrollBar->maximum()));
    m_viewer->requestViewPortUpdate(true, false);
}

void ChartDialog::onMouseMovePlotArea(QMouseEvent *)
{
    // Both cursors read their values from the chart that is shown, so without one there is nothing
    // to mark.
    if (!m_viewer || !m_viewer->chart())
        return;
    switch (kindOf(m_chartType)) {
    case Scatter:
        drawScatterCursor(m_viewer->plotAreaMouseX(), m_viewer->plotAreaMouseY());
        m_viewer->refreshDisplay();
        m_viewer->setDynamicLayerClearEvent(QStringLiteral("mouseleaveplotarea"));
        // Hot spots are left alone while the mouse drags the view, as they would be out of date
        // with the next movement.
        if (!m_viewer->isDraggingMouse())
            refreshImageMap();
        break;
    case Time:
        drawTimeCursor(m_viewer->plotAreaMouseX());
        m_viewer->refreshDisplay();
        break;
    default:
        break;
    }
}

void ChartDialog::rotateLeftwards(bool left)
{
    // Turns in steps of 5 degrees and stops at a quarter turn: 85 plus 5 is 90, and one more step
    // gives 95, which is set back to 90. From 90 a step the other way gives 85, so the limit can
    // be left again.
    m_rotation += left ? 5 : -5;
    if (m_rotation > 85)
        m_rotation = 90;
    if (m_rotation < -85)
        m_rotation = -90;
    redrawChart(false, 0, 0);
    refreshViewRanges();
}

void ChartDialog::tiltUpwards(bool up)
{
    m_elevation += up ? 5 : -5;
    if (m_elevation > 45)
        m_elevation = 90;
    if (m_elevation < -45)
        m_elevation = -90;
    redrawChart(false, 0, 0);
    refreshViewRanges();
}

void ChartDialog::resetRotation()
{
    m_elevation = 15;
    m_rotation = 30;
    m_twist = 0;
    redrawChart(false, 0, 0);
    refreshViewRanges();
}

void ChartDialog::onManageVisibility()
{
    // Each kind of chart has one way to move its view: the overview for scatter, the rotation
    // buttons for 3D and the scroll bar for time. The constructor calls this directly, and later
    // chartSize() does so with each new layout.
    switch (kindOf(m_chartType)) {
    case Scatter:
        m_hScrollBar->hide();
        m_viewPortControl->show();
        m_rotationBar->hide();
        break;
    case ThreeD:
        m_hScrollBar->hide();
        m_viewPortControl->hide();
        m_rotationBar->show();
        break;
    case Time:
        m_hScrollBar->show();
        m_viewPortControl->hide();
        m_rotationBar->hide();
        break;
    default:
        break;
    }
}

void ChartDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // chartSize() sets the minimum size to that of the default chart, so what the window has
    // beyond it is what the chart may grow by. The flag stops the resize made by chartSize()
    // itself from redrawing a second time.
    if (m_viewer && !m_layoutPending)
        redrawChart(true, width() - minimumWidth(), height() - minimumHeight());
}

void ChartDialog::closeEvent(QCloseEvent *event)
{
    // QDialog's own close handling calls reject(), which must not say it twice.
    m_inCloseEvent = true;
    // A receiver must not delete the dialog at once, since this method goes on using it after the
    // signal. NavChartWindow uses deleteLater() for this reason.
    emit chartClosed(1);
    QDialog::closeEvent(event);
    m_inCloseEvent = false;
}

// Escape closes the chart as its close box does, so the solution stops
// too; a plain hide would leave the filter running, and it would show the
// window again with the next chunk.
void ChartDialog::reject()
{
    if (!m_inCloseEvent)
        emit chartClosed(1);
    QDialog::reject();
}

void ChartDialog::onLogPositionChanged(bool on)
{
    // Positions are logged at level 6, so a lower threshold would hide what was just asked for.
    // Clearing the box does not lower the threshold again.
    if (on && m_consoleView && m_consoleView->logThreshold() < 6) {
        m_consoleView->setLogThreshold(6);
        log(tr("Log threshold adjusted to see requested positions of the <b>%1</b> stream.").arg(stationName()), 4);
    }
}

void ChartDialog::onFilterModeChanged(bool on)
{
    emit filterModeChanged(on);
}

void ChartDialog::onChartTimeout()
{
    // Logged before close(), because closing emits chartClosed, and its receivers may take the
    // chart down.
    log(tr("The <b>%1</b> chart has been closed, after running untouched for one hour.").arg(stationName()), 4);
    close();
}

// ---- renderers ----

QSize ChartDialog::chartSize(Kind kind, bool resized, int extraWidth, int extraHeight)
{
    // Besides returning the size, this moves the panel, the scroll bar and the viewer, so each
    // draw method calls it before building its chart.
    const int W = kind == Time ? m_timeW : kind == Scatter ? m_scatterW : m_threeDW;
    const int H = kind == Time ? m_timeH : kind == Scatter ? m_scatterH : m_threeDH;
    // A time chart of height H has its scroll bar from H + 8 to H + 25, inside a window of H + 30
    // and beside a panel that is H + 22 tall. The other kinds need only the two margins of 4.
    const int e = kind == Time ? 30 : 8, p = kind == Time ? 22 : 0;
    QSize chart;
    // A new layout wins over a resize: the window goes back to the default size for this kind of
    // chart, and that size becomes the new minimum.
    if (m_layoutPending) {
        onManageVisibility();
        if (kind == Time)
            m_hScrollBar->setGeometry(m_panelWidth + 8, H + 8, W, 17);
        setMinimumSize(m_panelWidth + W + 12, H + e);
        // Follows the new minimum, because Qt would not let the window shrink below the old one
        // when changing to a smaller kind.
        resize(m_panelWidth + W + 12, H + e);
        m_panel->setGeometry(4, 4, m_panelWidth, H + p);
        chart = QSize(W, H);
    } else if (resized) {
        chart = QSize(W + extraWidth, H + extraHeight);
        const bool pending = m_layoutPending;
        m_layoutPending = true; // no redraw from the resize itself
        resize(m_panelWidth + 12 + chart.width(), chart.height() + e);
        m_layoutPending = pending;
        m_panel->setGeometry(4, 4, m_panelWidth, chart.height() + p);
        if (kind == Time)
            m_hScrollBar->setGeometry(m_panelWidth + 8, chart.height() + 8, chart.width(), 17);
    } else {
        // Ordinary redraws, such as those after a new fix or a zoom, keep the size the chart
        // already has.
        chart = m_viewer->size();
    }
    m_viewer->setGeometry(m_panelWidth + 8, 4, chart.width(), chart.height());
    return chart;
}

void ChartDialog::addWatermark(XYChart *c, int logoY) const
{
    // The text runs up the right side, so a low chart gets a shorter lead to fit its height. The
    // time is that of the drawing, and a saved or printed chart therefore shows when it was last
    // redrawn.
    const int h = c->height();
    const QString lead = h < 350 ? QStringLiteral("VESK, ")
        : h < 500                ? QStringLiteral("VESK NTRIP Caster, ")
                                 : QStringLiteral("Image from VESK NTRIP Caster,  ");
    c->addText(c->width() - 12, h / 2.0,
               lead + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm")) + QStringLiteral(" UTC"),
               QStringLiteral("arial.ttf"), 8, kText, 5, 90);
    c->addText(c->width() - 32, logoY, QStringLiteral("<*img=:/icon/resources/rev2_icons/VESK_48x30clear.png*>"),
               QStringLiteral("arial.ttf"), 8, kText, 5);
}

void ChartDialog::addMovementNote(XYChart *c, int x, int bottom) const
{
    const int n = m_solutions ? m_solutions->count() : 0;
    // The note appears from the third fix on, and not for a movement of 0.001 cm or less.
    if (n <= 2)
        return;
    const double dN = m_solutions->offsetNorthAt(n - 2) - m_solutions->offsetNorthAt(n - 1);
    const double dE = m_solutions->offsetEastAt(n - 2) - m_solutions->offsetEastAt(n - 1);
    const double dU = m_solutions->offsetUpAt(n - 2) - m_solutions->offsetUpAt(n - 1);
    const double m = std::sqrt(dN * dN + dE * dE + dU * dU);
    if (m <= 0.001)
        return;
    // Large movements get fewer decimals and small ones more: offsets of 3, 4 and 0 cm give a
    // distance of 5 and two decimals, while anything under 0.1 cm gets four.
    const int p = m > 300 ? 1 : m < 0.1 ? 4 : 2;
    c->addText(x, bottom,
               tr("Moved: %L1 cm, N/S=%L2 cm, E/W=%L3 cm, U/D=%L4 cm")
                   .arg(m, 4, 'f', p)
                   .arg(dN, 4, 'f', p)
                   .arg(dE, 4, 'f', p)
                   .arg(dU, 4, 'f', p),
               QStringLiteral("arial.ttf"), 8, kText, 1);
}

void ChartDialog::visibleRange(int *start, int *count, double *viewStart, double *viewEnd) const
{
    // All four results are set on every path. With fewer than two fixes the count is 0, while the
    // view limits still follow the view port.
    const int n = m_solutions ? m_solutions->count() : 0;
    *viewStart = m_viewer->valueAtViewPort(QStringLiteral("xLine"), m_viewer->viewPortLeft());
    *viewEnd = m_viewer->valueAtViewPort(QStringLiteral("xLine"), m_viewer->viewPortLeft() + m_viewer->viewPortWidth());
    *start = 0;
    *count = 0;
    if (n - 1 <= 0)
        return;
    // The view limits are replaced as well, so the time axis spans every fix however far the
    // viewer is zoomed in.
    if (m_keepAllInView->isChecked()) {
        *viewStart = m_solutions->chartTimeAt(0);
        *viewEnd = m_solutions->chartTimeAt(n - 1);
        *count = n;
        return;
    }
    QVector<double> times(n - 1);
    for (int i = 0; i < n - 1; ++i)
        times[i] = m_solutions->chartTimeAt(i);
    // The search gives a position that may fall between two fixes. Rounding the start down and the
    // end up takes in the neighbours just outside the view, so the lines run to the edge of the
    // plot: 3.4 and 7.2 give start 3 and count 8 - 3 + 1 = 6.
    const int s = int(std::floor(ChartMath::bSearch(times, *viewStart)));
    const int e = int(std::ceil(ChartMath::bSearch(times, *viewEnd)));
    *start = qMax(0, s);
    *count = qMax(0, e - *start + 1);
}

void ChartDialog::replaceChart(std::unique_ptr<XYChart> chart)
{
    // The viewer gets the new chart before the assignment below destroys the old one; in the other
    // order it would hold a pointer to a deleted chart.
    m_viewer->setChart(chart.get());
    m_chart = std::move(chart);
}

void ChartDialog::drawTimeChart(bool resized, int extraWidth, int extraHeight)
{
    int start = 0, count = 0;
    double viewStart = 0, viewEnd = 0;
    visibleRange(&start, &count, &viewStart, &viewEnd);
    const QSize size = chartSize(Time, resized, extraWidth, extraHeight);
    const int w = size.width(), h = size.height();
    const int n = m_solutions ? m_solutions->count() : 0;
    auto c = std::make_unique<XYChart>(w, h, kBackground, kTransparent);
    // A first placing only: the width of the y labels is known once the data and scales are in,
    // and the plot is placed again further down.
    c->setPlotArea(55, 50, w - 85, h - 80, 0xF0F6FF, ChartColor::NoColor, kTransparent, 0xFFFFFF, 0xFFFFFF);
    c->setPlotGradient(0xF0F6FF, 0xA0C0FF);
    c->setClipping(true);
    c->setTitle(stationName(), QStringLiteral("arial.ttf"), 18, kText, kTransparent);
    QVector<double> x;
    // Copies one value per visible fix through a pointer to a getter of the solution set. All
    // columns use the same start and count, so they match the x values index by index.
    auto column = [&](double (SolutionSet::*get)(int) const) {
        QVector<double> v;
        v.reserve(count);
        for (int i = start; i < start + count && i < n; ++i)
            v << (m_solutions->*get)(i);
        return v;
    };
    if (count > 0)
        x = column(&SolutionSet::chartTimeAt);
    ChartLayer &layer = c->addLayer(ChartLayer::Line);
    layer.setLineWidth(2);
    layer.setXData(x);
    layer.setGapColor(ChartColor::dashColor(0x88FF00, Qt::DashLine));
    auto add = [&](double (SolutionSet::*get)(int) const, quint32 color, const QString &name, int symbol) {
        // With nothing to show, an empty set is added all the same, so the legend still names the
        // value.
        ChartLayer::DataSet &d = layer.addDataSet(count > 0 ? column(get) : QVector<double>(), color, name);
        d.symbol = symbolOf(symbol);
        d.symbolSize = 5;
    };
    const QString deg = QStringLiteral(" (") + kDegree + QStringLiteral(")");
    // The codes are rows of the type table; the codes missing here are separators or charts drawn
    // by the other methods.
    switch (m_chartType) {
    case 6:
        add(&SolutionSet::latitudeAt, 0xFF0000, QStringLiteral("Latitude") + deg, 3);
        break;
    case 7:
        add(&SolutionSet::longitudeAt, 0x008080, QStringLiteral("Longitude") + deg, 3);
        break;
    case 8:
        add(&SolutionSet::heightAt, 0xFFA500, QStringLiteral("Height (m)"), 3);
        break;
    case 10:
        add(&SolutionSet::offsetNorthAt, 0xFF0000, QStringLiteral("Delta Latitude (cm)"), 3);
        break;
    case 11:
        add(&SolutionSet::offsetEastAt, 0x008080, QStringLiteral("Delta Longitude (cm)"), 3);
        break;
    case 12:
        add(&SolutionSet::offsetUpAt, 0xFFA500, QStringLiteral("Delta Height (cm))"), 3);
        break;
    case 14:
    case 15:
        add(&SolutionSet::offsetNorthAt, 0xFF0000, QStringLiteral("Delta Latitude (cm)"), 3);
        add(&SolutionSet::offsetEastAt, 0x008080, QStringLiteral("Delta Longitude (cm)"), 3);
        add(&SolutionSet::offsetUpAt, 0xFFA500, QStringLiteral("Delta Height (cm))"), 3);
        break;
    case 17:
        add(&SolutionSet::observationsAt, 0x008000, QStringLiteral("Tracked SVs"), 0);
        add(&SolutionSet::satellitesAt, 0x33FF33, QStringLiteral("SVs in Solution"), 1);
        break;
    case 18:
        add(&SolutionSet::fractionNsAt, 0xFF0000, QStringLiteral("Fraction of Second (nSec)"), 16);
        break;
    case 19:
        add(&SolutionSet::sdNorthAt, 0xFF0000, QStringLiteral("StdDev NS"), 4);
        add(&SolutionSet::sdEastAt, 0x008080, QStringLiteral("StdDev EW"), 5);
        add(&SolutionSet::sdUpAt, 0xFFA500, QStringLiteral("StdDev UD"), 6);
        break;
    default:
        break;
    }
    // The averaged chart draws the measured lines thin and puts a smoothed curve in the same
    // colour over each. The raw offsets are handed over here, and the layer type asks for the
    // smoothing.
    if (m_chartType == 15) {
        layer.setLineWidth(1);
        ChartLayer &trend = c->addLayer(ChartLayer::Lowess);
        trend.setXData(x);
        trend.setLineWidth(3);
        trend.addDataSet(column(&SolutionSet::offsetNorthAt), 0xFF0000, QStringLiteral("Ave Lat"));
        trend.addDataSet(column(&SolutionSet::offsetEastAt), 0x008080, QStringLiteral("Ave Lon"));
        trend.addDataSet(column(&SolutionSet::offsetUpAt), 0xFFA500, QStringLiteral("Ave Ht"));
    }
    // The notice stays until the third fix, while the time scale below is set from the second one
    // on.
    if (n - 1 <= 1)
        c->addText(w / 2.0, h / 2.0, QStringLiteral("No data is available yet."), QStringLiteral("arial.ttf"), 14, kText, 5);
    if (n - 1 > 0)
        c->xAxis().setDateScale(viewStart, viewEnd);
    c->xAxis().setTickDensity(75);
    c->yAxis().setTickDensity(30);
    // The legend goes under the title, in one row as wide as the plot (six
    // names ran past the right edge at 10 pt), and the plot leaves room for
    // the y labels.
    const double titleHeight = ChartText::size(stationName(), ChartText::font(QStringLiteral("arial.ttf"), 18)).height();
    // Tries 10, 9, 8 and then 7 points until the row fits the plot. Seven is the smallest size
    // used, even if the names are still too wide.
    double legendPoints = 10;
    while (legendPoints > 7 && legendWidth(*c, legendPoints) > w - 85)
        legendPoints -= 1;
    c->addLegend(55, qMax(25, int(std::ceil(titleHeight))), false, QStringLiteral("arialbd.ttf"), legendPoints);
    // Measured after the data and the time scale are set. The right edge stays 30 pixels from the
    // border: a left of 55 gives the first width of w - 85 again, and a left of 70 gives w - 100.
    const int left = qMax(55, yAxisRoom(*c));
    c->setPlotArea(left, 50, w - 30 - left, h - 80, 0xF0F6FF, ChartColor::NoColor, kTransparent, 0xFFFFFF, 0xFFFFFF);
    addWatermark(c.get(), 32);
    // Read before the chart is replaced, since afterwards the viewer has a chart in any case.
    const bool first = m_viewer->chart() == nullptr;
    replaceChart(std::move(c));
    // During a mouse move the handler draws the cursor itself. The very first chart puts it at the
    // right edge, next to the latest visible fix; later ones keep it at the last mouse position.
    if (!m_viewer->inMouseMoveHandling())
        drawTimeCursor(first ? m_chart->plotArea().right() : m_viewer->plotAreaMouseX());
}

void ChartDialog::drawScatterChart(bool resized, int extraWidth, int extraHeight)
{
    // Takes in every fix, not just a stretch of time; zooming works through the axis limits
    // further down.
    const int n = m_solutions ? m_solutions->count() : 0;
    const QSize size = chartSize(Scatter, resized, extraWidth, extraHeight);
    const int w = size.width(), h = size.height();
    auto c = std::make_unique<XYChart>(w, h, ChartColor::toCode(palette().color(backgroundRole())) & 0xFFFFFF, kTransparent);
    const QList<quint32> quads = {0xDDDDDD, 0xEEEEEE, 0xDDDDDD, 0xEEEEEE};
    const bool delta = m_chartType == 1;
    if (!delta) {
        c->setPlotArea(55, 60, w - 160, h - 120, ChartColor::NoColor, ChartColor::NoColor, ChartColor::NoColor, 0xC0C0C0,
                       0xC0C0C0);
        if (n <= 1) {
            // Without a useful range the axes show the whole globe in degrees, and the notice is
            // written above and below the middle.
            c->xAxis().setLinearScale(-180, 180, 60);
            c->yAxis().setLinearScale(-90, 90, 60);
            c->addText(w / 2.0, h / 2.0 - 60, QStringLiteral("No data is available yet."), QStringLiteral("arial.ttf"), 14,
                       kText, 5);
            c->addText(w / 2.0, h / 2.0 + 60, QStringLiteral("No data is available yet."), QStringLiteral("arial.ttf"), 14,
                       kFirstData, 5);
        }
    } else {
        // A square plot, as large as the window allows, so that equal ranges give equal scales.
        const int s = qMin(w - 120, h - 100);
        c->setPlotArea(60, 80, s, s, ChartColor::NoColor, ChartColor::NoColor, ChartColor::NoColor, 0xC0C0C0, 0xC0C0C0);
        if (n <= 1) {
            c->xAxis().setLinearScale(-100, 100, 25);
            c->yAxis().setLinearScale(-100, 100, 25);
            // One notice for each quarter of the plot: with a side of 400 the plot runs from 60 to
            // 460 across, and the texts are centred at 160 and 360.
            const int q = s / 2;
            const QString text = QStringLiteral("No data is<*br*>available yet.");
            const struct
            {
                double fx, fy;
                quint32 color;
            } spots[] = {{0.5, 0.5, kText}, {1.5, 0.5, kFirstData}, {0.5, 1.5, kFirstData}, {1.5, 1.5, kText}};
            for (const auto &sp : spots)
                c->addText(int(q * sp.fx + 60), int(q * sp.fy + 50), text, QStringLiteral("arial.ttf"), 14, sp.color, 5);
        }
    }
    c->setQuadrants(0, 0, quads);
    c->setClipping(true);
    c->setAxisAtOrigin(true);
    c->setTitle(stationName(), QStringLiteral("arial.ttf"), 18, kText, kTransparent);
    c->xAxis().setTitle(delta ? tr("%1Lon (cm)").arg(kDelta) : tr("Lon (%1)").arg(kDegree));
    c->yAxis().setTitle(delta ? tr("%1Lat (cm)").arg(kDelta) : tr("Lat (%1)").arg(kDegree));
    c->xAxis().setTickDensity(50);
    c->yAxis().setTickDensity(50);
    QVector<double> xs, ys;
    for (int i = 0; i < n; ++i) {
        // The offsets are in centimetres and the positions in degrees, so the two must not be
        // mixed within one chart.
        xs << (delta ? m_solutions->offsetEastAt(i) : m_solutions->longitudeAt(i));
        ys << (delta ? m_solutions->offsetNorthAt(i) : m_solutions->latitudeAt(i));
    }
    ChartLayer &track = c->addLayer(ChartLayer::Line);
    track.setXData(xs);
    track.setGapColor(ChartColor::dashColor(0x00FF00, Qt::DashLine));
    ChartLayer::DataSet &d = track.addDataSet(ys, 0xFF0000);
    d.symbol = ChartLayer::Circle;
    d.symbolSize = 4;
    // The ring marks the newest fix. The test is needed because last() must not be called on an
    // empty list.
    if (n > 0) {
        ChartLayer &newest = c->addLayer(ChartLayer::Scatter);
        newest.setXData({xs.last()});
        ChartLayer::DataSet &ring = newest.addDataSet({ys.last()}, 0x0000FF);
        ring.symbol = ChartLayer::Ring;
        ring.symbolSize = 19;
    }
    // Above the x axis title, which the chart writes at its bottom edge.
    addMovementNote(c.get(), 60,
                    c->height() - 4 - int(std::ceil(ChartText::size(c->xAxis().title(),
                                                                    ChartText::font(QStringLiteral("arialbd.ttf"), 9)).height())));
    // The first redraws after a change, and all while few fixes exist or
    // "Keep All in View" is ticked, show every fix.
    if (m_layoutPending || n < 15 || m_keepAllInView->isChecked())
        m_scatterFitCount = 0;
    // Counts the redraws that were forced to the full view. After 15 of them the view port is left
    // alone, and the user's zoom and position last from one redraw to the next.
    if (m_scatterFitCount < 15) {
        ++m_scatterFitCount;
        m_viewer->setViewPortWidth(1);
        m_viewer->setViewPortHeight(1);
        m_viewer->setViewPortLeft(0);
        m_viewer->setViewPortTop(0);
    }
    // With fewer than two fixes the fixed scales set above stay. The sync follows the reset of the
    // view port, so the axes take the view just set, and precedes the measuring of the labels,
    // which depend on it.
    if (n > 1) {
        m_viewer->syncLinearAxisWithViewPort(QStringLiteral("xScatter"), c->xAxis());
        m_viewer->syncLinearAxisWithViewPort(QStringLiteral("yScatter"), c->yAxis());
    }
    // The plot moves right as far as the y labels and title need.
    const int left = yAxisRoom(*c);
    if (!delta && left > 55) {
        // The right edge stays 105 pixels from the border, since 55 + (w - 160) and left + (w -
        // 105 - left) both end at w - 105.
        c->setPlotArea(left, 60, w - 105 - left, h - 120, ChartColor::NoColor, ChartColor::NoColor, ChartColor::NoColor,
                       0xC0C0C0, 0xC0C0C0);
    } else if (delta && left > 60) {
        // The square gives way as the left edge moves, so it still ends at least 60 pixels before
        // the right border.
        const int s = qMin(w - 60 - left, h - 100);
        c->setPlotArea(left, 80, s, s, ChartColor::NoColor, ChartColor::NoColor, ChartColor::NoColor, 0xC0C0C0, 0xC0C0C0);
    }
    addWatermark(c.get(), 36);
    replaceChart(std::move(c));
    // Draws the cross again on the new chart, but only if the mouse is still over the plot; the
    // time chart shows its cursor without this test.
    if (!m_viewer->inMouseMoveHandling() && m_viewer->isMouseOverPlotArea())
        drawScatterCursor(m_viewer->plotAreaMouseX(), m_viewer->plotAreaMouseY());
}

void ChartDialog::drawThreeDChart(bool resized, int extraWidth, int extraHeight)
{
    int start = 0, count = 0;
    double viewStart = 0, viewEnd = 0;
    // The points are those in the stretch of time left visible by the time charts, which share the
    // same range and view port.
    visibleRange(&start, &count, &viewStart, &viewEnd);
    const QSize size = chartSize(ThreeD, resized, extraWidth, extraHeight);
    const int w = size.width(), h = size.height();
    const int n = m_solutions ? m_solutions->count() : 0;
    auto c = std::make_unique<ThreeDScatterChart>(w, h, kBackground, kTransparent);
    c->setPlotRegion(w / 2 - 10, h / 2 - 20, w / 2, w / 2, h / 2 + 10);
    c->setViewAngle(m_elevation, m_rotation, m_twist);
    c->setTitle(stationName(), QStringLiteral("arial.ttf"), 18, kText, kTransparent);
    // Type 4 shows offsets in centimetres on all three axes; type 3 shows degrees and metres.
    const bool delta = m_chartType == 4;
    QVector<double> xs, ys, zs;
    for (int i = start; i < start + count && i < n; ++i) {
        xs << (delta ? m_solutions->offsetEastAt(i) : m_solutions->longitudeAt(i));
        ys << (delta ? m_solutions->offsetNorthAt(i) : m_solutions->latitudeAt(i));
        zs << (delta ? m_solutions->offsetUpAt(i) : m_solutions->heightAt(i));
    }
    c->addScatterGroup(xs, ys, zs, 13, 0xFFFF0007u, 0x808080);
    // Scaled from a layout of 720 by 520, where the bar stands at 645, 220 with a length of 200.
    // Multiplying before dividing matters in whole numbers, as 645 / 720 alone would be 0.
    c->setColorAxis(w * 645 / 720, h * 220 / 520, h * 200 / 520);
    if (delta)
        c->setAxisTitles(QStringLiteral("Longitude (delta cm)"), QStringLiteral("Latitude (delta cm)"),
                         QStringLiteral("Height (delta cm)"), QStringLiteral("arialbd.ttf"), 10, kText);
    else
        c->setAxisTitles(QStringLiteral("Longitude (") + kDegree + QLatin1Char(')'),
                         QStringLiteral("Latitude (") + kDegree + QLatin1Char(')'), QStringLiteral("Height (m)"),
                         QStringLiteral("arialbd.ttf"), 10, kText);
    if (n - 1 <= 1) {
        c->addText(w / 2.0, h / 2.0, QStringLiteral("No data is<*br*>available yet."), QStringLiteral("arial.ttf"), 14,
                   kFirstData, 5);
    } else {
        // Shows the current angles, so the effect of the rotation buttons can be read off.
        c->addText(1, 1,
                   tr("%1 Deg Rotation<*br*>%2 Deg Elevation").arg(m_rotation, 3, 'f', 0).arg(m_elevation, 3, 'f', 0),
                   QStringLiteral("arial.ttf"), 8, kText, 7);
        addMovementNote(c.get(), 6, c->height() - 5);
    }
    addWatermark(c.get(), 50);
    replaceChart(std::move(c));
}

void ChartDialog::drawOverviewChart()
{
    if (!m_viewPortControl || !m_viewer)
        return;
    const int side = m_overviewSide;
    auto c = std::make_unique<XYChart>(side, side, kBackground, kTransparent);
    c->setPlotArea(0, 0, side - 1, side - 1, ChartColor::NoColor, ChartColor::NoColor, ChartColor::NoColor, kTransparent,
                   kTransparent);
    c->setQuadrants(0, 0, {0xDDDDDD, 0xEEEEEE, 0xDDDDDD, 0xEEEEEE});
    c->setAxisAtOrigin(true);
    c->xAxis().setVisible(false);
    c->yAxis().setVisible(false);
    // Positions 0 and 1 are the ends of the full range, not of the zoomed view, so this chart
    // shows everything and the view port control can mark the visible part on it.
    c->xAxis().setLinearScale(m_viewer->valueAtViewPort(QStringLiteral("xScatter"), 0),
                              m_viewer->valueAtViewPort(QStringLiteral("xScatter"), 1), ChartMath::NoValue);
    c->yAxis().setLinearScale(m_viewer->valueAtViewPort(QStringLiteral("yScatter"), 0),
                              m_viewer->valueAtViewPort(QStringLiteral("yScatter"), 1), ChartMath::NoValue);
    const int n = m_solutions ? m_solutions->count() : 0;
    if (n > 0) {
        // The method runs at construction and after a scatter range update, so any type other than
        // 0 means the delta scatter here.
        const bool delta = m_chartType != 0;
        QVector<double> xs, ys;
        for (int i = 0; i < n; ++i) {
            xs << (delta ? m_solutions->offsetEastAt(i) : m_solutions->longitudeAt(i));
            ys << (delta ? m_solutions->offsetNorthAt(i) : m_solutions->latitudeAt(i));
        }
        ChartLayer &all = c->addLayer(ChartLayer::Scatter);
        all.setXData(xs);
        all.addDataSet(ys, 0xFF0000).symbolSize = 2;
        ChartLayer &newest = c->addLayer(ChartLayer::Scatter);
        newest.setXData({xs.last()});
        ChartLayer::DataSet &ring = newest.addDataSet({ys.last()}, 0x000000);
        ring.symbol = ChartLayer::Ring;
        ring.symbolSize = 8;
    } else {
        c->addText(side / 2, side / 2, QStringLiteral("No<*br*>data"), QStringLiteral("arial.ttf"), 12, kText, 5);
    }
    // The same order as in replaceChart(): the control gets the new chart before the old one is
    // destroyed.
    m_viewPortControl->setChart(c.get());
    m_overview = std::move(c);
}

void ChartDialog::drawTimeCursor(int mouseX)
{
    // Marks the fix nearest to the mouse and not the mouse position itself, so the labels show
    // stored or smoothed values and nothing in between.
    XYChart *c = m_chart.get();
    if (!c || c->layerCount() == 0)
        return;
    const double xValue = c->nearestXValue(mouseX);
    if (ChartMath::isNoValue(xValue))
        return;
    const double xCoor = c->xCoor(xValue);
    const QRect plot = c->plotArea();
    // The data may hold one fix left of the view, taken in by visibleRange(); no cursor is drawn
    // for it outside the plot.
    if (xCoor < plot.left())
        return;
    struct Dot
    {
        QPointF at;
        QColor color;
        QString label;
    };
    QVector<Dot> dots;
    const QString format = getDataFormat();
    for (int l = 0; l < c->layerCount(); ++l) {
        const ChartLayer &layer = c->layer(l);
        // Looks for the fix in the layer's own x values. The exact comparison depends on
        // nearestXValue() returning a stored value unchanged.
        int i = -1;
        for (int k = 0; k < layer.xData().size(); ++k)
            if (layer.xData()[k] == xValue) {
                i = k;
                break;
            }
        if (i < 0)
            continue;
        for (const ChartLayer::DataSet &d : layer.dataSets()) {
            // Sets without a name or a visible colour get no label, and a set shorter than the x
            // values may have no entry at this index.
            if (d.name.isEmpty() || !ChartColor::isVisible(d.color) || i >= d.values.size())
                continue;
            double v = d.values[i];
            // The layer holds the raw values, so the smoothing is worked out again here; otherwise
            // the label would not match the curve drawn. It uses all x values of the layer, as the
            // result at one point depends on its neighbours.
            if (layer.type() == ChartLayer::Lowess) {
                const QVector<double> smooth = ChartMath::lowess(layer.xData(), d.values);
                v = smooth.value(i, ChartMath::NoValue);
            }
            if (ChartMath::isNoValue(v))
                continue;
            const double y = c->yCoor(v, layer.yAxis());
            // A value zoomed out of the plot gets no dot, because the overlay is not held inside
            // the plot area.
            if (y < plot.top() || y > plot.bottom())
                continue;
            dots.append({QPointF(xCoor, y), ChartColor::toColor(d.color), ChartFormat::format(format, {{"value", v}}, {})});
        }
    }
    const QString xLabel = utcText(xValue, QStringLiteral("hh:mm:ss")) + QStringLiteral(" UTC");
    // Labels go to the right of the line in the left half and to its left in the other half, so
    // they do not run out of the chart.
    const bool leftHalf = xCoor <= (plot.left() + plot.right()) / 2.0;
    const int chartWidth = c->width();
    // The function is called with later paints, when the chart may have been replaced. Everything
    // it needs is therefore captured by value, and no pointer to the chart.
    m_viewer->setOverlay([plot, xCoor, dots, xLabel, leftHalf, chartWidth](QPainter &p) {
        p.setPen(QPen(QColor(0x80, 0x80, 0x00), 1));
        p.drawLine(QPointF(xCoor, plot.top()), QPointF(xCoor, plot.bottom()));
        const QFont f = ChartText::font(QStringLiteral("arialbd.ttf"), 10);
        const QString boxed = QStringLiteral("<*block,bgColor=000000,margin=2*>") + xLabel + QStringLiteral("<*/*>");
        const double tw = ChartText::size(boxed, f).width();
        // The time label is centred on the line but held inside the chart: with a width of 600, a
        // label of 60 and the line at 590, it starts at 540 and not at 560.
        ChartText::draw(p, QPointF(qMax(0.0, qMin(xCoor - tw / 2, chartWidth - tw)), plot.bottom() + 6), 7, boxed, f,
                        QColor(0xFF, 0xFF, 0xFF));
        for (const Dot &d : dots) {
            p.setPen(d.color);
            p.setBrush(d.color);
            p.drawEllipse(d.at, 4, 4);
            const QString label = QStringLiteral("<*block,bgColor=%1,margin=2*>").arg(d.color.rgb() & 0xFFFFFF, 0, 16) +
                d.label + QStringLiteral("<*/*>");
            ChartText::draw(p, d.at + QPointF(leftHalf ? 6 : -6, 0), leftHalf ? 4 : 6, label, f, QColor(0xFF, 0xFF, 0xFF));
        }
    });
}

void ChartDialog::drawScatterCursor(int mouseX, int mouseY)
{
    XYChart *c = m_chart.get();
    if (!c)
        return;
    const QRect plot = c->plotArea();
    // Unlike the time cursor this shows the position under the mouse, converted from pixels by the
    // axes, whether or not a fix lies there.
    const QString y = QStringLiteral("<*block,bgColor=FFFFDD,margin=3,edgeColor=000000*>") +
        ChartFormat::formatNumber(c->yValue(mouseY), QStringLiteral("P4")) + QStringLiteral("<*/*>");
    const QString x = QStringLiteral("<*block,bgColor=FFFFDD,margin=3,edgeColor=000000*>") +
        ChartFormat::formatNumber(c->xValue(mouseX), QStringLiteral("P4")) + QStringLiteral("<*/*>");
    // Captured by value for the same reason as in drawTimeCursor(), as the overlay outlives this
    // call.
    m_viewer->setOverlay([plot, mouseX, mouseY, x, y](QPainter &p) {
        p.setPen(ChartColor::pen(ChartColor::dashColor(0x000000, Qt::DotLine), 1));
        p.drawLine(QPointF(mouseX, plot.top()), QPointF(mouseX, plot.bottom()));
        p.drawLine(QPointF(plot.left(), mouseY), QPointF(plot.right(), mouseY));
        const QFont f = ChartText::font(QStringLiteral("arialbd.ttf"), 8);
        ChartText::draw(p, QPointF(plot.left() - 5, mouseY), 6, y, f, QColor(0, 0, 0));
        ChartText::draw(p, QPointF(mouseX, plot.bottom() + 5), 8, x, f, QColor(0, 0, 0));
    });
}

// ---- actions ----

bool ChartDialog::saveChartTo(const QString &path)
{
    QString error;
    // Without a chart the save is not tried, and the message is logged with an empty reason.
    if (!m_chart || !m_chart->saveAs(path, &error)) {
        log(tr("The chart could not be saved to: %1 (%2)").arg(path.toHtmlEscaped(), error.toHtmlEscaped()), 2);
        return false;
    }
    log(tr("Chart of %1 saved to %2").arg(stationName(), path.toHtmlEscaped()), 6);
    return true;
}

void ChartDialog::onSave(bool)
{
    // Only the file name is made safe; the folder stays as it is.
    const QString path = QStringLiteral("%1/%2")
                             .arg(m_dataFolder, fileSafeName(QStringLiteral("%1_Chart_%2").arg(
                                                    stationName(), QDateTime::currentDateTimeUtc().toString(
                                                                       QStringLiteral("yyMMdd_hhmmss")))));
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save... "), path, XYChart::saveFilter());
    // The file dialog keeps events running, so new fixes may replace the chart in the meantime.
    // The test and the save therefore use the chart as it is after the dialog closes.
    if (!chosen.isEmpty() && m_chart)
        saveChartTo(chosen);
}

void ChartDialog::printTo(QPrinter *printer)
{
    if (!m_chart)
        return;
    // Prints from the chart's own PNG data, so the result does not depend on what covers the
    // window, and the mouse cursor overlay is not part of it.
    const QImage image = QImage::fromData(m_chart->pngBytes(), "PNG");
    QPainter p(printer);
    QTextDocument doc;
    doc.setHtml(tr("<br>Base Station: <font color=blue><b>%1</b></font>  Navigation Filter Type: <b>%2</b><br>[From "
                   "VESK:%3 %4]")
                    .arg(stationName().toHtmlEscaped(), chartTitle(m_chartType), QStringLiteral(VESK_RELEASE), QString()));
    doc.drawContents(&p);
    // Drawn 60 units down to leave room for the two heading lines above it.
    p.drawImage(20, 60, image);
    // Ends the print job before success is logged.
    p.end();
    log(tr("Printed Navigation Filter for <b>%1</b>.").arg(tr("Base Station <b>%1</b> Chart, %2").arg(stationName(), chartTitle(m_chartType))),
        4);
}

void ChartDialog::onPrint(bool)
{
    // At screen resolution the chart's pixels and the fixed offsets in printTo() come out at about
    // their size on the screen.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printTo(&printer);
}

bool ChartDialog::mailChartTo(const QString &recipientText, bool copyAdmin)
{
    MailClient *mail = m_mail.data();
    ChartMailing target;
    // Checks the request and fills in the target, including the file to send, and logs through the
    // function passed in. It must return false when there is no mail client, as the pointer is
    // used right after.
    if (!ChartMailing::prepare(m_server, mail, m_chart.get(), recipientText, copyAdmin,
                               [this](const QString &text, int level) { log(text, level); }, &target))
        return false;
    const QString &address = target.address, &name = target.name, &path = target.path;
    // Taken back from the target, because the preparation may change whether the administrator
    // gets a copy; the log text below has to agree with what was sent.
    copyAdmin = target.copyAdmin;
    const QString subject = tr("Station: %1, Navi Filter: %2").arg(stationName(), chartTitle(m_chartType));
    if (!mail->sendDocument(address, name, subject, path, copyAdmin))
        return false;
    // All four texts go in with one arg() call, so a percent sign with a digit inside a name is
    // not taken for another place marker.
    log(tr("An eMail with a Navigation chart for: <font color=blue><b>%1</b></font>, was queued for: <font "
           "color=green><b>%2  &lt;%3&gt;</b></font> %4")
            .arg(stationName().trimmed(), name.toHtmlEscaped(), address.toHtmlEscaped(),
                 copyAdmin ? QStringLiteral("[CC to Caster admin]") : QString()),
        4);
    return true;
}

void ChartDialog::onEmail(bool)
{
    auto *ask = new getEmailAddrDialog(this, m_console, stationName(), QString(), QString());
    ask->setAttribute(Qt::WA_DeleteOnClose);
    // With the chart dialog as context, Qt drops the connection if the dialog is destroyed while
    // the question is open.
    connect(ask, &QDialog::finished, this, [this, ask](int result) {
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Sending eMail cancelled"), 6);
            return;
        }
        // The chart is read only now, so the mail carries the one shown when the address was
        // confirmed.
        mailChartTo(ask->text(), ask->isChecked());
    });
    // Returns at once, unlike exec(), so fixes go on being drawn while the address is typed.
    ask->open();
}

void ChartDialog::onMap()
{
    // The pages are the web interface's own; the browser logs in there, so
    // no session token goes into the links.
    if (!m_server)
        return;
    if (!m_server->webSettings().webApiState()) {
        log(tr("The map of <b>%1</b> needs the web interface, which is switched off.").arg(stationName()), 4);
        return;
    }
    // The pages find the station by its name, so they are not opened for a stream the server does
    // not know.
    if (!m_server->findProcessStreamByName(stationName()))
        return;
    DesktopActions *desktop = m_server->desktopActions();
    if (!desktop)
        return;
    const CasterListenEntry &l0 = m_server->listeners().listenerEntry(0);
    QString host = l0.localIP.trimmed();
    // An empty or wildcard address means the listener accepts on every interface. A browser cannot
    // open that as a host, so the local machine is used instead.
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("*"))
        host = QStringLiteral("127.0.0.1");
    QUrl base;
    base.setScheme(l0.secure ? QStringLiteral("https") : QStringLiteral("http"));
    base.setHost(host);
    // Scheme, host and port must all come from the same listener, entry 0, or the browser would
    // speak the wrong protocol to the port.
    base.setPort(m_server->listeners().listeningPort(0));
    for (const QUrl &url : mapLinks(stationName(), base))
        desktop->openUrl(url);
}

QList<QUrl> ChartDialog::mapLinks(const QString &station, const QUrl &base)
{
    auto link = [&](const QString &page, const QList<QPair<QString, QString>> &items) {
        // Each link starts from a copy of the base, so path and query of one page do not reach the
        // next. A station named ABC gives the path /VESK::NAVSOLUTION with the query baseName=ABC.
        QUrl url = base;
        url.setPath(QStringLiteral("/VESK::") + page);
        QUrlQuery query;
        for (const auto &item : items)
            query.addQueryItem(item.first, item.second);
        url.setQuery(query);
        return url;
    };
    return {link(QStringLiteral("BASEandUSERMAP"), {{QStringLiteral("baseName"), station},
                                                    {QStringLiteral("showUsers"), QStringLiteral("Yes")},
                                                    {QStringLiteral("showBases"), QStringLiteral("Yes")}}),
            link(QStringLiteral("NAVSOLUTION"), {{QStringLiteral("baseName"), station}})};
}

// ---- NavChartWindow ----

NavChartWindow::NavChartWindow(ChartDialog *dialog) : m_dialog(dialog)
{
    // A window without a dialog is allowed: each method tests for it and then does nothing or
    // answers false, except isChartHidden(), which answers true.
    if (!dialog)
        return;
    // Signals are connected to signals, so users of this class hear of closing and of filter
    // changes without knowing the dialog.
    connect(dialog, &ChartDialog::chartClosed, this, &NavChart::chartClosed);
    connect(dialog, &ChartDialog::filterModeChanged, this, &NavChart::filterModeChanged);
}

NavChartWindow::~NavChartWindow()
{
    // The window may still be inside its close event.
    if (m_dialog)
        m_dialog->deleteLater();
}

bool NavChartWindow::isPppMode() const
{
    return m_dialog && m_dialog->isPppMode();
}

bool NavChartWindow::isLogPosition() const
{
    return m_dialog && m_dialog->isLogPosition();
}

void NavChartWindow::refreshFromStore()
{
    // Passes the dialog's own solution set, so the labels and the view ranges are taken from the
    // same data.
    if (m_dialog)
        m_dialog->showNewSolution(m_dialog->solutions());
}

void NavChartWindow::showChart()
{
    // Shown and raised once: called with every fix, a raise would put the
    // chart over every window the operator opens (modal dialogs too) each second.
    if (m_dialog && m_dialog->isHidden()) {
        m_dialog->show();
        m_dialog->raise();
    }
}

bool NavChartWindow::isChartHidden() const
{
    // No dialog counts as hidden, so callers can treat both cases alike.
    return !m_dialog || m_dialog->isHidden();
}

void NavChartWindow::closeChart()
{
    // Goes through the dialog's close event, so chartClosed is emitted just as when the user
    // closes the window.
    if (m_dialog)
        m_dialog->close();
}
