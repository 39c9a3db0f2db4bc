/*
 * Builds HTML form pages by editing a template held in a QString. The formAdd functions turn their
 * arguments into a row of markup through fill() and put it in front of the $$ADDITEMS$$ marker,
 * which stays in the page, so rows appear in the order of the calls. formFillPage() replaces the
 * other placeholders, and formClearItems() takes the marker out, after which no more rows can be
 * added. The page string is the only state the calls share. joinWithBreaks() and sessionPostLink()
 * work without a page and return their markup.
 */
#include "foundation/htmlform.h"

#include "foundation/encoding.h"
#include "foundation/textlists.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kItems = QStringLiteral("$$ADDITEMS$$");

// Fills %1..%99 in one pass, so a value that itself holds "%2" stays as it is.
QString fill(const QString &pattern, const QStringList &args)
{
    // Unlike chained QString::arg() calls, text already inserted is not scanned again. A percent
    // sign without a matching argument is copied as it stands.
    QString out;
    out.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            int j = i + 1;
            int n = 0;
            // Takes at most two digits, so "%10" means the tenth argument and not the first one
            // followed by "0".
            while (j < pattern.size() && pattern.at(j).isDigit() && j < i + 3)
                n = n * 10 + pattern.at(j++).digitValue();
            // For "%0", or "%7" with four arguments, only the percent sign is copied below and the
            // digits follow as plain characters.
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                // Stops on the last digit, since the loop's own increment then steps past it.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Guards the formAdd functions: with a null or empty page, or one without the marker, they do
// nothing and report nothing.
bool canAdd(const QString *page)
{
    return page && !page->isEmpty() && page->contains(kItems);
}

// Needs a page that passed canAdd(). The row goes before the first marker, which moves behind it
// and is found again by the next call.
void insertRow(QString *page, const QString &row)
{
    page->insert(page->indexOf(kItems), row);
}

// A valid token for id and label-for, made unique on the page by a random tail.
QString itemId(const QString &key)
{
    return identifierText(key) + QLatin1Char('_') + randomString(3);
}

// Splits "value/text" at the first slash and drops what follows a second one: "1/One/x" gives
// value "1" and text "One". Without a slash the option serves as both.
void splitOption(const QString &option, QString *value, QString *text)
{
    const int slash = option.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        *value = option;
        *text = option;
        return;
    }
    *value = option.left(slash);
    *text = option.mid(slash + 1).section(QLatin1Char('/'), 0, 0);
}

} // namespace

// Escapes text for element content and double-quoted attributes. The dollar sign is encoded too,
// so a value holding "$$ADDITEMS$$" or "$$NONCE$$" is not taken for a placeholder by later calls.
// This comes second, as toHtmlEscaped() would otherwise escape the ampersand of "&#36;" again.
QString htmlFormText(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('$'), QStringLiteral("&#36;"));
}

// The label and trailing arguments go in as markup, so callers escape plain text themselves; name,
// placeholder and value are escaped here.
void formAddText(QString *page, const QString &label, const QString &name, const QString &value,
                 const QString &placeholder, const QString &trailing, bool required, bool readOnly)
{
    if (!canAdd(page))
        return;
    // itemId() has a random tail, so it is called once and used twice as %1; two calls would part
    // the label from its input. %6 and %7 stand side by side and form the value attribute
    // together, or vanish together when the value is empty.
    const QString row = fill(
        QStringLiteral("<div class=\"row\"> <div class=\"col-25\">     <label for=\"%1\">%2</label> </div> "
                       "<div class=\"col-75\">     <input type=\"text\" id=\"%1\" name=\"%3\" placeholder=\"%4\" "
                       "size=\"%5\" %6%7 %8 %9> %10</div></div>"),
        {itemId(name), label, htmlFormText(name), htmlFormText(placeholder), QStringLiteral("50"),
         value.isEmpty() ? QString() : QStringLiteral("value="),
         value.isEmpty() ? QString() : QLatin1Char('"') + htmlFormText(value) + QLatin1Char('"'),
         readOnly ? QStringLiteral("readonly background-color=\"#77b300\" ") : QString(),
         required ? QStringLiteral("required") : QString(), trailing});
    insertRow(page, row);
}

void formAddPassword(QString *page, const QString &label, const QString &name, const QString &value,
                     const QString &trailing, bool required)
{
    // The value is not written into the page, so the field starts out blank.
    Q_UNUSED(value)
    if (!canAdd(page))
        return;
    const QString row = fill(
        QStringLiteral("<div class=\"row\"> <div class=\"col-25\">     <label for=\"%1\">%2</label> </div> "
                       "<div class=\"col-75\">     <input type=\"password\" id=\"%1\" name=\"%3\" size=\"30\"  "
                       "%4> %5</div></div>"),
        {itemId(label), label, htmlFormText(name), required ? QStringLiteral("required") : QString(),
         trailing});
    insertRow(page, row);
}

