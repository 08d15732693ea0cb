// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "hostrun.h"
#include "report.h"

#include <QList>

namespace HostBench {

struct Options
{
    QList<int> staleCounts{200};    // A: connections sharing the one id
    int tickTimeoutSeconds = 400;   // A: how long the tick's reply may take
    int devices = 2000;             // B, C
    int replyTimeoutSeconds = 180;  // B, C: for every device to have its replies
    int silentDevices = 200;        // D
    int silentSeconds = 30;         // D
    long long silentBytes = 8 << 20; // D: pings each silent device writes at most
    int churnSeconds = 60;          // E
    int churnConcurrency = 64;      // E: devices on their way in at any time
    int churnMaxHeld = 8000;        // E: TCP connections held after close_notify, at most
};

bool staleConnections(const Build &build, const Options &options, Report &report);  // A
bool pageOpenBurst(const Build &build, const Options &options, Report &report);     // B
bool tickedAndPush(const Build &build, const Options &options, Report &report);     // C
bool silentDevices(const Build &build, const Options &options, Report &report);     // D
bool churn(const Build &build, const Options &options, Report &report);             // E

} // namespace HostBench
