/*
 * Shows the caster's NEAR streams as a table lying on its side, with a column for a stream and a
 * row for a property, and runs the commands of its context menu. updateTable writes the registry's
 * Near list into the cells as text; streamInColumn goes the other way and finds the live stream
 * from the text of the BaseNum cell, so that cell is a key and not just a display. Editing and the
 * delete question open without blocking, so their handlers hold the stream in a QPointer and check
 * it again when the answer comes. Switching or editing a stream ends with saving the NEAR
 * settings.
 */
#include "ui/nearesttable.h"

#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/desktopactions.h"
#include "caster/sources/nearest.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotloader.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "ui/nearsettingsdialog.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The first four colour the MountPt cell by getState(): 1 is kActive, 2 is kPending, 0 is
// kInactive, and any other value falls to kOdd.
const QColor kActive(20, 220, 10);
const QColor kPending(240, 245, 75);
const QColor kInactive(255, 160, 122);
const QColor kOdd(245, 75, 80);
// Marks the Clients cell of a hidden mount point. kWhite takes the mark off again, since the
// background is set anew on every refresh for both cases.
const QColor kHidden(255, 205, 0);
const QColor kWhite(255, 255, 255);

// Gives null without a server, so callers test the result before using it; updateTable treats null
// as an empty list.
StreamSlotRegistry *nearRegistry(TheServer *server)
{
    return server ? server->slotKeeper().existingSlotRegistry() : nullptr;
}

} // namespace

