#include "AudioFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace varnelo::render
{

// A pipe read as libsndfile reads a file: it looks at the start more than once (to tell the format,
// then to parse it; libsndfile's own pipe reading loses FLAC's first bytes that way), so the start is
// kept for reading again, and a seek past what has come is taken at its word until a read gets there
// (a WAV's reader looks for chunks after the sound; there are none to find in a pipe).
struct StreamInput
{
    static constexpr std::size_t kKeptBytes = 1 << 20;

    int descriptor = -1;
    std::vector<char> start; // the first kKeptBytes that came
    long long arrived = 0, position = 0;
    bool ended = false;

    static sf_count_t length (void*) { return SF_COUNT_MAX; }
    static sf_count_t tell (void* self) { return static_cast<StreamInput*> (self)->position; }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& in = *static_cast<StreamInput*> (self);
        const long long to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? in.position + offset : -1;
        if (to < 0 || (to < in.arrived && to >= static_cast<long long> (in.start.size())))
            return -1;
        in.position = to;
        return to;
    }

    static sf_count_t read (void* data, sf_count_t count, void* self)
    {
        auto& in = *static_cast<StreamInput*> (self);
        auto* bytes = static_cast<char*> (data);
        sf_count_t done = 0;
        if (in.position < in.arrived && in.position < static_cast<long long> (in.start.size()))
        {
            done = std::min<sf_count_t> (count, static_cast<long long> (in.start.size()) - in.position);
            std::memcpy (bytes, in.start.data() + in.position, static_cast<std::size_t> (done));
            in.position += done;
        }
        if (in.position > in.arrived)
            return done;
        while (done < count && ! in.ended)
        {
            const auto got = ::read (in.descriptor, bytes + done, static_cast<std::size_t> (count - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                in.ended = true;
                break;
            }
            if (in.start.size() < kKeptBytes)
                in.start.insert (
                    in.start.end(), bytes + done,
                    bytes + done + std::min<std::size_t> (static_cast<std::size_t> (got), kKeptBytes - in.start.size()));
            in.arrived += got;
            in.position += got;
            done += got;
        }
        return done;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
};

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

// Reads `count` bytes at `offset` of an open file without moving its position; false when they are
// not all there.
bool readAt (int descriptor, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count)
    {
        const auto got = pread (descriptor, bytes + done, count - done, static_cast<off_t> (offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t> (got);
    }
    return true;
}

// libsndfile quietly shortens the frame count of a WAV or AIFF file whose data stops before its
// header says, so the announced count is read from the header itself, through the descriptor the
// file is read from: the data chunk's size over the frame size (RIFF, or RF64's 64-bit size), or
// AIFF's frame count. -1 when the header does not say or is not one of these; the caller then
// trusts libsndfile.
long long framesInHeader (int descriptor)
{
    unsigned char head[12] {};
    if (! readAt (descriptor, 0, head, sizeof (head)))
        return -1;
    const std::string form (reinterpret_cast<const char*> (head), 4);
    const std::string kind (reinterpret_cast<const char*> (head + 8), 4);
    const bool riff = (form == "RIFF" || form == "RF64") && kind == "WAVE";
    const bool aiff = form == "FORM" && (kind == "AIFF" || kind == "AIFC");
    if (! riff && ! aiff)
        return -1;

    std::uint64_t dataBytes = 0, wideDataBytes = 0, blockAlign = 0;
    bool haveData = false;
    std::uint64_t position = sizeof (head);
    for (int chunks = 0; chunks < 64; ++chunks)
    {
        unsigned char chunk[8] {};
        if (! readAt (descriptor, position, chunk, sizeof (chunk)))
            break;
        const std::string id (reinterpret_cast<const char*> (chunk), 4);
        const auto size = riff ? littleEndian (chunk + 4, 4) : bigEndian (chunk + 4, 4);
        const auto start = position + sizeof (chunk);
        unsigned char body[28] {};
        const auto bodyBytes = static_cast<std::size_t> (std::min<std::uint64_t> (size, sizeof (body)));
        if (! readAt (descriptor, start, body, bodyBytes) && id != "data")
            break;

        if (aiff && id == "COMM" && size >= 6)
            return static_cast<long long> (bigEndian (body + 2, 4));
        if (riff && id == "ds64" && size >= 16)
            wideDataBytes = littleEndian (body + 8, 8);
        if (riff && id == "fmt " && size >= 14)
            blockAlign = littleEndian (body + 12, 2);
        if (riff && id == "data")
        {
            dataBytes = size == 0xffffffffu && wideDataBytes > 0 ? wideDataBytes : size;
            haveData = true;
            break; // the sound follows; the format chunk always comes before it
        }
        position = start + size + (size & 1);
    }
    if (! haveData || blockAlign == 0 || dataBytes == 0xffffffffu)
        return -1;
    return static_cast<long long> (dataBytes / blockAlign);
}

std::string systemError (int number)
{
    return std::strerror (number);
}

int bytesPerSample (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 4;
    }
}

// More than any header libsndfile writes for these containers (under 200 bytes: format, fact and
// peak chunks), so that a file judged to fit does.
constexpr std::uint64_t kHeaderRoomBytes = 4096;

// WAV and AIFF count their sizes in 32 bits; the other containers have no such limit.
bool hasClassicSizes (int container)
{
    return container == SF_FORMAT_WAV || container == SF_FORMAT_AIFF;
}

// What a classic WAV or AIFF of `frames` frames takes, its header with room to spare.
std::uint64_t classicBytes (long long frames, int channels, int format)
{
    return static_cast<std::uint64_t> (frames) * static_cast<std::uint64_t> (channels * bytesPerSample (format))
           + kHeaderRoomBytes;
}

// Frames compared after reading a file back: the end of its last FLAC frame, at any block size.
constexpr long long kVerifiedFrames = 4608;
} // namespace

AudioReader::AudioReader() = default;

AudioReader::~AudioReader()
{
    if (file != nullptr)
        sf_close (file);
    if (descriptor >= 0)
        ::close (descriptor);
}

bool AudioReader::open (const std::string& path, std::string& error)
{
    // One open for everything: a pipe (bash's <(...)) can be read only once.
    // "-" is standard input, as libsndfile has it.
    descriptor = path == "-" ? fcntl (STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        error = errno == ENOENT ? "no such file: " + quotedName (path)
                                : "cannot read " + quotedName (path) + ": " + systemError (errno);
        return false;
    }
    struct stat status
    {};
    if (fstat (descriptor, &status) != 0 || S_ISDIR (status.st_mode))
    {
        error = quotedName (path) + " is a folder, not a sound file";
        return false;
    }

    info = {};
    if (S_ISREG (status.st_mode))
        file = sf_open_fd (descriptor, SFM_READ, &info, SF_FALSE);
    else
    {
        stream = std::make_unique<StreamInput>();
        stream->descriptor = descriptor;
        SF_VIRTUAL_IO io { &StreamInput::length, &StreamInput::seek, &StreamInput::read, &StreamInput::write,
                           &StreamInput::tell };
        file = sf_open_virtual (&io, SFM_READ, &info, stream.get());
    }
    if (file == nullptr)
    {
        // libsndfile's message for files it cannot parse or open, e.g. "Format not recognised."
        error = "cannot read " + quotedName (path) + ": " + sf_strerror (nullptr);
        return false;
    }
    if (majorFormatName (info.format) == nullptr)
    {
        error = "unsupported format of " + quotedName (path) + " (" + anyFormatName (info.format)
                + "); WAV, AIFF and FLAC are read";
        return false;
    }
    if (info.channels < 1 || info.channels > 2)
    {
        error = quotedName (path) + " has " + std::to_string (info.channels) + " channels; mono and stereo are processed";
        return false;
    }
    // A pipe cannot be measured, so libsndfile takes its header at its word: the promise is then its
    // count, and a shortfall shows when the reading stops.
    promised = ! lengthKnown()            ? -1
               : S_ISREG (status.st_mode) ? std::max (static_cast<long long> (info.frames), framesInHeader (descriptor))
                                          : static_cast<long long> (info.frames);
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

bool AudioWriter::fail (const std::string& reason)
{
    if (failure.empty())
        failure = reason;
    return false;
}

bool AudioWriter::open (const std::string& filePath, int fileFormat, double sampleRate, int channelCount,
                        std::string& error, std::uint64_t limitBytes)
{
    path = filePath;
    format = fileFormat;
    channels = channelCount;
    rate = sampleRate;
    limit = limitBytes;
    written = 0;
    failure.clear();
    last.clear();
    // Created here, never opened over a file that is there; the descriptor stays ours, so that its
    // flush and its close are checked, which libsndfile would not report.
    descriptor = ::open (path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
    {
        error = systemError (errno);
        return false;
    }
    SF_INFO info {};
    info.samplerate = static_cast<int> (sampleRate);
    info.channels = channels;
    info.format = format;
    file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
    {
        error = sf_strerror (nullptr);
        ::close (descriptor);
        descriptor = -1;
        unlink (path.c_str()); // created above, so ours to remove
        return false;
    }
    // Integer output is clipped at full scale rather than wrapped around, should a sample exceed it.
    sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // RF64 turns back into plain WAV at the end when the file stayed below 4 GiB.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return true;
}

bool AudioWriter::write (const float* interleaved, long long frames)
{
    if (file == nullptr)
        return fail ("the file is closed");
    const int container = format & SF_FORMAT_TYPEMASK;
    if (hasClassicSizes (container) && classicBytes (written + frames, channels, format) > limit)
        return fail (std::string (container == SF_FORMAT_WAV ? "WAV" : "AIFF")
                     + " holds at most 4 GiB; write .flac (or .wav, which is RF64 when the length is known)");
    errno = 0;
    const auto done = sf_writef_float (file, interleaved, static_cast<sf_count_t> (frames));
    if (done != static_cast<sf_count_t> (frames))
        return fail (errno != 0 ? systemError (errno) : std::string (sf_strerror (file)));
    written += frames;
    // The end of what was written, kept to compare with what the file gives back.
    const auto keep = std::min<long long> (frames, kVerifiedFrames) * channels;
    last.insert (last.end(), interleaved + frames * channels - keep, interleaved + frames * channels);
    if (static_cast<long long> (last.size()) > 2 * kVerifiedFrames * channels)
        last.erase (last.begin(), last.end() - kVerifiedFrames * channels);
    return true;
}

bool AudioWriter::close()
{
    if (file == nullptr && descriptor < 0)
        return failure.empty();
    if (file != nullptr)
    {
        // libsndfile writes the last FLAC frame and the final headers here; a failure of those
        // writes may go unreported, which verify() catches.
        errno = 0;
        if (sf_close (file) != 0)
            fail ("finishing the file failed: " + (errno != 0 ? systemError (errno) : std::string ("libsndfile error")));
        file = nullptr;
    }
    if (fsync (descriptor) != 0)
        fail (systemError (errno));
    if (::close (descriptor) != 0)
        fail (systemError (errno));
    descriptor = -1;
    return failure.empty();
}

bool AudioWriter::verify (std::string& error) const
{
    const auto refuse = [&error] (const std::string& reason) {
        error = reason;
        return false;
    };
    const int readBack = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (readBack < 0)
        return refuse ("it cannot be read back: " + systemError (errno));
    SF_INFO info {};
    SNDFILE* check = sf_open_fd (readBack, SFM_READ, &info, SF_FALSE);
    if (check == nullptr)
    {
        ::close (readBack);
        return refuse (std::string ("it does not read back: ") + sf_strerror (nullptr));
    }
    std::string reason;
    const auto inHeader = framesInHeader (readBack);
    const int container = format & SF_FORMAT_TYPEMASK;
    if (info.channels != channels || info.samplerate != static_cast<int> (rate))
        reason = "it reads back with other channels or rate";
    else if (info.frames != written)
        reason = "it reads back with " + (info.frames == SF_COUNT_MAX ? "no length" : std::to_string (info.frames))
                 + " of the " + std::to_string (written) + " frames written";
    else if (container != SF_FORMAT_FLAC && inHeader != written)
        reason = "its header counts " + std::to_string (inHeader) + " of the " + std::to_string (written)
                 + " frames written";
    else
    {
        const auto tail = static_cast<long long> (last.size()) / channels;
        std::vector<float> decoded (last.size());
        if (sf_seek (check, written - tail, SEEK_SET) != written - tail
            || sf_readf_float (check, decoded.data(), tail) != tail)
            reason = "its last frames do not decode";
        else
        {
            // An integer sample is within a step or two of what was written, clipped at full scale.
            const int bits = isIntegerFormat (format) ? 8 * bytesPerSample (format) : 0;
            const double step = bits > 0 ? std::ldexp (2.0, 1 - bits) : 0.0;
            for (std::size_t i = 0; i < last.size() && reason.empty(); ++i)
            {
                const double expected = bits > 0 ? std::clamp (static_cast<double> (last[i]), -1.0, 1.0) : last[i];
                if (std::isfinite (expected) && std::abs (decoded[i] - expected) > step)
                    reason = "its last frames decode to other samples than were written";
            }
        }
    }
    sf_close (check);
    ::close (readBack);
    return reason.empty() || refuse (reason);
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
        error = "cannot write " + quotedName (path) + ": unsupported format '"
                + (extension.empty() ? "(no extension)" : extension) + "'; use .wav, .aiff or .flac";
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

int defaultBits (const std::string& outputPath, bool inputHoldsFloat)
{
    // Floating-point input gives 32 for "a.wav" but 24 for "a.flac"; 16-bit input gives 24 for
    // both.
    return inputHoldsFloat && lowerExtension (outputPath) != ".flac" ? 32 : 24;
}

int containerFormat (int format, long long frames, int channels, const std::string& path, std::string& error,
                     std::uint64_t limitBytes)
{
    const int container = format & SF_FORMAT_TYPEMASK;
    if (! hasClassicSizes (container))
        return format;
    const auto bytes = frames < 0 ? std::uint64_t (-1) : classicBytes (frames, channels, format);
    if (bytes <= limitBytes)
        return format;
    if (container == SF_FORMAT_WAV)
        return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    if (frames < 0)
        return format; // the writer stops at the limit, should the input turn out that long
    char size[64];
    std::snprintf (size, sizeof (size), "%.2f GiB", static_cast<double> (bytes) / 1073741824.0);
    error = "cannot write " + quotedName (path) + ": it would take " + size
            + ", and AIFF holds at most 4 GiB; .wav (written as RF64) and .flac hold it";
    return 0;
}

std::string quotedName (const std::string& path)
{
    const bool plain = std::none_of (path.begin(), path.end(), [] (unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (plain)
        return "'" + path + "'";
    std::string text = "$'";
    for (const unsigned char c : path)
    {
        switch (c)
        {
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\r': text += "\\r"; break;
            case '\\': text += "\\\\"; break;
            case '\'': text += "\\'"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                {
                    char escape[8];
                    std::snprintf (escape, sizeof (escape), "\\x%02x", c);
                    text += escape;
                }
                else
                    text += static_cast<char> (c);
        }
    }
    return text + "'";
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
