// The parameters of one serial port (values are QSerialPort codes, texts are
// what the port settings dialog lists) and their stored form: one "UART" key
// per port, named through serialPortKey, with the value
// "baud;data;parity;stop;flow;True|False;ms". A value of six fields was
// written before the read interval existed and reads as 500 ms.
#pragma once

#include <QString>

struct SerialPortSettings
{
    QString name;
    int baudRate = 9600;
    QString baudRateText = QStringLiteral("9600");
    int dataBits = 8;
    QString dataBitsText = QStringLiteral("8");
    int parity = 0;
    QString parityText = QStringLiteral("None");
    int stopBits = 1;
    QString stopBitsText = QStringLiteral("1");
    int flowControl = 0;
    QString flowControlText = QStringLiteral("None");
    bool localEcho = false;
    int readInterval = 500;
    // The read intervals the program's forms offer (the wizard's reach to
    // 5000 ms); a stored value is held to them.
    static constexpr int kMinReadIntervalMs = 50;
    static constexpr int kMaxReadIntervalMs = 5000;

    // Derives the five texts from the values (an unknown parity keeps its text).
    void deriveTexts();
    // Bits on the wire per character: start, data, parity and stop bits.
    double bitsPerCharacter() const;

    // The stored value of the parameters.
    QString entryText() const;
    // Takes a stored value for the port; false (nothing changed) when it is
    // empty or has fewer than six fields.
    bool readEntryText(const QString &portName, const QString &text);
    // The stored value of the port, empty when there is none.
    static QString storedEntryText(const QString &portName);
    // Reads the port's stored parameters into the record; false when there are none.
    bool loadStored(const QString &portName);
    // Writes the record's parameters under its port name; false when the
    // settings file could not be written.
    bool store() const;
};
