// varnelo-render: applies the VARNELO plug-in to a sound file, or renders the built-in demo, through
// the same VST3 hosting that a workstation would use.
#include "AudioFiles.h"
#include "DemoSignal.h"
#include "Options.h"
#include "PluginHost.h"
#include "Renderer.h"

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
int fail (int code, const std::string& message)
{
    std::cerr << "varnelo-render: error: " << message << std::endl;
    return code;
}

// The build tree's bundle when this program runs from a build, else the user's installed one.
juce::File defaultBundle()
{
    const juce::File built (juce::String (VARNELO_BUILD_TREE_BUNDLE));
    if (juce::String (VARNELO_BUILD_TREE_BUNDLE).isNotEmpty() && built.isDirectory())
        return built;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/VARNELO.vst3");
}

std::string decibels (double linear)
{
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
    explicit ProgressBar (double seconds) : shown (seconds > 3.0 && isatty (STDERR_FILENO) != 0) {}

    void update (double fraction)
    {
        const int percent = static_cast<int> (fraction * 100.0);
        if (! shown || percent == lastPercent)
            return;
        lastPercent = percent;
        const int filled = percent * kWidth / 100;
        std::cerr << "\r  [" << std::string (static_cast<std::size_t> (filled), '#')
                  << std::string (static_cast<std::size_t> (kWidth - filled), '.') << "] " << percent << "%" << std::flush;
    }

    void finish()
    {
        if (shown && lastPercent >= 0)
            std::cerr << "\r" << std::string (kWidth + 12, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int kWidth = 40;
    bool shown;
    int lastPercent = -1;
};

void printSummary (const std::string& written, const std::string& bundle, juce::AudioPluginInstance& plugin,
                   const Options& options, double rate, int channels, const RenderResult& result)
{
    std::cout << "VARNELO (" << bundle << ") -> " << written << "\n";
    char line[160];
    std::snprintf (line, sizeof (line), "  %.0f Hz, %s, %.2f s; latency %d samples %s\n", rate,
                   channels == 1 ? "mono" : "stereo", static_cast<double> (result.inputFrames) / rate, result.latency,
                   options.keepLatency ? "kept at the start" : "trimmed");
    std::cout << line;

    juce::StringArray applied;
    for (const auto& setting : options.settings)
        if (auto* parameter = varnelo::hosting::findParameter (plugin, setting.first))
            applied.add (parameter->getName (64) + " " + parameter->getCurrentValueAsText());
    std::cout << "  settings: " << (applied.isEmpty() ? juce::String ("defaults") : applied.joinIntoString (", ")) << "\n";

    std::cout << "              peak    RMS   loudest VU  (dBFS)\n";
    std::cout << "  input     " << decibels (result.input.peak) << " " << decibels (result.input.rms) << "   "
              << decibels (result.input.loudestVu) << "\n";
    std::cout << "  output    " << decibels (result.output.peak) << " " << decibels (result.output.rms) << "   "
              << decibels (result.output.loudestVu) << "\n";
    if (result.input.rms > 0.0)
    {
        std::snprintf (line, sizeof (line), "  change: output minus input is %.1f dB relative to the input\n",
                       20.0 * std::log10 (std::max (result.differenceRms, 1.0e-10) / result.input.rms));
        std::cout << line;
    }
    std::cout << std::flush;
}

int listParameters (const juce::File& bundle)
{
    std::string error;
    int code = kRenderError;
    int latency = 0;
    auto plugin = preparePlugin (bundle, 48000.0, 512, 2, {}, latency, error, code);
    if (plugin == nullptr)
        return fail (code, error);
    std::cout << "parameters of " << plugin->getName() << " " << plugin->getPluginDescription().version << " ("
              << bundle.getFullPathName() << "):\n";
    for (auto* parameter : plugin->getParameters())
    {
        auto id = varnelo::hosting::parameterIdOf (*plugin, *parameter);
        auto choices = varnelo::hosting::choiceTexts (*parameter);
        char line[200];
        std::snprintf (line, sizeof (line), "  %-11s %-15s %-9s %s\n", (id.isEmpty() ? juce::String ("?") : id).toRawUTF8(),
                       parameter->getName (64).toRawUTF8(), parameter->getCurrentValueAsText().toRawUTF8(),
                       choices.isEmpty() ? "" : ("(" + choices.joinIntoString (", ") + ")").toRawUTF8());
        std::cout << juce::String (line).trimEnd() << "\n";
    }
    return 0;
}

// Opens the output under a temporary name beside it; it takes the real name only when complete,
// so a failed render never leaves a broken file or destroys an older one.
struct PendingOutput
{
    fs::path target, partial;
    AudioWriter writer;
    bool committed = false;

    bool open (const std::string& path, int format, double rate, int channels, std::string& error)
    {
        // A hidden name of this process's own that no existing file has, so not the input either.
        target = path;
        std::error_code ec;
        for (int attempt = 0; partial.empty() || fs::exists (fs::symlink_status (partial, ec)); ++attempt)
            partial = target.parent_path()
                      / ("." + target.filename().string() + ".partial-" + std::to_string (getpid()) + "-" + std::to_string (attempt));
        if (! writer.open (partial.string(), format, rate, channels, error))
        {
            error = "cannot write '" + path + "': " + error;
            partial.clear();
            return false;
        }
        return true;
    }

    bool commit (std::string& error)
    {
        if (! writer.close())
        {
            error = "writing '" + target.string() + "' failed (disk full?)";
            return false;
        }
        std::error_code ec;
        fs::rename (partial, target, ec);
        if (ec)
        {
            error = "cannot write '" + target.string() + "': " + ec.message();
            return false;
        }
        committed = true;
        return true;
    }

    ~PendingOutput()
    {
        if (! committed && ! partial.empty())
        {
            writer.close();
            std::error_code ec;
            fs::remove (partial, ec);
        }
    }
};

int renderFile (const Options& options, const juce::File& bundle)
{
    std::string error;
    AudioReader reader;
    if (! reader.open (options.input, error))
        return fail (kRenderError, error);

    const int format = formatForPath (options.output, options.bits, error);
    if (format == 0)
        return fail (kUsageError, error);

    std::error_code ec;
    if (fs::is_directory (options.output, ec))
        return fail (kRenderError, "cannot write '" + options.output + "': it is a folder");
    if (fs::exists (options.output, ec) && fs::equivalent (options.input, options.output, ec))
        return fail (kRenderError, "'" + options.output + "' is the input file; it is never written over");

    const double rate = options.rate > 0.0 ? options.rate : reader.sampleRate();
    const int channels = reader.channels();
    int code = kRenderError;
    int latency = 0;
    auto plugin = preparePlugin (bundle, rate, options.block, channels, options.settings, latency, error, code);
    if (plugin == nullptr)
        return fail (code, error);

    PendingOutput output;
    if (! output.open (options.output, format, rate, channels, error))
        return fail (kRenderError, error);

    Source fromFile = [&reader] (float* data, long long frames) { return reader.read (data, frames); };
    std::unique_ptr<Resampler> resampler;
    const double ratio = rate / reader.sampleRate();
    if (rate != reader.sampleRate())
    {
        resampler = std::make_unique<Resampler> (fromFile, channels, ratio);
        if (resampler->failed())
            return fail (kRenderError, "cannot convert the sample rate: " + resampler->errorText());
    }

    RenderJob job;
    job.plugin = plugin.get();
    job.latency = latency;
    job.source = resampler != nullptr ? Source ([&resampler] (float* data, long long frames) { return resampler->pull (data, frames); })
                                      : fromFile;
    job.expectedFrames = static_cast<long long> (static_cast<double> (reader.frames()) * ratio);
    job.sampleRate = rate;
    job.channels = channels;
    job.block = options.block;
    job.keepLatency = options.keepLatency;
    job.writer = &output.writer;
    ProgressBar bar (static_cast<double> (reader.frames()) / reader.sampleRate());
    job.progress = [&bar] (double fraction) { bar.update (fraction); };

    RenderResult result;
    const bool rendered = render (job, result, error);
    bar.finish();
    if (! rendered)
        return fail (kRenderError, error);
    if (resampler != nullptr && resampler->failed())
        return fail (kRenderError, "converting the sample rate failed: " + resampler->errorText());
    if (! output.commit (error))
        return fail (kRenderError, error);

    plugin->releaseResources();
    printSummary (options.output, bundle.getFullPathName().toStdString(), *plugin, options, rate, channels, result);
    return 0;
}

int renderDemo (const Options& options, const juce::File& bundle)
{
    std::string error;
    std::error_code ec;
    if (! fs::is_directory (options.demoFolder, ec))
        return fail (kRenderError, "no such folder: " + options.demoFolder);

    const double rate = options.rate > 0.0 ? options.rate : 48000.0;
    const int channels = 2;
    const auto dryPath = (fs::path (options.demoFolder) / "varnelo-demo-dry.wav").string();
    const auto processedPath = (fs::path (options.demoFolder) / "varnelo-demo-processed.wav").string();
    const int format = formatForPath (dryPath, options.bits, error);
    if (format == 0)
        return fail (kUsageError, error);

    int code = kRenderError;
    int latency = 0;
    auto plugin = preparePlugin (bundle, rate, options.block, channels, options.settings, latency, error, code);
    if (plugin == nullptr)
        return fail (code, error);

    const auto demo = makeDemoSignal (rate);
    const auto frames = static_cast<long long> (demo.size()) / channels;
    {
        PendingOutput dry;
        if (! dry.open (dryPath, format, rate, channels, error) || ! dry.writer.write (demo.data(), frames)
            || ! dry.commit (error))
            return fail (kRenderError, error.empty() ? "writing '" + dryPath + "' failed" : error);
    }

    PendingOutput output;
    if (! output.open (processedPath, format, rate, channels, error))
        return fail (kRenderError, error);

    long long position = 0;
    RenderJob job;
    job.plugin = plugin.get();
    job.latency = latency;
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
    printSummary (processedPath, bundle.getFullPathName().toStdString(), *plugin, options, rate, channels, result);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    Options options;
    std::string error;
    if (! parseOptions (std::vector<std::string> (argv + 1, argv + argc), options, error))
        return fail (kUsageError, error);
    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    // The framework's VST3 host runs on a message thread; this one becomes it.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto bundle = options.plugin.empty() ? defaultBundle()
                                               : juce::File::getCurrentWorkingDirectory().getChildFile (options.plugin);

    if (options.listParameters)
        return listParameters (bundle);
    return options.input.empty() ? renderDemo (options, bundle) : renderFile (options, bundle);
}
