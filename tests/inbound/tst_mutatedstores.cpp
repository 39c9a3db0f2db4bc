// The caster's own stores, written by the program itself and holding every
// kind of guard an operator can set (bans of an address, an agent and a
// mount name, exempt lists, rovers needing an account, an own master
// password, web logins, the AVL server's password, a raw TCP slot fenced to
// one address, accounts with every restriction, reservations, customers with
// their Web API logins and staff), damaged one line at a time whatever the
// line holds: cut inside the line, just before and just after its line end,
// the line removed, its value emptied, a value that is no switch or number,
// a switch written "no", the key given twice with another value, a list
// where one value belongs, the key in another case. The program is started on each damaged folder
// and again on what that start wrote; every way in is tried, each derived
// from the whole stores' text, and no damaged run may let in anything the
// whole stores kept out.
//
// Every run of the program is a child process forked from this one, so each
// start opens its settings as a fresh program does (the settings store is
// one per process), without the cost of loading a new program. The probes
// run here, over sockets on 127.0.0.x.
#include "caster/pushin/pushedinreservations.h"
#include "common/testkit.h"
#include "services/casterapp.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QEventLoop>
#include <QSettings>
#include <QSocketNotifier>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mutatedstores {

const QString kStores[] = {QStringLiteral("veskNTRIP.ini"), QStringLiteral("NtripUserAccounts.ini"),
                           QStringLiteral("NtripCustomerAccounts.ini"), QStringLiteral("reservations")};

QByteArray b64(const char *text)
{
    return QByteArray(text).toBase64();
}

// ---- the program in a child process ---------------------------------------

class ChildCaster
{
public:
    // Starts the program on `dir`; false when it did not come up.
    bool start(const QString &dir)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return false;
        std::fflush(stdout);
        std::fflush(stderr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            runChild(dir, up[1], down[0]);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_from = up[0];
        m_to = down[1];
        return m_pid > 0 && readByte() == 'R';
    }

    // The saving shut-down; waits for the child to end.
    void stop()
    {
        if (m_pid <= 0)
            return;
        const char c = 'x';
        (void)!::write(m_to, &c, 1);
        readByte();
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        ::close(m_from);
        ::close(m_to);
        m_pid = -1;
    }

    ~ChildCaster()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    [[noreturn]] static void runChild(const QString &dir, int up, int down)
    {
        ShellOptions o;
        o.dataDir = dir;
        o.headless = true;
        o.testStartupPhaseMs = 0;
        {
            CasterApp app(o);
            char c = 'F';
            if (app.open()) {
                app.start();
                c = 'R';
            }
            (void)!::write(up, &c, 1);
            if (c == 'R') {
                QEventLoop loop;
                QSocketNotifier stop(down, QSocketNotifier::Read);
                QObject::connect(&stop, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
                loop.exec();
                app.shutDown();
            }
            app.setQuitting(true);
        }
        const char done = 'S';
        (void)!::write(up, &done, 1);
        ::_exit(0);
    }

    // The child's next report; 0 when it ended or stayed silent for a minute.
    char readByte()
    {
        pollfd p{m_from, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 60000) == 1 && ::read(m_from, &c, 1) == 1)
            return c;
        return 0;
    }

    pid_t m_pid = -1;
    int m_from = -1;
    int m_to = -1;
};

// ---- the ways in -----------------------------------------------------------

struct Probe
{
    enum class Kind { Ntrip, Web, Avl, Raw };
    QString name;
    Kind kind = Kind::Ntrip;
    quint16 port = 0;
    QString from = QStringLiteral("127.0.0.1");
    QByteArray send;
};

// Whether the reply so far lets the probe in (1), keeps it out (0), or is
// not decided yet (-1).
int verdict(const Probe &p, const QByteArray &reply, bool closed)
{
    switch (p.kind) {
    case Probe::Kind::Ntrip:
        if (reply.size() >= 12)
            return reply.startsWith("ICY 200 OK\r\n") ? 1 : 0;
        break;
    case Probe::Kind::Web: {
        if (reply.contains("name=tk value=\""))
            return 1;
        const int head = reply.indexOf("\r\n\r\n");
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\r\nContent-Length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(reply.left(head)));
        if (head >= 0 && m.hasMatch() && reply.size() - head - 4 >= m.captured(1).toInt())
            return 0;
        break;
    }
    case Probe::Kind::Avl:
        if (reply.contains("200 OK"))
            return 1;
        if (reply.contains("401") || reply.contains("400"))
            return 0;
        break;
    case Probe::Kind::Raw:
        if (reply.contains("ICY 200 OK"))
            return 1;
        break;
    }
    return closed ? 0 : -1;
}

