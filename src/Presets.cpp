#include "Presets.h"

namespace Presets
{

const std::vector<Preset>& getFactoryPresets()
{
    static const std::vector<Preset> presets {
        { "Air",        { { "freq", 8000.0f },  { "amount", 35.0f }, { "mix", 30.0f } } },
        { "Presence",   { { "freq", 4000.0f },  { "amount", 45.0f }, { "mix", 35.0f } } },
        { "Sheen",      { { "freq", 10000.0f }, { "amount", 30.0f }, { "mix", 25.0f } } },
        { "Aggressive", { { "freq", 3000.0f },  { "amount", 70.0f }, { "mix", 45.0f } } },
        { "Subtle",     { { "freq", 6000.0f },  { "amount", 25.0f }, { "mix", 20.0f } } },
    };

    return presets;
}

} // namespace Presets
