// The customer store on its file: round trips, owner-only mode, a failed
// write, a damaged file, scrambled values, staff entries old and new, the
// counter, the repairs of repeated ids and e-mail conflicts, the look-ups,
// the web access of logins, user assignment, and the secrets kept out of
// every text the store hands out.
#include "support/customerfixture.h"

#include "accounts/customerscramble.h"
#include "common/blockedcopies.h"
#include "common/testkit.h"
#include "foundation/clock.h"

#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include "foundation/settingssync.h"

#include <QtTest>

#include <algorithm>

namespace {
// Compared for equality with modeOf(), so one extra group or other bit fails a test just as a
// missing owner bit does.
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
// The three passwords are long and unlike any other text in the tests, so a plain contains()
// search for them cannot hit by chance. They also differ from each other, so a mix-up of the
// read-only, read-write and staff password shows.
const QString kRoPw = QStringLiteral("Ro-Unmistakable-71x");
const QString kRwPw = QStringLiteral("Rw-Unmistakable-93q");
const QString kStaffPw = QStringLiteral("St-Unmistakable-55k");

// Builds the same record for the same id each time. The round trip relies on that: it stores one
// result and compares the reloaded customer with a second call. A value that changed from call to
// call would break it.
Customer sampleCustomer(const QString &id)
{
    Customer c(id);
    // The check mark lies outside Latin-1, so a path that stores or reads the text as Latin-1
    // would lose it, while "ë" alone would not show that.
    c.nickname = QStringLiteral("Zoë ✓");
    // The nickname is held twice, as a field and as an entry of names. The round trip compares
    // both.
    c.names[QStringLiteral("Nickname:")] = c.nickname;
    c.names[QStringLiteral("First Name:")] = QStringLiteral("Zoë");
    c.names[QStringLiteral("Last Name:")] = QStringLiteral("Quill");
    c.names[QStringLiteral("Firm's Name:")] = QStringLiteral("Quill & Sons");
    c.address[QStringLiteral("State/Province:")] = QStringLiteral("Île-de-France");
    c.address[QStringLiteral("Addr 1:")] = QStringLiteral("1 Rue X");
    c.address[QStringLiteral("City:")] = QStringLiteral("Paris");
    // conflictingStaffEmailsAreDisabled() lets a staff entry clash with this address, so the two
    // have to change together.
    c.contacts[QStringLiteral("Primary eMail:")] = QStringLiteral("zoe@quill.example");
    // The ASCII word "paid" is what the round trip searches for in the raw file. The other letters
    // may be escaped there, so they would be no use for a search.
    c.billing[QStringLiteral("Current State:")] = QStringLiteral("Zoë ✓ paid");
    c.misc[QStringLiteral("Note #1:")] = QStringLiteral("first note");
    c.readOnlyApiEnabled = true;
    c.readOnlyPassword = kRoPw;
    c.readWriteApiEnabled = true;
    c.readWritePassword = kRwPw;
    c.generalCmdsApiEnabled = true;
    // Four allowed users against the one added below leaves room. The "max full mark" row of
    // lookUps() lowers this to 1 to reach the limit.
    c.maxUsers = 4;
    c.maxBases = 2;
    c.addUserAccount(QStringLiteral("alice"), QStringLiteral("UA000001"), false);
    // Only the first word is the base's name: getBaseList() gives "BASE1" for this entry.
    c.setBases({QStringLiteral("BASE1 remark")});
    StaffAccount s = makeStaff(QStringLiteral("Sam"), QStringLiteral("sam@quill.example"), kStaffPw, QString());
    s.phone = QStringLiteral("+33 1 ☎ 42");
    c.staff << s;
    return c;
}
} // namespace

// Each test, and each row of a data-driven test, works on a temporary directory, console, host and
// clock of its own, made by init(). A test may call open() several times on the same directory to
// see what a restart would read from the file.
class TestCustomerStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTripKeepsEveryValueInAnOwnerOnlyFile();
    void scrambledValuesDifferAndReadBack();
    void staffEntriesOfEveryLength_data();
    void staffEntriesOfEveryLength();
    void failedSaveIsReportedAndOldFileStays();
    void damagedFileIsCopiedAsideNeverWiped();
    void unusableRecordsAreNamedLeftOutAndKept();
    void doubtfulCredentialsLeaveTheirCustomerOut();
    void valuesAreWrittenBackAsRead();
    // QtTest calls the slot ending in _data first, to fill a table, and then runs the slot of the
    // same name without the ending once per row.
    void editWhileRunningIsInForce_data();
    void editWhileRunningIsInForce();
    void marksWaitForTheFilesCopy();
    void olderFileIsRewrittenInTheCurrentForm();
    void counterFollowsTheFile();
    void repeatedIdsGetFreshIdsOnce();
    void conflictingStaffEmailsAreDisabled();
    void lookUps_data();
    void lookUps();
    void assignmentMovesUsersById();
    void editsAndRemovalReachTheOtherStores();
    void secretsAppearInNoText();
    void reportLinksCarriedBases();

private:
    // Replaces m_store, so a store or customer pointer taken from an earlier open() is dead after
    // the next call.
    CustomerStore *open(const QString &adminStaff = QString(), int last = 3000);
    // Follows m_dir, so it is usable only after init() and names a different file in each test.
    QString path() const { return m_dir->filePath(CustomerStore::kFileName); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Console> m_console;
    // The store is given raw pointers to the host and the console. Both are declared before
    // m_store, so they are destroyed after it.
    std::unique_ptr<TestCustomerHost> m_host;
    std::unique_ptr<CustomerStore> m_store;
    std::unique_ptr<ManualClock> m_clock;
};

// QtTest runs this before every test function and every data row. It expects cleanup() to have
// removed the previous store, since it replaces the host and console that store was using.
void TestCustomerStore::init()
{
    // Time stands at noon UTC on 1 June 2024 for code that asks Clock. Clock gets a raw pointer
    // and m_clock keeps the ownership.
    m_clock.reset(new ManualClock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC)));
    Clock::setInstance(m_clock.get());
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_host.reset(new TestCustomerHost);
    // Keeps the report pages inside the temporary directory, which is deleted together with them.
    m_host->pagesPath = m_dir->filePath(QStringLiteral("pages"));
}

// QtTest calls this after a failed test too. The store goes first, while its clock, host and
// console still exist. Then Clock lets go of the manual clock, which the next init() deletes.
void TestCustomerStore::cleanup()
{
    m_store.reset();
    Clock::setInstance(nullptr);
}

// Plays a start of the caster on the test's file. The default last number of 3000 makes CA003001
// the first id given out, on which many expected values depend.
CustomerStore *TestCustomerStore::open(const QString &adminStaff, int last)
{
    // reset() deletes the old store only after the new one is constructed, but before the new one
    // opens the file. So two stores do not have the file open through this helper at once.
    m_store.reset(new CustomerStore);
    m_store->openCustomerFile(m_host.get(), m_console.get(), false, m_dir->path(), last, adminStaff);
    return m_store.get();
}

