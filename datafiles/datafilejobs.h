// Runs data-file jobs (FtpManagement) off the GUI thread: each job gets a
// thread of its own, at most four run at once, and the others wait in the
// order they came (one UTC boundary rolls over every logged stream at once).
// A job is released when it reports finished(), its thread when that ends.
// Lives on the GUI thread; the server owns one for the whole program.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QThread>

class FtpManagement;

class DataFileJobs : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 4;

    explicit DataFileJobs(QObject *parent = nullptr);
    ~DataFileJobs() override;

    using JobSlot = void (FtpManagement::*)();
    // Takes the job (which has no parent) and runs `slot` on its thread.
    void start(FtpManagement *job, JobSlot slot, QThread::Priority priority = QThread::InheritPriority);

    int runningCount() const { return m_running.size(); }
    int queuedCount() const { return m_queue.size(); }

private:
    struct Pending
    {
        FtpManagement *job;
        JobSlot slot;
        QThread::Priority priority;
    };
    void startPending();

    QQueue<Pending> m_queue;
    QList<QPointer<QThread>> m_running;
};
