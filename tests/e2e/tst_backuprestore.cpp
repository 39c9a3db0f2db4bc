// A backup holds everything the data folder needs: the program backs up a
// folder that holds every store (settings with a relay slot and the AVL
// switches, user accounts, customers with a staff login and Web API
// switches, push-in reservations, run counts, the weekly log and an AVL log),
// the archive is expanded by the program's own restore, its files are put
// under their own names into a fresh folder, and the real program started
// there keeps customers, staff, accounts, reservations, slots and settings
// as they were.
#include "caster/avl/avlserver.h"
#include "model/mountpt.h"
#include "services/backupservices.h"
#include "services/casterapp.h"
#include "support/casterrun.h"

#include <QSettings>

namespace {

// Every key of an INI file with its value, as the program's settings see
// it; paths into the data folders are written relative to them (a restored
// settings file keeps the paths it was saved with).
QMap<QString, QVariant> iniValues(const QString &path, const QStringList &folders = {})
{
    QSettings s(path, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    QMap<QString, QVariant> out;
    for (const QString &key : s.allKeys()) {
        QVariant v = s.value(key);
        for (const QString &folder : folders) {
            if (v.type() == QVariant::String)
                v = v.toString().replace(folder, QStringLiteral("@DATA@"));
        }
        out.insert(key, v);
    }
    return out;
}

// What describes a run or a save rather than the caster's set-up.
bool isRunRecord(const QString &key)
{
    static const QStringList prefixes{QStringLiteral("Misc/created"),   QStringLiteral("Misc/bkup"),
                                      QStringLiteral("Misc/lastRunTimeSets"), QStringLiteral("Misc/ltimeClnt"),
                                      QStringLiteral("AutoReports/lastRun"),
                                      QStringLiteral("Misc/veskStartCount")};
    for (const QString &p : prefixes) {
        if (key.startsWith(p))
            return true;
    }
    return false;
}

QStringList differences(const QMap<QString, QVariant> &a, const QMap<QString, QVariant> &b)
{
    QStringList out;
    QSet<QString> keys;
    for (auto it = a.begin(); it != a.end(); ++it)
        keys.insert(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
        keys.insert(it.key());
    for (const QString &key : keys) {
        if (isRunRecord(key))
            continue;
        if (a.value(key) != b.value(key))
            out << QStringLiteral("%1: %2 | %3").arg(key, a.value(key).toString(), b.value(key).toString());
    }
    out.sort();
    return out;
}

const char *const kStores[] = {"NtripUserAccounts.ini", "NtripCustomerAccounts.ini", "reservations"};

} // namespace

class TestBackupRestore : public QObject
{
    Q_OBJECT
private slots:
    void restoredFolderRunsTheSame();
};

void TestBackupRestore::restoredFolderRunsTheSame()
{
    CasterRun run;
    run.prepare();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString source = tmp.filePath(QStringLiteral("source"));
    QVERIFY(QDir().mkpath(source));
    for (const char *name : {"NtripUserAccounts.ini", "reservations"})
        writeFile(source + QLatin1Char('/') + QLatin1String(name), readAll(QStringLiteral(VESK_TEST_DATA "/") + QLatin1String(name)));
    writeFile(source + QStringLiteral("/NtripCustomerAccounts.ini"),
              readAll(QStringLiteral(VESK_TEST_DATA "/restore/NtripCustomerAccounts.ini")));
    {
        QSettings s(source + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(run.port()));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Misc/operatorName"), QStringLiteral("Backup Test Operator"));
        s.setValue(QStringLiteral("Pushed/allowPUSHinConnections"), true);
        s.setValue(QStringLiteral("IPbanSettings/enableBanLogic"), false);
        s.setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:2101/FAR"));
        s.setValue(QStringLiteral("Relay/0/vanityName"), QStringLiteral("REL1"));
        s.setValue(QStringLiteral("AVLsettings/AvlMasterOnOff"), true);
        s.setValue(QStringLiteral("AVLsettings/LogData"), true);
        s.setValue(QStringLiteral("AVLsettings/Port"), freePort());
    }
    // A stand-in process list, so this in-process run meets no other copy.
    const QString proc = tmp.filePath(QStringLiteral("proc/10"));
    QVERIFY(QDir().mkpath(proc));
    writeFile(proc + QStringLiteral("/comm"), "veskNTRIP\n");
    writeFile(proc + QStringLiteral("/stat"), "10 (veskNTRIP) S 1 1 1\n");

    QStringList restored;
    {
        ShellOptions o;
        o.dataDir = source;
        o.headless = true;
        CasterApp app(o);
        QVERIFY(app.open());
        app.start();
        QVERIFY(app.avlServer());
        MountPt rover;
        rover.setUserName(QStringLiteral("rover"));
        QVERIFY(app.avlServer()->addPosition(
            &rover, QStringLiteral("$GPGGA,120000.00,4458.8,N,09307.2,W,4,12,0.8,230.5,M,-31.0,M,1.0,0000*5A")));
        const QString avlLog = app.avlServer()->currentLogFileName();
        QVERIFY2(QFile::exists(avlLog), qPrintable(avlLog));

        BackUpServices *backups = app.backups();
        QSignalSpy done(backups, &BackUpServices::runFinished);
        QVERIFY(backups->createBackup());
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toBool(), true);
        const QString archive = backups->archivePathAt(backups->archiveCount() - 1);
        QSignalSpy expanded(backups, &BackUpServices::restoreFinished);
        QVERIFY(backups->restoreBackup(archive, QString()));
        QVERIFY(expanded.wait(30000));
        QCOMPARE(expanded.first().first().toBool(), true);
        QDir restoreDir(backups->restoreFolder());
        restored = restoreDir.entryList(QDir::Files);
        for (const char *name : {"BkUp_veskNTRIP.ini", "BkUp_NtripUserAccounts.ini", "BkUp_NtripCustomerAccounts.ini",
                                 "BkUp_reservations", "BkUp_RunCounts.dat"})
            QVERIFY2(restored.contains(QLatin1String(name)), qPrintable(name + restored.join(' ')));
        QVERIFY2(restored.contains(QStringLiteral("BkUp_") + QFileInfo(avlLog).fileName()), qPrintable(restored.join(' ')));
        QVERIFY2(!restored.filter(QStringLiteral("BkUp_WklyConnections")).isEmpty(), qPrintable(restored.join(' ')));
        // The operator's step: the files under their own names in a fresh folder.
        for (const QString &name : restored) {
            if (name.startsWith(QLatin1String("BkUp_")))
                QVERIFY(QFile::copy(restoreDir.filePath(name), run.dataDir() + QLatin1Char('/') + name.mid(5)));
        }
        app.shutDown();
    }
    QVERIFY(!iniValues(source + QStringLiteral("/NtripCustomerAccounts.ini")).isEmpty());

    // The program on the restored folder serves, and saves what it loaded.
    run.start();
    QVERIFY(rev1Table(run.port()).contains("ENDSOURCETABLE"));
    run.terminate();

    for (const char *name : kStores) {
        const QStringList diff = differences(iniValues(source + QLatin1Char('/') + QLatin1String(name)),
                                             iniValues(run.dataDir() + QLatin1Char('/') + QLatin1String(name)));
        QVERIFY2(diff.isEmpty(), qPrintable(QLatin1String(name) + QLatin1String(": ") + diff.join('\n')));
    }
    const QStringList folders{source, run.dataDir()};
    const QStringList diff = differences(iniValues(source + QStringLiteral("/veskNTRIP.ini"), folders),
                                         iniValues(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), folders));
    QVERIFY2(diff.isEmpty(), qPrintable(diff.join('\n')));
    // The staff login and the Web API switches came through.
    const QMap<QString, QVariant> customers = iniValues(run.dataDir() + QStringLiteral("/NtripCustomerAccounts.ini"));
    QString staff, reportApi;
    for (auto it = customers.begin(); it != customers.end(); ++it) {
        if (it.key().endsWith(QLatin1String("/staffList")))
            staff += QString::fromUtf8(QByteArray::fromBase64(it.value().toString().toLatin1()));
        if (it.key().endsWith(QLatin1String("/allowReportAPI")))
            reportApi += it.value().toStringList().join(',');
    }
    QVERIFY2(staff.contains(QLatin1String("stef@old.example")), qPrintable(staff));
    QVERIFY2(reportApi.startsWith(QLatin1String("ON")), qPrintable(reportApi));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
