// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "protocol.h"

namespace Tavorin {
namespace Internal {

// Answers every request positively (protocol version 2).
class ProtocolExtended : public Protocol
{
public:
    ~ProtocolExtended() override;

    std::string encodeDeviceStatus(const DeviceId &deviceId) const override;
    std::string encodeApplicationStatus(const QString &applicationId) const override;
    // One entry per non-empty id; an empty response when there is none.
    std::string
    encodeActivateRegistrationsResponse(const QVector<std::string> &registrationIds) const override;
    std::string encodePong() const override;
};

} // namespace Internal
} // namespace Tavorin
