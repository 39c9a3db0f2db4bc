// The web command dispatcher's access rules and the account and reservation
// forms, driven with curl against a running caster: the real listener and
// connections, the real customer store, user accounts and reservations in a
// temporary data folder. After every refusal the data files are unchanged.
#include "support/webrig.h"

#include "accounts/customerstore.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "foundation/clock.h"
#include "foundation/lastwholecopy.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/serverstores.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/storedstreamslot.h"
#include "foundation/datafolder.h"
#include "web/reportlinks.h"
#include "foundation/netaddress.h"
#include "web/webinputcheck.h"

#include <QCryptographicHash>
#include <QFile>

using namespace webtest;

namespace {

// The two customers' logins. The fixture stores these values in the customer records and the cases
// log in with the same constants, so the two sides cannot drift apart. Zeta has no read-only
// password here, which leaves its read-only access switched off.
const QString kAcmeEmail = QStringLiteral("owner@acme.example");
const QString kAcmeRw = QStringLiteral("Acme-rw1");
const QString kAcmeRo = QStringLiteral("Acme-ro1");
const QString kZetaEmail = QStringLiteral("boss@zeta.example");
const QString kZetaRw = QStringLiteral("Zeta-rw1");

// Gives the first line of the reply without its line end, so a whole status can be compared
// exactly, letter case included: "200 Ok" and "200 OK" come from different kinds of page and must
// not be mixed up.
QString statusLine(const QByteArray &reply)
{
    return QString::fromLatin1(reply.left(reply.indexOf("\r\n")));
}

} // namespace

// Qt Test runs the private slots: a slot with a matching _data slot runs once per row, and init()
// comes before each of those runs. The cases that need a caster build their own on the stack, so
// what one changes in memory is gone before the next begins.
class TestWebForms : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

    // One running caster with known contents: customers Acme and Zeta, one reservation each, and
    // the account "other" given to Zeta. The raw pointers refer to objects held elsewhere and are
    // not deleted here; acme and zeta are the ids the store gave the new customers.
    struct Caster
    {
        WebRig web;
        CustomerStore *customers = nullptr;
        PushedInReservations *reservations = nullptr;
        QString acme, zeta;

        // The order matters. The customer store is opened before it is asked for, the customers
        // exist before the account and the reservations that carry their ids, and the listener
        // starts last, so no request can meet half-made data.
        Caster()
        {
            web.rig.server->setAccountStore(web.rig.store.data());
            // As the program's store: the server answers its page questions.
            web.rig.store->setServer(&web.rig.server->accountsHost());
            web.rig.server->stores().openCustomers();
            reservations = web.openReservations();
            customers = web.rig.server->stores().customers();
            // Acme may have two user accounts and Zeta five. The quota case depends on Acme's two:
            // it creates two accounts and expects the third to be rejected.
            acme = addCustomer(QStringLiteral("Acme"), kAcmeEmail, kAcmeRw, kAcmeRo, 2);
            zeta = addCustomer(QStringLiteral("Zeta"), kZetaEmail, kZetaRw, QString(), 5);
            // "other" is Zeta's account; "user" the operator's.
            UserAccountStore *store = web.rig.store.data();
            store->getUserAt(store->findUserIndex(QStringLiteral("other")))->owner = zeta;
            store->saveUserFile(true);
            // One object serves for both reservations. ACME1 changes only the names and the
            // contact, so it also carries the password "zeta-pw", the note, the flags, the logging
            // value and the filter. Later cases expect exactly these values on ACME1.
            PushInReservation r;
            r.mountPt = QStringLiteral("ZETA1");
            r.altMountPt = QStringLiteral("ZETA1_ALT");
            r.password = QStringLiteral("zeta-pw");
            r.contact = accountLabel(zeta, QStringLiteral("Zed"), kZetaEmail);
            r.note = QStringLiteral("keep me");
            // From here on come settings that the update in reservationLifecycle() does not post.
            // Given values of their own here, they show there whether an update kept them or put
            // them back to defaults.
            r.wklyRpt = true;
            r.useSSL = true;
            r.loggingPt = 7;
            r.zideFilterActive = true;
            r.zideFilter = {1005, 1006};
            reservations->addReservation(r);
            r.mountPt = QStringLiteral("ACME1");
            r.altMountPt = QStringLiteral("ACME1_ALT");
            r.contact = accountLabel(acme, QStringLiteral("Ann"), kAcmeEmail);
            reservations->addReservation(r);
            // Writes the file now, so that a checksum taken at the start of a case already covers
            // both reservations.
            reservations->saveReservations();
            started = web.rig.start();
        }
        // Default initialisers run before the constructor's body even for a member declared below
        // it, so the result of start() is not overwritten by this false. Cases check it first,
        // because a constructor cannot report a failure through QVERIFY.
        bool started = false;
        // Undoes the links made in the constructor. The body runs before the members are
        // destroyed, so the account store and the server both still exist when each is told to
        // forget the other.
        ~Caster()
        {
            web.rig.store->setServer(nullptr);
            web.rig.server->setAccountStore(nullptr);
        }

        // Builds the owner text kept in a reservation's contact: "#", the id, the name, the e-mail
        // in angle brackets and a closing blank. The three texts go into one arg() call, which
        // fills the places in a single pass, so a "%1" inside a name would stay as it is.
        static QString accountLabel(const QString &id, const QString &name, const QString &email)
        {
            return QStringLiteral("#%1 %2 <%3> ").arg(id, name, email);
        }
        // Adds one customer and returns its id. An empty password switches that kind of access
        // off: Zeta is made with an empty ro, so readOnlyApiEnabled becomes false while its
        // read-write access is on.
        QString addCustomer(const QString &nick, const QString &email, const QString &rw, const QString &ro, int maxUsers)
        {
            Customer c;
            c.nickname = nick;
            c.contacts.insert(QStringLiteral("Primary eMail:"), email);
            c.readWriteApiEnabled = !rw.isEmpty();
            c.readWritePassword = rw;
            c.readOnlyApiEnabled = !ro.isEmpty();
            c.readOnlyPassword = ro;
            c.generalCmdsApiEnabled = true;
            c.maxUsers = maxUsers;
            c.maxBases = 2;
            customers->acceptEdit(c, true);
            // The id is read back from the last record, which relies on the store putting a new
            // customer at the end of its list.
            return customers->getCustomerIdAt(customers->customerCount() - 1);
        }
        // Logs in through the web interface and returns the session's token; the cases treat an
        // empty text as a failed login. Customers and their staff give the customer's nickname as
        // the realm, the operator gives none.
        QString login(const QString &email, const QString &pw, const QString &realm = QString())
        {
            return WebRig::tokenOf(web.login(email, pw, realm));
        }
        // Sends the fields as a form. For "name=value" curl encodes what follows the first "=", so
        // "timeLimit==Yes" posts the field timeLimit with the value "=Yes". The data options are
        // also what make curl use POST: an empty field list would go out as a GET.
        QByteArray post(const QString &command, const QStringList &fields, const QString &from = QStringLiteral("127.0.0.1"))
        {
            QStringList args;
            for (const QString &f : fields)
                args << QStringLiteral("--data-urlencode") << f;
            args << web.url(QStringLiteral("VESK::") + command);
            return web.curl(args, from);
        }
        // The query goes into the address as given, without encoding, so callers must pass text
        // that is already fit for a URL.
        QByteArray get(const QString &command, const QString &query = QString())
        {
            return web.curl({web.url(QStringLiteral("VESK::") + command + (query.isEmpty() ? QString() : "?" + query))});
        }
        // The stored data, for "nothing changed".
        QByteArray checksum() const
        {
            // Hashes the two data files as they are on disk and the accounts as they are in
            // memory. A customer or reservation changed only in memory therefore does not show
            // until it is saved. Of an account only id, name, owner, password and connection limit
            // count; its usage counters do not.
            QCryptographicHash h(QCryptographicHash::Sha256);
            // The fixed order of the paths keeps two results comparable. A file that cannot be
            // opened adds nothing, so a missing file and an empty one hash alike.
            for (const QString &path : {web.rig.store->userFileName(), reservations->fileName(), customers->fileName()}) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    h.addData(f.readAll());
            }
            // The accounts as the store holds them (the rig's store keeps no file).
            for (const UserAccount *a : web.rig.store->accounts())
                h.addData(QStringList {a->id, a->name, a->owner, a->password, QString::number(a->connectionLimit)}
                              .join(QLatin1Char('|'))
                              .toUtf8());
            // Hex text, so that a failed QCOMPARE prints two readable values instead of raw bytes.
            return h.result().toHex();
        }
    };

