/*
 * Edits the settings of the automatic alerts and reports, which the alert engine holds, and runs
 * single checks or the whole set on demand. loadSettings() copies the engine's settings into the
 * form; saveSettings() copies the form back and has the engine store them. A kind number ties
 * together a check box, a status label, a set-up button, a run button and an entry in the
 * settings, and the widgets are found by names built from it. Set-up buttons open a sub-dialog; on
 * acceptance its handler writes to the engine's settings or the base list. The reports object
 * supplies the check results shown in the labels.
 */
#include "ui/emailsysreportsdialog.h"

#include "alerts/alertengine.h"
#include "alerts/basetracker.h"
#include "alerts/systemreports.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "ui/mountptstracker.h"
#include "ui/userdatadialog.h"
#include "ui_emailsysreportsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

namespace {
// Texts and number range for one single-value threshold question, shown by openThreshold().
struct NumberKind
{
    const char *title;
    const char *prompt;
    const char *sub;
    const char *note;
    // Both limits can be chosen; step is what one click on the spin box arrows adds or takes away.
    int min, max, step;
    // Starts with a blank where there is a unit, so the box reads "75 %"; a plain count has an
    // empty one.
    const char *suffix;
};

// Indexed by kind number. Kinds start at 1, so entry 0 is an empty filler with null texts and must
// not be shown. setUpKind() sends only kinds 1 to 7 here, and a new entry has to keep its place
// equal to its kind.
const NumberKind kNumber[8] = {
    {},
    {"Remaining Free Memory Threshold", "<nobr>Enter the allowed percentage of machine memory to use.</nobr>",
     "<nobr>An alert will trigger when the memory use exceeds this value.</nobr><br><nobr>A typical value would be: "
     "75%<nobr>",
     "Note: This value is a sum of all processes on the machine.", 10, 100, 1, " %"},
    {"Remaining Disk Space Threshold, Data Store",
     "<nobr>Enter the allowed remaining disk space for the data disk.</nobr>",
     "<nobr>An alert will trigger when space is less than this value.</nobr><br><nobr>A typical value would be: 4,000 "
     "MB<nobr>",
     "Note: This value is a sum of all files on that drive.", 200, 100000, 100, " MB"},
    {"Remaining Disk Space Threshold, Application Store",
     "<nobr>Enter the allowed remaining disk space for the application disk.</nobr>",
     "<nobr>An alert will trigger when space is less than this value.</nobr><br><nobr>A typical value would be: 4,000 "
     "MB<nobr>",
     "Note: This value is a sum of all files on that drive.", 200, 100000, 100, " MB"},
    {"Data Files Count Threshold", "<nobr>Enter the number of allowed data files.</nobr>",
     "<nobr>An alert will trigger when the accumulated files exceed the allowed value.</nobr><br><nobr>A typical value "
     "would be: ~500 <nobr>",
     "Note: If you routinely save raw obs files, increase this value.", 50, 10000, 10, ""},
    {"VESK Memory Threshold", "<nobr>Enter the allowed memory footprint.</nobr>",
     "<nobr>An alert will trigger when VESK is using more memory than allowed.</nobr><br><nobr>A typical value would be: "
     "200~900 MB <nobr>",
     "Note: Larger systems (many Base Stations) consume more memory", 200, 10000, 50, " MB"},
    {"VESK CPU Threshold", "<nobr>Enter the allowed CPU usage.</nobr>",
     "<nobr>An alert will trigger when VESK is using more CPU time than allowed.</nobr><br><nobr>A typical value would "
     "be: 60% <nobr>",
     "Note: When creating documents and reports, CPU use will increase.", 20, 100, 1, " %"},
    {"Host Machine CPU Threshold", "<nobr>Enter the allowed CPU usage.</nobr>",
     "<nobr>An alert will trigger when the host is using more CPU time than allowed.</nobr><br><nobr>A typical value "
     "would be: 80% <nobr>",
     "Note: This shows the combined use of the host machine, including other programs", 20, 100, 1, " %"},
};

// The position is the index into sendOn, with Sunday at 0. The text completes the widget names,
// such as cb_RunSun, so it must match the form and must not be translated.
const char *const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
} // namespace

