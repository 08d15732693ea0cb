// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QString>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

namespace TestSupport {

// Talks to the test driver plug-in (tests/plugin/driver) inside a running ide-host: one line
// command, one reply. The host finds the driver through -pluginpath and learns the socket's
// name from its environment.
class HostDriver
{
public:
    // The environment for the host: this one with the driver's socket name added.
    static QProcessEnvironment environment(const QString &socketName);

    // Connects and waits for the driver's "ready", which it answers once the host's window is
    // up; false when the host ends first or nothing answers within the time.
    bool waitReady(const QString &socketName, const QProcess &host, int timeoutMs = 30000);
    // The driver's reply; empty when none came within the time.
    QString run(const QString &command, int timeoutMs = 20000);

private:
    QLocalSocket m_socket;
};

} // namespace TestSupport
