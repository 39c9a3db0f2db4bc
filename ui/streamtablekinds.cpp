// The five stream tables: their rows, colours and own menu entries.
#include "ui/streamtables.h"

#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/sources/relaybasestation.h"
#include "caster/serial/serialbasestation.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/server/serversettings.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/serial/systemserialports.h"
#include "caster/server/theserver.h"
#include "caster/server/namechecks.h"
#include "caster/upkeep/stationupkeep.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/labels.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "foundation/netaddress.h"
#include "ui/certificateinfo.h"
#include "ui/outputconnectiondialog.h"
#include "ui/rawtcpsettingsdialog.h"
#include "ui/relaytabledialog.h"
#include "ui/serialcasterentryeditor.h"
#include "ui/serialcommandsdialog.h"
#include "ui/serialsettingsdialog.h"
#include "ui/casterentrydialog.h"
#include "ui/wizardrelayed.h"
#include "ui/wizardserial.h"
#include "ui/reservationsettingsdialog.h"

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>

namespace {

// Background of the top cell in the Push-Out and Relay tables while the slot's connection state is
// 0 or below; above 0 that cell is shaded by shareColour instead.
const QColor kIdle(255, 160, 122);
// Background of a Push-In mount point whose status text is exactly "Dead". It takes the place of
// the freshness shading, so a dead stream differs from one that has just gone silent.
const QColor kDead(250, 30, 30);
// Written back to the Push-Out connections cell once the DSRC mark no longer applies; without it
// the cell would keep the earlier tint.
const QColor kKindsWhite(255, 255, 255);
const QColor kDsrcIdle(255, 215, 175);

// Green right after data or with a full share, red at none.
QColor shareColour(int percent)
{
    // Clamping keeps c within 0 to 200, so both channels stay inside the 0 to 255 that QColor
    // accepts. 0 percent gives (255, 55, 30), 50 percent gives c = 100 and (155, 155, 30), and 100
    // percent gives (55, 255, 30). Values outside the range, such as -1 or 130, are drawn like the
    // nearest end.
    const int c = 2 * qBound(0, percent, 100);
    return QColor(255 - c, c + 55, 30);
}

// A temporary menu of help entries, gone once it closes.
QMenu *temporaryMenu(QWidget *parent)
{
    // The menu lives on the heap because the callers show it with popup(), which returns at once;
    // a menu on the stack would be destroyed before the user could choose. The parent is the
    // fallback owner if it never closes.
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("streamHelpMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}
} // namespace

// ---- Push-In -------------------------------------------------------------------

PushedInStreamTable::PushedInStreamTable(QWidget *parent) : StreamTable(parent)
{
    // fillColumn addresses cells through the Row constants, so the labels must stay in the same
    // order as those constants. A new row needs a label here, a constant and a setCellText call.
    m_rowLabels << QStringLiteral("MountPt") << QStringLiteral("UpTime") << QStringLiteral("Input")
                << QStringLiteral("Output") << QStringLiteral("Clients") << QStringLiteral("BaseNum");
    // Start of the quiet period that fillColumn grants before it asks for station reports. The
    // monotonic clock is used so that a change of the system time can neither shorten nor prolong
    // it.
    m_createdMs = Clock::instance()->monotonicMs();
}

int PushedInStreamTable::registryKind() const
{
    return StreamSlotRegistry::PushIn;
}

// Gives null when no column is current, when the slot is not a push-in slot, or when the slot has
// no source at the moment. The handlers of this table start from here and do nothing on null.
PushedInBoundData *PushedInStreamTable::getStation() const
{
    auto *slot = dynamic_cast<PushInSlot *>(currentSlot());
    return slot ? slot->source() : nullptr;
}

void PushedInStreamTable::addOwnEntries()
{
    // The entry reuses the connect handler's name, but a push-in stream is opened by the remote
    // side, so the handler can do no more than disconnect.
    m_disconnectAction = m_contextMenu->addAction(QStringLiteral("Disconnect"), this,
                                                  &PushedInStreamTable::onConnectActionTriggered);
    m_disconnectAction->setToolTip(QStringLiteral("Disconnect this data stream"));
    m_reservationAction = m_contextMenu->addAction(QStringLiteral("Reservations"), this,
                                                   &PushedInStreamTable::onEditReservationActionTriggered);
    m_reservationAction->setToolTip(QStringLiteral("Edit or create a PUSH-In reservation"));
    // Stays disabled until showContextMenu finds a source for the selected column; that method
    // also switches the text between Edit and Create.
    m_reservationAction->setEnabled(false);
    m_clearStatsAction = m_contextMenu->addAction(QStringLiteral("Reset Connection Stats"), this,
                                                  &PushedInStreamTable::onClearStatsActionTriggered);
}

void PushedInStreamTable::showEmptyMenu()
{
    QMenu *menu = temporaryMenu(this);
    menu->addAction(QStringLiteral("Show me how PUSH-In used on the VESK support pages"), this,
                    &PushedInStreamTable::onHelpPageActionTriggered);
    menu->addAction(QStringLiteral("Show me how to create a PUSH-In Reservation "), this,
                    &PushedInStreamTable::onHelpPageRevActionTriggered);
    // The note is tied to the closing of the menu, so it appears whether the user picked a help
    // entry or dismissed the menu. With the table as context object, the connection ends if the
    // table goes first.
    connect(menu, &QMenu::aboutToHide, this, [this]() {
        log(QStringLiteral("<font color=green><b>Note: </b></font>&nbsp;&nbsp;You cannot 'add' a Push-In data stream "
                           "like you do for other types. You must wait for others to connect to you.<br>&nbsp;&nbsp;"
                           "You can however create a reservation for the stream and setup details that way.<br>"
                           "&nbsp;&nbsp;<i>Right-click</i> in the <b>Reserved MountPts</b> window on the right side "
                           "to add a new reservation."),
            4);
    });
    menu->popup(QCursor::pos());
}

// Without a selected column the help menu appears instead. Otherwise the reservation entry is set
// from the source, and the stock entries from the stream; a column without a stream gets no menu
// at all.
void PushedInStreamTable::showContextMenu(const QPoint &pos)
{
    if (columnCount() == 0 || currentColumn() < 0 || selectedItems().isEmpty()) {
        showEmptyMenu();
        return;
    }
    PushedInBoundData *source = getStation();
    m_reservationAction->setEnabled(source != nullptr);
    if (source)
        m_reservationAction->setText(source->hasReservation() ? QStringLiteral("Edit Reservation")
                                                              : QStringLiteral("Create Reservation"));
    ProcessStream *s = getZIDE();
    if (!s)
        return;
    QTableWidgetItem *head = item(RowMountPt, currentColumn());
    // The column head is compared with the name the stream reports now. If they differ, the column
    // does not show this stream, so the stock entries are not updated from it and the operator is
    // told that the source is still awaited. The menu opens in both cases.
    if (head && head->text() == s->getMountPtName()) {
        updateStockMenuState(s);
    } else if (m_console) {
        m_console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                            QStringLiteral("NOTE: Still waiting for the (PUSH In) data source <b>%1</b> to be present.")
                                .arg(head ? head->text().toHtmlEscaped() : QString()),
                            false, 4, 0);
    }
    Q_UNUSED(pos);
    // The menu is placed at the cursor in screen coordinates, which is why the widget-relative pos
    // is not needed.
    m_contextMenu->popup(QCursor::pos());
}

// Fills the cells of column c from the slot and returns false, with nothing written, when the
// stream or its mount point is missing. The other cells follow from the stream's report, and the
// top cell's colour shows how long ago data last arrived.
bool PushedInStreamTable::fillColumn(int c, StreamSlot *slot)
{
    ProcessStream *s = streamOf(slot);
    MountPt *mp = slot->slotMountPt();
    if (!s || !mp)
        return false;
    StreamReport &r = s->report();
    setCellText(RowMountPt, c, s->getMountPtName());
    const QString status = r.getStatusText();
    if (status == QLatin1String("Dead")) {
        setBackgroundIfDiffers(RowMountPt, c, kDead);
    } else {
        // Fresh data is green; it turns red over 90 s without data.
        const qint64 silentMs = s->health().getMsSinceLastData();
        // One point is lost per 900 ms of silence: 45000 ms gives 100 - 50 = 50, a yellowish
        // middle tone, and from 90000 ms on the result is held at 0. A negative time counts as 0
        // too and is drawn red.
        const int freshness = silentMs < 0 ? 0 : int(qMax<qint64>(0, 100 - silentMs / 900));
        setBackgroundIfDiffers(RowMountPt, c, shareColour(freshness));
    }
    setCellText(RowUpTime, c, status);
    QString input = r.getInputText();
    // An alias that differs from the real name hides that name in the top cell, so it is added in
    // brackets on a second line of the input cell.
    if (mp->hasAlias() && mp->alias() != mp->name())
        input += QStringLiteral("\n[") + mp->name() + QLatin1Char(']');
    setCellText(RowInput, c, input);
    setCellText(RowOutput, c, r.getOutputText());
    setCellText(RowClients, c, r.getClientsText());
    setCellText(RowBaseNum, c, slotKey(slot));
    markInputCell(RowInput, c, s);
    markOutputCell(RowOutput, c, s);
    // The first seconds after start-up pass without station reports.
    if (!m_skipToolTips && Clock::instance()->monotonicMs() - m_createdMs > 3000)
        item(RowMountPt, c)->setToolTip(r.getStationReport(nullptr, false, false, false));
    // Like the tool tip above, this works on a cell written earlier in this pass, so it belongs
    // after the setCellText calls.
    markHiddenCell(RowClients, c, mp);
    return true;
}

void PushedInStreamTable::onConnectActionTriggered()
{
    PushedInBoundData *source = getStation();
    if (!source)
        return;
    // The key is read before the disconnect because the slot may no longer be current, or no
    // longer exist, once the source has been closed. The column goes only when disconnectStream
    // reports success; otherwise it stays in the table.
    const QString key = slotKey(currentSlot());
    QString reason;
    if (source->disconnectStream(&reason))
        removeColumnOfKey(key);
}

void PushedInStreamTable::onClearStatsActionTriggered()
{
    PushedInBoundData *source = getStation();
    // The name for the log entry comes from the top cell, so the operator reads the same text as
    // in the table. The column is checked first because currentColumn() is -1 when nothing is
    // current.
    QTableWidgetItem *head = currentColumn() >= 0 ? item(RowMountPt, currentColumn()) : nullptr;
    if (!source || !head)
        return;
    source->resetConnectionStats();
    log(QStringLiteral("Push-In Stream: <b>%1</b> Connection stats data has been reset.").arg(head->text().toHtmlEscaped()),
        6);
}

void PushedInStreamTable::onHelpPageActionTriggered()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("/kb/knowledge-base/the-pushed-streams-tab/"));
}

