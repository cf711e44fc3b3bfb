// What --set may say about a parameter, judged by the parameter table before the plug-in sees it: the
// plug-in clamps whatever it is handed, which would turn a mistyped value into a silent other one.
#pragma once

#include <string>

namespace varnelo::render
{

// A setting read by the rules every part of VARNELO reads typed values by (shared/ParameterText.h).
// A continuous parameter's text must be a number, may end with the parameter's unit ("dB", or "x" for
// the wow and flutter depth) and must lie within the range; on success `forPlugin` holds the number as
// plain decimals. A choice or switch may be given by its label, the label's number or its position
// ("15" or "1" is 15 ips, "2" on Tape is Modern; on/off, true/false, 1/0 for a switch); on success
// `forPlugin` holds the label as the plug-in shows it. False, with a one-line reason that gives the
// range or the values, otherwise. IDs the table does not hold pass unchanged.
bool checkSetting (const std::string& id, const std::string& text, std::string& forPlugin, std::string& error);

// The range and unit of a continuous parameter as the plug-in shows its values, e.g.
// "-24.0 to +24.0 dB"; empty for choices, switches and IDs the table does not hold.
std::string rangeText (const std::string& id);

// The default of a continuous parameter as the plug-in shows it ("0.0 dB", "+0.00", "1.00x"); for a
// choice or switch, the index of its default; empty with -1 for IDs the table does not hold.
std::string defaultText (const std::string& id, int& defaultIndex);

} // namespace varnelo::render
