// Export of all user accounts to a tab-separated text file, and the
// validation and import passes over such a file.
#include "accounts/useraccountimport.h"
#include "foundation/texthelpers.h"

#include "accounts/accountsview.h"
#include "accounts/useraccountfile.h"
#include "accounts/useraccountstore.h"

#include "foundation/admissionvalues.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace {

const int kFields = 49;

struct Column
{
    const char *label;
    const char *description;
};

const Column kColumns[kFields] = {
    {"01-UA#", "User Index Number, DO NOT EDIT!, leave as zero for new records."},
    {"02-CA#", "Owner Index Number, DO NOT EDIT!, leave as zero for new records."},
    {"03-UserName", "User Account Name, required, ascii chars only."},
    {"04-P-B", "Password encoding used, B=Base4 format, P=PlainText, ascii chars only."},
    {"05-Password", "Password used, required, as per above format."},
    {"06-ConnectionLimit", "Allowed simultaneous connections, will use system default if zero"},
    {"07-Connects-Lifetime", "Lifetime number of connections made"},
    {"08-Bytes_In", "Lifetime total bytes input (from NTRIP Client)"},
    {"09-Bytes-Out", "Lifetime total bytes output (sent to NTRIP Client)"},
    {"10-NMEA_Cnt", "Lifetime NMEA count"},
    {"11-connects-sec", "Lifetime Connected Seconds"},
    {"12-LastUsedfDate", "Date last used"},
    {"13-LastUsedfTime", "Time last used"},
    {"14-LastMountPt", "Last MountPt used"},
    {"15-LasetErrDate", "Last error date"},
    {"16-LasetErrTime", "Last error time"},
    {"17-LasetErrMsg", "Last error message (informational use only)"},
    {"18-IsDisabledUserAccount", "Is Disabled Account (User-Disabled or User-Active)"},
    {"19-TimeRestrictMode", "TimeRestrictionMode"},
    {"20-LastAllowedUseDate", "Last Allowed ConnectTime Date, a restriction"},
    {"21-LastAllowedUseTime", "Last Allowed ConnectTime Time, a restriction"},
    {"22-aString", "Last Allowed ConnectTime Time, allow string (export only)"},
    {"23-pString", "Last Allowed ConnectTime Time, prevent string (export only)"},
    {"24-dString", "Last Allowed ConnectTime Time, details string (export only)"},
    {"25-TimeUseMode", "Connection use time Restrict Mode"},
    {"26-aString", "Connection use time, allow string (export only)"},
    {"27-pString", "Connection use time, prevent string (export only)"},
    {"28-dString", "Connection use time, details string (export only)"},
    {"29-GeoMode", "Geographical Restrict Mode"},
    {"30-aString", "Geographical, allow string (export only)"},
    {"31-pString", "Geographical, prevent string (export only)"},
    {"32-dString", "Geographical, details string (export only)"},
    {"33-AgentMode", "NTRIP Agent Restrict Mode"},
    {"34-aString", "NTRIP Agent, allow string (export only)"},
    {"35-pString", "NTRIP Agent, prevent string (export only)"},
    {"36-dString", "NTRIP Agent, details string (export only)"},
    {"37-BaseMode", "Base Station Restrict Mode"},
    {"38-aString", "Base Station, allow string (export only)"},
    {"39-pString", "Base Station, prevent string (export only)"},
    {"40-dString", "Base Station, details string (export only)"},
    {"41-IPMode", "IP Source Restrict Mode"},
    {"42-aString", "IP Source, allow string (export only)"},
    {"43-pString", "IP Source, prevent string (export only)"},
    {"44-dString", "IP Source, details string (export only)"},
    {"45-MacMode", "MAC Source Restrict Mode"},
    {"46-aString", "MAC Source, allow string (export only)"},
    {"47-pString", "MAC Source, prevent string (export only)"},
    {"48-dString", "MAC Source, details string (export only)"},
    {"49-End", "End of line delimit, the string 'End' should be here, then <cr><lf>"},
};

