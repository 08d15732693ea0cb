// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "frameassembler.h"
#include "framing.h"
#include "protocol.h"
#include "protocolextended.h"

#include "deviceid.h"
#include "notification.h"

#include "QelMessages.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <string>

using namespace Tavorin::Internal;

namespace {

// The size is passed explicitly because a frame is binary: built from the pointer alone, the copy
// would stop at the first zero byte, and "02 0A 00" would lose its end.
QByteArray bytes(const std::string &frame)
{
    return QByteArray(frame.data(), int(frame.size()));
}

// Comparing this text rather than raw bytes lets a failed QCOMPARE print a readable dump. Expected
// values must use the same form: upper-case pairs with one space between them, such as "04 22 02
// 08 01".
QByteArray hex(const QByteArray &raw)
{
    return raw.toHex(' ').toUpper();
}

// QByteArray::fromHex skips characters that are not hex digits, so the spaces between pairs in the
// test rows are harmless.
QByteArray fromHex(const char *hexText)
{
    return QByteArray::fromHex(hexText);
}

// Writes the length prefix by hand, so the input for the parser and the assembler does not depend
// on serializeDelimited(). The size goes out in groups of seven bits, lowest first, with the high
// bit set while more follow: 300 leaves 2C, sent as AC, and then 02.
QByteArray frameOf(const google::protobuf::MessageLite &message)
{
    const std::string body = message.SerializeAsString();
    QByteArray frame;
    std::uint32_t size = std::uint32_t(body.size());
    // The body must run at least once: an empty message has size 0 and still needs the single
    // prefix byte 00.
    do {
        const char group = char(size & 0x7F);
        size >>= 7;
        frame.append(size ? char(group | 0x80) : group);
    } while (size);
    return frame + QByteArray(body.data(), int(body.size()));
}

// Accepts exactly one frame. For "04 22 02 08 01" the position after the prefix is 1 and the
// length is 4, which adds up to the 5 bytes given; a missing or surplus byte clears ok. Callers
// must check ok before using the message.
vuk::qel::ServerMessage parseServerFrame(const std::string &frame, bool *ok)
{
    google::protobuf::io::CodedInputStream input(
        reinterpret_cast<const std::uint8_t *>(frame.data()), int(frame.size()));
    std::uint32_t length = 0;
    vuk::qel::ServerMessage message;
    *ok = input.ReadVarint32(&length) && input.CurrentPosition() + int(length) == int(frame.size())
          && message.ParseFromArray(frame.data() + input.CurrentPosition(), int(length));
    return message;
}

// Turns the request held by the oneof into the word that the test tables use, so expected
// sequences can be written as plain string lists.
const char *requestName(const vuk::qel::DeviceMessage &message)
{
    switch (message.requests_case()) {
    case vuk::qel::DeviceMessage::kConnectDevice:
        return "connect";
    case vuk::qel::DeviceMessage::kRegistration:
        return "registration";
    case vuk::qel::DeviceMessage::kConfirmation:
        return "confirmation";
    case vuk::qel::DeviceMessage::kPing:
        return "ping";
    case vuk::qel::DeviceMessage::kActivateRegistrationsRequest:
        return "activate";
    // Reached when no request is set, as after the one-byte frame 00, which is a valid message
    // without content.
    default:
        return "none";
    }
}

// Takes every frame the assembler yields now, as words: the request, "malformed", "toolarge".
QStringList drain(FrameAssembler &assembler)
{
    QStringList words;
    // A malformed frame does not end the loop, since the frames behind it must still come out.
    // TooLarge has to end it: the assembler goes on reporting that status, so continuing would
    // never finish.
    for (;;) {
        const Frame frame = assembler.takeFrame();
        if (frame.status == FrameStatus::Incomplete)
            return words;
        if (frame.status == FrameStatus::TooLarge) {
            words << "toolarge";
            return words;
        }
        // The message is dereferenced only for status Message; a malformed frame takes the other
        // branch and its message is not touched.
        words << (frame.status == FrameStatus::Message ? requestName(*frame.message) : "malformed");
    }
}

QByteArray pingFrame()
{
    vuk::qel::DeviceMessage message;
    message.mutable_ping()->set_ping(true);
    return frameOf(message);
}

// The id's length sets the frame's size. With 300 characters the inner message takes 303 bytes and
// the body 306, so the prefix becomes the two bytes B2 02.
QByteArray connectFrame(const std::string &id)
{
    vuk::qel::DeviceMessage message;
    message.mutable_connect_device()->set_device_id(id);
    return frameOf(message);
}

QByteArray registrationFrame(const std::string &applicationId)
{
    vuk::qel::DeviceMessage message;
    message.mutable_registration()->set_application_id(applicationId);
    return frameOf(message);
}

// The empty id in the middle is an element of its own in the repeated field, so the request
// carries three ids, not two.
QByteArray activateFrame()
{
    vuk::qel::DeviceMessage message;
    auto *request = message.mutable_activate_registrations_request();
    request->add_registration_ids("r1");
    request->add_registration_ids("");
    request->add_registration_ids("r2");
    return frameOf(message);
}

// Both mutable_confirmation() calls return the same submessage, so the second adds the status
// beside the push id instead of starting over.
QByteArray confirmationFrame()
{
    vuk::qel::DeviceMessage message;
    message.mutable_confirmation()->set_push_id("P");
    message.mutable_confirmation()->set_status(vuk::qel::PushStatus::APP_NOT_EXIST);
    return frameOf(message);
}

// connect_device whose id is the byte FF: not UTF-8, so the frame is whole but malformed.
const char InvalidUtf8Frame[] = "05 0A 03 0A 01 FF";
// A zero byte where a field key is due.
const char ZeroKeyFrame[] = "03 22 00 00";

// The values all differ, so two fields swapped by the encoder show up in a comparison. The check
// mark in the message also exercises text outside ASCII.
Notification sampleNotification()
{
    Notification notification;
    notification.category = 3;
    notification.priority = 7;
    notification.applicationId = QStringLiteral("app.id");
    notification.message = QStringLiteral("Hello ✓");
    notification.data = QStringLiteral("{\"k\":1}");
    notification.title = QStringLiteral("Title");
    notification.action = QStringLiteral("open");
    notification.image = QStringLiteral("image.png");
    notification.sound = QStringLiteral("bell");
    return notification;
}

} // namespace

