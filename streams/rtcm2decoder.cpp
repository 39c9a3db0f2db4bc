/*
 * Cuts an RTCM 2 byte stream into messages and tells the caller what each one holds. consume()
 * feeds the framer byte by byte; when a message is complete, handleMessage() reads its header,
 * checks the station, decodes or just counts it, and the sign of its result decides whether the
 * message enters the four output lists. Framer and decoder state live on between chunks, so chunks
 * must arrive in stream order. setUp() puts the console names back to VIEW, so updateNames() has
 * to come after it.
 */
#include "streams/rtcm2decoder.h"

#include "foundation/console.h"

#include <cstdio>
#include <cstring>

namespace {

// The types RTKLIB decodes; the others are framed and counted only.
bool isLibraryType(int type)
{
    switch (type) {
    case 1: case 3: case 9: case 14: case 16: case 17: case 18: case 19: case 22:
        return true;
    default:
        return false;
    }
}

// CR and LF (0x0D, 0x0A) fail the framer's top-bit test, so a line end sent after one message is
// collected at the head of the next frame. One pair at most is cut from each end.
QByteArray stripCrLf(QByteArray bytes)
{
    if (bytes.startsWith("\r\n"))
        bytes.remove(0, 2);
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    return bytes;
}

} // namespace

Rtcm2Decoder::Rtcm2Decoder(QObject *parent)
    : QObject(parent)
{
}

Rtcm2Decoder::~Rtcm2Decoder() = default;

void Rtcm2Decoder::setUp(Console *console, bool verbose, const QString &tagText)
{
    m_console = console;
    m_verbose = verbose;
    m_tagText = tagText;
    m_owner = QStringLiteral("VIEW");
    m_tag = QStringLiteral("VIEW");
}

void Rtcm2Decoder::updateNames(const QString &owner, const QString &tag)
{
    m_owner = owner;
    m_tag = tag;
}

void Rtcm2Decoder::log(const QString &text, int level, int type) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, type);
}

int Rtcm2Decoder::consume(const QByteArray &chunk, QList<QByteArray> *frames, QList<QByteArray> *words,
                          QList<int> *types, QList<QString> *texts)
{
    if (m_verbose)
        log(QStringLiteral("In Rtcm2Decoder::consume()..."), 4);
    if (chunk.isEmpty())
        return -1;
    // Creation is tried again with each chunk while there is no state; the flag only limits the
    // console entry to one.
    if (!m_state.hasRtcm() && !m_state.createRtcm("", RtcmState::Decodes::Rtcm2) && !m_allocationFailureReported) {
        m_allocationFailureReported = true;
        log(QStringLiteral("<b>ERORR:</b>  Unable to allocate memory for this stream. Critical failure event!"), 2, 6);
    }
    // Local to this call, unlike the framer's state. A message begun in an earlier chunk is still
    // completed and its words are whole, but its raw frame then holds only the bytes that came in
    // this chunk.
    QByteArray pending;
    int count = 0;
    for (const char c : chunk) {
        pending.append(c);
        if (!m_framer.push(quint8(c)))
            continue;
        const quint8 *msg = m_framer.message();
        const int len = m_framer.messageLength();
        const int type = int(getbitu(msg, 8, 6));
        QString text;
        if (m_state.hasRtcm()) {
            // A refused message skips the clear() below, so its bytes stay in pending. The four
            // lists grow together, which keeps their indexes aligned.
            if (handleMessage() <= 0)
                continue;
            text = QString::fromLatin1(m_state.rtcm()->msgtype);
        } else {
            // Without a decoder state (memory short) the stream still flows:
            // messages go on as received, with the head of a description.
            char head[32];
            std::snprintf(head, sizeof head, "RTCM %2d (%4d):", type, len);
            text = QString::fromLatin1(head);
        }
        frames->append(stripCrLf(pending));
        words->append(QByteArray(reinterpret_cast<const char *>(msg), len));
        types->append(type);
        texts->append(text);
        ++count;
        pending.clear();
    }
    return count;
}

