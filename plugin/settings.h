// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "configuration.h"
#include "constants.h"
#include "notification.h"

#include <QCoreApplication>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Tavorin {
namespace Internal {

// The plug-in's whole settings record, stored under the group "TavorinPlugin".
class Settings
{
    Q_DECLARE_TR_FUNCTIONS(Tavorin::Internal::Settings)

public:
    Configuration configuration;
    Notification notification;
    uint protocolVersion = Constants::DEFAULT_PROTOCOL_VERSION;

    void reset();
    // Gives the keys whose stored values cannot be read (each named in a warning); their
    // parts of the record keep their defaults.
    QStringList load(QSettings *settings);
    // Writes every part but those of keptKeys, whose stored values stay as they are, and syncs.
    // False when the store refused to write them: a warning names the file and the reason,
    // which reason receives.
    bool save(QSettings *settings, const QStringList &keptKeys = QStringList(),
              QString *reason = nullptr) const;

    bool operator==(const Settings &other) const;
    bool operator!=(const Settings &other) const { return !(*this == other); }
};

// Registers Configuration and Notification with their stream operators under their
// stored type names; must run before anything is loaded.
void registerSettingsMetaTypes();

} // namespace Internal
} // namespace Tavorin
