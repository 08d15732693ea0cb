// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "pluginmanager.h"

#include "iplugin.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QPluginLoader>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace ExtensionSystem {

namespace {

const char BUILT_IN_VERSION[] = "4.15.2";
const char BUILT_IN_COMPAT_VERSION[] = "4.15.0";
const int ASYNC_SHUTDOWN_TIMEOUT_MS = 10000;

PluginManager *s_instance = nullptr;
QPointer<QSettings> s_settings;
QPointer<QSettings> s_globalSettings;

const QRegularExpression &versionPattern()
{
    static const QRegularExpression re(
        QStringLiteral("^([0-9]+)(?:[.]([0-9]+))?(?:[.]([0-9]+))?(?:_([0-9]+))?$"));
    return re;
}

bool isValidVersion(const QString &version)
{
    return versionPattern().match(version).hasMatch();
}

// Negative, zero or positive as v1 is older than, equal to or newer than v2.
int versionCompare(const QString &v1, const QString &v2)
{
    const QRegularExpressionMatch m1 = versionPattern().match(v1);
    const QRegularExpressionMatch m2 = versionPattern().match(v2);
    if (!m1.hasMatch() || !m2.hasMatch())
        return 0;
    for (int i = 1; i <= 4; ++i) {
        const int n1 = m1.captured(i).toInt();
        const int n2 = m2.captured(i).toInt();
        if (n1 != n2)
            return n1 < n2 ? -1 : 1;
    }
    return 0;
}

bool isBuiltIn(const QString &name)
{
    const QList<QPair<QString, QString>> builtIns = PluginManager::builtInPlugins();
    return std::any_of(builtIns.cbegin(), builtIns.cend(),
                       [&name](const QPair<QString, QString> &p) { return p.first == name; });
}

struct Provider
{
    QString name;
    QString version;
    QString compatVersion;
};

bool provides(const Provider &provider, const QString &name, const QString &version)
{
    return provider.name == name && versionCompare(provider.compatVersion, version) <= 0
           && versionCompare(provider.version, version) >= 0;
}

struct Dependency
{
    QString name;
    QString version;
    bool optional = false;
};

} // namespace

class PluginManager::Private
{
public:
    struct Entry
    {
        PluginSpec spec;
        QList<Dependency> dependencies;
        std::unique_ptr<QPluginLoader> loader;
    };

    static bool parseDependencies(const QJsonObject &metaData, QList<Dependency> *dependencies,
                                  QString *errorString);
    static QString displayFileName(const QString &fileName)
    {
        return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    }

    void fail(Entry *entry, const QString &reason);
    Entry *findLoaded(const QString &name);
    bool isSatisfied(const Dependency &dependency, const QList<Entry *> &accepted) const;
    QString unresolvedReason(const Entry &entry, const QList<Entry *> &accepted,
                             const QList<Entry *> &candidates) const;
    bool loadOne(Entry *entry, const QStringList &arguments);

    std::vector<std::unique_ptr<Entry>> entries; // in the order they were found
    QList<Entry *> loadQueue;                    // created plug-ins, dependencies first
    QList<Entry *> loadedLibraries;              // libraries to unload, in load order
};

void PluginManager::Private::fail(Entry *entry, const QString &reason)
{
    entry->spec.errorString = reason;
    qWarning().noquote() << displayFileName(entry->spec.fileName) + QLatin1String(": ") + reason;
}

PluginManager::Private::Entry *PluginManager::Private::findLoaded(const QString &name)
{
    for (Entry *entry : qAsConst(loadQueue)) {
        if (entry->spec.name == name)
            return entry;
    }
    return nullptr;
}

