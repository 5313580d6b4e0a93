#include "perfect_hash_builder.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace tolvaris::tools {

namespace {

constexpr std::size_t keys_per_bucket = 4;

// One attempt with one seed: buckets largest first, each gets the first displacement pair
// that puts all its keys on free, distinct slots. False when some bucket finds none.
bool try_seed(std::vector<std::string> const& keys, std::uint64_t seed, PerfectHash& result)
{
    std::size_t const n = keys.size();
    std::size_t const bucket_count = (n + keys_per_bucket - 1) / keys_per_bucket;
    std::vector<perfect_hash::Hashes> hashes;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
        hashes.push_back(perfect_hash::hash(keys[i], seed));
        buckets[hashes.back().bucket % bucket_count].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    constexpr std::size_t free_slot = static_cast<std::size_t>(-1);
    result.seed = seed;
    result.displacements.assign(bucket_count, {});
    result.slots.assign(n, free_slot);
    // Slots tried for the current bucket carry the attempt's number, so nothing is cleared.
    std::vector<std::uint64_t> tried(n, 0);
    std::uint64_t attempt = 0;
    std::vector<std::size_t> placed;
    for (std::size_t bucket : order) {
        if (buckets[bucket].empty())
            break;
        bool found = false;
        for (std::uint32_t d1 = 0; d1 < n && !found; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !found; ++d2) {
                ++attempt;
                placed.clear();
                perfect_hash::Displacement const displacement { d1, d2 };
                bool fits = true;
                for (std::size_t key : buckets[bucket]) {
                    std::size_t const slot = perfect_hash::slot_of(hashes[key], displacement, n);
                    if (result.slots[slot] != free_slot || tried[slot] == attempt) {
                        fits = false;
                        break;
                    }
                    tried[slot] = attempt;
                    placed.push_back(slot);
                }
                if (!fits)
                    continue;
                for (std::size_t k = 0; k < placed.size(); ++k)
                    result.slots[placed[k]] = buckets[bucket][k];
                result.displacements[bucket] = displacement;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

}  // namespace

PerfectHash build_perfect_hash(std::vector<std::string> const& keys)
{
    std::unordered_set<std::string> unique(keys.begin(), keys.end());
    if (unique.size() != keys.size())
        throw std::invalid_argument("a key is listed twice");
    PerfectHash result;
    if (keys.empty())
        return result;
    // Each seed almost always succeeds at once; the bound only keeps a fault from hanging the build.
    for (std::uint64_t seed = 0; seed < 1000; ++seed) {
        if (try_seed(keys, seed, result))
            return result;
    }
    throw std::runtime_error("no perfect hash found for these keys");
}

}  // namespace tolvaris::tools
