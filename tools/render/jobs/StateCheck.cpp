/*
 * Validates saved plug-in state bytes in three formats with bounded, non-recursive code. The VST3
 * check reads a binary header, then walks a fixed two-level XML shape with Scanner, decoding just
 * enough JUCE base64 from IComponent to compare its leading type name. The LV2 check caps bracket
 * nesting, then streams the Turtle through serd with callbacks that fill an Lv2Statements record
 * and flag non-absolute IRIs, judging the result only after the reader is freed. The CLAP check
 * compares the leading type and walks the tree bytes. guessKind labels the bytes for refusal
 * messages.
 */
#include "StateCheck.h"

#include "model/ValueTreeBytes.h"

#include <serd/serd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>

namespace statecheck
{
    namespace
    {
        constexpr std::uint32_t xmlMagic = 0x21324356; // JUCE's copyXmlToBinary: "VC2!" little-endian
        constexpr std::string_view treeType { "PARAMETERS\0", 11 }; // the plug-in's saved tree starts with its type
        constexpr std::string_view clapTreeType { "GlimraClap\0", 11 }; // and the CLAP's with its own

        // Assembles the value lowest byte first whatever the machine's byte order; the caller must
        // have checked that four bytes are there.
        std::uint32_t littleEndian32 (const unsigned char* p)
        {
            return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
        }

        /** A cursor over the XML text, which never looks past its end. */
        struct Scanner
        {
            std::string_view text;
            // Offset of the next unread character; take and skipSpace only move it forward, never
            // past the text's size.
            std::size_t at = 0;

            void skipSpace()
            {
                while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
                    ++at;
            }

            // Matches at the cursor without skipping space; substr clamps at the end, so a
            // remainder shorter than expected fails to match and the cursor stays put.
            bool take (std::string_view expected)
            {
                if (text.substr (at, expected.size()) != expected)
                    return false;

                at += expected.size();
                return true;
            }
        };

        /** JUCE's base64 alphabet (MemoryBlock::toBase64Encoding), '.' first. */
        int base64Value (char c)
        {
            // A character's position here is its six-bit value, 0 to 63; anything not listed gives
            // -1.
            static constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
            const auto position = alphabet.find (c);
            return position == std::string_view::npos ? -1 : (int) position;
        }

        /** Checks "SIZE.CHARS" as JUCE writes it: JUCE's reader allocates
            SIZE bytes whatever follows, so SIZE must be what CHARS hold.
            Decodes the first bytes into start.
        */
        std::string checkBase64 (std::string_view text, std::string& start)
        {
            const auto dot = text.find ('.');

            // The count must be one to seven digits: no digits, no dot or a non-digit is refused,
            // and seven digits keep the number below ten million, so stoul cannot overflow and
            // bytes * 8 stays small.
            if (dot == 0 || dot == std::string_view::npos || dot > 7
                || ! std::all_of (text.begin(), text.begin() + (std::ptrdiff_t) dot, [] (char c)
                                  { return c >= '0' && c <= '9'; }))
                return "its data is not JUCE base64 (a byte count, '.', then the characters)";

            const auto bytes = (std::size_t) std::stoul (std::string (text.substr (0, dot)));
            const auto chars = text.substr (dot + 1);

            // Each character carries six bits, so SIZE bytes need SIZE*8/6 characters rounded up:
            // 11 bytes give (88 + 5) / 6 = 15, 3 bytes give 29 / 6 = 4.
            if (chars.size() != (bytes * 8 + 5) / 6)
                return "its data declares " + std::to_string (bytes) + " bytes but holds " + std::to_string (chars.size()) + " characters";

            // Bits go in six at a time from the lowest, as MemoryBlock::setBitRange puts them.
            std::uint32_t bits = 0;
            int held = 0;

            for (const auto c : chars)
            {
                const auto value = base64Value (c);

                if (value < 0)
                    return "its data holds a character that is not JUCE base64";

                // The first character fills bits 0 to 5, the second bits 6 to 11; with 12 bits
                // held one byte comes out and 4 bits wait for the next character.
                bits |= (std::uint32_t) value << held;
                held += 6;

                // Only as many bytes as the tree type's length are decoded; the rest of the text
                // is checked for its alphabet only.
                while (held >= 8 && start.size() < treeType.size())
                {
                    start.push_back ((char) (bits & 0xff));
                    bits >>= 8;
                    held -= 8;
                }

                // Once start is full nothing more is decoded, and clearing keeps held from growing
                // to 32 or more, where the shift would no longer be defined.
                if (start.size() == treeType.size())
                    held = 0, bits = 0;
            }

            return {};
        }

