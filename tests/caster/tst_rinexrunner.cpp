// The RINEX batch run with real /bin/sh scripts: what reaches the console
// and in which order, crashes and programs that cannot start, the run rate,
// folder names that a shell would read, PATH never consulted, and a script
// that reads its input.
#include "caster/sources/rinexrunner.h"
#include "foundation/clock.h"
#include "foundation/console.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// The part of a console entry that the tests compare, copied out of the snapshot.
struct Entry
{
    QString owner;
    QString text;
    int level;
    int type;
};

QList<Entry> entries(Console *console)
{
    QList<Entry> list;
    for (const ConsoleEntry &e : console->snapshot())
        list << Entry{e.owner, e.text, e.level, e.type};
    return list;
}

// Position of the first entry that contains the fragment, or -1. As the list keeps the console's
// order, comparing two positions tells which entry came first.
int indexOf(const QList<Entry> &list, const QString &fragment)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).text.contains(fragment))
            return i;
    }
    return -1;
}

// Writes a shell script and returns its path, or an empty string if the file cannot be opened.
// Without the executable flag the file is complete but cannot be started, which the start failure
// test relies on.
QString writeScript(const QString &path, const QByteArray &body, bool executable = true)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("#!/bin/sh\n" + body);
    // Closed before the mode is changed and the script is run, so the whole body is on disk and no
    // writer still holds the file.
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ReadOwner);
    return path;
}
} // namespace

class TestRinexRunner : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void outputOrderAndEscaping();
    void crashIsReported();
    void failureToStartLetsLaterRunsGo();
    void rateHoldsScheduledRuns();
    void argumentsReachTheScriptUnchanged();
    void relativeNameRunsTheCheckedFile();
    void scriptReadingInputEnds();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_in, m_out;
    ManualClock m_clock;
    std::unique_ptr<Console> m_console;
    // Declared after the clock and the console it points to, so it is destroyed before them.
    std::unique_ptr<RinexRunner> m_runner;
    bool runAndWait(const QString &script, bool force = true);
};

void TestRinexRunner::init()
{
    m_dir.reset(new QTemporaryDir);
    m_in = m_dir->filePath(QStringLiteral("raw"));
    m_out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_in));
    QVERIFY(QDir().mkpath(m_out));
    // The old runner goes before its console is replaced, as it still holds a pointer to it.
    m_runner.reset();
    m_console.reset(new Console);
    m_runner.reset(new RinexRunner(m_console.get(), &m_clock));
}

// Starts a run with a rate of 14400 seconds and waits for its end. False means either that runNow
// refused or that no finished signal came within 30 seconds.
bool TestRinexRunner::runAndWait(const QString &script, bool force)
{
    // Attached before the start, so a finished signal sent early is not missed.
    QSignalSpy done(m_runner.get(), &RinexRunner::finished);
    if (!m_runner->runNow(m_in, m_out, script, force, 14400))
        return false;
    return done.wait(30000);
}

void TestRinexRunner::outputOrderAndEscaping()
{
    // The script goes on to its next output only once the console shows the
    // last one, so the order holds however late the event loop reads.
    const QString next = m_dir->filePath(QStringLiteral("next"));
    // Polls for the file up to 600 times with 0.05 seconds between, about 30 seconds, then deletes
    // it. The deletion makes the second wait need a new file.
    const QByteArray waitForNext = "i=0; while [ ! -e '" + next.toUtf8()
        + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; rm -f '" + next.toUtf8() + "'\n";
    const QString script = writeScript(m_dir->filePath(QStringLiteral("conv.sh")),
                                       "printf 'a\\n<b>b</b>\\r\\n'\n" + waitForNext + "echo err >&2\n" + waitForNext
                                           + "exit 3\n");
    QStringList awaited{QStringLiteral("Batch jpb processing update..."), QStringLiteral("Batch jpb processing ERROR...")};
    QTimer watch;
    // Runs in the event loop while runAndWait waits. Once the first awaited text is on the console
    // it is struck off, and creating the file lets the script go on.
    connect(&watch, &QTimer::timeout, this, [&]() {
        if (!awaited.isEmpty() && indexOf(entries(m_console.get()), awaited.first()) >= 0) {
            awaited.removeFirst();
            QFile(next).open(QIODevice::WriteOnly);
        }
    });
    watch.start(20);
    QVERIFY(runAndWait(script));
    QVERIFY(awaited.isEmpty());
    const QList<Entry> list = entries(m_console.get());
    const int started = indexOf(list, QStringLiteral("The external process has started"));
    const int update = indexOf(list, QStringLiteral("Batch jpb processing update..."));
    const int error = indexOf(list, QStringLiteral("Batch jpb processing ERROR..."));
    const int finish = indexOf(list, QStringLiteral("RINEX batch process has finshed"));
    QVERIFY2(started >= 0 && started < update && update < error && error < finish,
             qPrintable(QStringLiteral("started %1, update %2, error %3, finish %4").arg(started).arg(update).arg(error).arg(finish)));
    // Both line ends, the bare newline and the carriage return with newline, become one break
    // each, and the script's own tags arrive escaped.
    QVERIFY(list.at(update).text.endsWith(QStringLiteral("<br>a<br>&lt;b&gt;b&lt;/b&gt;<br>")));
    QCOMPARE(list.at(update).owner, QStringLiteral("RINEX"));
    QCOMPARE(list.at(error).level, 2);
    QCOMPARE(list.at(error).type, 3);
    QVERIFY(list.at(error).text.endsWith(QStringLiteral("<br>err<br>")));
    // A nonzero exit code alone is still a normal exit; a crash is a status of its own.
    QVERIFY(list.at(finish).text.contains(QStringLiteral("ExitCode: <b>3</b>, Exit Status: <b>Normal Exit</b>")));
    QCOMPARE(list.at(finish).owner, QStringLiteral("SYS"));
    QVERIFY(!m_runner->isRunning());
}

