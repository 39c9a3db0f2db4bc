// The UDP test sender's tab: where numbered test datagrams go, the receive
// mode with its views, and the stream the sender is set to.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/network/udpsender.h"
#include "model/mountpt.h"
#include "ui/ip4validator.h"

#include <QApplication>

namespace {
// Serves as the list's first entry, as the stored source name while off, and as the text tested
// for when the selection changes. All three must use this constant, or choosing the entry would no
// longer switch sending off.
const QString kSendingOff = QStringLiteral("UDP sending set OFF");

// The slot whose stream the source list names that way; null when none.
StreamSlot *slotNamed(TheServer *server, const QString &name)
{
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!registry || name.isEmpty())
        return nullptr;
    // Relays are looked up first and by index, a negative one meaning no match. If a relay and a
    // serial slot share a name, the relay is returned.
    const int relay = registry->relayIndexByName(name);
    if (relay >= 0)
        return registry->at(StreamSlotRegistry::Relay, relay);
    // The order of this list settles duplicates among the other kinds: the first kind with a match
    // wins. A kind not listed here is never found.
    for (StreamSlotRegistry::Kind kind : {StreamSlotRegistry::Serial, StreamSlotRegistry::PushIn,
                                          StreamSlotRegistry::PushOut, StreamSlotRegistry::Near,
                                          StreamSlotRegistry::RawTcp}) {
        if (StreamSlot *s = registry->byName(kind, name))
            return s;
    }
    return nullptr;
}
} // namespace

// The sender lives as long as the window; the tab's controls reach it once
// the caster has opened.
void MainWindow::connectUdpSender()
{
    // The window is the parent and deletes the sender. The handlers below use m_udpSender without
    // a null check, so this must run before any of them can be reached.
    m_udpSender = new UdpSender(this);
    m_udpSender->setUp(m_app->console(), false, false, ui->udpIP->text());
    // The cast keeps 16 bits, so the port box must stay within 65535; 65536 would become 0.
    m_udpSender->setTargetPort(quint16(ui->udpPortNum->value()));
}

void MainWindow::on_btTextDataGram_clicked()
{
    m_udpSender->sendDataGramText();
    QApplication::beep();
}

// Sets the sender's address from the broadcast box first and the typed text second, then logs the
// result.
void MainWindow::applyUdpDestination()
{
    if (ui->chkBx_BcastUDP->isChecked()) {
        m_udpSender->setTargetAddress(QHostAddress(QHostAddress::Broadcast));
    } else {
        // Not const, and paired with a position variable, because validate() takes both by
        // reference and may change them.
        QString text = ui->udpIP->text();
        int pos = 0;
        if (IP4Validator().validate(text, pos) == QValidator::Acceptable) {
            m_udpSender->setTargetAddress(QHostAddress(text));
        } else {
            log(QStringLiteral("IP text of #%1# is NOT valid to use, was skipped.").arg(text.toHtmlEscaped()), 3);
            m_udpSender->setTargetAddress(QHostAddress(QHostAddress::Broadcast));
        }
    }
    // Reads the address back from the sender, so the log names what is really set, whichever
    // branch set it.
    if (m_udpSender->targetAddress() == QHostAddress(QHostAddress::Broadcast))
        log(QStringLiteral("UDP Sending IP address has been set to Broadcast"), 3);
    else
        log(QStringLiteral("UDP Sending IP address has been set to %1").arg(m_udpSender->targetAddress().toString()), 3);
}

void MainWindow::on_chkBx_BcastUDP_clicked()
{
    applyUdpDestination();
}

void MainWindow::on_udpIP_textChanged(const QString &text)
{
    // With the broadcast box checked the sender goes on broadcasting; the
    // text counts once the box is cleared.
    if (ui->chkBx_BcastUDP->isChecked())
        return;
    m_udpSender->setTargetAddress(QHostAddress(text));
    // In receive mode the address is only stored; otherwise the full routine checks the text and
    // logs the outcome.
    if (m_udpSender->mode() != UdpSender::Receive)
        applyUdpDestination();
}

void MainWindow::on_udpPortNum_valueChanged(int port)
{
    m_udpSender->setTargetPort(quint16(port));
    QUdpSocket *socket = m_udpSender->socket();
    // A bound socket cannot simply move to another port, so it is closed and bound anew. When not
    // receiving, the new target port set above is all that changes.
    if (m_udpSender->mode() == UdpSender::Receive && socket->state() == QAbstractSocket::BoundState) {
        socket->close();
        socket->bind(quint16(port), QUdpSocket::ShareAddress);
    }
    log(QStringLiteral("&nbsp;&nbsp; UDP Port changed to be: <b>%1</b> ").arg(port), 4);
}

