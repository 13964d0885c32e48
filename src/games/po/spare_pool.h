#ifndef VASKEL_GAMES_PO_SPARE_POOL_H
#define VASKEL_GAMES_PO_SPARE_POOL_H

// molv::SparePool: the freed objects of one type that a component of the partial-observation
// solver keeps for reuse. The solver's lists and builders are emptied after every set, and
// most sets are small: taking a freed object back (with the capacity of its vectors) is far
// cheaper than allocating a new one. The pool owns the objects it holds and deletes them with
// itself; an object taken out belongs to the caller until it is given back.

#include <vector>

namespace molv {

template <typename T>
class SparePool
{
public:
    SparePool() = default;
    SparePool(const SparePool&) = delete;
    SparePool& operator=(const SparePool&) = delete;
    ~SparePool()
    {
        for (T* object : spares)
            delete object;
    }

    // The object given back last, or a new one when the pool is empty.
    T* take()
    {
        if (spares.empty())
            return new T;
        T* object = spares.back();
        spares.pop_back();
        return object;
    }
    // Keeps the object, which the caller has made ready for reuse, for a later `take`.
    void give(T* object) { spares.push_back(object); }

private:
    std::vector<T*> spares;
};

}  // namespace molv

#endif
