/*
 * Lets the operator edit which mount points the base tracker watches, with most of the working
 * state held in the tracker itself. Picking, clearing and adding all go straight into the
 * tracker's list, while the off-line time waits in the spin box until saveData() or resetData()
 * hands it over. After a change the code ends in updateMountPtListLabel(), which sorts the list
 * and rewrites the status text. The form is set up first, then a snapshot is taken, and a cancel
 * plays that snapshot back into the tracker.
 */
#include "ui/mountptstracker.h"

#include "alerts/alertengine.h"
#include "alerts/basetracker.h"
#include "caster/server/namechecks.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/htmlform.h"
#include "foundation/labels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace {
// Mount point names go into rich text labels and console entries, so characters such as < or &
// have to be turned into entities first.
QStringList escaped(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << n.toHtmlEscaped();
    return out;
}
} // namespace

// The tracker is held by reference and not owned, so it has to outlive this dialog.
MountPtsTracker::MountPtsTracker(BaseTracker &tracker, QWidget *parent) : UserDataDialog(parent), m_tracker(tracker)
{
}

void MountPtsTracker::setUpDialog()
{
    // The setup record holds only the addresses of these two lists, so they must stay in scope
    // until setUp() has returned.
    QStringList items{QStringLiteral("aMountPt"), QStringLiteral("aMountPt2")};
    QStringList tips = items;
    UserDataSetup s;
    s.title = QStringLiteral("Monitored Base Stations List");
    s.prompt = QStringLiteral("<nobr>Bases listed here will result in a warning eMail whenever they are offline</nobr>");
    s.subText = QStringLiteral("<nobr>Use this dialog to select the Base Stations (by MountPt name) you wish to have "
                               "monitored</nobr> <nobr>and set the period of time (in Seconds) they must be offline "
                               "before an eMail alert is sent.</nobr>");
    s.statusText = QStringLiteral("<br><br><i>A list of the tracked Base Stations will be shown here</i><br><br>");
    s.textMode = true;
    s.maxLength = 45;
    s.comboItems = &items;
    s.comboToolTips = &tips;
    s.uniformItemSizes = true;
    s.spinMinimum = 15;
    s.spinMaximum = 7200;
    s.spinValue = 300;
    s.placeholder = QStringLiteral("Enter MountPts here, or select from the combo");
    s.startHidden = true;
    setUp(s);

    QSpinBox *spin = spinBox();
    spin->setSuffix(QStringLiteral(" sec"));
    // One step is two minutes: from 300 seconds it leads to 420 or 180. Values in between can
    // still be typed.
    spin->setSingleStep(120);
    spin->setVisible(true);
    spin->setEnabled(true);
    // Names are only picked from the combo.
    lineEdit()->setVisible(false);
    valueName1()->setText(QStringLiteral("MountPt Name: "));
    valueName2()->setText(QStringLiteral("Time Offline Before Triggering a Warning: "));
    valueName2()->setVisible(true);
    valueName2()->setEnabled(true);

    struct Action
    {
        QString text, tip;
        void (MountPtsTracker::*slot)();
    };
    // Each entry ties a caption and a tip to the slot that its button runs. The base dialog
    // numbers its buttons from 1, so entry 0 goes to button 1.
    const Action actions[3] = {
        {QStringLiteral("Clear All"), QStringLiteral("Remove all Base Stations from the list."),
         &MountPtsTracker::on_MountPtTracking_ClearAll},
        {QStringLiteral("Add All"),
         QStringLiteral("Add every Base Station to the list.<br><br><b>USE CAUTION</b>: Many Base Stations are simply "
                        "not reliable and should not be tracked in this way. <br>Doing this can result in many eMails "
                        "being sent."),
         &MountPtsTracker::on_MountPtTracking_AddAll},
        {QStringLiteral("Print"), QStringLiteral("Print the list to the console log."),
         &MountPtsTracker::on_MountPtTracking_Print},
    };
    for (int i = 0; i < 3; ++i) {
        QPushButton *b = button(i + 1);
        b->setText(actions[i].text);
        b->setToolTip(actions[i].tip);
        b->setVisible(true);
        connect(b, &QPushButton::clicked, this, actions[i].slot);
    }
    infoButton()->setVisible(true);
    connect(infoButton(), &QToolButton::clicked, this, &MountPtsTracker::openHelpPage);

    QComboBox *combo = comboBox();
    combo->setToolTip(QStringLiteral("Select the mountPts that will be tracked"));
    combo->setMinimumWidth(40);
    // Only a choice of the operator adds a name, not a refill of the list.
    connect(combo, &QComboBox::textActivated, this, &MountPtsTracker::addMountPtToTrackedList);

    // The Set-Blank box serves as the resume-notice switch here; its own
    // handler would blank the line and overwrite the list label.
    QCheckBox *resume = setBlankCheckBox();
    // This removes every connection from the box to this dialog, so it has to come before the
    // toggled connection made below, which would otherwise be lost too.
    disconnect(resume, nullptr, this, nullptr);
    resume->setText(QStringLiteral("eMail\non data\nResume"));
    resume->setToolTip(QStringLiteral("<nobr>When checked, an eMail is sent whenever</nobr> <nobr>an Offline Base "
                                      "resumes sending.</nobr>"));
    resume->setChecked(true);
    resume->setEnabled(true);
    resume->setVisible(true);
    // The box was checked before its toggled signal was connected, so the tracker has to be told
    // directly that the notice is on.
    m_tracker.setResumeNotice(true);
    connect(resume, &QCheckBox::toggled, this, [this](bool on) { m_tracker.setResumeNotice(on); });

    setCheckBox(true, QStringLiteral("Load All\nPush-In\nReservations"),
                QStringLiteral("<nobr>When checked, all PUSH-In reservation</nobr> <nobr>MountPt names are also loaded "
                               "to the combo.</nobr>"),
                false, true);
    // A click reloads the names; setting the box from code does not, because clicked is not
    // emitted then.
    connect(userCheckBox(), &QCheckBox::clicked, this, &MountPtsTracker::updateMountPts);

    // The core loaded the stored list and threshold at start and has kept
    // them since; the form shows what it watches now.
    spinBox()->setValue(m_tracker.thresholdSecs());
    // Only the label is brought up to date here. The combo gets the current mount points when
    // updateMountPts() runs.
    updateMountPtListLabel();
    adjustSize();
}

