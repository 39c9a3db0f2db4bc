// The caster's four stores against cuts of what they last wrote: a copy or
// restore that stopped (at a line end too), an emptied file, a file that ends
// part-way through a line, with line ends after the cut. Each store reads the
// file on its closing side against its copy, loses nothing of either, at
// opening and at a save while it runs.
#include "accounts/customer.h"
#include "accounts/customerstore.h"
#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/lastwholecopy.h"

#include <QDir>
#include <QSaveFile>
#include <QSysInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One store as the program opens it: what it holds after opening (sorted
// "what=value" lines), and a save while it runs after it changed nothing
// of its own.
struct Store
{
    QString file;
    // Opens the store on `dir`, lists what it holds, and when `save` is
    // given calls it with the file cut on disk by `cutWhileOpen` first.
    std::function<QStringList(const QString &dir, const std::function<void()> &cutWhileOpen)> open;
};

QStringList settingsValues(QSettings *s)
{
    QStringList lines;
    for (const QString &key : s->allKeys())
        lines << key + QLatin1Char('=')
                + (s->value(key).type() == QVariant::StringList ? s->value(key).toStringList().join(QLatin1Char(','))
                                                                  : s->value(key).toString());
    lines.sort();
    return lines;
}

Store settingsStore()
{
    return {QStringLiteral("veskNTRIP.ini"), [](const QString &dir, const std::function<void()> &cut) {
                AppSettings s(QDir(dir).filePath(QStringLiteral("veskNTRIP.ini")), QString());
                if (s.allKeys().isEmpty()) {
                    s.setValue(QStringLiteral("AVLsettings/Password"), QStringLiteral("avl-secret"));
                    s.setValue(QStringLiteral("Caster-Client/Port"), 2101);
                    s.setValue(QStringLiteral("IPbanSettings/permBannedIPs"), QStringLiteral("127.009.009.009##perm"));
                    s.setValue(QStringLiteral("IPbanSettings/userAgentsBanNames"), QStringLiteral("BadAgent"));
                    s.setValue(QStringLiteral("Misc/anonymousUser"), false);
                    s.setValue(QStringLiteral("Misc/specialUser"), false);
                    s.setValue(QStringLiteral("Pushed/password"), QStringLiteral("own-master-pw"));
                    s.sync();
                }
                if (cut) {
                    cut();
                    s.setValue(QStringLiteral("Log/logInterval"), 5);
                    s.sync();
                    s.remove(QStringLiteral("Log/logInterval"));
                    s.sync();
                }
                return settingsValues(&s);
            }};
}

Store accountsStore()
{
    return {QStringLiteral("NtripUserAccounts.ini"), [](const QString &dir, const std::function<void()> &cut) {
                Console console;
                UserAccountStore store;
                store.init(nullptr, &console, dir, QStringLiteral("NtripUserAccounts.ini"), QString());
                if (store.accounts().isEmpty()) {
                    for (const char *name : {"rover1", "rover2"}) {
                        auto *a = new UserAccount;
                        a->id = store.nextUserId();
                        a->name = QLatin1String(name);
                        a->password = QStringLiteral("pw-") + QLatin1String(name);
                        a->storedPassword = QString::fromLatin1(a->password.toLatin1().toBase64());
                        a->disabled = false;
                        store.addUserAccount(a);
                    }
                    store.saveUserFile(true);
                }
                if (cut) {
                    cut();
                    store.saveUserFile(false);
                }
                QStringList lines;
                for (const UserAccount *a : store.accounts())
                    lines << a->id + QLatin1Char(' ') + a->name + QLatin1Char(' ') + a->password
                            + (a->disabled ? QStringLiteral(" disabled") : QString());
                lines.sort();
                return lines;
            }};
}

