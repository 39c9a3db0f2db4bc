// The customer windows on a real server, offscreen, with a recording
// prompt: a customer made, given users (one taken from another customer),
// a Read-Write password and a staff login, and saved; a cancelled edit; a
// removal; the staff login checks; the assignment filters; a taken
// nickname; and the accounts window's Owner button.
#include "support/customerfixture.h"

#include "accounts/useraccountstore.h"
#include "caster/server/loginchecks.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/slots/registrystatusslots.h"
#include "caster/serial/serialbasestation.h"
#include "caster/slots/slotkeeper.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "ui/customerlistdialog.h"
#include "ui/guidesktop.h"
#include "ui/reportmenus.h"
#include "ui/userseditdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Drives the customer, staff, assignment and report windows through their own slots and widgets,
// then checks what reached the store, its file, the user accounts, the reservations and the
// console. init() gives each case a new server with three users (al, bo, cy), the reservation
// RESV9 and a customer Other that owns al; cleanup() takes it down again. Customer list windows
// put their yes/no questions to the shared RecordingPrompt, whose answers a case queues before it
// presses a button. Nested windows are fetched through accessors such as editor() and
// assignDialog().
class RecordingPrompt : public AccountsPrompt
{
public:
    QStringList titles;
    QStringList texts;
    QList<bool> answers; // taken in order; No when none is left
    // Title and text are noted even when no answer is queued, so a case can also tell that a
    // question was asked too often. An empty queue means No, which keeps a forgotten answer from
    // confirming a removal.
    bool confirm(QWidget *, const QString &title, const QString &text, bool) override
    {
        titles << title;
        texts << text;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    // Declines without writing to either output pointer.
    bool askRecipient(QWidget *, QString *, bool *) override { return false; }
};

// Records the web pages handed to the desktop.
class PageRecorder : public QObject
{
    Q_OBJECT
public:
    // The handler is process-wide and is called by the slot's name, so record has to stay a slot
    // that takes one QUrl. The destructor takes the handler back before later cases run.
    PageRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "record"); }
    ~PageRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList opened;
public slots:
    void record(const QUrl &url) { opened << url.toString(); }
};

// Searches all descendants by object name and gives null when there is none, so the name has to be
// exactly the one the window sets.
QPushButton *buttonOf(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(QLatin1String(name));
}

// Counts entries, not occurrences: an entry that holds the fragment twice adds one.
int entriesWith(const Console &console, const QString &fragment)
{
    int n = 0;
    for (const ConsoleEntry &e : console.snapshot())
        n += e.text.contains(fragment) ? 1 : 0;
    return n;
}

// Gives a bare heap object, which init() hands to the account store and does not delete itself.
// The password follows from the name, so al gets pw-al; the owner stays as UserAccount sets it.
UserAccount *makeUser(const QString &id, const QString &name)
{
    auto *a = new UserAccount;
    a->id = id;
    a->name = name;
    a->password = QStringLiteral("pw-") + name;
    return a;
}

// The value sits in column 1, beside its label in column 0; group 0, row 0 is the nickname. A
// failed QVERIFY returns from this helper only, so the calling case goes on after it.
void setRow(EditOneCustomer_Account *e, int group, int row, const QString &value)
{
    QTreeWidgetItem *item = e->valueItem(group, row);
    QVERIFY(item);
    item->setText(1, value);
}

// Names are read from column 1 because column 0 holds the tick. An index is good only until the
// next sort, so callers look a row up again each time; -1 means that no row has the name.
int rowOf(QTableWidget *t, const QString &name)
{
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 1)->text() == name)
            return r;
    }
    return -1;
}

// The tick is a widget placed in the cell, not the check state of an item, hence cellWidget(). A
// name without a row gives null.
QCheckBox *tickOf(QTableWidget *t, const QString &name)
{
    return qobject_cast<QCheckBox *>(t->cellWidget(rowOf(t, name), 0));
}
} // namespace

// Home, data folder and prompt serve the whole run, while console, server and stores are renewed
// for each case. Qt Test calls init() and cleanup() around each data row too, so every row of
// staffEditorChecks gets its own server.
class TestCustomerDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newCustomerWithUsersPasswordAndStaffIsSaved();
    void cancelledEditChangesNothing();
    void removalReleasesUsersAndReservations();
    void staffEditorChecks_data();
    void staffEditorChecks();
    void oneEmailTwiceInOneListIsRefused();
    void assignmentFilters();
    void takenNicknameKeepsTheEditorOpen();
    void ownerButtonOpensTheCustomer();
    void helpButtonsOpenTheirPages();
    void removeConfirmationShowsTheContacts();
    void editorClockTreeEntriesAndTypedBase();
    void assignmentKeepsItsWarningAndSorts();
    void staffListTipsAndPlace();
    void staffEditorButtons();
    void basePickerOffersEveryStationWithItsOwner();
    void reportPickerListsEveryCustomer();

private:
    // Asks DataFolder at each call, so it is of use only after initTestCase() has established the
    // folder.
    QString filePath() const { return QDir(DataFolder::path()).filePath(CustomerStore::kFileName); }

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<TheServer> m_server;
    // Reads the server's slot registry while the server holds a pointer back to it, so the two
    // have to be parted before either is destroyed; cleanup() does that.
    std::unique_ptr<RegistryStatusSlots> m_slotsView;
    // Borrowed from the server's stores, as m_users is: both are set in init() and must not be
    // used after cleanup().
    CustomerStore *m_store = nullptr;
    UserAccountStore *m_users = nullptr;
    // One object for all cases, emptied at the end of init(), so titles count from zero and no
    // answer is left over from the case before.
    RecordingPrompt m_prompt;
    // The id of Other, kept because nextCustomerId() chooses it and the cases should not assume a
    // number.
    QString m_otherId;
};

void TestCustomerDialogs::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    // HOME and the XDG folders point into the temporary home before the data folder and the
    // settings are used, so paths derived from them end up there and not in the user's own home.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (m_home.path() + "/cache").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    // Set once for the whole run, ahead of the first init(), where the server reads its settings.
    AppSettings::instance()->setMisc(QStringLiteral("webApiState"), true);
    AppSettings::instance()->setMisc(QStringLiteral("allowCustUse"), true);
}

