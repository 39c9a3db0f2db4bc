/*
 * Edits one STR entry of a caster sourcetable and turns it into the table's text line and an HTML
 * summary. init() supplies the console, stream and server, then the setters fill m_entry and
 * showEntryFields() copies it into the widgets. While text changes, the textChanged handlers check
 * it, post hints and switch the OK button; editingFinished handlers copy text into m_entry, and
 * on_buttonBox_accepted() collects the check boxes and the remaining choices. buildStrLine() and
 * summaryText() read m_entry, not most of the widgets. Code that changes m_entry sets
 * m_summaryDirty so that the cached summary is rebuilt.
 */
#include "ui/casterentrydialog.h"
#include "ui_casterentrydialog.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/iplocations.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "model/mountpt.h"
#include "ui/iso3166dialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// takeStatus() recognises a hint by the text "Hint:", so that word must stay in this prefix or old
// hints would no longer be cleared.
const QString kHint = QStringLiteral("<font color=red><b>Hint:</b></font> ");
const QString kAccessFormat = QStringLiteral("<br>Format: [compr='none'][auth='N/Y'][fee='N/Y'][bitrate='0']");
// Holds exactly four semicolons, the last one trailing, because on_iEd_Access_textChanged()
// accepts no other count.
const QString kNewAccess = QStringLiteral("none;N;N;0;");

// One row of the format list: text is what the user sees, value is kept as the item's data and
// becomes m_entry.format.
struct FormatItem
{
    const char *text;
    const char *value;
};

// Order matters: "Auto Detect w/Parse" must stay last, because the code selects it as count() - 1,
// both as the default and as the fallback for an unknown format.
// on_cbo_StreamFormat_currentIndexChanged() matches on parts of the values, such as "RTCM 3" or
// "CMR", so a new value containing one of these takes on that branch's behaviour.
const FormatItem kFormats[] = {
    {"Raw", "RAW"},
    {"RTCM 2.x", "RTCM 2"},
    {"RTCM 2.1", "RTCM 2.1"},
    {"RTCM 2.2", "RTCM 2.2"},
    {"RTCM 2.3", "RTCM 2.3"},
    {"RTCM 3.x (auto)", "RTCM 3"},
    {"RTCM 3.0", "RTCM 3.0"},
    {"RTCM 3.1", "RTCM 3.1"},
    {"RTCM 3.2", "RTCM 3.2"},
    {"RTCM 3.3", "RTCM 3.3"},
    {"uBlox Raw", "uBlox"},
    {"Hemisphere Eclipse", "Hemisphere"},
    {"Novatel OEM", "Novatel"},
    {"SAE J2735 DSRC", "DSRC"},
    {"Trimble CMR", "CMR"},
    {"Trimble CMR+", "CMR+"},
    {"Trimble CMRx", "CMRx"},
    {"Trimble sCMRx", "sCMRx"},
    {"Trimble R17", "RT17"},
    {"Trimble R27", "RT27"},
    {"Septentrio SBF", "SBF"},
    {"BINEX", "BINEX"},
    {"----------------", "---"},
    {"Auto Detect w/Parse", "AUTO"},
};

// One STR field: no line breaks, and ";" (the field separator) becomes ",".
QString strField(const QString &text)
{
    // Trimming handles line breaks at the ends and the removals handle inner ones, which vanish
    // without leaving a space: "A\nB" becomes "AB", and " Main St; North " becomes "Main St,
    // North".
    QString out = text.trimmed();
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    out.replace(QLatin1Char(';'), QLatin1Char(','));
    return out;
}

// Formats a coordinate for the STR line: "51.4778" gives "51.48". Text that does not parse,
// including an empty string or a decimal comma as in "51,48", gives "0.00".
QString twoDecimals(const QString &text)
{
    bool ok = false;
    double v = text.trimmed().toDouble(&ok);
    if (!ok)
        v = 0;
    return QStringLiteral("%1").arg(v, 0, 'f', 2);
}

} // namespace

CasterEntryDialog::CasterEntryDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::casterEntryDialog)
{
    ui->setupUi(this);
    ui->chk_AutoFillFromStream->setVisible(false);
    // The entry is reset before the format list is filled, because selecting a format runs the
    // slot that writes m_entry.format. In the other order the reset would wipe the format just
    // chosen.
    resetEntryFields();
    fillFormatList();
    ui->iEd_Access->setText(kNewAccess);
    // Setting the access text above has already run its check, which may have posted a hint.
    // Dropping the owner keeps takeStatus() from treating that hint as belonging to a field.
    m_hintOwner = NoOwner;
}

CasterEntryDialog::~CasterEntryDialog()
{
    // The country dialog is also a child of this dialog. Deleting it here takes it off the
    // parent's child list, so QObject's own cleanup does not delete it a second time.
    delete m_countryDialog;
    delete ui;
}

// Rebuilds the list from kFormats. clear(), the first addItem() and the final selection each
// change the current index, so the index slot runs several times; the last run leaves
// m_entry.format at "AUTO".
void CasterEntryDialog::fillFormatList()
{
    ui->cbo_StreamFormat->clear();
    for (const FormatItem &f : kFormats)
        ui->cbo_StreamFormat->addItem(QString::fromLatin1(f.text), QString::fromLatin1(f.value));
    ui->cbo_StreamFormat->setCurrentIndex(ui->cbo_StreamFormat->count() - 1);
}

// Does nothing until init() has supplied a console, so edits made while the dialog is being built
// are not logged.
void CasterEntryDialog::log(const QString &text)
{
    if (m_console)
        m_console->addEntry(m_consoleOwner, m_consoleTag, text, false, 4, 0);
}

void CasterEntryDialog::setOkEnabled(bool on)
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(on);
}

