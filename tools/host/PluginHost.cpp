/*
 * Turns a plug-in bundle on disk into a hosted instance and lets callers address its parameters by
 * string ID and by the text they show. A caller starts with loadBundle, can then choose channels
 * and oversampling, and calls prepare to get a settled latency. Parameter work runs from
 * findParameter, which maps an ID to the hosted object, to setParameterFromText, which turns typed
 * text into a normalised value. Nothing is kept here between calls: all lasting state lives in the
 * instance. Failures come back as null or false, in several functions with a reason in the error
 * argument.
 */
#include "PluginHost.h"

#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstaudioprocessor.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstcomponent.h>

namespace varnelo::hosting
{

namespace
{
// What a user types and what a parameter shows are compared without case and spaces, so that
// "7.5ips", "7.5 IPS" and "7.5 ips" are one choice.
juce::String squashed (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" \t");
}

bool holdsDigit (const juce::String& text)
{
    return text.containsAnyOf ("0123456789");
}

// A choice text may be typed without its unit: "15" picks "15 ips", but "1" does not.
bool namesChoice (const juce::String& typed, const juce::String& shown)
{
    const auto a = squashed (typed);
    const auto b = squashed (shown);
    // Blank input must stop here, or it would equal a label that is itself blank.
    if (a.isEmpty())
        return false;
    if (a == b)
        return true;
    // Only typed text with a digit may match as a prefix, so "o" picks neither "On" nor "Off".
    if (! holdsDigit (a) || ! b.startsWith (a))
        return false;
    // The character after the prefix shows whether the number was typed whole. Against "15ips",
    // "15" is followed by 'i' and matches, while "1" is followed by '5' and does not; "7" against
    // "7.5ips" meets the '.' and fails too. The equality test above has already returned for texts
    // of equal length, so this index lies inside b.
    const auto next = b[a.length()];
    return ! (juce::CharacterFunctions::isDigit (next) || next == '.');
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    if (! bundle.exists())
    {
        error = "plug-in bundle not found: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    // Points into found, which owns the descriptions, so found has to stay alive until the
    // instance is created.
    const juce::PluginDescription* effect = nullptr;
    for (const auto* description : found)
        if (! description->isInstrument)
        {
            effect = description;
            break;
        }

    // Null covers both a bundle that gave no descriptions and one that holds only instruments.
    if (effect == nullptr)
    {
        error = "the plug-in bundle does not load: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String reason;
    auto instance = format.createInstanceFromDescription (*effect, sampleRate, blockSize, reason);
    if (instance == nullptr)
    {
        // The framework's reason may span lines; only its first is kept, so that the error stays
        // on one line.
        error = "the plug-in in " + bundle.getFullPathName() + " cannot be created"
                + (reason.isNotEmpty() ? ": " + reason.upToFirstOccurrenceOf ("\n", false, false) : juce::String());
        return nullptr;
    }
    return instance;
}

juce::uint32 vst3ParameterNumber (const juce::String& parameterId) noexcept
{
    // The hash is signed, so it is made unsigned before the mask: -1 becomes 0xffffffff and then
    // 0x7fffffff.
    return static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& parameterId)
{
    // The bypass switch is numbered by its own four-character code, not by the hash rule.
    if (parameterId == kBypassId)
        return plugin.getBypassParameter();

    // Hosted parameters carry their number as decimal text, so the hash is compared in that form.
    // The bypass parameter is skipped in the loop, so an ID whose hash equals its number cannot
    // return it.
    const auto number = juce::String (vst3ParameterNumber (parameterId));
    for (auto* parameter : plugin.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == number && parameter != plugin.getBypassParameter())
                return parameter;
    return nullptr;
}

juce::String parameterIdOf (juce::AudioPluginInstance& plugin, const juce::AudioProcessorParameter& parameter)
{
    // Inverts findParameter by trying each known ID and comparing addresses, so the parameter must
    // belong to this very instance; one from another instance gives an empty ID.
    for (const auto* id : kParameterIds)
        if (findParameter (plugin, id) == &parameter)
            return id;
    return {};
}

juce::StringArray choiceTexts (const juce::AudioProcessorParameter& parameter)
{
    juce::StringArray texts;
    const int steps = parameter.getNumSteps();
    // A continuous parameter reports the framework's default of 0x7fffffff steps.
    if (! parameter.isDiscrete() || steps < 2 || steps > 64)
        return texts;
    // Spreads the steps evenly over 0 to 1: three steps are read at 0, 0.5 and 1. The check above
    // leaves at least two steps, so the divisor is never zero.
    for (int k = 0; k < steps; ++k)
        texts.add (parameter.getText (static_cast<float> (k) / static_cast<float> (steps - 1), 128));
    return texts;
}

bool setParameterFromText (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error)
{
    const auto choices = choiceTexts (parameter);
    if (! choices.isEmpty())
    {
        // The first matching label wins. Its index is turned back into a value by the same
        // division choiceTexts used, so the value set is the one that label was read at.
        for (int k = 0; k < choices.size(); ++k)
            if (namesChoice (text, choices[k]))
            {
                parameter.setValue (static_cast<float> (k) / static_cast<float> (choices.size() - 1));
                return true;
            }
        error = "'" + text + "' is not a value of " + parameter.getName (64)
                + " (one of: " + choices.joinIntoString (", ") + ")";
        return false;
    }

    // The plug-in reads any text without a number as 0, which would silently zero the setting.
    if (! holdsDigit (text))
    {
        error = "'" + text + "' is not a number for " + parameter.getName (64) + " (for example "
                + parameter.getText (parameter.getDefaultValue(), 128) + ")";
        return false;
    }
    parameter.setValue (juce::jlimit (0.0f, 1.0f, parameter.getValueForText (text)));
    return true;
}

bool setChannels (juce::AudioPluginInstance& plugin, int channels)
{
    if (channels != 1 && channels != 2)
        return false;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return plugin.setBusesLayout (layout);
}

int processorLatency (juce::AudioPluginInstance& plugin)
{
    // Asks the VST3 component for its processor interface. A successful queryInterface hands over
    // a reference, which release gives back once the latency is read.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            Steinberg::Vst::IAudioProcessor* processor = nullptr;
            if (component != nullptr
                && component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor))
                       == Steinberg::kResultOk
                && processor != nullptr)
            {
                latency = static_cast<int> (processor->getLatencySamples());
                processor->release();
            }
        }

