// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "QelMessages.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <QtTest>

#include <functional>
#include <string>
#include <vector>

using namespace vuk::qel;

namespace {

// Pins the exact bytes of the protobuf messages exchanged by devices and server, so that a schema
// change which alters the wire format shows up. Expected bytes are kept as upper-case hex text
// with single spaces, the form this helper produces. Write cases build a message in a lambda and
// compare its encoding; parse cases go from hex to a message and back to hex, which checks reading
// and writing together. The remaining tests cover UTF-8 complaints, merging, oneof ownership, enum
// numbers and the schema's descriptor. Captured log lines live in one static list, which is
// emptied before each test.
QByteArray hex(const std::string &bytes)
{
    return QByteArray(bytes.data(), int(bytes.size())).toHex(' ').toUpper();
}

// fromHex skips the spaces. The size is passed on because the bytes may contain zeros, as in 22
// 00, which would end a C string.
std::string bytesOf(const QByteArray &hexText)
{
    const QByteArray raw = QByteArray::fromHex(hexText);
    return std::string(raw.constData(), size_t(raw.size()));
}

const std::string kBracedUuid = "{0f8fad5b-d9cb-469f-a165-70867728950e}";

// One row of the table; the message is built when the test runs, not when the table is. A null
// expected marks a row that write_data leaves out, as for the braced UUID, which
// pushIdOfBracedUuid checks in parts. An empty string is a real expectation: a message of zero
// bytes.
struct WriteCase
{
    const char *name;
    std::function<std::string()> build;
    const char *expected;
};

// The caller names Message explicitly, because a generic lambda gives nothing to deduce it from.
// Calling a mutable_ accessor is enough to make a member present, even with no field set.
template<typename Message>
std::string write(const std::function<void(Message &)> &fill)
{
    Message message;
    fill(message);
    return message.SerializeAsString();
}

const std::vector<WriteCase> &writeCases()
{
    static const std::vector<WriteCase> cases = {
        {"ping false", [] { return write<DeviceMessage>([](auto &m) { m.mutable_ping(); }); }, "22 00"},
        {"ping true",
         [] { return write<DeviceMessage>([](auto &m) { m.mutable_ping()->set_ping(true); }); },
         "22 02 08 01"},
        {"connect d v2",
         [] {
             return write<DeviceMessage>([](auto &m) {
                 // 0A is field 1, length-delimited (1 * 8 + 2), and 05 counts the body: 0A 01 64
                 // for the id "d", then 10 02 for the version, field 2 as a varint.
                 m.mutable_connect_device()->set_device_id("d");
                 m.mutable_connect_device()->set_version(2);
             });
         },
         "0A 05 0A 01 64 10 02"},
        {"connect d v300",
         [] {
             return write<DeviceMessage>([](auto &m) {
                 m.mutable_connect_device()->set_device_id("d");
                 // 300 needs two varint bytes: the low seven bits are 44, or 2C, and with the
                 // continuation bit AC; the rest is 2. The body grows from 5 bytes to 6.
                 m.mutable_connect_device()->set_version(300);
             });
         },
         "0A 06 0A 01 64 10 AC 02"},
        {"connect empty",
         [] { return write<DeviceMessage>([](auto &m) { m.mutable_connect_device(); }); }, "0A 00"},
        {"registration without registration id",
         [] {
             return write<DeviceMessage>(
                 [](auto &m) { m.mutable_registration()->set_application_id("a"); });
         },
         "12 03 0A 01 61"},
        {"registration with registration id",
         [] {
             return write<DeviceMessage>([](auto &m) {
                 m.mutable_registration()->set_application_id("a");
                 m.mutable_registration()->set_registration_id("b");
             });
         },
         "12 06 0A 01 61 12 01 62"},
        {"confirmation received omits the status",
         [] {
             return write<DeviceMessage>([](auto &m) {
                 m.mutable_confirmation()->set_push_id("P");
                 // RECEIVED is 0, the default, which proto3 does not write, so just the three
                 // bytes of the id remain.
                 m.mutable_confirmation()->set_status(PushStatus::RECEIVED);
             });
         },
         "1A 03 0A 01 50"},
        {"confirmation app not exist",
         [] {
             return write<DeviceMessage>([](auto &m) {
                 m.mutable_confirmation()->set_push_id("P");
                 m.mutable_confirmation()->set_status(PushStatus::APP_NOT_EXIST);
             });
         },
         "1A 05 0A 01 50 10 01"},
        {"confirmation with a braced uuid",
         [] {
             return write<DeviceMessage>(
                 [](auto &m) { m.mutable_confirmation()->set_push_id(kBracedUuid); });
         },
         nullptr},
        {"activation keeps empty ids",
         [] {
             return write<DeviceMessage>([](auto &m) {
                 m.mutable_activate_registrations_request()->add_registration_ids("r1");
                 // An empty element of a repeated field is still written, as 0A 00, or the count
                 // would change. The body is 4 + 2 = 6 bytes.
                 m.mutable_activate_registrations_request()->add_registration_ids("");
             });
         },
         "2A 06 0A 02 72 31 0A 00"},
        {"activation without ids",
         [] {
             return write<DeviceMessage>(
                 [](auto &m) { m.mutable_activate_registrations_request(); });
         },
         "2A 00"},
        {"last member set wins",
         [] {
             return write<DeviceMessage>([](auto &m) {
                 m.mutable_connect_device()->set_device_id("d");
                 // Members of a oneof exclude each other: this call discards the device id set
                 // before it, leaving an empty ping.
                 m.mutable_ping();
             });
         },
         "22 00"},
        {"no request set", [] { return write<DeviceMessage>([](auto &) {}); }, ""},
        {"pong true",
         [] { return write<ServerMessage>([](auto &m) { m.mutable_pong()->set_pong(true); }); },
         "22 02 08 01"},
        {"pong false", [] { return write<ServerMessage>([](auto &m) { m.mutable_pong(); }); },
         "22 00"},
        {"activation response without entries",
         [] {
             return write<ServerMessage>(
                 [](auto &m) { m.mutable_activate_registrations_response(); });
         },
         "2A 00"},
        {"activation response r1",
         [] {
             return write<ServerMessage>([](auto &m) {
                 // Lengths nest: "r1" takes 2 bytes, its field 4, and the entry with its own key
                 // and length 6.
                 m.mutable_activate_registrations_response()->add_registrations()->set_registration_id(
                     "r1");
             });
         },
         "2A 06 0A 04 0A 02 72 31"},
        {"activation response r1 r2",
         [] {
             return write<ServerMessage>([](auto &m) {
                 auto *response = m.mutable_activate_registrations_response();
                 response->add_registrations()->set_registration_id("r1");
                 response->add_registrations()->set_registration_id("r2");
             });
         },
         "2A 0C 0A 04 0A 02 72 31 0A 04 0A 02 72 32"},
        {"activation response empty entry",
         [] {
             return write<ServerMessage>([](auto &m) {
                 m.mutable_activate_registrations_response()->add_registrations();
             });
         },
         "2A 02 0A 00"},
        {"device status connected",
         [] {
             return write<ServerMessage>(
                 [](auto &m) { m.mutable_device_status()->set_device_id("d"); });
         },
         "0A 03 0A 01 64"},
        {"device status server busy",
         [] {
             return write<ServerMessage>([](auto &m) {
                 m.mutable_device_status()->set_device_id("d");
                 m.mutable_device_status()->set_status(DeviceStatus::SERVER_BUSY);
             });
         },
         "0A 05 0A 01 64 10 01"},
        {"device status empty",
         [] { return write<ServerMessage>([](auto &m) { m.mutable_device_status(); }); }, "0A 00"},
        {"negative enum is a ten-byte varint",
         [] {
             return write<ServerMessage>([](auto &m) {
                 // A negative enum is widened to 64 bits with its sign: nine groups of seven ones
                 // give FF each, and the last bit gives 01. Ten bytes plus the key make 11, or 0B.
                 m.mutable_device_status()->set_status(DeviceStatus_ConnectionStatus(-1));
             });
         },
         "0A 0B 10 FF FF FF FF FF FF FF FF FF 01"},
        {"application status",
         [] {
             return write<ServerMessage>([](auto &m) {
                 m.mutable_application_status()->set_application_id("a");
                 m.mutable_application_status()->set_registration_id("a");
             });
         },
         "12 06 0A 01 61 12 01 61"},
        {"push title only",
         [] { return write<ServerMessage>([](auto &m) { m.mutable_push()->set_title("T"); }); },
         "1A 03 1A 01 54"},
        {"push category and priority",
         [] {
             return write<ServerMessage>([](auto &m) {
                 m.mutable_push()->set_category_id(1);
                 m.mutable_push()->set_priority(300);
             });
         },
         "1A 05 48 01 50 AC 02"},
        {"push fields in number order",
         [] {
             return write<ServerMessage>([](auto &m) {
                 // Fields 1, 4, 9, 11 and 12 take 5 + 4 + 2 + 3 + 5 = 19 bytes, which is the 13 in
                 // the expected text.
                 Push *push = m.mutable_push();
                 // Set out of order on purpose: the encoding follows the field numbers.
                 push->set_registration_id("app");
                 push->set_push_id("P");
                 push->set_category_id(2);
                 push->set_message("Hi");
                 push->set_application_id("app");
             });
         },
         "1A 13 0A 03 61 70 70 22 02 48 69 48 02 5A 01 50 62 03 61 70 70"},
        {"server message without member", [] { return write<ServerMessage>([](auto &) {}); }, ""},
    };
    return cases;
}

// Collects what the protobuf runtime logs, so that tests can read its UTF-8 complaints.
struct LogCapture
{
    // SetLogHandler returns the handler it replaces; it is kept so that the destructor can put it
    // back even when a failed check leaves the test early.
    LogCapture() { previous = google::protobuf::SetLogHandler(&LogCapture::handle); }
    ~LogCapture() { google::protobuf::SetLogHandler(previous); }
    // The runtime takes a plain function pointer, so this is static and can reach no instance;
    // level and place are ignored.
    static void handle(google::protobuf::LogLevel, const char *, int, const std::string &message)
    {
        lines().append(QString::fromStdString(message));
    }
    // Shared by all captures and kept after they end, so it must be cleared to tell old lines from
    // new.
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    google::protobuf::LogHandler *previous = nullptr;
};

} // namespace