// The order counts: leftover files go first, then console, server and slot view are built, then
// the stores open and get their sample records. A check that fails here keeps Qt Test from running
// the case itself.
void TestCustomerDialogs::init()
{
    // Each case starts afresh: every store and its last whole copy removed.
    for (const QString &path : {filePath(), QDir(DataFolder::path()).filePath(QStringLiteral("NtripUserAccounts.ini")),
                                QDir(DataFolder::path()).filePath(QStringLiteral("reservations"))}) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".whole"));
    }
    // The previous server, which was given the old console, is already gone through cleanup(), so
    // the console can be replaced before the new server takes its pointer.
    m_console.reset(new Console);
    m_server.reset(new TheServer(nullptr, false, m_console.get()));
    // The program's view of the stream slots, which the pick lists read.
    m_slotsView.reset(new RegistryStatusSlots(m_server->slotKeeper().slotRegistry()));
    m_server->setStatusSlots(m_slotsView.get());
    m_server->webSettings().readSettings();
    m_server->stores().openReservations();
    QVERIFY(m_server->stores().openCustomers());
    QVERIFY(m_server->stores().openUserAccounts());
    m_store = m_server->stores().customers();
    m_users = m_server->stores().userAccounts();
    m_users->appendAccount(makeUser(QStringLiteral("UA000301"), QStringLiteral("al")));
    m_users->appendAccount(makeUser(QStringLiteral("UA000302"), QStringLiteral("bo")));
    m_users->appendAccount(makeUser(QStringLiteral("UA000303"), QStringLiteral("cy")));
    // This reservation starts with no customer set; the cases watch its contact change as the base
    // is given away and released.
    PushInReservation r;
    r.mountPt = QStringLiteral("RESV9");
    m_server->reservations()->addReservation(r);
    // Users are written as the name with the id in brackets. acceptEdit() with true adds a new
    // record; the removal case passes false to change an existing one.
    Customer other(m_store->nextCustomerId());
    other.nickname = QStringLiteral("Other");
    other.names[QStringLiteral("Nickname:")] = QStringLiteral("Other");
    other.setUsers({QStringLiteral("al (UA000301)")});
    QVERIFY(m_store->acceptEdit(other, true));
    m_otherId = other.id;
    m_prompt.titles.clear();
    m_prompt.texts.clear();
    m_prompt.answers.clear();
}

// The stores are released while the server still stands, then the server lets go of the slot view,
// and only then are the two destroyed. The console stays until the next init(), because the server
// was given a pointer to it.
void TestCustomerDialogs::cleanup()
{
    m_server->stores().release();
    m_server->setStatusSlots(nullptr);
    m_server.reset();
    m_slotsView.reset();
}

