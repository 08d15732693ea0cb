// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "sshserverfixture.h"

#include <ssh/sshremoteprocessrunner.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

using QSsh::SshRemoteProcessRunner;
using TestSupport::SshServerFixture;

namespace {

// Drives SshRemoteProcessRunner against an SSH server that SshServerFixture starts on this
// machine, and checks what the runner reports for each remote command. A typical test builds a
// runner, attaches RunnerSpies to it, calls run(), and lets waitForOutcome() spin the event loop
// until processClosed or connectionError arrives. The tests share one server, one temporary
// directory and one known hosts file, set up in initTestCase(); tests that change shared settings
// put them back through scope guards. Leftover or forbidden processes are looked for in /proc, and
// commands that must not run are given a marker file to create. The fixture tests near the end
// start servers of their own.
const int SSH_TIMEOUT_MS = 30000;

// Every process's command line, with its arguments joined by blanks.
QHash<qint64, QByteArray> commandLines()
{
    // A process can exit between the directory listing and the open; the open then fails and the
    // process is left out of the result.
    QHash<qint64, QByteArray> lines;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        // Entries such as "self" or "meminfo" do not convert to a number, which is how they are
        // told from process folders.
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // The kernel ends each argument with a NUL byte. Turning these into blanks lets callers
        // search for text that spans several arguments, and also leaves a blank after the program
        // name, so "/usr/bin/ssh\0-p\0" becomes "/usr/bin/ssh -p ". The callers that test for the
        // prefix "/usr/bin/ssh " rely on that blank.
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (file.open(QIODevice::ReadOnly))
            lines.insert(pid, file.readAll().replace('\0', ' '));
    }
    return lines;
}

// Spies on every outcome signal of a runner.
struct RunnerSpies
{
    // Has to be constructed before run() is called, because a spy records only what is emitted
    // after it was connected. The runner must outlive the use of the spies, so the tests declare
    // it first.
    explicit RunnerSpies(SshRemoteProcessRunner *runner)
        : started(runner, &SshRemoteProcessRunner::processStarted)
        , closed(runner, &SshRemoteProcessRunner::processClosed)
        , connectionError(runner, &SshRemoteProcessRunner::connectionError)
    {
    }
    // Counts final results only. A start is not an outcome, so waiting on this value does not end
    // when the command has merely begun.
    int outcomes() const { return closed.count() + connectionError.count(); }

    QSignalSpy started;
    QSignalSpy closed;
    QSignalSpy connectionError;
};

} // namespace

// Qt Test calls the private slots in the order of their declaration, with initTestCase() first and
// cleanupTestCase() last. A slot ending in _data supplies the rows for the slot of the same name
// without the suffix, which then runs once per row and fetches the columns by name.
class tst_SshRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void exitCodeReachesProcessClosed_data();
    void exitCodeReachesProcessClosed();
    void remoteKilledBySignalIsCrash();
    void standardInputReachesRemoteCommand_data();
    void standardInputReachesRemoteCommand();
    void writtenSecretNeverOnACommandLine();
    void refusedPortIsConnectionError();
    void silentServerIsConnectionError();
    void keyFileIsNeverAnOption_data();
    void keyFileIsNeverAnOption();
    void destroyingRunningRunnerEndsEverything();
    void parameterValuesNeverBecomeOptions_data();
    void parameterValuesNeverBecomeOptions();
    void newHostKeyRecordedChangedKeyRefused();
    void missingSshClientIsConnectionError();
    void runAgainReplacesRunningCommand();

    void fixturePrivateVarLib();
    void fixtureStopEndsAbandonedRemoteCommands();
    void fixtureOtherLoopbackAddress();

private:
    // Returns false on a timeout instead of asserting, because a failed QVERIFY would only leave
    // this helper and not the test that called it. Callers therefore wrap it in QVERIFY2.
    bool waitForOutcome(const RunnerSpies &spies);

    // Shared by the tests that do not build their own fixture. Tests copy its parameters() and
    // alter the copy, so one test's bad host or port does not reach the next.
    SshServerFixture m_server;
    QTemporaryDir m_dir;
    // The value that tests restore after they have pointed the runner class at another file.
    QString m_knownHosts;
};

