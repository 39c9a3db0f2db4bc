// The AVL tab: starts and stops the AVL position server, checks and sets
// its port, hands it the output format and the access method with its
// password, and switches its logging, table and map functions.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "caster/avl/avlserver.h"
#include "caster/slots/slotkeeper.h"
#include "caster/server/theserver.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "ui/avltablewidget.h"
#include "ui/docviewerhost.h"

#include <QAction>

// Connects the AVL and UDP sender widgets to their handlers and carries the operator's AVL choices
// to the AVL server, whose state comes back as labels and button captions. The widgets hold the
// selections; small getters read them, and the handlers push them to the server as they change.
// The AVL server may be absent, so handlers fetch it from m_app on each call and test it.
// Connections are made once, since a second call would run the handlers twice per signal;
// bindAvlPanel follows when the server exists, and refreshAvlLabels then keeps the labels current.
void MainWindow::connectAvlUdpPanels()
{
    // The password is typed hidden; the operator can show it.
    QLineEdit *password = ui->txtAVLpassword;
    // Echo mode changes only what is drawn: text() still returns the real password to the getters
    // below.
    password->setEchoMode(QLineEdit::Password);
    QAction *show = password->addAction(QIcon(), QLineEdit::TrailingPosition);
    show->setObjectName(QStringLiteral("txtAVLpassword_show"));
    show->setText(QStringLiteral("Show"));
    show->setToolTip(QStringLiteral("Show or hide the password"));
    show->setCheckable(true);
    // The password field is also the context object, so the connection ends with the field and the
    // captured pointer cannot be used after it.
    connect(show, &QAction::toggled, password,
            [password](bool on) { password->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });

    connect(ui->bt_AVLconnectionState, &QPushButton::clicked, this, [this] { on_bt_AVLconnectionState_clicked(); });
    // Unlike clicked, valueChanged also fires when code sets the spin box, so loading a stored
    // port runs the same checks as typing one.
    connect(ui->avlPort, QOverload<int>::of(&QSpinBox::valueChanged), this, &MainWindow::on_avlPort_valueChanged);
    connect(ui->bt_GenerateAVLpassword, &QPushButton::clicked, this, [this] { on_bt_GenerateAVLpassword_clicked(); });
    connect(ui->cBox_AVLaccessStyle, QOverload<int>::of(&QComboBox::activated), this,
            &MainWindow::on_cBox_AVLaccessStyle_activated);
    // clicked fires for the operator's action but not for setChecked(), so restoring a box from
    // code does not reach the server through these connections.
    connect(ui->chBxAutoStartAVLsvr, &QCheckBox::clicked, this, &MainWindow::on_chBxAutoStartAVLsvr_clicked);
    connect(ui->chBxFileSaveAVL, &QCheckBox::clicked, this, &MainWindow::on_chBxFileSaveAVL_clicked);
    connect(ui->chBx_AVLenable, &QCheckBox::clicked, this, &MainWindow::on_chBx_AVLenable_clicked);
    connect(ui->chkShowAVLnumber, &QCheckBox::clicked, this, &MainWindow::on_chkShowAVLnumber_clicked);
    connect(ui->chkShowAVLname, &QCheckBox::clicked, this, &MainWindow::on_chkShowAVLname_clicked);
    connect(ui->chkShowAVLremoteIP, &QCheckBox::clicked, this, &MainWindow::on_chkShowAVLremoteIP_clicked);
    connect(ui->chkShowAVLmountPt, &QCheckBox::clicked, this, &MainWindow::on_chkShowAVLmountPt_clicked);
    connect(ui->chkShowAVLasLLH, &QCheckBox::clicked, this, &MainWindow::on_chkShowAVLasLLH_clicked);
    connect(ui->pbAVLclear, &QPushButton::clicked, this, [this] { on_pbAVLclear_clicked(); });
    connect(ui->pbAVLrefresh, &QPushButton::clicked, this, [this] { on_pbAVLrefresh_clicked(); });
    connect(ui->bt_AVLmapIt, &QPushButton::clicked, this, [this] { on_bt_AVLmapIt_clicked(); });
    // The AVL server reads the selections from its own copies: every change
    // is handed over at once (a typed password once its editing ends).
    connect(ui->txtAVLpassword, &QLineEdit::editingFinished, this, &MainWindow::handAvlAccessToServer);
    // activated, connected above, reports only the operator's choice and serves the warning;
    // currentIndexChanged also reports changes made by code, so the server's copy follows both.
    connect(ui->cBox_AVLaccessStyle, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::handAvlAccessToServer);
    connect(ui->cBox_AVLoutputStyle, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        if (AvlServer *avl = m_app->avlServer())
            avl->setOutputFormat(avlOutputFormat());
    });

    // The UDP test sender's tab.
    connect(ui->btTextDataGram, &QPushButton::clicked, this, [this] { on_btTextDataGram_clicked(); });
    // The handler wants the stream's text, so the index is turned into the item's text first.
    connect(ui->cbBox_SelectUDPsource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                // A cleared list selects nothing: that is no choice of stream.
                if (index >= 0)
                    on_cbBox_SelectUDPsource_currentIndexChanged(ui->cbBox_SelectUDPsource->itemText(index));
            });
    connect(ui->chkBx_BcastUDP, &QCheckBox::clicked, this, [this] { on_chkBx_BcastUDP_clicked(); });
    connect(ui->udpIP, &QLineEdit::textChanged, this, &MainWindow::on_udpIP_textChanged);
    connect(ui->udpPortNum, QOverload<int>::of(&QSpinBox::valueChanged), this, &MainWindow::on_udpPortNum_valueChanged);
    connect(ui->chkBx_ReceiveMode, &QCheckBox::clicked, this, [this] { on_chkBx_ReceiveMode_clicked(); });
    connect(ui->chkBx_UDP_LoadStreamList, &QCheckBox::clicked, this, [this] { on_chkBx_UDP_LoadStreamList_clicked(); });
    connect(ui->chkBx_UDPasTXT, &QCheckBox::clicked, this, [this] { on_chkBx_UDPasTXT_clicked(); });
    connect(ui->chkBx_UDPasHEX, &QCheckBox::clicked, this, [this] { on_chkBx_UDPasHEX_clicked(); });
    connect(ui->chkBx_UDPasB64, &QCheckBox::clicked, this, [this] { on_chkBx_UDPasB64_clicked(); });
    // The sender starts with the views the boxes show.
    on_chkBx_UDPasTXT_clicked();
}

