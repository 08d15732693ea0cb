// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "devicemanager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace ProjectExplorer {

// Keeps the devices in a list, in the order they were first added, with a hash from id to list
// position beside it; a change to one must keep the other in step. addDevice() and load() both
// store through insert(), which stays silent, and then emit updated() themselves. load() passes
// the array entries to parseDevice(), which relies on readString() and parseSsh(), and gathers the
// results before storing them. A parse failure travels back as a reason text, which load() wraps
// with the device's number and the file name.
DeviceManager::DeviceManager() = default;

DeviceManager *DeviceManager::instance()
{
    // Never destroyed: plug-ins may still hold connections to it while the process exits.
    static DeviceManager *const theInstance = new DeviceManager;
    return theInstance;
}

int DeviceManager::deviceCount() const
{
    return m_devices.size();
}

IDevice::ConstPtr DeviceManager::deviceAt(int index) const
{
    if (index < 0 || index >= m_devices.size())
        return {};
    return m_devices.at(index);
}

IDevice::ConstPtr DeviceManager::find(Utils::Id id) const
{
    const auto it = m_indexOf.constFind(id);
    return it == m_indexOf.cend() ? IDevice::ConstPtr() : m_devices.at(*it);
}

// Replacing keeps the old position, so the hash needs no change then. The device must not be null,
// since its id is read at once.
void DeviceManager::insert(const IDevice::ConstPtr &device)
{
    const auto it = m_indexOf.constFind(device->id());
    if (it != m_indexOf.cend()) {
        m_devices[*it] = device;
        return;
    }
    // The size before the append is the new device's index, so this has to come first.
    m_indexOf.insert(device->id(), m_devices.size());
    m_devices.append(device);
}

void DeviceManager::addDevice(const IDevice::ConstPtr &device)
{
    if (!device)
        return;
    insert(device);
    emit updated();
}

void DeviceManager::removeDevice(Utils::Id id)
{
    const int index = m_indexOf.value(id, -1);
    if (index < 0)
        return;
    m_devices.removeAt(index);
    m_indexOf.remove(id);
    // Devices behind the gap moved up one place, so their stored index drops by one. With A, B, C
    // at 0, 1, 2, removing A leaves B at 0 and C at 1.
    for (auto it = m_indexOf.begin(); it != m_indexOf.end(); ++it) {
        if (*it > index)
            --*it;
    }
    emit updated();
}

void DeviceManager::removeAllDevices()
{
    if (m_devices.isEmpty())
        return;
    m_devices.clear();
    m_indexOf.clear();
    emit updated();
}

namespace {

// Reads an optional (or, when required, a non-empty) string member; false with a reason
// when it has another type.
bool readString(const QJsonObject &object, const QString &key, bool required, QString *text,
                QString *reason)
{
    const QJsonValue value = object.value(key);
    // Null counts as absent. For an optional member both give an empty text and success, so
    // callers cannot tell them from "".
    if (value.isUndefined() || value.isNull()) {
        if (required)
            *reason = DeviceManager::tr("\"%1\" is missing").arg(key);
        text->clear();
        return !required;
    }
    if (!value.isString()) {
        *reason = DeviceManager::tr("\"%1\" must be a string").arg(key);
        return false;
    }
    *text = value.toString();
    if (required && text->isEmpty()) {
        *reason = DeviceManager::tr("\"%1\" must not be empty").arg(key);
        return false;
    }
    return true;
}

// Absent members leave the parameters' defaults in place, so a device without "ssh" is accepted
// and has an empty host.
bool parseSsh(const QJsonValue &value, QSsh::SshConnectionParameters *parameters, QString *reason)
{
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject()) {
        *reason = DeviceManager::tr("\"ssh\" must be an object");
        return false;
    }
    const QJsonObject ssh = value.toObject();

    QString host;
    if (!readString(ssh, QStringLiteral("host"), false, &host, reason))
        return false;
    if (!host.isEmpty()) {
        parameters->setHost(host);
        // QUrl drops a host it cannot accept, so an empty host here is the sign of an invalid
        // name.
        if (parameters->host().isEmpty()) {
            *reason = DeviceManager::tr("\"host\" \"%1\" is not a valid host name").arg(host);
            return false;
        }
    }

