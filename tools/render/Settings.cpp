#include "Settings.h"

#include "shared/ParameterTable.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varnelo::render
{

namespace
{
const tw::ParameterInfo* continuous (const std::string& id)
{
    const auto index = tw::parameterIndex (id);
    if (index >= tw::kNumParameters)
        return nullptr;
    const auto& info = tw::kParameters[index];
    const bool numeric = info.kind == tw::ParameterKind::decibels || info.kind == tw::ParameterKind::bias
                         || info.kind == tw::ParameterKind::wowFlutter;
    return numeric ? &info : nullptr;
}

// The plug-in's own way of writing a value: decibels signed with one decimal, the bias signed with
// two, the wow and flutter depth as a multiplier with two.
std::string shown (const tw::ParameterInfo& info, double value)
{
    char text[48];
    switch (info.kind)
    {
        case tw::ParameterKind::decibels:
            std::snprintf (text, sizeof (text), value > 0.0 ? "+%.1f dB" : "%.1f dB", value);
            break;
        case tw::ParameterKind::bias: std::snprintf (text, sizeof (text), value > 0.0 ? "+%.2f" : "%.2f", value); break;
        default: std::snprintf (text, sizeof (text), "%.2fx", value); break;
    }
    return text;
}

std::string unitOf (const tw::ParameterInfo& info)
{
    return info.kind == tw::ParameterKind::wowFlutter ? "x" : info.unit;
}

std::string lower (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    return text.substr (first, text.find_last_not_of (" \t") - first + 1);
}
} // namespace

bool checkSetting (const std::string& id, const std::string& text, std::string& forPlugin, std::string& error)
{
    forPlugin = text;
    const auto* info = continuous (id);
    if (info == nullptr)
        return true;

    const auto body = trimmed (text);
    const char* start = body.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (start, &end);
    const auto unit = unitOf (*info);
    const auto rest = trimmed (std::string (end));
    const bool startsWithNumber = end != start
                                  && (std::isdigit (static_cast<unsigned char> (*start)) != 0 || *start == '+'
                                      || *start == '-' || *start == '.');
    if (! startsWithNumber || ! (rest.empty() || (! unit.empty() && lower (rest) == lower (unit))))
    {
        error = id + ": '" + text + "' is not a number for " + info->name + " (for example "
                + shown (*info, info->defaultValue) + ")";
        return false;
    }
    if (! std::isfinite (value) || value < info->minimum || value > info->maximum)
    {
        error = id + ": '" + text + "' is out of range; " + info->name + " takes " + rangeText (id);
        return false;
    }

    char plain[48];
    std::snprintf (plain, sizeof (plain), "%.6f", value);
    forPlugin = plain;
    return true;
}

std::string rangeText (const std::string& id)
{
    const auto* info = continuous (id);
    if (info == nullptr)
        return {};
    auto low = shown (*info, info->minimum);
    auto high = shown (*info, info->maximum);
    // One unit after the pair reads better than one after each end.
    if (info->kind == tw::ParameterKind::decibels)
        low = low.substr (0, low.size() - 3);
    return low + " to " + high;
}

std::string defaultText (const std::string& id, int& defaultIndex)
{
    defaultIndex = -1;
    const auto index = tw::parameterIndex (id);
    if (index >= tw::kNumParameters)
        return {};
    const auto& info = tw::kParameters[index];
    if (const auto* number = continuous (id))
        return shown (*number, number->defaultValue);
    defaultIndex = static_cast<int> (std::lround (info.defaultValue - info.minimum));
    return {};
}

} // namespace varnelo::render
