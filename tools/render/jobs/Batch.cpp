#include "Batch.h"

#include "Interruption.h"
#include "TemporaryFile.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{
    const juce::String audioPatterns = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac";

    /** The output of an input found in a folder: the same path below the output folder, as WAV. */
    juce::File outputFor (const juce::String& relativePath, const juce::File& folder)
    {
        return folder.getChildFile (relativePath).withFileExtension (".wav");
    }

    /** The audio files in a folder and its sub-folders, by path, leaving out
        hidden files (an unfinished output among them) and the output folder.
    */
    juce::Array<juce::File> audioFilesIn (const juce::File& folder, const juce::File& outputFolder)
    {
        juce::Array<juce::File> found;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, audioPatterns,
                                                                juce::File::findFiles | juce::File::ignoreHiddenFiles))
        {
            const auto& file = entry.getFile();

            if (! isUnfinishedOutput (file) && ! file.isAChildOf (outputFolder))
                found.add (file);
        }

        found.sort();
        return found;
    }

    juce::File resolved (const juce::File& file)
    {
        return file.exists() ? juce::File (file.getLinkedTarget()) : file;
    }

    juce::int64 weightOf (const RenderJob& job)
    {
        return std::max<juce::int64> (1, job.input.getSize());
    }
}

bool isBatch (const RenderOptions& options)
{
    return options.inputs.size() > 1 || options.inputs.getFirst().isDirectory() || options.output.isDirectory();
}

bool planBatch (const RenderOptions& options, std::vector<std::unique_ptr<RenderJob>>& jobs, juce::String& error)
{
    if (! options.output.isDirectory())
    {
        error = "the output folder " + options.output.getFullPathName() + " does not exist";
        return false;
    }

    if (options.spectrum != juce::File() || options.stateOut != juce::File())
    {
        error = "--spectrum and --save-state take a single input file";
        return false;
    }

    struct Planned
    {
        juce::File input;
        juce::String relativePath;
    };
    std::vector<Planned> files;

    for (const auto& input : options.inputs)
    {
        if (! input.isDirectory())
        {
            files.push_back ({ input, input.getFileName() }); // a missing file fails on its own, by name
            continue;
        }

        const auto found = audioFilesIn (input, options.output);

        if (found.isEmpty())
        {
            error = "no WAV, AIFF or FLAC files in " + input.getFullPathName();
            return false;
        }

        for (const auto& file : found)
            files.push_back ({ file, file.getRelativePathFrom (input) });
    }

    std::map<juce::String, juce::File> claimed;

    for (const auto& [file, relativePath] : files)
    {
        const auto output = outputFor (relativePath, options.output);
        const auto key = resolved (output).getFullPathName();

        if (resolved (file) == resolved (output))
        {
            error = "the output would overwrite the input: " + output.getFullPathName();
            return false;
        }

        if (const auto other = claimed.find (key); other != claimed.end())
        {
            error = other->second.getFullPathName() + " and " + file.getFullPathName() + " would both be written to "
                    + output.getFullPathName();
            return false;
        }

        claimed.emplace (key, file);
        auto job = std::make_unique<RenderJob> (file, output);
        job->name = relativePath;
        job->skipped = options.skipExisting && output.existsAsFile();

        if (job->skipped)
            removeStaleTemporaries (output.getParentDirectory()); // what a killed run left
        jobs.push_back (std::move (job));
    }

    return true;
}

