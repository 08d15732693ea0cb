// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// TLS accept rate of the product's Server (in bench_server) against openssl s_server on the
// same certificate and key, both measured by openssl s_time -new for the same time: with one
// client (the latency of a handshake) and with several at once (the server's capacity), and
// the server's CPU per handshake. The servers take turns, in the opposite order each round.
//
//   bench_accept --server bin/bench_server --cert C --key K [--time 5] [--rounds 2] [--clients 4]
#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Runs are combined by adding counts and times and dividing once, which weights a run by how long
// it took: 1000 connections in 5 s and 1500 in 6 s give 2500 / 11, about 227 /s.
struct Rate
{
    qint64 connections = 0;
    double seconds = 0;
    // Before the first run has been added there is no time to divide by, and the rate reads 0.
    double perSecond() const { return seconds > 0 ? double(connections) / seconds : 0.0; }
    void add(const Rate &other)
    {
        connections += other.connections;
        seconds += other.seconds;
    }
};

// Everything measured of one server.
struct Figures
{
    Rate sequential;
    Rate concurrent;
    // Covers the same span as cpuSeconds, the one-client and the concurrent run of every round
    // together. The two must be added to in step, or the quotient below loses its meaning.
    qint64 handshakes = 0;
    double cpuSeconds = 0;
    double cpuMsPerHandshake() const
    {
        // The factor turns seconds into milliseconds: 1.2 s of CPU over 2400 handshakes is 0.5 ms.
        return handshakes > 0 ? cpuSeconds * 1e3 / double(handshakes) : 0.0;
    }
};

