// The built VARNELO.vst3 loaded from its bundle by the framework's own VST3 host: what the host is
// told (identity, parameters, buses, MIDI, precision, latency), what it hears (the same samples as the
// engine run directly) and what it stores (a state that brings back every parameter, bypass included).
#include "E2eSupport.h"

#include "engine/TapeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using e2e::HostTest;
using varnelo::hosting::findParameter;
using varnelo::hosting::setParameterFromText;

namespace
{
using Settings = std::vector<std::pair<const char*, const char*>>;

// Sets the parameters in list order by their ids and texts. A fatal assertion returns from this
// helper only, so after an unknown id or a refused text the remaining settings are left out while
// the calling test runs on, already marked as failed.
void applySettings (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    for (const auto& [id, text] : settings)
    {
        auto* parameter = findParameter (plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        juce::String error;
        ASSERT_TRUE (setParameterFromText (*parameter, text, error)) << id << ": " << error;
    }
}

// Planar test signal: a tone per channel with a little noise, and a loud burst in the middle that
// drives the tape stage into saturation.
std::vector<std::vector<float>> testSignal (int channels, double rate, double seconds)
{
    const auto frames = static_cast<std::size_t> (seconds * rate);
    std::vector<std::vector<float>> signal (static_cast<std::size_t> (channels), std::vector<float> (frames));
    std::uint32_t noise = 12345u;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        // The tone's peak goes from 0.3 to 0.75 during these 60 ms; with up to 0.025 of noise the
        // signal stays below 0.8, so the input itself does not reach full scale.
        const double burst = (t > 0.5 && t < 0.56) ? 2.5 : 1.0;
        for (int c = 0; c < channels; ++c)
        {
            // One xorshift generator runs through the channels in turn, so each channel gets
            // different noise while the fixed seed gives the same signal on each run. The seed
            // must not be zero: shifts and XORs would keep it zero for good.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Dividing by 2^32 and taking off a half gives -0.5 up to just under 0.5, scaled below
            // to at most 0.025 either way. The tones are 220 Hz on channel 0 and 330 Hz on channel
            // 1, so swapped channels would not go unnoticed.
            const double white = static_cast<double> (noise) / 4294967296.0 - 0.5;
            signal[static_cast<std::size_t> (c)][i] = static_cast<float> (
                burst * 0.3 * std::sin (6.283185307179586 * (220.0 + 110.0 * c) * t) + 0.05 * white);
        }
    }
    return signal;
}
} // namespace

TEST_F (HostTest, ScanShowsOneVarneloEffectByPellamAudio)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "VARNELO");
    EXPECT_EQ (plugin->getName(), "VARNELO");
    EXPECT_EQ (description.manufacturerName, "Pellam Audio");
    EXPECT_EQ (description.version, VARNELO_VERSION);
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (HostTest, ListsThirteenParametersInOrderThenBypass)
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* label;
        const char* defaultText;
        juce::StringArray choices; // empty for continuous parameters
    };
    // The row order is what is tested. The block test beside this one also picks parameters by
    // position (input 0, bias 2, speed 3, formula 4, output 12, bypass 13), so a parameter
    // inserted or moved here means changing its constants as well.
    const Row rows[] = {
        { "input", "Input", "dB", "0.0 dB", {} },
        { "recLevel", "Rec Level", "dB", "0.0 dB", {} },
        { "bias", "Bias", "", "0.00", {} },
        { "speed", "Speed", "", "15 ips", { "7.5 ips", "15 ips" } },
        { "formula", "Tape", "", "Classic", { "Classic", "Hot", "Modern", "Vintage" } },
        { "hfRec", "HF Rec Adjust", "dB", "0.0 dB", {} },
        { "hfPlay", "HF Play Adjust", "dB", "0.0 dB", {} },
        { "lfPlay", "LF Play Adjust", "dB", "0.0 dB", {} },
        { "transport", "Transport", "", "On", { "Off", "On" } },
        { "wowFlutter", "Wow & Flutter", "", "1.00x", {} },
        { "hiss", "Hiss", "", "Off", { "Off", "On" } },
        { "trueStereo", "True Stereo", "", "On", { "Off", "On" } },
        { "output", "Output", "dB", "0.0 dB", {} },
        { "byps", "Bypass", "", "Off", { "Off", "On" } },
    };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    // This has to be fatal, since the bypass check and the loop below index up to 13.
    ASSERT_EQ (parameters.size(), 14);
    EXPECT_EQ (plugin->getBypassParameter(), parameters[13]);

    for (int index = 0; index < 14; ++index)
    {
        const auto& row = rows[index];
        auto* parameter = parameters[index];
        SCOPED_TRACE (row.id);
        // The string ID reaches the host only as its VST3 number; finding it at this index proves both.
        EXPECT_EQ (findParameter (*plugin, row.id), parameter);
        EXPECT_EQ (parameter->getName (64), row.name);
        EXPECT_EQ (parameter->getLabel(), row.label);
        // Two separate paths to the same text: the value a freshly loaded instance holds, and the
        // text made from the declared default. They would differ if an instance started on
        // something other than its default.
        EXPECT_EQ (parameter->getCurrentValueAsText(), row.defaultText);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 64), row.defaultText);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (varnelo::hosting::choiceTexts (*parameter), row.choices);
    }

    // The single unnamed program gives the host no program list and no program-change parameter.
    EXPECT_EQ (plugin->getNumPrograms(), 0);
}

