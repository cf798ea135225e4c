/*
 * Tests for saving and restoring the processor's state. They check the tree a fresh instance
 * writes, exact round trips, older blocks that lack the program or the record of the choice, and
 * how StateFormat checks and reads trees. The State fixture sets one instance to program 3, edits
 * its values, and saves that block once. Most tests restore bytes into otherInstance and compare
 * its values with what was saved or with what it held before. Each restore goes through
 * restoreQuickly, so hostile input (prefixes, huge counts, flipped bits, random bytes) must also
 * return in under a second.
 */
#include "StateFormat.h"
#include "support/ProcessorFixture.h"

#include <chrono>

using namespace testing_support;

namespace
{
    juce::MemoryBlock saveState (GlimraProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // The order is freq, amount, mix, bypass. The bit-flip test indexes entries 0 to 2 by this
    // order. Oversampling is not included.
    std::vector<float> plainValues (GlimraProcessor& processor)
    {
        std::vector<float> values;

        for (const auto* id : { "freq", "amount", "mix", "bypass" })
            values.push_back (processor.apvts.getRawParameterValue (id)->load());

        return values;
    }

    /** Restores bytes and fails the test if that takes anywhere near long. */
    void restoreQuickly (GlimraProcessor& processor, const void* data, size_t size)
    {
        // steady_clock is used so that a change to the wall clock cannot distort the timing.
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (data, (int) size);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // In this void helper a failing ASSERT returns only from the helper, and the calling test
        // goes on.
        ASSERT_LT (seconds, 1.0) << "restoring " << size << " bytes";
    }

    class State : public testing::Test
    {
    protected:
        // The program is chosen first and then its values are overridden, so the saved block holds
        // program 3 with values that are not program 3's own.
        State()
        {
            processor.setCurrentProgram (3);
            setPlain (processor, "freq", 5432.0f);
            setPlain (processor, "amount", 12.3f);
            setPlain (processor, "mix", 77.7f);
            setPlain (processor, "bypass", 1.0f);
            // Saved once at construction; the tests compare restores and re-saves against this
            // block and these values.
            saved = saveState (processor);
            savedValues = plainValues (processor);
        }

        /** A second instance with other values, for restores into. */
        static std::unique_ptr<GlimraProcessor> otherInstance()
        {
            // Program 1 is the marker: tests check that it survives restores that must not change
            // the program.
            auto other = std::make_unique<GlimraProcessor>();
            setPlain (*other, "freq", 2000.0f);
            setPlain (*other, "amount", 90.0f);
            other->setCurrentProgram (1);
            return other;
        }

        GlimraProcessor processor;
        juce::MemoryBlock saved;
        std::vector<float> savedValues;
    };
}

// A fresh block is a PARAMETERS tree with five PARAM children, one per parameter, oversampling
// included, plus the program and programChosen properties.
TEST (StateShape, FreshInstanceSavesTheParameterTreeAtItsDefaults)
{
    GlimraProcessor processor;
    const auto block = saveState (processor);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    ASSERT_TRUE (tree.hasType ("PARAMETERS"));
    ASSERT_EQ (tree.getNumChildren(), 5);

    const std::map<juce::String, float> defaults { { "freq", 3000.0f }, { "amount", 40.0f }, { "mix", 35.0f }, { "bypass", 0.0f }, { "oversampling", 0.0f } };

    for (const auto& child : tree)
    {
        EXPECT_TRUE (child.hasType ("PARAM"));
        const auto id = child["id"].toString();
        // Rejects any id outside the five expected ones.
        ASSERT_EQ (defaults.count (id), 1u) << id;
        // FLOAT_EQ allows for the rounding of the value stored in the tree.
        EXPECT_FLOAT_EQ ((float) child["value"], defaults.at (id)) << id;
    }

    EXPECT_EQ ((int) tree["program"], 0);
    EXPECT_EQ (tree["programChosen"], juce::var (false)) << "hosts see program 0, but nobody chose it";
}

TEST_F (State, RestoreBringsBackEveryParameterAndTheProgram)
{
    auto other = otherInstance();
    // This restores state into an instance with a different program and different values; every
    // saved value and program 3 must come back.
    restoreQuickly (*other, saved.getData(), saved.getSize());

    EXPECT_EQ (plainValues (*other), savedValues);
    EXPECT_EQ (other->getCurrentProgram(), 3);

    // Saved again, it is the same block byte for byte.
    EXPECT_EQ (saveState (*other), saved);
}

TEST_F (State, SavingReplacesWhatTheDestinationHeld)
{
    // The destination starts with 10000 zeroed bytes. Equality with saved shows the old contents
    // are replaced, not appended to.
    juce::MemoryBlock destination (10000, true);
    processor.getStateInformation (destination);
    EXPECT_EQ (destination, saved);
}

TEST_F (State, BlocksWithoutAProgramRestoreTheValuesAndKeepTheProgram)
{
    // What a build without the program index, or JUCE's own tree, writes.
    auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // Removing the property gives a block with values but no program.
    tree.removeProperty ("program", nullptr);
    juce::MemoryOutputStream plain;
    tree.writeToStream (plain);

    auto outOfRange = tree.createCopy();
    // 9 is outside the five programs, so the program must be ignored while the values are still
    // restored.
    outOfRange.setProperty ("program", 9, nullptr);
    juce::MemoryOutputStream badProgram;
    outOfRange.writeToStream (badProgram);

    for (auto* stream : { &plain, &badProgram })
    {
        auto other = otherInstance();
        restoreQuickly (*other, stream->getData(), stream->getDataSize());
        EXPECT_EQ (plainValues (*other), savedValues);
        // Program 1 is what otherInstance chose before the restore.
        EXPECT_EQ (other->getCurrentProgram(), 1);
    }
}

TEST_F (State, BlocksSavedBeforeTheChoiceWasRecordedInferIt)
{
    // Older builds wrote "program" (0 on a fresh instance) but not whether
    // anyone chose it: a program other than the first was chosen, the first
    // only if the values are still its own.
    struct Case
    {
        int program;
        bool airValues;
        int chosen;
    };
    // Worked cases: program 3 with edited values counts as chosen, 3. Program 0 with Air's own
    // values counts as 0. Program 0 with edited values counts as unchosen, -1.
    const Case cases[] { { 3, false, 3 }, { 0, true, 0 }, { 0, false, -1 } };

    for (const auto& c : cases)
    {
        GlimraProcessor old;
        // Program 2 with freq moved to 5432 gives values that match no program, before "program"
        // is overwritten below.
        old.setCurrentProgram (c.airValues ? 0 : 2);
        if (! c.airValues)
            setPlain (old, "freq", 5432.0f);

        juce::MemoryBlock block;
        old.getStateInformation (block);
        auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
        tree.removeProperty ("programChosen", nullptr);
        tree.setProperty ("program", c.program, nullptr);
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);

        GlimraProcessor reopened;
        restoreQuickly (reopened, stream.getData(), stream.getDataSize());
        EXPECT_EQ (reopened.getCurrentProgram(), c.program);
        EXPECT_EQ (reopened.getChosenProgram(), c.chosen) << "program " << c.program << (c.airValues ? ", Air's values" : "");
    }
}

