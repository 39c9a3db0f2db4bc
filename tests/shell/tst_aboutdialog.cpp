// The About dialog: title, a size that may grow, revision and build date, the licence
// link to the shipped file, the logos' clicks (only a left click on the
// program's mark, only to a secure site that is set) and credits that name
// no address.
#include "caster/server/desktopactions.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/timetexts.h"
#include "ui/aboutdialog.h"
#include "ui/logolabel.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "common/recordingdesktop.h"


class TestAboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void contents();
    void logoClicks();

private:
    QTemporaryDir m_dir;
};

void TestAboutDialog::initTestCase()
{
    QVERIFY(DataFolder::establish(m_dir.path()));
}

void TestAboutDialog::contents()
{
    Console console;
    TheServer server(nullptr, false, &console);
    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QString());
    AboutDialog dialog(nullptr, &server);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About VESK"));
    QCOMPARE(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(dialog.revisionLabel()->text(),
             QStringLiteral("VESK, &nbsp; Revision:3.19.00 of %1<br><br>").arg(buildDateText()));

    // The link names the shipped file with three slashes.
    const QString link = dialog.licenceLabel()->text();
    QVERIFY(link.contains(QLatin1String("href=\"file:///")));
    QVERIFY(!link.contains(QLatin1String("file:////")));
    QVERIFY(AboutDialog::licenceUrl().isLocalFile());
    QVERIFY(QFileInfo(AboutDialog::licenceUrl().toLocalFile()).isFile());

    // No support site set: plain text, nothing to follow.
    QCOMPARE(dialog.supportLabel()->text(), QStringLiteral("Online Product Support"));
    const QString credits = dialog.creditsField()->toPlainText();
    for (const char *address : {"http", "www.", "@", ".com"})
        QVERIFY2(!credits.contains(QLatin1String(address)), address);
    QVERIFY(credits.contains(QStringLiteral("Refer to the license file for further details.")));
}

void TestAboutDialog::logoClicks()
{
    Console console;
    TheServer server(nullptr, false, &console);
    RecordingDesktop desktop;
    server.setDesktopActions(&desktop);

    // No site: the mark is not a link, a click opens nothing.
    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QString());
    {
        AboutDialog dialog(nullptr, &server);
        QTest::mouseClick(dialog.programLogo(), Qt::LeftButton);
        QVERIFY(desktop.opened.isEmpty());
    }
    // A site that is not https is not used either.
    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QStringLiteral("http://help.invalid"));
    {
        AboutDialog dialog(nullptr, &server);
        QTest::mouseClick(dialog.programLogo(), Qt::LeftButton);
        QVERIFY(desktop.opened.isEmpty());
    }

    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QStringLiteral("https://help.invalid/kb"));
    AboutDialog dialog(nullptr, &server);
    QTest::mouseClick(dialog.programLogo(), Qt::RightButton);
    QVERIFY(desktop.opened.isEmpty());
    QTest::mouseClick(dialog.makerLogo(), Qt::LeftButton);
    QVERIFY(desktop.opened.isEmpty());
    QTest::mouseClick(dialog.programLogo(), Qt::LeftButton);
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://help.invalid/kb"))});
    QCOMPARE(dialog.supportLabel()->text(),
             QStringLiteral("<a href=\"https://help.invalid/kb\">Online Product Support</a>"));
    AppSettings::instance()->setMisc(QStringLiteral("helpSiteUrl"), QString());
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