NearestTable::NearestTable(QWidget *parent) : StreamTable(parent)
{
    setObjectName(QStringLiteral("nearestTableWidget"));
    // The labels must stand in the same order as the Row constants that updateTable writes by, or
    // a label would name the wrong row.
    m_rowLabels << QStringLiteral("MountPt") << QStringLiteral("Status") << QStringLiteral("UpTime")
                << QStringLiteral("Clients") << QStringLiteral("Pool") << QStringLiteral("BaseNum");
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(&m_retestTimer, &QTimer::timeout, this, &NearestTable::svCntRun);
    m_retestTimer.start(kRetestPassMs);
    // The cells must stay read-only: streamInColumn looks streams up by the BaseNum text, so a
    // typed change there would point the column at another stream or at none.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

NearestTable::~NearestTable() = default;





// Turns a column into its stream by way of the registry: a BaseNum cell reading 12 gives the index
// of base number 12 in the Near list, then the slot, then its object. It yields null when there is
// no registry, the cells are empty, the slot is not found or the object is not a Nearest. Because
// the registry is asked anew on each call, a column whose stream has gone since the last refresh
// does not lead to an old pointer.
Nearest *NearestTable::streamInColumn(int column) const
{
    StreamSlotRegistry *reg = nearRegistry(m_server);
    QTableWidgetItem *head = item(RowMountPt, column);
    QTableWidgetItem *number = item(RowBaseNum, column);
    if (!reg || column < 0 || !head || !number)
        return nullptr;
    StreamSlot *slot = reg->at(StreamSlotRegistry::Near, reg->indexOfBaseNumber(StreamSlotRegistry::Near, number->text()));
    return slot ? qobject_cast<Nearest *>(slot->slotObject()) : nullptr;
}

int NearestTable::registryKind() const
{
    return StreamSlotRegistry::Near;
}

// Reports that nothing was filled, as updateTable writes the columns of this table itself.
bool NearestTable::fillColumn(int column, StreamSlot *slot)
{
    Q_UNUSED(column);
    Q_UNUSED(slot);
    return false;
}

// Null when no settings dialog is open, and again once a closed one has been deleted;
// onEditActionTriggered uses the same pointer to refuse a second dialog.
NearSettingsDialog *NearestTable::openSettingsDialog() const
{
    return m_settingsDialog.data();
}

// The stream of the current column, or null when no column is current. The menu handlers call it
// when they run, so they act on the column that is current then.
Nearest *NearestTable::getStation() const
{
    return streamInColumn(currentColumn());
}

ProcessStream *NearestTable::getZIDE() const
{
    Nearest *n = getStation();
    return n ? n->getProcessStream() : nullptr;
}

Nearest *NearestTable::getPFATfromCol(int column) const
{
    return streamInColumn(column);
}

// Rewrites the table from the registry in this order: fit the column count, remember the current
// stream, fill the columns, restart the refresh timer, and put the selection back. An early return
// leaves m_retestDue as it is, so a due pass waits for the next full refresh.
void NearestTable::updateTable()
{
    if (!m_console || !m_server || !m_server->console())
        return;
    StreamSlotRegistry *reg = nearRegistry(m_server);
    const QVector<StreamSlot *> list = reg ? reg->list(StreamSlotRegistry::Near) : QVector<StreamSlot *>();
    const int n = list.size();
    if (columnCount() != n)
        setColumnCount(n);
    QString keptName, keptNumber;
    // The current stream must be noted before the cells are rewritten, because the lookup reads
    // the BaseNum text still standing from the last refresh. If that stream has left the registry,
    // both strings stay empty and no selection is restored.
    if (n > 0 && currentColumn() >= 0) {
        if (Nearest *cur = getPFATfromCol(currentColumn())) {
            keptName = cur->mountPt().displayName();
            keptNumber = cur->mountPt().baseNumberText();
        }
    }
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    int c = 0;
    for (int i = 0; i < list.size(); ++i) {
        Nearest *s = list.at(i) ? qobject_cast<Nearest *>(list.at(i)->slotObject()) : nullptr;
        if (!s) {
            setCellText(RowMountPt, c, QStringLiteral("Null Ptr"));
            log(QStringLiteral("Odd ERROR; pointer for NEAR stream index %1 is NULL, skipped.").arg(i), 2);
            continue;
        }
        // Every stream gets the due pass, not only the first one.
        if (m_retestDue)
            s->retestUsedPool();
        // Read after the retest above, so the texts written below show the state and pool it
        // leaves behind.
        const MountPt &mp = s->mountPt();
        setCellText(RowMountPt, c, mp.name().isEmpty() ? QStringLiteral("NoName") : mp.name());
        setCellText(RowStatus, c, s->stateText());
        setCellText(RowUpTime, c, s->upTimeText());
        setCellText(RowClients, c, s->clientsText());
        setCellText(RowPool, c, s->poolContentsText(false));
        setCellText(RowBaseNum, c, mp.baseNumberText());
        QColor head;
        switch (s->getState()) {
        case 1: head = kActive; break;
        case 2: head = kPending; break;
        case 0: head = kInactive; break;
        default: head = kOdd; break;
        }
        // item() returns null for a cell that was never filled, so the colours and tooltips have
        // to come after the setCellText calls.
        item(RowMountPt, c)->setBackground(head);
        item(RowClients, c)->setBackground(mp.isHidden() ? kHidden : kWhite);
        // Built once for the stream and shared by its cells from MountPt to Pool.
        const QString tip = s->isActive() ? s->stationDetailsHtml() : QStringLiteral("NEAR Stream is Not active.");
        for (int r = RowMountPt; r <= RowPool; ++r)
            item(r, c)->setToolTip(tip);
        ++c;
    }
    // Cleared after the loop and not inside it, so that one due pass reaches the whole list.
    m_retestDue = false;
    m_server->restartRefreshTimer(m_refreshTimer, reg ? reg->slotsInUse() : 0);
    // The selection follows the stream when columns move.
    if (!keptName.isEmpty() && !keptNumber.isEmpty() && columnCount() > 0) {
        // Matches by base number and not by position. If the stream numbered 7 was current in
        // column 2 and the one in column 0 has gone, 7 is now found in column 1, and that column
        // becomes current, on its MountPt cell.
        for (int col = 0; col < columnCount(); ++col) {
            QTableWidgetItem *number = item(RowBaseNum, col);
            if (number && number->text() == keptNumber) {
                setCurrentCell(RowMountPt, col);
                break;
            }
        }
    }
}

// Builds the stream menu. showContextMenu calls it just once, when no menu exists yet, and
// afterwards only adjusts the entries.
void NearestTable::constructContextMenu()
{
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(this);
        m_contextMenu->setObjectName(QStringLiteral("nearStreamMenu"));
    } else {
        m_contextMenu->clear();
    }
    m_contextMenu->setToolTipsVisible(true);
    m_activeAction = m_contextMenu->addAction(QStringLiteral("Active"));
    m_activeAction->setCheckable(true);
    // toggled also fires when setChecked is called from code, which is why showContextMenu blocks
    // the action's signals while it sets the tick.
    connect(m_activeAction, &QAction::toggled, this, &NearestTable::onActivateActionTriggered);
    m_contextMenu->addAction(QStringLiteral("Edit"), this, &NearestTable::onEditActionTriggered);
    m_contextMenu->addAction(QStringLiteral("Remove"), this, &NearestTable::onRemoveActionTriggered);
    m_contextMenu->addAction(QStringLiteral("Reset Connection Stats"), this, &NearestTable::onClearStatsActionTriggered);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(QStringLiteral("View on Map"), this, &NearestTable::onMapActionTriggered2);
    // The lambda asks for the stream when the entry is chosen, not when the menu is built, since
    // the same menu serves whichever column is current.
    QAction *mapInViewer = m_contextMenu->addAction(QStringLiteral("View on Map in Viewer"), this,
                                                    [this]() { showStationMap(getZIDE()); });
    mapInViewer->setObjectName(QStringLiteral("mapInViewerAction"));
    markMapInViewerEntry(mapInViewer);
    m_usersAction = m_contextMenu->addAction(QStringLiteral("View Stream Users"), this, &NearestTable::onShowUserActionTriggered);
    m_updateToolTipAction = m_contextMenu->addAction(QStringLiteral("Update Tooltip"));
    m_updateToolTipAction->setCheckable(false);
    // The lambda is needed because the slot takes a column and a row from its default arguments,
    // which a direct connection to triggered could not supply.
    connect(m_updateToolTipAction, &QAction::triggered, this, [this]() { onUpdateToolTipTriggered(); });
    connect(m_contextMenu, &QMenu::aboutToHide, this, [this]() {
        m_updateToolTipAction->setEnabled(false);
        m_updateToolTipAction->setChecked(false);
    });
}

