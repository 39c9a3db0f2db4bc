// Builds the records sent to road-side units: the J2735 RTCMcorrections
// frame of a set of RTCM messages, as lower-case hexadecimal text, placed
// in the RSU text record. One per server; the push-out slots share it.
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class Console;

class asn1handler : public QObject
{
    Q_OBJECT
public:
    asn1handler(QObject *parent, bool verbose, Console *console, const QString &owner, const QString &tag);

    bool isVerbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }
    int rsuMessageCount() const { return m_rsuCount; }

    // The RSU record with its type, PSID and payload filled in.
    QString fillRsuTemplate(const QString &payload, const QString &type, const QString &psid, bool show);
    // The record of type RTCM, PSID 8000.
    QString buildRtcmRsuMessage(const QString &payload, bool show);
    // The encoded MessageFrame, empty on an error (logged). `source` names
    // the stream in the entries; with `debug` the result is decoded back
    // into a console entry.
    QByteArray encodeRtcmCorrections(const QString &source, int revision, int counter, const QList<QByteArray> &items,
                                     bool debug);
    QString encodeRtcmCorrectionsHex(const QString &source, int revision, int counter, const QList<QByteArray> &items,
                                     bool debug);
    // The printed contents of a frame, HTML-escaped, or an error text.
    QString decodeMessageFrame(const char *bytes, int length, bool show);

    // The fixed sample frame sent in test-messages mode.
    static QString samplePayloadHex();
    static QByteArray samplePayload();

private:
    void log(int level, const QString &text) const;

    bool m_verbose;
    QPointer<Console> m_console;
    QString m_owner, m_tag;
    int m_rsuCount = 0;
    QString m_template;
};
