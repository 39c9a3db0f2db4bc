/*
 * Lists the translations of one stream with their state and a Setup button per row, and carries
 * accepted set-ups over to the stream. A set-up dialog edits its own copy of the translation list.
 * When it finishes, a handler such as ecefFinished checks that the stream is still the bound one,
 * updates the row's cell and hands the edited list to applyIfChanged, where list and master switch
 * are stored together. Row numbers are the shared key: the order of kZideRows, the branches in
 * setUpDialog_BtnClicked and the setCell calls must agree. A timer refreshes the status line and
 * closes the dialog when the stream goes away.
 */
#include "ui/zidetransmaindialog.h"

#include "ui/zidetransecefdialog.h"
#include "ui/zidetransfamilydialog.h"
#include "ui/zidetranslastobsdialog.h"
#include "ui/zidetransmt1013dialog.h"
#include "ui/zidetransstationdialog.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"

#include "ui_zidetransmaindialog.h"

#include <QPushButton>
#include <QTableWidgetItem>
#include <QTimer>

const char ZideTransMainDialog::kHelpTopic[] = "kb/knowledge-base/zide-translate";

namespace {

// keyword is the name the stream's setting is looked up by; the last row has none. With setUp
// false the title is drawn faint, its tool tip is in italics and its button is disabled.
struct ZideRow
{
    const char *keyword;
    const char *title;
    const char *tip;
    bool setUp; // a set-up dialog exists for it
};

// MT1013's set-up is reached only by a direct call: the stream does not
// build the message yet.
const ZideRow kZideRows[] = {
    {"ECEF", "ECEC Adjustment", "Allows correcting the ECEF in MT1005/1006 message to a common datum", true},
    {"STATION", "Station Details",
     "Allows entering and changing details about the Base Station<br>Including antenna and receiver types and model "
     "numbers",
     true},
    {"LASTOBS", "Last Observation Flag",
     "Whenever an GNSS type of observation measurement has been filtered, correct the last entry flag", true},
    {"REMOVELEGL2", "Remove all L2 Obs content",
     "L2 content is removed from legacy messages (MT1004 becomes 1002, MT1012 becomes 1010).<br>For L1-only "
     "networks of low-cost receivers.",
     true},
    {"LEGACYtoMSM", "Legacy to MSM msg Conversion",
     "<nobr>Older style Legacy messages (1004/1012 etc.) </nobr><nobr>are expressed in <b>MSM</b> formats</nobr>", true},
    {"MSMtoLEGACY", "MSM to Legacy Msg Conversion",
     "<nobr>Translate MSM to <b>Legacy</b> messages types.</nobr><br><nobr>MSM3~7 into GPS MT1002/1004 and GLO "
     "MT1010/1012</nobr>",
     true},
    {"MT1013", "Create a MT1013 Sys Parms Msg",
     "<nobr>Create a System Parameters Message to add to stream (MT1013)</nobr>", false},
    {"MT1029", "Create an MT1029 Txt Msg", "<nobr>Create a Unicode Text String Message to add to stream (MT1029)</nobr>",
     false},
    {"MT4079", "Create an MT4079 TRVA Msg", "<nobr>Create selected TRVA Private Messages (MT4079)</nobr>", false},
    {"", "Placeholder", "Tell us of a specific need for a translation of your own", false},
};
constexpr int kRowCount = int(sizeof(kZideRows) / sizeof(kZideRows[0]));

} // namespace

ZideTransMainDialog::ZideTransMainDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ZideTransMainDialog)
{
    Q_INIT_RESOURCE(console);
    ui->setupUi(this);
    QTableWidget *t = ui->tblTransTable;
    t->setColumnCount(3);
    t->setHorizontalHeaderLabels({QStringLiteral("Active"), QStringLiteral("Translations"), QStringLiteral("Settings")});
    t->setColumnWidth(0, 53);
    t->setColumnWidth(1, 200);
    t->setColumnWidth(2, 80);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSortingEnabled(false);
}

ZideTransMainDialog::~ZideTransMainDialog()
{
    delete ui;
}

// Rows 0 to 8 have a keyword. The placeholder, row 9, and numbers out of range give an empty
// string.
QString ZideTransMainDialog::rowKeyword(int row)
{
    return row >= 0 && row < kRowCount - 1 ? QLatin1String(kZideRows[row].keyword) : QString();
}