// Offers the stream menu when a column is current or selected, and otherwise a small help menu
// that deletes itself on closing. If the column no longer leads to a stream, no menu opens at all.
// Both menus open at the cursor, so pos is not used.
void NearestTable::showContextMenu(const QPoint &pos)
{
    Q_UNUSED(pos);
    const bool selected = !selectedItems().isEmpty() || currentColumn() >= 0;
    if (columnCount() > 0 && selected) {
        Nearest *s = getStation();
        if (!s)
            return;
        if (!m_contextMenu)
            constructContextMenu();
        // The user list can be asked for only in state 1, the state updateTable paints with
        // kActive.
        m_usersAction->setEnabled(s->getState() == 1);
        // Showing the state must not switch it.
        const QSignalBlocker block(m_activeAction);
        m_activeAction->setChecked(s->isActive());
        // The aboutToHide handler disabled this entry when the menu last closed, so it is enabled
        // again before each showing.
        m_updateToolTipAction->setEnabled(true);
        // popup() returns at once, so the signal blocker is gone before the user can click. With
        // exec() the blocker would still be in force during the click, and toggling Active would
        // do nothing.
        m_contextMenu->popup(QCursor::pos());
        return;
    }
    auto *help = new QMenu(this);
    help->setObjectName(QStringLiteral("nearHelpMenu"));
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->addAction(QStringLiteral("Show me on the VESK support pages"), this, &NearestTable::onHelpPageActionTriggered);
    help->popup(QCursor::pos());
}

// Runs when the user toggles Active; on is the new state. Both branches write their console entry
// before setActive changes the stream, and the new state is then saved.
void NearestTable::onActivateActionTriggered(bool on)
{
    Nearest *s = getStation();
    if (!s || !m_console)
        return;
    const QString name = s->mountPt().name().toHtmlEscaped();
    const QString type = nearPoolTypeName(s->getPoolType());
    if (on) {
        m_console->addEntry(s->getSlotLabel(), s->getTaggedName(),
                            QStringLiteral("Nearest %1 Stream mountPt (<b>%2</b>) is now set <font color=green><b>Active</b></font>.")
                                .arg(type, name),
                            false, 6, 0);
    } else {
        // Fetched before clearPools and setActive(false) run, and reported as the number of
        // clients disconnected.
        const int dropped = s->updateUserCount();
        m_console->addEntry(s->getSlotLabel(), s->getTaggedName(),
                            QStringLiteral("Nearest %1 Stream mountPt (<b>%2</b>) is no longer active, <b>%3</b> clients were "
                                           "disconnected.")
                                .arg(type, name)
                                .arg(dropped),
                            false, 6, 0);
        s->clearPools();
    }
    s->setActive(on);
    m_server->slotGroups().saveNearSettings();
}

