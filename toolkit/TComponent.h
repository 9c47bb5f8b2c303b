#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class PropertyValue;
}

// The root of the toolkit's classes. Objects are not copied: they are referred to by pointer.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    // The class name as the window definition writes it ("TLabel", "TForm1").
    [[nodiscard]] virtual std::string_view ClassName() const = 0;
};

// A named object with an owner. The owner destroys the components it owns, last made
// first destroyed; a component without an owner belongs to whoever made it.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    [[nodiscard]] const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }
    [[nodiscard]] TComponent* Owner() const { return FOwner; }
    // Null when no owned component has that name.
    [[nodiscard]] TComponent* FindComponent(std::string_view name) const;

    // Takes ownership of a component made with this one as its owner.
    void Adopt(std::unique_ptr<TComponent> component);

    // Sets a property the window definition names ("Left", "Font.Name"); false if the class
    // has none of that name. Each class keeps its own table and hands on what it lacks.
    virtual bool SetProperty(std::string_view name, const toolkit::PropertyValue& value);

protected:
    // Destroys the owned components now, last made first, instead of in ~TComponent.
    void DestroyComponents();

private:
    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<std::unique_ptr<TComponent>> FComponents;
};
