// The weekly connection log viewers. LogViewerBase holds what the two share:
// loading the newest weeks (or one file) of "WklyConnections*.csv" on a worker
// thread with a Cancel that ends the run after the current file, the tree of
// streams, and the chart of one stream's read and sent rates and on/off state
// with pan, zoom, save, print and mail. LogViewer adds smoothing, merging of
// the IPs of pushed streams and a name filter; EventViewer (eventviewer.h)
// adds field filters and the client connection records. Both only read the
// log files. Times are UTC.
#pragma once

#include "ui/logviewerdata.h"
#include "ui/xychart.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QTreeWidgetItem>

#include <memory>

class Console;
class MailClient;
class QChartViewer;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QThread;
class QTreeWidget;
class QWheelEvent;
class QMouseEvent;
class TheServer;

// A stream of the tree with its three layer boxes: "State", "Bytes Sent",
// "Bytes Read". The stream's position in the loaded data is its user data.
class LogViewerItem : public QTreeWidgetItem
{
public:
    LogViewerItem(const QString &label, QTreeWidget *tree, int streamIndex);
    ~LogViewerItem() override;
    int streamIndex() const { return data(0, Qt::UserRole).toInt(); }
};

// Where the viewers find the caster they chart; all may be null (tests).
struct LogViewerContext
{
    Console *console = nullptr;
    TheServer *server = nullptr;
    MailClient *mail = nullptr;
    bool verbose = false;
    QString logFolder;
    QString ownAddress;
    int ownPort = 0;
    QByteArray geometry;
};

class LogViewerBase : public QDialog
{
    Q_OBJECT
public:
    ~LogViewerBase() override;

    // The loaded data (replaced when a load ends).
    const LogLoadResult &data() const { return m_data; }
    bool isLoading() const { return m_job != nullptr; }
    QTreeWidget *streamTree() const { return m_streamTree; }
    QChartViewer *viewer() const { return m_viewer; }
    XYChart *chart() const { return m_chart.get(); }
    QPushButton *goButton() const { return m_goButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QComboBox *weeksCombo() const { return m_weeksCombo; }
    QRadioButton *fileRadio() const { return m_fileRadio; }
    QLineEdit *pathEdit() const { return m_pathEdit; }
    QGroupBox *logGroup() const { return m_logGroup; }

    // Writes the chart to the path; success is logged only after a checked write.
    bool saveChartTo(const QString &path);
    void printTo(QPrinter *printer);
    // Mails the chart as "lastEmailfile.PNG" to the recipient text ("Name <address>").
    bool mailChartTo(const QString &recipient, bool copyAdmin);
    // The station item (or its parent) the action buttons act on.
    QString stationName() const;

signals:
    // A load has ended and its data is in place.
    void loadFinished();

public slots:
    void drawChart(QTreeWidgetItem *item);
    void populateTreeWidget();
    void onTopItemExpanded(QTreeWidgetItem *item);
    void onViewPortChanged();
    void onChartScrollBarChanged(int value);
    void updateScrollbar();
    void onLoadDataRadioChanged(bool checked);
    void onViewerItemCheckboxChecked(QTreeWidgetItem *item);
    void onCancelLoadButtonPressed();
    void onSaveChartButtonPressed();
    void onHelpChartButtonPressed();
    void onEmailButtonPressed();
    void onPrintButtonPressed();

protected:
    LogViewerBase(const LogViewerContext &context, const QString &tag, QWidget *parent);

    // Builds the controls shared by both dialogs (into the subclass's layout).
    void buildShared(bool eventStyle);
    void log(const QString &text, int level) const;
    // Starts loading the files on the worker thread; the data is replaced
    // when it ends (finishLoad).
    void startLoad(const QStringList &paths, int weeksAsked);
    void startWeeksLoad(int weeks);
    // Puts the load panel left of `right` in a splitter, restores the kept
    // geometry (else `fallback`), shows the window and loads the newest week,
    // unless the caster runs 40 streams or more: there the operator asks.
    void placeAndShow(QWidget *right, const QSize &fallback);
    virtual void clearLogData();
    // The options the worker gets: a copy of the dialog's state.
    virtual LogLoadOptions loadOptions() const = 0;
    // After the data is in place: smoothing, tree, chart, titles.
    virtual void afterLoad() = 0;
    // The controls disabled while a load runs.
    virtual QList<QWidget *> loadControls() const;
    virtual QString baseTitle() const = 0;
    virtual void showProgress(int fileNumber, int fileCount, qint64 read, qint64 size);
    void resizeEvent(QResizeEvent *event) override;

    QFrame *m_leftPanel = nullptr, *m_rightPanel = nullptr;
    QGroupBox *m_logGroup = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QRadioButton *m_weeksRadio = nullptr, *m_fileRadio = nullptr;
    QComboBox *m_weeksCombo = nullptr;
    QLineEdit *m_pathEdit = nullptr;
    QPushButton *m_loadButton = nullptr, *m_goButton = nullptr, *m_cancelButton = nullptr;
    QTreeWidget *m_streamTree = nullptr;
    QPushButton *m_saveButton = nullptr, *m_infoButton = nullptr, *m_printButton = nullptr, *m_emailButton = nullptr;
    QChartViewer *m_viewer = nullptr;
    QScrollBar *m_scrollBar = nullptr;

    LogViewerContext m_ctx;
    QString m_tag;
    LogLoadResult m_data;
    std::unique_ptr<XYChart> m_chart;

private:
    struct Job;
    void finishLoad();
    void pollProgress();
    void drawRateLayer(int streamIndex, XYChart *c, bool read);
    void drawStateLayer(int streamIndex, XYChart *c);

    Job *m_job = nullptr;
    QThread *m_thread = nullptr;
    QTimer m_progressTimer;
};

class LogViewer : public LogViewerBase
{
    Q_OBJECT
public:
    LogViewer(const LogViewerContext &context, QWidget *parent = nullptr);

    QCheckBox *smoothBox() const { return m_smoothBox; }
    QCheckBox *mergeIpsBox() const { return m_mergeIpsBox; }
    QCheckBox *filterBox() const { return m_filterBox; }
    QLineEdit *filterEdit() const { return m_filterEdit; }

public slots:
    void onGoButtonPressed();
    void onBrowseFileButtonPressed();
    void onFilePeriodComboChanged(int index);
    void onChkBxSmoothClicked();
    void onChkBxMergeIPsClicked();
    void onChkBoxFilterClicked(bool checked);
    void onCheckForFilterText();

protected:
    LogLoadOptions loadOptions() const override;
    void afterLoad() override;
    QList<QWidget *> loadControls() const override;
    QString baseTitle() const override;

private:
    void loadChosenFile(const QString &path);

    QCheckBox *m_smoothBox = nullptr, *m_mergeIpsBox = nullptr, *m_filterBox = nullptr;
    QLineEdit *m_filterEdit = nullptr;
    bool m_mergeIps = true;
    bool m_resetTitleAfterLoad = false;
};
