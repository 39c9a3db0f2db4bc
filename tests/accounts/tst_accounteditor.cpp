// The user account editor run from the accounts window on a fixture store
// with a real customer store: what OK and Cancel leave in the stores and the
// accounts file, the line checks, the restriction lists, the use time, the
// geo fence and its map page, the refresh while the store changes, the owner
// buttons and the form.
#include "support/accountsfixture.h"

#include "accounts/accountsview.h"
#include "accounts/customerhost.h"
#include "accounts/customerstore.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"
#include "ui/editonecustomeraccount.h"
#include "ui/customerlistdialog.h"
#include "ui/editoneuseraccount.h"
#include "ui/editoneuseraccountform.h"
#include "ui/userdatadialog.h"
#include "ui/userseditdialog.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QtTest>

#include <functional>

namespace {

// Shared by the accounts that add() makes and by the clients that connect to them. A test can
// therefore compare both the plain password and its base64 form with this one constant.
const QString kEditorPw = QStringLiteral("Ed-Secret-42");

// Answers the editor's questions from public fields and records what it is asked to show instead
// of opening anything. Tests change the fields between or even during edits to steer the next
// answer, and read shown and helpPages afterwards.
class EditorHost : public AccountsDialogHost
{
public:
    QString pages;
    QStringList shown;
    // Returned by showPage(). Setting it to false makes the editor act as if no viewer took the
    // page, so it has to tell the operator the path.
    bool viewer = true;
    // The second name carries an annotation on purpose: restrictionLists() ticks it and expects
    // plain BASE2 in the account.
    QStringList bases{QStringLiteral("BASE1"), QStringLiteral("BASE2 (offline)")};
    QStringList agents{QStringLiteral("A1"), QStringLiteral("A2")};
    QStringList macs{QStringLiteral("00:1A:2B:3C:4D:5E")};
    // Not owned. init() points it at the customer store of the current test, which is a new one
    // each time.
    CustomerStore *customers = nullptr;
    QString reportPagesPath() const override { return pages; }
    bool showPage(const QString &title, const QString &fileName) override
    {
        shown.append(title + QLatin1Char('|') + fileName);
        return viewer;
    }
    // Fills two lists that belong together by position: names is replaced, and one detail per name
    // is appended in the same order, so detail 0 describes base 0. The three flags make no
    // difference here.
    void collectBaseNames(QStringList *names, QStringList *details, bool, bool, bool) const override
    {
        *names = bases;
        for (const QString &b : bases)
            details->append(QStringLiteral("details of ") + b);
    }
    QStringList knownAgentNames() const override { return agents; }
    void knownIpAddresses(QStringList *ips, QStringList *details) const override
    {
        *ips = QStringList{QStringLiteral("010.000.000.007")};
        *details = QStringList{QStringLiteral("No User Accounts")};
    }
    // Gives one detail for each address, as many as macs holds at the time, so a test that empties
    // macs gets two empty lists.
    void knownMacAddresses(QStringList *out, QStringList *details) const override
    {
        *out = macs;
        for (int i = 0; i < macs.size(); ++i)
            details->append(QStringLiteral("From IP: <b>127.000.000.001</b>"));
    }
    CustomerStore *customerStore() const override { return customers; }
    QStringList helpPages;
    void openKnowledgeBasePage(const QString &path) override { helpPages << path; }
};

// Host for the customer store that does nothing: no web API, no mailer, no viewer, and owner
// changes passed to it are dropped. An owner seen in a user account during a test has thus not
// been put there through this host.
class NullCustomerHost : public CustomerHost
{
public:
    QString pages;
    bool webApiEnabled() const override { return false; }
    bool customerUseAllowed() const override { return false; }
    void syncUserOwners(const QString &, const QStringList &) override {}
    void releaseUserOwners(const QString &) override {}
    void assignBaseOwners(const QString &, const QString &, const QStringList &) override {}
    void releaseBaseOwners(const QString &, const QStringList &) override {}
    QString userReportBlock(const QString &, const QString &) const override { return QString(); }
    QString baseStateText(const QString &) const override { return QStringLiteral("Offline"); }
    QString reportPagesPath() const override { return pages; }
    bool showPage(const QString &, const QString &) override { return false; }
    AccountMailer *mailer() override { return nullptr; }
    QString operatorEmail() const override { return QString(); }
    void storeLastCustomerNumber(int) override {}
    void storeAdminStaffList(const QString &) override {}
};

// By default hidden rows are returned too. Pass true to get the rows the operator would see while
// the hide option is on.
QStringList itemTexts(QListWidget *l, bool visibleOnly = false)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        if (!visibleOnly || !l->item(i)->isHidden())
            out << l->item(i)->text();
    return out;
}

// Counts ticks on hidden rows as well, since a tick stays part of the selection whether or not its
// row is shown.
QStringList checkedTexts(QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->checkState() == Qt::Checked)
            out << l->item(i)->text();
    return out;
}

// Confirms the add dialog the editor opened last with the text.
void answerAdd(EditOneUser_Account *ed, const QString &text)
{
    // Dialogs answered earlier may still be children of the editor. Direct children are listed in
    // the order they were added, so the last one is the newest.
    const QList<UserDataDialog *> dialogs = ed->findChildren<UserDataDialog *>();
    // A failed check returns from this helper only. The calling test is marked as failed but
    // carries on with its next line.
    QVERIFY(!dialogs.isEmpty());
    UserDataDialog *d = dialogs.last();
    // QLineEdit does not validate text given through setText(), so the raw text reaches the editor
    // and its own rewriting of the entry is what gets tested.
    d->lineEdit()->setText(text);
    d->accept();
}

} // namespace

// Each test function, and each row of a data-driven one, runs between init() and cleanup() and so
// gets its own folder, stores and accounts window. The clock and the two hosts are members that
// live through the whole run. A test usually changes an account directly in the store, drives the
// editor through runEditor(), and then looks the account up again to see what the edit left
// behind.
class TestAccountEditor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unchangedRoundTrip();
    void fieldsStayPutAsTheStatusChanges();
    void lineChecks_data();
    void lineChecks();
    void newAccountByKeyboard();
    void useSummaryTimes();
    void restrictionLists();
    void addedEntriesAreNormalised();
    void useTimeButtons_data();
    void useTimeButtons();
    void secondsUsedWhileOpenAreBooked();
    void endTimeLoadAndRoundTrip();
    void geoAreaTexts();
    void geoDetailsAndMapPage();
    void refreshFollowsTheStoreById();
    void ownerPickAndCreate();
    void nameTakenMeanwhileIsRefused();
    void formShape();

