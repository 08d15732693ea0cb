// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include <projectexplorer/devicemanager.h>
#include <projectexplorer/idevice.h>
#include <ssh/sshconnection.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using ProjectExplorer::DeviceManager;
using ProjectExplorer::IDevice;

namespace {

// All devices made here share one type, host and port, so a test varies only id, name and machine
// type. registryOrderFindAndReplace() compares the type and host literally, so a change here has
// to be repeated there.
IDevice::Ptr makeDevice(const char *id, const QString &name, IDevice::MachineType machine = IDevice::Hardware)
{
    QSsh::SshConnectionParameters ssh;
    ssh.setHost(QStringLiteral("192.168.1.50"));
    ssh.setPort(22);
    return IDevice::create("Yor.Device.Type", machine, id, name, ssh);
}

// Walks the registry by index rather than through find(), so comparing the result with a list
// checks both which devices are present and their order. Each index below deviceCount() has to
// give a device, as the pointer is dereferenced without a test.
QStringList registryIds()
{
    QStringList ids;
    DeviceManager *manager = DeviceManager::instance();
    for (int i = 0; i < manager->deviceCount(); ++i)
        ids << manager->deviceAt(i)->id().toString();
    return ids;
}

} // namespace

// All tests work on the one registry behind DeviceManager::instance(), so a device added by one
// would still be there in the next without init(). The load tests put JSON into a file of their
// own, load it, then read the registry back through registryIds(), find() and deviceAt(). Qt Test
// pairs each slot ending in _data with the slot of the same name, which then runs once per row.
class tst_DeviceManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by name before each test function and again before each data row, so
    // every row starts with an empty registry.
    void init();
    void registryOrderFindAndReplace();
    void removal();
    void loadIsOneChange();

    void loadGoodFile_data();
    void loadGoodFile();
    void loadMalformedFile_data();
    void loadMalformedFile();
    void loadMissingFile();

    void sshParametersThroughVariant();
    void sshParametersEquality();

private:
    QString writeFile(const QByteArray &contents);
    // Removes itself and its files when the test object is destroyed, so no test cleans up after
    // itself.
    QTemporaryDir m_dir;
    // Counts across all tests and rows, so no two files share a name. It is raised before use,
    // which makes the first one devices-1.json.
    int m_files = 0;
};

void tst_DeviceManager::init()
{
    DeviceManager::instance()->removeAllDevices();
}

// Returns the full path of the new file, or a null string if it can't be opened.
QString tst_DeviceManager::writeFile(const QByteArray &contents)
{
    const QString name = m_dir.filePath(QStringLiteral("devices-%1.json").arg(++m_files));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(contents);
    // The QFile destructor closes the file on return and so flushes what is still buffered. The
    // caller can pass the name straight to load().
    return name;
}