class tst_Messages : public QObject
{
    Q_OBJECT

private slots:
    void init() { LogCapture::lines().clear(); }

    void write_data();
    void write();
    void parseDevice_data();
    void parseDevice();
    void parseServer_data();
    void parseServer();
    void utf8IsCheckedOnParseAndLoggedOnWrite_data();
    void utf8IsCheckedOnParseAndLoggedOnWrite();
    void pushIdOfBracedUuid();
    void merging();
    void oneofAccessors();
    void enumsKeepTheirOwnNumbers();
    void descriptorSize();
};

void tst_Messages::write_data()
{
    QTest::addColumn<int>("index");
    const auto &cases = writeCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].expected)
            QTest::newRow(cases[i].name) << int(i);
    }
}

void tst_Messages::write()
{
    QFETCH(int, index);
    const WriteCase &c = writeCases()[size_t(index)];
    QCOMPARE(hex(c.build()), QByteArray(c.expected));
}

void tst_Messages::parseDevice_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    // The case value is the field number of the member that is set, or 0 when none is. Rows with
    // ok false leave it unused.
    QTest::addColumn<int>("requestCase");
    QTest::addColumn<QByteArray>("rewritten");

    QTest::newRow("empty input") << QByteArray("") << true << 0 << QByteArray("");
    QTest::newRow("last member wins") << QByteArray("22 00 0A 00") << true << 1 << QByteArray("0A 00");
    // Two pieces of one member are merged: version 5 from the first and id "a" from the second.
    // The result is written with the id first.
    QTest::newRow("same member merges")
        << QByteArray("0A 02 10 05 0A 03 0A 01 61") << true << 1 << QByteArray("0A 05 0A 01 61 10 05");
    QTest::newRow("open enum") << QByteArray("1A 02 10 07") << true << 3 << QByteArray("1A 02 10 07");
    QTest::newRow("unknown field written after known")
        << QByteArray("32 00 22 00") << true << 4 << QByteArray("22 00 32 00");
    // 08 means field 1 as a varint, while the schema's field 1 is length-delimited, so the pair is
    // kept as unknown and no member is set.
    QTest::newRow("known number with other wire type is unknown")
        << QByteArray("08 01") << true << 0 << QByteArray("08 01");
    QTest::newRow("bool from any non-zero varint")
        << QByteArray("22 02 08 05") << true << 4 << QByteArray("22 02 08 01");
    // 80 01 is the two-byte key 128, that is field 16 as a varint.
    QTest::newRow("field from 16 up is unknown")
        << QByteArray("22 00 80 01 01") << true << 4 << QByteArray("22 00 80 01 01");
    // The one payload byte is key 0, and field number 0 is illegal.
    QTest::newRow("zero key inside payload") << QByteArray("0A 01 00") << false << 0 << QByteArray();
    QTest::newRow("payload cut short") << QByteArray("0A 05 0A 01") << false << 0 << QByteArray();
    // 0F is 1 * 8 + 7, and no wire type 7 exists; 0C in the next row is 1 * 8 + 4, the end of a
    // group never opened.
    QTest::newRow("wire type 7") << QByteArray("0F") << false << 0 << QByteArray();
    QTest::newRow("end group without group") << QByteArray("0C") << false << 0 << QByteArray();
    // Ten FF bytes each ask for another, so an eleventh follows; a varint may have ten at most.
    QTest::newRow("varint longer than ten bytes")
        << QByteArray("10 FF FF FF FF FF FF FF FF FF FF 01") << false << 0 << QByteArray();
}

