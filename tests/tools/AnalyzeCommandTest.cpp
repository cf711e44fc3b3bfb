// varnelo-analyze run as a user runs it, in its quick mode: every CSV it promises, well formed and
// finite, a PNG beside each plot's CSV when gnuplot is installed, and its refusals by exit code.
#include "Report.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// What one run of the tool leaves behind: its exit code, and stdout and stderr merged into one
// string for failure messages.
struct Outcome
{
    // Stays -1 when the process cannot be started, so a failed launch is not taken for exit code
    // 0.
    int exitCode = -1;
    juce::String output;
};

// Runs the tool to completion and blocks meanwhile; the arguments go as an array, so paths with
// spaces need no quoting.
Outcome analyze (const juce::StringArray& arguments)
{
    juce::StringArray command { VARNELO_ANALYZE };
    command.addArray (arguments);
    juce::ChildProcess process;
    Outcome outcome;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return outcome;
    // The output is drained before the wait: a child that fills the pipe would block on its write
    // and never exit.
    outcome.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    outcome.exitCode = static_cast<int> (process.getExitCode());
    return outcome;
}

bool gnuplotInstalled()
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::String (std::getenv ("PATH")), ":", ""))
        if (juce::File (folder).getChildFile ("gnuplot").existsAsFile())
            return true;
    return false;
}

// Rows of comma-separated cells; `numericFrom` is the first column that must hold a finite number.
void expectWellFormedCsv (const juce::File& file, int numericFrom, int minimumRows)
{
    // An ASSERT below leaves only this helper, so the caller still goes on to its next file.
    SCOPED_TRACE (file.getFileName().toStdString());
    ASSERT_TRUE (file.existsAsFile());
    juce::StringArray lines;
    // Without the trim, blank lines at the end would count as rows and fail the cell count.
    lines.addLines (file.loadFileAsString().trimEnd());
    // One more for the header: a minimum of 8 rows needs 9 lines.
    ASSERT_GE (lines.size(), minimumRows + 1);
    const auto header = juce::StringArray::fromTokens (lines[0], ",", "");
    ASSERT_GE (header.size(), 2);
    for (const auto& name : header)
        EXPECT_TRUE (name.trim().isNotEmpty()) << "an unnamed column";
    for (int r = 1; r < lines.size(); ++r)
    {
        const auto cells = juce::StringArray::fromTokens (lines[r], ",", "");
        ASSERT_EQ (cells.size(), header.size()) << "row " << r;
        for (int c = numericFrom; c < cells.size(); ++c)
        {
            char* end = nullptr;
            const auto text = cells[c].toStdString();
            const double value = std::strtod (text.c_str(), &end);
            // An empty cell also leaves `end` on the terminator, hence the separate check; "3.5dB"
            // stops early at 'd', and "nan" or "inf" parse but are not finite.
            EXPECT_TRUE (! text.empty() && *end == '\0' && std::isfinite (value))
                << "row " << r << " column " << c << ": '" << text << "'";
        }
    }
}

// A PNG file of plausible plot size, read from its signature and header chunk.
void expectPlotImage (const juce::File& file)
{
    SCOPED_TRACE (file.getFileName().toStdString());
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    // The reads below reach byte 23: 8 of signature, 4 of chunk length, 4 of chunk type, then
    // width and height at 4 each.
    ASSERT_GT (data.getSize(), 24u);
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    ASSERT_EQ (std::memcmp (bytes, signature, sizeof signature), 0);
    // Most significant byte first, whatever the host's order: 00 00 02 58 gives 0x258 = 600.
    auto bigEndian = [bytes] (int at) {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k)
            value = (value << 8) | bytes[at + k];
        return value;
    };
    EXPECT_GE (bigEndian (16), 600u); // width
    EXPECT_EQ (bigEndian (20), 500u); // height
}
} // namespace

TEST (AnalyzeCommand, QuickRunWritesEveryCsvAndPlot)
{
    juce::TemporaryFile folder;
    const auto out = folder.getFile();
    const auto outcome = analyze ({ "--quick", "--out-dir", out.getFullPathName() });
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;

    const bool plots = gnuplotInstalled();
    for (const auto& name : varnelo::analyze::plotNames())
    {
        // The aliasing table has a row per formula, named; every other plot's CSV holds numbers only.
        const bool perFormula = name == "aliasing";
        expectWellFormedCsv (out.getChildFile (juce::String (name) + ".csv"), perFormula ? 1 : 0, perFormula ? 4 : 8);
        if (plots)
            expectPlotImage (out.getChildFile (juce::String (name) + ".png"));
    }
    // The figures: text columns first (speed, formula, ...), then numbers.
    expectWellFormedCsv (out.getChildFile ("transport-figures.csv"), 4, 6);
    expectWellFormedCsv (out.getChildFile ("hiss-levels.csv"), 2, 8);
    out.deleteRecursively();
}

TEST (AnalyzeCommand, RefusesBadUsageAndAMissingBundle)
{
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };
    juce::TemporaryFile folder;
    // The first two cases fail on the command line itself; the third is well formed and fails on
    // the bundle, with a different exit code.
    const Case cases[] = {
        { { "--bogus" }, varnelo::analyze::kUsageError, "unknown option '--bogus'" },
        { { "--out-dir" }, varnelo::analyze::kUsageError, "--out-dir needs a value" },
        { { "--quick", "--no-plots", "--out-dir", folder.getFile().getFullPathName(), "--plugin", "/nonexistent/X.vst3" },
          varnelo::analyze::kAnalyzeError,
          "plug-in bundle not found" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ").toStdString());
        const auto outcome = analyze (c.arguments);
        EXPECT_EQ (outcome.exitCode, c.exitCode);
        // A substring match, so the tool may print other text around the message.
        EXPECT_TRUE (outcome.output.contains (c.says)) << outcome.output;
    }
    folder.getFile().deleteRecursively();
}
