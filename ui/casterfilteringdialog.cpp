/*
 * Builds a filter request from a table in which the row number ties everything together: it
 * indexes kRows, the tick boxes, the value labels and m_values, and the handlers test for it as a
 * plain number. A click on a value cell opens the editor chosen by row, and the editor's result
 * goes through setValue into m_values and the label. Ticking or clearing a box decides whether
 * that stored value takes part. showSummary then reads boxes and values together, logs the active
 * filters and refreshes the request line from buildRequestLine. The constructor must fill the
 * arrays and the table cells first, because the later steps use them without null checks.
 */
#include "ui/casterfilteringdialog.h"
#include "ui_casterfilteringdialog.h"

#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "ui/llhdialog.h"
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QUrl>

#include <utility>

namespace {

// The fixed texts of one table row. They are plain char pointers read with fromLatin1, so
// characters outside Latin-1 would show up wrong.
struct FilterRow
{
    // Goes into the request as the parameter name, so changing it changes what the caster receives
    // and not just what the user sees.
    const char *key;
    const char *shortName;
    // Shown in the second column and read back from that label by showSummary, so it also appears
    // in the console.
    const char *name;
    // Shown in the value cell until the first setValue for the row. It is never copied to
    // m_values, so a hint cannot end up in a request.
    const char *hint;
    const char *nameTip;
    const char *valueTip;
};

// The position in this table is the row number. Fee must stay at 4, NMEA at 5 and Auth at 8, and
// the editors expect the name at 0, the point at 1, the distance at 2, the network at 3, the
// formats at 6 and the countries at 7. Inserting or moving a row means changing those numbers in
// the constructor, the click handlers and buildRequestLine too.
const FilterRow kRows[CasterFilteringDialog::RowCount] = {
    {"NameStr", "MountPt Name", "MountPt/Stream Name", "Enter a MountPt string to match on",
     "<nobr>Up to three strings can be entered as well as '*' as a wildcard match.</nobr><br><nobr>Separated by commas.</nobr>",
     "<nobr>Click to enter the MountPt strings to match on.</nobr>"},
    {"LLH", "Latitude and Longitude ", "Latitude and Longitude Point", "A lat-Long Point",
     "<nobr>A point to measure the distance of each entry from.</nobr>", "<nobr>Click to enter the point.</nobr>"},
    {"MaxDist", "Max Distance ", "Maximum Distance from LL point (in km)", "XX.xxx kilometers",
     "<nobr>Only entries within this distance of the point are returned.</nobr>", "<nobr>Click to enter the distance.</nobr>"},
    {"Network", "Network ", "Network Name", "Match on a Network Name",
     "<nobr>Only entries of this network are returned.</nobr>", "<nobr>Click to enter the network name.</nobr>"},
    {"Fee", "Fee ", "Fee", "<nobr>Return only those where a Fee is charged</nobr>",
     "<nobr>Only entries that charge a fee, or only those that do not.</nobr>", "<nobr>Click to switch True and False.</nobr>"},
    {"NMEA", "NMEA ", "NMEA in Use", "<nobr>Only those where NMEA $GGA is wanted</nobr>",
     "<nobr>Only entries that want the rover's position, or only those that do not.</nobr>",
     "<nobr>Click to switch True and False.</nobr>"},
    {"MsgFormat", "Msg Format ", "Message Format", "What type of messages are wanted (RTCM, etc.)",
     "<nobr>Select the desired message formats (RTCM 3.x, CMR, etc.)</nobr><br><nobr>Separated by commas</nobr>",
     "<nobr>Click to select the message formats.</nobr>"},
    {"Country", "Country ", "ISO Country Code", "Match only Selected Countries",
     "<nobr>Only entries of these countries are returned.</nobr>", "<nobr>Click to select the country codes.</nobr>"},
    {"Auth", "Authorization ", "User Authorization", "Match only those entries allowed for this User",
     "<nobr>Only entries that this user may use.</nobr>", "<nobr>Click to switch True and False.</nobr>"},
    {"ReplyFormat", "Reply Format ", "Desired Caster Table Reply Format",
     "Select to have Text, JSON, HTML, or a MAP returned.", "<nobr>The form of the reply.</nobr>",
     "<nobr>The reply format.</nobr>"},
};

// Accepts one or more characters outside the listed set. The comma is excluded because it
// separates the values of a list. The asterisk is allowed here, as the name and network filters
// use it as a wildcard.
const QString kTextValidator = QStringLiteral("[^!#$%&(){}|<>?@=+,;.:/ \\\\\\[\\]\\^]+");
// The same set with the asterisk excluded as well, since formats and country codes are picked
// whole and take no wildcard.
const QString kListValidator = QStringLiteral("[^!#$%&*(){}|<>?@=+,;.:/ \\\\\\[\\]\\^]+");

// Merges the values gathered with the append button and the one still in the entry field into one
// comma list without duplicates, in sorted order. With "CMR,UBX" appended and "CMR" entered the
// result is "CMR,UBX"; with nothing appended and nothing entered it is empty, which callers use to
// untick the row. Comparison is case sensitive, so "abc" and "ABC" both stay.
QString joinedList(const QString &appended, const QString &entered)
{
    QStringList items = appended.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!entered.isEmpty())
        items.append(entered);
    items.removeDuplicates();
    items.sort(Qt::CaseSensitive);
    return items.join(QLatin1Char(','));
}

