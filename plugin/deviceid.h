// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QString>

namespace Tavorin {
namespace Internal {

// A device as it identifies itself, with a short form for display.
class DeviceId
{
public:
    DeviceId() = default;
    explicit DeviceId(const QString &id);

    QString id;
    QString shortId;

    bool operator==(const DeviceId &other) const { return id == other.id; }
    bool operator!=(const DeviceId &other) const { return id != other.id; }
};

// Qt 5's QString hash with seed 0; stored settings ("CurrentDevice") depend on it.
uint qHash(const DeviceId &deviceId);

} // namespace Internal
} // namespace Tavorin
