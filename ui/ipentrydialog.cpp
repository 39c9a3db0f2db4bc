/*
 * Collects one address or a start and end address, with name, note and ban length, and keeps the
 * OK button in step with them. A changed byte box, whether typed, pasted or set by code, runs
 * singleStatus or rangeStatus, which writes the status line and decides on OK. A caller presets
 * the form through the setters and setUp, runs it, and reads the getters after acceptance; these
 * read the widgets directly. The IPlist is only queried and may be null: the exemption and ban
 * checks then fall away, and 300 seconds serve as default period.
 */
#include "ui/ipentrydialog.h"

#include "foundation/netaddress.h"
#include "foundation/validators.h"
#include "protection/iplist.h"
#include "protection/iplisthost.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Four byte boxes (most significant first) and a paste button in one row.
QToolButton *addAddressRow(QGridLayout *grid, int row, const QString &label, const QString &prefix, QSpinBox **boxes,
                           const QString &pasteName, QWidget *parent)
{
    // The caller passes an array with room for four pointers, which is filled here; the boxes
    // themselves belong to the parent widget.
    grid->addWidget(new QLabel(label, parent), row, 0);
    for (int i = 0; i < 4; ++i) {
        boxes[i] = new QSpinBox(parent);
        boxes[i]->setRange(0, 255);
        // Names count down while the index counts up: boxes[0], the most significant byte, is
        // the_Byte4 and boxes[3] is the_Byte1. A lookup by object name has to follow that.
        boxes[i]->setObjectName(QStringLiteral("%1Byte%2").arg(prefix).arg(4 - i));
        grid->addWidget(boxes[i], row, 1 + i);
    }
    auto *paste = new QToolButton(parent);
    paste->setText(QStringLiteral("P"));
    paste->setToolTip(QStringLiteral("Paste IP from clipboard."));
    paste->setObjectName(pasteName);
    grid->addWidget(paste, row, 5);
    return paste;
}

} // namespace