bool PluginManager::Private::parseDependencies(const QJsonObject &metaData,
                                               QList<Dependency> *dependencies,
                                               QString *errorString)
{
    const QJsonValue value = metaData.value(QLatin1String("Dependencies"));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray()) {
        *errorString = PluginManager::tr("\"Dependencies\" is not a list");
        return false;
    }
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        Dependency dependency;
        dependency.name = object.value(QLatin1String("Name")).toString();
        dependency.version = object.value(QLatin1String("Version")).toString();
        dependency.optional = object.value(QLatin1String("Type")).toString()
                              == QLatin1String("optional");
        if (dependency.name.isEmpty()) {
            *errorString = PluginManager::tr("dependency %1 has no \"Name\"").arg(i + 1);
            return false;
        }
        if (!isValidVersion(dependency.version)) {
            *errorString = PluginManager::tr("dependency \"%1\" has an invalid version \"%2\"")
                               .arg(dependency.name, dependency.version);
            return false;
        }
        dependencies->append(dependency);
    }
    return true;
}

bool PluginManager::Private::isSatisfied(const Dependency &dependency,
                                         const QList<Entry *> &accepted) const
{
    for (const auto &builtIn : PluginManager::builtInPlugins()) {
        if (provides({builtIn.first, builtIn.second, QLatin1String(BUILT_IN_COMPAT_VERSION)},
                     dependency.name, dependency.version))
            return true;
    }
    for (const Entry *entry : accepted) {
        if (provides({entry->spec.name, entry->spec.version, entry->spec.compatVersion},
                     dependency.name, dependency.version))
            return true;
    }
    return false;
}

QString PluginManager::Private::unresolvedReason(const Entry &entry,
                                                 const QList<Entry *> &accepted,
                                                 const QList<Entry *> &candidates) const
{
    for (const Dependency &dependency : entry.dependencies) {
        if (dependency.optional || isSatisfied(dependency, accepted))
            continue;
        QList<Provider> sameName;
        for (const auto &builtIn : PluginManager::builtInPlugins()) {
            if (builtIn.first == dependency.name)
                sameName.append({builtIn.first, builtIn.second,
                                 QLatin1String(BUILT_IN_COMPAT_VERSION)});
        }
        for (const Entry *other : candidates + accepted) {
            if (other->spec.name == dependency.name)
                sameName.append({other->spec.name, other->spec.version, other->spec.compatVersion});
        }
        if (sameName.isEmpty()) {
            return PluginManager::tr("missing dependency \"%1\" (version %2)")
                .arg(dependency.name, dependency.version);
        }
        const Provider &found = sameName.first();
        if (!provides(found, dependency.name, dependency.version)) {
            return PluginManager::tr("dependency \"%1\" needs version %2, found %3 (compatible "
                                     "from %4)")
                .arg(dependency.name, dependency.version, found.version, found.compatVersion);
        }
        return PluginManager::tr("dependency \"%1\" cannot be loaded").arg(dependency.name);
    }
    return PluginManager::tr("unresolved dependencies");
}

bool PluginManager::Private::loadOne(Entry *entry, const QStringList &arguments)
{
    for (const Dependency &dependency : qAsConst(entry->dependencies)) {
        if (dependency.optional)
            continue;
        if (!isBuiltIn(dependency.name) && !findLoaded(dependency.name)) {
            fail(entry, PluginManager::tr("dependency \"%1\" was not loaded").arg(dependency.name));
            return false;
        }
    }

    entry->loader = std::make_unique<QPluginLoader>(
        QFileInfo(entry->spec.fileName).absoluteFilePath());
    // Qt's default for plug-ins, made explicit: unloading never unmaps the library.
    entry->loader->setLoadHints(QLibrary::PreventUnloadHint);
    QObject *instance = entry->loader->instance();
    if (!instance) {
        fail(entry, PluginManager::tr("cannot load the library: %1")
                        .arg(entry->loader->errorString()));
        entry->loader.reset();
        return false;
    }
    auto plugin = qobject_cast<IPlugin *>(instance);
    if (!plugin) {
        fail(entry, PluginManager::tr("the plug-in object (class %1) is not an "
                                      "ExtensionSystem::IPlugin")
                        .arg(QString::fromLatin1(instance->metaObject()->className())));
        entry->loader->unload();
        entry->loader.reset();
        return false;
    }
    QString error;
    if (!plugin->initialize(arguments, &error)) {
        fail(entry, error.isEmpty() ? PluginManager::tr("initialization failed")
                                    : PluginManager::tr("initialization failed: %1").arg(error));
        delete plugin;
        entry->loader->unload();
        entry->loader.reset();
        return false;
    }
    entry->spec.plugin = plugin;
    loadQueue.append(entry);
    loadedLibraries.append(entry);
    return true;
}

