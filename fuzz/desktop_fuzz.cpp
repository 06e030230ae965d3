// The desktop's own texts: a user-dirs.dirs file and a locale's strftime
// formats. Any named folder must be absolute; the conversion must end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/known_folders.h"
#include "platform/user_locale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;
    if (auto folder = known_folders::parse_user_dirs(bytes, "XDG_DOWNLOAD_DIR", "/home/u")) {
        if (!folder->is_absolute()) __builtin_trap();
    }
    const auto split = bytes.find('\n');
    (void)user_locale::picture_from_strftime(bytes.substr(0, split),
                                             split == std::string_view::npos ? "%r" : bytes.substr(split + 1));
    return 0;
}
