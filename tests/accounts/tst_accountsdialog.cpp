// The accounts window on a fixture store: the table's texts and colours,
// hidden idle rows, when sorting starts, masked passwords, removal while
// paused, the e-mail question, reports, the context menu, icons and the
// saved window geometry, and the import dialog run from the window with its
// saving on close and its clipboard copies.
#include "support/accountsfixture.h"

#include "accounts/accountsview.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/consoledisplay.h"
#include "foundation/encoding.h"
#include "ui/userimportdialog.h"
#include "ui/userseditdialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Password shared by each account from add() and each client from connectClients(). Several tests
// search tooltips, mails and pages for it, so it must stay a text that cannot turn up there by
// chance.
const QString kDialogPw = QStringLiteral("Tbl-Secret-91");

// Answers every question as told, and records it.
class ScriptedPrompt : public AccountsPrompt
{
public:
    // Reply to both kinds of question. A test sets it before the action that asks; init() puts it
    // back to true.
    bool answer = true;
    // One entry for each question, as title, a bar and the text, or the bare word "recipient" for
    // an address request. Its size is how tests prove that a question was or was not asked.
    QStringList asked;
    QString recipient;
    bool cc = false;
    bool confirm(QWidget *, const QString &title, const QString &text, bool) override
    {
        asked.append(title + QLatin1Char('|') + text);
        return answer;
    }
    // The recipient and the copy flag are filled in even when the answer is false, so the return
    // value alone tells a refusal from a consent.
    bool askRecipient(QWidget *, QString *to, bool *ccAdmin) override
    {
        asked.append(QStringLiteral("recipient"));
        *to = recipient;
        *ccAdmin = cc;
        return answer;
    }
};

// Keeps in memory what a window hands to its host. It outlives the single dialog, so geometry left
// by one window can be given to the next one made in the same test.
class TestHost : public AccountsDialogHost
{
public:
    QString pages;
    QStringList shown;
    QByteArray geometry;
    // Counts the saves, because comparing the bytes alone would not show a second save of the same
    // geometry.
    int geometryKept = 0;
    QString reportPagesPath() const override { return pages; }
    // Records the request as title, a bar and the file name, and reports success without opening
    // anything.
    bool showPage(const QString &title, const QString &fileName) override
    {
        shown.append(title + QLatin1Char('|') + fileName);
        return true;
    }
    QByteArray usersDialogGeometry() const override { return geometry; }
    void setUsersDialogGeometry(const QByteArray &g) override
    {
        geometry = g;
        ++geometryKept;
    }
};

// The console's display as far as the import touches it.
class PauseRecordingDisplay : public ConsoleDisplay
{
public:
    // Holds each setPaused() value in call order, so a test can demand exactly one call with false
    // and not merely a final state.
    QList<bool> pauses;
    int updates = 0;
    void showNewEntries() override { ++updates; }
    QString entriesRemoved(qint64) override { return QString(); }
    void showNote(const QString &) override {}
    int blockCount() const override { return 0; }
    qint64 characterCount() const override { return 0; }
    qint64 summaryCharacterCount() const override { return 0; }
    void setPaused(bool paused) override { pauses.append(paused); }
};

} // namespace

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each test. Every test therefore gets its own folder, console, server, store and window, while
// the clock, the prompt and the host are members that live through all of them.
class TestAccountsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tableShowsStateLimitsAndExpiry();
    void idleRowsHideAndSortingWaits();
    void passwordsMaskedUntilRevealed();
    void removeWhilePausedMarksTheRow();
    void emailWarningAnsweredNo();
    void contextMenuPausesWhileOpen();
    void iconsAndSavedGeometry();
    void reportsByMailAndPage();
    void importFromTheWindowSavesOnClose();
    void importDialogSteps();
    void editorFlowThroughTheRunner();
    void refreshFollowsTheClientList();
    void storeReachesTheWindow();
    void manyRowsTightenTheLayout();
    void pictureOfTheWindow();

private:
    UserAccount *add(const QString &name, int limit);
    void connectClients(const QString &name, int n);
    int rowOf(const QString &name) const;
    QTableWidgetItem *cell(const QString &name, int column) const;

    QTemporaryDir m_home;
    // Time stands still at noon UTC on 10 January 2024. The fixture's dates are chosen against it:
    // the expiry of 31 December 2023 is past, and the last use of 8 January lies two days back.
    ManualClock m_clock{QDateTime(QDate(2024, 1, 10), QTime(12, 0), Qt::UTC)};
    // The order of these pointers matters: members are destroyed in reverse, so the window goes
    // before the store, and the store before the server, console and folder it was set up with.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<TestServer> m_server;
    QScopedPointer<UserAccountStore> m_store;
    QScopedPointer<UsersEditDialog> m_dialog;
    // Owned by the test, not by the store, which is handed a QPointer to each. A test that deletes
    // them early must also clear the list, or cleanup() would delete them twice.
    QList<aClient *> m_clients;
    ScriptedPrompt m_prompt;
    TestHost m_host;
};

// Runs once, before the first init(), so that the data folder and the fixed clock are in place
// before any store or window is made.
void TestAccountsDialog::initTestCase()
{
    establishTestDataFolder(&m_home);
    Clock::setInstance(&m_clock);
}

// The account gets its defaults first and its own values after, since a later reset would wipe
// them. The plain password and its Base64 form are set together so that they agree. Callers go on
// changing the returned account after the store has it, which init() does before it builds the
// window.
UserAccount *TestAccountsDialog::add(const QString &name, int limit)
{
    auto *a = new UserAccount;
    m_store->resetAccount(a, true);
    a->name = name;
    a->password = kDialogPw;
    a->storedPassword = toBase64Text(kDialogPw);
    a->connectionLimit = limit;
    m_store->addUserAccount(a);
    return a;
}

