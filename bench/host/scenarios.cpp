// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "scenarios.h"

#include "../benchsupport.h"
#include "freezemonitor.h"
#include "tlsfarm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace HostBench {

namespace {

const char ApplicationId[] = "com.example.push";
const char ServicePage[] = "Yor.Tavorin.Plugin.Settings.Page1";
const int DeviceRetries = 5;

double seconds(int64_t ns)
{
    return double(ns) / 1e9;
}

double milliseconds(int64_t ns)
{
    return double(ns) / 1e6;
}

// 32 characters, unique per scenario and number.
std::string deviceId(char scenario, int number)
{
    char text[40];
    std::snprintf(text, sizeof text, "%c%07d0123456789abcdef01234567", scenario, number);
    return text;
}

std::string of(int part, int whole)
{
    return std::to_string(part) + " of " + std::to_string(whole);
}

// A started host with its device farm; any failure is reported.
struct Stage
{
    explicit Stage(const Build &build)
        : host(build)
    {
    }

    bool start(const char *scenario, Report &report, const QJsonArray &devices = {})
    {
        QString error;
        if (!host.start(devices, &error))
            return report.fail(scenario, error);
        farm = std::make_unique<Farm>(host.certificateFile(), host.port());
        std::string farmError;
        if (!farm->start(&farmError))
            return report.fail(scenario, QString::fromStdString(farmError));
        return true;
    }

    // Every connection reset, the host ended; an exit other than 0 is reported.
    bool finish(const char *scenario, Report &report)
    {
        if (farm)
            farm->closeAll();
        const QString exit = host.stop();
        if (exit != QLatin1String("exit 0"))
            return report.fail(scenario, "the host's end: " + exit + "\n" + host.logTail());
        return true;
    }

    HostRun host;
    std::unique_ptr<Farm> farm;
};

// What went wrong on the way, for a figure's note.
std::string retried(const FarmCounts &counts)
{
    if (counts.firstError.empty())
        return std::string();
    if (counts.failed == 0)
        return ", first error (then made again): " + counts.firstError;
    return ", " + std::to_string(counts.failed) + " failed for good, first error: " + counts.firstError;
}

bool allAnswered(const FarmCounts &counts, int devices)
{
    return counts.statusReplies + counts.failed >= devices;
}

// A TCP port on 127.0.0.2 that drops connection attempts: a listening socket with a backlog of
// 0 whose one queue place is taken and never accepted, so that further SYNs go unanswered.
class DroppingPort
{
public:
    ~DroppingPort()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool start(QString *error)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.2");
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            *error = QString("cannot listen on 127.0.0.2: %1").arg(strerror(errno));
            return false;
        }
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 8; ++i) {
            int fd = -1;
            if (connectWithin(300, &fd) < 0)
                return true;
            m_fillers.push_back(fd);
        }
        *error = "the port's queue never filled";
        return false;
    }

    uint16_t port() const { return m_port; }

    int64_t connectWithin(int timeoutMs, int *kept = nullptr) const
    {
        return HostBench::connectWithin(inet_addr("127.0.0.2"), m_port, timeoutMs, kept);
    }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace

// A: N connections from the device's own address (127.0.0.2) all say the same id; its SSH
// port drops connection attempts. The developer ticks it: how long does the window freeze?
bool staleConnections(const Build &build, const Options &options, Report &report)
{
    for (const int count : options.staleCounts) {
        const std::string n = ", N=" + std::to_string(count);
        DroppingPort port;
        QString error;
        if (!port.start(&error))
            return report.fail("A", error);
        if (port.connectWithin(1000) >= 0)
            return report.fail("A", "the SSH stand-in's port took a connection within 1000 ms");

        Stage stage(build);
        const QJsonArray devices{HostRun::device("phone", "Hardware", "127.0.0.2", port.port())};
        if (!stage.start("A", report, devices))
            return false;
        DeviceSpec spec;
        spec.id = deviceId('a', 0);
        spec.localAddress = inet_addr("127.0.0.2");
        stage.farm->add(std::vector<DeviceSpec>(size_t(count), spec));
        stage.farm->waitFor([&](const FarmCounts &c) { return allAnswered(c, count); },
                            60000 + int64_t(count) * 100);
        FarmCounts counts = stage.farm->counts();
        report.add("A", "connections with their reply" + n, counts.statusReplies, "",
                   counts.firstError);
        if (counts.statusReplies == 0)
            return report.fail("A", "no connection had its reply");

        std::string rows;
        int64_t tickNs = 0;
        int64_t readyNs = 0;
        const int64_t start = Bench::monotonicNs();
        const bool ticked = stage.host.driver().run("tick", &rows, options.tickTimeoutSeconds * 1000LL,
                                                    &tickNs);
        if (!ticked) {
            report.add("A", "window frozen after the tick" + n,
                       seconds(Bench::monotonicNs() - start), "s",
                       "no reply within the time-out: at least this");
            stage.finish("A", report);
            continue;
        }
        stage.host.driver().run("ready", nullptr, 600000, &readyNs);
        report.add("A", "window frozen after the tick" + n, seconds(tickNs + readyNs), "s",
                   "rows after it: " + rows);
        // A host that probes in the background may close them later.
        const int replied = counts.statusReplies;
        stage.farm->waitFor([&](const FarmCounts &c) { return c.closedByHost >= replied; }, 15000);
        counts = stage.farm->counts();
        report.add("A", "connections the host closed" + n, counts.closedByHost, "",
                   "within 15 s of the tick's reply");
        if (!stage.finish("A", report))
            return false;
    }
    return true;
}

