// The toolkit-free parts of the platform layer: value conversions, the in-process notification center,
// timers and the layout formats.
#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformError.h"
#include "platform/Timer.h"
#include "platform/Value.h"
#include "platform/View.h"
#include "tests/fakes/FakeRunLoop.h"

#include <gtest/gtest.h>

#include <limits>

using platform::Value;

namespace {

struct ConversionCase {
    const char* name;
    Value value;
    // Each value is converted both ways: this is its expected text form, and the number below its
    // expected 64-bit value.
    std::string text;
    std::int64_t number;
};

void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << c.name;
}

// Serves the table-driven test only; the plain TESTs that carry the same suite name do not use
// this class.
class ValueConversion : public testing::TestWithParam<ConversionCase> { };

TEST_P(ValueConversion, FollowsTheNumberConventions)
{
    const auto& c = GetParam();
    EXPECT_EQ(platform::textForm(c.value), c.text);
    EXPECT_EQ(platform::longLongValue(c.value), c.number);
}

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// Text converts by its leading number: "  215000 ms" skips the blanks and stops after the digits,
// giving 215000, while "Song 2" does not begin with a number and gives 0. Values out of range stop
// at the nearest limit, and reals lose their fraction toward zero, so -1999.9 becomes -1999.
INSTANTIATE_TEST_SUITE_P(Values, ValueConversion,
    testing::Values(ConversionCase {"absent", Value {}, "(null)", 0},
        ConversionCase {"text", Value {std::string("Song 2")}, "Song 2", 0},
        ConversionCase {"empty_text", Value {std::string()}, "", 0},
        ConversionCase {"text_with_leading_number", Value {std::string("  215000 ms")}, "  215000 ms", 215000},
        ConversionCase {"negative_text", Value {std::string("-42")}, "-42", -42},
        ConversionCase {
            "text_overflowing", Value {std::string("99999999999999999999")}, "99999999999999999999", int64Max},
        ConversionCase {"integer", Value {std::int64_t {215000}}, "215000", 215000},
        ConversionCase {"real_truncates_toward_zero", Value {-1999.9}, "-1999.9", -1999},
        ConversionCase {"real_too_large_saturates", Value {1e300}, "1e+300", int64Max},
        ConversionCase {"real_too_small_saturates", Value {-1e300}, "-1e+300", int64Min},
        ConversionCase {"nan_is_zero", Value {std::numeric_limits<double>::quiet_NaN()}, "nan", 0},
        ConversionCase {"true", Value {true}, "1", 1},
        ConversionCase {"opaque", Value {platform::OpaqueValue {"<array: 2 items>"}}, "<array: 2 items>", 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ValueConversion, IntValueSaturatesAtThirtyTwoBits)
{
    // 2 to the power of 40 has only zeros in its low 32 bits, so plain narrowing would give 0
    // instead of the limit.
    EXPECT_EQ(platform::intValue(Value {std::int64_t {1} << 40}), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(platform::intValue(Value {-(std::int64_t {1} << 40)}), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(platform::intValue(Value {3.9}), 3);
}

TEST(ValueConversion, IntegerValueHandlesTheExtremes)
{
    // The smallest value has a magnitude one above the largest, so a parser that reads the digits
    // first and negates afterwards would overflow on it.
    EXPECT_EQ(platform::integerValue("-9223372036854775808"), int64Min);
    EXPECT_EQ(platform::integerValue("-99999999999999999999"), int64Min);
    EXPECT_EQ(platform::integerValue("+7x"), 7);
    EXPECT_EQ(platform::integerValue("x7"), 0);
    EXPECT_EQ(platform::integerValue("-"), 0);
    EXPECT_EQ(platform::integerValue(""), 0);
}

TEST(ValueConversion, DescribeListsEveryKeyInAStableOrder)
{
    // Name is given before Artist, but the description lists the keys alphabetically. Text is
    // quoted and an absent value appears as (null).
    const platform::UserInfo info {
        {"Name", std::string("Song")}, {"Artist", Value {}}, {"Total Time", std::int64_t {1000}}};
    EXPECT_EQ(platform::describe(info), R"({ Artist = (null); Name = "Song"; Total Time = 1000 })");
    EXPECT_EQ(platform::describe({}), "{}");
}

// The installed backends are global to the process, so TearDown replaces them with an empty set;
// otherwise the next test would still log and schedule into this fixture's objects.
class PlatformCore : public testing::Test {
protected:
    void SetUp() override
    {
        log = std::make_shared<testsupport::RecordingLog>();
        runLoop = std::make_shared<fakes::FakeRunLoop>();
        platform::installBackends({.log = log, .runLoop = runLoop});
    }
    void TearDown() override { platform::installBackends({}); }

    std::shared_ptr<testsupport::RecordingLog> log;
    std::shared_ptr<fakes::FakeRunLoop> runLoop;
};

TEST_F(PlatformCore, NotificationCenterDeliversByNameAndSurvivesAFailingHandler)
{
    platform::InProcessNotificationCenter center;
    int a = 0;
    int b = 0;
    // Only the addresses of these two variables matter: they identify the observers when adding
    // and removing.
    const int first = 0;
    const int second = 0;
    // Registered first and throwing, so the second handler runs only if the center catches the
    // failure and carries on.
    center.addObserver(&first, "x", [&](const platform::Notification&) {
        ++a;
        throw platform::PlatformError("boom");
    });
    center.addObserver(&second, "x", [&](const platform::Notification&) { ++b; });
    // Adding 100 makes a delivery under the wrong name obvious, as b would no longer be 1 after
    // the first post.
    center.addObserver(&second, "y", [&](const platform::Notification&) { b += 100; });

    center.postNotification({"x", std::nullopt});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].find("boom"), std::string::npos);

    center.removeObserver(&first);
    center.postNotification({"x", std::nullopt});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST_F(PlatformCore, ObserverRemovedDuringDeliveryIsNotCalledAfterwards)
{
    platform::InProcessNotificationCenter center;
    const int first = 0;
    const int second = 0;
    int secondCalls = 0;
    // The removal happens in the middle of the delivery. The test relies on handlers running in
    // the order they were added, so that second is gone before its turn comes.
    center.addObserver(&first, "x", [&](const platform::Notification&) { center.removeObserver(&second); });
    center.addObserver(&second, "x", [&](const platform::Notification&) { ++secondCalls; });
    center.postNotification({"x", std::nullopt});
    EXPECT_EQ(secondCalls, 0);
}

TEST_F(PlatformCore, OneShotTimerFiresOnceAndReleasesItsTarget)
{
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> watch = target;
    int fired = 0;
    // The target is moved in, which leaves the timer as its only owner. The local timer variable
    // lives on to the end of the test, so the later release must come from the firing and not from
    // the timer's destruction.
    const auto timer = platform::Timer::scheduledTimerWithTimeInterval(
        2.0, std::move(target), [&](platform::Timer&) { ++fired; }, false);
    EXPECT_FALSE(watch.expired()) << "a valid timer holds its target";
    runLoop->advance(1.9);
    EXPECT_EQ(fired, 0);
    // Brings the clock to 2.1 seconds, just past the interval of 2.0.
    runLoop->advance(0.2);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(watch.expired());
    runLoop->advance(10);
    EXPECT_EQ(fired, 1);
}

TEST_F(PlatformCore, RepeatingTimerKeepsFiringAndAFailureInItIsLoggedNotFatal)
{
    int fired = 0;
    // The returned timer is discarded, so it can only keep firing if something other than the
    // caller holds on to it.
    platform::Timer::scheduledTimerWithTimeInterval(
        1.0, nullptr,
        [&](platform::Timer&) {
            ++fired;
            throw platform::PlatformError("player gone");
        },
        true);
    // Within 3.5 seconds the timer is due at 1, 2 and 3, and each of the three failures must leave
    // one line in the log without stopping the next run.
    runLoop->advance(3.5);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(log->lines().size(), 3u);
}

TEST_F(PlatformCore, TimerInvalidatedFromItsOwnActionStops)
{
    int fired = 0;
    platform::Timer::scheduledTimerWithTimeInterval(
        1.0, nullptr,
        [&](platform::Timer& self) {
            ++fired;
            // Without this call a repeating timer would fire five times in the 5 seconds below.
            self.invalidate();
        },
        true);
    runLoop->advance(5);
    EXPECT_EQ(fired, 1);
}

// Fills in the view interface with empty bodies; the layout tests need only an object whose
// identity they can compare.
class DummyView final : public platform::View {
public:
    platform::Rect frame() const override { return {}; }
    void addSubview(const std::shared_ptr<View>&) override { }
    void addConstraints(const std::vector<platform::LayoutConstraint>&) override { }
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>&) override { }
    void setTranslatesAutoresizingMaskIntoConstraints(bool) override { }
};

TEST(LayoutConstraintFormat, PinsBothEdgesOfTheNamedAxis)
{
    const auto view = std::make_shared<DummyView>();
    // The name in brackets inside a format is looked up in this map.
    const std::map<std::string, std::shared_ptr<platform::View>> views {{"qcView", view}};
    const auto horizontal = platform::LayoutConstraint::constraintsWithVisualFormat("H:|[qcView]|", 0, nullptr, views);
    ASSERT_EQ(horizontal.size(), 2u);
    EXPECT_EQ(horizontal[0].edge, platform::LayoutEdge::leading);
    EXPECT_EQ(horizontal[1].edge, platform::LayoutEdge::trailing);
    // The constraint must refer to the very view from the map, not only carry its name.
    EXPECT_EQ(horizontal[0].item, view);
    const auto vertical = platform::LayoutConstraint::constraintsWithVisualFormat("V:|[qcView]|", 0, nullptr, views);
    ASSERT_EQ(vertical.size(), 2u);
    EXPECT_EQ(vertical[0].edge, platform::LayoutEdge::top);
    EXPECT_EQ(vertical[1].edge, platform::LayoutEdge::bottom);
}

TEST(LayoutConstraintFormat, RefusesWhatItDoesNotUnderstand)
{
    const std::map<std::string, std::shared_ptr<platform::View>> views {{"qcView", std::make_shared<DummyView>()}};
    // Each format breaks one expectation or more: nothing after the axis, missing edge bars,
    // spacing between edge and view, an unknown axis letter, a view name that is not in the map,
    // and an empty name. All must throw instead of returning a partial list.
    for (const char* format : {"", "H:", "H:[qcView]", "H:|-8-[qcView]|", "X:|[qcView]|", "V:|[other]|", "H:|[]|"})
        EXPECT_THROW(
            platform::LayoutConstraint::constraintsWithVisualFormat(format, 0, nullptr, views), platform::PlatformError)
            << format;
}

} // namespace
