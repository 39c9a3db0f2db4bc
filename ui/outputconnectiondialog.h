// The operator's dialog for one PUSH-Out slot: which local stream is sent,
// under which name, to which remote caster (NTRIP 1 or 2, TLS, credentials),
// and in its DSRC variant to which road-side units over UDP and in which
// form. OK creates the slot (it connects at once) or gives an existing slot
// its new target (it reconnects there), and saves the PUSH-Out slots.
// Nothing reaches a slot or the settings before OK. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class Console;
class PushedOutBoundData;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QKeyEvent;
class QPushButton;
class TheServer;

class OutputConnectionDialog : public QDialog
{
    Q_OBJECT
public:
    // RSU targets one slot may send to.
    static constexpr int kMaxRsuTargets = 32;

    OutputConnectionDialog(QWidget *parent, PushedOutBoundData *slot, bool dsrc);

    void setUpSlot(TheServer *server, Console *console, bool verbose);
    void setHostAndPort(const QString &host, const QString &port);
    QString selectedStreamText() const;
    QStringList rsuTargets() const;
    bool isDsrc() const { return m_dsrc; }

public slots:
    void accept() override;
    void onStreamComboboxChanged(const QString &text);
    void toggleRev2();
    void toggleSSL();
    void onAddClicked();
    void onRemoveClicked();
    void onEditClicked();
    void editDSRCEntry(bool add);
    void toggleDSRCcontrols(bool on);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildForm();
    void loadFields();
    void log(const QString &text, int level) const;
    // The RSU group counts as checked only in the DSRC variant.
    bool rsuOutput() const;
    // True when host and port name a listener of this very caster.

    QPointer<PushedOutBoundData> m_slot;
    bool m_editing = false;
    bool m_dsrc = false;
    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    QString m_owner = QStringLiteral("GUI"), m_tag = QStringLiteral("GUI");
    bool m_filterRtcm2 = false;

    QGroupBox *m_sourceGroup = nullptr, *m_formatGroup = nullptr, *m_rsuGroup = nullptr, *m_optionsGroup = nullptr;
    QComboBox *m_streams = nullptr;
    QLineEdit *m_mountPt = nullptr, *m_host = nullptr, *m_port = nullptr, *m_user = nullptr, *m_password = nullptr;
    QCheckBox *m_rev2 = nullptr, *m_ssl = nullptr, *m_skipOk = nullptr;
    QPushButton *m_add = nullptr, *m_remove = nullptr, *m_edit = nullptr;
    QListWidget *m_rsuList = nullptr;
    QCheckBox *m_strip = nullptr, *m_pad = nullptr, *m_decode = nullptr, *m_testing = nullptr;
};
