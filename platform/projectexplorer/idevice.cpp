// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "idevice.h"

namespace ProjectExplorer {

// Builds devices: the class has no setters, so create() is where the private fields get their
// values before the shared pointer is handed out.
IDevice::IDevice() = default;

IDevice::~IDevice() = default;

IDevice::Ptr IDevice::create(Utils::Id type, MachineType machineType, Utils::Id id,
                             const QString &displayName, const QSsh::SshConnectionParameters &ssh)
{
    Ptr device(new IDevice);
    device->m_type = type;
    device->m_machineType = machineType;
    device->m_id = id;
    device->m_displayName = displayName;
    device->m_sshParameters = ssh;
    return device;
}

} // namespace ProjectExplorer
