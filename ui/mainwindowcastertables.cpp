// Sourcetables in the console: the caster's own tables from the "Caster and
// Clients" tab, the relay streams' echo of remote tables, and the Debug
// tab's panel that fetches other casters' tables through the table reader.
#include "ui/mainwindow.h"

#include "ui_mainwindow.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/sources/relaybasestation.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "ui/castertablerequest.h"
#include "ui/consoleview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The same text is logged and then searched for in the console, markup included. Keeping it in one
// constant stops the two from drifting apart, which would make the hint lines appear again on each
// tick of the box.
const char kWillBeShown[] = "If a remote-relay caster stream replies with its table, it <b>will be shown</b> in the console.";
// How many earlier entries the hint lines look back for the same sentence.
const int kHintDepth = 30;

} // namespace

// Wires the buttons and boxes of both tabs to their slots. Qt::UniqueConnection refuses a second
// identical connection, so running this method again does not make one click print a table twice.
void MainWindow::connectCasterTableViews()
{
    connect(ui->btShowCaster1Table, &QPushButton::clicked, this, &MainWindow::on_btShowCaster1Table_clicked,
            Qt::UniqueConnection);
    connect(ui->btShowCaster2Table, &QPushButton::clicked, this, &MainWindow::on_btShowCaster2Table_clicked,
            Qt::UniqueConnection);
    connect(ui->btShowCaster3Table, &QPushButton::clicked, this, &MainWindow::on_btShowCaster3Table_clicked,
            Qt::UniqueConnection);
    connect(ui->btShowCaster4Table, &QPushButton::clicked, this, &MainWindow::on_btShowCaster4Table_clicked,
            Qt::UniqueConnection);
    connect(ui->btShowCasterTableAll, &QPushButton::clicked, this, &MainWindow::on_btShowCasterTableAll_clicked,
            Qt::UniqueConnection);
    // QComboBox::activated is overloaded in some Qt versions, so the int form is picked
    // explicitly. It fires on a choice by the operator, not when code changes the index, so
    // filling the box prints nothing.
    connect(ui->cbShowCasterTables, QOverload<int>::of(&QComboBox::activated), this,
            &MainWindow::on_cbShowCasterTables_activated, Qt::UniqueConnection);
    connect(ui->chkBx_ShowCasterTables, &QCheckBox::clicked, this, &MainWindow::on_chkBx_ShowCasterTables_clicked,
            Qt::UniqueConnection);
    connect(ui->pshBt_GetCasterTable, &QPushButton::clicked, this, &MainWindow::on_pshBt_GetCasterTable_clicked,
            Qt::UniqueConnection);
    connect(ui->pshBt_GetMountPt, &QPushButton::clicked, this, &MainWindow::on_pshBt_GetMountPt_clicked,
            Qt::UniqueConnection);
    connect(ui->pshBt_GetAllCasterTables, &QPushButton::clicked, this,
            &MainWindow::on_pshBt_GetAllCasterTables_clicked, Qt::UniqueConnection);
    connect(ui->pshBt_ListAllCasterTables, &QPushButton::clicked, this,
            &MainWindow::on_pshBt_ListAllCasterTables_clicked, Qt::UniqueConnection);
}

