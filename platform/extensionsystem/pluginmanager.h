// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QStringList>

#include <memory>

namespace ExtensionSystem {

class IPlugin;

// What the host knows of one plug-in library before and after loading it.
struct IDEPLATFORM_EXPORT PluginSpec
{
    QString fileName;
    QString name;
    QString version;
    QString compatVersion;
    QJsonObject metaData; // the plug-in's own "MetaData" object
    QString errorString;  // why it was not loaded; empty when it was
    IPlugin *plugin = nullptr;
};

// Loads plug-ins the way the IDE does: metadata first, without running the library; then
// dependency checks against the built-in plug-ins; then creation, initialize and
// extensionsInitialized in load order. shutdown() deletes them in reverse order and
// unloads the libraries.
//
// An unloaded library stays mapped (QLibrary::PreventUnloadHint): what a plug-in leaves in
// the host points into its code and data, for instance values of its own metatypes cached
// in QSettings, QStringLiteral texts and widgets of its classes in the host's window.
class IDEPLATFORM_EXPORT PluginManager : public QObject
{
    Q_OBJECT
public:
    PluginManager();
    ~PluginManager() override;

    static PluginManager *instance();
    static QSettings *settings();
    static QSettings *globalSettings();
    static void setSettings(QSettings *settings);
    static void setGlobalSettings(QSettings *settings);

    // Name and version of the plug-ins that the host itself provides.
    static QList<QPair<QString, QString>> builtInPlugins();
    // For tests of a host that lacks one of them.
    static void setBuiltInPlugins(const QList<QPair<QString, QString>> &plugins);

    // Reads the metadata of one library without loading it. False with a reason when the
    // file holds no plug-in metadata or the interface id is wrong.
    static bool readMetaData(const QString &fileName, PluginSpec *spec);

    // Loads every plug-in library of the folder. Failures are reported on standard error
    // with the file name and the reason, and the plug-in is skipped.
    void loadPlugins(const QString &pluginPath, const QStringList &arguments = {});
    // aboutToShutdown (with a bounded wait for asynchronous ones), then deletes the plug-ins
    // in reverse load order; their libraries stay loaded.
    void deletePlugins();
    // deletePlugins(), then unloads the libraries in reverse load order.
    void shutdown();

    QList<PluginSpec> plugins() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ExtensionSystem