void tst_SshRunner::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    m_knownHosts = m_dir.filePath(QStringLiteral("settings/known_hosts"));
    // The setting belongs to the class, not to one runner, so it is made before any runner exists
    // and applies to those created later. It keeps the tests' host keys inside the temporary
    // directory.
    SshRemoteProcessRunner::setKnownHostsFile(m_knownHosts);
    QCOMPARE(SshRemoteProcessRunner::knownHostsFile(), m_knownHosts);
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void tst_SshRunner::cleanupTestCase()
{
    m_server.stop();
    QVERIFY(!m_server.isRunning());
}

bool tst_SshRunner::waitForOutcome(const RunnerSpies &spies)
{
    // Processes events while it waits, which the runner needs to deliver its signals, and returns
    // as soon as the first outcome is counted. Signals that would follow that outcome have not
    // necessarily been delivered yet.
    return QTest::qWaitFor([&spies] { return spies.outcomes() > 0; }, SSH_TIMEOUT_MS);
}

void tst_SshRunner::exitCodeReachesProcessClosed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("success") << "echo hello" << 0 << QByteArray("hello\n");
    QTest::newRow("false") << "false" << 1 << QByteArray();
    QTest::newRow("exit 3") << "echo partial; exit 3" << 3 << QByteArray("partial\n");
    // The remote shell has to do the parsing: printf reuses its format for each of the three
    // arguments, so "a  b" keeps both blanks, 'c;d' is not split at the semicolon, and $((1 + 1))
    // becomes 2. The result is "a  b|c;d|2|". Any extra or lost level of quoting on the way
    // changes this text.
    QTest::newRow("quotes, blanks and semicolons reach the remote shell unchanged")
        << "printf '%s|' \"a  b\" 'c;d' \"$((1 + 1))\"" << 0 << QByteArray("a  b|c;d|2|");
}

void tst_SshRunner::exitCodeReachesProcessClosed()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    runner.run(command, m_server.parameters(), QProcess::ManagedInputChannel);
    QCOMPARE(runner.command(), command);
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    // Checked before the exit code, so that a failed connection is reported with its own message
    // and not as a wrong number.
    QVERIFY2(spies.connectionError.isEmpty(), qPrintable(runner.lastConnectionErrorString()));
    QCOMPARE(spies.started.count(), 1);
    QCOMPARE(spies.closed.count(), 1);
    // The exit code has a meaning only after a normal exit, hence the order of these two checks.
    QCOMPARE(runner.processExitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.processExitCode(), exitCode);
    // Nothing has read the output so far, so the runner must still hold all of it after the
    // process has closed.
    QCOMPARE(runner.readAllStandardOutput(), output);
    QVERIFY(!runner.isProcessRunning());
}

void tst_SshRunner::remoteKilledBySignalIsCrash()
{
    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    // $$ is the process id of the remote shell, so the shell kills itself. This must arrive as
    // processClosed with CrashExit: the connection worked, and only the command died.
    runner.run(QStringLiteral("kill -9 $$"), m_server.parameters());
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QVERIFY2(spies.connectionError.isEmpty(), qPrintable(runner.lastConnectionErrorString()));
    QCOMPARE(runner.processExitStatus(), QProcess::CrashExit);
}

void tst_SshRunner::standardInputReachesRemoteCommand_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    // read drops the line feed and test compares what is left, and its status becomes the exit
    // code: "secret\n" gives 0, while "guess\n" and "\n" give 1. The line feed is required, since
    // read waits for it and the test does not close the input.
    QTest::newRow("expected line") << QByteArray("secret\n") << 0;
    QTest::newRow("other line") << QByteArray("guess\n") << 1;
    QTest::newRow("empty line") << QByteArray("\n") << 1;
}

void tst_SshRunner::standardInputReachesRemoteCommand()
{
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    // As the set-up page does: the data goes out once the process has started.
    connect(&runner, &SshRemoteProcessRunner::processStarted, &runner,
            [&runner, input] { runner.writeDataToProcess(input); });
    runner.run(QStringLiteral("read line; test \"$line\" = secret"), m_server.parameters(),
               QProcess::ManagedInputChannel);
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QVERIFY2(spies.connectionError.isEmpty(), qPrintable(runner.lastConnectionErrorString()));
    QCOMPARE(runner.processExitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.processExitCode(), exitCode);
}

