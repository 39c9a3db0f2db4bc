/*
 * Runs the bytes of one RTCM 3 stream through framing, decoding and optional translation, and
 * lists the messages that go on. decode() and decodeWholeFrames() differ only in the framer they
 * use; both pass each whole frame to handleFrame(), which shares one decoder state, translator and
 * satellite tally, so frames must come in stream order. Frames that cannot be decoded are still
 * forwarded; only the translator can hold one back. Console, names and verbosity are kept here and
 * handed to the translator after each change.
 */
#include "streams/rtcm3decoder.h"

#include "foundation/console.h"
#include "streams/rtcm3codec.h"
#include "streams/rtcmstreamhost.h"

#include <cstdio>

// The translator is bound to m_state, so m_state has to stay declared before it in the class:
// members are constructed in that order.
Rtcm3Decoder::Rtcm3Decoder(QObject *parent)
    : QObject(parent)
    , m_translator(m_state)
{
    updateTranslatorLog();
}

Rtcm3Decoder::~Rtcm3Decoder() = default;

void Rtcm3Decoder::init(Console *console, bool verbose, const QString &tagText, RtcmStreamHost *host)
{
    m_console = console;
    m_verbose = verbose;
    m_tagText = tagText;
    m_host = host;
    m_owner = QStringLiteral("VIEW");
    m_tag = QStringLiteral("VIEW");
    m_classifier.setConsole(console);
    m_translator.setHost(host);
    updateTranslatorLog();
    // Clears the message counts and the satellite tally. Bytes held by the framer, the epoch latch
    // and the translation settings are not touched here.
    clearCounts();
}

void Rtcm3Decoder::setNames(const QString &owner, const QString &tag)
{
    m_owner = owner;
    m_tag = tag;
    updateTranslatorLog();
}

void Rtcm3Decoder::updateTranslatorLog()
{
    m_translator.setLog(m_console, m_owner, m_tag, m_verbose);
}

void Rtcm3Decoder::log(const QString &text, int level, int type) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, type);
}

bool Rtcm3Decoder::ensureState()
{
    // After a failed creation each later chunk tries again, so a stream can recover once memory is
    // free; the failure is logged only the first time.
    if (m_state.hasRtcm())
        return true;
    if (m_state.createRtcm("-EPHALL"))
        return true;
    if (!m_allocationFailureReported) {
        m_allocationFailureReported = true;
        log(QStringLiteral("<b>ERORR:</b>  Unable to allocate memory for this stream. Critical failure event!"), 2, 6);
    }
    return false;
}

int Rtcm3Decoder::decode(const QByteArray &chunk, QList<QByteArray> *frames, QList<int> *types,
                         QList<QString> *texts, bool translate, QList<RtcmEphRef> *ephs)
{
    // An empty chunk is no sign of RTCM: the state is not created for it.
    if (chunk.isEmpty())
        return -1;
    // The result can be ignored, because handleFrame() tests for the state itself and passes
    // frames on unchanged without it.
    ensureState();
    QVector<QByteArray> complete;
    m_framer.feed(chunk, &complete);
    int count = 0;
    for (const QByteArray &frame : qAsConst(complete))
        handleFrame(frame, frames, types, texts, translate, &count, ephs);
    // Counts the messages put on the lists, not the frames found: one held back by the translator
    // is left out.
    return count;
}

int Rtcm3Decoder::decodeWholeFrames(const QByteArray &bytes, QList<QByteArray> *frames, QList<int> *types,
                                    QList<QString> *texts, bool translate, QList<RtcmEphRef> *ephs)
{
    if (bytes.isEmpty())
        return -1;
    ensureState();
    // Bytes left over in this framer go when the call returns; nothing carries over to the next
    // one.
    Rtcm3Framer framer;
    QVector<QByteArray> complete;
    framer.feed(bytes, &complete);
    int count = 0;
    for (const QByteArray &frame : qAsConst(complete))
        handleFrame(frame, frames, types, texts, translate, &count, ephs);
    return count;
}

// Without a decoder state (memory short) the stream still flows: frames go
// on as received, with the head of a description line.
void Rtcm3Decoder::passUnchanged(const QByteArray &frame, QList<QByteArray> *frames, QList<int> *types,
                                 QList<QString> *texts, int *count, QList<RtcmEphRef> *ephs)
{
    const int msg = Rtcm3Framer::messageNumber(frame);
    char text[64];
    std::snprintf(text, sizeof text, "RTCM %4d (%4d):", msg, frame.size() - 3);
    frames->append(frame);
    types->append(msg);
    texts->append(QString::fromLatin1(text));
    // An empty reference keeps ephs in step with the other lists, so one index fits all of them.
    if (ephs)
        ephs->append(RtcmEphRef());
    ++*count;
}

