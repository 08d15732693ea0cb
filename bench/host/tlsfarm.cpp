// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "tlsfarm.h"

#include "../benchsupport.h"

#include "QelMessages.pb.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

namespace HostBench {

namespace {

const uint64_t WakeKey = UINT64_MAX;
const size_t WriteChunk = 16384;

std::string frameOf(const google::protobuf::MessageLite &message)
{
    const std::string body = message.SerializeAsString();
    const QByteArray prefix = Bench::varint32(quint32(body.size()));
    return std::string(prefix.constData(), size_t(prefix.size())) + body;
}

const std::string &pingFrame()
{
    static const std::string frame = [] {
        vuk::qel::DeviceMessage message;
        message.mutable_ping()->set_ping(true);
        return frameOf(message);
    }();
    return frame;
}

// What a device that never reads writes: a request answered with a reply of its own size
// (about 60 KB: large, so that the unread replies pile up at the host rather than its work,
// yet a frame that is not held as a large partial one), never read.
const std::string &unreadRequestFrame()
{
    static const std::string frame = [] {
        vuk::qel::DeviceMessage message;
        auto activation = message.mutable_activate_registrations_request();
        for (int i = 0; i < 60; ++i)
            activation->add_registration_ids(std::string(1000, char('a' + i % 26)));
        return frameOf(message);
    }();
    return frame;
}

std::string sslError(const char *what)
{
    char text[256] = {};
    const unsigned long code = ERR_get_error();
    if (code)
        ERR_error_string_n(code, text, sizeof text);
    else
        std::snprintf(text, sizeof text, "%s", errno ? std::strerror(errno) : "connection closed");
    ERR_clear_error();
    return std::string(what) + ": " + text;
}

} // namespace

struct Farm::Device
{
    enum State { Connecting, Handshaking, Open, Held, Closed };

    uint64_t index = 0;
    DeviceSpec spec;
    int attempt = 0;
    bool churn = false;
    State state = Connecting;
    int fd = -1;
    SSL *ssl = nullptr;
    uint32_t interest = 0;
    bool wantRead = false;
    bool wantWrite = true;
    std::string out;
    std::string in;
    int64_t startNs = 0;
    bool status = false;
    bool application = false;
    bool pushed = false;
    bool leaving = false;
    long long pingsQueued = 0; // bytes, for never-reading devices
    int64_t nextPingNs = 0;
    int64_t pingSentNs = 0; // the ping waiting for its pong, 0: none
    int pingsSent = 0;
    int pongs = 0;
    int64_t maxPingNs = 0;
};

Farm::Farm(const std::string &caCertificateFile, uint16_t port)
    : m_caFile(caCertificateFile)
    , m_port(port)
{
}

Farm::~Farm()
{
    if (m_thread.joinable()) {
        post([this] {
            for (const std::unique_ptr<Device> &device : m_devices)
                closeDevice(device.get(), true);
            m_stop = true;
        });
        m_thread.join();
    }
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
    SSL_CTX_free(m_context);
}

bool Farm::start(std::string *error)
{
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context || SSL_CTX_load_verify_locations(m_context, m_caFile.c_str(), nullptr) != 1) {
        *error = sslError("cannot load the server's certificate");
        return false;
    }
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = WakeKey;
    if (m_epoll < 0 || m_wake < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) != 0) {
        *error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void Farm::post(std::function<void()> function)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(function));
    }
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

void Farm::call(const std::function<void()> &function)
{
    std::promise<void> done;
    post([&] {
        function();
        done.set_value();
    });
    done.get_future().wait();
}

void Farm::add(const std::vector<DeviceSpec> &specs)
{
    call([&] {
        for (const DeviceSpec &spec : specs)
            launch(spec, false);
    });
}

void Farm::startChurn(const ChurnSpec &spec)
{
    call([&] {
        m_churn = spec;
        m_churning = true;
        refillChurn(Bench::monotonicNs());
    });
}

void Farm::stopChurn()
{
    call([this] { m_churning = false; });
}

FarmCounts Farm::counts()
{
    FarmCounts counts;
    call([&] { counts = collect(); });
    return counts;
}

void Farm::closeHeld()
{
    call([this] {
        for (const std::unique_ptr<Device> &device : m_devices) {
            if (device->state == Device::Held)
                closeDevice(device.get(), false);
        }
    });
}