private:
    UserAccount *add(const QString &name);
    // Opens the editor from the accounts window (on the named account, or a
    // new one) and runs `drive` on it; the editor is cancelled afterwards if
    // the driver left it open.
    void runEditor(const QString &name, const std::function<void(EditOneUser_Account *)> &drive);
    // Clicks the real button, and click() does nothing on a disabled one. A test that calls this
    // while OK is off leaves the editor open, just as an operator would.
    static void ok(EditOneUser_Account *ed) { ed->form()->buttonBox->button(QDialogButtonBox::Ok)->click(); }
    static void cancel(EditOneUser_Account *ed) { ed->form()->buttonBox->button(QDialogButtonBox::Cancel)->click(); }
    QSettings *accountsFile() const;

    QTemporaryDir m_home;
    // Moves only when a test advances it. init() does not set it back, so time added by one test
    // is still there in the next; expected times are therefore worked out from nowUtc() and not
    // written as fixed dates.
    ManualClock m_clock{QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC)};
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<TestServer> m_server;
    QScopedPointer<UserAccountStore> m_store;
    QScopedPointer<CustomerStore> m_customers;
    QScopedPointer<UsersEditDialog> m_dialog;
    NullCustomerHost m_customerHost;
    EditorHost m_host;
    // Owned here. A test appends each client it makes, and cleanup() deletes them.
    QList<aClient *> m_clients;
};

void TestAccountEditor::initTestCase()
{
    establishTestDataFolder(&m_home);
    // Only the address is handed over, so the clock has to outlive its users. As a member it lasts
    // as long as the test object.
    Clock::setInstance(&m_clock);
    // Expected texts contain English month names and commas between thousands. A fixed default
    // locale keeps text formatted with it from depending on the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Starts from the store's defaults, then sets the name and both password forms before handing the
// account over. The returned pointer is for adjusting fields in place; the tests do not delete it.
// The limit of 3 is what unchangedRoundTrip() expects to find again.
UserAccount *TestAccountEditor::add(const QString &name)
{
    auto *a = new UserAccount;
    m_store->resetAccount(a, true);
    a->name = name;
    a->password = kEditorPw;
    a->storedPassword = toBase64Text(kEditorPw);
    a->connectionLimit = 3;
    m_store->addUserAccount(a);
    return a;
}

void TestAccountEditor::init()
{
    // The settings object is shared by the whole process, so this value would otherwise carry over
    // from one test to the next.
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), 1000);
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    // The console and the server come before the stores because the stores are given raw pointers
    // to them.
    m_server.reset(new TestServer);
    m_customerHost.pages = m_dir->filePath(QStringLiteral("pages"));
    m_customers.reset(new CustomerStore);
    QVERIFY(m_customers->openCustomerFile(&m_customerHost, m_console.data(), false, m_dir->path(), 3000, QString()));
    m_store.reset(new UserAccountStore);
    m_store->init(m_server.data(), m_console.data(), m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    m_host.pages = m_dir->filePath(QStringLiteral("pages"));
    // m_host is not rebuilt for each test, so what a test may have changed in it is set back here.
    // The agents and macs lists are not, which is why a test that needs particular ones sets them
    // itself.
    m_host.shown.clear();
    m_host.viewer = true;
    m_host.customers = m_customers.data();
    m_store->setDialogHost(&m_host);
    // The order matters: throughout the tests getUserAt(0) means alpha and getUserAt(1) means
    // beta.
    add(QStringLiteral("alpha"));
    add(QStringLiteral("beta"));
    // Built last, on a store that already has its dialog host and both accounts.
    m_dialog.reset(new UsersEditDialog(m_store.data(), m_console.data()));
}

void TestAccountEditor::cleanup()
{
    // Taken down from the user side inwards: the window uses the user store, the clients are
    // deleted while that store still exists, and the customer store goes last because the user
    // store's host points at it. The folder, console and server remain until the next init()
    // replaces them.
    m_dialog.reset();
    qDeleteAll(m_clients);
    m_clients.clear();
    m_store.reset();
    m_customers.reset();
}

