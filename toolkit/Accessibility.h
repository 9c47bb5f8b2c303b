#pragma once

#include <string>
#include <string_view>

class TControl;
class TForm;

namespace toolkit {

class Backend;

// Publishes the application's windows to assistive technologies (screen readers). The
// application drives it: it is told when the main form is shown and when it goes, when a
// control's text changes, and when the error box comes and goes; everything else it reads
// from the form (controls in their order, names, captions, bounds) when it is asked.
// A publisher that finds nobody to publish to stays silent and costs nothing further.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The form's window is open on `backend`; both outlive the call to formClosing.
    virtual void formShown(TForm& form, Backend& backend) = 0;
    virtual void formClosing(TForm& form) = 0;
    // `control`'s text is now different from `before` (UTF-16, as captions are).
    virtual void textChanged(TControl& control, std::u16string_view before) = 0;
    // The modal error box is up (UTF-8 texts) until errorClosed.
    virtual void errorShown(const std::string& title, const std::string& message) = 0;
    virtual void errorClosed() = 0;
};

} // namespace toolkit
