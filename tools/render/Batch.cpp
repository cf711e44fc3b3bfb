/*
 * Plans a batch of sound files and renders them on several threads, each with its own plug-in
 * instance. planBatch turns the named files and folders into pairs of input and output;
 * renderBatch loads the instances, then loops on the calling thread, giving idle workers a file,
 * pumping messages and collecting what is done. A worker thread runs only renderInto; opening
 * files, setting up plug-ins, committing outputs and printing stay with the loop. While a render
 * runs the two sides meet only in the Task's atomics, and its plain fields are read after the
 * join.
 */
#include "Batch.h"

#include "AudioFiles.h"
#include "FileRender.h"
#include "PendingOutput.h"
#include "PluginHost.h"
#include "Renderer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <system_error>
#include <thread>

namespace varnelo::render
{

namespace fs = std::filesystem;

namespace
{
// Looks at the last path component only, so a visible file inside a dot folder passes; the
// recursive walk has to stay out of such folders itself.
bool hidden (const fs::path& path)
{
    const auto name = path.filename().string();
    return ! name.empty() && name[0] == '.';
}

// Swaps only the last extension and keeps any folders in front: "drums/take.1.wav" with "flac"
// becomes "drums/take.1.flac".
std::string withFormat (fs::path relative, const std::string& format)
{
    if (! format.empty())
        relative.replace_extension ("." + format);
    return relative.string();
}

// One file on its way through a worker.
struct Task
{
    // Points into renderBatch's item list, which must not change size while tasks exist.
    const BatchItem* item = nullptr;
    AudioReader reader;
    PendingOutput output;
    // Holds pointers to this Task's own reader and writer, so the Task has to stay at one address
    // until its thread is joined.
    FileRender file;
    RenderResult result;
    InputLength length;
    int format = 0;
    std::string error;
    bool rendered = false;
    // The worker's copy of the reader's count, so that the loop can show progress without touching
    // the reader in use.
    std::atomic<long long> framesRead { 0 };
    // Stored last by the worker, after the result, length and error are complete.
    std::atomic<bool> done { false };
};

// A null task marks the worker as idle. The thread must be joined before the task is reset or
// another thread is assigned, since assigning over a joinable std::thread ends the program.
struct Worker
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<Task> task;
    std::thread thread;
};

// A ratio of 0.5 gives "-6.0 dB" and 2.0 gives "+6.0 dB". The floor of 1.0e-10 turns a silent
// output into -200 dB instead of minus infinity.
std::string signedDecibels (double ratio)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%+.1f dB", 20.0 * std::log10 (std::max (ratio, 1.0e-10)));
    return text;
}

// The line for a finished file: its length and what a listener hears change, and anything lost.
std::string doneLine (const Task& task, tw::Oversampling oversampling)
{
    char text[96];
    // Input frames over the input's own rate, so neither resampling nor kept latency changes the
    // length shown.
    std::snprintf (text, sizeof (text), "%.2f s",
                   static_cast<double> (task.result.inputFrames) / task.reader.sampleRate());
    std::string line = "done " + task.item->input + " -> " + task.item->output + " (" + text;
    if (oversamplingHeldLower (oversampling, task.file.rate))
        line += "; oversampling " + oversamplingText (oversampling, task.file.rate);
    if (const auto notFinite = notFiniteText (task.result); ! notFinite.empty())
        line += "; " + notFinite;
    // Against a silent input there is no level to compare with, and the division would be by zero.
    if (task.result.input.rms > 0.0)
        line += "; RMS " + signedDecibels (task.result.output.rms / task.result.input.rms) + ", loudest 300 ms "
                + signedDecibels (task.result.output.loudestVu / task.result.input.loudestVu);
    // Only integer formats are reported, as floating-point files can hold values beyond full
    // scale. A peak of 2.0 prints as +6.0 dBFS.
    if (isIntegerFormat (task.format) && task.result.beyondFullScale > 0)
    {
        std::snprintf (text, sizeof (text), "; clipped: %lld samples, peak %+.1f dBFS", task.result.beyondFullScale,
                       20.0 * std::log10 (task.result.output.peak));
        line += text;
    }
    if (task.length.cutShort())
        line += "; cut short: " + std::to_string (task.length.found) + " of " + std::to_string (task.length.promised)
                + " frames";
    return line + ")";
}

