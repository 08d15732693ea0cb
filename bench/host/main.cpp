// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// Scenarios against the real host: ide-host with libTavorin.so and the test driver plug-in,
// offscreen, with TLS devices on loopback. See bench/README.md, "bench_host".
#include "../benchsupport.h"
#include "scenarios.h"

#include "settings.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace HostBench;

namespace {

// Turns the command line into a list of builds and one Options, then runs the chosen scenarios on
// each build in turn, all adding to a single Report. The files of every build are checked before
// the first scenario starts. The exit code is 2 for missing arguments or files, 1 when the report
// holds a failure and 0 otherwise.
const char Usage[] = R"(bench_host --build DIR [--build DIR2] [--scenario A,B,C,D,E|all]
           [--host FILE --plugin FILE --driver FILE]  (a build given by its files)
           [--driver FILE]               (with --build: this driver plug-in for every build)
           [--a-counts 200] [--a-timeout 400] [--devices 2000] [--reply-timeout 180]
           [--d-devices 200] [--d-seconds 30] [--d-mib 8]
           [--e-seconds 60] [--e-concurrency 64] [--e-max-held 8000]
  A  one id on many stale connections: the tick's freeze
  B  devices connecting with the Push Server page open (and closed)
  C  every device ticked: a rebuild, then one push
  D  devices that never read: the host's memory
  E  churn, half closing TLS first: the host's descriptors and memory
)";

// Empty parts are skipped, so "200,,400" gives 200 and 400; a part that is no number becomes 0.
QList<int> numbers(const QString &text)
{
    QList<int> values;
    for (const QString &part : text.split(',', Qt::SkipEmptyParts))
        values.append(part.toInt());
    return values;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Without this, writing to a connection the other side has closed could end the whole
    // benchmark; now the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Done before any host is launched: child processes inherit the raised limit.
    Bench::raiseFileLimit();
    Tavorin::Internal::registerSettingsMetaTypes();

    const QStringList args = app.arguments();
    if (args.contains("--help") || args.contains("-h") || args.size() < 2) {
        std::printf("%s", Usage);
        return args.size() < 2 ? 2 : 0;
    }

    QList<Build> builds;
    const QString driver = Bench::option(args, "--driver");
    // Bench::option() finds only the first match, so repeated --build options need a loop of their
    // own. A --build at the very end, with no folder after it, adds nothing.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == "--build")
            builds.append(Build::fromFolder(args.at(i + 1)));
    }
    // --host counts only when no --build gave a folder. Otherwise a --driver replaces the driver
    // of every build, which puts the same driver in all of them.
    if (builds.isEmpty() && args.contains("--host")) {
        builds.append({"custom", Bench::option(args, "--host"), Bench::option(args, "--plugin"),
                       driver});
    } else if (!driver.isEmpty()) {
        for (Build &build : builds)
            build.driver = driver;
    }
    if (builds.isEmpty()) {
        std::fprintf(stderr, "no build: give --build DIR or --host, --plugin and --driver\n%s", Usage);
        return 2;
    }
    for (const Build &build : builds) {
        const QString missing = build.missingFile();
        if (!missing.isEmpty()) {
            std::fprintf(stderr, "%s: no file %s\n", qPrintable(build.name), qPrintable(missing));
            return 2;
        }
    }

    Options options;
    // No fallback is given here, so without the option the default in Options stays.
    if (args.contains("--a-counts"))
        options.staleCounts = numbers(Bench::option(args, "--a-counts"));
    options.tickTimeoutSeconds = Bench::option(args, "--a-timeout", "400").toInt();
    options.devices = Bench::option(args, "--devices", "2000").toInt();
    options.replyTimeoutSeconds = Bench::option(args, "--reply-timeout", "180").toInt();
    options.silentDevices = Bench::option(args, "--d-devices", "200").toInt();
    options.silentSeconds = Bench::option(args, "--d-seconds", "30").toInt();
    // The shift by 20 turns MiB into bytes: 8 becomes 8388608. The value is read as 64 bits, so
    // 2048 MiB and more still fit.
    options.silentBytes = Bench::option(args, "--d-mib", "8").toLongLong() << 20;
    options.churnSeconds = Bench::option(args, "--e-seconds", "60").toInt();
    options.churnConcurrency = Bench::option(args, "--e-concurrency", "64").toInt();
    options.churnMaxHeld = Bench::option(args, "--e-max-held", "8000").toInt();

    // Upper case lets "a,c" and "all" work too.
    QString scenarios = Bench::option(args, "--scenario", "all").toUpper();
    if (scenarios == "ALL")
        scenarios = "A,B,C,D,E";
    // The order of this table is the order of the runs: "C,A" still runs A before C, and a letter
    // that is not in it matches nothing.
    const QList<std::pair<QString, bool (*)(const Build &, const Options &, Report &)>> table{
        {"A", staleConnections}, {"B", pageOpenBurst}, {"C", tickedAndPush},
        {"D", silentDevices},    {"E", churn}};

    Report report;
    QStringList names;
    std::printf("bench_host: %d cores, load %.2f at the start\n", QThread::idealThreadCount(),
                loadAverage());
    for (const Build &build : builds) {
        names.append(build.name);
        report.setBuild(build.name);
        std::printf("\n%s\n  host %s\n  plug-in %s\n  driver %s\n", qPrintable(build.name),
                    qPrintable(build.host), qPrintable(build.plugin), qPrintable(build.driver));
        for (const auto &entry : table) {
            // The exit code comes from the report, so the next scenario runs whatever this one
            // returned.
            if (scenarios.split(',').contains(entry.first))
                entry.second(build, options, report);
        }
    }
    report.printTable(names);
    return report.anyFailure() ? 1 : 0;
}
