/*
 * Builds a form from the Log settings and writes it back when the operator presses OK; Cancel
 * leaves those settings as they were. buildForm carries each value from its setting to a widget
 * and saveSettings carries it back, so the two must agree on keys, defaults and the codes behind
 * the combo boxes. In between, small slots keep dependent fields in step with their check boxes.
 * While saving, a changed log interval or data folder is announced by a signal before the new
 * value is stored.
 */
#include "ui/logsettingsdialog.h"

#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "services/shellsettings.h"
#include "foundation/timelogfile.h"
#include "ui/ftpsettingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Runs parallel to the entries of m_rinexRate: index 0, "01 hour", is 3600 seconds. A new entry
// needs a change here, in the combo box and in both places that use the count 5.
const int kRinexSeconds[] = {3600, 7200, 14400, 43200, 86400};

// Paths are joined by plain concatenation, so a folder must end in a slash; one that is already
// there is not doubled.
QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The folder as it is stored: relative to the data folder when it lies in
// it, so a copied or moved data folder writes its logs into itself, not
// into the one it was copied from.
QString storedFolder(const QString &typed)
{
    const QString folder = withSlash(typed.trimmed());
    const QString dataDir = DataFolder::path();
    // A relative path is already in its stored form, and without a data folder there is nothing to
    // relate an absolute one to.
    if (dataDir.isEmpty() || QDir::isRelativePath(folder))
        return folder;
    // With the data folder /srv/cast, a typed /srv/cast/logs becomes "logs" and is stored as
    // "logs/", while /srv/other becomes "../other" and is kept as "/srv/other/".
    const QString relative = QDir(dataDir).relativeFilePath(QDir::cleanPath(folder));
    // The tests look for ".." as a whole path part, so a folder named "..logs" inside the data
    // folder still counts as inside. The last test covers a folder for which Qt finds no relative
    // path, such as one on another drive.
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
        return folder;
    return withSlash(relative);
}
} // namespace

// The fallback folder is worked out once, so the form and the later comparison in saveSettings use
// the same one even if the working directory changes in between.
LogSettingsDialog::LogSettingsDialog(QWidget *parent)
    : QDialog(parent), m_defaultDataPath(QDir::currentPath() + QStringLiteral("/data/"))
{
    setWindowTitle(QStringLiteral("Data Logging Settings"));
    buildForm();
}

// Stored rates are codes, not minutes: entries 0 to 5 stand for 3 to 8, so "1 hour" at index 2 is
// 5. The last entry, and an index of -1 for no choice, give 9.
int LogSettingsDialog::rateForIndex(int index)
{
    return index >= 0 && index <= 5 ? index + 3 : 9;
}

// The inverse of rateForIndex. A code outside 3 to 8 shows as "24 hours", so a stored 1 is shown
// at index 6 and comes back as 9 when the form is saved.
int LogSettingsDialog::indexForRate(int rate)
{
    return rate >= 3 && rate <= 8 ? rate - 3 : 6;
}

