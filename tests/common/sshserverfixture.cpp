// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "sshserverfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a throw-away sshd for tests and gives them a way to look at its files. start() checks the
// settings, makes missing keys and then tries ports through startOnce(), which writes the
// configuration, launches sshd and watches its log until it listens. As root sshd sits in a
// process namespace below unshare, so two process ids matter: the one QProcess knows and
// m_serverPid. killProcessTree() and runShell() depend on m_serverPid, and the namespace helpers
// all go through runShell(). The setters have to be called before start(), because configuration
// and launch read them only there.
const int START_TIMEOUT_MS = 15000;
const int COMMAND_TIMEOUT_MS = 30000;
// Only a port that was taken leads to another attempt; other failures end start() at once.
const int START_ATTEMPTS = 5;

QString sshdProgram()
{
    // Looks in the system folders, since these are often not on an ordinary user's PATH.
    const QString found = QStandardPaths::findExecutable(
        QStringLiteral("sshd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                 QStringLiteral("/sbin")});
    return found.isEmpty() ? QStringLiteral("/usr/sbin/sshd") : found;
}

QString quotedConfigValue(const QString &value)
{
    // The quotes keep a path with blanks one argument in sshd_config. Nothing is escaped, so the
    // value must not hold a double quote itself.
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// Parent of every process, from /proc/PID/stat (the name may hold blanks and brackets).
QHash<qint64, qint64> parentsOfAllProcesses()
{
    QHash<qint64, qint64> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Searches from the end because the name may hold brackets too. With "42 (a) b) S 7 ..."
        // the last bracket is the one before " S", the rest is "S 7 ...", and field 1 gives the
        // parent, 7.
        const int close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(pid, fields.at(1).toLongLong());
    }
    return parents;
}

QSet<qint64> descendantsOf(qint64 root)
{
    // Works on one snapshot, so processes forked later are missed; killProcessTree() calls again
    // for that reason.
    const QHash<qint64, qint64> parents = parentsOfAllProcesses();
    QSet<qint64> found;
    QList<qint64> queue{root};
    while (!queue.isEmpty()) {
        const qint64 parent = queue.takeFirst();
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            // Each process is queued once, so the search ends even if the snapshot, read while
            // processes come and go, should hold a loop.
            if (it.value() == parent && !found.contains(it.key())) {
                found.insert(it.key());
                queue.append(it.key());
            }
        }
    }
    return found;
}

qint64 childOf(qint64 parent)
{
    // Returns whichever child the hash yields first, or 0 for none. That is enough for unshare,
    // whose one child is the server.
    const QHash<qint64, qint64> parents = parentsOfAllProcesses();
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        if (it.value() == parent)
            return it.key();
    }
    return 0;
}

bool supportsOption(const QString &configFile, const QString &option)
{
    // Tries the option on a copy, so the real configuration stays as it is whatever the outcome.
    QFile probe(configFile + QLatin1String(".probe"));
    QFile base(configFile);
    if (!base.open(QIODevice::ReadOnly) || !probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    probe.write(base.readAll());
    probe.write(option.toUtf8() + '\n');
    // Closing writes out the buffered text before sshd reads the file.
    probe.close();
    QProcess check;
    // With -t sshd only checks its configuration and keys and does not listen. The host key must
    // exist by now, or the check fails for a reason that has nothing to do with the option.
    check.start(sshdProgram(), {QStringLiteral("-t"), QStringLiteral("-f"), probe.fileName()});
    const bool ok = check.waitForFinished(COMMAND_TIMEOUT_MS) && check.exitStatus() == QProcess::NormalExit
                    && check.exitCode() == 0;
    probe.remove();
    return ok;
}

} // namespace