Store customersStore()
{
    return {QStringLiteral("NtripCustomerAccounts.ini"), [](const QString &dir, const std::function<void()> &cut) {
                Console console;
                CustomerStore store;
                store.openCustomerFile(nullptr, &console, false, dir, 3000, QString());
                if (store.customerCount() == 0) {
                    for (const char *nick : {"Survey One", "Survey Two"}) {
                        Customer c;
                        const QString id = store.nextCustomerId();
                        c.initRecord(&id);
                        c.nickname = QLatin1String(nick);
                        c.readWriteApiEnabled = true;
                        c.readWritePassword = QStringLiteral("rw-") + id;
                        store.acceptEdit(c, true);
                    }
                }
                if (cut) {
                    cut();
                    store.saveCustomers(false);
                }
                QStringList lines;
                for (int i = 0; i < store.customerCount(); ++i) {
                    const Customer *c = store.getCustomerAt(i);
                    lines << c->id + QLatin1Char(' ') + c->nickname + QLatin1Char(' ') + c->readWritePassword;
                }
                lines.sort();
                return lines;
            }};
}

Store reservationsStore()
{
    return {QStringLiteral("reservations"), [](const QString &dir, const std::function<void()> &cut) {
                ResSettings r(QDir(dir).filePath(QStringLiteral("reservations")));
                if (r.allKeys().isEmpty()) {
                    for (const char *n : {"0", "1"}) {
                        const QString at = QLatin1String(n) + QLatin1Char('/');
                        r.setPushedInReservations(at + QStringLiteral("mountPt"), QStringLiteral("BASE") + QLatin1String(n));
                        r.setPushedInReservations(at + QStringLiteral("password"), QStringLiteral("pw-") + QLatin1String(n));
                        r.setPushedInReservations(at + QStringLiteral("oneIp"), false);
                    }
                    r.commit();
                }
                if (cut) {
                    cut();
                    r.commit();
                }
                return settingsValues(&r);
            }};
}

// Where a file is cut: empty, at every line end before its last, and
// part-way through every line.
QVector<int> cutPlaces(const QByteArray &text)
{
    QVector<int> at{0};
    for (int from = 0, end = text.indexOf('\n'); end >= 0; from = end + 1, end = text.indexOf('\n', from)) {
        if (end - from > 1)
            at << from + (end - from) / 2;
        if (end + 1 < text.size())
            at << end + 1;
    }
    return at;
}

QStringList cutCopies(const QString &dir, const QString &file)
{
    return QDir(dir).entryList({file + QStringLiteral(".cut-*")}, QDir::Files);
}

} // namespace

class TestLastWholeCopy : public QObject
{
    Q_OBJECT
private slots:
    void cutStoreReadsItsWholeCopy_data();
    void cutStoreReadsItsWholeCopy();
    void wholeEditIsReadAsItStands();
    void fileShortenedByTheCasterIsNoCut();
    void removedMasterPasswordKeepsOnlyTheOperatorsOwn_data();
    void removedMasterPasswordKeepsOnlyTheOperatorsOwn();
    void killDuringWritesLeavesTheCopy();
    void markOfAnUnendedWriteIsNamed();
};

void TestLastWholeCopy::cutStoreReadsItsWholeCopy_data()
{
    QTest::addColumn<int>("store");
    QTest::newRow("settings") << 0;
    QTest::newRow("accounts") << 1;
    QTest::newRow("customers") << 2;
    QTest::newRow("reservations") << 3;
}

