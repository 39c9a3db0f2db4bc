/*
 * Shows one stream's way from input through parse, filter, add and translate to output, and lets
 * the operator change it. setUp comes first: it takes the stream, a copy of its record, the
 * console and the tags, and starts a timer. Each tick runs updateDisplay for the live texts, which
 * calls updateStaticText now and then for what follows from settings. The filter, add and
 * translate buttons hand the work to ZideActions, whose answer comes back through afterZideChange;
 * the parse button and the log and delay controls act on the stream directly and then call
 * saveSettings.
 */
#include "ui/zidemaindialog.h"

#include "ui/zideactions.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

#include "ui_zidemaindialog.h"

#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QTimer>

namespace {

const char kIcons[] = ":/icon/resources/zide_icons/";

// The name goes in without folder or extension, as in "ZIDE_Add_on". QIcon reports no error for a
// path that does not exist, so a misspelt name just leaves a button without a picture.
QIcon zideIcon(const char *name)
{
    return QIcon(QLatin1String(kIcons) + QLatin1String(name) + QLatin1String(".ico"));
}

// Short names, and names that break anyway, show in bold; a long name
// without a place to break stays in normal weight so the box keeps its size.
QString boldName(const QString &text, int minLength)
{
    // With a minimum length of 10, a name of 9 letters is bold, one of 10 letters is not, and
    // "NORTH-STATION" is bold at 13 because of the hyphen.
    const bool breaks = text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('-'))
                        || text.contains(QLatin1Char('_')) || text.contains(QLatin1Char('\t'));
    return (text.size() < minLength || breaks) ? QStringLiteral("<b>%1</b>").arg(text) : text;
}

// Finds the raw TCP server behind a record by its base number. The result is null when the server,
// registry, record or slot is missing or the slot holds another kind of object, so callers must
// test it.
RawTcpServer *rawTcpSlotOf(TheServer *server, const MountPt *mp)
{
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    if (!registry || !mp)
        return nullptr;
    const int i = registry->indexOfBaseNumber(StreamSlotRegistry::RawTcp, mp->baseNumberText());
    StreamSlot *slot = i >= 0 ? registry->at(StreamSlotRegistry::RawTcp, i) : nullptr;
    return slot ? qobject_cast<RawTcpServer *>(slot->slotObject()) : nullptr;
}

} // namespace

ZideMainDialog::ZideMainDialog(ZideActions *actions, QWidget *parent)
    : QDialog(parent), ui(new Ui::ZideMainDialog), m_actions(actions)
{
    // Registers the compiled-in icons by hand, because a linker may drop the automatic
    // registration when resources sit in a static library.
    Q_INIT_RESOURCE(zide);
    ui->setupUi(this);
    // The form's layout names ("top-low", "bot-high", ...) are no texts for
    // the operator: the labels stay empty until the stream fills them.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->text().startsWith(QLatin1String("top-")) || label->text().startsWith(QLatin1String("bot-")))
            label->clear();
    }
    // The order matters: an item's index is used as the logging point number, with 0 for no
    // logging. Adding the first item already emits currentIndexChanged, and the slot returns
    // because no stream is set yet.
    for (const char *item : {"None", "Raw Input", "Post Parsed", "Post Filtered", "Post Add", "Post Translate",
                             "Final Output"})
        ui->cboWhereLog->addItem(QLatin1String(item));
    ui->btn_Parse->setIcon(zideIcon("ZIDE_Parse_norm"));
    ui->btn_Filter->setIcon(zideIcon("ZIDE_Filter_norm"));
    ui->btn_Add->setIcon(zideIcon("ZIDE_Add_norm"));
    ui->btn_Translate->setIcon(zideIcon("ZIDE_Trans_norm"));
    ui->btn_Parse->setCheckable(false);
}

ZideMainDialog::~ZideMainDialog()
{
    delete ui;
}

QString ZideMainDialog::labelText(const QString &name) const
{
    const QLabel *label = findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

void ZideMainDialog::log(const QString &text, int level, int type) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, type);
}

