/*
 * Sends numbered test datagrams and shows received ones on the console. setUp() comes first, since
 * without a console nothing is shown. startReceiving() binds the socket and then records the mode;
 * from there readyRead drives readyReadUDP(), which prints each datagram in the views that are
 * switched on. Sending and receiving share one socket.
 */
#include "caster/network/udpsender.h"

#include "foundation/console.h"
#include "foundation/timetexts.h"

#include <QFile>
#include <QLocale>

UdpSender::UdpSender(QObject *parent) : QObject(parent)
{
    connect(&m_socket, &QIODevice::readyRead, this, &UdpSender::readyReadUDP);
}

void UdpSender::log(const QString &text) const
{
    if (m_console)
        m_console->addEntry(QStringLiteral("UDP"), QStringLiteral("UPD"), text, false, 4, 0);
}

void UdpSender::setUp(Console *console, bool verbose, bool unused, const QString &address)
{
    Q_UNUSED(unused);
    m_console = console;
    m_verbose = verbose;
    m_mode = Idle;
    m_count = 0;
    m_target = QHostAddress(address);
    m_port = kDefaultPort;
    m_template.clear();
    // The program runs in its data folder, so the relative name lies there.
    const QString name = QStringLiteral("UDP_template.txt");
    QFile file(name);
    // A missing file leaves the template empty without a message; a file that exists but is empty
    // or cannot be opened is logged and replaced by the stub.
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly))
            m_template = QString::fromUtf8(file.readAll());
        if (m_template.isEmpty()) {
            log(QStringLiteral("  ERROR: Unable to read UDP Template file: ") + name.toHtmlEscaped());
            m_template = QStringLiteral("#Template File not found, using stub\n$PAYLOAD$\n");
        }
    }
}

bool UdpSender::startReceiving(quint16 port)
{
    // m_reset starts true and is set again by stopReceiving(), so the next start aborts the
    // socket. A start while still bound takes the close below instead, since a bound socket cannot
    // be bound again.
    if (m_reset) {
        m_socket.abort();
        m_reset = false;
    }
    if (m_socket.state() == QAbstractSocket::BoundState)
        m_socket.close();
    if (!m_socket.bind(QHostAddress::Any, port)) {
        log(QStringLiteral("UDP receive: port %1 could not be bound: %2").arg(port).arg(m_socket.errorString().toHtmlEscaped()));
        return false;
    }
    // Called after the bind because its text asks the socket for the local port.
    manageModes(Receive);
    return true;
}

void UdpSender::stopReceiving()
{
    m_socket.close();
    m_reset = true;
    m_mode = Idle;
}

void UdpSender::manageModes(int mode)
{
    m_mode = mode;
    QString text;
    switch (mode) {
    case Receive:
        text = QStringLiteral("DSRC UPD Receive Mode Active; listening on port: %1").arg(m_socket.localPort());
        break;
    case SendOnButton:
        text = QStringLiteral("Send Mode Active (Press Button for each message)");
        break;
    case SendOnTimer:
        text = QStringLiteral("Send Mode Active (Repeat based on timer value)");
        break;
    default:
        text = QStringLiteral("Not a valid mode! Error In state machine.");
        break;
    }
    log(QStringLiteral("<font color=blue><b>") + text + QLatin1Char(' '));
}

void UdpSender::readyReadUDP()
{
    if (m_verbose)
        log(QStringLiteral("In UdpSender::readyReadUDP()"));
    // Drained to the end: Qt does not signal readyRead again while an announced datagram stays
    // unread.
    while (m_socket.hasPendingDatagrams()) {
        // A size or read result of -1 is taken as 0, so a failed read shows as an empty datagram.
        QByteArray datagram(int(qMax<qint64>(0, m_socket.pendingDatagramSize())), '\0');
        const qint64 n = m_socket.readDatagram(datagram.data(), datagram.size());
        datagram.truncate(int(qMax<qint64>(0, n)));
        log(QStringLiteral("<b>UDP Inbound</b> of %1 ").arg(bytesText(quint64(datagram.size()))));
        if (m_showText) {
            // The text view ends at the first zero byte: the bytes 41 42 00 43 show as AB, while
            // hexadecimal and Base64 show all four.
            const int zero = datagram.indexOf('\0');
            log(QStringLiteral("UDP as TEXT:\n%1")
                    .arg(QString::fromLatin1(zero < 0 ? datagram : datagram.left(zero)).toHtmlEscaped()));
        }
        if (m_showHex)
            log(QStringLiteral("UDPas HEX:\n%1").arg(QString::fromLatin1(datagram.toHex())));
        if (m_showBase64)
            log(QStringLiteral("UDP  as Base64:\n%1").arg(QString::fromLatin1(datagram.toBase64())));
    }
}

void UdpSender::sendDataGramText()
{
    // Counted before the send, so the first message is #1 and a failed one uses up its number.
    ++m_count;
    const QByteArray datagram =
        QByteArray("This is outbound UDP message number #") + QByteArray::number(m_count) + QByteArray(", just simple text.");
    if (m_port == 0)
        m_port = kDefaultPort;
    const qint64 n = m_socket.writeDatagram(datagram, m_target, m_port);
    if (n < 0)
        log(QStringLiteral("UDP send of #%1 to %2:%3 failed: %4")
                .arg(m_count)
                .arg(m_target.toString().toHtmlEscaped())
                .arg(m_port)
                .arg(m_socket.errorString().toHtmlEscaped()));
    else
        log(QStringLiteral("&lt;&lt;--- %1  %2 bytes, #%L3")
                .arg(QString::fromLatin1(datagram).toHtmlEscaped())
                .arg(datagram.size())
                .arg(m_count));
}
