// The viewer's reports as the running program builds them: report names in
// any case reach the web interface's report generator, whose files land in
// the pages folder owner-only; unknown names build nothing; the IP picker
// shows the mount points of each address; and the map's IP markers, read
// from a real IP list, are rebuilt at most every 15 s once they are many.
#include "inbound/support/inboundrig.h"

#include "foundation/iptextpadding.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "services/serverprotection.h"
#include "ui/docviewerhost.h"
#include "ui/docviewermap.h"
#include "ui/reportmenus.h"
#include "ui/userdatadialog.h"
#include "ui/docviewerpages.h"
#include "web/reportgenerator.h"
#include "web/reports.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>

namespace {

// The caster with the report generator and the IP lists the program has.
struct Caster
{
    inbound::Rig rig;
    IPlist ipList {&rig.clock};
    ServerProtection protection {rig.server.data(), &ipList};
    IpReports ipReports {&ipList, &protection};
    Reports reports {rig.server.data()};
    ViewerReports viewer {[this]() { return &reports; }, &rig.console};

    Caster()
    {
        ipList.init(false, &rig.console, &protection);
        reports.setIpReports(&ipReports);
    }
    ~Caster() { reports.setIpReports(nullptr); }

    // One finished connection from `ip` to mount point `mount`.
    void connection(const QString &ip, const QString &mount)
    {
        MountPt m;
        m.setIpAddress(ip);
        m.setPort(40000);
        m.setName(mount);
        m.setUserName(QStringLiteral("u"));
        m.setType(MountPtType::Client);
        ipList.addConnect(&m, QStringLiteral("NTRIP a/1"), false, false);
        rig.clock.advanceMs(1000);
        int index = -1;
        ipList.addDisconnect(&m, QStringLiteral("NTRIP a/1"), QStringLiteral("r"), false, false, 0, 1000, &index);
    }

    int notes(const QString &fragment) const
    {
        int n = 0;
        for (const ConsoleEntry &e : rig.console.snapshot())
            n += e.text.contains(fragment) ? 1 : 0;
        return n;
    }
};

} // namespace

