// Every dialog the main window opens from its menus and its caster panels
// ends on its buttons: OK (or Enter, the default) accepts it, Cancel
// rejects it, and the window is usable again afterwards. The dialogs are
// opened as an operator opens them, through the menu entries and buttons,
// and answered while they run.
#include "support/menudialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

using windowrig::WindowRig;

namespace {

enum class Answer { Ok, Cancel, Enter, Close };

// What happened to the first dialog that ran.
struct Outcome
{
    QString dialogClass;
    int result = -1;
    QString problem;
};

QAbstractButton *buttonFor(QDialog *dialog, Answer answer)
{
    if (answer == Answer::Close) {
        for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>()) {
            if (QAbstractButton *b = box->button(QDialogButtonBox::Close))
                return b;
        }
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Close") && b->isVisible())
                return b;
        }
        return nullptr;
    }
    const QDialogButtonBox::StandardButton standard = answer == Answer::Cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok;
    for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>()) {
        if (QAbstractButton *b = box->button(standard))
            return b;
        for (QAbstractButton *b : box->buttons()) {
            const QDialogButtonBox::ButtonRole role = box->buttonRole(b);
            if (answer == Answer::Cancel ? role == QDialogButtonBox::RejectRole : role == QDialogButtonBox::AcceptRole)
                return b;
        }
    }
    const QStringList texts = answer == Answer::Cancel ? QStringList{"Cancel", "&Cancel"} : QStringList{"OK", "Ok", "&OK", "&Ok", "Save"};
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (texts.contains(b->text()) && b->isVisible())
            return b;
    }
    return nullptr;
}

// Answers the first dialog (not a question box) that comes up, as the
// operator would, and notes how it ended.
// `scope` ends with the row, and every hook into the dialogs with it.
void answerNextDialog(Answer answer, Outcome *out, QObject *scope)
{
    auto *poll = new QTimer(scope);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, out, scope]() {
        QDialog *dialog = menudialogs::shownDialog();
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        out->dialogClass = QLatin1String(dialog->metaObject()->className());
        QObject::connect(dialog, &QDialog::finished, scope, [out](int result) { out->result = result; });
        if (answer == Answer::Enter) {
            QTest::keyClick(dialog, Qt::Key_Return);
        } else if (QAbstractButton *b = buttonFor(dialog, answer)) {
            b->click();
        } else {
            out->problem = QStringLiteral("no button for answer %1").arg(int(answer));
            dialog->reject();
        }
        if (dialog->isVisible()) {
            out->problem += QStringLiteral(" stayed open");
            dialog->reject();
        }
    });
    poll->start(20);
}

} // namespace

class TestDialogButtons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void endsOnItsButtons_data();
    void endsOnItsButtons();
    void cleanupTestCase();

private:
    WindowRig m_rig;
};

void TestDialogButtons::initTestCase()
{
    QVERIFY(m_rig.open({}, false));
    m_rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));
}

void TestDialogButtons::cleanupTestCase()
{
    m_rig.window->hide();
}

void TestDialogButtons::endsOnItsButtons_data()
{
    QTest::addColumn<QString>("path"); // a menu entry, or "button:<object name>"
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<int>("answer");
    // The answers each dialog offers. Dialogs that keep what is set as it
    // is set have Close only; an entry dialog whose OK waits for a valid
    // entry is answered with Cancel here (its own tests fill it in).
    const struct {
        const char *path;
        const char *dialogClass;
        const char *answers;
    } dialogs[] = {
        {"Edit > Preferences...", "PreferenceDialog", "OK Cancel"},
        {"SetUp > IP Ban/Block Settings > General Setup Values...", "IPbanSettingsDialog", "OK Cancel"},
        {"SetUp > IP Ban/Block Settings > Show Blocked IP entries...", "ipBanUsersDialog", "Close"},
        {"SetUp > IP Ban/Block Settings > Block an IP...", "IpEntryDialog", "Cancel"},
        {"SetUp > IP Ban/Block Settings > Block a MountPt...", "IPbanSettingsDialog", "OK Cancel"},
        {"SetUp > IP Ban/Block Settings > Block a User Email...", "IPbanSettingsDialog", "OK Cancel"},
        {"SetUp > Map Display Settings...", "MapSetupDialog", "Close"},
        {"Misc > Data File Settings...", "LogSettingsDialog", "OK Cancel"},
        {"Misc > Auto Report Settings...", "emailSysReportsDialog", "Close"},
        {"Misc > eMail Settings...", "emailSetUpDialog", "Cancel"},
        {"Misc > Back-Up > Back-Up Settings...", "BackupSettings", "OK Cancel"},
        {"Misc > Caster Table Filtering...", "CasterFilteringDialog", "OK Cancel"},
        {"Misc > DSRC Encodings...", "OutputConnectionDialog", "OK Cancel"},
        // Each caster panel's IP map button; Enter was once dead here.
        {"button:btCasterIPmaps1", "IPmappingDialog", "OK Cancel Enter"},
        {"button:btCasterIPmaps4", "IPmappingDialog", "OK Cancel Enter"},
    };
    const QHash<QString, Answer> byName = {
        {"OK", Answer::Ok}, {"Cancel", Answer::Cancel}, {"Enter", Answer::Enter}, {"Close", Answer::Close}};
    for (const auto &d : dialogs) {
        for (const QString &a : QString::fromLatin1(d.answers).split(QLatin1Char(' ')))
            QTest::addRow("%s: %s", d.path, qPrintable(a))
                << QString::fromLatin1(d.path) << QString::fromLatin1(d.dialogClass) << int(byName.value(a));
    }
}

void TestDialogButtons::endsOnItsButtons()
{
    QFETCH(QString, path);
    QFETCH(QString, dialogClass);
    QFETCH(int, answer);
    const Answer given = Answer(answer);

    Outcome out;
    QObject scope;
    answerNextDialog(given, &out, &scope);
    // A question that follows the answer (a note, a restart) is declined,
    // so no row can hang on a box nobody answers.
    auto *questions = new QTimer(&scope);
    connect(questions, &QTimer::timeout, &scope, [&out]() {
        if (out.result < 0)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    });
    questions->start(50);
    QVERIFY2(menudialogs::open(m_rig, path), qPrintable(path));
    QVERIFY2(QTest::qWaitFor([&] { return out.result >= 0; }, 15000), qPrintable(out.dialogClass + out.problem));
    QCOMPARE(out.dialogClass, dialogClass);
    QVERIFY2(out.problem.isEmpty(), qPrintable(out.problem));
    if (given == Answer::Cancel)
        QCOMPARE(out.result, int(QDialog::Rejected));
    else if (given != Answer::Close)
        QCOMPARE(out.result, int(QDialog::Accepted));
    // Nothing modal is left behind.
    QVERIFY(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestDialogButtons)
#include "tst_dialogbuttons.moc"
