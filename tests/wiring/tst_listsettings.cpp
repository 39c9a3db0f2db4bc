// List settings as an operator types them: each key written once without
// quotes (Qt's reader hands that over as a string list) and once quoted (a
// string), into a real settings file. The real program starts on it, stops
// on SIGTERM, and the file still holds every list, in the form the operator
// wrote, never emptied.
#include "common/testkit.h"
#include "foundation/listsetting.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

namespace {

// Builds a settings file by hand from one table of list keys, runs the real program on it once,
// and compares the file before and after. The table drives both the writing and the checking, so a
// new key needs one row, provided its group is among those the test writes out. The result is read
// twice: as raw text, which shows whether the quotes survived, and through QSettings, which gives
// the items. The program must have exited before either reading.
struct ListKey
{
    const char *group;
    const char *key;
    const char *items; // comma-separated, as typed
    bool kept;         // true: comes back with exactly these items; false: the program adds its own
};

// Every list the README names in the settings file.
const ListKey kKeys[] = {
    {"AutoReports", "monitoredBases", "BASE2,RELAY1,RAW1", true},
    {"IPbanSettings", "exemptAgents", "GoodBot/1.,FriendAgent", true},
    {"IPbanSettings", "monitorAgents", "MonA/1.,MonB/2.", true},
    {"IPbanSettings", "userAgentsBanNames", "BadBot,EvilAgent", true},
    {"IPbanSettings", "pushInBanNames", "BADNAME,OTHERBAD", false},
    {"IPbanSettings", "emailBanNames", "x@spam.example,y@spam.example", false},
    {"IPbanSettings", "exemptIPs", "127.000.000.009~0#Exempt#,010.001.000.000~010.001.255.255#Exempt#", false},
    {"Misc", "bkupPaths", "/srv/one,/srv/two", true},
    {"Misc", "autoReParsingList", "MNT1,MNT2", true},
};

// The raw text after "key=" in the group's section, empty when absent.
QString rawValue(const QString &text, const QString &group, const QString &key)
{
    // The header is matched with its line end, and a section runs to the next line that opens with
    // a bracket, or to the end of the text for the last one.
    const int start = text.indexOf(QStringLiteral("[%1]\n").arg(group));
    if (start < 0)
        return QString();
    const int end = text.indexOf(QStringLiteral("\n["), start + 1);
    const QString section = text.mid(start, end < 0 ? -1 : end - start);
    // The multiline option lets ^ and $ match at each line, and the escaping makes the key match
    // literally. Surrounding quotes stay in the captured text, because the caller needs them to
    // judge the form.
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(section);
    // A missing key and a key with no value both give an empty text, and the caller treats both as
    // an emptied list.
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

class TestListSettings : public QObject
{
    Q_OBJECT
private slots:
    void listsKeepTheirForm_data();
    void listsKeepTheirForm();
};

void TestListSettings::listsKeepTheirForm_data()
{
    QTest::addColumn<bool>("quoted");
    QTest::newRow("unquoted, read as a list") << false;
    QTest::newRow("quoted, read as a text") << true;
}

void TestListSettings::listsKeepTheirForm()
{
    QFETCH(bool, quoted);
    const QString program = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(program));
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString ini = dir + QStringLiteral("/veskNTRIP.ini");
    QByteArray text = QByteArrayLiteral("[Caster-Client]\nIP=127.0.0.1\nPort=") + QByteArray::number(port)
        + QByteArrayLiteral("\n\n[Misc]\nautoStartCaster=true\nautoStartUARTs=false\nautoStartRemotes=false\n"
                            "autoStartPushedOut=false\n");
    // The text so far ends inside an open [Misc] section. Starting with that name, and with Misc
    // first in the loop, adds its keys there instead of opening the section a second time.
    QByteArray group = "Misc";
    for (const char *g : {"Misc", "AutoReports", "IPbanSettings"}) {
        if (group != g)
            text += QByteArrayLiteral("\n[") + g + QByteArrayLiteral("]\n");
        group = g;
        for (const ListKey &k : kKeys) {
            if (qstrcmp(k.group, g) != 0)
                continue;
            // For the last key this writes autoReParsingList=MNT1,MNT2 or, when quoted,
            // autoReParsingList="MNT1,MNT2".
            text += QByteArray(k.key) + '=' + (quoted ? '"' + QByteArray(k.items) + '"' : QByteArray(k.items)) + '\n';
        }
    }
    writeFile(ini, text);
    {
        // The file says what the test means it to say.
        QSettings check(ini, QSettings::IniFormat);
        // Were both forms read as the same type, the two rows would test the same thing, so the
        // difference is confirmed before the program starts.
        QCOMPARE(check.value(QStringLiteral("AutoReports/monitoredBases")).type(),
                 quoted ? QVariant::String : QVariant::StringList);
    }

    QProcess caster;
    // A failed check returns early and would leave the program running. After a normal exit the
    // guard finds it stopped and does nothing.
    const auto stopCaster = qScopeGuard([&caster] {
        if (caster.state() != QProcess::NotRunning) {
            caster.kill();
            caster.waitForFinished(10000);
        }
    });
    caster.setProcessEnvironment(programEnvironment(tmp));
    caster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    caster.setStandardOutputFile(QProcess::nullDevice());
    bool listening = false;
    // A program that exits before it listens is started again, up to five times.
    for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
        caster.start(program, {QStringLiteral("--data-dir"), dir});
        QVERIFY(caster.waitForStarted(10000));
        // The wait ends as soon as the port answers or the process has gone, so an early exit does
        // not cost the full minute. The state is tested again afterwards because either event
        // makes waitFor succeed.
        listening = waitFor([&] { return canConnect(port) || caster.state() == QProcess::NotRunning; }, 60000)
            && caster.state() != QProcess::NotRunning;
    }
    QVERIFY2(listening, "caster 1 never listened");
    ::kill(pid_t(caster.processId()), SIGTERM);
    QVERIFY(caster.waitForFinished(60000));
    QCOMPARE(caster.exitCode(), 0);

    const QString after = QString::fromUtf8(readAll(ini));
    QSettings s(ini, QSettings::IniFormat);
    for (const ListKey &k : kKeys) {
        const QString name = QStringLiteral("%1/%2").arg(QLatin1String(k.group), QLatin1String(k.key));
        const QString raw = rawValue(after, QLatin1String(k.group), QLatin1String(k.key));
        QVERIFY2(!raw.isEmpty(), qPrintable(name + QStringLiteral(" emptied:\n") + after));
        // The first character decides the form: a quoted list must come back with its opening
        // quote, an unquoted one without.
        QVERIFY2(raw.startsWith(QLatin1Char('"')) == quoted, qPrintable(name + QStringLiteral("=") + raw));
        const QStringList typed = QString::fromLatin1(k.items).split(QLatin1Char(','));
        const QStringList stored = listSettingItems(s.value(name));
        // Kept lists must match item for item, in the typed order and with nothing added.
        if (k.kept) {
            QVERIFY2(stored == typed, qPrintable(name + QStringLiteral("=") + raw));
        } else {
            // The program may add entries of its own to these lists, so each typed item is looked
            // up singly: BADNAME and OTHERBAD must both be present, in whatever place.
            for (const QString &item : typed)
                QVERIFY2(stored.contains(item), qPrintable(name + QStringLiteral(" lost ") + item + QStringLiteral(": ") + raw));
        }
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestListSettings)
#include "tst_listsettings.moc"
