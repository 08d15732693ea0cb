// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestOldCore");
} // namespace

class OldCorePlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_oldcore.json")
public:
    OldCorePlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestOldCore"), true, false)
    {}
};

#include "tstplugin_oldcore.moc"