// Browsers send nothing for an unticked box, so the receiver has to read a missing field as off.
void formAddCheckBox(QString *page, const QString &label, const QString &name, const QString &value,
                     const QString &trailing, bool checked)
{
    if (!canAdd(page))
        return;
    const QString row = fill(
        QStringLiteral("<div class=\"row\">  <div class=\"col-25\">    <label for=\"%1\">%2</label>  </div>  "
                       "<div class=\"col-75\">    <input type=\"checkbox\" id=\"%1\" name=\"%3\"  %4 %5>%6  "
                       "</div></div>"),
        {itemId(name), label, htmlFormText(name),
         value.isEmpty() ? QString() : QStringLiteral("value=\"=") + htmlFormText(value) + QLatin1Char('"'),
         checked ? QStringLiteral("checked=\"checked\" ") : QString(), trailing});
    insertRow(page, row);
}

void formAddSelect(QString *page, const QString &label, const QString &name, const QString &selected,
                   const QStringList &options)
{
    if (!canAdd(page))
        return;
    QString items;
    for (const QString &option : options) {
        // The comparison with selected uses the raw value, before escaping. If several options
        // share that value, each is marked.
        QString value, text;
        splitOption(option, &value, &text);
        items += fill(QStringLiteral(" <option %1value=\"%2\">%3</option>"),
                      {value == selected ? QStringLiteral("selected=\"selected\" ") : QString(),
                       htmlFormText(value), htmlFormText(text)});
    }
    // The finished options go in as one argument, and percent signs inside them stay untouched
    // because fill() makes a single pass.
    const QString row = fill(
        QStringLiteral("<div class=\"row\">  <div class=\"col-25\">    <label for=\"%1\">%2</label>  </div>  "
                       "<div class=\"col-75\">    <select id=\"%1\" name=\"%3\">      %4    </select>  "
                       "</div></div>"),
        {itemId(name), label, htmlFormText(name), items});
    insertRow(page, row);
}

void formAddNumber(QString *page, const QString &label, const QString &name, int value, int minimum,
                   int maximum, const QString &trailing)
{
    if (!canAdd(page))
        return;
    // The minimum is applied last and wins if the limits cross. With limits 1 to 10, a value of 25
    // becomes 10 and -3 becomes 1.
    const int clamped = std::max(std::min(value, maximum), minimum);
    const QString row = fill(
        QStringLiteral("<div class=\"row\">  <div class=\"col-25\">    <label for=\"%1\">%2</label>  </div>  "
                       "<div class=\"col-75\">    <input type=\"number\" id=\"%1\" name=\"%3\"           "
                       "value=\"%4\" min=\"%5\" max=\"%6\">%7   </div></div>"),
        {itemId(name), label, htmlFormText(name), QString::number(clamped), QString::number(minimum),
         QString::number(maximum), trailing});
    insertRow(page, row);
}

void formAddDate(QString *page, const QString &label, const QString &name, const QDate &date,
                 const QString &trailing)
{
    if (!canAdd(page))
        return;
    // A date input takes its value only as year-month-day, whatever the locale. An invalid QDate
    // gives an empty string, which leaves the field blank.
    const QString row = fill(
        QStringLiteral("<div class=\"row\">  <div class=\"col-25\">    <label for=\"%1\">%2</label>  </div>  "
                       "<div class=\"col-75\">    <input type=\"date\" id=\"%1\" name=\"%3\" value=\"%4\">%5   "
                       "</div></div>"),
        {itemId(name), label, htmlFormText(name), date.toString(QStringLiteral("yyyy'-'MM'-'dd")), trailing});
    insertRow(page, row);
}

void formAddHidden(QString *page, const QString &name, const QString &value)
{
    if (!canAdd(page))
        return;
    const QString row = fill(QStringLiteral("<div class=\"row\">     <input type=\"hidden\" id=\"%1\" "
                                            "name=\"%2\" value=\"%3\"></div>"),
                             {itemId(name), htmlFormText(name), htmlFormText(value)});
    insertRow(page, row);
}