int runBatch (const RenderOptions& options, std::vector<std::unique_ptr<RenderJob>>& jobs,
              const std::function<void (double, int)>& progress)
{
    struct Running
    {
        RenderJob* job;
        size_t slot;
        std::thread thread;
        std::atomic<bool> finished { false };
    };

    const auto workers = (size_t) (options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    std::vector<PluginSlot> slots (workers);
    std::vector<size_t> freeSlots;

    for (size_t i = workers; i > 0; --i)
        freeSlots.push_back (i - 1);

    juce::int64 totalWeight = 0, finishedWeight = 0;

    for (const auto& job : jobs)
        totalWeight += weightOf (*job);

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::unique_ptr<Running>> running;
    size_t next = 0;
    int filesDone = 0;

    const auto report = [&]
    {
        if (! progress)
            return;

        auto done = (double) finishedWeight;

        for (const auto& r : running)
            done += (double) weightOf (*r->job) * r->job->progress.load();

        progress (done / (double) totalWeight, filesDone);
    };

    const auto setAside = [&] (RenderJob& job)
    {
        finishedWeight += weightOf (job);
        ++filesDone;
    };

    while (next < jobs.size() || ! running.empty())
    {
        // Plug-ins are readied here, on the message thread; the audio goes through on the job's thread.
        while (! freeSlots.empty() && next < jobs.size())
        {
            auto& job = *jobs[next++];

            if (job.skipped)
            {
                setAside (job);
                continue;
            }

            if (interruption::requested())
            {
                job.error = "not started: interrupted";
                setAside (job);
                continue;
            }

            const auto slot = freeSlots.back();

            if (! job.output.getParentDirectory().createDirectory() || ! job.prepare (options, slots[slot]))
            {
                if (job.error.isEmpty())
                    job.error = "cannot create the folder " + job.output.getParentDirectory().getFullPathName();

                setAside (job);
                continue;
            }

            freeSlots.pop_back();
            auto r = std::make_unique<Running>();
            r->job = &job;
            r->slot = slot;
            r->thread = std::thread ([&options, &mutex, &wake, r = r.get()]
                                     {
                r->job->render (options);
                const std::lock_guard lock (mutex);
                r->finished = true;
                wake.notify_all(); });
            running.push_back (std::move (r));
        }

        {
            std::unique_lock lock (mutex);
            wake.wait_for (lock, std::chrono::milliseconds (100), [&]
                           { return std::any_of (running.begin(), running.end(), [] (const auto& r)
                                                 { return r->finished.load(); }); });
        }

        for (auto it = running.begin(); it != running.end();)
        {
            if (! (*it)->finished)
            {
                ++it;
                continue;
            }

            (*it)->thread.join();
            setAside (*(*it)->job);
            freeSlots.push_back ((*it)->slot);
            it = running.erase (it);
        }

        report();
    }

    auto loads = 0;

    for (const auto& slot : slots)
        loads += slot.loads;

    return loads;
}

juce::String batchTable (const std::vector<std::unique_ptr<RenderJob>>& jobs, bool withLoudness)
{
    auto nameWidth = 4;

    for (const auto& job : jobs)
        nameWidth = std::max (nameWidth, job->name.length() + 2);

    const auto db = [] (double v)
    { return formatDecibels (v).paddedRight (' ', 10); };
    juce::String text;
    text << juce::String ("file").paddedRight (' ', nameWidth) << "length      in peak   out peak  out RMS   "
         << (withLoudness ? "in LUFS   out LUFS  in dBTP   out dBTP  " : "") << "added     speed     result\n";

    auto failures = 0, skipped = 0;

    for (const auto& jobPointer : jobs)
    {
        const auto& job = *jobPointer;
        text << job.name.paddedRight (' ', nameWidth);

        if (job.skipped)
        {
            ++skipped;
            text << "skipped: " << job.output.getFileName() << " is already there\n";
            continue;
        }

        if (! job.succeeded)
        {
            ++failures;
            text << "FAILED: " << job.error << "\n";
            continue;
        }

        const auto& s = job.summary;
        juce::StringArray notes;

        if (job.warnings.isEmpty())
            notes.add ("ok");

        const auto clipping = s.clippingWarning().isNotEmpty();

        if (s.clippedSamples > 0)
            notes.add ("clipped " + juce::String (s.clippedSamples) + (s.clippedSamples == 1 ? " sample" : " samples"));

        if (s.interSampleOvers > 0)
            notes.add ("over 0 dBTP in " + juce::String (s.interSampleOvers) + " ms");

        if (job.warnings.size() > (clipping ? 1 : 0))
            notes.add ("damaged input, see warning");

        text << formatDuration (s.seconds()).paddedRight (' ', 12) << db (s.input.peakDb) << db (s.output.peakDb)
             << db (s.output.rmsDb);

        if (withLoudness)
            text << db (s.inputLoudness.integratedLufs) << db (s.outputLoudness.integratedLufs)
                 << db (s.inputLoudness.truePeakDb) << db (s.outputLoudness.truePeakDb);

        text << formatGain (s.addedAboveCornerDb).paddedRight (' ', 10)
             << (juce::String (juce::roundToInt (s.realtimeFactor)) + "x").paddedRight (' ', 10)
             << notes.joinIntoString (", ") << "\n";
    }

    const auto attempted = (int) jobs.size() - skipped;
    text << "\n"
         << juce::String (attempted - failures) << " of " << juce::String (attempted) << " files rendered"
         << (failures > 0 ? ", " + juce::String (failures) + " failed" : juce::String())
         << (skipped > 0 ? ", " + juce::String (skipped) + " skipped (already there)" : juce::String()) << "\n";
    return text;
}
