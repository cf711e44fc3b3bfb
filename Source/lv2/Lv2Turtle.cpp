/*
 * Builds the text of an LV2 bundle's three Turtle documents as strings and leaves writing them to
 * the caller. The manifest gives each plug-in and preset a short entry that points to the document
 * holding its details; the other two functions produce those details. Ports are described from the
 * parameter table and from Lv2Layout.h, the same index functions that Instance::connect tests
 * against, so what a host reads agrees with what the library does with a port number. The
 * functions share no mutable state and can be called in any order, but the manifest and the
 * presets document must be given the same presets for their URIs to match.
 */
#include "Lv2Turtle.h"

#include "Lv2Layout.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tw::lv2
{
namespace
{
// Put at the head of each document, because a Turtle prefix holds only within the file that
// declares it. A term from a further vocabulary needs its prefix added here first.
constexpr const char* kPrefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// The manifest refers to these two by relative URI, so they must equal the file names that
// GenerateTurtle.cpp spells out when it writes the bundle.
constexpr const char* kPluginFile = "VARNELO.ttl";
constexpr const char* kPresetsFile = "presets.ttl";
constexpr const char* kHomepage = "https://pellam-audio.com";
// The project's licence, GPL version 3 (LICENSE).
constexpr const char* kLicense = "http://opensource.org/licenses/GPL-3.0";
// A plug-in's description: "A two-channel " (its channel count) and this, then "Two channels in and out."
constexpr const char* kDescription =
    "quarter-inch reel-to-reel tape machine: input gain, wow, flutter and drift, record "
    "pre-emphasis, tape saturation at four times the sample rate with a knee set by the tape formula and "
    "symmetry and hysteresis set by the bias, the reproduce-head response of 7.5 or 15 ips, optional "
    "hiss, playback shelves and output gain. Host bypass stays aligned with the reported latency.";
// Indexed directly by Variant::channels; the empty entry only shifts "one" to index 1. A variant
// with more than two channels needs a further word here.
constexpr const char* kChannelCounts[] = { "", "one", "two" };

// For the mono variant the result starts "A one-channel quarter-inch" and ends "One channel in and
// out."; the same count word serves both places, capitalised only in the second.
std::string description (const Variant& v)
{
    const std::string count = kChannelCounts[v.channels];
    std::string channels = count + (v.channels == 1 ? " channel" : " channels") + " in and out.";
    channels[0] = static_cast<char> (std::toupper (static_cast<unsigned char> (channels[0])));
    return "A " + count + "-channel " + kDescription + " " + channels;
}

// A Turtle string literal.
std::string quoted (const std::string& text)
{
    // A bare quote would end the literal early and a bare backslash would start an escape, so both
    // get a backslash in front; a line break may not stand in a single-quoted-line literal and
    // becomes the two characters \n.
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

std::string integer (long value)
{
    return std::to_string (value);
}

// The steps of a continuous parameter's grid from minimum to maximum, both included.
long gridPoints (const ParameterInfo& p)
{
    // Rounded rather than truncated, since the float division can land just under a whole number
    // and lose a step. A range of 0 to 1 in steps of 0.1 gives 10 steps and so 11 points.
    return std::lround ((p.maximum - p.minimum) / p.step) + 1;
}

// The separator protocol: the maximum is written without a semicolon, each optional property then
// starts with its own " ;", and the closing line ends the last one whichever branch ran. The
// caller adds the comma between ports.
void writeParameterPort (std::ostringstream& out, std::size_t index)
{
    const auto& p = kParameters[index];
    out << "\t\t[\n"
        << "\t\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\t\tlv2:index " << index << " ;\n"
        << "\t\t\tlv2:symbol " << quoted (p.id) << " ;\n"
        << "\t\t\tlv2:name " << quoted (p.name) << " ;\n"
        << "\t\t\tlv2:default " << turtleNumber (p.defaultValue) << " ;\n"
        << "\t\t\tlv2:minimum " << turtleNumber (p.minimum) << " ;\n"
        << "\t\t\tlv2:maximum " << turtleNumber (p.maximum);
    if (std::string (p.unit) == "dB")
        out << " ;\n\t\t\tunits:unit units:db";

    switch (p.kind)
    {
        // Each label is tied to the value on the parameter's own grid, not to its position: with
        // minimum 1 and step 2, the third choice would be written as 5.0.
        case ParameterKind::choice:
            out << " ;\n\t\t\tlv2:portProperty lv2:integer , lv2:enumeration";
            for (int k = 0; k < p.numChoices(); ++k)
                out << " ;\n\t\t\tlv2:scalePoint [ rdfs:label " << quoted (p.choices[static_cast<std::size_t> (k)])
                    << " ; rdf:value " << turtleNumber (p.minimum + static_cast<float> (k) * p.step) << " ]";
            break;
        case ParameterKind::toggle: out << " ;\n\t\t\tlv2:portProperty lv2:toggled , lv2:integer"; break;
        // The three continuous kinds share one form: the step count tells the host how finely to
        // divide the range, both ends included.
        case ParameterKind::decibels:
        case ParameterKind::bias:
        case ParameterKind::wowFlutter: out << " ;\n\t\t\tpprops:rangeSteps " << integer (gridPoints (p)); break;
    }
    out << " ;\n\t\t]";
}

// Writes the one lv2:port list of a plug-in and the full stop that ends its whole description, so
// nothing may be added to that plug-in afterwards.
void writePorts (std::ostringstream& out, const Variant& v)
{
    out << "\tlv2:port\n";
    for (std::size_t i = 0; i < kNumParameters; ++i)
    {
        writeParameterPort (out, i);
        // A comma follows the last parameter too, because the enabled port's block comes next
        // unconditionally.
        out << " ,\n";
    }

    // Enabled defaults to 1, which agrees with an Instance that starts out not bypassed. The
    // latency's upper bound is worked out at kHighestRate, as instantiation refuses any higher
    // rate.
    out << "\t\t[\n"
        << "\t\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\t\tlv2:index " << kEnabled << " ;\n"
        << "\t\t\tlv2:symbol \"enabled\" ;\n"
        << "\t\t\tlv2:name \"Enabled\" ;\n"
        << "\t\t\tlv2:designation lv2:enabled ;\n"
        << "\t\t\tlv2:default 1 ;\n"
        << "\t\t\tlv2:minimum 0 ;\n"
        << "\t\t\tlv2:maximum 1 ;\n"
        << "\t\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n"
        << "\t\t] , [\n"
        << "\t\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\t\tlv2:index " << kLatency << " ;\n"
        << "\t\t\tlv2:symbol \"latency\" ;\n"
        << "\t\t\tlv2:name \"Latency\" ;\n"
        << "\t\t\tlv2:designation lv2:latency ;\n"
        << "\t\t\tlv2:minimum 0 ;\n"
        << "\t\t\tlv2:maximum " << engineLatencySamples (kHighestRate) << " ;\n"
        << "\t\t\tunits:unit units:frame ;\n"
        << "\t\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
        << "\t\t]";

    const struct
    {
        // Port is an unscoped enumeration, so the stream prints its number.
        Port index;
        const char* symbol;
        const char* name;
    } meters[] = { { kRecordMeter, "recMeter", "Rec Meter" }, { kOutputMeter, "playMeter", "Play Meter" } };
    for (const auto& m : meters)
        out << " , [\n"
            << "\t\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
            << "\t\t\tlv2:index " << m.index << " ;\n"
            << "\t\t\tlv2:symbol " << quoted (m.symbol) << " ;\n"
            << "\t\t\tlv2:name " << quoted (m.name) << " ;\n"
            << "\t\t\tlv2:minimum " << turtleNumber (kMeterFloorDb) << " ;\n"
            << "\t\t\tlv2:maximum " << turtleNumber (kMeterCeilingDb) << " ;\n"
            << "\t\t\tunits:unit units:db ;\n"
            << "\t\t]";

    // Inputs take the first indices and outputs follow: in stereo, offsets 0 and 1 then 2 and 3
    // from kFirstAudioPort, in mono 0 then 1. The oversampling ports start right after.
    for (int c = 0; c < v.channels; ++c)
        out << " , [\n"
            << "\t\t\ta lv2:InputPort , lv2:AudioPort ;\n"
            << "\t\t\tlv2:index " << inputPort (c) << " ;\n"
            << "\t\t\tlv2:symbol " << quoted (audioInputs (v)[c].symbol) << " ;\n"
            << "\t\t\tlv2:name " << quoted (audioInputs (v)[c].name) << " ;\n"
            << "\t\t]";
    for (int c = 0; c < v.channels; ++c)
        out << " , [\n"
            << "\t\t\ta lv2:OutputPort , lv2:AudioPort ;\n"
            << "\t\t\tlv2:index " << outputPort (v, c) << " ;\n"
            << "\t\t\tlv2:symbol " << quoted (audioOutputs (v)[c].symbol) << " ;\n"
            << "\t\t\tlv2:name " << quoted (audioOutputs (v)[c].name) << " ;\n"
            << "\t\t]";

    // The oversampling settings: enumerations of whole numbers, not for automation. Added after the
    // first release, so that a host may leave them (and the freewheeling port) unconnected.
    const auto enumeration = [&out] (std::uint32_t index, const char* symbol, const char* name,
                                     const std::vector<std::string>& labels) {
        // A label's value is its position in the list, and the first is the default. The list must
        // not be empty, or the unsigned size minus one would wrap round.
        out << " , [\n"
            << "\t\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\t\tlv2:index " << index << " ;\n"
            << "\t\t\tlv2:symbol " << quoted (symbol) << " ;\n"
            << "\t\t\tlv2:name " << quoted (name) << " ;\n"
            << "\t\t\tlv2:default 0 ;\n"
            << "\t\t\tlv2:minimum 0 ;\n"
            << "\t\t\tlv2:maximum " << labels.size() - 1 << " ;\n"
            << "\t\t\tlv2:portProperty lv2:connectionOptional , lv2:integer , lv2:enumeration , pprops:notAutomatic";
        for (std::size_t k = 0; k < labels.size(); ++k)
            out << " ;\n\t\t\tlv2:scalePoint [ rdfs:label " << quoted (labels[k]) << " ; rdf:value " << k << " ]";
        out << " ;\n\t\t]";
    };
    // The extra first label moves the offline values up by one, which oversamplingFromPorts
    // undoes: the second oversampling name is 1 on the playback port and 2 on the offline port.
    std::vector<std::string> modes, offline { "Same as playback" };
    for (const auto name : kOversamplingNames)
    {
        modes.emplace_back (name);
        offline.emplace_back (name);
    }
    enumeration (oversamplingPort (v), "oversampling", "Oversampling", modes);
    enumeration (offlineOversamplingPort (v), "offlineOversampling", "Offline Oversampling", offline);
    out << " , [\n"
        << "\t\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\t\tlv2:index " << freeWheelPort (v) << " ;\n"
        << "\t\t\tlv2:symbol \"freeWheeling\" ;\n"
        << "\t\t\tlv2:name \"Freewheeling\" ;\n"
        << "\t\t\tlv2:designation lv2:freeWheeling ;\n"
        << "\t\t\tlv2:default 0 ;\n"
        << "\t\t\tlv2:minimum 0 ;\n"
        << "\t\t\tlv2:maximum 1 ;\n"
        << "\t\t\tlv2:portProperty lv2:connectionOptional , lv2:toggled , lv2:integer , pprops:notOnGUI ;\n"
        << "\t\t]";
    out << " .\n";
}
} // namespace

// Finds the fewest decimals, from one to nine, that read back as the same float: 0.25 fails as a
// one-decimal text and passes as "0.25". Fixed notation keeps the number a Turtle decimal, as an
// exponent would make it a double. Negative zero also becomes "0.0".
std::string turtleNumber (float value)
{
    if (value == 0.0f)
        return "0.0";
    char text[32] = {};
    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*f", digits, static_cast<double> (value));
        if (std::strtof (text, nullptr) == value)
            break;
    }
    // Trailing zeros beyond the first decimal say nothing.
    std::string s = text;
    // Matters when nine decimals were not enough for an exact match and the rounded text ends in
    // zeros; one digit stays after the point.
    while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.')
        s.pop_back();
    return s;
}

// Letters and digits are lowercased and each run of other characters becomes one hyphen, with none
// at either end: "Warm & Wide (7.5)" gives "warm-wide-7-5". Names that differ only in case or
// punctuation would share a URI, and renaming a preset changes its URI.
std::string presetUri (const std::string& name)
{
    std::string path;
    for (const char c : name)
    {
        if (std::isalnum (static_cast<unsigned char> (c)))
            path += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        else if (! path.empty() && path.back() != '-')
            path += '-';
    }
    while (! path.empty() && path.back() == '-')
        path.pop_back();
    return std::string (kStereo.uri) + "/presets/" + path;
}

std::string manifestTurtle (BundleVersion version, const std::vector<PresetDescription>& presets)
{
    std::ostringstream out;
    out << kPrefixes;
    for (const auto& v : kVariants)
        out << "<" << v.uri << ">\n"
            << "\ta lv2:Plugin ;\n"
            << "\tlv2:binary <" << kBinaryName << "> ;\n"
            << "\tlv2:minorVersion " << version.minor << " ;\n"
            << "\tlv2:microVersion " << version.micro << " ;\n"
            << "\trdfs:seeAlso <" << kPluginFile << "> .\n\n";
    // Each preset applies to both plug-ins, though its URI lies under the stereo one. With no
    // presets nothing here mentions the presets file, which the generator then does not write.
    for (const auto& preset : presets)
        out << "<" << presetUri (preset.name) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kStereo.uri << "> , <" << kMono.uri << "> ;\n"
            << "\trdfs:label " << quoted (preset.name) << " ;\n"
            << "\trdfs:seeAlso <" << kPresetsFile << "> .\n\n";
    return out.str();
}

std::string pluginTurtle()
{
    std::ostringstream out;
    out << kPrefixes;
    for (const auto& v : kVariants)
    {
        out << "<" << v.uri << ">\n"
            << "\ta lv2:Plugin , lv2:SimulatorPlugin , doap:Project ;\n"
            << "\tdoap:name " << quoted (v.name) << " ;\n"
            << "\tdoap:license <" << kLicense << "> ;\n"
            << "\tdoap:maintainer [\n"
            << "\t\ta foaf:Organization ;\n"
            << "\t\tfoaf:name \"Pellam Audio\" ;\n"
            << "\t\tfoaf:homepage <" << kHomepage << "> ;\n"
            << "\t] ;\n"
            << "\trdfs:comment " << quoted (description (v)) << " ;\n"
            << "\tlv2:optionalFeature lv2:hardRTCapable ;\n";
        // The properties above end in a semicolon, leaving the statement open for the port list.
        writePorts (out, v);
        out << "\n";
    }
    return out.str();
}

std::string presetsTurtle (const std::vector<PresetDescription>& presets)
{
    std::ostringstream out;
    out << kPrefixes;
    for (const auto& preset : presets)
    {
        out << "<" << presetUri (preset.name) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kStereo.uri << "> , <" << kMono.uri << "> ;\n"
            << "\trdfs:label " << quoted (preset.name) << " ;\n"
            << "\trdfs:comment " << quoted (preset.comment) << " ;\n"
            << "\tlv2:port";
        // Values are matched to ports by symbol, so these must be the ids that writeParameterPort
        // gives, and preset.values must be in table order. Only the parameters are listed: a
        // preset says nothing of the enabled, oversampling or freewheeling ports.
        for (std::size_t i = 0; i < kNumParameters; ++i)
            out << (i == 0 ? " [\n" : " , [\n") << "\t\tlv2:symbol " << quoted (kParameters[i].id) << " ;\n"
                << "\t\tpset:value " << turtleNumber (preset.values[i]) << " ;\n"
                << "\t]";
        out << " .\n\n";
    }
    return out.str();
}
} // namespace tw::lv2
