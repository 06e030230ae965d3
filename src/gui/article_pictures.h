// The drawing of the article view's pictures: the sender's picture beside
// the headers, the row of attachment buttons under them, and the pictures
// below the message text. Each picture's claimed size is read from its
// header the first time it is drawn and its place is kept while it is
// decoded on a background thread, at no more than the size it is shown at;
// the image cache keeps the texture until another message is shown.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/article_view.h"
#include "app/picture_decode.h"
#include "app/ui_host.h"

namespace rv::gui {
class TextureCache;
struct Texture;
}  // namespace rv::gui

namespace rv::faces {

// The sender's picture fitted into 48 by 48 points, with its hover text.
void show_face(App& app, gui::TextureCache& textures, std::string_view message_id, const SenderPicture& face);

}  // namespace rv::faces

namespace rv::app {

// The texture of a picture under its source name; none while it is being
// decoded (its decoding is asked for the first time) and when the bytes are
// no picture the program can show (that is remembered). `natural` gets the
// size the picture has in the article, known from the start, or nothing for
// a picture that cannot be shown.
const gui::Texture* picture_texture(App& app, gui::TextureCache& textures, const std::string& source,
                                    const std::shared_ptr<const std::string>& bytes, const PictureLimits& limits,
                                    PictureFit fit, ImVec2* natural = nullptr);

// Drops a picture's texture and what is known of it.
void forget_picture(App& app, gui::TextureCache* textures, const std::string& source);

// The pictures below the message text, each with its hover text and menu;
// the last action chosen.
std::optional<AttachmentAction> show_pictures(App& app, gui::TextureCache& textures,
                                              const std::vector<Attachment>& attachments,
                                              const std::vector<std::optional<ArticlePicture>>& pictures);

// "Attachments", a button per attachment and "Save all…" for two or more,
// laid out in a row that wraps; the action clicked or chosen in a menu.
std::optional<AttachmentAction> attachments_row(const std::vector<Attachment>& attachments);
void show_attachments_panel(const std::vector<Attachment>& attachments, std::optional<AttachmentAction>& result);

}  // namespace rv::app
