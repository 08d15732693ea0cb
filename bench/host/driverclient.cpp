// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "driverclient.h"

#include "../benchsupport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace HostBench {

// Exchanges one-line commands for replies that end in a line holding only a dot, over a Unix
// stream socket. connectTo() opens m_fd, run() sends a command and gathers bytes in m_buffer until
// the end mark shows up, and close() drops both, so a new connection starts without bytes of the
// old one. interrupt() shuts the socket down but leaves m_fd as it is, so close() has to follow.
DriverClient::~DriverClient()
{
    close();
}

bool DriverClient::connectTo(const std::string &path)
{
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing null too: an array of 108 bytes takes at most 107
    // characters.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

void DriverClient::interrupt()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void DriverClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

bool DriverClient::run(const std::string &command, std::string *reply, int64_t timeoutMs,
                       int64_t *elapsedNs)
{
    if (m_fd < 0)
        return false;
    const int64_t start = Bench::monotonicNs();
    const int64_t deadline = start + timeoutMs * 1000000;
    const std::string line = command + '\n';
    if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
        return false;
    static const std::string end = "\n.\n";
    size_t found;
    while ((found = m_buffer.find(end)) == std::string::npos) {
        const int64_t left = deadline - Bench::monotonicNs();
        if (left <= 0)
            return false;
        pollfd wait{m_fd, POLLIN, 0};
        // The + 1 keeps a remainder under 1 ms from becoming a zero timeout that would spin; the
        // cap brings the loop back to the deadline check at least once a second.
        const int ready = ::poll(&wait, 1, int(std::min<int64_t>(left / 1000000 + 1, 1000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, size_t(n));
    }
    if (elapsedNs)
        *elapsedNs = Bench::monotonicNs() - start;
    if (reply)
        *reply = m_buffer.substr(0, found);
    // For "ready\n.\n" found is 5, so 8 bytes go; bytes after the mark stay for the next run().
    m_buffer.erase(0, found + end.size());
    return true;
}

} // namespace HostBench
