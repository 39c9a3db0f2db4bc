// The stream tables of the main window's stream pages: one column per stream
// of that kind, one row per field, the field names in the vertical header.
// The form places each by class; the window binds it to the server, the
// console and the RTCM viewer at start. A table keeps no list of its own: on
// every refresh it walks the server's list of its kind, and an action finds
// the slot of the current column again through the column's hidden
// "BaseNum" row, so a column stays with its stream while others come and go.
//
// Every action that waits for the operator (a question, a dialog) finds its
// slot again by base number when the answer comes and does nothing, with a
// note, when the slot or its stream went meanwhile. No refresh pass opens a
// dialog or runs an event loop.
#pragma once

#include "caster/serial/serialportprovider.h"

#include <QBrush>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>

class CasterTableReader;
class Console;
class IpGuard;
class IpReports;
class MountPt;
class ProcessStream;
class PushedInBoundData;
class QAction;
class QMenu;
class QMouseEvent;
class Rtcm3Viewer;
class StreamSlot;
class TheServer;
class ZideActions;

class StreamTable : public QTableWidget
{
    Q_OBJECT
public:
    // A yes/no question to the operator; the answer comes through the
    // callback (never inside the call when a box is shown). Tests answer it.
    using Answer = std::function<void(bool yes)>;
    using Asker = std::function<void(QWidget *parent, const QString &title, const QString &text, const Answer &answer)>;

    explicit StreamTable(QWidget *parent = nullptr);
    ~StreamTable() override;

    // Binds the table and starts its refresh (the interval follows the load).
    void init(TheServer *server, Console *console, bool verbose, Rtcm3Viewer *viewer = nullptr);
    // The viewer may come after init (the window makes it when the caster opens).
    void setViewer(Rtcm3Viewer *viewer);
    // Replaces the question box (a QMessageBox opened without a nested loop).
    void setAsker(const Asker &asker) { m_asker = asker; }
    static Asker defaultAsker();
    // Builds a report (by its report name and item) into a page file and
    // shows it in the document viewer; unset without a viewer.
    using ReportOpener = std::function<void(const QString &name, const QString &item)>;
    void setReportOpener(const ReportOpener &opener)
    {
        m_reportOpener = opener;
        markReportEntry();
    }
    // Shows the map page of a station (by its display name) in the document
    // viewer, centred on the position at that zoom; unset without a viewer.
    using StationMapShower = std::function<void(const QString &name, double latitude, double longitude, int zoom)>;
    void setStationMapShower(const StationMapShower &shower)
    {
        m_stationMapShower = shower;
        markReportEntry();
    }
    // Where the relay dialogs take remote tables from, and where new raw
    // TCP slots record their peers; both may stay null.
    void setTableReader(CasterTableReader *reader) { m_tableReader = reader; }
    void setIpGuard(IpGuard *guard) { m_ipGuard = guard; }
    // Where "View Stream Users" finds the users no longer connected.
    void setIpReports(IpReports *reports) { m_ipReports = reports; }

    TheServer *server() const { return m_server; }
    Console *console() const { return m_console; }
    bool isVerbose() const { return m_verbose; }
    QMenu *contextMenu() const { return m_contextMenu; }
    const QStringList &rowLabels() const { return m_rowLabels; }
    QTimer *refreshTimer() const { return m_refreshTimer; }
    // The registry list this table shows.
    virtual int registryKind() const = 0;
    // The row that holds the key (the last one).
    int keyRow() const { return m_rowLabels.size() - 1; }

    // The slot and stream of a column, found through its key row; null when
    // the column has no key or no slot carries it any more.
    StreamSlot *slotInColumn(int column) const;
    ProcessStream *getPFATfromCol(int column) const;
    ProcessStream *getZIDE() const { return getPFATfromCol(currentColumn()); }
    StreamSlot *currentSlot() const { return slotInColumn(currentColumn()); }
    // The key a slot is filed under in this table (its nine-digit base number).
    virtual QString slotKey(StreamSlot *slot) const;
    // The index of the slot that carries the key in this table's list; -1.
    int slotIndexByKey(const QString &key) const;
    static ProcessStream *streamOf(StreamSlot *slot);

    // Stock entries by text, for the window and tests.
    QAction *stockAction(const QString &text) const;

