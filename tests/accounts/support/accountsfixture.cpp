/*
 * Gives the account tests in-memory customers, web sessions and server addresses, whose answers
 * follow from public fields that a test can fill in. establishTestDataFolder() has to come before
 * the code that reads settings, because it redirects the environment first. makeClient() then
 * builds connections to hand to a store, and consoleTranscript() collects what was logged.
 */
#include "accountsfixture.h"

#include "foundation/appsettings.h"
#include "foundation/datafolder.h"

#include <QtTest>

bool TestCustomers::findCustomer(const QString &id, CustomerContact *out) const
{
    // "#CA000123" and "CA000123" reach the same entry, so the keys in customers must be written
    // without the #.
    QString key = id;
    key.remove(QLatin1Char('#'));
    if (!customers.contains(key))
        return false;
    if (out)
        *out = customers.value(key);
    return true;
}

QString TestCustomers::ownerSummaryHtml(const QString &id) const
{
    return QStringLiteral("<p>Customer %1</p>").arg(id.toHtmlEscaped());
}

QString TestCustomers::ownerDetailsHtml(const QString &id) const
{
    return QStringLiteral("<h3>Customer Summary</h3><p>%1</p>").arg(id.toHtmlEscaped());
}

QStringList TestCustomers::customerChoices() const
{
    QStringList list{QStringLiteral("CA000000/No Customer assigned as Owner, default  (#CA000000)")};
    for (const CustomerContact &c : customers)
        list.append(QStringLiteral("%1/%2").arg(c.id, c.displayName));
    return list;
}

QString TestSessions::ownerOfNonce(const QString &token) const
{
    if (token == adminToken)
        return QStringLiteral("CAroot");
    return owners.value(token, QStringLiteral("none"));
}

TestServer::TestServer()
{
    for (int i = 0; i < 8; ++i)
        hostPorts[i] = QStringLiteral("caster.example.org:%1").arg(2101 + i);
}

void establishTestDataFolder(QTemporaryDir *home)
{
    // A failing QVERIFY returns from this function only; the test function that called it goes on.
    QVERIFY(home->isValid());
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home->path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home->path() + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home->path() + "/runtime").toUtf8());
    QString error;
    QVERIFY2(DataFolder::establish(home->path() + "/vesk", &error), qPrintable(error));
    AppSettings::instance();
}

QString consoleTranscript(const Console &console)
{
    QStringList lines;
    for (const ConsoleEntry &e : console.snapshot())
        lines.append(e.text);
    return lines.join(QLatin1Char('\n'));
}

aClient *makeClient(UserAccountStore *store, const QString &user, const QString &password, const QString &mount,
                    int number)
{
    auto *c = new aClient(nullptr);
    c->setup(false, number, -1, 0);
    c->mountPt().setUserName(user);
    c->mountPt().setPassword(password);
    c->mountPt().setName(mount);
    c->mountPt().setIpAddress(QStringLiteral("192.168.1.5"));
    // Client number 1 gets port 40001 and number 2 gets 40002, so clients with different numbers
    // can be told apart by their peer port.
    c->mountPt().setPort(40000 + quint16(number));
    c->setAccounts(store);
    return c;
}