TEST_F (HostTest, ParametersReadAndShowTheirOwnTexts)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    // The rows run in order on one instance, so each starts from the value the row before it left.
    // That matters for the refused texts further down, which start from the last accepted value of
    // their parameter.
    const Case cases[] = {
        { "input", "-3.5", "-3.5 dB" },
        { "input", "6", "+6.0 dB" },
        { "input", "30", "+24.0 dB" },  // clamped to the range
        { "input", "1e3", "+24.0 dB" }, // an exponent: 1000, clamped
        { "recLevel", "+18 dB", "+18.0 dB" },
        { "bias", "0.5", "+0.50" },
        { "bias", "-1", "-1.00" },
        { "hfPlay", "0.04", "0.0 dB" },     // below half a display unit: a plain zero
        { "wowFlutter", "-0.5x", "0.00x" }, // clamped to the range
        { "wowFlutter", "3", "2.00x" },
        { "speed", "7.5 ips", "7.5 ips" },
        { "speed", "15", "15 ips" },
        { "formula", "vintage", "Vintage" },
        { "hiss", "On", "On" },
        { "byps", "on", "On" },
    };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        auto* parameter = findParameter (*plugin, c.id);
        ASSERT_NE (parameter, nullptr);
        juce::String error;
        ASSERT_TRUE (setParameterFromText (*parameter, c.typed, error)) << error;
        EXPECT_EQ (parameter->getCurrentValueAsText(), c.shown);
    }

    // A choice takes its full text or, as "15" shows above, the number without its unit. "1" is
    // refused although "15 ips" begins with it and although it would be a valid position in the
    // list of two speeds.
    const Case refused[] = {
        { "speed", "9 ips", "" }, { "speed", "1", "" },    { "formula", "Loud", "" },
        { "hiss", "maybe", "" },  { "input", "loud", "" }, { "input", "", "" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        auto* parameter = findParameter (*plugin, c.id);
        ASSERT_NE (parameter, nullptr);
        // The accepted rows left input at +24 dB, formula at Vintage and hiss on, none of them a
        // default. A refusal that reset the parameter would therefore show here just as one that
        // applied some value would.
        const auto before = parameter->getValue();
        juce::String error;
        EXPECT_FALSE (setParameterFromText (*parameter, c.typed, error));
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_FALSE (error.containsChar ('\n'));
        EXPECT_EQ (parameter->getValue(), before);
    }
}

TEST_F (HostTest, HasNoMidiNoTailAndNoDoublePrecision)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->isMidiEffect());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->supportsDoublePrecisionProcessing());
}