    // Stores a changed stream's settings in its slot's group or reservation.
    void saveSettings(ProcessStream *stream);
    // Asks "Remove the Data Stream?"; the answer comes through the callback.
    void confirmRemoveStream(const QString &name, const Answer &answer);
    // Sets the stock entries' enabled and checked states for the stream.
    void updateStockMenuState(ProcessStream *stream);
    // The station's map in the document viewer, centred on the station (on
    // its caster entry's position while the station has none).
    void showStationMap(ProcessStream *stream);

public slots:
    virtual void constructContextMenu();
    virtual void updateTable();
    virtual void showContextMenu(const QPoint &pos);

    // The stock stream actions of the current column.
    virtual void onParseActionTriggered(bool on);
    virtual void onLoggingActionTriggered(bool on);
    virtual void onShowMsgTypeTriggered(bool on);
    void onShowRtcmViewerActionTriggered();
    void onShowRawHEXdataActionTriggered(bool on);
    void onShowRawASCIIdataActionTriggered(bool on);
    void onFilterActionTriggered();
    void onAddActionTriggered();
    void onTranslateActionTriggered();
    void onPFATviewActionTriggered();
    void onShowCasterEntryActionTriggered();
    void onMapActionTriggered();
    virtual void onMapActionTriggered2();
    void onUsersActionTriggered();
    void onShowReportActionTriggered();
    virtual void onMonitorActionTriggered(bool on);
    virtual void onUpdateToolTipTriggered(int column = -1, int row = -1);
    // The viewer closed or paused the stream's tab: that stream's feed only.
    void onRtcmViewerTabClosed(const QString &name);

protected:
    void mousePressEvent(QMouseEvent *event) override;

    void setUpRowHeaders();
    void setCellText(int row, int column, const QString &text);
    void log(const QString &text, int level, int type = 0) const;
    // The table's own first entries, before the stock ones.
    virtual void addOwnEntries() {}
    void appendStockContextMenu();
    void markReportEntry();
    // Enables the "View on Map in Viewer" entry when a viewer takes station maps.
    void markMapInViewerEntry(QAction *entry) const;
    // Entries after the stock ones (the serial table's GGA window).
    virtual void addTrailingEntries() {}
    // The help-only menu of an empty table or one without a selection.
    virtual void showEmptyMenu() {}
    // Fills column `column` from its slot; false when the slot cannot be
    // shown (no name), which leaves the column as it was.
    virtual bool fillColumn(int column, StreamSlot *slot) = 0;
    // The mount point whose caster entry "Display Caster Entry" shows.
    virtual MountPt *casterEntryMountPt(StreamSlot *slot) const;
    // The row that names the stream (0; the push-out's source row is 1).
    virtual int nameRow() const { return 0; }
    // Summary phrase and kind word of the message-type notes.
    virtual QString msgTypePhrase() const;
    // The words after the name in those notes (" Relay stream"); none.
    virtual QString msgTypeStreamWord() const { return QString(); }
    virtual QString kindWord() const = 0;
    // Parse, input and output cells' brushes and tooltips.
    void markInputCell(int row, int column, ProcessStream *stream);
    void markOutputCell(int row, int column, ProcessStream *stream);
    void markHiddenCell(int row, int column, const MountPt *mp);
    void setBackgroundIfDiffers(int row, int column, const QColor &colour);
    // After a ZIDE dialog applied: the name cell's tooltip and the store.
    void afterZideChange(ProcessStream *stream, const QString &key);
    // The slot carrying the key again after the operator answered; logs the
    // note and returns null when it went meanwhile.
    StreamSlot *slotAgain(const QString &key, const QString &what) const;
    // Takes the column with that key out at once.
    void removeColumnOfKey(const QString &key);
    ZideActions *zide();

    TheServer *m_server = nullptr;
    QPointer<Rtcm3Viewer> m_viewer;
    QTimer *m_refreshTimer = nullptr;
    Console *m_console = nullptr;
    QString m_ownerTag;
    QString m_mountTag;
    bool m_verbose = false;
    QMenu *m_contextMenu = nullptr;
    QList<QAction *> m_stock;
    QMenu *m_pfatMenu = nullptr;
    QStringList m_rowLabels;
    QBrush m_notParsedBrush, m_notParsedLoggedBrush, m_plainBrush, m_loggedBrush, m_zideBrush;
    Asker m_asker;
    ReportOpener m_reportOpener;
    StationMapShower m_stationMapShower;
    CasterTableReader *m_tableReader = nullptr;
    IpGuard *m_ipGuard = nullptr;
    IpReports *m_ipReports = nullptr;
    ZideActions *m_zide = nullptr;
    bool m_skipToolTips = false;
    bool m_newColumnSelected = false;
};

