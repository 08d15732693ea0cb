// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "deviceid.h"
#include "logging.h"
#include "settings.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tavorin::Internal;

// Checks the settings records, the device id and the logging categories through Qt Test, with no
// host running. Functions ending in _data fill tables that the test of the same name reads row by
// row. The record tests turn values into hex bytes and back, or save them to ini files in one
// shared temporary folder and load them with a second store object. Tests that look at log output
// put a capture object on the stack, which collects messages in a global list until it goes out of
// scope. The last two tests read source text from the folder named by TAVORIN_SOURCE_DIR.
Q_DECLARE_METATYPE(ServerEndpoint)

namespace {

// QSettings writes variants with this stream version; the stored bytes must match it.
template<typename T>
QByteArray streamed(const T &value)
{
    // Spaced upper-case hex lets a failed comparison show the differing byte. The default port
    // 11000, for instance, ends the text with "2A F8".
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << value;
    return bytes.toHex(' ').toUpper();
}

// Reverses streamed(): fromHex skips the spaces between the byte pairs, so the text of a table row
// can be passed in as it stands. The stream version has to be the one used for writing, or the
// fields could be read in another layout.
template<typename T>
T unstreamed(const QByteArray &hexBytes)
{
    QByteArray bytes = QByteArray::fromHex(hexBytes);
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    T value;
    stream >> value;
    return value;
}

// The fields checked here differ from their defaults, so one that save or load forgets breaks a
// comparison: the port is 12345 instead of 11000, the version 3 instead of 2. The texts carry
// quotes, a percent sign and a non-ASCII letter to exercise the escaping in the ini file.
Settings sample()
{
    Settings s;
    s.configuration.certificateFile = "/etc/push/cert.pem";
    s.configuration.keyFile = "/etc/push/key.pem";
    s.configuration.endpoint.address = QHostAddress("192.168.0.7");
    s.configuration.endpoint.port = 12345;
    s.notification.category = -5;
    s.notification.priority = 7;
    s.notification.applicationId = "app";
    s.notification.message = "Hi %1";
    s.notification.data = "{\"k\":1}";
    s.notification.title = "T";
    s.notification.action = "open";
    s.notification.image = "img.png";
    s.notification.sound = QString::fromUtf8("s\xc3\xb6und");
    s.protocolVersion = 3;
    return s;
}

// The sample as it loads when the value under key cannot be read.
Settings sampleWithoutPart(const QString &key)
{
    Settings expected = sample();
    // The version drops to 0 and not to its default of 2, while an unreadable record is replaced
    // by a default one. A key other than the first two is taken to mean the notification. The
    // remaining parts keep their sample values, because one bad entry must not affect its
    // neighbours.
    if (key == "ProtocolVersion")
        expected.protocolVersion = 0; // the base builder then answers no requests
    else if (key == "EmulatorConfiguration")
        expected.configuration = Configuration();
    else
        expected.notification = Notification();
    return expected;
}

// One log message, reduced to the two parts the tests compare.
struct CapturedLine
{
    QString category;
    QString text;
};

// A message handler is a plain function pointer and cannot carry an object, so the lines go to
// this static list. It outlives the capture object and is emptied when the next one is made.
QList<CapturedLine> &capturedLines()
{
    static QList<CapturedLine> lines;
    return lines;
}

// Matches the signature of QtMessageHandler and ignores the message type, so debug lines and
// warnings land in the same list. Nothing is passed on to the previous handler, which keeps
// captured lines out of the test output.
void captureLine(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    capturedLines().append({QString::fromLatin1(context.category), text});
}

// Captures every message while it lives and restores the default rules afterwards.
class LineCapture
{
public:
    // Empties the list before installing the handler, so a test counts its own lines and none left
    // by an earlier one.
    LineCapture()
    {
        capturedLines().clear();
        m_previous = qInstallMessageHandler(captureLine);
    }
    // Also runs when a failed QCOMPARE returns early from the test, so neither the handler nor a
    // filter rule leaks into later tests. The empty rule string removes what a test set through
    // setFilterRules.
    ~LineCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class tst_Records : public QObject
{
    Q_OBJECT

private slots:
    // The stored variants name their record types, so the types have to be registered before the
    // first test saves or loads one.
    void initTestCase() { registerSettingsMetaTypes(); }
    void init() { QVERIFY(m_dir.isValid()); }

    void shortId_data();
    void shortId();
    void hashIsQtFivesStringHash_data();
    void hashIsQtFivesStringHash();
    void equality();
    void endpointStreamForm_data();
    void endpointStreamForm();
    void configurationStreamForm_data();
    void configurationStreamForm();
    void notificationStreamForm_data();
    void notificationStreamForm();
    void streamRoundTrip();
    void loadFromEmptyStoreGivesDefaults();
    void saveLoadRoundTrip();
    void wholeStoredRecordsReadExactly();
    void storedFormNamesTheTypes();
    void portThroughTheStore_data();
    void portThroughTheStore();
    void everyPortRoundTripsInTheStoredForm();
    void badStoredValues_data();
    void badStoredValues();
    void brokenFileGivesDefaults();
    void unreadableValueNamedInWarning_data();
    void unreadableValueNamedInWarning();
    void loadNamesTheStoreOnlyWhenEnabled();
    void loggingCategories_data();
    void loggingCategories();
    void loggingCategoriesDeclaredByMacro();
    void everySourceFileHasThePluginIcon_data();
    void everySourceFileHasThePluginIcon();

private:
    // Gives a path in the shared folder. Two tests, or two rows of one test, that use the same
    // name see the same file, which is why tests with several rows remove theirs first.
    QString storePath(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    // Deletes the folder and the ini files in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

// The short form is the first half of the id, rounded down, followed by three dots; an empty id
// stays empty. Five characters give 5 / 2 = 2, so "abcde" becomes "ab...", and one character gives
// 0, which leaves just the dots. In the last row the pair and the "z" are three code units, so the
// cut after one unit splits the pair.
void tst_Records::shortId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shortId");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one character") << "a" << "...";
    QTest::newRow("two characters") << "ab" << "a...";
    QTest::newRow("five characters") << "abcde" << "ab...";
    QTest::newRow("eight characters") << "01234567" << "0123...";
    QTest::newRow("sixteen characters") << "0123456789abcdef" << "01234567...";
    // Counted in UTF-16 code units, as QString does.
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xf0\x9f\x94\x94z") << QString::fromUtf8("\xf0\x9f\x94\x94").left(1) + "...";
}

void tst_Records::shortId()
{
    QFETCH(QString, id);
    QFETCH(QString, shortId);
    const DeviceId device(id);
    QCOMPARE(device.id, id);
    QCOMPARE(device.shortId, shortId);
}

// The expected numbers come from h = 31 * h + u, starting at 0. For "abc" that is 97, then 31 * 97
// + 98 = 3105, then 31 * 3105 + 99 = 96354.
void tst_Records::hashIsQtFivesStringHash_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<uint>("hash");
    QTest::newRow("abc") << "abc" << 96354u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("a") << "a" << 97u;
    // Overflow wraps in 32 bits: 31 * h + u for each code unit.
    QTest::newRow("long") << "0123456789abcdef" << [] {
        // Unsigned arithmetic wraps by definition of the language; with a signed type the overflow
        // would be undefined.
        uint h = 0;
        for (const QChar c : QStringLiteral("0123456789abcdef"))
            h = 31 * h + c.unicode();
        return h;
    }();
}

// Calls qHash without a seed, so the result has to be the plain string hash and the same in each
// run.
void tst_Records::hashIsQtFivesStringHash()
{
    QFETCH(QString, id);
    QFETCH(uint, hash);
    QCOMPARE(qHash(DeviceId(id)), hash);
}

void tst_Records::equality()
{
    QVERIFY(DeviceId("abc") == DeviceId("abc"));
    QVERIFY(DeviceId("abc") != DeviceId("ABC"));

    QHash<DeviceId, int> table;
    // The two ids differ only in case. If the second insert hit the first key, the value for "abc"
    // would become 2 and the size would stay 1.
    table.insert(DeviceId("abc"), 1);
    table.insert(DeviceId("ABC"), 2);
    QCOMPARE(table.value(DeviceId("abc")), 1);
    QCOMPARE(table.size(), 2);

    // A null and an empty path are the same setting.
    Configuration nullPath;
    // QLatin1String("") makes a string that is empty but not null, while the path in nullPath was
    // never set. QString compares the two as equal, although a data stream writes them
    // differently.
    Configuration emptyPath;
    emptyPath.certificateFile = QLatin1String("");
    QVERIFY(nullPath == emptyPath);

    // The address alone makes a difference, though nothing uses it.
    Settings a;
    Settings b;
    b.configuration.endpoint.address = QHostAddress("10.0.0.1");
    // Goes through operator== of the configuration here and operator!= of the whole settings on
    // the next line, so both operators have to notice the address.
    QVERIFY(!(a.configuration == b.configuration));
    QVERIFY(a != b);

    // Changes a single field in each object, to show that the comparison reaches into the
    // notification and also covers the version.
    Settings c;
    c.notification.sound = "x";
    QVERIFY(a != c);
    Settings d;
    d.protocolVersion = 1;
    QVERIFY(a != d);
    QVERIFY(sample() == sample());
}

// Checks both directions for one row: the record must give exactly these bytes, and the bytes must
// give an equal record. A failed check returns from this function and not from its caller, so the
// calling tests do nothing after it. The columns must be named "record" and "bytes", because
// QFETCH looks them up by variable name.
template<typename T>
void checkStreamForm()
{
    QFETCH(T, record);
    QFETCH(QByteArray, bytes);
    QCOMPARE(streamed(record), bytes);
    QVERIFY(unstreamed<T>(bytes) == record);
}

void tst_Records::endpointStreamForm_data()
{
    QTest::addColumn<ServerEndpoint>("record");
    QTest::addColumn<QByteArray>("bytes");
    // Protocol byte and IPv4 address, then the port in two bytes.
    QTest::newRow("default endpoint") << ServerEndpoint() << QByteArray("00 7F 00 00 01 2A F8");
    ServerEndpoint highest(65535);
    highest.address = QHostAddress("192.168.0.7");
    QTest::newRow("highest port") << highest << QByteArray("00 C0 A8 00 07 FF FF");
}

void tst_Records::endpointStreamForm() { checkStreamForm<ServerEndpoint>(); }

void tst_Records::configurationStreamForm_data()
{
    QTest::addColumn<Configuration>("record");
    QTest::addColumn<QByteArray>("bytes");
    // Two strings (null: FFFFFFFF), then the endpoint.
    QTest::newRow("default configuration")
        << Configuration() << QByteArray("FF FF FF FF FF FF FF FF 00 7F 00 00 01 2A F8");
    // A string is written as its length in bytes, then as big-endian UTF-16. "c" is therefore 00
    // 00 00 02 followed by 00 63. Seven endpoint bytes come last, with no length or marker in
    // front of them.
    Configuration paths;
    paths.certificateFile = "c";
    paths.keyFile = "k";
    paths.endpoint.address = QHostAddress("192.168.0.7");
    paths.endpoint.port = 65535;
    QTest::newRow("configuration with paths")
        << paths << QByteArray("00 00 00 02 00 63 00 00 00 02 00 6B 00 C0 A8 00 07 FF FF");
}

void tst_Records::configurationStreamForm() { checkStreamForm<Configuration>(); }

void tst_Records::notificationStreamForm_data()
{
    QTest::addColumn<Notification>("record");
    QTest::addColumn<QByteArray>("bytes");
    // Two qint32, then seven strings.
    QTest::newRow("default notification")
        << Notification()
        << QByteArray("00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                      "FF FF FF FF FF FF FF FF FF FF FF FF");
    // Sets the first, fourth and seventh strings and leaves null ones between them, so a changed
    // field order moves the bytes. The category -1 is written as FF FF FF FF, the same bytes as a
    // null string, and only its position tells them apart. The priority 99 is 00 00 00 63.
    Notification fields;
    fields.category = -1;
    fields.priority = 99;
    fields.applicationId = "a";
    fields.title = "t";
    fields.sound = "s";
    QTest::newRow("notification with fields")
        << fields
        << QByteArray("FF FF FF FF 00 00 00 63 00 00 00 02 00 61 FF FF FF FF FF FF FF FF 00 00 00 02 "
                      "00 74 FF FF FF FF FF FF FF FF 00 00 00 02 00 73");
}

void tst_Records::notificationStreamForm() { checkStreamForm<Notification>(); }

// Runs the fully filled sample through the stream, which covers the strings that the byte tables
// leave null.
void tst_Records::streamRoundTrip()
{
    const Settings s = sample();
    QVERIFY(unstreamed<Configuration>(streamed(s.configuration)) == s.configuration);
    QVERIFY(unstreamed<Notification>(streamed(s.notification)) == s.notification);
}

void tst_Records::loadFromEmptyStoreGivesDefaults()
{
    QSettings store(storePath("empty.ini"), QSettings::IniFormat);
    // Starts from the sample and not from defaults, so the test fails if load leaves a field
    // untouched when its key is absent.
    Settings loaded = sample();
    loaded.load(&store);
    QVERIFY(loaded == Settings());
    QVERIFY(loaded.configuration.certificateFile.isEmpty());
    QCOMPARE(loaded.configuration.endpoint.address, QHostAddress("127.0.0.1"));
    QCOMPARE(loaded.configuration.endpoint.port, quint16(11000));
    QCOMPARE(loaded.notification.category, 0);
    QCOMPARE(loaded.protocolVersion, 2u);
}

void tst_Records::saveLoadRoundTrip()
{
    const QString path = storePath("roundtrip.ini");
    {
        // The inner block matters: QSettings writes its pending changes at the latest in its
        // destructor, so the file is complete before the next store opens it.
        QSettings store(path, QSettings::IniFormat);
        sample().save(&store);
    }
    // A fresh store object reads what another one wrote to disk.
    QSettings store(path, QSettings::IniFormat);
    Settings first;
    first.load(&store);
    QVERIFY(first == sample());
    // Repeats one field through QCOMPARE, which prints both texts if the non-ASCII letter is
    // damaged on the way through the file.
    QCOMPARE(first.notification.sound, sample().notification.sound);
    // A second load from the same store must give the same result, so reading may not use up or
    // change the stored values.
    Settings second;
    second.load(&store);
    QVERIFY(first == second);
}

// Read from the file's text, as at the next start: a store object of the same file would hand
// back the values it wrote without decoding them.
void tst_Records::wholeStoredRecordsReadExactly()
{
    const QString written = storePath("written.ini");
    {
        QSettings store(written, QSettings::IniFormat);
        sample().save(&store);
    }
    const QString copied = storePath("copied.ini");
    QVERIFY(QFile::copy(written, copied));
    QSettings store(copied, QSettings::IniFormat);
    LineCapture capture;
    Settings loaded;
    QVERIFY(loaded.load(&store).isEmpty());
    QVERIFY2(capturedLines().isEmpty(), "nothing to warn of");
    QVERIFY(loaded == sample());
    QCOMPARE(loaded.configuration.endpoint.port, quint16(12345));
    QCOMPARE(loaded.notification.sound, sample().notification.sound);
}

void tst_Records::storedFormNamesTheTypes()
{
    const QString path = storePath("form.ini");
    {
        QSettings store(path, QSettings::IniFormat);
        Settings().save(&store);
    }
    // Reads the raw text of the file, since QSettings would hide how the values are written. The
    // group, the keys and the full type names are part of the stored format: renaming a record or
    // moving it to another namespace changes what is written.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("[TavorinPlugin]"), text.constData());
    QVERIFY2(text.contains("EmulatorConfiguration=@Variant("), text.constData());
    QVERIFY(text.contains("Tavorin::Internal::Configuration"));
    QVERIFY(text.contains("NotificationDefaults=@Variant("));
    QVERIFY(text.contains("Tavorin::Internal::Notification"));
    // The version is kept as a plain number and not as a variant, so it stays readable in the file
    // and through toUInt().
    QVERIFY(text.contains("ProtocolVersion=2"));

    QSettings store(path, QSettings::IniFormat);
    QCOMPARE(store.value("TavorinPlugin/ProtocolVersion").toUInt(), 2u);
}

void tst_Records::portThroughTheStore_data()
{
    QTest::addColumn<int>("port");
    // The values sit on both sides of limits where a conversion could go wrong: 255 and 256 for
    // one byte, 32767 and 32768 for a signed 16-bit number, and the two ends of the range. 11000
    // is the default port.
    for (const int port : {0, 1, 255, 256, 1023, 1024, 11000, 32767, 32768, 65534, 65535})
        QTest::addRow("port %d", port) << port;
}

void tst_Records::portThroughTheStore()
{
    QFETCH(int, port);
    const QString path = storePath("ports.ini");
    // The rows share one file name, so the file of the previous row is removed to keep its values
    // out of this one.
    QFile::remove(path);
    Settings s;
    s.configuration.endpoint.port = quint16(port);
    {
        QSettings store(path, QSettings::IniFormat);
        s.save(&store);
    }
    QSettings store(path, QSettings::IniFormat);
    Settings loaded;
    loaded.load(&store);
    QCOMPARE(loaded.configuration.endpoint.port, quint16(port));
    // Compares the whole settings as well, so a port that disturbs another field is noticed.
    QVERIFY(loaded == s);
}

// The store keeps a record as its variant streamed in this form; every port goes through it
// in memory, so the disk is not waited on 65,536 times.
void tst_Records::everyPortRoundTripsInTheStoredForm()
{
    Configuration configuration;
    // The counter is an int because a quint16 would wrap from 65535 to 0 and the loop would never
    // end.
    for (int port = 0; port <= 65535; ++port) {
        configuration.endpoint.port = quint16(port);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_4_0);
            out << QVariant::fromValue(configuration);
        }
        // Reads from the finished byte array; the writing stream is already gone at the end of the
        // block above.
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_0);
        QVariant back;
        in >> back;
        // A variant that does not hold a Configuration casts to a default one with port 11000. The
        // comparison then fails for the other ports, and the stream status is checked alongside
        // it.
        const Configuration loaded = qvariant_cast<Configuration>(back);
        if (in.status() != QDataStream::Ok || loaded != configuration)
            QFAIL(qPrintable(QString("port %1 came back as %2").arg(port).arg(loaded.endpoint.port)));
    }
}

