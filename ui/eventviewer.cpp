/*
 * Lays out the window for reviewing past connections and turns its widgets into one log load.
 * Pressing Go refuses a second load, unticks filters without text, asks for confirmation when no
 * filter is in effect, and then starts the base class's load by weeks or by file. loadOptions()
 * hands over the filter settings, showProgress() reports the reading, and afterLoad() fills the
 * tree, draws the chart and puts the captions back. The load, the tree and the chart come from
 * LogViewerBase, and m_data is emptied together with the tree.
 */
#include "ui/eventviewer.h"

#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/pathnames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

EventViewer::EventViewer(const LogViewerContext &context, QWidget *parent)
    : LogViewerBase(context, QStringLiteral("EventView"), parent)
{
    // baseTitle() is virtual: called here it reaches this class's version, which a call from the
    // base constructor would not.
    setWindowTitle(baseTitle());
    // The least size is what the panels need (more than 533 x 400: the
    // chart panel alone takes 550 x 450), so no filter is squeezed.
    buildShared(true);

    m_filterGroup = new QGroupBox(QStringLiteral("Filter Results, showing only entries that match...  "), m_leftPanel);
    m_filterGroup->setCheckable(true);
    m_filterGroup->setChecked(true);
    m_filterGroup->setToolTip(QStringLiteral("Select the entry (entries) you wish to see with the filter"));
    auto *filters = new QVBoxLayout(m_filterGroup);
    // Shared by base station and account names: letters, digits, '-' and '_' pass, while blanks,
    // dots and the listed signs cannot be typed. It has no anchor to a whole name, so a fragment
    // is as acceptable as the full one.
    const QRegularExpression mountPt(QStringLiteral("[^!#$%&*(){}|<>?@=+,;.:/ \\\\[\\]\\^]+"));
    // Makes one filter row and hands its tick box and edit back through the two pointers, so each
    // call must be given the members the slots and loadOptions() read later. The rows appear in
    // the order of the calls.
    auto filterRow = [this, filters](const char *tip, const char *editTip, const char *placeholder,
                                     const QRegularExpression &pattern, QCheckBox **box, QLineEdit **edit) {
        *box = new QCheckBox(m_filterGroup);
        (*box)->setToolTip(QString::fromLatin1(tip));
        *edit = new QLineEdit(m_filterGroup);
        (*edit)->setToolTip(QString::fromLatin1(editTip));
        (*edit)->setPlaceholderText(QString::fromLatin1(placeholder));
        (*edit)->setValidator(new QRegularExpressionValidator(pattern, *edit));
        auto *row = new QHBoxLayout;
        row->addSpacing(12);
        row->addWidget(*box);
        row->addWidget(*edit);
        filters->addLayout(row);
    };
    filterRow("Check to enable filtering to only matching base stations",
              "The base station MountPt name, or a fragment of the name, not case sensitive", "Base station mountPt name",
              mountPt, &m_baseFilterBox, &m_baseFilterEdit);
    filterRow("Check to enable filtering to only matching User Account Names",
              "The User Account name, or a fragment of the name, not case sensitive", "User Account name", mountPt,
              &m_userFilterBox, &m_userFilterEdit);
    m_skipAnonymousBox = new QCheckBox(QStringLiteral("Skip loading Anonymous User Connections"), m_filterGroup);
    m_skipAnonymousBox->setToolTip(QStringLiteral("<nobr>Check to skip loading connections without a User Account</nobr>"
                                                  "<br><nobr>Only connections from a registered User Account will be "
                                                  "retained.</nobr>"));
    // On from the start, but confirmUnfiltered() does not count it as a filter: a run with only
    // this box ticked still brings up the caution.
    m_skipAnonymousBox->setChecked(true);
    auto *skipRow = new QHBoxLayout;
    skipRow->addSpacing(12);
    skipRow->addWidget(m_skipAnonymousBox);
    filters->addLayout(skipRow);
    // An address or a fragment of one: digits and dots.
    filterRow("Check to enable filtering to only matching IP Addresses", "The IP to match, or a fragment of the IP",
              "IP in form xxx.xxx.xxx.xxx", QRegularExpression(QStringLiteral("[0-9.]+")), &m_ipFilterBox, &m_ipFilterEdit);

    auto *group = new QVBoxLayout(m_logGroup);
    auto *row1 = new QHBoxLayout;
    row1->addWidget(m_weeksRadio);
    row1->addWidget(m_weeksCombo);
    row1->addStretch();
    row1->addWidget(m_goButton);
    row1->addWidget(m_cancelButton);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_fileRadio);
    row2->addWidget(m_pathEdit);
    row2->addWidget(m_loadButton);
    group->addLayout(row1);
    group->addLayout(row2);
    auto *left = new QVBoxLayout(m_leftPanel);
    left->addWidget(m_logGroup);
    left->addWidget(m_filterGroup);
    left->addWidget(m_streamTree);
    left->addWidget(m_progressBar);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_saveButton, m_infoButton, m_printButton, m_emailButton})
        buttons->addWidget(b);
    left->addLayout(buttons);

    m_tabs = new QTabWidget;
    m_tabs->setTabPosition(QTabWidget::West);
    m_tabs->setTabShape(QTabWidget::Triangular);
    // Every tab whole, none behind scroll buttons: the window is as tall as
    // its tabs need.
    m_tabs->setUsesScrollButtons(false);
    auto *logPage = new QWidget;
    auto *logLayout = new QVBoxLayout(logPage);
    auto *browser = new QTextBrowser(logPage);
    browser->setFrameShape(QFrame::Box);
    browser->setText(QStringLiteral("The event log........"));
    logLayout->addWidget(browser);
    auto *chartPage = new QWidget;
    auto *chartLayout = new QVBoxLayout(chartPage);
    // The chart panel moves out of the base class's arrangement into its own tab page. Its least
    // size below also sets how small the whole window can get.
    m_rightPanel->setParent(chartPage);
    m_rightPanel->setFrameShape(QFrame::Box);
    m_rightPanel->setMinimumSize(550, 450);
    m_rightPanel->setMaximumHeight(3000);
    m_rightPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    chartLayout->addWidget(m_rightPanel);
    m_tabs->addTab(logPage, QStringLiteral(" Runtime Log "));
    m_tabs->addTab(new QWidget, QStringLiteral(" Raw Data, Filtered "));
    m_tabs->addTab(chartPage, QStringLiteral(" Chart Display "));
    m_tabs->addTab(new QWidget, QStringLiteral(" Map Display "));
    // The log page was added first and would otherwise be the one in front.
    m_tabs->setCurrentWidget(chartPage);

    connect(m_weeksCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &EventViewer::onFilePeriodComboChanged);
    connect(m_goButton, &QPushButton::pressed, this, &EventViewer::onGoButtonPressed);
    connect(m_loadButton, &QPushButton::pressed, this, &EventViewer::onBrowseFileButtonPressed);
    // textEdited comes from the user's typing and not from setText(), so a program that fills a
    // filter's text leaves its tick box alone.
    connect(m_baseFilterEdit, &QLineEdit::textEdited, this, &EventViewer::onBaseFilterTextDone);
    connect(m_userFilterEdit, &QLineEdit::textEdited, this, &EventViewer::onUserFilterTextDone);
    connect(m_ipFilterEdit, &QLineEdit::textEdited, this, &EventViewer::onIpFilterTextDone);
    // Go reads these radio buttons to choose its source, so one has to be on before the first
    // press.
    m_weeksRadio->setChecked(true);
    placeAndShow(m_tabs, QSize(800, 600));
}

