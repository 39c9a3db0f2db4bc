/*
 * Builds the preferences form in code, fills it from the running server's settings, and on Save
 * writes values from it to the application settings. Widgets are found again by object name, so
 * the names given while building link the form to fillFromServer and accept. The constructor's
 * order matters: build, fill, then connect the retry list. Some controls act without waiting for
 * Save, such as the retry rate, the table style and the staff list. Without a server the form
 * still opens, with its built-in defaults.
 */
#include "ui/preferencedialog.h"

#include "caster/network/casterlisteners.h"
#include "caster/server/serversettings.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"
#include "caster/server/serverstores.h"
#include "caster/server/websettings.h"
#include "accounts/customerstore.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "protection/iplist.h"
#include "ui/iso3166dialog.h"
#include "ui/staffdialogs.h"
#include "web/mapsettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// In rising order, which retryIndexFor relies on. The retry list is filled from this array in the
// same order, so a list index is also an index here: index 8 is 12 hours. A new step must go in at
// its sorted place.
const int kRetryHours[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 24};
// 64-bit, so products with it are computed in 64 bits. The longest step, 24 hours, is 86400000 ms
// and still fits the int that the constructor casts to.
constexpr qint64 kHourMs = 3600000;

// Field rules: what each character may be.
const char kPrefNameRule[] = "[^!#$%&*(){}|<>?@=+;:/\\\\\\[\\]^]+";
const char kWebRule[] = "[^!#$%&*(){}|<>?@=+;:/\\\\\\[\\]^,]+";
// The @ is allowed here, unlike in the two rules above. Space and comma are barred, so a list of
// addresses cannot be typed, and so is the plus sign.
const char kEmailRule[] = "[^!#$%&*(){}|<>?=+,;:/\\\\\\[\\]^ ]+";
// Allows zero characters, so an emptied field is acceptable, and stops typing at 20. Digits and
// the listed marks pass, a space does not.
const char kPhoneRule[] = "[0-9(),._+#-]{0,20}";
// Needs a digit at the end: -33.8, .5 and 12 are complete, while a lone sign or "12." is only an
// intermediate state on the way to a number.
const char kNumberRule[] = "[+-]?[0-9]*\\.?[0-9]+";
// Space, double quote, backslash, dot, pipe and square brackets are not in the set, so they cannot
// be typed into the two password fields.
const char kPasswordRule[] = "[A-Za-z0-9!@#$%^&*?/~><(){}=,';:_+-]+";

// The object name is more than a label: fillFromServer and accept find the box by it, so a rename
// has to be made in their tables too.
QCheckBox *box(QWidget *parent, const char *name, const QString &caption, const QString &tip = QString())
{
    auto *b = new QCheckBox(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    return b;
}

// Makes a named text field. A null rule leaves it without a validator, and a maxLength of 0 leaves
// Qt's own limit. The two limits differ for text set by the program: setText cuts it to the
// maximum length but does not check it against the rule.
QLineEdit *edit(QWidget *parent, const char *name, const QString &placeholder, const char *rule, int maxLength,
                const QString &tip)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(placeholder);
    e->setToolTip(tip);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    // The validator matches the rule against the whole text, so the patterns carry no anchors. The
    // field is its parent and deletes it along with itself.
    if (rule)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(rule)), e));
    return e;
}