// The engine and the reports object are borrowed and may be null; the slots then skip the work
// that needs them.
emailSysReportsDialog::emailSysReportsDialog(AlertEngine *engine, SystemReports *reports, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::emailSysReportsDialog), m_engine(engine), m_reports(reports)
{
    m_ui->setupUi(this);
    m_ui->runTimeStart->setDisplayFormat(QStringLiteral("HH:mm"));
    m_ui->runTimeEnd->setDisplayFormat(QStringLiteral("HH:mm"));
    // Hooks up the three widgets of each kind. The form must hold a box, a set-up button and a run
    // button for each number up to kKinds, as the lookups are by name. The number is captured by
    // value, so each button keeps its own.
    for (int k = 1; k <= SystemReports::kKinds; ++k) {
        auto *box = findChild<QCheckBox *>(QStringLiteral("chkBx%1").arg(k));
        // Uses clicked and not toggled: setChecked() in loadSettings() does not emit clicked, so
        // filling the form does not clear status labels or change settings.
        connect(box, &QCheckBox::clicked, this, [this, k](bool on) { kindClicked(k, on); });
        connect(findChild<QToolButton *>(QStringLiteral("tb_setUp%1").arg(k)), &QToolButton::clicked, this,
                [this, k]() { setUpKind(k); });
        connect(findChild<QToolButton *>(QStringLiteral("tb_run%1").arg(k)), &QToolButton::clicked, this,
                [this, k]() { runKind(k); });
    }
    connect(m_ui->toolButton, &QToolButton::clicked, this, [this]() {
        if (m_engine && m_engine->server())
            m_ui->lb_Status->setText(m_engine->server()->labels().openKnowledgeBasePage(
                QStringLiteral("kb/knowledge-base/automatic-error-reports")));
    });
    // The on_<widget>_clicked slots are connected by name.
    for (QGroupBox *g : {m_ui->gbVESKhost, m_ui->gbClientReports, m_ui->gbServerReports})
        connect(g, &QGroupBox::clicked, this, &emailSysReportsDialog::saveSettings);
    // Filling the form last starts no save, because the group boxes too are connected through
    // clicked, which setChecked() does not emit.
    loadSettings();
}

// The sub-dialogs are children of this window and are deleted by Qt; the engine and the reports
// object are not deleted here.
emailSysReportsDialog::~emailSysReportsDialog()
{
    delete m_ui;
}

// Shows what the engine holds in memory and does not read the store; on_pbReset_clicked() has the
// engine reload first for that. Thresholds are not part of this form and are read when their
// sub-dialog opens.
void emailSysReportsDialog::loadSettings()
{
    if (!m_engine)
        return;
    const AutoReportSettings &s = m_engine->settings();
    m_ui->gbVESKhost->setChecked(s.groupVESK);
    m_ui->gbClientReports->setChecked(s.groupClients);
    m_ui->gbServerReports->setChecked(s.groupServers);
    m_ui->chkBx_createHtml->setChecked(s.showDocs);
    m_ui->chkBx_skipRoutine->setChecked(s.noSendIfRoutine);
    // A spin box clamps to its own range, so a stored rate outside it is shown, and written back
    // by the next save, as the nearest limit.
    m_ui->spinBox_RunRate->setValue(s.runRate);
    m_ui->runTimeStart->setTime(s.startTime);
    m_ui->runTimeEnd->setTime(s.endTime);
    for (int d = 0; d < 7; ++d)
        findChild<QCheckBox *>(QStringLiteral("cb_Run%1").arg(QLatin1String(kDays[d])))->setChecked(s.sendOn[d]);
    // Kinds count from 1, so entry 0 of chk has no box. This loop includes kKinds itself, while
    // the run loops stop one short of it.
    for (int k = 1; k <= SystemReports::kKinds; ++k)
        findChild<QCheckBox *>(QStringLiteral("chkBx%1").arg(k))->setChecked(s.chk[k]);
    // Attack detection has no check yet.
    for (const QString &name : {QStringLiteral("chkBx14"), QStringLiteral("lb_status14"), QStringLiteral("tb_setUp14"),
                                QStringLiteral("tb_run14")})
        findChild<QWidget *>(name)->setVisible(false);
}

// Takes over the whole form, not just the last change: accepting a threshold sub-dialog also
// stores a run time edited in the meantime. Thresholds have no widget here, so the values the
// sub-dialog handlers have just written stay as they are.
void emailSysReportsDialog::saveSettings()
{
    if (!m_engine)
        return;
    AutoReportSettings &s = m_engine->settings();
    s.groupVESK = m_ui->gbVESKhost->isChecked();
    s.groupClients = m_ui->gbClientReports->isChecked();
    s.groupServers = m_ui->gbServerReports->isChecked();
    s.showDocs = m_ui->chkBx_createHtml->isChecked();
    s.noSendIfRoutine = m_ui->chkBx_skipRoutine->isChecked();
    s.runRate = m_ui->spinBox_RunRate->value();
    s.startTime = m_ui->runTimeStart->time();
    s.endTime = m_ui->runTimeEnd->time();
    for (int d = 0; d < 7; ++d)
        s.sendOn[d] = findChild<QCheckBox *>(QStringLiteral("cb_Run%1").arg(QLatin1String(kDays[d])))->isChecked();
    for (int k = 1; k <= SystemReports::kKinds; ++k)
        s.chk[k] = findChild<QCheckBox *>(QStringLiteral("chkBx%1").arg(k))->isChecked();
    m_engine->saveSettings();
}

