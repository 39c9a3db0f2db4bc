// The four pages of the relayed-stream wizard: how to start (from scratch,
// a saved configuration or a known caster), the remote caster and its mount
// point (the list fetched with retries), the GGA, naming and processing
// options, and the closing page with the configuration name.
#pragma once

#include "ui/wizardconfigpage.h"

#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;

// The wizard's page ids.
enum RelayedWizardPage { RelayedIntroId = 0, RelayedCasterId, RelayedAdditionalId, RelayedCompleteId };

class RelayedIntroPage : public ConfigWizardPage
{
    Q_OBJECT
public:
    explicit RelayedIntroPage(QWidget *parent = nullptr);
    int nextId() const override { return RelayedCasterId; }

protected:
    void buildPage() override;
    void fillContents() override;

private:
    QRadioButton *m_new = nullptr, *m_configuration = nullptr, *m_knownCaster = nullptr;
    QComboBox *m_configurations = nullptr, *m_knownCasters = nullptr;
};

class RelayedCasterPage : public ConfigWizardPage
{
    Q_OBJECT
public:
    // The fetch of a table not loaded yet is asked again this many times.
    static constexpr int kRetries = 4;

    explicit RelayedCasterPage(QWidget *parent = nullptr);
    ~RelayedCasterPage() override;
    int nextId() const override { return RelayedAdditionalId; }
    void initializePage() override;
    void cleanupPage() override;
    bool isComplete() const override;
    // The pause between two asks; tests shorten it.
    void setRetryInterval(int ms) { m_retryIntervalMs = ms; }
    // Stops the retries and gives the normal cursor back.
    void stopFetch();

public slots:
    void onMountPtButtonClicked();

protected:
    void buildPage() override;

private:
    void setBusy(bool on);

    QLineEdit *m_host = nullptr, *m_port = nullptr, *m_user = nullptr, *m_password = nullptr;
    QComboBox *m_mountPts = nullptr;
    QLabel *m_status = nullptr;
    QCheckBox *m_secure = nullptr;
    // A child of the page, so that whoever holds the page (a test) can follow the asks it times.
    QTimer m_retryTimer {this};
    int m_retryIntervalMs = 3000;
    int m_retries = 0;
    bool m_busy = false;
};

class RelayedAdditionalPage : public ConfigWizardPage
{
    Q_OBJECT
public:
    explicit RelayedAdditionalPage(QWidget *parent = nullptr);
    int nextId() const override { return RelayedCompleteId; }
    void initializePage() override;

public slots:
    void onSendGGACheckBoxClicked(bool on);

protected:
    void buildPage() override;

private:
    QCheckBox *m_sendGga = nullptr, *m_parse = nullptr, *m_logging = nullptr;
    QComboBox *m_interval = nullptr;
    QLineEdit *m_latitude = nullptr, *m_longitude = nullptr, *m_height = nullptr, *m_vanityName = nullptr;
    QPlainTextEdit *m_description = nullptr;
};

class RelayedCompletePage : public ConfigWizardPage
{
    Q_OBJECT
public:
    explicit RelayedCompletePage(QWidget *parent = nullptr);
    int nextId() const override { return -1; }
    void initializePage() override;
    bool validatePage() override;

protected:
    void buildPage() override;
    void fillContents() override;

private:
    QLabel *m_label = nullptr;
    QCheckBox *m_save = nullptr;
    QLineEdit *m_name = nullptr;
};