// Nested windows collect users, a password and a staff login in the editor's record, and Save
// passes the result to the store. The checks then move outwards: the record, the owners in the
// user accounts, the web login, and last a second store that reads the file.
void TestCustomerDialogs::newCustomerWithUsersPasswordAndStaffIsSaved()
{
    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    QCOMPARE(list.tree()->topLevelItemCount(), 1);
    list.on_bt_Add_clicked();
    EditOneCustomer_Account *e = list.editor();
    QVERIFY(e);
    setRow(e, 0, 0, QStringLiteral("Newco"));
    setRow(e, 2, 1, QStringLiteral("boss@newco.example"));

    // The slot is called directly and the dialog fetched on the next line, which works only
    // because the slot returns while the dialog is still open. A dialog that ran its own event
    // loop here would block the case.
    e->on_pshBt_UserAccounts_clicked();
    assignUsersAndBases *assign = e->assignDialog();
    QVERIFY(assign);
    QTableWidget *t = assign->table();
    QCOMPARE(t->rowCount(), 3);
    QVERIFY(!tickOf(t, QStringLiteral("al"))->isChecked()); // another customer's
    // Ticking al takes it away from Other, whose user list has to be empty after Save.
    tickOf(t, QStringLiteral("al"))->setChecked(true);
    tickOf(t, QStringLiteral("bo"))->setChecked(true);
    assign->accept();

    e->on_pshBt_ReadWrite_clicked();
    UserDataDialog *pw = e->passwordDialog();
    QVERIFY(pw);
    QVERIFY(pw->lineEdit()->text().isEmpty()); // never pre-filled
    pw->lineEdit()->setText(QStringLiteral("NewcoRW-77"));
    pw->userCheckBox()->setChecked(true);
    pw->accept();

    e->on_pshBt_StaffAccounts_clicked();
    StaffDialog *staff = e->staffDialog();
    QVERIFY(staff);
    staff->on_bt_Add_clicked();
    EditOneStaff_Account *se = staff->editor();
    QVERIFY(se);
    se->nameEdit()->setText(QStringLiteral("Sue"));
    se->emailEdit()->setText(QStringLiteral("sue@newco.example"));
    se->allowRW()->setChecked(true);
    se->rwPasswordEdit()->setText(QStringLiteral("SueRW-55"));
    // The edits alone have to enable OK. This needs its own check, since accept() called on the
    // dialog does not pass through the button and would work with the button disabled as well.
    QVERIFY(se->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    se->accept();
    QCOMPARE(staff->tree()->topLevelItemCount(), 1);
    QCOMPARE(staff->tree()->topLevelItem(0)->text(4), QStringLiteral("********")); // hidden password
    staff->accept();
    e->on_pshBt_Save_clicked();
    // Keeps the event loop turning until editor() is null, for five seconds at most, so the editor
    // may be closed and deleted a little later than the Save call.
    QTRY_VERIFY(!list.editor());

    // The store, its file and the user accounts agree.
    QCOMPARE(m_store->customerCount(), 2);
    // Index 1, because Other has held index 0 since init().
    const Customer *made = m_store->getCustomerAt(1);
    QCOMPARE(made->nickname, QStringLiteral("Newco"));
    QStringList users = made->getUserList();
    // The order of the list is no part of the check, so a copy is sorted before it is compared.
    users.sort();
    QCOMPARE(users, (QStringList{QStringLiteral("al (UA000301)"), QStringLiteral("bo (UA000302)")}));
    QVERIFY(m_store->getCustomerAt(0)->getUserList().isEmpty());
    QCOMPARE(m_users->findUserById(QStringLiteral("UA000301"))->owner, made->id);
    QCOMPARE(m_users->findUserById(QStringLiteral("UA000302"))->owner, made->id);
    // cy was never ticked and keeps CA000000, the id that unassigned users carry and that the
    // staff cases pass along with the name Caster Admin.
    QCOMPARE(m_users->findUserById(QStringLiteral("UA000303"))->owner, QStringLiteral("CA000000"));
    // The staff login the editor added logs in read-write.
    int staffIndex = -2;
    // readOnly starts as the opposite of what is expected, so a false after the login shows that
    // the check wrote to it.
    bool readOnly = true, reports = false;
    QVERIFY(m_server->loginChecks().findLoginIndex(QStringLiteral("sue@newco.example"), 1, &staffIndex));
    QCOMPARE(staffIndex, 0);
    QVERIFY(m_server->loginChecks().checkCustomerWebLogin(QStringLiteral("sue@newco.example"), QStringLiteral("SueRW-55"), 1,
                                                          staffIndex, &readOnly, &reports));
    QVERIFY(!readOnly);
    QCOMPARE(list.tree()->topLevelItemCount(), 2);

    // A second store with a host and a console of its own opens the same folder, so what follows
    // tests the saved file and not the records in memory.
    Console console;
    TestCustomerHost host;
    CustomerStore reread;
    reread.openCustomerFile(&host, &console, false, DataFolder::path(), 3000, QString());
    const Customer *back = reread.getCustomerAt(reread.findCustomerIndex(made->id));
    QVERIFY(back);
    QCOMPARE(back->getUserCount(), 2);
    QCOMPARE(back->readWritePassword, QStringLiteral("NewcoRW-77"));
    QCOMPARE(back->staff.size(), 1);
    QCOMPARE(back->staff.at(0).email, QStringLiteral("sue@newco.example"));
    QVERIFY(reread.getCustomerAt(reread.findCustomerIndex(m_otherId))->getUserList().isEmpty());

    // Pictures of the windows are saved only when VESK_PICTURES names a folder. The block comes
    // after the last check and adds none, so a run without the variable tests just as much.
    if (!qEnvironmentVariableIsEmpty("VESK_PICTURES")) {
        const QString dir = QString::fromLocal8Bit(qgetenv("VESK_PICTURES"));
        list.show();
        list.grab().save(dir + QStringLiteral("/customer-list.png"));
        list.editCustomer(*made, false, false);
        list.editor()->show();
        list.editor()->grab().save(dir + QStringLiteral("/customer-editor.png"));
        list.editor()->on_pshBt_UserAccounts_clicked();
        list.editor()->assignDialog()->show();
        list.editor()->assignDialog()->grab().save(dir + QStringLiteral("/customer-assign.png"));
        list.editor()->assignDialog()->reject();
        list.editor()->on_pshBt_StaffAccounts_clicked();
        list.editor()->staffDialog()->show();
        list.editor()->staffDialog()->grab().save(dir + QStringLiteral("/staff-list.png"));
        list.editor()->staffDialog()->tree()->setCurrentItem(list.editor()->staffDialog()->tree()->topLevelItem(0));
        list.editor()->staffDialog()->on_bt_Edit_clicked();
        list.editor()->staffDialog()->editor()->show();
        list.editor()->staffDialog()->editor()->grab().save(dir + QStringLiteral("/staff-editor.png"));
    }
}

// Two levels are at work: the assignment dialog is accepted, which puts cy into the editor's
// record, and then the editor itself is rejected. Nothing may get from that record to the store,
// its file or cy's owner.
void TestCustomerDialogs::cancelledEditChangesNothing()
{
    // Compared byte for byte at the end, so a change to any field of any record shows, not only to
    // those edited here.
    const QByteArray before = readAll(filePath());
    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    list.tree()->setCurrentItem(list.tree()->topLevelItem(0));
    list.on_bt_Edit_clicked();
    EditOneCustomer_Account *e = list.editor();
    QVERIFY(e);
    setRow(e, 0, 0, QStringLiteral("Changed"));
    e->on_pshBt_UserAccounts_clicked();
    tickOf(e->assignDialog()->table(), QStringLiteral("cy"))->setChecked(true);
    e->assignDialog()->accept();
    e->reject();
    // The editor's place is kept for its next opening.
    QVERIFY(!m_server->settings().geometry(QStringLiteral("custEditGeometry")).isEmpty());
    QCOMPARE(readAll(filePath()), before);
    QCOMPARE(m_store->getCustomerAt(0)->nickname, QStringLiteral("Other"));
    QCOMPARE(m_store->getCustomerAt(0)->getUserList(), QStringList{QStringLiteral("al (UA000301)")});
    QCOMPARE(m_users->findUserById(QStringLiteral("UA000303"))->owner, QStringLiteral("CA000000"));
    QVERIFY(transcript(*m_console).contains(QStringLiteral("was cancelled")));
}

// Links Other to an address, a read-only password and the base RESV9, proves that each link works,
// and then removes the customer and looks at the same places again. Without the first half, the
// second could pass for a customer that was never linked.
void TestCustomerDialogs::removalReleasesUsersAndReservations()
{
    // This is the store's own record, changed in place; the acceptEdit() that follows carries the
    // new base over to the contact of the reservation.
    Customer *other = m_store->getCustomerAt(0);
    other->contacts[QStringLiteral("Primary eMail:")] = QStringLiteral("other@xy.example");
    other->readOnlyApiEnabled = true;
    other->readOnlyPassword = QStringLiteral("OtherRO-1");
    other->setBases({QStringLiteral("RESV9")});
    QVERIFY(m_store->acceptEdit(*other, false));
    QCOMPARE(m_server->reservations()->reservationAt(0).contact, m_otherId);
    QCOMPARE(m_users->findUserById(QStringLiteral("UA000301"))->owner, m_otherId);
    bool readOnly = false, reports = false;
    int index = -2;
    QVERIFY(m_server->loginChecks().findCustomerByEmail(QStringLiteral("other@xy.example"), &index));
    // Staff index -1 asks for the customer's own login; the new-customer case passes 0 for the
    // first staff entry.
    QVERIFY(m_server->loginChecks().checkCustomerWebLogin(QStringLiteral("other@xy.example"), QStringLiteral("OtherRO-1"), index,
                                                          -1, &readOnly, &reports));
    QVERIFY(readOnly);

    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    // Without a selection nothing happens.
    list.on_bt_Remove_clicked();
    QVERIFY(list.statusLabel()->text().contains(QStringLiteral("Select a row")));
    // No: nothing changes.
    list.tree()->setCurrentItem(list.tree()->topLevelItem(0));
    // A single No is enough here, as the question about the user account comes only after a Yes to
    // the first one.
    m_prompt.answers = {false};
    list.on_bt_Remove_clicked();
    QCOMPARE(m_store->customerCount(), 1);
    // Yes to the customer, No to removing its user account.
    m_prompt.answers = {true, false};
    list.on_bt_Remove_clicked();
    // The first title belongs to the refused attempt. What mid(1) leaves are the two questions of
    // the second attempt, in the order they were asked.
    QCOMPARE(m_prompt.titles.mid(1), (QStringList{QStringLiteral("Confirm Customer Delete"), QStringLiteral("Remove User Account?")}));
    QCOMPARE(m_store->customerCount(), 0);
    // The No to the second question keeps al as an account, but its owner still falls back to
    // CA000000.
    QCOMPARE(m_users->findUserById(QStringLiteral("UA000301"))->owner, QStringLiteral("CA000000"));
    QVERIFY(m_users->findUserById(QStringLiteral("UA000301")));
    QCOMPARE(m_server->reservations()->reservationAt(0).contact, QStringLiteral("CA000000"));
    QVERIFY(!m_server->loginChecks().findCustomerByEmail(QStringLiteral("other@xy.example"), &index));
    QCOMPARE(list.tree()->topLevelItemCount(), 0);
}

// A row gives the editor's input, the verdict expected of both validateAll() and the OK button,
// and the field whose state text has to contain the tip. Tips are fragments spelled just as the
// program shows them, allready included, so a corrected spelling there needs the same change here.
void TestCustomerDialogs::staffEditorChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("rw");
    QTest::addColumn<QString>("ro");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("tip");
    const QString longPhone(50, QLatin1Char('1'));
    QTest::newRow("valid") << "Tom" << "tom@xy.example" << "" << "TomRW-1" << "" << true << "email" << "Valid eMail";
    QTest::newRow("empty name") << "" << "tom@xy.example" << "" << "TomRW-1" << "" << false << "name" << "at least one char";
    QTest::newRow("name taken") << "Sam" << "tom@xy.example" << "" << "TomRW-1" << "" << false << "name" << "UNIQUE name";
    QTest::newRow("empty email") << "Tom" << "" << "" << "TomRW-1" << "" << false << "email" << "A Valid eMail is required";
    QTest::newRow("email incomplete") << "Tom" << "tom@x" << "" << "TomRW-1" << "" << false << "email" << "further input";
    QTest::newRow("email taken in other case") << "Tom" << "SAM@xy.example" << "" << "TomRW-1" << "" << false << "email" << "allready used";
    // The phone alone causes the refusal; the state text looked at is that of the e-mail, which
    // stays valid.
    QTest::newRow("50-character phone") << "Tom" << "tom@xy.example" << longPhone << "TomRW-1" << "" << false << "email" << "Valid eMail";
    QTest::newRow("short password") << "Tom" << "tom@xy.example" << "" << "abc" << "" << false << "rw" << "Too Short";
    // Either password would do by itself. They are refused for being equal, and the tip appears at
    // the read-write field.
    QTest::newRow("equal passwords") << "Tom" << "tom@xy.example" << "" << "Same-123" << "Same-123" << false << "rw" << "MAY NOT";
}

