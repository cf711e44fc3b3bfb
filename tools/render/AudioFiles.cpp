/*
 * Wraps libsndfile for reading and writing sound files and derives output formats from file names.
 * On the reading side, open turns away folders, other containers and more than two channels, then
 * sets libsndfile's frame count against the one parsed from the raw header, so that a shortened
 * file can be noticed; read adds up the frames delivered. On the writing side, formatForPath
 * yields the format integer that the writer's open passes to libsndfile. Failures to open or to
 * find a format come back as false or zero, with a reason in the caller's string.
 */
#include "AudioFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace varnelo::render
{

namespace
{
std::string lowerExtension (const std::string& path)
{
    auto extension = std::filesystem::path (path).extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes of a non-ASCII name give where char is signed.
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return extension;
}

const char* majorFormatName (int format)
{
    // The mask drops the encoding bits, so a 16-bit and a floating-point WAV reach the same case.
    // The null result is how open recognises a container to refuse.
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64: return "WAV";
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_FLAC: return "FLAC";
        default: return nullptr;
    }
}

// libsndfile also opens formats we do not promise (AU, CAF, Ogg, ...); name them for the message.
std::string anyFormatName (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;
    // The question is about the library's own format table, so no file handle is needed; zero
    // means success.
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return "unknown";
}

std::uint64_t littleEndian (const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    // Starts at the last byte, the most significant one: the bytes 10 27 (hex) give 0x27, then
    // 0x2710, which is 10000.
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::uint64_t bigEndian (const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// libsndfile quietly shortens the frame count of a WAV or AIFF file whose data stops before its
// header says, so the announced count is read from the header itself: the data chunk's size over
// the frame size (RIFF, or RF64's 64-bit size), or AIFF's frame count. -1 when the header does not
// say or is not one of these; the caller then trusts libsndfile.
long long framesInHeader (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    unsigned char head[12] {};
    if (! in.read (reinterpret_cast<char*> (head), sizeof (head)))
        return -1;
    const std::string form (reinterpret_cast<const char*> (head), 4);
    const std::string kind (reinterpret_cast<const char*> (head + 8), 4);
    const bool riff = (form == "RIFF" || form == "RF64") && kind == "WAVE";
    const bool aiff = form == "FORM" && (kind == "AIFF" || kind == "AIFC");
    if (! riff && ! aiff)
        return -1;

    std::uint64_t dataBytes = 0, wideDataBytes = 0, blockAlign = 0;
    bool haveData = false;
    // The limit bounds the walk through a file of many tiny chunks; if the data chunk has not
    // turned up by then, the result is -1.
    for (int chunks = 0; chunks < 64; ++chunks)
    {
        unsigned char chunk[8] {};
        if (! in.read (reinterpret_cast<char*> (chunk), sizeof (chunk)))
            break;
        const std::string id (reinterpret_cast<const char*> (chunk), 4);
        const auto size = riff ? littleEndian (chunk + 4, 4) : bigEndian (chunk + 4, 4);
        const auto start = in.tellg();
        unsigned char body[28] {};
        // Reads at most the chunk's own size, so short chunks leave the rest of body zero.
        in.read (reinterpret_cast<char*> (body),
                 static_cast<std::streamsize> (std::min<std::uint64_t> (size, sizeof (body))));
        // A chunk that ends early at the end of the file sets the fail bit, and the seek below
        // would do nothing while it is set.
        in.clear();

        // In COMM the frame count follows the two-byte channel count, so no data size or frame
        // size is needed.
        if (aiff && id == "COMM" && size >= 6)
            return static_cast<long long> (bigEndian (body + 2, 4));
        // ds64 holds the 64-bit RIFF size first and the data size after it, hence the offset of 8.
        if (riff && id == "ds64" && size >= 16)
            wideDataBytes = littleEndian (body + 8, 8);
        if (riff && id == "fmt " && size >= 14)
            blockAlign = littleEndian (body + 12, 2);
        if (riff && id == "data")
        {
            // All ones in the 32-bit field mean that the real size is in ds64, which has been read
            // by now. Without it the value stays as it is and the check after the loop returns -1.
            dataBytes = size == 0xffffffffu && wideDataBytes > 0 ? wideDataBytes : size;
            haveData = true;
            break; // the sound follows; the format chunk always comes before it
        }
        // Chunks are padded to an even length, so a size of 7 moves on by 8 bytes from the start
        // of the body.
        in.seekg (start + static_cast<std::streamoff> (size + (size & 1)));
        if (! in)
            break;
    }
    if (! haveData || blockAlign == 0 || dataBytes == 0xffffffffu)
        return -1;
    // Stereo 16-bit sound has 4 bytes to a frame, so 176400 bytes make 44100 frames; an incomplete
    // last frame is dropped.
    return static_cast<long long> (dataBytes / blockAlign);
}
} // namespace

AudioReader::~AudioReader()
{
    if (file != nullptr)
        sf_close (file);
}

bool AudioReader::open (const std::string& path, std::string& error)
{
    std::error_code ec;
    const auto status = std::filesystem::status (path, ec);
    if (! std::filesystem::exists (status))
    {
        error = "no such file: " + path;
        return false;
    }
    if (std::filesystem::is_directory (status))
    {
        error = "'" + path + "' is a folder, not a sound file";
        return false;
    }

    // libsndfile expects a zero format field when it opens a file for reading, raw files aside.
    info = {};
    file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        // libsndfile's message for files it cannot parse or open, e.g. "Format not recognised."
        error = "cannot read '" + path + "': " + sf_strerror (nullptr);
        return false;
    }
    // A file refused here or for its channel count stays open until the destructor closes it.
    if (majorFormatName (info.format) == nullptr)
    {
        error = "unsupported format of '" + path + "' (" + anyFormatName (info.format) + "); WAV, AIFF and FLAC are read";
        return false;
    }
    if (info.channels < 1 || info.channels > 2)
    {
        error = "'" + path + "' has " + std::to_string (info.channels) + " channels; mono and stereo are processed";
        return false;
    }
    // The -1 of an unreadable header loses to libsndfile's count. With 48000 frames in the header
    // and 30000 found, promised is 48000 while frames() stays 30000.
    promised = std::max (static_cast<long long> (info.frames), framesInHeader (path));
    readSoFar = 0;
    return true;
}

long long AudioReader::read (float* interleaved, long long frames)
{
    const auto count = static_cast<long long> (sf_readf_float (file, interleaved, static_cast<sf_count_t> (frames)));
    readSoFar += std::max (0LL, count);
    return count;
}

bool AudioReader::holdsFloat() const noexcept
{
    const int encoding = info.format & SF_FORMAT_SUBMASK;
    return encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
}

const char* AudioReader::formatName() const noexcept
{
    const auto* name = majorFormatName (info.format);
    return name != nullptr ? name : "?";
}

AudioWriter::~AudioWriter()
{
    // The result of close is dropped here, so a caller who needs to know whether the file was
    // completed must call close itself.
    close();
}

bool AudioWriter::open (const std::string& path, int format, double sampleRate, int channels, std::string& error)
{
    SF_INFO info {};
    info.samplerate = static_cast<int> (sampleRate);
    info.channels = channels;
    info.format = format;
    file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        error = sf_strerror (nullptr);
        return false;
    }
    // Integer output is clipped at full scale rather than wrapped around, should a sample exceed it.
    sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioWriter::write (const float* interleaved, long long frames)
{
    // A partial write counts as a failure.
    return sf_writef_float (file, interleaved, static_cast<sf_count_t> (frames)) == static_cast<sf_count_t> (frames);
}

bool AudioWriter::close()
{
    // Makes a second close harmless, such as the destructor's after an explicit one.
    if (file == nullptr)
        return true;
    sf_write_sync (file);
    const bool ok = sf_close (file) == 0;
    file = nullptr;
    return ok;
}

int formatForPath (const std::string& path, int bits, std::string& error)
{
    const auto extension = lowerExtension (path);
    int container = 0;
    if (extension == ".wav")
        container = SF_FORMAT_WAV;
    else if (extension == ".aif" || extension == ".aiff")
        container = SF_FORMAT_AIFF;
    else if (extension == ".flac")
        container = SF_FORMAT_FLAC;
    else
    {
        error = "cannot write '" + path + "': unsupported format '" + (extension.empty() ? "(no extension)" : extension)
                + "'; use .wav, .aiff or .flac";
        return 0;
    }

    int encoding = 0;
    switch (bits)
    {
        case 16: encoding = SF_FORMAT_PCM_16; break;
        case 24: encoding = SF_FORMAT_PCM_24; break;
        case 32: encoding = SF_FORMAT_FLOAT; break;
        default: error = "sample width must be 16, 24 or 32 bits"; return 0;
    }
    if (container == SF_FORMAT_FLAC && encoding == SF_FORMAT_FLOAT)
    {
        error = "FLAC holds 16 or 24 bits, not 32-bit floating point";
        return 0;
    }
    // Container and encoding occupy separate bits, so they combine with a plain OR.
    return container | encoding;
}

int defaultBits (const std::string& outputPath, bool inputHoldsFloat)
{
    // Floating-point input gives 32 for "a.wav" but 24 for "a.flac"; 16-bit input gives 24 for
    // both.
    return inputHoldsFloat && lowerExtension (outputPath) != ".flac" ? 32 : 24;
}

bool isIntegerFormat (int format) noexcept
{
    const int encoding = format & SF_FORMAT_SUBMASK;
    return encoding != SF_FORMAT_FLOAT && encoding != SF_FORMAT_DOUBLE;
}

bool isSoundFileName (const std::string& path)
{
    const auto extension = lowerExtension (path);
    return extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac";
}

} // namespace varnelo::render
