// Hosts call the plug-in from many threads at once: state restored on a background thread while
// blocks are processed and the editor is open, parameters written from several threads during
// processing, sixteen instances processing side by side with eight editors open, and editors opened
// and closed while audio runs. The test suite runs this file once more under ThreadSanitizer, which
// fails it on any data race; here it checks that nothing is lost: every parameter, in the audio
// thread's view, the saved state and the open editor, ends where the last write put it.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace editor_test;

namespace
{
// ThreadSanitizer slows the software renderer some fifty times; under it the same paths run through
// fewer windows.
#if defined(__SANITIZE_THREAD__)
constexpr int kEditorOpenings = 6;
#else
constexpr int kEditorOpenings = 50;
#endif

// Every parameter of the table, by ID.
const auto kIds = [] {
    std::array<const char*, tw::kNumParameters> ids {};
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = tw::kParameters[i].id;
    return ids;
}();

std::map<std::string, float> plainValues (TapewellProcessor& processor)
{
    std::map<std::string, float> values;
    for (const auto* id : kIds)
        values[id] = plainValue (processor, id);
    return values;
}

// A random grid value for every parameter, as plain values.
std::map<std::string, float> randomGridValues (TapewellProcessor& processor, std::mt19937& random)
{
    std::map<std::string, float> values;
    for (const auto* id : kIds)
    {
        auto& p = parameter (processor, id);
        const auto& range = p.getNormalisableRange();
        const int points = static_cast<int> (std::lround ((range.end - range.start) / range.interval)) + 1;
        values[id] = range.start + range.interval * static_cast<float> (random() % static_cast<std::uint32_t> (points));
    }
    return values;
}

void setAll (TapewellProcessor& processor, const std::map<std::string, float>& values)
{
    for (const auto& [id, value] : values)
        automate (processor, id, value);
}

juce::MemoryBlock saveState (TapewellProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

std::map<std::string, float> storedValues (const juce::MemoryBlock& block)
{
    std::map<std::string, float> values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
        for (const auto* child : xml->getChildIterator())
            values[child->getStringAttribute ("id").toStdString()] = static_cast<float> (
                child->getDoubleAttribute ("value"));
    return values;
}

// What the editor's controls show, as plain values in the parameters' units.
std::map<std::string, float> shownValues (const TapewellEditor& editor)
{
    std::map<std::string, float> values;
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        values[tw::kParameters[i].id] = shownValue (editor, static_cast<tw::ParameterIndex> (i));
    return values;
}

bool near (const std::map<std::string, float>& a, const std::map<std::string, float>& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [id, value] : a)
        if (b.count (id) == 0 || std::abs (b.at (id) - value) > 1e-4f)
            return false;
    return true;
}

std::string describe (const std::map<std::string, float>& values)
{
    std::string text;
    for (const auto& [id, value] : values)
        text += id + "=" + std::to_string (value) + " ";
    return text;
}

// An audio thread for one processor: blocks of its own size until stopped, counting bad samples.
class AudioThread
{
public:
    AudioThread (TapewellProcessor& p, int blockSize, std::uint32_t seed)
        : processor (p), thread ([this, blockSize, seed] { run (blockSize, seed); })
    {}

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<long> badSamples { 0 };

private:
    void run (int blockSize, std::uint32_t seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, noise (random));
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 4.0f)
                        ++badSamples;
            ++blocks;
            // A host's audio thread waits for the device between blocks; this leaves the others room.
            std::this_thread::yield();
        }
    }

    TapewellProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

// An editor opened as a host opens it: through the processor, on the desktop, visible.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (TapewellProcessor& processor, int x = 20)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->setTopLeftPosition (x, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    return editor;
}

