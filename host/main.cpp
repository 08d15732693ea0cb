// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "exitsignalwatcher.h"
#include "mainwindow.h"
#include "settingsfile.h"

#include <core/icore.h>
#include <core/ioutputpane.h>
#include <extensionsystem/pluginmanager.h>
#include <projectexplorer/devicemanager.h>
#include <ssh/sshremoteprocessrunner.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

#include <sys/resource.h>

namespace {

// Starts the plug-in host, runs its event loop and takes it apart in a fixed order. parseOptions
// fills an Options value that loadDevices and loadPlugins read; main builds the settings store,
// the core, the device list and the window before the plug-ins load, so that these exist when
// plug-in code runs. A settings folder that cannot be created ends the start, while a failed
// devices file or a missing named plug-in folder is printed and the host goes on. After the loop,
// closeDown runs before the settings are finished, and the plug-in manager is shut down last.
struct Options
{
    QString settingsPath;
    QString pluginPath = QStringLiteral(IDE_HOST_DEFAULT_PLUGIN_DIR);
    bool pluginPathGiven = false;
    QString devicesFile;
    bool devicesFileGiven = false;
    QStringList pluginArguments;
};

QString translated(const char *text)
{
    return QCoreApplication::translate("IdeHost", text);
}

Options parseOptions(const QApplication &app)
{
    QCommandLineParser parser;
    // Makes -pluginpath DIR mean the same as --pluginpath DIR; by default Qt would read the single
    // dash as a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(translated("Loads IDE plug-ins into a small host window."));
    parser.addHelpOption();
    const QCommandLineOption settingsPath(QStringLiteral("settingspath"),
                                          translated("Folder of the settings store ide-host.ini."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption pluginPath(QStringLiteral("pluginpath"),
                                        translated("Folder of the plug-in libraries."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption devices(QStringLiteral("devices"),
                                     translated("Devices file (default: DIR/devices.json)."),
                                     QStringLiteral("FILE"));
    parser.addOptions({settingsPath, pluginPath, devices});
    parser.addPositionalArgument(QStringLiteral("arguments"),
                                 translated("Passed to the plug-ins' initialize()."),
                                 QStringLiteral("[arguments...]"));
    // Ends the process itself after --help or on an unknown option, so the code below runs only
    // after a successful parse.
    parser.process(app);

    Options options;
    // A relative folder is resolved against the working directory here, once, so the paths built
    // from it stay fixed.
    options.settingsPath = QDir::cleanPath(
        parser.isSet(settingsPath) ? QDir(parser.value(settingsPath)).absolutePath()
                                   : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    options.pluginPathGiven = parser.isSet(pluginPath);
    if (options.pluginPathGiven)
        options.pluginPath = parser.value(pluginPath);
    options.devicesFileGiven = parser.isSet(devices);
    options.devicesFile = options.devicesFileGiven
                              ? parser.value(devices)
                              : options.settingsPath + QLatin1String("/devices.json");
    options.pluginArguments = parser.positionalArguments();
    return options;
}

// Every device holds a connection to the push server: take every descriptor the system
// allows, as servers do.
void raiseOpenFileLimit()
{
    // Only the soft limit moves, up to the hard one: 1024 of 4096 becomes 4096. If a call fails,
    // the host goes on with the limit it has.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A file that is missing by default means no devices; one that was named must be there.
void loadDevices(const Options &options)
{
    if (!options.devicesFileGiven && !QFileInfo::exists(options.devicesFile))
        return;
    QString error;
    if (!ProjectExplorer::DeviceManager::instance()->load(options.devicesFile, &error))
        IdeHost::printError(error);
}

void loadPlugins(ExtensionSystem::PluginManager &pluginManager, const Options &options)
{
    if (QFileInfo(options.pluginPath).isDir()) {
        pluginManager.loadPlugins(options.pluginPath, options.pluginArguments);
    } else if (options.pluginPathGiven) {
        IdeHost::printError(translated("the plug-in folder %1 does not exist")
                                .arg(QDir::toNativeSeparators(options.pluginPath)));
    }
}

// The plug-ins first (they store their last values), then the window that holds their
// tool-bar widgets; their libraries stay loaded while the store may hold their values.
void closeDown(ExtensionSystem::PluginManager &pluginManager,
               std::unique_ptr<IdeHost::MainWindow> &window)
{
    Core::ICore::aboutToClose();
    pluginManager.deletePlugins();
    // The event loop has ended, so deleteLater() calls made while the plug-ins went, such as
    // removePane's for its pages, are carried out here by hand, before the window goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char *argv[])
{
    raiseOpenFileLimit();
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Set before parseOptions, because the default settings folder is derived from the application
    // name.
    QApplication::setApplicationName(QStringLiteral("ide-host"));
    const Options options = parseOptions(app);
    if (!QDir().mkpath(options.settingsPath)) {
        IdeHost::printError(translated("cannot create the settings folder %1")
                                .arg(QDir::toNativeSeparators(options.settingsPath)));
        return 1;
    }

    IdeHost::SettingsFile settings(options.settingsPath + QLatin1String("/ide-host.ini"));
    Core::ICore core(settings.store());
    QSsh::SshRemoteProcessRunner::setKnownHostsFile(options.settingsPath
                                                    + QLatin1String("/known_hosts"));
    loadDevices(options);

    // A signal that arrives while the plug-ins load waits in the socket pair until an event loop
    // runs.
    IdeHost::ExitSignalWatcher exitSignals;
    QObject::connect(&exitSignals, &IdeHost::ExitSignalWatcher::exitRequested, &app,
                     [] { QCoreApplication::exit(0); });
    auto window = std::make_unique<IdeHost::MainWindow>();
    Core::ICore::setMainWindow(window.get());
    ExtensionSystem::PluginManager pluginManager;
    loadPlugins(pluginManager, options);
    // addPane ignores a pane it already holds, so those that came through paneAdded during loading
    // are not shown twice.
    for (Core::IOutputPane *pane : Core::IOutputPane::allPanes())
        window->addPane(pane);
    window->show();

    int exitCode = app.exec();
    closeDown(pluginManager, window);
    // finish() comes first in the condition so that it runs whatever the exit code is; its failure
    // turns only a 0 into 1.
    if (!settings.finish() && exitCode == 0)
        exitCode = 1;
    pluginManager.shutdown();
    return exitCode;
}
