#pragma once

namespace ui {

// What the window thread does while it waits for a bus call that runs on the bus thread (see
// gpib::OffThreadDriver): every shown window is put on the screen again. The first time in a
// call (`fresh`) the windows are painted, so that what changed just before the call shows;
// after that their last drawing is copied to the screen again, which is cheap, so a window
// uncovered meanwhile is whole again within one refresh. No event is handled here.
void KeepWindowsDrawn(bool fresh);

}  // namespace ui