// Binds the dialog to its surroundings and should run before entries are loaded: without the
// server, names are not compared with the registry, and without m_ipLocations, setEntryFields()
// cannot look up a missing country. The console, stream and server are borrowed and are not
// deleted here.
void CasterEntryDialog::init(Console *console, MountPt *stream, bool logEdits, bool hideUrlRow, TheServer *server,
                             bool liveStream)
{
    m_console = console;
    m_stream = stream;
    m_logEdits = logEdits;
    m_hideUrlRow = hideUrlRow;
    m_server = server;
    m_liveStream = liveStream;
    if (liveStream) {
        setWindowTitle(windowTitle() + QStringLiteral(" (Live Stream)"));
        ui->iEd_MountPt->setEnabled(false);
    }
    if (stream)
        stream->labelAndArrowName(&m_consoleOwner, &m_consoleTag);
    // With no stream, or one that gives an empty owner label, log entries go under "SVR".
    if (m_consoleOwner.isEmpty()) {
        m_consoleOwner = QStringLiteral("SVR");
        m_consoleTag = QStringLiteral("SVR");
    }
    if (hideUrlRow) {
        ui->btn_RefreshCasterData->hide();
        ui->iEd_URL->hide();
        ui->lb_URL->hide();
        resize(345, 300);
    }
    if (liveStream) {
        ui->lb_MountPt->setText(QStringLiteral("Fixed"));
        ui->lbStatus->setText(QStringLiteral("<font color=blue><b>Hint:</b></font> The mount point name is fixed for live streams."));
    } else {
        ui->lbStatus->setText(QStringLiteral("<font color=blue><b>Hint:</b></font> Enter the mount point name for this stream."));
    }
    // UniqueConnection keeps a repeated init() from connecting the same signal twice, which would
    // run the whole validation several times per keystroke.
    for (QLineEdit *e : {ui->iEd_MountPt, ui->iEd_City, ui->iEd_MsgTypes}) {
        connect(e, &QLineEdit::selectionChanged, this, &CasterEntryDialog::validateEntries, Qt::UniqueConnection);
        connect(e, &QLineEdit::textChanged, this, &CasterEntryDialog::validateEntries, Qt::UniqueConnection);
    }
    connect(ui->iEd_Country, &QLineEdit::textChanged, this, &CasterEntryDialog::validateEntries, Qt::UniqueConnection);
    // Created once and reused, so a later init() with another server keeps the dialog made with
    // the first one.
    if (!m_countryDialog)
        m_countryDialog = new Iso3166Dialog(this, server);
    // Every stream's editor may take the country from the source's IP location.
    if (!m_ipLocations && server && server->casterTable())
        m_ipLocations = server->casterTable()->ipLocations();
}

// Starts a fresh entry from the stored defaults and fixed values. Only m_entry changes; the
// widgets keep their text until showEntryFields() runs.
void CasterEntryDialog::resetEntryFields()
{
    m_entry = CasterEntryFields();
    m_entry.identifier = m_defaultCity;
    m_entry.carrier = QStringLiteral("0");
    m_entry.network = m_defaultNetwork;
    m_entry.country = m_defaultCountry;
    m_entry.latitude = m_defaultLatitude;
    m_entry.longitude = m_defaultLongitude;
    m_entry.nmea = QStringLiteral("0");
    m_entry.solution = QStringLiteral("0");
    m_entry.generator = QStringLiteral("veskNTRIP");
    m_entry.compression = QStringLiteral("none");
    m_entry.authentication = QStringLiteral("B");
    m_entry.fee = QStringLiteral("N");
    m_entry.bitrate = QStringLiteral("0");
    m_entry.misc = QStringLiteral("none");
    m_entry.autoFill = m_defaultAutoFill;
    m_summaryDirty = true;
}

// Stores the defaults that resetEntryFields(), showEntryFields(), buildStrLine() and summaryText()
// fall back on. Only edits that are still empty are filled here, and the closing showEntryFields()
// then loads the widgets from m_entry.
void CasterEntryDialog::setDefaultValues(const QString &city, const QString &country, const QString &latitude,
                                         const QString &longitude, const QString &network, const QString &generator,
                                         bool autoFill)
{
    m_defaultCity = city;
    m_defaultCountry = country;
    m_defaultLatitude = latitude;
    m_defaultLongitude = longitude;
    m_defaultNetwork = network;
    m_defaultGenerator = generator;
    m_defaultAutoFill = autoFill;
    if (ui->iEd_City->text().isEmpty())
        ui->iEd_City->setText(city);
    if (ui->iEd_Country->text().isEmpty())
        ui->iEd_Country->setText(country);
    if (ui->iEd_LocationLat->text().isEmpty())
        ui->iEd_LocationLat->setText(latitude);
    if (ui->iEd_LocationLon->text().isEmpty())
        ui->iEd_LocationLon->setText(longitude);
    if (ui->iEd_Access->text().isEmpty())
        ui->iEd_Access->setText(kNewAccess);
    if (ui->iEd_Misc->text().isEmpty())
        ui->iEd_Misc->setText(QStringLiteral("none"));
    ui->chk_AutoFillFromStream->setVisible(false);
    showEntryFields();
}

void CasterEntryDialog::setEntryFields(const CasterEntryFields &fields)
{
    resetEntryFields();
    m_entry = fields;
    // An entry that arrives without a network or generator takes the defaults, so
    // setDefaultValues() has to come first for them to have any effect.
    if (m_entry.network.isEmpty())
        m_entry.network = m_defaultNetwork;
    if (m_entry.generator.isEmpty())
        m_entry.generator = m_defaultGenerator;
    QString hint;
    checkEntryName(QString(), &hint);
    // "XXX" counts as no country, as in on_toolButton_clicked(). The lookup uses the entry's url,
    // and a failed lookup leaves the country as it was.
    if ((m_entry.country.isEmpty() || m_entry.country == QLatin1String("XXX")) && m_ipLocations) {
        QString city, state, country;
        if (m_ipLocations->getIPLocation(m_entry.url, &city, &state, &country))
            m_entry.country = country;
    }
    m_summaryDirty = true;
}

