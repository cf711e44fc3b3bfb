// The panel's look and its widgets, one header per family under gui/: palette, layout and typeface;
// the decoded images; the knobs and their look-and-feel; the lamp-button binding; meters and lamps;
// lamp buttons and switches; the tape deck; the faceplate; the oversampling button. Every widget decides on each paint
// between photographic mode (the panel photograph decoded) and vector mode.
#pragma once

#include "gui/ChoiceButtons.h"
#include "gui/Faceplate.h"
#include "gui/Knobs.h"
#include "gui/LayerCache.h"
#include "gui/Meters.h"
#include "gui/OversamplingMenu.h"
#include "gui/Panel.h"
#include "gui/Skin.h"
#include "gui/Switches.h"
#include "gui/TapeDeck.h"