    const QJsonValue port = ssh.value(QStringLiteral("port"));
    if (!port.isUndefined() && !port.isNull()) {
        const double number = port.toDouble(-1);
        // JSON numbers are doubles: 22.5 fails because its floor is 22, 0 and 65536 fail the
        // range, and the string "22" fails isDouble().
        if (!port.isDouble() || std::floor(number) != number || number < 1 || number > 65535) {
            *reason = DeviceManager::tr("\"port\" must be a whole number from 1 to 65535");
            return false;
        }
        parameters->setPort(int(number));
    }

    QString user;
    if (!readString(ssh, QStringLiteral("user"), false, &user, reason))
        return false;
    if (!user.isEmpty())
        parameters->setUserName(user);

    if (!readString(ssh, QStringLiteral("keyFile"), false, &parameters->privateKeyFile, reason))
        return false;
    if (!parameters->privateKeyFile.isEmpty())
        parameters->authenticationType = QSsh::SshConnectionParameters::AuthenticationTypeSpecificKey;
    return true;
}

IDevice::Ptr parseDevice(const QJsonValue &value, QString *reason)
{
    if (!value.isObject()) {
        *reason = DeviceManager::tr("not an object");
        return {};
    }
    const QJsonObject object = value.toObject();

    QString id;
    QString type;
    QString displayName;
    QString machine;
    if (!readString(object, QStringLiteral("id"), true, &id, reason)
        || !readString(object, QStringLiteral("type"), true, &type, reason)
        || !readString(object, QStringLiteral("displayName"), false, &displayName, reason)
        || !readString(object, QStringLiteral("machineType"), false, &machine, reason)) {
        return {};
    }

    IDevice::MachineType machineType = IDevice::Hardware;
    // The comparison is case-sensitive, so "emulator" is refused; an absent or empty value keeps
    // Hardware.
    if (machine == QLatin1String("Emulator")) {
        machineType = IDevice::Emulator;
    } else if (!machine.isEmpty() && machine != QLatin1String("Hardware")) {
        *reason = DeviceManager::tr("\"machineType\" must be \"Hardware\" or \"Emulator\", not \"%1\"")
                      .arg(machine);
        return {};
    }

    QSsh::SshConnectionParameters ssh;
    if (!parseSsh(object.value(QStringLiteral("ssh")), &ssh, reason))
        return {};
    return IDevice::create(Utils::Id::fromString(type), machineType, Utils::Id::fromString(id),
                           displayName.isEmpty() ? id : displayName, ssh);
}

} // namespace

bool DeviceManager::load(const QString &fileName, QString *errorString)
{
    // Returns false so that a failure can leave load() in one statement; errorString may be null.
    auto fail = [&](const QString &reason) {
        if (errorString)
            *errorString = tr("Cannot load the devices file \"%1\": %2.")
                               .arg(QDir::toNativeSeparators(fileName), reason);
        return false;
    };

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());

    QJsonParseError jsonError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
        return fail(tr("not valid JSON at offset %1: %2")
                        .arg(QString::number(jsonError.offset), jsonError.errorString()));
    if (!document.isArray())
        return fail(tr("the top level is not an array of devices"));

    // Filled completely before the registry is touched: a fault in the third entry must not leave
    // the first two registered.
    QVector<IDevice::ConstPtr> devices;
    QSet<Utils::Id> ids;
    const QJsonArray entries = document.array();
    for (int i = 0; i < entries.size(); ++i) {
        QString reason;
        const IDevice::ConstPtr device = parseDevice(entries.at(i), &reason);
        // Only ids within this file are compared; one already in the registry is allowed and
        // replaces that device below.
        if (device && ids.contains(device->id()))
            reason = tr("the id \"%1\" is used twice").arg(device->id().toString());
        if (!device || !reason.isEmpty())
            return fail(tr("device %1: %2").arg(QString::number(i + 1), reason));
        ids.insert(device->id());
        devices.append(device);
    }

    for (const IDevice::ConstPtr &device : qAsConst(devices))
        insert(device);
    // An empty array is a success that changes nothing, so it emits nothing.
    if (!devices.isEmpty())
        emit updated();
    return true;
}

} // namespace ProjectExplorer