QSettings *TestAccountEditor::accountsFile() const
{
    // The caller owns the returned object. Being created on each call, it is not tied to the
    // store's own handling of the file.
    return new QSettings(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")), QSettings::IniFormat);
}

void TestAccountEditor::runEditor(const QString &name, const std::function<void(EditOneUser_Account *)> &drive)
{
    bool ran = false;
    // editUserEntry() blocks in the editor's modal loop, so the driver has to be queued
    // beforehand. The zero timer fires once that loop runs, when the editor is the active modal
    // widget. Capturing locals by reference works because this function is still waiting at that
    // point.
    QTimer::singleShot(0, this, [&]() {
        auto *ed = qobject_cast<EditOneUser_Account *>(QApplication::activeModalWidget());
        if (!ed)
            return;
        ran = true;
        drive(ed);
        // A failed check inside the driver returns early and leaves the editor open. Without this
        // reject the modal loop would go on and the test would hang.
        if (ed->isVisible())
            ed->reject();
    });
    if (name.isEmpty()) {
        m_dialog->editUserEntry(true);
    } else {
        // The window edits its selected row, so the account has to be selected before the call.
        m_dialog->selectRowByName(name);
        m_dialog->editUserEntry(false);
    }
    // If no editor appeared, none of the driver's checks were made. This stops such a run from
    // counting as a pass.
    QVERIFY(ran);
}

// ------------------------------------------------------------------------------

void TestAccountEditor::unchangedRoundTrip()
{
    UserAccount *a = m_store->getUserAt(0);
    // The values are mode, allowed names, prevented names and details. Mode 3 is a restriction
    // that is on and uses its allow list, 5 one that is on and uses its prevent list, and 0 one
    // that is off.
    a->byAgent = {3, QStringLiteral("A2"), QString(), QStringLiteral("UseCaseSens=1")};
    a->byBase = {5, QString(), QStringLiteral("BASE1"), QStringLiteral("NoNearPassThrough=1")};
    a->emailList = QStringLiteral("1D=Y,1W=Y,1M=Y");
    m_store->saveUserFile(true);
    // Puts a minute between making the account and editing it. A last edit time equal to the clock
    // must then come from this OK, as one set earlier would be 60 seconds behind.
    m_clock.advanceMs(60000);
    runEditor(QStringLiteral("alpha"), [](EditOneUser_Account *ed) {
        QCOMPARE(ed->windowTitle(), QStringLiteral("Editing user account: alpha"));
        QCOMPARE(ed->form()->tabWidget->count(), 8);
        ok(ed);
    });
    // Looked up again so that the checks apply to whatever the store holds at index 0 after the
    // edit.
    a = m_store->getUserAt(0);
    QCOMPARE(a->name, QStringLiteral("alpha"));
    QCOMPARE(a->password, kEditorPw);
    QCOMPARE(a->storedPassword, toBase64Text(kEditorPw));
    QCOMPARE(a->connectionLimit, 3);
    // The account went in with Y for all three, so this shows that OK writes the field anew
    // instead of keeping what was there.
    QCOMPARE(a->emailList, QStringLiteral("1D=N,1W=N,1M=N"));
    QCOMPARE(a->lastEditTime.toUTC(), m_clock.nowUtc());
    QCOMPARE(a->byAgent, (UserRestriction{3, QStringLiteral("A2"), QString(), QStringLiteral("UseCaseSens=1")}));
    QCOMPARE(a->byBase, (UserRestriction{5, QString(), QStringLiteral("BASE1"), QStringLiteral("NoNearPassThrough=1")}));
    QScopedPointer<QSettings> file(accountsFile());
    // Restrictions are filed under the account's id and not its name, with a subgroup for each
    // kind and a key for each list.
    const QString group = a->id + QStringLiteral("/byBase/");
    QCOMPARE(file->value(group + QStringLiteral("prevent")).toString(), QStringLiteral("BASE1"));

    // The operator's pass-through stays his.
    a->byBase.details = QStringLiteral("NoNearPassThrough=0");
    runEditor(QStringLiteral("alpha"), [](EditOneUser_Account *ed) {
        // The box follows the stored option: 1 opens it checked and 0 unchecked. An account that
        // stores no such option opens checked as well, as restrictionLists() shows.
        QVERIFY(!ed->form()->chkBx_Bases_noNEARpassThrough->isChecked());
        ok(ed);
    });
    QCOMPARE(m_store->getUserAt(0)->byBase.details, QStringLiteral("NoNearPassThrough=0"));
}

// The status line above the fields keeps its room: its one- and two-line
// notes (bold words included) move no field as the operator types.
void TestAccountEditor::fieldsStayPutAsTheStatusChanges()
{
    runEditor(QStringLiteral("alpha"), [](EditOneUser_Account *ed) {
        Ui::EditOneUser_Account *f = ed->form();
        // Measures against the editor and not the direct parent, so a shift in any layout in
        // between counts too. Handling one layout request can post another for an enclosing
        // widget, hence the three rounds.
        const auto top = [&] {
            // What the event loop does next: the layouts take the label's new size.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return f->lnEdtUserName->mapTo(ed, QPoint()).y();
        };
        // The reference position is taken with an empty label, the case in which a label without
        // reserved room would be smallest.
        f->basic_StatusLabel->clear();
        const int at = top();
        struct Step
        {
            const char *name, *password, *note;
        };
        const QList<Step> steps = {
            {"gamma", "pa#ss", "<br>Invalid Password input"},
            {"beta", "pa#ss", "<br><font color=red><b>Duplicate</b>"},
            {"gamma", "Good-pw1", ""},
        };
        for (const Step &step : steps) {
            // In the second step the password is the same as before, so QLineEdit reports no text
            // change for it. The name is then the last line changed, and the note on the label is
            // the one about the name.
            f->lnEdtUserName->setText(QLatin1String(step.name));
            f->lnEdtPassword->setText(QLatin1String(step.password));
            // Any text contains the empty string, so for the last step only the position check
            // below means anything.
            QVERIFY2(f->basic_StatusLabel->text().contains(QLatin1String(step.note)),
                     qPrintable(f->basic_StatusLabel->text()));
            QCOMPARE(top(), at);
        }
        cancel(ed);
    });
}

void TestAccountEditor::lineChecks_data()
{
    // Each row gives the two typed lines, whether OK should be on afterwards, and a piece of the
    // note. An empty message means the note is not checked. The account being edited is alpha, so
    // beta is the one to collide with.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("connections");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<QString>("message");
    QTest::newRow("free") << "gamma" << "5" << true << "";
    QTest::newRow("duplicate") << "beta" << "5" << false << "<b>Duplicate</b>";
    QTest::newRow("case twin") << "BETA" << "5" << false << "differing only in the <b>Capitalization</b>";
    QTest::newRow("similar") << "bet" << "5" << false << "very similar to:<br><font color=green><b><i>beta</i>";
    // Like bet, this is the start of beta when case is ignored, yet it is accepted: the likeness
    // check refuses the three letters but not the two.
    QTest::newRow("two-letter twin") << "BE" << "5" << true << "";
    QTest::newRow("leading digit") << "9lives" << "5" << false << "not to start a User Name with a digit";
    QTest::newRow("one letter") << "q" << "5" << false << "Invalid <b>User Name</b>, too short.";
    QTest::newRow("dot and underscore") << "a._b" << "5" << false << "Invalid <b>User Name</b>";
    QTest::newRow("41 characters kept at 40") << QString(41, QLatin1Char('k')) << "5" << true << "";
    // These rows probe the ends of the range: 0 and 10000 are refused, while 9999 is still
    // accepted.
    QTest::newRow("count 0") << "gamma" << "0" << false << "Invalid Connections Cnt";
    QTest::newRow("count 9999") << "gamma" << "9999" << true << "";
    QTest::newRow("count 10000") << "gamma" << "10000" << false << "Invalid Connections Cnt";
}

void TestAccountEditor::lineChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, connections);
    QFETCH(bool, okEnabled);
    QFETCH(QString, message);
    runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
        Ui::EditOneUser_Account *f = ed->form();
        // The line edited last decides OK, as the operator would see it.
        if (connections == QLatin1String("5")) {
            // A count of 5 marks a row about the name, so the name goes in last. In the other rows
            // the valid name gamma goes first and the count under test decides.
            f->lnEdtConnections->setText(connections);
            f->lnEdtUserName->setText(name);
        } else {
            f->lnEdtUserName->setText(name);
            f->lnEdtConnections->setText(connections);
        }
        QCOMPARE(f->buttonBox->button(QDialogButtonBox::Ok)->isEnabled(), okEnabled);
        if (!message.isEmpty())
            QVERIFY2(f->basic_StatusLabel->text().contains(message), qPrintable(f->basic_StatusLabel->text()));
        cancel(ed);
    });
    // Every row ends in Cancel, so the stored name must be unchanged even where the new one was
    // acceptable.
    QCOMPARE(m_store->getUserAt(0)->name, QStringLiteral("alpha"));
}