// The whole batch on one line of the terminal, redrawn in place; cleared before other lines print.
class BatchProgress
{
public:
    // Both tests are needed: the first asks about the process's standard error, the second whether
    // this stream is the one that writes there. A string stream gets no bar even when run from a
    // terminal.
    BatchProgress (std::ostream& stream, std::size_t files)
        : err (stream), total (files), shown (isatty (STDERR_FILENO) != 0 && &stream == &std::cerr)
    {}

    // Takes a fractional count, so files under way move the bar: 2.5 of 10 files give 25% and 10
    // of the 40 cells. The total must not be zero, which planBatch ensures by refusing an empty
    // batch.
    void draw (double filesDone, std::size_t finished)
    {
        if (! shown)
            return;
        const int percent = static_cast<int> (100.0 * filesDone / static_cast<double> (total));
        // The loop calls this on every pass; unchanged figures write nothing.
        if (drawn && percent == lastPercent && finished == lastFinished)
            return;
        lastPercent = percent;
        lastFinished = finished;
        const int filled = percent * kWidth / 100;
        err << "\r  [" << std::string (static_cast<std::size_t> (filled), '#')
            << std::string (static_cast<std::size_t> (kWidth - filled), '.') << "] " << percent << "%  " << finished
            << " of " << total << " files" << std::flush;
        drawn = true;
    }

    void clear()
    {
        // The fixed text takes at most 61 columns, so 80 spaces leave room for 19 digits in the
        // two counts.
        if (shown && drawn)
            err << "\r" << std::string (kWidth + 40, ' ') << "\r" << std::flush;
        // Makes the next draw print again even if the figures have not changed.
        drawn = false;
    }

private:
    static constexpr int kWidth = 40;
    std::ostream& err;
    std::size_t total;
    bool shown;
    bool drawn = false;
    int lastPercent = -1;
    std::size_t lastFinished = 0;
};
} // namespace

