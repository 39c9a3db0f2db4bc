// The push-in reservation pages in a real browser engine, for a reservation
// whose name is markup: the selection page, the edit form and the review
// show the name as text and run none of it, and no page carries the stored
// password. The Edit, Delete, Details and Save buttons are submitted by the
// engine to a listener of the test's own, which records the posted body; the
// body then goes to the caster, which must find the same reservation. Another
// customer's session is refused the record. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/webrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstores.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

using namespace webtest;
using browsertest::runScript;

namespace {

const QString kEvilName = QStringLiteral("\"><script>x</script>");
const QString kStoredPw = QStringLiteral("Stored-pw-4711");
const QString kContact = QStringLiteral("#CA000000 Owen <owen@example.org> ");

class Page : public QWebEnginePage
{
public:
    QStringList dialogs, scriptErrors;
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl &, const QString &msg) override { dialogs << msg; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int, const QString &) override
    {
        if (level == ErrorMessageLevel)
            scriptErrors << message;
    }
};

// Takes one form post per connection, keeps its path and body and answers
// with a blank page.
class PostRecorder : public QObject
{
public:
    struct Post
    {
        QString path;
        QByteArray body;
    };
    QList<Post> posts;
    QTcpServer server;

    PostRecorder()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { take(s); });
        });
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(path);
    }

private:
    void take(QTcpSocket *s)
    {
        QByteArray data = s->property("data").toByteArray() + s->readAll();
        s->setProperty("data", data);
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        int length = 0;
        for (const QByteArray &line : data.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        if (data.size() < end + 4 + length)
            return;
        const QList<QByteArray> request = data.left(data.indexOf("\r\n")).split(' ');
        if (request.value(0) == "POST")
            posts << Post {QString::fromLatin1(request.value(1)), data.mid(end + 4, length)};
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 19\r\nConnection: close\r\n\r\n"
                 "<html>taken</html>\n");
        s->disconnectFromHost();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
};

// The fields of a form-encoded body in their order, decoded as a server reads them.
QList<QPair<QString, QString>> formFields(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    for (QByteArray pair : body.split('&')) {
        pair.replace('+', ' ');
        const int eq = pair.indexOf('=');
        fields << qMakePair(QUrl::fromPercentEncoding(pair.left(eq)), QUrl::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return fields;
}

QStringList namesOf(const QList<QPair<QString, QString>> &fields)
{
    QStringList names;
    for (const auto &f : fields)
        names << f.first;
    return names;
}

QString valueOf(const QList<QPair<QString, QString>> &fields, const QString &name)
{
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return QStringLiteral("<absent>");
}

} // namespace

class TestReservationFormBrowser : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

    struct Caster
    {
        WebRig web;
        PushedInReservations *reservations = nullptr;
        bool started = false;
        Caster()
        {
            reservations = web.openReservations();
            PushInReservation r;
            r.mountPt = kEvilName;
            r.password = kStoredPw;
            r.contact = kContact;
            r.useRev2 = true;
            r.userName = QStringLiteral("rev2u");
            r.parsing = true;
            r.hidden = true;
            r.logging = false;
            reservations->addReservation(r);
            reservations->saveReservations();
            started = web.rig.start();
        }
        PushInReservation record() const
        {
            const int i = reservations->indexOfNameOrAlt(kEvilName);
            return i >= 0 ? reservations->reservationAt(i) : PushInReservation();
        }
        // The body as the browser posted it, sent to the caster.
        QByteArray replay(const PostRecorder::Post &post)
        {
            return web.curl({QStringLiteral("--data-binary"), QString::fromLatin1(post.body),
                             web.url(post.path.mid(1))});
        }
    };

    static bool load(Page &page, const QWebEngineHttpRequest &request)
    {
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(request);
        return QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 30000) && loaded.first().first().toBool();
    }
    bool post(Page &page, Caster &c, const QString &command, const QMap<QString, QString> &fields)
    {
        return load(page, QWebEngineHttpRequest::postRequest(QUrl(c.web.url(QStringLiteral("VESK::") + command)), fields));
    }

    // The name is text on the page, none of it ran, no stored password.
    static void checkShown(Page &page, const char *what)
    {
        const QString html = runScript(page, QStringLiteral("document.documentElement.outerHTML")).toString();
        const QString text = runScript(page, QStringLiteral("document.body.innerText")).toString();
        QVERIFY2(text.contains(kEvilName), what);
        QVERIFY2(!html.contains(kStoredPw), what);
        QCOMPARE(runScript(page, QStringLiteral("Array.from(document.scripts).filter(s => s.text.trim() == 'x').length"))
                     .toInt(),
                 0);
        QTest::qWait(300);
        QVERIFY2(page.scriptErrors.isEmpty(), qPrintable(page.scriptErrors.join('|')));
        QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
    }

    // Sends the form that posts to the command to the recorder instead,
    // through its own submit button, as a user's click would.
    // The buttons open a new window; the test loads their target in place.
    static bool submitTo(Page &page, const PostRecorder &recorder, const QString &command)
    {
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        const QString script = QStringLiteral(
            "(function(){var f=Array.from(document.forms).find(f => f.action.endsWith('/VESK::%1'));"
            "if(!f) return false; f.action=%2; f.target='_self'; f.querySelector('[type=submit]').click(); return true;})()")
                                   .arg(command, QStringLiteral("'%1'").arg(recorder.url(QStringLiteral("VESK::") + command)));
        return runScript(page, script).toBool() && QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 30000);
    }

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void operatorPagesAndButtons();
    void anotherOwnerIsRefused();
};

