// What the user account store reaches of its window, and what the window
// reaches of the caster through the store. The store runs without any of
// them: with no window, the table is never paused and a refill does nothing.
#pragma once

#include <QByteArray>
#include <QString>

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
};