// Changes the setting in memory only; it is stored by the next saveSettings(), and a reset before
// that brings the old choice back.
void emailSysReportsDialog::kindClicked(int kind, bool checked)
{
    // The box decides at once whether the kind is checked and reported.
    if (m_engine)
        m_engine->settings().chk[kind] = checked;
    // The label may still show the result of a check made under the former choice.
    findChild<QLabel *>(QStringLiteral("lb_status%1").arg(kind))->clear();
}

// Copies the reports object's text for the kind into its label. It starts no check, so callers run
// the check first.
void emailSysReportsDialog::showStatus(int kind)
{
    if (m_reports)
        findChild<QLabel *>(QStringLiteral("lb_status%1").arg(kind))->setText(m_reports->statusText(kind));
}

// The last kind, kKinds, is refused here as it is in Run All, although its box is loaded and saved
// like the others.
void emailSysReportsDialog::runKind(int kind)
{
    if (!m_reports || kind >= SystemReports::kKinds)
        return;
    m_reports->runCheck(kind, true);
    showStatus(kind);
}

void emailSysReportsDialog::on_pshBtn_RunAll_clicked()
{
    if (!m_reports)
        return;
    // Must precede the loop, which reads the status texts after the run.
    m_reports->runReports(false);
    for (int k = 1; k < SystemReports::kKinds; ++k)
        showStatus(k);
    // The L in %L1 writes the number in the style of the default locale, such as 1,234 in an
    // English one.
    m_ui->lbSentCnt->setText(QStringLiteral("%L1 Reports<br>").arg(m_reports->reportCount()));
}

// The engine reloads first, which drops choices that kindClicked() changed but nobody saved; the
// form is then filled from the reloaded values. In the other order it would show the dropped ones.
void emailSysReportsDialog::on_pbReset_clicked()
{
    if (m_engine)
        m_engine->loadSettings();
    loadSettings();
}

// Close keeps what is set: the dialog ends accepted, not merely hidden.
void emailSysReportsDialog::on_pbClose_clicked()
{
    // Saved before accept(), so the settings are already stored when whoever waits for the dialog
    // to end goes on.
    saveSettings();
    accept();
}

// Sets the run window to the whole day on all seven days. Only the form changes; the engine gets
// the values with the next save.
void emailSysReportsDialog::on_tb_ResetRunTimes_clicked()
{
    m_ui->runTimeStart->setTime(QTime(0, 0));
    // The last millisecond of the day stands for its end, because QTime cannot hold 24:00.
    m_ui->runTimeEnd->setTime(QTime(23, 59, 59, 999));
    for (int d = 0; d < 7; ++d)
        findChild<QCheckBox *>(QStringLiteral("cb_Run%1").arg(QLatin1String(kDays[d])))->setChecked(true);
}

// Picks the sub-dialog by kind: one number for 1 to 7, failure count with time span for 8, 10 and
// 12, just the admin copy for 9 and 13, the base list for 11. Other kinds open nothing. The
// methods called here use the engine without a check of their own and rely on the one above.
void emailSysReportsDialog::setUpKind(int kind)
{
    if (!m_engine)
        return;
    if (kind >= 1 && kind <= 7)
        openThreshold(kind);
    else if (kind == 8 || kind == 10 || kind == 12)
        openConnectionThreshold(kind);
    else if (kind == 9 || kind == 13)
        openBanCopy(kind);
    else if (kind == 11)
        openMonitoredBases();
}

