// The overview of one stream's ZIDE pipeline: Input, Parse, Filter, Add,
// Translate and Output as a row of boxes with their state and live figures,
// and the data-logging controls. It holds no ZIDE state of its own: it
// reads the stream and changes it through the stream's setters, then stores
// the stream's settings (ZideActions). Filter, Add and Translate run
// through the actions that opened it.
//
// One per stream; the stream keeps the pointer and refreshes it. Close only
// hides it. A tick after the server stopped mapping the record to this
// stream hides it for good: buttons then change nothing.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class Console;
class MountPt;
class ProcessStream;
class QTimer;
class ZideActions;

namespace Ui {
class ZideMainDialog;
}

class ZideMainDialog : public QDialog
{
    Q_OBJECT
public:
    ZideMainDialog(ZideActions *actions, QWidget *parent = nullptr);
    ~ZideMainDialog() override;

    void setUp(ProcessStream *stream, bool verbose, MountPt *pushOutTarget);
    void showAndRaise();
    ProcessStream *stream() const;

    // The texts the boxes show, by label object name (for the operator's
    // screenshots and the tests alike).
    QString labelText(const QString &name) const;
    QString sourceToolTipText() const;

public slots:
    void updateStaticText();
    void updateDisplay();

private slots:
    void on_btn_Input_clicked();
    void on_btn_Parse_clicked();
    void on_btn_Filter_clicked();
    void on_btn_Add_clicked();
    void on_btn_Translate_clicked();
    void on_btn_Users_clicked();
    void on_btn_Monitor_clicked();
    void on_btn_Reports_clicked();
    void on_chkLog_clicked(bool checked);
    void on_chkNoSendDuringStartUp_clicked(bool checked);
    void on_cboWhereLog_currentIndexChanged(int index);

private:
    bool isCurrent() const;
    void saveSettings();
    void refreshLogControls();
    void log(const QString &text, int level, int type = 0) const;
    void trace(const char *slot) const;
    void afterZideChange(bool applied);
    QString parsedAsText() const;

    Ui::ZideMainDialog *ui;
    QPointer<ZideActions> m_actions;
    QPointer<ProcessStream> m_stream;
    std::unique_ptr<MountPt> m_mountPt;
    QPointer<MountPt> m_pushOutTarget;
    Console *m_console = nullptr;
    QString m_ownerTag;
    QString m_mountTag;
    bool m_verbose = false;
    int m_refreshCount = 0;
    bool m_shownUnparsed = false;
    QTimer *m_timer = nullptr;
};
