/*
 * Form text becomes a key/value map on the first read, and later reads answer from that map until
 * reparse() empties it.
 */
#include "caster/connection/requestparams.h"

#include <QUrlQuery>

void RequestParams::parse()
{
    if (!m_params.isEmpty() || m_text.isEmpty())
        return;
    // Form data writes a blank as "+" (a "+" itself comes as "%2B").
    QByteArray text = m_text;
    text.replace('+', "%20");
    const QUrlQuery query(QString::fromLatin1(text));
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        m_params.insert(item.first, item.second);
}

void RequestParams::reparse()
{
    m_params.clear();
    parse();
}

QString RequestParams::getRequestParam(const QString &key)
{
    parse();
    return m_params.value(key);
}

int RequestParams::getRequestParamCount()
{
    parse();
    return m_params.size();
}

const QMap<QString, QString> &RequestParams::getRequestParams()
{
    parse();
    return m_params;
}

void RequestParams::setRequestParam(const QString &key, const QString &value)
{
    // Parses first, because a map that this insert made non-empty would keep parse() from reading
    // the text at all.
    parse();
    m_params.insert(key, value);
}
