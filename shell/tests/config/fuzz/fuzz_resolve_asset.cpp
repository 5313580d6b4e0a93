// Any request path resolves (the table holds index.html) to an entry of the table.
#include <cstdlib>
#include <string_view>

#include "tolvaris/config/assets.h"

namespace tolvaris {
const AssetSet& fixture_assets();
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const path(reinterpret_cast<char const*>(data), size);
    tolvaris::AssetTable const& table = *tolvaris::fixture_assets().table;
    auto const resolved = tolvaris::resolve_asset(table, path);
    if (!resolved || !table.find(resolved->path) || resolved->mime_type.empty())
        std::abort();
    return 0;
}