// Qt Test runs the private slots by name: initTestCase() once at the start, then each test,
// repeated for each row of the slot with the same name plus _data. Renaming a test without its
// _data slot cuts it off from its rows.
class tst_Framing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void extendedReplies_data();
    void extendedReplies();
    void baseRepliesAreEmpty();
    void basePushEqualsExtendedPush();
    void pushIdsDiffer();
    void pushFields_data();
    void pushFields();
    void pushFieldOrder();
    void pushBytes();
    void lengthPrefix_data();
    void lengthPrefix();
    void emptyServerMessage();
    void parseDelimited_data();
    void parseDelimited();

    // The three assembly tests share one table and differ only in how they feed the stream,
    // because the frames that come out must not depend on how the bytes were cut up.
    void assemblyWhole_data() { addAssemblyRows(); }
    void assemblyWhole();
    void assemblySplitAtEveryPosition_data() { addAssemblyRows(); }
    void assemblySplitAtEveryPosition();
    void assemblyByteByByte_data() { addAssemblyRows(); }
    void assemblyByteByByte();
    void assemblyWaitsForAnnouncedBytes();
    void assemblyTooLargeStaysClosed();

private:
    // Kept out of the slots section so that Qt Test does not run it as a test of its own.
    static void addAssemblyRows();
};

// The handler is global to the process and is not restored, so other protobuf log output is
// silenced too for the rest of the run.
void tst_Framing::initTestCase()
{
    // The rows with invalid UTF-8 make the protobuf runtime log an error each; expected here.
    google::protobuf::SetLogHandler(
        [](google::protobuf::LogLevel, const char *, int, const std::string &) {});
}

