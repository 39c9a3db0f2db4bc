// Where a stream hands its decoded RTCM 3 messages when the operator watches
// it in the RTCM viewer. The viewer window implements it.
#pragma once

#include <QByteArray>
#include <QString>

class RtcmState;

// The ephemeris a message filled in the decoder: its satellite number (0 for
// none) and its record set (1 for the Galileo F/NAV records, else 0). The
// decoder state handed on is the one after the whole chunk, so a chunk with
// two ephemerides of one satellite tells them apart only by this.
struct RtcmEphRef
{
    int sat = 0;
    int set = 0;
};

class RtcmViewerSink
{
public:
    virtual ~RtcmViewerSink() = default;
    virtual void addMessage(const QString &source, const QString &mountPtName, int type, bool filtered,
                            bool translated, const QString &text, const QByteArray &frame,
                            const RtcmState *state, RtcmEphRef eph) = 0;
    virtual void setScreenUpdates(bool on) = 0;
    // Shows the window when it is hidden.
    virtual void showViewer() = 0;
};
