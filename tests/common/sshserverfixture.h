// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <ssh/sshconnection.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace TestSupport {

// A real OpenSSH server on 127.0.0.1 for tests: `/usr/sbin/sshd -f CONFIG -D -e` on a free
// port, with its own ed25519 host key and client key, everything inside a QTemporaryDir
// that lives as long as the fixture.
//
//   SshServerFixture server;
//   server.setPrivateVarLib(true);          // optional, before start()
//   server.writeBashShStub();               // optional: remote "sh" understands echo -en
//   QString error;
//   QVERIFY2(server.start(&error), qPrintable(error));
//   runner.run("test -s /var/lib/x", server.parameters());
//   QCOMPARE(server.readFileInServerNamespace("/var/lib/x"), expected);
//
// Server set-up: ListenAddress 127.0.0.1 (see setListenAddress()), AuthorizedKeysFile = the client's public key,
// UsePAM no, StrictModes no, PermitRootLogin yes (tests run as root), password and
// keyboard-interactive logins off, PidFile in the temporary folder; /run/sshd is created
// when missing. The log of sshd (its -e output) is in serverLog().
//
// Remote PATH: with a stubs folder (setStubsDirectory(), or the fixture's own one that
// writeStub() creates) the server sets `SetEnv PATH=STUBS:/usr/bin:/bin`, so stand-ins for
// device commands (sudo, hatch-su, systemctl, ...) come before the system's. The server
// also sets SHLVL=1, so that bash does not read the remote user's ~/.bashrc: the
// machine's own shell set-up never runs, nor changes PATH, in remote commands.
// Debian's /bin/sh (dash) prints "-en" for `echo -en`; writeBashShStub() puts an `sh`
// that runs bash in the stubs folder.
//
// Processes: as root, sshd runs as the first process of its own process namespace
// (`unshare --pid --fork --kill-child ... sh -c 'exec /usr/sbin/sshd ...'`), so stop()
// (also run by the destructor) ends sshd and everything it started, remote commands whose
// connection is already gone included, and waits for it. Not as root, sshd runs directly
// and stop() ends the processes still below it.
//
// Private /var/lib: with setPrivateVarLib(true) (root only) sshd also gets its own mount
// namespace with a tmpfs over /var/lib:
//   unshare --pid --fork --kill-child --mount --propagation private -- sh -c
//       'mount --make-rprivate / && mount -t tmpfs tmpfs /var/lib && exec /usr/sbin/sshd ...'
// so remote commands never touch the machine's /var/lib. runInServerNamespace() runs a
// shell command in that namespace (nsenter -t <sshd pid> -m), and writeFile.../readFile...
// pre-create and read back files there. Without the private /var/lib these run in the
// test's own mount namespace.
//
// Known hosts: the runner records a new host key in QSsh::SshRemoteProcessRunner's
// known-hosts file; knownHostsLine() gives this server's entry for pre-seeding one, and
// generateKey() makes another key for a "changed host key" entry.
class SshServerFixture
{
public:
    SshServerFixture();
    ~SshServerFixture();
    SshServerFixture(const SshServerFixture &) = delete;
    SshServerFixture &operator=(const SshServerFixture &) = delete;

    // Before start(). The folder must exist and have no blanks in its path.
    void setStubsDirectory(const QString &directory);
    // The stubs folder; empty while none is set and no stub was written.
    QString stubsDirectory() const { return m_stubsDirectory; }
    // Writes an executable script NAME into the stubs folder (the fixture's own
    // TEMP/stubs when none was set). Call before start() when no folder was set, so that
    // the folder is on the remote PATH; scripts can be changed at any time after.
    bool writeStub(const QString &name, const QByteArray &script, QString *error = nullptr);
    // The stub `sh` that runs bash, for commands that use `echo -en`.
    bool writeBashShStub(QString *error = nullptr);
    // Before start(): run sshd in a private mount namespace with a tmpfs over /var/lib.
    void setPrivateVarLib(bool privateVarLib) { m_privateVarLib = privateVarLib; }
    bool privateVarLib() const { return m_privateVarLib; }

    // Generates keys (first time), writes the configuration, starts sshd on a free port
    // (another one if that port was taken meanwhile) and returns once sshd listens, at
    // most after about 15 seconds. False with a reason otherwise.
    bool start(QString *error);
    bool isRunning() const;
    void stop();

    // Before start(): another loopback address (127.0.0.0/8) to listen on, for instance
    // 127.0.0.2; the default is 127.0.0.1. Others are refused by start().
    void setListenAddress(const QString &address) { m_listenAddress = address; }
    QString host() const { return m_listenAddress; }
    quint16 port() const { return m_port; }
    QString userName() const; // the user running the tests ("root" in CI)
    QString clientKeyFile() const;
    QString hostKeyFile() const;
    // "ssh-ed25519 AAAA..." of the server's host key.
    QString hostPublicKey() const;
    // "[127.0.0.1]:PORT ssh-ed25519 AAAA...": the line a known-hosts file holds for it.
    QString knownHostsLine() const;
    // Host, port, user and client key, ready for QSsh::SshRemoteProcessRunner::run().
    QSsh::SshConnectionParameters parameters() const;
    QString temporaryPath() const { return m_tempDir.path(); }
    QString serverLog() const;
    // The process id of sshd (as this process sees it); 0 when it does not run.
    qint64 serverProcessId() const;

    // Runs `sh -c SHELLCOMMAND` in the server's mount namespace (or in the test's own
    // one without the private /var/lib), with STANDARDINPUT on its standard input, and
    // returns its standard output. exitCode: its exit code, -1 when it could not run.
    QByteArray runInServerNamespace(const QString &shellCommand, int *exitCode = nullptr,
                                    const QByteArray &standardInput = QByteArray());
    // Creates the file (and its folders) with the contents in the server's namespace.
    bool writeFileInServerNamespace(const QString &path, const QByteArray &contents,
                                    QString *error = nullptr);
    // The file's contents there; ok false when it does not exist or cannot be read.
    QByteArray readFileInServerNamespace(const QString &path, bool *ok = nullptr);
    bool fileExistsInServerNamespace(const QString &path);

    // ssh-keygen -t ed25519 without pass phrase; writes FILE and FILE.pub.
    static bool generateKey(const QString &privateKeyFile, QString *error);

private:
    QByteArray runShell(const QString &script, const QStringList &arguments,
                        const QByteArray &standardInput, int *exitCode);
    bool writeConfig(QString *error);
    bool startOnce(QString *error, bool *portTaken);
    void killProcessTree();

    QTemporaryDir m_tempDir;
    QString m_stubsDirectory;
    QString m_listenAddress = QStringLiteral("127.0.0.1");
    bool m_privateVarLib = false;
    quint16 m_port = 0;
    bool m_inPidNamespace = false;
    qint64 m_serverPid = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace TestSupport