// At the end of the start-up: the table is the server's, and the panel
// shows its state.
void MainWindow::bindAvlPanel()
{
    AvlServer *avl = m_app->avlServer();
    // The widget is made once. A later call skips this block and only refreshes the button and
    // labels.
    if (avl && !m_avlTable) {
        m_avlTable.reset(new AvlTableWidget(ui->tblAVL, ui->lbAVLcounts));
        avl->setTable(m_avlTable.get());
    }
    setAVLserverButtonLablels();
}

// The housekeeping tick's AVL step.
void MainWindow::refreshAvlLabels()
{
    // m_app itself is tested here, so a tick without an application object does nothing. With no
    // AVL server the labels keep what setAVLserverButtonLablels last wrote.
    AvlServer *avl = m_app ? m_app->avlServer() : nullptr;
    if (!avl)
        return;
    // An operator looking at the table sees the sentences as they come; the
    // server's own batching (every 10 s, later 30 s) serves the table unseen.
    if (ui->tblAVL->isVisible())
        avl->processPendingEntries();
    // Pending entries are processed before this point, so the texts below are read after that
    // work. The button's caption is not touched here; code that starts or stops the server calls
    // setAVLserverButtonLablels for it.
    ui->lbAVLstate->setText(avl->isListening() ? tr("AVL <font color=green><b>ACTIVE</b></font>")
                                               : tr("AVL <font color=red><b>OFF_LINE</b></font>"));
    ui->lbAVL_DataOut->setText(avl->statusText());
    ui->lbAVL_DataOut->setToolTip(avl->connectionsText());
    ui->lbAVLcounts->setText(avl->countsText());
}

// Requirement and password travel together in one call, so the server never gets a new access
// style with an outdated password from the panel.
void MainWindow::handAvlAccessToServer()
{
    if (AvlServer *avl = m_app->avlServer())
        avl->setAccess(avlPasswordRequired(), avlPassword());
}

// The combo box position is itself the format code given to the server, so reordering the entries
// in the form changes what each one selects. With no selection the result is -1.
int MainWindow::avlOutputFormat() const
{
    return ui->cBox_AVLoutputStyle->currentIndex();
}

QString MainWindow::avlOutputFormatName() const
{
    return AvlServer::outputFormatName(avlOutputFormat());
}

