// GTK start-up shared by the small native windows: GTK connects to the display once per process.
#pragma once

namespace plumaro::platform {

// Initialises GTK on the first call (later calls answer the first one's result); false without a
// display. Call it on the thread that runs GTK's main context.
[[nodiscard]] bool ensure_gtk();

// True when GTK was initialised, here or by the thread that runs the application's window loop.
[[nodiscard]] bool gtk_initialised();

}  // namespace plumaro::platform