void LogSettingsDialog::buildForm()
{
    AppSettings *s = AppSettings::instance();
    auto *layout = new QVBoxLayout(this);

    auto *row1 = new QHBoxLayout;
    m_interval = new QComboBox(this);
    // Narrow, but never narrower than its longest entry.
    m_interval->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_interval->addItems({QStringLiteral("15 minutes"), QStringLiteral("30 minutes"), QStringLiteral("1 hour"), QStringLiteral("2 hours"),
                          QStringLiteral("4 hours"), QStringLiteral("12 hours"), QStringLiteral("24 hours")});
    // The default 9 must match the one saveSettings compares with, or an unset interval would be
    // reported as changed.
    m_interval->setCurrentIndex(indexForRate(s->getLog(QStringLiteral("logInterval"), 9).toInt()));
    row1->addWidget(new QLabel(QStringLiteral("Log Interval:"), this));
    row1->addWidget(m_interval);
    row1->addStretch();
    layout->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    const QString pathTip = QStringLiteral("This path is used to save various log files including:<br>&nbsp;&nbsp;Weekly Log Files,<br>"
                                           "&nbsp;&nbsp;Backup Files,<br>&nbsp;&nbsp;Various Charts and Plots,<br>&nbsp;&nbsp;Data Data "
                                           "Files From Bases<br>");
    // The stored text is shown as it is, so a folder inside the data folder may appear here as a
    // relative path.
    m_dataPath = new QLineEdit(s->getLog(QStringLiteral("dataFilePath"), m_defaultDataPath).toString(), this);
    m_dataPath->setToolTip(pathTip);
    auto *browse = new QPushButton(QStringLiteral("Browse"), this);
    browse->setToolTip(pathTip);
    row2->addWidget(new QLabel(QStringLiteral("Data File Path:"), this));
    row2->addWidget(m_dataPath);
    row2->addWidget(browse);
    layout->addLayout(row2);
    connect(browse, &QPushButton::clicked, this, &LogSettingsDialog::onDataPathBrowseButtonClicked);

    m_rinex = new QGroupBox(QStringLiteral("Post-Process to Create RINEX files"), this);
    // Unticking a checkable group box disables the widgets in it, Browse and Run Now included;
    // their values are still saved.
    m_rinex->setCheckable(true);
    m_rinex->setChecked(s->getSwitch(QStringLiteral("Log"), QStringLiteral("runRINEX"), false));
    auto *grid = new QGridLayout(m_rinex);
    // Builds one grid row of label, Browse button and edit field. The field comes back through a
    // pointer to the member, because the slots and saveSettings use it later. The lambda captures
    // local variables by reference, so it must not outlive buildForm.
    auto rinexRow = [&](int r, const QString &label, const QString &placeholder, const QString &tip, QLineEdit **edit,
                        void (LogSettingsDialog::*slot)(), const QString &key) {
        auto *l = new QLabel(label, m_rinex);
        auto *b = new QPushButton(QStringLiteral("Browse"), m_rinex);
        *edit = new QLineEdit(s->getLog(key, QString()).toString(), m_rinex);
        (*edit)->setPlaceholderText(placeholder);
        // The casts give the braced list a single element type; without them the loop would not
        // compile.
        for (QWidget *w : {static_cast<QWidget *>(l), static_cast<QWidget *>(b), static_cast<QWidget *>(*edit)})
            w->setToolTip(tip);
        grid->addWidget(l, r, 0);
        grid->addWidget(b, r, 1);
        grid->addWidget(*edit, r, 2);
        connect(b, &QPushButton::clicked, this, slot);
    };
    rinexRow(0, QStringLiteral("Save Raw Files to:"), QStringLiteral("Folder path to save the Raw files into"),
             QStringLiteral("<nobr>This path holds where to save the </nobr><br><nobr>completed raw log files (typially RTCM3),</nobr><br>"
                            "<nobr>That will then be processed into RINEX files</nobr>"),
             &m_rinexInput, &LogSettingsDialog::onRinexInputSelectClicked, QStringLiteral("RINEXinputPath"));
    rinexRow(1, QStringLiteral("Put RINEX Files in:"), QStringLiteral("Folder path to save the Processed files into"),
             QStringLiteral("<nobr>This path holds where to put the </nobr><br><nobr>converted RINEX files when done.</nobr><br>"
                            "<nobr>It is often setup as a public FTP site.</nobr>"),
             &m_rinexOutput, &LogSettingsDialog::onRinexOutputSelectClicked, QStringLiteral("RINEXoutputPath"));
    // The key is spelled just as saveSettings writes it; changing the spelling in one place alone
    // would lose the stored path.
    rinexRow(2, QStringLiteral("RINEX script location:"), QStringLiteral("The script to be run"),
             QStringLiteral("<nobr>The full path to the script which will </nobr><br><nobr>be periodically run to process the RINEX "
                            "files.</nobr><br><nobr>Options in the script control the details</nobr><br><nobr>Such as the RINEX "
                            "format to be used,</nobr><br><nobr>and the data decimation rate, etc..</nobr>"),
             &m_rinexScript, &LogSettingsDialog::onRinexScriptSelectClicked, QStringLiteral("RINEXsctriptPath"));
    auto *every = new QLabel(QStringLiteral("Process Every:"), m_rinex);
    every->setToolTip(QStringLiteral("<nobr>Set how often RINEX file processing will occur. </nobr>"));
    m_rinexRate = new QComboBox(m_rinex);
    m_rinexRate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_rinexRate->addItems({QStringLiteral("01 hour"), QStringLiteral("02 hours"), QStringLiteral("04 hours"), QStringLiteral("12 hours"),
                           QStringLiteral("24 hours")});
    // If the stored rate is not in the table, no entry matches and the box stays on its first one:
    // 10800 shows as "01 hour", and saving then writes 3600.
    const int stored = s->getLog(QStringLiteral("RINEXrunRate"), 14400).toInt();
    for (int i = 0; i < 5; ++i) {
        if (kRinexSeconds[i] == stored)
            m_rinexRate->setCurrentIndex(i);
    }
    auto *runNow = new QPushButton(QStringLiteral("Run Now"), m_rinex);
    const QString runTip = QStringLiteral("Run the RINEX script now, processing any pending files.");
    runNow->setToolTip(runTip);
    m_rinexRate->setToolTip(runTip);
    auto *row3d = new QHBoxLayout;
    row3d->addWidget(every);
    row3d->addWidget(m_rinexRate);
    row3d->addStretch();
    row3d->addWidget(runNow);
    // Spans all three columns, so the rate line does not widen the label column.
    grid->addLayout(row3d, 3, 0, 1, 3);
    connect(runNow, &QPushButton::clicked, this, &LogSettingsDialog::onRunRinexScriptClicked);
    layout->addWidget(m_rinex);

    const bool compress = s->getSwitch(QStringLiteral("Log"), QStringLiteral("compressFile"), false);
    const bool send = s->getSwitch(QStringLiteral("Log"), QStringLiteral("sendFile"), false);
    m_compress = new QCheckBox(QStringLiteral("Compress data file"), this);
    m_compress->setToolTip(QStringLiteral("When checked, a ZIP file is created."));
    m_compress->setChecked(compress);
    m_deleteOnCompress = new QCheckBox(QStringLiteral("Delete orginal data file after compressing"), this);
    m_deleteOnCompress->setToolTip(QStringLiteral("Once the ZIP file is created, the orginal is removed."));
    m_deleteOnCompress->setChecked(s->getSwitch(QStringLiteral("Log"), QStringLiteral("deleteOnCompress"), false));
    // The slots are connected only after the stored values are loaded, so the starting state of
    // each dependent field is set by hand, here and below.
    m_deleteOnCompress->setEnabled(compress);
    layout->addWidget(m_compress);
    layout->addWidget(m_deleteOnCompress);
    connect(m_compress, &QCheckBox::toggled, this, &LogSettingsDialog::onCompressBoxChecked);

    auto *row5 = new QHBoxLayout;
    // The wording depends on compression; onCompressBoxChecked changes it later in the same way.
    m_send = new QCheckBox(compress ? QStringLiteral("Send compressed data file to FTP") : QStringLiteral("Send data file to FTP"), this);
    m_send->setToolTip(QStringLiteral("The file is sent by FTP to the remote site you set."));
    m_send->setChecked(send);
    m_ftpButton = new QPushButton(QStringLiteral("FTP Settings..."), this);
    m_ftpButton->setToolTip(QStringLiteral("Enter remote FTP credentials to be used."));
    m_ftpButton->setEnabled(send);
    row5->addWidget(m_send);
    row5->addWidget(m_ftpButton);
    layout->addLayout(row5);
    m_deleteOnSend = new QCheckBox(QStringLiteral("Delete original data file after sending"), this);
    m_deleteOnSend->setChecked(s->getSwitch(QStringLiteral("Log"), QStringLiteral("deleteOnSend"), false));
    m_deleteOnSend->setEnabled(send);
    m_deleteOnSend->setToolTip(QStringLiteral("Kept with the settings; files are not deleted after sending."));
    layout->addWidget(m_deleteOnSend);
    // Connected after both boxes have been loaded: onFtpBoxChecked also sets the box for deleting
    // after sending, and would overwrite its stored value.
    connect(m_send, &QCheckBox::toggled, this, &LogSettingsDialog::onFtpBoxChecked);
    connect(m_ftpButton, &QPushButton::clicked, this, &LogSettingsDialog::onSettingsButtonPush);

    auto *row6 = new QHBoxLayout;
    m_expire = new QCheckBox(this);
    m_expire->setChecked(s->getSwitch(QStringLiteral("Log"), QStringLiteral("fileExpiration"), false));
    m_expireDays = new QSpinBox(this);
    // The range comes before the value, because a new spin box stops at 99 and would cut a stored
    // 360 down. Values outside the range are clamped: 400 shows as 360 and 1 as 2.
    m_expireDays->setRange(2, 360);
    m_expireDays->setValue(s->getLog(QStringLiteral("killTimer"), 30).toInt());
    m_expireDays->setEnabled(m_expire->isChecked());
    row6->addWidget(m_expire);
    row6->addWidget(new QLabel(QStringLiteral("Delete data files after "), this));
    row6->addWidget(m_expireDays);
    row6->addWidget(new QLabel(QStringLiteral("Days. (Max 360 Days)"), this));
    row6->addStretch();
    layout->addLayout(row6);
    connect(m_expire, &QCheckBox::toggled, this, &LogSettingsDialog::onFileExpirationChecked);

    auto *row7 = new QHBoxLayout;
    m_diskAlert = new QCheckBox(QStringLiteral("Alert me when disk space is below "), this);
    m_diskAlert->setChecked(s->getSwitch(QStringLiteral("Log"), QStringLiteral("diskSpaceAlert"), false));
    m_diskLimit = new QSpinBox(this);
    // Ends at 1023, since 1024 of a unit is 1 of the next one. As above, the range has to be set
    // before the value.
    m_diskLimit->setRange(1, 1023);
    m_diskLimit->setValue(s->getLog(QStringLiteral("diskSpaceLimit"), 10).toInt());
    m_diskUnit = new QComboBox(this);
    m_diskUnit->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
    // The index itself is what is stored: 0 for KB, 1 for MB, 2 for GB. Reordering the entries
    // would change the meaning of saved limits.
    m_diskUnit->setCurrentIndex(s->getLog(QStringLiteral("diskSpaceUnit"), 2).toInt());
    m_diskLimit->setEnabled(m_diskAlert->isChecked());
    m_diskUnit->setEnabled(m_diskAlert->isChecked());
    row7->addWidget(m_diskAlert);
    row7->addWidget(m_diskLimit);
    row7->addWidget(m_diskUnit);
    row7->addStretch();
    layout->addLayout(row7);
    connect(m_diskAlert, &QCheckBox::toggled, this, &LogSettingsDialog::onDiskSpaceAlertChecked);

    m_debugStamps = new QCheckBox(QStringLiteral("Add Debug Time Stamp lines "), this);
    m_debugStamps->setToolTip(QStringLiteral("Enable only for debugging the resulting log file"));
    m_debugStamps->setChecked(s->getSwitch(QStringLiteral("Log"), QStringLiteral("addDebugTimeStamps"), false));
    layout->addWidget(m_debugStamps);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Leads to this class's own accept, which saves before it closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &LogSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LogSettingsDialog::reject);
}

