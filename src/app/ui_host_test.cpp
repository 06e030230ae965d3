/*
 * Tests ids, typed memory, string storage and the fake host one by one, without a window. Each
 * test builds its own objects, so nothing carries over from one to the next and they can run in
 * any order.
 */
#include "app/ui_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "app/fake_ui_host.h"

namespace rv {
namespace {

TEST(WidgetId, IsStableAndKeepsNamesAndPartsApart) {
    // The same name gives the same id (stable across runs: a fixed hash).
    EXPECT_EQ(WidgetId::named("ravlo_colors"), WidgetId::named("ravlo_colors"));
    const auto base = WidgetId::named("msg_off");
    std::set<std::uint64_t> ids = {
        WidgetId::named("ravlo_colors").value,
        WidgetId::named("ravlo_fonts_installed").value,
        WidgetId::named("").value,
        base.value,
        base.with("<a@b>").value,
        base.with("<a@c>").value,
        base.with(std::uint64_t{1}).value,
        base.with(std::uint64_t{2}).value,
        // A number and the text made of its eight bytes stay apart.
        base.with(std::string_view("\x01\0\0\0\0\0\0\0", 8)).value,
        WidgetId::named("ravlo_compose").with(std::uint64_t{0}).value,
        WidgetId::named("ravlo_compose").with(std::uint64_t{0}).with(std::uint64_t{1}).value,
    };
    // The set drops duplicates, so a collision between any two of the ids would leave fewer than
    // 11.
    EXPECT_EQ(ids.size(), 11u);
    EXPECT_EQ(base.with("x"), WidgetId::named("msg_off").with("x"));
}

TEST(WidgetMemory, GetInsertTakeAreTyped) {
    WidgetMemory memory;
    const auto flag = WidgetId::named("ravlo_quote_next_paste");
    const auto scroll = WidgetId::named("msg_off").with("<1@x>");
    EXPECT_EQ(memory.get<bool>(flag), nullptr);  // absent at start
    // Taking an absent entry gives an empty optional, just as a wrong type does further down.
    EXPECT_FALSE(memory.take<bool>(flag));

    memory.insert(flag, true);
    memory.insert(scroll, 12.5f);
    // Stops the test here on null, because the next lines dereference the pointer.
    ASSERT_NE(memory.get<float>(scroll), nullptr);
    *memory.get<float>(scroll) += 1;
    // get points into the memory itself, so the addition changed the stored value: 12.5 + 1 is
    // 13.5, which a float holds exactly.
    EXPECT_EQ(*memory.get<float>(scroll), 13.5f);
    // Asking for another type finds nothing and leaves the value.
    EXPECT_EQ(memory.get<double>(scroll), nullptr);
    EXPECT_TRUE(memory.contains(scroll));

    // Compared with true rather than tested for presence, as an optional holding false would also
    // count as present.
    EXPECT_EQ(memory.take<bool>(flag), true);
    EXPECT_FALSE(memory.contains(flag));  // a take is one-shot
    EXPECT_FALSE(memory.take<bool>(flag));

    // A take of the wrong type still removes the entry.
    EXPECT_FALSE(memory.take<int>(scroll));
    EXPECT_EQ(memory.size(), 0u);
}

TEST(WidgetMemory, SharedValuesStayShared) {
    WidgetMemory memory;
    const auto key = WidgetId::named("ravlo_colors");
    auto palettes = std::make_shared<std::vector<int>>(std::vector<int>{1, 2});
    memory.insert(key, palettes);
    auto* stored = memory.get<std::shared_ptr<std::vector<int>>>(key);
    ASSERT_NE(stored, nullptr);
    // Only the shared_ptr was copied into the memory; both copies own the same vector.
    EXPECT_EQ(stored->get(), palettes.get());
}

TEST(UiStorage, SetGetRemove) {
    UiStorage storage;
    EXPECT_FALSE(storage.get_string("ravlo_last_group"));
    storage.set_string("ravlo_last_group", "news\ncomp.lang.c");
    storage.set_string("ravlo_last_group", "");  // replaces
    // An empty text is still an entry, unlike the missing key at the start, which gives no value.
    EXPECT_EQ(storage.get_string("ravlo_last_group"), "");
    storage.remove("ravlo_last_group");
    EXPECT_TRUE(storage.entries().empty());
}

TEST(FakeUiHost, KeepsTheShortestRepaintOfAFrameAndCountsWakesFromThreads) {
    FakeUiHost host;
    host.request_repaint_after(5);
    host.request_repaint_after(0.5);
    host.request_repaint_after(2);
    // The shortest of 5, 0.5 and 2 wins although it came neither first nor last.
    EXPECT_EQ(host.repaint_after, 0.5);
    host.next_frame(10);
    // A new frame starts without a request, so each frame has to ask again.
    EXPECT_FALSE(host.repaint_after);
    EXPECT_EQ(host.input_time(), 10);

    auto wake = host.waker();
    std::thread a([&] { for (int i = 0; i < 100; ++i) wake(); });
    std::thread b([&] { for (int i = 0; i < 100; ++i) wake(); });
    a.join();
    b.join();
    // Read only after both joins. Two threads calling the same waker 100 times each must give
    // exactly 200; a lost increment would show as less.
    EXPECT_EQ(host.wake_count(), 200);
}

}  // namespace
}  // namespace rv
