/*
 * Runs the whole set of measurements in turn, writes the results as CSVs and, where wanted, has
 * gnuplot draw them. parseOptions fills an Options; runAnalysis resolves the paths, builds lists
 * of labelled settings and calls the methods of Run one after another. A measuring method gathers
 * its results into a Table, one column per curve or figure, and writes it. A method that returns
 * false ends the run, and its reason is in the one error text they share. Plotting works on the
 * finished CSVs.
 */
#include "Report.h"

#include "Measure.h"
#include "PluginMeasurements.h"
#include "engine/TapeEngine.h"
#include "shared/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>

namespace varnelo::analyze
{

namespace
{
using tw::idOf;

// A choice's labels, in value order, as the plug-in shows them and reads them back.
std::vector<std::string> choicesOf (tw::ParameterIndex index)
{
    // The list ends at numChoices(), not at the end of the `choices` container. The labels serve
    // twice in this tool: as the value text of a setting and as a title in the tables.
    const auto& parameter = tw::kParameters[index];
    return { parameter.choices.begin(), parameter.choices.begin() + parameter.numChoices() };
}

const std::vector<std::string> kSpeeds = choicesOf (tw::kSpeed);
const std::vector<std::string> kFormulas = choicesOf (tw::kFormula);
const char* const kBiases[] = { "-1", "0", "+1" };

// A parameter's name less the " Adjust" the equalisation trims carry ("HF Rec Adjust" -> "HF Rec").
std::string shortName (tw::ParameterIndex index)
{
    std::string name = tw::kParameters[index].name;
    const std::string adjust = " Adjust";
    // The `>` keeps the subtraction from wrapping on short names and leaves a name that is nothing
    // but the suffix alone. "HF Rec Adjust" has 13 characters and the suffix 7, so 6 remain.
    if (name.size() > adjust.size() && name.compare (name.size() - adjust.size(), adjust.size(), adjust) == 0)
        name.resize (name.size() - adjust.size());
    return name;
}

std::string number (double value)
{
    // Six significant digits: 0.123456789 becomes 0.123457. Even -1.23457e-308 needs only 14 bytes
    // with its terminator. The decimal mark follows the C locale and has to be a point here, since
    // a comma separates cells.
    char text[32];
    std::snprintf (text, sizeof text, "%.6g", value);
    return text;
}

// A CSV: one header row of column names, then rows of numbers (or a leading text column).
class Table
{
public:
    explicit Table (std::vector<std::string> columnNames) : columns (std::move (columnNames)) {}

    // Cells are written in the order given, unquoted and without a check against the header's
    // width, so each row has to follow the column names and no cell may contain a comma.
    void add (std::vector<std::string> row) { rows.push_back (std::move (row)); }

    bool write (const juce::File& file, std::string& error) const
    {
        std::ofstream out (file.getFullPathName().toStdString());
        auto line = [&out] (const std::vector<std::string>& cells) {
            for (std::size_t i = 0; i < cells.size(); ++i)
                out << (i > 0 ? "," : "") << cells[i];
            out << '\n';
        };
        line (columns);
        for (const auto& row : rows)
            line (row);
        // A stream that failed to open stays failed through the later output, so one test after
        // the last row covers that as well.
        if (! out)
            error = "cannot write " + file.getFullPathName().toStdString();
        return static_cast<bool> (out);
    }

private:
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// What the steps of one analysis share. `options` and `log` refer to the caller's objects, so a
// Run must not outlive them. runAnalysis fills the members with a brace initialiser, which ties it
// to their order here. `error` holds the reason for the failure that ended the run.
struct Run
{
    const Options& options;
    PluginRig rig;
    juce::File folder;
    std::ostream& log;
    std::string error;

    bool write (const Table& table, const std::string& name)
    {
        const auto file = folder.getChildFile (name + ".csv");
        if (! table.write (file, error))
            return false;
        log << file.getFullPathName() << '\n';
        return true;
    }

