// A test tool for the UDP side of the DSRC output: sends numbered
// plain-text datagrams to a chosen address and port, and in receive mode
// shows every datagram that arrives on its bound port as text, hexadecimal
// and Base64 on the console. It takes no part in the stream path.
// GUI thread only.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QUdpSocket>

class Console;

class UdpSender : public QObject
{
    Q_OBJECT
public:
    enum operatingMode { Idle = 0, Receive = 1, SendOnButton = 2, SendOnTimer = 3 };
    static constexpr quint16 kDefaultPort = 51012;

    explicit UdpSender(QObject *parent = nullptr);

    // The console, the verbose flag, an unused flag and the first target
    // address; loads "UDP_template.txt" from the data folder.
    void setUp(Console *console, bool verbose, bool unused, const QString &address);

    void setTargetAddress(const QHostAddress &address) { m_target = address; }
    QHostAddress targetAddress() const { return m_target; }
    void setTargetPort(quint16 port) { m_port = port; }
    quint16 targetPort() const { return m_port; }
    int sentCount() const { return m_count; }
    void setViews(bool text, bool hex, bool base64)
    {
        m_showText = text;
        m_showHex = hex;
        m_showBase64 = base64;
    }
    // Receive mode: binds the socket to the port (aborting it first once
    // when reset is due); false when the bind failed (logged).
    bool startReceiving(quint16 port);
    void stopReceiving();
    QUdpSocket *socket() { return &m_socket; }
    // The output options the operator picks on the UDP tab: payloads in the
    // SAE J2735 DSRC form instead of RTCM, and comments stripped.
    void setDsrcFormat(bool on) { m_dsrcFormat = on; }
    bool isDsrcFormat() const { return m_dsrcFormat; }
    void setStripComments(bool on) { m_stripComments = on; }
    bool stripsComments() const { return m_stripComments; }
    QString templateText() const { return m_template; }
    // The stream the operator picked to send, and whether sending is off
    // (it is until a stream is picked).
    void setSourceName(const QString &name) { m_sourceName = name; }
    QString sourceName() const { return m_sourceName; }
    void setSendingOff(bool off) { m_sendingOff = off; }
    bool isSendingOff() const { return m_sendingOff; }
    int mode() const { return m_mode; }

public slots:
    void sendDataGramText();
    void manageModes(int mode);
    void readyReadUDP();

private:
    void log(const QString &text) const;

    QUdpSocket m_socket;
    QHostAddress m_target;
    quint16 m_port = 5000;
    int m_count = 0;
    QPointer<Console> m_console;
    bool m_verbose = false;
    bool m_showText = false, m_showHex = false, m_showBase64 = false;
    int m_mode = Idle;
    bool m_reset = true;
    bool m_dsrcFormat = false;
    bool m_stripComments = false;
    QString m_template;
    QString m_sourceName;
    bool m_sendingOff = true;
};