void TestCustomerStore::roundTripKeepsEveryValueInAnOwnerOnlyFile()
{
    CustomerStore *s = open();
    // Opening alone has already created the file with its narrow mode. There is no moment at the
    // first save when customer data lies in a file with wider permissions.
    QCOMPARE(modeOf(path()), kOwnerOnly);
    QCOMPARE(s->customerCount(), 0);
    QVERIFY(transcript(*m_console).contains(QStringLiteral("Loaded <b>0</b> Customer Account entries.")));
    const QString id = s->nextCustomerId();
    // The counter starts at 3000, so the next number is 3001, padded to six digits. The host is
    // told the new number at once, before any customer is stored under it.
    QCOMPARE(id, QStringLiteral("CA003001"));
    QCOMPARE(m_host->lastNumber, 3001);
    QVERIFY(s->acceptEdit(sampleCustomer(id), true));
    QCOMPARE(modeOf(path()), kOwnerOnly);
    // The raw bytes are searched, not values read through QSettings, because the question is what
    // someone who opens the file would see.
    const QByteArray bytes = readAll(path());
    QVERIFY(!bytes.contains("paid"));       // scrambled
    QVERIFY(!bytes.contains("first note")); // scrambled
    QVERIFY(!bytes.contains(kRwPw.toUtf8()));
    // Its edit time as readable text ("2024-...Z"), no binary value.
    QVERIFY2(!bytes.contains("@DateTime") && QRegularExpression(QStringLiteral("\nlastEditTime=\\d{4}-\\d\\d-\\d\\dT[^\\n]*Z\n"))
                                                  .match(QString::fromLatin1(bytes)).hasMatch(),
             bytes.constData());

    // From here on s points to a deleted store. Everything below comes from the file alone.
    CustomerStore *again = open();
    QCOMPARE(again->customerCount(), 1);
    const Customer *c = again->getCustomerAt(0);
    const Customer want = sampleCustomer(id);
    QCOMPARE(c->id, id);
    QCOMPARE(c->nickname, want.nickname);
    QCOMPARE(c->names, want.names);
    QCOMPARE(c->address, want.address);
    QCOMPARE(c->contacts, want.contacts);
    QCOMPARE(c->billing, want.billing);
    QCOMPARE(c->misc, want.misc);
    // A user entry is the name followed by the id in brackets, built from the two arguments of
    // addUserAccount().
    QCOMPARE(c->getUserList(), QStringList{QStringLiteral("alice (UA000001)")});
    QCOMPARE(c->getBaseList(), QStringList{QStringLiteral("BASE1")});
    QVERIFY(c->readOnlyApiEnabled && c->readWriteApiEnabled && c->generalCmdsApiEnabled);
    QCOMPARE(c->readOnlyPassword, kRoPw);
    QCOMPARE(c->readWritePassword, kRwPw);
    QCOMPARE(c->maxUsers, 4);
    QCOMPARE(c->maxBases, 2);
    QCOMPARE(c->staff.size(), 1);
    QCOMPARE(c->staff.at(0).phone, QStringLiteral("+33 1 ☎ 42"));
    QCOMPARE(c->staff.at(0).readWritePassword, kStaffPw);
    // Loading must not mark a record as changed, or the next save of changed records would write
    // customers nobody touched.
    QVERIFY(!c->isModified());
}

void TestCustomerStore::scrambledValuesDifferAndReadBack()
{
    // Mixes ASCII, Latin-1 and a character beyond both, so the way back to a QString must decode
    // UTF-8.
    const QByteArray value = QStringLiteral("Zoë ✓ pays on the 1st").toUtf8();
    const QByteArray a = scrambleValue(value);
    const QByteArray b = scrambleValue(value);
    // The same value gives two different stored texts, so equal values of two customers cannot be
    // matched by comparing their lines in the file.
    QVERIFY(a != b);
    QCOMPARE(unscrambleText(a), QString::fromUtf8(value));
    QCOMPARE(unscrambleText(b), QString::fromUtf8(value));
    // The filler before the value is 4 to 19 characters and a "-"; a value
    // that holds "-" itself still reads back whole.
    QSet<int> fillerSizes;
    // There are 16 possible lengths from 4 to 19. If they are equally likely, the chance that 400
    // rounds miss one given length is (15/16)^400, far below one in a billion, so the two extreme
    // checks below do not fail by bad luck.
    for (int i = 0; i < 400; ++i) {
        const QByteArray stored = scrambleValue("a-b");
        QCOMPARE(unscrambleValue(stored), QByteArray("a-b"));
        // The 4 taken off are the "-" separator and the three bytes of "a-b". A decoded size of 8
        // therefore means a filler of 4, and 23 means 19.
        fillerSizes.insert(QByteArray::fromBase64(stored).size() - 4);
    }
    QCOMPARE(*std::min_element(fillerSizes.cbegin(), fillerSizes.cend()), 4);
    QCOMPARE(*std::max_element(fillerSizes.cbegin(), fillerSizes.cend()), 19);
    // Older programs scrambled Latin-1 bytes.
    QCOMPARE(unscrambleText(scrambleValue(QByteArray("Caf\xe9 cr\xe8me"))), QStringLiteral("Café crème"));
    // A plain text is not a scrambled value.
    QCOMPARE(unscrambleText("plain"), QString());
}

void TestCustomerStore::staffEntriesOfEveryLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("phone");
    // Exactly fourteen fields, the shortest entry that parses. The fifth is the read-write
    // password in Base64, the last is the use count.
    const QString base = QStringLiteral("T,Stef,stef@x.example,T,cncxMjM0,F,,CA000000,3.19.00,946684800,946684800,,946684800,7");
    // section() counts from 0 and includes both ends, so 0 to 12 keeps thirteen fields and drops
    // the use count.
    QTest::newRow("13 fields") << base.section(QLatin1Char(','), 0, 12) << false << QString();
    QTest::newRow("14 fields") << base << true << QString();
    QTest::newRow("15 fields") << base + QStringLiteral(",F") << true << QString();
    // The sixteenth field is the phone number as Base64 of its UTF-8 bytes. Base64 has no comma,
    // so no phone number can split the entry into more fields.
    QTest::newRow("16 fields") << base + QStringLiteral(",F,") + QString::fromLatin1(QStringLiteral("+1 ☎").toUtf8().toBase64())
                               << true << QStringLiteral("+1 ☎");
}