    // Curves of one response measurement each, in columns of gain and phase.
    bool responses (const std::string& name, const std::vector<std::pair<std::string, Settings>>& curves)
    {
        // One grid for all curves, so that row i means the same frequency in each. 240 points over
        // the 11.1 octaves make about 21.5 per octave, 40 points about 3.5.
        const auto frequencies = logFrequencies (10.0, 22000.0, options.quick ? 40 : 240);
        const double sweepSeconds = options.quick ? 1.0 : 4.0;
        std::vector<std::string> columns { "frequency Hz" };
        std::vector<std::vector<ResponsePoint>> measured;
        for (const auto& [label, settings] : curves)
        {
            measured.push_back (measureResponse (rig, settings, frequencies, sweepSeconds, error));
            if (measured.back().empty())
                return false;
            columns.push_back (label + " dB");
        }
        // Phase columns follow after all the gain columns: two curves give frequency, gain 1, gain
        // 2, phase 1, phase 2. The row loop below fills its cells in the same order.
        for (const auto& [label, settings] : curves)
            columns.push_back (label + " phase deg");

        Table table (columns);
        for (std::size_t i = 0; i < frequencies.size(); ++i)
        {
            std::vector<std::string> row { number (frequencies[i]) };
            for (const auto& curve : measured)
                row.push_back (number (curve[i].gainDb));
            for (const auto& curve : measured)
                row.push_back (number (curve[i].phaseDegrees));
            table.add (row);
        }
        return write (table, name);
    }

    bool saturation (const std::string& name, const std::vector<std::pair<std::string, Settings>>& curves)
    {
        std::vector<double> levels;
        // 49 levels in full, 9 in quick mode. Steps of 1 and 6 add up exactly; the 1e-9 keeps the
        // last level for a step that does not.
        for (double level = -30.0; level <= 18.0 + 1e-9; level += options.quick ? 6.0 : 1.0)
            levels.push_back (level);
        const double step = options.quick ? 0.15 : 0.3;

        std::vector<std::string> columns { "input dBFS" };
        std::vector<std::vector<SaturationPoint>> measured;
        for (const auto& [label, settings] : curves)
        {
            measured.push_back (measureSaturation (rig, settings, levels, step, error));
            if (measured.back().empty())
                return false;
            columns.push_back (label + " output dBFS");
            columns.push_back (label + " THD %");
        }
        Table table (columns);
        for (std::size_t i = 0; i < levels.size(); ++i)
        {
            std::vector<std::string> row { number (levels[i]) };
            for (const auto& curve : measured)
            {
                row.push_back (number (curve[i].outputDb));
                row.push_back (number (100.0 * curve[i].thd));
            }
            table.add (row);
        }
        // 0 dBFS lies 30 dB above the first level: index 30 in 1 dB steps, 5 in 6 dB steps.
        // Changing the range or the steps above moves this index too.
        log << "  " << name << ": at 0 dBFS in, THD";
        for (std::size_t c = 0; c < curves.size(); ++c)
            log << "  " << curves[c].first << " " << number (100.0 * measured[c][30 / (options.quick ? 6 : 1)].thd)
                << " %";
        log << '\n';
        return write (table, name);
    }

    bool hysteresisLoop()
    {
        std::vector<std::vector<LoopPoint>> loops;
        std::vector<std::string> columns;
        for (const auto* bias : kBiases)
        {
            loops.push_back (measureTransferLoop (rig, { { idOf (tw::kBias), bias } }, 200.0, 1.0, error));
            if (loops.back().empty())
                return false;
            columns.push_back (std::string ("bias ") + bias + " linear reference");
            columns.push_back (std::string ("bias ") + bias);
        }
        Table table (columns);
        // The loops share frequency and rate, hence their length (241 points at 48 kHz), so the
        // first one's size holds for all. There is no common x column: each bias brings its own
        // pair of reference and output.
        for (std::size_t i = 0; i < loops[0].size(); ++i)
        {
            std::vector<std::string> row;
            for (const auto& loop : loops)
            {
                row.push_back (number (loop[i].linear));
                row.push_back (number (loop[i].output));
            }
            table.add (row);
        }
        return write (table, "hysteresis-loop");
    }

