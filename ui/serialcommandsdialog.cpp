/*
 * Shows one stream's set-up and tear-down command texts in two like tabs and works on them through
 * the shared SerialCommandFiles object. The tab methods take a setUp flag that picks the widgets
 * and the edited flag, so both tabs run the same code. Loading fills a tab from that object and
 * then resets it; sending and saving go the other way and first copy the tab's text and path into
 * the object. It is held by a QPointer and may be null, so it is tested before use.
 */
#include "ui/serialcommandsdialog.h"
#include "ui_serialcommandsdialog.h"

#include "caster/serial/serialcommandfiles.h"
#include "foundation/console.h"
#include "model/mountpt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIODevice>
#include <QMessageBox>

SerialCommandsDialog::SerialCommandsDialog(SerialCommandFiles *files, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::SerialCommandsDialog), m_files(files)
{
    m_ui->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_ui->textSetUp->setFont(fixed);
    m_ui->textTearDown->setFont(fixed);
    // Kept before any port name is put in front, so that updateTitle can build the whole title
    // anew on each call instead of adding to the last one. Port COM3 with alias BASE gives "COM3 /
    // BASE,  " followed by this text.
    m_formTitle = windowTitle();
    // True stands for the set-up tab and false for the tear-down tab. The paths are shown at once,
    // but the texts are not read until loadFiles or an Open.
    for (bool setUp : {true, false}) {
        resetTab(false, setUp);
        if (m_files)
            (setUp ? m_ui->setUpFilePath : m_ui->tearDownFilePath)->setText(m_files->path(setUp));
    }
    connect(m_ui->openSetUpFileBtn, &QPushButton::clicked, this, [this] { openFile(true); });
    connect(m_ui->openTearDownFileBtn, &QPushButton::clicked, this, [this] { openFile(false); });
    connect(m_ui->SendSetUpBtn, &QPushButton::clicked, this, [this] { sendTab(true); });
    connect(m_ui->SendTearDownBtn, &QPushButton::clicked, this, [this] { sendTab(false); });
    connect(m_ui->SaveSetUpEdits, &QPushButton::clicked, this, [this] { saveTab(true); });
    connect(m_ui->SaveTearDownEditsBtn, &QPushButton::clicked, this, [this] { saveTab(false); });
    connect(m_ui->chkBoxAllowSetUpEdits, &QCheckBox::clicked, this,
            [this](bool on) { m_ui->textSetUp->setReadOnly(!on); });
    connect(m_ui->chkBoxAllowTearDownEdits, &QCheckBox::clicked, this,
            [this](bool on) { m_ui->textTearDown->setReadOnly(!on); });
    connect(m_ui->textSetUp, &QPlainTextEdit::textChanged, this, [this] { textChanged(true); });
    connect(m_ui->textTearDown, &QPlainTextEdit::textChanged, this, [this] { textChanged(false); });
    connect(m_ui->clearSetUpFileBtn, &QToolButton::clicked, this, [this] { clearTab(true); });
    connect(m_ui->toolButton, &QToolButton::clicked, this, [this] { clearTab(false); });
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, [this] {
        // The questions must come before accept(), while the dialog is still open. Cancel goes
        // straight to reject and asks nothing.
        askToSave();
        accept();
    });
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateTitle();
}

SerialCommandsDialog::~SerialCommandsDialog()
{
    delete m_ui;
}

void SerialCommandsDialog::updateTitle()
{
    MountPt *mp = m_files ? m_files->mountPt() : nullptr;
    if (mp && !mp->serialPortName().isEmpty())
        setWindowTitle(mp->serialPortName() + QStringLiteral(" / ") + mp->alias() + QStringLiteral(",  ") + m_formTitle);
}

QString SerialCommandsDialog::setUpPathText() const
{
    return m_ui->setUpFilePath->text();
}

QString SerialCommandsDialog::tearDownPathText() const
{
    return m_ui->tearDownFilePath->text();
}

void SerialCommandsDialog::loadFiles(const QString &setUpPath, const QString &tearDownPath)
{
    loadCommandFile(setUpPath, true);
    loadCommandFile(tearDownPath, false);
}

bool SerialCommandsDialog::loadCommandFile(const QString &path, bool setUp)
{
    if (!m_files)
        return false;
    // The tab shows the text the files object holds after the call, also when the load failed. The
    // path edit changes only on success, so a failed load leaves the earlier path standing.
    const bool loaded = m_files->loadCommandFile(path, setUp);
    (setUp ? m_ui->textSetUp : m_ui->textTearDown)->setPlainText(m_files->text(setUp));
    if (loaded)
        (setUp ? m_ui->setUpFilePath : m_ui->tearDownFilePath)->setText(path);
    // This must follow setPlainText, which fires textChanged and so marks the tab as edited and
    // enables Save. Resetting afterwards undoes both, and a freshly loaded file does not count as
    // changed.
    resetTab(loaded, setUp);
    updateTitle();
    return loaded;
}

