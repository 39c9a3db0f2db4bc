// A running caster with its web command interface on, for the web tests: the
// inbound test caster (listener 0 on 127.0.0.1, a manual clock) with the
// program's own Reports installed as the connections' web command handler and
// the server's session table, the web interface switched on with an
// administrator login, and a login directory holding admin staff, one
// customer and its staff. Requests go out through curl.
#pragma once

#include "inbound/support/inboundrig.h"

#include "caster/server/weblogindirectory.h"
#include "foundation/encoding.h"
#include "caster/pushin/pushedinreservations.h"
#include "web/maptemplates.h"
#include "web/reports.h"
#include "web/stationreportlinks.h"
#include "caster/server/serverstreamhost.h"

#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace webtest {

const QString kAdminEmail = QStringLiteral("boss@example.org");
const QString kAdminRw = QStringLiteral("AdminRw-1");
const QString kAdminRo = QStringLiteral("AdminRo-1");
const QString kStaffEmail = QStringLiteral("staff@example.org");
const QString kIdleStaffEmail = QStringLiteral("idle@example.org");
const QString kStaffPw = QStringLiteral("Staff-pw1");
const QString kCustomerEmail = QStringLiteral("owner@acme.example");
const QString kCustomerRw = QStringLiteral("Acme-rw1");
const QString kCustomerRo = QStringLiteral("Acme-ro1");
const QString kCustomerStaffEmail = QStringLiteral("hand@acme.example");
const QString kCustomerStaffPw = QStringLiteral("Hand-pw1");

class Directory : public WebLoginDirectory
{
public:
    QList<WebCustomerLogin> customers;
    QList<WebStaffLogin> adminStaff;
    Directory()
    {
        adminStaff << staff(kStaffEmail, kStaffPw, true) << staff(kIdleStaffEmail, kStaffPw, false);
        WebCustomerLogin c;
        c.id = QStringLiteral("CA000042");
        c.displayName = QStringLiteral("Acme");
        c.primaryEmail = kCustomerEmail;
        c.roOn = c.rwOn = c.reports = true;
        c.roPassword = kCustomerRo;
        c.rwPassword = kCustomerRw;
        c.staff << staff(kCustomerStaffEmail, kCustomerStaffPw, true);
        customers << c;
    }
    static WebStaffLogin staff(const QString &email, const QString &pw, bool active)
    {
        WebStaffLogin s;
        s.active = active;
        s.loginEmail = email;
        s.rwOn = true;
        s.rwPassword = pw;
        return s;
    }
    int customerCount() const override { return customers.size(); }
    bool customerAt(int index, WebCustomerLogin *out) const override
    {
        if (index < 0 || index >= customers.size())
            return false;
        *out = customers.at(index);
        return true;
    }
    QList<WebStaffLogin> adminStaffList() const override { return adminStaff; }
};

// The web settings as the program reads them from its settings file.
inline void writeWebSettings(bool requireSecure)
{
    AppSettings *s = AppSettings::instance();
    s->setMisc(QStringLiteral("webApiState"), true);
    s->setMisc(QStringLiteral("requireSecure"), requireSecure);
    s->setMisc(QStringLiteral("allowCustUse"), true);
    s->setMisc(QStringLiteral("allowAdminStaffUse"), true);
    s->setMisc(QStringLiteral("adminEmail"), toBase64Text(kAdminEmail));
    s->setMisc(QStringLiteral("adminRWPassword"), toBase64Text(kAdminRw));
    s->setMisc(QStringLiteral("adminROPassword"), toBase64Text(kAdminRo));
}