// Logs in verbose mode only; "on_btn_Add_clicked" gives "ZIDE dialog, In on_btn_Add_clicked()".
void ZideMainDialog::trace(const char *slot) const
{
    if (m_verbose)
        log(QStringLiteral("ZIDE dialog, In %1()").arg(QLatin1String(slot)), 2);
}

// Compares the stream the lookup now gives for the copied record with the one the dialog holds.
// The null test on m_stream has to come first: the lookup gives null for a removed record, and two
// nulls would compare equal. byRecord is tested too, because calling an empty std::function
// throws.
bool ZideMainDialog::isCurrent() const
{
    if (!m_stream || !m_mountPt || !m_actions || !m_actions->streams().byRecord)
        return false;
    return m_actions->streams().byRecord(m_mountPt.get()) == m_stream.data();
}

// Call once per dialog: each call with a stream makes another timer, and a null stream changes
// nothing. The record copy is made even when the stream has no record, so m_mountPt is set
// whenever m_stream is, and other methods rely on that. A push-out target changes the title, the
// input name and the state text.
void ZideMainDialog::setUp(ProcessStream *stream, bool verbose, MountPt *pushOutTarget)
{
    if (!stream)
        return;
    m_stream = stream;
    m_console = stream->getConsole();
    m_ownerTag = stream->getLogOwnerTag();
    m_mountTag = stream->getLogMountTag();
    m_mountPt.reset(new MountPt);
    if (stream->getMountPt())
        m_mountPt->assignFrom(stream->getMountPt());
    m_pushOutTarget = pushOutTarget;
    m_verbose = verbose;
    const QString title =
        pushOutTarget ? QStringLiteral("P.F.A.T. Settings for: %1 which is Pushed out from: %2")
                            .arg(pushOutTarget->displayName(), m_mountPt->displayName())
                      : QStringLiteral("P.F.A.T. Settings for: %1 stream").arg(m_mountPt->displayName());
    switch (m_mountPt->type()) {
    case MountPtType::RawTcp:
        ui->btn_Input->setIcon(zideIcon("ZIDE_InputTCP-IP"));
        break;
    case MountPtType::Serial:
        ui->btn_Input->setIcon(zideIcon("ZIDE_InputSerial"));
        break;
    default:
        ui->btn_Input->setIcon(zideIcon("ZIDE_InputNTRIP"));
    }
    ui->btRegister->setVisible(m_mountPt->type() == MountPtType::PushIn);
    ui->btRegister->setEnabled(false);
    setWindowTitle(title);
    updateStaticText();
    ui->lbStatus->setText(QStringLiteral("Setup complete."));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZideMainDialog::updateDisplay);
    // The first update runs when control returns to the event loop. updateDisplay writes nothing
    // while the dialog is hidden, so the dialog must be shown by then for its live texts to appear
    // before the first tick.
    m_timer->start(9800);
    // The live texts come at once, not with the first tick ten seconds on.
    QTimer::singleShot(0, this, &ZideMainDialog::updateDisplay);
}

// show() does nothing for a window already visible behind others, so it is activated and raised as
// well.
void ZideMainDialog::showAndRaise()
{
    show();
    activateWindow();
    raise();
}

// Needs a live stream, which updateStaticText tests before calling. The first match decides.
// "unknown" is given only after bytes arrived and an analysis was started and ended; with no
// bytes, or while the analysis still runs, the text is "No Msgs Decoded".
QString ZideMainDialog::parsedAsText() const
{
    ProcessStream *s = m_stream.data();
    if (!s->isParsing())
        return QStringLiteral("none");
    if (s->isRtcm3())
        return QStringLiteral("RTCM 3.x");
    if (s->isRtcm2())
        return QStringLiteral("RTCM 2.x");
    if (s->isUblox())
        return QStringLiteral("uBlox");
    if (s->getBytesIn() > 0 && s->isAnalysisStarted() && !s->isInAnalysis())
        return QStringLiteral("unknown");
    return QStringLiteral("No Msgs Decoded");
}

