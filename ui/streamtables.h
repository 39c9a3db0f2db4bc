// The stream tables of the main window's six stream pages: one column per
// stream of that kind, rows named by the subclass. The form places each by
// class; the window hands it the server and the console at start. Each table
// owns its context menu and rebuilds it on request (the tool-tip switch
// changes what the menu offers).
#pragma once

#include <QStringList>
#include <QTableWidget>

class Console;
class QMenu;
class TheServer;

class StreamTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit StreamTable(QWidget *parent = nullptr);

    // Keeps the server, the console and the trace switch, tags its console
    // entries "SVR", hides the column header, makes the rows and builds the
    // context menu.
    void init(TheServer *server, Console *console, bool verbose);

    TheServer *server() const { return m_server; }
    Console *console() const { return m_console; }
    bool isVerbose() const { return m_verbose; }
    QMenu *contextMenu() const { return m_contextMenu; }
    const QStringList &rowLabels() const { return m_rowLabels; }

public slots:
    // Rebuilds the table's context menu from scratch.
    virtual void constructContextMenu();

protected:
    // Row count and vertical header from the labels.
    void setUpRows();
    void log(const QString &text, int level);

    QStringList m_rowLabels;
    QMenu *m_contextMenu = nullptr;
    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    bool m_verbose = false;
    QString m_ownerTag = QStringLiteral("SVR");
    QString m_entryTag = QStringLiteral("SVR");
};

class SerialStreamTable : public StreamTable
{
    Q_OBJECT
public:
    using StreamTable::StreamTable;
};

class RelayStreamTable : public StreamTable
{
    Q_OBJECT
public:
    using StreamTable::StreamTable;
};

class PushedInStreamTable : public StreamTable
{
    Q_OBJECT
public:
    using StreamTable::StreamTable;
};

class PushedOutStreamTable : public StreamTable
{
    Q_OBJECT
public:
    using StreamTable::StreamTable;
};

class RawTcpTable : public StreamTable
{
    Q_OBJECT
public:
    using StreamTable::StreamTable;
};
