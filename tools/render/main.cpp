// varnelo-render: applies the VARNELO plug-in to a sound file, or renders the built-in demo, through
// the same VST3 hosting that a workstation would use.
#include "AudioFiles.h"
#include "Batch.h"
#include "DemoSignal.h"
#include "FileRender.h"
#include "Options.h"
#include "PendingOutput.h"
#include "PluginHost.h"
#include "PresetTable.h"
#include "Renderer.h"
#include "Settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <unistd.h>

#ifndef VARNELO_BUILD_TREE_BUNDLE
 #define VARNELO_BUILD_TREE_BUNDLE ""
#endif

namespace fs = std::filesystem;
using namespace varnelo::render;

namespace
{
// Hands the code straight back, so a caller can report a fault and return its exit code in one
// statement.
int fail (int code, const std::string& message)
{
    std::cerr << "varnelo-render: error: " << oneLine (message) << std::endl;
    return code;
}

// The build tree's bundle when this program runs from a build, else the user's installed one.
juce::File defaultBundle()
{
    const juce::File built (juce::String (VARNELO_BUILD_TREE_BUNDLE));
    // A VST3 bundle is a folder, so isDirectory also tells whether the built one is still there;
    // if it is not, the installed path is returned without a check.
    if (juce::String (VARNELO_BUILD_TREE_BUNDLE).isNotEmpty() && built.isDirectory())
        return built;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/VARNELO.vst3");
}

// Formats a linear level as dBFS in a column six characters wide: 1.0 gives "   0.0" and 0.5 gives
// "  -6.0".
std::string decibels (double linear)
{
    // Silence would send log10 to minus infinity. The cut at 1.0e-10 is -200 dB, and the text is
    // padded to the same six characters as a number.
    if (linear <= 1.0e-10)
        return "  -inf";
    char text[32];
    std::snprintf (text, sizeof (text), "%6.1f", 20.0 * std::log10 (linear));
    return text;
}

// A bar on the terminal, only when there is one and the render takes more than a moment.
class ProgressBar
{
public:
    // The seconds are the length of the sound, standing in for the render time. With stderr
    // redirected to a file or pipe the bar stays off, so no carriage returns end up there.
    explicit ProgressBar (double seconds) : shown (seconds > 3.0 && isatty (STDERR_FILENO) != 0) {}

    // The fraction must lie between 0 and 1: above 1 the count of dots would go negative and turn
    // into a huge size.
    void update (double fraction)
    {
        const int percent = static_cast<int> (fraction * 100.0);
        // Progress may be reported for every block; redrawing only when the whole percentage
        // changes keeps terminal output to about a hundred lines' worth at most for a rising
        // fraction.
        if (! shown || percent == lastPercent)
            return;
        lastPercent = percent;
        // Integer division rounds down, so 50% fills 20 of the 40 cells and 99% fills 39; the bar
        // is full only at 100%.
        const int filled = percent * kWidth / 100;
        std::cerr << "\r  [" << std::string (static_cast<std::size_t> (filled), '#')
                  << std::string (static_cast<std::size_t> (kWidth - filled), '.') << "] " << percent << "%"
                  << std::flush;
    }