// The change signals are connected after the widgets have their start values. Building the form
// therefore runs no status update, and filling the period list does not touch the permanent flag.
IpEntryDialog::IpEntryDialog(QWidget *parent, IPlist *list, const QString &title, Purpose purpose)
    : QDialog(parent), m_list(list), m_purpose(purpose)
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(350, 380);
    auto *layout = new QVBoxLayout(this);

    m_top = new QLabel(QStringLiteral("Enter the IP or IP range to add..."), this);
    m_top->setObjectName(QStringLiteral("lbTopLabel"));
    m_top->setWordWrap(true);
    auto *topRow = new QHBoxLayout;
    topRow->addWidget(m_top, 1);
    auto *info = new QToolButton(this);
    info->setObjectName(QStringLiteral("tbWebInfo"));
    info->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    info->setToolTip(QStringLiteral("Click to see usage notes from the knowledge base web site. "));
    topRow->addWidget(info);
    layout->addLayout(topRow);
    connect(info, &QToolButton::clicked, this, [this]() {
        if (m_list && m_list->host())
            m_list->host()->openHelpPage(QStringLiteral("/kb/knowledge-base/entering-ip-values/"));
    });

    m_single = new QGroupBox(QStringLiteral("Single IP Value"), this);
    m_single->setObjectName(QStringLiteral("gbSingle"));
    // The two checkable groups work like a pair of radio buttons. An unticked group disables its
    // byte boxes and paste button, and chooseSingle keeps the other group opposite.
    m_single->setCheckable(true);
    auto *singleGrid = new QGridLayout(m_single);
    QToolButton *pasteSingle =
        addAddressRow(singleGrid, 0, QStringLiteral("The IP value:"), QStringLiteral("the_"), m_the,
                      QStringLiteral("tbTheIPValue"), m_single);
    layout->addWidget(m_single);

    m_range = new QGroupBox(QStringLiteral("Range of IP values"), this);
    m_range->setObjectName(QStringLiteral("gbRange"));
    m_range->setCheckable(true);
    auto *rangeGrid = new QGridLayout(m_range);
    QToolButton *pasteStart = addAddressRow(rangeGrid, 0, QStringLiteral("Starting IP:"), QStringLiteral("s_"),
                                            m_start, QStringLiteral("tbStartValue"), m_range);
    QToolButton *pasteEnd = addAddressRow(rangeGrid, 1, QStringLiteral("Ending IP:"), QStringLiteral("e_"), m_end,
                                          QStringLiteral("tbEndValue"), m_range);
    layout->addWidget(m_range);

    m_status = new QLabel(QStringLiteral("Please enter the IP value."), this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::RichText);
    layout->addWidget(m_status);

    m_text = new QGroupBox(this);
    m_text->setObjectName(QStringLiteral("gbText"));
    auto *textGrid = new QGridLayout(m_text);
    textGrid->addWidget(new QLabel(QStringLiteral("MountPt"), m_text), 0, 0);
    m_mount = new QLineEdit(m_text);
    m_mount->setObjectName(QStringLiteral("textMountPt"));
    m_mount->setPlaceholderText(QStringLiteral("MountPt Name (optional)"));
    // The validator limits typing to letters, digits, underscore and hyphen. An empty name does
    // not hold back OK, which depends on the address status alone.
    m_mount->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_-]+")), m_mount));
    textGrid->addWidget(m_mount, 0, 1);
    textGrid->addWidget(new QLabel(QStringLiteral("Note:"), m_text), 1, 0);
    m_note = new QLineEdit(m_text);
    m_note->setObjectName(QStringLiteral("textNote"));
    m_note->setPlaceholderText(QStringLiteral("Terse note regarding why added (optional)"));
    textGrid->addWidget(m_note, 1, 1);
    layout->addWidget(m_text);

    m_details = new QGroupBox(QStringLiteral("Ban / Block for"), this);
    m_details->setObjectName(QStringLiteral("gbDetails"));
    auto *detailsRow = new QHBoxLayout(m_details);
    m_perm = new QCheckBox(QStringLiteral("Permanent      or"), m_details);
    m_perm->setObjectName(QStringLiteral("ckBxPerm"));
    m_perm->setToolTip(QStringLiteral("When checked, the IP is <b>permanently</b> banned from connecting"));
    detailsRow->addWidget(m_perm);
    m_period = new QComboBox(m_details);
    m_period->setObjectName(QStringLiteral("cbBxBanPeriod"));
    m_period->setMaxVisibleItems(30);
    // The first item is the one selected at the start, so an untouched form yields the configured
    // period. The seconds travel as item data; the text is only for display.
    const int configured = m_list ? m_list->config().banPeriod : 300;
    m_period->addItem(QStringLiteral("Default (%1 sec)").arg(configured), configured);
    // Each text is paired with its length in seconds, for example 3 Days with 3 * 86400 = 259200.
    // Only the number reaches banPeriod, so both must be changed together.
    const struct
    {
        const char *text;
        int seconds;
    } periods[] = {{"05 Minutes", 300},  {"10 Minutes", 600},   {"15 Minutes", 900},   {"30 Minutes", 1800},
                   {"1 Hour", 3600},     {"2 Hours", 7200},     {"3 Hours", 10800},    {"4 Hours", 14400},
                   {"5 Hours", 18000},   {"6 Hours", 21600},    {"12 Hours", 43200},   {"24 Hours", 86400},
                   {"48 Hours", 172800}, {"3 Days", 259200},    {"4 Days", 345600},    {"5 Days", 432000},
                   {"6 Days", 518400},   {"1 Week", 604800},    {"2 Weeks", 1209600},  {"3 Weeks", 1814400},
                   {"4 Weeks", 2419200}};
    for (const auto &p : periods)
        m_period->addItem(QString::fromLatin1(p.text), p.seconds);
    detailsRow->addWidget(m_period);
    layout->addWidget(m_details);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    // Accepting runs no further check; the enabled state of OK is what holds back an unacceptable
    // entry.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Nothing is accepted before a status update has checked the entry.
    setOk(false);

    m_single->setChecked(true);
    m_range->setChecked(false);
    // Unticking one group picks the other, so one of them stays chosen. The clicked signal is not
    // sent by setChecked, so the calls inside chooseSingle cannot start it again.
    connect(m_single, &QGroupBox::clicked, this, [this](bool on) { chooseSingle(on); });
    connect(m_range, &QGroupBox::clicked, this, [this](bool on) { chooseSingle(!on); });
    for (int i = 0; i < 4; ++i) {
        connect(m_the[i], QOverload<int>::of(&QSpinBox::valueChanged), this, [this]() { singleStatus(); });
        connect(m_start[i], QOverload<int>::of(&QSpinBox::valueChanged), this, [this]() { rangeStatus(); });
        connect(m_end[i], QOverload<int>::of(&QSpinBox::valueChanged), this, [this]() { rangeStatus(); });
    }
    connect(pasteSingle, &QToolButton::clicked, this, [this]() { pasteInto(m_the); });
    connect(pasteStart, &QToolButton::clicked, this, [this]() { pasteInto(m_start); });
    connect(pasteEnd, &QToolButton::clicked, this, [this]() { pasteInto(m_end); });
    // A period and the permanent flag exclude each other: the last choice wins.
    connect(m_period, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this]() { m_perm->setChecked(false); });
}

