// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testplugin.h"

// The right interface id on an object that is no IPlugin.
class NotAPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_notaplugin.json")
public:
    NotAPlugin() { TestPlugins::recordEvent(QStringLiteral("TestNotAPlugin:created")); }
    ~NotAPlugin() override { TestPlugins::recordEvent(QStringLiteral("TestNotAPlugin:destroyed")); }
};

#include "tstplugin_notaplugin.moc"
