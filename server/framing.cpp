// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "framing.h"

#include "QelMessages.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstdint>
#include <memory>

namespace Tavorin {
namespace Internal {

using google::protobuf::io::ArrayInputStream;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::StringOutputStream;

vuk::qel::DeviceMessage *parseDelimited(const char *data, int size, int *bytesConsumed)
{
    if (bytesConsumed)
        *bytesConsumed = 0;
    if (!data || size <= 0)
        return nullptr;

    ArrayInputStream array(data, size);
    CodedInputStream input(&array);
    std::uint32_t length = 0;
    if (!input.ReadVarint32(&length))
        return nullptr;
    const int prefixSize = input.CurrentPosition();
    // A length beyond INT_MAX arrives here negative: PushLimit then sets no limit and the
    // size test below fails.
    const CodedInputStream::Limit limit = input.PushLimit(static_cast<int>(length));

    auto message = std::make_unique<vuk::qel::DeviceMessage>();
    const bool merged = message->MergeFromCodedStream(&input);
    const bool endedProperly = input.ConsumedEntireMessage();
    const bool exactSize
        = std::int64_t(input.CurrentPosition() - prefixSize) == std::int64_t(length);
    if (!merged || !endedProperly || !exactSize)
        return nullptr;

    input.PopLimit(limit);
    if (bytesConsumed)
        *bytesConsumed = input.CurrentPosition();
    return message.release();
}

std::string serializeDelimited(const vuk::qel::ServerMessage &message)
{
    const std::uint32_t size = static_cast<std::uint32_t>(message.ByteSizeLong());
    std::string frame;
    bool failed = false;
    {
        StringOutputStream stringStream(&frame);
        CodedOutputStream output(&stringStream);
        output.WriteVarint32(size);
        if (std::uint8_t *buffer = output.GetDirectBufferForNBytesAndAdvance(int(size))) {
            message.SerializeWithCachedSizesToArray(buffer);
        } else {
            message.SerializeWithCachedSizes(&output);
            failed = output.HadError();
        }
        output.Trim();
        failed = failed || output.HadError();
    }
    return failed ? std::string() : frame;
}

} // namespace Internal
} // namespace Tavorin
