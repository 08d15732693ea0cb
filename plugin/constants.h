// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

namespace Tavorin {
namespace Internal {
namespace Constants {

// Gathers the names and defaults that the plugin shares, many of which are keys to data kept
// between runs, so changing such a string loses sight of what was saved under it.
const char SETTINGS_GROUP[] = "TavorinPlugin";
const char SETTINGS_KEY_CONFIGURATION[] = "EmulatorConfiguration";
const char SETTINGS_KEY_NOTIFICATION[] = "NotificationDefaults";
const char SETTINGS_KEY_PROTOCOL_VERSION[] = "ProtocolVersion";
// Holds a list of decimal device hashes, not the device ids.
const char SETTINGS_KEY_CURRENT_DEVICE[] = "CurrentDevice";

// Spelled exactly as in Q_DECLARE_METATYPE, namespaces included.
const char CONFIGURATION_TYPE_NAME[] = "Tavorin::Internal::Configuration";
const char NOTIFICATION_TYPE_NAME[] = "Tavorin::Internal::Notification";

const char PANE_CONTEXT[] = "Yor.Tavorin.Pane";
const char SERVICE_PAGE_ID[] = "Yor.Tavorin.Plugin.Settings.Page1";
const char MESSAGE_PAGE_ID[] = "Yor.Tavorin.Plugin.Settings.Page2";
const char SETTINGS_CATEGORY[] = "W.Yor.1";
const char CERT_FILES_HISTORY[] = "Qel.CertFiles.History";
const char KEY_FILES_HISTORY[] = "Qel.KeyFiles.History";

const char DEVICE_TYPE[] = "Yor.Device.Type";
const char SSH_PARAMETERS_PROPERTY[] = "sshParameters";

const char ICON_PATH[] = ":/push/images/icon-s-gorvel-qtcreator-push.png";

const unsigned DEFAULT_PROTOCOL_VERSION = 2;
// Fits the 16-bit port field of ServerEndpoint, which uses it as its default.
const unsigned short DEFAULT_PORT = 11000;

} // namespace Constants
} // namespace Internal
} // namespace Tavorin
