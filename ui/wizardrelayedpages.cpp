/*
 * Implements the four pages of the relayed-stream wizard. Each constructor builds its widgets and
 * registers their fields, setContext() later fills what needs the server side, and
 * initializePage() prepares a page when the user reaches it. The choice on the first page steers
 * the next two: start empty, load a saved configuration, or take a known caster and fetch its
 * mount points at once. That fetch is polled with a single-shot timer, and the retry count, the
 * timer and the wait cursor have to change together. The last page proposes a free configuration
 * name and asks before an existing one is replaced.
 */
#include "ui/wizardrelayedpages.h"

#include "caster/sourcetable/castertablereader.h"
#include "caster/sources/relaycastermanagement.h"
#include "foundation/appsettings.h"
#include "foundation/netaddress.h"
#include "model/mountpt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// Milliseconds, in the order of the rows that RelayedAdditionalPage adds to its interval list.
// Here the table turns a saved time into a row; the wizard's kWizardIntervals turns the row into a
// time again, so both tables and the list must change together.
const int kPageIntervals[] = {0, 5000, 10000, 30000, 60000, 120000};

// The saved configuration the intro page's list points at; false when the
// index names none.
bool chosenConfiguration(int index, CasterConnectionDetails *out)
{
    // Built anew on each call, so the index is only right while the saved list has the order it
    // had when the intro page filled its box. An empty box gives -1, which the test below turns
    // away.
    RelayCasterManagement manager;
    if (index < 0 || index >= manager.configurations.size())
        return false;
    *out = manager.configurations.at(index);
    return true;
}

QStringList savedConfigurationGroups()
{
    // The settings object is shared, so the group opened here must be closed before returning;
    // otherwise later keys would land under RelayCasterConfig. childGroups() gives the direct
    // children only, one level down.
    AppSettings *s = AppSettings::instance();
    s->beginGroup(QStringLiteral("RelayCasterConfig"));
    const QStringList groups = s->childGroups();
    s->endGroup();
    return groups;
}
} // namespace

// ---- intro ---------------------------------------------------------------------

RelayedIntroPage::RelayedIntroPage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Relayed Stream Configuration"));
    // Called here and not in the base constructor, where the virtual call would reach the empty
    // base version. The fields must also be registered before setPage() adds the page to the
    // wizard.
    buildPage();
}

void RelayedIntroPage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    auto *lead = new QLabel(tr("This wizard will assist you to create a relayed stream.\n"));
    lead->setWordWrap(true);
    auto *about = new QLabel(tr(
        "A relayed stream is when your VESK caster reaches out and connects to another remote NTRIP Caster to obtain "
        "one of its data streams.  It then publish it as data stream on your machine.   This is of value when you "
        "need to build you own network, or to share data from a single stream credential among multiple users, or "
        "when you need to log or otherwise manipulate the data streams for you own purposes. "));
    about->setWordWrap(true);
    layout->addWidget(lead);
    layout->addWidget(about);
    layout->addWidget(new QLabel(tr("Choose your method of creating a new relayed stream:\n")));
    m_new = new QRadioButton(tr("Create a new relayed stream from scratch."));
    m_new->setObjectName(QStringLiteral("introNew"));
    m_new->setChecked(true);
    m_configuration = new QRadioButton(tr("Create a new relayed stream by using a previously saved configuration:"));
    m_configuration->setObjectName(QStringLiteral("introConfiguration"));
    m_knownCaster = new QRadioButton(tr("Create a new relayed stream from a caster VESK has previously connected to:"));
    m_knownCaster->setObjectName(QStringLiteral("introKnownCaster"));
    m_configurations = new QComboBox;
    m_configurations->setObjectName(QStringLiteral("introConfigurations"));
    m_knownCasters = new QComboBox;
    m_knownCasters->setObjectName(QStringLiteral("introKnownCasters"));
    // The row has no parent yet; addLayout() below takes it over together with its widget.
    auto indented = [](QWidget *w) {
        auto *row = new QHBoxLayout;
        row->addSpacing(30);
        row->addWidget(w);
        row->addStretch();
        return row;
    };
    layout->addWidget(m_new);
    layout->addWidget(m_configuration);
    layout->addLayout(indented(m_configurations));
    layout->addWidget(m_knownCaster);
    layout->addLayout(indented(m_knownCasters));
    registerField(QStringLiteral("intro.new"), m_new);
    registerField(QStringLiteral("intro.configuration"), m_configuration);
    registerField(QStringLiteral("intro.knownCaster"), m_knownCaster);
    // Without a property name a combo box is registered by its current row, which is what
    // chosenConfiguration() takes. The known caster is registered by its text instead, because
    // knownCasterFromLine() looks up the whole line.
    registerField(QStringLiteral("intro.configurationName"), m_configurations);
    registerField(QStringLiteral("intro.knownCasterName"), m_knownCasters, "currentText");
}