// The frames are encoded while the table is built, and the test only compares. Read the expected
// bytes from outside in: in 07 0A 05 0A 03 61 62 63, seven bytes follow the prefix, field 1 holds
// five of them, and its own field 1 holds the three of "abc".
void tst_Framing::extendedReplies_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    const ProtocolExtended protocol;
    QTest::newRow("pong") << bytes(protocol.encodePong()) << QByteArray("04 22 02 08 01");
    QTest::newRow("device status abc") << bytes(protocol.encodeDeviceStatus(DeviceId("abc")))
                                       << QByteArray("07 0A 05 0A 03 61 62 63");
    // An empty id is left out of the inner message, but the outer field is still written with
    // length 0, so the receiver can tell which reply it is.
    QTest::newRow("device status empty id")
        << bytes(protocol.encodeDeviceStatus(DeviceId(QString()))) << QByteArray("02 0A 00");
    // Lengths count UTF-8 bytes, not characters: the one letter becomes C3 A9, which gives the
    // inner length 02.
    QTest::newRow("device status non-ASCII id goes out as UTF-8")
        << bytes(protocol.encodeDeviceStatus(DeviceId(QStringLiteral("é"))))
        << QByteArray("06 0A 04 0A 02 C3 A9");
    // The application id goes out twice, in fields 1 and 2. Each copy takes 5 bytes, so the inner
    // length is 0A and the whole body 0C.
    QTest::newRow("application status app") << bytes(protocol.encodeApplicationStatus("app"))
                                            << QByteArray("0C 12 0A 0A 03 61 70 70 12 03 61 70 70");
    // The empty id is skipped, not sent as an empty entry. The two others take 6 bytes each, hence
    // the inner length 0C and the prefix 0E.
    QTest::newRow("activation r1, empty, r2")
        << bytes(protocol.encodeActivateRegistrationsResponse({"r1", "", "r2"}))
        << QByteArray("0E 2A 0C 0A 04 0A 02 72 31 0A 04 0A 02 72 32");
    // With nothing to list, the reply is still sent as an empty field 5, so the request does not
    // go unanswered.
    QTest::newRow("activation without ids")
        << bytes(protocol.encodeActivateRegistrationsResponse({})) << QByteArray("02 2A 00");
    QTest::newRow("activation with empty ids only")
        << bytes(protocol.encodeActivateRegistrationsResponse({"", ""})) << QByteArray("02 2A 00");
    // The explicit length 3 keeps the zero byte in the string; without it the constructor would
    // stop after "a".
    QTest::newRow("activation keeps raw bytes")
        << bytes(protocol.encodeActivateRegistrationsResponse({std::string("a\0b", 3)}))
        << QByteArray("09 2A 07 0A 05 0A 03 61 00 62");
}

void tst_Framing::extendedReplies()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(hex(frame), expected);
}

// Empty here means no bytes at all, not even a prefix. That differs from an empty message, which
// serializeDelimited() turns into the byte 00.
void tst_Framing::baseRepliesAreEmpty()
{
    const Protocol protocol;
    QVERIFY2(protocol.encodePong().empty(), "the base class answers no ping");
    QVERIFY2(protocol.encodeDeviceStatus(DeviceId("abc")).empty(), "no device status");
    QVERIFY2(protocol.encodeApplicationStatus("app").empty(), "no application status");
    QVERIFY2(protocol.encodeActivateRegistrationsResponse({"r1"}).empty(), "no activation reply");
    QVERIFY2(!protocol.encodePush("device", sampleNotification()).empty(), "but it builds pushes");
}

void tst_Framing::basePushEqualsExtendedPush()
{
    const Protocol base;
    const ProtocolExtended extended;
    const Protocol &asBase = extended;
    bool ok = false;
    vuk::qel::ServerMessage fromBase
        = parseServerFrame(base.encodePush("d", sampleNotification()), &ok);
    QVERIFY2(ok, "the base class's push is one whole frame");
    vuk::qel::ServerMessage fromExtended
        = parseServerFrame(asBase.encodePush("d", sampleNotification()), &ok);
    QVERIFY2(ok, "the extended class's push is one whole frame");
    // Each push gets its own id, so the ids must go before the comparison; what remains has to be
    // identical.
    fromBase.mutable_push()->clear_push_id();
    fromExtended.mutable_push()->clear_push_id();
    QCOMPARE(hex(bytes(fromBase.SerializeAsString())),
             hex(bytes(fromExtended.SerializeAsString())));
}

