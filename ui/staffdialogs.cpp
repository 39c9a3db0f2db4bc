/*
 * Edits the staff logins of one owner: StaffDialog lists them, and EditOneStaff_Account is the
 * form for a single one. StaffDialog works on its own list, m_staff, filled by setUp. Add and Edit
 * open the form without waiting for it, and its finished signal writes an accepted account back
 * and rebuilds the tree. The form checks itself as it is edited, marks the name, email and
 * password fields and enables Ok only when its checks pass. The two grant boxes of the list decide
 * which accesses the form offers, and an account with neither access is kept as disabled.
 */
#include "ui/staffdialogs.h"

#include "accounts/customerstore.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "ui/userseditdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

namespace {
const QRegularExpression kEmailPattern(QStringLiteral("\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]{2,80}\\.[A-Za-z]{2,64}\\b"));

// Where an e-mail text stops being the start of a valid address: the
// length of its longest beginning that still could become one.
int badEmailPosition(const QString &email)
{
    // Grows the beginning one character at a time and keeps the last length that matched in full
    // or in part. For ann@@ the first four characters could still become an address and the fifth
    // rules it out, so the result is 4 and the caller names character 5. If the first character
    // already fails, the result is 0.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(kEmailPattern.pattern()));
    int good = 0;
    for (int n = 1; n <= email.size(); ++n) {
        const QRegularExpressionMatch m = whole.match(email.left(n), 0, QRegularExpression::PartialPreferCompleteMatch);
        if (!m.hasMatch() && !m.hasPartialMatch())
            break;
        good = n;
    }
    return good;
}

// The label shows only a short sign. The explanation goes into its tool tip, from where stateText
// reads it back.
void markState(QLabel *label, const QString &state, const QString &tip)
{
    label->setText(state);
    label->setToolTip(tip);
}

QString yesOr(bool on, const QString &no)
{
    return on ? QString(QChar(0x2713)) : no;
}
} // namespace

// ---------------------------------------------------------------------------
// One staff login