// Every cut of what the store last wrote, at opening and while it runs,
// with nothing, one or two line ends after it: the store reads the file,
// keeps the file as found and the copy aside byte for byte, writes a whole
// file that is its new copy, and in the settings file every value that
// decides nothing comes from the copy while the master password is the
// operator's or none, never a piece of it.
void TestLastWholeCopy::cutStoreReadsItsWholeCopy()
{
    QFETCH(int, store);
    const Store s = QVector<Store>{settingsStore(), accountsStore(), customersStore(), reservationsStore()}.at(store);
    QTemporaryDir dir;
    const QString path = dir.filePath(s.file);
    const QStringList held = s.open(dir.path(), {});
    QVERIFY(held.size() >= 2);
    // The store as the program leaves it after a start on its own file.
    QCOMPARE(s.open(dir.path(), {}), held);
    const QByteArray whole = readAll(path);
    QCOMPARE(readAll(LastWholeCopy::copyPath(path)), whole);
    QCOMPARE(modeOf(LastWholeCopy::copyPath(path)), QFile::ReadOwner | QFile::WriteOwner);

    QVector<QByteArray> cuts;
    for (const int at : cutPlaces(whole)) {
        cuts << whole.left(at);
        if (at > 0 && at < whole.size() && whole.at(at) != '\n' && whole.at(at - 1) != '\n')
            cuts << whole.left(at) + '\n' << whole.left(at) + "\n\n";
    }
    for (const QByteArray &cut : qAsConst(cuts)) {
        for (const bool running : {false, true}) {
            const QString where = QStringLiteral("%1 cut at %2 of %3 (%4 line ends after)%5")
                                      .arg(s.file)
                                      .arg(cut.size())
                                      .arg(whole.size())
                                      .arg(whole.startsWith(cut) ? 0 : cut.endsWith("\n\n") ? 2 : 1)
                                      .arg(running ? QStringLiteral(" while it runs") : QString());
            for (const QString &old : QDir(dir.path()).entryList({s.file + QStringLiteral(".*found-*")}, QDir::Files))
                QFile::remove(dir.filePath(old));
            writeFile(path, whole);
            writeFile(LastWholeCopy::copyPath(path), whole);
            if (!running)
                writeFile(path, cut);
            const QStringList read = s.open(dir.path(), running ? [&] { writeFile(path, cut); } : std::function<void()>());
            const QByteArray now = readAll(path);
            QVERIFY2(now.endsWith('\n') && readAll(LastWholeCopy::copyPath(path)) == now, qPrintable(where));
            const QStringList found = QDir(dir.path()).entryList({s.file + QStringLiteral(".found-*")}, QDir::Files);
            const QStringList copies =
                QDir(dir.path()).entryList({s.file + QStringLiteral(".whole.found-*")}, QDir::Files);
            QVERIFY2(found.size() == 1 && readAll(dir.filePath(found.value(0))) == cut, qPrintable(where));
            QVERIFY2(copies.size() == 1 && readAll(dir.filePath(copies.value(0))) == whole, qPrintable(where));
            if (store != 0)
                continue;
            for (const QString &line : held) {
                if (line.startsWith(QLatin1String("Caster-Client/")) || line.startsWith(QLatin1String("IPban")))
                    QVERIFY2(read.contains(line), qPrintable(where + QStringLiteral(": lost ") + line));
            }
            const QStringList master = read.filter(QRegularExpression(QStringLiteral("^Pushed/password=")));
            QVERIFY2(master.size() == 1
                         && (master.first() == QLatin1String("Pushed/password=own-master-pw")
                             || master.first() == QLatin1String("Pushed/password=")),
                     qPrintable(where + QStringLiteral(": ") + master.join(QLatin1Char(' '))));
        }
    }
}

// An operator's own edit that adds or changes values that read is read as
// it stands and becomes the whole copy; a later cut of it at a line end
// leaves the reservation it lost out, its values kept in the file.
void TestLastWholeCopy::wholeEditIsReadAsItStands()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reservations"));
    reservationsStore().open(dir.path(), {});
    QByteArray edit = readAll(path);
    edit.replace("pw-1", "pw-edited");
    edit.append("2\\mountPt=BASE2\n2\\password=pw-2\n2\\oneIp=false\n");
    writeFile(path, edit);
    const QStringList read = reservationsStore().open(dir.path(), {});
    QVERIFY(read.contains(QStringLiteral("PushedInReservations/1/password=pw-edited")));
    QVERIFY(read.contains(QStringLiteral("PushedInReservations/2/mountPt=BASE2")));
    QVERIFY(cutCopies(dir.path(), QStringLiteral("reservations")).isEmpty());

    writeFile(path, readAll(path).left(readAll(path).indexOf("2\\mountPt")));
    const QStringList again = reservationsStore().open(dir.path(), {});
    QVERIFY(again.contains(QStringLiteral("PushedInReservations/1/password=pw-edited")));
    // Marked so its loader leaves it out, its values kept.
    QCOMPARE(again.filter(QRegularExpression(QStringLiteral("^PushedInReservations/2/damaged=."))).size(), 1);
    QVERIFY(again.contains(QStringLiteral("PushedInReservations/2/mountPt=BASE2")));
}

