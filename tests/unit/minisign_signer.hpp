#pragma once
// A minisign signer for tests, on libsodium: a fresh key pair and prehashed ("ED") signature files, so
// that tests can sign what they make. The integration tier signs with the minisign tool itself.
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <string>

namespace glintmere::testing {

struct TestSigner {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  TestSigner() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key.data(), secret_key.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  static std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
  }
  static std::string base64(std::string_view text) {
    return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // The public-key file, and base64 of it as the program's configuration holds it.
  std::string public_key_file() const {
    std::string packed = "Ed";
    packed.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    packed.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
    return "untrusted comment: minisign public key\n" + base64(packed) + "\n";
  }

  // A signature file for `data`, as `minisign -S` writes it.
  std::string sign(std::string_view data, const std::string& trusted_comment = "timestamp:1\tfile:bundle.tar.gz") const {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                       nullptr, 0);
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key.data());
    std::string packed = "ED";
    packed.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    packed.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    std::string global_input(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_input += trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const std::uint8_t*>(global_input.data()),
                         global_input.size(), secret_key.data());
    return "untrusted comment: signature from minisign secret key\n" + base64(packed) + "\ntrusted comment: " +
           trusted_comment + "\n" + base64(global) + "\n";
  }
};

}  // namespace glintmere::testing
