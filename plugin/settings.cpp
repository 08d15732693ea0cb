// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "settings.h"
#include "logging.h"
#include "pluginicon.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>

#include <type_traits>

namespace Tavorin {
namespace Internal {

namespace {

// The stored variant as T: itself when it holds T, else Qt's conversion; false when neither
// gives a record that was read whole.
template <typename T>
bool readRecord(const QVariant &stored, T *record)
{
    const int type = qMetaTypeId<T>();
    T value;
    if (stored.userType() == type) {
        value = stored.value<T>();
    } else {
        QVariant converted = stored;
        if (!converted.convert(type))
            return false;
        value = converted.value<T>();
    }
    // The store streams the closing ')' of a stored value's text after the record, so a record
    // that ran its stream out was cut short.
    if constexpr (std::is_class_v<T>) {
        if (value.streamRanOut)
            return false;
    }
    *record = value;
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

// Replaces the parts of record that the store's group holds; gives the keys whose stored
// values cannot be read.
QStringList readStored(QSettings *settings, Settings *record)
{
    QStringList unreadable;
    settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    const QString configurationKey = QLatin1String(Constants::SETTINGS_KEY_CONFIGURATION);
    if (settings->contains(configurationKey)
        && !readRecord(settings->value(configurationKey), &record->configuration)) {
        unreadable.append(configurationKey);
    }
    const QString notificationKey = QLatin1String(Constants::SETTINGS_KEY_NOTIFICATION);
    if (settings->contains(notificationKey)
        && !readRecord(settings->value(notificationKey), &record->notification)) {
        unreadable.append(notificationKey);
    }
    const QString versionKey = QLatin1String(Constants::SETTINGS_KEY_PROTOCOL_VERSION);
    if (settings->contains(versionKey)) {
        bool ok = false;
        record->protocolVersion = settings->value(versionKey).toUInt(&ok);
        if (!ok)
            unreadable.append(versionKey);
    }
    settings->endGroup();
    return unreadable;
}

// Whether the store's file, read afresh, gives the record but for the kept keys. A second store
// object on the same file would share the first one's unwritten values, hence the copy.
bool fileHolds(const QSettings *settings, const Settings &record, const QStringList &keptKeys)
{
    QFile file(settings->fileName());
    QTemporaryFile copy;
    if (!file.open(QIODevice::ReadOnly) || !copy.open())
        return false;
    const QByteArray bytes = file.readAll();
    if (copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    Settings stored;
    QStringList unreadable;
    {
        QSettings reader(copy.fileName(), settings->format());
        unreadable = readStored(&reader, &stored);
    }
    const auto holds = [&](const char *key, bool equal) {
        const QString name = QLatin1String(key);
        return keptKeys.contains(name) || (equal && !unreadable.contains(name));
    };
    return holds(Constants::SETTINGS_KEY_CONFIGURATION,
                 stored.configuration == record.configuration)
           && holds(Constants::SETTINGS_KEY_NOTIFICATION,
                    stored.notification == record.notification)
           && holds(Constants::SETTINGS_KEY_PROTOCOL_VERSION,
                    stored.protocolVersion == record.protocolVersion);
}

// Room beyond the file's present size that a trial write asks for.
const int TRIAL_MARGIN = 4096;

// Why the store's file cannot be written: the system's own words when a trial write of at
// least the file's size beside it fails.
QString refusalReason(const QSettings *settings)
{
    const QString fileName = settings->fileName();
    QSaveFile trial(fileName);
    if (!trial.open(QIODevice::WriteOnly))
        return trial.errorString();
    const QByteArray filler(int(QFileInfo(fileName).size()) + TRIAL_MARGIN, '\0');
    const bool written = trial.write(filler) == filler.size() && trial.flush();
    const QString error = trial.errorString();
    trial.cancelWriting();
    if (!written)
        return error;
    return settings->status() == QSettings::FormatError
               ? Settings::tr("its contents cannot be read")
               : Settings::tr("it cannot be written");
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
    const QStringList unreadable = readStored(settings, this);
    for (const QString &key : unreadable) {
        qCWarning(pluginLog).noquote()
            << QStringLiteral("The stored value of %1/%2 cannot be read; it is kept in the "
                              "store until new settings are applied.")
                   .arg(QLatin1String(Constants::SETTINGS_GROUP), key);
    }
    return unreadable;
}

bool Settings::save(QSettings *settings, const QStringList &keptKeys, QString *reason) const
{
    settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    writeRecord(settings, Constants::SETTINGS_KEY_CONFIGURATION, configuration, keptKeys);
    writeRecord(settings, Constants::SETTINGS_KEY_NOTIFICATION, notification, keptKeys);
    writeRecord(settings, Constants::SETTINGS_KEY_PROTOCOL_VERSION, protocolVersion, keptKeys);
    settings->endGroup();
    settings->sync();
    // The store keeps the first error it met for good, so what the file now holds tells
    // whether this save was refused.
    if (settings->status() == QSettings::NoError || fileHolds(settings, *this, keptKeys))
        return true;
    const QString why = refusalReason(settings);
    qCWarning(pluginLog).noquote() << QStringLiteral("The settings cannot be saved to \"%1\": %2.")
                                          .arg(settings->fileName(), why);
    if (reason)
        *reason = why;
    return false;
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
