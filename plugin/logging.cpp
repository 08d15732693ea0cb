// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "logging.h"
#include "pluginicon.h"

namespace Tavorin {
namespace Internal {

Q_LOGGING_CATEGORY(pluginLog, "yor.tavorin.plugin", QtWarningMsg)
Q_LOGGING_CATEGORY(serviceLog, "yor.tavorin.plugin.service", QtWarningMsg)
Q_LOGGING_CATEGORY(deviceLog, "yor.tavorin.plugin.device", QtWarningMsg)

} // namespace Internal
} // namespace Tavorin