    void finish()
    {
        // The longest bar line takes 49 characters, so 52 spaces wipe it. The second carriage
        // return puts the cursor back at the start for whatever is printed next.
        if (shown && lastPercent >= 0)
            std::cerr << "\r" << std::string (kWidth + 12, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int kWidth = 40;
    bool shown;
    // No percentage equals -1, so the first update draws even at 0%, and finish can tell that
    // nothing was drawn.
    int lastPercent = -1;
};

// Turns a ratio of two levels into a signed change: 2.0 gives "+6.0 dB" and 0.5 gives "-6.0 dB".
// The floor of 1.0e-10 makes a ratio of zero read "-200.0 dB" instead of minus infinity.
std::string signedDecibels (double ratio)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%+.1f dB", 20.0 * std::log10 (std::max (ratio, 1.0e-10)));
    return text;
}

// Reads the settings back from the plug-in, so the instance must still exist, though its resources
// may already be released. The rate is the one rendered at, and the format is the one finally
// written, since the clipping line depends on it.
void printSummary (const std::string& written, const std::string& bundle, juce::AudioPluginInstance& plugin,
                   const Options& options, double rate, int channels, int format, const RenderResult& result,
                   const InputLength& length)
{
    std::cout << "VARNELO (" << bundle << ") -> " << written << "\n";
    char line[200];
    // The duration comes from the input frames at the render rate, so a flushed tail does not
    // lengthen it: 96000 frames at 48000 Hz read 2.00 s.
    std::snprintf (line, sizeof (line), "  %.0f Hz, %s, %.2f s; oversampling %s; latency %d samples %s\n", rate,
                   channels == 1 ? "mono" : "stereo", static_cast<double> (result.inputFrames) / rate,
                   oversamplingText (options.oversampling, rate).c_str(), result.latency,
                   options.keepLatency ? "kept at the start" : "trimmed");
    std::cout << line;
    if (length.cutShort())
        std::cout << "  cut short: the header promises " << length.promised << " frames; the " << length.found
                  << " there are rendered\n";
    if (const auto notFinite = notFiniteText (result); ! notFinite.empty())
        std::cout << "  " << notFinite << "\n";

    // The values are the plug-in's own texts rather than what was typed, and a setting whose
    // parameter is not found is left out of the list.
    juce::StringArray applied;
    for (const auto& setting : options.settings)
        if (auto* parameter = varnelo::hosting::findParameter (plugin, setting.first))
            applied.add (parameter->getName (64) + " " + parameter->getCurrentValueAsText());
    std::cout << "  settings: " << (applied.isEmpty() ? juce::String ("defaults") : applied.joinIntoString (", "))
              << "\n";

    std::cout << "              peak    RMS   loudest VU  (dBFS)\n";
    std::cout << "  input     " << decibels (result.input.peak) << " " << decibels (result.input.rms) << "   "
              << decibels (result.input.loudestVu) << "\n";
    std::cout << "  output    " << decibels (result.output.peak) << " " << decibels (result.output.rms) << "   "
              << decibels (result.output.loudestVu) << "\n";
    // A silent input has no level to compare with, and the divisions below would be by zero, so
    // the comparison lines are dropped.
    if (result.input.rms > 0.0)
    {
        // What a listener hears: how much louder or quieter the output is, not how large the change is.
        std::cout << "  loudness change: RMS " << signedDecibels (result.output.rms / result.input.rms)
                  << ", loudest 300 ms " << signedDecibels (result.output.loudestVu / result.input.loudestVu) << "\n";
        // An output that is exactly the input at half level leaves a difference of half the input,
        // shown as -6.0 dB; an identical output shows the floor, -200.0 dB.
        std::cout << "  residual (output minus the input it lines up with): "
                  << signedDecibels (result.differenceRms / result.input.rms) << " against the input's RMS\n";
    }
    // Floating-point formats hold samples above full scale, so only integer ones clip. With at
    // least one such sample the peak exceeds 1.0 and the figure comes out positive: 1.5 reads +3.5
    // dBFS.
    if (isIntegerFormat (format) && result.beyondFullScale > 0)
    {
        std::snprintf (line, sizeof (line),
                       "  clipped: %lld samples beyond full scale, peak %+.1f dBFS (--bits 32 keeps them in WAV or AIFF)\n",
                       result.beyondFullScale, 20.0 * std::log10 (result.output.peak));
        std::cout << line;
    }
    std::cout << std::flush;
}

int listParameters (const juce::File& bundle)
{
    std::string error;
    int code = kRenderError;
    int latency = 0;
    // No settings are passed, so the values read from this instance below are its starting ones
    // and can stand in as defaults.
    auto plugin = preparePlugin (bundle, 48000.0, 512, 2, {}, latency, error, code);
    if (plugin == nullptr)
        return fail (code, error);
    std::cout << "parameters of " << plugin->getName() << " " << plugin->getPluginDescription().version << " ("
              << bundle.getFullPathName() << "): ID, name, default, values\n";
    for (auto* parameter : plugin->getParameters())
    {
        const auto id = varnelo::hosting::parameterIdOf (*plugin, *parameter);
        const auto choices = varnelo::hosting::choiceTexts (*parameter);
        // Ranges and defaults come from the parameter table; the texts of choices and switches are the
        // plug-in's own. The bypass switch, which the VST3 layer adds, is known only to the plug-in.
        int defaultIndex = -1;
        auto shownDefault = defaultText (id.toStdString(), defaultIndex);
        // An empty text means a choice, a switch or an ID the table does not hold. A valid index
        // picks the plug-in's own label; with -1, or an index beyond the labels, the current value
        // is shown.
        if (shownDefault.empty())
            shownDefault = (defaultIndex >= 0 && defaultIndex < choices.size() ? choices[defaultIndex]
                                                                               : parameter->getCurrentValueAsText())
                               .toStdString();
        const auto values = choices.isEmpty() ? rangeText (id.toStdString())
                                              : ("(" + choices.joinIntoString (", ") + ")").toStdString();
        char line[240];
        // The temporary strings behind toRawUTF8 live until the end of this statement, so the
        // pointers hold during the call but must not be kept. The widths are minimums: a longer
        // name shifts the columns and is not cut.
        std::snprintf (line, sizeof (line), "  %-11s %-15s %-9s %s\n",
                       (id.isEmpty() ? juce::String ("?") : id).toRawUTF8(), parameter->getName (64).toRawUTF8(),
                       shownDefault.c_str(), values.c_str());
        std::cout << juce::String (line).trimEnd() << "\n";
    }
    std::cout << "\nfactory presets (--preset NAME):\n";
    for (const auto& preset : tw::kFactoryPresets)
    {
        char line[400];
        std::snprintf (line, sizeof (line), "  %-19s %-10s %s\n", preset.name, preset.category, preset.purpose);
        std::cout << line;
    }
    return 0;
}

// Checks the input, format and output path before loading the plug-in, and opens the output only
// once the plug-in is prepared, so a refused job never gets as far as an output file.
int renderFile (const Options& options, const juce::File& bundle)
{
    std::string error;
    AudioReader reader;
    // The checks run from left to right and stop at the first failure: the length and rate can be
    // judged only on an opened reader, and error holds the reason of the step that failed.
    if (! reader.open (options.input, error) || ! checkInputLength (reader, options.input, options.allowShort, error)
        || ! checkInputRate (reader, options.input, options.rate, error))
        return fail (kRenderError, error);

    // Zero bits means none were asked for; the default then depends on the output path and on
    // whether the input holds floating-point samples.
    const int bits = options.bits != 0 ? options.bits : defaultBits (options.output, reader.holdsFloat());
    int format = formatForPath (options.output, bits, error);
    if (format == 0)
        return fail (kUsageError, error);

    std::error_code ec;
    if (fs::is_directory (options.output, ec))
        return fail (kRenderError, "cannot write " + quotedName (options.output) + ": it is a folder");
    // equivalent compares the files themselves, so the input is recognised under another spelling
    // or through a link. The input is still being read while the output is written, so the two
    // must differ.
    if (fs::exists (options.output, ec) && fs::equivalent (options.input, options.output, ec))
        return fail (kRenderError, quotedName (options.output) + " is the input file; it is never written over");

    const double rate = options.rate > 0.0 ? options.rate : reader.sampleRate();
    const int channels = reader.channels();
    int code = kRenderError;
    int latency = 0;
    // code starts as a render error and preparePlugin may replace it, so a bad setting can end
    // with a different exit code from a failed load.
    auto plugin = preparePlugin (bundle, rate, options.block, channels, options.settings, latency, error, code,
                                 options.oversampling);
    if (plugin == nullptr)
        return fail (code, error);
    // The output's length can depend on the latency, known only after preparing, so the container
    // is settled here. The format may change, and the writer and the summary must both use the new
    // one.
    format = containerFormat (format, renderedFrames (reader, rate, latency, options.keepLatency), channels,
                              options.output, error);
    if (format == 0)
        return fail (kRenderError, error);

    PendingOutput output;
    if (! output.open (options.output, format, rate, channels, error))
        return fail (kRenderError, error);

    // The job holds bare pointers to the reader, plug-in and writer, all locals here that outlive
    // the renderInto call.
    FileRender file;
    file.reader = &reader;
    file.inputPath = options.input;
    file.plugin = plugin.get();
    file.latency = latency;
    file.rate = rate;
    file.block = options.block;
    file.keepLatency = options.keepLatency;
    file.allowShort = options.allowShort;
    file.writer = &output.writer;
    // An unknown length becomes 0 seconds, which keeps the bar hidden.
    ProgressBar bar (reader.lengthKnown() ? static_cast<double> (reader.frames()) / reader.sampleRate() : 0.0);
    // Both counts are the reader's own, so the fraction holds even when the render runs at another
    // rate. The cap at 1.0 keeps within what the bar can draw.
    file.progress = [&bar, &reader] {
        bar.update (std::min (1.0, static_cast<double> (reader.framesRead()) / static_cast<double> (reader.frames())));
    };

    RenderResult result;
    InputLength length;
    const bool rendered = renderInto (file, result, length, error);
    bar.finish();
    // commit runs only after a successful render. The bar has been wiped by then, so an error
    // message starts on a clean line.
    if (! rendered || ! output.commit (error))
        return fail (kRenderError, error);

    plugin->releaseResources();
    printSummary (options.output, bundle.getFullPathName().toStdString(), *plugin, options, rate, channels, format,
                  result, length);
    return 0;
}

// Prepares the plug-in before writing anything, so a bad setting or an unusable bundle leaves no
// dry file behind. Both files share one format, rate and channel count.
int renderDemo (const Options& options, const juce::File& bundle)
{
    std::string error;
    std::error_code ec;
    if (! fs::is_directory (options.outFolder, ec))
        return fail (kRenderError, "no such folder: " + quotedName (options.outFolder));

    const double rate = options.rate > 0.0 ? options.rate : 48000.0;
    const int channels = 2;
    const auto dryPath = (fs::path (options.outFolder) / "varnelo-demo-dry.wav").string();
    const auto processedPath = (fs::path (options.outFolder) / "varnelo-demo-processed.wav").string();
    const int format = formatForPath (dryPath, options.bits != 0 ? options.bits : 24, error);
    if (format == 0)
        return fail (kUsageError, error);

    int code = kRenderError;
    int latency = 0;
    auto plugin = preparePlugin (bundle, rate, options.block, channels, options.settings, latency, error, code,
                                 options.oversampling);
    if (plugin == nullptr)
        return fail (code, error);

    const auto demo = makeDemoSignal (rate);
    // The demo's size counts interleaved samples, so two channels make 96000 samples 48000 frames.
    const auto frames = static_cast<long long> (demo.size()) / channels;
    {
        PendingOutput dry;
        // open and commit explain a failure through error, while write leaves its reason with the
        // writer; an empty error therefore points to write.
        if (! dry.open (dryPath, format, rate, channels, error) || ! dry.writer.write (demo.data(), frames)
            || ! dry.commit (error))
            return fail (kRenderError, error.empty()
                                           ? "writing " + quotedName (dryPath) + " failed: " + dry.writer.errorText()
                                           : error);
    }

    PendingOutput output;
    if (! output.open (processedPath, format, rate, channels, error))
        return fail (kRenderError, error);

    long long position = 0;
    RenderJob job;
    job.plugin = plugin.get();
    job.latency = latency;
    // Serves the demo from memory. With 1000 frames and requests of 512 it gives 512, then 488,
    // then 0, which marks the end. position counts frames, hence the factor of channels, and it is
    // captured by reference, so it must outlive the render.
    job.source = [&demo, &position, frames] (float* data, long long wanted) {
        const auto count = std::min (wanted, frames - position);
        std::copy (demo.begin() + position * channels, demo.begin() + (position + count) * channels, data);
        position += count;
        return count;
    };
    job.expectedFrames = frames;
    job.sampleRate = rate;
    job.channels = channels;
    job.block = options.block;
    job.keepLatency = options.keepLatency;
    job.writer = &output.writer;
    ProgressBar bar (kDemoSeconds);
    job.progress = [&bar] (double fraction) { bar.update (fraction); };

    RenderResult result;
    const bool rendered = render (job, result, error);
    bar.finish();
    if (! rendered)
        return fail (kRenderError, error);
    if (! output.commit (error))
        return fail (kRenderError, error);

    plugin->releaseResources();
    std::cout << "demo, dry:       " << dryPath << "\n";
    // The demo has no file header to fall short of, so both lengths are the same count.
    printSummary (processedPath, bundle.getFullPathName().toStdString(), *plugin, options, rate, channels, format,
                  result, { frames, frames });
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    Options options;
    std::string error;
    // Usage faults and the help text are dealt with before the framework starts.
    if (! parseOptions (std::vector<std::string> (argv + 1, argv + argc), options, error))
        return fail (kUsageError, error);
    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    // The framework's VST3 host runs on a message thread; this one becomes it.
    juce::ScopedJuceInitialiser_GUI framework;
    // getChildFile resolves a relative path against the current folder and takes an absolute one
    // as it is.
    const auto bundle = options.plugin.empty() ? defaultBundle()
                                               : juce::File::getCurrentWorkingDirectory().getChildFile (options.plugin);

    if (options.listParameters)
        return listParameters (bundle);
    installInterruptHandlers();
    // Batch inputs take precedence over a single input, and with neither the demo is rendered.
    if (! options.batchInputs.empty())
        return renderBatch (options, bundle, std::cout, std::cerr);
    // Plug-in instances belong to the functions called here, so they are gone before the framework
    // object is destroyed on return.
    return options.input.empty() ? renderDemo (options, bundle) : renderFile (options, bundle);
}
