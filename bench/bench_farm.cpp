// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// The device farm: N concurrent TLS device connections against bench_server, the product's
// Server ("tavorin") and the bare QSslSocket baseline ("bare") measured side by side:
// connecting and registering all, one push to every device with every confirmation back, the
// server's memory per connection and its CPU while idle. At N=1000 both servers then run at
// once, each with 1000 devices, and take turns at push round trips to one device of its own
// process (the probe), kept on CPUs apart from the servers'; and the product's Server runs a
// second time with the plug-in's output pane attached.
//
// The devices are driven by several processes of this program (one per core, at most 8), so
// that the devices' side is not what limits the figures; their CPU is reported beside the
// server's.
//
//   bench_farm --server bin/bench_server --cert C --key K [--counts 100,1000,max]
//              [--idle 10] [--latency 4000] [--latency-rounds 40] [--latency-warmup 200]
//              [--latency-devices 1000] [--server-cpus 13,14|none] [--device-cpus 12|none]
//              [--timeout 120] [--clients N] [--pane-count 1000] [--baseline-max 5000]
//   bench_farm --client --cert C [--cpus LIST]   (one device process, driven on its standard
//                                                 input)
#include "benchsupport.h"

#include "QelMessages.pb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>

namespace {

const char ApplicationId[] = "com.example.pushdemo";

// The length goes in front of the body, in the form that Farm::onRead() takes apart again on the
// receiving side.
QByteArray frameOf(const google::protobuf::MessageLite &message)
{
    const std::string body = message.SerializeAsString();
    return Bench::varint32(quint32(body.size())) + QByteArray(body.data(), int(body.size()));
}

// Runs the event loop until done() holds or timeoutMs passed; done() is checked whenever
// check() is called from a slot, and once at the start.
class Waiter
{
public:
    // done may run many times: before the loop, at each check() and once after the loop. It may
    // therefore have side effects only if repeating it does no harm. One wait at a time, as m_done
    // and m_loop hold a single one.
    bool wait(const std::function<bool()> &done, int timeoutMs)
    {
        // The condition may hold already, for example when the reply was read during an earlier
        // wait; no signal would come to end the loop then.
        if (done())
            return true;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(timeoutMs);
        m_done = done;
        m_loop = &loop;
        loop.exec();
        // Cleared before loop goes out of scope, so that a check() from a later signal finds no
        // loop and does nothing.
        m_loop = nullptr;
        m_done = nullptr;
        // Asked once more, so that a condition that came true just as the time ran out still
        // counts.
        return done();
    }
    void check()
    {
        if (m_loop && m_done && m_done())
            m_loop->quit();
    }
    // Runs an event loop instead of blocking the thread, so output of the child processes is still
    // taken in during the pause.
    void sleep(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    std::function<bool()> m_done;
    QEventLoop *m_loop = nullptr;
};

// ---- the device side: one process's share of the devices ----

struct Device
{
    // Created as a child of Farm::m_parent and deleted in closeAll() before the Device itself
    // goes, since the socket's slots hold a pointer to the Device.
    QSslSocket *socket = nullptr;
    // Bytes received but not yet taken apart, at most an incomplete frame once onRead() has
    // returned.
    QByteArray buffer;
    // The server answers the connect message and the registration separately; a device is ready
    // when both answers are in, in whichever order they come.
    bool statusReply = false;
    bool applicationReply = false;
    bool ready = false;
    bool failed = false;
};

// Counts ready and failed devices over all connectAll() calls since the last closeAll(). A caller
// that wants the result of one call has to subtract the counts from before it, as runClient()
// does.
class Farm
{
public:
    explicit Farm(const QSslConfiguration &tls)
        : m_tls(tls)
    {
    }
    ~Farm() { closeAll(); }

    // Called whenever a device became ready or failed.
    std::function<void()> onProgress;

    // Adds devices without waiting for them; progress comes through onProgress once the event loop
    // runs. Numbering starts at 0 in each call, so calls that are to give distinct ids need
    // distinct prefixes: prefix "bare-3" gives "bare-3-0", "bare-3-1" and so on.
    void connectAll(quint16 port, int count, const QString &prefix)
    {
        m_devices.reserve(m_devices.size() + size_t(count));
        for (int i = 0; i < count; ++i) {
            auto device = std::make_unique<Device>();
            // The slots keep this plain pointer. It stays valid when the vector grows, because
            // only the unique_ptr moves and not the Device.
            Device *d = device.get();
            const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i);
            d->socket = new QSslSocket(&m_parent);
            d->socket->setSslConfiguration(m_tls);
            // Both messages go out in one write as soon as TLS is up, without waiting for the
            // answer to the first, so registering costs no extra round trip.
            QObject::connect(d->socket, &QSslSocket::encrypted, [d, id] {
                vuk::qel::DeviceMessage connect;
                connect.mutable_connect_device()->set_device_id(id.toStdString());
                connect.mutable_connect_device()->set_version(2);
                vuk::qel::DeviceMessage registration;
                registration.mutable_registration()->set_application_id(ApplicationId);
                d->socket->write(frameOf(connect) + frameOf(registration));
            });
            QObject::connect(d->socket, &QSslSocket::readyRead, [this, d] { onRead(d); });
            QObject::connect(d->socket, &QAbstractSocket::errorOccurred, [this, d] {
                // Counts a device once, and only if it had not become ready: a connection lost
                // later leaves the counts as they are.
                if (!d->ready && !d->failed) {
                    d->failed = true;
                    ++m_failed;
                    // The first error is kept for the report; with thousands of devices the rest
                    // tend to repeat it.
                    if (m_firstError.isEmpty())
                        m_firstError = d->socket->errorString();
                    progress();
                }
            });
            // Connects to the loopback address but checks the certificate against the name
            // "localhost", which it must therefore carry.
            d->socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port,
                                              QStringLiteral("localhost"));
            m_devices.push_back(std::move(device));
        }
    }