class TestDocViewerReports : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }

    // Every name the report links may use builds a page of the generator in
    // the pages folder, whatever its case; the item reaches item reports.
    void namesBuildTheGeneratorsPages()
    {
        Caster c;
        const QString folder = QDir::cleanPath(c.reports.getPagesPath());
        for (const QString &name : ViewerReports::knownReports()) {
            const QString path = c.viewer.buildReport(name, 1);
            QVERIFY2(!path.isEmpty(), qPrintable(name));
            QCOMPARE(QFileInfo(path).absolutePath(), folder);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                     QFileDevice::Permissions());
        }
        // A link's lower-cased host names the generator's CLIENTS page.
        const QString clients = c.viewer.buildReport(QStringLiteral("clients"), 1);
        QCOMPARE(QFileInfo(clients).fileName(), QStringLiteral("CLIENTS.html"));
        QFile page(clients);
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(page.readAll().contains("Active Users / Clients Connections Report"));

        // The IP picker hands over padded addresses ("089" is no octal).
        c.connection(QStringLiteral("10.0.0.89"), QStringLiteral("MP9"));
        c.viewer.setReportItem(padIpText(QStringLiteral("10.0.0.89"), true));
        const QString ip = c.viewer.buildReport(QStringLiteral("IP_ENTRY"), 1);
        QCOMPARE(QFileInfo(ip).fileName(), QStringLiteral("IPreport_10_0_0_89.html"));
        QFile ipPage(ip);
        QVERIFY(ipPage.open(QIODevice::ReadOnly));
        const QByteArray ipText = ipPage.readAll();
        QVERIFY2(ipText.contains("connects with... (1 times)") && !ipText.contains("No IP use is recorded"), ipText.constData());

        // The report menus' NEAR (100) and connection log (30-34) pages.
        const struct
        {
            const char *name, *file, *mark;
        } pages[] = {{"NEAR", "NEAR.html", "NEAR streams."},
                     {"Recent RR Connections", "Recent_RR_Connections.html", "Remote-Relay Connection Logs"},
                     {"Recent Push-In Connections", "Recent_PI_Connections.html", "PUSH-In Connection Logs"},
                     {"Recent Push-Out Connections", "Recent_PO_Connections.html", "PUSH-Out Connection Logs"},
                     {"Recent Serial Connections", "Recent_SER_Connections.html", "Serial Connection Logs"},
                     {"Recent RAW TCP/IP Connections", "Recent_RAW_Connections.html", "RAW TCP/IP Connection Logs"},
                     {"eMail_Logs", "eMailLogs.html", "VESK NTRIP eMail Logs"}};
        for (const auto &p : pages) {
            const QString path = c.viewer.buildReport(QLatin1String(p.name), 1);
            QCOMPARE(QFileInfo(path).fileName(), QLatin1String(p.file));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll().contains(p.mark), p.name);
        }

        const QString offline = c.viewer.buildReport(QStringLiteral("Offline"), 1);
        QFile off(offline);
        QVERIFY(off.open(QIODevice::ReadOnly));
        QVERIFY(off.readAll().contains("The Caster is currently <font color=red><b>OFFLINE</b></font>"));
    }

    // The one report table as the generator, the viewer's report links and
    // the Reports menus read it: each row that builds is a link name in any
    // case and writes, through the program's generator, a page with the
    // row's title into the row's file (an item report's item escaped in the
    // title, made safe in the file name); an operator's row builds nothing
    // for a customer, nor an IP report without the IP records; a row known
    // but not built is no link name. Every menu entry that builds a page
    // names a row and writes the row's file.
    void reportTableAgreesWithMenusAndNames()
    {
        Caster c;
        const QString item = QStringLiteral("ST<1>");
        const auto fileOf = [&item](const ReportGenerator::Report &row) {
            return row.file.contains(QLatin1String("%1")) ? row.file.arg(ReportGenerator::safeItemName(item)) : row.file;
        };
        const QStringList names = ViewerReports::knownReports();
        for (const ReportGenerator::Report &row : ReportGenerator::reports()) {
            const QString lower = row.name.toLower();
            QCOMPARE(ReportGenerator::findReport(row.name), &row);
            QCOMPARE(names.contains(lower), row.build != nullptr);
            c.viewer.setReportItem(item);
            const QString path = c.viewer.buildReport(lower, 1);
            if (!row.build) {
                QCOMPARE(path, QString());
                continue;
            }
            QCOMPARE(ViewerReports::reportName(lower), row.name);
            QCOMPARE(QFileInfo(path).fileName(), fileOf(row));
            QFile page(path);
            QVERIFY(page.open(QIODevice::ReadOnly));
            const QString title = row.title.contains(QLatin1String("%1")) ? row.title.arg(item.toHtmlEscaped()) : row.title;
            QVERIFY2(QString::fromUtf8(page.readAll()).contains(QStringLiteral("<h2>%1</h2>").arg(title)),
                     qPrintable(row.name));

            const QString forCustomer = c.reports.buildReport(row.name, false, QString(), false, QStringLiteral("cust1"));
            QVERIFY2(forCustomer.isEmpty() == (row.access == ReportGenerator::Access::Operator), qPrintable(row.name));
            c.reports.setIpReports(nullptr);
            const QString withoutIps = c.reports.buildReport(row.name, false, QString(), false, QString());
            c.reports.setIpReports(&c.ipReports);
            QVERIFY2(withoutIps.isEmpty() == row.needsIpRecords, qPrintable(row.name));
        }

        ReportMenus menus;
        ReportRunner run;
        run.console = &c.rig.console;
        run.reports = &c.viewer;
        menus.init(run);
        for (int id : DocViewer::reportIds()) {
            const DocViewer::ReportMenuEntry entry = DocViewer::reportMenuEntry(id);
            if (entry.kind != DocViewer::ReportKind::Page)
                continue;
            const ReportGenerator::Report *row = ReportGenerator::findReport(entry.page);
            QVERIFY2(row && row->build, qPrintable(entry.page));
            c.viewer.setReportItem(item);
            menus.getReport(id);
            QCOMPARE(QFileInfo(menus.lastReportPath()).fileName(), fileOf(*row));
        }
    }

    // Names the generator does not build give no file and a note.
    void unknownNamesBuildNothing()
    {
        Caster c;
        const QStringList before = QDir(c.reports.getPagesPath()).entryList(QDir::Files);
        for (const QString &name : {QStringLiteral("nope"), QStringLiteral("user_entry"), QStringLiteral("../CLIENTS"),
                                    QString()})
            QCOMPARE(c.viewer.buildReport(name, 1), QString());
        QCOMPARE(QDir(c.reports.getPagesPath()).entryList(QDir::Files), before);
        QCOMPARE(c.notes(QStringLiteral("is not available in this version")), 4);
        QVERIFY(!ViewerReports::knownReports().contains(QStringLiteral("user_entry")));
    }

    // The IP picker's tool tips name the mount points seen from each address.
    void ipPickerShowsMountPointsOfEachAddress()
    {
        Caster c;
        c.connection(QStringLiteral("10.0.0.1"), QStringLiteral("MP1"));
        c.connection(QStringLiteral("10.0.0.1"), QStringLiteral("MP<2>"));
        c.connection(QStringLiteral("10.0.0.2"), QStringLiteral("MP3"));
        ReportMenus menus;
        ReportRunner run;
        run.console = &c.rig.console;
        run.reports = &c.viewer;
        run.ipList = &c.ipList;
        run.ipToolTips = [&c](const QStringList &a) { return c.ipReports.mountPointsOfIps(a); };
        menus.init(run);
        menus.getIPreport();
        UserDataDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("ipReportPicker"))
                dialog = qobject_cast<UserDataDialog *>(w);
        }
        QVERIFY(dialog);
        auto *combo = dialog->findChild<QComboBox *>();
        QVERIFY(combo);
        QHash<QString, QString> tips;
        for (int i = 0; i < combo->count(); ++i)
            tips.insert(combo->itemText(i), combo->itemData(i, Qt::ToolTipRole).toString());
        QCOMPARE(tips.size(), 2);
        QCOMPARE(tips.value(c.ipList.getKnownIPs().value(0)).isEmpty(), false);
        QStringList all = tips.values();
        all.sort();
        QCOMPARE(all, (QStringList{QStringLiteral("MP1,<br> MP&lt;2&gt;"), QStringLiteral("MP3")}));
        dialog->reject();
    }

    // Up to 10 addresses the IP markers follow the list on every update;
    // above that they are rebuilt only 15 s after the last rebuild.
    void ipMarkersAreRebuiltEvery15sWhenMany()
    {
        Caster c;
        DocViewer::MapIpRecords records;
        for (int i = 1; i <= 10; ++i)
            c.connection(QStringLiteral("10.0.1.%1").arg(i), QStringLiteral("MP"));
        QCOMPARE(records.records(&c.ipList).size(), 10);
        c.connection(QStringLiteral("10.0.1.11"), QStringLiteral("MP"));
        QCOMPARE(records.records(&c.ipList).size(), 11); // few: rebuilt at once
        c.connection(QStringLiteral("10.0.1.12"), QStringLiteral("MP"));
        // The connection took 1 s; 14.999 s after the last rebuild it is kept.
        c.rig.clock.advanceMs(DocViewer::MapIpRecords::kRebuildMs - 1000 - 1);
        QCOMPARE(records.records(&c.ipList).size(), 11); // many: kept
        c.rig.clock.advanceMs(1);
        const QVector<DocViewer::MapIp> rebuilt = records.records(&c.ipList);
        QCOMPARE(rebuilt.size(), 12);
        int uses = 0;
        for (const DocViewer::MapIp &ip : rebuilt)
            uses += ip.usageCount;
        QCOMPARE(uses, 12);
        QCOMPARE(records.rebuildCount(), 3);
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestDocViewerReports)
#include "tst_docviewerreports.moc"
