// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "configuration.h"
#include "constants.h"
#include "notification.h"

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Tavorin {
namespace Internal {

// The plug-in's whole settings record, stored under the group "TavorinPlugin".
class Settings
{
public:
    Configuration configuration;
    Notification notification;
    uint protocolVersion = Constants::DEFAULT_PROTOCOL_VERSION;

    void reset();
    void load(QSettings *settings);
    void save(QSettings *settings) const;

    bool operator==(const Settings &other) const;
    bool operator!=(const Settings &other) const { return !(*this == other); }
};

// Registers Configuration and Notification with their stream operators under their
// stored type names; must run before anything is loaded.
void registerSettingsMetaTypes();

} // namespace Internal
} // namespace Tavorin