// The restriction groups in the order of the file's columns 19 to 48.
UserRestriction *exportGroup(UserAccount *a, int i)
{
    UserRestriction *const groups[7] = {&a->byTime, &a->byUse, &a->byGeo, &a->byAgent, &a->byBase, &a->byIP, &a->byMac};
    return groups[i];
}

const UserRestriction *exportGroup(const UserAccount *a, int i)
{
    return exportGroup(const_cast<UserAccount *>(a), i);
}

// A field never splits its line: tabs become the word "tab", line breaks
// blanks.
QString cleanField(QString text)
{
    text.replace(QLatin1Char('\t'), QStringLiteral("tab"));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString dateField(const QDateTime &t)
{
    return t.isValid() ? QLocale::c().toString(t.toLocalTime(), QStringLiteral("dd-MM-yyyy")) : QString();
}

QString timeField(const QDateTime &t)
{
    return t.isValid() ? QLocale::c().toString(t.toLocalTime(), QStringLiteral("hh:mm:ss")) : QString();
}

// Sets or replaces the item "key=value" of a details text.
QString setDetailItem(const QString &details, const QString &key, const QString &value)
{
    QStringList items = details.split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool found = false;
    for (QString &item : items) {
        if (item.section(QLatin1Char('='), 0, 0).trimmed() == key) {
            item = key + QLatin1Char('=') + value;
            found = true;
        }
    }
    if (!found)
        items.append(key + QLatin1Char('=') + value);
    return items.join(QLatin1Char(','));
}

bool isCommentLine(const QString &line)
{
    return line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("\"#"));
}

// The source line as a report shows it: the password masked, HTML-escaped.
QString maskedSource(const QString &line)
{
    QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() > 4)
        f[4] = QStringLiteral("****");
    return f.join(QLatin1Char('\t')).toHtmlEscaped();
}

} // namespace

QString UserAccountImport::modeMarkerLine()
{
    return QStringLiteral("## Mode texts follow the mode bits: 1 Active, 2 Allow list, 4 Prevent list.");
}

// ------------------------------------------------------------------ export

QByteArray UserAccountImport::exportText(const QString &path) const
{
    const QString crlf = QStringLiteral("\r\n");
    QString header;
    header += QStringLiteral("## VESK User Accounts, Export file") + crlf;
    header += QStringLiteral("## File Name: %1").arg(cleanField(path)) + crlf;
    header += QStringLiteral("## ") + crlf;
    header += QStringLiteral("## This file contains a tab delimited summary of %1 User Accounts").arg(m_store.accounts().size()) + crlf;
    header += QStringLiteral("## which you can edit and import or use for other needs.") + crlf;
    header += QStringLiteral("## The order and meaning of the columns is as follows.") + crlf;
    for (int c = 0; c < kFields; ++c)
        header += QStringLiteral("## Col %1 %2").arg(c + 1, 2, 10, QLatin1Char('0')).arg(QLatin1String(kColumns[c].description)) + crlf;
    header += QStringLiteral("## ") + crlf;
    header += QStringLiteral("## For any items you do not have any data for, just leave that item blank.") + crlf;
    header += QStringLiteral("## All values are trimmed of leading/trailing white space when read back in.") + crlf;
    header += QStringLiteral("## On read, if any Base64 and Plain Text entries conflict, the Base64 entry is used.") + crlf;
    header += QStringLiteral("## Import/Export of some restriction types is not yet supported.") + crlf;
    header += modeMarkerLine() + crlf;
    header += QStringLiteral("## ") + crlf;

    QStringList labels;
    for (const Column &c : kColumns)
        labels.append(QLatin1String(c.label));
    QByteArray out = header.toUtf8();
    out += QStringLiteral("## %1").arg(labels.join(QLatin1Char('\t'))).toLatin1() + "\r\n";
    out += "## \r\n";

    for (const UserAccount *a : m_store.accounts()) {
        QStringList f;
        f << a->id << a->owner << a->name << QStringLiteral("P") << a->password
          << QString::number(a->connectionLimit) << QString::number(a->connectionsLifetime)
          << QString::number(a->bytesIn) << QString::number(a->bytesOut) << QString::number(a->nmeaCnt)
          << QString::number(a->connectedSec) << dateField(a->lastUse) << timeField(a->lastUse) << a->lastMountPt
          << dateField(a->lastErrTime) << timeField(a->lastErrTime);
        QString err = a->lastErrMsg;
        err.replace(QLatin1Char('\t'), QStringLiteral("tab"));
        f << stripLineBreaks(htmlToPlainText(err));
        f << (a->disabled ? QStringLiteral("User-Disabled") : QStringLiteral("User-Active"));
        for (int g = 0; g < 7; ++g) {
            const UserRestriction *r = exportGroup(a, g);
            f << restrictionModeText(r->mode);
            if (g == 0) {
                const qint64 endMs = AccountDetails::detailInt64(r, QStringLiteral("EndTimeMsec"), 0);
                const QDateTime end = QDateTime::fromMSecsSinceEpoch(endMs).toLocalTime();
                f << dateField(end) << timeField(end);
            }
            f << r->allow << r->prevent << r->details;
        }
        f << QStringLiteral("End");
        for (QString &field : f)
            field = cleanField(field);
        out += f.join(QLatin1Char('\t')).toUtf8() + "\r\n";
    }
    out += "##\r\n##\r\n## End Of File\r\n";
    return out;
}

