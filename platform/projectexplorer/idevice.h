// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "../ssh/sshconnection.h"
#include "../utils/id.h"

#include <QSharedPointer>
#include <QString>

namespace ProjectExplorer {

// Describes one device by its type, machine type, id, display name and SSH parameters. create()
// fills the private fields and the getters return copies of them, so changing a returned value
// does not touch the device. Instances are shared through reference-counted pointers; ConstPtr is
// the form for holders that only read.
class IDEPLATFORM_EXPORT IDevice
{
public:
    using Ptr = QSharedPointer<IDevice>;
    using ConstPtr = QSharedPointer<const IDevice>;
    enum MachineType { Hardware, Emulator };

    IDevice();
    virtual ~IDevice();
    static Ptr create(Utils::Id type, MachineType machineType, Utils::Id id,
                      const QString &displayName, const QSsh::SshConnectionParameters &ssh);

    Utils::Id type() const { return m_type; }
    MachineType machineType() const { return m_machineType; }
    Utils::Id id() const { return m_id; }
    QString displayName() const { return m_displayName; }
    QSsh::SshConnectionParameters sshParameters() const { return m_sshParameters; }

private:
    Utils::Id m_type;
    MachineType m_machineType = Hardware;
    Utils::Id m_id;
    QString m_displayName;
    QSsh::SshConnectionParameters m_sshParameters;
};

} // namespace ProjectExplorer
