// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QByteArray>

#include <memory>

namespace vuk {
namespace qel {
class DeviceMessage;
} // namespace qel
} // namespace vuk

namespace Tavorin {
namespace Internal {

// Collects the bytes of one connection and cuts them into frames: a read may hold part of
// a frame, one frame or several. After each append(), call takeFrame() until it returns
// Incomplete or TooLarge. It yields, in order:
// - Message: a whole frame holding a valid DeviceMessage (frame.message set);
// - Malformed: a whole frame (prefix plus announced length) whose message part does not
//   parse; it is dropped and the next frame follows;
// - Incomplete: no whole frame yet; the bytes are kept for the next append();
// - TooLarge: the prefix announces more than maxMessageSize bytes, or is no varint within
//   ten bytes. No frame boundary can be found after that: the stream is unusable, every
//   later takeFrame() returns TooLarge and the connection should be closed.
enum class FrameStatus { Message, Malformed, Incomplete, TooLarge };

struct Frame
{
    Frame();
    Frame(Frame &&other) noexcept;
    Frame &operator=(Frame &&other) noexcept;
    ~Frame();

    FrameStatus status = FrameStatus::Incomplete;
    std::unique_ptr<vuk::qel::DeviceMessage> message; // only for Message
    int size = 0; // bytes the frame took (prefix and message); 0 for Incomplete and TooLarge
};

class FrameAssembler
{
public:
    static const int DefaultMaxMessageSize = 1024 * 1024;

    explicit FrameAssembler(int maxMessageSize = DefaultMaxMessageSize);

    void append(const QByteArray &bytes);
    void append(const char *data, int size);
    Frame takeFrame();

    // Bytes received and not yet taken as frames.
    int bufferedSize() const { return m_buffer.size() - m_offset; }
    bool hasFailed() const { return m_failed; }
    int maxMessageSize() const { return m_maxMessageSize; }
    void clear();

private:
    void compact();

    QByteArray m_buffer;
    int m_offset = 0;
    int m_maxMessageSize = DefaultMaxMessageSize;
    bool m_failed = false;
};

} // namespace Internal
} // namespace Tavorin