namespace TestSupport {

SshServerFixture::SshServerFixture() = default;

SshServerFixture::~SshServerFixture()
{
    // Members are destroyed after this body, so sshd ends while the temporary folder with its
    // files still exists.
    stop();
}

void SshServerFixture::setStubsDirectory(const QString &directory)
{
    m_stubsDirectory = directory;
}

bool SshServerFixture::writeStub(const QString &name, const QByteArray &script, QString *error)
{
    // Chosen once: later calls find the folder set and add their stubs to the same one.
    if (m_stubsDirectory.isEmpty()) {
        m_stubsDirectory = m_tempDir.filePath(QStringLiteral("stubs"));
        QDir().mkpath(m_stubsDirectory);
    }
    QFile file(QDir(m_stubsDirectory).filePath(name));
    // A short write counts as a failure too, so a cut-off script is never reported as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size()) {
        if (error)
            *error = QStringLiteral("cannot write the stub %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    file.close();
    // The remote shell finds the stub through PATH and runs it by name, which needs the execute
    // bits.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                             | QFileDevice::ReadOther | QFileDevice::ExeOther)) {
        if (error)
            *error = QStringLiteral("cannot make the stub %1 executable").arg(file.fileName());
        return false;
    }
    return true;
}

bool SshServerFixture::writeBashShStub(QString *error)
{
    // "$@" hands on the arguments unchanged, so `sh -c 'echo -en x'` reaches bash with the same
    // words.
    return writeStub(QStringLiteral("sh"), "#!/bin/bash\nexec /bin/bash \"$@\"\n", error);
}

QString SshServerFixture::userName() const
{
    // Goes by the effective user, the same id that decides in startOnce() whether sshd runs in a
    // namespace; USER is the fallback for an id without a passwd entry.
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::fromLocal8Bit(qgetenv("USER"));
}

QString SshServerFixture::clientKeyFile() const
{
    return m_tempDir.filePath(QStringLiteral("client_key"));
}

QString SshServerFixture::hostKeyFile() const
{
    return m_tempDir.filePath(QStringLiteral("host_key"));
}

QString SshServerFixture::hostPublicKey() const
{
    QFile file(hostKeyFile() + QLatin1String(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The file holds type, key and comment, as in "ssh-ed25519 AAAA tavorin-test"; only the first
    // two belong in a known-hosts entry. Fewer than two fields give an empty string.
    const QStringList fields = QString::fromLatin1(file.readAll()).simplified().split(QLatin1Char(' '));
    return fields.size() >= 2 ? fields.at(0) + QLatin1Char(' ') + fields.at(1) : QString();
}

QString SshServerFixture::knownHostsLine() const
{
    return QStringLiteral("[%1]:%2 %3").arg(host()).arg(m_port).arg(hostPublicKey());
}

QSsh::SshConnectionParameters SshServerFixture::parameters() const
{
    QSsh::SshConnectionParameters parameters;
    parameters.setHost(host());
    // Valid for the current start only, since startOnce() picks the port anew.
    parameters.setPort(m_port);
    parameters.setUserName(userName());
    parameters.privateKeyFile = clientKeyFile();
    parameters.authenticationType = QSsh::SshConnectionParameters::AuthenticationTypeSpecificKey;
    parameters.timeout = 10;
    return parameters;
}

QString SshServerFixture::serverLog() const
{
    QFile file(m_tempDir.filePath(QStringLiteral("sshd.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

qint64 SshServerFixture::serverProcessId() const
{
    // m_serverPid is kept when sshd ends by itself, so the state decides whether the number still
    // means anything.
    return isRunning() ? m_serverPid : 0;
}

bool SshServerFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool SshServerFixture::generateKey(const QString &privateKeyFile, QString *error)
{
    // ssh-keygen asks before it overwrites a key file, and nobody is there to answer.
    QFile::remove(privateKeyFile);
    QFile::remove(privateKeyFile + QLatin1String(".pub"));
    QProcess keygen;
    keygen.setProcessChannelMode(QProcess::MergedChannels);
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                  QStringLiteral("-N"), QString(), QStringLiteral("-C"), QStringLiteral("tavorin-test"),
                  QStringLiteral("-f"), privateKeyFile});
    if (!keygen.waitForFinished(COMMAND_TIMEOUT_MS) || keygen.exitStatus() != QProcess::NormalExit
        || keygen.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ssh-keygen failed for %1: %2 %3")
                         .arg(privateKeyFile, keygen.errorString(), QString::fromLocal8Bit(keygen.readAll()));
        return false;
    }
    return true;
}

bool SshServerFixture::writeConfig(QString *error)
{
    const QString configFile = m_tempDir.filePath(QStringLiteral("sshd_config"));
    // AuthorizedKeysFile names the client's .pub file itself, so no second copy of the key has to
    // be kept in step. A new port means a new file, which is why startOnce() writes it on each
    // attempt.
    QStringList lines{
        QStringLiteral("Port %1").arg(m_port),
        QStringLiteral("ListenAddress %1").arg(m_listenAddress),
        QStringLiteral("HostKey %1").arg(quotedConfigValue(hostKeyFile())),
        QStringLiteral("PidFile %1").arg(quotedConfigValue(m_tempDir.filePath(QStringLiteral("sshd.pid")))),
        QStringLiteral("AuthorizedKeysFile %1").arg(quotedConfigValue(clientKeyFile() + QLatin1String(".pub"))),
        QStringLiteral("UsePAM no"),
        QStringLiteral("StrictModes no"),
        QStringLiteral("PermitRootLogin yes"),
        QStringLiteral("PubkeyAuthentication yes"),
        QStringLiteral("PasswordAuthentication no"),
        QStringLiteral("KbdInteractiveAuthentication no"),
        QStringLiteral("X11Forwarding no"),
        QStringLiteral("PrintMotd no"),
        QStringLiteral("PrintLastLog no"),
        QStringLiteral("MaxStartups 100"),
        QStringLiteral("LogLevel INFO"),
    };
    // bash reads ~/.bashrc for sshd only as a top-level shell; SHLVL=1 makes the remote
    // shell a nested one, so the machine's own start-up files (which may be slow or leave
    // lock files behind when a test ends a command) never run.
    QString environment = QStringLiteral("SHLVL=1");
    // With the stubs in /tmp/t/stubs the value becomes SHLVL=1 "PATH=/tmp/t/stubs:/usr/bin:/bin".
    // The path is made absolute because remote commands run in another working folder.
    if (!m_stubsDirectory.isEmpty()) {
        environment += QLatin1Char(' ')
                       + quotedConfigValue(QStringLiteral("PATH=%1:/usr/bin:/bin")
                                               .arg(QFileInfo(m_stubsDirectory).absoluteFilePath()));
    }
    // Both assignments go on one line, as sshd keeps the first SetEnv it reads and ignores later
    // ones.
    lines << QStringLiteral("SetEnv ") + environment;
    // Replaces the whole file each time, so it can run a second time with a longer list.
    auto write = [&](const QStringList &content) {
        QFile file(configFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (error)
                *error = QStringLiteral("cannot write %1: %2").arg(configFile, file.errorString());
            return false;
        }
        file.write(content.join(QLatin1Char('\n')).toUtf8() + '\n');
        return true;
    };
    // The file has to be on disk before supportsOption() copies it.
    if (!write(lines))
        return false;

    // Newer servers slow down addresses whose connections end before a login, which the
    // reachability probes of the tests do all the time.
    static const bool hasPenalties = supportsOption(configFile, QStringLiteral("PerSourcePenalties no"));
    // An older sshd refuses to start on a keyword it does not know, so the line is added only
    // after the probe passed. The answer is kept for the life of the process and later starts skip
    // the probe.
    if (hasPenalties)
        return write(lines << QStringLiteral("PerSourcePenalties no"));
    return true;
}

bool SshServerFixture::start(QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    // A running server is left alone; settings changed since then take effect only after stop()
    // and another start().
    if (isRunning())
        return true;
    if (!m_tempDir.isValid())
        return fail(QStringLiteral("no temporary folder: %1").arg(m_tempDir.errorString()));
    const QHostAddress address(m_listenAddress);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback())
        return fail(QStringLiteral("%1 is not a loopback address").arg(m_listenAddress));
    // Mounting the tmpfs needs root, and without the namespace remote commands would write to the
    // machine's own /var/lib.
    if (m_privateVarLib && geteuid() != 0)
        return fail(QStringLiteral("a private /var/lib needs root"));

    // sshd's privilege separation folder.
    if (!QFileInfo::exists(QStringLiteral("/run/sshd"))) {
        // The second look covers another process that creates the folder between the check and
        // mkdir.
        if (::mkdir("/run/sshd", 0755) != 0 && !QFileInfo::exists(QStringLiteral("/run/sshd")))
            return fail(QStringLiteral("cannot create /run/sshd"));
    }
    QString keyError;
    // Existing keys are kept, so the server has the same host key after a stop() and start().
    if (!QFileInfo::exists(hostKeyFile()) && !generateKey(hostKeyFile(), &keyError))
        return fail(keyError);
    if (!QFileInfo::exists(clientKeyFile()) && !generateKey(clientKeyFile(), &keyError))
        return fail(keyError);

    QString lastError;
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        bool portTaken = false;
        if (startOnce(&lastError, &portTaken))
            return true;
        // A bad configuration or a missing program would fail the same way again.
        if (!portTaken)
            break;
    }
    return fail(lastError);
}

bool SshServerFixture::startOnce(QString *error, bool *portTaken)
{
    // The port is not held until sshd binds it, so another process can take it in between;
    // portTaken tells start() about that.
    m_port = portForLaterListen(QHostAddress(m_listenAddress));
    if (m_port == 0) {
        *error = QStringLiteral("no free port on %1").arg(m_listenAddress);
        return false;
    }
    if (!writeConfig(error))
        return false;

    const QString logFile = m_tempDir.filePath(QStringLiteral("sshd.log"));
    const QStringList sshdCommand{sshdProgram(), QStringLiteral("-f"),
                                  m_tempDir.filePath(QStringLiteral("sshd_config")),
                                  QStringLiteral("-D"), QStringLiteral("-e")};
    m_process.reset(new QProcess);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Empties the log of an earlier run, whose "Server listening on" would otherwise pass for this
    // one's.
    m_process->setStandardOutputFile(logFile, QIODevice::Truncate);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Remembered for killProcessTree(), which has to end the processes the way they were started.
    m_inPidNamespace = geteuid() == 0;
    if (m_inPidNamespace) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) {
            *error = QStringLiteral("unshare (util-linux) is not installed");
            return false;
        }
        // In its own process namespace sshd is the first process: whatever it starts,
        // also remote commands whose connection is gone, ends with it.
        QStringList arguments{QStringLiteral("--pid"), QStringLiteral("--fork"),
                              QStringLiteral("--kill-child")};
        // exec puts sshd in the shell's place, so sshd keeps the shell's process id and is the
        // first process of the namespace.
        QString script = QStringLiteral("exec \"$@\"");
        if (m_privateVarLib) {
            arguments << QStringLiteral("--mount") << QStringLiteral("--propagation")
                      << QStringLiteral("private");
            // The mounts are made private first, so that the tmpfs does not spread to the rest of
            // the machine. The && chain keeps sshd from starting when either mount fails.
            script.prepend(QStringLiteral("mount --make-rprivate / && mount -t tmpfs tmpfs /var/lib && "));
        }
        // The last "sh" fills $0; the sshd command appended after it becomes "$@", starting with
        // the program's path.
        arguments << QStringLiteral("--") << QStringLiteral("/bin/sh") << QStringLiteral("-c") << script
                  << QStringLiteral("sh");
        m_process->start(unshare, arguments + sshdCommand);
    } else {
        m_process->start(sshdCommand.first(), sshdCommand.mid(1));
    }
    if (!m_process->waitForStarted(START_TIMEOUT_MS)) {
        *error = QStringLiteral("cannot start sshd: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < START_TIMEOUT_MS) {
        const QString log = serverLog();
        if (log.contains(QStringLiteral("Server listening on"))) {
            // Below unshare, processId() is unshare's own id, so the server is looked up as its
            // child. If the lookup finds none yet, the loop tries again.
            m_serverPid = m_inPidNamespace ? childOf(m_process->processId()) : m_process->processId();
            if (m_serverPid > 0)
                return true;
        }
        // The wait of 25 ms is also the pause between two looks at the log. The state is tested
        // first because waitForFinished() returns false for a process that has already ended.
        if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(25)) {
            // Read again, as sshd may have written its last message after the look above.
            const QString finalLog = serverLog();
            *portTaken = finalLog.contains(QStringLiteral("Address already in use"));
            *error = QStringLiteral("sshd ended (exit code %1): %2")
                         .arg(m_process->exitCode())
                         .arg(finalLog.trimmed());
            m_process.reset();
            return false;
        }
    }
    *error = QStringLiteral("sshd did not listen within %1 ms: %2").arg(START_TIMEOUT_MS).arg(serverLog());
    // Here sshd may still be running without having reported that it listens, so it is ended
    // before its QProcess goes.
    killProcessTree();
    m_process.reset();
    m_serverPid = 0;
    return false;
}

void SshServerFixture::killProcessTree()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    if (m_inPidNamespace) {
        // The kernel ends every process of the namespace with its first one, and
        // unshare collects it before it ends itself.
        if (m_serverPid > 0)
            ::kill(pid_t(m_serverPid), SIGKILL);
        // unshare waits for its child, so once it has finished the server is gone as well.
        if (m_serverPid > 0 && m_process->waitForFinished(COMMAND_TIMEOUT_MS))
            return;
        // Reached when the server's id is unknown or unshare did not finish in time. Ending
        // unshare also ends its child, because of --kill-child.
        signalProcess(*m_process, SIGKILL);
        m_process->waitForFinished(COMMAND_TIMEOUT_MS);
        return;
    }
    const qint64 root = m_process->processId();
    // Stop the whole tree first, so that no process forks a child we would not see
    // once its parent is gone. Remote commands that lost their connection before may
    // have left the tree already; only the process namespace catches those.
    ::kill(pid_t(root), SIGSTOP);
    QSet<qint64> stopped;
    // Repeats until a look finds nothing new. If the first round stops 51 and 52, but 52 forked 53
    // just before, the second round finds only 53 and the third none. The limit keeps the loop
    // finite.
    for (int round = 0; round < 20; ++round) {
        const QSet<qint64> fresh = descendantsOf(root) - stopped;
        if (fresh.isEmpty())
            break;
        for (const qint64 pid : fresh)
            ::kill(pid_t(pid), SIGSTOP);
        stopped += fresh;
    }
    // SIGKILL also ends stopped processes, so none of them needs to be continued first.
    for (const qint64 pid : qAsConst(stopped))
        ::kill(pid_t(pid), SIGKILL);
    signalProcess(*m_process, SIGKILL);
    m_process->waitForFinished(COMMAND_TIMEOUT_MS);
}

