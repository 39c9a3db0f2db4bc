// Every store opens its file by the same steps in the same order: a Latin-1
// file is read as its characters, a cut file is kept as it was found before
// anything drops or quotes in it (or left as it is when no copy can be
// made), a missing file is made owner-only or left missing as the store
// asks, and the values in doubt are found on the file as read.
#include "foundation/clock.h"
#include "foundation/storeopening.h"

#include "common/blockedcopies.h"
#include "common/testkit.h"
#include <QtTest>

namespace {

StoreOpening::Store settingsLike()
{
    StoreOpening::Store store;
    store.what = QStringLiteral("settings file");
    store.kind = AdmissionFile::Settings;
    store.quotesSemicolons = true;
    store.dropsDisplayValues = true;
    store.keepsDoubtedCopy = true;
    return store;
}

StoreOpening::Store accountsLike()
{
    StoreOpening::Store store;
    store.what = QStringLiteral("user accounts file");
    store.kind = AdmissionFile::Accounts;
    store.dropsDisplayValues = true;
    return store;
}

QVariant valueOf(const IniFileText &text, const QString &key)
{
    for (const IniValueLine &line : text.values) {
        if (line.key == key)
            return line.value;
    }
    return QVariant();
}

} // namespace

class TestStoreOpening : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void latin1ReadsAsItsCharacters_data();
    void latin1ReadsAsItsCharacters();
    void cutFile_data();
    void cutFile();
    void missingFile_data();
    void missingFile();
    void semicolonValues_data();
    void semicolonValues();
    void doubtedValues();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("store.ini")); }
    QStringList copies(const QString &tag) const
    {
        return QDir(m_dir->path()).entryList({QStringLiteral("store.ini.") + tag + QStringLiteral("-*")});
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ManualClock> m_clock;
};

void TestStoreOpening::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = std::make_unique<ManualClock>(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
    Clock::setInstance(m_clock.get());
}

void TestStoreOpening::cleanup()
{
    Clock::setInstance(nullptr);
    m_clock.reset();
    m_dir.reset();
}

void TestStoreOpening::latin1ReadsAsItsCharacters_data()
{
    QTest::addColumn<bool>("quoted");
    QTest::newRow("accounts") << false;
    QTest::newRow("settings") << true;
}

// The doubts and the store read the recoded text: a Latin-1 password read
// as raw bytes would not be the one the settings reader gives.
void TestStoreOpening::latin1ReadsAsItsCharacters()
{
    QFETCH(bool, quoted);
    const QByteArray latin1("[UA1]\nname=j\xfcrgen\npassword=p\xe4ss\n");
    writeFile(path(), latin1);
    const StoreOpening found = StoreOpening::open(path(), quoted ? settingsLike() : accountsLike());
    QCOMPARE(valueOf(found.text, QStringLiteral("UA1/name")).toString(), QStringLiteral("j\u00fcrgen"));
    QCOMPARE(valueOf(found.text, QStringLiteral("UA1/password")).toString(), QStringLiteral("p\u00e4ss"));
    QCOMPARE(found.notes.size(), 1);
    QVERIFY2(found.notes.first().contains(QStringLiteral("read as Latin-1")), qPrintable(found.notes.first()));
    const QStringList kept = copies(QStringLiteral("latin1"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(m_dir->filePath(kept.first())), latin1);
}

void TestStoreOpening::cutFile_data()
{
    QTest::addColumn<bool>("holds");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("says");
    QTest::newRow("copy made") << true << false << false << "The file as it was is kept as";
    QTest::newRow("no copy: held") << true << true << true << "so it is left as it is";
    QTest::newRow("no copy, store reads it anyway") << false << true << false << "No copy of it could be made.";
}

// The "cut" copy holds the file as found: its byte-order mark and unquoted
// ";" value too. A held file is not touched at all.
void TestStoreOpening::cutFile()
{
    QFETCH(bool, holds);
    QFETCH(bool, blocked);
    QFETCH(bool, held);
    QFETCH(QString, says);
    const QByteArray asFound("\xef\xbb\xbf[Misc]\nline=a;b\n[Pushed]\npassword=sec");
    writeFile(path(), asFound);
    BlockedCopies block(path(), blocked ? QStringList{QStringLiteral("cut")} : QStringList());
    StoreOpening::Store store = settingsLike();
    store.holdsCutWithoutCopy = holds;
    store.cutAdvice = QStringLiteral("Check it.");
    const StoreOpening found = StoreOpening::open(path(), store);

    QVERIFY(found.cut);
    QCOMPARE(found.held, held);
    QCOMPARE(found.text.cutKey(), QStringLiteral("Pushed/password"));
    QCOMPARE(found.notes.size(), 1);
    QVERIFY2(found.notes.first().contains(says), qPrintable(found.notes.first()));
    QVERIFY2(found.notes.first().endsWith(QStringLiteral(" Check it.")), qPrintable(found.notes.first()));
    // The cut password decides who gets in: it is a doubt.
    QVERIFY(doubtOf(found.doubts, QStringLiteral("Pushed/password")));
    // A cut file's own copy holds it; no "damaged" copy beside it.
    QVERIFY(copies(QStringLiteral("damaged")).isEmpty());
    if (held) {
        QCOMPARE(readAll(path()), asFound);
        return;
    }
    if (!blocked) {
        const QStringList kept = copies(QStringLiteral("cut"));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(m_dir->filePath(kept.first())), asFound);
    }
    QCOMPARE(readAll(path()), QByteArray("[Misc]\nline=\"a;b\"\n[Pushed]\npassword=sec"));
}

