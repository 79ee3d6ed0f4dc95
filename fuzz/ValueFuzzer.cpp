// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// The platform's value conversions: the text and number forms of platform::Value, and the composition
// view's conversion of input values into what a QML document reads (and of its output back).
//
// Input format, read front to back: a byte that chooses the part, then
//   values:      (value)* ; the values are checked one by one, then described together as a user information
//   composition: (key-byte value)* ; each value is set on the input the key byte picks (or on an unknown key)
// value := kind byte, then by its remainder: none | text | 8-byte int | 8-byte double | bool byte |
//          printed form text | image (composition only: side byte, colour byte)
// text  := 2-byte length, then that many bytes

#include "FuzzApplication.h"
#include "FuzzInput.h"

#include "platform/CompositionInputs.h"
#include "platform/CompositionView.h"
#include "platform/Value.h"
#include "platform/qt/QtImageDecoder.h"
#include "platform/qt/QuickCompositionView.h"

#include <QImage>
#include <QJSValue>
#include <QQuickItem>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using fuzz::FuzzInput;
using platform::Value;

std::string text(FuzzInput& input)
{
    return std::string(input.bytes(input.number<std::uint16_t>()));
}

Value value(FuzzInput& input)
{
    switch (input.byte() % 6) {
    case 0:
        return std::monostate {};
    case 1:
        return text(input);
    case 2:
        return input.number<std::int64_t>();
    case 3:
        return input.number<double>();
    case 4:
        return (input.byte() & 1) != 0;
    default:
        return platform::OpaqueValue {text(input)};
    }
}

// The number a text begins with, worked out another way than integerValue does: the digits are cut out and
// read by the standard library, which says when they do not fit.
std::int64_t expectedIntegerValue(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\n\r");
    if (start == std::string_view::npos)
        return 0;
    text.remove_prefix(start);
    std::string number;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-')
            number = "-";
        text.remove_prefix(1);
    }
    const auto digits = text.find_first_not_of("0123456789");
    number += text.substr(0, digits);
    if (number.empty() || number == "-")
        return 0;
    std::int64_t parsed = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (result.ec == std::errc::result_out_of_range)
        return number.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                     : std::numeric_limits<std::int64_t>::max();
    return parsed;
}