// The name and value columns keep their usual widths (240 and 180 pixels)
// but grow to the widest text in them, so no name, hint or value is cut.
void fitFilterColumns(QTableWidget *t)
{
    // Each pass starts again from the usual width, so a column that grew for a long value shrinks
    // back once that value is replaced by a shorter one.
    for (const auto &column : {std::make_pair(1, 240), std::make_pair(2, 180)}) {
        int width = column.second;
        for (int row = 0; row < t->rowCount(); ++row) {
            // cellWidget returns null for a cell that has no widget, and such a cell simply does
            // not count towards the width.
            if (const QWidget *cell = t->cellWidget(row, column.first))
                width = qMax(width, cell->sizeHint().width());
        }
        t->setColumnWidth(column.first, width);
    }
}

} // namespace

// Both lists are built on the first call and live until the program ends, so the returned
// reference may be kept. editList passes them on as items and tooltips matched by index, so an
// entry added to one list needs its partner at the same place in the other.
const QStringList &messageFormatList(bool descriptions)
{
    static const QStringList names = {
        QStringLiteral("Nova"), QStringLiteral("Hemi"), QStringLiteral("TPS"), QStringLiteral("BINEX"),
        QStringLiteral("CMR"), QStringLiteral("CMR+"), QStringLiteral("NMEA"), QStringLiteral("RAW"),
        QStringLiteral("RTCM 2"), QStringLiteral("RTCM 2.x"), QStringLiteral("RTCM 3.x"), QStringLiteral("RTCM 3.1"),
        QStringLiteral("RTCM 3.2"), QStringLiteral("RTCM 3.3"), QStringLiteral("RTCM 3.4"),
        QStringLiteral("RTCM 3 Legacy"), QStringLiteral("RTCM 3 MSM"), QStringLiteral("SBP"), QStringLiteral("SBF"),
        QStringLiteral("UBX")};
    static const QStringList texts = {
        QStringLiteral("Novatel binary format messages"),
        QStringLiteral("Hemishere binary format messages"),
        QStringLiteral("Topcon Positioning Systems binary format messages"),
        QStringLiteral("BINEX (Binary RINEX) format messages"),
        QStringLiteral("CMR format messages, Trimble"),
        QStringLiteral("CMR+ format messages, Trimble"),
        QStringLiteral("NMEA, National Marine Electronics Association 183 messages"),
        QStringLiteral("RAW, Any other message tpye not defined here"),
        QStringLiteral("Messages encoded in the RTCM 2 format"),
        QStringLiteral("Messages encoded in the RTCM 2.x format, any revison"),
        QStringLiteral("Messages encoded in the RTCM 3 format, any revison"),
        QStringLiteral("Messages contining RTCM 3.1 content"),
        QStringLiteral("Messages contining RTCM 3.2 content"),
        QStringLiteral("Messages contining RTCM 3.3 content"),
        QStringLiteral("Messages contining RTCM 3.4 content"),
        QStringLiteral("Messages contining RTCM 3 Legacy content"),
        QStringLiteral("Messages contining RTCM 3 MSM content"),
        QStringLiteral("Swift binary format messages"),
        QStringLiteral("Septentrio binary format messages"),
        QStringLiteral("uBlox binary format messages")};
    return descriptions ? texts : names;
}

