// The country code dialog: its table read from the program's country
// resource, code-to-name look-ups, filtering, and the IP look-up that asks
// the IP list for a geolocation without counting a connection.
#include "caster/server/iplocations.h"
#include "common/geoservice.h"
#include "services/casterapp.h"
#include "ui/casterentrydialog.h"
#include "foundation/datafolder.h"
#include "model/mountpt.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "protection/ipguard.h"
#include "ui/iso3166dialog.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// Records what the dialog asks of the IP list; usage counts only connections.
class RecordingGuard : public IpGuard
{
public:
    // Addresses in the order they were asked for, in the very form the dialog passed them.
    QStringList lookedUp;
    int connects = 0;
    // The ban and sandbox questions are all answered with no, and counts with zero, so nothing but
    // the look-up itself can shape what the dialog shows.
    bool isBanned(const QString &) const override { return false; }
    bool isSandboxed(const QString &) const override { return false; }
    bool isExemptIP(const QString &) const override { return false; }
    void countBannedAttempt() override {}
    int countRecentDisconnects(const QString &) const override { return 0; }
    bool countConnect(const QString &) override { return false; }
    void banIP(const QString &, const QString &, const QString &, const QString &, bool, bool) override {}
    bool isQuickBanOn() const override { return false; }
    void quickBan(const QString &, const QString &, const QString &, const QString &, bool) override {}
    bool isBanLogicEnabled() const override { return false; }
    bool isBanByUserAgentOn() const override { return false; }
    bool isSandboxOn() const override { return false; }
    bool isBlockedAgent(const QString &) const override { return false; }
    bool isBlockedEmail(const QString &) const override { return false; }
    bool isBlockedMountPt(const QString &) const override { return false; }
    bool showCasterRequests() const override { return false; }
    int getFirstTripCount(const QString &) const override { return 0; }
    void noteBannedAttempt(const QString &, const QString &, const QString &, qint64) override {}
    // The one place where a connection is counted. A look-up that came through here would show up
    // in usageTotals as well.
    void addConnect(const MountPt *, const QString &, bool, bool) override { ++connects; }
    void lookUpIP(const QString &ip) override { lookedUp.append(ip); }
    // Ignores the filter arguments and reports the number of addConnect calls. Both pointers are
    // written without a check, so a caller must pass two valid ones.
    void usageTotals(const QString &, const QString &, const QString &, const QString &, int *count,
                     qint64 *seconds) const override
    {
        *count = connects;
        *seconds = 0;
    }
};

class Locations : public IpLocations
{
public:
    // Keyed by the zero-padded address, such as 081.002.069.160. Each list needs three entries,
    // since the getters read index 2 without checking the size.
    QHash<QString, QStringList> records; // city, state, country
    // Returns false and leaves the three outputs untouched while there is no record, which is how
    // a look-up that hasn't been answered yet appears to the dialog.
    bool getIPLocation(const QString &ip, QString *city, QString *state, QString *country) override
    {
        if (!records.contains(ip))
            return false;
        *city = records[ip].at(0);
        *state = records[ip].at(1);
        *country = records[ip].at(2);
        return true;
    }
    bool hasIPLocation(const QString &ip) const override { return records.contains(ip); }
    QString getIPCountryCode(const QString &ip) const override
    {
        // An unknown address gives "XXX", the same code that the header line of the country table
        // carries.
        return records.contains(ip) ? records[ip].at(2) : QStringLiteral("XXX");
    }
};

} // namespace

// The data folder and the geolocation service are set up once for all tests, while clock, console,
// server and dialog are made anew for each. Most tests use m_dialog directly; the last one
// assembles a whole CasterApp on the same data folder and reaches the service through it.
class TestCountryCodes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tableLines();
    void lookups_data();
    void lookups();
    void filtering();
    void ipLookupCountsNoConnection();
    void programPlacesAddresses();

private:
    QTemporaryDir m_tmp;
    QString m_dataDir;
    GeoService m_service;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<TheServer> m_server;
    std::unique_ptr<Iso3166Dialog> m_dialog;
};

// The program's data folder, named before any part reads the settings
// file; its IP lists ask the geolocation service on this machine.
void TestCountryCodes::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The service must be listening before the settings are written, because its address goes into
    // geoLookupUrl.
    QVERIFY(m_service.listenTrusted(m_tmp.path()));
    // Sets what the service replies; the last test expects Graz, Styria, AUT from it.
    m_service.answer = located;
    m_dataDir = m_tmp.filePath(QStringLiteral("data"));
    // The folder has to exist before the settings file can be written into it.
    QVERIFY(QDir().mkpath(m_dataDir));
    writeFile(m_dataDir + QStringLiteral("/veskNTRIP.ini"),
              QStringLiteral("[Misc]\nautoStartCaster=false\n[IPbanSettings]\ngeoLookupUrl=%1\n")
                  .arg(m_service.url())
                  .toUtf8());
    QVERIFY(DataFolder::establish(m_dataDir));
}