PluginManager::PluginManager()
    : d(std::make_unique<Private>())
{
    s_instance = this;
}

PluginManager::~PluginManager()
{
    shutdown();
    if (s_instance == this)
        s_instance = nullptr;
}

PluginManager *PluginManager::instance()
{
    return s_instance;
}

QSettings *PluginManager::settings()
{
    return s_settings;
}

QSettings *PluginManager::globalSettings()
{
    return s_globalSettings ? s_globalSettings.data() : s_settings.data();
}

void PluginManager::setSettings(QSettings *settings)
{
    s_settings = settings;
}

void PluginManager::setGlobalSettings(QSettings *settings)
{
    s_globalSettings = settings;
}

static QList<QPair<QString, QString>> &builtIns()
{
    static QList<QPair<QString, QString>> plugins = {
        {QStringLiteral("Core"), QLatin1String(BUILT_IN_VERSION)},
        {QStringLiteral("ProjectExplorer"), QLatin1String(BUILT_IN_VERSION)},
        {QStringLiteral("BrumoOS"), QLatin1String(BUILT_IN_VERSION)},
    };
    return plugins;
}

QList<QPair<QString, QString>> PluginManager::builtInPlugins()
{
    return builtIns();
}

void PluginManager::setBuiltInPlugins(const QList<QPair<QString, QString>> &plugins)
{
    builtIns() = plugins;
}

bool PluginManager::readMetaData(const QString &fileName, PluginSpec *spec)
{
    *spec = PluginSpec();
    spec->fileName = fileName;

    // QPluginLoader::metaData() scans the file; the library is not loaded. A relative name
    // would be looked up in the library paths instead of the current folder.
    QPluginLoader loader(QFileInfo(fileName).absoluteFilePath());
    const QJsonObject root = loader.metaData();
    if (root.isEmpty()) {
        spec->errorString = tr("no plug-in metadata (%1)").arg(loader.errorString());
        return false;
    }
    const QString iid = root.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(IDE_PLUGIN_IID)) {
        spec->errorString = tr("wrong interface id \"%1\", expected \"%2\"")
                                .arg(iid, QLatin1String(IDE_PLUGIN_IID));
        return false;
    }
    const QJsonValue metaData = root.value(QLatin1String("MetaData"));
    if (!metaData.isObject()) {
        spec->errorString = tr("the plug-in metadata has no \"MetaData\" object");
        return false;
    }
    spec->metaData = metaData.toObject();
    for (const char *key : {"Name", "Version"}) {
        if (!spec->metaData.value(QLatin1String(key)).isString()
            || spec->metaData.value(QLatin1String(key)).toString().isEmpty()) {
            spec->errorString = tr("the plug-in metadata has no \"%1\"").arg(QLatin1String(key));
            return false;
        }
    }
    spec->name = spec->metaData.value(QLatin1String("Name")).toString();
    spec->version = spec->metaData.value(QLatin1String("Version")).toString();
    spec->compatVersion = spec->metaData.value(QLatin1String("CompatVersion"))
                              .toString(spec->version);
    if (!isValidVersion(spec->version)) {
        spec->errorString = tr("invalid version \"%1\"").arg(spec->version);
        return false;
    }
    if (!isValidVersion(spec->compatVersion)
        || versionCompare(spec->compatVersion, spec->version) > 0) {
        spec->errorString = tr("invalid compatibility version \"%1\"").arg(spec->compatVersion);
        return false;
    }
    QList<Dependency> dependencies;
    return Private::parseDependencies(spec->metaData, &dependencies, &spec->errorString);
}