void TestCustomerStore::staffEntriesOfEveryLength()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(QString, phone);
    StaffAccount s;
    QCOMPARE(staffEntryFromText(text, &s), parses);
    // After a refused entry nothing is claimed about what s holds, so the test stops here.
    if (!parses)
        return;
    QCOMPARE(s.name, QStringLiteral("Stef"));
    QCOMPARE(s.readWritePassword, QStringLiteral("rw1234"));
    QCOMPARE(s.useCount, 7);
    // An entry just read counts as unchanged, whatever its length.
    QVERIFY(!s.changed);
    QCOMPARE(s.phone, phone);
    StaffAccount back;
    // Writes the entry in today's form and reads that back. A short entry must survive this with
    // its empty phone, and the sixteen-field one with its number.
    QVERIFY(staffEntryFromText(staffEntryToText(s), &back));
    QCOMPARE(back.phone, phone);
    QCOMPARE(back.lastUseTime, staffNeverDate());
}

void TestCustomerStore::failedSaveIsReportedAndOldFileStays()
{
    CustomerStore *s = open();
    // Six customers make the file large enough that the size cap below stops the write part of the
    // way through.
    for (int i = 0; i < 6; ++i)
        QVERIFY(s->acceptEdit(sampleCustomer(s->nextCustomerId()), true));
    const QByteArray before = readAll(path());
    // Guards the setup: if the records ever shrank below this, a write under the 1024 byte cap
    // might succeed and the test would prove nothing.
    QVERIFY(before.size() > 2048);
    // Changes the stored record directly, without acceptEdit(), so the modified mark has to be set
    // by hand for a save of changed records to pick it up.
    s->getCustomerAt(0)->nickname = QStringLiteral("renamed-before-failure");
    s->getCustomerAt(0)->modified = true;
    {
        // The cap holds only within this block. The second save further down needs to write the
        // whole file again.
        FileSizeCap cap(1024);
        QVERIFY(!s->saveCustomers(true));
    }
    // Byte for byte the old file: a write that fails halfway must not leave a shortened file in
    // its place.
    QCOMPARE(readAll(path()), before);
    QCOMPARE(modeOf(path()), kOwnerOnly);
    QVERIFY(!s->lastWriteError().isEmpty());
    bool reported = false;
    // Level and text must be found in the same entry. The message logged at a lower level would
    // not count.
    for (const ConsoleEntry &e : m_console->snapshot())
        reported = reported || (e.level == 2 && e.text.contains(QStringLiteral("Unable to write the customer accounts file")));
    QVERIFY(reported);
    // The mark must outlast the failed save. If it were cleared, the save of changed records on
    // the next line would skip this customer and the new name would be lost at the restart.
    QVERIFY(s->getCustomerAt(0)->isModified());
    QVERIFY(s->saveCustomers(false));
    CustomerStore *again = open();
    QCOMPARE(again->customerCount(), 6);
    QCOMPARE(again->getCustomerAt(0)->nickname, QStringLiteral("renamed-before-failure"));
}

void TestCustomerStore::damagedFileIsCopiedAsideNeverWiped()
{
    // Works on a copy of the data file, so the store writes only inside the temporary directory.
    const QByteArray broken = readAll(QStringLiteral(VESK_TEST_DATA "/NtripCustomerAccounts-broken.ini"));
    writeFile(path(), broken);
    CustomerStore *s = open();
    const QStringList copies = QDir(m_dir->path()).entryList({CustomerStore::kFileName + QStringLiteral(".bad-*")});
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readAll(m_dir->filePath(copies.first())), broken);
    // The copy holds the same customer data as the file, so it needs the same narrow mode.
    QCOMPARE(modeOf(m_dir->filePath(copies.first())), kOwnerOnly);
    // The part of the file that could be read stays in service. Customers are not all refused
    // because of the damage.
    QVERIFY(s->findCustomerIndex(QStringLiteral("CA003001")) >= 0);
    QVERIFY(transcript(*m_console).contains(QStringLiteral("could not be read completely")));
    // No rewrite from the part that was read.
    QCOMPARE(readAll(path()), broken);
    // An edit is written into a new file; the copy stays.
    s->getCustomerAt(0)->nickname = QStringLiteral("Edited");
    s->getCustomerAt(0)->modified = true;
    QVERIFY(s->saveCustomers(false));
    // Checked again after the save, because writing the new file must not replace or remove the
    // only full record of the damaged one.
    QCOMPARE(readAll(m_dir->filePath(copies.first())), broken);
    CustomerStore *again = open();
    QCOMPARE(again->getCustomerAt(again->findCustomerIndex(QStringLiteral("CA003001")))->nickname, QStringLiteral("Edited"));
}

