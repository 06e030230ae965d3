#pragma once
// The generation tables of the compface algorithm, packed eight entries to a
// byte: entry k of a table is bit (k % 8) of byte (k / 8).
//
// The table for a pixel is chosen by its column x and row y (from 0):
//   g_2r for x == 1, g_1r for x == 2, g_4r for x == 47, g_0r for any other x;
//   r is 2 for y == 1, 1 for y == 2, 0 for any other y.
// The size of each table is 2 to the number of neighbours its case can have.
// (The reference has three more tables for a column 48 that never occurs.)

#include <cstdint>

namespace rv::xface::tables {

extern const std::uint8_t g_00[(1 << 12) / 8];
extern const std::uint8_t g_01[(1 << 7) / 8];
extern const std::uint8_t g_02[1];  // 4 entries
extern const std::uint8_t g_10[(1 << 9) / 8];
extern const std::uint8_t g_11[(1 << 5) / 8];
extern const std::uint8_t g_12[1];  // 2 entries
extern const std::uint8_t g_20[(1 << 6) / 8];
extern const std::uint8_t g_21[1];  // 8 entries
extern const std::uint8_t g_22[1];  // 1 entry
extern const std::uint8_t g_40[(1 << 10) / 8];
extern const std::uint8_t g_41[(1 << 6) / 8];
extern const std::uint8_t g_42[1];  // 4 entries

}  // namespace rv::xface::tables
