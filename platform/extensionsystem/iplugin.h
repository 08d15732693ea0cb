// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QObject>
#include <QStringList>
#include <QVector>

namespace ExtensionSystem {

class IDEPLATFORM_EXPORT IPlugin : public QObject
{
    Q_OBJECT
public:
    enum ShutdownFlag { SynchronousShutdown, AsynchronousShutdown };

    IPlugin();
    ~IPlugin() override;

    virtual bool initialize(const QStringList &arguments, QString *errorString) = 0;
    virtual void extensionsInitialized() {}
    virtual bool delayedInitialize() { return false; }
    virtual ShutdownFlag aboutToShutdown() { return SynchronousShutdown; }
    virtual QObject *remoteCommand(const QStringList & /*options*/,
                                   const QString & /*workingDirectory*/,
                                   const QStringList & /*arguments*/)
    {
        return nullptr;
    }

signals:
    void asynchronousShutdownFinished();
};

} // namespace ExtensionSystem

#define IDE_PLUGIN_IID "org.qt-project.Qt.QtCreatorPlugin"