void Farm::closeAll()
{
    call([this] {
        m_churning = false;
        for (const std::unique_ptr<Device> &device : m_devices)
            closeDevice(device.get(), true);
    });
}

bool Farm::waitFor(const std::function<bool(const FarmCounts &)> &done, int64_t timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done(counts()))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Farm::run()
{
    epoll_event events[256];
    while (!m_stop) {
        const int n = epoll_wait(m_epoll, events, 256, 5);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == WakeKey) {
                uint64_t value = 0;
                (void)!::read(m_wake, &value, sizeof value);
                std::deque<std::function<void()>> posted;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    posted.swap(m_posted);
                }
                for (const std::function<void()> &function : posted)
                    function();
                continue;
            }
            if (events[i].data.u64 < m_devices.size())
                handle(m_devices[events[i].data.u64].get(), events[i].events);
        }
        const int64_t now = Bench::monotonicNs();
        refillChurn(now);
        timers(now);
    }
}

void Farm::launch(const DeviceSpec &given, bool churn, int attempt)
{
    auto owned = std::make_unique<Device>();
    Device *device = owned.get();
    device->index = m_devices.size();
    device->spec = given;
    device->churn = churn;
    device->startNs = Bench::monotonicNs();
    device->attempt = attempt;
    m_devices.push_back(std::move(owned));
    if (given.pingIntervalMs > 0)
        m_probers.push_back(device);
    if (attempt == 0)
        ++m_counts.devices;
    ++m_counts.open;

    if (churn) {
        const int number = m_churnNext++;
        DeviceSpec &spec = device->spec;
        spec.id = m_churn.idPrefix + "-" + std::to_string(number);
        if (!m_churn.localAddresses.empty())
            spec.localAddress = m_churn.localAddresses[size_t(number) % m_churn.localAddresses.size()];
        spec.leave = number % 2 == 0 ? DeviceSpec::CloseNotifyHold : DeviceSpec::TcpClose;
        if (spec.leave == DeviceSpec::CloseNotifyHold && m_counts.held >= m_churn.maxHeld) {
            spec.leave = DeviceSpec::TcpClose;
            ++m_counts.churnHeldCapped;
        }
        ++m_counts.churnStarted;
        ++m_churnActive;
    }

    device->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (device->fd < 0) {
        fail(device, std::string("socket: ") + std::strerror(errno));
        return;
    }
    if (device->spec.localAddress) {
        // The port is chosen at connect, per destination: many local addresses, one range.
        const int one = 1;
        ::setsockopt(device->fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = device->spec.localAddress;
        if (::bind(device->fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            fail(device, std::string("bind: ") + std::strerror(errno));
            return;
        }
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(device->fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0
        && errno != EINPROGRESS) {
        fail(device, std::string("connect: ") + std::strerror(errno));
        return;
    }
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u64 = device->index;
    device->interest = EPOLLOUT;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, device->fd, &event);
}

void Farm::handle(Device *device, uint32_t events)
{
    switch (device->state) {
    case Device::Connecting: {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(device->fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error) {
            fail(device, std::string("connect: ") + std::strerror(error));
            return;
        }
        if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
            onConnected(device);
        break;
    }
    case Device::Handshaking:
        handshake(device);
        break;
    case Device::Open:
        if (device->spec.neverRead) {
            if (events & EPOLLERR) {
                ++m_counts.closedByHost;
                closeDevice(device, true);
                return;
            }
        } else if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            readFrames(device);
        }
        if (device->state == Device::Open)
            flush(device);
        break;
    case Device::Held:
    case Device::Closed:
        return;
    }
    if (device->state == Device::Handshaking || device->state == Device::Open)
        updateInterest(device);
}

void Farm::onConnected(Device *device)
{
    device->ssl = SSL_new(m_context);
    SSL_set_fd(device->ssl, device->fd);
    SSL_set_tlsext_host_name(device->ssl, "localhost");
    SSL_set1_host(device->ssl, "localhost");
    SSL_set_connect_state(device->ssl);
    device->state = Device::Handshaking;
    handshake(device);
}

void Farm::handshake(Device *device)
{
    errno = 0;
    const int result = SSL_do_handshake(device->ssl);
    if (result == 1) {
        device->state = Device::Open;
        ++m_counts.encrypted;
        if (!device->spec.id.empty()) {
            vuk::qel::DeviceMessage message;
            message.mutable_connect_device()->set_device_id(device->spec.id);
            device->out += frameOf(message);
        }
        if (!device->spec.applicationId.empty()) {
            vuk::qel::DeviceMessage message;
            message.mutable_registration()->set_application_id(device->spec.applicationId);
            device->out += frameOf(message);
        }
        flush(device);
        return;
    }
    const int error = SSL_get_error(device->ssl, result);
    device->wantRead = error == SSL_ERROR_WANT_READ;
    device->wantWrite = error == SSL_ERROR_WANT_WRITE;
    if (!device->wantRead && !device->wantWrite)
        fail(device, sslError("handshake"));
}

void Farm::readFrames(Device *device)
{
    char buffer[16384];
    for (;;) {
        errno = 0;
        const int n = SSL_read(device->ssl, buffer, sizeof buffer);
        if (n > 0) {
            device->in.append(buffer, size_t(n));
            continue;
        }
        const int error = SSL_get_error(device->ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            break;
        parseFrames(device);
        if (device->state != Device::Open)
            return;
        if (!device->status) {
            fail(device, sslError("closed before the reply"));
            return;
        }
        ERR_clear_error();
        ++m_counts.closedByHost;
        closeDevice(device, true);
        if (device->churn)
            finish(device);
        return;
    }
    parseFrames(device);
}

void Farm::parseFrames(Device *device)
{
    size_t offset = 0;
    const int64_t now = Bench::monotonicNs();
    for (;;) {
        quint32 length = 0;
        const int prefix = Bench::readVarint32(device->in.data() + offset,
                                               int(device->in.size() - offset), &length);
        if (prefix < 0) {
            fail(device, "a malformed frame from the server");
            return;
        }
        if (prefix == 0 || device->in.size() - offset - size_t(prefix) < length)
            break;
        vuk::qel::ServerMessage message;
        if (message.ParseFromArray(device->in.data() + offset + prefix, int(length))) {
            switch (message.responses_case()) {
            case vuk::qel::ServerMessage::kDeviceStatus:
                if (!device->status) {
                    device->status = true;
                    ++m_counts.statusReplies;
                    m_counts.lastStatusNs = now;
                    device->nextPingNs = now;
                    device->leaving = device->spec.leave != DeviceSpec::Stay;
                }
                break;
            case vuk::qel::ServerMessage::kApplicationStatus:
                if (!device->application) {
                    device->application = true;
                    ++m_counts.applicationReplies;
                    m_counts.lastApplicationNs = now;
                }
                break;
            case vuk::qel::ServerMessage::kPush:
                if (!device->pushed) {
                    device->pushed = true;
                    ++m_counts.pushed;
                    m_counts.lastPushNs = now;
                }
                break;
            case vuk::qel::ServerMessage::kPong:
                if (device->pingSentNs) {
                    ++device->pongs;
                    device->maxPingNs = std::max(device->maxPingNs, now - device->pingSentNs);
                    device->pingSentNs = 0;
                    device->nextPingNs = now + int64_t(device->spec.pingIntervalMs) * 1000000;
                }
                break;
            default:
                break;
            }
        }
        offset += size_t(prefix) + length;
    }
    device->in.erase(0, offset);
    if (device->leaving)
        leave(device);
}

void Farm::flush(Device *device)
{
    for (;;) {
        if (device->spec.neverRead) {
            const std::string &request = unreadRequestFrame();
            while (device->out.size() < WriteChunk && device->pingsQueued < device->spec.pingBytes) {
                device->out += request;
                device->pingsQueued += (long long)request.size();
            }
        }
        if (device->out.empty())
            return;
        errno = 0;
        const int n = SSL_write(device->ssl, device->out.data(),
                                int(std::min(device->out.size(), WriteChunk)));
        if (n > 0) {
            device->out.erase(0, size_t(n));
            if (device->spec.neverRead)
                m_counts.neverReadBytesWritten += n;
            continue;
        }
        const int error = SSL_get_error(device->ssl, n);
        device->wantWrite = error == SSL_ERROR_WANT_WRITE;
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)
            return;
        if (!device->status) {
            fail(device, sslError("write"));
        } else {
            ERR_clear_error();
            ++m_counts.closedByHost;
            closeDevice(device, true);
        }
        return;
    }
}

void Farm::updateInterest(Device *device)
{
    uint32_t interest = 0;
    if (device->state == Device::Handshaking) {
        interest = (device->wantRead ? EPOLLIN : 0u) | (device->wantWrite ? EPOLLOUT : 0u);
    } else if (device->spec.neverRead) {
        // Level-triggered: what is never read must not be asked for.
        if (!device->out.empty() || device->pingsQueued < device->spec.pingBytes)
            interest = EPOLLOUT;
    } else {
        interest = EPOLLIN | (device->out.empty() ? 0u : uint32_t(EPOLLOUT));
    }
    if (interest == device->interest)
        return;
    device->interest = interest;
    epoll_event event{};
    event.events = interest;
    event.data.u64 = device->index;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, device->fd, &event);
}

