// The solver's start and stop with the process-wide geoid model: a start
// with a model file opens it for every geoid look-up, a failed open is
// reported and leaves the built-in model, and the built-in model's height
// stays reachable while another model is open.
#include "foundation/console.h"
#include "foundation/consoleentry.h"
#include "foundation/rtklibapi.h"
#include "streams/geoidmodel.h"
#include "streams/rtksolver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

double heightAt(double latDeg, double lonDeg)
{
    const double pos[3] = {latDeg * D2R, lonDeg * D2R, 0.0};
    return geoidh(pos);
}

int entriesWith(const Console &console, const QString &text)
{
    int n = 0;
    for (const ConsoleEntry &e : console.snapshot())
        n += e.text.contains(text) ? 1 : 0;
    return n;
}

} // namespace

class TestRtkSolver : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_modelFile;

private slots:
    void initTestCase()
    {
        QVERIFY(GeoidModel::open(0, QString()));
        // A 15' grid file of one repeated byte: the same height everywhere,
        // which the built-in model never gives at two distant places.
        m_modelFile = m_dir.filePath(QStringLiteral("flat.grid"));
        QFile f(m_modelFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(4 * 1024 * 1024, '\x0a')) > 0);
    }
    void cleanup() { GeoidModel::open(0, QString()); }

    // Without a model in the settings (or without its file) a start keeps
    // the built-in model the caster opened at start-up.
    void startWithoutModelKeepsTheBuiltIn_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("withFile");
        QTest::newRow("model 0 with a file") << 0 << true;
        QTest::newRow("model 1 without a file") << 1 << false;
    }
    void startWithoutModelKeepsTheBuiltIn()
    {
        QFETCH(int, model);
        QFETCH(bool, withFile);
        const double before = heightAt(47, 8);
        Console console;
        RtkSolver solver(&console, {model, withFile ? m_modelFile : QString()});
        QVERIFY(solver.start());
        QVERIFY(solver.isRunning());
        QCOMPARE(GeoidModel::model(), 0);
        QCOMPARE(heightAt(47, 8), before);
        solver.stop();
        QVERIFY(!solver.isRunning());
    }

    // A model file in the settings: every look-up of the process uses it
    // from the start on (also after the stop); the built-in height is still
    // given on request, and the file's model is open again afterwards.
    void startOpensTheModelFile()
    {
        const double builtInHere = heightAt(47, 8), builtInThere = heightAt(-30, 120);
        QVERIFY(qAbs(builtInHere - builtInThere) > 1.0);
        Console console;
        RtkSolver solver(&console, {1, m_modelFile});
        QVERIFY(solver.start());
        QCOMPARE(GeoidModel::model(), 1);
        QCOMPARE(GeoidModel::file(), m_modelFile);
        const double here = heightAt(47, 8);
        QVERIFY2(qAbs(here - heightAt(-30, 120)) < 1e-9 && qAbs(here - builtInHere) > 1.0, qPrintable(QString::number(here)));
        solver.stop();
        QCOMPARE(heightAt(47, 8), here);

        const double pos[3] = {47 * D2R, 8 * D2R, 0.0};
        bool failed = true;
        QCOMPARE(GeoidModel::embeddedHeight(pos, &failed), builtInHere);
        QVERIFY(!failed);
        QCOMPARE(GeoidModel::model(), 1);
        QCOMPARE(heightAt(47, 8), here);
        QCOMPARE(entriesWith(console, QStringLiteral("Geoid Model")), 0);

        // The file gone: the switch back fails and says so; the built-in
        // model is the one in use, and the record shows it.
        QVERIFY(QFile::copy(m_modelFile, m_modelFile + QStringLiteral(".keep")));
        QVERIFY(QFile::remove(m_modelFile));
        QCOMPARE(GeoidModel::embeddedHeight(pos, &failed), builtInHere);
        QVERIFY(failed);
        QCOMPARE(GeoidModel::model(), 0);
        QCOMPARE(heightAt(47, 8), builtInHere);
        QVERIFY(QFile::rename(m_modelFile + QStringLiteral(".keep"), m_modelFile));
    }

    // A model file that cannot be opened: a console note, the built-in
    // model, and the solver runs all the same.
    void unreadableModelIsReported()
    {
        Console console;
        RtkSolver solver(&console, {1, m_dir.filePath(QStringLiteral("missing.grid"))});
        QVERIFY(!solver.start());
        QVERIFY(solver.isRunning());
        QCOMPARE(entriesWith(console, QStringLiteral("Note: Unable to setup the Geoid Model (1)")), 1);
        QCOMPARE(GeoidModel::model(), 0);
        const double pos[3] = {47 * D2R, 8 * D2R, 0.0};
        QCOMPARE(geoidh(pos), GeoidModel::embeddedHeight(pos));
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRtkSolver)
#include "tst_rtksolver.moc"
