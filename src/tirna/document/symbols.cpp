#include "tirna/document/symbols.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TIRNA {

namespace {

// The names of one frame, found by their hash. resolve hashes a name once for the whole chain
// of frames it searches, and passes frames without names without hashing at all. A name added
// again points to its latest symbol; names are kept as they were added (a symbol renamed later
// is still found under its old name). A document has thousands of frames, most with one or two
// names (an edge's select, a function's parameters), so a slot is 16 bytes: the low half of
// the hash, the index, and where the name lies in the frame's one text of names.
class NameIndex
{
public:
    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

    bool empty() const { return used == 0; }

    /// The index recorded for the name, or -1.
    int32_t find(std::string_view name, std::size_t hash) const
    {
        if (used == 0)
            return -1;
        const auto shortHash = static_cast<uint32_t>(hash);
        const std::size_t mask = capacity - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.index < 0)
                return -1;
            if (slot.hash == shortHash && nameOf(slot) == name)
                return slot.index;
        }
    }

    void set(std::string_view name, int32_t index)
    {
        // At most half the slots are used, so every probe ends at an empty slot.
        if ((used + 1) * 2 > capacity)
            grow();
        place(name, hashOf(name), index);
    }

    void clear()
    {
        slots.reset();
        capacity = 0;
        names.clear();
        used = 0;
    }

private:
    struct Slot
    {
        uint32_t hash = 0;  // the low half of the name's hash
        int32_t index = -1;  // -1: empty
        uint32_t nameStart = 0;  // the name is names[nameStart, nameStart + nameLength)
        uint32_t nameLength = 0;
    };
    static_assert(sizeof(Slot) == 16);

    std::string_view nameOf(const Slot& slot) const
    {
        return std::string_view(names.data() + slot.nameStart, slot.nameLength);
    }

    void place(std::string_view name, std::size_t hash, int32_t index)
    {
        const auto shortHash = static_cast<uint32_t>(hash);
        const std::size_t mask = capacity - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots[i];
            if (slot.index < 0) {
                slot = Slot{shortHash, index, static_cast<uint32_t>(names.size()),
                            static_cast<uint32_t>(name.size())};
                names.append(name);
                ++used;
                return;
            }
            if (slot.hash == shortHash && nameOf(slot) == name) {
                slot.index = index;
                return;
            }
        }
    }

    // Moves the slots into a table twice the size; the names stay where they are.
    void grow()
    {
        const std::unique_ptr<Slot[]> old = std::move(slots);
        const uint32_t oldCapacity = capacity;
        capacity = capacity == 0 ? 2 : 2 * capacity;
        slots = std::make_unique<Slot[]>(capacity);
        const std::size_t mask = capacity - 1;
        for (const Slot& moved : std::span(old.get(), oldCapacity)) {
            if (moved.index < 0)
                continue;
            // The low half of the hash holds every bit a mask keeps.
            std::size_t i = moved.hash & mask;
            while (slots[i].index >= 0)
                i = (i + 1) & mask;
            slots[i] = moved;
        }
    }

    std::unique_ptr<Slot[]> slots;  // `capacity` of them: a power of two, or none
    uint32_t capacity = 0;
    uint32_t used = 0;
    std::string names;  // every name placed, one after another
};
}  // namespace

struct symbol_t::symbol_data : symbol_t::counted
{
    frame_t::frame_data* frame;  // not owning: the frame owns the symbol
    type_t type;
    void* user;  // not owning: the document record that declared the symbol
    std::string name;

    symbol_data(frame_t::frame_data* frame, type_t type, void* user, std::string name):
        frame(frame), type(std::move(type)), user(user), name(std::move(name))
    {}
};

namespace {
// See frame_t::nameChanges; bumped by every change of a name index.
uint64_t nameChangeCount = 0;
}  // namespace

struct frame_t::frame_data : std::enable_shared_from_this<frame_data>
{
    frame_data* parent = nullptr;  // not owning; null for a root frame
    std::vector<symbol_t> symbols;
    // Names are looked up for every identifier the parser meets, and at each frame of the
    // chain; a hash table answers in one probe.
    NameIndex indexByName;

