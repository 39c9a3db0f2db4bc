// The main window's share of the 5-second housekeeping tick, the pause of
// the acceptance of new connections around it and around the server's
// periodic tasks, the four caster panels' controls and the Status tab's
// stream summary lines.
#include "ui/mainwindow.h"
#include "ui/textbuttonfitter.h"
#include "ui_mainwindow.h"

#include "caster/network/casterlisteners.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/statusslots.h"
#include "caster/slots/slotkeeper.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/pendingevents.h"
#include "foundation/timelogfile.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"
#include "ui/anonymousaccesssync.h"

#include <QFileInfo>
#include <QMessageBox>

#include <poll.h>

namespace {
// A clock supplied in the app's options wins over the shared instance. The pause stamp, the pause
// length and the printed times all come through here, so they stay consistent when another clock
// is plugged in.
const Clock *windowClock(const CasterApp *app)
{
    return app->options().clock ? app->options().clock : Clock::instance();
}

QString localTimeText(const CasterApp *app)
{
    // The clock gives UTC; the texts show the operator's local time, to the millisecond.
    return windowClock(app)->nowUtc().toLocalTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}
} // namespace

// ---- the tick -----------------------------------------------------------

void MainWindow::housekeepingBegins()
{
    // Opens the tick: pauses acceptance if a client is waiting, then refreshes the status lines.
    // housekeepingAfterRecords closes the tick and ends the pause, so the two belong together.
    if (!m_app->server())
        return;
    // Without force, this pauses only when a connection is already queued; a quiet tick leaves the
    // listeners running and writes nothing to the log.
    pauseAccepting(false, false, QStringLiteral("Manage Stream Labels"));
    // The summary label follows changes of the selected serial slot.
    on_serialSlotSelectionChanged();
    updateRelayStatus();
    updatePushInStatus();
    updatePushOutStatus();
    m_app->server()->labels().updateSerialTotals();
}

// Second half of the tick. Resuming acceptance comes last, so that the log size, the console work
// and the anonymous access sync are done before new clients are let in.
void MainWindow::housekeepingAfterRecords(qint64 runMs)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    refreshAvlLabels();
    const QString logFile = server->connectionsLog()->currentFileName();
    // QFileInfo reports size 0 for a file that does not exist, so a log not yet created is shown
    // as zero bytes rather than as an error.
    ui->casterLogStatus->setText(QStringLiteral("%1").arg(bytesText(quint64(QFileInfo(logFile).size()))));
    consoleTick(runMs);
    bool reconnecting = false;
    // Without a slot registry the flag stays false and the restart button is disabled. One relay
    // slot in the Reconnecting state is enough to enable it; empty slots are skipped.
    if (StreamSlotRegistry *registry = server->slotKeeper().existingSlotRegistry()) {
        for (StreamSlot *slot : registry->list(StreamSlotRegistry::Relay)) {
            if (slot && slot->connectionState() == StreamSlot::Reconnecting)
                reconnecting = true;
        }
    }
    ui->btRestartStreams->setEnabled(reconnecting);
    // Created on the first tick that has a server, then kept, so the same object serves the later
    // ticks.
    if (!m_anonymousSync)
        m_anonymousSync.reset(new AnonymousAccessSync);
    m_anonymousSync->run(server, m_app->console());
    // The NEAR streams' start-up phase runs on the server's own tick, with
    // or without a window.
    resumeAccepting();
}

// ---- acceptance pause ---------------------------------------------------

