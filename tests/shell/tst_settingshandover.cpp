// The caster switches and operator details of the settings file reach the
// server as the program loads them (each key to its own setter, none left at
// the server's default), and the save writes the server's values back.
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "services/casterapp.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Sends a table of settings through a whole program run: the values are written to a settings
// file, a headless CasterApp loads it, each value is read back from the server, and after the
// shutdown the file is read again. The same table drives the writing and the comparing, so a new
// setting needs just one new row. The steps depend on their order: the file must be finished
// before the program opens, the server may be asked only while the application lives, and the file
// is read again only after the save.
class TestSettingsHandover : public QObject
{
    Q_OBJECT
private slots:
    void everyKeyReachesTheServerAndComesBack();
};

void TestSettingsHandover::everyKeyReachesTheServerAndComesBack()
{
    // Every value differs from its default, so a key that is not handed over
    // shows as the server's default.
    const struct
    {
        // The name without its group; "Misc/" is put in front when the file is written. It also
        // serves as the message when a row fails.
        const char *key;
        // Kept apart from the expected value because loading may change it: "aut" becomes "AUT",
        // the text "1" becomes true and 120000 becomes 120012. Most rows come through unchanged.
        QVariant stored;
        // Each row brings its own getter, since some values are in settings() and others in
        // webSettings(). Returning QVariant lets texts, numbers and switches share one table.
        std::function<QVariant(const TheServer *)> read;
        QVariant expected;
    } cases[] = {
        {"homeCityState", "Graz, Styria", [](const TheServer *s) { return QVariant(s->settings().homeCityState()); }, "Graz, Styria"},
        {"homeCountry", "aut", [](const TheServer *s) { return QVariant(s->settings().homeCountry()); }, "AUT"},
        {"homeLat", "47.07", [](const TheServer *s) { return QVariant(s->settings().homeLat()); }, "47.07"},
        {"homeLon", "15.44", [](const TheServer *s) { return QVariant(s->settings().homeLon()); }, "15.44"},
        {"acceptAllNMEA", "1", [](const TheServer *s) { return QVariant(s->settings().acceptAllNMEA()); }, true},
        {"vesk2vesk", true, [](const TheServer *s) { return QVariant(s->settings().vesk2vesk()); }, true},
        {"dropNonNTRIP", true, [](const TheServer *s) { return QVariant(s->settings().dropNonNTRIP()); }, true},
        {"allowBrowserCasterTblRequests", false,
         [](const TheServer *s) { return QVariant(s->webSettings().allowBrowserCasterTblRequests()); }, false},
        {"warnOnSlotDelete", false, [](const TheServer *s) { return QVariant(s->settings().warnOnSlotDelete()); }, false},
        {"autoEmailAnUsers", true, [](const TheServer *s) { return QVariant(s->settings().autoEmailAnUsers()); }, true},
        {"supressNET", true, [](const TheServer *s) { return QVariant(s->settings().supressNET()); }, true},
        {"slowRetryConnectRate", 120000, [](const TheServer *s) { return QVariant(s->settings().slowRetryConnectRate()); }, 120012},
        {"operatorName", "Styrian Net", [](const TheServer *s) { return QVariant(s->settings().operatorName()); }, "Styrian Net"},
        {"operatorWebPage", "https://net.example.invalid/",
         [](const TheServer *s) { return QVariant(s->settings().operatorWebPage()); }, "https://net.example.invalid/"},
        {"operatorEmail", "ops@example.invalid", [](const TheServer *s) { return QVariant(s->settings().operatorEmail()); },
         "ops@example.invalid"},
        {"operatorPhone", "+43 1 234", [](const TheServer *s) { return QVariant(s->settings().operatorPhone()); }, "+43 1 234"},
        {"casterRepliesGroup", false, [](const TheServer *s) { return QVariant(s->settings().casterRepliesGroup()); }, false},
        {"useBrowserFriendlyTables", false, [](const TheServer *s) { return QVariant(s->webSettings().useBrowserFriendlyTables()); },
         false},
        {"sendHTMLonBans", false, [](const TheServer *s) { return QVariant(s->settings().sendHTMLonBans()); }, false},
        {"decorateCasterTable", true, [](const TheServer *s) { return QVariant(s->webSettings().decorateCasterTable()); }, true},
        {"webSupportGroup", false, [](const TheServer *s) { return QVariant(s->webSettings().webSupportGroup()); }, false},
        {"webShowStats", false, [](const TheServer *s) { return QVariant(s->webSettings().webShowStats()); }, false},
        {"webShowStreamStats", false, [](const TheServer *s) { return QVariant(s->webSettings().webShowStreamStats()); }, false},
        {"webShowProcessStats", false, [](const TheServer *s) { return QVariant(s->webSettings().webShowProcessStats()); }, false},
        {"webMapPublicIPtoPrivateIP", true, [](const TheServer *s) { return QVariant(s->webSettings().webMapPublicIPtoPrivateIP()); },
         true},
        {"useTableFormats", false, [](const TheServer *s) { return QVariant(s->settings().useHtmlTableReports()); }, false},
        {"useTruncateTables", true, [](const TheServer *s) { return QVariant(s->settings().truncateCasterTables()); }, true},
        {"emailServicesGroup", true, [](const TheServer *s) { return QVariant(s->settings().emailServicesGroup()); }, true},
        {"eMailNewUsers", true, [](const TheServer *s) { return QVariant(s->settings().eMailNewUsers()); }, true},
        {"eMailWeeklyReports", true, [](const TheServer *s) { return QVariant(s->settings().eMailWeeklyReports()); }, true},
        {"logAllClientData", true, [](const TheServer *s) { return QVariant(s->settings().logAllClientData()); }, true},
        {"logNamedClientData", true, [](const TheServer *s) { return QVariant(s->settings().logNamedClientData()); }, true},
        {"logClientDataInterval", 3, [](const TheServer *s) { return QVariant(s->settings().logClientDataInterval()); }, 3},
    };

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    const QString ini = dir + QStringLiteral("/veskNTRIP.ini");
    {
        // The block closes this QSettings before the program starts; its destructor writes the
        // values out, so the program finds the complete file.
        QSettings s(ini, QSettings::IniFormat);
        // Not part of the table: the test needs the loaded settings, not a caster that starts by
        // itself.
        s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
        for (const auto &c : cases)
            s.setValue(QStringLiteral("Misc/") + QLatin1String(c.key), c.stored);
    }

    ShellOptions o;
    o.dataDir = dir;
    // Nothing here goes through a window; the values are read straight from the server object.
    o.headless = true;
    // Held by a plain pointer so that the test decides when it goes: after the save has been
    // checked and before the file is read again.
    auto *w = new CasterApp(o);
    QVERIFY(w->open());
    // Asked in addition to the result of open(), so that a program which opened but is already on
    // its way out does not pass.
    QVERIFY(!w->isQuitting());
    // Borrowed from the application, and therefore used only before shutDown() and the delete.
    const TheServer *server = w->server();
    QVERIFY(server);
    // The key is passed as the message, so a failure names the setting that did not arrive instead
    // of just this line, which is the same for every row.
    for (const auto &c : cases)
        QVERIFY2(c.read(server) == c.expected, c.key);

    // The save happens in here. Its error text must be read before the delete, as it belongs to
    // the application object.
    w->shutDown();
    QVERIFY(w->lastSaveError().isEmpty());
    delete w;
    // The save writes what the server holds; the keys it does not own stay
    // as they were.
    QSettings s(ini, QSettings::IniFormat);
    // The file was given "aut", so finding "AUT" proves that the server's value was written and
    // not just the old text left in place. The same holds for 120012 on the next line, where
    // 120000 was stored.
    QCOMPARE(s.value(QStringLiteral("Misc/homeCountry")).toString(), QStringLiteral("AUT"));
    QCOMPARE(s.value(QStringLiteral("Misc/slowRetryConnectRate")).toInt(), 120012);
    QCOMPARE(s.value(QStringLiteral("Misc/operatorEmail")).toString(), QStringLiteral("ops@example.invalid"));
    // Compared as text on purpose: the server holds a bool, but in the file this switch keeps the
    // form "1" and does not turn into "true".
    QCOMPARE(s.value(QStringLiteral("Misc/acceptAllNMEA")).toString(), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("Misc/webShowStats")).toBool(), false);
    QCOMPARE(s.value(QStringLiteral("Misc/sendHTMLonBans")).toBool(), false);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestSettingsHandover)
#include "tst_settingshandover.moc"
