// The Preferences dialog from the Edit menu, offscreen: its field rules and
// generators, a cancelled opening that leaves the server as it was, and a
// Save that writes the keys, hands the values to the server (the new admin
// login works) and confirms them in one console entry without the secrets.
#include "accounts/customerstore.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/loginchecks.h"
#include "caster/server/serversettings.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "services/casterapp.h"
#include "ui/mainwindow.h"
#include "ui/preferencedialog.h"
#include "ui/staffdialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Runs a whole program with its main window in a temporary folder and drives the Preferences
// dialog through the object names of its widgets. The fixture owns the clock, the program and the
// window, and a case calls open() before it touches the server. The field and generator cases
// build the dialog directly; the others go through openPreferences(), where a timer hands the
// running modal dialog to a callback that ends it with Save or Cancel. Afterwards a case compares
// the settings, the server, the customer store or the console with what the dialog was given.
struct PreferencesProgram
{
    QTemporaryDir tmp;
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;

    // The order matters: the clock is installed and the settings file written before CasterApp is
    // built, and the window exists before app->open() runs. The result is that of app->open(), so
    // a case has to check it before using server().
    bool open()
    {
        Clock::setInstance(&clock);
        const QString data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        {
            // The inner block ends the life of this QSettings, whose destructor writes pending
            // values to the file. Without it the program could start before the switch below is on
            // disk.
            QSettings s(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
        }
        ShellOptions o;
        o.dataDir = data;
        o.clock = &clock;
        app.reset(new CasterApp(o));
        window.reset(new MainWindow(app.get()));
        return app->open();
    }
    // Takes things down in the reverse order: the window holds a pointer to the program, so it
    // goes first. The clock is a member and dies after this body, so the global pointer to it is
    // cleared here.
    ~PreferencesProgram()
    {
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    TheServer *server() const { return app->server(); }
    // Opens "Preferences..." from the Edit menu and acts on the dialog.
    void openPreferences(const std::function<void(PreferenceDialog *)> &act)
    {
        // The menu isn't popped up here, so its signal is sent by hand; whatever the window does
        // to prepare the entries runs before they are searched.
        emit window->editMenu()->aboutToShow();
        QAction *entry = nullptr;
        for (QAction *a : window->editMenu()->actions()) {
            if (a->text() == QLatin1String("Preferences..."))
                entry = a;
        }
        // A failed QVERIFY leaves just this helper, not the case that called it; the failure is
        // recorded all the same.
        QVERIFY(entry && entry->isEnabled());
        bool acted = false;
        // Triggering the entry runs the dialog's own event loop and doesn't come back until the
        // dialog closes, so the work on the dialog has to come from a timer that is started
        // beforehand.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act, &acted]() {
            if (auto *d = qobject_cast<PreferenceDialog *>(QApplication::activeModalWidget())) {
                // Stopped before act() runs: a callback may spin the event loop itself, as
                // staffEditing() does with QTRY_COMPARE, and a running timer would then call it a
                // second time.
                poll->stop();
                poll->deleteLater();
                acted = true;
                act(d);
            }
        });
        poll->start(20);
        entry->trigger();
        QVERIFY(acted);
    }
};

// Asks the validator alone, without the field's length limit. The text is a copy because
// validate() takes a changeable reference. The field has to exist and have a validator.
QValidator::State check(const QLineEdit *e, QString text)
{
    int pos = 0;
    return e->validator()->validate(text, pos);
}

// Ten characters from a set of 56: 23 capitals (no I, L or O), 25 small letters (no l) and the
// digits 2 to 9.
const QRegularExpression kAlphabet(QStringLiteral("^[ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789]{10}$"));
} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT
private slots:
    void fieldRules();
    void generators();
    void cancelLeavesServer();
    void saveWritesAndApplies();
    void clearedPasswordEmptiesOlderOne();
    void staffEditing();
};