void RelayedIntroPage::fillContents()
{
    // Added in the manager's own order and not sorted, since the row number is later used as an
    // index into the same list.
    RelayCasterManagement manager;
    for (const CasterConnectionDetails &r : qAsConst(manager.configurations))
        m_configurations->addItem(r.configurationName);
    m_configurations->setMaximumWidth(m_configurations->sizeHint().width() + 30);
    QStringList lines;
    if (m_reader)
        m_reader->knownCasterLines(&lines);
    // Sorting does no harm here: the choice is passed on as text, so the row has no meaning.
    // Without a reader the list stays empty.
    lines.sort(Qt::CaseSensitive);
    m_knownCasters->clear();
    m_knownCasters->addItems(lines);
    m_knownCasters->setMaximumWidth(m_knownCasters->sizeHint().width() + 30);
}

// ---- remote caster -------------------------------------------------------------------

RelayedCasterPage::RelayedCasterPage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Relayed Caster Settings"));
    // Each timeout runs the button's handler once more, and that handler decides whether to start
    // the timer again. Being single-shot, the timer cannot fire a second time while no new wait
    // was asked for.
    m_retryTimer.setObjectName(QStringLiteral("retryTimer"));
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &RelayedCasterPage::onMountPtButtonClicked);
    buildPage();
}

RelayedCasterPage::~RelayedCasterPage()
{
    // The wait cursor belongs to the whole application and would outlast a page destroyed in the
    // middle of a fetch.
    stopFetch();
}

