// The hash behind the generated asset table. The generator and the generated lookup
// both include this header, so a key lands on the same slot at build time and at run time.
//
// Scheme: one 64-bit hash of the key gives a bucket and two mixing values; each bucket
// carries a displacement pair, chosen by the generator so that every key of the table
// gets a slot of its own:  slot = (d2 + f1 * d1 + f2) mod n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvaris::perfect_hash {

struct Hashes {
    std::uint32_t bucket;  // reduced modulo the bucket count
    std::uint32_t f1, f2;
};

struct Displacement {
    std::uint32_t d1 = 0, d2 = 0;
};

// The finaliser of SplitMix64: spreads every input bit over the whole word.
constexpr std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// FNV-1a over the key's bytes, started from the seed, then mixed.
constexpr Hashes hash(std::string_view key, std::uint64_t seed)
{
    std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    std::uint64_t const a = mix(h);
    std::uint64_t const b = mix(a + 0x9e3779b97f4a7c15ULL);
    return { static_cast<std::uint32_t>(b >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32) };
}

// d1 and d2 stay below n (< 2^31), so the sum cannot wrap in 64 bits.
constexpr std::size_t slot_of(Hashes h, Displacement d, std::size_t n)
{
    return static_cast<std::size_t>(
        (std::uint64_t { d.d2 } + std::uint64_t { h.f1 } * d.d1 + std::uint64_t { h.f2 }) % n);
}

}  // namespace tolvaris::perfect_hash
