/*
 * Tests QV_IndexedListenerArray, used as the array type of juce::ListenerList, against
 * juce::Array. The first test drives both arrays through the same seeded random adds and removals
 * and compares return values, sizes, membership and order. The second runs one scenario, in which
 * listeners leave during calls, on a listener list built with each array and compares the recorded
 * calls.
 */
#include "ground/QV_IndexedListenerArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Listener
{
    virtual ~Listener() = default;
    virtual void called() = 0;
};

using IndexedList = juce::ListenerList<Listener, QV_IndexedListenerArray<Listener>>;
using PlainList = juce::ListenerList<Listener>;

/** Listeners that note their calls and may leave lists while being called. */
struct Recorder final : public Listener
{
    // Records its number in the shared vector, then runs onCall, which may remove this or other
    // recorders from the list being walked.
    void called() override
    {
        calls->push_back (number);

        if (onCall)
            onCall();
    }

    int number = 0;
    // Points at one vector shared by all recorders, so the order of entries is the order of calls.
    std::vector<int>* calls = nullptr;
    std::function<void()> onCall;
};

//==============================================================================
// The array must answer exactly as juce::Array does (same indices, same order), whatever the
// mix of adding and removing: juce::ListenerList moves its running walks by the indices.
TEST (IndexedListenerArray, AnswersAsJuceArrayThroughAnyMixOfAddingAndRemoving)
{
    struct Case
    {
        const char* description;
        int pool; // distinct listeners
        int operations;
        int addPercent;           // share of operations that add
        int removeFromEndPercent; // share of removals that take the most recently added
    };

    const Case cases[] = {
        { "mostly adding", 200, 4000, 80, 0 },
        { "balanced", 300, 6000, 50, 0 },
        { "mostly removing, holes squeezed out", 2000, 8000, 30, 0 },
        { "removed last first, as a list is torn down", 500, 5000, 50, 90 },
        { "few listeners, every duplicate and absentee", 5, 2000, 50, 20 },
    };

    for (const auto& c : cases)
    {
        std::vector<Recorder> pool ((size_t) c.pool);
        juce::Array<Listener*> reference;
        QV_IndexedListenerArray<Listener> indexed;
        // A fixed seed repeats the same sequence of operations on every run, so a failure can be
        // reproduced.
        juce::Random random (1234);
        int mismatches = 0;

        // At most three failures are reported. The loop also stops after the first mismatching
        // step, so the report shows where the arrays first differ and not every step after it.
        const auto check = [&] (bool condition, const juce::String& what)
        {
            if (! condition && ++mismatches <= 3)
                ADD_FAILURE() << c.description << ": " << what;
        };

        for (int step = 0; step < c.operations && mismatches == 0; ++step)
        {
            // The listener is picked at random from the pool, so it may already be present or
            // absent. This exercises both answers of adding and of removing.
            Listener* listener = &pool[(size_t) random.nextInt (c.pool)];

            if (random.nextInt (100) < c.addPercent)
            {
                check (indexed.addIfNotAlreadyThere (listener) == reference.addIfNotAlreadyThere (listener),
                       "add at step " + juce::String (step));
            }
            else
            {
                if (! reference.isEmpty() && random.nextInt (100) < c.removeFromEndPercent)
                    listener = reference.getLast();

                // Both arrays return the index of the removed entry, or -1 when the listener was
                // absent, and those returns must be equal.
                check (indexed.removeFirstMatchingValue (listener) == reference.removeFirstMatchingValue (listener),
                       "index of a removal at step " + juce::String (step));
            }

            check (indexed.size() == reference.size(), "size at step " + juce::String (step));
            check (indexed.contains (listener) == reference.contains (listener),
                   "contains at step " + juce::String (step));

            // The full walk runs every 50 steps, or at every step while the array is small, to
            // keep long cases fast.
            if (step % 50 == 0 || reference.size() < 8)
                for (int i = 0; i < reference.size(); ++i)
                    check (indexed.getUnchecked (i) == reference.getUnchecked (i),
                           "listener " + juce::String (i) + " at step " + juce::String (step));
        }

        check (indexed.toVector() == std::vector<Listener*> (reference.begin(), reference.end()), "final order");
        indexed.clear();
        EXPECT_TRUE (indexed.isEmpty()) << c.description;
        EXPECT_FALSE (indexed.contains (&pool.front())) << c.description;
    }
}

//==============================================================================
/** Runs the same scenario on a list with the indexed array and on one with juce::Array, and
    returns the calls each made. */
template <typename List>
std::vector<int> callsOf (int count, const std::function<void (List&, std::vector<Recorder>&)>& arrange)
{
    // Each recorder is numbered by its position and added in order. arrange then sets who leaves.
    // The list is called twice, so removals made during the first call show up in the second.
    std::vector<int> calls;
    std::vector<Recorder> recorders ((size_t) count);
    List list;

    for (int i = 0; i < count; ++i)
    {
        recorders[(size_t) i].number = i;
        recorders[(size_t) i].calls = &calls;
        list.add (&recorders[(size_t) i]);
    }

    arrange (list, recorders);
    list.call ([] (Listener& l) { l.called(); });
    list.call ([] (Listener& l) { l.called(); });
    return calls;
}

template <typename List>
std::vector<int> callsWhileLeaving (int count)
{
    return callsOf<List> (count,
                          [] (List& list, std::vector<Recorder>& recorders)
                          {
                              // The rules overlap. At i = 15 the multiple-of-five rule replaces
                              // the multiple-of-three onCall. At i = 6 the onCall is set, but the
                              // recorder is removed before any call, so it never runs. At i = 0
                              // only the multiple-of-three rule applies, since i >= 2 fails.
                              for (size_t i = 0; i < recorders.size(); ++i)
                              {
                                  auto& r = recorders[i];

                                  // Every third leaves while called; every fifth also takes
                                  // with it the one added two before it, not called yet; some
                                  // leave before any call.
                                  if (i % 3 == 0)
                                      r.onCall = [&list, &r] { list.remove (&r); };

                                  if (i % 5 == 0 && i >= 2)
                                      r.onCall = [&list, &r, earlier = &recorders[i - 2]]
                                      {
                                          list.remove (&r);
                                          list.remove (earlier);
                                      };

                                  if (i % 7 == 6)
                                      list.remove (&r);
                              }
                          });
}

TEST (IndexedListenerArray, AListenerListCallsInTheSameOrderAndSkipsTheSameLeaversAsWithJuceArray)
{
    // Small counts cover lists of one to three. With a count of 1, recorder 0 leaves on its first
    // call, so the calls are {0}.
    for (const auto count : { 1, 2, 3, 17, 100, 1000 })
    {
        const auto expected = callsWhileLeaving<PlainList> (count);
        EXPECT_EQ (callsWhileLeaving<IndexedList> (count), expected) << count << " listeners";
        // A non-empty result shows the scenario made calls at all, so equal results are not two
        // empty vectors.
        EXPECT_FALSE (expected.empty());
    }
}
} // namespace
