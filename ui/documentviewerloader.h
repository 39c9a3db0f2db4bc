// Makes the document viewer. The viewer is built on the web engine, whose
// libraries take some 20 MB of memory once loaded; so the window library does
// not link it: the viewer lives in a library of its own beside the program
// (libvesk_docviewer.so), loaded when a viewer is first made. A program that
// links the viewer in (the tests) makes it directly.
#pragma once

#include <QString>

class DocumentViewer;
class QWidget;
struct ViewerServices;

class DocumentViewerLoader
{
public:
    // A new, hidden viewer window owned by `parent`; null with the reason in
    // `error` when the viewer's library cannot be loaded.
    static DocumentViewer *create(QWidget *parent, const ViewerServices &services, QString *error);
    // Where the viewer's library is looked for.
    static QString libraryPath();
};