TEST_F (HostTest, AcceptsMonoAndStereoOnlyWithTheSameSetInAndOut)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { "mono -> mono", Set::mono(), Set::mono(), true },
        { "stereo -> stereo", Set::stereo(), Set::stereo(), true },
        { "mono -> stereo", Set::mono(), Set::stereo(), false },
        { "stereo -> mono", Set::stereo(), Set::mono(), false },
        { "5.1 -> 5.1", Set::create5point1(), Set::create5point1(), false },
        { "stereo -> 5.1", Set::stereo(), Set::create5point1(), false },
    };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One bus in each direction, so the cases differ in channel sets alone and not in the
        // number of buses.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted);
    }

    // What was accepted can be set up and processed.
    ASSERT_TRUE (varnelo::hosting::setChannels (*plugin, 1));
    plugin->prepareToPlay (48000.0, 256);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);
}

TEST_F (HostTest, ReportsTheLatencyOfDelayLineAndOversampler)
{
    // ceil(0.00065 * rate) + 4 samples of transport delay, plus 55 of the 4x oversampler's filters.
    struct Case
    {
        double rate;
        int latency;
    };
    // At 48 kHz, 0.00065 * 48000 is 31.2, rounded up to 32, and 32 + 4 + 55 gives 91. At 44.1 kHz,
    // 28.665 becomes 29 and the sum is 88. The first rate comes again at the end because one
    // instance serves all rows: the figure must also go down after 96 kHz, not only up.
    const Case cases[] = { { 44100.0, 88 }, { 48000.0, 91 }, { 96000.0, 122 }, { 44100.0, 88 } };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // The VST3 processor's answer, then the host's figure once the plug-in's notice has arrived.
        EXPECT_EQ (varnelo::hosting::prepare (*plugin, c.rate, 512), c.latency);
        EXPECT_EQ (plugin->getLatencySamples(), c.latency);
        // Ends this rate's run before the next row prepares the same instance at another one.
        plugin->releaseResources();
    }
}

