// The Relay Streams and Pushed-Out Streams pages: starting and stopping all
// slots of a kind, bulk PUSH-Out slots to one remote caster, the public
// caster advice, status and log reports, the display and auto-start switches
// and the sort lists. The slots, their retries and their settings groups
// belong to the server; these only drive them.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "caster/sources/bulkpushouts.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/relaybasestation.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotloader.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "services/shellsettings.h"
#include "streams/processstream.h"
#include "streams/streamreport.h"
#include "ui/consoleview.h"
#include "ui/docviewerhost.h"
#include "ui/outputconnectiondialog.h"
#include "ui/reportmenus.h"
#include "ui/userdatadialog.h"

#include <QLineEdit>
#include <QMessageBox>

#include <climits>

namespace {
// Folds a missing server and a missing registry into one null. A non-null result therefore also
// proves the server pointer, and the handlers below use the server after checking only the
// registry.
StreamSlotRegistry *registryOf(TheServer *server)
{
    return server ? server->slotKeeper().slotRegistry() : nullptr;
}

// Everything but Idle counts as active, so one slot that is not idle is enough to turn the start
// buttons into stop buttons. The registry must not be null; callers return before this if it is.
bool anyActive(StreamSlotRegistry *registry, StreamSlotRegistry::Kind kind)
{
    for (StreamSlot *s : registry->list(kind))
        if (s && s->connectionState() != StreamSlot::Idle)
            return true;
    return false;
}

// Builds a new list on each call, leaving out slots whose object is not a relayBaseStation, so it
// can be shorter than the registry's own list. The pointers are borrowed: callers must not delete
// them or keep them past the handler.
QList<relayBaseStation *> relaySlots(StreamSlotRegistry *registry)
{
    QList<relayBaseStation *> out;
    for (StreamSlot *s : registry->list(StreamSlotRegistry::Relay))
        if (auto *relay = qobject_cast<relayBaseStation *>(s->slotObject()))
            out << relay;
    return out;
}
} // namespace

// Qt::UniqueConnection lets this run more than once: a repeated call adds no second connection,
// which would otherwise write the preference and log its line twice per click.
void MainWindow::connectRelayPushOut()
{
    // The other controls of both pages connect by their names.
    connect(ui->ckbxAutoStartPushedOut, &QCheckBox::clicked, this, &MainWindow::onAutoStartPushedOutChecked,
            Qt::UniqueConnection);
}

// Call this after logging, so that the lines just added are the ones scrolled to. Without a
// console view it does nothing.
void MainWindow::showConsoleEnd()
{
    if (m_consoleView) {
        m_consoleView->scrollToNewest();
        m_consoleView->scrollSummariesToEnd();
    }
}

// ---- Pushed-Out Streams page ----------------------------------------------

void MainWindow::on_btKORVIDsetUp_clicked()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    // Trimming makes a setting of blanks count as no host. The advice then carries no link and the
    // dialog opens without a prefilled target.
    const QString host =
        AppSettings::instance()->getMisc(QStringLiteral("publicCasterHost"), QString()).toString().trimmed();
    log(QStringLiteral("<br>How to <b>PUSH-Out</b> from this copy of <font color=blue><b>VESK</b></font> to a "
                       "Public Caster. <br>"),
        4);
    // Stays empty without a host, and the %1 in the long text below then simply disappears.
    QString where;
    if (!host.isEmpty()) {
        // The host is stored without a scheme, so one is put in front. Escaping covers quotes as
        // well, which matters because the result goes inside the quoted href attributes and not
        // only into the visible text.
        const QString link = QStringLiteral("https://") + host;
        const QString href = link.toHtmlEscaped();
        where = QStringLiteral("Current connection details are kept at <a href=\"%1\" target=\"_blank\">%1</a>, "
                               "where you can also <a href=\"%1\" target=\"_blank\">Get a Reservation</a> for your "
                               "mount point. ")
                    .arg(href);
    }
    log(QStringLiteral("&nbsp;&nbsp; A public caster publishes data streams for operators who have no static IP "
                       "address of their own: a small network run from a home DSL line, or a survey team with a "
                       "temporary base. This caster connects to it as an NTRIP Server and sends one of its streams "
                       "out; the public caster serves it to your end users.<br>&nbsp;&nbsp; Connecting a data "
                       "stream, and any number of end users to it, costs nothing. %1<br>&nbsp;&nbsp; Errors are "
                       "reported back to you both by the normal NTRIP replies and by this caster's enhanced error "
                       "reporting, shown here in the console.<br>")
            .arg(where),
        4, 11);
    showTabByTitle(QStringLiteral("Pushed-Out\nStreams"));
    // Modal and on the stack: exec() holds this handler until the dialog closes, and the dialog is
    // destroyed on return.
    OutputConnectionDialog dialog(this, nullptr, false);
    dialog.setUpSlot(server, m_app->console(), server->isVerbose());
    if (!host.isEmpty())
        dialog.setHostAndPort(host, QStringLiteral("2101"));
    dialog.exec();
}