// Builds the table in code on top of the designer form. The server is only stored, and log copes
// with a null one.
CasterFilteringDialog::CasterFilteringDialog(QWidget *parent, TheServer *server)
    : QDialog(parent), ui(new Ui::CasterFilteringDialog), m_server(server)
{
    ui->setupUi(this);
    // One empty string per row must exist before anything is shown, since m_values is read and
    // written by row index without a size check.
    for (int i = 0; i < RowCount; ++i)
        m_values.append(QString());
    QTableWidget *t = ui->tableWidget;
    t->setRowCount(RowCount);
    t->setColumnCount(4);
    t->setHorizontalHeaderLabels({QStringLiteral("On/Off"), QStringLiteral("Filtering Type"),
                                  QStringLiteral("Test Data"), QStringLiteral("Type")});
    // The last column only holds the row number as text and stays out of sight.
    t->setColumnHidden(3, true);
    t->setColumnWidth(1, 240);
    t->setColumnWidth(2, 180);
    // The cells are labels, so in-place editing is switched off and values change only through the
    // row's editor or toggle.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setShowGrid(false);
    t->verticalHeader()->setVisible(false);
    t->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background-color: lightblue; color: black; }"
                                    "QTableWidget::item { background-color: lightgrey;  }"));
    for (int row = 0; row < RowCount; ++row) {
        const FilterRow &r = kRows[row];
        // A cell widget is stretched over the whole cell, so the box sits in a holder whose layout
        // keeps it centred.
        auto *holder = new QWidget(t);
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(Qt::AlignCenter);
        // The pointers kept in m_boxes and m_cells do not own anything; the Qt parents delete
        // these widgets together with the table.
        m_boxes[row] = new QCheckBox(holder);
        m_boxes[row]->setToolTip(QStringLiteral("When checked, the Caster table can be filtered toonly entries matching "
                                                "the <b>%1</b>.")
                                     .arg(QString::fromLatin1(r.shortName)));
        layout->addWidget(m_boxes[row]);
        t->setCellWidget(row, 0, holder);
        auto *name = new QLabel(QStringLiteral("  %1  ").arg(QString::fromLatin1(r.name)), t);
        name->setToolTip(QString::fromLatin1(r.nameTip));
        t->setCellWidget(row, 1, name);
        m_cells[row] = new QLabel(QStringLiteral(" <i>%1</i> ").arg(QString::fromLatin1(r.hint)), t);
        m_cells[row]->setFrameShape(QFrame::Panel);
        m_cells[row]->setToolTip(QString::fromLatin1(r.valueTip));
        t->setCellWidget(row, 2, m_cells[row]);
        t->setCellWidget(row, 3, new QLabel(QString::number(row), t));
        // A box ticked without a value sends nothing, so its summary says so.
        connect(m_boxes[row], &QCheckBox::clicked, this, [this, row](bool checked) {
            // These connections use clicked, which only a user action emits. The setChecked calls
            // in the editors therefore do not come through here, and the summary is not written
            // twice. The three yes/no rows go to their own slots because ticking them also sets a
            // value.
            if (row == 4)
                feeClicked(checked);
            else if (row == 5)
                nmeaClicked(checked);
            else if (row == 8)
                authorizedClicked(checked);
            else
                showSummary();
        });
    }
    // The table shows its columns whole without scrolling sideways.
    fitFilterColumns(t);
    // Adds up the visible columns, a frame on either side and room for a vertical scroll bar. The
    // header length is only right after fitFilterColumns has set the widths, so the order of these
    // two steps matters.
    t->setMinimumWidth(t->horizontalHeader()->length() + 2 * t->frameWidth()
                       + t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, t));
}

// Frees only the structure that holds the widget pointers; the widgets themselves go with the
// dialog as their parent.
CasterFilteringDialog::~CasterFilteringDialog()
{
    delete ui;
}

