// The Pushed-In Streams page: the reservations added, edited, removed and
// reported; the push-in set-up and switches; the report and sort lists; the
// status report; and the filter of the reservation list.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "caster/network/casterlisteners.h"
#include "caster/server/desktopactions.h"
#include "caster/server/namechecks.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/upkeep/stationupkeep.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "ui/consoleview.h"
#include "ui/docviewerhost.h"
#include "ui/editpushinsettings.h"
#include "ui/reportmenus.h"
#include "ui/reservationsettingsdialog.h"
#include "ui/userdatadialog.h"
#include "web/reports.h"

#include <QLineEdit>
#include <QListWidget>
#include <QUrl>
#include <QUrlQuery>

namespace {
// Runs the push-in page, turning button, box and list events into calls on the reservation store,
// the server settings and the console log. The reservation and filter dialogs open without
// blocking, and their results are handled when they emit finished, with the server and store
// fetched afresh because either may have changed meanwhile. The switches write to the running
// server, to AppSettings or to both. The report and sort lists act as command menus that jump back
// to entry 0 after use. Filtering only hides rows of the list widget and leaves the stored
// reservations alone.
const QString kResrvGeometryKey = QStringLiteral("pushResrvGeometry");
} // namespace

// Both connections use clicked rather than toggled, so a setChecked() from code, as in
// applyReservationFilter, does not run these handlers. They are not unique connections: calling
// this twice would run each handler twice per click.
void MainWindow::connectPushIn()
{
    // The two boxes whose handlers are not named after them.
    connect(ui->ckbxAutoStartPushedIn, &QCheckBox::clicked, this, &MainWindow::on_ckbxAutoStartPushedInChecked);
    // Qt's connection by name needs a slot called on_, the object name, and then the signal name.
    // These two slots do not fit that pattern, while on_btAdd_clicked and its like do.
    connect(ui->ckbxStartPushedInAsLog, &QCheckBox::clicked, this, &MainWindow::on_ckbxPushedInLogging);
}

void MainWindow::openPushInConfigurationWizard()
{
    // The title is passed with its line break, so a change to the tab's caption has to be repeated
    // here.
    showTabByTitle(QStringLiteral("Pushed-In\nStreams"));
    onAddReservation();
}

// ---- reservations ---------------------------------------------------------

void MainWindow::onAddReservation()
{
    // Index -1 stands for a new reservation; the name is read only when editing, so it stays
    // empty.
    openReservationDialog(-1, QString());
}

void MainWindow::on_btAdd_clicked()
{
    onAddReservation();
}

void MainWindow::onEditReservation()
{
    TheServer *server = m_app->server();
    PushedInReservations *store = server ? server->reservations() : nullptr;
    QListWidgetItem *item = ui->lstWidget_Reservations->currentItem();
    if (!store || !item)
        return;
    // The row is only display text, so the store is asked for the matching index. A negative
    // answer means it holds no such reservation, and no dialog opens.
    const int index = store->indexOfMountPt(item->text());
    if (index < 0)
        return;
    // The row text is reduced to the bare name, which the dialog shows and which is also used to
    // look for a connected source.
    openReservationDialog(index, PushedInReservations::nameFromListText(item->text()));
}

void MainWindow::onRemoveReservation()
{
    PushedInReservations *store = m_app->server() ? m_app->server()->reservations() : nullptr;
    QListWidgetItem *item = ui->lstWidget_Reservations->currentItem();
    // The store gets the whole row text and does the asking itself, so no confirmation is needed
    // here.
    if (store && item)
        store->confirmAndRemove(item->text());
}

void MainWindow::onReservationReport()
{
    PushedInReservations *store = m_app->server() ? m_app->server()->reservations() : nullptr;
    QListWidgetItem *item = ui->lstWidget_Reservations->currentItem();
    if (store && item)
        store->logReservationSummary(item->text());
}