// The result is HTML, so the display name and the connection are escaped. A raw TCP record shows
// the peer address its server slot reports, or nothing when no slot is found; other types use the
// record's own connection text.
QString ZideMainDialog::sourceToolTipText() const
{
    ProcessStream *s = m_stream.data();
    if (!s || !m_mountPt)
        return QString();
    QString connection;
    if (m_mountPt->type() == MountPtType::RawTcp) {
        if (RawTcpServer *slot = rawTcpSlotOf(m_actions ? m_actions->server() : nullptr, m_mountPt.get()))
            connection = slot->getPeerAddressText();
    } else {
        // Relay and push-out passwords never show.
        connection = m_mountPt->connectionText(true, true, false, false);
    }
    QString text = QStringLiteral("<nobr>Source: &nbsp;&nbsp; <b>%1</b>&nbsp;&nbsp; [Type: %2]&nbsp;</nobr><br><nobr>"
                                  "Connection: &nbsp;&nbsp; %3</nobr><br><nobr>Up time: &nbsp;&nbsp; %4 &nbsp;&nbsp; "
                                  "(%5/%6)</nobr>")
                       .arg(m_mountPt->displayName().toHtmlEscaped(), htmlNoBreak(m_mountPt->typeName(), true),
                            connection.toHtmlEscaped(), s->getStatusText())
                       .arg(s->getCurrentClients())
                       .arg(s->getTotalSubscribers());
    // arg() fills the lowest-numbered marker left, so %3 takes the address and %4 the port
    // although there is no %1.
    if (m_pushOutTarget)
        text += QStringLiteral("<br><nobr>Send To: &nbsp;&nbsp; %3:%4</nobr>")
                    .arg(m_pushOutTarget->ipAddress().toHtmlEscaped())
                    .arg(m_pushOutTarget->port());
    return text;
}

