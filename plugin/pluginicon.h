// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "constants.h"

#include <utils/icon.h>

#include <QLatin1String>

namespace Tavorin {
namespace Internal {

// Internal linkage: every source file that includes this has its own copy.
const Utils::Icon PLUGIN_ICON{QLatin1String(Constants::ICON_PATH)};

} // namespace Internal
} // namespace Tavorin
