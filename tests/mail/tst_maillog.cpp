// The mail log: its banner, the batch line, and its rotation into a file
// once it reaches 2,500,000 characters.
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "mail/maillog.h"

#include <QTextDocument>
#include <QtTest>

using SimpleMail::MailLog;

class TestMailLog : public QObject
{
    Q_OBJECT
private slots:
    void rotation();
    void failedRotationStillRestarts();
    void batchLineAndBanner();
    void linesWaitForTheDocument();
};

namespace {
// Grows the log to exactly `chars` characters.
void fillTo(MailLog &log, int chars)
{
    log.append(QString(chars - log.characterCount(), QLatin1Char('x')));
}

int levelOf(Console &console, const QString &text)
{
    for (const ConsoleEntry &e : console.snapshot())
        if (e.text.contains(text))
            return e.level;
    return -1;
}
} // namespace

void TestMailLog::rotation()
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 30), Qt::UTC));
    MailLog log;
    log.setClock(&clock);
    log.setFolder(dir.path() + QLatin1Char('/'));
    log.setMailCount(41);
    log.start();
    QVERIFY(log.document()->toPlainText().contains(QStringLiteral("eMail start count is 41")));
    QVERIFY(log.document()->toPlainText().contains(QStringLiteral("written since last app start: 0")));

    fillTo(log, MailLog::kRotateAt - 1);
    QCOMPARE(log.characterCount(), MailLog::kRotateAt - 1);
    QVERIFY(log.rotateIfFull().isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);

    log.append(QStringLiteral("<b>&lt;last&gt;</b>"));
    QVERIFY(log.characterCount() >= MailLog::kRotateAt);
    const QString first = log.rotateIfFull();
    QCOMPARE(first, dir.filePath(QStringLiteral("eMailLog_240506_0708.html")));
    const QByteArray saved = readAll(first);
    QVERIFY(saved.size() > MailLog::kRotateAt);
    QVERIFY(saved.contains("<title>eMail log</title>"));
    QVERIFY(saved.contains("&lt;last&gt;"));
    // The log restarts with a new banner that counts the file.
    QVERIFY(log.characterCount() < 2000);
    QVERIFY(log.document()->toPlainText().contains(QStringLiteral("written since last app start: 1")));

    // A second rotation in the same minute keeps the first file.
    clock.advanceMs(20000);
    fillTo(log, MailLog::kRotateAt);
    const QString second = log.rotateIfFull();
    QCOMPARE(second, dir.filePath(QStringLiteral("eMailLog_240506_0708_2.html")));
    QCOMPARE(readAll(first), saved);
    QVERIFY(QFile::exists(second));
}

void TestMailLog::failedRotationStillRestarts()
{
    QTemporaryDir dir;
    Console console;
    MailLog log;
    log.setConsole(&console, QStringLiteral("mail"), QStringLiteral("mail"));
    log.setFolder(dir.filePath(QStringLiteral("missing/")));
    log.start();
    fillTo(log, MailLog::kRotateAt);
    QVERIFY(log.rotateIfFull().isEmpty());
    QCOMPARE(levelOf(console, QStringLiteral("The eMail log could not be written")), 2);
    QVERIFY(log.characterCount() < 2000);
    QCOMPARE(log.filesWritten(), 1);
}

void TestMailLog::batchLineAndBanner()
{
    ManualClock clock;
    MailLog log;
    log.setClock(&clock);
    log.start();
    log.startBatch();
    clock.advanceMs(1500);
    log.writeBatchLine();
    const QString text = log.document()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("This batch required:: ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("now moving to sleep mode")));
    QVERIFY(text.contains(QStringLiteral("VESK eMail server log started at")));
}

// The document is made at its first use; lines written before it come out
// as if it had been there from the start, and a restart keeps the document
// a view may hold.
void TestMailLog::linesWaitForTheDocument()
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 30), Qt::UTC));
    const QStringList lines = {QStringLiteral("<b>Message #1</b> sent<br>"),
                               QStringLiteral("<font color=red>eMail not sent [Sub: x &amp; y]</font><br>")};
    MailLog waiting, eager;
    for (MailLog *log : {&waiting, &eager}) {
        log->setClock(&clock);
        log->setFolder(dir.path() + QLatin1Char('/'));
        log->append(QStringLiteral("before the start"));
    }
    QCOMPARE(waiting.document(), nullptr);
    QVERIFY(waiting.save().isEmpty());
    waiting.start();
    eager.start();
    QVERIFY(eager.document());
    for (const QString &line : lines) {
        waiting.append(line);
        eager.append(line);
    }
    QCOMPARE(waiting.html(), eager.html());
    QVERIFY(!waiting.html().contains(QStringLiteral("before the start")));
    QVERIFY(waiting.html().contains(QStringLiteral("x &amp; y")));

    // Saved as it stands, then restarted: the same document, a fresh banner.
    const QString file = waiting.save();
    QVERIFY(readAll(file).contains("Message #1"));
    QTextDocument *shown = waiting.document();
    waiting.start();
    QCOMPARE(waiting.document(), shown);
    QVERIFY(!shown->toPlainText().contains(QStringLiteral("Message #1")));
    QCOMPARE(shown->toPlainText().count(QStringLiteral("server log started at")), 1);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMailLog)
#include "tst_maillog.moc"
