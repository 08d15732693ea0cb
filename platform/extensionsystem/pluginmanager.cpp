// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "pluginmanager.h"

#include "iplugin.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPluginLoader>
#include <QPointer>
#include <QVersionNumber>

#include <algorithm>

namespace ExtensionSystem {

namespace {

// The plug-ins the host itself provides, at this version, compatible back to 4.15.0.
const char *const BUILT_INS[] = {"Core", "ProjectExplorer", "BrumoOS"};
const QVersionNumber BUILT_IN_VERSION(4, 15, 2);
const QVersionNumber BUILT_IN_COMPAT_VERSION(4, 15, 0);

// Not owned; reads as null once the store is destroyed.
QPointer<QSettings> s_settings;

// Empty when every required dependency is a built-in plug-in of a fitting version.
QString unmetDependency(const QJsonObject &metaData)
{
    // Metadata without a "Dependencies" array gives an empty array here, hence nothing unmet.
    for (const QJsonValue &value : metaData.value(QLatin1String("Dependencies")).toArray()) {
        const QJsonObject dependency = value.toObject();
        if (dependency.value(QLatin1String("Type")).toString() == QLatin1String("optional"))
            continue;
        const QString name = dependency.value(QLatin1String("Name")).toString();
        const QString version = dependency.value(QLatin1String("Version")).toString();
        // Only the built-in names are searched, so a required dependency on another plug-in from
        // the same folder is reported as missing.
        if (std::none_of(std::begin(BUILT_INS), std::end(BUILT_INS),
                         [&name](const char *builtIn) { return name == QLatin1String(builtIn); }))
            return PluginManager::tr("missing dependency \"%1\" (version %2)").arg(name, version);
        const QVersionNumber wanted = QVersionNumber::fromString(version);
        // Both ends are included: 4.15.0 and 4.15.2 fit, 4.14.9 and 4.15.3 do not. A missing or
        // unreadable version becomes a null version number, which sorts below 4.15.0 and is
        // refused.
        if (wanted < BUILT_IN_COMPAT_VERSION || wanted > BUILT_IN_VERSION) {
            return PluginManager::tr("dependency \"%1\" needs version %2, found %3")
                .arg(name, version, BUILT_IN_VERSION.toString());
        }
    }
    return QString();
}

} // namespace

// One library file that was tried. The entry stays in m_entries when loading fails, so that
// plugins() can report the reason in errorString.
struct PluginManager::Entry
{
    PluginSpec spec;
    // Set only after initialize() succeeded; it is kept until shutdown() so that the library can
    // be unloaded after its plug-in is deleted.
    std::unique_ptr<QPluginLoader> loader;

    void fail(const QString &reason)
    {
        spec.errorString = reason;
        qWarning().noquote() << QDir::toNativeSeparators(QFileInfo(spec.fileName).absoluteFilePath())
                                    + QLatin1String(": ") + reason;
    }
};

PluginManager::PluginManager() = default;

PluginManager::~PluginManager()
{
    shutdown();
}

QSettings *PluginManager::settings()
{
    return s_settings;
}

void PluginManager::setSettings(QSettings *settings)
{
    s_settings = settings;
}

bool PluginManager::readMetaData(const QString &fileName, PluginSpec *spec)
{
    *spec = PluginSpec();
    // Set before the checks, so that a caller can name the file on failure too. Each false result
    // leaves its reason in errorString.
    spec->fileName = fileName;
    // QPluginLoader::metaData() scans the file without loading it. A relative name would be
    // looked up in the library paths instead of the current folder.
    const QJsonObject root = QPluginLoader(QFileInfo(fileName).absoluteFilePath()).metaData();
    if (root.isEmpty()) {
        spec->errorString = tr("no plug-in metadata");
        return false;
    }
    const QString iid = root.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(IDE_PLUGIN_IID)) {
        spec->errorString = tr("wrong interface id \"%1\", expected \"%2\"")
                                .arg(iid, QLatin1String(IDE_PLUGIN_IID));
        return false;
    }
    spec->metaData = root.value(QLatin1String("MetaData")).toObject();
    spec->name = spec->metaData.value(QLatin1String("Name")).toString();
    if (spec->name.isEmpty()) {
        spec->errorString = tr("the plug-in metadata has no \"Name\"");
        return false;
    }
    return true;
}

