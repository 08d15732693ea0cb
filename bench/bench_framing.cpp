// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// parseDelimited and serializeDelimited against the bare protobuf parse and serialise of the
// same messages, side by side in one run. Prints the Google Benchmark report, then RESULT
// lines (tab-separated) that scripts/bench gathers into its table.
#include "framing.h"

#include "QelMessages.pb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using vuk::qel::DeviceMessage;
using vuk::qel::ServerMessage;

const char PushId[] = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
const char ApplicationId[] = "com.example.pushdemo";
const char DeviceIdText[] = "5a3f0c2e9b7d41f8a6e2c4b1d9f07a35";

// Encodes a length as a protobuf varint: seven bits a byte, lowest group first, with the high bit
// set on the bytes that have a successor. 300 becomes AC 02: the first pass emits 0x2C with the
// high bit set and leaves 300 >> 7 = 2, which is below 0x80 and goes out as the last byte. Zero
// skips the loop and still gives one byte.
std::string varint32(std::uint32_t value)
{
    std::string bytes;
    while (value >= 0x80) {
        // The cast keeps the low eight bits, so the higher groups need no masking here; the shift
        // brings them down for the next pass.
        bytes.push_back(char(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(char(value));
    return bytes;
}

// What a device sends in a session: connect, register, activate, ping, confirm.
std::vector<DeviceMessage> deviceMessages()
{
    // The mutable_ calls create the submessage on first use and return the same one afterwards, so
    // two calls on one element fill one request.
    std::vector<DeviceMessage> messages(5);
    messages[0].mutable_connect_device()->set_device_id(DeviceIdText);
    messages[0].mutable_connect_device()->set_version(2);
    messages[1].mutable_registration()->set_application_id(ApplicationId);
    messages[1].mutable_registration()->set_registration_id(ApplicationId);
    for (const char *id : {"reg-1f2e3d4c", "reg-5b6a7988", "reg-c0ffee00"})
        messages[2].mutable_activate_registrations_request()->add_registration_ids(id);
    messages[3].mutable_ping()->set_ping(true);
    messages[4].mutable_confirmation()->set_push_id(PushId);
    return messages;
}

// What the server sends: the four replies and a push with every field set.
std::vector<ServerMessage> serverMessages()
{
    std::vector<ServerMessage> messages(5);
    messages[0].mutable_device_status()->set_device_id(DeviceIdText);
    messages[1].mutable_application_status()->set_application_id(ApplicationId);
    messages[1].mutable_application_status()->set_registration_id(ApplicationId);
    for (const char *id : {"reg-1f2e3d4c", "reg-5b6a7988", "reg-c0ffee00"})
        messages[2]
            .mutable_activate_registrations_response()
            ->add_registrations()
            ->set_registration_id(id);
    messages[3].mutable_pong()->set_pong(true);
    // This points into messages[4], so the vector must not grow while the fields are being set.
    vuk::qel::Push *push = messages[4].mutable_push();
    push->set_push_id(PushId);
    push->set_registration_id(ApplicationId);
    push->set_application_id(ApplicationId);
    push->set_data("{\"order\":4711,\"state\":\"shipped\"}");
    push->set_title("Your order has shipped");
    push->set_message("Order 4711 left the warehouse and arrives tomorrow between 9 and 12.");
    push->set_action("app://orders/4711");
    push->set_image("https://example.com/images/parcel.png");
    push->set_sound("default");
    push->set_category_id(3);
    push->set_priority(1);
    return messages;
}

// On a shared machine other work only ever adds time: the fastest repetition is the figure
// least disturbed by it.
double fastest(const std::vector<double> &values)
{
    // min_element returns end() for an empty range, which must not be dereferenced, hence the
    // separate 0.0.
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The same messages in two encodings, in the same order, so the delimited and the bare parse work
// through identical content.
struct Frames
{
    std::vector<std::string> frames; // prefix and message
    std::vector<std::string> bodies; // message only
    std::int64_t frameBytes = 0;
    // Leaves the prefixes out. The three parse benchmarks all report this count, so their rates
    // differ by time alone.
    std::int64_t bodyBytes = 0;
};

// Built once, on the first call, and kept until the process ends, so the returned reference stays
// valid. The benchmarks call it before their timing loops, which keeps the encoding out of the
// measured time.
const Frames &deviceFrames()
{
    static const Frames frames = [] {
        Frames f;
        for (const DeviceMessage &message : deviceMessages()) {
            const std::string body = message.SerializeAsString();
            f.bodies.push_back(body);
            f.frames.push_back(varint32(std::uint32_t(body.size())) + body);
            f.frameBytes += std::int64_t(f.frames.back().size());
            f.bodyBytes += std::int64_t(body.size());
        }
        return f;
    }();
    return frames;
}

// One iteration parses the whole set of frames. The unique_ptr frees the message at the end of
// each pass, so allocation and release are part of the measured time.
void BM_ParseDelimited(benchmark::State &state)
{
    const Frames &f = deviceFrames();
    for (auto _ : state) {
        for (const std::string &frame : f.frames) {
            int consumed = 0;
            std::unique_ptr<DeviceMessage> message(
                Tavorin::Internal::parseDelimited(frame.data(), int(frame.size()), &consumed));
            // Without these the compiler could treat the results as unused and drop work that is
            // meant to be timed.
            benchmark::DoNotOptimize(message.get());
            benchmark::DoNotOptimize(consumed);
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bodyBytes);
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.frames.size()));
}
// FastestReporter looks for the name "min" among the aggregates, so the two have to change
// together. The statistic is computed over the repetitions of the benchmark.
BENCHMARK(BM_ParseDelimited)->ComputeStatistics("min", fastest);

// The message is built anew on the stack for each body, so nothing is reused from the previous
// parse, but the top-level object costs no heap allocation.
void BM_BareParse(benchmark::State &state)
{
    const Frames &f = deviceFrames();
    for (auto _ : state) {
        for (const std::string &body : f.bodies) {
            DeviceMessage message;
            benchmark::DoNotOptimize(message.ParseFromArray(body.data(), int(body.size())));
            benchmark::DoNotOptimize(&message);
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bodyBytes);
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.bodies.size()));
}
BENCHMARK(BM_BareParse)->ComputeStatistics("min", fastest);

// The bare parse into a heap message, as parseDelimited's owning result needs.
void BM_BareParseHeap(benchmark::State &state)
{
    const Frames &f = deviceFrames();
    for (auto _ : state) {
        for (const std::string &body : f.bodies) {
            // Allocating inside the loop is the point: one heap message is created and released
            // for each body, which BM_BareParse does not pay for.
            auto message = std::make_unique<DeviceMessage>();
            benchmark::DoNotOptimize(message->ParseFromArray(body.data(), int(body.size())));
            benchmark::DoNotOptimize(message.get());
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bodyBytes);
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.bodies.size()));
}
BENCHMARK(BM_BareParseHeap)->ComputeStatistics("min", fastest);

// Sums the encoded sizes without length prefixes. Both serialise benchmarks and main() use it, so
// the figures rest on one byte count.
std::int64_t serverBytes(const std::vector<ServerMessage> &messages)
{
    std::int64_t bytes = 0;
    for (const ServerMessage &message : messages)
        bytes += std::int64_t(message.ByteSizeLong());
    return bytes;
}

void BM_SerializeDelimited(benchmark::State &state)
{
    // Built before the loop, so filling in the fields is not timed.
    const std::vector<ServerMessage> messages = serverMessages();
    for (auto _ : state) {
        for (const ServerMessage &message : messages) {
            // A fresh string for each message, as in BM_BareSerialize, so both sides pay for their
            // own output buffer.
            std::string frame = Tavorin::Internal::serializeDelimited(message);
            benchmark::DoNotOptimize(frame.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * serverBytes(messages));
    state.SetItemsProcessed(state.iterations() * std::int64_t(messages.size()));
}
BENCHMARK(BM_SerializeDelimited)->ComputeStatistics("min", fastest);

void BM_BareSerialize(benchmark::State &state)
{
    const std::vector<ServerMessage> messages = serverMessages();
    for (auto _ : state) {
        for (const ServerMessage &message : messages) {
            std::string body = message.SerializeAsString();
            benchmark::DoNotOptimize(body.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * serverBytes(messages));
    state.SetItemsProcessed(state.iterations() * std::int64_t(messages.size()));
}
BENCHMARK(BM_BareSerialize)->ComputeStatistics("min", fastest);

// Keeps the fastest of every benchmark's repetitions (CPU time per iteration, ns).
class FastestReporter : public benchmark::ConsoleReporter
{
public:
    // Sorts the results before the console output: "min" aggregates go to bestTimes, and plain
    // runs, which arrive when no aggregates replace them, go to singles. Of several plain runs
    // with one name the last stays.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // function_name is the registered name without the suffix that the report adds for
            // aggregates, so time() can be asked for "BM_BareParse" as it stands.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                bestTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                singles[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        // The base class prints the table; without this call the results would be collected but
        // not shown.
        ConsoleReporter::ReportRuns(runs);
    }

    // Prefers the aggregate and falls back to a single run. A benchmark that did not run, for
    // instance because a filter left it out, gives 0.0, and printResult then prints no line for
    // it.
    double time(const std::string &name) const
    {
        const auto best = bestTimes.find(name);
        if (best != bestTimes.end())
            return best->second;
        const auto single = singles.find(name);
        return single != singles.end() ? single->second : 0.0;
    }

    std::map<std::string, double> bestTimes;
    std::map<std::string, double> singles;
};

void printResult(const char *figure, double oursNs, double baselineNs, const char *baselineName,
                 std::int64_t bytesPerIteration, bool target = true)
{
    if (oursNs <= 0 || baselineNs <= 0)
        return;
    // Bytes per nanosecond times 1000 is MB/s: 500 bytes in 250 ns are 2 bytes/ns, or 2000 MB/s.
    const double oursMBs = double(bytesPerIteration) / oursNs * 1e3;
    const double baselineMBs = double(bytesPerIteration) / baselineNs * 1e3;
    // Both sides handle the same bytes, so the times suffice. With a baseline of 190 ns, 200 ns
    // for ours gives 0.95 and is met, while 250 ns gives 0.76 and is not.
    const double ratio = baselineNs / oursNs; // throughput, ours over the baseline
    // The unrounded ratio is compared: 0.8996 prints as 0.900 and is still NOT MET.
    const char *verdict = !target ? "-" : ratio >= 0.90 ? "met" : "NOT MET";
    std::printf("RESULT\t%s\t%.0f MB/s\t%s %.0f MB/s\t%.3f\t%s\t%s\n", figure, oursMBs,
                baselineName, baselineMBs, ratio, target ? "throughput ratio >= 0.90" : "-",
                verdict);
}

} // namespace

int main(int argc, char **argv)
{
    // Defaults that give stable figures; flags given on the command line come later and win.
    std::vector<char *> args{argv[0]};
    // The flags are named strings because args holds pointers into them, and Initialize takes
    // writable char pointers; they must outlive that call.
    std::string repetitions = "--benchmark_repetitions=20";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string minTime = "--benchmark_min_time=0.1";
    std::string color = "--benchmark_color=false";
    for (std::string *flag : {&repetitions, &interleave, &aggregates, &minTime, &color})
        args.push_back(flag->data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    // Initialize removes the flags it knows and lowers count, so whatever remains afterwards is
    // unrecognised and ends the run with 1.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    std::printf("\n");

    const std::int64_t parseBytes = deviceFrames().bodyBytes;
    const std::int64_t serializeBytes = serverBytes(serverMessages());
    // Passed with target false: the stack baseline avoids the heap message that parseDelimited
    // returns, so this row is informative and carries no verdict. The next row, against the heap
    // baseline, is the one that is judged.
    printResult("framing: parseDelimited", reporter.time("BM_ParseDelimited"),
                reporter.time("BM_BareParse"), "bare ParseFromArray", parseBytes, false);
    printResult("framing: parseDelimited (heap baseline)", reporter.time("BM_ParseDelimited"),
                reporter.time("BM_BareParseHeap"), "bare new+ParseFromArray", parseBytes);
    printResult("framing: serializeDelimited", reporter.time("BM_SerializeDelimited"),
                reporter.time("BM_BareSerialize"), "bare SerializeAsString", serializeBytes);
    return 0;
}