void tst_Messages::parseDevice()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(int, requestCase);
    QFETCH(QByteArray, rewritten);

    DeviceMessage message;
    QCOMPARE(message.ParseFromString(bytesOf(input)), ok);
    // A failed parse can leave the message partly filled, so its content is not compared.
    if (!ok)
        return;
    QCOMPARE(int(message.requests_case()), requestCase);
    QCOMPARE(hex(message.SerializeAsString()), rewritten);
}

void tst_Messages::parseServer_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("responseCase");
    QTest::addColumn<QByteArray>("rewritten");

    QTest::newRow("pong replaces push")
        << QByteArray("1A 03 1A 01 54 22 00") << 4 << QByteArray("22 00");
    QTest::newRow("device status merges")
        << QByteArray("0A 03 0A 01 64 0A 02 10 01") << 1 << QByteArray("0A 05 0A 01 64 10 01");
    // 40 is field 8 as a varint, unknown within the push, and 62 is field 12. Even inside a nested
    // message the unknown field is written last.
    QTest::newRow("push field 8 goes after field 12")
        << QByteArray("1A 07 40 05 62 03 61 70 70") << 3 << QByteArray("1A 07 62 03 61 70 70 40 05");
    QTest::newRow("two empty activation entries")
        << QByteArray("2A 04 0A 00 0A 00") << 5 << QByteArray("2A 04 0A 00 0A 00");
}