EditOneStaff_Account::EditOneStaff_Account(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditOneStaff_Account"));
    setWindowTitle(QStringLiteral("Edit a Staff Entry..."));
    resize(280, 400);
    auto *layout = new QVBoxLayout(this);
    auto *topRow = new QHBoxLayout;
    m_top = new QLabel(QStringLiteral("Top label text"), this);
    m_top->setWordWrap(true);
    topRow->addWidget(m_top, 1);
    auto *info = new QToolButton(this);
    info->setObjectName(QStringLiteral("tbInfo"));
    info->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.jpg")));
    topRow->addWidget(info);
    layout->addLayout(topRow);
    connect(info, &QToolButton::clicked, this, [this]() {
        if (m_store)
            m_store->openHelpPage(QStringLiteral("/kb/knowledge-base/adding-staff-accounts/"));
    });
    auto *form = new QFormLayout;
    m_active = new QCheckBox(QStringLiteral("Account is Active"), this);
    m_active->setObjectName(QStringLiteral("chkBx_Active"));
    m_active->setToolTip(QStringLiteral("Check to enable this account, UN-check to disable."));
    form->addRow(m_active);
    // Builds one form row from a field and its helpers. A null mark or extra widget is left out,
    // as for the phone number, which has no mark.
    const auto row = [&](const QString &label, QLineEdit *edit, QLabel *stateMark, QWidget *extra = nullptr) {
        auto *h = new QHBoxLayout;
        h->addWidget(edit);
        if (stateMark)
            h->addWidget(stateMark);
        if (extra)
            h->addWidget(extra);
        form->addRow(label, h);
    };
    // Each password's "G" sits in its own row: two buttons stacked under
    // both fields did not say which password each one makes.
    const auto generator = [this](const QString &objectName) {
        auto *g = new QToolButton(this);
        g->setObjectName(objectName);
        g->setText(QStringLiteral("G"));
        g->setToolTip(QStringLiteral("Auto Generate a Password"));
        return g;
    };
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(QStringLiteral("Nickname for Staff member"));
    // Accepts one or more characters outside the listed punctuation. The field can still be left
    // empty, which is why checkName tests for that.
    m_name->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^!#$%&*(){}|<>?@=+,;.:/\\\\\\[\\]\\^]+")), m_name));
    m_nameMark = new QLabel(this);
    row(QStringLiteral("Name:"), m_name, m_nameMark);
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(QStringLiteral("Valid eMail, used to log in"));
    m_emailMark = new QLabel(this);
    row(QStringLiteral("eMail:"), m_email, m_emailMark);
    m_phone = new QLineEdit(this);
    m_phone->setObjectName(QStringLiteral("contactPh"));
    m_phone->setPlaceholderText(QStringLiteral("Phone Number (optional)"));
    m_phone->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\b[A-Za-z0-9._%+-]+")), m_phone));
    row(QStringLiteral("Contact #:"), m_phone, nullptr);
    m_allowRW = new QCheckBox(QStringLiteral("Allow Read-Write Access "), this);
    m_allowRW->setObjectName(QStringLiteral("chkBx_AllowRW"));
    form->addRow(m_allowRW);
    // Passwords echo as passwords: the window may be seen by others.
    m_rwPassword = new QLineEdit(this);
    m_rwPassword->setObjectName(QStringLiteral("rwPassword"));
    m_rwPassword->setPlaceholderText(QStringLiteral("Read-Write Password"));
    m_rwPassword->setEchoMode(QLineEdit::Password);
    m_rwPassword->setMaxLength(32);
    // Keeps spaces out of typed passwords. Empty text fits the pattern too; the least length is a
    // matter for checkPassword.
    m_rwPassword->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^ ]*")), m_rwPassword));
    m_rwMark = new QLabel(this);
    QToolButton *rwGenerate = generator(QStringLiteral("btn_createRWpassword"));
    row(QStringLiteral("Password:"), m_rwPassword, m_rwMark, rwGenerate);
    m_allowRO = new QCheckBox(QStringLiteral("Allow Read-Only Access "), this);
    m_allowRO->setObjectName(QStringLiteral("chkBx_AllowRO"));
    form->addRow(m_allowRO);
    m_roPassword = new QLineEdit(this);
    m_roPassword->setObjectName(QStringLiteral("roPassword"));
    m_roPassword->setPlaceholderText(QStringLiteral("Read-Only Password"));
    m_roPassword->setEchoMode(QLineEdit::Password);
    m_roPassword->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^ ]*")), m_roPassword));
    m_roMark = new QLabel(this);
    QToolButton *roGenerate = generator(QStringLiteral("btn_createROpassword"));
    row(QStringLiteral("Password:"), m_roPassword, m_roMark, roGenerate);
    connect(rwGenerate, &QToolButton::pressed, this, [this]() { generatePassword(m_rwPassword, QStringLiteral("Read-Write")); });
    connect(roGenerate, &QToolButton::pressed, this, [this]() { generatePassword(m_roPassword, QStringLiteral("Read-Only")); });
    layout->addLayout(form);
    m_meta = new QLabel(this);
    layout->addWidget(m_meta);
    m_bottom = new QLabel(this);
    m_bottom->setObjectName(QStringLiteral("lb_bottom"));
    layout->addWidget(m_bottom);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, this, [this]() {
        // fillForm sets the bottom label itself, so the message has to come after it.
        fillForm();
        m_bottom->setText(QStringLiteral("Entry reset to intital data."));
    });
    // clicked fires for the operator's clicks and not for setChecked, so filling the form does not
    // bring up these texts. The text is set before validateAll, which may replace it with the note
    // about an account without any access.
    connect(m_active, &QCheckBox::clicked, this, [this](bool ticked) {
        m_bottom->setText(ticked ? QStringLiteral("Enabled. This account can be used.<br>")
                                 : QStringLiteral("Disabled. This account cannot be used.<br>You can still enter various "
                                                  "details about the Staff member."));
        validateAll();
    });
    for (QLineEdit *e : {m_name, m_phone, m_rwPassword, m_roPassword})
        connect(e, &QLineEdit::textChanged, this, &EditOneStaff_Account::validateAll);
    // The email field has a slot of its own because its text is filtered before it is checked.
    connect(m_email, &QLineEdit::textChanged, this, &EditOneStaff_Account::onEmailEdited);
    // toggled also fires when code sets the boxes, so the marks follow in that case too. The
    // password generators below hang on clicked instead, so loading an account into the form makes
    // no password.
    for (QCheckBox *b : {m_allowRW, m_allowRO})
        connect(b, &QCheckBox::toggled, this, &EditOneStaff_Account::validateAll);
    // An access given without a password gets a generated one.
    connect(m_allowRW, &QCheckBox::clicked, this, [this]() {
        if (m_rwPassword->text().isEmpty())
            generatePassword(m_rwPassword, QStringLiteral("Read-Write"));
    });
    connect(m_allowRO, &QCheckBox::clicked, this, [this]() {
        if (m_roPassword->text().isEmpty())
            generatePassword(m_roPassword, QStringLiteral("Read-Only"));
    });
}

void EditOneStaff_Account::generatePassword(QLineEdit *edit, const QString &use)
{
    // Ten characters are asked for, above the least length of four in checkPassword. setText sets
    // off validateAll, which may change the bottom label, so the message is written afterwards.
    edit->setText(randomPassword(10));
    m_bottom->setText(QStringLiteral("New passowrd created for <b>%1</b> use.").arg(use));
}

