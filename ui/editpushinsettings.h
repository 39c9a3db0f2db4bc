// "Edit PUSH-In settings for NTRIP Servers": the master password that a
// pushing NTRIP server without a reservation must send (empty: none is
// admitted), whether failed push-in attempts are logged, and whether new
// push-in connections are described in the console. Accept writes group
// "Pushed" of the settings and hands the password to the server, which
// passes the same value to the reservation store; Cancel writes nothing.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class TheServer;

class EditPUSHinSettings : public QDialog
{
    Q_OBJECT
public:
    explicit EditPUSHinSettings(TheServer *server, QWidget *parent = nullptr);

    void setValues(const QString &password, bool warnOnFailed);
    void getValues(QString *password, bool *warnOnFailed) const;
    // False when the settings file could not be written.
    bool isSaved() const { return m_saved; }

    QLineEdit *passwordEdit() const { return m_password; }
    QCheckBox *warnBox() const { return m_warn; }
    QCheckBox *showBox() const { return m_show; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

private slots:
    void on_btGeneratePW_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    QPointer<TheServer> m_server;
    QLineEdit *m_password = nullptr;
    QPushButton *m_generate = nullptr;
    QCheckBox *m_warn = nullptr;
    QCheckBox *m_show = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    bool m_saved = true;
};
