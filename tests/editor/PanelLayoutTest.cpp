// The panel's layout tables: every parameter has its control and every control a parameter of the
// kind it can show, the controls whose photographs are patch copies lie on the control-area
// photographs, everything lies on the panel, and the big knobs' printed scale tells their range.
#include "gui/PanelLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace panel = twgui::panel;

namespace
{
// True when inner lies wholly within outer. Shared edges count as inside: in an outer box from 0
// to 100, x = 90 with w = 10 passes and w = 11 fails.
bool inside (panel::Box inner, panel::Box outer)
{
    // The size test keeps out empty or negative boxes, which could otherwise meet the edge tests
    // without covering anything.
    return inner.w > 0 && inner.h > 0 && inner.x >= outer.x && inner.y >= outer.y
           && inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
}

constexpr panel::Box wholePanel { 0, 0, panel::width, panel::height };

std::string describe (panel::Box b)
{
    return "(" + std::to_string (b.x) + ", " + std::to_string (b.y) + ", " + std::to_string (b.w) + ", "
           + std::to_string (b.h) + ")";
}
} // namespace

// Tallies the rows of all three tables per parameter, then compares each tally with what the
// parameter's kind calls for, so a missing control fails as surely as an extra one.
TEST (PanelLayout, EveryParameterHasItsControlsAndNoMore)
{
    // How many controls serve each parameter: one knob or switch, or one lamp button per choice.
    std::array<int, tw::kNumParameters> controls {};
    for (const auto& knob : panel::kKnobs)
    {
        const auto kind = tw::kParameters[knob.parameter].kind;
        EXPECT_TRUE (kind == tw::ParameterKind::decibels || kind == tw::ParameterKind::bias
                     || kind == tw::ParameterKind::wowFlutter)
            << "knob for " << tw::idOf (knob.parameter);
        ++controls[knob.parameter];
    }
    for (const auto& rocker : panel::kSwitches)
    {
        EXPECT_EQ (tw::kParameters[rocker.parameter].kind, tw::ParameterKind::toggle)
            << "switch for " << tw::idOf (rocker.parameter);
        ++controls[rocker.parameter];
    }
    // Pairs of parameter and choice already served. The tally alone would miss a swap: buttons for
    // choices 0, 1, 2, 2 of a four-way parameter still count four.
    std::set<std::pair<std::size_t, int>> choices;
    for (const auto& button : panel::kLampButtons)
    {
        const auto& parameter = tw::kParameters[button.parameter];
        EXPECT_EQ (parameter.kind, tw::ParameterKind::choice) << "lamp button " << button.text;
        // Choices count from 0, so a parameter with four of them accepts 0 to 3.
        EXPECT_TRUE (button.choice >= 0 && button.choice < parameter.numChoices()) << "lamp button " << button.text;
        EXPECT_TRUE (choices.insert ({ button.parameter, button.choice }).second)
            << "a second lamp button for choice " << button.choice << " of " << parameter.id;
        ++controls[button.parameter];
    }

    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
    {
        const auto& parameter = tw::kParameters[i];
        // A choice needs one button for each of its values, any other kind exactly one control.
        const int expected = parameter.kind == tw::ParameterKind::choice ? parameter.numChoices() : 1;
        EXPECT_EQ (controls[i], expected) << "controls for " << parameter.id;
    }
}

