// The processor's parameter tree runs a timer and posts messages, so every plug-in test binary
// starts the framework's message system once (no window and no display are needed).
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class JuceEnvironment : public testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace
