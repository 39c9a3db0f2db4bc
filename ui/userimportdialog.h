// The dialog that validates and imports an account export file: a
// validation step and an import step, each with its own options, progress
// bar and report, and copies of the reports to the clipboard.
//
// It is opened (never exec()'d) by the accounts dialog, which saves the
// accounts when it is accepted. Once an import step has changed the store,
// every way of closing it is an accept, so the change is always saved.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class Console;
class UserAccountStore;

namespace Ui {
class UserImportDialog;
}

class UserImportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UserImportDialog(QWidget *parent = nullptr);
    ~UserImportDialog() override;

    // The lines stay the caller's and must outlive the dialog.
    void setUp(Console *console, UserAccountStore *store, qint64 fileSize, const QStringList *lines);
    Ui::UserImportDialog *form() const { return m_ui; }
    QString validationReport() const { return m_validationReport; }
    QString importReport() const { return m_importReport; }
    bool storeChanged() const { return m_storeChanged; }

public slots:
    void reject() override;

private slots:
    void on_pshBtStart_clicked();
    void on_pshBtOk_clicked();
    void on_pshBtCancel_clicked();
    void on_cboValidateToClipboard_activated(int index);
    void on_cboImportToClipboard_activated(int index);

private:
    void log(const QString &text) const;
    void copyReport(QString *report, const QString &word, int index);

    Ui::UserImportDialog *m_ui;
    QPointer<Console> m_console;
    const QString m_owner = QStringLiteral("IMPRT");
    QPointer<UserAccountStore> m_store;
    const QStringList *m_lines = nullptr;
    QString m_importReport;
    QString m_validationReport;
    bool m_storeChanged = false;
};
