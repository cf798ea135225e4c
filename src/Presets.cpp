/*
 * Expands the compact factory value rows into named presets with id-keyed values, built once on
 * first use.
 */
#include "Presets.h"

#include "model/FactoryPresets.h"
#include "model/ParameterTable.h"

namespace Presets
{

    const std::vector<Preset>& getFactoryPresets()
    {
        static const std::vector<Preset> presets = []
        {
            std::vector<Preset> made;

            for (const auto& preset : factoryValues)
            {
                Preset p { preset.name, {} };

                // Value i is paired with table entry i's id, so the value columns must follow the
                // table's order.
                for (std::size_t i = 0; i < preset.values.size(); ++i)
                    p.values.emplace_back (Params::table[i].id, preset.values[i]);

                made.push_back (std::move (p));
            }

            return made;
        }();

        return presets;
    }

} // namespace Presets
