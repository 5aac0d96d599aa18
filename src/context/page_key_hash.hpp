#pragma once

#include <cstdint>
#include <string_view>

namespace glintmere {

// The hash behind the page table's perfect-hash index. The build tool picks a seed with it and
// the program looks pages up with it, so both must see this one definition.
//
// It hashes the key as a page key: with a "/" in front when the key lacks one, so "index.html"
// and "/index.html" land in the same slot without building the longer text.
constexpr std::uint32_t page_key_hash(std::uint32_t seed, std::string_view key) {
  // FNV-1a over the bytes (FNV offset basis and prime for 32 bits), started from the seed.
  std::uint32_t h = 2166136261u ^ seed;
  const auto mix = [&h](unsigned char byte) {
    h ^= byte;
    h *= 16777619u;
  };
  if (key.empty() || key.front() != '/') mix('/');
  for (const char c : key) mix(static_cast<unsigned char>(c));
  // FNV-1a leaves its low bits weakly mixed and the index takes only the low bits; a final
  // avalanche spreads every input byte over them.
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

}  // namespace glintmere