void EditOneStaff_Account::setUp(const StaffAccount &account, const StaffList &others, int index, bool isNew,
                                 bool mayGrantReadWrite, bool mayGrantReadOnly)
{
    // The arguments are kept so that Reset can call fillForm again with the same data. The list of
    // others also holds an existing account itself; index tells the duplicate checks which entry
    // to pass over, and -1 for a new account passes over none.
    m_account = account;
    m_others = others;
    m_index = index;
    m_isNew = isNew;
    m_mayGrantReadWrite = mayGrantReadWrite;
    m_mayGrantReadOnly = mayGrantReadOnly;
    fillForm();
}

// Puts the kept account into the widgets, both for the first showing and for Reset. A field that
// changes here fires its signal and runs validateAll on a half-filled form, so the call at the end
// gives the result that counts. That call also takes in the Active box, whose setChecked starts no
// check of its own.
void EditOneStaff_Account::fillForm()
{
    const StaffAccount &a = m_account;
    const bool isNew = m_isNew;
    const bool mayGrantReadWrite = m_mayGrantReadWrite;
    const bool mayGrantReadOnly = m_mayGrantReadOnly;
    setWindowTitle(isNew ? QStringLiteral("Edit NEW Staff Entry...") : QStringLiteral("Edit Staff Entry for: %1").arg(a.name));
    m_top->setText(isNew ? QStringLiteral("Enter details for the <b>new</b> account below.")
                         : QStringLiteral("Edit details for the account below."));
    m_bottom->setText(isNew ? QStringLiteral("A name and a valid email are required.") : QString());
    m_active->setChecked(a.enabled);
    // Without the grant the box is both locked and unticked, even if the account had this access
    // before. storeInto then saves the access as off.
    m_allowRW->setEnabled(mayGrantReadWrite);
    m_allowRW->setChecked(mayGrantReadWrite && a.readWriteEnabled);
    m_allowRO->setEnabled(mayGrantReadOnly);
    m_allowRO->setChecked(mayGrantReadOnly && a.readOnlyEnabled);
    m_name->setText(a.name);
    m_email->setText(a.email);
    m_phone->setText(a.phone);
    m_rwPassword->setText(a.readWritePassword);
    m_roPassword->setText(a.readOnlyPassword);
    // An account counts as never used when its time equals the marker from staffNeverDate or is no
    // valid time at all.
    const bool never = a.lastUseTime == staffNeverDate() || !a.lastUseTime.isValid();
    // The three texts go into one arg call, which fills the places in a single pass, so a percent
    // sign inside one value is not taken for another place. %L1 groups the digits of the count:
    // 1234 is written 1,234 in an English locale.
    m_meta->setText(QStringLiteral("<i>Meta Information:</i><br><nobr>&nbsp;&nbsp;Last Connection: <b>%1</b></nobr><br>"
                                   "<nobr>&nbsp;&nbsp;Last IP: <b>%2</b></nobr><br>"
                                   "<nobr>&nbsp;&nbsp;Total Lifetime Connections: <b>%3</b></nobr>")
                        .arg(never ? QStringLiteral("Never Used")
                                   : QLocale::c().toString(a.lastUseTime.toLocalTime(), QStringLiteral("ddd MMM dd 'at' h:m:s ap")),
                             a.lastIp.isEmpty() ? QStringLiteral("None") : padIpText(a.lastIp).toHtmlEscaped(),
                             a.useCount == 0 ? QStringLiteral("None") : QStringLiteral("%L1 Times").arg(a.useCount)));
    validateAll();
}

// Gives the explanation from a field's last check. A field name other than name, email or rw falls
// through to the read-only password.
QString EditOneStaff_Account::stateText(const QString &field) const
{
    if (field == QLatin1String("name"))
        return m_nameMark->toolTip();
    if (field == QLatin1String("email"))
        return m_emailMark->toolTip();
    if (field == QLatin1String("rw"))
        return m_rwMark->toolTip();
    return m_roMark->toolTip();
}

bool EditOneStaff_Account::checkName()
{
    const QString name = m_name->text();
    if (name.isEmpty()) {
        markState(m_nameMark, QStringLiteral("X"), QStringLiteral("<nobr>Enter a Name with at least one char</nobr>"));
        return false;
    }
    // The account's own entry at m_index is skipped, or an unchanged name would clash with itself.
    // Upper and lower case count as different here, so Ann and ann can both exist, while
    // checkEmail ignores case.
    for (int i = 0; i < m_others.size(); ++i) {
        if (i != m_index && m_others.at(i).name == name) {
            markState(m_nameMark, QStringLiteral("X"), QStringLiteral("<nobr>A UNIQUE name for each Staff member is required.</nobr>"));
            return false;
        }
    }
    markState(m_nameMark, QString(QChar(0x2713)), QStringLiteral("<nobr>The Name is valid</nobr>"));
    return true;
}