void Farm::leave(Device *device)
{
    device->leaving = false;
    if (device->spec.leave == DeviceSpec::CloseNotifyHold) {
        SSL_shutdown(device->ssl);
        ERR_clear_error();
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, device->fd, nullptr);
        device->state = Device::Held;
        ++m_counts.held;
    } else {
        closeDevice(device, false);
    }
    device->in = std::string();
    device->out = std::string();
    if (device->churn) {
        ++m_counts.churnServed;
        finish(device);
    }
}

void Farm::fail(Device *device, const std::string &why)
{
    if (m_counts.firstError.empty())
        m_counts.firstError = why;
    closeDevice(device, true);
    if (!device->churn && !device->status && device->attempt < device->spec.retries) {
        ++m_counts.retried;
        m_retries.push_back({Bench::monotonicNs() + 200000000, device->spec, device->attempt + 1});
        return;
    }
    ++m_counts.failed;
    if (device->churn)
        finish(device);
}

void Farm::finish(Device *device)
{
    device->churn = false;
    --m_churnActive;
}

void Farm::refillChurn(int64_t now)
{
    // From the loop, not from a failing device's own call: no recursion when connects fail.
    if (!m_churning || now >= m_churn.untilNs)
        return;
    while (m_churnActive < m_churn.concurrency)
        launch(DeviceSpec(), true);
}

