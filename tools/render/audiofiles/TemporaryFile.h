#pragma once

#include <juce_core/juce_core.h>

/** A hidden temporary file beside a target, under a short unique name of
    this tool's own (".glimra-XXXXXX.partial", so a target name of any legal
    length still fits), held locked while this object lives. A run that was
    killed leaves such a file; the next run that writes into the same folder
    removes it, unless its lock shows a render still writing it.
*/
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile();

    TemporaryFile (const TemporaryFile&) = delete;
    TemporaryFile& operator= (const TemporaryFile&) = delete;

    /** Creates and locks the file in target's folder, first removing stale
        ones there. False with a message on failure.
    */
    bool create (const juce::File& target, juce::String& error);

    /** Writes all of data, or returns false (errno set). */
    bool write (const void* data, size_t size) const;

    /** Moves the file over target in one step, first flushing it to the disk
        when asked: an older target stays whole until then. The lock is held
        until the file is in place.
    */
    bool moveTo (const juce::File& target, juce::String& error, bool flushToDisk = true);

    /** A descriptor of its own for a stream to write through. */
    int duplicateDescriptor() const;

    const juce::File& getFile() const noexcept { return file; }

private:
    void remove();

    juce::File file;
    int descriptor = -1;
};

/** Removes this tool's temporaries in folder that no running render holds;
    a folder is looked through once a run (a batch writes thousands of files into one).
*/
void removeStaleTemporaries (const juce::File& folder);

/** True for a name this tool gives its temporary files. */
bool isTemporaryName (const juce::String& name);
