#include "toolkit/TComponent.h"

TComponent::TComponent(TComponent* owner) : FOwner(owner) {}

TComponent::~TComponent() { DestroyComponents(); }

TComponent* TComponent::FindComponent(std::string_view name) const {
    for (const auto& c : FComponents)
        if (c->Name() == name) return c.get();
    return nullptr;
}

void TComponent::Adopt(std::unique_ptr<TComponent> component) {
    if (component) FComponents.push_back(std::move(component));
}

void TComponent::DestroyComponents() {
    // Pop one at a time so that a component being destroyed never sees a dangling sibling.
    while (!FComponents.empty()) {
        auto last = std::move(FComponents.back());
        FComponents.pop_back();
        last.reset();
    }
}

bool TComponent::SetProperty(std::string_view, const toolkit::PropertyValue&) { return false; }
