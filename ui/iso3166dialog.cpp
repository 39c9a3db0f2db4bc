/*
 * Lets the operator choose a country from a sorted list, narrowed by typed name or code, or found
 * by locating an IP address. The constructor has loadCodes() build m_lines and m_marked, which
 * share their indexes, and the combo box is later refilled from m_lines, whole or filtered. The
 * code field holds the answer: picking a line writes its code there, while m_busy stops refills of
 * the combo box from doing the same. A located address also sets the field, at once if its place
 * is known, otherwise from a timer that polls until the place arrives or time runs out.
 */
#include "ui/iso3166dialog.h"
#include "ui_iso3166dialog.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/iplocations.h"
#include "caster/slots/slotfactory.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/countrycodetable.h"
#include "foundation/netaddress.h"
#include "protection/ipguard.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>

// Has the same shape as a country line, a comma before a code in parentheses, so the parsing below
// needs no special case: codeOf() gives "XXX", which setCode() treats as no country.
const QString Iso3166Dialog::kHeaderLine = QStringLiteral("Select Country to Use,   (XXX)");

// Without a server the dialog still works as a plain picker. The combo box is not filled here;
// setTexts(), setCode() or setIP() does that.
Iso3166Dialog::Iso3166Dialog(QWidget *parent, TheServer *server)
    : QDialog(parent), ui(new Ui::Iso3166Dialog), m_server(server)
{
    ui->setupUi(this);
    if (m_server) {
        m_verbose = m_server->isVerbose();
        m_console = m_server->console();
        // The program's IP lists place an address for "Check IP".
        setIpLists(m_server->slotFactory() ? m_server->slotFactory()->ipGuard() : nullptr,
                   m_server->casterTable() ? m_server->casterTable()->ipLocations() : nullptr);
    }
    m_lookUpTimer.setInterval(200);
    connect(&m_lookUpTimer, &QTimer::timeout, this, &Iso3166Dialog::updateLabel);
    // Typed codes are limited to capitals, which suits the case-sensitive code match in
    // applyFilter(). The address validator limits characters only; isGoodIPstr() checks the form.
    m_codeValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z]+")), this);
    m_ipValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]+")), this);
    ui->lnISOcode->setValidator(m_codeValidator);
    ui->ipEntry->setValidator(m_ipValidator);
    loadCodes();
}

Iso3166Dialog::~Iso3166Dialog()
{
    delete ui;
}

// Keeps plain pointers that the destructor does not delete, so both objects must outlive their use
// here. Either may be null.
void Iso3166Dialog::setIpLists(IpGuard *guard, IpLocations *locations)
{
    m_guard = guard;
    m_locations = locations;
}

void Iso3166Dialog::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_logTag, text, false, level, 0);
}

// A failed read returns before the lists are cleared, so the earlier contents stay.
bool Iso3166Dialog::loadCodes()
{
    CountryCodeTable table;
    const bool read = table.load(CountryCodeTable::kBuiltIn, [this](const QString &line) {
        if (m_verbose)
            log(QStringLiteral("Line: %1").arg(line.toHtmlEscaped()), 6);
    });
    if (!read) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The country code table %1 could not be read.").arg(CountryCodeTable::kBuiltIn), 4);
        return false;
    }
    m_lines.clear();
    m_marked.clear();
    QVector<CountryCodeTable::Entry> taken = table.entries();
    std::stable_sort(taken.begin(), taken.end(),
                     [](const CountryCodeTable::Entry &a, const CountryCodeTable::Entry &b) { return a.line < b.line; });
    // The header goes in after the sort to stay at index 0, and gets its own m_marked entry so
    // that both lists keep equal length.
    m_lines.append(kHeaderLine);
    m_marked.append(false);
    for (const CountryCodeTable::Entry &e : taken) {
        m_lines.append(e.line);
        m_marked.append(e.marked);
    }
    return true;
}

// Cuts at the last comma, so "Korea, Republic of, (KOR)" would give "Korea, Republic of". Returns
// an empty string when no line carries the code.
QString Iso3166Dialog::countryName(const QString &code, bool skipMarked) const
{
    const QString wrapped = QLatin1Char('(') + code + QLatin1Char(')');
    for (int i = 0; i < m_lines.size(); ++i) {
        if (skipMarked && m_marked.at(i))
            continue;
        const QString &line = m_lines.at(i);
        const int comma = line.lastIndexOf(QLatin1Char(','));
        if (comma >= 0 && line.contains(wrapped, Qt::CaseInsensitive))
            return line.left(comma).trimmed();
    }
    return QString();
}

