// The push-in reservation web forms: the form (review or edit), the
// update, and the two-step delete. A customer reaches only the reservations
// whose contact label names it; another owner's reads as unknown. An
// update changes only what the form carries.
#pragma once

#include "web/webcommandaccess.h"

#include <QString>

class aClient;
class CustomerStore;
class PushedInReservations;
class Reports;
class TheServer;

class ReservationForms
{
public:
    ReservationForms(Reports *reports, aClient *client, const WebRequester &who);

    QString pushInReservationPage(bool showOnly);
    QString updatePushInReservation();
    QString removePushInReservationPage();
    QString removePushInReservationConfirmed();

private:
    QString param(const char *key) const;
    // The index of a reservation (by name or alternative name) the caller
    // may see; -1 otherwise.
    int visibleReservation(const QString &name, bool write) const;
    QString ownerAt(int index) const;
    // A customer reserves only names that are free or its own: a name
    // another owner's stream holds (live, kept while its base is away, or
    // set up here as a slot) is not the customer's to take over. The refusal
    // page, or empty when the caller may reserve the name.
    QString heldNameRefusal(const QString &name) const;
    void moveBase(const QString &name, const QString &from, const QString &to);

    Reports *m_reports;
    aClient *m_client;
    WebRequester m_who;
    TheServer *m_server;
    PushedInReservations *m_list;
    CustomerStore *m_customers;
};
