// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
// Provides a plug-in that records its life cycle, accepts initialization and adds no UI, so a
// refusal to run it comes from the host.
const TestPlugins::LoadMarker loadMarker("TestNeedsFailing");
} // namespace

class NeedsFailingPlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_needsfailing.json")
public:
    NeedsFailingPlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestNeedsFailing"), true, false)
    {}
};

#include "tstplugin_needsfailing.moc"