void tst_DeviceManager::registryOrderFindAndReplace()
{
    DeviceManager *manager = DeviceManager::instance();
    QVERIFY(manager);
    // registryIds() fetches the instance for itself, so its results only say something about this
    // manager if both are the same object.
    QCOMPARE(DeviceManager::instance(), manager);
    // A spy counts from its construction, so changes made by init() are not included.
    QSignalSpy updated(manager, &DeviceManager::updated);

    manager->addDevice(makeDevice("dev.a", "A"));
    manager->addDevice(makeDevice("dev.b", "B"));
    manager->addDevice(makeDevice("dev.c", "C", IDevice::Emulator));
    QCOMPARE(updated.count(), 3);
    QCOMPARE(registryIds(), QStringList({"dev.a", "dev.b", "dev.c"}));
    // With three devices the valid indexes are 0 to 2. One past the end and one below the start
    // must both give a null pointer.
    QVERIFY(!manager->deviceAt(3));
    QVERIFY(!manager->deviceAt(-1));

    // Held across the replacement below, to show that the registry swaps the pointer and doesn't
    // alter the device behind it.
    const IDevice::ConstPtr b = manager->find("dev.b");
    QVERIFY(b);
    QCOMPARE(b->displayName(), QStringLiteral("B"));
    QCOMPARE(b->type(), Utils::Id("Yor.Device.Type"));
    QCOMPARE(b->sshParameters().host(), QStringLiteral("192.168.1.50"));
    QCOMPARE(manager->find("dev.c")->machineType(), IDevice::Emulator);
    QVERIFY(!manager->find("dev.none"));

    // Same id: replaced in place, the order kept.
    manager->addDevice(makeDevice("dev.b", "B renamed"));
    // A replacement is one change, not a removal plus an addition: three adds and one replacement
    // make 4.
    QCOMPARE(updated.count(), 4);
    QCOMPARE(registryIds(), QStringList({"dev.a", "dev.b", "dev.c"}));
    QCOMPARE(manager->find("dev.b")->displayName(), QStringLiteral("B renamed"));
    // The lookup by id and the one by index must both lead to the new device.
    QCOMPARE(manager->deviceAt(1)->displayName(), QStringLiteral("B renamed"));
    // The old device stays valid for whoever still holds it.
    QCOMPARE(b->displayName(), QStringLiteral("B"));

    // A null device is ignored: no entry is added and no signal sent, so the counts stay at 3 and
    // 4.
    manager->addDevice(IDevice::ConstPtr());
    QCOMPARE(manager->deviceCount(), 3);
    QCOMPARE(updated.count(), 4);
}

void tst_DeviceManager::removal()
{
    DeviceManager *manager = DeviceManager::instance();
    manager->addDevice(makeDevice("dev.a", "A"));
    manager->addDevice(makeDevice("dev.b", "B"));
    manager->addDevice(makeDevice("dev.c", "C"));
    // Created after the three adds, so the counts below start from zero.
    QSignalSpy updated(manager, &DeviceManager::updated);

    manager->removeDevice("dev.b");
    QCOMPARE(registryIds(), QStringList({"dev.a", "dev.c"}));
    QCOMPARE(updated.count(), 1);
    QVERIFY(!manager->find("dev.b"));
    // Removing dev.b moves dev.c from index 2 to index 1, and the lookup by id has to follow.
    // Comparing the pointers checks that both give the same object.
    QCOMPARE(manager->find("dev.c"), manager->deviceAt(1));
    // Replacing after a removal shows that the position used for an id is current: dev.c must be
    // overwritten at index 1, neither appended nor written to its former index 2.
    manager->addDevice(makeDevice("dev.c", "C again"));
    QCOMPARE(registryIds(), QStringList({"dev.a", "dev.c"}));
    QCOMPARE(manager->deviceAt(1)->displayName(), QStringLiteral("C again"));
    QCOMPARE(updated.count(), 2);

    // Removing an unknown id changes nothing, so nobody is notified.
    manager->removeDevice("dev.none");
    QCOMPARE(updated.count(), 2);

    // Two devices go at once, yet the count rises only from 2 to 3.
    manager->removeAllDevices();
    QCOMPARE(manager->deviceCount(), 0);
    QVERIFY(!manager->find("dev.a"));
    QCOMPARE(updated.count(), 3);
}

// A large file is one change for whoever follows the registry, not one per device.
void tst_DeviceManager::loadIsOneChange()
{
    DeviceManager *manager = DeviceManager::instance();
    // The file holds this id too, so the total after loading is 5000 and not 5001.
    manager->addDevice(makeDevice("dev.17", "Before"));
    QJsonArray entries;
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        entries.append(QJsonObject{{"id", QStringLiteral("dev.%1").arg(i)},
                                   {"displayName", QStringLiteral("Device %1").arg(i)},
                                   {"type", "Yor.Device.Type"}});
    }
    int updates = 0;
    int countSeen = 0;
    // Context object for the connection: the lambda refers to local variables, and the connection
    // ends when this object is destroyed. Being declared after the two counters, it goes before
    // they do.
    QObject receiver;
    connect(manager, &DeviceManager::updated, &receiver, [&] {
        ++updates;
        // Read inside the handler, so the test also proves that all devices are in place by the
        // time the signal arrives.
        countSeen = manager->deviceCount();
    });
    QString error;
    QVERIFY2(manager->load(writeFile(QJsonDocument(entries).toJson()), &error), qPrintable(error));
    QCOMPARE(updates, 1);
    QCOMPARE(countSeen, count);
    // The device that was there keeps its place and takes the file's values.
    QCOMPARE(manager->deviceAt(0)->id(), Utils::Id("dev.17"));
    QCOMPARE(manager->deviceAt(0)->displayName(), QStringLiteral("Device 17"));
    // Since dev.17 holds index 0, dev.0 to dev.16 move up to 1 to 17. From dev.18 on, index and
    // number agree again, which puts dev.4999 at the last index.
    QCOMPARE(manager->deviceAt(1)->id(), Utils::Id("dev.0"));
    QCOMPARE(manager->find("dev.4999"), manager->deviceAt(count - 1));
}

