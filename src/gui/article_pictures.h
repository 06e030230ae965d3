// The drawing of the article view's pictures: the sender's picture beside
// the headers, the row of attachment buttons under them, and the pictures
// below the message text. Each picture is decoded (its claimed size checked
// first) and made small enough for the graphics card the first time it is
// drawn; the image cache keeps the texture until another message is shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/article_view.h"
#include "app/ui_host.h"

namespace rv::gui {
class TextureCache;
struct Texture;
}  // namespace rv::gui

namespace rv::faces {

// The sender's picture fitted into 48 by 48 points, with its hover text.
void show_face(gui::TextureCache& textures, WidgetMemory& memory, std::string_view message_id,
               const SenderPicture& face);

}  // namespace rv::faces

namespace rv::app {

// The texture of a picture under its source name, decoded and uploaded on
// first use; none when the bytes are no picture the program can show (that
// is remembered, so they are not decoded again). `natural` gets the size
// the picture has in the article.
const gui::Texture* picture_texture(gui::TextureCache& textures, WidgetMemory& memory, const std::string& source,
                                    std::string_view bytes, ImVec2* natural = nullptr);

// Drops a picture's texture and what is known of it.
void forget_picture(gui::TextureCache* textures, WidgetMemory& memory, const std::string& source);

// The pictures below the message text, each with its hover text and menu;
// the last action chosen.
std::optional<AttachmentAction> show_pictures(gui::TextureCache& textures, WidgetMemory& memory,
                                              const std::vector<Attachment>& attachments,
                                              const std::vector<std::optional<ArticlePicture>>& pictures);

// "Attachments", a button per attachment and "Save all…" for two or more,
// laid out in a row that wraps; the action clicked or chosen in a menu.
std::optional<AttachmentAction> attachments_row(const std::vector<Attachment>& attachments);
void show_attachments_panel(const std::vector<Attachment>& attachments, std::optional<AttachmentAction>& result);

}  // namespace rv::app