// A record that cannot be loaded as it was stored (no orgKey, a Web API
// password that is not Base64, a staff entry that does not read) is named,
// left out, kept in the file with a "damaged" key through full saves, and
// the file as it was is copied aside once, before the mark is written. One
// written with a stray slash, with lines that mean nothing to it, or on
// the file's last line without its line end is used as read.
void TestCustomerStore::unusableRecordsAreNamedLeftOutAndKept()
{
    // CA003006 stands last, out of number order, because only the file's last line can lack its
    // line end. CA003008 then makes the highest number a served one, so the next id is CA003009.
    const QByteArray original = "[Misc]\ncreated=x\n\n"
                                "[CA003001]\norgKey=CA003001\nnickname=Good\n\n"
                                "[CA003002]\nnickname=NoKey\n\n"
                                "[CA003003]\norgKey=CA003003\nnickname=BadPw\nallowUserEditAPI=\"ON,1,not*base64!\"\n\n"
                                "[CA003004]\norgKey=CA003004\nnickname=BadStaff\nstaffList=RixTYW0=\n\n"
                                "[CA003005]\norgKey=CA003005\nnickname=ShortApi\nallowReportAPI=ON\n\n"
                                "[CA003007/]\norgKey=CA003007\nnickname=Stray\n\n"
                                "[CA003008]\norgKey=CA003008\n=orphan\na//b=\nnickname=Junk\n\n"
                                "[CA003006]\norgKey=CA003006\nnickname=Cut\nmaxBasesAllowed=1";
    writeFile(path(), original);
    CustomerStore *s = open();
    QStringList served;
    for (int i = 0; i < s->customerCount(); ++i)
        served << s->getCustomerAt(i)->nickname;
    // Sorted, because the test is about which records are served and not about their order. Eight
    // customer groups less the four unusable ones leave four.
    served.sort();
    QCOMPARE(served, QStringList({"Cut", "Good", "Junk", "Stray"}));
    // A plain limit on the cut last line is used as read, with a warning.
    // doubtfulCredentialsLeaveTheirCustomerOut() shows that a password in the same place is not.
    QCOMPARE(s->getCustomerAt(s->findCustomerIndex(QStringLiteral("CA003006")))->maxBases, 1);
    // Taken before the save below, so the reasons searched for in it were reported by the opening
    // itself.
    const QString console = transcript(*m_console);
    // Each reason is used twice: it must stand in the console text, and later word for word as the
    // value of the record's "damaged" key.
    const struct { const char *group, *why; } cases[] = {
        {"CA003002", "its orgKey is missing"},
        {"CA003003", "the password in its allowUserEditAPI is not valid Base64"},
        {"CA003004", "staff entry #1 of its staffList cannot be read"},
        {"CA003005", "its allowReportAPI does not hold three parts"},
    };
    // These three are in service, so the message that names a left-out group must not mention
    // them.
    for (const char *group : {"CA003006", "CA003007", "CA003008"})
        QVERIFY2(!console.contains(QStringLiteral("customer group [%1]").arg(QLatin1String(group))), group);
    QVERIFY2(console.contains(QStringLiteral("The value of CA003006/maxBasesAllowed on that line may be cut short")),
             qPrintable(console));
    const QStringList copies = QDir(m_dir->path()).entryList({CustomerStore::kFileName + QStringLiteral(".damaged-*")});
    // One copy serves all four damaged records, since it is a copy of the whole file.
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readAll(m_dir->filePath(copies.first())), original);
    QCOMPARE(modeOf(m_dir->filePath(copies.first())), kOwnerOnly);
    QVERIFY2(console.contains(copies.first()), qPrintable(console));
    // A new customer never takes the number of one left out.
    QCOMPARE(s->nextCustomerId(), QStringLiteral("CA003009"));
    // The missing line end is a separate finding with a copy of its own, beside the one made for
    // the left-out records.
    QCOMPARE(QDir(m_dir->path()).entryList({CustomerStore::kFileName + QStringLiteral(".cut-*")}).size(), 1);

    // A full save rewrites the file. This is where records that are not in memory as customers
    // could get lost.
    QVERIFY(s->saveCustomers(true));
    for (const auto &c : cases) {
        QVERIFY2(console.contains(QStringLiteral("[%1]").arg(QLatin1String(c.group))) && console.contains(QLatin1String(c.why)),
                 c.group);
        QSettings file(path(), QSettings::IniFormat);
        QCOMPARE(file.value(QLatin1String(c.group) + QStringLiteral("/damaged")).toString(), QLatin1String(c.why));
    }
    QSettings file(path(), QSettings::IniFormat);
    // toString() gives the whole text only if the value was written in quotes. Without them
    // QSettings would split it at the commas into a list, and toString() of a list of three is
    // empty.
    QCOMPARE(file.value(QStringLiteral("CA003003/allowUserEditAPI")).toString(), QStringLiteral("ON,1,not*base64!"));
    QCOMPARE(file.value(QStringLiteral("CA003004/staffList")).toString(), QStringLiteral("RixTYW0="));
    QCOMPARE(file.value(QStringLiteral("CA003002/nickname")).toString(), QStringLiteral("NoKey"));
    // The group is found under its name without the stray slash, so the rewrite has put the record
    // where its id says.
    QCOMPARE(file.value(QStringLiteral("CA003007/nickname")).toString(), QStringLiteral("Stray"));
    QCOMPARE(file.value(QStringLiteral("CA003006/maxBasesAllowed")).toString(), QStringLiteral("1"));
    // The original had a line without a key name and one with a double slash. Neither may come
    // back as a key that isReachableSettingsKey() refuses.
    for (const QString &key : file.allKeys())
        QVERIFY2(isReachableSettingsKey(key), qPrintable(key));
    // With its line end in place, the next opening finds no cut last line, which is why the number
    // of ".cut-" copies stays at one below.
    QVERIFY(readAll(path()).endsWith('\n'));

    // Opened again: the same records served, the others left out and
    // named again, no second copy.
    m_console.reset(new Console);
    CustomerStore *again = open();
    QCOMPARE(again->customerCount(), 4);
    QVERIFY(transcript(*m_console).contains(QStringLiteral("[CA003003]")));
    // The records are still damaged, but a new copy at every start would fill the directory with
    // files that say nothing new.
    QCOMPARE(QDir(m_dir->path()).entryList({CustomerStore::kFileName + QStringLiteral(".damaged-*")}).size(), 1);
    QCOMPARE(QDir(m_dir->path()).entryList({CustomerStore::kFileName + QStringLiteral(".cut-*")}).size(), 1);
}

// A Web API password or staff list that the file does not give with
// certainty (set twice with different values, or on the last line without
// its line end) leaves its customer out; it is written back with every
// value it had, so it stays out at the next opening.
void TestCustomerStore::doubtfulCredentialsLeaveTheirCustomerOut()
{
    // CA003002 has two different passwords for one key, and taking either would be a guess.
    // CA003003 ends the file in the middle of its value, without even the closing quote.
    writeFile(path(), "[CA003001]\norgKey=CA003001\nnickname=Good\n\n"
                      "[CA003002]\norgKey=CA003002\nnickname=Twice\nallowReportAPI=\"ON,1,cHcx\"\n"
                      "allowReportAPI=\"ON,1,cHcy\"\n\n"
                      "[CA003003]\norgKey=CA003003\nnickname=Cut\nallowUserEditAPI=\"ON,1,cHc");
    CustomerStore *s = open();
    QCOMPARE(s->customerCount(), 1);
    QCOMPARE(s->getCustomerAt(0)->nickname, QStringLiteral("Good"));
    QVERIFY(s->saveCustomers(true));
    {
        // The block closes this reader before the store opens the file again.
        QSettings file(path(), QSettings::IniFormat);
        // Both lines come back as one value, a list of two texts. Neither password is dropped, so
        // the file still shows the doubt and whoever repairs it can choose.
        QCOMPARE(file.value(QStringLiteral("CA003002/allowReportAPI")).toStringList(),
                 QStringList({QStringLiteral("ON,1,cHcx"), QStringLiteral("ON,1,cHcy")}));
        for (const char *group : {"CA003002", "CA003003"})
            QVERIFY2(!file.value(QLatin1String(group) + QStringLiteral("/damaged")).toString().isEmpty(), group);
    }
    m_console.reset(new Console);
    QCOMPARE(open()->customerCount(), 1);
}

