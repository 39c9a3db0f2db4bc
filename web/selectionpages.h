// The search pages of the web interface: connected users (and, on request,
// the registered accounts not connected now) and base stations with the
// push-in reservations. A customer's session lists only its own records;
// Edit and Delete buttons are offered to read-write sessions only.
#pragma once

#include "web/webcommandaccess.h"

#include <QString>

class aClient;
class Reports;

class SelectionPages
{
public:
    SelectionPages(Reports *reports, aClient *client, const WebRequester &who);

    QString userSelectPage();
    // BASESELECT and PUSHINSELECT.
    QString baseSelectPage();

private:
    QString param(const char *key) const;
    bool matches(const QString &candidate, const QString &search, bool loose) const;
    QString ownerLine() const;

    Reports *m_reports;
    aClient *m_client;
    WebRequester m_who;
};