bool MainWindow::hasWaitingConnection() const
{
    TheServer *server = m_app->server();
    if (!server || !server->isListening())
        return false;
    // A connection waiting in the listening socket's queue makes it readable.
    pollfd p{int(server->socketDescriptor()), POLLIN, 0};
    // A timeout of 0 makes poll return at once, so the window never blocks here. An error (-1) or
    // nothing ready (0) counts as no waiting connection, and so does a wake-up that reports only
    // an error flag without POLLIN.
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Returns whether acceptance is paused after the call. It may be called again while paused: the
// start time is then stamped anew, so the length that resumeAccepting prints runs from the latest
// pause.
bool MainWindow::pauseAccepting(bool force, bool wait, const QString &reason)
{
    Q_UNUSED(wait);
    TheServer *server = m_app->server();
    if (!server)
        return false;
    // In the server's first minute nothing is paused, even with force. resumeAccepting has the
    // same 60000 ms limit, so keep the two in step.
    if (server->serverUptimeMs() < 60000)
        return false;
    // Nobody is waiting, so the state is left alone. The result can still be true, from an earlier
    // pause that has not been resumed.
    if (!force && !hasWaitingConnection())
        return m_acceptPaused;
    m_acceptPaused = true;
    m_acceptPausedAt = windowClock(m_app)->monotonicMs();
    if (server->isCasterListening(0))
        server->listeners().pauseAcceptingAll();
    ui->lbPause->show();
    // show() only schedules painting, which would wait for the event loop while the coming work
    // holds this thread. repaint() draws the label now.
    ui->lbPause->repaint();
    if (!reason.isEmpty()) {
        // Both strings go in through one arg call, so a percent sign in the reason is not taken
        // for a placeholder. An empty reason pauses without any message.
        const QString text = QStringLiteral("\r\n### Paused accepting new Connections (%1 at %2, %3 pending events)\r\n")
                                 .arg(reason, localTimeText(m_app))
                                 .arg(pendingEvents());
        if (ui->cbVB_ShowTaskRuns->isChecked())
            log(text, 2);
        // The connections log gets the line regardless of the check box, which governs only the
        // console.
        server->writeConnectionsLog(text);
    }
    return m_acceptPaused;
}

void MainWindow::pauseAccepting(bool force, const QString &reason)
{
    // Shorthand for callers without a wait choice; the value passed for it has no effect, as the
    // full version ignores it.
    pauseAccepting(force, true, reason);
}

void MainWindow::resumeAccepting()
{
    TheServer *server = m_app->server();
    // While the server or the application is quitting, a pause is left in place so that no new
    // clients come in during the shutdown. Without a pause in force the call does nothing, so it
    // can be made freely.
    if (!server || server->serverUptimeMs() < 60000 || server->isQuitting() || m_app->isQuitting()
        || m_app->isShuttingDown() || !m_acceptPaused)
        return;
    m_acceptPaused = false;
    // Clamped at zero so that a clock stepping back cannot print a negative length.
    const qint64 pausedMs = qMax<qint64>(0, windowClock(m_app)->monotonicMs() - m_acceptPausedAt);
    // The length is padded to three digits: 7 ms appears as 007.
    const QString text = QStringLiteral("### Resume accepting new connections ")
        + QStringLiteral(" (%1, %L2 mSec, %L3 pending events)\r\n")
              .arg(localTimeText(m_app))
              .arg(pausedMs, 3, 10, QLatin1Char('0'))
              .arg(pendingEvents());
    server->listeners().resumeAcceptingAll();
    if (ui->cbVB_ShowTaskRuns->isChecked())
        log(text, 2);
    server->writeConnectionsLog(text);
    ui->lbPause->hide();
}

// ---- caster panels ------------------------------------------------------

void MainWindow::connectCasterPanels()
{
    QPushButton *state[4] = {ui->btCasterConnectionState1, ui->btCasterConnectionState2,
                             ui->btCasterConnectionState3, ui->btCasterConnectionState4};
    QCheckBox *autoStart[4] = {ui->chBxAutoStartCaster_1, ui->chBxAutoStartCaster_2, ui->chBxAutoStartCaster_3,
                               ui->chBxAutoStartCaster_4};
    // Static, because the click handlers below use these names long after this function has
    // returned. Index 0 is the caster without a number.
    static const char *const which[4] = {"The Caster", "The 2nd Caster", "The 3rd Caster", "The 4th Caster"};
    for (int i = 0; i < 4; ++i) {
        connect(state[i], &QPushButton::clicked, this, [this, i]() { startStopCaster(i, true); });
        // clicked, unlike toggled, is not emitted by setChecked, so setting the box from code does
        // not run this handler.
        connect(autoStart[i], &QCheckBox::clicked, this, [this, i](bool checked) {
            m_app->listeners()[size_t(i)].autoStart = checked;
            log(checked ? QStringLiteral("%1 will <b>now be automatically started</b> on application start.")
                              .arg(QLatin1String(which[i]))
                        : QStringLiteral("%1 will <b><u>not</u> be automatically started</b> on application start.")
                              .arg(QLatin1String(which[i])),
                4);
            // The new value is already in the listener's settings; only the saving is held back
            // while the form is being set up.
            if (!m_settingUpForm)
                m_app->saveListenerSettings();
        });
    }
    connect(ui->ckbxAutoSortPushInSlots, &QCheckBox::clicked, this, [this](bool checked) {
        m_app->setPushInAutoResort(checked);
        log(QStringLiteral("The Push-In streams <font color=blue><b>%1</b></font> auto re-sorted.")
                .arg(checked ? QStringLiteral("will be") : QStringLiteral("will NOT be")),
            6);
    });
}

// The client column and the four caster panels share one row that must fit
// a 1280 pixel screen: the short buttons are as narrow as their texts allow
// (the style would make each at least 80 pixels), and only the panels'
// titles are bold, not the controls in them.
void MainWindow::fitCasterClientsTab()
{
    // Both captions are given because casterListenStateChanged swaps them later without fitting
    // the button again.
    for (QPushButton *b : {ui->btCasterConnectionState1, ui->btCasterConnectionState2, ui->btCasterConnectionState3,
                           ui->btCasterConnectionState4})
        TextButtonFitter::fit(b, {QStringLiteral("Connect"), QStringLiteral("Disconnect")});
    for (QPushButton *b : {ui->btShowCaster1Table, ui->btShowCaster2Table, ui->btShowCaster3Table, ui->btShowCaster4Table})
        TextButtonFitter::fit(b, {QStringLiteral("Table"), QStringLiteral("Table Set")});
    for (QPushButton *b : {ui->btCasterIPmaps1, ui->btCasterIPmaps2, ui->btCasterIPmaps3, ui->btCasterIPmaps4,
                           ui->btListMountPoints_Caster1, ui->btListMountPoints_Caster2, ui->btListMountPoints_Caster3,
                           ui->btListMountPoints_Caster4, ui->btSetUpClientList, ui->btViewConnectedClients,
                           ui->btListActiveClients, ui->btListRecentIPs})
        TextButtonFitter::fit(b);
    for (QGroupBox *panel : {ui->gbCaster1, ui->gbCaster2, ui->gbCaster3, ui->gbCaster4}) {
        // Only direct children are touched. Setting bold off explicitly on each one overrides the
        // weight it would inherit from the panel, whose own title stays bold.
        for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            QFont font = w->font();
            font.setBold(false);
            w->setFont(font);
        }
    }
}

