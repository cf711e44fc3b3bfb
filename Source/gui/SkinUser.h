// Held by every processor: the first starts decoding the editor's images in the background, so that
// they are ready when an editor opens; when the last goes, an unfinished decoding stops.
#pragma once

namespace twgui
{
class SkinUser
{
public:
    SkinUser();
    ~SkinUser();

    SkinUser (const SkinUser&) = delete;
    SkinUser& operator= (const SkinUser&) = delete;
};
} // namespace twgui
