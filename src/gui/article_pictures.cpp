/*
 * Draws an article's pictures and attachment buttons, all again in every frame. Both picture paths
 * go through picture_texture, which asks the background jobs for a decode, uploads the finished
 * pixels once, and then serves the texture from the cache. A caller gets two answers from it: a
 * zero size means the picture failed and nothing is drawn, while a size without a texture means a
 * lightly filled place holds the spot. Clicks and menu choices are not carried out here but
 * returned as an AttachmentAction, whose index refers to the attachments vector.
 */
#include "gui/article_pictures.h"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/article_pictures.h"
#include "app/picture_decode.h"
#include "gui/article_menus.h"
#include "gui/texture_cache.h"
#include "gui/widgets.h"

namespace rv {

namespace {

// In points. show_article_view reserves the room beside the headers with its own constant of the
// same name, so the two must stay equal or the picture and the header grid overlap.
constexpr float face_size = 48;
// What the decoded pictures of one article may take together, so that
// opening any one article stays far below a quarter of a gigabyte: with the
// one decoding under way (its working memory bounded by the limits) the
// total stays under that.
constexpr std::uint64_t article_picture_budget = std::uint64_t{128} << 20;

// Needs a current OpenGL context. A failed query leaves the zero in place, and then 2048 is used.
std::uint32_t graphics_max_side() {
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    return max_side > 0 ? static_cast<std::uint32_t>(max_side) : 2048;
}

// Pixels of the screen for `points` of layout, rounded up.
std::uint32_t pixels_for(float points) {
    // A scale below 1 counts as 1. At a scale of 1.5, 48 points give 72 pixels; the clamp keeps
    // the conversion to an integer defined for zero, negative or huge widths.
    const float scale = std::max(1.0f, ImGui::GetIO().DisplayFramebufferScale.x);
    return static_cast<std::uint32_t>(std::clamp(std::ceil(points * scale), 1.0f, 65535.0f));
}

// The place of a picture still being decoded: its size, lightly filled.
void picture_place(ImVec2 size) {
    // The dummy comes first because the rectangle is read from the last item. It takes the same
    // room as the image will, so nothing moves when the texture arrives, and a hover text set
    // afterwards applies to it.
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(ImGuiCol_FrameBg));
}

// A button whose text comes from outside: the widget carries only the id.
bool text_button(const char* id, std::string_view text, const ImVec4* color) {
    // The text is drawn over the button by hand because ImGui would read "##" inside a label as
    // the start of a hidden id. A null `color` means the style's text colour.
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const bool clicked = ImGui::Button(id, ImVec2(size.x + 2 * pad.x, size.y + 2 * pad.y));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImU32 colour = ImGui::GetColorU32(color ? *color : ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + pad.x, min.y + pad.y), colour, text.data(),
                                        text.data() + text.size());
    return clicked;
}

// Must give the same width as text_button, since wrap_before decides with it before the button
// exists.
float text_button_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Keeps the next item of `width` on the line of the last one when it fits
// there.
void wrap_before(float width) {
    // Both sides are in screen coordinates, hence the window position added to the content edge.
    // With the last item ending at 300 and a spacing of 8, a width of 100 stays on the line if the
    // edge is at 408 or beyond.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
}

}  // namespace

namespace faces {

void show_face(App& app, gui::TextureCache& textures, std::string_view message_id, const SenderPicture& face) {
    if (!face.png) return;
    const std::uint32_t side = pixels_for(face_size);
    // Four bytes a pixel, widened to 64 bits before multiplying: 72 pixels a side allow 20736
    // bytes.
    const app::PictureFit fit{side, side, std::uint64_t{side} * side * 4};
    ImVec2 natural;
    const gui::Texture* texture = app::picture_texture(app, textures, app::face_source(message_id), face.png,
                                                       app::face_picture_limits, fit, &natural);
    if (natural.x <= 0 || natural.y <= 0) return;
    // The smaller ratio keeps the proportions: 96 by 48 becomes 48 by 24. Unlike in show_pictures,
    // a small picture is enlarged, 24 by 24 to 48 by 48.
    const float scale = std::min(face_size / natural.x, face_size / natural.y);
    const ImVec2 size(natural.x * scale, natural.y * scale);
    if (texture) ImGui::Image(texture->imgui_id(), size);
    else picture_place(size);
    gui::hover_text(face.from_xface ? "The sender's picture (X-Face header)" : "The sender's picture (Face header)");
}

}  // namespace faces