// The last argument is taken before the append, so it goes on rising across calls: the client of
// "one" gets 1, those of "three" get 2, 3 and 4. A client joins the list before the check, so a
// refused one is still deleted in cleanup(). A failing QVERIFY leaves only this helper, not its
// caller.
void TestAccountsDialog::connectClients(const QString &name, int n)
{
    for (int i = 0; i < n; ++i) {
        aClient *c = makeClient(m_store.data(), name, kDialogPw, QStringLiteral("BASE%1").arg(i + 1), m_clients.size() + 1);
        m_clients.append(c);
        QVERIFY(m_store->addConnection(QPointer<aClient>(c)) > 0);
    }
}

void TestAccountsDialog::init()
{
    // The settings are shared by all tests in the process, and some tests change them through the
    // check boxes. They are set again here so that no test depends on the one before.
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), 1000);
    AppSettings::instance()->setMisc(QStringLiteral("anonymousUser"), true);
    AppSettings::instance()->setMisc(QStringLiteral("anonymousUserNeedsEmail"), false);
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_server.reset(new TestServer);
    // The angle brackets in the name are deliberate: the owner button's tooltip must show them
    // escaped.
    m_server->customerStore.customers.insert(QStringLiteral("CA000042"),
                                             {QStringLiteral("CA000042"), QStringLiteral("Cora <Co>"),
                                              QStringLiteral("Cora Customer"), QStringLiteral("cora@example.org")});
    m_store.reset(new UserAccountStore);
    m_store->init(m_server.data(), m_console.data(), m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    // Only the folder's name is set here; nothing in the fixture creates the folder.
    m_host.pages = m_dir->filePath(QStringLiteral("pages"));
    m_host.shown.clear();
    m_host.geometry.clear();
    m_host.geometryKept = 0;
    // The host must be known to the store before the window is built, because a new window takes
    // its saved geometry from there. The geometry was just cleared, so the window starts at its
    // own default size.
    m_store->setDialogHost(&m_host);

    // Five accounts, one for each state the tests need. Tests rely on the total of five, on "idle"
    // being the first in the store, and on "one" and "three" being the only ones with live
    // connections.
    add(QStringLiteral("idle"), 1);
    add(QStringLiteral("one"), 1);
    add(QStringLiteral("three"), 3)->owner = QStringLiteral("CA000042");
    // Expired by date: the end time lies nine and a half days before the fixed clock.
    UserAccount *expired = add(QStringLiteral("expired"), 2);
    expired->byTime.mode = 1;
    expired->endTime = QDateTime(QDate(2023, 12, 31), QTime(23, 0), Qt::UTC).toLocalTime();
    // The name holds markup on purpose, so a cell that treated it as HTML instead of plain text
    // would not match it.
    UserAccount *off = add(QStringLiteral("off<b>"), 2);
    off->disabled = true;
    off->connectionsLifetime = 4;
    off->lastUse = QDateTime(QDate(2024, 1, 8), QTime(12, 0), Qt::UTC).toLocalTime();
    off->lastMountPt = QStringLiteral("BASE9");
    // Both accounts are filled to their limit, 1 of 1 and 3 of 3, before the window exists, so its
    // first fill already shows the live counts.
    connectClients(QStringLiteral("one"), 1);
    connectClients(QStringLiteral("three"), 3);

    // The recipient and copy flag are not reset here; a test that sends mail sets them itself.
    m_prompt.answer = true;
    m_prompt.asked.clear();
    // Built last, because tests read the table without filling it first: it must find the
    // accounts, connections and host ready.
    m_dialog.reset(new UsersEditDialog(m_store.data(), m_console.data()));
    m_dialog->setPrompt(&m_prompt);
}

void TestAccountsDialog::cleanup()
{
    // The window goes first, as it works on the store and the console. The clients follow while
    // the store still exists, and the store goes last. A test may already have destroyed the
    // window; resetting an empty pointer does nothing.
    m_dialog.reset();
    qDeleteAll(m_clients);
    m_clients.clear();
    m_store.reset();
}

// Finds the row by the user name in column 2. Rows move with sorting and refills, so tests ask
// again after each fill and keep a number only while the table is paused. Returns -1 if the name
// is not shown.
int TestAccountsDialog::rowOf(const QString &name) const
{
    QTableWidget *t = m_dialog->table();
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 2) && t->item(r, 2)->text() == name)
            return r;
    }
    return -1;
}

// Null when the name has no row or the cell has no item. Pointers from here must not be kept over
// a refill, which may replace the items.
QTableWidgetItem *TestAccountsDialog::cell(const QString &name, int column) const
{
    const int r = rowOf(name);
    return r < 0 ? nullptr : m_dialog->table()->item(r, column);
}