// Takes the fields exactly as given: unlike setEntryFields(), it fills in no defaults, checks no
// name and looks up no country.
void CasterEntryDialog::copyEntryFields(const CasterEntryFields &fields)
{
    m_entry = fields;
    m_summaryDirty = true;
}

// Reads an STR line by position, using the same order that buildStrLine() writes. Items 7 and 13
// to 17 (network, generator, compression, authentication, fee and bitrate) are not read and keep
// their present values. An empty line changes nothing.
void CasterEntryDialog::setFromStrLine(const QString &line)
{
    if (line.isEmpty())
        return;
    const QStringList f = line.split(QLatin1Char(';'));
    // Items beyond the end of a short line read as empty, so "STR;ABC" sets the mount point to
    // "ABC" and blanks the other fields read here.
    auto field = [&f](int i) { return i < f.size() ? f.at(i).trimmed() : QString(); };
    m_entry.mountPt = field(1);
    m_entry.identifier = field(2);
    m_entry.format = field(3);
    m_entry.formatDetails = field(4);
    m_entry.carrier = field(5);
    m_entry.navSystem = field(6);
    m_entry.country = field(8);
    m_entry.latitude = field(9);
    m_entry.longitude = field(10);
    m_entry.nmea = field(11);
    m_entry.solution = field(12);
    // In a line from buildStrLine() a semicolon follows the misc text, so the closing line break
    // falls into item 19 and does not end up here.
    m_entry.misc = field(18);
    // No message list, or the "PENDING" that buildStrLine() writes in its place, means the list is
    // still to be filled from the stream.
    m_entry.autoFill = m_entry.formatDetails.isEmpty() || m_entry.formatDetails == QLatin1String("PENDING");
    m_summaryDirty = true;
}

void CasterEntryDialog::setMountPtName(const QString &name)
{
    // Changing the text triggers the name check, and checkEntryName() is what copies an accepted
    // name into m_entry. setText() does not emit editingFinished, so nothing is logged through
    // that route.
    ui->iEd_MountPt->setText(asciiFold(name));
}

void CasterEntryDialog::setHiddenEntry(bool on)
{
    m_entry.hidden = on;
    m_summaryDirty = true;
}

// Locking hides and disables the box and also clears the hidden flag, so a locked entry is listed.
// Unlocking shows the flag's current value. setChecked() does not emit clicked, so no confirmation
// box appears.
void CasterEntryDialog::setHideLocked(bool on)
{
    if (on) {
        ui->chkBx_HideInCasterTable->setVisible(false);
        ui->chkBx_HideInCasterTable->setEnabled(false);
        ui->chkBx_HideInCasterTable->setChecked(false);
        m_entry.hidden = false;
    } else {
        ui->chkBx_HideInCasterTable->setVisible(true);
        ui->chkBx_HideInCasterTable->setEnabled(true);
        ui->chkBx_HideInCasterTable->setChecked(m_entry.hidden);
    }
}

// Loads the widgets from m_entry. Each setText() or index change can run the check handlers, so
// m_loading stops takeStatus() from clearing hints while the fields are only partly loaded.
void CasterEntryDialog::showEntryFields()
{
    m_loading = true;
    ui->iEd_MountPt->setText(m_entry.mountPt.trimmed());
    ui->iEd_URL->setText(m_entry.url.trimmed());
    // Ties an edit to its field in m_entry and to the default for that field. value points into
    // m_entry, so a blank field is replaced in the entry itself and not just on screen.
    struct Pair { QLineEdit *edit; QString *value; const QString *def; };
    const Pair pairs[] = {{ui->iEd_City, &m_entry.identifier, &m_defaultCity},
                          {ui->iEd_Country, &m_entry.country, &m_defaultCountry},
                          {ui->iEd_LocationLat, &m_entry.latitude, &m_defaultLatitude},
                          {ui->iEd_LocationLon, &m_entry.longitude, &m_defaultLongitude}};
    for (const Pair &p : pairs) {
        if (p.value->trimmed().isEmpty())
            *p.value = *p.def;
        p.edit->setText(p.value->trimmed());
    }
    const int at = ui->cbo_StreamFormat->findData(m_entry.format);
    // A format missing from the list selects the last row. If that changes the index, the slot
    // also sets m_entry.format to "AUTO" and turns auto-fill on.
    ui->cbo_StreamFormat->setCurrentIndex(at >= 0 ? at : ui->cbo_StreamFormat->count() - 1);
    // These codes must match the list in on_buttonBox_accepted(), which writes them back.
    // "GPS+GLO" ticks the GPS and GLONASS boxes.
    const struct { QCheckBox *box; const char *code; } systems[] = {
        {ui->chkBx_GPS, "GPS"}, {ui->chkBx_GLONASS, "GLO"}, {ui->chkBx_Galileo, "GAL"},
        {ui->chkBx_BeiDou, "BDS"}, {ui->chkBx_QZSS, "QZS"}, {ui->chkBx_SBAS, "SBAS"}};
    for (const auto &s : systems) {
        if (m_entry.navSystem.contains(QLatin1String(s.code)))
            s.box->setChecked(true);
    }
    const int carrier = ui->cbo_GNSScarriers->findText(m_entry.carrier);
    // A carrier missing from the list shows the first row; m_entry.carrier keeps its own text
    // until the dialog is accepted.
    ui->cbo_GNSScarriers->setCurrentIndex(carrier >= 0 ? carrier : 0);
    ui->chkBxRequestNMEA_2->setChecked(m_entry.nmea == QLatin1String("1"));
    ui->chkBxRequestNetwork->setChecked(m_entry.solution == QLatin1String("1"));
    // "PENDING" is a placeholder for the STR line, not something the user typed, so the edit shows
    // blank instead.
    ui->iEd_MsgTypes->setText(m_entry.formatDetails == QLatin1String("PENDING") ? QString()
                                                                                  : m_entry.formatDetails.trimmed());
    ui->iEd_LocationLat->setText(m_entry.latitude);
    ui->iEd_LocationLon->setText(m_entry.longitude);
    updateAcessDetails();
    ui->iEd_Misc->setText(m_entry.misc.trimmed());
    ui->chk_AutoFillFromStream->setChecked(m_entry.autoFill);
    ui->chkBx_HideInCasterTable->setChecked(m_entry.hidden);
    m_loading = false;
    // A hint left over from loading belongs to no field, so the next takeStatus() call leaves its
    // text standing.
    m_hintOwner = NoOwner;
}

