// WAV, AIFF and FLAC through libsndfile, read and written as interleaved 32-bit floats.
#pragma once

#include <sndfile.h>

#include <string>

namespace varnelo::render
{

// A sound file open for reading. Only WAV, AIFF and FLAC are accepted, mono or stereo.
class AudioReader
{
public:
    AudioReader() = default;
    ~AudioReader();
    AudioReader (const AudioReader&) = delete;
    AudioReader& operator= (const AudioReader&) = delete;

    // False, with a one-line reason, when the file is missing, unreadable or of another kind.
    bool open (const std::string& path, std::string& error);

    // Reads up to `frames` interleaved frames; returns how many were read, 0 at the end.
    long long read (float* interleaved, long long frames);

    int channels() const noexcept { return info.channels; }
    double sampleRate() const noexcept { return info.samplerate; }
    long long frames() const noexcept { return info.frames; }
    // "WAV", "AIFF" or "FLAC".
    const char* formatName() const noexcept;

private:
    SNDFILE* file = nullptr;
    SF_INFO info {};
};

// A sound file open for writing; the container comes from the file name's extension.
class AudioWriter
{
public:
    AudioWriter() = default;
    ~AudioWriter();
    AudioWriter (const AudioWriter&) = delete;
    AudioWriter& operator= (const AudioWriter&) = delete;

    // `format` from formatForPath. False, with the system's one-line reason, when the file cannot be created.
    bool open (const std::string& path, int format, double sampleRate, int channels, std::string& error);

    // False when the disk refuses the data.
    bool write (const float* interleaved, long long frames);

    // Flushes and closes; false when the last data could not be written.
    bool close();

private:
    SNDFILE* file = nullptr;
};

// The libsndfile format for a path's extension (.wav, .aif/.aiff, .flac; any case) and a sample
// width of 16 or 24 bits, or 32 for floating point. Zero, with a reason, for anything else.
int formatForPath (const std::string& path, int bits, std::string& error);

} // namespace varnelo::render