    // TCP reset, so that no connection lingers in TIME_WAIT between runs.
    void closeAll()
    {
        for (const std::unique_ptr<Device> &d : m_devices) {
            // The option must be set while the descriptor is open: a linger time of 0 makes the
            // close inside abort() send a reset. A socket without a connection has descriptor -1
            // and is skipped.
            const qintptr fd = d->socket->socketDescriptor();
            if (fd >= 0) {
                const linger reset{1, 0};
                ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            d->socket->abort();
            delete d->socket;
        }
        m_devices.clear();
        // Starts the counts anew; a caller must not go on subtracting counts it took before this.
        m_ready = m_failed = 0;
        m_firstError.clear();
        m_lastReadyNs = 0;
    }

    int ready() const { return m_ready; }
    int failed() const { return m_failed; }
    QString firstError() const { return m_firstError; }
    qint64 lastReadyNs() const { return m_lastReadyNs; }

private:
    void progress()
    {
        if (onProgress)
            onProgress();
    }

    // Takes in what has arrived, handles the complete frames, answers pushes and then looks
    // whether the device has just become ready.
    void onRead(Device *d)
    {
        d->buffer.append(d->socket->readAll());
        // Frames are passed over by moving an offset and cut off the buffer together at the end,
        // which saves moving the remaining bytes once per frame.
        int offset = 0;
        QByteArray confirmations;
        for (;;) {
            quint32 length = 0;
            const int prefix = Bench::readVarint32(d->buffer.constData() + offset,
                                                   d->buffer.size() - offset, &length);
            // Stops when the length or the body is not complete yet. With a prefix of 1 byte and a
            // length of 20, 21 bytes must be there; if 15 are, they stay in the buffer until the
            // next readyRead.
            if (prefix <= 0 || d->buffer.size() - offset - prefix < int(length))
                break;
            vuk::qel::ServerMessage message;
            // A frame that does not parse is passed over by its length, and reading goes on with
            // the next one.
            if (message.ParseFromArray(d->buffer.constData() + offset + prefix, int(length))) {
                switch (message.responses_case()) {
                case vuk::qel::ServerMessage::kDeviceStatus:
                    d->statusReply = true;
                    break;
                case vuk::qel::ServerMessage::kApplicationStatus:
                    d->applicationReply = true;
                    break;
                case vuk::qel::ServerMessage::kPush: {
                    vuk::qel::DeviceMessage confirmation;
                    // The confirmation carries the id of the push, which is how the server can
                    // match the two.
                    confirmation.mutable_confirmation()->set_push_id(message.push().push_id());
                    confirmations.append(frameOf(confirmation));
                    break;
                }
                default:
                    break;
                }
            }
            offset += prefix + int(length);
        }
        d->buffer.remove(0, offset);
        // Confirmations for pushes that arrived together leave in one write.
        if (!confirmations.isEmpty())
            d->socket->write(confirmations);
        // The ready flag makes this happen once per device, although pushes keep calling onRead()
        // afterwards.
        if (!d->ready && d->statusReply && d->applicationReply) {
            d->ready = true;
            ++m_ready;
            // The monotonic clock is common to the processes of the machine, so the driving
            // process can subtract its own start time from this value.
            m_lastReadyNs = Bench::monotonicNs();
            progress();
        }
    }

    QSslConfiguration m_tls;
    // Parent of the sockets. closeAll() deletes them one by one, so none is left when this object
    // is destroyed.
    QObject m_parent;
    std::vector<std::unique_ptr<Device>> m_devices;
    int m_ready = 0;
    int m_failed = 0;
    QString m_firstError;
    qint64 m_lastReadyNs = 0;
};

QSslConfiguration deviceTls(const QString &certificateFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's own certificate file is the only authority accepted, in place of the system's
    // list, so a certificate that is in no public chain still passes VerifyPeer.
    tls.setCaCertificates(QSslCertificate::fromData(Bench::readFile(certificateFile)));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

// A device process. Commands on standard input, one a line, each answered by one line:
//   connect PORT COUNT PREFIX TIMEOUT_MS
//       COUNT more devices, beside those connected before; "READY ready failed last_ready_ns
//       error": once each of them has both replies or has failed, or at the timeout;
//       last_ready_ns is CLOCK_MONOTONIC when the last became ready
//   close   "CLOSED": every connection reset
//   quit
// Pushes are confirmed as they arrive.
int runClient(const QString &certificateFile)
{
    Farm farm(deviceTls(certificateFile));
    QTimer deadline;
    deadline.setSingleShot(true);
    // The number of devices the current connect command waits for; -1 means that no answer is
    // owed.
    int awaited = -1;
    // Devices of earlier commands, ready or failed before this one.
    int readyBefore = 0;
    int failedBefore = 0;
    const auto reply = [](const QByteArray &line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };
    // Answers the connect command once, whether the last device or the deadline gets here first:
    // setting awaited to -1 turns the other one into a no-op.
    const auto report = [&] {
        if (awaited < 0)
            return;
        awaited = -1;
        deadline.stop();
        QString error = farm.firstError();
        // A reply is one line, so a line break inside the error text would cut it in two. Spaces
        // are harmless, because the reader joins the words from the fifth on.
        error.replace(QLatin1Char('\n'), QLatin1Char(' '));
        reply(QStringLiteral("READY %1 %2 %3 %4")
                  .arg(farm.ready() - readyBefore)
                  .arg(farm.failed() - failedBefore)
                  .arg(farm.lastReadyNs())
                  .arg(error)
                  .toUtf8());
    };
    farm.onProgress = [&] {
        // Ready and failed devices both count as settled. With 40 ready before the command and 100
        // awaited, 97 new ready ones and 3 failures give 140 - 40 + 3 = 103 - 3 = 100, and the
        // answer goes out.
        if (awaited >= 0 && farm.ready() - readyBefore + farm.failed() - failedBefore >= awaited)
            report();
    };
    QObject::connect(&deadline, &QTimer::timeout, report);
    const auto run = [&](const QByteArray &line) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "connect") {
            // The counts and awaited must be set before connectAll(), since a socket could report
            // an error while the others are still being created.
            readyBefore = farm.ready();
            failedBefore = farm.failed();
            awaited = words.value(2).toInt();
            deadline.start(words.value(4).toInt());
            farm.connectAll(quint16(words.value(1).toUInt()), awaited,
                            QString::fromUtf8(words.value(3)));
            // Answers at once when nothing is awaited: a share of 0 devices would bring no event
            // that could lead to the answer.
            farm.onProgress();
        } else if (words.value(0) == "close") {
            // Withdraws an unanswered connect command, so that no READY line can follow CLOSED.
            awaited = -1;
            deadline.stop();
            farm.closeAll();
            reply("CLOSED");
        } else if (words.value(0) == "quit") {
            QCoreApplication::quit();
        }
    };
    Bench::StandardInputLines commands(run);
    return QCoreApplication::exec();
}

// ---- the driving side ----