// Works in two presses when PUSH-Out slots exist: the first asks and clears, the second finds none
// and goes on to the dialogs. Those do not block, so this method returns long before a slot is
// made; the slots come from the finished handler in askBulkPushOutPassword.
void MainWindow::on_btOutboundBulkAdd_clicked()
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = registryOf(server);
    if (!registry)
        return;
    log(QStringLiteral("Adding Bulk PUSH_Out connections, gathering connection data..."), 6);
    const int pushOuts = registry->count(StreamSlotRegistry::PushOut);
    // Each slot that is not itself a PUSH-Out counts as a stream to send: 12 slots in use with 4
    // PUSH-Outs gives 8. The figure is only shown in prompts and titles; the creation step does
    // not use it as a limit.
    const int streams = registry->slotsInUse() - pushOuts;
    if (pushOuts > 0) {
        // The first press only clears; the next one makes the new set.
        const QString title = QStringLiteral("Confirm you want to remove the existing PUSH-Out streams...");
        const QString text =
            QStringLiteral("This commmand will create <b>%1</b> new PUSH_out slots <br>which will be sent to the NTRIP "
                           "Caster you enter next.<br><br>The current <b>%2</b> PUSH_out slots will be "
                           "<b>REMOVED</b>.<br>%3<br>Are you <b>sure</b> you wish to do this?<br>Press OK to proceed, "
                           "and the current entries will be cleared.<br>Then press this button a 2nd time to load new "
                           "entries.<br>")
                .arg(streams)
                .arg(pushOuts)
                .arg(QString());
        bool proceed = false;
        // A prompt function, when set, replaces the message box and gives the answer itself, so
        // this path can run without a modal window.
        if (m_stopPrompt) {
            proceed = m_stopPrompt(this, title, text);
        } else {
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok | QMessageBox::Cancel, this);
            box.raise();
            // Closing the box with Escape yields Cancel, since a Cancel button is present, so only
            // a press of OK clears the slots.
            proceed = box.exec() != QMessageBox::Cancel;
        }
        // The prompt may run its own event loop, in which the server can change or go away. It is
        // fetched again here instead of reusing the pointer taken before the question.
        if (proceed && m_app->server())
            m_app->server()->slotLoader().removeAllPushOutSlots();
        // Leaves whatever the answer was: the dialogs below are reached only when there were no
        // PUSH-Out slots at the start of the press.
        return;
    }

    // Created on the heap because open() returns at once and the dialog must outlive this method.
    // The finished handler disposes of it.
    auto *dialog = new UserDataDialog(this);
    dialog->setObjectName(QStringLiteral("bulkPushOutHostDialog"));
    UserDataSetup setup;
    setup.title = QStringLiteral("(%1 streams), Remote NTRIP Caster IP:Port...").arg(streams);
    setup.prompt = QStringLiteral("<nobr>Step&nbsp;#1&nbsp;-&nbsp;Enter&nbsp;the&nbsp;remote&nbsp;Caster&nbsp;IP&nbsp;"
                                  "and&nbsp;Port&nbsp;to&nbsp;connect&nbsp;to.</nobr>");
    setup.subText = QStringLiteral("Enter the remote Caster in one of these forms:<br>&nbsp;&nbsp;a domain name "
                                   "followed by :port<br>&nbsp;&nbsp;xx.xx.xx.xx:port");
    setup.textMode = true;
    // The limit covers host, colon and port together: with :2101 at the end, 35 characters remain
    // for the host.
    setup.maxLength = 40;
    setup.placeholder = QStringLiteral("xx.xx.xx.xx:2101");
    dialog->setUp(setup);
    // The finished signal comes for acceptance and for cancelling alike, so this one handler
    // cleans up in both cases. Values are captured by copy since the locals are gone by then, and
    // the window as context drops the connection if it is destroyed first.
    connect(dialog, &QDialog::finished, this, [this, dialog, streams](int result) {
        // Deferred, because the dialog is still emitting its signal. Its line edit therefore stays
        // readable for the rest of this handler.
        dialog->deleteLater();
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Bulk PUSH_Out creation cancelled."), 6);
            return;
        }
        // Host before the first colon, blanks trimmed; the rest must read as a port.
        const QString entered = dialog->lineEdit()->text();
        // Splitting at the first colon turns caster:2101 into colon 6, host "caster" and port
        // 2101. An IPv6 literal does not fit this form: ::1 has its first colon at 0, which leaves
        // an empty host and is refused.
        const int colon = entered.indexOf(QLatin1Char(':'));
        const QString host = colon < 0 ? QString() : entered.left(colon).trimmed();
        bool isNumber = false;
        const int port = colon < 0 ? 0 : entered.mid(colon + 1).toInt(&isNumber, 10);
        // An empty port, as in "caster:", fails the number test, and 70000 reads as a number but
        // fails the range. The range check is also what makes the quint16 cast in the call below
        // lossless.
        if (colon < 0 || host.isEmpty() || !isNumber || port < 1 || port > 65535) {
            log(QStringLiteral("Incorrect host name and/or port for remote NTRIP Caster, operation aborted."), 6);
            return;
        }
        log(QStringLiteral("Sending the new PUSHout connections to Caster at: <b>%1</b> on port <b>%2</b> - now "
                           "provide password to use.")
                .arg(host.toHtmlEscaped())
                .arg(port),
            6);
        // The second step starts only from here, so it can count on a non-empty host and a port
        // from 1 to 65535.
        askBulkPushOutPassword(streams, host, quint16(port));
    });
    dialog->open();
}