// These values are well-formed for QSettings but have the wrong type for their key. They test the
// conversion in load, whereas unreadableValueNamedInWarning damages the text of the file itself.
void tst_Records::badStoredValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("version as text") << "ProtocolVersion" << QVariant("two");
    QTest::newRow("configuration as text") << "EmulatorConfiguration" << QVariant("not a record");
    QTest::newRow("notification as number") << "NotificationDefaults" << QVariant(42);
    QTest::newRow("configuration as list") << "EmulatorConfiguration" << QVariant(QStringList{"a", "b"});
}

void tst_Records::badStoredValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const QString path = storePath("bad.ini");
    QFile::remove(path);
    {
        QSettings store(path, QSettings::IniFormat);
        sample().save(&store);
        // Overwrites one key after a complete save, so the other two values are still present and
        // must load unchanged.
        store.setValue("TavorinPlugin/" + key, value);
    }
    QSettings store(path, QSettings::IniFormat);
    Settings loaded;
    loaded.load(&store);

    QVERIFY(loaded == sampleWithoutPart(key));
}

void tst_Records::brokenFileGivesDefaults()
{
    const QString path = storePath("broken.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The doubled backslashes put a literal backslash into the file, as an ini escape needs. The
    // variants are cut off or lack their closing bracket, so they cannot be decoded.
    file.write("[TavorinPlugin]\nEmulatorConfiguration=@Variant(\\0\\0\\0\\x7f\\0\\0\\0!Tavorin::Int\n"
               "NotificationDefaults=@Variant(garbage\nProtocolVersion=@Variant(\\0\n\xff\xfe\x00\x01");
    file.close();
    QSettings store(path, QSettings::IniFormat);
    // Loads over a filled sample, so the default values checked below can only come from load.
    Settings loaded = sample();
    loaded.load(&store);
    QCOMPARE(loaded.configuration.endpoint.port, quint16(11000));
    QVERIFY(loaded.configuration.certificateFile.isEmpty());
    QVERIFY(loaded.notification == Notification());
}

// The second column is raw ini text that is placed directly after the equals sign. The rows cover
// a variant that breaks off, a plain text where a record belongs, a variant whose type name ends
// early and a version that is no number.
void tst_Records::unreadableValueNamedInWarning_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("storedText");
    QTest::newRow("configuration cut short")
        << "EmulatorConfiguration" << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0!Tavorin::Int");
    QTest::newRow("configuration of another type")
        << "EmulatorConfiguration" << QByteArray("not a record");
    QTest::newRow("notification with a cut type name")
        << "NotificationDefaults"
        << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0 Tavorin::Internal::Notifi)");
    QTest::newRow("version as text") << "ProtocolVersion" << QByteArray("two");
}