// A negative index adds a reservation, any other edits the one at that position. The dialog is
// created on the heap because this method returns while it is still open; reservationDialogClosed
// disposes of it.
void MainWindow::openReservationDialog(int index, const QString &name)
{
    TheServer *server = m_app->server();
    if (!server || !server->reservations() || m_app->isQuitting())
        return;
    auto *dialog = new ReservationSettingsDialog(this);
    const bool added = index < 0;
    if (added) {
        // A new reservation starts with the page's parse and log switches,
        // where the operator last placed the dialog.
        dialog->initDialog(server, m_app->console(), m_verbose, -1, false, ui->ckbxStartPushedInAsParsed->isChecked(),
                           ui->ckbxStartPushedInAsLog->isChecked());
        const QByteArray geometry = server->settings().geometry(kResrvGeometryKey);
        // Nothing is stored under this key until a reservation dialog has been closed once, and an
        // empty array is not worth restoring.
        if (!geometry.isEmpty())
            dialog->restoreGeometry(geometry);
    } else {
        // Tells the dialog whether a source of this name is connected at the moment it opens; the
        // answer is not refreshed afterwards.
        const bool live = server->pushInHost().pushInSourceByName(name) != nullptr;
        dialog->initDialog(server, m_app->console(), m_verbose, index, live, true, false);
        dialog->setCasterEntryName(name);
    }
    // finished is emitted for accepting and for cancelling alike, so both ways of closing reach
    // the clean-up. Passing this as context drops the connection if the main window goes first.
    connect(dialog, &QDialog::finished, this, [this, dialog, added](int result) {
        reservationDialogClosed(dialog, result == QDialog::Accepted, added);
    });
    // Window-modal without a nested event loop: the rest runs on finished.
    dialog->open();
}

// Stores the geometry, schedules the dialog's deletion, and for an accepted dialog logs the
// change, sends the mail if asked, and cross-checks the reservation against the others. Without a
// server only the deletion happens.
void MainWindow::reservationDialogClosed(ReservationSettingsDialog *dialog, bool accepted, bool added)
{
    TheServer *server = m_app->server();
    PushedInReservations *store = server ? server->reservations() : nullptr;
    // Stored after cancelling and after editing too, although only the dialog for a new
    // reservation is placed from it.
    if (server)
        server->settings().setGeometry(kResrvGeometryKey, dialog->saveGeometry());
    // The dialog is still inside its own finished signal, so deleting it directly would pull it
    // away from under its caller. deleteLater() waits for the event loop, which also keeps its
    // fields readable for the rest of this method.
    dialog->deleteLater();
    if (!accepted || !store)
        return;
    const QString mountPt = dialog->mountPtEdit()->text().trimmed();
    // The escaped copy is for log texts only; lookups and the cross check use the plain name.
    const QString shownName = mountPt.toHtmlEscaped();
    // The list may have changed while the dialog was open: the reservation
    // is found again by the name it was saved under.
    const int index = store->indexOfMountPt(mountPt);
    if (index < 0) {
        log(QStringLiteral("The PUSH-In reservation for: <b>%1</b> is no longer stored; no confirmation eMail was sent "
                           "and no cross check was made.")
                .arg(shownName),
            4);
        return;
    }
    const QString verb = added ? QStringLiteral("Added a") : QStringLiteral("Edited the");
    QString name, email, code, phone;
    QString third;
    // The mail is attempted only if the operator ticked it, as && stops at a false first operand.
    // The call also fills in the address, name and third text, which saves parsing the contact
    // below.
    const bool mailed = dialog->sendEmail()
        && server->stations().sendReservationRegistrationMail(index, &email, &name, &third);
    if (mailed) {
        code = third;
        log(QStringLiteral("%1 PUSH-In reservation for: <font color=blue><b>%2</b></font> Confirmation eMail queued for: "
                           "<font color=green><b>%3  &lt;%4&gt;</b></font> ")
                .arg(verb, shownName, name.toHtmlEscaped(), email.toHtmlEscaped()),
            2);
    } else {
        log(QStringLiteral("%1 PUSH-In reservation for: <font color=blue><b>%2</b></font> ").arg(verb, shownName), 2);
    }
    // Reached with both texts empty when no mail was wanted or the mail call supplied neither. The
    // reservation's stored contact label is then split into code, name, address and phone, so that
    // the cross check has something to compare.
    if (name.isEmpty() && email.isEmpty()) {
        parseAccountLabel(store->reservationAt(index).contact, &code, &name, &email, &phone);
        // The address may come out of the label still in its angle brackets, which would keep it
        // from matching a bare address.
        email.remove(QLatin1Char('<'));
        email.remove(QLatin1Char('>'));
    }
    // The operator asks: the report may hold the password section.
    const QString report = server->nameChecks().crossCheckReport(
        index, code, mountPt, name, email, phone, dialog->passwordEdit()->text().trimmed(), true);
    // An empty report means there is nothing to tell, and no blank entry is logged.
    if (!report.isEmpty())
        log(report, 2);
}