// One assembled message: station check, description, decoding where RTKLIB
// knows the type, counting. Positive for every message that passed.
int Rtcm2Decoder::handleMessage()
{
    rtcm_t *rtcm = m_state.rtcm();
    const quint8 *msg = m_framer.message();
    const int len = m_framer.messageLength();
    const int type = int(getbitu(msg, 8, 6));
    const int staid = int(getbitu(msg, 14, 10));
    // The 13-bit count runs in steps of 0.6 s: a raw 1000 gives 600.0 s.
    const double zcnt = getbitu(msg, 24, 13) * 0.6;
    const int seqno = int(getbitu(msg, 37, 3));

    m_state.last_type = -1;
    // These types set the station the stream is held to; until one has come, staid is 0 and every
    // station passes. After a type 3 from station 5, a type 1 from station 7 is refused here,
    // uncounted and with last_type left at -1.
    if (type == 3 || type == 22 || type == 23 || type == 24)
        rtcm->staid = staid;
    if (rtcm->staid != 0 && staid != rtcm->staid)
        return -1;
    m_state.last_type = type;

    int result;
    if (type < 1 || type > 59) {
        result = -1;
    } else if (isLibraryType(type)) {
        std::memcpy(rtcm->buff, msg, size_t(len));
        rtcm->len = len;
        rtcm->nbyte = 0;
        // The table must stay in scope while decode_rtcm2 runs; if it is not ready, the message
        // counts as failed.
        RtcmState::EphemerisTable table(m_state, RtcmState::EphemerisTable::Decode);
        result = table.ready() ? decode_rtcm2(rtcm) : -1;
    } else if (type == 42) {
        std::snprintf(rtcm->msg, sizeof rtcm->msg, "Type 42, not decoded.");
        result = 10;
    } else {
        result = 10;
    }
    std::snprintf(rtcm->msgtype, sizeof rtcm->msgtype, "RTCM %2d (%4d) zCnt=%7.1f staID=%3d seqNo=%d",
                  type, len, zcnt, staid, seqno);
    if (result < 0)
        return result;
    // Counted before the result is looked at, so a message that decoded without news (result 0) is
    // counted too. It then returns its type, since consume() drops anything not positive.
    m_state.countRtcm2(type);
    if (result != 0)
        return result;
    return m_state.last_type > 0 ? m_state.last_type : 0;
}

void Rtcm2Decoder::clearCounts()
{
    std::memset(m_state.nmsg2, 0, sizeof m_state.nmsg2);
}

int Rtcm2Decoder::getMsgCount(int type) const
{
    if (type < 0 || type >= kRtcm2CounterCount)
        return 0;
    return int(m_state.nmsg2[type]);
}

int Rtcm2Decoder::sizeInMemory() const
{
    return int(sizeof(*this) + (m_state.hasRtcm() ? RtcmState::rtcmSize() : 0));
}

double Rtcm2Decoder::getZCount(const QByteArray &words)
{
    // Five bytes are 40 bits, just enough for the Z-count (bits 24 to 36) and the sequence number
    // (bits 37 to 39).
    if (words.size() < 5)
        return 0.0;
    return getbitu(reinterpret_cast<const uint8_t *>(words.constData()), 24, 13) * 0.6;
}

int Rtcm2Decoder::getSeqNo(const QByteArray &words)
{
    if (words.size() < 5)
        return 0;
    return int(getbitu(reinterpret_cast<const uint8_t *>(words.constData()), 37, 3));
}

QString Rtcm2Decoder::getPreambleLetter(const unsigned char *byte)
{
    if (!byte)
        return QStringLiteral("x");
    if (*byte == 0x66)
        return QStringLiteral("E");
    if (*byte == 0x59)
        return QStringLiteral("O");
    return QStringLiteral("?");
}
