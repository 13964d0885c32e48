#include "model/system/channel_library.h"

std::int32_t ChannelLibrary::addChannel(bool urgent, bool broadcast, std::string&& name)
{
    const auto id = static_cast<std::int32_t>(channels.size() + 1);
    channels.push_back(Channel{id, static_cast<std::uint8_t>(urgent), static_cast<std::uint8_t>(broadcast),
                               std::move(name)});
    urgentChannelCount += urgent ? 1 : 0;
    return id;
}

void ChannelLibrary::clear() noexcept
{
    channels.clear();
    urgentChannelCount = 0;
}