void TestCustomerDialogs::staffEditorChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, phone);
    QFETCH(QString, rw);
    QFETCH(QString, ro);
    QFETCH(bool, ok);
    QFETCH(QString, field);
    QFETCH(QString, tip);
    // Sam is the one login already there, against which a new name and address have to be unique.
    const StaffList others{makeStaff(QStringLiteral("Sam"), QStringLiteral("sam@xy.example"), QStringLiteral("SamRW-1"), QString())};
    StaffAccount fresh;
    initStaffAccount(&fresh);
    EditOneStaff_Account e;
    // The new login is not part of others and goes in with index -1.
    e.setUp(fresh, others, -1, true, true, true);
    e.nameEdit()->setText(name);
    e.emailEdit()->setText(email);
    e.phoneEdit()->setText(phone);
    e.allowRW()->setChecked(true);
    e.rwPasswordEdit()->setText(rw);
    // Read-only access is ticked only in rows that bring a password for it, so an empty ro is no
    // mistake in the others.
    e.allowRO()->setChecked(!ro.isEmpty());
    e.roPasswordEdit()->setText(ro);
    QCOMPARE(e.validateAll(), ok);
    QCOMPARE(e.buttons()->button(QDialogButtonBox::Ok)->isEnabled(), ok);
    QVERIFY2(e.stateText(field).contains(tip), qPrintable(e.stateText(field)));
    QCOMPARE(e.rwPasswordEdit()->echoMode(), QLineEdit::Password);

    // A grant the owner may not give is not offered and is cleared on OK.
    StaffAccount granted = makeStaff(QStringLiteral("Tom"), QStringLiteral("tom@xy.example"), QStringLiteral("TomRW-1"), QString());
    EditOneStaff_Account limited;
    limited.setUp(granted, {}, -1, false, false, true);
    QVERIFY(!limited.allowRW()->isEnabled());
    // Starts as a copy with read-write access on, so the false found afterwards can only come from
    // storeInto().
    StaffAccount out = granted;
    limited.storeInto(&out);
    QVERIFY(!out.readWriteEnabled);
}

// The second login is checked against the first while both exist only in this dialog and nothing
// has gone to the store. Twin@ and twin@ have to clash, and after the editor is rejected the list
// still has one entry.
void TestCustomerDialogs::oneEmailTwiceInOneListIsRefused()
{
    StaffDialog d;
    d.setUp(m_store, QStringLiteral("Caster Admin"), QStringLiteral("CA000000"), QStringLiteral("admin@xy.example"), {},
            true, true, true);
    d.on_bt_Add_clicked();
    d.editor()->nameEdit()->setText(QStringLiteral("One"));
    d.editor()->emailEdit()->setText(QStringLiteral("twin@xy.example"));
    d.editor()->rwPasswordEdit()->setText(QStringLiteral("OneRW-11"));
    d.editor()->allowRW()->setChecked(true);
    d.editor()->accept();
    QCOMPARE(d.getStaffList().size(), 1);
    d.on_bt_Add_clicked();
    d.editor()->nameEdit()->setText(QStringLiteral("Two"));
    d.editor()->emailEdit()->setText(QStringLiteral("Twin@xy.example"));
    d.editor()->allowRW()->setChecked(true);
    d.editor()->rwPasswordEdit()->setText(QStringLiteral("TwoRW-22"));
    QVERIFY(!d.editor()->validateAll());
    QVERIFY(d.editor()->stateText(QStringLiteral("email")).contains(QStringLiteral("allready used")));
    d.editor()->reject();
    QCOMPARE(d.getStaffList().size(), 1);
    // Unticking "Hide Passwords" shows them.
    d.hidePasswords()->click();
    QCOMPARE(d.tree()->topLevelItem(0)->text(4), QStringLiteral("OneRW-11"));
}

