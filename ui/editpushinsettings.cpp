/*
 * Builds the dialog in code, fills it from the stored settings and, on OK, writes the choices to
 * the settings and to the running server. The constructor names the child widgets so that Qt can
 * connect the button slots by name. The server pointer may be null, in which case only the
 * settings are read and written. On OK the values go first to the settings, then to the server and
 * its reservations, then to disk, and the dialog closes last. A caller should check isSaved()
 * after acceptance, because a failed write does not keep the dialog open.
 */
#include "ui/editpushinsettings.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/settingssync.h"
#include "foundation/labels.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EditPUSHinSettings::EditPUSHinSettings(TheServer *server, QWidget *parent) : QDialog(parent), m_server(server)
{
    setObjectName(QStringLiteral("EditPUSHsettings"));
    setWindowTitle(QStringLiteral("Edit PUSH-In settings for NTRIP Servers"));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    outer->addWidget(frame);
    auto *inner = new QVBoxLayout(frame);
    inner->setObjectName(QStringLiteral("verticalLayout"));

    auto *label = new QLabel(frame);
    label->setObjectName(QStringLiteral("label"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(QStringLiteral(
        "<html><head/><body><p>Enter the master password that any NTRIP Server wishing to connect to this device must "
        "provide.<br/>You will also need to provide this to any authorized data senders. </p><p>For NTRIP <span style=\" "
        "font-weight:600;\">Rev1</span> connections, this common password is used when there is <span style=\" "
        "font-weight:600;\">no</span> reservation.<br/>For NTRIP <span style=\" font-weight:600;\">Rev1</span> connections "
        "with a <span style=\" text-decoration: underline;\">reservation</span>, the assigned password <span style=\" "
        "font-weight:600;\">must</span> be used.<br/>For NTRIP <span style=\" font-weight:600;\">Rev2</span> connections "
        "with a <span style=\" text-decoration: underline;\">reservation</span>, the assigned username and password "
        "<span style=\" font-weight:600;\">must</span> be used.</p></body></html>"));
    label->setToolTip(QStringLiteral("It is better practice to use reservations: each pushed-in stream then has its own "
                                     "account settings."));
    inner->addWidget(label);

    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    auto *pwLabel = new QLabel(QStringLiteral("Password:  "), frame);
    pwLabel->setObjectName(QStringLiteral("label_2"));
    pwLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(pwLabel);
    m_password = new QLineEdit(frame);
    m_password->setObjectName(QStringLiteral("passwordText"));
    QFont f = m_password->font();
    f.setPointSize(14);
    m_password->setFont(f);
    m_password->setPlaceholderText(QStringLiteral("enter a password"));
    row->addWidget(m_password);
    m_generate = new QPushButton(QStringLiteral("Generate"), frame);
    // The slot on_btGeneratePW_clicked() is found through this name, so the two must be renamed
    // together. The same holds for "buttonBox" and its two slots.
    m_generate->setObjectName(QStringLiteral("btGeneratePW"));
    m_generate->setToolTip(QStringLiteral("Auto Generate a password for use"));
    row->addWidget(m_generate);
    inner->addLayout(row);

    m_warn = new QCheckBox(QStringLiteral("Warn on failed connections with an entry in the console log"), frame);
    m_warn->setObjectName(QStringLiteral("chkWarnOnFailedConnections"));
    // Only a starting state; the stored setting replaces it at the end of the constructor.
    m_warn->setChecked(true);
    m_warn->setToolTip(QStringLiteral("Provide a log entry when another party attempts to connect and fails.<br><br>It "
                                      "is <b>STRONGLY</b> suggested you leave this checked.<br>This is a useful "
                                      "indication of other parties attacking your server. "));
    inner->addWidget(m_warn);
    m_show = new QCheckBox(QStringLiteral("Display New Pushed-In Connection Details in the console log"), frame);
    m_show->setObjectName(QStringLiteral("chkBx_ShowPushedConnections"));
    m_show->setToolTip(QStringLiteral("Viewing the Push Connection Details can be of value when debugging NTRIP Server "
                                      "connection issues"));
    inner->addWidget(m_show);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(m_buttons);
    // Must follow the creation and naming of the children, since it looks for existing objects
    // whose names fit the on_..._... slots. Connecting these signals by hand as well would run
    // each slot twice.
    QMetaObject::connectSlotsByName(this);

    // The stored value; an absent key is the built-in one the caster uses.
    AppSettings *s = AppSettings::instance();
    m_password->setText(PushedInReservations::masterPasswordSetting(s));
    // A missing key counts as switched on.
    m_warn->setChecked(s->getSwitch(QStringLiteral("Pushed"), QStringLiteral("warnOnFailed"), true));
    // The state of this box comes from the running server and not from the settings. Without a
    // server it starts unchecked.
    if (server)
        m_show->setChecked(server->settings().showPUSHinConnections());
    // The text wraps at the dialog's width and its height follows, whatever
    // the font and the screen: a fixed height cut its last lines.
    resize(554, qMax(264, heightForWidth(554)));
}

// Changes the widgets only. Nothing reaches the settings or the server until OK is pressed, and
// the box for showing new connections is left alone.
void EditPUSHinSettings::setValues(const QString &password, bool warnOnFailed)
{
    m_password->setText(password);
    m_warn->setChecked(warnOnFailed);
}

// Either pointer may be null when the caller wants just one value. The widgets are read as they
// stand, so after Cancel this still returns the edited values and not the stored ones.
void EditPUSHinSettings::getValues(QString *password, bool *warnOnFailed) const
{
    if (password)
        *password = m_password->text();
    if (warnOnFailed)
        *warnOnFailed = m_warn->isChecked();
}

void EditPUSHinSettings::on_btGeneratePW_clicked()
{
    // Replaces whatever was typed. The new password is visible in the field and is stored only on
    // OK.
    m_password->setText(randomPassword(8));
}

void EditPUSHinSettings::on_buttonBox_accepted()
{
    AppSettings *s = AppSettings::instance();
    // The password is taken exactly as typed: spaces are not trimmed and an empty text is
    // accepted. These three keys are written even when there is no server.
    s->setPushed(QStringLiteral("password"), m_password->text());
    s->setPushed(QStringLiteral("warnOnFailed"), m_warn->isChecked());
    s->setPushed(QStringLiteral("showPUSHinConnections"), m_show->isChecked());
    // The QPointer turns null if the server is destroyed while the dialog is open, and this whole
    // block is then skipped.
    if (TheServer *server = m_server.data()) {
        ServerSettings &ss = server->settings();
        ss.setShowPushInConnections(m_show->isChecked());
        // These four values cannot be edited here. They are copied from the running server so that
        // the stored group agrees with what it is using.
        s->setPushed(QStringLiteral("allowPUSHinConnections"), ss.allowPUSHinConnections());
        s->setPushed(QStringLiteral("parsePUSHinConnections"), ss.parsePUSHinConnections());
        s->setPushed(QStringLiteral("autosortPUSHinConnections"), ss.autosortPUSHinConnections());
        s->setPushed(QStringLiteral("autosortPUSHinOrder"), ss.autosortPUSHinOrder());
        // One value for the server and the reservation store, which checks
        // pushing servers without a reservation against it.
        ss.setPushInPassword(m_password->text(), m_warn->isChecked());
        if (PushedInReservations *r = server->reservations())
            r->setMasterPassword(m_password->text());
    }
    // The result must be stored before accept(), because the caller may read isSaved() as soon as
    // the dialog ends. If the write fails the dialog is still accepted, and the server already has
    // the new values.
    m_saved = syncSettingsChecked(s);
    accept();
}

void EditPUSHinSettings::on_buttonBox_rejected()
{
    // m_saved is not touched, so isSaved() stays true when the dialog was only cancelled.
    reject();
}
