// Decodes arbitrary bytes as an X-Face header value.
#include "xface/xface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  auto face = rv::xface::decode(header);
  // A decoded face may hold only 0 and 1 as pixel values, and a refused header must come with an
  // error text that is not empty.
  if (face) {
    for (auto p : face->pixels)
      if (p > 1) std::abort();
  } else if (face.error().text().empty()) {
    std::abort();
  }
  return 0;
}