// The threshold is taken from the spin box, not from the tracker, so setUpDialog() must have
// filled the form before. Without a snapshot, resetData() would restore an empty list and 300
// seconds.
void MountPtsTracker::keepSnapshot()
{
    m_savedMonitored = m_tracker.monitored();
    m_savedThreshold = spinBox()->value();
}

QString MountPtsTracker::infoText() const
{
    return statusLabel()->text();
}

// Collects the names afresh and refills the combo, with push-in reservations when the box is
// checked. Without a server the collected lists stay empty, and so do the combo's names and the
// candidates for Add All. The tracked list itself keeps its members.
void MountPtsTracker::updateMountPts()
{
    setStatusText(QStringLiteral("<i>Reloading... </i>"));
    QStringList picks, details, bases;
    if (TheServer *server = m_tracker.engine().server())
        server->nameChecks().collectMountPtNames(&picks, &details, &bases, false, userCheckBox()->isChecked(),
                                                 false);
    // Stored before the refill changes the local lists, so Add All does not meet the blank choice.
    m_candidateNames = picks;
    m_extraNames = details;
    // The combo gets its own copies: the refill puts an empty choice first.
    setComboItems(&picks, &details, nullptr, true);
    updateMountPtListLabel();
}

void MountPtsTracker::syncTrackedList()
{
    m_tracker.syncTrackedList();
}

// The list needs no copying here, since each edit has already reached the tracker. Only the
// threshold is still waiting in the form.
void MountPtsTracker::saveData()
{
    m_tracker.setThresholdSecs(spinBox()->value());
    m_tracker.saveSettings();
}

