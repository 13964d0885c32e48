#pragma once
// Symbols and frames: the scopes of the modelling language.
//
// A frame is an ordered list of symbols with an index by name and an optional, non-owning
// link to its enclosing frame. A symbol binds a name to a type and to the document record
// that declared it (untyped user data, not owned). Both are handles over shared records:
// copying shares, and comparison and ordering go by record identity, never by content.
// A symbol handle is one pointer, its record holding a plain reference count (every
// identifier of a document holds one): like expressions, symbols are not meant to be
// copied from several threads at once.
// Frames own their symbols; a symbol's link to its frame and a frame's link to its parent
// do not own, so whoever follows them keeps the linked frame alive elsewhere.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace TIRNA {

class type_t;
class frame_t;

/// Thrown by value by frame_t::getParent on a frame without parent.
class NoParentException : public std::exception
{};

class symbol_t
{
public:
    struct symbol_data;

    /// The empty handle; only comparisons accept it.
    symbol_t() = default;
    symbol_t(const symbol_t& other) noexcept: data(other.data)
    {
        if (data != nullptr)
            ++data->references;
    }
    symbol_t(symbol_t&& other) noexcept: data(other.data) { other.data = nullptr; }
    symbol_t& operator=(const symbol_t& other) noexcept
    {
        symbol_t copy(other);
        std::swap(data, copy.data);
        return *this;
    }
    symbol_t& operator=(symbol_t&& other) noexcept
    {
        symbol_t taken(std::move(other));
        std::swap(data, taken.data);
        return *this;
    }
    ~symbol_t()
    {
        if (data != nullptr && --data->references == 0)
            destroy(data);
    }

    const type_t& getType() const;
    /// Replaces the type of the shared record: every handle sees the new type.
    void setType(type_t type);
    void* getData();
    const void* getDataConst() const;
    const std::string& getName() const;
    /// Renames the record; the owning frame's name index is not updated.
    void setName(std::string name);
    /// The frame that owns the symbol (the one it was created in or moved to).
    frame_t getFrame() const;

    bool empty() const { return data == nullptr; }
    bool operator==(const symbol_t& other) const { return data == other.data; }
    bool operator!=(const symbol_t& other) const { return data != other.data; }
    bool operator<(const symbol_t& other) const { return data < other.data; }
    /// Hashes what == compares (the shared record), for hashed containers.
    struct Hash
    {
        std::size_t operator()(const symbol_t& symbol) const noexcept
        {
            return std::hash<const counted*>{}(symbol.data);
        }
    };

private:
    friend class frame_t;
    /// The part of the record the handles see; the record (symbols.cpp) begins with it.
    struct counted
    {
        uint32_t references = 1;
    };
    /// Adopts the one reference a new record starts with.
    explicit symbol_t(symbol_data* record) noexcept;
    /// Frees a record whose last handle went.
    static void destroy(counted* record) noexcept;
    symbol_data* record() const;
    counted* data = nullptr;
};

class frame_t
{
public:
    struct frame_data;

    /// The empty handle.
    frame_t() = default;

    /// A new root frame: no parent, no symbols.
    static frame_t createFrame();
    /// A new empty frame under `parent`; an empty parent handle gives a root frame.
    static frame_t createSubFrame(const frame_t& parent);

    uint32_t getSize() const;
    /// Index must lie below getSize (not verified). The mutable forms give access to the
    /// symbol's record (setType, setName); a slot is never given another handle through them,
    /// which nameChanges would not count.
    symbol_t getSymbol(int32_t index) const;
    symbol_t& operator[](int32_t index);
    const symbol_t& operator[](int32_t index) const;
    symbol_t& at(int32_t index) { return (*this)[index]; }
    const symbol_t& at(int32_t index) const { return (*this)[index]; }

    /// Index of the last symbol added under `name` in this frame only, or -1.
    int32_t getIndexOf(std::string_view name) const;
    /// First index holding the same symbol record, or -1.
    int32_t indexOf(const symbol_t& symbol) const;

    /// Creates a symbol owned by this frame, appends it and, for a non-empty name, makes
    /// the name resolve to it.
    symbol_t addSymbol(const std::string& name, type_t type, void* user = nullptr);
    /// Appends an existing symbol (same record; its frame link is unchanged).
    void add(const symbol_t& symbol);
    /// Appends every symbol of `other`, in order.
    void add(const frame_t& other);
    /// Moves every symbol, in order, into `target`, making it their owner; this frame is
    /// left empty. Moving a frame into itself changes nothing.
    void moveTo(frame_t target);
    /// Removes every occurrence of `symbol`; the others keep their order.
    void remove(const symbol_t& symbol);

    bool hasParent() const;
    /// Throws NoParentException when the frame has no parent.
    frame_t getParent() const;
    /// Looks `name` up here and then along the parent chain; on success stores the symbol
    /// in `out` and answers true, otherwise leaves `out` untouched.
    bool resolve(std::string_view name, symbol_t& out) const;
    /// Counts the changes of every frame's names (symbols added, moved or removed) in this
    /// process: while it stays the same, resolve from one frame answers the same symbol.
    static uint64_t nameChanges();

    bool empty() const { return data == nullptr; }
    bool operator==(const frame_t& other) const { return data == other.data; }
    bool operator!=(const frame_t& other) const { return data != other.data; }
    bool operator<(const frame_t& other) const { return data.get() < other.data.get(); }

private:
    friend class symbol_t;
    explicit frame_t(std::shared_ptr<frame_data> data): data(std::move(data)) {}
    std::shared_ptr<frame_data> data;
};

}  // namespace TIRNA

#include "tirna/language/type.h"