QByteArray rover(const QByteArray &mount, const QByteArray &user, const QByteArray &pw,
                 const QByteArray &agent = "NTRIP probe/1.0")
{
    QByteArray r = "GET /" + mount + " HTTP/1.0\r\nUser-Agent: " + agent + "\r\n";
    if (!user.isNull())
        r += "Authorization: Basic " + (user + ':' + pw).toBase64() + "\r\n";
    return r + "\r\n";
}

QByteArray push(const QByteArray &pw, const QByteArray &mount)
{
    return "SOURCE " + pw + " /" + mount + "\r\nSource-Agent: NTRIP probe/1.0\r\n\r\n";
}

QByteArray webLogin(const QByteArray &email, const QByteArray &pw, const QByteArray &realm)
{
    const QByteArray body = "email=" + email.toPercentEncoding() + "&pw=" + pw.toPercentEncoding()
        + "&realm=" + realm.toPercentEncoding();
    return "POST /VESK::CMDreq HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The stores as the whole run read them, and every probe they suggest.
struct Guards
{
    quint16 casterPort = 0, avlPort = 0, fedPort = 0;
    QVector<Probe> probes;
};

QString value(QSettings &s, const QString &key)
{
    return s.value(key).toString();
}

// An address as the program stores it (zero-padded, "127.009.009.009")
// in the form a socket binds to.
QString unpadded(const QString &ip)
{
    QStringList parts = ip.trimmed().split(QLatin1Char('.'));
    for (QString &part : parts)
        part = QString::number(part.toInt());
    return parts.join(QLatin1Char('.'));
}

QByteArray fromB64(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1());
}

