/*
 * Turns the command line into an Options record, or into a one-line error. A single pass over the
 * arguments fills the options and gathers the bare file names; checks that depend on more than one
 * argument wait until the pass is over. Then a chosen preset is spread out into settings, and the
 * number of file names together with --out-dir decides between batch, single file and demo. Fields
 * are written as they are read, so after a false return the record may be partly filled.
 */
#include "Options.h"

#include "PresetTable.h"
#include "shared/ParameterText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace varnelo::render
{

namespace
{
// Whole text as a number; false for empty text, trailing letters or overflow.
bool readNumber (const std::string& text, double& value)
{
    // Empty text needs its own test: strtod would consume nothing and leave the end pointer on the
    // terminator, which looks like a full match.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not reset it on success, so an old value would
    // make a good number fail.
    errno = 0;
    value = std::strtod (text.c_str(), &end);
    // The isfinite test is for words such as "inf" and "nan", which strtod accepts without an
    // error.
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite (value);
}

// Goes through readNumber, so other spellings of a whole number pass as well: "5e2" gives 500 and
// "512.0" gives 512, while "512.5" fails. On failure `value` keeps what it held.
bool readWhole (const std::string& text, long minimum, long maximum, int& value)
{
    double number = 0.0;
    if (! readNumber (text, number) || number != std::floor (number) || number < static_cast<double> (minimum)
        || number > static_cast<double> (maximum))
        return false;
    // The range test above comes first because casting a double that does not fit an int is
    // undefined.
    value = static_cast<int> (number);
    return true;
}
} // namespace

// The ranges and defaults are plain text here. A change to kMaxJobs, to a range in parseOptions or
// to a default in Options has to be repeated by hand.
std::string usageText()
{
    return "usage: varnelo-render IN OUT [options]     process a WAV, AIFF or FLAC file\n"
           "       varnelo-render --out-dir DIR IN... [options]\n"
           "                                           process files and folders, each into DIR\n"
           "       varnelo-render [options]            render the built-in demo (dry and processed)\n"
           "\n"
           "options:\n"
           "  --set ID=VALUE    set a parameter in its own text form, e.g. --set \"speed=7.5 ips\",\n"
           "                    --set input=+6, --set hiss=On (repeatable; --list shows them all)\n"
           "  --preset NAME     start from a factory preset (any letter case; --list shows them);\n"
           "                    a --set changes single parameters of it\n"
           "  --plugin BUNDLE   VARNELO.vst3 to load (default: the build tree's, else ~/.vst3)\n"
           "  --rate HZ         processing and output rate (default: the input's; demo 48000)\n"
           "  --block N         samples per processing block, 1 to 65536 (default 512)\n"
           "  --bits N          output sample width: 16, 24 or 32 (float) (default 24, or 32 for\n"
           "                    floating-point input where the container holds it)\n"
           "  --oversampling M  the tape section's oversampling: 4x, 8x or 16x (default 4x); the\n"
           "                    latency is the same in every one\n"
           "  --keep-latency    keep the plug-in's latency at the start instead of trimming it\n"
           "  --allow-short     render a file whose data stops before its header says, saying so\n"
           "  --out-dir DIR     folder for a batch's files, or the demo's two (default: the current\n"
           "                    folder)\n"
           "\n"
           "batch options (with --out-dir DIR IN...):\n"
           "  --format F        wav, aiff or flac (default: each input's own)\n"
           "  --jobs N          files rendered at once, 1 to 64 (default: one per core)\n"
           "  --recursive       take the sound files of folders' subfolders too\n"
           "  --overwrite       replace files already in DIR (default: refuse them)\n"
           "\n"
           "  --list            list the parameters with their IDs and values, and the presets\n"
           "  --help            show this text\n"
           "  --                end of the options: the arguments after it are file names\n"
           "\n"
           "OUT is written as WAV, AIFF or FLAC by its extension; it may not be the input file. A batch\n"
           "takes the WAV, AIFF and FLAC files of each folder IN and writes each under its own name.\n"
           "Exit status: 0 done, 1 a file or the plug-in failed, 2 a fault in the command line.\n";
}

// Expects a freshly made Options: the duplicate checks look at the settings and preset already
// stored in it, so entries left from an earlier call would count as given twice.
bool parseOptions (const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    std::vector<std::string> positional;
    // Kept apart from options.outFolder, whose default "." cannot be told from a folder the user
    // named.
    bool outFolderGiven = false;
    std::string oversamplingGiven; // as given, to name both when it is given twice
    std::string batchOnly;         // the first option that only a batch takes
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        // A copy, since the "=VALUE" part may be cut off below while arguments[i] keeps the full
        // text.
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;

        // After "--" every argument is a file name, even one that starts with a dash.
        if (optionsEnded || name == "--")
        {
            // The first "--" is dropped; a second one is an ordinary file name.
            if (optionsEnded)
                positional.push_back (name);
            optionsEnded = true;
            continue;
        }

        if (name.size() > 2 && name.compare (0, 2, "--") == 0)
        {
            // The cut is at the first '=', so "--set=input=+6" becomes the name "--set" and the
            // value "input=+6", which the --set branch splits again.
            const auto equals = name.find ('=');
            if (equals != std::string::npos)
            {
                value = name.substr (equals + 1);
                name = name.substr (0, equals);
                hasValue = true;
            }
        }
        else if (name != "-h" && ! name.empty() && name[0] == '-' && name != "-")
        {
            // A lone "-" and an empty argument do not come here; both go on to the file names.
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }

        // Yields the text after '=' or else consumes the next argument by moving `i` on, whatever
        // that argument looks like: in "--rate --list" the value is "--list", which then fails as
        // a number. An empty text after '=' counts as a value.
        auto takeValue = [&] {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
            {
                error = "option " + name + " needs a value (see --help)";
                return false;
            }
            value = arguments[++i];
            return true;
        };
        // Refuses forms such as "--list=yes", so a switch is not turned on by a text that might
        // have meant the opposite.
        auto isSwitch = [&] {
            if (! hasValue)
                return true;
            error = "option " + name + " takes no value";
            return false;
        };

        if (name == "--help" || name == "-h")
        {
            options.help = true;
        }
        else if (name == "--set")
        {
            if (! takeValue())
                return false;
            // Only the first '=' separates, so the value may contain more of them or be empty; an
            // empty ID is refused. Whether the ID exists is not checked here.
            const auto equals = value.find ('=');
            if (equals == std::string::npos || equals == 0)
            {
                error = "--set wants ID=VALUE, got '" + value + "'";
                return false;
            }
            const auto id = value.substr (0, equals);
            // Keeps each ID once in the settings. IDs are compared exactly, letter case included.
            for (const auto& earlier : options.settings)
                if (earlier.first == id)
                {
                    error = "--set " + id + " is given twice ('" + earlier.second + "' and '"
                            + value.substr (equals + 1) + "')";
                    return false;
                }
            options.settings.emplace_back (id, value.substr (equals + 1));
        }
        else if (name == "--preset")
        {
            if (! takeValue())
                return false;
            // The stored name doubles as the mark that a preset was given, so even the same preset
            // named twice is refused.
            if (! options.preset.empty())
            {
                error = "--preset is given twice ('" + options.preset + "' and '" + value + "')";
                return false;
            }
            const auto* preset = tw::findFactoryPreset (value);
            if (preset == nullptr)
            {
                error = "unknown preset '" + value + "'; the presets are:";
                for (std::size_t p = 0; p < tw::kFactoryPresets.size(); ++p)
                    error += std::string (p == 0 ? " " : ", ") + tw::kFactoryPresets[p].name;
                return false;
            }
            // The table's own spelling is stored, not the user's, and the lookup after the loop
            // uses it to find the preset again.
            options.preset = preset->name;
        }
        else if (name == "--plugin")
        {
            if (! takeValue())
                return false;
            // No check for a repeat here: with several --plugin options the last one counts.
            options.plugin = value;
        }
        else if (name == "--rate")
        {
            if (! takeValue())
                return false;
            // Read into a local first, so options.rate keeps 0, meaning the input's rate, unless
            // the value passes every test.
            double rate = 0.0;
            if (! readNumber (value, rate) || rate < kMinRate || rate > kMaxRate || rate != std::floor (rate))
            {
                error = "--rate wants a whole number of Hz from " + std::to_string (static_cast<long> (kMinRate))
                        + " to " + std::to_string (static_cast<long> (kMaxRate)) + ", got '" + value + "'";
                return false;
            }
            options.rate = rate;
        }
        else if (name == "--block")
        {
            if (! takeValue())
                return false;
            if (! readWhole (value, 1, 65536, options.block))
            {
                error = "--block wants a whole number from 1 to 65536, got '" + value + "'";
                return false;
            }
        }
        else if (name == "--bits")
        {
            if (! takeValue())
                return false;
            // The order matters: options.bits is compared only once readWhole has written it. A
            // value of 20 passes the range and is then refused by the list; 64 fails the range at
            // once.
            if (! readWhole (value, 16, 32, options.bits)
                || (options.bits != 16 && options.bits != 24 && options.bits != 32))
            {
                error = "--bits wants 16, 24 or 32, got '" + value + "'";
                return false;
            }
        }
        else if (name == "--out-dir")
        {
            if (! takeValue())
                return false;
            options.outFolder = value;
            outFolderGiven = true;
        }
        else if (name == "--format")
        {
            if (! takeValue())
                return false;
            // The comparison is exact, so "WAV" is refused.
            if (value != "wav" && value != "aiff" && value != "flac")
            {
                error = "--format wants wav, aiff or flac, got '" + value + "'";
                return false;
            }
            options.batchFormat = value;
            // The first such option is kept for the error message; it can be judged only after the
            // loop, when it is known whether this is a batch.
            batchOnly = batchOnly.empty() ? name : batchOnly;
        }
        else if (name == "--jobs")
        {
            if (! takeValue())
                return false;
            if (! readWhole (value, 1, kMaxJobs, options.jobs))
            {
                error = "--jobs wants a whole number from 1 to " + std::to_string (kMaxJobs) + ", got '" + value + "'";
                return false;
            }
            batchOnly = batchOnly.empty() ? name : batchOnly;
        }
        else if (name == "--recursive" || name == "--overwrite" || name == "--allow-short")
        {
            if (! isSwitch())
                return false;
            (name == "--recursive"   ? options.recursive
             : name == "--overwrite" ? options.overwrite
                                     : options.allowShort) = true;
            // --allow-short also applies to a single file, so it must not count as a batch option.
            if (name != "--allow-short")
                batchOnly = batchOnly.empty() ? name : batchOnly;
        }
        else if (name == "--oversampling")
        {
            if (! takeValue())
                return false;
            // The value is parsed before the check for a repeat, so a bad second value is reported
            // as bad rather than as a duplicate.
            if (! tw::parseOversampling (value, options.oversampling))
            {
                error = "--oversampling wants 4x, 8x or 16x, got '" + value + "'";
                return false;
            }
            if (! oversamplingGiven.empty())
            {
                error = "--oversampling is given twice ('" + oversamplingGiven + "' and '" + value + "')";
                return false;
            }
            oversamplingGiven = value;
        }
        else if (name == "--keep-latency")
        {
            if (! isSwitch())
                return false;
            options.keepLatency = true;
        }
        else if (name == "--list")
        {
            if (! isSwitch())
                return false;
            options.listParameters = true;
        }
        else if (name.size() > 2 && name.compare (0, 2, "--") == 0)
        {
            // Has to stay behind the branches for the known long options, since its condition
            // matches those too.
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }
        else
        {
            // No value was taken on this path, so `i` still points at the argument itself.
            positional.push_back (arguments[i]);
        }
    }

    // A preset supplies every parameter that no --set names, wherever the --set stands.
    if (const auto* preset = tw::findFactoryPreset (options.preset))
    {
        // The preset's values come first, in table order, followed by the user's own in the order
        // given. With --set hiss=On, the preset's entry for hiss is left out and the user's stands
        // at the end, so no ID occurs twice.
        std::vector<std::pair<std::string, std::string>> settings;
        for (std::size_t p = 0; p < tw::kParameters.size(); ++p)
        {
            const std::string id = tw::kParameters[p].id;
            const bool named = std::any_of (options.settings.begin(), options.settings.end(),
                                            [&] (const auto& setting) { return setting.first == id; });
            // The preset's values are matched to parameters by position, so values[p] must belong
            // to kParameters[p].
            if (! named)
                settings.emplace_back (id, tw::valueText (tw::kParameters[p], preset->values[p]));
        }
        settings.insert (settings.end(), options.settings.begin(), options.settings.end());
        options.settings = std::move (settings);
    }

    // Both are needed for a batch. --out-dir without file names falls through and only sets the
    // folder for the demo.
    if (outFolderGiven && ! positional.empty())
    {
        for (const auto& input : positional)
            if (input.empty())
            {
                error = "empty file name";
                return false;
            }
        if (options.outFolder.empty())
        {
            error = "empty folder name after --out-dir";
            return false;
        }
        // Catches only a format asked for by name; with batchFormat empty the format depends on
        // each input and cannot be judged here.
        if (options.batchFormat == "flac" && options.bits == 32)
        {
            error = "FLAC holds 16 or 24 bits, not 32-bit floating point";
            return false;
        }
        options.batchInputs = positional;
        // Leaves before the checks below, which would refuse the batch options and more than two
        // names.
        return true;
    }
    // Reached only when this is no batch, so "--jobs 4 in.wav out.wav" ends here.
    if (! batchOnly.empty())
    {
        error = batchOnly + " is for a batch: --out-dir DIR IN... (see --help)";
        return false;
    }
    if (positional.size() == 1)
    {
        error = "missing the output file after '" + positional[0] + "' (see --help)";
        return false;
    }
    if (positional.size() > 2)
    {
        error = "unexpected argument '" + positional[2] + "' (see --help)";
        return false;
    }
    if (positional.size() == 2)
    {
        options.input = positional[0];
        options.output = positional[1];
        // An empty input name would otherwise be taken for the demo, which is what an empty
        // options.input stands for.
        if (options.input.empty() || options.output.empty())
        {
            error = "empty file name";
            return false;
        }
    }
    // With no file names at all, input and batchInputs both stay empty, which selects the demo.
    return true;
}

} // namespace varnelo::render