// Rewrites the texts, icons and buttons that follow from settings. It runs from setUp, from
// updateDisplay, after the parse button and after an applied stage dialog. Both the parsed and the
// unparsed way out set m_refreshCount to 0, so the ticks count from the latest refresh, whoever
// asked for it.
void ZideMainDialog::updateStaticText()
{
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    for (QLabel *l : {ui->lbFilter_botLow, ui->lbAdd_topLow, ui->lbAdd_botHigh, ui->lbAdd_botLow, ui->lbTrans_botLow,
                      ui->lbAdd_topHigh, ui->lbTrans_topHigh})
        l->clear();
    // In push-out mode the box names the target, otherwise the stream's live record, which may be
    // null; the switch below uses the copy instead.
    const MountPt *shown = m_pushOutTarget ? m_pushOutTarget.data() : s->getMountPt();
    if (shown)
        ui->lbIN_topHigh->setText(QStringLiteral("<font color=blue>%1</font><br><nobr>[%2]</nobr>")
                                      .arg(boldName(shown->displayName().toHtmlEscaped(), 10), shown->typeName()));
    switch (m_mountPt->type()) {
    case MountPtType::Serial:
        ui->lbIN_topLow->setText(QStringLiteral("Port:<br>%1").arg(m_mountPt->serialPortName().toHtmlEscaped()));
        break;
    case MountPtType::RawTcp:
        if (RawTcpServer *slot = rawTcpSlotOf(m_actions ? m_actions->server() : nullptr, m_mountPt.get()))
            ui->lbIN_topLow->setText(slot->getStatusText());
        break;
    default:
        ui->lbIN_topLow->setText(QStringLiteral("Source:<br>%1").arg(m_mountPt->ipAddress().toHtmlEscaped()));
    }
    ui->lbIN_topHigh->setToolTip(sourceToolTipText());
    ui->btn_Input->setToolTip(s->report().getStationReport(nullptr, true, false, false));
    refreshLogControls();
    ui->chkNoSendDuringStartUp->setChecked(!s->getSendDuringUDecode());

    // Without parsing the input goes straight to output, so the later stages lose their texts and
    // their buttons are disabled. btn_Parse stays enabled, as it is the way back. m_shownUnparsed
    // remembers this state so that the first refresh after parsing returns enables the buttons
    // again.
    if (!s->isParsing()) {
        const QString format = s->getMountPt() ? s->getMountPt()->strFormat(true) : QString();
        ui->lbParse_topHigh->setText(format.isEmpty() ? QString()
                                                      : QStringLiteral("[States: %1]").arg(format.toHtmlEscaped()));
        ui->lbParse_topLow->setText(QStringLiteral("<font color=orange><b>Stream is<br>Un-Parsed</b></font>"));
        for (QLabel *l : {ui->lbFilter_topHigh, ui->lbFilter_topLow, ui->lbFilter_botHigh, ui->lbFilter_botLow,
                          ui->lbAdd_topHigh, ui->lbAdd_topLow, ui->lbAdd_botHigh})
            l->clear();
        ui->lbTrans_topLow->setText(QStringLiteral("<font color=green>In Bent-Pipe mode</font>"));
        ui->lbTrans_botHigh->setText(QStringLiteral("<font color=green>All Input is sent to output</font>"));
        ui->btn_Filter->setEnabled(false);
        ui->btn_Add->setEnabled(false);
        ui->btn_Translate->setEnabled(false);
        m_shownUnparsed = true;
        ui->btn_Parse->setIcon(zideIcon("ZIDE_Parse_off"));
        m_refreshCount = 0;
        return;
    }
    if (m_shownUnparsed) {
        ui->btn_Filter->setEnabled(true);
        ui->btn_Add->setEnabled(true);
        ui->btn_Translate->setEnabled(true);
        m_shownUnparsed = false;
    }
    ui->lbParse_topHigh->setText(QStringLiteral("Parsed As:"));
    ui->lbParse_topLow->setText(QStringLiteral("<b>%1</b>").arg(parsedAsText()));
    ui->btn_Parse->setIcon(zideIcon(s->isAnalysisStarted() && !s->isInAnalysis() ? "ZIDE_Parse_on"
                                                                                 : "ZIDE_Parse_anal"));
    StreamZide &z = s->zide();
    // Active filters need both the switch and at least one number. With the switch on and an empty
    // list the label says "No Filters", and the icon is the normal one rather than the off one.
    // Add and translate choose their icons in the same way.
    if (z.isZideFilterActive() && z.getZideFilterCount() > 0) {
        ui->lbFilter_topHigh->setText(QStringLiteral("<b>Active<br>Filters</b>"));
        ui->lbFilter_topLow->setText(QStringLiteral("Removed:<br>%1").arg(z.getZideFilterText()));
        ui->lbFilter_botHigh->setText(QStringLiteral("Passed:<br>%1").arg(z.getMsgSetText()));
        ui->lbFilter_botLow->clear();
    } else {
        ui->lbFilter_topHigh->setText(QStringLiteral("No<br>Filters"));
        ui->lbFilter_topLow->clear();
        ui->lbFilter_botHigh->clear();
        ui->lbFilter_botLow->clear();
    }
    ui->btn_Filter->setIcon(zideIcon(!z.isZideFilterActive()          ? "ZIDE_Filter_off"
                                     : z.getZideFilterCount() == 0 ? "ZIDE_Filter_norm"
                                                                   : "ZIDE_Filter_on"));
    if (z.isZideAddActive()) {
        ui->lbAdd_topHigh->setText(QStringLiteral("<b>Adding<br>Streams</b>"));
        // Escapes the whole text, then turns only the escaped line breaks back into real ones, so
        // other markup in a name shows as plain text.
        ui->lbAdd_topLow->setText(z.getZideAddText().toHtmlEscaped().replace(QStringLiteral("&lt;br&gt;"),
                                                                             QStringLiteral("<br>")));
    } else {
        ui->lbAdd_topHigh->setText(QStringLiteral("No<br>Adds"));
        ui->lbAdd_topLow->clear();
    }
    ui->btn_Add->setIcon(zideIcon(!z.isZideAddActive()          ? "ZIDE_Add_off"
                                  : z.getZideAddCount() == 0 ? "ZIDE_Add_norm"
                                                             : "ZIDE_Add_on"));
    if (z.isZideTransActive()) {
        ui->lbTrans_topHigh->setText(QStringLiteral("<b>Translating<br>Msgs</b>"));
        // Names come from stored setting strings: escaped, then broken into lines.
        ui->lbTrans_topLow->setText(z.getTranslationsText(z.getZideTransList(), QStringLiteral("\n"), nullptr)
                                        .toHtmlEscaped()
                                        .replace(QLatin1Char('\n'), QStringLiteral(",<br>")));
        // The station messages this stream generates itself.
        const Rtcm3Decoder &d = s->rtcm3Decoder();
        // Stays empty when none of the three switches is on, which leaves the label blank.
        QList<int> added;
        if (d.getCreate1007())
            added << 1007;
        if (d.getCreate1008())
            added << 1008;
        if (d.getCreate1033())
            added << 1033;
        ui->lbTrans_botHigh->setText(added.isEmpty() ? QString()
                                                     : QStringLiteral("<br>Added Msgs: %1").arg(msgTypeListText(added, true, true)));
    } else {
        ui->lbTrans_topHigh->setText(QStringLiteral("No<br>Translation"));
        ui->lbTrans_topLow->clear();
        ui->lbTrans_botHigh->clear();
    }
    ui->btn_Translate->setIcon(zideIcon(!z.isZideTransActive()          ? "ZIDE_Trans_off"
                                        : z.getZideTransCount() == 0 ? "ZIDE_Trans_norm"
                                                                     : "ZIDE_Trans_on"));
    m_refreshCount = 0;
}