void TestAccountsDialog::tableShowsStateLimitsAndExpiry()
{
    QTableWidget *t = m_dialog->table();
    QCOMPARE(t->rowCount(), 5);
    QVERIFY(t->isColumnHidden(0));
    QCOMPARE(t->horizontalHeaderItem(4)->text(), QStringLiteral("Allowed\nConnections"));

    // The exact shades are compared, so a change of palette in the window has to be repeated here.
    const QColor salmon(255, 160, 122), green(152, 251, 152);
    // Limit 3 with 3 live connections is full; limit 1 with 1 is not coloured.
    QCOMPARE(cell(QStringLiteral("three"), 4)->text(), QStringLiteral("3"));
    QCOMPARE(cell(QStringLiteral("three"), 4)->background().color(), salmon);
    QCOMPARE(cell(QStringLiteral("one"), 4)->background().style(), Qt::NoBrush);
    // The caster is open by default: live counts carry "(a)".
    QCOMPARE(cell(QStringLiteral("three"), 5)->text(), QStringLiteral("3(a)"));
    QCOMPARE(cell(QStringLiteral("three"), 5)->background().color(), green);
    QCOMPARE(cell(QStringLiteral("idle"), 5)->text(), QStringLiteral("0"));
    // Never connected, expiry, state.
    QCOMPARE(cell(QStringLiteral("idle"), 6)->text(), QStringLiteral("None"));
    QVERIFY(cell(QStringLiteral("idle"), 6)->toolTip().contains(QStringLiteral("has <b>never</b> connected")));
    QCOMPARE(cell(QStringLiteral("idle"), 7)->text(), QStringLiteral("Forever"));
    QCOMPARE(cell(QStringLiteral("expired"), 7)->text(), QStringLiteral("Dec 31 2023"));
    QCOMPARE(cell(QStringLiteral("expired"), 7)->background().color(), salmon);
    QVERIFY(cell(QStringLiteral("expired"), 7)->toolTip().startsWith(QStringLiteral("<nobr>The account expired at</nobr>")));
    // The disabled account is marked twice, by an X and by red; an enabled one is light gray.
    QCOMPARE(cell(QStringLiteral("off<b>"), 1)->text(), QStringLiteral(" X"));
    QCOMPARE(cell(QStringLiteral("off<b>"), 1)->background().color(), QColor(Qt::red));
    QCOMPARE(cell(QStringLiteral("idle"), 1)->background().color(), QColor(Qt::lightGray));
    QVERIFY(cell(QStringLiteral("off<b>"), 6)->text().startsWith(QStringLiteral("- ")));
    QVERIFY(cell(QStringLiteral("one"), 6)->toolTip().contains(QStringLiteral("Has been connected for")));
    // Buttons: Edit for every row; the owner button names the customer, escaped.
    auto *ownerButton = qobject_cast<QPushButton *>(t->cellWidget(rowOf(QStringLiteral("three")), 9));
    QVERIFY(ownerButton);
    QCOMPARE(ownerButton->text(), QStringLiteral("Edit"));
    QVERIFY(ownerButton->toolTip().contains(QStringLiteral("Cora &lt;Co&gt;")));
    // "idle" was given no owner, so its button offers to assign one instead of editing.
    QCOMPARE(qobject_cast<QPushButton *>(t->cellWidget(rowOf(QStringLiteral("idle")), 9))->text(), QStringLiteral("Assign"));

    // Not terse: the lifetime count holds each live connection once.
    m_dialog->onTerseClicked(false);
    QVERIFY(!t->isColumnHidden(10));
    // Three connections were made and all three are still live. Adding the live count to the
    // lifetime count would give 6.
    QCOMPARE(cell(QStringLiteral("three"), 10)->text(), QStringLiteral("3"));
    // The cell also carries the count as a number under role 1236, apart from its text.
    QCOMPARE(cell(QStringLiteral("three"), 10)->data(1236).toLongLong(), 3);
}

void TestAccountsDialog::idleRowsHideAndSortingWaits()
{
    QTableWidget *t = m_dialog->table();
    auto *showIdle = m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBxShowNonActive"));
    QVERIFY(showIdle);
    // click() toggles the box and emits clicked(), as a user would; setChecked() would not emit
    // clicked().
    showIdle->click();
    QVERIFY(t->isRowHidden(rowOf(QStringLiteral("idle"))));
    // An account without connections counts as idle whatever its state, so the expired one is
    // hidden too.
    QVERIFY(t->isRowHidden(rowOf(QStringLiteral("expired"))));
    QVERIFY(!t->isRowHidden(rowOf(QStringLiteral("three"))));

    // No one connected: the label says so.
    qDeleteAll(m_clients);
    m_clients.clear();
    m_dialog->populateTable();
    QVERIFY(m_dialog->statusLabel()->text().contains(QStringLiteral("Of the <b>5</b> User Accounts, <b>None</b> are active")));

    // Sorting starts with the seventh fill.
    while (m_dialog->fillCount() < 6) {
        m_dialog->populateTable();
        QVERIFY(!t->isSortingEnabled());
    }
    m_dialog->populateTable();
    QVERIFY(t->isSortingEnabled());
}

void TestAccountsDialog::passwordsMaskedUntilRevealed()
{
    // The mask has four characters while the password has thirteen, so it does not give away the
    // length.
    QCOMPARE(cell(QStringLiteral("idle"), 3)->text(), QStringLiteral("****"));
    auto *reveal = m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBxShowPasswords"));
    QVERIFY(reveal);
    reveal->click();
    QCOMPARE(cell(QStringLiteral("idle"), 3)->text(), kDialogPw);
    // Shown again: masked again.
    m_dialog->hide();
    // Showing the window must both untick the box and mask the cells again; doing one without the
    // other would leave them in disagreement.
    m_dialog->show();
    QVERIFY(!reveal->isChecked());
    QCOMPARE(cell(QStringLiteral("idle"), 3)->text(), QStringLiteral("****"));
    // The password must not leak through a tooltip either. The loop leaves out the hidden column
    // 0, and cells without an item are skipped.
    for (int r = 0; r < m_dialog->table()->rowCount(); ++r) {
        for (int c = 1; c < 15; ++c) {
            if (QTableWidgetItem *it = m_dialog->table()->item(r, c))
                QVERIFY(!it->toolTip().contains(kDialogPw));
        }
    }
}