void TestStoreOpening::missingFile_data()
{
    QTest::addColumn<bool>("makes");
    QTest::newRow("made") << true;
    QTest::newRow("left missing") << false;
}

void TestStoreOpening::missingFile()
{
    QFETCH(bool, makes);
    StoreOpening::Store store = accountsLike();
    store.makesMissingFile = makes;
    const StoreOpening found = StoreOpening::open(path(), store);
    QVERIFY(found.notes.isEmpty());
    QVERIFY(!found.cut);
    QCOMPARE(QFileInfo::exists(path()), makes);
    if (makes) {
        QCOMPARE(readAll(path()), QByteArray());
        QCOMPARE(modeOf(path()), QFile::ReadOwner | QFile::WriteOwner);
    }

    // A file others could read is closed to them either way.
    writeFile(path(), "[Misc]\nk=v\n");
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    StoreOpening::open(path(), store);
    QCOMPARE(modeOf(path()), QFile::ReadOwner | QFile::WriteOwner);
}

void TestStoreOpening::semicolonValues_data()
{
    QTest::addColumn<bool>("quoted");
    QTest::newRow("store quotes") << true;
    QTest::newRow("store does not") << false;
}

void TestStoreOpening::semicolonValues()
{
    QFETCH(bool, quoted);
    const QByteArray bytes("[Misc]\nline=a;b\n");
    writeFile(path(), bytes);
    StoreOpening::Store store = settingsLike();
    store.quotesSemicolons = quoted;
    const StoreOpening found = StoreOpening::open(path(), store);
    QCOMPARE(valueOf(found.text, QStringLiteral("Misc/line")).toString(),
             quoted ? QStringLiteral("a;b") : QStringLiteral("a"));
    QCOMPARE(readAll(path()), quoted ? QByteArray("[Misc]\nline=\"a;b\"\n") : bytes);
}

// A value in doubt is found on the file as read, and a store that asks for
// it keeps the file as it was in a "damaged" copy, once.
void TestStoreOpening::doubtedValues()
{
    const QByteArray bytes("[Misc]\nanonymousUser=fals\n");
    writeFile(path(), bytes);
    for (const bool keeps : {false, true, true}) {
        StoreOpening::Store store = settingsLike();
        store.keepsDoubtedCopy = keeps;
        const StoreOpening found = StoreOpening::open(path(), store);
        QVERIFY(doubtOf(found.doubts, QStringLiteral("Misc/anonymousUser")));
        QCOMPARE(found.doubtedCopy.isEmpty(), !keeps);
        QCOMPARE(copies(QStringLiteral("damaged")).size(), keeps ? 1 : 0);
    }
    QCOMPARE(readAll(m_dir->filePath(copies(QStringLiteral("damaged")).first())), bytes);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStoreOpening)
#include "tst_storeopening.moc"