// A customer never edited gets no made-up edit time, an edited one keeps
// its own, and a Web API value goes back as the file held it.
void TestCustomerStore::valuesAreWrittenBackAsRead()
{
    // CA003001 has no lastEditTime at all and CA003002 has one. The API values with nothing after
    // the last comma show that an empty third part is kept.
    writeFile(path(), "[CA003001]\norgKey=CA003001\nnickname=Never\nallowUserEditAPI=\"ON,5,YWNtZS1ydy1wYXNz\"\n"
                      "allowGeneralCmdsAPI=\"ON,5,\"\n\n"
                      "[CA003002]\norgKey=CA003002\nnickname=Edited\nlastEditTime=2024-05-01T10:00:00Z\n"
                      "allowGeneralCmdsAPI=\"OFF,1,\"\n");
    CustomerStore *s = open();
    QCOMPARE(s->customerCount(), 2);
    // No record was changed here. The full save writes them all the same, so anything it makes up
    // would end up in the file.
    QVERIFY(s->saveCustomers(true));
    const QByteArray bytes = readAll(path());
    QVERIFY2(!bytes.contains("2000-01-01"), bytes.constData());
    QSettings file(path(), QSettings::IniFormat);
    QVERIFY(!file.contains(QStringLiteral("CA003001/lastEditTime")));
    QCOMPARE(file.value(QStringLiteral("CA003002/lastEditTime")).toString(), QStringLiteral("2024-05-01T10:00:00Z"));
    QCOMPARE(file.value(QStringLiteral("CA003001/allowGeneralCmdsAPI")).toString(), QStringLiteral("ON,5,"));
    QCOMPARE(file.value(QStringLiteral("CA003002/allowGeneralCmdsAPI")).toString(), QStringLiteral("OFF,1,"));
    // Read back, the edit time is the file's.
    m_console.reset(new Console);
    CustomerStore *again = open();
    QCOMPARE(again->customerCount(), 2);
    QCOMPARE(again->getCustomerAt(again->findCustomerIndex(QStringLiteral("CA003002")))->lastEditTime,
             QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
}

// An edit made by hand while the caster runs is in force from the next
// write on, as the same edit made while it is stopped, and after a restart;
// the caster's own change since its last write (a form's) is applied to the
// file as edited.
void TestCustomerStore::editWhileRunningIsInForce_data()
{
    // The edit as editedIniGroup makes it.
    QTest::addColumn<QByteArray>("group");
    // An empty key means the whole group: with an empty value the group is removed, with a value
    // that text is added. Otherwise the value replaces the one of this key and has to bring its
    // own quotes.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    // Each customer in use after the edit with its read-write password.
    QTest::addColumn<QStringList>("in");

    // Only Birch is left, and Acme must not be written back from the running store's memory.
    QTest::newRow("removed") << QByteArray("CA003001") << QByteArray() << QByteArray()
                             << QStringList{"CA003002:birch-rw-pass"};
    QTest::newRow("password changed") << QByteArray("CA003001") << QByteArray("allowUserEditAPI")
                                      << QByteArray("\"ON,5,YWNtZS1uZXc=\"")
                                      << QStringList{"CA003001:acme-new", "CA003002:birch-rw-pass"};
    // Here the value is a complete group with its header line, since the file has nothing to
    // replace yet.
    QTest::newRow("added") << QByteArray("CA003003") << QByteArray()
                           << QByteArray("[CA003003]\norgKey=CA003003\nnickname=Cedar\n"
                                         "allowUserEditAPI=\"ON,5,Y2VkYXItcnc=\"\n")
                           << QStringList{"CA003001:acme-rw-pass", "CA003002:birch-rw-pass", "CA003003:cedar-rw"};
    // The same record edited by hand and on a form: each keeps its own.
    QTest::newRow("edited record changed") << QByteArray("CA003002") << QByteArray("allowUserEditAPI")
                                           << QByteArray("\"ON,5,YmlyY2gtbmV3\"")
                                           << QStringList{"CA003001:acme-rw-pass", "CA003002:birch-new"};
}

void TestCustomerStore::editWhileRunningIsInForce()
{
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, in);
    writeFile(path(), "[CA003001]\norgKey=CA003001\nnickname=Acme\nallowUserEditAPI=\"ON,5,YWNtZS1ydy1wYXNz\"\n\n"
                      "[CA003002]\norgKey=CA003002\nnickname=Birch\nallowUserEditAPI=\"ON,5,YmlyY2gtcnctcGFzcw==\"\n");
    CustomerStore *s = open();
    // Brings the file into the store's own form first, so the edit below is made to a file the
    // caster has written, as it would be in service.
    QVERIFY(s->saveCustomers(true));
    // A form changes Birch, not written yet.
    Customer *birch = s->getCustomerAt(s->findCustomerIndex(QStringLiteral("CA003002")));
    QVERIFY(birch);
    // Stands for the change from the form. Every row expects 7 for Birch at the end, whichever
    // record was edited by hand.
    birch->maxBases = 7;
    birch->modified = true;
    // The order matters: the hand edit comes after the store's last write and before its next one,
    // so the store meets a file that differs from what it wrote.
    writeFile(path(), editedIniGroup(readAll(path()), group, key, value));

    // Captures s by reference, so the second call, after s has been set to the reopened store,
    // checks that store and not the deleted one.
    const auto check = [&](const char *when) {
        // Comparing the count catches a customer too many, such as a removed one that came back.
        // The loop alone would only find missing ones.
        QCOMPARE(s->customerCount(), in.size());
        for (const QString &pair : in) {
            const QStringList p = pair.split(QLatin1Char(':'));
            const Customer *c = s->getCustomerAt(s->findCustomerIndex(p.at(0)));
            QVERIFY2(c, qPrintable(p.at(0) + " is not in use " + when));
            QCOMPARE(c->readWritePassword, p.at(1));
        }
        QCOMPARE(s->getCustomerAt(s->findCustomerIndex(QStringLiteral("CA003002")))->maxBases, 7);
    };
    // The five-minute save writes the changed records only.
    QVERIFY(s->saveCustomers(false));
    check("after the next write");
    m_console.reset(new Console);
    s = open();
    check("after a restart");
}

void TestCustomerStore::marksWaitForTheFilesCopy()
{
    const QByteArray original = "[CA003001]\norgKey=CA003001\nnickname=Good\n\n[CA003002]\nnickname=NoKey\n";
    writeFile(path(), original);
    BlockedCopies blocked(path(), {QStringLiteral("damaged")});
    // Makes sure the block is in place. Without it the copy would succeed and the checks below
    // would fail for a misleading reason.
    QCOMPARE(blocked.count(), 1);
    CustomerStore *s = open();
    QCOMPARE(s->customerCount(), 1);
    // The damaged record is left out of service, but its mark is not in the file: with no copy of
    // the original, the file may not be changed.
    QCOMPARE(readAll(path()), original);
    QVERIFY2(transcript(*m_console).contains(QStringLiteral("so it is left as it is")), qPrintable(transcript(*m_console)));
    // A full save asked for explicitly is refused as well and says so by its result, instead of
    // writing the file without a copy.
    QVERIFY(!s->saveCustomers(true));
    QCOMPARE(readAll(path()), original);

    blocked.release();
    // No customer was changed, yet this save does the work put off at the opening: it makes the
    // copy and then writes the mark.
    QVERIFY(s->saveCustomers(false));
    const QStringList copies = QDir(m_dir->path()).entryList({CustomerStore::kFileName + QStringLiteral(".damaged-*")});
    QCOMPARE(copies.size(), 1);
    // The copy equals the original without the "damaged" key, which proves that it was made before
    // the mark was written.
    QCOMPARE(readAll(m_dir->filePath(copies.first())), original);
    QSettings file(path(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("CA003002/damaged")).toString(), QStringLiteral("its orgKey is missing"));
    QCOMPARE(file.value(QStringLiteral("CA003001/nickname")).toString(), QStringLiteral("Good"));
}

