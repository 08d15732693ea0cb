// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "settings.h"

#include <QObject>
#include <QTimer>

namespace Tavorin {
namespace Internal {

class IOutputPane;

// Owns the settings, the pages and the pane, and drives the process's one server.
class TavorinPluginPrivate : public QObject
{
public:
    TavorinPluginPrivate();
    ~TavorinPluginPrivate() override;

    void onSettingsChanged(const Settings &settings);
    void onWatchdogTimer();

private:
    void configureServer();

    Settings m_settings;
    IOutputPane *m_outputPane = nullptr;
    QTimer m_watchdog;
    // Stored values that could not be read: left in the store until settings are applied.
    QStringList m_unreadableKeys;
};

} // namespace Internal
} // namespace Tavorin