void tst_SshRunner::writtenSecretNeverOnACommandLine()
{
    // A fresh random value for each run, so a match in the process scan cannot stem from some
    // unrelated process.
    const QByteArray secret = QUuid::createUuid().toByteArray(QUuid::Id128);
    // The remote side answers with this digest, which proves that the value arrived without
    // sending it back. The command prints the line through printf '%s', without a line feed,
    // because the hash here covers the bare value.
    const QByteArray digest = QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex();

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    QByteArray output;
    // Output may come in several pieces, so it is collected and searched as a whole.
    connect(&runner, &SshRemoteProcessRunner::readyReadStandardOutput, &runner,
            [&runner, &output] { output += runner.readAllStandardOutput(); });
    connect(&runner, &SshRemoteProcessRunner::processStarted, &runner,
            [&runner, secret] { runner.writeDataToProcess(secret + '\n'); });
    // The remote command proves it got the secret, then waits on its input again.
    runner.run(QStringLiteral("read line; printf '%s' \"$line\" | sha256sum; read go; test \"$go\" = go"),
               m_server.parameters());
    // Also stops at an outcome, so that a failed connection ends the wait at once; the next check
    // then tells the two cases apart.
    QVERIFY2(QTest::qWaitFor([&] { return output.contains(digest) || spies.outcomes() > 0; },
                             SSH_TIMEOUT_MS),
             "the remote command did not receive the secret");
    QVERIFY2(output.contains(digest), output.constData());
    // The remote command is now blocked in its second read, which keeps the client alive while the
    // processes are scanned.
    QVERIFY(runner.isProcessRunning());

    const QHash<qint64, QByteArray> lines = commandLines();
    bool sawSsh = false;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        QVERIFY2(!it.value().contains(secret),
                 qPrintable(QStringLiteral("process %1 has the secret on its command line: %2")
                                .arg(it.key()).arg(QString::fromLocal8Bit(it.value()))));
        // Guards against an empty or incomplete scan: some process must show the text of the
        // remote command, or finding no secret would prove nothing.
        sawSsh = sawSsh || it.value().contains("sha256sum; read go");
    }
    QVERIFY2(sawSsh, "the scan did not see the ssh client");

    // Releases the second read; "go" satisfies the final test, so the exit code is 0.
    runner.writeDataToProcess("go\n");
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QCOMPARE(runner.processExitCode(), 0);
}

void tst_SshRunner::refusedPortIsConnectionError()
{
    // Bound but not listening: refused, and no other process can take the port meanwhile.
    QTcpSocket holder;
    // Port 0 lets the system pick a free port, which localPort() then returns. The socket must
    // stay in scope until the outcome has arrived, since it is what reserves the port.
    QVERIFY2(holder.bind(QHostAddress(m_server.host()), 0, QAbstractSocket::DontShareAddress),
             qPrintable(holder.errorString()));
    QSsh::SshConnectionParameters parameters = m_server.parameters();
    parameters.setPort(holder.localPort());

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    runner.run(QStringLiteral("true"), parameters);
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QCOMPARE(spies.connectionError.count(), 1);
    QCOMPARE(spies.closed.count(), 0);
    const QString message = runner.lastConnectionErrorString();
    QVERIFY2(message.contains(QStringLiteral("Connection refused")), qPrintable(message));
    // Messages are compared with their trimmed form: the line break that ends ssh's error output
    // must not reach the user's message.
    QVERIFY2(message == message.trimmed(), qPrintable(message));
}

void tst_SshRunner::silentServerIsConnectionError()
{
    // Accepts connections but never says a word: ssh must give up, not hang.
    QTcpServer silent;
    QVERIFY2(silent.listen(QHostAddress(m_server.host()), 0), qPrintable(silent.errorString()));
    QSsh::SshConnectionParameters parameters = m_server.parameters();
    parameters.setPort(silent.serverPort());
    // Must run out well before SSH_TIMEOUT_MS, so that the wait ends with the runner's own error
    // and not with a timeout of the test.
    parameters.timeout = 2;

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    runner.run(QStringLiteral("true"), parameters);
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QCOMPARE(spies.connectionError.count(), 1);
    QCOMPARE(spies.closed.count(), 0);
    const QString message = runner.lastConnectionErrorString();
    QVERIFY2(message.contains(QStringLiteral("timed out")), qPrintable(message));
    QVERIFY(!runner.isProcessRunning());
}

