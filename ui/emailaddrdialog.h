// Asks for one e-mail recipient ("Name <address>") with a "CC admin" box
// that names the address the mail service actually copies. Callers open it
// with open() and, once it is accepted, read text() and isChecked().
#pragma once

#include "ui/userdatadialog.h"

class Console;
class MailClient;
class TheServer;

class getEmailAddrDialog : public UserDataDialog
{
    Q_OBJECT
public:
    // The proposal is the given address, else the contact of the push-in
    // reservation of a live PUSH-In stream named mountPt, else empty.
    getEmailAddrDialog(QWidget *parent, Console *console, const QString &mountPt, const QString &name,
                       const QString &address);
    ~getEmailAddrDialog() override;

    // The state of the "CC admin" box.
    bool isChecked() const;
    // The address a ticked box copies; empty when none is valid.
    QString copyAddress() const { return m_copyAddress; }

private:
    Console *m_console = nullptr;
    TheServer *m_server = nullptr;
    QString m_copyAddress;
};