// A new account opens with its name line focused: what is typed names it;
// Enter with a line missing says what is missing and keeps the editor open;
// once all three lines are good, Enter adds the account.
void TestAccountEditor::newAccountByKeyboard()
{
    runEditor(QString(), [](EditOneUser_Account *ed) {
        Ui::EditOneUser_Account *f = ed->form();
        // Focus arrives through the event loop after the window is shown, so this waits for it
        // instead of checking once.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->lnEdtUserName));
        QVERIFY(f->basic_StatusLabel->text().isEmpty());
        // The keypad's Enter as the main one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(ed->isVisible());
        QCOMPARE(f->basic_StatusLabel->text(), QStringLiteral("Enter a User Name and Password"));
        // Typed into whatever has the focus, not into the name line directly. The next check thus
        // also proves that the refused Enter left the focus where it was.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("gamma"));
        QCOMPARE(f->lnEdtUserName->text(), QStringLiteral("gamma"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(ed->isVisible());
        QVERIFY2(f->basic_StatusLabel->text().contains(QStringLiteral("Please provide a <b>Password</b>")),
                 qPrintable(f->basic_StatusLabel->text()));
        // The test never fills in the connections line. The acceptance below shows that a new
        // account opens with a count that already passes.
        f->lnEdtPassword->setFocus();
        QTest::keyClicks(f->lnEdtPassword, QStringLiteral("Gamma-Pw-7"));
        QTest::keyClick(f->lnEdtPassword, Qt::Key_Return);
        QVERIFY(!ed->isVisible());
        // Being hidden would also be true of a cancelled editor, so the result is checked as well.
        QCOMPARE(ed->result(), int(QDialog::Accepted));
    });
    const int at = m_store->findUserIndexByLabel(QStringLiteral("gamma"));
    QVERIFY(at >= 0);
    QCOMPARE(m_store->getUserAt(at)->password, QStringLiteral("Gamma-Pw-7"));
}

// The use summary gives a connection's time of day with one colon between
// minutes and seconds, for the current connection and the prior one.
void TestAccountEditor::useSummaryTimes()
{
    UserAccount *a = m_store->getUserAt(0);
    a->connectionsLifetime = 4;
    // Given as local time, because the expected text shows the same hour whatever zone the machine
    // is in.
    a->lastUse = QDateTime(QDate(2024, 3, 9), QTime(9, 52, 36), Qt::LocalTime);
    runEditor(QStringLiteral("alpha"), [](EditOneUser_Account *ed) {
        const QString text = ed->form()->lbUser_UseSummary->text();
        QVERIFY2(text.contains(QStringLiteral("<b>Prior</b> Connection Ended: </td><td>March 09 2024 at 09:52:36 am<")),
                 qPrintable(text));
        cancel(ed);
    });
    aClient *c = makeClient(m_store.data(), QStringLiteral("alpha"), kEditorPw, QStringLiteral("BASE1"), 1);
    m_clients.append(c);
    QVERIFY(m_store->addConnection(QPointer<aClient>(c)) > 0);
    // Set after the connection is made, so that this known time is the one shown. The second of 9
    // also checks that single digits are padded.
    m_store->getUserAt(0)->lastUse = QDateTime(QDate(2024, 3, 10), QTime(11, 5, 9), Qt::LocalTime);
    runEditor(QStringLiteral("alpha"), [](EditOneUser_Account *ed) {
        // Runs the periodic refresh by hand, so the test need not wait for the timer and checks
        // the text as refreshed.
        ed->onTimerTimeout();
        const QString text = ed->form()->lbUser_UseSummary->text();
        QVERIFY2(text.contains(QStringLiteral("<b>Current</b> Connection Started: </td><td>March 10 at 11:05:09 am<")),
                 qPrintable(text));
        cancel(ed);
    });
}

void TestAccountEditor::restrictionLists()
{
    UserAccount *a = m_store->getUserAt(0);
    // The doubled and the trailing comma are deliberate. Empty entries must vanish, and the list
    // comes back sorted as A2,B1.
    a->byAgent = {0, QStringLiteral("B1,,A2,"), QString(), QString()};
    // A2 is both known to the host and held by the account, while B1 is only held. The lower-case
    // alpha is there to show that the order goes by character code, which puts it after Zeta.
    m_host.agents = QStringList{QStringLiteral("A2"), QStringLiteral("A1"), QStringLiteral("alpha"), QStringLiteral("Zeta")};
    a->byBase = {3, QStringLiteral("BASE2"), QString(), QString()};
    runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
        Ui::RestrictionTab &t = ed->form()->agents;
        // Loaded with the hide option on.
        QCOMPARE(itemTexts(t.allowList, true), (QStringList{"A2", "B1"}));
        QVERIFY(!t.allowBox->isEnabled());
        // On, with the allow list: only the allow box takes input.
        t.onOff->setChecked(true);
        // setChecked() on a group box does not emit clicked, so the signal an operator's click
        // would cause is sent by hand.
        emit t.onOff->clicked(true);
        QVERIFY(t.allowBox->isEnabled());
        QVERIFY(!t.preventBox->isEnabled());
        QVERIFY(!t.hide->isChecked());
        t.hide->click();
        t.hide->click(); // off: every name comes back, in code-unit order
        // The list is the host's four names joined with the account's own, and A2 appears once:
        // five rows in all.
        QCOMPARE(itemTexts(t.allowList), (QStringList{"A1", "A2", "B1", "Zeta", "alpha"}));
        QCOMPARE(checkedTexts(t.allowList), (QStringList{"A2", "B1"}));
        QCOMPARE(t.allowList->item(0)->toolTip(), QString());
        // B1 is held by the account but unknown to the host, so it gets a dash tooltip in place of
        // a detail.
        QCOMPARE(t.allowList->item(2)->toolTip(), QStringLiteral("--"));
        // A click kept through a hide toggle; Restore brings back what was stored.
        t.allowList->item(0)->setCheckState(Qt::Checked);
        t.hide->click();
        QCOMPARE(itemTexts(t.allowList, true), (QStringList{"A1", "A2", "B1"}));
        QVERIFY(!t.allowRestore->isEnabled());
        t.allowAll->click();
        // All five rows are ticked, including those hidden a moment ago. The button also turns the
        // hide option off and makes Restore available.
        QCOMPARE(checkedTexts(t.allowList).size(), 5);
        QVERIFY(!t.hide->isChecked());
        QVERIFY(t.allowRestore->isEnabled());
        t.allowNone->click();
        QVERIFY(checkedTexts(t.allowList).isEmpty());
        t.allowRestore->click();
        // Restore goes back to the stored list, so A1, ticked by hand earlier, is dropped as well.
        QCOMPARE(checkedTexts(t.allowList), (QStringList{"A2", "B1"}));
        // The prevent list instead.
        t.preventMode->click();
        QVERIFY(!t.allowBox->isEnabled());
        QVERIFY(t.preventBox->isEnabled());
        // The prevent list has its own rows. B1 belongs to the allow list only, so the order here
        // is A1, A2, Zeta, alpha and Zeta is at index 2.
        QCOMPARE(t.preventList->item(2)->text(), QStringLiteral("Zeta"));
        t.preventList->item(2)->setCheckState(Qt::Checked);

        // Bases: annotations are cut when handed back.
        Ui::RestrictionTab &b = ed->form()->bases;
        QVERIFY(b.onOff->isChecked());
        b.hide->click();
        // The held BASE2 and the host's annotated name differ as text, so they take separate rows.
        QCOMPARE(itemTexts(b.allowList), (QStringList{"BASE1", "BASE2", "BASE2 (offline)"}));
        QCOMPARE(b.allowList->item(0)->toolTip(), QStringLiteral("details of BASE1"));
        b.allowList->item(2)->setCheckState(Qt::Checked);
        ok(ed);
    });
    a = m_store->getUserAt(0);
    // The restriction went in as 0, off. It was turned on and switched to its prevent list, which
    // gives 5.
    QCOMPARE(a->byAgent.mode, 5);
    // The allow list is kept although the prevent list is now the one in force, so switching modes
    // does not lose it.
    QCOMPARE(a->byAgent.allow, QStringLiteral("A2,B1"));
    QCOMPARE(a->byAgent.prevent, QStringLiteral("Zeta"));
    // Both BASE2 rows were ticked. Cutting the annotation leaves the same name twice, and equal
    // names are not merged at this point.
    QCOMPARE(a->byBase.allow, QStringLiteral("BASE2,BASE2"));
    // Without the item the lists hold for NEAR mount points: the box opens
    // checked and says so.
    QCOMPARE(a->byBase.details, QStringLiteral("NoNearPassThrough=1"));
}