void PluginManager::loadPlugins(const QString &pluginPath, const QStringList &arguments)
{
    // Plug-ins that were initialized, in load order. The second step waits for the whole folder,
    // so extensionsInitialized() can count on the others having been initialized.
    QList<Entry *> loaded;
    // Sorting by file name fixes the load order, which deletePlugins() follows backwards.
    for (const QFileInfo &file : QDir(pluginPath).entryInfoList(QDir::Files, QDir::Name)) {
        if (!QLibrary::isLibrary(file.fileName()))
            continue;
        m_entries.push_back(std::make_unique<Entry>());
        // The pointer stays valid while m_entries grows, because the entry has its own allocation
        // and only the owning pointer moves.
        Entry *entry = m_entries.back().get();
        if (!readMetaData(file.absoluteFilePath(), &entry->spec)) {
            entry->fail(entry->spec.errorString);
            continue;
        }
        // Checked from the metadata alone, before load(), so no code of a library with an unmet
        // dependency is run.
        const QString unmet = unmetDependency(entry->spec.metaData);
        if (!unmet.isEmpty())
            entry->fail(unmet);
        else if (load(entry, arguments))
            loaded.append(entry);
    }
    for (Entry *entry : qAsConst(loaded))
        entry->spec.plugin->extensionsInitialized();
}

bool PluginManager::load(Entry *entry, const QStringList &arguments)
{
    auto loader = std::make_unique<QPluginLoader>(QFileInfo(entry->spec.fileName).absoluteFilePath());
    // Qt's default for plug-ins, made explicit: unloading never unmaps the library.
    loader->setLoadHints(QLibrary::PreventUnloadHint);
    // Loads the library and creates its plug-in object; null stands for a failure of either.
    QObject *instance = loader->instance();
    if (!instance) {
        entry->fail(tr("cannot load the library: %1").arg(loader->errorString()));
        return false;
    }
    auto plugin = qobject_cast<IPlugin *>(instance);
    if (!plugin) {
        entry->fail(tr("the plug-in object (class %1) is not an ExtensionSystem::IPlugin")
                        .arg(QString::fromLatin1(instance->metaObject()->className())));
        loader->unload();
        return false;
    }
    QString error;
    // The error text is optional: an empty one gives the plain message without a reason.
    if (!plugin->initialize(arguments, &error)) {
        entry->fail(error.isEmpty() ? tr("initialization failed")
                                    : tr("initialization failed: %1").arg(error));
        // The object goes before its library is unloaded. spec.plugin was not set yet, so
        // deletePlugins() will not touch this plug-in, and its aboutToShutdown() is not called.
        delete plugin;
        loader->unload();
        return false;
    }
    entry->spec.plugin = plugin;
    entry->loader = std::move(loader);
    return true;
}

void PluginManager::deletePlugins()
{
    // Two passes, both in reverse load order: with a, b, c loaded, c, b, a are told first and then
    // c, b, a are deleted. During aboutToShutdown() a plug-in can thus still reach the others.
    // Entries that failed to load have no plug-in and are skipped.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (IPlugin *plugin = (*it)->spec.plugin)
            plugin->aboutToShutdown();
    }
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        // Deleting null does nothing, and the pointer is cleared afterwards, so a second call is
        // harmless. The destructor relies on this when shutdown() was called before.
        delete (*it)->spec.plugin;
        (*it)->spec.plugin = nullptr;
    }
}

void PluginManager::shutdown()
{
    // Must come first: the destructors of the plug-ins are code in the libraries that are unloaded
    // below.
    deletePlugins();
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if ((*it)->loader)
            (*it)->loader->unload();
        (*it)->loader.reset();
    }
}

QList<PluginSpec> PluginManager::plugins() const
{
    QList<PluginSpec> result;
    // Covers failed files as well, and still works after shutdown(), which keeps the entries.
    for (const auto &entry : m_entries)
        result.append(entry->spec);
    return result;
}

} // namespace ExtensionSystem