bool EditOneStaff_Account::checkEmail()
{
    const QString email = m_email->text();
    if (email.isEmpty()) {
        markState(m_emailMark, QStringLiteral("X"), QStringLiteral("<nobr>A Valid eMail is required</nobr>"));
        return false;
    }
    // A full match goes on to the duplicate test, and only that path can return true. A beginning
    // such as ann@ex gets a question mark, because more typing could complete it. A text that
    // cannot become an address gets an X and the place where it goes wrong. Past 50 characters an
    // unfinished text is refused as too long.
    const QRegularExpressionMatch full = QRegularExpression(QRegularExpression::anchoredPattern(kEmailPattern.pattern())).match(email);
    if (!full.hasMatch()) {
        if (email.size() > 50) {
            markState(m_emailMark, QStringLiteral("X"), QStringLiteral("<nobr>This eMail is too long.</nobr>"));
            return false;
        }
        const bool partial = QRegularExpression(QRegularExpression::anchoredPattern(kEmailPattern.pattern()))
                                 .match(email, 0, QRegularExpression::PartialPreferCompleteMatch)
                                 .hasPartialMatch();
        if (partial)
            markState(m_emailMark, QStringLiteral("?"), QStringLiteral("<nobr>Could be valid eMail, further input is needed</nobr>"));
        else
            markState(m_emailMark, QStringLiteral("X"),
                 QStringLiteral("<nobr>Invalid eMail,</nobr><br><nobr>Look closely at the <b>%1</b> char.</nobr>")
                     .arg(ordinalText(badEmailPosition(email) + 1)));
        return false;
    }
    for (int i = 0; i < m_others.size(); ++i) {
        if (i != m_index && m_others.at(i).email.compare(email, Qt::CaseInsensitive) == 0) {
            markState(m_emailMark, QStringLiteral("X"), QStringLiteral("<nobr>This eMail is allready used by another entry.</nobr>"));
            return false;
        }
    }
    markState(m_emailMark, QString(QChar(0x2713)), QStringLiteral("<nobr>Valid eMail</nobr>"));
    return true;
}

bool EditOneStaff_Account::checkPassword(QCheckBox *allow, QLineEdit *own, QLineEdit *other, QLabel *stateMark)
{
    // The password of an access that is switched off is not judged, so it cannot keep Ok disabled.
    if (!allow->isChecked()) {
        markState(stateMark, QStringLiteral("?"), QStringLiteral("<nobr>Access Disabled,</nobr><br><nobr>Password will not be used</nobr>"));
        return true;
    }
    const QString pw = own->text();
    if (pw.size() < 4) {
        markState(stateMark, QStringLiteral("X"), pw.isEmpty() ? QStringLiteral("<nobr>Enter a Password of at least 4 chars</nobr>")
                                                          : QStringLiteral("Password <b>NOT</b> valid for use<br>Is Too Short"));
        return false;
    }
    // The other field counts even when its own access is off. Texts under four characters have
    // already been refused above, so two empty fields do not end up here as equal passwords.
    if (pw == other->text()) {
        markState(stateMark, QStringLiteral("X"), QStringLiteral("<nobr>Password <b>NOT</b> valid for use<nobr><br><nobr>The RO andf RW "
                                                            "passwords <b>MAY NOT</b> be the same.<nobr>"));
        return false;
    }
    markState(stateMark, QString(QChar(0x2713)), QStringLiteral("Password is valid"));
    return true;
}

// Runs the checks, enables Ok from the result and returns it. Each result goes into a variable
// first: with the calls joined directly by &&, the first failure would skip the rest and leave
// their marks out of date. The phone number has no mark and only has to stay under 50 characters.
// Having neither access does not fail the check; it brings up a note, which is later recognised by
// its opening words so that other messages in the label are left alone.
bool EditOneStaff_Account::validateAll()
{
    const bool name = checkName();
    const bool email = checkEmail();
    const bool phone = m_phone->text().size() < 50;
    const bool rw = checkPassword(m_allowRW, m_rwPassword, m_roPassword, m_rwMark);
    const bool ro = checkPassword(m_allowRO, m_roPassword, m_rwPassword, m_roMark);
    const bool ok = name && email && phone && rw && ro;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
    // An active login needs an access to log in with; without one it is
    // stored disabled, which the operator learns before saving.
    if (m_active->isChecked() && !m_allowRW->isChecked() && !m_allowRO->isChecked())
        m_bottom->setText(QStringLiteral("Note: with neither Read-Write nor Read-Only access allowed, this account is "
                                         "saved <b>Disabled</b>."));
    else if (m_bottom->text().startsWith(QLatin1String("Note: with neither")))
        m_bottom->setText(QString());
    return ok;
}

void EditOneStaff_Account::onEmailEdited(const QString &text)
{
    QString kept;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || QStringLiteral(".-_+@").contains(c))
            kept += c;
    }
    if (kept != text)
        m_email->setText(kept);
    validateAll();
}

bool EditOneStaff_Account::isActiveTicked() const
{
    return m_active->isChecked();
}