// Needs a successful bind; otherwise the table stays unfilled and no timer is started. The state
// in each row comes from the stream's stored settings through isSetActive, not from the decoder's
// live switches.
void ZideTransMainDialog::setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup)
{
    if (!m_binding.bind(stream, lookup))
        return;
    setWindowTitle(QStringLiteral("Translation settings for: %1").arg(m_binding.displayName()));
    ui->chk_MasterOnOff->setChecked(stream->zide().isZideTransActive());
    for (int row = 0; row < kRowCount; ++row)
        addRow(row, kZideRows[row].setUp, row < kRowCount - 1 && isSetActive(row), QLatin1String(kZideRows[row].title),
               QLatin1String(kZideRows[row].tip));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideTransMainDialog::updateLabel);
    m_timer->start(950);
}

bool ZideTransMainDialog::isMasterOn() const
{
    return ui->chk_MasterOnOff->isChecked();
}

// Asks the stream's stored setting, not the table cell, so a state shown by setCell counts here
// only once applyIfChanged has stored it. Without a stream the answer is false.
bool ZideTransMainDialog::isSetActive(int row) const
{
    const QString keyword = rowKeyword(row);
    m_binding.trace(QStringLiteral("In zide_TransMainDialog::isSetActive given <b>%1</b>, got: <b>%2</b>").arg(row).arg(keyword),
                    6);
    ProcessStream *s = m_binding.stream();
    return s && s->zide().isTransSettingActive(keyword);
}

// Fills one row. A row that already has items only gets new texts and gives false, keeping its
// button and the button's connection; a new row is built whole and gives true. The button's
// enabled state is set at creation only.
bool ZideTransMainDialog::addRow(int row, bool setUpEnabled, bool active, const QString &title, const QString &toolTip)
{
    QTableWidget *t = ui->tblTransTable;
    if (row < t->rowCount() && t->item(row, 0)) {
        t->item(row, 0)->setText(active ? QStringLiteral("YES") : QStringLiteral("no"));
        t->item(row, 1)->setText(title);
        t->item(row, 1)->setToolTip(toolTip);
        return false;
    }
    if (t->rowCount() < row + 1)
        t->setRowCount(row + 1);
    t->setItem(row, 0, new QTableWidgetItem(active ? QStringLiteral("YES") : QStringLiteral("no")));
    auto *item = new QTableWidgetItem(title);
    if (setUpEnabled) {
        item->setToolTip(toolTip);
    } else {
        item->setToolTip(QStringLiteral("<i>%1</i>").arg(toolTip));
        item->setForeground(QColor(50, 80, 150, 40));
    }
    t->setItem(row, 1, item);
    auto *button = new QPushButton(QStringLiteral("Setup"));
    button->setObjectName(QStringLiteral("setup_%1").arg(row));
    button->setMaximumSize(60, 20);
    button->setToolTip(QStringLiteral("Display the setup Dialog for this translation"));
    button->setEnabled(setUpEnabled);
    // The row number is captured by value, so each button keeps its own row after the loop in
    // setProcessStream has moved on.
    connect(button, &QPushButton::clicked, this, [this, row]() { setUpDialog_BtnClicked(row); });
    t->setCellWidget(row, 2, button);
    return true;
}

QString ZideTransMainDialog::activeCell(int row) const
{
    const QTableWidgetItem *item = ui->tblTransTable->item(row, 0);
    return item ? item->text() : QString();
}

QString ZideTransMainDialog::statusText() const
{
    return ui->lbStatus->text();
}

// Changes only what the table shows; the stored settings change in applyIfChanged.
void ZideTransMainDialog::setCell(int row, bool on)
{
    if (QTableWidgetItem *item = ui->tblTransTable->item(row, 0))
        item->setText(on ? QStringLiteral("YES") : QStringLiteral("no"));
}

// Shows a message at the left and restarts the timer, so it stays for a full 950 ms before
// updateLabel replaces it with the stream's status at the right.
void ZideTransMainDialog::note(const QString &text)
{
    ui->lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->lbStatus->setText(text);
    if (m_timer)
        m_timer->start();
}

void ZideTransMainDialog::updateLabel()
{
    if (!m_binding.isBound())
        return;
    if (!m_binding.isCurrent()) {
        if (m_timer)
            m_timer->stop();
        // An open set-up is closed first. Its finished handler then sees a result other than
        // Accepted and leaves the stream alone, and only after that does this dialog close.
        if (m_setUp)
            m_setUp->reject();
        reject();
        return;
    }
    if (!m_binding.console())
        return;
    ui->lbStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->lbStatus->setText(m_binding.statusLine(QString()));
}