void MainWindow::on_chkBx_ReceiveMode_clicked()
{
    QUdpSocket *socket = m_udpSender->socket();
    if (!ui->chkBx_ReceiveMode->isChecked()) {
        if (socket->state() == QAbstractSocket::BoundState)
            socket->close();
        return;
    }
    // Sending and receiving share one socket, so a running send is cut off and marked off before
    // the socket is bound for receiving.
    if (!m_udpSender->isSendingOff()) {
        socket->abort();
        m_udpSender->setSendingOff(true);
    }
    // Must come before the bind: if this changes the selection, the list's handler runs at once
    // and aborts the socket when a stream was set, which would undo a fresh binding.
    ui->cbBox_SelectUDPsource->setCurrentIndex(0);
    if (socket->state() == QAbstractSocket::BoundState)
        socket->close();
    // ShareAddress allows other sockets to bind the same port, so a second listener on this
    // machine need not block this one.
    if (!socket->bind(quint16(ui->udpPortNum->value()), QUdpSocket::ShareAddress)) {
        log(QStringLiteral("Unable to bind port for UDP Receive mode, error:"), 3);
        log(socket->errorString().toHtmlEscaped(), 3);
    }
    if (socket->state() != QAbstractSocket::BoundState)
        log(QStringLiteral("Failed to re-bind UDP socket..."), 3);
    m_udpSender->manageModes(UdpSender::Receive);
}

void MainWindow::on_chkBx_UDP_LoadStreamList_clicked()
{
    log(QStringLiteral("   Updating the UDP stream list combo"), 2);
    QComboBox *box = ui->cbBox_SelectUDPsource;
    box->clear();
    // The first item added to an empty box becomes the current one, so the selection handler runs
    // with the off text and reloading the list leaves sending off.
    box->addItem(kSendingOff);
    // The separator takes an index of its own: off is 0, the separator 1, and stream names begin
    // at 2.
    box->insertSeparator(box->count());
    TheServer *server = m_app->server();
    if (server && server->casterTable())
        box->addItems(server->casterTable()->mountPtNames(2, true));
}

void MainWindow::on_cbBox_SelectUDPsource_currentIndexChanged(const QString &text)
{
    // Looks at the previous source, so it has to precede setSourceName(). Only a real stream is
    // aborted; an empty name or the off text means nothing was being sent.
    if (m_udpSender->sourceName() != kSendingOff && !m_udpSender->sourceName().isEmpty())
        m_udpSender->socket()->abort();
    m_udpSender->setSourceName(text);
    if (text.contains(kSendingOff)) {
        log(QStringLiteral("&nbsp;&nbsp; UDP server mode turned <b>OFF</b>"), 2);
        m_udpSender->setSendingOff(true);
        return;
    }
    {
        // Keeps the box silent while it is unticked, so nothing listening to it reacts; the braces
        // end the blocking right afterwards.
        const QSignalBlocker quiet(ui->chkBx_ReceiveMode);
        ui->chkBx_ReceiveMode->setChecked(false);
    }
    log(QStringLiteral("&nbsp;&nbsp; UDP server mode turned <b>ON</b> using stream <b>%1</b>").arg(text.toHtmlEscaped()),
        2);
    m_udpSender->setSendingOff(false);
    // The stream picked, its credentials hidden; nothing when no slot has it.
    StreamSlot *slot = slotNamed(m_app->server(), text);
    // From here on only the log line is at stake: sending is already switched on, whether or not a
    // slot is found.
    const MountPt *mp = slot ? slot->slotMountPt() : nullptr;
    if (!mp)
        return;
    log(QStringLiteral("Slot [%1], MountPt %2 is now <b>sending UDP data</b> to %3 : %4")
            .arg(mp->slotLabel().toHtmlEscaped(), mp->connectionText(false, true, false, false).toHtmlEscaped(),
                 m_udpSender->targetAddress().toString())
            .arg(m_udpSender->targetPort()),
        2);
}

// Passes all three view flags on each click, so the sender gets the complete state and not one
// change. The HEX and B64 handlers can therefore simply call this one.
void MainWindow::on_chkBx_UDPasTXT_clicked()
{
    m_udpSender->setViews(ui->chkBx_UDPasTXT->isChecked(), ui->chkBx_UDPasHEX->isChecked(),
                          ui->chkBx_UDPasB64->isChecked());
}

void MainWindow::on_chkBx_UDPasHEX_clicked()
{
    on_chkBx_UDPasTXT_clicked();
}

void MainWindow::on_chkBx_UDPasB64_clicked()
{
    on_chkBx_UDPasTXT_clicked();
}