// Writes the form into the account and returns whether the entries are valid. The fields are
// written even when they are not, so the caller has to act on the result. Values the form cannot
// change, such as the use count and the last IP, stay as they were. A null account gives false.
bool EditOneStaff_Account::storeInto(StaffAccount *a)
{
    if (!a)
        return false;
    a->enabled = m_active->isChecked();
    a->name = m_name->text();
    a->email = m_email->text();
    a->phone = m_phone->text();
    // A grant the owner may not give is cleared at every edit.
    a->readWriteEnabled = m_allowRW->isEnabled() && m_allowRW->isChecked();
    a->readOnlyEnabled = m_allowRO->isEnabled() && m_allowRO->isChecked();
    a->readWritePassword = m_rwPassword->text();
    a->readOnlyPassword = m_roPassword->text();
    return validateAll();
}

// ---------------------------------------------------------------------------
// The list of one owner

StaffDialog::StaffDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StaffDialog"));
    setWindowTitle(QStringLiteral("Customer Account Details"));
    // No fixed least size: it would override the layout's, and a long owner
    // hint then squeezed the list to one cut row at the desktop's font.
    resize(500, 300);
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    m_ownerDetails = new QLabel(QStringLiteral("Owner Details are presented here"), this);
    m_ownerDetails->setWordWrap(true);
    layout->addWidget(m_ownerDetails);
    auto *row = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add an Entry..."), this);
    add->setObjectName(QStringLiteral("bt_Add"));
    add->setToolTip(QStringLiteral("<html><head/><body><p>Add a new staff entry for this owner..</p></body></html>"));
    auto *edit = new QPushButton(QStringLiteral("Edit..."), this);
    edit->setObjectName(QStringLiteral("bt_Edit"));
    edit->setToolTip(QStringLiteral("<html><head/><body><p>Edit the selected staff entry.</p></body></html>"));
    auto *remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("bt_Remove"));
    remove->setToolTip(QStringLiteral("<html><head/><body><p>Remove the selected staff entry.</p></body></html>"));
    m_canRW = new QCheckBox(QStringLiteral("Allow Read-Write"), this);
    m_canRW->setObjectName(QStringLiteral("chkBx_CanRW"));
    m_canRW->setToolTip(QStringLiteral("Set by the owner: when ticked, staff entries can be granted read and write "
                                       "access; when not, they may not inherit this right."));
    m_canRO = new QCheckBox(QStringLiteral("Allow Read-Only"), this);
    m_canRO->setObjectName(QStringLiteral("chkBx_CanRO"));
    m_canRO->setToolTip(QStringLiteral("Set by the owner: when ticked, staff entries can be granted read-only access; "
                                       "when not, they may not inherit this right."));
    m_hidePws = new QCheckBox(QStringLiteral("Hide Passwords"), this);
    m_hidePws->setObjectName(QStringLiteral("chkBx_HidePWs"));
    m_hidePws->setChecked(true);
    m_hidePws->setToolTip(QStringLiteral("When ticked the passwords are hidden in the list below; untick to show them."));
    auto *info = new QToolButton(this);
    info->setObjectName(QStringLiteral("tbInfo"));
    info->setIcon(QIcon(QStringLiteral(":/icon/resources/icons/webInfo.png")));
    info->setToolTip(QStringLiteral("<html><head/><body><p>Bring up a web page with details regarding how to use this "
                                    "dialog.</p></body></html>"));
    connect(info, &QToolButton::clicked, this, [this]() {
        if (m_store)
            m_store->openHelpPage(QStringLiteral("/kb/knowledge-base/using-viewing-staff-accounts/"));
    });
    row->addWidget(add);
    row->addStretch();
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    row->addLayout(buttons);
    auto *boxes = new QVBoxLayout;
    boxes->addWidget(m_canRW);
    boxes->addWidget(m_canRO);
    boxes->addWidget(m_hidePws);
    row->addLayout(boxes);
    row->addWidget(info);
    layout->addLayout(row);
    m_treeLabel = new QLabel(QStringLiteral("Tree summary label"), this);
    layout->addWidget(m_treeLabel);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setAlternatingRowColors(true);
    m_tree->setTextElideMode(Qt::ElideMiddle);
    m_tree->setRootIsDecorated(false);
    m_tree->setSortingEnabled(true);
    // Room for the heading and a few entries whatever the font.
    m_tree->setMinimumHeight(m_tree->fontMetrics().height() * 6 + 2 * m_tree->frameWidth() + 12);
    layout->addWidget(m_tree);
    m_status = new QLabel(QStringLiteral("Status summary label"), this);
    m_status->setTextFormat(Qt::RichText);
    layout->addWidget(m_status);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(box);
    // Save and Cancel only end the dialog with a result. Additions, edits and removals are held in
    // m_staff and are not written to the store here.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &StaffDialog::on_bt_Add_clicked);
    connect(edit, &QPushButton::clicked, this, &StaffDialog::on_bt_Edit_clicked);
    connect(remove, &QPushButton::clicked, this, &StaffDialog::on_bt_Remove_clicked);
    // Passwords are masked while the rows are being made, so a click on this box has to rebuild
    // the list.
    connect(m_hidePws, &QCheckBox::clicked, this, &StaffDialog::fillList);
    // A double click first makes its row the current one, so the Edit slot finds it through
    // selectedIndex.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &StaffDialog::on_bt_Edit_clicked);
    // The window's size and place are kept for the next time and the next run.
    connect(this, &QDialog::finished, this, [this]() {
        if (m_store)
            m_store->setWindowGeometry(QStringLiteral("staffAccountListGeometry"), saveGeometry());
    });
}

