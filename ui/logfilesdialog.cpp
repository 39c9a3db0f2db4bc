/*
 * Shows the data file list as a table and acts on it: old files are expired on opening, chosen
 * files go to jobs, selected ones are deleted. The list file is the source of truth, opened afresh
 * for each of these steps, and populateTable rebuilds the rows from it whenever a job reports a
 * change. Deleting relies on what populateTable put in a row: folder and name together give the
 * path, and the status cell carries the state number.
 */
#include "ui/logfilesdialog.h"

#include "datafiles/datafilejobs.h"
#include "datafiles/ftpmanagement.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafilelist.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// One switch for the whole program: the order alternates at every header
// click, descending first, and carries over to the next opening.
bool s_descending = false;
} // namespace

LogFilesDialog::LogFilesDialog(Console *console, bool verbose, const QString &dataFolder, DataFileJobs *jobs,
                               QWidget *parent)
    : QDialog(parent), m_console(console), m_verbose(verbose), m_listFile(DataFileList::listFileIn(dataFolder)), m_jobs(jobs)
{
    setWindowTitle(QStringLiteral("Data File Management"));
    auto *layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, 5, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Directory"), QStringLiteral("Name"), QStringLiteral("Status"),
                                        QStringLiteral("Last Modified"), QStringLiteral("File Size")});
    // Hidden but needed: onDeleteButtonClicked joins this folder with the name to get the file's
    // path.
    m_table->setColumnHidden(0, true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setShowGrid(false);
    m_table->setStyleSheet(QStringLiteral("QTableView {selection-background-color: red;}"));
    layout->addWidget(m_table);
    auto *box = new QDialogButtonBox(this);
    // Both buttons start work of their own: neither is the dialog's answer,
    // so Enter presses neither (an accept button would be the default and
    // Enter in the table would open the file chooser). Escape closes.
    QPushButton *add = box->addButton(QStringLiteral("Upload New Files"), QDialogButtonBox::ActionRole);
    QPushButton *del = box->addButton(QStringLiteral("Delete selected"), QDialogButtonBox::ActionRole);
    layout->addWidget(box);
    connect(add, &QPushButton::clicked, this, &LogFilesDialog::onAddButtonClicked);
    connect(del, &QPushButton::clicked, this, &LogFilesDialog::onDeleteButtonClicked);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, &LogFilesDialog::onHeaderClicked);

    // Expiry comes before the table is filled, so the rows show the list as expiry leaves it.
    DataFileList(m_listFile, m_console, m_owner, m_tag, m_verbose)
        .expireFiles(AppSettings::instance()->groupSnapshot(QStringLiteral("Log")), Clock::instance()->nowUtc().date());
    populateTable();
    resize(500, 400);
    m_table->resizeColumnsToContents();
}

QString LogFilesDialog::sizeText(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("999 GB");
    // Units are tried from the largest down: 1536 bytes give "1.50 KB", 1023 give "1023 B", and
    // 1048575, just short of a megabyte, rounds to "1024.00 KB".
    if (bytes >= 1073741824LL)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
    if (bytes >= 1048576)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 2);
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1 B").arg(bytes);
}

QString LogFilesDialog::stateText(int state)
{
    static const char *texts[] = {"logging", "Completed", "Compressed", "Uploading", "Uploaded", "Expired", "Error"};
    // The range check guards the array; its bounds must follow the number of texts.
    return state >= 0 && state <= 6 ? QString::fromLatin1(texts[state]) : QStringLiteral("Unknown");
}

void LogFilesDialog::populateTable()
{
    const QMap<QString, int> entries = DataFileList(m_listFile, nullptr, QString(), QString(), false).entries();
    // With sorting on, setting a cell could move the row while it is being filled, and later cells
    // would land in another row.
    m_table->setSortingEnabled(false);
    m_table->setRowCount(0);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QFileInfo info(it.key());
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, 0, new QTableWidgetItem(info.absolutePath()));
        m_table->setItem(row, 1, new QTableWidgetItem(info.fileName()));
        m_table->setItem(row, 2, new QTableWidgetItem(stateText(it.value())));
        // Cells sort as text, and ISO dates in that form also fall in order of time.
        m_table->setItem(row, 3, new QTableWidgetItem(info.lastModified().toString(Qt::ISODate)));
        m_table->setItem(row, 4, new QTableWidgetItem(sizeText(info.exists() ? info.size() : 0)));
        // Kept as a number so that the delete step need not depend on the displayed word.
        m_table->item(row, 2)->setData(Qt::UserRole, it.value());
    }
    // Column 2, the status, is used until a header is clicked.
    m_table->sortItems(m_sortColumn, Qt::AscendingOrder);
}

void LogFilesDialog::onHeaderClicked(int column)
{
    m_sortColumn = column;
    // The switch is shared by the columns: a first click on Name sorts descending, a following
    // click on Status ascending.
    s_descending = !s_descending;
    m_table->sortItems(column, s_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void LogFilesDialog::onAddButtonClicked()
{
    const QString folder =
        AppSettings::instance()->getLog(QStringLiteral("dataFilePath"), QDir::currentPath() + QStringLiteral("/data/")).toString();
    // A cancelled chooser returns an empty list, and no job is started.
    uploadFiles(QFileDialog::getOpenFileNames(this, QStringLiteral("Select Files"), folder));
}

void LogFilesDialog::uploadFiles(const QStringList &files)
{
    if (!m_jobs)
        return;
    AppSettings *s = AppSettings::instance();
    // Taken once before the loop, so all files of one call work with the same settings.
    const QVariantMap log = s->groupSnapshot(QStringLiteral("Log"));
    const QVariantMap ftp = s->groupSnapshot(QStringLiteral("FTP"));
    for (const QString &file : files) {
        auto *job = new FtpManagement(log, ftp, m_listFile);
        job->setOwner(m_console, m_owner, m_tag, m_verbose);
        job->setFileName(file);
        // Queued, so the table is rebuilt from the event loop of the dialog's own thread and not
        // from inside the job. The connection is made before the start, so no early report is
        // missed.
        connect(job, &FtpManagement::fileStatusChanged, this, &LogFilesDialog::populateTable, Qt::QueuedConnection);
        m_jobs->start(job, &FtpManagement::handleFile, QThread::HighestPriority);
    }
}

void LogFilesDialog::onDeleteButtonClicked()
{
    DataFileList list(m_listFile, m_console, m_owner, m_tag, m_verbose);
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    QList<int> done;
    for (const QModelIndex &index : rows) {
        const int row = index.row();
        const QString path = m_table->item(row, 0)->text() + QLatin1Char('/') + m_table->item(row, 1)->text();
        const int state = m_table->item(row, 2)->data(Qt::UserRole).toInt();
        // Only an existing file is held back; an entry still marked as logging whose file is gone
        // goes on to deletion.
        if (QFileInfo::exists(path) && state == 0)
            continue; // being logged
        // Rows are only noted here, because removing one now would shift the row numbers still to
        // be visited.
        if (list.deleteDataFile(path))
            done << row;
    }
    // Highest row first: with rows 2 and 5 to go, removing 2 first would turn 5 into 4 and the
    // wrong row would vanish.
    std::sort(done.begin(), done.end(), std::greater<int>());
    for (int row : done)
        m_table->removeRow(row);
}
