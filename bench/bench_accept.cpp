// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// TLS accept rate of the product's Server (in bench_server) against openssl s_server on the
// same certificate and key, both measured by openssl s_time -new for the same time, in turns.
//
//   bench_accept --server bin/bench_server --cert C --key K [--time 10] [--rounds 2]
#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

namespace {

struct Rate
{
    qint64 connections = 0;
    double seconds = 0;
    double perSecond() const { return seconds > 0 ? double(connections) / seconds : 0.0; }
};

// Reads standard output until a line matches; returns the first capture.
QString waitForLine(QProcess &process, const QRegularExpression &pattern, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(200);
        output.append(process.readAllStandardOutput());
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// openssl s_time -new for the given time; the rate is counted against the wall clock.
Rate measure(quint16 port, int seconds)
{
    Rate rate;
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    client.start(QStringLiteral("openssl"),
                 {"s_time", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-new", "-time",
                  QString::number(seconds)});
    if (!client.waitForFinished((seconds + 30) * 1000)) {
        client.kill();
        client.waitForFinished(3000);
        return rate;
    }
    rate.seconds = double(timer.nsecsElapsed()) / 1e9;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+) connections in"))
                                              .match(QString::fromUtf8(client.readAll()));
    rate.connections = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString serverProgram = Bench::option(args, "--server");
    const QString certificateFile = Bench::option(args, "--cert");
    const QString keyFile = Bench::option(args, "--key");
    const int seconds = Bench::option(args, "--time", "10").toInt();
    const int rounds = Bench::option(args, "--rounds", "2").toInt();
    if (serverProgram.isEmpty() || certificateFile.isEmpty() || keyFile.isEmpty()) {
        std::fprintf(stderr, "usage: bench_accept --server PATH --cert FILE --key FILE "
                             "[--time S] [--rounds R]\n");
        return 2;
    }

    Rate ours;
    Rate bare;
    Rate openssl;
    // Both bench_server modes: the product's Server, and the bare QSslSocket server that shows
    // what Qt's TLS socket itself allows.
    const auto runServer = [&](const QString &mode, Rate *total) {
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(serverProgram, {"--mode", mode, "--cert", certificateFile, "--key", keyFile});
        const quint16 port = quint16(
            waitForLine(server, QRegularExpression(QStringLiteral("PORT (\\d+)")), 10000).toUInt());
        if (!port)
            return false;
        const Rate r = measure(port, seconds);
        total->connections += r.connections;
        total->seconds += r.seconds;
        stop(server);
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        if (!runServer(QStringLiteral("tavorin"), &ours) || !runServer(QStringLiteral("bare"), &bare)) {
            std::fprintf(stderr, "bench_accept: bench_server did not start\n");
            return 1;
        }
        QProcess reference;
        reference.setProcessChannelMode(QProcess::MergedChannels);
        reference.start(QStringLiteral("openssl"),
                        {"s_server", "-accept", "127.0.0.1:0", "-www", "-cert", certificateFile,
                         "-key", keyFile});
        const quint16 referencePort = quint16(
            waitForLine(reference, QRegularExpression(QStringLiteral("ACCEPT [^\\n]*:(\\d+)")), 10000)
                .toUInt());
        if (!referencePort) {
            std::fprintf(stderr, "bench_accept: openssl s_server did not start\n");
            return 1;
        }
        const Rate s = measure(referencePort, seconds);
        openssl.connections += s.connections;
        openssl.seconds += s.seconds;
        reference.kill();
        reference.waitForFinished(3000);
        std::printf("accept round %d: Server %.0f /s, bare QSslSocket server %.0f /s, s_server %.0f /s\n",
                    round + 1, ours.perSecond(), bare.perSecond(), openssl.perSecond());
    }

    const double ratio = openssl.perSecond() > 0 ? ours.perSecond() / openssl.perSecond() : 0.0;
    std::printf("RESULT\tTLS accept rate (s_time -new, %d x %d s)\t%.0f /s\ts_server %.0f /s\t%.2f\t"
                ">= 0.80\t%s\n",
                rounds, seconds, ours.perSecond(), openssl.perSecond(), ratio,
                ratio >= 0.8 ? "met" : "NOT MET");
    const double bareRatio = openssl.perSecond() > 0 ? bare.perSecond() / openssl.perSecond() : 0.0;
    std::printf("RESULT\tTLS accept rate of the bare QSslSocket server\t%.0f /s\ts_server %.0f /s\t%.2f\t"
                "-\t-\n",
                bare.perSecond(), openssl.perSecond(), bareRatio);
    return 0;
}