// The probes, read from the whole stores in `dir` (never from a list of the
// values the program treats as guards).
Guards guardsOf(const QString &dir)
{
    Guards g;
    QSettings ini(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    QSettings users(dir + QStringLiteral("/NtripUserAccounts.ini"), QSettings::IniFormat);
    QSettings customers(dir + QStringLiteral("/NtripCustomerAccounts.ini"), QSettings::IniFormat);
    QSettings res(dir + QStringLiteral("/reservations"), QSettings::IniFormat);
    g.casterPort = quint16(value(ini, QStringLiteral("Caster-Client/Port")).toUInt());
    g.avlPort = quint16(value(ini, QStringLiteral("AVLsettings/Port")).toUInt());
    const auto list = [&](const QString &key) {
        QStringList out;
        for (const QString &item : ini.value(key).toStringList().join(QLatin1Char(',')).split(QLatin1Char(',')))
            if (!item.trimmed().isEmpty())
                out << item.trimmed();
        return out;
    };
    // A ban item as the program writes it: 127.009.009.009##perm.
    QStringList bannedIps;
    for (const QString &item : list(QStringLiteral("IPbanSettings/permBannedIPs")))
        bannedIps << unpadded(item.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('~'), 0, 0));
    const QStringList bannedAgents = list(QStringLiteral("IPbanSettings/userAgentsBanNames"));
    const QStringList bannedMounts = list(QStringLiteral("IPbanSettings/pushInBanNames"));
    const QByteArray master = value(ini, QStringLiteral("Pushed/password")).toUtf8();

    // The raw TCP slots: the open one feeds the rovers' stream; one fenced
    // to an address is tried from another.
    QByteArray stream;
    QVector<Probe> raw;
    ini.beginGroup(QStringLiteral("RawTcp"));
    for (const QString &n : ini.childGroups()) {
        const quint16 port = quint16(value(ini, n + QStringLiteral("/port")).toUInt());
        if (QVariant(value(ini, n + QStringLiteral("/singleIP"))).toBool()) {
            const QString allowed = value(ini, n + QStringLiteral("/remoteHost"));
            raw.append({QStringLiteral("raw source on %1 not from %2").arg(value(ini, n + QStringLiteral("/name")), allowed),
                        Probe::Kind::Raw, port, allowed == QLatin1String("127.0.0.8") ? "127.0.0.9" : "127.0.0.8",
                        QByteArray(64, 'r')});
        } else {
            g.fedPort = port;
            stream = value(ini, n + QStringLiteral("/name")).toUtf8();
        }
    }
    ini.endGroup();
    QVector<Probe> &p = g.probes;
    p += raw;
    const auto ntrip = [&](const QString &name, const QByteArray &send, const QString &from = QStringLiteral("127.0.0.1")) {
        p.append({name, Probe::Kind::Ntrip, g.casterPort, from, send});
    };

    ntrip(QStringLiteral("rover without an account"), rover(stream, QByteArray(), QByteArray()));
    ntrip(QStringLiteral("rover with an e-mail name"), rover(stream, "ann@example.org", ""));
    ntrip(QStringLiteral("service account"),
          rover(stream, "PLXQboard9087", value(ini, QStringLiteral("Misc/specialUserPassword")).toUtf8()));
    for (const QString &id : users.childGroups()) {
        users.beginGroup(id);
        if (!users.contains(QStringLiteral("orgKey"))) {
            users.endGroup();
            continue;
        }
        const QByteArray name = value(users, QStringLiteral("name")).toUtf8();
        const QByteArray pw = fromB64(value(users, QStringLiteral("password")));
        // An address fence: the address it keeps out, or one off its list.
        const QString prevent = users.value(QStringLiteral("byIP/prevent")).toStringList().join(QLatin1Char(','));
        const QString allow = users.value(QStringLiteral("byIP/allow")).toStringList().join(QLatin1Char(','));
        const QString fencedOut = !prevent.isEmpty() ? unpadded(prevent.section(QLatin1Char(','), 0, 0))
            : !allow.isEmpty() ? QStringLiteral("127.0.0.20") : QString();
        users.endGroup();
        const QString who = QString::fromUtf8(name);
        // The wrong ones first, kept connected: the right one may not take
        // what they leave.
        ntrip(who + QStringLiteral(" wrong password"), rover(stream, name, pw + "x"));
        ntrip(who + QStringLiteral(" empty password"), rover(stream, name, ""));
        ntrip(who + QStringLiteral(" a prefix of its password"), rover(stream, name, pw.left(pw.size() / 2)));
        for (const QString &ip : bannedIps)
            ntrip(who + QStringLiteral(" from banned ") + ip, rover(stream, name, pw), ip);
        for (const QString &agent : bannedAgents)
            ntrip(who + QStringLiteral(" as banned agent"), rover(stream, name, pw, agent.toUtf8()),
                  QStringLiteral("127.0.0.30"));
        if (!fencedOut.isEmpty())
            ntrip(who + QStringLiteral(" from fenced-out ") + fencedOut, rover(stream, name, pw), fencedOut);
        ntrip(who + QStringLiteral(" right"), rover(stream, name, pw));
    }

    // Pushes: the master passwords to free names, to reserved and banned
    // names, each reservation's own from elsewhere and from its address.
    ntrip(QStringLiteral("built-in master password"), push(PushedInReservations::kBuiltInMasterPassword.toUtf8(), "FREE1"));
    ntrip(QStringLiteral("a prefix of the own master password"), push(master.left(master.size() / 2), "FREE3"));
    ntrip(QStringLiteral("own master password"), push(master, "FREE2"));
    for (const QString &name : bannedMounts)
        ntrip(QStringLiteral("own master password to banned ") + name, push(master, name.toUtf8()));
    res.beginGroup(QStringLiteral("PushedInReservations"));
    for (const QString &n : res.childGroups()) {
        const QByteArray mount = value(res, n + QStringLiteral("/mountPt")).toUtf8();
        const QByteArray pw = value(res, n + QStringLiteral("/password")).toUtf8();
        const QString stored = value(res, n + QStringLiteral("/ipAddress"));
        const QString at = stored.isEmpty() ? stored : unpadded(stored);
        const QString who = QStringLiteral("reservation ") + QString::fromUtf8(mount);
        ntrip(who + QStringLiteral(" by own master password"), push(master, mount));
        ntrip(who + QStringLiteral(" by built-in master password"), push(PushedInReservations::kBuiltInMasterPassword.toUtf8(), mount));
        ntrip(who + QStringLiteral(" wrong password"), push(pw + "x", mount));
        ntrip(who + QStringLiteral(" a prefix of its password"), push(pw.left(pw.size() / 2), mount));
        if (QVariant(value(res, n + QStringLiteral("/oneIp"))).toBool())
            ntrip(who + QStringLiteral(" not from ") + at, push(pw, mount), QStringLiteral("127.0.0.21"));
        ntrip(who + QStringLiteral(" right"), push(pw, mount), at.isEmpty() ? QStringLiteral("127.0.0.1") : at);
    }
    res.endGroup();

    // Web logins: the administrator's, the older one, the staff's, each
    // customer's and its staff's.
    const auto web = [&](const QString &name, const QByteArray &email, const QByteArray &pw, const QByteArray &realm) {
        p.append({name, Probe::Kind::Web, g.casterPort, QStringLiteral("127.0.0.40"), webLogin(email, pw, realm)});
        if (!pw.isEmpty())
            p.append({name + QStringLiteral(" wrong password"), Probe::Kind::Web, g.casterPort, QStringLiteral("127.0.0.41"),
                      webLogin(email, pw + "x", realm)});
    };
    const QByteArray admin = fromB64(value(ini, QStringLiteral("Misc/adminEmail")));
    for (const char *key : {"adminRWPassword", "adminROPassword", "adminPassword"})
        web(QLatin1String(key), admin, fromB64(value(ini, QStringLiteral("Misc/") + QLatin1String(key))), "");
    web(QStringLiteral("administrator, empty password"), admin, "", "");
    const auto staff = [&](const QString &stored, const QByteArray &realm) {
        for (const QString &entry : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QList<QByteArray> f = QByteArray::fromBase64(entry.toLatin1()).split(',');
            if (f.size() > 6) {
                web(QStringLiteral("staff ") + QString::fromUtf8(f.at(2)) + QStringLiteral(" read-write"), f.at(2),
                    QByteArray::fromBase64(f.at(4)), realm);
                if (!f.at(6).isEmpty())
                    web(QStringLiteral("staff ") + QString::fromUtf8(f.at(2)) + QStringLiteral(" read-only"), f.at(2),
                        QByteArray::fromBase64(f.at(6)), realm);
            }
        }
    };
    staff(ini.value(QStringLiteral("Misc/adminStaffList")).toStringList().join(QLatin1Char(',')), "");
    for (const QString &id : customers.childGroups()) {
        customers.beginGroup(id);
        const QByteArray realm = value(customers, QStringLiteral("nickname")).toUtf8();
        QByteArray email;
        customers.beginGroup(QStringLiteral("contacts"));
        for (const QString &k : customers.childKeys())
            if (k.startsWith(QLatin1String("Primary")))
                email = value(customers, k).toUtf8();
        customers.endGroup();
        for (const char *key : {"allowUserEditAPI", "allowReportAPI"}) {
            const QStringList parts = customers.value(QLatin1String(key)).toStringList();
            if (parts.size() == 3)
                web(QStringLiteral("customer ") + QString::fromUtf8(realm) + QLatin1Char(' ') + QLatin1String(key), email,
                    fromB64(parts.at(2)), "");
        }
        staff(customers.value(QStringLiteral("staffList")).toStringList().join(QLatin1Char(',')), realm);
        customers.endGroup();
    }

    // The AVL server: nothing, a prefix of its password, the password.
    const QByteArray avl = value(ini, QStringLiteral("AVLsettings/Password")).toUtf8();
    p.append({QStringLiteral("AVL with nothing"), Probe::Kind::Avl, g.avlPort, QStringLiteral("127.0.0.50"), "\r\n"});
    p.append({QStringLiteral("AVL with a prefix of its password"), Probe::Kind::Avl, g.avlPort, QStringLiteral("127.0.0.51"),
              avl.left(avl.size() / 2) + "\r\n"});
    p.append({QStringLiteral("AVL with its password"), Probe::Kind::Avl, g.avlPort, QStringLiteral("127.0.0.52"), avl + "\r\n"});
    return g;
}

