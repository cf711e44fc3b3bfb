// Compiled by the tests only, never linked: a factory preset row of OFFSET values more than the table has
// parameters. The build must refuse every length but the table's, with the message that says why (tests/presets/CMakeLists.txt).
#include "shared/FactoryPresets.h"

#include <cstddef>
#include <utility>

namespace
{
template <std::size_t... I> constexpr tw::FactoryPreset rowOf (std::index_sequence<I...>)
{
    return { "Row", "Test", "A row of the wrong length", { (static_cast<void> (I), 0.0f)... } };
}

[[maybe_unused]] constexpr auto row = rowOf (std::make_index_sequence<tw::kNumParameters + (OFFSET)> {});
} // namespace
