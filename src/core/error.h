// The error of every step of the background core. Its text is what the user
// finally reads in an error event or a notice.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "nntp/client.h"
#include "store/store.h"

namespace rv {

struct CoreError {
    struct Nntp {
        NntpError error;
    };
    struct Store {
        StoreError error;
    };
    struct UnknownServer {
        std::string server;
    };
    struct Message {
        std::string text;
    };
    using Kind = std::variant<Nntp, Store, UnknownServer, Message>;

    Kind kind;

    template <typename T>
        requires std::is_constructible_v<Kind, T&&>
    CoreError(T&& v) : kind(std::forward<T>(v)) {}
    // An NNTP or store error converts without further wording.
    CoreError(NntpError error) : kind(Nntp{std::move(error)}) {}
    CoreError(StoreError error) : kind(Store{std::move(error)}) {}

    template <typename T>
    bool is() const { return std::holds_alternative<T>(kind); }
    template <typename T>
    const T* get() const { return std::get_if<T>(&kind); }

    // "unknown server 'news'", the carried error's own text, or the message.
    std::string text() const;
};

}  // namespace rv
