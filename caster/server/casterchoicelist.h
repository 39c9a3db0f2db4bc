// The main window's caster selection list as the server drives it. Absent
// without a window.
#pragma once

#include <QString>
#include <QStringList>

// The caster selection list, and the connected-users window that shows the
// same caster names.
class CasterChoiceList
{
public:
    virtual ~CasterChoiceList() = default;
    // The number of casters the window manages.
    virtual int managedCasterCount() const = 0;
    virtual int currentChoice() const = 0;
    virtual void setCurrentChoice(int index) = 0;
    // Replaces the entries; the style sheet sets the drop-down's width.
    virtual void setChoices(const QStringList &entries, const QString &styleSheet) = 0;
    // Refreshes the caster names of the connected-users window when it is open.
    virtual void refreshConnectedUsersCasterNames() {}
};