void checkValue(const Value& value)
{
    const std::int64_t wide = platform::longLongValue(value);
    const std::int32_t narrow = platform::intValue(value);
    FUZZ_CHECK(narrow
        == std::clamp<std::int64_t>(
            wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const std::string form = platform::textForm(value);

    if (const auto* string = std::get_if<std::string>(&value)) {
        FUZZ_CHECK(form == *string);
        FUZZ_CHECK(wide == expectedIntegerValue(*string));
    } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        FUZZ_CHECK(form == std::to_string(*whole));
        FUZZ_CHECK(platform::integerValue(form) == *whole);
        FUZZ_CHECK(wide == *whole);
    } else if (const auto* real = std::get_if<double>(&value)) {
        if (std::isnan(*real)) {
            FUZZ_CHECK(wide == 0 && form == "nan");
        } else if (std::isinf(*real)) {
            FUZZ_CHECK(form == (*real > 0 ? "inf" : "-inf"));
        } else {
            // The shortest form that reads back as the same number.
            double back = 0;
            const auto read = std::from_chars(form.data(), form.data() + form.size(), back);
            FUZZ_CHECK(read.ec == std::errc() && read.ptr == form.data() + form.size() && back == *real);
        }
        if (!std::isnan(*real) && std::fabs(*real) < 9.2e18)
            FUZZ_CHECK(std::fabs(*real - double(wide)) < 1 && std::fabs(double(wide)) <= std::fabs(*real));
        if (*real >= 9.3e18)
            FUZZ_CHECK(wide == std::numeric_limits<std::int64_t>::max());
        if (*real <= -9.3e18)
            FUZZ_CHECK(wide == std::numeric_limits<std::int64_t>::min());
    } else if (const auto* truth = std::get_if<bool>(&value)) {
        FUZZ_CHECK(wide == (*truth ? 1 : 0) && form == (*truth ? "1" : "0"));
    } else if (std::holds_alternative<std::monostate>(value)) {
        FUZZ_CHECK(wide == 0 && form == "(null)");
    } else {
        FUZZ_CHECK(wide == 0 && form == std::get<platform::OpaqueValue>(value).printedForm);
    }
}

void fuzzValues(FuzzInput& input)
{
    platform::UserInfo userInfo;
    while (!input.atEnd()) {
        const Value next = value(input);
        checkValue(next);
        userInfo[platform::textForm(next)] = next;
    }
    const std::string described = platform::describe(userInfo);
    FUZZ_CHECK(described.front() == '{' && described.back() == '}');
    for (const auto& entry : userInfo)
        FUZZ_CHECK(described.find(entry.first + " = ") != std::string::npos);
}

// The composition part: one view with one document for the whole run, as the program has.
struct Composition {
    std::shared_ptr<platform::qt::QuickCompositionView> view;
    const char* property[7] = {"song", "artist", "album", "duration", "position", "playing", "artwork"};
};
Composition* composition = nullptr;

class LastValueObserver final : public platform::KeyValueObserver {
public:
    void observeValueForKeyPath(const std::string&, const void*, const platform::KeyValueChange& change, void*) override
    {
        last = change.newValue;
        ++calls;
    }
    Value last;
    std::size_t calls = 0;
};
std::shared_ptr<LastValueObserver> countObserver;

platform::InputValue inputValue(FuzzInput& input)
{
    switch (input.byte() % 5) {
    case 0:
        return std::monostate {};
    case 1:
        return text(input);
    case 2:
        return input.number<std::int64_t>();
    case 3:
        return (input.byte() & 1) != 0;
    default: {
        const int side = input.byte() % 9; // 0: an absent image
        if (side == 0)
            return platform::Image();
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(QColor::fromRgba(input.number<QRgb>()));
        return platform::qt::imageFromQImage(std::move(picture));
    }
    }
}

bool isUndefined(const QVariant& seen)
{
    return !seen.isValid()
        || (seen.metaType() == QMetaType::fromType<QJSValue>() && seen.value<QJSValue>().isUndefined());
}

void fuzzComposition(FuzzInput& input)
{
    // The track's seven, in the order of the document's properties above.
    const auto& keys = platform::kTrackInputs;
    constexpr std::size_t keyCount = std::size(platform::kTrackInputs);
    QQuickItem* document = composition->view->compositionItem();
    FUZZ_CHECK(document != nullptr);
    while (!input.atEnd()) {
        const std::size_t keyIndex = input.byte() % (keyCount + 1);
        const platform::InputValue next = inputValue(input);
        if (keyIndex == keyCount) {
            FUZZ_CHECK(!composition->view->setValueForInputKey(next, "Bogus"));
            continue;
        }
        const std::string key(keys[keyIndex].key);
        const char* property = composition->property[keyIndex];
        const QVariant before = document->property(property);
        const bool accepted = composition->view->setValueForInputKey(next, key);
        const QVariant seen = document->property(property);

        const bool number = key == "Duration" || key == "Position";
        if (std::holds_alternative<std::monostate>(next)) {
            FUZZ_CHECK(accepted);
            FUZZ_CHECK(key == "Artwork" ? seen.toString().isEmpty() && !isUndefined(seen) : isUndefined(seen));
        } else if (const auto* string = std::get_if<std::string>(&next)) {
            FUZZ_CHECK(accepted == (!number && key != "State" && key != "Artwork"));
            if (accepted)
                FUZZ_CHECK(seen.toString() == QString::fromStdString(*string));
        } else if (std::holds_alternative<std::int64_t>(next) || std::holds_alternative<bool>(next)) {
            const std::int64_t whole
                = std::holds_alternative<bool>(next) ? std::get<bool>(next) : std::get<std::int64_t>(next);
            FUZZ_CHECK(accepted == (number || key == "State"));
            if (accepted && number)
                FUZZ_CHECK(seen.toDouble() == double(whole));
            if (accepted && key == "State")
                FUZZ_CHECK(seen.metaType().id() == QMetaType::Bool && seen.toBool() == (whole != 0));
        } else {
            const auto& image = std::get<platform::Image>(next);
            FUZZ_CHECK(accepted == (key == "Artwork"));
            if (accepted)
                FUZZ_CHECK(
                    image ? seen.toString().startsWith(QLatin1String("image://ravezavo/")) : seen.toString().isEmpty());
        }
        if (!accepted)
            FUZZ_CHECK(seen == before || (isUndefined(seen) && isUndefined(before)));
    }
    // The document's output, as the view reads it and as its observers were told.
    const QVariant song = document->property("song");
    const std::int64_t expectedCount = isUndefined(song) ? -1 : song.toString().size();
    const Value count = composition->view->valueForOutputKey("Count");
    FUZZ_CHECK(count == Value(expectedCount) || (expectedCount > std::numeric_limits<int>::max()));
    if (countObserver->calls > 0)
        FUZZ_CHECK(countObserver->last == count);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startOffscreenApplication();
    composition = new Composition;
    composition->view = platform::qt::QuickCompositionView::create({0, 0, 64, 48});
    FUZZ_CHECK(composition->view->loadCompositionFromFile(std::string(RAVEZAVO_FUZZ_DATA) + "/InputsEcho.qml"));
    countObserver = std::make_shared<LastValueObserver>();
    composition->view->addObserverForKeyPath(
        countObserver, "patch.Count.value", platform::kKeyValueObservingOptionNew, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    if (input.byte() % 2 == 0)
        fuzzValues(input);
    else
        fuzzComposition(input);
    return 0;
}
