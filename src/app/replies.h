// Preparing a reply to the open article or a new post to the open group for
// a new compose window: attribution, quote, subject, references, groups,
// identity, signature and spelling dictionary. Without a usable identity
// the identities window opens first and the post waits for it.
#pragma once

#include <string>

#include "app/app.h"

namespace rv::app {

// The prompt shown when a post starts before any identity can post.
inline constexpr std::string_view post_identity_prompt =
    "Before you post: set up who you post as (your name and email address). Your post opens when you close this.";

// Replies to the open article of the open group.
void start_reply(App& app);
// Starts a new post in the open group.
void start_new_post(App& app);
// Opens the identities window with a message at its top (adding an identity
// "Me" first when there is none).
void open_identity_prompt(App& app, std::string message);

}  // namespace rv::app