void SerialCommandsDialog::resetTab(bool loaded, bool setUp)
{
    QPlainTextEdit *text = setUp ? m_ui->textSetUp : m_ui->textTearDown;
    text->setReadOnly(true);
    (setUp ? m_ui->chkBoxAllowSetUpEdits : m_ui->chkBoxAllowTearDownEdits)->setChecked(false);
    (setUp ? m_ui->SaveSetUpEdits : m_ui->SaveTearDownEditsBtn)->setEnabled(false);
    (setUp ? m_setUpEdited : m_tearDownEdited) = false;
    // The port is looked at only during a reset, so opening it later does not enable Send until
    // the tab is loaded again.
    const bool portOpen = m_files && m_files->port() && m_files->port()->isOpen();
    (setUp ? m_ui->SendSetUpBtn : m_ui->SendTearDownBtn)->setEnabled(loaded && portOpen);
}

void SerialCommandsDialog::textChanged(bool setUp)
{
    bool &edited = setUp ? m_setUpEdited : m_tearDownEdited;
    // Only the first change after a reset or a save has work to do; later keystrokes stop here.
    if (edited)
        return;
    edited = true;
    (setUp ? m_ui->SaveSetUpEdits : m_ui->SaveTearDownEditsBtn)->setEnabled(true);
}

QString SerialCommandsDialog::chooseFile(const QString &caption)
{
    return QFileDialog::getOpenFileName(this, caption, QString(), QStringLiteral("TXT (*.txt);;All (*.*)"));
}

bool SerialCommandsDialog::confirmSave(const QString &text)
{
    return QMessageBox::question(this, QStringLiteral("Save Changes?"), text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void SerialCommandsDialog::openFile(bool setUp)
{
    const QString path = chooseFile(setUp ? QStringLiteral("Select Setup commands file... ")
                                          : QStringLiteral("Select Shutdown commands file... "));
    if (path.isEmpty())
        return;
    if (loadCommandFile(path, setUp))
        return;
    // loadCommandFile only returns false, so the message for the operator is written here, for a
    // file chosen by hand.
    if (m_files && m_files->console()) {
        QString owner, tag;
        m_files->consoleTags(&owner, &tag);
        m_files->console()->addEntry(owner, tag,
                                     QStringLiteral("Error, Unable to open the selected file:<br>&nbsp;&nbsp;%1")
                                         .arg(path.toHtmlEscaped()),
                                     false, 4, 0);
    }
}

void SerialCommandsDialog::sendTab(bool setUp)
{
    if (!m_files)
        return;
    // The tab's present text goes out, saved or not.
    m_files->setText(setUp, (setUp ? m_ui->textSetUp : m_ui->textTearDown)->toPlainText());
    // sendCommands is given only the tab, a caption and the details flag, so text and path must
    // already be in the files object when it is called.
    m_files->setPath(setUp, setUp ? setUpPathText() : tearDownPathText());
    const bool details = (setUp ? m_ui->chkBoxShowSendsForSetUp : m_ui->chkBoxShowSendsForTearDown)->isChecked();
    m_files->sendCommands(setUp, setUp ? QStringLiteral("Sending device setup sequences")
                                       : QStringLiteral("Sending device shut down sequences"),
                          details);
}

bool SerialCommandsDialog::saveTab(bool setUp)
{
    bool &edited = setUp ? m_setUpEdited : m_tearDownEdited;
    // False also covers the case with nothing to save, so it does not by itself mean a failed
    // write.
    if (!edited || !m_files)
        return false;
    m_files->setText(setUp, (setUp ? m_ui->textSetUp : m_ui->textTearDown)->toPlainText());
    m_files->setPath(setUp, setUp ? setUpPathText() : tearDownPathText());
    if (!m_files->saveFile(setUp))
        return false; // the edits and the flag stay
    edited = false;
    (setUp ? m_ui->SaveSetUpEdits : m_ui->SaveTearDownEditsBtn)->setEnabled(false);
    return true;
}

void SerialCommandsDialog::clearTab(bool setUp)
{
    (setUp ? m_ui->setUpFilePath : m_ui->tearDownFilePath)->clear();
    (setUp ? m_ui->textSetUp : m_ui->textTearDown)->clear();
}

void SerialCommandsDialog::askToSave()
{
    for (bool setUp : {true, false}) {
        if (!(setUp ? m_setUpEdited : m_tearDownEdited))
            continue;
        // The question names the file without its folders: /home/op/setup.txt is asked about as
        // setup.txt.
        const QString name = QFileInfo(setUp ? setUpPathText() : tearDownPathText()).fileName();
        const QString text = setUp ? QStringLiteral("Save the edits made to the file: <br><br>&nbsp;&nbsp;<b>%1</b><br><br>in the Serial Commands SetUp tab?")
                                   : QStringLiteral("Save the edits made to the file: <br><br>&nbsp;&nbsp;<b>%1</b><br><br>in the Serial Commands Shutdown tab?");
        if (confirmSave(text.arg(name.toHtmlEscaped())))
            saveTab(setUp);
    }
}