void LogSettingsDialog::onCompressBoxChecked(bool on)
{
    // Turning compression off clears the dependent box as well; turning it on again enables that
    // box but does not bring the tick back.
    if (!on)
        m_deleteOnCompress->setChecked(false);
    m_deleteOnCompress->setEnabled(on);
    m_send->setText(on ? QStringLiteral("Send compressed data file to FTP") : QStringLiteral("Send data file to FTP"));
}

void LogSettingsDialog::onFtpBoxChecked(bool on)
{
    m_ftpButton->setEnabled(on);
    m_deleteOnSend->setEnabled(on);
    // Unlike the compress pair, this box follows in both directions: ticking the send box ticks it
    // too, and the operator can then clear it.
    m_deleteOnSend->setChecked(on);
}

void LogSettingsDialog::onFileExpirationChecked(bool on)
{
    // Only editing is blocked; the number stays in the box and is saved even while the switch is
    // off.
    m_expireDays->setEnabled(on);
}

void LogSettingsDialog::onDiskSpaceAlertChecked(bool on)
{
    m_diskLimit->setEnabled(on);
    m_diskUnit->setEnabled(on);
}

void LogSettingsDialog::onDataPathBrowseButtonClicked()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select the directory to save data into"),
                                                          QDir::currentPath(), QFileDialog::ShowDirsOnly);
    // A cancelled chooser returns an empty string, which must not replace the path already
    // entered.
    if (!dir.isEmpty())
        m_dataPath->setText(withSlash(dir));
}