private slots:
    // Runs once before all cases. If a check here fails, Qt Test runs none of them, so a machine
    // without curl gives one clear failure instead of one for every request.
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());
    }
    void init()
    {
        // Runs before every case and every data row, ahead of the Caster each builds, so the
        // settings and the empty data folder are in place when the stores are opened.
        writeWebSettings(false);
        // Each case starts afresh: no customer or reservation file, and no
        // whole copy of one (a file missing beside its copy reads as emptied).
        for (const QString &name : {CustomerStore::kFileName, QStringLiteral("reservations")}) {
            QFile::remove(DataFolder::filePath(name));
            QFile::remove(LastWholeCopy::copyPath(DataFolder::filePath(name)));
        }
    }

    // Who may run what: one row per command and caller.
    void accessRules_data()
    {
        // The caller is one of the names accessRules() turns into a login, optionally with "@" and
        // the address to send from. A command starting with "GET:" is sent as a GET even with a
        // session. The last column says whether the stored data must differ afterwards.
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mark"); // a text of the reply
        QTest::addColumn<bool>("changes");

        // Pages in the frame say "Ok"; the tables "OK".
        const QString ok = QStringLiteral("HTTP/1.1 200 Ok");
        const QString okPlain = QStringLiteral("HTTP/1.1 200 OK");
        const QString bad = QStringLiteral("HTTP/1.1 400 Bad Request");
        // A command refused for its caller: no session, or a session without the right.
        const QString noSession = QStringLiteral("HTTP/1.1 401 Unauthorized");
        const QString forbidden = QStringLiteral("HTTP/1.1 403 Forbidden");
        const QString refused = QStringLiteral("Bad Web API Request");
        const QString illFormed = QStringLiteral("Ill--Formed");
        // A complete and valid form for a new account, so a refusal in these rows comes from the
        // caller or the method and not from the input. The ua value UA000000 asks for a new
        // account; an edit posts the id of the existing one instead.
        const QStringList newAccount = {"userName=fresh1", "pw=Fresh-pw9", "maxConnect=3", "ua=UA000000", "ca=CA000000"};
        QTest::newRow("anonymous TABLE_JSON2") << "anon" << "TABLE_JSON2" << QStringList() << okPlain << "\"NET\"" << false;
        QTest::newRow("anonymous STREAMS") << "anon" << "STREAMS" << QStringList() << ok << "<b>MNT</b>" << false;
        QTest::newRow("operator STREAMS") << "opRw" << "STREAMS" << QStringList() << ok << "<h2>Slot Summary</h2>" << false;
        QTest::newRow("anonymous CLIENTS") << "anon" << "CLIENTS" << QStringList() << ok << "not enabled" << false;
        QTest::newRow("anonymous STATUS") << "anon" << "STATUS" << QStringList() << ok << "Caster Data Streams" << false;
        // The wording of a refusal depends on the command: the console report answers
        // "Ill--Formed", the form commands answer "Bad Web API Request". Each row therefore names
        // both the status and the text it expects.
        QTest::newRow("anonymous CONSOLE_ENTRIES") << "anon" << "CONSOLE_ENTRIES" << QStringList() << noSession << illFormed << false;
        QTest::newRow("anonymous USERSELECT") << "anon" << "USERSELECT" << QStringList() << noSession << refused << false;
        // An Md field in the query does not stand in for a session: the answer is the same 401 as
        // in the plain anonymous row.
        QTest::newRow("Md gives nothing") << "anon" << "CONSOLE_ENTRIES" << QStringList {"Md=2ADINxyz1"} << noSession
                                          << illFormed << false;
        QTest::newRow("customer CONSOLE_ENTRIES") << "acmeRw" << "CONSOLE_ENTRIES" << QStringList() << forbidden << illFormed
                                                  << false;
        QTest::newRow("operator CONSOLE_ENTRIES") << "opRw" << "CONSOLE_ENTRIES" << QStringList() << ok
                                                  << "Recent Console Entries" << false;
        QTest::newRow("read-only SELECTNEWNAME") << "acmeRo" << "SELECTNEWNAME" << QStringList() << forbidden << refused
                                                 << false;
        QTest::newRow("read-only operator creates") << "opRo" << "UPDATE_USERACCOUNT" << newAccount << forbidden << refused
                                                    << false;
        // The same form succeeds for a customer and for the operator. Each row has its own caster,
        // so the name fresh1 is free both times.
        QTest::newRow("customer creates") << "acmeRw" << "UPDATE_USERACCOUNT" << newAccount << ok << "has been created" << true;
        QTest::newRow("operator creates") << "opRw" << "UPDATE_USERACCOUNT" << newAccount << ok << "has been created" << true;
        // The session and the fields are the ones that succeed by POST two rows above. Only the
        // method differs, so the 405 shows that a change is not accepted from a plain address,
        // even with a valid token in it.
        QTest::newRow("GET of a change") << "acmeRw" << "GET:UPDATE_USERACCOUNT" << newAccount
                                         << "HTTP/1.1 405 Method Not Allowed" << refused << false;
        // A record of another owner is answered like one that does not exist: status 200 with an
        // "Unable to find" text, not a 403. In these rows the text and the unchanged checksum
        // carry the check, as the status alone looks like success.
        QTest::newRow("another customer's account shown") << "acmeRw" << "SHOW_USERACCOUNT" << QStringList {"userName=other"}
                                                          << ok << "Unable to find matching User Account" << false;
        QTest::newRow("another customer's account changed")
            << "acmeRw" << "UPDATE_USERACCOUNT"
            << QStringList {"userName=other", "pw=Take-over1", "maxConnect=9", "ua=UA000000", "ca=CA000000"} << ok
            << "Unable to find User Account to edit it" << false;
        QTest::newRow("another customer's account removed") << "acmeRw" << "REMOVE_USERACCOUNT" << QStringList {"userName=other"}
                                                            << ok << "Unable to find a matching User Account by" << false;
        // The password is Acme's own and correct, so the ownership of ZETA1 is what stops this
        // removal.
        QTest::newRow("another customer's reservation removed")
            << "acmeRw" << "REMOVE_PUSHINRES2" << QStringList {"baseName=ZETA1", "pw=" + kAcmeRw} << ok
            << "Unable to find a matching Push_In reservation" << false;
        // ACME1_ALT is the alternative name of Acme's reservation. The row shows both that a
        // lookup takes either name and that a read-only session may view a record.
        QTest::newRow("own reservation shown") << "acmeRo" << "SHOW_PUSHINRES" << QStringList {"baseName=ACME1_ALT"} << ok
                                               << "Summary details for this Push-In" << false;
        // The form posts CA000000 as owner in both ca and caNew, yet the update goes through for
        // Acme. The new sourceIP gives it something to write, hence the expected change.
        QTest::newRow("posted owner ignored") << "acmeRw" << "UPDATE_PUSHINRES"
                                              << QStringList {"baseName=ACME1", "ca=" + QStringLiteral("CA000000"),
                                                              "caNew=CA000000", "sourceIP=10.9.9.9", "caster="}
                                              << ok << "has been updated" << true;
        // The login is made without the row's address; only the command is sent from 127.0.0.2.
        // The token does not work from there and is answered as an expired session with 400.
        QTest::newRow("token from another address") << "acmeRw@127.0.0.2" << "SHOW_PUSHINRES"
                                                     << QStringList {"baseName=ACME1"} << bad << "expired session" << false;
        // This session does not come from a login but straight from the session store. It gets a
        // page back, and the reservation stays.
        QTest::newRow("built-in identity deletes")
            << "builtIn" << "REMOVE_PUSHINRES2"
            << QStringList {"baseName=ACME1", "pw=qmvbplokanx7#!"} << ok << "<body>" << false;
        QTest::newRow("built-in identity sees accounts") << "builtIn" << "SHOW_USERACCOUNT" << QStringList {"userName=other"}
                                                         << ok << "Summary details" << false;
        // "<body>" only says that a page came back. What this row really checks is the unchanged
        // checksum: a wrong password must not delete, even in the owner's read-write session.
        QTest::newRow("wrong password for delete") << "acmeRw" << "REMOVE_PUSHINRES2"
                                                   << QStringList {"baseName=ACME1", "pw=guess"} << ok << "<body>" << false;
    }
    void accessRules()
    {
        QFETCH(QString, caller);
        QFETCH(QString, command);
        QFETCH(QStringList, fields);
        QFETCH(QString, status);
        QFETCH(QString, mark);
        QFETCH(bool, changes);

        // A fresh caster for every row, so a row that creates an account cannot affect the rows
        // after it.
        Caster c;
        QVERIFY(c.started);
        QString from = QStringLiteral("127.0.0.1");
        if (caller.contains(QLatin1Char('@'))) {
            from = caller.section(QLatin1Char('@'), 1);
            caller = caller.section(QLatin1Char('@'), 0, 0);
        }
        QString token;
        if (caller == QLatin1String("opRw"))
            token = c.login(kAdminEmail, kAdminRw);
        else if (caller == QLatin1String("opRo"))
            token = c.login(kAdminEmail, kAdminRo);
        else if (caller == QLatin1String("acmeRw"))
            token = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        else if (caller == QLatin1String("acmeRo"))
            token = c.login(kAcmeEmail, kAcmeRo, QStringLiteral("Acme"));
        else if (caller == QLatin1String("builtIn"))
            QVERIFY(c.web.sessions().getAdminNonce(0, &token, false, true));
        // A caller name that matches no branch above leaves the token empty and fails here, so a
        // misspelt row cannot quietly run as an anonymous one.
        if (caller != QLatin1String("anon"))
            QVERIFY2(!token.isEmpty(), qPrintable(caller));
        if (!token.isEmpty())
            fields << QStringLiteral("tk=") + token;
        // Taken after the login, so that anything a login writes is not mistaken for an effect of
        // the command.
        const QByteArray before = c.checksum();
        QByteArray reply;
        // Picks the method: the "GET:" prefix (four characters, cut off by mid) forces a GET with
        // the token in the query, callers without a token also use GET, and the others post. The
        // sending address is used only for the post.
        if (command.startsWith(QLatin1String("GET:")))
            reply = c.get(command.mid(4), fields.join(QLatin1Char('&')));
        else if (token.isEmpty())
            reply = c.get(command, fields.join(QLatin1Char('&')));
        else
            reply = c.post(command, fields, from);
        QCOMPARE(statusLine(reply), status);
        QVERIFY2(QString::fromUtf8(reply).contains(mark), reply.constData());
        QCOMPARE(c.checksum() != before, changes);
        // An anonymous caller gets the STREAMS page too, but without the operator's slot summary
        // or a Source column. This holds for every anonymous row, whatever its command.
        if (caller == QLatin1String("anon"))
            QVERIFY(!reply.contains("<th>Source</th>") && !reply.contains("Slot Summary"));
        // Fails only when all of this comes together: the page contains the token, the caller is
        // not an operator, the row changes nothing, and the page has no tk form field that would
        // explain the token being there.
        if (!token.isEmpty())
            QVERIFY2(!reply.contains(token.toLatin1()) || caller.startsWith(QLatin1String("op")) || changes
                         || reply.contains("name=\"tk\""),
                     "a page carries only its own session's token");
    }

    // The search pages list the caller's own records, with Edit and Delete
    // for read-write sessions only.
    void selectionPages()
    {
        Caster c;
        QVERIFY(c.started);
        const QString rw = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        // The loose search for "1" fits ACME1 and ZETA1 alike, so ZETA1 is missing from the page
        // because of its owner and not because of the search text.
        QByteArray page = c.post(QStringLiteral("PUSHINSELECT"), {"tk=" + rw, "doPInR=Yes", "loose=Yes", "baseName=1"});
        QVERIFY2(page.contains("ACME1") && !page.contains("ZETA1"), page.constData());
        QVERIFY(page.contains("REMOVE_PUSHINRES") && page.contains("Please Select which Push-In Reservation to edit"));
        QVERIFY2(!c.post(QStringLiteral("USERSELECT"), {"tk=" + rw, "doUserAccounts=Yes", "loose=Y"}).contains(">other<"),
                 "another customer's account");
        // A second login of the same e-mail ends the first session.
        const QString ro = c.login(kAcmeEmail, kAcmeRo, QStringLiteral("Acme"));
        // The read-only login above has replaced the read-write session, so the new token must be
        // used from here. The page offers the view command and no removal.
        page = c.post(QStringLiteral("BASESELECT"), {"tk=" + ro, "doPInR=Yes"});
        QVERIFY2(page.contains("ACME1") && page.contains("SHOW_PUSHINRES") && !page.contains("REMOVE_PUSHINRES"),
                 page.constData());
        QVERIFY(page.contains("Displaying <b>ONLY</b>"));
        const QString op = c.login(kAdminEmail, kAdminRw);
        page = c.post(QStringLiteral("USERSELECT"), {"tk=" + op, "doUserAccounts=yes", "loose=Y"});
        QVERIFY2(page.contains(">other<") && page.contains(">user<") && page.contains("REMOVE_USERACCOUNT"), page.constData());

        // Slots whose stream is down: a relay of Zeta's is listed offline to
        // the operator whatever the search, never to Acme; an idle raw TCP
        // slot only when its name matches.
        StoredStreamSlot relay(MountPtType::Relay, {});
        // The slots are put straight into the server's registry with no stream behind them, which
        // makes them appear as down. The relay belongs to Zeta through its account name; the raw
        // TCP slot is given no owner.
        relay.slotMountPt()->setName(QStringLiteral("ZETADOWN"));
        relay.slotMountPt()->setAccountName(c.zeta);
        StoredStreamSlot raw(MountPtType::RawTcp, {});
        raw.slotMountPt()->setName(QStringLiteral("RAWIDLE"));
        StreamSlotRegistry *registry = c.web.rig.server->slotKeeper().slotRegistry();
        QVERIFY(registry->append(&relay) && registry->append(&raw));
        // Acme needs a new read-write login, since its read-only login further up ended the first
        // session. The operator's token from above is still good and is used to the end of this
        // case.
        const QString acme = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        // A reservation made after Acme listed its name among its base
        // stations becomes Acme's when Acme's session lists it, and is
        // written so; Zeta never sees it.
        Customer *acmeRecord = c.customers->findCustomer(c.acme);
        acmeRecord->setBases({QStringLiteral("ACME2")});
        PushInReservation late;
        late.mountPt = QStringLiteral("ACME2");
        late.password = QStringLiteral("late-pw");
        late.contact = QStringLiteral("CA000000");
        c.reservations->addReservation(late);
        // The reservation was just added at the end, so its index is the last one. It is kept
        // because the owner is checked by index before and after Acme's listing.
        const int lateIndex = c.reservations->getCount() - 1;
        const QString zetaTk = c.login(kZetaEmail, kZetaRw, QStringLiteral("Zeta"));
        // Zeta looks first, while the reservation still has no owner. Its listing must neither
        // show ACME2 nor claim it, so the owner is still empty afterwards. Once Acme had claimed
        // it, this would only repeat the plain ownership check.
        QVERIFY(!c.post(QStringLiteral("BASESELECT"), {"tk=" + zetaTk, "doPInR=Yes"}).contains("ACME2"));
        QCOMPARE(c.reservations->ownerRealmAt(lateIndex), QString());
        page = c.post(QStringLiteral("BASESELECT"), {"tk=" + acme, "doPInR=Yes"});
        QVERIFY2(page.contains("<td>ACME2</td>"), page.constData());
        // Listing is enough to claim: the name is among Acme's base stations, so Acme's own search
        // sets the owner to its id and puts its e-mail in the contact.
        QCOMPARE(c.reservations->ownerRealmAt(lateIndex), c.acme);
        QVERIFY(c.reservations->reservationAt(lateIndex).contact.contains(kAcmeEmail));
        // A second store object reads the file afresh, which proves that the claim was written and
        // not just made in memory.
        PushedInReservations reread;
        reread.loadReservations();
        // The owner text in memory ends with a blank that does not come back from the file, so it
        // is trimmed before comparing.
        QCOMPARE(reread.reservationAt(reread.indexOfMountPt(QStringLiteral("ACME2"))).contact,
                 c.reservations->reservationAt(lateIndex).contact.trimmed());
        // No slot is called NOMATCH. With both kinds switched on, the offline relay is listed all
        // the same and the idle raw TCP slot is not; the next search gives the raw slot's name and
        // finds it.
        page = c.post(QStringLiteral("BASESELECT"), {"tk=" + op, "doRR=Yes", "doRaw=Yes", "baseName=NOMATCH"});
        QVERIFY2(page.contains("<td>ZETADOWN</td><td><font color=red>Is Offline</font>") && !page.contains("RAWIDLE"),
                 page.constData());
        page = c.post(QStringLiteral("BASESELECT"), {"tk=" + op, "doRaw=Yes", "baseName=RAWIDLE"});
        QVERIFY2(page.contains("<td>RAWIDLE</td><td><font color=red>No Connection</font>"), page.constData());
        // Acme searches without a name here, so it is the relay's owner that keeps ZETADOWN off
        // the page.
        QVERIFY(!c.post(QStringLiteral("BASESELECT"), {"tk=" + acme, "doRR=Yes"}).contains("ZETADOWN"));
        // A PUSH-Out slot not sending is listed in its own section whatever
        // the search, to those who may see it; no section without the switch.
        StoredStreamSlot pushOut(MountPtType::PushOut, {});
        pushOut.slotMountPt()->setName(QStringLiteral("POUTDOWN"));
        pushOut.slotMountPt()->setAccountName(c.zeta);
        QVERIFY(registry->append(&pushOut));
        page = c.post(QStringLiteral("BASESELECT"), {"tk=" + op, "doPOut=Yes", "baseName=NOMATCH"});
        QVERIFY2(page.contains("<h2>The following PUSH_Out Streams exist</h2>")
                     && page.contains("<td>POUTDOWN</td><td><font color=red>No Connection</font>"),
                 page.constData());
        QVERIFY(!c.post(QStringLiteral("BASESELECT"), {"tk=" + op, "doRR=Yes"}).contains("POUTDOWN"));
        QVERIFY(!c.post(QStringLiteral("BASESELECT"), {"tk=" + acme, "doPOut=Yes"}).contains("POUTDOWN"));
        // The slots are locals declared after the caster, so they are destroyed before it. They
        // are taken out of its registry while they still exist.
        registry->remove(&pushOut);
        registry->remove(&relay);
        registry->remove(&raw);
    }

    // A staff login's use is kept with the staff record.
    void staffLoginIsRecorded()
    {
        Caster c;
        QVERIFY(c.started);
        // The staff member is added straight to the customer's record in memory. The list takes a
        // copy of s, so the effects of the login are read from acme->staff and not from s.
        Customer *acme = c.customers->getCustomerAt(c.customers->findCustomerIndex(c.acme));
        StaffAccount s;
        s.enabled = true;
        s.ownerId = c.acme;
        s.email = QStringLiteral("hand@acme.example");
        s.readWriteEnabled = true;
        s.readWritePassword = QStringLiteral("Hand-pw1");
        acme->staff << s;
        const QString tk = c.login(s.email, s.readWritePassword, QStringLiteral("Acme"));
        QVERIFY(!tk.isEmpty());
        // One login raises the fresh record's count from 0 to 1 and notes the address it came
        // from. The next check wants both the staff entry and the customer marked as changed.
        QCOMPARE(acme->staff.first().useCount, 1);
        QCOMPARE(acme->staff.first().lastIp, QStringLiteral("127.0.0.1"));
        QVERIFY(acme->staff.first().changed && acme->modified);
        // The staff session works on the customer's own records.
        QVERIFY(c.post(QStringLiteral("SHOW_PUSHINRES"), {"tk=" + tk, "baseName=ACME1"}).contains("Summary details"));
    }

    // Rights follow the login as it is now, not as it was at login.
    void rightsFollowTheLogin()
    {
        Caster c;
        QVERIFY(c.started);
        const QString tk = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        QVERIFY(c.post(QStringLiteral("SHOW_PUSHINRES"), {"tk=" + tk, "baseName=ACME1"}).contains("Summary details"));
        Customer *acme = c.customers->getCustomerAt(c.customers->findCustomerIndex(c.acme));
        // Switches off the read-write access in memory while the session stays open. The same
        // token served the request above, so a refusal now can only come from the changed customer
        // record.
        acme->readWriteApiEnabled = false;
        const QByteArray before = c.checksum();
        const QByteArray reply = c.post(QStringLiteral("UPDATE_PUSHINRES"), {"tk=" + tk, "baseName=ACME1", "caster="});
        // Answered with 400 like a session that no longer holds, not with the 403 a read-only
        // session gets for a change.
        QCOMPARE(statusLine(reply), QStringLiteral("HTTP/1.1 400 Bad Request"));
        QCOMPARE(c.checksum(), before);
    }

    // A customer creates, renames, updates and removes an account.
    void accountLifecycle()
    {
        Caster c;
        QVERIFY(c.started);
        const QString tk = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        QVERIFY(!tk.isEmpty());
        // Creating takes two steps: the name form leads to the account form with the chosen name
        // filled in, and that form posts UPDATE_USERACCOUNT.
        QByteArray page = c.post(QStringLiteral("SELECTNEWNAME"), {"tk=" + tk, "isUser=Yes", "newName=Rover7"});
        QVERIFY2(page.contains("UPDATE_USERACCOUNT") && page.contains("Rover7"), page.constData());
        page = c.post(QStringLiteral("UPDATE_USERACCOUNT"),
                      {"tk=" + tk, "userName=Rover7", "pw=Rover-pw7", "maxConnect=2", "ua=UA000000", "ca=CA000000"});
        QVERIFY2(page.contains("has been created"), page.constData());
        UserAccountStore *store = c.web.rig.store.data();
        UserAccount *a = store->getUserAt(store->findUserIndex(QStringLiteral("Rover7")));
        QVERIFY(a);
        // The form posted CA000000 as owner, but the account belongs to the customer whose session
        // created it.
        QCOMPARE(a->owner, c.acme);
        const QString id = a->id;
        // Ownership is kept in two places, the account's owner and the customer's list of account
        // ids. Both must agree after the creation, and the end of this case checks that removal
        // clears the list too.
        QVERIFY(c.customers->getCustomerAt(c.customers->findCustomerIndex(c.acme))->getUserList().join(',').contains(id));
        // Five billion is more than 32 bits can hold (at most 4294967295), so the later comparison
        // also shows that the counter goes through an update without being cut short.
        a->connectionsLifetime = 5000000000LL;
        const int position = store->findUserIndex(QStringLiteral("Rover7"));

        // An impossible date is refused and changes nothing.
        QByteArray before = c.checksum();
        // February 2025 has 28 days, so the 30th is no date. The ua field carries the real id,
        // which makes this an edit; the whole edit is refused, not just the date.
        page = c.post(QStringLiteral("UPDATE_USERACCOUNT"), {"tk=" + tk, "userName=Rover7", "pw=", "maxConnect=2", "ua=" + id,
                                                              "timeLimit==Yes", "lastDate=2025-02-30"});
        QVERIFY2(page.contains("Invalid last date"), page.constData());
        QCOMPARE(c.checksum(), before);

        // A rename with a blank password keeps id, counters, password and place.
        page = c.post(QStringLiteral("UPDATE_USERACCOUNT"),
                      {"tk=" + tk, "userName=Rover8", "pw=", "maxConnect=4", "ua=" + id, "caNew=" + c.zeta});
        QVERIFY2(page.contains("has been updated"), page.constData());
        // The old name is gone and the new one sits at the same index, so the record was renamed
        // in place and not removed and added again at the end.
        QCOMPARE(store->findUserIndex(QStringLiteral("Rover7")), -1);
        QCOMPARE(store->findUserIndex(QStringLiteral("Rover8")), position);
        // The record is fetched again by position, since the earlier pointer was taken before the
        // update.
        a = store->getUserAt(position);
        QCOMPARE(a->id, id);
        QCOMPARE(a->connectionsLifetime, 5000000000LL);
        QCOMPARE(a->password, QStringLiteral("Rover-pw7"));
        QCOMPARE(a->connectionLimit, 4);
        QCOMPARE(a->owner, c.acme); // a customer cannot give it away

        // Delete: the form, a wrong password, then the right one.
        page = c.post(QStringLiteral("REMOVE_USERACCOUNT"), {"tk=" + tk, "userName=Rover8"});
        // Removal takes two commands: REMOVE_USERACCOUNT only shows the form, and
        // REMOVE_USERACCOUNT2 deletes once the password is right.
        QVERIFY2(page.contains("REMOVE_USERACCOUNT2") && page.contains("Was last used"), page.constData());
        before = c.checksum();
        // The password tried is a real one of the same customer, but the read-only one. Deleting
        // in a read-write session needs that session's own password, so nothing changes.
        c.post(QStringLiteral("REMOVE_USERACCOUNT2"), {"tk=" + tk, "userName=Rover8", "pw=" + kAcmeRo});
        QCOMPARE(c.checksum(), before);
        page = c.post(QStringLiteral("REMOVE_USERACCOUNT2"), {"tk=" + tk, "userName=Rover8", "pw=" + kAcmeRw});
        QVERIFY2(page.contains("Delete completed."), page.constData());
        QCOMPARE(store->findUserIndex(QStringLiteral("Rover8")), -1);
        QVERIFY(!c.customers->getCustomerAt(c.customers->findCustomerIndex(c.acme))->getUserList().join(',').contains(id));
    }

    // Quotas: a customer at its account limit gets the warning, not a new account.
    void quota()
    {
        Caster c;
        QVERIFY(c.started);
        const QString tk = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        // Two accounts fill Acme's limit of two. The rig's account "other" belongs to Zeta and
        // does not count against it.
        for (const char *name : {"quotaA1", "quotaA2"})
            QVERIFY(c.post(QStringLiteral("UPDATE_USERACCOUNT"), {"tk=" + tk, QStringLiteral("userName=") + name, "pw=Quota-pw1",
                                                                  "maxConnect=1", "ua=UA000000"})
                        .contains("has been created"));
        QByteArray page = c.post(QStringLiteral("SELECTNEWNAME"), {"tk=" + tk, "isUser=Yes", "newName=quotaA3"});
        QVERIFY2(page.contains("You must removed at least one item") && !page.contains("UPDATE_USERACCOUNT"), page.constData());
        const QByteArray before = c.checksum();
        // Posts the account form directly, past the name form that already gave the warning. The
        // limit is checked again at this step, so skipping the first one gains nothing.
        page = c.post(QStringLiteral("UPDATE_USERACCOUNT"),
                      {"tk=" + tk, "userName=quotaA3", "pw=Quota-pw1", "maxConnect=1", "ua=UA000000"});
        QVERIFY2(page.contains("Rejected"), page.constData());
        QCOMPARE(c.checksum(), before);
        // The operator has no quota.
        const QString op = c.login(kAdminEmail, kAdminRw);
        QVERIFY(!c.post(QStringLiteral("SELECTNEWNAME"), {"tk=" + op, "isUser=Yes"}).contains("Warning Note"));
    }

    // An update changes only what the form carries; removal finds the listed name.
    void reservationLifecycle()
    {
        Caster c;
        QVERIFY(c.started);
        const QString tk = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        QByteArray before = c.checksum();
        // Here the caster text holds a real line end in the middle, which would make two entries
        // out of one. The update is refused as a whole and the files stay as they were.
        QByteArray page = c.post(QStringLiteral("UPDATE_PUSHINRES"),
                                 {"tk=" + tk, "baseName=ACME1", "caster=STR;x;Town\r\nSTR;evil;", "pw="});
        QVERIFY2(page.contains("Error in Push-In Edit Request"), page.constData());
        QCOMPARE(c.checksum(), before);
        // In this text the line end is four typed characters, a backslash and r and a backslash
        // and n, not control characters. The entry also names OTHER as its stream, which the
        // stored entry must replace with ACME1.
        page = c.post(QStringLiteral("UPDATE_PUSHINRES"), {"tk=" + tk, "baseName=ACME1", "pw=", "rev2user=annie",
                                                           "caster=STR;OTHER;Town;RTCM 3.2\\r\\n", "parse==Yes",
                                                           "ownerName=Ann B", "phone=555"});
        QVERIFY2(page.contains("has been updated"), page.constData());
        // A copy of the record, so the checks below look at the state right after this update. The
        // kept values come from the fixture; the form named none of them.
        const PushInReservation r = c.reservations->reservationAt(c.reservations->indexOfNameOrAlt(QStringLiteral("ACME1")));
        QCOMPARE(r.altMountPt, QStringLiteral("ACME1_ALT"));
        QCOMPARE(r.note, QStringLiteral("keep me"));
        QVERIFY(r.wklyRpt && r.useSSL && r.zideFilterActive);
        QCOMPARE(r.loggingPt, 7);
        // A blank password means "keep the old one". ACME1 has "zeta-pw" because the fixture
        // filled both reservations from one object.
        QCOMPARE(r.password, QStringLiteral("zeta-pw"));
        QCOMPARE(r.userName, QStringLiteral("annie"));
        QVERIFY2(r.casterEntry.startsWith(QLatin1String("STR;ACME1;")), qPrintable(r.casterEntry));
        // The line end as the settings file shows it ("\r\n", copied from
        // there) ends the entry; it is not kept as text.
        QVERIFY2(!r.casterEntry.contains(QLatin1String("\\r")), qPrintable(r.casterEntry));
        // The contact is put together from two sources: the id and e-mail of the owning customer,
        // and the name "Ann B" posted with the form.
        QVERIFY(r.contact.contains(c.acme) && r.contact.contains(kAcmeEmail) && r.contact.contains("Ann B"));
        // The edit form's one-line field holds the entry without its line end.
        page = c.post(QStringLiteral("EDIT_PUSHINRES"), {"tk=" + tk, "baseName=ACME1"});
        const int field = page.indexOf("name=\"caster\"");
        QVERIFY2(field > 0, page.constData());
        // Cuts out the rest of the input tag, from its name up to the next ">", so the line end
        // check looks at this field alone; the page around it has line ends of its own.
        const QByteArray tag = page.mid(field, page.indexOf('>', field) - field);
        QVERIFY2(tag.contains("value=\"STR;ACME1;") && !tag.contains('\r') && !tag.contains('\n'), tag.constData());

        // New reservation through the name form, then removal by its listed name.
        page = c.post(QStringLiteral("SELECTNEWNAME"), {"tk=" + tk, "isPushR=Yes", "newName=ACMENEW"});
        QVERIFY2(page.contains("UPDATE_PUSHINRES"), page.constData());
        page = c.post(QStringLiteral("UPDATE_PUSHINRES"),
                      {"tk=" + tk, "baseName=ACMENEW", "pw=New-pw12", "city=Ulm", "county=DEU", "caster="});
        QVERIFY2(page.contains("Created the new PUSH_In Reservation"), page.constData());
        QVERIFY(!page.contains("zeta-pw"));
        // Never used yet: its time of use is when it was made, kept in the
        // file, and its tool tip says so.
        const QDateTime made = c.reservations->reservationAt(c.reservations->indexOfNameOrAlt(QStringLiteral("ACMENEW"))).lastUsed;
        // The creation time is not compared with a fixed value: it must be valid, not the store's
        // sentinel, not in the future and less than ten minutes old, which leaves room for a slow
        // run.
        QVERIFY2(made.isValid() && made != c.reservations->sentinelTime() && made <= Clock::instance()->nowUtc()
                     && made.secsTo(Clock::instance()->nowUtc()) < 600,
                 qPrintable(made.toString(Qt::ISODate)));
        // The tool tip shows the local date, so the stored time is converted first. The C locale
        // gives English day and month names whatever the machine's language is.
        QVERIFY(c.reservations->reservationToolTip(QStringLiteral("ACMENEW")).contains(QLatin1String("Reservation Created: ")
                                                                                       + QLocale::c().toString(made.toLocalTime(), QStringLiteral("ddd MMMM d yyyy"))));
        {
            // Reads the file with a second store to show that the time was saved. secsTo() drops
            // fractions, so a difference of less than a second, as when the file keeps whole
            // seconds, still passes.
            PushedInReservations reread;
            reread.loadReservations();
            const QDateTime lastUsed = reread.reservationAt(reread.indexOfMountPt(QStringLiteral("ACMENEW"))).lastUsed;
            QVERIFY2(lastUsed.secsTo(made) == 0, qPrintable(lastUsed.toString(Qt::ISODate)));
        }
        QVERIFY(c.customers->getCustomerAt(c.customers->findCustomerIndex(c.acme))->getBaseList().contains("ACMENEW"));
        // Removes by the alternative name. The next lines check that the whole reservation is gone
        // under its main name too, and that Zeta's is untouched.
        page = c.post(QStringLiteral("REMOVE_PUSHINRES2"), {"tk=" + tk, "baseName=ACME1_ALT", "pw=" + kAcmeRw});
        QVERIFY2(page.contains("Delete completed."), page.constData());
        QCOMPARE(c.reservations->indexOfNameOrAlt(QStringLiteral("ACME1")), -1);
        QVERIFY(c.reservations->indexOfNameOrAlt(QStringLiteral("ZETA1")) >= 0);
    }

    // A customer and its staff reserve only names that are free or their
    // own; the name of the operator's live stream (pushed by the master
    // password) is refused, so no push with the customer's password can take
    // over the operator's base and rovers. The operator may.
    // A customer reserves only names no other owner holds: a live base's,
    // the operator's master-password base while it is away, a slot's, or
    // another customer's reservation. Refused with the reason, nothing
    // written; the operator may give such a name.
    void reservationNamesOfOthers_data()
    {
        // Each row tries one name with one command as one caller. The mark is the reason the page
        // must give, or the success text, and created says whether the reservation must exist
        // afterwards because of this request.
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("created");
        const QString live = QStringLiteral("A base station of another owner is pushing to");
        const QString away = QStringLiteral("a base station of this caster's operator, away for now");
        const QString slot = QStringLiteral("is the name of a relay, serial, raw TCP or NEAR stream");
        const QString reserved = QStringLiteral("is reserved by another owner");
        const QString created = QStringLiteral("Created the new PUSH_In Reservation");
        QTest::newRow("staff, live stream") << "staff" << "UPDATE_PUSHINRES" << "OPLIVE" << live << false;
        QTest::newRow("customer, live stream") << "acmeRw" << "UPDATE_PUSHINRES" << "OPLIVE" << live << false;
        // The edit form itself is refused for a taken name, so the customer learns the reason
        // before filling it in and not only after posting it.
        QTest::newRow("customer's form for it") << "acmeRw" << "EDIT_PUSHINRES" << "OPLIVE" << live << false;
        QTest::newRow("staff, master base away") << "staff" << "UPDATE_PUSHINRES" << "OPAWAY" << away << false;
        QTest::newRow("customer's form, base away") << "acmeRw" << "EDIT_PUSHINRES" << "OPAWAY" << away << false;
        QTest::newRow("customer, relay's name") << "acmeRw" << "UPDATE_PUSHINRES" << "RELAYNAME" << slot << false;
        QTest::newRow("staff, raw TCP slot's name") << "staff" << "UPDATE_PUSHINRES" << "RAWNAME" << slot << false;
        QTest::newRow("another customer's reservation") << "staff" << "UPDATE_PUSHINRES" << "ZETA1" << reserved << false;
        // Zeta's reservation blocks its alternative name as well as its main one.
        QTest::newRow("its listed name") << "acmeRw" << "UPDATE_PUSHINRES" << "ZETA1_ALT" << reserved << false;
        QTest::newRow("staff, free name") << "staff" << "UPDATE_PUSHINRES" << "ACMEFREE" << created << true;
        QTest::newRow("operator, live stream") << "opRw" << "UPDATE_PUSHINRES" << "OPLIVE" << created << true;
        QTest::newRow("operator, base away") << "opRw" << "UPDATE_PUSHINRES" << "OPAWAY" << created << true;
    }
    void reservationNamesOfOthers()
    {
        QFETCH(QString, caller);
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(QString, mark);
        QFETCH(bool, created);
        Caster c;
        QVERIFY(c.started);
        // This push stays connected for the whole case, which makes OPLIVE a live stream. The
        // socket is checked again at the end to show that nothing displaced it.
        QTcpSocket *base = c.web.pushIn("OPLIVE");
        QVERIFY(base);
        // The operator's base of OPAWAY pushed by the master password and left.
        QTcpSocket *away = c.web.pushIn("OPAWAY");
        QVERIFY(away);
        away->abort();
        // The server notices the closed socket only when events are processed, so the check is
        // repeated until the source is gone. Without the wait OPAWAY could still count as live and
        // give the wrong reason.
        QTRY_VERIFY(!c.web.rig.server->pushInHost().pushInSourceByName(QStringLiteral("OPAWAY")));
        StoredStreamSlot relay(MountPtType::Relay, {});
        relay.slotMountPt()->setName(QStringLiteral("RELAYNAME"));
        StoredStreamSlot raw(MountPtType::RawTcp, {});
        raw.slotMountPt()->setName(QStringLiteral("RAWNAME"));
        StreamSlotRegistry *registry = c.web.rig.server->slotKeeper().slotRegistry();
        QVERIFY(registry->append(&relay) && registry->append(&raw));
        QString token;
        if (caller == QLatin1String("staff")) {
            Customer *acme = c.customers->getCustomerAt(c.customers->findCustomerIndex(c.acme));
            StaffAccount s;
            s.enabled = true;
            s.ownerId = c.acme;
            s.email = QStringLiteral("hand@acme.example");
            s.readWriteEnabled = true;
            s.readWritePassword = QStringLiteral("Hand-pw1");
            acme->staff << s;
            token = c.login(s.email, s.readWritePassword, QStringLiteral("Acme"));
        } else {
            token = caller == QLatin1String("opRw") ? c.login(kAdminEmail, kAdminRw) : c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        }
        QVERIFY(!token.isEmpty());
        const QByteArray before = c.checksum();
        // The other fields are acceptable, as the row with the free name shows, so a refusal can
        // only be due to the name. Refusals come with status 200 as well, which is why the text is
        // checked.
        const QByteArray page = c.post(command, {"tk=" + token, "baseName=" + name, "pw=Take-over9", "caster="});
        QVERIFY2(page.startsWith("HTTP/1.1 200") && page.contains(mark.toUtf8()), page.constData());
        if (!created) {
            QCOMPARE(c.checksum(), before);
            QVERIFY(!page.contains("VESK::UPDATE_PUSHINRES"));
        }
        // The name must exist afterwards if it was created or if the fixture already had it.
        // OPLIVE refused gives false on both sides; ZETA1 refused gives true on both, as Zeta's
        // own reservation is still there.
        QCOMPARE(c.reservations->indexOfNameOrAlt(name) >= 0, created || name.startsWith(QLatin1String("ZETA")));
        if (created)
            return;
        // A push with the password the customer tried gets nothing; the
        // operator's base stays the stream's source, or comes back at once.
        QTcpSocket *taker = c.web.rig.connect();
        QVERIFY(taker);
        // A push in the old NTRIP form: the word SOURCE, the password and the mount point, then
        // the agent line. "ICY 200" would mean that the caster accepted it.
        const QByteArray reply = inbound::Rig::exchange(taker, "SOURCE Take-over9 /" + name.toLatin1() + "\r\nSource-Agent: NTRIP s\r\n\r\n");
        QVERIFY2(!reply.startsWith("ICY 200"), reply.constData());
        QCOMPARE(base->state(), QAbstractSocket::ConnectedState);
        QVERIFY(c.web.rig.server->pushInHost().pushInSourceByName(QStringLiteral("OPLIVE")));
        // The stream that was away must still be free for its owner: the operator's base pushes
        // again and is accepted at once.
        if (name == QLatin1String("OPAWAY"))
            QVERIFY(c.web.pushIn("OPAWAY"));
    }

    // Outside text is escaped wherever it enters a page.
    // The reservation store's own buttons and form page, with the web
    // interface the program installs on it: a record's page only for the
    // operator or its owner, built without changing anything and without
    // the stored password; links on the requester's scheme.
    void reservationWebElements()
    {
        Caster c;
        QVERIFY(c.started);
        // The buttons and pages below are asked for directly from the store, not through curl, so
        // the requester's token and scheme are passed as arguments.
        PushedInReservations *list = c.reservations;
        const QString op = c.login(kAdminEmail, kAdminRw);
        const QString acme = c.login(kAcmeEmail, kAcmeRw, QStringLiteral("Acme"));
        const QString zeta = c.login(kZetaEmail, kZetaRw, QStringLiteral("Zeta"));
        QVERIFY(!op.isEmpty() && !acme.isEmpty() && !zeta.isEmpty());

        // Buttons: path, inline or not, a new window, the name as given.
        const QString evil = QStringLiteral("\"><b>x</b>");
        struct Button
        {
            QString html, path;
            bool isInline;
        };
        // The table pairs each button's HTML with the command it must post to and with whether it
        // is an inline form. The last one is the view button for a requester on https.
        const QList<Button> buttons {
            {list->getDeleteReservationBtn(evil, op, false, 0, -1), "/VESK::REMOVE_PUSHINRES", true},
            {list->getEditReservationBtn(evil, true, op, false, 0, -1), "/VESK::EDIT_PUSHINRES", true},
            {list->getEditReservationBtn(evil, false, op, true, 0, -1), "/VESK::SHOW_PUSHINRES", false}};
        for (const Button &b : buttons) {
            QVERIFY2(b.html.contains(b.path + QLatin1Char('"')) && b.html.contains("target=_blank")
                         && b.html.contains("margin-bottom:4px;") && b.html.contains("method=POST"),
                     qPrintable(b.html));
            QCOMPARE(b.html.contains("display:inline;"), b.isInline);
            // The name holds a quote and a tag that would end the attribute and start markup. It
            // must appear in its escaped form and nowhere as written.
            QVERIFY2(!b.html.contains("<b>x</b>") && b.html.contains("&quot;&gt;&lt;b&gt;x&lt;/b&gt;"), qPrintable(b.html));
        }
        QVERIFY(buttons.at(2).html.contains("https://"));
        QVERIFY(buttons.at(1).html.contains("showOnly") && buttons.at(1).html.contains("value=\"No\""));
        // Without a name there is nothing to delete or to view, so those buttons come out empty.
        // The edit button remains, because editing with no name is how a new reservation is
        // started.
        QVERIFY(list->getDeleteReservationBtn(QString(), op, false, 0, -1).isEmpty());
        QVERIFY(list->getEditReservationBtn(QString(), false, op, false, 0, -1).isEmpty());
        QVERIFY(!list->getEditReservationBtn(QString(), true, op, false, 0, -1).isEmpty());

        // The page: who gets which record.
        const QByteArray before = c.checksum();
        const QString refused = QStringLiteral("Unable to find matching PUSH_In Reservation entry.");
        struct Case
        {
            const char *what;
            QString base, tk;
            bool edit, served;
        };
        const QList<Case> cases {
            {"operator, another's record", "ZETA1", op, true, true},
            {"owner, by listed name", "ZETA1_ALT", zeta, true, true},
            {"owner, review", "ZETA1", zeta, false, true},
            {"another customer", "ZETA1", acme, true, false},
            {"another customer, review", "ZETA1", acme, false, false},
            {"no session", "ZETA1", QString(), false, false},
            {"unknown token", "ZETA1", QStringLiteral("A1b2C3d4E5f6G7h8I9j0"), true, false},
            {"unknown name", "NOPE", op, true, false}};
        for (const Case &k : cases) {
            const QString page = list->reservationFormPage(k.base, k.edit, k.tk, true, k.base);
            // Exactly one of the two must hold, the refusal text or a served page, so both a
            // wrongly refused and a wrongly served record fail here.
            QVERIFY2(page.contains(refused) != k.served, k.what);
            // Checked for served pages too: not even the owner or the operator sees the stored
            // password in the form.
            QVERIFY2(!page.contains(QStringLiteral("zeta-pw")), k.what);
            if (k.served && k.edit)
                QVERIFY2(page.contains("https://") && page.contains("/VESK::UPDATE_PUSHINRES"), k.what);
        }
        QCOMPARE(c.checksum(), before);

        // A new reservation: the creating customer owns it, with a fresh
        // proposed password; without a session there is none.
        const QString fresh = list->reservationFormPage(QString(), true, acme, false, QStringLiteral("NEW1"));
        QVERIFY2(fresh.contains("value=\"" + c.acme + "\"") && fresh.contains("Update&nbsp;the&nbsp;Reservation")
                     && fresh.contains("http://"),
                 qPrintable(fresh));
        // A customer's form has no field for choosing a new owner. The operator's form for a new
        // reservation differs as well: its button says "Create" and not "Update".
        QVERIFY(!fresh.contains("name=\"caNew\""));
        QVERIFY(list->reservationFormPage(QString(), true, op, false, QString()).contains("Create&nbsp;the&nbsp;Reservation"));
        QVERIFY(list->reservationFormPage(QString(), true, QString(), false, QStringLiteral("NEW1")).contains(refused));
        // Still the fixture's two reservations: showing the form for NEW1 has not added one.
        QCOMPARE(list->getCount(), 2);
    }
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("forbidden"); // what would leave its place in the page
        QTest::newRow("script") << "\"><script>x</script>" << "<script>";
        // The text a'b may appear inside a quoted value or as plain text. What must not appear is
        // the text right after an "=", as an attribute value without quotes.
        QTest::newRow("quote") << "a'b" << "=a'b";
        // Escaped, the text becomes a&amp;b, which no longer contains a&b, so finding the raw form
        // means that the escaping was left out.
        QTest::newRow("ampersand") << "a&b" << "a&b";
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, forbidden);
        Caster c;
        QVERIFY(c.started);
        const QString tk = c.login(kAdminEmail, kAdminRw);
        // Every field set goes to every command, also where the two do not belong together: a
        // refusal or error page that repeats the text must escape it too.
        for (const QStringList &fields : {QStringList {"isUser=Yes", "newName=" + text},
                                          QStringList {"userName=" + text},
                                          QStringList {"baseName=" + text}}) {
            for (const char *command : {"SELECTNEWNAME", "REMOVE_USERACCOUNT", "REMOVE_PUSHINRES", "EDIT_USERACCOUNT"}) {
                const QByteArray page = c.post(QLatin1String(command), QStringList(fields) << "tk=" + tk);
                QVERIFY2(!page.contains(forbidden.toUtf8()), command);
            }
        }
        const QByteArray console = c.post(QStringLiteral("CONSOLE_ENTRIES"), {"tk=" + tk, "filterStr=" + text});
        QVERIFY2(console.contains("Recent Console Entries") && !console.contains(forbidden.toUtf8()), console.constData());
        // An owner name stored in a reservation shows escaped in the delete form.
        c.reservations->setOwner(c.reservations->indexOfNameOrAlt(QStringLiteral("ZETA1")),
                                 QStringLiteral("#%1 %2 <z@zeta.example> ").arg(c.zeta, text));
        const QByteArray page = c.post(QStringLiteral("REMOVE_PUSHINRES"), {"tk=" + tk, "baseName=ZETA1"});
        // Makes sure the delete form was really built. A refusal page would not show the owner at
        // all and would pass the next check without testing anything.
        QVERIFY2(page.contains("REMOVE_PUSHINRES2"), page.constData());
        QVERIFY(!page.contains(forbidden.toUtf8()));
    }

    void reportLinks()
    {
        ReportLinks links;
        QCOMPARE(ReportLinks::webIpLinks(QStringLiteral("<a href=s-REPORT://ip_Entry/10.1.2.3/?zm=10>x</a>"), QStringLiteral("h:2")),
                 QStringLiteral("<a href=http://h:2/VESK::IPREPORT?IP=10.1.2.3/>x</a>"));
        QCOMPARE(ReportLinks::webIpLinks(QStringLiteral("abc"), QString()), QStringLiteral("abc"));
        // The one IP-entry link: an address only, anything else as escaped text.
        QCOMPARE(ipEntryLink(QStringLiteral("10.1.2.3")),
                 QStringLiteral("<a href=s-REPORT://ip_Entry/10.1.2.3/?zm=10 target=_blank rel=noopener>10.1.2.3</a>"));
        QCOMPARE(ipEntryLink(QStringLiteral("abc")), QStringLiteral("abc"));
        QCOMPARE(ipEntryLink(QStringLiteral("1 onclick=x>")), QStringLiteral("1 onclick=x&gt;"));
        QCOMPARE(ReportLinks::createIpRptLink(QStringLiteral("http://h:2"), QStringLiteral("1.2.3.4"), QString(), true, false,
                                              false, false, QString()),
                 QStringLiteral("http://h:2/VESK::IPREPORT?IP=1.2.3.4&showGeo=yes&showUsers=no"));
        // Values are quoted and escaped in attributes and encoded in queries.
        const QString evil = QStringLiteral("\"><script>x</script>&a=b");
        const QString link = links.createBaseRptLink(evil, false, QString(), QStringLiteral("TOKEN"), false, false);
        QVERIFY(!link.contains(QLatin1String("<script>")));
        // A session's link is a form: its token is posted, never in an address.
        QVERIFY2(link.contains(QLatin1String("<input type=hidden name=\"baseName\" value=\"&quot;&gt;&lt;script&gt;x&lt;/"
                                             "script&gt;&amp;a=b\"><input type=hidden name=\"tk\" value=\"TOKEN\">")),
                 qPrintable(link));
        // The action is a bare path with no host or scheme, so the form goes back to the server
        // the page came from.
        QVERIFY(link.startsWith(QLatin1String("<form method=post action=\"/VESK::MOUNTPT\" target=\"_blank\"")));
        QVERIFY(!link.contains(QLatin1String("tk=")));
        const QString form = ReportLinks::createPostForm(QStringLiteral("http://h/VESK::MOUNTPT"), QString(), evil,
                                                         ReportLinks::hiddenInput(QStringLiteral("baseName"), evil), false,
                                                         false, 4);
        QVERIFY(!form.contains(QLatin1String("<script>")));
        QVERIFY(!form.contains(QLatin1String("type=submit")));
        // Without a token the link is not a session's form. It must not point at a loopback
        // address, which in a browser elsewhere would mean the reader's own machine.
        QVERIFY(!links.createBaseRptLink(QStringLiteral("B"), false, QString(), QString(), false, true).contains("://127"));
        // A rover's map: the bare address for the desktop never carries a
        // token; the page's link and buttons post it to the path alone.
        const QString mapUrl = links.createUserNMEAtxtLink(QStringLiteral("u 1"), QStringLiteral("MP"), true, QString(),
                                                           QStringLiteral("10.0.0.2"), 2101, QStringLiteral("TOKEN"));
        // The blank in "u 1" becomes %20, and the token passed to the call does not show up in the
        // address. endsWith() leaves the host part open.
        QVERIFY2(mapUrl.endsWith(QLatin1String("/VESK::USERMAP?userName=u%201&ip=10.0.0.2&port=2101&baseName=MP&showGeo=Yes")),
                 qPrintable(mapUrl));
        // The link and both button forms get the same token. All three must post it as a hidden
        // field, with no "tk=" that would put it in an address.
        for (const QString &post :
             {links.createUserNMEAtxtLink(QStringLiteral("u 1"), QStringLiteral("MP"), false, QString(), QStringLiteral("10.0.0.2"),
                                          2101, QStringLiteral("TOKEN")),
              ReportLinks::createUserPathPostForm(QStringLiteral("u 1"), QStringLiteral("MP"), QStringLiteral("Plot"),
                                                  QStringLiteral("10.0.0.2"), 2101, QStringLiteral("TOKEN")),
              ReportLinks::createUserNMEAtxtPostForm(QStringLiteral("u 1"), QStringLiteral("MP"), QStringLiteral("Text"),
                                                     QStringLiteral("10.0.0.2"), 2101, QStringLiteral("TOKEN"))}) {
            QVERIFY2(post.contains(QLatin1String("action=\"/VESK::USER")), qPrintable(post));
            // The forms write the field's name either with or without quotes, which HTML treats
            // alike, so both spellings are accepted.
            QVERIFY2(post.contains(QLatin1String("name=\"tk\" value=\"TOKEN\"")) || post.contains(QLatin1String("name=tk value=\"TOKEN\"")),
                     qPrintable(post));
            QVERIFY(!post.contains(QLatin1String("tk=")));
        }
        // The console search is one form: its quick buttons post their own count.
        const QString console = links.createConsoleEntriesRptForm(QStringLiteral("Search"), QStringLiteral("TOKEN"), false,
                                                                  false, 0, -1);
        QCOMPARE(console.count(QLatin1String("<form")), 1);
        // The blank after the number belongs to the search: without it, looking for "value=50"
        // would also be satisfied by the button for 500.
        for (const char *n : {"50", "250", "500"})
            QVERIFY(console.contains(QStringLiteral("name=count value=%1 ").arg(QLatin1String(n))));
        // A hidden count would be posted along with the button's own and leave two values for one
        // field.
        QVERIFY(!console.contains(QLatin1String("type=hidden name=\"count\"")));
    }

    void inputCheck_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("messages");
        QTest::newRow("base too short") << "baseName" << "ab" << 1;
        // The check does not stop at the first fault: "a b" breaks two rules and must give two
        // messages.
        QTest::newRow("base blank") << "baseName" << "a b" << 2;
        QTest::newRow("base digit") << "baseName" << "1abc" << 1;
        QTest::newRow("pw none") << "pw" << "none" << 1;
        QTest::newRow("pw short") << "pw" << "x" << 1;
        // This value is accepted although it has neither the CA prefix nor the six digits that the
        // next two rows show to be required otherwise.
        QTest::newRow("ca special") << "ca" << "C#0000" << 0;
        QTest::newRow("ca five digits") << "ca" << "CA12345" << 1;
        QTest::newRow("ca prefix") << "ca" << "XX123456" << 1;
        // The allowed range is 1 to 500, tested on both sides of each end: 0 and 501 are refused,
        // 1 and 500 pass.
        QTest::newRow("max 0") << "maxConnect" << "0" << 1;
        QTest::newRow("max 1") << "maxConnect" << "1" << 0;
        QTest::newRow("max 500") << "maxConnect" << "500" << 0;
        QTest::newRow("max 501") << "maxConnect" << "501" << 1;
        QTest::newRow("max text") << "maxConnect" << "abc" << 1;
        // The pattern of this date is right but the day does not exist, so the check goes by the
        // calendar. March 31 shows that a real last day of a month is accepted.
        QTest::newRow("date 2025-02-30") << "lastDate" << "2025-02-30" << 1;
        QTest::newRow("date 2025-03-31") << "lastDate" << "2025-03-31" << 0;
    }
    void inputCheck()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, messages);
        QString error;
        // The return value and the messages must agree: true exactly when there is nothing to
        // report. Each message ends in one "<br>", so counting those counts the messages.
        QCOMPARE(WebInputCheck::validateInputParam(key, value, WebInputCheck::Rules(), &error), messages == 0);
        QCOMPARE(error.count(QLatin1String("<br>")), messages);
    }
};

#include "common/testmain.h"
// Supplies the program's main() for a test without a GUI. The moc file is included after it
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
VESK_TEST_GUILESS_MAIN(TestWebForms)
#include "tst_webforms.moc"