void TestReservationFormBrowser::operatorPagesAndButtons()
{
    Caster c;
    QVERIFY(c.started);
    PostRecorder recorder;
    QVERIFY(recorder.server.isListening());
    const QString tk = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString()));
    QVERIFY(!tk.isEmpty());
    Page page;

    // The selection page's Edit and Delete buttons post the name unchanged;
    // the caster finds the reservation from what they post.
    for (const QString &command : {QStringLiteral("EDIT_PUSHINRES"), QStringLiteral("REMOVE_PUSHINRES")}) {
        QVERIFY(post(page, c, QStringLiteral("PUSHINSELECT"), {{"tk", tk}, {"doPInR", "Yes"}}));
        checkShown(page, "selection page");
        QVERIFY(submitTo(page, recorder, command));
        QVERIFY(QTest::qWaitFor([&] { return !recorder.posts.isEmpty(); }, 10000));
        const PostRecorder::Post sent = recorder.posts.takeLast();
        QCOMPARE(sent.path, QStringLiteral("/VESK::") + command);
        const auto fields = formFields(sent.body);
        QCOMPARE(namesOf(fields), command == QLatin1String("EDIT_PUSHINRES") ? (QStringList {"baseName", "showOnly", "tk"})
                                                                             : (QStringList {"baseName", "tk"}));
        QCOMPARE(valueOf(fields, "baseName"), kEvilName);
        QCOMPARE(valueOf(fields, "tk"), tk);
        const QByteArray reply = c.replay(sent);
        QVERIFY2(reply.contains(command == QLatin1String("EDIT_PUSHINRES") ? "VESK::UPDATE_PUSHINRES" : "VESK::REMOVE_PUSHINRES2"),
                 reply.constData());
    }

    // The review: the name as text, no password.
    QVERIFY(post(page, c, QStringLiteral("SHOW_PUSHINRES"), {{"tk", tk}, {"baseName", kEvilName}}));
    checkShown(page, "review");
    QVERIFY(runScript(page, QStringLiteral("document.body.innerText")).toString().contains("Summary details"));

    // The edit form: an empty password field; Save posts the form's fields,
    // "=Yes" for the checked boxes, and the caster keeps the stored password.
    QVERIFY(post(page, c, QStringLiteral("EDIT_PUSHINRES"), {{"tk", tk}, {"baseName", kEvilName}}));
    checkShown(page, "edit form");
    QCOMPARE(runScript(page, QStringLiteral("var p=document.querySelector('input[name=pw]');p.type+':'+p.value")).toString(),
             QStringLiteral("password:"));
    QVERIFY(submitTo(page, recorder, QStringLiteral("UPDATE_PUSHINRES")));
    QVERIFY(QTest::qWaitFor([&] { return !recorder.posts.isEmpty(); }, 10000));
    const PostRecorder::Post saved = recorder.posts.takeLast();
    QVERIFY2(!saved.body.contains(kStoredPw.toUtf8()), saved.body.constData());
    const auto fields = formFields(saved.body);
    QStringList names = namesOf(fields);
    names.sort();
    QCOMPARE(names, (QStringList {"Rev2", "baseName", "ca", "caster", "email", "hidden", "ip", "ownerName", "parse", "phone",
                                  "pw", "rev2user", "tk"}));
    QCOMPARE(valueOf(fields, "baseName"), kEvilName);
    QCOMPARE(valueOf(fields, "pw"), QString());
    QCOMPARE(valueOf(fields, "parse"), QStringLiteral("=Yes"));
    QCOMPARE(valueOf(fields, "hidden"), QStringLiteral("=Yes"));
    QCOMPARE(valueOf(fields, "Rev2"), QStringLiteral("Rev2"));
    // The stored contact comes back in its own fields, so a save keeps it.
    QCOMPARE(valueOf(fields, "ownerName"), QStringLiteral("Owen"));
    QCOMPARE(valueOf(fields, "email"), QStringLiteral("owen@example.org"));
    const QByteArray reply = c.replay(saved);
    QVERIFY2(reply.contains("has been updated") && !reply.contains(kStoredPw.toUtf8()), reply.constData());
    const PushInReservation r = c.record();
    QCOMPARE(r.mountPt, kEvilName);
    QCOMPARE(r.password, kStoredPw);
    QCOMPARE(r.contact, kContact);
    QVERIFY(r.parsing && r.hidden && !r.logging && r.useRev2);
    QCOMPARE(c.reservations->getCount(), 1);

    // A read-only operator session gets the Details button.
    const QString ro = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRo, QString()));
    QVERIFY(!ro.isEmpty());
    QVERIFY(post(page, c, QStringLiteral("PUSHINSELECT"), {{"tk", ro}, {"doPInR", "Yes"}}));
    checkShown(page, "read-only selection page");
    QVERIFY(submitTo(page, recorder, QStringLiteral("SHOW_PUSHINRES")));
    QVERIFY(QTest::qWaitFor([&] { return !recorder.posts.isEmpty(); }, 10000));
    const PostRecorder::Post details = recorder.posts.takeLast();
    QCOMPARE(valueOf(formFields(details.body), "baseName"), kEvilName);
    QVERIFY(c.replay(details).contains("Summary details"));
}

