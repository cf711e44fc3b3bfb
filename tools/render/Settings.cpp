/*
 * Looks a parameter ID up in the shared table and turns typed text into the text meant for the
 * plug-in, or into a one-line reason for refusing it. The same table supplies the range and
 * default texts, and a refused number quotes that range. An ID the table lacks is no error here:
 * its text passes on as typed.
 */
#include "Settings.h"

#include "shared/ParameterText.h"

#include <cmath>
#include <cstdio>

namespace varnelo::render
{

namespace
{
const tw::ParameterInfo* find (const std::string& id)
{
    const auto index = tw::parameterIndex (id);
    // An index at or past kNumParameters stands for an unknown ID and becomes null, which callers
    // must test before reading the entry.
    return index < tw::kNumParameters ? &tw::kParameters[index] : nullptr;
}

const tw::ParameterInfo* continuous (const std::string& id)
{
    const auto* info = find (id);
    return info != nullptr && tw::isContinuous (*info) ? info : nullptr;
}
} // namespace

bool checkSetting (const std::string& id, const std::string& text, std::string& forPlugin, std::string& error)
{
    forPlugin = text;
    const auto* info = find (id);
    if (info == nullptr)
        return true;

    const auto value = tw::valueFromText (*info, text);
    if (! tw::isContinuous (*info))
    {
        if (! value)
        {
            error = id + ": '" + text + "' is not a value of " + info->name + " (one of: " + tw::valueTexts (*info) + ")";
            return false;
        }
        forPlugin = tw::valueText (*info, *value);
        return true;
    }

    if (! value)
    {
        error = id + ": '" + text + "' is not a number for " + info->name + " (for example "
                + tw::valueText (*info, info->defaultValue) + ")";
        return false;
    }
    if (*value < info->minimum || *value > info->maximum)
    {
        error = id + ": '" + text + "' is out of range; " + info->name + " takes " + rangeText (id);
        return false;
    }

    // The parsed number is written afresh, so a typed unit is dropped: "1.5 dB" goes on as
    // "1.500000".
    char plain[48];
    std::snprintf (plain, sizeof (plain), "%.6f", static_cast<double> (*value));
    forPlugin = plain;
    return true;
}

std::string rangeText (const std::string& id)
{
    const auto* info = continuous (id);
    if (info == nullptr)
        return {};
    auto low = tw::valueText (*info, info->minimum);
    const auto high = tw::valueText (*info, info->maximum);
    // One unit after the pair reads better than one after each end.
    if (info->kind == tw::ParameterKind::decibels)
        low = low.substr (0, low.size() - 3);
    // In the decibel case low has lost its last three characters, the " dB", so "-24.0 dB" and
    // "+24.0 dB" join as "-24.0 to +24.0 dB".
    return low + " to " + high;
}

std::string defaultText (const std::string& id, int& defaultIndex)
{
    defaultIndex = -1;
    const auto* info = find (id);
    if (info == nullptr)
        return {};
    if (tw::isContinuous (*info))
        return tw::valueText (*info, info->defaultValue);
    // A choice's position counts from the minimum, so a minimum of 0 and a default of 1 give index
    // 1; lround absorbs floating-point error.
    defaultIndex = static_cast<int> (std::lround (info->defaultValue - info->minimum));
    return {};
}

} // namespace varnelo::render
