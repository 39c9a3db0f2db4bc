// Builders of the caster's web input forms. A page template holds "$$NAME$$"
// placeholders; formFillPage fills the page-level ones and each row builder
// inserts one labelled row before the first "$$ADDITEMS$$".
//
// Every attribute value is double-quoted and every stored value that lands in
// one (value, placeholder, name, id, option value and text, hidden value) goes
// through htmlFormText, so no stored text can end an attribute, open a tag or
// carry a "$$...$$" placeholder into a later fill. Labels, trailing texts,
// status texts, page texts and raw markup are the calling page's own markup:
// the page escapes any outside text in them with htmlFormText.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// HTML-escaped with "$" as "&#36;": safe inside quoted attributes and text.
QString htmlFormText(const QString &text);

void formAddText(QString *page, const QString &label, const QString &name, const QString &value,
                 const QString &placeholder, const QString &trailing, bool required, bool readOnly);
// Never writes a value: a stored password does not reach the page. The
// handlers reading the form take an empty field as "unchanged".
void formAddPassword(QString *page, const QString &label, const QString &name, const QString &value,
                     const QString &trailing, bool required);
// With a value V the box submits "=V" (a box with Yes submits "=Yes");
// without one the browser submits "on".
void formAddCheckBox(QString *page, const QString &label, const QString &name, const QString &value,
                     const QString &trailing, bool checked);
// Options are "value/text"; an option without "/" is value and text at once.
void formAddSelect(QString *page, const QString &label, const QString &name, const QString &selected,
                   const QStringList &options);
void formAddNumber(QString *page, const QString &label, const QString &name, int value, int minimum,
                   int maximum, const QString &trailing);
void formAddDate(QString *page, const QString &label, const QString &name, const QDate &date,
                 const QString &trailing);
void formAddHidden(QString *page, const QString &name, const QString &value);
// A read-only status row; with alsoHidden the text is submitted under `name`.
void formAddStatus(QString *page, const QString &label, const QString &name, const QString &text,
                   const QString &second, const QString &third, const QString &colour, bool alsoHidden);
void formAddRaw(QString *page, const QString &markup);

// A link of a web session as a small form: the link's query becomes hidden
// fields, the token is posted with them and never stands in an address, and
// the form posts to the link's path alone, so to the listener and the scheme
// the page itself came from. textHtml is the caller's markup; target names
// the window or frame (empty: the same one).
QString sessionPostLink(const QString &url, const QString &textHtml, const QString &token, const QString &target,
                        const QString &formId = QString());

void formFillPage(QString *page, const QString &title, const QString &preText, const QString &postText,
                  const QString &postTextInForm, const QString &nonce, const QString &action,
                  const QString &submitText, const QString &submitTip, bool backButton);
// Removes every "$$ADDITEMS$$" once all rows are in.
void formClearItems(QString *page);

// prefix, then each item followed by the separator, with "<br>" and the
// prefix again after every n-th item (n below 1 counts as 1).
QString joinWithBreaks(const QStringList &list, int n, const QString &separator, const QString &prefix);