void tst_Messages::parseServer()
{
    QFETCH(QByteArray, input);
    QFETCH(int, responseCase);
    QFETCH(QByteArray, rewritten);

    ServerMessage message;
    QVERIFY(message.ParseFromString(bytesOf(input)));
    QCOMPARE(int(message.responses_case()), responseCase);
    QCOMPARE(hex(message.SerializeAsString()), rewritten);
    // Each row for this member must hold two entries, as 2A 04 0A 00 0A 00 does.
    if (responseCase == ServerMessage::kActivateRegistrationsResponse)
        QCOMPARE(message.activate_registrations_response().registrations_size(), 2);
}

void tst_Messages::utf8IsCheckedOnParseAndLoggedOnWrite_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("fieldName");

    // The byte FF never occurs in UTF-8.
    QTest::newRow("device id") << QByteArray("0A 03 0A 01 FF") << "vuk.qel.ConnectDevice.device_id";
    QTest::newRow("registration ids")
        << QByteArray("2A 03 0A 01 FF") << "vuk.qel.ActivateRegistrationsRequest.registration_ids";
    // C3 opens a two-byte sequence that ends too soon.
    QTest::newRow("push id") << QByteArray("1A 03 0A 01 C3") << "vuk.qel.PushStatus.push_id";
}

void tst_Messages::utf8IsCheckedOnParseAndLoggedOnWrite()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, fieldName);

    LogCapture capture;
    DeviceMessage message;
    // proto3 strings must be UTF-8 on input: the whole parse fails, and the log names the field.
    QVERIFY(!message.ParseFromString(bytesOf(input)));
    QVERIFY2(LogCapture::lines().join('\n').contains(fieldName),
             qPrintable(LogCapture::lines().join('\n')));
    QVERIFY(LogCapture::lines().join('\n').contains("parsing"));

    // Writing never fails: the bytes go out unchanged, with a complaint in the log.
    LogCapture::lines().clear();
    ServerMessage reply;
    reply.mutable_push()->set_title("\xFF");
    QCOMPARE(hex(reply.SerializeAsString()), QByteArray("1A 03 1A 01 FF"));
    // The list was emptied after the parse, so these lines come from the write.
    QVERIFY(LogCapture::lines().join('\n').contains("vuk.qel.Push.title"));
    QVERIFY(LogCapture::lines().join('\n').contains("serializing"));
}

void tst_Messages::pushIdOfBracedUuid()
{
    DeviceMessage message;
    message.mutable_confirmation()->set_push_id(kBracedUuid);
    const std::string bytes = message.SerializeAsString();
    // Four bytes go before the id: 1A and 28 for a body of 40, then 0A and 26 for the 38
    // characters.
    QCOMPARE(bytes.size(), size_t(4 + 38));
    QCOMPARE(hex(bytes.substr(0, 4)), QByteArray("1A 28 0A 26"));
    QCOMPARE(bytes.substr(4), kBracedUuid);
}