// Second of the two dialogs and the place where the slots are made. It carries the host and port
// from the first step through to its finished handler; the stream count serves only the title.
void MainWindow::askBulkPushOutPassword(int streams, const QString &host, quint16 port)
{
    auto *dialog = new UserDataDialog(this);
    dialog->setObjectName(QStringLiteral("bulkPushOutPasswordDialog"));
    UserDataSetup setup;
    setup.title = QStringLiteral("(%1 streams), Remote Caster Password...").arg(streams);
    setup.prompt = QStringLiteral("<nobr>Step&nbsp;#2&nbsp;-&nbsp;Enter&nbsp;the&nbsp;remote&nbsp;Caster&nbsp;"
                                  "password&nbsp;to&nbsp;be&nbsp;used.</nobr>");
    setup.subText = QStringLiteral("This will be a Rev1 style connection using the shared password");
    setup.textMode = true;
    setup.maxLength = 40;
    setup.placeholder = QStringLiteral("password");
    dialog->setUp(setup);
    dialog->setPasswordMode(false, 8, 0);
    // Set after the two setup calls, so the typed characters are masked whatever echo mode those
    // chose.
    dialog->lineEdit()->setEchoMode(QLineEdit::Password);
    connect(dialog, &QDialog::finished, this, [this, dialog, host, port](int result) {
        dialog->deleteLater();
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Bulk PUSH_Out creation cancelled."), 6);
            return;
        }
        // Blanks are part of a password: taken as typed.
        const QString password = dialog->lineEdit()->text();
        // Only an entirely empty entry is refused; a password made of blanks passes, in keeping
        // with taking it as typed.
        if (password.isEmpty()) {
            log(QStringLiteral("Incorrect host password for remote NTRIP Caster, operation aborted."), 6);
            return;
        }
        // Fixed stars stand in for the password, so neither its text nor its length reaches the
        // log.
        log(QStringLiteral("Sending the new PUSHout connections to Caster with password: <b>****</b>"), 6);
        // Fetched at this point because the server may have closed while the two dialogs stood
        // open.
        TheServer *server = m_app->server();
        if (!server)
            return;
        // The remote caster speaks NTRIP 1 with its shared password, so the
        // slots send it in the clear as that protocol has it.
        BulkPushOutTarget target;
        target.host = host;
        target.port = port;
        target.password = password;
        int made = 0;
        // INT_MAX is passed instead of the count shown in the titles, which may be out of date by
        // now. The auto-start preference is likewise read at this moment, so a change made while
        // the dialogs were open still counts. Full success adds no line here; failure reports how
        // many were made.
        if (!addBulkPushOuts(server, INT_MAX, target, m_app->preferences().autoStartPushOut, &made))
            log(QStringLiteral("<font color=red><b>Bulk PUSH_Out creation incomplete:</b></font> not every local "
                               "stream got a slot to <b>%1</b> on port <b>%2</b> (%3 made).")
                    .arg(host.toHtmlEscaped())
                    .arg(port)
                    .arg(made),
                2);
    });
    dialog->open();
}