// ---- set-up and switches ---------------------------------------------------

void MainWindow::on_btPushedCastersSettings_clicked()
{
    TheServer *server = m_app->server();
    if (!server || m_app->isQuitting())
        return;
    ServerSettings &settings = server->settings();
    EditPUSHinSettings dialog(server, this);
    // The dialog starts from the values now in use, so accepting it unchanged writes the same ones
    // back.
    dialog.setValues(settings.pushInMasterPassword(), settings.warnOnFailedPushIn());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString accepted =
        QStringLiteral("New PUSHED-In Password value and settings accepted...     Be sure and inform data senders of "
                       "changes.");
    log(accepted, 4);
    if (!m_app->console()->loggedRecently(QStringLiteral("SYS"), QStringLiteral("SYS"), accepted, 30)) {
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<font color=green><b>Note: </b></font>"), 6);
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;This new value will be used by all new PUSH_In connections."), 6);
    }
    // Connections already running keep going with what they logged in with, so the operator is
    // told how many there are: 0 gives no note, 1 the singular text, 2 or more the counted one.
    const int live = server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn);
    if (live == 1)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Note that the one existing PUSH_In connection is <b>not</b> "
                           "affected by this."),
            4);
    else if (live > 1)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Note that the <b>%1</b> existing PUSH_In connections are <b>not</b> "
                           "affected by this.")
                .arg(live),
            4);
    QString password;
    bool warn = true;
    dialog.getValues(&password, &warn);
    settings.setPushInPassword(password, warn);
    // The reservation store holds its own copy of the master password. Updating only the settings
    // would leave the two with different passwords.
    if (PushedInReservations *store = server->reservations())
        store->setMasterPassword(password);
    // By now the new values have been handed to the settings and the store, so a failed save is
    // reported but does not take them back.
    if (!dialog.isSaved())
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The PUSH-In settings could not be saved."), 2);
}

// The running server gets the new value at once and AppSettings gets it under its own key. With no
// server only the stored value changes.
void MainWindow::on_ckbxAutoStartPushedInChecked(bool checked)
{
    TheServer *server = m_app->server();
    if (server)
        server->settings().setAllowPUSHinConnections(checked);
    AppSettings::instance()->setPushed(QStringLiteral("allowPUSHinConnections"), checked);
    log(checked ? QStringLiteral("Pushed-In NTRIP Caster streams can be <b>connected</b>.")
                : QStringLiteral("Pushed-In NTRIP Caster streams now cannot <b><u>not</u> be automatically "
                                 "connected</b> (PUSH streams are disabled)."),
        6);
}

// Works like the switch above, for parsing. The box is also read when a new reservation dialog
// opens, as its proposed parse choice.
void MainWindow::on_ckbxStartPushedInAsParsed_clicked(bool checked)
{
    TheServer *server = m_app->server();
    if (server)
        server->settings().setParsePUSHinConnections(checked);
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), checked);
    log(checked ? QStringLiteral("All new PUSHed-In NTRIP Caster streams (without reservations) will be <b>Parsed</b>.")
                : QStringLiteral("All new PUSHed-In NTRIP Caster streams (without reservations) will <b><u>not</u> "
                                 "Parsed</b> (RAW data will be streamed)."),
        6);
}

// Here only the stored value changes, with no call on the running server and no log line. New
// reservation dialogs read the box itself.
void MainWindow::on_ckbxPushedInLogging(bool checked)
{
    if (!m_app->server())
        return;
    AppSettings::instance()->setPushed(QStringLiteral("startAsLogging"), checked);
}

// ---- report and sort lists ---------------------------------------------------