// Without a server or a console the text is dropped silently, so callers need not check for
// either.
void CasterFilteringDialog::log(const QString &text, int level, bool plain)
{
    if (m_server && m_server->console())
        m_server->console()->addEntry(m_ownerTag, m_logTag, text, plain, level, 0);
}

void CasterFilteringDialog::setStatus(const QString &text)
{
    ui->label->setText(text);
}

// Being static, it can be asked about any number, so it checks the range itself before touching
// the table.
QString CasterFilteringDialog::filterKey(int row)
{
    if (row < 0 || row >= RowCount)
        return QStringLiteral("UnknownType");
    return QString::fromLatin1(kRows[row].key);
}

// The single place where a value changes, which keeps m_values and the visible label in step. The
// raw text is stored for the request and only the label gets the escaped form, so a typed "<" is
// not taken as markup. The row must be from 0 to 9. The tick box and the summary are left to the
// caller.
void CasterFilteringDialog::setValue(int row, const QString &value, bool italic)
{
    m_values[row] = value;
    m_cells[row]->setText(italic ? QStringLiteral("<i>") + value.toHtmlEscaped() + QStringLiteral("</i>")
                                 : value.toHtmlEscaped());
    // The new text may be wider or narrower than the old one, so the columns are measured again.
    fitFilterColumns(ui->tableWidget);
}

// Derives the line from boxes and values each time and keeps no copy. With "BASE*" ticked in row 0
// and "True" ticked in row 4 it gives "GET /?NameStr=BASE%2A&Fee=true HTTP/1.1" plus the line end;
// with nothing active the path is just "/".
QString CasterFilteringDialog::buildRequestLine() const
{
    QString query;
    for (int row = 0; row < RowCount; ++row) {
        // A row takes part only when it is ticked and has more than blanks as its value.
        // showSummary applies the same test when it marks a row as skipped, so the two must change
        // together.
        if (!m_boxes[row]->isChecked() || m_values.at(row).trimmed().isEmpty())
            continue;
        const QString value = m_values.at(row).trimmed();
        // The first parameter is introduced by a question mark and the later ones by an ampersand;
        // an empty query tells which case it is.
        query += query.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        // The cells show "True" and "False", while the request carries lower case words. Anything
        // that does not begin with a T counts as false.
        if (row == 4 || row == 5 || row == 8) {
            const bool yes = value.startsWith(QLatin1Char('T'), Qt::CaseInsensitive);
            query += filterKey(row) + (yes ? QStringLiteral("=true") : QStringLiteral("=false"));
        } else {
            // Commas are exempt from the encoding so that lists and positions stay readable as
            // lists, while blanks and other special characters are escaped: "RTCM 3.x,CMR" becomes
            // "RTCM%203.x,CMR".
            query += filterKey(row) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value, ","));
        }
    }
    // The query can hold escapes such as %2A, which a further arg call on the result would take
    // for a place marker. It must stay the last text inserted.
    return QStringLiteral("GET /%1 HTTP/1.1\r\n").arg(query);
}

// Run after a change to bring the console and the request field up to date. It leaves the status
// line alone, so a warning put there by an editor stays visible.
void CasterFilteringDialog::showSummary()
{
    QStringList entries;
    for (int row = 0; row < RowCount; ++row) {
        if (!m_boxes[row]->isChecked())
            continue;
        // The cast relies on the constructor having put a QLabel into this column for each row.
        const QString name = static_cast<QLabel *>(ui->tableWidget->cellWidget(row, 1))->text();
        const QString value = m_values.at(row).trimmed();
        entries.append(name
                       + (value.isEmpty() ? QStringLiteral(" [<font color=orange>Skipped; no value was entered</font>]")
                                          : QStringLiteral(" [<font color=green>Value: ") + value.toHtmlEscaped()
                                                + QStringLiteral("</font>]")));
    }
    if (entries.isEmpty()) {
        log(QStringLiteral("&nbsp;&nbsp;No Filters are set as active."), 4);
    } else {
        log(QStringLiteral("&nbsp;&nbsp;The following Filters are set as active: <br>&nbsp;&nbsp;&nbsp;&nbsp;<b>%1</b>")
                .arg(entries.join(QStringLiteral(",<br>&nbsp;&nbsp;&nbsp;&nbsp;"))),
            4);
    }
    const QString line = buildRequestLine();
    ui->lnEdit_GetLine->setText(line);
    log(QStringLiteral("<br><br>%1<br><br>").arg(line.toHtmlEscaped()), 4);
}

