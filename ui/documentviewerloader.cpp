#include "ui/documentviewerloader.h"

#include "ui/documentviewer.h"
#include "ui/viewerservices.h"

#include <QCoreApplication>
#include <QLibrary>

// Defined by the viewer's library, and by programs that link the viewer in;
// weak, so that the program, which does not, links without it.
extern "C" DocumentViewer *veskCreateDocumentViewer(QWidget *parent, const ViewerServices *services)
    __attribute__((weak));

namespace {
using DocumentViewerFactory = DocumentViewer *(*)(QWidget *, const ViewerServices *);

DocumentViewerFactory loadedViewerFactory(QString *error)
{
    static DocumentViewerFactory factory = nullptr;
    if (factory)
        return factory;
    // Never unloaded: the viewer's windows and the web engine live until the end.
    QLibrary library(DocumentViewerLoader::libraryPath());
    // Every symbol at once: a library that does not fit the program fails here,
    // not at the first call that needs a missing one.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        *error = library.errorString();
        return nullptr;
    }
    factory = reinterpret_cast<DocumentViewerFactory>(library.resolve("veskCreateDocumentViewer"));
    if (!factory)
        *error = library.errorString();
    return factory;
}
} // namespace

QString DocumentViewerLoader::libraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libvesk_docviewer.so");
}

DocumentViewer *DocumentViewerLoader::create(QWidget *parent, const ViewerServices &services, QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    DocumentViewerFactory factory = veskCreateDocumentViewer ? &veskCreateDocumentViewer : loadedViewerFactory(&why);
    return factory ? factory(parent, &services) : nullptr;
}