        /** One element holding only base64 text: <NAME>TEXT</NAME>. */
        std::string readElement (Scanner& xml, std::string& name, std::string& start)
        {
            // At most one tag matches at the cursor; name stays empty when neither does.
            for (const auto* candidate : { "IComponent", "IEditController" })
                if (xml.take ("<" + std::string (candidate) + ">"))
                    name = candidate;

            if (name.empty())
                return "an element other than IComponent or IEditController";

            // The data runs to the next '<', which must open exactly the matching closing tag, so
            // any nested element or other markup is refused.
            const auto end = xml.text.find ('<', xml.at);

            if (end == std::string_view::npos)
                return name + " is not closed";

            const auto text = xml.text.substr (xml.at, end - xml.at);
            xml.at = end;

            if (! xml.take ("</" + name + ">"))
                return name + " holds more than its data";

            if (const auto problem = checkBase64 (text, start); ! problem.empty())
                return name + ": " + problem;

            return {};
        }
    }

    // Tests in order: the VST3 magic, then LV2 markers in at most the first 4096 bytes, then the
    // CLAP tree type at the start; the first match wins, and an empty string means none did.
    std::string guessKind (const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);

        if (size >= 4 && littleEndian32 (bytes) == xmlMagic)
            return "a VST3 state";

        const std::string_view text (static_cast<const char*> (data), std::min<std::size_t> (size, 4096));

        if (text.find ("@prefix") != std::string_view::npos || text.find ("lv2") != std::string_view::npos)
            return "an LV2 state (Turtle)";

        if (text.substr (0, clapTreeType.size()) == clapTreeType)
            return "a CLAP state";