// Chooses the visible parts, the texts and the starting mode. Nothing here refreshes the status:
// OK stays as it was, off on a blank form or on after a setter wrote an acceptable address. The
// operation word appears from the next status update on.
void IpEntryDialog::setUp(const QString &topText, const QString &operationWord, bool showSingle, bool showRange,
                          bool showText, bool showDetails, bool singleMode)
{
    m_word = operationWord.trimmed();
    m_top->setText(topText);
    m_single->setVisible(showSingle);
    m_range->setVisible(showRange);
    m_text->setVisible(showText);
    m_details->setVisible(showDetails);
    m_single->setChecked(singleMode);
    m_range->setChecked(!singleMode);
}

void IpEntryDialog::setOk(bool on)
{
    if (QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok))
        ok->setEnabled(on);
}

// Packs four boxes into one number, first box highest: 192, 168, 1 and 10 give 0xC0A8010A, which
// is 3232235786. Numeric comparison then follows address order, as rangeStatus needs.
quint32 IpEntryDialog::valueOf(QSpinBox *const *boxes)
{
    // The cast comes before the shift because 192 shifted left by 24 does not fit a signed int.
    return (quint32(boxes[0]->value()) << 24) | (quint32(boxes[1]->value()) << 16) | (quint32(boxes[2]->value()) << 8)
        | quint32(boxes[3]->value());
}

void IpEntryDialog::writeValue(QSpinBox *const *boxes, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        boxes[i]->setValue(int((value >> (24 - 8 * i)) & 0xff));
}

void IpEntryDialog::setSingleAddress(const QString &text)
{
    // The index must be known before the boxes are written, because writing them runs
    // singleStatus, which would otherwise report the ban under edit as already banned.
    m_editedBan = m_list ? m_list->findBanIndex(text.trimmed()) : -1;
    writeValue(m_the, ipTextToInt(text.trimmed()));
}

void IpEntryDialog::setStartAddress(const QString &text)
{
    // The ban is looked up by the start address alone. rangeStatus does not use the index; it
    // counts once the operator switches to a single address, when singleStatus compares against
    // it.
    m_editedBan = m_list ? m_list->findBanIndex(text.trimmed()) : -1;
    writeValue(m_start, ipTextToInt(text.trimmed()));
}

void IpEntryDialog::setEndAddress(const QString &text)
{
    writeValue(m_end, ipTextToInt(text.trimmed()));
}

void IpEntryDialog::setMountPoint(const QString &text)
{
    m_mount->setText(text.trimmed());
}

void IpEntryDialog::setNote(const QString &text)
{
    m_note->setText(text.trimmed());
}

// Enabling comes along because isPermanent reports a disabled box as not permanent, whatever its
// tick.
void IpEntryDialog::setPermanent(bool on)
{
    m_perm->setEnabled(true);
    m_perm->setChecked(on);
}

quint32 IpEntryDialog::singleAddress() const
{
    return valueOf(m_the);
}

quint32 IpEntryDialog::startAddress() const
{
    return valueOf(m_start);
}

quint32 IpEntryDialog::endAddress() const
{
    return valueOf(m_end);
}

// The text is built from the number in the boxes, so it has the one format that ipIntToText gives.
QString IpEntryDialog::singleText() const
{
    return ipIntToText(singleAddress());
}

QString IpEntryDialog::startText() const
{
    return ipIntToText(startAddress());
}

QString IpEntryDialog::endText() const
{
    return ipIntToText(endAddress());
}

