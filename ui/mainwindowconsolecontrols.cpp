// The console's controls, the Debug tab's verbose switches and buttons,
// the position solver panel, the DSRC commands, and the data files and
// RINEX settings.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/connection/asn1handler.h"
#include "caster/avl/avlserver.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/upkeep/periodictasks.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/rinexrunner.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/network/udpsender.h"
#include "datafiles/runcounts.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "mail/server.h"
#include "protection/iplist.h"
#include "services/awss3.h"
#include "services/backupservices.h"
#include "streams/rtksolver.h"
#include "ui/consolefiltermenus.h"
#include "ui/consoleview.h"
#include "ui/documentviewer.h"
#include "ui/docviewerhost.h"
#include "ui/logsettingsdialog.h"
#include "ui/streamtables.h"
#include "ui/usersreport.h"
#include "ui/verboseswitches.h"
#include "web/reports.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

// ---- console controls, verbose switches, data files, RINEX, Debug tab ----

namespace {
// The word put into the %1 of the verbose switches' messages.
QString trueFalse(bool on)
{
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}
} // namespace

// Fills the filter menus and connects the tool row and the display boxes. The handlers look up the
// view, console and server when clicked, because these may be absent, so this method can run
// whether or not they exist yet.
void MainWindow::connectConsoleControls()
{
    m_filterMenus->setStreamMenu(m_streamFilterMenu);
    m_filterMenus->buildLogTypeMenu(m_typesMenu);
    m_filterMenus->buildLogLevelMenu(m_verbosityMenu);
    connect(ui->chkFilter, &QCheckBox::clicked, m_filterMenus, &ConsoleFilterMenus::filterBoxClicked);
    // Ticking or unticking the box rebuilds the stream menu at once, so its content follows the
    // new setting without waiting for another trigger.
    connect(ui->cb_DisableStreamMenuLoads, &QCheckBox::clicked, this,
            [this]() { m_filterMenus->buildStreamFilterMenu(m_streamFilterMenu); });

    // The tool row: each acts on the log view (absent without an operator).
    const auto onView = [this](QToolButton *button, void (*act)(ConsoleView *, Console *)) {
        // Holds the check for view and console in one place. The action is a plain function
        // pointer, so the lambdas passed below cannot capture anything; a button that needs more
        // than the view and the console needs its own connect.
        connect(button, &QToolButton::clicked, this, [this, act]() {
            if (m_consoleView && m_app->console())
                act(m_consoleView.data(), m_app->console());
        });
    };
    onView(ui->tbtClear, [](ConsoleView *v, Console *) { v->clearDisplay(true); });
    onView(ui->tbtCopy, [](ConsoleView *, Console *c) { c->copyRecentToClipboard(); });
    onView(ui->tbtPause, [](ConsoleView *v, Console *) { v->togglePause(); });
    onView(ui->tbtRefresh, [](ConsoleView *v, Console *) { v->refresh(true); });
    onView(ui->tbtRefreshAll, [](ConsoleView *v, Console *) { v->refreshAll(true); });
    onView(ui->tbtSave, [](ConsoleView *, Console *c) { c->saveToFile(true); });
    // One click moves both the log and the summaries to their ends.
    onView(ui->tbtScrollDown, [](ConsoleView *v, Console *) {
        v->scrollToNewest();
        v->scrollSummariesToEnd();
    });
    onView(ui->tbtScrollUp, [](ConsoleView *v, Console *) { v->pauseAtTop(); });

    // Display options.
    connect(ui->chWrapLog, &QCheckBox::clicked, this, [this](bool on) {
        // The view is optional but the choice is not: m_app receives the setting below even when
        // no view is open.
        if (m_consoleView)
            m_consoleView->setWordWrap(on);
        m_app->setConsoleWordWrap(on);
        log(QStringLiteral("Setting console word wrap to: %1").arg(on ? QStringLiteral("On") : QStringLiteral("Off")),
            6);
    });
    connect(ui->chAutoSave, &QCheckBox::clicked, this, [this](bool on) {
        Console *console = m_app->console();
        if (!console)
            return;
        // The switch is set first and the message afterwards quotes the file rate the console
        // reports at that moment.
        console->setAutoSave(on);
        if (on)
            log(QStringLiteral("Periodic transcripts of the complete Console Display will be auto-saved into a log. "
                               "With a new file created every <b>%1</b>")
                    .arg(console->logFileRateName()),
                6);
        else
            log(QStringLiteral("No Periodic transcripts of the Console Display will be auto-saved.<br>&nbsp;&nbsp;"
                               "<font color=green><b>HINT: </b></font>But a transcript log will be created whenever "
                               "you press the <b>Save</b> icon to the right."),
                6);
    });
    connect(ui->chHideCMDs, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_consoleView || !m_app->server())
            return;
        // The tick means hide, so the message turns it round: on puts "NOT" into the sentence, off
        // puts in an empty string.
        m_consoleView->setHideCommands(on);
        log(QStringLiteral("Clients submitting VESK CMD requests will %1 be shown in the event log.")
                .arg(on ? QStringLiteral("<b>NOT</b>") : QString()),
            6);
    });
    // This box and the base station one below work alike: they need both a view and a server, and
    // explain how to use the highlight just when it is switched on.
    connect(ui->chHightlightClient, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_consoleView || !m_app->server())
            return;
        m_consoleView->setHighlightClient(on);
        if (on)
            log(QStringLiteral("Click on a Clients entry line to see occurrences highlighted in the console log."), 6);
    });
    connect(ui->chHightlightBase, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_consoleView || !m_app->server())
            return;
        m_consoleView->setHighlightBase(on);
        if (on)
            log(QStringLiteral("Click on a Base Station entry line to see occurrences highlighted in the console log."),
                6);
    });
    connect(ui->chShowIPuses, &QCheckBox::clicked, this, [this](bool on) {
        if (TheServer *server = m_app->server())
            server->settings().setShowIPuses(on);
        log(QStringLiteral("The IPs used by connecting Push-In Bases and Clients <b>%1</b> be shown.")
                .arg(on ? QStringLiteral("WILL") : QStringLiteral("WILL NOT")),
            2);
    });
    connect(ui->chkHideBadConnections, &QCheckBox::clicked, this, [this](bool on) {
        if (TheServer *server = m_app->server())
            server->settings().setHideBadConnections(on);
    });
    connect(ui->chkBx_StopToolTips, &QCheckBox::clicked, this, [this](bool on) {
        TheServer *server = m_app->server();
        // Stops when the setting already has this value, which saves rebuilding the context menus
        // for no change.
        if (!server || server->settings().skipTableToolTips() == on)
            return;
        // Has to be stored before the menus are rebuilt below, since they are built to show the
        // switch as it stands at that time.
        server->settings().setSkipTableToolTips(on);
        // The tables' menus offer the tool tip switch as it now stands.
        for (StreamTable *table : {static_cast<StreamTable *>(ui->serialStreamTableWidget),
                                   static_cast<StreamTable *>(ui->relayStreamTableWidget),
                                   static_cast<StreamTable *>(ui->pushedInStreamTableWidget),
                                   static_cast<StreamTable *>(ui->pushedOutStreamTableWidget),
                                   static_cast<StreamTable *>(ui->tppipTableWidget)})
            table->constructContextMenu();
        // The near table is not one of the form's widgets listed above and may not exist, so it is
        // handled separately.
        if (m_nearTable)
            static_cast<StreamTable *>(m_nearTable.data())->constructContextMenu();
    });
}