TEST_F (HostTest, AudioThroughTheBundleEqualsTheEngineRunDirectly)
{
    // Setting values whose normalised form is exact in binary, so that the host's round trip through
    // 0..1 hands the plug-in exactly the plain values given to the engine here.
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        int block;
        // Settings and params describe the same configuration twice, once as texts for the plug-in
        // and once as plain values for the engine. A change to one needs the same change to the
        // other, or the sample comparison fails with nothing wrong in the bundle.
        Settings settings;
        tw::TapeParams params;
    };
    // Starts from default-constructed params, so a case names only what it changes. This relies on
    // the engine's defaults being the plug-in's own, which the first case tests by setting nothing
    // on either side.
    auto params = [] (auto change) {
        tw::TapeParams p;
        change (p);
        return p;
    };
    const Case cases[] = {
        { "defaults, stereo, 48 kHz", 2, 48000.0, 512, {}, tw::TapeParams {} },
        { "driven 7.5 ips Vintage with hiss, 44.1 kHz, odd blocks",
          2,
          44100.0,
          300,
          { { "input", "+6" },
            { "recLevel", "+3" },
            { "bias", "-0.5" },
            { "speed", "7.5 ips" },
            { "formula", "Vintage" },
            { "hfRec", "+7.5" },
            { "hfPlay", "-7.5" },
            { "lfPlay", "+7.5" },
            { "wowFlutter", "1.5" },
            { "hiss", "On" },
            { "trueStereo", "Off" },
            { "output", "-12" } },
          params ([] (tw::TapeParams& p) {
              p.input = 6.0f;
              p.recLevel = 3.0f;
              p.bias = -0.5f;
              // Choices are plain indices for the engine, in the order of the texts the host
              // lists: speed 0 is "7.5 ips" and formula 3 is "Vintage". In the next case formula 2
              // is "Modern".
              p.speed = 0;
              p.formula = 3;
              p.hfRec = 7.5f;
              p.hfPlay = -7.5f;
              p.lfPlay = 7.5f;
              p.wowFlutter = 1.5f;
              p.hiss = true;
              p.trueStereo = false;
              p.output = -12.0f;
          }) },
        { "mono, no transport, Modern, 96 kHz, long blocks",
          1,
          96000.0,
          4096,
          { { "transport", "Off" }, { "formula", "Modern" }, { "bias", "+0.5" }, { "output", "+12" } },
          params ([] (tw::TapeParams& p) {
              p.transport = false;
              p.formula = 2;
              p.bias = 0.5f;
              p.output = 12.0f;
          }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = testSignal (c.channels, c.rate, 1.2);
        const auto frames = static_cast<int> (input[0].size());

        // The plug-in gets its channels and settings before it is prepared, and the engine below
        // gets its params before reset. Both then start from the case's values; a start from the
        // defaults on one side could make the first samples differ.
        auto plugin = load (c.rate, c.block);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (varnelo::hosting::setChannels (*plugin, c.channels));
        applySettings (*plugin, c.settings);
        varnelo::hosting::prepare (*plugin, c.rate, c.block);

        auto engine = std::make_unique<tw::TapeEngine>();
        engine->prepare (c.rate);
        engine->params = c.params;
        engine->reset();

        // Both copies are overwritten in place block by block, while the input stays as it was for
        // the energy comparison at the end.
        std::vector<std::vector<float>> hosted = input, direct = input;
        juce::AudioBuffer<float> buffer (c.channels, c.block);
        juce::MidiBuffer midi;
        for (int start = 0; start < frames; start += c.block)
        {
            // The last block is short in each of these cases. For example, 1.2 s at 48 kHz is
            // 57600 samples, or 112 blocks of 512 and one of 256, so a block smaller than the
            // prepared size is covered too.
            const int n = std::min (c.block, frames - start);
            // The buffer's own length tells the plug-in how many samples to process, so it has to
            // shrink for the last block. The final argument keeps the storage already allocated,
            // and old contents need no clearing because the copy below overwrites them.
            buffer.setSize (c.channels, n, false, false, true);
            for (int ch = 0; ch < c.channels; ++ch)
                buffer.copyFrom (ch, 0, hosted[static_cast<std::size_t> (ch)].data() + start, n);
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < c.channels; ++ch)
                std::memcpy (hosted[static_cast<std::size_t> (ch)].data() + start, buffer.getReadPointer (ch),
                             sizeof (float) * static_cast<std::size_t> (n));

            // As the processor does: denormals flushed for the call, the snapshot before every block.
            const juce::ScopedNoDenormals noDenormals;
            // The engine works in place through pointers moved on to this block. In mono the
            // second pointer is null and the channel count passed below is 1.
            float* channels[2] = { direct[0].data() + start, c.channels > 1 ? direct[1].data() + start : nullptr };
            engine->params = c.params;
            engine->process (channels, c.channels, n);
        }

        // Both sums run over all channels. The limit of 0.01 on energy means that the output must
        // differ from the input by more than a tenth of the input's RMS.
        double inputEnergy = 0.0, changeEnergy = 0.0;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto& a = hosted[static_cast<std::size_t> (ch)];
            const auto& b = direct[static_cast<std::size_t> (ch)];
            // The comparison is exact, with no tolerance. The increment sits behind the
            // inequality, so it counts each differing sample, while the index is stored only when
            // the count was still zero. A NaN counts as a mismatch even if both sides have one
            // there.
            int mismatches = 0, first = -1;
            for (int i = 0; i < frames; ++i)
                if (a[static_cast<std::size_t> (i)] != b[static_cast<std::size_t> (i)] && mismatches++ == 0)
                    first = i;
            EXPECT_EQ (mismatches, 0) << "channel " << ch << ", first at sample " << first;

            const auto& x = input[static_cast<std::size_t> (ch)];
            for (int i = 0; i < frames; ++i)
            {
                inputEnergy += x[static_cast<std::size_t> (i)] * x[static_cast<std::size_t> (i)];
                const double d = a[static_cast<std::size_t> (i)] - x[static_cast<std::size_t> (i)];
                changeEnergy += d * d;
            }
        }
        // Equal and not simply passed through: the tape changed the sound.
        EXPECT_GT (changeEnergy, 0.01 * inputEnergy);
    }
}

