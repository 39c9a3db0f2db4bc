/*
 * Lets the user edit the caster entry of a serial base station in a modal dialog and writes the
 * result back to the station only on OK. The dialog is initialised, given its defaults and then
 * the station's present fields before it is run.
 */
#include "ui/serialcasterentryeditor.h"

#include "caster/serial/serialbasestation.h"
#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "ui/casterentrydialog.h"

// Returns true only once the entry has been applied; a null source or a cancelled dialog gives
// false and leaves the station unchanged.
bool SerialCasterEntryEditor::setUpCasterDetails(serialBaseStation *source, QWidget *parent)
{
    if (!source)
        return false;
    MountPt *mp = source->slotMountPt();
    QString owner, tag;
    mp->labelAndArrowName(&owner, &tag);
    Console *console = source->console();
    // Captures by reference, so owner and tag must be filled in before the first call. Without a
    // console the text is dropped.
    auto log = [&](const QString &text, int level) {
        if (console)
            console->addEntry(owner, tag, text, false, level, 0);
    };
    const bool verbose = source->isVerbose();
    if (verbose)
        log(QStringLiteral("In serialBaseStation::setUpCasterDetails()"), 4);
    TheServer *server = source->server();
    CasterEntryDialog dialog(parent);
    dialog.init(console, mp, verbose, false, server, true);
    // Without a server the home place defaults are empty strings.
    const ServerSettings *s = server ? &server->settings() : nullptr;
    dialog.setDefaultValues(s ? s->homeCityState() : QString(), s ? s->homeCountry() : QString(),
                            s ? s->homeLat() : QString(), s ? s->homeLon() : QString(), QStringLiteral("VESK"),
                            QStringLiteral("veskNTRIP"), false);
    dialog.setEntryFields(source->casterEntryFields());
    dialog.showEntryFields();
    dialog.setWindowTitle(QStringLiteral("Caster Entry for Serial Stream, slot #%1").arg(mp->slotLabel()));
    if (dialog.exec() != QDialog::Accepted) {
        if (verbose)
            log(QStringLiteral("User clicked <b>CANCEL</b> in casterEntryDia() call") + dialog.summaryText(), 6);
        return false;
    }
    if (verbose)
        log(QStringLiteral("User clicked <b>OK</b> in casterEntryDia() call") + dialog.summaryText(), 6);
    QString line;
    // The dialog object outlives exec(), so its fields can still be read here.
    dialog.buildStrLine(&line);
    source->applyCasterEntry(line, dialog.entryFields(), dialog.isHiddenEntry());
    return true;
}
