// A stream's processor as the five-minute task sees it when it looks for
// streams whose parsing has stalled: a stream that should parse (its stored
// parse setting is on) but has been flowing unparsed gets parsing back, and
// the setting stays stored.
//
// It follows its processor by guarded pointer: once the processor is gone it
// reads as neither flowing nor parsing and changes nothing.
#pragma once

#include "caster/slots/parsedstream.h"

#include <QPointer>

class ProcessStream;

class ProcessStreamParsed : public ParsedStream
{
public:
    explicit ProcessStreamParsed(ProcessStream *stream = nullptr);

    void setStream(ProcessStream *stream);
    ProcessStream *stream() const;

    QString displayName() const override;
    bool isFlowing() const override;
    bool isParsing() const override;
    bool parseSetting() const override;
    qint64 flowMs() const override;
    void setParsing(bool on) override;

private:
    QPointer<ProcessStream> m_stream;
};