void StaffDialog::log(const QString &text)
{
    // Without a store, or without a console in it, the text is dropped.
    if (Console *console = m_store ? m_store->console() : nullptr)
        console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, 4, 0);
}

void StaffDialog::setUp(CustomerStore *store, const QString &ownerName, const QString &ownerId, const QString &masterEmail,
                        const StaffList &list, bool ownerActive, bool mayGrantReadWrite, bool mayGrantReadOnly)
{
    m_store = store;
    // Empty geometry means that none was kept, and the size from the constructor stands. Restoring
    // comes before fillList, which may still widen the window to fit its columns.
    const QByteArray geometry = store ? store->windowGeometry(QStringLiteral("staffAccountListGeometry")) : QByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    m_ownerName = ownerName;
    m_ownerId = ownerId;
    m_staff = list;
    // editStaff reads these boxes when it opens a form. A tick changed here therefore counts from
    // the next form on and does not by itself alter the accounts already in the list.
    m_canRW->setChecked(mayGrantReadWrite);
    m_canRO->setChecked(mayGrantReadOnly);
    setWindowTitle(QStringLiteral("Editing Web API Staff Accounts for %1 %2")
                       .arg(ownerName, ownerActive ? QStringLiteral("[Active]") : QStringLiteral("[Disabled]")));
    // The owner id CA000000 picks the wording for an owner without a realm; with other ids the
    // owner name is shown as the realm name. Name and email are escaped because the label shows
    // HTML.
    m_ownerDetails->setText(QStringLiteral("The Owner: <nobr>%1</nobr><br>%2&nbsp;<font color=blue><b>%3</b></font><br>"
                                           "Master eMail:&nbsp; <font color=blue><b>%4</b></font>")
                                .arg(ownerActive ? QStringLiteral("<font color=green><b>[Staff Account use is Active]</b></font>")
                                                 : QStringLiteral("<font color=red><b>[Staff Account use is Disabled]</b></font>"),
                                     ownerId != QLatin1String("CA000000") ? QStringLiteral("Realm Name:")
                                                                          : QStringLiteral("(No realm used) Owned By:"),
                                     ownerName.toHtmlEscaped(), masterEmail.toHtmlEscaped()));
    fillList();
}