class PushedInStreamTable : public StreamTable
{
    Q_OBJECT
public:
    enum Row { RowMountPt = 0, RowUpTime, RowInput, RowOutput, RowClients, RowBaseNum };
    explicit PushedInStreamTable(QWidget *parent = nullptr);
    int registryKind() const override;
    PushedInBoundData *getStation() const;
    QAction *reservationAction() const { return m_reservationAction; }

public slots:
    void showContextMenu(const QPoint &pos) override;
    void onConnectActionTriggered();
    void onClearStatsActionTriggered();
    void onEditReservationActionTriggered();
    void onHelpPageActionTriggered();
    void onHelpPageRevActionTriggered();
    void onParseActionTriggered(bool on) override;
    void onLoggingActionTriggered(bool on) override;
    void onMonitorActionTriggered(bool on) override;

protected:
    void addOwnEntries() override;
    void showEmptyMenu() override;
    bool fillColumn(int column, StreamSlot *slot) override;
    QString kindWord() const override { return QStringLiteral("PUS-In"); }

private:
    QAction *m_disconnectAction = nullptr;
    QAction *m_reservationAction = nullptr;
    QAction *m_clearStatsAction = nullptr;
    qint64 m_createdMs = 0;
};

class PushedOutStreamTable : public StreamTable
{
    Q_OBJECT
public:
    enum Row { RowTarget = 0, RowSource, RowConnected, RowSourceUpTime, RowConnections, RowOutput, RowIStr, RowBaseNum };
    explicit PushedOutStreamTable(QWidget *parent = nullptr);
    int registryKind() const override;
    QString slotKey(StreamSlot *slot) const override;

public slots:
    void showContextMenu(const QPoint &pos) override;
    void onConnectActionTriggered();
    void onEditCasterActionTriggered();
    void onAddNewStreamTriggered();
    void onRemoveActionTriggered();
    void onClearStatsActionTriggered();
    void onHelpPageActionTriggered();
    void onParseActionTriggered(bool on) override;

protected:
    void addOwnEntries() override;
    void showEmptyMenu() override;
    bool fillColumn(int column, StreamSlot *slot) override;
    MountPt *casterEntryMountPt(StreamSlot *slot) const override;
    int nameRow() const override { return RowSource; }
    QString msgTypePhrase() const override;
    QString kindWord() const override { return QStringLiteral("PUSH-Out"); }

private:
    QAction *m_connectAction = nullptr;
    QAction *m_editAction = nullptr;
    QAction *m_removeAction = nullptr;
};

// The relay, serial and raw TCP tables share their own entries: Connect,
// Edit, Remove and Reset Connection Stats; what differs is the rows.
class ConfiguredStreamTable : public StreamTable
{
    Q_OBJECT
public:
    using StreamTable::StreamTable;

    QAction *connectAction() const { return m_connectAction; }

public slots:
    void showContextMenu(const QPoint &pos) override;
    // Connect or disconnect (relay, serial), start or stop (raw TCP).
    virtual void onConnectActionTriggered() = 0;
    // Edit the slot of the current column; add a new slot.
    virtual void onEditActionTriggered() = 0;
    virtual void onAddNewStreamTriggered() = 0;
    virtual void onRemoveActionTriggered();
    void onClearStatsActionTriggered();
    void onHelpPageActionTriggered();

protected:
    void addOwnEntries() override;
    void showEmptyMenu() override;
    // The connect entry's text for the slot's state.
    virtual void setConnectEntry(StreamSlot *slot) = 0;
    virtual QString removedText(const QString &name) const = 0;
    virtual QString resetText(const QString &name) const = 0;
    virtual QString helpTopic() const = 0;
    virtual QString addText() const = 0;

    QAction *m_connectAction = nullptr;
    QAction *m_editAction = nullptr;
    QAction *m_removeAction = nullptr;
};

