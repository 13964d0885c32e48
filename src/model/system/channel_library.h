#ifndef VASKEL_MODEL_CHANNEL_LIBRARY_H
#define VASKEL_MODEL_CHANNEL_LIBRARY_H

// The channel table of a System. Channel ids start at 1 (the record's position plus one);
// 0 is never a channel and stands for "default" in the priority relation. The run-time
// value of a channel variable is its id, and the record of sync value v is channels[|v| - 1].

#include <cstdint>
#include <string>
#include <vector>

class ChannelLibrary
{
public:
    struct Channel
    {
        std::int32_t id;
        std::uint8_t urgent;
        std::uint8_t broadcast;
        std::string name;
    };

    // Appends a channel and returns its id.
    std::int32_t addChannel(bool urgent, bool broadcast, std::string&& name);
    void clear() noexcept;

    // The record of a channel id (1-based) or of a sync value (its absolute value).
    const Channel& channelOf(std::int32_t idOrSyncValue) const
    {
        return channels[static_cast<std::size_t>(idOrSyncValue < 0 ? -static_cast<std::int64_t>(idOrSyncValue)
                                                                   : idOrSyncValue) -
                        1];
    }

    std::vector<Channel> channels;
    std::uint64_t urgentChannelCount = 0;
};

#endif