TEST_F (HostTest, SavedStateRestoresEveryParameterIntoAFreshInstance)
{
    // Each parameter is moved off its default, bypass included. One left at its default would
    // match in the fresh instance without having been restored, so a new parameter needs an entry
    // here; the loop before the restore fails if it has none.
    const Settings changed = {
        { "input", "-6.5" },    { "recLevel", "+4.2" },   { "bias", "-0.37" },  { "speed", "7.5 ips" },
        { "formula", "Hot" },   { "hfRec", "+2.3" },      { "hfPlay", "-1.1" }, { "lfPlay", "+5" },
        { "transport", "Off" }, { "wowFlutter", "0.25" }, { "hiss", "On" },     { "trueStereo", "Off" },
        { "output", "-18.8" },  { "byps", "On" },
    };

    auto original = load();
    ASSERT_NE (original, nullptr);
    applySettings (*original, changed);
    juce::MemoryBlock state;
    original->getStateInformation (state);

    // The component's stream: the plug-in's block ("VC2!", length, XML, zero byte), eight zero bytes,
    // the VST3 layer's private data with the bypass value, its size and the "JUCEPrivateData" marker.
    const auto head = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (head, nullptr);
    // What the host saves is its own XML around the plug-in's data: the component's stream sits in
    // this child as Base64 text and has to be decoded before its bytes can be checked.
    const auto* componentState = head->getChildByName ("IComponent");
    ASSERT_NE (componentState, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (componentState->getAllSubText()));
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto size = component.getSize();
    ASSERT_GT (size, 40u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The length decides where the rest lies. With 300 bytes of XML and 60 of private data, the
    // XML starts at 8, its zero byte is at 308, the eight zero bytes at 309, the private data at
    // 317, its size at 377 and the marker at 385, 400 bytes in all.
    const auto xmlLength = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    // Must come before the reads below: it guarantees that the zero byte after the XML and the
    // eight bytes following it lie inside the stream.
    ASSERT_LT (8 + xmlLength + 9, size);
    const juce::String xml (juce::CharPointer_UTF8 (bytes + 8), xmlLength);
    EXPECT_TRUE (xml.contains ("<Varnelo>")) << xml;
    EXPECT_EQ (bytes[8 + xmlLength], 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (bytes + 9 + xmlLength), 0);
    EXPECT_EQ (std::string (bytes + size - 15, 15), "JUCEPrivateData");
    // The tail is found from the end of the stream: 15 bytes of marker with the 8-byte size in
    // front of them, hence 23. The sum checked next shows that front and tail meet with no gap or
    // overlap.
    const auto privateSize = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt64 (bytes + size - 23));
    EXPECT_EQ (9 + xmlLength + 8 + privateSize + 8 + 15, size);
    const auto privateData = juce::ValueTree::readFromData (bytes + 17 + xmlLength, privateSize);
    EXPECT_EQ (privateData.getType().toString(), "JUCEPrivateData");
    EXPECT_TRUE (static_cast<bool> (privateData.getProperty ("Bypass")));

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    // A reference to the live parameter list and not a copy of the values, so the loop that shows
    // the two instances differ has to run before the state is restored.
    const auto& before = restored->getParameters();
    const auto& wanted = original->getParameters();
    ASSERT_EQ (before.size(), wanted.size());
    for (int i = 0; i < wanted.size(); ++i)
        EXPECT_NE (before[i]->getValue(), wanted[i]->getValue()) << "the test must change " << wanted[i]->getName (64);

    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    for (int i = 0; i < wanted.size(); ++i)
    {
        SCOPED_TRACE (wanted[i]->getName (64));
        // Compares the normalised values exactly. The texts alone would hide a difference smaller
        // than the last digit shown.
        EXPECT_EQ (restored->getParameters()[i]->getValue(), wanted[i]->getValue());
        EXPECT_EQ (restored->getParameters()[i]->getCurrentValueAsText(), wanted[i]->getCurrentValueAsText());
    }
}