void TestAccountsDialog::removeWhilePausedMarksTheRow()
{
    QTableWidget *t = m_dialog->table();
    // Nothing selected.
    t->setCurrentCell(-1, -1);
    m_dialog->onRemoveUserButtonClicked();
    QVERIFY(m_dialog->statusLabel()->text().contains(QStringLiteral("Please select which row to remove first.")));

    m_dialog->onPauseButtonClicked();
    // The window and the store each report the pause, and the two must agree.
    QVERIFY(m_dialog->isTablePaused());
    QVERIFY(m_store->isTablePaused());
    // The row number is taken once and stays valid below, because a paused table is not refilled
    // when the account goes.
    const int row = rowOf(QStringLiteral("three"));
    t->setCurrentCell(row, 2);
    m_prompt.answer = true;
    m_dialog->onRemoveUserButtonClicked();
    QCOMPARE(m_prompt.asked.size(), 1);
    QVERIFY(m_prompt.asked.first().contains(QStringLiteral("This user account has <b>3</b> active connections")));
    QCOMPARE(m_store->findUserIndex(QStringLiteral("three")), -1);
    // The store is down to four accounts but the paused table keeps five rows; the row is
    // overwritten with a mark instead of being taken out.
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(t->item(row, 4)->text(), QStringLiteral("ENTRY"));
    QCOMPARE(t->item(row, 5)->text(), QStringLiteral("REMOVED"));
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("The user account <b>three</b> has been deleted.")));

    // The marked row no longer stands for an account, so the command must stop before asking: the
    // number of questions stays at 1.
    t->setCurrentCell(row, 2);
    m_dialog->onRemoveUserButtonClicked();
    QCOMPARE(m_prompt.asked.size(), 1);
    QVERIFY(m_dialog->statusLabel()->text().contains(QStringLiteral("This item has already been removed")));

    // Unpaused, a removal refills the table; No keeps the account.
    m_dialog->onReloadButtonClicked();
    QCOMPARE(t->rowCount(), 4);
    t->setCurrentCell(rowOf(QStringLiteral("idle")), 2);
    m_prompt.answer = false;
    m_dialog->onRemoveUserButtonClicked();
    QVERIFY(m_store->findUserIndex(QStringLiteral("idle")) >= 0);
}

void TestAccountsDialog::emailWarningAnsweredNo()
{
    auto *anon = m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBxAllowAnon"));
    auto *email = m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBxRequireEmail"));
    QVERIFY(anon && email);
    QVERIFY(anon->isChecked());
    m_prompt.answer = false;
    // The click ticks the box, the question is asked, and the No must untick it again and leave
    // the store's option off.
    email->click();
    QCOMPARE(m_prompt.asked.size(), 1);
    QVERIFY(m_prompt.asked.first().startsWith(QStringLiteral("Warning: Disabling use of existing User Accounts|")));
    QVERIFY(m_prompt.asked.first().contains(QStringLiteral("you are also<br>disabling the <b>5</b> existing User Accounts")));
    QVERIFY(!email->isChecked());
    QVERIFY(!m_store->isEmailRequiredForAnonymous());
    // The console tells the box as the answer left it.
    const QString said = consoleTranscript(*m_console);
    // In the operator's words: the box's label, never the name of a widget.
    QVERIFY2(said.contains(QStringLiteral("\"Require Anonymous Users to provide an eMail to connect\" is now unchecked"))
                 && !said.contains(QStringLiteral("is now checked")) && !said.contains(QStringLiteral("pRequire")),
             qPrintable(said));

    // Yes keeps it; unchecking Allow Anonymous disables the box but keeps
    // its check, and saves the options.
    m_prompt.answer = true;
    // The box is unticked at this point, after the refused attempt, so this click ticks it.
    email->click();
    QVERIFY(email->isChecked());
    anon->click();
    QVERIFY(!email->isEnabled());
    QVERIFY(email->isChecked());
    // The fallback passed here is true, so reading false proves that the option was really saved.
    QCOMPARE(AppSettings::instance()->getMisc(QStringLiteral("anonymousUser"), true).toBool(), false);
    anon->click();
    QVERIFY(email->isEnabled());
}

