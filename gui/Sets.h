// Set of the members of an enum class (at most 64 members), the shape of the library's flag sets.
#pragma once

#include <cstdint>
#include <initializer_list>

// Keeps a set of enum members as one 64-bit mask, so sets are copied, compared and combined as
// plain integers, also at compile time. The operators +, - and * give union, difference and
// intersection as new sets, while Include, Exclude, += and -= change the set in place.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> members)
    {
        for (E e : members) FBits |= Bit(e);
    }
    static constexpr TSet FromBits(uint64_t bits) { TSet s; s.FBits = bits; return s; }

    constexpr uint64_t Bits() const { return FBits; }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }

    constexpr TSet& Include(E e) { FBits |= Bit(e); return *this; }
    constexpr TSet& Exclude(E e) { FBits &= ~Bit(e); return *this; }

    constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
    constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
    constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
    constexpr TSet& operator+=(TSet o) { FBits |= o.FBits; return *this; }
    constexpr TSet& operator-=(TSet o) { FBits &= ~o.FBits; return *this; }
    constexpr bool operator==(const TSet&) const = default;

private:
    // The member's number is its bit position, so number 3 gives 8; numbers must stay within 0 to
    // 63, as a longer shift is undefined.
    static constexpr uint64_t Bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
    uint64_t FBits = 0;
};
