// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/CompositionView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

// One setValueForInputKey call as the view received it.
struct InputSet {
    std::string key;
    platform::InputValue value;
    bool operator==(const InputSet&) const = default;
};

// "Song" = text "x", "Duration" = integer 215, "State" = true/false true, "Artwork" = image <label>, ... so a
// failed comparison of two sequences shows the kinds as well as the values.
std::string describeInputValue(const platform::InputValue& value);
void PrintTo(const InputSet& set, std::ostream* out);
// Each set as one line, `"Song" = text "x"`: sequences compare by key, kind and value, images by label.
std::vector<std::string> describeInputs(const std::vector<InputSet>& sets);

// The same lines written from what a test expects: keyed({{"Song", text("x")}, {"Artist", absent}}).
namespace expect {
std::string text(const std::string& value);
std::string integer(std::int64_t value);
std::string flag(bool value);
inline constexpr const char* absent = "absent";
std::vector<std::string> keyed(const std::vector<std::pair<std::string, std::string>>& sets);
} // namespace expect

// A composition view that records what the system asks of it and answers what a test scripts.
class FakeCompositionView final : public platform::CompositionView {
public:
    struct Observation {
        std::weak_ptr<platform::KeyValueObserver> observer;
        std::string keyPath;
        unsigned options;
        void* context;
    };

    explicit FakeCompositionView(platform::Rect frame = {0, 0, 1280, 720})
        : frame_(frame)
    {
    }

    // platform::View
    platform::Rect frame() const override { return frame_; }
    void addSubview(const std::shared_ptr<platform::View>& subview) override { subviews.push_back(subview); }
    void addConstraints(const std::vector<platform::LayoutConstraint>& added) override;
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>& area) override
    {
        trackingAreas.push_back(area);
    }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) override;

    // platform::CompositionView
    bool loadCompositionFromFile(const std::optional<std::string>& path) override;
    bool isRendering() const override { return rendering; }
    bool startRendering() override;
    bool setValueForInputKey(const platform::InputValue& value, const std::string& key) override;
    platform::Value valueForOutputKey(const std::string& key) const override;
    void addObserverForKeyPath(std::weak_ptr<platform::KeyValueObserver> observer, std::string keyPath,
        unsigned options, void* context) override;

    // Sets an output and reports the change to every live observer of "patch.<key>.value", as the real
    // view does when the composition writes an output.
    void changeOutput(const std::string& key, platform::Value value);

    // The inputs set so far with that key, in order.
    std::vector<platform::InputValue> valuesFor(const std::string& key) const;
    // The last value set for `key`, or absent when it was never set.
    std::optional<platform::InputValue> lastValueFor(const std::string& key) const;

    // Scripted answers.
    bool loadResult = true;
    bool rendering = false;
    bool startRenderingResult = true; // also what isRendering answers after a successful start
    std::set<std::string> refusedInputKeys; // setValueForInputKey answers false for these (still recorded)
    std::map<std::string, platform::Value> outputs;

    // Records.
    std::vector<InputSet> inputs;
    std::vector<std::optional<std::string>> loadedPaths;
    int startRenderingCalls = 0;
    std::vector<Observation> observations;
    std::vector<platform::LayoutConstraint> constraints;
    std::vector<bool> translatesAutoresizingMaskIntoConstraintsCalls;
    std::vector<std::shared_ptr<platform::View>> subviews;
    std::vector<std::shared_ptr<platform::TrackingArea>> trackingAreas;

private:
    platform::Rect frame_;
};

} // namespace fakes
