// The plug-in's saved state as hosts hand it back: the framework's binary wrapper around an XML text
// of one root element with a PARAM child per parameter. The reader refuses what the framework's own
// parser would misread, loop on or read past, and what would not be saved again as restored.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace saved_state
{
// The tree's type, and the root element name of every saved state.
inline const juce::Identifier rootType { "Varnelo" };

// Child elements and their attributes, as the parameter tree writes them.
inline const juce::Identifier paramType { "PARAM" };
inline const juce::Identifier idAttribute { "id" };
inline const juce::Identifier valueAttribute { "value" };

// The tree a saved block holds, exponents bounded (values that are no number are left for the caller:
// see replaceNonNumbers); an invalid tree when the
// block is refused: not the framework's wrapper around plain, well-formed UTF-8 XML of this plug-in's
// root element, or naming a parameter or an attribute twice.
juce::ValueTree read (const void* data, int sizeInBytes);

// Every child's value that is no number (NaN) set to 0. The processor first gives the children it
// connects to a parameter the value that parameter holds.
void replaceNonNumbers (juce::ValueTree& tree);

// Whether the tree has a child for the parameter.
bool namesParameter (const juce::ValueTree& tree, const juce::String& id);

// Whether the tree reads back the same after being written as XML and read again.
bool survivesWriting (const juce::ValueTree& tree);
} // namespace saved_state
