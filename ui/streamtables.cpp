#include "ui/streamtables.h"

#include "foundation/console.h"

#include <QHeaderView>
#include <QMenu>

StreamTable::StreamTable(QWidget *parent) : QTableWidget(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (m_contextMenu && !m_contextMenu->isEmpty())
            m_contextMenu->popup(viewport()->mapToGlobal(at));
    });
}

void StreamTable::init(TheServer *server, Console *console, bool verbose)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_ownerTag = QStringLiteral("SVR");
    m_entryTag = QStringLiteral("SVR");
    horizontalHeader()->hide();
    setUpRows();
    constructContextMenu();
    if (m_verbose)
        log(QStringLiteral("%1 set up with %2 rows").arg(QLatin1String(metaObject()->className())).arg(rowCount()), 4);
}

void StreamTable::constructContextMenu()
{
    // The old menu may be on screen; it goes once the event loop is back.
    if (m_contextMenu)
        m_contextMenu->deleteLater();
    m_contextMenu = new QMenu(this);
    m_contextMenu->setToolTipsVisible(true);
}

void StreamTable::setUpRows()
{
    setRowCount(m_rowLabels.size());
    setVerticalHeaderLabels(m_rowLabels);
}

void StreamTable::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_entryTag, text, false, level, 0);
}