// Writes nothing while the dialog is hidden, and hides it when its stream is no longer current.
// The static part is refreshed before the live texts because it clears lbAdd_botHigh, which the
// last line here fills again.
void ZideMainDialog::updateDisplay()
{
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    if (!isVisible()) {
        if (!isCurrent())
            hide();
        return;
    }
    if (!isCurrent()) {
        hide();
        return;
    }
    // While the stream is young its settings settle: the static part follows
    // every tick, later every third.
    if (s->isStale() && s->isInAnalysis()) {
        updateStaticText();
    } else {
        const int before = m_refreshCount++;
        // Under 30 s of up time each tick refreshes the static part; for a dialog open from the
        // stream's start that is at about 9.8, 19.6 and 29.4 s. start() without an argument keeps
        // the interval and begins it anew.
        if (before > 2 || s->getUpTimeMs() < 30000) {
            updateStaticText();
            if (m_timer)
                m_timer->start();
        }
    }
    ++m_refreshCount;
    ui->lbStatus->setText(Clock::instance()->nowUtc().toLocalTime().toString(QStringLiteral("ddd hh:mm:ss AP")));
    ui->lbIN_botHigh->setText(s->report().getInputText());
    ui->lbOUT_botHigh->setText(s->report().getOutputText());
    // "No Users" depends on the total, not on who is connected: 0 clients with a total of 12 shows
    // 0 Users and (12).
    if (s->getTotalSubscribers() == 0)
        ui->lbOUT_topLow->setText(QStringLiteral("No Users"));
    else if (s->getCurrentClients() == 1)
        ui->lbOUT_topLow->setText(QStringLiteral("1 User<br>(%L1)").arg(s->getTotalSubscribers()));
    else
        ui->lbOUT_topLow->setText(
            QStringLiteral("%L1 Users<br>(%L2)").arg(s->getCurrentClients()).arg(s->getTotalSubscribers()));

    const QString activeText = s->isActive() ? QStringLiteral("<font color=green><b>Active</b></font>")
                                             : QStringLiteral("Off Line");
    // Built from the bottom up: first the activity, then a stale or connection warning above it,
    // then "(Delayed)" on top. A push-out says "No Connection" where an input says "STALE", and
    // has no hidden mark. Very stale is tested first so that it wins over stale.
    QString state;
    if (m_pushOutTarget) {
        state = activeText;
        if (s->isStale())
            state.prepend(QStringLiteral("<font color=red><b>No Connection</b></font><br>"));
    } else {
        state = activeText
                + (s->isHidden() ? QStringLiteral("<br>[is <font color=orange><b>Hidden</b></font>]") : QString());
        if (s->health().isVeryStale())
            state.prepend(QStringLiteral("<font color=red><b>VERY STALE</b></font><br>"));
        else if (s->isStale())
            state.prepend(QStringLiteral("<font color=red><b>STALE</b></font><br>"));
    }
    if (s->isInAnalysis() && !s->getSendDuringUDecode())
        state.prepend(QStringLiteral("(Delayed)<br>"));
    ui->lbIN_botLow->setText(state);

    if (s->isInAnalysis())
        ui->lbParse_botHigh->setText(QStringLiteral("Pending<br>Analysis"));
    else if (s->isRecountingRates())
        ui->lbParse_botHigh->setText(QStringLiteral("%L1 msgs,<br>Recounting Rates").arg(s->getMsgsDecoded()));
    else
        ui->lbParse_botHigh->setText(QStringLiteral("%L1 msgs").arg(s->getMsgsDecoded()));
    const QString status = s->getStatusText();
    // The parse time is added only when the offset is more than 4 s either way: 4001 or -4001 ms
    // shows it, 4000 does not.
    ui->lbParse_botLow->setText(qAbs(s->counters().getAnalysisOffsetMs()) > 4000
                                    ? QStringLiteral("%1<br>%2").arg(s->report().getParseTimeText(), status)
                                    : status);
    ui->lbAdd_botHigh->setText(s->zide().isAddingStreams() ? s->report().getLastAddText() : QString());
}

