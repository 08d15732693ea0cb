// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <cstdint>
#include <string>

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

} // namespace HostBench