void TestAccountEditor::addedEntriesAreNormalised()
{
    UserAccount *a = m_store->getUserAt(0);
    // A "-" entry the account held is shown and handed back with ":".
    a->byMac = {3, QStringLiteral("AA-BB-CC-DD-EE-FF"), QString(), QString()};
    // With no addresses from the host, the list shows only what the account holds or the test
    // adds.
    m_host.macs = QStringList();
    runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
        Ui::EditOneUser_Account *f = ed->form();
        QCOMPARE(itemTexts(f->macs.allowList), (QStringList{"AA:BB:CC:DD:EE:FF"}));
        f->ips.onOff->setChecked(true);
        emit f->ips.onOff->clicked(true);
        f->ips.allowAdd->click();
        answerAdd(ed, QStringLiteral("192.168.1.2"));
        QCOMPARE(checkedTexts(f->ips.allowList), (QStringList{"192.168.001.002"}));
        QCOMPARE(f->ips.allowList->item(f->ips.allowList->count() - 1)->toolTip(), QStringLiteral("User added"));
        f->macs.allowAdd->click();
        answerAdd(ed, QStringLiteral("00-1a-2b-3c-4d-5e"));
        // Adding the same again changes nothing.
        f->macs.allowAdd->click();
        answerAdd(ed, QStringLiteral("00:1A:2B:3C:4D:5E"));
        // The address was entered with dashes and small letters, then again in its final form.
        // Both become the same entry, so there is only one new row. It goes at the end, even
        // though it would sort before the first.
        QCOMPARE(itemTexts(f->macs.allowList), (QStringList{"AA:BB:CC:DD:EE:FF", "00:1A:2B:3C:4D:5E"}));
        // The validator refuses what is no address.
        f->ips.allowAdd->click();
        UserDataDialog *d = ed->findChildren<UserDataDialog *>().last();
        // Typed by key so that the validator sees each character. Three parts are a possible
        // beginning of an address and can be typed, but they are not acceptable input.
        QTest::keyClicks(d->lineEdit(), QStringLiteral("1.2.3"));
        QVERIFY(!d->lineEdit()->hasAcceptableInput());
        d->reject();
        ok(ed);
    });
    a = m_store->getUserAt(0);
    QCOMPARE(a->byMac.allow, QStringLiteral("AA:BB:CC:DD:EE:FF,00:1A:2B:3C:4D:5E"));
    QCOMPARE(a->byIP.allow, QStringLiteral("192.168.001.002"));
    QCOMPARE(a->byIP.prevent, QString());
}

void TestAccountEditor::useTimeButtons_data()
{
    QTest::addColumn<QString>("details");
    QTest::addColumn<double>("hours");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("remainingLabel");
    // These options are the same before and after in all rows: the buttons may change only the two
    // times in front of them.
    const QString opts = QStringLiteral(",autoRandE=0,emailOnAdd=1,emailOnPast=1,emailAt20=1,emailAt50=0,persistUntilD=0");
    // Everything granted has been used, so the count starts afresh: 40 hours are 144000 seconds,
    // and the used time goes back to 0.
    QTest::newRow("add after all used") << "timeP=3600,timeU=3600" + opts << 40.0 << "pBt_Add"
                                        << "timeP=144000,timeU=0" + opts << "";
    // An hour is still left, so the new hour is added to the grant, 7200 + 3600 = 10800, and the
    // used 3600 seconds stay.
    QTest::newRow("add to remainder") << "timeP=7200,timeU=3600" + opts << 1.0 << "pBt_Add"
                                      << "timeP=10800,timeU=3600" + opts << "";
    // Reset replaces the grant with 10 hours, 36000 seconds. The used 5000 are below that and are
    // kept.
    QTest::newRow("reset keeps used") << "timeP=40000,timeU=5000" + opts << 10.0 << "pBt_ResetAccountTime"
                                      << "timeP=36000,timeU=5000" + opts << "";
    // Here the used 40000 seconds exceed the new grant of 36000, so the used time is cleared
    // instead of leaving the account overdrawn.
    QTest::newRow("reset over used") << "timeP=50000,timeU=40000" + opts << 10.0 << "pBt_ResetAccountTime"
                                     << "timeP=36000,timeU=0" + opts << "";
    // Zero ignores the 10 hours in the box and clears both times.
    QTest::newRow("zero") << "timeP=50000,timeU=100" + opts << 10.0 << "pBt_ZeroAccountTime"
                          << "timeP=0,timeU=0" + opts << "Unused";
}

void TestAccountEditor::useTimeButtons()
{
    QFETCH(QString, details);
    QFETCH(double, hours);
    QFETCH(QString, button);
    QFETCH(QString, stored);
    QFETCH(QString, remainingLabel);
    UserAccount *a = m_store->getUserAt(0);
    a->byUse = {1, QString(), QString(), details};
    AccountEditorResults seen;
    runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
        Ui::EditOneUser_Account *f = ed->form();
        QVERIFY(f->gb_TimedUseOnOff->isChecked());
        f->spin_AccountTimeToAdd->setValue(hours);
        // The data row carries the button's object name, so one test body serves all three
        // buttons.
        ed->findChild<QPushButton *>(button)->click();
        if (!remainingLabel.isEmpty())
            QCOMPARE(f->lb_UseTime_Remaining->text(), remainingLabel);
        // Expected after any of the three buttons, including the one that takes all time away.
        QVERIFY(ed->isTimeAdded());
        ok(ed);
    });
    QCOMPARE(m_store->getUserAt(0)->byUse.details, stored);
}

void TestAccountEditor::secondsUsedWhileOpenAreBooked()
{
    const QString opts = QStringLiteral(",autoRandE=0,emailOnAdd=1,emailOnPast=1,emailAt20=1,emailAt50=0,persistUntilD=0");
    // Both ways of closing the editor must give the same figure. Each round starts again from 1000
    // used seconds and connects a new client.
    for (const bool accept : {true, false}) {
        UserAccount *a = m_store->getUserAt(0);
        a->byUse = {1, QString(), QString(), "timeP=36000,timeU=1000" + opts};
        aClient *c = makeClient(m_store.data(), QStringLiteral("alpha"), kEditorPw, QStringLiteral("BASE1"), m_clients.size() + 1);
        m_clients.append(c);
        QVERIFY(m_store->addConnection(QPointer<aClient>(c)) > 0);
        runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
            // The client is connected for two minutes and leaves while the editor is open, so the
            // store books 1000 + 120 = 1120 seconds. OK must not overwrite this with the 1000 the
            // editor loaded, and Cancel must not undo it.
            m_clock.advanceMs(120000);
            m_store->removeConnection(QPointer<aClient>(c));
            if (accept)
                ok(ed);
            else
                cancel(ed);
        });
        // The comma after 1120 is part of the check, as a longer number such as 11200 would
        // otherwise match too.
        QVERIFY2(m_store->getUserAt(0)->byUse.details.startsWith(QStringLiteral("timeP=36000,timeU=1120,")),
                 qPrintable(m_store->getUserAt(0)->byUse.details));
    }
}