// Column names and types must match the QFETCH calls in loadGoodFile(). The ids are listed in file
// order, which the registry has to keep.
void tst_DeviceManager::loadGoodFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("empty list") << QByteArray("[]") << QStringList();
    QTest::newRow("hardware and emulator") << QByteArray(R"([
        { "id": "phone.1", "displayName": "My phone", "type": "Yor.Device.Type",
          "machineType": "Hardware",
          "ssh": { "host": "192.168.1.50", "port": 22, "user": "defaultuser", "keyFile": "/keys/phone" } },
        { "id": "emu.1", "displayName": "Emulator", "type": "Yor.Device.Type",
          "machineType": "Emulator",
          "ssh": { "host": "127.0.0.1", "port": 2223, "user": "defaultuser" } }
    ])") << QStringList({"phone.1", "emu.1"});
    // Leaves out displayName, machineType and ssh, so that loadGoodFile() can check what stands in
    // for them.
    QTest::newRow("minimal entry") << QByteArray(R"([ { "id": "x", "type": "Other.Type" } ])")
                                   << QStringList({"x"});
}

void tst_DeviceManager::loadGoodFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, ids);
    DeviceManager *manager = DeviceManager::instance();
    const QString file = writeFile(json);
    QString error;
    QVERIFY2(manager->load(file, &error), qPrintable(error));
    QCOMPARE(registryIds(), ids);

    // The extra checks are chosen by row name, so renaming a row in loadGoodFile_data() without
    // changing it here would skip them silently.
    if (QByteArray(QTest::currentDataTag()) == "hardware and emulator") {
        const IDevice::ConstPtr phone = manager->find("phone.1");
        QCOMPARE(phone->displayName(), QStringLiteral("My phone"));
        QCOMPARE(phone->type(), Utils::Id("Yor.Device.Type"));
        QCOMPARE(phone->machineType(), IDevice::Hardware);
        const QSsh::SshConnectionParameters ssh = phone->sshParameters();
        QCOMPARE(ssh.host(), QStringLiteral("192.168.1.50"));
        QCOMPARE(ssh.port(), 22);
        QCOMPARE(ssh.userName(), QStringLiteral("defaultuser"));
        QCOMPARE(ssh.privateKeyFile, QStringLiteral("/keys/phone"));
        const IDevice::ConstPtr emulator = manager->find("emu.1");
        QCOMPARE(emulator->machineType(), IDevice::Emulator);
        QCOMPARE(emulator->sshParameters().port(), 2223);
        QVERIFY(emulator->sshParameters().privateKeyFile.isEmpty());
    }
    if (QByteArray(QTest::currentDataTag()) == "minimal entry") {
        const IDevice::ConstPtr device = manager->find("x");
        // Without a displayName the id is shown instead.
        QCOMPARE(device->displayName(), QStringLiteral("x"));
        QCOMPARE(device->machineType(), IDevice::Hardware);
        // -1 means that no port was given. It is also what default-constructed parameters hold, as
        // sshParametersEquality() checks.
        QCOMPARE(device->sshParameters().port(), -1);
        QVERIFY(device->sshParameters().host().isEmpty());
    }
}

