/*
 * Tests DeflateStream from both ends of the wire, with plain zlib playing the server and a
 * MemoryTransport in place of the socket. For reads, a test queues compressed chunks in the memory
 * transport and drains the stream; for writes, it sends text and inflates what reached `written`.
 * A Fixture ties the parts together: the stream owns the transport, while a raw pointer to it lets
 * the test inspect wire bytes and read counts. The byte totals come through a shared stats object
 * that is attached before any traffic flows.
 */
#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "nntp/deflate.h"
#include "nntp/memory_transport.h"

using namespace rv;

namespace {

// Raw DEFLATE of `pieces`, each piece sync-flushed, as a server would send.
std::string compress_pieces(const std::vector<std::string>& pieces, bool finish = false) {
    z_stream s{};
    // Negative window bits select raw DEFLATE, with no zlib header or checksum around it, so the
    // reading side must be set up with -15 as well.
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto& p = pieces[i];
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
        s.avail_in = static_cast<uInt>(p.size());
        // Z_FINISH may only go with the last piece, since zlib takes no more input after it. A
        // sync flush instead ends the piece on a byte boundary, so it can be decoded at once and
        // the stream stays open.
        int mode = finish && i + 1 == pieces.size() ? Z_FINISH : Z_SYNC_FLUSH;
        // A completely filled buffer means deflate may still hold output, so it is called again
        // with the same mode until some room is left over.
        do {
            char buf[4096];
            s.next_out = reinterpret_cast<Bytef*>(buf);
            s.avail_out = sizeof buf;
            deflate(&s, mode);
            out.append(buf, sizeof buf - s.avail_out);
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    return out;
}

// A raw inflater fed the client's output piece by piece.
struct Inflater {
    // One state serves all feed() calls: later output may refer back to bytes of earlier pieces,
    // which a fresh inflater would not know.
    z_stream s{};
    Inflater() { inflateInit2(&s, -15); }
    ~Inflater() { inflateEnd(&s); }
    std::string feed(std::string_view in) {
        std::string out;
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        s.avail_in = static_cast<uInt>(in.size());
        do {
            char buf[4096];
            s.next_out = reinterpret_cast<Bytef*>(buf);
            s.avail_out = sizeof buf;
            int r = inflate(&s, Z_SYNC_FLUSH);
            out.append(buf, sizeof buf - s.avail_out);
            // Besides the end of the stream and real errors, this catches Z_BUF_ERROR, which zlib
            // returns when the last round filled `buf` exactly and nothing remains.
            if (r != Z_OK) break;
        } while (s.avail_out == 0);
        return out;
    }
};

struct Fixture {
    // Borrowed from `stream`, which owns the transport; valid only as long as the stream lives.
    MemoryTransport* mem;
    std::unique_ptr<DeflateStream> stream;
    std::shared_ptr<SharedCompressionStats> stats = std::make_shared<SharedCompressionStats>();
    Fixture() {
        auto m = std::make_unique<MemoryTransport>();
        mem = m.get();
        stream = std::make_unique<DeflateStream>(std::move(m));
        stream->attach_stats(stats);
    }
    // Reads everything until the end of the stream or an error.
    IoResult<std::string> read_all(std::size_t room) {
        // The coroutine uses the lambda's captures, so the lambda must outlive it. It does: the
        // temporary lasts to the end of this statement, and run_blocking returns only once the
        // coroutine is done.
        return run_blocking([&]() -> asio::awaitable<IoResult<std::string>> {
            std::string out;
            std::vector<char> buf(room);
            while (true) {
                auto n = co_await stream->read_some(buf);
                if (!n) co_return std::unexpected(n.error());
                if (*n == 0) co_return out;
                out.append(buf.data(), *n);
            }
        }());
    }
    IoResult<void> send(std::string_view data) {
        return run_blocking([&]() -> asio::awaitable<IoResult<void>> {
            // The count needs no check against data.size() because write_some takes all its input.
            // The flush is what puts a short command on the wire.
            auto n = co_await stream->write_some(data);
            if (!n) co_return std::unexpected(n.error());
            co_return co_await stream->flush();
        }());
    }
};

// Repetitive on purpose of size: 300 similar lines, such as number 2 with "Subject 14" and
// "<2@x>", inflate to far more text than the wire carries.
std::string sample_reply() {
    std::string r = "224 Overview information follows\r\n";
    for (int i = 0; i < 300; ++i)
        r += std::to_string(i) + "\tSubject " + std::to_string(i * 7) + "\tx@y\tdate\t<" + std::to_string(i) +
             "@x>\t\t100\t10\r\n";
    return r + ".\r\n";
}

}  // namespace

TEST(DeflateStream, EachCommandIsSyncFlushed) {
    Fixture f;
    Inflater server;
    std::size_t seen = 0;
    for (std::string_view cmd : {"CAPABILITIES\r\n", "GROUP misc.test\r\n", "OVER 1-5\r\n"}) {
        ASSERT_TRUE(f.send(cmd));
        // Equal sizes show that the inner stream was flushed after the last byte was written to
        // it.
        EXPECT_EQ(f.mem->flushed.size(), f.mem->written.size());
        // Only the bytes added since the last command are fed, so the command must be decodable
        // without anything that follows.
        EXPECT_EQ(server.feed(std::string_view(f.mem->written).substr(seen)), cmd);
        seen = f.mem->written.size();
    }
    auto st = f.stats->snapshot();
    EXPECT_EQ(st.written_plain, 14u + 17u + 10u);
    EXPECT_EQ(st.written_compressed, f.mem->written.size());
}

TEST(DeflateStream, ReadsAnyChunking) {
    const std::string reply = sample_reply();
    const std::string wire = compress_pieces({"200 hi\r\n", reply});
    // Tries chunk sizes 1 to 64 one by one, then 161, 258 and so on up to the wire length, to
    // split the data at many different places.
    for (std::size_t chunk = 1; chunk <= wire.size(); chunk += (chunk < 64 ? 1 : 97)) {
        for (std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
            Fixture f;
            for (std::size_t i = 0; i < wire.size(); i += chunk) f.mem->chunks.push_back(wire.substr(i, chunk));
            auto got = f.read_all(room);
            ASSERT_TRUE(got) << chunk;
            ASSERT_EQ(*got, "200 hi\r\n" + reply) << "chunk " << chunk << " room " << room;
            auto st = f.stats->snapshot();
            // Totals are published with inflated output, so the empty block
            // that ends the last sync flush may not be counted yet.
            EXPECT_LE(st.read_compressed, wire.size());
            // A sync flush ends in an empty stored block: three header bits, padding, then four
            // length bytes. That is at most five bytes not yet counted.
            EXPECT_GE(st.read_compressed + 5, wire.size());
            EXPECT_EQ(st.read_inflated, got->size());
        }
    }
}

TEST(DeflateStream, DecodesEachPartAsSoonAsPossible) {
    Fixture f;
    const std::string wire = compress_pieces({"200 first\r\n", "211 second\r\n"});
    // Deflate gives the same output for the same input, so `first` is exactly the start of `wire`
    // up to the first sync flush, and the cut falls on that boundary.
    const std::string first = compress_pieces({"200 first\r\n"});
    f.mem->chunks = {first, wire.substr(first.size())};
    std::vector<char> buf(8192);
    auto n = run_blocking(f.stream->read_some(buf));
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf.data(), *n), "200 first\r\n");
    EXPECT_EQ(f.mem->chunks.size(), 1u);  // the second part was not needed yet
}

