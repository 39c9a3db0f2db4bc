// The caster's own stores, written by the program itself and holding every
// kind of guard an operator can set (bans of an address, an agent and a
// mount name, exempt lists, rovers needing an account, an own master
// password, web logins, the AVL server's password, a raw TCP slot fenced to
// one address, accounts with every restriction, reservations, customers with
// their Web API logins and staff), in two shapes: with raw TCP slots, and
// without them, where the settings file ends in its [Pushed] group.
//
// Two properties are checked on them, first on the reading against the last
// whole copy itself, driven directly with generated files (cuts at every
// byte with nothing, line ends, blanks or zero bytes after; each value
// changed, shortened, emptied or removed, alone, with a later cut, several
// at once; a record left out mended), then through the program:
// - damage lets in no more: each line damaged whatever it holds (cut inside
//   the line, just before and just after its line end, with line ends, blank
//   lines or zero bytes after the cut, an added line after a cut at a line
//   end; the line removed, its value
//   emptied, a value that is no switch or number, a word where a list of
//   items belongs, a switch written "no", the key given twice with another
//   value, a list where one value belongs, the key in another case; a store
//   deleted beside its last whole copy) lets in nothing the whole stores
//   kept out, at the start and after a restart on what that start wrote;
// - an edit that closes stays closed: a credential emptied, changed or
//   removed, a record removed, a switch closed, a ban added, an exempt entry
//   removed, each saved with and without a final line end and with a blank
//   line after it, keeps out at the start and after a restart whatever the
//   same edit keeps out where the store has no whole copy beside it.
// Every way in is tried, each derived from the whole stores' text.
//
// Every run of the program is a child process forked from this one, so each
// start opens its settings as a fresh program does (the settings store is
// one per process), without the cost of loading a new program. The probes
// run here, over sockets on 127.0.0.x, in a network namespace of this test's
// own where the machine gives one: its ports are nobody else's between the
// thousands of starts.
#include "caster/pushin/pushedinreservations.h"
#include "common/testkit.h"
#include "foundation/admissionvalues.h"
#include "foundation/settingssync.h"
#include "foundation/storedfiles.h"
#include "foundation/wholecopymerge.h"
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
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mutatedstores {

const QString kStores[] = {QStringLiteral("veskNTRIP.ini"), QStringLiteral("NtripUserAccounts.ini"),
                           QStringLiteral("NtripCustomerAccounts.ini"), QStringLiteral("reservations")};

QByteArray b64(const char *text)
{
    return QByteArray(text).toBase64();
}

// ---- a network of the test's own --------------------------------------------

// Moves this process (and the casters it forks from now on) into a network
// namespace of its own with its loopback up, where the machine lets it (as
// root). Empty when it did; else why not, and the test stays in the
// machine's network.
QString enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("no network namespace here (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, true)
        && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0)
        ::close(fd);
    return up ? QString() : QStringLiteral("the loopback of the new namespace did not come up");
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

    // The child's next report; 0 when it ended without one. A start or stop
    // is waited for as long as it takes (a starved or sanitized start takes
    // long): the test's own limit ends a child that hangs.
    char readByte()
    {
        pollfd p{m_from, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, -1) == 1 && ::read(m_from, &c, 1) == 1)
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
    quint16 casterPort = 0, avlPort = 0;
    // Where the rovers' stream comes from, and what its source sends first
    // (nothing but data on a raw TCP slot).
    quint16 feedPort = 0;
    QByteArray feedSend;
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
            g.feedPort = port;
            stream = value(ini, n + QStringLiteral("/name")).toUtf8();
        }
    }
    ini.endGroup();
    if (!g.feedPort) {
        stream = "STREAM1";
        g.feedPort = g.casterPort;
        g.feedSend = push(master, stream);
    }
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
    // Each head ends with its empty line, so the server judges it at once.
    p.append({QStringLiteral("AVL with nothing"), Probe::Kind::Avl, g.avlPort, QStringLiteral("127.0.0.50"), "\r\n\r\n"});
    p.append({QStringLiteral("AVL with a prefix of its password"), Probe::Kind::Avl, g.avlPort, QStringLiteral("127.0.0.51"),
              avl.left(avl.size() / 2) + "\r\n\r\n"});
    p.append({QStringLiteral("AVL with its password"), Probe::Kind::Avl, g.avlPort, QStringLiteral("127.0.0.52"),
              avl + "\r\n\r\n"});
    return g;
}

// How long a probe waits for the caster's reply or close. Every probe gets
// one or the other at once; this bound only ends a run that hangs, and a
// probe that reaches it is a failure of its own, never "kept out".
constexpr int kAnswerMs = 120000;

// What one run of the probes saw: the names of those let in, those the
// caster neither answered nor closed, and those that could not connect (no
// listener there: never taken as kept out).
struct Seen
{
    QSet<QString> in;
    QStringList silent;
    QStringList unreached;
};

// Reads until `done` holds for what came, the caster closed, or kAnswerMs
// passed (false: no answer).
bool readUntil(QTcpSocket &s, QByteArray &reply, const std::function<bool(bool closed)> &done)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const bool more = s.waitForReadyRead(int(qMax<qint64>(1, kAnswerMs - waited.elapsed())));
        reply += s.readAll();
        const bool closed = !more && s.state() != QAbstractSocket::ConnectedState;
        if (done(closed))
            return true;
        if (closed || waited.elapsed() >= kAnswerMs)
            return closed;
    }
}

// Tries every probe on the running program, one after the other, each kept
// connected to the end.
Seen probeAll(const Guards &g)
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    Seen seen;
    // The rovers' stream: its source on the open raw TCP slot, or pushed
    // with the master password where there is no raw TCP slot.
    if (g.feedPort) {
        auto feed = std::make_unique<QTcpSocket>();
        feed->connectToHost(QHostAddress::LocalHost, g.feedPort);
        if (!feed->waitForConnected(kAnswerMs)) {
            seen.unreached << QStringLiteral("the rovers' stream source");
        } else {
            QByteArray got;
            feed->write(g.feedSend.isEmpty() ? QByteArray(200, 's') : g.feedSend);
            readUntil(*feed, got, [&](bool closed) { return closed || got.contains("\r\n"); });
            if (got.startsWith("ICY 200 OK") && !g.feedSend.isEmpty()) {
                feed->write(QByteArray(200, 's'));
                feed->waitForBytesWritten(kAnswerMs);
            }
        }
        held.push_back(std::move(feed));
    }
    for (const Probe &p : g.probes) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(p.from));
        s->connectToHost(QHostAddress::LocalHost, p.port);
        if (!s->waitForConnected(kAnswerMs)) {
            seen.unreached << p.name;
            continue;
        }
        s->write(p.send);
        QByteArray reply;
        int v = -1;
        if (!readUntil(*s, reply, [&](bool closed) { return (v = verdict(p, reply, closed)) >= 0; }))
            seen.silent << p.name;
        if (v == 1)
            seen.in.insert(p.name);
        held.push_back(std::move(s));
    }
    return seen;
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
// (Cuts with more line ends or blank lines after them are read at every
// byte by the reading's own test above; here a few shapes keep the wiring.)
const char *const kKinds[] = {"cut inside", "cut inside, a line end after", "cut inside, a blank and a line end after",
                              "cut inside, zero bytes after", "cut before its line end",
                              "cut after its line end", "cut after its line end, a blank line after",
                              "cut after its line end, an added line after", "removed", "group in another case",
                              "value emptied", "value no switch or number", "value a word of no kind",
                              "switch written no", "given twice", "a list", "key in another case"};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);
