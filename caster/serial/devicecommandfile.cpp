/*
 * Turns the text of a command file into the byte strings to be written to a receiver. The device
 * kind found by detectDeviceType tells the caller which parser to use: textCommands for lines of
 * text, ubxCommands for hex lines, which ubxFrame wraps. Nothing is kept between calls.
 */
#include "caster/serial/devicecommandfile.h"

#include <QRegularExpression>
#include <QStringList>

DeviceCommandFile::DeviceType DeviceCommandFile::detectDeviceType(const QString &text)
{
    const QString tag = QStringLiteral("### DEVICE:");
    // Only the first tag counts: if no closing "###" follows it, the kind is Unknown even when
    // another tag comes later.
    const int at = text.indexOf(tag);
    if (at < 0 || text.size() <= 22)
        return Unknown;
    const int from = at + tag.size();
    const int end = text.indexOf(QStringLiteral("###"), from);
    if (end < 0)
        return Unknown;
    const QString value = text.mid(from, end - from).toLower().trimmed();
    if (value == QLatin1String("hex"))
        return Hex;
    if (value == QLatin1String("ublox"))
        return Ublox;
    if (value == QLatin1String("hemi"))
        return Hemisphere;
    if (value == QLatin1String("text") || value == QLatin1String("novt"))
        return Text;
    return Unknown;
}

QList<DeviceCommandFile::Command> DeviceCommandFile::textCommands(const QString &text)
{
    QList<Command> out;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        QByteArray bytes = line.toLatin1();
        if (bytes.isEmpty())
            continue;
        out.append({bytes + "\r\n", line});
    }
    return out;
}

QByteArray DeviceCommandFile::ubxFrame(const QByteArray &message)
{
    // Both sums wrap at 256 and leave out the sync bytes. For the message 06 01, a goes 06, 07 and
    // b goes 06, 0D, so the frame is B5 62 06 01 07 0D.
    quint8 a = 0, b = 0;
    for (char c : message) {
        a = quint8(a + quint8(c));
        b = quint8(b + a);
    }
    QByteArray frame("\xB5\x62", 2);
    frame += message;
    frame.append(char(a));
    frame.append(char(b));
    return frame;
}

QList<DeviceCommandFile::Command> DeviceCommandFile::ubxCommands(const QString &text, QString *error)
{
    QList<Command> out;
    if (error)
        error->clear();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int li = 0; li < lines.size(); ++li) {
        const QString &line = lines.at(li);
        if (line.startsWith(QLatin1Char('#')))
            continue;
        QString rest = line;
        // The first hyphen with a blank on both sides ends the label: "CFG-MSG - 06 01" leaves "06
        // 01", the hyphen inside the name being no match.
        const int label = rest.indexOf(QStringLiteral(" - "));
        if (label >= 0)
            rest = rest.mid(label + 3);
        // Splitting on any white space also removes the CR that a CR LF file leaves at the end of
        // each line.
        const QStringList items = rest.split(blanks, Qt::SkipEmptyParts);
        QByteArray message;
        for (int k = 0; k < items.size(); ++k) {
            bool ok = false;
            const uint v = items.at(k).trimmed().toUInt(&ok, 16);
            if (!ok) {
                // Items and lines are numbered from 0; comment lines count, empty ones were
                // dropped by the split.
                if (error)
                    *error = QStringLiteral("Unable to convert [%1][%2] item into Hex, Item %3 of Line %4: <br>&nbsp;&nbsp;&nbsp; %5")
                                 .arg(items.at(k).toHtmlEscaped(), items.at(k).trimmed().toHtmlEscaped())
                                 .arg(k)
                                 .arg(li)
                                 .arg(rest.toHtmlEscaped());
                // The frames of the earlier lines are still returned, so a caller must look at the
                // error text to tell a partial list from a whole one.
                return out;
            }
            message.append(char(v & 0xFF));
        }
        if (message.isEmpty())
            continue;
        const QByteArray frame = ubxFrame(message);
        out.append({frame, QString::fromLatin1(frame.toHex().toUpper())});
    }
    return out;
}