void MainWindow::on_cbPushInReports_currentIndexChanged(int index)
{
    TheServer *server = m_app->server();
    if (server && !m_app->isQuitting()) {
        // The numbers are positions in the combo box, so reordering its entries in the form means
        // renumbering these cases. Positions without a case, such as 0, 1 and 5, do nothing.
        switch (index) {
        case 2:
            log(pushInStatusReport(QString()), 4);
            if (m_consoleView) {
                m_consoleView->scrollToNewest();
                m_consoleView->scrollSummariesToEnd();
            }
            break;
        case 3:
            // The report menus belong to the document viewer's host; if that has not been created
            // yet, the choice has no effect.
            if (ReportMenus *menus = m_docViewer ? m_docViewer->reportMenus() : nullptr)
                menus->getReport(31);
            break;
        case 4:
            if (Reports *reports = m_app->webReports())
                reports->slotSummaryPage(0, nullptr, false, false);
            break;
        // Entries 6 to 8 open the same map with different flags: 6 sets neither, 7 only the recent
        // ones, 8 all bases and the recent ones.
        case 6:
            openPushInPlot(false, false);
            break;
        case 7:
            openPushInPlot(false, true);
            break;
        case 8:
            openPushInPlot(true, true);
            break;
        default:
            break;
        }
    }
    // Going back to entry 0 lets the same report be picked twice in a row, since the signal comes
    // only on a change. The reset calls this slot again with 0, which matches no case and stops at
    // this test.
    if (index > 0)
        ui->cbPushInReports->setCurrentIndex(0);
}