// One button for both directions: slots are started only if all of them are idle. With one of four
// active, the first press stops them and the next starts all four.
void MainWindow::on_btStartPushOutStreams_clicked()
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = registryOf(server);
    if (!registry)
        return;
    // Held as a copy, so the loops keep walking the same set even if connecting or disconnecting
    // alters the registry's list.
    const QVector<StreamSlot *> pushOutList = registry->list(StreamSlotRegistry::PushOut);
    if (anyActive(registry, StreamSlotRegistry::PushOut)) {
        for (StreamSlot *s : pushOutList) {
            auto *out = s ? qobject_cast<PushedOutBoundData *>(s->slotObject()) : nullptr;
            if (!out)
                continue;
            // Declared inside the loop so that each slot starts with an empty text; a reason from
            // one slot cannot be logged again for the next.
            QString reason;
            out->disconnectStream(&reason);
            if (!reason.isEmpty())
                log(reason, 6);
        }
        log(QStringLiteral("PushOut streams have all been stopped."), 2);
    } else {
        log(QStringLiteral("PushOut streams are all restarting..."), 2);
        for (StreamSlot *s : pushOutList) {
            auto *out = s ? qobject_cast<PushedOutBoundData *>(s->slotObject()) : nullptr;
            if (!out)
                continue;
            // Two mount points are in play: the slot's own names the local stream being sent, the
            // target's names where and under which name it goes.
            const MountPt &target = out->getTargetMountPt();
            log(QStringLiteral("Starting PUSH-Out %1, sending as <font color=blue><b>%2</b></font> to %3 ...")
                    .arg(out->slotMountPt()->displayName(false).toHtmlEscaped(),
                         target.displayName(false).toHtmlEscaped(), target.ipPortText(false).toHtmlEscaped()),
                6);
            out->establishConnection(false, 9, server->isVerbose(), 1);
        }
    }
    // Runs after stopping as well as after starting. The relay button below does this only when it
    // starts streams.
    m_app->manageStreams();
}

