// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QLoggingCategory>

namespace Tavorin {
namespace Internal {

// Debug output of each is off unless a logging rule enables it.
const QLoggingCategory &pluginLog();  // "yor.tavorin.plugin"
const QLoggingCategory &serviceLog(); // "yor.tavorin.plugin.service": the server
const QLoggingCategory &deviceLog();  // "yor.tavorin.plugin.device": the device set-up

} // namespace Internal
} // namespace Tavorin
