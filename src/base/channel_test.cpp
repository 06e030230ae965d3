/*
 * Tests for the channel: order of delivery, the two reasons for an empty receive, and what each
 * end learns when the other goes. An end is closed by moving it into a local of a small block,
 * whose destructor then runs at once.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace rv {
namespace {

TEST(Channel, ValuesArriveInOrderAndEmptyIsToldFromDisconnected) {
    auto [sender, receiver] = make_channel<std::string>();
    EXPECT_EQ(receiver.try_receive().error(), ChannelEmpty::Empty);
    EXPECT_TRUE(sender.send("one"));
    {
        // The copy raises the sender count to two and its end lowers it to one, so the channel
        // stays connected.
        Sender<std::string> copy = sender;
        EXPECT_TRUE(copy.send("two"));
    }
    EXPECT_EQ(receiver.try_receive().value(), "one");
    EXPECT_EQ(receiver.try_receive().value(), "two");
    EXPECT_EQ(receiver.try_receive().error(), ChannelEmpty::Empty);  // the first sender is still there
    EXPECT_TRUE(sender.send("three"));
    { auto gone = std::move(sender); }
    // What was sent before the last sender went is still delivered.
    EXPECT_EQ(receiver.try_receive().value(), "three");
    EXPECT_EQ(receiver.try_receive().error(), ChannelEmpty::Disconnected);
}

TEST(Channel, ASenderLearnsThatTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<int>();
    // This value is never taken; closing the receiver drops it.
    EXPECT_TRUE(sender.send(1));
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(2));
}

TEST(Channel, ReplacingAReceiverClosesTheOldChannel) {
    auto [old_sender, receiver] = make_channel<int>();
    auto [new_sender, new_receiver] = make_channel<int>();
    // Move assignment closes the receiver's old channel before taking over the new one, so only
    // the old sender is refused.
    receiver = std::move(new_receiver);
    EXPECT_FALSE(old_sender.send(1));
    EXPECT_TRUE(new_sender.send(2));
    EXPECT_EQ(receiver.try_receive().value(), 2);
}

TEST(Channel, ManyThreadsSendOneReceives) {
    auto [sender, receiver] = make_channel<int>();
    {
        // Leaving the block joins the threads and destroys their sender copies. With the original
        // sender gone too, the loop below can only end on Disconnected, with all values queued.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([s = sender, t] {
                for (int i = 0; i < 1000; ++i) s.send(t * 1000 + i);
            });
    }
    { auto gone = std::move(sender); }
    // Starting at -1 lets each thread's first value, 0, pass the greater-than check. A value such
    // as 3999 splits into thread 3 and number 999.
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = receiver.try_receive()) {
        // Each thread's values come in the order it sent them.
        EXPECT_GT(*v % 1000, last[*v / 1000]);
        last[*v / 1000] = *v % 1000;
        ++count;
    }
    EXPECT_EQ(count, 4000);
    EXPECT_EQ(receiver.try_receive().error(), ChannelEmpty::Disconnected);
}

}  // namespace
}  // namespace rv