void TestAccountsDialog::contextMenuPausesWhileOpen()
{
    QTableWidget *t = m_dialog->table();
    m_dialog->show();
    QMenu *menu = m_dialog->tableMenu();
    QStringList texts;
    for (QAction *a : menu->actions())
        texts.append(a->isSeparator() ? QStringLiteral("|") : a->text());
    QCOMPARE(texts, (QStringList{QStringLiteral("Edit"), QStringLiteral("Remove"), QStringLiteral("|"),
                                 QStringLiteral("Report"), QStringLiteral("|"), QStringLiteral("Add")}));
    // Finds an entry by its text, or returns null, so the test does not depend on positions in the
    // menu.
    auto action = [](QMenu *m, const QString &text) -> QAction * {
        for (QAction *a : m->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    };

    // With a selected row: the table menu, the table paused while it is open
    // and not after; a second request while it is open is ignored.
    const int row = rowOf(QStringLiteral("idle"));
    t->setCurrentCell(row, 2);
    // The count is taken after the window is shown, since showing may itself fill the table.
    const unsigned fills = m_dialog->fillCount();
    m_dialog->showContextMenu(QPoint(5, 5));
    QVERIFY(menu->isVisible());
    QVERIFY(m_dialog->isTablePaused());
    QVERIFY(m_store->isTablePaused());
    m_dialog->showContextMenu(QPoint(5, 5));
    // Showing the window and the timer are both occasions for a refill, which would move or
    // replace the row the menu was opened for.
    m_dialog->show();
    m_dialog->onTimerTimeout();
    QCOMPARE(m_dialog->fillCount(), fills); // no refill under the open menu
    // Choosing an entry closes the menu first, then runs the command.
    menu->hide();
    QVERIFY(!m_dialog->isTablePaused());
    // The menu's own pause must leave no paused time behind.
    QCOMPARE(m_dialog->pausedSeconds(), 0);
    m_prompt.answer = true;
    // Triggered only after the menu is hidden, in the order a real choice follows, so the removal
    // runs on a table that is no longer paused.
    action(menu, QStringLiteral("Remove"))->trigger();
    QCOMPARE(m_prompt.asked.size(), 1);
    QCOMPARE(m_store->findUserIndex(QStringLiteral("idle")), -1);

    // A paused table stays paused after the menu.
    m_dialog->onPauseButtonClicked();
    t->setCurrentCell(rowOf(QStringLiteral("one")), 2);
    m_dialog->showContextMenu(QPoint(5, 5));
    menu->hide();
    QVERIFY(m_dialog->isTablePaused());
    m_dialog->onReloadButtonClicked();

    // No selection: a menu of its own that offers the first user, gone
    // once closed.
    int created = 0;
    // Takes the place of the editor window. A null second account means that a new one is being
    // made, so the counter rises only for additions; returning true accepts the working account.
    m_dialog->setEditorRunner([&](QWidget *, UserAccount *working, UserAccount *editing, AccountEditorResults *) {
        created += editing ? 0 : 1;
        working->name = QStringLiteral("first");
        return true;
    });
    t->clearSelection();
    m_dialog->showContextMenu(QPoint(5, 5));
    QVERIFY(!menu->isVisible());
    // Held by a QPointer because this menu is deleted once it has closed, unlike the table menu,
    // which is used again.
    QPointer<QMenu> first = m_dialog->findChild<QMenu *>(QStringLiteral("addFirstUserMenu"));
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->actions().size(), 1);
    QAction *add = action(first, QStringLiteral("Add First User..."));
    QVERIFY(add);
    // The action is still used after the menu is hidden, so the menu must not be deleted on the
    // spot. The later QTRY_VERIFY runs the event loop until the deletion has happened.
    first->hide();
    add->trigger();
    QCOMPARE(created, 1);
    QVERIFY(m_store->findUserIndex(QStringLiteral("first")) >= 0);
    QVERIFY(!m_dialog->isTablePaused());
    QTRY_VERIFY(first.isNull());

    // The window may go while a menu is open.
    m_dialog->showContextMenu(QPoint(5, 5));
    m_dialog.reset();
    // The store outlives the window, so a pause taken for the open menu has to be released when
    // the window is destroyed.
    QVERIFY(!m_store->isTablePaused());
}

