// The "View Message Tables" page of an RTCM viewer tab: one expandable row
// per RTCM 3 message type of the stream, a summary table on top and, under
// it, a detail table refilled with every message: an observation message's
// rows from the message itself, the rest from the decoder state.
// Types that stop arriving are removed after a minute.
#pragma once

#include "streams/rtcmfieldformatter.h"
#include "streams/rtcmframeobservations.h"
#include "streams/rtcmviewersink.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QTimer>
#include <QTreeWidget>

class QTableWidget;
class QTreeWidgetItem;
class RtcmState;

class Rtcm3TableView : public QTreeWidget
{
    Q_OBJECT
public:
    struct MessageTypeEntry
    {
        QTreeWidgetItem *item = nullptr;
        quint64 count = 0;
        QDateTime lastTime;     // local, shown
        qint64 lastMs = 0;      // monotonic, for the stale removal
    };
    static constexpr int kStaleMs = 60000;

    explicit Rtcm3TableView(QWidget *parent = nullptr);
    ~Rtcm3TableView() override;

    // One message; newRow is set when it brought a new type.
    void addMessage(int type, bool filtered, bool translated, const QByteArray &frame, const RtcmState *state,
                    RtcmEphRef eph, bool *newRow);
    void setStaleRemoval(bool on);
    void setHideFiltered(bool on);
    void setTightLayout(bool on);
    void setPaused(bool on) { m_paused = on; }

    bool isStaleRemovalOn() const { return m_staleTimer.isActive(); }
    // Read-outs of what is shown.
    QList<int> shownTypes() const;
    QTableWidget *summaryTable(int type) const;
    QTableWidget *detailTable(int type) const;
    quint64 typeCount(int type) const;

    static QColor stateColour(bool filtered, bool translated);
    static int countEphemerides(const RtcmState *state, int sys);
    static const QString &notSentTip();

public slots:
    void onStaleTimerTriggered();

private:
    QTableWidget *createSummaryTable(bool filtered, bool translated);
    QTableWidget *createDetailTable(int type);
    void showMessage(MessageTypeEntry &entry, int type, bool filtered, bool translated, const QByteArray &frame,
                     const RtcmState *state, RtcmEphRef eph);
    void updateSummaryRow(MessageTypeEntry &entry, int type, bool filtered, bool translated,
                          const QByteArray &frame, const RtcmState *state);
    void clearAllTypes();
    // Writes one cell; html marks a text the program built as HTML (it is
    // shown in a read-only editor), any other text is shown as it is.
    void setCell(QTableWidget *table, int row, int col, const QColor &colour, const QString &text,
                 bool resizeColumn, bool html = false);
    void setRowHeightTight(QTableWidget *table, int row);
    void resetRows(QTableWidget *table, int rows, int cols);

    void fillDetailTable(QTableWidget *table, int type, const QByteArray &frame, const RtcmState *state,
                         RtcmEphRef eph);
    void fillLegacyObservations(QTableWidget *t, int type, const RtcmState *state);
    void fillStationArp(QTableWidget *t, int type, const RtcmState *state);
    void fillAntennaDescriptor(QTableWidget *t, int type, const RtcmState *state);
    void fillReceiverAntenna(QTableWidget *t, const RtcmState *state);
    void fillSystemParameters(QTableWidget *t, const QByteArray &frame);
    void fillEphemerides(QTableWidget *t, int type, const RtcmState *state);
    void fillEphemerisRows(QTableWidget *t, int row, const eph_t &eph, int sys, bool resized);
    void fillGlonassEphemerides(QTableWidget *t, const RtcmState *state);
    void fillSsrOrbitClock(QTableWidget *t, int type, const RtcmState *state);
    void fillSsrCodeBiases(QTableWidget *t, int type, const RtcmState *state);
    void fillGlonassBiases(QTableWidget *t, const RtcmState *state);
    void fillMsmObservations(QTableWidget *t, int type, const RtcmState *state);
    void fillUndecodedMessage(QTableWidget *t, int type, const QByteArray &frame);

    RtcmFieldFormatter m_formatter;
    RtcmFrameObservations m_frameObservations;
    QMap<int, MessageTypeEntry *> m_types;
    QTimer m_staleTimer;
    const QColor m_plainColour = Qt::transparent;
    bool m_tightLayout = true;
    bool m_hideFiltered = false;
    const int m_rowHeight = 16;
    bool m_paused = false;
};