// Blanks around the password are dropped: " ab1 " is handed over as "ab1", while blanks inside it
// stay.
QString MainWindow::avlPassword() const
{
    return ui->txtAVLpassword->text().trimmed();
}

bool MainWindow::avlPasswordRequired() const
{
    // Only the first entry means open access. Index 1 gives true, and so does -1 when nothing is
    // selected, so a missing selection falls on the closed side.
    return ui->cBox_AVLaccessStyle->currentIndex() != 0;
}

// Sets caption, tool tip and state label from isListening() rather than from the action just
// tried, so after a failed start the button still offers Connect.
void MainWindow::setAVLserverButtonLablels()
{
    // Without a main server nothing is changed, which differs from a missing AVL server: that case
    // disables the button and shows Disabled.
    if (!m_app->server())
        return;
    AvlServer *avl = m_app->avlServer();
    if (!avl) {
        ui->bt_AVLconnectionState->setText(QStringLiteral("Connect"));
        ui->bt_AVLconnectionState->setEnabled(false);
        ui->lbAVLstate->setText(QStringLiteral("Disabled"));
        return;
    }
    // Undoes the disabling above in case the AVL server was absent at an earlier call.
    ui->bt_AVLconnectionState->setEnabled(true);
    if (avl->isListening()) {
        ui->bt_AVLconnectionState->setText(QStringLiteral("Disconnect"));
        ui->bt_AVLconnectionState->setToolTip(QStringLiteral("Stops the AVL server"));
        ui->lbAVLstate->setText(tr("AVL <font color=green><b>ACTIVE</b></font>"));
    } else {
        ui->bt_AVLconnectionState->setText(QStringLiteral("Connect"));
        ui->bt_AVLconnectionState->setToolTip(QStringLiteral("Starts the AVL server"));
        ui->lbAVLstate->setText(QStringLiteral("AVL Server <font color=red><b>OFF_LINE</b></font>"));
    }
}

// Shared by the connect button and the auto-start box. It leaves the button alone, so both callers
// end with setAVLserverButtonLablels. Generating a password also hands it to the server, and this
// happens before startServer().
void MainWindow::startAvlServerFromPanel()
{
    AvlServer *avl = m_app->avlServer();
    if (!avl)
        return;
    // A server that asks for a password never starts with an empty one.
    if (ui->txtAVLpassword->text().isEmpty())
        on_bt_GenerateAVLpassword_clicked();
    if (!avl->isListening())
        avl->startServer();
    // The state is asked again because a start can fail, and the text is written only when the
    // server really listens. The next refreshAvlLabels call replaces it with the server's own
    // status.
    if (avl->isListening())
        ui->lbAVL_DataOut->setText(QStringLiteral("No data sent yet."));
}

void MainWindow::on_bt_AVLconnectionState_clicked()
{
    AvlServer *avl = m_app->avlServer();
    if (!avl)
        return;
    if (avl->isListening())
        avl->stopServer();
    else
        startAvlServerFromPanel();
    setAVLserverButtonLablels();
}

// Runs on every change of the spin box, so typing a port digit by digit can check the partial
// numbers too, unless the form turns keyboard tracking off. A well-known service only brings a
// caution; a port in use is refused.
void MainWindow::on_avlPort_valueChanged(int port)
{
    const QString service = tcpPortServiceName(port);
    if (!service.isEmpty())
        log(QStringLiteral("<b>CAUTION</b>: That port value is normally for: %1").arg(service.toHtmlEscaped()), 4);
    TheServer *server = m_app->server();
    AvlServer *avl = m_app->avlServer();
    // The running AVL server's own port is no conflict with itself.
    const bool own = avl && avl->isListening() && avl->serverPort() == port;
    // Without a main server there is no slot keeper to ask, and any port above 0 counts as free.
    const bool free = server ? server->slotKeeper().isPortFree(port) : port > 0;
    if (!own && !free) {
        log(QStringLiteral("<font color=red><b>Conflict</b></font>: That port is already in use by "
                           "<font color=blue><b>VESK</b></font>, please select another."),
            4);
        // The AVL server keeps its earlier port; the spin box goes on showing the refused number.
        return;
    }
    if (!avl)
        return;
    avl->setPort(port);
    // A listening server stays on the port it opened. If it listens on 5000 and a free 5001 is
    // chosen, serverPort() still giving 5000 brings the note; going back to 5000 passes as its own
    // port and brings none.
    if (avl->isListening() && avl->serverPort() != port)
        log(QStringLiteral("Note: You must toggle the AVL server <b>ON</b> and <b>OFF</b> to have the new port value "
                           "take affect."),
            4);
}

