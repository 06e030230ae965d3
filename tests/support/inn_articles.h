// Reading an article straight from the private INN server, to see what a
// post really left there.
#pragma once

#include <chrono>
#include <string>

#include "nntp/client.h"
#include "nntp/memory_transport.h"
#include "support/inn_harness.h"

namespace rv::harness {

// The whole article as the server gives it, lines joined with CR LF; empty
// when the server does not give it.
inline std::string fetch_article(const std::string& id) {
    return run_blocking([](std::string id) -> asio::awaitable<std::string> {
        ConnectOptions o;
        o.host = "127.0.0.1";
        o.port = inn().plain_port;
        o.compress = false;
        o.timeout = std::chrono::seconds(20);
        auto c = co_await Client::connect(o);
        if (!c) co_return std::string();
        auto r = co_await c->command("ARTICLE " + id);
        if (!r || r->code != 220) co_return std::string();
        auto lines = co_await c->read_multiline();
        if (!lines) co_return std::string();
        std::string text;
        for (const auto& line : *lines) text += line + "\r\n";
        co_return text;
    }(id));
}

}  // namespace rv::harness