// Runs the message loop while `work` runs on a thread of its own, so that the editor's timer, the
// attachments' async updates and the parameter tree's timer interleave with it.
template <typename Work> bool runBesideMessageLoop (Work work, int timeoutMilliseconds = 120000)
{
    std::atomic<bool> finished { false };
    std::thread worker ([&] {
        work();
        finished = true;
    });
    const bool done = pumpMessagesUntil ([&] { return finished.load(); }, timeoutMilliseconds);
    worker.join();
    return done;
}
} // namespace

TEST (Threading, StateRestoredOnABackgroundThreadWhileAudioRunsAndTheEditorIsOpen)
{
    constexpr std::uint32_t seed = 31u;
    std::mt19937 random (seed);
    TapewellProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::vector<juce::MemoryBlock> states;
    std::vector<std::map<std::string, float>> values;
    for (int k = 0; k < 4; ++k)
    {
        TapewellProcessor source;
        values.push_back (randomGridValues (source, random));
        setAll (source, values.back());
        states.push_back (saveState (source));
    }

    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (processor, 256, seed);

    constexpr int restores = 24;
    ASSERT_TRUE (runBesideMessageLoop ([&] {
        for (int k = 0; k < restores; ++k)
        {
            const auto& state = states[static_cast<std::size_t> (k % 4)];
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            // A host saves now and then too; a save must never tear a restore apart.
            if (k % 5 == 0)
                saveState (processor);
        }
    }));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return audio.blocks.load() > 20; }));
    audio.stop();

    const auto& last = values[(restores - 1) % 4];
    EXPECT_EQ (audio.badSamples.load(), 0);
    EXPECT_TRUE (near (plainValues (processor), last))
        << "seed " << seed << "\nwanted " << describe (last) << "\nhas    " << describe (plainValues (processor));
    EXPECT_TRUE (near (storedValues (saveState (processor)), last));
    auto& open = dynamic_cast<TapewellEditor&> (*editor);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return near (shownValues (open), last); }))
        << "the editor shows " << describe (shownValues (open));
}

TEST (Threading, ParameterWritesFromSeveralThreadsEndWhereTheLastWritePutThem)
{
    // Four host threads write every parameter at random while audio runs; then each writes a final
    // value into the parameters it owns (every fourth), all at once. Those values must be what the
    // audio thread reads, what a save stores and what the editor shows.
    constexpr std::uint32_t seed = 77u;
    constexpr int writers = 4, racingWrites = 400;
    TapewellProcessor processor;
    processor.prepareToPlay (44100.0, 128);
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (processor, 128, seed);

    std::map<std::string, float> last;
    {
        std::mt19937 random (seed);
        last = randomGridValues (processor, random);
    }

    ASSERT_TRUE (runBesideMessageLoop ([&] {
        std::vector<std::thread> threads;
        std::atomic<int> racing { writers };
        for (int w = 0; w < writers; ++w)
            threads.emplace_back ([&, w] {
                std::mt19937 random (seed + static_cast<std::uint32_t> (w) + 1u);
                for (int k = 0; k < racingWrites; ++k)
                    parameter (processor, kIds[random() % std::size (kIds)])
                        .setValueNotifyingHost (static_cast<float> (random() % 1001u) / 1000.0f);
                --racing;
                while (racing.load() > 0)
                    std::this_thread::yield();
                for (std::size_t i = static_cast<std::size_t> (w); i < std::size (kIds); i += writers)
                    automate (processor, kIds[i], last.at (kIds[i]));
            });
        for (auto& t : threads)
            t.join();
    }));
    audio.stop();

    EXPECT_EQ (audio.badSamples.load(), 0);
    EXPECT_TRUE (near (plainValues (processor), last))
        << "wanted " << describe (last) << "\nhas    " << describe (plainValues (processor));
    EXPECT_TRUE (near (storedValues (saveState (processor)), last));
    auto& open = dynamic_cast<TapewellEditor&> (*editor);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return near (shownValues (open), last); }))
        << "the editor shows " << describe (shownValues (open));
}

