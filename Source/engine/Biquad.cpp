/*
 * Turns a frequency, a Q and a gain into the coefficients of a second-order section. Each design
 * takes the sine and cosine of its angle per sample, forms six raw coefficients and hands them to
 * setNormalised, which divides by na0. The states z1 and z2 are left alone, so a running filter
 * can be redesigned.
 */
#include "Biquad.h"

#include "MathConstants.h"

#include <cmath>

namespace tw
{
using math::twoPi;

void Biquad::setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

// A is the square root of the shelf's linear gain: the response is 1 at DC and A * A at half the
// rate.
void Biquad::setHighShelfA (double frequency, double q, double A, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1) + (A - 1) * cw + s), -2.0 * A * ((A - 1) + (A + 1) * cw),
                   A * ((A + 1) + (A - 1) * cw - s), (A + 1) - (A - 1) * cw + s, 2.0 * ((A - 1) - (A + 1) * cw),
                   (A + 1) - (A - 1) * cw - s);
}

void Biquad::setHighShelf (double frequency, double q, double gainDb, double rate) noexcept
{
    // Dividing by 40 instead of 20 gives that square root: 12 dB makes A about 2 and the gain
    // about 4.
    setHighShelfA (frequency, q, std::pow (10.0, gainDb / 40.0), rate);
}

void Biquad::setLowShelf (double frequency, double q, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1) - (A - 1) * cw + s), 2.0 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - s),
                   (A + 1) + (A - 1) * cw + s, -2.0 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - s);
}

void Biquad::setPeaking (double frequency, double q, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // At the centre frequency the gain is (alpha * A) / (alpha / A) = A * A; at 0 dB both sides
    // match and the response is flat.
    setNormalised (1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
}

void Biquad::setLowPass (double frequency, double q, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // Both sides sum to 2 - 2 * cw, so the gain at DC is 1.
    setNormalised ((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void Biquad::setHighPass (double frequency, double q, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setNormalised ((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

} // namespace tw