void tst_Messages::merging()
{
    DeviceMessage target;
    target.mutable_connect_device()->set_device_id("d");
    DeviceMessage source;
    source.mutable_ping();
    // The source holds another member of the oneof, so it replaces the target's device id instead
    // of joining it.
    target.MergeFrom(source);
    QCOMPARE(target.requests_case(), DeviceMessage::kPing);

    DeviceMessage withId;
    withId.mutable_connect_device()->set_device_id("d");
    DeviceMessage withVersion;
    withVersion.mutable_connect_device()->set_version(3);
    // The same member on both sides is merged field by field. The source's id is empty, so it does
    // not overwrite "d".
    withId.MergeFrom(withVersion);
    QCOMPARE(withId.connect_device().device_id(), std::string("d"));
    QCOMPARE(withId.connect_device().version(), 3u);

    // A source without a member leaves the target's member alone.
    withId.MergeFrom(DeviceMessage());
    QCOMPARE(withId.requests_case(), DeviceMessage::kConnectDevice);

    ActivateRegistrationsResponse one;
    one.add_registrations()->set_registration_id("t");
    ActivateRegistrationsResponse two;
    two.add_registrations()->set_registration_id("s1");
    two.add_registrations()->set_registration_id("s2");
    // Repeated fields are appended, not replaced: 1 + 2 = 3, with the target's own entry first.
    one.MergeFrom(two);
    QCOMPARE(one.registrations_size(), 3);
    QCOMPARE(one.registrations(0).registration_id(), std::string("t"));
    QCOMPARE(one.registrations(2).registration_id(), std::string("s2"));

    // Unknown fields travel with a merge.
    DeviceMessage unknown;
    QVERIFY(unknown.ParseFromString(bytesOf("32 00")));
    DeviceMessage merged;
    merged.MergeFrom(unknown);
    QCOMPARE(hex(merged.SerializeAsString()), QByteArray("32 00"));
}

void tst_Messages::oneofAccessors()
{
    ServerMessage message;
    DeviceStatus *status = message.mutable_device_status();
    status->set_device_id("d");
    QCOMPARE(message.mutable_device_status(), status);
    QCOMPARE(message.device_status().device_id(), std::string("d"));

    // Passing null clears the oneof and deletes the old member, so status must not be used after
    // this line.
    message.set_allocated_device_status(nullptr);
    QCOMPARE(message.responses_case(), ServerMessage::RESPONSES_NOT_SET);

    // The message takes ownership of this object in set_allocated_pong and deletes it in
    // clear_responses, so there is no delete here.
    auto *pong = new Pong;
    pong->set_pong(true);
    message.set_allocated_pong(pong);
    QCOMPARE(message.responses_case(), ServerMessage::kPong);
    message.clear_responses();
    QCOMPARE(message.responses_case(), ServerMessage::RESPONSES_NOT_SET);

    // An unset member reads as its default instance.
    DeviceMessage empty;
    // Reading does not create the member. Status 0 is RECEIVED, the default.
    QCOMPARE(empty.confirmation().status(), PushStatus::RECEIVED);
    QVERIFY(empty.connect_device().device_id().empty());
}

// The same name has different numbers in different enums: SERVER_BUSY is 1 for a device and 4 for
// an application. A status must therefore not be cast from one enum to another.
void tst_Messages::enumsKeepTheirOwnNumbers()
{
    QCOMPARE(int(DeviceStatus::SERVER_BUSY), 1);
    QCOMPARE(int(ApplicationStatus::SERVER_BUSY), 4);
    QCOMPARE(int(ActivateRegistrationsResponse_ActivateRegistration::SERVER_BUSY), 1);
    QCOMPARE(int(DeviceStatus::INTERNAL_SERVER_ERROR), 5);
    QCOMPARE(int(ApplicationStatus::INTERNAL_SERVER_ERROR), 2);
    QCOMPARE(int(ApplicationStatus::REGISTRATION_INVALID), 6);
    QCOMPARE(int(ActivateRegistrationsResponse_ActivateRegistration::REGISTRATION_INVALID), 4);
}

void tst_Messages::descriptorSize()
{
    // One number that checks every name, number, type, label and nesting of the schema.
    google::protobuf::FileDescriptorProto file;
    DeviceMessage::descriptor()->file()->CopyTo(&file);
    QCOMPARE(file.name(), std::string("QelMessages.proto"));
    QCOMPARE(file.package(), std::string("vuk.qel"));
    QCOMPARE(file.message_type_size(), 12);
    // Adding a field or lengthening a name alters this size, so the number changes with the
    // schema.
    QCOMPARE(file.SerializeAsString().size(), size_t(2087));
}

QTEST_GUILESS_MAIN(tst_Messages)
#include "tst_messages.moc"
