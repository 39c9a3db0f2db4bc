// The ZIDE actions on one stream, as the stream tables and the overview
// dialog run them: the overview (View Settings), Filter, Add and the users
// report, and storing a stream's settings after a change.
//
// Every dialog opens with open() and is handled when it finishes, so no
// action runs a nested event loop. The stream is held by a guarded pointer;
// before anything is applied, the server must still map the stream's record
// to that very stream, otherwise nothing is applied and one console note
// says so.
#pragma once

#include "ui/zidebinding.h"

#include <QObject>
#include <QPointer>

#include <functional>

class MountPt;
class ProcessStream;
class TheServer;
class QWidget;
class ZideMainDialog;

class ZideActions : public QObject
{
    Q_OBJECT
public:
    // Called once the dialog of an action has finished; applied is true
    // when its result was handed to the stream.
    using Done = std::function<void(bool applied)>;

    // Dialogs get the parent widget; streams are looked up in the server.
    ZideActions(TheServer *server, QWidget *dialogParent);
    // The same over any set of streams (a test bench has no server).
    ZideActions(const ZideStreams &streams, QWidget *dialogParent);
    ~ZideActions() override;

    const ZideStreams &streams() const { return m_streams; }
    TheServer *server() const { return m_server; }
    QWidget *dialogParent() const;

    // The overview of the stream: shown and raised when it has one,
    // otherwise created (a push-out slot passes its target). With close set
    // the stream's overview is closed and deleted instead.
    void handleZideMainDialog(ProcessStream *stream, bool close = false, MountPt *pushOutTarget = nullptr);
    // Open the Filter or Add dialog of the stream; false for a null stream.
    bool handleFilterDialog(ProcessStream *stream, const Done &done = Done());
    bool handleAddDialog(ProcessStream *stream, const Done &done = Done());
    // Open the translations dialog; when it closes (OK or not) the summary
    // is logged and the Translate switch follows its master box.
    bool handleTranslateDialog(ProcessStream *stream, const Done &done = Done());
    // The users of the stream, as one console entry: those connected now,
    // then `pastUsers` (those gone, separator-joined) when given.
    void handleOnShowUsersActionTriggered(ProcessStream *stream, const QString &pastUsers = QString());

    // Stores the settings of the stream that the record names: its slot's
    // settings group, or for a PUSH-In stream its reservation.
    void saveStreamSettings(const MountPt *record, ProcessStream *stream);
    // A PUSH-In stream's reservation takes its ZIDE settings.
    void savePushInReservation(const MountPt *record);
    void openHelpPage(const QString &topic);

    // The texts the Filter and Add actions log on OK.
    static QString filterSummary(const QString &name, const QList<int> &list, bool active, bool allRows);
    static QString addSummary(const QString &name, const QStringList &list, bool active, const QString &warning);
    static QString translateSummary(bool active, const QStringList &list);

private:
    bool isStillCurrent(const ZideBinding &binding, const char *what) const;
    void traceHandler(ProcessStream *stream, const QString &text) const;

    TheServer *m_server = nullptr;
    QPointer<QWidget> m_parent;
    ZideStreams m_streams;
};