// Only the value column opens an editor; a click elsewhere just writes the summary again. The
// default arguments of -1 fail the test and have the same effect.
void CasterFilteringDialog::on_tableWidget_cellClicked(int row, int column)
{
    if (column == 2 && row >= 0 && row < RowCount) {
        switch (row) {
        case 0:
        case 3:
            // A cancelled text editor changed nothing, so the summary is skipped. The other
            // editors return nothing, and the summary follows them even after a cancel.
            if (!editText(row))
                return;
            break;
        case 1:
        case 2:
            editPosition(row);
            break;
        case 4:
        case 5:
        case 8:
            // With the box ticked the value flips between True and False. With the box clear it is
            // set to False and the box stays clear, so the click alone does not add the row to the
            // request.
            if (m_boxes[row]->isChecked())
                setValue(row, m_values.at(row) == QLatin1String("True") ? QStringLiteral("False") : QStringLiteral("True"),
                         false);
            else
                setValue(row, QStringLiteral("False"), false);
            setStatus(QString());
            break;
        case 6:
        case 7:
            editList(row);
            break;
        default:
            log(QStringLiteral("ReplyFormat_FILTER not yet ready, <br>Mouse click in the cell at: row:%1, column:%2")
                    .arg(row)
                    .arg(column),
                4);
            break;
        }
    }
    showSummary();
}

// Edits the name filter (row 0) or the network filter (row 3). It returns false only on cancel;
// input with a wildcard warning still returns true, so that the caller writes the summary.
bool CasterFilteringDialog::editText(int row)
{
    const bool names = row == 0;
    UserDataDialog editor(this);
    UserDataSetup s;
    s.title = names ? QStringLiteral("Filter on MountPt name...") : QStringLiteral("Filter on Network Operator name...");
    s.prompt = names ? QStringLiteral("<nobr>Show Caster entries that contain...</nobr>")
                     : QStringLiteral("<nobr>Show Caster entries where the Network Operator string contains...</nobr>");
    s.subText = names
        ? QStringLiteral("<nobr>Use only mountPt characters&nbsp;(a-z,A-Z,0-9,'-'&nbsp;and&nbsp;'_')</nobr><br><nobr>Use '*' "
                         "as a wildcard at the start, end, or middle of the string.</nobr><br><nobr>Any Caster entry with "
                         "this string will be returned. The filtering is NOT case sensitive. </nobr>")
        : QStringLiteral("<nobr>Use '*' as a wildcard at the start, end, or middle of the string.</nobr><br><nobr>Any "
                         "Caster entry with this Network string will be returned. The filtering is NOT case sensitive. "
                         "</nobr>");
    s.maxLength = names ? 100 : 40;
    s.placeholder = QStringLiteral("Enter mountPt text to match on");
    // The setup receives only a pointer, so this object has to live in this function until exec
    // has returned.
    QRegularExpression validator(kTextValidator);
    s.validatorExpression = &validator;
    const QString current = m_values.at(row).trimmed();
    QString candidate = current;
    // The name check is run on a copy in which each asterisk is a dash, so that a wildcard alone
    // does not make the stored text fail. "BASE*1" is checked as "BASE-1" but offered again as
    // "BASE*1".
    candidate.replace(QLatin1Char('*'), QLatin1Char('-'));
    QString reason;
    // A stored value that does not pass is not offered again and the editor opens empty. The
    // reason is not shown, and the stored value remains until the editor is accepted.
    s.initialText = (!current.isEmpty() && checkMountPtName(candidate, &reason)) ? current : QString();
    editor.setUp(s);
    if (names) {
        editor.setAppendButton(true, QStringLiteral("Append Entry"),
                               QStringLiteral("<nobr>Use this button to append multiple values to the list.</nobr><br>"
                                              "<nobr>You can add up to three values.</nobr>"));
    }
    if (editor.exec() != QDialog::Accepted) {
        const QString text = QStringLiteral("Filering on a MountPt string was cancelled.");
        setStatus(text);
        log(text, 6);
        return false;
    }
    const QString entered = editor.text(true).trimmed();
    // Only the name row has the append button, so only there is the collected list merged in; the
    // network is a single value.
    const QString value = names ? joinedList(editor.appendedLabel()->text(), entered) : entered;
    const int stars = entered.count(QLatin1Char('*'));
    bool warned = true;
    // "*a*b*" has three asterisks, none adjacent, and passes. "*a*b*c*" has four and stops at this
    // test, while "a**b" has only two but fails the next one because they touch.
    if (stars > 3) {
        setStatus(QStringLiteral("<font color=red><b>Too many wildcards were used, Max use is 3, as follows:  "
                                 "<i>*term1*term2*</i></b></font>"));
    } else if (stars >= 2 && entered.contains(QLatin1String("**"))) {
        setStatus(QStringLiteral("<font color=red><b>Only one wildcard allowed in mid-string, as follows:  "
                                 "<i>*term1*term2*</i></b></font>"));
    } else {
        setStatus(QString());
        warned = false;
    }
    // A value with a warning is stored and shown, so the user can see it next to the message, but
    // its box is cleared and it stays out of the request. An empty value clears the box too.
    m_boxes[row]->setChecked(!value.isEmpty() && !warned);
    setValue(row, value, true);
    return true;
}

