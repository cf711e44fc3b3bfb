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

// The framework keeps an element's attributes and a tree's properties in lists that it searches on
// every addition, so reading a state into a tree and writing it back cost time in the square of the
// attributes per element: 60,000 of them on one element (a 650 KB state) took 8.6 s on the host's
// thread, and as long again on every later save. It also adds every attribute and element name it has
// not seen before to one sorted list for the whole process, which costs time in the square of the
// distinct names. An element of ours has two attributes ("id" and "value"), a state of ours 14
// elements, 26 attributes and fewer than 1,000 bytes of text; a block beyond these bounds is refused
// before anything parses it. They leave a wide margin for what a later version may add and keep the
// largest accepted state to milliseconds.
inline constexpr int kMostAttributesPerElement = 64;
inline constexpr int kMostAttributes = 4096;                 // in the whole state
inline constexpr int kMostElements = 1024;                   // the root included
inline constexpr std::size_t kLargestStateText = 256 * 1024; // bytes of XML text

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