void PushedInStreamTable::onHelpPageRevActionTriggered()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("/kb/knowledge-base/reserving-pushed-mountpoint/"));
}

// Opens the reservation dialog for the selected stream, either on its stored reservation or on a
// new one filled from the live stream. The dialog is shown with open(), which returns at once, so
// the follow-up work sits in a handler of accepted and must not rely on the local pointers of this
// method.
void PushedInStreamTable::onEditReservationActionTriggered()
{
    PushedInBoundData *source = getStation();
    PushedInReservations *store = m_server ? m_server->reservations() : nullptr;
    if (!source || !store)
        return;
    MountPt *mp = source->mountPt();
    auto *dialog = new ReservationSettingsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (source->hasReservation()) {
        if (m_verbose)
            log(QStringLiteral("Editing an active Reserved stream"), 4);
        // The store is searched by the real name when the stream has an alias and by the displayed
        // name otherwise.
        const int index = store->indexOfMountPt(mp->hasAlias() ? mp->name() : mp->displayName());
        if (index < 0) {
            // The dialog has not been shown yet, so WA_DeleteOnClose will not remove it; it has to
            // be deleted by hand on this path.
            delete dialog;
            return;
        }
        // The index selects the stored reservation to edit. The other branch passes -1, as there
        // is no entry yet, and hands over the stream's present parsing and logging states.
        dialog->initDialog(m_server, m_console, m_verbose, index, true, true, false);
    } else {
        log(QStringLiteral("Editing an active and not-Reserved stream"), 4);
        dialog->initDialog(m_server, m_console, m_verbose, -1, true, source->isParsing(), source->isLogging());
        // A new reservation starts with the stream's own caster entry, name and password, so that
        // the operator need not type again what the connected source already uses.
        dialog->loadCasterEntryFromStream(mp);
        dialog->setNameAndPassword(mp->displayName(), mp->password());
    }
    // Taken now because accepting the dialog can create the reservation, after which the question
    // would no longer tell an edit from a creation. The handler receives the answer by value and
    // does not touch the source.
    const bool existing = source->hasReservation();
    // The dialog can still be read here although it deletes itself on close: Qt defers that
    // deletion to the event loop, and accepted is emitted before it happens.
    connect(dialog, &QDialog::accepted, this, [this, dialog, existing]() {
        const QString name = dialog->mountPtEdit()->text();
        const int index = dialog->getReservationIndex();
        // Fetched again, not captured, because time has passed since the dialog was opened and the
        // server may have gone meanwhile.
        PushedInReservations *store = m_server ? m_server->reservations() : nullptr;
        // These are filled by the mail call when it succeeds. When no mail is wanted or queued
        // they may still be empty, and the stored contact label is used further down.
        QString email, contact, code;
        if (dialog->sendEmail() && m_server
            && m_server->stations().sendReservationRegistrationMail(index, &email, &contact, &code)) {
            // The values go in through a single arg() call, so a percent sign followed by a digit
            // inside a name or contact is not taken for another placeholder. They are escaped
            // because the log shows rich text.
            log((existing ? QStringLiteral("Edited the PUSH-In reservation for: <font color=blue><b>%1</b></font> "
                                           "Confirmation eMail queued for: <font color=green><b>%2  &lt;%3&gt;</b></font> ")
                          : QStringLiteral("Created the PUSH-In reservation for: <font color=blue><b>%1</b></font> "
                                           "Confirmation eMail queued for: <font color=green><b>%1 %2  &lt;%3&gt;</b></font> "))
                    .arg(name.toHtmlEscaped(), contact.toHtmlEscaped(), email.toHtmlEscaped()),
                2);
        } else {
            log(QStringLiteral("Edited the PUSH-In reservation for: <font color=blue><b>%1</b></font> ")
                    .arg(name.toHtmlEscaped()),
                2);
        }
        // store can be non-null only if m_server was, so this test also covers the use of m_server
        // below. The range check protects reservationAt from an index that no longer fits the
        // list.
        if (!store || index < 0 || index >= store->getCount())
            return;
        // Reached with both empty when the mail call did not supply them. The stored contact label
        // is then split into code, contact, email and company; the company part is not used
        // further.
        if (contact.isEmpty() && email.isEmpty()) {
            QString company;
            parseAccountLabel(store->reservationAt(index).contact, &code, &contact, &email, &company);
            // The label may carry the address in angle brackets; they are taken off so that the
            // cross-check compares the bare address.
            email.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        }
        // The operator's own check of the names and contact against the
        // accounts and other reservations; it names no password.
        const QString report =
            m_server->nameChecks().crossCheckReport(index, code, name, contact, email, QString(), QString(), true);
        if (!report.isEmpty())
            log(report, 2);
    });
    dialog->open();
}

// After the change the stock entries are set again from the stream, so their state follows what
// the source now does and not just the tick of the menu entry.
void PushedInStreamTable::onParseActionTriggered(bool on)
{
    PushedInBoundData *source = getStation();
    if (!source)
        return;
    source->setParsing(on);
    updateStockMenuState(getZIDE());
}

