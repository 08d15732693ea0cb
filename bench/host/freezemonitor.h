// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "driverclient.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HostBench {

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
    // The replies over thresholdNs among those, added up: how long the window was away in all.
    int64_t frozenNs(int64_t fromNs, int64_t toNs, int64_t thresholdNs);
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