TEST_F (State, EmptyAndTruncatedBlocksChangeNothing)
{
    // Every proper prefix, from 0 bytes to one short of the whole block. The full block is left
    // out because it would restore.
    for (size_t size = 0; size < saved.getSize(); ++size)
    {
        auto other = otherInstance();
        const auto before = plainValues (*other);

        restoreQuickly (*other, saved.getData(), size);
        ASSERT_EQ (plainValues (*other), before) << "first " << size << " bytes";
        ASSERT_EQ (other->getCurrentProgram(), 1);
    }
}

TEST_F (State, BlocksThatClaimMoreThanTheyHoldChangeNothingAndReturnAtOnce)
{
    // A type name, then a count of properties (or children) that the block
    // cannot hold: JUCE's reader alone would loop or allocate for that count.
    const std::vector<std::vector<unsigned char>> blocks {
        { 'A', 0, 4, 0, 0, 0, 0x10 }, // 2^28 properties
        { 'A', 0, 4, 0, 0, 0, 0x80 }, // 2^31: negative
        { 'A', 0, 4, 0xff, 0xff, 0xff, 0x7f }, // 2^31 - 1 properties
        { 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', 0, 0, 4, 0, 0, 0, 0x10 }, // 2^28 children
        { 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', 0, 1, 1, 'x', 0, 4, 0, 0, 0, 0x10, 5 }, // huge var
        { 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', 0, 0, 1, 1 }, // a child that is not there
        { 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', 0, 0, 0, 0 }, // a complete tree, then junk
        { 'N', 'O', 'T', 'U', 'S', 0, 0, 0 }, // complete, but not our tree
    };

    // Each block's comment states what its counts claim. A fresh instance per block keeps one
    // block's effect from hiding another's.
    for (const auto& bytes : blocks)
    {
        auto other = otherInstance();
        const auto before = plainValues (*other);
        restoreQuickly (*other, bytes.data(), bytes.size());
        EXPECT_EQ (plainValues (*other), before) << bytes.size() << "-byte block";
    }
}

TEST_F (State, WellFormedBlocksWithDamagedValuesChangeNothing)
{
    const auto restoreChanged = [this] (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream block;
        tree.writeToStream (block);

        auto other = otherInstance();
        const auto before = plainValues (*other);
        restoreQuickly (*other, block.getData(), block.getDataSize());
        return plainValues (*other) != before;
    };

    // An empty binary property is never ours (and trips JUCE's reader).
    auto withEmptyBinary = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // The tree is otherwise the complete saved tree, so only the empty binary property can explain
    // a refusal.
    withEmptyBinary.setProperty ("x", juce::var (juce::MemoryBlock()), nullptr);
    EXPECT_FALSE (restoreChanged (withEmptyBinary));
    EXPECT_TRUE (restoreChanged (juce::ValueTree::readFromData (saved.getData(), saved.getSize()))) << "the undamaged tree restores";

    // Found by fuzzing: a damaged double in a complete tree.
    for (const auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity() })
        for (const auto* id : { "freq", "bypass" })
        {
            // In a value, or in any other property (JUCE would turn an id into text).
            auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
            auto child = tree.getChildWithProperty ("id", id);
            // For freq the bad double replaces the value. For bypass it replaces the id, so the
            // child no longer has a text id.
            child.setProperty (juce::String (id) == "freq" ? "value" : "id", bad, nullptr);
            EXPECT_FALSE (restoreChanged (tree)) << id << " = " << bad;
        }
}

TEST_F (State, BitFlipsNeverHangOrLeaveParametersOutOfRange)
{
    // Flips each bit of the saved block in turn, one flip per copy.
    for (size_t bit = 0; bit < saved.getSize() * 8; ++bit)
    {
        auto copy = saved;
        // bit / 8 picks the byte and bit % 8 the bit within it: bit 13 flips mask 0x20 in byte 1.
        static_cast<unsigned char*> (copy.getData())[bit / 8] ^= (unsigned char) (1u << (bit % 8));

        auto other = otherInstance();
        restoreQuickly (*other, copy.getData(), copy.getSize());

        const auto values = plainValues (*other);
        // The ranges are freq 1500 to 12000, amount and mix 0 to 100, and program 0 to 4, whatever
        // a flip produced.
        ASSERT_TRUE (values[0] >= 1500.0f && values[0] <= 12000.0f) << "bit " << bit;
        ASSERT_TRUE (values[1] >= 0.0f && values[1] <= 100.0f) << "bit " << bit;
        ASSERT_TRUE (values[2] >= 0.0f && values[2] <= 100.0f) << "bit " << bit;
        ASSERT_TRUE (juce::isPositiveAndBelow (other->getCurrentProgram(), 5)) << "bit " << bit;

        // A flip in the root's type makes it some other tree: ignored.
        if (bit < 8 * 10)
            ASSERT_EQ (values, plainValues (*otherInstance())) << "bit " << bit;
    }
}

TEST_F (State, RandomBlocksNeverHangOrChangeAnything)
{
    // A fixed seed makes every run test the same 4000 blocks.
    std::mt19937 random (20261212);
    std::uniform_int_distribution<int> byte (0, 255), length (0, 400);

    // One instance is reused for all rounds. Even rounds are fully random and must change nothing.
    // Odd rounds may restore values, so only the program range is checked for them.
    auto other = otherInstance();
    const auto before = plainValues (*other);

    for (int round = 0; round < 4000; ++round)
    {
        std::vector<unsigned char> bytes ((size_t) length (random));

        for (auto& b : bytes)
            b = (unsigned char) byte (random);

        // Every other block starts as ours does, to get past the type check.
        if (round % 2 == 1 && bytes.size() > 11)
            std::memcpy (bytes.data(), "PARAMETERS", 11);

        restoreQuickly (*other, bytes.data(), bytes.size());

        if (round % 2 == 0)
            ASSERT_EQ (plainValues (*other), before) << "round " << round;

        ASSERT_TRUE (juce::isPositiveAndBelow (other->getCurrentProgram(), 5));
    }
}

// Every kind of var JUCE's writer emits, nested arrays and a grandchild included, must pass the
// check under the right type name, fail it under another, and read back as an equivalent tree.
TEST (StateFormat, AcceptsEveryKindOfValueJuceWrites)
{
    juce::ValueTree tree ("PARAMETERS");
    tree.setProperty ("int", 7, nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.25, nullptr);
    tree.setProperty ("true", true, nullptr);
    tree.setProperty ("false", false, nullptr);
    tree.setProperty ("string", "text", nullptr);
    tree.setProperty ("empty", "", nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "freq", nullptr);
    child.appendChild (juce::ValueTree ("deeper"), nullptr);
    tree.appendChild (child, nullptr);

    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    EXPECT_TRUE (StateFormat::isCompleteTree (stream.getData(), stream.getDataSize(), "PARAMETERS"));
    EXPECT_FALSE (StateFormat::isCompleteTree (stream.getData(), stream.getDataSize(), "OTHER"));
    EXPECT_TRUE (StateFormat::read (stream.getData(), (int) stream.getDataSize(), "PARAMETERS").isEquivalentTo (tree));
}

// 64 nested children below the root must fail the completeness check.
TEST (StateFormat, RefusesTreesNestedDeeperThanAnyWeWrite)
{
    juce::ValueTree root ("PARAMETERS");
    auto node = root;

    for (int i = 0; i < 64; ++i)
    {
        juce::ValueTree child ("n");
        node.appendChild (child, nullptr);
        node = child;
    }

    juce::MemoryOutputStream stream;
    root.writeToStream (stream);
    EXPECT_FALSE (StateFormat::isCompleteTree (stream.getData(), stream.getDataSize(), "PARAMETERS"));
}