// On false the list may be partly filled and is not for use.
bool planBatch (const Options& options, std::vector<BatchItem>& items, std::string& error)
{
    items.clear();
    for (const auto& input : options.batchInputs)
    {
        std::error_code ec;
        // Whatever is not a folder counts as a file, even a path that does not exist; that one
        // then fails alone when it is opened. Its folders are dropped: "a/b/kick.wav" goes to
        // "kick.wav" in the output folder.
        if (! fs::is_directory (input, ec))
        {
            items.push_back (
                { input,
                  (fs::path (options.outFolder) / withFormat (fs::path (input).filename(), options.batchFormat)).string() });
            continue;
        }
        std::vector<fs::path> found;
        const auto take = [&found] (const fs::directory_entry& entry) {
            std::error_code ignored;
            if (entry.is_regular_file (ignored) && ! hidden (entry.path()) && isSoundFileName (entry.path().string()))
                found.push_back (entry.path());
        };
        if (options.recursive)
        {
            // A failed increment sets ec and ends the loop, so the check after both walks sees
            // errors from opening and from stepping alike.
            for (auto it = fs::recursive_directory_iterator (input, fs::directory_options::skip_permission_denied, ec);
                 ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
            {
                // Must come before the increment, which would otherwise enter the hidden folder. A
                // visible folder goes to take, which drops it, and the walk still descends into
                // it.
                if (it->is_directory() && hidden (it->path()))
                    it.disable_recursion_pending();
                else
                    take (*it);
            }
        }
        else
        {
            for (auto it = fs::directory_iterator (input, ec); ! ec && it != fs::directory_iterator(); it.increment (ec))
                take (*it);
        }
        if (ec)
        {
            error = "cannot read the folder " + quotedName (input) + ": " + ec.message();
            return false;
        }
        // Directory iteration has no set order; sorting gives the same sequence of files on each
        // run.
        std::sort (found.begin(), found.end());
        // The path below the named folder is kept: for input "in", "in/drums/kick.wav" goes to
        // "drums/kick.wav" in the output folder.
        for (const auto& path : found)
            items.push_back ({ path.string(), (fs::path (options.outFolder)
                                               / withFormat (path.lexically_relative (input), options.batchFormat))
                                                  .string() });
    }

    if (items.empty())
    {
        error = "no WAV, AIFF or FLAC files to render";
        return false;
    }
    // Maps each output to the first item that claims it. The pointers hold because the list no
    // longer grows.
    std::map<std::string, const BatchItem*> byOutput;
    for (const auto& item : items)
    {
        // Normalised, so that "out/./a.wav" and "out/a.wav" count as one. With the format "flac",
        // "kick.wav" and "kick.aiff" from one folder collide here.
        const auto key = fs::path (item.output).lexically_normal().string();
        if (const auto [where, added] = byOutput.emplace (key, &item); ! added)
        {
            error = quotedName (where->second->input) + " and " + quotedName (item.input) + " would both be written to "
                    + quotedName (item.output);
            return false;
        }
    }
    return true;
}

int renderBatch (const Options& options, const juce::File& bundle, std::ostream& out, std::ostream& err)
{
    const auto fail = [&err] (int code, const std::string& message) {
        err << "varnelo-render: error: " << oneLine (message) << std::endl;
        return code;
    };

    std::vector<BatchItem> items;
    std::string error;
    if (! planBatch (options, items, error))
        return fail (kUsageError, error);

    std::error_code ec;
    fs::create_directories (options.outFolder, ec);
    // Decides by the outcome, since create_directories also returns false when the folder was
    // there already.
    if (! fs::is_directory (options.outFolder, ec))
        return fail (kRenderError, "cannot create the folder " + quotedName (options.outFolder));

    // The instances are made and set up here, on the message thread; only their processing moves to
    // the workers. A fault in the settings shows on the first and stops the batch before any file.
    const int cores = static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
    // A given job count replaces the default of the core count up to kMaxJobs. Neither exceeds the
    // number of files: 8 jobs for 3 files make 3 workers.
    const int workerCount = std::min<int> (options.jobs > 0 ? options.jobs : std::min (cores, kMaxJobs),
                                           static_cast<int> (items.size()));
    std::vector<Worker> workers (static_cast<std::size_t> (workerCount));
    for (auto& worker : workers)
    {
        int code = kRenderError;
        // The rate and stereo layout here are only a start; setUpPlugin is called with each file's
        // own before it renders.
        worker.plugin = loadPlugin (bundle, 48000.0, options.block, 2, options.settings, error, code,
                                    options.oversampling);
        if (worker.plugin == nullptr)
            return fail (code, error);
    }

    // finished counts failures too. The main loop ends on it, so each item must be reported
    // exactly once.
    std::size_t next = 0, finished = 0, failed = 0;
    BatchProgress progress (err, items.size());
    const auto report = [&] (const std::string& line, bool ok) {
        progress.clear();
        (ok ? out : err) << oneLine (line) << std::endl;
        ++finished;
        failed += ok ? 0 : 1;
    };
    const auto failure = [] (const BatchItem& item, const std::string& reason) {
        // Most reasons name the file already; the rest get its name in front.
        return "varnelo-render: error: "
               + (reason.find (quotedName (item.input)) != std::string::npos ? reason
                                                                             : quotedName (item.input) + ": " + reason);
    };

    // Opens the next file and hands it to the worker; false when the file fails before rendering.
    const auto start = [&] (Worker& worker, const BatchItem& item, std::string& reason) {
        // Stays local until nothing can refuse the file any more; an early return destroys it and
        // leaves the worker idle.
        auto task = std::make_unique<Task>();
        task->item = &item;
        auto& reader = task->reader;
        if (! reader.open (item.input, reason) || ! checkInputLength (reader, item.input, options.allowShort, reason)
            || ! checkInputRate (reader, item.input, options.rate, reason))
            return false;
        const int bits = options.bits != 0 ? options.bits : defaultBits (item.output, reader.holdsFloat());
        task->format = formatForPath (item.output, bits, reason);
        if (task->format == 0)
            return false;
        std::error_code ignored;
        // Compares the files themselves, not their names, so a link to the input is caught too.
        // This holds even with --overwrite.
        if (fs::exists (item.output, ignored) && fs::equivalent (item.input, item.output, ignored))
        {
            reason = quotedName (item.output) + " is the input file; it is never written over";
            return false;
        }
        if (fs::is_directory (item.output, ignored))
        {
            reason = "cannot write " + quotedName (item.output) + ": it is a folder";
            return false;
        }
        // Looks at a link itself rather than its target, so a dangling link also counts as
        // existing.
        if (! options.overwrite && fs::exists (fs::symlink_status (item.output, ignored)))
        {
            reason = quotedName (item.output) + " exists (--overwrite replaces it)";
            return false;
        }
        const double rate = options.rate > 0.0 ? options.rate : reader.sampleRate();
        int latency = 0;
        if (! setUpPlugin (*worker.plugin, rate, options.block, reader.channels(), latency, reason))
            return false;
        // The container can depend on the length, so it is settled once the latency is known and
        // before the output is opened.
        task->format = containerFormat (task->format, renderedFrames (reader, rate, latency, options.keepLatency),
                                        reader.channels(), item.output, reason);
        if (task->format == 0)
            return false;
        fs::create_directories (fs::path (item.output).parent_path(), ignored);
        if (! task->output.open (item.output, task->format, rate, reader.channels(), reason))
            return false;

        auto& file = task->file;
        file.reader = &reader;
        file.inputPath = item.input;
        file.plugin = worker.plugin.get();
        file.latency = latency;
        file.rate = rate;
        file.block = options.block;
        file.keepLatency = options.keepLatency;
        file.allowShort = options.allowShort;
        file.writer = &task->output.writer;
        // A plain pointer, because the unique_ptr is moved into the worker next while the Task
        // stays where it is.
        auto* t = task.get();
        file.progress = [t] { t->framesRead.store (t->reader.framesRead()); };

        worker.task = std::move (task);
        worker.thread = std::thread ([t] {
            t->rendered = renderInto (t->file, t->result, t->length, t->error);
            t->done.store (true);
        });
        return true;
    };

    while (finished < items.size())
    {
        // A file refused by start leaves the worker idle, so the inner loop tries the next one at
        // once.
        for (auto& worker : workers)
            while (worker.task == nullptr && next < items.size())
            {
                const auto& item = items[next++];
                std::string reason;
                if (! start (worker, item, reason))
                {
                    worker.task.reset();
                    report (failure (item, reason), false);
                }
            }

        varnelo::hosting::pumpMessages (5);

        double filesDone = static_cast<double> (finished);
        for (auto& worker : workers)
        {
            auto* task = worker.task.get();
            if (task == nullptr)
                continue;
            if (! task->done.load())
            {
                // With an unknown length the divisor is 1, so the file counts as whole from its
                // first frames on; the maximum also prevents division by zero.
                const auto frames = std::max (1LL, task->reader.lengthKnown() ? task->reader.frames() : 0LL);
                filesDone += std::min (1.0, static_cast<double> (task->framesRead.load()) / static_cast<double> (frames));
                continue;
            }
            // After the join the Task's plain fields and the plug-in belong to this thread again.
            worker.thread.join();
            worker.plugin->releaseResources();
            std::string reason = task->error;
            // Only a complete render is committed. On failure the reason is the render's error or
            // the one from commit.
            if (task->rendered && task->output.commit (reason, options.overwrite))
                report (doneLine (*task, options.oversampling), true);
            else
                report (failure (*task->item, reason), false);
            worker.task.reset();
            // filesDone was taken from finished before this report, so the file is added by hand.
            filesDone += 1.0;
        }
        progress.draw (filesDone, finished);
    }
    progress.clear();

    out << "batch: " << (items.size() - failed) << " of " << items.size() << " files rendered into " << options.outFolder;
    if (failed > 0)
        out << ", " << failed << " failed";
    out << "; oversampling " << tw::nameOf (options.oversampling) << std::endl;
    return failed > 0 ? kRenderError : 0;
}

} // namespace varnelo::render