QString Iso3166Dialog::codeOf(const QString &line)
{
    const int open = line.indexOf(QLatin1Char('('));
    const int close = open < 0 ? -1 : line.indexOf(QLatin1Char(')'), open + 1);
    if (open < 0 || close < 0)
        return QString();
    return line.mid(open + 1, close - open - 1).trimmed();
}

void Iso3166Dialog::listAll()
{
    // Clearing and refilling change the current text, which would otherwise overwrite the code
    // field through takeCodeOf(). The flag is not a counter: calling this inside applyFilter()
    // would lift the guard too early.
    m_busy = true;
    ui->cboText->clear();
    ui->cboText->addItems(m_lines);
    m_busy = false;
}

void Iso3166Dialog::applyFilter(const QString &text, bool byCode)
{
    m_busy = true;
    ui->cboText->clear();
    int matches = 0;
    if (text.isEmpty()) {
        ui->chkBox_ShowAll->setChecked(true);
        ui->cboText->addItems(m_lines);
        matches = m_lines.size();
    } else {
        ui->chkBox_ShowAll->setChecked(false);
        for (const QString &line : qAsConst(m_lines)) {
            // A code filter matches part of the code, so "US" hits both (USA) and (AUS). A text
            // filter searches the whole line, code included.
            const bool hit = byCode ? codeOf(line).contains(text) : line.contains(text, Qt::CaseInsensitive);
            if (hit) {
                ui->cboText->addItem(line);
                ++matches;
            }
        }
    }
    ui->lbStatus->setText(matches == 1 && ui->cboText->count() == 1 ? ui->cboText->itemText(0) : QString());
    if (matches > 0) {
        ui->lbFileCnt->setText(QStringLiteral("%L1").arg(matches));
    } else {
        // With no hit the full list returns, so the user can still pick. A code typed by the user
        // equals the filter text and stays; after a name search, a differing old code is cleared.
        ui->cboText->addItems(m_lines);
        if (ui->lnISOcode->text() != text)
            ui->lnISOcode->clear();
        ui->lbFileCnt->setText(QStringLiteral("No Matches"));
    }
    m_busy = false;
}

void Iso3166Dialog::clearEntries()
{
    ui->lnISOcode->clear();
    ui->textEntry->clear();
    ui->ipEntry->clear();
    ui->chkBox_ShowAll->setChecked(true);
}

void Iso3166Dialog::setTexts(const QString &title, const QString &question, const QString &explanation,
                             const QString &status)
{
    setWindowTitle(title);
    ui->lbMain->setText(question);
    ui->lbSub->setText(explanation);
    ui->lbStatus->setText(status);
    applyFilter(QString(), false);
    ui->cboText->setEditable(false);
    listAll();
    ui->chkBox_ShowAll->setChecked(true);
    adjustSize();
    show();
}

// Setting the text from code does not emit textEdited, so the filter has to be applied here
// explicitly.
void Iso3166Dialog::setCode(const QString &code)
{
    ui->lnISOcode->setText(code);
    if (code.isEmpty() || code == QLatin1String("XXX")) {
        listAll();
        ui->textEntry->clear();
        ui->ipEntry->clear();
    } else {
        applyFilter(code, true);
    }
}

