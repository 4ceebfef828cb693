/*
 * Checks a minisign signature over a block of bytes and over the comment that travels with it. Key
 * and signature arrive as base64 of whole text files, so verify decodes each one, splits it into
 * lines, and decodes the base64 lines inside. The key is parsed first, because its id and its
 * public half are needed for the later checks. The first failure ends the call with a message, and
 * success carries no value.
 */
#include "minisign.h"

#include <sodium.h>

#include <vector>

namespace lumetra::platform::minisign {

namespace {

// Blank lines are kept because verify picks lines by index, but a final newline adds none:
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium unavailable"));
  // Room for the largest result plus slack for the rounding: 56 characters get 45 bytes, of which
  // a key fills 42 before the resize.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t len = 0;
  // With no end pointer passed, libsodium fails on trailing characters it cannot decode instead of
  // stopping there quietly.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected(std::string("invalid base64"));
  }
  out.resize(len);
  return out;
}

std::expected<void, std::string> verify(std::string_view data, std::string_view signature_b64,
                                        std::string_view public_key_b64) {
  auto key_file = base64_decode(public_key_b64);
  if (!key_file) return std::unexpected("invalid public key: " + key_file.error());
  auto key_lines = lines(*key_file);
  if (key_lines.size() < 2) return std::unexpected(std::string("invalid public key file"));
  auto key = base64_decode(key_lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 public key.
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return std::unexpected(std::string("invalid public key"));

  auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return std::unexpected("invalid signature: " + sig_file.error());
  auto sig_lines = lines(*sig_file);
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with("trusted comment: ")) {
    return std::unexpected(std::string("invalid signature file"));
  }
  auto sig = base64_decode(sig_lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature, hence the offsets 2 and 10
  // below.
  if (!sig || sig->size() != 74) return std::unexpected(std::string("invalid signature"));
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected(std::string("unsupported signature algorithm"));
  if (sig->compare(2, 8, *key, 2, 8) != 0) return std::unexpected(std::string("the signature was made with another key"));

  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  std::string message;
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself.
  if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    message.assign(reinterpret_cast<char*>(hash), sizeof hash);
  } else {
    message.assign(data);
  }
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(), pk) != 0) {
    return std::unexpected(std::string("signature verification failed"));
  }
  auto global = base64_decode(sig_lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return std::unexpected(std::string("invalid global signature"));
  // 17 is the length of "trusted comment: ", whose presence was checked above; the signed text
  // leaves the prefix out.
  const std::string trusted = sig_lines[2].substr(17);
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this one signature.
  std::string signed_comment = sig->substr(10, 64) + trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), pk) != 0) {
    return std::unexpected(std::string("trusted comment verification failed"));
  }
  return {};
}

}  // namespace lumetra::platform::minisign