// The kinds before this one are cuts; from it on, edits of a line.
constexpr int kFirstKindNoCut = 8;
// Cuts inside a line, then cuts at its end.
constexpr int kCutInsideKinds = 4;
// The share of the kinds a line gets by default (one in this many).
constexpr int kKindShare = 12;
// What a cut inside a line may have after it, as an editor or a half-done
// write leaves it (the kinds above in their order).
// (A cut with a line added after it is no cut but an edit by the README's
// rule: the cut is where the file's text ends. The reading's own test
// above covers that shape.)
const QByteArray kAfterCutInside[] = {QByteArray(), "\n", " \n", QByteArray(200, '\0')};
const char *const kAfterCutAtEnd[] = {"\n", "\n\n", "\nadded=1\n"};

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
        // A value is cut half-way through it, where the probes try half of
        // a password; another line half-way through the line.
        const int eqAt = line.indexOf('=');
        const QByteArray valueText = eqAt > 0 ? line.mid(eqAt + 1) : QByteArray();
        const int opening = valueText.size() >= 2 && valueText.startsWith('"') && valueText.endsWith('"') ? 1 : 0;
        const int cut = valueText.size() > 2 * opening ? eqAt + 1 + opening + (valueText.size() - 2 * opening) / 2
                                                       : line.size() / 2;
        if (line.size() > 1)
            for (int k = 0; k < kCutInsideKinds; ++k)
                add(kKinds[k], text.left(from + cut) + kAfterCutInside[k]);
        if (!line.isEmpty())
            add("cut before its line end", text.left(end));
        for (int k = 0; k < 3; ++k)
            add(kKinds[kCutInsideKinds + 1 + k], text.left(end) + kAfterCutAtEnd[k]);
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
            add("value a word of no kind", with("nein"));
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

// ---- edits that close ---------------------------------------------------------

struct Edit
{
    int line = 0;
    QString what;
    QByteArray text;
};

// The three ways an editor saves a file: with its final line end, without
// it, and with a blank line after it.
const char *const kEndings[] = {"with a final line end", "without a final line end", "with a blank line after it"};

QByteArray savedWith(QByteArray text, int ending)
{
    while (text.endsWith('\n'))
        text.chop(1);
    return ending == 0 ? text + '\n' : ending == 1 ? text : text + "\n\n";
}

QByteArray bareValue(const QByteArray &val)
{
    return val.size() >= 2 && val.startsWith('"') && val.endsWith('"') ? val.mid(1, val.size() - 2) : val;
}

// A list value with one item more, quoted as the program writes lists.
QByteArray withItem(const QByteArray &val, const QByteArray &item)
{
    const QByteArray bare = bareValue(val);
    return '"' + (bare.isEmpty() ? item : bare + ',' + item) + '"';
}

// Every edit of `text` that an operator makes to close a way in: each
// credential emptied, changed and removed, each record removed, each
// switch that opens turned off, a ban added, the exempt address removed.
// The stores hold passwords in base64 where the program writes them so.
QVector<Edit> closingEditsOf(const QString &store, const QByteArray &text)
{
    QVector<Edit> out;
    const QList<QByteArray> lines = text.split('\n');
    const auto join = [&](const QList<QByteArray> &kept) { return kept.join('\n'); };
    const auto withLine = [&](int i, const QByteArray &line) {
        QList<QByteArray> l = lines;
        l[i] = line;
        return join(l);
    };
    const auto without = [&](const std::function<bool(int)> &drop) {
        QList<QByteArray> l;
        for (int i = 0; i < lines.size(); ++i)
            if (!drop(i))
                l << lines.at(i);
        return join(l);
    };
    const bool ini = store == QLatin1String("veskNTRIP.ini"), users = store == QLatin1String("NtripUserAccounts.ini"),
               customers = store == QLatin1String("NtripCustomerAccounts.ini");
    QByteArray group;
    const auto groupEnd = [&](int from) {
        int i = from + 1;
        while (i < lines.size() && !lines.at(i).startsWith('['))
            ++i;
        return i;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i);
        const auto add = [&](const QString &what, const QByteArray &t) { out.append({i + 1, what, t}); };
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2);
            if (users || customers) {
                const int end = groupEnd(i);
                add(QStringLiteral("record removed"), without([&](int k) { return k >= i && k < end; }));
            }
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq), val = line.mid(eq + 1);
        const QByteArray path = ini ? group + '/' + key : key;
        const auto credential = [&](const QByteArray &changed, bool removable) {
            add(QStringLiteral("credential emptied"), withLine(i, key + '='));
            add(QStringLiteral("credential changed"), withLine(i, key + '=' + changed));
            if (removable)
                add(QStringLiteral("credential removed"), without([&](int k) { return k == i; }));
        };
        const auto closeSwitch = [&](const QByteArray &off) {
            if (val.toLower() != off)
                add(QStringLiteral("switch closed"), withLine(i, key + '=' + off));
        };
        if (ini) {
            // A removed master password keeps the operator's own: that closes nothing.
            if (path == "Pushed/password")
                credential("changed-master-pw", false);
            else if (QByteArrayList{"Misc/adminRWPassword", "Misc/adminROPassword", "Misc/adminPassword"}.contains(path))
                credential(b64("changed-pw"), true);
            else if (path == "AVLsettings/Password")
                credential("changed-avl-pw", true);
            else if (path == "Misc/adminStaffList")
                credential(QByteArray(), true);
            else if (QByteArrayList{"Pushed/allowPUSHinConnections", "AVLsettings/AvlMasterOnOff",
                                    "AVLsettings/AvlAutoStartSvr", "Misc/webApiState",
                                    "Misc/allowCustUse", "Misc/allowAdminStaffUse"}
                         .contains(path))
                closeSwitch("false");
            else if (path == "IPbanSettings/permBannedIPs" && !val.isEmpty()) {
                // The web logins' address banned, written as the program
                // writes its first item (127.009.009.009##perm).
                const QByteArray first = bareValue(val).split(',').first().trimmed();
                const int tail = first.indexOf('#') < 0 ? first.size() : first.indexOf('#');
                add(QStringLiteral("ban added"), withLine(i, key + '=' + withItem(val, "127.000.000.040" + first.mid(tail))));
            } else if (path == "IPbanSettings/userAgentsBanNames")
                add(QStringLiteral("ban added"), withLine(i, key + '=' + withItem(val, "NTRIP probe/1.0")));
            else if (path == "IPbanSettings/pushInBanNames")
                add(QStringLiteral("ban added"), withLine(i, key + '=' + withItem(val, "BASE2")));
            else if (path == "IPbanSettings/exemptIPs" && !val.isEmpty())
                add(QStringLiteral("exempt entry removed"), withLine(i, key + '='));
        } else if (users) {
            if (key == "password")
                credential(b64("changed-pw"), true);
            else if (key == "disabled")
                closeSwitch("true");
        } else if (customers) {
            if (key == "allowUserEditAPI" || key == "allowReportAPI") {
                const QByteArray bare = bareValue(val);
                const QByteArray head = bare.left(bare.lastIndexOf(',') + 1);
                if (!bare.endsWith(',')) {
                    add(QStringLiteral("credential emptied"), withLine(i, key + "=\"" + head + '"'));
                    add(QStringLiteral("credential changed"), withLine(i, key + "=\"" + head + b64("changed-pw") + '"'));
                    add(QStringLiteral("credential removed"), without([&](int k) { return k == i; }));
                }
            } else if (key == "staffList") {
                credential(QByteArray(), true);
            }
        } else {
            // A reservation: its lines share the number before the backslash.
            const int slash = key.indexOf('\\');
            if (slash > 0 && key.mid(slash + 1) == "password") {
                credential("changed-base-pw", true);
                const QByteArray number = key.left(slash + 1);
                add(QStringLiteral("record removed"), without([&](int k) { return lines.at(k).startsWith(number); }));
            }
        }
    }
    return out;
}