void TestAccountsDialog::iconsAndSavedGeometry()
{
    // The tool and report buttons carry the program's own pictures.
    for (const char *name : {"Import_DownArrow", "Export_UpArrow", "email", "print", "webInfo"}) {
        // A null image means that the resource is not linked into the program or cannot be
        // decoded.
        const QString path = QStringLiteral(":/icon/resources/icons/%1.png").arg(QLatin1String(name));
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    auto *import = m_dialog->findChild<QToolButton *>(QStringLiteral("tbImport"));
    auto *print = m_dialog->findChild<QPushButton *>(QStringLiteral("pbPrint"));
    QVERIFY(import && print);
    QVERIFY(!import->icon().pixmap(16, 16).isNull());
    QVERIFY(!print->icon().pixmap(16, 16).isNull());

    // Hiding the window hands its geometry to the host; the next window
    // made comes back with it.
    QVERIFY(m_host.geometry.isEmpty());
    m_dialog->show();
    m_dialog->resize(1010, 455);
    const QSize left = m_dialog->size();
    // The temporary window shows the default size, as the host has no geometry yet. The size
    // chosen above must differ from it, or the comparison below would pass even if nothing were
    // restored.
    QVERIFY(left != UsersEditDialog(m_store.data(), nullptr).size());
    m_dialog->hide();
    QVERIFY(m_host.geometryKept > 0);
    QVERIFY(!m_host.geometry.isEmpty());
    m_dialog.reset(new UsersEditDialog(m_store.data(), m_console.data()));
    QCOMPARE(m_dialog->size(), left);
    // Destroyed while shown: the geometry is kept as well.
    m_dialog->show();
    m_dialog->resize(left + QSize(40, 30));
    const QSize last = m_dialog->size();
    const int kept = m_host.geometryKept;
    // The old window is destroyed in a step of its own. With reset(new ...) the new window would
    // be built first and would read the host's geometry before the old one had saved it. Exactly
    // one more save is expected.
    m_dialog.reset();
    QCOMPARE(m_host.geometryKept, kept + 1);
    m_dialog.reset(new UsersEditDialog(m_store.data(), m_console.data()));
    QCOMPARE(m_dialog->size(), last);
}

void TestAccountsDialog::reportsByMailAndPage()
{
    QTableWidget *t = m_dialog->table();
    t->setCurrentCell(rowOf(QStringLiteral("one")), 2);
    m_prompt.answer = true;
    // A display name with the address in angle brackets: only the address itself may reach the
    // mail.
    m_prompt.recipient = QStringLiteral("Rita Reader <rita@example.org>");
    m_prompt.cc = true;
    m_dialog->onEmailButtonClicked();
    QCOMPARE(m_server->mail.sent.size(), 1);
    const SentMail &m = m_server->mail.sent.first();
    QCOMPARE(m.address, QStringLiteral("rita@example.org"));
    QCOMPARE(m.subject, QStringLiteral("User Account: one"));
    QVERIFY(m.cc);
    QVERIFY(m.html);
    QVERIFY(!m.body.contains(kDialogPw));

    // Text without an address is refused even though the prompt was answered yes, so the number of
    // mails stays at 1.
    m_prompt.recipient = QStringLiteral("not an address");
    m_dialog->onEmailButtonClicked();
    QCOMPARE(m_server->mail.sent.size(), 1);

    // Print: a page named after the account, the name made safe for a path.
    QCOMPARE(UsersEditDialog::reportFileName(QStringLiteral("abc")), QStringLiteral("User_abc_Report.html_Report.html"));
    QCOMPARE(UsersEditDialog::reportFileName(QStringLiteral("../a/b c@x.org")),
             QStringLiteral("User_.._a_b_c@x.org_Report.html_Report.html"));
    // Works on the row selected at the start, "one". The page is written first and its full path
    // is then given to the host to show.
    m_dialog->onPrintButtonClicked();
    const QString page = m_host.pages + QStringLiteral("/User_one_Report.html_Report.html");
    QCOMPARE(m_host.shown, QStringList{QStringLiteral("one|") + page});
    QFile f(page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    QVERIFY(html.contains("Summary of User Account"));
    QVERIFY(!html.contains(kDialogPw.toUtf8()));
}

void TestAccountsDialog::importFromTheWindowSavesOnClose()
{
    // A file with one new account and one bad line.
    const QString path = m_dir->filePath(QStringLiteral("import.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An import line has 49 fields, numbered 0 to 48, joined by tabs. The test fills the user
        // name in 2, the password in 4 and the closing word "End" in 48, and leaves most others
        // empty.
        QStringList good, bad;
        for (int i = 0; i < 49; ++i)
            good.append(QString());
        good[2] = QStringLiteral("newbie");
        good[3] = QStringLiteral("P");
        good[4] = QStringLiteral("Import-Pw-5");
        good[48] = QStringLiteral("End");
        // Copied after the good line is complete, so the bad one differs only in its name and
        // password, and the name "x" is what gets it rejected.
        bad = good;
        bad[2] = QStringLiteral("x");
        bad[4] = QStringLiteral("Bad-Line-Pw");
        f.write("## header\r\n");
        f.write((good.join(QLatin1Char('\t')) + QStringLiteral("\r\n")).toUtf8());
        f.write((bad.join(QLatin1Char('\t')) + QStringLiteral("\r\n")).toUtf8());
    }
    // Returns the import window without showing it and marks the store busy, which lasts until
    // that window has closed.
    UserImportDialog *dlg = m_dialog->prepareImport(path);
    QVERIFY(dlg);
    QVERIFY(m_store->isBusy());
    QPointer<UserImportDialog> guard(dlg);
    dlg->show();
    // Both options are turned on to make the report as talkative as possible, source lines
    // included, since that is where a password could slip through.
    dlg->findChild<QCheckBox *>(QStringLiteral("chkBxShowSourceInImportReport"))->setChecked(true);
    dlg->findChild<QCheckBox *>(QStringLiteral("chkBxShowProcessVerboseDetails"))->setChecked(true);
    QVERIFY(dlg->findChild<QGroupBox *>(QStringLiteral("gbPretest"))->isChecked());
    // Validation is on, so one click validates and then imports. The bad name is reported but does
    // not hold back the good line, unlike the short line in importDialogSteps().
    dlg->findChild<QPushButton *>(QStringLiteral("pshBtStart"))->click();
    QCOMPARE(m_store->findUserIndex(QStringLiteral("newbie")) >= 0, true);
    // The store has already changed by now, so cancelling is no longer offered.
    QVERIFY(!dlg->findChild<QPushButton *>(QStringLiteral("pshBtCancel"))->isEnabled());
    QVERIFY(dlg->importReport().contains(QStringLiteral("Bad <b>User Name</b> value (x)")));
    QVERIFY(dlg->importReport().contains(QStringLiteral("Source line follows:<pre>")));

    // Both copies to the clipboard: plain text and HTML, no password.
    auto *combo = dlg->findChild<QComboBox *>(QStringLiteral("cboImportToClipboard"));
    // The signal is emitted by hand because QComboBox sends activated() only for a user's choice.
    // Entry 0 copies plain text and entry 1 HTML.
    emit combo->activated(0);
    const QString plain = QGuiApplication::clipboard()->text();
    QVERIFY(plain.contains(QStringLiteral("Bad User Name value (x)")));
    QVERIFY(plain.contains(QStringLiteral("\r\n")));
    emit combo->activated(1);
    const QString html = QGuiApplication::clipboard()->text();
    QVERIFY(html.contains(QStringLiteral("utf-8")));
    // Two markers are expected after two copies: the one added by the first copy stays in the
    // report.
    QVERIFY(html.count(QStringLiteral("-- End of Report --")) == 2);
    for (const QString &secret : {QStringLiteral("Import-Pw-5"), QStringLiteral("Bad-Line-Pw")}) {
        QVERIFY(!plain.contains(secret));
        QVERIFY(!html.contains(secret));
        QVERIFY(!consoleTranscript(*m_console).contains(secret));
    }

    // Closing the window after the import step is an Ok: the file is saved.
    dlg->close();
    // The window is deleted through the event loop after closing, so the test waits for it before
    // it looks at the store.
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!m_store->isBusy());
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("User Import Process now completed, new files saved.")));
    // A second store reads the file from disk, so this proves the save and not just the state in
    // memory. Six accounts are the five of the fixture and "newbie"; the rejected line added none.
    UserAccountStore reread;
    reread.init(m_server.data(), nullptr, m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    QVERIFY(reread.findUserIndex(QStringLiteral("newbie")) >= 0);
    QCOMPARE(reread.getUserCount(), 6);
}

void TestAccountsDialog::importDialogSteps()
{
    const QString path = m_dir->filePath(QStringLiteral("short.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Four fields where a line needs 49, which counts as a fatal error and not as a bad value.
        f.write("only\ta\tfew\tfields\r\n");
    }
    // The console follows the import's entries: its pause ends and it
    // shows what was read before the dialog opens.
    PauseRecordingDisplay display;
    m_console->setDisplay(&display);
    UserImportDialog *dlg = m_dialog->prepareImport(path);
    // The display is a local object and the console outlives this function, so it is detached as
    // soon as the call under test is over.
    m_console->setDisplay(nullptr);
    QVERIFY(dlg);
    QCOMPARE(display.pauses, QList<bool>{false});
    QVERIFY(display.updates > 0);
    QPointer<UserImportDialog> guard(dlg);
    dlg->show();
    auto *process = dlg->findChild<QGroupBox *>(QStringLiteral("gbProcess"));
    auto *status = dlg->findChild<QLabel *>(QStringLiteral("lbStatus"));
    auto *start = dlg->findChild<QPushButton *>(QStringLiteral("pshBtStart"));
    // A validation that finds a short line stops the import step.
    start->click();
    QVERIFY(!process->isChecked());
    QVERIFY(status->text().startsWith(QStringLiteral("Fatal error(s) detected in Validation")));
    QCOMPARE(m_store->getUserCount(), 5);
    // Both steps off: only the note.
    dlg->findChild<QGroupBox *>(QStringLiteral("gbPretest"))->setChecked(false);
    start->click();
    QVERIFY(status->text().endsWith(QStringLiteral("<br>Import Step not run, Check the 'group'Import All' box to import.")));
    // An empty report copied twice: the summary, then the end marker.
    auto *combo = dlg->findChild<QComboBox *>(QStringLiteral("cboImportToClipboard"));
    // The first copy of an empty report puts in the summary that there were no errors; the second
    // finds text there and adds the end marker.
    emit combo->activated(0);
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("No Import errors were found")));
    emit combo->activated(0);
    QVERIFY(dlg->importReport().endsWith(QStringLiteral("-- End of Report -- <br>\r\n")));
    // Nothing changed: closing is a cancel and nothing is saved.
    dlg->close();
    QTRY_VERIFY(guard.isNull());
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("Process of importing new User Accounts was canceled.")));
    QVERIFY(!m_store->isBusy());
    // A file that cannot be found yields no window at all, so callers must check for null.
    QVERIFY(!m_dialog->prepareImport(m_dir->filePath(QStringLiteral("missing.txt"))));
}