void tst_SshRunner::keyFileIsNeverAnOption_data()
{
    QTest::addColumn<QString>("keyFolder");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<bool>("connects");

    // Exists only if one of the values below was executed as a proxy command. The test function
    // builds the same path again, so both names must stay equal.
    const QString marker = m_dir.filePath(QStringLiteral("key-proxy-command-ran"));
    QTest::newRow("option with blank") << QString() << "-oProxyCommand=touch " + marker << false;
    QTest::newRow("option without blank") << QString() << QStringLiteral("-F/dev/null") << false;
    // Placed unescaped between double quotes, this value would close them after "k" and leave
    // ProxyCommand as a second option.
    QTest::newRow("quote that would end the value")
        << QString() << "k\" ProxyCommand=\"touch " + marker << false;
    // ssh expands %-tokens and ~ in key files; the path must reach it literally.
    QTest::newRow("token and blank in the folder") << QStringLiteral("keys %d %%") << QString()
                                                   << true;
    QTest::newRow("quote and backslash in the folder") << QStringLiteral("keys \"q\" \\b")
                                                       << QString() << true;
}

void tst_SshRunner::keyFileIsNeverAnOption()
{
    QFETCH(QString, keyFolder);
    QFETCH(QString, keyFile);
    QFETCH(bool, connects);
    const QString marker = m_dir.filePath(QStringLiteral("key-proxy-command-ran"));

    // Rows with a folder get a real copy of the client key there and must connect; the other rows
    // pass their keyFile text on as it is.
    if (!keyFolder.isEmpty()) {
        const QString folder = m_dir.filePath(keyFolder);
        QVERIFY(QDir().mkpath(folder));
        keyFile = folder + QStringLiteral("/client_key");
        // QFile::copy() does not overwrite an existing file, so an older copy would make it fail.
        QFile::remove(keyFile);
        QVERIFY(QFile::copy(m_server.clientKeyFile(), keyFile));
        // ssh ignores a private key that others can read, so the copy is limited to its owner.
        QVERIFY(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner));
    }
    QSsh::SshConnectionParameters parameters = m_server.parameters();
    parameters.privateKeyFile = keyFile;

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    runner.run(QStringLiteral("echo connected"), parameters);
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    // Applies to both kinds of rows, so it comes before they part.
    QVERIFY2(!QFile::exists(marker), "a key file value ran a command");
    if (connects) {
        QVERIFY2(spies.connectionError.isEmpty(), qPrintable(runner.lastConnectionErrorString()));
        QCOMPARE(runner.processExitCode(), 0);
        QCOMPARE(runner.readAllStandardOutput(), QByteArray("connected\n"));
    } else {
        QCOMPARE(spies.connectionError.count(), 1);
        QCOMPARE(spies.closed.count(), 0);
        // This message comes from authentication, so the value was taken as a key file that gave
        // no usable key, and the client still reached the server.
        QVERIFY2(runner.lastConnectionErrorString().contains(QStringLiteral("Permission denied")),
                 qPrintable(runner.lastConnectionErrorString()));
    }
}

void tst_SshRunner::destroyingRunningRunnerEndsEverything()
{
    // Passed as an argument to ":", which does nothing with it. Its one use is to make the
    // processes of this test recognisable by their command lines.
    const QString marker = QUuid::createUuid().toString(QUuid::Id128);
    auto runner = std::make_unique<SshRemoteProcessRunner>();
    // Declared after the runner, so if a check fails early it is destroyed first and cuts the
    // connections before the runner goes. Otherwise the lambdas could touch local variables that
    // no longer exist.
    QObject receiver;
    // An outcome signal is counted whenever it comes, output only once destroyed is set. The first
    // comparison with 0 thus also shows that the command had not ended before the runner was
    // destroyed.
    int signalsAfterDestruction = 0;
    bool destroyed = false;
    bool remoteRunning = false;
    connect(runner.get(), &SshRemoteProcessRunner::readyReadStandardOutput, &receiver, [&] {
        remoteRunning = true;
        if (destroyed)
            ++signalsAfterDestruction;
    });
    connect(runner.get(), &SshRemoteProcessRunner::processClosed, &receiver,
            [&] { ++signalsAfterDestruction; });
    connect(runner.get(), &SshRemoteProcessRunner::connectionError, &receiver,
            [&] { ++signalsAfterDestruction; });
    runner->run(QStringLiteral("echo running; sleep 30; : %1").arg(marker), m_server.parameters());
    QVERIFY2(QTest::qWaitFor([&] { return remoteRunning || signalsAfterDestruction > 0; }, SSH_TIMEOUT_MS),
             "the remote command did not start");
    QCOMPARE(signalsAfterDestruction, 0);

    qint64 sshPid = 0;
    const QHash<qint64, QByteArray> lines = commandLines();
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        // The remote shell carries the marker as well, because the server runs on the same
        // machine. The program path with its trailing blank singles out the client.
        if (it.value().contains(marker.toLatin1()) && it.value().startsWith(QByteArray("/usr/bin/ssh ")))
            sshPid = it.key();
    }
    QVERIFY2(sshPid > 0, "no ssh client process found");

    runner.reset();
    destroyed = true;
    // Looked up without any wait, so the destructor must have ended the client and collected its
    // exit status before it returned; a process that is dead but not yet waited for still has its
    // /proc entry.
    QVERIFY2(!QFile::exists(QStringLiteral("/proc/%1").arg(sshPid)), "the ssh client still runs");
    // Give stray queued signals a chance to arrive.
    QTest::qWait(200);
    QCOMPARE(signalsAfterDestruction, 0);
}

