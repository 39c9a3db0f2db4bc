// The real program started through the run script, as a server would run it:
// no display, temporary data folder and home, 127.0.0.1 on a free port.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "common/testkit.h"
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace {

// How long a start or an end may take: as long as the program runs, within
// the 300 s a test program may run (a starved core makes it slow, not wrong).
constexpr int kStartMs = 240000;

QString runScript()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA "/../../../scripts/run.sh"));
}

// The entries of a data folder once no save of the running copy is under
// way. A save of a store leaves by-products for a moment (its "NAME.lock"
// and "NAME.prev", a temporary "NAME.XXXXXX"), and marks the write under
// way with "NAME.whole-old": a listing taken
// then says nothing about whether another copy touched the folder. So the
// folder is listed until two listings in a row agree and hold none of them
// (a save takes a moment, and the copy saves seldom).
QStringList settledEntries(const QString &dir)
{
    static const QRegularExpression saving(QStringLiteral(R"(\.(lock|prev|whole-old|[A-Za-z0-9]{6})$)"));
    const auto list = [&dir]() {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    const auto settled = [](const QStringList &entries) {
        return std::none_of(entries.begin(), entries.end(),
                            [](const QString &e) { return e != QLatin1String("veskNTRIP.lock") && saving.match(e).hasMatch(); });
    };
    QStringList previous = list();
    QStringList entries;
    waitFor([&]() {
        entries = list();
        const bool same = entries == previous && settled(entries);
        previous = entries;
        return same;
    }, 120000);
    return entries;
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Children of `pid` whose command name starts with `name`.
bool hasChildNamed(qint64 pid, const QByteArray &name)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(e));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('(');
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid && text.mid(open + 1, close - open - 1).startsWith(name))
            return true;
    }
    return false;
}

// One caster process with its own data folder, home and port.
class Caster
{
public:
    explicit Caster(QTemporaryDir &tmp, const QString &dirName = QStringLiteral("vesk data"))
        : dir(tmp.filePath(dirName)), home(tmp.filePath(QStringLiteral("home")))
    {
        QProcessEnvironment env = programEnvironment(tmp);
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
    }

    QString ini() const { return dir + QStringLiteral("/veskNTRIP.ini"); }

    void provision(quint16 port, bool autoStart)
    {
        QDir().mkpath(dir);
        QSettings s(ini(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), autoStart);
        s.setValue(QStringLiteral("Misc/autoStartRemotes"), false);
    }

    void start() { process.start(QStringLiteral("bash"), QStringList {runScript(), dir} + startupPhaseArguments()); }

    // The program has set up its signal handling once it wrote its folder.
    bool waitUntilStarted()
    {
        waitFor([this] { return QFile::exists(dir + QStringLiteral("/bump.txt")) || process.state() == QProcess::NotRunning; },
                kStartMs);
        return QFile::exists(dir + QStringLiteral("/bump.txt"));
    }

    void signal(int sig) { ::kill(pid_t(process.processId()), sig); }

    bool finishedCleanly(int ms)
    {
        return process.waitForFinished(ms) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    QVariant misc(const char *key) const
    {
        QSettings s(ini(), QSettings::IniFormat);
        return s.value(QStringLiteral("Misc/") + QLatin1String(key));
    }

    QString dir;
    QString home;
    QProcess process;
};

void verifySavedAfter(const Caster &c, int startCount)
{
    QCOMPARE(c.misc("veskStartCount").toString(), QString::number(startCount));
    QCOMPARE(c.misc("lastRunTimeData").toString(), QString());
    const QString history = c.misc("lastRunTimeSets").toString();
    QVERIFY(history.startsWith(QStringLiteral("2#")));
    QCOMPARE(history.count(QLatin1Char(',')), startCount - 1);
}

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void autoStartListensAndStopsOnSigterm();
    void recordWithoutCaster1AndSigint();
    void signalDuringStartUp_data();
    void signalDuringStartUp();
    void secondCopyEndsAtOnce();
};

