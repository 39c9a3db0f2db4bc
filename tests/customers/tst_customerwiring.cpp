// The customer store as the caster server makes it: opened in the data
// folder with the settings' counter and administrator staff list, answering
// the server's web login checks, and moving owners in the real user
// accounts and push-in reservations when customers are edited or removed.
#include "accounts/customerstore.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kRw = QStringLiteral("Rw-Wiring-Secret-8");

UserAccount *makeWiringUser(const QString &id, const QString &name)
{
    auto *a = new UserAccount;
    a->id = id;
    a->name = name;
    a->password = QStringLiteral("pw-%1").arg(name);
    return a;
}
} // namespace

class TestCustomerWiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverStoreAnswersLoginsAndMovesOwners();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestCustomerWiring::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (m_home.path() + "/cache").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    AppSettings *s = AppSettings::instance();
    s->setMisc(QStringLiteral("webApiState"), true);
    s->setMisc(QStringLiteral("allowCustUse"), true);
    s->setMisc(QStringLiteral("lastCAnum"), 5000);
}

void TestCustomerWiring::serverStoreAnswersLoginsAndMovesOwners()
{
    Console console;
    TheServer server(nullptr, false, &console);
    server.webSettings().readSettings();
    server.stores().openReservations();
    QVERIFY(server.stores().openCustomers());
    QVERIFY(server.stores().openUserAccounts());
    CustomerStore *customers = server.stores().customers();
    QVERIFY(customers);
    QCOMPARE(server.customerDirectory(), customers);
    QVERIFY(QFile::exists(QDir(DataFolder::path()).filePath(CustomerStore::kFileName)));

    UserAccountStore *users = server.stores().userAccounts();
    users->appendAccount(makeWiringUser(QStringLiteral("UA000101"), QStringLiteral("al")));
    users->appendAccount(makeWiringUser(QStringLiteral("UA000102"), QStringLiteral("alan")));
    PushedInReservations *reservations = server.reservations();
    PushInReservation r;
    r.mountPt = QStringLiteral("RESV1");
    reservations->addReservation(r);

    Customer c(customers->nextCustomerId());
    QCOMPARE(c.id, QStringLiteral("CA005001"));
    c.nickname = QStringLiteral("Wired");
    c.contacts[QStringLiteral("Primary eMail:")] = QStringLiteral("wired@example.org");
    c.readWriteApiEnabled = true;
    c.readWritePassword = kRw;
    c.setUsers({QStringLiteral("al (UA000101)")});
    c.setBases({QStringLiteral("RESV1")});
    QVERIFY(customers->acceptEdit(c, true));

    // The landed login checks read the real store.
    bool readOnly = true, reports = true;
    int index = -5;
    QVERIFY(server.loginChecks().findCustomerByEmail(QStringLiteral("wired@example.org"), &index));
    QCOMPARE(index, 0);
    QVERIFY(server.loginChecks().checkCustomerWebLogin(QStringLiteral("wired@example.org"), kRw, 0, -1, &readOnly, &reports));
    QVERIFY(!readOnly);
    QCOMPARE(server.loginChecks().realmIndex(QStringLiteral("Wired")), 0);

    // The user and the reservation follow the customer's lists.
    QCOMPARE(users->findUserById(QStringLiteral("UA000101"))->owner, QStringLiteral("CA005001"));
    QCOMPARE(users->findUserById(QStringLiteral("UA000102"))->owner, QStringLiteral("CA000000"));
    QCOMPARE(reservations->reservationAt(0).contact, QStringLiteral("CA005001"));

    // A renamed user keeps its owner through its stale entry's id.
    users->findUserById(QStringLiteral("UA000101"))->name = QStringLiteral("alfred");
    users->syncOwnersFromCustomer(QStringLiteral("CA005001"), customers->getCustomerAt(0)->getUserList());
    QCOMPARE(users->findUserById(QStringLiteral("UA000101"))->owner, QStringLiteral("CA005001"));
    QCOMPARE(users->findUserById(QStringLiteral("UA000102"))->owner, QStringLiteral("CA000000"));

    // Removal: the accounts and the reservation go back to the caster, and
    // no login is left.
    QVERIFY(customers->removeCustomer(0));
    QCOMPARE(users->findUserById(QStringLiteral("UA000101"))->owner, QStringLiteral("CA000000"));
    QCOMPARE(reservations->reservationAt(0).contact, QStringLiteral("CA000000"));
    QVERIFY(!server.loginChecks().findCustomerByEmail(QStringLiteral("wired@example.org"), &index));
    QVERIFY(!server.loginChecks().checkCustomerWebLogin(QStringLiteral("wired@example.org"), kRw, 0, -1, &readOnly, &reports));
    // The owner button of the accounts window on an id no customer has.
    QVERIFY(!server.accountsHost().editCustomerById(QStringLiteral("CA005001")));
    QCOMPARE(AppSettings::instance()->getMisc(QStringLiteral("lastCAnum")).toInt(), 5001);
    server.stores().release();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestCustomerWiring)
#include "tst_customerwiring.moc"
