// The second-order sections: each cookbook design's gain where its definition fixes it (at DC, at the
// corner or centre frequency, at Nyquist), and how a section takes coefficients and clears its state.
#include "Measure.h"
#include "engine/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kCorner = 1000.0;
constexpr double kNyquist = kRate / 2.0;
constexpr double kButterworthQ = 0.7071067811865476;
// A gain the section must not have at all: a zero of the transfer function on the unit circle.
constexpr double kNone = -std::numeric_limits<double>::infinity();

struct Point
{
    double frequency, db;
};
} // namespace

TEST (Biquad, CookbookDesignsHaveTheGainsTheirDefinitionsFix)
{
    struct Case
    {
        const char* name;
        std::function<void (tw::Biquad&)> design;
        std::vector<Point> points;
    };
    // A low- or high-pass's gain at its corner is its Q; a peak's at its centre is its gain; a shelf's
    // at its corner is half its gain, the full gain on its own side and none on the other.
    const std::vector<Case> cases = {
        { "low-pass, Butterworth",
          [] (tw::Biquad& b) { b.setLowPass (kCorner, kButterworthQ, kRate); },
          { { 0.0, 0.0 }, { kCorner, measure::db (kButterworthQ) }, { kNyquist, kNone } } },
        { "low-pass, Q 2",
          [] (tw::Biquad& b) { b.setLowPass (kCorner, 2.0, kRate); },
          { { 0.0, 0.0 }, { kCorner, measure::db (2.0) }, { kNyquist, kNone } } },
        { "high-pass, Butterworth",
          [] (tw::Biquad& b) { b.setHighPass (kCorner, kButterworthQ, kRate); },
          { { 0.0, kNone }, { kCorner, measure::db (kButterworthQ) }, { kNyquist, 0.0 } } },
        { "peak +6 dB",
          [] (tw::Biquad& b) { b.setPeaking (kCorner, 1.5, 6.0, kRate); },
          { { 0.0, 0.0 }, { kCorner, 6.0 }, { kNyquist, 0.0 } } },
        { "dip -9 dB",
          [] (tw::Biquad& b) { b.setPeaking (kCorner, 0.8, -9.0, kRate); },
          { { 0.0, 0.0 }, { kCorner, -9.0 }, { kNyquist, 0.0 } } },
        { "low shelf +6 dB",
          [] (tw::Biquad& b) { b.setLowShelf (kCorner, kButterworthQ, 6.0, kRate); },
          { { 0.0, 6.0 }, { kCorner, 3.0 }, { kNyquist, 0.0 } } },
        { "low shelf -4 dB",
          [] (tw::Biquad& b) { b.setLowShelf (kCorner, 0.5, -4.0, kRate); },
          { { 0.0, -4.0 }, { kCorner, -2.0 }, { kNyquist, 0.0 } } },
        { "high shelf +6 dB",
          [] (tw::Biquad& b) { b.setHighShelf (kCorner, kButterworthQ, 6.0, kRate); },
          { { 0.0, 0.0 }, { kCorner, 3.0 }, { kNyquist, 6.0 } } },
        { "high shelf by amplitude, -10 dB",
          [] (tw::Biquad& b) { b.setHighShelfA (kCorner, kButterworthQ, std::pow (10.0, -10.0 / 40.0), kRate); },
          { { 0.0, 0.0 }, { kCorner, -5.0 }, { kNyquist, -10.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tw::Biquad b;
        c.design (b);
        for (const auto& p : c.points)
        {
            SCOPED_TRACE (p.frequency);
            const double gain = measure::biquadGainDb (b, p.frequency, kRate);
            if (std::isinf (p.db))
                EXPECT_LT (gain, -120.0);
            else
                EXPECT_NEAR (gain, p.db, 1e-6);
        }
    }
}

TEST (Biquad, TakingCoefficientsKeepsTheStateAndClearingKeepsTheCoefficients)
{
    tw::Biquad design;
    design.setPeaking (2000.0, 1.0, 4.0, kRate);

    tw::Biquad section;
    section.setLowPass (500.0, kButterworthQ, kRate);
    section.z1 = 0.25;
    section.z2 = -0.5;
    section.setCoefficients (design);
    EXPECT_EQ (section.z1, 0.25);
    EXPECT_EQ (section.z2, -0.5);
    for (const auto& [taken, given] : { std::pair { section.b0, design.b0 }, std::pair { section.b1, design.b1 },
                                        std::pair { section.b2, design.b2 }, std::pair { section.a1, design.a1 },
                                        std::pair { section.a2, design.a2 } })
        EXPECT_EQ (taken, given);

    section.clearState();
    EXPECT_EQ (section.z1, 0.0);
    EXPECT_EQ (section.z2, 0.0);
    EXPECT_EQ (section.b0, design.b0);
    EXPECT_EQ (section.a2, design.a2);
}