void PushedInStreamTable::onLoggingActionTriggered(bool on)
{
    if (PushedInBoundData *source = getStation())
        source->setLogging(on);
}

void PushedInStreamTable::onMonitorActionTriggered(bool on)
{
    StreamTable::onMonitorActionTriggered(on);
}

// ---- Push-Out ------------------------------------------------------------------

PushedOutStreamTable::PushedOutStreamTable(QWidget *parent) : StreamTable(parent)
{
    // Eight labels in the order of the Row constants. The iStr row is filled like the others but
    // hidden by fillColumn.
    m_rowLabels << QStringLiteral("Target") << QStringLiteral("Source") << QStringLiteral("Connected")
                << QStringLiteral("Source\nUpTime") << QStringLiteral("Connections") << QStringLiteral("Output")
                << QStringLiteral("iStr") << QStringLiteral("BaseNum");
}

int PushedOutStreamTable::registryKind() const
{
    return StreamSlotRegistry::PushOut;
}

// The target's base number identifies the column, because several slots may send the same source
// and the source's number would not tell them apart. The same key fills the BaseNum cell and finds
// the slot and column again on removal.
QString PushedOutStreamTable::slotKey(StreamSlot *slot) const
{
    MountPt *target = slot ? slot->targetMountPt() : nullptr;
    return target ? target->baseNumberText() : StreamTable::slotKey(slot);
}

// The caster entry of a pushed-out stream is that of its target, not of the local source it is fed
// from.
MountPt *PushedOutStreamTable::casterEntryMountPt(StreamSlot *slot) const
{
    return slot ? slot->targetMountPt() : nullptr;
}

QString PushedOutStreamTable::msgTypePhrase() const
{
    return QStringLiteral("A summary of the RTCM3 message types seen in PUSHED-Out stream");
}

void PushedOutStreamTable::addOwnEntries()
{
    // The connect and edit entries are kept as members because showContextMenu sets their text and
    // state from the selected slot each time the menu opens.
    m_connectAction = m_contextMenu->addAction(QStringLiteral("Connect"), this,
                                               &PushedOutStreamTable::onConnectActionTriggered);
    m_editAction = m_contextMenu->addAction(QStringLiteral("Edit"), this,
                                            &PushedOutStreamTable::onEditCasterActionTriggered);
    m_removeAction = m_contextMenu->addAction(QStringLiteral("Remove"), this, &PushedOutStreamTable::onRemoveActionTriggered);
    m_contextMenu->addAction(QStringLiteral("Reset Connection Stats"), this,
                             &PushedOutStreamTable::onClearStatsActionTriggered);
}

void PushedOutStreamTable::showEmptyMenu()
{
    QMenu *menu = temporaryMenu(this);
    menu->addAction(QStringLiteral("Add new Push-Out stream..."), this, &PushedOutStreamTable::onAddNewStreamTriggered);
    menu->addAction(QStringLiteral("Show me on the VESK support pages"), this,
                    &PushedOutStreamTable::onHelpPageActionTriggered);
    menu->popup(QCursor::pos());
}

void PushedOutStreamTable::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos);
    if (columnCount() == 0 || currentColumn() < 0 || selectedItems().isEmpty()) {
        showEmptyMenu();
        return;
    }
    StreamSlot *slot = currentSlot();
    if (!slot)
        return;
    // A non-zero connection state offers Disconnect and blocks Edit, so a slot that is still
    // trying to connect can be stopped but must be stopped before it is edited.
    // onConnectActionTriggered uses the same test, which keeps the text and the action in step.
    m_connectAction->setText(slot->connectionState() != 0 ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    m_editAction->setEnabled(slot->connectionState() == 0);
    updateStockMenuState(streamOf(slot));
    // The users of a pushed-out stream are at the remote caster.
    if (QAction *users = stockAction(QStringLiteral("View Stream Users")))
        users->setEnabled(false);
    m_contextMenu->popup(QCursor::pos());
}

// Builds one column from three sources: the target mount point, the local source with its stream,
// and the live push-out object, of which the last two may be absent. It returns false when either
// mount point is missing. The pass is not purely a display step, since it can restart a stopped
// retry timer.
bool PushedOutStreamTable::fillColumn(int c, StreamSlot *slot)
{
    MountPt *target = slot->targetMountPt();
    MountPt *own = slot->slotMountPt();
    if (!target || !own)
        return false;
    ProcessStream *s = streamOf(slot);
    const int state = slot->connectionState();
    setCellText(RowTarget, c, target->displayName());
    QString source = own->displayName();
    QString upTime = s ? s->report().getStatusText() : QString();
    // A source stream the caster table does not list is awaited.
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    // Without a caster table the source counts as not listed.
    const bool sourceListed = table && table->findMountPt(own->displayName(), false);
    if (!sourceListed && (!s || upTime.startsWith(QLatin1String("No Data")) || upTime.contains(QLatin1String("Dwn")))) {
        upTime = QStringLiteral("Awaiting Source");
        source += QStringLiteral("-??");
    }
    // Null when the slot holds no push-out object; the cells below then fall back to the slot's
    // own counter and leave out the UDP parts.
    auto *live = dynamic_cast<PushedOutBoundData *>(slot->slotObject());
    QString connected;
    switch (state) {
    case StreamSlot::Connecting: connected = QStringLiteral("Connecting..."); break;
    case StreamSlot::Reconnecting:
        // The countdown is shown for up to 20 attempts. From the 21st on, or without a live
        // object, the cell says "Retrying..." and the timer is not looked at here.
        if (live && live->getConnectionAttempts() <= 20) {
            // The time is in milliseconds and the division drops the fraction, so 7900 is shown as
            // "(7s)". A negative value means that no retry is pending; the cell then shows "(- -)"
            // and the timer is started again with 10000 ms.
            const int left = live->retryTimeRemaining();
            connected = QStringLiteral("Pending Retry...%1")
                            .arg(left >= 0 ? QStringLiteral("(%1s)").arg(left / 1000) : QStringLiteral("(- -)"));
            // A retrying slot whose timer stopped would wait for ever; the
            // table's pass starts it again.
            if (left < 0)
                live->startRetryTimer(10000);
        } else {
            connected = QStringLiteral("Retrying...");
        }
        break;
    case StreamSlot::ConnectedWithData:
    case StreamSlot::Disabled:
        // A stream that exists but has gone stale is reported as starved, even though the
        // connection to the remote caster still stands. Otherwise the cell gives the share of time
        // connected.
        connected = s && s->isStale()
            ? QStringLiteral("Data Starved")
            : ConnectionsList::percentText(slot->percentConnected());
        break;
    default: connected = QStringLiteral("Idle"); break;
    }
    setCellText(RowSource, c, source);
    setCellText(RowConnected, c, connected);
    setCellText(RowSourceUpTime, c, upTime);
    setCellText(RowConnections, c, live ? live->getConnectionsUdpText() : QString::number(slot->connectionCount()));
    // Either part may be empty: the stream's output needs a stream, the UDP bytes need a live
    // object.
    setCellText(RowOutput, c,
                (s ? s->report().getOutputText() : QString()) + (live ? live->getUdpBytesText() : QString()));
    setCellText(RowIStr, c, target->slotLabel());
    // Hides the row for the whole table, not just this column. The cell is still written, so its
    // text remains available to code that reads it.
    setRowHidden(RowIStr, true);
    setCellText(RowBaseNum, c, slotKey(slot));
    // A slot in state 0 or below is tinted as idle whatever its past share was. Above 0 the shade
    // follows the connected share, with the fraction cut off by the conversion to int.
    setBackgroundIfDiffers(RowTarget, c, state <= 0 ? kIdle : shareColour(int(slot->percentConnected())));
    // An idle DSRC slot marks its connections cell; white otherwise.
    setBackgroundIfDiffers(RowConnections, c,
                           live && live->isUdpActive() && state == StreamSlot::Idle ? kDsrcIdle : kKindsWhite);
    if (s && !m_skipToolTips)
        item(RowTarget, c)->setToolTip(s->report().getStationReport(nullptr, true, false, false));
    return true;
}

