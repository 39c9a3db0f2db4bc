// The account web form of the user account store: the page that shows,
// edits or creates one account for the web interface. Every stored or
// requested text lands escaped and inside double quotes; an existing
// account's password never reaches the page.
#include "accounts/useraccountstore.h"

#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/websessions.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/textlists.h"

#include <QLocale>

namespace {

const QString kItems = QStringLiteral("$$ADDITEMS$$");

// The page used when the web service offers no template of its own.
const char kFormPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>$$TITLE$$</title></head><body>"
    "<h2>$$TITLE$$</h2>$$PRETEXT$$<form method=\"post\" action=\"$$ACTION$$\">"
    "<input type=\"hidden\" name=\"tk\" value=\"$$NONCE$$\">$$ADDITEMS$$$$POSTTEXTinFORM$$"
    "<input type=\"submit\" value=\"$$SUBMITTEXT$$\" title=\"$$SUBMITTIP$$\"></form>$$POSTTEXT$$$$BACKBUTTON$$"
    "</body></html>";

// Escaped for text and quoted attributes; "$" cannot start a placeholder.
QString formText(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('$'), QStringLiteral("&#36;"));
}

QString itemId(const QString &key)
{
    return identifierText(key) + QLatin1Char('_') + randomString(3);
}

void insertRow(QString *page, const QString &row)
{
    const int at = page->indexOf(kItems);
    if (at >= 0)
        page->insert(at, row);
}

QString rowHead(const QString &id, const QString &label)
{
    return QStringLiteral("<div class=\"row\"> <div class=\"col-25\"> <label for=\"%1\">%2</label> </div> "
                          "<div class=\"col-75\"> ")
        .arg(id, label);
}

void addRaw(QString *page, const QString &markup)
{
    insertRow(page, markup);
}

// A read-only value, also submitted under its name.
void addStatus(QString *page, const QString &label, const QString &name, const QString &value, const QString &second,
               bool valueIsMarkup = false)
{
    const QString id = itemId(name);
    insertRow(page, rowHead(id, label)
                        + QStringLiteral("<font color=green><b>%1</b></font> %2<input type=\"hidden\" name=\"%3\" "
                                         "value=\"%4\"></div></div>")
                              .arg(valueIsMarkup ? value : formText(value), second, formText(name),
                                   valueIsMarkup ? QString() : formText(value)));
}

void addText(QString *page, const QString &label, const QString &name, const QString &value, const QString &trailing)
{
    const QString id = itemId(name);
    insertRow(page, rowHead(id, label)
                        + QStringLiteral("<input type=\"text\" id=\"%1\" name=\"%2\" size=\"30\" value=\"%3\"> %4</div></div>")
                              .arg(id, formText(name), formText(value), trailing));
}

void addNumber(QString *page, const QString &label, const QString &name, int value, int minimum, int maximum,
               const QString &trailing)
{
    const QString id = itemId(name);
    insertRow(page, rowHead(id, label)
                        + QStringLiteral("<input type=\"number\" id=\"%1\" name=\"%2\" min=\"%3\" max=\"%4\" value=\"%5\"> "
                                         "%6</div></div>")
                              .arg(id, formText(name))
                              .arg(minimum)
                              .arg(maximum)
                              .arg(value)
                              .arg(trailing));
}

void addCheckBox(QString *page, const QString &label, const QString &name, const QString &value,
                 const QString &trailing, bool checked)
{
    const QString id = itemId(name);
    insertRow(page, rowHead(id, label)
                        + QStringLiteral("<input type=\"checkbox\" id=\"%1\" name=\"%2\" value=\"%3\" %4>%5</div></div>")
                              .arg(id, formText(name), formText(value),
                                   checked ? QStringLiteral("checked=\"checked\"") : QString(), trailing));
}

void addDate(QString *page, const QString &label, const QString &name, const QDate &date, const QString &trailing)
{
    const QString id = itemId(name);
    insertRow(page, rowHead(id, label)
                        + QStringLiteral("<input type=\"date\" id=\"%1\" name=\"%2\" value=\"%3\"> %4</div></div>")
                              .arg(id, formText(name), QLocale::c().toString(date, QStringLiteral("yyyy'-'MM'-'dd")),
                                   trailing));
}

