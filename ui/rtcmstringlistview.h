// The "View Message Lists" page of an RTCM viewer tab: the stream's RTCM 3
// messages in arrival order, one line each with its decoded content as
// label=value lines beneath. At most 149 messages are kept.
#pragma once

#include "streams/rtcmfieldformatter.h"
#include "streams/rtcmframeobservations.h"
#include "streams/rtcmviewersink.h"

#include <QTreeWidget>

class RtcmState;

class Rtcm3StringListView : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxMessages = 150;

    explicit Rtcm3StringListView(QWidget *parent = nullptr);
    ~Rtcm3StringListView() override;

    void addMessage(int type, bool filtered, bool translated, const QString &text, const QByteArray &frame,
                    const RtcmState *state, RtcmEphRef eph);

private:
    QTreeWidgetItem *addDetails(QTreeWidgetItem *item, int type, bool filtered, bool translated,
                                const QByteArray &frame, const RtcmState *state, RtcmEphRef eph);
    void addZideNote(QTreeWidgetItem *item, bool filtered, bool translated);
    void addLine(QTreeWidgetItem *item, const QString &text);
    void addPrefixedLine(QTreeWidgetItem *item, QString text, bool filtered, bool translated);
    void addObservations(QTreeWidgetItem *item, int type, const RtcmState *state);
    void addEphemeris(QTreeWidgetItem *item, int type, const RtcmState *state, RtcmEphRef eph);
    void addGlonassEphemeris(QTreeWidgetItem *item, const RtcmState *state, RtcmEphRef eph);
    void addSystemParameters(QTreeWidgetItem *item, const QByteArray &frame, const RtcmState *state);

    RtcmFieldFormatter m_formatter;
    // An observation message's lines are decoded from the message itself.
    RtcmFrameObservations m_frameObservations;
};
