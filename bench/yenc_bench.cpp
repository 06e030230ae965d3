// Speed of yEnc decoding and encoding over a 50 MB file, the size of a
// typical large binary post.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <fmt/format.h>

#include "message/binary.h"

namespace {

// 50u << 20 is 52,428,800 bytes, a multiple of 8, so the eight-byte fill in file() reaches the
// last byte.
constexpr std::size_t file_size = 50u << 20;
constexpr std::size_t part_size = 768000;  // a common part size of posting programs

// Built on the first call and kept for the whole run, so the benchmarks share one input. The fixed
// seed gives the same bytes on every run, which keeps results comparable.
const std::string& file() {
    static const std::string data = [] {
        std::string d(file_size, '\0');
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i + 8 <= d.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(d.data() + i, &v, 8);
        }
        return d;
    }();
    return data;
}

const std::string& single_part_body() {
    static const std::string body = rv::binary::encode_yenc("bench.bin", file());
    return body;
}

// The file as numbered parts, all in one body, as the core hands over a
// multi-part post whose articles it joined.
const std::string& multi_part_body() {
    // Each part is encoded on its own as a single-part block, whose header and trailer are then
    // replaced by multi-part ones around the same data lines.
    static const std::string body = [] {
        const std::string& f = file();
        // Rounds up so that a short last part is counted: 52,428,800 / 768,000 gives 69 parts, the
        // last holding 204,800 bytes.
        const std::uint32_t total = static_cast<std::uint32_t>((f.size() + part_size - 1) / part_size);
        const std::uint32_t file_crc = rv::binary::crc32(f);
        std::string out;
        for (std::uint32_t part = 1; part <= total; ++part) {
            const std::size_t from = (part - 1) * part_size;
            const std::size_t to = std::min(f.size(), from + part_size);
            const std::string_view chunk = std::string_view(f).substr(from, to - from);
            const std::string block = rv::binary::encode_yenc("bench.bin", chunk);
            // Relies on encode_yenc writing exactly one header line before the data. A second one
            // would be copied into the part as if it were data.
            const std::size_t data_at = block.find("\r\n") + 2;
            const std::size_t end_at = block.rfind("=yend");
            // The =ypart offsets count from 1 and include the end, hence from + 1 but plain to:
            // part 1 is 1 to 768000, part 2 starts at 768001. The size in =ybegin is the whole
            // file's, the one in =yend the part's.
            out += fmt::format("=ybegin part={} total={} line=128 size={} name=bench.bin\r\n=ypart begin={} end={}\r\n",
                               part, total, f.size(), from + 1, to);
            out.append(block, data_at, end_at - data_at);
            out += fmt::format("=yend size={} part={} pcrc32={:08x} crc32={:08x}\r\n", chunk.size(), part,
                               rv::binary::crc32(chunk), file_crc);
        }
        return out;
    }();
    return body;
}

// Looks only at the attachment count, the length and the damage flag, so it adds next to nothing
// to the timed loop. The bytes themselves are not compared.
void check(const rv::binary::Extracted& r, benchmark::State& state) {
    if (r.attachments.size() != 1 || r.attachments[0].data.size() != file_size || r.attachments[0].damage) {
        state.SkipWithError("decoding went wrong");
    }
}

void BM_ExtractSinglePart(benchmark::State& state) {
    // Fetched before the loop so that generating and encoding the file stays out of the timing.
    const std::string& body = single_part_body();
    for (auto _ : state) {
        auto r = rv::binary::extract_binaries(body);
        benchmark::DoNotOptimize(r);
        check(r, state);
    }
    // The rate counts encoded bytes read, line ends and header lines included, whereas
    // BM_EncodeYenc counts raw file bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ExtractSinglePart)->Unit(benchmark::kMillisecond);

void BM_ExtractMultiPart(benchmark::State& state) {
    const std::string& body = multi_part_body();
    for (auto _ : state) {
        auto r = rv::binary::extract_binaries(body);
        benchmark::DoNotOptimize(r);
        check(r, state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ExtractMultiPart)->Unit(benchmark::kMillisecond);

void BM_EncodeYenc(benchmark::State& state) {
    const std::string& f = file();
    for (auto _ : state) {
        auto out = rv::binary::encode_yenc("bench.bin", f);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_EncodeYenc)->Unit(benchmark::kMillisecond);

// Reference points: zlib's CRC-32 alone, and a plain byte-by-byte decoding
// loop over the same body.
void BM_Crc32(benchmark::State& state) {
    const std::string& f = file();
    for (auto _ : state) benchmark::DoNotOptimize(rv::binary::crc32(f));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

void BM_NaiveDecodeLoop(benchmark::State& state) {
    const std::string& body = single_part_body();
    // Each input character yields at most one output byte, so the body's length is always enough.
    std::string out(body.size(), '\0');
    for (auto _ : state) {
        char* o = out.data();
        bool escaped = false;
        for (const char ch : body) {
            if (ch == '\n' || ch == '\r') {
                escaped = false;
            } else if (!escaped && ch == '=') {
                escaped = true;
            } else {
                *o++ = static_cast<char>(ch - (escaped ? 106 : 42));
                escaped = false;
            }
        }
        benchmark::DoNotOptimize(o);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NaiveDecodeLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
