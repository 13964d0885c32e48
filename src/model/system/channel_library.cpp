/*
 * Keeps one record per channel and one declaration per call that adds channels. Ids come from the
 * size of the channel table, so declarations stay sorted by first id, and name lookup relies on
 * this for its binary search. Adding and clearing take no lock, so they must not overlap with
 * lookups.
 */
#include "model/system/channel_library.h"

#include <algorithm>
#include <cassert>

std::int32_t ChannelLibrary::addChannel(bool urgent, bool broadcast, std::string&& name)
{
    const auto id = static_cast<std::int32_t>(channels.size() + 1);
    channels.push_back(Channel{id, static_cast<std::uint8_t>(urgent), static_cast<std::uint8_t>(broadcast)});
    declarations.push_back(Declaration{id, std::move(name), {}});
    urgentChannelCount += urgent ? 1 : 0;
    return id;
}

std::int32_t ChannelLibrary::addChannelArray(bool urgent, bool broadcast, std::string name,
                                             std::vector<StateArray::Dimension> dimensions)
{
    std::uint64_t cells = 1;
    for (const StateArray::Dimension& dimension : dimensions)
        cells *= dimension.count;
    // An empty shape would leave cells at 1 and be stored like a lone channel; a zero count would
    // add none.
    assert(!dimensions.empty() && cells > 0);
    const auto first = static_cast<std::int32_t>(channels.size() + 1);
    channels.reserve(channels.size() + cells);
    for (std::uint64_t k = 0; k < cells; ++k)
        channels.push_back(Channel{first + static_cast<std::int32_t>(k), static_cast<std::uint8_t>(urgent),
                                   static_cast<std::uint8_t>(broadcast)});
    declarations.push_back(Declaration{first, std::move(name), std::move(dimensions)});
    urgentChannelCount += urgent ? cells : 0;
    return first;
}

const std::string& ChannelLibrary::channelName(std::int32_t idOrSyncValue) const
{
    // Sync values -5 and 5 both give id 5; 0 wraps around and comes back as 0, which the assert
    // rejects.
    const auto id = static_cast<std::int32_t>(recordIndex(idOrSyncValue) + 1);
    assert(!declarations.empty() && id >= declarations.front().firstId);
    // The last declaration that begins at or before the id.
    const auto after = std::upper_bound(declarations.begin(), declarations.end(), id,
                                        [](std::int32_t i, const Declaration& d) { return i < d.firstId; });
    const Declaration& declaration = *std::prev(after);
    if (declaration.dimensions.empty())
        return declaration.name;
    // Held until the text is filled in, so no other thread finds the new entry still empty.
    const std::lock_guard<std::mutex> lock(cellNamesMutex);
    auto [made, inserted] = cellNames.try_emplace(id);
    // With an array starting at id 2, id 5 is cell 3.
    if (inserted)
        made->second = arrayCellNameOf(declaration.name, declaration.dimensions,
                                       static_cast<std::uint32_t>(id - declaration.firstId));
    return made->second;
}

void ChannelLibrary::clear() noexcept
{
    channels.clear();
    declarations.clear();
    // Ids restart at 1, and a name left here would be returned for a new channel with the same id.
    cellNames.clear();
    urgentChannelCount = 0;
}