// Reads standard output until a line matches; returns the first capture.
QString waitForLine(QProcess &process, const QRegularExpression &pattern, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    // Polls in steps of up to 200 ms, so no event loop is needed here. A process that could not be
    // started ends the wait early, because its state goes back to NotRunning.
    while (timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(200);
        // Output is kept from one pass to the next, since a line can arrive in pieces; the pattern
        // is tried against everything read so far.
        output.append(process.readAllStandardOutput());
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return match.captured(1);
    }
    // No match, whether by timeout or by exit, gives an empty string, which the starters' toUInt()
    // turns into port 0, the sign of a failed start.
    return {};
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // s_server has no command that ends it at once.
    if (process.program() == QLatin1String("openssl")) {
        process.kill();
        process.waitForFinished(3000);
        return;
    }
    // The other program takes a command to quit and gets 3 s to end by itself before it is killed.
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// clients instances of openssl s_time -new at once, for the given time; the rate is their
// connections together against the wall clock.
Rate measure(quint16 port, int seconds, int clients)
{
    Rate rate;
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    // All clients are started before the first is waited for, so that their runs overlap; waiting
    // inside this loop would measure them one after another.
    for (int i = 0; i < clients; ++i) {
        auto client = std::make_unique<QProcess>();
        client->setProcessChannelMode(QProcess::MergedChannels);
        client->start(QStringLiteral("openssl"),
                      {"s_time", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-new",
                       "-time", QString::number(seconds)});
        processes.push_back(std::move(client));
    }
    const QRegularExpression done(QStringLiteral("(\\d+) connections in"));
    for (const std::unique_ptr<QProcess> &client : processes) {
        // The extra 30 s leave room for the start and a slow last handshake. A client past that is
        // killed and adds no connections, which lowers the rate instead of ending the benchmark.
        if (!client->waitForFinished((seconds + 30) * 1000)) {
            client->kill();
            client->waitForFinished(3000);
            continue;
        }
        const QRegularExpressionMatch match = done.match(QString::fromUtf8(client->readAll()));
        rate.connections += match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }
    // Taken after the last client has ended, so process start and exit count too. Four clients
    // with 1000 connections each in 5.2 s give 4000 / 5.2, about 769 /s.
    rate.seconds = double(timer.nsecsElapsed()) / 1e9;
    return rate;
}

struct Options
{
    QString serverProgram;
    QString certificateFile;
    QString keyFile;
    int seconds = 5;
    int clients = 4;
};

// Starts a server, returns its port (0 when it did not start).
using Starter = std::function<quint16(QProcess &)>;

// Runs one server through both loads and adds the results to figures, which pile up over the
// rounds. When the server does not start, figures stay untouched.
bool measureServer(const Options &options, const Starter &start, Figures *figures)
{
    QProcess server;
    const quint16 port = start(server);
    if (!port) {
        stop(server);
        return false;
    }
    const qint64 pid = server.processId();
    const double cpuBefore = Bench::cpuSeconds(pid);
    const Rate sequential = measure(port, options.seconds, 1);
    const Rate concurrent = measure(port, options.seconds, options.clients);
    // Read before stop(), while the process still exists to be asked. The difference leaves out
    // what the server spent on starting up.
    figures->cpuSeconds += Bench::cpuSeconds(pid) - cpuBefore;
    figures->handshakes += sequential.connections + concurrent.connections;
    figures->sequential.add(sequential);
    figures->concurrent.add(concurrent);
    stop(server);
    return true;
}

// A baseline of 0 gives 0, which misses a target of the form "at least".
double ratio(double ours, double baseline)
{
    return baseline > 0 ? ours / baseline : 0.0;
}

void printRate(const QString &figure, const Rate &ours, const Rate &baseline, const char *target,
               bool met)
{
    const double r = ratio(ours.perSecond(), baseline.perSecond());
    // Seven fields parted by tabs: the mark RESULT, figure, ours, baseline, ratio, target,
    // verdict. An empty target or one that starts with '-' makes the row informative: met is then
    // ignored and the verdict is "-".
    std::printf("RESULT\t%s\t%.0f /s\ts_server %.0f /s\t%.2f\t%s\t%s\n", qPrintable(figure),
                ours.perSecond(), baseline.perSecond(), r, target,
                !*target || *target == '-' ? "-"
                : met                      ? "met"
                                           : "NOT MET");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Options options;
    options.serverProgram = Bench::option(args, "--server");
    options.certificateFile = Bench::option(args, "--cert");
    options.keyFile = Bench::option(args, "--key");
    options.seconds = Bench::option(args, "--time", "5").toInt();
    // At least 2, so that the concurrent figure differs from the one-client figure even with
    // --clients 1.
    options.clients = std::max(2, Bench::option(args, "--clients", "4").toInt());
    const int rounds = Bench::option(args, "--rounds", "2").toInt();
    if (options.serverProgram.isEmpty() || options.certificateFile.isEmpty()
        || options.keyFile.isEmpty()) {
        std::fprintf(stderr, "usage: bench_accept --server PATH --cert FILE --key FILE "
                             "[--time S] [--rounds R] [--clients N]\n");
        return 2;
    }

    // The returned starter takes mode by value because the parameter is gone by the time it runs,
    // and options by reference, so options must outlive the contenders.
    const auto benchServer = [&](const QString &mode) -> Starter {
        return [&options, mode](QProcess &server) {
            // The server's errors go straight to this program's standard error; its standard
            // output stays readable for the PORT line.
            server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server.start(options.serverProgram, {"--mode", mode, "--cert", options.certificateFile,
                                                 "--key", options.keyFile});
            return quint16(
                waitForLine(server, QRegularExpression(QStringLiteral("PORT (\\d+)")), 10000)
                    .toUInt());
        };
    };
    const Starter openssl = [&options](QProcess &server) {
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral("openssl"),
                     {"s_server", "-accept", "127.0.0.1:0", "-www", "-cert",
                      options.certificateFile, "-key", options.keyFile});
        return quint16(
            waitForLine(server, QRegularExpression(QStringLiteral("ACCEPT [^\\n]*:(\\d+)")), 10000)
                .toUInt());
    };

    // Our Server, the bare QSslSocket server (what Qt's TLS socket itself allows), s_server.
    Figures ours;
    Figures bare;
    Figures reference;
    // The figures pointers lead to the three variables above, so results land in the right place
    // however the vector is ordered.
    struct Contender
    {
        const char *name;
        Starter start;
        Figures *figures;
    };
    std::vector<Contender> contenders{
        {"Server", benchServer(QStringLiteral("tavorin")), &ours},
        {"bare QSslSocket server", benchServer(QStringLiteral("bare")), &bare},
        {"s_server", openssl, &reference}};
    for (int round = 0; round < rounds; ++round) {
        for (const Contender &contender : contenders) {
            if (!measureServer(options, contender.start, contender.figures)) {
                std::fprintf(stderr, "bench_accept: %s did not start\n", contender.name);
                return 1;
            }
        }
        std::printf("accept after round %d (this round: %s, %s, %s): sequential: Server %.0f /s, "
                    "bare %.0f /s, "
                    "s_server %.0f /s; %d clients: Server %.0f /s, bare %.0f /s, s_server %.0f /s; "
                    "CPU per handshake: Server %.2f ms, bare %.2f ms, s_server %.2f ms\n",
                    round + 1, contenders[0].name, contenders[1].name, contenders[2].name,
                    ours.sequential.perSecond(), bare.sequential.perSecond(),
                    reference.sequential.perSecond(), options.clients, ours.concurrent.perSecond(),
                    bare.concurrent.perSecond(), reference.concurrent.perSecond(),
                    ours.cpuMsPerHandshake(), bare.cpuMsPerHandshake(),
                    reference.cpuMsPerHandshake());
        // Shows the progress after every round even when the output goes to a file or pipe.
        std::fflush(stdout);
        // With three contenders the first and last change places and the middle one stays, so a
        // machine that grows slower or faster during a round does not favour the same server each
        // time.
        std::reverse(contenders.begin(), contenders.end());
    }

    const QString runDescription
        = QStringLiteral("(s_time -new, %1 x %2 s)").arg(rounds).arg(options.seconds);
    const double sequentialRatio
        = ratio(ours.sequential.perSecond(), reference.sequential.perSecond());
    // The ratio is ours over s_server: 850 /s against 1000 /s is 0.85 and meets this target.
    printRate(QStringLiteral("TLS accept rate, 1 client ") + runDescription, ours.sequential,
              reference.sequential, ">= 0.80", sequentialRatio >= 0.80);
    const double concurrentRatio
        = ratio(ours.concurrent.perSecond(), reference.concurrent.perSecond());
    printRate(QStringLiteral("TLS accept rate, %1 clients at once ").arg(options.clients)
                  + runDescription,
              ours.concurrent, reference.concurrent, ">= 2.00", concurrentRatio >= 2.0);
    const double cpuRatio = ratio(ours.cpuMsPerHandshake(), reference.cpuMsPerHandshake());
    // Less is better here, so a ratio of 0, which comes from missing figures, has to be ruled out
    // before the upper bound is tested.
    std::printf(
        "RESULT\tserver CPU per TLS handshake\t%.2f ms\ts_server %.2f ms\t%.2f\t<= 1.40\t%s\n",
        ours.cpuMsPerHandshake(), reference.cpuMsPerHandshake(), cpuRatio,
        cpuRatio > 0 && cpuRatio <= 1.4 ? "met" : "NOT MET");
    printRate(QStringLiteral("TLS accept rate of the bare QSslSocket server, 1 client"),
              bare.sequential, reference.sequential, "-", false);
    printRate(QStringLiteral("TLS accept rate of the bare QSslSocket server, %1 clients")
                  .arg(options.clients),
              bare.concurrent, reference.concurrent, "-", false);
    std::printf(
        "RESULT\tCPU per TLS handshake of the bare QSslSocket server\t%.2f ms\ts_server %.2f ms\t"
        "%.2f\t-\t-\n",
        bare.cpuMsPerHandshake(), reference.cpuMsPerHandshake(),
        ratio(bare.cpuMsPerHandshake(), reference.cpuMsPerHandshake()));
    // A missed target shows in its row and not in the exit code.
    return 0;
}
