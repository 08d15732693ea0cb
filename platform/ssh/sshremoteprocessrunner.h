// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "sshconnection.h"

#include <QObject>
#include <QProcess>

#include <memory>

namespace QSsh {

// Runs one command on a remote host through the OpenSSH client. The command reaches the
// remote shell as one argument; nothing from the parameters becomes an ssh option, and
// data for the command travels only on its standard input.
//
// A connection failure (ssh's exit code 255) ends in connectionError() with ssh's own
// message; every other end in processClosed() with the command's exit status and code.
// Destroying a runner ends its signals and the ssh process.
class IDEPLATFORM_EXPORT SshRemoteProcessRunner : public QObject
{
    Q_OBJECT
public:
    explicit SshRemoteProcessRunner(QObject *parent = nullptr);
    ~SshRemoteProcessRunner() override;

    void run(const QString &command, const SshConnectionParameters &sshParams,
             QProcess::InputChannelMode inputMode = QProcess::ManagedInputChannel);

    QString command() const;
    bool isProcessRunning() const;
    void writeDataToProcess(const QByteArray &data);
    void cancel();

    QString lastConnectionErrorString() const;
    QProcess::ExitStatus processExitStatus() const;
    int processExitCode() const;
    QString processErrorString() const;
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

    // Where known host keys are kept (new keys recorded, changed keys refused).
    // The host sets it to a file in its settings folder.
    static void setKnownHostsFile(const QString &fileName);
    static QString knownHostsFile();

signals:
    void connectionError();
    void processStarted();
    void readyReadStandardOutput();
    void readyReadStandardError();
    void processClosed(const QString &error);

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace QSsh