void MainWindow::on_bt_GenerateAVLpassword_clicked()
{
    // setText() does not emit editingFinished, so the connection on the password field stays
    // silent and the access is handed over explicitly below. Without an AVL server the new
    // password just waits in the field.
    ui->txtAVLpassword->setText(randomPassword(8));
    if (!m_app->avlServer())
        return;
    handAvlAccessToServer();
    // The password itself stays in the panel, never in the console.
    log(QStringLiteral("Password for AVL server access set."), 6);
}

// Only warns. The new access style reaches the server through the currentIndexChanged connection,
// and choosing the same entry again repeats the warning while the field is empty.
void MainWindow::on_cBox_AVLaccessStyle_activated(int index)
{
    if (index == 1 && ui->txtAVLpassword->text().isEmpty())
        log(QStringLiteral("<font color=red><b>WARNING:</b></font><br>You have set the AVL server to require a password "
                           "for access, but the password field is <b>empty</b>, so no subscriber is served. <br>&nbsp;&nbsp;You "
                           "must enter or generate a password to be used."),
            4);
}

void MainWindow::on_chBxAutoStartAVLsvr_clicked(bool on)
{
    AvlServer *avl = m_app->avlServer();
    if (avl) {
        // The password comes first, so the server never runs without one.
        if (on && ui->txtAVLpassword->text().isEmpty())
            on_bt_GenerateAVLpassword_clicked();
        avl->setAutoStart(on);
        // Ticking the box also starts an idle server at once. Clearing it only turns off the
        // auto-start and leaves a running server running.
        if (on && !avl->isListening())
            startAvlServerFromPanel();
    }
    setAVLserverButtonLablels();
}

void MainWindow::on_chBxFileSaveAVL_clicked(bool on)
{
    AvlServer *avl = m_app->avlServer();
    if (!avl)
        return;
    // The switch goes to the server both ways, but only turning it on is reported in the console.
    avl->setLogData(on);
    if (on)
        log(QStringLiteral("All NTRIP Client provided NMEA sentences will now be saved into a log file."), 6);
}

// The labels are not updated here; lbAVLstate follows at the next refreshAvlLabels call.
void MainWindow::on_chBx_AVLenable_clicked(bool on)
{
    if (AvlServer *avl = m_app->avlServer())
        avl->setEnabled(on);
}

// This and the four switches after it each pass one display choice to the server and keep no copy
// here. Without an AVL server the click has no effect beyond the box itself.
void MainWindow::on_chkShowAVLnumber_clicked(bool on)
{
    if (AvlServer *avl = m_app->avlServer())
        avl->setShowNumber(on);
}

void MainWindow::on_chkShowAVLname_clicked(bool on)
{
    if (AvlServer *avl = m_app->avlServer())
        avl->setShowName(on);
}

void MainWindow::on_chkShowAVLremoteIP_clicked(bool on)
{
    if (AvlServer *avl = m_app->avlServer())
        avl->setShowRemoteIP(on);
}

void MainWindow::on_chkShowAVLmountPt_clicked(bool on)
{
    if (AvlServer *avl = m_app->avlServer())
        avl->setShowMountPt(on);
}

void MainWindow::on_chkShowAVLasLLH_clicked(bool on)
{
    if (AvlServer *avl = m_app->avlServer())
        avl->setShowAsLLH(on);
}

// The clearing goes through the server, which was given the table in bindAvlPanel, rather than
// straight to the widget.
void MainWindow::on_pbAVLclear_clicked()
{
    if (AvlServer *avl = m_app->avlServer())
        avl->clearTable();
}

// Processes the waiting entries now instead of at the server's next batch, with the same call
// refreshAvlLabels makes while the table is visible.
void MainWindow::on_pbAVLrefresh_clicked()
{
    if (AvlServer *avl = m_app->avlServer())
        avl->processPendingEntries();
}

void MainWindow::on_bt_AVLmapIt_clicked()
{
    if (!m_app->avlServer())
        return;
    // Logged before the viewer is tested, so the line appears in the console even when there is no
    // viewer to show the page.
    log(QStringLiteral("Map showing current AVL NMEA reported location of all clients has started"), 6);
    // The in-process document viewer exists only with a display.
    if (m_docViewer)
        m_docViewer->showPage(QStringLiteral("C_MAP"), QString());
}