namespace app {

const gui::Texture* picture_texture(App& app, gui::TextureCache& textures, const std::string& source,
                                    const std::shared_ptr<const std::string>& bytes, const PictureLimits& limits,
                                    PictureFit fit, ImVec2* natural) {
    // Zeroed first, so that the early return for a failed picture already reports no size.
    if (natural) *natural = ImVec2(0, 0);
    PictureJobs::Picture& picture = app.picture_jobs.request(app.background, source, bytes, limits, fit);
    if (picture.state == PictureJobs::State::Failed) return nullptr;
    if (natural) *natural = ImVec2(static_cast<float>(picture.info.width), static_cast<float>(picture.info.height));
    // Looked up before the job's state is judged, because after the upload the job is still Ready
    // but holds no image.
    if (const gui::Texture* texture = textures.find(source)) return texture;
    if (picture.state != PictureJobs::State::Ready || !picture.image) return nullptr;
    // Decoded on a background thread: only the upload happens here.
    RgbaImage image = std::move(*picture.image);
    // The pixels now belong to the local `image` and are freed on return, so they don't stay in
    // memory beside the texture.
    picture.image.reset();
    auto added = textures.add(source, static_cast<int>(image.width), static_cast<int>(image.height), image.pixels);
    if (!added) {
        // Remembered as failed, so later frames stop at the check above, and the size is taken
        // back so the caller draws no empty place.
        picture.state = PictureJobs::State::Failed;
        if (natural) *natural = ImVec2(0, 0);
        return nullptr;
    }
    return *added;
}

// The texture and the job go together: once uploaded, the job has no pixels left to fill a new
// texture from. Without a texture cache the job is still dropped.
void forget_picture(App& app, gui::TextureCache* textures, const std::string& source) {
    if (textures) textures->forget(source);
    app.picture_jobs.forget(source);
}

std::optional<AttachmentAction> show_pictures(App& app, gui::TextureCache& textures,
                                              const std::vector<Attachment>& attachments,
                                              const std::vector<std::optional<ArticlePicture>>& pictures) {
    std::optional<AttachmentAction> action;
    // The two vectors run in parallel: slot i holds the picture of attachment i, or nothing.
    const std::size_t count = std::min(attachments.size(), pictures.size());
    const gui::ImageLimits texture_limits = textures.limits();
    // The cache's limit is raised to at least 1 before the cast, as a negative value would turn
    // into a huge unsigned one.
    const std::uint32_t max_side =
        std::min(graphics_max_side(), static_cast<std::uint32_t>(std::max(1, texture_limits.max_side)));
    std::uint64_t budget = article_picture_budget;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& slot = pictures[i];
        if (!slot || !slot->bytes) continue;
        ImGui::Dummy(ImVec2(0, 6));
        // Decoded no wider than the text area is now, in screen pixels, and
        // within what the article's earlier pictures left of the budget.
        const float available = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        const PictureFit fit{std::min(max_side, pixels_for(available)), max_side,
                             std::min<std::uint64_t>(texture_limits.max_bytes, budget)};
        ImVec2 natural;
        const gui::Texture* texture =
            picture_texture(app, textures, slot->source, slot->bytes, inline_picture_limits, fit, &natural);
        // A failed picture takes nothing from the budget, and leaving here also keeps the zero
        // width out of the division below.
        if (natural.x <= 0 || natural.y <= 0) continue;
        const std::uint64_t k = fit_factor(static_cast<std::uint64_t>(natural.x), static_cast<std::uint64_t>(natural.y), fit);
        // Each side is divided by the factor and rounded up: 4000 by 3000 with k = 3 gives 1334 by
        // 1000, or 5336000 bytes. This is charged while the picture is still decoding too, so the
        // share of later pictures doesn't change when it finishes.
        const std::uint64_t decoded = ((static_cast<std::uint64_t>(natural.x) + k - 1) / k) *
                                      ((static_cast<std::uint64_t>(natural.y) + k - 1) / k) * 4;
        // Stops at zero; a plain subtraction could wrap around to an enormous budget.
        budget -= std::min(budget, decoded);
        // As large as it is, made smaller to fit the width; never larger.
        const float width = std::min(natural.x, available);
        // 1000 by 500 in a width of 400 is shown as 400 by 200.
        const ImVec2 size(width, natural.y * width / natural.x);
        ImGui::PushID(static_cast<int>(i));
        if (texture) ImGui::Image(texture->imgui_id(), size);
        else picture_place(size);
        gui::hover_text(attachment_label(attachments[i]));
        if (ImGui::BeginPopupContextItem("##picture_menu")) {
            show_picture_menu(action, i);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    return action;
}

// Writes `result` only when something is chosen, so the caller's value otherwise stays as it was.
void show_attachments_panel(const std::vector<Attachment>& attachments, std::optional<AttachmentAction>& result) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Attachments");
    const ImVec4 damaged = gui::warning_text_color();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const Attachment& attachment = attachments[i];
        const std::string label = attachment_label(attachment);
        wrap_before(text_button_width(label));
        // The buttons and menus share their names, so the index is what tells one attachment's
        // from another's.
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

// The outer id keeps the index ids of the row apart from other numbered items in the same window.
std::optional<AttachmentAction> attachments_row(const std::vector<Attachment>& attachments) {
    std::optional<AttachmentAction> result;
    ImGui::PushID("attachments");
    show_attachments_panel(attachments, result);
    ImGui::PopID();
    return result;
}

}  // namespace app

}  // namespace rv
