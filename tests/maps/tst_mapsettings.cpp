// The map settings as the program keeps them: what a fresh installation
// gets, what a settings file round trip keeps (the provider, the counts, the
// keys absent, empty or set), the quota of the program's own keys and the
// values the page builders read.
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "web/mapsettings.h"

#include <QTemporaryDir>
#include <QtTest>

// Tests that touch the disk follow one pattern: put raw values into a store of their own, load
// them into a MapSettings, and compare what its getters give or what a save leaves in the file.
// The quota and defaults tests work in memory only.
class TestMapSettings : public QObject
{
    Q_OBJECT
private:
    // The directory and the files in it are deleted with the test object, at the end of the run.
    QTemporaryDir m_dir;
    // Raised before use, so the first file is s1.ini. No number comes twice, which keeps one
    // case's keys out of the next.
    int m_files = 0;
    // A settings file of its own for each case.
    std::unique_ptr<AppSettings> freshStore()
    {
        return std::make_unique<AppSettings>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)), QString());
    }
    // Picks the map entries out of a new snapshot at each call, in the snapshot's order, so last()
    // is the latest of them. Check that the list is not empty before calling last() on it.
    static QVector<ConsoleEntry> mapEntries(const Console &c)
    {
        QVector<ConsoleEntry> out;
        for (const ConsoleEntry &e : c.snapshot())
            if (e.owner == QLatin1String("maps"))
                out << e;
        return out;
    }

