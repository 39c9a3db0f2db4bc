// The run-count viewer: charts the caster-wide counters of the run-count
// store. The operator picks one of fifteen reports from a tree, ticks the
// counters to plot and one of eight time spans (one data set of the store
// each); the dialog draws a line chart of them over time with a full-span
// overview below, and pans, zooms, shows the values under the mouse, saves,
// prints and mails the chart. It only reads the store. Times are UTC.
#pragma once

#include "ui/xychart.h"

#include <QDialog>
#include <QPointer>
#include <QVector>

#include <memory>

class Console;
class CountViewerItem;
class MailClient;
class QCheckBox;
class QComboBox;
class QFrame;
class QMouseEvent;
class QPrinter;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWheelEvent;
class QChartViewer;
class QViewPortControl;
class RunCounts;
class TheServer;
struct RunCountRecord;

class CntsViewer : public QDialog
{
    Q_OBJECT
public:
    CntsViewer(Console *console, bool verbose, const QString &dataFolder, const QByteArray &geometry, TheServer *server,
               RunCounts *runCounts, MailClient *mail, QWidget *parent = nullptr);
    ~CntsViewer() override;

    // Large steps removed from a series (0 and missing values stay).
    static void removeJumps(QVector<double> &values);
    // Each value's change from the one before (the first 0).
    static void makeDeltas(QVector<double> &values);
    static quint32 seriesColor(int k);
    // Size (0: none) and angle of the per-point value labels at this density.
    static void dataLabelStyle(double pixelsPerPoint, double *points, double *angle);

    QTreeWidget *reportTree() const { return m_tree; }
    QComboBox *spanCombo() const { return m_spanCombo; }
    QChartViewer *viewer() const { return m_viewer; }
    QViewPortControl *viewPortControl() const { return m_viewPortControl; }
    const QVector<double> &timeAxis() const { return m_time; }
    const QVector<QVector<double>> &series() const { return m_series; }
    const QStringList &seriesNames() const { return m_seriesNames; }
    XYChart *chart() const { return m_chart.get(); }
    XYChart *overviewChart() const { return m_overview.get(); }
    QCheckBox *startFullScaleBox() const { return m_startFullScale; }
    QCheckBox *removeJumpsBox() const { return m_removeJumps; }

    // Writes the chart; the success line comes only after a checked write.
    bool saveChartTo(const QString &path);
    // Prints the chart, its overview and the caption lines on the printer.
    void printTo(QPrinter *printer);
    // Mails the chart as a PNG attachment to the recipient text ("Name <address>").
    bool mailChartTo(const QString &recipient, bool copyAdmin);

public slots:
    void drawPlaceholderChart(const QString &text);
    void drawChart(bool reset);
    void drawChart() { drawChart(false); }
    void drawFullChart();
    void populateTreeWidget();
    void onTopItemExpanded(QTreeWidgetItem *item);
    void onViewPortChanged();
    void onMouseMovePlotArea(QMouseEvent *event);
    void onSpanPeriodComboChanged(int index);
    void onItemClicked(QTreeWidgetItem *item);
    void onItemDblClicked(QTreeWidgetItem *item);
    void onSaveChartButtonPressed();
    void onHelpChartButtonPressed();
    void onEmailButtonPressed();
    void onPrintButtonPressed();
    void onDisplayOptionsChanged(bool reset = false);
    void redoChart();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void log(const QString &text, int level) const;
    void selectSpan(int index);
    void loadReport();
    void drawTrackLine(int mouseX);
    void addChartFooter(XYChart *c, int dx, int dy) const;
    int checkedSeriesCount() const;
    QString currentReportName() const;

    QFrame *m_leftPanel = nullptr, *m_rightPanel = nullptr;
    QComboBox *m_spanCombo = nullptr;
    QCheckBox *m_showTips = nullptr, *m_showOnOff = nullptr, *m_removeJumps = nullptr, *m_printLandscape = nullptr,
              *m_startFullScale = nullptr;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_save = nullptr, *m_info = nullptr, *m_print = nullptr, *m_email = nullptr;
    QChartViewer *m_viewer = nullptr;
    QViewPortControl *m_viewPortControl = nullptr;
    std::unique_ptr<XYChart> m_chart, m_overview;

    TheServer *m_server;
    RunCounts *m_runCounts;
    QPointer<MailClient> m_mail;
    Console *m_console;
    bool m_verbose;
    QString m_dataFolder;
    int m_spanIndex = 0;
    QString m_periodName, m_periodLongName;
    QTreeWidgetItem *m_currentReport = nullptr;
    QVector<double> m_time;
    QVector<double> m_onOffTimes;
    QList<int> m_counters;
    QList<bool> m_plotFlags;
    QStringList m_seriesNames;
    bool m_deltaMode = false;
    QVector<QVector<double>> m_series;
    double m_viewStart = 0, m_viewEnd = 0;
    int m_firstVisible = 0, m_lastVisible = -1;
    bool m_placeholderLogPending = true;
    bool m_usageLogged = false;
};
