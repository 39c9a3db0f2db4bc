/*
 * Puts the web engine's questions to the user in modal dialogs and hands back the answers. The
 * constructor routes the site and proxy login signals to two slots, which differ in their wording
 * and share askCredentials. Certificate errors arrive through the overridden virtual instead, and
 * its return value decides whether loading goes on. Each dialog is parented to the window of the
 * page's view, or has no parent when the page has no view.
 */
#include "ui/webpage.h"

#include <QAuthenticator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QWebEngineCertificateError>

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::authenticationRequired, this, &WebPage::handleAuthenticationRequired);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, &WebPage::handleProxyAuthenticationRequired);
}

bool WebPage::certificateError(const QWebEngineCertificateError &error)
{
    QWidget *parent = view() ? view()->window() : nullptr;
    // Only an overridable error offers a choice, and Yes returns true to continue. Any other error
    // is just shown, and the result is false.
    if (error.isOverridable()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Certificate Error"), error.errorDescription(),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setInformativeText(QStringLiteral("If you wish so, you may continue with an unverified certificate. "
                                              "Accepting an unverified certificate mean you may not be connected with "
                                              "the host you tried to connect to.\n\nDo you wish to override the "
                                              "security check and continue ?   "));
        return box.exec() == QMessageBox::Yes;
    }
    QMessageBox::critical(parent, QStringLiteral("Certificate Error"), error.errorDescription(), QMessageBox::Ok);
    return false;
}

namespace {
// Fills auth in place and returns true on OK. The dialog runs its own event loop, so the answer is
// in auth before the signal handler returns, which is when the engine reads it.
bool askCredentials(QWidget *parent, const QString &info, QAuthenticator *auth)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Authentication Required"));
    // Removes the question mark button from the title bar, as the dialog has no context help to
    // show.
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *form = new QFormLayout(&dialog);
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto *infoLabel = new QLabel(info, &dialog);
    infoLabel->setWordWrap(true);
    form->addRow(icon, infoLabel);
    auto *user = new QLineEdit(&dialog);
    auto *password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Username:"), user);
    form->addRow(QStringLiteral("Password:"), password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() == QDialog::Accepted) {
        auth->setUser(user->text());
        auth->setPassword(password->text());
        return true;
    }
    *auth = QAuthenticator();
    // The null authenticator assigned above tells the engine that the login was cancelled.
    return false;
}
} // namespace

void WebPage::handleAuthenticationRequired(const QUrl &url, QAuthenticator *auth)
{
    // The realm is text chosen by the site, and QLabel can render markup, so the message is
    // escaped. Both values go into one arg call, so a "%2" inside the realm is not taken for a
    // placeholder.
    askCredentials(view() ? view()->window() : nullptr,
                   QStringLiteral("Enter username and password for \"%1\" at %2")
                       .arg(auth->realm(), url.toString())
                       .toHtmlEscaped(),
                   auth);
}

void WebPage::handleProxyAuthenticationRequired(const QUrl &, QAuthenticator *auth, const QString &proxyHost)
{
    // Here just the host name is escaped, since it is the one part that comes from outside.
    askCredentials(view() ? view()->window() : nullptr,
                   QStringLiteral("Connect to proxy \"%1\" using:").arg(proxyHost.toHtmlEscaped()), auth);
}
