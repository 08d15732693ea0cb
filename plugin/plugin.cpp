// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "plugin.h"
#include "logging.h"
#include "pluginicon.h"
#include "settings.h"
#include "tavorinpluginprivate.h"

#include <extensionsystem/pluginmanager.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

namespace Tavorin {
namespace Internal {

// Starts the plugin: the constructor registers the settings types, and initialize() installs a
// translation and then creates the private object that the destructor deletes. The translator has
// to be installed first, because texts translated while that object is built would otherwise stay
// in the source language.
Plugin::Plugin()
{
    // Before initialize, so that the stored records read back as values.
    registerSettingsMetaTypes();
}

Plugin::~Plugin()
{
    // Still null when initialize() never ran, which delete accepts.
    delete d;
}

bool Plugin::initialize(const QStringList &arguments, QString *errorString)
{
    Q_UNUSED(arguments)
    Q_UNUSED(errorString)

    const QString resources = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                              + QLatin1Char('/') + QLatin1String("../Resources"));
    const QString folder = QDir::cleanPath(resources + QLatin1String("/translations"));

    QVariant language;
    if (QSettings *settings = ExtensionSystem::PluginManager::settings())
        language = settings->value(QLatin1String("General/OverrideLanguage"));
    // A stored override language wins; without one the default locale is used. A failed load is
    // only logged and does not stop the start.
    const QLocale locale = language.isValid() ? QLocale(language.toString()) : QLocale();

    auto translator = new QTranslator(this);
    if (translator->load(locale, QLatin1String("Tavorin"), QLatin1String("-"), folder))
        QCoreApplication::installTranslator(translator);
    else
        qCDebug(pluginLog) << "Failed to load translator:" << folder << "Tavorin";

    d = new TavorinPluginPrivate;
    return true;
}

void Plugin::extensionsInitialized() {}

} // namespace Internal
} // namespace Tavorin
