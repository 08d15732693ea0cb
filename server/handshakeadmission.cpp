// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "handshakeadmission.h"
#include "../plugin/pluginicon.h"

#include "connection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

namespace Tavorin {
namespace Internal {

namespace {

// Handshakes at most, whatever the workers could take: each holds a descriptor, and a
// crowd of stuck clients released after the timeout must not lock real devices out for long.
const int MaxOpenHandshakes = 1000;
const int MaxWorkers = 8;
// Server CPU per handshake with room to spare (it measures about 2-4 ms); a worker takes
// no more at once than it finishes in half the timeout.
const int HandshakeCostMs = 4;
const int MinPerWorker = 16;
// The heap is given back once no handshake has been open for this long, not after each one.
const int TrimDelayMs = 250;

void closeDescriptor(qintptr descriptor)
{
    ::close(int(descriptor));
}

// Threads running now. A server held until the process exits is deleted after OpenSSL has
// cleaned up at exit, and OpenSSL must not be used after that: the threads are ended first,
// by a handler registered after OpenSSL's own and therefore run before it.
std::mutex s_threadsMutex;
std::vector<QThread *> s_threads;

void endThreadsAtExit()
{
    const std::lock_guard<std::mutex> lock(s_threadsMutex);
    for (QThread *thread : s_threads) {
        thread->quit();
        thread->wait();
    }
}

void addThread(QThread *thread)
{
    static const bool registered = std::atexit(endThreadsAtExit) == 0;
    Q_UNUSED(registered)
    const std::lock_guard<std::mutex> lock(s_threadsMutex);
    s_threads.push_back(thread);
}

void removeThread(QThread *thread)
{
    const std::lock_guard<std::mutex> lock(s_threadsMutex);
    s_threads.erase(std::remove(s_threads.begin(), s_threads.end(), thread), s_threads.end());
}

} // namespace

// One thread that runs handshakes. Jobs come in through a locked list, reports go out through
// the admission's; the locks also order what each side wrote before handing an object over.
class HandshakeWorker final
{
public:
    struct Job
    {
        qintptr descriptor = -1;
        QSslKey key;
        QSslCertificate certificate;
        int timeoutMs = 0;
        quint64 generation = 0;
    };

    HandshakeWorker(HandshakeAdmission *admission, int index)
        : m_admission(admission)
        , m_index(index)
        , m_context(new QObject)
    {
        m_thread.setObjectName(QStringLiteral("TLS handshakes %1").arg(index));
        m_context->moveToThread(&m_thread);
        // The connections still in handshake end on the thread their sockets belong to.
        QObject::connect(&m_thread, &QThread::finished, m_context, [this] {
            qDeleteAll(m_context->findChildren<Connection *>(QString(), Qt::FindDirectChildrenOnly));
        });
        m_thread.start();
        addThread(&m_thread);
    }

    // Ends the thread; the connections still in handshake go with it, deleted on the
    // thread they live on, and the jobs not yet started are closed.
    ~HandshakeWorker()
    {
        removeThread(&m_thread);
        m_thread.quit();
        m_thread.wait();
        // Childless now, and its thread has ended.
        delete m_context;
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const Job &job : m_jobs)
            closeDescriptor(job.descriptor);
    }

    void post(Job job)
    {
        bool wasEmpty = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            wasEmpty = m_jobs.empty();
            m_jobs.push_back(std::move(job));
        }
        if (wasEmpty)
            QMetaObject::invokeMethod(m_context, [this] { takeJobs(); }, Qt::QueuedConnection);
    }

private:
    using Outcome = HandshakeAdmission::Outcome;

    void takeJobs()
    {
        std::vector<Job> jobs;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (const Job &job : jobs)
            run(job);
    }

    void run(const Job &job)
    {
        auto connection = new Connection;
        connection->setParent(m_context);
        QObject::connect(connection, &Connection::debugLine, m_context,
                         [this, generation = job.generation](const QString &line) {
                             report(Outcome::DebugLine, generation, nullptr, line);
                         });
        QObject::connect(connection, &Connection::handshakeFinished, m_context,
                         [this, connection, generation = job.generation](bool encrypted) {
                             finish(connection, generation, encrypted);
                         });
        if (!connection->startHandshake(job.descriptor, job.key, job.certificate, job.timeoutMs)) {
            closeDescriptor(job.descriptor);
            delete connection;
            report(Outcome::NotTaken, job.generation);
        }
    }

    void finish(Connection *connection, quint64 generation, bool encrypted)
    {
        QObject::disconnect(connection, nullptr, m_context, nullptr);
        if (!encrypted) {
            connection->socket()->abort();
            // Not deleted at once: this runs inside the connection's own signal.
            connection->deleteLater();
            report(Outcome::Failed, generation, nullptr, connection->handshakeError());
            return;
        }
        connection->setParent(nullptr);
        // Nothing of the handshake may run on the server's thread.
        QCoreApplication::removePostedEvents(connection, QEvent::MetaCall);
        connection->moveToThread(m_admission->thread());
        report(Outcome::Encrypted, generation, connection);
    }

