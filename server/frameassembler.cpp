// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "frameassembler.h"
#include "../plugin/pluginicon.h"

#include "framing.h"

#include "QelMessages.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstdint>

namespace Tavorin {
namespace Internal {

namespace {
// Turns a byte stream of arbitrary read sizes into length-prefixed frames. Appended bytes collect
// in one buffer, and a read offset marks where the next frame begins. Taking a frame only advances
// that offset; the consumed bytes are dropped when the buffer runs out or the next frame is still
// incomplete. A bad prefix empties the buffer and sets a failure flag that makes later appends do
// nothing until clear() resets it.
const int MaxVarintBytes = 10;
} // namespace

Frame::Frame() = default;
Frame::Frame(Frame &&other) noexcept = default;
Frame &Frame::operator=(Frame &&other) noexcept = default;
Frame::~Frame() = default;

FrameAssembler::FrameAssembler(int maxMessageSize)
    : m_maxMessageSize(maxMessageSize)
{
}

void FrameAssembler::append(const QByteArray &bytes)
{
    append(bytes.constData(), bytes.size());
}

void FrameAssembler::append(const char *data, int size)
{
    if (m_failed || !data || size <= 0)
        return;
    m_buffer.append(data, size);
}

Frame FrameAssembler::takeFrame()
{
    Frame frame;
    if (m_failed) {
        frame.status = FrameStatus::TooLarge;
        return frame;
    }
    const char *data = m_buffer.constData() + m_offset;
    const int available = m_buffer.size() - m_offset;
    if (available <= 0) {
        compact();
        return frame;
    }

    google::protobuf::io::ArrayInputStream array(data, available);
    google::protobuf::io::CodedInputStream input(&array);
    std::uint32_t length = 0;
    if (!input.ReadVarint32(&length)) {
        // With under ten bytes the prefix may just be cut short: a lone 0x80 announces another
        // byte, so it waits for more.
        if (available < MaxVarintBytes) {
            compact();
            return frame;
        }
        m_failed = true;
    } else if (length > std::uint32_t(m_maxMessageSize)) {
        m_failed = true;
    }
    if (m_failed) {
        m_buffer.clear();
        m_offset = 0;
        frame.status = FrameStatus::TooLarge;
        return frame;
    }

    // The position after the varint is the prefix size: a length of 300 takes two prefix bytes, so
    // the frame is 302 bytes.
    const int frameSize = input.CurrentPosition() + int(length);
    if (available < frameSize) {
        compact();
        return frame;
    }

    int consumed = 0;
    frame.message.reset(parseDelimited(data, frameSize, &consumed));
    frame.status = frame.message ? FrameStatus::Message : FrameStatus::Malformed;
    frame.size = frameSize;
    // Advances by the announced size, not by consumed, which stays 0 when parsing fails; a
    // malformed frame would otherwise be read again forever.
    m_offset += frameSize;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return frame;
}

void FrameAssembler::clear()
{
    m_buffer.clear();
    m_offset = 0;
    m_failed = false;
}

void FrameAssembler::compact()
{
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
}

} // namespace Internal
} // namespace Tavorin