class RelayStreamTable : public ConfiguredStreamTable
{
    Q_OBJECT
public:
    enum Row { RowMountPt = 0, RowConnected, RowUpTime, RowConnections, RowInput, RowOutput, RowClients, RowBaseNum };
    explicit RelayStreamTable(QWidget *parent = nullptr);
    int registryKind() const override;
    QAction *viewCertAction() const { return m_viewCertAction; }
    // Shows a peer certificate chain (the certificate window); tests see it.
    using CertShower = std::function<void(const QString &title, const QList<QSslCertificate> &chain)>;
    void setCertShower(const CertShower &shower) { m_certShower = shower; }

public slots:
    void onConnectActionTriggered() override;
    void onEditActionTriggered() override;
    void onAddNewStreamTriggered() override;
    void onViewCertActionTriggered();

protected:
    void addOwnEntries() override;
    void setConnectEntry(StreamSlot *slot) override;
    bool fillColumn(int column, StreamSlot *slot) override;
    QString kindWord() const override { return QStringLiteral("RELAY"); }
    QString msgTypePhrase() const override;
    QString msgTypeStreamWord() const override { return QStringLiteral(" Relay stream"); }
    QString removedText(const QString &name) const override;
    QString resetText(const QString &name) const override;
    QString helpTopic() const override { return QStringLiteral("/kb/knowledge-base/the-relay-streams-tab/"); }
    QString addText() const override { return QStringLiteral("Add new Relay stream..."); }

private:
    QAction *m_viewCertAction = nullptr;
    CertShower m_certShower;
};

class SerialStreamTable : public ConfiguredStreamTable
{
    Q_OBJECT
public:
    enum Row { RowMountPt = 0, RowCom, RowUpTime, RowInput, RowOutput, RowLogged, RowClients, RowBaseNum };
    explicit SerialStreamTable(QWidget *parent = nullptr);
    int registryKind() const override;
    // The port list the port dialog offers (the system's by default).
    void setPortProvider(SerialPortProvider *ports) { m_ports = ports; }
    QAction *ownAction(const QString &text) const;

public slots:
    void showContextMenu(const QPoint &pos) override;
    void onConnectActionTriggered() override;
    void onEditActionTriggered() override;
    void onAddNewStreamTriggered() override;
    // "Remove Stream": always asks, whatever the delete warning says.
    void onRemoveActionTriggered() override;
    void onConfigureActionTriggered();
    void onDeviceSetupActionTriggered();
    void onShowNMEA_GGA();

protected:
    void addOwnEntries() override;
    void addTrailingEntries() override;
    void setConnectEntry(StreamSlot *slot) override;
    bool fillColumn(int column, StreamSlot *slot) override;
    QString kindWord() const override { return QStringLiteral("SERIAL"); }
    QString msgTypePhrase() const override { return QStringLiteral("A summary of the message types found in the"); }
    QString msgTypeStreamWord() const override { return QStringLiteral(" Serial UART stream"); }
    QString removedText(const QString &name) const override;
    QString resetText(const QString &name) const override;
    QString helpTopic() const override { return QStringLiteral("/kb/knowledge-base/the-serial-streams-tab/"); }
    QString addText() const override { return QStringLiteral("Add new Serial stream..."); }

private:
    SerialPortProvider *m_ports = nullptr;
    std::unique_ptr<SerialPortProvider> m_systemPorts;
    QAction *m_configureAction = nullptr;
    QAction *m_commandsAction = nullptr;
    QAction *m_ggaAction = nullptr;
};

class RawTcpTable : public ConfiguredStreamTable
{
    Q_OBJECT
public:
    enum Row { RowPort = 0, RowMountPt, RowStatus, RowUpTime, RowInput, RowOutput, RowClients, RowBaseNum };
    explicit RawTcpTable(QWidget *parent = nullptr);
    int registryKind() const override;

public slots:
    void onConnectActionTriggered() override;
    void onEditActionTriggered() override;
    void onAddNewStreamTriggered() override;

protected:
    void setConnectEntry(StreamSlot *slot) override;
    bool fillColumn(int column, StreamSlot *slot) override;
    QString kindWord() const override { return QStringLiteral("RAW TCP"); }
    // A raw TCP stream's message-type notes read as a relay's.
    QString msgTypePhrase() const override { return QStringLiteral("A summary of the message types found in the"); }
    QString msgTypeStreamWord() const override { return QStringLiteral(" Relay stream"); }
    int nameRow() const override { return RowMountPt; }
    QString removedText(const QString &name) const override;
    QString resetText(const QString &name) const override;
    QString helpTopic() const override { return QStringLiteral("/kb/knowledge-base/raw-tcpip-streams-tab/"); }
    QString addText() const override { return QStringLiteral("Add a new RAW TCP/IP stream..."); }
};
