// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "exitsignalwatcher.h"
#include "mainwindow.h"

#include <core/icore.h>
#include <core/ioptionspage.h>
#include <core/ioutputpane.h>
#include <extensionsystem/pluginmanager.h>
#include <projectexplorer/devicemanager.h>
#include <ssh/sshremoteprocessrunner.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const int DEFAULT_SCREENSHOT_DELAY_MS = 800;

void printError(const QString &text)
{
    std::fprintf(stderr, "ide-host: %s\n", qPrintable(text));
    std::fflush(stderr);
}

bool saveScreenshot(QWidget *widget, const QString &fileName)
{
    const QPixmap pixmap = widget->grab();
    if (pixmap.isNull() || !pixmap.save(fileName, "PNG")) {
        printError(QCoreApplication::translate("IdeHost", "cannot write the screenshot %1")
                       .arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    return true;
}

bool hasSettingsPage(Utils::Id id)
{
    const QList<Core::IOptionsPage *> pages = Core::IOptionsPage::allOptionsPages();
    return std::any_of(pages.cbegin(), pages.cend(),
                       [id](const Core::IOptionsPage *page) { return page->id() == id; });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ide-host"));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QCoreApplication::translate("IdeHost", "Loads IDE plug-ins into a small host window."));
    parser.addHelpOption();
    const QCommandLineOption settingsPathOption(
        QStringLiteral("settingspath"),
        QCoreApplication::translate("IdeHost", "Folder of the settings store ide-host.ini."),
        QStringLiteral("DIR"));
    const QCommandLineOption pluginPathOption(
        QStringLiteral("pluginpath"),
        QCoreApplication::translate("IdeHost", "Folder of the plug-in libraries."),
        QStringLiteral("DIR"));
    const QCommandLineOption devicesOption(
        QStringLiteral("devices"),
        QCoreApplication::translate("IdeHost", "Devices file (default: DIR/devices.json)."),
        QStringLiteral("FILE"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QCoreApplication::translate("IdeHost", "Grab the main window (or, with -settings-page, "
                                               "the settings dialog) into a PNG and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption settingsPageOption(
        QStringLiteral("settings-page"),
        QCoreApplication::translate("IdeHost", "Open the settings dialog at this page."),
        QStringLiteral("ID"));
    const QCommandLineOption paneOption(
        QStringLiteral("pane"),
        QCoreApplication::translate("IdeHost", "Show the output pane with this display name."),
        QStringLiteral("NAME"));
    const QCommandLineOption delayOption(
        QStringLiteral("screenshot-delay"),
        QCoreApplication::translate("IdeHost", "Wait before a screenshot (default %1).")
            .arg(DEFAULT_SCREENSHOT_DELAY_MS),
        QStringLiteral("MS"), QString::number(DEFAULT_SCREENSHOT_DELAY_MS));
    const QCommandLineOption printReadyOption(
        QStringLiteral("print-ready"),
        QCoreApplication::translate("IdeHost", "Print \"ide-host: ready\" on standard output "
                                               "once the window is up."));
    parser.addOptions({settingsPathOption, pluginPathOption, devicesOption, screenshotOption,
                       settingsPageOption, paneOption, delayOption, printReadyOption});
    parser.addPositionalArgument(
        QStringLiteral("arguments"),
        QCoreApplication::translate("IdeHost", "Passed to the plug-ins' initialize()."),
        QStringLiteral("[arguments...]"));
    parser.process(app);

    bool delayOk = false;
    const int screenshotDelay = parser.value(delayOption).toInt(&delayOk);
    if (!delayOk || screenshotDelay < 0) {
        printError(QCoreApplication::translate("IdeHost", "invalid -screenshot-delay \"%1\"")
                       .arg(parser.value(delayOption)));
        return 2;
    }

    const QString settingsPath = QDir::cleanPath(
        parser.isSet(settingsPathOption)
            ? QDir(parser.value(settingsPathOption)).absolutePath()
            : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    if (!QDir().mkpath(settingsPath)) {
        printError(QCoreApplication::translate("IdeHost", "cannot create the settings folder %1")
                       .arg(QDir::toNativeSeparators(settingsPath)));
        return 1;
    }
    const QString settingsFile = settingsPath + QLatin1String("/ide-host.ini");
    // QSettings drops the lines it cannot parse when it writes; they are kept in a copy then.
    QByteArray originalSettings;
    {
        QFile original(settingsFile);
        if (original.open(QIODevice::ReadOnly))
            originalSettings = original.readAll();
    }
    QSettings settings(settingsFile, QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError) {
        printError(QCoreApplication::translate("IdeHost", "cannot read the settings file %1")
                       .arg(QDir::toNativeSeparators(settingsFile)));
    }

    Core::ICore core(&settings);
    ExtensionSystem::PluginManager::setSettings(&settings);
    ExtensionSystem::PluginManager::setGlobalSettings(&settings);
    QSsh::SshRemoteProcessRunner::setKnownHostsFile(settingsPath + QLatin1String("/known_hosts"));

    const QString devicesFile = parser.isSet(devicesOption)
                                    ? parser.value(devicesOption)
                                    : settingsPath + QLatin1String("/devices.json");
    if (parser.isSet(devicesOption) || QFileInfo::exists(devicesFile)) {
        QString error;
        if (!ProjectExplorer::DeviceManager::instance()->load(devicesFile, &error)) {
            if (!error.contains(devicesFile))
                error = QDir::toNativeSeparators(devicesFile) + QLatin1String(": ") + error;
            printError(error);
        }
    }

    IdeHost::ExitSignalWatcher exitSignals;
    QObject::connect(&exitSignals, &IdeHost::ExitSignalWatcher::exitRequested, &app,
                     [] { QCoreApplication::exit(0); });

    auto window = std::make_unique<IdeHost::MainWindow>();
    Core::ICore::setMainWindow(window.get());

    ExtensionSystem::PluginManager pluginManager;
    const QString pluginPath = parser.isSet(pluginPathOption)
                                   ? parser.value(pluginPathOption)
                                   : QStringLiteral(IDE_HOST_DEFAULT_PLUGIN_DIR);
    if (QFileInfo(pluginPath).isDir()) {
        pluginManager.loadPlugins(pluginPath, parser.positionalArguments());
    } else if (parser.isSet(pluginPathOption)) {
        printError(QCoreApplication::translate("IdeHost", "the plug-in folder %1 does not exist")
                       .arg(QDir::toNativeSeparators(pluginPath)));
    }

    for (Core::IOutputPane *pane : Core::IOutputPane::allPanes())
        window->addPane(pane);
    if (parser.isSet(paneOption) && !window->selectPane(parser.value(paneOption))) {
        printError(QCoreApplication::translate("IdeHost", "no output pane \"%1\"")
                       .arg(parser.value(paneOption)));
    }
    window->show();

    // Ready: the window is up and, with -settings-page, the settings dialog as well.
    if (parser.isSet(printReadyOption)) {
        const auto printReady = [] {
            if (qApp->property("ideHostReady").toBool())
                return;
            qApp->setProperty("ideHostReady", true);
            std::fputs("ide-host: ready\n", stdout);
            std::fflush(stdout);
        };
        if (parser.isSet(settingsPageOption))
            QObject::connect(&core, &Core::ICore::optionsDialogShown, &app, printReady);
        else
            QTimer::singleShot(0, &app, printReady);
    }

    const QString screenshotFile = parser.value(screenshotOption);
    if (parser.isSet(settingsPageOption)) {
        const Utils::Id page = Utils::Id::fromString(parser.value(settingsPageOption));
        if (!hasSettingsPage(page)) {
            printError(QCoreApplication::translate("IdeHost", "no settings page \"%1\"")
                           .arg(page.toString()));
        }
        if (!screenshotFile.isEmpty()) {
            QObject::connect(&core, &Core::ICore::optionsDialogShown, &app,
                             [screenshotFile, screenshotDelay](QWidget *dialog) {
                                 QTimer::singleShot(screenshotDelay, dialog,
                                                    [dialog, screenshotFile] {
                                                        if (!saveScreenshot(dialog,
                                                                            screenshotFile))
                                                            qApp->setProperty("ideHostFailed",
                                                                              true);
                                                        dialog->close();
                                                    });
                             });
        }
        QTimer::singleShot(0, window.get(), [&window, page, screenshotFile] {
            Core::ICore::showOptionsDialog(page, window.get());
            if (!screenshotFile.isEmpty())
                QCoreApplication::exit(qApp->property("ideHostFailed").toBool() ? 1 : 0);
        });
    } else if (!screenshotFile.isEmpty()) {
        QTimer::singleShot(screenshotDelay, window.get(), [&window, screenshotFile] {
            QCoreApplication::exit(saveScreenshot(window.get(), screenshotFile) ? 0 : 1);
        });
    }

    int exitCode = app.exec();

    // Plug-ins first (they store their last values), then the window that holds their
    // tool-bar widgets; the libraries go last, while the application and the store still exist.
    Core::ICore::saveSettings(Core::ICore::MainWindowClosing);
    emit core.coreAboutToClose();
    pluginManager.deletePlugins();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        break;
    case QSettings::FormatError: {
        const QString keptFile = settingsFile + QLatin1String(".malformed");
        QFile kept(keptFile);
        const bool saved = kept.open(QIODevice::WriteOnly | QIODevice::Truncate)
                           && kept.write(originalSettings) == originalSettings.size()
                           && kept.flush();
        printError(saved ? QCoreApplication::translate(
                               "IdeHost", "the settings file %1 had lines that are not valid "
                                          "settings; they are no longer in it, the file as it "
                                          "was is kept in %2")
                               .arg(QDir::toNativeSeparators(settingsFile),
                                    QDir::toNativeSeparators(keptFile))
                         : QCoreApplication::translate(
                               "IdeHost", "the settings file %1 had lines that are not valid "
                                          "settings; they are no longer in it, and the copy %2 "
                                          "cannot be written: %3")
                               .arg(QDir::toNativeSeparators(settingsFile),
                                    QDir::toNativeSeparators(keptFile), kept.errorString()));
        if (!saved && exitCode == 0)
            exitCode = 1;
        break;
    }
    case QSettings::AccessError:
        printError(QCoreApplication::translate("IdeHost", "cannot write the settings file %1")
                       .arg(QDir::toNativeSeparators(settingsFile)));
        if (exitCode == 0)
            exitCode = 1;
        break;
    }

    pluginManager.shutdown();
    return exitCode;
}
