#pragma once

#include "toolkit/TControl.h"

#include <functional>
#include <map>
#include <string>

// What a form class offers its window definition, by name: the fields that receive the
// components it makes and the handlers its events may name. The form fills it in publish().
class TPublisher {
public:
    // Binds a component to the field if it is a T; false if it is not.
    using FieldBinder = std::function<bool(TComponent*)>;

    template <class T>
    void field(const std::string& name, T*& ref) {
        FFields[name] = [&ref](TComponent* c) {
            auto* typed = dynamic_cast<T*>(c);
            if (!typed) return false;
            ref = typed;
            return true;
        };
    }
    template <class F>
    void handler(const std::string& name, F* form, void (F::*method)(TObject*)) {
        FNotify[name] = [form, method](TObject* sender) { (form->*method)(sender); };
    }
    template <class F>
    void handler(const std::string& name, F* form, void (F::*method)(TObject*, TShiftState, int, int)) {
        FMouseMove[name] = [form, method](TObject* sender, TShiftState shift, int x, int y) {
            (form->*method)(sender, shift, x, y);
        };
    }

    [[nodiscard]] const std::map<std::string, FieldBinder, std::less<>>& fields() const { return FFields; }
    [[nodiscard]] const std::map<std::string, TNotifyEvent, std::less<>>& notifyHandlers() const { return FNotify; }
    [[nodiscard]] const std::map<std::string, TMouseMoveEvent, std::less<>>& mouseMoveHandlers() const { return FMouseMove; }

private:
    std::map<std::string, FieldBinder, std::less<>> FFields;
    std::map<std::string, TNotifyEvent, std::less<>> FNotify;
    std::map<std::string, TMouseMoveEvent, std::less<>> FMouseMove;
};