QString EventViewer::baseTitle() const
{
    return QStringLiteral("Weekly Log Data; for reviewing past User and Base connections");
}

// One entry covers every filter widget, because they are children of the group: a state such as
// disabled, set on the group, reaches them too.
QList<QWidget *> EventViewer::loadControls() const
{
    return LogViewerBase::loadControls() << m_filterGroup;
}

// Reads the widgets at the moment of the call, so a filter edited afterwards does not change
// options already handed out.
LogLoadOptions EventViewer::loadOptions() const
{
    LogLoadOptions o;
    o.mode = LogLoadOptions::Events;
    o.mergeIps = true;
    o.ownAddress = m_ctx.ownAddress;
    o.ownPort = m_ctx.ownPort;
    o.verbose = m_ctx.verbose;
    // Each ticked filter applies, whether the group is on or not.
    auto filter = [](QCheckBox *box, QLineEdit *edit) { return box->isChecked() ? edit->text().trimmed() : QString(); };
    // A ticked box with "abc" gives "abc"; the same text with the box unticked gives an empty
    // string. The text stays in its edit, so a filter can be switched off and on without typing it
    // again.
    o.baseFilter = filter(m_baseFilterBox, m_baseFilterEdit);
    o.userFilter = filter(m_userFilterBox, m_userFilterEdit);
    o.ipFilter = filter(m_ipFilterBox, m_ipFilterEdit);
    o.skipAnonymous = m_skipAnonymousBox->isChecked();
    return o;
}

