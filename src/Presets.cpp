#include "Presets.h"

#include "FactoryPresets.h"
#include "ParameterTable.h"

namespace Presets
{

const std::vector<Preset>& getFactoryPresets()
{
    static const std::vector<Preset> presets = []
    {
        std::vector<Preset> made;

        for (const auto& p : factoryValues)
            made.push_back ({ p.name, { { Params::freq.id, p.freq }, { Params::amount.id, p.amount }, { Params::mix.id, p.mix } } });

        return made;
    }();

    return presets;
}

} // namespace Presets
