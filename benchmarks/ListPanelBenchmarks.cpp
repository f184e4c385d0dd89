// Filling a list with n cards of 100 pixels, as the products page does, until its layout is
// current. The baseline lays the whole list out at every insertion, which is what filling
// costs when insertions are not coalesced: compare the two at 100 and at 1,000 cards.

#include "kit/lists/QV_ListPanel.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int cardHeight = 100;

std::unique_ptr<QV_ListPanel> makeList()
{
    auto list = std::make_unique<QV_ListPanel> (
        QV_ListPanel::flexList (juce::FlexBox::Direction::column, cardHeight, 4.0f), QV_ListPanel::Axis::vertical);
    list->setBounds (0, 0, 600, 700);
    return list;
}

template <typename AfterEachInsertion>
void fillList (benchmark::State& state, AfterEachInsertion afterEachInsertion)
{
    const auto cards = (int) state.range (0);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto list = makeList();
        state.ResumeTiming();

        for (int i = 0; i < cards; ++i)
        {
            list->insertItem (new juce::Component ("card"), true, -1, true, i == cards - 1);
            afterEachInsertion (*list);
        }

        list->flushPendingLayout();
        benchmark::DoNotOptimize (list->content.getHeight());

        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }

    state.SetComplexityN (cards);
    state.counters["cards"] = cards;
}

void BM_FillList (benchmark::State& state)
{
    fillList (state, [] (QV_ListPanel&) {});
}

void BM_FillListLayingOutEveryInsertion (benchmark::State& state)
{
    fillList (state, [] (QV_ListPanel& list) { list.resized(); });
}
} // namespace

BENCHMARK (BM_FillList)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond)->Complexity();
BENCHMARK (BM_FillListLayingOutEveryInsertion)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond)->Complexity();
