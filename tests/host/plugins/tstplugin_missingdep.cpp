// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestMissingDep");
} // namespace

class MissingDepPlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_missingdep.json")
public:
    MissingDepPlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestMissingDep"), true, false)
    {}
};

#include "tstplugin_missingdep.moc"