// B: a burst of devices, each with its own id, with the Push Server page open and, as the
// reference, closed. Until every device has its reply; the window's longest freeze meanwhile.
bool pageOpenBurst(const Build &build, const Options &options, Report &report)
{
    const int count = options.devices;
    bool ok = true;
    for (const bool pageOpen : {false, true}) {
        const std::string page = pageOpen ? ", page open" : ", page closed";
        Stage stage(build);
        if (!stage.start("B", report))
            return false;
        QString error;
        if (pageOpen && !stage.host.command(std::string("page ") + ServicePage, "ok", 30000, &error))
            return report.fail("B", error);
        FreezeMonitor monitor;
        if (!monitor.start(stage.host.driverSocket()))
            return report.fail("B", "no second driver connection");
        sleepMs(300);

        std::vector<DeviceSpec> specs(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            specs[size_t(i)].id = deviceId('b', i);
            specs[size_t(i)].retries = DeviceRetries;
        }
        const int64_t start = Bench::monotonicNs();
        stage.farm->add(specs);
        const bool all = stage.farm->waitFor([&](const FarmCounts &c) { return allAnswered(c, count); },
                                             options.replyTimeoutSeconds * 1000LL);
        const FarmCounts counts = stage.farm->counts();
        const int64_t end = counts.statusReplies ? counts.lastStatusNs : Bench::monotonicNs();
        sleepMs(500);
        const int64_t freeze = monitor.maxNs(start, Bench::monotonicNs());
        report.add("B", "devices with their reply" + page, counts.statusReplies, "",
                   of(counts.statusReplies, count) + retried(counts));
        report.add("B", "connections that failed and were made again" + page, counts.retried, "");
        report.add("B", "time until every device had its reply" + page, seconds(end - start), "s",
                   all ? "" : "time-out");
        report.add("B", "longest freeze of the window" + page, milliseconds(freeze), "ms",
                   std::to_string(monitor.samples(start, end)) + " polls");
        report.add("B", "the window away in all (replies over 100 ms)" + page,
                   seconds(monitor.frozenNs(start, end, 100000000)), "s");
        monitor.stop();
        if (pageOpen)
            stage.host.command("close", "ok", 30000, &error);
        ok = stage.finish("B", report) && ok;
    }
    return ok;
}

