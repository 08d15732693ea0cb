// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "freezemonitor.h"

#include "../benchsupport.h"

#include <algorithm>
#include <chrono>

namespace HostBench {

// Times "ready" requests on a background thread and answers questions about any stretch of
// Bench::monotonicNs() time from the samples kept. m_mutex guards the samples and
// m_waitingSinceNs, which is nonzero only while a request is out. The connection is made before
// the thread starts and closed after it is joined, so the descriptor does not change under a
// running request.
bool FreezeMonitor::start(const std::string &socketPath)
{
    if (!m_client.connectTo(socketPath))
        return false;
    m_thread = std::thread([this] {
        while (!m_stop) {
            const int64_t start = Bench::monotonicNs();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_waitingSinceNs = start;
            }
            int64_t elapsed = 0;
            // Long enough for any freeze a scenario may see; stop() ends the wait sooner.
            const bool answered = m_client.run("ready", nullptr, 900000, &elapsed);
            {
                // One lock covers both changes: a reader finds the request either still waiting or
                // among the samples, not in both or neither.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_waitingSinceNs = 0;
                if (answered)
                    m_samples.push_back({start, elapsed});
            }
            if (!answered) {
                m_failed = !m_stop;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_intervalMs));
        }
    });
    return true;
}

void FreezeMonitor::stop()
{
    // Set before interrupt(), so that the thread, woken by the broken connection, does not take it
    // for a failure.
    m_stop = true;
    m_client.interrupt();
    if (m_thread.joinable())
        m_thread.join();
    m_client.close();
}

int64_t FreezeMonitor::maxNs(int64_t fromNs, int64_t toNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t longest = 0;
    for (const Sample &sample : m_samples) {
        // An overlapping request counts with its whole length: one from 90 to 130 ms gives 40 ms
        // for the stretch 100 to 200 ms.
        if (sample.startNs <= toNs && sample.startNs + sample.durationNs >= fromNs)
            longest = std::max(longest, sample.durationNs);
    }
    // A request without its reply has no sample yet, so its age up to now stands in.
    if (m_waitingSinceNs && m_waitingSinceNs <= toNs)
        longest = std::max(longest, int64_t(Bench::monotonicNs() - m_waitingSinceNs));
    return longest;
}

int FreezeMonitor::samples(int64_t fromNs, int64_t toNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::count_if(m_samples.cbegin(), m_samples.cend(), [&](const Sample &sample) {
        return sample.startNs <= toNs && sample.startNs + sample.durationNs >= fromNs;
    }));
}

int64_t FreezeMonitor::frozenNs(int64_t fromNs, int64_t toNs, int64_t thresholdNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t total = 0;
    for (const Sample &sample : m_samples) {
        if (sample.startNs <= toNs && sample.startNs + sample.durationNs >= fromNs
            && sample.durationNs > thresholdNs)
            total += sample.durationNs;
    }
    return total;
}

} // namespace HostBench