// Calls with a file number below 1 have no file to report on and leave the bar and the title as
// they are.
void EventViewer::showProgress(int fileNumber, int fileCount, qint64 read, qint64 size)
{
    if (fileNumber < 1)
        return;
    // The bar counts in units of 1024 bytes because it takes an int: a file of 3,221,225,472 bytes
    // would overflow one, but becomes 3,145,728. The title shows the exact byte counts.
    m_progressBar->setMaximum(int(size / 1024));
    // qMin keeps the bar at its end when more was read than the size given: with size 10240 and
    // read 11264 the value is 10, not 11.
    m_progressBar->setValue(int(qMin(size, read) / 1024));
    m_logGroup->setTitle(fileCount > 1 ? QStringLiteral("Loading... (File %1 of %2, Read %L3 chars of %L4)")
                                             .arg(fileNumber)
                                             .arg(fileCount)
                                             .arg(read)
                                             .arg(size)
                                       : QStringLiteral("Loading... (Read %L1 chars of %L2)").arg(read).arg(size));
}

// Undoes the "Working..." and "Loading..." captions that onGoButtonPressed() set. The tree is
// filled first, since the chart is drawn for the tree's current item.
void EventViewer::afterLoad()
{
    populateTreeWidget();
    // A load that found nothing may leave no current item, and then there is nothing to draw.
    if (m_streamTree->currentItem())
        drawChart(m_streamTree->currentItem());
    m_goButton->setText(QStringLiteral("Go"));
    setWindowTitle(baseTitle());
    m_streamTree->setHeaderLabel(QStringLiteral("Entries Found"));
}

// Empties the tree before m_data, so no listed entry outlives the records behind it. It leaves its
// own captions in the group title and the tree header, so the callers in this class set theirs
// after the call.
void EventViewer::clearLogData()
{
    m_logGroup->setTitle(QStringLiteral("Clearing old memory..."));
    m_streamTree->clear();
    m_streamTree->setHeaderLabel(QStringLiteral("Freeing memory... (one moment)"));
    m_data.clear();
    m_logGroup->setTitle(QStringLiteral("Cleared "));
    m_streamTree->setHeaderLabel(QStringLiteral("Freeing memory... done."));
}

// Returns true without asking when the group is on and at least one of the three boxes is ticked.
// It relies on onGoButtonPressed() having unticked the boxes with empty edits; otherwise a filter
// without text would count as one.
bool EventViewer::confirmUnfiltered()
{
    const bool any = m_baseFilterBox->isChecked() || m_userFilterBox->isChecked() || m_ipFilterBox->isChecked();
    if (m_filterGroup->isChecked() && any)
        return true;
    // Turning the group off disables its boxes but keeps their ticks, so "any" can be true with
    // the group off. That case gets the text about enabling the filters, and all others the text
    // about setting them.
    const QString text = !m_filterGroup->isChecked() && any
        ? QStringLiteral("<font color=red><b>Caution: </b></font><br>You have not <b>enabled</b> the filters you have set. "
                         "<br><nobr>So the result may be <b>very large</b>, and <b>very slow</b>, and of little value to "
                         "you.</nobr><br><br><nobr>Enable the filters to only extract the Bases or Users that you are "
                         "interested in.</nobr><br>Hint: You can also enter partial strings of names to get suitable "
                         "matches.<br><br>Press '<b>Yes</b>' if you really wish to continue with this run")
        : QStringLiteral("<font color=red><b>Caution: </b></font><br>You have not set up any filters to use. <br><nobr>So "
                         "the result may be <b>very large</b>, and <b>very slow</b>, and of little value to you.</nobr><br>"
                         "<br><nobr>Enter one or more filters to only extract the Bases or Users that you are interested "
                         "in.</nobr><br>Hint: You can also enter partial strings of names to get suitable matches.<br><br>"
                         "Press '<b>Yes</b>' if you really wish to continue with this run");
    // Only Yes goes on. No, Close or dismissing the box all return false, and No is the default,
    // so a quick Enter does not start a large run.
    return QMessageBox::warning(this, QStringLiteral("No Filtering Has been Set"), text,
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Close, QMessageBox::No) == QMessageBox::Yes;
}

