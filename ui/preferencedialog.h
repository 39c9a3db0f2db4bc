// The caster-wide preferences: the home location the serial stations
// publish, the operator's public contact, the caster table replies, the web
// pages offered, the Web API's admin login and access, and a set of
// switches. Filled from the server when made; Save writes the keys the
// server reads at start (the admin strings as Base64) and the opener then
// hands the values to the server. A few controls act at once (retry rate,
// decode errors, table layout and truncation) and keep their effect when
// the dialog is cancelled.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TheServer;

class PreferenceDialog : public QDialog
{
    Q_OBJECT
public:
    PreferenceDialog(QWidget *parent, TheServer *server);

    // The opener's IP mapping of caster 1 (dialog, then saved settings).
    void setIpMappingAction(std::function<void()> action) { m_ipMapping = std::move(action); }

    // The values the opener hands to the server, as shown.
    QString text(const char *objectName) const;
    bool isChecked(const char *objectName) const;
    int rejectThreshold() const;
    // The selected retry item's hours in milliseconds; one hour without one.
    qint64 slowRetryMs() const;

    // The retry item shown for an interval: the largest item not above its
    // whole hours ("1 Hour" below one hour).
    static int retryIndexFor(qint64 intervalMs);

    // Save: the Misc keys, then closes as accepted.
    void accept() override;

private:
    void buildForm();
    // The form's parts, made in the order of the keyboard's tab order.
    QLayout *buildContactColumn();
    QLayout *buildRepliesColumn();
    QLayout *buildApiColumn();
    QGroupBox *buildMiscGroup();
    QLayout *buildButtonRow();
    void fillFromServer();
    void showApiNote(bool on);
    void generate(QLineEdit *field, const QString &note, const QString &value);
    void editStaff();
    // The staff count and its tool tip, from the customer store's list.
    void refreshStaffLabel();
    void isoHelp();
    void log(const QString &text, int level) const;

    TheServer *m_server = nullptr;
    std::function<void()> m_ipMapping;
    QGroupBox *m_apiGroup = nullptr;
    QLabel *m_apiNote = nullptr;
    QComboBox *m_retry = nullptr;
    QSpinBox *m_threshold = nullptr;
};