// Splits up to four numbers in the order latitude, longitude, height, distance. Missing parts and
// text that is no number become 0, so "47.5,8.25" gives 47.5, 8.25, 0 and 0, and an empty value
// gives four zeros. All four pointers must be valid.
void CasterFilteringDialog::readPosition(const QString &value, double *lat, double *lon, double *height,
                                         double *distance)
{
    const QStringList parts = value.split(QLatin1Char(','));
    double *out[] = {lat, lon, height, distance};
    for (int i = 0; i < 4; ++i)
        *out[i] = i < parts.size() ? parts.at(i).trimmed().toDouble() : 0.0;
}

// The point (row 1) and the distance (row 2) share one dialog, and the point is read from row 1 in
// both cases. Only the part that belongs to the clicked row is written back. After a cancel the
// value and the box stay as they were.
void CasterFilteringDialog::editPosition(int row)
{
    double lat = 0, lon = 0, height = 0, distance = 0;
    readPosition(m_values.at(1), &lat, &lon, &height, &distance);
    LLH_Dialog editor(this);
    if (row == 1) {
        editor.setTitle(QStringLiteral("Enter a Lat-Long point to center the Caster Filter on"));
        editor.setValues(lat, lon, height, distance);
        editor.disableFields(false, false, false, true);
    } else {
        // The text of row 1 never carries a distance, so the value read above is 0 and the real
        // one has to come from row 2.
        distance = m_values.at(2).trimmed().toDouble();
        editor.setTitle(QStringLiteral("Enter a Distance from the Lat-Long point to Filter on"));
        editor.setValues(lat, lon, height, distance);
        editor.disableFields(true, true, true, false);
    }
    if (editor.exec() == QDialog::Accepted) {
        editor.readValues(&lat, &lon, &height, &distance);
        QString value;
        if (row == 1) {
            // Fixed notation avoids an exponent for small numbers. The point 47.5, 8.25 is stored
            // as "47.5000000000,8.2500000000", and a height of 12.5 adds ",12.500". A height of 0
            // is left out, which readPosition turns back into 0.
            value = QStringLiteral("%1,%2").arg(lat, 0, 'f', 10).arg(lon, 0, 'f', 10);
            if (height != 0)
                value += QStringLiteral(",%1").arg(height, 0, 'f', 3);
        } else {
            value = QString::number(distance, 'f', 4);
        }
        // An accepted position or distance is always switched on, even when it is zero.
        m_boxes[row]->setChecked(true);
        setValue(row, value, true);
    }
    setStatus(QString());
}