// Whatever the user ticked, parsing is switched off for this stream, a note points to the input
// side, and the entry is unticked again. The requested state is therefore ignored.
void PushedOutStreamTable::onParseActionTriggered(bool on)
{
    Q_UNUSED(on);
    StreamSlot *slot = currentSlot();
    if (!slot)
        return;
    ProcessStream *s = streamOf(slot);
    if (s)
        s->setParsing(false, false, false, true);
    log(QStringLiteral("Note: Parsing not used on the PUSH-Out Stream <b>%1</b> taken from <b>%2</b>, make any needed "
                       "ZIDE changes on the input side.")
            .arg(slot->targetMountPt() ? slot->targetMountPt()->displayName().toHtmlEscaped() : QString(),
                 slot->slotMountPt()->displayName().toHtmlEscaped()),
        4);
    if (QAction *parse = stockAction(QStringLiteral("Parse"))) {
        // The entry's signals are blocked while the tick is removed; otherwise a handler listening
        // for the toggle could be entered again from here.
        const QSignalBlocker quiet(parse);
        parse->setChecked(false);
    }
}

// Removal is split into a question and a lambda, because the answer may come after the slot has
// changed or gone. The lambda holds no slot pointer, just the key and name by value, and looks the
// slot up again before it acts.
void PushedOutStreamTable::onRemoveActionTriggered()
{
    StreamSlot *slot = currentSlot();
    if (!slot || !m_server)
        return;
    const QString key = slotKey(slot);
    // A PUSH-Out is known by where it sends: several may send one source.
    auto *out = dynamic_cast<PushedOutBoundData *>(slot->slotObject());
    // A target ABC on host h and port 2101 that is fed by XYZ reads "ABC at h:2101 (from XYZ)".
    // Without a live object the name of the source has to do.
    const QString name = out ? QStringLiteral("%1 at %2:%3 (from %4)")
                                   .arg(out->getTargetName(), out->getTargetHost())
                                   .arg(out->getTargetMountPt().port())
                                   .arg(slot->slotMountPt()->displayName())
                             : slot->slotMountPt()->displayName();
    auto remove = [this, key, name]() {
        StreamSlot *again = slotAgain(key, name);
        if (!again || !m_server)
            return;
        auto *live = dynamic_cast<PushedOutBoundData *>(again->slotObject());
        // Logged before removeSlot, because the wording depends on whether the live object still
        // has UDP active, and that object belongs to the slot about to be removed.
        log((live && live->isUdpActive() ? QStringLiteral("Push-Out Stream: <b>%1</b> removed, as well  as DSRC UDP "
                                                          "connections.")
                                         : QStringLiteral("Push-Out Stream: <b>%1</b> removed."))
                .arg(name.toHtmlEscaped()),
            6);
        // The order matters: the slot leaves the keeper first, so that the saved settings no
        // longer contain it, and the column follows by key. Saving before the removal would bring
        // the stream back at the next load.
        m_server->slotKeeper().removeSlot(again);
        m_server->slotGroups().savePushOutSettings();
        removeColumnOfKey(key);
    };
    // With the warning turned off in the settings the same lambda runs at once, so both ways share
    // one removal path.
    if (!m_server->settings().warnOnSlotDelete()) {
        remove();
        return;
    }
    confirmRemoveStream(name, [remove](bool yes) {
        if (yes)
            remove();
    });
}

void PushedOutStreamTable::onConnectActionTriggered()
{
    auto *out = dynamic_cast<PushedOutBoundData *>(currentSlot() ? currentSlot()->slotObject() : nullptr);
    if (!out) {
        if (m_console)
            m_console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                                QStringLiteral("Odd, PushedOutStreamTable::onConnectActionTriggered() - no Station ptr"),
                                false, 4, 0);
        return;
    }
    // Uses the same non-zero test as the menu text, but on the state at the time of the click. If
    // the state changed while the menu was open, the action follows the present state, not the
    // text shown.
    if (out->connectionState() != 0)
        out->disconnectStream();
    else
        out->establishConnection(false, 9, false, true);
}

void PushedOutStreamTable::onEditCasterActionTriggered()
{
    auto *out = dynamic_cast<PushedOutBoundData *>(currentSlot() ? currentSlot()->slotObject() : nullptr);
    if (!out || !m_server)
        return;
    // The dialog holds the slot by QPointer and stores its own changes.
    OutputConnectionDialog dialog(this, out, false);
    dialog.setUpSlot(m_server, m_console, m_verbose);
    // exec() blocks until the dialog closes. The out pointer is not used after it, so no second
    // lookup is needed here, unlike in the handlers that apply the dialog's result themselves.
    dialog.exec();
}

void PushedOutStreamTable::onAddNewStreamTriggered()
{
    if (!m_server)
        return;
    // The null slot tells the dialog that there is no existing stream to edit.
    OutputConnectionDialog dialog(this, nullptr, false);
    dialog.setUpSlot(m_server, m_console, m_verbose);
    dialog.exec();
}

void PushedOutStreamTable::onClearStatsActionTriggered()
{
    StreamSlot *slot = currentSlot();
    QTableWidgetItem *head = currentColumn() >= 0 ? item(RowTarget, currentColumn()) : nullptr;
    if (!slot || !head)
        return;
    // The counters are reset on the slot, not on a live object, so this also works for a slot that
    // has none at the moment.
    slot->resetConnectionStats();
    log(QStringLiteral("Push-Out Stream: <b>%1</b> Connection stats data has been reset.")
            .arg(head->text().toHtmlEscaped()),
        6);
}

void PushedOutStreamTable::onHelpPageActionTriggered()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("/kb/knowledge-base/the-pushed-streams-tab/"));
}

// ---- Relay, Serial, Raw TCP: their shared entries ----------------------------------

void ConfiguredStreamTable::addOwnEntries()
{
    // The connect, edit and add handlers are supplied by the concrete tables; the remove, reset
    // and help handlers are shared. The serial table builds its own set of entries instead of
    // calling this method, while the relay table calls it and appends one more.
    m_connectAction = m_contextMenu->addAction(QStringLiteral("Connect"), this,
                                               &ConfiguredStreamTable::onConnectActionTriggered);
    m_editAction = m_contextMenu->addAction(QStringLiteral("Edit"), this, &ConfiguredStreamTable::onEditActionTriggered);
    m_removeAction = m_contextMenu->addAction(QStringLiteral("Remove"), this, &ConfiguredStreamTable::onRemoveActionTriggered);
    m_contextMenu->addAction(QStringLiteral("Reset Connection Stats"), this,
                             &ConfiguredStreamTable::onClearStatsActionTriggered);
}

// The concrete table supplies the text of the add entry and, through helpTopic(), the page that
// the help entry opens.
void ConfiguredStreamTable::showEmptyMenu()
{
    QMenu *menu = temporaryMenu(this);
    menu->addAction(addText(), this, &ConfiguredStreamTable::onAddNewStreamTriggered);
    menu->addAction(QStringLiteral("Show me on the VESK support pages"), this,
                    &ConfiguredStreamTable::onHelpPageActionTriggered);
    menu->popup(QCursor::pos());
}

void ConfiguredStreamTable::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos);
    if (columnCount() == 0 || currentColumn() < 0 || selectedItems().isEmpty()) {
        showEmptyMenu();
        return;
    }
    StreamSlot *slot = currentSlot();
    if (!slot)
        return;
    // setConnectEntry is the concrete table's part: it sets the connect and edit entries by that
    // source's own idea of being active. The menu opens even if the slot has no stream.
    setConnectEntry(slot);
    updateStockMenuState(streamOf(slot));
    m_contextMenu->popup(QCursor::pos());
}

