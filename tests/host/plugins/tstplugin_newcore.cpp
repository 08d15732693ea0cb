// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestNewCore");
} // namespace

class NewCorePlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_newcore.json")
public:
    NewCorePlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestNewCore"), true, false)
    {}
};

#include "tstplugin_newcore.moc"
