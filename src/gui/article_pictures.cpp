#include "gui/article_pictures.h"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>

#include "app/article_pictures.h"
#include "app/picture_decode.h"
#include "gui/article_menus.h"
#include "gui/texture_cache.h"
#include "gui/widgets.h"

namespace rv {

namespace {

constexpr float face_size = 48;

// What is known of a picture beyond its texture: its size in the article,
// or that it cannot be shown.
struct PictureState {
    bool failed = false;
    float width = 0;
    float height = 0;
};

WidgetId picture_state_id(std::string_view source) { return WidgetId::named("picture_state").with(source); }

std::uint32_t graphics_max_side() {
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    return max_side > 0 ? static_cast<std::uint32_t>(max_side) : 2048;
}

// A button whose text comes from outside: the widget carries only the id.
bool text_button(const char* id, std::string_view text, const ImVec4* color) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const bool clicked = ImGui::Button(id, ImVec2(size.x + 2 * pad.x, size.y + 2 * pad.y));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImU32 colour = ImGui::GetColorU32(color ? *color : ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + pad.x, min.y + pad.y), colour, text.data(),
                                        text.data() + text.size());
    return clicked;
}

float text_button_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Keeps the next item of `width` on the line of the last one when it fits
// there.
void wrap_before(float width) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
}

}  // namespace

namespace faces {

void show_face(gui::TextureCache& textures, WidgetMemory& memory, std::string_view message_id,
               const SenderPicture& face) {
    if (!face.png) return;
    ImVec2 natural;
    const gui::Texture* texture = app::picture_texture(textures, memory, app::face_source(message_id), *face.png, &natural);
    if (!texture || natural.x <= 0 || natural.y <= 0) return;
    const float scale = std::min(face_size / natural.x, face_size / natural.y);
    ImGui::Image(texture->imgui_id(), ImVec2(natural.x * scale, natural.y * scale));
    gui::hover_text(face.from_xface ? "The sender's picture (X-Face header)" : "The sender's picture (Face header)");
}

}  // namespace faces

namespace app {

const gui::Texture* picture_texture(gui::TextureCache& textures, WidgetMemory& memory, const std::string& source,
                                    std::string_view bytes, ImVec2* natural) {
    const WidgetId state_id = picture_state_id(source);
    PictureState* state = memory.get<PictureState>(state_id);
    const gui::Texture* texture = textures.find(source);
    if (!texture) {
        if (state && state->failed) return nullptr;
        auto image = decode_picture(bytes);
        if (!image) {
            memory.insert(state_id, PictureState{true, 0, 0});
            return nullptr;
        }
        const PictureState found{false, static_cast<float>(image->width), static_cast<float>(image->height)};
        const gui::ImageLimits limits = textures.limits();
        const std::uint32_t max_side =
            std::min(graphics_max_side(), static_cast<std::uint32_t>(std::max(1, limits.max_side)));
        RgbaImage fitted = fit_picture(std::move(*image), max_side, limits.max_bytes);
        auto added = textures.add(source, static_cast<int>(fitted.width), static_cast<int>(fitted.height), fitted.pixels);
        if (!added) {
            memory.insert(state_id, PictureState{true, 0, 0});
            return nullptr;
        }
        texture = *added;
        memory.insert(state_id, found);
        state = memory.get<PictureState>(state_id);
    }
    if (natural) {
        *natural = state && !state->failed ? ImVec2(state->width, state->height)
                                           : ImVec2(static_cast<float>(texture->width), static_cast<float>(texture->height));
    }
    return texture;
}

void forget_picture(gui::TextureCache* textures, WidgetMemory& memory, const std::string& source) {
    if (textures) textures->forget(source);
    memory.remove(picture_state_id(source));
}

std::optional<AttachmentAction> show_pictures(gui::TextureCache& textures, WidgetMemory& memory,
                                              const std::vector<Attachment>& attachments,
                                              const std::vector<std::optional<ArticlePicture>>& pictures) {
    std::optional<AttachmentAction> action;
    const std::size_t count = std::min(attachments.size(), pictures.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& slot = pictures[i];
        if (!slot || !slot->bytes) continue;
        ImGui::Dummy(ImVec2(0, 6));
        ImVec2 natural;
        const gui::Texture* texture = picture_texture(textures, memory, slot->source, *slot->bytes, &natural);
        if (!texture || natural.x <= 0 || natural.y <= 0) continue;
        // As large as it is, made smaller to fit the width; never larger.
        const float width = std::min(natural.x, std::max(1.0f, ImGui::GetContentRegionAvail().x));
        ImGui::PushID(static_cast<int>(i));
        ImGui::Image(texture->imgui_id(), ImVec2(width, natural.y * width / natural.x));
        gui::hover_text(attachment_label(attachments[i]));
        if (ImGui::BeginPopupContextItem("##picture_menu")) {
            show_picture_menu(action, i);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    return action;
}

void show_attachments_panel(const std::vector<Attachment>& attachments, std::optional<AttachmentAction>& result) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Attachments");
    const ImVec4 damaged = gui::warning_text_color();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const Attachment& attachment = attachments[i];
        const std::string label = attachment_label(attachment);
        wrap_before(text_button_width(label));
        ImGui::PushID(static_cast<int>(i));
        if (text_button("##attachment", label, attachment.damage ? &damaged : nullptr))
            result = AttachmentAction{AttachmentAction::Save{i}};
        gui::hover_text(attachment_hover(attachment));
        if (ImGui::BeginPopupContextItem("##attachment_menu")) {
            show_attachment_menu(result, i, attachment);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    if (attachments.size() >= 2) {
        const char* save_all = "Save all\u2026";
        wrap_before(text_button_width(save_all));
        if (ImGui::Button(save_all)) result = AttachmentAction{AttachmentAction::SaveAll{}};
    }
}

std::optional<AttachmentAction> attachments_row(const std::vector<Attachment>& attachments) {
    std::optional<AttachmentAction> result;
    ImGui::PushID("attachments");
    show_attachments_panel(attachments, result);
    ImGui::PopID();
    return result;
}

}  // namespace app

}  // namespace rv