    bool transport()
    {
        const double settle = options.quick ? 0.5 : 1.0, seconds = options.quick ? 2.0 : 10.0;
        constexpr std::size_t decimate = 5; // 200 points a second in the CSVs: plenty for 7 Hz flutter
        Table figures ({ "speed", "wow & flutter", "true stereo", "track", "peak %", "rms %", "weighted peak %",
                         "weighted rms %" });
        auto addFigures = [&figures] (const std::string& speed, const std::string& amount, const std::string& stereo,
                                      const std::string& track, const DeviationFigures& f) {
            figures.add ({ speed, amount, stereo, track, number (100.0 * f.peak), number (100.0 * f.rms),
                           number (100.0 * f.weightedPeak), number (100.0 * f.weightedRms) });
        };

        std::vector<std::string> deviationColumns { "time s" }, stereoColumns { "time s" };
        std::vector<DeviationTrack> deviationTracks, stereoTracks;
        // Three renders per speed: both amounts with true stereo left at its default, then one
        // with it off. Together they add five rows to the figures.
        for (const auto& speed : kSpeeds)
        {
            for (const auto* amount : { "1.00", "2.00" })
            {
                const auto result = measureTransport (
                    rig, { { idOf (tw::kSpeed), speed }, { idOf (tw::kWowFlutter), amount } }, settle, seconds, error);
                if (result.left.deviation.empty())
                    return false;
                const auto label = speed + " " + amount + "x";
                deviationColumns.push_back (label + " %");
                deviationTracks.push_back (result.left);
                // "On" is a label, not a setting: the render above passes no true-stereo value, so
                // the label holds only as long as the parameter's default is On. The "1.00"
                // written with the mono figures leans on the wow and flutter default in the same
                // way.
                addFigures (speed, amount, "On", "left", result.leftFigures);
                addFigures (speed, amount, "On", "left - right", result.differenceFigures);
                log << "  " << label << ": peak " << number (100.0 * result.leftFigures.peak) << " %, rms "
                    << number (100.0 * result.leftFigures.rms) << " %, weighted peak "
                    << number (100.0 * result.leftFigures.weightedPeak) << " %, weighted rms "
                    << number (100.0 * result.leftFigures.weightedRms) << " %\n";
                if (std::string (amount) == "1.00")
                {
                    stereoColumns.push_back (speed + " true stereo On %");
                    stereoTracks.push_back (result.difference);
                }
            }
            const auto mono = measureTransport (rig, { { idOf (tw::kSpeed), speed }, { idOf (tw::kTrueStereo), "Off" } },
                                                settle, seconds, error);
            if (mono.left.deviation.empty())
                return false;
            addFigures (speed, "1.00", "Off", "left - right", mono.differenceFigures);
            stereoColumns.push_back (speed + " true stereo Off %");
            stereoTracks.push_back (mono.difference);
        }

        auto trackTable = [] (const std::vector<std::string>& columns, const std::vector<DeviationTrack>& tracks) {
            Table table (columns);
            std::size_t length = tracks[0].deviation.size();
            for (const auto& t : tracks)
                length = std::min (length, t.deviation.size());
            for (std::size_t i = 0; i < length; i += decimate)
            {
                // Time zero is the end of the settling time, as the tracks come already trimmed.
                // With every fifth point taken at 1000 a second, the second row is at 0.005 s.
                std::vector<std::string> row { number (static_cast<double> (i) / tracks[0].rate) };
                for (const auto& t : tracks)
                    row.push_back (number (100.0 * t.deviation[i]));
                table.add (row);
            }
            return table;
        };
        return write (trackTable (deviationColumns, deviationTracks), "transport-deviation")
               && write (trackTable (stereoColumns, stereoTracks), "transport-stereo")
               && write (figures, "transport-figures");
    }

    bool hiss()
    {
        Table levels ({ "speed", "formula", "level dBFS" });
        std::vector<std::string> columns { "frequency Hz" };
        std::vector<HissResult> results;
        for (const auto& speed : kSpeeds)
            for (const auto& formula : kFormulas)
            {
                const Settings settings { { idOf (tw::kSpeed), speed },
                                          { idOf (tw::kFormula), formula },
                                          { idOf (tw::kHiss), "On" } };
                results.push_back (measureHiss (rig, settings, options.quick ? 0.5 : 4.0, error));
                if (results.back().spectrum.empty())
                {
                    // An empty spectrum can also follow a render that succeeded; `error` is blank
                    // then, and the run would end without a reason.
                    if (error.empty())
                        error = "the hiss capture is too short for a spectrum";
                    return false;
                }
                levels.add ({ speed, formula, number (results.back().levelDb) });
                columns.push_back (speed + " " + formula + " dBFS/Hz");
                log << "  hiss " << speed << " " << formula << ": " << number (results.back().levelDb) << " dBFS\n";
            }
        Table spectrum (columns);
        // The captures have the same length and rate, so band b is the same frequency in every
        // result and the first one's list serves as the index column.
        for (std::size_t b = 0; b < results[0].spectrum.size(); ++b)
        {
            std::vector<std::string> row { number (results[0].spectrum[b].frequency) };
            for (const auto& r : results)
                row.push_back (number (r.spectrum[b].densityDb));
            spectrum.add (row);
        }
        return write (spectrum, "hiss-spectrum") && write (levels, "hiss-levels");
    }

