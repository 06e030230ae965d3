// The "Welcome to Ravlo" checklist window: four steps with their marks and
// buttons, and the finish row. The host builds the status every frame and
// carries out the button (app/setup_guide.h).
#pragma once

#include "app/setup_guide.h"

namespace rv {

namespace setup_guide {

// Draws the window; the action of the button pressed in this frame.
SetupGuideAction show(const SetupGuideStatus& status);
void checklist(const SetupGuideStatus& status, SetupGuideAction& action);
void server_step(const SetupGuideStatus& status, SetupGuideAction& action);
void xananews_offer(const SetupGuideStatus& status, SetupGuideAction& action);
void identity_step(const SetupGuideStatus& status, SetupGuideAction& action);
void groups_step(const SetupGuideStatus& status, SetupGuideAction& action);
void location_step(const SetupGuideStatus& status, SetupGuideAction& action);
void finish_row(const SetupGuideStatus& status, SetupGuideAction& action);

}  // namespace setup_guide

namespace gui {

// The dialog host's entry: status, window and its action in one frame.
void show_setup_guide_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
