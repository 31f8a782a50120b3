#pragma once

// gzip encoding of response bodies.

#include <optional>
#include <string>
#include <string_view>

namespace plenix::platform::scene {

/// `data` in gzip format (RFC 1952) at zlib's default level; nullopt when zlib fails.
std::optional<std::string> gzip_compress(std::string_view data);

/// True when an Accept-Encoding header value admits gzip: "gzip" listed with a q-value
/// other than 0, or else "*" listed so.
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace plenix::platform::scene