// Checks -------------------------------------------------------------------------

bool CasterEntryDialog::hasBadChars(const QString &text, bool comma, bool semicolon, bool colon, bool parens, bool dot,
                                    bool underscore, bool dash, bool plus)
{
    auto has = [&text](const char *chars) {
        for (const char *c = chars; *c; ++c) {
            if (text.contains(QLatin1Char(*c)))
                return true;
        }
        return false;
    };
    if ((comma && has(",")) || (semicolon && has(";")) || (colon && has(":")) || (parens && has("()")))
        return true;
    if (dot) {
        if (!dash && has(".+"))
            return true;
        if (dash && !plus && has(".-"))
            return true;
        if (dash && plus && has(".+-"))
            return true;
    }
    if ((underscore && has("_")) || (dash && has("-")))
        return true;
    return has("@%^#$&<>*!?\\/[]{}='");
}

// Returns the first broken rule as text, or an empty string if the name is good. The order
// matters: the empty test protects the look at the first character, and the regular expression
// lets white space through so that "MY BASE" gets the single-word message instead of the character
// one.
QString CasterEntryDialog::nameRuleHint(const QString &name, bool allowFirstDigit)
{
    const QString folded = asciiFold(name).trimmed();
    if (folded.isEmpty())
        return QStringLiteral("The MountPt string requires non-blank text");
    // Names go into sourcetables, file names and scripts: ASCII letters,
    // digits, "_" and "-" only.
    static const QRegularExpression bad(QStringLiteral("[^A-Za-z0-9_\\-\\s]"));
    // Comparing with the folded text also rejects a name that folding would alter, even when the
    // folded form contains only allowed characters.
    if (bad.match(folded).hasMatch() || name.trimmed() != folded)
        return QStringLiteral("MountPt must contain only: A~Z,a~z,0~9,_-");
    if (folded.at(0).isDigit() && !allowFirstDigit)
        return QStringLiteral("MountPt must start with a char");
    if (folded.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size() > 1)
        return QStringLiteral("MountPts must be a single word");
    // The enforced limits are 2 to 24 characters; the 4 to 12 in the messages is only advice. A
    // name of 24 characters passes and one of 25 is refused.
    if (folded.size() > 24)
        return QStringLiteral("<b>Long</b>, MountPts are generally only 4~12 chars in length");
    if (folded.size() == 1)
        return QStringLiteral("<b>Short</b>, MountPts are generally  4~12 chars in length");
    return QString();
}

// Checks nameIn, or the text of the mount point edit if nameIn is empty. An accepted name is
// written to m_entry.mountPt and the OK button follows the result, so even a call made from
// another field's handler has these effects. Success also fills hint, with the "Is Unique" text,
// so callers must go by the return value and not by an empty hint.
bool CasterEntryDialog::checkEntryName(const QString &nameIn, QString *hint)
{
    hint->clear();
    // A live stream's name is fixed, so it passes without a check; hint stays empty, and neither
    // m_entry nor the OK button is touched.
    if (m_liveStream)
        return true;
    const QString name = (nameIn.isEmpty() ? ui->iEd_MountPt->text() : nameIn).trimmed();
    m_entry.nameAccepted = false;
    // Without a server a leading digit is refused and the search for duplicates below is skipped.
    const bool allowDigit = m_server && m_server->settings().allowFirstDigitBases();
    *hint = nameRuleHint(name, allowDigit);
    if (hint->isEmpty() && m_server && m_server->casterTable()) {
        const MountPtRegistry &registry = m_server->casterTable()->registry();
        if (registry.containsMountPt(name, false))
            *hint = QStringLiteral("<b>Dupe</b> That MountPt name is already in use. ");
        else if (registry.hasNameIgnoringCase(name))
            *hint = QStringLiteral("Is VERY similar to another, differing only in case");
    }
    if (hint->isEmpty()) {
        m_entry.mountPt = name;
        m_entry.nameAccepted = true;
        *hint = QStringLiteral("<font color = green><b>&#10004;</b></font> Is Unique");
    }
    setOkEnabled(m_entry.nameAccepted);
    return m_entry.nameAccepted;
}

// Called at the start of a check: clears the hint this owner posted last, so that a corrected
// field loses its message. Otherwise the standing text is returned, and the caller hands it back
// to putStatus() unless it has a new hint.
QString CasterEntryDialog::takeStatus(HintOwner owner)
{
    QString status = ui->lbStatus->text();
    if (!m_loading && status.contains(QLatin1String("Hint:")) && m_hintOwner == owner) {
        ui->lbStatus->clear();
        status.clear();
    }
    return status;
}

// Empty text leaves both the label and the owner as they are. Any other text is shown and recorded
// under the given owner, even if it is the standing text that takeStatus() returned.
void CasterEntryDialog::putStatus(const QString &status, HintOwner owner)
{
    if (status.isEmpty())
        return;
    ui->lbStatus->setText(status);
    m_hintOwner = owner;
}