void TestAccountsDialog::editorFlowThroughTheRunner()
{
    QTableWidget *t = m_dialog->table();
    bool sawPaused = false;
    // One runner serves both cases. With an account to edit it changes the limit; without one it
    // names a new account. It also notes whether the table was paused while the editor was open.
    m_dialog->setEditorRunner([&](QWidget *, UserAccount *working, UserAccount *editing, AccountEditorResults *) {
        sawPaused = m_dialog->isTablePaused();
        if (editing)
            working->connectionLimit = 7;
        else
            working->name = QStringLiteral("created");
        working->password = kDialogPw;
        working->storedPassword = toBase64Text(kDialogPw);
        return true;
    });
    // Editing needs a row.
    t->setCurrentCell(-1, -1);
    m_dialog->onEditUserButtonClicked();
    QVERIFY(m_dialog->statusLabel()->text().contains(QStringLiteral("Please select which row to edit first.")));

    // This slot takes an index into the store, not a table row, since the two differ once the
    // table is sorted.
    m_dialog->onTableEditBtClicked(m_store->findUserIndex(QStringLiteral("idle")));
    QVERIFY(sawPaused);
    QVERIFY(!m_dialog->isTablePaused());
    QCOMPARE(m_store->getUserAt(m_store->findUserIndex(QStringLiteral("idle")))->connectionLimit, 7);
    // The refill after the edit must leave the current row on the edited account, wherever that
    // row now is.
    QCOMPARE(t->item(t->currentRow(), 2)->text(), QStringLiteral("idle"));
    QCOMPARE(cell(QStringLiteral("idle"), 4)->text(), QStringLiteral("7"));

    m_dialog->onAddUserButtonClicked();
    QVERIFY(rowOf(QStringLiteral("created")) >= 0);
    QVERIFY(t->isEnabled());

    // A cancelled editor changes nothing; a paused table stays paused.
    m_dialog->setEditorRunner([](QWidget *, UserAccount *working, UserAccount *, AccountEditorResults *) {
        // The change is made to the working account and then refused. The real account must keep
        // its limit of 1, which shows that the editor works on a copy.
        working->connectionLimit = 99;
        return false;
    });
    m_dialog->onPauseButtonClicked();
    t->setCurrentCell(rowOf(QStringLiteral("one")), 2);
    m_dialog->onEditUserButtonClicked();
    QCOMPARE(m_store->getUserAt(m_store->findUserIndex(QStringLiteral("one")))->connectionLimit, 1);
    // The mark must be cleared on the cancelled path too, not only after an accepted edit.
    QVERIFY(!m_store->getUserAt(m_store->findUserIndex(QStringLiteral("one")))->beingEdited);
    QVERIFY(m_dialog->isTablePaused());
}

void TestAccountsDialog::refreshFollowsTheClientList()
{
    // Supplies the client count that sets the refresh interval. The two values used sit on either
    // side of the step: 301 clients give 10 seconds, 300 give 5.
    struct BusyHost : TestHost
    {
        int clients = 301;
        int clientCount() const override { return clients; }
    } host;
    m_store->setDialogHost(&host);
    const unsigned before = m_dialog->fillCount();
    m_dialog->onTimerTimeout();
    QCOMPARE(m_dialog->refreshTimer()->interval(), 10000);
    QCOMPARE(m_dialog->fillCount(), before); // hidden: no refill
    host.clients = 300;
    m_dialog->show();
    // Taken after show(), which may fill the table, so that the later comparison covers only the
    // timer tick during the pause.
    const unsigned shown = m_dialog->fillCount();
    m_dialog->onPauseButtonClicked();
    m_dialog->onTimerTimeout();
    QCOMPARE(m_dialog->refreshTimer()->interval(), 5000);
    // The tick adds the interval that was running until then, 10 seconds, before the new one of 5
    // seconds applies. One tick after pausing therefore makes 10 and not 5.
    QCOMPARE(m_dialog->pausedSeconds(), 10);
    QCOMPARE(m_dialog->fillCount(), shown);
    QVERIFY(m_dialog->statusLabel()->text().startsWith(QStringLiteral("<font color=blue><b>Display is Paused (for 10 ")));
    // The local host ends with this function, while cleanup() still has to close a visible window
    // that hands its geometry to the host.
    m_store->setDialogHost(&m_host);
}

