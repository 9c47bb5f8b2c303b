#pragma once

namespace graphics {

// The outcome of a wrapper's last call. The wrappers never throw; they keep this.
enum class Status {
    Ok,
    GenericError,
    InvalidParameter,   // non-finite or out-of-range numbers, null arguments
    OutOfMemory,
    WrongState,         // the object was not usable for this call (e.g. made on a null context)
    NotInitialized,     // the library is not started
};

[[nodiscard]] const char* statusName(Status status);

} // namespace graphics
