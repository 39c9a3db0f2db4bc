// The document viewer library's entry point: the one name the program looks
// up after loading it (DocumentViewerLoader).
#include "ui/browserwindow.h"
#include "ui/reportschemehandler.h"

extern "C" Q_DECL_EXPORT DocumentViewer *veskCreateDocumentViewer(QWidget *parent, const ViewerServices *services)
{
    // The report links' scheme must be known before the first web profile.
    DocViewerScheme::registerScheme();
    return new BrowserWindow(parent, *services, Qt::Window);
}