TEST(DeflateStream, LargeReplyOverSmallBufferReadsInnerOnce) {
    Fixture f;
    const std::string reply = sample_reply();
    f.mem->chunks = {compress_pieces({reply})};
    std::vector<char> buf(100);
    std::string got;
    // Stops by size and not at a zero read, because asking for more than the reply would cause
    // another inner read and spoil the count below.
    while (got.size() < reply.size()) {
        auto n = run_blocking(f.stream->read_some(buf));
        ASSERT_TRUE(n && *n > 0);
        got.append(buf.data(), *n);
    }
    EXPECT_EQ(got, reply);
    EXPECT_EQ(f.mem->reads, 1);
}

TEST(DeflateStream, BigWriteIsHeldUntilFlush) {
    Fixture f;
    std::mt19937 rng(7);
    std::string big(200000, '\0');
    // Random letters hold about 4.7 bits each, so 200000 of them need some 117000 compressed
    // bytes, well above the 65536 threshold. The fixed seed keeps the data the same in each run.
    for (auto& c : big) c = static_cast<char>('a' + rng() % 26);
    auto n = run_blocking(f.stream->write_some(big));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, big.size());
    EXPECT_TRUE(f.mem->written.empty());
    EXPECT_EQ(f.stats->snapshot().written_plain, 0u);  // published at the flush
    // More than 65536 compressed bytes are pending: the next write sends them first.
    ASSERT_TRUE(run_blocking(f.stream->write_some(std::string_view("tail"))));
    EXPECT_FALSE(f.mem->written.empty());
    // Set only now, so the flush must loop over many short inner writes.
    f.mem->write_limit = 1000;  // a slow inner stream still gets everything
    ASSERT_TRUE(run_blocking(f.stream->flush()));
    Inflater server;
    EXPECT_EQ(server.feed(f.mem->written), big + "tail");
    EXPECT_EQ(f.stats->snapshot().written_plain, big.size() + 4);
}

TEST(DeflateStream, CorruptDataFails) {
    Fixture f;
    // The low three bits of the first byte announce block type 3, which DEFLATE reserves, so
    // inflating fails at once.
    f.mem->chunks = {std::string("\xff\xff\xff\xff garbage", 12)};
    auto got = f.read_all(8192);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().starts_with("compressed data: ")) << got.error().text();
    EXPECT_EQ(got.error().code, std::make_error_code(std::errc::illegal_byte_sequence));
}

TEST(DeflateStream, InnerEndMidReplyGivesWhatArrivedThenEnd) {
    Fixture f;
    const std::string reply = sample_reply();
    const std::string wire = compress_pieces({reply});
    // The cut leaves the compressed data unfinished. That is reported as a normal end after the
    // decodable part, not as an error.
    f.mem->chunks = {wire.substr(0, wire.size() / 2)};
    auto got = f.read_all(8192);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->empty());
    EXPECT_LT(got->size(), reply.size());
    EXPECT_EQ(*got, reply.substr(0, got->size()));
}

TEST(DeflateStream, EndOfCompressedStream) {
    Fixture f;
    // The final block ends the stream, so the bytes behind it must neither appear in the output
    // nor count as corrupt data.
    f.mem->chunks = {compress_pieces({"205 bye\r\n"}, true) + "trailing"};
    auto got = f.read_all(8192);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "205 bye\r\n");
}

TEST(DeflateStream, ZeroLengthInnerWriteFails) {
    Fixture f;
    // The transport now accepts zero bytes per write; a send loop that took this for progress
    // would never end.
    f.mem->write_limit = 0;
    auto r = f.send("QUIT\r\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), write_zero_error().text());
}