// Picks message formats (row 6) or country codes (row 7) from a combo list. The stored value is
// not passed to the editor, so accepting replaces the earlier selection instead of extending it.
void CasterFilteringDialog::editList(int row)
{
    const bool formats = row == 6;
    if (!formats)
        log(QStringLiteral("Edit Country_FILTER - not yet ready."), 4);
    QStringList items, tips;
    if (formats) {
        items = messageFormatList(false);
        tips = messageFormatList(true);
    } else {
        for (const QString &entry : countryCodeEntries()) {
            // The text before the slash becomes the item and the rest its tooltip: "USA/United
            // States" gives "USA" and "United States". An entry without a slash yields -1 and is
            // skipped, as is one with fewer than three characters before it. Skipping happens
            // before either append, so the two lists stay parallel.
            const int slash = entry.indexOf(QLatin1Char('/'));
            if (slash < 3)
                continue;
            items.append(entry.left(slash));
            tips.append(entry.mid(slash + 1));
        }
    }
    UserDataDialog editor(this);
    UserDataSetup s;
    s.title = formats ? QStringLiteral("Select the desired Message format")
                      : QStringLiteral("Select the desired ISO Country Codes");
    s.prompt = formats ? QStringLiteral("<nobr>Return only streams with <b>this</b> type messages</nobr>")
                       : QStringLiteral("<nobr>Return only streams with <b>this</b> country code</nobr>");
    s.subText = QStringLiteral("<nobr>[You can select as many as three items]</nobr>");
    s.placeholder = formats ? QStringLiteral("msg format") : QStringLiteral("country code");
    s.maxLength = 21;
    // Both lists are handed over by address and, like the validator below, must outlive the exec
    // call.
    s.comboItems = &items;
    s.comboToolTips = &tips;
    QRegularExpression validator(kListValidator);
    s.validatorExpression = &validator;
    editor.setUp(s);
    editor.setAppendButton(true, QStringLiteral("Append Entry"),
                           QStringLiteral("<nobr>Use this button to append multiple values to the list.</nobr><br>"
                                          "<nobr>You can select up to three values.</nobr>"));
    if (editor.exec() == QDialog::Accepted) {
        const QString value = joinedList(editor.appendedLabel()->text(), editor.text(true));
        setValue(row, value, false);
        // Accepting with nothing selected stores an empty value and clears the box, which is how a
        // list filter is removed.
        m_boxes[row]->setChecked(!value.isEmpty());
    }
    setStatus(QString());
}

// Ticking a yes/no row starts it at True and clearing it resets it to False. A False chosen by
// clicking the value cell is therefore lost once the box is cleared and ticked again.
void CasterFilteringDialog::yesNoClicked(int row, bool checked)
{
    setValue(row, checked ? QStringLiteral("True") : QStringLiteral("False"), false);
    showSummary();
}

// The row numbers in this slot and the next two must match the places of Fee, NMEA and Auth in
// kRows.
void CasterFilteringDialog::feeClicked(bool checked)
{
    yesNoClicked(4, checked);
}

void CasterFilteringDialog::nmeaClicked(bool checked)
{
    yesNoClicked(5, checked);
}

void CasterFilteringDialog::authorizedClicked(bool checked)
{
    yesNoClicked(8, checked);
}

void CasterFilteringDialog::on_pshBt_TryIt_clicked()
{
    QString text;
    if (ui->chkBox_UserRemoteCaster->isChecked()) {
        // Trimmed first, so a location of blanks counts as missing and gives the error text. It is
        // escaped below because the message is shown as rich text.
        const QString where = ui->remoteCasterLocation->text().trimmed();
        text = where.isEmpty() ? QStringLiteral("<b>Error:</b> Enter a remote Caster to send the filter request to...")
                               : QStringLiteral("Sending the GET command to the Caster at: %1").arg(where.toHtmlEscaped());
    } else {
        text = QStringLiteral("Sending the GET command to the local Caster for a reply...");
    }
    log(text, 2);
    setStatus(text);
}

void CasterFilteringDialog::on_tb_UserDetails_clicked()
{
    const QString text = QStringLiteral("Enter the user account credentials to be used in the request.");
    log(text, 2);
    setStatus(text);
}

void CasterFilteringDialog::on_buttonBox_helpRequested()
{
    const QString text = QStringLiteral("Displaying VESK Knowlege base page ffor Filters in browser.");
    log(text, 2);
    setStatus(text);
}

void CasterFilteringDialog::on_buttonBox_accepted()
{
}
