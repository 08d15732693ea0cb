// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "settings.h"
#include "logging.h"
#include "pluginicon.h"

#include <QSettings>

namespace Tavorin {
namespace Internal {

void Settings::reset()
{
    configuration = Configuration();
    notification = Notification();
    protocolVersion = Constants::DEFAULT_PROTOCOL_VERSION;
}

void Settings::load(QSettings *settings)
{
    qCDebug(pluginLog) << "Settings:" << settings->fileName();
    reset();
    settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    const QString configurationKey = QLatin1String(Constants::SETTINGS_KEY_CONFIGURATION);
    if (settings->contains(configurationKey))
        configuration = qvariant_cast<Configuration>(settings->value(configurationKey));
    const QString notificationKey = QLatin1String(Constants::SETTINGS_KEY_NOTIFICATION);
    if (settings->contains(notificationKey))
        notification = qvariant_cast<Notification>(settings->value(notificationKey));
    const QString versionKey = QLatin1String(Constants::SETTINGS_KEY_PROTOCOL_VERSION);
    if (settings->contains(versionKey))
        protocolVersion = settings->value(versionKey).toUInt();
    settings->endGroup();
}

void Settings::save(QSettings *settings) const
{
    settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    settings->setValue(QLatin1String(Constants::SETTINGS_KEY_CONFIGURATION),
                       QVariant::fromValue(configuration));
    settings->setValue(QLatin1String(Constants::SETTINGS_KEY_NOTIFICATION),
                       QVariant::fromValue(notification));
    settings->setValue(QLatin1String(Constants::SETTINGS_KEY_PROTOCOL_VERSION),
                       QVariant(protocolVersion));
    settings->endGroup();
    settings->sync();
}

bool Settings::operator==(const Settings &other) const
{
    return configuration == other.configuration && notification == other.notification
           && protocolVersion == other.protocolVersion;
}

void registerSettingsMetaTypes()
{
    qRegisterMetaType<Configuration>(Constants::CONFIGURATION_TYPE_NAME);
    qRegisterMetaTypeStreamOperators<Configuration>(Constants::CONFIGURATION_TYPE_NAME);
    qRegisterMetaType<Notification>(Constants::NOTIFICATION_TYPE_NAME);
    qRegisterMetaTypeStreamOperators<Notification>(Constants::NOTIFICATION_TYPE_NAME);
}

} // namespace Internal
} // namespace Tavorin
