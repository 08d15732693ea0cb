// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "framing.h"
#include "../plugin/pluginicon.h"

#include "QelMessages.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace Tavorin {
namespace Internal {

using google::protobuf::io::ArrayInputStream;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

vuk::qel::DeviceMessage *parseDelimited(const char *data, int size, int *bytesConsumed)
{
    if (bytesConsumed)
        *bytesConsumed = 0;
    if (!data || size <= 0)
        return nullptr;

    // The prefix through the coded stream (protobuf's 32-bit varint: up to ten bytes, high
    // bits dropped); the message part through the library's array parse, which is the same
    // parse without the stream's cost per frame. It succeeds only when the message ends
    // exactly at the announced length.
    ArrayInputStream array(data, size);
    CodedInputStream input(&array);
    std::uint32_t length = 0;
    if (!input.ReadVarint32(&length))
        return nullptr;
    const int prefixSize = input.CurrentPosition();
    if (length > std::uint32_t(std::numeric_limits<int>::max())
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
