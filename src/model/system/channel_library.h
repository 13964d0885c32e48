#ifndef VASKEL_MODEL_CHANNEL_LIBRARY_H
#define VASKEL_MODEL_CHANNEL_LIBRARY_H

// The channel table of a System. Channel ids start at 1 (the record's position plus one);
// 0 is never a channel and stands for "default" in the priority relation. The run-time
// value of a channel variable is its id, and the record of sync value v is channels[|v| - 1].
//
// A record holds the channel's kind only; names are kept per declaration: a channel declared
// alone, or a cell of a small array, keeps its own, an array added whole keeps one name and
// its shape, and a cell's name is made when first asked for (and then kept, at a stable
// address, for callers that hand it on as a C string). An array of millions of channels so
// costs a few bytes a channel.

#include "model/system/variable_table.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class ChannelLibrary
{
public:
    struct Channel
    {
        std::int32_t id;
        std::uint8_t urgent;
        std::uint8_t broadcast;
    };

    // Appends a channel and returns its id.
    std::int32_t addChannel(bool urgent, bool broadcast, std::string&& name);
    // Appends the channels of an array, one per cell in ascending index order, named as the
    // compiler names cells ("name[i][j]"); returns the first id (the others follow).
    std::int32_t addChannelArray(bool urgent, bool broadcast, std::string name,
                                 std::vector<StateArray::Dimension> dimensions);
    void clear() noexcept;

    // The record of a channel id (1-based) or of a sync value (its absolute value).
    const Channel& channelOf(std::int32_t idOrSyncValue) const { return channels[recordIndex(idOrSyncValue)]; }
    // The name of a channel id or sync value; the text stays where it is while the library
    // holds the channel. Safe to call from concurrent searches.
    const std::string& channelName(std::int32_t idOrSyncValue) const;

    std::vector<Channel> channels;
    std::uint64_t urgentChannelCount = 0;

private:
    // The names of the channels from `firstId` on, up to the next declaration's.
    struct Declaration
    {
        std::int32_t firstId;
        std::string name;
        std::vector<StateArray::Dimension> dimensions;  // empty: one channel of that name
    };

    static std::size_t recordIndex(std::int32_t idOrSyncValue)
    {
        return static_cast<std::size_t>(idOrSyncValue < 0 ? -static_cast<std::int64_t>(idOrSyncValue)
                                                           : idOrSyncValue) -
               1;
    }

    std::vector<Declaration> declarations;
    // The names of array cells made so far; a node keeps its text in place as the map grows.
    mutable std::unordered_map<std::int32_t, std::string> cellNames;
    mutable std::mutex cellNamesMutex;
};

#endif
