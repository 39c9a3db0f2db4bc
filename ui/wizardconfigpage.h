// The base of every page of the stream set-up wizards: the wizard's context
// (the server, the console, the verbose flag and the caster table reader)
// and two steps a page adds to a wizard page's own: building its widgets
// and fields, and filling what needs the context.
#pragma once

#include <QString>
#include <QWizardPage>

class CasterTableReader;
class Console;
class TheServer;

class ConfigWizardPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit ConfigWizardPage(QWidget *parent = nullptr) : QWizardPage(parent) {}

    // Stores the context and fills the page from it.
    void setContext(TheServer *server, Console *console, bool verbose, CasterTableReader *reader = nullptr);

protected:
    virtual void buildPage() {}
    virtual void fillContents() {}
    void log(const QString &text, int level) const;

    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    QString m_logOwner, m_logTag;
    bool m_verbose = false;
    CasterTableReader *m_reader = nullptr;
};
