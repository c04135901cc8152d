#pragma once

#include <functional>

class QObject;

namespace Platform {

// Runs handler on context's thread, from its event loop, when the system asks the process to
// end: the desktop session ends (SIGTERM, SIGHUP) or the user interrupts it (SIGINT). Without
// it these end the process on the spot, skipping every clean-up.
void onTerminationRequest(QObject *context, std::function<void()> handler);

} // namespace Platform