// While a write is under way the copy stays and a mark names the write; a
// file the caster shortened itself (its last reservation removed) is then
// no cut of it, and the mark is gone.
void TestLastWholeCopy::fileShortenedByTheCasterIsNoCut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reservations"));
    reservationsStore().open(dir.path(), {});
    {
        ResSettings r(path);
        const LastWholeCopy::Write write(path);
        QVERIFY(QFile::exists(LastWholeCopy::copyPath(path)));
        QVERIFY(QFile::exists(LastWholeCopy::copyPath(path) + QStringLiteral("-old")));
        r.remove(QStringLiteral("PushedInReservations/1"));
        QVERIFY(r.commit());
    }
    QCOMPARE(readAll(LastWholeCopy::copyPath(path)), readAll(path));
    QVERIFY(!QFile::exists(LastWholeCopy::copyPath(path) + QStringLiteral("-old")));
    const QStringList read = reservationsStore().open(dir.path(), {});
    QVERIFY(read.contains(QStringLiteral("PushedInReservations/0/mountPt=BASE0")));
    QVERIFY(!read.contains(QStringLiteral("PushedInReservations/1/mountPt=BASE1")));
    QVERIFY(cutCopies(dir.path(), QStringLiteral("reservations")).isEmpty());
}

void TestLastWholeCopy::removedMasterPasswordKeepsOnlyTheOperatorsOwn_data()
{
    QTest::addColumn<QString>("copyHolds");
    QTest::addColumn<QString>("inForce");
    QTest::newRow("the operator's own") << QStringLiteral("own-master-pw") << QStringLiteral("own-master-pw");
    QTest::newRow("the built-in one") << PushedInReservations::kBuiltInMasterPassword << QString();
}

// Pushed/password removed by hand (the last line, no line end) keeps the
// copy's value only when it is the operator's own: the built-in one,
// public in the source, would let anyone push, so none is in force, also
// after a restart.
void TestLastWholeCopy::removedMasterPasswordKeepsOnlyTheOperatorsOwn()
{
    QFETCH(QString, copyHolds);
    QFETCH(QString, inForce);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    {
        AppSettings s(path, QString());
        s.setValue(QStringLiteral("Misc/anonymousUser"), false);
        s.setValue(QStringLiteral("Pushed/allowPUSHinConnections"), true);
        s.setValue(QStringLiteral("Pushed/password"), copyHolds);
        s.sync();
    }
    QByteArray bytes = readAll(path);
    QVERIFY(bytes.endsWith('\n') && bytes.contains("\npassword="));
    writeFile(path, bytes.left(bytes.indexOf("\npassword=")));
    for (const char *when : {"", " after a restart"}) {
        AppSettings s(path, QString());
        QVERIFY2(PushedInReservations::masterPasswordSetting(&s) == inForce, when);
        QVERIFY2(s.contains(QStringLiteral("Pushed/password")), when);
    }
}

// The accounts file as the n-th write leaves it: one value changed, read
// against the copy as written.
QByteArray savedText(int n)
{
    return "[UA000001]\norgKey=UA000001\nname=rover1\npassword=" + QByteArray("rover-pw").toBase64() + "\n\n[Misc]\nsaves="
        + QByteArray::number(n) + '\n';
}