void tst_Records::unreadableValueNamedInWarning()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, storedText);
    const QString path = storePath("unreadable.ini");
    QFile::remove(path);
    {
        QSettings store(path, QSettings::IniFormat);
        sample().save(&store);
        // Such text cannot be written with setValue, which would escape it. A plain word is stored
        // first, to mark the place that is replaced in the file afterwards.
        store.setValue("TavorinPlugin/" + key, QStringLiteral("placeholder"));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // For the version row, "ProtocolVersion=placeholder" becomes "ProtocolVersion=two". The key is
    // part of the search text, so no other entry is touched.
    text.replace(key.toLatin1() + "=placeholder", key.toLatin1() + '=' + storedText);
    // Truncates because the new text can be shorter than the old one, and the old tail would
    // otherwise remain at the end of the file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    QSettings store(path, QSettings::IniFormat);
    Settings loaded;
    {
        // Captures during the load alone, and the block restores the handler before the final
        // check.
        LineCapture capture;
        loaded.load(&store);
        QStringList named;
        // Counts the lines that belong to the plug-in category and name the full key. Lines about
        // something else are tolerated, but the bad value must be reported exactly once.
        for (const CapturedLine &line : capturedLines()) {
            if (line.category == QLatin1String("yor.tavorin.plugin")
                && line.text.contains("TavorinPlugin/" + key)) {
                named << line.text;
            }
        }
        QCOMPARE(named.size(), 1);
    }
    QVERIFY(loaded == sampleWithoutPart(key));
}

