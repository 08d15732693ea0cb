// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "hostrun.h"

#include "../benchsupport.h"

#include "settings.h"
#include "testcertificate.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace HostBench {

// Sets up, runs and ends one host process for a scenario, and reads figures about processes from
// /proc. start() writes the certificate, settings, device list and plug-in links into the
// temporary folder, launches the host on them, then waits first for the driver's reply and next
// for the server's port. After that command() talks to the host through m_driver, and stop() tells
// how the process ended. Times come from the monotonic clock, so they can be compared with those
// of the other helpers.
Build Build::fromFolder(const QString &folder)
{
    const QString root = QDir(folder).absolutePath();
    return {root, root + "/bin/ide-host", root + "/lib/plugins/libTavorin.so",
            root + "/tests/plugin/driver/libtavorintestdriver.so"};
}

QString Build::missingFile() const
{
    // Checked in this order, and only the first gap is reported; an empty path counts as missing
    // too.
    for (const QString &file : {host, plugin, driver}) {
        if (!QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

HostRun::HostRun(const Build &build)
    : m_build(build)
{
}

HostRun::~HostRun()
{
    stop();
}

QJsonObject HostRun::device(const QString &id, const QString &machineType, const QString &host,
                            int port)
{
    return QJsonObject{{"id", id},
                       {"displayName", id},
                       {"type", "Yor.Device.Type"},
                       {"machineType", machineType},
                       {"ssh", QJsonObject{{"host", host}, {"port", port}, {"user", "defaultuser"}}}};
}

// On failure *error, which must not be null, says why. A host that was already launched keeps
// running until stop() or the destructor, so its log can still be read.
bool HostRun::start(const QJsonArray &devices, QString *error)
{
    if (!m_dir.isValid()) {
        *error = "no temporary folder";
        return false;
    }
    const QString settingsDir = m_dir.filePath("settings");
    const QString pluginDir = m_dir.filePath("plugins");
    QDir().mkpath(settingsDir);
    QDir().mkpath(pluginDir);
    const TestSupport::TestCertificate pair = TestSupport::TestCertificate::create(settingsDir);
    if (!pair.isValid()) {
        *error = "no certificate: " + pair.errorString();
        return false;
    }
    m_certificateFile = pair.certificateFile();
    // Picked here because the number has to be in the settings file before the host reads it.
    m_port = TestSupport::portForLaterListen();

    Tavorin::Internal::Settings settings;
    settings.configuration.certificateFile = pair.certificateFile();
    settings.configuration.keyFile = pair.keyFile();
    settings.configuration.endpoint.port = m_port;
    {
        QSettings store(settingsDir + "/ide-host.ini", QSettings::IniFormat);
        settings.save(&store);
    }
    if (!devices.isEmpty()) {
        QFile file(settingsDir + "/devices.json");
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(devices).toJson()) < 0) {
            *error = "cannot write " + file.fileName();
            return false;
        }
    }
    // QFile::link() does not replace an existing file, so a second start() on the same object gets
    // no further than this: use one HostRun for each launch.
    if (!QFile::link(m_build.plugin, pluginDir + "/libTavorin.so")
        || !QFile::link(m_build.driver, pluginDir + "/libtavorintestdriver.so")) {
        *error = "cannot link the plug-ins into " + pluginDir;
        return false;
    }

    m_socket = m_dir.filePath("driver.sock");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TAVORIN_TEST_DRIVER_SOCKET", m_socket);
    m_process.setProcessEnvironment(environment);
    // Standard error joins standard output in host.log, the file logTail() quotes in error
    // messages.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath("host.log"));
    m_process.start(m_build.host, {"-settingspath", settingsDir, "-pluginpath", pluginDir});
    if (!m_process.waitForStarted(10000)) {
        *error = "the host did not start: " + m_process.errorString();
        return false;
    }
    m_pid = m_process.processId();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ready = false;
    // Each round connects afresh, since the socket may not exist yet. processEvents() lets
    // QProcess notice a host that died, which ends the wait early. The deadline is checked only
    // between rounds and one request may take 30 s, so the whole wait can reach about 90 s.
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        if (m_process.state() == QProcess::NotRunning)
            break;
        std::string reply;
        ready = m_driver.connectTo(m_socket.toStdString())
                && m_driver.run("ready", &reply, 30000) && reply == "ready";
        if (!ready)
            sleepMs(100);
    }
    if (!ready) {
        *error = "the host's driver never answered:\n" + logTail();
        return false;
    }
    // The plug-in's watchdog starts the server some seconds after start-up.
    if (!waitListening(30000)) {
        *error = QString("the push server did not listen on port %1:\n").arg(m_port) + logTail();
        return false;
    }
    return true;
}

