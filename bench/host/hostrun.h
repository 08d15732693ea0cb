// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "driverclient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace HostBench {

// The three files of one build under test.
struct Build
{
    QString name;
    QString host;
    QString plugin;
    QString driver;

    // DIR/bin/ide-host, DIR/lib/plugins/libTavorin.so, DIR/tests/plugin/driver/...
    static Build fromFolder(const QString &folder);
    QString missingFile() const; // the first that does not exist, or empty
};

// One ide-host process, offscreen, with the plug-in and the test driver in a plug-in folder of
// its own, fresh settings (a new certificate and key, a free port) and an optional devices
// file. Everything lives in a temporary folder that goes with this object.
class HostRun
{
public:
    explicit HostRun(const Build &build);
    ~HostRun();

    // Starts the host, waits for the driver's "ready" and for the push server to listen.
    bool start(const QJsonArray &devices, QString *error);
    // Terminates the host; its exit (code or crash) as text.
    QString stop();

    qint64 pid() const { return m_pid; }
    uint16_t port() const { return m_port; }
    std::string certificateFile() const { return m_certificateFile.toStdString(); }
    std::string driverSocket() const { return m_socket.toStdString(); }
    DriverClient &driver() { return m_driver; }
    QString logTail(int lines = 20) const;

    // A driver command with its reply checked; error says what came instead.
    bool command(const std::string &line, const std::string &expected, int64_t timeoutMs,
                 QString *error, int64_t *elapsedNs = nullptr);

    static QJsonObject device(const QString &id, const QString &machineType, const QString &host,
                              int port);

private:
    bool waitListening(int timeoutMs) const;

    Build m_build;
    QTemporaryDir m_dir;
    QProcess m_process;
    DriverClient m_driver;
    QString m_socket;
    QString m_certificateFile;
    uint16_t m_port = 0;
    qint64 m_pid = 0;
    bool m_stopped = false;
};

// What /proc says of a process and of the machine.
qint64 residentKiB(qint64 pid);
qint64 peakResidentKiB(qint64 pid); // VmHWM
int openDescriptors(qint64 pid);
double loadAverage();
void sleepMs(int ms);
// A TCP connection to address:port (network order): nanoseconds until it was made, -1 when it
// was not within timeoutMs. Kept open through kept, else closed.
int64_t connectWithin(in_addr_t address, uint16_t port, int timeoutMs, int *kept = nullptr);

} // namespace HostBench
