#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** The array of a juce::ListenerList that many thousands of listeners join and leave:
    juce::ListenerList<Listener, QV_IndexedListenerArray<Listener>>.

    It keeps the listeners in the order they were added, as juce::Array does, and answers the
    calls juce::ListenerList makes of its array (adding unless present, removing with the index
    the listener had, reading by index) in logarithmic time instead of a linear search: every
    themed view and every product card joins a shared list when it is built and leaves it when
    it goes, and with a linear search a list of thousands of cards took time that grew with the
    square of their number, to build and to tear down.

    A removed listener leaves a hole that a tree of counts (a Fenwick tree) skips when the
    array is read by index; the holes are squeezed out once they outnumber the listeners.

    The listeners' slots are found through an ordered map, not a hash table: a hash table
    grows by rehashing all it holds in one call, and with the hundreds of thousands of themed
    views of a long products list one such call held the message loop for tens of
    milliseconds, where the tree's steps stay short at every size.

    Not thread-safe: the caller guards it (juce::ListenerList takes getLock(), a dummy here).
*/
template <typename ListenerClass>
class QV_IndexedListenerArray final
{
public:
    using ScopedLockType = juce::DummyCriticalSection::ScopedLockType;

    const juce::DummyCriticalSection& getLock() const noexcept { return dummyLock; }

    int size() const noexcept { return (int) positions.size(); }
    bool isEmpty() const noexcept { return positions.empty(); }

    bool contains (ListenerClass* listener) const { return positions.count (listener) != 0; }

    /** Appends the listener unless it is there already; true when it was appended. */
    bool addIfNotAlreadyThere (ListenerClass* listener)
    {
        if (! positions.try_emplace (listener, slots.size()).second)
            return false;

        slots.push_back (listener);
        appendCount (1);
        return true;
    }

    /** Removes the listener and returns the index it had, or -1 when it was not there. */
    int removeFirstMatchingValue (ListenerClass* listener)
    {
        const auto found = positions.find (listener);

        if (found == positions.end())
            return -1;

        const auto slot = found->second;
        const auto index = countBefore (slot);
        positions.erase (found);

        if (slot + 1 == slots.size())
        {
            slots.pop_back();
            counts.pop_back();
            dropTrailingHoles();
        }
        else
        {
            slots[slot] = nullptr;
            addToCount (slot, -1);

            if (slots.size() > 2 * positions.size() + 16)
                squeezeOutHoles();
        }

        return index;
    }

    /** The listener at the index, counted in the order of adding; the index must be valid. */
    ListenerClass* getUnchecked (int index) const
    {
        jassert (juce::isPositiveAndBelow (index, size()));

        if (slots.size() == positions.size())
            return slots[(size_t) index];

        return slots[slotOf (index)];
    }

    void clear()
    {
        slots.clear();
        counts.clear();
        positions.clear();
    }

    /** The listeners in the order of adding. */
    std::vector<ListenerClass*> toVector() const
    {
        std::vector<ListenerClass*> result;
        result.reserve (positions.size());

        for (auto* listener : slots)
            if (listener != nullptr)
                result.push_back (listener);

        return result;
    }

private:
    //==============================================================================
    // counts[i] holds the number of listeners in the slots (i + 1 - lowestBit (i + 1), i].
    static size_t lowestBit (size_t n) noexcept { return n & (~n + 1); }

    /** The number of listeners in the slots before this one. */
    int countBefore (size_t slot) const noexcept
    {
        int total = 0;

        for (auto n = slot; n > 0; n -= lowestBit (n))
            total += counts[n - 1];

        return total;
    }

    void addToCount (size_t slot, int change) noexcept
    {
        for (auto n = slot + 1; n <= counts.size(); n += lowestBit (n))
            counts[n - 1] += change;
    }

    /** Extends the counts by the slot just appended, holding `count` listeners. */
    void appendCount (int count)
    {
        const auto n = counts.size() + 1;
        counts.push_back (count + countBefore (n - 1) - countBefore (n - lowestBit (n)));
    }

    /** The slot of the listener at the index: the first slot with index + 1 listeners up to it. */
    size_t slotOf (int index) const noexcept
    {
        size_t slot = 0;
        auto remaining = index + 1;
        auto step = (size_t) 1;

        while (step * 2 <= counts.size())
            step *= 2;

        for (; step > 0; step /= 2)
        {
            if (slot + step <= counts.size() && counts[slot + step - 1] < remaining)
            {
                slot += step;
                remaining -= counts[slot - 1];
            }
        }

        return slot;
    }

    void dropTrailingHoles()
    {
        while (! slots.empty() && slots.back() == nullptr)
        {
            slots.pop_back();
            counts.pop_back();
        }
    }

    /** Moves the listeners up over the holes, keeping their order, in one pass over the slots
        and one over the map (no map entry is made anew). */
    void squeezeOutHoles()
    {
        std::vector<size_t> newSlotOf (slots.size());
        size_t occupied = 0;

        for (size_t slot = 0; slot < slots.size(); ++slot)
        {
            if (slots[slot] != nullptr)
            {
                newSlotOf[slot] = occupied;
                slots[occupied++] = slots[slot];
            }
        }

        slots.resize (occupied);

        for (auto& entry : positions)
            entry.second = newSlotOf[entry.second];

        // Every slot holds a listener now: each count covers as many slots as its span.
        counts.resize (occupied);

        for (size_t i = 0; i < occupied; ++i)
            counts[i] = (int) lowestBit (i + 1);
    }

    //==============================================================================
    std::vector<ListenerClass*> slots;                    // in the order of adding; null where one left
    std::vector<int> counts;                              // the Fenwick tree over the occupied slots
    std::map<ListenerClass*, size_t> positions; // listener -> its slot
    juce::DummyCriticalSection dummyLock;
};
