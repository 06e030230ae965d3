// Work split into parts that run at the same time: part 0 on the calling
// thread, the others on threads of their own (or here too, one after
// another, when no thread can be had). Returns once every part is done.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace rv::parallel {

template <typename Work>
void run_parts(std::size_t parts, Work&& work) {
    std::vector<std::jthread> helpers;
    std::size_t part = 1;
    try {
        for (; part < parts; ++part) helpers.emplace_back(work, part);
    } catch (const std::system_error&) {
        for (; part < parts; ++part) work(part);
    }
    if (parts > 0) work(std::size_t{0});
}

}  // namespace rv::parallel
