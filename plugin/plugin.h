// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <extensionsystem/iplugin.h>

namespace Tavorin {
namespace Internal {

class TavorinPluginPrivate;

class Plugin : public ExtensionSystem::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "../resources/Tavorin.json")

public:
    Plugin();
    ~Plugin() override;

    bool initialize(const QStringList &arguments, QString *errorString) override;
    void extensionsInitialized() override;

private:
    TavorinPluginPrivate *d = nullptr;
};

} // namespace Internal
} // namespace Tavorin