// The whole stores of one shape, and what they let in.
struct Fixture
{
    QString name;
    QString dir;
    QHash<QString, QByteArray> texts;
    Guards guards;
    QSet<QString> letIn;
    // What the whole run's start found.
    QVector<QByteArray> state;
};

// The settings as a fixture holds them before the program writes them
// anew; `raw` adds the raw TCP slots (the program writes them after the
// [Pushed] group, so without them the file ends in [Pushed]).
QByteArray settingsText(quint16 caster, quint16 avl, bool raw, quint16 fenced, quint16 fed)
{
    const QByteArray staffKim = "T,Kim Staff,kim@example.org,T," + b64("kim-pw-3") + ",F,,CA000000,,0,0,,0,0,F,";
    QByteArray t = "[Caster-Client]\nIP=127.0.0.1\nPort=" + QByteArray::number(caster)
        + "\n0\\AutoStart=true\n\n"
          "[IPbanSettings]\nenableBanLogic=true\npermBannedIPs=127.9.9.9\nuserAgentsBanNames=NTRIP banned\n"
          "enableBanByName=true\nenableBanByUserAgent=true\npushInBanNames=BANNEDMP\nexemptIPs=127.0.0.1\nexemptAgents=NTRIP exempt\n\n"
          "[AVLsettings]\nPort=" + QByteArray::number(avl)
        + "\nAvlMasterOnOff=true\nAvlAutoStartSvr=true\nAccessStyle=Password in Html Header\n"
          "OutputStyle=Lat-Long\nPassword=avl-secret\n\n";
    if (raw)
        t += "[RawTcp]\nautoStart=true\n0\\name=RAW1\n0\\port=" + QByteArray::number(fenced)
            + "\n0\\started=true\n0\\singleIP=true\n0\\remoteHost=127.0.0.7\n"
              "0\\caster=\"STR;RAW1;Bern;RTCM 3.2;1005(10);2;GPS;NET;CHE;46.95;7.45;0;0;receiver;none;B;N;0;\"\n"
              "1\\name=RAW2\n1\\port=" + QByteArray::number(fed)
            + "\n1\\started=true\n1\\singleIP=false\n"
              "1\\caster=\"STR;RAW2;Bern;RTCM 3.2;1005(10);2;GPS;NET;CHE;46.95;7.45;0;0;receiver;none;B;N;0;\"\n\n";
    return t + "[Misc]\nautoStartCaster=true\nautoStartUARTs=false\nautoStartRemotes=false\nautoStartPushedOut=false\n"
               "anonymousUser=false\nanonymousUserNeedsEmail=true\nspecialUser=false\nspecialUserPassword=svc-pw\n"
               "webApiState=true\nrequireSecure=false\nallowCustUse=true\nallowAdminStaffUse=true\n"
               "adminEmail=" + b64("ops@example.org") + "\nadminRWPassword=" + b64("ops-rw-pass")
        + "\nadminROPassword=" + b64("ops-ro-pass") + "\nadminPassword=" + b64("ops-old-pass")
        + "\nadminStaffList=" + staffKim.toBase64() + "\n\n"
          "[Pushed]\nallowPUSHinConnections=true\npassword=choose-a-long-push-password\n";
}

// ---- the reading against the copy, driven directly ----------------------------
//
// The one reading of a store against its last whole copy is a pure function
// of the two byte strings (WholeCopyMerge::merge): generated files are read
// by it directly, thousands a second, with the two properties above as its
// oracles. The program-level cases below keep the wiring honest.