void addSelect(QString *page, const QString &label, const QString &name, const QString &selected,
               const QStringList &choices)
{
    const QString id = itemId(name);
    QString options;
    for (const QString &choice : choices) {
        const int slash = choice.indexOf(QLatin1Char('/'));
        const QString value = slash < 0 ? choice : choice.left(slash);
        const QString text = slash < 0 ? choice : choice.mid(slash + 1);
        options += QStringLiteral("<option %1value=\"%2\">%3</option>")
                       .arg(value == selected ? QStringLiteral("selected=\"selected\" ") : QString(), formText(value),
                            formText(text));
    }
    insertRow(page, rowHead(id, label)
                        + QStringLiteral("<select id=\"%1\" name=\"%2\">%3</select></div></div>").arg(id, formText(name), options));
}

void fillPage(QString *page, const QString &title, const QString &token, const QString &action,
              const QString &submitText, const QString &submitTip)
{
    // Markers are filled one by one from a fixed list, so a filled value can
    // never be taken for a later marker.
    const QList<QPair<QString, QString>> fills = {
        {QStringLiteral("$$TITLE$$"), title},
        {QStringLiteral("$$PRETEXT$$"), QString()},
        {QStringLiteral("$$POSTTEXTinFORM$$"), QString()},
        {QStringLiteral("$$POSTTEXT$$"), QString()},
        {QStringLiteral("$$NONCE$$"), formText(token)},
        {QStringLiteral("$$ACTION$$"), formText(action)},
        {QStringLiteral("$$SUBMITTEXT$$"), submitText},
        {QStringLiteral("$$SUBMITTIP$$"), submitTip},
        {QStringLiteral("$$BACKBUTTON$$"), QString()},
    };
    QString out;
    int from = 0;
    while (from < page->size()) {
        int best = -1;
        int which = -1;
        for (int i = 0; i < fills.size(); ++i) {
            const int at = page->indexOf(fills.at(i).first, from);
            if (at >= 0 && (best < 0 || at < best || (at == best && fills.at(i).first.size() > fills.at(which).first.size()))) {
                best = at;
                which = i;
            }
        }
        if (best < 0) {
            out += page->mid(from);
            break;
        }
        out += page->mid(from, best - from) + fills.at(which).second;
        from = best + fills.at(which).first.size();
    }
    *page = out;
}

} // namespace

