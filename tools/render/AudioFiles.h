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
    // The frames the file holds as far as can be told before reading: a WAV or AIFF cut short is
    // measured by its length, a FLAC cut short shows only when its decoding stops early.
    long long frames() const noexcept { return info.frames; }
    // The frames the file's header announces; more than frames() when a WAV or AIFF was cut short.
    long long promisedFrames() const noexcept { return promised; }
    long long framesRead() const noexcept { return readSoFar; }
    // Samples stored as floating point, which may lie beyond full scale.
    bool holdsFloat() const noexcept;
    // "WAV", "AIFF" or "FLAC".
    const char* formatName() const noexcept;

private:
    SNDFILE* file = nullptr;
    SF_INFO info {};
    long long promised = 0;
    long long readSoFar = 0;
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

// The sample width an output gets when the user names none: an integer format cannot hold samples
// beyond full scale, so floating-point input stays floating point where the container allows it
// (WAV and AIFF), and everything else is 24 bits.
int defaultBits (const std::string& outputPath, bool inputHoldsFloat);

// Whether a libsndfile format stores integers, which clip at full scale.
bool isIntegerFormat (int format) noexcept;

// True for the extensions the renderer reads and writes: .wav, .aif, .aiff, .flac, in any case.
bool isSoundFileName (const std::string& path);

} // namespace varnelo::render
