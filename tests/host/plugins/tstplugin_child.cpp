// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestChild");
} // namespace

class ChildPlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_child.json")
public:
    ChildPlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestChild"), true, true)
    {}
};

#include "tstplugin_child.moc"
