#pragma once

#include "RenderJob.h"

#include <vector>

/** Works out a batch's jobs: every input file, and the WAV, AIFF and FLAC
    files of every input folder and its sub-folders (sorted by path), each to
    a WAV file of the same name in the output folder, in sub-folders that
    mirror the input's. With --skip-existing an output already there marks
    its job skipped. Returns false with a message when the batch cannot be
    run as asked (no output folder, two inputs to one output, an output over
    an input).
*/
bool planBatch (const RenderOptions& options, std::vector<std::unique_ptr<RenderJob>>& jobs, juce::String& error);

/** True when the command line names a batch rather than one file to one file. */
bool isBatch (const RenderOptions& options);

/** Renders the jobs, options.jobs (or one per core) at a time, each on its
    own thread with a plug-in instance of its worker's, kept from file to file;
    readies and releases the plug-ins on this, the message thread. A job that
    fails keeps its error and the others go on; after an interruption no new
    job starts. Calls progress with the fraction of the batch's input bytes done.
    Returns the number of plug-in instances loaded.
*/
int runBatch (const RenderOptions& options, std::vector<std::unique_ptr<RenderJob>>& jobs,
              const std::function<void (double fractionDone, int filesDone)>& progress);

/** The table printed after a batch: one row a file, then a count. */
juce::String batchTable (const std::vector<std::unique_ptr<RenderJob>>& jobs, bool withLoudness);
