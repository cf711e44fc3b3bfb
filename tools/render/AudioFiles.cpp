#include "AudioFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace varnelo::render
{

namespace
{
std::string lowerExtension (const std::string& path)
{
    auto extension = std::filesystem::path (path).extension().string();
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return extension;
}

const char* majorFormatName (int format)
{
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
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return "unknown";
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

    info = {};
    file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        // libsndfile's message for files it cannot parse or open, e.g. "Format not recognised."
        error = "cannot read '" + path + "': " + sf_strerror (nullptr);
        return false;
    }
    if (majorFormatName (info.format) == nullptr)
    {
        error = "unsupported format of '" + path + "' (" + anyFormatName (info.format)
                + "); WAV, AIFF and FLAC are read";
        return false;
    }
    if (info.channels < 1 || info.channels > 2)
    {
        error = "'" + path + "' has " + std::to_string (info.channels) + " channels; mono and stereo are processed";
        return false;
    }
    return true;
}

long long AudioReader::read (float* interleaved, long long frames)
{
    return static_cast<long long> (sf_readf_float (file, interleaved, static_cast<sf_count_t> (frames)));
}

const char* AudioReader::formatName() const noexcept
{
    const auto* name = majorFormatName (info.format);
    return name != nullptr ? name : "?";
}

AudioWriter::~AudioWriter()
{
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
    return sf_writef_float (file, interleaved, static_cast<sf_count_t> (frames)) == static_cast<sf_count_t> (frames);
}

bool AudioWriter::close()
{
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
    return container | encoding;
}

} // namespace varnelo::render