// Each reason is a part of the expected message, not the whole of it. Where several rows lead to
// the same message, the later ones give just the name of the field.
void tst_DeviceManager::loadMalformedFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    // A valid entry placed ahead of a bad one shows that load() doesn't keep the part it had
    // already accepted.
    const QByteArray good = R"({ "id": "ok.1", "type": "Yor.Device.Type" })";
    QTest::newRow("not JSON") << QByteArray("[ { \"id\": ") << "not valid JSON";
    // No content at all is an error, unlike "[]", which is a valid list without devices.
    QTest::newRow("empty file") << QByteArray() << "not valid JSON";
    QTest::newRow("object at top") << QByteArray(R"({ "id": "a", "type": "t" })") << "not an array";
    // Messages count entries from 1, so the 5 at array index 1 is reported as device 2.
    QTest::newRow("entry not an object") << "[" + good + ", 5]" << "device 2: not an object";
    QTest::newRow("id missing") << "[" + good + R"(, { "type": "t" }])" << "device 2: \"id\" is missing";
    QTest::newRow("id empty") << QByteArray(R"([{ "id": "", "type": "t" }])") << "\"id\" must not be empty";
    QTest::newRow("id a number") << QByteArray(R"([{ "id": 5, "type": "t" }])") << "\"id\" must be a string";
    QTest::newRow("type missing") << QByteArray(R"([{ "id": "a" }])") << "\"type\" is missing";
    QTest::newRow("bad machine type") << QByteArray(R"([{ "id": "a", "type": "t", "machineType": "Phone" }])")
                                      << "\"machineType\" must be \"Hardware\" or \"Emulator\"";
    // Machine types are matched with regard to case, so "emulator" is refused although "Emulator"
    // is valid.
    QTest::newRow("machine type lower case") << QByteArray(R"([{ "id": "a", "type": "t", "machineType": "emulator" }])")
                                             << "\"machineType\"";
    // 0 and 65536 lie just outside the range on either side. The two rows after them have a number
    // that isn't whole and a number written as text.
    QTest::newRow("port zero") << QByteArray(R"([{ "id": "a", "type": "t", "ssh": { "port": 0 } }])")
                               << "\"port\" must be a whole number from 1 to 65535";
    QTest::newRow("port too big") << QByteArray(R"([{ "id": "a", "type": "t", "ssh": { "port": 65536 } }])")
                                  << "\"port\"";
    QTest::newRow("port fraction") << QByteArray(R"([{ "id": "a", "type": "t", "ssh": { "port": 22.5 } }])")
                                   << "\"port\"";
    QTest::newRow("port as text") << QByteArray(R"([{ "id": "a", "type": "t", "ssh": { "port": "22" } }])")
                                  << "\"port\"";
    QTest::newRow("ssh not an object") << QByteArray(R"([{ "id": "a", "type": "t", "ssh": "host" }])")
                                       << "\"ssh\" must be an object";
    QTest::newRow("host a number") << QByteArray(R"([{ "id": "a", "type": "t", "ssh": { "host": 1 } }])")
                                   << "\"host\" must be a string";
    QTest::newRow("host with blanks") << QByteArray(R"([{ "id": "a", "type": "t", "ssh": { "host": "-oProxyCommand=touch /tmp/x" } }])")
                                      << "is not a valid host name";
    // Within one file a repeated id is an error, whereas an id that is already in the registry is
    // replaced, as loadIsOneChange() shows.
    QTest::newRow("duplicate id") << "[" + good + ", " + good + "]" << "\"ok.1\" is used twice";
}

