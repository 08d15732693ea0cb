// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// The device farm: N concurrent TLS device connections against bench_server, the product's
// Server ("tavorin") and the bare QSslSocket baseline ("bare") measured side by side:
// connecting and registering all, one push to every device with every confirmation back, the
// server's memory per connection, its CPU while idle, and the push round trip to one device.
//
//   bench_farm --server bin/bench_server --cert C --key K [--counts 100,1000,max]
//              [--idle 10] [--latency 500] [--timeout 120]
#include "benchsupport.h"

#include "QelMessages.pb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>

namespace {

const char ApplicationId[] = "com.example.pushdemo";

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
    bool wait(const std::function<bool()> &done, int timeoutMs)
    {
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
        m_loop = nullptr;
        m_done = nullptr;
        return done();
    }
    void check()
    {
        if (m_loop && m_done && m_done())
            m_loop->quit();
    }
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

struct Device
{
    QSslSocket *socket = nullptr;
    QByteArray buffer;
    bool statusReply = false;
    bool applicationReply = false;
    bool ready = false;
    bool failed = false;
};

class Farm
{
public:
    Farm(const QSslConfiguration &tls, Waiter *waiter)
        : m_tls(tls), m_waiter(waiter)
    {}
    ~Farm() { closeAll(); }

    void connectAll(quint16 port, int count, const QString &prefix)
    {
        m_devices.reserve(m_devices.size() + size_t(count));
        for (int i = 0; i < count; ++i) {
            auto device = std::make_unique<Device>();
            Device *d = device.get();
            const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i);
            d->socket = new QSslSocket(&m_parent);
            d->socket->setSslConfiguration(m_tls);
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
                if (!d->ready && !d->failed) {
                    d->failed = true;
                    ++m_failed;
                    if (m_firstError.isEmpty())
                        m_firstError = d->socket->errorString();
                    m_waiter->check();
                }
            });
            d->socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port,
                                              QStringLiteral("localhost"));
            m_devices.push_back(std::move(device));
        }
    }

    // TCP reset, so that no connection lingers in TIME_WAIT between runs.
    void closeAll()
    {
        for (const std::unique_ptr<Device> &d : m_devices) {
            const qintptr fd = d->socket->socketDescriptor();
            if (fd >= 0) {
                const linger reset{1, 0};
                ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            d->socket->abort();
            delete d->socket;
        }
        m_devices.clear();
        m_ready = m_failed = m_pushes = 0;
    }

    int ready() const { return m_ready; }
    int failed() const { return m_failed; }
    int pushes() const { return m_pushes; }
    QString firstError() const { return m_firstError; }
    qint64 lastReadyNs() const { return m_lastReadyNs; }
    void setClock(const QElapsedTimer *clock) { m_clock = clock; }

private:
    void onRead(Device *d)
    {
        d->buffer.append(d->socket->readAll());
        int offset = 0;
        QByteArray confirmations;
        for (;;) {
            quint32 length = 0;
            const int prefix = Bench::readVarint32(d->buffer.constData() + offset,
                                                   d->buffer.size() - offset, &length);
            if (prefix <= 0 || d->buffer.size() - offset - prefix < int(length))
                break;
            vuk::qel::ServerMessage message;
            if (message.ParseFromArray(d->buffer.constData() + offset + prefix, int(length))) {
                switch (message.responses_case()) {
                case vuk::qel::ServerMessage::kDeviceStatus:
                    d->statusReply = true;
                    break;
                case vuk::qel::ServerMessage::kApplicationStatus:
                    d->applicationReply = true;
                    break;
                case vuk::qel::ServerMessage::kPush: {
                    ++m_pushes;
                    vuk::qel::DeviceMessage confirmation;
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
        if (!confirmations.isEmpty())
            d->socket->write(confirmations);
        if (!d->ready && d->statusReply && d->applicationReply) {
            d->ready = true;
            ++m_ready;
            if (m_clock)
                m_lastReadyNs = m_clock->nsecsElapsed();
            m_waiter->check();
        }
    }

    QSslConfiguration m_tls;
    Waiter *m_waiter;
    QObject m_parent;
    std::vector<std::unique_ptr<Device>> m_devices;
    int m_ready = 0;
    int m_failed = 0;
    int m_pushes = 0;
    QString m_firstError;
    const QElapsedTimer *m_clock = nullptr;
    qint64 m_lastReadyNs = 0;
};

// bench_server as a child process, driven by lines on its standard input.
class ServerProcess
{
public:
    ServerProcess(Waiter *waiter)
        : m_waiter(waiter)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_output.append(m_process.readAllStandardOutput());
            m_waiter->check();
        });
        QObject::connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         [this] { m_waiter->check(); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~ServerProcess()
    {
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
        if (!m_process.waitForStarted(10000))
            return false;
        const QList<QByteArray> words = reply("PORT", 20000);
        m_port = quint16(words.value(1).toUInt());
        return m_port != 0;
    }

    // Sends a command and returns the words of the reply line that starts with key.
    QList<QByteArray> command(const QByteArray &line, const char *key, int timeoutMs)
    {
        m_process.write(line + '\n');
        return reply(key, timeoutMs);
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

private:
    QList<QByteArray> reply(const char *key, int timeoutMs)
    {
        QList<QByteArray> words;
        m_waiter->wait(
            [&] {
                int newline;
                while ((newline = m_output.indexOf('\n')) >= 0) {
                    const QByteArray line = m_output.left(newline).trimmed();
                    m_output.remove(0, newline + 1);
                    if (line.startsWith(key)) {
                        words = line.split(' ');
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return words;
    }

    Waiter *m_waiter;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// How far a run got: the figures of later stages were not measured.
enum Stage { NotStarted, Connected, Pushed, Idled, Complete };

struct Measurement
{
    bool complete = false;
    int stage = 0; // the last Stage reached
    int devices = 0;
    int ready = 0;
    double connectSeconds = 0;
    double connectServerCpu = 0; // seconds of the server's CPU while the devices connected
    double connectClientCpu = 0; // seconds of this process's CPU meanwhile
    double pushSeconds = 0;
    int confirmed = 0;
    double kibPerConnection = 0;
    double heapKibPerConnection = 0;
    double idleCpuPercent = 0;
    double latencyMedianUs = 0;
    double latencyP99Us = 0;
    QString error;
};

struct Options
{
    QString serverProgram;
    QString certificateFile;
    QString keyFile;
    int idleSeconds = 10;
    int latencyCount = 500;
    int timeoutSeconds = 120;
};

Measurement runFarm(const Options &options, const QString &mode, int count,
                    const QSslConfiguration &tls)
{
    Measurement m;
    m.devices = count;
    Waiter waiter;
    ServerProcess server(&waiter);
    if (!server.start(options.serverProgram, {"--mode", mode, "--cert", options.certificateFile,
                                              "--key", options.keyFile})) {
        m.error = QStringLiteral("bench_server did not start");
        return m;
    }
    Farm farm(tls, &waiter);

    // One device first, so that what the TLS library sets up once is not counted per device.
    farm.connectAll(server.port(), 1, QStringLiteral("warmup"));
    if (!waiter.wait([&] { return farm.ready() + farm.failed() >= 1; }, 10000) || farm.ready() != 1) {
        m.error = QStringLiteral("warm-up device failed: %1").arg(farm.firstError());
        return m;
    }
    farm.closeAll();
    waiter.sleep(300);
    const qint64 rssBefore = Bench::residentKiB(server.pid());
    const qint64 heapBefore = server.command("heap", "HEAP", 10000).value(1).toLongLong();

    const double serverCpuBefore = Bench::cpuSeconds(server.pid());
    const double clientCpuBefore = Bench::cpuSeconds(QCoreApplication::applicationPid());
    QElapsedTimer clock;
    clock.start();
    farm.setClock(&clock);
    farm.connectAll(server.port(), count, mode);
    waiter.wait([&] { return farm.ready() + farm.failed() >= count; },
                options.timeoutSeconds * 1000);
    m.connectServerCpu = Bench::cpuSeconds(server.pid()) - serverCpuBefore;
    m.connectClientCpu = Bench::cpuSeconds(QCoreApplication::applicationPid()) - clientCpuBefore;
    m.ready = farm.ready();
    m.connectSeconds = double(farm.lastReadyNs()) / 1e9;
    if (farm.ready() < count) {
        m.error = QStringLiteral("%1 of %2 devices registered, %3 failed (%4)")
                      .arg(farm.ready()).arg(count).arg(farm.failed()).arg(farm.firstError());
        return m;
    }
    m.stage = Connected;
    waiter.sleep(200);
    const qint64 rssAfter = Bench::residentKiB(server.pid());
    m.kibPerConnection = double(rssAfter - rssBefore) / double(count);
    const qint64 heapAfter = server.command("heap", "HEAP", 10000).value(1).toLongLong();
    m.heapKibPerConnection = double(heapAfter - heapBefore) / 1024.0 / double(count);

    const QList<QByteArray> pushed = server.command("push", "PUSHED", options.timeoutSeconds * 1000);
    m.confirmed = pushed.value(3).toInt();
    m.pushSeconds = double(pushed.value(4).toLongLong()) / 1e6;
    if (m.confirmed < count) {
        m.error = QStringLiteral("%1 of %2 pushes confirmed").arg(m.confirmed).arg(count);
        return m;
    }
    m.stage = Pushed;

    const double cpuBefore = Bench::cpuSeconds(server.pid());
    QElapsedTimer idle;
    idle.start();
    waiter.sleep(options.idleSeconds * 1000);
    const double cpuAfter = Bench::cpuSeconds(server.pid());
    m.idleCpuPercent = (cpuAfter - cpuBefore) / (double(idle.nsecsElapsed()) / 1e9) * 100.0;
    m.stage = Idled;

    const QList<QByteArray> latency = server.command(
        "latency " + QByteArray::number(options.latencyCount), "LATENCY", options.timeoutSeconds * 1000);
    m.latencyMedianUs = latency.value(2).toDouble();
    m.latencyP99Us = latency.value(3).toDouble();
    m.complete = latency.value(1).toInt() == options.latencyCount;
    if (m.complete)
        m.stage = Complete;
    else
        m.error = QStringLiteral("latency round trips incomplete");
    return m;
}

QString value(const Measurement &m, Stage needed, double v, const char *unit, int decimals)
{
    if (m.stage < needed)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 %2").arg(v, 0, 'f', decimals).arg(QLatin1String(unit));
}

// One row: ratio ours / baseline; a target of "-" is a figure reported without a goal.
void row(const QString &figure, const Measurement &ours, const Measurement &bare, Stage needed,
         double o, double b, const char *unit, int decimals, const QString &target = QStringLiteral("-"),
         const std::function<bool(double)> &meets = nullptr, const QString &shortfall = QString())
{
    QString oursText = value(ours, needed, o, unit, decimals);
    if (ours.stage < needed && !shortfall.isEmpty())
        oursText = shortfall;
    const bool both = ours.stage >= needed && bare.stage >= needed;
    const double ratio = both && b > 0 ? o / b : 0.0;
    const QString verdict = !meets ? QStringLiteral("-")
                            : ours.stage >= needed && meets(o) ? QStringLiteral("met")
                                                                : QStringLiteral("NOT MET");
    std::printf("RESULT\t%s\t%s\tbare %s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(oursText),
                qPrintable(value(bare, needed, b, unit, decimals)),
                both && b > 0 ? qPrintable(QString::number(ratio, 'f', 2)) : "-",
                qPrintable(target), qPrintable(verdict));
}

void report(int count, const Measurement &ours, const Measurement &bare)
{
    const QString n = QStringLiteral("farm N=%1: ").arg(count);
    const bool thousand = count == 1000;
    row(n + "connect + register all", ours, bare, Connected, ours.connectSeconds,
        bare.connectSeconds, "s", 3, QStringLiteral("-"), nullptr,
        QStringLiteral("%1 of %2 registered in %3 s")
            .arg(ours.ready).arg(ours.devices).arg(ours.connectSeconds, 0, 'f', 1));
    row(n + "push all + confirmations", ours, bare, Pushed, ours.pushSeconds, bare.pushSeconds,
        "s", 3);
    if (thousand)
        row(n + "connected, pushed, confirmed", ours, bare, Pushed,
            ours.connectSeconds + ours.pushSeconds, bare.connectSeconds + bare.pushSeconds, "s", 3,
            QStringLiteral("<= 1 s"), [](double v) { return v <= 1.0; });
    row(n + "server memory per connection", ours, bare, Connected, ours.kibPerConnection,
        bare.kibPerConnection, "KiB", 1, QStringLiteral("< 64 KiB"),
        [](double v) { return v < 64.0; });
    row(n + "server heap in use per connection", ours, bare, Connected, ours.heapKibPerConnection,
        bare.heapKibPerConnection, "KiB", 1);
    if (thousand)
        row(n + "server CPU while idle, 10 s", ours, bare, Idled, ours.idleCpuPercent,
            bare.idleCpuPercent, "% of a core", 2, QStringLiteral("< 1 %"),
            [](double v) { return v < 1.0; });
    else
        row(n + "server CPU while idle, 10 s", ours, bare, Idled, ours.idleCpuPercent,
            bare.idleCpuPercent, "% of a core", 2);
    row(n + "push round trip, median", ours, bare, Complete, ours.latencyMedianUs,
        bare.latencyMedianUs, "us", 0);
    row(n + "push round trip, p99", ours, bare, Complete, ours.latencyP99Us, bare.latencyP99Us,
        "us", 0);
    std::fflush(stdout);
}

void describe(const QString &mode, int count, const Measurement &m)
{
    std::printf("farm %-7s N=%-6d connect %.3f s (CPU: server %.2f s, devices %.2f s)  "
                "push %.3f s (%d confirmed)  %.1f KiB/conn (heap %.1f)  idle %.2f %%  "
                "rtt median %.0f us p99 %.0f us%s%s\n",
                qPrintable(mode), count, m.connectSeconds, m.connectServerCpu, m.connectClientCpu,
                m.pushSeconds, m.confirmed, m.kibPerConnection, m.heapKibPerConnection,
                m.idleCpuPercent, m.latencyMedianUs, m.latencyP99Us,
                m.error.isEmpty() ? "" : "  -- ", qPrintable(m.error));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const rlim_t files = Bench::raiseFileLimit();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Options options;
    options.serverProgram = Bench::option(args, "--server");
    options.certificateFile = Bench::option(args, "--cert");
    options.keyFile = Bench::option(args, "--key");
    options.idleSeconds = Bench::option(args, "--idle", "10").toInt();
    options.latencyCount = Bench::option(args, "--latency", "500").toInt();
    options.timeoutSeconds = Bench::option(args, "--timeout", "120").toInt();
    if (options.serverProgram.isEmpty() || options.certificateFile.isEmpty()
        || options.keyFile.isEmpty()) {
        std::fprintf(stderr, "usage: bench_farm --server PATH --cert FILE --key FILE "
                             "[--counts 100,1000,max] [--idle S] [--latency K] [--timeout S]\n");
        return 2;
    }

    // Both processes hold one descriptor per device, plus their own few.
    const int maxDevices = int(std::min<rlim_t>(files, 1 << 20)) - 256;
    std::vector<int> counts;
    for (const QString &word : Bench::option(args, "--counts", "100,1000,5000,10000,max").split(',')) {
        const int count = word == QLatin1String("max") ? maxDevices : word.toInt();
        if (count > 0 && count <= maxDevices
            && std::find(counts.begin(), counts.end(), count) == counts.end())
            counts.push_back(count);
    }
    std::printf("farm: descriptor limit %llu, so at most %d devices\n",
                static_cast<unsigned long long>(files), maxDevices);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(Bench::readFile(options.certificateFile)));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);

    int exitCode = 0;
    for (int count : counts) {
        const Measurement bare = runFarm(options, QStringLiteral("bare"), count, tls);
        describe(QStringLiteral("bare"), count, bare);
        const Measurement ours = runFarm(options, QStringLiteral("tavorin"), count, tls);
        describe(QStringLiteral("tavorin"), count, ours);
        report(count, ours, bare);
        if (!ours.complete || !bare.complete) {
            std::printf("farm: stopping at N=%d: %s\n", count,
                        qPrintable(ours.complete ? bare.error : ours.error));
            exitCode = ours.complete ? 0 : 1;
            break;
        }
    }
    return exitCode;
}
