// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

namespace {
const TestPlugins::LoadMarker loadMarker("TestFailingInit");
} // namespace

class FailingInitPlugin : public TestPlugins::TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_failinginit.json")
public:
    FailingInitPlugin()
        : TestPlugins::TestPlugin(QStringLiteral("TestFailingInit"), false, false)
    {}
};

#include "tstplugin_failinginit.moc"
