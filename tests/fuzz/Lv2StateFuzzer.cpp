// Feeds arbitrary saved state to the LV2 plug-in's restore, through its
// descriptor as a host calls it: a host's retrieve serves each key the
// plug-in asks for with fuzzed presence, type, size and bytes (wrong types,
// wrong sizes, text with no terminator, damaged base-64, huge declared
// sizes). Then a few runs over noise must give finite, bounded output, and
// what the plug-in saves again must be finite values in range.
//
// Input: for each key, in the order the plug-in may ask for them, a control
// byte (bit 0: present; bits 1-3: the type given), two bytes of length, then
// that many bytes (fewer if the input ends). The retrieve hands out exactly
// the bytes it has: a host never lies about a value's size.

#include "Identity.h"
#include "model/ParameterTable.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor (uint32_t index);

namespace
{
    struct Host
    {
        static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
        {
            auto& ids = static_cast<Host*> (h)->ids;
            return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
        }

        LV2_URID id (const std::string& uri) { return map (this, uri.c_str()); }

        std::map<std::string, LV2_URID> ids;
        LV2_URID_Map mapFeature { this, map };
    };

    struct Entry
    {
        uint32_t type = 0;
        std::vector<uint8_t> bytes;
    };

    struct Served
    {
        std::map<uint32_t, Entry> entries;

        static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            auto& entries = static_cast<Served*> (h)->entries;
            const auto found = entries.find (key);

            if (found == entries.end())
                return nullptr;

            *size = found->second.bytes.size();
            *type = found->second.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // A value of no bytes still needs an address.
            return found->second.bytes.empty() ? (const void*) &found->second : found->second.bytes.data();
        }
    };

    bool storedInRange (Host& host, const void* value, size_t size, uint32_t type, uint32_t key)
    {
        if (type != host.id (LV2_ATOM__Float) || size != sizeof (float))
            return false;

        float v;
        std::memcpy (&v, value, sizeof v);

        for (const auto& entry : Params::table)
            if (key == host.id (std::string (Lv2Identity::heldValueKeyPrefix) + entry.id))
                return std::isfinite (v) && v >= entry.minimum && v <= entry.maximum;

        return false;
    }
}