void ConfiguredStreamTable::onRemoveActionTriggered()
{
    StreamSlot *slot = currentSlot();
    if (!slot || !m_server)
        return;
    // Key, name and kind are copied while the slot surely exists. The lambda may run after a
    // confirmation, and saveGroupOf needs the kind when the slot has already been removed.
    const QString key = slotKey(slot);
    const QString name = slot->slotMountPt()->displayName();
    const int kind = slot->slotKind();
    auto remove = [this, key, name, kind]() {
        StreamSlot *again = slotAgain(key, name);
        if (!again || !m_server)
            return;
        // The source is closed before its slot is taken away, so that nothing is still delivering
        // data into a slot being removed. Saving follows the removal so that the stored group no
        // longer lists it.
        again->closeSource();
        m_server->slotKeeper().removeSlot(again);
        m_server->slotGroups().saveGroupOf(kind);
        removeColumnOfKey(key);
        log(removedText(name.toHtmlEscaped()), 6);
    };
    if (!m_server->settings().warnOnSlotDelete()) {
        remove();
        return;
    }
    // The lambda is copied into the callback, which keeps its captured values alive until the
    // question is answered. An answer of no leaves the slot, the settings and the column
    // untouched.
    confirmRemoveStream(name, [remove](bool yes) {
        if (yes)
            remove();
    });
}

void ConfiguredStreamTable::onClearStatsActionTriggered()
{
    StreamSlot *slot = currentSlot();
    if (!slot)
        return;
    slot->resetConnectionStats();
    log(resetText(slot->slotMountPt()->displayName().toHtmlEscaped()), 6);
}

void ConfiguredStreamTable::onHelpPageActionTriggered()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(helpTopic());
}

// ---- Relay -------------------------------------------------------------------------

RelayStreamTable::RelayStreamTable(QWidget *parent) : ConfiguredStreamTable(parent)
{
    m_rowLabels << QStringLiteral("MountPt") << QStringLiteral("Connected") << QStringLiteral("UpTime")
                << QStringLiteral("Connections") << QStringLiteral("Input") << QStringLiteral("Output")
                << QStringLiteral("Clients") << QStringLiteral("BaseNum");
}

int RelayStreamTable::registryKind() const
{
    return StreamSlotRegistry::Relay;
}

QString RelayStreamTable::msgTypePhrase() const
{
    return QStringLiteral("A summary of the message types found in the");
}

// The name is placed in rich text as it stands; onRemoveActionTriggered passes it already
// HTML-escaped, so it must not be escaped again here.
QString RelayStreamTable::removedText(const QString &name) const
{
    return QStringLiteral("Remote Stream: <b>%1</b> removed.").arg(name);
}

QString RelayStreamTable::resetText(const QString &name) const
{
    return QStringLiteral("Remote-Relay Stream: <b>%1</b> Connection stats data has been reset.").arg(name);
}

// Unlike the Push-In and Push-Out versions, this one does not refuse a slot without a stream: the
// stream's cells become empty and the relay's cells fall back to "Idle" and the slot's own
// connection count. A configured relay thus stays visible while it is not running.
bool RelayStreamTable::fillColumn(int c, StreamSlot *slot)
{
    MountPt *mp = slot->slotMountPt();
    ProcessStream *s = streamOf(slot);
    auto *relay = dynamic_cast<relayBaseStation *>(slot->slotObject());
    setCellText(RowMountPt, c, mp->displayName());
    setCellText(RowConnected, c, relay ? relay->getShortStatusText() : QStringLiteral("Idle"));
    setCellText(RowUpTime, c, s ? s->report().getStatusText() : QString());
    setCellText(RowConnections, c, relay ? relay->getConnectionsText() : QString::number(slot->connectionCount()));
    setCellText(RowInput, c, s ? s->report().getInputText() : QString());
    setCellText(RowOutput, c, s ? s->report().getOutputText() : QString());
    setCellText(RowClients, c, s ? s->report().getClientsText() : QString());
    setCellText(RowBaseNum, c, slotKey(slot));
    // The cast to int cuts off the fraction, so a share of 99.9 percent is shaded as 99. An idle
    // relay gets the idle tint regardless of its share.
    const bool idle = slot->connectionState() <= 0;
    setBackgroundIfDiffers(RowMountPt, c, idle ? kIdle : shareColour(int(slot->percentConnected())));
    markInputCell(RowInput, c, s);
    markOutputCell(RowOutput, c, s);
    markHiddenCell(RowClients, c, mp);
    if (s && !m_skipToolTips)
        item(RowMountPt, c)->setToolTip(s->report().getStationReport(nullptr, false, false, false));
    return true;
}

// ---- Serial --------------------------------------------------------------------------

SerialStreamTable::SerialStreamTable(QWidget *parent) : ConfiguredStreamTable(parent)
{
    m_rowLabels << QStringLiteral("MountPt") << QStringLiteral("COM") << QStringLiteral("UpTime")
                << QStringLiteral("Input") << QStringLiteral("Output") << QStringLiteral("Logged")
                << QStringLiteral("Clients") << QStringLiteral("BaseNum");
}

int SerialStreamTable::registryKind() const
{
    return StreamSlotRegistry::Serial;
}

QString SerialStreamTable::removedText(const QString &name) const
{
    return QStringLiteral("Serial Stream: <b>%1</b> removed.").arg(name);
}

QString SerialStreamTable::resetText(const QString &name) const
{
    return QStringLiteral("Serial Stream: <b>%1</b> Connection stats data has been reset.").arg(name);
}

// Fills a column for a configured port whether or not it is open. Without a stream the mount point
// supplies the name, and without a serial object it supplies the port name, while the status reads
// "Ready".
bool SerialStreamTable::fillColumn(int c, StreamSlot *slot)
{
    MountPt *mp = slot->slotMountPt();
    ProcessStream *s = streamOf(slot);
    auto *serial = dynamic_cast<serialBaseStation *>(slot->slotObject());
    setCellText(RowMountPt, c, s ? s->getMountPtName() : mp->displayName());
    setCellText(RowCom, c, serial ? serial->portName() : mp->serialPortName());
    setCellText(RowUpTime, c, serial ? serial->getStatusText() : QStringLiteral("Ready"));
    setCellText(RowInput, c, s ? s->report().getInputText() : QString());
    setCellText(RowOutput, c, s ? s->report().getOutputText() : QString());
    setCellText(RowLogged, c, s ? s->report().getLoggedText() : QString());
    setCellText(RowClients, c, s ? s->report().getClientsText() : QString());
    setCellText(RowBaseNum, c, slotKey(slot));
    // Open and fresh is green (yellow-green in its first 5 s); connecting is
    // amber; closed or stale is red.
    const bool open = s && !s->isStale() && serial && serial->getStatusText() != QLatin1String("Ready")
        && serial->getStatusText() != QLatin1String("Connecting...");
    QColor head;
    // Whole seconds are compared, so 5999 ms still counts as 5 and gives yellow-green; plain green
    // begins at 6000 ms.
    if (open)
        head = s->getUpTimeMs() / 1000 > 5 ? QColor(50, 255, 30) : QColor(200, 255, 30);
    else
        head = serial && serial->getStatusText() == QLatin1String("Connecting...") ? QColor(240, 220, 50)
                                                                                   : QColor(255, 50, 30);
    setBackgroundIfDiffers(RowMountPt, c, head);
    markInputCell(RowInput, c, s);
    markOutputCell(RowOutput, c, s);
    markHiddenCell(RowClients, c, mp);
    if (s && !m_skipToolTips)
        item(RowMountPt, c)->setToolTip(s->report().getStationReport(nullptr, false, false, false));
    return true;
}

// ---- Raw TCP ---------------------------------------------------------------------------

