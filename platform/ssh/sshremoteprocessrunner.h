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
// ssh's own messages are kept apart from the remote command's standard error (ssh -E), so
// an exit code 255 without a message of ssh's means the remote command was killed by a
// signal (or exited with 255 itself, which ssh cannot tell apart): processClosed() with
// QProcess::CrashExit. A host or user name that is empty (host), begins with "-" or holds
// blanks or control characters, and a host with "@", are refused with connectionError().
// Everything is reported through signals, never from inside run().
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
    void processClosed(const QString &error);

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace QSsh