void TestPreferences::fieldRules()
{
    PreferencesProgram p;
    QVERIFY(p.open());
    PreferenceDialog d(p.window.get(), p.server());
    QCOMPARE(d.windowTitle(), QStringLiteral("Preferences "));
    // Intermediate is text that may still become valid with more typing, as "47." does with a
    // further digit; Invalid is text the field refuses outright. The phone rows test both sides of
    // the limit: 20 digits pass, 21 don't.
    const struct {
        const char *field;
        QString text;
        QValidator::State state;
    } rows[] = {
        {"ownerWebPage", QStringLiteral("https"), QValidator::Acceptable},
        {"ownerWebPage", QStringLiteral("https:"), QValidator::Invalid},
        {"ownerWebPage", QStringLiteral("caster.example.org"), QValidator::Acceptable},
        {"ownerPhone", QString(20, QLatin1Char('1')), QValidator::Acceptable},
        {"ownerPhone", QString(21, QLatin1Char('1')), QValidator::Invalid},
        {"ownerPhone", QStringLiteral("+1 (555)"), QValidator::Invalid},
        {"ownerPhone", QString(), QValidator::Acceptable},
        {"homeLat", QStringLiteral("-47.25"), QValidator::Acceptable},
        {"homeLat", QStringLiteral("47."), QValidator::Intermediate},
        {"homeLat", QStringLiteral("4a"), QValidator::Invalid},
        {"ownerEMail", QStringLiteral("ops@example.org"), QValidator::Acceptable},
        {"ownerEMail", QStringLiteral("ops @example.org"), QValidator::Invalid},
        {"ownerName", QStringLiteral("Ops@Home"), QValidator::Invalid},
    };
    for (const auto &row : rows) {
        auto *e = d.findChild<QLineEdit *>(QLatin1String(row.field));
        QCOMPARE(check(e, row.text), row.state);
    }
    // Typed, the lengths cut: six for the latitude, seven for the longitude.
    auto *lat = d.findChild<QLineEdit *>(QStringLiteral("homeLat"));
    auto *lon = d.findChild<QLineEdit *>(QStringLiteral("homeLong"));
    // Emptied first, since text already in the field would count towards the length limit.
    lat->clear();
    lon->clear();
    // Typed key by key, because setText() goes past the validator. "+47.255" has seven characters,
    // so the last 5 is dropped; "-122.335" has eight and loses its last 5 as well.
    QTest::keyClicks(lat, QStringLiteral("+47.255"));
    QTest::keyClicks(lon, QStringLiteral("-122.335"));
    QCOMPARE(lat->text(), QStringLiteral("+47.25"));
    QCOMPARE(lon->text(), QStringLiteral("-122.33"));
    auto *web = d.findChild<QLineEdit *>(QStringLiteral("ownerWebPage"));
    web->clear();
    QTest::keyClicks(web, QStringLiteral("http://x"));
    QCOMPARE(web->text(), QStringLiteral("httpx"));
    auto *spin = d.findChild<QSpinBox *>(QStringLiteral("spinBoxRejectThreshold"));
    spin->setValue(2);
    // QSpinBox pulls a value outside its range to the nearer end, so 2 and 500 reveal the limits 5
    // and 150.
    QCOMPARE(spin->value(), 5);
    spin->setValue(500);
    QCOMPARE(spin->value(), 150);
}

void TestPreferences::generators()
{
    PreferencesProgram p;
    QVERIFY(p.open());
    PreferenceDialog d(p.window.get(), p.server());
    auto *rw = d.findChild<QLineEdit *>(QStringLiteral("adminReadWritePassword"));
    auto *note = d.findChild<QLabel *>(QStringLiteral("lb_apiNote"));
    QCOMPARE(rw->echoMode(), QLineEdit::Password);
    // The generators sit in the Web API group, usable once it is on.
    d.findChild<QGroupBox *>(QStringLiteral("gb_ApiSupport"))->setChecked(true);
    // click() does nothing on a disabled button, which is why the group is switched on before
    // this.
    d.findChild<QToolButton *>(QStringLiteral("tb_GenRW_AdminPass"))->click();
    const QString first = rw->text();
    QCOMPARE(note->text(), QStringLiteral("Created New Read-Write Admin passowrd"));
    QVERIFY2(kAlphabet.match(first).hasMatch(), qPrintable(first));
    // What the generator put in is shown.
    QCOMPARE(rw->echoMode(), QLineEdit::Normal);
    d.findChild<QToolButton *>(QStringLiteral("tb_GenRW_AdminPass"))->click();
    // 56 characters in ten places give about 3 x 10^17 texts, so two equal ones would point to a
    // click without effect and not to chance.
    QVERIFY(rw->text() != first);
    d.findChild<QToolButton *>(QStringLiteral("tb_GenAdminEmail"))->click();
    QVERIFY(QRegularExpression(QStringLiteral("^Ad-[ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789]{7}@vesk\\.invalid$"))
                .match(d.findChild<QLineEdit *>(QStringLiteral("adminEmail"))->text())
                .hasMatch());
}