void LogSettingsDialog::onSettingsButtonPush()
{
    // Runs modally and returns here when closed; its result is not read, and nothing in this form
    // changes.
    FtpSettingsDialog dialog(nullptr);
    dialog.exec();
}

// Starts the chooser in the current folder if it exists, else in `sub` under the data path as
// typed at this moment, else in the working directory. With no current folder and the data path
// /srv/logs, the raw files chooser opens in /srv/logs/RINEX_RawFiles/ if that is there.
QString LogSettingsDialog::chooseFolder(const QString &current, const QString &sub, const QString &title)
{
    QString start = QDir::currentPath();
    if (!current.isEmpty() && QDir(current).exists())
        start = current;
    else if (QDir(withSlash(m_dataPath->text()) + sub).exists())
        start = withSlash(m_dataPath->text()) + sub;
    const QString dir = QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    // Returning the current folder on cancel lets callers set their field without checking.
    return dir.isEmpty() ? current : withSlash(dir);
}

void LogSettingsDialog::onRinexInputSelectClicked()
{
    m_rinexInput->setText(chooseFolder(m_rinexInput->text(), QStringLiteral("RINEX_RawFiles/"),
                                       QStringLiteral("Select the directory to copy raw files into")));
}

void LogSettingsDialog::onRinexOutputSelectClicked()
{
    m_rinexOutput->setText(chooseFolder(m_rinexOutput->text(), QStringLiteral("RINEX_ProcessedFiles/"),
                                        QStringLiteral("Select the directory to put procssed files into")));
}

