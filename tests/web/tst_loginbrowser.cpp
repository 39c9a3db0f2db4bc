// The web login in a real browser engine against the caster's TLS listener:
// the login page leads to the welcome page with that session's buttons and
// no element holding the password, its Status button works, and a rover
// whose name is markup shows as text on the status page: no dialog, no
// script error. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/webrig.h"

#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstores.h"

#include <QApplication>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace webtest;

namespace {

// Put into a page unescaped, this becomes an image whose source fails to load, which runs the
// alert. The tests therefore look for both traces: an image in the document and a recorded dialog.
const QString kEvilName = QStringLiteral("<img src=x onerror=alert(1)>");

// Records what scripts do instead of showing it, so an alert cannot open a dialog that holds up
// the test.
class Page : public QWebEnginePage
{
public:
    // Both lists keep growing across page loads, so one check at the end of a test covers all the
    // pages visited before it.
    QStringList dialogs, scriptErrors;
    using QWebEnginePage::QWebEnginePage;

protected:
    // The test listener's certificate is self-signed.
    bool certificateError(const QWebEngineCertificateError &) override { return true; }
    void javaScriptAlert(const QUrl &, const QString &msg) override { dialogs << msg; }
    // Only messages of error level are kept; warnings and information are dropped.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int, const QString &) override
    {
        if (level == ErrorMessageLevel)
            scriptErrors << message;
    }
};

using browsertest::runScript;

// The caller must take the count before it triggers the load, because the signal may arrive before
// the wait begins. With a count of 1 before a submit, the wait ends at 2, and the last signal's
// argument then tells whether that load succeeded. After a timeout the && keeps last() from being
// called on a spy that may be empty.
bool waitLoaded(QSignalSpy &spy, int before)
{
    return QTest::qWaitFor([&] { return spy.count() > before; }, 30000) && spy.last().first().toBool();
}

} // namespace

// The directories, with the certificate among them, are shared by both tests, while each test
// builds its own WebRig and page.
class TestLoginBrowser : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data, m_certs;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(true);
        QProcess openssl;
        // The key and certificate are given as bare file names, so the working directory decides
        // where they land, and useTls() is later given the same path.
        openssl.setWorkingDirectory(m_certs.path());
        // With -nodes the key is stored without a passphrase, so openssl does not stop to ask for
        // one.
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                                                  "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"});
        // Also false when openssl could not be started, so a missing tool fails here and not in a
        // later handshake.
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        QVERIFY(Reports::installLoginTemplate());
    }

    void loginStatusAndEscapedNames();
    void newAccountThroughTheForms();
};

