// The frame of every page: the HTTP head a page travels in, the page head in
// its three forms, the footer's buttons, the caster's address in links, the
// revision of the map script, the forms template and the refresh button.
#include "inbound/support/inboundrig.h"

#include "web/mapdrawsettings.h"
#include "web/mapsettings.h"
#include "web/maptemplates.h"
#include "web/reportshtml.h"
#include "web/reportlinks.h"

#include <QtTest>

// Checks the HTML that ReportsHtml puts around a report by looking for exact pieces of text in
// what it returns. Each test builds its own rig, whose server supplies the operator's details, the
// listener addresses and the time, and then a frame on that server. A page is made in steps: the
// head comes first, the footer closes the document, and a later pass fills in the caster's
// address. Some state lasts longer than one call: the frame counts its status pages and keeps its
// template error, while the form template is a file that the tests remove and rewrite.
class TestReportsHtml : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home, m_data;

    static int count(const QString &text, const QString &what) { return text.count(what); }
    // Counts the console entries that contain the text, so that a test can tell a warning given
    // once from one repeated at every call.
    static int consoleLines(const Console &c, const QString &part)
    {
        int n = 0;
        for (const ConsoleEntry &e : c.snapshot())
            n += e.text.contains(part) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }

    void replyHead()
    {
        inbound::Rig rig;
        ReportsHtml frame(rig.server.data());
        // An empty body is replaced by the words "No reply.", so the browser still gets something
        // to show. The exact date below can be expected because the time comes from the rig and
        // not from the machine.
        const QString empty = frame.httpReplyHead(QString());
        QVERIFY(empty.startsWith(QStringLiteral("HTTP/1.1 200 Ok\r\nDate: Tue, 05 Mar 2024 14:03:09 GMT\r\n")));
        QVERIFY(empty.endsWith(QStringLiteral("\r\n\r\nNo reply.\r\n\r\n")));
        for (const char *header : {"Server: Tarvane Systems Corp VESK veskNTRIP_Caster_R3.19.00\r\n",
                                   "Content-Type: text/html; charset=utf-8\r\n", "Connection: close\r\n",
                                   "Cache-Control: no-store\r\n", "Referrer-Policy: no-referrer\r\n"})
            QVERIFY2(empty.contains(QLatin1String(header)), header);
        // The head ends once, before the body.
        QCOMPARE(empty.indexOf(QStringLiteral("\r\n\r\n")), empty.indexOf(QStringLiteral("\r\n\r\nNo reply.")));
    }

    void pageHeads()
    {
        inbound::Rig rig;
        // The name contains a tag on purpose: the status heading below must show it as &lt;b&gt;
        // and not turn bold.
        rig.server->settings().setOperator(QStringLiteral("Op <b>"), QStringLiteral("example.org"),
                                           QStringLiteral("op@example.org"), QStringLiteral("555"));
        ReportsHtml frame(rig.server.data());
        // The title is HTML. The heading keeps its tags as they are, so a caller has to escape
        // foreign text in it beforehand. For the title bar the italic tags are dropped and the
        // line break tag becomes CR LF, giving "Rover A", a new line and "Path".
        const QString title = QStringLiteral("Rover <i>A</i><br>Path");

        // The management form: the title as heading, no time anywhere.
        const QString bare = frame.pageHead(title, false, true);
        QVERIFY(bare.contains(QStringLiteral("<body><h2>") + title + QStringLiteral("</h2>  <br>")));
        // 2024 is the year of the rig's time, so its absence shows that no date got into this
        // form.
        QVERIFY(!bare.contains(QStringLiteral("2024")));
        // The browser's title bar gets plain text.
        QVERIFY(bare.contains(QStringLiteral("<title> Rover A\r\nPath </title>")));
        QVERIFY(bare.contains(QStringLiteral("#btbl2 td:nth-child(odd) { text-align: right }")));

        // With the second argument true, the management form also gets its creation time. Neither
        // management page moves the page counter, which is still 0 below.
        const QString created = frame.pageHead(title, true, true);
        QVERIFY(created.contains(QStringLiteral("</h2> Report created: ")));
        QCOMPARE(frame.pageCount(), 0);

        // The third argument false selects the status form, the one that is counted. Two calls are
        // needed to see the number in brackets go from 1 to 2.
        const QString first = frame.pageHead(QStringLiteral("S"), false, false);
        const QString second = frame.pageHead(QStringLiteral("S"), false, false);
        QVERIFY(first.contains(QStringLiteral("<h2>VESK NTRIP: Op &lt;b&gt; - Caster Status Report</h2> As of ")));
        QVERIFY(first.contains(QStringLiteral("[1]</small>")));
        QVERIFY(second.contains(QStringLiteral("[2]</small>")));
        QVERIFY(first.contains(QStringLiteral("See: <b>example.org</b>, Contact: <b>op@example.org</b>, Ph: <b>555</b>")));
        QVERIFY(first.contains(QStringLiteral("UTC&nbsp;&nbsp;&nbsp;[")));
        QCOMPARE(frame.pageCount(), 2);

        QCOMPARE(ReportsHtml::heading3(QStringLiteral("T")), QStringLiteral("<h3>T</h3>"));
        QCOMPARE(ReportsHtml::heading4(QStringLiteral("T"), QStringLiteral("a1")), QStringLiteral("<a id=a1><h4>T</h4></a>"));

        const QString refusal = frame.illFormedRequestPage();
        QVERIFY(refusal.contains(QStringLiteral("<h3>NTRIP Client Report</h3> <br>This is an Ill-formed request")));
        // The refusal leaves the document open, since the closing tags are what pageFooter() ends
        // with; closing it here as well would end the page twice.
        QVERIFY(!refusal.contains(QStringLiteral("</html>")));
    }

    void footerAndAddress_data()
    {
        QTest::addColumn<QString>("webPage");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("site");
        QTest::newRow("no scheme") << QStringLiteral("example.org/x") << false << QStringLiteral("http://example.org/x");
        QTest::newRow("https kept") << QStringLiteral("https://example.org") << true << QStringLiteral("https://example.org");
        QTest::newRow("listener") << QString() << false << QString();
    }
    void footerAndAddress()
    {
        QFETCH(QString, webPage);
        QFETCH(bool, tls);
        QFETCH(QString, site);
        inbound::Rig rig;
        rig.server->settings().setOperator(QStringLiteral("Op"), webPage, QStringLiteral("a&b@example.org"),
                                           QStringLiteral("1"));
        // Only the flag is set, no TLS connection is made. It decides the scheme of the caster's
        // own links, checked at the end of this test.
        rig.server->listeners().listenerEntry(0).secure = tls;
        ReportsHtml frame(rig.server.data());
        // The second argument asks for the Go Back button and the third for the Refresh button.
        // The latter is built from a client's request, so with it off no client is passed.
        const QString footer = frame.pageFooter(0, true, false, nullptr);
        const QString expectedSite = site.isEmpty()
            ? QStringLiteral("http://") + rig.server->listeners().casterHostPort(0)
            : site;
        QVERIFY2(footer.contains(QStringLiteral("<a href=\"%1\" target=_blank rel=noopener>").arg(expectedSite)),
                 qPrintable(footer));
        QVERIFY(footer.contains(QStringLiteral("<button onclick=history.back()>Go Back</button>")));
        QVERIFY(footer.contains(QStringLiteral("<b>a&amp;b@example.org</b>")));
        QVERIFY(footer.endsWith(QStringLiteral("</body> </html>")));

        // The address is filled in as a separate pass over finished text. No $$ mark may be left
        // afterwards, and the status link must use the host and port that the listener advertises,
        // which the test asks for instead of assuming.
        const QString filled = frame.fillCasterAddress(footer, 0);
        const QString host = rig.server->listeners().advertisedHost(0);
        const QString port = rig.server->listeners().advertisedPortText(0);
        QVERIFY(!filled.contains(QStringLiteral("$$")));
        QVERIFY(filled.contains(QStringLiteral("<a href=%1://%2:%3/VESK::STATUS>")
                                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host, port)));
    }

    void mapScriptRevision_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("expected");
        // %1 is where each row puts its version parameter, so input and expected page differ in
        // nothing but that parameter.
        const QString script = QStringLiteral("<script src=\"https://maps.googleapis.com/maps/api/js?key=K%1\">");
        // Two rules in one row: the blanks around the revision are ignored, and 3.52 is not used
        // as given but comes out as 3.56.
        QTest::newRow("weekly to 3.56") << script.arg("&v=weekly") << QStringLiteral(" 3.52 ") << script.arg("&v=3.56");
        QTest::newRow("3.54 to quarterly") << script.arg("&v=3.54") << QStringLiteral("quarterly")
                                           << script.arg("&v=quarterly");
        // The same parameter outside a Google script address is left alone, so ordinary page text
        // cannot be changed by accident.
        QTest::newRow("no script address") << QStringLiteral("x&v=weekly") << QStringLiteral("3.57")
                                           << QStringLiteral("x&v=weekly");
        // A revision of blanks only counts as none, and the page keeps the version it came with.
        QTest::newRow("blank revision") << script.arg("&v=weekly") << QStringLiteral("  ") << script.arg("&v=weekly");
    }
    void mapScriptRevision()
    {
        QFETCH(QString, page);
        QFETCH(QString, revision);
        QFETCH(QString, expected);
        inbound::Rig rig;
        ReportsHtml frame(rig.server.data());
        // The page is changed in place through the pointer, so the comparison is made on the
        // variable that was passed in.
        frame.setGoogleScriptRevision(&page, revision);
        QCOMPARE(page, expected);
        frame.setGoogleScriptRevision(nullptr, revision); // no page: nothing
    }

    // The stages depend on their order: no file, the installed file, the operator's own file, an
    // older whole-page file. A frame that failed to load keeps its error text, so the later stages
    // each make a new one.
    void formTemplate()
    {
        inbound::Rig rig;
        const QString path = mapTemplatePath(QStringLiteral("FormTemplate.html"));
        // Clears away a copy that may already be there, as the first stage needs the load to fail.
        QFile::remove(path);
        {
            ReportsHtml frame(rig.server.data());
            const QString error = QStringLiteral("<h2>File Load Error</h2>Unable to load the template file.");
            QCOMPARE(frame.getFormTemplate(), error);
            // Installed later: this frame keeps its error text, and warned once.
            QVERIFY(installMapTemplates());
            QCOMPARE(frame.getFormTemplate(), error);
            QCOMPARE(consoleLines(rig.console, QStringLiteral("Unable to load forms template")), 1);
        }
        ReportsHtml frame(rig.server.data());
        const QString page = frame.getFormTemplate();
        // These are the places where a form page gets its content; a template without one of them
        // would lose that part without any error.
        for (const char *mark : {"$$TITLE$$", "$$PRETEXT$$", "$$POSTTEXT$$", "$$NONCE$$", "$$POSTTEXTinFORM$$",
                                 "$$ACTION$$", "$$SUBMITTEXT$$", "$$SUBMITTIP$$", "$$BACKBUTTON$$", "$$ADDITEMS$$"})
            QVERIFY2(page.contains(QLatin1String(mark)), mark);
        // The operator's own copy is never overwritten.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("mine $$ADDITEMS$$");
        // Closing writes out the buffered text. Without it the next frame could read an empty or
        // partial file.
        f.close();
        QVERIFY(installMapTemplates());
        QCOMPARE(ReportsHtml(rig.server.data()).getFormTemplate(), QStringLiteral("mine $$ADDITEMS$$"));
        // An earlier release's whole-page copy gives its styles and body only,
        // so a form page stays one document.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The upper-case BODY with an attribute is deliberate: the body has to be found whatever
        // its case and attributes. The doctype, title and outer tags are dropped, and the style
        // block and the inner div are joined by a line break.
        f.write("<!DOCTYPE html>\n<html><head><title>x</title><style>h3 { color: blue; }</style></head>\n"
                "<BODY class=a><div>$$TITLE$$ $$ADDITEMS$$</div></body></html>");
        f.close();
        QCOMPARE(ReportsHtml(rig.server.data()).getFormTemplate(),
                 QStringLiteral("<style>h3 { color: blue; }</style>\n<div>$$TITLE$$ $$ADDITEMS$$</div>"));
        // Leaves no altered template behind for whatever runs next in the same data folder.
        QFile::remove(path);
    }

    void drawSettingsFromTheMapSettings()
    {
        inbound::Rig rig;
        ReportsHtml frame(rig.server.data());
        MapDrawSettings d;
        frame.loadMapDrawSettings(&d); // no map settings: unchanged
        QCOMPARE(d.radius, (std::array<int, 4> {{10, 10000, 50000, 100000}}));
        QCOMPARE(d.fillOpacity[0], QStringLiteral("0.08"));
        QVERIFY(!d.useOsm);

        MapSettings maps;
        MapSettingsValues v = maps.values();
        // Ring 1 is hidden and ring 2 changed to tell the two effects apart. The hidden ring keeps
        // its place in the array with radius 0, and 75 becomes 75000 because the settings hold
        // this radius in thousands.
        v.rings[1].shown = false;
        v.rings[3].shown = true;
        v.rings[2].radius = 75;
        maps.setValues(v);
        rig.server->setMapSetupDialog(&maps);
        frame.loadMapDrawSettings(&d);
        // The server holds a plain pointer to the local settings object, which is destroyed before
        // the rig, so it is taken back while both still exist.
        rig.server->setMapSetupDialog(nullptr);
        QCOMPARE(d.radius, (std::array<int, 4> {{10, 0, 75000, 100000}}));
        QCOMPARE(d.lineColor[0], QStringLiteral("#ff0000"));
        QCOMPARE(d.lineWidth[2], QStringLiteral("4"));
        // 0.08 was the built-in value before loading, so 0.05 shows that the styles are replaced
        // too and not just the radii.
        QCOMPARE(d.fillOpacity[0], QStringLiteral("0.05"));
        QCOMPARE(d.fillColor[3], QStringLiteral("#aaffff"));
        QVERIFY(d.useOsm);
    }

    void refreshButton()
    {
        inbound::Rig rig;
        ReportLinks links;
        links.init(rig.server.data(), false);
        ReportsHtml frame(rig.server.data(), &links);
        aClient *client = new aClient(rig.server.data());
        client->mountPt().setIpAddress(QStringLiteral("127.0.0.1"));
        // A reference to the client's own parameters: each insert below changes what the next
        // createRefreshButton() call sees.
        RequestParams &p = client->requestParams();
        p.insert(QStringLiteral("VESK"), QStringLiteral("USERMAP"));
        QCOMPARE(frame.createRefreshButton(client), QString()); // one parameter only
        p.insert(QStringLiteral("tk"), QStringLiteral("Tok123"));
        p.insert(QStringLiteral("pw"), QStringLiteral("Secret-1"));
        p.insert(QStringLiteral("nonce"), QStringLiteral("N0nce"));
        p.insert(QStringLiteral("sourceIP"), QStringLiteral("10.0.0.9"));
        // Unescaped, this value would close the attribute it is written into and start a script.
        p.insert(QStringLiteral("userName"), QStringLiteral("a\"><script>alert(1)</script>"));
        const QString button = frame.createRefreshButton(client);
        // The command travels in the address, which is why a field named VESK must not appear as
        // well. The session token is carried along, while the password, the nonce and the source
        // address are left out.
        QVERIFY(button.contains(QStringLiteral("/VESK::USERMAP")));
        QVERIFY(button.contains(QStringLiteral("Tok123")));
        for (const char *absent : {"Secret-1", "N0nce", "10.0.0.9", "<script>", "name=\"VESK\""})
            QVERIFY2(!button.contains(QLatin1String(absent)), absent);
        QVERIFY(button.contains(QStringLiteral("&lt;script&gt;")));
        // The two escaped bytes are the UTF-8 form of a no-break space, so the caption must go
        // through fromUtf8() to match.
        QVERIFY(frame.pageFooter(0, false, true, client).contains(QString::fromUtf8("value=\"Refresh\xC2\xA0Page\"")));

        // A login is never posted again.
        p.insert(QStringLiteral("VESK"), QStringLiteral("CMDreq"));
        QCOMPARE(frame.createRefreshButton(client), QString());
        delete client;
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestReportsHtml)
#include "tst_reportshtml.moc"
