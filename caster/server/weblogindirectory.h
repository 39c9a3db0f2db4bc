// The web login accounts of the customer store, as the server's login checks
// and the web interface read them. Absent until the customer store provides
// it; the server then knows no customer login.
#pragma once

#include <QList>
#include <QString>

struct WebStaffLogin
{
    bool active = false;
    QString name;
    QString loginEmail;
    bool rwOn = false;
    QString rwPassword;
    bool roOn = false;
    QString roPassword;
    bool isEmpty() const { return loginEmail.isEmpty(); }
};

struct WebCustomerLogin
{
    QString id;
    QString displayName;
    QString primaryEmail;
    bool roOn = false;
    bool rwOn = false;
    bool reports = false;
    QString roPassword;
    QString rwPassword;
    QList<WebStaffLogin> staff;
};

class WebLoginDirectory
{
public:
    virtual ~WebLoginDirectory() = default;
    virtual int customerCount() const = 0;
    // False for an index outside the list.
    virtual bool customerAt(int index, WebCustomerLogin *out) const = 0;
    virtual QList<WebStaffLogin> adminStaffList() const = 0;
};