// Loading is all or nothing: on failure load() returns false, explains itself in error, and leaves
// the registry and its followers untouched.
void tst_DeviceManager::loadMalformedFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    DeviceManager *manager = DeviceManager::instance();
    // Added before the spy exists, so the expected number of signals is 0. None of the rows use
    // this id, so its survival isn't due to the file.
    manager->addDevice(makeDevice("kept.1", "Kept"));
    QSignalSpy updated(manager, &DeviceManager::updated);

    const QString file = writeFile(json);
    QString error;
    QVERIFY2(!manager->load(file, &error), "a malformed file was accepted");
    QVERIFY2(error.contains(file), qPrintable("the error does not name the file: " + error));
    QVERIFY2(error.contains(reason), qPrintable("the error does not say \"" + reason + "\": " + error));
    QCOMPARE(registryIds(), QStringList({"kept.1"}));
    QCOMPARE(updated.count(), 0);
}

void tst_DeviceManager::loadMissingFile()
{
    // writeFile() names its files devices-N.json, so this path can't exist in the directory.
    const QString file = m_dir.filePath(QStringLiteral("no-such-devices.json"));
    QString error;
    QVERIFY(!DeviceManager::instance()->load(file, &error));
    QVERIFY2(error.contains(file), qPrintable(error));
    QCOMPARE(DeviceManager::instance()->deviceCount(), 0);
}

void tst_DeviceManager::sshParametersThroughVariant()
{
    // No registration call here: the library registers the type when it is loaded.
    const int type = QMetaType::type("QSsh::SshConnectionParameters");
    QVERIFY2(type != QMetaType::UnknownType, "the metatype is not registered by name");
    // The order matters: qMetaTypeId() registers the type itself if that hasn't happened yet, so
    // calling it before the lookup by name would hide a missing registration.
    QCOMPARE(type, qMetaTypeId<QSsh::SshConnectionParameters>());

    // The fields are given distinct values, so that one lost on the way through a variant shows up
    // in the comparison.
    QSsh::SshConnectionParameters parameters;
    parameters.setHost(QStringLiteral("192.168.1.50"));
    parameters.setPort(2222);
    parameters.setUserName(QStringLiteral("defaultuser"));
    parameters.privateKeyFile = QStringLiteral("/keys/phone");
    parameters.timeout = 3;

    const QVariant byValue = QVariant::fromValue(parameters);
    QCOMPARE(QByteArray(byValue.typeName()), QByteArray("QSsh::SshConnectionParameters"));
    QVERIFY(byValue.canConvert<QSsh::SshConnectionParameters>());
    QVERIFY(byValue.value<QSsh::SshConnectionParameters>() == parameters);

    // Builds the variant from the type id and an address, as code does that knows the type only by
    // name. The variant takes its own copy of the object.
    const QVariant byName(type, &parameters);
    QVERIFY(byName.value<QSsh::SshConnectionParameters>() == parameters);
    // The two variants hold separate copies, so this passes only if QVariant compares them by
    // value and not by address.
    QVERIFY2(byName == byValue, "equal parameters in variants do not compare equal");

    QSsh::SshConnectionParameters other = parameters;
    other.setPort(2223);
    // Only the port differs, 2223 against 2222. This rules out a comparison that calls any two
    // variants of the type equal.
    QVERIFY(QVariant::fromValue(other) != byValue);

    QCOMPARE(byValue.value<QSsh::SshConnectionParameters>().host(), QStringLiteral("192.168.1.50"));
    QCOMPARE(byValue.value<QSsh::SshConnectionParameters>().port(), 2222);
}

// Changes one field at a time, so each inequality can come only from the field just set. A field
// left out of the comparison makes its own check fail.
void tst_DeviceManager::sshParametersEquality()
{
    QSsh::SshConnectionParameters a;
    QSsh::SshConnectionParameters b;
    QVERIFY(a == b);
    QCOMPARE(a.port(), -1);
    a.setHost(QStringLiteral("10.0.0.1"));
    QVERIFY(a != b);
    b.setHost(QStringLiteral("10.0.0.1"));
    QVERIFY(a == b);
    b.privateKeyFile = QStringLiteral("/k");
    QVERIFY(a != b);
    // Puts the key file back to empty, otherwise it would still make the two differ and the
    // timeout would not be tested.
    b.privateKeyFile.clear();
    b.timeout = 99;
    QVERIFY(a != b);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_DeviceManager)

#include "tst_devicemanager.moc"