RawTcpTable::RawTcpTable(QWidget *parent) : ConfiguredStreamTable(parent)
{
    m_rowLabels << QStringLiteral("Port") << QStringLiteral("MountPt") << QStringLiteral("Status")
                << QStringLiteral("UpTime") << QStringLiteral("Input") << QStringLiteral("Output")
                << QStringLiteral("Clients") << QStringLiteral("BaseNum");
}

int RawTcpTable::registryKind() const
{
    return StreamSlotRegistry::RawTcp;
}

QString RawTcpTable::removedText(const QString &name) const
{
    return QStringLiteral("Raw TCP/IP Stream: <b>%1</b> removed.").arg(name);
}

QString RawTcpTable::resetText(const QString &name) const
{
    return QStringLiteral("Raw TCP/IP Stream: <b>%1</b> Connection stats data has been reset.").arg(name);
}

bool RawTcpTable::fillColumn(int c, StreamSlot *slot)
{
    MountPt *mp = slot->slotMountPt();
    auto *raw = dynamic_cast<RawTcpServer *>(slot->slotObject());
    // The stream is used only while a source is connected. With s null, the input and output texts
    // and the tool tip below keep their last contents, although the slot may still own a stream
    // object.
    ProcessStream *s = raw && raw->isConnected() ? streamOf(slot) : nullptr;
    setCellText(RowPort, c, QString::number(raw ? raw->getPort() : mp->port()));
    setCellText(RowMountPt, c, raw ? raw->getDisplayName() : mp->displayName());
    setCellText(RowStatus, c, raw ? raw->getStatusText() : QStringLiteral("Offline"));
    setCellText(RowUpTime, c, raw ? raw->getUpText() : QString());
    // The stream's counts stay as they were while no source is connected.
    if (s) {
        setCellText(RowInput, c, s->report().getInputText());
        setCellText(RowOutput, c, s->report().getOutputText());
    } else {
        // A new column has no cell here yet, so an empty one is made; an existing cell is left
        // alone and keeps the last count. The marking calls further down can then work on cells
        // that exist.
        if (!item(RowInput, c))
            setCellText(RowInput, c, QString());
        if (!item(RowOutput, c))
            setCellText(RowOutput, c, QString());
    }
    setCellText(RowClients, c, raw ? raw->getClientsText() : QString());
    setCellText(RowBaseNum, c, slotKey(slot));
    // Connected is tested before listening, because a server may be both: green means a source is
    // connected, yellow that the port waits for one, and red that it is neither connected nor
    // listening.
    const QColor head = raw && raw->isConnected() ? QColor(20, 220, 10)
        : raw && raw->isListening()               ? QColor(240, 245, 75)
                                                  : QColor(245, 75, 80);
    setBackgroundIfDiffers(RowMountPt, c, head);
    markInputCell(RowInput, c, s);
    markOutputCell(RowOutput, c, s);
    markHiddenCell(RowClients, c, mp);
    if (s && !m_skipToolTips)
        item(RowMountPt, c)->setToolTip(s->report().getStationReport(nullptr, false, false, false));
    return true;
}

// ---- connecting ---------------------------------------------------------------------------

void RelayStreamTable::setConnectEntry(StreamSlot *slot)
{
    // A non-zero state counts as active, which includes a relay that is still trying to connect:
    // it can be stopped but not edited.
    const bool active = slot->connectionState() != 0;
    m_connectAction->setText(active ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    m_editAction->setEnabled(!active);
    // While idle the entry keeps its last state.
    if (active)
        m_viewCertAction->setEnabled(slot->slotMountPt()->isSecure());
}

// An active relay is stopped. An idle one is first reloaded from its stored settings, and if the
// reload reports false the retry logic is started directly on the relay, so that the click still
// leads to an attempt.
void RelayStreamTable::onConnectActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *relay = slot ? dynamic_cast<relayBaseStation *>(slot->slotObject()) : nullptr;
    if (!relay || !m_server)
        return;
    if (relay->connectionState() != 0) {
        relay->stopConnection();
        return;
    }
    // The slot's own stored group, found from the slot itself (never by a
    // name, which a relay with a vanity name or an alias would not match).
    if (!m_server->slotLoader().reloadRelaySlot(relay, true))
        relay->invokeRetryConnectLogic();
}

// The shared entries come first, because the certificate entry is appended below them and
// setConnectEntry needs the members they set.
void RelayStreamTable::addOwnEntries()
{
    ConfiguredStreamTable::addOwnEntries();
    m_viewCertAction = m_contextMenu->addAction(QStringLiteral("View Secure CERT used"), this,
                                                &RelayStreamTable::onViewCertActionTriggered);
}

void RelayStreamTable::onEditActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *relay = slot ? dynamic_cast<relayBaseStation *>(slot->slotObject()) : nullptr;
    if (!relay || !m_server)
        return;
    // Key and name are taken before the modal dialog, since the slot pointer must not be used
    // afterwards: an accepted edit may put another slot in its place.
    const QString key = slotKey(slot);
    QTableWidgetItem *head = item(RowMountPt, currentColumn());
    const QString name = head ? head->text() : slot->slotMountPt()->displayName();
    // Runs modal; the dialog holds the slot by QPointer and, on OK, puts the
    // edited slot in its place under the same base number.
    RelayTableDialog dialog(false, slotIndexByKey(key), name, this);
    dialog.initNewEntry(m_server, m_console, m_verbose, m_tableReader);
    // exec() runs the event loop, so the server may go while the dialog is open; it is tested
    // again before use.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!m_server)
        return;
    if (accepted) {
        // The caster tables are invalidated when the edited slot can still be found under its key,
        // so that they are built anew with the changed entry.
        if (slotAgain(key, name)) {
            if (CasterTableManagement *table = m_server->casterTable())
                table->invalidateTables();
        }
    }
    // Runs after Cancel as well as after OK, so the stored relay group matches the slots in memory
    // in both cases.
    m_server->slotGroups().saveRelaySettings();
}

void RelayStreamTable::onAddNewStreamTriggered()
{
    if (!m_server)
        return;
    // The wizard creates, starts and saves the slot.
    RelayedConfigWizard wizard(this);
    wizard.setUpPages(m_server, m_console, m_verbose, m_tableReader);
    wizard.exec();
}

// Shows the peer certificates of a relay, or logs why there is nothing to show. An empty chain on
// a secure mount point is reported as an exemption and on a plain one as no secure connection. A
// chain that is present is shown only if the mount point is secure and the relay is connected with
// data.
void RelayStreamTable::onViewCertActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *relay = slot ? dynamic_cast<relayBaseStation *>(slot->slotObject()) : nullptr;
    if (!relay)
        return;
    MountPt *mp = slot->slotMountPt();
    const QString name = mp->displayName().toHtmlEscaped();
    log(QStringLiteral("Displaying a dialog with the secure connection details for <b>%1</b>.").arg(name), 6);
    const QList<QSslCertificate> chain = relay->getPeerCertChain();
    if (chain.isEmpty()) {
        if (mp->isSecure())
            log(QStringLiteral("Caster %1 for MountPt <b>%2</b> was granted an CERT exemption.")
                    .arg(mp->ipPortText(false).remove(QLatin1Char(' ')).toHtmlEscaped(), name),
                6);
        else
            log(QStringLiteral("Sorry, MountPt <b>%1</b> does not have an active secure connection.").arg(name), 6);
        return;
    }
    if (!mp->isSecure() || !relay->isConnectedWithData()) {
        log(QStringLiteral("Sorry, MountPt <b>%1</b> is not active, no details.").arg(name), 6);
        return;
    }
    const QString title = QStringLiteral("Certificate Info for: %1:%2").arg(unpadIpText(mp->ipAddress())).arg(mp->port());
    // A function set in m_certShower receives the title and chain in place of the built-in window,
    // which is then not created.
    if (m_certShower) {
        m_certShower(title, chain);
        return;
    }
    // The window is shown without blocking, so it must outlive this method; it is created on the
    // heap and deletes itself when closed.
    auto *info = new CertificateInfo(this);
    info->setAttribute(Qt::WA_DeleteOnClose);
    info->setCertificateChain(chain);
    info->setWindowTitle(title);
    info->show();
}

