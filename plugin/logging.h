// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QLoggingCategory>

namespace Tavorin {
namespace Internal {

// Debug output of each is off unless a logging rule enables it.
Q_DECLARE_LOGGING_CATEGORY(pluginLog)  // "yor.tavorin.plugin"
Q_DECLARE_LOGGING_CATEGORY(serviceLog) // "yor.tavorin.plugin.service": the server
Q_DECLARE_LOGGING_CATEGORY(deviceLog)  // "yor.tavorin.plugin.device": the device set-up

} // namespace Internal
} // namespace Tavorin
