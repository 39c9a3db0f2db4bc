// The page templates the caster fills (the forms page and the map pages):
// the operator may restyle them, so they live as files in the data folder's
// "map/" folder. The program's own copies are put there when a file is
// absent and never over an existing one.
#pragma once

#include <QString>
#include <QStringList>

// The full path of a template in the data folder ("map/<name>").
QString mapTemplatePath(const QString &name);
// The templates the program ships.
QStringList shippedMapTemplates();
// The program's own text of a shipped template; empty for another name.
QString shippedMapTemplate(const QString &name);
// Writes each shipped template that is absent from the data folder. False
// with the reasons when one could not be written.
bool installMapTemplates(QString *error = nullptr);
// A map template with the vendor script's key query ("/js?key=..." for
// "/js?key=XXX") and its revision normalised to "3.55"; with `revision` set,
// that revision put in. The viewer does the same when it writes its copies.
QString keyedMapTemplate(QString page, const QString &keyQuery, const QString &revision, bool setRevision);