// Captions get names as well; refreshStaffLabel finds lbStaff through its name.
QLabel *caption(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QToolButton *tool(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *t = new QToolButton(parent);
    t->setObjectName(QLatin1String(name));
    t->setText(text);
    t->setToolTip(tip);
    return t;
}

// A password field hidden as typed, with an action that shows it.
void makeSecret(QLineEdit *e)
{
    // The echo mode and the action's checked state must agree: hidden goes with unchecked.
    // generate keeps to this by checking the action when it makes a field readable.
    e->setEchoMode(QLineEdit::Password);
    QAction *show = e->addAction(QIcon(), QLineEdit::TrailingPosition);
    // Derived from the field's own name, for instance adminReadWritePassword_show, so the field
    // must be named before it comes here; edit does that.
    show->setObjectName(e->objectName() + QStringLiteral("_show"));
    show->setText(QStringLiteral("Show"));
    show->setToolTip(QStringLiteral("Show or hide the password"));
    show->setCheckable(true);
    // The field is both context and capture, so the connection ends with it and the lambda cannot
    // run on a deleted field.
    QObject::connect(show, &QAction::toggled, e, [e](bool on) {
        e->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
}
} // namespace

// The widgets must exist before fillFromServer runs, since it looks them up by name. The check box
// handlers made while building listen to clicked, which Qt emits for the operator's actions and
// not for setChecked, so the fill does not set them off. The retry list's currentTextChanged makes
// no such distinction, which is why its connection has to wait.
PreferenceDialog::PreferenceDialog(QWidget *parent, TheServer *server) : QDialog(parent), m_server(server)
{
    setObjectName(QStringLiteral("PreferenceDialog"));
    setWindowTitle(QStringLiteral("Preferences "));
    setModal(true);
    // Drops the question-mark button that some platforms put in a dialog's title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(750, 550);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setSizeGripEnabled(true);
    buildForm();
    fillFromServer();
    // Connected after the fill: opening the dialog changes nothing.
    connect(m_retry, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // Reads the number in front of the space: "12 Hours" gives 12 and so 43200000 ms. Empty
        // text converts to 0 and is skipped, so no zero rate is set from here. The change reaches
        // the server's settings on selection, without waiting for Save.
        const int hours = text.section(QLatin1Char(' '), 0, 0).toInt();
        if (m_server && hours > 0)
            m_server->settings().setSlowRetryConnectRate(int(hours * kHourMs));
    });
}

// The column and button methods return layouts without a parent; adding them to the grid hands
// them to the dialog. Their widgets are already children of the dialog or of a group in it, which
// is what lets findChild reach them. Creation order also gives the default tab order: the columns
// from left to right, then the misc group, then the buttons.
void PreferenceDialog::buildForm()
{
    auto *grid = new QGridLayout(this);
    grid->addLayout(buildContactColumn(), 0, 0);
    grid->addLayout(buildRepliesColumn(), 0, 1);
    grid->addLayout(buildApiColumn(), 0, 2);
    grid->addWidget(buildMiscGroup(), 1, 0, 1, 3);
    grid->addLayout(buildButtonRow(), 2, 0, 1, 3);
}

// Local defaults and public contact.
QLayout *PreferenceDialog::buildContactColumn()
{
    auto *location = new QGroupBox(QStringLiteral("Local Default Values  "), this);
    location->setObjectName(QStringLiteral("gb_Location"));
    auto *locGrid = new QGridLayout(location);
    QLabel *city = caption(location, "homeCityStateLabel", QStringLiteral("City Name:"));
    QLabel *country = caption(location, "homeCountryLabel", QStringLiteral("Country:"));
    QLabel *lat = caption(location, "latLabel", QStringLiteral("Location,  Lat:"));
    QLabel *lon = caption(location, "lonLabel", QStringLiteral("Long:"));
    locGrid->addWidget(city, 0, 0);
    locGrid->addWidget(edit(location, "homeCityState", QStringLiteral("Your city, state"), nullptr, 0,
                            QStringLiteral("Where the caster is located; used in the caster tables.")),
                       0, 1, 1, 3);
    locGrid->addWidget(country, 1, 0);
    locGrid->addWidget(edit(location, "homeCountry", QStringLiteral("Your country (3 letters)"), nullptr, 0,
                            QStringLiteral("The country as three upper-case letters (ISO format); used in the "
                                           "caster tables.")),
                       1, 1, 1, 2);
    QToolButton *iso = tool(location, "toolBtn_IsoHelp", QStringLiteral("ISO Help"),
                            QStringLiteral("Pick the three-letter country code from a list."));
    locGrid->addWidget(iso, 1, 3);
    // The length limits leave room for a sign and two decimals: -33.86 is 6 characters and -118.24
    // is 7. Text put in by fillFromServer is cut to the same lengths.
    QLineEdit *homeLat = edit(location, "homeLat", QStringLiteral("Lat"), kNumberRule, 6,
                              QStringLiteral("The latitude of the local serial base stations; used in the caster tables."));
    QLineEdit *homeLong = edit(location, "homeLong", QStringLiteral("Long"), kNumberRule, 7,
                               QStringLiteral("The longitude of the local serial base stations; used in the caster tables."));
    homeLat->setMaximumWidth(50);
    homeLong->setMaximumWidth(50);
    locGrid->addWidget(lat, 2, 0);
    locGrid->addWidget(homeLat, 2, 1);
    locGrid->addWidget(lon, 2, 2);
    locGrid->addWidget(homeLong, 2, 3);

    auto *details = new QGroupBox(QStringLiteral("Public Caster Details  "), this);
    details->setObjectName(QStringLiteral("gb_CasterDetails"));
    auto *detGrid = new QGridLayout(details);
    QLabel *owner = caption(details, "ownerNameLabel", QStringLiteral("Operator:"));
    QLabel *web = caption(details, "ownerWebPageLabel", QStringLiteral("Home Page:"));
    QLabel *mail = caption(details, "ownerContactEmailLabel", QStringLiteral("Contact eMail:"));
    QLabel *phone = caption(details, "ownerContactPhLabel", QStringLiteral("Contact Ph:"));
    detGrid->addWidget(owner, 0, 0);
    detGrid->addWidget(edit(details, "ownerName", QStringLiteral("Organization Name"), kPrefNameRule, 40,
                            QStringLiteral("The operator's name; also used to copy the operator on most e-mails "
                                           "the caster sends.")),
                       0, 1);
    detGrid->addWidget(web, 1, 0);
    detGrid->addWidget(edit(details, "ownerWebPage", QStringLiteral("web page"), kWebRule, 60,
                            QStringLiteral("A web page (host name only) that others should associate with the caster.")),
                       1, 1);
    detGrid->addWidget(mail, 2, 0);
    detGrid->addWidget(edit(details, "ownerEMail", QStringLiteral("eMail"), kEmailRule, 60,
                            QStringLiteral("The contact e-mail for others, used in the caster table; also used to "
                                           "copy the operator on most e-mails.")),
                       2, 1);
    detGrid->addWidget(phone, 3, 0);
    // The rule stops typing at 20 characters, before the limit of 32 is reached. A stored number
    // is not checked against the rule when it is filled in, so up to 32 characters of it are
    // shown.
    detGrid->addWidget(edit(details, "ownerPhone", QStringLiteral("Phone number"), kPhoneRule, 32,
                            QStringLiteral("Contact data for others, used in the caster table.")),
                       3, 1);
    auto *spacerLabel = new QLabel(details);
    spacerLabel->setObjectName(QStringLiteral("label"));
    detGrid->addWidget(spacerLabel, 4, 0);
    detGrid->addWidget(box(details, "chkBx_SupressNetRecord", QStringLiteral("Do NOT Send NET record"),
                           QStringLiteral("No NET record (how to reach the caster operator) is sent in the caster "
                                          "tables.")),
                       4, 1);

    // One width for the captions, so the fields line up; a caption that
    // needs more (another font) still shows whole.
    const int width = lat->sizeHint().width();
    // With a latitude caption of 80 pixels, a caption that needs 95 gets 95 and a shorter one gets
    // 80. The longitude caption is left out because it stands between two fields, not at the start
    // of a row.
    for (QLabel *l : {city, country, lat, owner, web, mail, phone})
        l->setMinimumWidth(qMax(width, l->sizeHint().width()));

    auto *left = new QVBoxLayout;
    left->setObjectName(QStringLiteral("verticalLayout_Left"));
    left->addWidget(location);
    left->addSpacing(6);
    left->addWidget(details);

    connect(iso, &QToolButton::clicked, this, &PreferenceDialog::isoHelp);
    return left;
}

// Caster table replies and web pages.
QLayout *PreferenceDialog::buildRepliesColumn()
{
    auto *replies = new QGroupBox(QStringLiteral("Enhanced Caster Table Replies"), this);
    replies->setObjectName(QStringLiteral("gb_CasterReplies"));
    // A checkable group starts checked. Unchecking it disables the boxes inside but leaves their
    // marks, so accept still reads and saves them as they stand; the group's own state is saved
    // separately as casterRepliesGroup.
    replies->setCheckable(true);
    replies->setMinimumHeight(111);
    auto *repLayout = new QVBoxLayout(replies);
    repLayout->addWidget(box(replies, "chkBrowserFriendlyTables", QStringLiteral("Browser Friendly Caster Tables"),
                             QStringLiteral("Browsers get the caster table as valid HTML; NTRIP clients always get "
                                            "it by the NTRIP rules.")));
    QCheckBox *bans = box(replies, "chkSendHTMLonBans", QStringLiteral("Send html note when IP is Banned"),
                          QStringLiteral("A banned IP gets an explanatory web page instead of a terse reply; not "
                                         "every client shows it."));
    bans->setMinimumWidth(190);
    repLayout->addWidget(bans);
    QCheckBox *tables = box(replies, "chkUseTablesInHTML", QStringLiteral("Use Table Style in HTML"),
                            QStringLiteral("Lists in reports are shown as HTML tables (applies at once)."));
    repLayout->addWidget(tables);
    QCheckBox *truncate = box(replies, "chkTruncateTables", QStringLiteral("Remove all 'Misc' content"),
                              QStringLiteral("Caster-table entries sent to old (Rev1) devices lose their misc "
                                             "content; newer devices expect it, so leave it unchecked normally "
                                             "(applies at once)."));
    repLayout->addWidget(truncate);

    auto *webGroup = new QGroupBox(QStringLiteral("Web Page Integration"), this);
    webGroup->setObjectName(QStringLiteral("gb_WebSupport"));
    webGroup->setMinimumHeight(139);
    auto *webLayout = new QVBoxLayout(webGroup);
    webLayout->addWidget(box(webGroup, "chkWebShowStats", QStringLiteral("Show Main Status Page"),
                             QStringLiteral("A summary status page of all streams (/VESK::STATUS).")));
    webLayout->addWidget(box(webGroup, "chkWebShowStreamStats", QStringLiteral("Show Per-Stream Status Links"),
                             QStringLiteral("A details page for every stream, linked from the summary page and the "
                                            "HTML caster table.")));
    webLayout->addWidget(box(webGroup, "chkWebShowProcessStats", QStringLiteral("Show Process Stats"),
                             QStringLiteral("A page with the machine's resource use (/VESK::PROCESS). Caution: it "
                                            "shows file paths and memory use to others.")));
    webLayout->addWidget(box(webGroup, "chkWebMapPublicIPtoPrivateIP", QStringLiteral("Map PublicIP Requests to PrivateIP"),
                             QStringLiteral("Web requests made from the public IP use the private IP in their links.")));
    auto *ipMapping = new QPushButton(QStringLiteral("IP mapping"), webGroup);
    ipMapping->setObjectName(QStringLiteral("pshBt_IPmapping"));
    ipMapping->setToolTip(QStringLiteral("Sets the public IP address used when IP forwarding is used."));
    webLayout->addWidget(ipMapping);

    auto *middle = new QVBoxLayout;
    middle->setObjectName(QStringLiteral("verticalLayout_Middle"));
    middle->addWidget(replies);
    middle->addWidget(webGroup);

    // This box and the table style box below change the running settings at the click. accept
    // later writes the same marks to the application settings, as useTruncateTables and
    // useTableFormats, so that both places agree after Save.
    connect(truncate, &QCheckBox::clicked, this, [this](bool on) {
        if (m_server)
            m_server->settings().setTruncateCasterTables(on);
    });
    connect(tables, &QCheckBox::clicked, this, [this](bool on) {
        if (m_server)
            m_server->settings().setUseHtmlTableReports(on);
    });
    // m_ipMapping is a callback that may be unset; in that case, or without a server, the button
    // does nothing.
    connect(ipMapping, &QPushButton::clicked, this, [this]() {
        if (m_server && m_ipMapping)
            m_ipMapping();
    });
    return middle;
}

// Web API access.
QLayout *PreferenceDialog::buildApiColumn()
{
    m_apiGroup = new QGroupBox(QStringLiteral("Web API Access"), this);
    m_apiGroup->setObjectName(QStringLiteral("gb_ApiSupport"));
    m_apiGroup->setCheckable(true);
    // setCheckable leaves a group switched on, so it is switched off here. With a server,
    // fillFromServer then sets the stored state.
    m_apiGroup->setChecked(false);
    m_apiGroup->setMinimumHeight(60);
    auto *apiGrid = new QGridLayout(m_apiGroup);
    apiGrid->addWidget(caption(m_apiGroup, "label_4", QStringLiteral("Admin eMail:")), 0, 0);
    QLineEdit *adminEmail = edit(m_apiGroup, "adminEmail", QStringLiteral("Admin eMail"), kEmailRule, 0,
                                 QStringLiteral("The secret admin account name for the Web API; it need not be a "
                                                "real e-mail and should differ from the contact e-mail."));
    apiGrid->addWidget(adminEmail, 0, 1);
    QToolButton *genEmail = tool(m_apiGroup, "tb_GenAdminEmail", QStringLiteral("G"),
                                 QStringLiteral("Generates an admin account name, usable to log on but not for mail."));
    apiGrid->addWidget(genEmail, 0, 2);
    QLabel *rwLabel = caption(m_apiGroup, "label_5", QStringLiteral("Read/Write Password:"));
    apiGrid->addWidget(rwLabel, 1, 0);
    QLineEdit *rw = edit(m_apiGroup, "adminReadWritePassword", QStringLiteral("Admin Password"), kPasswordRule, 0,
                         QStringLiteral("The secret admin password for read-write use of the Web API."));
    makeSecret(rw);
    apiGrid->addWidget(rw, 1, 1);
    const QString genTip = QStringLiteral("<nobr>Generate a password string for use.</nobr>");
    QToolButton *genRw = tool(m_apiGroup, "tb_GenRW_AdminPass", QStringLiteral("G"), genTip);
    apiGrid->addWidget(genRw, 1, 2);
    QLabel *roLabel = caption(m_apiGroup, "label_7", QStringLiteral("Read-Only Password:"));
    apiGrid->addWidget(roLabel, 2, 0);
    QLineEdit *ro = edit(m_apiGroup, "adminReadOnlyPassword", QStringLiteral("Admin Password"), kPasswordRule, 0,
                         QStringLiteral("The admin password for read-only use, for support co-workers."));
    makeSecret(ro);
    apiGrid->addWidget(ro, 2, 1);
    QToolButton *genRo = tool(m_apiGroup, "tb_GenRO_AdminPass", QStringLiteral("G"), genTip);
    apiGrid->addWidget(genRo, 2, 2);
    QCheckBox *secure = box(m_apiGroup, "chkRequireSecureConnection", QStringLiteral("Require a Secure Connection"),
                            QStringLiteral("Every web command must come over a TLS link."));
    // This default shows only when there is no server; otherwise fillFromServer replaces it with
    // the stored choice.
    secure->setChecked(true);
    apiGrid->addWidget(secure, 3, 0, 1, 3);
    apiGrid->addWidget(box(m_apiGroup, "chkAllowCustAccess", QStringLiteral("Allow Customer Account Access"),
                           QStringLiteral("Customer accounts set up for Web API use are served.")),
                       4, 0, 1, 3);
    QCheckBox *staff = box(m_apiGroup, "chkAllowStaff", QStringLiteral("Allow Staff Access"),
                           QStringLiteral("Staff accounts of the caster admin may use the Web API."));
    apiGrid->addWidget(staff, 5, 0);
    auto *staffEdit = new QPushButton(QStringLiteral("Edit Staff"), m_apiGroup);
    staffEdit->setObjectName(QStringLiteral("pshBt_StaffEdit"));
    staffEdit->setToolTip(QStringLiteral("<nobr>Add or Edit Staff Web Accounts</nobr>"));
    apiGrid->addWidget(staffEdit, 5, 1);
    // A greyed N stands here until refreshStaffLabel has a customer store to count from; the
    // number then replaces it and the label is enabled.
    QLabel *staffCount = caption(m_apiGroup, "lbStaff", QStringLiteral("N"));
    staffCount->setEnabled(false);
    apiGrid->addWidget(staffCount, 5, 2);
    QCheckBox *betterMaps = box(m_apiGroup, "chkUseBetterMapsForStatus", QStringLiteral("Better Maps for Status, all Users"),
                                QStringLiteral("Every user of the Status command gets maps with coverage circles and "
                                               "nearby bases; Web API users always do."));
    apiGrid->addWidget(betterMaps, 6, 0, 1, 3);

    // A child of the dialog, not of the API group: Qt disables the contents of an unchecked group,
    // and this note is also used to say that the API is off, so it must stay legible then.
    m_apiNote = new QLabel(this);
    m_apiNote->setObjectName(QStringLiteral("lb_apiNote"));
    m_apiNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_apiNote->setWordWrap(true);
    auto *right = new QVBoxLayout;
    right->setObjectName(QStringLiteral("verticalLayout_Right"));
    right->addWidget(m_apiGroup);
    right->addWidget(m_apiNote);
    right->addStretch();

    // This button and the two below put a new value into their field only; nothing is stored until
    // accept runs. The address ends in .invalid, a top-level domain reserved never to exist, so no
    // mail can be delivered to it.
    connect(genEmail, &QToolButton::clicked, this, [this, adminEmail]() {
        generate(adminEmail, QStringLiteral("Created New 'fake' Admin email"),
                 QStringLiteral("Ad-%1@vesk.invalid").arg(randomPassword(7)));
    });
    connect(genRw, &QToolButton::clicked, this, [this, rw]() {
        generate(rw, QStringLiteral("Created New Read-Write Admin passowrd"), randomPassword(10));
    });
    connect(genRo, &QToolButton::clicked, this, [this, ro]() {
        generate(ro, QStringLiteral("Created New Read-Only Admin passowrd"), randomPassword(10));
    });
    // clicked arrives after the group has switched, so showApiNote can read the new state from the
    // group itself.
    connect(m_apiGroup, &QGroupBox::clicked, this, &PreferenceDialog::showApiNote);
    // Only writes an explanation to the console. The choice itself is stored by accept, as
    // allowAdminStaffUse.
    connect(staff, &QCheckBox::clicked, this, [this](bool on) {
        log(on ? QStringLiteral("Any staff accounts you have created will be able to use the Web API.")
               : QStringLiteral("No staff accounts will be able to use the Web API (is disabled)."),
            4);
    });
    connect(staffEdit, &QPushButton::clicked, this, &PreferenceDialog::editStaff);
    // Like the staff box, this explains the choice in the console and changes no setting; accept
    // stores it as allowBetterMaps.
    connect(betterMaps, &QCheckBox::clicked, this, [this](bool on) {
        log(on ? QStringLiteral("When anyone (non Web API users) requests the <b>General Status</b> report, <br>The "
                                "map links will show the base stations with coverage circles and other nearby Bases.")
               : QStringLiteral("When non Web API users requests the <b>General Status</b> report, <br>The map "
                                "links will show on a the center point of the Base or Region. >br>Web API request "
                                "will still show base stations with coverage circles and other nearby Bases."),
            4);
    });
    return right;
}

// Misc switches, two columns.
QGroupBox *PreferenceDialog::buildMiscGroup()
{
    auto *misc = new QGroupBox(QStringLiteral("Misc Settings  "), this);
    misc->setObjectName(QStringLiteral("gb_Misc"));
    auto *miscGrid = new QGridLayout(misc);
    auto *leftCol = new QVBoxLayout;
    leftCol->addWidget(box(misc, "chkAcceptNMEA", QStringLiteral("Accept NMEA-183 $GPGGA data"),
                           QStringLiteral("New caster-table entries tell NTRIP clients to send NMEA-183 $GGA "
                                          "sentences; unchecked, the entry's source decides.")));
    auto *retryRow = new QHBoxLayout;
    retryRow->addWidget(caption(misc, "retryComboBoxLabel", QStringLiteral("Slow Retry Rate:")));
    // Kept as a member because the constructor, fillFromServer and slowRetryMs all use the list
    // after it is built.
    m_retry = new QComboBox(misc);
    m_retry->setObjectName(QStringLiteral("retryComboBox"));
    m_retry->setMaximumSize(100, 60);
    m_retry->setToolTip(QStringLiteral("How often to keep retrying a remote caster that has failed to connect "
                                       "after many retries (applies at once)."));
    // The number must come first and be followed by a space, since the constructor's handler reads
    // the hours back from this text. That handler is not connected yet, so adding the first item,
    // which also selects it, sets no rate.
    for (int h : kRetryHours)
        m_retry->addItem(h == 1 ? QStringLiteral("1 Hour") : QStringLiteral("%1 Hours").arg(h));
    retryRow->addWidget(m_retry);
    retryRow->addStretch();
    leftCol->addLayout(retryRow);
    auto *rejectRow = new QHBoxLayout;
    QCheckBox *reject = box(misc, "chkReject2manyNMEA", QStringLiteral("Reject Connections with"),
                            QStringLiteral("Rovers sending more NMEA sentences per packet than this are disconnected."));
    // Like the other boxes checked in this method, this preset stands only when there is no server
    // to fill the form from.
    reject->setChecked(true);
    rejectRow->addWidget(reject);
    m_threshold = new QSpinBox(misc);
    m_threshold->setObjectName(QStringLiteral("spinBoxRejectThreshold"));
    // setValue clamps to this range, so a stored limit of 200 appears as 150 and one of 0 as 5,
    // and Save then writes the clamped number.
    m_threshold->setRange(5, 150);
    m_threshold->setValue(15);
    // Display only: the field shows >15 while value() returns 15.
    m_threshold->setPrefix(QStringLiteral(">"));
    rejectRow->addWidget(m_threshold);
    rejectRow->addWidget(caption(misc, "label_spinBoxNemaCnt", QStringLiteral("NMEA msgs/packet")));
    rejectRow->addStretch();
    leftCol->addLayout(rejectRow);
    QCheckBox *v2v = box(misc, "chkEnableVESK2VESK", QStringLiteral("Enable VESK-2-VESK Assistance "),
                         QStringLiteral("A device using this product's protocol enhancements is told why its "
                                        "connection failed."));
    v2v->setChecked(true);
    leftCol->addWidget(v2v);
    leftCol->addWidget(box(misc, "chkSendEmailToAutonUsers", QStringLiteral("Enable Auto-eMail for Autonomous Users"),
                           QStringLiteral("Failed autonomous users whose user name is an e-mail address get a reply "
                                          "e-mail with the reason.")));
    auto *dropRow = new QHBoxLayout;
    QCheckBox *drop = box(misc, "chkDisconectNonNTRIPusers", QStringLiteral("Disconnect Non-NTRIP user connections"),
                          QStringLiteral("Every non-NTRIP connection is dropped, except web command requests."));
    // An exception to the box before it, so it can be used only while that one is checked. Its
    // mark is kept while it is disabled.
    QCheckBox *browser = box(misc, "chkAllowBroswerToGetCasterTables", QStringLiteral("but allow Caster Tables "),
                             QStringLiteral("Such connections (browsers) may still get caster tables."));
    dropRow->addWidget(drop);
    dropRow->addWidget(browser);
    leftCol->addLayout(dropRow);
    QCheckBox *decode = box(misc, "chkShowRTCM3decodeErrors", QStringLiteral("Show any ill-formed RTCM3 msg decodes"),
                            QStringLiteral("Every RTCM 3 message that cannot be decoded is shown in the console "
                                           "(applies at once)."));
    leftCol->addWidget(decode);
    QCheckBox *warn = box(misc, "chkWarnOnSlotDelete", QStringLiteral("Confirm Slot Removals"),
                          QStringLiteral("Ask before a base-station slot is removed."));
    warn->setChecked(true);
    leftCol->addWidget(warn);
    leftCol->addStretch();

    auto *rightCol = new QVBoxLayout;
    rightCol->addWidget(box(misc, "chkAlllowUsersToStartWithDigits",
                            QStringLiteral("Allow User Account names (NTRIP Clients) to start with a digit"),
                            QStringLiteral("Otherwise a user account name starts with a letter; names hold only "
                                           "A~Z, a~z, 0~9, '-' and '_'.")));
    rightCol->addWidget(box(misc, "chkAlllowBasesToStartWithDigits",
                            QStringLiteral("Allow Base Station names (NTRIP Servers) to start with a digit"),
                            QStringLiteral("The same for base-station reservation names.")));
    auto *line = new QFrame(misc);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    rightCol->addWidget(line);
    rightCol->addWidget(box(misc, "chkShowSatViewAsDefault", QStringLiteral("Show 'Satellite View' as default map view"),
                            QStringLiteral("Maps open in satellite view; unchecked, in street view.")));
    rightCol->addWidget(box(misc, "chkShowLargerViewAsDefault",
                            QStringLiteral("Set default map view zoom to be less (a wider display)"),
                            QStringLiteral("Maps open zoomed out further.")));
    auto *line2 = new QFrame(misc);
    line2->setObjectName(QStringLiteral("line_2"));
    line2->setFrameShape(QFrame::HLine);
    line2->setFrameShadow(QFrame::Sunken);
    rightCol->addWidget(line2);
    rightCol->addWidget(box(misc, "chkShowNMEAusersOnTopPage",
                            QStringLiteral("Show any Users with NMEA data on Web API top page"),
                            QStringLiteral("Connected users that sent NMEA appear on the Web API top page.")));
    rightCol->addWidget(box(misc, "chkShowUserPathMapInLine", QStringLiteral("Show Path Map in-line on User Reports"),
                            QStringLiteral("A user's recent path map is shown in the User Report page.")));
    rightCol->addStretch();
    miscGrid->addLayout(leftCol, 0, 0);
    miscGrid->addLayout(rightCol, 0, 1);

    // Follows the operator's clicks only. The state at opening has to be set by fillFromServer,
    // because setChecked emits no clicked signal.
    connect(drop, &QCheckBox::clicked, browser, &QCheckBox::setEnabled);
    // The running setting changes at the click, and accept stores the same mark as
    // reportDecodeErrs.
    connect(decode, &QCheckBox::clicked, this, [this](bool on) {
        if (m_server)
            m_server->settings().setReportDecodeErrs(on);
    });
    return misc;
}

// Save, help and Cancel.
QLayout *PreferenceDialog::buildButtonRow()
{
    auto *buttons = new QHBoxLayout;
    // The stretch comes first and takes the free width, which keeps the three buttons together at
    // the far end of the row.
    buttons->addStretch();
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("pshBtSave"));
    auto *help = new QToolButton(this);
    help->setObjectName(QStringLiteral("tbPrefsDialog_Web"));
    help->setText(QStringLiteral("..."));
    help->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    help->setToolTip(QStringLiteral("<html><head/><body><p>Open help page in browser</p></body></html>"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("pshBtCancel"));
    buttons->addWidget(save);
    buttons->addWidget(help);
    buttons->addWidget(cancel);

    // Save goes through accept, the only method here that writes to AppSettings directly.
    connect(save, &QPushButton::clicked, this, &PreferenceDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &PreferenceDialog::reject);
    connect(help, &QToolButton::clicked, this, [this]() {
        if (m_server)
            m_server->labels().openKnowledgeBasePage(QStringLiteral("preferences"));
    });
    return buttons;
}

// Copies the server's current values into the form; it must run after buildForm and before the
// retry handler is connected. Without a server it returns at once and the form keeps the defaults
// it was built with. Each name in the tables must belong to an existing widget of the type
// searched for, because the lookups are used without a null test.
void PreferenceDialog::fillFromServer()
{
    if (!m_server)
        return;
    const ServerSettings &s = m_server->settings();
    const WebSettings &w = m_server->webSettings();
    // Pairs each box with its value, read once while the array is built. A new box needs a row
    // here to open with its stored state; saving is a separate matter, handled by the tables in
    // accept.
    const struct {
        const char *name;
        bool value;
    } boxes[] = {
        {"chkBx_SupressNetRecord", s.supressNET()},
        {"chkBrowserFriendlyTables", w.useBrowserFriendlyTables()},
        {"chkSendHTMLonBans", s.sendHTMLonBans()},
        {"chkUseTablesInHTML", s.useHtmlTableReports()},
        {"chkTruncateTables", s.truncateCasterTables()},
        {"chkWebShowStats", w.webShowStats()},
        {"chkWebShowStreamStats", w.webShowStreamStats()},
        {"chkWebShowProcessStats", w.webShowProcessStats()},
        {"chkWebMapPublicIPtoPrivateIP", w.webMapPublicIPtoPrivateIP()},
        {"chkRequireSecureConnection", w.requireSecure()},
        {"chkAllowCustAccess", w.allowCustUse()},
        {"chkAllowStaff", w.allowAdminStaffUse()},
        {"chkUseBetterMapsForStatus", w.allowBetterMaps()},
        {"chkAcceptNMEA", s.acceptAllNMEA()},
        {"chkReject2manyNMEA", s.deleteExcessiveNMEA()},
        {"chkEnableVESK2VESK", s.vesk2vesk()},
        {"chkSendEmailToAutonUsers", s.autoEmailAnUsers()},
        {"chkDisconectNonNTRIPusers", s.dropNonNTRIP()},
        {"chkAllowBroswerToGetCasterTables", w.allowBrowserCasterTblRequests()},
        {"chkShowRTCM3decodeErrors", s.reportDecodeErrs()},
        {"chkWarnOnSlotDelete", s.warnOnSlotDelete()},
        {"chkAlllowUsersToStartWithDigits", s.allowFirstDigitUsers()},
        {"chkAlllowBasesToStartWithDigits", s.allowFirstDigitBases()},
        {"chkShowSatViewAsDefault", w.useSatViewForMaps()},
        {"chkShowLargerViewAsDefault", w.useLargerViewForMaps()},
        {"chkShowNMEAusersOnTopPage", w.usersWnmeaOnTop()},
        {"chkShowUserPathMapInLine", w.userPathsInLine()},
    };
    for (const auto &b : boxes)
        findChild<QCheckBox *>(QLatin1String(b.name))->setChecked(b.value);
    // A QGroupBox is not a QCheckBox, so the loop above could not find the two checkable groups;
    // they are set one by one.
    findChild<QGroupBox *>(QStringLiteral("gb_CasterReplies"))->setChecked(s.casterRepliesGroup());
    m_apiGroup->setChecked(w.webApiState());
    if (w.webApiState())
        showApiNote(true);
    // Stored text goes in through setText, so a value that could not be typed under a field's rule
    // is still shown; only the length limits apply.
    const struct {
        const char *name;
        QString value;
    } texts[] = {
        {"adminEmail", w.adminEmail()},
        {"adminReadWritePassword", w.adminRWPassword()},
        {"adminReadOnlyPassword", w.adminROPassword()},
        {"homeCityState", s.homeCityState()},
        {"homeCountry", s.homeCountry()},
        {"homeLat", s.homeLat()},
        {"homeLong", s.homeLon()},
        {"ownerName", s.operatorName()},
        {"ownerWebPage", s.operatorWebPage()},
        {"ownerEMail", s.operatorEmail()},
        {"ownerPhone", s.operatorPhone()},
    };
    for (const auto &t : texts)
        findChild<QLineEdit *>(QLatin1String(t.name))->setText(t.value);
    // Gives the box the same state that a click on the disconnect box would have left.
    findChild<QCheckBox *>(QStringLiteral("chkAllowBroswerToGetCasterTables"))->setEnabled(s.dropNonNTRIP());
    // A rate that lies between two steps is shown as the lower one. The server's rate stays as it
    // was, because the list's handler is not connected yet.
    m_retry->setCurrentIndex(retryIndexFor(s.slowRetryConnectRate()));
    m_threshold->setValue(s.excessiveNMEAlimit());
    // The note the dialog opens with; showApiNote and generate put their own texts in its place
    // later.
    m_apiNote->setText(QStringLiteral("Map details have moved to the Map Setup Dialog"));
    refreshStaffLabel();
}

// Picks the longest step that is not above the interval. The division drops part hours: 36000000
// ms is 10 hours, the last step not above 10 is 8, and the result is index 7. Less than an hour
// gives 0, the 1-hour entry, and 24 hours or more gives the last index, 9, so the result is always
// a valid list index.
int PreferenceDialog::retryIndexFor(qint64 intervalMs)
{
    const qint64 hours = intervalMs / kHourMs;
    int index = 0;
    for (int i = 0; i < int(sizeof(kRetryHours) / sizeof(kRetryHours[0])); ++i) {
        // Each match overwrites the one before, so the last match has to be the largest; this
        // holds only while the steps rise.
        if (kRetryHours[i] <= hours)
            index = i;
    }
    return index;
}

// The way back from a list entry to an interval: index 8 gives 12 hours, 43200000 ms. With nothing
// selected the index is -1, which must not reach the array, so one hour is returned instead.
qint64 PreferenceDialog::slowRetryMs() const
{
    const int i = m_retry->currentIndex();
    return i < 0 ? kHourMs : kRetryHours[i] * kHourMs;
}

// Reads a field by name, without the spaces at either end, so " abc " is saved as "abc". An
// unknown name gives empty text, which a caller cannot tell from an empty field.
QString PreferenceDialog::text(const char *objectName) const
{
    const QLineEdit *e = findChild<QLineEdit *>(QLatin1String(objectName));
    return e ? e->text().trimmed() : QString();
}

// Takes the name of a check box or of a checkable group, so one table in accept can hold both
// kinds. The check box is tried first, and an unknown name counts as unchecked. A disabled box
// still reports its mark.
bool PreferenceDialog::isChecked(const char *objectName) const
{
    if (const QCheckBox *b = findChild<QCheckBox *>(QLatin1String(objectName)))
        return b->isChecked();
    const QGroupBox *g = findChild<QGroupBox *>(QLatin1String(objectName));
    return g && g->isChecked();
}

// Lies between 5 and 150, since the spin box holds nothing outside its range.
int PreferenceDialog::rejectThreshold() const
{
    return m_threshold->value();
}

// With false it makes sure the group is off and leaves the note as it is. With true it does not
// switch anything on: it words the note by the state the group already has, so the group must be
// set before the call.
void PreferenceDialog::showApiNote(bool on)
{
    if (!on) {
        // setChecked emits no clicked signal, so this does not lead back into the method.
        m_apiGroup->setChecked(false);
        return;
    }
    if (!m_server)
        return;
    if (m_apiGroup->isChecked()) {
        // The map settings may be absent; both counts are then shown as 0.
        const MapSettings *maps = m_server->mapSetupDialog();
        const qint64 recent = maps ? maps->googleUses().window : 0;
        const qint64 lifetime = maps ? maps->googleUses().lifetime : 0;
        // The L in the markers groups digits by locale, so 12345 can appear as 12,345.
        m_apiNote->setText(QStringLiteral("Web-API is active. (Uses: %L1/%L2)").arg(recent).arg(lifetime));
    } else {
        m_apiNote->setText(QStringLiteral("Web-API must be enabled for use."));
    }
}

// Shared by the three G buttons. The new value replaces what the field held but reaches the
// settings only through accept, so until Save the stored one remains.
void PreferenceDialog::generate(QLineEdit *field, const QString &note, const QString &value)
{
    m_apiNote->setText(note);
    field->setText(value);
    // What was put in is shown, so the operator can note it.
    field->setEchoMode(QLineEdit::Normal);
    // Brings the show action in line with the echo mode; otherwise its next click would check it
    // and leave the text visible instead of hiding it. Checking it runs the handler from
    // makeSecret, which sets the same mode again. The admin account field has no such action, so
    // nothing happens there.
    for (QAction *a : field->actions()) {
        if (a->isCheckable())
            a->setChecked(true);
    }
}

// Opens the staff window without blocking: open() returns at once and the outcome arrives later in
// the finished handler. Without a customer store there is nothing to edit, and the method stops
// after its log line.
void PreferenceDialog::editStaff()
{
    log(QStringLiteral("Editing the Caster Admin Staff Web API accounts..."), 4);
    CustomerStore *store = m_server ? m_server->stores().customers() : nullptr;
    if (!store)
        return;
    // The staff window keeps its own size and place (see StaffDialog).
    auto *d = new StaffDialog(this);
    // Qt leaves this deletion to the event loop, so d is still valid when the finished handler
    // reads its list.
    d->setAttribute(Qt::WA_DeleteOnClose);
    // The admin account and the staff mark are taken from the form as it stands, so the staff
    // window sees changes that have not been saved yet.
    d->setUp(store, QStringLiteral("Caster Admin"), QStringLiteral("CA000000"),
             findChild<QLineEdit *>(QStringLiteral("adminEmail"))->text(), store->adminStaffList(),
             findChild<QCheckBox *>(QStringLiteral("chkAllowStaff"))->isChecked(), true, true);
    // With this dialog as context, the handler is dropped if the dialog goes first. An accepted
    // list is handed to the store right here and does not wait for Save in the preferences.
    connect(d, &QDialog::finished, this, [this, d, store](int result) {
        if (result == QDialog::Accepted) {
            // The store replaces its list and writes it to the settings.
            store->setAdminStaffList(d->getStaffList());
            refreshStaffLabel();
        } else {
            log(QStringLiteral("Editing the Caster Admin Staff Web API accounts, canceled."), 4);
        }
    });
    d->open();
}

// Shows the number of staff accounts, with their names and mail addresses in the tooltip. It runs
// at the end of the fill and again after the staff window is accepted, so the count follows the
// store. Without a store the greyed N stays in place.
void PreferenceDialog::refreshStaffLabel()
{
    QLabel *label = findChild<QLabel *>(QStringLiteral("lbStaff"));
    CustomerStore *store = m_server ? m_server->stores().customers() : nullptr;
    if (!label || !store)
        return;
    const StaffList &list = store->adminStaffList();
    label->setEnabled(true);
    label->setText(QStringLiteral("<b>%1</b>").arg(list.size()));
    if (list.isEmpty()) {
        label->setToolTip(QStringLiteral("<nobr>There are no Admin Staff</nobr><br><nobr>accounts at this time.</nobr>"));
        return;
    }
    // The nobr element is left open here; both endings below close it.
    QString tip = QStringLiteral("<nobr>There are <b>%1</b> Admin Staff accounts").arg(list.size());
    // Twenty accounts are still listed; from 21 on the tooltip gives only the count, which keeps
    // it short.
    if (list.size() > 20) {
        label->setToolTip(tip + QStringLiteral("</nobr>"));
        return;
    }
    QStringList lines;
    // The tooltip is rich text, so names and addresses are escaped; a < in a name would otherwise
    // start a tag.
    for (const StaffAccount &a : list)
        lines << QStringLiteral("<nobr>&nbsp;&nbsp;&nbsp;%1&nbsp;&nbsp;&nbsp;%2</nobr><br>")
                     .arg(a.name.toHtmlEscaped(), a.email.toHtmlEscaped());
    // The lines share the same opening markup, so sorting them orders the accounts by name. Case
    // counts: West comes before east.
    lines.sort(Qt::CaseSensitive);
    label->setToolTip(tip + QStringLiteral(": </nobr><br>") + lines.join(QLatin1Char(' ')));
}

// Lets the operator pick the country code from a list. exec blocks until the window closes, so the
// dialog can live on the stack. The result goes into the homeCountry field; no setting is written
// here.
void PreferenceDialog::isoHelp()
{
    if (!m_server)
        return;
    QLineEdit *country = findChild<QLineEdit *>(QStringLiteral("homeCountry"));
    Iso3166Dialog dialog(this, m_server);
    dialog.setTexts(QStringLiteral("Select the ISO Country code..."),
                    QStringLiteral("What is the 3-digit country code to use?"),
                    QStringLiteral("Enter text in the filter line to filter only matches, <br>Then select from the "
                                   "drop-down choices."),
                    QString());
    // The present entry becomes the starting choice if there is one, and it is put back when the
    // window is not accepted.
    const QString remembered = country->text();
    if (!remembered.isEmpty())
        dialog.setCode(remembered);
    const QString host = m_server->listeners().casterAddress(-1, -1);
    // The caster's address is passed on only when IPlist accepts it as an IP; otherwise the dialog
    // opens without one.
    if (IPlist::isGoodIPstr(host))
        dialog.setIP(host);
    if (dialog.exec() == QDialog::Accepted)
        country->setText(dialog.selectedCode().trimmed());
    else
        country->setText(remembered);
}

// Without a server or a console the text is dropped, so callers need no check of their own. The
// calls here all use level 4.
void PreferenceDialog::log(const QString &text, int level) const
{
    if (m_server && m_server->console())
        m_server->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, level, 0);
}

