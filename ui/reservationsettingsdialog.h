// "Add/Edit PUSH-In Reservation": adds a push-in reservation or edits one
// (name, password, NTRIP 2 user, TLS-only and single-IP rules, alternative
// display name, owner, note, processing switches and its caster table entry).
// On Save it checks the input, stores and saves the record, hands a changed
// entry to a live stream and the caster table, and refreshes the list.
//
// The dialog never keeps a store index across an event-loop turn as the
// truth: an edit finds its record again by the name it was opened with, so a
// reservation removed meanwhile (by the web interface, say) is reported, not
// overwritten or re-created.
#pragma once

#include "model/casterentryfields.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class Console;
class MountPt;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TheServer;
struct PushInReservation;

class ReservationSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows an error box (title, text); tests replace it.
    using ErrorBox = std::function<void(QWidget *, const QString &, const QString &)>;

    explicit ReservationSettingsDialog(QWidget *parent = nullptr);

    void initDialog(TheServer *server, Console *console, bool verbose, int index, bool live, bool parseDefault,
                    bool loggingDefault);
    void setCasterEntryName(const QString &name) { m_fields.mountPt = name; }
    bool loadCasterEntryFromStream(MountPt *mountPt);
    void setNameAndPassword(const QString &name, const QString &password);
    int getReservationIndex() const { return m_index; }
    bool sendEmail() const;
    void setErrorBox(ErrorBox box) { m_errorBox = std::move(box); }

    // The name rules in order; the first that fails gives its message.
    bool checkMountPtName(int index, QString *message) const;

    QLineEdit *mountPtEdit() const { return m_mountPt; }
    QLineEdit *userEdit() const { return m_user; }
    QLineEdit *passwordEdit() const { return m_password; }
    QLineEdit *altNameEdit() const { return m_altName; }
    QLineEdit *ownerEdit() const { return m_owner; }
    QLineEdit *ipEdit() const { return m_ip; }
    QCheckBox *rev2Box() const { return m_rev2; }
    QCheckBox *altNameBox() const { return m_useAltName; }
    QCheckBox *sslBox() const { return m_ssl; }
    QCheckBox *parseBox() const { return m_parse; }
    QCheckBox *loggingBox() const { return m_logging; }
    QCheckBox *weeklyBox() const { return m_weekly; }
    QGroupBox *ipGroup() const { return m_ipGroup; }
    QLabel *noteLabel() const { return m_noteLabel; }
    // What the caster entry editor would otherwise give: tests set the line.
    void setEntryLine(const QString &line) { m_entryLine = line; }
    void setOwnerText(const QString &text);

public slots:
    void accept() override;
    void onConfigButtonPushed();
    void onGenerateButtonPushed();
    void onContactSelectButtonPushed();
    void onAltNamechecked(bool checked);
    void alignAltName();
    void onRev2checked(bool checked);
    void alignRev2();
    void validateMountPtName(const QString &text);
    void editNote();

private:
    void buildForm();
    void loadValues();
    void resetCasterEntryFields();
    void fillRecord(PushInReservation *r) const;
    void log(int level, const QString &text);

    QPointer<TheServer> m_server;
    QPointer<Console> m_console;
    bool m_verbose = false;
    bool m_parseDefault = true;
    bool m_loggingDefault = false;
    bool m_live = false;
    int m_index = -1;
    // The record's name when the dialog opened it: found again on Save.
    QString m_openedName;
    // The password as stored: one the form shows trimmed and that is left as
    // shown is written back exactly, blanks at its ends included.
    QString m_storedPassword;
    QString m_entryLine;
    CasterEntryFields m_fields;
    bool m_entryChanged = false;
    QString m_note;
    ErrorBox m_errorBox;

    QLabel *m_noteLabel = nullptr;
    QLineEdit *m_owner = nullptr;
    QPushButton *m_contact = nullptr;
    QLineEdit *m_mountPt = nullptr;
    QPushButton *m_config = nullptr;
    QLineEdit *m_user = nullptr;
    QCheckBox *m_ssl = nullptr;
    QCheckBox *m_rev2 = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_generate = nullptr;
    QLineEdit *m_altName = nullptr;
    QCheckBox *m_useAltName = nullptr;
    QCheckBox *m_email = nullptr;
    QCheckBox *m_parse = nullptr;
    QCheckBox *m_logging = nullptr;
    QCheckBox *m_weekly = nullptr;
    QPushButton *m_pfat = nullptr;
    QGroupBox *m_ipGroup = nullptr;
    QLineEdit *m_ip = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