void SshServerFixture::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!m_process)
        return;
    killProcessTree();
    m_process.reset();
    m_serverPid = 0;
}

QByteArray SshServerFixture::runShell(const QString &script, const QStringList &arguments,
                                      const QByteArray &standardInput, int *exitCode)
{
    // Set before anything can fail, so each early return below reports -1.
    if (exitCode)
        *exitCode = -1;
    // The "sh" after the script is $0, and the arguments become $1 and up. Paths passed this way
    // are not parsed as shell code, so blanks and quotes in them do no harm.
    QStringList command{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")};
    command += arguments;
    QProcess process;
    if (m_privateVarLib) {
        // The namespace is found through the server's process id, so there is none to enter
        // without a running server.
        if (!isRunning())
            return QByteArray();
        process.start(QStringLiteral("nsenter"),
                      QStringList{QStringLiteral("-t"), QString::number(m_serverPid),
                                  QStringLiteral("-m"), QStringLiteral("--")}
                          + command);
    } else {
        process.start(command.first(), command.mid(1));
    }
    if (!process.waitForStarted(COMMAND_TIMEOUT_MS))
        return QByteArray();
    process.write(standardInput);
    // Signals the end of the input; without it a command such as cat would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(COMMAND_TIMEOUT_MS)) {
        process.kill();
        process.waitForFinished();
        return QByteArray();
    }
    // A command ended by a signal has no exit code of its own and stays at -1.
    if (exitCode && process.exitStatus() == QProcess::NormalExit)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

QByteArray SshServerFixture::runInServerNamespace(const QString &shellCommand, int *exitCode,
                                                  const QByteArray &standardInput)
{
    return runShell(shellCommand, {}, standardInput, exitCode);
}

bool SshServerFixture::writeFileInServerNamespace(const QString &path, const QByteArray &contents,
                                                  QString *error)
{
    int exitCode = -1;
    // For /var/lib/a/b the script creates /var/lib/a first and writes only if that worked. The
    // contents travel over standard input, so they may hold arbitrary bytes.
    runShell(QStringLiteral("mkdir -p \"$(dirname \"$1\")\" && cat > \"$1\""), {path}, contents, &exitCode);
    if (exitCode != 0 && error)
        *error = QStringLiteral("cannot write %1 in the server's namespace").arg(path);
    return exitCode == 0;
}

QByteArray SshServerFixture::readFileInServerNamespace(const QString &path, bool *ok)
{
    int exitCode = -1;
    // The -- keeps a path that starts with a dash from being read as an option.
    const QByteArray contents = runShell(QStringLiteral("cat -- \"$1\""), {path}, {}, &exitCode);
    // An empty result alone does not tell an empty file from a missing one; ok does.
    if (ok)
        *ok = exitCode == 0;
    return contents;
}

bool SshServerFixture::fileExistsInServerNamespace(const QString &path)
{
    int exitCode = -1;
    runShell(QStringLiteral("test -e \"$1\""), {path}, {}, &exitCode);
    // A check that could not run leaves -1 and so counts as "not there", as does a symbolic link
    // without a target.
    return exitCode == 0;
}

} // namespace TestSupport
