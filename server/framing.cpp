// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "framing.h"
#include "../plugin/pluginicon.h"

#include "QelMessages.pb.h"

#include <google/protobuf/io/coded_stream.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace Tavorin {
namespace Internal {

using google::protobuf::io::CodedOutputStream;

namespace {

// Protobuf's 32-bit varint as CodedInputStream::ReadVarint32 reads it: up to ten bytes, the
// bits above 32 dropped. Returns the prefix's size, or 0 when it is cut short or too long.
// Decoded here rather than through a coded stream, whose set-up costs as much as a small
// message's parse.
int readVarint32(const unsigned char *data, int size, std::uint32_t *value)
{
    std::uint32_t result = 0;
    const int limit = size < 10 ? size : 10;
    for (int i = 0; i < limit; ++i) {
        const std::uint32_t byte = data[i];
        if (i < 5)
            result |= (byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            *value = result;
            return i + 1;
        }
    }
    return 0;
}

} // namespace

vuk::qel::DeviceMessage *parseDelimited(const char *data, int size, int *bytesConsumed)
{
    if (bytesConsumed)
        *bytesConsumed = 0;
    if (!data || size <= 0)
        return nullptr;

    // The message part through the library's array parse; it succeeds only when the message
    // ends exactly at the announced length.
    std::uint32_t length = 0;
    const int prefixSize
        = readVarint32(reinterpret_cast<const unsigned char *>(data), size, &length);
    if (prefixSize == 0 || length > std::uint32_t(std::numeric_limits<int>::max())
        || std::int64_t(length) > std::int64_t(size - prefixSize))
        return nullptr;

    auto message = std::make_unique<vuk::qel::DeviceMessage>();
    if (!message->ParseFromArray(data + prefixSize, int(length)))
        return nullptr;
    if (bytesConsumed)
        *bytesConsumed = prefixSize + int(length);
    return message.release();
}

std::string serializeDelimited(const vuk::qel::ServerMessage &message)
{
    // Sized once and written straight into the string: the frame can be built in one pass,
    // which cannot fail.
    const std::uint32_t size = static_cast<std::uint32_t>(message.ByteSizeLong());
    const int prefixSize = CodedOutputStream::VarintSize32(size);
    std::string frame(size_t(prefixSize) + size, '\0');
    auto buffer = reinterpret_cast<std::uint8_t *>(&frame[0]);
    CodedOutputStream::WriteVarint32ToArray(size, buffer);
    message.SerializeWithCachedSizesToArray(buffer + prefixSize);
    return frame;
}

} // namespace Internal
} // namespace Tavorin
