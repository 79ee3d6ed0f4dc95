// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "tests/fakes/FakeCompositionView.h"

#include "tests/fakes/FakeImageDecoder.h"

#include <type_traits>
#include <variant>

namespace fakes {

std::string describeInputValue(const platform::InputValue& value)
{
    // The kind is part of the text, so integer 1 and true/false true stay different. Reals are
    // printed with six decimals (0.5 gives "real 0.500000"), and a list of reals shows only its
    // length, so two lists of equal length read the same.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "absent";
            else if constexpr (std::is_same_v<T, std::string>)
                return "text \"" + v + "\"";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return "integer " + std::to_string(v);
            else if constexpr (std::is_same_v<T, bool>)
                return std::string("true/false ") + (v ? "true" : "false");
            else if constexpr (std::is_same_v<T, double>)
                return "real " + std::to_string(v);
            else if constexpr (std::is_same_v<T, std::vector<double>>)
                return "reals of " + std::to_string(v.size());
            else if (!v)
                return "image <absent>"; // an empty handle sent as an image, not as absent
            else
                return "image <" + labelOf(v).value_or("not a fake") + ">";
        },
        value);
}

void PrintTo(const InputSet& set, std::ostream* out)
{
    *out << '"' << set.key << "\" = " << describeInputValue(set.value);
}

std::vector<std::string> describeInputs(const std::vector<InputSet>& sets)
{
    // These lines must match those of expect::keyed character for character, since tests compare
    // the two as plain strings.
    std::vector<std::string> lines;
    for (const auto& set : sets)
        lines.push_back('"' + set.key + "\" = " + describeInputValue(set.value));
    return lines;
}

namespace expect {

std::string text(const std::string& value)
{
    // Has to follow the wording of describeInputValue; a change to one needs the same change in
    // the other.
    return "text \"" + value + "\"";
}

std::string integer(std::int64_t value)
{
    return "integer " + std::to_string(value);
}

std::string flag(bool value)
{
    return std::string("true/false ") + (value ? "true" : "false");
}

std::vector<std::string> keyed(const std::vector<std::pair<std::string, std::string>>& sets)
{
    // The second half of each pair is already described text, from text, integer, flag or absent,
    // so only the key is quoted here.
    std::vector<std::string> lines;
    for (const auto& [key, value] : sets)
        lines.push_back('"' + key + "\" = " + value);
    return lines;
}

} // namespace expect

void FakeCompositionView::addConstraints(const std::vector<platform::LayoutConstraint>& added)
{
    constraints.insert(constraints.end(), added.begin(), added.end());
}

void FakeCompositionView::setTranslatesAutoresizingMaskIntoConstraints(bool translates)
{
    translatesAutoresizingMaskIntoConstraintsCalls.push_back(translates);
}

bool FakeCompositionView::loadCompositionFromFile(const std::optional<std::string>& path)
{
    loadedPaths.push_back(path);
    // An absent path fails even when loadResult is true, but it is still recorded.
    return loadResult && path.has_value();
}

bool FakeCompositionView::startRendering()
{
    ++startRenderingCalls;
    // A refused start leaves rendering as it was, so a view set to rendering beforehand stays so.
    if (startRenderingResult)
        rendering = true;
    return startRenderingResult;
}

bool FakeCompositionView::setValueForInputKey(const platform::InputValue& value, const std::string& key)
{
    // Recorded before the answer is worked out, so refused values also show up in valuesFor and
    // lastValueFor.
    inputs.push_back({key, value});
    return !refusedInputKeys.contains(key);
}

platform::Value FakeCompositionView::valueForOutputKey(const std::string& key) const
{
    const auto found = outputs.find(key);
    return found == outputs.end() ? platform::Value {} : found->second;
}

void FakeCompositionView::addObserverForKeyPath(
    std::weak_ptr<platform::KeyValueObserver> observer, std::string keyPath, unsigned options, void* context)
{
    // The options are only recorded: changeOutput reports to an observer whatever it asked for.
    // The context is handed back unchanged.
    observations.push_back({std::move(observer), std::move(keyPath), options, context});
}

void FakeCompositionView::changeOutput(const std::string& key, platform::Value value)
{
    // Stored before anyone is told, so an observer that calls valueForOutputKey during the report
    // reads the new value.
    outputs[key] = value;
    const std::string keyPath = "patch." + key + ".value";
    // Adding to the vector while looping over it could invalidate the loop's iterators. Observers
    // added during a report hear of the next change, not this one.
    const auto snapshot = observations; // an observer may add observers while it runs
    // Observers that have gone are skipped but their entries stay. One registered twice for the
    // same key path is told twice.
    for (const auto& observation : snapshot)
        if (observation.keyPath == keyPath)
            if (const auto observer = observation.observer.lock())
                observer->observeValueForKeyPath(keyPath, this, {value}, observation.context);
}

std::vector<platform::InputValue> FakeCompositionView::valuesFor(const std::string& key) const
{
    std::vector<platform::InputValue> values;
    for (const auto& set : inputs)
        if (set.key == key)
            values.push_back(set.value);
    return values;
}

std::optional<platform::InputValue> FakeCompositionView::lastValueFor(const std::string& key) const
{
    // Searched from the newest backwards. A key last set to an absent value gives a filled
    // optional holding std::monostate, while a key that was not set gives nullopt.
    for (auto set = inputs.rbegin(); set != inputs.rend(); ++set)
        if (set->key == key)
            return set->value;
    return std::nullopt;
}

} // namespace fakes
