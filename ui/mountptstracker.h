// The "Monitored Base Stations List" dialog: the operator picks the base
// stations (by mount point name) that the base tracker watches, and the
// seconds of silence before a base is mailed about. Names are picked from
// the current mount points (push-in reservations too on request); Clear
// All, Add All and Print act on the whole list. OK saves list and
// threshold; Cancel puts both back as they were when the dialog opened.
//
// The detection and the two settings stay in the core BaseTracker, which
// runs without a display; this form only edits them.
#pragma once

#include "ui/userdatadialog.h"

#include <QStringList>

class BaseTracker;

class MountPtsTracker : public UserDataDialog
{
    Q_OBJECT
public:
    // The list label names at most this many bases; past it, their number.
    static constexpr int kMaxNamesShown = 100;

    MountPtsTracker(BaseTracker &tracker, QWidget *parent = nullptr);

    // Fills the form once, from the tracker's list and threshold.
    void setUpDialog();
    // Remembers list and threshold, for Cancel.
    void keepSnapshot();

    QStringList candidateNames() const { return m_candidateNames; }
    QStringList extraNames() const { return m_extraNames; }
    // The current list label.
    QString infoText() const;

public slots:
    void updateMountPts();
    void syncTrackedList();
    void saveData();
    void resetData();
    void openHelpPage();
    void on_MountPtTracking_ClearAll();
    void on_MountPtTracking_AddAll();
    void on_MountPtTracking_Print();
    void updateMountPtListLabel();
    void addMountPtToTrackedList(const QString &text);

private:
    BaseTracker &m_tracker;
    QStringList m_savedMonitored;
    int m_savedThreshold = 300;
    QStringList m_candidateNames;
    QStringList m_extraNames;
};
