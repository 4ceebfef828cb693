/*
 * Signs data with fresh libsodium keys, wraps keys and signatures in the minisign file format and
 * checks what verify accepts. Key plays the signing side: it produces the public key file and the
 * signature file, both base64-encoded as a whole, which is the form verify takes. The tests then
 * change one thing at a time, such as the data, the key, the key id or the trusted comment, and
 * expect a refusal.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "minisign.h"

namespace {

std::string b64(const std::string& bin) {
  // The length reported by libsodium includes the terminating zero byte, which is cut off again
  // below.
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

struct Key {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Eight raw bytes, placed in both the key and the signature so that a verifier can match them.
  // The hex number in the public key's comment line is the same id with its bytes in reverse
  // order.
  std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  Key() {
    // libsodium has to be initialised before other calls; doing it again for each further key is
    // harmless.
    sodium_init();
    crypto_sign_keypair(pk, sk);
  }
  std::string public_file_b64() const {
    // Two bytes of algorithm, 8 of id and 32 of key make 42 bytes before encoding.
    const std::string key = "Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: minisign public key 0807060504030201\n" + b64(key) + "\n");
  }
  std::string sign(const std::string& data, bool prehashed = true, const std::string& trusted = "timestamp:1") const {
    std::string msg = data;
    // The prehashed form signs the 64-byte BLAKE2b hash and is tagged "ED"; the older form signs
    // the data itself and is tagged "Ed". The tag must fit the form used, or the verifier checks
    // the wrong message.
    if (prehashed) {
      unsigned char h[crypto_generichash_BYTES_MAX];
      crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      msg.assign(reinterpret_cast<char*>(h), sizeof h);
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk);
    const std::string s(reinterpret_cast<char*>(sig), sizeof sig);
    // The second signature covers the first one together with the trusted comment, which ties the
    // comment to this archive.
    const std::string global_msg = s + trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(), sk);
    return b64("untrusted comment: signature\n" + b64((prehashed ? "ED" : "Ed") + id + s) + "\ntrusted comment: " +
               trusted + "\n" + b64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n");
  }
};

}  // namespace

TEST(Minisign, AcceptsOnlyTheRightKeyAndUntouchedData) {
  Key key, other;
  // Gives the other key the same id, so the refusal below must come from the signature and not
  // from an id that does not match.
  other.id = key.id;
  const std::string archive = "update archive bytes";
  EXPECT_TRUE(lumetra::platform::minisign::verify(archive, key.sign(archive), key.public_file_b64()));
  EXPECT_TRUE(lumetra::platform::minisign::verify(archive, key.sign(archive, false), key.public_file_b64()));
  EXPECT_FALSE(lumetra::platform::minisign::verify(archive + "!", key.sign(archive), key.public_file_b64()));
  EXPECT_FALSE(lumetra::platform::minisign::verify(archive, other.sign(archive), key.public_file_b64()));
  Key foreign_id;
  foreign_id.id = std::string(8, 'z');
  EXPECT_FALSE(lumetra::platform::minisign::verify(archive, foreign_id.sign(archive), key.public_file_b64()));
  EXPECT_FALSE(lumetra::platform::minisign::verify(archive, "not base64!", key.public_file_b64()));
}

TEST(Minisign, TamperedTrustedCommentIsRefused) {
  Key key;
  const std::string archive = "bytes";
  auto file = lumetra::platform::minisign::base64_decode(key.sign(archive));
  ASSERT_TRUE(file);
  std::string tampered = *file;
  // The file was decoded one layer only, so the comment is plain text here. The signature over the
  // data still holds after this change, and only the second one can reveal it.
  tampered.replace(tampered.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_FALSE(lumetra::platform::minisign::verify(archive, b64(tampered), key.public_file_b64()));
}