// One tick is enough to ask for, since setUp and chooseSingle always set the two groups opposite.
bool IpEntryDialog::isRange() const
{
    return m_range->isChecked();
}

bool IpEntryDialog::isPermanent() const
{
    return m_perm->isEnabled() && m_perm->isChecked();
}

// Gives the selected seconds even while the permanent box is ticked; a caller has to ask
// isPermanent as well.
qint64 IpEntryDialog::banPeriod() const
{
    return m_period->currentData().toLongLong();
}

QString IpEntryDialog::mountPoint() const
{
    return m_mount->text().trimmed();
}

QString IpEntryDialog::note() const
{
    return m_note->text().trimmed();
}

QString IpEntryDialog::statusText() const
{
    return m_status->text();
}

// The boxes of the group left behind keep their numbers, so switching back and forth loses
// nothing. The status is judged anew each time, because OK must follow the group that now counts.
void IpEntryDialog::chooseSingle(bool single)
{
    m_single->setChecked(single);
    m_range->setChecked(!single);
    if (single)
        singleStatus();
    else
        rangeStatus();
}

void IpEntryDialog::singleStatus()
{
    const QString text = singleText();
    // Address 0 is what untouched boxes hold, so it is treated as nothing entered yet.
    if (singleAddress() == 0) {
        m_status->setText(QStringLiteral("<i>Enter a new IP value....</i>"));
        setOk(false);
        return;
    }
    QString status = QStringLiteral("%1 the IP: <font color=blue><b>%2</b></font>").arg(m_word.toHtmlEscaped(), text);
    bool ok = true;
    // An exemption may name an exempt or a banned address: that is only noted.
    const bool forBan = m_purpose == Purpose::Ban;
    // The index starts at -1 and m_editedBan at -2, so on a form that edits no ban the two differ
    // even if the index is left unset, and a banned address is reported.
    int index = -1;
    // Exemption is tested first and hides the ban message when both apply. For a ban either
    // finding switches OK off; for an exemption both only add a note. A ban whose index equals
    // m_editedBan is passed over, so an edit can keep its address.
    if (m_list && m_list->isExemptIP(text)) {
        status += forBan ? QStringLiteral("<br><font color=red><b>ERROR</b></font>: This IP value is exempt from being "
                                          "banned.")
                         : QStringLiteral("<br><b>Note:</b> This IP value is already exempt.");
        ok = !forBan;
    } else if (m_list && m_list->isBanned(text, &index) && index != m_editedBan) {
        status += forBan ? QStringLiteral("<br><font color=red><b>CAUTION</b></font>: This IP value is already banned.")
                         : QStringLiteral("<br><b>Note:</b> This IP value is banned at this time.");
        ok = !forBan;
    }
    m_status->setText(status);
    setOk(ok);
}

// Compares the two ends as numbers; the list is not asked about them.
void IpEntryDialog::rangeStatus()
{
    const quint32 start = startAddress();
    const quint32 end = endAddress();
    QString status = QStringLiteral("%1 IPs from: <font color=blue><b>%2</b></font> to <font color=blue><b>%3</b></font>")
                         .arg(m_word.toHtmlEscaped(), startText(), endText());
    bool ok = false;
    if (start == 0 || end == 0) {
        status += QStringLiteral("<br><b>Note:</b> Need to enter <b>both</b> a starting and an ending value.");
    } else if (end > start) {
        status += QStringLiteral("<br>This covers <font color=green><b>%L1</b></font> IP values.").arg(end - start);
        ok = true;
    } else {
        status += QStringLiteral("<br><font color=red><b>INVALID</b></font> range. Ending value must be "
                                 "<b>greater</b> than start.");
    }
    m_status->setText(status);
    setOk(ok);
}

void IpEntryDialog::pasteInto(QSpinBox *const *boxes)
{
    const QString text = QApplication::clipboard()->text().simplified();
    int first = -1;
    int last = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isDigit()) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Covers a text without digits, where both are -1, and one with a single digit, which can be
    // no address.
    if (first < 0 || first == last)
        return;
    const QString part = text.mid(first, last - first + 1);
    if (part.isEmpty() || !isValidIpv4(part) || part.count(QLatin1Char('.')) != 3)
        return;
    // The changed boxes send valueChanged, so the status and OK follow without a call here.
    writeValue(boxes, ipTextToInt(part));
}