void TestCountryCodes::init()
{
    m_clock.reset(new ManualClock);
    // Installed before the server and the dialog are built, so that whatever they read from the
    // clock comes from this one.
    Clock::setInstance(m_clock.get());
    m_console.reset(new Console);
    m_server.reset(new TheServer(nullptr, false, m_console.get()));
    m_dialog.reset(new Iso3166Dialog(nullptr, m_server.get()));
}

void TestCountryCodes::cleanup()
{
    // Taken down in the reverse of the order in init: the dialog was given the server's pointer
    // and the server the console's. The clock is uninstalled before it is destroyed, so the global
    // pointer never refers to a dead object.
    m_dialog.reset();
    m_server.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
    m_clock.reset();
}

void TestCountryCodes::tableLines()
{
    const QStringList &lines = m_dialog->countryLines();
    QCOMPARE(lines.size(), 254); // the header and 253 entries
    QCOMPARE(lines.first(), QStringLiteral("Select Country to Use,   (XXX)"));
    QVERIFY(lines.contains(QStringLiteral("Afghanistan,    (AFG)")));
    QVERIFY(lines.contains(QStringLiteral("Great Britain,    (GBR)")));
    QVERIFY(lines.contains(QStringLiteral("R_union,    (REU)")));
    // Sorted by character code after the header.
    QStringList rest = lines.mid(1);
    // Sorting a copy and comparing both lists makes a single misplaced entry fail. The plain
    // QStringList sort compares character codes, not the order of a language.
    QStringList sorted = rest;
    sorted.sort(Qt::CaseSensitive);
    QCOMPARE(rest, sorted);
    // The program's own reader of the same table passes marked lines over.
    QCOMPARE(::countryName(QStringLiteral("GBR")), QStringLiteral("Great Britain N.Ireland Scotland"));
}

void TestCountryCodes::lookups_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("skipMarked");
    QTest::addColumn<QString>("name");
    // The header is looked up like any entry, and the name returned is the part before the comma.
    QTest::newRow("XXX is the header") << "XXX" << false << "Select Country to Use";
    QTest::newRow("lower case") << "usa" << true << "United States of America";
    // The dialog's list also has a "Great Britain" line for GBR, but the look-up gives the longer
    // name with either setting of the flag.
    QTest::newRow("GBR skipping marked") << "GBR" << true << "Great Britain N.Ireland Scotland";
    QTest::newRow("GBR not skipping") << "GBR" << false << "Great Britain N.Ireland Scotland";
    // The blank keeps the code look-up from finding this entry, although the filter test below
    // does find it with "UMI".
    QTest::newRow("UMI has a blank before its code") << "UMI" << false << "";
    QTest::newRow("unknown") << "QQQ" << false << "";
}

void TestCountryCodes::lookups()
{
    QFETCH(QString, code);
    QFETCH(bool, skipMarked);
    QFETCH(QString, name);
    QCOMPARE(m_dialog->countryName(code, skipMarked), name);
}

void TestCountryCodes::filtering()
{
    // Widgets are found by object name. A renamed widget would give a null pointer here, not a
    // compile error.
    auto *combo = m_dialog->findChild<QComboBox *>(QStringLiteral("cboText"));
    auto *count = m_dialog->findChild<QLabel *>(QStringLiteral("lbFileCnt"));
    auto *status = m_dialog->findChild<QLabel *>(QStringLiteral("lbStatus"));
    m_dialog->applyFilter(QStringLiteral("usa"), false);
    QCOMPARE(combo->count(), 1);
    // With a single match the status shows the whole line, code included.
    QCOMPARE(status->text(), QStringLiteral("United States of America,    (USA)"));
    m_dialog->applyFilter(QStringLiteral("select"), false);
    QCOMPARE(combo->itemText(0), Iso3166Dialog::kHeaderLine);
    m_dialog->applyFilter(QStringLiteral("UMI"), true);
    QCOMPARE(combo->count(), 1);
    m_dialog->applyFilter(QStringLiteral("QQ"), true);
    QCOMPARE(count->text(), QStringLiteral("No Matches"));
    // A filter without a match puts the full list back, header included, and only the count label
    // tells that nothing was found.
    QCOMPARE(combo->count(), 254);
    // Choosing a line takes its code.
    m_dialog->applyFilter(QStringLiteral("DEU"), true);
    // A combo box reports a change only when the index really changes. Index 0 may already be
    // current after filtering, so it is cleared first to make the next call count as a choice.
    combo->setCurrentIndex(-1);
    combo->setCurrentIndex(0);
    QCOMPARE(m_dialog->selectedCode(), QStringLiteral("DEU"));
    QCOMPARE(m_dialog->selectedName(), QStringLiteral("Germany"));
}