    void report(Outcome::Kind kind, quint64 generation, Connection *connection = nullptr,
                const QString &text = QString())
    {
        Outcome outcome;
        outcome.kind = kind;
        outcome.worker = m_index;
        outcome.generation = generation;
        outcome.connection = connection;
        outcome.text = text;
        m_admission->report(std::move(outcome));
    }

    HandshakeAdmission *const m_admission;
    const int m_index;
    QThread m_thread;
    QObject *const m_context; // lives in m_thread; parent of the connections in handshake
    std::mutex m_mutex;
    std::vector<Job> m_jobs;
};

HandshakeAdmission::HandshakeAdmission(QObject *parent)
    : QObject(parent)
{
    m_trimTimer.setSingleShot(true);
    m_trimTimer.setInterval(TrimDelayMs);
    connect(&m_trimTimer, &QTimer::timeout, this, [this] {
#ifdef __GLIBC__
        // The memory of a burst's handshakes is freed but kept by the allocator.
        if (count() == 0)
            malloc_trim(0);
#endif
    });
}

HandshakeAdmission::~HandshakeAdmission()
{
    clear();
}

void HandshakeAdmission::setTimeout(int msecs)
{
    m_timeoutMs = msecs;
}

void HandshakeAdmission::admit(qintptr descriptor, const QSslKey &key,
                               const QSslCertificate &certificate)
{
    Job job{descriptor, key, certificate};
    if (!m_waiting.isEmpty() || isFull())
        m_waiting.enqueue(std::move(job));
    else
        start(job);
}

void HandshakeAdmission::clear()
{
    ++m_generation;
    // Made again by the next handshake.
    m_workers.clear();
    m_running.clear();
    m_runningTotal = 0;
    while (!m_waiting.isEmpty())
        closeDescriptor(m_waiting.dequeue().descriptor);
    // What was on its way is stale now.
    takeReports();
}

bool HandshakeAdmission::isFull() const
{
    const int workers = m_workers.empty() ? std::min(QThread::idealThreadCount(), MaxWorkers)
                                          : int(m_workers.size());
    return m_runningTotal >= std::min(MaxOpenHandshakes, std::max(1, workers) * maxPerWorker());
}

int HandshakeAdmission::count() const
{
    return m_runningTotal + m_waiting.size();
}

void HandshakeAdmission::report(Outcome outcome)
{
    bool wasEmpty = false;
    {
        const std::lock_guard<std::mutex> lock(m_reportsMutex);
        wasEmpty = m_reports.empty();
        m_reports.push_back(std::move(outcome));
    }
    if (wasEmpty)
        QMetaObject::invokeMethod(this, &HandshakeAdmission::takeReports, Qt::QueuedConnection);
}

void HandshakeAdmission::takeReports()
{
    std::vector<Outcome> reports;
    {
        const std::lock_guard<std::mutex> lock(m_reportsMutex);
        reports.swap(m_reports);
    }
    // A slot below may stop the server or delete it.
    const QPointer<HandshakeAdmission> guard(this);
    bool ended = false;
    for (Outcome &outcome : reports) {
        if (!guard || outcome.generation != m_generation) {
            delete outcome.connection;
            continue;
        }
        if (outcome.kind == Outcome::DebugLine) {
            emit debugLine(outcome.text);
            continue;
        }
        --m_running[size_t(outcome.worker)];
        --m_runningTotal;
        ended = true;
        if (outcome.kind == Outcome::Encrypted)
            emit encrypted(outcome.connection);
        else if (outcome.kind == Outcome::Failed)
            emit released(outcome.text);
    }
    if (!guard || !ended)
        return;
    startWaiting();
    if (count() == 0)
        m_trimTimer.start();
    emit countDecreased();
}

void HandshakeAdmission::start(const Job &job)
{
    if (m_workers.empty()) {
        const int workers = std::max(1, std::min(QThread::idealThreadCount(), MaxWorkers));
        for (int i = 0; i < workers; ++i)
            m_workers.push_back(std::make_unique<HandshakeWorker>(this, i));
        m_running.assign(size_t(workers), 0);
    }
    const auto least = std::min_element(m_running.begin(), m_running.end());
    ++*least;
    ++m_runningTotal;
    m_trimTimer.stop();
    HandshakeWorker::Job work{job.descriptor, job.key, job.certificate, m_timeoutMs, m_generation};
    m_workers[size_t(least - m_running.begin())]->post(std::move(work));
}

void HandshakeAdmission::startWaiting()
{
    while (!m_waiting.isEmpty() && !isFull())
        start(m_waiting.dequeue());
}

int HandshakeAdmission::maxPerWorker() const
{
    return std::max(MinPerWorker, m_timeoutMs / (2 * HandshakeCostMs));
}

} // namespace Internal
} // namespace Tavorin