// Puts the folded form into the edit if folding changes the text. setText() then runs the edit's
// textChanged handler again with the new text, so a caller that gets true must return: its own
// copy is out of date and its status would overwrite the newer one. The repetition ends once
// folding changes nothing.
bool CasterEntryDialog::foldInto(QLineEdit *edit, const QString &text)
{
    const QString folded = asciiFold(text);
    if (folded == text)
        return false;
    edit->setText(folded);
    return true;
}

void CasterEntryDialog::on_iEd_MountPt_textChanged(const QString &typed)
{
    QString status = takeStatus(NameOwner);
    if (foldInto(ui->iEd_MountPt, typed))
        return;
    QString hint;
    if (checkEntryName(typed.trimmed(), &hint)) {
        ui->lb_MountPt->setText(hint);
        setOkEnabled(true);
    } else {
        setOkEnabled(false);
        // The label beside the edit only points to the problem; the full reason goes to the status
        // line.
        status = kHint + hint;
        ui->lb_MountPt->setText(typed.trimmed().isEmpty() ? QStringLiteral("<font color=blue><b>Name Required</b></font>")
                                                           : QStringLiteral("Issues, See below..."));
    }
    putStatus(status, NameOwner);
}

void CasterEntryDialog::on_iEd_City_textChanged(const QString &typed)
{
    QString status = takeStatus(CityOwner);
    if (foldInto(ui->iEd_City, typed))
        return;
    QString hint;
    // Semicolons and parentheses are refused here while commas, dots and dashes pass, so "St.
    // John's" fails only because of its apostrophe.
    if (hasBadChars(typed.trimmed(), false, true, false, true, false, false, false, true)) {
        setOkEnabled(false);
        status = kHint + QStringLiteral("Invalid chars in the <b>City</b> entry");
    } else {
        // A good city is not enough for OK: the mount point name is checked again and decides. Its
        // hint is dropped here, since it belongs to the name field.
        setOkEnabled(checkEntryName(QString(), &hint));
    }
    putStatus(status, CityOwner);
}

void CasterEntryDialog::on_iEd_Misc_textChanged(const QString &typed)
{
    // The misc text ends the STR line: it takes the city's check.
    QString status = takeStatus(MiscOwner);
    QString hint;
    if (hasBadChars(typed.trimmed(), false, true, false, true, false, false, false, true)) {
        setOkEnabled(false);
        status = kHint + QStringLiteral("Invalid chars in the <b>Misc</b> entry");
    } else {
        setOkEnabled(checkEntryName(QString(), &hint));
    }
    putStatus(status, MiscOwner);
}

void CasterEntryDialog::on_iEd_MsgTypes_textChanged(const QString &typed)
{
    QString status = takeStatus(MsgOwner);
    if (foldInto(ui->iEd_MsgTypes, typed))
        return;
    QString hint;
    if (hasBadChars(typed.trimmed(), false, true, true, false, true, true, true, false)) {
        setOkEnabled(false);
        status = kHint + QStringLiteral("Invalid chars in the <b>MsgType</b> entry");
    } else {
        setOkEnabled(checkEntryName(QString(), &hint));
    }
    putStatus(status, MsgOwner);
}

// Accepts letters only, turns them into upper case and shows the country's name beside the edit
// once three characters are present. A code with no known name shows the "3 Digits" label instead.
void CasterEntryDialog::on_iEd_Country_textChanged(const QString &typed)
{
    QString status = takeStatus(CountryOwner);
    const QString text = typed.trimmed();
    QString hint;
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    if (hasBadChars(text, true, true, true, true, true, true, true, true)) {
        setOkEnabled(false);
        status = kHint + QStringLiteral("Invalid chars in the <b>Country</b> entry");
    } else if (digit.match(text).hasMatch()) {
        setOkEnabled(false);
        status = kHint + QStringLiteral("Only Alpha chars in the <b>Country</b> entry");
    } else {
        setOkEnabled(checkEntryName(QString(), &hint));
        if (typed != typed.toUpper()) {
            // Setting the upper-case text runs this handler again, and that inner run does the
            // name lookup and the status. The second pass finds nothing to change, so it goes no
            // deeper.
            ui->iEd_Country->setText(typed.toUpper());
            return;
        }
        const QString name = (text.size() == 3 && m_countryDialog) ? m_countryDialog->countryName(text, false) : QString();
        if (!name.isEmpty()) {
            // The label can interpret markup, so the name is escaped before it is shown.
            ui->lb_Country->setText(name.toHtmlEscaped());
            ui->lb_Country->setToolTip(name.toHtmlEscaped());
        } else {
            ui->lb_Country->setText(QStringLiteral("3 Digits"));
            ui->lb_Country->setToolTip(QStringLiteral("The ISO country code"));
        }
    }
    putStatus(status, CountryOwner);
}

void CasterEntryDialog::checkPosition(const QString &typed, bool latitude)
{
    const HintOwner owner = latitude ? LatOwner : LonOwner;
    const QString word = latitude ? QStringLiteral("Lat") : QStringLiteral("Long");
    QString status = takeStatus(owner);
    const QString text = typed.trimmed();
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    bool ok = false;
    const double v = text.toDouble(&ok);
    // The limits are inclusive. Longitude takes both the signed and the 0 to 360 style, so -180
    // and 360 pass while 360.5 does not.
    const bool inRange = ok && (latitude ? (v <= 90 && v >= -90) : (v <= 360 && v >= -180));
    if (letter.match(text).hasMatch()) {
        status = kHint + QStringLiteral("Invalid A~Z chars in the <b>%1</b> entry").arg(word);
        setOkEnabled(false);
    } else if (hasBadChars(text, true, true, true, true, false, true, false, false)) {
        status = kHint + QStringLiteral("Invalid special chars in the <b>%1</b> entry").arg(word);
        setOkEnabled(false);
    } else if (!inRange) {
        status = kHint + (latitude ? QStringLiteral("Invalid range in the <b>Lat</b> entry (should -90.0 .. +90.0)")
                                   : QStringLiteral("Invalid range in the <b>Long</b> entry (should -180.0 .. +360.0)"));
        setOkEnabled(false);
    } else {
        QString hint;
        // Unlike the city and misc checks, a good coordinate with a bad name shows the name's hint
        // on the status line.
        if (checkEntryName(QString(), &hint))
            setOkEnabled(true);
        else
            status = kHint + hint;
    }
    putStatus(status, owner);
}

