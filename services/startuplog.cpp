/*
 * Builds the console texts of a start and sends each through one private method that adds the
 * owner and tag given at construction. The admission report gathers its facts from the server, its
 * stores and the settings into one line before it is shown, so these must already be loaded when
 * it is called. The other methods work from their arguments and from build, TLS and locale facts.
 * The texts are HTML, so plain values have to be escaped before they go in.
 */
#include "services/startuplog.h"

#include "accounts/useraccountfile.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/castersettings.h"
#include "caster/server/theserver.h"
#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/lastwholecopy.h"
#include "foundation/storedfiles.h"
#include "foundation/timetexts.h"
#include "foundation/tlsversion.h"

#include <QLocale>
#include <QSslSocket>
#include <QSysInfo>

// The console is held by reference and must outlive this object; owner and tag are copied.
StartupLog::StartupLog(Console &console, const QString &owner, const QString &tag)
    : m_console(console), m_owner(owner), m_tag(tag)
{
}

// The false marks the text as not plain, so markup takes effect and callers escape what they
// insert.
void StartupLog::log(const QString &text, int level)
{
    m_console.addEntry(m_owner, m_tag, text, false, level, 0);
}

void StartupLog::header(qint64 testStartupPhaseMs)
{
    log(QStringLiteral("<font color=blue size=6><b>VESK</b></font>, <font color=blue size=5><b>NTRIP Caster</b></font>"), 2);
    log(QStringLiteral("An NTRIP caster tool that connects GNSS reference stations to multiple NTRIP clients."), 6);
    log(QStringLiteral("It supports gathering RTCM data streams in serial, tcp/ip, and various relay connection modes."), 6);
    log(QStringLiteral("And then transmitting these corrections streams to multiple end users (the NTRIP Clients)."), 6);
    log(QStringLiteral("- - -"), 6);
    // QStringLiteral needs the macro to be a string literal at compile time; an empty one drops
    // the guide line altogether.
    const QString guide = QStringLiteral(VESK_PRODUCT_URL);
    if (!guide.isEmpty())
        log(QStringLiteral("User's Guide and Knowledge Base is available at:      &nbsp; ")
                + QStringLiteral("<b><a href=\"%1\" target=\"_blank\">%1</a></b>").arg(guide.toHtmlEscaped()),
            4);
    // Both values go in with one arg call, which replaces the markers in a single pass, so a
    // percent sign inside a value is not taken for a marker.
    log(QStringLiteral("Build:&nbsp;&nbsp;  %1 of %2")
            .arg(QStringLiteral("<b>%1</b> &nbsp;&nbsp;").arg(QLatin1String(VESK_RELEASE)),
                 QStringLiteral("%1 at %2").arg(buildDateText(), QStringLiteral(__TIME__))),
        2);
    const QString missing = QStringLiteral("<font color=red><b>MISSING</b></font>");
    // The library loaded at run time and the one Qt was built against can differ, so both are
    // shown. An empty text means none was found and becomes the red word, which is markup and
    // therefore bypasses the escaping.
    QString run = tlsLibraryVersionText();
    QString built = QSslSocket::sslLibraryBuildVersionString();
    log(QStringLiteral("SSL/TLS Used: &nbsp;&nbsp;Verison: %1 &nbsp;&nbsp; Build: %2")
            .arg(run.isEmpty() ? missing : run.toHtmlEscaped(), built.isEmpty() ? missing : built.toHtmlEscaped()),
        6);
    // This line gives country and language in the locale's own language; the next one gives them
    // in English, so a reader of either can make them out.
    const QLocale sys = QLocale::system();
    log(QStringLiteral("Localization1: &nbsp;&nbsp; Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; Short Name: %3")
            .arg(sys.nativeCountryName().toHtmlEscaped(), sys.nativeLanguageName().toHtmlEscaped(),
                 sys.name().toHtmlEscaped()),
        6);
    log(QStringLiteral("Localization2: &nbsp;&nbsp; Country: %1 &nbsp;&nbsp; Language: %2 &nbsp;&nbsp; OS: %3")
            .arg(QLocale::countryToString(sys.country()).toHtmlEscaped(),
                 QLocale::languageToString(sys.language()).toHtmlEscaped(),
                 QSysInfo::prettyProductName().toHtmlEscaped()),
        6);
    log(QString(), 4);
    log(QStringLiteral(" "), 2);
    // Zero is a real setting and is reported; only a negative value means that no test phase was
    // given.
    if (testStartupPhaseMs >= 0)
        log(QStringLiteral("<font color=red><b>Test option in force:</b></font> listeners turn clients away for "
                           "%1 ms after they start, not for a minute (--test-startup-phase-ms).")
                .arg(testStartupPhaseMs),
            2);
}

