// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "idevice.h"

#include <QHash>
#include <QObject>
#include <QVector>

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

    // A device with the id of an existing one replaces it in place. Each change emits
    // updated(); removing an unknown id changes nothing and emits nothing.
    void addDevice(const IDevice::ConstPtr &device);
    void removeDevice(Utils::Id id);
    void removeAllDevices();

    // Reads a devices file (a JSON array of device objects) and adds its devices. False
    // with a reason (naming the file) when it cannot be read or is malformed (also for an
    // id used twice); then nothing is added. "id" and "type" are required; "displayName"
    // defaults to the id, "machineType" to "Hardware", "ssh" and its members are optional.
    // The whole file is one change: updated() once.
    bool load(const QString &fileName, QString *errorString);

signals:
    void updated();

private:
    DeviceManager();
    void insert(const IDevice::ConstPtr &device);

    QVector<IDevice::ConstPtr> m_devices;
    QHash<Utils::Id, int> m_indexOf; // id -> place in m_devices
};

} // namespace ProjectExplorer