QString UserAccountImport::exportAccounts()
{
    if (m_store.accounts().isEmpty()) {
        m_store.log(2, QStringLiteral("There are <b>no User Accounts to export</b>. Create some and then try this function again."));
        return QString();
    }
    m_store.log(2, QStringLiteral("Exporting <b>%L1</b> User Accounts to a tab delimited text file...<br>").arg(m_store.accounts().size()));

    const QString folder = m_store.file().folder().isEmpty() ? DataFolder::path() : m_store.file().folder();
    const QString stamp = QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(),
                                                QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
    QString path = QStringLiteral("%1/UserAccounts_%2.txt").arg(folder, stamp);
    // A second export in the same second gets its own file.
    for (int n = 2; QFile::exists(path); ++n)
        path = QStringLiteral("%1/UserAccounts_%2_%3.txt").arg(folder, stamp).arg(n);

    const QByteArray data = exportText(path);
    bool ok = false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_store.log(2, QStringLiteral("Error: Unable to open %1, error of: %2").arg(escHtml(path), escHtml(file.errorString())));
    } else {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const qint64 written = file.write(data);
        if (written != data.size()) {
            m_store.log(2, QStringLiteral("Caution; Wrote %1 bytes for a %2 byte string.").arg(written).arg(data.size()));
            file.cancelWriting();
        }
        ok = file.commit();
        if (!ok)
            m_store.log(2, QStringLiteral("Error: Unable to write %1, error of: %2").arg(escHtml(path), escHtml(file.errorString())));
    }
    m_store.log(2, QStringLiteral("Exported <b>%L2</b> User Accounts, file is <b>%3</b> long.<br>&nbsp;&nbsp;File at: <b>%1</b>. "
                                  "<br>&nbsp;&nbsp;You can edit this file and import it when done.<br>&nbsp;&nbsp;Or you can "
                                  "import and merge another file to add users.")
                       .arg(escHtml(path))
                       .arg(m_store.accounts().size())
                       .arg(bytesHtml(ok ? quint64(QFileInfo(path).size()) : 0)));
    return ok ? path : QString();
}

// ------------------------------------------------------------------ import

void UserAccountImport::setImportSource(const QString &fileName, qint64 size)
{
    m_importFileName = fileName;
    m_importFileSize = size;
}

// One validation or import pass: its settings, the accounts it checks
// against and, in an import pass, changes, and its running counts.
struct UserAccountImport::ImportPass
{
    bool import = false;
    bool overwrite = false;
    bool allowDigit = false;
    // Files without the marker line were written when "Prevent" stood for 3
    // and "Active+Allow" for 4; they are read as they were meant.
    bool oldModeTexts = true;
    bool usedOldModeText = false;
    AccountsProgress *progress = nullptr;
    QList<UserAccount *> staged;
    QList<UserAccount *> created;
    int badLines = 0;
    int addedCount = 0;
    bool passError = false;
    bool anythingAdded = false;

    int findName(const QString &name) const
    {
        for (int i = 0; i < staged.size(); ++i) {
            if (staged.at(i)->name == name)
                return i;
        }
        return -1;
    }