// The check the build makes on the tables (PanelLayout.h), on tables each broken in one way. Evaluated
// by the compiler: a check that stopped telling these apart fails to compile this file.
TEST (PanelLayout, TheBuildsCheckTellsEachBrokenTableApart)
{
    using panel::LayoutProblem;
    // constexpr copies, because static_assert below can take only values known to the compiler.
    constexpr auto knobs = panel::kKnobs;
    constexpr auto switches = panel::kSwitches;
    constexpr auto buttons = panel::kLampButtons;
    // The untouched tables must come out as none first; only then is each problem below owed to
    // the one row that was changed.
    static_assert (panel::layoutProblem (knobs, switches, buttons) == LayoutProblem::none);

    // Returns a changed copy of the knob table; panel::kKnobs itself stays as it is.
    constexpr auto knobOn = [] (tw::ParameterIndex parameter) {
        auto rows = panel::kKnobs;
        rows[0].parameter = parameter;
        return rows;
    };
    // The input's knob moved to another parameter: the input has none, or the other has two.
    static_assert (panel::layoutProblem (knobOn (tw::kHiss), switches, buttons)
                   == LayoutProblem::knobForAParameterThatIsNoLevel);
    static_assert (panel::layoutProblem (knobOn (tw::kSpeed), switches, buttons)
                   == LayoutProblem::knobForAParameterThatIsNoLevel);
    // The output is a kind a knob may show, so the kind test lets it through. The input is left
    // without a knob as well, yet the second control is the answer expected: a duplicate is
    // reported ahead of a gap.
    static_assert (panel::layoutProblem (knobOn (tw::kOutput), switches, buttons)
                   == LayoutProblem::secondControlForAParameter);

    constexpr auto switchOn = [] (tw::ParameterIndex parameter) {
        auto rows = panel::kSwitches;
        rows[0].parameter = parameter;
        return rows;
    };
    static_assert (panel::layoutProblem (knobs, switchOn (tw::kBias), buttons)
                   == LayoutProblem::switchForAParameterThatIsNoToggle);
    // The transport is a toggle, so the row passes the kind test and collides with the switch the
    // transport already has.
    static_assert (panel::layoutProblem (knobs, switchOn (tw::kTransport), buttons)
                   == LayoutProblem::secondControlForAParameter);

    // Changes parameter and choice together, since a lamp button is identified by the pair.
    constexpr auto lastButtonOn = [] (tw::ParameterIndex parameter, int choice) {
        auto rows = panel::kLampButtons;
        rows.back().parameter = parameter;
        rows.back().choice = choice;
        return rows;
    };
    static_assert (panel::layoutProblem (knobs, switches, lastButtonOn (tw::kHiss, 0))
                   == LayoutProblem::lampButtonForAParameterThatIsNoChoice);
    // The formula's last choice is 3, so 4 is the first value past its end.
    static_assert (panel::layoutProblem (knobs, switches, lastButtonOn (tw::kFormula, 4))
                   == LayoutProblem::lampButtonForAChoiceTheParameterLacks);
    // Choice 0 exists but already has its button, so this is a duplicate and not a choice out of
    // range.
    static_assert (panel::layoutProblem (knobs, switches, lastButtonOn (tw::kFormula, 0))
                   == LayoutProblem::secondControlForAParameter);

    // A row short: a knob, a switch, or one button of a choice.
    constexpr auto allBut = [] (const auto& rows) {
        // decay strips the const reference from the deduced type, which value_type and
        // tuple_size_v need. The empty braces matter too: before C++20 a constexpr function may
        // not declare an uninitialised variable.
        std::array<typename std::decay_t<decltype (rows)>::value_type, std::tuple_size_v<std::decay_t<decltype (rows)>> - 1>
            fewer {};
        // Bounded by the shorter array, so the last row is the one dropped.
        for (std::size_t i = 0; i < fewer.size(); ++i)
            fewer[i] = rows[i];
        return fewer;
    };
    static_assert (panel::layoutProblem (allBut (knobs), switches, buttons) == LayoutProblem::parameterWithoutControl);
    static_assert (panel::layoutProblem (knobs, allBut (switches), buttons) == LayoutProblem::parameterWithoutControl);
    // A choice short of one button has a problem of its own, unlike the missing knob or switch
    // above.
    static_assert (panel::layoutProblem (knobs, switches, allBut (buttons))
                   == LayoutProblem::choiceWithoutAButtonForEachChoice);
    SUCCEED() << "the checks above ran in the compiler";
}

TEST (PanelLayout, LookUpsFindTheRowOfTheirParameter)
{
    // Compares addresses, not contents: the look-up must return the table's own row, and the loop
    // must bind by reference, as a copy would have another address. Two rows for one parameter
    // would fail here too, since the look-up can return only one of them.
    for (const auto& knob : panel::kKnobs)
        EXPECT_EQ (&panel::knobFor (knob.parameter), &knob) << tw::idOf (knob.parameter);
    for (const auto& rocker : panel::kSwitches)
        EXPECT_EQ (&panel::switchFor (rocker.parameter), &rocker) << tw::idOf (rocker.parameter);
    for (const auto& button : panel::kLampButtons)
        EXPECT_EQ (&panel::lampButtonFor (button.parameter, button.choice), &button) << button.text;

    // Inside static_assert these also prove that the look-ups work in constant expressions.
    static_assert (panel::knobFor (tw::kOutput).style == panel::KnobStyle::big);
    static_assert (panel::lampButtonFor (tw::kFormula, 3).choice == 3);
}

