// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// The per-connection frame assembly: a byte stream cut into arbitrary reads must give the
// same frames as the whole stream in one read, and the buffer must stay bounded.
//
// Input: byte 0 picks the largest message (bits 4-5) and the number of read sizes that
// follow (bits 0-3); then those read sizes (1 to 256 bytes each, used in turn); then the
// stream. With no read sizes the stream arrives in one read.
#include "frameassembler.h"

#include "QelMessages.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Tavorin::Internal::Frame;
using Tavorin::Internal::FrameAssembler;
using Tavorin::Internal::FrameStatus;

namespace {

const int MaxPrefixBytes = 10;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_frame_assembler: %s\n", what);
        std::abort();
    }
}

struct Seen
{
    FrameStatus status;
    int size;
    std::string message;

    bool operator==(const Seen &other) const
    {
        return status == other.status && size == other.size && message == other.message;
    }
};

// Takes every frame that is ready; stops at Incomplete, or at the first TooLarge.
void drain(FrameAssembler &assembler, std::vector<Seen> &seen, bool &failed)
{
    for (;;) {
        const int before = assembler.bufferedSize();
        Frame frame = assembler.takeFrame();
        switch (frame.status) {
        case FrameStatus::Incomplete:
            check(frame.size == 0 && !frame.message, "an incomplete frame carries data");
            check(assembler.bufferedSize() == before, "an incomplete frame lost bytes");
            check(before < assembler.maxMessageSize() + MaxPrefixBytes,
                  "more bytes buffered than one frame can take");
            return;
        case FrameStatus::TooLarge:
            check(!frame.message, "a frame that is too large carries a message");
            check(assembler.hasFailed(), "too large without the failed state");
            check(assembler.bufferedSize() == 0, "the buffer is kept after a failure");
            check(assembler.takeFrame().status == FrameStatus::TooLarge,
                  "the failed state does not last");
            seen.push_back({FrameStatus::TooLarge, 0, std::string()});
            failed = true;
            return;
        case FrameStatus::Message:
        case FrameStatus::Malformed:
            check((frame.status == FrameStatus::Message) == bool(frame.message),
                  "message presence does not match the status");
            check(frame.size > 0 && frame.size <= before, "frame size out of range");
            check(assembler.bufferedSize() == before - frame.size,
                  "the buffer did not shrink by the frame");
            seen.push_back({frame.status, frame.size,
                            frame.message ? frame.message->SerializeAsString() : std::string()});
            break;
        }
    }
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
    if (size == 0 || size > (1u << 20))
        return 0;
    static const int maxSizes[] = {16, 256, 4096, FrameAssembler::DefaultMaxMessageSize};
    const int maxMessageSize = maxSizes[(data[0] >> 4) & 3];
    const std::size_t readSizeCount = data[0] & 15;
    if (size < 1 + readSizeCount)
        return 0;
    std::vector<int> readSizes;
    for (std::size_t i = 0; i < readSizeCount; ++i)
        readSizes.push_back(int(data[1 + i]) + 1);
    const char *stream = reinterpret_cast<const char *>(data) + 1 + readSizeCount;
    const int streamSize = int(size - 1 - readSizeCount);

    std::vector<Seen> whole;
    bool wholeFailed = false;
    FrameAssembler one(maxMessageSize);
    one.append(stream, streamSize);
    drain(one, whole, wholeFailed);

    std::vector<Seen> pieces;
    bool piecesFailed = false;
    FrameAssembler chunked(maxMessageSize);
    int offset = 0;
    for (std::size_t i = 0; offset < streamSize && !piecesFailed; ++i) {
        const int readSize = readSizes.empty() ? streamSize : readSizes[i % readSizes.size()];
        const int n = std::min(readSize, streamSize - offset);
        chunked.append(stream + offset, n);
        offset += n;
        drain(chunked, pieces, piecesFailed);
    }
    if (piecesFailed) {
        chunked.append(stream, streamSize);
        check(chunked.bufferedSize() == 0, "bytes are taken after a failure");
    }

    check(wholeFailed == piecesFailed, "one read and many reads disagree on failure");
    check(whole == pieces, "one read and many reads give different frames");
    if (!wholeFailed)
        check(one.bufferedSize() == chunked.bufferedSize(), "different bytes left over");

    chunked.clear();
    check(chunked.bufferedSize() == 0 && !chunked.hasFailed(), "clear does not reset");
    return 0;
}
