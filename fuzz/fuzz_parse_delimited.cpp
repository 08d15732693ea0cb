// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// parseDelimited on arbitrary bytes, checked against the bare protobuf parse of the same
// message part; serializeDelimited on every ServerMessage that the bytes happen to hold.
#include "framing.h"

#include "QelMessages.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Fuzzes the length-prefixed framing in both directions with the same input bytes. checkParse
// takes them as a possible frame and derives the expected outcome from protobuf's own coded
// stream, while checkSerialize takes them as a bare message body and rebuilds the expected frame
// with varint32. A mismatch ends in check, whose abort is what the fuzzer records as a crash.
void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_parse_delimited: %s\n", what);
        std::abort();
    }
}

// Writes seven bits a byte, lowest first, with the top bit set on all but the last: 300 gives AC
// 02, and 0 still gives one byte.
std::string varint32(std::uint32_t value)
{
    std::string bytes;
    while (value >= 0x80) {
        bytes.push_back(char(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(char(value));
    return bytes;
}

void checkParse(const char *data, int size)
{
    // Starts at -1 so that a call that leaves the count unset fails the range check below.
    int consumed = -1;
    std::unique_ptr<vuk::qel::DeviceMessage> message(
        Tavorin::Internal::parseDelimited(data, size, &consumed));
    check(consumed >= 0 && consumed <= size, "consumed count out of range");
    check((message == nullptr) == (consumed == 0), "null result and zero count disagree");

    google::protobuf::io::ArrayInputStream array(data, size);
    google::protobuf::io::CodedInputStream input(&array);
    std::uint32_t length = 0;
    if (!input.ReadVarint32(&length)) {
        check(!message, "a frame without a whole length prefix was accepted");
        return;
    }
    const int prefixSize = input.CurrentPosition();
    // The length is bounded before it is cast to int, and the sum is taken in 64 bits, since a
    // prefix plus a length near INT_MAX would overflow int. With the bytes 02 08 01 the prefix is
    // 1 and the length 2, so 3 <= 3 fits.
    const bool fits = length <= std::uint32_t(INT_MAX)
                      && std::int64_t(prefixSize) + std::int64_t(length) <= std::int64_t(size);
    if (!fits) {
        check(!message, "a frame longer than the data was accepted");
        return;
    }
    vuk::qel::DeviceMessage bare;
    const bool bareParsed = bare.ParseFromArray(data + prefixSize, int(length));
    check(bareParsed == bool(message), "parseDelimited and the bare parse disagree");
    if (!message)
        return;
    check(consumed == prefixSize + int(length), "consumed count is not prefix plus length");
    check(message->SerializeAsString() == bare.SerializeAsString(),
          "parseDelimited and the bare parse yield different messages");

    int again = -1;
    std::unique_ptr<vuk::qel::DeviceMessage> exact(
        Tavorin::Internal::parseDelimited(data, consumed, &again));
    check(exact && again == consumed, "the frame alone does not parse as it did with trailing bytes");
    if (consumed > 0) {
        // One byte less leaves the prefix promising more than the data hold, or no whole prefix
        // when the body is empty, so null and 0 are due.
        int cut = -1;
        std::unique_ptr<vuk::qel::DeviceMessage> shorter(
            Tavorin::Internal::parseDelimited(data, consumed - 1, &cut));
        check(!shorter && cut == 0, "a frame cut short by one byte was accepted");
    }
}

void checkSerialize(const char *data, int size)
{
    vuk::qel::ServerMessage message;
    if (!message.ParseFromArray(data, size))
        return;
    const std::string frame = Tavorin::Internal::serializeDelimited(message);
    const std::string body = message.SerializeAsString();
    check(frame == varint32(std::uint32_t(body.size())) + body,
          "serializeDelimited is not the length prefix followed by the message");
}

} // namespace

// Invalid UTF-8 in a string field is an expected failure here, not worth a log line a run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Both checks take the size as an int, so a larger input is skipped before the casts.
    if (size > std::size_t(INT_MAX))
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    checkParse(bytes, int(size));
    checkSerialize(bytes, int(size));
    return 0;
}