void tst_Records::loadNamesTheStoreOnlyWhenEnabled()
{
    const QString path = storePath("logged.ini");
    QSettings store(path, QSettings::IniFormat);
    LineCapture capture;
    // Nothing was ever written to this store, so the call also shows that absent values cause no
    // warning.
    Settings().load(&store);
    QVERIFY2(capturedLines().isEmpty(), "no line without a logging rule");

    QLoggingCategory::setFilterRules(QStringLiteral("yor.tavorin.plugin.debug=true"));
    Settings().load(&store);
    // One line in total, because the first load added none to the same list. The rule set above is
    // dropped again by the destructor of capture.
    QCOMPARE(capturedLines().size(), 1);
    QCOMPARE(capturedLines().at(0).category, QStringLiteral("yor.tavorin.plugin"));
    // QDebug puts quotation marks around a QString, hence the quotes around the file name.
    QCOMPARE(capturedLines().at(0).text, "Settings: \"" + store.fileName() + '"');
}

// The number selects a getter in the test's lambda, since a reference to a category cannot be a
// table value.
void tst_Records::loggingCategories_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("name");
    QTest::newRow("plugin") << 0 << "yor.tavorin.plugin";
    QTest::newRow("service") << 1 << "yor.tavorin.plugin.service";
    QTest::newRow("device") << 2 << "yor.tavorin.plugin.device";
}

