// The log view reads the per-stream filter flags of the real caster table:
// a filtered stream hides its entries, the description lists it, and the
// reset clears the flags on the mount points themselves.
#include "caster/sourcetable/castertablemanagement.h"
#include "model/mountpt.h"
#include "caster/support/castertestdoubles.h"
#include "foundation/console.h"
#include "ui/consolecastertable.h"
#include "ui/consoleview.h"

#include <QTextBrowser>
#include <QtTest>

// The caster tests' stand-ins for the server side of the table.
#include "caster/support/castertestdoubles.cpp"

class TestConsoleCasterTable : public QObject
{
    Q_OBJECT

private slots:
    void filtersFollowTheMountPoints();
};

void TestConsoleCasterTable::filtersFollowTheMountPoints()
{
    Console console;
    TestHost host;
    CasterTableManagement table;
    table.init(false, &console, &host);
    QObject owner;
    MountPt *a = makeMountPt(&owner, MountPtType::Relay, 0, "ALPHA", QString());
    MountPt *b = makeMountPt(&owner, MountPtType::PushIn, 1, "BRAVO", QString());
    QVERIFY(table.AddUniqueMountPt(a));
    QVERIFY(table.AddUniqueMountPt(b));
    table.toggleConsoleFilter(table.indexOfMountPt("BRAVO", false, false));

    ConsoleCasterTable streams(&table);
    QTextBrowser display;
    ConsoleView view(&console);
    view.setUp(nullptr, &streams, &display, nullptr, nullptr, nullptr, nullptr, nullptr, 10);
    QVERIFY(view.anyStreamFiltered());
    QCOMPARE(view.updateFilteringFlag(), true);

    ConsoleEntry entry;
    entry.owner = QStringLiteral("R1");
    entry.level = 4;
    entry.tag = QStringLiteral("BRAVO");
    QVERIFY(!view.isDisplayable(entry));
    entry.tag = QStringLiteral("ALPHA");
    QVERIFY(view.isDisplayable(entry));

    const QString text = view.filterSettingsText(0);
    QVERIFY(text.contains("filtered: &nbsp;&nbsp; <font color=darkgreen><b>BRAVO</b></font>, "));
    QVERIFY(text.contains("<font color=darkgreen><b>ALPHA</b></font>, "));
    QCOMPARE(streams.tableRequestCount(), table.tableRequestCount());

    view.clearStreamFilters();
    QVERIFY(!b->isConsoleFiltered());
    QCOMPARE(view.updateFilteringFlag(), false);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestConsoleCasterTable)
#include "tst_consolecastertable.moc"
