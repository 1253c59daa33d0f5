// Neighbouring rays traced together: how many, and the scratch objects made in place for each.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

/// The most rays a packet query traces in one walk: eight neighbouring samples of a row.
constexpr int MaxPacketRays = 8;

/// Up to N objects of a type without a default constructor (records with references, caches
/// bound to a ray), made in place one by one on the stack and released together.
template <class T, int N>
class InPlace {
public:
    InPlace() = default;
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;
    ~InPlace() {
        for (int i = made - 1; i >= 0; --i) {
            (*this)[i].~T();
        }
    }

    /// Makes the next object from the arguments (braces, so plain aggregates work too).
    template <class... Args>
    T& make(Args&&... args) {
        return *new (&storage[made++]) T{std::forward<Args>(args)...};
    }
    T& operator[](int i) { return *std::launder(reinterpret_cast<T*>(&storage[i])); }
    const T& operator[](int i) const {
        return *std::launder(reinterpret_cast<const T*>(&storage[i]));
    }

private:
    std::aligned_storage_t<sizeof(T), alignof(T)> storage[N];
    int made = 0;
};
