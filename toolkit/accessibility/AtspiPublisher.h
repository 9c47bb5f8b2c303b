#pragma once

#include "toolkit/Accessibility.h"

#include <memory>
#include <string>

namespace toolkit {

// Publishes the application on AT-SPI2, the accessibility bus of the Linux desktop, whose
// address the session bus hands out: the application named `applicationName`, the main form
// as a frame with its controls in their order, and the error box while it is up. When the
// form is shown it asks the session bus whether accessibility is on; with no session bus,
// no accessibility bus or accessibility off it prints nothing, keeps no connection and does
// nothing more. The connection is served by the backend's wait, on the one thread.
[[nodiscard]] std::unique_ptr<Accessibility> makeAtspiPublisher(std::string applicationName);

// Whether the session bus answers: connects to it now and waits at most `timeoutMs` for the
// reply to our Hello, for a caller that must know before any thread starts (a library that
// asks the bus synchronously and would wait for ever). The connection stays open and is the
// one the publisher uses later. True when there is no session bus to ask.
[[nodiscard]] bool sessionBusAnswers(int timeoutMs);

} // namespace toolkit