void TestAccountEditor::endTimeLoadAndRoundTrip()
{
    // A fixed zone away from UTC makes mix-ups visible: 23:30 UTC on 1 July is 01:30 on 2 July in
    // Berlin, so even the dates differ.
    qputenv("TZ", "Europe/Berlin");
    UserAccount *a = m_store->getUserAt(0);
    const QDateTime end = QDateTime(QDate(2024, 7, 1), QTime(23, 30), Qt::UTC).toLocalTime();
    // The end time is stored as milliseconds since the epoch and so does not depend on the zone.
    a->byTime = {1, QString(), QString(), QStringLiteral("EndTimeMsec=%1").arg(end.toMSecsSinceEpoch())};
    a->endTime = end;
    UserAccount *b = m_store->getUserAt(1);
    b->byTime = {0, QString(), QString(), QString()};
    b->endTime = QDateTime();
    runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
        QCOMPARE(ed->form()->DTE_lastAllowedConnectTime->dateTime(), end);
        QVERIFY(ed->form()->lbTimeRemaining->text().contains(QStringLiteral("to go")));
        ed->form()->cboBox_AddTime->setCurrentIndex(7);
        // Setting the index from code does not emit activated, which is sent only for a user's
        // choice, so the test sends it.
        emit ed->form()->cboBox_AddTime->activated(7); // 3 months: 7,905,600 s
        ok(ed);
    });
    QCOMPARE(m_store->getUserAt(0)->endTime.toMSecsSinceEpoch(), end.addSecs(7905600).toMSecsSinceEpoch());
    QCOMPARE(m_store->getUserAt(0)->byTime.details,
             QStringLiteral("EndTimeMsec=%1").arg(end.addSecs(7905600).toMSecsSinceEpoch()));
    // No end time: one default lease ahead, the cross while the restriction is off.
    runEditor(QStringLiteral("beta"), [&](EditOneUser_Account *ed) {
        // 31556736 seconds are 365.24 days, so the offered date falls a year ahead, on 10 March
        // 2025. Only dates are compared.
        QCOMPARE(ed->form()->DTE_lastAllowedConnectTime->date(),
                 m_clock.nowUtc().toLocalTime().addSecs(31556736).date());
        QCOMPARE(ed->form()->lbTimeRemaining->text(), QStringLiteral("Not active"));
        cancel(ed);
    });
    qunsetenv("TZ");
}

void TestAccountEditor::geoAreaTexts()
{
    struct Row
    {
        double radiusKm;
        const char *text;
    };
    // The rows step through the forms the text takes as the area grows. A radius of 5 km gives
    // 78.54 sq km with plain hectares; 100 km switches to thousands and adds miles; 200 km drops
    // the decimals; 250 km gives only the warning.
    const Row rows[] = {
        {5, "Enclosing: 78.54 sq kMeters, 7,853.98 sq hectares, 19,407.61 sq acres"},
        {100, "Enclosing: 3,141.6 sq <b>k</b>hectares, 7,763.0 sq <b>k</b>acres 12,129.8 sq miles"},
        {200, "Enclosing: 12,566 sq <b>k</b>hectares, 31,052 sq <b>k</b>acres 48,519 sq miles"},
        {250, "VERY BIG: 19,635.0 sq <b>k</b> hectares, Possible Typo?"},
    };
    for (const Row &r : rows) {
        // Pi times the radius squared, worked out in metres and divided by a million to give
        // square kilometres.
        const double km2 = r.radiusKm * 1000 * 3.141592653589793 * r.radiusKm * 1000 / 1e6;
        QCOMPARE(EditOneUser_Account::areaText(km2), QString::fromLatin1(r.text));
    }
    QCOMPARE(EditOneUser_Account::areaText(0), QStringLiteral("Enclosing: Nothing, no area, set values."));
}

void TestAccountEditor::geoDetailsAndMapPage()
{
    UserAccount *a = m_store->getUserAt(0);
    // A region type with a capital C loads as a rectangle.
    a->byGeo = {1, QString(), QString(),
                QStringLiteral("regionType=Circle,cirPtLat=1,cirPtLon=2,radius=3,rectN=10,rectS=5,rectE=20,rectW=15")};
    runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
        Ui::EditOneUser_Account *f = ed->form();
        QVERIFY(f->rb_GeoRestrct_UseRect->isChecked());
        QVERIFY(f->btn_ShowGeoMap->isEnabled());
        f->rb_GeoRestrct_UseCircle->click();
        f->dSpin_GeoLat->setValue(45.5);
        f->dSpin_GeoLong->setValue(-73.25);
        f->dSpin_GeoRadius->setValue(12.5);
        // Clears the rectangle so that the stored text is fully known: both shapes are written to
        // the details, whichever one is selected.
        for (QDoubleSpinBox *s : {f->dSpin_GeoNorth, f->dSpin_GeoSouth, f->dSpin_GeoEast, f->dSpin_GeoWest})
            s->setValue(0);
        f->btn_ShowGeoMap->click();
        QCOMPARE(f->lb_ShowGeoMap->text(), QStringLiteral("Sent to Doc viewer."));
        QFile page(ed->mapPagePath());
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray html = page.readAll();
        QVERIFY(html.startsWith('<'));
        QVERIFY(html.contains("\"lat\":45.500000,\"lon\":-73.250000,\"radiusKm\":12.500"));
        QCOMPARE(m_host.shown, (QStringList{QStringLiteral("Geo-Fence|") + ed->mapPagePath()}));
        // Headless: written, and the path said.
        m_host.viewer = false;
        f->btn_ShowGeoMap->click();
        QVERIFY(f->lb_ShowGeoMap->text().contains(QStringLiteral("geoFrence.html")));
        // A file where the pages folder should be.
        QFile blocker(m_dir->filePath(QStringLiteral("blocked")));
        // A plain file with the name of the pages folder makes writing the page fail, and the
        // editor must report that.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_host.pages = blocker.fileName();
        f->btn_ShowGeoMap->click();
        QVERIFY(f->lb_ShowGeoMap->text().startsWith(QStringLiteral("Unable to write the map page")));
        // A failed map page does not stand in the way of saving: OK still stores the circle.
        ok(ed);
    });
    QCOMPARE(m_store->getUserAt(0)->byGeo.details,
             QStringLiteral("regionType=circle,cirPtLat=45.5000,cirPtLon=-73.2500,radius=12.500,rectN=0.0000,"
                            "rectS=0.0000,rectE=0.0000,rectW=0.0000"));
    QVERIFY(m_store->getUserAt(0)->geoActive);
    // The form takes the radius in kilometres, while the active region holds metres: 12.5 becomes
    // 12500.
    QCOMPARE(m_store->getUserAt(0)->geoCircle.height, 12500.0);
}