void tst_Framing::pushIdsDiffer()
{
    const ProtocolExtended protocol;
    const std::string first = protocol.encodePush("d", sampleNotification());
    const std::string second = protocol.encodePush("d", sampleNotification());
    // Sizes can be compared although the ids differ, because an id has a fixed length.
    QCOMPARE(first.size(), second.size());
    bool ok = false;
    vuk::qel::ServerMessage a = parseServerFrame(first, &ok);
    QVERIFY(ok);
    vuk::qel::ServerMessage b = parseServerFrame(second, &ok);
    QVERIFY(ok);
    const QString idA = QString::fromStdString(a.push().push_id());
    const QString idB = QString::fromStdString(b.push().push_id());
    const QRegularExpression braced(
        "^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    QVERIFY2(braced.match(idA).hasMatch(), qPrintable("not a braced lower-case UUID: " + idA));
    QVERIFY2(braced.match(idB).hasMatch(), qPrintable("not a braced lower-case UUID: " + idB));
    // Two braces, 32 hex digits and four hyphens.
    QCOMPARE(idA.size(), 38);
    QVERIFY2(idA != idB, "every push gets a new id");
    // With the ids cleared, equal bytes show that nothing else varies between two pushes of the
    // same notification.
    a.mutable_push()->clear_push_id();
    b.mutable_push()->clear_push_id();
    QCOMPARE(hex(bytes(a.SerializeAsString())), hex(bytes(b.SerializeAsString())));
}

void tst_Framing::pushFields_data()
{
    QTest::addColumn<Notification>("notification");
    QTest::addColumn<quint32>("category");
    QTest::addColumn<quint32>("priority");

    QTest::newRow("all fields") << sampleNotification() << 3u << 7u;
    Notification negative = sampleNotification();
    negative.category = -1;
    negative.priority = -2;
    // The wire fields are unsigned, so negative numbers wrap modulo 2^32: -1 becomes 4294967295
    // and -2 becomes 4294967294.
    QTest::newRow("negative numbers as unsigned") << negative << 4294967295u << 4294967294u;
    // Unset texts must come back empty and the numbers as 0, while the push id is still expected
    // at full length.
    QTest::newRow("defaults") << Notification() << 0u << 0u;
}

void tst_Framing::pushFields()
{
    QFETCH(Notification, notification);
    QFETCH(quint32, category);
    QFETCH(quint32, priority);

    bool ok = false;
    const vuk::qel::ServerMessage message
        = parseServerFrame(Protocol().encodePush("ignored", notification), &ok);
    QVERIFY2(ok, "one whole frame");
    QCOMPARE(message.responses_case(), vuk::qel::ServerMessage::kPush);
    const vuk::qel::Push &push = message.push();
    const auto text = [](const std::string &value) { return QString::fromStdString(value); };
    QCOMPARE(text(push.application_id()), notification.applicationId);
    // The application id fills the registration id as well, so both are compared with the same
    // source field.
    QCOMPARE(text(push.registration_id()), notification.applicationId);
    QCOMPARE(text(push.message()), notification.message);
    QCOMPARE(text(push.data()), notification.data);
    QCOMPARE(text(push.title()), notification.title);
    QCOMPARE(text(push.action()), notification.action);
    QCOMPARE(text(push.image()), notification.image);
    QCOMPARE(text(push.sound()), notification.sound);
    QCOMPARE(push.category_id(), category);
    QCOMPARE(push.priority(), priority);
    QCOMPARE(push.push_id().size(), size_t(38));
}

void tst_Framing::pushFieldOrder()
{
    bool ok = false;
    const vuk::qel::ServerMessage message
        = parseServerFrame(Protocol().encodePush("d", sampleNotification()), &ok);
    QVERIFY(ok);
    // The parsed push is serialized again on its own, which drops the frame prefix and the outer
    // key and leaves just its fields to walk through.
    const std::string payload = message.push().SerializeAsString();
    google::protobuf::io::CodedInputStream input(
        reinterpret_cast<const std::uint8_t *>(payload.data()), int(payload.size()));
    QList<int> keys;
    // ReadTag() returns 0 at the end of the input, which ends the loop. SkipField() must then step
    // over the value, or the next read would take value bytes for a key.
    while (const std::uint32_t tag = input.ReadTag()) {
        keys << int(tag);
        QVERIFY(google::protobuf::internal::WireFormatLite::SkipField(&input, tag));
    }
    // A key is the field number times 8 plus the wire type: 0x48 is field 9 as a varint, 0x5A is
    // field 11 with a length. Number 8 does not occur, hence the jump from 0x3A to 0x48.
    const QList<int> expected{0x0A, 0x12, 0x1A, 0x22, 0x2A, 0x32, 0x3A, 0x48, 0x50, 0x5A, 0x62};
    QCOMPARE(keys, expected);
}

void tst_Framing::pushBytes()
{
    Notification notification;
    notification.applicationId = "app";
    notification.message = "Hi";
    notification.category = 2;
    const QByteArray frame = bytes(Protocol().encodePush("d", notification));
    // The fields take 5 + 4 + 2 + 40 + 5 = 56 bytes (hex 38). With the outer key and length that
    // makes 58 (hex 3A), and the prefix byte brings it to 59. Priority is 0 and therefore absent.
    QCOMPARE(frame.size(), 59);
    // 3A 1A 38, then application_id, message, category_id, the push id's key and length
    QCOMPARE(hex(frame.left(16)), QByteArray("3A 1A 38 0A 03 61 70 70 22 02 48 69 48 02 5A 26"));
    // The random id cannot be compared as bytes, so it is cut out: it starts after the 16 fixed
    // bytes and ends at 54, where the registration id begins.
    const QByteArray pushId = frame.mid(16, 38);
    QVERIFY2(pushId.startsWith('{') && pushId.endsWith('}'), pushId.constData());
    QCOMPARE(hex(frame.mid(54)), QByteArray("62 03 61 70 70"));
}

void tst_Framing::lengthPrefix_data()
{
    QTest::addColumn<int>("idLength");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("messageSize");

    // device_status: 1 key byte, its length, then the id's key, length and bytes
    QTest::newRow("127 bytes: one byte") << 123 << QByteArray("7F") << 127;
    // One more character crosses the limit of seven bits: 128 leaves a low group of 0, sent as 80,
    // followed by 01.
    QTest::newRow("128 bytes: two bytes") << 124 << QByteArray("80 01") << 128;
    // From 128 bytes on, the inner lengths need two bytes as well: 1 + 2 + 294 = 297 for the id
    // field, and 1 + 2 + 297 = 300 for the message.
    QTest::newRow("300 bytes") << 294 << QByteArray("AC 02") << 300;
}

void tst_Framing::lengthPrefix()
{
    QFETCH(int, idLength);
    QFETCH(QByteArray, prefix);
    QFETCH(int, messageSize);
    const QByteArray frame
        = bytes(ProtocolExtended().encodeDeviceStatus(DeviceId(QString(idLength, 'a'))));
    const int prefixSize = QByteArray::fromHex(prefix).size();
    QCOMPARE(hex(frame.left(prefixSize)), prefix);
    QCOMPARE(frame.size(), prefixSize + messageSize);
}

void tst_Framing::emptyServerMessage()
{
    QCOMPARE(hex(bytes(serializeDelimited(vuk::qel::ServerMessage()))), QByteArray("00"));
}

// The consumed count includes the prefix and covers the first frame only, so a caller can continue
// right behind it. On failure the result is null and the count 0, whether bytes are missing or the
// content is bad.
void tst_Framing::parseDelimited_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<QString>("request");

    QTest::newRow("ping") << fromHex("02 22 00") << true << 3 << "ping";
    QTest::newRow("zero length: no request") << fromHex("00") << true << 1 << "none";
    QTest::newRow("frame and more bytes") << fromHex("02 22 00 05 0A 03") << true << 3 << "ping";
    QTest::newRow("two frames: the first only")
        << fromHex("02 22 00 02 0A 00") << true << 3 << "ping";
    QTest::newRow("connect with empty id") << fromHex("04 0A 02 0A 00") << true << 5 << "connect";
    QTest::newRow("unknown field kept, ping set")
        << fromHex("04 32 00 22 00") << true << 5 << "ping";
    // The prefix announces five bytes but only two follow.
    QTest::newRow("short frame") << fromHex("05 22 00") << false << 0 << "";
    QTest::newRow("empty buffer") << QByteArray() << false << 0 << "";
    QTest::newRow("prefix cut short") << fromHex("80") << false << 0 << "";
    QTest::newRow("invalid UTF-8") << fromHex(InvalidUtf8Frame) << false << 0 << "";
    // The ping before the zero key is well formed, yet the whole message is rejected; no partial
    // result is handed out.
    QTest::newRow("zero key inside") << fromHex(ZeroKeyFrame) << false << 0 << "";
    // The prefix reads as 4294967295, which would be -1 as a signed int, so the length check must
    // not let it pass as a small number.
    QTest::newRow("huge length") << fromHex("FF FF FF FF 0F 22 00") << false << 0 << "";
    QTest::newRow("prefix longer than ten bytes")
        << fromHex("FF FF FF FF FF FF FF FF FF FF 01") << false << 0 << "";
    QTest::newRow("prefix of nine continuation bytes, cut short")
        << fromHex("FF FF FF FF FF FF FF FF FF") << false << 0 << "";
    // Padding with 80 keeps adding zero groups, so the value stays 2. The count is still 12: ten
    // prefix bytes and two of content.
    QTest::newRow("ten-byte prefix, bits above 32 dropped")
        << fromHex("82 80 80 80 80 80 80 80 80 00 22 00") << true << 12 << "ping";
    // The fifth byte is shifted by 28, so the bits set in 70 land at 32 and above and fall away,
    // leaving length 2.
    QTest::newRow("five-byte prefix, its top bits dropped")
        << fromHex("82 80 80 80 70 22 00") << true << 7 << "ping";
}