void tst_SshRunner::parameterValuesNeverBecomeOptions_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");

    // Each row spoils one value and takes the other from the running server, so a refusal can be
    // put down to the spoiled one.
    const QString marker = m_dir.filePath(QStringLiteral("proxy-command-ran"));
    const QString user = m_server.userName();
    QTest::newRow("host: option with blank") << "-oProxyCommand=touch " + marker << user;
    QTest::newRow("host: option") << QStringLiteral("-oProxyCommand=true") << user;
    // As an option, -V makes ssh print its version and exit with 0, which could pass for a command
    // that succeeded.
    QTest::newRow("host: version flag") << QStringLiteral("-V") << user;
    QTest::newRow("host: empty") << QString() << user;
    QTest::newRow("user: option") << m_server.host() << "-oProxyCommand=touch " + marker;
    QTest::newRow("user: blank inside") << m_server.host() << QStringLiteral("root x");
    QTest::newRow("user: line feed") << m_server.host() << QStringLiteral("root\nx");
    QTest::newRow("user: option without blank") << m_server.host() << QStringLiteral("-F/dev/null");
}

void tst_SshRunner::parameterValuesNeverBecomeOptions()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    const QString marker = m_dir.filePath(QStringLiteral("proxy-command-ran"));

    QSsh::SshConnectionParameters parameters = m_server.parameters();
    parameters.setHost(host);
    parameters.setUserName(user);

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    // The remote command creates the same marker as the proxy command rows, so one check covers
    // both ways in which something could have run.
    runner.run(QStringLiteral("touch %1").arg(marker), parameters);
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QCOMPARE(spies.connectionError.count(), 1);
    // No start may be reported either: these values have to end as a connection error and nothing
    // else.
    QCOMPARE(spies.started.count(), 0);
    QCOMPARE(spies.closed.count(), 0);
    QVERIFY2(!runner.lastConnectionErrorString().isEmpty(), "no message");
    QVERIFY2(!QFile::exists(marker), "a value from the parameters ran a command");
}

