// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "idevice.h"

#include <QList>
#include <QObject>

namespace ProjectExplorer {

// The host's device registry. instance() is never null: it is created on first use.
class IDEPLATFORM_EXPORT DeviceManager : public QObject
{
    Q_OBJECT
public:
    static DeviceManager *instance();

    int deviceCount() const;
    IDevice::ConstPtr deviceAt(int index) const;
    IDevice::ConstPtr find(Utils::Id id) const;

    // A device with the id of an existing one replaces it. Each change emits updated().
    void addDevice(const IDevice::ConstPtr &device);
    void removeDevice(Utils::Id id);
    void removeAllDevices();

    // Reads a devices file (a JSON array of device objects). False with a reason
    // (naming the file) when it cannot be read or is malformed; then nothing is added.
    bool load(const QString &fileName, QString *errorString);

signals:
    void updated();
    void deviceAdded(Utils::Id id);
    void deviceRemoved(Utils::Id id);

private:
    DeviceManager();
    QList<IDevice::ConstPtr> m_devices;
};

} // namespace ProjectExplorer
