/*
 * Shows the current oversampling settings on a button and lets a popup menu change them. A click
 * builds the menu from the stored settings, and the chosen item's ID is turned back into settings,
 * which are shown and then passed to onChange. menuFor and chosen share one numbering of items and
 * must be changed together.
 */
#include "gui/OversamplingMenu.h"

#include "gui/Drawing.h"
#include "gui/Panel.h"

namespace twgui
{
using namespace drawing;

namespace
{
// Menu item IDs: the playback choices from 1, the offline ones from 101 ("same" first).
constexpr int realtimeItems = 1;
// The playback IDs stay below this one only while there are at most 100 choices. 0 is left unused
// because JUCE reports it for a dismissed menu.
constexpr int offlineItems = 101;

juce::String textOf (std::string_view name)
{
    // Goes through std::string because a string_view need not end in a null character.
    return juce::String (std::string (name));
}
} // namespace

OversamplingButton::OversamplingButton() : juce::Button ("Oversampling") {}

OversamplingButton::~OversamplingButton() = default;

// Does not call onChange, so the owner can pass in settings without having them reported back.
void OversamplingButton::show (const tw::OversamplingSettings& next)
{
    if (next.realtime == settings.realtime && next.offline == settings.offline)
        return;
    settings = next;
    repaint();
}

juce::String OversamplingButton::label() const
{
    auto text = "OVERSAMPLING " + textOf (tw::nameOf (settings.realtime));
    if (settings.offline != tw::OversamplingSettings::sameAsRealtime)
        text << ", OFFLINE " << textOf (tw::offlineName (settings.offline));
    return text;
}

juce::PopupMenu OversamplingButton::menuFor (const tw::OversamplingSettings& s)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Playback");
    for (int i = 0; i < tw::kNumOversamplings; ++i)
        menu.addItem (realtimeItems + i, textOf (tw::kOversamplingNames[i]), true, tw::indexOf (s.realtime) == i);
    menu.addSectionHeader ("Offline rendering");
    menu.addItem (offlineItems, "Same as playback", true, s.offline == tw::OversamplingSettings::sameAsRealtime);
    // The extra 1 steps over the "same" item: offline choice 2 has ID 104.
    for (int i = 0; i < tw::kNumOversamplings; ++i)
        menu.addItem (offlineItems + 1 + i, textOf (tw::kOversamplingNames[i]), true, s.offline == i);
    return menu;
}

// Undoes menuFor's numbering and changes only one of the two settings. Item 3 picks playback
// choice 2, and item 103 gives offline 103 - 101 - 1 = 1. An ID outside both ranges leaves the
// settings as they were.
tw::OversamplingSettings OversamplingButton::chosen (const tw::OversamplingSettings& s, int itemId)
{
    auto next = s;
    if (itemId >= realtimeItems && itemId < realtimeItems + tw::kNumOversamplings)
        next.realtime = tw::oversamplingOf (itemId - realtimeItems);
    else if (itemId == offlineItems)
        next.offline = tw::OversamplingSettings::sameAsRealtime;
    else if (itemId > offlineItems && itemId <= offlineItems + tw::kNumOversamplings)
        next.offline = itemId - offlineItems - 1;
    return next;
}

void OversamplingButton::clicked()
{
    // The call returns at once and the answer comes later, when the button may already be deleted;
    // the SafePointer is then null.
    menuFor (settings).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                      [safe = juce::Component::SafePointer<OversamplingButton> (this)] (int item) {
                                          if (safe == nullptr || item == 0)
                                              return;
                                          // Starts from the settings held now, not those at the
                                          // time of the click, so a show made while the menu was
                                          // open is kept.
                                          const auto next = chosen (safe->settings, item);
                                          // Comes before onChange, so that the callback already
                                          // finds the new settings in shown.
                                          safe->show (next);
                                          // Calling an empty std::function would throw.
                                          if (safe->onChange)
                                              safe->onChange (next);
                                      });
}

// The same in both drawing modes: small dim letters in a faint outline on the header's black, a
// little brighter under the mouse or with the keyboard's focus.
void OversamplingButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    // Half a unit in, so that the one-unit outline is not cut off at the button's bounds.
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    const bool lit = isMouseOver || isButtonDown || hasKeyboardFocus (false);
    // Pressed is brightest, hover or focus fainter, and at rest the fill is invisible.
    g.setColour (juce::Colours::white.withAlpha (isButtonDown ? 0.16f : (lit ? 0.1f : 0.0f)));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.3f : 0.14f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    g.setColour (lit ? colours::label : colours::dimLabel);
    g.setFont (font (textHeight, true));
    drawText (g, label(), r.reduced (textMargin, 0.0f), juce::Justification::centred);
}
} // namespace twgui