TEST (PanelLayout, EverythingLiesOnThePanelAndPatchCopiesOnTheControlPhotographs)
{
    const auto controlArea = panel::kAreas[panel::kControlArea].box;
    struct Placed
    {
        // Owns its text, because most of these names are joined from temporaries.
        std::string what;
        panel::Box bounds;
        bool patchCopy; // photographic mode copies it from the control-area photographs
    };
    std::vector<Placed> placed;
    for (const auto& area : panel::kAreas)
        placed.push_back ({ area.name, area.box, false });
    for (const auto& knob : panel::kKnobs)
        placed.push_back ({ std::string ("knob ") + tw::idOf (knob.parameter), knob.bounds, false });
    for (const auto& rocker : panel::kSwitches)
        placed.push_back ({ std::string ("switch ") + tw::idOf (rocker.parameter), rocker.bounds, true });
    for (const auto& button : panel::kLampButtons)
        placed.push_back ({ std::string ("lamp button ") + button.text, button.bounds, true });
    for (const auto& lamp : panel::kLamps)
        placed.push_back ({ std::string ("lamp ") + lamp.name, lamp.bounds, true });

    // Every box must be on the panel; those marked as patch copies must also fit the control area,
    // which is the tighter limit.
    for (const auto& p : placed)
    {
        EXPECT_TRUE (inside (p.bounds, wholePanel)) << p.what << " " << describe (p.bounds);
        if (p.patchCopy)
        {
            EXPECT_TRUE (inside (p.bounds, controlArea)) << p.what << " " << describe (p.bounds);
        }
    }

    for (const auto& legend : panel::kLegends)
    {
        EXPECT_FALSE (std::string (legend.text).empty());
        // The box must also be at least as tall as the legend's font height.
        EXPECT_TRUE (legend.x >= 0 && legend.y >= 0 && legend.w > 0 && legend.h >= legend.height
                     && legend.x + legend.w <= panel::width && legend.y + legend.h <= panel::height)
            << legend.text;
    }
    for (const auto& bracket : panel::kBrackets)
        EXPECT_TRUE (bracket.x1 < bracket.x2 && bracket.x1 >= 0 && bracket.x2 <= panel::width) << bracket.caption;
}

TEST (PanelLayout, NamesAreUnique)
{
    // One set per table, so an area and a lamp may share a name but two lamps may not. Holding
    // std::string makes the comparison go by characters.
    std::set<std::string> colours, areas, lamps;
    for (const auto& c : panel::kColours)
        EXPECT_TRUE (colours.insert (c.name).second) << c.name;
    for (const auto& a : panel::kAreas)
        EXPECT_TRUE (areas.insert (a.name).second) << a.name;
    for (const auto& l : panel::kLamps)
        EXPECT_TRUE (lamps.insert (l.name).second) << l.name;
}

// The big knobs' scale is printed, so it must tell the range of every parameter a big knob serves:
// first label at the minimum, last at the maximum, evenly spaced in between.
TEST (PanelLayout, BigKnobScaleSpansItsKnobsRanges)
{
    const auto& scale = panel::kBigKnobScale;
    const auto n = scale.size();
    // Stops the test here, because the spacing below divides by n - 1: one label would divide by
    // zero, and none would wrap the unsigned count.
    ASSERT_GE (n, 2u);
    // Counted so that a table without big knobs cannot pass by checking nothing.
    int bigKnobs = 0;
    for (const auto& knob : panel::kKnobs)
    {
        if (knob.style != panel::KnobStyle::big)
            continue;
        ++bigKnobs;
        const auto& parameter = tw::kParameters[knob.parameter];
        for (std::size_t i = 0; i < n; ++i)
        {
            // Label i stands at i / (n - 1) of the range. With nine labels from -24 to 24, label 2
            // is -24 + 48 * 2 / 8 = -12.
            const float expected = parameter.minimum
                                   + (parameter.maximum - parameter.minimum) * static_cast<float> (i)
                                         / static_cast<float> (n - 1);
            // stof accepts a leading plus sign, so a label such as "+6" reads as 6; text that is
            // no number throws and fails the test.
            EXPECT_FLOAT_EQ (std::stof (scale[i]), expected)
                << parameter.id << ", label " << i << " '" << scale[i] << "'";
        }
    }
    EXPECT_GT (bigKnobs, 0);
}
