/*
 * Opens the dialogs that change one stream's filter, add and translate settings, puts what the
 * user chose into the stream, and logs a summary to its console. The dialogs find other streams
 * through a set of look-up functions, built over the server or handed in ready-made. The filter,
 * add and translate handlers return while their dialog is still open; the work is done when it
 * finishes, after a check that the stream it was opened for is still the current one. The outcome
 * then goes to the caller's callback. Separate methods write a stream's settings to the store that
 * fits its mount point type.
 */
#include "ui/zideactions.h"

#include "ui/zideaddstreamdialog.h"
#include "ui/zidefilterdialog.h"
#include "ui/zidemaindialog.h"
#include "ui/zidetransmaindialog.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/sources/relaybasestation.h"
#include "caster/server/serverpushinhost.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

#include <QWidget>

#include <algorithm>

namespace {

// Builds the look-ups the dialogs use. They fetch the registry or table anew on every call instead
// of keeping a pointer, so a registry created later is found. A null server returns the set just
// as it was constructed, with none of the functions assigned.
ZideStreams serverStreams(TheServer *server)
{
    ZideStreams s;
    if (!server)
        return s;
    // The lambdas may outlive the server. The QPointer turns null when it is destroyed, and they
    // then answer null, an empty list or 0 instead of using a dead object.
    QPointer<TheServer> guard(server);
    s.byRecord = [guard](const MountPt *mp) -> ProcessStream * {
        if (!guard || !mp)
            return nullptr;
        StreamSlotRegistry *registry = guard->slotKeeper().existingSlotRegistry();
        // The cast gives null both when nothing was found and when the object found is not a
        // ProcessStream, so callers need a single null test.
        return registry ? dynamic_cast<ProcessStream *>(registry->findProcessStream(mp)) : nullptr;
    };
    s.byName = [guard](const QString &name) -> ProcessStream * {
        if (!guard)
            return nullptr;
        StreamSlotRegistry *registry = guard->slotKeeper().existingSlotRegistry();
        // Goes from name to record to stream. A record can only have come from a registry, so
        // testing mp also covers the registry on the next line.
        MountPt *mp = registry ? registry->findStreamMountPt(name) : nullptr;
        return mp ? dynamic_cast<ProcessStream *>(registry->findProcessStream(mp)) : nullptr;
    };
    s.tableNames = [guard]() {
        QList<QPair<QString, bool>> names;
        CasterTableManagement *table = guard ? guard->casterTable() : nullptr;
        if (!table)
            return names;
        // The bool beside a name tells whether the record is of type Near.
        for (MountPt *mp : table->mountPtList())
            if (mp)
                names.append({mp->displayName(false), mp->type() == MountPtType::Near});
        // Pairs sort by name first, then false before true. Names compare by character code, so
        // "B" comes before "a".
        std::sort(names.begin(), names.end());
        return names;
    };
    s.tableStamp = [guard]() -> qint64 {
        CasterTableManagement *table = guard ? guard->casterTable() : nullptr;
        return table ? table->listedEntryCount(-1) : 0;
    };
    return s;
}

// Escaped because the result is placed among HTML tags in console messages. A null record gives an
// empty text.
QString connectionTextOf(const MountPt *mp)
{
    // Relay and push-out passwords never reach the console.
    return mp ? mp->connectionText(true, true, false, false).toHtmlEscaped() : QString();
}

} // namespace

// The widget is both the QObject parent, which deletes this object with it, and the parent of the
// dialogs opened here.
ZideActions::ZideActions(TheServer *server, QWidget *dialogParent)
    : QObject(dialogParent), m_server(server), m_parent(dialogParent), m_streams(serverStreams(server))
{
}

// Takes ready look-ups and sets no server. Work that needs one, such as saving to its stores or
// opening help pages, tests m_server first.
ZideActions::ZideActions(const ZideStreams &streams, QWidget *dialogParent)
    : QObject(dialogParent), m_parent(dialogParent), m_streams(streams)
{
}

