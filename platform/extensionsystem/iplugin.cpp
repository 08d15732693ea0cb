// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "iplugin.h"

namespace ExtensionSystem {

IPlugin::IPlugin() = default;

IPlugin::~IPlugin() = default;

} // namespace ExtensionSystem
