// The plug-in's view in a Windows host window (Windows only): see EditorView.cpp.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <string>

namespace editor_view
{
// Opens the edit controller's view of a fresh instance the way a Windows DAW does, runs audio beside it, resizes,
// captures and checks what it paints, closes it and opens it once more. Captures are written to folder as PNG;
// referenceFolder (may be empty) holds the Linux screenshot tool's pictures of the same panel.
void checkEditor (Steinberg::IPluginFactory* factory, const Steinberg::TUID componentId, const std::string& folder,
                  const std::string& referenceFolder);
} // namespace editor_view
