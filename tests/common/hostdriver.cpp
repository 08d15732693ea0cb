// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "hostdriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

namespace TestSupport {

// Drives a host process over one local socket: the environment carries the socket's name to the
// host, waitReady() connects to it, and run() sends a command line and gathers the reply up to a
// line with a lone dot. Both share the one connection, so run() needs a waitReady() that
// succeeded.
QProcessEnvironment HostDriver::environment(const QString &socketName)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVORIN_TEST_DRIVER_SOCKET"), socketName);
    return environment;
}

bool HostDriver::waitReady(const QString &socketName, const QProcess &host, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && host.state() != QProcess::NotRunning) {
        // Drops what is left of the previous attempt, as a socket must be unconnected to connect
        // again.
        m_socket.abort();
        m_socket.connectToServer(socketName);
        if (m_socket.waitForConnected(500))
            return run(QStringLiteral("ready"), int(qMax<qint64>(deadline.remainingTime(), 1)))
                   == QLatin1String("ready");
        QThread::msleep(50);
        QCoreApplication::processEvents(); // lets the process notice that the host ended
    }
    return false;
}

QString HostDriver::run(const QString &command, int timeoutMs)
{
    m_socket.write(command.toUtf8() + '\n');
    m_socket.flush();
    QByteArray reply;
    const QDeadlineTimer deadline(timeoutMs);
    while (!reply.endsWith("\n.\n") && !deadline.hasExpired()) {
        // A quiet 100 ms is no failure while the connection stands; only a lost one gives up
        // early.
        if (!m_socket.waitForReadyRead(100) && m_socket.state() != QLocalSocket::ConnectedState)
            return QString();
        reply += m_socket.readAll();
    }
    if (!reply.endsWith("\n.\n"))
        return QString();
    // Takes off the end mark: "ready\n.\n" becomes "ready".
    reply.chop(3);
    return QString::fromUtf8(reply);
}

} // namespace TestSupport