void TestRinexRunner::crashIsReported()
{
    // $$ is the shell's own process number, so the script kills itself with a signal and never
    // reaches an exit code.
    const QString script = writeScript(m_dir->filePath(QStringLiteral("crash.sh")), "kill -SEGV $$\n");
    QVERIFY(runAndWait(script));
    QVERIFY(indexOf(entries(m_console.get()), QStringLiteral("Exit Status: <b>Process Crashed</b>")) >= 0);
    // The next scheduled run goes on as usual once the rate has passed.
    m_clock.advanceMs(14400 * 1000LL);
    QVERIFY(runAndWait(script, false));
}

void TestRinexRunner::failureToStartLetsLaterRunsGo()
{
    const QString plain = writeScript(m_dir->filePath(QStringLiteral("plain.sh")), "exit 0\n", false);
    QSignalSpy done(m_runner.get(), &RinexRunner::finished);
    // The start is accepted although the file cannot be executed. The failure shows up later as a
    // console entry, and finished must still be sent.
    QVERIFY(m_runner->runNow(m_in, m_out, plain, true, 14400));
    QVERIFY(done.wait(10000));
    const QList<Entry> list = entries(m_console.get());
    const int failed = indexOf(list, QStringLiteral("RINEX batch program error:"));
    QVERIFY(failed >= 0);
    QCOMPARE(list.at(failed).level, 2);
    QCOMPARE(list.at(failed).owner, QStringLiteral("RINEX"));
    QVERIFY(!m_runner->isRunning());
    // The process is released: the next scheduled call (rate passed) starts a run.
    m_clock.advanceMs(14400 * 1000LL);
    const QString good = writeScript(m_dir->filePath(QStringLiteral("good.sh")), "exit 0\n");
    QVERIFY(runAndWait(good, false));
    QVERIFY(indexOf(entries(m_console.get()), QStringLiteral("ExitCode: <b>0</b>")) >= 0);
}

void TestRinexRunner::rateHoldsScheduledRuns()
{
    const QString script = writeScript(m_dir->filePath(QStringLiteral("ok.sh")), "exit 0\n");
    QVERIFY(runAndWait(script, false));
    const int before = m_console->snapshot().size();
    // One second short of the 14400 second rate, so the unforced call is refused. It still leaves
    // its one start line on the console, hence before + 1.
    m_clock.advanceMs(14399 * 1000LL);
    QVERIFY(!m_runner->runNow(m_in, m_out, script, false, 14400));
    const QList<Entry> list = entries(m_console.get());
    QCOMPARE(list.size(), before + 1);
    QCOMPARE(list.last().text, QStringLiteral("Start running RINEX batch processing..."));
    // A forced run does not wait for the rate.
    QVERIFY(runAndWait(script, true));
}

void TestRinexRunner::argumentsReachTheScriptUnchanged()
{
    // Blank, semicolon, command substitution, backticks and quotes would all be acted on if the
    // folders passed through a shell command line.
    const QString odd = m_dir->filePath(QStringLiteral("in put;$(touch x)"));
    const QString odd2 = m_dir->filePath(QStringLiteral("out `id` 'q'"));
    QVERIFY(QDir().mkpath(odd));
    QVERIFY(QDir().mkpath(odd2));
    const QString record = m_dir->filePath(QStringLiteral("args.txt"));
    // The script writes its first two arguments on a line each, so the file shows exactly what it
    // was given.
    const QString script = writeScript(m_dir->filePath(QStringLiteral("args.sh")),
                                       QStringLiteral("printf '%s\\n%s\\n' \"$1\" \"$2\" > '%1'\n").arg(record).toUtf8());
    QSignalSpy done(m_runner.get(), &RinexRunner::finished);
    QVERIFY(m_runner->runNow(odd, odd2, script, true, 14400));
    QVERIFY(done.wait(10000));
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), odd + QLatin1Char('\n') + odd2 + QLatin1Char('\n'));
    // Looks for x in the test's working folder and in the temporary folder; a file there would
    // mean that the folder name had been executed.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("x"))));
}

void TestRinexRunner::relativeNameRunsTheCheckedFile()
{
    // A file named like a program in PATH: the one in the working folder runs.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const QString marker = m_dir->filePath(QStringLiteral("mine.txt"));
    // true is also a standard program that would succeed without a trace. Only the local script
    // creates the marker, so the marker tells which one ran.
    writeScript(m_dir->filePath(QStringLiteral("true")), QStringLiteral("touch '%1'\n").arg(marker).toUtf8());
    const bool ran = runAndWait(QStringLiteral("true"));
    // Put back before the checks, because a failing QVERIFY returns at once and would leave later
    // tests in the wrong folder.
    QDir::setCurrent(previous);
    QVERIFY(ran);
    QVERIFY(QFileInfo::exists(marker));
}

void TestRinexRunner::scriptReadingInputEnds()
{
    // cat reads until its input ends, so the run can finish only if the script's standard input is
    // brought to an end.
    const QString script = writeScript(m_dir->filePath(QStringLiteral("reads.sh")), "cat > /dev/null\nexit 0\n");
    QVERIFY(runAndWait(script));
    QVERIFY(indexOf(entries(m_console.get()), QStringLiteral("ExitCode: <b>0</b>")) >= 0);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRinexRunner)
#include "tst_rinexrunner.moc"