TEST (Threading, SixteenInstancesProcessAtOnceEightWithEditorsAndShareNothing)
{
    // Instances share nothing but the decoded skin: two groups with their own settings, each instance
    // on an audio thread of its own fed the same audio, must give exactly the same output within a
    // group however the threads interleave.
    constexpr int instances = 16, withEditors = 8, blocks = 60, blockSize = 256;
    std::vector<std::unique_ptr<TapewellProcessor>> processors;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
    std::mt19937 random (5u);
    const auto groupA = randomGridValues (*std::make_unique<TapewellProcessor>(), random);
    const auto groupB = randomGridValues (*std::make_unique<TapewellProcessor>(), random);
    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (std::make_unique<TapewellProcessor>());
        setAll (*processors.back(), i % 2 == 0 ? groupA : groupB);
        processors.back()->prepareToPlay (i % 2 == 0 ? 48000.0 : 96000.0, blockSize);
        if (i < withEditors)
        {
            editors.push_back (openEditor (*processors.back(), 20 + 40 * i));
            ASSERT_NE (editors.back(), nullptr);
        }
    }

    std::vector<std::vector<float>> outputs (instances, std::vector<float> (2 * blocks * blockSize));
    ASSERT_TRUE (runBesideMessageLoop ([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < instances; ++i)
            threads.emplace_back ([&, i] {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                auto& out = outputs[static_cast<std::size_t> (i)];
                for (int k = 0; k < blocks; ++k)
                {
                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < blockSize; ++s)
                            buffer.setSample (
                                c, s, 0.6f * std::sin (0.01f * static_cast<float> ((k * blockSize + s) * (c + 1))));
                    processors[static_cast<std::size_t> (i)]->processBlock (buffer, midi);
                    for (int c = 0; c < 2; ++c)
                        std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize,
                                   out.begin() + (2 * k + c) * blockSize);
                    std::this_thread::yield();
                }
            });
        for (auto& t : threads)
            t.join();
    }));

    for (int i = 0; i < instances; ++i)
    {
        SCOPED_TRACE ("instance " + std::to_string (i));
        const auto& out = outputs[static_cast<std::size_t> (i)];
        EXPECT_EQ (processors[static_cast<std::size_t> (i)]->blockCounter.load(), blocks);
        EXPECT_TRUE (
            std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= 4.0f; }));
        if (i >= 2)
        {
            EXPECT_TRUE (out == outputs[static_cast<std::size_t> (i % 2)]) << "differs from instance " << i % 2;
        }
        EXPECT_TRUE (near (plainValues (*processors[static_cast<std::size_t> (i)]), i % 2 == 0 ? groupA : groupB));
    }
    EXPECT_FALSE (outputs[0] == outputs[1]);

    editors.clear();
    for (int i = 0; i < instances; ++i)
        EXPECT_EQ (processors[static_cast<std::size_t> (i)]->getActiveEditor(), nullptr);
}

TEST (Threading, EditorsOpenAndCloseFiftyTimesWhileAudioRuns)
{
    TapewellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    AudioThread audio (processor, 512, 9u);

    for (int opening = 0; opening < kEditorOpenings; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        // Long enough for the window to be shown and its timer to read the meters at least once.
        auto& open = dynamic_cast<TapewellEditor&> (*editor);
        const int blocksBefore = audio.blocks.load();
        EXPECT_TRUE (pumpMessagesUntil (
            [&] { return audio.blocks.load() > blocksBefore && open.getAnimation().lastTickTime > 0.0; }));
        // Half the windows are followed by the next one without a message delivered in between.
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        if (opening % 2 == 1)
            pumpMessages (5);
    }
    const int blocksAtEnd = audio.blocks.load();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return audio.blocks.load() > blocksAtEnd; }));
    audio.stop();
    EXPECT_EQ (audio.badSamples.load(), 0);
    EXPECT_GT (audio.blocks.load(), kEditorOpenings);
}