void CasterEntryDialog::on_iEd_LocationLat_textChanged(const QString &text)
{
    checkPosition(text, true);
}

void CasterEntryDialog::on_iEd_LocationLon_textChanged(const QString &text)
{
    checkPosition(text, false);
}

void CasterEntryDialog::on_iEd_Access_textChanged(const QString &typed)
{
    QString status = takeStatus(AccessOwner);
    const QString text = typed.trimmed();
    // Counts semicolons, not items, and exactly four are needed: "none;N;N;0;" passes, while
    // "none;N;N;0" has three and is reported as too few.
    const int parts = text.count(QLatin1Char(';'));
    QString hint;
    if (hasBadChars(text, true, false, true, true, true, false, true, true)) {
        status = kHint + QStringLiteral("Invalid chars in the <b>Access</b> entry") + kAccessFormat;
        setOkEnabled(false);
    } else if (parts > 4) {
        status = kHint + QStringLiteral("Too many ';' items present in the <b>Access</b> entry") + kAccessFormat;
        setOkEnabled(false);
    } else if (parts < 4) {
        status = kHint + QStringLiteral("Too few ';' items present in the <b>Access</b> entry") + kAccessFormat;
        setOkEnabled(false);
    } else {
        setOkEnabled(checkEntryName(QString(), &hint));
    }
    putStatus(status, AccessOwner);
}

// Runs the four text checks directly, since a change in one field or a new selection does not make
// the other edits emit textChanged. init() connects this to those edits.
void CasterEntryDialog::validateEntries()
{
    on_iEd_MountPt_textChanged(ui->iEd_MountPt->text());
    on_iEd_City_textChanged(ui->iEd_City->text());
    on_iEd_Country_textChanged(ui->iEd_Country->text());
    on_iEd_MsgTypes_textChanged(ui->iEd_MsgTypes->text());
}

// Finished edits -------------------------------------------------------------------

void CasterEntryDialog::finishedEdit()
{
    // Common end of each edit. The summary must be marked stale before it is logged, or
    // summaryText() would return the text from before the edit.
    m_summaryDirty = true;
    if (m_logEdits)
        log(summaryText());
}

void CasterEntryDialog::on_iEd_MountPt_editingFinished()
{
    // editingFinished also fires for text that failed its check, so m_entry can hold a refused
    // name; nameAccepted and the return value of buildStrLine() tell whether it is usable.
    m_entry.mountPt = ui->iEd_MountPt->text().trimmed();
    finishedEdit();
}

void CasterEntryDialog::on_iEd_URL_editingFinished()
{
    m_entry.url = ui->iEd_URL->text().trimmed();
    finishedEdit();
}

void CasterEntryDialog::on_iEd_City_editingFinished()
{
    m_entry.identifier = ui->iEd_City->text().trimmed();
    finishedEdit();
}

void CasterEntryDialog::on_iEd_Country_editingFinished()
{
    m_entry.country = ui->iEd_Country->text().trimmed().toUpper();
    finishedEdit();
}

void CasterEntryDialog::on_iEd_Misc_editingFinished()
{
    m_entry.misc = ui->iEd_Misc->text().trimmed();
    finishedEdit();
}

void CasterEntryDialog::on_iEd_LocationLat_editingFinished()
{
    m_entry.latitude = ui->iEd_LocationLat->text();
    finishedEdit();
}

void CasterEntryDialog::on_iEd_LocationLon_editingFinished()
{
    m_entry.longitude = ui->iEd_LocationLon->text();
    finishedEdit();
}

void CasterEntryDialog::on_iEd_MsgTypes_editingFinished()
{
    QString text = ui->iEd_MsgTypes->text();
    // A single space is kept on purpose: it is not empty, so buildStrLine() does not replace it
    // with "PENDING" for an auto-fill entry, and trimming there then leaves the field blank. With
    // the format "AUTO", "PENDING" is still written.
    if (text != QLatin1String(" ")) {
        text = text.trimmed();
        // Removes one trailing comma, so "1004,1005," is stored as "1004,1005".
        if (text.endsWith(QLatin1Char(',')))
            text = text.left(text.size() - 1).trimmed();
    }
    m_entry.formatDetails = text;
    finishedEdit();
}

void CasterEntryDialog::on_iEd_Access_editingFinished()
{
    const QStringList parts = ui->iEd_Access->text().trimmed().split(QLatin1Char(';'));
    // Four semicolons split into five parts, the last one empty; the first four are used. With
    // fewer than four parts the stored values stay as they were.
    if (parts.size() > 3) {
        m_entry.compression = parts.at(0);
        m_entry.authentication = parts.at(1);
        m_entry.fee = parts.at(2);
        m_entry.bitrate = parts.at(3);
    }
    finishedEdit();
}

// Writes the four access values back with the trailing semicolon that the access check needs. The
// multi-argument arg() replaces all markers in one pass, so a "%2" inside a value is not expanded.
void CasterEntryDialog::updateAcessDetails()
{
    ui->iEd_Access->setText(QStringLiteral("%1;%2;%3;%4;")
                                .arg(m_entry.compression, m_entry.authentication, m_entry.fee, m_entry.bitrate));
}