void TestPreferences::cancelLeavesServer()
{
    PreferencesProgram p;
    QVERIFY(p.open());
    p.server()->settings().setSlowRetryConnectRate(10 * 3600000);
    // Read back instead of assumed to be 36,000,000 ms, so the later comparison holds even if the
    // setter adjusts its value.
    const int stored = p.server()->settings().slowRetryConnectRate();
    QString shown;
    p.openPreferences([&shown](PreferenceDialog *d) {
        shown = d->findChild<QComboBox *>(QStringLiteral("retryComboBox"))->currentText();
        d->findChild<QPushButton *>(QStringLiteral("pshBtCancel"))->click();
    });
    // The list displays 8 Hours for the 10 hours set above. Filling it must not count as a
    // selection, or merely opening the dialog would change the rate to 8 hours.
    QCOMPARE(shown, QStringLiteral("8 Hours"));
    QCOMPARE(p.server()->settings().slowRetryConnectRate(), stored);
    // A selection acts at once, and a cancel keeps it.
    p.openPreferences([](PreferenceDialog *d) {
        d->findChild<QComboBox *>(QStringLiteral("retryComboBox"))->setCurrentText(QStringLiteral("24 Hours"));
        d->findChild<QPushButton *>(QStringLiteral("pshBtCancel"))->click();
    });
    // 24 hours are 86,400,000 ms, which divided by 3,600,000 gives 24. The value was in force
    // although the dialog was left with Cancel.
    QCOMPARE(p.server()->settings().slowRetryConnectRate() / 3600000, 24);
}