void tst_Framing::parseDelimited()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, parsed);
    QFETCH(int, consumed);
    QFETCH(QString, request);

    // Starting at -1 shows that the function writes the count on failure too: an untouched
    // variable would not equal the expected 0.
    int count = -1;
    // The qualified name is needed because, inside this slot, plain parseDelimited would find the
    // slot itself.
    const std::unique_ptr<vuk::qel::DeviceMessage> message(
        Tavorin::Internal::parseDelimited(input.constData(), input.size(), &count));
    QCOMPARE(bool(message), parsed);
    QCOMPARE(count, consumed);
    if (message)
        QCOMPARE(QString::fromLatin1(requestName(*message)), request);
}

void tst_Framing::addAssemblyRows()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one ping") << pingFrame() << QStringList{"ping"};
    QTest::newRow("whole dialogue")
        << connectFrame("device-1") + registrationFrame("app") + activateFrame() + pingFrame()
               + confirmationFrame() + fromHex("00")
        << QStringList{"connect", "registration", "activate", "ping", "confirmation", "none"};
    // The two-byte prefix lets the split and byte-wise tests cut inside the length itself, not
    // just inside the body.
    QTest::newRow("long frame with a two-byte prefix")
        << connectFrame(std::string(300, 'x')) + pingFrame() << QStringList{"connect", "ping"};
    // The bad frame's length is valid, so the assembler knows where it ends and can resume at the
    // next prefix.
    QTest::newRow("malformed frame dropped, the next one handled")
        << pingFrame() + fromHex(InvalidUtf8Frame) + registrationFrame("app")
        << QStringList{"ping", "malformed", "registration"};
    QTest::newRow("zero key dropped")
        << fromHex(ZeroKeyFrame) + pingFrame() << QStringList{"malformed", "ping"};
    // 81 80 40 is 1 + 64 * 16384 = 1048577, one above the default bound. The ping behind it must
    // not come out.
    QTest::newRow("too large after good frames")
        << pingFrame() + fromHex("81 80 40") + pingFrame() << QStringList{"ping", "toolarge"};
    // Without a readable length there is no next frame boundary to resume at, so this ends the
    // stream instead of counting as one malformed frame.
    QTest::newRow("prefix of more than ten bytes")
        << fromHex("FF FF FF FF FF FF FF FF FF FF 01") + pingFrame() << QStringList{"toolarge"};
}

