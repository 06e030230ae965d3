// A synthetic group shaped like a busy real one, shared by the benches that
// load, thread and sort a large group.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/store.h"

namespace rv::bench {

// What sets one bench's group apart from another's.
struct BusyGroupShape {
    // Addresses and Message-IDs spread over several real-looking domains
    // (otherwise one each).
    bool varied_domains = true;
    // One article in a hundred flagged.
    bool some_flagged = false;
};

// Names and subjects arrive RFC 2047 encoded from many posters and are
// stored decoded, so a good share of them hold UTF-8 beyond ASCII.
inline constexpr const char* first_names[] = {"Jürgen", "José", "Anna", "Łukasz", "Peter", "Françoise", "田中",
                                              "John",   "Søren", "Mary", "Ольга",  "Robert", "Zoë",      "Kim"};
inline constexpr const char* last_names[] = {"Müller", "García", "Smith", "Kowalski", "Johansson", "Dupont", "太郎",
                                             "Brown",  "Nørgaard", "Jones", "Иванова", "Wilson", "O'Brien", "Lee"};
inline constexpr const char* domains[] = {"news.individual.net", "mid.example-isp.co.uk", "googlegroups.com",
                                          "reader.eternal-september.org", "posting.example.de", "localhost.localdomain"};
inline constexpr const char* topics[] = {
    "Kernel build fails with new compiler – any ideas?",
    "Überlegungen zur Rechtschreibreform (war: Re: Schule)",
    "[ANN] Release 2.4 of the widget toolkit, now with themes",
    "Ça marche pas : problème de réseau après la mise à jour",
    "Question about the binary search tree implementation in chapter 7",
    "日本語のテキストの文字化けについて",
    "OT: best coffee grinder for espresso under $200?",
    "Why does my program crash when freeing the list twice",
};

inline std::string random_token(std::mt19937_64& rng, std::size_t length) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    for (std::size_t k = 0; k < length; ++k) out += alphabet[rng() % (sizeof alphabet - 1)];
    return out;
}

// `n` articles, numbered from 1: a sixth start a thread, the rest reply to
// a recent article of a live thread with its References chain (trimmed to
// 21 like newsreaders do), deep discussions run to 150 articles;
// Message-IDs as long as real ones, 60% read, and about a tenth of the
// referenced parents have expired from the server (they stay referenced by
// their replies).
inline std::vector<ArticleSummary> make_busy_group(std::size_t n, BusyGroupShape shape = {}) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::size_t total = n + n / 10;
    std::vector<ArticleSummary> all(total);
    std::vector<std::size_t> topic_of(total);
    std::vector<std::size_t> thread_size;
    std::vector<std::string> names;
    std::vector<std::string> addresses;
    for (std::size_t k = 0; k < 5000; ++k) {
        names.push_back(std::string(first_names[rng() % std::size(first_names)]) + " " +
                        last_names[rng() % std::size(last_names)]);
        addresses.push_back(shape.varied_domains
                                ? random_token(rng, 6 + rng() % 6) + "@" + domains[rng() % std::size(domains)]
                                : random_token(rng, 6 + rng() % 6) + "@example.org");
    }
    std::int64_t now = 1'600'000'000;
    for (std::size_t k = 0; k < total; ++k) {
        ArticleSummary& a = all[k];
        a.message_id = shape.varied_domains ? "<" + random_token(rng, 12 + rng() % 14) + "." + std::to_string(k) +
                                                  "@" + domains[rng() % std::size(domains)] + ">"
                                            : "<" + random_token(rng, 12 + rng() % 14) + "." + std::to_string(k) +
                                                  "@news.example.com>";
        const auto poster = static_cast<std::size_t>(unit(rng) * unit(rng) * 5000);
        a.from_name = names[poster];
        a.from_addr = addresses[poster];
        now += static_cast<std::int64_t>(rng() % 60);
        a.date = now;
        a.lines = 5 + static_cast<std::int64_t>(rng() % 300);
        a.bytes = 600 + a.lines * 45;
        a.read = unit(rng) < 0.6;
        if (shape.some_flagged) a.flagged = unit(rng) < 0.01;
        const std::size_t window = std::min<std::size_t>(k, 3000);
        const std::size_t parent = k == 0 ? 0 : k - 1 - static_cast<std::size_t>(unit(rng) * unit(rng) * window);
        if (k == 0 || unit(rng) < 0.17 || thread_size[topic_of[parent]] >= 150) {
            topic_of[k] = thread_size.size();
            thread_size.push_back(1);
            a.subject = std::string(topics[rng() % std::size(topics)]) + " #" + std::to_string(topic_of[k]);
            continue;
        }
        topic_of[k] = topic_of[parent];
        ++thread_size[topic_of[k]];
        a.subject = all[parent].subject.starts_with("Re: ") ? all[parent].subject : "Re: " + all[parent].subject;
        a.references = all[parent].references;
        a.references.push_back(all[parent].message_id);
        if (a.references.size() > 21) a.references.erase(a.references.begin() + 1, a.references.end() - 20);
    }
    std::vector<ArticleSummary> kept;
    kept.reserve(n);
    for (std::size_t k = 0; k < total && kept.size() < n; ++k) {
        if (unit(rng) < 0.09) continue;
        kept.push_back(std::move(all[k]));
        kept.back().artnum = static_cast<std::int64_t>(kept.size());
    }
    return kept;
}

}  // namespace rv::bench