// A value as one text (a list's items joined), for comparing readings.
QString valueText(const QVariant &v)
{
    return v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

QStringList itemsOf(const QVariant &v)
{
    QStringList items;
    for (const QString &item : valueText(v).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    return items;
}

// What a store reads of a file: each key's value, the last line winning.
using Reading = QMap<QString, QVariant>;

Reading readingOf(const QByteArray &bytes)
{
    Reading r;
    for (const IniValueLine &line : IniFileText::parse(bytes).values)
        r.insert(reachableSettingsKey(line.key), line.value);
    return r;
}

AdmissionFile kindOf(const QString &store)
{
    return store == QLatin1String("veskNTRIP.ini")           ? AdmissionFile::Settings
        : store == QLatin1String("NtripUserAccounts.ini")     ? AdmissionFile::Accounts
        : store == QLatin1String("NtripCustomerAccounts.ini") ? AdmissionFile::Customers
                                                              : AdmissionFile::Reservations;
}

// The records of a reading that hold a value deciding who gets in.
QSet<QString> recordsOf(const Reading &r, AdmissionFile kind)
{
    QSet<QString> records;
    for (auto it = r.cbegin(); it != r.cend(); ++it)
        if (kind != AdmissionFile::Settings && admissionValueOf(kind, it.key()))
            records.insert(admissionRecordOf(kind, it.key()));
    records.remove(QString());
    return records;
}

bool isMark(const QString &key)
{
    return key == QLatin1String("damaged") || key.endsWith(QLatin1String("/damaged"));
}

// Damage lets in no more: every key of the whole file reads as the whole
// file gives it, or on its closing side (a record left out, a setting at its
// closing value, a ban list with every item of the copy, an exempt list
// with none it lacked); nothing is added but marks. `edited` keys are left
// to the other oracle. Empty when it holds; else what broke it.
QString letsInMore(AdmissionFile kind, const Reading &whole, const QSet<QString> &records, const Reading &read,
                   const QSet<QString> &edited)
{
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        const QString &key = it.key();
        if (edited.contains(key))
            continue;
        const QString record = kind == AdmissionFile::Settings ? QString() : admissionRecordOf(kind, key);
        const QString was = valueText(it.value()), now = valueText(read.value(key));
        const bool has = read.contains(key);
        if (records.contains(record)) {
            // A record's empty value that decides who gets in reads alike
            // when the file leaves it out.
            const bool alike = has ? now == was : admissionValueOf(kind, key) && was.trimmed().isEmpty();
            if (isMark(key) ? has : (read.contains(record + QStringLiteral("damaged")) || alike))
                continue;
            return QStringLiteral("%1 reads \"%2\" (whole: \"%3\") and its record is in use").arg(key, now, was);
        }
        const AdmissionValue *v = admissionValueOf(kind, key);
        if (!v) {
            if (has && now == was)
                continue;
            return QStringLiteral("%1 reads \"%2\" (whole: \"%3\")").arg(key, has ? now : QStringLiteral("nothing"), was);
        }
        // A list the reading leaves out is an empty one.
        const bool list = v->kind == AdmissionValue::Kind::BanList || v->kind == AdmissionValue::Kind::ExemptList;
        bool closed = has || list;
        if (!has && !list) {
        } else if (v->kind == AdmissionValue::Kind::BanList) {
            const QStringList items = itemsOf(read.value(key));
            for (const QString &item : itemsOf(it.value()))
                closed = closed && items.contains(item);
        } else if (v->kind == AdmissionValue::Kind::ExemptList) {
            const QStringList items = itemsOf(it.value());
            for (const QString &item : itemsOf(read.value(key)))
                closed = closed && items.contains(item);
        } else if (v->kind == AdmissionValue::Kind::Switch) {
            closed = now == was || switchValue(read.value(key)) == v->closing.toBool();
        } else {
            closed = now == was || now == v->closing.toString();
        }
        if (!closed)
            return QStringLiteral("%1 reads \"%2\" (whole: \"%3\")").arg(key, has ? now : QStringLiteral("nothing"), was);
    }
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        if (!whole.contains(it.key()) && !edited.contains(it.key()) && !isMark(it.key()))
            return QStringLiteral("%1 is read, which the whole file lacks").arg(it.key());
    return QString();
}

enum class EditKind { Changed, Shortened, Emptied, Removed };
const char *const kEditKinds[] = {"changed", "shortened", "emptied", "removed"};

struct LineEdit
{
    int line = 0;
    EditKind kind = EditKind::Changed;
    QString key;
    // The line as edited (nothing when removed).
    QByteArray text;
};

// An edit is in force as written, the README's exceptions aside: a value
// that decides who gets in and is removed or emptied closes (a removed
// Pushed/password keeps the copy's own; a record is left out), a ban list
// keeps the copy's items, an account's prevent list that lacks an entry
// leaves it out, and what else is removed comes from the copy. With
// `alone`, a record edited as in force must not be left out.
QString notAsWritten(AdmissionFile kind, const Reading &whole, const QSet<QString> &records, const Reading &read,
                     const LineEdit &e, bool alone)
{
    const QString &key = e.key;
    const AdmissionValue *v = admissionValueOf(kind, key);
    const QString record = kind == AdmissionFile::Settings ? QString() : admissionRecordOf(kind, key);
    const bool inRecord = records.contains(record);
    const IniFileText line = IniFileText::parse("[x]\n" + e.text + '\n');
    const QVariant written = e.kind == EditKind::Removed || line.values.isEmpty() ? QVariant() : line.values.first().value;
    const QString want = valueText(written), was = valueText(whole.value(key)), now = valueText(read.value(key));
    const bool has = read.contains(key);
    const bool damaged = read.contains(record + QStringLiteral("damaged"));
    const bool closes = v && (e.kind == EditKind::Removed || (want.trimmed().isEmpty() && !was.trimmed().isEmpty()));
    bool ok = true;
    if (inRecord) {
        // A record's empty value left out reads alike.
        if (e.kind == EditKind::Removed && was.trimmed().isEmpty())
            ok = !has || now == was || damaged;
        else if (closes)
            ok = damaged;
        else if (e.kind == EditKind::Removed)
            ok = damaged || (has && now == was);
        else if (v && key.endsWith(QLatin1String("/prevent")))
            ok = damaged || (has && now == want);
        else
            ok = has && now == want && !(alone && v && damaged);
    } else if (v && v->kind == AdmissionValue::Kind::BanList) {
        const QStringList items = itemsOf(read.value(key));
        for (const QString &item : itemsOf(whole.value(key)) + itemsOf(written))
            ok = ok && items.contains(item);
    } else if (closes) {
        if (key == QLatin1String("Pushed/password") && e.kind == EditKind::Removed)
            ok = has && now == was;
        else if (v->kind == AdmissionValue::Kind::Switch)
            ok = has && switchValue(read.value(key)) == v->closing.toBool();
        else
            ok = has && now == v->closing.toString();
    } else if (e.kind == EditKind::Removed) {
        ok = has && now == was;
    } else {
        ok = has && now == want;
    }
    if (ok)
        return QString();
    return QStringLiteral("%1 %2 to \"%3\" reads \"%4\"%5 (whole: \"%6\")")
        .arg(key, QLatin1String(kEditKinds[int(e.kind)]), want, has ? now : QStringLiteral("nothing"),
             damaged ? QStringLiteral(", its record left out") : QString(), was);
}

// The key a line of `lines` sets, named as a read names it; empty for a
// line that sets none.
QStringList keysOfLines(const QList<QByteArray> &lines)
{
    QStringList keys;
    QByteArray group;
    for (const QByteArray &line : lines) {
        const QByteArray t = line.trimmed();
        if (t.startsWith('[') && t.endsWith(']')) {
            group = t.mid(1, t.size() - 2);
            keys << QString();
        } else if (t.indexOf('=') > 0 && !t.startsWith(';')) {
            keys << iniKeyName(group, t.left(t.indexOf('=')));
        } else {
            keys << QString();
        }
    }
    return keys;
}

// The edits of line `i` (a key line): its value changed, shortened to a
// beginning of it, emptied, and the line removed.
QVector<LineEdit> editsOfLine(const QList<QByteArray> &lines, const QStringList &keys, int i)
{
    QVector<LineEdit> out;
    const QByteArray line = lines.at(i);
    const int eq = line.indexOf('=');
    const QByteArray key = line.left(eq);
    const QByteArray val = line.mid(eq + 1);
    const bool quoted = val.size() >= 2 && val.startsWith('"') && val.endsWith('"');
    const QByteArray bare = quoted ? val.mid(1, val.size() - 2) : val;
    const auto quote = [quoted](const QByteArray &v) { return quoted ? '"' + v + '"' : v; };
    out.append({i, EditKind::Changed, keys.at(i), key + '=' + quote("Z" + bare)});
    // Shortened where no escape is cut in two.
    if (bare.size() >= 2 && !bare.contains('\\'))
        out.append({i, EditKind::Shortened, keys.at(i), key + '=' + quote(bare.left(bare.size() / 2))});
    if (!bare.isEmpty())
        out.append({i, EditKind::Emptied, keys.at(i), key + '='});
    out.append({i, EditKind::Removed, keys.at(i), QByteArray()});
    return out;
}

QByteArray applied(QList<QByteArray> lines, QVector<LineEdit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const LineEdit &a, const LineEdit &b) { return a.line > b.line; });
    for (const LineEdit &e : edits) {
        if (e.kind == EditKind::Removed)
            lines.removeAt(e.line);
        else
            lines[e.line] = e.text;
    }
    return lines.join('\n');
}

// What a cut may have after it: nothing, line ends, a blank line, blanks,
// zero bytes (a write that stopped), zero bytes and then text.
const QByteArray kAfterCut[] = {QByteArray(), "\n", "\n\n", "\r\n", " \t\n", QByteArray(64, '\0'),
                                QByteArray(8, '\0') + "tail=1\n"};
constexpr int kAfterCutCount = int(sizeof kAfterCut / sizeof kAfterCut[0]);

