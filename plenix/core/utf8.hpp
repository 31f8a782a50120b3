#pragma once

#include <string_view>

namespace plenix {

/// Throws UnicodeDecodeError unless `text` is valid UTF-8 (no overlong forms, no
/// surrogates, nothing above U+10FFFF). The message names the first bad byte and its
/// offset: "'utf-8' codec can't decode byte 0xe9 in position 3: invalid continuation byte".
void check_utf8(std::string_view text);

}  // namespace plenix