// A kill at any instant of a write: a child writes the file again and
// again, each write through LastWholeCopy::Write, and is killed after a
// number of writes that moves with the round, so the kills land at every
// step of a write. After each the file has its copy, and the next opening
// reads the file as before the write or after it, names the mark a write
// left and removes it.
void TestLastWholeCopy::killDuringWritesLeavesTheCopy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NtripUserAccounts.ini"));
    const QString copy = LastWholeCopy::copyPath(path);
    writeFile(path, savedText(0));
    LastWholeCopy::openStore(path, QStringLiteral("user accounts file"), AdmissionFile::Accounts);
    LastWholeCopy::keepWhole(path);
    QVERIFY(QFile::exists(copy));
    int marks = 0;
    for (int round = 0; round < 60; ++round) {
        int report[2];
        QVERIFY(::pipe(report) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            for (int n = 1;; ++n) {
                {
                    const LastWholeCopy::Write write(path);
                    QSaveFile out(path);
                    if (out.open(QIODevice::WriteOnly))
                        out.write(savedText(n));
                    out.commit();
                }
                const char c = 'w';
                if (::write(report[1], &c, 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(report[1]);
        char c = 0;
        for (int n = 0; n < 1 + round % 4; ++n)
            QVERIFY(::read(report[0], &c, 1) == 1);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(report[0]);
        QVERIFY2(QFile::exists(copy), qPrintable(QStringLiteral("round %1: no copy").arg(round)));
        const bool marked = QFile::exists(copy + QStringLiteral("-old"));
        marks += marked ? 1 : 0;
        const LastWholeCopy::Opening opened =
            LastWholeCopy::openStore(path, QStringLiteral("user accounts file"), AdmissionFile::Accounts);
        LastWholeCopy::keepWhole(path);
        // The writes it reported ended; a later one may have too.
        const QByteArray now = readAll(path);
        const int saves = now.mid(now.indexOf("saves=") + 6).trimmed().toInt();
        QVERIFY2(saves >= 1 + round % 4 && now == savedText(saves),
                 qPrintable(QStringLiteral("round %1 reads: %2").arg(round).arg(QString::fromUtf8(now))));
        QCOMPARE(readAll(copy), now);
        QVERIFY(!QFile::exists(copy + QStringLiteral("-old")));
        if (marked)
            QVERIFY2(opened.note.contains(copy + QStringLiteral("-old")), qPrintable(opened.note));
        writeFile(path, savedText(0));
        LastWholeCopy::keepWhole(path);
    }
    qInfo().noquote() << marks << "of 60 kills landed inside a write";
}

// The mark of a write that did not end, as a kill between the file and its
// copy leaves it, and an older build's copy set aside with no copy in its
// place: named and used, never dropped in silence; a stale settings lock of
// a process that is gone is removed and named.
void TestLastWholeCopy::markOfAnUnendedWriteIsNamed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NtripUserAccounts.ini"));
    const QString copy = LastWholeCopy::copyPath(path);
    // The file written, the copy not yet: the edit reads against the copy.
    writeFile(path, savedText(2));
    writeFile(copy, savedText(1));
    writeFile(copy + QStringLiteral("-old"), savedText(1));
    LastWholeCopy::Opening opened =
        LastWholeCopy::openStore(path, QStringLiteral("user accounts file"), AdmissionFile::Accounts);
    QVERIFY2(opened.note.contains(copy + QStringLiteral("-old")) && opened.note.contains(QStringLiteral("did not end")),
             qPrintable(opened.note));
    QCOMPARE(readAll(path), savedText(2));
    QCOMPARE(readAll(copy), savedText(2));
    QVERIFY(!QFile::exists(copy + QStringLiteral("-old")));
    // An older build's write set the copy aside and was killed.
    QFile::remove(copy);
    writeFile(copy + QStringLiteral("-old"), savedText(2));
    writeFile(path, "[UA000001]\norgKey=UA000001\nname=rover1\n\n[Misc]\nsaves=2\n");
    {
        // A settings lock of a process that is gone.
        QFile lock(path + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("999999999\nveskNTRIP\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    }
    opened = LastWholeCopy::openStore(path, QStringLiteral("user accounts file"), AdmissionFile::Accounts);
    QVERIFY2(opened.note.contains(QStringLiteral("last whole copy again")), qPrintable(opened.note));
    QVERIFY2(opened.note.contains(path + QStringLiteral(".lock")), qPrintable(opened.note));
    QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    // Read against the copy: the account that lost its password is left out.
    QVERIFY2(readAll(path).contains("damaged="), readAll(path).constData());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestLastWholeCopy)
#include "tst_lastwholecopy.moc"
