// Sender pictures and picture attachments are not decoded yet: every
// message shows without them (the view's caches then hold empty slots).
#include "app/article_view.h"

namespace rv {

namespace faces {
std::optional<SenderPicture> sender_picture(std::string_view /*raw*/) { return std::nullopt; }
}  // namespace faces

namespace app {
std::vector<std::optional<ArticlePicture>> article_pictures(std::string_view /*message_id*/,
                                                            const std::vector<Attachment>& attachments) {
    return std::vector<std::optional<ArticlePicture>>(attachments.size());
}
}  // namespace app

}  // namespace rv