void tst_Framing::assemblyWhole()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    FrameAssembler assembler;
    assembler.append(stream);
    QCOMPARE(drain(assembler), expected);
    // Unless the stream failed, each byte belonged to a frame that was taken, so nothing may be
    // left in the buffer.
    if (!assembler.hasFailed())
        QCOMPARE(assembler.bufferedSize(), 0);
}

void tst_Framing::assemblySplitAtEveryPosition()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    // Both ends are included, so one of the two parts is also empty once on each side. A fresh
    // assembler per split keeps state from leaking between rounds.
    for (int split = 0; split <= stream.size(); ++split) {
        FrameAssembler assembler;
        assembler.append(stream.left(split));
        QStringList words = drain(assembler);
        // After a failure, a second drain() would add another "toolarge" and the list would no
        // longer match.
        if (!assembler.hasFailed()) {
            assembler.append(stream.mid(split));
            words += drain(assembler);
        }
        QVERIFY2(words == expected,
                 qPrintable(QStringLiteral("split at %1: %2").arg(split).arg(words.join(' '))));
    }
}

void tst_Framing::assemblyByteByByte()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    FrameAssembler assembler;
    QStringList words;
    for (const char byte : stream) {
        assembler.append(&byte, 1);
        words += drain(assembler);
        // Stops at the first failure, since each further byte would add the same word again.
        if (words.endsWith("toolarge"))
            break;
    }
    QCOMPARE(words, expected);
}

