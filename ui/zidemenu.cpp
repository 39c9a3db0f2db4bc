/*
 * Builds the menu and turns a choice into an action on a running stream. choose() gathers the
 * stream names and opens a picker without blocking; the picked name goes to runOn(), which looks
 * the stream up again and hands it to the viewer opener or to the shared ZideActions. Between
 * these steps the name, not a pointer, identifies the stream, because a stream can end while the
 * picker is open.
 */
#include "ui/zidemenu.h"

#include "ui/zideactions.h"
#include "caster/streamslotregistry.h"
#include "caster/theserver.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>

namespace {

// One running stream as the picker offers it. target is set for push-out slots only and is null
// for the other kinds. The pointers are plain, so a list of these is built afresh for each lookup
// and not kept.
struct Entry
{
    QString name;
    ProcessStream *stream;
    MountPt *target;
};

// Walks the slots of every kind and keeps those that have both a ProcessStream and a mount point.
// With no server or no registry yet the list is empty, and choose() then opens nothing.
QList<Entry> runningStreams(TheServer *server)
{
    QList<Entry> entries;
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!registry)
        return entries;
    for (int k = 0; k < StreamSlotRegistry::KindCount; ++k) {
        for (StreamSlot *slot : registry->list(StreamSlotRegistry::Kind(k))) {
            auto *stream = slot ? dynamic_cast<ProcessStream *>(slot->processStream()) : nullptr;
            MountPt *own = slot ? slot->slotMountPt() : nullptr;
            if (!stream || !own)
                continue;
            // A push-out is listed under its target's name, falling back to its own mount point
            // when it has no target.
            MountPt *target = k == StreamSlotRegistry::PushOut ? slot->targetMountPt() : nullptr;
            const QString name = target ? target->displayName() : own->displayName();
            entries.append({name, stream, target});
        }
    }
    return entries;
}

} // namespace

ZideMenu::ZideMenu(QMenuBar *bar, const std::function<TheServer *()> &server, QWidget *window)
    : QObject(window), m_server(server), m_window(window)
{
    m_menu = bar->addMenu(QStringLiteral("P.F.A.T."));
    m_menu->setObjectName(QStringLiteral("menuZide"));
    const struct
    {
        const char *text;
        const char *object;
        const char *action;
    } items[] = {{"View Settings...", "actionZideView", "view"},
                 {"Filter...", "actionZideFilter", "filter"},
                 {"Add...", "actionZideAdd", "add"},
                 {"Translate...", "actionZideTranslate", "translate"}};
    for (const auto &item : items) {
        // The lambda takes this copy by value, since items is gone when the menu entry is clicked.
        const QString action = QLatin1String(item.action);
        m_menu->addAction(QLatin1String(item.text), this, [this, action]() { choose(action); })
            ->setObjectName(QLatin1String(item.object));
    }
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("RTCM Viewer..."), this, [this]() { choose(QStringLiteral("viewer")); })
        ->setObjectName(QStringLiteral("actionRtcmViewer"));
}

ZideMenu::~ZideMenu() = default;

// Creates the ZideActions on first use, once there is a server. m_actions is a QPointer, so if the
// window destroys the object the next call makes a new one.
ZideActions *ZideMenu::actions()
{
    TheServer *server = m_server ? m_server() : nullptr;
    if (!m_actions && server)
        m_actions = new ZideActions(server, m_window);
    return m_actions;
}

QStringList ZideMenu::streamNames() const
{
    QStringList names;
    for (const Entry &e : runningStreams(m_server ? m_server() : nullptr))
        names << e.name;
    return names;
}

// The first match wins when two streams share a display name. Without a match *pushOutTarget is
// left untouched, so the caller must set it beforehand.
ProcessStream *ZideMenu::streamNamed(const QString &name, MountPt **pushOutTarget) const
{
    for (const Entry &e : runningStreams(m_server ? m_server() : nullptr)) {
        if (e.name == name) {
            *pushOutTarget = e.target;
            return e.stream;
        }
    }
    return nullptr;
}

void ZideMenu::choose(const QString &action)
{
    const QStringList names = streamNames();
    if (names.isEmpty() || !m_window)
        return;
    auto *dialog = new QInputDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("zideStreamChoice"));
    dialog->setWindowTitle(QStringLiteral("P.F.A.T."));
    dialog->setLabelText(QStringLiteral("Stream:"));
    dialog->setComboBoxItems(names);
    dialog->setComboBoxEditable(false);
    connect(dialog, &QInputDialog::textValueSelected, this,
            [this, action](const QString &name) { runOn(action, name); });
    dialog->open();
}

bool ZideMenu::runOn(const QString &action, const QString &name)
{
    MountPt *target = nullptr;
    ProcessStream *stream = streamNamed(name, &target);
    if (action == QLatin1String("viewer")) {
        if (!stream || !m_viewerOpener)
            return false;
        m_viewerOpener(stream, name);
        return true;
    }
    ZideActions *zide = actions();
    if (!stream || !zide)
        return false;
    if (action == QLatin1String("view")) {
        zide->handleZideMainDialog(stream, false, target);
        return true;
    }
    // What the operator applied is stored with the slot (or reservation).
    QPointer<ZideActions> guard(zide);
    // The dialogs call store after this method has returned, so the actions and the stream are
    // held as guarded pointers and tested again before anything is written.
    QPointer<ProcessStream> s(stream);
    auto store = [guard, s](bool applied) {
        if (!applied || !guard || !s || !s->getMountPt())
            return;
        // A push-in has its reservation stored as well as its stream settings; the other types
        // store the settings alone.
        if (s->getMountPt()->type() == MountPtType::PushIn)
            guard->savePushInReservation(s->getMountPt());
        guard->saveStreamSettings(s->getMountPt(), s);
    };
    if (action == QLatin1String("filter"))
        return zide->handleFilterDialog(stream, store);
    if (action == QLatin1String("add"))
        return zide->handleAddDialog(stream, store);
    if (action == QLatin1String("translate"))
        return zide->handleTranslateDialog(stream, store);
    return false;
}
