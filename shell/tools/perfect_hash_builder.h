// Build-time construction of the perfect hash the generated asset table looks keys up with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolvaris/config/perfect_hash.h"

namespace tolvaris::tools {

struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<perfect_hash::Displacement> displacements;  // one per bucket
    std::vector<std::size_t> slots;                          // slot -> index into the keys
};

// Every key gets a slot of its own (slot_of(hash(key, seed), displacements[bucket], n)).
// Throws std::invalid_argument for a repeated key.
PerfectHash build_perfect_hash(std::vector<std::string> const& keys);

}  // namespace tolvaris::tools
