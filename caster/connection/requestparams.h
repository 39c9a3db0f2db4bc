// The parameters of a request as the web command handlers read them: a
// GET's query text or a POST's form body, parsed on first use into a map
// (keys exact and case-sensitive), plus the keys the caster sets itself
// (the command, the peer's address and agent, the verb).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

class RequestParams
{
public:
    void setText(const QByteArray &text) { m_text = text; }
    void appendText(const QByteArray &text) { m_text += text; }
    // Drops what was parsed or set so far and parses the text again.
    void reparse();
    // Sets a key as it stands, without parsing first: the caster's own keys
    // are set after the peer's text was parsed, so they win.
    void insert(const QString &key, const QString &value) { m_params.insert(key, value); }
    bool contains(const QString &key) const { return m_params.contains(key); }

    // The value of the key; empty when absent.
    QString getRequestParam(const QString &key);
    int getRequestParamCount();
    const QMap<QString, QString> &getRequestParams();
    void setRequestParam(const QString &key, const QString &value);

private:
    // Fills the map from the text while the map is empty.
    void parse();

    QByteArray m_text;
    QMap<QString, QString> m_params;
};
