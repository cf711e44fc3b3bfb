// Coverage-guided fuzzing of setStateInformation with whatever bytes a host or a damaged project
// file could hand it. Every input starts from the same non-default state, so a crash reproduces from
// its input alone. After each input:
// - every parameter is finite, inside its range and on its grid, and the oversampling settings are
//   settings this version has;
// - a block that fails the wrapper check (8 bytes or fewer, another magic, a stored length of zero or
//   less) has changed nothing, the oversampling settings included (the baseline's are 16x / 8x);
// - whatever the plug-in holds now survives its own save and restore: a second processor restored
//   from the saved block holds the same values and saves the very same bytes, whatever values it held
//   before (the input's first bytes set them, off the grids, and its last byte the oversampling
//   settings), holds the same oversampling settings, and the host reads each parameter back as
//   exactly the value it holds.
#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

namespace
{
struct StateFixture
{
    fuzz::Plugin plugin;
    TapewellProcessor copy;
    juce::MemoryBlock baseline;
    std::vector<float> baselineValues;
    static constexpr tw::OversamplingSettings baselineOversampling { tw::Oversampling::x16,
                                                                     tw::indexOf (tw::Oversampling::x8) };

    StateFixture()
    {
        // Spread the parameters over their ranges, away from the defaults where a grid allows it.
        auto parameters = fuzz::rangedParameters (plugin.processor);
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost (std::fmod (0.23f + 0.37f * static_cast<float> (i), 1.0f));
        plugin.processor.setOversamplingSettings (baselineOversampling);
        baseline = fuzz::saveState (plugin.processor);
        baselineValues = fuzz::plainValues (plugin.processor);
    }
};

StateFixture& fixture()
{
    static StateFixture instance;
    return instance;
}

// The framework's wrapper check, read from the bytes alone.
bool failsWrapperCheck (const std::uint8_t* data, size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return true;
    const auto length = static_cast<std::int32_t> (
        static_cast<std::uint32_t> (data[4]) | (static_cast<std::uint32_t> (data[5]) << 8)
        | (static_cast<std::uint32_t> (data[6]) << 16) | (static_cast<std::uint32_t> (data[7]) << 24));
    return length <= 0;
}

bool operator== (const tw::OversamplingSettings& a, const tw::OversamplingSettings& b)
{
    return a.realtime == b.realtime && a.offline == b.offline;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1; // hosts store far less; the interface counts in int anyway

    auto& f = fixture();
    auto& processor = f.plugin.processor;

    fuzz::restoreState (processor, f.baseline);
    fuzz::require (fuzz::plainValues (processor) == f.baselineValues
                       && processor.oversamplingSettings() == StateFixture::baselineOversampling,
                   "the plug-in's own state restores exactly");

    processor.setStateInformation (data, static_cast<int> (size));
    const auto after = fuzz::plainValues (processor);

    const auto parameters = fuzz::rangedParameters (processor);
    for (size_t i = 0; i < parameters.size(); ++i)
        fuzz::require (fuzz::isLegal (*parameters[i], after[i]), "every parameter finite, in range and on its grid");

    const auto oversampling = processor.oversamplingSettings();
    fuzz::require (tw::oversamplingOf (tw::indexOf (oversampling.realtime)) == oversampling.realtime
                       && oversampling.offline >= tw::OversamplingSettings::sameAsRealtime
                       && oversampling.offline < tw::kNumOversamplings,
                   "the oversampling settings are ones this version has");

    if (failsWrapperCheck (data, size))
        fuzz::require (after == f.baselineValues && oversampling == StateFixture::baselineOversampling,
                       "a block that fails the wrapper check changes nothing");

    const auto saved = fuzz::saveState (processor);
    const auto copyParameters = fuzz::rangedParameters (f.copy);
    for (size_t i = 0; i < copyParameters.size(); ++i)
        copyParameters[i]->setValueNotifyingHost (i < size ? static_cast<float> (data[i]) / 255.0f : 0.5f);
    const int last = size > 0 ? data[size - 1] : 0;
    f.copy.setOversamplingSettings ({ tw::oversamplingOf (last % tw::kNumOversamplings),
                                      last / tw::kNumOversamplings % (tw::kNumOversamplings + 1) - 1 });
    fuzz::restoreState (f.copy, saved);
    fuzz::require (fuzz::plainValues (f.copy) == after, "a saved state restores to the values it was saved from");
    fuzz::require (f.copy.oversamplingSettings() == oversampling,
                   "a saved state restores to the oversampling settings it was saved from");
    for (size_t i = 0; i < copyParameters.size(); ++i)
        fuzz::require (copyParameters[i]->getValue() == copyParameters[i]->convertTo0to1 (after[i]),
                       "the host reads back exactly the value each parameter holds");
    fuzz::require (fuzz::saveState (f.copy) == saved, "a restored state is saved again byte for byte");
    return 0;
}
