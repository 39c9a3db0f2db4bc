// The operator's dialog for one relayed stream: a new one ("Add New Caster
// Stream") or an existing relay slot ("Edit Caster Entry for Slot #n: NAME").
// It gathers the remote connection, the GGA position, the processing options,
// TLS and NTRIP 2, the local name and a manual caster entry into one
// connection record; offers the saved named configurations and the remote
// casters the table reader knows; fetches the remote mount point list
// without blocking (the poll timer asks the reader again every 3 s); and
// shows the remote table as a map or a text page in the desktop browser.
//
// OK creates the relay slot through the server's slot factory, starts it
// once and saves the relay slots; for an edited slot the new slot takes the
// old one's place in the relay list, keeping its alias, base number,
// account and ZIDE settings. The edited slot is held by QPointer from the
// opening, so a slot removed meanwhile is reported instead of replacing the
// wrong one. GUI thread only.
#pragma once

#include "caster/connection/casterconnectiondetails.h"
#include "model/casterentryfields.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class CasterTableReader;
class Console;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QDialogButtonBox;
class QRegularExpressionValidator;
class RelayCasterManagement;
class TheServer;
class relayBaseStation;

class RelayTableDialog : public QDialog
{
    Q_OBJECT
public:
    RelayTableDialog(bool newStream, int slotIndex, const QString &slotName, QWidget *parent = nullptr);
    ~RelayTableDialog() override;

    // Once before the dialog is shown; the reader is where known casters and
    // remote tables come from (none: no lookups).
    void initNewEntry(TheServer *server, Console *console, bool verbose, CasterTableReader *reader = nullptr);
    bool isManualCasterEntryChecked() const;
    QString manualCasterEntry() const { return m_manualCasterEntry; }

    // The record the dialog's fields describe.
    void fillConnectionDetails(CasterConnectionDetails *record) const;
    RelayCasterManagement *manager() const { return m_manager; }
    // How often a pending remote table is asked for again.
    static constexpr int kPollIntervalMs = 3000;

public slots:
    void accept() override;
    void reject() override;

    void onConfigurationIndexChanged(int index);
    void onMountPointIndexChanged(int index);
    void onCasterIndexChanged(int index);
    void onSendGGACheckBoxChecked(bool on);
    void onGetMpButtonClicked();
    void onMapButtonClicked();
    void onSaveConfigButtonClicked();
    void onRemoveButtonClicked();
    void on_chkBx_HideInCasterTable_clicked(bool on);
    void on_slowDataCheckBox_clicked(bool on);
    void on_addCasterEntryButton_clicked();
    void on_portEdit_editingFinished();
    void on_chkBxUseSSL_toggled(bool on);
    void on_chkBxUseManualCasterEntry_clicked(bool on);
    void on_chkBxUseSSL_clicked(bool on);
    void on_latitudeEdit_textChanged(const QString &text);
    void on_longitudeEdit_textChanged(const QString &text);
    void on_cancelButton_clicked();
    void on_tableButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    void loadFields();
    void setUpValidatorsAndConnections();
    void refreshConfigurationList(bool keepSelection);
    int configurationIndexForItem(int boxIndex) const;
    CasterEntryFields casterEntryFieldsForSlot() const;
    relayBaseStation *relayByName(const QString &name) const;
    bool createRelayStation();
    void stopLookup();
    void setWaitCursor(bool on);
    void log(const QString &text, int level) const;
    void setIntervalFromRate(int ms);
    void enablePosition(bool on);

    // Form.
    QComboBox *configurationComboBox = nullptr, *casterComboBox = nullptr, *mpComboBox = nullptr,
              *nmeaIntervalComboBox = nullptr, *slowCbBox = nullptr;
    QLineEdit *hostEdit = nullptr, *portEdit = nullptr, *userEdit = nullptr, *passwordEdit = nullptr,
              *latitudeEdit = nullptr, *longitudeEdit = nullptr, *heightEdit = nullptr, *vanityNameEdit = nullptr,
              *configurationEdit = nullptr;
    QPushButton *mpButton = nullptr, *cancelButton = nullptr, *mapButton = nullptr, *tableButton = nullptr,
                *addCasterEntryButton = nullptr, *saveConfigButton = nullptr, *removeButton = nullptr;
    QLabel *getMpLabel = nullptr, *lbManMsgType = nullptr;
    QCheckBox *sendGGACheckBox = nullptr, *parseCheckBox = nullptr, *loggingCheckBox = nullptr,
              *chkBx_HideInCasterTable = nullptr, *slowDataCheckBox = nullptr, *chkBxUseR2 = nullptr,
              *chkBxUseSSL = nullptr, *chkBxUseManualCasterEntry = nullptr;
    QPlainTextEdit *descriptionEdit = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QRegularExpressionValidator *m_hostValidator = nullptr, *m_userValidator = nullptr, *m_nameValidator = nullptr;

    RelayCasterManagement *m_manager = nullptr; // a child of the dialog
    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    CasterTableReader *m_reader = nullptr;
    QString m_ownerTag = QStringLiteral("GUI");
    QString m_nameTag;
    bool m_verbose = false;
    bool m_newStream = true;
    int m_slotIndex = 0;
    QString m_currentConfigName;
    int m_currentConfigIndex = -1;
    QTimer m_pollTimer;
    QString m_slotName;
    QString m_manualCasterEntry;
    bool m_cancelRequested = false;
    // The edited slot, from the opening on.
    QPointer<relayBaseStation> m_editedSlot;
    // The fetch of the remote mount point list.
    qint16 m_pollCount = 0;
    bool m_waitCursor = false;
    QStringList m_knownLines; // the reader's lines, in the order of the caster box
};
