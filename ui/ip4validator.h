// Checks a dotted IPv4 address as it is typed: up to four parts, each a
// decimal number from 0 to 255; complete only with four non-empty parts.
#pragma once

#include <QValidator>

class IP4Validator : public QValidator
{
    Q_OBJECT
public:
    explicit IP4Validator(QObject *parent = nullptr) : QValidator(parent) {}
    State validate(QString &input, int &pos) const override;
};