void tst_SshRunner::newHostKeyRecordedChangedKeyRefused()
{
    // Blanks and "%" in the folder must survive ssh's option parsing and token expansion.
    const QString knownHosts = m_dir.filePath(QStringLiteral("a folder %d/known_hosts"));
    SshRemoteProcessRunner::setKnownHostsFile(knownHosts);
    // Runs on every return from the test, including a failed check, so later tests get the shared
    // file back.
    auto restore = qScopeGuard([this] { SshRemoteProcessRunner::setKnownHostsFile(m_knownHosts); });

    // A public key line consists of type, key data and comment, separated by blanks; field 1 is
    // the key data. It is searched for by itself because ssh can store host names in hashed form,
    // while the key data stays readable.
    const QString hostKeyBlob = m_server.hostPublicKey().section(QLatin1Char(' '), 1, 1);
    QVERIFY(!hostKeyBlob.isEmpty());
    {
        SshRemoteProcessRunner runner;
        RunnerSpies spies(&runner);
        // The file holds no entry for the server yet, so this first connection must accept the
        // unknown key and record it.
        runner.run(QStringLiteral("true"), m_server.parameters());
        QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
        QVERIFY2(spies.connectionError.isEmpty(), qPrintable(runner.lastConnectionErrorString()));
        QCOMPARE(runner.processExitCode(), 0);
    }
    QFile file(knownHosts);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(knownHosts + ": " + file.errorString()));
    QVERIFY2(file.readAll().contains(hostKeyBlob.toLatin1()), "the new host key was not recorded");
    file.close();

    // The same host and port now claim another key.
    QString error;
    const QString otherKey = m_dir.filePath(QStringLiteral("other_host_key"));
    QVERIFY2(SshServerFixture::generateKey(otherKey, &error), qPrintable(error));
    QFile otherPublic(otherKey + QLatin1String(".pub"));
    QVERIFY(otherPublic.open(QIODevice::ReadOnly));
    // Writes an entry in ssh's own form for a host with a port, "[host]:port type key". Fields 0
    // to 1 of the public key file are its type and key data; the comment is left out.
    const QString otherLine = QStringLiteral("[%1]:%2 %3\n")
                                  .arg(m_server.host())
                                  .arg(m_server.port())
                                  .arg(QString::fromLatin1(otherPublic.readAll()).section(QLatin1Char(' '), 0, 1));
    // Truncating removes the entry just recorded. Were it kept beside the new line, the server's
    // real key would still be found and accepted.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(otherLine.toLatin1());
    file.close();

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    const QString marker = m_dir.filePath(QStringLiteral("ran-despite-changed-key"));
    runner.run(QStringLiteral("touch %1").arg(marker), m_server.parameters());
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QCOMPARE(spies.connectionError.count(), 1);
    QCOMPARE(spies.closed.count(), 0);
    const QString message = runner.lastConnectionErrorString();
    QVERIFY2(message.contains(QStringLiteral("Host key verification failed")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED")), qPrintable(message));
    QVERIFY(!QFile::exists(marker));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The refused key must be neither added to the file nor put in place of the stored one.
    QCOMPARE(QString::fromLatin1(file.readAll()), otherLine);
}

void tst_SshRunner::missingSshClientIsConnectionError()
{
    const QByteArray path = qgetenv("PATH");
    // The temporary directory holds no ssh program, so the search for one through PATH fails.
    qputenv("PATH", m_dir.path().toLocal8Bit());
    // PATH belongs to the whole process; without this, the later tests would find no ssh either.
    auto restore = qScopeGuard([path] { qputenv("PATH", path); });

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    runner.run(QStringLiteral("true"), m_server.parameters());
    QCOMPARE(spies.connectionError.count(), 0); // reported later, never from inside run()
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QCOMPARE(spies.connectionError.count(), 1);
    QCOMPARE(spies.started.count(), 0);
    QVERIFY2(runner.lastConnectionErrorString().contains(QStringLiteral("\"ssh\"")),
             qPrintable(runner.lastConnectionErrorString()));
}

void tst_SshRunner::runAgainReplacesRunningCommand()
{
    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    runner.run(QStringLiteral("sleep 30"), m_server.parameters());
    // The first command has to be running before the second run(), or the test would not cover the
    // replacement.
    QVERIFY(spies.started.wait(SSH_TIMEOUT_MS));
    runner.run(QStringLiteral("exit 4"), m_server.parameters());
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    // The replaced command must not report its own end. A processClosed from it would satisfy
    // waitForOutcome() too early, or raise this count to 2.
    QCOMPARE(spies.closed.count(), 1);
    QCOMPARE(runner.processExitCode(), 4);
    QCOMPARE(runner.command(), QStringLiteral("exit 4"));
}

void tst_SshRunner::fixturePrivateVarLib()
{
    SshServerFixture server;
    // This setting and the stub below are made before start(), while files inside the server's
    // namespace are written after it.
    server.setPrivateVarLib(true);
    QString error;
    QVERIFY2(server.writeBashShStub(&error), qPrintable(error));
    QVERIFY2(server.start(&error), qPrintable(error));
    // The random part keeps the folder from matching a real one, so the later check for its
    // absence on the machine is meaningful.
    const QString folder = QStringLiteral("/var/lib/tavorin-fixture-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    // The remote command reads this file first and joins the rest with "&&", so a missing seed
    // gives a non-zero exit code and no output file.
    QVERIFY2(server.writeFileInServerNamespace(folder + "/seed", "seeded\n", &error), qPrintable(error));

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    // The remote "sh" is bash, so echo -en works as on the device.
    runner.run(QStringLiteral("cat %1/seed >/dev/null && sh -c \"echo -en 'a\\nb\\n' > %1/out\"").arg(folder),
               server.parameters());
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QVERIFY2(spies.connectionError.isEmpty(), qPrintable(runner.lastConnectionErrorString()));
    QCOMPARE(runner.processExitCode(), 0);

    bool ok = false;
    // With -e, echo turns each \n into a line feed, and with -n it adds none of its own, so the
    // file holds exactly "a\nb\n". A shell whose echo lacks these options would write other text.
    QCOMPARE(server.readFileInServerNamespace(folder + "/out", &ok), QByteArray("a\nb\n"));
    QVERIFY(ok);
    QVERIFY(server.fileExistsInServerNamespace(folder + "/seed"));
    QVERIFY2(!QFile::exists(folder), "the remote command wrote to the machine's /var/lib");
    int exitCode = -1;
    // "/var/lib/" has 9 characters, so mid(9) leaves the bare folder name. As the whole output of
    // ls, it shows that the private directory contains nothing from the machine's own.
    QCOMPARE(server.runInServerNamespace(QStringLiteral("ls /var/lib"), &exitCode).trimmed(),
             folder.mid(9).toLatin1());
    QCOMPARE(exitCode, 0);

    // stop() ends the remote commands too.
    const qint64 sshd = server.serverProcessId();
    QVERIFY(sshd > 0);
    server.stop();
    QVERIFY(!server.isRunning());
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(sshd)));
}