// The dialog is filled by hand, without a list window or an editor, for the customer CA000002
// named Alan. The three candidates cover the cases the filters tell apart: no owner, another
// owner, and this customer.
void TestCustomerDialogs::assignmentFilters()
{
    assignUsersAndBases d;
    // "Al" and "Alan" belong to different customers: decided by id, not by
    // the name's prefix.
    const QVector<AssignCandidate> list{{QStringLiteral("free"), QString(), QString()},
                                        {QStringLiteral("bob"), QStringLiteral("CA000001"), QStringLiteral("Al")},
                                        {QStringLiteral("bobby"), QStringLiteral("CA000002"), QStringLiteral("Alan")}};
    // The customer's list has two names, bobby and gone, against the 2 passed as the next to last
    // argument, which is why the label below says AT LIMIT.
    d.loadItems(list, {QStringLiteral("bobby"), QStringLiteral("gone")}, QStringLiteral("CA000002"), QStringLiteral("Alan"),
                2, false);
    QTableWidget *t = d.table();
    QVERIFY(!tickOf(t, QStringLiteral("free"))->isChecked());
    QVERIFY(!tickOf(t, QStringLiteral("bob"))->isChecked());
    QVERIFY(tickOf(t, QStringLiteral("bobby"))->isChecked());
    QCOMPARE(d.getCheckedItems(true), QStringList{QStringLiteral("bobby")});
    // gone is in the customer's list but not among the candidates, so no row can show it and it
    // has to be reported apart.
    QCOMPARE(d.missingItems(), QStringList{QStringLiteral("gone")});
    QVERIFY(d.ownerLabel()->text().contains(QStringLiteral("is AT LIMIT")));
    QVERIFY(d.ownerLabel()->text().contains(QStringLiteral("were not found")));
    d.rbMine()->setChecked(true);
    QVERIFY(t->isRowHidden(rowOf(t, QStringLiteral("free"))));
    QVERIFY(!t->isRowHidden(rowOf(t, QStringLiteral("bobby"))));
    d.rbNotMine()->setChecked(true);
    QVERIFY(!t->isRowHidden(rowOf(t, QStringLiteral("free"))));
    QVERIFY(t->isRowHidden(rowOf(t, QStringLiteral("bobby"))));
    // Works on top of the chosen filter: bob is not this customer's and so was shown, but it has
    // an owner and now goes too.
    d.hideAssigned()->setChecked(true);
    QVERIFY(t->isRowHidden(rowOf(t, QStringLiteral("bob"))));
    // Ticks survive a filter change.
    tickOf(t, QStringLiteral("free"))->setChecked(true);
    d.rbAll()->setChecked(true);
    // bobby was ticked from the start and free while bobby's row was hidden; both count. The names
    // come in row order, not in the order they were loaded, where free was first.
    QCOMPARE(d.getCheckedItems(true), (QStringList{QStringLiteral("bobby"), QStringLiteral("free")}));
}

// A refused nickname leaves the editor open, so the same window can be corrected and saved again.
// Tried in turn are other, which differs from Other only by case, then Caster Admin, and last a
// free name.
void TestCustomerDialogs::takenNicknameKeepsTheEditorOpen()
{
    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    list.on_bt_Add_clicked();
    EditOneCustomer_Account *e = list.editor();
    setRow(e, 0, 0, QStringLiteral("other"));
    // Shown on purpose, so that isVisible() after the refused Save can tell a window that stayed
    // from one that closed.
    e->open();
    e->on_pshBt_Save_clicked();
    QVERIFY(list.editor());
    QVERIFY(e->isVisible());
    QCOMPARE(m_prompt.titles, QStringList{QStringLiteral("Error In NickName chosen")});
    QVERIFY(e->statusLabel()->text().contains(QStringLiteral("is already in use")));
    QCOMPARE(m_store->customerCount(), 1);
    setRow(e, 0, 0, QStringLiteral("Caster Admin"));
    e->on_pshBt_Save_clicked();
    // The second title shows that Caster Admin is refused as well, although no customer in the
    // store has that nickname.
    QCOMPARE(m_prompt.titles.size(), 2);
    setRow(e, 0, 0, QStringLiteral("Fresh"));
    e->on_pshBt_Save_clicked();
    QCOMPARE(m_store->customerCount(), 2);
}

// Building CustomerWindows is enough to connect it with the server: the call goes to the accounts
// host, and the editor appears in a window this case did not open itself.
void TestCustomerDialogs::ownerButtonOpensTheCustomer()
{
    QWidget parent;
    CustomerWindows windows(m_store, m_server.get(), &parent);
    // The id may come with a leading #; the record that opens has the plain id.
    QVERIFY(m_server->accountsHost().editCustomerById(QStringLiteral("#") + m_otherId));
    EditOneCustomer_Account *e = windows.window()->editor();
    QVERIFY(e);
    QCOMPARE(e->record().id, m_otherId);
    e->reject();
    // An id that no customer has is answered with false.
    QVERIFY(!m_server->accountsHost().editCustomerById(QStringLiteral("CA999999")));
}

void TestCustomerDialogs::helpButtonsOpenTheirPages()
{
    // Every help button of the customer and staff windows, reached through
    // the buttons that open those windows.
    const QStringList pages{QStringLiteral("kb/knowledge-base/viewing-the-customers-list/"),
                            QStringLiteral("kb/knowledge-base/adding-customer-accounts/"),
                            QStringLiteral("kb/knowledge-base/zide-filter-settings-and-uses/"),
                            QStringLiteral("kb/knowledge-base/using-viewing-staff-accounts/"),
                            QStringLiteral("kb/knowledge-base/adding-staff-accounts/")};
    // Presses the five help buttons in the order of pages, which the last comparison relies on.
    // Each window is opened from its parent and rejected once its button is done, and the list is
    // local, so the second pass starts with new windows. A failed QVERIFY leaves only the lambda,
    // not the case.
    const auto pressAll = [&]() {
        CustomerListDialog list(m_store, m_server.get());
        list.setPrompt(&m_prompt);
        list.findChild<QToolButton *>(QStringLiteral("tbInfo"))->click();
        buttonOf(&list, "bt_Add")->click();
        EditOneCustomer_Account *e = list.editor();
        QVERIFY(e);
        e->findChild<QToolButton *>(QStringLiteral("infoToolButton"))->click();
        buttonOf(e, "pshBt_UserAccounts")->click();
        QVERIFY(e->assignDialog());
        e->assignDialog()->findChild<QToolButton *>(QStringLiteral("helpToolButton"))->click();
        e->assignDialog()->reject();
        buttonOf(e, "pshBt_StaffAccounts")->click();
        StaffDialog *staff = e->staffDialog();
        QVERIFY(staff);
        staff->findChild<QToolButton *>(QStringLiteral("tbInfo"))->click();
        buttonOf(staff, "bt_Add")->click();
        QVERIFY(staff->editor());
        staff->editor()->findChild<QToolButton *>(QStringLiteral("tbInfo"))->click();
        staff->editor()->reject();
        staff->reject();
        e->reject();
    };

    // No help site (the default): each button says so on the console.
    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QString());
    pressAll();
    // Exactly one entry for each page: a button that fires twice, or one that names another
    // window's page, fails here.
    for (const QString &page : pages)
        QCOMPARE(entriesWith(*m_console, QStringLiteral("No help site is set (setting Misc/helpSiteUrl), the help page <b>%1</b>")
                                             .arg(page)),
                 1);

    // A help site set: the pages go to the system browser.
    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QStringLiteral("https://help.example.test/"));
    GuiDesktop desktop;
    m_server->setDesktopActions(&desktop);
    // Takes over https links before the buttons are pressed, so what GuiDesktop opens is noted
    // here and no browser starts.
    PageRecorder recorder;
    pressAll();
    // desktop is a local, so the server has to drop its pointer before the case ends. The setting
    // is emptied as well, because AppSettings outlives the case.
    m_server->setDesktopActions(nullptr);
    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QString());
    QStringList expected;
    for (const QString &page : pages)
        expected << QStringLiteral("https://help.example.test/") + page;
    QCOMPARE(recorder.opened, expected);
}

