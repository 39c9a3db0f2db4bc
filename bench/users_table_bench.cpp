// Connected Users window benchmark: the caster runs in this process on
// 127.0.0.1 with its real inbound connections; one NTRIP server pushes a
// stream (SOURCE) and N rovers (1,000 by default) connect to it with GET
// requests on plain sockets of this process. The window (offscreen) is then
// rebuilt R times; the time of one rebuild and the number of station
// reports it built are printed.
//
//   bench_users_table_bench [--clients N] [--rounds R]
#include "caster/connection/aclientfactory.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "benchcaster.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "ui/userslistdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char kPassword[] = "PW";

void raiseDescriptorLimit()
{
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits (running the caster's events) until the test holds or the time is up.
template <class F> bool waitFor(F test, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!test()) {
        if (t.elapsed() > ms)
            return false;
        runEvents(5);
    }
    return true;
}

int argInt(const QStringList &args, const QString &name, int def)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : def;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    raiseDescriptorLimit();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clients = argInt(args, "--clients", 1000);
    const int rounds = std::max(1, argInt(args, "--rounds", 10));

    QTemporaryDir home, data;
    if (!prepareBenchFolders(home.path(), data.path()))
        return 1;

    ManualClock clock;
    Clock::setInstance(&clock);
    Console console;
    AClientFactory factory;
    TheServer server(nullptr, false, &console);
    server.setClock(&clock);
    if (!startBenchCaster(server, console, factory, kPassword))
        return 1;
    // Past the start-up minute, in which sources and rovers are held back.
    clock.advanceMs(CasterListeners::kStartupPhaseMs + 1000);
    const quint16 port = server.listeners().listeningPort(0);

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    auto open = [&](const QByteArray &request) -> QTcpSocket * {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        if (!s->waitForConnected(5000))
            return nullptr;
        s->write(request);
        s->flush();
        sockets.push_back(std::move(s));
        return sockets.back().get();
    };
    QTcpSocket *source = open(QByteArray("SOURCE ") + kPassword + " /BENCH\r\nSource-Agent: NTRIP bench\r\n\r\n");
    if (!source || !waitFor([&] { return server.slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn) == 1; },
                            10000)) {
        fprintf(stderr, "The source was not taken on\n");
        return 1;
    }
    source->write("data");
    for (int i = 0; i < clients; ++i) {
        if (!open("GET /BENCH HTTP/1.0\r\nUser-Agent: NTRIP bench\r\n\r\n")) {
            fprintf(stderr, "Rover %d did not connect\n", i);
            return 1;
        }
        if (i % 50 == 49)
            runEvents(1);
    }
    if (!waitFor([&] { return server.clients().clientCount(-1) >= clients + 1; }, 60000)) {
        fprintf(stderr, "Only %d of %d connections were taken on\n", server.clients().clientCount(-1), clients + 1);
        return 1;
    }

    UsersListDialog dialog;
    dialog.setUp(&server, &console, nullptr);
    dialog.show();
    QElapsedTimer t;
    qint64 total = 0;
    int reports = 0;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        dialog.populateTable();
        total += t.nsecsElapsed();
        reports = qMax(reports, dialog.lastReportBuilds());
    }
    printf("Connected Users: %d rows, %.1f ms per rebuild (mean of %d), %d station report(s) per rebuild\n",
           dialog.table()->rowCount(), double(total) / rounds / 1e6, rounds, reports);
    return reports == 1 ? 0 : 1;
}
