// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "settings.h"
#include "logging.h"
#include "pluginicon.h"

#include <QSettings>

namespace Tavorin {
namespace Internal {

namespace {

// The stored variant as T: itself when it holds T, else Qt's conversion; false when neither.
template <typename T>
bool readRecord(const QVariant &stored, T *record)
{
    // The type id exists only once T is declared to Qt's meta-type system, and it decides whether
    // the variant can be used without conversion.
    const int type = qMetaTypeId<T>();
    if (stored.userType() == type) {
        *record = stored.value<T>();
        return true;
    }
    // The conversion works in place and may clear the variant even when it fails, so it runs on a
    // copy. A text-based store returns a uint 3 as the string "3", which becomes 3 here. On
    // failure the record is left untouched.
    QVariant converted = stored;
    if (!converted.convert(type))
        return false;
    *record = converted.value<T>();
    return true;
}

// Writes the value unless its key is kept or the store already holds an equal value, so
// that saving settings that did not change leaves the store as it is.
template <typename T>
void writeRecord(QSettings *settings, const char *key, const T &value, const QStringList &keptKeys)
{
    const QString name = QLatin1String(key);
    // Tested before the comparison, because an unreadable stored value counts as different and
    // would be overwritten below.
    if (keptKeys.contains(name))
        return;
    T stored;
    // An absent key is written even when the value is the default, so a first save fills the
    // store.
    if (settings->contains(name) && readRecord(settings->value(name), &stored) && stored == value)
        return;
    settings->setValue(name, QVariant::fromValue(value));
}

} // namespace

// Also the first step of load(), so an absent key yields the default and not a value left from
// earlier use of the object.
void Settings::reset()
{
    configuration = Configuration();
    notification = Notification();
    protocolVersion = Constants::DEFAULT_PROTOCOL_VERSION;
}

QStringList Settings::load(QSettings *settings)
{
    qCDebug(pluginLog) << "Settings:" << settings->fileName();
    reset();
    QStringList unreadable;
    // The group is state of the shared settings object: without the matching endGroup(), later
    // users of it would read and write beneath this group.
    settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    const QString configurationKey = QLatin1String(Constants::SETTINGS_KEY_CONFIGURATION);
    // Absence is tested first, so a missing key means the default and is not reported as
    // unreadable. Each key is handled by itself, and a failure does not stop the others. Keys are
    // collected without the group prefix, the form in which writeRecord() compares them.
    if (settings->contains(configurationKey)
        && !readRecord(settings->value(configurationKey), &configuration)) {
        unreadable.append(configurationKey);
    }
    const QString notificationKey = QLatin1String(Constants::SETTINGS_KEY_NOTIFICATION);
    if (settings->contains(notificationKey)
        && !readRecord(settings->value(notificationKey), &notification)) {
        unreadable.append(notificationKey);
    }
    const QString versionKey = QLatin1String(Constants::SETTINGS_KEY_PROTOCOL_VERSION);
    if (settings->contains(versionKey)) {
        bool ok = false;
        protocolVersion = settings->value(versionKey).toUInt(&ok);
        if (!ok)
            unreadable.append(versionKey);
    }
    settings->endGroup();
    for (const QString &key : qAsConst(unreadable)) {
        qCWarning(pluginLog).noquote()
            << QStringLiteral("The stored value of %1/%2 cannot be read; it is kept in the "
                              "store until new settings are applied.")
                   .arg(QLatin1String(Constants::SETTINGS_GROUP), key);
    }
    return unreadable;
}

void Settings::save(QSettings *settings, const QStringList &keptKeys) const
{
    settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    writeRecord(settings, Constants::SETTINGS_KEY_CONFIGURATION, configuration, keptKeys);
    writeRecord(settings, Constants::SETTINGS_KEY_NOTIFICATION, notification, keptKeys);
    writeRecord(settings, Constants::SETTINGS_KEY_PROTOCOL_VERSION, protocolVersion, keptKeys);
    settings->endGroup();
    // Flushes the changes now instead of leaving them to a later pass of the event loop.
    settings->sync();
}

// A new part of the record has to be added here as well as in reset(), load() and save().
bool Settings::operator==(const Settings &other) const
{
    return configuration == other.configuration && notification == other.notification
           && protocolVersion == other.protocolVersion;
}

// QSettings stores a custom type under its registered name, so a changed name makes values already
// stored unreadable. The stream operators let QVariant write and read the content.
void registerSettingsMetaTypes()
{
    qRegisterMetaType<Configuration>(Constants::CONFIGURATION_TYPE_NAME);
    qRegisterMetaTypeStreamOperators<Configuration>(Constants::CONFIGURATION_TYPE_NAME);
    qRegisterMetaType<Notification>(Constants::NOTIFICATION_TYPE_NAME);
    qRegisterMetaTypeStreamOperators<Notification>(Constants::NOTIFICATION_TYPE_NAME);
}

} // namespace Internal
} // namespace Tavorin
