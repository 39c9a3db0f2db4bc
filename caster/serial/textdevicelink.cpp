/*
 * Turns the raw reads of a text receiver into HTML list lines and counts what it finds.
 * parseBinFrames() joins each read to the bytes kept in m_binCarry, has stripNmea() take out the
 * NMEA sentences, cuts out whole frames and keeps leftover bytes, so reads must be passed in the
 * order they arrived. parseJReplies() works on one read alone.
 */
#include "caster/serial/textdevicelink.h"

#include "foundation/console.h"
#include "model/mountpt.h"

#include <QRegularExpression>

TextDeviceLink::TextDeviceLink(bool verbose, Console *console, MountPt *mountPt)
    : m_verbose(verbose), m_console(console)
{
    if (mountPt)
        mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
}

void TextDeviceLink::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

QString TextDeviceLink::binName(int number)
{
    static const int named[] = {1, 2, 35, 36, 62, 65, 66, 69, 76, 80, 89, 93, 94, 95, 96, 97, 98, 99, 100};
    for (int n : named) {
        // Two digits are the minimum width: 1 gives "Bin01", 100 gives "Bin100".
        if (n == number)
            return QStringLiteral("Bin%1").arg(number, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("BinXX");
}

QByteArray TextDeviceLink::stripNmea(const QByteArray &bytes)
{
    if (!bytes.contains('$') || !bytes.contains("\r\n"))
        return bytes;
    // Latin-1 maps each byte to one character and back, so binary data around the sentences
    // survives the round trip.
    QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    static const QRegularExpression sentence(QStringLiteral("\\$[A-z]+,"));
    int from = 0;
    for (int removed = 0; removed < 101; ++removed) {
        const QRegularExpressionMatch m = sentence.match(text, from);
        if (!m.hasMatch())
            break;
        const int start = m.capturedStart();
        const int star = text.indexOf(QLatin1Char('*'), start);
        if (star <= start)
            break;
        const int end = text.indexOf(QStringLiteral("\r\n"), star);
        // Two checksum digits must stand between "*" and CR LF. In "$GPGGA,1*5A" the star is at 8
        // and CR LF at 11, so 13 characters go. A mismatch ends the whole pass.
        if (end != star + 3)
            break;
        text.remove(start, end + 2 - start);
        from = start;
    }
    return text.toLatin1();
}

QString TextDeviceLink::parseBinFrames(const QByteArray &bytes, DeviceCommandFile::Counters *counters)
{
    if (bytes.isEmpty())
        return QString();
    // A frame that never completes would let the carry grow with each read.
    if (m_binCarry.size() > 5000)
        m_binCarry.clear();
    if (bytes.startsWith("$BIN")) {
        m_binCarry.clear();
    } else {
        const int at = m_binCarry.indexOf("$BIN");
        m_binCarry = at < 0 ? QByteArray() : m_binCarry.mid(at);
    }
    const QByteArray data = stripNmea(m_binCarry + bytes);
    m_binCarry.clear();

    QList<QByteArray> frames;
    int used = 0;
    int start = data.indexOf("$BIN");
    while (start >= 0) {
        // A header cut before its length gives n = 0; CR LF then cannot lie at offset 10, so the
        // loop stops and the bytes wait.
        const int n = start + 8 <= data.size()
                          ? int(quint8(data.at(start + 6))) | (int(quint8(data.at(start + 7))) << 8)
                          : 0;
        // Eight header bytes, n data bytes and two check bytes precede CR LF: with n = 52 it is
        // due at offset 62 of a 64-byte frame.
        const int end = data.indexOf("\r\n", start + n);
        if (end < 0 || end != start + n + 10)
            break;
        frames.append(data.mid(start, n + 12));
        used += n + 12;
        if (counters)
            ++counters->other;
        start = data.indexOf("$BIN", start + n + 12);
    }
    m_binCarry = data.right(data.size() - used);

    QString out;
    for (const QByteArray &f : frames) {
        const int n = int(quint8(f.at(6))) | (int(quint8(f.at(7))) << 8);
        const QString name = binName(quint8(f.at(4)));
        // Frames without a name were already counted above but are not listed.
        if (name == QLatin1String("BinXX") || !f.startsWith("$BIN") || !f.endsWith("\r\n") || f.size() != n + 12)
            continue;
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;")
               + QStringLiteral("<font color=blue><b>%1</b></font> (%2B) 0x[%3]*%4")
                     .arg(name)
                     .arg(n + 12)
                     .arg(QString::fromLatin1(f.mid(8, n).toHex().toUpper()),
                          QString::fromLatin1(f.mid(8 + n, 2).toHex().toUpper()));
    }
    return out;
}

QString TextDeviceLink::parseJReplies(const QByteArray &bytes, DeviceCommandFile::Counters *counters)
{
    QString out;
    int at = bytes.indexOf("$J");
    while (at >= 0) {
        const int end = bytes.indexOf("\r\n", at);
        // A reply cut before its CR LF is neither listed nor counted, as this method carries
        // nothing over.
        if (end < 0)
            break;
        const QString reply = QString::fromLatin1(bytes.constData() + at, end - at).toHtmlEscaped();
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;") + reply;
        if (counters)
            ++counters->other;
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; %1").arg(reply), 4);
        at = bytes.indexOf("$J", end);
    }
    return out;
}