// The tracker gets the old list before updateMountPts() runs, because the label written at its end
// is built from the tracker.
void MountPtsTracker::resetData()
{
    m_tracker.setMonitored(m_savedMonitored);
    spinBox()->setValue(m_savedThreshold);
    m_tracker.setThresholdSecs(m_savedThreshold);
    updateMountPts();
}

// The text returned by the call takes the place of the base list in the status area until the
// label is next updated.
void MountPtsTracker::openHelpPage()
{
    if (TheServer *server = m_tracker.engine().server())
        setStatusText(server->labels().openKnowledgeBasePage(QStringLiteral("kb/knowledge-base/automatic-error-reports")));
}

void MountPtsTracker::on_MountPtTracking_ClearAll()
{
    m_tracker.setMonitored(QStringList());
    updateMountPts();
}

// Replaces the list instead of extending it: a tracked base that is not among the current
// candidates drops out. Notes after a name are cut off, as for a single pick.
void MountPtsTracker::on_MountPtTracking_AddAll()
{
    QStringList names;
    for (const QString &name : qAsConst(m_candidateNames))
        names << firstWord(name);
    m_tracker.setMonitored(names);
    updateMountPts();
}

void MountPtsTracker::on_MountPtTracking_Print()
{
    Console *console = m_tracker.engine().console();
    if (!console)
        return;
    // Prints the list as the tracker holds it, but the seconds as the spin box shows them, even
    // when they are not saved yet. All three texts go into one arg() call, so a percent sign and
    // digit inside a name are not taken for a marker.
    const QStringList list = m_tracker.monitored();
    const QString text = list.isEmpty()
        ? QStringLiteral("There are <b>No</b> Base Stations are being monitored.")
        : QStringLiteral("The following <b>%1</b> Base Stations are being monitored:<br><br>%2<br><br>If any are "
                         "off-line for more than <b>%3</b> seconds, it will be reported by eMail.")
              .arg(QString::number(list.size()),
                   joinWithBreaks(escaped(list), 6, QStringLiteral(",&nbsp;&nbsp;  "),
                                  QStringLiteral("<br>&nbsp;&nbsp;&nbsp;")),
                   QString::number(spinBox()->value()));
    console->addEntry(QStringLiteral("ARpts"), QStringLiteral("ARpts"), text, false, 2, 0);
}

// Does more than show text: the sorted order is written back to the tracker, so the stored list
// and the printout follow it. Sorting is by character code, which puts capitals before small
// letters. Up to 100 names are spelled out, and from 101 on only their number appears.
void MountPtsTracker::updateMountPtListLabel()
{
    QStringList list = m_tracker.monitored();
    std::sort(list.begin(), list.end());
    m_tracker.setMonitored(list);
    const int n = list.size();
    if (n == 0)
        setStatusText(QStringLiteral("A list of the monitored Base Stations will be shown here.<br>Select the Bases "
                                     "from the combo control above."));
    else if (n <= kMaxNamesShown)
        setStatusText(QStringLiteral("Monitored: <font color=blue>%1</font> (%2&nbsp;Base%3)<br>")
                          .arg(escaped(list).join(QStringLiteral(", ")), QString::number(n),
                               n >= 2 ? QStringLiteral("s") : QString()));
    else
        setStatusText(QStringLiteral("There are <b>%1</b> Base Stations being monitored.<br>(Press 'Print' to see a "
                                     "list displayed on the console.)")
                          .arg(n));
}

void MountPtsTracker::addMountPtToTrackedList(const QString &text)
{
    // Combo entries may carry notes after the name (an arrow, an alias);
    // the list holds bare names, as loading and Add All make them, so a
    // base is never listed twice and its off-line record stays matched.
    const QString name = firstWord(text.trimmed());
    // The combo's blank choice ends as an empty name and is dropped here, as is a base that is
    // already listed.
    QStringList list = m_tracker.monitored();
    if (name.isEmpty() || list.contains(name))
        return;
    list << name;
    m_tracker.setMonitored(list);
    updateMountPtListLabel();
}
