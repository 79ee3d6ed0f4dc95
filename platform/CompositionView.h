#pragma once

#include "platform/Image.h"
#include "platform/Value.h"
#include "platform/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// The value of a composition input: absent, text, integer number, true/false number, image; for the inputs
// beyond the seven also a real number and a list of reals (the kinds platform/CompositionInputs.h names).
using InputValue = std::variant<std::monostate, std::string, std::int64_t, bool, Image, double, std::vector<double>>;

enum KeyValueObservingOptions : unsigned { kKeyValueObservingOptionNew = 0x01 };

// The change record handed to an observer.
struct KeyValueChange {
    Value newValue;
};

class KeyValueObserver {
public:
    virtual ~KeyValueObserver() = default;
    virtual void observeValueForKeyPath(
        const std::string& keyPath, const void* object, const KeyValueChange& change, void* context)
        = 0;
};

// A view that loads and renders a composition and exposes its published inputs and outputs by key.
class CompositionView : public View {
public:
    // A new view, made by the installed desktop backend, starting at `frame`.
    static std::shared_ptr<CompositionView> initWithFrame(Rect frame);

    // True when the composition at `path` loaded; an absent path is a failed load.
    virtual bool loadCompositionFromFile(const std::optional<std::string>& path) = 0;
    virtual bool isRendering() const = 0;
    virtual bool startRendering() = 0;

    // False when the composition has no such input or refuses the value; the input keeps its last value.
    virtual bool setValueForInputKey(const InputValue& value, const std::string& key) = 0;
    virtual Value valueForOutputKey(const std::string& key) const = 0;

    // Reports every change of `keyPath` (outputs are "patch.<Key>.value") to the observer, which the view
    // does not keep alive.
    virtual void addObserverForKeyPath(
        std::weak_ptr<KeyValueObserver> observer, std::string keyPath, unsigned options, void* context)
        = 0;
};

// What makes a composition view at a frame; feeders of inputs wrap it so that every view made is fed.
using CompositionViewMaker = std::function<std::shared_ptr<CompositionView>(Rect)>;

} // namespace platform
