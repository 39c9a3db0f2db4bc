// Checks on the scripts of the map pages: each one parses as JavaScript, the
// last one draws the map, and JavaScript arrays read back as strings.
#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

// Every <script> of the page parses as a JavaScript function body.
inline void verifyScripts(const QString &page)
{
    const QRegularExpression re(QStringLiteral("<script>(.*?)</script>"), QRegularExpression::DotMatchesEverythingOption);
    int scripts = 0;
    for (auto it = re.globalMatch(page); it.hasNext(); ++scripts) {
        QJSEngine engine;
        engine.globalObject().setProperty(QStringLiteral("src"), it.next().captured(1));
        const QJSValue f = engine.evaluate(QStringLiteral("new Function(src)"));
        QVERIFY2(!f.isError(), qPrintable(f.toString()));
    }
    QVERIFY(scripts > 0);
}

// The page's last script, the one that draws the map.
inline QString drawingScript(const QString &page)
{
    const QRegularExpression re(QStringLiteral("<script>(.*?)</script>"), QRegularExpression::DotMatchesEverythingOption);
    QString last;
    auto it = re.globalMatch(page);
    while (it.hasNext())
        last = it.next().captured(1);
    return last;
}

// A JavaScript array's items as strings.
inline QStringList jsStrings(const QJSValue &list)
{
    QStringList out;
    const int n = list.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i)
        out << list.property(quint32(i)).toString();
    return out;
}