// Finds an entry by its exact present text and returns the first match, or null. Entries that
// change their text have to be asked for by the current one: after a connect, "Connect" is no
// longer found but "Disconnect" is.
QAction *SerialStreamTable::ownAction(const QString &text) const
{
    if (m_contextMenu)
        for (QAction *a : m_contextMenu->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

void SerialStreamTable::addOwnEntries()
{
    // The set is built without the shared version because the serial menu has its own order and
    // wording and more entries. The members must still be assigned, as setConnectEntry switches
    // them by the state of the port.
    m_connectAction = m_contextMenu->addAction(QStringLiteral("Connect"), this,
                                               &SerialStreamTable::onConnectActionTriggered);
    m_removeAction = m_contextMenu->addAction(QStringLiteral("Remove Stream"), this,
                                              &SerialStreamTable::onRemoveActionTriggered);
    m_contextMenu->addAction(QStringLiteral("Reset Connection Stats"), this,
                             &SerialStreamTable::onClearStatsActionTriggered);
    m_contextMenu->addSeparator();
    m_editAction = m_contextMenu->addAction(QStringLiteral("Edit Caster Entry"), this,
                                            &SerialStreamTable::onEditActionTriggered);
    m_configureAction = m_contextMenu->addAction(QStringLiteral("Serial port configuration"), this,
                                                 &SerialStreamTable::onConfigureActionTriggered);
    m_commandsAction = m_contextMenu->addAction(QStringLiteral("Serial commands..."), this,
                                                &SerialStreamTable::onDeviceSetupActionTriggered);
}

// The GGA entry closes the menu, after the stock entries.
void SerialStreamTable::addTrailingEntries()
{
    m_contextMenu->addSeparator();
    // The entry reacts to being triggered by the user. Its tick is only a display, set again from
    // the data log whenever the menu opens.
    m_ggaAction = m_contextMenu->addAction(QStringLiteral("Show NMEA $GPGGA details"), this,
                                           &SerialStreamTable::onShowNMEA_GGA);
    m_ggaAction->setCheckable(true);
    m_ggaAction->setToolTip(QStringLiteral("When checked, $GPGGA values are displayed in a small window"));
}

void SerialStreamTable::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos);
    if (columnCount() == 0 || currentColumn() < 0 || selectedItems().isEmpty()) {
        showEmptyMenu();
        return;
    }
    StreamSlot *slot = currentSlot();
    ProcessStream *s = streamOf(slot);
    if (!s)
        return;
    setConnectEntry(slot);
    if (m_ggaAction) {
        // The tick is brought in line with the data log without signals, so that showing the menu
        // does not itself count as a change of the setting.
        const QSignalBlocker quiet(m_ggaAction);
        m_ggaAction->setChecked(s->dataLog().isShowingGga());
    }
    updateStockMenuState(s);
    m_contextMenu->popup(QCursor::pos());
}

void SerialStreamTable::onEditActionTriggered()
{
    auto *serial = dynamic_cast<serialBaseStation *>(currentSlot() ? currentSlot()->slotObject() : nullptr);
    if (!serial)
        return;
    // The editor applies an accepted entry and saves the serial slots.
    if (SerialCasterEntryEditor::setUpCasterDetails(serial, this))
        emit itemSelectionChanged();
}

void SerialStreamTable::onConfigureActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *serial = slot ? dynamic_cast<serialBaseStation *>(slot->slotObject()) : nullptr;
    if (!serial)
        return;
    const QString key = slotKey(slot);
    // A port list set from outside is used as it is. Otherwise one for the system's ports is made
    // on first use; m_systemPorts owns it, and m_ports merely points to it and is reused by later
    // calls.
    if (!m_ports) {
        if (!m_systemPorts)
            m_systemPorts.reset(new SystemSerialPorts);
        m_ports = m_systemPorts.get();
    }
    SerialSettingsDialog dialog(m_ports, this);
    dialog.setWindowTitle(QStringLiteral("Which port is this device on..."));
    // Preselects the port the slot uses now, so that accepting the dialog unchanged keeps the same
    // port.
    dialog.selectPort(serial->portSettings().name);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The slot may have gone while the dialog was open.
    auto *again = dynamic_cast<serialBaseStation *>(slotAgain(key, serial->slotMountPt()->displayName()));
    if (again)
        again->setPortSettings(dialog.currentSettings());
}

// Needs the store of command files as well as the serial slot. The dialog starts with the set-up
// and tear-down paths now in use, and both are written back together after OK; Cancel changes
// neither.
void SerialStreamTable::onDeviceSetupActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *serial = slot ? dynamic_cast<serialBaseStation *>(slot->slotObject()) : nullptr;
    if (!serial || !serial->commandFiles())
        return;
    const QString key = slotKey(slot);
    const QString name = serial->slotMountPt()->displayName();
    SerialCommandsDialog dialog(serial->commandFiles(), this);
    dialog.loadFiles(serial->setUpFilePath(), serial->tearDownFilePath());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The slot is looked up again by the key and name saved above, because it may have been
    // removed while exec() ran the event loop. If it is gone, the chosen paths are dropped.
    auto *again = dynamic_cast<serialBaseStation *>(slotAgain(key, name));
    if (!again)
        return;
    again->setSetUpFilePath(dialog.setUpPathText());
    again->setTearDownFilePath(dialog.tearDownPathText());
}

void SerialStreamTable::onShowNMEA_GGA()
{
    ProcessStream *s = streamOf(currentSlot());
    if (!s)
        return;
    // The new state is the opposite of the data log's own, not the tick of the menu entry, so the
    // two cannot drift apart. Switching off also closes the display, which would otherwise stay
    // open with old values.
    const bool on = !s->dataLog().isShowingGga();
    s->dataLog().setShowGga(on);
    if (!on)
        s->dataLog().closeGgaDisplay();
    log(QStringLiteral("Display of NMEA-183 $GPGGA Sentences for <b>%1</b> has been <b>%2</b>")
            .arg(s->getMountPt()->displayName().toHtmlEscaped(),
                 on ? QStringLiteral("Enabled") : QStringLiteral("Disabled")),
        4);
}

void SerialStreamTable::onAddNewStreamTriggered()
{
    if (!m_server)
        return;
    SerialConfigWizard wizard(this);
    wizard.setUpPages(m_server, m_console, m_verbose);
    // Only an accepted wizard can have added a slot; the signal then makes listeners to the
    // selection look again.
    if (wizard.exec() == QDialog::Accepted)
        emit itemSelectionChanged();
}

// Follows the shared removal but asks in each case, without looking at the delete warning in the
// settings, and does nothing for a slot without a stream. The kind need not be saved beforehand
// because it is fixed here.
void SerialStreamTable::onRemoveActionTriggered()
{
    StreamSlot *slot = currentSlot();
    if (!slot || !m_server || !streamOf(slot))
        return;
    const QString key = slotKey(slot);
    const QString name = slot->slotMountPt()->displayName();
    confirmRemoveStream(name, [this, key, name](bool yes) {
        if (!yes)
            return;
        StreamSlot *again = slotAgain(key, name);
        if (!again || !m_server)
            return;
        // Closing comes first so that the port is released before the slot goes; the group is
        // saved after the removal, so the removed stream is not stored again.
        again->closeSource();
        m_server->slotKeeper().removeSlot(again);
        m_server->slotGroups().saveGroupOf(MountPtType::Serial);
        removeColumnOfKey(key);
        log(removedText(name.toHtmlEscaped()), 6);
    });
}