void MainWindow::startStopCaster(int index, bool confirmStop)
{
    if (index < 0 || index > 3)
        return;
    m_app->startStopCaster(index, confirmStop);
}

bool MainWindow::confirmCasterStop(const QString &title, const QString &html)
{
    // An installed prompt replaces the message box and its answer is returned as is. In the box No
    // is the default, and anything but Yes means the caster keeps running.
    if (m_stopPrompt)
        return m_stopPrompt(this, title, html);
    return QMessageBox::question(this, title, html, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void MainWindow::casterListenStateChanged(int index, bool listening)
{
    QPushButton *state[4] = {ui->btCasterConnectionState1, ui->btCasterConnectionState2,
                             ui->btCasterConnectionState3, ui->btCasterConnectionState4};
    // The caption names what the next click will do, not the present state: a listening caster
    // shows Disconnect. An index outside 0 to 3 is ignored.
    if (index >= 0 && index < 4)
        state[index]->setText(listening ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

void MainWindow::setCasterGroupTitle(int index, const QString &title)
{
    QGroupBox *panels[4] = {ui->gbCaster1, ui->gbCaster2, ui->gbCaster3, ui->gbCaster4};
    if (index >= 0 && index < 4)
        panels[index]->setTitle(title);
}

void MainWindow::setCasterSecureLabelVisible(int index, bool visible)
{
    QLabel *secure[4] = {ui->lbSecureCaster_1, ui->lbSecureCaster_2, ui->lbSecureCaster_3, ui->lbSecureCaster_4};
    if (index >= 0 && index < 4)
        secure[index]->setVisible(visible);
}

// ---- status lines -------------------------------------------------------

void MainWindow::updateRelayStatus()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    // The totals are refreshed before the summary and the log size are read for display.
    server->labels().updateRelayTotals();
    ui->remoteCastersStatus->setText(server->reports().relayStatusSummaryHtml(true));
    ui->remoteCasterLogStatus->setText(server->labels().relayLogBytesText());
}

void MainWindow::updatePushInStatus()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    server->labels().updatePushInTotals();
    server->labels().updateRawTcpTotals();
    int pushIns = 0;
    int raws = 0;
    // Slots are counted by kind on every call. Without a slot view both counts stay 0 and the line
    // reads Offline.
    if (const StatusSlots *view = server->statusSlots()) {
        for (const StatusSlotInfo &s : view->statusSlots()) {
            if (s.kind == StatusSlotInfo::PushIn)
                ++pushIns;
            else if (s.kind == StatusSlotInfo::RawTcp)
                ++raws;
        }
    }
    const TheServer::KindTotals &in = server->kindTotals(StatusSlotInfo::PushIn);
    const TheServer::KindTotals &raw = server->kindTotals(StatusSlotInfo::RawTcp);
    const bool active = pushIns > 0 || raws > 0;
    // Brings its own leading space and trailing comma, so it can vanish when there are no raw
    // slots. With 2 push-in and 3 raw slots, 1 of them connected, the line reads "5 Connections,
    // [1/3 Raw], In/Out".
    const QString rawPart = raws == 0 ? QString()
                                      : QStringLiteral(" [%1/%2 Raw],").arg(server->labels().connectedRawTcpCount()).arg(raws);
    ui->pushInCastersStatus->setText(
        QStringLiteral("<font color=%1><b>%2</b>, %3 Connections,%4 In/Out <b>[%L5 / %L6]</b> ")
            .arg(active ? QStringLiteral("blue") : QStringLiteral("green"),
                 active ? QStringLiteral("Active") : QStringLiteral("Offline"))
            .arg(pushIns + raws)
            .arg(rawPart)
            .arg(in.bytesIn + raw.bytesIn)
            .arg(in.bytesOut + raw.bytesOut));
    // One kind with logging on is enough to show a size, and that size is the sum of both kinds.
    ui->pushedInLogStatus->setText(in.logging || raw.logging ? bytesText(in.bytesLogged + raw.bytesLogged)
                                                             : QStringLiteral("No Logs"));
}

void MainWindow::updatePushOutStatus()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    server->labels().updatePushOutTotals();
    int stale = 0;
    if (const StatusSlots *view = server->statusSlots()) {
        for (const StatusSlotInfo &s : view->statusSlots()) {
            // Stale slots are counted here by hand, while the number of connections comes from the
            // server's totals below.
            if (s.kind == StatusSlotInfo::PushOut && s.stale)
                ++stale;
        }
    }
    const TheServer::KindTotals &out = server->kindTotals(StatusSlotInfo::PushOut);
    const int connected = out.countA;
    // Only connected streams make the line Active. With none connected and 2 stale it reads a
    // green Offline, 0 Connections and a red [2 Offline].
    const bool active = connected > 0;
    ui->pushOutCastersStatus->setText(
        QStringLiteral("<font color=%1><b>%2</b>, %3 Connections, %4In/Out <b>[%L5 / %L6]</b> ")
            .arg(active ? QStringLiteral("blue") : QStringLiteral("green"),
                 active ? QStringLiteral("Active") : QStringLiteral("Offline"))
            .arg(connected)
            .arg(stale > 0 ? QStringLiteral("<font color=red><b>[%1 Offline]</b></font> ").arg(stale) : QString())
            .arg(out.bytesIn)
            .arg(out.bytesOut));
    ui->pushedOutLogStatus->setText(out.logging ? bytesText(out.bytesLogged) : QStringLiteral("No Logs"));
}
