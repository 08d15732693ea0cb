// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "idevice.h"

namespace ProjectExplorer {

IDevice::IDevice() = default;

IDevice::~IDevice() = default;

IDevice::Ptr IDevice::create(Utils::Id type, MachineType machineType, Utils::Id id,
                             const QString &displayName, const QSsh::SshConnectionParameters &ssh)
{
    Ptr device(new IDevice);
    device->setType(type);
    device->setMachineType(machineType);
    device->setId(id);
    device->setDisplayName(displayName);
    device->setSshParameters(ssh);
    return device;
}

} // namespace ProjectExplorer