// The reservations map is a page of the web interface. The desktop browser
// logs in there like any user, so its address carries no session token; it
// points at listener 0's local address, never at the public one.
void MainWindow::openPushInPlot(bool showAllBases, bool showRecent)
{
    // Used without a null test, so callers must make sure there is a server, as the report list
    // does.
    TheServer *server = m_app->server();
    const QString page = QStringLiteral("PUSH-In reservations map");
    if (!server->webSettings().webApiState()) {
        log(QStringLiteral("The %1 is a page of the web interface, which is switched off; nothing was opened.").arg(page),
            4);
        return;
    }
    const CasterListeners &listeners = server->listeners();
    QString host = unpadIpText(listeners.casterAddress(0, 0).trimmed());
    if (host.isEmpty() || host == QLatin1String("0.0.0.0"))
        host = QStringLiteral("127.0.0.1");
    QUrl url;
    // The scheme has to follow listener 0's own mode, because a browser speaking plain HTTP to a
    // secure port, or the reverse, gets no page.
    url.setScheme(listeners.isCasterSecure(0) ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(listeners.boundPortText(0).toInt());
    url.setPath(QStringLiteral("/VESK::PUSH_IN_RESERVATIONS"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("Md"), QStringLiteral("2ADIN"));
    // A fresh text each time, so no browser shows a cached map.
    query.addQueryItem(QStringLiteral("r"), randomString(8));
    query.addQueryItem(QStringLiteral("showAllBases"), showAllBases ? QStringLiteral("Yes") : QStringLiteral("No"));
    query.addQueryItem(QStringLiteral("showRecent"), showRecent ? QStringLiteral("Yes") : QStringLiteral("No"));
    url.setQuery(query);
    DesktopActions *desktop = server->desktopActions();
    // No desktop actions and a failed opening end in the same message; the || keeps the null
    // pointer from being used.
    if (!desktop || !desktop->openUrl(url))
        log(QStringLiteral("The %1 could not be opened in the web browser.").arg(page), 4);
}

// Sorting runs for entries above 0 only. Setting the list back to 0 at the end calls this slot
// again, and the test on index stops that second run.
void MainWindow::on_cbSortPushInSlots_currentIndexChanged(int index)
{
    TheServer *server = m_app->server();
    if (!server || index <= 0)
        return;
    server->slotGroups().sortPushInSlots(index);
    // The chosen order is also kept as the automatic one, so it outlasts this single sort.
    server->settings().setAutosortPUSHinOrder(index);
    ui->cbSortPushInSlots->setCurrentIndex(0);
}

// Builds the report as HTML for the log: a heading with the count, then either an explanation for
// an empty page or two lines for each push-in slot.
QString MainWindow::pushInStatusReport(QString text) const
{
    TheServer *server = m_app->server();
    // Without a server the list is empty and the method returns in the branch below, which is why
    // the loop can use server without testing it.
    const QVector<StreamSlot *> pushIns = server ? server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushIn)
                                               : QVector<StreamSlot *>();
    text = QStringLiteral("<br>--- &nbsp;&nbsp; <b><u>PUSH-In</u></b> Server Stream <font color=blue><b>Status</b></font> "
                          "Report (%1 active streams)")
               .arg(pushIns.size());
    if (pushIns.isEmpty()) {
        text += QStringLiteral("<br>&nbsp;   There are <b>no</b> PUSHed-In caster connections active at this time. ");
        text += QStringLiteral("<br>&nbsp;&nbsp;    Pushed in caster connections are traditional NTRIP Servers sending "
                               "data <i>into</i> your caster. ");
        text += QStringLiteral("<br>&nbsp;&nbsp;    These connections all use the password you have set with the "
                               "<b>Set Up...</b> button. ");
        // Taken from the box on the page rather than from the server's settings.
        text += ui->ckbxAutoStartPushedIn->isChecked()
            ? QStringLiteral("<br>&nbsp;&nbsp;    At present you <b>do allow</b> these connections to occur (uncheck "
                             "'Allow Connections' to disallow them). ")
            : QStringLiteral("<br>&nbsp;&nbsp;    At present you <b>do not allow</b> these connections to occur (check "
                             "'Allow Connections' to allow them). ");
        return text;
    }
    for (StreamSlot *slot : pushIns) {
        const MountPt *mp = slot->slotMountPt();
        // The source text escapes the names it shows itself.
        text += QStringLiteral("<br>PUSHed-In NTRIP Server Stream: &nbsp; <b>#%1</b> Is receiving data from: &nbsp; "
                               "<font color=blue><b>%2</b></font>")
                    .arg(mp ? mp->slotLabel().toHtmlEscaped() : QString(),
                         server->reports().mountPtSourceText(mp, true, true, true, false));
        ProcessStream *stream = dynamic_cast<ProcessStream *>(slot->processStream());
        // A slot with no process stream keeps its first line and just lacks the traffic line.
        if (!stream)
            continue;
        StreamReport &r = stream->report();
        text += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; In: %1, Out: %2, Log: %3, &nbsp;&nbsp;Client Counts: %4, "
                               "&nbsp;&nbsp;&nbsp;UpTime: <font color=blue><b>%5</b></font>")
                    .arg(r.getInputText(), r.getOutputText(), r.getLoggedText(), r.getClientsText(), r.getStatusText());
    }
    return text;
}

// ---- reservation list filter -----------------------------------------------

void MainWindow::on_btFilter_clicked(bool checked)
{
    // The button is checkable, and a click that releases it removes the filter at once without
    // asking for text.
    if (!checked) {
        applyReservationFilter(false);
        return;
    }
    auto *dialog = new UserDataDialog(this, true);
    UserDataSetup setup;
    setup.title = QStringLiteral("Filter PUSH_In list...");
    setup.prompt = QStringLiteral("<nobr>Show PUSH_In reservations that contain...</nobr>");
    setup.subText = QStringLiteral("<nobr>Use only mountPt characters (a-z,A-Z,0-9,'-' and '_')</nobr><br><nobr>The "
                                   "filtering is not case sensitive.</nobr>");
    setup.textMode = true;
    setup.maxLength = 40;
    setup.placeholder = QStringLiteral("enter text to match on");
    // A negated class: it matches one or more characters that are not listed. Hyphen and
    // underscore are not in the list and pass, while the space, dot and brackets are refused, so
    // RTK_01 matches in full and RTK.01 does not.
    QRegularExpression allowed(QStringLiteral("[^!#$%&*(){}|<>?@=+,;.:/ \\[\\]\\^]+"));
    setup.validatorExpression = &allowed;
    setup.showSetBlank = false;
    dialog->setUp(setup);
    // Handles both outcomes and deletes the dialog either way. deleteLater() leaves it alive long
    // enough for the text to be read below.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        dialog->deleteLater();
        if (result != QDialog::Accepted) {
            log(QStringLiteral("Filering the displayed PUSH_In reservations was cancelled."), 6);
            // No filter was chosen, so the button does not claim one.
            ui->btFilter->setChecked(false);
            return;
        }
        // Stored in a member because the summary label needs the filter later, after the dialog is
        // gone.
        m_reservationFilter = dialog->text().trimmed();
        applyReservationFilter(true);
    });
    dialog->open();
}

