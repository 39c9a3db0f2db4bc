// The RTCM 2 side of one stream: assembles the messages of each chunk and
// hands back, for every message that passes its station check, the raw
// bytes, the decoded words, the type and a description line. RTKLIB decodes
// the types it knows (1, 3, 9, 14, 16, 17, 18, 19, 22); every other type
// from 2 to 59 is counted without decoding; 0 and 60 and above are refused.
// The stream processor forwards RTCM 2 chunks whole; these lists feed its
// counters, reports and displays.
#pragma once

#include "streams/rtcm2framer.h"
#include "streams/rtcmstate.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class Console;

class Rtcm2Decoder : public QObject
{
    Q_OBJECT
public:
    explicit Rtcm2Decoder(QObject *parent = nullptr);
    ~Rtcm2Decoder() override;

    void setUp(Console *console, bool verbose, const QString &tagText);
    // Owner and tag of console entries: the stream's label and arrow name.
    void updateNames(const QString &owner, const QString &tag);

    // One chunk; returns the number of messages completed in it, -1 for an
    // empty chunk. Bytes that belong to no good message lead the frame of
    // the next good one within the same chunk.
    int consume(const QByteArray &chunk, QList<QByteArray> *frames, QList<QByteArray> *words,
                QList<int> *types, QList<QString> *texts);

    void clearCounts();
    int getMsgCount(int type) const;
    int sizeInMemory() const;
    RtcmState &state() { return m_state; }
    const RtcmState &state() const { return m_state; }

    // Fields of a decoded word buffer.
    static double getZCount(const QByteArray &words); // modified Z-count, seconds
    static int getSeqNo(const QByteArray &words);
    // "E" for the preamble byte 0x66, "O" for 0x59, "?" otherwise, "x" for none.
    static QString getPreambleLetter(const unsigned char *byte);

private:
    int handleMessage();
    void log(const QString &text, int level, int type = 0) const;

    RtcmState m_state;
    Rtcm2Framer m_framer;
    Console *m_console = nullptr;
    bool m_verbose = false;
    QString m_tagText = QStringLiteral("127.0.0.1");
    QString m_owner = QStringLiteral("VIEW");
    QString m_tag = QStringLiteral("VIEW");
    bool m_allocationFailureReported = false;
};
