// "Edit Raw Tcp Server Slot": creates a new raw TCP slot. It proposes a free
// port, checks the name against the other streams and push-in reservations
// and the port against the caster's listeners and raw slots while the
// operator types, and on Save creates the slot and starts it listening; only
// a slot that listens is handed to the server, which lists and saves it. A
// port that cannot be opened keeps the dialog open with an error. It never
// edits an existing slot.
#pragma once

#include "model/casterentryfields.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class Console;
class IpGuard;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RawTcpServer;
class TheServer;

class RawTcpSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows an error box (title, text); tests replace it.
    using ErrorBox = std::function<void(QWidget *, const QString &, const QString &)>;

    RawTcpSettingsDialog(const QString &hostText, QWidget *parent = nullptr);

    void initNewSlot(TheServer *server, Console *console, bool verbose);
    // Where the new slot records its peers (the IP lists); may be null.
    void setIpGuard(IpGuard *guard) { m_guard = guard; }
    void setErrorBox(ErrorBox box) { m_errorBox = std::move(box); }
    // The slot Save created and handed over; null before or when none.
    RawTcpServer *createdSlot() const;

    QLineEdit *portEdit() const { return m_port; }
    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *ipEdit() const { return m_ip; }
    QGroupBox *ipGroup() const { return m_ipGroup; }
    QLabel *portMessage() const { return m_portMessage; }
    QLabel *nameMessage() const { return m_nameMessage; }
    QCheckBox *parseBox() const { return m_parse; }
    QCheckBox *loggingBox() const { return m_logging; }
    QPushButton *saveButton() const;
    QPushButton *pfatButton() const { return m_pfat; }

public slots:
    void accept() override;
    void onConfigButtonPushed();
    void onPFATbuttonPushed();
    void onMountPtFinishedEditing();
    void onPortFinishedEditing();

private:
    void buildForm();
    void updateSave();
    void log(int level, const QString &text);

    QString m_hostText;
    QPointer<TheServer> m_server;
    QPointer<Console> m_console;
    IpGuard *m_guard = nullptr;
    bool m_verbose = false;
    QString m_ownerTag = QStringLiteral("GUI");
    QString m_mountTag = QStringLiteral("GUI");
    QString m_strLine;
    CasterEntryFields m_fields;
    bool m_entryValid = true;
    ErrorBox m_errorBox;
    QPointer<RawTcpServer> m_created;

    QLabel *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLabel *m_portMessage = nullptr;
    QGroupBox *m_ipGroup = nullptr;
    QLineEdit *m_ip = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameMessage = nullptr;
    QPushButton *m_config = nullptr;
    QCheckBox *m_parse = nullptr;
    QCheckBox *m_logging = nullptr;
    QPushButton *m_pfat = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
