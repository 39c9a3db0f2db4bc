// The stored values that decide who gets in, held in one list, each with
// its closing value (the one that lets in least), and the one way they are
// read: the switches, and every stored credential (passwords, names, the
// address a reservation is tied to). A switch takes "true" or "false" and
// the usual spellings ("yes" and "no", "on" and "off", "1" and "0", in any
// case). What cannot be read with certainty takes the closing value: any
// other text, a value on the line a file ends in without its line end (the
// write may have stopped in it), a key or group cut before its value, a key
// set twice with different values, and a value a file that ends cut does
// not hold (the cut may have taken it; the program writes every group
// whole and in order, so nothing after the cut can be trusted). A whole
// file that simply lacks a key gives that key its default. A key written
// in another case than the one the caster reads ("AnonymousUser", a group
// "[misc]") is no certain value either: the reader would pass it by.
// In the settings file the closing value is put in force and written back;
// a record (account, reservation, customer) that holds such a value is left
// out, as every record the caster cannot use as written is.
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
    // A password is text never shown. A ban list (addresses, names, agents
    // kept out) closes to every item the file gives for it, in any of its
    // values: more bans, never fewer. An exempt list (those spared the
    // bans) closes empty: nobody is exempt. Both take the list form an
    // operator types (items separated by commas).
    enum class Kind { Switch, Number, Text, Password, BanList, ExemptList };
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
    // A text that must be one of these (the empty text included when it
    // is one); empty: any text.
    QStringList choices = {};
};

// The list: the settings file's switches of anonymous rovers, the built-in
// service accounts and push-ins, the master password, the web logins (the
// web interface at all, TLS for its logins, customers and the
// administrator's staff), the administrator's login name (adminEmail) and
// web passwords (the older single one too) and staff logins; the bans (the ban logic and its
// switches by name, e-mail and agent; the permanent and temporary bans, the
// blocked mount point names, e-mail names and agents) and the exempt lists
// (addresses, agents, the caster's own monitors); the AVL server's access
// method and password; a raw TCP slot's single allowed address; an account's
// name, password, disabled flags, connection limit and every restriction
// group (its mode, lists and details); a reservation's names, its user name, password and
// address, its TLS and NTRIP 2 switches and the switch that ties it to its
// address; a customer's Web API values, its login name (its primary e-mail)
// and staff logins. A customer's Web API
// value holds its switch as the first of three parts ("ON,5,cGFzcw==") and a
// password as the last: the file's doubts treat it as a password (cut or set
// twice), and the customer store reads its switch with switchValue().
const QVector<AdmissionValue> &admissionValues();

// The master password a settings file without Pushed/password takes: the
// same in every installation, so it keeps nobody out.
QString builtInMasterPassword();

// The record a key (as a read names it) belongs to in a file of records of
// `file` kind ("UA000001/", "PushedInReservations/0/"); empty for a key of
// no record.
QString admissionRecordOf(AdmissionFile file, const QString &key);

// Whether `key` (as a read names it, stray slashes dropped) is an
// admission value of `file` kind.
bool decidesAdmission(AdmissionFile file, const QString &key);

// The admission value of `file` kind that `key` (as a read names it) is;
// null when it is none.
const AdmissionValue *admissionValueOf(AdmissionFile file, const QString &key);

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
    // Every value the file gives for the key, in file order, each once:
    // a record left out for it is written back with all of them.
    QVariantList held;
    // The values of lines that give the key in another case (kept as
    // they are in a record; a ban list's closing value takes them in).
    QVariantList heldInOtherCase;
};

struct IniFileText;

// The admission values of `file` kind in the INI file `text` (as read from
// its own lines) that cannot be read with certainty: a key with a stray
// slash counts under the name a read reaches for it. In a file that ends
// cut, the settings file's admission values it does not hold are doubts,
// and so are those of the record the file ends in.
// A file that differs from the caster's last whole copy is read against
// it before (WholeCopyMerge), so these are the doubts of the file as read.
QVector<AdmissionDoubt> admissionDoubts(const IniFileText &text, AdmissionFile file);

// The key's doubt, when there is one.
const AdmissionDoubt *doubtOf(const QVector<AdmissionDoubt> &doubts, const QString &key);

// A record's value as it is written back when the record is left out: every
// value the file gave for it (a list of them when it gave more than one).
QVariant heldValue(const AdmissionDoubt &doubt, const QVariant &asRead);

// In `keys`, a left-out record's values under `group` ("UA000001/") as
// read: each value with a doubt replaced by every value the file gave for it
// (heldValue), so that the record is written back with all of them.
void keepHeldValues(QVariantMap *keys, const QString &group, const QVector<AdmissionDoubt> &doubts);

// The keys, below a record's group, of the admission values of `file` kind
// ("mountPt", "byTime/mode"); with `switchesOnly`, those that are switches.
QStringList recordAdmissionKeys(AdmissionFile file, bool switchesOnly = false);

// "Misc/anonymousUser is \"fals\", which is not true or false: false is in
// force, so rovers need an account", for a doubt of the settings file.
QString closingValueText(const AdmissionDoubt &doubt);

// The value a doubted key of the settings file takes: its closing value;
// for a ban list every item of `held`, of `heldInOtherCase` and of `current`
// (the value the store holds now), each once, as one text.
QVariant closingValueOf(const AdmissionDoubt &doubt, const QVariant &current);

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
    // Why the settings file's Pushed/password was refused at this start
    // ("is set 2 times with different values (not shown)"); empty when the
    // file gave it with certainty.
    QString masterRefusedBecause;
};
QString admissionLine(const AdmissionInForce &inForce);
