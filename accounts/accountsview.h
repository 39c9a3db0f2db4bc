// What the user account store reaches of its window, and what the window
// reaches of the caster through the store. The store runs without any of
// them: with no window, the table is never paused and a refill does nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CustomerStore;

// The accounts dialog, when it has been made.
class AccountsView
{
public:
    virtual ~AccountsView() = default;
    virtual void populateTable() = 0;
    virtual bool isTablePaused() const = 0;
    virtual void setTablePaused(bool paused) = 0;
    // Ticks the Tight Layout box (many accounts were added at once).
    virtual void setTightLayout(bool on) = 0;
};

// Where a long pass over the accounts shows how far it got: the dialog's
// progress bar and status label.
class AccountsProgress
{
public:
    virtual ~AccountsProgress() = default;
    virtual void setProgress(int value) = 0;
    // Shown at once, also while the pass still blocks the event loop.
    virtual void setStatusText(const QString &text) = 0;
};

// What the accounts dialog needs of the caster beyond the store's own
// server interface: the size of the client list, the mount point naming
// rule, the report pages and the document viewer, the customer editor and
// the window's saved geometry.
class AccountsDialogHost
{
public:
    virtual ~AccountsDialogHost() = default;
    virtual int clientCount() const { return 0; }
    virtual bool allowFirstDigitBases() const { return false; }
    // The folder of the report pages; empty for the data folder's "pages".
    virtual QString reportPagesPath() const { return QString(); }
    // A whole HTML page around a report; empty for the store's plain page.
    virtual QString wrapPage(const QString &title, const QString &body) const
    {
        Q_UNUSED(title)
        Q_UNUSED(body)
        return QString();
    }
    // Opens a written page in the document viewer's tab named `title`;
    // false when there is no viewer.
    virtual bool showPage(const QString &title, const QString &fileName)
    {
        Q_UNUSED(title)
        Q_UNUSED(fileName)
        return false;
    }
    // Opens the customer's record for editing; false without a customer
    // store or for an unknown id.
    virtual bool editCustomerById(const QString &id)
    {
        Q_UNUSED(id)
        return false;
    }
    // The window geometry kept from the dialog's last showing; empty when
    // none. The host writes it to the settings when the program ends.
    virtual QByteArray usersDialogGeometry() const { return QByteArray(); }
    virtual void setUsersDialogGeometry(const QByteArray &geometry) { Q_UNUSED(geometry) }

    // What the account editor offers in its restriction lists: names, each
    // with a details text (tooltip) at the same position, or no details.
    // Base names: the stream slots (PUSH-Out ones when asked), the PUSH-In
    // reservations and the NEAR streams when asked.
    virtual void collectBaseNames(QStringList *names, QStringList *details, bool withPushOut, bool withReservations,
                                  bool withNear) const
    {
        Q_UNUSED(names)
        Q_UNUSED(details)
        Q_UNUSED(withPushOut)
        Q_UNUSED(withReservations)
        Q_UNUSED(withNear)
    }
    virtual QStringList knownAgentNames() const { return QStringList(); }
    // Zero-padded addresses of the IP usage records, with the accounts seen.
    virtual void knownIpAddresses(QStringList *ips, QStringList *details) const
    {
        Q_UNUSED(ips)
        Q_UNUSED(details)
    }
    // The MAC addresses of the neighbour table ("XX:XX:XX:XX:XX:XX").
    virtual void knownMacAddresses(QStringList *macs, QStringList *details) const
    {
        Q_UNUSED(macs)
        Q_UNUSED(details)
    }
    // Opens a help site page in the desktop's browser; nothing opens while no
    // help site is set.
    virtual void openKnowledgeBasePage(const QString &path) { Q_UNUSED(path) }
    // The customer store that owns the accounts; null without one.
    virtual CustomerStore *customerStore() const { return nullptr; }
};
