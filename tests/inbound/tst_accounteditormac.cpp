// A MAC allow list set in the account editor holds at login: curl from
// 127.0.0.1, whose MAC the neighbour table fixture gives, is served the
// stream when the list holds that MAC (typed with "-" and lower case) and
// only the sourcetable when it holds another.
#include "support/inboundrig.h"

#include "accounts/useraccountlogin.h"
#include "caster/server/serverstores.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "ui/editoneuseraccount.h"
#include "ui/editoneuseraccountform.h"
#include "ui/userdatadialog.h"
#include "ui/userseditdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

using namespace inbound;

class TestAccountEditorMac : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    void macListSetInTheEditorHoldsAtLogin();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

namespace {

// Sets the allow list of "user" to the one MAC through the editor.
void allowOnlyMac(UsersEditDialog &window, const QString &mac)
{
    bool ran = false;
    QTimer::singleShot(0, [&]() {
        auto *ed = qobject_cast<EditOneUser_Account *>(QApplication::activeModalWidget());
        if (!ed)
            return;
        ran = true;
        Ui::EditOneUser_Account *f = ed->form();
        f->macs.onOff->setChecked(true);
        emit f->macs.onOff->clicked(true);
        f->macs.allowMode->click();
        f->macs.allowAdd->click();
        UserDataDialog *d = ed->findChildren<UserDataDialog *>().last();
        d->lineEdit()->setText(mac);
        d->accept();
        f->buttonBox->button(QDialogButtonBox::Ok)->click();
        if (ed->isVisible())
            ed->reject();
    });
    window.selectRowByName(QStringLiteral("user"));
    window.editUserEntry(false);
    QVERIFY(ran);
}

QByteArray curlReply(const QString &curl, quint16 port)
{
    QProcess p;
    p.start(curl, {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("2"),
                   QStringLiteral("-A"), QStringLiteral("NTRIP test"), QStringLiteral("-H"),
                   QStringLiteral("Ntrip-Version: Ntrip/2.0"), QStringLiteral("-u"), QStringLiteral("user:pw"),
                   QStringLiteral("http://127.0.0.1:%1/MNT").arg(port)});
    if (!p.waitForStarted())
        return QByteArray();
    // The caster runs in this thread: its events run while curl waits.
    if (!QTest::qWaitFor([&]() { return p.state() == QProcess::NotRunning; }, 15000))
        return QByteArray();
    return p.readAllStandardOutput();
}

} // namespace

void TestAccountEditorMac::macListSetInTheEditorHoldsAtLogin()
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        QSKIP("curl is not installed");
    QTemporaryDir dir;
    const QString arp = dir.filePath(QStringLiteral("arp"));
    QFile f(arp);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("IP address       HW type     Flags       HW address            Mask     Device\n"
            "127.0.0.1        0x1         0x2         00:1a:2b:3c:4d:5e     *        lo\n");
    f.close();

    for (const QString &mac : {QStringLiteral("00-1a-2b-3c-4d-5e"), QStringLiteral("00:1A:2B:3C:4D:5F")}) {
        Rig rig;
        // The server's own store, as in the program: logins and the
        // editor's known addresses go through the server.
        QFile::remove(DataFolder::path() + QStringLiteral("NtripUserAccounts.ini"));
        rig.server->stores().openUserAccounts();
        rig.factory.setAccounts(nullptr);
        UserAccountStore *store = rig.server->stores().userAccounts();
        UserAccountOptions o = store->options();
        o.anonymousUser = false;
        o.specialUser = false;
        store->setOptions(o);
        auto *user = new UserAccount;
        store->resetAccount(user, true);
        user->name = QStringLiteral("user");
        user->password = QStringLiteral("pw");
        user->storedPassword = toBase64Text(user->password);
        store->addUserAccount(user);
        store->login().setArpFile(arp);
        rig.server->setArpTablePath(arp);
        UsersEditDialog window(store, &rig.console);
        allowOnlyMac(window, mac);
        const UserAccount *a = store->getUserAt(store->findUserIndex(QStringLiteral("user")));
        QCOMPARE(a->byMac.mode, 3);
        QCOMPARE(a->byMac.allow, mac.toUpper().replace(QLatin1Char('-'), QLatin1Char(':')));
        QVERIFY(rig.start());
        const QByteArray reply = curlReply(curl, rig.port());
        QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n"), reply.constData());
        if (mac.endsWith(QLatin1String("5e"))) {
            QVERIFY(reply.contains("Content-Type: gnss/data\r\n"));
        } else {
            // Refused: the sourcetable instead of the stream.
            QVERIFY(reply.contains("Content-Type: gnss/sourcetable\r\n"));
            QVERIFY(a->lastErrMsg.contains(QStringLiteral("is <font color=red><b>NOT</b></font> on the list")));
        }
    }
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAccountEditorMac)
#include "tst_accounteditormac.moc"