// Each table row names a settings key and the control whose state is stored under it. The two
// names often differ, and changing a key would orphan the value already stored under the old one.
// Control names must match those given in the build methods, since isChecked answers false for a
// name it cannot find.
void PreferenceDialog::accept()
{
    AppSettings *s = AppSettings::instance();
    const struct {
        const char *key;
        const char *control;
    } flags[] = {
        {"casterRepliesGroup", "gb_CasterReplies"},
        {"useBrowserFriendlyTables", "chkBrowserFriendlyTables"},
        {"sendHTMLonBans", "chkSendHTMLonBans"},
        {"deleteExcessiveNMEA", "chkReject2manyNMEA"},
        {nullptr, nullptr}, // excessiveNMEAlimit
        {"webShowStats", "chkWebShowStats"},
        {"webShowStreamStats", "chkWebShowStreamStats"},
        {"webShowProcessStats", "chkWebShowProcessStats"},
        {"webMapPublicIPtoPrivateIP", "chkWebMapPublicIPtoPrivateIP"},
        {"useTableFormats", "chkUseTablesInHTML"},
        {"useTruncateTables", "chkTruncateTables"},
        {"webApiState", "gb_ApiSupport"},
    };
    // The row with a null key holds the place of the one number among the flags: it is written
    // from the spin box instead of through isChecked. A second null row would only write the limit
    // again.
    for (const auto &f : flags) {
        if (f.key)
            s->setMisc(QLatin1String(f.key), isChecked(f.control));
        else
            s->setMisc(QStringLiteral("excessiveNMEAlimit"), rejectThreshold());
    }
    // The account name and both passwords are stored as Base64 text, not as typed, so a reader of
    // these keys has to decode them.
    s->setMisc(QStringLiteral("adminEmail"), toBase64Text(text("adminEmail")));
    s->setMisc(QStringLiteral("adminRWPassword"), toBase64Text(text("adminReadWritePassword")));
    // The field shows the older single password where the file has no
    // read-write one; cleared, it must not log in after a restart either.
    if (text("adminReadWritePassword").isEmpty())
        s->setMisc(QStringLiteral("adminPassword"), QString());
    s->setMisc(QStringLiteral("adminROPassword"), toBase64Text(text("adminReadOnlyPassword")));
    // Paired like the first table, but the loop below has no branch for a null key, so every row
    // must name one.
    const struct {
        const char *key;
        const char *control;
    } more[] = {
        {"requireSecure", "chkRequireSecureConnection"},
        {"allowCustUse", "chkAllowCustAccess"},
        {"allowAdminStaffUse", "chkAllowStaff"},
        {"allowBetterMaps", "chkUseBetterMapsForStatus"},
        {"allowFirstDigit-Users", "chkAlllowUsersToStartWithDigits"},
        {"allowFirstDigit-Bases", "chkAlllowBasesToStartWithDigits"},
        {"useSatViewForMaps", "chkShowSatViewAsDefault"},
        {"useLargerViewForMaps", "chkShowLargerViewAsDefault"},
        {"userPathsInLine", "chkShowUserPathMapInLine"},
        {"usersWnmeaOnTop", "chkShowNMEAusersOnTopPage"},
        {"reportDecodeErrs", "chkShowRTCM3decodeErrors"},
    };
    for (const auto &f : more)
        s->setMisc(QLatin1String(f.key), isChecked(f.control));
    // Comes last, so whoever waits for the accepted or finished signal finds the values already
    // handed to the settings.
    QDialog::accept();
}