void tst_Framing::assemblyWaitsForAnnouncedBytes()
{
    FrameAssembler assembler;
    // Exactly the bound (1 MiB) is still a frame to wait for.
    assembler.append(fromHex("80 80 40"));
    QCOMPARE(assembler.takeFrame().status, FrameStatus::Incomplete);
    // Taking an incomplete frame must leave the prefix in the buffer; if it were consumed, the
    // body could not be matched to its length later.
    QCOMPARE(assembler.bufferedSize(), 3);
    // Nine continuation bytes may still become a varint.
    FrameAssembler prefix;
    prefix.append(fromHex("FF FF FF FF FF FF FF FF FF"));
    QCOMPARE(prefix.takeFrame().status, FrameStatus::Incomplete);

    FrameAssembler partial;
    const QByteArray frame = connectFrame("abc");
    partial.append(frame.left(frame.size() - 1));
    QCOMPARE(partial.takeFrame().status, FrameStatus::Incomplete);
    partial.append(frame.right(1));
    const Frame whole = partial.takeFrame();
    QCOMPARE(whole.status, FrameStatus::Message);
    // The reported size covers the prefix too: 1 + 7 = 8 bytes for the id "abc".
    QCOMPARE(whole.size, frame.size());
    QCOMPARE(whole.message->connect_device().device_id(), std::string("abc"));
}

void tst_Framing::assemblyTooLargeStaysClosed()
{
    FrameAssembler assembler;
    assembler.append(fromHex("81 80 40")); // 1 MiB + 1
    QCOMPARE(assembler.takeFrame().status, FrameStatus::TooLarge);
    QVERIFY(assembler.hasFailed());
    // Bytes appended after the failure are dropped, not stored, so a peer that keeps sending
    // cannot make the buffer grow.
    assembler.append(pingFrame());
    QCOMPARE(assembler.takeFrame().status, FrameStatus::TooLarge);
    QCOMPARE(assembler.bufferedSize(), 0);

    // The constructor argument replaces the default bound. The body here takes 24 bytes, above 16,
    // though far below 1 MiB.
    FrameAssembler small(16);
    small.append(connectFrame(std::string(20, 'x')));
    QCOMPARE(small.takeFrame().status, FrameStatus::TooLarge);
}

// Creates the main() function with a QCoreApplication, so the tests need no display. The moc
// output is included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(tst_Framing)

#include "tst_framing.moc"