// Prints one listener's table to the console. The index counts from 0, so the button for caster 1
// passes 0 and the one for caster 4 passes 3. Without a server or a table it returns before the
// console threshold has been touched.
void MainWindow::showTheCasterTable(int index)
{
    TheServer *server = m_app ? m_app->server() : nullptr;
    CasterTableManagement *table = server ? server->casterTable() : nullptr;
    if (!table)
        return;
    // The table is printed at level 4 whatever the operator's threshold.
    const int threshold = m_consoleView ? m_consoleView->logThreshold() : -1;
    // From here to the end of the method the operator's threshold is replaced. An early return
    // added in between would leave the console at level 4, so it would have to restore the saved
    // value first.
    if (m_consoleView)
        m_consoleView->setLogThreshold(4);
    // Counts the hidden mount points for the note under the table, treating a null entry as not
    // hidden. With five entries, two of them hidden, the note reports 2; with none hidden the note
    // is an empty string and %3 disappears from the message.
    int hidden = 0;
    for (const MountPt *mp : table->mountPtList())
        hidden += mp && mp->isHidden() ? 1 : 0;
    const QString note = hidden > 0
        ? QStringLiteral("[<font color=blue><b>NOTE</b></font>: The above public Caster Table is not showing the %1 "
                         "active streams marked as <b>Hidden</b>]")
              .arg(hidden)
        : QString();
    const QString text = QString::fromUtf8(table->rev1TableText(index));
    const QString name = server->listeners().casterName(qMax(0, index));
    // All three texts go into one arg() call, which fills the markers in a single pass. With
    // chained calls a "%3" inside the table text would be taken for a marker. The name and table
    // are escaped because the console shows HTML, while the note is markup and stays as it is.
    log(QStringLiteral("The <b>Current Caster</b> table for <b>%1</b> is (in plain text):<pre>%2</pre> "
                       "&nbsp;&emsp;=<b>END</b>= (Caster Table) %3")
            .arg(name.toHtmlEscaped(), text.toHtmlEscaped(), note),
        4);
    // The display is updated while the threshold is still 4, and the operator's own level returns
    // after that. Swapping the two steps would update it under the operator's level instead.
    m_app->console()->updateDisplay();
    if (m_consoleView)
        m_consoleView->setLogThreshold(threshold);
}

void MainWindow::on_btShowCaster1Table_clicked()
{
    showTheCasterTable(0);
}

void MainWindow::on_btShowCaster2Table_clicked()
{
    showTheCasterTable(1);
}

void MainWindow::on_btShowCaster3Table_clicked()
{
    showTheCasterTable(2);
}

void MainWindow::on_btShowCaster4Table_clicked()
{
    showTheCasterTable(3);
}

void MainWindow::on_btShowCasterTableAll_clicked()
{
    showTheCasterTable(0);
}

// Prints the table of the listener chosen in the box. A negative index, which Qt uses for no
// selection, is ignored.
void MainWindow::on_cbShowCasterTables_activated(int index)
{
    TheServer *server = m_app ? m_app->server() : nullptr;
    CasterTableManagement *table = server ? server->casterTable() : nullptr;
    if (!table || index < 0)
        return;
    // A secure listener gets the rev2 form of its table and others the rev1 form, whereas the
    // buttons above print rev1 whichever listener they name.
    const QByteArray text = server->listeners().isCasterSecure(index) ? table->rev2TableText(index)
                                                                       : table->rev1TableText(index);
    log(QStringLiteral("The <b>Current Caster</b> table is (in plain text):<pre>%1</pre> &nbsp;&emsp;=<b>END</b>= "
                       "(Caster Table)")
            .arg(QString::fromUtf8(text).toHtmlEscaped()),
        4);
}

// Passes the box's state to the relay streams that exist now, then reports it. The hint lines
// follow only when the echo is switched on.
void MainWindow::on_chkBx_ShowCasterTables_clicked()
{
    const bool on = ui->chkBx_ShowCasterTables->isChecked();
    TheServer *server = m_app ? m_app->server() : nullptr;
    if (server) {
        for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay)) {
            // qobject_cast gives null for a missing object or one of another class, so such slots
            // are passed over.
            if (auto *relay = qobject_cast<relayBaseStation *>(s->slotObject()))
                relay->setShowCasterTable(on);
        }
    }
    if (!on) {
        log(QStringLiteral("If a remote-relay caster stream replies with its table, it <b>will <u>NOT</u> be "
                           "shown</b> in the console."),
            4);
        return;
    }
    const QString sentence = QLatin1String(kWillBeShown);
    log(sentence, 4);
    Console *console = m_app->console();
    // The hint is left out when the console finds the sentence within the last 30 entries, so
    // ticking the box repeatedly does not repeat the explanation.
    if (console && console->loggedRecently(QStringLiteral("SYS"), QStringLiteral("SYS"), sentence, kHintDepth))
        return;
    log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<font color=green><b>Hint: </b></font>"), 6);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;This feature can be used to see the table when a connection error "
                       "occurs, and to confirm"),
        6);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;details about its contents (i.e. what mountPts it contains)."), 6);
}