void tst_Records::loggingCategories()
{
    QFETCH(int, which);
    QFETCH(QString, name);
    const auto category = [which]() -> const QLoggingCategory & {
        return which == 0 ? pluginLog() : which == 1 ? serviceLog() : deviceLog();
    };
    // Two calls must return the same object; a getter that made a new category each time would
    // give different addresses.
    QCOMPARE(&category(), &category());
    QCOMPARE(QString::fromLatin1(category().categoryName()), name);
    QVERIFY2(!category().isDebugEnabled(), "debug lines only when a rule enables them");
    QVERIFY(!category().isInfoEnabled());
    QVERIFY(category().isWarningEnabled());

    // A rule for this category alone enables none of the others.
    LineCapture capture;
    // The rule has no wildcard, so it matches the exact name. "yor.tavorin.plugin.debug=true" must
    // not enable the service category, although that name begins with the same text.
    QLoggingCategory::setFilterRules(name + QStringLiteral(".debug=true"));
    // Sends one line to each of the three categories; only the one named by the rule may arrive.
    qCDebug(pluginLog) << "plugin";
    qCDebug(serviceLog) << "service";
    qCDebug(deviceLog) << "device";
    QCOMPARE(capturedLines().size(), 1);
    QCOMPARE(capturedLines().at(0).category, name);
}

