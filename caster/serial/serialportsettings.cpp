/*
 * Converts serial port parameters between numeric codes, dialog texts and one stored line per
 * port. Loading runs from the settings key through readEntryText(), which fills the texts first
 * and derives the codes from them; storing joins the texts again. After a code is changed
 * directly, deriveTexts() has to run before store(), or the old text is written.
 */
#include "caster/serial/serialportsettings.h"

#include "caster/serial/serialportkey.h"
#include "foundation/appsettings.h"
#include "foundation/settingssync.h"

#include <QStringList>

namespace {
// Numbers are tried first, so "2" gives 2, while "1.5" is no integer and finds 3 in the table. One
// table serves parity, stop bits and flow control because their texts do not clash; "None" is 0
// for both parity and flow. Unknown text gives 0.
int valueOfText(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok)
        return n;
    static const struct { const char *text; int value; } names[] = {
        {"None", 0}, {"Even", 2}, {"Odd", 3}, {"Space", 4}, {"Mark", 5}, {"RTS/CTS", 1}, {"XON/XOFF", 2}, {"1.5", 3}};
    for (const auto &n2 : names) {
        if (text == QLatin1String(n2.text))
            return n2.value;
    }
    return 0;
}

// "/dev/ttyUSB0" becomes "UART/%2Fdev%2FttyUSB0", which stays one level below the group.
QString settingsKeyOf(const QString &portName)
{
    return QStringLiteral("UART/") + serialPortKey(portName);
}
} // namespace

void SerialPortSettings::deriveTexts()
{
    baudRateText = QString::number(baudRate);
    dataBitsText = QString::number(dataBits);
    switch (parity) {
    case 0: parityText = QStringLiteral("None"); break;
    case 2: parityText = QStringLiteral("Even"); break;
    case 3: parityText = QStringLiteral("Odd"); break;
    case 4: parityText = QStringLiteral("Space"); break;
    case 5: parityText = QStringLiteral("Mark"); break;
    default: break;
    }
    stopBitsText = stopBits == 3 ? QStringLiteral("1.5") : stopBits == 2 ? QStringLiteral("2") : QStringLiteral("1");
    flowControlText = flowControl == 1 ? QStringLiteral("RTS/CTS")
                      : flowControl == 2 ? QStringLiteral("XON/XOFF")
                                         : QStringLiteral("None");
}

// 8 data bits, no parity and one stop bit give 1 + 8 + 0 + 1 = 10; 7 data bits with even parity
// and stop code 3 give 1 + 7 + 1 + 1.5 = 10.5. A data size outside 5 to 8 counts as 8.
double SerialPortSettings::bitsPerCharacter() const
{
    const double data = dataBits >= 5 && dataBits <= 8 ? dataBits : 8;
    const double parityBits = parity == 0 ? 0 : 1;
    const double stop = stopBits == 3 ? 1.5 : stopBits == 2 ? 2 : 1;
    return 1 + data + parityBits + stop;
}

QString SerialPortSettings::entryText() const
{
    return QStringList{baudRateText, dataBitsText, parityText, stopBitsText, flowControlText,
                       localEcho ? QStringLiteral("True") : QStringLiteral("False"), QString::number(readInterval)}
        .join(QLatin1Char(';'));
}

bool SerialPortSettings::readEntryText(const QString &portName, const QString &text)
{
    if (text.isEmpty())
        return false;
    QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() == 6)
        parts.append(QStringLiteral("500"));
    // Tested before the first assignment, so a refused text leaves the whole record untouched.
    if (parts.size() < 6)
        return false;
    name = portName;
    baudRateText = parts.at(0);
    dataBitsText = parts.at(1);
    parityText = parts.at(2);
    stopBitsText = parts.at(3);
    flowControlText = parts.at(4);
    baudRate = valueOfText(baudRateText);
    dataBits = valueOfText(dataBitsText);
    parity = valueOfText(parityText);
    stopBits = valueOfText(stopBitsText);
    flowControl = valueOfText(flowControlText);
    localEcho = parts.at(5) == QLatin1String("True");
    // A hand-edited interval is held to what the forms offer (0 or text: the default).
    const int interval = parts.at(6).toInt();
    // A stored 20 becomes 50, 9000 becomes 5000, and a negative number gives 500.
    readInterval = interval > 0 ? qBound(kMinReadIntervalMs, interval, kMaxReadIntervalMs) : 500;
    return true;
}

QString SerialPortSettings::storedEntryText(const QString &portName)
{
    if (portName.isEmpty())
        return QString();
    return AppSettings::instance()->value(settingsKeyOf(portName)).toString();
}

bool SerialPortSettings::loadStored(const QString &portName)
{
    return readEntryText(portName, storedEntryText(portName));
}

bool SerialPortSettings::store() const
{
    if (name.isEmpty())
        return false;
    AppSettings *s = AppSettings::instance();
    s->setValue(settingsKeyOf(name), entryText());
    return syncSettingsChecked(s);
}