bool Iso3166Dialog::isGoodIPstr(const QString &text)
{
    static const QRegularExpression quad(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (!quad.match(text.trimmed()).hasMatch())
        return false;
    for (const QString &octet : text.trimmed().split(QLatin1Char('.'))) {
        if (octet.toInt() > 255)
            return false;
    }
    return true;
}

// An invalid address leaves the dialog unchanged. A valid one is only entered; the look-up waits
// for the Check IP button.
void Iso3166Dialog::setIP(const QString &ip)
{
    if (!isGoodIPstr(ip))
        return;
    listAll();
    ui->textEntry->clear();
    ui->ipEntry->clear();
    ui->ipEntry->setText(ip);
}

// Returns the field as it stands, so callers must expect an empty, partial or unlisted code.
QString Iso3166Dialog::selectedCode() const
{
    return ui->lnISOcode->text().trimmed();
}

QString Iso3166Dialog::selectedName() const
{
    const QString line = ui->cboText->currentText();
    const int comma = line.lastIndexOf(QLatin1Char(','));
    return comma < 0 ? QString() : line.left(comma).trimmed();
}

void Iso3166Dialog::takeCodeOf(const QString &line)
{
    if (!m_busy)
        ui->lnISOcode->setText(codeOf(line));
}

void Iso3166Dialog::on_cboText_currentTextChanged(const QString &text)
{
    takeCodeOf(text);
}

// Needed beside currentTextChanged: picking the line that is already current, such as a filter's
// single hit, emits only activated.
void Iso3166Dialog::on_cboText_activated(const QString &text)
{
    takeCodeOf(text);
}

void Iso3166Dialog::on_chkBox_ShowAll_clicked(bool checked)
{
    if (!checked)
        return;
    listAll();
    ui->textEntry->clear();
    ui->ipEntry->clear();
}

void Iso3166Dialog::on_textEntry_textChanged(const QString &text)
{
    applyFilter(text, false);
}

void Iso3166Dialog::on_lnISOcode_textEdited(const QString &text)
{
    applyFilter(text, true);
}

// The text "none" stands for no known place, and updateLabel() relies on it to keep polling. Blank
// parts are dropped: an empty city with "Texas" and "USA" gives "Texas, USA".
QString Iso3166Dialog::locationText(const QString &paddedIp) const
{
    QString city, state, country;
    if (!m_locations || !m_locations->getIPLocation(paddedIp, &city, &state, &country))
        return QStringLiteral("none");
    QStringList parts;
    for (const QString &p : {city, state, country}) {
        if (!p.trimmed().isEmpty())
            parts.append(p.trimmed());
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

void Iso3166Dialog::on_tbtnCheckIP_clicked()
{
    const QString ip = ui->ipEntry->text().trimmed();
    if (!isGoodIPstr(ip)) {
        ui->lbStatus->setText(QStringLiteral("Not a valid IP string in the form: xx.xx.xx.xx"));
        return;
    }
    if (isLocalIp(ip)) {
        ui->lbStatus->setText(QStringLiteral("This is a local IP, need an internet one."));
        return;
    }
    // Converted the same way as in updateLabel(), so that both query the locations with the same
    // key.
    const QString padded = ipIntToText(ipTextToInt(ip));
    if (m_locations && m_locations->hasIPLocation(padded)) {
        ui->lbStatus->setText(QStringLiteral("IP is from: ") + locationText(padded).toHtmlEscaped());
        ui->lnISOcode->setText(m_locations->getIPCountryCode(padded));
        return;
    }
    // Only a look-up is asked for: the address is not recorded as a
    // connection, so it counts in no usage or ban figure.
    if (m_guard)
        m_guard->lookUpIPForOperator(padded);
    ui->lbStatus->setText(QStringLiteral("One moment, doing data lookup... "));
    m_ticks = 0;
    m_lookUpTimer.start();
}

void Iso3166Dialog::updateLabel()
{
    const QString ip = ui->ipEntry->text().trimmed();
    // The field is read again on each tick, so emptying it ends the wait. The count is tested
    // before it is raised, which allows kMaxTicks + 1 polls, 200 ms apart.
    if (!isGoodIPstr(ip) || m_ticks > kMaxTicks) {
        m_lookUpTimer.stop();
        m_ticks = 0;
        ui->lbStatus->clear();
        return;
    }
    ++m_ticks;
    const QString padded = ipIntToText(ipTextToInt(ip));
    const QString where = locationText(padded);
    if (where != QLatin1String("none")) {
        // m_locations cannot be null here, because locationText() answers "none" in that case.
        const QString code = m_locations->getIPCountryCode(padded);
        // Set before filtering, so that applyFilter() finds the same text in the field and keeps
        // the code even if no line matches.
        ui->lnISOcode->setText(code);
        applyFilter(code, true);
        // After the filter, which would otherwise empty the status line.
        ui->lbStatus->setText(QStringLiteral("IP is from: ") + where.toHtmlEscaped());
        m_lookUpTimer.stop();
        m_ticks = 0;
    } else {
        ui->lbStatus->setText(ui->lbStatus->text() + QStringLiteral(" ..."));
    }
}