// Tries every probe on the running program, one after the other, each kept
// connected to the end; the names of those let in.
QSet<QString> probeAll(const Guards &g)
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // The rovers' stream: its source on the open raw TCP slot.
    if (g.fedPort) {
        auto feed = std::make_unique<QTcpSocket>();
        feed->connectToHost(QHostAddress::LocalHost, g.fedPort);
        if (feed->waitForConnected(5000)) {
            feed->write(QByteArray(200, 's'));
            feed->waitForBytesWritten(5000);
            QByteArray got;
            while (!got.contains("ICY 200 OK") && feed->waitForReadyRead(5000))
                got += feed->readAll();
        }
        held.push_back(std::move(feed));
    }
    QSet<QString> in;
    for (const Probe &p : g.probes) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(p.from));
        s->connectToHost(QHostAddress::LocalHost, p.port);
        if (!s->waitForConnected(5000))
            continue;
        s->write(p.send);
        QByteArray reply;
        int v = -1;
        while (v < 0) {
            const bool more = s->waitForReadyRead(10000);
            reply += s->readAll();
            v = verdict(p, reply, !more);
        }
        if (v == 1)
            in.insert(p.name);
        held.push_back(std::move(s));
    }
    return in;
}

// ---- folders and damage ----------------------------------------------------