void TestCountryCodes::ipLookupCountsNoConnection()
{
    RecordingGuard guard;
    Locations locations;
    m_dialog->setIpLists(&guard, &locations);
    auto *ip = m_dialog->findChild<QLineEdit *>(QStringLiteral("ipEntry"));
    auto *status = m_dialog->findChild<QLabel *>(QStringLiteral("lbStatus"));
    // Calls the slots by name, standing in for the button and for the repeated status update, so
    // the test controls each step and needs no waiting. A renamed slot would still compile, and
    // only the status checks would notice.
    auto go = [this]() { QMetaObject::invokeMethod(m_dialog.get(), "on_tbtnCheckIP_clicked"); };
    auto tick = [this]() { QMetaObject::invokeMethod(m_dialog.get(), "updateLabel"); };

    ip->setText(QStringLiteral("10.1.2.3"));
    go();
    QCOMPARE(status->text(), QStringLiteral("This is a local IP, need an internet one."));
    // 300 is above the 255 an octet can hold. Like the local address before it, it must be turned
    // down before the IP list is asked, as the empty lookedUp shows.
    ip->setText(QStringLiteral("300.1.2.3"));
    go();
    QCOMPARE(status->text(), QStringLiteral("Not a valid IP string in the form: xx.xx.xx.xx"));
    QVERIFY(guard.lookedUp.isEmpty());

    int before = 0;
    qint64 seconds = 0;
    guard.usageTotals(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QString(), &before, &seconds);
    ip->setText(QStringLiteral("81.2.69.160"));
    go();
    QCOMPARE(guard.lookedUp, QStringList{QStringLiteral("081.002.069.160")});
    QCOMPARE(status->text(), QStringLiteral("One moment, doing data lookup... "));
    // There is no record yet, so this update only adds dots to the waiting text.
    tick();
    QCOMPARE(status->text(), QStringLiteral("One moment, doing data lookup...  ..."));
    // Stands for the answer arriving. The key must be the padded form, or the next update would go
    // on waiting.
    locations.records.insert(QStringLiteral("081.002.069.160"),
                             {QStringLiteral("London"), QStringLiteral("England"), QStringLiteral("GBR")});
    tick();
    QCOMPARE(status->text(), QStringLiteral("IP is from: London, England, GBR"));
    // The code found also becomes the selection, just as if the line had been chosen in the list.
    QCOMPARE(m_dialog->selectedCode(), QStringLiteral("GBR"));
    int after = 0;
    guard.usageTotals(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QString(), &after, &seconds);
    QCOMPARE(after, before);
    QCOMPARE(guard.connects, 0);
}

// In the program as it is assembled, through its IP lists and a geolocation
// service on this machine: "Check IP" places the address, and a stream's
// caster entry editor takes the country of its source's address.
void TestCountryCodes::programPlacesAddresses()
{
    ShellOptions o;
    // The folder whose settings file names the local service, so the program's look-up goes there.
    o.dataDir = m_dataDir;
    o.headless = true;
    o.clock = m_clock.get();
    CasterApp app(o);
    QVERIFY(app.open());

    // Declared after the app and so destroyed before it, while the server it points to still
    // exists.
    Iso3166Dialog dialog(nullptr, app.server());
    auto *ip = dialog.findChild<QLineEdit *>(QStringLiteral("ipEntry"));
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("lbStatus"));
    ip->setText(QStringLiteral("81.2.69.160"));
    QMetaObject::invokeMethod(&dialog, "on_tbtnCheckIP_clicked");
    // The answer comes back over a connection, so the test waits up to 4 seconds. On failure the
    // message shows the status text and the addresses the service was asked for.
    QVERIFY2(waitFor([&] { return dialog.selectedCode() == QLatin1String("AUT"); }, 4000),
             qPrintable(status->text() + QStringLiteral(" asked: ") + m_service.asked.join(QLatin1Char(','))));
    QCOMPARE(status->text(), QStringLiteral("IP is from: Graz, Styria, AUT"));
    // Asked once, and with the address as typed, not padded.
    QCOMPARE(m_service.asked, QStringList{QStringLiteral("81.2.69.160")});

    // Relay, raw TCP and serial editors alike: an entry without a country
    // (or "XXX") takes that of its source's address once it is placed.
    MountPt stream;
    stream.setName(QStringLiteral("EDIT1"));
    // The first two count as having no country and become AUT, while DEU was chosen and must be
    // kept. The address was placed above, so the editor has the answer at once and no wait is
    // needed.
    for (const QString &country : {QString(), QStringLiteral("XXX"), QStringLiteral("DEU")}) {
        CasterEntryDialog editor;
        editor.init(app.console(), &stream, false, true, app.server(), false);
        CasterEntryFields fields;
        fields.mountPt = QStringLiteral("EDIT1");
        fields.url = QStringLiteral("81.2.69.160");
        fields.country = country;
        editor.setEntryFields(fields);
        QCOMPARE(editor.entryFields().country, country == QLatin1String("DEU") ? country : QStringLiteral("AUT"));
    }
    app.shutDown();
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestCountryCodes)
#include "tst_countrycodes.moc"