QString UserAccountStore::accountFormHtml(int index, bool editable, const QString &token, int listener, bool secure,
                                          const QString &suggestedName) const
{
    WebSessions *sessions = m_server ? m_server->sessions() : nullptr;
    const bool admin = sessions && sessions->isAdminNonce(token);
    QString sessionOwner = sessions ? sessions->ownerOfNonce(token) : QString();
    if (sessionOwner == QLatin1String("CAroot"))
        sessionOwner = QStringLiteral("CA000000");

    UserAccount *account = index > -1 ? getUserAt(index) : nullptr;
    if (index > -1 && !account)
        return QStringLiteral("<br>No such User Account.");
    // Staff see and change only the accounts of their own customer.
    if (!admin) {
        const bool known = !sessionOwner.isEmpty() && sessionOwner != QLatin1String("none");
        if (!known || (account && account->owner != sessionOwner))
            return QStringLiteral("<br>This User Account is not available to your login.");
    }

    if (!editable) {
        QString text = QStringLiteral("<br>Summary details for this User Account (in read only mode).<br>");
        if (account)
            text += userSummaryHtml(account, nullptr, true, true, true, true, false, nullptr);
        return text;
    }

    const QString action = QStringLiteral("%1://%2/VESK::UPDATE_USERACCOUNT")
                               .arg(secure ? QStringLiteral("https") : QStringLiteral("http"),
                                    m_server ? m_server->casterHostPort(listener) : QString());
    const QString name = account ? account->name : suggestedName;
    QString page = m_server ? m_server->formTemplate() : QString();
    if (page.isEmpty() || !page.contains(kItems))
        page = QString::fromLatin1(kFormPage);
    fillPage(&page,
             QStringLiteral("%1 setting for User Account: <i>'%2'</i> ")
                 .arg(QStringLiteral("Editing"), name.isEmpty() ? QStringLiteral("Enter name") : formText(name)),
             token, action, htmlNoBreak(account ? QStringLiteral("Update") : QStringLiteral("Create"), false),
             htmlNoBreak(account ? QStringLiteral("Update the User Account entry.")
                                 : QStringLiteral("Create a new User Account entry."),
                         false));

    addRaw(&page, QStringLiteral("<h3>User Account Details</h3><hr>Set the NTRIP Client details that this user will use.<p>"
                                 "The user can connect using NTRIP Rev1 or Rev2 with these values."));
    addStatus(&page, QStringLiteral("User Name"), QStringLiteral("userName"), name,
              name.isEmpty() ? QStringLiteral("Enter a valid string for the User, using only chars a~z, A~Z, 0~9 or '-' or '_' ")
                             : QString());
    if (account)
        addText(&page, QStringLiteral("Password *"), QStringLiteral("pw"), QString(),
                QStringLiteral("Leave blank to keep the present password."));
    else
        addText(&page, QStringLiteral("Password *"), QStringLiteral("pw"), randomPassword(8),
                QStringLiteral("Password for the account, if blank VESK will assign one."));
    addNumber(&page, QStringLiteral("Simultaneous connections allowed"), QStringLiteral("maxConnect"),
              account ? account->connectionLimit : 5, 1, 1000,
              QStringLiteral("&nbsp;&nbsp;&nbsp;Sets how many connections are allowed at the same time for this user."));
    const bool timed = account && account->byTime.mode == 1;
    addCheckBox(&page, QStringLiteral("Restrict User Account"), QStringLiteral("timeLimit"), QStringLiteral("Yes"),
                QStringLiteral("&nbsp;&nbsp;Check this box and select a date <b>ONLY</b> if the account needs to be "
                               "restricted in time."),
                timed);
    const QDate today = Clock::instance()->nowUtc().toLocalTime().date();
    addDate(&page, QStringLiteral("Date of last Allowed use"), QStringLiteral("lastDate"),
            timed ? account->endTime.date() : today.addYears(1),
            QStringLiteral("&nbsp;&nbsp;The account will not be able to connect past this date."));
    addStatus(&page, QStringLiteral("Assigned User ID"), QStringLiteral("ua"), account ? account->id : QStringLiteral("UA000000"),
              account ? QStringLiteral("The unique ID assigned by the Caster to this User Account. <nobr>[Last edit: %1]</nobr>")
                            .arg(QLocale::c().toString(account->lastEditTime, QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss")))
                      : QStringLiteral("The unique ID will be assigned by the Caster when done"));
    addRaw(&page, admin ? QStringLiteral("<h3>Customer Account (Owner) Details</h3><hr><b>Use</b>: New users created by the Admin "
                                         "acccount default to having no assigned Customer Account set as the owner.<p>As the "
                                         "Admin, you can assign one from the drop down below.  When new user accounts are "
                                         "created by one of your Customer Accounts, they are assigned to that Customer.<p>")
                        : QStringLiteral("<h3>Customer Account (Owner) Details</h3><hr><b>Use</b>: All new users you create "
                                         "default to having your Customer Account set as the owner.<p>"));
    const QString owner = account ? account->owner
                                  : (sessionOwner.isEmpty() || sessionOwner == QLatin1String("none") ? QStringLiteral("CA000000")
                                                                                                      : sessionOwner);
    addStatus(&page, QStringLiteral("Owning Customer Account"), QStringLiteral("ca"), owner,
              QStringLiteral("This value is assigned by the Caster."));
    CustomerDirectory *customers = m_server ? m_server->customers() : nullptr;
    if (owner != QLatin1String("CA000000") && customers && customers->findCustomer(owner, nullptr))
        addStatus(&page, QStringLiteral("Customer Details"), QStringLiteral("caScrap"), customers->ownerSummaryHtml(owner),
                  QString(), true);
    if (admin && customers)
        addSelect(&page, QStringLiteral("Assign to a new Customer Account<br>(if desired)"), QStringLiteral("caNew"), owner,
                  customers->customerChoices());
    addCheckBox(&page, QStringLiteral("eMail with changes"), QStringLiteral("emailOnChanges"), QStringLiteral("Yes"),
                QStringLiteral("&nbsp;&nbsp;Confirmation eMails will be sent with these details once accepted."), true);
    page.remove(kItems);
    return page;
}