void CasterEntryDialog::on_tBtResetAccess_clicked()
{
    ui->iEd_Access->setText(kNewAccess);
}

void CasterEntryDialog::on_cbo_StreamFormat_currentIndexChanged(int index)
{
    const QString value = ui->cbo_StreamFormat->itemData(index).toString();
    // The dashed row is only a divider, so picking it keeps the previous format. It still goes
    // through the last branch below, which turns auto-fill off.
    if (value != QLatin1String("---"))
        m_entry.format = value;
    if (value.contains(QLatin1String("AUTO"))) {
        // The box's own slot also sets autoFill, but it runs only if the box's state changes, so
        // the flag is set directly as well.
        ui->chk_AutoFillFromStream->setChecked(true);
        m_entry.autoFill = true;
    } else if (value.contains(QLatin1String("RTCM 2"))) {
        m_entry.autoFill = false;
    } else if (value.contains(QLatin1String("RTCM 3"))) {
        m_entry.autoFill = true;
    } else if (value.contains(QLatin1String("CMR"))) {
        m_entry.autoFill = false;
        // Message types left from another format make no sense for CMR: "1004,1005" becomes
        // "CMR+(1)", while details that already mention CMR are kept.
        if (!m_entry.formatDetails.contains(QLatin1String("CMR")))
            m_entry.formatDetails = QStringLiteral("CMR+(1)");
        ui->iEd_MsgTypes->setText(m_entry.formatDetails);
        // Applies only to a blank bitrate; the "0" set by resetEntryFields() stays.
        if (m_entry.bitrate.isEmpty())
            m_entry.bitrate = QStringLiteral("9600");
        updateAcessDetails();
    } else {
        m_entry.autoFill = false;
    }
    finishedEdit();
}

void CasterEntryDialog::on_chk_AutoFillFromStream_stateChanged(int state)
{
    // A partly checked state counts as on. The box is kept hidden, so its state follows the format
    // choice and the loaded entry.
    m_entry.autoFill = state != Qt::Unchecked;
    ui->chk_AutoFillFromStream->setVisible(false);
}

// Asks before hiding an entry; showing it again needs no question. clicked is emitted for user
// action and not by setChecked(), so unticking the box after a "No" does not start this slot
// again.
void CasterEntryDialog::on_chkBx_HideInCasterTable_clicked(bool checked)
{
    if (checked) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm Hidden Entry"),
                        QStringLiteral("Hide the mountPt: <b>%1</b> &nbsp;?<br><br>If hidden, it will not appear to others "
                                       "in the Caster Table.")
                            .arg(ui->iEd_MountPt->text().toHtmlEscaped()),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() == QMessageBox::Yes) {
            log(QStringLiteral("The Caster entry [<b>%1</b>] will be hidden in the Caster Table.")
                    .arg(ui->iEd_MountPt->text().toHtmlEscaped()));
        } else {
            ui->chkBx_HideInCasterTable->setChecked(false);
        }
    }
    // Read from the box and not from the argument, because the user may have answered "No" in
    // between.
    m_entry.hidden = ui->chkBx_HideInCasterTable->isChecked();
    m_summaryDirty = true;
}

// Returns the form to a neutral state: automatic format, first carrier, no systems ticked and no
// message types. City and country keep what the user entered and are filled from the defaults only
// if blank or, for the country, "XXX".
void CasterEntryDialog::on_toolButton_clicked()
{
    ui->cbo_StreamFormat->setCurrentIndex(ui->cbo_StreamFormat->count() - 1);
    ui->cbo_GNSScarriers->setCurrentIndex(0);
    for (QCheckBox *b : {ui->chkBx_GPS, ui->chkBx_GLONASS, ui->chkBx_Galileo, ui->chkBx_BeiDou, ui->chkBx_QZSS,
                         ui->chkBx_SBAS, ui->chkBx_HideInCasterTable})
        b->setChecked(false);
    ui->iEd_MsgTypes->clear();
    const QString country = ui->iEd_Country->text().trimmed();
    if (country.isEmpty() || country == QLatin1String("XXX"))
        ui->iEd_Country->setText(m_defaultCountry);
    if (ui->iEd_City->text().trimmed().isEmpty())
        ui->iEd_City->setText(m_defaultCity);
}

void CasterEntryDialog::on_toolBt_ISO_clicked()
{
    if (!m_countryDialog)
        return;
    // The helper dialog is reused, so the entries of the previous use are cleared before the
    // current code and address are put in.
    m_countryDialog->clearEntries();
    const QString saved = ui->lb_Country->text();
    ui->lb_Country->setText(QStringLiteral("Helper dialog..."));
    m_countryDialog->setTexts(QStringLiteral("Select the ISO Country code..."),
                              QStringLiteral("What is the 3-digit country code to use?"),
                              QStringLiteral("Enter text in the filter line to filter only matches, <br>Then select from "
                                             "the drop-down choices."),
                              QString());
    if (!ui->iEd_Country->text().isEmpty())
        m_countryDialog->setCode(ui->iEd_Country->text());
    // The stream's address is passed on only if it has a usable form.
    if (m_stream && Iso3166Dialog::isGoodIPstr(m_stream->ipAddress()))
        m_countryDialog->setIP(m_stream->ipAddress());
    if (m_countryDialog->exec() == QDialog::Accepted) {
        // The code is set before the label because its textChanged handler rewrites the label. If
        // the chosen code equals the present one, no signal comes, and the next line alone
        // replaces "Helper dialog...".
        ui->iEd_Country->setText(m_countryDialog->selectedCode());
        ui->lb_Country->setText(m_countryDialog->selectedName().toHtmlEscaped());
    } else {
        ui->lb_Country->setText(saved);
    }
}