private Q_SLOTS:
    void freshInstallation()
    {
        auto store = freshStore();
        MapSettings m;
        m.loadSettings(store.get());
        QVERIFY(m.isOsmDefault());
        QVERIFY(!m.isGoogleDefault());
        QCOMPARE(m.googleApiKey(), QLatin1String(MapSettings::kDefaultGoogleKey));
        QCOMPARE(m.mapTilerKey(), QLatin1String(MapSettings::kDefaultMapTilerKey));
        QCOMPARE(m.googleScriptKeyQuery(), QStringLiteral("/js?key=") + MapSettings::kDefaultGoogleKey);
        // ringRadius counts rings from 1 to 4, while the array here, like values().rings, starts
        // at 0; hence n - 1.
        const int radii[] = {10, 10, 50, 100};
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(m.ringRadius(n), radii[n - 1]);
        QCOMPARE(m.osmMapLanguage(), QStringLiteral("AUTO"));
        QCOMPARE(m.osmMapStyle(), QStringLiteral("STREETS"));
        QCOMPARE(MapSettings::osmLanguages().size(), 60);

        // Saving writes the look and the counts under their stored names, but
        // no key the operator never set.
        m.saveSettings(store.get());
        // Puts pending changes into the file before the second QSettings reads it under the full
        // stored names.
        store->sync();
        QSettings raw(store->fileName(), QSettings::IniFormat);
        // An absent key and an empty one mean different things at the next load, as keysInUse
        // shows, so saving must not write the built-in key out.
        QVERIFY(!raw.contains(QStringLiteral("Misc/googleApiKey")));
        QVERIFY(!raw.contains(QStringLiteral("MapSettings/mapTilerKey")));
        // The key names are part of the file format, spelling included. Under another name the
        // value an installation had already saved would no longer be found.
        QCOMPARE(raw.value(QStringLiteral("MapSettings/raduisR3")).toInt(), 50);
        QCOMPARE(raw.value(QStringLiteral("MapSettings/showR4circle")).toBool(), true); // all four shown until changed
        QCOMPARE(raw.value(QStringLiteral("MapSettings/lineColorR2")).toString(), QStringLiteral("#f50000"));
        QCOMPARE(raw.value(QStringLiteral("MapSettings/OSMuseCounts")).toString(), QStringLiteral("0/0/0"));
        // The file holds the style's label, while osmMapStyle() gives the code the pages use:
        // "Street View" is STREETS, and "Topographic" in the next test is TOPO.
        QCOMPARE(raw.value(QStringLiteral("MapSettings/OSMmapStyle")).toString(), QStringLiteral("Street View"));
    }

    void roundTrip()
    {
        auto store = freshStore();
        // Of the three counts only the last survives a load, so 12/40/977 is read back as 0/0/977.
        // The Google text below has two parts instead of three and counts as 0/0/0.
        store->setMapSettings(QStringLiteral("OSMuseCounts"), QStringLiteral("12/40/977"));
        store->setMapSettings(QStringLiteral("GOOuseCounts"), QStringLiteral("12/40"));
        store->setMapSettings(QStringLiteral("raduisR2"), 35);
        store->setMapSettings(QStringLiteral("showR1circle"), false);
        store->setMapSettings(QStringLiteral("opacityR3"), 3);
        store->setMapSettings(QStringLiteral("lineColorR1"), QStringLiteral("#FF08800")); // not a colour
        store->setMapSettings(QStringLiteral("base2rovColor"), QStringLiteral("green"));
        store->setMapSettings(QStringLiteral("OSMmapStyle"), QStringLiteral("Topographic"));
        store->setMapSettings(QStringLiteral("OSMmapLang"), QStringLiteral("Klingon")); // no such entry
        MapSettings m;
        m.loadSettings(store.get());
        QCOMPARE(m.osmUsesText(false), QStringLiteral("0/0/977"));
        QCOMPARE(m.googleUsesText(false), QStringLiteral("0/0/0"));
        QCOMPARE(m.ringRadius(2), 35);
        QCOMPARE(m.ringRadius(1), 0); // hidden whatever its radius
        // Opacity is stored in percent and given out as a fraction: 3 becomes 0.03, and the 100
        // set further down becomes 1, without decimals.
        QCOMPARE(m.ringFillOpacity(3), QStringLiteral("0.03"));
        QCOMPARE(m.ringFillOpacity(1), QStringLiteral("0.05"));
        QCOMPARE(m.ringLineColor(1), QStringLiteral("#ff0000")); // the ring's own colour instead
        QCOMPARE(m.ringLineColor(4), QStringLiteral("#0000ff"));
        // A colour name is accepted in the file but given out in hexadecimal form.
        QCOMPARE(m.baseToRoverColor(), QStringLiteral("#008000"));
        QCOMPARE(m.osmMapStyle(), QStringLiteral("TOPO"));
        QCOMPARE(m.osmMapLanguage(), QStringLiteral("AUTO"));

        // The operator chose Google Maps: that holds across a restart.
        MapSettingsValues v = m.values();
        // The two provider flags are separate fields, so both are changed together.
        v.googleDefault = true;
        v.osmDefault = false;
        v.rings[3].opacity = 100;
        m.setValues(v);
        // With 0 the use counts for the default provider, now Google. After the reload Google
        // therefore stands at 0/0/1 while OpenStreetMap keeps its 977.
        QVERIFY(m.checkMapQuota(0));
        m.saveSettings(store.get());
        // A second object loaded from the same store plays the restart: it can know only what was
        // saved.
        MapSettings again;
        again.loadSettings(store.get());
        QVERIFY(again.isGoogleDefault());
        QVERIFY(!again.isOsmDefault());
        QCOMPARE(again.googleUsesText(false), QStringLiteral("0/0/1"));
        QCOMPARE(again.osmUsesText(false), QStringLiteral("0/0/977"));
        QCOMPARE(again.ringRadius(2), 35);
        QCOMPARE(again.ringFillOpacity(4), QStringLiteral("1"));
        QCOMPARE(again.osmMapStyle(), QStringLiteral("TOPO"));

        // Both boxes stored ticked: OpenStreetMap, as the boxes' rule says.
        store->setMapSettings(QStringLiteral("OSMsetAsMap"), true);
        store->setMapSettings(QStringLiteral("GOOsetAsMap"), true);
        MapSettings both;
        both.loadSettings(store.get());
        QVERIFY(both.isOsmDefault() && !both.isGoogleDefault());
    }

    // The rows fix the order in which a key is chosen: the operator's field if it is ticked and
    // not empty, then the stored Misc key if present, even when that is empty, and last the
    // built-in key. savedPresent says whether the Misc key is in the file after a save.
    void keysInUse_data()
    {
        QTest::addColumn<QVariant>("stored");      // Misc/googleApiKey as stored; invalid: absent
        QTest::addColumn<bool>("ownTicked");
        QTest::addColumn<QString>("ownKey");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<bool>("savedPresent");
        QTest::newRow("absent") << QVariant() << false << QString() << QString(MapSettings::kDefaultGoogleKey) << false;
        QTest::newRow("present but empty") << QVariant(QString()) << false << QString() << QString() << true;
        // The Misc key is stored as Base64 text but handed out decoded, so stored and inUse differ
        // in this row.
        QTest::newRow("own setting") << QVariant(toBase64Text(QStringLiteral("AIzaOwn"))) << false << QString()
                                     << QStringLiteral("AIzaOwn") << true;
        QTest::newRow("ticked own field wins") << QVariant(toBase64Text(QStringLiteral("AIzaOwn"))) << true
                                               << QStringLiteral("FieldKey") << QStringLiteral("FieldKey") << true;
        QTest::newRow("ticked but empty field") << QVariant() << true << QString()
                                                << QString(MapSettings::kDefaultGoogleKey) << false;
    }
    void keysInUse()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, ownTicked);
        QFETCH(QString, ownKey);
        QFETCH(QString, inUse);
        QFETCH(bool, savedPresent);
        auto store = freshStore();
        // An invalid QVariant stands for no key at all. Storing it would create the entry and turn
        // the absent case into another one.
        if (stored.isValid())
            store->setMisc(QStringLiteral("googleApiKey"), stored);
        store->setMapSettings(QStringLiteral("GOOuseAPIkey"), ownTicked);
        store->setMapSettings(QStringLiteral("GOOapiKeyValue"), ownKey);
        MapSettings m;
        m.loadSettings(store.get());
        QCOMPARE(m.googleApiKey(), inUse);
        m.saveSettings(store.get());
        store->sync();
        QSettings raw(store->fileName(), QSettings::IniFormat);
        QCOMPARE(raw.contains(QStringLiteral("Misc/googleApiKey")), savedPresent);
        // Saving must leave the Misc key as it was. In the row with the ticked field, FieldKey is
        // in use but the file still holds the encoded AIzaOwn.
        if (savedPresent)
            QCOMPARE(raw.value(QStringLiteral("Misc/googleApiKey")).toString(), stored.toString());
    }

    void quotaOfTheProgramsOwnKey()
    {
        // Declared before the settings, which are given its address, so it is destroyed after
        // them.
        Console console;
        MapSettings m;
        m.setConsole(&console);
        QVERIFY(m.isOsmDefault());
        // Runs up to and including kQuota: the last use within the quota is still allowed and logs
        // nothing, and the next one is refused.
        for (int i = 1; i <= MapSettings::kQuota; ++i)
            QVERIFY2(m.checkMapQuota(0), qPrintable(QString::number(i)));
        QVERIFY(mapEntries(console).isEmpty());
        QVERIFY(!m.checkMapQuota(0));
        QCOMPARE(mapEntries(console).size(), 1);
        QCOMPARE(mapEntries(console).last().level, 2);
        QVERIFY(mapEntries(console).last().text.contains(QLatin1String("Please get you own OSM Map API key")));
        // With the refusal above these make ten, all still answered with the long text's level.
        for (int i = 0; i < 9; ++i)
            QVERIFY(!m.checkMapQuota(0));
        QCOMPARE(mapEntries(console).last().level, 2);
        QVERIFY(!m.checkMapQuota(0)); // the eleventh refusal: the short warning
        QCOMPARE(mapEntries(console).last().level, 4);
        QVERIFY(!mapEntries(console).last().text.contains(QLatin1String("Please get")));

        // A Google page counts for Google but is tested against the default
        // provider's quota.
        const qint64 googleBefore = m.googleRecentUses();
        QVERIFY(!m.checkMapQuota(2));
        // The page was refused, yet its use is counted.
        QCOMPARE(m.googleRecentUses(), googleBefore + 1);

        m.clearRecentUses();
        QVERIFY(m.checkMapQuota(0));
        QCOMPARE(m.osmUses().window, 1);
        // Refused uses count too: kQuota allowed, then 1 + 9 + 1 refused, then one more after the
        // reset, which makes kQuota + 12. The Google page is not among them. clearRecentUses()
        // empties the window but leaves this total alone.
        QCOMPARE(m.osmUses().sinceStart, qint64(MapSettings::kQuota) + 12);

        // With a key of the operator's own nothing is limited.
        MapSettingsValues v = m.values();
        v.osmUseOwnKey = true;
        v.osmOwnKey = QStringLiteral("OperatorKey1");
        m.setValues(v);
        // Goes 5 past the quota, so the built-in key's limit would show if it still applied.
        for (int i = 0; i < MapSettings::kQuota + 5; ++i)
            QVERIFY(m.checkMapQuota(1));
    }

    void restoreDefaultsKeepsKeysAndCounts()
    {
        MapSettings m;
        m.setGoogleKeySetting(QStringLiteral("Mine"));
        MapSettingsValues v = m.values();
        v.googleDefault = true;
        v.osmDefault = false;
        v.rings[0].radius = 77;
        v.googleOwnKey = QStringLiteral("Field");
        m.setValues(v);
        // Counts one use for Google, the 1 that the lifetime count must still show after the
        // defaults are restored.
        m.checkMapQuota(2);
        // The provider and the radius of 77 go back to their defaults. The two Google keys, one in
        // the field and one set through setGoogleKeySetting, are the operator's own and stay.
        m.setDefaults();
        QVERIFY(m.isOsmDefault() && !m.isGoogleDefault());
        QCOMPARE(m.values().rings[0].radius, 10);
        QCOMPARE(m.values().googleOwnKey, QStringLiteral("Field"));
        QCOMPARE(m.googleKeySetting(), QStringLiteral("Mine"));
        QCOMPARE(m.googleLifetimeUses(), 1);
        QCOMPARE(m.googleMapStyle(), QStringLiteral("Hybrid"));
    }

    // The viewer's map pages follow the settings: a load, Restore Defaults
    // and another script revision call for them; other edits do not.
    void viewerPagesFollowTheSettings()
    {
        MapSettings m;
        int calls = 0;
        // The handler holds a reference to the local counter, so it must not be called once this
        // test has returned.
        m.setPagesStaleHandler([&calls]() { ++calls; });
        auto store = freshStore();
        m.loadSettings(store.get());
        QCOMPARE(calls, 1);
        MapSettingsValues v = m.values();
        v.rings[1].radius = 33;
        m.setValues(v);
        QCOMPARE(calls, 1);
        v.googleRev = QStringLiteral("3.56");
        m.setValues(v);
        QCOMPARE(calls, 2);
        // Switching the use of the revision on or off counts as a change even though the revision
        // text stays the same.
        v.useGoogleRev = !v.useGoogleRev;
        m.setValues(v);
        QCOMPARE(calls, 3);
        m.setDefaults();
        QCOMPARE(calls, 4);
        // Without a handler setDefaults must still work, and the count stays at 4.
        m.setPagesStaleHandler(nullptr);
        m.setDefaults();
        QCOMPARE(calls, 4);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMapSettings)
#include "tst_mapsettings.moc"