// C: every device ticked; one more device comes and goes (each rebuild of the list re-ticks
// them all); then one push to all of them.
bool tickedAndPush(const Build &build, const Options &options, Report &report)
{
    const int count = options.devices;
    Stage stage(build);
    if (!stage.start("C", report))
        return false;
    FreezeMonitor monitor;
    if (!monitor.start(stage.host.driverSocket()))
        return report.fail("C", "no second driver connection");

    std::vector<DeviceSpec> specs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        specs[size_t(i)].id = deviceId('c', i);
        specs[size_t(i)].applicationId = ApplicationId;
        specs[size_t(i)].retries = DeviceRetries;
    }
    int64_t start = Bench::monotonicNs();
    stage.farm->add(specs);
    stage.farm->waitFor(
        [&](const FarmCounts &c) {
            return c.statusReplies + c.failed >= count && c.applicationReplies + c.failed >= count;
        },
        options.replyTimeoutSeconds * 1000LL);
    FarmCounts counts = stage.farm->counts();
    report.add("C", "devices connected and registered", counts.applicationReplies, "",
               of(counts.applicationReplies, count) + retried(counts));
    report.add("C", "connections that failed and were made again", counts.retried, "");
    report.add("C", "time until every device had both replies",
               seconds(std::max(counts.lastStatusNs, counts.lastApplicationNs) - start), "s");
    if (counts.statusReplies < count)
        return report.fail("C", QString("only %1 devices had their reply: %2")
                                    .arg(counts.statusReplies)
                                    .arg(QString::fromStdString(counts.firstError)));
    // The list follows the connections from the event loop: give it a pass or two.
    sleepMs(1000);
    stage.host.driver().run("ready", nullptr, 600000);

    std::string rows;
    int64_t tickNs = 0;
    int64_t readyNs = 0;
    if (!stage.host.driver().run("tick", &rows, options.replyTimeoutSeconds * 1000LL, &tickNs))
        return report.fail("C", "no reply to \"tick\"");
    stage.host.driver().run("ready", nullptr, 600000, &readyNs);
    report.add("C", "ticking every device (tick, then ready)", seconds(tickNs + readyNs), "s",
               "rows " + rows);

    start = Bench::monotonicNs();
    DeviceSpec extra;
    extra.id = deviceId('x', 0);
    extra.leave = DeviceSpec::TcpClose;
    stage.farm->add({extra});
    stage.farm->waitFor([&](const FarmCounts &c) { return c.statusReplies + c.failed > count; },
                        60000);
    sleepMs(1000);
    stage.host.driver().run("ready", nullptr, 600000);
    sleepMs(200);
    report.add("C", "longest freeze while one more device came and went",
               milliseconds(monitor.maxNs(start, Bench::monotonicNs())), "ms",
               std::to_string(monitor.samples(start, Bench::monotonicNs())) + " polls");

    start = Bench::monotonicNs();
    std::string sent;
    int64_t pushNs = 0;
    if (!stage.host.driver().run("message Bench push", &sent, options.replyTimeoutSeconds * 1000LL,
                                 &pushNs))
        return report.fail("C", "no reply to \"message\"");
    if (sent != "sent")
        return report.fail("C", "\"message\" replied " + QString::fromStdString(sent));
    report.add("C", "one push to every ticked device: its command", seconds(pushNs), "s");
    const bool all = stage.farm->waitFor([&](const FarmCounts &c) { return c.pushed >= count; },
                                         options.replyTimeoutSeconds * 1000LL);
    counts = stage.farm->counts();
    report.add("C", "devices that received the push", counts.pushed, "", of(counts.pushed, count));
    report.add("C", "time until the last device had the push",
               counts.pushed ? seconds(counts.lastPushNs - start) : 0.0, "s", all ? "" : "time-out");
    sleepMs(500);
    report.add("C", "longest freeze during the push",
               milliseconds(monitor.maxNs(start, Bench::monotonicNs())), "ms");
    monitor.stop();
    return stage.finish("C", report);
}

// D: devices that register and then only write requests whose replies are as large (about
// 60 KB each), never reading a byte. The host's
// resident memory, and whether a normal device beside them is still served.
bool silentDevices(const Build &build, const Options &options, Report &report)
{
    const int count = options.silentDevices;
    Stage stage(build);
    if (!stage.start("D", report))
        return false;
    const qint64 pid = stage.host.pid();

    DeviceSpec normal;
    normal.id = deviceId('n', 0);
    normal.pingIntervalMs = 500;
    stage.farm->add({normal});
    if (!stage.farm->waitFor([](const FarmCounts &c) { return c.statusReplies + c.failed >= 1; },
                             20000))
        return report.fail("D", "the normal device had no reply");
    sleepMs(1000);
    const qint64 before = residentKiB(pid);
    report.add("D", "host resident memory before", double(before) / 1024, "MiB");

    std::vector<DeviceSpec> specs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        specs[size_t(i)].id = deviceId('d', i);
        specs[size_t(i)].applicationId = ApplicationId;
        specs[size_t(i)].neverRead = true;
        specs[size_t(i)].pingBytes = options.silentBytes;
    }
    const int64_t start = Bench::monotonicNs();
    stage.farm->add(specs);
    qint64 peak = before;
    int peakDescriptors = 0;
    while (Bench::monotonicNs() - start < options.silentSeconds * 1000000000LL) {
        sleepMs(250);
        peak = std::max(peak, residentKiB(pid));
        peakDescriptors = std::max(peakDescriptors, openDescriptors(pid));
    }
    const qint64 after = residentKiB(pid);
    FarmCounts counts = stage.farm->counts();
    const std::string silent = std::to_string(count) + " silent devices, "
                               + std::to_string(options.silentSeconds) + " s";
    report.add("D", "host resident memory, peak growth (" + silent + ")",
               double(peak - before) / 1024, "MiB");
    report.add("D", "host resident memory, growth at the end (" + silent + ")",
               double(after - before) / 1024, "MiB");
    report.add("D", "bytes of requests the silent devices wrote", double(counts.neverReadBytesWritten) / (1 << 20),
               "MiB", std::to_string(counts.closedByHost) + " closed by the host");
    report.add("D", "host descriptors, peak", peakDescriptors, "");
    report.add("D", "normal device's pings answered", counts.pongs, "",
               of(counts.pongs, counts.pingsSent) + ", longest wait "
                   + std::to_string(int(milliseconds(std::max(counts.maxPingNs, counts.oldestUnansweredPingNs))))
                   + " ms");

    DeviceSpec late;
    late.id = deviceId('l', 0);
    late.pingIntervalMs = 100;
    const int64_t lateStart = Bench::monotonicNs();
    const int pongsBefore = counts.pongs;
    stage.farm->add({late});
    const bool served = stage.farm->waitFor([&](const FarmCounts &c) { return c.pongs >= pongsBefore + 2; }, 20000);
    report.add("D", "a new device's reply and first pong", seconds(Bench::monotonicNs() - lateStart),
               "s", served ? "" : "not served within 20 s");
    stage.farm->closeAll();
    sleepMs(5000);
    report.add("D", "host resident memory 5 s after every device left",
               double(residentKiB(pid) - before) / 1024, "MiB", "growth over before");
    return stage.finish("D", report);
}

