// The request headers of an inbound connection (agent, the caster's own
// agent header, the Basic credential token, read as NtripRequest reads them)
// and the request parameters.
#include "caster/aclient.h"

#include <QUrlQuery>

QString aClient::parseAgent(const QByteArray &request, bool *ntripAgent, bool strip)
{
    return NtripRequest::agentOf(request, ntripAgent, strip, &m_userAgentSeen);
}

QString aClient::parseVeskAgent(const QByteArray &request)
{
    return NtripRequest::veskAgentOf(request);
}

bool aClient::basicAuthToken(const QByteArray *request, QByteArray *token)
{
    return request && NtripRequest::basicAuthToken(*request, token);
}

void aClient::parseRequestParams()
{
    if (!m_requestParams.isEmpty() || m_requestParamText.isEmpty())
        return;
    const QUrlQuery query(QString::fromLatin1(m_requestParamText));
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        m_requestParams.insert(item.first, item.second);
}

QString aClient::getRequestParam(const QString &key)
{
    parseRequestParams();
    return m_requestParams.value(key);
}

int aClient::getRequestParamCount()
{
    parseRequestParams();
    return m_requestParams.size();
}

const QMap<QString, QString> &aClient::getRequestParams()
{
    parseRequestParams();
    return m_requestParams;
}

void aClient::setRequestParam(const QString &key, const QString &value)
{
    parseRequestParams();
    m_requestParams.insert(key, value);
}