namespace
{
    /** Text in JUCE's own base-64 ("<size>.<digits>", six bits a digit, least
        significant first), as the earlier build stored its state.
    */
    std::string juceBase64 (const std::vector<uint8_t>& bytes)
    {
        static constexpr char digits[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        std::string text = std::to_string (bytes.size()) + ".";

        for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
        {
            int value = 0;

            for (int b = 0; b < 6 && bit + (size_t) b < bytes.size() * 8; ++b)
                value |= ((bytes[(bit + (size_t) b) / 8] >> ((bit + (size_t) b) % 8)) & 1) << b;

            text += digits[value];
        }

        return text;
    }

    void appendEntry (std::string& input, bool present, int type, const std::string& bytes)
    {
        input += (char) ((present ? 1 : 0) | type << 1);
        input += (char) (bytes.size() & 0xff);
        input += (char) (bytes.size() >> 8);
        input += bytes;
    }

    /** Seeds: each state block the tests keep, as the earlier build's text,
        and a program number.
    */
    void writeSeeds (const std::string& corpus)
    {
        int n = 0;

        for (const auto* name : { "aggressive-edited-bypassed", "fresh", "program-2-presence", "program-5-subtle" })
        {
            std::string path = std::string (GLIMRA_STATE_BLOCKS_DIR) + "/" + name + ".state";
            std::vector<uint8_t> block;

            if (auto* f = std::fopen (path.c_str(), "rb"))
            {
                for (int c; (c = std::fgetc (f)) != EOF;)
                    block.push_back ((uint8_t) c);

                std::fclose (f);
            }

            std::string input;
            appendEntry (input, false, 1, {});
            appendEntry (input, true, 0, juceBase64 (block) + '\0');

            if (auto* out = std::fopen ((corpus + "/seed-" + std::to_string (++n)).c_str(), "wb"))
            {
                std::fwrite (input.data(), 1, input.size(), out);
                std::fclose (out);
            }
        }

        const int32_t program = 3;
        std::string input;
        appendEntry (input, true, 1, std::string (reinterpret_cast<const char*> (&program), sizeof program));

        if (auto* out = std::fopen ((corpus + "/seed-program").c_str(), "wb"))
        {
            std::fwrite (input.data(), 1, input.size(), out);
            std::fclose (out);
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // An empty corpus folder is seeded.
    for (int i = 1; i < *argc; ++i)
    {
        const std::string arg ((*argv)[i]);

        if (arg.empty() || arg[0] == '-')
            continue;

        std::error_code error;

        if (std::filesystem::is_directory (arg, error) && std::filesystem::is_empty (arg, error))
            writeSeeds (arg);
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Host host;
    static const auto* descriptor = lv2_descriptor (0);
    static const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));

    std::vector<std::string> keys { Lv2Identity::legacyProgramKey, Lv2Identity::legacyStateKey };

    for (const auto& entry : Params::table)
        keys.push_back (std::string (Lv2Identity::heldValueKeyPrefix) + entry.id);

    const uint32_t types[] { host.id (LV2_ATOM__String), host.id (LV2_ATOM__Int), host.id (LV2_ATOM__Float),
                             host.id (LV2_ATOM__Double), host.id (LV2_ATOM__Chunk), 0, 12345, host.id (LV2_ATOM__Bool) };

    Served served;
    size_t at = 0;

    for (const auto& key : keys)
    {
        if (at + 3 > size)
            break;

        const auto control = data[at];
        const auto length = std::min<size_t> ((size_t) data[at + 1] | (size_t) data[at + 2] << 8, size - at - 3);
        at += 3;

        if ((control & 1) != 0)
            served.entries[host.id (key)] = { types[(control >> 1) & 7], std::vector<uint8_t> (data + at, data + at + length) };

        at += length;
    }

    const LV2_Feature map { LV2_URID__map, &host.mapFeature };
    const LV2_Feature* features[] { &map, nullptr };
    auto* instance = descriptor->instantiate (descriptor, 48000.0, "", features);

    if (instance == nullptr)
        std::abort();

    if (state->restore (instance, Served::retrieve, &served, 0, features) != LV2_STATE_SUCCESS)
        std::abort();

    // What it saves again: only values it holds, each finite and in range.
    struct Stored
    {
        Host* host;
        bool allInRange = true;
    } stored { &host };
    state->save (
        instance, [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
        auto& s = *static_cast<Stored*> (h);
        s.allInRange = s.allInRange && storedInRange (*s.host, value, size, type, key);
        return LV2_STATE_SUCCESS; },
        &stored, 0, features);

    if (! stored.allInRange)
        std::abort();

    // A few runs over noise at the ports' defaults: the held values play.
    std::vector<float> audio[4] { std::vector<float> (256), std::vector<float> (256), std::vector<float> (256), std::vector<float> (256) };
    float controls[6] { 3000.0f, 40.0f, 35.0f, 0.0f, 1.0f, 0.0f };
    std::minstd_rand random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (uint32_t port = 0; port < 4; ++port)
        descriptor->connect_port (instance, port, audio[port].data());

    for (uint32_t port = 4; port < 10; ++port)
        descriptor->connect_port (instance, port, &controls[port - 4]);

    descriptor->activate (instance);

    for (int run = 0; run < 4; ++run)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (auto& s : audio[ch])
                s = noise (random);

        descriptor->run (instance, 256);

        for (int ch = 2; ch < 4; ++ch)
            for (const auto s : audio[ch])
                if (! std::isfinite (s) || std::abs (s) > 4.0f)
                    std::abort();

        if (! (controls[3] >= 0.0f && controls[3] <= 8.0f && controls[5] >= 0.0f && controls[5] <= 8.0f))
            std::abort();
    }

    descriptor->deactivate (instance);
    descriptor->cleanup (instance);
    return 0;
}
