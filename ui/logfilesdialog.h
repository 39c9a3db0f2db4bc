// "Data File Management": the data file list (FileList.ini) as a table. It
// expires old files when it opens, deletes the selected files (never one a
// log holds open) and hands chosen files to data-file jobs to be zipped
// and/or sent as the Log settings say.
#pragma once

#include <QDialog>
#include <QPointer>

class Console;
class DataFileJobs;
class QTableWidget;

class LogFilesDialog : public QDialog
{
    Q_OBJECT
public:
    // `dataFolder` holds FileList.ini; jobs run on `jobs`. The caller runs
    // the dialog (exec()).
    LogFilesDialog(Console *console, bool verbose, const QString &dataFolder, DataFileJobs *jobs,
                   QWidget *parent = nullptr);

    static QString sizeText(qint64 bytes);
    static QString stateText(int state);
    QTableWidget *table() const { return m_table; }
    // Hands the files to jobs, one each.
    void uploadFiles(const QStringList &files);

public slots:
    void populateTable();
    void onHeaderClicked(int column);
    void onAddButtonClicked();
    void onDeleteButtonClicked();

private:
    QTableWidget *m_table;
    int m_sortColumn = 2;
    QPointer<Console> m_console;
    QString m_owner = QStringLiteral("LOG");
    QString m_tag = QStringLiteral("LOG");
    bool m_verbose = false;
    QString m_listFile;
    QPointer<DataFileJobs> m_jobs;
};
