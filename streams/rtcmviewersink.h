// Where a stream hands its decoded RTCM 3 messages when the operator watches
// it in the RTCM viewer. The viewer window implements it.
#pragma once

#include <QByteArray>
#include <QString>

class RtcmState;

class RtcmViewerSink
{
public:
    virtual ~RtcmViewerSink() = default;
    virtual void addMessage(const QString &source, const QString &mountPtName, int type, bool filtered,
                            bool translated, const QString &text, const QByteArray &frame,
                            const RtcmState *state) = 0;
    virtual void setScreenUpdates(bool on) = 0;
    // Shows the window when it is hidden.
    virtual void showViewer() = 0;
};