void CasterEntryDialog::on_buttonBox_accepted()
{
    QStringList systems;
    const struct { QCheckBox *box; const char *code; } list[] = {
        {ui->chkBx_GPS, "GPS"}, {ui->chkBx_GLONASS, "GLO"}, {ui->chkBx_Galileo, "GAL"},
        {ui->chkBx_BeiDou, "BDS"}, {ui->chkBx_QZSS, "QZS"}, {ui->chkBx_SBAS, "SBAS"}};
    for (const auto &s : list) {
        if (s.box->isChecked())
            systems.append(QLatin1String(s.code));
    }
    // Ticked systems are joined in list order, so GPS, GLONASS and Galileo give "GPS+GLO+GAL";
    // with none ticked the field is empty.
    m_entry.navSystem = systems.join(QLatin1Char('+'));
    m_entry.carrier = ui->cbo_GNSScarriers->currentText();
    m_entry.nmea = ui->chkBxRequestNMEA_2->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    m_entry.solution = ui->chkBxRequestNetwork->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    m_summaryDirty = true;
}

// The STR line and the summary ------------------------------------------------------

bool CasterEntryDialog::buildStrLine(QString *out)
{
    // Writes the 19 fields of the line into out, replacing its content. The line is built even if
    // the name is refused; the return value says whether the name was accepted, and a null out
    // gives false.
    if (!out)
        return false;
    out->clear();
    bool ok = false;
    // Above 300000 the bitrate is replaced by "0" in the entry itself: "300000" stays and "300001"
    // becomes "0". Text that is not a number, or is too large to parse, is left alone.
    if (m_entry.bitrate.trimmed().toLongLong(&ok) > 300000 && ok)
        m_entry.bitrate = QStringLiteral("0");
    QString messages;
    // An auto-fill entry with no message types yet writes "PENDING", which setFromStrLine()
    // recognises on the way back. The format "AUTO" writes it even when types are stored.
    if (m_entry.autoFill && m_entry.formatDetails.isEmpty())
        messages = QStringLiteral("PENDING");
    else if (m_entry.format == QLatin1String("AUTO"))
        messages = QStringLiteral("PENDING");
    else
        messages = m_entry.formatDetails;
    // A blank misc text is written as "none", so the last field is not left empty.
    const QString misc = strField(m_entry.misc);
    // Joined field by field, so no field's text is ever read as another's.
    const QStringList fields = {QStringLiteral("STR"),
                                strField(m_entry.mountPt),
                                strField(m_entry.identifier),
                                strField(m_entry.format),
                                strField(messages),
                                strField(m_entry.carrier),
                                strField(m_entry.navSystem),
                                strField(m_entry.network),
                                strField(m_entry.country),
                                twoDecimals(m_entry.latitude),
                                twoDecimals(m_entry.longitude),
                                strField(m_entry.nmea),
                                strField(m_entry.solution),
                                strField(m_defaultGenerator),
                                strField(m_entry.compression),
                                strField(m_entry.authentication),
                                strField(m_entry.fee),
                                strField(m_entry.bitrate),
                                misc.isEmpty() ? QStringLiteral("none") : misc};
    // The semicolon after the last field and the line break belong to the line, so callers need
    // not add their own.
    out->append(fields.join(QLatin1Char(';')) + QStringLiteral(";\r\n"));
    QString hint;
    return checkEntryName(QString(), &hint);
}

// Returns the cached HTML unless m_summaryDirty is set. A rebuild calls buildStrLine(), so it can
// also reset an excessive bitrate, store an accepted name in m_entry and switch the OK button.
QString CasterEntryDialog::summaryText()
{
    if (!m_summaryDirty)
        return m_summary;
    // Defaults stand in for display only; the entry itself is not changed.
    const QString network = m_entry.network.isEmpty() ? m_defaultNetwork : m_entry.network;
    const QString generator = m_entry.generator.isEmpty() ? m_defaultGenerator : m_entry.generator;
    const QString country = m_entry.country.isEmpty() ? m_defaultCountry : m_entry.country;
    // The result is HTML, so text from the entry is escaped before it is inserted; otherwise a "<"
    // in a field would be read as markup.
    auto esc = [](const QString &t) { return t.toHtmlEscaped(); };
    const QString name = m_entry.mountPt.isEmpty() ? QStringLiteral("NONE-invalid") : esc(m_entry.mountPt);
    QString city;
    if (!m_entry.identifier.isEmpty() && !country.isEmpty())
        city = QStringLiteral("City: %1, &nbsp;&nbsp; %2").arg(esc(m_entry.identifier), esc(country));
    else if (!m_entry.identifier.isEmpty())
        city = QStringLiteral("City: %1").arg(esc(m_entry.identifier));
    else if (!country.isEmpty())
        city = QStringLiteral("Unknown City, %1").arg(esc(country));
    else
        city = QStringLiteral("Unknown City");
    const QString networkPart = QStringLiteral("Network: %1 <br>Caster: %2").arg(esc(network), esc(generator));
    QString line;
    buildStrLine(&line);
    // All nine values go through one arg() call, which replaces the markers in a single pass, so a
    // "%3" typed by the user stays as it is. The STR line is appended afterwards and needs no
    // marker of its own.
    m_summary = QStringLiteral("MountPt: <b>%1</b><br>%2<br>%3<br>Data Format: %4<br>Msgs: %5<br>GNSS: %6<br>Lat/Lon: %7  "
                               "%8<br>Misc: %9 <br>Entry: ")
                    .arg(name, city, networkPart, esc(m_entry.format), esc(m_entry.formatDetails),
                         esc(m_entry.navSystem), esc(m_entry.latitude), esc(m_entry.longitude), esc(m_entry.misc))
        + esc(line);
    m_summaryDirty = false;
    return m_summary;
}
