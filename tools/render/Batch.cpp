/*
 * Turns input files and folders into render jobs, one WAV per input in the output folder, runs
 * them several at a time, and prints a table of results. planBatch expands folders, rejects
 * outputs that would collide or overwrite an input, and fills jobs. runBatch prepares each job on
 * the calling thread and renders it on a thread of its own, with at most options.jobs (or one per
 * CPU) running. Progress is weighted by input file size.
 */
#include "Batch.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{
    const juce::String audioPatterns = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac";

    juce::File outputFor (const juce::File& input, const juce::File& folder)
    {
        // Only the name without extension is kept, so a.flac and a.wav in one batch both map to
        // a.wav, which planBatch rejects.
        return folder.getChildFile (input.getFileNameWithoutExtension() + ".wav");
    }

    juce::File resolved (const juce::File& file)
    {
        // Links are followed only for files that exist; an output not yet written keeps its own
        // path.
        return file.exists() ? juce::File (file.getLinkedTarget()) : file;
    }

    juce::int64 weightOf (const RenderJob& job)
    {
        // Weights are byte sizes with a floor of 1, so an empty or missing input still counts and
        // a non-empty batch never divides progress by zero.
        return std::max<juce::int64> (1, job.input.getSize());
    }
}

bool isBatch (const RenderOptions& options)
{
    // One input that is a plain file, with an output that is not a folder, is a single render;
    // anything else is a batch.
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

    juce::Array<juce::File> files;

    for (const auto& input : options.inputs)
    {
        if (! input.isDirectory())
        {
            files.add (input);   // a missing file fails on its own, by name
            continue;
        }

        auto found = input.findChildFiles (juce::File::findFiles, false, audioPatterns);
        // Sorted so that jobs, and the table, follow a fixed order of names.
        found.sort();

        if (found.isEmpty())
        {
            error = "no WAV, AIFF or FLAC files in " + input.getFullPathName();
            return false;
        }

        files.addArray (found);
    }

    std::map<juce::String, juce::File> claimed;

    for (const auto& file : files)
    {
        const auto output = outputFor (file, options.output);
        const auto key = resolved (output).getFullPathName();

        // Example: /a/x.wav rendered into the folder /a would be written to /a/x.wav, the input
        // itself.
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
        jobs.push_back (std::make_unique<RenderJob> (file, output));
    }

    return true;
}

void runBatch (const RenderOptions& options, std::vector<std::unique_ptr<RenderJob>>& jobs,
               const std::function<void (double, int)>& progress)
{
    struct Running
    {
        RenderJob* job;
        std::thread thread;
        std::atomic<bool> finished { false };
    };

    const auto slots = (size_t) (options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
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

        // Finished jobs count in full, running ones by the fraction each reports times its weight.
        // Example: weights 100 and 300, the first done and the second at 0.5, give (100 + 150) /
        // 400 = 0.625.
        auto done = (double) finishedWeight;

        for (const auto& r : running)
            done += (double) weightOf (*r->job) * r->job->progress.load();

        progress (done / (double) totalWeight, filesDone);
    };

    while (next < jobs.size() || ! running.empty())
    {
        // Plug-ins are made here, on the message thread; the audio goes through on the job's thread.
        while (running.size() < slots && next < jobs.size())
        {
            auto& job = *jobs[next++];

            // A job that fails to prepare counts as done at once and takes no slot, so the next
            // job is tried in the same pass.
            if (! job.prepare (options))
            {
                finishedWeight += weightOf (job);
                ++filesDone;
                continue;
            }

            auto r = std::make_unique<Running>();
            r->job = &job;
            // The Running is captured by raw pointer; its unique_ptr stays in running until the
            // thread is joined, so the pointer outlives the thread.
            r->thread = std::thread ([&options, &mutex, &wake, r = r.get()]
            {
                r->job->render (options);
                // finished is set under the mutex so the wait below cannot test its predicate
                // between the store and the notify and miss the wake.
                const std::lock_guard lock (mutex);
                r->finished = true;
                wake.notify_all();
            });
            running.push_back (std::move (r));
        }

        {
            std::unique_lock lock (mutex);
            // The wait ends as soon as any job has finished, or after 100 ms, so report runs about
            // ten times a second while renders go on.
            wake.wait_for (lock, std::chrono::milliseconds (100), [&]
            {
                return std::any_of (running.begin(), running.end(), [] (const auto& r) { return r->finished.load(); });
            });
        }

        for (auto it = running.begin(); it != running.end();)
        {
            // Only jobs that have set finished are joined and removed; the rest keep their slot.
            if (! (*it)->finished)
            {
                ++it;
                continue;
            }

            (*it)->thread.join();
            finishedWeight += weightOf (*(*it)->job);
            ++filesDone;
            it = running.erase (it);
        }

        report();
    }
}

juce::String batchTable (const std::vector<std::unique_ptr<RenderJob>>& jobs)
{
    auto nameWidth = 4;

    for (const auto& job : jobs)
        nameWidth = std::max (nameWidth, job->input.getFileName().length() + 2);

    const auto db = [] (double v) { return formatDecibels (v).paddedRight (' ', 10); };
    juce::String text;
    text << juce::String ("file").paddedRight (' ', nameWidth) << "length      in peak   out peak  out RMS   added     speed     result\n";

    auto failures = 0;

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto& job = *jobs[i];
        text << job.input.getFileName().paddedRight (' ', nameWidth);

        if (! job.succeeded)
        {
            ++failures;
            text << "FAILED: " << job.error << "\n";
            continue;
        }

        const auto& s = job.summary;
        juce::StringArray notes;

        // The damaged-input note appears when warnings outnumber the one allowed for clipping: 12
        // clipped samples with one warning show only "clipped 12 samples", with two warnings the
        // note is added; no warnings and no clipping give "ok".
        if (job.warnings.isEmpty())
            notes.add ("ok");

        if (s.clippedSamples > 0)
            notes.add ("clipped " + juce::String (s.clippedSamples) + " samples");

        if (job.warnings.size() > (s.clippedSamples > 0 ? 1 : 0))
            notes.add ("damaged input, see warning");

        text << formatDuration (s.seconds()).paddedRight (' ', 12) << db (s.input.peakDb) << db (s.output.peakDb)
             << db (s.output.rmsDb) << formatGain (s.addedAboveCornerDb).paddedRight (' ', 10)
             << (juce::String (juce::roundToInt (s.realtimeFactor)) + "x").paddedRight (' ', 10)
             << notes.joinIntoString (", ") << "\n";
    }

    // The last line counts failures too, as in "9 of 10 files rendered, 1 failed".
    text << "\n" << juce::String ((int) jobs.size() - failures) << " of " << juce::String ((int) jobs.size())
         << " files rendered" << (failures > 0 ? ", " + juce::String (failures) + " failed" : juce::String()) << "\n";
    return text;
}