// A $GPGGA sentence of the body with its checksum.
inline QByteArray gga(const QByteArray &body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

struct WebRig
{
    inbound::Rig rig;
    Directory directory;
    Reports reports {rig.server.data()};

    WebRig()
    {
        // The program puts its page templates (the forms page among them)
        // into the data folder at start.
        installMapTemplates();
        rig.server->webSettings().readSettings();
        rig.server->setWebLogins(&directory);
        rig.server->setWebSessions(&reports.sessions());
        rig.factory.setWebCommands(&reports);
    }
    ~WebRig()
    {
        rig.server->streamHost().setReportHost(nullptr);
        rig.server->setWebSessions(nullptr);
        rig.server->setWebLogins(nullptr);
    }
    WebSessionTable &sessions() { return reports.sessions(); }
    // Opens the reservation store with the web interface installed on it,
    // as the program does.
    PushedInReservations *openReservations()
    {
        rig.server->stores().openReservations();
        PushedInReservations *list = rig.server->reservations();
        if (list)
            list->setWebHost(reports.reservationWebHost());
        return list;
    }

    // The stations' own reports take their links and user lists from the
    // web interface, as in the program.
    std::unique_ptr<StationReportLinks> stationLinks;
    StationReportLinks *openStationReports()
    {
        stationLinks.reset(new StationReportLinks(rig.server.data(), &reports));
        rig.server->streamHost().setReportHost(stationLinks.get());
        return stationLinks.get();
    }

    // An aClient of the server, not connected, seen as coming from the address.
    aClient *peer(const QString &address)
    {
        auto *c = new aClient(rig.server.data());
        c->mountPt().setIpAddress(address);
        return c;
    }

    // A source pushing to the mount point with the push-in password (the
    // server's password is set to it): its socket once the caster took it,
    // else null.
    QTcpSocket *pushIn(const QByteArray &mount)
    {
        rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
        QTcpSocket *source = rig.connect();
        if (!source
            || inbound::Rig::exchange(source, "SOURCE PW /" + mount + "\r\nSource-Agent: NTRIP s\r\n\r\n", 12)
                != "ICY 200 OK\r\n")
            return nullptr;
        return source;
    }

    QString url(const QString &path, bool tls = false) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/%3").arg(tls ? "https" : "http").arg(rig.port()).arg(path);
    }

    // Runs curl while the caster's events run; the reply as received
    // (headers included).
    QByteArray curl(QStringList args, const QString &from = QStringLiteral("127.0.0.1"))
    {
        QProcess p;
        args.prepend(QStringLiteral("--max-time"));
        args.insert(1, QStringLiteral("15"));
        args << QStringLiteral("-s") << QStringLiteral("-i") << QStringLiteral("-k") << QStringLiteral("--interface") << from;
        p.start(QStringLiteral("curl"), args);
        if (!p.waitForStarted())
            return QByteArray();
        // curl gives up after 15 s itself; a hung one is ended.
        if (!QTest::qWaitFor([&]() { return p.state() == QProcess::NotRunning; }, 20000)) {
            p.kill();
            p.waitForFinished(2000);
        }
        return p.readAllStandardOutput();
    }

    // A page of a session, asked for as the caster's own forms do: the form
    // (an encoded query text, token included) posted to the command. A
    // session never travels in an address.
    QByteArray postForm(const QString &command, const QString &form, const QStringList &extra = {},
                        const QString &from = QStringLiteral("127.0.0.1"))
    {
        return curl(QStringList(extra) << QStringLiteral("-d") << form << url(QStringLiteral("VESK::") + command), from);
    }

    // A posted login; the fields go form-encoded.
    QByteArray login(const QString &email, const QString &pw, const QString &realm, bool tls = false,
                     const QString &from = QStringLiteral("127.0.0.1"))
    {
        QStringList args {QStringLiteral("--data-urlencode"), QStringLiteral("email=") + email,
                          QStringLiteral("--data-urlencode"), QStringLiteral("pw=") + pw};
        if (!realm.isNull())
            args << QStringLiteral("--data-urlencode") << QStringLiteral("realm=") + realm;
        args << url(QStringLiteral("VESK::CMDreq"), tls);
        return curl(args, from);
    }

    // The token a welcome page carries in its buttons.
    static QString tokenOf(const QByteArray &page)
    {
        const QRegularExpression re(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\""));
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(page));
        return m.hasMatch() ? m.captured(1) : QString();
    }
};

} // namespace webtest