// The captions change only after all checks have passed, so a refused or declined run leaves the
// window's texts alone.
void EventViewer::onGoButtonPressed()
{
    if (isLoading())
        return;
    // A box ticked over an empty edit would look like a filter but match nothing in particular.
    // Unticking it first lets confirmUnfiltered() judge only filters that hold text.
    for (auto pair : {qMakePair(m_baseFilterBox, m_baseFilterEdit), qMakePair(m_userFilterBox, m_userFilterEdit),
                      qMakePair(m_ipFilterBox, m_ipFilterEdit)})
        if (pair.second->text().isEmpty())
            pair.first->setChecked(false);
    if (!confirmUnfiltered())
        return;
    setWindowTitle(QStringLiteral("Loading... "));
    m_logGroup->setTitle(QStringLiteral("Start file loads..."));
    m_goButton->setText(QStringLiteral("Working..."));
    if (m_weeksRadio->isChecked()) {
        startWeeksLoad(LogViewerData::weeksOfPeriod(m_weeksCombo->currentIndex()));
        m_streamTree->setHeaderLabel(QStringLiteral("One moment, Loading data..."));
    } else if (m_fileRadio->isChecked()) {
        const QString path = m_pathEdit->text();
        // Tested at the press, since the file may have gone since it was chosen. An empty path
        // fails the test too.
        if (QFileInfo::exists(path)) {
            setWindowTitle(QStringLiteral("Loading requested file (.../%1)").arg(pathLeafName(path)));
            m_logGroup->setTitle(QStringLiteral("Loading selected file..."));
            startLoad({path}, 1);
            m_streamTree->setHeaderLabel(QStringLiteral("One moment, Loading data..."));
        } else {
            // No load starts on this path, so the old results are dropped and the captions put
            // back here instead of in afterLoad().
            clearLogData();
            m_logGroup->setTitle(QStringLiteral("No file to load, exit."));
            m_goButton->setText(QStringLiteral("Go"));
            setWindowTitle(baseTitle());
            m_streamTree->setHeaderLabel(QStringLiteral("Entries Found"));
        }
    }
}

// Chooses a file but does not load it; that waits for Go. The dialog opens in the folder of the
// path already entered, or else in the VESKlogs folder under the configured data path.
void EventViewer::onBrowseFileButtonPressed()
{
    QString start;
    if (!m_pathEdit->text().isEmpty()) {
        start = dirOfPath(m_pathEdit->text());
    } else {
        start = AppSettings::instance()->getLog(QStringLiteral("dataFilePath"), QCoreApplication::applicationDirPath()).toString();
        // Both "/data" and "/data/" lead to "/data/VESKlogs".
        if (!start.endsWith(QLatin1Char('/')))
            start += QLatin1Char('/');
        start += QStringLiteral("VESKlogs");
    }
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Select a Weekly Connections Log file (*.cvs)... "),
                                                        start,
                                                        QStringLiteral("VESK weekly Logs (WklyCo*.csv);;CSV (*.csv);;TXT "
                                                                       "(*.txt);;All (*.*)"));
    // The dialog runs its own event loop, so a load may be running by the time it returns.
    // Checking here, before anything is cleared, keeps that load's data intact; a cancelled choice
    // changes nothing either.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen) || isLoading())
        return;
    clearLogData();
    m_pathEdit->setText(chosen);
    m_logGroup->setTitle(QStringLiteral("File(s) to process"));
    m_goButton->setEnabled(true);
    m_goButton->setDefault(true);
    m_streamTree->setHeaderLabel(QStringLiteral("File Selected,   Press 'Go' to process it."));
    // m_data is empty by now, so this brings the tree in line with the cleared state.
    populateTreeWidget();
}

// Only announces the choice. The number comes from the same weeksOfPeriod() that Go uses, so the
// title and the load agree.
void EventViewer::onFilePeriodComboChanged(int index)
{
    setWindowTitle(QStringLiteral("%1, Will load %2 weeks, Press 'Go' to start")
                       .arg(baseTitle())
                       .arg(LogViewerData::weeksOfPeriod(index)));
}

// Emptying the edit unticks its box, but typing does not tick it: switching a filter on stays the
// user's step.
void EventViewer::onBaseFilterTextDone(const QString &text)
{
    if (text.isEmpty())
        m_baseFilterBox->setChecked(false);
}

void EventViewer::onUserFilterTextDone(const QString &text)
{
    if (text.isEmpty())
        m_userFilterBox->setChecked(false);
}

// The box can still be ticked afterwards with the edit empty; onGoButtonPressed() catches that
// case.
void EventViewer::onIpFilterTextDone(const QString &text)
{
    if (text.isEmpty())
        m_ipFilterBox->setChecked(false);
}
