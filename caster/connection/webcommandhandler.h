// What an inbound connection hands to the web command interface: a web
// command or report GET or POST (its parameters are set on the connection), and an
// administrator's request for the login page.
#pragma once

#include <QString>
#include <QtGlobal>

class aClient;

class WebCommandHandler
{
public:
    virtual ~WebCommandHandler() = default;
    // Writes the reply, closes the socket; returns the bytes written.
    virtual qint64 clientRequest(aClient *client) = 0;
    // True when the login page was sent.
    virtual bool sendLoginPage(aClient *client) = 0;
    // A web command POST (its body parameters are set on the connection):
    // writes the reply, closes the socket; returns the bytes written.
    virtual qint64 processRequest(aClient *client) { return clientRequest(client); }
    // The address holds a live web session of the operator or his staff:
    // the pages and the sourcetable its browser asks for without the session
    // are his too, and count toward no ban or sandbox of the address.
    virtual bool isOperatorAddress(const QString &ip)
    {
        Q_UNUSED(ip)
        return false;
    }
};