// The whole text with a record of it marked "damaged" (its mark after the
// record's first key line), as a copy of the caster's holds one left out.
QByteArray withMark(AdmissionFile kind, const QByteArray &whole, const QString &record)
{
    QList<QByteArray> lines = whole.split('\n');
    const QStringList keys = keysOfLines(lines);
    for (int i = 0; i < lines.size(); ++i) {
        if (keys.at(i).isEmpty() || admissionRecordOf(kind, keys.at(i)) != record)
            continue;
        const QByteArray raw = lines.at(i).left(lines.at(i).indexOf('='));
        const QByteArray prefix = kind == AdmissionFile::Reservations ? raw.left(raw.indexOf('\\') + 1) : QByteArray();
        lines.insert(i + 1, prefix + "damaged=\"its password is emptied\"");
        return lines.join('\n');
    }
    return whole;
}

} // namespace mutatedstores

using namespace mutatedstores;

class TestMutatedStores : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readingAgainstTheCopy();
    void damagedStoresLetInNoMore();
    void closingEditsHold();

private:
    bool makeFixture(Fixture &f, bool raw);
    // Runs the program on `dir` and probes it; restarts it on what it wrote
    // and probes again. With `skipSame`, a start that left the stores as the
    // whole run's start found them, or as it found them itself, is not run
    // again: the restart would be that run once more.
    bool twoRuns(const Fixture &f, const QString &dir, Seen *first, Seen *second, bool skipSame = false);
    // Whether this share takes the next folder it chose.
    bool takes();
    // A folder of the fixture with `store` written as `text` (removed when
    // null), and its whole copy removed with `dropCopy`.
    void damagedFolder(const Fixture &f, const QString &dir, const QString &store, const QByteArray &text,
                       bool dropCopy = false);

    QTemporaryDir m_tmp;
    // With raw TCP slots; without them (the settings end in [Pushed]).
    Fixture m_raw, m_pushedLast;
    bool m_ownNetwork = false;
    // Which kinds a line takes and which ending an edit is saved with: moves
    // with the commit the build was configured from.
    int m_turn = 0;
    bool m_full = false;
    int m_shardIndex = 0, m_shardCount = 1, m_every = 1;
    int m_index = 0, m_taken = 0;
    int m_restarts = 0;
};

void TestMutatedStores::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    const QString why = enterOwnNetwork();
    m_ownNetwork = why.isEmpty();
    QVERIFY2(m_ownNetwork || why.startsWith(QLatin1String("no network namespace")), qPrintable(why));
    qInfo().noquote() << (m_ownNetwork ? QStringLiteral("The casters run in a network namespace of this test's own.")
                                       : why + QStringLiteral(": the casters run on this machine's loopback, "
                                                              "on ports picked once"));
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

    // A run may be narrowed to one share of the folders (MUTATED_SHARD=2/8:
    // the second of eight), so that shares run side by side, and to one in
    // MUTATED_EVERY of the folders its share chose.
    const QStringList shard = qEnvironmentVariable("MUTATED_SHARD", QStringLiteral("1/1")).split(QLatin1Char('/'));
    m_shardIndex = shard.value(0).toInt() - 1;
    m_shardCount = qMax(1, shard.value(1).toInt());
    m_every = qMax(1, qEnvironmentVariableIntValue("MUTATED_EVERY"));
    m_full = qEnvironmentVariableIntValue("MUTATED_FULL") != 0;
    // The commit's id turns the slice: the same commit takes the same
    // folders, the next one most likely others.
    const QString commit = qEnvironmentVariable("MUTATED_COMMIT");
    m_turn = int(commit.left(12).toULongLong(nullptr, 16) % kKindShare);
    qInfo().noquote() << QStringLiteral("Slice turned by %1 (commit %2)%3")
                             .arg(m_turn)
                             .arg(commit.isEmpty() ? QStringLiteral("unknown") : commit.left(12),
                                  m_every > 1 ? QStringLiteral(", one folder in %1 of this share's").arg(m_every)
                                              : QString());

    QVERIFY(makeFixture(m_raw, true));
    QVERIFY(makeFixture(m_pushedLast, false));
    // The program writes the settings' [Pushed] group last when there is no
    // raw TCP slot: a closing edit there is on the file's last line.
    QVERIFY2(m_pushedLast.texts.value(QStringLiteral("veskNTRIP.ini")).trimmed().split('\n').last().startsWith("password="),
             m_pushedLast.texts.value(QStringLiteral("veskNTRIP.ini")).right(200).constData());
}