void RelayedCasterPage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Enter the host details of the relayed caster (fields marked with * are "
                                    "mandatory):")));
    auto *form = new QFormLayout;
    const QRegularExpression hostRule(QStringLiteral("[^@;:/]+"));
    m_host = new QLineEdit;
    m_host->setObjectName(QStringLiteral("casterHost"));
    m_host->setValidator(new QRegularExpressionValidator(hostRule, this));
    m_host->setMinimumWidth(170);
    m_host->setToolTip(tr("The DNS name or IP address of the remote caster, e.g. caster.example.com"));
    form->addRow(tr("Caster Host*:"), m_host);
    m_port = new QLineEdit;
    m_port->setObjectName(QStringLiteral("casterPort"));
    m_port->setValidator(new QIntValidator(0, 65535, this));
    m_port->setMaximumWidth(80);
    form->addRow(tr("Port*:"), m_port);
    m_user = new QLineEdit;
    m_user->setObjectName(QStringLiteral("casterUser"));
    m_user->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^@;:]+")), this));
    m_user->setMinimumWidth(130);
    form->addRow(tr("User:"), m_user);
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("casterPassword"));
    m_password->setMinimumWidth(130);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), m_password);
    auto *mountRow = new QHBoxLayout;
    m_mountPts = new QComboBox;
    m_mountPts->setObjectName(QStringLiteral("casterMountPoint"));
    // Editable so that a mount point can be typed in without fetching the list first.
    m_mountPts->setEditable(true);
    m_mountPts->setMinimumWidth(150);
    m_mountPts->setValidator(new QRegularExpressionValidator(hostRule, this));
    auto *fetch = new QPushButton(tr("Get Mount Points"));
    fetch->setObjectName(QStringLiteral("casterFetchButton"));
    connect(fetch, &QPushButton::pressed, this, &RelayedCasterPage::onMountPtButtonClicked);
    mountRow->addWidget(m_mountPts);
    mountRow->addWidget(fetch);
    form->addRow(tr("Mount Point*:"), mountRow);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("casterStatus"));
    form->addRow(m_status);
    m_secure = new QCheckBox(tr("(Only use this with secure Casters)"));
    m_secure->setObjectName(QStringLiteral("casterSecure"));
    m_secure->setMinimumWidth(130);
    form->addRow(tr("Secure Connect:"), m_secure);
    layout->addLayout(form);
    registerField(QStringLiteral("caster.host"), m_host);
    registerField(QStringLiteral("caster.port"), m_port);
    registerField(QStringLiteral("caster.user"), m_user);
    registerField(QStringLiteral("caster.password"), m_password);
    registerField(QStringLiteral("caster.useSecure"), m_secure);
    // Registered by text with its change signal: the default, the current row, would miss a name
    // typed by hand.
    registerField(QStringLiteral("caster.mountPoint"), m_mountPts, "currentText", SIGNAL(currentTextChanged(QString)));
    // The wizard asks isComplete() again only on completeChanged, so each input that isComplete()
    // reads has to raise it.
    for (QLineEdit *e : {m_host, m_port})
        connect(e, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(m_mountPts, &QComboBox::currentTextChanged, this, &QWizardPage::completeChanged);
}

bool RelayedCasterPage::isComplete() const
{
    // User and password may stay empty. A fetch that brings no names into a filled list also
    // empties the mount point, which disables Next until one is typed or fetched.
    return !m_host->text().isEmpty() && !m_port->text().isEmpty() && !m_mountPts->currentText().isEmpty();
}

void RelayedCasterPage::initializePage()
{
    // For a stream made from scratch neither branch runs and the inputs stay as they are. A saved
    // configuration brings its own mount point, so no fetch is started for it.
    if (field(QStringLiteral("intro.configuration")).toBool()) {
        CasterConnectionDetails r;
        if (chosenConfiguration(field(QStringLiteral("intro.configurationName")).toInt(), &r)) {
            m_host->setText(r.host);
            m_port->setText(QString::number(r.port));
            m_user->setText(r.user);
            m_password->setText(r.password);
            m_mountPts->setEditText(r.mountPt);
        }
    } else if (field(QStringLiteral("intro.knownCaster")).toBool() && m_reader) {
        const MountPt *known = m_reader->knownCasterFromLine(field(QStringLiteral("intro.knownCasterName")).toString());
        if (known) {
            // The inputs are filled before the fetch because onMountPtButtonClicked() reads host,
            // port, user and password from them, not from the known caster.
            m_host->setText(unpadIpText(known->ipAddress()));
            m_port->setText(QString::number(known->port()));
            m_user->setText(known->userName());
            m_password->setText(known->password());
            // clear() removes the list entries; the typed text is emptied separately, so that no
            // mount point of another caster is left in the box.
            m_mountPts->clear();
            m_mountPts->setEditText(QString());
            onMountPtButtonClicked();
        }
    }
}

void RelayedCasterPage::cleanupPage()
{
    // Runs when the user goes back. Stopping first keeps a retry from firing on a page that was
    // left; the base version then returns the fields to the values they had before
    // initializePage().
    stopFetch();
    QWizardPage::cleanupPage();
}

void RelayedCasterPage::setBusy(bool on)
{
    // Override cursors are stacked, so each one set needs exactly one restore. m_busy records
    // whether this page has one on the stack: three pending replies in a row set it once, and
    // repeated calls with false restore nothing further.
    if (on && !m_busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && m_busy)
        QApplication::restoreOverrideCursor();
    m_busy = on;
}