    bool idTaken(const QString &id) const
    {
        if (id.isEmpty() || id == QLatin1String("UA000000"))
            return false;
        for (const UserAccount *a : qAsConst(staged)) {
            if (a->id == id)
                return true;
        }
        return false;
    }
};

// One line of a pass: the account read from it and what was found wrong.
struct UserAccountImport::ImportLine
{
    UserAccount account;
    QString findings;
    bool bad = false;
    int existing = -1;

    // A fault that keeps the line out of an import; each counts as a bad line.
    void markBad(ImportPass &pass)
    {
        ++pass.badLines;
        bad = true;
        pass.passError = true;
    }
};

bool UserAccountImport::processImportLines(const QStringList &lines, bool import, bool overwrite, bool showDetails,
                                          bool showSource, QString *report, AccountsProgress *progress, int *added,
                                          bool clearFirst)
{
    if (!report || !progress || !added)
        return false;
    if (lines.isEmpty()) {
        const QString t = QStringLiteral("Unable to process User Account inputs, no input line are present.");
        m_store.log(4, t);
        report->append(t);
        return false;
    }
    const QString passName = import ? QStringLiteral("Import") : QStringLiteral("Validation");
    progress->setStatusText(import ? QStringLiteral("<font color=blue><b>Adding new entries... (please wait)</b></font>")
                                   : QStringLiteral("<font color=blue><b>Validiating new entries... (please wait)</b></font>"));
    const bool wasBusy = m_store.isBusy();
    m_store.setBusy(true);

    ImportPass pass;
    pass.import = import;
    pass.overwrite = overwrite;
    pass.progress = progress;
    for (const QString &line : lines) {
        if (line.trimmed() == modeMarkerLine().trimmed()) {
            pass.oldModeTexts = false;
            break;
        }
    }
    if (!(import && clearFirst))
        pass.staged = m_store.accounts();

    int comments = 0, possible = 0;
    bool result = true;
    const int n = lines.size();
    pass.allowDigit = m_store.dialogHost() && m_store.dialogHost()->allowFirstDigitBases();

    for (int i = 0; i < n; ++i) {
        progress->setProgress(i);
        const QString &text = lines.at(i);
        if (text.isEmpty())
            continue;
        if (isCommentLine(text)) {
            ++comments;
            continue;
        }
        if (text.simplified().isEmpty())
            continue;
        ++possible;
        ImportLine line;
        UserAccount &account = line.account;
        m_store.resetAccount(&account, false);
        account.id.clear();
        account.owner.clear();
        account.changed = true;

        QString body = text;
        while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r')))
            body.chop(1);
        const QStringList f = body.split(QLatin1Char('\t'));

        if (f.size() < kFields) {
            line.findings = shortLineFindings(pass, f, i);
            result = false;
        } else {
            QStringList v;
            for (int j = 0; j < kFields; ++j)
                v.append(f.at(j).trimmed());
            readAccountNames(pass, i, v, line);
            readAccountUse(pass, v, line);
            if (import)
                stageAccount(pass, i, line);
        }
        if (account.owner.isEmpty())
            account.owner = QStringLiteral("CA000000");
        if (account.id.isEmpty())
            account.id = QStringLiteral("UA000000");

        if (!line.findings.isEmpty()) {
            QString block = QStringLiteral("<h2>%1 Errors on line <b>#%L2</b>:</h2> User Account: <b>%3</b> [%4 : %5]")
                                .arg(passName)
                                .arg(i, 3, 10, QLatin1Char('0'))
                                .arg(escHtml(account.name), escHtml(account.id), escHtml(account.owner));
            if (showSource)
                block += QStringLiteral("<br>Source line follows:<pre>%1</pre>&nbsp;&nbsp;&nbsp;").arg(maskedSource(body));
            else
                block += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;");
            line.findings.replace(QStringLiteral("<br>"), QStringLiteral("<br>&nbsp;&nbsp;&nbsp;"));
            block += line.findings;
            if (showDetails)
                m_store.log(4, block);
            if (report->isEmpty())
                report->append(QStringLiteral("<b>%1 Report</b><br>File: %2<br>Size: %L3 chars, with %L4 lines.<br>A "
                                              "summary of any issues or problems follows.")
                                   .arg(passName, escHtml(m_importFileName))
                                   .arg(m_importFileSize)
                                   .arg(n));
            report->append(QStringLiteral("<br>") + block);
        }
    }
    progress->setProgress(n);

    QString extra = pass.badLines > 0 ? QStringLiteral(" [%1 bad lines]").arg(pass.badLines) : QString();
    if (pass.usedOldModeText)
        extra += QStringLiteral("<br><b>Warning:</b> This file has no mode marker line, so it is an older export: its "
                                "mode texts \"Prevent\" and \"Active+Allow\" were read as modes 3 and 4.");
    m_store.log(4, QStringLiteral("%1&nbsp;&nbsp;&nbsp;Of the %2 lines, %3 were comments, <b>%4</b> were possible user entries. %5")
                       .arg(import ? QStringLiteral("&nbsp;&nbsp;IMPORTING:&nbsp;") : QStringLiteral("PRE-PROCESS:"))
                       .arg(n)
                       .arg(comments)
                       .arg(possible)
                       .arg(extra));

    m_store.setBusy(wasBusy);
    if (import)
        finishImport(pass, n, report);
    progress->setStatusText(import ? QStringLiteral("Add New Entries completed (%L1 added).").arg(pass.addedCount)
                                   : QStringLiteral("Validate New Entries completed."));
    *added = pass.addedCount;
    return result;
}