        return {};
    }

    std::string checkClapState (const void* data, std::size_t size)
    {
        // Shorter input gives a shorter view, which cannot equal the full type, so it is refused
        // here.
        const std::string_view start (static_cast<const char*> (data), std::min (size, clapTreeType.size()));

        if (start != clapTreeType)
            return "it does not start as the CLAP's saved state does";

        ValueTreeBytes::Visitor ignored;

        // The visitor acts on nothing: only whether the walk succeeds over these bytes matters.
        if (! ValueTreeBytes::walk (data, size, ignored))
            return "it is damaged (not one complete saved tree)";

        return {};
    }

    std::string checkVst3State (const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);

        // At least nine bytes are needed: the magic, the four-byte length, and some XML.
        if (size <= 8 || littleEndian32 (bytes) != xmlMagic)
            return "it does not start as a VST3 state saved by JUCE's host does";

        const auto length = (std::size_t) littleEndian32 (bytes + 4);

        // size is above 8 here, so size - 8 cannot wrap, and bytes past the declared length are
        // never read. Example: size 100 allows a length of 1 to 92, and 93 is refused.
        if (length == 0 || length > size - 8)
            return "its header declares " + std::to_string (length) + " bytes of XML but " + std::to_string (size - 8) + " follow";

        // Nothing but the one shape --save-state writes, so JUCE's recursive
        // parser sees two levels of elements at most.
        Scanner xml { std::string_view (reinterpret_cast<const char*> (bytes + 8), length) };
        xml.skipSpace();

        // An optional XML declaration may come first; a '<' inside it is refused, so no element
        // can hide before its closing "?>".
        if (xml.take ("<?xml"))
        {
            const auto end = xml.text.find ("?>", xml.at);

            if (end == std::string_view::npos || xml.text.substr (xml.at, end - xml.at).find ('<') != std::string_view::npos)
                return "its XML declaration is not closed";

            xml.at = end + 2;
            xml.skipSpace();
        }

        if (! xml.take ("<VST3PluginState>"))
            return "its XML is not a VST3PluginState element";

        // Element names read so far, so each of the two kinds may appear at most once, in either
        // order.
        std::set<std::string> seen;
        std::string componentStart;

        // Each turn either meets the closing tag or consumes one element; readElement reports
        // anything else, so the loop cannot stall.
        for (;;)
        {
            xml.skipSpace();

            if (xml.take ("</VST3PluginState>"))
                break;

            std::string name, start;

            if (const auto problem = readElement (xml, name, start); ! problem.empty())
                return "its VST3PluginState holds " + problem;

            if (! seen.insert (name).second)
                return "its VST3PluginState holds two " + name + " elements";

            // Only the IComponent's decoded start is kept; an IEditController's is decoded and
            // dropped.
            if (name == "IComponent")
                componentStart = start;
        }

        xml.skipSpace();

        // Only whitespace may follow the closing tag, or a NUL at that point.
        if (xml.at != xml.text.size() && ! (xml.text[xml.at] == '\0'))
            return "something follows its VST3PluginState element";

        // IEditController is optional, IComponent is not.
        if (seen.count ("IComponent") == 0)
            return "it holds no IComponent state";

        // The comparison includes the type's trailing NUL, so a decoded start that is shorter or
        // differs is refused.
        if (componentStart != treeType)
            return "its IComponent state is not QEL GLIMRA's (another plug-in's state?)";

        return {};
    }

    namespace
    {
        // Written in angle brackets, the form nodeText gives an absolute IRI, so they compare
        // directly with its results.
        const std::string rdfType = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>",
                          presetClass = "<http://lv2plug.in/ns/ext/presets#Preset>",
                          appliesTo = "<http://lv2plug.in/ns/lv2core#appliesTo>";

        /** What serd reads, as lilv's model would hold it. */
        struct Lv2Statements
        {
            // Holds the prefixes registered while reading, used to expand prefixed names.
            SerdEnv* env = nullptr;
            // Each subject stated to be a preset, as nodeText writes it; being a set, a repeated
            // statement counts once.
            std::set<std::string> presets;
            std::set<std::pair<std::string, std::string>> applies; // subject, plug-in
            // error keeps serd's first message; unsafe keeps the latest reason a node or directive
            // was refused. Both are judged after the parse.
            std::string error, unsafe;
        };

        /** A node as text marked with its kind (<uri>, _:blank, "literal"),
            a prefixed name expanded and a relative URI resolved as lilv's model does.
        */
        std::string nodeText (const SerdEnv* env, const SerdNode* node)
        {
            if (node == nullptr)
                return {};

            // A node's bytes as a string, empty when it has no buffer.
            const auto raw = [] (const SerdNode& n)
            { return n.buf != nullptr ? std::string (reinterpret_cast<const char*> (n.buf), n.n_bytes) : std::string(); };

            switch (node->type)
            {
                case SERD_CURIE:
                {
                    // serd returns a new node the caller owns, so it is freed once copied.
                    auto expanded = serd_env_expand_node (env, node);
                    const auto text = "<" + raw (expanded) + ">";
                    serd_node_free (&expanded);
                    return text;
                }
                case SERD_URI:
                {
                    // An IRI with a scheme is already absolute and kept as written.
                    if (serd_uri_string_has_scheme (node->buf))
                        return "<" + raw (*node) + ">";

                    SerdURI base;
                    serd_env_get_base_uri (env, &base);
                    auto absolute = serd_node_new_uri_from_node (node, &base, nullptr);
                    const auto text = "<" + raw (absolute) + ">";
                    serd_node_free (&absolute);
                    return text;
                }
                case SERD_BLANK: return "_:" + raw (*node);
                // A literal gets only an opening quote, enough to keep it from ever equalling an
                // IRI's or blank node's text.
                case SERD_LITERAL: return "\"" + raw (*node);
                case SERD_NOTHING: break;
            }

            return {};
        }

        /** serd 0.30.10 writes a byte past its buffer when it resolves some
            IRIs against a base (serd_uri_string_length leaves out an empty
            authority's "//" and an empty query's "?"; found by fuzzing), and
            lilv resolves a base directive and every relative IRI with it. A
            state with either is refused, and this check resolves none.
        */
        bool isRelative (const SerdNode* node)
        {
            return node != nullptr && node->type == SERD_URI && ! serd_uri_string_has_scheme (node->buf);
        }

        // Records the directive and lets reading continue; the base is never given to the
        // environment, and the refusal comes once the parse is over.
        SerdStatus onBase (void* handle, const SerdNode*)
        {
            static_cast<Lv2Statements*> (handle)->unsafe = "a base directive";
            return SERD_SUCCESS;
        }

        SerdStatus onPrefix (void* handle, const SerdNode* name, const SerdNode* uri)
        {
            auto& read = *static_cast<Lv2Statements*> (handle);

            // A relative prefix is not registered, so names using it are never expanded against
            // it.
            if (isRelative (uri))
            {
                read.unsafe = "a prefix that is not an absolute IRI";
                return SERD_SUCCESS;
            }

            // Registered so that later prefixed names expand to full IRIs.
            return serd_env_set_prefix (read.env, name, uri);
        }

        SerdStatus onStatement (void* handle, SerdStatementFlags, const SerdNode* graph, const SerdNode* subject,
                                const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype, const SerdNode*)
        {
            auto& read = *static_cast<Lv2Statements*> (handle);

            // One non-absolute node sets the reason and skips the statement; later statements are
            // still read, and the state is refused afterwards.
            for (const auto* node : { graph, subject, predicate, object, datatype })
                if (isRelative (node))
                {
                    read.unsafe = "an IRI that is not absolute";
                    return SERD_SUCCESS;
                }
            const auto verb = nodeText (read.env, predicate);

            // Example: with the rdf and pset prefixes set, rdf:type and pset:Preset expand to the
            // texts in rdfType and presetClass, so the subject is recorded as a preset.
            if (verb == rdfType && nodeText (read.env, object) == presetClass)
                read.presets.insert (nodeText (read.env, subject));
            else if (verb == appliesTo)
                read.applies.insert ({ nodeText (read.env, subject), nodeText (read.env, object) });

            return SERD_SUCCESS;
        }

        SerdStatus onError (void* handle, const SerdError* error)
        {
            auto& read = *static_cast<Lv2Statements*> (handle);

            // Only the first message is kept, formatted into at most 255 characters, with trailing
            // newlines trimmed so it reads inside the refusal's parentheses.
            if (read.error.empty())
            {
                char text[256];
                std::vsnprintf (text, sizeof (text), error->fmt, *error->args);
                read.error = "line " + std::to_string (error->line) + ": " + text;

                while (! read.error.empty() && read.error.back() == '\n')
                    read.error.pop_back();
            }

            return SERD_SUCCESS;
        }
    }

    // Refuses in order: too many brackets, a parse error, a non-absolute IRI or a base, a preset
    // count other than one, then a preset that names another plug-in or none.
    std::string checkLv2State (const void* data, std::size_t size, const std::string& pluginUri)
    {
        // lilv reads the text up to its first NUL, as a C string.
        const auto* bytes = static_cast<const char*> (data);
        // Bytes after the first NUL are left out of every later check.
        const std::string text (bytes, std::find (bytes, bytes + size, '\0'));

        // serd's reader recurses into each [ ] and ( ): however the Turtle
        // is read, it cannot nest deeper than it has brackets. A saved state
        // holds one for each port and one for the plug-in's own state.
        constexpr auto mostBrackets = 256;

        // Brackets are counted anywhere, inside literals too, so the count bounds nesting from
        // above: 256 in all passes, 257 is refused.
        if (std::count (text.begin(), text.end(), '[') + std::count (text.begin(), text.end(), '(') > mostBrackets)
            return "it holds more than " + std::to_string (mostBrackets) + " brackets, more than any state of the plug-in";

        Lv2Statements read;
        SerdNode base = SERD_NODE_NULL;
        read.env = serd_env_new (&base);

        // The prefixes lilv defines before reading a state.
        const std::pair<const char*, const char*> prefixes[] {
            { "atom", "http://lv2plug.in/ns/ext/atom#" },
            { "lv2", "http://lv2plug.in/ns/lv2core#" },
            { "pset", "http://lv2plug.in/ns/ext/presets#" },
            { "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#" },
            { "rdfs", "http://www.w3.org/2000/01/rdf-schema#" },
            { "state", "http://lv2plug.in/ns/ext/state#" },
            { "xsd", "http://www.w3.org/2001/XMLSchema#" },
        };

        // Set before reading, so a state may use these prefixes without declaring them.
        for (const auto& [name, uri] : prefixes)
            serd_env_set_prefix_from_strings (read.env, reinterpret_cast<const std::uint8_t*> (name), reinterpret_cast<const std::uint8_t*> (uri));

        // No end sink: the check needs only directives, statements and errors.
        auto* reader = serd_reader_new (SERD_TURTLE, &read, nullptr, onBase, onPrefix, onStatement, nullptr);
        serd_reader_set_error_sink (reader, onError, &read);
        const auto status = serd_reader_read_string (reader, reinterpret_cast<const std::uint8_t*> (text.c_str()));
        serd_reader_free (reader);
        // Both are freed before judging, since everything needed was copied into strings.
        serd_env_free (read.env);

        // A failing status without a recorded message falls back to serd's text for that status.
        if (status != SERD_SUCCESS || ! read.error.empty())
            return "it is not Turtle an LV2 host can read (" + (read.error.empty() ? std::string (reinterpret_cast<const char*> (serd_strerror (status))) : read.error) + ")";

        if (! read.unsafe.empty())
            return "it holds " + read.unsafe + " (a saved state names everything by absolute IRIs)";

        // Exactly one preset subject is taken; none and several get different reasons.
        if (read.presets.size() != 1)
            return read.presets.empty() ? "it holds no LV2 preset (nothing is a pset:Preset)"
                                        : "it holds " + std::to_string (read.presets.size()) + " LV2 presets, not one";

        const auto& preset = *read.presets.begin();
        auto appliesToPlugin = false;

        // Every appliesTo of the preset must name pluginUri; one naming another plug-in refuses
        // the state even when another names this one. Statements about other subjects are ignored.
        for (const auto& [subject, plugin] : read.applies)
        {
            if (subject != preset)
                continue;

            // Wrapped in angle brackets to match nodeText's form for an IRI.
            if (plugin != "<" + pluginUri + ">")
                return "it is a preset of another plug-in (" + plugin + ")";

            appliesToPlugin = true;
        }

        if (! appliesToPlugin)
            return "its preset does not say which plug-in it applies to (no lv2:appliesTo)";

        return {};
    }
}