ZideActions::~ZideActions() = default;

// The text needs a %1, which the connection text fills. A null stream is accepted, so the handlers
// can call this before their own null check.
void ZideActions::traceHandler(ProcessStream *stream, const QString &text) const
{
    if (stream && stream->isVerbose() && stream->getConsole())
        stream->getConsole()->addEntry(stream->getLogOwnerTag(), stream->getLogMountTag(),
                                       text.arg(connectionTextOf(stream->getMountPt())), false, 4, 0);
}

// Has a side effect: a failed check is logged through the binding. Ask only when there is
// something to apply, or the user reads about a change that was never wanted.
bool ZideActions::isStillCurrent(const ZideBinding &binding, const char *what) const
{
    if (binding.isCurrent())
        return true;
    // Both values go into a single arg call, so a stream name that itself contains %2 stays as it
    // is.
    binding.log(QStringLiteral("The stream <b>%1</b> was removed or replaced while its %2 dialog was open; "
                               "nothing was changed.")
                    .arg(binding.displayName().toHtmlEscaped(), QLatin1String(what)),
                4);
    return false;
}

// Keeps one main dialog per stream, its pointer held by the stream's zide(). The push-out target
// is used only when the dialog is created; an open dialog is raised and refreshed instead. Closing
// when none is open does nothing.
void ZideActions::handleZideMainDialog(ProcessStream *stream, bool close, MountPt *pushOutTarget)
{
    if (!stream)
        return;
    auto *existing = qobject_cast<ZideMainDialog *>(stream->zide().getZideMainDialog());
    if (close) {
        if (existing) {
            existing->close();
            // Deletion waits for the event loop, so a call coming from the dialog's own code can
            // still return into it. The stored pointer is cleared at once, and a reopening before
            // the deletion makes a new dialog.
            existing->deleteLater();
            stream->zide().setZideMainDialog(nullptr);
        }
        return;
    }
    if (!existing) {
        auto *dialog = new ZideMainDialog(this, m_parent);
        stream->zide().setZideMainDialog(dialog);
        dialog->setUp(stream, stream->isVerbose(), pushOutTarget);
        dialog->showAndRaise();
        return;
    }
    existing->showAndRaise();
    stream->zide().refreshZideMainDialog();
}

// The list {12, 3} with active set reads "the following 2 messages types: [3, 12]". An empty list
// and a switched-off filter share the second text, since neither filters anything; OFF is added
// only for the switch.
QString ZideActions::filterSummary(const QString &name, const QList<int> &list, bool active, bool allRows)
{
    if (!list.isEmpty() && active) {
        // Sorts a copy for display; the caller's list, which is stored in the stream, keeps its
        // order.
        QList<int> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        QStringList numbers;
        for (int n : qAsConst(sorted))
            numbers << QString::number(n);
        QString text = QStringLiteral("In the stream <b>%1</b> the following %2 messages %3 [<font "
                                      "color=blue><b>%4</b></font>] will now be filtered out.")
                           .arg(name.toHtmlEscaped())
                           .arg(list.size())
                           .arg(list.size() == 1 ? QStringLiteral("type:") : QStringLiteral("types:"))
                           .arg(numbers.join(QStringLiteral(", ")));
        if (allRows)
            text += QStringLiteral("<br><font color=red><b>CAUTION:</b></font> You have set all message types for "
                                   "this stream to being filtered. &nbsp;&nbsp;<b>NOTHING will be passed on to "
                                   "clients</b>. This is probably a mistake you want to correct.");
        return text;
    }
    QString text = QStringLiteral("No messages types will be filtered out of stream <b>%1</b>.").arg(name.toHtmlEscaped());
    if (!active)
        text += QStringLiteral(" Filter state is set OFF.");
    return text;
}