        // Stays negative when no VST3 processor answered, which selects the host's figure below; a
        // reported latency of 0 still counts as an answer.
        int latency = -1;
    } visitor;

    plugin.getExtensions (visitor);
    return visitor.latency >= 0 ? visitor.latency : plugin.getLatencySamples();
}

int prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    const int latency = processorLatency (plugin);
    // Counts nominal pumping time, at most 500 rounds of 10 ms. If the two figures never agree,
    // the processor's own is returned all the same.
    for (int waited = 0; plugin.getLatencySamples() != latency && waited < 5000; waited += 10)
        pumpMessages (10);
    return latency;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The hosted instance's state keeps the component's block in base64 under "IComponent": the plug-in's
// own block (magic, length, XML text, zero byte), then whatever the framework's VST3 layer appends,
// which goes back as it was.
bool setOversamplingSettings (juce::AudioPluginInstance& plugin, const tw::OversamplingSettings& settings,
                              std::string& error)
{
    // Set first so that both early returns share it; cleared only once the new state has been
    // handed over.
    error = "the plug-in's saved state is not one the oversampling can be set in";
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(),
                                                              static_cast<int> (hostState.getSize()));
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock block;
    // Nine bytes is the least a block can have: eight of header and the closing zero.
    if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()) || block.getSize() < 9)
        return false;
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto length = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    const auto own = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // The length comes from the block itself, so it is checked before the tail is located with it.
    // With a length of 100 the tail starts at byte 109, and a block of exactly 109 bytes has an
    // empty tail.
    if (own == nullptr || 8 + length + 1 > block.getSize())
        return false;

    // Both keys go first because a default setting is saved as no attribute at all; an old value
    // would otherwise survive.
    own->removeAttribute (tw::kRealtimeOversamplingKey);
    own->removeAttribute (tw::kOfflineOversamplingKey);
    tw::forEachSavedSetting (settings, [&] (const char* key, std::string_view name) {
        own->setAttribute (key, juce::String (std::string (name)));
    });
    // copyXmlToBinary writes a new header, length and closing zero, so only the bytes after the
    // old zero are appended. They are read from block, which must stay unchanged until then.
    juce::MemoryBlock rebuilt;
    juce::AudioProcessor::copyXmlToBinary (*own, rebuilt);
    rebuilt.append (bytes + 8 + length + 1, block.getSize() - (8 + length + 1));
    // The old text has to go, since addTextElement adds to what is there and the two base64
    // strings would run together. component belongs to head, so this edits the state written out
    // next.
    component->deleteAllTextElements();
    component->addTextElement (rebuilt.toBase64Encoding());
    juce::MemoryBlock newState;
    juce::AudioProcessor::copyXmlToBinary (*head, newState);
    plugin.setStateInformation (newState.getData(), static_cast<int> (newState.getSize()));
    error.clear();
    return true;
}

} // namespace varnelo::hosting
