/*
 * Runs an account import over one list of lines in up to two passes: a validation that only fills
 * a report, then the import itself, which changes the store. Both passes call the same importer
 * function and show progress through one small sink class. setUp() has to come before Start, as it
 * hands over the store and the lines. Whether a pass added accounts is remembered until the dialog
 * closes, and that decides if closing counts as accept or reject. Either report can be copied to
 * the clipboard.
 */
#include "ui/userimportdialog.h"
#include "ui_userimportdialog.h"

#include "accounts/accountsview.h"
#include "accounts/useraccountimport.h"
#include "accounts/useraccountstore.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QTextDocument>

namespace {

// A pass shows its progress in one bar and the dialog's status label.
class BarAndLabel : public AccountsProgress
{
public:
    // Both widgets are only borrowed and must outlive the pass; the callers keep the sink on the
    // stack of the Start handler.
    BarAndLabel(QProgressBar *bar, QLabel *label)
        : m_bar(bar)
        , m_label(label)
    {
    }
    void setProgress(int value) override { m_bar->setValue(value); }
    void setStatusText(const QString &text) override
    {
        m_label->setText(text);
        // The pass runs inside the Start handler without returning to the event loop, so the label
        // is painted at once; setText() alone would only schedule it.
        m_label->repaint();
    }

private:
    QProgressBar *m_bar;
    QLabel *m_label;
};

// Restores the cursor however the step ends.
struct WaitCursor
{
    // Override cursors form a stack in Qt, so each set needs exactly one restore; tying the two to
    // a scope keeps them paired.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

UserImportDialog::UserImportDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::UserImportDialog)
{
    m_ui->setupUi(this);
}

UserImportDialog::~UserImportDialog()
{
    delete m_ui;
}

void UserImportDialog::log(const QString &text) const
{
    // The guarded pointer turns null when the console is destroyed; entries are then dropped.
    if (m_console)
        m_console->addEntry(m_owner, m_owner, text, false, 2, 0);
}

// Keeps the pointer to the lines, not a copy, and empties both reports. A null list is shown as
// zero lines and makes Start return at once.
void UserImportDialog::setUp(Console *console, UserAccountStore *store, qint64 fileSize, const QStringList *lines)
{
    m_console = console;
    m_store = store;
    m_lines = lines;
    const int n = lines ? lines->size() : 0;
    m_ui->lbStatus->setText(QStringLiteral("Read in <b>%1</b> (%L2 lines), now <b>Validate</b> it.<br>Select options then "
                                           "pressse <b>Start</b> to begin.")
                                .arg(bytesText(quint64(qMax<qint64>(0, fileSize))))
                                .arg(n));
    m_ui->progBarValidate->setValue(0);
    m_ui->progBarValidate->setEnabled(false);
    m_ui->progBarImport->setValue(0);
    m_ui->progBarImport->setEnabled(false);
    m_importReport.clear();
    m_validationReport.clear();
}

void UserImportDialog::on_pshBtStart_clicked()
{
    if (!m_store || !m_lines)
        return;
    const int n = m_lines->size();
    // These two flags let the closing message tell a validation that failed from one that was not
    // asked for.
    bool validationFailed = false;
    bool validated = false;
    if (m_ui->gbPretest->isChecked()) {
        m_ui->lbStatus->setText(QStringLiteral("Examining the %L1 entries before importing...").arg(n));
        m_ui->progBarValidate->setValue(0);
        m_ui->progBarValidate->setMaximum(n);
        m_ui->progBarValidate->setEnabled(true);
        m_ui->progBarImport->setValue(0);
        m_ui->progBarImport->setEnabled(false);
        m_validationReport.clear();
        WaitCursor wait;
        BarAndLabel sink(m_ui->progBarValidate, m_ui->lbStatus);
        int count = 0;
        validated = true;
        if (!m_store->importer().processImportLines(*m_lines, false, m_ui->chkBxOverwriteMatchingEntries->isChecked(),
                                         m_ui->chkBxShowValidateVerboseDetails->isChecked(),
                                         m_ui->chkBxShowSourceInValidateReport->isChecked(), &m_validationReport, &sink,
                                         &count)) {
            validationFailed = true;
            // Unchecking the box is what stops the run: the test below reads it again. It stays
            // unchecked, so the operator has to check it once more before a later Start imports
            // anything.
            m_ui->gbProcess->setChecked(false);
        }
    }
    if (m_ui->gbProcess->isChecked()) {
        m_ui->lbStatus->setText(QStringLiteral("Importing User Accounts..."));
        m_ui->progBarValidate->setEnabled(false);
        m_ui->progBarImport->setEnabled(true);
        m_ui->progBarImport->setMaximum(n);
        // Read once, so the pass and the message after it go by the same choice.
        const bool clear = m_ui->chkBxClearEntries->isChecked();
        m_importReport.clear();
        int added = 0;
        bool ok = false;
        {
            WaitCursor wait;
            BarAndLabel sink(m_ui->progBarImport, m_ui->lbStatus);
            ok = m_store->importer().processImportLines(*m_lines, true, m_ui->chkBxOverwriteMatchingEntries->isChecked(),
                                             m_ui->chkBxShowProcessVerboseDetails->isChecked(),
                                             m_ui->chkBxShowSourceInImportReport->isChecked(), &m_importReport, &sink,
                                             &added, clear);
        }
        // Fills the bar even when the pass ended early.
        m_ui->progBarImport->setValue(n);
        // Set here and not reset by a later run that adds nothing, because the accounts of the
        // earlier run are still in the store.
        if (added > 0)
            m_storeChanged = true;
        if (!ok)
            log(QStringLiteral("<b>Errors on import, see below error report.</b>"));
        log(m_importReport);
        // Asking to clear is not enough for the text to say so: with the box checked and 0
        // accounts added it reads that the prior entries were kept.
        const QString how = !clear ? QStringLiteral("Merged with Prior Entries")
                                   : added > 0 ? QStringLiteral("Prior Entries cleared")
                                               : QStringLiteral("Prior Entries kept, nothing was imported");
        const QString note = QStringLiteral("<font color=blue><b>Note:</b></font> Importing User Accounts now completed,<br>%1 "
                                            "&nbsp;&nbsp;(<b>%L2 Users, %L3 were added</b>)")
                                 .arg(how)
                                 .arg(m_store->getUserCount())
                                 .arg(added);
        m_ui->lbStatus->setText(note);
        log(note);
        // After an import step there is nothing left to cancel; closing by other ways still passes
        // through reject().
        m_ui->pshBtCancel->setEnabled(false);
    } else {
        if (validated && validationFailed)
            m_ui->lbStatus->setText(QStringLiteral("Fatal error(s) detected in Validation<br>See console log or clipboard "
                                                   "for details.<br>Correct the source file and try again."));
        else
            m_ui->lbStatus->setText(m_ui->lbStatus->text()
                                    + QStringLiteral("<br>Import Step not run, Check the 'group'Import All' box to import."));
        m_ui->progBarValidate->setEnabled(false);
        m_ui->progBarImport->setValue(0);
        m_ui->progBarImport->setEnabled(false);
    }
}

void UserImportDialog::on_pshBtOk_clicked()
{
    accept();
}

void UserImportDialog::on_pshBtCancel_clicked()
{
    reject();
}

// Cancel, the Escape key and the window's close button all end up here, since QDialog routes the
// last two to this virtual method.
void UserImportDialog::reject()
{
    // The store already holds what an import step added: closing must save.
    if (m_storeChanged)
        accept();
    else
        QDialog::reject();
}

void UserImportDialog::on_cboValidateToClipboard_activated(int index)
{
    copyReport(&m_validationReport, QStringLiteral("Validation"), index);
}

void UserImportDialog::on_cboImportToClipboard_activated(int index)
{
    copyReport(&m_importReport, QStringLiteral("Import"), index);
}

void UserImportDialog::copyReport(QString *report, const QString &word, int index)
{
    // An empty report means the pass noted nothing, so a short summary with the line count stands
    // in for it.
    if (report->isEmpty())
        report->append(QStringLiteral("<b>Summary</b><br>\r\nNo %1 errors were found<br>\r\nExamined %L2 lines.<br>\r\n")
                           .arg(word)
                           .arg(m_lines ? m_lines->size() : 0));
    else
        report->append(QStringLiteral("<br>\r\n-- End of Report -- <br>\r\n"));
    QTextDocument doc;
    doc.setHtml(*report);
    QString text;
    // Index 1 gives HTML, every other index plain text.
    if (index == 1) {
        text = doc.toHtml(QByteArrayLiteral("utf-8"));
        m_ui->lbStatus->setText(QStringLiteral("%1 report placed on clipboard.<br>In <b>html</b> format, (%L2 chars).")
                                    .arg(word)
                                    .arg(text.size()));
    } else {
        text = doc.toPlainText();
        // Halves runs of line breaks: two become one, four become two. It must come before the
        // next replacement, after which no two bare line feeds stand side by side.
        text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        m_ui->lbStatus->setText(QStringLiteral("%1 report placed on clipboard.<br>In <b>plain text</b> format, (%L2 chars).")
                                    .arg(word)
                                    .arg(text.size()));
    }
    QApplication::clipboard()->setText(text);
}
