// Lets the operator edit the caster entry of a serial stream in the entry
// editor, with the caster's home location as defaults; an accepted entry is
// applied to the stream and the serial slots are saved.
#pragma once

class QWidget;
class serialBaseStation;

class SerialCasterEntryEditor
{
public:
    // True when the operator accepted the entry.
    static bool setUpCasterDetails(serialBaseStation *source, QWidget *parent);
};