void TestAccountsDialog::storeReachesTheWindow()
{
    m_dialog->onPauseButtonClicked();
    QVERIFY(m_store->isTablePaused());
    // The pause is lifted through the store this time, and the store's own populateTable() must
    // then reach the window exactly once.
    m_store->setTablePaused(false);
    const unsigned before = m_dialog->fillCount();
    m_store->populateTable();
    QCOMPARE(m_dialog->fillCount(), before + 1);
    m_dialog.reset();
    // The window takes itself off the store when destroyed and releases its pause; otherwise the
    // store would be left pointing at a dead view.
    QVERIFY(!m_store->view());
    QVERIFY(!m_store->isTablePaused());
    m_store->populateTable(); // nothing to fill

    // The table's neighbours: time-disabled by index, owners from a customer.
    m_store->setTimeDisabledAt(0, true);
    // Index 99 is beyond the five accounts and must be ignored.
    m_store->setTimeDisabledAt(99, true);
    QVERIFY(m_store->getUserAt(0)->timeDisabled);
    // The list stands for all accounts the customer owns. Each entry is cut at its description and
    // trimmed, so "idle (Idle account)" and " one " both match. "three" is not listed and falls
    // back to CA000000, and the unknown name is passed over.
    m_store->syncOwnersFromCustomer(QStringLiteral("CA000042"),
                                    {QStringLiteral("idle (Idle account)"), QStringLiteral(" one "),
                                     QStringLiteral("nobody (x)")});
    QCOMPARE(m_store->getOwnerOfUser(QStringLiteral("three")), QStringLiteral("CA000000"));
    QCOMPARE(m_store->getOwnerOfUser(QStringLiteral("idle")), QStringLiteral("CA000042"));
    QCOMPARE(m_store->getOwnerOfUser(QStringLiteral("one")), QStringLiteral("CA000042"));
}

void TestAccountsDialog::manyRowsTightenTheLayout()
{
    auto *tight = m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBxTightLayout"));
    auto *showIdle = m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBxShowNonActive"));
    // Two rows shown, then twelve: tight rows, the box left as it was.
    for (int i = 0; i < 7; ++i)
        add(QStringLiteral("extra%1").arg(i), 1);
    // Hides the idle rows, leaving "one" and "three". The next click brings back all twelve, five
    // from the fixture and seven added here, and that is enough for tight rows.
    showIdle->click();
    QVERIFY(!m_dialog->isTight());
    showIdle->click();
    QVERIFY(m_dialog->isTight());
    QVERIFY(!tight->isChecked());
    QCOMPARE(m_dialog->table()->rowHeight(0), 22);

    // More than 20 accounts from one import tick the box.
    m_dialog->onTightHeightClicked(false);
    tight->setChecked(false);
    QStringList lines;
    // 21 lines is the smallest number that exceeds 20.
    for (int i = 0; i < 21; ++i) {
        QStringList f;
        for (int c = 0; c < 49; ++c)
            f.append(QString());
        f[2] = QStringLiteral("bulk%1").arg(i);
        f[3] = QStringLiteral("P");
        f[4] = QStringLiteral("Bulk-Pw-%1").arg(i);
        f[48] = QStringLiteral("End");
        lines.append(f.join(QLatin1Char('\t')) + QStringLiteral("\r\n"));
    }
    struct Quiet : AccountsProgress
    {
        void setProgress(int) override {}
        void setStatusText(const QString &) override {}
    } progress;
    QString report;
    int added = 0;
    // Paused beforehand so that the end of the pause can be seen as the import's doing.
    m_dialog->onPauseButtonClicked();
    QVERIFY(m_store->importer().processImportLines(lines, true, false, false, false, &report, &progress, &added));
    QCOMPARE(added, 21);
    QVERIFY(tight->isChecked());
    // The import un-pauses and refills the table.
    QVERIFY(!m_dialog->isTablePaused());
    // 5 from the fixture, 7 extra and 21 imported make 33.
    QCOMPARE(m_dialog->table()->rowCount(), 33);
}

void TestAccountsDialog::pictureOfTheWindow()
{
    m_dialog->resize(1100, 560);
    m_dialog->show();
    m_dialog->findChild<QCheckBox *>(QStringLiteral("chkBxTerse"))->click();
    // The help page ships with the program; without a display Help is quiet.
    QVERIFY(QFile::exists(QStringLiteral(":/help/useraccounts.html")));
    m_dialog->onWebHelpClicked();
    // grab() paints the whole window into a pixmap, so this also exercises the drawing code. The
    // picture is left in the build folder to be looked at; the test checks only that it exists and
    // could be saved.
    const QPixmap picture = m_dialog->grab();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(QStringLiteral(VESK_BINARY_DIR "/accounts_dialog.png")));
}

#include "common/testmain.h"
// Supplies the program's main for this class. The moc file is included after it because a class
// with Q_OBJECT that is declared in a source file needs its generated code in the same file.
VESK_TEST_MAIN(TestAccountsDialog)
#include "tst_accountsdialog.moc"
