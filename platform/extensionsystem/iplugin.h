// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QObject>
#include <QStringList>

namespace ExtensionSystem {

// Sets the steps of a plug-in's life: initialize() may refuse by returning false,
// extensionsInitialized() follows once all plug-ins of the folder have had their turn, and
// aboutToShutdown() comes before any loaded plug-in is deleted.
class IDEPLATFORM_EXPORT IPlugin : public QObject
{
    Q_OBJECT
public:
    enum ShutdownFlag { SynchronousShutdown };

    IPlugin();
    ~IPlugin() override;

    virtual bool initialize(const QStringList &arguments, QString *errorString) = 0;
    virtual void extensionsInitialized() {}
    virtual ShutdownFlag aboutToShutdown() { return SynchronousShutdown; }
};

} // namespace ExtensionSystem

// Must equal the interface id in a library's metadata, or PluginManager refuses the library.
#define IDE_PLUGIN_IID "org.qt-project.Qt.QtCreatorPlugin"