void RelayedCasterPage::stopFetch()
{
    // Can be called at any time and more than once. Resetting the count gives the next fetch its
    // full number of retries, and the cursor is restored only if this page had set it.
    m_retryTimer.stop();
    m_retries = 0;
    setBusy(false);
}

// One polling step, entered from the button, from initializePage() for a known caster, and from
// the retry timer. It asks the reader, shows the outcome, and either ends the fetch or arms the
// timer for another step. The inputs are read afresh each time, so an edit made while waiting
// applies to the next step.
void RelayedCasterPage::onMountPtButtonClicked()
{
    const bool secure = m_secure->isChecked();
    const QString host = m_host->text().trimmed();
    const int port = m_port->text().toInt();
    QStringList names;
    // A page without a reader takes the same path as a failed request.
    const int result = m_reader ? m_reader->getMountPtNames(&names, host, port, m_user->text().trimmed(),
                                                            m_password->text().trimmed(), secure)
                                : CasterTableReader::REQUEST_FAILED;
    if (result == CasterTableReader::REQUEST_SUCCESS) {
        // A count only: nothing the remote caster wrote goes into the label.
        m_status->setText(tr("<font color=blue><b>Mount point list retrieved (%L1 entries)</b></font>").arg(names.size()));
        m_retryTimer.stop();
        m_retries = 0;
    } else if (result == CasterTableReader::REQUEST_PENDING && m_retries < kRetries) {
        // The text grows with the number of retries already made: with 0 it ends in "...", with 2
        // in "... ... ...". That is why the count goes up only after the label is set.
        m_status->setText(tr("<font color=blue><b>Pending reply%1</b></font>")
                              .arg(QStringLiteral("...") + QStringLiteral(" ...").repeated(m_retries)));
        m_retryTimer.start(m_retryIntervalMs);
        ++m_retries;
    } else {
        // Also reached when the reply is still pending but the retries are used up, so waiting
        // comes to an end after kRetries timer starts.
        m_status->setText(tr("<font color=Coral><b>Failed to retreieve mount point list. Please retry.</b></font>"));
        m_retryTimer.stop();
        m_retries = 0;
    }
    // Done for each outcome, so names from an earlier request do not stay beside a new status.
    m_mountPts->clear();
    // Remote names stay plain list texts; the tool tips are the reader's
    // detail texts, whose fields it escapes.
    m_mountPts->addItems(names);
    QStringList details;
    if (m_reader)
        m_reader->getMountPtDetails(&details, host, port, secure);
    // Names and details are paired by row. The double bound covers lists of different length:
    // surplus details are dropped, and rows without one get no tool tip.
    for (int i = 0; i < details.size() && i < m_mountPts->count(); ++i)
        m_mountPts->setItemData(i, details.at(i), Qt::ToolTipRole);
    // Only the pending branch leaves the count above 0, so the wait cursor stays between retries
    // and goes on success or failure.
    setBusy(m_retries > 0);
}

// ---- additional settings ----------------------------------------------------------------

RelayedAdditionalPage::RelayedAdditionalPage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Additional Settings"));
    buildPage();
}