TEST_F (HostTest, OversamplingThroughTheBundleIsTheEnginesAndAChangeMakesNoStep)
{
    // The settings reach the plug-in through its state, and an offline host (the VST3 offline process
    // mode, which the framework's host sets for a non-real-time instance) runs the offline one: every
    // sample is the engine's in the mode expected. Driven Vintage, transport off.
    using tw::Oversampling;
    constexpr int same = tw::OversamplingSettings::sameAsRealtime;
    // The same configuration as the params below, in the host's texts; the two must be kept in
    // step.
    const Settings settings { { "transport", "Off" }, { "input", "+12" }, { "formula", "Vintage" } };
    tw::TapeParams params;
    params.transport = false;
    params.input = 12.0f;
    params.formula = 3;
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto frames = static_cast<std::size_t> (rate / 2);
    std::vector<std::vector<float>> input (2, std::vector<float> (frames));
    for (std::size_t i = 0; i < frames; ++i)
        input[0][i] = input[1][i] = static_cast<float> (0.5 * std::sin (6.283185307179586 * 1000.0 * i / rate));

    // Runs a prepared instance over the input; `between` is called before each block with its start.
    const auto run = [&] (juce::AudioPluginInstance& plugin, const std::function<void (std::size_t)>& between) {
        auto output = input;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (std::size_t start = 0; start < frames; start += block)
        {
            between (start);
            const int n = static_cast<int> (std::min<std::size_t> (block, frames - start));
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, output[static_cast<std::size_t> (ch)].data() + start, n);
            plugin.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (output[static_cast<std::size_t> (ch)].data() + start, buffer.getReadPointer (ch),
                             sizeof (float) * static_cast<std::size_t> (n));
        }
        return output;
    };
    // Builds a new engine for each call, so no filter state passes from one mode's output to
    // another's. The mode is set before prepare, in the same order as the plug-in is set up below.
    const auto engineIn = [&] (Oversampling mode) {
        auto engine = std::make_unique<tw::TapeEngine>();
        engine->setOversampling (mode);
        engine->prepare (rate);
        engine->params = params;
        engine->reset();
        auto output = input;
        for (std::size_t start = 0; start < frames; start += block)
        {
            const juce::ScopedNoDenormals noDenormals;
            float* channels[2] = { output[0].data() + start, output[1].data() + start };
            engine->process (channels, 2, static_cast<int> (std::min<std::size_t> (block, frames - start)));
        }
        return output;
    };
    // Oversampling and the offline flag both go in before prepare, so the first block already runs
    // in the mode expected. The checks are non-fatal ones because a fatal assertion can only stand
    // in a function returning void.
    const auto loaded = [&] (const tw::OversamplingSettings& oversampling, bool offline) {
        auto plugin = load (rate, block);
        EXPECT_NE (plugin, nullptr);
        EXPECT_TRUE (varnelo::hosting::setChannels (*plugin, 2));
        applySettings (*plugin, settings);
        std::string error;
        EXPECT_TRUE (varnelo::hosting::setOversamplingSettings (*plugin, oversampling, error)) << error;
        plugin->setNonRealtime (offline);
        varnelo::hosting::prepare (*plugin, rate, block);
        return plugin;
    };

    struct Case
    {
        Oversampling realtime;
        int offline;
        bool offlineHost;
        Oversampling runs;
    };
    // The second and third rows have equal settings and differ only in the host, so the host's
    // mode alone must decide between 16x and 4x. The last row has an offline mode below the
    // real-time one, which shows that the higher of the two is not simply taken.
    const Case cases[] = {
        { Oversampling::x16, same, false, Oversampling::x16 },
        { Oversampling::x4, tw::indexOf (Oversampling::x16), true, Oversampling::x16 },
        { Oversampling::x4, tw::indexOf (Oversampling::x16), false, Oversampling::x4 },
        { Oversampling::x8, tw::indexOf (Oversampling::x4), true, Oversampling::x4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << tw::factorOf (c.realtime) << "x, offline " << c.offline << ", "
                                         << (c.offlineHost ? "offline host" : "real-time host"));
        auto plugin = loaded ({ c.realtime, c.offline }, c.offlineHost);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (run (*plugin, [] (std::size_t) {}), engineIn (c.runs));
    }

    // Changed between blocks while the sine runs: no step beyond the steady output's own.
    auto plugin = loaded ({}, false);
    ASSERT_NE (plugin, nullptr);
    const Oversampling sequence[] = { Oversampling::x16, Oversampling::x8, Oversampling::x4 };
    const auto switched = run (*plugin, [&] (std::size_t start) {
        // With blocks of 256, the start lands exactly on the multiples of 4096. The requests are
        // 16x at 4096, 8x at 8192 and 4x at 12288; from 16384 on the quotient exceeds the three
        // entries and nothing more is changed.
        if (start > 0 && start % 4096 == 0 && start / 4096 <= std::size (sequence))
        {
            std::string error;
            EXPECT_TRUE (varnelo::hosting::setOversamplingSettings (*plugin, { sequence[start / 4096 - 1], same }, error));
        }
    });
    const auto steadyOutput = engineIn (Oversampling::x4);
    // The largest jump between neighbouring samples. The first 2000 samples are left out as the
    // start-up, and the steady figure stops at 4096, where the first change is made in the other
    // run; that stretch still holds over 40 periods of the sine.
    double steady = 0.0, largest = 0.0;
    for (std::size_t i = 2000; i < 4096; ++i)
        steady = std::max (steady, static_cast<double> (std::abs (steadyOutput[0][i] - steadyOutput[0][i - 1])));
    for (std::size_t i = 2000; i < frames; ++i)
        largest = std::max (largest, static_cast<double> (std::abs (switched[0][i] - switched[0][i - 1])));
    EXPECT_GT (steady, 0.0);
    EXPECT_LE (largest, 1.001 * steady);
    // Without this, a plug-in that ignored the changes would pass the step check above.
    EXPECT_NE (switched, steadyOutput);

    // No dip: every sample lies among the three modes' steady outputs, and every 1 ms window (one
    // period of the sine) keeps the steady level, within a few parts in 1e5 (the modes differ by their
    // aliases); a fade through silence would take the whole level.
    const std::vector<std::vector<std::vector<float>>> modes { steadyOutput, engineIn (Oversampling::x8),
                                                               engineIn (Oversampling::x16) };
    // 48 samples at 48 kHz, exactly one period of the 1 kHz sine, so the RMS does not depend on
    // where in the period the window ends.
    const auto window = static_cast<std::size_t> (rate / 1000.0);
    // The RMS of samples [end - window, end) of a channel.
    const auto rmsBefore = [window] (const std::vector<float>& x, std::size_t end) {
        // The end must be at least one window into the signal, as the start is an unsigned
        // difference. The callers pass 2048 or more.
        double power = 0.0;
        for (std::size_t i = end - window; i < end; ++i)
            power += static_cast<double> (x[i]) * x[i];
        return std::sqrt (power / static_cast<double> (window));
    };
    const double steadyRms = rmsBefore (steadyOutput[0], 2000 + window);
    double outside = 0.0, worstLevel = 0.0;
    for (std::size_t i = 2000; i < frames; ++i)
    {
        // The lowest and highest of the three steady outputs at this sample. Comparing at equal
        // indices relies on the modes having the same delay; a shift of even one sample would
        // widen the band and weaken the check.
        float lo = modes[0][0][i], hi = lo;
        for (const auto& mode : modes)
        {
            lo = std::min (lo, mode[0][i]);
            hi = std::max (hi, mode[0][i]);
        }
        // A sample inside the band gives two values of zero or less, so the maximum stays put.
        // With a band of 0.50 to 0.51 and a sample of 0.52 they are -0.02 and 0.01, and 0.01
        // counts.
        outside = std::max (
            { outside, static_cast<double> (lo - switched[0][i]), static_cast<double> (switched[0][i] - hi) });
        // Waits until the window lies wholly after the first 2000 samples, so the start-up does
        // not enter the level.
        if (i >= 2000 + window)
            worstLevel = std::max (worstLevel,
                                   std::abs (rmsBefore (switched[0], i) / rmsBefore (steadyOutput[0], i) - 1.0));
    }
    // The distance is measured against the steady RMS, so the limit of 1e-4 is 80 dB below the
    // signal however loud the output is.
    EXPECT_LT (outside, 1e-4 * steadyRms);
    EXPECT_LT (worstLevel, 1e-4);
    std::printf ("through the bundle: furthest outside the steady outputs %.1e, 1 ms level off the steady %.1e\n",
                 outside / steadyRms, worstLevel);
}
