// Search indexing of the article texts stored without their words in the
// index (texts stored before the index existed, or whose indexing failed
// when they were fetched). Runs once per start of the core, in batches of
// 200, and only logs its failure: nobody waits for it.
#include "core/worker.h"

#include "base/log.h"

namespace rv::worker {

namespace {

void log_failure(std::string_view text) {
    log::get("rv_core::worker")->warn("indexing stored articles for search: {}", log::escape_for_log(text));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_bodies_for_index(
    std::vector<std::pair<std::string, std::string>> bodies, const BodyParser& body_of) {
    std::vector<std::pair<std::string, std::string>> texts;
    texts.reserve(bodies.size());
    for (auto& [id, raw] : bodies) {
        std::string body;
        // One text the parser cannot take must not hold the others back for
        // good: it goes into the index without words, so it counts as done.
        try {
            body = body_of(raw);
        } catch (...) {
            log::get("rv_core::worker")
                ->warn("stored article {} could not be parsed for search, indexed without its text: {}",
                       log::escape_for_log(id), log::escape_for_log(exception_text(std::current_exception())));
            body.clear();
        }
        std::string().swap(raw);  // free each raw text once parsed
        texts.emplace_back(std::move(id), std::move(body));
    }
    return texts;
}

asio::awaitable<void> index_bodies(std::shared_ptr<WorkerContext> ctx) {
    for (;;) {
        auto batch = co_await db_unindexed_bodies(*ctx);
        if (!batch) {
            log_failure(batch.error().text());
            co_return;
        }
        if (batch->empty()) co_return;
        auto texts = co_await parse_bodies_step(*ctx, std::move(*batch));
        if (!texts) {
            log_failure(texts.error());
            co_return;
        }
        auto indexed = co_await db_index_bodies(*ctx, std::move(*texts));
        if (!indexed) {
            log_failure(indexed.error().text());
            co_return;
        }
    }
}

}  // namespace rv::worker
