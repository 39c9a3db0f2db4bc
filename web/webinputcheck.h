// The check of the fields that the account and reservation web forms post
// back: every problem of every field goes into one message, so the user
// fixes them all at once.
#pragma once

#include <QMap>
#include <QString>

class WebInputCheck
{
public:
    struct Rules
    {
        bool firstDigitUsers = false;
        bool firstDigitBases = false;
        // Put in place of an empty "email" (empty: none).
        QString emailFallback;
    };

    // True when the value passes every check of its key; each failed check
    // appends its message.
    static bool validateInputParam(const QString &key, const QString &value, const Rules &rules, QString *error);
    // True when every parameter passes. The message, when there are errors,
    // starts with the count line.
    static bool validateInputs(const QMap<QString, QString> &params, const Rules &rules, QString *error);
    // Texts that go into a stored line or a mail header: no control
    // characters (CR, LF, ...) and, with noSemicolon, no ";".
    static bool isPlainLine(const QString &text, bool noSemicolon);
};