void PluginManager::loadPlugins(const QString &pluginPath, const QStringList &arguments)
{
    const QDir dir(pluginPath);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);

    QList<Private::Entry *> candidates;
    for (const QFileInfo &file : files) {
        if (!QLibrary::isLibrary(file.fileName()))
            continue;
        d->entries.push_back(std::make_unique<Private::Entry>());
        Private::Entry *entry = d->entries.back().get();
        if (!readMetaData(file.absoluteFilePath(), &entry->spec)) {
            d->fail(entry, entry->spec.errorString);
            continue;
        }
        Private::parseDependencies(entry->spec.metaData, &entry->dependencies,
                                   &entry->spec.errorString);
        const auto sameName = [entry](const Private::Entry *other) {
            return other->spec.name == entry->spec.name;
        };
        if (isBuiltIn(entry->spec.name) || d->findLoaded(entry->spec.name)
            || std::any_of(candidates.cbegin(), candidates.cend(), sameName)) {
            d->fail(entry, tr("a plug-in named \"%1\" is already present").arg(entry->spec.name));
            continue;
        }
        candidates.append(entry);
    }

    // Dependencies first: take every candidate whose required dependencies are provided by
    // the host or by a plug-in taken before it, until nothing more can be taken.
    QList<Private::Entry *> accepted = d->loadQueue;
    QList<Private::Entry *> order;
    bool progress = true;
    while (progress && !candidates.isEmpty()) {
        progress = false;
        for (auto it = candidates.begin(); it != candidates.end();) {
            Private::Entry *entry = *it;
            const bool ready = std::all_of(entry->dependencies.cbegin(),
                                           entry->dependencies.cend(),
                                           [&](const Dependency &dependency) {
                                               return dependency.optional
                                                      || d->isSatisfied(dependency, accepted);
                                           });
            if (ready) {
                accepted.append(entry);
                order.append(entry);
                it = candidates.erase(it);
                progress = true;
            } else {
                ++it;
            }
        }
    }
    for (Private::Entry *entry : qAsConst(candidates))
        d->fail(entry, d->unresolvedReason(*entry, accepted, candidates));

    QList<Private::Entry *> loaded;
    for (Private::Entry *entry : qAsConst(order)) {
        if (d->loadOne(entry, arguments))
            loaded.append(entry);
    }
    for (Private::Entry *entry : qAsConst(loaded))
        entry->spec.plugin->extensionsInitialized();
}

void PluginManager::shutdown()
{
    deletePlugins();
    const QList<Private::Entry *> libraries = d->loadedLibraries;
    d->loadedLibraries.clear();
    for (auto it = libraries.crbegin(); it != libraries.crend(); ++it) {
        (*it)->loader->unload();
        (*it)->loader.reset();
    }
}

void PluginManager::deletePlugins()
{
    if (d->loadQueue.isEmpty())
        return;

    // Plug-ins that finish asynchronously get a bounded wait.
    QEventLoop loop;
    QSet<IPlugin *> waiting;
    QSet<IPlugin *> finished;
    for (auto it = d->loadQueue.crbegin(); it != d->loadQueue.crend(); ++it) {
        IPlugin *plugin = (*it)->spec.plugin;
        connect(plugin, &IPlugin::asynchronousShutdownFinished, &loop,
                [plugin, &waiting, &finished, &loop] {
                    finished.insert(plugin);
                    if (!waiting.isEmpty() && finished.contains(waiting))
                        loop.quit();
                });
        if (plugin->aboutToShutdown() == IPlugin::AsynchronousShutdown)
            waiting.insert(plugin);
    }
    if (!waiting.isEmpty() && !finished.contains(waiting)) {
        QTimer::singleShot(ASYNC_SHUTDOWN_TIMEOUT_MS, &loop, &QEventLoop::quit);
        loop.exec();
    }

    const QList<Private::Entry *> queue = d->loadQueue;
    d->loadQueue.clear();
    for (auto it = queue.crbegin(); it != queue.crend(); ++it) {
        delete (*it)->spec.plugin;
        (*it)->spec.plugin = nullptr;
    }
}

QList<PluginSpec> PluginManager::plugins() const
{
    QList<PluginSpec> result;
    for (const auto &entry : d->entries)
        result.append(entry->spec);
    return result;
}

} // namespace ExtensionSystem
