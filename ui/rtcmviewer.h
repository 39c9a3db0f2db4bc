// The RTCM viewer: a window with one tab per watched stream, each showing the
// stream's decoded RTCM 3 messages as tables per message type or as text
// lines. Streams are keyed by their display name throughout; the source text
// is only the header of a tab's views. Four tabs are live; an older tab is
// paused (and its stream's forwarding switched off by the stream tables)
// until the operator opens its stream again.
#pragma once

#include "streams/rtcmviewersink.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

class Console;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolBox;
class Rtcm3StringListView;
class Rtcm3TableView;
class TheServer;

class Rtcm3ToolboxView : public QWidget
{
    Q_OBJECT
public:
    Rtcm3ToolboxView(QWidget *parent, const QString &source, const QString &name);

    void setPaused(bool on);
    bool isPaused() const { return m_paused; }
    void addMessage(int type, bool filtered, bool translated, const QString &text, const QByteArray &frame,
                    const RtcmState *state, RtcmEphRef eph);

    const QString &streamName() const { return m_name; }
    // Paused because newer tabs took its place; only reopening its stream resumes it.
    bool isRetired() const { return m_retired; }
    void setRetired(bool on) { m_retired = on; }
    quint64 liveSince() const { return m_liveSince; }
    void setLiveSince(quint64 n) { m_liveSince = n; }

    Rtcm3TableView *tableView() const { return m_tableView; }
    Rtcm3StringListView *listView() const { return m_listView; }
    QToolBox *toolBox() const { return m_toolBox; }
    QRadioButton *tableOption() const { return m_tableOption; }
    QRadioButton *listOption() const { return m_listOption; }
    QCheckBox *staleBox() const { return m_staleBox; }
    QCheckBox *filterBox() const { return m_filterBox; }
    QCheckBox *tightBox() const { return m_tightBox; }

public slots:
    void onCurrentViewChanged(int index);
    void onViewOptionChanged(bool on);
    void onStaleMessageChecked(bool on);
    void onFilterMessageChecked(bool on);
    void onTightLayoutChecked(bool on);

private:
    QString m_source;
    QString m_name;
    bool m_paused = false;
    bool m_retired = false;
    quint64 m_liveSince = 0;
    int m_resizeStep = 1;
    QToolBox *m_toolBox = nullptr;
    Rtcm3TableView *m_tableView = nullptr;
    Rtcm3StringListView *m_listView = nullptr;
    QRadioButton *m_tableOption = nullptr;
    QRadioButton *m_listOption = nullptr;
    QCheckBox *m_staleBox = nullptr;
    QCheckBox *m_filterBox = nullptr;
    QCheckBox *m_tightBox = nullptr;
};

class Rtcm3TabWidget : public QTabWidget
{
    Q_OBJECT
public:
    static constexpr int kLiveTabs = 4;
    explicit Rtcm3TabWidget(QWidget *parent = nullptr);

    // Selects the stream's tab (resuming it when it was paused) or adds one.
    void findOrAddTab(const QString &source, const QString &name);
    void setAllPaused(bool on);
    void dispatchMessage(const QString &name, int type, bool filtered, bool translated, const QString &text,
                         const QByteArray &frame, const RtcmState *state, RtcmEphRef eph);
    Rtcm3ToolboxView *page(const QString &name) const;
    Rtcm3ToolboxView *pageAt(int index) const;
    void setViewerPaused(bool on) { m_viewerPaused = on; }

signals:
    void tabPaused(const QString &name);

private:
    void retireOldTabs();
    quint64 m_sequence = 0;
    bool m_viewerPaused = false;
};

class Rtcm3Viewer : public QDialog, public RtcmViewerSink
{
    Q_OBJECT
public:
    static constexpr int kTabLimit = 99;
    static constexpr qint64 kWaitingPurgeMs = 180000;

    explicit Rtcm3Viewer(QWidget *parent = nullptr);

    void init(TheServer *server, Console *console, bool verbose);
    void addMessage(const QString &source, const QString &mountPtName, int type, bool filtered, bool translated,
                    const QString &text, const QByteArray &frame, const RtcmState *state, RtcmEphRef eph) override;
    void setScreenUpdates(bool on) override { setUpdatesEnabled(on); }
    void showViewer() override;
    // Opens or selects the tab of a stream listed in the caster table.
    void showStream(const QString &name);

    bool isPaused() const;
    Rtcm3TabWidget *tabs() const { return m_tabs; }
    QPushButton *pauseButton() const { return m_pauseButton; }
    QStringList waitingSources() const { return m_waiting.keys(); }

signals:
    void viewerClosed(int);
    void tabClosed(const QString &name);
    void tabPaused(const QString &name);

public slots:
    void pause();
    void showWebPage();
    void checkForStaleMntPnts();
    void updateToolTips();
    void closeTab(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<TheServer> m_server;
    Console *m_console = nullptr;
    bool m_verbose = false;
    int m_tabLimit = kTabLimit;
    QStringList m_tabbed;               // stream names that were given a tab
    QHash<QString, qint64> m_waiting;   // stream name -> monotonic ms of its last message
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_hintsButton = nullptr;
    QLabel *m_pausedNote = nullptr;
    Rtcm3TabWidget *m_tabs = nullptr;
    QTimer m_staleTimer;
    QTimer m_tipTimer;
};