void LogSettingsDialog::onRinexScriptSelectClicked()
{
    QString start = QDir::currentPath();
    // The chooser starts at the script already entered, then at doRINEX.sh in the working
    // directory, and otherwise in that directory itself.
    if (QFileInfo::exists(m_rinexScript->text()))
        start = m_rinexScript->text();
    else if (QFileInfo::exists(QDir::currentPath() + QStringLiteral("/doRINEX.sh")))
        start = QDir::currentPath() + QStringLiteral("/doRINEX.sh");
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select the RINEX script file to run"), start,
                                                      QStringLiteral("Scripts (*.sh);;All files (*)"));
    if (!file.isEmpty())
        m_rinexScript->setText(file);
}

void LogSettingsDialog::onRunRinexScriptClicked()
{
    qDebug() << "onRunRinexScriptClicked Presssed";
    // An empty field or a missing script sends no request. The paths come from the fields as they
    // stand, so a run can be tried before the settings are saved.
    if (QFileInfo::exists(m_rinexScript->text()))
        emit RINEX_RunNow_Request(m_rinexInput->text(), m_rinexOutput->text(), m_rinexScript->text(), true);
}

void LogSettingsDialog::saveSettings()
{
    AppSettings *s = AppSettings::instance();
    const int rate = rateForIndex(m_interval->currentIndex());
    // Compared and announced before the new rate is stored; after setLog the two would be equal
    // and no change would be seen. A directly connected receiver still finds the old setting, so
    // it must use the rate the signal carries.
    if (rate != s->getLog(QStringLiteral("logInterval"), 9).toInt())
        emit dataFileRateChanged(rate);
    s->setLog(QStringLiteral("logInterval"), rate);
    const QString folder = storedFolder(m_dataPath->text());
    const QString before = s->getLog(QStringLiteral("dataFilePath"), m_defaultDataPath).toString();
    // Both texts go through the same resolving function, so a folder merely written in another
    // way, such as "/srv/cast/logs/" now stored as "logs/", is not announced if both resolve to
    // the same path.
    if (ShellSettings::dataFilePath(DataFolder::path(), folder) != ShellSettings::dataFilePath(DataFolder::path(), before))
        emit dataFilePathChanged(folder);
    // Written even when no change was announced, so an absolute path inside the data folder still
    // turns into its relative form.
    s->setLog(QStringLiteral("dataFilePath"), folder);
    s->setLog(QStringLiteral("compressFile"), m_compress->isChecked());
    s->setLog(QStringLiteral("deleteOnCompress"), m_deleteOnCompress->isChecked());
    s->setLog(QStringLiteral("sendFile"), m_send->isChecked());
    s->setLog(QStringLiteral("deleteOnSend"), m_deleteOnSend->isChecked());
    s->setLog(QStringLiteral("fileExpiration"), m_expire->isChecked());
    s->setLog(QStringLiteral("killTimer"), m_expireDays->value());
    s->setLog(QStringLiteral("diskSpaceAlert"), m_diskAlert->isChecked());
    s->setLog(QStringLiteral("diskSpaceLimit"), m_diskLimit->value());
    s->setLog(QStringLiteral("diskSpaceUnit"), m_diskUnit->currentIndex());
    s->setLog(QStringLiteral("runRINEX"), m_rinex->isChecked());
    const int idx = m_rinexRate->currentIndex();
    // Stored as text, which buildForm reads back with toInt. Without a valid choice the rate falls
    // back to 14400, the same default as on loading.
    s->setLog(QStringLiteral("RINEXrunRate"), QString::number(idx >= 0 && idx < 5 ? kRinexSeconds[idx] : 14400));
    s->setLog(QStringLiteral("RINEXinputPath"), m_rinexInput->text());
    s->setLog(QStringLiteral("RINEXoutputPath"), m_rinexOutput->text());
    s->setLog(QStringLiteral("RINEXsctriptPath"), m_rinexScript->text());
    s->setLog(QStringLiteral("addDebugTimeStamps"), m_debugStamps->isChecked());
    // Files already open take the change now, not at their next roll-over.
    TimeLogFile::setDebugTimeStamps(m_debugStamps->isChecked());
}

void LogSettingsDialog::accept()
{
    // Saving comes first, because QDialog::accept ends exec and emits accepted; whoever reacts to
    // that finds the new settings in place.
    saveSettings();
    QDialog::accept();
}
