/*
 * Saves and restores the controls and the chosen preset as a value tree. write emits a root tree
 * holding the version and the program, then one PARAM child per control holding its id and value.
 * read hands the bytes to ValueTreeBytes::walk with a Reader, which checks the shape as the walk
 * goes, keeps the first reason for refusal and fills a Contents. read then decides from the walk's
 * result, that reason and the version. Controls the bytes do not name keep their defaults.
 */
#include "ClapState.h"

#include "model/FactoryPresets.h"
#include "model/ValueTreeBytes.h"
#include "model/ValueTreeWriter.h"

#include <cmath>

namespace ClapState
{

    namespace
    {
        constexpr const char* rootType = "GlimraClap";
        constexpr const char* paramType = "PARAM";

        /** Gathers a state while the bounded walk reads it; any doubt is a reason. */
        class Reader final : public ValueTreeBytes::Visitor
        {
        public:
            void beginTree (int depth, std::string_view type) override
            {
                // Each PARAM child starts with an empty param, so an id or value from one child
                // never carries into the next.
                if (depth == 0 && type != rootType)
                    fail ("it is not a state of this plug-in");
                else if (depth == 1 && type == paramType)
                    param = {};
                else if (depth > 1)
                    fail ("it holds more than a state of this plug-in does");
            }

            void property (int depth, std::string_view name, const ValueTreeBytes::Value& value) override
            {
                if (depth == 0)
                {
                    const auto number = value.number();

                    // Only a whole number counts as a version, clamped to [-1, 1e6] so the int
                    // cast cannot overflow. For example, 1.5 gives -1 (refused as "no version"),
                    // and 3 gives 3 (refused as newer).
                    if (name == "version")
                        savedVersion = number.has_value() && *number == std::floor (*number) ? (int) std::fmax (-1.0, std::fmin (*number, 1.0e6)) : -1;
                    else if (name == "program" && number.has_value())
                        contents.program = *number >= 0.0 && *number < (double) Presets::factoryValues.size() ? (int) *number : -1;
                }
                else if (depth == 1)
                {
                    if (name == "id")
                        param.id = value.text();
                    else if (name == "value")
                        param.value = value.number();
                }
            }

            void endTree (int depth) override
            {
                if (depth != 1 || ! param.id.has_value())
                    return;

                // The string_view is copied into a std::string because indexOf takes a
                // null-terminated string.
                const auto index = ClapParameters::indexOf (std::string (*param.id).c_str());

                // A control this build does not know, from a later one, is passed over.
                if (! index.has_value())
                    return;

                // A value that is missing, NaN or infinite refuses the whole state. Finite values
                // are clamped to the control's range.
                if (! param.value.has_value() || ! std::isfinite (*param.value))
                    fail ("a control's value is not a number");
                else
                    contents.values[*index] = ClapParameters::clamp (*index, *param.value);
            }

            // Only the first reason is kept, so later failures do not hide the cause.
            void fail (const char* why)
            {
                if (reason.empty())
                    reason = why;
            }

            Contents contents;
            int savedVersion = -1;
            std::string reason;

        private:
            struct
            {
                std::optional<std::string_view> id;
                std::optional<double> value;
            } param;
        };
    }

    std::string write (const Contents& contents)
    {
        ValueTreeWriter out;
        // The 2 matches the two properties that follow. The PARAM trees below do the same with id
        // and value.
        out.beginTree (rootType, 2);
        out.property ("version", (std::int32_t) version);
        out.property ("program", (std::int32_t) contents.program);
        out.children ((int) ClapParameters::count);

        for (std::size_t i = 0; i < ClapParameters::count; ++i)
        {
            out.beginTree (paramType, 2);
            out.property ("id", std::string_view (ClapParameters::idOf (i)));
            out.property ("value", contents.values[i]);
            out.children (0);
        }

        return out.bytes();
    }

    std::optional<Contents> read (const void* data, std::size_t size, std::string& reason)
    {
        Reader reader;

        // The order decides which reason is reported: a failure in the walk or in the Reader comes
        // before any version check.
        if (size == 0)
            reason = "the state is empty";
        else if (! ValueTreeBytes::walk (data, size, reader))
            reason = reader.reason.empty() ? "it is not a state of this plug-in (damaged or of another kind)" : reader.reason;
        else if (! reader.reason.empty())
            reason = reader.reason;
        else if (reader.savedVersion < 1)
            reason = "it carries no version";
        else if (reader.savedVersion > version)
            reason = "it was saved by a newer version of the plug-in";
        else
            return reader.contents;

        return std::nullopt;
    }
}