    void append(const symbol_t& symbol)
    {
        ++nameChangeCount;
        symbols.push_back(symbol);
        const std::string& name = symbol.getName();
        if (!name.empty())
            indexByName.set(name, static_cast<int32_t>(symbols.size() - 1));
    }
};

symbol_t::symbol_t(symbol_data* record) noexcept: data(record) {}
void symbol_t::destroy(counted* record) noexcept { delete static_cast<symbol_data*>(record); }
// Inline, so that the accessors below read the record directly.
inline symbol_t::symbol_data* symbol_t::record() const { return static_cast<symbol_data*>(data); }

const type_t& symbol_t::getType() const { return record()->type; }
void symbol_t::setType(type_t type) { record()->type = std::move(type); }
void* symbol_t::getData() { return record()->user; }
const void* symbol_t::getDataConst() const { return record()->user; }
const std::string& symbol_t::getName() const { return record()->name; }
void symbol_t::setName(std::string name) { record()->name = std::move(name); }
frame_t symbol_t::getFrame() const { return frame_t(record()->frame->shared_from_this()); }

frame_t frame_t::createFrame() { return frame_t(std::make_shared<frame_data>()); }

frame_t frame_t::createSubFrame(const frame_t& parent)
{
    auto record = std::make_shared<frame_data>();
    record->parent = parent.data.get();
    return frame_t(std::move(record));
}

uint32_t frame_t::getSize() const { return static_cast<uint32_t>(data->symbols.size()); }
symbol_t frame_t::getSymbol(int32_t index) const { return data->symbols[index]; }
symbol_t& frame_t::operator[](int32_t index) { return data->symbols[index]; }
const symbol_t& frame_t::operator[](int32_t index) const { return data->symbols[index]; }

int32_t frame_t::getIndexOf(std::string_view name) const
{
    return data->indexByName.find(name, NameIndex::hashOf(name));
}

int32_t frame_t::indexOf(const symbol_t& symbol) const
{
    for (size_t i = 0; i < data->symbols.size(); ++i)
        if (data->symbols[i] == symbol)
            return static_cast<int32_t>(i);
    return -1;
}

symbol_t frame_t::addSymbol(const std::string& name, type_t type, void* user)
{
    symbol_t symbol(new symbol_t::symbol_data(data.get(), std::move(type), user, name));
    data->append(symbol);
    return symbol;
}

void frame_t::add(const symbol_t& symbol) { data->append(symbol); }

void frame_t::add(const frame_t& other)
{
    // Copy first: adding a frame to itself must not iterate over a growing vector.
    const std::vector<symbol_t> symbols = other.data->symbols;
    for (const symbol_t& symbol : symbols)
        data->append(symbol);
}

void frame_t::moveTo(frame_t target)
{
    if (target == *this)
        return;  // every symbol already is where it would go
    for (size_t i = 0; i < data->symbols.size(); ++i) {
        symbol_t& symbol = data->symbols[i];
        target.data->append(symbol);
        symbol.record()->frame = target.data.get();
    }
    data->symbols.clear();
    data->indexByName.clear();
    ++nameChangeCount;
}

void frame_t::remove(const symbol_t& symbol)
{
    std::vector<symbol_t> symbols = std::move(data->symbols);
    data->symbols.clear();
    data->indexByName.clear();
    ++nameChangeCount;
    for (symbol_t& kept : symbols) {
        if (kept == symbol)
            continue;
        data->append(kept);
        kept.record()->frame = data.get();
    }
}

bool frame_t::hasParent() const { return data->parent != nullptr; }

frame_t frame_t::getParent() const
{
    if (data->parent == nullptr)
        throw NoParentException();
    return frame_t(data->parent->shared_from_this());
}

uint64_t frame_t::nameChanges() { return nameChangeCount; }

bool frame_t::resolve(std::string_view name, symbol_t& out) const
{
    std::size_t hash = 0;
    bool hashed = false;
    for (const frame_data* frame = data.get(); frame != nullptr;
         frame = frame->parent) {
        if (frame->indexByName.empty())
            continue;
        if (!hashed) {
            hash = NameIndex::hashOf(name);
            hashed = true;
        }
        const int32_t found = frame->indexByName.find(name, hash);
        if (found >= 0) {
            out = frame->symbols[static_cast<std::size_t>(found)];
            return true;
        }
    }
    return false;
}

}  // namespace TIRNA