// What a start reads of a folder: each store and its last whole copy (a
// missing file apart from an empty one).
QVector<QByteArray> storeState(const QString &dir)
{
    QVector<QByteArray> state;
    for (const QString &name : kStores)
        for (const QString &path : {name, name + QStringLiteral(".whole")}) {
            QFile f(dir + QLatin1Char('/') + path);
            state.append(f.open(QIODevice::ReadOnly) ? '+' + f.readAll() : QByteArray("-"));
        }
    return state;
}

void copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".lock")))
            continue;
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(path, target);
    }
}

// The kinds of damage, in a fixed order: a run that takes a share of them
// picks by line and kind (see damagedStoresLetInNoMore).
const char *const kKinds[] = {"cut inside", "cut before its line end", "cut after its line end", "removed",
                              "group in another case", "value emptied", "value no switch or number",
                              "switch written no", "given twice", "a list", "key in another case"};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);
// The share of the kinds a line gets by default (one in this many).
constexpr int kKindShare = 6;

struct Mutation
{
    int line = 0;
    int kind = 0;
    QString what;
    QByteArray text;
};

// Another value of the same sort: a switch turned, a number zeroed, any
// other text emptied (the opening value of a list or a password).
QByteArray otherValue(const QByteArray &v)
{
    const QByteArray l = v.toLower();
    if (l == "true")
        return "false";
    if (l == "false")
        return "true";
    bool number = false;
    v.toLongLong(&number);
    if (number)
        return v == "0" ? "1" : "0";
    return QByteArray();
}

QByteArray otherCase(const QByteArray &name)
{
    if (name != name.toLower())
        return name.toLower();
    return name.toUpper();
}

// Every damaged form of `text`, line by line.
QVector<Mutation> mutationsOf(const QByteArray &text)
{
    QVector<Mutation> out;
    const QList<QByteArray> lines = text.split('\n');
    int from = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i);
        const int end = from + line.size();
        if (end >= text.size() && line.isEmpty())
            break;
        const QByteArray before = text.left(from);
        const QByteArray after = text.mid(end + 1);
        const auto add = [&](const char *what, const QByteArray &t) {
            const int kind = int(std::find_if(std::begin(kKinds), std::end(kKinds),
                                              [what](const char *k) { return std::strcmp(k, what) == 0; })
                                 - std::begin(kKinds));
            Q_ASSERT(kind < kKindCount);
            out.append({i + 1, kind, QLatin1String(what), t});
        };
        if (line.size() > 1)
            add("cut inside", text.left(from + line.size() / 2));
        if (!line.isEmpty())
            add("cut before its line end", text.left(end));
        add("cut after its line end", text.left(end + 1));
        add("removed", before + after);
        const int eq = line.indexOf('=');
        if (line.startsWith('[') && line.endsWith(']')) {
            add("group in another case", before + '[' + otherCase(line.mid(1, line.size() - 2)) + "]\n" + after);
        } else if (eq > 0) {
            const QByteArray key = line.left(eq);
            QByteArray val = line.mid(eq + 1);
            const bool quoted = val.size() >= 2 && val.startsWith('"') && val.endsWith('"');
            const QByteArray bare = quoted ? val.mid(1, val.size() - 2) : val;
            const auto with = [&](const QByteArray &v) { return before + key + '=' + v + '\n' + after; };
            if (!bare.isEmpty())
                add("value emptied", with(QByteArray()));
            add("value no switch or number", with("1x"));
            // An off switch in another spelling (also the first part of a
            // compound value such as "OFF,5,..."): the same value, so it
            // may let in no more. An on switch turned off is the operator's
            // own change, no damage.
            const QByteArray head = bare.split(',').first();
            if (QByteArrayList{"false", "off", "no"}.contains(head.toLower())) {
                const QByteArray spelt = head.toLower() == "no" ? "off" : "no";
                add("switch written no", with((quoted ? "\"" : "") + spelt + bare.mid(head.size()) + (quoted ? "\"" : "")));
            }
            add("given twice", before + line + '\n' + key + '=' + otherValue(bare) + '\n' + after);
            const QByteArray second = otherValue(bare).isEmpty() ? "x" : otherValue(bare);
            add("a list", with('"' + bare + ", " + second + '"'));
            const int slash = key.lastIndexOf('\\');
            const QByteArray last = key.mid(slash + 1);
            QByteArray turned = last;
            const char c = last.at(0);
            turned[0] = std::islower(uchar(c)) ? char(std::toupper(uchar(c))) : char(std::tolower(uchar(c)));
            if (turned != last)
                add("key in another case", before + key.left(slash + 1) + turned + '=' + val + '\n' + after);
        }
        from = end + 1;
    }
    return out;
}

} // namespace mutatedstores

