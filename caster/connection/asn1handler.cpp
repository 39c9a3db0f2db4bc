/*
 * Encodes a list of RTCM messages into one frame through J2735Uper, decodes such a frame back into
 * printable text, and fills the text record that carries a payload. Encoding and filling are
 * separate steps: the caller passes the hexadecimal text on to the record itself. Failures come
 * back as an empty array or an error text, not as exceptions. Building a record changes no state
 * but the running count, which numbers the console entries.
 */
#include "caster/connection/asn1handler.h"

#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "streams/j2735uper.h"

#include <QLocale>

namespace {
// Three items "ABC...xyz-3000", "-3001", "-3002" (67 bytes each), msgCnt 1,
// revision unknown.
const char kSampleHex[] =
    "001c80cf00108424142434445464748494a4b4c4d4e4f505152535455565758595a303132333435363738396162636465666"
    "768696a6b6c6d6e6f707172737475767778797a2d3330303010905090d1115191d2125292d3135393d4145494d5155595d61"
    "6568c0c4c8ccd0d4d8dce0e585898d9195999da1a5a9adb1b5b9bdc1c5c9cdd1d5d9dde1e5e8b4ccc0c0c442414243444546"
    "4748494a4b4c4d4e4f505152535455565758595a303132333435363738396162636465666768696a6b6c6d6e6f7071727374"
    "75767778797a2d33303032";
} // namespace

asn1handler::asn1handler(QObject *parent, bool verbose, Console *console, const QString &owner, const QString &tag)
    : QObject(parent), m_verbose(verbose), m_console(console), m_owner(owner), m_tag(tag)
{
    // fillRsuTemplate() searches for these $$ marks literally, so a mark changed here must change
    // there too. Lines end in \n, the last one in \r\n.
    m_template = QStringLiteral("Version=0.7\nType=$$MSGTYPE$$\nPSID=0x$$PSID$$\nPriority=0\nTxMode=CONT\n"
                                "TxChannel=180\nTxInterval=0\nDeliveryStart=\nDeliveryStop=\nSignature=False\n"
                                "Encryption=False\nPayload=$$PAYLOAD$$\r\n");
}

void asn1handler::log(int level, const QString &text) const
{
    // The pointer turns null by itself when the console is destroyed; entries are then dropped.
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

QString asn1handler::fillRsuTemplate(const QString &payload, const QString &type, const QString &psid, bool show)
{
    // Works on a copy, so the marks in m_template survive for the next record.
    QString text = m_template;
    text.replace(QLatin1String("$$MSGTYPE$$"), type);
    text.replace(QLatin1String("$$PSID$$"), psid);
    // The payload goes in last, so the replacements above never search through it.
    text.replace(QLatin1String("$$PAYLOAD$$"), payload);
    // Counts records that are not shown too: after two quiet ones, the first shown is numbered as
    // the third.
    ++m_rsuCount;
    // The size is that of the record before HTML escaping. Type and payload text go in with one
    // arg() call, so a "%1" inside the record is not taken for a placeholder.
    if (show)
        log(4, QStringLiteral("Content to send to the remote RSU (%L1 bytes, %2 encode) is:<br><pre>%3</pre>")
                   .arg(text.size())
                   .arg(ordinalText(m_rsuCount), text.toHtmlEscaped()));
    return text;
}

QString asn1handler::buildRtcmRsuMessage(const QString &payload, bool show)
{
    return fillRsuTemplate(payload, QStringLiteral("RTCM"), QStringLiteral("8000"), show);
}

QByteArray asn1handler::encodeRtcmCorrections(const QString &source, int revision, int counter,
                                              const QList<QByteArray> &items, bool debug)
{
    if (items.isEmpty()) {
        log(4, QStringLiteral("Attempted to enocde DSRC RTCM message (from %1) with no payload present, abort.")
                   .arg(source.toHtmlEscaped()));
        return QByteArray();
    }
    if (items.size() > J2735Uper::kMaxItems) {
        log(4, QStringLiteral("Abandoned the DSRC RTCM encode of %1 items (from %2): at most %3 fit one record.")
                   .arg(items.size())
                   .arg(source.toHtmlEscaped())
                   .arg(J2735Uper::kMaxItems));
        return QByteArray();
    }
    int e = 0;
    const QByteArray bytes = J2735Uper::encode(counter, revision, items, &e);
    // The read-back runs only after a successful encode; its returned text is dropped, as the
    // console entry is all that is wanted.
    if (e != 0)
        log(4, QStringLiteral("WARNING: ASN.1 Encode of MessageFrame failed, <b>err = %1</b> %2")
                   .arg(e)
                   .arg(J2735Uper::errorText(e).toHtmlEscaped()));
    else if (debug)
        decodeMessageFrame(bytes.constData(), bytes.size(), true);
    return bytes;
}

QString asn1handler::encodeRtcmCorrectionsHex(const QString &source, int revision, int counter,
                                              const QList<QByteArray> &items, bool debug)
{
    // An empty result from the encoder gives an empty string; otherwise each byte becomes two
    // digits, 0x1c giving "1c".
    return QString::fromLatin1(encodeRtcmCorrections(source, revision, counter, items, debug).toHex());
}

QString asn1handler::decodeMessageFrame(const char *bytes, int length, bool show)
{
    // These two early errors are only returned, not logged, even with `show` set.
    if (!bytes)
        return QStringLiteral("Error: No pointer to message buffer.");
    if (length <= 0)
        return QStringLiteral("Error: Zero length message buffer.");
    J2735Uper::Corrections c;
    const int e = J2735Uper::decode(QByteArray(bytes, length), &c);
    QString result;
    if (e != 0)
        result = QStringLiteral("WARNING: ASN.1 Decode MessageFrame failed, <b>err = %1</b> %2")
                     .arg(e)
                     .arg(J2735Uper::errorText(e).toHtmlEscaped());
    else
        result = QStringLiteral("Decoded DSRC MessageFrame contents are:<br><pre>%1</pre><br>")
                     .arg(J2735Uper::printed(c).toHtmlEscaped());
    // The console gets the same HTML text as the caller, whether decoding worked or failed.
    if (show)
        log(4, result);
    return result;
}

QString asn1handler::samplePayloadHex()
{
    return QString::fromLatin1(kSampleHex);
}

QByteArray asn1handler::samplePayload()
{
    return QByteArray::fromHex(QByteArray(kSampleHex));
}
