/*
 * Builds two HTTP replies that carry the sourcetable as JSON, each put together from the
 * registry's entries and the host's operator settings. Both walk the registry in the same way,
 * leave out hidden entries, turn the finished document into UTF-8 and only then write the length
 * header, which needs the byte count. One form takes the objects the entries supply themselves;
 * the other splits each entry's STR line into named fields through strLineJson(). Nothing is kept
 * between calls, so their order does not matter.
 */
#include "caster/sourcetable/sourcetablejson.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablecontext.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/slots/mountptregistry.h"
#include "caster/sourcetable/sourcetabletexts.h"
#include "foundation/nmeatime.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"

#include <QJsonArray>
#include <QJsonDocument>

// Both pointers are kept, not owned, and the table builders use them without a null check, so
// context and registry must outlive this object.
SourcetableJson::SourcetableJson(const CasterTableContext *context, const MountPtRegistry *registry)
    : m_context(context),
      m_registry(registry)
{
}

QByteArray SourcetableJson::jsonTable(int index) const
{
    // An array keeps registry order and lets two entries with the same name both appear.
    QJsonArray strs;
    for (const MountPt *e : m_registry->entries()) {
        if (!e->isHidden() && SourcetableTexts::isListedInTableSet(e, index))
            strs.append(e->strJson(true));
    }
    QJsonObject net;
    net.insert(QStringLiteral("identifier"), m_context->host()->networkId());
    net.insert(QStringLiteral("operator"), m_context->host()->operatorName());
    net.insert(QStringLiteral("web-net"), m_context->host()->operatorWebPage());
    // The index is fixed at 0, so the link is the same whichever table was asked for.
    net.insert(QStringLiteral("web-str"), QStringLiteral("http://") + m_context->host()->casterHostPort(0) + QStringLiteral("/VESK::STATUS"));
    net.insert(QStringLiteral("p_ContactEmail"), m_context->host()->operatorEmail());
    net.insert(QStringLiteral("p_ContactPhone"), m_context->host()->operatorPhone());
    QJsonObject top;
    // With nothing to list the STR key is left out altogether, while NET is written even then.
    if (!strs.isEmpty())
        top.insert(QStringLiteral("STR"), strs);
    top.insert(QStringLiteral("NET"), QJsonArray{net});
    const QByteArray doc = QJsonDocument(top).toJson(QJsonDocument::Indented);

    QByteArray reply;
    reply += "HTTP/1.1 200 OK\r\n";
    reply += "Ntrip-Version: Ntrip/2.2\r\n";
    reply += "Ntrip-Flags: tbd\r\n";
    reply += (QStringLiteral("Server: ") + CasterTableContext::serverText() + QStringLiteral("/of:") + buildDateText()
              + QStringLiteral(" \r\n")).toUtf8();
    reply += "Date: " + httpDateText().toUtf8() + " \r\n";
    reply += "Note: DRAFT, This format is NOT part of the approved NTRIP standard \r\n";
    reply += "Content-Type: application/json; charset=utf-8 \r\n";
    // doc is already UTF-8, so size() counts bytes, as the header requires.
    reply += "Content-Length: " + QByteArray::number(doc.size()) + "\r\n\r\n";
    reply += doc;
    if (m_context->verbose())
        m_context->log(4, QStringLiteral("<pre>") + escHtml(QString::fromUtf8(reply)) + QStringLiteral("</pre>"));
    return reply;
}

QJsonObject SourcetableJson::strLineJson(const QString &line)
{
    // keys[i] names field i of the record, so the order here is the field order. The count must
    // stay in step with the limits below: 18 named fields, then Misc from field 18 on.
    static const char *const keys[] = {"STR", "MountPt", "City", "Format", "MsgList", "Carriers",
                                       "GNSS", "NetworkID", "Country", "Lat", "Long", "NMEA",
                                       "SolType", "Generator", "Compression", "Authenication", "Fee", "BitRate"};
    // The record's own line end is no part of its last field.
    QString record = line;
    while (record.endsWith(QLatin1Char('\n')) || record.endsWith(QLatin1Char('\r')))
        record.chop(1);
    QStringList parts = record.split(QLatin1Char(';'));
    // Padding to 19 parts makes each at(i) below valid: "STR;ABCD" splits into 2 parts and gains
    // 17 empty ones.
    while (parts.size() < 19)
        parts.append(QString());
    QJsonObject o;
    for (int i = 0; i < 18; ++i)
        o.insert(QLatin1String(keys[i]), parts.at(i));
    // Misc may itself hold semicolons, so whatever follows field 17 is joined again: parts 18 and
    // 19 being x and y give "x;y".
    o.insert(QStringLiteral("Misc"), parts.mid(18).join(QLatin1Char(';')));
    return o;
}

QByteArray SourcetableJson::jsonTableWithHelp(int index) const
{
    // Keyed by name instead of listed: a second entry with the same display name replaces the
    // first.
    QJsonObject strs;
    for (const MountPt *e : m_registry->entries()) {
        if (!e->isHidden() && SourcetableTexts::isListedInTableSet(e, index))
            strs.insert(e->displayName(false), strLineJson(e->strLine(true, false)));
    }
    QJsonObject netDetails;
    netDetails.insert(QStringLiteral("NetworkID"), m_context->host()->networkId());
    netDetails.insert(QStringLiteral("CasterName"), m_context->host()->operatorName());
    netDetails.insert(QStringLiteral("AUTHENTICATION"), QString());
    netDetails.insert(QStringLiteral("Fee"), QString());
    netDetails.insert(QStringLiteral("Web_URL"), m_context->host()->operatorWebPage());
    netDetails.insert(QStringLiteral("Caster_URL"), m_context->host()->casterHostPort(0));
    netDetails.insert(QStringLiteral("Contact"), m_context->host()->operatorEmail());
    netDetails.insert(QStringLiteral("Misc"), QString());
    QJsonObject net;
    net.insert(m_context->host()->operatorName(), netDetails);
    QJsonObject help;
    help.insert(QStringLiteral("01"), QStringLiteral("Text to go here"));
    help.insert(QStringLiteral("02"), QStringLiteral("Text to go here"));
    help.insert(QStringLiteral("03"), QStringLiteral("Last line here"));

    // QJsonObject keeps its keys sorted, so the order of these inserts does not show in the reply.
    // STR is written even when it is empty, unlike in jsonTable().
    QJsonObject top;
    top.insert(QStringLiteral("AAA_Help_Details"), help);
    top.insert(QStringLiteral("Ntrip-Version"), QStringLiteral("Ntrip/2.0"));
    top.insert(QStringLiteral("Ntrip-Flags"), QString());
    top.insert(QStringLiteral("Server"), CasterTableContext::serverText() + QStringLiteral("/of:") + buildDateText());
    top.insert(QStringLiteral("Date"), httpDateText());
    top.insert(QStringLiteral("Note"), QStringLiteral("This format is NOT part of the approved NTRIP standard"));
    top.insert(QStringLiteral("STR"), strs);
    top.insert(QStringLiteral("NET"), net);
    top.insert(QStringLiteral("CAS"), QJsonObject());
    const QByteArray doc = QJsonDocument(top).toJson(QJsonDocument::Indented);
    return "HTTP/1.1 200 OK\r\nContent-Type:application/json; charset=utf-8 \r\nContent-Length: "
        + QByteArray::number(doc.size()) + "\r\n\r\n" + doc;
}