// Gives feedback only. The box is read by applyIfChanged when a set-up is accepted, and that is
// where it reaches the stream.
void ZideTransMainDialog::on_chk_MasterOnOff_clicked(bool checked)
{
    note(checked ? QStringLiteral("Selected translations are enabled.") : QStringLiteral("All translations are disabled."));
}

void ZideTransMainDialog::on_helpToolButton_clicked()
{
    emit helpRequested(QString::fromLatin1(kHelpTopic));
}

// Opens the set-up for a row and returns at once: open() shows the dialog window-modal without
// waiting for it, so the result arrives later through finished. The branches that open a dialog
// keep one order: create it, give it the stream, connect, remember it in m_setUp, open.
void ZideTransMainDialog::setUpDialog_BtnClicked(int row)
{
    m_binding.trace(QStringLiteral("In setUpDialog_BtnClicked (in row index %1 for %2)").arg(ordinalText(row), rowKeyword(row)),
                    6);
    ProcessStream *s = m_binding.stream();
    // One set-up at a time. Each works on its own copy of the whole list, so of two open together
    // the one accepted last would write over the other's change.
    if (!s || m_setUp)
        return;
    // These rows have no dialog and their buttons are disabled, so this answers a direct call with
    // a log line.
    if (row == 7 || row == 8) {
        m_binding.log(QStringLiteral("Start of %1 dialog").arg(rowKeyword(row)), 6);
        return;
    }
    if (row == 0) {
        m_binding.trace(QStringLiteral("Start ECEF dialog"), 6);
        auto *dialog = new ZideTransEcefDialog(this);
        dialog->setProcessStream(s, m_binding.lookup());
        // Checked before m_setUp is set, so the dialog can be deleted on the spot and the next
        // Setup click isn't held back.
        if (!dialog->isUsable()) {
            delete dialog;
            note(QStringLiteral("No RTCM 3 station data decoded yet: the ECEF set-up is not available."));
            return;
        }
        connect(dialog, &ZideTransEcefDialog::helpRequested, this, &ZideTransMainDialog::helpRequested);
        m_setUp = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            // deleteLater waits for the event loop, so the handler below can still read the form
            // from the dialog.
            dialog->deleteLater();
            ecefFinished(dialog, result);
        });
        dialog->open();
        return;
    }
    if (row == 1) {
        m_binding.trace(QStringLiteral("Start STATION dialog"), 6);
        auto *dialog = new ZideTransStationDialog(this);
        dialog->setProcessStream(s, m_binding.lookup());
        connect(dialog, &ZideTransStationDialog::helpRequested, this, &ZideTransMainDialog::helpRequested);
        m_setUp = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            dialog->deleteLater();
            stationFinished(dialog, result);
        });
        dialog->open();
        return;
    }
    if (row == 6) {
        m_binding.log(QStringLiteral("Start 'Sys Parms' MT1013 Edit dialog"), 6);
        m_binding.log(QStringLiteral("Note: This function still in development."), 6);
        auto *dialog = new ZideTransMt1013Dialog(this);
        dialog->setProcessStream(s, m_binding.lookup());
        connect(dialog, &ZideTransMt1013Dialog::helpRequested, this, &ZideTransMainDialog::helpRequested);
        m_setUp = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            dialog->deleteLater();
            if (result != QDialog::Accepted) {
                m_binding.log(QStringLiteral("The Edit 'Sys Parms' MT1013 dialog was cancelled."), 6);
                return;
            }
            m_binding.log(QStringLiteral("The 'Sys Parms' MT1013 message has been updated per your edits."), 6);
            const bool on = dialog->isMasterOn();
            m_binding.log(on ? QStringLiteral("Creating MT1013 (System parms and msg rates) has been set <b>Active</b> ")
                             : QStringLiteral("Creating MT1013 (System parms and msg rates) has been set <b>OFF</b>"),
                          6);
            setCell(6, on);
        });
        dialog->open();
        return;
    }
    if (row == 2) {
        m_binding.log(QStringLiteral("Start LASTOBS dialog"), 6);
        auto *dialog = new ZideTransLastObsDialog(this);
        dialog->setProcessStream(s, m_binding.lookup());
        connect(dialog, &ZideTransLastObsDialog::helpRequested, this, &ZideTransMainDialog::helpRequested);
        m_setUp = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            dialog->deleteLater();
            lastObsFinished(dialog, result);
        });
        dialog->open();
        return;
    }
    // Rows 3, 4 and 5 share one dialog class; any other number that gets this far, such as the
    // placeholder's 9, ends here.
    if (row < 3 || row > 5)
        return;
    static const char *const starts[] = {"Start REMOVELEGL2 dialog", "Start Legacy to MSM dialog",
                                         "Start MSM to Legacy to dialog"};
    // Row minus 3 is the Kind: 3 gives RemoveL2, 4 gives LegacyToMsm and 5 gives MsmToLegacy. The
    // same value indexes starts, so the enum, the table rows and these texts must keep one order.
    const auto kind = ZideTransFamilyDialog::Kind(row - 3);
    m_binding.log(QLatin1String(starts[kind]), 6);
    const Rtcm3Decoder &d = s->rtcm3Decoder();
    const bool live = kind == ZideTransFamilyDialog::RemoveL2      ? d.getRemoveL2()
                      : kind == ZideTransFamilyDialog::LegacyToMsm ? d.getLegacyToMsm()
                                                                   : d.getMsmToLegacy();
    auto *dialog = new ZideTransFamilyDialog(kind, this);
    dialog->setProcessStream(s, m_binding.lookup());
    // The decoder's live switch wins over the stored string.
    if (dialog->isActiveEnabled())
        dialog->setActiveChecked(live);
    m_setUp = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog, row](int result) {
        dialog->deleteLater();
        familyFinished(dialog, row, result);
    });
    dialog->open();
}

