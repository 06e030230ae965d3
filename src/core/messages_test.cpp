/*
 * Pins the texts of CoreError and the shape of the command and event variants. Errors from the
 * store and the NNTP client convert into CoreError and must read the same afterwards. The variant
 * checks tie alternatives to positions, then follow one boxed query from command to event.
 */
#include "core/error.h"
#include "core/messages.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(CoreError, Texts) {
    EXPECT_EQ(CoreError(CoreError::UnknownServer{"news"}).text(), "unknown server 'news'");
    EXPECT_EQ(CoreError(CoreError::Message{"store task failed: boom"}).text(), "store task failed: boom");
    StoreError newer{StoreError::NewerSchema{9, 4}};
    CoreError from_store = newer;
    EXPECT_TRUE(from_store.is<CoreError::Store>());
    EXPECT_EQ(from_store.text(), newer.text());
    EXPECT_EQ(from_store.text(), "database is from a newer Ravlo (schema 9, this build knows 4)");
    NntpError nntp = NntpError::Timeout{};
    CoreError from_nntp = nntp;
    EXPECT_TRUE(from_nntp.is<CoreError::Nntp>());
    EXPECT_EQ(from_nntp.text(), nntp.text());
}

TEST(CoreMessages, VariantOrderAndPayloads) {
    // index() counts from zero, so with 22 alternatives Shutdown at 21 is the last, and with 13
    // PostFailed at 12 is; a new alternative changes the sizes.
    EXPECT_EQ(std::variant_size_v<CoreCommand::Value>, 22u);
    EXPECT_EQ(std::variant_size_v<CoreEvent::Value>, 13u);
    EXPECT_EQ(CoreCommand(CoreCommand::SetFilters{}).value.index(), 16u);
    EXPECT_EQ(CoreCommand(CoreCommand::Shutdown{}).value.index(), 21u);
    EXPECT_EQ(CoreEvent(CoreEvent::PostFailed{}).value.index(), 12u);

    // Boxed payloads move through without copies; the search results hand back
    // the command's very query object.
    auto query = std::make_unique<SearchQuery>();
    query->text = "needle";
    // Taken before the move, since query is null afterwards; moving a unique_ptr hands over the
    // pointer, so the object keeps this address.
    const SearchQuery* address = query.get();
    CoreCommand command = CoreCommand::Search{std::move(query)};
    CoreCommand moved = std::move(command);
    auto* search = moved.get<CoreCommand::Search>();
    ASSERT_NE(search, nullptr);
    CoreEvent event = CoreEvent::SearchResults{{}, std::move(search->query)};
    EXPECT_EQ(event.get<CoreEvent::SearchResults>()->query.get(), address);
    EXPECT_EQ(event.get<CoreEvent::SearchResults>()->query->text, "needle");
}

}  // namespace
}  // namespace rv