void TestCustomerStore::olderFileIsRewrittenInTheCurrentForm()
{
    writeFile(path(), readAll(QStringLiteral(VESK_TEST_DATA "/NtripCustomerAccounts-old.ini")));
    CustomerStore *s = open();
    QCOMPARE(s->customerCount(), 1);
    const Customer *c = s->getCustomerAt(0);
    QCOMPARE(c->id, QStringLiteral("CA4711"));
    // Enabled state and password are read apart from each other: the read-only access is on
    // without a password, the read-write access is off and still keeps its own.
    QVERIFY(c->readOnlyApiEnabled);
    QVERIFY(c->readOnlyPassword.isEmpty());
    QVERIFY(!c->readWriteApiEnabled);
    QCOMPARE(c->readWritePassword, QStringLiteral("secretRW"));
    QCOMPARE(c->maxUsers, 5);
    QCOMPARE(c->staff.size(), 1);
    QVERIFY(transcript(*m_console).contains(QStringLiteral("An outdated format")));
    // The test calls no save, so the current form found here was written by open() itself.
    QSettings file(path(), QSettings::IniFormat);
    QVERIFY(!file.childGroups().contains(QStringLiteral("17")));
    QVERIFY(file.childGroups().contains(QStringLiteral("CA4711")));
}

void TestCustomerStore::counterFollowsTheFile()
{
    {
        // The block matters: QSettings writes its values out when it is destroyed, and the store
        // must find them in the file.
        QSettings file(path(), QSettings::IniFormat);
        file.setValue(QStringLiteral("CA004711/orgKey"), QStringLiteral("CA004711"));
        file.setValue(QStringLiteral("CA004711/nickname"), QStringLiteral("High"));
    }
    // The last number handed in, 3000, is lower than the highest id in the file. The counter has
    // to rise to 4711, or new customers would one day get an id already in use.
    CustomerStore *s = open(QString(), 3000);
    QCOMPARE(s->counter(), 4711);
    QCOMPARE(m_host->lastNumber, 4711);
    QCOMPARE(s->nextCustomerId(), QStringLiteral("CA004712"));
}

void TestCustomerStore::repeatedIdsGetFreshIdsOnce()
{
    writeFile(path(), readAll(QStringLiteral(VESK_TEST_DATA "/NtripCustomerAccounts-dupes.ini")));
    CustomerStore *s = open();
    QStringList ids;
    for (int i = 0; i < s->customerCount(); ++i)
        ids << s->getCustomerIdAt(i);
    // The later CA000010 keeps its id; the earlier and the CA000000 record
    // get fresh ones above the highest id of the file.
    QCOMPARE(ids.size(), 4);
    // Four records and four different ids: a set drops repeats, so its size would be smaller if
    // two were still the same.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 4);
    QVERIFY(ids.contains(QStringLiteral("CA000010")));
    QVERIFY(ids.contains(QStringLiteral("CA000012")));
    QVERIFY(!ids.contains(QStringLiteral("CA000000")));
    // Shows which of the two records kept the id, which the list of ids alone cannot tell.
    QCOMPARE(s->getCustomerAt(s->findCustomerIndex(QStringLiteral("CA000010")))->nickname, QStringLiteral("Birch"));
    QVERIFY(s->getCustomerAt(0)->nickname.startsWith(QStringLiteral("Acme-Dupe")));
    const QString log = transcript(*m_console);
    QVERIFY(log.contains(QStringLiteral("Duplicate entries in the Customer Accounts were found")));
    QSettings file(path(), QSettings::IniFormat);
    QCOMPARE(file.childGroups().size(), 5); // Misc and the four records
    // Group name and orgKey must agree for each record. A fresh id written to only one of them
    // would give another conflict at the next load.
    for (const QString &id : ids)
        QCOMPARE(file.value(id + QStringLiteral("/orgKey")).toString(), id);

    // A clean second load, and further saves add no groups.
    m_console.reset(new Console);
    CustomerStore *again = open();
    QVERIFY(transcript(*m_console).contains(QStringLiteral("<font color=green><b>Passed</b></font>")));
    // Saves one changed record at a time. Had a record kept a link to its earlier group, these
    // saves would bring that group back and the count below would rise above five.
    for (int i = 0; i < 3; ++i) {
        again->getCustomerAt(i)->modified = true;
        QVERIFY(again->saveCustomers(false));
    }
    QSettings after(path(), QSettings::IniFormat);
    QCOMPARE(after.childGroups().size(), 5);
}

void TestCustomerStore::conflictingStaffEmailsAreDisabled()
{
    CustomerStore *s = open();
    Customer c = sampleCustomer(s->nextCustomerId());
    // Removes the sample's own staff entry, so that the positions 0 to 2 checked below are the
    // three entries added next.
    c.staff.clear();
    // The first address clashes with the customer's own primary e-mail and the third with the
    // second. Both pairs differ in case, so the comparison has to ignore it.
    c.staff << makeStaff(QStringLiteral("Uses master"), QStringLiteral("ZOE@quill.example"), kStaffPw, QString())
            << makeStaff(QStringLiteral("First"), QStringLiteral("twin@quill.example"), kStaffPw, QString())
            << makeStaff(QStringLiteral("Second"), QStringLiteral("TWIN@quill.example"), kStaffPw, QString());
    QVERIFY(s->acceptEdit(c, true));
    CustomerStore *again = open();
    const StaffList staff = again->getCustomerAt(0)->staff;
    // The repair puts "BAD" in front and keeps the rest as typed, so the operator can still see
    // which address was meant.
    QCOMPARE(staff.at(0).email, QStringLiteral("BADZOE@quill.example"));
    QVERIFY(!staff.at(0).enabled);
    // Of two staff entries with one address the earlier keeps it and stays enabled.
    QVERIFY(staff.at(1).enabled);
    QCOMPARE(staff.at(2).email, QStringLiteral("BADTWIN@quill.example"));
    QVERIFY(!staff.at(2).enabled);
    QVERIFY(transcript(*m_console).contains(QStringLiteral("Conflicting eMails were found")));
    // The repair was written: the next load finds nothing to repair.
    m_console.reset(new Console);
    open();
    QVERIFY(!transcript(*m_console).contains(QStringLiteral("Conflicting eMails")));
}

