// The secure-cloud credentials' stored key string: it reads back to the same
// credentials, differs at every build, and a short, foreign or "None" key
// changes nothing; the service drops a key that gives no valid credentials.
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "services/awss3.h"
#include "services/backupservices.h"

#include <QtTest>

class TestCloudKey : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void badKeysChangeNothing();
    void serviceDropsInvalidKey();
};

void TestCloudKey::roundTrip()
{
    awss3 a;
    QVERIFY(!a.isValid());
    a.setCredentials("AKIDEXAMPLE", "secretKey9", "bucket-7", "store.example.org");
    const QByteArray k1 = a.keyString();
    // Both calls read the same credentials, yet the texts must differ, so stored keys cannot be
    // compared to tell whether two sets of credentials are equal.
    const QByteArray k2 = a.keyString();
    QVERIFY(k1 != k2);
    // Hex text would hide a secret kept in plain bytes from the first check; the second looks at
    // the decoded bytes as well.
    QVERIFY(!k1.contains("secretKey9") && !QByteArray::fromHex(k1).contains("secretKey9"));
    awss3 b;
    b.setKeyString(k1);
    QVERIFY(b.isValid());
    QCOMPARE(b.storageObject(), QString("bucket-7"));
    awss3 c;
    c.setKeyString(k2);
    // c.keyString() is built afresh and need not equal k1 or k2, so the lengths are compared and
    // not the bytes.
    QCOMPARE(c.keyString().size(), k1.size());
}

void TestCloudKey::badKeysChangeNothing()
{
    awss3 a;
    a.setKeyString("abc");
    QVERIFY(!a.isValid());
    awss3 none;
    // All four fields are filled, so the object name "None" alone is what makes this key unusable.
    none.setCredentials("A", "S", "None", "D");
    awss3 b;
    b.setKeyString(none.keyString());
    QVERIFY(!b.isValid());
    QCOMPARE(b.storageObject(), QString("None"));
    b.setKeyString(QByteArray("0123456789abcdef0123"));
    QVERIFY(!b.isValid());

    Console console;
    awss3 maker;
    maker.init(&console, false);
    QString pasted;
    QVERIFY(maker.makeKeyString("ak:sk:obj:dom", &pasted));
    QVERIFY(pasted.startsWith('#') && pasted.endsWith('#'));
    QVERIFY(!maker.makeKeyString("ak:sk:obj", &pasted));
    // Both texts tried above contain "sk:obj", so the search covers the accepted and the refused
    // one.
    for (const ConsoleEntry &e : console.snapshot())
        QVERIFY(!e.text.contains("sk:obj"));
}

void TestCloudKey::serviceDropsInvalidKey()
{
    Console console;
    BackUpServices s;
    s.init(nullptr, false);
    s.setCloudKey("0123456789abcdef");
    QVERIFY(s.cloudKey().isEmpty());
    // The credentials go straight to the storage object, past setCloudKey(); cloudKey() must still
    // give a key for them.
    s.cloudStorage()->setCredentials("A", "S", "obj", "dom");
    const QByteArray key = s.cloudKey();
    QVERIFY(!key.isEmpty());
    BackUpServices t;
    t.init(nullptr, false);
    t.setCloudKey(key);
    QVERIFY(t.cloudStorage()->isValid());
    QCOMPARE(t.cloudStorage()->storageObject(), QString("obj"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestCloudKey)
#include "tst_cloudkey.moc"