QString UserAccountImport::shortLineFindings(ImportPass &pass, const QStringList &fields, int lineIndex)
{
    const QString text = QStringLiteral("The %1 Line does not have sufficient content to be processed, skipped, "
                                        "correct this.<br>Has only %2 tab-separated items, needs %3.")
                             .arg(ordinalText(lineIndex))
                             .arg(fields.size())
                             .arg(kFields);
    pass.progress->setStatusText(text);
    m_store.log(4, text);
    ++pass.badLines;
    pass.passError = true;
    int k = -1;
    for (int j = 0; j < fields.size(); ++j) {
        if (fields.at(j).contains(QLatin1String("end"), Qt::CaseInsensitive))
            k = j;
    }
    if (k < 0)
        return QString();
    return QStringLiteral("%1<br><font color=blue><b>Hint:</b></font> The end delimiter 'End' was found in "
                          "the %2 tab.<br>Perhaps you need to add %3 more entries before that to be "
                          "valid.<br>You can leave most fields blank if you do not have content for it.")
        .arg(text, ordinalText(k + 1))
        .arg(kFields - 1 - k);
}

void UserAccountImport::readAccountNames(ImportPass &pass, int lineIndex, const QStringList &v, ImportLine &line)
{
    UserAccount &account = line.account;
    // 01: the id; an empty one is drawn, then checked as a given one.
    bool checkId = true;
    if (v[0].isEmpty()) {
        account.id = m_store.nextUserId();
    } else if (v[0].startsWith(QLatin1String("UA")) && v[0].size() == 8) {
        account.id = v[0];
    } else {
        line.findings += QStringLiteral("Bad <b>UA#</b> value (%1) - Abort Line.<br>").arg(escHtml(v[0]));
        line.markBad(pass);
        checkId = false;
    }
    if (checkId && pass.idTaken(account.id)) {
        if (pass.import && !pass.overwrite) {
            line.findings += QStringLiteral("Dupe <b>UA#</b> - Abort Line.<br>");
            line.markBad(pass);
        } else {
            line.findings += QStringLiteral("FYI, dupe <b>UA#</b> already exists  - Will Assign new value.<br>");
        }
        account.id = m_store.nextUserId();
    }
    // 02: the owner.
    if (v[1].isEmpty()) {
        account.owner = QStringLiteral("CA000000");
    } else if (v[1].startsWith(QLatin1String("CA")) && v[1].size() == 8) {
        account.owner = v[1];
    } else {
        line.findings += QStringLiteral("Bad <b>CA#</b> value (%1) - Abort Line.<br>").arg(escHtml(v[1]));
        line.markBad(pass);
    }
    // 03: the name.
    if (v[2].size() < 2) {
        line.findings += QStringLiteral("Bad <b>User Name</b> value (%1) - Abort Line.<br>").arg(escHtml(v[2]));
        line.markBad(pass);
    } else {
        account.name = v[2];
        line.existing = pass.findName(account.name);
        // An account left out keeps its name: no line takes it.
        const QString leftOut = m_store.file().leftOutHolder(account.name);
        if (line.existing < 0 && !leftOut.isEmpty()) {
            line.findings += QStringLiteral("<b>User Name (%1)</b> is held by the account [%2], left out in the user "
                                            "accounts file - Abort Line.<br>")
                                 .arg(escHtml(account.name), escHtml(leftOut));
            line.markBad(pass);
        } else if (line.existing >= 0) {
            pass.progress->setStatusText(QStringLiteral("Issue: <b>Duplicate</b> User Name"));
            if (pass.overwrite) {
                line.findings += QStringLiteral("Duplicate <b>User Name (%1)</b> value already exists  - Will replace "
                                                "existing entry.<br>")
                                     .arg(escHtml(account.name));
            } else if (pass.import) {
                line.findings += QStringLiteral("Duplicate <b>User Name (%1)</b> value already exists - Abort Line.<br>")
                                     .arg(escHtml(account.name));
                line.markBad(pass);
            } else {
                line.findings += QStringLiteral("Caution: <b>User Name (%1)</b> value already exists, Duplicate.<br>")
                                     .arg(escHtml(account.name));
            }
        }
    }
    pass.progress->setStatusText(QStringLiteral("On line: %L1, User Account: %2").arg(lineIndex).arg(escHtml(account.name)));
    // 04 and 05: the password, always plain text.
    const QString encoding = v[3].toUpper();
    if (encoding != QLatin1String("P"))
        line.findings += QStringLiteral("Bad Password encode value (%1) - Presumed to be P=PlainText.<br>").arg(escHtml(encoding));
    const QString pwLength = QStringLiteral("(%1 chars)").arg(v[4].size());
    if (v[4].size() <= 2) {
        line.findings += QStringLiteral("<b>Password</b> value too short %1 - Abort Line.<br>").arg(pwLength);
        line.markBad(pass);
    } else if (v[4].size() >= 32) {
        line.findings += QStringLiteral("<b>Password</b> value too long %1 - Abort Line.<br>").arg(pwLength);
        line.markBad(pass);
    } else {
        account.password = v[4];
        account.storedPassword = toBase64Text(v[4]);
    }
    // 06: the connection limit.
    if (!v[5].isEmpty()) {
        bool ok = false;
        int limit = v[5].toInt(&ok);
        if (!ok) {
            // No limit is guessed for an account: the line is left out.
            line.findings += QStringLiteral("Allowed Connections Cnt, value not valid (%1) - Abort Line.<br>").arg(escHtml(v[5]));
            line.markBad(pass);
        } else if (limit < 1) {
            line.findings += QStringLiteral("<b>Warning</b> Allowed Connections Cnt less than one (%1), set to "
                                            "default<br>")
                                 .arg(escHtml(v[5]));
            line.markBad(pass);
            limit = 5;
        }
        account.connectionLimit = limit;
    }
}