// Fills the admission values, turns them into a sentence, then appends a clause for each further
// fact that applies. Clauses without content are left out, so an ordinary start gives a short
// line.
void StartupLog::whoGetsIn(TheServer &server, const QStringList &shutListeners)
{
    // An operator who finds the caster open, or the public built-in master
    // password in force, learns it at once, also without a window.
    AdmissionInForce inForce;
    // Without an account store the two anonymous values keep the defaults of the struct.
    if (const UserAccountStore *users = server.stores().userAccounts()) {
        inForce.anonymousUser = users->isAnonymousAllowed();
        inForce.anonymousUserNeedsEmail = users->isEmailRequiredForAnonymous();
    }
    inForce.pushInAllowed = server.settings().allowPUSHinConnections();
    inForce.masterPassword = server.settings().pushInMasterPassword();
    // Compares the password itself, so an operator who typed in the built-in one is reported as
    // using it too.
    inForce.masterIsBuiltIn = inForce.masterPassword == PushedInReservations::kBuiltInMasterPassword;
    if (const PushedInReservations *reservations = server.reservations())
        inForce.masterClosedBecause = reservations->masterClosedBecause();
    // The reason for a refused setting is looked up only when no master password is in force,
    // since only then does it explain anything.
    if (inForce.masterPassword.isEmpty())
        inForce.masterRefusedBecause = AppSettings::instance()->refusedBecause(QStringLiteral("Pushed/password"));
    // Reads the struct as it stands, so every field has to be filled before this call.
    QString line = admissionLine(inForce);
    // A store read against its last whole copy (what it lacked closed, the
    // file as found and the copy kept aside) decides who gets in as much as
    // the values above.
    const QStringList againstCopies = LastWholeCopy::readThisRun();
    if (!againstCopies.isEmpty())
        line += QStringLiteral(" Read against their last whole copies: %1.").arg(againstCopies.join(QStringLiteral("; ")));
    // A listener meant for TLS that stays shut changes where rovers and
    // bases get in.
    for (const QString &shut : shutListeners)
        line += QStringLiteral(" Listener %1.").arg(shut);
    // A record left out because another of the file holds its name is in
    // the file and lets nobody in by itself: the operator deletes one of the
    // two or renames it.
    QStringList held;
    // Reservations and accounts share one list, and each entry carries its kind because the same
    // name may occur in both. With reservation A and account B left out, the clause ends
    // "reservation A; user account B."
    if (const PushedInReservations *reservations = server.reservations()) {
        for (const QString &r : reservations->heldNamesLeftOut())
            held << QStringLiteral("reservation %1").arg(r);
    }
    if (const UserAccountStore *users = server.stores().userAccounts()) {
        for (const QString &a : users->file().heldNamesLeftOut())
            held << QStringLiteral("user account %1").arg(a);
    }
    if (!held.isEmpty())
        line += QStringLiteral(" Left out for a name another record holds: %1.").arg(held.join(QStringLiteral("; ")));
    // Stderr gets the plain text and the console the escaped one. Escaping the finished line once
    // covers every name and reason in it, and the bold tags are added afterwards so that they
    // survive.
    tellOnStderr(line);
    log(QStringLiteral("<b>") + line.toHtmlEscaped() + QStringLiteral("</b>"), 2);
}

// Kind and note go in unescaped, so a caller may pass markup but must escape plain values itself.
void StartupLog::streamKindReady(const QString &kind, const QString &note, int slotCount)
{
    // The branches differ in wording: 0 or less gives "No slots", 1 gives "1 slot", 4 gives "4
    // slots". The number is filled by a second arg call, which takes the lowest marker left, so
    // kind and note must not contain a marker such as %1 themselves.
    QString text;
    if (slotCount <= 0)
        text = QStringLiteral("&nbsp;&nbsp;&nbsp; %1 Setup.  ...Done. %2 &nbsp;&nbsp;[using <b>No</b> slots").arg(kind, note);
    else if (slotCount == 1)
        text = QStringLiteral("&nbsp;&nbsp;&nbsp; %1 ...Done. %2 &nbsp;&nbsp;[using <b>%3</b> slot").arg(kind, note).arg(1);
    else
        text = QStringLiteral("&nbsp;&nbsp;&nbsp; %1 ...Done. %2 &nbsp;&nbsp;[using <b>%3</b> slots").arg(kind, note).arg(slotCount);
    // Closes the bracket that each of the three branches leaves open.
    log(text + QStringLiteral("]"), 2);
}

// Picks the text by kind and puts a common heading before it. The switch has no default, so a
// compiler can warn when a new kind is added without a hint; such a kind would log the heading
// alone.
void StartupLog::newUserHint(Kind kind)
{
    QString text;
    switch (kind) {
    case Serial:
        text = QStringLiteral("Use the <b>Serial Streams</b> tab to connect local GNSS devices directly to <b>VESK</b><br>"
                              "&nbsp;&nbsp;&nbsp; In this mode, <b>VESK</b> provides a built-in <i>NTRIP Server</i> for the local devices.");
        break;
    case Relay:
        text = QStringLiteral("Use the <b>Relay Streams</b> tab to connect to other <i>NTRIP Casters</i> to build up your network.<br>"
                              "&nbsp;&nbsp;&nbsp; In this mode <b>VESK</b> acts as an <i>NTRIP Client</i> when it remotely connects to another Caster.");
        break;
    case PushIn:
        text = QStringLiteral("Use the <b>PUSH-In</b> tab to control how other <i>NTRIP Servers</i> send data to <b>VESK</b>.<br>"
                              "&nbsp;&nbsp;&nbsp; <b>VESK</b> can accept or reject such connections depending on your settings.");
        break;
    case PushOut:
        text = QStringLiteral("Use the <b>PUSH-Out</b> tab to send any <b>VESK</b> data to other <i>NTRIP Casters</i>.<br>"
                              "&nbsp;&nbsp;&nbsp; <b>VESK</b> acts as an <i>NTRIP Server</i> node when sending out such data");
        break;
    case Near:
        text = QStringLiteral("Use the <b>NEARest</b> tab to create automatic mountPts in defined regions.<br>"
                              "&nbsp;&nbsp;&nbsp; <b>VESK</b> connects each NTRIP Client to the nearest Base Station with this method.");
        break;
    case RawTcp:
        text = QStringLiteral("Use the <b>RAW TCP/IP</b> tab to support connections from older pre-NTRIP devices.<br>"
                              "&nbsp;&nbsp;&nbsp; <b>VESK</b> can accept direct TCP/IP data using this method.");
        break;
    }
    // The heading ends with the same indent that follows each line break inside the hints, which
    // keeps the lines aligned.
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=green><b>New User Hint:</b></font><br>&nbsp;&nbsp;&nbsp; ") + text, 6);
}
