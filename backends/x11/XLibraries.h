#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/sync.h>

#include <optional>
#include <string>

// libX11, libXext and libXrandr are loaded only once the program connects to an X server, so
// that a program on Wayland maps none of them, nor libxcb and what it brings. The pointers
// below take the functions' names in namespace backends: a call from the backend's code finds
// the pointer first and reads as usual.
#define REGION_DEMO_X11_FUNCTIONS(X)                                                                  \
    X(XAllocColor) X(XAllocSizeHints) X(XChangeProperty) X(XCheckIfEvent) X(XCheckTypedWindowEvent)  \
    X(XCloseDisplay) X(XConvertCase) X(XCreateGC) X(XCreateImage) X(XCreateWindow) X(XDestroyWindow)  \
    X(XEventsQueued) X(XExtendedMaxRequestSize) X(XFillRectangle) X(XFlush) X(XFree) X(XFreeColors)   \
    X(XFreeGC) X(XGetErrorText) X(XGetWindowAttributes) X(XGetWindowProperty) X(XInternAtoms)         \
    X(XLookupKeysym) X(XLookupString) X(XMapRaised) X(XMapWindow) X(XMaxRequestSize) X(XMoveWindow)   \
    X(XNextEvent) X(XOpenDisplay) X(XPeekEvent) X(XPending) X(XPutImage) X(XSendEvent)                \
    X(XSetClassHint) X(XSetErrorHandler) X(XSetForeground) X(XSetIOErrorHandler) X(XSetInputFocus)    \
    X(XSetTransientForHint) X(XSetWMClientMachine) X(XSetWMHints) X(XSetWMIconName) X(XSetWMName)     \
    X(XSetWMNormalHints) X(XSetWMProtocols) X(XSetWindowBackground) X(XStringListToTextProperty)      \
    X(XSync) X(XTranslateCoordinates) X(XkbKeycodeToKeysym) X(Xutf8TextListToTextProperty)           \
    REGION_DEMO_X11_IO_ERROR_EXIT(X)
#ifdef REGION_DEMO_HAVE_IO_ERROR_EXIT_HANDLER
#define REGION_DEMO_X11_IO_ERROR_EXIT(X) X(XSetIOErrorExitHandler)
#else
#define REGION_DEMO_X11_IO_ERROR_EXIT(X)
#endif
#define REGION_DEMO_XEXT_FUNCTIONS(X)                                                                 \
    X(XShmAttach) X(XShmCreateImage) X(XShmDetach) X(XShmGetEventBase) X(XShmPutImage)                \
    X(XShmQueryExtension) X(XSyncCreateCounter) X(XSyncDestroyCounter) X(XSyncInitialize)             \
    X(XSyncIntToValue) X(XSyncIntsToValue) X(XSyncQueryExtension) X(XSyncSetCounter)
#define REGION_DEMO_XRANDR_FUNCTIONS(X) X(XRRFreeMonitors) X(XRRGetMonitors) X(XRRQueryExtension) X(XRRQueryVersion)

namespace backends {

#define REGION_DEMO_DECLARE(name) extern decltype(&::name) name;
REGION_DEMO_X11_FUNCTIONS(REGION_DEMO_DECLARE)
REGION_DEMO_XEXT_FUNCTIONS(REGION_DEMO_DECLARE)
REGION_DEMO_XRANDR_FUNCTIONS(REGION_DEMO_DECLARE)
#undef REGION_DEMO_DECLARE

// Loads the three libraries once for the rest of the process (toolkit::loadLibrary). nullopt when
// every function is there; else, on every call, why not: the loader's own words, which name
// the file and what it lacks.
[[nodiscard]] std::optional<std::string> loadXLibraries();

} // namespace backends