void TestLoginBrowser::loginStatusAndEscapedNames()
{
    WebRig w;
    // TLS is set up before start(), so the listener already has its certificate when the first
    // client connects.
    QVERIFY(w.rig.useTls(m_certs.path()));
    QVERIFY(w.rig.start());

    // A connected peer whose name is markup (as a rover's user name can be).
    QSslSocket rover;
    // The certificate is self-signed, so normal peer verification would fail the handshake.
    rover.setPeerVerifyMode(QSslSocket::VerifyNone);
    rover.connectToHostEncrypted(QStringLiteral("127.0.0.1"), w.rig.port());
    // Encryption being complete on the client's side does not prove that the server has listed the
    // connection, so both are awaited before the list is walked.
    QVERIFY(QTest::qWaitFor([&] { return rover.isEncrypted() && w.rig.server->clients().entryCount() > 0; }, 10000));
    for (const QPointer<CasterConnection> &c : w.rig.server->clients().list()) {
        // A QPointer turns null when its connection is deleted, so entries are checked before use.
        // The name is set directly on the server's side, with no login by the rover.
        if (c)
            c->mountPt()->setUserName(kEvilName);
    }

    Page page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(w.url(QStringLiteral("VESK::Login"), true)));
    QVERIFY(waitLoaded(loaded, 0));
    // The action property gives the resolved absolute address, so this compares scheme, host and
    // port as well as the path.
    QCOMPARE(runScript(page, QStringLiteral("document.forms[0].action")).toString(),
             w.url(QStringLiteral("VESK::CMDreq"), true));

    int before = loaded.count();
    // The values are placed between single quotes in the script, which works as long as they
    // contain no quote, backslash or line break. The closing "true" gives the script a plain
    // result.
    runScript(page, QStringLiteral("document.getElementById('email').value=%1;document.getElementById('pw').value=%2;"
                                   "document.forms[0].submit();true")
                        .arg(QStringLiteral("'%1'").arg(kAdminEmail), QStringLiteral("'%1'").arg(kAdminRw)));
    QVERIFY(waitLoaded(loaded, before));
    QCOMPARE(runScript(page, QStringLiteral("document.title")).toString(), QStringLiteral("Caster_Admin"));
    const QString welcome = runScript(page, QStringLiteral("document.documentElement.outerHTML")).toString();
    QVERIFY(welcome.contains(QStringLiteral("Access is Granted")));
    // The outer HTML includes attributes and hidden fields, which the visible text would miss.
    QVERIFY(!welcome.contains(kAdminRw));
    QCOMPARE(runScript(page, QStringLiteral("document.querySelectorAll('input[type=password]').length")).toInt(), 0);
    QCOMPARE(w.sessions().count(), 1);
    // Every button of the welcome page carries the session just granted.
    const QString token = runScript(page, QStringLiteral("document.querySelector('input[name=tk]').value")).toString();
    // The token is first checked against the server's own sessions, then all the other tk fields
    // are compared with it. An empty list would pass that comparison, but this read has already
    // shown that at least one field exists.
    QVERIFY(w.sessions().isValidNonce(token));
    QVERIFY(runScript(page, QStringLiteral("Array.from(document.querySelectorAll('input[name=tk]')).every(i => i.value == '%1')")
                                .arg(token))
                .toBool());

    before = loaded.count();
    runScript(page, QStringLiteral("document.querySelector('input[value=Status]').click();true"));
    QVERIFY(waitLoaded(loaded, before));
    QCOMPARE(runScript(page, QStringLiteral("document.title")).toString(), QStringLiteral("VESK::Status"));
    // innerText is the text as displayed, so an escaped name appears here with its literal angle
    // brackets.
    const QString status = runScript(page, QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(status.contains(kEvilName), qPrintable(status));
    // The status page is expected to have no images at all, so even one would mean the name was
    // parsed as markup.
    QCOMPARE(runScript(page, QStringLiteral("document.images.length")).toInt(), 0);
    // The status page's own buttons lead back to this listener over TLS.
    QCOMPARE(runScript(page, QStringLiteral("document.querySelector('input[value=\"View\\u00a0Status\"]').parentNode.href"))
                 .toString(),
             w.url(QStringLiteral("VESK::STATUS"), true));
    // Gives late events and scripts time to reach the two lists before they are checked for being
    // empty.
    QTest::qWait(500);
    QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
    QVERIFY2(page.scriptErrors.isEmpty(), qPrintable(page.scriptErrors.join('|')));
}