// A child process driven by lines on its standard input, answering with lines.
class Child
{
public:
    // The waiter must outlive this object, as both signal handlers call it, also while the
    // destructor waits for the process. Several children may share one waiter.
    explicit Child(Waiter *waiter)
        : m_waiter(waiter)
    {
        // Output is collected whenever it arrives, also while the waiter waits for another child;
        // a later reply() finds it in m_output.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_output.append(m_process.readAllStandardOutput());
            m_waiter->check();
        });
        // An exit has to wake the waiter too, or a wait for a process that has died would last
        // until the timeout.
        QObject::connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         [this] { m_waiter->check(); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Child()
    {
        // Asks for a normal end first and kills the process after 10 s, so that no child is left
        // running behind the benchmark.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool start(const QString &program, const QStringList &arguments)
    {
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // The words of the next reply line that starts with key; empty at the timeout or exit.
    QList<QByteArray> reply(const char *key, int timeoutMs)
    {
        QList<QByteArray> words;
        m_waiter->wait(
            [&] {
                int newline;
                // Takes complete lines off the buffer and drops those that do not start with the
                // key, so replies have to be asked for in the order in which they come. An
                // unfinished line stays for the next call.
                while ((newline = m_output.indexOf('\n')) >= 0) {
                    const QByteArray line = m_output.left(newline).trimmed();
                    m_output.remove(0, newline + 1);
                    if (line.startsWith(key)) {
                        // The key itself is word 0, so the values begin at word 1. The result is
                        // handed over through words and not through wait(), whose last call of
                        // this function may find nothing more to read.
                        words = line.split(' ');
                        return true;
                    }
                }
                // A process that has ended will send nothing more, so the wait stops with empty
                // words. Lines it had sent before are searched first.
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return words;
    }

    // Sends and then waits, for commands to a single process. Where several processes are to work
    // at the same time, send() and reply() are called in separate loops.
    QList<QByteArray> command(const QByteArray &line, const char *key, int timeoutMs)
    {
        send(line);
        return reply(key, timeoutMs);
    }

    qint64 pid() const { return m_process.processId(); }

private:
    Waiter *m_waiter;
    QProcess m_process;
    QByteArray m_output;
};

// How far a run got: the figures of later stages were not measured.
enum Stage { NotStarted, Connected, Pushed, Complete };

// Filled in by runFarm() stage by stage. A run that breaks off keeps what it had measured; stage
// tells which figures are valid and error tells why it stopped.
struct Measurement
{
    bool run = true; // false: a baseline not measured at this N
    bool complete = false;
    int stage = 0; // the last Stage reached
    int devices = 0;
    int ready = 0;
    double connectSeconds = 0;
    double connectServerCpu = 0; // seconds of the server's CPU while the devices connected
    double connectClientCpu = 0; // seconds of the device processes' CPU meanwhile, summed
    double busiestClientCpu = 0; // the busiest device process's share of a core meanwhile
    double pushSeconds = 0;
    int confirmed = 0;
    double kibPerConnection = 0;
    double trimmedKibPerConnection = 0;
    double heapKibPerConnection = 0;
    // Idle CPU is measured at some device counts only; without this flag a 0 could not be told
    // from a figure that was not taken.
    bool idleMeasured = false;
    double idleCpuPercent = 0;
    QString error;

    // The two active spans added, without the pauses and memory readings between them.
    double servedSeconds() const { return connectSeconds + pushSeconds; }
};

struct Options
{
    QString serverProgram;
    QString certificateFile;
    QString keyFile;
    int idleSeconds = 10;
    int latencyCount = 4000;
    int latencyRounds = 40;
    int latencyWarmup = 200;
    int latencyDevices = 1000;
    // "none": not kept anywhere
    QString serverCpus;
    QString probeCpus;
    int timeoutSeconds = 120;
    int paneCount = 1000;
    int baselineMax = 5000;
};

// The device processes as one group: splits the devices among them, sends the commands to all
// before waiting and sums up the answers. The processes live on from one server to the next; their
// connections do not.
class Clients
{
public:
    Clients(Waiter *waiter, int count, const QString &certificateFile,
            const QStringList &extraArguments = {})
    {
        for (int i = 0; i < count; ++i) {
            m_children.push_back(std::make_unique<Child>(waiter));
            // The children are this same program started with --client. One that does not start is
            // dropped, so size() can be less than the count asked for and has to be checked by the
            // caller.
            if (!m_children.back()->start(QCoreApplication::applicationFilePath(),
                                          QStringList{"--client", "--cert", certificateFile}
                                              + extraArguments))
                m_children.pop_back();
        }
    }

    // The id of the first device that connect() gives a process with this prefix.
    static QString firstDeviceId(const QString &prefix) { return prefix + "-0-0"; }

    int size() const { return int(m_children.size()); }
    Child &at(int i) { return *m_children.at(size_t(i)); }

    // Sums the CPU time of the processes. With each, the single values are appended in the order
    // of the children, so that two calls can be compared index by index.
    double cpuSeconds(std::vector<double> *each = nullptr) const
    {
        double total = 0;
        for (const std::unique_ptr<Child> &child : m_children) {
            const double cpu = Bench::cpuSeconds(child->pid());
            total += cpu;
            if (each)
                each->push_back(cpu);
        }
        return total;
    }

    // Every process connects its share of count devices; true when all of them are ready.
    struct Result
    {
        int ready = 0;
        int failed = 0;
        qint64 lastReadyNs = 0;
        QString error;
    };
    // On a timeout the counts gathered so far are still returned; the caller compares ready with
    // its count to tell success from a shortfall.
    Result connect(quint16 port, int count, const QString &prefix, int timeoutMs, int processes)
    {
        Result result;
        // Between 1 and the number of processes there are. At least one process must exist, as
        // at(0) is used in any case.
        processes = std::max(1, std::min(processes, size()));
        for (int i = 0; i < processes; ++i) {
            // The remainder goes to the first processes, one each: 100 devices over 8 processes
            // are 13 for the first four and 12 for the other four. With fewer devices than
            // processes some shares are 0, which are answered at once.
            const int share = count / processes + (i < count % processes ? 1 : 0);
            // The process number becomes part of the prefix, which keeps the ids of different
            // processes apart: "tavorin" gives "tavorin-2-17" for device 17 of process 2. A prefix
            // must not contain a space, since the command is split at spaces.
            at(i).send(QStringLiteral("connect %1 %2 %3-%4 %5")
                           .arg(port)
                           .arg(share)
                           .arg(prefix)
                           .arg(i)
                           .arg(timeoutMs)
                           .toUtf8());
        }
        for (int i = 0; i < processes; ++i) {
            // Waits 10 s longer than the device process does itself, so that its partial counts
            // arrive at a timeout instead of being lost. If no answer comes, the missing words
            // read as 0.
            const QList<QByteArray> words = at(i).reply("READY", timeoutMs + 10000);
            result.ready += words.value(1).toInt();
            result.failed += words.value(2).toInt();
            // The devices are all ready when the slowest process is done, hence the maximum and
            // not a sum.
            result.lastReadyNs = std::max(result.lastReadyNs, words.value(3).toLongLong());
            // The reply is trimmed when it is read, so without an error text it has just four
            // words.
            if (result.error.isEmpty() && words.size() > 4)
                result.error = QString::fromUtf8(words.mid(4).join(' '));
        }
        return result;
    }

    void closeAll()
    {
        for (const std::unique_ptr<Child> &child : m_children)
            child->send("close");
        // Waits for every answer, so that the connections are reset on the devices' side before
        // the next step starts.
        for (const std::unique_ptr<Child> &child : m_children)
            child->reply("CLOSED", 30000);
    }

private:
    std::vector<std::unique_ptr<Child>> m_children;
};

// Takes one server from start to end: a warm-up device, connecting all, memory, one push to each
// device and, on request, an idle period. The order matters, as the memory figures need the
// connections up but no pushes yet. Any shortfall returns early with m.error set.
Measurement runFarm(const Options &options, const QString &mode, int count, Clients &clients,
                    bool measureIdle)
{
    Measurement m;
    m.devices = count;
    Waiter waiter;
    // Declared after the waiter and before the guard below: on return the devices are reset first,
    // then the server is told to quit, and the waiter goes last.
    Child server(&waiter);
    if (!server.start(options.serverProgram, {"--mode", mode, "--cert", options.certificateFile,
                                              "--key", options.keyFile})) {
        m.error = QStringLiteral("bench_server did not start");
        return m;
    }
    // The server prints its port once it listens. A reply that does not come reads as port 0.
    const quint16 port = quint16(server.reply("PORT", 20000).value(1).toUInt());
    if (!port) {
        m.error = QStringLiteral("bench_server did not listen");
        return m;
    }
    const int timeoutMs = options.timeoutSeconds * 1000;
    const auto closeAll = qScopeGuard([&] { clients.closeAll(); });

    // One device first, so that what the TLS library sets up once is not counted per device.
    const Clients::Result warmup = clients.connect(port, 1, QStringLiteral("warmup"), 10000, 1);
    if (warmup.ready != 1) {
        m.error = QStringLiteral("warm-up device failed: %1").arg(warmup.error);
        return m;
    }
    // Closes the warm-up connection and gives the server a moment to clean up after it, so that
    // the readings below are taken with no device connected.
    clients.closeAll();
    waiter.sleep(300);
    const qint64 pid = server.pid();
    // The untrimmed size is read before the trim command here and again after connecting, so that
    // like is compared with like; the trimmed figure has a starting value of its own.
    const qint64 rssBefore = Bench::residentKiB(pid);
    const qint64 heapBefore = server.command("heap", "HEAP", 10000).value(1).toLongLong();
    server.command("trim", "TRIMMED", 10000);
    const qint64 trimmedBefore = Bench::residentKiB(pid);

    // The CPU readings are taken just before the clock starts, so the warm-up and the trimming are
    // left out of them.
    const double serverCpuBefore = Bench::cpuSeconds(pid);
    std::vector<double> clientCpuBefore;
    const double clientsBefore = clients.cpuSeconds(&clientCpuBefore);
    const qint64 startNs = Bench::monotonicNs();
    const Clients::Result connected = clients.connect(port, count, mode, timeoutMs, clients.size());
    const double wallSeconds = double(Bench::monotonicNs() - startNs) / 1e9;
    m.connectServerCpu = Bench::cpuSeconds(pid) - serverCpuBefore;
    std::vector<double> clientCpuAfter;
    m.connectClientCpu = clients.cpuSeconds(&clientCpuAfter) - clientsBefore;
    // Shows whether the devices' side was the bottleneck: a process that used 0.9 s of CPU in 1 s
    // of wall time reads 0.9, close to a full core. The comparison goes by index, in the order of
    // the children.
    for (size_t i = 0; i < clientCpuAfter.size() && i < clientCpuBefore.size(); ++i)
        m.busiestClientCpu
            = std::max(m.busiestClientCpu, (clientCpuAfter[i] - clientCpuBefore[i]) / wallSeconds);
    m.ready = connected.ready;
    // Ends at the moment the last device became ready, which leaves out the way of the answers
    // back to this process. If no device became ready, lastReadyNs is 0 and the whole wait is
    // taken.
    m.connectSeconds = connected.lastReadyNs > startNs
                           ? double(connected.lastReadyNs - startNs) / 1e9
                           : wallSeconds;
    // The later figures are per connection or per push to all devices, and would mislead with some
    // of them missing.
    if (connected.ready < count) {
        m.error = QStringLiteral("%1 of %2 devices registered, %3 failed (%4)")
                      .arg(connected.ready)
                      .arg(count)
                      .arg(connected.failed)
                      .arg(connected.error);
        return m;
    }
    m.stage = Connected;
    // Lets the server finish what follows the last registration before its memory is read.
    waiter.sleep(200);
    const qint64 rssAfter = Bench::residentKiB(pid);
    // Growth over the state without devices, shared out: 80000 KiB more with 1000 devices is 80
    // KiB each. The server's fixed size drops out.
    m.kibPerConnection = double(rssAfter - rssBefore) / double(count);
    const qint64 heapAfter = server.command("heap", "HEAP", 10000).value(1).toLongLong();
    // The heap is reported in bytes while the resident size is in KiB, hence the division by 1024.
    m.heapKibPerConnection = double(heapAfter - heapBefore) / 1024.0 / double(count);
    server.command("trim", "TRIMMED", 10000);
    m.trimmedKibPerConnection = double(Bench::residentKiB(pid) - trimmedBefore) / double(count);

    // Word 3 of the answer is the number of confirmations, word 4 the time in microseconds: 250000
    // becomes 0.25 s. The server takes the time itself, so the pipe to this process does not
    // count.
    const QList<QByteArray> pushed = server.command("push", "PUSHED", timeoutMs);
    m.confirmed = pushed.value(3).toInt();
    m.pushSeconds = double(pushed.value(4).toLongLong()) / 1e6;
    if (m.confirmed < count) {
        m.error = QStringLiteral("%1 of %2 pushes confirmed").arg(m.confirmed).arg(count);
        return m;
    }
    m.stage = Pushed;

    if (measureIdle) {
        const double cpuBefore = Bench::cpuSeconds(pid);
        const qint64 idleStart = Bench::monotonicNs();
        // The connections stay open during the pause, as the figure is what it costs to hold them.
        waiter.sleep(options.idleSeconds * 1000);
        const double cpuAfter = Bench::cpuSeconds(pid);
        // Percent of one core: 0.05 s of CPU in 10 s is 0.5 %. The real length of the pause is
        // measured, since a timer can fire late.
        m.idleCpuPercent
            = (cpuAfter - cpuBefore) / (double(Bench::monotonicNs() - idleStart) / 1e9) * 100.0;
        m.idleMeasured = true;
    }
    m.stage = Complete;
    m.complete = true;
    return m;
}

// One server's push round trips, pooled over the rounds.
struct RoundTrips
{
    std::vector<qint64> samples; // microseconds, sorted once complete
    // In the order of the rounds and left unsorted, so that index i means the same round for both
    // servers.
    std::vector<qint64> roundMedians;
    qint64 serverCpuNs = 0;
    qint64 deviceCpuNs = 0;

    double medianUs() const { return double(Bench::quantile(samples, 0.5)); }
    double p99Us() const { return double(Bench::quantile(samples, 0.99)); }
    // Nanoseconds to microseconds, divided by the number of round trips: 200000000 ns over 4000
    // samples is 50 us.
    double serverCpuUs() const { return double(serverCpuNs) / 1e3 / double(samples.size()); }
    double deviceCpuUs() const { return double(deviceCpuNs) / 1e3 / double(samples.size()); }
};

struct RoundTripComparison
{
    // Set at the very end. Until then the figures may rest on some of the rounds only, and the
    // report shows them as "n/a".
    bool complete = false;
    RoundTrips ours;
    RoundTrips bare;
    int rounds = 0;
    double loadBefore = 0;
    double loadAfter = 0;
    QString error;
};

// Both servers at once, each with count devices, one of which (the probe, in its own process)
// takes the pushes. The servers take turns, K round trips each, the first of every round going
// second in the next, so that both meet the same load on the machine; the warm-up round trips
// of each are dropped.
RoundTripComparison compareRoundTrips(const Options &options, int count, Clients &clients,
                                      Clients &probe)
{
    RoundTripComparison c;
    c.loadBefore = Bench::loadAverage();
    Waiter waiter;
    struct Contender
    {
        QString mode;
        std::unique_ptr<Child> server;
        quint16 port = 0;
        QString device;
        // Points into c, so the results can be added through the contender whichever server has
        // its turn.
        RoundTrips *trips;
    };
    Contender contenders[] = {{QStringLiteral("tavorin"), {}, 0, {}, &c.ours},
                              {QStringLiteral("bare"), {}, 0, {}, &c.bare}};
    const int timeoutMs = options.timeoutSeconds * 1000;
    // Declared after the contenders, so that both groups of devices disconnect before the servers
    // are told to quit, also on an early return.
    const auto closeAll = qScopeGuard([&] {
        clients.closeAll();
        probe.closeAll();
    });
    // Both servers are brought up with all their devices before the first round trip, so that each
    // is measured with the other present.
    for (Contender &contender : contenders) {
        QStringList arguments{"--mode", contender.mode, "--cert", options.certificateFile,
                              "--key",  options.keyFile};
        if (options.serverCpus != QLatin1String("none"))
            arguments << "--cpus" << options.serverCpus;
        contender.server = std::make_unique<Child>(&waiter);
        if (contender.server->start(options.serverProgram, arguments))
            contender.port = quint16(contender.server->reply("PORT", 20000).value(1).toUInt());
        if (!contender.port) {
            c.error = QStringLiteral("bench_server %1 did not listen").arg(contender.mode);
            return c;
        }
        // The prefix names the probe's device for the latency command below, and differs between
        // the servers because one probe process holds a device of each.
        const QString prefix = QStringLiteral("probe-") + contender.mode;
        const Clients::Result probed = probe.connect(contender.port, 1, prefix, timeoutMs, 1);
        // The probe is one of the count devices, so the other processes connect count - 1.
        const Clients::Result others
            = clients.connect(contender.port, count - 1, contender.mode, timeoutMs, clients.size());
        if (probed.ready != 1 || others.ready != count - 1) {
            c.error = QStringLiteral("%1 of %2 devices registered with %3 (%4)")
                          .arg(probed.ready + others.ready)
                          .arg(count)
                          .arg(contender.mode)
                          .arg(probed.error + others.error);
            return c;
        }
        contender.device = Clients::firstDeviceId(prefix);
    }

    // The servers' main threads, which serve the devices, take turns on one CPU: the same
    // for both, whatever else runs on the others.
    if (options.serverCpus != QLatin1String("none")) {
        // The last CPU of a list or range: "13,14" gives 14 and "12-15" gives 15. It is done after
        // the devices have connected, so connecting could still use the whole set.
        const QString last = options.serverCpus.split(QRegularExpression("[,-]")).last();
        for (Contender &contender : contenders)
            Bench::pinToCpus(last, contender.server->pid());
    }
    const qint64 probePid = probe.at(0).pid();
    // One turn: the server makes the pushes and times them itself, and the CPU of server and probe
    // is read around it. With into null, as in the warm-up, the figures are thrown away.
    const auto trip = [&](Contender &contender, int pushes, RoundTrips *into) {
        const qint64 serverPid = contender.server->pid();
        const qint64 serverBefore = Bench::cpuNs(serverPid);
        const qint64 deviceBefore = Bench::cpuNs(probePid);
        const QList<QByteArray> words = contender.server->command(
            "latency " + QByteArray::number(pushes) + ' ' + contender.device.toUtf8(), "LATENCY",
            timeoutMs);
        // The answer is the key, the count, the median, one more word and then a sample per push:
        // 100 pushes make 104 words. Another length means that round trips are missing, which ends
        // the comparison.
        if (words.value(1).toInt() != pushes || words.size() != 4 + pushes) {
            c.error = QStringLiteral("%1 of %2 round trips with %3")
                          .arg(words.value(1).toInt())
                          .arg(pushes)
                          .arg(contender.mode);
            return false;
        }
        if (into) {
            // Read right after the turn and added up, so that a server is not charged for the time
            // in which the other one has its turn.
            into->serverCpuNs += Bench::cpuNs(serverPid) - serverBefore;
            into->deviceCpuNs += Bench::cpuNs(probePid) - deviceBefore;
            into->roundMedians.push_back(words.value(2).toLongLong());
            for (int i = 4; i < words.size(); ++i)
                into->samples.push_back(words.at(i).toLongLong());
        }
        return true;
    };
    // Both servers warm up before the first counted round. A warm-up of 0 or less is skipped.
    for (Contender &contender : contenders) {
        if (options.latencyWarmup > 0 && !trip(contender, options.latencyWarmup, nullptr))
            return c;
    }
    c.rounds = std::max(1, options.latencyRounds);
    // By default 4000 / 40 = 100 round trips in a turn. The division rounds down, and at least one
    // is made even when there are more rounds than round trips.
    const int perRound = std::max(1, options.latencyCount / c.rounds);
    for (int round = 0; round < c.rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 takes the servers in the order 0, 1, round 1 in the order 1, 0, and so on.
            Contender &contender = contenders[(round + turn) % 2];
            if (!trip(contender, perRound, contender.trips))
                return c;
        }
    }
    // The quantiles are read from sorted samples, and sorting once here is cheaper than doing so
    // for each figure.
    std::sort(c.ours.samples.begin(), c.ours.samples.end());
    std::sort(c.bare.samples.begin(), c.bare.samples.end());
    c.loadAfter = Bench::loadAverage();
    c.complete = true;
    return c;
}

// The text of a figure, or the reason why there is none, so that a 0 from a stage that was not
// reached is not shown as a measurement.
QString value(const Measurement &m, Stage needed, double v, const char *unit, int decimals)
{
    // Comes before the stage test, because a baseline that was left out has stage 0 as well and
    // would otherwise read "n/a".
    if (!m.run)
        return QStringLiteral("not run");
    if (m.stage < needed)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 %2").arg(v, 0, 'f', decimals).arg(QLatin1String(unit));
}

// A target on the ratio ours / baseline.
struct Target
{
    QString text;
    std::function<bool(double)> meets;
};

// Text and test are made from the same number, so the printed target cannot differ from the one
// applied. The text has two decimals, so a finer limit would be shown rounded.
Target atMost(double ratio)
{
    return {QStringLiteral("ratio <= %1").arg(ratio, 0, 'f', 2),
            [ratio](double r) { return r <= ratio; }};
}

void printRow(const QString &figure, const QString &ours, const QString &baseline,
              const QString &ratio, const QString &target, const QString &verdict)
{
    // One line of seven fields parted by tabs, the same layout that bench_accept prints, so the
    // texts passed in must not contain a tab.
    std::printf("RESULT\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(ours),
                qPrintable(baseline), qPrintable(ratio), qPrintable(target), qPrintable(verdict));
}

// One row: ratio ours / baseline, and the verdict on it when there is a target.
void row(const QString &figure, const Measurement &ours, const Measurement &base,
         const QString &baseName, Stage needed, double o, double b, const char *unit, int decimals,
         const Target &target = {})
{
    // A ratio needs both servers to have reached the stage, and a baseline above 0 to divide by.
    const bool both = ours.stage >= needed && base.stage >= needed && b > 0;
    const double ratio = both ? o / b : 0.0;
    // Without a target the row is informative and gets "-". With one, a missing ratio counts as
    // not met: 0.7 s against 2.0 s is 0.35 and meets a limit of 0.35, while a baseline that was
    // not run gives "NOT MET".
    const QString verdict = !target.meets                 ? QStringLiteral("-")
                            : both && target.meets(ratio) ? QStringLiteral("met")
                                                          : QStringLiteral("NOT MET");
    printRow(figure, value(ours, needed, o, unit, decimals),
             baseName + QLatin1Char(' ') + value(base, needed, b, unit, decimals),
             both ? QString::number(ratio, 'f', 2) : QStringLiteral("-"),
             target.text.isEmpty() ? QStringLiteral("-") : target.text, verdict);
}

QString served(const Measurement &m)
{
    if (!m.run)
        return QStringLiteral("not run");
    return QStringLiteral("%1 registered, %2 confirmed of %3")
        .arg(m.ready)
        .arg(m.confirmed)
        .arg(m.devices);
}

void reportRoundTrips(const QString &n, const RoundTripComparison &c)
{
    // Prints a row even when the comparison broke off, with "n/a" for the figures and "NOT MET",
    // so that a lost measurement stays visible in the results.
    const auto tripRow = [&](const QString &figure, double o, double b) {
        const double ratio = c.complete && b > 0 ? o / b : 0.0;
        const auto us = [&](double v) {
            return c.complete ? QStringLiteral("%1 us").arg(v, 0, 'f', 0) : QStringLiteral("n/a");
        };
        printRow(n + figure, us(o), QStringLiteral("bare ") + us(b),
                 c.complete && b > 0 ? QString::number(ratio, 'f', 2) : QStringLiteral("-"),
                 atMost(1.0).text,
                 c.complete && atMost(1.0).meets(ratio) ? QStringLiteral("met")
                                                        : QStringLiteral("NOT MET"));
    };
    tripRow(QStringLiteral("push round trip, median"), c.ours.medianUs(), c.bare.medianUs());
    tripRow(QStringLiteral("push round trip, p99"), c.ours.p99Us(), c.bare.p99Us());
    // The device's CPU stands in brackets beside the server's. The ratio in the row is that of the
    // servers alone, and it has no target.
    const auto cpu = [&](const RoundTrips &t) {
        return c.complete ? QStringLiteral("%1 us (%2 us)")
                                .arg(t.serverCpuUs(), 0, 'f', 1)
                                .arg(t.deviceCpuUs(), 0, 'f', 1)
                          : QStringLiteral("n/a");
    };
    printRow(n + "CPU per push round trip: server (device)", cpu(c.ours),
             QStringLiteral("bare ") + cpu(c.bare),
             c.complete && c.bare.serverCpuNs > 0
                 ? QString::number(c.ours.serverCpuUs() / c.bare.serverCpuUs(), 'f', 2)
                 : QStringLiteral("-"),
             QStringLiteral("-"), QStringLiteral("-"));
}

// Prints the rows of one device count. trips is null at counts for which no round trips were
// compared, and their rows are then left out.
void report(int count, const Measurement &ours, const Measurement &bare,
            const RoundTripComparison *trips)
{
    const QString n = QStringLiteral("farm N=%1: ").arg(count);
    const QString b = QStringLiteral("bare");
    const bool thousand = count == 1000;
    // Judged on our server alone; the baseline's counts are shown beside it but do not change the
    // verdict.
    const bool all = ours.stage >= Pushed && ours.confirmed == count;
    printRow(n + "every device registered, pushed, confirmed", served(ours), b + ' ' + served(bare),
             QStringLiteral("-"), QStringLiteral("all"),
             all ? QStringLiteral("met") : QStringLiteral("NOT MET"));
    row(n + "connect + register all", ours, bare, b, Connected, ours.connectSeconds,
        bare.connectSeconds, "s", 3);
    row(n + "push all + confirmations", ours, bare, b, Pushed, ours.pushSeconds, bare.pushSeconds,
        "s", 3);
    // The target applies at 1000 devices only; at other counts the same row is printed for
    // information.
    row(n + "connected, pushed, confirmed", ours, bare, b, Pushed, ours.servedSeconds(),
        bare.servedSeconds(), "s", 3, thousand ? atMost(0.35) : Target{});
    printRow(n + "CPU while connecting: server (devices)",
             QStringLiteral("%1 s (%2 s)")
                 .arg(ours.connectServerCpu, 0, 'f', 2)
                 .arg(ours.connectClientCpu, 0, 'f', 2),
             !bare.run ? QStringLiteral("bare not run")
                       : QStringLiteral("bare %1 s (%2 s)")
                             .arg(bare.connectServerCpu, 0, 'f', 2)
                             .arg(bare.connectClientCpu, 0, 'f', 2),
             bare.run && bare.connectServerCpu > 0
                 ? QString::number(ours.connectServerCpu / bare.connectServerCpu, 'f', 2)
                 : QStringLiteral("-"),
             QStringLiteral("-"), QStringLiteral("-"));
    // The limit holds from 1000 devices on, and is dropped when the baseline was left out, since a
    // row without a ratio would otherwise count as missed.
    row(n + "server resident memory per connection", ours, bare, b, Connected,
        ours.kibPerConnection, bare.kibPerConnection, "KiB", 1,
        count >= 1000 && bare.run ? atMost(0.80) : Target{});
    row(n + "server resident memory per connection, trimmed", ours, bare, b, Connected,
        ours.trimmedKibPerConnection, bare.trimmedKibPerConnection, "KiB", 1);
    row(n + "server heap in use per connection", ours, bare, b, Connected,
        ours.heapKibPerConnection, bare.heapKibPerConnection, "KiB", 1);
    if (ours.idleMeasured || bare.idleMeasured) {
        // The target is absolute: under 1 % of a core.
        const bool quiet = ours.idleMeasured && ours.idleCpuPercent < 1.0;
        // An absolute figure, so the ratio column stays empty and the baseline is shown for
        // comparison only.
        printRow(n + "server CPU while idle",
                 value(ours, Complete, ours.idleCpuPercent, "% of a core", 2),
                 b + ' ' + value(bare, Complete, bare.idleCpuPercent, "% of a core", 2),
                 QStringLiteral("-"), QStringLiteral("< 1 % of a core"),
                 thousand ? (quiet ? QStringLiteral("met") : QStringLiteral("NOT MET"))
                          : QStringLiteral("-"));
    }
    if (trips)
        reportRoundTrips(n, *trips);
    std::fflush(stdout);
}

// Compares the run with the pane against our server's own run at the same count, not against the
// bare server.
void reportPane(int count, const Measurement &pane, const Measurement &alone)
{
    const QString figure
        = QStringLiteral("farm N=%1 with the output pane: connected, pushed, confirmed").arg(count);
    // A run that did not get through the pushes has no total time to compare, so the row shows how
    // many devices were served and how long connecting took.
    if (pane.stage < Pushed) {
        printRow(
            figure, served(pane) + QStringLiteral(" in %1 s").arg(pane.connectSeconds, 0, 'f', 1),
            QStringLiteral("server alone ") + value(alone, Pushed, alone.servedSeconds(), "s", 3),
            QStringLiteral("-"), atMost(1.5).text, QStringLiteral("NOT MET"));
    } else {
        row(figure, pane, alone, QStringLiteral("server alone"), Pushed, pane.servedSeconds(),
            alone.servedSeconds(), "s", 3, atMost(1.5));
    }
    std::fflush(stdout);
}

// A line for people to read, with figures that have no row of their own, such as the load and the
// busiest device process. Stages that were not reached show as 0 here, with the error at the end
// of the line.
void describe(const QString &mode, int count, int processes, const Measurement &m)
{
    std::printf("farm %-7s N=%-6d connect %.3f s (CPU: server %.2f s, devices %.2f s in %d "
                "processes, the busiest %.0f %% of a core)  push %.3f s (%d confirmed)  "
                "%.1f KiB/conn (trimmed %.1f, heap %.1f)  idle %s  load %.2f%s%s\n",
                qPrintable(mode), count, m.connectSeconds, m.connectServerCpu, m.connectClientCpu,
                processes, m.busiestClientCpu * 100.0, m.pushSeconds, m.confirmed,
                m.kibPerConnection, m.trimmedKibPerConnection, m.heapKibPerConnection,
                m.idleMeasured ? qPrintable(QStringLiteral("%1 %").arg(m.idleCpuPercent, 0, 'f', 2))
                               : "-",
                Bench::loadAverage(), m.error.isEmpty() ? "" : "  -- ", qPrintable(m.error));
    std::fflush(stdout);
}

void describeRoundTrips(int count, const Options &options, const RoundTripComparison &c)
{
    // Ratios of rounds with the same number, whose turns lay next to each other in time. Their
    // spread shows how far the result depends on the moment: 0.80..1.30 says much less than
    // 0.95..1.02.
    std::vector<double> ratios;
    for (size_t i = 0; i < c.ours.roundMedians.size() && i < c.bare.roundMedians.size(); ++i) {
        if (c.bare.roundMedians[i] > 0)
            ratios.push_back(double(c.ours.roundMedians[i]) / double(c.bare.roundMedians[i]));
    }
    // Sorted so that the front is the smallest ratio and the back the largest.
    std::sort(ratios.begin(), ratios.end());
    const auto trips = [](const RoundTrips &t) {
        return QStringLiteral(
                   "median %1 us p99 %2 us, CPU per round trip: server %3 us, device %4 us")
            .arg(t.medianUs(), 0, 'f', 0)
            .arg(t.p99Us(), 0, 'f', 0)
            .arg(t.serverCpuUs(), 0, 'f', 1)
            .arg(t.deviceCpuUs(), 0, 'f', 1);
    };
    std::printf(
        "farm rtt     N=%-6d %d rounds of %d round trips each, after %d dropped; servers on "
        "CPUs %s (serving on the last), the device on %s  tavorin: %s  bare: %s  ratio of the "
        "rounds' medians "
        "%.2f..%.2f  load %.2f..%.2f%s%s\n",
        count, c.rounds, options.latencyCount / std::max(1, c.rounds), options.latencyWarmup,
        qPrintable(options.serverCpus), qPrintable(options.probeCpus), qPrintable(trips(c.ours)),
        qPrintable(trips(c.bare)), ratios.empty() ? 0.0 : ratios.front(),
        ratios.empty() ? 0.0 : ratios.back(), c.loadBefore, c.loadAfter,
        c.error.isEmpty() ? "" : "  -- ", qPrintable(c.error));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Done before Qt is set up, because on Linux a new thread takes over the CPU set of the thread
    // that creates it.
    if (!Bench::pinFromArguments(argc, argv))
        return 2;
    // Also ahead of the child processes, which inherit the limit from this one.
    const rlim_t files = Bench::raiseFileLimit();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Device processes branch off here and need none of the options below, just the certificate.
    if (args.contains(QLatin1String("--client")))
        return runClient(Bench::option(args, "--cert"));

    Options options;
    options.serverProgram = Bench::option(args, "--server");
    options.certificateFile = Bench::option(args, "--cert");
    options.keyFile = Bench::option(args, "--key");
    options.idleSeconds = Bench::option(args, "--idle", "10").toInt();
    // At least 1 here and in the next option, as the two are divided by one another to get the
    // round trips per turn.
    options.latencyCount = std::max(1, Bench::option(args, "--latency", "4000").toInt());
    options.latencyRounds = std::max(1, Bench::option(args, "--latency-rounds", "40").toInt());
    options.latencyWarmup = Bench::option(args, "--latency-warmup", "200").toInt();
    options.latencyDevices = Bench::option(args, "--latency-devices", "1000").toInt();
    // Apart from each other, on CPUs of their own: the servers take turns on the same two.
    const std::vector<int> cpus = Bench::allowedCpus();
    // Two CPUs for the servers and one for the probe. With fewer than three allowed nothing is
    // pinned by default, since they would have to share.
    const bool pinnable = cpus.size() >= 3;
    // Taken from the end of the allowed list: with CPUs 0 to 15 the servers get "14,15" and the
    // probe 13.
    options.serverCpus = Bench::option(
        args, "--server-cpus",
        pinnable ? QStringLiteral("%1,%2").arg(cpus[cpus.size() - 2]).arg(cpus.back())
                 : QStringLiteral("none"));
    options.probeCpus
        = Bench::option(args, "--device-cpus",
                        pinnable ? QString::number(cpus[cpus.size() - 3]) : QStringLiteral("none"));
    options.timeoutSeconds = Bench::option(args, "--timeout", "120").toInt();
    options.paneCount = Bench::option(args, "--pane-count", "1000").toInt();
    options.baselineMax = Bench::option(args, "--baseline-max", "5000").toInt();
    // One process per core up to 8. At least 1 also covers a core count that Qt cannot tell, and a
    // --clients value that is not a number.
    const int processes
        = std::max(1, Bench::option(args, "--clients",
                                    QString::number(std::min(8, QThread::idealThreadCount())))
                          .toInt());
    if (options.serverProgram.isEmpty() || options.certificateFile.isEmpty()
        || options.keyFile.isEmpty()) {
        std::fprintf(stderr, "usage: bench_farm --server PATH --cert FILE --key FILE "
                             "[--counts 100,1000,max] [--idle S] [--latency K] "
                             "[--latency-rounds R] [--latency-warmup W] [--latency-devices N] "
                             "[--server-cpus LIST|none] [--device-cpus LIST|none] [--timeout S] "
                             "[--clients N] [--pane-count N] [--baseline-max N]\n");
        return 2;
    }

    // The server holds one descriptor per device, plus its own few; the device processes
    // share the devices among them.
    const int maxDevices = int(std::min<rlim_t>(files, 1 << 20)) - 256;
    std::vector<int> counts;
    // Words that are not a positive number, counts above the limit and repeated counts are
    // dropped. With room for 3840 devices "100,1000,5000,max" becomes 100, 1000, 3840.
    for (const QString &word : Bench::option(args, "--counts", "100,1000,5000,max").split(',')) {
        const int count = word == QLatin1String("max") ? maxDevices : word.toInt();
        if (count > 0 && count <= maxDevices
            && std::find(counts.begin(), counts.end(), count) == counts.end())
            counts.push_back(count);
    }
    // Declared before both groups, because their children use it until they are destroyed.
    Waiter waiter;
    Clients clients(&waiter, processes, options.certificateFile);
    // A process of its own with a single device per server, so that the round trips do not wait
    // behind the work of other devices, and can be pinned to a CPU separately.
    Clients probe(&waiter, 1, options.certificateFile,
                  options.probeCpus == QLatin1String("none")
                      ? QStringList()
                      : QStringList{"--cpus", options.probeCpus});
    if (clients.size() == 0 || probe.size() == 0) {
        std::fprintf(stderr, "bench_farm: no device process started\n");
        return 1;
    }
    std::printf("farm: descriptor limit %llu, so at most %d devices; %d device processes\n",
                static_cast<unsigned long long>(files), maxDevices, clients.size());

    int exitCode = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const int count = counts[i];
        // The idle period is spent at 1000 devices only, the count at which its target applies.
        const bool idle = count == 1000;
        // Ours and the baseline take turns at going first.
        Measurement ours;
        Measurement bare;
        const auto runOurs = [&] {
            ours = runFarm(options, QStringLiteral("tavorin"), count, clients, idle);
            describe(QStringLiteral("tavorin"), count, clients.size(), ours);
        };
        const auto runBare = [&] {
            bare = runFarm(options, QStringLiteral("bare"), count, clients, idle);
            describe(QStringLiteral("bare"), count, clients.size(), bare);
        };
        if (count > options.baselineMax) {
            // The bare server's one thread slows with every socket it holds: far past a few
            // thousand devices it no longer finishes within the time-out.
            bare.run = false;
            runOurs();
        } else if (i % 2 == 0) {
            // By position in the list: the baseline goes first at the first count, ours at the
            // second, so neither has the advantage of a fixed place.
            runBare();
            runOurs();
        } else {
            runOurs();
            runBare();
        }
        if (count == options.latencyDevices) {
            RoundTripComparison trips;
            // The comparison starts servers of its own and needs nothing from these runs. It is
            // skipped when ours fell short, since connecting as many devices again would probably
            // fail as well.
            if (ours.complete)
                trips = compareRoundTrips(options, count, clients, probe);
            else
                trips.error = QStringLiteral("not measured: the farm did not complete");
            describeRoundTrips(count, options, trips);
            report(count, ours, bare, &trips);
        } else {
            report(count, ours, bare, nullptr);
        }
        if (count == options.paneCount) {
            // The idle period is left out, as the pane's row covers connecting and pushing only.
            const Measurement pane
                = runFarm(options, QStringLiteral("pane"), count, clients, false);
            describe(QStringLiteral("pane"), count, clients.size(), pane);
            reportPane(count, pane, ours);
        }
        // A larger count would hardly succeed where a smaller one did not. The counts left over
        // still get a row with "NOT MET", so that they do not vanish from the results. A shortfall
        // of the baseline alone does not stop the run.
        if (!ours.complete) {
            std::printf("farm: stopping at N=%d: %s\n", count, qPrintable(ours.error));
            for (size_t later = i + 1; later < counts.size(); ++later) {
                printRow(QStringLiteral("farm N=%1: every device registered, pushed, confirmed")
                             .arg(counts[later]),
                         QStringLiteral("not run (N=%1 did not complete)").arg(count),
                         QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("all"),
                         QStringLiteral("NOT MET"));
            }
            // A shortfall is a row that misses its target; only a run that could not start fails.
            if (ours.stage == NotStarted && ours.ready == 0)
                exitCode = 1;
            break;
        }
    }
    return exitCode;
}