void TestAccountEditor::refreshFollowsTheStoreById()
{
    // B's stored end time is in the past; A's is in the future.
    UserAccount *a = m_store->getUserAt(0);
    UserAccount *b = m_store->getUserAt(1);
    a->byTime = {1, QString(), QString(), QString()};
    a->endTime = m_clock.nowUtc().toLocalTime().addDays(10);
    a->timeDisabled = false;
    // B's restriction is off and its stored end time lies ten days ahead. Only the editor's tab is
    // moved into the past below, so B must not end up disabled.
    b->byTime = {0, QString(), QString(), QString()};
    b->endTime = m_clock.nowUtc().toLocalTime().addDays(10);
    const QString bId = b->id;
    // Behind B: where B's old index points once A is gone.
    UserAccount *c = add(QStringLiteral("gamma"));
    c->byTime = {0, QString(), QString(), QString()};
    const QString cId = c->id;
    runEditor(QStringLiteral("beta"), [&](EditOneUser_Account *ed) {
        // Moving B's end time into the past on the tab changes nothing stored.
        ed->form()->chkBx_RestrictByTime->click();
        ed->form()->DTE_lastAllowedConnectTime->setDateTime(m_clock.nowUtc().toLocalTime().addDays(-1));
        ed->onTimerTimeout();
        QVERIFY(ed->form()->lbTimeRemaining->text().contains(QStringLiteral("ago")));
        // Removing A, which comes first in the store, moves B's index.
        m_store->removeAccountByName(QStringLiteral("alpha"));
        // With alpha gone, index 1 means gamma. A refresh that went by the old index would act on
        // the wrong account, so both beta and gamma are checked.
        ed->onTimerTimeout();
        ed->onTimerTimeout();
        QCOMPARE(m_store->getUserCount(), 2);
        QVERIFY(!m_store->findUserById(bId)->timeDisabled);
        QVERIFY(!m_store->findUserById(cId)->timeDisabled);
        cancel(ed);
    });
    QCOMPARE(m_store->findUserById(bId)->byTime.mode, 0);
    QVERIFY(!m_store->findUserById(bId)->timeDisabled);

    // Removing B itself: OK goes off and nothing is created again.
    runEditor(QStringLiteral("beta"), [&](EditOneUser_Account *ed) {
        m_store->removeAccountByName(QStringLiteral("beta"));
        ed->onTimerTimeout();
        QVERIFY(!ed->form()->buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(ed->form()->basic_StatusLabel->text().contains(QStringLiteral("removed")));
        // The button is disabled and a click would do nothing, so the slot is called directly. It
        // has to refuse by itself and leave the editor open.
        ed->on_buttonBox_accepted();
        QVERIFY(ed->isVisible());
        ed->accept(); // even a forced accept stores nothing
    });
    QCOMPARE(m_store->getUserNames(), (QStringList{"gamma"}));
    QVERIFY(m_dialog->statusLabel()->text().contains(QStringLiteral("was removed while it was being edited")));
}

void TestAccountEditor::ownerPickAndCreate()
{
    // "Bobby" comes first in the store and begins with "Bob"; two customers
    // share the name "Twin".
    QStringList ids;
    // The place in this list is also the index into ids, which the picks below refer to.
    for (const char *nick : {"Bobby", "Bob", "Fullco", "Twin", "Twin"}) {
        Customer c(m_customers->nextCustomerId());
        c.nickname = QLatin1String(nick);
        if (c.nickname == QLatin1String("Fullco")) {
            // One place and one holder make this customer full, so the pick list marks its entry
            // and the editor refuses it.
            c.maxUsers = 1;
            c.setUsers({QStringLiteral("someone (UA009999)")});
        }
        QVERIFY(m_customers->acceptEdit(c, true));
        ids << c.id;
    }
    const QString alphaId = m_store->getUserAt(0)->id;
    // Opens the pick list with its button, chooses the entry of the customer
    // (by its place among the entries of that text) and presses OK or Cancel.
    auto pick = [&](EditOneUser_Account *ed, const QString &text, int nth, bool ok) {
        ed->form()->pbCustAssign->click();
        UserDataDialog *d = ed->findChildren<UserDataDialog *>().last();
        QComboBox *combo = d->comboBox();
        int at = -1;
        for (int i = 0, seen = 0; i < combo->count() && at < 0; ++i) {
            // Compares the whole text, so Bob does not match Bobby. The counter goes up only on a
            // match: with nth 1 the first Twin is passed over and the second taken.
            if (combo->itemText(i) == text && seen++ == nth)
                at = i;
        }
        QVERIFY2(at >= 0, qPrintable(text));
        // The entry's tooltip shows the customer's details, not its name and id again.
        const QString tip = combo->itemData(at, Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QLatin1String("Customer<br>Name:")), qPrintable(tip));
        combo->setCurrentIndex(at);
        QDialogButtonBox *box = d->findChild<QDialogButtonBox *>();
        // Here ok is the lambda's own parameter, which hides the helper of that name.
        box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    };

    const struct {
        const char *text;
        int nth;
        int owner; // index into ids; -1: refused
    } picks[] = {{"Bob", 0, 1}, {"Bobby", 0, 0}, {"Twin", 1, 4}, {"Twin", 0, 3}, {"[Max FULL] Fullco", 0, -1}};
    for (const auto &c : picks) {
        runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
            pick(ed, QLatin1String(c.text), c.nth, true);
            if (c.owner < 0) {
                QVERIFY(ed->form()->basic_StatusLabel->text().contains(QStringLiteral("Not able to assign the value")));
            } else {
                QCOMPARE(ed->form()->lb_CAvalue->text(), ids.at(c.owner));
                QVERIFY(ed->form()->basic_StatusLabel->text().contains(QStringLiteral("Assigned to a Customer Account")));
            }
            ok(ed);
        });
        // CA000000 is the owner value of an account that belongs to no customer. A refused pick
        // leaves it in place even though the editor is then accepted.
        const QString expected = c.owner < 0 ? QStringLiteral("CA000000") : ids.at(c.owner);
        QCOMPARE(m_store->getUserAt(0)->owner, expected);
        if (c.owner < 0)
            continue;
        // Only the chosen customer holds the account.
        for (int i = 0; i < ids.size(); ++i) {
            if (i == 2)
                continue; // Fullco keeps its own
            // A customer lists its users as the name followed by the id in brackets, so the link
            // is checked from the customer's side as well.
            const bool holds = m_customers->findCustomer(ids.at(i))->getUserList().contains(
                QStringLiteral("alpha (%1)").arg(alphaId));
            QCOMPARE(holds, i == c.owner);
        }
        // Ownership is recorded in two places, the account and the customer's user list. Both are
        // undone so that the next pick starts from an account without an owner.
        m_store->getUserAt(0)->owner = QStringLiteral("CA000000");
        m_customers->assignUserToCustomer(QStringLiteral("CA000000"), QStringLiteral("alpha"), alphaId, false);
    }

    // A pick cancelled, or an editor cancelled after a pick, changes nothing.
    runEditor(QStringLiteral("alpha"), [&](EditOneUser_Account *ed) {
        pick(ed, QStringLiteral("Bob"), 0, false);
        QVERIFY(ed->form()->basic_StatusLabel->text().contains(QStringLiteral("No Customer Account was selected")));
        pick(ed, QStringLiteral("Bob"), 0, true);
        QCOMPARE(ed->form()->lb_CAvalue->text(), ids.at(1));
        cancel(ed);
    });
    QCOMPARE(m_store->getUserAt(0)->owner, QStringLiteral("CA000000"));
    QVERIFY(m_customers->findCustomer(ids.at(1))->getUserList().isEmpty());

    // Create: the new customer's editor runs until it closes. Cancelled, no
    // customer is made and the owner stays; saved, the new customer owns the
    // account once the user editor is accepted.
    const int before = m_customers->customerCount();
    const auto create = [&](EditOneUser_Account *ed, bool save) {
        // The click below returns only when the customer editor has closed, so the answer is
        // queued first, in the same way as in runEditor().
        QTimer::singleShot(0, this, [&, save]() {
            auto *list = ed->findChild<CustomerListDialog *>();
            QVERIFY(list && list->editor());
            // The customer list serves only to run the editor and must not appear on screen
            // itself.
            QVERIFY(!list->isVisible());
            EditOneCustomer_Account *ce = list->editor();
            ce->valueItem(0, 0)->setText(1, QStringLiteral("Newco"));
            ce->valueItem(2, 1)->setText(1, QStringLiteral("boss@newco.example"));
            ce->findChild<QPushButton *>(save ? QStringLiteral("pshBt_Save") : QStringLiteral("pshBt_Cancel"))->click();
        });
        ed->form()->pb_EditCust->click();
    };
    runEditor(QStringLiteral("beta"), [&](EditOneUser_Account *ed) {
        create(ed, false);
        QCOMPARE(ed->form()->lb_CAvalue->text(), QStringLiteral("CA000000"));
        ok(ed);
    });
    QCOMPARE(m_customers->customerCount(), before);
    QCOMPARE(m_store->getUserAt(1)->owner, QStringLiteral("CA000000"));
    QString created;
    runEditor(QStringLiteral("beta"), [&](EditOneUser_Account *ed) {
        create(ed, true);
        // The new id is shown before the user editor is accepted, and it is kept here to compare
        // with what OK stores.
        created = ed->form()->lb_CAvalue->text();
        ok(ed);
    });
    QCOMPARE(m_customers->customerCount(), before + 1);
    QVERIFY(created.startsWith(QStringLiteral("CA")) && !ids.contains(created));
    // The new customer is added at the end, so the earlier count is its index.
    QCOMPARE(m_customers->getCustomerAt(before)->id, created);
    QCOMPARE(m_store->getUserAt(1)->owner, created);
    QCOMPARE(m_customers->findCustomer(created)->getUserList().size(), 1);
}

