// The "Map Display Settings" dialog over the program's map settings: edits
// count at once, the provider boxes exclude each other, Restore Defaults and
// Close, and the Google key test page it writes.
#include "common/testkit.h"
#include "inbound/support/inboundrig.h"

#include "ui/mapsettingsdialog.h"
#include "ui/mapsetupdialog.h"
#include "web/mapsettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QSpinBox>
#include <QtTest>

// Drives the map settings dialogs as a user would, through their widgets, and then reads the
// outcome from the settings objects behind them. Most checks build a MapSettings and a
// MapSetupDialog over it, so an edit in a box has to show up in the settings, and a change of
// source has to show up in the label and the tick boxes. The first test is one long sequence on a
// single dialog: the defaults and Close steps rely on the radius, ring and key edits made before
// them. The key page test adds a server rig and reads back the HTML file the dialog wrote.
class TestMapSetupDialog : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home, m_data;

    // Looks a widget up by its object name. A miss is logged by name and gives null, which the
    // callers dereference at once, so renaming a widget in the dialog means changing the name here
    // too.
    template <typename T> static T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QLatin1String(name));
        if (!c)
            qWarning("missing %s", name);
        return c;
    }

private Q_SLOTS:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }

    void editsReachTheSettings()
    {
        MapSettings settings;
        MapSetupDialog dialog(&settings, nullptr);
        QCOMPARE(child<QLabel>(&dialog, "lbCurrentStyle")->text(),
                 QStringLiteral("Current map source: <b>OpenStreet Maps (OSM)</b>"));
        // It opens on the tab of the source in use.
        QCOMPARE(child<QTabWidget>(&dialog, "tabWidget")->currentIndex(), 0);
        {
            // A second settings object with its own dialog, so the switch to Google does not
            // disturb the sequence running on the outer pair. Both flags are written because
            // exactly one source is meant to be in use.
            MapSettings google;
            MapSettingsValues v = google.values();
            v.osmDefault = false;
            v.googleDefault = true;
            google.setValues(v);
            MapSetupDialog onGoogle(&google, nullptr);
            QCOMPARE(child<QTabWidget>(&onGoogle, "tabWidget")->currentIndex(), 1);
        }

        // click() sends clicked() as well as toggled(), as a mouse press would, where setChecked()
        // sends toggled() only.
        child<QCheckBox>(&dialog, "chkBx_SetGOOasDefault")->click();
        QVERIFY(settings.isGoogleDefault() && !settings.isOsmDefault());
        QVERIFY(!child<QCheckBox>(&dialog, "chkBx_SetOSMasDefault")->isChecked());
        QCOMPARE(child<QLabel>(&dialog, "lbCurrentStyle")->text(),
                 QStringLiteral("Current map source: <b>Google Maps </b>"));
        // Unticking the only ticked box leaves OpenStreetMap.
        child<QCheckBox>(&dialog, "chkBx_SetGOOasDefault")->click();
        QVERIFY(settings.isOsmDefault());
        QVERIFY(child<QCheckBox>(&dialog, "chkBx_SetOSMasDefault")->isChecked());

        // ringRadius() answers 0 for a ring that is not shown, so unticking ring 1 is seen as
        // radius 0.
        child<QSpinBox>(&dialog, "theR3radius")->setValue(125);
        child<QCheckBox>(&dialog, "chkBx_ShowR1")->setChecked(false);
        QCOMPARE(settings.ringRadius(3), 125);
        QCOMPARE(settings.ringRadius(1), 0);
        child<QCheckBox>(&dialog, "chkBx_UseGOOapikey")->setChecked(true);
        // The blanks around the typed key have to be gone by the time the settings hold it.
        child<QLineEdit>(&dialog, "lnEdt_GOOapikey")->setText(QStringLiteral(" OwnKey "));
        QCOMPARE(settings.googleApiKey(), QStringLiteral("OwnKey"));

        // This use is counted on the settings directly, not through a widget, so the label is
        // refreshed by hand before it is read.
        settings.checkMapQuota(1);
        dialog.onLabelUpdate();
        QCOMPARE(child<QLabel>(&dialog, "lbOSMussagetext")->text(), QStringLiteral("Uses: 1/1/1"));

        auto *box = child<QDialogButtonBox>(&dialog, "buttonBox");
        // Ring 3 goes from 125 back to 50, and ring 1 from 0 to 10 because it is shown again.
        box->button(QDialogButtonBox::RestoreDefaults)->click();
        QCOMPARE(settings.ringRadius(3), 50);
        QCOMPARE(settings.ringRadius(1), 10);
        QCOMPARE(child<QSpinBox>(&dialog, "theR3radius")->value(), 50);
        QCOMPARE(settings.googleApiKey(), QStringLiteral("OwnKey")); // keys stay
        QCOMPARE(dialog.statusText(), QStringLiteral("All values reset to <b>defaults</b>; and using <b>OSM map</b> style."));

        // Close stores the values in the settings file.
        child<QSpinBox>(&dialog, "roverPathLineWidth")->setValue(7);
        // Without show() the dialog would be invisible anyway and the check after Close would
        // prove nothing.
        dialog.show();
        box->button(QDialogButtonBox::Close)->click();
        QVERIFY(!dialog.isVisible());
        // Read through AppSettings and not from the dialog's settings object, which held both
        // values before Close.
        QCOMPARE(AppSettings::instance()->getMapSettings(QStringLiteral("roverLineWidth")).toInt(), 7);
        QCOMPARE(AppSettings::instance()->getMapSettings(QStringLiteral("GOOapiKeyValue")).toString(),
                 QStringLiteral("OwnKey"));
    }

    void googleKeyTestPage()
    {
        inbound::Rig rig;
        MapSettings settings;
        MapSetupDialog dialog(&settings, rig.server.data());

        // No key typed: the key in use goes into the script address only.
        QString path = dialog.writeGoogleKeyTestPage();
        QVERIFY(!path.isEmpty());
        QVERIFY(path.startsWith(rig.server->accountsHost().reportPagesPath()));
        // The page carries the key in clear, so group and others must have no read bit; the mask
        // keeps the remaining bits out of the comparison.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QString page = QString::fromUtf8(readAll(path));
        QVERIFY(page.contains(QStringLiteral("[ <b>Hidden</b> ]")));
        QVERIFY(page.contains(QStringLiteral("/maps/api/js?key=%1&v=3.55&callback=dummy").arg(MapSettings::kDefaultGoogleKey)));
        // Together with the Hidden text above, a single occurrence shows that the key is in the
        // script address and not in the visible part.
        QCOMPARE(page.count(QLatin1String(MapSettings::kDefaultGoogleKey)), 1);
        QVERIFY(page.contains(QStringLiteral("{lat: 34.127717180, lng: -117.825455080}")));
        QVERIFY(dialog.statusText().startsWith(QStringLiteral("Default key will be used.<br>")));
        QCOMPARE(settings.googleRecentUses(), 1);

        // A typed key of an odd length gets the caution; only key characters go in.
        child<QLineEdit>(&dialog, "lnEdt_GOOapikey")->setText(QStringLiteral("Short\"</script>Key"));
        // Set between the two pages, so the second one has to take the new position: 45.5 is
        // written as 45.500000000, with nine decimals like the first.
        rig.server->settings().setHomeLocation(QString(), QString(), QStringLiteral("45.5"), QStringLiteral("-73.25"));
        path = dialog.writeGoogleKeyTestPage();
        page = QString::fromUtf8(readAll(path));
        // The quote, the angle brackets and the slash are dropped and the letters between them
        // stay, which leaves 14 characters.
        QVERIFY(page.contains(QStringLiteral("[ <b>ShortscriptKey</b> ]")));
        QVERIFY(page.contains(QStringLiteral("typically 39 chars long")));
        QVERIFY(!page.contains(QStringLiteral("\"</script>Key")));
        QVERIFY(page.contains(QStringLiteral("{lat: 45.500000000, lng: -73.250000000}")));
    }

    void coverageRadii()
    {
        MapSettingsDialog d;
        d.setRadii(0, 200); // held at the boxes' ends
        QCOMPARE(d.radii(), qMakePair(1, 160));
        QPushButton *resetAll = nullptr;
        // The button is found by its caption, so a changed or translated caption fails the check
        // below the loop.
        for (QAbstractButton *b : d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons())
            if (b->text() == QLatin1String("Reset All"))
                resetAll = qobject_cast<QPushButton *>(b);
        QVERIFY(resetAll);
        d.show();
        // Unlike Close, this must leave the dialog open while the radii go from 1 and 160 to 10
        // and 50.
        resetAll->click();
        QVERIFY(d.isVisible());
        QCOMPARE(d.radii(), qMakePair(10, 50));
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestMapSetupDialog)
#include "tst_mapsetupdialog.moc"
