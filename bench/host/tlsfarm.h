// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace HostBench {

// What one device does: TLS to 127.0.0.1:port, then its frames.
struct DeviceSpec
{
    enum Leave {
        Stay,
        CloseNotifyHold, // after the device_status reply: one SSL_shutdown, the TCP kept open
        TcpClose,        // after the device_status reply: the TCP connection closed
    };

    std::string id;            // connect_device with this id; empty: none
    std::string applicationId; // a registration after it; empty: none
    in_addr_t localAddress = 0; // bound before connecting (network order); 0: none
    Leave leave = Stay;
    // After the handshake it only writes pings (this many bytes of them at most), never reads.
    bool neverRead = false;
    long long pingBytes = 0; // for a device that never reads: the bytes of requests it writes
    // A reading device: one ping every this many ms once it has its reply, each timed.
    int pingIntervalMs = 0;
    // Failed before its reply, it connects again 200 ms later, as a device would, this often.
    int retries = 0;
};

struct ChurnSpec
{
    int concurrency = 64;
    int64_t untilNs = 0;
    std::string idPrefix;
    std::vector<in_addr_t> localAddresses; // taken in turn
    int maxHeld = 8000;                    // beyond it, devices that would hold close TCP
    int replyTimeoutMs = 30000;
};

struct FarmCounts
{
    int devices = 0;
    int encrypted = 0;
    int statusReplies = 0;
    int applicationReplies = 0;
    int pushed = 0;     // devices that received at least one push
    int failed = 0;     // connection, handshake or a close before the reply, no retry left
    int retried = 0;    // connections that failed and were made again
    int closedByHost = 0;
    int open = 0;       // sockets open now, held ones included
    int held = 0;
    int64_t lastStatusNs = 0;
    int64_t lastApplicationNs = 0;
    int64_t lastPushNs = 0;
    long long neverReadBytesWritten = 0;
    int churnStarted = 0;
    int churnServed = 0; // had their reply and left
    int churnHeldCapped = 0;
    int pingsSent = 0;
    int pongs = 0;
    int64_t maxPingNs = 0;
    int64_t oldestUnansweredPingNs = 0; // age of a ping still waiting, 0: none
    std::string firstError;
};

// Device connections driven from one thread of their own (epoll, OpenSSL non-blocking), so
// that the measuring thread never waits for them. Every public method may be called from any
// thread.
class Farm
{
public:
    Farm(const std::string &caCertificateFile, uint16_t port);
    ~Farm();

    bool start(std::string *error);
    void add(const std::vector<DeviceSpec> &specs);
    void startChurn(const ChurnSpec &spec);
    void stopChurn();
    FarmCounts counts();
    void closeHeld();
    void closeAll(); // TCP resets: nothing is left in TIME_WAIT

    // Waits (polling) until done(counts()) holds; false at the timeout.
    bool waitFor(const std::function<bool(const FarmCounts &)> &done, int64_t timeoutMs);

private:
    struct Device;

    void run();
    void call(const std::function<void()> &function);
    void post(std::function<void()> function);
    void launch(const DeviceSpec &spec, bool churn, int attempt = 0);
    void handle(Device *device, uint32_t events);
    void onConnected(Device *device);
    void handshake(Device *device);
    void readFrames(Device *device);
    void parseFrames(Device *device);
    void flush(Device *device);
    void updateInterest(Device *device);
    void leave(Device *device);
    void fail(Device *device, const std::string &why);
    void finish(Device *device);
    void refillChurn(int64_t now);
    void closeDevice(Device *device, bool reset);
    void timers(int64_t now);
    FarmCounts collect() const;

    std::string m_caFile;
    uint16_t m_port;
    SSL_CTX *m_context = nullptr;
    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
    bool m_stop = false;

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;

    std::vector<std::unique_ptr<Device>> m_devices;
    std::vector<Device *> m_probers;
    struct Retry
    {
        int64_t dueNs;
        DeviceSpec spec;
        int attempt;
    };
    std::deque<Retry> m_retries;
    bool m_churning = false;
    ChurnSpec m_churn;
    int m_churnNext = 0;
    int m_churnActive = 0;
    FarmCounts m_counts;
    int64_t m_lastTimeoutScan = 0;
};

} // namespace HostBench