void Farm::closeDevice(Device *device, bool reset)
{
    if (device->state == Device::Closed)
        return;
    if (device->state == Device::Held)
        --m_counts.held;
    if (device->fd >= 0) {
        if (reset) {
            const linger hard{1, 0};
            ::setsockopt(device->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(device->fd);
        device->fd = -1;
    }
    SSL_free(device->ssl);
    device->ssl = nullptr;
    device->state = Device::Closed;
    device->in = std::string();
    device->out = std::string();
    --m_counts.open;
}

void Farm::timers(int64_t now)
{
    while (!m_retries.empty() && m_retries.front().dueNs <= now) {
        const Retry retry = m_retries.front();
        m_retries.pop_front();
        launch(retry.spec, false, retry.attempt);
    }
    for (Device *device : m_probers) {
        if (device->state != Device::Open || !device->status
            || device->pingSentNs || now < device->nextPingNs)
            continue;
        device->out += pingFrame();
        device->pingSentNs = now;
        ++device->pingsSent;
        flush(device);
        if (device->state == Device::Open)
            updateInterest(device);
    }
    if (now - m_lastTimeoutScan < 1000000000)
        return;
    m_lastTimeoutScan = now;
    const int64_t limit = int64_t(m_churn.replyTimeoutMs) * 1000000;
    for (const std::unique_ptr<Device> &owned : m_devices) {
        Device *device = owned.get();
        if (device->churn && !device->status && device->state != Device::Closed
            && now - device->startNs > limit)
            fail(device, "no reply within " + std::to_string(m_churn.replyTimeoutMs) + " ms");
    }
}

FarmCounts Farm::collect() const
{
    FarmCounts counts = m_counts;
    const int64_t now = Bench::monotonicNs();
    for (const Device *device : m_probers) {
        counts.pingsSent += device->pingsSent;
        counts.pongs += device->pongs;
        counts.maxPingNs = std::max(counts.maxPingNs, device->maxPingNs);
        if (device->pingSentNs && device->state == Device::Open)
            counts.oldestUnansweredPingNs = std::max(counts.oldestUnansweredPingNs,
                                                     now - device->pingSentNs);
    }
    return counts;
}

} // namespace HostBench