// Another owner's customer session is refused the record, in any form.
void TestReservationFormBrowser::anotherOwnerIsRefused()
{
    Caster c;
    QVERIFY(c.started);
    const QString tk = WebRig::tokenOf(c.web.login(kCustomerEmail, kCustomerRw, QStringLiteral("Acme")));
    QVERIFY(!tk.isEmpty());
    Page page;
    for (const QString &command : {QStringLiteral("EDIT_PUSHINRES"), QStringLiteral("SHOW_PUSHINRES")}) {
        QVERIFY(post(page, c, command, {{"tk", tk}, {"baseName", kEvilName}}));
        const QString html = runScript(page, QStringLiteral("document.documentElement.outerHTML")).toString();
        QVERIFY2(html.contains(QStringLiteral("Unable to find matching PUSH_In Reservation entry.")), qPrintable(html));
        // Only the word "Rejected" is bold, not the reason after it.
        const QString weight = runScript(page, QStringLiteral(
            "(function(){var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),n;"
            "while((n=w.nextNode()))if(n.nodeValue.indexOf('Unable to find matching')>=0)"
            "return getComputedStyle(n.parentElement).fontWeight;return '';})()")).toString();
        QCOMPARE(weight, QStringLiteral("400"));
        QVERIFY(!html.contains(kStoredPw));
        QVERIFY(!html.contains(QStringLiteral("Owen")));
    }
    QVERIFY(post(page, c, QStringLiteral("PUSHINSELECT"), {{"tk", tk}, {"doPInR", "Yes"}}));
    const QString text = runScript(page, QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(!text.contains(kEvilName) && text.contains(QStringLiteral("no matching Push-In reservation")), qPrintable(text));
    QVERIFY(page.scriptErrors.isEmpty());
}

int main(int argc, char **argv)
{
    return browsertest::run<TestReservationFormBrowser>(argc, argv);
}

#include "tst_reservationformbrowser.moc"
