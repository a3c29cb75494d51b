/*
 * Folds names with foldAsciiCase, as the header's lookups do.
 */
#include "fat/files_by_name.h"

#include "fat/entry.h"

namespace fat {

std::u16string FilesByName::fold(const std::u16string& name)
{
    return foldAsciiCase(name);
}

} // namespace fat