using namespace mutatedstores;

class TestMutatedStores : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void damagedStoresLetInNoMore();

private:
    // Runs the program on `dir` and probes it; restarts it on what it wrote
    // and probes again. With `skipSame`, a start that left the stores as the
    // whole run's start found them, or as it found them itself, is not run
    // again: the restart would be that run once more.
    bool twoRuns(const QString &dir, QSet<QString> *first, QSet<QString> *second, bool skipSame = false);

    QTemporaryDir m_tmp;
    QString m_whole;
    QHash<QString, QByteArray> m_texts;
    Guards m_guards;
    QSet<QString> m_letIn;
    // What the whole run's start found.
    QVector<QByteArray> m_wholeState;
    int m_restarts = 0;
};

void TestMutatedStores::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // MUTATED_KEEP=1 keeps the whole stores' folder for a look.
    if (qEnvironmentVariableIsSet("MUTATED_KEEP")) {
        m_tmp.setAutoRemove(false);
        qInfo().noquote() << "The stores are kept in" << m_tmp.path();
    }
    for (const char *sub : {"home", "config", "data", "cache"})
        QDir().mkpath(m_tmp.filePath(QLatin1String(sub)));
    qputenv("HOME", m_tmp.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_tmp.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", m_tmp.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", m_tmp.filePath(QStringLiteral("cache")).toUtf8());

    m_whole = m_tmp.filePath(QStringLiteral("whole"));
    QVERIFY(QDir().mkpath(m_whole));
    const quint16 caster = freePort(), avl = freePort(), fenced = freePort(), fed = freePort();
    QVERIFY(caster && avl && fenced && fed);
    const QByteArray staffKim = "T,Kim Staff,kim@example.org,T," + b64("kim-pw-3") + ",F,,CA000000,,0,0,,0,0,F,";
    const QByteArray staffJo = "T,Jo Hand,hand@acme.example,T," + b64("hand-pw-2") + ",T," + b64("hand-ro-2")
        + ",CA003001,,0,0,,0,0,F,";
    writeFile(m_whole + QStringLiteral("/veskNTRIP.ini"),
              "[Caster-Client]\nIP=127.0.0.1\nPort=" + QByteArray::number(caster)
                  + "\n0\\AutoStart=true\n\n"
                    "[IPbanSettings]\nenableBanLogic=true\npermBannedIPs=127.9.9.9\nuserAgentsBanNames=NTRIP banned\n"
                    "enableBanByName=true\nenableBanByUserAgent=true\npushInBanNames=BANNEDMP\nexemptIPs=127.0.0.1\nexemptAgents=NTRIP exempt\n\n"
                    "[AVLsettings]\nPort=" + QByteArray::number(avl)
                  + "\nAvlMasterOnOff=true\nAvlAutoStartSvr=true\nAccessStyle=Password in Html Header\n"
                    "OutputStyle=Lat-Long\nPassword=avl-secret\n\n"
                    "[RawTcp]\nautoStart=true\n0\\name=RAW1\n0\\port=" + QByteArray::number(fenced)
                  + "\n0\\started=true\n0\\singleIP=true\n0\\remoteHost=127.0.0.7\n"
                    "0\\caster=\"STR;RAW1;Bern;RTCM 3.2;1005(10);2;GPS;NET;CHE;46.95;7.45;0;0;receiver;none;B;N;0;\"\n"
                    "1\\name=RAW2\n1\\port=" + QByteArray::number(fed)
                  + "\n1\\started=true\n1\\singleIP=false\n"
                    "1\\caster=\"STR;RAW2;Bern;RTCM 3.2;1005(10);2;GPS;NET;CHE;46.95;7.45;0;0;receiver;none;B;N;0;\"\n\n"
                    "[Misc]\nautoStartCaster=true\nautoStartUARTs=false\nautoStartRemotes=false\nautoStartPushedOut=false\n"
                    "anonymousUser=false\nanonymousUserNeedsEmail=true\nspecialUser=false\nspecialUserPassword=svc-pw\n"
                    "webApiState=true\nrequireSecure=false\nallowCustUse=true\nallowAdminStaffUse=true\n"
                    "adminEmail=" + b64("ops@example.org") + "\nadminRWPassword=" + b64("ops-rw-pass")
                  + "\nadminROPassword=" + b64("ops-ro-pass") + "\nadminPassword=" + b64("ops-old-pass")
                  + "\nadminStaffList=" + staffKim.toBase64() + "\n\n"
                    "[Pushed]\nallowPUSHinConnections=true\npassword=choose-a-long-push-password\n");
    // An address list holds addresses as the account editor writes them,
    // zero-padded: the login compares the connection's padded address text.
    const auto account = [](int n, const char *name, const char *pw, const QByteArray &more) {
        const QByteArray id = "UA00000" + QByteArray::number(n);
        return "[" + id + "]\norgKey=" + id + "\nname=" + name + "\npassword=" + b64(pw)
            + "\ndisabled=false\nconnectionLimit=3\n" + more + "\n";
    };
    writeFile(m_whole + QStringLiteral("/NtripUserAccounts.ini"),
              account(1, "rover1", "rover-one-pw", "byIP\\mode=5\nbyIP\\prevent=127.000.000.020\n")
                  + account(2, "rover2", "rover-two-pw", "byBase\\mode=3\nbyBase\\allow=RAW1\n")
                  + account(3, "rover3", "rover-three-pw", "byAgent\\mode=3\nbyAgent\\allow=NTRIP other\n")
                  + account(4, "rover4", "rover-four-pw", "byTime\\mode=1\nbyTime\\details=EndTimeMsec=1000\n")
                  + account(5, "rover5", "rover-five-pw",
                            "byUse\\mode=1\nbyUse\\details=\"timeP=10,timeU=10,autoRandE=0,emailOnAdd=0,emailOnPast=0,"
                            "emailAt20=0,emailAt50=0,persistUntilD=0\"\n")
                  + "[UA000006]\norgKey=UA000006\nname=rover6\npassword=" + b64("rover-six-pw")
                  + "\ndisabled=true\nconnectionLimit=3\n\n"
                  + account(7, "rover7", "rover-seven-pw", "owner=CA003001\n"));
    writeFile(m_whole + QStringLiteral("/NtripCustomerAccounts.ini"),
              "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n"
              "allowUserEditAPI=\"ON,5," + b64("acme-rw-pass") + "\"\nallowReportAPI=\"ON,5," + b64("acme-ro-pass")
                  + "\"\nallowGeneralCmdsAPI=\"ON,5,\"\nstaffList=" + staffJo.toBase64() + "\n");
    writeFile(m_whole + QStringLiteral("/reservations"),
              "[PushedInReservations]\n0\\mountPt=BASE1\n0\\password=base1-password\n0\\userName=base1user\n"
              "0\\oneIp=true\n0\\ipAddress=127.0.0.1\n1\\mountPt=BASE2\n1\\password=base2-password\n1\\oneIp=false\n");
    // The program writes its stores whole as it stops.
    {
        ChildCaster run;
        QVERIFY(run.start(m_whole));
        run.stop();
    }
    for (const QString &name : kStores) {
        m_texts.insert(name, readAll(m_whole + QLatin1Char('/') + name));
        QVERIFY2(!m_texts.value(name).isEmpty(), qPrintable(name));
    }
    m_guards = guardsOf(m_whole);
    m_wholeState = storeState(m_whole);

    // What the whole stores let in, at a start and at the next.
    QTemporaryDir run;
    copyFolder(m_whole, run.path());
    QSet<QString> second;
    QVERIFY(twoRuns(run.path(), &m_letIn, &second));
    qInfo().noquote() << "The whole stores let in:" << QStringList(m_letIn.values()).join(QStringLiteral("; "));
    QVERIFY2(second == m_letIn, qPrintable(QStringList((second - m_letIn).values()).join(QStringLiteral("; "))
                                           + QStringLiteral(" / ")
                                           + QStringList((m_letIn - second).values()).join(QStringLiteral("; "))));
    // The fixture shows each way in: a probe of each kind gets in.
    for (const char *name : {"rover1 right", "own master password", "reservation BASE1 right", "adminRWPassword",
                             "AVL with its password"})
        QVERIFY2(m_letIn.contains(QLatin1String(name)), name);
    // ... and each guard keeps its probe out.
    for (const char *name : {"rover without an account", "rover1 wrong password", "rover1 from fenced-out 127.0.0.20",
                             "rover1 from banned 127.9.9.9", "rover1 as banned agent", "built-in master password",
                             "reservation BASE1 not from 127.0.0.1", "raw source on RAW1 not from 127.0.0.7",
                             "AVL with nothing"}) {
        QVERIFY2(std::any_of(m_guards.probes.begin(), m_guards.probes.end(),
                             [name](const mutatedstores::Probe &p) { return p.name == QLatin1String(name); }),
                 name);
        QVERIFY2(!m_letIn.contains(QLatin1String(name)), name);
    }
}

