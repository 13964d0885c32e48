#ifndef VASKEL_GAMES_PO_ACTION_LIST_H
#define VASKEL_GAMES_PO_ACTION_LIST_H

// molv::ActionList: a short sequence of action indices (and markers, items.h), in order. The
// partial-observation solver copies, extends and trims such lists for every successor it
// handles, and most of them hold a marker and a few actions: up to `inlineCapacity` entries
// are kept inside the list itself, so those lists cost no allocation; a longer list moves to
// the heap.
//
// The interface is the part of a sequence container the solver uses: iteration, front,
// push_front/push_back/pop_front, insert and erase (iterators after the change point are
// invalidated, as for a vector; erase answers the entry after the erased ones), remove_if,
// splice (moves every entry of the other list in before a position and leaves it empty),
// clear and equality. Value type; copies are deep. Not thread-safe.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>

namespace molv {

class ActionList
{
public:
    using value_type = std::int32_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::int32_t&;
    using const_reference = const std::int32_t&;
    using iterator = std::int32_t*;
    using const_iterator = const std::int32_t*;

    static constexpr std::uint32_t inlineCapacity = 8;

    ActionList() noexcept = default;
    ActionList(std::initializer_list<std::int32_t> values) { append(values.begin(), values.size()); }
    template <typename Iterator>
    ActionList(Iterator first, Iterator last)
    {
        insert(end(), first, last);
    }
    ActionList(const ActionList& other) { append(other.data(), other.count); }
    ActionList(ActionList&& other) noexcept { take(other); }
    ActionList& operator=(const ActionList& other)
    {
        if (this != &other) {
            count = 0;
            append(other.data(), other.count);
        }
        return *this;
    }
    ActionList& operator=(ActionList&& other) noexcept
    {
        if (this != &other) {
            heap.reset();
            capacity = inlineCapacity;
            count = 0;
            take(other);
        }
        return *this;
    }
    ~ActionList() = default;

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + count; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + count; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    bool empty() const noexcept { return count == 0; }
    size_type size() const noexcept { return count; }
    std::int32_t& front() noexcept
    {
        assert(count > 0);
        return data()[0];
    }
    const std::int32_t& front() const noexcept
    {
        assert(count > 0);
        return data()[0];
    }

    void clear() noexcept { count = 0; }
    void push_back(std::int32_t value)
    {
        reserve(count + 1);
        data()[count++] = value;
    }
    void push_front(std::int32_t value) { insert(begin(), &value, &value + 1); }
    void pop_front() noexcept { erase(begin()); }

    // Inserts [first, last) before `position`; answers where the first inserted entry is.
    template <typename Iterator>
    iterator insert(const_iterator position, Iterator first, Iterator last)
    {
        const auto offset = static_cast<std::size_t>(position - begin());
        assert(offset <= count);
        const auto added = static_cast<std::uint32_t>(std::distance(first, last));
        reserve(count + added);
        std::int32_t* at = data() + offset;
        std::memmove(at + added, at, (count - offset) * sizeof(std::int32_t));
        std::copy(first, last, at);
        count += added;
        return at;
    }
    iterator erase(const_iterator position) noexcept { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last) noexcept
    {
        assert(begin() <= first && first <= last && last <= end());
        const auto offset = static_cast<std::size_t>(first - begin());
        const auto removed = static_cast<std::size_t>(last - first);
        std::int32_t* at = data() + offset;
        std::memmove(at, at + removed, (count - offset - removed) * sizeof(std::int32_t));
        count -= static_cast<std::uint32_t>(removed);
        return at;
    }
    // Removes the entries the predicate holds for, keeping the order of the others; answers
    // how many were removed.
    template <typename Predicate>
    size_type remove_if(Predicate predicate)
    {
        const iterator kept = std::remove_if(begin(), end(), predicate);
        const auto removed = static_cast<size_type>(end() - kept);
        count -= static_cast<std::uint32_t>(removed);
        return removed;
    }
    // Moves every entry of `other` in before `position`, in their order; `other` is left empty.
    void splice(const_iterator position, ActionList& other)
    {
        assert(&other != this);
        insert(position, other.begin(), other.end());
        other.clear();
    }
    void splice(const_iterator position, ActionList&& other) { splice(position, other); }

    friend bool operator==(const ActionList& a, const ActionList& b) noexcept
    {
        return a.count == b.count && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::int32_t* data() noexcept { return heap ? heap.get() : local; }
    const std::int32_t* data() const noexcept { return heap ? heap.get() : local; }

    void reserve(std::uint32_t wanted)
    {
        if (wanted <= capacity)
            return;
        std::uint32_t grown = capacity * 2;
        while (grown < wanted)
            grown *= 2;
        auto larger = std::make_unique<std::int32_t[]>(grown);
        std::copy(data(), data() + count, larger.get());
        heap = std::move(larger);
        capacity = grown;
    }
    void append(const std::int32_t* values, std::size_t added)
    {
        reserve(count + static_cast<std::uint32_t>(added));
        std::copy(values, values + added, data() + count);
        count += static_cast<std::uint32_t>(added);
    }
    // Takes the other list's entries (its heap block, or a copy of its inline ones); this
    // list must be empty and inline, and the other is left so.
    void take(ActionList& other) noexcept
    {
        if (other.heap) {
            heap = std::move(other.heap);
            capacity = other.capacity;
        } else {
            std::copy(other.local, other.local + other.count, local);
        }
        count = other.count;
        other.capacity = inlineCapacity;
        other.count = 0;
    }

    std::unique_ptr<std::int32_t[]> heap;
    std::uint32_t count = 0;
    std::uint32_t capacity = inlineCapacity;
    std::int32_t local[inlineCapacity];
};

}  // namespace molv

#endif