bool HostRun::waitListening(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = -1;
        if (connectWithin(htonl(INADDR_LOOPBACK), m_port, 200, &fd) >= 0) {
            // A linger time of zero makes close() reset the connection instead of shutting it down
            // in order, so the probe leaves no socket in TIME_WAIT.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
            return true;
        }
        sleepMs(200);
    }
    return false;
}

bool HostRun::command(const std::string &line, const std::string &expected, int64_t timeoutMs,
                      QString *error, int64_t *elapsedNs)
{
    std::string reply;
    if (!m_driver.run(line, &reply, timeoutMs, elapsedNs)) {
        *error = QString("no reply to \"%1\" within %2 s").arg(line.c_str()).arg(timeoutMs / 1000);
        return false;
    }
    // An empty expected string accepts whatever came back; otherwise the reply must match to the
    // letter.
    if (!expected.empty() && reply != expected) {
        *error = QString("\"%1\" replied \"%2\"").arg(line.c_str(), reply.c_str());
        return false;
    }
    return true;
}

QString HostRun::stop()
{
    m_driver.close();
    // The destructor calls stop() as well: only the first call reports an exit, later ones return
    // an empty string.
    if (m_stopped)
        return QString();
    m_stopped = true;
    // A process that is already gone ended by itself if it ever had a pid; with m_pid still 0
    // there was no launch to report.
    if (m_process.state() == QProcess::NotRunning)
        return m_pid ? QString("exited before its end, code %1").arg(m_process.exitCode()) : QString();
    // terminate() asks the host to quit and leaves it 30 s to do so; only then is it killed, and
    // the text says so.
    m_process.terminate();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
        return "killed after 30 s";
    }
    if (m_process.exitStatus() == QProcess::CrashExit)
        return "crashed";
    return m_process.exitCode() == 0 ? QString("exit 0")
                                     : QString("exit %1").arg(m_process.exitCode());
}

QString HostRun::logTail(int lines) const
{
    QFile file(m_dir.filePath("host.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList all = QString::fromUtf8(file.readAll()).split('\n');
    // A final newline yields an empty last element that counts as a line: "a\nb\n" with lines = 2
    // gives "b" and the empty one. A log shorter than lines is returned whole.
    return all.mid(qMax(0, all.size() - lines)).join('\n');
}

qint64 residentKiB(qint64 pid)
{
    return Bench::residentKiB(pid);
}

qint64 peakResidentKiB(qint64 pid)
{
    const QByteArray status = Bench::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        // The line reads like "VmHWM:    5120 kB": after the six characters of the label and the
        // trim, the first word is 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int openDescriptors(qint64 pid)
{
    DIR *dir = ::opendir(QStringLiteral("/proc/%1/fd").arg(pid).toLocal8Bit().constData());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        // Skips "." and "..". For the calling process itself the count includes the descriptor
        // opendir() holds.
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

double loadAverage()
{
    return Bench::readFile("/proc/loadavg").split(' ').value(0).toDouble();
}

int64_t connectWithin(in_addr_t address, uint16_t port, int timeoutMs, int *kept)
{
    const int64_t start = Bench::monotonicNs();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    // The port comes in host order and is converted here, while address must already be in network
    // order.
    server.sin_port = htons(port);
    server.sin_addr.s_addr = address;
    bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    // A non-blocking connect goes on in the background. The socket turns writable on failure as
    // well as on success, so SO_ERROR has to tell a refused connection from a made one.
    if (!connected && errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&wait, 1, timeoutMs) == 1
                    && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // The descriptor passes to the caller only on success, and the caller must close it; on
    // failure *kept is left untouched.
    if (connected && kept)
        *kept = fd;
    else
        ::close(fd);
    return connected ? Bench::monotonicNs() - start : -1;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace HostBench