// The operator creates an account from the welcome page: the new-name form,
// then the account form; a stored owner name made of markup stays text.
void TestLoginBrowser::newAccountThroughTheForms()
{
    WebRig w;
    QVERIFY(w.rig.useTls(m_certs.path()));
    // The store and the server are linked in both directions before the listener starts, because
    // the account made through the forms is later looked up in this same store.
    w.rig.server->setAccountStore(w.rig.store.data());
    w.rig.store->setServer(&w.rig.server->accountsHost());
    w.openReservations();
    PushInReservation r;
    r.mountPt = QStringLiteral("EVIL1");
    r.password = QStringLiteral("evil-pw");
    r.contact = QStringLiteral("#CA000000 %1 <x@example.org> ").arg(kEvilName);
    w.rig.server->reservations()->addReservation(r);
    QVERIFY(w.rig.start());

    Page page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(w.url(QStringLiteral("VESK::Login"), true)));
    QVERIFY(waitLoaded(loaded, 0));
    int before = loaded.count();
    runScript(page, QStringLiteral("document.getElementById('email').value=%1;document.getElementById('pw').value=%2;"
                                   "document.forms[0].submit();true")
                        .arg(QStringLiteral("'%1'").arg(kAdminEmail), QStringLiteral("'%1'").arg(kAdminRw)));
    QVERIFY(waitLoaded(loaded, before));

    // Read while the welcome page is still loaded, since the hand-made form at the end of the test
    // needs it after several other pages.
    const QString token = runScript(page, QStringLiteral("document.querySelector('input[name=tk]').value")).toString();
    QVERIFY(!token.isEmpty());
    before = loaded.count();
    // The button opens a new tab; here it stays in this page.
    runScript(page, QStringLiteral("var b=document.querySelector('input[value=\"Add a New User Account (NTRIP Client)\"]');"
                                   "b.form.removeAttribute('target');b.click();true"));
    QVERIFY(waitLoaded(loaded, before));
    before = loaded.count();
    runScript(page, QStringLiteral("var n=document.querySelector('input[name=newName]');n.value='Browser7';n.form.submit();true"));
    QVERIFY(waitLoaded(loaded, before));
    // The account form is recognised by the command it posts to, which shows that the new name led
    // on to the next step.
    QVERIFY(runScript(page, QStringLiteral("document.documentElement.outerHTML")).toString().contains("UPDATE_USERACCOUNT"));
    before = loaded.count();
    // The password field only serves to find the form; everything is submitted just as the page
    // filled it in.
    runScript(page, QStringLiteral("document.querySelector('input[name=pw]').form.submit();true"));
    QVERIFY(waitLoaded(loaded, before));
    const QString done = runScript(page, QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(done.contains(QStringLiteral("has been created")), qPrintable(done));
    // Looks in the store itself, so the success message alone is not enough. A found user has an
    // index of 0 or more.
    QVERIFY(w.rig.store->findUserIndex(QStringLiteral("Browser7")) >= 0);
    // With VESK_SCREENSHOT naming a file, a picture of the page saying so.
    const QString shot = qEnvironmentVariable("VESK_SCREENSHOT");
    if (!shot.isEmpty()) {
        QWebEngineView view;
        // The view only displays the page, which belongs to this function and outlives the block.
        view.setPage(&page);
        view.resize(1000, 700);
        view.show();
        // Leaves time for the page to be painted, since grab() copies what the widget shows at
        // that moment.
        QTest::qWait(1000);
        QVERIFY(view.grab().save(shot, "PNG"));
    }

    // The delete form of a reservation whose owner name is markup.
    before = loaded.count();
    // Builds a form with hidden fields in the current page and posts it, so the name and token
    // travel in the body as they would from a real button. Here %1 is the quoted target address
    // and %2 the quoted token from the welcome page.
    runScript(page, QStringLiteral("var f=document.createElement('form');f.method='post';f.action=%1;"
                                   "for (var kv of [['baseName','EVIL1'],['tk',%2]]) {var i=document.createElement('input');"
                                   "i.type='hidden';i.name=kv[0];i.value=kv[1];f.appendChild(i);}"
                                   "document.body.appendChild(f);f.submit();true")
                        .arg(QStringLiteral("'%1'").arg(w.url(QStringLiteral("VESK::REMOVE_PUSHINRES"), true)),
                             QStringLiteral("'%1'").arg(token)));
    QVERIFY(waitLoaded(loaded, before));
    const QString confirm = runScript(page, QStringLiteral("document.body.innerText")).toString();
    // The same traces as on the status page: the name readable as text, no image made from it and
    // no dialog.
    QVERIFY2(confirm.contains(kEvilName), qPrintable(confirm));
    QCOMPARE(runScript(page, QStringLiteral("document.images.length")).toInt(), 0);
    QTest::qWait(500);
    QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
}

int main(int argc, char **argv)
{
    return browsertest::run<TestLoginBrowser>(argc, argv);
}

#include "tst_loginbrowser.moc"