// Rebuilds the tree from m_staff, so it has to be called after each change to that list. Clearing
// also drops the current row, so a selection does not outlive the call.
void StaffDialog::fillList()
{
    m_tree->clear();
    m_tree->setColumnCount(9);
    m_tree->setHeaderLabels({QStringLiteral(" On"), QStringLiteral("Staff Name"), QStringLiteral("Login eMail"),
                             QStringLiteral(" R/W"), QStringLiteral("R/W\nPassword"), QStringLiteral(" R/O"),
                             QStringLiteral("R/O\nPassword"), QStringLiteral(" Uses"), QStringLiteral("Date-Time\nLast Used")});
    // One star stands for each character, so abcd is shown as ****.
    const auto shown = [this](const QString &pw) { return m_hidePws->isChecked() ? QString(pw.size(), QLatin1Char('*')) : pw; };
    for (const StaffAccount &s : qAsConst(m_staff)) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, yesOr(s.enabled, QStringLiteral("Off")));
        item->setForeground(0, s.enabled ? Qt::darkGreen : Qt::red);
        item->setText(1, s.name);
        item->setText(2, s.email);
        const QString tip = staffSummaryHtml(s, m_ownerName);
        item->setToolTip(1, tip);
        item->setToolTip(2, tip);
        item->setText(3, yesOr(s.readWriteEnabled, QStringLiteral("No")));
        item->setText(4, shown(s.readWritePassword));
        item->setText(5, yesOr(s.readOnlyEnabled, QStringLiteral("No")));
        item->setText(6, shown(s.readOnlyPassword));
        item->setText(7, QStringLiteral("%L1").arg(s.useCount));
        item->setText(8, s.useCount == 0 ? QStringLiteral("Has Never Connected")
                                         : QLocale::c().toString(s.lastUseTime.toLocalTime(), QStringLiteral("ddd MMMM d yyyy 'at' h:m:s ap")));
        // Keeps the age of the last use within range. An invalid time is replaced by the
        // never-used marker, a time ahead of the clock counts as 0, and the result is capped at
        // INT_MAX before it is narrowed to the int given to secondsText. A last use 90 seconds in
        // the future thus gives 0 and not -90.
        const QDateTime last = s.lastUseTime.isValid() ? s.lastUseTime : staffNeverDate();
        const qint64 ago = qMax<qint64>(0, last.secsTo(Clock::instance()->nowUtc()));
        // The three texts go in together. The count follows in a call of its own, as a number, so
        // that %L4 can group its digits.
        const QString lastTip = QStringLiteral("Last Use: %1<br>Was %2 ago<br>Connected from: %3<br>Has connected: %L4 times")
                                    .arg(item->text(8), secondsText(int(qMin<qint64>(ago, INT_MAX))),
                                         s.lastIp.toHtmlEscaped())
                                    .arg(s.useCount);
        item->setToolTip(7, lastTip);
        item->setToolTip(8, lastTip);
        // The row is added only when its columns are complete, because the tree sorts itself and
        // places the row by its text. That place need not be the account's place in m_staff.
        m_tree->addTopLevelItem(item);
    }
    // Every column, the last too, as wide as its heading and entries.
    for (int c = 0; c < m_tree->columnCount(); ++c)
        m_tree->resizeColumnToContents(c);
    // The window widens to the list's columns (uses and last use were behind
    // a scroll bar at the first size), within the screen; it never narrows.
    int columns = 2 * m_tree->frameWidth() + m_tree->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < m_tree->columnCount(); ++c)
        columns += m_tree->columnWidth(c);
    const QMargins margins = layout()->contentsMargins();
    // If columns, frame and scroll bar take 900 and the margins 11 on each side, 922 is wanted. A
    // screen 1366 wide allows 1326, so 922 stands; one 800 wide cuts it to 760.
    int wanted = columns + margins.left() + margins.right();
    if (const QScreen *desk = screen())
        wanted = qMin(wanted, desk->availableGeometry().width() - 40);
    if (wanted > width())
        resize(wanted, height());
    m_treeLabel->setText(m_staff.isEmpty() ? QStringLiteral("No entries are loaded, click Add to create an entry...")
                                           : QStringLiteral("Loaded %1 entries").arg(m_staff.size()));
    m_status->setText(QStringLiteral("Double Click a Staff entry to edit it. <b>Hover</b> the mouse over any entry to see "
                                     "more details."));
}

// Finds the entry of m_staff behind the current row. The result is its index, -1 when no entry has
// the row's name and email, or -2 when there is no current row. The row number cannot serve as the
// index, since the tree is sorted. Both pointers must be valid; they are filled in except when the
// result is -2.
int StaffDialog::selectedIndex(QString *name, QString *email) const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item)
        return -2;
    *name = item->text(1);
    *email = item->text(2);
    for (int i = 0; i < m_staff.size(); ++i) {
        if (m_staff.at(i).name == *name && m_staff.at(i).email == *email)
            return i;
    }
    return -1;
}

void StaffDialog::on_bt_Add_clicked()
{
    StaffAccount a;
    // The basic values have to be set first, as the lines below then replace some of them for an
    // account made here. The account enters m_staff only when its form is accepted.
    initStaffAccount(&a);
    a.createdTime = Clock::instance()->nowUtc();
    a.createRev = QStringLiteral(VESK_RELEASE);
    a.enabled = true;
    a.ownerId = m_ownerId;
    editStaff(a, -1, true);
}

void StaffDialog::on_bt_Edit_clicked()
{
    QString name, email;
    const int i = selectedIndex(&name, &email);
    QString message;
    // The two negative results need different answers: -2 asks the operator to add or select an
    // entry, -1 reports a row that has no match in m_staff. Either message ends the edit.
    if (i == -2)
        message = m_staff.isEmpty() ? QStringLiteral("Please <b>Add</b> at least one Staff member before trying to edit it.")
                                    : QStringLiteral("Please first <b>Select a row</b> to edit that Staff member.");
    else if (i < 0)
        message = QStringLiteral("Unable to match to the Staff member %1, %2, abort edit.").arg(name.toHtmlEscaped(), email.toHtmlEscaped());
    if (!message.isEmpty()) {
        log(message);
        m_status->setText(message);
        return;
    }
    editStaff(m_staff.at(i), i, false);
}

