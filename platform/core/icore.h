// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "../utils/id.h"

#include <QObject>
#include <QSettings>

class QWidget;

namespace Core {

// The host's core services. The host creates exactly one, before it loads plug-ins.
class IDEPLATFORM_EXPORT ICore : public QObject
{
    Q_OBJECT
public:
    enum SaveSettingsReason { InitializationDone, SettingsDialogDone, ModeChanged, MainWindowClosing };

    // userSettings: the user-scope store (owned by the caller, outliving the core).
    explicit ICore(QSettings *userSettings, QObject *parent = nullptr);
    ~ICore() override;

    static ICore *instance();
    static QSettings *settings(QSettings::Scope scope = QSettings::UserScope);
    // Opens the settings dialog at the page (modal; true when accepted).
    static bool showOptionsDialog(Utils::Id page, QWidget *parent = nullptr);
    static QWidget *mainWindow();
    static QWidget *dialogParent();

    // For the host.
    static void setMainWindow(QWidget *window);
    static void saveSettings(SaveSettingsReason reason);
    // The main window closes: saveSettingsRequested (MainWindowClosing), then coreAboutToClose.
    static void aboutToClose();

signals:
    void saveSettingsRequested(Core::ICore::SaveSettingsReason reason);
    void coreAboutToClose();
    // Emitted with the dialog while showOptionsDialog runs it (lets a caller close it).
    void optionsDialogShown(QWidget *dialog);
};

} // namespace Core