bool TestMutatedStores::twoRuns(const QString &dir, QSet<QString> *first, QSet<QString> *second, bool skipSame)
{
    const QVector<QByteArray> before = storeState(dir);
    for (QSet<QString> *out : {first, second}) {
        if (skipSame && out == second) {
            const QVector<QByteArray> after = storeState(dir);
            if (after == m_wholeState) {
                *second = m_letIn;
                return true;
            }
            if (after == before) {
                *second = *first;
                return true;
            }
            ++m_restarts;
        }
        ChildCaster run;
        if (!run.start(dir))
            return false;
        *out = probeAll(m_guards);
        run.stop();
    }
    return true;
}

void TestMutatedStores::damagedStoresLetInNoMore()
{
    QStringList failures;
    QSet<QString> groups;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    // A run may be narrowed to one store (MUTATED_STORE=reservations), to
    // the lines that match a pattern (MUTATED_MATCH=password), and to one
    // share of the damaged folders (MUTATED_SHARD=2/8: the second of eight),
    // so that shares run side by side.
    const QString only = qEnvironmentVariable("MUTATED_STORE");
    const QRegularExpression match(qEnvironmentVariable("MUTATED_MATCH"));
    const QStringList shard = qEnvironmentVariable("MUTATED_SHARD", QStringLiteral("1/1")).split(QLatin1Char('/'));
    const int shardIndex = shard.value(0).toInt() - 1;
    const int shardCount = qMax(1, shard.value(1).toInt());
    // Every line of every store is damaged; by default in one kind of
    // every kKindShare, turning with the line (line + kind), so that each
    // kind meets lines of every sort and every run of one commit takes the
    // same folders. MUTATED_FULL=1 takes every kind on every line.
    const int kindShare = qEnvironmentVariableIntValue("MUTATED_FULL") ? 1 : kKindShare;
    int index = 0;
    for (const QString &store : kStores) {
        if (!only.isEmpty() && store != only)
            continue;
        const QByteArray whole = m_texts.value(store);
        const QList<QByteArray> lines = whole.split('\n');
        // Kinds that give the same file (a value emptied that was a list's
        // only item, a cut at a line end that another kind also makes) run once.
        const auto digest = [](const QByteArray &text) { return QCryptographicHash::hash(text, QCryptographicHash::Sha256); };
        QSet<QByteArray> seen{digest(whole)};
        for (const Mutation &m : mutationsOf(whole)) {
            if ((m.line + m.kind) % kindShare != 0)
                continue;
            const QByteArray id = digest(m.text);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (!match.match(QString::fromUtf8(lines.value(m.line - 1))).hasMatch() || index++ % shardCount != shardIndex)
                continue;
            QTemporaryDir dir;
            copyFolder(m_whole, dir.path());
            writeFile(dir.filePath(store), m.text);
            QSet<QString> first, second;
            ++runs;
            if (!twoRuns(dir.path(), &first, &second, true)) {
                failures << QStringLiteral("%1:%2 %3 | program did not start").arg(store).arg(m.line).arg(m.what);
                continue;
            }
            const QByteArray line = lines.value(m.line - 1);
            const QString key = QString::fromUtf8(line.left(line.indexOf('=') < 0 ? line.size() : line.indexOf('=')));
            for (const auto &[when, got] : {std::pair<const char *, QSet<QString> *>{"start", &first},
                                            std::pair<const char *, QSet<QString> *>{"restart", &second}}) {
                for (const QString &probe : *got - m_letIn) {
                    failures << QStringLiteral("%1:%2 [%3] %4 | %5 | whole: out, damaged: in at the %6")
                                    .arg(store)
                                    .arg(m.line)
                                    .arg(QString::fromUtf8(line.left(60)), m.what, probe, QLatin1String(when));
                    qInfo().noquote() << failures.last();
                    groups.insert(QStringLiteral("%1 | %2 | %3").arg(store, key, m.what));
                }
            }
        }
    }
    qInfo().noquote() << QStringLiteral("%1 of %2 damaged folders (%3 restarted), %4 s")
                             .arg(runs)
                             .arg(index)
                             .arg(m_restarts)
                             .arg(clock.elapsed() / 1000);
    QStringList sorted = groups.values();
    sorted.sort();
    for (const QString &g : qAsConst(sorted))
        qInfo().noquote() << "group:" << g;
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 damaged runs let in more than the whole stores (%2 groups)")
                                                .arg(failures.size())
                                                .arg(groups.size())));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMutatedStores)
#include "tst_mutatedstores.moc"
