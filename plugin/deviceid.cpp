// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "deviceid.h"
#include "pluginicon.h"

#include <QHash>

namespace Tavorin {
namespace Internal {

DeviceId::DeviceId(const QString &id)
    : id(id)
{
    if (!id.isEmpty())
        shortId = id.left(id.size() / 2) + QLatin1String("...");
}

uint qHash(const DeviceId &deviceId)
{
    return ::qHash(deviceId.id, 0);
}

} // namespace Internal
} // namespace Tavorin