// Lets the dialog work on a copy, so that cancelling leaves the live stream untouched; on Accept,
// carryOver moves the settings across. One dialog at a time is allowed.
void NearestTable::onEditActionTriggered()
{
    Nearest *live = getStation();
    if (!live || !m_server || m_settingsDialog)
        return;
    QPointer<Nearest> target(live);
    auto *copy = new Nearest(*live, this);
    auto *dlg = new NearSettingsDialog(m_server, this);
    m_settingsDialog = dlg;
    dlg->setUp(copy, m_console, m_verbose);
    connect(dlg, &QDialog::finished, this, [this, dlg, copy, target](int result) {
        StreamSlotRegistry *reg = nearRegistry(m_server);
        // Both tests are needed: the QPointer notices a deleted stream, and the registry lookup
        // notices one that was taken out of the list but whose object still exists.
        const bool listed = target && reg && reg->indexOf(target.data()) >= 0;
        if (result == QDialog::Accepted) {
            if (listed) {
                carryOver(target.data(), copy);
            } else {
                log(QStringLiteral("The NEAR stream <b>%1</b> was removed while its settings were open; nothing was "
                                   "changed.")
                        .arg(copy->mountPt().name().toHtmlEscaped()),
                    4);
            }
        }
        // The copy and the dialog are released on every outcome. deleteLater is used because this
        // handler runs inside the dialog's own finished signal, where deleting it directly would
        // pull the object from under its caller.
        copy->deleteLater();
        dlg->deleteLater();
    });
    dlg->open();
}

// The carry-over order matters: the settings first, then the pool is rebuilt
// from the region and distances (which drops the stream's users and marks it
// down, once), then the record leaves the caster table so that the next
// state refresh lists it under its new identity.
void NearestTable::carryOver(Nearest *s, const Nearest *c)
{
    s->setName(c->nearMountPt()->name());
    s->setRegionStr(c->getRegionStr());
    s->setPoolType(c->getPoolType());
    s->setUseParse(c->getUseParse());
    s->setSendECEFmsg(c->getSendECEFmsg());
    s->setContentTypes(c->getContentTypes());
    s->setMinGPS(c->getMinGPS());
    s->setMinGLO(c->getMinGLO());
    s->setMinGAL(c->getMinGAL());
    s->setMinCompass(c->getMinCompass());
    s->setUseStationList(c->getUseStationList());
    s->setStationNames(c->getStationNames());
    s->setStationWeights(c->getStationWeights());
    s->setStationOffsets(c->getStationOffsets());
    s->setMaxSpan(c->getMaxSpan());
    s->mountPt().setHidden(c->nearMountPt()->isHidden());
    // The active switch is taken from the live stream and not from the copy, so the switch is not
    // changed by saving the dialog. Region, radius, baseline and hysteresis go in one call, which
    // keeps the rebuild to a single pass.
    s->applySettings(s->isActive(), c->getUseRegion(), c->regionCentre().position.latitude,
                     c->regionCentre().position.longitude, c->getRegionRadius(), c->getMaxBaseLine(),
                     c->getHysteresis());
    m_server->slotGroups().saveNearSettings();
    if (CasterTableManagement *t = m_server->casterTable()) {
        // Hands over the MountPt itself, because setName has already replaced the name the stream
        // had before the edit.
        t->removeMountPt2(&s->mountPt());
        t->invalidateTables();
    }
}

// Removes at once when the warning is switched off in the settings; otherwise the removal waits
// for the answer to a question.
void NearestTable::onRemoveActionTriggered()
{
    Nearest *s = getStation();
    if (!s)
        return;
    if (!m_server->settings().warnOnSlotDelete()) {
        removeStation(s);
        return;
    }
    // The box does not block, so the stream may be deleted while the question stands. The QPointer
    // is then null and a Yes does nothing.
    QPointer<Nearest> target(s);
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Remove the Data Stream?"),
                                QStringLiteral("Are you sure you wish to delete <br>the stream: <b>%1</b> ?")
                                    .arg(s->mountPt().name().toHtmlEscaped()),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("removeStreamQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, target]() {
        if (target && box->clickedButton() == box->button(QMessageBox::Yes))
            removeStation(target.data());
    });
    box->open();
}

