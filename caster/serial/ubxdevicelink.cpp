/*
 * Turns the raw reads of a u-blox receiver into HTML list lines and counts acknowledgements,
 * refusals and other messages. parseUbx() puts the tail kept in m_carry before the new bytes, lets
 * UbxReplyDecoder find the message spans, and keeps what follows the offset it reports. Reads must
 * therefore be passed in order, with one object per link.
 */
#include "caster/serial/ubxdevicelink.h"

#include "streams/ubxreplydecoder.h"

namespace {
// A carried tail longer than the largest UBX message is no message.
constexpr int kMaxCarry = 65535 + 8;
}

QString UbxDeviceLink::ubxClassName(int cls)
{
    switch (cls) {
    case 1: return QStringLiteral("NAV");
    case 2: return QStringLiteral("RXM");
    case 4: return QStringLiteral("INF");
    case 5: return QStringLiteral("ACK");
    case 6: return QStringLiteral("CNF");
    case 10: return QStringLiteral("MON");
    case 11: return QStringLiteral("AID");
    case 13: return QStringLiteral("TIM");
    case 16: return QStringLiteral("ESF");
    case 32: return QStringLiteral("IMU");
    case 33: return QStringLiteral("IMUc");
    case 48: return QStringLiteral("INS");
    case 49: return QStringLiteral("INSc");
    default: return QStringLiteral("MGS");
    }
}

QString UbxDeviceLink::parseUbxHex(const QString &hexText, DeviceCommandFile::Counters *counters)
{
    return parseUbx(QByteArray::fromHex(hexText.toLatin1()), counters);
}

QString UbxDeviceLink::parseUbx(const QByteArray &bytes, DeviceCommandFile::Counters *counters)
{
    if (bytes.isEmpty())
        return QString();
    const QByteArray data = m_carry + bytes;
    // Starting at the end of the data means nothing is carried unless the scan moves the offset
    // back.
    int tail = data.size();
    const QVector<UbxReplyDecoder::Span> spans = UbxReplyDecoder::scan(data, &tail);
    m_carry = data.mid(tail);
    if (m_carry.size() > kMaxCarry)
        m_carry.clear();

    QString out;
    for (const UbxReplyDecoder::Span &s : spans) {
        // Offsets follow the UBX layout: two sync bytes, class, id, two length bytes, payload, two
        // check bytes. The payload is thus s.size - 8 bytes, and each span must hold at least 8.
        const QByteArray m = data.mid(s.start, s.size);
        const int cls = quint8(m.at(2));
        const int id = quint8(m.at(3));
        const QString len = QString::fromLatin1(m.mid(4, 2).toHex().toUpper());
        const QString payload = QString::fromLatin1(m.mid(6, s.size - 8).toHex().toUpper());
        const QString check = QString::fromLatin1(m.right(2).toHex().toUpper());
        QString head;
        // A 10-byte acknowledgement of class 6, id 1 is listed as ACK B5620501-0200(10)-[0601]
        // *0F38; the length stays in wire order, low byte first.
        if (cls == 5 && id == 1) {
            if (counters)
                ++counters->acks;
            head = QStringLiteral("<font color=green><b>ACK</b></font>B5620501-");
        } else if (cls == 5 && id == 0) {
            if (counters)
                ++counters->naks;
            head = QStringLiteral("<font color=red><b>NAK</b></font>B5620500-");
        } else {
            // Class 5 with an id other than 0 or 1 also counts here.
            if (counters)
                ++counters->other;
            head = QStringLiteral("<font color=blue><b>%1</b></font>B562-<u>%2</u>-")
                       .arg(ubxClassName(cls), QString::fromLatin1(m.mid(2, 2).toHex().toUpper()));
        }
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;") + head
               + QStringLiteral("%1(%2)-<b>[%3]</b> *%4").arg(len).arg(s.size).arg(payload, check);
    }
    return out;
}
