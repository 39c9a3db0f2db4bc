// The set-up and tear-down command files of one serial stream, in two tabs:
// choose, look at, edit and save each file, and send it to the receiver at
// once. The files and the sending belong to the stream's SerialCommandFiles;
// this dialog shows and edits them. Each load resets its tab to read-only
// and unedited; "Send..." is enabled only for a file loaded while the port
// was open.
#pragma once

#include <QDialog>
#include <QPointer>

class SerialCommandFiles;

namespace Ui {
class SerialCommandsDialog;
}

class SerialCommandsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SerialCommandsDialog(SerialCommandFiles *files, QWidget *parent = nullptr);
    ~SerialCommandsDialog() override;

    // Loads both tabs (an empty path empties its tab and keeps its path edit).
    void loadFiles(const QString &setUpPath, const QString &tearDownPath);
    bool loadCommandFile(const QString &path, bool setUp);
    void updateTitle();
    QString setUpPathText() const;
    QString tearDownPathText() const;

protected:
    // The operator's answers; tests give their own.
    virtual QString chooseFile(const QString &caption);
    virtual bool confirmSave(const QString &text);

private:
    void resetTab(bool loaded, bool setUp);
    void openFile(bool setUp);
    void sendTab(bool setUp);
    bool saveTab(bool setUp);
    void clearTab(bool setUp);
    void textChanged(bool setUp);
    void askToSave();

    Ui::SerialCommandsDialog *m_ui;
    QPointer<SerialCommandFiles> m_files;
    bool m_setUpEdited = false;
    bool m_tearDownEdited = false;
    QString m_formTitle;
};