// Sets the controls from the stream. setChecked does not emit clicked, so the check box slots stay
// quiet, but setCurrentIndex emits currentIndexChanged when the index differs, and that slot calls
// back here. The round ends once the index no longer changes. With logging off the list is
// disabled, so logging is started from the check box.
void ZideMainDialog::refreshLogControls()
{
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    const bool logging = s->dataLog().isLogging();
    ui->chkLog->setChecked(logging);
    ui->cboWhereLog->setCurrentIndex(logging ? s->dataLog().getLoggingPt() : 0);
    ui->cboWhereLog->setEnabled(logging);
    ui->chkNoSendDuringStartUp->setChecked(!s->getSendDuringUDecode());
}

void ZideMainDialog::saveSettings()
{
    if (m_actions && m_stream)
        m_actions->saveStreamSettings(m_mountPt.get(), m_stream.data());
}

// Receives the result of a stage dialog; false means nothing was applied, so nothing is stored.
// For a pushed-in stream the reservation is saved too, ahead of the stream's settings.
void ZideMainDialog::afterZideChange(bool applied)
{
    if (!applied || !m_stream)
        return;
    if (m_mountPt->type() == MountPtType::PushIn && m_actions)
        m_actions->savePushInReservation(m_mountPt.get());
    updateStaticText();
    saveSettings();
}

void ZideMainDialog::on_btn_Input_clicked()
{
    trace("on_btn_Input_clicked");
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    log(QStringLiteral("Summary, stream time %1, and Parse Time %2 <br>%3")
            .arg(s->getStatusText(), s->report().getParseTimeText(),
                 s->report().buildStationReport(nullptr, false, false, false, false, QString(), true, false, true)),
        4, 8);
}

// Flips parsing and refreshes at once, because the refresh enables or disables the later stage
// buttons. The isCurrent test keeps the change off a stream that was replaced under the record.
void ZideMainDialog::on_btn_Parse_clicked()
{
    trace("on_btn_Parse_clicked");
    ProcessStream *s = m_stream.data();
    if (!s || !isCurrent())
        return;
    s->setParsing(!s->isParsing(), true, true, true);
    updateStaticText();
    saveSettings();
}

void ZideMainDialog::on_btn_Filter_clicked()
{
    trace("on_btn_Filter_clicked");
    if (!m_stream || !m_actions)
        return;
    // The answer may come after this dialog was destroyed; the guarded pointer is then null and
    // the result is ignored here. The add and translate slots do the same.
    QPointer<ZideMainDialog> self(this);
    m_actions->handleFilterDialog(m_stream.data(), [self](bool applied) {
        if (self)
            self->afterZideChange(applied);
    });
}

