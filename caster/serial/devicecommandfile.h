// A receiver's command file: somewhere a header "### DEVICE:value ###"
// names the device kind (the tag matched case-sensitively, the value in any
// case); lines starting with "#" are comments and empty lines are skipped.
// Text devices get each other line as Latin-1 text with CR LF; u-blox
// devices get each as one UBX message written as hex bytes (class, id,
// little-endian length, payload; an optional label up to " - "), to which
// the sender adds the sync bytes and the check bytes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class DeviceCommandFile
{
public:
    enum DeviceType { Unknown = 0, Hex = 1, Ublox = 2, Hemisphere = 3, Text = 4 };

    // What one send counted: commands sent, ACK, NAK and other replies,
    // and commands that got no reply.
    struct Counters
    {
        int sent = 0;
        int acks = 0;
        int naks = 0;
        int other = 0;
        int noReply = 0;
    };

    // One command as written to the port and as the console shows it.
    struct Command
    {
        QByteArray bytes;
        QString shown;
    };

    static DeviceType detectDeviceType(const QString &text);
    // The commands of a text device's file, each with CR LF appended.
    static QList<Command> textCommands(const QString &text);
    // The frames of a u-blox file, up to the first line with an item that
    // is no hex number; `error` then gets the console text naming it (and
    // stays empty otherwise).
    static QList<Command> ubxCommands(const QString &text, QString *error);
    // B5 62, the message bytes and the two Fletcher check bytes.
    static QByteArray ubxFrame(const QByteArray &message);
};
