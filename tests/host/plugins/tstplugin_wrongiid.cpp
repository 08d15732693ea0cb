// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestWrongIid");
} // namespace

class WrongIidPlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.SomeOtherInterface" FILE "tstplugin_wrongiid.json")
public:
    WrongIidPlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestWrongIid"))
    {}
};

#include "tstplugin_wrongiid.moc"
