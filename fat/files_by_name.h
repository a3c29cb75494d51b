// Finding a folder's files by name when a new order is laid out.
#pragma once

#include "fat/entry.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace fat {

// Gives, for a name compared without ASCII case, the first file in present order that is not taken
// yet. Each name maps to the first of its files and each file to the next one of the same name,
// so a whole order is laid out without a search per name.
class FilesByName {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // nameOf(i) gives the name of the file at position i, for i below count.
    template <typename NameOf>
    FilesByName(size_t count, NameOf nameOf) : _next(count, kNone)
    {
        _firstOf.reserve(count);
        for (size_t i = count; i-- > 0;) {
            auto [it, added] = _firstOf.try_emplace(foldAsciiCase(nameOf(i)), i);
            if (!added) {
                _next[i] = it->second;
                it->second = i;
            }
        }
    }

    // The position of the first file called `name` for which taken(position) is false, or kNone.
    // The caller takes what it gets; a name's files are never given twice.
    template <typename Taken>
    size_t take(const std::u16string& name, Taken taken)
    {
        auto it = _firstOf.find(foldAsciiCase(name));
        if (it == _firstOf.end())
            return kNone;
        // Files taken some other way (by key) are passed over.
        while (it->second != kNone && taken(it->second))
            it->second = _next[it->second];
        const size_t found = it->second;
        if (found != kNone)
            it->second = _next[found];
        return found;
    }

private:
    std::unordered_map<std::u16string, size_t> _firstOf;
    std::vector<size_t> _next;
};

} // namespace fat
