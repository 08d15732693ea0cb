// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "icore.h"

#include "../extensionsystem/pluginmanager.h"
#include "settingsdialog.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace Core {

namespace {

// Keeps the core's shared state in file-level pointers, so that the static functions work without
// an object at hand. The settings store, the main window and the open dialog are held by QPointer
// and read as null once they are destroyed. Saving runs through saveSettings(), which the settings
// dialog and the closing main window both use.
ICore *s_instance = nullptr;
QPointer<QSettings> s_userSettings;
QPointer<QWidget> s_mainWindow;
QPointer<Internal::SettingsDialog> s_openDialog;

} // namespace

ICore::ICore(QSettings *userSettings, QObject *parent)
    : QObject(parent)
{
    s_instance = this;
    s_userSettings = userSettings;
    // A store that was set earlier stays in place; the destructor likewise withdraws only the
    // store of this core.
    if (!ExtensionSystem::PluginManager::settings())
        ExtensionSystem::PluginManager::setSettings(userSettings);
}

ICore::~ICore()
{
    // Must come before s_userSettings is cleared below, as the comparison needs it.
    if (ExtensionSystem::PluginManager::settings() == s_userSettings)
        ExtensionSystem::PluginManager::setSettings(nullptr);
    if (s_instance == this) {
        s_instance = nullptr;
        s_userSettings = nullptr;
    }
}

ICore *ICore::instance()
{
    return s_instance;
}

QSettings *ICore::settings(QSettings::Scope scope)
{
    Q_UNUSED(scope) // one store serves both scopes
    return s_userSettings;
}

bool ICore::showOptionsDialog(Utils::Id page, QWidget *parent)
{
    // exec() below runs an event loop, so a second call can arrive while the dialog is open. It
    // only turns that dialog to the page and returns false at once, without waiting for the
    // result.
    if (s_openDialog) {
        s_openDialog->setCurrentPage(page);
        s_openDialog->raise();
        s_openDialog->activateWindow();
        return false;
    }

    Internal::SettingsDialog dialog(parent ? parent : dialogParent());
    s_openDialog = &dialog;
    dialog.setCurrentPage(page);
    // Queued, so that it arrives inside exec() and a receiver may close the dialog at once.
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog] {
            if (s_instance)
                emit s_instance->optionsDialogShown(&dialog);
        },
        Qt::QueuedConnection);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Cleared before saving: the dialog object lives until the function returns, and a receiver of
    // saveSettingsRequested that opens the settings again would otherwise get this finished
    // dialog.
    s_openDialog = nullptr;
    // Applied pages may have changed settings even when the dialog was cancelled later.
    if (accepted || dialog.applied())
        saveSettings(SettingsDialogDone);
    return accepted;
}

QWidget *ICore::mainWindow()
{
    return s_mainWindow;
}

QWidget *ICore::dialogParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return s_mainWindow;
}

void ICore::setMainWindow(QWidget *window)
{
    s_mainWindow = window;
}

void ICore::saveSettings(SaveSettingsReason reason)
{
    if (!s_instance)
        return;
    // Receivers write their values to the store during this signal, so the sync has to follow it.
    emit s_instance->saveSettingsRequested(reason);
    if (s_userSettings)
        s_userSettings->sync();
}

void ICore::aboutToClose()
{
    saveSettings(MainWindowClosing);
    if (s_instance)
        emit s_instance->coreAboutToClose();
}

} // namespace Core