// Does one of two jobs, depending on the selected entry. Without host data behind it, as with an
// empty list, the press fills the list with test entries; a later press with an entry selected
// fetches that caster's table.
void MainWindow::on_pshBt_GetCasterTable_clicked()
{
    CasterTableReader *reader = m_app ? m_app->tableReader() : nullptr;
    const QString hostPort = ui->cbCasterURL->currentData().toString();
    if (hostPort.isEmpty()) {
        TheServer *server = m_app ? m_app->server() : nullptr;
        quint16 port = server ? server->listeners().listeningPort(0) : 0;
        // The first listener's actual port is preferred. When that is 0 the configured port text
        // is used instead; text that is not a number converts to 0 again.
        if (port == 0 && server)
            port = quint16(server->listeners().listenerEntry(0).localPort.toUInt());
        for (const auto &entry : CasterTableRequest::testEntries(port))
            ui->cbCasterURL->addItem(entry.first, entry.second);
    } else if (reader) {
        MountPt target;
        CasterTableRequest::makeTarget(hostPort, QStringLiteral("FAKE_ONE"), &target);
        // The verbose box is read again for each request, so the reader follows the tick as it
        // stands at the press, whatever was set on it before.
        reader->setVerbose(ui->chBx_beVB->isChecked());
        QString received;
        const int result = reader->GetTable(&received, &target);
        // The status and the received text reach the console from here only in verbose mode.
        if (reader->isVerbose() && m_app->console())
            m_app->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                                       QStringLiteral("Result returned was: %1 and table of:--------------\n %2")
                                           .arg(CasterTableReader::requestStatusText(result), received),
                                       true, 3, 0);
    }
    scrollConsoleToEnd();
}

// Asks for a single mount point's entry, using the name typed in the edit line and the caster
// selected in the list. An empty name or a missing reader leaves just the scroll to the end.
void MainWindow::on_pshBt_GetMountPt_clicked()
{
    CasterTableReader *reader = m_app ? m_app->tableReader() : nullptr;
    const QString name = ui->editMountPt->text();
    if (!name.isEmpty() && reader) {
        MountPt target;
        CasterTableRequest::makeTarget(ui->cbCasterURL->currentData().toString(), name, &target);
        reader->setVerbose(ui->chBx_beVB->isChecked());
        QString entry;
        reader->GetMountPtEntry(&entry, &target);
    }
    scrollConsoleToEnd();
}

// Sends one table request per list entry. The list has to be filled first, which
// on_pshBt_GetCasterTable_clicked() does; an empty list ends the method here.
void MainWindow::on_pshBt_GetAllCasterTables_clicked()
{
    CasterTableReader *reader = m_app ? m_app->tableReader() : nullptr;
    const int n = ui->cbCasterURL->count();
    if (n <= 0 || !reader)
        return;
    Console *console = m_app->console();
    // Captures the console pointer once for the whole loop and does nothing when there is no
    // console, so the callers below need no check of their own.
    const auto plain = [console](const QString &text) {
        if (console)
            console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, true, 3, 0);
    };
    plain(QStringLiteral("In on_pshBt_GetAllCasterTables_clicked(), Load all %1 tables in rapid fire...").arg(n));
    reader->setVerbose(ui->chBx_beVB->isChecked());
    // The reader queues the requests and works through them at its own pace.
    for (int i = 0; i < n; ++i) {
        MountPt target;
        CasterTableRequest::makeTarget(ui->cbCasterURL->itemData(i).toString(), QStringLiteral("FAKE_ONE"), &target);
        QString received;
        const int result = reader->GetTable(&received, &target);
        if (reader->isVerbose())
            plain(QStringLiteral("Result returned was: %1 and table of:--------------\n %2")
                      .arg(CasterTableReader::requestStatusText(result), received));
        // Scrolling inside the loop keeps the newest lines in view after each request, not just
        // after the last.
        scrollConsoleToEnd();
    }
}

void MainWindow::on_pshBt_ListAllCasterTables_clicked()
{
    if (CasterTableReader *reader = m_app ? m_app->tableReader() : nullptr)
        reader->logLoadedTables();
}