void Rtcm3Decoder::handleFrame(const QByteArray &frame, QList<QByteArray> *frames, QList<int> *types,
                               QList<QString> *texts, bool translate, int *count, QList<RtcmEphRef> *ephs)
{
    if (!m_state.hasRtcm()) {
        passUnchanged(frame, frames, types, texts, count, ephs);
        return;
    }
    rtcm_t *rtcm = m_state.rtcm();
    const int result = Rtcm3Codec::decode(m_state, frame);
    if (result < 0) {
        // The frame is intact (its CRC holds), so it goes on as received,
        // untranslated and uncounted.
        if (m_host && m_host->reportDecodeErrs()) {
            log(QStringLiteral("<b>ERORR:</b> %1, RTCM3 Message Decode error, the message %2 (len:%3) "
                               "was ill-formed, passed on unchanged.")
                    .arg(m_tag)
                    .arg(m_state.last_type)
                    .arg(frame.size() - 3),
                6);
        }
        frames->append(frame);
        types->append(m_state.last_type);
        texts->append(QString::fromLatin1(rtcm->msgtype));
        if (ephs)
            ephs->append(RtcmEphRef());
        ++*count;
        // The number is valid only while its frame is being handled; each path that decodes sets
        // it back to 0 at the end.
        m_state.last_type = 0;
        return;
    }
    m_satellites.note(m_state.last_type, rtcm);
    // RTKLIB's decoder returns 1 when the observation data of an epoch is complete. The translator
    // takes either sign, the latch below only obsflag.
    if (rtcm->obsflag == 1 || result == 1)
        m_translator.setEpochComplete(true);
    if (rtcm->obsflag == 1)
        m_epochLatch = true;

    // Read from the frame as received, before translate() gets the chance to change the message.
    const RtcmEphRef eph = ephemerisOf(m_state.last_type, frame);

    Rtcm3Translator::Message msg;
    msg.frame = frame;
    msg.type = m_state.last_type;
    msg.text = QString::fromLatin1(rtcm->msgtype);
    if (translate)
        m_translator.translate(&msg);
    // A message held back enters none of the lists, though it has already been decoded, counted
    // and tallied.
    if (!msg.heldBack) {
        frames->append(msg.frame);
        types->append(msg.type);
        texts->append(msg.text);
        if (ephs)
            ephs->append(eph);
        ++*count;
    }
    m_state.last_type = 0;
}

// The satellite an ephemeris message is about, read from its own bits: the
// library names the ephemeris it filled only when the record changed.
RtcmEphRef Rtcm3Decoder::ephemerisOf(int msg, const QByteArray &frame)
{
    RtcmEphRef eph;
    // The satellite field ends at bit 41 at the latest, which lies in the sixth byte.
    if (!RtcmFieldFormatter::isEphemerisMsg(msg) || frame.size() < 6)
        return eph;
    const auto *bits = reinterpret_cast<const uint8_t *>(frame.constData());
    int sys = SYS_GPS;
    int prn = 0;
    switch (msg) {
    case 1019: sys = SYS_GPS; prn = int(getbitu(bits, 36, 6)); break;
    case 1020: sys = SYS_GLO; prn = int(getbitu(bits, 36, 6)); break;
    case 1042: sys = SYS_CMP; prn = int(getbitu(bits, 36, 6)); break;
    // The 4-bit field counts from 1, while RTKLIB numbers QZSS satellites from 193: 1 becomes 193.
    case 1044: sys = SYS_QZS; prn = int(getbitu(bits, 36, 4)) + 192; break;
    default: sys = SYS_GAL; prn = int(getbitu(bits, 36, 6)); break;
    }
    // satno() returns 0 for a number outside the system's range, so sat can be 0 even for an
    // ephemeris message.
    eph.sat = satno(sys, prn);
    // Galileo F/NAV records are kept in the second set.
    eph.set = msg == 1045 ? 1 : 0;
    return eph;
}

int Rtcm3Decoder::memoryUsed() const
{
    // The rtcm_t is allocated apart from this object and so is added; heap data of the byte arrays
    // and strings is not included.
    return int(sizeof(*this) + (m_state.hasRtcm() ? RtcmState::rtcmSize() : 0));
}

int Rtcm3Decoder::getMsgCount(int msg) const
{
    return int(m_state.msgCount(msg));
}

QList<int> Rtcm3Decoder::getMsgTypes() const
{
    return rtcmTypesCounted(m_state.nmsg3);
}

bool Rtcm3Decoder::hasL2Phase() const
{
    const rtcm_t *rtcm = m_state.rtcm();
    if (!rtcm)
        return false;
    // Looks at the observations now in the state. One satellite with a phase in RTKLIB's second
    // frequency slot is enough; 0.0 and 12334.0 do not count as a phase.
    for (int i = 0; i < rtcm->obs.n; ++i) {
        const double l2 = rtcm->obs.data[i].L[1];
        if (l2 != 0.0 && l2 != 12334.0)
            return true;
    }
    return false;
}

qint64 Rtcm3Decoder::elapsed1007() const
{
    return m_translator.insertTimer(RtcmState::Ins1007).elapsed();
}

qint64 Rtcm3Decoder::elapsed1008() const
{
    return m_translator.insertTimer(RtcmState::Ins1008).elapsed();
}

qint64 Rtcm3Decoder::elapsed1033() const
{
    return m_translator.insertTimer(RtcmState::Ins1033).elapsed();
}

qint64 Rtcm3Decoder::elapsed1230() const
{
    return m_translator.insertTimer(RtcmState::Ins1230).elapsed();
}

// index and flag must belong to the same message. The stored frame is cleared on every call, also
// when the flag is switched off or keeps its value.
void Rtcm3Decoder::setCreate(int index, quint8 *flag, bool on)
{
    *flag = on ? 1 : 0;
    m_state.ins[index].clear();
}

void Rtcm3Decoder::setMsmKind(const QString &kind)
{
    // The whole text is compared, so "55" gives '4' just as an empty string does. The kind is
    // stored as a digit character, not as a number: "7" is kept as '7'.
    if (kind == QLatin1String("5") || kind == QLatin1String("6") || kind == QLatin1String("7"))
        m_state.msm_kind = kind.at(0).toLatin1();
    else
        m_state.msm_kind = '4';
}

void Rtcm3Decoder::setLegacyType(int msg)
{
    m_state.leg_type = (msg >= 1001 && msg <= 1004) ? msg : 1004;
}