void ZideMainDialog::on_btn_Add_clicked()
{
    trace("on_btn_Add_clicked");
    if (!m_stream || !m_actions)
        return;
    QPointer<ZideMainDialog> self(this);
    m_actions->handleAddDialog(m_stream.data(), [self](bool applied) {
        if (self)
            self->afterZideChange(applied);
    });
}

void ZideMainDialog::on_btn_Translate_clicked()
{
    trace("on_btn_Translate_clicked");
    if (!m_stream || !m_actions || !isCurrent())
        return;
    QPointer<ZideMainDialog> self(this);
    m_actions->handleTranslateDialog(m_stream.data(), [self](bool applied) {
        if (self)
            self->afterZideChange(applied);
    });
}

void ZideMainDialog::on_btn_Users_clicked()
{
    trace("on_btn_Users_clicked");
    if (m_actions)
        m_actions->handleOnShowUsersActionTriggered(m_stream.data());
}

void ZideMainDialog::on_btn_Monitor_clicked()
{
    trace("on_btn_Monitor_clicked");
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    // The name alone decides: one that contains RTCM3EPH, in capitals, is refused, since a
    // navigation filter needs observations. For others the filter is switched on, and a second
    // click does not switch it off.
    const QString name = m_mountPt->displayName();
    if (name.contains(QLatin1String("RTCM3EPH"))) {
        log(QStringLiteral("<font color=blue><b>NOTE: </b></font>An Ephemeris stream [<b>%1</b>] cannot be used to run "
                           "a navigation filter (PUSH).")
                .arg(name.toHtmlEscaped()),
            4);
        return;
    }
    s->navFilter().setNavFilterOn(true);
    log(QStringLiteral("<font color=blue><b>NOTE: </b></font>Starting a navigation filter on stream [<b>%1</b>] ... "
                       "awaiting observation data.")
            .arg(name.toHtmlEscaped()),
        6);
}

// Logs both sets of station details whether or not translation is active, so they can be compared
// before it is switched on.
void ZideMainDialog::on_btn_Reports_clicked()
{
    trace("on_btn_Reports_clicked");
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    const RtcmState &st = s->rtcm3Decoder().state();
    log(QStringLiteral("<br>The Original Station details are:<br>%1<br>The Translated Station Details are:<br>%2<br>"
                       "<font color=green><b>Note:</b></font> The current translate settings will control which parts "
                       "of each are used.")
            .arg(s->report().getStationHighlights(st.sta()), s->report().getStationHighlights(&st.tsta)),
        4);
}

// Logging newly switched on starts at point 1, "Raw Input", because switching it off moves the
// list to 0, "None". If logging was already on, the chosen point is kept.
void ZideMainDialog::on_chkLog_clicked(bool checked)
{
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    const bool was = s->dataLog().isLogging();
    s->dataLog().setLogging(checked);
    if (!was && checked)
        s->dataLog().setLoggingPt(1);
    refreshLogControls();
    saveSettings();
}

// Choosing "None" (0) also switches logging off, and refreshLogControls then disables the list. A
// negative index means that no item is selected and is ignored.
void ZideMainDialog::on_cboWhereLog_currentIndexChanged(int index)
{
    ProcessStream *s = m_stream.data();
    if (!s || index < 0)
        return;
    s->dataLog().setLoggingPt(index);
    s->dataLog().setLogging(index != 0);
    refreshLogControls();
    saveSettings();
}

// The box is the opposite of the stored flag: checked stores false, which updateDisplay marks as
// "(Delayed)" while the analysis runs.
void ZideMainDialog::on_chkNoSendDuringStartUp_clicked(bool checked)
{
    ProcessStream *s = m_stream.data();
    if (!s)
        return;
    s->setSendDuringUDecode(!checked);
    refreshLogControls();
    saveSettings();
}

// Null until setUp has been given a stream, so callers must test it.
ProcessStream *ZideMainDialog::stream() const
{
    return m_stream.data();
}