    // The aliasing of each oversampling (measureEngineAliasing) at 10 and 15 kHz, every formula.
    bool aliasing()
    {
        // The engine gets only period and cycles; `frequency` goes into titles and the log, so it
        // has to equal 48000 * cycles / period.
        struct Tone
        {
            double frequency;
            int period, cycles; // samples per period of the tone at 48 kHz, its cycles in one
        };
        // 5 cycles in 24 samples are 10 kHz, with bins 2 kHz apart. A 30 kHz third harmonic that
        // folds at 24 kHz lands on 18 kHz, bin 9, which is no multiple of 5 and therefore counts
        // as aliasing.
        constexpr Tone tones[] = { { 10000.0, 24, 5 }, { 15000.0, 16, 5 } };
        constexpr tw::Oversampling modes[] = { tw::Oversampling::x4, tw::Oversampling::x8, tw::Oversampling::x16 };

        std::vector<std::string> columns { "formula" };
        for (const auto& tone : tones)
            for (const auto mode : modes)
                columns.push_back (number (tone.frequency / 1000.0) + " kHz " + std::to_string (tw::factorOf (mode))
                                   + "x dBc");
        Table table (columns);
        for (int formula = 0; formula < tw::kNumFormulas; ++formula)
        {
            std::vector<std::string> row { kFormulas[static_cast<std::size_t> (formula)] };
            log << "  aliasing " << row[0] << ":";
            for (const auto& tone : tones)
                for (const auto mode : modes)
                {
                    // Passes the mode's index, which measureEngineAliasing turns back with
                    // oversamplingOf, not its factor. The engine is the one built into this tool,
                    // so --plugin has no bearing on these figures.
                    const double dbc = measureEngineAliasing (formula, tw::indexOf (mode), tone.period, tone.cycles,
                                                              options.quick ? 0.1 : 1.0);
                    row.push_back (number (dbc));
                    log << "  " << number (tone.frequency / 1000.0) << " kHz " << tw::factorOf (mode) << "x "
                        << number (std::round (dbc * 10.0) / 10.0) << " dBc";
                }
            log << '\n';
            table.add (row);
        }
        return write (table, "aliasing");
    }

