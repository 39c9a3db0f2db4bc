// The stored values that decide who gets in, held in one list, each with
// its closing value (the one that lets in least), and the one way they are
// read. A switch takes "true" or "false" and the usual spellings ("yes" and
// "no", "on" and "off", "1" and "0", in any case). What cannot be read with
// certainty takes the closing value: any other text, a value on the line a
// file ends in without its line end (the write may have stopped in it), a
// key or group cut before its value, a key set twice with different values.
// In the settings file the closing value is put in force and written back;
// an account or reservation that holds such a value is left out, as every
// record the caster cannot use as written is.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

enum class AdmissionFile {
    Settings,     // veskNTRIP.ini
    Accounts,     // NtripUserAccounts.ini: a key of each account group
    Reservations, // reservations: a key of each reservation
    Customers,    // NtripCustomerAccounts.ini: a key of each customer group
};

struct AdmissionValue
{
    // A password is text never shown.
    enum class Kind { Switch, Number, Text, Password };
    AdmissionFile file;
    // The key as a read names it; a part "*" stands for any group of that
    // level (an account's "UA000001", a reservation's "0").
    QString key;
    Kind kind;
    // Settings: the value in force when the stored one cannot be read with
    // certainty. Records: none (the record is left out).
    QVariant closing;
    // What the closing value means, for the operator.
    QString closingMeans;
};

// The list: the settings file's switches of anonymous rovers, the built-in
// service accounts and push-ins, the master password, and the web logins
// (the web interface at all, TLS for its logins, customers and the
// administrator's staff); an account's disabled flags, connection limit,
// end time and use time; a reservation's names and its address, TLS and
// NTRIP 2 switches; a customer's web login switches. A customer's value
// holds its switch as the first of three parts ("ON,5,cGFzcw=="): the
// customer store reads that part with switchValue().
const QVector<AdmissionValue> &admissionValues();

// Whether `key` (as a read names it, stray slashes dropped) is an
// admission value of `file` kind.
bool decidesAdmission(AdmissionFile file, const QString &key);

// The one reading of a stored switch; nothing for any other text.
std::optional<bool> switchValue(const QVariant &stored);

// A switch of the settings file that decides who gets in, as the program
// uses it: `absent` when the file does not set it (an invalid `stored`),
// its closing value when its text is none of a switch's spellings (an edit
// merged while the caster runs is read so too).
bool settingsSwitch(const QString &key, const QVariant &stored, bool absent);

// An admission value of a file that cannot be read with certainty.
struct AdmissionDoubt
{
    // The key as a read names it, with what the file gives for a "*" part
    // ("Pushed/password", "UA000005/disabled"); a part the file does not
    // give stays "*" (a key cut inside its group's name).
    QString key;
    // Why, for the operator, to follow the key: "is \"fals\", which is not
    // true or false".
    QString why;
    const AdmissionValue *value = nullptr;
};

// The admission values of `file` kind in the INI file at `path` that cannot
// be read with certainty, read from the file's own lines: a key with a stray
// slash counts under the name a read reaches for it.
QVector<AdmissionDoubt> admissionDoubts(const QString &path, AdmissionFile file);

// "Misc/anonymousUser is \"fals\", which is not true or false: false is in
// force, so rovers need an account", for a doubt of the settings file.
QString closingValueText(const AdmissionDoubt &doubt);

// The one line every start gives on stderr and the console: whether rovers
// need an account, and whether the built-in master password is in force.
struct AdmissionInForce
{
    bool anonymousUser = false;
    bool anonymousUserNeedsEmail = false;
    bool pushInAllowed = false;
    // The master password in force; empty: none.
    QString masterPassword;
    bool masterIsBuiltIn = false;
    // Why the master password lets nothing in although one is set; empty
    // when it is in force.
    QString masterClosedBecause;
};
QString admissionLine(const AdmissionInForce &inForce);