// Asks for one number and returns at once; the new value is stored when the sub-dialog is
// accepted, and cancelling changes nothing.
void emailSysReportsDialog::openThreshold(int kind)
{
    AutoReportSettings &s = m_engine->settings();
    // Indexed by kind like kNumber. The CPU limits, kinds 6 and 7, have null entries because they
    // are converted to int instead of being read through an int pointer.
    int *const ints[8] = {nullptr, &s.freeMemTrigger, &s.freeDDiskTrigger, &s.freeADiskTrigger, &s.logFileCntTrigger,
                          &s.veskMemSize, nullptr, nullptr};
    const NumberKind &n = kNumber[kind];
    UserDataSetup setup;
    setup.title = QLatin1String(n.title);
    setup.prompt = QLatin1String(n.prompt);
    setup.subText = QLatin1String(n.sub);
    setup.statusText = QLatin1String(n.note);
    setup.textMode = false;
    setup.spinMinimum = n.min;
    setup.spinMaximum = n.max;
    // Kind 5 reads veskMemSize through the table; kind 7 finds null there and takes hostCpuUse.
    setup.spinValue = ints[kind] ? *ints[kind] : int(kind == 6 ? s.veskCpuUse : s.hostCpuUse);
    // One sub-dialog is kept at a time. m_sub turns null when the old one deletes itself on close,
    // so this does nothing in the usual case.
    delete m_sub;
    m_sub = new UserDataDialog(this);
    m_sub->setAttribute(Qt::WA_DeleteOnClose);
    m_sub->setUp(setup);
    m_sub->spinBox()->setSingleStep(n.step);
    m_sub->spinBox()->setSuffix(QLatin1String(n.suffix));
    // The sub-dialog can still be read here: deletion on close is deferred to the event loop.
    connect(m_sub.data(), &QDialog::accepted, this, [this, kind]() {
        AutoReportSettings &s = m_engine->settings();
        const int v = m_sub->spinBoxValue();
        switch (kind) {
        case 1: s.freeMemTrigger = v; break;
        case 2: s.freeDDiskTrigger = v; break;
        case 3: s.freeADiskTrigger = v; break;
        case 4: s.logFileCntTrigger = v; break;
        case 5: s.veskMemSize = v; break;
        case 6: s.veskCpuUse = v; break;
        // Kind 7, the last that setUpKind() sends here.
        default: s.hostCpuUse = v; break;
        }
        saveSettings();
        if (m_reports) {
            // Runs after the new limit is in the settings, so the label is refreshed with a check
            // made after the change.
            m_reports->runCheck(kind, false);
            showStatus(kind);
        }
    });
    m_sub->open();
}

// Asks for a failure count, a time span and the admin copy for users (8), NEAR users (10) or
// Push-In (12).
void emailSysReportsDialog::openConnectionThreshold(int kind)
{
    AutoReportSettings &s = m_engine->settings();
    // These references point into the engine's own settings, not to copies. The accepted handler
    // writes through them after this method has returned, so the settings object must stay in
    // place while the sub-dialog is open.
    int &entries = kind == 8 ? s.usersEntriesThreshold : (kind == 10 ? s.nearEntriesThreshold : s.piEntriesThreshold);
    int &seconds = kind == 8 ? s.usersSecondsThreshold : (kind == 10 ? s.nearSecondsThreshold : s.piSecondsThreshold);
    bool &copy = kind == 8 ? s.usersCCadmin : (kind == 10 ? s.nearCCadmin : s.piCCadmin);
    const int f = m_firstTripCount;
    UserDataSetup setup;
    setup.textMode = false;
    // A failure mail can always be due before the IP is banned.
    setup.spinMinimum = 2;
    // The highest count is one below the first trip count. With f at 10 the range is 2 to 9, a
    // stored 12 is offered as 9 and a stored 5 stays 5. The outer qMax() keeps the maximum from
    // falling below the minimum when f is under 3.
    setup.spinMaximum = qMax(2, f - 1);
    setup.spinValue = qMin(f - 1, entries);
    setup.statusText = QStringLiteral("Note: <b>Both</b> the count and time span must be met to send eMail.<br>A summary "
                                      "of past events is shown when the periodic report is created.");
    if (kind == 8) {
        setup.title = QStringLiteral("Failed User (NTRIP Client) Connection Thresholds");
        setup.prompt = QStringLiteral("<nobr>How often eMail should be sent and the number of failures needed</nobr>");
    } else if (kind == 10) {
        setup.title = QStringLiteral("Failed User NEAR Connection Thresholds");
        setup.prompt = QStringLiteral("<nobr>How often eMail should be sent and the number of <b>NEAR</b> failures "
                                      "needed</nobr>");
    } else {
        setup.title = QStringLiteral("Failed Push-In Connection Thresholds");
        setup.prompt = QStringLiteral("<nobr>How often eMail should be sent and the number of failures needed</nobr>");
    }
    setup.subText = QStringLiteral("Min Connection Failures to trigger eMail report:");
    delete m_sub;
    m_sub = new UserDataDialog(this);
    m_sub->setAttribute(Qt::WA_DeleteOnClose);
    m_sub->setUp(setup);
    // Wider steps for large counts: f at 51 moves by 5, f at 50 still by 1.
    m_sub->spinBox()->setSingleStep(f > 50 ? 5 : 1);
    QStringList periods = alertPeriodNames();
    // Old entries go first, and the periods must be in the list before an index can be selected in
    // it.
    m_sub->comboBox()->clear();
    m_sub->comboBox()->addItems(periods);
    m_sub->comboBox()->setCurrentIndex(periodIndexForSeconds(seconds));
    m_sub->comboBox()->setVisible(true);
    m_sub->setCheckBox(true, QStringLiteral("CC Admin"),
                       QStringLiteral("When checked, the operator is CCed on each eMail sent."), copy, true);
    connect(m_sub.data(), &QDialog::accepted, this, [this, &entries, &seconds, &copy]() {
        entries = m_sub->spinBoxValue();
        // The chosen period is turned back into seconds by its text, so the entries must be the
        // names that alertPeriodNames() returned.
        seconds = secondsForPeriod(m_sub->comboBox()->currentText());
        copy = m_sub->userCheckBox()->isChecked();
        saveSettings();
    });
    m_sub->open();
}

