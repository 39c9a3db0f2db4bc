// The live position chart of a stream's navigation filter: the fixes of the
// stream's solution store as time series, a latitude-longitude track with an
// overview, or a 3D point cloud, redrawn after every fix; the filter's Log
// Position and PPP switches; mail, print, save and map actions. It closes
// itself after an hour without a chart-type change. NavChartWindow is what
// the stream processor holds: it forwards to the dialog.
#pragma once

#include "streams/navchart.h"
#include "ui/xychart.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class Console;
class ConsoleView;
class MailClient;
class MountPt;
class QChartViewer;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMouseEvent;
class QPrinter;
class QScrollBar;
class QToolBar;
class QViewPortControl;
class SolutionSet;
class TheServer;

class ChartDialog : public QDialog
{
    Q_OBJECT
public:
    enum Kind { NoKind, Scatter, ThreeD, Time };

    ChartDialog(QWidget *parent, TheServer *server, Console *console, bool verbose, MountPt *mountPt, QString dataFolder,
                SolutionSet *solutions, ConsoleView *consoleView = nullptr);
    ~ChartDialog() override;

    static QString chartTitle(int code);
    static Kind kindOf(int code);
    static QStringList comboTexts();
    // The two pages Map opens for a station on the caster at base (scheme,
    // host and port): the bases-and-users map and the navigation solution.
    static QList<QUrl> mapLinks(const QString &station, const QUrl &base);

    void showNewSolution(SolutionSet *store);
    bool isLogPosition() const;
    bool isPppMode() const;
    int chartType() const { return m_chartType; }
    double elevation() const { return m_elevation; }
    double rotation() const { return m_rotation; }
    QString stationName() const;
    SolutionSet *solutions() const { return m_solutions; }
    // The mail service the eMail button sends through.
    void setMailClient(MailClient *mail);

    QChartViewer *viewer() const { return m_viewer; }
    QFrame *panel() const { return m_panel; }
    QViewPortControl *viewPortControl() const { return m_viewPortControl; }
    QComboBox *chartCombo() const { return m_chartCombo; }
    QCheckBox *keepAllInViewBox() const { return m_keepAllInView; }
    QCheckBox *logPositionBox() const { return m_logPosition; }
    QCheckBox *pppModeBox() const { return m_pppMode; }
    QLabel *latitudeLabel() const { return m_latitudeValue; }
    QTimer &autoCloseTimer() { return m_autoCloseTimer; }
    XYChart *chart() const { return m_chart.get(); }
    XYChart *overviewChart() const { return m_overview.get(); }

    // The actions without their dialogs (the buttons ask first).
    bool saveChartTo(const QString &path);
    void printTo(QPrinter *printer);
    bool mailChartTo(const QString &recipient, bool copyAdmin);

signals:
    void chartClosed(int result);
    void filterModeChanged(bool pppMode);

public slots:
    void onChartTimeout();
    void rotateLeft() { rotateLeftwards(true); }
    void rotateRight() { rotateLeftwards(false); }
    void rotateLeftwards(bool left);
    void tiltUp() { tiltUpwards(true); }
    void tiltDown() { tiltUpwards(false); }
    void tiltUpwards(bool up);
    void resetRotation();
    void onEmail(bool);
    void onPrint(bool);
    void onSave(bool);
    void onMap();
    void onMouseMovePlotArea(QMouseEvent *event);
    void onViewPortChanged();
    void onHScrollBarChanged(int value);
    void onChartsChanged(int code);
    void onElevationChanged(int index);
    void onLogPositionChanged(bool on);
    void onFilterModeChanged(bool on);
    void onManageVisibility();
    QString getDataFormat(const QString & = QString()) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void log(const QString &text, int level) const;
    void redrawChart(bool resized, int extraWidth, int extraHeight);
    void refreshViewRanges();
    void updateTimeRange();
    void updateScatterRange();
    void refreshImageMap();
    void drawTimeChart(bool resized, int extraWidth, int extraHeight);
    void drawScatterChart(bool resized, int extraWidth, int extraHeight);
    void drawThreeDChart(bool resized, int extraWidth, int extraHeight);
    void drawOverviewChart();
    void drawTimeCursor(int mouseX);
    void drawScatterCursor(int mouseX, int mouseY);
    QSize chartSize(Kind kind, bool resized, int extraWidth, int extraHeight);
    void addWatermark(XYChart *c, int logoY) const;
    void addMovementNote(XYChart *c, int x, int bottom) const;
    void visibleRange(int *start, int *count, double *viewStart, double *viewEnd) const;
    void replaceChart(std::unique_ptr<XYChart> chart);

    bool m_verbose = false;
    Console *m_console = nullptr;
    ConsoleView *m_consoleView = nullptr;
    QString m_ownerTag, m_mountTag;
    MountPt *m_mountPt = nullptr;
    SolutionSet *m_solutions = nullptr;
    TheServer *m_server = nullptr;
    QPointer<MailClient> m_mail;
    QTimer m_autoCloseTimer;
    int m_chartType = 0;
    bool m_layoutPending = false;
    int m_scatterFitCount = 0;
    QString m_dataFolder;
    QFrame *m_panel = nullptr;
    QLabel *m_utcLabel = nullptr, *m_gpsTimeLabel = nullptr;
    QLabel *m_longitudeValue = nullptr, *m_latitudeValue = nullptr, *m_heightValue = nullptr;
    QCheckBox *m_keepAllInView = nullptr, *m_logPosition = nullptr, *m_pppMode = nullptr;
    QComboBox *m_elevationCombo = nullptr, *m_chartCombo = nullptr;
    QChartViewer *m_viewer = nullptr;
    QViewPortControl *m_viewPortControl = nullptr;
    QScrollBar *m_hScrollBar = nullptr;
    QToolBar *m_rotationBar = nullptr;
    bool m_skipNextScatterRange = true;
    double m_elevation = 15, m_rotation = 30, m_twist = 0;
    // The side panel's width and the charts' heights grow to what the
    // panel's controls need at the window's font (see the constructor).
    int m_panelWidth = 140;
    const int m_overviewSide = 120;
    const int m_timeW = 640, m_scatterW = 500, m_threeDW = 720;
    int m_timeH = 380, m_scatterH = 510, m_threeDH = 520;
    std::unique_ptr<XYChart> m_chart, m_overview;
    double m_xLineLo = 0, m_xLineHi = 0;
    bool m_inCloseEvent = false;
};

// The processor's handle on a chart dialog; deleting it deletes the dialog
// once its events are done.
class NavChartWindow : public NavChart
{
    Q_OBJECT
public:
    explicit NavChartWindow(ChartDialog *dialog);
    ~NavChartWindow() override;

    ChartDialog *dialog() const { return m_dialog; }
    bool isPppMode() const override;
    bool isLogPosition() const override;
    void refreshFromStore() override;
    void showChart() override;
    bool isChartHidden() const override;
    void closeChart() override;

private:
    QPointer<ChartDialog> m_dialog;
};