void TestCustomerDialogs::removeConfirmationShowsTheContacts()
{
    // A customer known only by its e-mail address: the confirmation names it
    // by the contacts block.
    Customer bare(m_store->nextCustomerId());
    bare.contacts[QStringLiteral("Primary eMail:")] = QStringLiteral("only@mail.example");
    QVERIFY(m_store->acceptEdit(bare, true));
    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    // The row is found by the address in column 3, as this customer has no nickname to look for.
    for (int i = 0; i < list.tree()->topLevelItemCount(); ++i) {
        if (list.tree()->topLevelItem(i)->text(3) == QLatin1String("only@mail.example"))
            list.tree()->setCurrentItem(list.tree()->topLevelItem(i));
    }
    m_prompt.answers = {false};
    buttonOf(&list, "bt_Remove")->click();
    QCOMPARE(m_prompt.titles, QStringList{QStringLiteral("Confirm Customer Delete")});
    QVERIFY2(m_prompt.texts.first().contains(QStringLiteral("only@mail.example")), qPrintable(m_prompt.texts.first()));
    QVERIFY(m_prompt.texts.first().contains(QStringLiteral("Contact Information")));
    // The No leaves both records in place, Other and the one added here.
    QCOMPARE(m_store->customerCount(), 2);
}

void TestCustomerDialogs::editorClockTreeEntriesAndTypedBase()
{
    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    // Pressed through the button and not by calling its slot, so the connection is tested too.
    // click() does nothing on a disabled button, which the checks that follow would show.
    buttonOf(&list, "bt_Add")->click();
    EditOneCustomer_Account *e = list.editor();
    QVERIFY(e);
    QCOMPARE(e->findChild<QLabel *>(QStringLiteral("lb_liveState"))->text(), QStringLiteral("New client"));
    QCOMPARE(e->timer()->interval(), 3000);
    QVERIFY(e->timer()->isActive());
    // An edit of a row is traced to the console only by an editor opened
    // with tracing on (a verbose server); a tick shows the time and the
    // nickname typed so far.
    setRow(e, 0, 0, QStringLiteral("Typed"));
    QCOMPARE(entriesWith(*m_console, QStringLiteral("Tree view Row contains:")), 0);
    {
        // A second editor, apart from the list, whose last setUp() argument turns tracing on. Its
        // block ends its life before the case goes on with the first editor.
        EditOneCustomer_Account traced;
        traced.setUp(Customer(m_store->nextCustomerId()), m_store, {}, true);
        setRow(&traced, 0, 0, QStringLiteral("Traced"));
        // The entry joins the group's title, a fixed text, the row's label and the new value.
        QCOMPARE(entriesWith(*m_console, QStringLiteral("Customer Name , Tree view Row contains: , Nickname: , Traced")), 1);
    }
    // The timer's signal is set off by hand, so the case need not wait out the 3000 ms interval.
    QVERIFY(QMetaObject::invokeMethod(e->timer(), "timeout"));
    QVERIFY(e->statusLabel()->text().startsWith(QStringLiteral("Time: ")));
    QCOMPARE(e->findChild<QLabel *>(QStringLiteral("lb_nickname"))->text(), QStringLiteral("Typed"));
    // A double click on a label takes the row's editing away until its
    // value is double-clicked.
    QTreeWidgetItem *row = e->valueItem(0, 1);
    // Column 0 is the label and column 1 the value. The signal is emitted on the tree directly,
    // which needs no mouse position and works with the window not shown.
    emit e->tree()->itemDoubleClicked(row, 0);
    QVERIFY(!(row->flags() & Qt::ItemIsEditable));
    emit e->tree()->itemDoubleClicked(row, 1);
    QVERIFY(row->flags() & Qt::ItemIsEditable);
    // A customer without bases has one row to type a base into; saved, the
    // base is the customer's, also in the reservations.
    QTreeWidgetItem *baseRow = e->valueItem(6, 0);
    QVERIFY(baseRow && (baseRow->flags() & Qt::ItemIsEditable));
    QCOMPARE(baseRow->text(0), QStringLiteral("Base Station:"));
    baseRow->setText(1, QStringLiteral("RESV9"));
    buttonOf(e, "pshBt_Save")->click();
    QTRY_VERIFY(!list.editor());
    const Customer *made = m_store->getCustomerAt(1);
    QCOMPARE(made->getBaseList(), QStringList{QStringLiteral("RESV9")});
    QCOMPARE(m_server->reservations()->reservationAt(0).contact, made->id);
}

void TestCustomerDialogs::assignmentKeepsItsWarningAndSorts()
{
    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    list.tree()->setCurrentItem(list.tree()->topLevelItem(0));
    Customer *other = m_store->getCustomerAt(0);
    // Changes the store's record without acceptEdit(), so that a user with no account behind it
    // reaches the editor. It has to happen before Edit is pressed, since the editor works on the
    // record as it is then.
    other->setUsers({QStringLiteral("al (UA000301)"), QStringLiteral("gone (UA000399)")});
    buttonOf(&list, "bt_Edit")->click();
    EditOneCustomer_Account *e = list.editor();
    QVERIFY(e);
    buttonOf(e, "pshBt_UserAccounts")->click();
    assignUsersAndBases *d = e->assignDialog();
    QVERIFY(d);
    // The missing item is told on the console, and a tick leaves the
    // warning in the status line until the next recount.
    QCOMPARE(entriesWith(*m_console, QStringLiteral("The following entries were not found:<br>&nbsp;&nbsp;&nbsp;gone")), 1);
    QVERIFY(d->statusLabel()->text().contains(QStringLiteral("were not found")));
    tickOf(d->table(), QStringLiteral("cy"))->click();
    QVERIFY(d->statusLabel()->text().contains(QStringLiteral("were not found")));
    // Recounts are 5950 ms apart; the signal is set off by hand to get the next one at once.
    QCOMPARE(d->timer()->interval(), 5950);
    QVERIFY(QMetaObject::invokeMethod(d->timer(), "timeout"));
    QVERIFY(d->statusLabel()->text().startsWith(QStringLiteral("Select which of the")));
    // The table sorts by its header; ticks move with their rows.
    QTableWidget *t = d->table();
    QVERIFY(t->isSortingEnabled());
    // Descending by name turns the rows into cy, bo, al, and getCheckedItems() returns the ticked
    // names in that order.
    t->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("cy"));
    QVERIFY(tickOf(t, QStringLiteral("cy"))->isChecked());
    QVERIFY(tickOf(t, QStringLiteral("al"))->isChecked());
    QVERIFY(!tickOf(t, QStringLiteral("bo"))->isChecked());
    QCOMPARE(d->getCheckedItems(true), (QStringList{QStringLiteral("cy"), QStringLiteral("al")}));
    d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QStringList users = e->record().getUserList();
    users.sort();
    // gone has no row and drops out of the record when the dialog is accepted, while the newly
    // ticked cy comes in.
    QCOMPARE(users, (QStringList{QStringLiteral("al (UA000301)"), QStringLiteral("cy (UA000303)")}));
    e->reject();
}

