// Running a test body as a coroutine on a private io_context.
#pragma once

#include <gtest/gtest.h>

#include "nntp/memory_transport.h"

// ASSERT_* returns with `return`, which a coroutine cannot use.
#define CO_ASSERT_TRUE(cond)                             \
    do {                                                 \
        if (!(cond)) {                                   \
            ADD_FAILURE() << "expected true: " #cond;    \
            co_return;                                   \
        }                                                \
    } while (0)

// Fails and ends the test body when an NntpResult holds an error.
#define CO_ASSERT_OK(result)                                                        \
    do {                                                                            \
        if (!(result)) {                                                            \
            ADD_FAILURE() << #result << " failed: " << (result).error().text();     \
            co_return;                                                              \
        }                                                                           \
    } while (0)

inline void run_test(asio::awaitable<void> body) {
    rv::run_blocking([&]() -> asio::awaitable<int> {
        co_await std::move(body);
        co_return 0;
    }());
}