void StaffDialog::on_bt_Remove_clicked()
{
    QString name, email;
    const int i = selectedIndex(&name, &email);
    QString message;
    if (i == -2)
        message = m_staff.isEmpty() ? QStringLiteral("Please <b>Add</b> at least one Staff member before trying to delete.")
                                    : QStringLiteral("Please first <b>Select a row</b> to delete that Staff member.");
    else if (i < 0)
        message = QStringLiteral("Unable to match to the Staff member %1, %2, abort.").arg(name.toHtmlEscaped(), email.toHtmlEscaped());
    if (!message.isEmpty()) {
        log(message);
        m_status->setText(message);
        return;
    }
    const QString text = QStringLiteral("<nobr>Are you sure you want to <font color=red><b>Delete</b></font> this Staff "
                                        "Account?</nobr><br><br><nobr>&nbsp;&nbsp;&nbsp;Name:&nbsp; <font color=blue><b>%1</b>"
                                        "</font></nobr><br><nobr>&nbsp;&nbsp;&nbsp;eMail:&nbsp;<font color=blue><b>%2</b></font>"
                                        "</nobr><br>")
                             .arg(name.toHtmlEscaped(), email.toHtmlEscaped());
    // When m_prompt is set, it gives the answer in place of the message box. In the box No is the
    // default button, so pressing Enter deletes nothing, and Close counts as No.
    const bool yes = m_prompt ? m_prompt->confirm(this, QStringLiteral("Confirm Staff Delete"), text, true)
                              : QMessageBox::warning(this, QStringLiteral("Confirm Staff Delete"), text,
                                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Close,
                                                     QMessageBox::No) == QMessageBox::Yes;
    if (!yes) {
        log(QStringLiteral("Delete this Staff Account cancelled."));
        return;
    }
    // The tree is not bound to the list, so the removed row disappears only with the rebuild.
    m_staff.removeAt(i);
    fillList();
}

// Opens the form for a new or an existing account and returns at once; the outcome is handled
// later, when the form finishes. index is the place in m_staff to overwrite. A new account comes
// with -1 and is appended instead.
void StaffDialog::editStaff(const StaffAccount &account, int index, bool isNew)
{
    auto *editor = new EditOneStaff_Account(this);
    m_editor = editor;
    // The form deletes itself after closing. That deletion waits for the event loop, so the form
    // can still be read while its finished signal is handled.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    editor->setStore(m_store);
    editor->setUp(account, m_staff, index, isNew, m_canRW->isChecked(), m_canRO->isChecked());
    const QByteArray geometry = m_store ? m_store->windowGeometry(QStringLiteral("staffEditGeometry")) : QByteArray();
    if (!geometry.isEmpty())
        editor->restoreGeometry(geometry);
    // account and index are captured by value. The reference passed in may point to a local
    // variable of the Add slot or into m_staff, and this function has returned long before the
    // form finishes.
    connect(editor, &QDialog::finished, this, [this, editor, account, index, isNew](int result) {
        if (m_store)
            m_store->setWindowGeometry(QStringLiteral("staffEditGeometry"), editor->saveGeometry());
        if (result != QDialog::Accepted) {
            if (isNew)
                log(QStringLiteral("Create / Edit new Staff account was cancelled."));
            return;
        }
        // The list may have changed under an open editor only through this
        // dialog, which the editor blocks; the index still holds.
        StaffAccount a = account;
        a.changed = true;
        a.lastEditTime = Clock::instance()->nowUtc();
        // The operator's wish is kept apart from the stored state, so that only an account
        // disabled against that wish is logged. With Active ticked and no access allowed,
        // storeInto succeeds and sets enabled, the access test below clears it, and the log names
        // that reason. With Active unticked nothing is logged.
        const bool wantedActive = editor->isActiveTicked();
        QString why;
        // Ok is disabled while the checks fail, so this is a second guard. Entries that are not
        // valid are kept, but the account is switched off.
        if (!editor->storeInto(&a)) {
            a.enabled = false;
            why = QStringLiteral("some of its entries are not valid");
        }
        // This test comes second, so when both apply, its reason replaces the one about entries
        // that are not valid.
        if (!a.readWriteEnabled && !a.readOnlyEnabled) {
            a.enabled = false;
            why = QStringLiteral("it has neither Read-Write nor Read-Only access");
        }
        if (wantedActive && !a.enabled)
            log(QStringLiteral("The Staff entry <b>%1</b> was saved <b>Disabled</b>: %2.").arg(a.name.toHtmlEscaped(), why));
        if (isNew)
            m_staff.append(a);
        else if (index >= 0 && index < m_staff.size())
            m_staff[index] = a;
        // fillList writes its general hint into the status label, so the message about this entry
        // has to follow it.
        fillList();
        m_status->setText(QStringLiteral("%1 entry for: <b>%2</b> %3")
                              .arg(isNew ? QStringLiteral("Added") : QStringLiteral("Updated"), a.name.toHtmlEscaped(),
                                   a.enabled ? QStringLiteral(" ")
                                   : why.isEmpty() ? QStringLiteral("Is <b>Disabled</b> from use")
                                                   : QStringLiteral("Is <b>Disabled</b> from use, as %1").arg(why)));
    });
    // open() shows the form and returns without waiting for an answer, which is why the result
    // arrives through the finished signal.
    editor->open();
}