void TestProcess::initTestCase()
{
    QVERIFY2(QFile::exists(runScript()), qPrintable(runScript()));
    QVERIFY(QFile::exists(QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP")));
}

void TestProcess::autoStartListensAndStopsOnSigterm()
{
    QTemporaryDir tmp;
    const quint16 port = freePort();
    QVERIFY(port);
    Caster c(tmp);
    c.provision(port, true);
    c.start();
    QVERIFY(c.process.waitForStarted());
    bool sawWebEngine = false;
    waitFor([&] {
        sawWebEngine = sawWebEngine || hasChildNamed(c.process.processId(), "QtWebEngine");
        return canConnect(port) || c.process.state() == QProcess::NotRunning;
    }, kStartMs);
    QVERIFY(canConnect(port));
    for (const char *sub : {"data/VESKlogs", "data/VESKpages", "data/VESKbackups", "data/RINEX_RawFiles",
                            "data/RINEX_ProcessedFiles", "plugins", "certs", "serialPortSetups"})
        QVERIFY2(QDir(c.dir + QLatin1Char('/') + QLatin1String(sub)).exists(), sub);
    QCOMPARE(QFile::permissions(c.ini()) & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QVERIFY(!sawWebEngine);
    QVERIFY(!hasChildNamed(c.process.processId(), "QtWebEngine"));

    c.signal(SIGTERM);
    QVERIFY(c.finishedCleanly(kStartMs));
    verifySavedAfter(c, 1);
    QCOMPARE(QFile::permissions(c.ini()) & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QVERIFY2(filesUnder(c.home).isEmpty(), qPrintable(filesUnder(c.home).join(QLatin1Char(' '))));
    QVERIFY(!canConnect(port));

    // The next run counts the second start.
    Caster again(tmp);
    again.start();
    QVERIFY(again.waitUntilStarted());
    waitFor([&] { return canConnect(port) || again.process.state() == QProcess::NotRunning; }, kStartMs);
    QVERIFY(canConnect(port));
    again.signal(SIGINT);
    QVERIFY(again.finishedCleanly(kStartMs));
    verifySavedAfter(again, 2);
}

void TestProcess::recordWithoutCaster1AndSigint()
{
    QTemporaryDir tmp;
    const quint16 port = freePort();
    Caster c(tmp);
    c.provision(port, false);
    c.start();
    // Refreshed by the first housekeeping tick although no caster listens.
    QVERIFY(waitFor([&] { return !c.misc("lastRunTimeData").toString().isEmpty(); }, 15000));
    QVERIFY(c.misc("lastRunTimeData").toString().endsWith(QStringLiteral("ND000000")));
    QVERIFY(!canConnect(port));
    c.signal(SIGINT);
    QVERIFY(c.finishedCleanly(kStartMs));
    verifySavedAfter(c, 1);
}

void TestProcess::signalDuringStartUp_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestProcess::signalDuringStartUp()
{
    QFETCH(int, sig);
    QTemporaryDir tmp;
    const quint16 port = freePort();
    Caster c(tmp);
    c.provision(port, true);
    c.start();
    QVERIFY(c.waitUntilStarted());
    // The start-up still shows its splash messages for over two seconds;
    // a repeated signal changes nothing.
    c.signal(sig);
    c.signal(sig);
    QVERIFY(c.finishedCleanly(kStartMs));
    verifySavedAfter(c, 1);
}

void TestProcess::secondCopyEndsAtOnce()
{
    QTemporaryDir tmp;
    const quint16 port = freePort();
    Caster first(tmp);
    first.provision(port, true);
    first.start();
    waitFor([&] { return canConnect(port) || first.process.state() == QProcess::NotRunning; }, kStartMs);
    QVERIFY(canConnect(port));

    // A second copy on the same data folder ends at once and touches nothing.
    const QStringList before = settledEntries(first.dir);
    Caster second(tmp);
    second.start();
    QVERIFY(second.finishedCleanly(kStartMs));
    QCOMPARE(settledEntries(first.dir), before);
    QCOMPARE(first.process.state(), QProcess::Running);
    QVERIFY(canConnect(port));

    // A copy on another data folder is no duplicate: it starts.
    Caster other(tmp, QStringLiteral("second data"));
    other.provision(freePort(), false);
    other.start();
    QVERIFY(other.waitUntilStarted());
    other.signal(SIGTERM);
    QVERIFY(other.finishedCleanly(kStartMs));

    first.signal(SIGTERM);
    QVERIFY(first.finishedCleanly(kStartMs));
    verifySavedAfter(first, 1);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
