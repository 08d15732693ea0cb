// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "sshremoteprocessrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

namespace QSsh {

namespace {

// Runs a remote command by starting the installed ssh client as a QProcess and turning its end
// into a signal. run() cancels any earlier run, checks the names and the client, then builds the
// arguments, connects the handlers and starts the process. Private holds the state that handlers
// and getters share: runId tells runs apart, and callbackDepth tells whether a signal is being
// emitted. The finished handler reads ssh's own log to choose between connectionError() and
// processClosed().
const int SSH_ERROR_EXIT_CODE = 255;
const int MAX_KEPT_STDERR = 64 * 1024;

// One value shared by all runners. It holds only what setKnownHostsFile() was given; while it is
// empty, knownHostsFile() works out the default path.
QString &knownHostsFileName()
{
    static QString fileName;
    return fileName;
}

// ssh expands %-tokens in file options; a literal "%" is written "%%".
QString escapeTokens(QString path)
{
    return path.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// A value in ssh's configuration syntax, quoted so that blanks stay part of it.
QString configQuoted(const QString &path)
{
    QString quoted = escapeTokens(path);
    // Backslashes go before quotes, or the backslash added for a quote would be doubled too: a"b
    // must become a\"b, not a\\"b.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool isUnsafeChar(QChar c)
{
    return c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f
           || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

// Lets a refused value be quoted in an error message: a line break in it, for instance, becomes
// the replacement character.
QString printable(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// ssh's log minus the note that a new host key was recorded.
QString sshMessages(const QByteArray &log)
{
    QStringList lines;
    for (const QString &line : QString::fromLocal8Bit(log).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // If that note is all the log holds, the result is empty, which the finished handler takes
        // to mean that ssh reported no failure.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("Warning: Permanently added")))
            continue;
        lines.append(trimmed);
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace

class SshRemoteProcessRunner::Private
{
public:
    // Owned by the runner without a QObject parent; cancel() deletes it. It stays set after the
    // process ends, so late output can still be read.
    QProcess *process = nullptr;
    std::unique_ptr<QTemporaryDir> logDir;
    QString command;
    QString lastConnectionErrorString;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    // Standard error is stored twice: this copy is emptied by readAllStandardError(), while
    // keptStderr keeps the tail for an error message.
    QByteArray pendingStderr;
    QByteArray keptStderr;
    quint64 runId = 0;
    int callbackDepth = 0;
};

SshRemoteProcessRunner::SshRemoteProcessRunner(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

SshRemoteProcessRunner::~SshRemoteProcessRunner()
{
    cancel();
}

// Returns an empty string when the value is accepted, otherwise the reason. run() skips it for an
// empty user name, so the first message can speak of the host.
static QString checkName(const QString &value, bool isHost)
{
    if (value.isEmpty())
        return SshRemoteProcessRunner::tr("No SSH host is set.");
    const QString what = isHost ? SshRemoteProcessRunner::tr("SSH host")
                                : SshRemoteProcessRunner::tr("SSH user name");
    if (value.startsWith(QLatin1Char('-')))
        return SshRemoteProcessRunner::tr("The %1 \"%2\" begins with \"-\" and is refused.")
            .arg(what, printable(value));
    if (std::any_of(value.cbegin(), value.cend(), isUnsafeChar))
        return SshRemoteProcessRunner::tr("The %1 \"%2\" contains blanks or control characters and is refused.")
            .arg(what, printable(value));
    // ssh would read "user@host" out of a host value.
    if (isHost && value.contains(QLatin1Char('@')))
        return SshRemoteProcessRunner::tr("The %1 \"%2\" contains \"@\" and is refused.")
            .arg(what, printable(value));
    return QString();
}

void SshRemoteProcessRunner::run(const QString &command, const SshConnectionParameters &sshParams,
                                 QProcess::InputChannelMode inputMode)
{
    // Also raises runId, which silences a failure still queued by the previous run.
    cancel();
    d->command = command;
    d->lastConnectionErrorString.clear();
    d->exitStatus = QProcess::NormalExit;
    d->exitCode = -1;
    d->pendingStderr.clear();
    d->keptStderr.clear();

    const QString host = sshParams.host();
    QString error = checkName(host, true);
    const QString user = sshParams.userName();
    if (error.isEmpty() && !user.isEmpty())
        error = checkName(user, false);

    const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
    if (error.isEmpty() && ssh.isEmpty())
        error = tr("The SSH client \"ssh\" was not found.");

    if (error.isEmpty()) {
        // A fresh folder for each run; replacing the old one removes it with its log, so no
        // earlier messages can be read as this run's.
        d->logDir.reset(new QTemporaryDir);
        if (!d->logDir->isValid())
            error = tr("Cannot create a temporary folder for the SSH client: %1")
                        .arg(d->logDir->errorString());
    }
    if (!error.isEmpty()) {
        // run() returns at once; the outcome always arrives through a signal.
        d->lastConnectionErrorString = error;
        // If run() or cancel() is called before the event loop delivers this, the ids differ and
        // the outdated failure is dropped.
        const quint64 id = d->runId;
        QMetaObject::invokeMethod(this, [this, id] {
            if (id == d->runId)
                emit connectionError();
        }, Qt::QueuedConnection);
        return;
    }

    const QString knownHosts = knownHostsFile();
    QDir().mkpath(QFileInfo(knownHosts).absolutePath());

    QStringList arguments;
    // The log file keeps ssh's messages apart for the finished handler. BatchMode makes ssh fail
    // instead of waiting for a password nobody is asked for.
    arguments << QStringLiteral("-E") << d->logDir->filePath(QStringLiteral("ssh.log"))
              << QStringLiteral("-o") << QStringLiteral("BatchMode=yes")
              << QStringLiteral("-o") << QStringLiteral("StrictHostKeyChecking=accept-new")
              << QStringLiteral("-o") << QStringLiteral("UserKnownHostsFile=") + configQuoted(knownHosts);
    if (sshParams.timeout > 0)
        arguments << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(sshParams.timeout);
    // port() is -1 when none was set; ssh then picks the port itself.
    if (sshParams.port() > 0)
        arguments << QStringLiteral("-p") << QString::number(sshParams.port());
    // Not "-i": ssh checks that option's path before expanding its %-tokens, so a path
    // holding "%" could be given neither escaped nor as it is.
    if (!sshParams.privateKeyFile.isEmpty()) {
        arguments << QStringLiteral("-o")
                  << QStringLiteral("IdentityFile=") + configQuoted(sshParams.privateKeyFile)
                  << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes");
    }
    if (!user.isEmpty())
        arguments << QStringLiteral("-l") << user;
    // What follows "--" is not read as options, so a command beginning with "-" stays a command.
    arguments << QStringLiteral("--") << host << command;

    auto process = new QProcess;
    d->process = process;
    process->setInputChannelMode(inputMode);
    const quint64 id = d->runId;

    // Each handler may see this runner destroyed by a receiver of its signal.
    auto guarded = [this](auto emitter) {
        // A receiver may delete the runner, and d with it; the pointer is then null and the
        // counter must not be touched. Until then a raised counter makes cancel() put off deleting
        // the process that is still emitting.
        QPointer<SshRemoteProcessRunner> self(this);
        ++d->callbackDepth;
        emitter();
        if (self)
            --d->callbackDepth;
    };
    connect(process, &QProcess::started, this, [guarded, this] {
        guarded([this] { emit processStarted(); });
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [guarded, this] {
        guarded([this] { emit readyReadStandardOutput(); });
    });
    connect(process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray data = d->process->readAllStandardError();
        d->pendingStderr.append(data);
        d->keptStderr.append(data);
        // Drops the oldest bytes: of 70000 the first 4464 go and 65536 stay.
        if (d->keptStderr.size() > MAX_KEPT_STDERR)
            d->keptStderr.remove(0, d->keptStderr.size() - MAX_KEPT_STDERR);
    });
    connect(process, &QProcess::errorOccurred, this, [guarded, this, ssh, id](QProcess::ProcessError e) {
        // After a failed start QProcess emits no finished(), so it is reported here. A crash does
        // reach finished() and would otherwise be reported twice.
        if (e != QProcess::FailedToStart || id != d->runId)
            return;
        d->lastConnectionErrorString = tr("Cannot start the SSH client \"%1\": %2")
                                           .arg(ssh, d->process->errorString());
        guarded([this] { emit connectionError(); });
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [guarded, this](int exitCode, QProcess::ExitStatus exitStatus) {
        const QString logFile = d->logDir->filePath(QStringLiteral("ssh.log"));
        QFile log(logFile);
        const bool logStarted = log.open(QIODevice::ReadOnly);
        const QString messages = logStarted ? sshMessages(log.readAll()) : QString();

        QString error;
        if (exitStatus == QProcess::NormalExit && exitCode == SSH_ERROR_EXIT_CODE) {
            // Before ssh opens its log it reports on standard error.
            QString message = logStarted ? messages : QString::fromLocal8Bit(d->keptStderr).trimmed();
            // Only without a log is a message made up; an empty log must fall through to the
            // remote command's case below.
            if (!logStarted && message.isEmpty())
                message = tr("The SSH client ended with exit code %1.").arg(exitCode);
            if (!message.isEmpty()) {
                d->lastConnectionErrorString = message;
                guarded([this] { emit connectionError(); });
                return;
            }
            // ssh gives 255 without a message of its own when the remote command was
            // killed by a signal (or exited with 255 itself, which looks the same).
            d->exitStatus = QProcess::CrashExit;
            d->exitCode = exitCode;
            error = tr("The remote process ended without an exit status.");
        } else {
            d->exitStatus = exitStatus;
            d->exitCode = exitCode;
            if (exitStatus == QProcess::CrashExit)
                error = tr("The SSH client crashed.");
        }
        // The error text is empty for a normal end whatever the code: a command that exits with 3
        // gives processClosed("") and processExitCode() 3.
        guarded([this, error] { emit processClosed(error); });
    });

    // Comes last, so that the handlers are in place before the process can signal anything.
    process->start(ssh, arguments);
}

QString SshRemoteProcessRunner::command() const
{
    return d->command;
}

bool SshRemoteProcessRunner::isProcessRunning() const
{
    // A process that is still starting counts as running, so data written right after run() is
    // passed on.
    return d->process && d->process->state() != QProcess::NotRunning;
}

void SshRemoteProcessRunner::writeDataToProcess(const QByteArray &data)
{
    if (isProcessRunning())
        d->process->write(data);
}

void SshRemoteProcessRunner::cancel()
{
    // Raised even without a process, because a queued connectionError() may be all there is to
    // cancel.
    ++d->runId;
    QProcess *process = d->process;
    if (!process)
        return;
    d->process = nullptr;
    // Cut off before the kill, so a cancelled run emits neither processClosed() nor
    // connectionError().
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Blocks the caller for up to five seconds.
        process->waitForFinished(5000);
    }
    // The process may be the one whose signal is being handled right now.
    if (d->callbackDepth > 0)
        process->deleteLater();
    else
        delete process;
}

QString SshRemoteProcessRunner::lastConnectionErrorString() const
{
    return d->lastConnectionErrorString;
}

QProcess::ExitStatus SshRemoteProcessRunner::processExitStatus() const
{
    return d->exitStatus;
}

int SshRemoteProcessRunner::processExitCode() const
{
    // Stays -1 until the command has closed, also after a connection failure.
    return d->exitCode;
}

QByteArray SshRemoteProcessRunner::readAllStandardOutput()
{
    return d->process ? d->process->readAllStandardOutput() : QByteArray();
}

QByteArray SshRemoteProcessRunner::readAllStandardError()
{
    QByteArray data;
    // Swapping hands over the stored bytes and empties the buffer, so each byte is returned once.
    data.swap(d->pendingStderr);
    return data;
}

void SshRemoteProcessRunner::setKnownHostsFile(const QString &fileName)
{
    // Takes effect with the next run(); an empty name brings back the default path.
    knownHostsFileName() = fileName;
}

QString SshRemoteProcessRunner::knownHostsFile()
{
    if (!knownHostsFileName().isEmpty())
        return knownHostsFileName();
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
           + QLatin1String("/known_hosts");
}

} // namespace QSsh