void TestPreferences::saveWritesAndApplies()
{
    PreferencesProgram p;
    QVERIFY(p.open());
    // Marks the end of the console before the dialog opens; mid(before) later leaves just the
    // entries written since. This relies on the console dropping no old entries in between.
    const int before = p.app->console()->snapshot().size();
    // The customer store takes the first listener's name on saving.
    p.server()->listeners().listenerEntry(0).name = QStringLiteral("Renamed caster");
    QVERIFY(p.server()->stores().customers());
    // Makes sure the name differs beforehand; otherwise the comparison after Save would pass
    // without the store having taken anything over.
    QVERIFY(p.server()->stores().customers()->casterName() != QStringLiteral("Renamed caster"));
    QString email, password;
    p.openPreferences([&](PreferenceDialog *d) {
        // Given in small letters on purpose: both the server and the file have to show "CHE"
        // afterwards.
        d->findChild<QLineEdit *>(QStringLiteral("homeCountry"))->setText(QStringLiteral("che"));
        // setText() doesn't consult the validator, so markup gets into the field and the console
        // entry can be checked for escaping it: "<b>x" has to come out as "&lt;b&gt;x".
        d->findChild<QLineEdit *>(QStringLiteral("ownerName"))->setText(QStringLiteral("<b>x"));
        d->findChild<QGroupBox *>(QStringLiteral("gb_ApiSupport"))->setChecked(true);
        d->findChild<QToolButton *>(QStringLiteral("tb_GenAdminEmail"))->click();
        d->findChild<QToolButton *>(QStringLiteral("tb_GenRW_AdminPass"))->click();
        // The generated values are random, so they are read while the dialog is still open; the
        // checks on the settings and the login need them.
        email = d->findChild<QLineEdit *>(QStringLiteral("adminEmail"))->text();
        password = d->findChild<QLineEdit *>(QStringLiteral("adminReadWritePassword"))->text();
        d->findChild<QPushButton *>(QStringLiteral("pshBtSave"))->click();
    });
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s->getMisc(QStringLiteral("adminRWPassword")).toString(), toBase64Text(password));
    QCOMPARE(s->getMisc(QStringLiteral("adminEmail")).toString(), toBase64Text(email));
    QCOMPARE(s->getMisc(QStringLiteral("adminROPassword")).toString(), toBase64Text(QString()));
    QCOMPARE(s->getMisc(QStringLiteral("webApiState")).toBool(), true);
    QCOMPARE(p.server()->settings().homeCountry(), QStringLiteral("CHE"));
    QCOMPARE(p.server()->stores().customers()->casterName(), QStringLiteral("Renamed caster"));
    {
        // Reads the file by its name through a separate object and with the full key, group
        // included, so it doesn't depend on the AppSettings accessors used above.
        QSettings file(s->fileName(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Misc/homeCountry")).toString(), QStringLiteral("CHE"));
        QCOMPARE(file.value(QStringLiteral("Misc/adminRWPassword")).toString(), toBase64Text(password));
    }
    // readOnly starts as true and has to come back false, so the check below fails unless the
    // login call really sets it.
    int staff = 0;
    bool readOnly = true, reports = false;
    QVERIFY(p.server()->loginChecks().checkAdminWebLogin(email, password, -1, &staff, &readOnly, &reports));
    QVERIFY(!readOnly);

    const QVector<ConsoleEntry> entries = p.app->console()->snapshot().mid(before);
    int confirmations = 0;
    for (const ConsoleEntry &e : entries) {
        // Applied to each entry since the dialog opened, not just to the confirmation.
        QVERIFY2(!e.text.contains(password), qPrintable(e.text));
        if (e.text.startsWith(QLatin1String("Default City/State and Country now:"))) {
            ++confirmations;
            QCOMPARE(e.level, 6);
            QVERIFY(e.text.contains(QLatin1String("in <b>[CHE]</b>")));
            QVERIFY(e.text.contains(QLatin1String("Name:<b>&lt;b&gt;x</b>")));
        }
    }
    QCOMPARE(confirmations, 1);
}

// A file of an older build holds only the single Misc/adminPassword: the
// Read/Write field shows it. Cleared there and saved, neither key logs in
// any more, also when the saved file is opened again by the program's
// loader (a restart).
void TestPreferences::clearedPasswordEmptiesOlderOne()
{
    PreferencesProgram p;
    QVERIFY(p.open());
    AppSettings *s = AppSettings::instance();
    // Sets up the older state: with the newer key gone, the password can come just from
    // adminPassword, which holds Base64 text as the newer keys do.
    s->remove(QStringLiteral("Misc/adminRWPassword"));
    s->setMisc(QStringLiteral("adminPassword"), toBase64Text(QStringLiteral("older-pw")));
    s->setMisc(QStringLiteral("adminEmail"), toBase64Text(QStringLiteral("op@example.org")));
    s->setMisc(QStringLiteral("webApiState"), true);
    // The keys were changed after the program had opened, so the server's web settings have to
    // read them again.
    p.server()->webSettings().readSettings(s);
    int staff = 0;
    bool readOnly = true, reports = false;
    // Shows that the old password does log in at first; without this the refusal after Save would
    // prove nothing.
    QVERIFY(p.server()->loginChecks().checkAdminWebLogin(QStringLiteral("op@example.org"), QStringLiteral("older-pw"),
                                                         -1, &staff, &readOnly, &reports));
    QString shown;
    p.openPreferences([&shown](PreferenceDialog *d) {
        auto *field = d->findChild<QLineEdit *>(QStringLiteral("adminReadWritePassword"));
        shown = field->text();
        field->clear();
        d->findChild<QPushButton *>(QStringLiteral("pshBtSave"))->click();
    });
    QCOMPARE(shown, QStringLiteral("older-pw"));
    QVERIFY(!p.server()->loginChecks().checkAdminWebLogin(QStringLiteral("op@example.org"), QStringLiteral("older-pw"),
                                                          -1, &staff, &readOnly, &reports));
    // The older key has to be emptied along with the newer one, or reading the settings again
    // would bring the old password back.
    QVERIFY(s->getMisc(QStringLiteral("adminPassword")).toString().isEmpty());

    // The saved file, opened as the next start opens it.
    s->sync();
    // The copy gets a folder of its own: QFile::copy() doesn't overwrite an existing file, and the
    // program's own settings stay out of the reading.
    QTemporaryDir next;
    const QString copy = next.filePath(QStringLiteral("veskNTRIP.ini"));
    QVERIFY(QFile::copy(s->fileName(), copy));
    AppSettings reopened(copy, QString());
    WebSettings web;
    web.readSettings(&reopened);
    // QString treats null and empty as equal, so either one passes.
    QCOMPARE(web.adminRWPassword(), QString());
}

// Edit Staff edits the administrator's staff logins in the customer store;
// the label counts them and lists them sorted in its tool tip.
void TestPreferences::staffEditing()
{
    PreferencesProgram p;
    QVERIFY(p.open());
    CustomerStore *store = p.server()->stores().customers();
    QVERIFY(store);
    StaffList staff;
    // Stored out of order and with markup in one name, so that sorting and escaping both show. The
    // addresses take the first two characters: "zo" and "<b".
    for (const char *name : {"zoe", "<b>al</b>"}) {
        StaffAccount a;
        a.name = QLatin1String(name);
        a.email = QLatin1String(name).mid(0, 2) + QStringLiteral("@example.com");
        staff << a;
    }
    store->setAdminStaffList(staff);

    QString text, tip;
    QStringList rows;
    p.openPreferences([&](PreferenceDialog *d) {
        auto *label = d->findChild<QLabel *>(QStringLiteral("lbStaff"));
        text = label->text();
        tip = label->toolTip();
        // Cancel: the list stays and the console says so.
        d->findChild<QPushButton *>(QStringLiteral("pshBt_StaffEdit"))->click();
        // The editor is found right after the click, so the click returns while the editor is
        // still open; no timer is needed as for the Preferences dialog.
        auto *editor = d->findChild<StaffDialog *>();
        QVERIFY(editor);
        for (int i = 0; i < editor->tree()->topLevelItemCount(); ++i)
            rows << editor->tree()->topLevelItem(i)->text(0);
        editor->reject();
        // OK: the dialog's list replaces the store's.
        d->findChild<QPushButton *>(QStringLiteral("pshBt_StaffEdit"))->click();
        // The cancelled editor may remain a child of the dialog until its deferred deletion has
        // run. Waiting for a single one makes sure that the new editor gets accepted.
        QTRY_COMPARE(d->findChildren<StaffDialog *>().size(), 1);
        d->findChildren<StaffDialog *>().value(0)->accept();
        d->findChild<QPushButton *>(QStringLiteral("pshBtCancel"))->click();
    });
    QCOMPARE(text, QStringLiteral("<b>2</b>"));
    QVERIFY2(tip.startsWith(QStringLiteral("<nobr>There are <b>2</b> Admin Staff accounts: </nobr><br>")), qPrintable(tip));
    // "zoe" was stored first, yet the name beginning with "<" has to come before it in the tool
    // tip, and in escaped form.
    QVERIFY2(tip.indexOf(QStringLiteral("&lt;b&gt;al&lt;/b&gt;")) < tip.indexOf(QStringLiteral("zoe")), qPrintable(tip));
    QCOMPARE(rows.size(), 2);
    // Accepting without a change writes the same two accounts back.
    QCOMPARE(store->adminStaffList().size(), 2);
    int canceled = 0;
    for (const ConsoleEntry &e : p.app->console()->snapshot())
        canceled += e.text == QLatin1String("Editing the Caster Admin Staff Web API accounts, canceled.");
    // Exactly one: neither the accepted editor nor the Cancel of the Preferences dialog may write
    // this line.
    QCOMPARE(canceled, 1);
}

#include "common/testmain.h"
// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it, as done below.
VESK_TEST_MAIN(TestPreferences)

#include "tst_preferences.moc"