void MainWindow::updateLogDisplayWidgets()
{
    m_filterMenus->updateLogDisplayWidgets();
}

void MainWindow::housekeepingTick(qint64 runMs)
{
    housekeepingAfterRecords(runMs);
}

// Hands the tick on to the filter menus, which updateLogDisplayWidgets() also relies on; the
// window keeps no timing of its own here.
void MainWindow::consoleTick(qint64 runMs)
{
    m_filterMenus->tick(runMs);
}

// Builds a table of check box, message and action, then connects its rows in one loop. A new
// switch normally needs just a new row. The AVL box and the table reader's box are connected by
// hand at the end because they report differently.
void MainWindow::connectVerboseSwitches()
{
    struct Switch
    {
        QCheckBox *box;
        // Must contain one %1, which the loop replaces with TRUE or FALSE.
        const char *text;
        // Receives the new state of the box. It runs on every click, so it has to cope with a
        // server or other service that is absent at that moment.
        std::function<void(bool)> apply;
    };
    // Fetches the server at the time of the click. Storing the pointer here instead would fix
    // whatever was there, perhaps null, when the window was set up.
    const auto server = [this]() { return m_app->server(); };
    const QList<Switch> switches = {
        {ui->cbVB_Caster, "Verbose logging mode for the Caster class set to: <b>%1</b>",
         [server](bool on) {
             if (server())
                 server()->setVerbose(on);
         }},
        {ui->cbVB_RemoteStreams, "Verbose logging mode for remote NTRIP casters set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::Relay, on); }},
        {ui->cbVB_UARTStreams, "Verbose logging mode for UART Data Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::Serial, on); }},
        {ui->cbVB_PushOutStreams, "Verbose logging mode for PUSH-Out Data Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::PushOut, on); }},
        {ui->cbVB_PushInStreams, "Verbose logging mode for PUSH-In Data Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::PushIn, on); }},
        {ui->cbVB_RawStations, "Verbose logging mode for Raw TCP/IP Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::RawTcp, on); }},
        {ui->cbVB_Clients, "Verbose logging mode for <b>new</b> NTRIP clients set to: <b>%1</b>",
         [server](bool on) {
             TheServer *s = server();
             if (!s)
                 return;
             // New clients take their flag from this setting. Switching on stops here; switching
             // off goes on to clear the flag of the clients already connected. With three
             // connected, on changes none of them and off clears all three.
             s->settings().setClientVerbose(on);
             if (on)
                 return; // connected clients keep their flags
             for (int i = 0; i < s->clients().entryCount(); ++i) {
                 // Entries that are not an aClient, or are null, fail the cast and are skipped.
                 if (auto *client = qobject_cast<aClient *>(s->clients().clientAt(i)))
                     client->setVerbose(false);
             }
         }},
        {ui->cbVB_Near, "Verbose logging mode for NEARest Streams set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setStreamsVerbose(server(), StreamSlotRegistry::Near, on); }},
        {ui->cbVB_CTM, "Verbose logging mode for Caster Table Management (CTM) set to: <b>%1</b>",
         [server](bool on) { VerboseSwitches::setCasterTableVerbose(server(), on); }},
        {ui->cbVB_IPlists, "Verbose logging mode for IP List Management set to: <b>%1</b>",
         [this](bool on) {
             // The IP list belongs to the application and not to the server, which is why this row
             // captures the window and not the server lookup.
             if (m_app->ipList())
                 m_app->ipList()->setVerbose(on);
         }},
        {ui->cbVB_CreateNewUsers, "The Auto-Create New User Accounts mode has been set to: <b>%1</b>",
         [server](bool on) {
             // Either the server or its account store may be missing; both cases give null here
             // and the click changes nothing but the log.
             if (UserAccountStore *store = server() ? server()->stores().userAccounts() : nullptr)
                 store->setAutoCreateUsers(on);
         }},
        // The run counters' traces on the console.
        {ui->cbVB_ReportCounts, "The Counter Reports and Viewer DEBUG mode has been set to: <b>%1</b>",
         [server](bool on) {
             if (server() && server()->runCounts())
                 server()->runCounts()->setDebug(on);
         }},
        {ui->cbVB_ASN1, "The ASN1 and DSRC class DEBUG mode has been set to: <b>%1</b>",
         [server](bool on) {
             if (server())
                 server()->asn1Handler()->setVerbose(on);
         }},
    };
    // The table is gone once this method returns, while the connections live on. The text, action
    // and box are therefore copied into locals and captured by value; capturing the row by
    // reference would leave the handlers with a dangling reference.
    for (const Switch &s : switches) {
        const QString text = QLatin1String(s.text);
        const auto apply = s.apply;
        QCheckBox *box = s.box;
        connect(box, &QCheckBox::clicked, this, [this, box, text, apply]() {
            const bool on = box->isChecked();
            // arg() returns a new string and leaves the template alone, so its %1 is still there
            // for the next click. Logging comes before apply(), so the announcement precedes any
            // lines the change itself causes.
            log(text.arg(trueFalse(on)), 3);
            apply(on);
        });
    }
    connect(ui->cbVB_AVL, &QCheckBox::clicked, this, [this]() {
        const bool on = ui->cbVB_AVL->isChecked();
        AvlServer *avl = m_app->avlServer();
        // Without an AVL server the click is answered with a message of its own, and the usual
        // TRUE or FALSE line is not logged.
        if (!avl) {
            log(QStringLiteral("The AVL Server Management clas is not in use on this machine"), 3);
            return;
        }
        log(QStringLiteral("Verbose logging mode for AVL Server Management set to: <b>%1</b>").arg(trueFalse(on)), 3);
        avl->setVerbose(on);
    });
    // Lets the reader follow the box at once, even between requests. The table buttons also copy
    // the box into the reader before they ask for anything.
    connect(ui->chBx_beVB, &QCheckBox::clicked, this, [this]() {
        if (m_app->tableReader())
            m_app->tableReader()->setVerbose(ui->chBx_beVB->isChecked());
    });
}

// Connects the Debug tab's buttons. As with the verbose switches, the server is fetched at each
// click and a missing one makes the click do nothing or just log its line.
void MainWindow::connectDebugButtons()
{
    connect(ui->pshBt_PurgeIPlist, &QPushButton::clicked, this, [this]() {
        if (m_app->server())
            m_app->server()->purgeIPlists(0, true, true);
    });
    connect(ui->pshBt_ReportMemoryUse, &QPushButton::clicked, this, [this]() {
        TheServer *server = m_app->server();
        if (!server || !m_app->console())
            return;
        log(QStringLiteral("<br><b> ===  Global module memory use report follows === </b>"), 2, 4);
        QString text;
        server->reports().runtimeDetailsReport(&text, true);
    });
    connect(ui->pshBt_PurgeNMEA, &QPushButton::clicked, this, [this]() {
        if (m_app->server())
            m_app->server()->clients().purgeNmeaHistories();
    });
    // The reset button appends the pending run-count lines (connectRunCountButton).
    const QString noLeakReports = QStringLiteral("VLD leak reporting is disabled in this build.");
    connect(ui->pshBtnVLDcnt, &QPushButton::clicked, this, [this, noLeakReports]() { log(noLeakReports, 2); });
    connect(ui->pshBtnVLDtoStdOut, &QPushButton::clicked, this, [this, noLeakReports]() {
        log(noLeakReports, 2);
        // The same button also runs the cloud key conversion, which takes its input from the mount
        // point edit line. That method stays silent when there is no cloud storage.
        convertCloudKeyText();
    });
    connect(ui->btTestA, &QPushButton::clicked, this, [this]() { log(QStringLiteral("on_btTestA_clicked"), 2); });
    connect(ui->btTestB, &QPushButton::clicked, this, [this]() { log(QStringLiteral("on_btTestB_clicked()"), 2); });
    // Shares its slot with the DSRC menu command, so the limit on the number of streams applies
    // from both places.
    connect(ui->btOutboundConnectDSRC, &QPushButton::clicked, this, &MainWindow::addDsrcStream);
    connect(ui->btListActiveClients, &QPushButton::clicked, this, [this]() {
        // The report follows the operator's log threshold; without a console view it is asked for
        // at level 10.
        UsersReport::logReport(m_app->server(), m_consoleView ? m_consoleView->logThreshold() : 10);
    });

    // The periodic tasks, run at once.
    const Clock *clock = m_app->options().clock ? m_app->options().clock : Clock::instance();
    // One row per button. The run pointer may be null, as in the 1 hour row, and such a button
    // only logs its text. The lambdas convert to plain function pointers because they capture
    // nothing.
    const struct {
        QToolButton *button;
        const char *text;
        void (*run)(PeriodicTasks &, const QDateTime &);
    } tasks[] = {
        {ui->toolButton_1m, "Run 1 minute routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do1MinuteTasks(now); }},
        {ui->toolButton_5min, "Run 5 minute routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do5MinuteTasks(now); }},
        {ui->toolButton_15m, "Run 15 minute routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do15MinuteTasks(now); }},
        {ui->toolButton_1hr, "Run 1 hour routine clean up tasks... There are no such tasks at present.", nullptr},
        {ui->toolButton_4hr, "Run 4 Hour routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do4HourTasks(now); }},
        // IP records and stale prior mount points older than 300 s, reported.
        {ui->toolButton_12hr, "Run 12 Hour routine clean up tasks...",
         [](PeriodicTasks &t, const QDateTime &now) { t.do12HourTasks(now, 300, true); }},
    };
    for (const auto &task : tasks) {
        const QString text = QLatin1String(task.text);
        const auto run = task.run;
        // The row's text and function are copied since the array is local to this method. The
        // clock is captured as a bare pointer, so a clock supplied through the options has to
        // outlive these connections.
        connect(task.button, &QToolButton::clicked, this, [this, text, run, clock]() {
            log(text, 2);
            // The time is read at the click, so the tasks see the current moment and not the one
            // when the window was built.
            if (run && m_app->server())
                run(m_app->server()->tasks(), clock->nowUtc());
        });
    }
}

// Support's conversion of cloud credentials typed as "#a:b:c:d#" into the
// pasted key form. The result holds the keys, so it goes back into the line
// edit for copying, never into the console.
void MainWindow::convertCloudKeyText()
{
    // Cloud storage is reached through the backup service, and either may be missing; the edit
    // line then keeps its text.
    BackUpServices *backups = m_app->backups();
    awss3 *cloud = backups ? backups->cloudStorage() : nullptr;
    if (!cloud)
        return;
    const QString text = ui->editMountPt->text().trimmed();
    QString plain;
    // The length check keeps a lone "#" from counting as both the opening and the closing mark.
    // For "#a:b:c:d#", nine characters long, mid(1, 7) gives "a:b:c:d". Text without both marks
    // leaves plain empty, and makeKeyString() is asked with that.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('#')) && text.endsWith(QLatin1Char('#')))
        plain = text.mid(1, text.size() - 2);
    QString pasted;
    // The edit line is replaced only on success, so after a refusal the typed text is still there
    // to correct.
    if (cloud->makeKeyString(plain, &pasted)) {
        ui->editMountPt->setText(pasted);
        ui->editMountPt->selectAll();
    }
}

// The plot button of the solver panel only flips its text.
void MainWindow::startOrStopPlot()
{
    // The caption itself is the state: no separate flag exists, so this text and the ones set here
    // and in unclickPlot() must match exactly. A renamed or translated caption would make the
    // comparison fail.
    const bool start = ui->pshBttnPlot->text() == QLatin1String("Start Plot");
    ui->pshBttnPlot->setText(start ? QStringLiteral("Stop Plot") : QStringLiteral("Start Plot"));
}

// Puts the caption back to "Start Plot" from the running state only, so calling it when nothing is
// plotting, or twice in a row, changes nothing.
void MainWindow::unclickPlot()
{
    if (ui->pshBttnPlot->text() == QLatin1String("Stop Plot"))
        ui->pshBttnPlot->setText(QStringLiteral("Start Plot"));
}

// Misc > "DSRC Encodings...": the Pushed-Out tab, then the "Add DSRC..." command.
void MainWindow::openDsrcDialog()
{
    showTabByTitle(QStringLiteral("Pushed-Out\nStreams"));
    addDsrcStream();
}

// A hook reached only through the meta-object system: toggles the console
// filter of the stream "TRVA" (else of the first listed one).
void MainWindow::ToggleAStreamFilterFake()
{
    log(QStringLiteral("In call to fake stream filter test... toggling TRVA entry"), 3);
    m_filterMenus->toggleStreamFilterFake(QStringLiteral("TRVA"));
}

// Collects the names of the existing DSRC push-out streams, then either refuses or opens the
// dialog for a new one. Without a registry the list stays empty and the dialog is opened.
void MainWindow::addDsrcStream()
{
    TheServer *server = m_app->server();
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    QStringList names;
    if (registry) {
        for (StreamSlot *slot : registry->list(StreamSlotRegistry::PushOut)) {
            auto *out = slot ? qobject_cast<PushedOutBoundData *>(slot->slotObject()) : nullptr;
            // Counts a slot only when it holds a push-out stream of the DSRC type that has a mount
            // point. The names are escaped here because the error message below is HTML.
            if (out && out->isDsrcType() && slot->slotMountPt())
                names << slot->slotMountPt()->name().toHtmlEscaped();
        }
    }
    // At most three road-side unit streams at a time.
    if (names.size() >= 3)
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> No further DSRC streams can be created. <br>Please "
                           "remove or edit one of the <b>%1</b> existing ones: <br><b>&nbsp;&nbsp;&nbsp;%2</b>")
                .arg(names.size())
                .arg(names.join(QStringLiteral(", &nbsp;&nbsp;"))),
            4);
    else
        openNewPushOutStream(true);
}

// Connects the solver's start and stop button and the UDP output options. The solver and the UDP
// sender are separate objects, and either may not exist when a handler runs.
void MainWindow::connectSolverPanel()
{
    connect(ui->pshBttnSolve, &QPushButton::clicked, this, [this]() {
        // The button's caption tells whether the click starts or stops, so it is read before the
        // caption is changed further down. Its two texts must stay the same in both places.
        const bool start = ui->pshBttnSolve->text() == QLatin1String("Start Solver");
        // A stop halts the solver before the panel changes. The object is kept, so a later start
        // uses it again.
        if (!start && m_rtkSolver)
            m_rtkSolver->stop();
        ui->pshBttnSolve->setText(start ? QStringLiteral("Stop Solver") : QStringLiteral("Start Solver"));
        // The result labels are visible only while the panel is in its started state. The casts
        // give the list one common type, which the range loop needs to deduce it.
        for (QWidget *w : {static_cast<QWidget *>(ui->lblSol), static_cast<QWidget *>(ui->lblSolVal),
                           static_cast<QWidget *>(ui->lblPosLon), static_cast<QWidget *>(ui->lblPosLonVal),
                           static_cast<QWidget *>(ui->lblPosLonDir), static_cast<QWidget *>(ui->lblPosLat),
                           static_cast<QWidget *>(ui->lblPosLatVal), static_cast<QWidget *>(ui->lblPosLatDir),
                           static_cast<QWidget *>(ui->lblPosHeight), static_cast<QWidget *>(ui->lblPosHeightVal),
                           static_cast<QWidget *>(ui->lblPosHeightDir), static_cast<QWidget *>(ui->lblStdVal),
                           static_cast<QWidget *>(ui->lblNSatVal)})
            w->setVisible(start);
        // The opposite of the labels: the rover, mode and elevation mask inputs are locked from
        // start to stop, so they cannot be changed through the panel during a run.
        for (QWidget *w : {static_cast<QWidget *>(ui->cmbBxRover), static_cast<QWidget *>(ui->rdBttnSingle),
                           static_cast<QWidget *>(ui->rdBttnPppStatic), static_cast<QWidget *>(ui->cmbBxElevMask)})
            w->setEnabled(!start);
        if (start) {
            // The solver is created on the first start, with the console as it is then, and later
            // starts reuse it.
            if (!m_rtkSolver)
                m_rtkSolver.reset(new RtkSolver(m_app->console()));
            m_rtkSolver->start();
        }
    });
    // The UDP tab's output options, each click reported.
    connect(ui->radBtn_UseDSRC, &QRadioButton::clicked, this, [this]() {
        // A click that leaves the button unchecked, or comes before there is a UDP sender, is
        // ignored and not reported.
        if (!ui->radBtn_UseDSRC->isChecked() || !m_udpSender)
            return;
        m_udpSender->setDsrcFormat(true);
        log(QStringLiteral("UDP Socket data will be sent in the <b>SAE J2735 DSRC</b> format"), 2);
    });
    connect(ui->radBtn_UseRTCM, &QRadioButton::clicked, this, [this]() {
        if (!ui->radBtn_UseRTCM->isChecked() || !m_udpSender)
            return;
        // Both radio buttons drive the same flag on the sender: DSRC sets it to true and RTCM to
        // false.
        m_udpSender->setDsrcFormat(false);
        log(QStringLiteral("UDP Socket data will be sent in the <b>RTCM SC-104</b> format"), 2);
    });
    connect(ui->chkBx_StripComments, &QCheckBox::clicked, this, [this]() {
        if (!m_udpSender)
            return;
        // Read once, so the sender and the message use the same value.
        const bool strip = ui->chkBx_StripComments->isChecked();
        m_udpSender->setStripComments(strip);
        log(strip ? QStringLiteral("Comments will be <b>stripped</b> from UDP Socket payloads")
                  : QStringLiteral("Comments will <b>not be stripped</b> from UDP Socket payloads"),
            4);
    });
}

// ---- data files and RINEX ----

void MainWindow::openDataFileSettings()
{
    if (m_app->isQuitting())
        return;
    // The dialog is on the stack, so its connections disappear with it when this method returns.
    // They have to be made before exec(), which does not return until the dialog closes.
    LogSettingsDialog dialog(this);
    connect(&dialog, &LogSettingsDialog::dataFilePathChanged, this, &MainWindow::onDataFilePathChanged);
    connect(&dialog, &LogSettingsDialog::dataFileRateChanged, this, [this](int rate) { onDataFileRateChanged(rate); });
    connect(&dialog, &LogSettingsDialog::RINEX_RunNow_Request, this, &MainWindow::onRinexRunNowClicked);
    dialog.exec();
}

// Switches the data folder and then brings the parts that depend on it into line: the streams'
// files first, then the viewer's start page, then the log lines.
void MainWindow::onDataFilePathChanged(const QString &path)
{
    // Taken before the change, because afterwards the application reports the new folder and the
    // "From" line would have nothing to show.
    const QString old = m_app->dataFolder();
    // When the application refuses the folder, no files are moved and nothing is logged here.
    if (!m_app->changeDataFolder(path))
        return;
    // The folder is read back from the application and not taken from path, so the server and the
    // message use what was actually set.
    const QString now = m_app->dataFolder();
    if (TheServer *server = m_app->server())
        server->moveStreamDataFiles(now);
    if (m_docViewer) {
        // The start page is rebuilt only if the host returns a viewer; otherwise there is no page
        // to bring up to date.
        if (DocumentViewer *viewer = m_docViewer->viewer(false))
            viewer->buildStartPage();
    }
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; Path for all stored data files has been changed."), 4);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; From: <b>%1</b>").arg(old.toHtmlEscaped()), 4);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; To be: <b>%1</b>").arg(now.toHtmlEscaped()), 4);
}

// Stores a new file rate if there is one and reports the rate in force. The rate is a code from 0
// to 9, not a number of minutes.
void MainWindow::onDataFileRateChanged(int rate)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    int code = server->settings().logInterval();
    // A rate of -1, or one equal to the stored code, changes nothing and just gets the report.
    // With code 5 stored, -1 logs "every 1 hour", while 7 is stored and logs "every 4 hours".
    if (rate != -1 && rate != code) {
        server->setDataFileRate(rate, true);
        code = rate;
    }
    // The position in this list is the code, so the order must not change and a new rate needs
    // both a name here and a wider range check below.
    static const char *const names[] = {"One minute", "5 minutes", "10 minutes", "15 minutes", "30 minutes",
                                        "1 hour",     "2 hours",   "4 hours",    "12 hours",   "24 hours"};
    // Keeps the lookup inside the ten names; a code outside the range is not reported.
    if (code >= 0 && code <= 9)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;File change rate for data log files is set to <b>every %1</b>.")
                .arg(QLatin1String(names[code])),
            6);
}

// Starts a RINEX run with the paths and the force choice sent by the settings dialog. Without a
// server the request is dropped.
void MainWindow::onRinexRunNowClicked(const QString &inputPath, const QString &outputPath, const QString &scriptPath,
                                      bool force)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    // The run rate is not part of the dialog's signal, so it is read from the log settings at the
    // time of the request, with 14400 when none is stored. Stored text that is not a number would
    // become 0 through toInt().
    const int rate = AppSettings::instance()->getLog(QStringLiteral("RINEXrunRate"), 14400).toInt();
    server->rinexRunner()->runNow(inputPath, outputPath, scriptPath, force, rate);
}
// ---- end of the console controls block
