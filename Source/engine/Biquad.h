// The engine's second-order sections: coefficients from the cookbook designs and the state the
// processing loops carry from one block to the next. The loops (KernelLoops.inl) run them, two
// channels side by side.
#pragma once

namespace tw
{

// Double-precision biquad, transposed direct form II, a0 divided out.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    void clearState() noexcept { z1 = z2 = 0.0; }

    // Takes another section's coefficients and keeps this one's state.
    void setCoefficients (const Biquad& design) noexcept
    {
        b0 = design.b0;
        b1 = design.b1;
        b2 = design.b2;
        a1 = design.a1;
        a2 = design.a2;
    }

    // Cookbook designs; frequency in Hz, gain in dB where it applies.
    void setHighShelf (double frequency, double q, double gainDb, double rate) noexcept;
    void setHighShelfA (double frequency, double q, double amplitude, double rate) noexcept;
    void setLowShelf (double frequency, double q, double gainDb, double rate) noexcept;
    void setPeaking (double frequency, double q, double gainDb, double rate) noexcept;
    void setLowPass (double frequency, double q, double rate) noexcept;
    void setHighPass (double frequency, double q, double rate) noexcept;

private:
    void setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;
};

} // namespace tw
