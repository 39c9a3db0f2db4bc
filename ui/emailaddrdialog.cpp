/*
 * Asks for the address an eMail should go to and offers to send a copy to the mail service's
 * default CC address. The constructor works out a proposed recipient and the copy address, then
 * hands both to the UserDataDialog base through setUp() and setCheckBox(). The copy address is
 * kept in m_copyAddress, and whether it is empty decides both the note and the state of the check
 * box. Afterwards isChecked() tells the caller whether a copy is wanted.
 */
#include "ui/emailaddrdialog.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinhost.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/recipientaddress.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {
QString addressOf(const QString &nameAndAddress)
{
    QString address, name;
    // Text that cannot be split into name and address gives an empty string, which the caller then
    // rejects as invalid.
    if (!splitNameAndAddress(nameAndAddress.trimmed(), &address, &name))
        return QString();
    return address.trimmed();
}
} // namespace

getEmailAddrDialog::getEmailAddrDialog(QWidget *parent, Console *console, const QString &mountPt,
                                       const QString &name, const QString &address)
    : UserDataDialog(nullptr, false), m_console(console)
{
    // The base class is given no parent, so the dialog is a top-level window that no parent widget
    // will delete.
    Q_UNUSED(parent);
    setWindowModality(Qt::ApplicationModal);
    // Null when there is no console or its server is of another type. The proposal from a
    // reservation and the copy address are then skipped.
    m_server = console ? dynamic_cast<TheServer *>(console->server()) : nullptr;

    QString proposal;
    // An address passed in wins and is used without a validity check. Otherwise the contact of the
    // mount point's reservation is proposed, but only if a stream of that name is found and the
    // contact holds a valid address. In all other cases the field starts empty.
    if (!address.isEmpty()) {
        proposal = QStringLiteral("%1 <%2>").arg(name, address);
    } else if (m_server && !mountPt.trimmed().isEmpty()
               && m_server->pushInHost().findProcessStreamByName(mountPt.trimmed()) && m_server->reservations()) {
        const int index = m_server->reservations()->indexOfMountPt(mountPt.trimmed());
        if (index >= 0) {
            const QString owner = addressOf(m_server->reservations()->reservationAt(index).contact);
            if (isValidEmail(owner))
                proposal = owner;
        }
    }

    // The box names the address the mail service copies: its default CC.
    auto *mail = m_server ? dynamic_cast<MailClient *>(m_server->mailer()) : nullptr;
    QString copyName;
    // An invalid default address is treated like a missing one: m_copyAddress stays empty and the
    // setup hint is shown.
    if (mail && isValidEmail(mail->defaultCCAddr().trimmed())) {
        m_copyAddress = mail->defaultCCAddr().trimmed();
        copyName = mail->defaultCCName();
    }
    const QString copyLabel = QStringLiteral("<nobr>%1</nobr> &lt;%2&gt;")
                                  .arg(htmlNoBreak(copyName.toHtmlEscaped(), false),
                                       htmlNoBreak(m_copyAddress.toHtmlEscaped(), false));
    const QString note = !m_copyAddress.isEmpty()
        ? QStringLiteral("Check&nbsp;the&nbsp;box&nbsp;at&nbsp;right&nbsp;to&nbsp;CC&nbsp;a&nbsp;copy&nbsp;to:<br><b>%1</b>")
              .arg(copyLabel)
        : QStringLiteral("<font color=green><b>Setup&nbsp;Hint:</b></font><br><nobr>You&nbsp;should&nbsp;add&nbsp;a&nbsp;"
                         "default&nbsp;eMail&nbsp;(see&nbsp;Menu&nbsp;&#8209;&gt;&nbsp;Preferences)</nobr><br><nobr>It&nbsp;"
                         "can&nbsp;then&nbsp;be&nbsp;used&nbsp;to&nbsp;CC&nbsp;any&nbsp;eMail&nbsp;you&nbsp;send.</nobr>");

    UserDataSetup s;
    s.title = QStringLiteral("Provide eMail to send to...");
    s.prompt = QStringLiteral("Enter a valid eMail address");
    s.subText = QStringLiteral("Use the form: User Name <someone@example.org>");
    s.statusText = note;
    s.initialText = proposal;
    s.textMode = true;
    s.maxLength = 200;
    s.placeholder = QStringLiteral("Enter a valid eMail address");
    setUp(s);
    setTextToolTips(QStringLiteral("Enter a valid eMail address"), QString(), 60);
    // Without a copy address there is nobody to CC, so the box carries a tooltip saying where to
    // set one.
    if (!m_copyAddress.isEmpty()) {
        setCheckBox(true, QStringLiteral("CC admin"),
                    QStringLiteral("<nobr>When checked, <b>&lt;%1&gt;</b> </nobr><br><nobr>will be CCed on the eMail</nobr>")
                        .arg(m_copyAddress.toHtmlEscaped()),
                    true, true);
    } else {
        setCheckBox(true, QStringLiteral("CC admin"),
                    QStringLiteral("Add a default eMail to use (under Menu -> Preferences)."), false, false);
    }
    // Comes after setUp() so that it scales the finished size: 500 by 400 becomes 450 by 240.
    // Multiplying first matters, as 9 / 10 alone is 0 in integer arithmetic.
    resize(width() * 9 / 10, height() * 6 / 10);
}

getEmailAddrDialog::~getEmailAddrDialog() = default;

// A disabled box counts as unchecked whatever mark it shows, and so does a missing one.
bool getEmailAddrDialog::isChecked() const
{
    return userCheckBox() && userCheckBox()->isEnabled() && userCheckBox()->isChecked();
}
