// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QObject>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <memory>
#include <mutex>
#include <vector>

namespace Tavorin {
namespace Internal {

class Connection;
class HandshakeWorker;

// Runs the TLS handshakes of accepted connections on a few worker threads and hands each
// encrypted connection to the thread that owns this object. No more handshakes run at once
// than the workers can finish within the timeout, so that none fails for the server's own
// slowness; the others wait in line, in the order they came.
class HandshakeAdmission final : public QObject
{
    Q_OBJECT
public:
    explicit HandshakeAdmission(QObject *parent = nullptr);
    ~HandshakeAdmission() override;

    // How long a handshake may take from its start before its connection is released.
    void setTimeout(int msecs);
    int timeout() const { return m_timeoutMs; }

    // Starts the handshake of an accepted connection, or queues it.
    void admit(qintptr descriptor, const QSslKey &key, const QSslCertificate &certificate);
    // Ends every handshake: running, waiting, or finished and on its way here.
    void clear();

    // True while as many handshakes run as may; the caller stops accepting meanwhile.
    bool isFull() const;
    // Handshakes running or waiting.
    int count() const;

    // A worker's report, for this object's thread. Public for the workers only.
    struct Outcome
    {
        enum Kind { DebugLine, Encrypted, Failed, NotTaken } kind = NotTaken;
        int worker = 0;
        quint64 generation = 0;
        Connection *connection = nullptr; // for Encrypted: moved to this object's thread
        QString text;                     // the line, or the handshake's error
    };
    void report(Outcome outcome);

signals:
    // The connection lives on this object's thread now, without a parent.
    void encrypted(Tavorin::Internal::Connection *connection);
    // A handshake failed or timed out and its connection was closed.
    void released(const QString &errorString);
    void debugLine(const QString &line);
    // The number of handshakes running or waiting went down.
    void countDecreased();

private:
    struct Job
    {
        qintptr descriptor = -1;
        QSslKey key;
        QSslCertificate certificate;
    };

    void takeReports();
    void start(const Job &job);
    void startWaiting();
    int maxPerWorker() const;
    void trimLater();

    int m_timeoutMs = 5000;
    quint64 m_generation = 0;
    std::vector<std::unique_ptr<HandshakeWorker>> m_workers;
    std::vector<int> m_running; // per worker, as seen on this thread
    int m_runningTotal = 0;
    QQueue<Job> m_waiting;
    QTimer m_trimTimer;

    std::mutex m_reportsMutex;
    std::vector<Outcome> m_reports;
};

} // namespace Internal
} // namespace Tavorin
