// A stream whose parsing the five-minute task may switch back on: one that
// should parse (its stored setting says so) but has been flowing unparsed.
#pragma once

#include <QString>
#include <QtGlobal>

class ParsedStream
{
public:
    virtual ~ParsedStream() = default;
    virtual QString displayName() const = 0;
    virtual bool isFlowing() const = 0;
    virtual bool isParsing() const = 0;
    // The stored parse setting of the stream.
    virtual bool parseSetting() const = 0;
    // Milliseconds the present data flow has lasted.
    virtual qint64 flowMs() const = 0;
    // Switches parsing on or off and stores the setting.
    virtual void setParsing(bool on) = 0;
};