void RelayedAdditionalPage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    auto *lead = new QLabel(tr("Certain relayed caster requires a GGA sentence to be sent periodically to connect:"));
    lead->setWordWrap(true);
    layout->addWidget(lead);
    auto *ggaRow = new QHBoxLayout;
    m_sendGga = new QCheckBox(tr("Send GGA:"));
    m_sendGga->setObjectName(QStringLiteral("sendGga"));
    m_interval = new QComboBox;
    m_interval->setObjectName(QStringLiteral("ggaInterval"));
    // The row number is what gets stored, so this order must stay that of the interval tables: row
    // 3, "Every 30 seconds", stands for 30000.
    m_interval->addItems({tr("Once"), tr("Every 5 seconds"), tr("Every 10 seconds"), tr("Every 30 seconds"),
                          tr("Every minute"), tr("Every 2 minutes")});
    m_interval->setMaximumWidth(130);
    ggaRow->addWidget(m_sendGga);
    ggaRow->addWidget(m_interval);
    ggaRow->addStretch();
    layout->addLayout(ggaRow);
    auto decimal = [this](double low, double high, int decimals) {
        auto *v = new QDoubleValidator(low, high, decimals, this);
        v->setNotation(QDoubleValidator::StandardNotation);
        v->setLocale(QLocale::c());
        return v;
    };
    m_latitude = new QLineEdit;
    m_latitude->setObjectName(QStringLiteral("ggaLatitude"));
    m_latitude->setValidator(decimal(-89.999999999, 89.999999999, 9));
    m_longitude = new QLineEdit;
    m_longitude->setObjectName(QStringLiteral("ggaLongitude"));
    m_longitude->setValidator(decimal(-179.999999999, 179.999999999, 9));
    m_height = new QLineEdit;
    m_height->setObjectName(QStringLiteral("ggaHeight"));
    m_height->setValidator(decimal(-499.99, 4999.99, 3));
    m_vanityName = new QLineEdit;
    m_vanityName->setObjectName(QStringLiteral("vanityName"));
    m_vanityName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_-]+")), this));
    auto *formRow = new QHBoxLayout;
    formRow->addSpacing(50);
    auto *form = new QFormLayout;
    form->addRow(tr("Latitude"), m_latitude);
    form->addRow(tr("Longitude"), m_longitude);
    form->addRow(tr("Height"), m_height);
    form->addRow(tr("New MountPt Name"), m_vanityName);
    formRow->addLayout(form);
    layout->addLayout(formRow);
    layout->addWidget(new QLabel(tr("Fill in any additional parameters if necessary:")));
    auto *checks = new QHBoxLayout;
    m_parse = new QCheckBox(tr("Parse RTCM"));
    m_parse->setObjectName(QStringLiteral("parseRtcm"));
    m_logging = new QCheckBox(tr("Enable Logging"));
    m_logging->setObjectName(QStringLiteral("enableLogging"));
    checks->addWidget(m_parse);
    checks->addWidget(m_logging);
    checks->addStretch();
    layout->addLayout(checks);
    layout->addWidget(new QLabel(tr("Enter any description you have for this caster:")));
    m_description = new QPlainTextEdit;
    m_description->setObjectName(QStringLiteral("description"));
    layout->addWidget(m_description);
    // toggled also fires when the box is set by code, not just on a click.
    connect(m_sendGga, &QCheckBox::toggled, this, &RelayedAdditionalPage::onSendGGACheckBoxClicked);
    registerField(QStringLiteral("caster.sendGGA"), m_sendGga);
    registerField(QStringLiteral("caster.NMEArate"), m_interval);
    registerField(QStringLiteral("caster.latitude"), m_latitude);
    registerField(QStringLiteral("caster.longitude"), m_longitude);
    registerField(QStringLiteral("caster.height"), m_height);
    registerField(QStringLiteral("caster.vanityName"), m_vanityName);
    registerField(QStringLiteral("caster.parseRTCM"), m_parse);
    registerField(QStringLiteral("caster.logging"), m_logging);
    // QWizard has no default property for a plain text editor, so both the property and its change
    // signal are named.
    registerField(QStringLiteral("caster.description"), m_description, "plainText", SIGNAL(textChanged()));
}

void RelayedAdditionalPage::onSendGGACheckBoxClicked(bool on)
{
    // Disabling only blocks input: the texts stay in place, and the wizard still reads their
    // fields on Finish.
    for (QWidget *w : std::initializer_list<QWidget *>{m_interval, m_latitude, m_longitude, m_height, m_vanityName})
        w->setEnabled(on);
}

