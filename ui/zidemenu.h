// The main window's "P.F.A.T." menu: View Settings, Filter, Add and
// Translate for a stream the operator picks from the running streams. It stands in for the
// stream tables' own P.F.A.T. submenus, which run the same ZideActions on
// the stream of their current column.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class MountPt;
class ProcessStream;
class QMenu;
class QMenuBar;
class QWidget;
class TheServer;
class ZideActions;

class ZideMenu : public QObject
{
    Q_OBJECT
public:
    // The server is asked for when an action runs (it exists once the
    // caster has opened).
    ZideMenu(QMenuBar *bar, const std::function<TheServer *()> &server, QWidget *window);
    ~ZideMenu() override;

    QMenu *menu() const { return m_menu; }
    // The running streams the choice offers, by display name.
    QStringList streamNames() const;
    // Runs the action ("view", "filter", "add", "translate" or "viewer") on
    // the named stream.
    bool runOn(const QString &action, const QString &name);
    // Shows a stream in the RTCM viewer (the window owns the viewer).
    void setViewerOpener(std::function<void(ProcessStream *, const QString &)> opener)
    {
        m_viewerOpener = std::move(opener);
    }

private:
    void choose(const QString &action);
    ZideActions *actions();
    ProcessStream *streamNamed(const QString &name, MountPt **pushOutTarget) const;

    QMenu *m_menu = nullptr;
    std::function<TheServer *()> m_server;
    QPointer<QWidget> m_window;
    QPointer<ZideActions> m_actions;
    std::function<void(ProcessStream *, const QString &)> m_viewerOpener;
};