void TestCustomerStore::lookUps_data()
{
    // The name of the look-up to call. lookUps() has one branch for each name used in the rows.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("expected");
    // "CA0000" is not taken as a short way to write CA000000. The "summary of short zero" row
    // below shows the same.
    QTest::newRow("index of short zero id") << "index" << "CA0000" << "-1";
    QTest::newRow("index of known") << "index" << "#CA003001" << "0";
    QTest::newRow("index is case-sensitive") << "index" << "ca003001" << "-1";
    QTest::newRow("owner name with #") << "name" << "#CA003001" << "Zoë ✓";
    QTest::newRow("owner name empty") << "name" << "" << "No Owner assigned";
    QTest::newRow("owner name unknown") << "name" << "CA999999" << "No Customer match found";
    QTest::newRow("owner email unknown") << "email" << "CA999999" << "Not_found";
    QTest::newRow("summary of none") << "summary" << "CA000000" << "No Customer has been assigned";
    QTest::newRow("summary of short zero") << "summary" << "CA0000" << "No Customer match found";
    // An unknown id that begins with CA yields a default record with the id CA000000, while
    // another kind of id yields a null pointer, which lookUps() turns into an empty text.
    QTest::newRow("find unknown CA gives default") << "find" << "CA999999" << "CA000000";
    QTest::newRow("find non-CA gives none") << "find" << "UA000001" << "";
    // Index -1 is accepted and stands for the entry before the first customer. Index 5 is outside,
    // since each row stores just one customer.
    QTest::newRow("id at -1") << "idAt" << "-1" << "CA000000";
    QTest::newRow("id outside") << "idAt" << "5" << "";
    QTest::newRow("name at -1") << "nameAt" << "-1" << "Caster Admin";
    QTest::newRow("tooltip of none") << "tooltip" << "#CA000000" << "";
    // The argument is not used here. The expected mark comes from the limit of 1 that lookUps()
    // sets for this call.
    QTest::newRow("max full mark") << "contact" << "" << "[Max FULL] Zoë ✓ : CA003001#";
}

void TestCustomerStore::lookUps()
{
    QFETCH(QString, call);
    QFETCH(QString, arg);
    QFETCH(QString, expected);
    CustomerStore *s = open();
    Customer c = sampleCustomer(s->nextCustomerId());
    // The sample has one user, so a limit of 1 makes the customer full. The other rows keep the
    // limit of 4.
    if (call == QLatin1String("contact"))
        c.maxUsers = 1;
    QVERIFY(s->acceptEdit(c, true));
    // Stays empty unless a branch below sets it, so a new call name in the table needs a branch of
    // its own here.
    QString got;
    if (call == QLatin1String("index"))
        got = QString::number(s->findCustomerIndex(arg));
    else if (call == QLatin1String("name"))
        got = s->getOwnerName(arg);
    else if (call == QLatin1String("email"))
        got = s->getOwnerEmail(arg);
    else if (call == QLatin1String("summary"))
        got = s->getOwnerSummaryHtml(arg);
    else if (call == QLatin1String("find"))
        got = s->findCustomer(arg) ? s->findCustomer(arg)->id : QString();
    else if (call == QLatin1String("idAt"))
        got = s->getCustomerIdAt(arg.toInt());
    else if (call == QLatin1String("nameAt"))
        got = s->getCustomerDisplayNameAt(arg.toInt());
    else if (call == QLatin1String("tooltip"))
        got = s->getCustomerTooltip(arg, QStringLiteral("P"), true, true, true, true, true, true, true);
    else if (call == QLatin1String("contact"))
        got = s->getOwnerContactHtml(true, false, false, false, false, false).value(0);
    QCOMPARE(got, expected);
}

void TestCustomerStore::assignmentMovesUsersById()
{
    CustomerStore *s = open();
    Customer a(s->nextCustomerId());
    a.nickname = QStringLiteral("A");
    // "Al" is also the beginning of "Alan", so a search by part of a name would move or remove the
    // wrong user.
    a.addUserAccount(QStringLiteral("Al"), QStringLiteral("UA000001"), false);
    a.addUserAccount(QStringLiteral("bobby"), QStringLiteral("UA000003"), false);
    Customer b(s->nextCustomerId());
    b.nickname = QStringLiteral("B");
    b.addUserAccount(QStringLiteral("Alan"), QStringLiteral("UA000002"), false);
    QVERIFY(s->acceptEdit(a, true));
    QVERIFY(s->acceptEdit(b, true));
    const QByteArray before = readAll(path());

    // An id no customer has changes nothing.
    QVERIFY(!s->assignUserToCustomer(QStringLiteral("CA999999"), QStringLiteral("Al"), QStringLiteral("UA000001"), false));
    // The id is checked before anything is taken away. Otherwise Al would have left A without
    // arriving anywhere.
    QCOMPARE(readAll(path()), before);
    QCOMPARE(s->getCustomerAt(0)->getUserCount(), 2);

    // "Al" moves to B; "Alan" stays where it was, "bobby" too.
    QVERIFY(s->assignUserToCustomer(QStringLiteral("#CA003002"), QStringLiteral("Al"), QStringLiteral("UA000001"), false));
    QCOMPARE(s->getCustomerAt(0)->getUserList(), QStringList{QStringLiteral("bobby (UA000003)")});
    // Al stands before Alan although it joined later, so the list does not come out in the order
    // of adding.
    QCOMPARE(s->getCustomerAt(1)->getUserList(),
             (QStringList{QStringLiteral("Al (UA000001)"), QStringLiteral("Alan (UA000002)")}));
    // A renamed user's stale entry is found by its id.
    QVERIFY(s->assignUserToCustomer(QStringLiteral("CA003001"), QStringLiteral("Alfred"), QStringLiteral("UA000001"), false));
    // B's entry still read "Al (UA000001)" when the user came in as Alfred. A search by name would
    // have left it there and the user would belong to two customers.
    QCOMPARE(s->getCustomerAt(1)->getUserList(), QStringList{QStringLiteral("Alan (UA000002)")});
    // CA000000 takes it out of every customer.
    QVERIFY(s->assignUserToCustomer(QStringLiteral("CA000000"), QStringLiteral("Alfred"), QStringLiteral("UA000001"), false));
    QCOMPARE(s->getCustomerAt(0)->getUserList(), QStringList{QStringLiteral("bobby (UA000003)")});
    CustomerStore *again = open();
    // The test never calls saveCustomers(), so this shows that an assignment is written at once.
    QCOMPARE(again->getCustomerAt(1)->getUserList(), QStringList{QStringLiteral("Alan (UA000002)")});
}