void RelayedAdditionalPage::initializePage()
{
    if (!field(QStringLiteral("intro.configuration")).toBool()) {
        m_parse->setChecked(true);
        m_logging->setChecked(true);
        m_sendGga->setChecked(false);
        // Called directly because setChecked(false) on a box that is already off raises no toggled
        // signal, which would leave the inputs enabled.
        onSendGGACheckBoxClicked(false);
        return;
    }
    CasterConnectionDetails r;
    // The index names no configuration, so the inputs stay untouched.
    if (!chosenConfiguration(field(QStringLiteral("intro.configurationName")).toInt(), &r))
        return;
    // Turns the saved time back into a row: 30000 selects row 3. A time not in the table leaves
    // the current row.
    for (int i = 0; i < 6; ++i) {
        if (kPageIntervals[i] == r.NMEArate)
            m_interval->setCurrentIndex(i);
    }
    // The precision counts significant digits, not decimals: a latitude of 51.123456789 shows as
    // 51.1234568, and a height of 1234.567 as 1234.57.
    m_latitude->setText(QString::number(r.latitude, 'g', 9));
    m_longitude->setText(QString::number(r.longitude, 'g', 9));
    m_height->setText(QString::number(r.height, 'g', 6));
    m_vanityName->setText(r.vanityName);
    m_sendGga->setChecked(r.sendNMEA);
    // Direct call for the same reason as above: an unchanged check box sends no signal.
    onSendGGACheckBoxClicked(r.sendNMEA);
    m_parse->setChecked(r.parsing);
    m_logging->setChecked(r.logging);
    m_description->setPlainText(r.description);
}

// ---- completion ----------------------------------------------------------------------------

RelayedCompletePage::RelayedCompletePage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Configuration completed."));
    buildPage();
}

void RelayedCompletePage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel;
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    auto *row = new QHBoxLayout;
    m_save = new QCheckBox(tr("Save this configuration as:"));
    m_save->setObjectName(QStringLiteral("saveConfiguration"));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("configurationName"));
    m_name->setMaximumWidth(200);
    // A "/" or "\" would nest settings groups under the configurations.
    m_name->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\]*")), this));
    row->addWidget(m_save);
    row->addWidget(m_name);
    row->addStretch();
    layout->addLayout(row);
    registerField(QStringLiteral("caster.saveConfiguration"), m_save);
    registerField(QStringLiteral("caster.configurationName"), m_name);
}

void RelayedCompletePage::fillContents()
{
    m_label->setText(tr("Your configuration to connect to a relayed caster is complete.\nYou can save this "
                        "configuration in your setting file for furture usage."));
}

void RelayedCompletePage::initializePage()
{
    QString base = field(QStringLiteral("caster.mountPoint")).toString();
    // setText() bypasses the name validator, so the characters it forbids are taken out of the
    // mount point here.
    base.remove(QLatin1Char('/'));
    base.remove(QLatin1Char('\\'));
    QString proposal = base + QStringLiteral("_config");
    const QStringList groups = savedConfigurationGroups();
    // Each number is appended to the previous proposal, not to the base: if ABC_config and
    // ABC_config1 are taken, the next try is ABC_config12. The text grows with each turn, so the
    // loop ends at a free name.
    for (int n = 1; groups.contains(proposal, Qt::CaseSensitive); ++n)
        proposal += QString::number(n);
    m_name->setText(proposal);
}

bool RelayedCompletePage::validatePage()
{
    const QString name = m_name->text();
    // An empty name or one not yet saved passes without a question; the wizard itself skips saving
    // under an empty name.
    if (!savedConfigurationGroups().contains(name, Qt::CaseSensitive))
        return true;
    // Any answer but Yes returns false, which keeps the wizard open on this page, and no relay
    // slot is created. The name is escaped because the message box may interpret its text as HTML.
    return QMessageBox::question(this, tr("Overwrite Configuration"),
                                 tr("The configuration \"%1\" already exist, Would you like to overwrite it?")
                                     .arg(name.toHtmlEscaped()),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}
