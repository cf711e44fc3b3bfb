// Coverage-guided fuzzing of the parameters' text parsers, as a host's or the editor's text box
// hands them whatever was typed. The first byte picks the parameter and the value it holds before
// (one of twenty points across its range), the rest is the text. For every input:
// - text to value never crashes and gives a normalised value in [0, 1] that is a legal plain value
//   (finite, in range, on the grid);
// - text that names no value by the table's rules (shared/ParameterText.h) leaves the value it held,
//   and text that names one gives that value, clamped and snapped;
// - the text shown for that value is not empty and reads back as exactly the same value.
#include "FuzzSupport.h"
#include "shared/ParameterText.h"
#include "shared/Utf8.h"

#include <cstdint>

namespace
{
fuzz::Plugin& plugin()
{
    static fuzz::Plugin instance;
    return instance;
}

// Hosts hand over Unicode text. Valid UTF-8 is taken as it is; other bytes are taken one code point
// each (Latin-1), so that every input still becomes some text.
juce::String textFrom (const std::uint8_t* bytes, size_t size)
{
    const auto* chars = reinterpret_cast<const char*> (bytes);
    if (tw::isWellFormedUtf8 ({ chars, size }))
        return juce::String::fromUTF8 (chars, static_cast<int> (size));

    std::vector<juce::juce_wchar> codePoints (bytes, bytes + size);
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return -1;

    static const auto parameters = fuzz::rangedParameters (plugin().processor);
    auto& parameter = *parameters[data[0] % parameters.size()];
    parameter.setValueNotifyingHost (static_cast<float> (data[0] / parameters.size() % 20) / 19.0f);
    const float before = parameter.getValue();
    const auto text = textFrom (data + 1, size - 1);

    const float value = parameter.getValueForText (text);
    fuzz::require (value >= 0.0f && value <= 1.0f, "text reads as a normalised value in [0, 1]");
    fuzz::require (fuzz::isLegal (parameter, parameter.convertFrom0to1 (value)), "text reads as a legal plain value");

    const auto& info = tw::kParameters[tw::parameterIndex (parameter.paramID.toStdString())];
    if (const auto named = tw::valueFromText (info, text.toStdString()))
        fuzz::require (value == parameter.convertTo0to1 (*named), "text that names a value gives that value");
    else
        fuzz::require (value == before, "text that names no value leaves the value as it was");

    // Hosts ask with their own length limits (VST3 passes 128); the texts are never shortened.
    const auto shown = parameter.getText (value, 128);
    fuzz::require (shown.isNotEmpty(), "every value has a text");
    fuzz::require (parameter.getValueForText (shown) == value, "the text shown for a value reads back as that value");
    return 0;
}