void TestCustomerDialogs::staffListTipsAndPlace()
{
    StaffAccount used = makeStaff(QStringLiteral("Una"), QStringLiteral("una@xy.example"), QStringLiteral("UnaRW-11"), QString());
    used.useCount = 3;
    used.lastIp = QStringLiteral("127.0.0.9");
    used.lastUseTime = QDateTime::currentDateTimeUtc().addSecs(-120);
    m_store->setAdminStaffList({used});
    // Clears a place left by an earlier list, so that a value found after Cancel can only come
    // from this dialog.
    m_server->settings().setGeometry(QStringLiteral("staffAccountListGeometry"), QByteArray());
    QRect placed;
    {
        StaffDialog d;
        d.setUp(m_store, QStringLiteral("Caster Admin"), QStringLiteral("CA000000"), QStringLiteral("a@xy.example"),
                m_store->adminStaffList(), true, true, true);
        QTreeWidgetItem *row = d.tree()->topLevelItem(0);
        for (int column : {7, 8}) {
            QVERIFY(row->toolTip(column).contains(QStringLiteral("Connected from: 127.0.0.9")));
            QVERIFY(row->toolTip(column).contains(QStringLiteral("Has connected: 3 times")));
            // Only the start of the tip is compared. The time in it is taken from column 8 of the
            // same row, so the check does not depend on the date format or the time zone.
            QVERIFY(row->toolTip(column).startsWith(QStringLiteral("Last Use: %1<br>Was ").arg(row->text(8))));
        }
        d.show();
        d.setGeometry(QRect(40, 50, 611, 333));
        // Read back from the window and not copied from the numbers above, in case the window does
        // not take exactly the size asked for.
        placed = d.geometry();
        // Cancel has to keep the place too: it belongs to the window, not to the edits that are
        // thrown away.
        d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    }
    QVERIFY(!m_server->settings().geometry(QStringLiteral("staffAccountListGeometry")).isEmpty());
    // The next list opens in the same size, also after a restart (the
    // settings keep it).
    m_server->settings().saveGeometries();
    // Saved, wiped in memory and read back: a size that shows up in the next dialog must have gone
    // through the stored settings.
    m_server->settings().setGeometry(QStringLiteral("staffAccountListGeometry"), QByteArray());
    m_server->settings().readSettings();
    StaffDialog again;
    again.setUp(m_store, QStringLiteral("Caster Admin"), QStringLiteral("CA000000"), QString(), {}, true, true, true);
    QCOMPARE(again.size(), placed.size());
}