// Asks only whether the admin gets a copy of ban mails, for users (9) or base stations (13).
void emailSysReportsDialog::openBanCopy(int kind)
{
    AutoReportSettings &s = m_engine->settings();
    // Refers to the engine's own flag, which the accepted handler sets later, as in
    // openConnectionThreshold().
    bool &copy = kind == 9 ? s.userBanCCadmin : s.piBanCCadmin;
    UserDataSetup setup;
    setup.textMode = false;
    setup.title = kind == 9 ? QStringLiteral("Blocked User IP Reportng") : QStringLiteral("Blocked IP Reportng, (Base Stations)");
    setup.prompt = QStringLiteral("<nobr>Check if the Admin will be CCed on each eMail.</nobr>");
    setup.statusText = QStringLiteral("<nobr><font color=blue><b>Note:</b></font> The threshold at which bans occur (and "
                                      "other values)</nobr><br><nobr>Is set in the <b>IP Ban Settings</b> dialog "
                                      "</nobr><br><nobr>(under the menu <i>SetUp</i>, submenu <i>IP Ban "
                                      "Settings...</i>)</nobr>");
    delete m_sub;
    m_sub = new UserDataDialog(this);
    m_sub->setAttribute(Qt::WA_DeleteOnClose);
    m_sub->setUp(setup);
    // There is no number to ask for here, so the spin box of the shared dialog is hidden.
    m_sub->spinBox()->setVisible(false);
    // The box starts with the stored choice.
    m_sub->setCheckBox(true, QStringLiteral("Copy Admin"),
                       kind == 9 ? QStringLiteral("<nobr>When checked, a copy of the Ban IP email for the</nobr> "
                                                  "<nobr>blocked User (NTRIP Client) will be send to the Caster Admin</nobr>")
                                 : QStringLiteral("<nobr>When checked, a copy of the Ban IP email for the</nobr> "
                                                  "<nobr>blocked Base Station will be send to the Caster Admin</nobr>"),
                       copy, true);
    connect(m_sub.data(), &QDialog::accepted, this, [this, &copy]() {
        copy = m_sub->userCheckBox()->isChecked();
        saveSettings();
    });
    m_sub->open();
}

// Without a tracker there are no bases to list and the button does nothing.
void emailSysReportsDialog::openMonitoredBases()
{
    if (!m_tracker)
        return;
    // The list dialog is filled once and kept with the window.
    if (!m_trackerDialog) {
        // Unlike m_sub it is not deleted on close, so later clicks reuse it.
        m_trackerDialog = new MountPtsTracker(*m_tracker, this);
        m_trackerDialog->setUpDialog();
        // Connected once, together with the creation; connecting on each opening would run the
        // handler several times for one closing.
        connect(m_trackerDialog.data(), &QDialog::finished, this, [this](int result) {
            if (result == QDialog::Accepted)
                m_trackerDialog->saveData();
            else
                m_trackerDialog->resetData();
            // Runs after both outcomes, so the tracked list follows the saved data as well as the
            // restored data.
            m_trackerDialog->syncTrackedList();
        });
    }
    // The mount points are refreshed before the snapshot is kept, and both happen before the user
    // can change anything.
    m_trackerDialog->updateMountPts();
    m_trackerDialog->keepSnapshot();
    m_trackerDialog->open();
}
