// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HostBench {

// One connection to the test driver plug-in (tests/plugin/driver) inside ide-host, as a plain
// blocking Unix socket, so that any thread may own one. The driver answers from the host's
// event loop: a reply's time is how long the window took to answer.
class DriverClient
{
public:
    DriverClient() = default;
    DriverClient(const DriverClient &) = delete;
    DriverClient &operator=(const DriverClient &) = delete;
    ~DriverClient();

    bool connectTo(const std::string &path);
    void close();
    // Ends a wait for a reply in another thread (from any thread); close() still follows.
    void interrupt();
    // The reply without its closing ".", or false when none came within timeoutMs.
    bool run(const std::string &command, std::string *reply, int64_t timeoutMs,
             int64_t *elapsedNs = nullptr);

private:
    int m_fd = -1;
    std::string m_buffer;
};

// Sends "ready" every intervalMs on a connection of its own and keeps how long each reply
// took: the longest of them over a stretch is the longest the window froze then (to within
// the interval).
class FreezeMonitor
{
public:
    explicit FreezeMonitor(int intervalMs = 50)
        : m_intervalMs(intervalMs)
    {
    }
    ~FreezeMonitor() { stop(); }

    bool start(const std::string &socketPath);
    void stop();
    // The longest reply over requests that overlap [fromNs, toNs], one still waiting included.
    int64_t maxNs(int64_t fromNs, int64_t toNs);
    int samples(int64_t fromNs, int64_t toNs);
    bool failed() const { return m_failed; }

private:
    struct Sample
    {
        int64_t startNs;
        int64_t durationNs;
    };

    int m_intervalMs;
    DriverClient m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    std::vector<Sample> m_samples;
    int64_t m_waitingSinceNs = 0;
};

} // namespace HostBench
