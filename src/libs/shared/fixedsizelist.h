#pragma once
// The engine's one container: storage of a fixed capacity allocated once at construction,
// bounds-tested add and indexing. Pointers to elements stay valid for the list's lifetime.
// What a failed test does is the user's: `Failure::fail(line, text, file)` reports it and does
// not return (the engine throws its Exception or ends the process, by variant).

namespace Orvex {
namespace Shared {

constexpr int defaultListCapacity = 128;

template <typename T, typename Failure>
class FixedSizeList {
public:
    explicit FixedSizeList(int capacity = defaultListCapacity)
        : items(new T[allocationCount(capacity)]), capacity(capacity), count(0)
    {
    }
    ~FixedSizeList() { delete[] items; }
    FixedSizeList(const FixedSizeList&) = delete;

    // Copies the other list's values into this list's storage; capacity stays.
    FixedSizeList& operator=(const FixedSizeList& other)
    {
        check(capacity >= other.count, 36, "Cannot copy items from other list, not enough free space allocated.");
        for (int i = 0; i < other.count; i++)
            items[i] = other.items[i];
        count = other.count;
        return *this;
    }

    void add(const T& item)
    {
        check(count < capacity, 80, "Cannot add one more item to fixedsizelist. The list is full!");
        items[count] = item;
        count++;
    }

    T& operator[](int index)
    {
        check(index >= 0 && index < count, 162, "Index out of bounds!");
        return items[index];
    }
    const T& operator[](int index) const
    {
        check(index >= 0 && index < count, 170, "Index out of bounds!");
        return items[index];
    }

    void clear() { count = 0; }
    int Size() const { return count; }
    int Capacity() const { return capacity; }
    bool isEmpty() const { return count == 0; }
    T* data() { return items; }
    const T* data() const { return items; }

private:
    // Each test carries its fixed line number; the file is this header.
    static void check(bool ok, int line, const char* text)
    {
        if (__builtin_expect(!ok, 0))
            Failure::fail(line, text, __FILE__);
    }

    // A capacity that is negative or whose byte size leaves 32 bits is an allocation failure.
    static unsigned long allocationCount(int capacity)
    {
        unsigned long long bytes = static_cast<unsigned long long>(capacity < 0 ? 0 : capacity) * sizeof(T);
        if (capacity < 0 || bytes > 0xFFFFFFFFull)
            return ~0ul / sizeof(T);
        return static_cast<unsigned long>(capacity);
    }

    T* items;
    int capacity;
    int count;
};

} // namespace Shared
} // namespace Orvex
