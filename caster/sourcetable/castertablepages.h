// The caster table's HTML pages: the table as a browser is shown it (the
// NTRIP 1 table escaped inside a page with the listener's address and the
// operator's own HTML) and the page a banned IP address is given.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class CasterTableContext;
class SourcetableTexts;

class CasterTablePages
{
public:
    CasterTablePages(const CasterTableContext *context, SourcetableTexts *texts);

    QByteArray htmlTablePage(int index);
    // A 403 page naming the rule that banned the address and when the ban
    // ends (an invalid time: it has no end).
    QByteArray bannedIpPage(const QString &ip, const QString &rule, const QDateTime &endsUtc) const;
    // Operator HTML for the browser page, trusted and shown as it is.
    void setUserCasterHtml(const QString &html) { m_userCasterHtml = html; }
    const QString &userCasterHtml() const { return m_userCasterHtml; }

private:
    QByteArray htmlReply(const QString &body, const char *status = "200 OK") const;

    const CasterTableContext *m_context;
    SourcetableTexts *m_texts;
    QString m_userCasterHtml;
};