void TestCustomerDialogs::staffEditorButtons()
{
    StaffDialog list;
    list.setUp(m_store, QStringLiteral("Caster Admin"), QStringLiteral("CA000000"), QString(),
               {makeStaff(QStringLiteral("Ann"), QStringLiteral("ann@xy.example"), QStringLiteral("AnnRW-11"), QString())},
               true, true, true);
    list.tree()->setCurrentItem(list.tree()->topLevelItem(0));
    buttonOf(&list, "bt_Edit")->click();
    EditOneStaff_Account *e = list.editor();
    QVERIFY(e);
    // Reset undoes every edit.
    e->nameEdit()->setText(QStringLiteral("Changed"));
    e->active()->click();
    QVERIFY(e->bottomLabel()->text().startsWith(QStringLiteral("Disabled. This account cannot be used.")));
    e->buttons()->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(e->nameEdit()->text(), QStringLiteral("Ann"));
    QVERIFY(e->active()->isChecked());
    QCOMPARE(e->bottomLabel()->text(), QStringLiteral("Entry reset to intital data."));
    // Read-only access ticked with no password gets a generated one.
    QVERIFY(e->roPasswordEdit()->text().isEmpty());
    e->allowRO()->click();
    // Generated passwords have ten characters. Their text differs from one to the next, so only
    // the length is compared.
    QCOMPARE(e->roPasswordEdit()->text().size(), 10);
    QCOMPARE(e->bottomLabel()->text(), QStringLiteral("New passowrd created for <b>Read-Only</b> use."));
    QVERIFY(e->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    // The generate button always makes a new one.
    const QString first = e->roPasswordEdit()->text();
    e->findChild<QToolButton *>(QStringLiteral("btn_createROpassword"))->click();
    QVERIFY(e->roPasswordEdit()->text() != first);
    // A bad e-mail names the character to look at.
    const struct {
        const char *email;
        // Positions count from one: in ann@@xy.example the second @ is the 5th character, and in
        // @xy.example the @ is the 1st.
        const char *ordinal;
    } bad[] = {{"ann@@xy.example", "5th"}, {"@xy.example", "1st"}};
    for (const auto &c : bad) {
        e->emailEdit()->setText(QLatin1String(c.email));
        QCOMPARE(e->stateText(QStringLiteral("email")),
                 QStringLiteral("<nobr>Invalid eMail,</nobr><br><nobr>Look closely at the <b>%1</b> char.</nobr>")
                     .arg(QLatin1String(c.ordinal)));
    }
    // A good address has to be back before OK is clicked, because the last bad one would leave the
    // button disabled and the click without effect.
    e->emailEdit()->setText(QStringLiteral("ann@xy.example"));
    e->buttons()->button(QDialogButtonBox::Ok)->click();
    // The password made in the editor has to arrive in the entry of the list dialog, together with
    // the access it belongs to.
    QCOMPARE(list.getStaffList().first().readOnlyPassword.size(), 10);
    QVERIFY(list.getStaffList().first().readOnlyEnabled);
}

// The Base Stations button lists the reservations and the stream slots, a
// RAW TCP/IP slot whose source never connected included, each with its
// owner's label; the idle slot can be given to the customer.
void TestCustomerDialogs::basePickerOffersEveryStationWithItsOwner()
{
    CasterSettings port;
    port.text1 = QStringLiteral("/dev/ttyVESKnone");
    // The first part, SERA, is the name under which the station appears in the table.
    port.text2 = QStringLiteral("SERA;Town;de;False;RTCM 3.3;GPS;1004(1);52.5;13.25");
    auto *serial = new serialBaseStation(port);
    // The last argument makes Other the owner. The raw slot below gets CA000000 instead and so
    // shows no owner in its tip.
    serial->Init(m_console.get(), false, m_server.get(), nullptr, 9, m_data.path(), 0, 0, m_otherId);
    // This case does not delete serial or raw itself; both are handed to the slot keeper as bare
    // pointers.
    m_server->slotKeeper().addSerialStation(serial);
    auto *raw = new RawTcpServer;
    raw->loadValues(m_console.get(), false, m_server.get(), m_server->counters().nextRawTcpSlotNumber(), 0,
                    QStringLiteral("CA000000"), {{QStringLiteral("name"), QStringLiteral("RAWIDLE")}, {QStringLiteral("port"), 0}});
    m_server->slotKeeper().addRawTcpServer(raw);
    // Confirms that the slot has no stream to process, so its row below cannot be due to a
    // connected source.
    QVERIFY(!raw->processStream());

    CustomerListDialog list(m_store, m_server.get());
    list.setPrompt(&m_prompt);
    buttonOf(&list, "bt_Add")->click();
    EditOneCustomer_Account *e = list.editor();
    QVERIFY(e);
    setRow(e, 0, 0, QStringLiteral("Newco"));
    buttonOf(e, "pshBt_BaseStations")->click();
    assignUsersAndBases *d = e->assignDialog();
    QVERIFY(d);
    QTableWidget *t = d->table();
    // Each kind of station has its own arrow behind the name: U+2190 for a reservation, U+21E3 for
    // a serial slot and U+21E0 for a raw TCP slot. The arrow is part of the cell's text, so
    // rowOf() needs the whole string.
    const QString reservation = QStringLiteral("RESV9 ") + QChar(0x2190);
    const QString serialName = QStringLiteral("SERA ") + QChar(0x21E3);
    const QString rawName = QStringLiteral("RAWIDLE ") + QChar(0x21E0);
    QCOMPARE(t->rowCount(), 3);
    QVERIFY(rowOf(t, reservation) >= 0 && rowOf(t, rawName) >= 0);
    // Another customer's station is set apart, its owner named.
    QTableWidgetItem *other = t->item(rowOf(t, serialName), 1);
    QCOMPARE(other->toolTip(), QStringLiteral("Owner: Other [%1]").arg(m_otherId));
    QVERIFY(other->textAlignment() & Qt::AlignRight);
    QVERIFY(t->item(rowOf(t, rawName), 1)->toolTip().isEmpty());
    tickOf(t, rawName)->click();
    d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // The arrow is for display only; the record gets the plain name RAWIDLE.
    QCOMPARE(e->record().getBaseList(), QStringList{QStringLiteral("RAWIDLE")});
    buttonOf(e, "pshBt_Save")->click();
    QTRY_VERIFY(!list.editor());
    QCOMPARE(m_store->getCustomerAt(1)->getBaseList(), QStringList{QStringLiteral("RAWIDLE")});
}

// The single customer report's pick list: every customer by name, sorted
// without case, two of one name both listed, each with its details as the
// tooltip; the entry picked is the customer reported on.
void TestCustomerDialogs::reportPickerListsEveryCustomer()
{
    QStringList twins;
    // The editor refuses a nickname in use, but acceptEdit() called directly takes Twin twice,
    // which is how two customers of one name come about here.
    for (const char *nick : {"Twin", "Twin", "alpha"}) {
        Customer c(m_store->nextCustomerId());
        c.nickname = QLatin1String(nick);
        // The last name contains the id and is the text that tells the two twins apart in a
        // report.
        c.names[QStringLiteral("Last Name:")] = QStringLiteral("Person %1").arg(c.id);
        QVERIFY(m_store->acceptEdit(c, true));
        if (c.nickname == QLatin1String("Twin"))
            twins << c.id;
    }
    QTemporaryDir pages;
    ReportRunner run;
    run.console = m_console.get();
    run.customers = m_store;
    // Asked through a callback that holds pages by reference, so pages is declared before menus
    // and outlives it.
    run.pagesPath = [&pages] { return pages.path(); };
    ReportMenus menus;
    menus.init(run);
    const auto open = [&] {
        // Report 150 opens the picker and returns while it is still open, so it can be looked for
        // among the top-level windows. isVisible() passes over a picker of an earlier call that is
        // closed but may not be deleted yet.
        menus.getReport(150);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("customerReportPicker") && w->isVisible())
                return qobject_cast<UserDataDialog *>(w);
        }
        // The cast gives this return the same type as the one in the loop, which a lambda with a
        // deduced return type needs.
        return static_cast<UserDataDialog *>(nullptr);
    };
    UserDataDialog *d = open();
    QVERIFY(d);
    QComboBox *combo = d->comboBox();
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) {
        // An empty entry is no customer and has no details to check.
        if (combo->itemText(i).isEmpty())
            continue;
        names << combo->itemText(i);
        const QString tip = combo->itemData(i, Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QLatin1String("Customer<br>Name:")), qPrintable(tip));
    }
    // alpha ahead of Other shows the sort without case: by character code, a small a would come
    // after O and T.
    QCOMPARE(names, (QStringList{"alpha", "Other", "Twin", "Twin"}));

    // Each twin is reported on when its own entry is picked.
    for (int nth = 0; nth < 2; ++nth) {
        // The first round uses the picker opened above for the names; pressing OK ends it, so the
        // second round needs a new one.
        if (nth)
            d = open();
        QVERIFY(d);
        combo = d->comboBox();
        // findText() gives the first Twin and the sort puts the other right behind it, so adding 0
        // or 1 reaches each in turn.
        const int at = combo->findText(QStringLiteral("Twin")) + nth;
        combo->setCurrentIndex(at);
        const QString id = combo->itemData(at, Qt::UserRole).toString();
        // Which twin comes first is left open; the id stored with the entry only has to be one of
        // the two.
        QVERIFY(twins.contains(id));
        d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!menus.lastReportPath().isEmpty());
        QFile page(menus.lastReportPath());
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY2(html.contains(QStringLiteral("Person %1").arg(id)), qPrintable(id));
        // With two ids in twins, 1 - indexOf(id) is the index of the other one: 0 gives 1 and 1
        // gives 0. The page must not mention that customer.
        QVERIFY(!html.contains(QStringLiteral("Person %1").arg(twins.at(1 - twins.indexOf(id)))));
    }
}

#include "common/testmain.h"
// Registers the case as customers_customerdialogs, taken from this file's folder and name. The moc
// file is included after it because classes with Q_OBJECT are declared in this source file and not
// in a header.
VESK_TEST_MAIN(TestCustomerDialogs)
#include "tst_customerdialogs.moc"
