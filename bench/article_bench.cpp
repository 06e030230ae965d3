// Parsing whole articles: a typical 3 KB text article and a 1 MB multipart
// article with base64 attachments.
#include <benchmark/benchmark.h>

#include <string>

#include "message/article.h"

namespace {

// Both builders start from this shared header block and append their own content headers and body;
// each benchmark builds its article once, outside the timed loop, and parses that same string on
// every pass. The block stops after its last header, without the empty line that closes a header
// section, so a builder has to add that line itself.
const char* const k_headers =
    "Path: news.example.net!feeder.example.com!news.example.org!not-for-mail\r\n"
    "From: Alice Example <alice@example.org>\r\n"
    "Newsgroups: comp.lang.c++,comp.programming\r\n"
    "Subject: Re: =?UTF-8?Q?Why_is_my_loop_slow=3F_=E2=80=93_a_question?=\r\n"
    "Date: Tue, 15 Dec 2026 09:14:03 +0100\r\n"
    "Organization: Example Org\r\n"
    "Lines: 60\r\n"
    "Message-ID: <slow-loop.42@example.org>\r\n"
    "References: <q1@example.com> <q2@example.net> <q3@example.org>\r\n"
    " <q4@example.com> <q5@example.net>\r\n"
    "NNTP-Posting-Host: 192.0.2.17\r\n"
    "X-Trace: news.example.org 1797322443 12345 192.0.2.17 (15 Dec 2026 08:14:03 GMT)\r\n"
    "X-Complaints-To: abuse@example.org\r\n"
    "User-Agent: Something/1.0\r\n"
    "Xref: news.example.net comp.lang.c++:123456 comp.programming:654321\r\n";

std::string text_article() {
    std::string a = k_headers;
    a += "Content-Type: text/plain; charset=UTF-8; format=flowed\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // With format=flowed, the space before the line break marks a line that continues on the next.
    const std::string line = "> Quoted text of the earlier post, one line of a typical reply – café. \r\n";
    while (a.size() < 3000) a += line;
    return a;
}

// Text shaped like base64, in lines of 76 characters. Whole groups of three bytes become four
// characters and a remainder is dropped, so no padding arises: 250,000 bytes give 333,332
// characters, that is 4,385 full lines and one of 72.
std::string base64_lines(std::size_t bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t chars = bytes / 3 * 4;
    unsigned seed = 12345;
    for (std::size_t i = 0; i < chars; ++i) {
        // Unsigned overflow wraps, as this generator needs. The index comes from bits 16 to 21
        // because the lowest bits repeat after short cycles.
        seed = seed * 1103515245u + 12345u;
        out.push_back(alphabet[(seed >> 16) & 63]);
        if (i % 76 == 75) out += "\r\n";
    }
    out += "\r\n";
    return out;
}

std::string multipart_article() {
    std::string a = k_headers;
    a += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=_Ravlo_bench\"\r\n\r\n"
         "This is a message with attachments in MIME format.\r\n\r\n"
         "--=_Ravlo_bench\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (int i = 0; i < 40; ++i) a += "Pictures from the trip to K=C3=B6ln, see the attachments.\r\n";
    for (int i = 0; i < 3; ++i) {
        a += "--=_Ravlo_bench\r\nContent-Type: image/jpeg; name=\"photo" + std::to_string(i) +
             ".jpg\"\r\nContent-Disposition: attachment; filename=\"photo" + std::to_string(i) +
             ".jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        // Each call adds 342,104 bytes including line breaks, so the three attachments alone pass
        // 1,000,000 bytes. Their contents are identical, since the seed is fixed.
        a += base64_lines(250'000);
    }
    a += "--=_Ravlo_bench--\r\n";
    return a;
}

void BM_ParseTextArticle(benchmark::State& state) {
    const std::string raw = text_article();
    // The result is a temporary, so destroying it counts towards each pass too.
    for (auto _ : state) benchmark::DoNotOptimize(rv::article::parse_article(raw));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
    state.counters["article_bytes"] = static_cast<double>(raw.size());
}
BENCHMARK(BM_ParseTextArticle);

void BM_ParseMultipartArticle(benchmark::State& state) {
    const std::string raw = multipart_article();
    for (auto _ : state) benchmark::DoNotOptimize(rv::article::parse_article(raw));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
    state.counters["article_bytes"] = static_cast<double>(raw.size());
}
BENCHMARK(BM_ParseMultipartArticle);

}  // namespace

BENCHMARK_MAIN();