    // Each plot's gnuplot script runs in the output folder, where its CSV lies.
    bool plot (const juce::File& scripts)
    {
        for (const auto& name : plotNames())
        {
            const auto script = scripts.getChildFile (juce::String (name) + ".gp");
            if (! script.existsAsFile())
            {
                error = "no gnuplot script " + script.getFullPathName().toStdString();
                return false;
            }
            juce::ChildProcess gnuplot;
            // gnuplot works through its arguments in order, so the -e commands change the folder
            // and define `scripts` before the script runs. The array passes each argument
            // separately, with no shell in between.
            const juce::StringArray command { "gnuplot", "-e",
                                              "cd '" + folder.getFullPathName() + "'; scripts = '"
                                                  + scripts.getFullPathName() + "'",
                                              script.getFullPathName() };
            if (! gnuplot.start (command, juce::ChildProcess::wantStdErr))
            {
                log << "varnelo-analyze: gnuplot not found: plots skipped, CSVs written\n";
                return true;
            }
            // Reading to the end waits for gnuplot to finish writing, so the exit code is asked
            // for only afterwards.
            const auto messages = gnuplot.readAllProcessOutput();
            if (gnuplot.getExitCode() != 0)
            {
                error = "gnuplot failed on " + name + ".gp: " + messages.trim().toStdString();
                return false;
            }
            log << folder.getChildFile (juce::String (name) + ".png").getFullPathName() << '\n';
        }
        return true;
    }
};
} // namespace

// The plots to draw, each the base name of a script and of a CSV that a Run method writes.
// transport-figures and hiss-levels are absent because they are tables without a plot. The list is
// built on the first call and lives until the program ends, so the reference stays valid.
const std::vector<std::string>& plotNames()
{
    static const std::vector<std::string> names {
        "response-speed",  "response-eq",         "response-bias",    "saturation-formulas", "saturation-bias",
        "hysteresis-loop", "transport-deviation", "transport-stereo", "hiss-spectrum",       "aliasing",
    };
    return names;
}

// Reads the arguments left to right, so a repeated option takes its last value. It stops at the
// first bad one, with earlier options already stored in `options`; --help is only recorded, for
// the caller to act on.
bool parseOptions (const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        auto value = [&] (std::string& into) {
            if (i + 1 >= arguments.size())
            {
                error = a + " needs a value";
                return false;
            }
            // Steps the loop's own index, so that in `--out-dir out --quick` the loop goes on with
            // --quick and does not take "out" for an option.
            into = arguments[++i];
            return true;
        };
        if (a == "--out-dir")
        {
            if (! value (options.outDir))
                return false;
        }
        else if (a == "--plugin")
        {
            if (! value (options.plugin))
                return false;
        }
        else if (a == "--plot-scripts")
        {
            if (! value (options.plotScripts))
                return false;
        }
        else if (a == "--quick")
            options.quick = true;
        else if (a == "--no-plots")
            options.plots = false;
        else if (a == "--help" || a == "-h")
            options.help = true;
        else
        {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    return true;
}

// The ranges quoted here are typed by hand: 10 Hz .. 22 kHz belongs to responses(), -30 .. +18
// dBFS to saturation(), 200 Hz to hysteresisLoop(). A change there has to be repeated here.
std::string usageText()
{
    return "Usage: varnelo-analyze [--out-dir DIR] [--plugin BUNDLE] [--quick] [--no-plots] [--plot-scripts DIR]\n"
           "Measures the VST3 plug-in at 48 kHz through the VST3 host and writes, into DIR (default: .):\n"
           "  response-speed, response-eq, response-bias       small-signal frequency response, 10 Hz .. 22 kHz\n"
           "  saturation-formulas, saturation-bias             1 kHz output level and THD, -30 .. +18 dBFS in\n"
           "  hysteresis-loop                                  output against input, 200 Hz at 0 dBFS\n"
           "  transport-deviation, transport-stereo            pitch deviation of a 3 kHz tone over time\n"
           "  hiss-spectrum                                    noise spectrum with silence in\n"
           "  aliasing                                         energy off the harmonics of a -6 dBFS sine at\n"
           "                                                   10 and 15 kHz, Input +6 dB, per formula, at 4x,\n"
           "                                                   8x and 16x (the engine itself)\n"
           "as NAME.csv and, drawn by gnuplot, NAME.png; and the figures in transport-figures.csv and\n"
           "hiss-levels.csv.\n"
           "  --plugin BUNDLE    the VARNELO.vst3 to measure (default: the build tree's)\n"
           "  --quick            short signals and coarse steps: checks the tool, not the plug-in\n"
           "  --no-plots         CSVs only\n"
           "  --plot-scripts DIR where the NAME.gp scripts are (default: the source tree's)\n";
}

// Returns 0 when every step succeeded, otherwise kAnalyzeError with the reason on `log`.
// options.help is not looked at, so the caller has to deal with it first. Relative paths are
// resolved against the working directory; absolute ones are taken as they are.
int runAnalysis (const Options& options, const std::string& defaultBundle, const std::string& defaultScripts,
                 std::ostream& log)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (juce::String (options.outDir));
    if (! folder.createDirectory())
    {
        log << "varnelo-analyze: error: cannot create the folder " << folder.getFullPathName() << '\n';
        return kAnalyzeError;
    }
    const auto bundle = cwd.getChildFile (juce::String (options.plugin.empty() ? defaultBundle : options.plugin));
    const auto scripts = cwd.getChildFile (
        juce::String (options.plotScripts.empty() ? defaultScripts : options.plotScripts));

    // The rig keeps its default 48 kHz, the rate that the usage text states and that kAliasingRate
    // fixes for the engine.
    Run run { options, PluginRig (bundle), folder, log, {} };
    std::vector<std::pair<std::string, Settings>> speeds, eq, biases, formulas;
    for (const auto& speed : kSpeeds)
        speeds.push_back ({ speed, { { idOf (tw::kSpeed), speed } } });
    // "flat" passes no settings, so it is the plug-in at its defaults; three trims at two values
    // each bring the total to seven curves.
    eq.push_back ({ "flat", {} });
    for (const auto trim : { tw::kHfRec, tw::kHfPlay, tw::kLfPlay })
        for (const auto* value : { "-7.5", "+7.5" })
            eq.push_back ({ shortName (trim) + " " + value, { { idOf (trim), value } } });
    for (const auto* bias : kBiases)
        biases.push_back ({ std::string ("bias ") + bias, { { idOf (tw::kBias), bias } } });
    for (const auto& formula : kFormulas)
        formulas.push_back ({ formula, { { idOf (tw::kFormula), formula } } });

    // The chain stops at the first failure and leaves the CSVs written until then in place.
    // Plotting comes last because the scripts run on those files, and --no-plots counts as
    // success.
    const bool ok = run.responses ("response-speed", speeds) && run.responses ("response-eq", eq)
                    && run.responses ("response-bias", biases) && run.saturation ("saturation-formulas", formulas)
                    && run.saturation ("saturation-bias", biases) && run.hysteresisLoop() && run.transport()
                    && run.hiss() && run.aliasing() && (! options.plots || run.plot (scripts));
    if (! ok)
    {
        log << "varnelo-analyze: error: " << run.error << '\n';
        return kAnalyzeError;
    }
    return 0;
}

} // namespace varnelo::analyze
