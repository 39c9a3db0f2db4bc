// The seam between the console's entry store and a view of it. A display
// attaches with Console::setDisplay and is driven on the GUI thread only:
// the console asks it to show what arrived, tells it when the oldest entries
// left, and reads its size for the memory report.
#pragma once

#include <QString>
#include <QtGlobal>

class ConsoleDisplay
{
public:
    virtual ~ConsoleDisplay() = default;

    // Shows the entries added since the last call; reads them through
    // Console::snapshot or Console::entriesFrom, never by index across calls.
    virtual void showNewEntries() = 0;
    // The `removed` oldest entries have left the console. Returns a note for
    // the weekly connections log, or an empty text for none.
    virtual QString entriesRemoved(qint64 removed) = 0;
    // Adds a line of HTML at the end of the display.
    virtual void showNote(const QString &html) = 0;
    // Sizes for the memory report: text blocks and characters of the log
    // display, and characters of its summary panels.
    virtual int blockCount() const = 0;
    virtual qint64 characterCount() const = 0;
    virtual qint64 summaryCharacterCount() const = 0;
};
