// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "tavorinpluginprivate.h"
#include "constants.h"
#include "ioutputpane.h"
#include "logging.h"
#include "messageoptionsdialog.h"
#include "optionspage.h"
#include "pluginicon.h"
#include "serviceoptionsdialog.h"

#include "server.h"

#include <core/icore.h>

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

namespace Tavorin {
namespace Internal {

namespace {
const char PLUGIN_CONTEXT[] = "Tavorin::Internal::TavorinPlugin";
const char SERVICE_PAGE_NAME[] = QT_TRANSLATE_NOOP("Tavorin::Internal::TavorinPlugin", "Push Server");
const char MESSAGE_PAGE_NAME[] = QT_TRANSLATE_NOOP("Tavorin::Internal::TavorinPlugin", "Message Defaults");
const char NOT_SAVED_TITLE[]
    = QT_TRANSLATE_NOOP("Tavorin::Internal::TavorinPlugin", "Settings Not Saved");
const char NOT_SAVED_TEXT[] = QT_TRANSLATE_NOOP("Tavorin::Internal::TavorinPlugin",
                                                "The settings cannot be saved to %1: %2.");
const char NOT_SAVED_DETAILS[]
    = QT_TRANSLATE_NOOP("Tavorin::Internal::TavorinPlugin",
                        "They are used until the IDE exits, which tries to save them again.");
const int WATCHDOG_INTERVAL_MS = 5000;
} // namespace

// The settings are loaded first, since the server takes its protocol version from them and both
// pages receive them.
TavorinPluginPrivate::TavorinPluginPrivate()
{
    m_unreadableKeys = m_settings.load(Core::ICore::settings());

    resetServerInstance(new Server(m_settings.protocolVersion));
    configureServer();

    auto servicePage = new OptionsPage(QCoreApplication::translate(PLUGIN_CONTEXT, SERVICE_PAGE_NAME),
                                       Constants::SERVICE_PAGE_ID, m_settings,
                                       [] { return new ServiceOptionsDialog; }, this);
    connect(servicePage, &OptionsPage::settingsChanged, this,
            &TavorinPluginPrivate::onSettingsChanged);

    auto messagePage = new OptionsPage(QCoreApplication::translate(PLUGIN_CONTEXT, MESSAGE_PAGE_NAME),
                                       Constants::MESSAGE_PAGE_ID, m_settings,
                                       [] { return new MessageOptionsDialog; }, this);
    connect(messagePage, &OptionsPage::settingsChanged, this,
            &TavorinPluginPrivate::onSettingsChanged);

    // The lambda reads m_unreadableKeys when the signal arrives, so once settings have been
    // applied and the list is empty, no key is held back.
    connect(Core::ICore::instance(), &Core::ICore::saveSettingsRequested, this,
            [this] { m_settings.save(Core::ICore::settings(), m_unreadableKeys); });

    m_outputPane = new IOutputPane;
    m_outputPane->setParent(this);

    m_watchdog.setInterval(WATCHDOG_INTERVAL_MS);
    connect(&m_watchdog, &QTimer::timeout, this, &TavorinPluginPrivate::onWatchdogTimer);
    // The server is not started here directly: the first attempt comes with the first timeout,
    // 5000 ms later.
    m_watchdog.start();
}

TavorinPluginPrivate::~TavorinPluginPrivate()
{
    delete m_saveWarning;
}

// Only hands over the values and does not start the server. On a change, onSettingsChanged() calls
// it after stopping a listening server.
void TavorinPluginPrivate::configureServer()
{
    Server *server = serverInstance();
    server->setCertificateFile(m_settings.configuration.certificateFile);
    server->setKeyFile(m_settings.configuration.keyFile);
    server->setPort(m_settings.configuration.endpoint.port);
}

// The one place that starts the server. As long as it is not listening, each tick tries again, so
// a failed start is repeated after 5 seconds. With either file name empty, no attempt is made.
void TavorinPluginPrivate::onWatchdogTimer()
{
    Server *server = serverInstance();
    if (!server->isListening() && !m_settings.configuration.certificateFile.isEmpty()
        && !m_settings.configuration.keyFile.isEmpty()) {
        server->start();
    }
}

void TavorinPluginPrivate::onSettingsChanged(const Settings &settings)
{
    QString reason;
    if (!settings.save(Core::ICore::settings(), QStringList(), &reason)) {
        // From the event loop: OK in the settings dialog applies, then deletes the dialog and
        // with it a box parented to it.
        QMetaObject::invokeMethod(
            this, [this, reason] { warnNotSaved(reason); }, Qt::QueuedConnection);
    }
    m_unreadableKeys.clear();

    const Configuration &current = m_settings.configuration;
    const Configuration &next = settings.configuration;
    // The address is not used by the server, so it never needs a restart.
    const bool restart = next.certificateFile != current.certificateFile
                         || next.keyFile != current.keyFile
                         || next.endpoint.port != current.endpoint.port;

    m_settings = settings;
    qCDebug(serviceLog) << "Server restart:" << restart;
    if (!restart)
        return;

    m_watchdog.stop();
    Server *server = serverInstance();
    if (server->isListening())
        server->stop();
    configureServer();
    m_watchdog.start();
}

// One box serves the refused saves of one Apply (each changed page saves).
void TavorinPluginPrivate::warnNotSaved(const QString &reason)
{
    if (!m_saveWarning) {
        m_saveWarning = new QMessageBox(
            QMessageBox::Warning, QCoreApplication::translate(PLUGIN_CONTEXT, NOT_SAVED_TITLE),
            QString(), QMessageBox::Ok, Core::ICore::dialogParent());
        m_saveWarning->setInformativeText(
            QCoreApplication::translate(PLUGIN_CONTEXT, NOT_SAVED_DETAILS));
        m_saveWarning->setAttribute(Qt::WA_DeleteOnClose);
    }
    const QString fileName = QDir::toNativeSeparators(Core::ICore::settings()->fileName());
    m_saveWarning->setText(
        QCoreApplication::translate(PLUGIN_CONTEXT, NOT_SAVED_TEXT).arg(fileName, reason));
    m_saveWarning->open();
}

} // namespace Internal
} // namespace Tavorin