// Shows text, second and third as markup, unescaped; an empty colour means green.
void formAddStatus(QString *page, const QString &label, const QString &name, const QString &text,
                   const QString &second, const QString &third, const QString &colour, bool alsoHidden)
{
    if (!canAdd(page))
        return;
    const QString row = fill(
        QStringLiteral("<div class=\"row\"> <div class=\"col-25\">     <label>%1</label> </div> "
                       "<div class=\"col-75\">     <font color=\"%2\"><b>%3</b></font><br>%4<br>%5</div></div>"),
        {label, colour.isEmpty() ? QStringLiteral("green") : htmlFormText(colour), text, second, third});
    insertRow(page, row);
    // Displayed text is not submitted with a form, so the hidden field carries it along, escaped
    // this time.
    if (alsoHidden)
        formAddHidden(page, name, text);
}

// Inserts the markup unchanged, so escaping is up to the caller.
void formAddRaw(QString *page, const QString &markup)
{
    if (!canAdd(page))
        return;
    insertRow(page, markup);
}

// The texts go in unescaped, and rows added earlier are searched for placeholders as well.
void formFillPage(QString *page, const QString &title, const QString &preText, const QString &postText,
                  const QString &postTextInForm, const QString &nonce, const QString &action,
                  const QString &submitText, const QString &submitTip, bool backButton)
{
    if (!page || page->isEmpty())
        return;
    // In this order: a text filled early may still carry a later placeholder.
    page->replace(QStringLiteral("$$TITLE$$"), title);
    page->replace(QStringLiteral("$$PRETEXT$$"), preText);
    page->replace(QStringLiteral("$$POSTTEXT$$"), postText);
    page->replace(QStringLiteral("$$NONCE$$"), nonce);
    // The $$POSTTEXT$$ step does not match this longer name. The nonce step is already over, so
    // this text can carry only the placeholders replaced below.
    page->replace(QStringLiteral("$$POSTTEXTinFORM$$"), postTextInForm);
    page->replace(QStringLiteral("$$ACTION$$"), action);
    page->replace(QStringLiteral("$$SUBMITTEXT$$"), submitText);
    page->replace(QStringLiteral("$$SUBMITTIP$$"), submitTip);
    page->replace(QStringLiteral("$$BACKBUTTON$$"),
                  backButton ? QStringLiteral("<br>&nbsp;<button onclick=\"history.back()\">Go Back</button><br>")
                             : QString());
}

void formClearItems(QString *page)
{
    if (page)
        page->remove(kItems);
}

// Puts a break after every n entries, also after the last one when the count divides evenly. With
// n = 2, separator "," and prefix "-", the list a, b, c gives "-a,b,<br>-c,". An empty list gives
// just the prefix.
QString joinWithBreaks(const QStringList &list, int n, const QString &separator, const QString &prefix)
{
    // Also keeps the remainder below from dividing by zero.
    n = std::max(1, n);
    QString out = prefix;
    for (int i = 0; i < list.size(); ++i) {
        out += list.at(i) + separator;
        if ((i + 1) % n == 0)
            out += QStringLiteral("<br>") + prefix;
    }
    return out;
}

// Makes a link that sends its parameters by POST, which keeps the token out of the address. For
// "/list?id=5&tk=old" and token "new", the form posts id=5 and tk=new to "/list".
QString sessionPostLink(const QString &url, const QString &textHtml, const QString &token, const QString &target,
                        const QString &formId)
{
    const QUrl u(url);
    QString fields;
    const auto hidden = [](const QString &name, const QString &value) {
        return QStringLiteral("<input type=hidden name=\"%1\" value=\"%2\">").arg(htmlFormText(name), htmlFormText(value));
    };
    // Values are decoded here because the browser encodes them again on submit. A tk already in
    // the address is dropped, so the token argument alone decides what is sent.
    for (const auto &item : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
        if (item.first != QLatin1String("tk"))
            fields += hidden(item.first, item.second);
    }
    if (!token.isEmpty())
        fields += hidden(QStringLiteral("tk"), token);
    // Only the path is kept: the form posts to the host that served the page, even if the address
    // names another.
    QString head = QStringLiteral("<form method=post action=\"%1\"").arg(htmlFormText(u.path(QUrl::FullyEncoded)));
    if (!target.isEmpty())
        head += QStringLiteral(" target=\"%1\"").arg(htmlFormText(target));
    if (!formId.isEmpty())
        head += QStringLiteral(" id=\"%1\"").arg(htmlFormText(formId));
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside a field value
    // survives. textHtml is inserted as markup.
    return head
        + QStringLiteral(" style=\"display:inline;margin:0\">%1<button type=submit style=\"background:none;border:none;"
                         "padding:0;color:#0645ad;text-decoration:underline;cursor:pointer;font:inherit\">%2</button></form>")
              .arg(fields, textHtml);
}
