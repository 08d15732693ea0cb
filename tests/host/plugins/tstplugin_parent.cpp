// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestParent");
} // namespace

class ParentPlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_parent.json")
public:
    ParentPlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestParent"), true, false)
    {}
};

#include "tstplugin_parent.moc"