void TestCustomerStore::editsAndRemovalReachTheOtherStores()
{
    CustomerStore *s = open();
    Customer a = sampleCustomer(s->nextCustomerId());
    QVERIFY(s->acceptEdit(a, true));
    Customer b(s->nextCustomerId());
    b.nickname = QStringLiteral("Other");
    // Claims the user that the sample customer already has, under the same id, to force a move
    // between the two customers.
    b.setUsers({QStringLiteral("alice (UA000001)")});
    b.setBases({QStringLiteral("BASE2")});
    // A blank record is ignored.
    QVERIFY(!s->acceptEdit(Customer(s->nextCustomerId()), true));
    QCOMPARE(s->customerCount(), 1);
    QVERIFY(s->acceptEdit(b, true));
    // alice left the first customer; both owner lists went to the user store.
    QVERIFY(s->getCustomerAt(0)->getUserList().isEmpty());
    QCOMPARE(m_host->userOwners.value(QStringLiteral("CA003001")), QStringList());
    QCOMPARE(m_host->userOwners.value(b.id), QStringList{QStringLiteral("alice (UA000001)")});
    // The host notes an assigned base as customer id, colon and base name.
    QVERIFY(m_host->assignedBases.contains(b.id + QStringLiteral(":BASE2")));

    QVERIFY(s->removeCustomer(1));
    // Users and bases of the removed customer are both given up, once each. Left out, the other
    // stores would go on naming an owner that no longer exists.
    QCOMPARE(m_host->releasedUsers, QStringList{b.id});
    QCOMPARE(m_host->releasedBases, QStringList{b.id});
    CustomerStore *again = open();
    QCOMPARE(again->customerCount(), 1);
    // Asked of the reopened store, so the customer is gone from the file too and not just from
    // memory.
    QVERIFY(!again->editCustomerById(b.id));
    QVERIFY(transcript(*m_console).contains(QStringLiteral("nothing to edit")));
}

void TestCustomerStore::secretsAppearInNoText()
{
    const StaffList admins{makeStaff(QStringLiteral("Ann"), QStringLiteral("ann@caster.example"), kStaffPw, QString())};
    // staffListToText() takes a pointer to a list it may change, so it gets a copy of the constant
    // one.
    StaffList list = admins;
    CustomerStore *s = open(staffListToText(&list));
    Customer c = sampleCustomer(s->nextCustomerId());
    QVERIFY(s->acceptEdit(c, true));
    // Refers to the record inside the store, so s must not be replaced by another open() while it
    // is in use.
    const Customer &stored = *s->getCustomerAt(0);
    QStringList texts;
    // The report has to stay the first entry, because the check for the masked password further
    // down looks at texts.first().
    texts << s->getCustomerReportHtml(stored, true, true, true)
          << s->getCustomerTooltip(stored.id, QString(), true, true, true, true, true, true, true)
          << staffDetailsHtml(stored.staff.at(0)) << staffSummaryHtml(stored.staff.at(0), QStringLiteral("x"))
          << s->getOwnerSummaryHtml(stored.id) << s->getCustomerContactSummaryHtml(stored.id)
          << s->getOwnerContactHtml(false, true, true, true, true, true).join(QString())
          << s->getCustomerChoiceList().join(QString()) << s->getOwnerChoices().join(QString());
    const QString page = s->showCustomerReport(stored);
    QVERIFY(!page.isEmpty());
    QCOMPARE(m_host->shownPages, QStringList{page});
    // The page on disk is checked as well as the returned report, since it is written separately
    // and remains after the call.
    texts << QString::fromUtf8(readAll(page));
    QVERIFY(s->emailCustomerReport(stored, QStringLiteral("Zoe Q <zoe@quill.example>"), true));
    QCOMPARE(m_host->mail.sent.size(), 1);
    // The mail service receives the bare address and the name apart, split from the "Name
    // <address>" form.
    QCOMPARE(m_host->mail.sent.at(0).address, QStringLiteral("zoe@quill.example"));
    QCOMPARE(m_host->mail.sent.at(0).name, QStringLiteral("Zoe Q"));
    texts << m_host->mail.sent.at(0).body << m_host->mail.sent.at(0).subject;
    // An empty recipient goes to the operator, without a copy.
    QVERIFY(s->emailCustomerReport(stored, QString(), true));
    QCOMPARE(m_host->mail.sent.at(1).address, QStringLiteral("operator@caster.example"));
    QVERIFY(!m_host->mail.sent.at(1).cc);
    // Taken after the reports and mails above, so that whatever they logged is searched too.
    texts << transcript(*m_console);
    // Every text is checked against all three passwords, also where only one could be expected.
    for (const QString &t : texts) {
        for (const QString &pw : {kRoPw, kRwPw, kStaffPw})
            QVERIFY2(!t.contains(pw), qPrintable(t.left(200)));
    }
    // Proves that the report does have a password line and masks it. Without this, a report that
    // left the line out would pass the search above just as well.
    QVERIFY(texts.first().contains(QStringLiteral("Pw: <b>****</b>")));
    // Without a mail service nothing is sent, and the operator is told.
    m_host->withMailer = false;
    QVERIFY(!s->emailCustomerReport(stored, QStringLiteral("zoe@quill.example"), false));
    QVERIFY(transcript(*m_console).contains(QStringLiteral("there is no mail service")));
}

void TestCustomerStore::reportLinksCarriedBases()
{
    // A base that a stream carries links to its report; an offline one, or
    // an offline reservation, is its plain name.
    CustomerStore *s = open();
    // Sets the state the host reports for each base. GONE4 is left out on purpose, as a base the
    // host knows nothing about.
    m_host->baseStates.insert(QStringLiteral("LIVE1"), QStringLiteral("Active Stream"));
    m_host->baseStates.insert(QStringLiteral("SER2"), QStringLiteral("Serial Stream"));
    m_host->baseStates.insert(QStringLiteral("RES3"), QStringLiteral("Offline Push_In type"));
    Customer c(s->nextCustomerId());
    c.nickname = QStringLiteral("Linked");
    c.setBases({QStringLiteral("LIVE1"), QStringLiteral("SER2"), QStringLiteral("RES3"), QStringLiteral("GONE4")});
    QVERIFY(s->acceptEdit(c, true));
    const QString report = s->getCustomerReportHtml(*s->getCustomerAt(0), true, true, true);
    // The four cases pair a carried base of two stream kinds with one that has an offline state
    // and one with no state at all.
    const struct {
        const char *name;
        bool linked;
    } cases[] = {{"LIVE1", true}, {"SER2", true}, {"RES3", false}, {"GONE4", false}};
    for (const auto &b : cases) {
        const QString name = QLatin1String(b.name);
        // arg() replaces both places marked %1, so the same name goes into the address and the
        // visible text.
        const QString linked = QStringLiteral("<b><a href=\"http://caster.example/VESK::BaseRpt?%1\">%1</a></b>").arg(name);
        const QString plain = QStringLiteral("Base Station MountPt: <b>%1</b>").arg(name);
        // Both forms are checked for each base, so one that appears in both, or in neither, fails.
        QCOMPARE(report.contains(linked), b.linked);
        QCOMPARE(report.contains(plain), !b.linked);
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestCustomerStore)
#include "tst_customerstore.moc"