// Takes the stream out of the registry through the slot loader and then its column out of the
// table. If the registry does not know its base number, nothing is changed and nothing is logged.
void NearestTable::removeStation(Nearest *s)
{
    StreamSlotRegistry *reg = nearRegistry(m_server);
    // The column has to be found before the removal, since streamInColumn goes through the
    // registry and could not find the stream afterwards. The result is -1 when no column shows it,
    // and then only the stream is removed.
    const int column = [&]() {
        for (int col = 0; col < columnCount(); ++col) {
            if (streamInColumn(col) == s)
                return col;
        }
        return -1;
    }();
    // Copied now for the log line at the end, because s is not to be used once removeNearStream
    // has run.
    const QString name = s->mountPt().name();
    const int index = reg ? reg->indexOfBaseNumber(StreamSlotRegistry::Near, s->mountPt().baseNumberText()) : -1;
    if (index < 0)
        return;
    m_server->slotLoader().removeNearStream(index);
    // Dropping the column at once saves waiting for the next refresh. The columns to its right
    // move left together with their BaseNum cells, so lookups by column still find the right
    // streams.
    if (column >= 0)
        removeColumn(column);
    log(QStringLiteral("NEARest Stream: <b>%1</b> removed.").arg(name.toHtmlEscaped()), 6);
}

// Looks the stream up by the name in its heading cell. With no current column item() gives null,
// and nothing is reset.
void NearestTable::onClearStatsActionTriggered()
{
    StreamSlotRegistry *reg = nearRegistry(m_server);
    QTableWidgetItem *head = item(RowMountPt, currentColumn());
    if (!reg || currentColumn() < 0 || !head)
        return;
    StreamSlot *slot = reg->byName(StreamSlotRegistry::Near, head->text());
    Nearest *s = slot ? qobject_cast<Nearest *>(slot->slotObject()) : nullptr;
    if (!s)
        return;
    s->clearStats();
    log(QStringLiteral("NEARest Stream: <b>%1</b> Connection stats data has been reset.").arg(head->text().toHtmlEscaped()),
        6);
}

// The map page is opened in the desktop browser, which logs in through the
// web interface like any user: the address carries no session token.
void NearestTable::onMapActionTriggered2()
{
    Nearest *s = getStation();
    if (!s || !m_server)
        return;
    if (!m_server->webSettings().webApiState()) {
        log(QStringLiteral("The map of the NEAR stream <b>%1</b> is a page of the web interface, which is switched off; "
                           "nothing was opened.")
                .arg(s->mountPt().displayName().toHtmlEscaped()),
            4);
        return;
    }
    CasterTableManagement *t = m_server->casterTable();
    DesktopActions *desktop = m_server->desktopActions();
    if (!t || !t->host() || !desktop)
        return;
    QUrl url(QStringLiteral("http://%1/VESK::BASEandUSERMAP").arg(t->host()->casterHostPort(0)));
    // Building the query with QUrlQuery keeps a name containing & or = from being split into
    // further parameters. A display name of NEAR1 gives
    // baseName=NEAR1&showUsers=Yes&showWorldBases=No.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("baseName"), s->mountPt().displayName());
    query.addQueryItem(QStringLiteral("showUsers"), QStringLiteral("Yes"));
    query.addQueryItem(QStringLiteral("showWorldBases"), QStringLiteral("No"));
    url.setQuery(query);
    desktop->openUrl(url);
}

void NearestTable::onShowUserActionTriggered()
{
    Nearest *s = getStation();
    if (!s || !m_server)
        return;
    // Read at each call, so a changed switch applies to the next report; without a stored value
    // the report is verbose. The report goes to the log, not to a window.
    const bool verbose = AppSettings::instance()->getSwitch(QStringLiteral("Nearest"), QStringLiteral("verbose"), true);
    log(s->reportHtml(verbose, m_server->settings().useHtmlTableReports()), 4, 9);
}

// Refreshes the tooltip of the MountPt cell alone, without waiting for updateTable, which sets it
// again with the same rule. A negative column stands for the current one.
void NearestTable::onUpdateToolTipTriggered(int column, int row)
{
    Q_UNUSED(row);
    if (column < 0)
        column = currentColumn();
    Nearest *s = column >= 0 ? getPFATfromCol(column) : nullptr;
    if (!s || !item(RowMountPt, column))
        return;
    item(RowMountPt, column)->setToolTip(s->isActive() ? s->stationDetailsHtml()
                                                       : QStringLiteral("NEAR Stream is Not active."));
}

void NearestTable::onHelpPageActionTriggered()
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(QStringLiteral("near-streams"));
}