// Applies an accepted family set-up. The order matters: stream check, conflict check, then the
// decoder, the cell and the list, so a refused conversion leaves all three as they were.
void ZideTransMainDialog::familyFinished(ZideTransFamilyDialog *dialog, int row, int result)
{
    if (result != QDialog::Accepted || !checkCurrent())
        return;
    ProcessStream *s = m_binding.stream();
    const auto kind = dialog->kind();
    const bool on = dialog->isActiveChecked();
    // The two conversions undo each other: never both at once.
    if (on && kind != ZideTransFamilyDialog::RemoveL2) {
        const QString other = kind == ZideTransFamilyDialog::LegacyToMsm ? QStringLiteral("MSMtoLEGACY")
                                                                          : QStringLiteral("LEGACYtoMSM");
        // Asks the stored setting of the other conversion. With MSMtoLEGACY active, accepting
        // LEGACYtoMSM as active ends here with a note; accepting it as off never gets to this
        // test, since on is false.
        if (s->zide().isTransSettingActive(other)) {
            dialog->setActiveChecked(false);
            note(QStringLiteral("<font color=red><b>Not applied</b></font>: %1 is active; Legacy to MSM and MSM to "
                                "Legacy cannot both be active.")
                     .arg(other));
            return;
        }
    }
    const QStringList list = dialog->getTransList();
    Rtcm3Decoder &d = s->rtcm3Decoder();
    // Escaped because the log texts carry markup, and a stream name may hold characters that would
    // be read as part of it.
    const QString name = m_binding.displayName().toHtmlEscaped();
    switch (kind) {
    case ZideTransFamilyDialog::RemoveL2:
        d.setRemoveL2(on);
        m_binding.log(on ? QStringLiteral("Translating to remove L2 content is <b>Active</b>, Base Station <b>%1</b> will "
                                          "issue MT1002/1010, rather then MT1004/1012")
                               .arg(name)
                         : QStringLiteral("Translating to remove L2 content in <b>%1</b> is set <b>OFF</b> ").arg(name),
                      4);
        break;
    case ZideTransFamilyDialog::LegacyToMsm:
        d.setLegacyToMsm(on);
        // The message type is handed over even when the switch is off, so the decoder's type
        // follows the form in both cases.
        d.setMsmKind(dialog->getMsmType());
        m_binding.log(on ? QStringLiteral("Translating Legacy content to MSM is <b>Active</b>, Base Station <b>%1</b> will "
                                          "issue MSM messages, rather then MT1004/1012")
                               .arg(name)
                         : QStringLiteral("Translating Legacy content to MSM in <b>%1</b> is set <b>OFF</b> ").arg(name),
                      4);
        break;
    case ZideTransFamilyDialog::MsmToLegacy:
        d.setMsmToLegacy(on);
        d.setLegacyType(dialog->getLegacyType());
        m_binding.log(on ? QStringLiteral("Translating MSM content to Legacy is <b>Active</b>, Base Station <b>%1</b> will "
                                          "issue Legacy messages, rather then MT1004/1012")
                               .arg(name)
                         : QStringLiteral("Translating MSM content to Legacy in <b>%1</b> is set <b>OFF</b> ").arg(name),
                      4);
        break;
    }
    setCell(row, on);
    // The decoder was set directly above, so its switch is changed even if the list compares equal
    // and nothing is stored here.
    applyIfChanged(list);
}

