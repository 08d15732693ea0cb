// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "protocol.h"
#include "../plugin/pluginicon.h"

#include "framing.h"

#include "../plugin/notification.h"

#include "QelMessages.pb.h"

#include <QUuid>

#include <memory>

namespace Tavorin {
namespace Internal {

// Encodes a notification as a push frame: the fields are copied into a ServerMessage, which
// serializeDelimited() prefixes with its length. The other encoders return an empty string, which
// cannot be mistaken for a frame because a frame holds at least its length prefix. No state is
// kept between calls.
Protocol::~Protocol() = default;

std::string Protocol::encodePush(const QString &deviceId, const Notification &notification) const
{
    Q_UNUSED(deviceId)
    auto message = std::make_unique<vuk::qel::ServerMessage>();
    vuk::qel::Push *push = message->mutable_push();
    // Made anew on each call, so encoding the same notification twice gives two different push
    // ids; reuse the returned bytes where the id must match.
    push->set_push_id(QUuid::createUuid().toString().toStdString());
    // The application id doubles as the registration id, as it does in ProtocolExtended's
    // application status.
    push->set_registration_id(notification.applicationId.toStdString());
    push->set_application_id(notification.applicationId.toStdString());
    push->set_data(notification.data.toStdString());
    push->set_title(notification.title.toStdString());
    push->set_message(notification.message.toStdString());
    push->set_action(notification.action.toStdString());
    push->set_image(notification.image.toStdString());
    push->set_sound(notification.sound.toStdString());
    push->set_category_id(static_cast<quint32>(notification.category));
    push->set_priority(static_cast<quint32>(notification.priority));
    return serializeDelimited(*message);
}

std::string Protocol::encodeDeviceStatus(const DeviceId &deviceId) const
{
    Q_UNUSED(deviceId)
    return {};
}

std::string Protocol::encodeApplicationStatus(const QString &applicationId) const
{
    Q_UNUSED(applicationId)
    return {};
}

std::string
Protocol::encodeActivateRegistrationsResponse(const QVector<std::string> &registrationIds) const
{
    Q_UNUSED(registrationIds)
    return {};
}

std::string Protocol::encodePong() const
{
    return {};
}

} // namespace Internal
} // namespace Tavorin
