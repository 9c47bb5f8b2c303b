# A small tree with one fault of each kind, checked like the real one, so that the check is
# seen to fail: the test passes when the check names every fault (PASS_REGULAR_EXPRESSION).
# Run: cmake -DWORK=<scratch dir> -DCHECK=<cmake/CheckLayering.cmake> -P LayeringFixture.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
# A toolkit source that sees Xlib.
file(WRITE ${WORK}/toolkit/TLeak.h "#pragma once\n")
file(WRITE ${WORK}/toolkit/TLeak.cpp "#include \"toolkit/TLeak.h\"\n#include <X11/Xlib.h>\n")
# A backend whose header and source include the toolkit without linking it.
file(WRITE ${WORK}/backends/x11/XThing.h "#pragma once\n#include \"toolkit/Backend.h\"\n")
file(WRITE ${WORK}/backends/x11/XThing.cpp "#include \"backends/x11/XThing.h\"\n#include \"toolkit/TLeak.h\"\n")
# A Wayland header and sd-bus outside their homes, and inside them (allowed).
file(WRITE ${WORK}/shell/Main.cpp "#include <wayland-client.h>\n#include <systemd/sd-bus.h>\n")
file(WRITE ${WORK}/toolkit/accessibility/Bus.cpp "#include <systemd/sd-bus.h>\n")
# fontconfig in a backend, and in the text engine (allowed).
file(WRITE ${WORK}/backends/wayland/WlThing.cpp "#include <wayland-client.h>\n#include <fontconfig/fontconfig.h>\n")
file(WRITE ${WORK}/toolkit/Text.cpp "#include <fontconfig/fontconfig.h>\n")
# Links the wrong way: graphics up to the toolkit, a backend to another backend, the toolkit
# to a test's library; the backend's link down to graphics is allowed.
file(WRITE ${WORK}/graphics/Thing.cpp "")
file(WRITE ${WORK}/tests/support/Helper.cpp "")
file(WRITE ${WORK}/data.cmake
     "set(targets \"toolkit;backend_x11;backend_wayland;graphics;toolkit_text;test_support\")\n"
     "set(toolkit_sources \"${WORK}/toolkit/TLeak.cpp\")\n"
     "set(toolkit_links \"test_support\")\n"
     "set(backend_x11_sources \"${WORK}/backends/x11/XThing.cpp\")\n"
     "set(backend_x11_links \"graphics;backend_wayland\")\n"
     "set(backend_wayland_sources \"${WORK}/backends/wayland/WlThing.cpp\")\n"
     "set(graphics_sources \"${WORK}/graphics/Thing.cpp\")\n"
     "set(graphics_links \"toolkit\")\n"
     "set(toolkit_text_sources \"${WORK}/toolkit/Text.cpp\")\n"
     "set(test_support_sources \"${WORK}/tests/support/Helper.cpp\")\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DDATA=${WORK}/data.cmake -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with faults")
endif()
