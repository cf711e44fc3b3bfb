#include "shared/ParameterText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tw
{
namespace
{
// What a user types and what a parameter shows are compared without case and spaces, so that
// "7.5ips", "7.5 IPS" and "7.5 ips" are one text. Only ASCII letters have a case here.
std::string squashed (std::string_view text)
{
    std::string result;
    result.reserve (text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t')
            result.push_back (c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c);
    return result;
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

// The length of the number at the start of `text`: an optional sign, digits with an optional decimal
// point (at least one digit), then an optional exponent; 0 when the text does not start with one.
std::size_t numberLength (std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit (text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit (text[i]); ++i)
            ++digits;
    if (digits == 0)
        return 0;

    if (i < text.size() && text[i] == 'e')
    {
        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit (text[j]))
        {
            while (j < text.size() && isDigit (text[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// The number `text` spells (as numberLength measured it), held within the float range: a number too
// large for a float is the largest float of its sign, one too small is zero.
float numberValue (std::string_view text)
{
    const bool negative = ! text.empty() && text[0] == '-';
    if (! text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix (1);

    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
    {
        const auto exponent = text.find ('e');
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    constexpr double largest = std::numeric_limits<float>::max();
    value = value > largest ? largest : value;
    return static_cast<float> (negative ? -value : value);
}

// A whole text that is a number, optionally followed by `unit` (both squashed).
std::optional<float> numberWithUnit (const std::string& text, const std::string& unit)
{
    const auto length = numberLength (text);
    if (length == 0)
        return std::nullopt;
    const auto rest = std::string_view (text).substr (length);
    if (! rest.empty() && rest != unit)
        return std::nullopt;
    return numberValue (std::string_view (text).substr (0, length));
}

std::optional<float> choiceFromText (const ParameterInfo& parameter, const std::string& typed)
{
    const int count = parameter.numChoices();
    for (int i = 0; i < count; ++i)
        if (typed == squashed (parameter.choices[static_cast<std::size_t> (i)]))
            return static_cast<float> (i);

    // A label's number without its unit: "15" or "15.0" is "15 ips".
    const auto length = numberLength (typed);
    if (length != 0 && length == typed.size())
    {
        const float number = numberValue (typed);
        for (int i = 0; i < count; ++i)
        {
            const auto label = squashed (parameter.choices[static_cast<std::size_t> (i)]);
            const auto labelNumber = numberLength (label);
            if (labelNumber != 0 && numberValue (std::string_view (label).substr (0, labelNumber)) == number)
                return static_cast<float> (i);
        }
    }

    // The position, counted from 0.
    if (! typed.empty() && typed.size() <= 3 && typed.find_first_not_of ("0123456789") == std::string::npos)
    {
        const int index = std::stoi (typed);
        if (index < count)
            return static_cast<float> (index);
    }
    return std::nullopt;
}

std::optional<float> switchFromText (const std::string& typed)
{
    for (const char* on : { "on", "yes", "true", "1" })
        if (typed == on)
            return 1.0f;
    for (const char* off : { "off", "no", "false", "0" })
        if (typed == off)
            return 0.0f;
    return std::nullopt;
}

// A number with a fixed count of decimals, independent of the locale.
std::string fixedDecimals (float value, int decimals)
{
    char digits[64];
    const auto [end, error] = std::to_chars (std::begin (digits), std::end (digits), static_cast<double> (value),
                                             std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string (digits, end) : std::string();
}
} // namespace

std::string signedNumber (float value, int decimals, std::string_view suffix)
{
    // Grid values such as -1 + 100 * 0.01 land a few single-precision units off zero; shown with a
    // sign they would read "-0.00".
    const float threshold = 0.5f * std::pow (10.0f, static_cast<float> (-decimals));
    if (std::abs (value) < threshold)
        value = 0.0f;

    return (value > 0.0f ? "+" : "") + fixedDecimals (value, decimals) + std::string (suffix);
}

std::string valueText (const ParameterInfo& parameter, float value)
{
    switch (parameter.kind)
    {
        case ParameterKind::decibels: return signedNumber (value, 1, " dB");
        case ParameterKind::bias: return signedNumber (value, 2, {});
        case ParameterKind::wowFlutter: return fixedDecimals (value, 2) + "x";
        case ParameterKind::choice:
        {
            const int index = nearestIndex (value);
            const int last = parameter.numChoices() - 1;
            return parameter.choices[static_cast<std::size_t> (index < 0 ? 0 : (index > last ? last : index))];
        }
        case ParameterKind::toggle: return isOn (value) ? "On" : "Off";
    }
    return {};
}

std::string_view unitOf (const ParameterInfo& parameter)
{
    switch (parameter.kind)
    {
        case ParameterKind::decibels: return parameter.unit;
        case ParameterKind::wowFlutter: return "x";
        case ParameterKind::bias:
        case ParameterKind::choice:
        case ParameterKind::toggle: break;
    }
    return {};
}

std::string valueTexts (const ParameterInfo& parameter)
{
    const int count = parameter.kind == ParameterKind::choice ? parameter.numChoices() : 2;
    std::string texts;
    for (int i = 0; i < count; ++i)
        texts += (i == 0 ? "" : ", ")
                 + valueText (parameter, parameter.minimum + static_cast<float> (i) * parameter.step);
    return texts;
}

std::optional<float> valueFromText (const ParameterInfo& parameter, std::string_view text)
{
    const auto typed = squashed (text);
    switch (parameter.kind)
    {
        case ParameterKind::decibels:
        case ParameterKind::bias:
        case ParameterKind::wowFlutter: return numberWithUnit (typed, squashed (unitOf (parameter)));
        case ParameterKind::choice: return choiceFromText (parameter, typed);
        case ParameterKind::toggle: return switchFromText (typed);
    }
    return std::nullopt;
}
} // namespace tw