void SerialStreamTable::setConnectEntry(StreamSlot *slot)
{
    auto *serial = dynamic_cast<serialBaseStation *>(slot->slotObject());
    // A slot that waits for its lost port is up as far as the operator is
    // concerned: Disconnect ends its tries.
    const bool open = serial && (serial->isPortOpen() || serial->isAwaitingPort());
    // Without a serial object there is nothing to connect, so this entry and the four below are
    // disabled together.
    m_connectAction->setEnabled(serial != nullptr);
    m_connectAction->setText(open ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // An open port's configuration, commands, entry and slot stay as they are.
    for (QAction *a : {m_configureAction, m_removeAction, m_editAction, m_commandsAction})
        if (a)
            a->setEnabled(serial && !open);
}

// Acts as a switch on the same condition as setConnectEntry: an open or awaited port is
// disconnected, otherwise the two required settings are checked and the port is opened.
void SerialStreamTable::onConnectActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *serial = slot ? dynamic_cast<serialBaseStation *>(slot->slotObject()) : nullptr;
    if (!serial)
        return;
    QString status;
    if (serial->isPortOpen() || serial->isAwaitingPort()) {
        serial->disconnectPort(&status);
        log(status, 4);
        // The text is changed here at once and is set again from the port's state the next time
        // the menu opens.
        m_connectAction->setText(QStringLiteral("Connect"));
        if (ProcessStream *s = serial->getProcessStream())
            s->dataLog().closeGgaDisplay();
        return;
    }
    // Shows a message through the replaceable m_asker; the answer is ignored because there is
    // nothing to decide.
    const auto error = [this](const QString &text) { m_asker(this, QStringLiteral("Error!"), text, [](bool) {}); };
    // The caster entry is checked before the port, so a slot lacking both reports the missing
    // entry first. In both cases the port is left unopened.
    if (serial->casterEntryFields().mountPt.isEmpty()) {
        error(QStringLiteral("Caster entry table is not set up"));
        return;
    }
    if (serial->portName().isEmpty()) {
        error(QStringLiteral("Serial port is not set up"));
        return;
    }
    // The text changes only if the port really opened; after a failed attempt the entry still
    // offers Connect.
    if (serial->connectPort(&status))
        m_connectAction->setText(QStringLiteral("Disconnect"));
}

// Edits the caster entry of a raw TCP slot in a modal dialog and, unlike the relay and push-out
// handlers, copies the result into the slot itself. Nothing is written to the slot until the
// dialog has been accepted and the slot found again.
void RawTcpTable::onEditActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *raw = slot ? dynamic_cast<RawTcpServer *>(slot->slotObject()) : nullptr;
    if (!raw || !m_server)
        return;
    const QString key = slotKey(slot);
    MountPt *mp = slot->slotMountPt();
    const QString name = mp->displayName();
    CasterEntryDialog dialog(window());
    dialog.init(m_console, mp, m_verbose, true, m_server, true);
    const ServerSettings &home = m_server->settings();
    // The defaults are handed over first, then the slot's own entry, and showEntryFields comes
    // after both so that the form shows them.
    dialog.setDefaultValues(home.homeCityState(), home.homeCountry(), home.homeLat(), home.homeLon(),
                            QStringLiteral("VESK"), QStringLiteral("kNTRIP"), false);
    dialog.setEntryFields(raw->getCasterEntryFields());
    dialog.showEntryFields();
    dialog.setWindowTitle(QStringLiteral("Data Entry for Caster Table, slot #%1").arg(mp->slotLabel()));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (m_verbose)
        log((accepted ? QStringLiteral("User clicked <b>OK</b> in casterEntryDia() call")
                      : QStringLiteral("User clicked <b>CANCEL</b> in casterEntryDia() call"))
                + dialog.summaryText(),
            6);
    if (!accepted || !m_server)
        return;
    // The slot may have gone while the dialog was open.
    auto *again = dynamic_cast<RawTcpServer *>(slotAgain(key, name));
    if (!again)
        return;
    // The mount point is taken from the slot just found; the mp read before the dialog may belong
    // to a slot that is gone.
    MountPt *now = again->slotMountPt();
    QString line;
    dialog.buildStrLine(&line);
    const CasterEntryFields fields = dialog.entryFields();
    now->setStrLine(line, true);
    // Name and alias both receive the entered mount point, so the displayed name and the real name
    // agree after an edit.
    now->setName(fields.mountPt);
    now->setAlias(fields.mountPt);
    now->setHidden(fields.hidden);
    again->setCasterEntryFields(fields);
    log(QStringLiteral("Caster entry for: %1 <b>%2</b> is <br>&nbsp;&nbsp;%3")
            .arg(now->slotLabel().toHtmlEscaped(), now->displayName().toHtmlEscaped(),
                 now->strLine(true, false).toHtmlEscaped()),
        4);
    // Saved last, once the mount point and the server both hold the new entry, so that the stored
    // group contains the whole change.
    m_server->slotGroups().saveRawTcpSettings();
}

void RawTcpTable::onAddNewStreamTriggered()
{
    if (!m_server)
        return;
    const QString address = unpadIpText(m_server->casterAddress(0, -1).trimmed());
    // Text shown in the dialog: address and port joined by a colon, or "This machine" when the
    // caster has no particular address set.
    const QString host = address.isEmpty() ? QStringLiteral("This machine")
                                           : QStringLiteral("%1:%2").arg(address).arg(m_server->casterPort(0, -1));
    // The dialog creates the slot and starts it listening when accepted.
    RawTcpSettingsDialog dialog(host, this);
    dialog.initNewSlot(m_server, m_console, m_verbose);
    dialog.setIpGuard(m_ipGuard);
    dialog.exec();
}

void RawTcpTable::setConnectEntry(StreamSlot *slot)
{
    auto *raw = dynamic_cast<RawTcpServer *>(slot->slotObject());
    m_connectAction->setEnabled(raw != nullptr);
    // The entry goes by listening, not by a connected source, so a server that is waiting for its
    // first connection can be stopped too.
    m_connectAction->setText(raw && raw->isListening() ? QStringLiteral("Stop") : QStringLiteral("Start"));
    // A connected source's entry is not edited under it.
    m_editAction->setEnabled(raw && !(raw->isConnected() && raw->isListening()));
}

void RawTcpTable::onConnectActionTriggered()
{
    StreamSlot *slot = currentSlot();
    auto *raw = slot ? dynamic_cast<RawTcpServer *>(slot->slotObject()) : nullptr;
    // The console is required here as well, because both branches write an entry to it.
    if (!raw || !m_server || !m_console)
        return;
    const QString address = m_server->casterAddress(0, 0);
    const quint16 port = raw->getPort();
    // While a source is connected the entries carry the stream's own tags.
    const bool connected = raw->isConnected();
    // Owner and tag are fixed before the server is stopped or started, since stopping ends the
    // connection they depend on. A stop with a source connected is thus logged under that stream,
    // and otherwise under SYS.
    const QString owner = connected ? slot->slotMountPt()->slotLabel() : QStringLiteral("SYS");
    const QString tag = connected ? slot->slotMountPt()->displayName() : QStringLiteral("SYS");
    if (raw->isListening()) {
        raw->stopServer();
        m_console->addEntry(owner, tag,
                            QStringLiteral("Raw TCP/IP server was stopped by operator, IP: %1:%2 [%3]")
                                .arg(address.toHtmlEscaped())
                                .arg(port)
                                .arg(tag.toHtmlEscaped()),
                            false, 6, 0);
        m_connectAction->setText(QStringLiteral("Start"));
        return;
    }
    raw->startServer(address, port);
    // Holds until the menu is next opened, when setConnectEntry sets the text again from whether
    // the server is listening.
    m_connectAction->setText(QStringLiteral("Stop"));
    m_console->addEntry(owner, tag,
                        QStringLiteral("Raw TCP/IP server started by operator, IP: %1:%2 [awaiting connection]")
                            .arg(address.toHtmlEscaped())
                            .arg(port),
                        false, 6, 0);
}