void tst_SshRunner::fixtureStopEndsAbandonedRemoteCommands()
{
    SshServerFixture server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::Id128);
    // Counts the processes that carry the marker, without the local ssh client, whose command line
    // contains it too.
    auto remoteProcesses = [&marker] {
        int count = 0;
        const QHash<qint64, QByteArray> lines = commandLines();
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            if (it.value().contains(marker) && !it.value().startsWith("/usr/bin/ssh "))
                ++count;
        }
        return count;
    };
    {
        SshRemoteProcessRunner runner;
        RunnerSpies spies(&runner);
        runner.run(QStringLiteral("sleep 60; : %1").arg(QString::fromLatin1(marker)), server.parameters());
        QVERIFY(spies.started.wait(SSH_TIMEOUT_MS));
        // Polled, since the remote shell may show up in /proc slightly later than the start is
        // reported. The block then ends and destroys the runner together with its client.
        QTRY_VERIFY_WITH_TIMEOUT(remoteProcesses() > 0, SSH_TIMEOUT_MS);
    }
    // The client is gone; the remote shell lives on until the server stops.
    QVERIFY(remoteProcesses() > 0);
    server.stop();
    // The 60 second sleep outlasts the 30 second limit, so the count is expected to reach 0
    // through stop() and not because the command finished. Processes may need a moment to vanish,
    // hence the polling.
    QTRY_COMPARE_WITH_TIMEOUT(remoteProcesses(), 0, SSH_TIMEOUT_MS);
}

void tst_SshRunner::fixtureOtherLoopbackAddress()
{
    SshServerFixture refused;
    refused.setListenAddress(QStringLiteral("192.168.1.1"));
    QString error;
    // start() must fail and give its reason in error; the next check looks for the word "loopback"
    // there.
    QVERIFY2(!refused.start(&error), "a fixture listened outside the loopback range");
    QVERIFY2(error.contains(QStringLiteral("loopback")), qPrintable(error));

    SshServerFixture server;
    server.setListenAddress(QStringLiteral("127.0.0.2"));
    QVERIFY2(server.start(&error), qPrintable(error));
    QCOMPARE(server.host(), QStringLiteral("127.0.0.2"));
    // The address and port stand in the bracketed form that ssh uses in known hosts files,
    // followed by the key type, so the line must follow the chosen listen address.
    QVERIFY(server.knownHostsLine().startsWith(QStringLiteral("[127.0.0.2]:%1 ssh-ed25519 ").arg(server.port())));

    SshRemoteProcessRunner runner;
    RunnerSpies spies(&runner);
    runner.run(QStringLiteral("exit 7"), server.parameters());
    QVERIFY2(waitForOutcome(spies), "no outcome from the runner");
    QVERIFY2(spies.connectionError.isEmpty(), qPrintable(runner.lastConnectionErrorString()));
    QCOMPARE(runner.processExitCode(), 7);
}

// Supplies main() with a QCoreApplication, which gives the tests an event loop without needing a
// display.
QTEST_GUILESS_MAIN(tst_SshRunner)

#include "tst_sshrunner.moc"