void UserAccountImport::readAccountUse(ImportPass &pass, const QStringList &v, ImportLine &line)
{
    UserAccount &account = line.account;
    // 07 to 11: the lifetime counters.
    struct Counter
    {
        qint64 *target;
        const char *finding;
    };
    const Counter counters[5] = {
        {&account.connectionsLifetime, "Lifetime number of connections made, value not valid (%1), ignored.<br>"},
        {&account.bytesIn, "Lifetime total bytes input from NTRIP Client, value not valid (%1), ignored.<br>"},
        {&account.bytesOut, "Lifetime total bytes output to NTRIP Client, value not valid (%1), ignored.<br>"},
        {&account.nmeaCnt, "Lifetime NMEA count, value not valid (%1), ignored.<br>"},
        {&account.connectedSec, "Lifetime Connected Seconds, value not valid (%1), ignored.<br>"},
    };
    for (int c = 0; c < 5; ++c) {
        const QString &t = v[6 + c];
        *counters[c].target = 0;
        if (t.isEmpty())
            continue;
        bool ok = false;
        const qint64 value = t.toLongLong(&ok);
        if (ok)
            *counters[c].target = value;
        else
            line.findings += QString::fromLatin1(counters[c].finding).arg(escHtml(t));
    }
    // 14: the last mount point.
    if (!v[13].isEmpty()) {
        QString reason;
        if (checkMountPtName(v[13], &reason, pass.allowDigit))
            account.lastMountPt = v[13];
        else
            line.findings += QStringLiteral("Last MountPt used, value not valid (%1), ignored.<br>%2<br>")
                                 .arg(escHtml(v[13]), escHtml(reason));
    }
    // 18: disabled, as the export writes it or as any stored switch reads;
    // empty, like an account without its disabled key, is disabled. Any
    // other text (a cut "User-Dis") leaves the line out: an account is
    // never opened on a guess.
    const QString disabled = v[17].trimmed();
    std::optional<bool> isDisabled = switchValue(disabled);
    if (disabled.isEmpty() || disabled.compare(QLatin1String("User-Disabled"), Qt::CaseInsensitive) == 0)
        isDisabled = true;
    else if (disabled.compare(QLatin1String("User-Active"), Qt::CaseInsensitive) == 0)
        isDisabled = false;
    if (!isDisabled) {
        line.findings += QStringLiteral("Is Disabled Account value not valid (%1), neither User-Disabled nor "
                                        "User-Active - Abort Line.<br>")
                             .arg(escHtml(disabled));
        line.markBad(pass);
    }
    account.disabled = isDisabled.value_or(true);
    // 19 to 48: the restriction groups.
    for (int g = 0; g < 7; ++g) {
        const int col = g == 0 ? 18 : 24 + (g - 1) * 4;
        UserRestriction *r = exportGroup(&account, g);
        const QString &text = v[col];
        int mode = restrictionModeFromText(text);
        if (pass.oldModeTexts && (mode == 3 || mode == 4)) {
            mode = mode == 3 ? 4 : 3;
            pass.usedOldModeText = true;
            line.findings += QStringLiteral("Mode text <b>%1</b> of column %2 is read as written by older exports: "
                                            "mode %3 (%4).<br>")
                                 .arg(escHtml(text))
                                 .arg(col + 1, 2, 10, QLatin1Char('0'))
                                 .arg(mode)
                                 .arg(restrictionModeText(mode));
        }
        if (mode == 255) {
            line.findings += QStringLiteral("Unknown restriction mode text (%1) in column %2 - Abort Line.<br>")
                                 .arg(escHtml(text))
                                 .arg(col + 1, 2, 10, QLatin1Char('0'));
            line.markBad(pass);
            mode = 0;
        }
        r->mode = mode;
        const int strings = g == 0 ? col + 3 : col + 1;
        r->allow = v[strings];
        r->prevent = v[strings + 1];
        r->details = v[strings + 2];
    }
    // 20 and 21: the end time of the time restriction.
    {
        const QString &dateText = v[19];
        const QString &timeText = v[20];
        QDate date = UserAccountStore::baseTime().date();
        QTime time(0, 0);
        bool dateParts = true;
        if (!dateText.isEmpty()) {
            QStringList parts = dateText.split(QLatin1Char('-'));
            if (parts.size() == 1)
                parts = dateText.split(QLatin1Char('/'));
            if (parts.size() == 3)
                date = QDate(parts[2].toInt(), parts[1].toInt(), parts[0].toInt());
            else
                dateParts = false;
        }
        const QStringList tp = timeText.split(QLatin1Char(':'));
        if (tp.size() == 3)
            time = QTime(tp[0].toInt(), tp[1].toInt(), tp[2].toInt());
        const QDateTime end(date, time, Qt::LocalTime);
        if (!dateParts) {
            line.findings += QStringLiteral("Last Allowed Date is ill-formed (%1), skipped.<br>").arg(escHtml(dateText));
            account.byTime.mode = 0;
        } else if (!end.isValid()) {
            line.findings += QStringLiteral("Last Allowed Date is ill-formed (D:%1, T:%2), skipped and disabled.<br>")
                                 .arg(escHtml(dateText), escHtml(timeText));
            account.byTime.mode = 0;
        } else if (end.toMSecsSinceEpoch() > 0) {
            account.endTime = end;
            // The details are what the accounts file keeps: the end
            // time taken here must survive the next load.
            if (account.byTime.mode > 0)
                account.byTime.details = setDetailItem(account.byTime.details, QStringLiteral("EndTimeMsec"),
                                                       QString::number(end.toMSecsSinceEpoch()));
        }
    }
    account.emailList = UserAccountStore::defaultEmailFlags();
    if (account.byUse.mode == 1)
        m_store.stampUseRemaining(&account);
    account.changed = true;

    if (account.owner.isEmpty())
        account.owner = QStringLiteral("CA000000");
    if (account.id.isEmpty())
        account.id = QStringLiteral("UA000000");
}

