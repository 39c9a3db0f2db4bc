// The connection event viewer: the twin of LogViewer for reviewing past user
// and base-station connections. It loads the same weekly log files, filters
// by base station, user account and IP (each matched against its own field),
// may skip anonymous users, and keeps the client connection records by user
// besides the stream charts.
#pragma once

#include "ui/logviewer.h"

class QTabWidget;
class QTextBrowser;

class EventViewer : public LogViewerBase
{
    Q_OBJECT
public:
    EventViewer(const LogViewerContext &context, QWidget *parent = nullptr);

    QGroupBox *filterGroup() const { return m_filterGroup; }
    QCheckBox *baseFilterBox() const { return m_baseFilterBox; }
    QCheckBox *userFilterBox() const { return m_userFilterBox; }
    QCheckBox *ipFilterBox() const { return m_ipFilterBox; }
    QLineEdit *baseFilterEdit() const { return m_baseFilterEdit; }
    QLineEdit *userFilterEdit() const { return m_userFilterEdit; }
    QLineEdit *ipFilterEdit() const { return m_ipFilterEdit; }
    QCheckBox *skipAnonymousBox() const { return m_skipAnonymousBox; }
    QTabWidget *tabs() const { return m_tabs; }

public slots:
    void onGoButtonPressed();
    void onBrowseFileButtonPressed();
    void onFilePeriodComboChanged(int index);
    void onBaseFilterTextDone(const QString &text);
    void onUserFilterTextDone(const QString &text);
    void onIpFilterTextDone(const QString &text);

protected:
    LogLoadOptions loadOptions() const override;
    void afterLoad() override;
    QList<QWidget *> loadControls() const override;
    QString baseTitle() const override;
    void showProgress(int fileNumber, int fileCount, qint64 read, qint64 size) override;
    void clearLogData() override;

private:
    // The caution box before a run without an effective filter; true to go on.
    bool confirmUnfiltered();

    QTabWidget *m_tabs = nullptr;
    QGroupBox *m_filterGroup = nullptr;
    QCheckBox *m_baseFilterBox = nullptr, *m_userFilterBox = nullptr, *m_ipFilterBox = nullptr,
              *m_skipAnonymousBox = nullptr;
    QLineEdit *m_baseFilterEdit = nullptr, *m_userFilterEdit = nullptr, *m_ipFilterEdit = nullptr;
};
