// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace Bench {

inline QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray varint32(quint32 value)
{
    QByteArray bytes;
    while (value >= 0x80) {
        bytes.append(char(value | 0x80));
        value >>= 7;
    }
    bytes.append(char(value));
    return bytes;
}

// Bytes the prefix took, 0 when the data end inside it, -1 when it is no varint32.
inline int readVarint32(const char *data, int size, quint32 *value)
{
    quint64 result = 0;
    for (int i = 0; i < 10; ++i) {
        if (i >= size)
            return 0;
        const quint8 byte = quint8(data[i]);
        if (i < 5)
            result |= quint64(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            *value = quint32(result);
            return i + 1;
        }
    }
    return -1;
}

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the machine.
inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Every connection is a file descriptor: take all that the hard limit allows.
inline rlim_t raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

inline QString option(const QStringList &args, const char *name, const QString &fallback = {})
{
    const int index = args.indexOf(QLatin1String(name));
    return index >= 0 && index + 1 < args.size() ? args.at(index + 1) : fallback;
}

// Resident memory of a process, in KiB (VmRSS), or -1.
inline qint64 residentKiB(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User plus system CPU time of a process, in seconds, or -1.
inline double cpuSeconds(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name (field 2) may hold spaces: count fields after its closing parenthesis.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (state); utime and stime are fields 14 and 15.
    if (fields.size() < 13)
        return -1;
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// CPU time of a process, threads that ended included, in nanoseconds, or -1: the clock ticks
// of /proc/PID/stat are too coarse for the few microseconds of one push.
inline qint64 cpuNs(qint64 pid)
{
    clockid_t clock{};
    timespec time{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &time) != 0)
        return -1;
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The 1-minute load average of the machine.
inline double loadAverage()
{
    return readFile(QStringLiteral("/proc/loadavg")).split(' ').value(0).toDouble();
}

// Keeps a thread (by default the calling one), and the threads it starts later, on the CPUs of
// a list such as "0-3,8"; an empty list leaves them where they are. False when the list is bad
// or refused. The thread id of a process's main thread is the process id.
inline bool pinToCpus(const QString &list, qint64 threadId = 0)
{
    if (list.isEmpty())
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QString &range : list.split(QLatin1Char(','))) {
        const QStringList ends = range.split(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = false;
        const int first = ends.value(0).toInt(&firstOk);
        const int last = ends.size() > 1 ? ends.value(1).toInt(&lastOk) : first;
        if (!firstOk || (ends.size() > 1 && !lastOk) || ends.size() > 2 || first < 0 || last < first
            || last >= CPU_SETSIZE)
            return false;
        for (int cpu = first; cpu <= last; ++cpu)
            CPU_SET(cpu, &set);
    }
    return sched_setaffinity(pid_t(threadId), sizeof set, &set) == 0;
}

// Applies the "--cpus LIST" of a command line: to be called first in main, before any thread
// starts. False, with a message, when the list cannot be applied.
inline bool pinFromArguments(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--cpus") == 0 && !pinToCpus(QString::fromLatin1(argv[i + 1]))) {
            std::fprintf(stderr, "%s: cannot keep to CPUs %s\n", argv[0], argv[i + 1]);
            return false;
        }
    }
    return true;
}

// The CPUs this process may run on, in order.
inline std::vector<int> allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
    }
    return cpus;
}

// The value at quantile q (0.5: the median) of sorted samples, or -1 when there are none.
inline qint64 quantile(const std::vector<qint64> &sorted, double q)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

// Hands every line of standard input, trimmed, to onLine; quits the application at its end.
class StandardInputLines
{
public:
    explicit StandardInputLines(std::function<void(const QByteArray &)> onLine)
        : m_onLine(std::move(onLine))
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { read(); });
    }

    // Off while a command spins the event loop, so that the next waits its turn.
    void setEnabled(bool enabled) { m_notifier.setEnabled(enabled); }

private:
    void read()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_input.append(chunk, int(n));
        int newline;
        while ((newline = m_input.indexOf('\n')) >= 0) {
            const QByteArray line = m_input.left(newline).trimmed();
            m_input.remove(0, newline + 1);
            m_onLine(line);
        }
    }

    std::function<void(const QByteArray &)> m_onLine;
    QSocketNotifier m_notifier;
    QByteArray m_input;
};

} // namespace Bench
