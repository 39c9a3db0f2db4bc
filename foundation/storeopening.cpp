#include "foundation/storeopening.h"

#include "foundation/filewriting.h"
#include "foundation/inidisplayvalues.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray openedFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void addOpeningNote(QStringList *notes, const QString &text)
{
    if (!text.isEmpty())
        notes->append(text);
}

} // namespace

StoreOpening StoreOpening::open(const QString &path, const Store &store)
{
    StoreOpening opening;
    // A file that differs from what the caster last wrote is read on its
    // closing side against that copy, and what is in force is written as the
    // file. Without a copy the rules below take a cut. (Before a missing file
    // is made: that is a fresh start, not a cut.)
    opening.whole = LastWholeCopy::openStore(path, store.what, store.kind, store.tellLater);
    addOpeningNote(&opening.notes, opening.whole.note);
    // A file found readable by others (copied in, or left by an older
    // release) is closed to them before anything is read or written.
    if (store.makesMissingFile || QFileInfo(path).isFile())
        prepareOwnerOnlyFile(path);
    // One reading of the file's lines serves the cut check, the doubts and
    // the store: the text as the settings reader reads the file once the
    // steps below have run (Latin-1 lines in UTF-8, ";" values quoted).
    const QByteArray bytes = openedFileBytes(path);
    const QByteArray utf8 = latin1IniAsUtf8(bytes, nullptr);
    opening.text = IniFileText::parse(store.quotesSemicolons ? withQuotedCutValues(utf8, nullptr) : utf8);
    // A last line without its end: a cut while the file was written, or a
    // file written by hand without it. Its value is used as read, unless it
    // decides who gets in: then it takes the value that lets in least.
    const auto decides = [kind = store.kind](const QString &key) { return decidesAdmission(kind, key); };
    QString cut;
    if (store.holdsCutWithoutCopy) {
        HeldFile check(store.what);
        cut = check.checkCut(path, opening.text, decides);
        opening.held = check.isHeld();
    } else {
        QString copy;
        cut = cutFileNote(path, opening.text, store.what, &copy, decides);
        if (!cut.isEmpty())
            cut += QLatin1Char(' ')
                + (copy.isEmpty() ? QStringLiteral("No copy of it could be made.")
                                  : QStringLiteral("The file as it was is kept as %1.").arg(copy));
    }
    opening.cut = !cut.isEmpty();
    if (opening.cut && !store.cutAdvice.isEmpty())
        cut += QLatin1Char(' ') + store.cutAdvice;
    addOpeningNote(&opening.notes, cut);
    if (!opening.held)
        addOpeningNote(&opening.notes, dropByteOrderMarks(path));
    opening.doubts = admissionDoubts(opening.text, store.kind);
    if (store.keepsDoubtedCopy && !opening.doubts.isEmpty() && !opening.cut)
        opening.doubtedCopy = keepDatedCopyOnce(path, QStringLiteral("damaged"));
    if (!opening.held) {
        if (store.quotesSemicolons)
            quoteCutValues(path);
        // Reading a stored display value aborts a caster without a display.
        if (store.dropsDisplayValues)
            opening.displayValuesDropped = dropDisplayValues(path, &opening.displayCopy, &opening.displayKeys);
    }
    // Text of an older build or another tool may be Latin-1. Recoded last,
    // so that each copy kept above holds the file's own bytes.
    addOpeningNote(&opening.notes, recodeLatin1IniFile(path, store.what));
    return opening;
}
