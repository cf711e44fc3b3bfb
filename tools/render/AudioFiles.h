// WAV, AIFF and FLAC through libsndfile, read and written as interleaved 32-bit floats.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnelo::render
{

struct StreamInput;

// A sound file open for reading. Only WAV, AIFF and FLAC are accepted, mono or stereo.
class AudioReader
{
public:
    AudioReader();
    ~AudioReader();
    AudioReader (const AudioReader&) = delete;
    AudioReader& operator= (const AudioReader&) = delete;

    // False, with a one-line reason, when the file is missing, unreadable or of another kind. The file
    // is opened once and everything is read from that one descriptor, so a pipe reads as a file does.
    bool open (const std::string& path, std::string& error);

    // Reads up to `frames` interleaved frames; returns how many were read, 0 at the end.
    long long read (float* interleaved, long long frames);

    int channels() const noexcept { return info.channels; }
    double sampleRate() const noexcept { return info.samplerate; }
    // The frames the file holds as far as can be told before reading: a WAV or AIFF cut short is
    // measured by its length, a FLAC cut short shows only when its decoding stops early. -1 when the
    // file does not say (a FLAC written through a pipe): it is then read to its end.
    long long frames() const noexcept { return lengthKnown() ? static_cast<long long> (info.frames) : -1; }
    bool lengthKnown() const noexcept { return info.frames != SF_COUNT_MAX; }
    // The frames the file's header announces; more than frames() when a WAV or AIFF was cut short,
    // -1 when it announces none.
    long long promisedFrames() const noexcept { return promised; }
    long long framesRead() const noexcept { return readSoFar; }
    // Samples stored as floating point, which may lie beyond full scale.
    bool holdsFloat() const noexcept;
    // "WAV", "AIFF" or "FLAC".
    const char* formatName() const noexcept;

private:
    SNDFILE* file = nullptr;
    int descriptor = -1;
    std::unique_ptr<StreamInput> stream; // a pipe's bytes, as libsndfile reads them
    SF_INFO info {};
    long long promised = 0;
    long long readSoFar = 0;
};

// A sound file open for writing, into a file this object creates (never one that exists).
class AudioWriter
{
public:
    AudioWriter() = default;
    ~AudioWriter();
    AudioWriter (const AudioWriter&) = delete;
    AudioWriter& operator= (const AudioWriter&) = delete;

    // `format` from containerFormat. False, with the system's one-line reason, when the file cannot be
    // created, or exists. `limitBytes` is what the container's sizes can count (kClassicLimitBytes).
    bool open (const std::string& path, int format, double sampleRate, int channels, std::string& error,
               std::uint64_t limitBytes = kClassicLimitBytes);

    // False, with a reason, when the disk refuses the data or a WAV or AIFF would pass its limit.
    bool write (const float* interleaved, long long frames);

    // Finishes the file and closes it; false, with the reason, when anything in that failed (the
    // last data, the header, the flush to the disk, the close).
    bool close();

    // Reads the closed file back: its header and libsndfile agree on the frames written, and the last
    // of them decode to what was written. False, with a reason, for anything else.
    bool verify (std::string& error) const;

    const std::string& errorText() const noexcept { return failure; }
    std::string name; // the file's name in messages, when it is written under another
    long long framesWritten() const noexcept { return written; }

    // What 32-bit chunk sizes (RIFF WAV, AIFF) can count.
    static constexpr std::uint64_t kClassicLimitBytes = 0xffffffffu;

private:
    bool fail (const std::string& reason);

    SNDFILE* file = nullptr;
    int descriptor = -1;
    std::string path, failure;
    int format = 0, channels = 0;
    double rate = 0.0;
    long long written = 0;
    std::uint64_t limit = kClassicLimitBytes;
    std::vector<float> last; // the last frames written, interleaved, to compare once read back
};

// The libsndfile format for a path's extension (.wav, .aif/.aiff, .flac; any case) and a sample
// width of 16 or 24 bits, or 32 for floating point. Zero, with a reason, for anything else.
int formatForPath (const std::string& path, int bits, std::string& error);

// The sample width an output gets when the user names none: an integer format cannot hold samples
// beyond full scale, so floating-point input stays floating point where the container allows it
// (WAV and AIFF), and everything else is 24 bits.
int defaultBits (const std::string& outputPath, bool inputHoldsFloat);

// The container a render of `frames` frames (-1: not known) is written in, chosen before writing:
// a WAV that would pass what its 32-bit sizes count is RF64 instead (libsndfile's, which falls back
// to plain WAV if it ends smaller; a WAV that fits stays plain WAV, byte for byte as ever), an AIFF
// that would pass its limit is refused with a reason, FLAC stays. `limitBytes` is for the tests.
int containerFormat (int format, long long frames, int channels, const std::string& path, std::string& error,
                     std::uint64_t limitBytes = AudioWriter::kClassicLimitBytes);

// Whether a libsndfile format stores integers, which clip at full scale.
bool isIntegerFormat (int format) noexcept;

// A file name for a message: in single quotes, or as $'...' with escapes when it holds control
// characters (a newline, a tab), so that a message is always one line and the name can be told apart.
std::string quotedName (const std::string& path);

// True for the extensions the renderer reads and writes: .wav, .aif, .aiff, .flac, in any case.
bool isSoundFileName (const std::string& path);

} // namespace varnelo::render