// Built like filterSummary, but the names keep the caller's order and are escaped one by one
// before joining. The warning matters only when something is really added.
QString ZideActions::addSummary(const QString &name, const QStringList &list, bool active, const QString &warning)
{
    if (!list.isEmpty() && active) {
        QStringList names;
        for (const QString &n : list)
            names << n.toHtmlEscaped();
        QString text = QStringLiteral("In the stream <b>%1</b> messages from the following %2 %3 [<font "
                                      "color=blue><b>%4</b></font>] will now be added.")
                           .arg(name.toHtmlEscaped())
                           .arg(list.size())
                           .arg(list.size() == 1 ? QStringLiteral("stream") : QStringLiteral("streams"))
                           .arg(names.join(QStringLiteral(", ")));
        if (!warning.isEmpty())
            text += QStringLiteral("<br><font color=red><b>CAUTION:</b></font> You have allowed a possible stream "
                                   "conflict to be created: &nbsp;&nbsp;<b>%1</b>. This may be a mistake you want to "
                                   "correct.")
                        .arg(warning);
        return text;
    }
    QString text = QStringLiteral("No messages will be added to stream <b>%1</b>.").arg(name.toHtmlEscaped());
    if (!active)
        text += QStringLiteral(" Add state is set OFF.");
    return text;
}

// Returns true once the dialog is open, not when something was changed; that is what done reports.
// For a null stream it returns false and done is never called.
bool ZideActions::handleFilterDialog(ProcessStream *stream, const Done &done)
{
    traceHandler(stream, QStringLiteral("In handleFilterDialog() for %1  <b>FILTER</b>"));
    if (!stream)
        return false;
    auto *dialog = new ZideFilterDialog(m_parent);
    dialog->setProcessStream(stream, m_streams);
    connect(dialog, &ZideFilterDialog::helpRequested, this, &ZideActions::openHelpPage);
    // With this as context, the connection ends when the ZideActions object is destroyed, so the
    // lambda can't run with a dangling this.
    connect(dialog, &QDialog::finished, this, [this, dialog, done](int result) {
        // The dialog lives on until control is back in the event loop, so the binding and the
        // getters below can still be used.
        dialog->deleteLater();
        bool applied = false;
        const ZideBinding &b = dialog->binding();
        // The result is tested first, so a cancelled dialog doesn't log a message about a removed
        // stream.
        if (result == QDialog::Accepted && isStillCurrent(b, "Filter")) {
            ProcessStream *s = b.stream();
            const QList<int> list = dialog->getFilterList();
            const bool active = dialog->isSelectionChecked();
            // Every row selected means the whole stream is blocked. With no rows at all 0 == 0
            // also holds, but filterSummary ignores the flag for an empty list.
            b.log(filterSummary(b.displayName(), list, active, list.size() == dialog->getRowCount()), 4);
            s->zide().setZideFilterActive(active);
            s->zide().setZideFilterList(list);
            s->clearToolTip();
            applied = true;
        }
        // Runs last, so the callback finds the new settings in place. It is also called with false
        // after a cancel or when the stream is gone.
        if (done)
            done(applied);
    });
    dialog->open();
    return true;
}

// Follows the same steps as handleFilterDialog, with stream names in place of message numbers. A
// conflict warning is logged but doesn't stop the change.
bool ZideActions::handleAddDialog(ProcessStream *stream, const Done &done)
{
    traceHandler(stream, QStringLiteral("In handleAddDialog() for %1  <b>ADD</b>"));
    if (!stream)
        return false;
    auto *dialog = new ZideAddStreamDialog(m_parent);
    dialog->setProcessStream(stream, m_streams);
    connect(dialog, &ZideAddStreamDialog::helpRequested, this, &ZideActions::openHelpPage);
    connect(dialog, &QDialog::finished, this, [this, dialog, done](int result) {
        dialog->deleteLater();
        bool applied = false;
        const ZideBinding &b = dialog->binding();
        if (result == QDialog::Accepted && isStillCurrent(b, "Add")) {
            ProcessStream *s = b.stream();
            const QStringList list = dialog->getAddList();
            const bool active = dialog->isSelectionChecked();
            b.log(addSummary(b.displayName(), list, active, dialog->getWarningText()), 4);
            s->zide().setZideAddActive(active);
            // The list is stored even when the switch is off, so the selection isn't lost.
            s->zide().setZideAddList(list);
            s->clearToolTip();
            applied = true;
        }
        if (done)
            done(applied);
    });
    dialog->open();
    return true;
}

