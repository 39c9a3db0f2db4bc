// Small helpers that many test programs share: files, ports and waits.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

#include <csignal>
#include <sys/resource.h>

// The whole file, or nothing when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's content; a failure fails the calling test.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// `file` (INI text) as a hand edit leaves it: `key` of `group` set to
// `value`; without a key, the group removed, or `value` appended when the
// file lacks the group.
inline QByteArray editedIniGroup(QByteArray file, const QByteArray &group, const QByteArray &key,
                                 const QByteArray &value)
{
    const int start = file.indexOf("[" + group + "]");
    if (start < 0)
        return file + "\n" + value;
    int end = file.indexOf("\n[", start);
    end = end < 0 ? file.size() : end + 1;
    if (key.isEmpty())
        return file.remove(start, end - start);
    const int line = file.indexOf("\n" + key + "=", start);
    if (line < 0 || line > end)
        return file.insert(end, key + "=" + value + "\n");
    const int lineEnd = file.indexOf('\n', line + 1);
    return file.replace(line + 1, lineEnd - line - 1, key + "=" + value);
}

// The mode bits of a file (owner, group, other), without Qt's user bits.
inline QFile::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path)
        & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
           | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// Caps the size of files this process may write, so a write fails part-way
// as on a full disk, even for root; the old limit comes back when the object
// goes.
class FileSizeCap
{
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit cap = m_old;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() { ::setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeCap(const FileSizeCap &) = delete;
    FileSizeCap &operator=(const FileSizeCap &) = delete;

private:
    rlimit m_old{};
};

// A port on 127.0.0.1 that was free a moment ago, taken below the kernel's
// range for outgoing connections: a port the kernel hands out (listen on 0)
// is free again once the probe closes, and a connection of a test running
// beside this one may take it as its own end before our listener binds it.
// Random picks keep tests that run side by side apart, and one process never
// gets the same port twice.
inline quint16 freePort()
{
    static QSet<quint16> given;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 32768));
        if (given.contains(port))
            continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (condition())
            return true;
        QTest::qWait(100);
    }
    return condition();
}

inline bool canConnect(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(500);
}

// The environment of a real caster started by a test: no display, and a home
// and XDG folders of its own inside the temporary folder, so it never touches
// the real ones. It runs the existing build.
inline QProcessEnvironment programEnvironment(const QTemporaryDir &tmp)
{
    for (const char *sub : {"home", "xdg/config", "xdg/cache", "xdg/data", "xdg/runtime"})
        QDir().mkpath(tmp.filePath(QLatin1String(sub)));
    QFile::setPermissions(tmp.filePath(QStringLiteral("xdg/runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(var));
    env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("xdg/config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.filePath(QStringLiteral("xdg/cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("xdg/data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.filePath(QStringLiteral("xdg/runtime")));
#ifdef VESK_BINARY_DIR
    env.insert(QStringLiteral("VESK_BUILD_DIR"), QStringLiteral(VESK_BINARY_DIR));
#endif
    env.insert(QStringLiteral("VESK_SKIP_BUILD"), QStringLiteral("1"));
    return env;
}

// Clients are refused for a listener's first minute; the programs the tests
// start get the test-only option that shortens it to 2 s (the web walk
// starts without it and checks the real minute).
inline QStringList startupPhaseArguments()
{
    return {QStringLiteral("--test-startup-phase-ms"), QStringLiteral("2000")};
}
