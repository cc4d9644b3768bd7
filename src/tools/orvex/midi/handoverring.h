#pragma once
// A fixed ring that hands values from one thread to another without waiting or allocating:
// the producer writes only `tail`, the consumer only `head`. A full ring drops the value and
// counts it.
#include <atomic>
#include <vector>

namespace OrvexTool {

template <class T>
class HandOverRing {
public:
    explicit HandOverRing(unsigned capacity) : slots(capacity + 1) { }

    bool push(const T& value)
    {
        unsigned t = tail.load(std::memory_order_relaxed);
        unsigned next = (t + 1) % slots.size();
        if (next == head.load(std::memory_order_acquire)) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots[t] = value;
        tail.store(next, std::memory_order_release);
        return true;
    }
    bool pop(T& value)
    {
        unsigned h = head.load(std::memory_order_relaxed);
        if (h == tail.load(std::memory_order_acquire))
            return false;
        value = slots[h];
        head.store((h + 1) % slots.size(), std::memory_order_release);
        return true;
    }

    std::atomic<unsigned> dropped{0};

private:
    std::vector<T> slots;
    std::atomic<unsigned> head{0}, tail{0};
};

} // namespace OrvexTool