// Unlike the filter and add summaries, this lists the entries when switched off too, with a note
// that none of them will run.
QString ZideActions::translateSummary(bool active, const QStringList &list)
{
    QStringList shown;
    for (const QString &t : list)
        shown << t.toHtmlEscaped();
    const QString joined = shown.join(QStringLiteral(",<br> &nbsp;&nbsp;&nbsp; "));
    if (active)
        return list.isEmpty()
                   ? QStringLiteral("Translation Set Has Been Updated, is <font color=blue><b>ACTIVE</b></font>, But "
                                    "<b>No</b> translations.")
                   : QStringLiteral("Translation Set Has been Updated, is <font color=blue><b>ACTIVE</b></font>, %1 "
                                    "translations present:<br> &nbsp;&nbsp;&nbsp; %2")
                         .arg(list.size())
                         .arg(joined);
    return list.isEmpty() ? QStringLiteral("Translation Set Has Been Updated, is <b>Not Active</b>, and <b>No</b> "
                                           "translations.")
                          : QStringLiteral("Translation Set Has Been Updated, is <b>Not Active</b>, %1 translations "
                                           "(<b>none</b> of which will be run when master switch is off):<br> "
                                           "&nbsp;&nbsp;&nbsp; %2")
                                .arg(list.size())
                                .arg(joined);
}

// Differs from the other two handlers: the master switch is taken over however the dialog was
// closed, so done gets true even after a reject, as long as the stream is still current.
bool ZideActions::handleTranslateDialog(ProcessStream *stream, const Done &done)
{
    traceHandler(stream, QStringLiteral("In handleTranslateDialog() for %1  <b>TRANSLATE</b>"));
    if (!stream)
        return false;
    auto *dialog = new ZideTransMainDialog(m_parent);
    dialog->setProcessStream(stream, m_streams);
    connect(dialog, &ZideTransMainDialog::helpRequested, this, &ZideActions::openHelpPage);
    connect(dialog, &QDialog::finished, this, [this, dialog, done](int result) {
        dialog->deleteLater();
        const ZideBinding &b = dialog->binding();
        // Traced before the check, so the dialog's result is reported even if the stream has been
        // replaced.
        b.trace(result == QDialog::Accepted ? QStringLiteral("QDialog::Accepted for zide_TransMainDialog()")
                                            : QStringLiteral("QDialog::Rejected for zide_TransMainDialog()"),
                4);
        bool applied = false;
        if (isStillCurrent(b, "Translate")) {
            ProcessStream *s = b.stream();
            const bool master = dialog->isMasterOn();
            // The translations are read from the stream, not from the dialog. The switch comes
            // from the dialog, as the stream may still hold the old state here.
            b.log(translateSummary(master, s->zide().getZideTransList()), 4);
            // Switching re-applies every translation and restarts the
            // decoders: only for a real change.
            if (master != s->zide().isZideTransActive())
                s->zide().setZideTransActive(master);
            s->clearToolTip();
            applied = true;
        }
        if (done)
            done(applied);
    });
    dialog->open();
    return true;
}

// Puts the report on connected users into the stream's console. The past users go in as one block
// with a single separator in front, so several entries must bring their own line breaks.
void ZideActions::handleOnShowUsersActionTriggered(ProcessStream *stream, const QString &pastUsers)
{
    if (!stream || !stream->getConsole() || !stream->getMountPt())
        return;
    const QString separator = QStringLiteral("<br>&nbsp;&nbsp; ");
    QString text = stream->report().connectedUsersText(stream->getMountPt()->displayName());
    if (!pastUsers.isEmpty())
        text += QStringLiteral("<br>The following users and IPs are no longer connected:") + separator + pastUsers;
    text += stream->report().dataLogLineText();
    stream->getConsole()->addEntry(stream->getLogOwnerTag(), stream->getLogMountTag(), text, false, 2, 9);
}

