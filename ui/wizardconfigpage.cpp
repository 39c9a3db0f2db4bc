/*
 * Hands a wizard page its context and gives it a log call that does nothing without a console.
 */
#include "ui/wizardconfigpage.h"

#include "foundation/console.h"

void ConfigWizardPage::setContext(TheServer *server, Console *console, bool verbose, CasterTableReader *reader)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_reader = reader;
    m_logOwner = m_logTag = QStringLiteral("GUI");
    // Comes last because overrides read the members stored above.
    fillContents();
}

void ConfigWizardPage::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_logOwner, m_logTag, text, false, level, 0);
}