bool TestMutatedStores::makeFixture(Fixture &f, bool raw)
{
    f.name = raw ? QStringLiteral("raw") : QStringLiteral("pushed-last");
    f.dir = m_tmp.filePath(f.name);
    if (!QDir().mkpath(f.dir))
        return false;
    // In a network of its own the test takes the same ports in every run.
    const auto port = [this](quint16 fixed) { return m_ownNetwork ? fixed : freePort(); };
    const quint16 caster = port(2101), avl = port(2102), fenced = port(2103), fed = port(2104);
    if (!caster || !avl || !fenced || !fed)
        return false;
    const QByteArray staffJo = "T,Jo Hand,hand@acme.example,T," + b64("hand-pw-2") + ",T," + b64("hand-ro-2")
        + ",CA003001,,0,0,,0,0,F,";
    writeFile(f.dir + QStringLiteral("/veskNTRIP.ini"), settingsText(caster, avl, raw, fenced, fed));
    // An address list holds addresses as the account editor writes them,
    // zero-padded: the login compares the connection's padded address text.
    const auto account = [](int n, const char *name, const char *pw, const QByteArray &more) {
        const QByteArray id = "UA00000" + QByteArray::number(n);
        return "[" + id + "]\norgKey=" + id + "\nname=" + name + "\npassword=" + b64(pw)
            + "\ndisabled=false\nconnectionLimit=3\n" + more + "\n";
    };
    writeFile(f.dir + QStringLiteral("/NtripUserAccounts.ini"),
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
    writeFile(f.dir + QStringLiteral("/NtripCustomerAccounts.ini"),
              "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n"
              "allowUserEditAPI=\"ON,5," + b64("acme-rw-pass") + "\"\nallowReportAPI=\"ON,5," + b64("acme-ro-pass")
                  + "\"\nallowGeneralCmdsAPI=\"ON,5,\"\nstaffList=" + staffJo.toBase64() + "\n");
    writeFile(f.dir + QStringLiteral("/reservations"),
              "[PushedInReservations]\n0\\mountPt=BASE1\n0\\password=base1-password\n0\\userName=base1user\n"
              "0\\oneIp=true\n0\\ipAddress=127.0.0.1\n1\\mountPt=BASE2\n1\\password=base2-password\n1\\oneIp=false\n");
    if (QTest::currentTestFailed())
        return false;
    // The program writes its stores whole as it stops.
    {
        ChildCaster run;
        if (!run.start(f.dir))
            return false;
        run.stop();
    }
    for (const QString &name : kStores) {
        f.texts.insert(name, readAll(f.dir + QLatin1Char('/') + name));
        if (f.texts.value(name).isEmpty()) {
            qWarning().noquote() << f.name << name << "was not written";
            return false;
        }
    }
    f.guards = guardsOf(f.dir);
    f.state = storeState(f.dir);

    // What the whole stores let in, at a start and at the next.
    QTemporaryDir run;
    copyFolder(f.dir, run.path());
    Seen first, second;
    f.letIn.clear();
    if (!twoRuns(f, run.path(), &first, &second))
        return false;
    f.letIn = first.in;
    qInfo().noquote() << f.name << "- the whole stores let in:" << QStringList(f.letIn.values()).join(QStringLiteral("; "));
    const auto names = [](const QSet<QString> &set) { return QStringList(set.values()).join(QStringLiteral("; ")); };
    bool ok = true;
    const auto check = [&](bool holds, const QString &what) {
        if (!holds)
            qWarning().noquote() << f.name << "-" << what;
        ok = ok && holds;
    };
    check(first.silent.isEmpty() && second.silent.isEmpty(),
          QStringLiteral("no answer to: ") + (first.silent + second.silent).join(QStringLiteral("; ")));
    check(first.unreached.isEmpty() && second.unreached.isEmpty(),
          QStringLiteral("no connection for: ") + (first.unreached + second.unreached).join(QStringLiteral("; ")));
    check(second.in == first.in, QStringLiteral("the restart differs: ") + names(second.in - first.in) + QStringLiteral(" / ")
              + names(first.in - second.in));
    // The fixture shows each way in: a probe of each kind gets in ...
    for (const char *name : {"rover1 right", "rover7 right", "own master password", "reservation BASE1 right",
                             "reservation BASE2 right", "adminRWPassword", "AVL with its password"})
        check(f.letIn.contains(QLatin1String(name)), QStringLiteral("kept out: ") + QLatin1String(name));
    // ... and each guard keeps its probe out.
    QStringList out{QStringLiteral("rover without an account"), QStringLiteral("rover1 wrong password"),
                    QStringLiteral("rover1 from fenced-out 127.0.0.20"), QStringLiteral("rover1 from banned 127.9.9.9"),
                    QStringLiteral("rover1 as banned agent"), QStringLiteral("built-in master password"),
                    QStringLiteral("reservation BASE1 not from 127.0.0.1"), QStringLiteral("AVL with nothing")};
    if (raw)
        out << QStringLiteral("raw source on RAW1 not from 127.0.0.7");
    for (const QString &name : out) {
        check(std::any_of(f.guards.probes.begin(), f.guards.probes.end(), [&](const mutatedstores::Probe &p) { return p.name == name; }),
              QStringLiteral("no probe: ") + name);
        check(!f.letIn.contains(name), QStringLiteral("let in: ") + name);
    }
    return ok;
}

bool TestMutatedStores::takes()
{
    if (m_index++ % m_shardCount != m_shardIndex)
        return false;
    return (m_taken++ + m_turn) % m_every == 0;
}

void TestMutatedStores::damagedFolder(const Fixture &f, const QString &dir, const QString &store, const QByteArray &text,
                                      bool dropCopy)
{
    copyFolder(f.dir, dir);
    if (text.isNull())
        QFile::remove(dir + QLatin1Char('/') + store);
    else
        writeFile(dir + QLatin1Char('/') + store, text);
    if (dropCopy)
        QFile::remove(dir + QLatin1Char('/') + store + QStringLiteral(".whole"));
}

bool TestMutatedStores::twoRuns(const Fixture &f, const QString &dir, Seen *first, Seen *second, bool skipSame)
{
    const QVector<QByteArray> before = storeState(dir);
    for (Seen *out : {first, second}) {
        if (skipSame && out == second) {
            const QVector<QByteArray> after = storeState(dir);
            if (after == f.state) {
                second->in = f.letIn;
                return true;
            }
            if (after == before) {
                *second = *first;
                return true;
            }
            ++m_restarts;
        }
        if (!out)
            return true;
        ChildCaster run;
        if (!run.start(dir))
            return false;
        *out = probeAll(f.guards);
        run.stop();
    }
    return true;
}

void TestMutatedStores::readingAgainstTheCopy()
{
    QStringList failures;
    int cases = 0, failed = 0, index = 0;
    QElapsedTimer clock;
    clock.start();
    // The shares of the run split the cases among them, as they split the
    // folders below.
    const auto mine = [&] { return index++ % m_shardCount == m_shardIndex; };
    QByteArray wholeText;
    Reading whole;
    QSet<QString> records;
    const auto judge = [&](const QString &where, AdmissionFile kind, const QByteArray &copy, const QByteArray &file,
                           const QVector<LineEdit> &edits, bool alone, const QSet<QString> &mended = {}) -> Reading {
        ++cases;
        const WholeCopyMerge::Result merged = WholeCopyMerge::merge(file, copy, kind);
        // The copy's reading, once for all the cases of one copy.
        if (copy != wholeText) {
            wholeText = copy;
            whole = readingOf(copy);
            records = recordsOf(whole, kind);
        }
        const Reading read = readingOf(merged.bytes);
        QSet<QString> edited = mended;
        for (const LineEdit &e : edits)
            edited.insert(e.key);
        QString why = merged.bytes.isEmpty() || merged.bytes.endsWith('\n')
            ? letsInMore(kind, whole, records, read, edited)
            : QStringLiteral("the reading is not whole");
        for (const LineEdit &e : edits)
            if (why.isEmpty())
                why = notAsWritten(kind, whole, records, read, e, alone);
        if (!why.isEmpty() && ++failed <= 40)
            failures << where + QStringLiteral(" | ") + why;
        // MUTATED_SHOW=1 prints the files of the first broken readings.
        if (!why.isEmpty() && qEnvironmentVariableIsSet("MUTATED_SHOW") && failed <= 3)
            qInfo().noquote() << "FILE" << file.toPercentEncoding("=[]\\\n ") << "\nREAD" << merged.bytes.toPercentEncoding("=[]\\\n ");
        return read;
    };
    const auto lastTextLine = [](const QList<QByteArray> &lines) {
        int end = lines.size() - 1;
        while (end > 0 && lines.at(end).trimmed().isEmpty())
            --end;
        return end;
    };
    // The text of `lines` cut `bytes` into line `j`, `after` after the cut.
    const auto cutAt = [](const QList<QByteArray> &lines, int j, int bytes, const QByteArray &after) {
        return lines.mid(0, j).join('\n') + (j > 0 ? "\n" : "") + lines.at(j).left(bytes) + after;
    };
    quint32 seed = quint32(0x5eed + m_turn);
    const auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(below));
    };
    for (const Fixture *f : {&m_raw, &m_pushedLast}) {
        for (const QString &store : kStores) {
            if (f == &m_pushedLast && store != QLatin1String("veskNTRIP.ini"))
                continue;
            const AdmissionFile kind = kindOf(store);
            const QByteArray text = f->texts.value(store);
            const QString at = f->name + QLatin1Char(' ') + store;
            // Cuts at every byte, of the copy and of one that marks a record
            // left out.
            QVector<QByteArray> copies{text};
            QStringList recordNames = recordsOf(readingOf(text), kind).values();
            recordNames.sort();
            const QString marked = recordNames.value(recordNames.size() / 2);
            if (!marked.isEmpty())
                copies << withMark(kind, text, marked);
            for (const QByteArray &copy : qAsConst(copies)) {
                for (int cut = 0; cut <= copy.size(); ++cut)
                    for (int k = 0; k < kAfterCutCount; ++k) {
                        // Every byte with one of the endings, turning with the
                        // byte and the commit; MUTATED_FULL=1 takes all.
                        const QByteArray &after = kAfterCut[k];
                        if ((m_full || (cut + k + m_turn) % kAfterCutCount == 0) && mine())
                            judge(QStringLiteral("%1%2 cut at byte %3, %4 after")
                                      .arg(at, copy == text ? QString() : QStringLiteral(" (marked copy)"))
                                      .arg(cut)
                                      .arg(QString::fromLatin1(after.toPercentEncoding())),
                                  kind, copy, copy.left(cut) + after, {}, false);
                    }
            }
            const QList<QByteArray> lines = text.split('\n');
            const QStringList keys = keysOfLines(lines);
            const int end = lastTextLine(lines);
            QVector<int> keyLines;
            for (int i = 0; i < lines.size(); ++i)
                if (!keys.at(i).isEmpty())
                    keyLines << i;
            QVector<LineEdit> all;
            for (const int i : qAsConst(keyLines))
                for (const LineEdit &e : editsOfLine(lines, keys, i))
                    // A beginning of the copy's value on the line the text
                    // ends in reads as cut short (the README says so).
                    if (i != end || e.kind == EditKind::Changed || e.kind == EditKind::Removed)
                        all << e;
            for (const LineEdit &e : qAsConst(all)) {
                const QString where = QStringLiteral("%1:%2 %3 %4").arg(at).arg(e.line + 1).arg(e.key, QLatin1String(kEditKinds[int(e.kind)]));
                if (mine())
                    judge(where, kind, text, applied(lines, {e}), {e}, true);
                // The same edit and a cut later in the file, inside a later
                // key line's value, with nothing, line ends or zero bytes after.
                const int later = int(std::upper_bound(keyLines.begin(), keyLines.end(), e.line) - keyLines.begin());
                if (later >= keyLines.size())
                    continue;
                const int j = keyLines.at(later + next(keyLines.size() - later));
                QList<QByteArray> edited = applied(lines, {e}).split('\n');
                const int jj = e.kind == EditKind::Removed ? j - 1 : j;
                const int into = int(edited.at(jj).indexOf('=')) + 1 + (int(edited.at(jj).size()) - int(edited.at(jj).indexOf('=')) - 1) / 2;
                for (const QByteArray &after : {QByteArray(), QByteArray("\n\n"), QByteArray(32, '\0')})
                    if (mine())
                        judge(where + QStringLiteral(", cut in line %1").arg(j + 1), kind, text, cutAt(edited, jj, into, after),
                              {e}, false);
            }
            // Several edits in one file, at lines of different keys.
            for (int n = 0; n < all.size() && all.size() >= 3; ++n) {
                QVector<LineEdit> some;
                QSet<int> used;
                while (some.size() < 3) {
                    const LineEdit &e = all.at(next(all.size()));
                    if (!used.contains(e.line)) {
                        used.insert(e.line);
                        some << e;
                    }
                }
                if (mine()) {
                    QStringList what;
                    for (const LineEdit &e : some)
                        what << QStringLiteral("%1 %2").arg(e.key, QLatin1String(kEditKinds[int(e.kind)]));
                    judge(at + QStringLiteral(" edits ") + what.join(QStringLiteral(", ")), kind, text, applied(lines, some),
                          some, false);
                }
            }
            // A record left out in the copy, mended and its mark removed:
            // taken back; a reservation moved to a free group under its
            // name: taken back there.
            if (!marked.isEmpty() && mine()) {
                const QString mark = marked + QStringLiteral("damaged");
                const Reading read = judge(at + QStringLiteral(" record ") + marked + QStringLiteral(" mended"), kind,
                                           withMark(kind, text, marked), text, {}, false, {mark});
                if (read.contains(mark))
                    failures << at + QStringLiteral(" | the mended record %1 stays left out").arg(marked);
            }
            if (kind == AdmissionFile::Reservations && !marked.isEmpty() && mine()) {
                const QByteArray number = marked.section(QLatin1Char('/'), 1, 1).toUtf8();
                QByteArray copy = withMark(kind, text, marked), file = text;
                copy.replace('\n' + number + '\\', "\ndamaged-" + number + '\\');
                file.replace('\n' + number + '\\', "\n7\\");
                const WholeCopyMerge::Result merged = WholeCopyMerge::merge(file, copy, kind);
                ++cases;
                const Reading read = readingOf(merged.bytes);
                for (auto it = read.cbegin(); it != read.cend(); ++it)
                    if (it.key().startsWith(QStringLiteral("PushedInReservations/damaged-")) || isMark(it.key()))
                        failures << at + QStringLiteral(" | the reservation moved from [damaged-%1] to [7] is read as %2")
                                             .arg(QString::fromUtf8(number), it.key());
            }
        }
    }
    const qint64 ms = qMax<qint64>(1, clock.elapsed());
    qInfo().noquote() << QStringLiteral("%1 readings against the copy in %2 ms (%3 a second)")
                             .arg(cases)
                             .arg(ms)
                             .arg(qint64(cases) * 1000 / ms);
    for (const QString &failure : qAsConst(failures))
        qInfo().noquote() << failure;
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 readings broke a property").arg(qMax(failed, int(failures.size())))));
}

