#pragma once
// One bit per cluster of a volume, kept in runs that exist only where a bit was set: the memory
// follows the clusters marked, not the size of the card.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace fat {

class ClusterBits {
public:
    // Clusters from end on are never marked.
    explicit ClusterBits(uint32_t end = 0) : _end(end) {}

    // Sets c's bit; true when it was set already.
    bool set(uint32_t c)
    {
        if (c >= _end)
            return false;
        Run& run = _runs[c / kRunBits];
        if (run.empty())
            run.assign(kRunBits / 64, 0);
        uint64_t& word = run[(c % kRunBits) / 64];
        const uint64_t bit = uint64_t(1) << (c % 64);
        const bool was = (word & bit) != 0;
        word |= bit;
        return was;
    }
    bool test(uint32_t c) const
    {
        if (c >= _end)
            return false;
        const auto it = _runs.find(c / kRunBits);
        return it != _runs.end() && (it->second[(c % kRunBits) / 64] >> (c % 64) & 1) != 0;
    }
    void reset(uint32_t c)
    {
        const auto it = c < _end ? _runs.find(c / kRunBits) : _runs.end();
        if (it != _runs.end())
            it->second[(c % kRunBits) / 64] &= ~(uint64_t(1) << (c % 64));
    }

    // Calls visit for every cluster whose bit is set (runs in no particular order).
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const auto& [index, run] : _runs)
            for (size_t w = 0; w < run.size(); ++w)
                for (uint64_t word = run[w]; word; word &= word - 1)
                    visit(static_cast<uint32_t>(index * kRunBits + w * 64 + static_cast<uint32_t>(__builtin_ctzll(word))));
    }

private:
    static constexpr uint32_t kRunBits = 32768;
    using Run = std::vector<uint64_t>;
    uint32_t _end = 0;
    std::unordered_map<uint32_t, Run> _runs;
};

} // namespace fat