// Takes the text by value, appends to it and returns it, so a caller can continue an earlier
// report or pass an empty string to begin one. With no server it still returns a heading and the
// explanation for an empty list.
QString MainWindow::pushOutStatusReport(QString text)
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = registryOf(server);
    const QVector<StreamSlot *> pushOutList = registry ? registry->list(StreamSlotRegistry::PushOut) : QVector<StreamSlot *>();
    text += QStringLiteral("<br>--- &nbsp;&nbsp; <b><u>PUSH-Out</u> Server Stream <font color=blue>Status</font></b> "
                           "Report (%1 active streams)")
                .arg(pushOutList.size());
    if (pushOutList.isEmpty()) {
        text += QStringLiteral("<br>&nbsp;   There are <b>no</b> PUSHed-Out caster connections active at this time. ");
        text += QStringLiteral("<br>&nbsp;&nbsp;    Pushed out connections are VESK acting as a traditional NTRIP "
                               "Server sending data <i>out</i> to a remote caster. ");
        text += QStringLiteral("<br>&nbsp;&nbsp;    These connections will use the password the remote party provided "
                               "you with. ");
        return text;
    }
    // Getting past the empty-list return means there was a registry and therefore a server, so the
    // server is used below without its own check.
    for (StreamSlot *s : pushOutList) {
        auto *out = qobject_cast<PushedOutBoundData *>(s->slotObject());
        if (!out)
            continue;
        // Both values go into one arg() call, which fills the placeholders in a single pass. A
        // label containing something like %2 is thus not taken for a placeholder.
        text += QStringLiteral("<br>PUSHed-Out NTRIP Server Stream: &nbsp; <b>#%1</b> Is sending data to: &nbsp; "
                               "<font color=blue><b>%2</b></font>")
                    .arg(out->getTargetMountPt().slotLabel().toHtmlEscaped(),
                         server->reports().mountPtSourceText(out->slotMountPt(), true, true, true, false));
        // A slot without a process stream gets its target line but no counters or uptime.
        if (ProcessStream *stream = out->getProcessStream()) {
            StreamReport &r = stream->report();
            text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; In: %1, Out: %2, Log: %3, &nbsp;&nbsp;Client Counts: %4, "
                                   "&nbsp;&nbsp;&nbsp;UpTime: <font color=blue><b>%5</b></font>")
                        .arg(r.getInputText(), r.getOutputText(), r.getLoggedText(), r.getClientsText(),
                             r.getStatusText());
        }
    }
    return text;
}

void MainWindow::on_btPushedOutCastersStatus_clicked()
{
    if (!m_app->server())
        return;
    log(pushOutStatusReport(QString()), 4);
    showConsoleEnd();
}

void MainWindow::on_btListPushedOutCasterLogEntries_clicked()
{
    // A missing viewer and a viewer without menus both end as null here, and the click then does
    // nothing. The relay page asks for its log the same way, with number 30.
    if (ReportMenus *menus = m_docViewer ? m_docViewer->reportMenus() : nullptr)
        menus->getReport(32);
}

// Only stores the switch and logs it; no slot is touched from here, unlike the relay page's
// switch, which also updates each existing relay.
void MainWindow::on_ckbxShowPushOutConnection_clicked(bool checked)
{
    if (!m_app->server())
        return;
    // The PUSH-Out slots read the stored switch each time they connect.
    AppSettings::instance()->setPushedOut(QStringLiteral("showPushedOutConnections"), checked);
    log(checked ? QStringLiteral("Connection details for <b>PUSH-Out</b> streams will be shown in the log.")
                : QStringLiteral("Connection details for <b>PUSH-Out</b> streams will <b>NOT</b> be shown in the log."),
        6);
}

// Changes the preference alone: running streams are neither stopped nor started. Bulk creation
// reads the same preference when it makes its slots.
void MainWindow::onAutoStartPushedOutChecked(bool checked)
{
    m_app->preferences().autoStartPushOut = checked;
    log(checked ? QStringLiteral("All pushed-out streams will <b>now be automatically restarted</b> on application "
                                 "start or creation.")
                : QStringLiteral("All pushed-out streams will now <b><u>not</u> be automatically restarted</b> on "
                                 "application start or creation."),
        6);
}

void MainWindow::on_cbSortPushOutSlots_currentIndexChanged(int index)
{
    TheServer *server = m_app->server();
    // Index 0 is the resting entry and -1 means no selection; neither asks for a sort. This test
    // also ends the second call caused by the reset below.
    if (!server || index <= 0)
        return;
    server->slotGroups().sortPushOutSlots(index);
    // Going back to 0 fires this handler again: picking 2 sorts by 2, then enters with 0 and
    // returns. Without the reset the same order could not be picked twice running, as the signal
    // comes only on a change.
    ui->cbSortPushOutSlots->setCurrentIndex(0);
}

// ---- Relay Streams page ---------------------------------------------------

