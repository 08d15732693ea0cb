// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "protocolextended.h"
#include "../plugin/pluginicon.h"

#include "framing.h"

#include "../plugin/deviceid.h"

#include "QelMessages.pb.h"

#include <memory>

namespace Tavorin {
namespace Internal {

using vuk::qel::ServerMessage;

// Builds the replies that the base class leaves empty, while pushes still come from the inherited
// encodePush(). Each method fills one part of a new ServerMessage and returns it as a
// length-prefixed frame. The statuses are constants: nothing is looked up or checked, so the ids
// passed in are simply echoed back.
ProtocolExtended::~ProtocolExtended() = default;

std::string ProtocolExtended::encodeDeviceStatus(const DeviceId &deviceId) const
{
    auto message = std::make_unique<ServerMessage>();
    vuk::qel::DeviceStatus *status = message->mutable_device_status();
    status->set_device_id(deviceId.id.toStdString());
    status->set_status(vuk::qel::DeviceStatus::CONNECTED);
    return serializeDelimited(*message);
}

std::string ProtocolExtended::encodeApplicationStatus(const QString &applicationId) const
{
    auto message = std::make_unique<ServerMessage>();
    vuk::qel::ApplicationStatus *status = message->mutable_application_status();
    status->set_application_id(applicationId.toStdString());
    // Must stay the same id that encodePush() puts in its registration field, so that both name
    // the registration alike.
    status->set_registration_id(applicationId.toStdString());
    status->set_status(vuk::qel::ApplicationStatus::SUCCESS);
    return serializeDelimited(*message);
}

std::string ProtocolExtended::encodeActivateRegistrationsResponse(
    const QVector<std::string> &registrationIds) const
{
    auto message = std::make_unique<ServerMessage>();
    // Selects the reply type before the loop, so even a list without usable ids gives a real frame
    // rather than an empty string.
    vuk::qel::ActivateRegistrationsResponse *response
        = message->mutable_activate_registrations_response();
    for (const std::string &id : registrationIds) {
        // Skipped ids leave no gap and duplicates are kept: "a", "", "b", "a" gives entries for a,
        // b and a.
        if (id.empty())
            continue;
        auto *entry = response->add_registrations();
        entry->set_registration_id(id);
        entry->set_status(vuk::qel::ActivateRegistrationsResponse::ActivateRegistration::SUCCESS);
    }
    return serializeDelimited(*message);
}

std::string ProtocolExtended::encodePong() const
{
    auto message = std::make_unique<ServerMessage>();
    message->mutable_pong()->set_pong(true);
    return serializeDelimited(*message);
}

} // namespace Internal
} // namespace Tavorin
