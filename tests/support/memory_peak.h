// The heap use of the test process, counted by a replacement of the global
// operator new and delete: link memory_peak.cpp into the test program.
#pragma once

#include <cstddef>

namespace rv::harness {

// Bytes allocated with operator new and not yet freed, all threads together.
std::size_t heap_in_use();

// The highest heap_in_use since the scope began, minus what was in use when
// it began.
class HeapPeak {
public:
    HeapPeak();
    std::size_t growth() const;

private:
    std::size_t base_;
};

}  // namespace rv::harness
