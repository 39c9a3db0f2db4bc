// The caster server as the host of the accounts window: the store it makes
// reaches it, the window's geometry goes through the settings to the next
// run, report pages land in the pages folder and open in the document
// viewer, and the refresh follows the server's client list.
#include "support/accountsfixture.h"

#include "accounts/useraccountstore.h"
#include "caster/server/helppageviewer.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "ui/userseditdialog.h"

#include <QTableWidget>
#include <QtTest>

namespace {

class RecordingViewer : public HelpPageViewer
{
public:
    QStringList opened;
    void openPage(const QString &title, const QUrl &url) override
    {
        opened.append(title + QLatin1Char('|') + url.toLocalFile());
    }
};

} // namespace

class TestAccountsDialogHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverHostsTheWindow();

private:
    QTemporaryDir m_home;
};

void TestAccountsDialogHost::initTestCase()
{
    establishTestDataFolder(&m_home);
}

void TestAccountsDialogHost::serverHostsTheWindow()
{
    Console console;
    RecordingViewer viewer;
    QByteArray kept;
    QSize left;
    {
        TheServer server(nullptr, false, &console);
        server.stores().openUserAccounts();
        UserAccountStore *store = server.stores().userAccounts();
        QVERIFY(store);
        QCOMPARE(store->dialogHost(), static_cast<AccountsDialogHost *>(&server.accountsHost()));
        QCOMPARE(static_cast<AccountsDialogHost &>(server.accountsHost()).clientCount(), server.clients().clientCount(-1));
        QVERIFY(server.accountsHost().usersDialogGeometry().isEmpty());

        auto *a = new UserAccount;
        store->resetAccount(a, true);
        a->name = QStringLiteral("ab/c");
        a->password = QStringLiteral("Host-Pw-7");
        a->storedPassword = toBase64Text(a->password);
        store->addUserAccount(a);

        // Print writes the page into the pages folder and opens it in the
        // viewer; without a viewer the page is only written.
        UsersEditDialog dialog(store, &console);
        dialog.table()->setCurrentCell(0, 2);
        const QString folder = QDir::cleanPath(DataFolder::path() + QStringLiteral("/VESKpages"));
        QCOMPARE(server.accountsHost().reportPagesPath(), folder);
        const QString page = folder + QStringLiteral("/User_ab_c_Report.html_Report.html");
        dialog.onPrintButtonClicked();
        QVERIFY(QFile::exists(page));
        QVERIFY(QFile::remove(page));
        server.setHelpViewer(&viewer);
        dialog.onPrintButtonClicked();
        QCOMPARE(viewer.opened, QStringList{QStringLiteral("ab/c|") + page});
        server.setHelpViewer(nullptr);

        // No clients: the refresh stays at 5 s.
        dialog.refreshTimer()->setInterval(10000);
        dialog.onTimerTimeout();
        QCOMPARE(dialog.refreshTimer()->interval(), 5000);

        dialog.show();
        dialog.resize(1020, 470);
        left = dialog.size();
        dialog.hide();
        kept = server.accountsHost().usersDialogGeometry();
        QVERIFY(!kept.isEmpty());
    }
    // The server wrote it at its end, under the window's settings key.
    QCOMPARE(AppSettings::instance()->getGroupValue(QStringLiteral("Mainwindow"), QStringLiteral("userAccountsGeometry"))
                 .toByteArray(),
             kept);

    // The next run's window comes back with that size.
    TheServer server(nullptr, false, &console);
    server.stores().openUserAccounts();
    QCOMPARE(server.accountsHost().usersDialogGeometry(), kept);
    UsersEditDialog dialog(server.stores().userAccounts(), &console);
    QCOMPARE(dialog.size(), left);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAccountsDialogHost)
#include "tst_accountsdialoghost.moc"