void UserAccountImport::stageAccount(ImportPass &pass, int lineIndex, ImportLine &line)
{
    const UserAccount &account = line.account;
    if (line.bad) {
        line.findings += QStringLiteral("Unable to add this bad entry (line %1, %2), <font color=red><b>skipping "
                                        "to next...</b></font><br>")
                             .arg(lineIndex)
                             .arg(escHtml(account.name));
        return;
    }
    auto *record = new UserAccount(account);
    pass.created.append(record);
    if (line.existing >= 0)
        pass.staged[line.existing] = record;
    else
        pass.staged.append(record);
    ++pass.addedCount;
    pass.anythingAdded = true;
}

void UserAccountImport::finishImport(ImportPass &pass, int lineCount, QString *report)
{
    const int n = lineCount;
    if (pass.passError)
        m_store.log(4, QStringLiteral("<br><b>ERROR: Import Process Skipped some records due to bad data.</b><br><b>ERROR: Found "
                                      "<font color=red>%1 INVALID User Entries</font>, correct and try again (%2 others were "
                                      "loaded).</b><br>(Some user errors can result in being counted twice)")
                           .arg(pass.badLines)
                           .arg(pass.addedCount));
    if (pass.anythingAdded) {
        // The staged list becomes the store's. A record that takes the
        // place of another takes over its live connections, so limits and
        // releases stay right, and when the server took or refused the
        // account's use-time mails, so their spacing holds (the answer to a
        // mail still on its way finds its record by the old id); the old
        // one goes when control returns.
        for (UserAccount *old : qAsConst(m_store.accounts())) {
            if (pass.staged.contains(old))
                continue;
            for (UserAccount *now : qAsConst(pass.staged)) {
                if (now->name == old->name && pass.created.contains(now)) {
                    now->activeConnections = old->activeConnections;
                    for (int m = 0; m < UserAccount::UseMarkCount; ++m) {
                        now->useMail[m].acceptedAt = old->useMail[m].acceptedAt;
                        now->useMail[m].retryAt = old->useMail[m].retryAt;
                    }
                    break;
                }
            }
            m_store.retire(old);
        }
        m_store.replaceAccounts(pass.staged);
        if (pass.addedCount > 20 && m_store.view())
            m_store.view()->setTightLayout(true);
        // The whole file: a replaced account's group must go with it.
        m_store.saveUserFile(true);
        m_store.log(4, QStringLiteral("<font color=green>Imported <b>%L1</b> entries, all <b>%L2</b> entries <b>processed, "
                                      "saved, and synced</b> to disk.</font><br>")
                           .arg(pass.addedCount)
                           .arg(n));
        m_store.setTablePaused(false);
        m_store.populateTable();
    }
    // Records staged and then replaced by a later line of the file.
    for (UserAccount *record : qAsConst(pass.created)) {
        if (!m_store.accounts().contains(record))
            delete record;
    }
    if (!pass.anythingAdded) {
        if (report->isEmpty())
            report->append(QStringLiteral("<b>Import Report</b><br>File: %1<br>").arg(escHtml(m_importFileName)));
        report->append(QStringLiteral("<br><b>No entry was accepted: the existing User Accounts were left as they "
                                      "were.</b>"));
    }
}
