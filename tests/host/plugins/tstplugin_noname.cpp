// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestNoName");
} // namespace

class NoNamePlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_noname.json")
public:
    NoNamePlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestNoName"), true, false)
    {}
};

#include "tstplugin_noname.moc"
