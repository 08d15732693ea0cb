// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QJsonObject>
#include <QObject>
#include <QSettings>

#include <memory>
#include <vector>

namespace ExtensionSystem {

class IPlugin;

// What the host knows of one plug-in library before and after loading it.
struct IDEPLATFORM_EXPORT PluginSpec
{
    QString fileName;
    QString name;
    QJsonObject metaData; // the plug-in's own "MetaData" object
    QString errorString;  // why it was not loaded; empty when it was
    IPlugin *plugin = nullptr;
};

// Loads the plug-ins of a folder as the IDE does: the metadata first, without running the
// library; the dependencies checked against the plug-ins the host provides; then, in the
// folder's order, creation and initialize, and extensionsInitialized once all are created.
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

    static QSettings *settings();
    static void setSettings(QSettings *settings);

    // False with a reason when the file holds no plug-in metadata of the IDE's interface.
    static bool readMetaData(const QString &fileName, PluginSpec *spec);

    // Failures are reported on standard error with the file name and the reason, and the
    // plug-in is skipped.
    void loadPlugins(const QString &pluginPath, const QStringList &arguments = {});
    // aboutToShutdown, then deletion, in reverse load order; the libraries stay loaded.
    void deletePlugins();
    // deletePlugins(), then unloads the libraries.
    void shutdown();

    QList<PluginSpec> plugins() const;

private:
    struct Entry;
    bool load(Entry *entry, const QStringList &arguments);
    std::vector<std::unique_ptr<Entry>> m_entries; // in the folder's order
};

} // namespace ExtensionSystem