// E: devices keep coming, registering and leaving; half leave with a TLS close_notify and keep
// their TCP connection until the end, half close TCP. The host's descriptors and memory.
bool churn(const Build &build, const Options &options, Report &report)
{
    Stage stage(build);
    if (!stage.start("E", report))
        return false;
    const qint64 pid = stage.host.pid();
    report.add("E", "host descriptors before", openDescriptors(pid), "");
    report.add("E", "host resident memory before", double(residentKiB(pid)) / 1024, "MiB");

    ChurnSpec spec;
    spec.concurrency = options.churnConcurrency;
    spec.idPrefix = "e";
    spec.maxHeld = options.churnMaxHeld;
    for (int i = 1; i <= 64; ++i)
        spec.localAddresses.push_back(htonl((127u << 24) | (1u << 8) | unsigned(i)));
    const int64_t start = Bench::monotonicNs();
    const int64_t duration = options.churnSeconds * 1000000000LL;
    spec.untilNs = start + duration;
    stage.farm->startChurn(spec);

    int peakDescriptors = 0;
    qint64 peakResident = 0;
    bool midTaken = false;
    while (Bench::monotonicNs() < spec.untilNs) {
        sleepMs(500);
        const int descriptors = openDescriptors(pid);
        const qint64 resident = residentKiB(pid);
        peakDescriptors = std::max(peakDescriptors, descriptors);
        peakResident = std::max(peakResident, resident);
        if (!midTaken && Bench::monotonicNs() - start >= duration / 2) {
            midTaken = true;
            const FarmCounts counts = stage.farm->counts();
            report.add("E", "host descriptors mid-run", descriptors, "",
                       std::to_string(counts.held) + " held by devices");
            report.add("E", "host resident memory mid-run", double(resident) / 1024, "MiB");
        }
    }
    stage.farm->stopChurn();
    stage.farm->waitFor([](const FarmCounts &c) { return c.open <= c.held; }, 35000);
    FarmCounts counts = stage.farm->counts();
    report.add("E", "devices served (reply, then left)", counts.churnServed, "",
               std::to_string(counts.churnStarted) + " started, " + std::to_string(counts.failed)
                   + " failed" + (counts.firstError.empty() ? "" : " (" + counts.firstError + ")"));
    report.add("E", "devices served per second", double(counts.churnServed) / options.churnSeconds,
               "/s", counts.churnHeldCapped ? std::to_string(counts.churnHeldCapped) + " closed TCP for the cap on held" : "");
    report.add("E", "host descriptors, peak", peakDescriptors, "");
    report.add("E", "host resident memory, peak", double(peakResident) / 1024, "MiB");
    sleepMs(5000);
    report.add("E", "host descriptors 5 s after, TCP still held", openDescriptors(pid), "",
               std::to_string(counts.held) + " held");
    report.add("E", "host resident memory 5 s after, TCP still held", double(residentKiB(pid)) / 1024,
               "MiB");
    stage.farm->closeHeld();
    sleepMs(5000);
    report.add("E", "host descriptors 5 s after the held TCP closed", openDescriptors(pid), "");
    report.add("E", "host resident memory 5 s after the held TCP closed",
               double(residentKiB(pid)) / 1024, "MiB");
    return stage.finish("E", report);
}

} // namespace HostBench
