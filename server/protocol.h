// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QString>
#include <QVector>

#include <string>

namespace Tavorin {
namespace Internal {

class DeviceId;
class Notification;

// Builds the server's frames. The base class builds pushes only and answers no request:
// its replies are empty strings (nothing to send).
class Protocol
{
public:
    virtual ~Protocol();

    // The device id is not used: every connection of a device gets the same bytes.
    virtual std::string encodePush(const QString &deviceId, const Notification &notification) const;
    virtual std::string encodeDeviceStatus(const DeviceId &deviceId) const;
    virtual std::string encodeApplicationStatus(const QString &applicationId) const;
    // The ids as the raw wire strings, in the request's order.
    virtual std::string
    encodeActivateRegistrationsResponse(const QVector<std::string> &registrationIds) const;
    virtual std::string encodePong() const;
};

} // namespace Internal
} // namespace Tavorin