void TestAccountEditor::nameTakenMeanwhileIsRefused()
{
    runEditor(QString(), [&](EditOneUser_Account *ed) {
        Ui::EditOneUser_Account *f = ed->form();
        QCOMPARE(ed->windowTitle(), QStringLiteral("Creating New user account "));
        f->lnEdtUserName->setText(QStringLiteral("delta"));
        // The title follows the typed name at the periodic refresh, which is run by hand here.
        ed->onTimerTimeout();
        QCOMPARE(ed->windowTitle(), QStringLiteral("Creating New user account delta"));
        f->btGenerate->click();
        QCOMPARE(f->lnEdtPassword->text().size(), 8);
        QVERIFY(f->lnEdtPassword->hasAcceptableInput());
        QCOMPARE(f->lnEdtPassword->echoMode(), QLineEdit::PasswordEchoOnEdit);
        f->lnEdtConnections->setText(QStringLiteral("2"));
        QVERIFY(f->buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
        // Put straight into the store after the name line has passed its check. OK is still
        // enabled, so the name has to be checked again when it is pressed.
        add(QStringLiteral("delta")); // taken while the editor is open
        ok(ed);
        QVERIFY(ed->isVisible());
        QVERIFY(f->basic_StatusLabel->text().contains(QStringLiteral("Duplicate")));
        f->lnEdtUserName->setText(QStringLiteral("delta2"));
        ok(ed);
        QVERIFY(!ed->isVisible());
    });
    // The account added directly comes before the one the editor made, so the order also shows
    // that only the second name was created by the edit.
    QCOMPARE(m_store->getUserNames(), (QStringList{"alpha", "beta", "delta", "delta2"}));
}

void TestAccountEditor::formShape()
{
    EditOneUser_Account ed(nullptr, m_store.data());
    QCOMPARE(ed.size(), QSize(574, 650));
    Ui::EditOneUser_Account *f = ed.form();
    // The bare form has ten tabs; giving it an account through setAccount() brings them down to
    // the eight an operator sees.
    QCOMPARE(f->tabWidget->count(), 10);
    QCOMPARE(f->tabWidget->tabPosition(), QTabWidget::West);
    QCOMPARE(f->buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    UserAccount working;
    m_store->editing().beginCreate(&working);
    ed.setAccount(&working, false, QStringLiteral("10 Hours"));
    QCOMPARE(f->tabWidget->count(), 8);
    QCOMPARE(f->tabWidget->tabText(7), QStringLiteral("Geography\nRestrictions"));
    // The form is shown first so that the tab bar has been laid out before its tabs are measured.
    ed.show();
    for (int i = 0; i < 8; ++i) {
        const QSize s = f->tabWidget->tabBar()->tabRect(i).size();
        QVERIFY2(s.width() >= 140 && s.height() >= 50, qPrintable(QStringLiteral("tab %1").arg(i)));
    }
    for (QGroupBox *g : {f->bases.onOff, f->agents.onOff, f->ips.onOff, f->macs.onOff, f->gb_TimedUseOnOff,
                         f->gb_GeoLimits})
        QVERIFY(!g->isChecked());
    QVERIFY(f->groupEmailOnEndTime->isChecked());
    struct Range
    {
        QDoubleSpinBox *box;
        double lo, hi;
    };
    // The circle's centre stops at 89 degrees of latitude, while the rectangle's edges may reach
    // the poles at 90.
    for (const Range &r : {Range{f->dSpin_GeoRadius, 0.1, 2000}, Range{f->dSpin_GeoLat, -89, 89},
                           Range{f->dSpin_GeoNorth, -90, 90}, Range{f->dSpin_GeoSouth, -90, 90},
                           Range{f->dSpin_GeoEast, -180, 180}, Range{f->spin_AccountTimeToAdd, 0, 50000}}) {
        QCOMPARE(r.box->minimum(), r.lo);
        QCOMPARE(r.box->maximum(), r.hi);
    }
    // The default handed to setAccount() selects the matching entry, whose text is padded with
    // leading spaces. The same default shows up as 10.0 in the hours box at the end.
    QCOMPARE(f->cboBox_DefaultTimeToAdd->currentText(), QStringLiteral("   10 Hours"));
    // init() does not clear this list, so pages opened in earlier tests are dropped here.
    m_host.helpPages.clear();
    f->macs.moreInfo->click();
    f->tbMoreInfoGeo->click();
    QCOMPARE(m_host.helpPages, (QStringList{QStringLiteral("kb/knowledge-base/restricting-users-by-mac/"),
                                            QStringLiteral("kb/knowledge-base/restricting-users-with-a-geo-fence/")}));
    QCOMPARE(f->spin_AccountTimeToAdd->value(), 10.0);

    // Pictures of the eight tabs, when asked for.
    const QString dir = qEnvironmentVariable("VESK_PICTURES");
    if (!dir.isEmpty()) {
        for (int i = 0; i < 8; ++i) {
            f->tabWidget->setCurrentIndex(i);
            ed.grab().save(QStringLiteral("%1/account-editor-tab%2.png").arg(dir).arg(i));
        }
    }
}

#include "common/testmain.h"
// The moc file is included after this because the class with Q_OBJECT is declared in a source file
// and not in a header.
VESK_TEST_MAIN(TestAccountEditor)
#include "tst_accounteditor.moc"