void MainWindow::on_btStartRelayStreams_clicked()
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = registryOf(server);
    if (!registry)
        return;
    // The direction follows the slot states, not the button's caption, so a caption that has
    // fallen behind cannot reverse what the press does.
    if (anyActive(registry, StreamSlotRegistry::Relay)) {
        for (relayBaseStation *relay : relaySlots(registry))
            relay->stopConnection();
        ui->btStartRelayStreams->setText(QStringLiteral("Start All Streams"));
        return;
    }
    log(QStringLiteral("Relay-Remote TCP/IP streams are all restarting..."), 2);
    // Relays are not connected one by one as the PUSH-Out slots are; their settings are reloaded
    // first, and manageStreams then works on the reloaded slots.
    server->slotLoader().reloadRelaySettings(true);
    m_app->manageStreams();
    ui->btStartRelayStreams->setText(QStringLiteral("Stop All Streams"));
}

void MainWindow::on_btRestartStreams_clicked()
{
    if (TheServer *server = m_app->server())
        server->tasks().forceEarlyReconnect();
}

void MainWindow::on_btRemoteCastersStatus_clicked()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    // Refreshed just before the summary is built, so the totals and the logged report date from
    // the same moment.
    server->labels().updateRelayTotals();
    log(server->reports().relayStatusSummaryHtml(false), 2);
    showConsoleEnd();
}

void MainWindow::on_btListRemoteCasterLogEntries_clicked()
{
    if (ReportMenus *menus = m_docViewer ? m_docViewer->reportMenus() : nullptr)
        menus->getReport(30);
}

void MainWindow::on_chkBx_ShowRelayConnections_clicked(bool checked)
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = registryOf(server);
    if (!registry)
        return;
    // Set in two places: the server's settings hold the choice, and the loop passes it to the
    // relays that exist now.
    server->settings().setShowRelayConnections(checked);
    for (relayBaseStation *relay : relaySlots(registry))
        relay->setShowConnectionDetails(checked);
    log(checked ? QStringLiteral("Connection details for Remote-Relay outgoing <b>NTRIP Clients</b> streams will be "
                                 "shown in the log")
                : QStringLiteral("Connection details for Remote-Relay outgoing <b>NTRIP Clients</b> streams will "
                                 "<b>NOT</b> be shown in the log"),
        6);
}

void MainWindow::on_chkBx_ShowRemoteCasterReconnectAttempts_clicked()
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = registryOf(server);
    if (!registry)
        return;
    // This slot takes no argument, so the new state is read from the box, which has already
    // changed when clicked is emitted.
    const bool on = ui->chkBx_ShowRemoteCasterReconnectAttempts->isChecked();
    for (relayBaseStation *relay : relaySlots(registry))
        relay->setShowReconnects(on);
    if (!on) {
        log(QStringLiteral("Additional details about remote-relay reconnection events <b>will <u>NOT</u> be "
                           "shown</b> in the console."),
            6);
        return;
    }
    const QString shown =
        QStringLiteral("Additional details about remote-relay reconnection events <b>will be shown</b> in the console.");
    log(shown, 4);
    // The hint once, not again while the last switching-on is still in view.
    Console *console = m_app->console();
    if (console && !console->loggedRecently(QStringLiteral("SYS"), QStringLiteral("SYS"), shown, 30))
        log(QStringLiteral("<font color=green><b>Hint: </b></font> This feature can be used to understand why a "
                           "connection to a remote NTRIP Caster is not working."),
            6);
}

void MainWindow::on_ckbxAutoStart_Remotes_clicked()
{
    // The clicked signal comes from the user and not from setChecked(), so filling the box from
    // code neither rewrites the preference nor logs a line.
    const bool on = ui->ckbxAutoStart_Remotes->isChecked();
    m_app->preferences().autoStartRelay = on;
    log(on ? QStringLiteral("All Remote Relay streams will <b>now be automatically restarted</b> on application start.")
           : QStringLiteral("All Remote Relay streams will now <b><u>not</u> be automatically restarted</b> on "
                            "application start."),
        6);
}

void MainWindow::on_cbSortRelaySlots_currentIndexChanged(int index)
{
    TheServer *server = m_app->server();
    if (!server || index <= 0)
        return;
    server->slotGroups().sortRelaySlots(index);
    // Same resting-entry scheme as the PUSH-Out sort list: the reset re-enters this handler with
    // 0, which the index test turns away.
    ui->cbSortRelaySlots->setCurrentIndex(0);
}
