// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <string>

namespace vuk {
namespace qel {
class DeviceMessage;
class ServerMessage;
} // namespace qel
} // namespace vuk

namespace Tavorin {
namespace Internal {

// Parses one frame (varint32 length, then exactly that many bytes of a DeviceMessage)
// from the start of data. Returns a new message owned by the caller and sets *bytesConsumed
// to the frame's size; returns null with *bytesConsumed 0 when data do not begin with a
// whole, well-formed frame (a frame cut short included).
vuk::qel::DeviceMessage *parseDelimited(const char *data, int size, int *bytesConsumed);

// The message as one frame (varint32 length, then the message).
std::string serializeDelimited(const vuk::qel::ServerMessage &message);

} // namespace Internal
} // namespace Tavorin
