// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "settings.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

QT_BEGIN_NAMESPACE
class QMessageBox;
QT_END_NAMESPACE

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
    void warnNotSaved(const QString &reason);

    Settings m_settings;
    IOutputPane *m_outputPane = nullptr;
    QTimer m_watchdog;
    // Stored values that could not be read: left in the store until settings are applied.
    QStringList m_unreadableKeys;
    // Says that applied settings could not be stored; one box serves every refusal it shows.
    QPointer<QMessageBox> m_saveWarning;
};

} // namespace Internal
} // namespace Tavorin
