/*
 * Queues data-file jobs and runs each on a fresh thread. start() and every thread's end both lead
 * to startPending, which fills the free places from the front of the queue.
 */
#include "datafiles/datafilejobs.h"

#include "datafiles/ftpmanagement.h"

DataFileJobs::DataFileJobs(QObject *parent)
    : QObject(parent)
{
}

DataFileJobs::~DataFileJobs()
{
    for (const Pending &p : qAsConst(m_queue))
        delete p.job;
    // A running upload gets a moment to end; its thread is then stopped.
    for (const QPointer<QThread> &t : qAsConst(m_running)) {
        if (!t)
            continue;
        // Cut off before waiting, so that no finished handler starts a queued job: those were
        // deleted above.
        disconnect(t, nullptr, this, nullptr);
        t->quit();
        t->wait(5000);
    }
}

void DataFileJobs::start(FtpManagement *job, JobSlot slot, QThread::Priority priority)
{
    m_queue.enqueue(Pending{job, slot, priority});
    startPending();
}

void DataFileJobs::startPending()
{
    while (m_running.size() < kMaxRunning && !m_queue.isEmpty()) {
        const Pending p = m_queue.dequeue();
        auto *thread = new QThread;
        p.job->moveToThread(thread);
        // The job already lives on the thread, so its slot runs there and not on the caller's.
        connect(thread, &QThread::started, p.job, p.slot);
        connect(p.job, &FtpManagement::finished, thread, &QThread::quit);
        connect(p.job, &FtpManagement::finished, p.job, &QObject::deleteLater);
        connect(thread, &QThread::finished, this, [this, thread]() {
            m_running.removeAll(QPointer<QThread>(thread));
            thread->deleteLater();
            startPending();
        });
        m_running.append(thread);
        thread->start();
        // Qt sets a priority only on a running thread and does not accept InheritPriority here.
        if (p.priority != QThread::InheritPriority)
            thread->setPriority(p.priority);
    }
}
