/*
 * Plans and runs a batch render: planBatch turns the input files and folders into one RenderJob
 * each, with an output path that mirrors the input's place below the output folder, and refuses
 * the batch if any output would land on a file that is read or on another output. runBatch then
 * renders the jobs on a fixed pool of worker slots: plug-ins are prepared on the calling thread,
 * each render runs on its own thread, and progress is reported from the input sizes. batchTable
 * formats the finished jobs as a table followed by a count, so it must run after runBatch has
 * filled each job's result.
 */
#include "Batch.h"

#include "FileIdentity.h"
#include "Interruption.h"
#include "TemporaryFile.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace
{
    /** The output of an input found in a folder: the same path below the output folder, as WAV. */
    juce::File outputFor (const juce::String& relativePath, const juce::File& folder)
    {
        // For example, "sub/take.aiff" below the output folder "/out" becomes "/out/sub/take.wav".
        return folder.getChildFile (relativePath).withFileExtension (".wav");
    }

    bool isAudioName (const juce::String& name)
    {
        // The match is case-sensitive, so "a.WAV" is not taken. The length test keeps a name that
        // is only an extension from matching.
        for (const auto* extension : { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac" })
            if (name.endsWith (extension) && name.length() > (int) strlen (extension))
                return true;

        return false;
    }

    /** The audio files in a folder and its sub-folders, by path, leaving out
        hidden files (an unfinished output among them) and the output folder.
        Links are followed, but each real folder is entered once and each real
        file found once (by device and inode), so a link back into the tree
        ends nothing and repeats nothing. Stops at an interruption.
    */
    juce::Array<juce::File> audioFilesIn (const juce::File& folder, const std::optional<FileIdentity>& outputFolder)
    {
        juce::Array<juce::File> found;
        std::set<FileIdentity> seen;
        std::vector<juce::File> toVisit { folder };

        // Marking the root folder as seen first means a link that points back to it is not entered
        // again.
        if (const auto identity = FileIdentity::of (folder))
            seen.insert (*identity);

        // toVisit is used as a stack, so the walk is depth-first; the order does not matter
        // because the result is sorted at the end.
        while (! toVisit.empty() && ! interruption::requested())
        {
            const auto current = toVisit.back();
            toVisit.pop_back();
            auto* directory = ::opendir (current.getFullPathName().toRawUTF8());

            if (directory == nullptr)
                continue;

            while (const auto* entry = ::readdir (directory))
            {
                if (entry->d_name[0] == '.')
                    continue; // hidden, and "." and ".."

                const auto file = current.getChildFile (juce::String::fromUTF8 (entry->d_name));
                struct stat status
                {
                };

                // stat follows links, so a link is judged by what it points to, and a broken link
                // is skipped.
                if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
                    continue;

                const auto isFolder = S_ISDIR (status.st_mode);

                // A FIFO or device with an audio name is kept: it fails on its own, by name.
                if (! isFolder && ! isAudioName (file.getFileName()))
                    continue;

                // The identity here has an empty below part because the file exists, so it matches
                // what FileIdentity::of gives for the output folder.
                const FileIdentity identity { status.st_dev, status.st_ino, {} };

                // Leaving out the output folder keeps earlier renders from being read as inputs
                // when the output folder is inside the input folder. A failed insert means this
                // folder or file was already reached by another path.
                if ((isFolder && outputFolder == identity) || ! seen.insert (identity).second)
                    continue;

                if (isFolder)
                    toVisit.push_back (file);
                else
                    found.add (file);
            }

            ::closedir (directory);
        }

        // Sorting by full path makes the job order the same on every run, whatever order readdir
        // returned.
        found.sort();
        return found;
    }

    juce::int64 weightOf (const RenderJob& job)
    {
        // The weight is at least 1, so an empty or missing file still moves the progress when it
        // finishes.
        return std::max<juce::int64> (1, job.input.getSize());
    }
}

bool isBatch (const RenderOptions& options)
{
    // Any of three things makes a batch: more than one input, a folder as the first input, or an
    // existing folder as the output.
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
            // A loose file keeps only its file name, so two inputs with the same name from
            // different folders both map to one output and are refused below as a clash.
            files.push_back ({ input, input.getFileName() }); // a missing file fails on its own, by name
            continue;
        }

        // Equal identities mean the same folder reached through another spelling or a link.
        if (FileIdentity::of (input) == FileIdentity::of (options.output))
        {
            error = "the output folder " + options.output.getFullPathName() + " is the input folder " + input.getFullPathName()
                    + ": every file would be replaced by its render; name another folder";
            return false;
        }

        // The output folder's identity is passed in so that it is skipped when it lies inside this
        // input folder.
        const auto found = audioFilesIn (input, FileIdentity::of (options.output));

        if (interruption::requested())
        {
            error = "interrupted while looking for files in " + input.getFullPathName();
            return false;
        }

        if (found.isEmpty())
        {
            error = "no WAV, AIFF or FLAC files in " + input.getFullPathName();
            return false;
        }

        for (const auto& file : found)
            files.push_back ({ file, file.getRelativePathFrom (input) });
    }

    // Outputs against every file read and each other, by identity, before anything is written.
    std::map<FileIdentity, juce::File> read, claimed;

    // For duplicate identities emplace keeps the first path, which is the one named in the
    // message.
    for (const auto& planned : files)
        if (const auto identity = FileIdentity::of (planned.input))
            read.emplace (*identity, planned.input);

    // The state file is read too, so an output that would overwrite it is refused as well.
    if (options.stateIn != juce::File())
        if (const auto identity = FileIdentity::of (options.stateIn))
            read.emplace (*identity, options.stateIn);

    for (const auto& [file, relativePath] : files)
    {
        const auto output = outputFor (relativePath, options.output);
        // An output that does not exist yet is identified by its deepest existing folder plus the
        // names below it, so two outputs that are not there yet still compare equal when they lead
        // to one place.
        const auto identity = FileIdentity::of (output).value_or (FileIdentity {});

        if (const auto input = read.find (identity); input != read.end())
        {
            error = "the output " + output.getFullPathName() + " would overwrite the input " + input->second.getFullPathName();
            return false;
        }

        if (const auto other = claimed.find (identity); other != claimed.end())
        {
            error = other->second.getFullPathName() + " and " + file.getFullPathName() + " would both be written to "
                    + output.getFullPathName();
            return false;
        }

        claimed.emplace (identity, file);
        auto job = std::make_unique<RenderJob> (file, output);
        job->name = relativePath;
        // A skipped job is still planned and claimed, so it takes part in the clash checks and
        // appears in the table.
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

    // A jobs value of zero or less means one worker for each CPU.
    const auto workers = (size_t) (options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    std::vector<PluginSlot> slots (workers);
    std::vector<size_t> freeSlots;

    // Filling the list in reverse leaves slot 0 at the back, so slots are taken in order 0, 1, 2
    // and so on; with three workers freeSlots is {2, 1, 0}.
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

    // The fraction counts finished jobs in full and running ones by their own progress. Example:
    // jobs of 100 and 300 bytes, the first done and the second at 0.5, give (100 + 150) / 400 =
    // 0.625. It is called only from inside the loop, which does not run when there are no jobs, so
    // totalWeight is then never used as a divisor.
    const auto report = [&]
    {
        if (! progress)
            return;

        auto done = (double) finishedWeight;

        for (const auto& r : running)
            done += (double) weightOf (*r->job) * r->job->progress.load();

        progress (done / (double) totalWeight, filesDone);
    };

    // Every job that ends for any reason passes through here, whether it was skipped, never
    // started, failed to prepare or was rendered, so filesDone reaches jobs.size().
    const auto setAside = [&] (RenderJob& job)
    {
        finishedWeight += weightOf (job);
        ++filesDone;
    };

    // The loop ends only once every job has been handed out and every started thread has been
    // joined.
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

            // After an interruption each job not yet started is closed with an error; renders
            // already running go on until they stop by themselves.
            if (interruption::requested())
            {
                job.error = "not started: interrupted";
                setAside (job);
                continue;
            }

            // The slot is only looked at here and is taken from freeSlots after prepare succeeds,
            // so a job that fails to prepare leaves the slot free for the next one.
            const auto slot = freeSlots.back();

            if (! job.output.getParentDirectory().createDirectory() || ! job.prepare (options, slots[slot]))
            {
                // The folder message is used only when no error was set along the way.
                if (job.error.isEmpty())
                    job.error = "cannot create the folder " + job.output.getParentDirectory().getFullPathName();

                setAside (job);
                continue;
            }

            freeSlots.pop_back();
            auto r = std::make_unique<Running>();
            r->job = &job;
            r->slot = slot;
            // The thread holds a raw pointer to the Running record; moving the unique_ptr into
            // running does not move the record itself, so the pointer stays valid until the record
            // is erased after the join.
            r->thread = std::thread ([&options, &mutex, &wake, r = r.get()]
                                     {
                r->job->render (options);
                // Setting finished under the mutex means the waiting predicate cannot check the
                // flag and then miss the notify that follows.
                const std::lock_guard lock (mutex);
                r->finished = true;
                wake.notify_all(); });
            running.push_back (std::move (r));
        }

        {
            std::unique_lock lock (mutex);
            // The 100 ms limit wakes the loop even when no job finishes, so progress is still
            // reported for long renders.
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
            // Returning the slot lets the next job reuse that worker's plug-in instance.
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
    // The name column is at least as wide as the "file" heading, and two characters wider than the
    // longest name.
    auto nameWidth = 4;

    for (const auto& job : jobs)
        nameWidth = std::max (nameWidth, job->name.length() + 2);

    const auto db = [] (double v)
    { return formatDecibels (v).paddedRight (' ', 10); };
    // Rows are joined once at the end: appending each to one string copies it every time.
    juce::StringArray rows;
    juce::String text;
    text << juce::String ("file").paddedRight (' ', nameWidth) << "length      in peak   out peak  out RMS   "
         << (withLoudness ? "in LUFS   out LUFS  in dBTP   out dBTP  " : "") << "added     speed     result\n";

    auto failures = 0, skipped = 0;

    for (const auto& jobPointer : jobs)
    {
        const auto& job = *jobPointer;
        // Each pass first stores the row built so far; on the first pass that is the header.
        rows.add (text);
        text = job.name.paddedRight (' ', nameWidth);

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

        // "ok" appears only when the job has no warnings at all.
        if (job.warnings.isEmpty())
            notes.add ("ok");

        const auto clipping = s.clippingWarning().isNotEmpty();

        if (s.clippedSamples > 0)
            notes.add ("clipped " + juce::String (s.clippedSamples) + (s.clippedSamples == 1 ? " sample" : " samples"));

        if (s.interSampleOvers > 0)
            notes.add ("over 0 dBTP in " + juce::String (s.interSampleOvers) + " ms");

        // The clipping warning is counted as one of the warnings, so with clipping the input is
        // called damaged only when there are two or more. For example, one warning plus clipping
        // adds no note, and two warnings plus clipping add it.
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

    // Skipped jobs are not counted as attempted, but jobs that never started or failed to prepare
    // are counted as failures.
    const auto attempted = (int) jobs.size() - skipped;
    rows.add (text);
    text = "\n";
    text
        << juce::String (attempted - failures) << " of " << juce::String (attempted) << " files rendered"
        << (failures > 0 ? ", " + juce::String (failures) + " failed" : juce::String())
        << (skipped > 0 ? ", " + juce::String (skipped) + " skipped (already there)" : juce::String()) << "\n";
    rows.add (text);
    return rows.joinIntoString ({});
}
