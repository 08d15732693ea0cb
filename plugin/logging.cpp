// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "logging.h"

namespace Tavorin {
namespace Internal {

const QLoggingCategory &pluginLog()
{
    static const QLoggingCategory category("yor.tavorin.plugin", QtWarningMsg);
    return category;
}

const QLoggingCategory &serviceLog()
{
    static const QLoggingCategory category("yor.tavorin.plugin.service", QtWarningMsg);
    return category;
}

const QLoggingCategory &deviceLog()
{
    static const QLoggingCategory category("yor.tavorin.plugin.device", QtWarningMsg);
    return category;
}

} // namespace Internal
} // namespace Tavorin