// Finds the push-in source by display name, not by pointer, so the record may be another object
// than the source's own. The first match is saved; without a match nothing happens.
void ZideActions::savePushInReservation(const MountPt *record)
{
    if (!m_server || !record)
        return;
    const QString name = record->displayName();
    for (PushedInBoundData *source : m_server->pushInHost().pushInSources()) {
        if (source && source->mountPt()->displayName() == name) {
            source->saveToReservation();
            return;
        }
    }
}

// The record's type picks the store, and each supported case returns from the switch. Without a
// server those cases end without writing or logging. The stream may be null: a group is then saved
// with what its slots already hold.
void ZideActions::saveStreamSettings(const MountPt *record, ProcessStream *stream)
{
    if (!record)
        return;
    auto err = [stream](const QString &text) {
        if (stream && stream->getConsole())
            stream->getConsole()->addEntry(stream->getLogOwnerTag(), stream->getLogMountTag(), text, false, 2, 0);
    };
    // Relay and raw TCP slots write what they hold: hand them the stream's
    // settings first.
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().existingSlotRegistry() : nullptr;
    // Finds the slot object that runs this stream. It returns null if there is no registry, no
    // stream or no match, and the qobject_cast at the call then skips the copying.
    auto slotObjectOf = [registry, stream](StreamSlotRegistry::Kind kind) -> QObject * {
        if (!registry || !stream)
            return nullptr;
        for (StreamSlot *slot : registry->list(kind))
            if (slot && slot->processStream() == static_cast<ProcessStreamView *>(stream))
                return slot->slotObject();
        return nullptr;
    };
    switch (record->type()) {
    case MountPtType::Relay:
        // The copying must come before the save, or the slot's old values would be written. The
        // save covers the relay group and runs even if no slot was found.
        if (auto *relay = qobject_cast<relayBaseStation *>(slotObjectOf(StreamSlotRegistry::Relay)))
            relay->keepSettingsOf(*stream);
        if (m_server)
            m_server->slotGroups().saveRelaySettings();
        return;
    case MountPtType::PushIn:
        // Saves only if the reservations already list this name; a push-in stream without a
        // reservation gets none here.
        if (m_server && m_server->reservations()
            && m_server->reservations()->containsListText(record->name())) {
            PushedInReservations *store = m_server->reservations();
            // Marked first, so that this record counts as changed when the dirty reservations are
            // saved.
            store->setDirty(record->name(), true);
            store->saveDirtyReservations();
        }
        return;
    // No slot is handed the stream's settings here, nor in the serial case; the group is saved
    // directly.
    case MountPtType::PushOut:
        if (m_server)
            m_server->slotGroups().savePushOutSettings();
        return;
    case MountPtType::RawTcp:
        if (auto *raw = qobject_cast<RawTcpServer *>(slotObjectOf(StreamSlotRegistry::RawTcp)))
            raw->keepSettingsOf(*stream);
        if (m_server)
            m_server->slotGroups().saveRawTcpSettings();
        return;
    case MountPtType::Serial:
        if (m_server)
            m_server->slotGroups().saveSerialCasterSettings();
        return;
    // Other types, Near among them, fall through to the error messages below.
    default:
        break;
    }
    err(QStringLiteral("ERR: Unsupported type in zide_MainDialog::saveSettings()"));
    // The compact form, user name and password shown as "xx".
    err(QStringLiteral("ERR: Was mountPt: [%1], type was; [%2]")
            .arg(record->connectionText(false, true, false, false).toHtmlEscaped())
            .arg(record->type()));
}

// The dialogs' helpRequested signals end here. Without a server the request is dropped.
void ZideActions::openHelpPage(const QString &topic)
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(topic);
}

QWidget *ZideActions::dialogParent() const
{
    return m_parent.data();
}