// Goes through all rows and shows or hides each one. False clears the stored filter and shows
// everything; true uses the text already in m_reservationFilter, so that has to be set before the
// call.
void MainWindow::applyReservationFilter(bool checked)
{
    QListWidget *list = ui->lstWidget_Reservations;
    const int lines = list->count();
    int hidden = 0;
    if (!checked)
        m_reservationFilter.clear();
    // An accepted but empty text counts as no filter: every row is shown and the button carries no
    // check mark.
    const bool filtering = checked && !m_reservationFilter.isEmpty();
    ui->btFilter->setText(filtering ? QString(QChar(0x2713)) + QStringLiteral(" Filter") : QStringLiteral("Filter"));
    ui->lbReservedSummay->setText(QStringLiteral("Updating..."));

    // The list is rebuilt from the store: neither may change under the walk.
    const bool allowWasChecked = ui->ckbxAutoStartPushedIn->isChecked();
    // setChecked() does not emit clicked, so the handler of this box stays quiet and the stored
    // permission is unchanged. The earlier state is put back at the end.
    ui->ckbxAutoStartPushedIn->setChecked(false);
    PushedInReservations *store = m_app->server() ? m_app->server()->reservations() : nullptr;
    // Every path from here must reach the unlock() below; an early return added in between would
    // leave the store locked.
    if (store)
        store->lock();
    // Holds back repainting while rows change, so a long list is drawn once instead of flickering
    // row by row.
    list->setUpdatesEnabled(false);
    for (int i = 0; i < lines; ++i) {
        QListWidgetItem *item = list->item(i);
        // The search covers the whole row text, not only the mount point name, and ignores case:
        // rtk finds RTK_01.
        const bool shown = !filtering || item->text().contains(m_reservationFilter, Qt::CaseInsensitive);
        // Set for shown rows too, so that rows hidden by an earlier filter come back.
        item->setHidden(!shown);
        if (!shown)
            ++hidden;
    }
    list->setUpdatesEnabled(true);
    if (filtering) {
        // Tested first because an empty list also has hidden equal to lines, both being 0, and
        // would otherwise be reported as entirely filtered out.
        if (lines == 0)
            ui->lbReservedSummay->setText(QStringLiteral("Note: No reservations yet created."));
        else if (hidden == lines)
            ui->lbReservedSummay->setText(
                QStringLiteral("Note: All <b>%1</b> entries hidden by current<br><b>Filter</b> choice of: <b>'%2'</b>")
                    .arg(hidden)
                    .arg(m_reservationFilter.toHtmlEscaped()));
        // With 12 rows of which 9 are hidden this reads 3 shown, hiding 9 of 12. The L in the
        // placeholders formats the numbers in the locale's way.
        log(QStringLiteral("Filtering Displayed Reservation list to matches with ['%1'],  %L2 entries shown (hiding %L3 "
                           "of %L4 entries).")
                .arg(m_reservationFilter.toHtmlEscaped())
                .arg(lines - hidden)
                .arg(hidden)
                .arg(lines),
            4);
    } else {
        // Gives the edit, remove and report commands a current row to work on; they do nothing
        // without one.
        if (lines > 0)
            list->setCurrentRow(0);
        log(QStringLiteral("Filtering Reservations is now disabled, all %L1 entries shown.").arg(lines), 4);
    }
    if (store)
        store->unlock();
    ui->ckbxAutoStartPushedIn->setChecked(allowWasChecked);
}

void MainWindow::refreshReservationSummary()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    // The filter goes along so that the label can reflect it, and an empty one means none is set.
    // This also replaces the Updating... text put there by applyReservationFilter.
    ui->lbReservedSummay->setText(server->labels().reservationsLabelText(m_reservationFilter));
}