// A stream can be removed or replaced while a set-up is open, so the handlers that write to it
// call this first. On false the reason is already in the log and the caller just returns.
bool ZideTransMainDialog::checkCurrent()
{
    if (m_binding.isCurrent())
        return true;
    m_binding.log(QStringLiteral("The stream <b>%1</b> was removed or replaced while its translation dialog was "
                                 "open; nothing was changed.")
                      .arg(m_binding.displayName().toHtmlEscaped()),
                  4);
    return false;
}

// Reports the new state, then stores the list. The log comes first, so an accepted set-up is
// reported even if the list turns out unchanged.
void ZideTransMainDialog::ecefFinished(ZideTransEcefDialog *dialog, int result)
{
    if (result != QDialog::Accepted || !checkCurrent())
        return;
    const QString name = m_binding.displayName().toHtmlEscaped();
    const bool on = dialog->isNewDataActive();
    if (on)
        m_binding.log(QStringLiteral("Translating the ECEF position has been set <b>Active</b>, Base Station <b>%1</b> "
                                     "has been offset by: <b>%2</b>, Change in AntHt: <b>%3</b>")
                          .arg(name, dialog->offsetDistanceText().toHtmlEscaped(),
                               dialog->antennaHeightChangeText().toHtmlEscaped()),
                      4);
    else
        m_binding.log(QStringLiteral("Translating the ECEF position for <b>%1</b> has been set <b>OFF</b> (Base Station "
                                     "is not offset)")
                          .arg(name),
                      4);
    setCell(0, on);
    // The send interval comes with the string's MaxRate item when it is applied.
    if (applyIfChanged(dialog->getTransList())) {
        // The counts of 1005 and 1006, the messages whose ECEF position this translation corrects,
        // start afresh only when something was stored; accepting without a change keeps them.
        ProcessStream *s = m_binding.stream();
        s->rtcm3Decoder().resetMsgCount(1005);
        s->rtcm3Decoder().resetMsgCount(1006);
    }
}

void ZideTransMainDialog::stationFinished(ZideTransStationDialog *dialog, int result)
{
    if (result != QDialog::Accepted || !checkCurrent())
        return;
    const bool on = dialog->isMasterOn();
    m_binding.log(on ? QStringLiteral("Translating of Base Station setup details has been set <b>Active</b> ")
                     : QStringLiteral("Translating of Base Station setup details has been set <b>OFF</b>"),
                  4);
    setCell(1, on);
    ProcessStream *s = m_binding.stream();
    // This flag is compared and stored apart from the translation list, because applyIfChanged
    // looks only at the list and the master switch and would not notice a change in it.
    if (dialog->isForceEmptyMT1230() != s->zide().getForceEmptyMT1230())
        s->zide().setForceEmptyMT1230(dialog->isForceEmptyMT1230());
    applyIfChanged(dialog->getTransList());
}

void ZideTransMainDialog::lastObsFinished(ZideTransLastObsDialog *dialog, int result)
{
    if (result != QDialog::Accepted || !checkCurrent())
        return;
    const bool on = dialog->isTransOn();
    // getLast takes the code from the ticked box. NONE with the switch on is still accepted and
    // passed on; only the log text differs.
    const QString code = dialog->getLast();
    if (on)
        m_binding.log(code == QLatin1String("NONE")
                          ? QStringLiteral("Translation Active, but no GNSS type selected, has no effect.")
                          : QStringLiteral("Translation Active, last Obs msgs flag set for <b>%1</b>").arg(code),
                      4);
    setCell(2, on);
    applyIfChanged(dialog->getTransList());
}

// Gives true only if the stream was written to. Lists that differ just in order, with the master
// box unchanged, give false: A, B against B, A is no change. A changed master box alone is enough
// to store both.
bool ZideTransMainDialog::applyIfChanged(const QStringList &list)
{
    ProcessStream *s = m_binding.stream();
    if (!s)
        return false;
    // A set-up writes its string back at the end of the list: the same
    // strings in another order change nothing for the stream.
    auto sorted = [](QStringList l) {
        // Sorts the by-value copy, so the list stored below keeps the order it was given in.
        // Duplicates count: A, A differs from a single A.
        l.sort(Qt::CaseSensitive);
        return l;
    };
    if (sorted(list) == sorted(s->zide().getZideTransList()) && isMasterOn() == s->zide().isZideTransActive())
        return false;
    s->zide().setZideTransList(list);
    s->zide().setZideTransActive(isMasterOn());
    return true;
}
