/*
 * Builds the bytes of a VST3 preset file and the texts that go with it: the class ID for its
 * header, the XML that describes the preset and a file name. The functions only return strings, so
 * opening and writing the file is left to the caller. writePresetFile() rejects IDs of the wrong
 * length by throwing std::invalid_argument, because readers find the fields by fixed positions.
 */
#include "VstPresetFile.h"

#include <cstdio>
#include <stdexcept>

namespace varnelo::presets
{

namespace
{
void appendLittleEndian (std::string& out, std::uint64_t value, int bytes)
{
    // Shifting gives the same bytes on any machine: 48 in eight bytes is 0x30, then seven zeros.
    // `bytes` may be at most 8, the width of the value.
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<char> ((value >> (8 * i)) & 0xffu));
}

std::string escapeXml (std::string_view text)
{
    std::string out;
    // One pass over the input, so the '&' of an entity just added is not escaped again.
    for (const char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back (c); break;
        }
    }
    return out;
}
} // namespace

std::string componentClassId (std::uint32_t manufacturerCode, std::uint32_t pluginCode)
{
    // Four words of eight digits make 32 characters, plus the terminating zero.
    char text[33] {};
    std::snprintf (text, sizeof (text), "%08X%08X%08X%08X", 0xABCDEF01u, 0x9182FAEBu,
                   static_cast<unsigned> (manufacturerCode), static_cast<unsigned> (pluginCode));
    return text;
}

std::string writePresetFile (std::string_view classId, const std::vector<Chunk>& chunks)
{
    if (classId.size() != kClassIdSize)
        throw std::invalid_argument ("a class ID has 32 characters");

    std::string file = "VST3";
    appendLittleEndian (file, 1, 4);
    file.append (classId);
    const auto listOffsetAt = file.size();
    appendLittleEndian (file, 0, 8); // the list's offset, known once the data is written

    std::vector<std::uint64_t> offsets;
    for (const auto& chunk : chunks)
    {
        if (chunk.id.size() != 4)
            throw std::invalid_argument ("a chunk ID has 4 characters");
        // Offsets count from the start of the file: after the 48-byte header, a first chunk of 100
        // bytes puts the second at 148.
        offsets.push_back (file.size());
        file += chunk.data;
    }

    std::string offsetBytes;
    appendLittleEndian (offsetBytes, file.size(), 8);
    // Eight bytes replace eight, so the offsets already collected stay valid.
    file.replace (listOffsetAt, 8, offsetBytes);

    file += "List";
    appendLittleEndian (file, chunks.size(), 4);
    for (std::size_t i = 0; i < chunks.size(); ++i)
    {
        file += chunks[i].id;
        appendLittleEndian (file, offsets[i], 8);
        appendLittleEndian (file, chunks[i].data.size(), 8);
    }
    return file;
}

std::string presetMetaInfo (std::string_view pluginName, std::string_view pluginCategory, std::string_view presetName)
{
    // The attribute ID is not escaped, so it must stay a plain literal; the value may hold any of
    // the characters escapeXml() handles.
    const auto attribute = [] (std::string_view id, std::string_view value, bool writeProtected) {
        return "  <Attr id=\"" + std::string (id) + "\" value=\"" + escapeXml (value) + "\" type=\"string\""
               + (writeProtected ? " flags=\"writeProtected\"" : "") + "/>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n" + attribute ("MediaType", "VstPreset", true)
           + attribute ("PlugInCategory", pluginCategory, true) + attribute ("PlugInName", pluginName, true)
           + attribute ("Name", presetName, false) + "</MetaInfo>\n";
}

std::string presetFileName (std::string_view presetName)
{
    std::string name (presetName);
    // The cast matters where char is signed: without it the bytes of a UTF-8 letter would be
    // negative, count as control characters and turn into '_'. Different names can end up equal:
    // "A/B" and "A:B" both give "A_B.vstpreset".
    for (auto& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|'
            || static_cast<unsigned char> (c) < 0x20)
            c = '_';
    return name + ".vstpreset";
}

} // namespace varnelo::presets