namespace {

// Empty when the variable is not set, which the callers test for.
QString sourceDir()
{
    return qEnvironmentVariable("TAVORIN_SOURCE_DIR");
}

// A file that cannot be opened and an empty file both give an empty array, so callers treat an
// empty result as a failure.
QByteArray sourceText(const QString &relativePath)
{
    QFile file(QDir(sourceDir()).filePath(relativePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Compares source text, so the spacing counts: the definition must read
// Q_LOGGING_CATEGORY(pluginLog, "yor.tavorin.plugin", QtWarningMsg) on one line. A new category
// needs an entry in the list here to be covered.
void tst_Records::loggingCategoriesDeclaredByMacro()
{
    QVERIFY2(!sourceDir().isEmpty(), "TAVORIN_SOURCE_DIR names the source tree");
    const QByteArray header = sourceText(QStringLiteral("plugin/logging.h"));
    const QByteArray source = sourceText(QStringLiteral("plugin/logging.cpp"));
    QVERIFY(!header.isEmpty() && !source.isEmpty());
    const QList<QPair<QByteArray, QByteArray>> categories{
        {"pluginLog", "yor.tavorin.plugin"},
        {"serviceLog", "yor.tavorin.plugin.service"},
        {"deviceLog", "yor.tavorin.plugin.device"}};
    for (const auto &category : categories) {
        const QByteArray declaration = "Q_DECLARE_LOGGING_CATEGORY(" + category.first + ')';
        const QByteArray definition = "Q_LOGGING_CATEGORY(" + category.first + ", \""
                                      + category.second + "\", QtWarningMsg)";
        QVERIFY2(header.contains(declaration), declaration.constData());
        QVERIFY2(source.contains(definition), definition.constData());
    }
    QVERIFY2(!source.contains("static const QLoggingCategory"), "no hand-written getter");
}

void tst_Records::everySourceFileHasThePluginIcon_data()
{
    QTest::addColumn<QString>("file");
    if (sourceDir().isEmpty()) {
        // Adds a row with an empty path, for which no file text can be read. The test then fails
        // visibly when the variable is missing, instead of having nothing to check.
        QTest::newRow("no source tree") << QString();
        return;
    }
    const QDir root(sourceDir());
    // Finds the files when the test runs, so a new .cpp file in either folder is checked without a
    // change here. Subfolders are not searched.
    for (const QString &folder : {QStringLiteral("plugin"), QStringLiteral("server")}) {
        const QStringList files
            = QDir(root.filePath(folder)).entryList({QStringLiteral("*.cpp")}, QDir::Files);
        for (const QString &file : files) {
            const QString path = folder + QLatin1Char('/') + file;
            QTest::newRow(qPrintable(path)) << path;
        }
    }
}

// Searches the text for the include line in one of two spellings, the second with a path from a
// neighbouring folder. Another relative path to the same header would not be accepted.
void tst_Records::everySourceFileHasThePluginIcon()
{
    QFETCH(QString, file);
    const QByteArray text = sourceText(file);
    QVERIFY2(!text.isEmpty(), qPrintable(file));
    const bool includes = text.contains("#include \"pluginicon.h\"")
                          || text.contains("#include \"../plugin/pluginicon.h\"");
    QVERIFY2(includes, qPrintable(file + QStringLiteral(" does not include pluginicon.h")));
}

// Creates a QCoreApplication and no GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Records)
#include "tst_records.moc"
