// The VST3 preset file (.vstpreset) as the VST3 SDK documents it, written in plain C++:
//
//   header      'VST3', format version 1 (int32), the audio component's class ID as 32 ASCII hex
//               digits, the offset of the chunk list (int64)
//   data area   the chunks' bytes, one after the other
//   chunk list  'List', the number of entries (int32), then per entry its ID (4 bytes), the offset of
//               its data from the start of the file (int64) and its size (int64)
//
// All numbers are little-endian. A host hands the 'Comp' chunk to the component's setState and then to
// the edit controller's setComponentState; 'Info' holds the XML meta information hosts show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnelo::presets
{

// The class ID the framework's VST3 wrapper gives its audio component: two fixed words, then the
// manufacturer's and the plug-in's four-character codes, as upper-case hex.
std::string componentClassId (std::uint32_t manufacturerCode, std::uint32_t pluginCode);

struct Chunk
{
    std::string id; // four characters: "Comp", "Cont", "Info"
    std::string data;
};

// Where things sit in a preset file, for readers that check or take one apart.
inline constexpr std::size_t kClassIdOffset = 8;
inline constexpr std::size_t kClassIdSize = 32;
inline constexpr std::size_t kListOffsetPosition = 40;
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kListEntrySize = 20;

// The whole file: header, the chunks in the given order, the chunk list. `classId` must be 32 characters.
std::string writePresetFile (std::string_view classId, const std::vector<Chunk>& chunks);

// The 'Info' chunk's XML: a VST preset of the named plug-in, with the preset's own name.
std::string presetMetaInfo (std::string_view pluginName, std::string_view pluginCategory, std::string_view presetName);

// A file name for a preset: its name with the characters that no file system takes replaced by '_'.
std::string presetFileName (std::string_view presetName);

} // namespace varnelo::presets