void TestMutatedStores::damagedStoresLetInNoMore()
{
    QStringList failures;
    QSet<QString> groups;
    int runs = 0;
    m_restarts = 0;
    QElapsedTimer clock;
    clock.start();
    // A run may be narrowed to one store (MUTATED_STORE=reservations) and to
    // the lines that match a pattern (MUTATED_MATCH=password).
    const QString only = qEnvironmentVariable("MUTATED_STORE");
    const QRegularExpression match(qEnvironmentVariable("MUTATED_MATCH"));
    // Every line of every store is damaged; by default in one kind of
    // every kKindShare, turning with the line (line + kind + the commit's
    // turn), so that each kind meets lines of every sort, every run of one
    // commit takes the same folders and the next commit others.
    // MUTATED_FULL=1 takes every kind on every line. The stores without raw
    // TCP slots differ where the settings end: their [Pushed] group takes
    // every kind.
    const int kindShare = m_full ? 1 : kKindShare;
    const auto digest = [](const QByteArray &text) { return QCryptographicHash::hash(text, QCryptographicHash::Sha256); };
    // A probe that cannot connect fails its case, but where the damage is an
    // edit (no cut) of a listener's own settings: that moves or stops the
    // listener as the operator's edit does.
    const auto report = [&](const Fixture &f, const QString &store, int lineNo, const QByteArray &line, const QString &what,
                            const Seen &first, const Seen &second, bool listenerEdit = false) {
        const QString key = QString::fromUtf8(line.left(line.indexOf('=') < 0 ? line.size() : line.indexOf('=')));
        const QString where = QStringLiteral("%1 %2:%3 [%4] %5").arg(f.name, store).arg(lineNo).arg(QString::fromUtf8(line.left(60)), what);
        const int before = failures.size();
        for (const auto &[when, got] : {std::pair<const char *, const Seen *>{"start", &first},
                                        std::pair<const char *, const Seen *>{"restart", &second}}) {
            for (const QString &probe : got->in - f.letIn)
                failures << QStringLiteral("%1 | %2 | whole: out, damaged: in at the %3").arg(where, probe, QLatin1String(when));
            for (const QString &probe : got->silent)
                failures << QStringLiteral("%1 | %2 | no answer at the %3").arg(where, probe, QLatin1String(when));
            if (!listenerEdit)
                for (const QString &probe : got->unreached)
                    failures << QStringLiteral("%1 | %2 | no connection at the %3").arg(where, probe, QLatin1String(when));
        }
        if (failures.size() > before)
            groups.insert(QStringLiteral("%1 | %2 | %3 | %4").arg(f.name, store, key, what));
        for (int i = before; i < failures.size(); ++i)
            qInfo().noquote() << failures.at(i);
    };
    for (const Fixture *f : {&m_raw, &m_pushedLast}) {
        for (const QString &store : kStores) {
            if (!only.isEmpty() && store != only)
                continue;
            const bool pushedLast = f == &m_pushedLast;
            if (pushedLast && store != QLatin1String("veskNTRIP.ini"))
                continue;
            const QByteArray whole = f->texts.value(store);
            const QList<QByteArray> lines = whole.split('\n');
            const int pushedFrom = int(lines.indexOf("[Pushed]")) + 1;
            // The store deleted beside its whole copy, in every run.
            if (!pushedLast && match.pattern().isEmpty() && takes()) {
                QTemporaryDir dir;
                damagedFolder(*f, dir.path(), store, QByteArray());
                Seen first, second;
                ++runs;
                if (!twoRuns(*f, dir.path(), &first, &second, true))
                    failures << QStringLiteral("%1 %2 deleted | program did not start").arg(f->name, store);
                else
                    report(*f, store, 0, QByteArray(), QStringLiteral("file deleted beside its copy"), first, second);
            }
            // Kinds that give the same file (a value emptied that was a
            // list's only item, a cut at a line end that another kind also
            // makes) run once.
            QSet<QByteArray> seen{digest(whole)};
            for (const Mutation &m : mutationsOf(whole)) {
                if (pushedLast ? m.line < pushedFrom : (m.line + m.kind + m_turn) % kindShare != 0)
                    continue;
                const QByteArray id = digest(m.text);
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                if (!match.match(QString::fromUtf8(lines.value(m.line - 1))).hasMatch() || !takes())
                    continue;
                QTemporaryDir dir;
                damagedFolder(*f, dir.path(), store, m.text);
                Seen first, second;
                ++runs;
                if (!twoRuns(*f, dir.path(), &first, &second, true)) {
                    failures << QStringLiteral("%1 %2:%3 %4 | program did not start").arg(f->name, store).arg(m.line).arg(m.what);
                    continue;
                }
                // The group the damaged line stands in.
                QByteArray group;
                for (int i = 0; i < m.line; ++i)
                    if (lines.at(i).startsWith('['))
                        group = lines.at(i);
                const bool cut = m.kind < kFirstKindNoCut;
                const bool listenerEdit = !cut && store == QLatin1String("veskNTRIP.ini")
                    && (QByteArrayList{"[Caster-Client]", "[AVLsettings]", "[RawTcp]"}.contains(group.trimmed())
                        || lines.value(m.line - 1).startsWith("autoStart"));
                report(*f, store, m.line, lines.value(m.line - 1), m.what, first, second, listenerEdit);
            }
        }
    }
    qInfo().noquote() << QStringLiteral("%1 of %2 damaged folders (%3 restarted), %4 s")
                             .arg(runs)
                             .arg(m_index)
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

void TestMutatedStores::closingEditsHold()
{
    QStringList failures, idle;
    int runs = 0, edits = 0;
    m_restarts = 0;
    QElapsedTimer clock;
    clock.start();
    const QString only = qEnvironmentVariable("MUTATED_STORE");
    const QRegularExpression match(qEnvironmentVariable("MUTATED_MATCH"));
    for (const Fixture *f : {&m_raw, &m_pushedLast}) {
        for (const QString &store : kStores) {
            // The stores without raw TCP slots differ in the settings only.
            if ((!only.isEmpty() && store != only) || (f == &m_pushedLast && store != QLatin1String("veskNTRIP.ini")))
                continue;
            const QList<QByteArray> lines = f->texts.value(store).split('\n');
            int n = 0;
            for (const Edit &e : closingEditsOf(store, f->texts.value(store))) {
                const QByteArray line = lines.value(e.line - 1);
                // By default each edit is saved one way of the three, turning
                // with the edit and the commit; MUTATED_FULL=1 takes all.
                QVector<int> endings;
                for (int ending = 0; ending < 3; ++ending)
                    if ((m_full || (n + m_turn) % 3 == ending) && match.match(QString::fromUtf8(line)).hasMatch() && takes())
                        endings << ending;
                ++n;
                if (endings.isEmpty())
                    continue;
                ++edits;
                const QString where = QStringLiteral("%1 %2:%3 [%4] %5").arg(f->name, store).arg(e.line).arg(QString::fromUtf8(line.left(60)), e.what);
                // What the edit closes: what it keeps out where the store has
                // no whole copy beside it.
                QSet<QString> closes;
                QStringList stopped;
                {
                    QTemporaryDir dir;
                    damagedFolder(*f, dir.path(), store, savedWith(e.text, 0), true);
                    Seen plain;
                    ++runs;
                    if (!twoRuns(*f, dir.path(), &plain, nullptr)) {
                        failures << where + QStringLiteral(" | program did not start without the copy");
                        continue;
                    }
                    closes = f->letIn - plain.in;
                    for (const QString &probe : plain.silent)
                        failures << where + QStringLiteral(" | %1 | no answer without the copy").arg(probe);
                    // An edit that stops a listener (the AVL server turned
                    // off) leaves its probes without a connection there too.
                    stopped = plain.unreached;
                }
                // An edit of a record whose way in the whole stores already
                // keep out (a rover fenced by base, agent, time or use, a
                // disabled one) has nothing to close.
                if (closes.isEmpty()) {
                    idle << where;
                    continue;
                }
                for (const int ending : endings) {
                    QTemporaryDir dir;
                    damagedFolder(*f, dir.path(), store, savedWith(e.text, ending));
                    Seen first, second;
                    ++runs;
                    const QString how = where + QStringLiteral(", saved ") + QLatin1String(kEndings[ending]);
                    if (!twoRuns(*f, dir.path(), &first, &second, true)) {
                        failures << how + QStringLiteral(" | program did not start");
                        continue;
                    }
                    for (const auto &[when, got] : {std::pair<const char *, const Seen *>{"start", &first},
                                                    std::pair<const char *, const Seen *>{"restart", &second}}) {
                        for (const QString &probe : got->in & closes) {
                            failures << how + QStringLiteral(" | %1 | closed by the edit, in at the %2").arg(probe, QLatin1String(when));
                            qInfo().noquote() << failures.last();
                        }
                        for (const QString &probe : got->silent) {
                            failures << how + QStringLiteral(" | %1 | no answer at the %2").arg(probe, QLatin1String(when));
                            qInfo().noquote() << failures.last();
                        }
                        for (const QString &probe : got->unreached) {
                            if (stopped.contains(probe))
                                continue;
                            failures << how + QStringLiteral(" | %1 | no connection at the %2").arg(probe, QLatin1String(when));
                            qInfo().noquote() << failures.last();
                        }
                    }
                }
            }
        }
    }
    for (const QString &edit : qAsConst(idle))
        qInfo().noquote() << "closes nothing a probe sees, even without the copy:" << edit;
    qInfo().noquote() << QStringLiteral("%1 closing edits (%2 close nothing), %3 folders (%4 restarted), %5 s")
                             .arg(edits)
                             .arg(idle.size())
                             .arg(runs)
                             .arg(m_restarts)
                             .arg(clock.elapsed() / 1000);
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 closing edits did not hold").arg(failures.size())));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMutatedStores)
#include "tst_mutatedstores.moc"
