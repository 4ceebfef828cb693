#pragma once
// minisign signatures (Ed25519, plain or BLAKE2b-prehashed) as update archives carry them.
#include <expected>
#include <string>
#include <string_view>

namespace lumetra::platform::minisign {

std::expected<std::string, std::string> base64_decode(std::string_view text);

// `public_key_b64`: base64 of the public-key file; `signature_b64`: base64 of the .minisig file.
// Checks the key id, the signature over the data and the global signature over the trusted comment.
std::expected<void, std::string> verify(std::string_view data, std::string_view signature_b64,
                                        std::string_view public_key_b64);

}  // namespace lumetra::platform::minisign
